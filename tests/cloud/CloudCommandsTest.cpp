// The pusher commands over MQTT, end to end through a real broker: a cloud
// link and a pusher registry in this process, mosquitto_pub as the remote
// controller and mosquitto_sub reading the replies.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "MqttPeers.h"
#include "cloud/CloudHelper.h"
#include "rtmp/PusherCommands.h"
#include "rtmp/RtmpHost.h"
#include "rtmp/RtmpPusher.h"

namespace {

using namespace std::chrono_literals;
using vtx::test::MqttBroker;
using vtx::test::ReplyWatcher;

// The link's MQTT client id; SetUpTestSuite waits until the broker shows this id subscribed to
// rtmp/+/+.
constexpr char kClientId[] = "vtx-commands";

// The exact bytes of a reply: a tab-indented, one-member object with no trailing newline.
std::string replyWith(std::string const& message) { return "{\n\t\"message\" : \"" + message + "\"\n}"; }

// Zero-fills the record and sets only the address, client id and port; snprintf keeps each string
// within its array.
MQTT_INFO settingsFor(unsigned short port, char const* clientId) {
  MQTT_INFO info{};
  std::snprintf(info.ip, sizeof info.ip, "127.0.0.1");
  std::snprintf(info.clientid, sizeof info.clientid, "%s", clientId);
  info.port = port;
  return info;
}

// Both ends of the relay point at closed loopback ports: a started pusher
// just keeps retrying.
void addChannels(RtmpHost& host) {
  // One port from freePort serves both URLs. nortmp gets an empty RTMP URL, which the play cases
  // expect to be reported as pusher not found.
  std::string closed = std::to_string(vtx::test::freePort());
  host.add("cam1", ("rtsp://127.0.0.1:" + closed + "/cam1").c_str(), ("rtmp://127.0.0.1:" + closed + "/live/cam1").c_str());
  host.add("nortmp", ("rtsp://127.0.0.1:" + closed + "/nortmp").c_str(), "");
}

struct PusherState {
  bool running = false;
  unsigned viewers = 0;
};

// Reads both values under the host's mutex so they come from one moment; an unknown name gives a
// stopped pusher with no viewers.
PusherState stateOf(RtmpHost& host, char const* name) {
  std::lock_guard<std::mutex> lock(host.mutex());
  RtmpPusher* pusher = host.get(name);
  if (!pusher) return {};
  return {pusher->isRunning(), pusher->viewerCount()};
}

// One broker, link and reply reader for the whole suite; each case starts
// from fresh, idle pushers.
class MqttCommands : public testing::Test {
 protected:
  // Runs once for all cases, in a set order. The registry is handed to the link before startCloud.
  // The reply watcher is created only after the broker shows the link's subscription, so commands
  // are sent only once both ends are listening.
  static void SetUpTestSuite() {
    broker_ = new MqttBroker();
    ASSERT_TRUE(broker_->start()) << broker_->log();
    host_ = new RtmpHost();
    cloud_ = new CloudHelper();
    cloud_->setRtmpHost(host_);
    MQTT_INFO info = settingsFor(broker_->port(), kClientId);
    ASSERT_EQ(cloud_->startCloud(&info), 0);
    ASSERT_TRUE(vtx::test::eventually([] { return broker_->subscriptions(kClientId, "rtmp/+/+") == 1; }, 10s))
        << broker_->log();
    watcher_ = new ReplyWatcher(broker_->port());
    ASSERT_TRUE(watcher_->subscribed(10s));
  }

  // Deletes the watcher first and the broker last, then clears the pointers; stopCloud is skipped
  // when set-up never created the link.
  static void TearDownTestSuite() {
    delete watcher_;
    if (cloud_) cloud_->stopCloud();
    delete cloud_;
    delete host_;
    delete broker_;
    watcher_ = nullptr;
    cloud_ = nullptr;
    host_ = nullptr;
    broker_ = nullptr;
  }

  // The ASSERT makes every case fail at once when suite set-up stopped before the link existed.
  void SetUp() override {
    ASSERT_NE(cloud_, nullptr);
    addChannels(*host_);
  }

  // Sends the command and returns its reply ("" when none came).
  static std::string command(std::string const& topic, std::string const& payload) {
    // The publish result is only expected, not asserted, so a failed send still waits the full
    // time and then yields an empty reply.
    EXPECT_TRUE(vtx::test::publishMqtt(broker_->port(), topic, payload));
    // The reply topic is the command topic with /reply appended; the wait lasts up to 10 seconds.
    return watcher_->reply(topic + "/reply", 10s).value_or("");
  }

