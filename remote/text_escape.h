// Escaping of text from outside (printer names, port texts, failure reasons, method names) for the
// status page and the metrics: nothing anyone writes into a printer row or a request can become
// markup or a metric line of its own.
#pragma once
#include <string>
#include <string_view>

namespace remote {

// The text as HTML character data or a quoted attribute value: & < > " ' escaped, control characters
// other than tab and line ends dropped, and bytes that are not valid UTF-8 replaced by U+FFFD.
std::string HtmlEscape(std::string_view text);
// A label value of the Prometheus text format: backslash, double quote and line feed escaped; the
// same replacement of invalid UTF-8.
std::string MetricLabelEscape(std::string_view text);
// A HELP line's text: backslash and line feed escaped.
std::string MetricHelpEscape(std::string_view text);
// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace remote
