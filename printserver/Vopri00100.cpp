/*
 * Implements the IrdmPrint methods of the rdmPrint server class and registers them. Each method
 * runs its body through Method, which first empties RESULT and then hands the body to
 * com::SafeCall with this class's ProgID and interface ID. Most bodies catch std::exception, write
 * it to the module log and leave RESULT empty; CriaArquivo lets its write error leave the body.
 * RdmPrintInterface maps each late-bound name and its arguments onto the same methods, and
 * RdmPrintClass ties that table to a factory and the database call handling.
 */
#include "printserver/Vopri00100.h"

#include "frame/connection_handling.h"
#include "platform/com/safecall.h"
#include "platform/com/variant_ops.h"
#include "platform/os/codepage.h"
#include "platform/os/diagfile.h"
#include "platform/os/paths.h"
#include "siteconfig/criptografa.h"
#include "printserver/print_loop.h"
#include "printserver/printer_rows.h"

// Identifiers registered by the interface table and the server class below.
constinit const IID IID_IrdmPrint = MakeGuid("{91F73279-2852-4F44-92D3-A77D1B9CD740}");
constinit const CLSID CLSID_rdmPrint = MakeGuid("{F55FCA74-A594-4CB4-A2DB-79C98B7808E9}");
constinit const GUID LIBID_Vopri = MakeGuid("{D1A6F3EA-3801-4F44-A8A3-E6A2269E67C5}");

