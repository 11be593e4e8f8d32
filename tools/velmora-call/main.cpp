// velmora-call: creates an object by ProgID, as any client does, and calls methods late-bound. It uses
// the automation runtime's public interface alone (velmora/oleauto.h), as a program of a third party would.
#include <velmora/oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "call_text.h"

using velmora_call::Utf16ToUtf8;
using velmora_call::Utf8ToUtf16;

namespace {

const char* const kUsage =
    "usage: velmora-call [--identity TEXT] [--caller ADDR,HOST,APP[,OPER[,DB]]] PROGID METHOD [ARG ...]\n"
    "                    [--then METHOD [ARG ...]] ...\n"
    "       velmora-call --list PROGID\n"
    "Creates the object registered under PROGID and calls METHOD late-bound, printing its RESULT.\n"
    "Each --then calls one more method on the same object, in the same process (one RESULT line each).\n"
    "\n"
    "  ARG                 a text, or int:N for a 32-bit integer\n"
    "  --caller FIELDS     sends a caller identity built from its fields: the client's IPv4 address,\n"
    "                      machine, application, and optionally operator and database entry key;\n"
    "                      without OPER a basic identity, with OPER an operator one\n"
    "  --identity TEXT     sends TEXT itself as the identity argument (marker included)\n"
    "  --list PROGID       lists the methods with their DispIDs and parameters\n"
    "\n"
    "Exit status: 0 success (RESULT on stdout), 1 failed call (HRESULT and description on stderr),\n"
    "2 usage error.\n"
    "\n"
    "example: velmora-call --caller 10.0.0.5,CAIXA01,PDV,OPER01 Vopri.rdmPrint CriptografaSenha segredo\n";

int Usage(const std::string& error) {
  std::fprintf(stderr, "velmora-call: %s (see --help)\n", error.c_str());
  return 2;
}

std::string Text(BSTR text) { return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }

int Failed(HRESULT hr, const std::string& description) {
  std::fprintf(stderr, "HRESULT 0x%08X: %s\n", unsigned(hr), description.c_str());
  return 1;
}

// The description of the thread's error information (taken), or `fallback` when there is none.
std::string ErrorDescription(const std::string& fallback) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return fallback;
  BSTR description = nullptr;
  info->lpVtbl->GetDescription(info, &description);
  std::string text = Text(description);
  SysFreeString(description);
  info->lpVtbl->Release(info);
  return text.empty() ? fallback : text;
}

std::string DescribeCode(HRESULT hr) {
  switch (hr) {
    case DISP_E_BADPARAMCOUNT: return "N\u00FAmero de par\u00E2metros inv\u00E1lido";
    case DISP_E_TYPEMISMATCH: return "Tipo de par\u00E2metro incompat\u00EDvel";
    case DISP_E_OVERFLOW: return "Valor fora do intervalo";
    case DISP_E_MEMBERNOTFOUND: return "M\u00E9todo n\u00E3o encontrado";
    case DISP_E_UNKNOWNNAME: return "Nome desconhecido";
    case E_NOTIMPL: return "N\u00E3o implementado";
    default: return "Falha na chamada";
  }
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool ParseInt(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end || v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

// A variant that clears itself.
struct Variant : VARIANT {
  Variant() { VariantInit(this); }
  explicit Variant(int32_t n) : Variant() { vt = VT_I4, lVal = n; }
  explicit Variant(const std::u16string& text) : Variant() {
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
  }
  Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(this); }
};

IDispatch* Create(const std::string& progId, HRESULT& hr) {
  std::u16string name = Utf8ToUtf16(progId);
  CLSID clsid;
  IDispatch* object = nullptr;
  hr = CLSIDFromProgID(name.c_str(), &clsid);
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, (void**)&object);
  return SUCCEEDED(hr) ? object : nullptr;
}

