/*
 * Incremental RTSP parsing. parseRtspItem reads one item from the front of the given bytes: an
 * interleaved frame if it starts with '$', otherwise a request or response. It returns ok with the
 * bytes consumed, needMore, or bad. RtspStreamParser owns a buffer: feed appends received bytes
 * and next pulls items from the front one at a time. Once bad, it stays bad until clear.
 * ParseLimits bound header bytes, header count and body size.
 */
#include "media/RtspParser.h"

#include "media/TextUtil.h"

namespace media {

namespace {

constexpr std::size_t kInterleavedHeaderSize = 4;

// The set includes '/' and '.' so that "RTSP/1.0" also passes as a first word.
bool isTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '/' || c == '.';
}

// Rejects early what cannot become a start line, so garbage is bad at once.
bool plausibleStartLine(std::string_view data) {
  // Empty input cannot be judged yet. Otherwise the first character must be upper case, and a
  // space must come within 32 token characters. A shorter run without a space is still waited on,
  // so "PLA" waits while "rtsp" or 32 letters in a row are bad.
  if (data.empty()) return true;
  if (data[0] < 'A' || data[0] > 'Z') return false;
  for (std::size_t i = 0; i < data.size() && i < 32; ++i) {
    if (data[i] == ' ') return true;
    if (!isTokenChar(data[i])) return false;
  }
  return data.size() < 32;
}

// Position just past the blank line that ends the header block, or npos.
std::size_t headerEnd(std::string_view data) {
  // Both "\n\n" and "\n\r\n" end the block, so bare LF and CRLF both work. For "A\r\n\r\n" the
  // first '\n' is at 2 and the result is 5.
  for (std::size_t i = data.find('\n'); i != std::string_view::npos; i = data.find('\n', i + 1)) {
    if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
    if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> splitLines(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    // The CR of a CRLF ending is dropped, and the trailing empty lines left by the blank
    // terminator are removed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool isVersion(std::string_view text) {
  // "RTSP/" plus at least three more characters, with no space.
  return text.size() >= 8 && text.substr(0, 5) == "RTSP/" && text.find(' ') == std::string_view::npos;
}

bool parseResponseLine(std::string_view line, RtspResponse& response) {
  std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || !isVersion(line.substr(0, sp1))) return false;
  std::string_view rest = line.substr(sp1 + 1);
  std::size_t sp2 = rest.find(' ');
  std::string_view code = rest.substr(0, sp2);
  // The status must be exactly three digits from 100 to 999; the reason may be missing.
  if (code.size() != 3) return false;
  auto number = parseUnsigned(code, 999);
  if (!number || *number < 100) return false;
  response.version = std::string(line.substr(0, sp1));
  response.statusCode = static_cast<int>(*number);
  response.reason = sp2 == std::string_view::npos ? std::string() : std::string(trim(rest.substr(sp2 + 1)));
  return true;
}

bool parseRequestLine(std::string_view line, RtspRequest& request) {
  std::size_t sp1 = line.find(' ');
  // The URI lies between the first and last space, so it may contain spaces. A line needs at least
  // two spaces.
  std::size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  std::string_view method = line.substr(0, sp1);
  std::string_view uri = trim(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  if (method.empty() || uri.empty() || !isVersion(version)) return false;
  for (char c : method)
    if (!isTokenChar(c)) return false;
  request.method = std::string(method);
  request.uri = std::string(uri);
  request.version = std::string(version);
  return true;
}

bool parseHeaderLines(std::vector<std::string_view> const& lines, RtspHeaders& headers,
                      ParseLimits const& limits) {
  std::string name, value;
  bool pending = false;
  auto flush = [&] {
    if (pending) headers.add(name, std::string(trim(value)));
    pending = false;
  };
  // Starts at 1 to skip the start line. A line starting with space or tab continues the previous
  // value, joined by one space.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (!pending) return false;  // continuation without a header
      value += ' ';
      value += trim(line);
      continue;
    }
    flush();
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    name = std::string(trim(line.substr(0, colon)));
    if (name.empty()) return false;
    value = std::string(line.substr(colon + 1));
    pending = true;
    // The pending field is counted before it is added, so the limit is never passed.
    if (headers.size() + 1 > limits.maxHeaderCount) return false;
  }
  flush();
  return true;
}

ParseStatus parseInterleaved(std::string_view data, RtspItem& item, std::size_t& consumed) {
  if (data.size() < kInterleavedHeaderSize) return ParseStatus::needMore;
  auto const* bytes = reinterpret_cast<unsigned char const*>(data.data());
  // The 16-bit length allows up to 65535 payload bytes, and no ParseLimits value applies to
  // frames.
  std::size_t length = (static_cast<std::size_t>(bytes[2]) << 8) | bytes[3];
  if (data.size() < kInterleavedHeaderSize + length) return ParseStatus::needMore;
  InterleavedFrame frame;
  frame.channel = bytes[1];
  frame.payload.assign(bytes + kInterleavedHeaderSize, bytes + kInterleavedHeaderSize + length);
  item = std::move(frame);
  consumed = kInterleavedHeaderSize + length;
  return ParseStatus::ok;
}

ParseStatus parseMessage(std::string_view data, RtspItem& item, std::size_t& consumed,
                         ParseLimits const& limits) {
  if (!plausibleStartLine(data)) return ParseStatus::bad;
  // Only maxHeaderBytes + 4 bytes are searched. With no terminator there, a longer buffer is bad
  // while a shorter one waits for more.
  std::size_t end = headerEnd(data.substr(0, limits.maxHeaderBytes + 4));
  if (end == std::string_view::npos)
    return data.size() > limits.maxHeaderBytes ? ParseStatus::bad : ParseStatus::needMore;
  if (end > limits.maxHeaderBytes + 4) return ParseStatus::bad;

  auto lines = splitLines(data.substr(0, end));
  if (lines.empty()) return ParseStatus::bad;
  RtspHeaders headers;
  if (!parseHeaderLines(lines, headers, limits)) return ParseStatus::bad;

  std::size_t bodySize = 0;
  // A Content-Length that is not a number or is above maxBodyBytes makes the message bad.
  if (auto length = headers.get("Content-Length")) {
    auto number = parseUnsigned(trim(*length), limits.maxBodyBytes);
    if (!number) return ParseStatus::bad;
    bodySize = static_cast<std::size_t>(*number);
  }
  // No item is produced until the whole body is buffered; consumed then covers both headers and
  // body.
  if (data.size() < end + bodySize) return ParseStatus::needMore;
  std::string body(data.substr(end, bodySize));

  // A start line beginning "RTSP/" is a response; anything else must be a request line.
  if (lines[0].substr(0, 5) == "RTSP/") {
    RtspResponse response;
    if (!parseResponseLine(lines[0], response)) return ParseStatus::bad;
    response.headers = std::move(headers);
    response.body = std::move(body);
    item = std::move(response);
  } else {
    RtspRequest request;
    if (!parseRequestLine(lines[0], request)) return ParseStatus::bad;
    request.headers = std::move(headers);
    request.body = std::move(body);
    item = std::move(request);
  }
  consumed = end + bodySize;
  return ParseStatus::ok;
}

}  // namespace

