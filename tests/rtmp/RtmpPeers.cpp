/*
 * Runs the external peers for relay tests: an nginx instance that posts play, done and update
 * notifications to the relay's API, a Python camera simulator serving two RTSP mounts, and ffprobe
 * as an RTMP player. The player's CSV output is parsed into stream codecs and per-medium
 * timestamps. Each peer keeps its files in its own temp folder and must be constructed, then
 * started, before its URL is played.
 */
#include "RtmpPeers.h"

#include <cstdio>
#include <sstream>

namespace vtx::test {

using namespace std::chrono_literals;

// Every temp path nginx writes to is placed inside the folder. The notify prefix gets play, done
// and notice appended, so on_update posts to /api/rtmp/notice.
NginxRtmp::NginxRtmp(unsigned short httpPort) : port_(freePort()) {
  std::string const d = dir_.path();
  std::string const notify = "http://127.0.0.1:" + std::to_string(httpPort) + "/api/rtmp/";
  writeFile(dir_.file("nginx.conf"),
            "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
            "daemon off;\nmaster_process on;\nworker_processes 1;\n"
            "pid " + d + "/nginx.pid;\nerror_log " + d + "/error.log info;\n"
            "events { worker_connections 64; }\n"
            "http { access_log off; client_body_temp_path " + d + "/body; proxy_temp_path " + d + "/proxy;\n"
            "  fastcgi_temp_path " + d + "/fastcgi; uwsgi_temp_path " + d + "/uwsgi; scgi_temp_path " + d + "/scgi; }\n"
            "rtmp { server { listen 127.0.0.1:" + std::to_string(port_) + ";\n"
            "  application live { live on; idle_streams on; notify_method post;\n"
            "    on_play " + notify + "play; on_done " + notify + "done; on_update " + notify + "notice;\n"
            "    notify_update_timeout 10s; } } }\n");
}

// Readiness is only the RTMP port accepting within 5 s. nginx's stdout goes to nginx.out, and its
// error log goes to error.log, which log() reads.
bool NginxRtmp::start() {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/sbin/nginx", "-p", dir_.path(), "-e", dir_.file("error.log"), "-c",
                               dir_.file("nginx.conf")},
      dir_.path(), dir_.file("nginx.out"));
  return waitForPort(port_, 5s);
}

// Resetting the pointer makes a second stop() a no-op, and log() still reads error.log from the
// folder afterwards.
void NginxRtmp::stop() {
  if (process_) process_->stop();
  process_.reset();
}

std::string NginxRtmp::url(std::string const& stream) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
}

std::string NginxRtmp::log() const { return readFile(dir_.file("error.log")); }

Camera::Camera(unsigned short port) : port_(port) {}

// GST_DEBUG enables the rtspclient category at level 4 without colour codes, which keeps
// camera.log plain text for searches.
bool Camera::start() {
  std::vector<std::string> argv = {"/usr/bin/python3", sourceDir() + "/tests/peers/camera.py", "--port",
                                   std::to_string(port_), "--mount", "/aac=h264+aac", "--mount", "/pcmu=h264+pcmu"};
  process_ = std::make_unique<ChildProcess>(argv, dir_.path(), dir_.file("camera.log"),
                                            std::vector<std::string>{"GST_DEBUG=rtspclient:4", "GST_DEBUG_NO_COLOR=1"});
  return process_->waitForLog("camera ready", 20s);
}

// Unlike NginxRtmp::stop, the process object is kept, so log() still reads the camera's log after
// stopping.
void Camera::stop() {
  if (process_) process_->stop();
}

std::string Camera::url(std::string const& mount) const {
  return "rtsp://127.0.0.1:" + std::to_string(port_) + mount;
}

bool PlayerReport::hasStream(std::string const& codec) const {
  for (auto const& s : streams) {
    if (s == codec) return true;
  }
  return false;
}

// The check fails when the medium is absent or has fewer than count packets. All packets are
// checked, not just the first count. Equal neighbours are allowed, but the last must exceed the
// first: 0,0,3 passes while 5,5,5 fails.
bool PlayerReport::increasing(std::string const& medium, size_t count) const {
  auto it = packets.find(medium);
  if (it == packets.end() || it->second.size() < count) return false;
  auto const& pts = it->second;
  for (size_t i = 1; i < pts.size(); ++i) {
    if (pts[i] < pts[i - 1]) return false;
  }
  return pts.back() > pts.front();
}

PlayerReport playRtmp(std::string const& url, int packets) {
  // An ffprobe waiting on an idle stream ignores SIGTERM: KILL bounds it.
  std::string const cmd = "timeout -s KILL 40 ffprobe -v error -rw_timeout 30000000 "
                          "-show_entries stream=codec_name,sample_rate:packet=codec_type,pts "
                          "-read_intervals %+#" + std::to_string(packets) + " -of csv '" + url + "' 2>/dev/null";
  PlayerReport report;
  // The whole output is read before parsing. When popen fails, raw stays empty and the report has
  // no streams or packets.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) report.raw.append(buf, n);
    pclose(p);
  }
  std::istringstream lines(report.raw);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    // A row "packet,video,1200" appends 1200 to packets["video"], while rows with an empty or N/A
    // pts are dropped. A row "stream,aac,44100" keeps everything after "stream,", giving
    // "aac,44100".
    if (fields.size() >= 3 && fields[0] == "packet" && !fields[2].empty() && fields[2] != "N/A") {
      report.packets[fields[1]].push_back(std::stol(fields[2]));
    } else if (fields.size() >= 2 && fields[0] == "stream") {
      report.streams.push_back(line.substr(7));
    }
  }
  return report;
}

// Matches do not overlap: "aa" in "aaaa" counts 2.
size_t occurrences(std::string const& log, std::string const& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

}  // namespace vtx::test
