#pragma once
#include <json/json.h>

#include "app/HostInfo.h"
#include "app/Settings.h"

// The configuration file "vtx.conf" in the working directory. Holds no
// state: each operation opens and closes the file itself.
class JsonConfig {
 public:
  int Exists();  // 0 when readable, -1 when not
  int CreateDefault();
  int Write(Json::Value value);
  int Read(HOST_INFO* info);  // 0, or -1 when unreadable or not a valid config
  // Our optional members; absent or invalid ones keep the defaults.
  void ReadSettings(Settings* settings);

 private:
  bool parse(Json::Value& root);
};
