// velmora-call: creates an object by ProgID, as any client does, and calls one method late-bound.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/caller_identity.h"
#include "platform/com/client.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant_ops.h"
#include "platform/os/codepage.h"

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

int Failed(HRESULT hr, const std::string& ansiDescription) {
  std::fprintf(stderr, "HRESULT 0x%08X: %s\n", unsigned(hr), os::AnsiToUtf8(ansiDescription).c_str());
  return 1;
}

std::string DescribeCode(HRESULT hr) {
  switch (hr) {
    case DISP_E_BADPARAMCOUNT: return "N\xFAmero de par\xE2metros inv\xE1lido";
    case DISP_E_TYPEMISMATCH: return "Tipo de par\xE2metro incompat\xEDvel";
    case DISP_E_OVERFLOW: return "Valor fora do intervalo";
    case DISP_E_MEMBERNOTFOUND: return "M\xE9todo n\xE3o encontrado";
    case DISP_E_UNKNOWNNAME: return "Nome desconhecido";
    case E_NOTIMPL: return "N\xE3o implementado";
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

int List(const std::string& progId) {
  com::ClientFailure failure;
  IDispatch* object = com::CreateObject(progId, failure);
  if (!object) return Failed(failure.hr, failure.message);
  ITypeInfo* info = nullptr;
  TYPEATTR* attr = nullptr;
  if (FAILED(object->GetTypeInfo(0, 0, &info)) || !info || FAILED(info->GetTypeAttr(&attr))) {
    if (info) info->Release();
    object->Release();
    return Failed(E_FAIL, "O objeto n\xE3o tem informa\xE7\xE3o de tipo");
  }
  for (uint32_t i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    BSTR name = nullptr, doc = nullptr;
    info->GetDocumentation(func->memid, &name, &doc, nullptr, nullptr);
    std::printf("%3d  %s\n", int(func->memid), os::WideToUtf8(BstrText(doc ? doc : name)).c_str());
    SysFreeString(name);
    SysFreeString(doc);
    info->ReleaseFuncDesc(func);
  }
  info->ReleaseTypeAttr(attr);
  info->Release();
  object->Release();
  return 0;
}

// Calls one method late-bound and prints its RESULT; 0, or 1 after printing the failure.
int CallOne(IDispatch* object, const std::string& method, std::vector<ComVariant>& callOrder) {
  std::u16string name = os::Utf8ToWide(method);
  char16_t* names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)))
    return Failed(DISP_E_MEMBERNOTFOUND, DescribeCode(DISP_E_MEMBERNOTFOUND) + ": " + os::Utf8ToAnsi(method));
  std::vector<ComVariant> reversed(callOrder.rbegin(), callOrder.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, uint32_t(reversed.size()), 0};
  ComVariant result;
  EXCEPINFO excep;
  com::ClearExcepInfo(&excep);
  uint32_t argErr = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &excep, &argErr);
  std::string description = os::WideToAnsi(BstrText(excep.bstrDescription));
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  if (FAILED(hr)) {
    if (hr == DISP_E_EXCEPTION) return Failed(excep.scode ? excep.scode : hr, description);
    return Failed(hr, DescribeCode(hr));
  }
  ComVariant text;
  if (result.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&text, &result, 0, VT_BSTR)))
    std::printf("%s\n", os::WideToUtf8(BstrText(text.bstrVal)).c_str());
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
        identity = os::Utf8ToWide(value);
      } else {
        std::vector<std::string> f = Split(os::Utf8ToAnsi(value), ',');
        if (f.size() < 3 || f.size() > 5) return Usage("--caller takes ADDR,HOST,APP[,OPER[,DB]]");
        identity = frame::MakeIdentityArgument(f[0], f[1], f[2], f.size() > 3 ? &f[3] : nullptr,
                                               f.size() > 4 ? &f[4] : nullptr);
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
    std::vector<ComVariant> arguments;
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
      calls.back().arguments.emplace_back(os::Utf8ToWide(a));
    }
  }

  com::ClientFailure failure;
  IDispatch* object = com::CreateObject(progId, failure);
  if (!object) return Failed(failure.hr, failure.message);
  int status = 0;
  for (Call& call : calls) {
    status = CallOne(object, call.method, call.arguments);
    if (status != 0) break;
  }
  object->Release();
  return status;
}
