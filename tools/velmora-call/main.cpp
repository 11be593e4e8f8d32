// velmora-call: creates an object by ProgID, as any client does, and calls methods late-bound. It uses
// the automation runtime's public interface alone (velmora/oleauto.h), as a program of a third party would;
// with --remote it makes the same calls on a velmora-host over HTTPS (remote/remote_client.h).
#include <velmora/oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "remote/call_text.h"
#include "remote/late_call.h"
#include "remote/remote_client.h"

using velmora_call::Utf8ToUtf16;

namespace {

// Written to stdout by --help or -h, which exits 0, but only while options are still being read:
// once PROGID is reached, "--help" is taken as a method or an argument.
const char* const kUsage =
    "usage: velmora-call [--identity TEXT] [--caller ADDR,HOST,APP[,OPER[,DB]]] PROGID METHOD [ARG ...]\n"
    "                    [--then METHOD [ARG ...]] ...\n"
    "       velmora-call --list PROGID\n"
    "       velmora-call --remote https://HOST:PORT --token-file FILE [--ca-file FILE] [--caller ...]\n"
    "                    PROGID METHOD [ARG ...] [--then METHOD [ARG ...]] ...\n"
    "Creates the object registered under PROGID and calls METHOD late-bound, printing its RESULT.\n"
    "Each --then calls one more method on the same object, in the same process (one RESULT line each).\n"
    "\n"
    "  --remote URL        makes the calls on the velmora-host listening at URL: one call alone is a\n"
    "                      one-shot call, with --then the calls share one remote object, released at\n"
    "                      the end. The host puts the connection's address in the identity, not ADDR\n"
    "  --token-file FILE   the bearer token (velmora-token add) for --remote; FILE must not be readable\n"
    "                      by the group or others\n"
    "  --ca-file FILE      the certificates that vouch for the host (default: the system's)\n"
    "  ARG                 a text, or int:N for a 32-bit integer\n"
    "  --caller FIELDS     sends a caller identity built from its fields: the client's IPv4 address,\n"
    "                      machine, application, and optionally operator and database entry key;\n"
    "                      without OPER a basic identity, with OPER an operator one\n"
    "  --identity TEXT     sends TEXT itself as the identity argument (marker included)\n"
    "  --list PROGID       lists the methods with their DispIDs and parameters\n"
    "\n"
    "Exit status: 0 success (RESULT on stdout), 1 failed call (HRESULT and description on stderr; with\n"
    "--remote also a refusal or no answer, with the reason), 2 usage error.\n"
    "\n"
    "example: velmora-call --caller 10.0.0.5,CAIXA01,PDV,OPER01 Vopri.rdmPrint CriptografaSenha segredo\n";

// Returns 2 so that main can return it directly as the exit status for a bad command line.
int Usage(const std::string& error) {
  std::fprintf(stderr, "velmora-call: %s (see --help)\n", error.c_str());
  return 2;
}

// Prints the HRESULT as eight hex digits, e.g. E_FAIL as 0x80004005, and returns 1, the exit
// status for a failed call.
int Failed(HRESULT hr, const std::string& description) {
  std::fprintf(stderr, "HRESULT 0x%08X: %s\n", unsigned(hr), description.c_str());
  return 1;
}

// Keeps empty fields, so "a,,b" gives {"a","","b"}, a trailing comma adds an empty last field, and
// an empty text gives one empty field.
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

// Only the exact decimal text is accepted: the *end check rejects trailing characters ("12x"), and
// the range check rejects values that strtoll can read but int32_t cannot hold, e.g. 3000000000.
bool ParseInt(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end || v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

// Lists the methods from the object's type information: DispID and signature.
int List(const std::string& progId) {
  IDispatch* object = nullptr;
  // Success is judged by whether an object came back, not by the outcome's hr; on failure the
  // outcome carries the HRESULT and description to print.
  late_call::Outcome created = late_call::Create(progId, &object);
  if (!object) return Failed(created.hr, created.description);
  ITypeInfo* info = nullptr;
  TYPEATTR* attr = nullptr;
  // Asks for type information 0 with locale 0; if either step fails, whatever is held so far is
  // released before returning 1.
  if (FAILED(object->lpVtbl->GetTypeInfo(object, 0, 0, &info)) || !info ||
      FAILED(info->lpVtbl->GetTypeAttr(info, &attr))) {
    if (info) info->lpVtbl->Release(info);
    object->lpVtbl->Release(object);
    return Failed(E_FAIL, "O objeto n\u00E3o tem informa\u00E7\u00E3o de tipo");
  }
  // A function whose descriptor cannot be fetched is skipped without a message, so the list may be
  // shorter than cFuncs.
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->lpVtbl->GetFuncDesc(info, i, &func))) continue;
    BSTR name = nullptr, doc = nullptr;
    info->lpVtbl->GetDocumentation(info, func->memid, &name, &doc, nullptr, nullptr);
    // The DispID is right-aligned in three columns; the documentation string is printed when the
    // type information has one, otherwise the bare name.
    std::printf("%3d  %s\n", int(func->memid), late_call::Text(doc ? doc : name).c_str());
    SysFreeString(name);
    SysFreeString(doc);
    info->lpVtbl->ReleaseFuncDesc(info, func);
  }
  // Releases in reverse order of acquisition: the attributes, then the type information, then the
  // object.
  info->lpVtbl->ReleaseTypeAttr(info, attr);
  info->lpVtbl->Release(info);
  object->lpVtbl->Release(object);
  return 0;
}

