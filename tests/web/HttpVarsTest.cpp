/*
 * Table tests for the request-variable helpers: looking up a form variable into a caller's buffer,
 * picking a named value out of a header, the hex and decimal parsers, and percent-decoding a path.
 */
#include "web/HttpVars.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// size is the buffer size passed to getHttpVar. result is the expected return value when it is
// positive, and value is the expected buffer text in every case.
struct VarCase {
  char const* label;
  char const* source;
  char const* name;
  std::size_t size;
  int result;
  char const* value;
};

std::ostream& operator<<(std::ostream& os, VarCase const& c) { return os << c.label; }

class GetHttpVar : public testing::TestWithParam<VarCase> {};

TEST_P(GetHttpVar, DecodesLikeAFormLookup) {
  VarCase const& c = GetParam();
  char buf[64];
  // 'X' in every byte shows which bytes were written. All sizes in the table are below 64, so the
  // fill is never overwritten in full.
  std::memset(buf, 'X', sizeof buf);
  buf[sizeof buf - 1] = '\0';  // a missing terminator then shows as trailing X
  int n = getHttpVar(c.source, c.name, buf, c.size);
  // For failures only n ≤ 0 is required; the exact value is not fixed.
  if (c.result > 0) {
    EXPECT_EQ(n, c.result);
  } else {
    EXPECT_LE(n, 0);
  }
  // The buffer is checked even on failure, because partly decoded output stays there: "a%zz"
  // leaves "a".
  EXPECT_EQ(std::string(buf), c.value);
}

// The table shows that the name ignores case, '+' becomes a blank, %xx is decoded and the return
// is the decoded length. An empty value or a missing name gives 0, and only the first pair with
// the name counts. The size includes the terminator: a 20-byte buffer holds 19 characters, a
// 20-character value fails with 19 already copied, and "%41%42" fits in 3 because it decodes to 2
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, GetHttpVar,
    testing::Values(
        VarCase{"plain", "user=admin&pwd=secret", "user", 20, 5, "admin"},
        VarCase{"second_pair", "user=admin&pwd=secret", "pwd", 20, 6, "secret"},
        VarCase{"name_any_case", "USER=admin", "user", 20, 5, "admin"},
        VarCase{"plus_is_blank", "user=a+b", "user", 20, 3, "a b"},
        VarCase{"percent_decoded", "user=a%2Bb%26c%3d", "user", 20, 6, "a+b&c="},
        VarCase{"non_ascii_bytes", "user=%C3%A9t%C3%A9", "user", 20, 5, "\xC3\xA9t\xC3\xA9"},
        VarCase{"absent", "pwd=x", "user", 20, 0, ""},
        VarCase{"empty_source", "", "user", 20, 0, ""},
        VarCase{"empty_value", "user=&pwd=x", "user", 20, 0, ""},
        VarCase{"first_pair_counts", "user=&user=bob", "user", 20, 0, ""},
        VarCase{"name_is_not_a_suffix", "xuser=bob", "user", 20, 0, ""},
        VarCase{"name_without_equals", "user&pwd=x", "user", 20, 0, ""},
        VarCase{"bad_escape_letters", "user=a%zz", "user", 20, 0, "a"},
        VarCase{"bad_escape_at_end", "user=ab%4", "user", 20, 0, "ab"},
        VarCase{"fits_exactly", "user=0123456789012345678", "user", 20, 19, "0123456789012345678"},
        VarCase{"one_too_long", "user=01234567890123456789", "user", 20, 0, "0123456789012345678"},
        VarCase{"escape_counts_decoded", "user=%41%42", "user", 3, 2, "AB"},
        VarCase{"value_up_to_ampersand", "a=1&user=x%26y&b=2", "user", 20, 3, "x&y"}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(GetHttpVarBuffer, NoBufferIsReported) {
  // A null buffer gives a negative result. A 1-byte buffer has no room for even one character.
  EXPECT_LT(getHttpVar("user=x", "user", nullptr, 10), 0);
  char one[1] = {'X'};
  EXPECT_LE(getHttpVar("user=x", "user", one, 1), 0);
}

struct SubValueCase {
  char const* label;
  char const* header;
  char const* value;
};
std::ostream& operator<<(std::ostream& os, SubValueCase const& c) { return os << c.label; }
class HeaderSubValue : public testing::TestWithParam<SubValueCase> {};

TEST_P(HeaderSubValue, FindsTheNamedValue) {
  EXPECT_EQ(headerSubValue(GetParam().header, "vtx"), GetParam().value);
}

// Unlike getHttpVar, the name is case-sensitive here. Pairs may be split by ';' or ',' with or
// without blanks, and quoted values lose their quotes and backslash escapes.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderSubValue,
    testing::Values(SubValueCase{"alone", "vtx=ff01", "ff01"},
                    SubValueCase{"among_others", "a=1; vtx=abc; b=2", "abc"},
                    SubValueCase{"after_semicolon_no_blank", "a=1;vtx=abc", "abc"},
                    SubValueCase{"after_comma", "a=1,vtx=abc", "abc"},
                    SubValueCase{"quoted", "vtx=\"a b;c\"", "a b;c"},
                    SubValueCase{"escaped_quote", "vtx=\"a\\\"b\"", "a\"b"},
                    SubValueCase{"absent", "a=1; b=2", ""},
                    SubValueCase{"name_case_matters", "VTX=abc", ""},
                    SubValueCase{"suffix_of_other_name", "xvtx=abc", ""},
                    SubValueCase{"empty_at_end", "a=1; vtx=", ""},
                    SubValueCase{"empty_value", "vtx=; a=1", ""}),
    [](auto const& info) { return std::string(info.param.label); });

