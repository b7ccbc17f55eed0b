// Which callers may send the pusher commands: addresses and CIDR blocks,
// IPv4 and IPv6, IPv4-mapped forms, loopback by default.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/NotifyAllowList.h"

namespace {

// One table row: the configured entries, addresses that must be allowed and addresses that must be
// refused.
struct Case {
  char const* name;
  std::vector<std::string> entries;
  std::vector<std::string> allowed;
  std::vector<std::string> refused;
};

std::ostream& operator<<(std::ostream& os, Case const& c) { return os << c.name; }

class NotifyAllowListTable : public ::testing::TestWithParam<Case> {};

// Every row uses only valid entries, so ignoredEntries must be empty before any address is
// checked.
TEST_P(NotifyAllowListTable, AdmitsExactlyTheListedCallers) {
  Case const& c = GetParam();
  NotifyAllowList list(c.entries);
  EXPECT_TRUE(list.ignoredEntries().empty());
  for (auto const& address : c.allowed) EXPECT_TRUE(list.allows(address)) << address;
  for (auto const& address : c.refused) EXPECT_FALSE(list.allows(address)) << address;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyAllowListTable,
    ::testing::Values(
        Case{"DefaultIsLoopbackOnly",
             {},
             {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1", "::1%lo"},
             {"10.0.0.1", "128.0.0.1", "126.255.255.255", "::2", "::", "0.0.0.0", "::ffff:10.0.0.1"}},
        Case{"SingleIpv4Address",
             {"192.0.2.7"},
             {"192.0.2.7", "::ffff:192.0.2.7"},
             {"192.0.2.8", "127.0.0.1", "::1", "::192.0.2.7"}},
        Case{"Ipv4Blocks",
             {"10.0.0.0/8", "192.168.1.128/25"},
             {"10.0.0.1", "10.255.255.255", "192.168.1.128", "192.168.1.255", "::ffff:10.1.2.3"},
             {"11.0.0.0", "9.255.255.255", "192.168.1.127", "192.168.2.200", "127.0.0.1"}},
        Case{"HostBitsInABlockAreIgnored", {"172.16.5.4/12"}, {"172.16.0.1", "172.31.255.255"}, {"172.32.0.0"}},
        Case{"Ipv6AddressAndBlock",
             {"2001:db8::1", "fd00::/8"},
             {"2001:db8::1", "2001:DB8:0:0::1", "fd12:3456::9", "fdff::"},
             {"2001:db8::2", "fe00::1", "fc00::1", "127.0.0.1"}},
        Case{"OddPrefixLength", {"2001:db8:8000::/33"}, {"2001:db8:8000::1", "2001:db8:ffff::1"}, {"2001:db8:7fff::1"}},
        Case{"MappedBlockAdmitsPlainIpv4", {"::ffff:10.0.0.0/104"}, {"10.9.9.9", "::ffff:10.0.0.1"}, {"11.0.0.1"}},
        Case{"AllIpv4ExcludesIpv6", {"0.0.0.0/0"}, {"1.2.3.4", "::ffff:8.8.8.8"}, {"2001:db8::1"}},
        Case{"AllIpv6IncludesMappedIpv4", {"::/0"}, {"2001:db8::1", "1.2.3.4", "::1"}, {}},
        Case{"FullLengthBlockIsOneHost", {"198.51.100.1/32"}, {"198.51.100.1"}, {"198.51.100.0"}},
        Case{"UnparsableCallerIsRefused", {"0.0.0.0/0"}, {}, {"", "localhost", "1.2.3", "1.2.3.4.5", "::g"}}),
    [](auto const& info) { return std::string(info.param.name); });

// Every entry that fails to parse is skipped and reported in ignoredEntries in input order, while
// the valid entry still takes effect. Prefixes that are out of range, empty, followed by text,
// signed, padded with a blank or zero-padded are refused, and so are a hostname, an empty string
// and a bare prefix.
TEST(NotifyAllowList, BadEntriesAreIgnoredAndReported) {
  std::vector<std::string> const bad = {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0.0/-1",
                                        "host.example", "", "1.2.3.4/ 8", "/8", "10.0.0.0/0008"};
  std::vector<std::string> entries = bad;
  entries.push_back("203.0.113.9");
  NotifyAllowList list(entries);
  EXPECT_EQ(list.ignoredEntries(), bad);
  EXPECT_TRUE(list.allows("203.0.113.9"));
  // A list given but without one usable entry admits nobody, loopback included.
  NotifyAllowList onlyBad(bad);
  EXPECT_FALSE(onlyBad.allows("127.0.0.1"));
  EXPECT_FALSE(onlyBad.allows("10.0.0.1"));
}

}  // namespace
