/*
 * Serves one RTSP client at a time from a loopback listener on a kernel-chosen port. The
 * constructor binds, reads the port back and starts run; the destructor stops, joins and closes.
 * run polls every 5 ms, replaces the connection on each accept, and passes received bytes to
 * handleRequests. While playing_ is set it sends one frame per period, with a sender report after
 * every 25th frame. handleRequests answers RTSP methods and switches playing_. sendFrame and
 * sendSenderReport build RTP and RTCP packets in interleaved framing, and sendAll writes them and
 * adds the written bytes to bytesSent_. Except the atomics, all state is touched only on the run
 * thread.
 */
#include "SyntheticSource.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

constexpr unsigned kFramesPerSecond = 25;
// The H.264 RTP clock; each frame advances the timestamp by 90000 / 25 = 3600.
constexpr unsigned kClockRate = 90000;
constexpr std::size_t kPayloadPerPacket = 1400;
constexpr std::uint32_t kSsrc = 0x5EB0C0DE;

// Searches for "\r\n" + name + ":", so the request line itself is never matched. The value runs to
// the next CRLF, with leading spaces removed; a missing header gives an empty string.
std::string header(std::string const& request, std::string const& name) {
  auto at = request.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  // Skips the CRLF, the name and the colon: 3 extra characters.
  at += name.size() + 3;
  auto end = request.find("\r\n", at);
  std::string value = request.substr(at, end - at);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

// Appends value most significant byte first.
void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

// 4,000,000 bit/s gives 4,000,000 / 8 / 25 = 20,000 bytes a frame.
SyntheticSource::SyntheticSource(unsigned bitsPerSecond) : bytesPerFrame_(bitsPerSecond / 8 / kFramesPerSecond) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 4);
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  // The address was left with port 0, so bind took a free port; getsockname reads back which one.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

SyntheticSource::~SyntheticSource() {
  stop_ = true;
  thread_.join();
  if (connection_ >= 0) ::close(connection_);
  ::close(listener_);
}

std::string SyntheticSource::url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/bench"; }

void SyntheticSource::sendAll(std::string const& bytes) {
  std::size_t sent = 0;
  // Stops at the first failed send or when there is no connection; only bytes actually written are
  // counted.
  while (connection_ >= 0 && sent < bytes.size()) {
    ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  bytesSent_ += sent;
}

void SyntheticSource::run() {
  using Clock = std::chrono::steady_clock;
  // 1,000,000 / 25 = 40,000 µs per frame.
  auto const framePeriod = std::chrono::microseconds(1000000 / kFramesPerSecond);
  auto nextFrame = Clock::now();
  std::string buffer;
  while (!stop_) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {connection_, POLLIN, 0}};
    ::poll(fds, connection_ >= 0 ? 2 : 1, 5);
    if (fds[0].revents & POLLIN) {
      // A new client replaces the old one and starts unplayed with an empty buffer.
      if (connection_ >= 0) ::close(connection_);
      connection_ = ::accept(listener_, nullptr, nullptr);
      buffer.clear();
      playing_ = false;
    }
    // POLLHUP leads to a recv of 0, which closes the connection and stops play.
    if (connection_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      char chunk[8192];
      ssize_t n = ::recv(connection_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(connection_);
        connection_ = -1;
        playing_ = false;
      } else {
        buffer.append(chunk, static_cast<std::size_t>(n));
        handleRequests(buffer);
      }
    }
    // nextFrame advances by one period, so a late loop sends frames back to back until it catches
    // up.
    if (playing_ && Clock::now() >= nextFrame) {
      sendFrame();
      // frames_ has already been incremented, so reports follow frames 25, 50 and so on.
      if (frames_ % kFramesPerSecond == 0) sendSenderReport();
      nextFrame += framePeriod;
    } else if (!playing_) {
      // While paused the schedule follows the clock, so PLAY does not set off a burst of overdue
      // frames.
      nextFrame = Clock::now();
    }
  }
}

