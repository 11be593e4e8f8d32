// The answer encoder of the remote protocol: a call's outcome, an object's creation or a refusal as
// the HTTP status and JSON body the host sends back.
//
//   200 {"RESULT": "text" | 42 | null}
//   4xx/5xx {"error": {"hresult": "0x80020009", "source": "...", "description": "..."}}   a failed call
//   4xx {"error": {"reason": "..."}}                                                      a refusal
//   201 {"object": "ID"}                                                                  an object made
#pragma once
#include <string>
#include <string_view>

#include "remote/late_call.h"

namespace remote {

struct Answer {
  int status = 200;
  std::string body;  // application/json
};

// The HTTP status of a failed call, by its HRESULT: 404 for an unknown class or method, 400 for
// arguments the method does not take (count, type, range), 500 for a class that cannot be created,
// 422 for a method that ran and failed (the host works; the call did not).
int StatusForFailure(HRESULT hr, bool creating);

Answer CallAnswer(const late_call::Outcome& outcome, bool creating = false);
Answer CreatedAnswer(std::string_view objectId);
Answer Refusal(int status, std::string_view reason);

// The HRESULT as velmora-call prints it: "0x" and eight upper-case hex digits.
std::string HresultText(HRESULT hr);

}  // namespace remote
