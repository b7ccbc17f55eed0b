/*
 * Starts the media peers the API tests talk to: a Python camera process serving two RTSP mounts on
 * a free port, and ffprobe run either as a one-shot prober or as a long-running packet viewer.
 * Camera and Viewer each own their ChildProcess for as long as they live. probe shells out through
 * popen and returns whatever ffprobe printed, errors included, so callers search the text.
 */
#include "MediaPeers.h"

#include <algorithm>
#include <cstdio>

namespace vtx::test {

using namespace std::chrono_literals;

// ready_ only records whether "camera ready" appeared in the log within 20 seconds; the
// constructor does not throw when it did not, so callers check ready().
Camera::Camera(TempDir const& dir) : port_(freePort()) {
  std::vector<std::string> argv = {"/usr/bin/python3", sourceDir() + "/tests/peers/camera.py", "--port",
                                   std::to_string(port_), "--mount", "/aac=h264+aac", "--mount", "/pcmu=h264+pcmu"};
  process_ = std::make_unique<ChildProcess>(argv, dir.path(), dir.file("camera.log"));
  ready_ = process_->waitForLog("camera ready", 20s);
}

std::string Camera::url(std::string const& mount) const {
  return "rtsp://127.0.0.1:" + std::to_string(port_) + mount;
}

std::string probe(std::string const& url) {
  // timeout 20 bounds the whole run and -timeout 5000000 (microseconds, so 5 s) bounds the socket
  // wait; 2>&1 folds errors into the output. The URL is wrapped in single quotes, so it must not
  // contain one.
  std::string cmd = "timeout 20 ffprobe -v error -rtsp_transport tcp -timeout 5000000 -show_entries "
                    "stream=codec_name -of csv=p=0 '" + url + "' 2>&1";
  std::string out;
  // When popen fails the result is empty, and callers cannot tell that apart from a probe that
  // printed nothing.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool playsH264(std::string const& url, std::chrono::milliseconds timeout) {
  // Reruns the whole probe until its text contains h264 or the timeout passes; each attempt can
  // itself take up to 20 seconds.
  return eventually([&] { return probe(url).find("h264") != std::string::npos; }, timeout);
}

// stdbuf -oL makes ffprobe flush each packet line, so packets() can count lines while the stream
// is still running.
Viewer::Viewer(TempDir const& dir, std::string const& url, std::string const& name)
    : log_(dir.file(name + ".log")),
      process_({"/usr/bin/stdbuf", "-oL", "ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-timeout", "5000000",
                "-show_entries", "packet=stream_index", "-of", "csv=p=0", url},
               dir.path(), log_) {}

int Viewer::packets() const {
  std::string text = readFile(log_);
  // A partly written last line without its newline is not counted.
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace vtx::test
