// The MQTT broker settings of the cloud link: store and restart, and read
// back without the password.
#include <cstring>
#include <string>

#include "app/HttpHelper.h"
#include "cloud/CloudHelper.h"
#include "store/DbHelper.h"
#include "web/HttpReply.h"
#include "web/HttpRequest.h"
#include "web/HttpVars.h"

namespace {

// Longest values of the request variables, plus the terminator.
constexpr std::size_t kClientIdSize = 50;
constexpr std::size_t kIpSize = 50;
constexpr std::size_t kPortSize = 10;
constexpr std::size_t kUserNameSize = 20;
constexpr std::size_t kPasswordSize = 50;

// Absent variables read as empty, longer ones cut to their limit.
template <std::size_t N>
void readBodyVar(HttpRequest const& req, char const* name, char (&buf)[N]) {
  static_assert(N > 0);
  getHttpVar(req.body, name, buf, N);
}

template <std::size_t N>
void copyField(char (&field)[N], char const* value) {
  std::strncpy(field, value, N - 1);
  field[N - 1] = '\0';
}

bool linkConfigured(MQTT_INFO const& info) {
  return info.ip[0] != '\0' && info.clientid[0] != '\0' && info.port > 0;
}

}  // namespace

void HttpHelper::handle_cluster_save(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;

  char clientid[kClientIdSize], ip[kIpSize], port[kPortSize], username[kUserNameSize], password[kPasswordSize];
  readBodyVar(req, "clientid", clientid);
  readBodyVar(req, "ip", ip);
  readBodyVar(req, "port", port);
  readBodyVar(req, "username", username);
  readBodyVar(req, "password", password);
  int portNumber = static_cast<int>(parseDecimal(port));  // at most 9 characters: fits

  // An empty client id clears the settings, so nothing else is checked then.
  if (clientid[0] != '\0' && (ip[0] == '\0' || portNumber <= 0)) {
    resMsg(c, kReply400, messageBody("[ip],[port] not allow empty").c_str());
    return;
  }

  MQTT_INFO info;
  std::memset(&info, 0, sizeof info);
  copyField(info.clientid, clientid);
  copyField(info.ip, ip);
  copyField(info.username, username);
  copyField(info.password, password);
  info.port = portNumber;
  if (!db_ || !db_->saveMQTT(&info)) {
    resMsg(c, kReply400, messageBody("save failed.").c_str());
    return;
  }

  if (cloud_) {
    cloud_->stopCloud();  // even when the settings did not change
    MQTT_INFO stored;
    std::memset(&stored, 0, sizeof stored);
    if (db_->getMQTT(&stored) && linkConfigured(stored)) cloud_->startCloud(&stored);
  }
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_cluster_get(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;

  MQTT_INFO info;
  std::memset(&info, 0, sizeof info);
  if (db_) db_->getMQTT(&info);
  // The stored password is never sent back.
  std::string body = "{\"clientid\":\"" + jsonEscape(info.clientid) + "\",";
  body += "\"ip\":\"" + jsonEscape(info.ip) + "\",";
  body += "\"port\":\"" + std::to_string(info.port) + "\",";
  body += "\"username\":\"" + jsonEscape(info.username) + "\",";
  body += "\"password\":\"\"}";
  resMsg(c, kReply200, body.c_str());
}
