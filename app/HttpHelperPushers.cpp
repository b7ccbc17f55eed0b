// The pusher commands as an RTMP server's notification endpoints. No login:
// the callers are servers, so they are admitted by address instead.
#include <cstdio>
#include <string>

#include "app/HttpHelper.h"
#include "rtmp/PusherCommands.h"
#include "web/HttpReply.h"
#include "web/HttpRequest.h"
#include "web/HttpVars.h"

namespace {

// Buffer sizes: one byte more than the longest value each variable may have.
constexpr size_t kTcurlSize = 255;
// Names of up to 99 bytes.
constexpr size_t kNameSize = 100;
// One byte more than kNameSize, so stop accepts names of up to 100 bytes.
constexpr size_t kStopNameSize = 101;
constexpr size_t kClientIdSize = 100;
constexpr size_t kCallSize = 100;

// A body variable that is present and fits; "" otherwise.
template <size_t N>
std::string bodyVar(HttpRequest const& req, char const* name, char (&buf)[N]) {
  // Uses the reported length rather than strlen, so all decoded bytes are kept.
  int const length = getHttpVar(req.body, name, buf, N);
  // Absent, empty and over-long values all read as "" and are then refused as empty by the
  // callers.
  return length > 0 ? std::string(buf, static_cast<size_t>(length)) : std::string();
}

}  // namespace

bool HttpHelper::allowNotifier(HttpConnection* c, HttpRequest const& req) {
  // Callers are admitted by their remote address alone, with no session check.
  if (notifyAllow_.allows(req.remoteAddress)) return true;
  // Each refusal is logged with the URI and the caller's address before the 403 is sent.
  std::printf("refused %s from %s: not in \"notify_allow\"\n", req.uri.c_str(), req.remoteAddress.c_str());
  std::fflush(stdout);
  resMsg(c, kReply403, messageBody("forbidden").c_str());
  return false;
}

void HttpHelper::handle_rtmp_play(HttpConnection* c, HttpRequest const& req) {
  if (!allowNotifier(c, req)) return;
  char tcurlBuf[kTcurlSize], nameBuf[kNameSize], clientBuf[kClientIdSize];
  std::string const tcurl = bodyVar(req, "tcurl", tcurlBuf);
  std::string const name = bodyVar(req, "name", nameBuf);
  std::string const clientid = bodyVar(req, "clientid", clientBuf);
  if (name.empty()) return resMsg(c, kReply400, messageBody("[name] not allow empty").c_str());
  // tcurl is optional, but once it is given a clientid is required as well.
  if (!tcurl.empty() && clientid.empty())
    return resMsg(c, kReply400, messageBody("[clientid] not allow empty").c_str());
  // Only PusherNotFound, or having no RTMP host, gives 404; every other result replies "ok".
  if (!rtmp_ || PusherCommands::play(*rtmp_, name, tcurl, clientid) == PusherCommands::Result::PusherNotFound)
    return resMsg(c, kReply404, messageBody("pusher not found").c_str());
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_rtmp_done(HttpConnection* c, HttpRequest const& req) {
  if (!allowNotifier(c, req)) return;
  char nameBuf[kNameSize], clientBuf[kClientIdSize];
  std::string const name = bodyVar(req, "name", nameBuf);
  std::string const clientid = bodyVar(req, "clientid", clientBuf);
  if (name.empty() || clientid.empty())
    return resMsg(c, kReply400, messageBody("[name] and [clientid] not allow empty").c_str());
  // The result of done is not checked, so this always replies "ok" once both names are present.
  if (rtmp_) PusherCommands::done(*rtmp_, name, clientid);
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_rtmp_stop(HttpConnection* c, HttpRequest const& req) {
  if (!allowNotifier(c, req)) return;
  char nameBuf[kStopNameSize];
  std::string const name = bodyVar(req, "name", nameBuf);
  if (name.empty()) return resMsg(c, kReply400, messageBody("[name] not allow empty").c_str());
  // Without an RTMP host the command is skipped and the reply is still "ok".
  if (rtmp_) PusherCommands::stop(*rtmp_, name);
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_rtmp_notice(HttpConnection* c, HttpRequest const& req) {
  if (!allowNotifier(c, req)) return;
  char callBuf[kCallSize], nameBuf[kNameSize], clientBuf[kClientIdSize];
  std::string const call = bodyVar(req, "call", callBuf);
  std::string const name = bodyVar(req, "name", nameBuf);
  std::string const clientid = bodyVar(req, "clientid", clientBuf);
  // All three variables are required; notice's result is not used.
  if (call.empty() || name.empty() || clientid.empty())
    return resMsg(c, kReply400, messageBody("[call],[name],[clientid] not allow empty").c_str());
  if (rtmp_) PusherCommands::notice(*rtmp_, call, name, clientid);
  resMsg(c, kReply200, messageBody("ok").c_str());
}
