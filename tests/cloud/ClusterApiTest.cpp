// The whole server with a real broker: MQTT settings through the cluster
// API, the link at start from stored settings, a broker that goes away and
// comes back, and a broker that refuses the password.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "MqttPeers.h"
#include "store/DbHelper.h"

namespace {

using namespace std::chrono_literals;
using vtx::test::ChildProcess;
using vtx::test::MqttBroker;
using vtx::test::TempDir;

// Drives the vantorix server binary as a child process over HTTP with curl, reads or seeds its
// SQLite file directly, and watches what a mosquitto broker logs about the MQTT link. Server owns
// a temporary folder holding vtx.conf. start launches the binary there, and login stores the
// session cookie that every later post and get sends. The tests observe the link through the
// broker's log lines for subscriptions, connects and disconnects, and through the server's own
// log. The same constant is DbHelper's constructor argument in seed and the pwd field sent by
// login.
constexpr char kAdminPasswordMd5[] = "21116c86a1014b6bfdd29734201ca434";

// Counts overlapping matches because each search resumes one past the last hit, so "aaa" holds
// "aa" twice. An empty part counts text.size()+1.
int countOf(std::string const& text, std::string const& part) {
  int count = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

// Returns the first column of the first row as text. A failed open, prepare or step, or a NULL
// value, all give an empty string, so a missing table and an empty value cannot be told apart. The
// handle is closed even when the open failed, because sqlite3_open_v2 may still hand one back.
std::string query(std::string const& db, std::string const& sql) {
  sqlite3* h = nullptr;
  std::string out;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
      out = reinterpret_cast<char const*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return out;
}

// Status 0 with an empty body means curl produced no output at all.
struct Reply {
  int status = 0;
  std::string body;
};

// The server binary in its own folder, on free ports, with a curl client
// that keeps the session cookie.
class Server {
 public:
  // Writes vtx.conf with the HTTP port, a second free port for RTSP that is not kept, and an empty
  // report_host. The file must exist before start, since the binary runs in this folder.
  Server() : http_(vtx::test::freePort()) {
    vtx::test::writeFile(dir_.file("vtx.conf"), "{\"http\":" + std::to_string(http_) + ",\"rtsp\":" +
                                                    std::to_string(vtx::test::freePort()) +
                                                    ",\"report_host\":\"\"}");
  }

  std::string dbPath() const { return dir_.file("data.db"); }

  // The binary runs with the temporary folder as its working directory, so it finds vtx.conf and
  // creates data.db there. The result is waitForPort's answer for the HTTP port within 10 s.
  bool start() {
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{vtx::test::binaryDir() + "/vantorix"},
                                              dir_.path(), dir_.file("server.log"));
    return vtx::test::waitForPort(http_, 10s);
  }
  // Dereferences process_, so it is only valid after start.
  ChildProcess& process() { return *process_; }
  std::string log() const { return vtx::test::readFile(dir_.file("server.log")); }

  // The body goes through a file and --data-binary so that &, % and newlines reach the server
  // unchanged. -b and -c both name the cookie file, so the session cookie set by login is sent and
  // kept up to date.
  Reply post(std::string const& path, std::string const& body) {
    vtx::test::writeFile(dir_.file("body"), body);
    return curl("-b " + dir_.file("cookies") + " -c " + dir_.file("cookies") + " --data-binary @" +
                dir_.file("body") + " http://127.0.0.1:" + std::to_string(http_) + path);
  }
  Reply get(std::string const& path) {
    return curl("-b " + dir_.file("cookies") + " http://127.0.0.1:" + std::to_string(http_) + path);
  }
  // True only when the login reply has status 200. The cookie it sets is what stops later requests
  // from getting 401.
  bool login() { return post("/api/login", std::string("user=admin&pwd=") + kAdminPasswordMd5).status == 200; }

 private:
  // -w appends a newline and the status code after the body, so the last newline splits the
  // output. For example, "{...}\n200" gives status 200 and body "{...}", and a body that ends in
  // its own newline keeps it. stderr is dropped, and --max-time bounds each request at 10 s.
  static Reply curl(std::string const& args) {
    std::string cmd = "curl -s --max-time 10 -w '\\n%{http_code}' " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    Reply reply;
    std::size_t cut = out.rfind('\n');
    if (cut == std::string::npos) return reply;
    reply.status = std::atoi(out.c_str() + cut + 1);
    reply.body = out.substr(0, cut);
    return reply;
  }

  TempDir dir_;
  unsigned short http_;
  std::unique_ptr<ChildProcess> process_;
};

// Builds the form body for /api/cluster/save with a fixed loopback address and the user vtx.
std::string saveBody(std::string const& clientId, unsigned short port, std::string const& password) {
  return "clientid=" + clientId + "&ip=127.0.0.1&port=" + std::to_string(port) + "&username=vtx&password=" +
         password;
}

// The exact text /api/cluster/get is expected to return. The port is a quoted string, and the
// password always comes back empty.
std::string settingsJson(std::string const& clientId, std::string const& ip, std::string const& port,
                         std::string const& user) {
  return "{\"clientid\":\"" + clientId + "\",\"ip\":\"" + ip + "\",\"port\":\"" + port + "\",\"username\":\"" +
         user + "\",\"password\":\"\"}";
}

// Settings and one channel written before the server starts.
void seed(std::string const& dbPath, unsigned short brokerPort, char const* clientId, char const* password) {
  // Writes the MQTT row and one channel before the server starts, so the link comes only from
  // stored settings. A failed ASSERT here returns from seed alone, not from the calling test. The
  // channel URLs point at a free port where nothing is started.
  DbHelper db(kAdminPasswordMd5);
  ASSERT_TRUE(db.open(dbPath.c_str()));
  MQTT_INFO info{};
  std::snprintf(info.ip, sizeof info.ip, "127.0.0.1");
  std::snprintf(info.clientid, sizeof info.clientid, "%s", clientId);
  std::snprintf(info.username, sizeof info.username, "vtx");
  std::snprintf(info.password, sizeof info.password, "%s", password);
  info.port = brokerPort;
  ASSERT_TRUE(db.saveMQTT(&info));
  std::string closed = std::to_string(vtx::test::freePort());
  ASSERT_TRUE(db.channelAdd("cam1", ("rtsp://127.0.0.1:" + closed + "/cam1").c_str(),
                            ("rtmp://127.0.0.1:" + closed + "/live/cam1").c_str(), 0));
}

// A save connects and subscribes once, and get echoes the settings without the password while the
// table keeps it. A save with an empty clientid then deletes the row and disconnects. No reconnect
// follows, and the password never reaches the server log.
TEST(ClusterApi, SavedSettingsConnectTheLinkAndAnEmptyClientIdStopsIt) {
  MqttBroker broker("vtx", "s3cret-pass");
  ASSERT_TRUE(broker.start()) << broker.log();
  Server server;
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.login());

