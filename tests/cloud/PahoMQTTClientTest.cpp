// The MQTT client wrapper against a real broker: one client at a time,
// nothing after close, empty messages, and the broker's refusal reaching the
// failure callback.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "MqttPeers.h"
#include "cloud/PahoMQTTClient.h"

namespace {

using namespace std::chrono_literals;
using vtx::test::MqttBroker;
using vtx::test::ReplyWatcher;

// Tests PahoMQTTClient directly against MqttBroker. Each test connects through connectTo with one
// Events record as the callback context, then polls the counters the callbacks raise; the counters
// are atomic because the test thread reads them while callbacks update them. A 0 from connect only
// means the attempt started, and the outcome arrives later through onConnect or onConnectFailure.
// ReplyWatcher confirms published messages at the broker, and broker logs show which client ids
// got in.
struct Events {
  std::atomic<int> connected{0};
  std::atomic<int> failed{0};
  std::atomic<int> lastFailureCode{0};
};

void onConnect(void* context, MQTTAsync_successData*) { ++static_cast<Events*>(context)->connected; }
// The code is stored before failed is raised, so once a test sees failed == 1 the code is already
// there. Missing data gives 0.
void onConnectFailure(void* context, MQTTAsync_failureData* data) {
  auto* events = static_cast<Events*>(context);
  events->lastFailureCode = data ? data->code : 0;
  ++events->failed;
}
void onDisconnect(void*, MQTTAsync_successData*) {}
void onDisconnectFailure(void*, MQTTAsync_failureData*) {}
void onLost(void*, char*) {}
// The callback owns both the message and the topic and must free them. Returning 1 tells Paho the
// message was handled.
int onMessage(void*, char* topic, int, MQTTAsync_message* message) {
  MQTTAsync_freeMessage(&message);
  MQTTAsync_free(topic);
  return 1;
}
void onDelivered(void*, MQTTAsync_token) {}

// The URI has no scheme, just address and port. events is the context every callback receives.
int connectTo(PahoMQTTClient& client, unsigned short port, char const* clientId, char const* user,
              char const* password, Events& events) {
  std::string uri = "127.0.0.1:" + std::to_string(port);
  return client.connect(uri.c_str(), clientId, user, password, onConnect, onConnectFailure, onDisconnect,
                        onDisconnectFailure, onLost, onMessage, onDelivered, &events);
}

// While one connection is held, a second connect returns -1. Its callbacks never fire, and the
// broker never sees that client id.
TEST(PahoMQTTClient, SecondConnectIsRefusedAndTheFirstClientKeepsWorking) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  ReplyWatcher watcher(broker.port());
  ASSERT_TRUE(watcher.subscribed(10s));

  Events first, second;
  PahoMQTTClient client;
  ASSERT_EQ(connectTo(client, broker.port(), "wrapper-a", "", "", first), 0);
  EXPECT_EQ(connectTo(client, broker.port(), "wrapper-b", "", "", second), -1);
  ASSERT_TRUE(vtx::test::eventually([&] { return first.connected == 1; }, 10s));

  // An empty payload is still a message.
  ASSERT_EQ(client.publish("w/a/empty/reply", "", 0), 0);
  std::string text = "hello";
  ASSERT_EQ(client.publish("w/a/text/reply", text.data(), static_cast<int>(text.size())), 0);
  // "missing" would mean no reply line at all. The empty payload must arrive as "".
  EXPECT_EQ(watcher.reply("w/a/empty/reply", 10s).value_or("missing"), "");
  EXPECT_EQ(watcher.reply("w/a/text/reply", 10s).value_or(""), "hello");
  EXPECT_EQ(client.subscribe("rtmp/+/+"), 0);
  EXPECT_EQ(client.unsubscribe("rtmp/+/+"), 0);
  EXPECT_EQ(second.connected + second.failed, 0);
  EXPECT_NE(broker.log().find("as wrapper-a ("), std::string::npos);
  EXPECT_EQ(broker.log().find("wrapper-b"), std::string::npos);
  client.close();
}

// After close, reconnect, publish, subscribe and unsubscribe all return -1, and a second close is
// harmless. A new connect reusing the same Events brings connected to 2.
TEST(PahoMQTTClient, NothingActsAfterCloseUntilTheNextConnect) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  Events events;
  PahoMQTTClient client;
  ASSERT_EQ(connectTo(client, broker.port(), "wrapper-close", "", "", events), 0);
  ASSERT_TRUE(vtx::test::eventually([&] { return events.connected == 1; }, 10s));
  client.close();
  client.close();  // a second close finds nothing to do

  EXPECT_EQ(client.reconnect(), -1);
  EXPECT_EQ(client.publish("w/x/y/reply", "x", 1), -1);
  EXPECT_EQ(client.subscribe("rtmp/+/+"), -1);
  EXPECT_EQ(client.unsubscribe("rtmp/+/+"), -1);
  EXPECT_TRUE(vtx::test::eventually(
      [&] { return broker.log().find("Client wrapper-close disconnected") != std::string::npos; }, 10s));

  ASSERT_EQ(connectTo(client, broker.port(), "wrapper-close", "", "", events), 0);
  EXPECT_TRUE(vtx::test::eventually([&] { return events.connected == 2; }, 10s));
  client.close();
}

TEST(PahoMQTTClient, WrongPasswordReachesTheFailureCallbackWithTheBrokersCode) {
  MqttBroker broker("vtx", "right");
  ASSERT_TRUE(broker.start()) << broker.log();
  Events refused, accepted;
  PahoMQTTClient wrong, right;
  // Both connect calls return 0 because the refusal only arrives later, through the failure
  // callback.
  ASSERT_EQ(connectTo(wrong, broker.port(), "wrapper-wrong", "vtx", "wrong", refused), 0);
  ASSERT_EQ(connectTo(right, broker.port(), "wrapper-right", "vtx", "right", accepted), 0);
  ASSERT_TRUE(vtx::test::eventually([&] { return refused.failed == 1; }, 15s));
  EXPECT_EQ(refused.lastFailureCode, 5);  // not authorised
  EXPECT_EQ(refused.connected, 0);
  EXPECT_TRUE(vtx::test::eventually([&] { return accepted.connected == 1; }, 10s));
  wrong.close();
  right.close();
}

}  // namespace
