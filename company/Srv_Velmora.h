// The company data module TdtmVelmora: a connection configured from the site settings, the company's
// parameter queries with their per-engine texts, the two Oracle session commands and the database
// error message table; and the operations any data module uses on its own connection: connecting
// with retries and applying the Oracle session settings.
#pragma once
#include <string>

#include "dataaccess/xcommand.h"
#include "dataaccess/xconnection.h"
#include "dataaccess/xquery.h"
#include "dataaccess/xsqlstorage.h"
#include "platform/vcl/datamodule.h"
#include "siteconfig/Tec_Msg.h"

namespace company {

class TdtmVelmora : public vcl::TDataModule {
 public:
  explicit TdtmVelmora(vcl::TComponent* owner = nullptr);
  std::string ClassName() const override { return "TdtmVelmora"; }

  // Sets adcVelmora's connect string just before it connects: entry "212" for the host programs
  // "KLX.EXE" and "BVO.EXE" (any letter case, with or without the extension), else the call's entry.
  void adcVelmoraBeforeConnect(vcl::TComponent* sender);

  xdb::TXConnection* adcVelmora;
  xdb::TXQuery* adqParamFilial;
  xdb::TXQuery* adqParamGeral;
  siteconfig::TMessages* msgGerais;
  xdb::TXCommand* adcNLS_DATE_FORMAT;
  xdb::TXCommand* adcNLS_SORT;
  xdb::TXQuery* adqParamEmpresa;
  xdb::TXSqlStorage* astParamGeral;
  xdb::TXSqlStorage* astParamEmpresa;
  xdb::TXSqlStorage* astParamFilial;
};

// The entry key the company module connects with for this executable ("212" or empty).
std::string CompanyEntryKeyFor(const std::string& executablePath);

// Connects, up to five attempts a second apart; true when the connection is open. Never raises.
bool ConnectWithRetries(xdb::TXConnection* connection);
// Waits just over `seconds` seconds (0 to 255).
void WaitSeconds(int seconds);
// After an Oracle connection has connected: its session's date format and sort order, when the site
// settings ask for it (SetOraSession "1"). Never raises.
void ApplyOraSession(xdb::TXConnection* connection);

}  // namespace company
