#include "platform/engines/driver/params.h"

#include "platform/engines/sql/dialect.h"

namespace engines {

std::string StatementText(const vcl::TStrings& lines) {
  std::string text = lines.Text();
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

void RebuildParams(vcl::TParams& params, const std::string& text) {
  vcl::TParams rebuilt;
  for (const std::string& name : sql::MarkerNames(text)) {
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
    if (p.Bound()) continue;
    if (vcl::TField* f = master->DataSet()->FindField(p.Name())) p.SetValue(f->Value());
  }
}

}  // namespace engines
