// The call trace: when $CLISITEF_TRACE_FILE names a file, every call appends one line to it with its
// arguments and results. The buffer's text never goes there (it carries card numbers), only its length;
// a card number inside any other text argument is masked, and control bytes are escaped, so each call
// stays one line.
#pragma once
#include <string>

namespace clisitef {

// A text argument as the trace shows it: NULL for a null pointer, else the text in double quotes
// with its card numbers masked (paymentserver/card_masking.h).
std::string Quoted(const char* text);
// Appends `line`, its control bytes escaped (platform/os/logtext.h), and a LF; does nothing when the
// trace is off or the file cannot be written.
void Trace(const std::string& line);

}  // namespace clisitef
