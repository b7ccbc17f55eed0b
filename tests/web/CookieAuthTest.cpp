/*
 * Tests the CookieAuth session table only through its public calls, on a clock the fixture sets by
 * hand. The tests cover creating and looking up sessions by the `vtx` cookie, refusing cookies
 * that match no session, unique ids, destroying sessions, least-recently-used eviction once kSlots
 * sessions exist, and the sweep of idle sessions.
 */
#include "web/CookieAuth.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <set>

#include "web/HttpRequest.h"

namespace {

// A session table on a clock the test moves by hand.
class CookieAuthTest : public testing::Test {
 protected:
  // Seconds as a double. Changing it moves the `created` and `last_used` stamps that later calls
  // record.
  double now = 1000000.0;
  // auth is declared after now, so now is already set when the lambda is built, and the lambda
  // reads it through `this` on every call.
  CookieAuth auth{[this] { return now; }};

  static HttpRequest withCookie(std::string const& cookie) {
    HttpRequest req;
    // A login-like request. An empty cookie string adds no Cookie header at all.
    req.raw = "POST /api/login HTTP/1.1\r\n\r\nuser=a&pwd=b";
    if (!cookie.empty()) req.headers.emplace_back("Cookie", cookie);
    return req;
  }
  static std::string hex(std::uint64_t id) {
    char text[24];
    // PRIx64 prints lowercase hex without a 0x, the same form as the login Set-Cookie header.
    std::snprintf(text, sizeof text, "%" PRIx64, id);
    return text;
  }
  static HttpRequest carrying(session const* s) { return withCookie("vtx=" + hex(s->id)); }
};

TEST_F(CookieAuthTest, CreatedSessionIsFoundByItsCookieAndRenewed) {
  session* s = auth.create_session("admin", withCookie(""));
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->id, 0u);
  EXPECT_EQ(s->user, "admin");
  EXPECT_EQ(s->created, now);
  now += 30;
  // A successful lookup sets last_used to the current clock and leaves created as it was.
  EXPECT_EQ(auth.get_session(carrying(s)), s);
  EXPECT_EQ(s->last_used, now);
  EXPECT_EQ(s->created, now - 30);
  // Other cookies around it, any header letter case, a 0x prefix.
  HttpRequest req = withCookie("");
  // withCookie("") added no Cookie header, so this upper-case one is the only cookie header the
  // lookup can match.
  req.headers.emplace_back("COOKIE", "lang=en; vtx=0x" + hex(s->id) + "; theme=dark");
  EXPECT_EQ(auth.get_session(req), s);
}

TEST_F(CookieAuthTest, CookiesThatNameNoSessionAreRefused) {
  session* s = auth.create_session("admin", withCookie(""));
  // The cases are: no header, an empty value, id 0, non-hex text, the wrong cookie name, the next
  // id up and an upper-case cookie name.
  std::string const bad[] = {"", "vtx=", "vtx=0", "vtx=zz", "other=" + hex(s->id), "vtx=" + hex(s->id + 1),
                             "VTX=" + hex(s->id)};
  for (auto const& cookie : bad) EXPECT_EQ(auth.get_session(withCookie(cookie)), nullptr) << cookie;
}

TEST_F(CookieAuthTest, IdenticalRequestsGetUnrelatedIds) {
  std::set<std::uint64_t> ids;
  // The ids all differ and none is 0, even though every request is the same.
  for (int i = 0; i < 50; ++i) ids.insert(auth.create_session("admin", withCookie(""))->id);
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.count(0), 0u);
}

TEST_F(CookieAuthTest, DestroyedSessionStopsWorking) {
  session* s = auth.create_session("admin", withCookie(""));
  HttpRequest req = carrying(s);
  auth.destroy_session(s);
  // destroy_session clears the slot in place, so the pointer stays valid but no cookie matches it
  // any more.
  EXPECT_EQ(s->id, 0u);
  EXPECT_TRUE(s->user.empty());
  EXPECT_EQ(auth.get_session(req), nullptr);
}

TEST_F(CookieAuthTest, FullTableEvictsTheLeastRecentlyUsed) {
  std::vector<HttpRequest> cookies;
  for (int i = 0; i < CookieAuth::kSlots; ++i) {
    // Each session gets a different timestamp, so the last_used order is strict.
    now += 1;
    cookies.push_back(carrying(auth.create_session("u", withCookie(""))));
  }
  EXPECT_EQ(auth.liveSessions(), CookieAuth::kSlots);
  // Using the oldest makes the second oldest the one to go.
  now += 1;
  ASSERT_NE(auth.get_session(cookies[0]), nullptr);
  now += 1;
  session* fresh = auth.create_session("late", withCookie(""));
  EXPECT_EQ(auth.liveSessions(), CookieAuth::kSlots);
  EXPECT_EQ(auth.get_session(cookies[1]), nullptr);
  EXPECT_NE(auth.get_session(cookies[0]), nullptr);
  EXPECT_NE(auth.get_session(cookies[2]), nullptr);
  EXPECT_EQ(auth.get_session(carrying(fresh)), fresh);
}

TEST_F(CookieAuthTest, SweepDropsSessionsIdleLongerThan1200Seconds) {
  session* idle = auth.create_session("idle", withCookie(""));
  session* busy = auth.create_session("busy", withCookie(""));
  HttpRequest idleCookie = carrying(idle);
  HttpRequest busyCookie = carrying(busy);
  // Exactly 1200 seconds is not more than 1200.
  now += 1200;
  auth.check_sessions();
  EXPECT_EQ(auth.liveSessions(), 2);
  // The busy one is used every 1199 seconds and survives any number of sweeps.
  now -= 1;
  for (int round = 0; round < 5; ++round) {
    ASSERT_NE(auth.get_session(busyCookie), nullptr) << round;
    now += 1199;
    auth.check_sessions();
  }
  EXPECT_EQ(auth.get_session(idleCookie), nullptr);
  EXPECT_NE(auth.get_session(busyCookie), nullptr);
  EXPECT_EQ(auth.liveSessions(), 1);
}

}  // namespace
