// Channels through the API of the whole server: the store, the channels the
// RTSP side serves and the relay registry kept in step.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ApiHarness.h"

namespace {

using namespace vtx::test;
using List = std::vector<std::string>;
using Names = std::set<std::string>;

// Converting to a set makes checks independent of the order the monitor walks channels in.
Names asSet(List const& v) { return Names(v.begin(), v.end()); }

class ChannelsApi : public ApiFixture {
 protected:
  // A source nobody answers: the channel is served, its source stays silent.
  std::string source(std::string const& path) const { return "rtsp://127.0.0.1:" + std::to_string(silent) + path; }

  // Name and url are form-encoded here, but extra is appended as given, so callers pass it already
  // in form syntax.
  ApiReply save(std::string const& name, std::string const& url, std::string const& extra = "") {
    return api.post("/api/save", "rtsp_name=" + formEncode(name) + "&rtsp_url=" + formEncode(url) + extra);
  }
  Names served() { return asSet(api.get("/api/monitor").column("rtsp_name")); }
  // Whether the relay registry holds a pusher for the channel; a found one is
  // stopped again at once.
  bool hasPusher(std::string const& name) {
    // Probing starts a pusher when one exists, so it is stopped at once to leave the registry as
    // it was.
    ApiReply play = api.post("/api/rtmp/play", "name=" + formEncode(name));
    if (play.status == 200) api.post("/api/rtmp/stop", "name=" + formEncode(name));
    return play.status == 200;
  }
  // Rows come in id order, one per line with columns joined by "|"; an rtmp_url saved empty prints
  // as an empty field.
  std::string stored() {
    return dbRows(dbPath(), "select [name],[rtsp_url],[rtmp_url],[collector] from [tbChannel] order by [id]");
  }

