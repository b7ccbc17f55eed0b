/*
 * Runs one RTSP client against the server on its own thread, started by the constructor and joined
 * by the destructor after stop_ is set. run retries connect and DESCRIBE until a 200 or 15 seconds
 * pass. It then sets up track1 over TCP interleaving and plays. exchange sends each request with
 * the next CSeq and, once known, the session, then reads one whole response. After PLAY, run hands
 * the received bytes to consume, which adds media payload sizes to mediaBytes_, and sends
 * GET_PARAMETER as keep-alive. playing_, failed_ and mediaBytes_ are atomics read from other
 * threads.
 */
#include "FanoutViewer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
// Interval between GET_PARAMETER keep-alives sent while playing.
constexpr auto kKeepAlive = std::chrono::seconds(4);

}  // namespace

FanoutViewer::FanoutViewer(unsigned short port, std::string streamName)
    : port_(port), url_("rtsp://127.0.0.1:" + std::to_string(port) + "/" + streamName) {
  // The thread starts only after port_ and url_ are set in the initialiser list.
  thread_ = std::thread([this] { run(); });
}

FanoutViewer::~FanoutViewer() {
  // stop_ is set before join so run leaves its loop within one 100 ms poll; the socket is closed
  // only after the thread is done with it.
  stop_ = true;
  thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool FanoutViewer::exchange(std::string const& request, std::string& response) {
  std::string text = request + "CSeq: " + std::to_string(++cseq_) + "\r\n";
  if (!session_.empty()) text += "Session: " + session_ + "\r\n";
  text += "\r\n";
  if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return false;
  std::string buffer;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    // A blank line ends the headers; until one arrives, more bytes are polled for.
    auto end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      response = buffer.substr(0, end + 4);
      auto length = response.find("Content-Length: ");
      // 16 is the length of "Content-Length: "; without that header the body length is 0.
      std::size_t body = length == std::string::npos ? 0 : std::stoul(response.substr(length + 16));
      while (buffer.size() < end + 4 + body) {
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      response = buffer.substr(0, end + 4 + body);
      return true;
    }
    pollfd p{fd_, POLLIN, 0};
    // Polls in 100 ms steps so the 5 second deadline is rechecked.
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return false;
}

void FanoutViewer::run() {
  std::string response;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  // Until the proxy has described its source the stream is not offered.
  while (!stop_ && Clock::now() < deadline) {
    // Each retry opens a fresh socket, closing the previous attempt's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        exchange("DESCRIBE " + url_ + " RTSP/1.0\r\n", response) && response.rfind("RTSP/1.0 200", 0) == 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!exchange("SETUP " + url_ + "/track1 RTSP/1.0\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n",
                response) ||
      response.rfind("RTSP/1.0 200", 0) != 0) {
    failed_ = true;
    return;
  }
  auto at = response.find("Session: ");
  // Takes the value up to ';' or CR: "Session: 77;timeout=60" yields "77". 9 is the length of
  // "Session: ".
  session_ = response.substr(at + 9, response.find_first_of(";\r", at + 9) - at - 9);
  if (!exchange("PLAY " + url_ + " RTSP/1.0\r\n", response)) {
    failed_ = true;
    return;
  }
  playing_ = true;
  std::string buffer;
  auto nextKeepAlive = Clock::now() + kKeepAlive;
  while (!stop_) {
    if (Clock::now() >= nextKeepAlive) {
      std::string text = "GET_PARAMETER " + url_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                         "\r\nSession: " + session_ + "\r\n\r\n";
      ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      // Adding the interval, not resetting from now, keeps keep-alives on a fixed 4 second
      // schedule.
      nextKeepAlive += kKeepAlive;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // A closed or failed connection ends the viewer and marks it failed.
    if (n <= 0) {
      failed_ = true;
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    consume(buffer);
  }
}

// Counts interleaved media and skips the keep-alive responses among them.
void FanoutViewer::consume(std::string& buffer) {
  std::size_t at = 0;
  while (at < buffer.size()) {
    if (buffer[at] == '$') {
      // An incomplete frame header or payload stops the scan; those bytes wait for the next recv.
      if (buffer.size() - at < 4) break;
      // The interleaved length is big-endian in bytes 2 and 3: 0x05 0xDC gives 1500.
      std::size_t length = (static_cast<unsigned char>(buffer[at + 2]) << 8) | static_cast<unsigned char>(buffer[at + 3]);
      if (buffer.size() - at < 4 + length) break;
      mediaBytes_ += length;
      at += 4 + length;
    } else {
      // Any text that is not a '$' frame is taken to be an RTSP response and skipped up to its
      // blank line.
      auto end = buffer.find("\r\n\r\n", at);
      if (end == std::string::npos) break;
      at = end + 4;
    }
  }
  // Only the parsed prefix is removed, so a partial frame stays at the front.
  buffer.erase(0, at);
}
