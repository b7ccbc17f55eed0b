// The wire format of the MQTT commands: topic dispatch, payload reading and
// the reply writer's exact bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cloud/CloudMessages.h"

namespace {

using CloudMessages::Command;

// One topic and the command it should select.
struct TopicCase {
  char const* name;
  char const* topic;
  Command expected;
};

std::ostream& operator<<(std::ostream& os, TopicCase const& c) { return os << c.topic; }

class TopicDispatch : public testing::TestWithParam<TopicCase> {};

TEST_P(TopicDispatch, SelectsTheCommandByPrefixIgnoringCase) {
  EXPECT_EQ(CloudMessages::commandForTopic(GetParam().topic), GetParam().expected);
}

// Matching compares rtmp/ and the word without regard to case and needs a slash after the word,
// but the last level may be empty. A longer word such as player, any other word, a different root
// or an empty topic gives None.
INSTANTIATE_TEST_SUITE_P(
    Topics, TopicDispatch,
    testing::Values(TopicCase{"play", "rtmp/play/x", Command::Play},
                    TopicCase{"done", "rtmp/done/x", Command::Done},
                    TopicCase{"stop", "rtmp/stop/x", Command::Stop},
                    TopicCase{"notice", "rtmp/notice/x", Command::Notice},
                    TopicCase{"capitals", "RTMP/PLAY/Cam", Command::Play},
                    TopicCase{"mixed_case_word", "rtmp/NoTiCe/1", Command::Notice},
                    TopicCase{"empty_last_level", "rtmp/stop/", Command::Stop},
                    TopicCase{"no_slash_after_word", "rtmp/play", Command::None},
                    TopicCase{"longer_word", "rtmp/player/x", Command::None},
                    TopicCase{"other_word", "rtmp/update/x", Command::None},
                    TopicCase{"other_root", "xrtmp/play/x", Command::None},
                    TopicCase{"empty", "", Command::None}),
    [](testing::TestParamInfo<TopicCase> const& info) { return std::string(info.param.name); });

TEST(ReplyTopic, AppendsReplyKeepingTheCommandTopicAsItIs) {
  // Only /reply is added; the capitals and the space in the command topic are kept.
  EXPECT_EQ(CloudMessages::replyTopic("RTMP/play/Cam 1"), "RTMP/play/Cam 1/reply");
}

TEST(ReplyWriter, WritesTheStreamWriterLayout) {
  // The layout is an opening brace, a newline, a tab, the quoted key, space-colon-space, the
  // quoted value, a newline and the closing brace, with no trailing newline.
  EXPECT_EQ(CloudMessages::replyText(CloudMessages::messageReply("ok")), "{\n\t\"message\" : \"ok\"\n}");
  EXPECT_EQ(CloudMessages::replyText(CloudMessages::messageReply("[call],[name],[clientid] not allow empty")),
            "{\n\t\"message\" : \"[call],[name],[clientid] not allow empty\"\n}");
}

TEST(ReplyWriter, WritesUtf8AsItIsAndEscapesWhatJsonRequires) {
  // The two UTF-8 bytes pass through unescaped, while the quote, the backslash and the newline
  // each become a two-character escape.
  EXPECT_EQ(CloudMessages::replyText(CloudMessages::messageReply("caf\xc3\xa9 \"q\" \\ \n")),
            "{\n\t\"message\" : \"caf\xc3\xa9 \\\"q\\\" \\\\ \\n\"\n}");
}

struct MemberCase {
  char const* name;
  char const* payload;
  char const* expected;  // the text of "name"
};

std::ostream& operator<<(std::ostream& os, MemberCase const& c) { return os << c.payload; }

class PayloadMember : public testing::TestWithParam<MemberCase> {};

// parsePayload must succeed for every row, including roots that are not objects, so the empty
// results come from stringMember alone.
TEST_P(PayloadMember, OnlyAJsonStringCounts) {
  std::string text = GetParam().payload;
  Json::Value root;
  ASSERT_TRUE(CloudMessages::parsePayload(text.data(), static_cast<int>(text.size()), root));
  EXPECT_EQ(CloudMessages::stringMember(root, "name"), GetParam().expected);
}

// stringMember returns text only when the member is a JSON string. A missing member, any other
// type and a non-object root all give an empty string, the same as a real empty string.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadMember,
    testing::Values(MemberCase{"string", R"({"name":"cam1","clientid":"7"})", "cam1"},
                    MemberCase{"utf8_string", "{\"name\":\"c\xc3\xa9\"}", "c\xc3\xa9"},
                    MemberCase{"empty_string", R"({"name":""})", ""},
                    MemberCase{"missing", R"({"clientid":"7"})", ""},
                    MemberCase{"number", R"({"name":12})", ""},
                    MemberCase{"null", R"({"name":null})", ""},
                    MemberCase{"boolean", R"({"name":true})", ""},
                    MemberCase{"array", R"({"name":["cam1"]})", ""},
                    MemberCase{"object", R"({"name":{"x":"cam1"}})", ""},
                    MemberCase{"root_array", R"(["name","cam1"])", ""},
                    MemberCase{"root_string", R"("cam1")", ""},
                    MemberCase{"root_number", "5", ""},
                    MemberCase{"root_null", "null", ""}),
    [](testing::TestParamInfo<MemberCase> const& info) { return std::string(info.param.name); });

TEST(PayloadParse, RejectsWhatIsNotJsonWithoutThrowing) {
  Json::Value root;
  // 5000 nested brackets and single-quoted keys are rejected as well, and none of these inputs may
  // make the call throw.
  for (std::string text : {std::string("not json"), std::string(""), std::string("{\"name\":"),
                           std::string(5000, '['), std::string("{'name':'x'}")}) {
    EXPECT_FALSE(CloudMessages::parsePayload(text.data(), static_cast<int>(text.size()), root)) << text;
  }
  // A null pointer with length zero is also a plain failure.
  EXPECT_FALSE(CloudMessages::parsePayload(nullptr, 0, root));
}

TEST(PayloadParse, ReadsExactlyTheGivenLength) {
  std::string text = R"({"name":"cam1"})";
  Json::Value root;
  // Length 10 ends after {"name":"c, which is inside the string.
  EXPECT_FALSE(CloudMessages::parsePayload(text.data(), 10, root));  // cut inside the string
  ASSERT_TRUE(CloudMessages::parsePayload(text.data(), static_cast<int>(text.size()), root));
  EXPECT_EQ(CloudMessages::stringMember(root, "name"), "cam1");
}

}  // namespace
