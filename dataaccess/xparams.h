// Parameter synchronisation shared by queries and commands: the layer's parameter list is the one
// callers fill; before a statement runs, its values go to the inner component's parameters (which the
// engine built from the statement), parameters the statement doesn't use leave the layer's list and
// those it adds join it.
#pragma once
#include <string>

#include "platform/vcl/param.h"

namespace xdb {

enum class ParamEngine { OracleKit, MSSQLKit, ADO };

struct ParamMatching {
  ParamEngine engine = ParamEngine::OracleKit;
  // Commands give a value to the first inner parameter of a name only; queries to every one.
  bool firstOnly = false;
  // SQL Server kit commands look a layer name up without its leading "@".
  bool ignoreLeadingAt = false;
};

// Gives every inner parameter the value of the layer parameter of the same name (letter case
// ignored), converted to the kind of its data type and sent as input; null, an empty text or a value
// that can't be converted is sent as null. Then drops layer parameters without a counterpart and
// appends the inner parameters the layer doesn't have, in the engine's order.
void MatchParams(vcl::TParams& layer, vcl::TParams& inner, const ParamMatching& matching);

// The value in the variant kind of a data type; false for a data type without a kind (binary,
// 64-bit integer, object and cursor types) or a value that can't take it.
bool ConvertToKind(const vcl::Variant& value, vcl::TFieldType type, vcl::Variant& out);

}  // namespace xdb
