// TXSqlStorage: the statement texts of one query and up to three commands (insert, update, delete)
// in each SQL dialect ("ORACLE", "MSSQL", "OTHER"). It puts the texts of the current dialect into them
// when it is linked to them and on every refresh (message 1025, sent before every call), so a data
// module whose connection changed engine runs the right texts.
#pragma once
#include <cstdint>
#include <string>

#include "platform/vcl/component.h"

namespace xdb {

class TXCommand;
class TXDataSet;
class TXQuery;

// The refresh message: the platform's first user message number plus one.
constexpr uint32_t kRefreshSQLMessage = 1024 + 1;

// "ORACLE" or "MSSQL" by the server type of the component's connection, else by its own; "OTHER"
// for a type beyond the four known.
std::string DialectOf(const TXDataSet& component);

class TXSqlStorage : public vcl::TComponent {
 public:
  // List indexes of the twelve texts.
  enum Index {
    kSQLORACLE = 1, kInsertCmdORA, kUpdateCmdORA, kDeleteCmdORA,
    kSQLMSSQL, kInsertCmdMSSQL, kUpdateCmdMSSQL, kDeleteCmdMSSQL,
    kSQLOTHER, kInsertCmdOTHER, kUpdateCmdOTHER, kDeleteCmdOTHER,
  };

  explicit TXSqlStorage(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  std::string ClassName() const override { return "TXSqlStorage"; }

  // Linking a query or command gives it the text of its dialect at once (not in design mode);
  // linking the same one again does nothing. A linked component that is destroyed is unlinked.
  TXQuery* XQuery() const { return query_; }
  void SetXQuery(TXQuery* query);
  TXCommand* XCmdInsert() const { return insert_; }
  void SetXCmdInsert(TXCommand* command);
  TXCommand* XCmdUpdate() const { return update_; }
  void SetXCmdUpdate(TXCommand* command);
  TXCommand* XCmdDelete() const { return delete_; }
  void SetXCmdDelete(TXCommand* command);

  // The twelve lists by index (1-12); writing copies the lines.
  vcl::TStrings& Lines(Index index) { return lists_[index - 1]; }
  const vcl::TStrings& Lines(Index index) const { return lists_[index - 1]; }
  void SetLines(Index index, const vcl::TStrings& lines) { lists_[index - 1].Assign(lines); }
  vcl::TStrings& SQLORACLE() { return Lines(kSQLORACLE); }
  vcl::TStrings& InsertCmdORA() { return Lines(kInsertCmdORA); }
  vcl::TStrings& UpdateCmdORA() { return Lines(kUpdateCmdORA); }
  vcl::TStrings& DeleteCmdORA() { return Lines(kDeleteCmdORA); }
  vcl::TStrings& SQLMSSQL() { return Lines(kSQLMSSQL); }
  vcl::TStrings& InsertCmdMSSQL() { return Lines(kInsertCmdMSSQL); }
  vcl::TStrings& UpdateCmdMSSQL() { return Lines(kUpdateCmdMSSQL); }
  vcl::TStrings& DeleteCmdMSSQL() { return Lines(kDeleteCmdMSSQL); }
  vcl::TStrings& SQLOTHER() { return Lines(kSQLOTHER); }
  vcl::TStrings& InsertCmdOTHER() { return Lines(kInsertCmdOTHER); }
  vcl::TStrings& UpdateCmdOTHER() { return Lines(kUpdateCmdOTHER); }
  vcl::TStrings& DeleteCmdOTHER() { return Lines(kDeleteCmdOTHER); }

  // Puts the texts of each linked component's current dialect into it: query, delete, update, insert.
  void RefreshSQL();
  // kRefreshSQLMessage runs RefreshSQL.
  void Dispatch(uint32_t message) override;

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  // The list of `oracle`'s kind (a query or command list of the ORACLE dialect) in the dialect given.
  const vcl::TStrings& ListFor(Index oracle, const std::string& dialect) const;
  void ApplyQuery();
  void ApplyCommand(TXCommand* command, Index oracle);
  void SetCommand(TXCommand*& slot, TXCommand* command, Index oracle);
  void Unwatch(vcl::TComponent* component);

  TXQuery* query_ = nullptr;
  TXCommand* insert_ = nullptr;
  TXCommand* update_ = nullptr;
  TXCommand* delete_ = nullptr;
  vcl::TStrings lists_[12];
};

}  // namespace xdb
