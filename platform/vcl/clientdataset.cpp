/*
 * Implements the data set's field access and cursor. Rows live in rows_, and visible_ holds, in
 * row order, the indexes of the rows the filter keeps. The cursor indexes visible_, and every
 * filter change rebuilds visible_ through Refresh and returns to the first row. An appended row
 * stays in pending_ until Post moves it to the end of rows_.
 */
#include "platform/vcl/clientdataset.h"

#include "platform/vcl/exception.h"

namespace vcl {
namespace {

const Variant& NullValue() {
  static const Variant& null = *new Variant(Variant::NullValue());  // never destroyed, as it may be read at exit
  return null;
}

}  // namespace

const Variant& TClientDataSet::Field::Value() const {
  // While appending, every field reads the pending row, whatever the cursor points at.
  if (set_.appending_) return set_.pending_[index_];
  const std::vector<Variant>* row = set_.CurrentRow();
  return row ? (*row)[index_] : NullValue();
}

void TClientDataSet::Field::SetValue(Variant value) {
  // Only the pending row can be written; Field offers no way to change a posted row.
  if (!set_.appending_) throw Exception("Conjunto de dados \"" + set_.Name() + "\" n\xE3o est\xE1 em inclus\xE3o");
  set_.pending_[index_] = std::move(value);
}

const TClientDataSet::FieldDef& TClientDataSet::Field::Def() const { return set_.defs_[index_]; }

void TClientDataSet::AddFieldDef(FieldDef def) {
  if (!rows_.empty() || appending_) throw Exception("Campos s\xF3 podem ser definidos numa tabela vazia");
  // Names compare exactly, so "Name" and "name" are two fields.
  if (FieldIndex(def.name) >= 0) throw Exception("Campo '" + def.name + "' definido duas vezes");
  defs_.push_back(std::move(def));
}

int TClientDataSet::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (defs_[i].name == name) return int(i);
  return -1;
}

size_t TClientDataSet::IndexOf(const std::string& name) const {
  int index = FieldIndex(name);
  if (index < 0) throw Exception("Campo '" + name + "' n\xE3o encontrado");
  return size_t(index);
}

TClientDataSet::Field TClientDataSet::FieldByName(const std::string& name) { return Field(*this, IndexOf(name)); }

std::vector<Variant>* TClientDataSet::CurrentRow() { return Eof() ? nullptr : &rows_[visible_[cursor_]]; }

void TClientDataSet::Append() {
  if (defs_.empty()) throw Exception("Conjunto de dados \"" + Name() + "\" sem campos");
  // Calling Append again discards the row not yet posted.
  pending_.assign(defs_.size(), Variant::NullValue());
  appending_ = true;
}

void TClientDataSet::Post() {
  if (!appending_) return;
  rows_.push_back(std::move(pending_));
  pending_.clear();
  appending_ = false;
  size_t added = rows_.size() - 1;
  // A new row the filter rejects is stored but stays hidden, and the cursor does not move. A row
  // the filter keeps becomes the last visible row and the current one.
  if (!filtered_ || rows_[added][size_t(filterField_)] == filterValue_) {
    visible_.push_back(added);
    cursor_ = visible_.size() - 1;
  }
}

void TClientDataSet::Cancel() {
  pending_.clear();
  appending_ = false;
}

void TClientDataSet::First() { cursor_ = 0; }

void TClientDataSet::Next() {
  if (cursor_ < visible_.size()) ++cursor_;
}

bool TClientDataSet::Locate(const std::string& field, const Variant& value) {
  size_t f = IndexOf(field);
  for (size_t i = 0; i < visible_.size(); ++i)
    if (rows_[visible_[i]][f] == value) {
      cursor_ = i;
      return true;
    }
  return false;
}

void TClientDataSet::FilterEquals(const std::string& field, const Variant& value) {
  // IndexOf raises before any state changes, so an unknown field leaves the previous filter in
  // force.
  filterField_ = int(IndexOf(field));
  filterValue_ = value;
  filtered_ = true;
  Refresh();
}

void TClientDataSet::ShowAllRows() {
  filtered_ = false;
  filterValue_ = Variant();
  Refresh();
}

void TClientDataSet::EmptyDataSet() {
  // Cancel runs first, so a pending row is dropped too. With rows_ empty, Refresh leaves the
  // cursor at Eof.
  Cancel();
  rows_.clear();
  Refresh();
}

void TClientDataSet::Refresh() {
  visible_.clear();
  for (size_t i = 0; i < rows_.size(); ++i)
    if (!filtered_ || rows_[i][size_t(filterField_)] == filterValue_) visible_.push_back(i);
  cursor_ = 0;
}

}  // namespace vcl
