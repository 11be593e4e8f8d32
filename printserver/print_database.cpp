// TrdmPrint's database side: its connection netPrint with the five handlers that open, set up and
// close it, and the printer list that Impressoras reads from the company database into the printer
// cache file.
#include "dataaccess/form_reader.h"
#include "platform/os/paths.h"
#include "printserver/Vopri00100.h"
#include "printserver/loop_status.h"
#include "printserver/printer_rows.h"
#include "siteconfig/Srv_Registro.h"
#include "company/Srv_Velmora.h"

namespace printserver {
namespace {

// The printer query, as SQL Server (and the query's own text) and Oracle read it.
const char* const kPrintersMSSQL =
    "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,\r\n"
    "       M.DSENDPORTA\r\n"
    "  FROM IMPRESSORA I,\r\n"
    "       IMPRLOJA L LEFT JOIN MAPIMPRLOJA M\r\n"
    "                         ON L.CDFILIAL = M.CDFILIAL\r\n"
    "                        AND L.CDLOJA = M.CDLOJA\r\n"
    "                        AND L.CDPORTAIMPR = M.CDPORTAIMPR\r\n"
    " WHERE L.CDIMPRESSORA = I.CDIMPRESSORA\r\n"
    "   AND L.CDFILIAL = :P_CDFILIAL\r\n"
    "   AND L.CDLOJA = :P_CDLOJA\r\n";
const char* const kPrintersOracle =
    "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,\r\n"
    "       M.DSENDPORTA\r\n"
    "  FROM IMPRLOJA L, IMPRESSORA I, MAPIMPRLOJA M\r\n"
    " WHERE L.CDIMPRESSORA = I.CDIMPRESSORA\r\n"
    "   AND L.CDFILIAL = :P_CDFILIAL\r\n"
    "   AND L.CDLOJA = :P_CDLOJA\r\n"
    "   AND L.CDFILIAL = M.CDFILIAL(+)\r\n"
    "   AND L.CDLOJA = M.CDLOJA(+)\r\n"
    "   AND L.CDPORTAIMPR = M.CDPORTAIMPR(+)\r\n";

const char* const kPrinterFields[] = {"NRSEQIMPRLOJA", "NMIMPRLOJA", "CDPORTAIMPR", "IDMODEIMPRES", "DSENDPORTA"};

// How many times the deactivate handler asks a connection that still reports itself connected.
constexpr int kDisconnectRequests = 10;

}  // namespace

void TrdmPrint::CreateDatabaseComponents() {
  // Built as the form builds them: all loading, properties and references set, then loading ends.
  xdb::FormReader form(this);
  netPrint = form.Add<xdb::TXConnection>("netPrint");
  cdsImpressoras = form.Add<vcl::TClientDataSet>("cdsImpressoras");
  adqPortasDisponiveis = form.Add<xdb::TXQuery>("adqPortasDisponiveis");
  assPortasDisponiveis = form.Add<xdb::TXSqlStorage>("assPortasDisponiveis");
  cdsPortasDisponiveis = form.Add<vcl::TClientDataSet>("cdsPortasDisponiveis");
  dspPortasDisponiveis = form.Add<vcl::TDataSetProvider>("dspPortasDisponiveis");

  netPrint->BeforeConnect = [this](vcl::TComponent* sender) { netPrintBeforeConnect(sender); };
  netPrint->AfterConnect = [this](vcl::TComponent* sender) { netPrintAfterConnect(sender); };
  AddPrinterFields(*cdsImpressoras);
  adqPortasDisponiveis->SetConnection(netPrint);
  adqPortasDisponiveis->Params().CreateParam(vcl::ftString, "P_CDFILIAL", vcl::ptInput);
  adqPortasDisponiveis->Params().CreateParam(vcl::ftString, "P_CDLOJA", vcl::ptInput);
  adqPortasDisponiveis->SetSQL(std::string(kPrintersMSSQL));
  assPortasDisponiveis->SQLORACLE().SetText(kPrintersOracle);
  assPortasDisponiveis->SQLMSSQL().SetText(kPrintersMSSQL);
  OnCreate = [this](vcl::TComponent* sender) { MtsDataModuleCreate(sender); };
  OnActivate = [this](vcl::TComponent* sender) { MtsDataModuleActivate(sender); };
  OnDeactivate = [this](vcl::TComponent* sender) { MtsDataModuleDeactivate(sender); };

  form.Fixup([this] {
    assPortasDisponiveis->SetXQuery(adqPortasDisponiveis);
    dspPortasDisponiveis->SetDataSet(adqPortasDisponiveis->Query());
    adqPortasDisponiveis->SetProvider(dspPortasDisponiveis);
  });
  form.Finish();
}

void TrdmPrint::MtsDataModuleCreate(vcl::TComponent* sender) { MtsDataModuleActivate(sender); }

void TrdmPrint::MtsDataModuleActivate(vcl::TComponent*) {
  // Whether it connected is not looked at: the methods that need the database fail on their own.
  company::ConnectWithRetries(netPrint);
}

void TrdmPrint::MtsDataModuleDeactivate(vcl::TComponent*) {
  for (int i = 0; i < kDisconnectRequests && netPrint->Connected(); ++i) netPrint->SetConnected(false);
}

void TrdmPrint::netPrintBeforeConnect(vcl::TComponent*) { netPrint->SetConnectString(siteconfig::GetConnectString()); }

void TrdmPrint::netPrintAfterConnect(vcl::TComponent*) { company::ApplyOraSession(netPrint); }

void TrdmPrint::LoadPrinterList(const std::string& branch, const std::string& store) {
  const std::string folder = ReturnPath("IMP");
  adqPortasDisponiveis->Close();
  adqPortasDisponiveis->ParamByName("P_CDFILIAL").SetAsString(branch);
  adqPortasDisponiveis->ParamByName("P_CDLOJA").SetAsString(store);
  adqPortasDisponiveis->Open();
  // A store without printers leaves the cache file and the loaded rows as they were.
  if (adqPortasDisponiveis->IsEmpty()) return;

  // Every row of the query, through the provider, into cdsPortasDisponiveis.
  vcl::TDataSet* rows = dspPortasDisponiveis->DataSet();
  if (cdsPortasDisponiveis->FieldDefs().empty()) AddPrinterFields(*cdsPortasDisponiveis);
  cdsPortasDisponiveis->EmptyDataSet();
  for (rows->First(); !rows->Eof(); rows->Next()) {
    cdsPortasDisponiveis->Append();
    for (const char* name : kPrinterFields) {
      vcl::TField* field = rows->FieldByName(name);
      cdsPortasDisponiveis->FieldByName(name).SetValue(field->IsNull() ? vcl::Variant(std::string())
                                                                       : vcl::Variant(field->Value().AsString()));
    }
    cdsPortasDisponiveis->Post();
  }

  if (!os::FolderExists(folder)) os::CreateFolder(folder);
  const std::string cacheFile = folder + kPrinterCacheFile;
  // The file holds the saved bytes once the save returns: they are loaded without reading it again.
  const std::string saved = cdsPortasDisponiveis->SaveToFile(cacheFile);
  cdsImpressoras->LoadFromFileBytes(saved, cacheFile);
  ReportPrinters(*cdsImpressoras, cacheFile, branch, store);
}

}  // namespace printserver
