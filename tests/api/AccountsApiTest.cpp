// Web users and RTSP credentials through the API of the whole server, with
// a real data.db behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "ApiHarness.h"
#include "media/CredentialStore.h"
#include "media/DigestAuth.h"
#include "store/PasswordHash.h"

namespace {

using namespace vtx::test;
using Names = std::set<std::string>;

Names asSet(std::vector<std::string> const& v) { return Names(v.begin(), v.end()); }

class AccountsApi : public ApiFixture {};

TEST_F(AccountsApi, SaveAndDeleteRefusals) {
  // The longest accepted values: 19 characters for user and 49 for password. One more of either is
  // refused, as the cases show.
  std::string const user19(19, 'u'), pwd49(49, 'p');
  // Fields are read only from the body, so a user given only in the query is refused like an empty
  // one. So are "%00", a 20-character user and a 50-character password.
  struct {
    char const* path;
    std::string query;
    std::string body;
    int status;
    char const* message;
  } const cases[] = {
      {"/api/user_save", "", "", 400, "user not allow empty"},
      {"/api/user_save", "?user=bob&pwd=x", "", 400, "user not allow empty"},
      {"/api/user_save", "", "user=&pwd=x", 400, "user not allow empty"},
      {"/api/user_save", "", "user=" + std::string(20, 'u') + "&pwd=x", 400, "user not allow empty"},
      {"/api/user_save", "", "user=%00&pwd=x", 400, "user not allow empty"},
      {"/api/user_save", "", "user=bob", 400, "pwd not allow empty"},
      {"/api/user_save", "", "user=bob&pwd=" + std::string(50, 'p'), 400, "pwd not allow empty"},
      {"/api/user_save", "", "user=" + user19 + "&pwd=" + pwd49, 200, "ok"},
      {"/api/user_delete", "", "", 400, "user not allow empty"},
      {"/api/user_delete", "?user=" + user19, "", 400, "user not allow empty"},
      {"/api/user_delete", "", "user=" + std::string(2047, ','), 400, "user not allow empty"},
      {"/api/user_delete", "", "user=,,,", 200, "ok"},
      {"/api/auth_save", "", "", 400, "user not allow empty"},
      {"/api/auth_save", "?user=cam&pwd=x", "", 400, "user not allow empty"},
      {"/api/auth_save", "", "user=" + std::string(20, 'u') + "&pwd=x", 400, "user not allow empty"},
      {"/api/auth_save", "", "user=cam", 400, "pwd not allow empty"},
      {"/api/auth_save", "", "user=cam&pwd=" + std::string(50, 'p'), 400, "pwd not allow empty"},
      {"/api/auth_save", "", "user=" + user19 + "&pwd=" + pwd49, 200, "ok"},
      {"/api/auth_delete", "", "", 400, "user not allow empty"},
      {"/api/auth_delete", "?user=" + user19, "", 400, "user not allow empty"},
      {"/api/auth_delete", "", "user=" + std::string(2047, ','), 400, "user not allow empty"},
      {"/api/auth_delete", "", "user=,,,", 200, "ok"},
  };
  // Every reply, refused or not, must carry the exact JSON message and a well-formed frame.
  for (auto const& c : cases) {
    ApiReply reply = api.post(c.path + c.query, c.body);
    std::string label = std::string(c.path) + c.query + " " + c.body.substr(0, 40);
    EXPECT_EQ(reply.status, c.status) << label << "\n" << reply.text();
    EXPECT_EQ(reply.body, "{ \"message\": \"" + std::string(c.message) + "\" }") << label;
    EXPECT_TRUE(reply.wellFramed) << label;
  }
  // Only the 200 cases left rows: admin, seeded at open, and the 19-character user. ",,," named
  // nobody yet still returned ok.
  EXPECT_EQ(dbRows(dbPath(), "select [user],[status] from [tbUser] order by [user]"), "admin|1\n" + user19 + "|0");
  EXPECT_EQ(dbRows(dbPath(), "select [user] from [tbAuth]"), user19);
  ApiClient saved(server.http);
  // A fresh client logging in shows the saved password was stored in a form that login can check.
  EXPECT_TRUE(saved.login(user19, pwd49));

  // A row the store refuses.
  ASSERT_TRUE(dbExec(dbPath(), "create trigger refuse before insert on [tbUser] when new.[user]='blocked' "
                               "begin select raise(abort, 'refused'); end"));
  // The trigger aborts the insert, and the store's failure comes back as 400 with "save failed.".
  ApiReply refused = api.post("/api/user_save", "user=blocked&pwd=x");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "{ \"message\": \"save failed.\" }");
}

