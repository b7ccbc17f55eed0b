#pragma once
// A local HTTP endpoint on 127.0.0.1 that records every request head it
// gets, answers it or stays silent, and notes when the client hangs up.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vtx::test {

struct CaughtRequest {
  std::string method;
  std::string path;
  std::string version;
  std::vector<std::pair<std::string, std::string>> query;  // in order, not decoded
  std::map<std::string, std::string> headers;             // names in lower case
  std::chrono::steady_clock::time_point arrived;
};

class ReportCatcher {
 public:
  enum class Mode { Answer, Silent };
  explicit ReportCatcher(Mode mode = Mode::Answer);
  ~ReportCatcher();
  ReportCatcher(ReportCatcher const&) = delete;
  ReportCatcher& operator=(ReportCatcher const&) = delete;

  unsigned short port() const { return port_; }
  std::vector<CaughtRequest> requests() const;
  size_t count() const;
  size_t accepted() const { return accepted_; }
  size_t closedByClient() const { return closedByClient_; }

 private:
  struct Client {
    int fd;
    std::string head;
    bool answered = false;
  };
  void loop();
  void readFrom(Client& client, bool& gone);

  Mode mode_;
  int listenFd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> accepted_{0};
  std::atomic<size_t> closedByClient_{0};
  mutable std::mutex mutex_;
  std::vector<CaughtRequest> requests_;
  std::thread thread_;
};

}  // namespace vtx::test
