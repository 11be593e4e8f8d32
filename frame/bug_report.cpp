/*
 * Builds two plain-text diagnostic reports from labelled lines ended by CR LF and appends each to
 * its file in the module's folder. AppendEntry's callback is told whether the file already
 * existed, so separators go only between entries, never at the top of a new file. A failed write
 * becomes vcl::EInOutError carrying AppendEntry's error text.
 */
#include "frame/bug_report.h"

#include "frame/module_info.h"
#include "platform/os/clock.h"
#include "platform/os/diagfile.h"
#include "platform/os/logtext.h"
#include "platform/os/paths.h"
#include "platform/vcl/exception.h"

namespace frame {

std::string ExceptionClassName(const std::exception& e) {
  // Exceptions outside the vcl hierarchy are all reported under the generic name.
  if (auto v = dynamic_cast<const vcl::Exception*>(&e)) return v->ClassName();
  return "Exception";
}

void WriteCreationFailureReport(const ServerClass& serverClass, const std::string& exceptionClass,
                                const std::string& message) {
  // A separator line of 77 equals signs.
  const std::string rule(77, '=');
  std::string body;
  body += "Data/Hora .: " + os::DateTimeText(os::Now()) + "\r\n";
  body += "EXE .......: " + os::ExecutablePath() + "\r\n";
  body += "DLL .......: " + LibraryPath() + "\r\n";
  body += "Datamodule : " + serverClass.coclassName + "\r\n";
  body += "Erro ......: " + exceptionClass + "\r\n";
  // Control bytes in the message are escaped so that it cannot split or add report lines.
  body += "Mensagem ..: " + os::EscapeControlBytes(message) + "\r\n";
  os::AppendResult r = os::AppendEntry(LibraryFolder() + "bugreport.txt", [&](bool existed) {
    return existed ? " \r\n" + rule + "\r\n \r\n" + body : body;
  });
  if (!r.written) throw vcl::EInOutError(r.error);
}

}  // namespace frame

namespace frame {

void WritePendingTransactionReport(const PendingTransactionFacts& f) {
  const std::string rule(77, '=');
  // The title is followed by 12 blanks.
  const std::string title =
      "Transa\xE7\xE3o pendente ap\xF3s t\xE9rmino da execu\xE7\xE3o do m\xE9todo do servidor" + std::string(12, ' ');
  std::string body;
  body += "Data/Hora .: " + os::DateTimeText(os::Now()) + "\r\n";
  body += "DLL .......: " + LibraryPath() + "\r\n";
  body += "Datamodule : " + os::EscapeControlBytes(f.dataModule) + "\r\n";
  body += "M\xE9todo ....: " + os::EscapeControlBytes(f.method) + "\r\n";
  body += "Operador ..: " + os::EscapeControlBytes(f.operatorCode) + "\r\n";
  body += "Rem. Host .: " + os::EscapeControlBytes(f.remoteHost) + "\r\n";
  body += "Rem. Aplic.: " + os::EscapeControlBytes(f.remoteApplication) + "\r\n";
  os::AppendResult r = os::AppendEntry(LibraryFolder() + "tr_report.txt", [&](bool existed) {
    // An entry in an existing file starts with a line holding one blank, then the rule, the title
    // and the rule again.
    return existed ? " \r\n" + rule + "\r\n" + title + "\r\n" + rule + "\r\n" + body : body;
  });
  if (!r.written) throw vcl::EInOutError(r.error);
}

}  // namespace frame
