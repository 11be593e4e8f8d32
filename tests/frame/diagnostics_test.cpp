// Entries of the trace logs and the pending-transaction report, byte for byte; the switches' defaults.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/bug_report.h"
#include "frame/diagnostic_settings.h"
#include "frame/module_info.h"
#include "frame/trace_entries.h"
#include "platform/os/paths.h"
#include "platform/registry/registry.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"

using namespace frame::trace;

namespace {

// The entries print only the clock part of this time, 14:07:08; the log-name test uses a day of
// its own.
const os::LocalTime kAt{2024, 5, 6, 14, 7, 8, 0};
// Rules of 90 characters. '=' frames the connection and transaction headings, '-' opens the
// execution, recap and statement entries, and '*' frames the error block.
const std::string kEq(90, '='), kDash(90, '-'), kStar(90, '*');
// The fields are host, application, operator, DataModule and method. The blank padding is kept as
// it stands in the entries, for example "CAIXA01        ", but does not appear in the log names,
// which read CAIXA01_PDV_OPER01.
const CallFacts kCall{"CAIXA01        ", "PDV       ", "OPER01      ", "rdmPrint", "Impressoras"};
// An empty operator. It drops the Operador line from the entries and leaves the operator out of
// the level-2 log name.
const CallFacts kNoOperator{"CAIXA01        ", "PDV       ", "", "rdmPrint", "M\xE9todo n\xE3o identificado"};

}  // namespace

// The Kit entries align their labels with dot leaders and end with an empty line, CR LF CR LF.
TEST(TraceEntries, KitEntries) {
  EXPECT_EQ(KitConnectEntry(kAt, "netPrint", "Conectado a sqlite:/x.db", "rdmPrint"),
            kEq + "\r\nConex\xE3o Banco de Dados: 14:07:08\r\n" + kEq +
                "\r\nObjeto de Conex\xE3o: netPrint\r\nString de Conex\xE3o: Conectado a sqlite:/x.db\r\n"
                "DataModule.......: rdmPrint\r\n\r\n");
  EXPECT_EQ(KitTransactionEntry(kAt, "netPrint", "Rollback", "rdmPrint"),
            kEq + "\r\nControle de Transa\xE7\xE3o: 14:07:08\r\n" + kEq +
                "\r\nObjeto de Conex\xE3o: netPrint\r\nTransa\xE7\xE3o........: Rollback\r\n"
                "DataModule.......: rdmPrint\r\n\r\n");
  // The DataModule line joins the module and the method in parentheses. The statement follows a
  // blank line with its inner CR LF kept.
  EXPECT_EQ(KitExecuteEntry(kAt, kCall, "adqPortasDisponiveis", "SELECT 1\r\nFROM DUAL"),
            kDash + "\r\nIn\xED" "cio de Execu\xE7\xE3o.: 14:07:08\r\nEquipamento Cliente: CAIXA01        \r\n"
                    "Aplica\xE7\xE3o..........: PDV       \r\nOperador...........: OPER01      \r\n"
                    "DataModule.........: rdmPrint (Impressoras)\r\nComponente.........: adqPortasDisponiveis\r\n"
                    "\r\nSELECT 1\r\nFROM DUAL\r\n\r\n");
  // Without an operator the operator line is left out.
  EXPECT_EQ(KitExecuteEntry(kAt, kNoOperator, "q", "x").find("Operador"), std::string::npos);
}

TEST(TraceEntries, KitErrorForms) {
  // The statement just executed: the recap names the inner component by its own name.
  std::string recap = KitErrorRecap(kNoOperator, "Query", "\r\nSELECT X\r\n");
  // The recap has no time line, and with kNoOperator it has no Operador line either.
  EXPECT_EQ(recap, kDash + "\r\nEquipamento Cliente: CAIXA01        \r\nAplica\xE7\xE3o..........: PDV       \r\n"
                           "DataModule.........: rdmPrint (M\xE9todo n\xE3o identificado)\r\n"
                           "Componente.........: Query\r\n\r\nSELECT X\r\n\r\n");
  // A Command drops the leading blanks of its statement, starts with CR LF and appends the
  // parameters. A StoredProc gives only its PROCEDURE line, and Other gives nothing at all.
  EXPECT_EQ(KitComponentDetails(ComponentKind::Command, "  DELETE FROM T\r\n", "Parametros...\r\n", ""),
            "\r\nDELETE FROM T\r\nParametros...\r\n");
  EXPECT_EQ(KitComponentDetails(ComponentKind::StoredProc, "", "", "SP_X"), "PROCEDURE..........: SP_X\r\n");
  EXPECT_EQ(KitComponentDetails(ComponentKind::Other, "x", "y", "z"), "");
  EXPECT_EQ(KitErrorBlock(kAt, "ORA-00942: table or view does not exist"),
            kStar + "\r\nERRO: 14:07:08\r\n" + kStar + "\r\nORA-00942: table or view does not exist\r\n\r\n");
}

