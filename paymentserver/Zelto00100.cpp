/*
 * Implements the dual interface of the rdmZelto card-payment data module and the descriptions that
 * register it. Every method goes through Method, which rejects a null result, clears it and runs
 * the body inside com::SafeCall with the ProgID and interface id. Each body turns its BSTR
 * arguments into ANSI text, calls the zelto library and stores its outcome in the result.
 * RdmZeltoInterface maps dispatch ids 1 to 4 onto these methods with typed parameter lists.
 * RdmZeltoClass ties that interface to the class name, ProgID, CLSID, type library and factory.
 */
#include "paymentserver/Zelto00100.h"

#include "paymentserver/zelto_methods.h"
#include "platform/com/safecall.h"
#include "platform/com/variant_ops.h"
#include "platform/os/codepage.h"

// constinit forces compile-time initialisation, so other static initialisers can read these
// identifiers whatever their order.
constinit const IID IID_IrdmZelto = MakeGuid("{7A1E4C52-3B8D-4F6A-9C21-5E0D8B3F6A12}");
constinit const CLSID CLSID_rdmZelto = MakeGuid("{7A1E4C52-3B8D-4F6A-9C21-5E0D8B3F6A11}");
constinit const GUID LIBID_Zelto = MakeGuid("{7A1E4C52-3B8D-4F6A-9C21-5E0D8B3F6A13}");

