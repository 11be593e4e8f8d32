/*
 * TXQuery owns one inner query for its current engine and mirrors that query's properties. Each
 * getter refreshes the kept value from the inner query, and each setter updates both, so the kept
 * values survive when the inner query is replaced. CreateInnerComponent swaps engines and carries
 * persistent fields, the data source, the provider and the master source across.
 * BindInnerComponent then points the query at the connection's inner connection, pushes every kept
 * value and installs event forwarders. The layer's params_ list is the one callers fill;
 * SyncParams copies the statement and matches it into the inner parameters before each open and
 * before fields are described.
 */
#include "dataaccess/xquery.h"

#include <utility>
#include <vector>

#include "dataaccess/xconnection.h"
#include "dataaccess/xparams.h"

namespace xdb {
namespace {

// A forwarder that calls the TXQuery's handler, looked up when the event happens, with the arguments
// the inner query gave.
template <class Event>
auto Forward(TXQuery* self, Event TXQuery::*slot) {
  // The handler is read through the member pointer at call time, so a handler assigned after
  // binding still fires; an empty one is skipped.
  return [self, slot](auto&&... args) {
    if (self->*slot) (self->*slot)(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

TXQuery::TXQuery(vcl::TComponent* owner) : TXDataSet(owner) {
  // Every SQL change goes through SqlChanged, including the one made when SQL() refreshes from the
  // inner text.
  sql_.OnChange = [this] { SqlChanged(); };
  serverType_ = ServerTypeFor({});
  CreateInnerComponent(serverType_);
}

TXQuery::~TXQuery() {
  DestroyInnerQuery();
  sql_.OnChange = nullptr;
}

void TXQuery::SetInnerQuery(vcl::TDataSet* query) {
  query_ = query;
  // Both casts yield null for a null query, so SetInnerQuery(nullptr) clears every view of it.
  kit_ = dynamic_cast<engines::TCustomDADataSet*>(query);
  ado_ = dynamic_cast<engines::TADOQuery*>(query);
}

void TXQuery::DestroyInnerQuery() {
  vcl::TDataSet* query = query_;
  if (!query) return;
  // The views and the back link are cleared before deletion, so the inner query's hooks no longer
  // call into this TXQuery while it is torn down.
  SetInnerQuery(nullptr);
  if (auto* link = dynamic_cast<XInnerQueryLink*>(query)) link->SetLayer(nullptr);
  delete query;
}

vcl::TStrings* TXQuery::InnerSQL() const {
  if (auto* kit = Kit()) return &kit->SQL();
  if (auto* ado = Ado()) return &ado->SQL();
  return nullptr;
}

// ---- properties ----

bool TXQuery::Active() const {
  // Getters refresh the kept value from the inner query when there is one, so the value kept for
  // the next engine matches what the current one reports; this is why the kept fields are mutable.
  if (query_) active_ = query_->Active();
  return active_;
}

void TXQuery::SetActive(bool value) {
  // While streaming, the value waits for Loaded, so the query doesn't open before its connection
  // and SQL are bound.
  if (Loading()) {
    streamedActive_ = value;
    return;
  }
  active_ = value;
  if (query_) query_->SetActive(value);
}

bool TXQuery::CachedUpdates() const {
  // Cached updates exist on the kits only; under ADO the kept value is returned unchanged.
  if (auto* kit = Kit()) cachedUpdates_ = kit->CachedUpdates;
  return cachedUpdates_;
}

void TXQuery::SetCachedUpdates(bool value) {
  cachedUpdates_ = value;
  if (auto* kit = Kit()) kit->CachedUpdates = value;
}

std::string TXQuery::Filter() const {
  if (query_) filter_ = query_->Filter();
  return filter_;
}

void TXQuery::SetFilter(const std::string& value) {
  filter_ = value;
  if (query_) query_->SetFilter(value);
}

bool TXQuery::Filtered() const {
  if (query_) filtered_ = query_->Filtered();
  return filtered_;
}

void TXQuery::SetFiltered(bool value) {
  filtered_ = value;
  if (query_) query_->SetFiltered(value);
}

std::string TXQuery::IndexFieldNames() const {
  if (auto* kit = Kit()) indexFieldNames_ = kit->IndexFieldNames();
  return indexFieldNames_;
}

void TXQuery::SetIndexFieldNames(const std::string& value) {
  indexFieldNames_ = value;
  if (auto* kit = Kit()) kit->SetIndexFieldNames(value);  // ADO takes it at the next bind
}

vcl::TDataSource* TXQuery::MasterSource() const {
  if (auto* kit = Kit())
    masterSource_ = kit->MasterSource();
  else if (auto* ado = Ado())
    masterSource_ = ado->DataSource();
  return masterSource_;
}

void TXQuery::SetMasterSource(vcl::TDataSource* source) {
  vcl::TDataSource* old = masterSource_;
  masterSource_ = source;
  // Watch moves the free notification to the new source. It keeps the notification on the old one
  // while that component is still the data source or the provider.
  Watch(old, source);
  if (auto* kit = Kit())
    kit->SetMasterSource(source);
  else if (auto* ado = Ado())
    ado->SetDataSource(source);
}

bool TXQuery::ParamCheck() const {
  if (auto* kit = Kit())
    paramCheck_ = kit->ParamCheck();
  else if (auto* ado = Ado())
    paramCheck_ = ado->ParamCheck();
  return paramCheck_;
}

void TXQuery::SetParamCheck(bool value) {
  paramCheck_ = value;
  if (auto* kit = Kit())
    kit->SetParamCheck(value);
  else if (auto* ado = Ado())
    ado->SetParamCheck(value);
}

bool TXQuery::ReadOnly() const {
  if (auto* kit = Kit())
    readOnly_ = kit->ReadOnly;
  else if (auto* ado = Ado())
    readOnly_ = !ado->CanModify();
  return readOnly_;
}

void TXQuery::SetReadOnly(bool value) {
  readOnly_ = value;
  if (auto* kit = Kit())
    kit->ReadOnly = value;
  else if (auto* ado = Ado())
    ado->LockType = value ? engines::ltReadOnly : engines::ltOptimistic;
}

vcl::TStrings& TXQuery::SQL() {
  // Refreshing from the inner text runs SqlChanged, which copies the text back to the inner query
  // and, outside loading, resynchronises the parameters.
  if (vcl::TStrings* inner = InnerSQL()) sql_.Assign(*inner);  // runs the change handler
  return sql_;
}

void TXQuery::SetSQL(const vcl::TStrings& lines) {
  // The same text, already in both lists with an unchanged parameter list, takes the short path
  // instead of a reassignment.
  if (HoldsText(lines)) return ReloadSameText();
  sql_.Assign(lines);
  if (vcl::TStrings* inner = InnerSQL()) inner->Assign(sql_);
}

void TXQuery::SetSQL(const std::string& text) {
  vcl::TStrings lines;
  lines.SetText(text);
  SetSQL(lines);
}

bool TXQuery::UniDirectional() const {
  if (auto* kit = Kit())
    uniDirectional_ = kit->UniDirectional;
  else if (auto* ado = Ado())
    uniDirectional_ = ado->CursorType == engines::ctOpenForwardOnly;
  return uniDirectional_;
}

void TXQuery::SetUniDirectional(bool value) {
  uniDirectional_ = value;
  if (auto* kit = Kit())
    kit->UniDirectional = value;
  else if (auto* ado = Ado())
    ado->CursorType = value ? engines::ctOpenForwardOnly : engines::ctKeyset;
}

engines::TCursorLocation TXQuery::CursorLocation() const {
  if (auto* ado = Ado()) cursorLocation_ = ado->CursorLocation;
  return cursorLocation_;
}

void TXQuery::SetCursorLocation(engines::TCursorLocation value) {
  cursorLocation_ = value;
  if (auto* ado = Ado()) ado->CursorLocation = value;
}

// ---- data source and provider ----

template <class Link>
void TXQuery::Relink(Link* TXQuery::*known, void (TXQuery::*set)(Link*), Link* link) {
  // Relink serves both the data source and the provider. A link taken from another TXQuery is
  // first removed from that query through its own setter, so the other query forgets the link
  // before it is pointed at this inner query.
  Link* old = this->*known;
  if (link != old) {
    if (old) old->SetDataSet(nullptr);
    if (link) {
      TXQuery* other = LayerQueryOf(link->DataSet());
      if (other && other != this) (other->*set)(nullptr);
      link->SetDataSet(query_);
    }
  }
  this->*known = link;
  Watch(old, link);
}

void TXQuery::SetDataSource(vcl::TDataSource* source) {
  Relink(&TXQuery::dataSource_, &TXQuery::SetDataSource, source);
}

void TXQuery::SetProvider(vcl::TDataSetProvider* provider) {
  Relink(&TXQuery::provider_, &TXQuery::SetProvider, provider);
}

vcl::TDataSource* TXQuery::FindDataSource() {
  // A source that was pointed at the inner query directly, not through SetDataSource, is found
  // among the owner's components and adopted.
  if (dataSource_) return dataSource_;
  if (!query_ || !Owner()) return nullptr;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* source = dynamic_cast<vcl::TDataSource*>(Owner()->Components(i));
    if (source && source->DataSet() == query_) {
      dataSource_ = source;
      Watch(nullptr, source);
      return source;
    }
  }
  return nullptr;
}

vcl::TDataSetProvider* TXQuery::FindProvider() {
  // Unlike FindDataSource, this searches the owner even when a provider is already known, so a
  // provider now pointed at the inner query replaces it. Without a match, the known provider is
  // returned.
  if (!query_ || !Owner()) return provider_;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* provider = dynamic_cast<vcl::TDataSetProvider*>(Owner()->Components(i));
    if (provider && provider->DataSet() == query_) {
      vcl::TDataSetProvider* old = provider_;
      provider_ = provider;
      Watch(old, provider);
      break;
    }
  }
  return provider_;
}

void TXQuery::CheckLinks() {
  // A link that was pointed at another dataset is only forgotten: it now serves that dataset.
  if (dataSource_ && dataSource_->DataSet() != query_) {
    // exchange nulls the field before Watch runs, so Watch sees that the old link is no longer
    // held and drops its notification.
    vcl::TDataSource* old = std::exchange(dataSource_, nullptr);
    Watch(old, nullptr);
  }
  if (provider_ && provider_->DataSet() != query_) {
    vcl::TDataSetProvider* old = std::exchange(provider_, nullptr);
    Watch(old, nullptr);
  }
}

void TXQuery::Watch(vcl::TComponent* oldOne, vcl::TComponent* newOne) {
  // A notification is removed only when the old component no longer fills any of the three roles.
  // For example, a component that is both data source and master source stays watched when one
  // role changes.
  if (oldOne && oldOne != newOne && oldOne != dataSource_ && oldOne != provider_ && oldOne != masterSource_)
    RemoveFreeNotification(oldOne);
  if (newOne) FreeNotification(newOne);
}

void TXQuery::Notification(vcl::TComponent* component, vcl::Operation operation) {
  TXDataSet::Notification(component, operation);
  if (operation != vcl::Operation::Remove) return;
  if (component == query_) SetInnerQuery(nullptr);
  if (component == dataSource_) dataSource_ = nullptr;
  if (component == provider_) provider_ = nullptr;
  if (component == masterSource_) masterSource_ = nullptr;
}

// ---- operations ----

void TXQuery::Open() {
  if (query_) query_->Open();
}

void TXQuery::Close() {
  if (query_) query_->Close();
}

bool TXQuery::IsEmpty() const { return query_ ? query_->IsEmpty() : false; }

vcl::TField* TXQuery::FieldByName(const std::string& name) const {
  return query_ ? query_->FieldByName(name) : nullptr;
}

void TXQuery::SqlChanged() {
  // text_ is what HoldsText reads the parameter markers from.
  text_ = engines::StatementText(sql_);
  if (vcl::TStrings* inner = InnerSQL()) inner->Assign(sql_);
  // During loading the parameters are left as streamed; BindInnerComponent assigns them in Loaded.
  if (!Loading()) SyncParams();
}

bool TXQuery::HoldsText(const vcl::TStrings& lines) {
  vcl::TStrings* inner = InnerSQL();
  // Example: with ParamCheck on, if the names taken from text_ are A, B and the inner list holds
  // A, B in that order, the text holds. A lone A, or B, A, sends the caller to a full
  // reassignment.
  if (Loading() || !inner || !(lines == sql_) || !(*inner == sql_)) return false;
  const bool check = Kit() ? Kit()->ParamCheck() : Ado()->ParamCheck();
  if (!check) return true;  // the engine leaves the parameter list alone when the text changes
  const vcl::TParams& params = Kit() ? Kit()->Params() : Ado()->Parameters();
  const std::vector<std::string>& names = markers_.Of(text_);
  if (int(names.size()) != params.Count()) return false;
  for (int i = 0; i < params.Count(); ++i)
    if (params[i].Name() != names[size_t(i)]) return false;
  return true;
}

// A reassignment of the same text runs, in order: the engine closes the inner query and rebuilds its
// parameter list from the same markers (each name keeps its type and value; a name given twice takes
// the values of its first), SyncParams -- which on the SQL Server kit, and on ADO outside a detail
// query, clears the inner text and gives it again, so every inner parameter starts afresh before the
// values are sent -- and a last rebuild, which finds the list as it is. This does the same without
// the texts and lists.
void TXQuery::ReloadSameText() {
  query_->Close();
  vcl::TParams& inner = Kit() ? Kit()->Params() : Ado()->Parameters();
  const bool check = Kit() ? Kit()->ParamCheck() : Ado()->ParamCheck();
  // Example: on ADO with a DataSource, the list A, B, A keeps its values, except that the second A
  // copies the first one's type and value.
  const bool startsAfresh = serverType_ == xdtCR_MSSQL || (!Kit() && !Ado()->DataSource());
  ParamEngine engine = ParamEngine::ADO;
  if (serverType_ == xdtCR_Oracle) engine = ParamEngine::OracleKit;
  if (serverType_ == xdtCR_MSSQL) engine = ParamEngine::MSSQLKit;
  for (int i = 0; check && i < inner.Count(); ++i) {
    vcl::TParam& p = inner[i];
    if (startsAfresh) {
      // A fresh parameter keeps only its name; MatchParams then gives it a type and a value.
      p = vcl::TParam(p.Name());
    } else if (vcl::TParam* first = inner.FindParam(p.Name()); first != &p) {
      std::string name = p.Name();
      p = *first;
      p.SetName(std::move(name));
    }
  }
  // Only the engine is passed; the command options stay off, so every same-named inner parameter
  // takes the value.
  MatchParams(params_, inner, {engine});
}

void TXQuery::SyncParams() {
  if (!query_) return;
  switch (serverType_) {
    case xdtCR_Oracle: {
      engines::TCustomDADataSet* kit = Kit();
      // The Oracle kit gets the text only when it differs, which leaves its parameter list alone
      // otherwise. The SQL Server kit below is always cleared and reassigned.
      if (kit->SQL().Text() != sql_.Text()) kit->SQL().Assign(sql_);
      MatchParams(params_, kit->Params(), {ParamEngine::OracleKit});
      break;
    }
    case xdtCR_MSSQL: {
      engines::TCustomDADataSet* kit = Kit();
      kit->SQL().Clear();
      kit->SQL().Assign(sql_);
      MatchParams(params_, kit->Params(), {ParamEngine::MSSQLKit});
      break;
    }
    default: {
      engines::TADOQuery* ado = Ado();
      // A detail query keeps the text its master's parameters were bound to.
      if (!ado->DataSource()) {
        ado->SQL().Clear();
        ado->SQL().Assign(sql_);
      }
      MatchParams(params_, ado->Parameters(), {ParamEngine::ADO});
      break;
    }
  }
}

// ---- engine switch ----

void TXQuery::CreateInnerComponent(TXDBType type) {
  // Nothing happens when the engine already matches and a query exists, or while loading; the bind
  // in Loaded does the work later.
  if ((type == serverType_ && query_) || Loading()) return;

  // The links are detached before the old query goes, so they don't point at a deleted dataset,
  // and are remembered so they can be reattached to the new one.
  vcl::TDataSource* source = FindDataSource();
  if (source) {
    source->SetDataSet(nullptr);
    dataSource_ = nullptr;
  }
  vcl::TDataSetProvider* provider = FindProvider();
  if (provider) {
    provider->SetDataSet(nullptr);
    provider_ = nullptr;
  }
  // Read through the getter, so the master source the old query actually had is carried over.
  vcl::TDataSource* master = MasterSource();

  // Persistent fields move to the new inner query; default fields go with the old cursor.
  std::vector<vcl::TField*> held;
  if (query_) {
    query_->Close();
    // Fields(0) is taken each time because SetDataSet(nullptr) removes the field from the list,
    // which shrinks the count until the loop ends.
    while (query_->FieldCount() > 0) {
      vcl::TField* field = query_->Fields(0);
      field->SetDataSet(nullptr);
      held.push_back(field);
    }
  }

  DestroyInnerQuery();
  switch (type) {
    case xdtCR_Oracle: SetInnerQuery(new TXOraQuery(this)); break;
    case xdtCR_MSSQL: SetInnerQuery(new TXMSQuery(this)); break;
    default: SetInnerQuery(new TXADOQuery(this)); break;
  }
  dynamic_cast<XInnerQueryLink*>(query_)->SetLayer(this);
  serverType_ = type;
  query_->SetName("Query");

  // Reattaching goes through the setters, so the links point at the new query and stay watched.
  if (source) SetDataSource(source);
  if (provider) SetProvider(provider);
  if (master) SetMasterSource(master);
  // The held persistent fields join the new query in their old order.
  for (vcl::TField* field : held) field->SetDataSet(query_);
}

void TXQuery::FreeInnerComponent() { DestroyInnerQuery(); }

void TXQuery::BindInnerComponent() {
  if (Loading()) return;
  if (TXConnection* connection = Connection()) {
    // A connection on another engine first gets a matching inner query, since each engine's query
    // takes only that engine's connection type.
    if (connection->ServerType() != serverType_) CreateInnerComponent(connection->ServerType());
    if (auto* kit = Kit())
      kit->SetConnection(connection->KitConnection());
    else if (auto* ado = Ado())
      ado->SetConnection(connection->ADOConnection());
  }
  if (!query_) return;

  query_->SetActive(active_);
  query_->SetFilter(filter_);
  query_->SetFiltered(filtered_);
  if (auto* kit = Kit()) {
    kit->SetIndexFieldNames(indexFieldNames_);
    kit->SetMasterSource(masterSource_);
    kit->SetParamCheck(paramCheck_);
    // The kept parameters replace the engine's list wholesale; SyncParams later matches them
    // against the statement.
    kit->Params().Assign(params_);
    kit->ReadOnly = readOnly_;
    kit->SQL().Assign(sql_);
    kit->UniDirectional = uniDirectional_;
    kit->CachedUpdates = cachedUpdates_;
  } else if (auto* ado = Ado()) {
    ado->SetIndexFieldNames(indexFieldNames_);
    ado->SetParamCheck(paramCheck_);
    ado->Parameters().Assign(params_);
    ado->SQL().Assign(sql_);
    ado->LockType = readOnly_ ? engines::ltReadOnly : engines::ltOptimistic;
    ado->CursorType = uniDirectional_ ? engines::ctOpenForwardOnly : engines::ctKeyset;
    ado->CursorLocation = cursorLocation_;
  }
  // Forwarders are installed again on every bind, because a rebuilt inner query starts with none.
  InstallForwarders();
}

void TXQuery::InstallForwarders() {
  vcl::TDataSet* q = query_;
  q->AfterCancel = Forward(this, &TXQuery::AfterCancel);
  q->AfterClose = Forward(this, &TXQuery::AfterClose);
  q->AfterDelete = Forward(this, &TXQuery::AfterDelete);
  q->AfterEdit = Forward(this, &TXQuery::AfterEdit);
  q->AfterInsert = Forward(this, &TXQuery::AfterInsert);
  q->AfterOpen = Forward(this, &TXQuery::AfterOpen);
  q->AfterPost = Forward(this, &TXQuery::AfterPost);
  q->AfterRefresh = Forward(this, &TXQuery::AfterRefresh);
  q->AfterScroll = Forward(this, &TXQuery::AfterScroll);
  q->BeforeCancel = Forward(this, &TXQuery::BeforeCancel);
  q->BeforeClose = Forward(this, &TXQuery::BeforeClose);
  q->BeforeDelete = Forward(this, &TXQuery::BeforeDelete);
  q->BeforeEdit = Forward(this, &TXQuery::BeforeEdit);
  q->BeforeInsert = Forward(this, &TXQuery::BeforeInsert);
  // A BeforeOpen handler may still set parameter values.
  q->BeforeOpen = [this](vcl::TDataSet* dataSet) {
    if (BeforeOpen) BeforeOpen(dataSet);
    SyncParams();
  };
  q->BeforePost = Forward(this, &TXQuery::BeforePost);
  q->BeforeRefresh = Forward(this, &TXQuery::BeforeRefresh);
  q->BeforeScroll = Forward(this, &TXQuery::BeforeScroll);
  q->OnCalcFields = Forward(this, &TXQuery::OnCalcFields);
  q->OnDeleteError = Forward(this, &TXQuery::OnDeleteError);
  q->OnEditError = Forward(this, &TXQuery::OnEditError);
  q->OnFilterRecord = Forward(this, &TXQuery::OnFilterRecord);
  q->OnNewRecord = Forward(this, &TXQuery::OnNewRecord);
  q->OnPostError = Forward(this, &TXQuery::OnPostError);

  auto* kit = Kit();
  if (!kit) return;  // ADO raises none of the kits' own events
  kit->AfterExecute = Forward(this, &TXQuery::AfterExecute);
  kit->AfterFetch = Forward(this, &TXQuery::AfterFetch);
  kit->BeforeFetch = Forward(this, &TXQuery::BeforeFetch);
  kit->OnUpdateError = Forward(this, &TXQuery::OnUpdateError);
  kit->OnUpdateRecord = Forward(this, &TXQuery::OnUpdateRecord);
  if (serverType_ != xdtCR_Oracle) return;  // the SQL Server kit has no update-execute events
  kit->AfterUpdateExecute = Forward(this, &TXQuery::AfterUpdateExecute);
  kit->BeforeUpdateExecute = Forward(this, &TXQuery::BeforeUpdateExecute);
}

void TXQuery::Loaded() {
  TXDataSet::Loaded();
  // The bind runs before the query reopens, so the streamed active state opens a query that is
  // already bound to its connection, SQL and parameters.
  BindInnerComponent();
  if (streamedActive_) SetActive(true);
}

}  // namespace xdb
