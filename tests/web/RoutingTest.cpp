/*
 * Drives MainServer::http_handler by hand, with no network, to check that timer events sweep idle
 * sessions and that events without the server as user data do nothing.
 */
#include <gtest/gtest.h>

#include "app/HttpHelper.h"
#include "app/MainServer.h"
#include "web/CookieAuth.h"
#include "web/HttpConnection.h"
#include "web/HttpHandler.h"
#include "web/HttpRequest.h"

namespace {

TEST(Routing, TimerEventSweepsIdleSessions) {
  MainServer main;  // not started: the handler is driven by hand
  CookieAuth* auth = main.helper()->cookieAuth();
  HttpRequest login;
  session* idle = auth->create_session("idle", login);
  session* fresh = auth->create_session("fresh", login);
  // Aged one second past kIdleLimit, because the sweep drops only sessions idle for strictly
  // longer than the limit.
  idle->last_used -= CookieAuth::kIdleLimit + 1;

  HttpConnection listener;
  // Events without the main server as user data are ignored.
  MainServer::http_handler(&listener, HTTP_EVENT_TIMER, nullptr, nullptr);
  EXPECT_EQ(auth->liveSessions(), 2);

  MainServer::http_handler(&listener, HTTP_EVENT_TIMER, nullptr, &main);
  // Slots sit in a fixed array, so both pointers stay valid, and a swept slot is reset to id 0.
  EXPECT_EQ(idle->id, 0u);
  EXPECT_NE(fresh->id, 0u);
  EXPECT_TRUE(listener.output().empty());
}

TEST(Routing, RequestsWithoutUserDataGetNoReply) {
  HttpRequest req;
  req.method = "GET";
  req.uri = "/api/version";
  HttpConnection c;
  MainServer::http_handler(&c, HTTP_EVENT_REQUEST, &req, nullptr);
  // Without the MainServer as user data the handler writes nothing, even for a route that needs no
  // session.
  EXPECT_TRUE(c.output().empty());
}

}  // namespace
