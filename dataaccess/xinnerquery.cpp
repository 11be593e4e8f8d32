/*
 * Implements the inner queries' hooks, which call back into the owning TXQuery through the link
 * that is cleared before deletion, and sets each engine's defaults.
 */
#include "dataaccess/xinnerquery.h"

#include "dataaccess/xquery.h"

namespace xdb {

template <class EngineQuery>
void TXInnerQuery<EngineQuery>::InternalInitFieldDefs() {
  if (layer_) layer_->SyncParams();
  EngineQuery::InternalInitFieldDefs();
}

template <class EngineQuery>
bool TXInnerQuery<EngineQuery>::IsCursorOpen() const {
  // Skipped while the TXQuery loads, when its links are not yet settled.
  if (layer_ && !layer_->Loading()) layer_->CheckLinks();
  return EngineQuery::IsCursorOpen();
}

template class TXInnerQuery<engines::TOraQuery>;
template class TXInnerQuery<engines::TMSQuery>;
template class TXInnerQuery<engines::TADOQuery>;

// Each engine gets its own defaults here, before BindInnerComponent pushes any kept property.
TXOraQuery::TXOraQuery(vcl::TComponent* owner) : TXInnerQuery(owner) {
  AutoCommit = true;
  Options.RequiredFields = false;
  Options.KeepPrepared = true;
  FetchAll = true;
}

TXMSQuery::TXMSQuery(vcl::TComponent* owner) : TXInnerQuery(owner) {
  Options.AutoPrepare = true;
  FetchAll = true;
}

TXADOQuery::TXADOQuery(vcl::TComponent* owner) : TXInnerQuery(owner) { EnableBCD = false; }

TXQuery* LayerQueryOf(const vcl::TDataSet* dataSet) {
  auto* link = dynamic_cast<const XInnerQueryLink*>(dataSet);
  return link ? link->Layer() : nullptr;
}

}  // namespace xdb
