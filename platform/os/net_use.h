// Port mappings to shared printers, the stand-in for the network-use command: a port's dosdevices
// link pointed at $VELMORA_ROOT/unc/<server>/<share>, where the site mounts or links the share.
#pragma once
#include <string>
#include <string_view>

namespace os {

struct NetUseResult {
  int exitCode = 0;     // 0 done, 2 refused (as the Windows command answers)
  std::string message;  // the command's answer, for its output
};

// Connects the port (LPT1-9, COM1-9, PRN) to "\\server\share". Refused when the port is a local
// device or is mapped to another share, when the share is missing under unc/, or when either text is
// malformed: no "." or ".." parts, no "/", no control characters, exactly a server and a share.
// Connecting a port again to the share it already points at changes nothing and succeeds.
NetUseResult NetUseConnect(std::string_view port, std::string_view uncPath);
// Removes the port's mapping; a link that points at a local device is left alone and refused.
NetUseResult NetUseDelete(std::string_view port);

// $VELMORA_ROOT/unc/<server>/<share> for a well-formed "\\server\share", else "".
std::string ShareFolder(std::string_view uncPath);

}  // namespace os
