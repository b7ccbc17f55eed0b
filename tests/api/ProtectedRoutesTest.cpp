// Every account and channel route answers 401 before it reads anything.
#include <gtest/gtest.h>

#include "ApiHarness.h"

namespace {

using namespace vtx::test;

class ProtectedRoutes : public ApiFixture {};

TEST_F(ProtectedRoutes, EveryRouteChecksTheSessionFirst) {
  // Each route is paired with form text that serves as both the GET query and the POST body. The
  // values name real users and channels, so a route that ran anyway would leave a trace in the
  // database.
  char const* const routes[][2] = {
      {"/api/user_save", "user=eve&pwd=x"},
      {"/api/user_delete", "user=admin"},
      {"/api/user_search", ""},
      {"/api/auth_save", "user=eve&pwd=x"},
      {"/api/auth_delete", "user=eve"},
      {"/api/auth_search", ""},
      {"/api/save", "rtsp_url=rtsp://cam/1&rtsp_name=eve"},
      {"/api/delete", "rtsp_name=eve"},
      {"/api/search", ""},
      {"/api/monitor", ""},
  };
  ApiClient stranger(server.http);
  for (auto const& route : routes) {
    // Both methods are tried, because a check on only one of them would let the other through.
    for (char const* method : {"GET", "POST"}) {
      ApiReply reply = std::string(method) == "GET" ? stranger.get(std::string(route[0]) + "?" + route[1])
                                                    : stranger.post(route[0], route[1]);
      // The whole header block is compared, so an extra or reordered header fails the case; the
      // method and route in the message show which one.
      EXPECT_EQ(reply.head,
                "HTTP/1.1 401 Unauthorized\r\ncontent-type:application/json; charset=utf-8\r\n"
                "Transfer-Encoding: chunked\r\nAccess-Control-Allow-Origin:*\r\nConnection:close\r\n")
          << method << " " << route[0];
      EXPECT_EQ(reply.body, "{ \"message\": \"unauthorized\" }") << method << " " << route[0];
    }
  }
  // After all twenty calls the tables still hold only the admin user and no auths or channels, so
  // nothing was written or deleted.
  EXPECT_EQ(dbRows(dbPath(), "select [user] from [tbUser]"), "admin");
  EXPECT_EQ(dbRows(dbPath(), "select count(*) from [tbAuth]"), "0");
  EXPECT_EQ(dbRows(dbPath(), "select count(*) from [tbChannel]"), "0");
}

}  // namespace
