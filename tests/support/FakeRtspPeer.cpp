/*
 * A scripted RTSP server on loopback for client tests. The constructor binds port 0, so the system
 * picks a free port, which getsockname then reads back. `fill` appends raw bytes to `buffer_`.
 * `expect` first moves complete leading interleaved frames into `frames_`, then parses one header
 * block plus its Content-Length body and consumes it. `close` clears `buffer_`, so leftover bytes
 * from one connection never reach the next. Failures are recorded as text in `failure_`.
 */
#include "support/FakeRtspPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vtx::test {

namespace {

std::string lower(std::string text) {
  // The cast to unsigned char is needed because `tolower` on a negative char value is undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string const& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  // A string made only of whitespace trims to "".
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool waitReadable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

void sendAll(int fd, std::string const& bytes) {
  std::size_t sent = 0;
  while (fd >= 0 && sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string FakeRequest::header(std::string const& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

// `address` is value-initialized, so `sin_port` is 0 and the kernel assigns the port.
FakeRtspPeer::FakeRtspPeer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 8);
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

FakeRtspPeer::~FakeRtspPeer() {
  close();
  if (listener_ >= 0) ::close(listener_);
}

std::string FakeRtspPeer::url(std::string const& path) const {
  return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
}

bool FakeRtspPeer::accept(Millis timeout) {
  close();
  if (!waitReadable(listener_, timeout)) {
    failure_ = "no connection within the timeout";
    return false;
  }
  connection_ = ::accept(listener_, nullptr, nullptr);
  return connection_ >= 0;
}

void FakeRtspPeer::close() {
  if (connection_ >= 0) ::close(connection_);
  connection_ = -1;
  buffer_.clear();
}

bool FakeRtspPeer::fill(Millis timeout) {
  if (connection_ < 0 || !waitReadable(connection_, timeout)) return false;
  char chunk[8192];
  ssize_t n = ::recv(connection_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool FakeRtspPeer::takeFrame() {
  if (buffer_.size() < 4 || buffer_[0] != '$') return false;
  // A 16-bit big-endian length: bytes 0x01 0x2C give 300. A frame is taken only once all 4 +
  // length bytes are present, so a partial frame waits for more data.
  std::size_t length = (static_cast<unsigned char>(buffer_[2]) << 8) | static_cast<unsigned char>(buffer_[3]);
  if (buffer_.size() < 4 + length) return false;
  frames_.emplace_back(static_cast<std::uint8_t>(buffer_[1]), buffer_.substr(4, length));
  buffer_.erase(0, 4 + length);
  return true;
}

std::optional<FakeRequest> FakeRtspPeer::expect(std::string const& method, Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    while (takeFrame()) {
    }
    auto end = buffer_.find("\r\n\r\n");
    // Text is parsed only when no partial frame sits at the front. Otherwise the "\r\n\r\n" found
    // could lie inside frame bytes.
    if (end != std::string::npos && (buffer_.empty() || buffer_[0] != '$')) {
      FakeRequest request;
      // `head` keeps the CRLF of the last header line, so every line in the loop below ends in
      // "\r\n".
      std::string head = buffer_.substr(0, end + 2);
      std::size_t lineEnd = head.find("\r\n");
      std::string first = head.substr(0, lineEnd);
      auto sp1 = first.find(' '), sp2 = first.rfind(' ');
      request.method = first.substr(0, sp1);
      request.uri = sp2 > sp1 ? first.substr(sp1 + 1, sp2 - sp1 - 1) : std::string();
      if (request.method.rfind("RTSP/", 0) == 0) request.uri = first.substr(sp1 + 1, 3);  // a status line
      for (std::size_t pos = lineEnd + 2; pos < head.size();) {
        std::size_t next = head.find("\r\n", pos);
        std::string line = head.substr(pos, next - pos);
        auto colon = line.find(':');
        // Header names are trimmed and lowercased, and a repeated name overwrites the earlier
        // value.
        if (colon != std::string::npos) request.headers[lower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
        pos = next + 2;
      }
      // `stoul` throws on a Content-Length that is not a number.
      std::size_t bodySize = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
      // If the body is still incomplete, nothing is consumed and the loop reads more.
      if (buffer_.size() >= end + 4 + bodySize) {
        request.body = buffer_.substr(end + 4, bodySize);
        request.raw = buffer_.substr(0, end + 4 + bodySize);
        buffer_.erase(0, end + 4 + bodySize);
        // A message with a different method is still consumed, so the next `expect` sees the
        // message after it.
        if (request.method != method) {
          failure_ = "expected " + method + ", got " + request.method;
          return std::nullopt;
        }
        return request;
      }
    }
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !fill(left)) {
      failure_ = "no " + method + " request (timeout or closed)";
      return std::nullopt;
    }
  }
}

void FakeRtspPeer::reply(FakeRequest const& request, int status, std::string const& headers, std::string const& body) {
  // The reason phrase is chosen only for 200, 401 and 404, and every other code gets "Status".
  // CSeq is echoed only when the request carried one.
  std::string reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : status == 404 ? "Not Found" : "Status";
  std::string text = "RTSP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
  if (!request.header("CSeq").empty()) text += "CSeq: " + request.header("CSeq") + "\r\n";
  text += headers;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  send(text);
}

void FakeRtspPeer::send(std::string const& bytes) { sendAll(connection_, bytes); }

void FakeRtspPeer::sendInterleaved(std::uint8_t channel, std::string const& payload) {
  // The frame header is '$', the channel, then the payload length high byte first.
  std::string frame = {'$', static_cast<char>(channel), static_cast<char>((payload.size() >> 8) & 0xFF),
                       static_cast<char>(payload.size() & 0xFF)};
  send(frame + payload);
}

// Returns true at once when no connection is open, and true when recv reports close or error. Data
// read while waiting is appended to `buffer_`. Returns false on timeout.
bool FakeRtspPeer::waitForClientClose(Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (connection_ >= 0) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waitReadable(connection_, left)) return false;
    char chunk[4096];
    ssize_t n = ::recv(connection_, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// A session-level control of "*" plus relative track controls "track1" (dynamic payload type 96,
// H264 at 90000) and "track2" (static payload type 0).
std::string fakeSdp() {
  return "v=0\r\n"
         "o=- 1 1 IN IP4 127.0.0.1\r\n"
         "s=fake\r\n"
         "t=0 0\r\n"
         "a=control:*\r\n"
         "m=video 0 RTP/AVP 96\r\n"
         "a=rtpmap:96 H264/90000\r\n"
         "a=fmtp:96 packetization-mode=1\r\n"
         "a=control:track1\r\n"
         "m=audio 0 RTP/AVP 0\r\n"
         "a=control:track2\r\n";
}

}  // namespace vtx::test
