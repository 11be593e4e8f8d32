// The dual interface IrdmPrint of the print server class rdmPrint, in the slot order of its type
// library, and the identifiers of the class.
#pragma once
#include "platform/com/interfaces.h"

extern const IID IID_IrdmPrint;      // {91F73279-2852-4F44-92D3-A77D1B9CD740}
extern const CLSID CLSID_rdmPrint;   // {F55FCA74-A594-4CB4-A2DB-79C98B7808E9}
extern const GUID LIBID_Vopri;       // {D1A6F3EA-3801-4F44-A8A3-E6A2269E67C5}

struct IrdmPrint : IDispatch {
  virtual HRESULT ValidaSenha(BSTR P_SENHA, BSTR P_CDSENHOPER, VARIANT* RESULT) = 0;               // dispid 1
  virtual HRESULT Print(BSTR P_CDFILIAL, BSTR P_CDLOJA) = 0;                                        // dispid 4
  virtual HRESULT Impressoras(BSTR P_CDFILIAL, BSTR P_CDLOJA) = 0;                                  // dispid 3
  virtual HRESULT CriptografaSenha(BSTR P_SENHA, VARIANT* RESULT) = 0;                              // dispid 5
  virtual HRESULT DescriptografaSenha(BSTR P_SENHA, VARIANT* RESULT) = 0;                           // dispid 6
  virtual HRESULT CriaArquivo(BSTR P_FILENAME, BSTR P_TEXTO, VARIANT* RESULT) = 0;                  // dispid 7
};
