#pragma once
#include <json/value.h>

#include <string>
#include <string_view>

// The wire format of the remote pusher commands, as pure functions: which
// command a topic names, where its reply goes, how a payload is read and how
// a reply is written.
namespace CloudMessages {

// The filter every command topic matches: "rtmp/<command>/<any>".
inline constexpr char kCommandFilter[] = "rtmp/+/+";
// A reply topic is the command topic plus "/reply" and must fit in 511
// characters, so longer command topics are dropped.
inline constexpr std::size_t kMaxCommandTopic = 505;

enum class Command { None, Play, Done, Stop, Notice };

// The command whose prefix ("rtmp/play/", "rtmp/done/", "rtmp/stop/",
// "rtmp/notice/") begins the topic, compared ignoring letter case.
Command commandForTopic(std::string_view topic);

std::string replyTopic(std::string_view commandTopic);

// Parses exactly `length` bytes as JSON with the reader's default settings.
// False when they are not JSON; never throws.
bool parsePayload(void const* data, int length, Json::Value& root);

// The member's text when the payload is an object and the member a JSON
// string; the empty text otherwise (missing, null, number, array, or a
// payload that is not an object).
std::string stringMember(Json::Value const& payload, char const* name);

// {"message": text} in the stream writer's default layout, with characters
// beyond ASCII written as UTF-8.
Json::Value messageReply(char const* text);
std::string replyText(Json::Value const& value);

}  // namespace CloudMessages
