#pragma once
// Real MQTT peers for the cloud tests: a mosquitto broker on a loopback port,
// mosquitto_pub for commands and a mosquitto_sub that collects replies.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/TestSupport.h"

namespace vtx::test {

class MqttBroker {
 public:
  // With a user, anonymous clients are refused and only that user with that
  // password gets in.
  explicit MqttBroker(std::string user = "", std::string password = "");
  ~MqttBroker();

  bool start();  // on the same port every time; true once it listens
  void stop();
  unsigned short port() const { return port_; }
  std::string log() const;  // every run so far
  // How often the broker received a subscription to `filter` from `clientId`.
  int subscriptions(std::string const& clientId, std::string const& filter) const;

 private:
  TempDir dir_;
  unsigned short port_;
  int runs_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// Publishes one message at QoS 1 and waits for mosquitto_pub to finish.
bool publishMqtt(unsigned short port, std::string const& topic, std::string const& payload);

// Collects every message on "+/+/+/reply" from the moment it is subscribed.
class ReplyWatcher {
 public:
  explicit ReplyWatcher(unsigned short port);
  bool subscribed(std::chrono::milliseconds timeout);
  // The payload of the first reply on `topic`, once it has arrived.
  std::optional<std::string> reply(std::string const& topic, std::chrono::milliseconds timeout);

 private:
  TempDir dir_;
  ChildProcess process_;
};

}  // namespace vtx::test
