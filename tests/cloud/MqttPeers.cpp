/*
 * Runs mosquitto, mosquitto_passwd, mosquitto_pub and mosquitto_sub as child processes in
 * temporary folders and reads their log files. MqttBroker writes its config once in the
 * constructor. Each start opens a new numbered log, so log and subscriptions cover every run.
 * ReplyWatcher runs mosquitto_sub printing topic and hex payload, and reply scans that output.
 * Callers must wait for subscribed before publishing anything whose reply they need.
 */
#include "MqttPeers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace vtx::test {
namespace {

using namespace std::chrono_literals;

// Runs a short-lived program to its end (bounded); true when it exited 0.
bool runToEnd(std::vector<std::string> argv, std::string const& workDir) {
  // Waits up to 10 s for the program to exit and gives false if it is still running. stop returns
  // the wait status that WIFEXITED and WEXITSTATUS decode.
  ChildProcess child(std::move(argv), workDir, workDir + "/run.log");
  if (!eventually([&] { return !child.running(); }, 10s)) return false;
  int status = child.stop();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two hex digits per byte, so "6869" gives "hi", and an odd last digit is dropped. std::stoi
// throws on non-hex input, so reply checks the digits before calling this.
std::string fromHex(std::string const& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

MqttBroker::MqttBroker(std::string user, std::string password) : port_(freePort()) {
  // The broker drops to the user mosquitto, which must reach its files.
  chmod(dir_.path().c_str(), 0755);
  // The listener binds only to loopback. Without persistence, each restart begins with no retained
  // state. log_type all produces the connect, disconnect and subscription lines that the tests
  // search for.
  std::string conf = "listener " + std::to_string(port_) + " 127.0.0.1\npersistence false\nlog_type all\n";
  if (user.empty()) {
    conf += "allow_anonymous true\n";
  } else {
    std::string file = dir_.file("passwd");
    // -c creates the file and -b takes the password from the command line. A failure is not
    // checked here and would show as the broker refusing clients.
    runToEnd({"mosquitto_passwd", "-b", "-c", file, user, password}, dir_.path());
    // The file is handed to the mosquitto user when one exists, so the broker can still read it
    // after mode 0600.
    if (passwd const* pw = getpwnam("mosquitto")) {
      int rc = chown(file.c_str(), pw->pw_uid, pw->pw_gid);
      (void)rc;  // the broker's refusal to start would show in its log
    }
    chmod(file.c_str(), 0600);
    conf += "allow_anonymous false\npassword_file " + file + "\n";
  }
  writeFile(dir_.file("broker.conf"), conf);
}

MqttBroker::~MqttBroker() { stop(); }

// Stops any running broker first. The port from the constructor is reused, so clients reconnect to
// the same address, and run N writes brokerN.log.
bool MqttBroker::start() {
  stop();
  ++runs_;
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"mosquitto", "-c", dir_.file("broker.conf")},
                                            dir_.path(), dir_.file("broker" + std::to_string(runs_) + ".log"));
  return waitForPort(port_, 10s);
}

// Resetting an empty pointer does nothing, so stop without a running broker is harmless.
void MqttBroker::stop() { process_.reset(); }

std::string MqttBroker::log() const {
  std::string all;
  for (int run = 1; run <= runs_; ++run) all += readFile(dir_.file("broker" + std::to_string(run) + ".log"));
  return all;
}

// Matches mosquitto's subscription log line ": <client> <qos> <filter>", fixed to QoS 1.
// Subscriptions at another QoS are not counted, and every run's log is searched.
int MqttBroker::subscriptions(std::string const& clientId, std::string const& filter) const {
  std::string text = log();
  std::string line = ": " + clientId + " 1 " + filter + "\n";
  int count = 0;
  for (std::size_t pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1)) ++count;
  return count;
}

// -n is used for an empty payload and -m for any other. True only when mosquitto_pub exits 0.
bool publishMqtt(unsigned short port, std::string const& topic, std::string const& payload) {
  TempDir dir;
  std::vector<std::string> argv = {"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-q", "1",
                                   "-t", topic};
  if (payload.empty()) {
    argv.push_back("-n");
  } else {
    argv.push_back("-m");
    argv.push_back(payload);
  }
  return runToEnd(std::move(argv), dir.path());
}

// -d prints the SUBACK line that subscribed waits for. -F "%t %x" puts the topic, a space and the
// payload in hex on one line, so empty or binary payloads still fit.
ReplyWatcher::ReplyWatcher(unsigned short port)
    // Line-buffered: its output goes to a file that is read while it runs.
    : process_({"stdbuf", "-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-d", "-t", "+/+/+/reply", "-F",
                "%t %x"},
               dir_.path(), dir_.file("sub.log")) {}

bool ReplyWatcher::subscribed(std::chrono::milliseconds timeout) {
  return process_.waitForLog("received SUBACK", timeout);
}

// Each poll rescans the whole log and takes the first complete line whose topic matches exactly
// and whose remainder is even-length hex. Debug lines from -d fail that check. An empty payload
// leaves an empty remainder, which counts as hex and yields "". Repeated calls return the same
// first reply, and a timeout gives nullopt.
std::optional<std::string> ReplyWatcher::reply(std::string const& topic, std::chrono::milliseconds timeout) {
  std::optional<std::string> found;
  std::string start = topic + " ";
  eventually(
      [&] {
        std::string text = process_.log();
        for (std::size_t pos = 0; pos < text.size();) {
          std::size_t end = text.find('\n', pos);
          if (end == std::string::npos) break;  // a line still being written
          std::string line = text.substr(pos, end - pos);
          pos = end + 1;
          if (line.compare(0, start.size(), start) != 0) continue;
          std::string hex = line.substr(start.size());
          bool isHex = hex.size() % 2 == 0;
          for (char ch : hex) isHex = isHex && std::isxdigit(static_cast<unsigned char>(ch));
          if (!isHex) continue;
          found = fromHex(hex);
          return true;
        }
        return false;
      },
      timeout);
  return found;
}

}  // namespace vtx::test
