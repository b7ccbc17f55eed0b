/*
 * Runs the built server binary in temporary folders and checks how it starts. It checks the banner
 * and the default config and SQLite database created in an empty folder. It also checks how a
 * taken HTTP port or a database path that cannot be opened is reported. Each case owns a TempDir
 * and a ChildProcess whose log is searched for fixed lines, and the database is read directly
 * through SQLite in read-only mode.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using vtx::test::ChildProcess;
using vtx::test::TempDir;

std::string binary() { return vtx::test::binaryDir() + "/vantorix"; }

// Returns the first column of the first row as text, or an empty string when the file cannot be
// opened, the SQL fails or there is no row.
std::string query(std::string const& db, std::string const& sql) {
  sqlite3* h = nullptr;
  std::string out;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<char const*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return out;
}

std::string config(unsigned short http, unsigned short rtsp) {
  // Every written config carries an empty report_host alongside the two ports.
  return "{\"http\":" + std::to_string(http) + ",\"rtsp\":" + std::to_string(rtsp) + ",\"report_host\":\"\"}";
}

TEST(Startup, EmptyDirectoryGetsTheBannerDefaultConfigAndDatabase) {
  TempDir dir;
  ChildProcess server({binary()}, dir.path(), dir.file("out.log"));
  // Polling until select 1 answers waits for the database file to exist and be readable before the
  // log is checked.
  ASSERT_TRUE(vtx::test::eventually([&] { return query(dir.file("data.db"), "select 1") == "1"; }, 10s));
  ASSERT_TRUE(server.waitForLog("Starting web server on port 10000", 10s)) << server.log();
  // rfind from position 0 matches only at the very start, so the banner must be the first output.
  EXPECT_EQ(server.log().rfind("Vantorix 1.5.0\nWebsite:", 0), 0u) << server.log();
  std::string conf = vtx::test::readFile(dir.file("vtx.conf"));
  EXPECT_EQ(conf, "{\n    \"http\" : 10000,\n    \"rtsp\" : 554,\n    \"win_debug\" : true\n}");
  EXPECT_EQ(query(dir.file("data.db"), "select group_concat(name) from (select name from sqlite_master "
                                       "where type='table' and name like 'tb%' order by name)"),
            "tbAuth,tbChannel,tbMQTT,tbUser");
  // user || status joins the two columns, so the first row must be admin with status 1.
  EXPECT_EQ(query(dir.file("data.db"), "select user || status from tbUser"), "admin1");
  EXPECT_TRUE(server.running());
}

TEST(Startup, TakenHttpPortIsReportedAndTheProcessKeepsRunning) {
  TempDir dir;
  unsigned short http = vtx::test::freePort(), rtsp = vtx::test::freePort();
  vtx::test::writeFile(dir.file("vtx.conf"), config(http, rtsp));
  ChildProcess first({binary()}, dir.path(), dir.file("first.log"));
  ASSERT_TRUE(first.waitForLog("Starting web server", 10s)) << first.log();

  TempDir other;
  vtx::test::writeFile(other.file("vtx.conf"), config(http, vtx::test::freePort()));
  // The second server shares only the HTTP port with the first; it has its own folder and RTSP
  // port, so the HTTP listener is the only thing that collides.
  ChildProcess second({binary()}, other.path(), other.file("second.log"));
  ASSERT_TRUE(second.waitForLog("Failed to create listener", 10s)) << second.log();
  // The pause gives a crash that follows the failure time to happen before running() is checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(second.running());
}

TEST(Startup, UnopenableDatabaseIsReportedAndNoHttpServerStarts) {
  TempDir dir;
  unsigned short http = vtx::test::freePort();
  vtx::test::writeFile(dir.file("vtx.conf"), config(http, vtx::test::freePort()));
  ASSERT_EQ(mkdir(dir.file("data.db").c_str(), 0755), 0);  // a folder cannot be opened as a database
  ChildProcess server({binary()}, dir.path(), dir.file("out.log"));
  // The expected text has no space before failed, matching the server's output byte for byte.
  ASSERT_TRUE(server.waitForLog(" open database data.dbfailed.\n", 10s)) << server.log();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server.log().find("Starting web server"), std::string::npos);
  // Nothing may be listening on the configured HTTP port within 200 ms.
  EXPECT_FALSE(vtx::test::waitForPort(http, 200ms));
  EXPECT_TRUE(server.running());
}

}  // namespace
