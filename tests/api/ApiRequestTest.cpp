// The pure request helpers of the management API: variables, paging
// windows, name lists and URL schemes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/ApiRequest.h"

namespace {

// The variable name matches regardless of case, "+" decodes to a space and %22 to a quote; an
// empty, too long, NUL-holding or badly escaped value counts as absent.
TEST(ApiRequest, VariablesArePresentOnlyWhenNonEmptyAndWhole) {
  struct {
    char const* source;
    bool present;
    char const* value;
  } const cases[] = {
      {"user=bob", true, "bob"},
      {"USER=a+b%22c", true, "a b\"c"},
      {"user=", false, ""},
      {"other=bob", false, ""},
      {"user=1234567", true, "1234567"},  // the buffer holds 7 bytes and the terminator
      {"user=12345678", false, ""},       // one byte too long counts as absent
      {"user=a%00b", false, ""},        // an embedded NUL would silently cut the value
      {"user=%00", false, ""},
      {"user=%zz", false, ""},
  };
  for (auto const& c : cases) {
    // buf starts uninitialised, so EXPECT_STREQ also checks that readVar writes an empty string
    // when it reports absence.
    char buf[8];
    EXPECT_EQ(api::readVar(c.source, "user", buf, sizeof buf), c.present) << c.source;
    EXPECT_STREQ(buf, c.value) << c.source;
  }
}

// The third argument caps the digits read at nine: "0000000001" stops after nine zeros and gives
// 0; leading blanks and "+" are skipped, and reading ends at the first non-digit.
TEST(ApiRequest, DecimalsAreReadFromTheirFirstCharacters) {
  struct {
    char const* source;
    long value;
  } const cases[] = {
      {"limit=25", 25},         {"limit=-3", -3},          {"limit=%20%2B7", 7},
      {"limit=12abc", 12},      {"limit=abc", 0},          {"", 0},
      {"limit=123456789", 123456789},
      {"limit=1234567890", 123456789},  // a tenth digit is not read
      {"limit=0000000001", 0},
  };
  for (auto const& c : cases) EXPECT_EQ(api::readDecimal(c.source, "limit", 9), c.value) << c.source;
}

// A limit of zero or below means no paging; a page below 1 counts as 1; offset is (page-1)*limit,
// so page 3 limit 10 gives 20, while (216-1)*10000000 = 2150000000 exceeds INT_MAX and is clamped
// to it.
TEST(ApiRequest, PageWindows) {
  struct {
    long page, limit;
    bool limited;
    int offset, count;
  } const cases[] = {
      {3, 0, false, 0, 0},    {3, -5, false, 0, 0},         {0, 10, true, 0, 10},
      {1, 10, true, 0, 10},   {-4, 10, true, 0, 10},        {3, 10, true, 20, 10},
      {215, 10000000, true, 2140000000, 10000000},
      {216, 10000000, true, INT_MAX, 10000000},             // would wrap to a negative offset
      {999999999, 999999999, true, INT_MAX, 999999999},
  };
  for (auto const& c : cases) {
    api::PageWindow w = api::pageWindow(c.page, c.limit);
    EXPECT_EQ(w.limited, c.limited) << c.page << "/" << c.limit;
    if (!c.limited) continue;
    EXPECT_EQ(w.offset, c.offset) << c.page << "/" << c.limit;
    EXPECT_EQ(w.limit, c.count) << c.page << "/" << c.limit;
  }
  // Page 2 of size 3 covers indices 3, 4 and 5 only.
  api::PageWindow second = api::pageWindow(2, 3);
  EXPECT_FALSE(second.contains(2));
  EXPECT_TRUE(second.contains(3));
  EXPECT_TRUE(second.contains(5));
  EXPECT_FALSE(second.contains(6));
  // A window clamped at INT_MAX holds no real index, while an unlimited one holds every index.
  EXPECT_FALSE(api::pageWindow(INT_MAX, INT_MAX).contains(0));
  EXPECT_TRUE(api::pageWindow(1, 0).contains(123456));
}

// Commas separate names; empty pieces are dropped, but spaces inside a piece stay part of the
// name.
TEST(ApiRequest, NameListsSkipEmptyPiecesAndKeepBlanks) {
  using List = std::vector<std::string>;
  EXPECT_EQ(api::splitNames("a"), List({"a"}));
  EXPECT_EQ(api::splitNames(",a,,b,"), List({"a", "b"}));
  EXPECT_EQ(api::splitNames(" a , b"), List({" a ", " b"}));
  EXPECT_EQ(api::splitNames(",,,"), List());
  EXPECT_EQ(api::splitNames(""), List());
}

// The scheme matches without regard to case and only at the start, and needs at least one
// character after it.
TEST(ApiRequest, SchemesNeedOneMoreCharacter) {
  EXPECT_FALSE(api::hasScheme("rtmp://", "rtmp://"));
  EXPECT_TRUE(api::hasScheme("RTMP://x", "rtmp://"));
  EXPECT_TRUE(api::hasScheme("rTsP://host/a", "rtsp://"));
  EXPECT_FALSE(api::hasScheme("rtsp:/x", "rtsp://"));
  EXPECT_FALSE(api::hasScheme("http://rtsp://x", "rtsp://"));
  EXPECT_FALSE(api::hasScheme("", "rtsp://"));
}

}  // namespace
