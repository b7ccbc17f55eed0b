#pragma once
// A scripted RTSP viewer for server tests: one blocking TCP connection to
// 127.0.0.1, requests with CSeq and Session filled in, responses and
// interleaved frames parsed with the project's own RTSP parser. Every wait
// is bounded.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/RtspParser.h"

namespace vtx::test {

class TestViewer {
 public:
  using Millis = std::chrono::milliseconds;
  static constexpr Millis kWait{5000};

  struct Response {
    int status = 0;  // 0: none arrived
    media::RtspHeaders headers;
    std::string body;
    std::string header(std::string const& name) const { return headers.get(name).value_or(""); }
  };

  explicit TestViewer(unsigned short port);
  ~TestViewer();
  TestViewer(TestViewer const&) = delete;
  TestViewer& operator=(TestViewer const&) = delete;

  bool connected() const { return fd_ >= 0; }
  // `headers`: extra lines, each ending in \r\n. Adds the Session header
  // once a SETUP response gave one (unless `headers` names one itself).
  Response request(std::string const& method, std::string const& uri, std::string const& headers = "",
                   std::string const& body = "", Millis timeout = kWait);
  std::string const& session() const { return session_; }
  void forgetSession() { session_.clear(); }
  void sendRaw(std::string const& bytes);

  // Waits until `count` frames arrived on `channel` in all (true) or the
  // timeout passed (false).
  bool waitForFrames(std::uint8_t channel, std::size_t count, Millis timeout = kWait);
  std::vector<std::string> const& frames(std::uint8_t channel) { return frames_[channel]; }
  // True when the server closed the connection within the timeout.
  bool waitForClose(Millis timeout = kWait);
  void close();

 private:
  bool readSome(Millis timeout);  // false on timeout or close
  bool nextItem(media::RtspItem& item);

  int fd_ = -1;
  bool closedByPeer_ = false;
  unsigned cseq_ = 0;
  std::string session_;
  media::RtspStreamParser parser_;
  std::map<std::uint8_t, std::vector<std::string>> frames_;
};

// The stream's URL on the local server.
std::string rtspUrl(unsigned short port, std::string const& path);

}  // namespace vtx::test