namespace printserver {
namespace {

// Shared by Method's SafeCall and the interface table.
constexpr std::u16string_view kProgId = u"Vopri.rdmPrint";

template <class Body>
HRESULT Method(VARIANT* result, Body&& body) {
  // Cleared first, so a body that ends without setting RESULT leaves it empty rather than holding
  // its old content.
  if (result) VariantClear(result);
  return com::SafeCall(kProgId, IID_IrdmPrint, std::forward<Body>(body));
}

void SetText(VARIANT* result, const std::string& ansi) {
  // A null RESULT pointer is allowed and ignored.
  if (!result) return;
  VariantClear(result);
  result->vt = VT_BSTR;
  result->bstrVal = SysAllocString(os::AnsiToWide(ansi));
}

// Caller text is converted through wide text to the single-byte code page.
std::string Ansi(BSTR text) { return os::WideToAnsi(BstrText(text)); }

}  // namespace

TrdmPrint::TrdmPrint(vcl::TComponent* owner) : frame::TServerDataModule(owner) {
  SetName("rdmPrint");
  CreateDatabaseComponents();
  // The create event fires once every component exists: it connects the database.
  AfterConstruction();
}
TrdmPrint::~TrdmPrint() = default;

HRESULT TrdmPrint::ValidaSenha(BSTR P_SENHA, BSTR P_CDSENHOPER, VARIANT* RESULT) {
  return Method(RESULT, [&] {
    try {
      WriteLog("ValidaSenha - in\xED" "cio");
      // RESULT is "1" for a match and "0" otherwise; a failure in the check is logged and leaves
      // RESULT empty.
      bool matches = criptografa::PasswordMatches(Ansi(P_SENHA), Ansi(P_CDSENHOPER));
      SetText(RESULT, matches ? "1" : "0");
      WriteLog(matches ? "ValidaSenha - senha v\xE1lida" : "ValidaSenha - senha inv\xE1lida");
    } catch (const std::exception& e) {
      if (RESULT) VariantClear(RESULT);
      WriteLog(std::string("ValidaSenha - ") + e.what());
    }
  });
}

// Printing is the polling loop's; Print only makes sure the instance it works on exists.
HRESULT TrdmPrint::Print(BSTR, BSTR) {
  // There is no VARIANT to clear; any failure of EnsurePrintInstance is left to SafeCall.
  return Method(nullptr, [] { EnsurePrintInstance(); });
}
HRESULT TrdmPrint::Impressoras(BSTR P_CDFILIAL, BSTR P_CDLOJA) {
  return Method(nullptr, [&] {
    try {
      // Errors are logged and swallowed, so this body does not pass them on.
      LoadPrinterList(Ansi(P_CDFILIAL), Ansi(P_CDLOJA));
    } catch (const std::exception& e) {
      WriteLog(std::string("Impressoras - ") + e.what());
    }
  });
}

HRESULT TrdmPrint::CriptografaSenha(BSTR P_SENHA, VARIANT* RESULT) {
  return Method(RESULT, [&] {
    try {
      SetText(RESULT, criptografa::EncryptText(Ansi(P_SENHA)));
    } catch (const std::exception& e) {
      if (RESULT) VariantClear(RESULT);
      WriteLog(std::string("CriptografaSenha - ") + e.what());
    }
  });
}

HRESULT TrdmPrint::DescriptografaSenha(BSTR P_SENHA, VARIANT* RESULT) {
  return Method(RESULT, [&] {
    try {
      SetText(RESULT, criptografa::DecryptText(Ansi(P_SENHA)));
    } catch (const std::exception& e) {
      if (RESULT) VariantClear(RESULT);
      WriteLog(std::string("DescriptografaSenha - ") + e.what());
    }
  });
}

HRESULT TrdmPrint::CriaArquivo(BSTR P_FILENAME, BSTR P_TEXTO, VARIANT* RESULT) {
  return Method(RESULT, [&] {
    // The name goes straight from the caller's text to UTF-8, so that the file bears every character
    // the caller wrote; the text itself is single-byte.
    std::string fileName = os::HostPath(os::WideToUtf8(BstrText(P_FILENAME)));
    std::string text = Ansi(P_TEXTO);
    // A CRLF is appended to the text; the returned string is empty on success and otherwise holds
    // the error.
    std::string error = os::WriteWholeFile(fileName, text + "\r\n");
    // RESULT says the write was attempted; a failed write then fails the call with its message.
    SetText(RESULT, "1");
    // The EInOutError is not caught here, so it leaves the body into com::SafeCall.
    if (!error.empty()) throw vcl::EInOutError(error);
  });
}

const com::InterfaceDesc& RdmPrintInterface() {
  // The table is built on the first call. The boolean is true exactly for the entries whose lambda
  // passes the result pointer on, and a[0] and a[1] follow each entry's parameter list.
  static const com::InterfaceDesc desc{
      u"IrdmPrint",
      IID_IrdmPrint,
      std::u16string(kProgId),
      {
          {u"ValidaSenha", 1, 1, {{u"P_SENHA", VT_BSTR}, {u"P_CDSENHOPER", VT_BSTR}}, true,
           [](IDispatch* i, VARIANT* a, VARIANT* r) {
             return static_cast<IrdmPrint*>(i)->ValidaSenha(a[0].bstrVal, a[1].bstrVal, r);
           }},
          {u"Print", 4, 2, {{u"P_CDFILIAL", VT_BSTR}, {u"P_CDLOJA", VT_BSTR}}, false,
           [](IDispatch* i, VARIANT* a, VARIANT*) { return static_cast<IrdmPrint*>(i)->Print(a[0].bstrVal, a[1].bstrVal); }},
          {u"Impressoras", 3, 3, {{u"P_CDFILIAL", VT_BSTR}, {u"P_CDLOJA", VT_BSTR}}, false,
           [](IDispatch* i, VARIANT* a, VARIANT*) {
             return static_cast<IrdmPrint*>(i)->Impressoras(a[0].bstrVal, a[1].bstrVal);
           }},
          {u"CriptografaSenha", 5, 4, {{u"P_SENHA", VT_BSTR}}, true,
           [](IDispatch* i, VARIANT* a, VARIANT* r) { return static_cast<IrdmPrint*>(i)->CriptografaSenha(a[0].bstrVal, r); }},
          {u"DescriptografaSenha", 6, 5, {{u"P_SENHA", VT_BSTR}}, true,
           [](IDispatch* i, VARIANT* a, VARIANT* r) {
             return static_cast<IrdmPrint*>(i)->DescriptografaSenha(a[0].bstrVal, r);
           }},
          {u"CriaArquivo", 7, 6, {{u"P_FILENAME", VT_BSTR}, {u"P_TEXTO", VT_BSTR}}, true,
           [](IDispatch* i, VARIANT* a, VARIANT* r) {
             return static_cast<IrdmPrint*>(i)->CriaArquivo(a[0].bstrVal, a[1].bstrVal, r);
           }},
      }};
  return desc;
}

const frame::ServerClass& RdmPrintClass() {
  // The factory creates an ownerless TrdmPrint and hands it over as its TServerDataModule base.
  static const frame::ServerClass cls{
      "rdmPrint", "Vopri", "Vopri.rdmPrint", CLSID_rdmPrint, LIBID_Vopri, 1, 0, &RdmPrintInterface(),
      [] { return static_cast<frame::TServerDataModule*>(new TrdmPrint()); }, &frame::DatabaseCallHandling()};
  return cls;
}

}  // namespace printserver