// The two flags pick the form. With true,false the entry is a '=' heading with the time.
TEST(TraceEntries, AdoConnectionEntries) {
  EXPECT_EQ(AdoConnectionEntry(kAt, true, false, "DRIVER=SQLite3;Database=/x.db", "rdmPrint"),
            kEq + "\r\nConex\xE3o Banco de Dados: 14:07:08\r\n\r\nString de Conex\xE3o: \r\n"
                  "   DRIVER=SQLite3;Database=/x.db\r\n\r\nDataModule: \r\n   rdmPrint\r\n\r\n");
  // With false,true the entry has an eight-dash time frame. The given text appears as both the
  // connection string and the error, under a fixed SQL line.
  EXPECT_EQ(AdoConnectionEntry(kAt, false, true, "falhou", "rdmPrint"),
            "--------\r\n14:07:08\r\n--------\r\nString de Conex\xE3o: \r\n   falhou\r\n\r\nDataModule: \r\n"
            "   rdmPrint\r\n\r\nSQL: \r\n   CONEX\xC3O\r\n\r\nErro: \r\n   falhou\r\n\r\n");
}

TEST(TraceEntries, AdoStatementEntries) {
  // This head is shared by every statement entry: a label ending in ": ", the value on its own
  // line indented three blanks, then a blank line.
  std::string head = kDash + "\r\nIn\xED" "cio de Execu\xE7\xE3o: 14:07:08\r\n\r\nEquipamento Cliente: \r\n"
                             "   CAIXA01        \r\n\r\nAplica\xE7\xE3o: \r\n   PDV       \r\n\r\n"
                             "Operador: \r\n   OPER01      \r\n\r\nDataModule: \r\n   rdmPrint (Impressoras)\r\n\r\n";
  // The fifth argument picks the label. A Query statement is shown under SQL and a StoredProc
  // under PROCEDURE.
  EXPECT_EQ(AdoStatementEntry(kAt, kCall, false, true, ComponentKind::Query, "SELECT 1", false, ComponentKind::Other, ""),
            head + "SQL: \r\n   SELECT 1\r\n\r\n");
  EXPECT_EQ(AdoStatementEntry(kAt, kCall, false, true, ComponentKind::StoredProc, "SP", false, ComponentKind::Other, ""),
            head + "PROCEDURE: \r\n   SP\r\n\r\n");
  // Not selected: the error entry recalls the last statement; selected: only the error block.
  EXPECT_EQ(AdoStatementEntry(kAt, kCall, true, false, ComponentKind::Query, "erro", true, ComponentKind::Command,
                              "DELETE X"),
            head + "SQL: \r\n   DELETE X\r\n\r\nErro: \r\n   erro\r\n\r\n");
  // Only the fourth argument differs from the call above. With it true, the remembered DELETE X is
  // left out.
  EXPECT_EQ(AdoStatementEntry(kAt, kCall, true, true, ComponentKind::Query, "erro", true, ComponentKind::Command,
                              "DELETE X"),
            head + "Erro: \r\n   erro\r\n\r\n");
}

