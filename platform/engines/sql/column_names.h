// Column names as the kits' own engines report them, whatever engine runs the statement. Oracle
// folds every unquoted name to upper case ("select cdempresa" reads back "CDEMPRESA"); SQL Server
// keeps names as the statement spells them. PostgreSQL folds unquoted names to lower case and SQLite
// keeps them as written, so without this the same statement would give other field names on each.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engines/driver/driver.h"
#include "platform/engines/sql/tokenizer.h"

namespace engines::sql {

enum class Dialect;

// How the statement spells its names: quoted names exactly, and each unquoted word by its first
// spelling, keyed by its upper case.
struct NameSpellings {
  std::vector<std::string> quoted;
  std::unordered_map<std::string, std::string> words;
};
NameSpellings SpellingsOf(const std::vector<Token>& tokens);

// Oracle: a name is upper-cased unless the statement quotes it so. SQL Server: a name takes the
// statement's spelling; one the statement does not spell (SELECT *) stays as the engine declares it,
// but upper-cased where the engine folded it to lower case, as the site's schema declares its names.
void NameColumns(Dialect dialect, const NameSpellings& spellings, bool engineFoldsToLower, std::vector<Column>& columns);

}  // namespace engines::sql
