// Login sessions, the session check and the version endpoint.
#include <string>

#include "app/HttpHelper.h"
#include "app/Version.h"
#include "store/DbHelper.h"
#include "web/CookieAuth.h"
#include "web/HttpReply.h"
#include "web/HttpRequest.h"
#include "web/HttpVars.h"

void HttpHelper::resMsg(HttpConnection* c, char const* headerBlock, char const* body) {
  // Every handler reply goes through here to sendApiReply.
  sendApiReply(c, headerBlock, body);
}

void HttpHelper::handle_login(HttpConnection* c, HttpRequest const& req) {
  // User names of up to 19 bytes and passwords of up to 49.
  char user[20];
  char pwd[50];
  // A length of zero or below means absent, empty or too long; unlike readVar, no check for an
  // embedded NUL is made here.
  if (getHttpVar(req.body, "user", user, sizeof user) <= 0) {
    return resMsg(c, kReply400, messageBody("user not allow empty.").c_str());
  }
  if (getHttpVar(req.body, "pwd", pwd, sizeof pwd) <= 0) {
    return resMsg(c, kReply400, messageBody("pwd not allow empty.").c_str());
  }
  if (!db_ || db_->login(user, pwd) <= 0) {
    return resMsg(c, kReply400, messageBody("user login failed.").c_str());
  }
  // A request that already carries a session keeps it instead of getting a second one.
  session* s = cookies_->get_session(req);
  if (s == nullptr) s = cookies_->create_session(user, req);
  // The login header block carries the session id, which the later session checks read.
  resMsg(c, loginHeaderBlock(s->id).c_str(), messageBody("ok").c_str());
}

void HttpHelper::handle_logout(HttpConnection* c, HttpRequest const& req) {
  // Replies "ok" even when the request had no session.
  if (session* s = cookies_->get_session(req)) cookies_->destroy_session(s);
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_unauthorized(HttpConnection* c, HttpRequest const&) {
  resMsg(c, kReply401, messageBody("unauthorized").c_str());
}

session* HttpHelper::requireSession(HttpConnection* c, HttpRequest const& req) {
  session* s = cookies_->get_session(req);
  // The 401 is sent here, so callers only return when they get null.
  if (s == nullptr) handle_unauthorized(c, req);
  return s;
}

void HttpHelper::handle_version(HttpConnection* c, HttpRequest const&) {
  std::string body = std::string("{ \"version\":\"") + kVersion + "\",\"message\": \"ok\" }";
  resMsg(c, kReply200, body.c_str());
}
