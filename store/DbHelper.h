#pragma once
#include <memory>
#include <string>

#include "store/MqttInfo.h"
#include "store/db_plugin.h"

class RtspHost;

// The process's data store: channels, web users, RTSP credentials and the
// MQTT settings in one SQLite file. Every operation prepares its own
// statement with bound parameters; results are 1 for success, 0 for failure.
class DbHelper {
 public:
  using ChannelCallback = void (*)(char const* name, char const* rtsp_url, char const* rtmp_url,
                                   int collector, void* context);

  // adminPasswordMd5: the initial administrator password digest (32 lowercase
  // hex digits) that the initial admin row receives, in hashed form.
  explicit DbHelper(std::string adminPasswordMd5 = "21232f297a57a5a743894a0e4a801fc3");
  ~DbHelper();

  int open(char const* path);

  int channelAdd(char const* name, char const* rtsp_url, char const* rtmp_url, int collector);
  int channelDel(char const* name);
  void channelSearch(ChannelCallback callback, void* context);

  int saveUser(char const* user, char const* pwd);
  int removeUser(char const* user);
  int login(char const* user, char const* pwd);

  int addAuth(char const* user, char const* pwd);
  int removeAuth(char const* user);
  void authLoad(RtspHost* host);

  int saveMQTT(MQTT_INFO* info);
  int getMQTT(MQTT_INFO* info);

  // The connection, for the search handlers that run their own statements.
  db_plugin* plugin() { return db_.get(); }

 private:
  void convertAuthToHa1();
  void upgradeUserPassword(char const* user, char const* pwd);

  std::string adminPasswordMd5_;
  std::unique_ptr<db_plugin> db_;
};
