#include "frame/bug_report.h"

#include "frame/module_info.h"
#include "platform/os/clock.h"
#include "platform/os/diagfile.h"
#include "platform/os/paths.h"
#include "platform/vcl/exception.h"

namespace frame {

std::string ExceptionClassName(const std::exception& e) {
  if (auto v = dynamic_cast<const vcl::Exception*>(&e)) return v->ClassName();
  return "Exception";
}

void WriteCreationFailureReport(const ServerClass& serverClass, const std::string& exceptionClass,
                                const std::string& message) {
  const std::string rule(77, '=');
  std::string body;
  body += "Data/Hora .: " + os::DateTimeText(os::Now()) + "\r\n";
  body += "EXE .......: " + os::ExecutablePath() + "\r\n";
  body += "DLL .......: " + LibraryPath() + "\r\n";
  body += "Datamodule : " + serverClass.coclassName + "\r\n";
  body += "Erro ......: " + exceptionClass + "\r\n";
  body += "Mensagem ..: " + message + "\r\n";
  os::AppendResult r = os::AppendEntry(LibraryFolder() + "bugreport.txt", [&](bool existed) {
    return existed ? " \r\n" + rule + "\r\n \r\n" + body : body;
  });
  if (!r.written) throw vcl::EInOutError(r.error);
}

}  // namespace frame