bool SyntheticSource::handleRequests(std::string& buffer) {
  while (!buffer.empty()) {
    // Interleaved frames from the client are dropped whole; a partial one waits for more bytes.
    if (buffer[0] == '$') {  // receiver reports from the proxy
      if (buffer.size() < 4) return true;
      std::size_t length = (static_cast<unsigned char>(buffer[2]) << 8) | static_cast<unsigned char>(buffer[3]);
      if (buffer.size() < 4 + length) return true;
      buffer.erase(0, 4 + length);
      continue;
    }
    auto end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return true;
    // The last header's CRLF is kept so header() can find its end.
    std::string request = buffer.substr(0, end + 2);
    buffer.erase(0, end + 4);
    std::string method = request.substr(0, request.find(' '));
    // Every method, known or not, gets 200 with the request's CSeq echoed.
    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + header(request, "CSeq") + "\r\n";
    std::string body;
    if (method == "OPTIONS") {
      reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN\r\n";
    } else if (method == "DESCRIBE") {
      body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=bench\r\nt=0 0\r\na=control:*\r\n"
             "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
             "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAFdkBQfsBagwMDUoAAAMAAgAAAwA9HixckA==,aMuMsg==\r\n"
             "a=control:track1\r\n";
      // The trailing slash in Content-Base makes control track1 resolve to url()/track1, the path
      // the viewer sets up.
      reply += "Content-Base: " + url() + "/\r\nContent-Type: application/sdp\r\n";
    } else if (method == "SETUP") {
      reply += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: bench;timeout=60\r\n";
    } else if (method == "PLAY") {
      reply += "Session: bench\r\n";
      playing_ = true;
    } else if (method == "PAUSE" || method == "TEARDOWN") {
      reply += "Session: bench\r\n";
      playing_ = false;
    }
    if (!body.empty()) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    sendAll(reply + "\r\n" + body);
  }
  return true;
}

void SyntheticSource::sendFrame() {
  // One NAL unit per frame as FU-A fragments; an IDR once a second.
  bool idr = frames_ % kFramesPerSecond == 0;
  // Type 5 marks an IDR slice and type 1 a non-IDR slice; frames 0, 25, 50 and so on are IDR.
  std::uint8_t nalType = idr ? 5 : 1;
  std::string out;
  std::size_t left = bytesPerFrame_;
  bool first = true;
  while (left > 0) {
    // 20,000 bytes split into 14 packets of 1400 and a last one of 400.
    std::size_t chunk = left < kPayloadPerPacket ? left : kPayloadPerPacket;
    left -= chunk;
    bool last = left == 0;
    std::string packet;
    packet += static_cast<char>(0x80);
    // RTP version 2, payload type 96, with the marker bit on the frame's last packet.
    packet += static_cast<char>((last ? 0x80 : 0x00) | 96);
    packet += static_cast<char>(sequence_ >> 8);
    packet += static_cast<char>(sequence_ & 0xFF);
    ++sequence_;
    put32(packet, timestamp_);
    put32(packet, kSsrc);
    packet += static_cast<char>(0x7C);  // FU-A, NRI 3
    // FU header: start bit on the first fragment, end bit on the last, and the NAL type.
    packet += static_cast<char>((first ? 0x80 : 0) | (last ? 0x40 : 0) | nalType);
    packet.append(chunk, static_cast<char>(0xA5));
    first = false;
    // Interleaved framing: '$', channel 0, then the packet length big-endian.
    out += '$';
    out += static_cast<char>(0);
    out += static_cast<char>(packet.size() >> 8);
    out += static_cast<char>(packet.size() & 0xFF);
    out += packet;
  }
  // Every fragment of a frame shares one timestamp; it moves on by 3600 only after the frame.
  timestamp_ += kClockRate / kFramesPerSecond;
  ++frames_;
  sendAll(out);
}

void SyntheticSource::sendSenderReport() {
  timeval now;
  gettimeofday(&now, nullptr);
  std::string report;
  // RTCP header: version 2, packet type 200 (sender report), length 6, i.e. 28 bytes in all.
  report += static_cast<char>(0x80);
  report += static_cast<char>(200);
  report += static_cast<char>(0);
  report += static_cast<char>(6);
  put32(report, kSsrc);
  // NTP timestamp seconds: Unix seconds plus the 1900-to-1970 offset, kept to 32 bits.
  put32(report, static_cast<std::uint32_t>(now.tv_sec + 2208988800u));
  // Microseconds scaled to a 32-bit binary fraction of a second.
  put32(report, static_cast<std::uint32_t>((static_cast<std::uint64_t>(now.tv_usec) << 32) / 1000000u));
  put32(report, timestamp_);
  put32(report, frames_);
  // Octet count field: bytesSent_ cut to 32 bits.
  put32(report, static_cast<std::uint32_t>(bytesSent_.load()));
  // Channel 1 with a one-byte length; the 28-byte report fits in the low byte.
  std::string frame = {'$', static_cast<char>(1), static_cast<char>(0), static_cast<char>(report.size())};
  sendAll(frame + report);
}