ParseStatus parseRtspItem(std::string_view data, RtspItem& item, std::size_t& consumed,
                          ParseLimits const& limits) {
  // Leading CR and LF are skipped and added to consumed on success, so the caller moves past them
  // too.
  std::size_t skipped = 0;
  while (skipped < data.size() && (data[skipped] == '\r' || data[skipped] == '\n')) ++skipped;
  data.remove_prefix(skipped);
  if (data.empty()) return ParseStatus::needMore;
  ParseStatus status = data[0] == '$' ? parseInterleaved(data, item, consumed)
                                      : parseMessage(data, item, consumed, limits);
  if (status == ParseStatus::ok) consumed += skipped;
  return status;
}

void RtspStreamParser::feed(char const* data, std::size_t size) {
  if (bad_ || size == 0) return;
  // The buffer is compacted only once the consumed part is at least half of it, which keeps
  // erasing cheap. start_ marks where unread data begins.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

ParseStatus RtspStreamParser::next(RtspItem& item) {
  if (bad_) return ParseStatus::bad;
  // Blank lines between messages are dropped here so they cannot pile up.
  while (start_ < buffer_.size() && (buffer_[start_] == '\r' || buffer_[start_] == '\n')) ++start_;
  std::size_t consumed = 0;
  ParseStatus status = parseRtspItem(std::string_view(buffer_).substr(start_), item, consumed, limits_);
  // needMore leaves start_ where it was, so after the next feed the same item is tried again from
  // its start.
  if (status == ParseStatus::ok) start_ += consumed;
  if (status == ParseStatus::bad) bad_ = true;
  // Once everything is consumed, the buffer restarts empty.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return status;
}

// Discards buffered bytes and the bad state, so parsing can start afresh.
void RtspStreamParser::clear() {
  buffer_.clear();
  start_ = 0;
  bad_ = false;
}

}  // namespace media
