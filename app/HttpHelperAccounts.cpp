// Web users and RTSP credentials: save, delete and search.
#include <string>

#include "app/ApiRequest.h"
#include "app/HttpHelper.h"
#include "app/ListReply.h"
#include "app/SearchQuery.h"
#include "media/CredentialStore.h"
#include "media/DigestAuth.h"
#include "rtsp/RtspHost.h"
#include "store/DbHelper.h"
#include "store/PasswordHash.h"
#include "store/db_reader.h"
#include "web/HttpReply.h"
#include "web/HttpRequest.h"

namespace {

// Buffer sizes: the longest value plus the terminator.
constexpr std::size_t kUserSize = 20;
// Passwords of up to 49 bytes.
constexpr std::size_t kPwdSize = 50;
// A comma-separated list of up to 2046 bytes.
constexpr std::size_t kUserListSize = 2047;
// Nine digits reach at most 999999999, below INT_MAX, before pageWindow clamps anything.
constexpr std::size_t kPagingDigits = 9;

// An absent or zero limit gives a window that lists every row.
api::PageWindow requestedPage(HttpRequest const& req) {
  return api::pageWindow(api::readDecimal(req.query, "page", kPagingDigits),
                         api::readDecimal(req.query, "limit", kPagingDigits));
}

// The optional "user" filter of both searches, read from the query string.
void filterByUser(SearchQuery& query, HttpRequest const& req) {
  char user[kUserSize];
  // A name that is absent, longer than 19 bytes or holding a NUL adds no filter, so every user is
  // listed.
  if (api::readVar(req.query, "user", user, sizeof user)) query.whereContains("[user]", user);
}

}  // namespace

void HttpHelper::handle_user_save(HttpConnection* c, HttpRequest const& req) {
  // The session check sends the 401 itself; the handler only has to return.
  if (!requireSession(c, req)) return;
  char user[kUserSize], pwd[kPwdSize];
  if (!api::readVar(req.body, "user", user, sizeof user))
    return resMsg(c, kReply400, messageBody("user not allow empty").c_str());
  if (!api::readVar(req.body, "pwd", pwd, sizeof pwd))
    return resMsg(c, kReply400, messageBody("pwd not allow empty").c_str());
  // Any result of zero or below from saveUser counts as a failed save.
  if (db_->saveUser(user, pwd) <= 0) return resMsg(c, kReply400, messageBody("save failed.").c_str());
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_user_delete(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  char users[kUserListSize];
  if (!api::readVar(req.body, "user", users, sizeof users))
    return resMsg(c, kReply400, messageBody("user not allow empty").c_str());
  // Empty pieces are skipped, and removal results are not checked, so the reply is "ok" even when
  // no name existed.
  for (auto const& name : api::splitNames(users)) db_->removeUser(name.c_str());
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_user_search(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  SearchQuery query(db_->plugin(), "[tbUser]");
  filterByUser(query, req);
  ListReply reply;
  // Column 0 is the user and column 1 the status; rows come sorted by status ascending, and the
  // status is sent as a quoted string.
  query.list("[user],[status]", "[status] asc", requestedPage(req), [&](db_reader& row) {
    reply.beginRow().raw("{\"user\":\"").text(row.getStringValue(0)).raw("\",\"status\":\"");
    reply.number(row.getIntValue(1)).raw("\"}");
  });
  // The count comes from query.count(), not from the rows written into this page.
  resMsg(c, kReply200, reply.body(query.count()).c_str());
}

// The store and the RTSP server keep the Digest HA1 of the password, never
// the password itself.
void HttpHelper::handle_auth_save(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  char user[kUserSize], pwd[kPwdSize];
  if (!api::readVar(req.body, "user", user, sizeof user))
    return resMsg(c, kReply400, messageBody("user not allow empty").c_str());
  if (!api::readVar(req.body, "pwd", pwd, sizeof pwd))
    return resMsg(c, kReply400, messageBody("pwd not allow empty").c_str());
  // The HA1 uses the CredentialStore realm, so it matches the hashes the RTSP server checks.
  std::string ha1 = media::digestHa1(user, media::CredentialStore::kRealm, pwd);
  // Removing first makes a save under an existing name replace that entry instead of adding a
  // second one.
  db_->removeAuth(user);
  db_->addAuth(user, ha1.c_str());
  // The live RTSP server is updated at once, so the new credential applies without a restart.
  rtsp_->setAuth(user, ha1.c_str());
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_auth_delete(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  char users[kUserListSize];
  if (!api::readVar(req.body, "user", users, sizeof users))
    return resMsg(c, kReply400, messageBody("user not allow empty").c_str());
  for (auto const& name : api::splitNames(users)) {
    db_->removeAuth(name.c_str());
    // Each name leaves both the store and the running server; the reply is "ok" whatever the
    // removals found.
    rtsp_->removeAuth(name.c_str());
  }
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_auth_search(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  SearchQuery query(db_->plugin(), "[tbAuth]");
  filterByUser(query, req);
  ListReply reply;
  // Sorted by id, highest first.
  query.list("[user]", "[id] desc", requestedPage(req), [&](db_reader& row) {
    reply.beginRow().raw("{\"user\":\"").text(row.getStringValue(0)).raw("\"}");
  });
  resMsg(c, kReply200, reply.body(query.count()).c_str());
}
