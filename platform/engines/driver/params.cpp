/*
 * Keeps a dataset's parameter list in step with its statement. StatementText turns the line list
 * into one text. RebuildParams asks a StatementMarkers for that text's :NAME markers, and the
 * markers object rescans only when the text differs from the last one it saw. FillFromMaster gives
 * the remaining unbound parameters values from a master dataset.
 */
#include "platform/engines/driver/params.h"

#include "platform/engines/sql/dialect.h"

namespace engines {

std::string StatementText(const vcl::TStrings& lines) {
  std::string text = lines.Text();
  // Drops the two characters of the line end that Text() puts after the last line; a text shorter
  // than two characters is returned as is.
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

const std::vector<std::string>& StatementMarkers::Of(const std::string& text) {
  // An empty text (a list being cleared before it is filled again) has no markers and leaves the
  // kept text alone.
  static const std::vector<std::string> none;
  if (text.empty()) return none;
  if (text != text_) {
    names_ = sql::MarkerNames(text);
    text_ = text;
  }
  return names_;
}

void RebuildParams(vcl::TParams& params, const std::string& text, StatementMarkers& markers) {
  vcl::TParams rebuilt;
  for (const std::string& name : markers.Of(text)) {
    // A name already in the old list keeps a copy of its type and value; a new marker gets a
    // parameter of unknown type.
    if (const vcl::TParam* old = params.FindParam(name)) {
      vcl::TParam copy = *old;
      copy.SetName(name);
      rebuilt.Add(copy);
    } else {
      rebuilt.CreateParam(vcl::ftUnknown, name, vcl::ptUnknown);
    }
  }
  params = rebuilt;
}

void FillFromMaster(vcl::TParams& params, const vcl::TDataSource* master) {
  if (!master || !master->DataSet() || !master->DataSet()->Active()) return;
  for (int i = 0; i < params.Count(); ++i) {
    vcl::TParam& p = params[i];
    // Parameters that already hold a value keep it; only unbound ones look for a master field of
    // the same name.
    if (p.Bound()) continue;
    if (vcl::TField* f = master->DataSet()->FindField(p.Name())) p.SetValue(f->Value());
  }
}

}  // namespace engines
