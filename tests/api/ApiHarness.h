#pragma once
// The whole server binary in a temporary working directory, and a client
// that logs in and talks to its HTTP API over a raw loopback socket.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestSupport.h"

namespace vtx::test {

// The initial administrator logs in with the MD5 digest of "admin".
inline constexpr char kAdminPwd[] = "21232f297a57a5a743894a0e4a801fc3";

struct ApiReply {
  int status = 0;
  std::string head;  // status line and headers, up to the empty line
  std::string body;  // the chunked body decoded
  bool wellFramed = false;  // one chunk then the last chunk, no Content-Length

  Json::Value json() const;
  std::string text() const { return head + "\r\n" + body; }  // for failure output
  std::string message() const { return json()["message"].asString(); }
  // One member of every "data" row, in order.
  std::vector<std::string> column(char const* member) const;
};

// Percent-encodes every byte that is not a letter or a digit.
std::string formEncode(std::string_view text);

// The server process: vtx.conf with free ports and no online report.
class ServerProcess {
 public:
  explicit ServerProcess(TempDir const& dir);
  ~ServerProcess();

  bool start();  // waits until the HTTP port accepts connections
  void kill();   // SIGKILL, as a crash would
  std::string log() const;

  unsigned short const http;
  unsigned short const rtsp;

 private:
  TempDir const& dir_;
  std::unique_ptr<ChildProcess> child_;
  int starts_ = 0;
};

class ApiClient {
 public:
  explicit ApiClient(unsigned short port) : port_(port) {}

  bool login(std::string const& user = "admin", std::string const& pwd = kAdminPwd);
  ApiReply post(std::string const& path, std::string const& body) const;
  ApiReply get(std::string const& pathAndQuery) const;
  void forget() { cookie_.clear(); }

 private:
  ApiReply send(std::string const& method, std::string const& target, std::string const& body) const;

  unsigned short port_;
  std::string cookie_;
};

// A fresh server, logged in as the administrator.
class ApiFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(api.login()) << server.log();
  }
  std::string dbPath() const { return dir.file("data.db"); }

  TempDir dir;
  ServerProcess server{dir};
  ApiClient api{server.http};
};

// Rows of a query on an SQLite file, columns joined by "|", rows by "\n".
std::string dbRows(std::string const& path, std::string const& sql);
// Runs statements on an SQLite file from a connection of its own.
bool dbExec(std::string const& path, std::string const& sql);

}  // namespace vtx::test