TEST_F(AccountsApi, AdminInAnyCapitalsIsProtected) {
  // "dmi" matches inside "admin", since the search matches any part of the name.
  ApiReply first = api.get("/api/user_search?user=dmi");
  EXPECT_EQ(first.body, "{\"data\":[{\"user\":\"admin\",\"status\":\"1\"}],\"message\": \"ok\" ,\"code\": 0 ,"
                        "\"count\": 1}");
  EXPECT_TRUE(first.wellFramed);
  // Saving any capitalisation of admin gives the row status 1.
  ASSERT_EQ(api.post("/api/user_save", "user=Admin&pwd=secret").status, 200);
  ASSERT_EQ(api.post("/api/user_save", "user=bob&pwd=x").status, 200);
  ASSERT_EQ(api.post("/api/user_save", "user=carol&pwd=x").status, 200);

  ApiReply all = api.get("/api/user_search");
  ASSERT_EQ(all.status, 200) << all.text();
  // Status ascending: the two ordinary users come first.
  auto users = all.column("user");
  auto statuses = all.column("status");
  ASSERT_EQ(users.size(), 4u) << all.body;
  EXPECT_EQ(asSet({users[0], users[1]}), Names({"bob", "carol"}));
  EXPECT_EQ(asSet({users[2], users[3]}), Names({"admin", "Admin"}));
  EXPECT_EQ(statuses, std::vector<std::string>({"0", "0", "1", "1"}));

  // Empty names between commas are skipped. admin and Admin have status 1 and stay, so only bob
  // goes. Deleting admin alone still answers ok though nothing is removed.
  ApiReply deleted = api.post("/api/user_delete", "user=,admin,,Admin,bob,");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.message(), "ok");
  EXPECT_EQ(asSet(api.get("/api/user_search").column("user")), Names({"admin", "Admin", "carol"}));
  EXPECT_EQ(api.post("/api/user_delete", "user=admin").message(), "ok");
  EXPECT_EQ(asSet(api.get("/api/user_search").column("user")), Names({"admin", "Admin", "carol"}));

  ApiClient other(server.http);
  // Admin's own password still works after the attempted deletes.
  EXPECT_TRUE(other.login("Admin", "secret"));
}

TEST_F(AccountsApi, SavingAUserAgainReplacesThePasswordAndKeepsItsSessions) {
  ASSERT_EQ(api.post("/api/user_save", "user=bob&pwd=first").status, 200);
  ApiClient bob(server.http);
  ASSERT_TRUE(bob.login("bob", "first"));
  ASSERT_EQ(api.post("/api/user_save", "user=bob&pwd=second").status, 200);
  // A session opened before the password changed keeps working after it.
  EXPECT_EQ(bob.get("/api/user_search").status, 200);
  ApiClient again(server.http);
  EXPECT_FALSE(again.login("bob", "first"));
  EXPECT_TRUE(again.login("bob", "second"));
  // Two saves leave one row, and the plain text appears nowhere in the stored value.
  EXPECT_EQ(dbRows(dbPath(), "select count(*) from [tbUser] where [user]='bob'"), "1");
  EXPECT_EQ(dbRows(dbPath(), "select count(*) from [tbUser] where [pwd] like '%second%'"), "0");
}

TEST_F(AccountsApi, CredentialsAreStoredAsHa1AndReplaced) {
  ASSERT_EQ(api.post("/api/auth_save", "user=alice&pwd=first").status, 200);
  ASSERT_EQ(api.post("/api/auth_save", "user=alice&pwd=second").status, 200);
  ASSERT_EQ(api.post("/api/auth_save", "user=bob&pwd=b0b").status, 200);
  // The stored value is the HA1 of the last password, under the realm the RTSP credential store
  // uses.
  std::string ha1 = media::digestHa1("alice", media::CredentialStore::kRealm, "second");
  EXPECT_EQ(dbRows(dbPath(), "select [pwd] from [tbAuth] where [user]='alice'"), ha1);
  // None of the plain passwords is kept as text.
  EXPECT_EQ(dbRows(dbPath(), "select count(*) from [tbAuth] where [pwd] in ('first','second','b0b')"), "0");

  ApiReply list = api.get("/api/auth_search");
  // Newest first: bob was saved after alice. The password never appears in the listing.
  EXPECT_EQ(list.body, "{\"data\":[{\"user\":\"bob\"},{\"user\":\"alice\"}],\"message\": \"ok\" ,\"code\": 0 ,"
                       "\"count\": 2}");
  EXPECT_EQ(list.body.find("second"), std::string::npos);

  // A list delete skips empty entries and unknown names and still answers ok.
  EXPECT_EQ(api.post("/api/auth_delete", "user=,alice,,nobody,").message(), "ok");
  EXPECT_EQ(api.get("/api/auth_search").column("user"), std::vector<std::string>({"bob"}));
  EXPECT_EQ(dbRows(dbPath(), "select [user] from [tbAuth]"), "bob");
}

