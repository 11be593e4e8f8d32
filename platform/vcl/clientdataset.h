// TClientDataSet: an in-memory table (field definitions and rows of variants) with a cursor, that
// saves itself to and loads itself from a file of its own binary format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/component.h"
#include "platform/vcl/variant.h"

namespace vcl {

class TClientDataSet : public TComponent {
 public:
  // The declared type of a field, kept with the data (values may be of any variant kind).
  enum class DataType : uint8_t { String = 1, WideString, Integer, Int64, Float, Currency, DateTime, Boolean, Bytes };
  struct FieldDef {
    std::string name;
    DataType type = DataType::String;
    int size = 0;              // characters, for strings
    std::string displayLabel;  // Windows-1252
    bool operator==(const FieldDef&) const = default;
  };

  // Value access to one field of the current row (of the row being appended while Append is on).
  class Field {
   public:
    const Variant& Value() const;
    std::string AsString() const { return Value().AsString(); }
    void SetValue(Variant value);
    const FieldDef& Def() const;

   private:
    friend class TClientDataSet;
    Field(TClientDataSet& set, size_t index) : set_(set), index_(index) {}
    TClientDataSet& set_;
    size_t index_;
  };

  explicit TClientDataSet(TComponent* owner = nullptr) : TComponent(owner) {}
  std::string ClassName() const override { return "TClientDataSet"; }

  // Structure: only while the table holds no rows.
  void AddFieldDef(FieldDef def);
  const std::vector<FieldDef>& FieldDefs() const { return defs_; }
  int FieldIndex(const std::string& name) const;  // -1 when there is no such field
  Field FieldByName(const std::string& name);     // raises for an unknown field

  // Rows: Append starts a row of null values, Post adds it at the end and makes it current, Cancel
  // drops it.
  void Append();
  void Post();
  void Cancel();
  bool Appending() const { return appending_; }

  // The cursor runs over the visible rows (all rows, or those the filter keeps).
  int RecordCount() const { return int(visible_.size()); }
  bool IsEmpty() const { return visible_.empty(); }
  void First();
  void Next();
  bool Eof() const { return cursor_ >= visible_.size(); }

  // Moves to the first visible row whose field equals the value exactly (case included); false and
  // no move when there is none.
  bool Locate(const std::string& field, const Variant& value);
  // Keeps visible only the rows whose field equals the value exactly, and moves to the first.
  void FilterEquals(const std::string& field, const Variant& value);
  // Makes all rows visible again and moves to the first.
  void ShowAllRows();
  bool Filtered() const { return filtered_; }

  // Drops every row; the fields stay.
  void EmptyDataSet();

  // Writes the fields and all rows (filter or not) to a temporary file in the same folder and renames
  // it over `path`, so a reader finds the old file or the new one, never half of one. Raises
  // EInOutError on failure. Gives the bytes the file holds once it returns.
  std::string SaveToFile(const std::string& path) const;
  // Replaces fields and rows with the file's, all rows visible, on the first row. Raises EInOutError
  // for a missing or unreadable file and Exception for a damaged one or an unknown format version;
  // then the table stays as it was.
  void LoadFromFile(const std::string& path);
  // The same for a file at `path` that holds `bytes` (what SaveToFile gave), without reading it.
  void LoadFromFileBytes(const std::string& bytes, const std::string& path);

  static constexpr uint16_t kFormatVersion = 1;

 private:
  size_t IndexOf(const std::string& name) const;
  std::vector<Variant>* CurrentRow();
  void Refresh();  // recomputes the visible rows and goes to the first

  std::vector<FieldDef> defs_;
  std::vector<std::vector<Variant>> rows_;
  std::vector<size_t> visible_;  // indexes into rows_
  size_t cursor_ = 0;            // index into visible_
  bool filtered_ = false;
  int filterField_ = -1;
  Variant filterValue_;
  bool appending_ = false;
  std::vector<Variant> pending_;  // the row being appended
};

}  // namespace vcl