  // Static raw pointers shared by every case in this suite and in the parameterised table derived
  // from it.
  static MqttBroker* broker_;
  static RtmpHost* host_;
  static CloudHelper* cloud_;
  static ReplyWatcher* watcher_;
};

MqttBroker* MqttCommands::broker_ = nullptr;
RtmpHost* MqttCommands::host_ = nullptr;
CloudHelper* MqttCommands::cloud_ = nullptr;
ReplyWatcher* MqttCommands::watcher_ = nullptr;

// One row of the table: the topic word and payload, the exact reply message, and cam1's running
// state and viewer count afterwards.
struct CommandCase {
  char const* name;
  char const* word;  // the command word as the topic spells it
  std::string payload;
  char const* message;
  bool playingBefore;  // cam1 started with the viewer "c1" first
  bool runningAfter;
  unsigned viewersAfter;
};

std::ostream& operator<<(std::ostream& os, CommandCase const& c) { return os << c.word << " " << c.payload; }

class MqttCommandTable : public MqttCommands, public testing::WithParamInterface<CommandCase> {};

TEST_P(MqttCommandTable, RepliesOnTheTopicAndActsOnThePusher) {
  CommandCase const& c = GetParam();
  // The pre-play goes straight through PusherCommands, not MQTT, so only the command under test
  // produces a reply.
  if (c.playingBefore) {
    ASSERT_EQ(PusherCommands::play(*host_, "cam1", "", "c1"), PusherCommands::Result::Ok);
  }
  // The case name becomes the topic's last level, so each case waits on its own reply topic and a
  // late reply from another case cannot match.
  std::string topic = std::string("rtmp/") + c.word + "/" + c.name;
  EXPECT_EQ(command(topic, c.payload), replyWith(c.message));
  // Read right after the reply with no wait, because the reply is sent only once the command has
  // acted.
  PusherState after = stateOf(*host_, "cam1");
  EXPECT_EQ(after.running, c.runningAfter);
  EXPECT_EQ(after.viewers, c.viewersAfter);
}

// The command word matches in any case. name and clientid count only as JSON strings, so a number
// is reported as empty. play needs clientid only when tcurl is given, and without it adds no
// viewer. done and stop on an unknown channel still answer ok and change nothing. done stops the
// pusher only when its last viewer leaves. A payload that parses but is not an object is reported
// as a missing name, not a parse error.
INSTANTIATE_TEST_SUITE_P(
    Commands, MqttCommandTable,
    testing::Values(
        CommandCase{"play_starts_the_pusher", "play", R"({"name":"cam1","clientid":"c1"})", "ok", false, true, 1},
        CommandCase{"play_in_capitals", "PLAY", R"({"name":"cam1","clientid":"c1"})", "ok", false, true, 1},
        CommandCase{"play_second_viewer", "play", R"({"name":"cam1","clientid":"c2"})", "ok", true, true, 2},
        CommandCase{"play_without_tcurl_and_clientid", "play", R"({"name":"cam1"})", "ok", false, true, 0},
        CommandCase{"play_without_name", "play", R"({"clientid":"c1"})", "[name] not allow empty", false, false, 0},
        CommandCase{"play_name_is_a_number", "play", R"({"name":7,"clientid":"c1"})", "[name] not allow empty",
                    false, false, 0},
        CommandCase{"play_tcurl_without_clientid", "play", R"({"tcurl":"rtmp://a/live","name":"cam1"})",
                    "[clientid] not allow empty", false, false, 0},
        CommandCase{"play_clientid_is_a_number", "play", R"({"tcurl":"rtmp://a/live","name":"cam1","clientid":3})",
                    "[clientid] not allow empty", false, false, 0},
        CommandCase{"play_unknown_channel", "play", R"({"name":"ghost","clientid":"c1"})", "pusher not found", false,
                    false, 0},
        CommandCase{"play_channel_without_rtmp_url", "play", R"({"name":"nortmp","clientid":"c1"})",
                    "pusher not found", false, false, 0},
        CommandCase{"done_last_viewer_stops", "done", R"({"name":"cam1","clientid":"c1"})", "ok", true, false, 0},
        CommandCase{"done_other_viewer_keeps_running", "done", R"({"name":"cam1","clientid":"c9"})", "ok", true, true,
                    1},
        CommandCase{"done_without_clientid", "done", R"({"name":"cam1"})", "[name] and [clientid] not allow empty",
                    true, true, 1},
        CommandCase{"done_unknown_channel", "done", R"({"name":"ghost","clientid":"c1"})", "ok", true, true, 1},
        CommandCase{"stop_running_pusher", "stop", R"({"name":"cam1"})", "ok", true, false, 0},
        CommandCase{"stop_in_capitals", "Stop", R"({"name":"cam1"})", "ok", true, false, 0},
        CommandCase{"stop_name_is_a_number", "stop", R"({"name":1})", "[name] not allow empty", true, true, 1},
        CommandCase{"stop_unknown_channel", "stop", R"({"name":"x"})", "ok", true, true, 1},
        CommandCase{"notice_update_play_keeps_running", "notice",
                    R"({"call":"UPDATE_PLAY","name":"cam1","clientid":"c1"})", "ok", true, true, 1},
        CommandCase{"notice_without_call", "notice", R"({"name":"cam1","clientid":"c1"})",
                    "[call],[name],[clientid] not allow empty", true, true, 1},
        CommandCase{"not_json", "done", "{name: cam1}", "json parse error.", true, true, 1},
        CommandCase{"empty_payload", "play", "", "json parse error.", false, false, 0},
        CommandCase{"array_payload_has_no_members", "stop", R"(["name","cam1"])", "[name] not allow empty", true,
                    true, 1},
        CommandCase{"string_payload_has_no_members", "play", R"("cam1")", "[name] not allow empty", false, false,
                    0}),
    [](testing::TestParamInfo<CommandCase> const& info) { return std::string(info.param.name); });

// Neither rtmp/update nor the over-long topic may get a reply. tooLong has 506 characters, so its
// reply topic would need 512, one past the 511 that still fits.
TEST_F(MqttCommands, OtherWordsAndTopicsTooLongForAReplyGetNone) {
  std::string fits = "rtmp/stop/" + std::string(495, 'a');  // 505 characters: its reply topic has 511
  std::string tooLong = fits + "b";
  ASSERT_TRUE(vtx::test::publishMqtt(broker_->port(), "rtmp/update/x", R"({"name":"cam1"})"));
  ASSERT_TRUE(vtx::test::publishMqtt(broker_->port(), tooLong, R"({"name":"cam1"})"));
  EXPECT_EQ(command(fits, R"({"name":"cam1"})"), replyWith("ok"));
  // Commands are handled in order, so anything for the two above came first.
  EXPECT_FALSE(watcher_->reply("rtmp/update/x/reply", 0ms).has_value());
  // A zero timeout only checks replies already received, without waiting.
  EXPECT_FALSE(watcher_->reply(tooLong + "/reply", 0ms).has_value());
}

TEST_F(MqttCommands, ReplyComesAfterTheStoppedRelayHasEnded) {
  // A full play then done over MQTT with the same client id, so done removes the only viewer.
  ASSERT_EQ(command("rtmp/play/order", R"({"name":"cam1","clientid":"c1"})"), replyWith("ok"));
  ASSERT_TRUE(stateOf(*host_, "cam1").running);
  ASSERT_EQ(command("rtmp/done/order", R"({"name":"cam1","clientid":"c1"})"), replyWith("ok"));
  EXPECT_FALSE(stateOf(*host_, "cam1").running);  // no waiting: the reply is the signal
}

// The link is started without setRtmpHost, so there is no registry for commands to act on.
TEST(MqttCommandsWithoutRegistry, AreAnsweredRtmpInstanceNull) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  CloudHelper cloud;
  MQTT_INFO info = settingsFor(broker.port(), "vtx-no-registry");
  ASSERT_EQ(cloud.startCloud(&info), 0);
  ASSERT_TRUE(vtx::test::eventually([&] { return broker.subscriptions("vtx-no-registry", "rtmp/+/+") == 1; }, 10s));
  ReplyWatcher watcher(broker.port());
  ASSERT_TRUE(watcher.subscribed(10s));
  // Both publishes go out before either reply is awaited, and each reply is then looked up by its
  // own topic. done has no clientid on purpose.
  ASSERT_TRUE(vtx::test::publishMqtt(broker.port(), "rtmp/play/n", R"({"name":"cam1"})"));
  ASSERT_TRUE(vtx::test::publishMqtt(broker.port(), "rtmp/done/n", R"({"name":"cam1"})"));
  EXPECT_EQ(watcher.reply("rtmp/play/n/reply", 10s).value_or(""), replyWith("rtmp instance null."));
  // Validation comes before the registry check.
  EXPECT_EQ(watcher.reply("rtmp/done/n/reply", 10s).value_or(""),
            replyWith("[name] and [clientid] not allow empty"));
  // Stopped here, before the locals are destroyed in reverse order.
  cloud.stopCloud();
}

}  // namespace
