#pragma once
#include <memory>

#include "store/MqttInfo.h"

class RtmpHost;

// The MQTT link to a remote controller: subscribes to "rtmp/+/+" and runs
// the pusher commands it receives, replying on "<topic>/reply".
class CloudHelper {
 public:
  CloudHelper();
  ~CloudHelper();

  int startCloud(MQTT_INFO* info);  // 0 when the connection attempt was started
  void stopCloud();
  void setRtmpHost(RtmpHost* host);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
