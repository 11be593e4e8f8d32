// TMessages: a keyed table of message texts ("key|text" lines), and the table of the database error
// messages the suite shows users (msgGerais), with the key list of the five main error kinds.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/vcl/component.h"

namespace siteconfig {

class TMessages : public vcl::TComponent {
 public:
  explicit TMessages(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  std::string ClassName() const override { return "TMessages"; }

  // The lines, "key|text"; assigning copies the given lines (the caller's list is never kept).
  const vcl::TStrings& Messages() const { return messages_; }
  void SetMessages(const vcl::TStrings& lines) { messages_.Assign(lines.lines); }
  void SetMessages(const std::vector<std::string>& lines) { messages_.Assign(lines); }

 private:
  vcl::TStrings messages_;
};

// The fifteen lines of msgGerais, in order (Windows-1252; "\r\n" are real line breaks).
const std::vector<std::string>& GeneralMessageLines();

// The ten keys of the five main error kinds for Oracle (0-4) and SQL Server (5-9): index = engine * 5 +
// kind, kinds: key violation, required column, missing reference, rows in use, invalid value.
const std::array<std::string, 10>& ErrorMessageKeys();

}  // namespace siteconfig
