/*
 * Matches a layer parameter list against the inner component's list. Each layer value is converted
 * to the inner parameter's data type and sent as input, unmatched layer entries are removed, and
 * inner-only entries are added. ConvertToKind does the type conversion, and SendValue applies each
 * engine's rules for data types and nulls.
 */
#include "dataaccess/xparams.h"

#include <string_view>

#include "platform/os/codepage.h"

namespace xdb {

bool ConvertToKind(const vcl::Variant& value, vcl::TFieldType type, vcl::Variant& out) {
  using namespace vcl;
  try {
    switch (type) {
      case ftString: case ftMemo: case ftFixedChar: case ftGuid: out = Variant(value.AsString()); return true;
      case ftWideString: out = Variant(value.AsWideString()); return true;
      case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: out = Variant(value.AsInteger()); return true;
      case ftBoolean: out = Variant(value.AsBoolean()); return true;
      case ftFloat: out = Variant(value.AsDouble()); return true;
      case ftCurrency: case ftBCD: out = Variant(value.AsCurrency()); return true;
      case ftDate: case ftTime: case ftDateTime: out = Variant(value.AsDateTime()); return true;
      case ftVariant: out = value; return true;
      default: return false;  // interfaces have no variant kind here; the rest never had one
    }
  } catch (...) {
    return false;
  }
}

namespace {

void SendValue(const vcl::TParam& from, vcl::TParam& to, ParamEngine engine) {
  using namespace vcl;
  if (engine == ParamEngine::ADO) {
    // ADO keeps its own data type when the layer's is unknown; the kits always take the layer's.
    if (from.DataType() != ftUnknown) to.SetDataType(from.DataType());
  } else {
    to.SetDataType(from.DataType());
    // Graphic data is sent to the Oracle kit as a blob.
    if (engine == ParamEngine::OracleKit && to.DataType() == ftGraphic) to.SetDataType(ftBlob);
  }

  const Variant& value = from.Value();
  Variant converted;
  // Null clears the parameter. Blob values pass through unconverted, since ConvertToKind has no
  // kind for binary types.
  if (value.IsNull())
    to.Clear();
  else if (to.DataType() == ftBlob)
    to.SetValue(value);
  else if (ConvertToKind(value, to.DataType(), converted))
    to.SetValue(converted);
  else
    to.Clear();

  // An empty text goes to the database as null (a text value is looked at without a copy).
  const std::string* text = to.Value().get_if<std::string>();
  if (text ? text->empty() : to.Value().AsString().empty()) to.Clear();
  to.SetParamType(ptInput);
  to.SetBound(true);
}

}  // namespace

void MatchParams(vcl::TParams& layer, vcl::TParams& inner, const ParamMatching& matching) {
  // The index advances only when nothing was deleted, so the entry that moves into slot i is
  // checked next.
  for (int i = 0; i < layer.Count();) {
    const vcl::TParam& p = layer[i];
    std::string_view name = p.Name();
    // Example: with ignoreLeadingAt, the layer's @ID matches an inner ID or id.
    if (matching.ignoreLeadingAt && !name.empty() && name[0] == '@') name.remove_prefix(1);

    bool matched = false;
    for (int j = 0; j < inner.Count(); ++j) {
      if (!os::SameTextIgnoringCase(inner[j].Name(), name)) continue;
      SendValue(p, inner[j], matching.engine);
      matched = true;
      if (matching.firstOnly) break;
    }
    if (!matched) {
      layer.Delete(i);  // the statement doesn't use it
      continue;
    }
    ++i;
  }

  for (int j = 0; j < inner.Count(); ++j) {
    const vcl::TParam& m = inner[j];
    if (!layer.FindParam(m.Name())) layer.CreateParam(m.DataType(), m.Name(), m.ParamType());
  }
}

}  // namespace xdb
