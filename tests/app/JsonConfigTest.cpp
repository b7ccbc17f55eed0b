/*
 * Tests JsonConfig against a real vtx.conf in a temporary working directory. It covers creating
 * the default file, reading the ports and the debug flag from a table of good and bad contents,
 * and reading the optional settings. Each case moves into a fresh folder before it runs and back
 * afterwards, and reads and writes vtx.conf by its relative name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "app/JsonConfig.h"
#include "support/TestSupport.h"

namespace {

using vtx::test::readFile;
using vtx::test::TempDir;
using vtx::test::writeFile;

// The exact 64 bytes the default writer produces: a brace and newline (2), the http line (20), the
// rtsp line (18), the win_debug line (23) and a closing brace, with no trailing newline.
constexpr char kDefaultFile[] = "{\n    \"http\" : 10000,\n    \"rtsp\" : 554,\n    \"win_debug\" : true\n}";

// Runs each case inside a fresh folder, as the process does in its working directory.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current directory is saved before chdir so TearDown can return to it; a failed chdir
    // stops the case before it touches the caller's folder.
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }

  // TearDown runs before the members are destroyed, so the working directory is restored before
  // dir_ goes away.
  TempDir dir_;
  char previous_[PATH_MAX];
  JsonConfig cf_;
};

TEST_F(InTempDir, MissingFileIsCreatedWithTheDefaultBytes) {
  // Exists gives -1 while vtx.conf is absent and 0 once it is there.
  EXPECT_EQ(cf_.Exists(), -1);
  EXPECT_EQ(cf_.CreateDefault(), 0);
  EXPECT_EQ(cf_.Exists(), 0);
  std::string content = readFile("vtx.conf");
  EXPECT_EQ(content, kDefaultFile);
  EXPECT_EQ(content.size(), 64u);
  HOST_INFO info{};
  EXPECT_EQ(cf_.Read(&info), 0);
  EXPECT_EQ(info.http, 10000);
  EXPECT_EQ(info.rtsp, 554);
  EXPECT_TRUE(info.win_debug);
}

struct ReadCase {
  char const* name;
  char const* content;
  int result;
  HOST_INFO expected;  // starting from the defaults 10000, 554, true
};

std::ostream& operator<<(std::ostream& os, ReadCase const& c) { return os << c.name; }

class ReadTable : public InTempDir, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTable, FillsTheRecordOrKeepsTheDefaultsAndNeverChangesTheFile) {
  auto const& c = GetParam();
  writeFile("vtx.conf", c.content);
  // Starts from the defaults, so a rejected file can be seen to leave every field untouched.
  HOST_INFO info{10000, 554, true};
  EXPECT_EQ(cf_.Read(&info), c.result);
  EXPECT_EQ(info.http, c.expected.http);
  EXPECT_EQ(info.rtsp, c.expected.rtsp);
  EXPECT_EQ(info.win_debug, c.expected.win_debug);
  // Read must not rewrite or repair the file, even when it rejects it.
  EXPECT_EQ(readFile("vtx.conf"), c.content);
}

// A valid object may omit members, which then become 0 or false rather than keeping the default:
// only_http gives rtsp 0. A parse error, a root that is not an object, a wrong type, or a port
// that is negative or above 65535 makes Read return -1 and leave all three fields as they were.
INSTANTIATE_TEST_SUITE_P(
    Config, ReadTable,
    ::testing::Values(
        ReadCase{"full", "{\"http\":8080,\"rtsp\":8554,\"win_debug\":false}", 0, {8080, 8554, false}},
        ReadCase{"only_http", "{\"http\": 8080}", 0, {8080, 0, false}},
        ReadCase{"extra_members", "{\"http\":1,\"rtsp\":2,\"win_debug\":true,\"x\":[1]}", 0, {1, 2, true}},
        ReadCase{"not_json", "http=8080", -1, {10000, 554, true}},
        ReadCase{"empty_file", "", -1, {10000, 554, true}},
        ReadCase{"root_is_array", "[8080, 554]", -1, {10000, 554, true}},
        ReadCase{"port_is_string", "{\"http\":\"8080\",\"rtsp\":554}", -1, {10000, 554, true}},
        ReadCase{"port_too_big", "{\"http\":65536,\"rtsp\":554}", -1, {10000, 554, true}},
        ReadCase{"port_negative", "{\"http\":80,\"rtsp\":-1}", -1, {10000, 554, true}},
        ReadCase{"flag_is_string", "{\"http\":80,\"rtsp\":554,\"win_debug\":\"yes\"}", -1, {10000, 554, true}}),
    [](auto const& info) { return std::string(info.param.name); });

// notify_allow keeps only its string entries and drops the number 5. A hash written in capitals is
// not taken and leaves the default, while an empty report_host is taken as given.
TEST_F(InTempDir, OptionalSettingsAreReadAndBadOnesIgnored) {
  writeFile("vtx.conf",
            "{\"http\":1,\"rtsp\":2,\"admin_password_md5\":\"0123456789abcdef0123456789abcdef\","
            "\"report_host\":\"127.0.0.1:9\",\"notify_allow\":[\"10.0.0.0/8\", 5, \"192.168.1.2\"]}");
  Settings s;
  cf_.ReadSettings(&s);
  EXPECT_EQ(s.adminPasswordMd5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(s.reportHost, "127.0.0.1:9");
  EXPECT_EQ(s.notifyAllow, (std::vector<std::string>{"10.0.0.0/8", "192.168.1.2"}));

  writeFile("vtx.conf", "{\"admin_password_md5\":\"0123456789ABCDEF0123456789ABCDEF\",\"report_host\":\"\"}");
  Settings t;
  cf_.ReadSettings(&t);
  EXPECT_EQ(t.adminPasswordMd5, Settings().adminPasswordMd5);
  EXPECT_EQ(t.reportHost, "");
}

}  // namespace
