#pragma once
// The whole server in a folder of its own, with channels stored in its
// data.db before it starts, and plain HTTP calls to its endpoints.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vtx::test {

struct ChannelRow {
  std::string name;
  std::string rtspUrl;
  std::string rtmpUrl;
};

class RelayServer {
 public:
  // `extraConfig`: more vtx.conf members, e.g. "\"notify_allow\": [\"10.0.0.0/8\"]";
  // `httpPort` 0 picks a free one.
  explicit RelayServer(std::vector<ChannelRow> const& channels, std::string const& extraConfig = "",
                       unsigned short httpPort = 0);

  // Starts the binary; false when its HTTP server did not come up.
  bool start();
  ChildProcess& process() { return *process_; }
  std::string log() const { return process_ ? process_->log() : std::string(); }
  unsigned short httpPort() const { return http_; }

 private:
  TempDir dir_;
  unsigned short http_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

struct ApiReply {
  std::string statusLine;  // "HTTP/1.1 200 OK"
  std::string headers;     // the header lines after the status line, each ending in \r\n
  std::string message;     // the "message" member of the body
};

// A form POST (or any method) to 127.0.0.1:port; `target` may carry a query.
ApiReply callApi(unsigned short port, std::string const& target, std::string const& body,
                 std::string const& method = "POST");

}  // namespace vtx::test
