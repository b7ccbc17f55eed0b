/*
 * A blocking RTSP client for server tests. The constructor connects to the loopback port,
 * `request` writes one message, and reads are bounded by poll before their bytes go into
 * `parser_`. `request` and `waitForFrames` both drain parsed items and file every interleaved
 * frame by channel into `frames_`, so frames that arrive while a response is awaited are kept. A
 * Session id read from a matched response is added to later requests. Once the peer has closed,
 * `readSome` keeps returning false, so every wait ends.
 */
#include "TestViewer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "media/SessionHeader.h"

namespace vtx::test {

using Clock = std::chrono::steady_clock;

std::string rtspUrl(unsigned short port, std::string const& path) {
  return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + path;
}

TestViewer::TestViewer(unsigned short port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A failed connect leaves `fd_` at -1, so `connected()` reports false and each later send or
  // read does nothing.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

TestViewer::~TestViewer() { close(); }

void TestViewer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TestViewer::sendRaw(std::string const& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
    // which would end the test process. The loop covers partial sends, and any error stops it
    // without a report.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

bool TestViewer::readSome(Millis timeout) {
  if (fd_ < 0 || closedByPeer_) return false;
  pollfd p{fd_, POLLIN, 0};
  // A poll timeout or error returns false without marking the connection closed. Only a recv
  // result of 0 or less sets `closedByPeer_`.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closedByPeer_ = true;
    return false;
  }
  parser_.feed(buffer, static_cast<std::size_t>(n));
  return true;
}

bool TestViewer::nextItem(media::RtspItem& item) { return parser_.next(item) == media::ParseStatus::ok; }

TestViewer::Response TestViewer::request(std::string const& method, std::string const& uri,
                                         std::string const& headers, std::string const& body, Millis timeout) {
  // Pre-increment, so the first request carries CSeq 1.
  unsigned cseq = ++cseq_;
  std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n";
  // The check is a case-sensitive search for "Session:", so a caller header spelled differently
  // gets a second Session line added.
  if (!session_.empty() && headers.find("Session:") == std::string::npos) text += "Session: " + session_ + "\r\n";
  text += headers;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  sendRaw(text);

  auto deadline = Clock::now() + timeout;
  while (true) {
    media::RtspItem item;
    // Already-buffered items are drained before any new read, because an earlier read may already
    // hold this response.
    while (nextItem(item)) {
      if (auto* frame = std::get_if<media::InterleavedFrame>(&item)) {
        frames_[frame->channel].emplace_back(frame->payload.begin(), frame->payload.end());
      } else if (auto* response = std::get_if<media::RtspResponse>(&item)) {
        // Responses to earlier requests, for example ones that timed out, are dropped here.
        if (response->cseq() != cseq) continue;
        Response out;
        out.status = response->statusCode;
        out.headers = response->headers;
        out.body = response->body;
        if (auto value = response->headers.get("Session")) {
          if (auto parsed = media::SessionHeader::parse(*value)) session_ = parsed->id;
        }
        return out;
      }
    }
    // The time left is recomputed on each pass, so the total wait never exceeds `timeout`. On
    // timeout or close the caller gets an empty Response with status 0.
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0 || !readSome(left)) return {};
  }
}

bool TestViewer::waitForFrames(std::uint8_t channel, std::size_t count, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    media::RtspItem item;
    while (nextItem(item)) {
      if (auto* frame = std::get_if<media::InterleavedFrame>(&item))
        frames_[frame->channel].emplace_back(frame->payload.begin(), frame->payload.end());
    }
    // `operator[]` creates an empty list for a channel not seen yet, so the count check is always
    // valid.
    if (frames_[channel].size() >= count) return true;
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    // The count is checked again after a failed read, because frames parsed just before the close
    // or timeout still count.
    if (left.count() <= 0 || !readSome(left)) return frames_[channel].size() >= count;
  }
}

bool TestViewer::waitForClose(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  // The loop ends only when `readSome` sees recv return 0 or less. Parsed items are discarded so
  // the parser does not hold on to them.
  while (!closedByPeer_) {
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    readSome(left);
    media::RtspItem item;
    while (nextItem(item)) {
    }
  }
  return true;
}

}  // namespace vtx::test
