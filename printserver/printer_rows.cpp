/*
 * Defines the five string fields of a printer row and saves rows as the printer cache file that
 * the polling loop later loads into cdsImpressoras.
 */
#include "printserver/printer_rows.h"

namespace printserver {

void AddPrinterFields(vcl::TClientDataSet& set) {
  using T = vcl::TClientDataSet::DataType;
  set.AddFieldDef({"NRSEQIMPRLOJA", T::String, 10, "C\xF3" "digo"});
  set.AddFieldDef({"NMIMPRLOJA", T::String, 50, "Nome"});
  set.AddFieldDef({"CDPORTAIMPR", T::String, 10, "Porta"});
  set.AddFieldDef({"IDMODEIMPRES", T::String, 10, "Modelo"});
  set.AddFieldDef({"DSENDPORTA", T::String, 50, "Mapeamento"});
}

vcl::TClientDataSet* MakePrinterDataSet(vcl::TComponent* owner, const std::string& name) {
  auto* set = new vcl::TClientDataSet(owner);
  set->SetName(name);
  AddPrinterFields(*set);
  return set;
}

void WritePrinterCache(const std::string& path, const std::vector<PrinterRow>& rows) {
  // A standalone dataset with the same fields as cdsImpressoras, so the saved cache loads back
  // into that table.
  vcl::TClientDataSet set;
  AddPrinterFields(set);
  for (const PrinterRow& r : rows) {
    set.Append();
    set.FieldByName("NRSEQIMPRLOJA").SetValue(r.code);
    set.FieldByName("NMIMPRLOJA").SetValue(r.name);
    set.FieldByName("CDPORTAIMPR").SetValue(r.port);
    set.FieldByName("IDMODEIMPRES").SetValue(r.model);
    set.FieldByName("DSENDPORTA").SetValue(r.mapping);
    set.Post();
  }
  // The file is written only after every row is posted, so a raise while filling rows leaves any
  // existing cache untouched.
  set.SaveToFile(path);
}

}  // namespace printserver
