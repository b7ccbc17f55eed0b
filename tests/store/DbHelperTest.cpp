/*
 * Runs DbHelper against a real SQLite file in a temporary directory. It covers schema creation and
 * the seed user, upgrades of older table layouts, storage of channels, users, MQTT settings and
 * RTSP credentials, and the lower db_plugin, db_command and reader layer. `rawExec` and `rawValue`
 * bypass DbHelper to plant rows or read them as stored. Each fixture test gets a fresh TempDir, so
 * no file carries over between tests. Most calls return 1 on success and 0 on failure.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/CredentialStore.h"
#include "media/DigestAuth.h"
#include "rtsp/RtspHost.h"
#include "store/DbHelper.h"
#include "store/PasswordHash.h"
#include "store/db_command.h"
#include "store/db_reader.h"
#include "support/TestSupport.h"

namespace {

using vtx::test::TempDir;

// The lowercase hex digest that the seeded admin account accepts. The uppercase spelling of the
// same digest is refused.
constexpr char kAdminMd5[] = "21232f297a57a5a743894a0e4a801fc3";

// Mirrors the four values channelSearch hands to its callback. `operator==` lets EXPECT_EQ compare
// whole lists.
struct Channel {
  std::string name, rtsp, rtmp;
  int collector;
  bool operator==(Channel const& o) const {
    return name == o.name && rtsp == o.rtsp && rtmp == o.rtmp && collector == o.collector;
  }
};

// The lambda captures nothing, so it converts to the plain function pointer channelSearch takes.
// The vector travels through the `void*` context instead. Rows keep the order DbHelper delivers
// them in.
std::vector<Channel> channels(DbHelper& db) {
  std::vector<Channel> out;
  db.channelSearch(
      [](char const* n, char const* s, char const* m, int c, void* ctx) {
        static_cast<std::vector<Channel>*>(ctx)->push_back({n, s, m, c});
      },
      &out);
  return out;
}

// Runs raw SQL on the file, as another program or an older version would.
void rawExec(std::string const& path, std::string const& sql) {
  sqlite3* db = nullptr;
  // ASSERT inside a void helper returns only from the helper, not from the calling test.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Reads through the project's own db_plugin and db_command and returns the first column of the
// first row. "<bad sql>" and "<no row>" are markers that cannot be confused with real values.
std::string rawValue(std::string const& path, std::string const& sql) {
  db_plugin plugin;
  plugin.open(path.c_str());
  db_command cmd(&plugin);
  if (!cmd.commandText(sql.c_str())) return "<bad sql>";
  auto reader = cmd.excuteReader();
  return reader->read() ? reader->getStringValue(0) : "<no row>";
}

class DbHelperTest : public ::testing::Test {
 protected:
  // `dir` must be declared before `path`, because members initialize in declaration order and
  // `path` is built from `dir`.
  TempDir dir;
  std::string path = dir.file("data.db");
};

TEST_F(DbHelperTest, FreshFileHasTablesAndOnlyTheAdmin) {
  DbHelper db;
  ASSERT_EQ(db.open(path.c_str()), 1);
  EXPECT_TRUE(channels(db).empty());
  MQTT_INFO info{};
  EXPECT_EQ(db.getMQTT(&info), 0);
  EXPECT_EQ(db.login("admin", kAdminMd5), 1);
  EXPECT_EQ(db.login("admin", "21232F297A57A5A743894A0E4A801FC3"), 0);
  // Counts the tables whose names start with "tb". Four are expected on a fresh file.
  EXPECT_EQ(rawValue(path, "select count(*) from sqlite_master where type='table' and name like 'tb%'"), "4");
  // The seed row holds the digest in hashed form, not as given.
  std::string stored = rawValue(path, "select pwd from tbUser where user='admin'");
  EXPECT_TRUE(PasswordHash::isHashed(stored)) << stored;
  EXPECT_EQ(stored.find(kAdminMd5), std::string::npos);
}

TEST_F(DbHelperTest, ReopenKeepsEverythingAndAChangedAdminPassword) {
  {
    DbHelper db;
    ASSERT_EQ(db.open(path.c_str()), 1);
    // Opening a path that is already open returns 1 again.
    EXPECT_EQ(db.open(path.c_str()), 1);  // second open is a no-op
    db.channelAdd("cam1", "rtsp://a/1", "", 0);
    db.saveUser("admin", "newdigest");
  }
  // A DbHelper built with a string argument still reads the file that a default-built one wrote.
  DbHelper db("0123456789abcdef0123456789abcdef");
  ASSERT_EQ(db.open(path.c_str()), 1);
  EXPECT_EQ(channels(db), (std::vector<Channel>{{"cam1", "rtsp://a/1", "", 0}}));
  EXPECT_EQ(db.login("admin", "newdigest"), 1);
  EXPECT_EQ(db.login("admin", kAdminMd5), 0);
}

TEST_F(DbHelperTest, OldSchemaGainsRtmpUrlAndCollector) {
  // An older tbChannel without the rtmp_url and collector columns. After open, the old row reads
  // back as "" and 0.
  rawExec(path,
          "CREATE TABLE [tbChannel]([id] INTEGER PRIMARY KEY AUTOINCREMENT,[name] VARCHAR2(100) NOT NULL,"
          "[rtsp_url] VARCHAR2(1024) NOT NULL);"
          "insert into tbChannel(name, rtsp_url) values('old', 'rtsp://old/1');");
  DbHelper db;
  ASSERT_EQ(db.open(path.c_str()), 1);
  EXPECT_EQ(channels(db), (std::vector<Channel>{{"old", "rtsp://old/1", "", 0}}));
  EXPECT_EQ(db.channelAdd("new", "rtsp://new/1", "rtmp://x/live/new", 1), 1);
  // `front()` is the newest row, which carries the new columns.
  EXPECT_EQ(channels(db).front(), (Channel{"new", "rtsp://new/1", "rtmp://x/live/new", 1}));
}

TEST_F(DbHelperTest, ChannelsListNewestFirstAndDeleteEveryRowOfAName) {
  DbHelper db;
  ASSERT_EQ(db.open(path.c_str()), 1);
  // The duplicate "b" is accepted. Newest-first order gives b, c, b, a. `channelDel` then removes
  // both "b" rows and returns 1 even for a name that matches nothing.
  for (auto name : {"a", "b", "c", "b"}) db.channelAdd(name, "rtsp://h/x", "", 7);
  std::vector<std::string> names;
  for (auto& c : channels(db)) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "b", "a"}));
  EXPECT_EQ(db.channelDel("b"), 1);
  EXPECT_EQ(db.channelDel("nothing"), 1);
  EXPECT_EQ(channels(db).size(), 2u);
  // Only "c" and "a" remain, and "c" is newest.
  EXPECT_EQ(channels(db).front().collector, 7);
}

// `removeUser` reports 1 yet keeps the protected account. "ADMIN" is stored as a separate user
// whose password leaves "admin" unchanged, and it cannot be removed either. Removing an unknown
// user still returns 1.
TEST_F(DbHelperTest, AdminIsProtectedInAnyCapitalsAndCapitalsMakeAnotherUser) {
  DbHelper db;
  ASSERT_EQ(db.open(path.c_str()), 1);
  EXPECT_EQ(db.removeUser("admin"), 1);
  EXPECT_EQ(db.login("admin", kAdminMd5), 1);
  EXPECT_EQ(db.saveUser("ADMIN", "other"), 1);
  EXPECT_EQ(db.removeUser("ADMIN"), 1);
  EXPECT_EQ(db.login("ADMIN", "other"), 1);
  EXPECT_EQ(db.login("admin", "other"), 0);
  EXPECT_EQ(db.saveUser("bob", "pw"), 1);
  EXPECT_EQ(db.removeUser("bob"), 1);
  EXPECT_EQ(db.login("bob", "pw"), 0);
  EXPECT_EQ(db.removeUser("nobody"), 1);
}

TEST_F(DbHelperTest, QuotesAndSqlKeywordsAreStoredLiterally) {
  DbHelper db;
  ASSERT_EQ(db.open(path.c_str()), 1);
  // A name full of quotes, a semicolon and a comment marker. It must read back byte for byte, and
  // a quote-heavy password must only match the user it was saved for.
  std::string const name = "x'); DROP TABLE tbUser; --\"";
  ASSERT_EQ(db.channelAdd(name.c_str(), "rtsp://h/'\"", "", 0), 1);
  EXPECT_EQ(channels(db).front().name, name);
  ASSERT_EQ(db.saveUser(name.c_str(), "' or '1'='1"), 1);
  EXPECT_EQ(db.login(name.c_str(), "' or '1'='1"), 1);
  EXPECT_EQ(db.login("admin", "' or '1'='1"), 0);
  EXPECT_EQ(db.login("' or '1'='1", "' or '1'='1"), 0);
}

TEST_F(DbHelperTest, LegacyPlainPasswordLogsInOnceThenIsHashed) {
  {
    DbHelper db;
    ASSERT_EQ(db.open(path.c_str()), 1);
  }
  // Plants a row whose pwd holds the raw digest rather than the hashed form.
  rawExec(path, "insert into tbUser(user, pwd, status) values('old', '0cc175b9c0f1b6a831c399e269772661', 0)");
  DbHelper db;
  ASSERT_EQ(db.open(path.c_str()), 1);
  // A failed login leaves the stored value untouched. A successful one rewrites it hashed, and the
  // third login shows the hashed form is accepted.
  EXPECT_EQ(db.login("old", "wrong"), 0);
  EXPECT_FALSE(PasswordHash::isHashed(rawValue(path, "select pwd from tbUser where user='old'")));
  EXPECT_EQ(db.login("old", "0cc175b9c0f1b6a831c399e269772661"), 1);
  EXPECT_TRUE(PasswordHash::isHashed(rawValue(path, "select pwd from tbUser where user='old'")));
  EXPECT_EQ(db.login("old", "0cc175b9c0f1b6a831c399e269772661"), 1);
}

TEST_F(DbHelperTest, MqttSettingsSaveClearAndCutAtTheFieldLimits) {
  DbHelper db;
  ASSERT_EQ(db.open(path.c_str()), 1);
  MQTT_INFO empty{};
  // Saving an all-empty struct leaves no row and still returns 1.
  EXPECT_EQ(db.saveMQTT(&empty), 1);
  EXPECT_EQ(rawValue(path, "select count(*) from tbMQTT"), "0");

  // The values are 60, 60, 25 and 60 characters long. The expected 50, 50, 20 and 50 show where
  // `getMQTT` cuts each field.
  rawExec(path, "insert into tbMQTT(clientid, ip, port, username, password) values('" + std::string(60, 'c') +
                    "', '" + std::string(60, 'i') + "', 1883, '" + std::string(25, 'u') + "', '" +
                    std::string(60, 'p') + "')");
  MQTT_INFO info{};
  ASSERT_EQ(db.getMQTT(&info), 1);
  EXPECT_EQ(std::string(info.clientid), std::string(50, 'c'));
  EXPECT_EQ(std::string(info.ip), std::string(50, 'i'));
  EXPECT_EQ(std::string(info.username), std::string(20, 'u'));
  EXPECT_EQ(std::string(info.password), std::string(50, 'p'));
  EXPECT_EQ(info.port, 1883);

  MQTT_INFO next{};
  std::strcpy(next.clientid, "vtx1");
  std::strcpy(next.ip, "127.0.0.1");
  next.port = 1884;
  ASSERT_EQ(db.saveMQTT(&next), 1);
  // The new save replaces the earlier row, and the username that was not set reads back as "".
  MQTT_INFO back{};
  ASSERT_EQ(db.getMQTT(&back), 1);
  EXPECT_STREQ(back.clientid, "vtx1");
  EXPECT_EQ(back.port, 1884);
  EXPECT_STREQ(back.username, "");
}

TEST_F(DbHelperTest, RtspCredentialsLoadIntoTheHostLastRowWins) {
  DbHelper db;
  ASSERT_EQ(db.open(path.c_str()), 1);
  // Two rows exist for "cam". Loading applies them in row order, so the later HA1 overwrites the
  // earlier one. Removing "other" leaves one entry.
  db.addAuth("cam", "ha1-first");
  db.addAuth("cam", "ha1-second");
  db.addAuth("other", "ha1-other");
  EXPECT_EQ(db.removeAuth("other"), 1);
  media::CredentialStore store;
  RtspHost host(0, &store, 2048000);
  db.authLoad(&host);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.lookupHa1("cam").value_or(""), "ha1-second");
}

TEST_F(DbHelperTest, PlainRtspPasswordsOfAnOlderFileBecomeHa1Once) {
  rawExec(path,
          "CREATE TABLE [tbAuth]([id] INTEGER PRIMARY KEY AUTOINCREMENT,[user] VARCHAR2(50) NOT NULL,"
          "[pwd] VARCHAR2(50) NOT NULL);"
          "insert into tbAuth(user, pwd) values('cam', 'secret');");
  // The expected HA1 is computed from user, realm and password. Two rounds show the plain password
  // is converted on the first open and the stored HA1 is not hashed again on the second.
  std::string const ha1 = media::digestHa1("cam", media::CredentialStore::kRealm, "secret");
  for (int round = 0; round < 2; ++round) {
    DbHelper db;
    ASSERT_EQ(db.open(path.c_str()), 1);
    EXPECT_EQ(rawValue(path, "select pwd from tbAuth where user='cam'"), ha1) << "round " << round;
  }
}

TEST(DbPluginTest, OpenFailsInAMissingDirectoryThenSucceedsElsewhere) {
  TempDir dir;
  db_plugin plugin;
  // The open fails with 0 and a null handle, and the same plugin object can then open a valid
  // path.
  EXPECT_EQ(plugin.open((dir.path() + "/missing/data.db").c_str()), 0);
  EXPECT_EQ(plugin.handle(), nullptr);
  EXPECT_EQ(plugin.open(dir.file("data.db").c_str()), 1);
}

TEST(DbCommandTest, ResultsOfNonQueriesAndReaders) {
  TempDir dir;
  db_plugin plugin;
  ASSERT_EQ(plugin.open(dir.file("t.db").c_str()), 1);
  db_command cmd(&plugin);
  ASSERT_EQ(cmd.commandText("create table t(k text primary key, v text)"), 1);
  EXPECT_EQ(cmd.excuteNonQuery(), 1);
  ASSERT_EQ(cmd.commandText("insert into t values(?, ?)"), 1);
  char buffer[8] = "first";
  cmd.bind(1, buffer);
  // The row keeps "first". The duplicate-key failure of the later 'first' insert proves the bound
  // text was copied at bind time.
  std::strcpy(buffer, "changed");  // bound text was copied
  // A null pointer binds SQL NULL, which the reader later returns as "".
  cmd.bind(2, nullptr);
  EXPECT_EQ(cmd.excuteNonQuery(), 1);
  ASSERT_EQ(cmd.commandText("insert into t values('first', 'x')"), 1);
  EXPECT_EQ(cmd.excuteNonQuery(), 0);  // constraint
  ASSERT_EQ(cmd.commandText("update t set v='y' where k='none'"), 1);
  // An update that matches no rows still counts as success.
  EXPECT_EQ(cmd.excuteNonQuery(), 1);
  ASSERT_EQ(cmd.commandText("select k, v from t"), 1);
  EXPECT_EQ(cmd.excuteNonQuery(), 0);  // a row is not "done"
  ASSERT_EQ(cmd.commandText("select k, v from t"), 1);
  auto reader = cmd.excuteReader();
  ASSERT_EQ(reader->read(), 1);
  EXPECT_STREQ(reader->getStringValue(0), "first");
  EXPECT_STREQ(reader->getStringValue(1), "");  // NULL reads as ""
  EXPECT_EQ(reader->read(), 0);
  reader.reset();
  EXPECT_EQ(cmd.commandText("not sql"), 0);
}

}  // namespace