  Reply saved = server.post("/api/cluster/save", saveBody("vtx-api", broker.port(), "s3cret-pass"));
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "{ \"message\": \"ok\" }");
  // Exactly one subscription line for this client id and filter must appear in the broker log.
  ASSERT_TRUE(vtx::test::eventually([&] { return broker.subscriptions("vtx-api", "rtmp/+/+") == 1; }, 10s))
      << server.log() << broker.log();
  // The trailing newline makes this match the whole log line, not just a prefix of a longer port.
  EXPECT_NE(server.log().find("Successful connection to 127.0.0.1:" + std::to_string(broker.port()) + "\n"),
            std::string::npos);

  Reply got = server.get("/api/cluster/get");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, settingsJson("vtx-api", "127.0.0.1", std::to_string(broker.port()), "vtx"));
  EXPECT_EQ(query(server.dbPath(), "select password from tbMQTT"), "s3cret-pass");  // the broker needs it

  // Clearing is accepted with only clientid, ip and port. The empty clientid decides it, and port
  // 1 is not checked against a broker.
  Reply cleared = server.post("/api/cluster/save", "clientid=&ip=127.0.0.1&port=1");
  EXPECT_EQ(cleared.status, 200);
  EXPECT_EQ(cleared.body, "{ \"message\": \"ok\" }");
  EXPECT_TRUE(vtx::test::eventually(
      [&] { return broker.log().find("Client vtx-api disconnected") != std::string::npos; }, 10s));
  // After clearing, get falls back to empty strings and port "0".
  EXPECT_EQ(server.get("/api/cluster/get").body, settingsJson("", "", "0", ""));
  EXPECT_EQ(query(server.dbPath(), "select count(*) from tbMQTT"), "0");
  // One " as vtx-api (" connect line after the wait means the client never came back after the
  // disconnect.
  std::this_thread::sleep_for(4s);  // longer than a retry would wait
  EXPECT_EQ(countOf(broker.log(), " as vtx-api ("), 1);
  EXPECT_EQ(server.log().find("s3cret-pass"), std::string::npos);
  EXPECT_TRUE(server.process().running());
}

struct BadSave {
  char const* name;
  char const* body;
};

// Lets gtest print the request body when a parameterised case fails.
std::ostream& operator<<(std::ostream& os, BadSave const& c) { return os << c.body; }

class ClusterApiRejects : public testing::TestWithParam<BadSave> {};

// A valid save to a port with no broker comes first. Each malformed body must then get 400, and
// get must still show the first settings unchanged.
TEST_P(ClusterApiRejects, ClientIdWithoutAddressOrPortChangesNothing) {
  Server server;
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.login());
  // Nothing listens on this port, so saving it succeeds while the link cannot connect.
  std::string closed = std::to_string(vtx::test::freePort());  // the link just keeps retrying
  ASSERT_EQ(server.post("/api/cluster/save", "clientid=keep&ip=127.0.0.1&port=" + closed + "&username=u&password=p")
                .status,
            200);

  Reply rejected = server.post("/api/cluster/save", GetParam().body);
  EXPECT_EQ(rejected.status, 400);
  EXPECT_EQ(rejected.body, "{ \"message\": \"[ip],[port] not allow empty\" }");
  EXPECT_EQ(server.get("/api/cluster/get").body, settingsJson("keep", "127.0.0.1", closed, "u"));
}

