// One-shot statements on a PostgreSQL server through libpq, for tests that set up or inspect a
// database beside the code under test: each opens its own connection and closes it.
#pragma once
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace test_support {

// Runs SQL (one or more statements); the error text, or "" on success.
inline std::string PgExec(const std::string& uri, const std::string& sql) {
  PGconn* conn = PQconnectdb(uri.c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(conn);
  return error;
}

// The rows of a query, each as its columns joined by "|"; one "error: ..." row when it failed.
inline std::vector<std::string> PgRows(const std::string& uri, const std::string& sql) {
  PGconn* conn = PQconnectdb(uri.c_str());
  std::vector<std::string> rows;
  if (PQstatus(conn) != CONNECTION_OK) {
    rows.push_back("error: " + std::string(PQerrorMessage(conn)));
  } else {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      for (int i = 0; i < PQntuples(r); ++i) {
        std::string row;
        for (int j = 0; j < PQnfields(r); ++j) row += std::string(j ? "|" : "") + PQgetvalue(r, i, j);
        rows.push_back(row);
      }
    } else {
      rows.push_back("error: " + std::string(PQresultErrorMessage(r)));
    }
    PQclear(r);
  }
  PQfinish(conn);
  return rows;
}

}  // namespace test_support
