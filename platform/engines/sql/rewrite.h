// The rewrite passes of the two dialects over a statement tree (used by dialect.cpp).
#pragma once
#include "platform/engines/sql/tree.h"

namespace engines::sql {

// Oracle: DECODE, NVL, SYSDATE, USERENV('SESSIONID'), and per query block V$SESSION, FROM DUAL,
// (+) outer joins and ROWNUM limits.
void RewriteOracle(Nodes& nodes, const Target& target);
// SQL Server: @@SPID, GETDATE(), ISNULL, [bracketed] names.
void RewriteSqlServer(Nodes& nodes, const Target& target);

}  // namespace engines::sql
