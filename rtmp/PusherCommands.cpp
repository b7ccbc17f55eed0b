// Placeholder until the RTMP relay lands.
#include "rtmp/PusherCommands.h"

namespace PusherCommands {
Result play(RtmpHost&, std::string const&, std::string const&, std::string const&) {
  return Result::PusherNotFound;
}
void done(RtmpHost&, std::string const&, std::string const&) {}
void stop(RtmpHost&, std::string const&) {}
void notice(RtmpHost&, std::string const&, std::string const&, std::string const&) {}
}  // namespace PusherCommands