namespace paymentserver {
namespace {

// The same ProgID is passed to SafeCall and stored in the interface description.
constexpr std::u16string_view kProgId = u"Zelto.rdmZelto";

template <class Body>
HRESULT Method(VARIANT* result, Body&& body) {
  // The result is cleared before the body runs, so when the body stores nothing, the caller sees
  // VT_EMPTY rather than its old content.
  if (!result) return E_POINTER;
  VariantClear(result);
  return com::SafeCall(kProgId, IID_IrdmZelto, std::forward<Body>(body));
}

void SetInteger(VARIANT* result, int32_t value) {
  // The clear releases anything already in the variant, so a previous BSTR is not overwritten
  // while still allocated.
  VariantClear(result);
  result->vt = VT_I4;
  result->lVal = value;
}

std::string Ansi(BSTR text) { return os::WideToAnsi(BstrText(text)); }

}  // namespace

// The component name matches the class name "rdmZelto" given in RdmZeltoClass.
TrdmZelto::TrdmZelto(vcl::TComponent* owner) : frame::TServerDataModule(owner) { SetName("rdmZelto"); }

HRESULT TrdmZelto::configuraSitef(BSTR endSitef, BSTR idLoja, BSTR idTerminal, VARIANT* RESULT) {
  return Method(RESULT, [&] { SetInteger(RESULT, zelto::configuraSitef(Ansi(endSitef), Ansi(idLoja), Ansi(idTerminal))); });
}

HRESULT TrdmZelto::iniciaSiTef(int32_t funcao, BSTR valor, BSTR cupomFiscal, BSTR dataFiscal, BSTR horario,
                               BSTR operador, BSTR paramsAdicionais, VARIANT* RESULT) {
  return Method(RESULT, [&] {
    SetInteger(RESULT, zelto::iniciaSiTef(funcao, Ansi(valor), Ansi(cupomFiscal), Ansi(dataFiscal), Ansi(horario),
                                          Ansi(operador), Ansi(paramsAdicionais)));
  });
}

HRESULT TrdmZelto::continuaTransacao(int32_t comando, int32_t tipoCampo, int32_t tamMinimo, int32_t tamMaximo,
                                     BSTR buffer, int32_t tamBuffer, int32_t continua, VARIANT* RESULT) {
  return Method(RESULT, [&] {
    std::string text =
        zelto::continuaTransacao(comando, tipoCampo, tamMinimo, tamMaximo, Ansi(buffer), tamBuffer, continua);
    // The string is converted back from ANSI and copied into a new BSTR, which the caller then
    // owns through the variant.
    VariantClear(RESULT);
    RESULT->vt = VT_BSTR;
    RESULT->bstrVal = SysAllocString(os::AnsiToWide(text));
  });
}

HRESULT TrdmZelto::finalizaTransacao(int32_t confirma, BSTR cupomFiscal, BSTR dataFiscal, BSTR horario,
                                     VARIANT* RESULT) {
  // The library's outcome is not stored, so the result stays VT_EMPTY from Method's clear.
  return Method(RESULT, [&] { zelto::finalizaTransacao(confirma, Ansi(cupomFiscal), Ansi(dataFiscal), Ansi(horario)); });
}

const com::InterfaceDesc& RdmZeltoInterface() {
  using P = com::ParamDesc;
  // Built once on the first call. Each adapter reads a[] in the declared parameter order (a[0] is
  // the first parameter), and the union member it reads matches the VT type listed for that
  // parameter.
  static const com::InterfaceDesc desc{
      u"IrdmZelto",
      IID_IrdmZelto,
      std::u16string(kProgId),
      {
          {u"configuraSitef", 1, 1, {P{u"endSitef", VT_BSTR}, P{u"idLoja", VT_BSTR}, P{u"idTerminal", VT_BSTR}}, true,
           [](IDispatch* i, VARIANT* a, VARIANT* r) {
             return static_cast<IrdmZelto*>(i)->configuraSitef(a[0].bstrVal, a[1].bstrVal, a[2].bstrVal, r);
           }},
          {u"iniciaSiTef", 2, 2,
           {P{u"funcao", VT_I4}, P{u"valor", VT_BSTR}, P{u"cupomFiscal", VT_BSTR}, P{u"dataFiscal", VT_BSTR},
            P{u"horario", VT_BSTR}, P{u"operador", VT_BSTR}, P{u"paramsAdicionais", VT_BSTR}},
           true,
           [](IDispatch* i, VARIANT* a, VARIANT* r) {
             return static_cast<IrdmZelto*>(i)->iniciaSiTef(a[0].lVal, a[1].bstrVal, a[2].bstrVal, a[3].bstrVal,
                                                            a[4].bstrVal, a[5].bstrVal, a[6].bstrVal, r);
           }},
          {u"continuaTransacao", 3, 3,
           {P{u"comando", VT_I4}, P{u"tipoCampo", VT_I4}, P{u"tamMinimo", VT_I4}, P{u"tamMaximo", VT_I4},
            P{u"buffer", VT_BSTR}, P{u"tamBuffer", VT_I4}, P{u"continua", VT_I4}},
           true,
           [](IDispatch* i, VARIANT* a, VARIANT* r) {
             return static_cast<IrdmZelto*>(i)->continuaTransacao(a[0].lVal, a[1].lVal, a[2].lVal, a[3].lVal,
                                                                  a[4].bstrVal, a[5].lVal, a[6].lVal, r);
           }},
          {u"finalizaTransacao", 4, 4,
           {P{u"confirma", VT_I4}, P{u"cupomFiscal", VT_BSTR}, P{u"dataFiscal", VT_BSTR}, P{u"horario", VT_BSTR}},
           true,
           [](IDispatch* i, VARIANT* a, VARIANT* r) {
             return static_cast<IrdmZelto*>(i)->finalizaTransacao(a[0].lVal, a[1].bstrVal, a[2].bstrVal,
                                                                  a[3].bstrVal, r);
           }},
      }};
  return desc;
}

const frame::ServerClass& RdmZeltoClass() {
  // Built once on the first call. The factory creates a module with no owner, returned as its
  // TServerDataModule base.
  static const frame::ServerClass cls{
      "rdmZelto", "Zelto", "Zelto.rdmZelto", CLSID_rdmZelto, LIBID_Zelto, 1, 0, &RdmZeltoInterface(),
      [] { return static_cast<frame::TServerDataModule*>(new TrdmZelto()); }, nullptr};
  return cls;
}

}  // namespace paymentserver
