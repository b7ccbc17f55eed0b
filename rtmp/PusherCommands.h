#pragma once
#include <string>

class RtmpHost;

// The four pusher commands that follow an RTMP server's notifications,
// shared by the HTTP endpoints and the MQTT link. Each runs under the
// registry's lock and returns after the command has taken effect (a stop
// only once the pusher's thread has ended).
namespace PusherCommands {

enum class Result { Ok, PusherNotFound };

Result play(RtmpHost& host, std::string const& name, std::string const& tcurl,
            std::string const& clientid);
void done(RtmpHost& host, std::string const& name, std::string const& clientid);
void stop(RtmpHost& host, std::string const& name);
void notice(RtmpHost& host, std::string const& call, std::string const& name,
            std::string const& clientid);

}  // namespace PusherCommands
