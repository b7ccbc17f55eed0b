#pragma once
#include <string>
#include <vector>

// Optional members of vtx.conf beyond HOST_INFO. They are read when present
// and never written into the default file.
struct Settings {
  // MD5 digest (32 lowercase hex digits) of the initial administrator password.
  std::string adminPasswordMd5 = "21232f297a57a5a743894a0e4a801fc3";  // "admin"
  // Host (or host:port) that receives the online report; empty turns it off.
  std::string reportHost = "report.vantorix.net";
  // Addresses or CIDR blocks allowed to send pusher commands over HTTP;
  // empty means loopback only.
  std::vector<std::string> notifyAllow;
};
