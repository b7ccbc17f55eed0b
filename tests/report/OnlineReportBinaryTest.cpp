/*
 * Starts the built server binary against a local ReportCatcher and checks that its first online
 * report arrives exactly once, about two minutes after start-up, as a GET carrying project name,
 * version and system in the query. A config file written into a temporary directory points
 * report_host at the catcher and gives the HTTP and RTSP listeners free ports. The test then polls
 * the catcher until a request lands, the time limit passes or the server exits.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

#include "ReportCatcher.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono;
using namespace vtx::test;

// Takes a little over two minutes: the whole server, its real clock and
// the fixed first-report delay.
TEST(OnlineReportBinary, FirstReportArrivesJustAfterTwoMinutes) {
  std::string binary = binaryDir() + "/vantorix";
  // Without an executable server binary the test is skipped, not failed.
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "server binary not built: " << binary;

  ReportCatcher catcher;
  TempDir dir;
  writeFile(dir.file("vtx.conf"), "{\n    \"http\" : " + std::to_string(freePort()) +
                                      ",\n    \"report_host\" : \"127.0.0.1:" + std::to_string(catcher.port()) +
                                      "\",\n    \"rtsp\" : " + std::to_string(freePort()) +
                                      ",\n    \"win_debug\" : false\n}");
  // The clock starts before the process is spawned, so the measured delay includes the server's
  // own start-up; the 121 to 123 s window allows for that.
  auto started = steady_clock::now();
  ChildProcess server({binary}, dir.path(), dir.file("server.log"));

  // The 130 s cap lies past the 123 s upper bound, so a late report still arrives and fails the
  // timing check instead of showing up as a count of zero; a server that dies ends the wait at
  // once.
  while (catcher.count() == 0 && steady_clock::now() - started < seconds(130) && server.running()) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_EQ(catcher.count(), 1u) << "server log:\n" << server.log();
  auto request = catcher.requests().at(0);
  auto after = duration_cast<milliseconds>(request.arrived - started);
  EXPECT_GE(after, seconds(121));
  EXPECT_LE(after, seconds(123));
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/record/online");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(request.query, (Pairs{{"projectName", "Vantorix"}, {"version", "1.5.0"}, {"system", "linux"}}));
  EXPECT_EQ(request.headers["host"], "127.0.0.1:" + std::to_string(catcher.port()));
  EXPECT_TRUE(server.running());
}

}  // namespace
