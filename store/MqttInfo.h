#pragma once

// The MQTT settings record. Users zero it before filling it, so every text
// field stays terminated even when filled to its limit.
struct MQTT_INFO {
  char ip[51];
  char username[21];
  char password[51];
  char clientid[51];  // empty: no MQTT settings exist
  int port;
};