  unsigned short const silent = freePort();
};

TEST_F(ChannelsApi, SaveChecksInOrder) {
  // longUrl is exactly 1024 bytes: source("/") is the prefix plus "/", and the padding fills the
  // rest, so L + (1024 - L) = 1024; url1023 is the same at 1023.
  std::string const longUrl = source("/" + std::string(1024 - source("/").size(), 'u'));
  std::string const rtmp1023 = "rtmp://r/" + std::string(1023 - 9, 'r');
  std::string const url1023 = source("/" + std::string(1023 - source("/").size(), 'u'));
  std::string const name99(99, 'n');
  struct {
    std::string query;
    std::string body;
    int status;
    char const* message;
  } const cases[] = {
      {"", "", 400, "rtsp url not allow empty"},
      {"?rtsp_url=rtsp://cam/1&rtsp_name=q", "", 400, "rtsp url not allow empty"},
      {"", "rtsp_name=n1&rtmp_url=bad", 400, "rtsp url not allow empty"},
      {"", "rtsp_name=n2&rtsp_url=" + longUrl, 400, "rtsp url not allow empty"},
      {"", "rtsp_url=rtsp://cam/1&rtmp_url=rtmp://", 400, "rtmp url format error"},
      {"", "rtsp_url=http://cam&rtmp_url=http://x&rtsp_name=n3", 400, "rtmp url format error"},
      {"", "rtsp_url=rtsp://cam/1&rtsp_name=n4&rtmp_url=" + rtmp1023 + "r", 400, "rtmp url format error"},
      {"", "rtsp_url=rtsp://cam/1", 400, "rtsp name not allow empty"},
      {"", "rtsp_url=rtsp://cam/1&rtsp_name=" + std::string(100, 'n'), 400, "rtsp name not allow empty"},
      {"", "rtsp_url=http://cam&rtsp_name=n5", 400, "rtsp url format error"},
      {"", "rtsp_url=rtsp://&rtsp_name=n6", 400, "rtsp url format error"},
      {"", "rtsp_url=RTSP://c&rtmp_url=RTMP://r&rtsp_name=caps", 200, "ok"},
      {"", "rtsp_url=" + formEncode(url1023) + "&rtmp_url=" + rtmp1023 + "&rtsp_name=" + name99, 200, "ok"},
  };
  // The table order shows the check order: rtsp_url presence and length first, then rtmp_url
  // format, then name, then rtsp_url scheme; query parameters are not read.
  for (auto const& c : cases) {
    ApiReply reply = api.post("/api/save" + c.query, c.body);
    std::string label = c.query + c.body.substr(0, 60);
    EXPECT_EQ(reply.status, c.status) << label << "\n" << reply.text();
    // The whole body is compared, spacing included, and every reply must be chunked with no
    // Content-Length.
    EXPECT_EQ(reply.body, "{ \"message\": \"" + std::string(c.message) + "\" }") << label;
    EXPECT_TRUE(reply.wellFramed) << label;
  }
  // Only the two 200 cases are stored, schemes kept in their original case and collector
  // defaulting to 0.
  EXPECT_EQ(stored(), "caps|RTSP://c|RTMP://r|0\n" + name99 + "|" + url1023 + "|" + rtmp1023 + "|0");
  EXPECT_EQ(served(), Names({"caps", name99}));
  // caps was saved with an rtmp_url, so a pusher for it exists.
  EXPECT_TRUE(hasPusher("caps"));
}

// Collector is read as a decimal of at most eight digits: "123456789" stores 12345678, while
// letters and a negative value store 0 and blanks then "+1x" store 1.
TEST_F(ChannelsApi, CollectorValues) {
  struct {
    char const* name;
    char const* field;
    int stored;
  } const cases[] = {
      {"plain", "", 0},           {"one", "&collector=1", 1},        {"letters", "&collector=abc", 0},
      {"negative", "&collector=-5", 0}, {"seven", "&collector=7", 7}, {"long", "&collector=123456789", 12345678},
      {"blank", "&collector=%20%2B1x", 1},
  };
  for (auto const& c : cases) ASSERT_EQ(save(c.name, source("/") + c.name, c.field).status, 200) << c.name;
  ApiReply found = api.get("/api/search");
  auto names = found.column("rtsp_name");
  auto collectors = found.column("collector");
  ASSERT_EQ(names.size(), std::size(cases)) << found.body;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // search lists newest first, so row i matches the case saved i places from the end.
    auto const& c = cases[std::size(cases) - 1 - i];  // newest first
    EXPECT_EQ(names[i], c.name);
    EXPECT_EQ(collectors[i], std::to_string(c.stored)) << c.name;
  }
  // Only the kinds the RTSP side knows are served.
  EXPECT_EQ(served(), Names({"plain", "one", "letters", "negative", "blank"}));
}

// The first rtmp_url arrives percent-encoded and the second raw; both are stored decoded. The
// third save omits rtmp_url and collector, which clears them to "" and 0 and removes the pusher.
TEST_F(ChannelsApi, SavingAgainReplacesEverywhere) {
  ASSERT_EQ(save("cam", source("/a"), "&rtmp_url=rtmp%3A%2F%2F127.0.0.1%3A1%2Flive%2Fa").status, 200);
  EXPECT_TRUE(hasPusher("cam"));
  ASSERT_EQ(save("cam", source("/b"), "&rtmp_url=rtmp://127.0.0.1:1/live/b&collector=1").status, 200);
  EXPECT_EQ(stored(), "cam|" + source("/b") + "|rtmp://127.0.0.1:1/live/b|1");
  EXPECT_TRUE(hasPusher("cam"));
  ASSERT_EQ(save("cam", source("/c")).status, 200);
  EXPECT_EQ(stored(), "cam|" + source("/c") + "||0");
  EXPECT_FALSE(hasPusher("cam"));
  ApiReply monitor = api.get("/api/monitor");
  EXPECT_EQ(monitor.column("rtsp_url"), List({source("/c")})) << monitor.body;
  // One monitor row with the latest source shows the replaced channel is served once, not twice.
  EXPECT_EQ(monitor.json()["count"].asInt(), 1);
}

