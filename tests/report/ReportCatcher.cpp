/*
 * Serves the catcher on a background thread. The constructor binds a loopback port chosen by the
 * kernel and starts loop, which polls the listener and every open client. Loop buffers each
 * client's bytes until the blank line that ends the request head, parses that head into a
 * CaughtRequest kept under the mutex, and in Answer mode sends a fixed 200 reply. Test threads
 * read results through requests and count, which lock the same mutex, while accepted and
 * closedByClient are atomic counters. The destructor sets stop_ and joins, so the loop ends within
 * one 20 ms poll timeout.
 */
#include "ReportCatcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace vtx::test {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The arrival time is taken when the head is complete, not when the connection opened. The query
// is split on '&' and then at the first '=', and a pair without '=' gets an empty value, so
// "a&b=1" gives {"a",""} and {"b","1"}. Lines without a colon, such as a blank line, are skipped,
// values lose leading spaces, and a repeated header name keeps its last value.
CaughtRequest parseHead(std::string const& head) {
  CaughtRequest r;
  r.arrived = std::chrono::steady_clock::now();
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  std::string target;
  first >> r.method >> target >> r.version;
  size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) {
    std::istringstream pairs(target.substr(q + 1));
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
      size_t eq = pair.find('=');
      r.query.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    }
  }
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    r.headers[lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
  }
  return r;
}

}  // namespace

ReportCatcher::ReportCatcher(Mode mode) : mode_(mode) {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which is read back with getsockname so a test can
  // point the server at it.
  addr.sin_port = 0;
  bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listenFd_, 16);
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { loop(); });
}

ReportCatcher::~ReportCatcher() {
  stop_ = true;
  thread_.join();
  close(listenFd_);
}

std::vector<CaughtRequest> ReportCatcher::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t ReportCatcher::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

void ReportCatcher::loop() {
  std::vector<Client> clients;
  while (!stop_) {
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    for (auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
    // On a timeout or error the loop only re-checks stop_, which bounds the shutdown delay to
    // about 20 ms.
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = accept(listenFd_, nullptr, nullptr);
      if (fd >= 0) {
        clients.push_back({fd, {}});
        ++accepted_;
      }
    }
    // Walking backwards lets a closed client be erased without shifting the entries still to be
    // visited. fds[i] maps to clients[i - 1] because slot 0 is the listener, and a client accepted
    // in this round is appended after all the polled ones, so the mapping still holds.
    for (size_t i = fds.size() - 1; i >= 1; --i) {
      if (!fds[i].revents) continue;
      bool gone = false;
      readFrom(clients[i - 1], gone);
      if (gone) {
        close(clients[i - 1].fd);
        clients.erase(clients.begin() + (i - 1));
      }
    }
  }
  for (auto& c : clients) close(c.fd);
}

void ReportCatcher::readFrom(Client& client, bool& gone) {
  char buf[4096];
  ssize_t n = recv(client.fd, buf, sizeof buf, 0);
  if (n <= 0) {
    ++closedByClient_;
    gone = true;
    return;
  }
  // Once a head is recorded, further bytes such as a body are read and thrown away, so only a
  // later hang-up still has an effect.
  if (client.answered) return;
  client.head.append(buf, static_cast<size_t>(n));
  size_t end = client.head.find("\r\n\r\n");
  if (end == std::string::npos) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // end + 2 keeps the CRLF of the last header line and drops the blank line.
    requests_.push_back(parseHead(client.head.substr(0, end + 2)));
  }
  client.answered = true;
  if (mode_ == Mode::Answer) {
    // Keep-alive on purpose: closing is the client's job once it has the reply.
    static char const reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    send(client.fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
  }
}

}  // namespace vtx::test
