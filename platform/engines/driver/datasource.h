// Chooses and opens the engine behind a kit's data source: "sqlite:PATH" or a path ending in .db,
// .sqlite or .sqlite3 -> SQLite; "postgresql://" or "postgres://" (a libpq URI) -> PostgreSQL.
#pragma once
#include <memory>
#include <string>

#include "platform/engines/driver/driver.h"

namespace engines {

enum class EngineKind { None, SQLite, PostgreSQL };

// The engine of a data source and the target text its driver opens (the path for SQLite).
EngineKind EngineOf(const std::string& dataSource, std::string* target = nullptr);

// A driver of the data source's engine, opened; on failure the status says why and the result is the
// null driver. The failure text for an unknown data source is "Fonte de dados desconhecida: '<source>'"
// (with any password in it left out).
std::unique_ptr<Driver> OpenDataSource(const std::string& dataSource, const std::string& user,
                                       const std::string& password, const std::string& database, Status& status);

// The data source text with passwords left out: the password of a URI's user part, "password=" items
// of a URI query or key=value text, "Password=" and "PWD=" items of a connection string.
std::string WithoutPassword(const std::string& text);

}  // namespace engines
