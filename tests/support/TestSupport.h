#pragma once
// Small helpers shared by the tests: temporary folders, child processes,
// loopback ports and raw socket exchanges. Every wait is bounded.
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace vtx::test {

std::string sourceDir();   // the project's source tree
std::string binaryDir();   // the build tree

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A child process with stdout and stderr sent to a log file. Destruction
// sends SIGTERM, then SIGKILL after a grace period, and reaps it.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::string workDir, std::string logFile,
               std::vector<std::string> extraEnv = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  void signal(int sig);
  // Stops it (SIGTERM, then SIGKILL after `grace`); returns the wait status.
  int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  std::string log() const;  // everything it printed so far
  // Waits until the log contains `text`; false on timeout or exit.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::string logFile_;
  int status_ = 0;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short freePort();
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForPort(unsigned short port, std::chrono::milliseconds timeout);
// Sends `request` to 127.0.0.1:port and reads until the peer closes or the
// timeout passes. Returns what arrived ("" when the connect failed).
std::string exchange(unsigned short port, const std::string& request,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Polls `condition` every 20 ms until it holds or the timeout passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
// True when an executable of that name is on PATH.
bool haveProgram(const std::string& name);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace vtx::test