TEST_F(ChannelsApi, DeleteLists) {
  struct {
    std::string query;
    std::string body;
  } const refused[] = {{"", ""}, {"?rtsp_name=a", ""}, {"", "rtsp_name=" + std::string(2047, 'a')}};
  for (auto const& c : refused) {
    ApiReply reply = api.post("/api/delete" + c.query, c.body);
    EXPECT_EQ(reply.status, 400) << c.query << c.body.substr(0, 20);
    EXPECT_EQ(reply.body, "{ \"message\": \"rtsp name not allow empty\" }");
  }
  // Every channel gets an rtmp_url so hasPusher can tell deleted channels from kept ones.
  for (char const* name : {"a", "b", "c", " d", "e,"})
    ASSERT_EQ(save(name, source("/x"), "&rtmp_url=rtmp://127.0.0.1:1/live").status, 200) << name;
  // "e," is stored and served under a name no delete list can name whole.
  ApiReply deleted = api.post("/api/delete", "rtsp_name=" + formEncode(",a,,b, d,nomatch,"));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.message(), "ok");
  EXPECT_EQ(dbRows(dbPath(), "select [name] from [tbChannel] order by [id]"), "c\ne,");
  EXPECT_EQ(served(), Names({"c", "e,"}));
  EXPECT_FALSE(hasPusher("a"));
  EXPECT_FALSE(hasPusher(" d"));
  EXPECT_TRUE(hasPusher("c"));
  // Deleting a name that does not exist still reports ok.
  EXPECT_EQ(api.post("/api/delete", "rtsp_name=nothing").message(), "ok");
}

// Names and urls hold a quote, a percent sign, an underscore, a double quote and a backslash to
// test filtering and JSON escaping.
TEST_F(ChannelsApi, SearchFiltersAndPaging) {
  struct {
    char const* name;
    char const* url;
  } const channels[] = {
      {"cam1", "rtsp://10.0.0.1/live"}, {"cam2", "rtsp://10.0.0.2/main"}, {"door'cam", "rtsp://door/x"},
      {"50%off", "rtsp://shop/y"},      {"a_b", "rtsp://axb/z"},          {"q\"uote\\", "rtsp://q/\"\\"},
  };
  for (auto const& c : channels) ASSERT_EQ(save(c.name, c.url).status, 200) << c.name;
  List const all = {"q\"uote\\", "a_b", "50%off", "door'cam", "cam2", "cam1"};
  struct {
    std::string query;
    List rows;
    // count is the total of filtered rows, not the page size. The name filter ignores case and
    // treats "%" and "_" as wildcards, so "_" matches all six and "cam%" matches every name
    // containing cam; text after a quote matches nothing. Filters over the length limit are
    // ignored, while a 99-character name filter applies and finds nothing.
    int count;
  } const cases[] = {
      {"", all, 6},
      {"?limit=0&page=2", all, 6},
      {"?page=0&limit=2", {"q\"uote\\", "a_b"}, 6},
      {"?page=1&limit=2", {"q\"uote\\", "a_b"}, 6},
      {"?page=3&limit=2", {"cam2", "cam1"}, 6},
      {"?page=4&limit=2", {}, 6},
      {"?page=4&limit=999999999", {}, 6},
      {"?rtsp_name=CAM", {"door'cam", "cam2", "cam1"}, 3},
      {"?rtsp_name=cam%25", {"door'cam", "cam2", "cam1"}, 3},
      {"?rtsp_name=cam&limit=1&page=2", {"cam2"}, 3},
      {"?rtsp_name=%27", {"door'cam"}, 1},
      {"?rtsp_name=%27%20or%201%3D1%20--", {}, 0},
      {"?rtsp_name=a_b", {"a_b"}, 1},
      {"?rtsp_name=_", all, 6},
      {"?rtsp_url=10.0.0", {"cam2", "cam1"}, 2},
      {"?rtsp_name=cam&rtsp_url=door", {"door'cam"}, 1},
      {"?rtsp_url=%22", {"q\"uote\\"}, 1},
      {"?rtsp_name=" + std::string(100, 'z'), all, 6},   // too long: ignored
      {"?rtsp_url=" + std::string(1024, 'z'), all, 6},
      {"?rtsp_name=" + std::string(99, 'z'), {}, 0},
  };
  for (auto const& c : cases) {
    ApiReply reply = api.get("/api/search" + c.query);
    std::string label = c.query.substr(0, 40);
    EXPECT_EQ(reply.status, 200) << label;
    EXPECT_EQ(reply.column("rtsp_name"), c.rows) << label << "\n" << reply.body;
    EXPECT_EQ(reply.json()["count"].asInt(), c.count) << label;
  }
  // Double quotes and backslashes in stored values come out escaped, and the exact spacing of the
  // body is fixed.
  EXPECT_EQ(api.get("/api/search?rtsp_name=uote").body,
            "{\"data\":[{\"rtsp_url\":\"rtsp://q/\\\"\\\\\", \"rtsp_name\" : \"q\\\"uote\\\\\", \"rtmp_url\" : \"\", "
            "\"collector\" : \"0\"}],\"message\": \"ok\" ,\"code\": 0 ,\"count\": 1}");
  EXPECT_EQ(api.get("/api/search?rtsp_name=nothing").body,
            "{\"data\":[],\"message\": \"ok\" ,\"code\": 0 ,\"count\": 0}");
}

