#pragma once
// Real media peers for the API tests: the test camera as a channel source
// and ffprobe as an RTSP viewer.
#include <memory>
#include <string>

#include "support/TestSupport.h"

namespace vtx::test {

// The camera with two open mounts, /aac (H.264 + AAC) and /pcmu (H.264 + PCMU).
class Camera {
 public:
  explicit Camera(TempDir const& dir);
  bool ready() const { return ready_; }
  std::string url(std::string const& mount) const;

 private:
  unsigned short port_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

// One bounded ffprobe over RTP/TCP: the codec names of the streams it found,
// one a line, or the errors it met (such as "401 Unauthorized").
std::string probe(std::string const& url);
// Whether `url` opens with H.264 video within the timeout: a proxied source
// has to answer its own DESCRIBE before viewers find the stream.
bool playsH264(std::string const& url, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// ffprobe printing a line per packet for as long as the stream lasts.
class Viewer {
 public:
  Viewer(TempDir const& dir, std::string const& url, std::string const& name);
  int packets() const;  // lines printed so far
  bool running() { return process_.running(); }

 private:
  std::string log_;
  ChildProcess process_;
};

}  // namespace vtx::test
