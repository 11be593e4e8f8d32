// Datasets: an ordered set of records with a cursor, a field per column, an optional filter and sort
// order, and the dataset events. Subclasses (the engines' queries, the client dataset) supply the
// records through the protected hooks; the dataset keeps them in memory.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/component.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/field.h"
#include "platform/vcl/fieldtype.h"
#include "platform/vcl/variant.h"

namespace vcl {

class TDataSet;
class FilterExpression;

// The failure of a dataset operation (field not found, dataset closed, ...).
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EDatabaseError"; }
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsOpening };
enum TDataAction { daFail, daAbort, daRetry };

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  bool Required = false;
};

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& e, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

class TDataSet : public TComponent {
 public:
  using Record = std::vector<Variant>;

  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;  // subclasses call Close in their own destructor while their hooks still exist
  std::string ClassName() const override { return "TDataSet"; }

  // Open state. Active asks IsCursorOpen.
  bool Active() const { return IsCursorOpen(); }
  void SetActive(bool value) { value ? Open() : Close(); }
  void Open();   // BeforeOpen, field definitions, fields, records, first record, AfterOpen, AfterScroll
  void Close();  // BeforeClose, records and default fields freed, AfterClose
  void Refresh();  // re-reads the records, keeping the cursor position where it can
  TDataSetState State() const { return state_; }

  // Cursor over the visible records (after filter and sort order).
  bool IsEmpty() const { return view_.empty(); }
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  void First();
  void Last();
  void Next();
  void Prior();
  int RecordCount() const { return int(view_.size()); }
  int RecNo() const { return view_.empty() ? 0 : pos_ + 1; }  // 1-based; 0 when empty
  void SetRecNo(int recNo);

  // Fields, in order. Before opening, the list holds the persistent fields given to the dataset;
  // when there are none, opening creates a default field per column (GetFieldClass decides its class).
  int FieldCount() const { return int(fields_.size()); }
  TField* Fields(int index) const { return fields_.at(size_t(index)); }
  TField* FindField(const std::string& name) const;  // letter case ignored
  // Raises EDatabaseError "<Name>: Campo '<name>' não encontrado" when there is no such field.
  TField* FieldByName(const std::string& name) const;
  const std::vector<TFieldDef>& FieldDefs() const { return fieldDefs_; }

  // Filter: an expression over the fields (comparisons =, <>, <, >, <=, >= of fields and literals,
  // IS [NOT] NULL, AND, OR, NOT, parentheses) and/or OnFilterRecord, applied while Filtered is on.
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value);
  // Sort order: field names separated by ";", ascending; empty keeps the order of arrival.
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& names);

  // Editing the records in memory; only where CanModify says so.
  virtual bool CanModify() const { return false; }
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  // The 24 dataset events.
  TDataSetNotifyEvent AfterCancel, AfterClose, AfterDelete, AfterEdit, AfterInsert, AfterOpen, AfterPost,
      AfterRefresh, AfterScroll, BeforeCancel, BeforeClose, BeforeDelete, BeforeEdit, BeforeInsert,
      BeforeOpen, BeforePost, BeforeRefresh, BeforeScroll, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;
  TFilterRecordEvent OnFilterRecord;

  // Raises EDatabaseError "<Name>: <message>" (the prefix left out when the dataset has no name).
  [[noreturn]] void DatabaseError(const std::string& message) const;

 protected:
  // Hooks for the subclasses, in the order Open calls them.
  // Builds FieldDefs (a query runs its statement here); overriders call the base, which clears them.
  virtual void InternalInitFieldDefs() { fieldDefs_.clear(); }
  // The field class for a column of that type; nullptr creates no field.
  virtual TFieldClass GetFieldClass(TFieldType type) const;
  // Supplies the records (AppendRecord) once fields exist.
  virtual void InternalOpen() {}
  virtual void InternalClose() {}
  // Whether the cursor is open; called whenever the open state is asked.
  virtual bool IsCursorOpen() const { return cursorOpen_; }
  // A posted record (insert or edit) or a deleted one, for subclasses that write elsewhere.
  virtual void InternalPost(const Record& /*record*/, bool /*inserted*/) {}
  virtual void InternalDelete(const Record& /*record*/) {}

  void AddFieldDef(TFieldDef def) { fieldDefs_.push_back(std::move(def)); }
  void AppendRecord(Record record) { records_.push_back(std::move(record)); }
  const std::vector<Record>& Records() const { return records_; }

 private:
  friend class TField;
  void AttachField(TField* field);
  void DetachField(TField* field);
  void CreateFields();
  void BindFields();
  void DestroyDefaultFields();
  void ForgetSpare(TField* field);
  void RebuildView(int keepRecord);
  void SetCursor(int pos);
  const Variant& CurrentValue(const TField& field) const;
  void WriteCurrent(const TField& field, Variant value);
  bool AcceptRecord(const Record& record);
  void RequireBrowse(const char* operation);
  bool HandleError(const TDataSetErrorEvent& handler, EDatabaseError& e);

  std::vector<TField*> fields_;
  std::vector<TField*> spares_;  // default fields of an earlier open, kept for the next one
  std::vector<TFieldDef> fieldDefs_;
  std::vector<Record> records_;
  std::vector<int> view_;  // indices into records_ of the visible records, in cursor order
  int pos_ = 0;
  bool bof_ = true, eof_ = true;
  bool cursorOpen_ = false;
  TDataSetState state_ = dsInactive;
  Record editBuffer_;
  std::string filter_;
  std::unique_ptr<FilterExpression> filterExpression_;
  bool filtered_ = false;
  std::string indexFieldNames_;
};

}  // namespace vcl
