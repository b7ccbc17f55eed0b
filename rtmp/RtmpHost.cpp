// Placeholder until the RTMP relay lands: registers nothing.
#include "rtmp/RtmpHost.h"

class RtmpPusher {};

RtmpHost::RtmpHost() = default;
RtmpHost::~RtmpHost() = default;
int RtmpHost::add(char const*, char const*, char const*) { return 1; }
void RtmpHost::remove(char const*) {}
RtmpPusher* RtmpHost::get(char const*) { return nullptr; }
