/*
 * Prepares a private folder with a vtx.conf and a data.db seeded with channel rows, then launches
 * the server binary in that folder and talks to its HTTP port with raw requests. The constructor
 * writes both files before start() launches the binary there. callApi stands alone and needs only
 * the HTTP port.
 */
#include "RelayServer.h"

#include <regex>

#include "store/DbHelper.h"

namespace vtx::test {

using namespace std::chrono_literals;

RelayServer::RelayServer(std::vector<ChannelRow> const& channels, std::string const& extraConfig,
                         unsigned short httpPort)
    : http_(httpPort != 0 ? httpPort : freePort()) {
  // The RTSP port is a fresh free port that is not kept anywhere, and an empty report_host is
  // always written. extraConfig is appended after a comma, so it must be bare JSON members, not a
  // whole object.
  std::string conf = "{\"http\":" + std::to_string(http_) + ",\"rtsp\":" + std::to_string(freePort()) +
                     ",\"report_host\":\"\"";
  if (!extraConfig.empty()) conf += "," + extraConfig;
  writeFile(dir_.file("vtx.conf"), conf + "}");
  DbHelper db;
  // Channels are added only when the open succeeds, and each row gets 0 as channelAdd's last
  // argument.
  if (db.open(dir_.file("data.db").c_str())) {
    for (auto const& c : channels) db.channelAdd(c.name.c_str(), c.rtspUrl.c_str(), c.rtmpUrl.c_str(), 0);
  }
}

bool RelayServer::start() {
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{binaryDir() + "/vantorix"}, dir_.path(),
                                            dir_.file("server.log"));
  // Both conditions must hold: the log line within 10 s, then the HTTP port accepting within 5 s.
  // && skips the port wait when the log wait fails.
  return process_->waitForLog("Starting web server", 10s) && waitForPort(http_, 5s);
}

ApiReply callApi(unsigned short port, std::string const& target, std::string const& body,
                 std::string const& method) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "Content-Type: application/x-www-form-urlencoded\r\n" +
                        "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::string const raw = exchange(port, request);
  ApiReply reply;
  // With no CRLF at all, e.g. an empty reply, every field stays empty. headers keeps the final
  // blank line: a status line ending at 15 and a blank line found at 40 give the span 17 to 44.
  auto const lineEnd = raw.find("\r\n");
  if (lineEnd == std::string::npos) return reply;
  reply.statusLine = raw.substr(0, lineEnd);
  auto const headEnd = raw.find("\r\n\r\n");
  if (headEnd != std::string::npos) reply.headers = raw.substr(lineEnd + 2, headEnd + 4 - (lineEnd + 2));
  std::smatch m;
  // The first "message" member anywhere in the raw text is taken, header or body, and only with
  // exactly one space after the colon.
  static std::regex const messageMember("\"message\": \"([^\"]*)\"");
  if (std::regex_search(raw, m, messageMember)) reply.message = m[1];
  return reply;
}

}  // namespace vtx::test
