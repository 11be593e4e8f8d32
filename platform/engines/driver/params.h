// Parameter-list helpers the kits and ADO share.
#pragma once
#include <string>
#include <vector>

#include "platform/vcl/datasource.h"
#include "platform/vcl/param.h"

namespace engines {

// The statement of a list of lines: the lines joined by CR LF, without a line end after the last.
std::string StatementText(const vcl::TStrings& lines);

// The :NAME markers of a statement text, kept for the last text scanned: a statement given the same
// text again (a SQL holder reloads its query before every call) is not scanned again.
class StatementMarkers {
 public:
  const std::vector<std::string>& Of(const std::string& text);

 private:
  std::string text_;
  std::vector<std::string> names_;
};

// Rebuilds a parameter list from a statement's :NAME markers, one parameter per marker in order,
// keeping type and value of names that remain.
void RebuildParams(vcl::TParams& params, const std::string& text, StatementMarkers& markers);

// Parameters without a value take the value of the master dataset's current field of the same name.
void FillFromMaster(vcl::TParams& params, const vcl::TDataSource* master);

}  // namespace engines
