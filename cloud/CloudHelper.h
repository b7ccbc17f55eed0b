#pragma once
#include <MQTTAsync.h>
#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "store/MqttInfo.h"

class PahoMQTTClient;
class RtmpHost;

// The MQTT link to a remote controller: subscribes to "rtmp/+/+" and runs
// the pusher commands it receives, replying on "<topic>/reply". After a
// failed attempt or a lost connection it tries again every 3 seconds.
//
// startCloud and stopCloud come from the main or the HTTP thread, every
// callback from the MQTT library's threads. The link lock orders the two:
// stopCloud wakes callbacks waiting to reconnect and makes them give up
// before the client is closed. No library call is made under that lock.
class CloudHelper {
 public:
  CloudHelper();
  ~CloudHelper();  // stops the link, so no callback outlives the object
  CloudHelper(CloudHelper const&) = delete;
  CloudHelper& operator=(CloudHelper const&) = delete;

  int startCloud(MQTT_INFO* info);  // 0 when the connection attempt was started
  void stopCloud();
  void setRtmpHost(RtmpHost* host);

  // -1 while not connected; otherwise the client's result for publishing
  // the value's text on the topic.
  int publish(char const* topic, Json::Value const& value);

  void doMsg(char const* topic, MQTTAsync_message* message);
  void handle_rtmp_play(char const* topic, MQTTAsync_message* message);
  void handle_rtmp_done(char const* topic, MQTTAsync_message* message);
  void handle_rtmp_stop(char const* topic, MQTTAsync_message* message);
  void handle_rtmp_notice(char const* topic, MQTTAsync_message* message);

  static void cloud_connect(void* context, MQTTAsync_successData* response);
  static void cloud_connectFailure(void* context, MQTTAsync_failureData* response);
  static void cloud_connlost(void* context, char* cause);
  static void cloud_disConnect(void* context, MQTTAsync_successData* response);
  static void cloud_disConnectFailure(void* context, MQTTAsync_failureData* response);
  static int cloud_msgarrvd(void* context, char* topicName, int topicLen, MQTTAsync_message* message);
  static void cloud_delivered(void* context, MQTTAsync_token token);

 private:
  using CommandRun = std::function<char const*(RtmpHost* host, Json::Value const& payload)>;

  // Reply topic, payload check, the command, then its reply.
  void answer(char const* topic, MQTTAsync_message* message, CommandRun const& run);
  // After a failure or a loss: 3 seconds, then one more attempt unless the
  // link was stopped (or restarted) meanwhile.
  void waitThenReconnect();

  MQTT_INFO settings_{};       // the client refers to its user name and password
  std::string subscribedTopic_;
  std::atomic<RtmpHost*> rtmp_{nullptr};
  std::unique_ptr<PahoMQTTClient> client_;
  std::atomic<int> connected_{0};

  std::mutex linkMutex_;  // settings, topic, started flag, generation
  std::condition_variable linkChanged_;
  bool started_ = false;
  unsigned long generation_ = 0;  // changes at every start and stop
};
