// The cloud link's life cycle in this process against a real broker: a stop
// that meets a callback waiting to reconnect, and a start after it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "MqttPeers.h"
#include "cloud/CloudHelper.h"

namespace {

using namespace std::chrono_literals;
using vtx::test::MqttBroker;

int connectionsOf(MqttBroker const& broker, std::string const& clientId) {
  std::string text = broker.log();
  std::string mark = " as " + clientId + " (";
  int count = 0;
  for (std::size_t pos = text.find(mark); pos != std::string::npos; pos = text.find(mark, pos + 1)) ++count;
  return count;
}

TEST(CloudLink, StopWhileWaitingToReconnectLeavesNoClientBehind) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  CloudHelper cloud;
  MQTT_INFO info{};
  std::snprintf(info.ip, sizeof info.ip, "127.0.0.1");
  std::snprintf(info.clientid, sizeof info.clientid, "vtx-link");
  info.port = broker.port();
  ASSERT_EQ(cloud.startCloud(&info), 0);
  ASSERT_TRUE(vtx::test::eventually([&] { return broker.subscriptions("vtx-link", "rtmp/+/+") == 1; }, 10s));

  broker.stop();
  std::this_thread::sleep_for(500ms);  // the lost connection's callback is in its 3-second wait now
  cloud.stopCloud();
  ASSERT_TRUE(broker.start());
  std::this_thread::sleep_for(5s);  // longer than the wait plus an attempt
  EXPECT_EQ(connectionsOf(broker, "vtx-link"), 1) << broker.log();

  // A stopped link starts again, with its subscription.
  ASSERT_EQ(cloud.startCloud(&info), 0);
  EXPECT_TRUE(vtx::test::eventually([&] { return broker.subscriptions("vtx-link", "rtmp/+/+") == 2; }, 10s));
  EXPECT_EQ(cloud.startCloud(&info), -1);  // already started: the running client keeps its settings
  cloud.stopCloud();
}

TEST(CloudLink, StartWithNothingListeningKeepsTryingUntilStopped) {
  MqttBroker broker;  // configured, not started yet
  CloudHelper cloud;
  MQTT_INFO info{};
  std::snprintf(info.ip, sizeof info.ip, "127.0.0.1");
  std::snprintf(info.clientid, sizeof info.clientid, "vtx-late");
  info.port = broker.port();
  ASSERT_EQ(cloud.startCloud(&info), 0);
  std::this_thread::sleep_for(4s);  // at least one failed attempt and one retry
  ASSERT_TRUE(broker.start());
  EXPECT_TRUE(vtx::test::eventually([&] { return broker.subscriptions("vtx-late", "rtmp/+/+") == 1; }, 15s))
      << broker.log();
  cloud.stopCloud();
}

}  // namespace