// Leading blanks and a 0x or 0X prefix are accepted, and parsing stops at the first non-hex
// character. A sign, no digits or a value that needs more than 64 bits all give 0.
TEST(ParseHex64, ReadsLikeStrtoull) {
  struct {
    char const* text;
    std::uint64_t value;
  } const cases[] = {
      {"ff", 0xff},           {"  FF", 0xff},          {"0x1a", 0x1a},   {"0X1A", 0x1a},
      {"12zz", 0x12},         {"zz", 0},               {"", 0},          {"0", 0},
      {"0x", 0},              {"-1", 0},               {"ffffffffffffffff", UINT64_MAX},
      {"10000000000000000", 0},  // does not fit in 64 bits
  };
  for (auto const& c : cases) EXPECT_EQ(parseHex64(c.text), c.value) << '"' << c.text << '"';
}

// A sign is accepted only right before the digits, so " - 3" gives 0. Values out of range clamp to
// LONG_MAX or LONG_MIN.
TEST(ParseDecimal, ReadsLikeStrtol) {
  struct {
    char const* text;
    long value;
  } const cases[] = {
      {"1883", 1883}, {"  42", 42}, {"+7", 7},     {"-5", -5},          {"12ab", 12},
      {"abc", 0},     {"", 0},      {" - 3", 0},   {"99999999999999999999", LONG_MAX},
      {"-99999999999999999999", LONG_MIN},
  };
  for (auto const& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(PercentDecodePath, DecodesAndRejectsBadEscapes) {
  std::string out;
  // %2e decodes to '.', so "/.." can appear only after decoding. '+' is kept as it is, and an
  // escape that is cut short or has a non-hex digit makes the call return false.
  EXPECT_TRUE(percentDecodePath("/a%20b/%2e%2E", out));
  EXPECT_EQ(out, "/a b/..");
  EXPECT_TRUE(percentDecodePath("/a+b", out));
  EXPECT_EQ(out, "/a+b");
  EXPECT_FALSE(percentDecodePath("/a%2", out));
  EXPECT_FALSE(percentDecodePath("/a%g0", out));
}

}  // namespace
