/*
 * Test helpers that locate the source and build trees, make scoped temp folders, run forked child
 * processes, talk to loopback TCP ports and read and write whole files. ChildProcess keeps the
 * child's pid until running() or stop() reaps it, then sets it to -1 so later calls return the
 * stored wait status. waitForLog and waitForPort are both built on eventually, which polls every
 * 20 ms until a deadline. exchange uses a short receive timeout so its read loop can keep checking
 * its own deadline.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vtx::test {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string sourceDir() {
  // The environment variable wins; the compiled-in default is used only when the variable is
  // unset.
  const char* s = std::getenv("VTX_SOURCE_DIR");
  return s ? s : VTX_DEFAULT_SOURCE_DIR;
}

std::string binaryDir() {
  const char* s = std::getenv("VTX_BINARY_DIR");
  return s ? s : VTX_DEFAULT_BINARY_DIR;
}

TempDir::TempDir() {
  // mkdtemp rewrites the six X's in place, so the template must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/vtx-test-XXXXXX";
  char* p = mkdtemp(tmpl);
  // If mkdtemp fails, the path falls back to /tmp itself.
  path_ = p ? p : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The prefix check keeps the /tmp fallback from being removed, because "/tmp" does not start
  // with "/tmp/vtx-test-". The error_code overload keeps the destructor from throwing.
  if (path_.rfind("/tmp/vtx-test-", 0) == 0) fs::remove_all(path_, ec);
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::string workDir, std::string logFile,
                           std::vector<std::string> extraEnv)
    : logFile_(std::move(logFile)) {
  // The parent returns at once, holding the child's pid, or -1 if fork failed; only the child runs
  // the rest.
  pid_ = fork();
  if (pid_ != 0) return;
  // Child: own process group so that a stop reaches its children too.
  setpgid(0, 0);
  // The log is truncated on each start, and both stdout (1) and stderr (2) go to it.
  int fd = open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  // With stdin on /dev/null, a child that reads input gets end-of-file and does not wait on the
  // test's terminal.
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  // Exit codes 126 (chdir failed) and 127 (exec failed) follow shell conventions, so they show up
  // in the status that stop() returns.
  if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
  // putenv keeps the pointer it is given, so each entry is duplicated to stay valid up to the
  // exec.
  for (auto& e : extraEnv) putenv(strdup(e.c_str()));
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// The destructor allows 2 s before SIGKILL, less than stop()'s 3 s default.
ChildProcess::~ChildProcess() { stop(milliseconds(2000)); }

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  // With WNOHANG, waitpid returns 0 while the child is alive. Once it is reaped, status_ keeps the
  // result and pid_ is cleared, so no later call waits on a reused pid.
  pid_t r = waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int ChildProcess::stop(milliseconds grace) {
  if (pid_ <= 0) return status_;
  // The negative pid signals the process group that the child made with setpgid. The plain kill
  // still reaches the child if it has not yet called setpgid.
  kill(-pid_, SIGTERM);
  kill(pid_, SIGTERM);
  auto deadline = steady_clock::now() + grace;
  // Each check goes through running(), which reaps the child as soon as it exits.
  while (steady_clock::now() < deadline) {
    if (!running()) return status_;
    std::this_thread::sleep_for(milliseconds(20));
  }
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  // After SIGKILL the wait blocks until the child is gone.
  waitpid(pid_, &status_, 0);
  pid_ = -1;
  return status_;
}

// The whole file is read on each call, so waitForLog reads the full log again on every 20 ms poll.
std::string ChildProcess::log() const { return readFile(logFile_); }

bool ChildProcess::waitForLog(const std::string& text, milliseconds timeout) {
  return eventually([&] { return log().find(text) != std::string::npos; }, timeout);
}

// Binding to port 0 makes the kernel choose the port. The socket is closed before the caller uses
// the port, so another process can take it in between.
unsigned short freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

static int connectLoopback(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool waitForPort(unsigned short port, milliseconds timeout) {
  return eventually(
      [&] {
        // Each probe opens and closes a real connection, which the server sees as a short-lived
        // client.
        int fd = connectLoopback(port);
        if (fd < 0) return false;
        close(fd);
        return true;
      },
      timeout);
}

std::string exchange(unsigned short port, const std::string& request, milliseconds timeout) {
  int fd = connectLoopback(port);
  if (fd < 0) return "";
  // The 100 ms SO_RCVTIMEO makes recv return periodically, so a peer that stays silent cannot hold
  // the loop past `timeout`.
  timeval tv{};
  tv.tv_sec = 0;
  tv.tv_usec = 100 * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE in the test process. A failed send
    // ends the sending, but whatever the server already replied is still read.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[4096];
  auto deadline = steady_clock::now() + timeout;
  while (steady_clock::now() < deadline) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // 0 means the peer closed the connection. A negative result (the receive timeout) just loops
    // until the deadline, so a silent server also yields "".
    if (n == 0) break;
    if (n > 0) reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

bool eventually(const std::function<bool()>& condition, milliseconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  for (;;) {
    // The condition is checked before the deadline, so even a zero timeout evaluates it once.
    if (condition()) return true;
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

bool haveProgram(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  // The shell's `command -v` exits with 0 only when it finds the name.
  return std::system(cmd.c_str()) == 0;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace vtx::test