// Lists the methods from the object's type information: DispID and signature.
int List(const std::string& progId) {
  HRESULT hr;
  IDispatch* object = Create(progId, hr);
  if (!object) return Failed(hr, ErrorDescription("Falha ao criar o objeto " + progId));
  ITypeInfo* info = nullptr;
  TYPEATTR* attr = nullptr;
  if (FAILED(object->lpVtbl->GetTypeInfo(object, 0, 0, &info)) || !info ||
      FAILED(info->lpVtbl->GetTypeAttr(info, &attr))) {
    if (info) info->lpVtbl->Release(info);
    object->lpVtbl->Release(object);
    return Failed(E_FAIL, "O objeto n\u00E3o tem informa\u00E7\u00E3o de tipo");
  }
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->lpVtbl->GetFuncDesc(info, i, &func))) continue;
    BSTR name = nullptr, doc = nullptr;
    info->lpVtbl->GetDocumentation(info, func->memid, &name, &doc, nullptr, nullptr);
    std::printf("%3d  %s\n", int(func->memid), Text(doc ? doc : name).c_str());
    SysFreeString(name);
    SysFreeString(doc);
    info->lpVtbl->ReleaseFuncDesc(info, func);
  }
  info->lpVtbl->ReleaseTypeAttr(info, attr);
  info->lpVtbl->Release(info);
  object->lpVtbl->Release(object);
  return 0;
}

// Calls one method late-bound and prints its RESULT; 0, or 1 after printing the failure.
int CallOne(IDispatch* object, const std::string& method, const std::vector<Variant>& callOrder) {
  std::u16string name = Utf8ToUtf16(method);
  OLECHAR* names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(object->lpVtbl->GetIDsOfNames(object, IID_NULL, names, 1, 0, &id)))
    return Failed(DISP_E_MEMBERNOTFOUND, DescribeCode(DISP_E_MEMBERNOTFOUND) + ": " + method);
  std::vector<Variant> reversed(callOrder.rbegin(), callOrder.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
  Variant result;
  EXCEPINFO excep{};
  UINT argErr = 0;
  HRESULT hr = object->lpVtbl->Invoke(object, id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &excep, &argErr);
  std::string description = Text(excep.bstrDescription);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  if (FAILED(hr)) {
    if (hr == DISP_E_EXCEPTION) {
      IErrorInfo* info = nullptr;
      if (GetErrorInfo(0, &info) == S_OK && info) info->lpVtbl->Release(info);  // the same text
      return Failed(excep.scode ? excep.scode : hr, description);
    }
    return Failed(hr, DescribeCode(hr));
  }
  Variant text;
  if (result.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&text, &result, 0, VT_BSTR)))
    std::printf("%s\n", Text(text.bstrVal).c_str());
  else
    std::printf("\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::u16string identity;
  bool haveIdentity = false;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--list") {
      if (i + 1 >= args.size()) return Usage("--list needs a ProgID");
      return List(args[i + 1]);
    }
    if (a == "--identity" || a == "--caller") {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--identity") {
        identity = Utf8ToUtf16(value);
      } else {
        std::vector<std::string> f = Split(value, ',');
        if (f.size() < 3 || f.size() > 5) return Usage("--caller takes ADDR,HOST,APP[,OPER[,DB]]");
        identity = velmora_call::IdentityArgument(f);
      }
      haveIdentity = true;
      continue;
    }
    if (a.rfind("--", 0) == 0) return Usage("unknown option " + a);
    break;
  }
  if (args.size() - i < 2) return Usage("PROGID and METHOD are needed");
  const std::string progId = args[i++];

  // The calls: METHOD [ARG ...], separated by --then. Arguments in call order, the identity first.
  struct Call {
    std::string method;
    std::vector<Variant> arguments;
  };
  std::vector<Call> calls;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--then") {
      if (calls.empty() || i + 1 >= args.size() || args[i + 1] == "--then") return Usage("--then needs a METHOD");
      continue;
    }
    if (calls.empty() || args[i - 1] == "--then") {
      calls.push_back({a, {}});
      if (haveIdentity) calls.back().arguments.emplace_back(identity);
      continue;
    }
    int32_t n;
    if (a.rfind("int:", 0) == 0) {
      if (!ParseInt(a.substr(4), n)) return Usage("not a 32-bit integer: " + a);
      calls.back().arguments.emplace_back(n);
    } else {
      calls.back().arguments.emplace_back(Utf8ToUtf16(a));
    }
  }

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr;
  IDispatch* object = Create(progId, hr);
  if (!object) return Failed(hr, ErrorDescription("Falha ao criar o objeto " + progId));
  int status = 0;
  for (Call& call : calls) {
    status = CallOne(object, call.method, call.arguments);
    if (status != 0) break;
  }
  object->lpVtbl->Release(object);
  CoUninitialize();
  return status;
}
