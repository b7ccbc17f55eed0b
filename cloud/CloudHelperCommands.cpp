// The four pusher commands as they arrive over MQTT. Only JSON strings count
// as member values; the effects are the shared pusher commands'.
#include "cloud/CloudHelper.h"
#include "cloud/CloudMessages.h"
#include "rtmp/PusherCommands.h"

using CloudMessages::stringMember;

namespace {
// Every command that gets past its checks replies with this text. The one exception is play, which
// reports a pusher that was not found; the other commands ignore what the pusher command returns.
constexpr char kOk[] = "ok";
// This is the reply when no host has been set through setRtmpHost. Each command validates its
// members before checking the host, so a malformed request is still reported as malformed.
constexpr char kNoRegistry[] = "rtmp instance null.";
}  // namespace

// Every command handler goes through here. The reply topic is the command topic plus "/reply". A
// payload that is not JSON gets "json parse error." and the command never runs. Otherwise the
// command's text is wrapped as {"message": text}. The publish result is not checked, so while
// disconnected the reply is just not sent.
void CloudHelper::answer(char const* topic, MQTTAsync_message* message, CommandRun const& run) {
  std::string replyTopic = CloudMessages::replyTopic(topic);
  Json::Value payload;
  // The host pointer is loaded once per message and may be null, which is why every command tests
  // it itself.
  char const* text = CloudMessages::parsePayload(message->payload, message->payloadlen, payload)
                         ? run(rtmp_.load(), payload)
                         : "json parse error.";
  publish(replyTopic.c_str(), CloudMessages::messageReply(text));
}

void CloudHelper::handle_rtmp_play(char const* topic, MQTTAsync_message* message) {
  answer(topic, message, [](RtmpHost* host, Json::Value const& payload) -> char const* {
    std::string tcurl = stringMember(payload, "tcurl");
    std::string name = stringMember(payload, "name");
    std::string clientid = stringMember(payload, "clientid");
    if (name.empty()) return "[name] not allow empty";
    // tcurl is optional, but once it is given clientid becomes required: {"name":"a","tcurl":"t"}
    // is answered "[clientid] not allow empty".
    if (!tcurl.empty() && clientid.empty()) return "[clientid] not allow empty";
    if (!host) return kNoRegistry;
    if (PusherCommands::play(*host, name, tcurl, clientid) == PusherCommands::Result::PusherNotFound)
      return "pusher not found";
    return kOk;
  });
}

void CloudHelper::handle_rtmp_done(char const* topic, MQTTAsync_message* message) {
  answer(topic, message, [](RtmpHost* host, Json::Value const& payload) -> char const* {
    std::string name = stringMember(payload, "name");
    std::string clientid = stringMember(payload, "clientid");
    // done needs both members. A member that is present but is not a JSON string counts as empty.
    if (name.empty() || clientid.empty()) return "[name] and [clientid] not allow empty";
    if (!host) return kNoRegistry;
    PusherCommands::done(*host, name, clientid);
    return kOk;
  });
}

void CloudHelper::handle_rtmp_stop(char const* topic, MQTTAsync_message* message) {
  answer(topic, message, [](RtmpHost* host, Json::Value const& payload) -> char const* {
    std::string name = stringMember(payload, "name");
    if (name.empty()) return "[name] not allow empty";
    if (!host) return kNoRegistry;
    PusherCommands::stop(*host, name);
    return kOk;
  });
}

void CloudHelper::handle_rtmp_notice(char const* topic, MQTTAsync_message* message) {
  answer(topic, message, [](RtmpHost* host, Json::Value const& payload) -> char const* {
    std::string call = stringMember(payload, "call");
    std::string name = stringMember(payload, "name");
    std::string clientid = stringMember(payload, "clientid");
    // notice needs all three members before the host is consulted.
    if (call.empty() || name.empty() || clientid.empty()) return "[call],[name],[clientid] not allow empty";
    if (!host) return kNoRegistry;
    PusherCommands::notice(*host, call, name, clientid);
    return kOk;
  });
}
