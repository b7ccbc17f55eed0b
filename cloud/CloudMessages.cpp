/*
 * Implements the pure wire-format helpers. Topics are matched against four fixed prefixes ignoring
 * case, and replies go to the command topic plus "/reply". Payloads are parsed by a jsoncpp
 * CharReader over exactly the given bytes. Replies are written with the stream writer, emitting
 * UTF-8.
 */
#include "cloud/CloudMessages.h"

#include <json/reader.h>
#include <json/writer.h>
#include <strings.h>

#include <cstring>
#include <memory>

namespace CloudMessages {
namespace {

struct Prefix {
  char const* text;
  Command command;
};

// Checked in this order; the first match wins.
constexpr Prefix kPrefixes[] = {
    {"rtmp/play/", Command::Play},
    {"rtmp/done/", Command::Done},
    {"rtmp/stop/", Command::Stop},
    {"rtmp/notice/", Command::Notice},
};

// Only the first strlen(prefix) bytes are compared, after checking the view is that long, so the
// view need not be NUL-terminated. For example, "RTMP/Play/x" matches "rtmp/play/".
bool startsWithIgnoringCase(std::string_view text, char const* prefix) {
  std::size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

}  // namespace

// Returns None when no prefix matches, for example "rtmp/other/x", or "rtmp/play" without its
// trailing slash.
Command commandForTopic(std::string_view topic) {
  for (Prefix const& p : kPrefixes)
    if (startsWithIgnoringCase(topic, p.text)) return p.command;
  return Command::None;
}

std::string replyTopic(std::string_view commandTopic) {
  std::string topic(commandTopic);
  topic += "/reply";
  return topic;
}

bool parsePayload(void const* data, int length, Json::Value& root) {
  static char const kEmpty[] = "";
  // A null pointer or a non-positive length becomes an empty range, so the reader never touches
  // the pointer it was given.
  char const* begin = data ? static_cast<char const*>(data) : kEmpty;
  char const* end = begin + (data && length > 0 ? length : 0);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(begin, end, &root, &errors);
  } catch (std::exception const&) {
    // The reader throws on nesting deeper than its stack limit.
    return false;
  }
}

std::string stringMember(Json::Value const& payload, char const* name) {
  if (!payload.isObject()) return std::string();
  // find takes a begin/end pair and returns null when the member is absent. It is reached only for
  // objects, because the isObject check comes first.
  Json::Value const* member = payload.find(name, name + std::strlen(name));
  if (!member || !member->isString()) return std::string();
  return member->asString();
}

Json::Value messageReply(char const* text) {
  Json::Value reply(Json::objectValue);
  reply["message"] = text;
  return reply;
}

std::string replyText(Json::Value const& value) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace CloudMessages