// Credentials list newest first, so their pages have a fixed order.
TEST_F(AccountsApi, Paging) {
  // Saved in order, so newest first they list c5 down to c1.
  for (char const* user : {"c1", "c2", "c3", "c4", "c5"})
    ASSERT_EQ(api.post("/api/auth_save", std::string("user=") + user + "&pwd=x").status, 200);
  using List = std::vector<std::string>;
  List const all = {"c5", "c4", "c3", "c2", "c1"};
  // A limit of 0 or below returns everything, and page 0, 1 or a negative page is the first page.
  // Page 3 with limit 2 skips 4 rows and leaves c1; page 4 skips 6 and is empty. "%2B2" decodes to
  // "+2" and "%202xyz" to " 2xyz", and both read as 2.
  struct {
    char const* query;
    List rows;
  } const cases[] = {
      {"", all},
      {"?limit=0&page=3", all},
      {"?limit=-2&page=3", all},
      {"?page=0&limit=2", {"c5", "c4"}},
      {"?page=1&limit=2", {"c5", "c4"}},
      {"?page=-7&limit=2", {"c5", "c4"}},
      {"?page=2&limit=2", {"c3", "c2"}},
      {"?page=3&limit=2", {"c1"}},
      {"?page=4&limit=2", {}},
      {"?page=%2B2&limit=%202xyz", {"c3", "c2"}},
      {"?page=2&limit=0000000002", all},        // read from the first nine characters: 0
      {"?page=4&limit=999999999", {}},          // an offset past the 32-bit range stays past the end
      {"?page=999999999&limit=999999999", {}},
  };
  for (auto const& c : cases) {
    ApiReply reply = api.get(std::string("/api/auth_search") + c.query);
    EXPECT_EQ(reply.status, 200) << c.query;
    EXPECT_EQ(reply.column("user"), c.rows) << c.query << "\n" << reply.body;
    // count is the total of matching rows, 5 in every case, not the size of the page.
    EXPECT_EQ(reply.json()["count"].asInt(), 5) << c.query;
    EXPECT_TRUE(reply.wellFramed) << c.query;
  }
  // The same windows over users: the count ignores paging there too.
  ApiReply users = api.get("/api/user_search?page=2&limit=1");
  EXPECT_EQ(users.column("user"), List()) << users.body;  // only admin exists
  EXPECT_EQ(users.json()["count"].asInt(), 1);
}

// Filters are LIKE "%text%" with the text bound: quotes stay text, "%" and
// "_" are wildcards, letters match in any case, a 20-character filter is
// ignored; names come back escaped.
TEST_F(AccountsApi, SearchFilters) {
  // Names holding a quote, wildcard characters, JSON escapes, a tab and non-ASCII bytes, each
  // saved both as a web user and as a credential.
  Names const names = {"o'neil", "100%", "a_b", "axb", "AXB2", "say\"hi\\", "tab\there", "caf\xc3\xa9"};
  for (auto const& name : names) {
    // formEncode keeps characters such as "%" and "&" in a name from being read as form syntax.
    std::string body = "user=" + formEncode(name) + "&pwd=x";
    ASSERT_EQ(api.post("/api/user_save", body).status, 200) << name;
    ASSERT_EQ(api.post("/api/auth_save", body).status, 200) << name;
  }
  Names everyone = names;
  everyone.insert("admin");
  // e.g. "a_b" is searched as "%a_b%", where "_" matches any one character, so axb and AXB2 match
  // as well. "0%" matches only "100%", and "' OR '1'='1" is searched as plain text and matches
  // nothing.
  struct {
    std::string filter;
    Names credentials;
    bool admin;  // whether the users' search also lists admin
  } const cases[] = {
      {"'", {"o'neil"}, false},
      {"' OR '1'='1", {}, false},
      {"x", {"axb", "AXB2"}, false},
      {"a_b", {"a_b", "axb", "AXB2"}, false},
      {"0%", {"100%"}, false},
      {"%", names, true},
      {"\"", {"say\"hi\\"}, false},
      {"\\", {"say\"hi\\"}, false},
      {"\xc3\xa9", {"caf\xc3\xa9"}, false},
      {"d", {}, true},
      {std::string(19, 'z'), {}, false},
      {std::string(20, 'z'), names, true},  // too long: no filter at all
  };
  for (auto const& c : cases) {
    std::string query = "?user=" + formEncode(c.filter);
    ApiReply auths = api.get("/api/auth_search" + query);
    EXPECT_EQ(asSet(auths.column("user")), c.credentials) << c.filter << "\n" << auths.body;
    EXPECT_EQ(auths.json()["count"].asUInt(), c.credentials.size()) << c.filter;

    Names users = c.credentials;
    // admin appears in the users' search only for filters it matches: "%", "d", or the ignored
    // 20-character filter.
    if (c.admin) users.insert("admin");
    ApiReply found = api.get("/api/user_search" + query);
    EXPECT_EQ(asSet(found.column("user")), users) << c.filter << "\n" << found.body;
    EXPECT_EQ(found.json()["count"].asUInt(), users.size()) << c.filter;
  }
  std::string body = api.get("/api/auth_search?user=hi").body;
  // The name comes back with its quote and backslash escaped for JSON.
  EXPECT_NE(body.find("{\"user\":\"say\\\"hi\\\\\"}"), std::string::npos) << body;
  body = api.get("/api/auth_search?user=tab").body;
  // The tab comes back as the JSON escape \t.
  EXPECT_NE(body.find("{\"user\":\"tab\\there\"}"), std::string::npos) << body;
  // Every table is still there after the quoted filters.
  EXPECT_EQ(dbRows(dbPath(), "select count(*) from [tbUser]"), std::to_string(everyone.size()));
}

}  // namespace
