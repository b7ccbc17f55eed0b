#include "cloud/CloudHelper.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "cloud/CloudMessages.h"
#include "cloud/PahoMQTTClient.h"

namespace {
constexpr std::chrono::seconds kRetryDelay{3};

void printLine(char const* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}
}  // namespace

CloudHelper::CloudHelper() : client_(std::make_unique<PahoMQTTClient>()) {}

CloudHelper::~CloudHelper() { stopCloud(); }

void CloudHelper::setRtmpHost(RtmpHost* host) { rtmp_ = host; }

int CloudHelper::startCloud(MQTT_INFO* info) {
  if (!info) return -1;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    // The running client still refers to the stored user name and password.
    if (started_) return -1;
    settings_ = *info;
    started_ = true;
    ++generation_;
  }
  char uri[128];
  std::snprintf(uri, sizeof uri, "%s:%d", settings_.ip, settings_.port);
  int rc = client_->connect(uri, settings_.clientid, settings_.username, settings_.password, cloud_connect,
                            cloud_connectFailure, cloud_disConnect, cloud_disConnectFailure, cloud_connlost,
                            cloud_msgarrvd, cloud_delivered, this);
  if (rc != 0) {
    // No callback follows a refused attempt; the next start may try again.
    std::lock_guard<std::mutex> lock(linkMutex_);
    started_ = false;
  }
  return rc;
}

void CloudHelper::stopCloud() {
  std::string topic;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    started_ = false;
    ++generation_;
    connected_ = 0;
    topic.swap(subscribedTopic_);
    // A callback waiting to reconnect holds the library's lock; it must give
    // up before the client calls below can get through.
    linkChanged_.notify_all();
  }
  client_->unsubscribe(topic.c_str());
  client_->close();
}

int CloudHelper::publish(char const* topic, Json::Value const& value) {
  if (connected_ == 0) return -1;
  std::string text = CloudMessages::replyText(value);
  return client_->publish(topic, text.data(), static_cast<int>(text.size()));
}

void CloudHelper::waitThenReconnect() {
  std::unique_lock<std::mutex> lock(linkMutex_);
  if (!started_) return;  // stopped already: nothing to retry, no reason to wait
  unsigned long generation = generation_;
  if (linkChanged_.wait_for(lock, kRetryDelay, [&] { return generation_ != generation; })) return;
  lock.unlock();
  // A stop that comes now has to wait for the library's threads, this one
  // included, before a new client can exist; the old one refuses to reconnect.
  client_->reconnect();
}

void CloudHelper::cloud_connect(void* context, MQTTAsync_successData*) {
  auto* self = static_cast<CloudHelper*>(context);
  {
    std::lock_guard<std::mutex> lock(self->linkMutex_);
    if (!self->started_) return;
    std::printf("Successful connection to %s:%d\n", self->settings_.ip, self->settings_.port);
    std::fflush(stdout);
    self->connected_ = 1;
    // The session is clean, so every connection subscribes afresh.
    self->subscribedTopic_ = CloudMessages::kCommandFilter;
  }
  self->client_->subscribe(CloudMessages::kCommandFilter);
}

void CloudHelper::cloud_connectFailure(void* context, MQTTAsync_failureData*) {
  auto* self = static_cast<CloudHelper*>(context);
  printLine("Connection failed, Reconnecting");
  self->connected_ = 0;
  self->waitThenReconnect();
}

void CloudHelper::cloud_connlost(void* context, char* cause) {
  auto* self = static_cast<CloudHelper*>(context);
  std::printf("Connection lost cause: %s, Reconnecting\n", cause ? cause : "(null)");
  std::fflush(stdout);
  self->connected_ = 0;
  self->waitThenReconnect();
}

void CloudHelper::cloud_disConnect(void* context, MQTTAsync_successData*) {
  printLine("Successful disconnection");
  static_cast<CloudHelper*>(context)->connected_ = 0;
}

void CloudHelper::cloud_disConnectFailure(void* context, MQTTAsync_failureData*) {
  printLine("Disconnect failed");
  static_cast<CloudHelper*>(context)->connected_ = 0;
}

void CloudHelper::cloud_delivered(void*, MQTTAsync_token token) {
  std::printf("Message with token value %d delivery confirmed\n", token);
  std::fflush(stdout);
}

int CloudHelper::cloud_msgarrvd(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
  auto* self = static_cast<CloudHelper*>(context);
  try {
    // topicLen is 0 unless the topic holds a NUL of its own.
    std::string topic = topicLen > 0 ? std::string(topicName, static_cast<std::size_t>(topicLen))
                                     : std::string(topicName);
    std::printf("Message arrived topic: %s message: %.*s\n", topic.c_str(), message->payloadlen,
                static_cast<char const*>(message->payload));
    std::fflush(stdout);
    self->doMsg(topic.c_str(), message);
  } catch (std::exception const& e) {
    std::printf("Command dropped: %s\n", e.what());
    std::fflush(stdout);
  }
  MQTTAsync_freeMessage(&message);
  MQTTAsync_free(topicName);
  return 1;
}

void CloudHelper::doMsg(char const* topic, MQTTAsync_message* message) {
  using CloudMessages::Command;
  Command command = CloudMessages::commandForTopic(topic);
  if (command == Command::None) return;
  if (std::strlen(topic) > CloudMessages::kMaxCommandTopic) {
    std::printf("Command topic longer than %zu characters, dropped\n", CloudMessages::kMaxCommandTopic);
    std::fflush(stdout);
    return;
  }
  switch (command) {
    case Command::Play: handle_rtmp_play(topic, message); break;
    case Command::Done: handle_rtmp_done(topic, message); break;
    case Command::Stop: handle_rtmp_stop(topic, message); break;
    case Command::Notice: handle_rtmp_notice(topic, message); break;
    case Command::None: break;
  }
}