// The level decides which caller fields join the name. Level 1 adds none, 2 the operator, 3
// application and operator, and 4 host, application and operator. The day follows as YYYYMMDD.
TEST(TraceEntries, LogNamesByLevel) {
  const os::LocalTime day{2024, 5, 6, 0, 0, 0, 0};
  // At level 4 an empty host and an empty application still keep their separators, which gives
  // three underscores before OPER01.
  const CallFacts empty{"", "", "OPER01      ", "rdmPrint", "X"};
  struct Case {
    int level;
    CallFacts call;
    const char* name;
  };
  // In the last case '/', '\\' and the line break each become '_' while the dots stay, so
  // "../../etc/x" turns into ".._.._etc_x".
  const Case cases[] = {
      {1, kCall, "Vopri.so_20240506_Monitor.log"},
      {2, kCall, "Vopri.so_OPER01_20240506_Monitor.log"},
      {2, kNoOperator, "Vopri.so_20240506_Monitor.log"},
      {3, kCall, "Vopri.so_PDV_OPER01_20240506_Monitor.log"},
      {4, kCall, "Vopri.so_CAIXA01_PDV_OPER01_20240506_Monitor.log"},
      {4, empty, "Vopri.so___OPER01_20240506_Monitor.log"},
      // Parts from the caller never leave the log folder nor break the name.
      {4, {"../../etc/x", "a\\b", "OPER\n01", "rdmPrint", "X"}, "Vopri.so_.._.._etc_x_a_b_OPER_01_20240506_Monitor.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(MonitorLogName("Vopri.so", c.level, c.call, day), c.name) << c.level;
  // The error log name takes no level and no caller fields, only the library name and the day.
  EXPECT_EQ(ErrorLogName("Vopri.so", day), "Vopri.so_20240506_Error.log");
}

// A level of 0 or below never selects. Level 1 selects any operator, the empty one included. At
// level 2 only an exact, case-sensitive match against one item of the ';' list selects, and
// trailing blanks or an empty operator fail.
TEST(TraceEntries, OperatorSelection) {
  struct Case {
    int level;
    const char* users;
    const char* oper;
    bool selected;
  };
  const Case cases[] = {
      {0, "", "OPER01", false},       {-3, "", "OPER01", false},          {1, "", "", true},
      {1, "", "OPER01", true},        {2, "OPER01;OPER02", "OPER02", true}, {2, "OPER01;OPER02", "OPER03", false},
      {2, "OPER01;OPER02", "", false}, {2, "OPER01", "OPER01  ", false},   {2, "oper01", "OPER01", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OperatorSelected(c.level, c.users, c.oper), c.selected) << c.level << " " << c.users << " " << c.oper;
}

// The report file goes to the folder of the library path.
TEST(PendingTransactionReport, FirstEntryThenLaterEntries) {
  test_support::DriveRoot root;
  test_support::FixedClock clock({2024, 5, 6, 0, 0, 0, 0});
  // The library sits in the test's drive root, so the report is read from there, and its DLL line
  // repeats the full path.
  frame::SetLibraryPath(root.path() + "Vopri.so");
  frame::PendingTransactionFacts facts{"rdmPrint", "M\xE9todo n\xE3o identificado", "", "CAIXA01        ", "PDV       "};
  frame::WritePendingTransactionReport(facts);
  // At midnight the Data/Hora line shows only the date, day/month/year; at 09:01:02 it shows the
  // date and the time. Both writes land in order in the same file.
  clock.Set({2024, 5, 6, 9, 1, 2, 0});
  frame::WritePendingTransactionReport(facts);
  std::string fields = "DLL .......: " + root.path() + "Vopri.so\r\nDatamodule : rdmPrint\r\n"
                       "M\xE9todo ....: M\xE9todo n\xE3o identificado\r\nOperador ..: \r\n"
                       "Rem. Host .: CAIXA01        \r\nRem. Aplic.: PDV       \r\n";
  std::string rule(77, '=');
  // Between the two field blocks come a line holding one blank and a padded heading framed by two
  // 77-character '=' rules.
  EXPECT_EQ(test_support::ReadFile(root.path() + "tr_report.txt"),
            "Data/Hora .: 06/05/2024\r\n" + fields + " \r\n" + rule +
                "\r\nTransa\xE7\xE3o pendente ap\xF3s t\xE9rmino da execu\xE7\xE3o do m\xE9todo do servidor            \r\n" +
                rule + "\r\nData/Hora .: 06/05/2024 09:01:02\r\n" + fields);
}

TEST(DiagnosticSettings, DefaultsAndTheLogFolderRule) {
  test_support::DriveRoot root;
  ::setenv("VELMORA_REGISTRY", (root.path() + "registry.reg").c_str(), 1);
  frame::DiagnosticSettings none = frame::ReadDiagnosticSettings();  // the key is created, empty
  EXPECT_EQ(none.monitorLevel, 0);
  EXPECT_EQ(none.monitorUsers, "");
  EXPECT_EQ(none.logFolder, root.path());  // a missing TmpFileDir is the drive's root folder
  EXPECT_FALSE(none.sessionRegistration);

  auto key = reg::Registry().Open(reg::Root::LocalMachine, frame::kWebSrvKey, reg::Access::ReadWrite);
  ASSERT_TRUE(key);
  key->WriteInteger("SqlMonitor", 0x1FE);  // low byte 0xFE: -2, the monitor log stays off
  key->WriteString("SqlMonUser", "OPER01;OPER02");
  key->WriteString("TmpFileDir", "C:\\VELMORA\\LOG");
  // Among the values shown, 0x101 turns session registration on, while 2 and a missing value leave
  // it off.
  key->WriteInteger("TunningID", 0x101);
  frame::DiagnosticSettings set = frame::ReadDiagnosticSettings();
  EXPECT_EQ(set.monitorLevel, -2);
  EXPECT_EQ(set.monitorUsers, "OPER01;OPER02");
  // A Windows path maps under the drive root: the drive letter is dropped, backslashes become '/'
  // and a trailing '/' is added.
  EXPECT_EQ(set.logFolder, root.path() + "VELMORA/LOG/");
  EXPECT_TRUE(set.sessionRegistration);

  key->WriteString("SqlMonitor", "4");  // wrong type: the default
  key->WriteInteger("TunningID", 2);
  // An absolute POSIX path is kept and gains only the trailing '/'.
  key->WriteString("TmpFileDir", "/var/log/velmora");
  frame::DiagnosticSettings odd = frame::ReadDiagnosticSettings();
  EXPECT_EQ(odd.monitorLevel, 0);
  EXPECT_FALSE(odd.sessionRegistration);
  EXPECT_EQ(odd.logFolder, "/var/log/velmora/");

  ::setenv("VELMORA_REGISTRY", (root.path() + "missing/registry.reg").c_str(), 1);
  // When the registry file's folder does not exist, the log folder falls back to the system temp
  // folder, not to the drive root.
  EXPECT_EQ(frame::ReadDiagnosticSettings().logFolder, os::TempFolder());
  ::unsetenv("VELMORA_REGISTRY");
}

// The identity fields come from the caller: a line break or a tab in one stays inside its line, in
// the trace entries and in the pending-transaction report alike.
TEST(TraceEntries, CallerFieldsStayOnTheirLines) {
  // CR, LF and tab in a caller field are written as \xHH escapes with uppercase hex, so no field
  // can start a line that looks like another entry.
  const CallFacts forged{"CAIXA\r\n14:07:08", "PDV\tX", "OPER\n01", "rdmPrint", "Impressoras"};
  std::string kit = KitExecuteEntry(kAt, forged, "q", "SELECT 1");
  EXPECT_NE(kit.find("Equipamento Cliente: CAIXA\\x0D\\x0A14:07:08\r\nAplica\xE7\xE3o..........: PDV\\x09X\r\n"
                     "Operador...........: OPER\\x0A01\r\n"),
            std::string::npos)
      << kit;
  std::string ado = AdoStatementEntry(kAt, forged, false, true, ComponentKind::Query, "SELECT 1", false,
                                      ComponentKind::Other, "");
  EXPECT_NE(ado.find("   CAIXA\\x0D\\x0A14:07:08\r\n"), std::string::npos) << ado;
  EXPECT_NE(ado.find("   OPER\\x0A01\r\n"), std::string::npos) << ado;

  test_support::DriveRoot root;
  test_support::FixedClock clock({2024, 5, 6, 0, 0, 0, 0});
  frame::SetLibraryPath(root.path() + "Vopri.so");
  // The operator text carries a fake DLL line. The expected report shows it escaped on the
  // Operador line, followed by the real Rem. Host line.
  frame::WritePendingTransactionReport({"rdmPrint", "Impressoras", "OPER\r\nDLL .......: x", "CAIXA\n", "PDV\t"});
  std::string report = test_support::ReadFile(root.path() + "tr_report.txt");
  EXPECT_NE(report.find("Operador ..: OPER\\x0D\\x0ADLL .......: x\r\nRem. Host .: CAIXA\\x0A\r\n"
                        "Rem. Aplic.: PDV\\x09\r\n"),
            std::string::npos)
      << report;
}
