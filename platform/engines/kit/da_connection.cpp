/*
 * The kit connection. SetConnected wraps DoConnect and DoDisconnect in the Before/After events.
 * DoConnect takes a Link from ConnectionPool or opens one alone, and DoDisconnect closes the
 * registered datasets before closing or releasing that link. RunStatement gets a plan for the
 * link's dialect and target, answers control statements itself and hands the rest to RunPlan,
 * which may open an implicit transaction and binds the parameters. Every failure goes through
 * Fail, which traces it, lets OnError decide and throws EDAError.
 */
#include "platform/engines/kit/da_connection.h"

#include <algorithm>

#include "platform/engines/driver/datasource.h"
#include "platform/engines/kit/link.h"
#include "platform/engines/kit/pool.h"

namespace engines {
namespace {

const char kNotConnected[] = "N\xE3o conectado";

// Integer columns as float columns (the Oracle kit without integer fields).
void IntegersToFloat(ResultSet& r) {
  for (size_t c = 0; c < r.columns.size(); ++c) {
    vcl::TFieldType& t = r.columns[c].type;
    if (t != vcl::ftSmallint && t != vcl::ftInteger && t != vcl::ftLargeint) continue;
    t = vcl::ftFloat;
    // Each integer column is retyped and its non-null cells converted, so the field type and the
    // values agree.
    for (auto& row : r.rows)
      if (!row[c].IsNull()) row[c] = vcl::Variant(row[c].AsDouble());
  }
}

}  // namespace

TCustomDAConnection::TCustomDAConnection(vcl::TComponent* owner) : vcl::TComponent(owner) {}

TCustomDAConnection::~TCustomDAConnection() {
  // Errors while disconnecting are swallowed; an exception escaping a destructor would terminate
  // the program.
  try {
    DoDisconnect();
  } catch (...) {
  }
  // Monitors still bound are given a null connection so they don't refer to this destroyed object.
  for (TCustomDASQLMonitor* m : monitors_) m->connection_ = nullptr;
  monitors_.clear();
  dataSets_.clear();  // the datasets learn it through their free notification
}

bool TCustomDAConnection::Connected() const { return link_ && link_->driver->IsOpen(); }

void TCustomDAConnection::SetConnected(bool value) {
  if (value) {
    if (Connected()) return;
    // A link whose driver no longer reports open is torn down first, so DoConnect always starts
    // without a link.
    if (link_) DoDisconnect();  // the engine dropped the session: start again
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    // AfterConnect runs only when a link was made; a failure whose OnError cleared fail leaves
    // none.
    if (link_ && AfterConnect) AfterConnect(this);
  } else {
    if (!link_) return;
    if (BeforeDisconnect) BeforeDisconnect(this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomDAConnection::DoConnect() {
  Status status;
  std::string database = DatabaseName();
  // open is the factory the pool calls when it needs a new engine connection, and is called
  // directly without pooling; s carries the failure.
  auto open = [&](Status& s) -> std::unique_ptr<Link> {
    auto driver = OpenDataSource(server_, username_, password_, database, s);
    return s ? std::make_unique<Link>(std::move(driver)) : nullptr;
  };
  std::unique_ptr<Link> link;
  if (Pooling) {
    // The key is built in a buffer kept for it, so a reconnect allocates nothing for it.
    ConnectionPool::BuildKey(poolKey_, ClassName(), server_, username_, password_, database);
    link = ConnectionPool::Instance().Acquire(poolKey_, PoolingOptions.MaxPoolSize, PoolingOptions.MinPoolSize,
                                              std::chrono::seconds(std::max(0, PoolingOptions.ConnectionTimeout)),
                                              open, status);
  } else {
    link = open(status);
  }
  if (!link) {
    Fail(this, status);
    return;
  }
  // Session settings left by the link's previous use are cleared, so each connect starts with
  // fresh session state.
  link->session.Reset();
  link_ = std::move(link);
  if (Traced(tfConnect)) Trace(this, "Conectar: " + ConnectionText(), tfConnect);
}

void TCustomDAConnection::DoDisconnect() {
  if (!link_) return;
  // Iterates a copy because closing a dataset may change dataSets_.
  for (vcl::TDataSet* ds : std::vector<vcl::TDataSet*>(dataSets_)) ds->Close();
  std::unique_ptr<Link> link = std::move(link_);
  // An empty poolKey marks a link opened without the pool: it is rolled back and closed here. A
  // pooled link goes back to the pool.
  if (link->poolKey.empty()) {
    if (link->driver->InTransaction()) link->driver->Rollback();
    link->driver->Close();
  } else {
    ConnectionPool::Instance().Release(std::move(link));
  }
  if (Traced(tfConnect)) Trace(this, "Desconectar: " + ConnectionText(), tfConnect);
}

std::string TCustomDAConnection::ConnectionText() const {
  std::string text = username_ + "@" + WithoutPassword(server_);
  std::string database = DatabaseName();
  if (!database.empty()) text += " (" + database + ")";
  return text;
}

bool TCustomDAConnection::InTransaction() const { return link_ && link_->driver->InTransaction(); }

void TCustomDAConnection::StartTransaction() {
  // Connects on demand. If connecting failed and OnError cleared fail there is still no link, and
  // the call returns quietly.
  if (!link_) Connect();
  if (!link_) return;
  if (Status s = link_->driver->Begin(); !s) {
    Fail(this, s);
    return;
  }
  Trace(this, trace_text::kStartTransaction, tfTransact);
}

void TCustomDAConnection::Commit() {
  if (!link_ || !link_->driver->InTransaction()) return;
  Trace(this, trace_text::kCommit, tfTransact);
  if (Status s = link_->driver->Commit(); !s) Fail(this, s);
}

void TCustomDAConnection::Rollback() {
  if (!link_ || !link_->driver->InTransaction()) return;
  Trace(this, trace_text::kRollback, tfTransact);
  if (Status s = link_->driver->Rollback(); !s) Fail(this, s);
}

int64_t TCustomDAConnection::SessionId() const { return link_ ? link_->driver->SessionId() : 0; }

const SessionState& TCustomDAConnection::Session() const {
  static const SessionState none;
  return link_ ? link_->session : none;
}

std::string TCustomDAConnection::EngineName() const { return link_ ? link_->driver->Name() : "null"; }

bool TCustomDAConnection::Fail(vcl::TComponent* component, const Status& status) {
  EDAError error(status.message, status.code, component);
  Trace(&error, status.message, tfError);
  bool fail = true;
  // fail starts true. If OnError sets it false, the error is only traced and false is returned,
  // which callers pass on.
  if (OnError) OnError(this, error, fail);
  if (fail) throw error;
  return false;
}

bool TCustomDAConnection::Traced(TDATraceFlag flag) const {
  for (const TCustomDASQLMonitor* m : monitors_)
    if (m->Active && (m->TraceFlags & TraceBit(flag)) && m->OnSQL) return true;
  return false;
}

void TCustomDAConnection::Trace(vcl::TObject* sender, const std::string& text, TDATraceFlag flag) {
  if (monitors_.empty()) return;
  // A copy is looped over so a handler that unbinds a monitor doesn't disturb the iteration.
  for (TCustomDASQLMonitor* m : std::vector<TCustomDASQLMonitor*>(monitors_))
    if (m->Active && (m->TraceFlags & TraceBit(flag)) && m->OnSQL) m->OnSQL(sender, text, flag);
}

bool TCustomDAConnection::RunStatement(vcl::TComponent* component, const std::string& text, const vcl::TParams& params,
                                       bool autoCommit, ResultSet& out) {
  out.Clear();
  if (!link_) Connect();
  if (!link_) return Fail(component, Status::Error(kNotConnected));
  const sql::Plan& plan = link_->plans.Get(Dialect(), text, link_->target);
  if (Traced(tfQExecute)) Trace(component, params.Count() ? text + "\r\n" + ListParams(params) : text, tfQExecute);
  // A plan carrying a row count (SET ROWCOUNT) stores it in the session; RunPlan later caps the
  // rows fetched with it.
  if (plan.rowCount) link_->session.rowCount = *plan.rowCount;
  switch (plan.action) {
    case sql::Action::Nothing: return true;
    case sql::Action::Commit: Commit(); return true;
    case sql::Action::Rollback: Rollback(); return true;
    case sql::Action::SetSession:
      (plan.setting == "NLS_SORT" ? link_->session.nlsSort : link_->session.nlsDateFormat) = plan.value;
      return true;
    case sql::Action::Run: break;
  }
  Status status = RunPlan(plan, params, autoCommit, out);
  if (!status) return Fail(component, status);
  sql::NameColumns(Dialect(), plan.spellings, link_->driver->Supports(Feature::LowerCaseNames), out.columns);
  if (IntegersAsFloat()) IntegersToFloat(out);
  return true;
}

Status TCustomDAConnection::RunPlan(const sql::Plan& plan, const vcl::TParams& params, bool autoCommit,
                                    ResultSet& out) {
  Driver& driver = *link_->driver;
  // Without auto-commit a changing statement opens a transaction that lasts until Commit/Rollback.
  if (!(autoCommit && AutoCommit) && !plan.returnsRows && !driver.InTransaction()) {
    if (Status s = driver.Begin(); !s) return s;
    Trace(this, trace_text::kStartTransaction, tfTransact);
  }
  std::vector<vcl::Variant> values(size_t(plan.markerCount));
  const bool emptyIsNull = EmptyStringsAreNull();
  // Values are taken by position in marker order: markers without a parameter keep a default
  // value, and extra parameters are ignored.
  for (int i = 0; i < plan.markerCount && i < params.Count(); ++i) {
    const vcl::Variant& v = params[i].Value();
    auto text = v.get_if<std::string>();
    values[size_t(i)] = emptyIsNull && text && text->empty() ? vcl::Variant::NullValue() : v;
  }
  // With ? placeholders each occurrence is bound separately, so markerOrder gives the value index
  // for each one: {0, 1, 0} binds the first value twice, and an index out of range binds null.
  if (link_->target.markers == MarkerStyle::Question) {  // bound by place, not by number
    std::vector<vcl::Variant> placed;
    placed.reserve(plan.markerOrder.size());
    for (int index : plan.markerOrder)
      placed.push_back(index >= 0 && index < plan.markerCount ? values[size_t(index)] : vcl::Variant::NullValue());
    values = std::move(placed);
  }
  ExecOptions options;
  // A row count of 0 or less means no cap.
  if (plan.returnsRows && link_->session.rowCount > 0) options.maxRows = size_t(link_->session.rowCount);
  return driver.Execute(plan.sql, values, out, options);
}

void TCustomDAConnection::PrepareStatement(vcl::TComponent* component, const std::string& text) {
  if (!link_) Connect();
  if (!link_) return;
  const sql::Plan& plan = link_->plans.Get(Dialect(), text, link_->target);
  Trace(component, text, tfQPrepare);
  // Only statements that reach the driver are prepared; control statements are just traced.
  if (plan.action != sql::Action::Run) return;
  if (Status s = link_->driver->Prepare(plan.sql); !s) Fail(component, s);
}

void TCustomDAConnection::RegisterDataSet(vcl::TDataSet* dataSet) {
  // Registering the same dataset twice keeps one entry.
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TCustomDAConnection::UnregisterDataSet(vcl::TDataSet* dataSet) {
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

void TCustomDAConnection::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TComponent::Notification(component, operation);
  if (operation != vcl::Operation::Remove) return;
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), component), dataSets_.end());
  monitors_.erase(std::remove(monitors_.begin(), monitors_.end(), component), monitors_.end());
}

}  // namespace engines