// Prints a call's RESULT (one line; an empty one when there is none), or its failure: 0 or 1.
int Report(const late_call::Outcome& out) {
  // A failure goes to stderr with status 1, and nothing is written to stdout for it.
  if (out.Failed()) return Failed(out.hr, out.description);
  if (auto* n = std::get_if<int64_t>(&out.result))
    std::printf("%lld\n", static_cast<long long>(*n));
  else if (auto* text = std::get_if<std::string>(&out.result))
    std::printf("%s\n", text->c_str());
  else
    std::printf("\n");
  // Flushed after each result so that each RESULT line reaches a pipe before the next call starts.
  std::fflush(stdout);
  return 0;
}

// The calls of one command line: METHOD [ARG ...], separated by --then.
struct Call {
  // Taken verbatim from the word after PROGID or after --then.
  std::string method;
  // Each element is either an int32_t from an int:N word or a UTF-8 string, the only two cases the
  // run functions handle.
  std::vector<remote::Argument> arguments;
};

int RunLocal(const std::string& progId, const std::vector<Call>& calls, const std::u16string* identity) {
  // The result of CoInitializeEx is not checked; the calls go ahead either way.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IDispatch* object = nullptr;
  late_call::Outcome created = late_call::Create(progId, &object);
  if (!object) return Failed(created.hr, created.description);
  int status = 0;
  for (const Call& call : calls) {
    // Arguments in call order, the identity first.
    std::vector<late_call::Variant> args;
    args.reserve(call.arguments.size() + 1);
    // With --identity or --caller, the identity text becomes the first argument of every call,
    // ahead of that call's own arguments.
    if (identity) args.emplace_back(*identity);
    for (const remote::Argument& a : call.arguments) {
      // Integers are passed as integers; every other argument is converted from UTF-8 to UTF-16
      // text.
      if (auto* n = std::get_if<int32_t>(&a))
        args.emplace_back(*n);
      else
        args.emplace_back(Utf8ToUtf16(std::get<std::string>(a)));
    }
    status = Report(late_call::Call(object, call.method, args));
    // Stops at the first failure, so later --then calls are never made and the failing call's
    // status 1 is returned.
    if (status != 0) break;
  }
  // The object is released before CoUninitialize, on both the success path and the failure path.
  object->lpVtbl->Release(object);
  CoUninitialize();
  return status;
}

// Used when the host gave no answer from the method itself; the reason is printed and the status
// is 1, as for a failed call.
int Refused(const remote::Reply& reply) {
  std::fprintf(stderr, "velmora-call: %s\n", reply.refusal.c_str());
  return 1;
}

int RunRemote(remote::RemoteClient& client, const std::string& progId, const std::vector<Call>& calls,
              const std::optional<remote::CallerFields>& caller) {
  // Every request carries the same caller fields; the host builds the identity from them.
  auto request = [&](const Call& call) { return remote::CallRequest{call.arguments, caller}; };
  // A single call uses the one-shot form, so no remote object is created or needs releasing.
  if (calls.size() == 1) {
    remote::Reply reply = client.Call(progId, calls[0].method, request(calls[0]));
    return reply.answered ? Report(reply.outcome) : Refused(reply);
  }
  // With several calls, one remote object is created first so that all calls share it.
  remote::Reply created = client.CreateObject(progId);
  if (created.answered) return Report(created.outcome);  // the creation failed
  // Without an answer or an object id, the creation was refused or received no reply.
  if (created.objectId.empty()) return Refused(created);
  int status = 0;
  for (const Call& call : calls) {
    remote::Reply reply = client.CallObject(created.objectId, call.method, request(call));
    status = reply.answered ? Report(reply.outcome) : Refused(reply);
    if (status != 0) break;
  }
  // Release is attempted even after a failed call, so the host does not keep the object until its
  // idle timeout.
  remote::Reply released = client.ReleaseObject(created.objectId);
  // A failed release changes the status only when every call succeeded, so the first failure's
  // status and message stand.
  if (!released.refusal.empty() && status == 0) status = Refused(released);
  return status;
}

}  // namespace

