// TrdmPrint: the data module behind the print and utility server class rdmPrint.
#pragma once
#include <string>

#include "frame/server_class.h"
#include "frame/server_data_module.h"
#include "dataaccess/xconnection.h"
#include "dataaccess/xquery.h"
#include "dataaccess/xsqlstorage.h"
#include "platform/vcl/clientdataset.h"
#include "platform/vcl/provider.h"
#include "printserver/irdmprint.h"
#include "printserver/print_log.h"

namespace printserver {

class TrdmPrint : public frame::TServerDataModule, public frame::DualInterfaceForwarder<IrdmPrint> {
 public:
  explicit TrdmPrint(vcl::TComponent* owner = nullptr);
  ~TrdmPrint() override;
  std::string ClassName() const override { return "TrdmPrint"; }

  IDispatch* DualInterface() override { return static_cast<IrdmPrint*>(this); }
  const IID& DualInterfaceId() const override { return IID_IrdmPrint; }

  // IrdmPrint, early bound: these reach the method bodies directly, without the call frame.
  HRESULT ValidaSenha(BSTR P_SENHA, BSTR P_CDSENHOPER, VARIANT* RESULT) override;
  HRESULT Print(BSTR P_CDFILIAL, BSTR P_CDLOJA) override;
  HRESULT Impressoras(BSTR P_CDFILIAL, BSTR P_CDLOJA) override;
  HRESULT CriptografaSenha(BSTR P_SENHA, VARIANT* RESULT) override;
  HRESULT DescriptografaSenha(BSTR P_SENHA, VARIANT* RESULT) override;
  HRESULT CriaArquivo(BSTR P_FILENAME, BSTR P_TEXTO, VARIANT* RESULT) override;

  // Components, in declaration order (the owner frees them from the last to the first).
  xdb::TXConnection* netPrint;
  vcl::TClientDataSet* cdsImpressoras;  // the printer rows (printer_rows.h) the polling loop prints with
  xdb::TXQuery* adqPortasDisponiveis;
  xdb::TXSqlStorage* assPortasDisponiveis;
  vcl::TClientDataSet* cdsPortasDisponiveis;
  vcl::TDataSetProvider* dspPortasDisponiveis;

  // Handlers of the database connection (print_database.cpp).
  void MtsDataModuleCreate(vcl::TComponent* sender);
  void MtsDataModuleActivate(vcl::TComponent* sender);
  void MtsDataModuleDeactivate(vcl::TComponent* sender);
  void netPrintBeforeConnect(vcl::TComponent* sender);
  void netPrintAfterConnect(vcl::TComponent* sender);

  void WriteLog(std::string_view message) { log_.WriteLog(message); }
  std::string ReturnPath(const std::string& key) { return log_.ReturnPath(key); }

 protected:
  frame::TVCLAutoObject* ForwardTo() const override { return AutoObject(); }

 private:
  void CreateDatabaseComponents();
  void LoadPrinterList(const std::string& branch, const std::string& store);

  PrintServerLog log_;
};

// The class this module registers, with its type table.
const frame::ServerClass& RdmPrintClass();
const com::InterfaceDesc& RdmPrintInterface();

}  // namespace printserver
