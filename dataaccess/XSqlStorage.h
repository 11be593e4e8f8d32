// The XSqlStorage module: per-dialect statement texts for a query and its commands.
#pragma once
#include "dataaccess/xsqlstorage.h"