// Reads leading options up to the first word that does not start with "--"; that word is PROGID,
// and the rest are split into calls at each --then.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::u16string identity;
  bool haveIdentity = false;
  std::vector<std::string> callerFields;
  std::string remoteUrl, tokenFile, caFile;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--list") {
      if (i + 1 >= args.size()) return Usage("--list needs a ProgID");
      if (!remoteUrl.empty()) return Usage("--list works on local classes only");
      // Acts immediately: later arguments are not read, and --remote is refused only if it came
      // before --list.
      return List(args[i + 1]);
    }
    // Each of these options consumes the next argument as its value, even if that argument starts
    // with "--".
    if (a == "--identity" || a == "--caller" || a == "--remote" || a == "--token-file" || a == "--ca-file") {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--remote") {
        remoteUrl = value;
      } else if (a == "--token-file") {
        tokenFile = value;
      } else if (a == "--ca-file") {
        caFile = value;
      } else if (a == "--identity") {
        identity = Utf8ToUtf16(value);
        haveIdentity = true;
        // Clearing the fields makes the later of --identity and --caller win; the remote check
        // below relies on this to tell which one is in effect.
        callerFields.clear();
      } else {
        callerFields = Split(value, ',');
        // Three to five fields are accepted; Split keeps empty fields, so "A,B,C," counts as four,
        // with an empty OPER.
        if (callerFields.size() < 3 || callerFields.size() > 5) return Usage("--caller takes ADDR,HOST,APP[,OPER[,DB]]");
        // The ready-made identity is used only by a local run; a remote run sends the fields
        // instead.
        identity = velmora_call::IdentityArgument(callerFields);
        haveIdentity = true;
      }
      continue;
    }
    if (a.rfind("--", 0) == 0) return Usage("unknown option " + a);
    break;
  }
  // At least PROGID and one METHOD must remain; e.g. "velmora-call Prog.Id" alone is a usage
  // error.
  if (args.size() - i < 2) return Usage("PROGID and METHOD are needed");
  const std::string progId = args[i++];

  std::vector<Call> calls;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--then") {
      // --then must follow a method and be followed by another method: "P M --then", "P M --then
      // --then X" and --then directly after PROGID are all refused.
      if (calls.empty() || i + 1 >= args.size() || args[i + 1] == "--then") return Usage("--then needs a METHOD");
      continue;
    }
    // The first word after PROGID, and each word after --then, starts a new call; all other words
    // are arguments of the last call.
    if (calls.empty() || args[i - 1] == "--then") {
      calls.push_back({a, {}});
      continue;
    }
    int32_t n;
    if (a.rfind("int:", 0) == 0) {
      if (!ParseInt(a.substr(4), n)) return Usage("not a 32-bit integer: " + a);
      calls.back().arguments.emplace_back(n);
    } else {
      // Any word without the int: prefix, including one starting with "--", becomes a text
      // argument.
      calls.back().arguments.emplace_back(a);
    }
  }

  if (remoteUrl.empty()) {
    if (!tokenFile.empty() || !caFile.empty()) return Usage("--token-file and --ca-file go with --remote");
    // A null pointer means no identity argument is prepended.
    return RunLocal(progId, calls, haveIdentity ? &identity : nullptr);
  }
  // Remote: the identity's fields go as they are, but never an address or a ready-made text: the host
  // builds the identity with the connection's own address.
  if (haveIdentity && callerFields.empty()) return Usage("--identity is local only; with --remote use --caller");
  if (tokenFile.empty()) return Usage("--remote needs --token-file FILE");
  // PROGID and each method name are checked before anything is sent, and a method name may not
  // contain '.'.
  if (!remote::IsName(progId)) return Usage("not a ProgID: " + progId);
  for (const Call& call : calls)
    if (!remote::IsName(call.method) || call.method.find('.') != std::string::npos)
      return Usage("not a method name: " + call.method);
  std::optional<remote::CallerFields> caller;
  if (!callerFields.empty()) {
    // Field 0, the address, is dropped here; only the machine and application are always sent.
    caller = remote::CallerFields{callerFields[1], callerFields[2], std::nullopt, std::nullopt};
    if (callerFields.size() > 3) caller->operatorCode = callerFields[3];
    if (callerFields.size() > 4) caller->database = callerFields[4];
  }
  std::string error;
  std::optional<std::string> token = remote::ReadTokenFromFile(tokenFile, error);
  // A missing or unreadable token file is reported as a usage error, with status 2.
  if (!token) return Usage(error);
  remote::RemoteClient client(remoteUrl, *token, caFile);
  // A client that cannot be set up from the URL and CA file is also a usage error.
  if (!client.Error().empty()) return Usage(client.Error());
  return RunRemote(client, progId, calls, caller);
}