// Unlike search, the monitor filter is a plain, case-sensitive substring with no wildcards, and
// count always stays the number of served channels, here 5.
TEST_F(ChannelsApi, MonitorFiltersByPlainSubstring) {
  for (char const* name : {"cam1", "Cam2", "cam%", "q\"x", "door"}) ASSERT_EQ(save(name, source("/s")).status, 200);
  struct {
    std::string query;
    Names rows;
  } const cases[] = {
      {"", {"cam1", "Cam2", "cam%", "q\"x", "door"}},
      {"?rtsp_name=cam", {"cam1", "cam%"}},   // case-sensitive
      {"?rtsp_name=%25", {"cam%"}},           // no wildcards
      {"?rtsp_name=_", {}},
      {"?rtsp_name=%22", {"q\"x"}},
      {"?rtsp_name=nothing", {}},
      {"?rtsp_name=" + std::string(100, 'c'), {"cam1", "Cam2", "cam%", "q\"x", "door"}},
  };
  for (auto const& c : cases) {
    ApiReply reply = api.get("/api/monitor" + c.query);
    EXPECT_EQ(asSet(reply.column("rtsp_name")), c.rows) << c.query.substr(0, 30) << "\n" << reply.body;
    EXPECT_EQ(reply.json()["count"].asInt(), 5) << c.query.substr(0, 30);
  }
  EXPECT_EQ(api.get("/api/monitor?rtsp_name=nothing").body,
            "{\"data\":[],\"message\": \"ok\" ,\"code\": 0 ,\"count\": 5}");
  EXPECT_EQ(api.get("/api/monitor?rtsp_name=q").body,
            "{\"data\":[{\"rtsp_url\":\"" + source("/s") +
                "\", \"rtsp_name\" : \"q\\\"x\",\"client_count\" : \"0\"}],\"message\": \"ok\" ,\"code\": 0 ,"
                "\"count\": 5}");

  // Pages number the filtered channels in walk order.
  List walk = api.get("/api/monitor").column("rtsp_name");
  ASSERT_EQ(walk.size(), 5u);
  // Page 0 behaves as page 1; page 3 of size 2 holds only walk[4]; a limit of -1 returns the whole
  // walk.
  EXPECT_EQ(api.get("/api/monitor?page=0&limit=2").column("rtsp_name"), List({walk[0], walk[1]}));
  EXPECT_EQ(api.get("/api/monitor?page=1&limit=2").column("rtsp_name"), List({walk[0], walk[1]}));
  EXPECT_EQ(api.get("/api/monitor?page=3&limit=2").column("rtsp_name"), List({walk[4]}));
  EXPECT_EQ(api.get("/api/monitor?page=4&limit=2").column("rtsp_name"), List());
  EXPECT_EQ(api.get("/api/monitor?page=2&limit=-1").column("rtsp_name"), walk);
  EXPECT_EQ(api.get("/api/monitor?page=4&limit=999999999").column("rtsp_name"), List());
}

