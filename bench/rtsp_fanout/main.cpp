// Fan-out benchmark: one 4 Mbit/s H.264 source proxied by the whole server
// to 1, 10 and 50 viewers over RTP/TCP. Prints the server's CPU time and
// resident memory per viewer count as a table.
//
//   rtsp_fanout [path/to/vantorix] [seconds measured per row]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FanoutViewer.h"
#include "SyntheticSource.h"
#include "store/DbHelper.h"

namespace {

// At 25 frames a second this is 20,000 bytes a frame from the source.
constexpr unsigned kSourceBitsPerSecond = 4000000;
constexpr int kViewerCounts[] = {1, 10, 50};

// Binds port 0 to get a free port from the kernel, then closes it so the server can take it.
unsigned short freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A port counts as listening when a loopback connect to it succeeds.
bool listening(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// User plus system CPU seconds of a process.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Parsing starts after the last ')' because the process name may hold spaces; the next field is
  // field 3, so utime and stime are fields 14 and 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  // Both values are in clock ticks, converted with the system tick rate.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double residentMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

pid_t startServer(std::string const& binary, std::string const& dir) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child works in the temporary directory so relative paths, such as ./www and the files
  // written there, resolve inside it.
  if (chdir(dir.c_str()) != 0) _exit(126);
  FILE* log = std::freopen("server.log", "w", stdout);
  // stderr joins stdout in server.log when the redirect worked.
  if (log) dup2(fileno(stdout), 2);
  execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
  // 127 is reached only if execl fails; 126 above means chdir failed.
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  // The default binary comes from the build macro VTX_SERVER_BINARY.
  std::string binary = std::filesystem::absolute(argc > 1 ? argv[1] : VTX_SERVER_BINARY).string();
  int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  char pattern[] = "/tmp/vtx-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);

  // The source starts first because its URL goes into the channel table.
  SyntheticSource source(kSourceBitsPerSecond);
  {
    // The scope closes the database before the server opens it.
    DbHelper db;
    if (!db.open((dir + "/data.db").c_str()) || !db.channelAdd("bench", source.url().c_str(), "", 0)) {
      std::fprintf(stderr, "cannot write the channel into %s/data.db\n", dir.c_str());
      return 1;
    }
  }
  unsigned short rtspPort = freePort(), httpPort = freePort();
  // An empty report_host turns the online report off in MainServer::Start.
  std::ofstream(dir + "/vtx.conf") << "{\"http\":" << httpPort << ",\"rtsp\":" << rtspPort
                                   << ",\"report_host\":\"\"}";
  pid_t server = startServer(binary, dir);
  // Waits up to 100 × 100 ms for the RTSP port to accept, then another second before measuring.
  for (int i = 0; i < 100 && !listening(rtspPort); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Memory at idle is the baseline for the per-viewer RSS column.
  double idleMiB = residentMiB(server);

  std::printf("source: %.1f Mbit/s H.264 over RTP/TCP; %d s measured per row; server idle RSS %.1f MiB\n\n",
              kSourceBitsPerSecond / 1e6, seconds, idleMiB);
  std::printf("%8s %12s %8s %18s %10s %16s %18s\n", "viewers", "CPU s", "CPU %", "CPU ms/viewer/s", "RSS MiB",
              "RSS KiB/viewer", "Mbit/s per viewer");
  int status = 0;
  for (int count : kViewerCounts) {
    std::vector<std::unique_ptr<FanoutViewer>> viewers;
    for (int i = 0; i < count; ++i) viewers.push_back(std::make_unique<FanoutViewer>(rtspPort, "bench"));
    auto allFlowing = [&] {
      for (auto& v : viewers)
        if (!v->playing() || v->mediaBytes() == 0) return false;
      return true;
    };
    // Waits up to 30 s for every viewer to be playing and to have received media.
    for (int i = 0; i < 300 && !allFlowing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!allFlowing()) {
      std::printf("%8d  viewers did not all start\n", count);
      status = 1;
      break;
    }
    // The first 2 s of flow are left out of the measurement.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto bytes = [&] {
      std::uint64_t sum = 0;
      for (auto& v : viewers) sum += v->mediaBytes();
      return sum;
    };
    double cpu0 = cpuSeconds(server);
    std::uint64_t bytes0 = bytes();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double cpu = cpuSeconds(server) - cpu0;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Payload bytes per viewer per second: 10 viewers receiving 50,000,000 bytes in 10 s gives
    // 50e6 × 8 / 10 / 10 / 1e6 = 4 Mbit/s.
    double mbits = static_cast<double>(bytes() - bytes0) * 8 / elapsed / count / 1e6;
    double rss = residentMiB(server);
    bool failed = false;
    for (auto& v : viewers) failed = failed || v->failed();
    std::printf("%8d %12.2f %8.1f %18.3f %10.1f %16.1f %18.2f%s\n", count, cpu, cpu / elapsed * 100,
                cpu * 1000 / elapsed / count, rss, (rss - idleMiB) * 1024 / count, mbits,
                failed ? "  (a viewer failed)" : "");
    // Destroying the viewers joins their threads and closes their sockets.
    viewers.clear();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the source is paused and reset
  }

  // SIGTERM first, up to 3 s for exit, then SIGKILL and a blocking reap.
  kill(server, SIGTERM);
  for (int i = 0; i < 30 && waitpid(server, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  // The temporary directory with its database, config and log is removed.
  std::filesystem::remove_all(dir);
  return status;
}
