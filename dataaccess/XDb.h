// The XDb module: the data-access layer's connection, query, command, stored procedure, SQL monitor
// and field classes. XSqlStorage (xsqlstorage.h) is a module of its own.
#pragma once
#include "dataaccess/xcommand.h"
#include "dataaccess/xconnection.h"
#include "dataaccess/xdataset.h"
#include "dataaccess/xfields.h"
#include "dataaccess/xinnerquery.h"
#include "dataaccess/xquery.h"
#include "dataaccess/xservertype.h"
#include "dataaccess/xsqlmonitor.h"
#include "dataaccess/xstoredproc.h"
