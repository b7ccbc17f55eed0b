#pragma once
// A scripted RTSP server on a loopback port for client tests. The test
// thread drives it step by step: accept, expect a method, reply, send
// interleaved bytes, close. Every wait is bounded.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vtx::test {

struct FakeRequest {
  std::string method;
  std::string uri;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;

  std::string header(std::string const& name) const;  // "" when absent
};

class FakeRtspPeer {
 public:
  using Millis = std::chrono::milliseconds;
  static constexpr Millis kWait{5000};

  FakeRtspPeer();
  ~FakeRtspPeer();
  FakeRtspPeer(FakeRtspPeer const&) = delete;
  FakeRtspPeer& operator=(FakeRtspPeer const&) = delete;

  unsigned short port() const { return port_; }
  std::string url(std::string const& path = "/stream") const;

  // Waits for the next client connection (closing any current one).
  bool accept(Millis timeout = kWait);
  // Reads the next request, skipping interleaved frames the client sends.
  // nullopt (and failure() set) on another method, timeout or close.
  std::optional<FakeRequest> expect(std::string const& method, Millis timeout = kWait);
  // The client's answer to a request the peer sent: method "RTSP/1.0",
  // uri the status code.
  std::optional<FakeRequest> expectResponse(Millis timeout = kWait) { return expect("RTSP/1.0", timeout); }
  // "RTSP/1.0 <status> <reason>", the request's CSeq, `headers` (each line
  // ending in \r\n), Content-Length for a body.
  void reply(FakeRequest const& request, int status, std::string const& headers = "", std::string const& body = "");
  void send(std::string const& bytes);
  void sendInterleaved(std::uint8_t channel, std::string const& payload);
  void close();
  // True when the client closed its end (read returns 0) within `timeout`.
  bool waitForClientClose(Millis timeout = kWait);
  // Interleaved frames received from the client so far (channel, payload).
  std::vector<std::pair<std::uint8_t, std::string>> const& framesFromClient() const { return frames_; }
  std::string const& failure() const { return failure_; }

 private:
  bool fill(Millis timeout);  // reads more into buffer_
  bool takeFrame();           // consumes one interleaved frame from buffer_

  int listener_ = -1;
  int connection_ = -1;
  unsigned short port_ = 0;
  std::string buffer_;
  std::vector<std::pair<std::uint8_t, std::string>> frames_;
  std::string failure_;
};

// A typical two-track SDP (H.264 + PCMU) with relative controls.
std::string fakeSdp();

}  // namespace vtx::test
