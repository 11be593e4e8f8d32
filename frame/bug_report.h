// Reports "bugreport.txt" (a data module that failed to be created) and "tr_report.txt" (a method that
// left a transaction open) in the folder of the module file. Each report is one entry appended in one
// open-append-close; an entry in a file that already exists begins with separator lines.
#pragma once
#include <exception>
#include <string>

#include "frame/server_class.h"

namespace frame {

// The class name of an exception as reports show it.
std::string ExceptionClassName(const std::exception& e);

// Raises vcl::EInOutError when the report cannot be written.
void WriteCreationFailureReport(const ServerClass& serverClass, const std::string& exceptionClass,
                                const std::string& message);

}  // namespace frame

namespace frame {

// What the pending-transaction report says of the call (the trace object's fields).
struct PendingTransactionFacts {
  std::string dataModule, method, operatorCode, remoteHost, remoteApplication;
};

// Appends one entry to "tr_report.txt"; raises vcl::EInOutError when it cannot be written.
void WritePendingTransactionReport(const PendingTransactionFacts& facts);

}  // namespace frame