// Zero, missing, non-numeric and negative ports, and an empty ip, all get the same message. The
// lambda turns each case's name into the test name suffix.
INSTANTIATE_TEST_SUITE_P(Saves, ClusterApiRejects,
                         testing::Values(BadSave{"port_zero", "clientid=c&ip=127.0.0.1&port=0"},
                                         BadSave{"port_missing", "clientid=c&ip=127.0.0.1"},
                                         BadSave{"port_letters", "clientid=c&ip=127.0.0.1&port=abc"},
                                         BadSave{"port_negative", "clientid=c&ip=127.0.0.1&port=-5"},
                                         BadSave{"ip_empty", "clientid=c&ip=&port=1883"}),
                         [](testing::TestParamInfo<BadSave> const& info) { return std::string(info.param.name); });

// Both endpoints answer 401 without a session, and the refused save writes no row.
TEST(ClusterApi, NeedsASessionAndCutsLongValuesAndEscapesThem) {
  Server server;
  ASSERT_TRUE(server.start()) << server.log();
  EXPECT_EQ(server.post("/api/cluster/save", "clientid=c&ip=1.2.3.4&port=1").status, 401);
  EXPECT_EQ(server.get("/api/cluster/get").status, 401);
  EXPECT_EQ(query(server.dbPath(), "select count(*) from tbMQTT"), "0");

  ASSERT_TRUE(server.login());
  EXPECT_EQ(server.get("/api/cluster/get").body, settingsJson("", "", "0", ""));
  std::string longId(60, 'x');
  // The 60-character clientid is stored as 49 characters. The port "+42x" is read as 42. The
  // percent-escapes in username decode to a quote, a backslash and a three-byte UTF-8 sequence.
  std::string body = "clientid=" + longId + "&ip=127.0.0.1&port=+42x&username=a%22b%5Cc%E2%82%AC";
  ASSERT_EQ(server.post("/api/cluster/save", body).status, 200);
  EXPECT_EQ(server.get("/api/cluster/get").body,
            settingsJson(std::string(49, 'x'), "127.0.0.1", "42", "a\\\"b\\\\c\xe2\x82\xac"));
}

// The server links to an anonymous broker from seeded settings. After the broker stops it logs a
// loss and reconnects. Once the broker is back on the same port it subscribes again and answers a
// play command for the seeded channel.
TEST(CloudLinkProcess, BrokerBackAfterALossMeansConnectedAndSubscribedAgain) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  Server server;
  seed(server.dbPath(), broker.port(), "vtx-restart", "");
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(vtx::test::eventually([&] { return broker.subscriptions("vtx-restart", "rtmp/+/+") == 1; }, 10s))
      << server.log();

  broker.stop();
  ASSERT_TRUE(server.process().waitForLog("Connection lost cause: ", 10s)) << server.log();
  EXPECT_NE(server.log().find(", Reconnecting\n"), std::string::npos);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(broker.start());
  // The count reaches 2 because broker.log() joins the logs of both runs.
  ASSERT_TRUE(vtx::test::eventually([&] { return broker.subscriptions("vtx-restart", "rtmp/+/+") == 2; }, 15s))
      << server.log();

  // The watcher must hold its subscription before the publish, or the reply would go by unseen.
  vtx::test::ReplyWatcher watcher(broker.port());
  ASSERT_TRUE(watcher.subscribed(10s));
  ASSERT_TRUE(vtx::test::publishMqtt(broker.port(), "rtmp/play/back", R"({"name":"cam1","clientid":"c1"})"));
  EXPECT_EQ(watcher.reply("rtmp/play/back/reply", 10s).value_or(""), "{\n\t\"message\" : \"ok\"\n}");
}

// Seeded with the wrong password, the link keeps retrying and failing. Meanwhile HTTP still
// answers, the process stays up, the password stays out of the log and no subscription reaches the
// broker.
TEST(CloudLinkProcess, RefusedPasswordIsRetriedWhileTheServerKeepsServing) {
  MqttBroker broker("vtx", "right-pass");
  ASSERT_TRUE(broker.start()) << broker.log();
  Server server;
  seed(server.dbPath(), broker.port(), "vtx-refused", "wrong-pass");
  ASSERT_TRUE(server.start()) << server.log();

  // Each round is a 3-second wait plus the attempt itself.
  ASSERT_TRUE(vtx::test::eventually(
      [&] { return countOf(server.log(), "Connection failed, Reconnecting\n") >= 3; }, 30s))
      << server.log();
  Reply version = server.get("/api/version");
  EXPECT_EQ(version.status, 200);
  EXPECT_TRUE(server.process().running());
  EXPECT_EQ(server.log().find("Successful connection"), std::string::npos);
  EXPECT_EQ(server.log().find("wrong-pass"), std::string::npos);
  EXPECT_EQ(broker.subscriptions("vtx-refused", "rtmp/+/+"), 0);
}

}  // namespace