// More than 1000 channels held: no save, not even a replacement.
TEST(ChannelLimit, SaveBeyondTheLimitIsRefusedAndChangesNothing) {
  TempDir dir;
  std::string const silent = "rtsp://127.0.0.1:" + std::to_string(freePort()) + "/c";
  std::string rows;
  // Builds one VALUES list of 1000 rows named c0 to c999, all with the same silent url.
  for (int i = 0; i < 1000; ++i) rows += std::string(i ? "," : "") + "('c" + std::to_string(i) + "','" + silent + "')";
  ASSERT_TRUE(dbExec(dir.file("data.db"),
                     "CREATE TABLE [tbChannel]([id] INTEGER PRIMARY KEY AUTOINCREMENT,[name] VARCHAR2(100) NOT NULL,"
                     "[rtsp_url] VARCHAR2(1024) NOT NULL,[rtmp_url] VARCHAR2(1024),[collector] INT DEFAULT 0);"
                     "INSERT INTO [tbChannel]([name],[rtsp_url]) VALUES " + rows));
  ServerProcess server(dir);
  ASSERT_TRUE(server.start()) << server.log();
  ApiClient api(server.http);
  ASSERT_TRUE(api.login());
  // Waiting for count 1000 confirms the seeded rows were loaded and served before the limit is
  // probed.
  ASSERT_TRUE(eventually([&] { return api.get("/api/monitor?limit=1").json()["count"].asInt() == 1000; },
                         std::chrono::seconds(10)));

  // With 1000 held this save still succeeds; from 1001 on, every save is refused with 503,
  // including replacing "extra" or "c5".
  EXPECT_EQ(api.post("/api/save", "rtsp_name=extra&rtsp_url=" + silent + "extra").status, 200);
  for (char const* name : {"extra", "c5", "new"}) {
    ApiReply reply = api.post("/api/save", std::string("rtsp_name=") + name + "&rtsp_url=rtsp://other/x");
    EXPECT_EQ(reply.head,
              "HTTP/1.1 503 Service Unavailable\r\ncontent-type:application/json; charset=utf-8\r\n"
              "Transfer-Encoding: chunked\r\nAccess-Control-Allow-Origin:*\r\nConnection:close\r\n")
        << name;
    EXPECT_EQ(reply.body, "{ \"message\": \"service overload\" }") << name;
  }
  std::string db = dir.file("data.db");
  // The refused replacements left both old urls and the row count untouched.
  EXPECT_EQ(dbRows(db, "select [rtsp_url] from [tbChannel] where [name] in ('extra','c5') order by [name]"),
            silent + "\n" + silent + "extra");
  EXPECT_EQ(dbRows(db, "select count(*) from [tbChannel]"), "1001");
  EXPECT_EQ(api.get("/api/monitor?rtsp_name=c5&limit=1").column("rtsp_url"), List({silent}));

  // Deleting one channel brings the count back to 1000, so the next save is accepted again.
  ASSERT_EQ(api.post("/api/delete", "rtsp_name=c5").status, 200);
  EXPECT_EQ(api.post("/api/save", "rtsp_name=new&rtsp_url=rtsp://other/x").status, 200);
}

}  // namespace
