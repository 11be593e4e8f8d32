/*
 * Provides the generic cursor that dataset subclasses fill in. Open asks the subclass for field
 * defs, builds default fields (reusing spares) unless persistent fields exist, binds every field
 * to a def index by name, then lets InternalOpen fill records_. view_ holds indices into records_
 * after filtering and index ordering, and pos_ is a position in view_, not a record index. Edits
 * go into editBuffer_, a copy of the current record or a row of Nulls, which Post hands to
 * InternalPost before storing it and rebuilding the view.
 */
#include "platform/vcl/dataset.h"

#include <algorithm>

#include "platform/os/codepage.h"
#include "platform/vcl/fields.h"
#include "platform/vcl/filter.h"

namespace vcl {
namespace {

// A static, so CurrentValue can return a reference that stays valid when there is no value to
// show.
const Variant& NullVariant() {
  static const Variant null = Variant::NullValue();
  return null;
}

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  // Subclasses have closed already; what is left are records and fields of this level.
  records_.clear();
  view_.clear();
  cursorOpen_ = false;
  DestroyDefaultFields();
  // Fields still listed here are persistent ones; they are only unlinked, so one that outlives the
  // dataset sees no dataset and index -1.
  for (TField* f : fields_) {
    f->dataSet_ = nullptr;
    f->index_ = -1;
  }
  fields_.clear();
}

void TDataSet::DatabaseError(const std::string& message) const {
  throw EDatabaseError(Name().empty() ? message : Name() + ": " + message);
}

// ---- open and close ----

void TDataSet::Open() {
  // Opening an open dataset does nothing, and BeforeOpen does not run.
  if (Active()) return;
  if (BeforeOpen) BeforeOpen(this);
  state_ = dsOpening;
  try {
    records_.clear();
    InternalInitFieldDefs();
    // If any field was not made by CreateFields, the field list is taken as the user built it and
    // no default fields are added; BindFields still throws for a persistent field with no matching
    // def.
    bool persistent = std::any_of(fields_.begin(), fields_.end(), [](TField* f) { return !f->default_; });
    if (!persistent) CreateFields();
    BindFields();
    InternalOpen();
  } catch (...) {
    records_.clear();
    DestroyDefaultFields();
    for (TField* f : fields_) f->index_ = -1;
    state_ = dsInactive;
    InternalClose();
    throw;
  }
  cursorOpen_ = true;
  state_ = dsBrowse;
  RebuildView(-1);
  if (AfterOpen) AfterOpen(this);
  if (AfterScroll) AfterScroll(this);
}

void TDataSet::Close() {
  if (!Active()) return;
  if (state_ == dsEdit || state_ == dsInsert) Cancel();
  if (BeforeClose) BeforeClose(this);
  InternalClose();
  records_.clear();
  view_.clear();
  pos_ = 0;
  bof_ = eof_ = true;
  cursorOpen_ = false;
  state_ = dsInactive;
  DestroyDefaultFields();
  for (TField* f : fields_) f->index_ = -1;
  if (AfterClose) AfterClose(this);
}

void TDataSet::Refresh() {
  RequireBrowse("Refresh");
  if (BeforeRefresh) BeforeRefresh(this);
  // keep is a record index, clamped after the reload: current record 7 and 5 records reloaded
  // gives 4; no records gives -1, and RebuildView then puts the cursor at position 0.
  int keep = view_.empty() ? -1 : view_[size_t(pos_)];
  InternalClose();
  records_.clear();
  InternalInitFieldDefs();
  BindFields();
  InternalOpen();
  RebuildView(std::min(keep, int(records_.size()) - 1));
  if (AfterRefresh) AfterRefresh(this);
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const { return DefaultFieldClass(type); }

void TDataSet::CreateFields() {
  for (const TFieldDef& def : fieldDefs_) {
    TFieldClass make = GetFieldClass(def.DataType);
    // A type with no field class gets no TField, so that column is never read through a field.
    if (!make) continue;
    // A field of the same class from the last open saves building one.
    auto spare = std::find_if(spares_.begin(), spares_.end(), [&](TField* s) { return s->madeBy_ == make; });
    TField* f;
    if (spare != spares_.end()) {
      f = *spare;
      spares_.erase(spare);
    } else {
      f = make(this);
      f->madeBy_ = make;
    }
    f->default_ = true;
    f->SetFieldName(def.Name);
    f->dataType_ = def.DataType;
    f->SetSize(def.Size);
    f->SetRequired(def.Required);
    AttachField(f);
  }
}

void TDataSet::BindFields() {
  for (TField* f : fields_) {
    f->index_ = -1;
    for (size_t i = 0; i < fieldDefs_.size(); ++i)
      if (SameName(fieldDefs_[i].Name, f->FieldName())) {
        f->index_ = int(i);
        break;
      }
    // Stops at the first field with no def, leaving the fields after it with index -1.
    if (f->index_ < 0) DatabaseError("Campo '" + f->FieldName() + "' n\xE3o encontrado");
  }
}

// Default fields leave the field list; their objects stay aside (still owned by the dataset) for
// the next open, which would build the same ones again.
void TDataSet::DestroyDefaultFields() {
  std::vector<TField*> kept;
  for (TField* f : fields_) {
    if (!f->default_) {
      kept.push_back(f);
      continue;
    }
    f->dataSet_ = nullptr;
    f->index_ = -1;
    f->SetParentField(nullptr);
    spares_.push_back(f);
  }
  fields_ = std::move(kept);
}

// Once removed from the spares, the field can no longer be handed out again by CreateFields.
void TDataSet::ForgetSpare(TField* field) { spares_.erase(std::remove(spares_.begin(), spares_.end(), field), spares_.end()); }

void TDataSet::AttachField(TField* field) {
  fields_.push_back(field);
  field->dataSet_ = this;
}

void TDataSet::DetachField(TField* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
  field->dataSet_ = nullptr;
  field->index_ = -1;
}

TField* TDataSet::FindField(const std::string& name) const {
  for (TField* f : fields_)
    if (SameName(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
  if (TField* f = FindField(name)) return f;
  DatabaseError("Campo '" + name + "' n\xE3o encontrado");
}

// ---- cursor ----

void TDataSet::RebuildView(int keepRecord) {
  view_.clear();
  // The filter is applied only while filtered_ is on; otherwise every record is in the view.
  for (size_t i = 0; i < records_.size(); ++i)
    if (!filtered_ || AcceptRecord(records_[i])) view_.push_back(int(i));
  if (!indexFieldNames_.empty()) {
    std::vector<int> keys;
    // Names are split at ';', trimmed and blanks skipped: "Name; ;City" gives the keys Name and
    // City; an unknown name throws through FieldByName.
    std::string rest = indexFieldNames_;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string name = os::Trim(rest.substr(0, semi));
      rest = semi == std::string::npos ? "" : rest.substr(semi + 1);
      if (name.empty()) continue;
      TField* f = FieldByName(name);
      keys.push_back(f->index_);
    }
    // The stable sort compares key after key and keeps record order among equal keys.
    std::stable_sort(view_.begin(), view_.end(), [&](int a, int b) {
      for (int k : keys) {
        int c = CompareValues(records_[size_t(a)][size_t(k)], records_[size_t(b)][size_t(k)]);
        if (c) return c < 0;
      }
      return false;
    });
  }
  // A record not in the view (filtered out, or -1) puts the cursor at position 0; eof is set only
  // for an empty view.
  auto it = std::find(view_.begin(), view_.end(), keepRecord);
  pos_ = it == view_.end() ? 0 : int(it - view_.begin());
  bof_ = pos_ == 0;
  eof_ = view_.empty();
}

bool TDataSet::AcceptRecord(const Record& record) {
  bool accept = true;
  if (filterExpression_) {
    // The expression reads each name from the candidate record, not the current one; an unbound
    // field reads as Null.
    accept = filterExpression_->Matches([&](const std::string& name) -> Variant {
      TField* f = FieldByName(name);
      return f->index_ >= 0 ? record[size_t(f->index_)] : Variant::NullValue();
    });
  }
  if (accept && OnFilterRecord) {
    // The handler reads the fields of the record being decided: show it as the current one.
    std::vector<int> saved;
    saved.swap(view_);
    int savedPos = pos_;
    // The record's index comes from its address, so record must be an element of records_.
    view_.push_back(int(&record - records_.data()));
    pos_ = 0;
    OnFilterRecord(this, accept);
    view_.swap(saved);
    pos_ = savedPos;
  }
  return accept;
}

// The scroll events run around every move, even one to the same position.
void TDataSet::SetCursor(int pos) {
  if (BeforeScroll) BeforeScroll(this);
  pos_ = pos;
  if (AfterScroll) AfterScroll(this);
}

void TDataSet::First() {
  RequireBrowse("First");
  SetCursor(0);
  // The flags are set after SetCursor, so AfterScroll handlers see the previous bof_ and eof_.
  bof_ = true;
  eof_ = view_.empty();
}

void TDataSet::Last() {
  RequireBrowse("Last");
  SetCursor(view_.empty() ? 0 : int(view_.size()) - 1);
  bof_ = view_.empty();
  eof_ = true;
}

void TDataSet::Next() {
  RequireBrowse("Next");
  // On the last record the first Next only sets eof_: with 3 records at position 2, the cursor
  // stays on record 3.
  if (eof_) return;
  if (pos_ + 1 < int(view_.size())) {
    SetCursor(pos_ + 1);
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void TDataSet::Prior() {
  RequireBrowse("Prior");
  if (bof_) return;
  if (pos_ > 0) {
    SetCursor(pos_ - 1);
    eof_ = false;
  } else {
    bof_ = true;
  }
}

void TDataSet::SetRecNo(int recNo) {
  RequireBrowse("RecNo");
  // RecNo counts from 1; a number outside the view is ignored without an error.
  if (recNo < 1 || recNo > int(view_.size())) return;
  SetCursor(recNo - 1);
  bof_ = eof_ = false;
}

void TDataSet::RequireBrowse(const char* operation) {
  if (!Active()) DatabaseError(std::string("Opera\xE7\xE3o n\xE3o permitida num dataset fechado (") + operation + ")");
  // Every call through here posts a pending edit first, so moving away from a changed record saves
  // it.
  if (state_ == dsEdit || state_ == dsInsert) Post();
}

const Variant& TDataSet::CurrentValue(const TField& field) const {
  if (field.index_ < 0) return NullVariant();
  // While editing, fields read the buffer, so changes show before Post.
  if (state_ == dsEdit || state_ == dsInsert) return editBuffer_[size_t(field.index_)];
  if (!cursorOpen_ || view_.empty()) return NullVariant();
  return records_[size_t(view_[size_t(pos_)])][size_t(field.index_)];
}

void TDataSet::WriteCurrent(const TField& field, Variant value) {
  if (state_ != dsEdit && state_ != dsInsert)
    DatabaseError("Dataset n\xE3o est\xE1 em modo de edi\xE7\xE3o ou inclus\xE3o");
  if (field.index_ < 0) DatabaseError("Campo '" + field.FieldName() + "' n\xE3o encontrado");
  editBuffer_[size_t(field.index_)] = std::move(value);
}

// ---- filter and order ----

void TDataSet::SetFilter(const std::string& filter) {
  // Parsing comes before any member changes, so if the FilterExpression constructor throws, the
  // old filter stays.
  auto parsed = filter.empty() ? nullptr : std::make_unique<FilterExpression>(filter);
  filter_ = filter;
  filterExpression_ = std::move(parsed);
  // A new filter only reshapes the view while filtering is on; the cursor returns to the first
  // record.
  if (cursorOpen_ && filtered_) RebuildView(-1);
}

void TDataSet::SetFiltered(bool value) {
  if (filtered_ == value) return;
  filtered_ = value;
  if (cursorOpen_) RebuildView(-1);
}

void TDataSet::SetIndexFieldNames(const std::string& names) {
  indexFieldNames_ = names;
  // Changing the order keeps the cursor on the same record.
  if (cursorOpen_) RebuildView(view_.empty() ? -1 : view_[size_t(pos_)]);
}

// ---- editing ----

bool TDataSet::HandleError(const TDataSetErrorEvent& handler, EDatabaseError& e) {
  TDataAction action = daFail;
  if (handler) handler(this, e, action);
  // The bare throw rethrows the exception being handled, so this must only be called from inside a
  // catch; daRetry returns true to retry, any other action returns false.
  if (action == daFail) throw;
  return action == daRetry;
}

void TDataSet::Append() { Insert(); }

void TDataSet::Insert() {
  RequireBrowse("Insert");
  if (!CanModify()) DatabaseError("N\xE3o \xE9 poss\xEDvel modificar um dataset somente de leitura");
  if (BeforeInsert) BeforeInsert(this);
  // A new row holds one Null per field def; OnNewRecord can fill in defaults before AfterInsert.
  editBuffer_.assign(fieldDefs_.size(), Variant::NullValue());
  state_ = dsInsert;
  if (OnNewRecord) OnNewRecord(this);
  if (AfterInsert) AfterInsert(this);
}

void TDataSet::Edit() {
  RequireBrowse("Edit");
  if (!CanModify()) DatabaseError("N\xE3o \xE9 poss\xEDvel modificar um dataset somente de leitura");
  // Edit on an empty view starts an insert instead.
  if (view_.empty()) return Insert();
  if (BeforeEdit) BeforeEdit(this);
  editBuffer_ = records_[size_t(view_[size_t(pos_)])];
  state_ = dsEdit;
  if (AfterEdit) AfterEdit(this);
}

void TDataSet::Post() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  if (BeforePost) BeforePost(this);
  bool inserted = state_ == dsInsert;
  for (;;) {
    try {
      // The loop retries InternalPost until it succeeds, the handler aborts, or an exception
      // leaves the loop.
      InternalPost(editBuffer_, inserted);
      break;
    } catch (EDatabaseError& e) {
      if (!HandleError(OnPostError, e)) return;  // daAbort: stay in the edit state
    }
  }
  int index;
  if (inserted) {
    // A new record goes to the end of records_; RebuildView then finds its place in the order, or
    // position 0 if the filter rejects it.
    records_.push_back(std::move(editBuffer_));
    index = int(records_.size()) - 1;
  } else {
    index = view_[size_t(pos_)];
    records_[size_t(index)] = std::move(editBuffer_);
  }
  editBuffer_.clear();
  state_ = dsBrowse;
  RebuildView(index);
  if (AfterPost) AfterPost(this);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  if (BeforeCancel) BeforeCancel(this);
  editBuffer_.clear();
  state_ = dsBrowse;
  if (AfterCancel) AfterCancel(this);
}

void TDataSet::Delete() {
  RequireBrowse("Delete");
  if (!CanModify()) DatabaseError("N\xE3o \xE9 poss\xEDvel modificar um dataset somente de leitura");
  if (view_.empty()) DatabaseError("Opera\xE7\xE3o n\xE3o permitida num dataset vazio");
  if (BeforeDelete) BeforeDelete(this);
  int index = view_[size_t(pos_)];
  for (;;) {
    try {
      InternalDelete(records_[size_t(index)]);
      break;
    } catch (EDatabaseError& e) {
      // An aborted delete returns before BeforeDelete's effects are undone and the record stays.
      if (!HandleError(OnDeleteError, e)) return;
    }
  }
  // Erasing shifts the later record indices down, so the view is rebuilt and the cursor keeps its
  // position, clamped: deleting the last of 5 at position 4 leaves position 3.
  records_.erase(records_.begin() + index);
  int keepPos = pos_;
  RebuildView(-1);
  pos_ = std::min(keepPos, std::max(0, int(view_.size()) - 1));
  eof_ = view_.empty();
  if (AfterDelete) AfterDelete(this);
  if (AfterScroll) AfterScroll(this);
}

}  // namespace vcl
