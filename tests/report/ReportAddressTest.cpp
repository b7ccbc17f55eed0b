/*
 * Table-driven checks of ReportAddress::parse, which splits text such as
 * host[:port][/path][?query] into host, port and request target, and of hostHeader, which rebuilds
 * the Host header value from them. Each row gives the input, whether parsing must succeed and, if
 * it must, the four expected strings. Rows that must be rejected leave those strings empty, and
 * they are never compared.
 */
#include <gtest/gtest.h>

#include "report/ReportAddress.h"

namespace {

struct AddressCase {
  const char* name;
  const char* text;
  bool valid;
  const char* host;
  const char* port;
  const char* target;
  const char* hostHeader;
};

// Printing a case as its name keeps gtest failure messages readable instead of a raw byte dump of
// the struct.
std::ostream& operator<<(std::ostream& os, AddressCase const& c) { return os << c.name; }

class ReportAddressParse : public testing::TestWithParam<AddressCase> {};

TEST_P(ReportAddressParse, SplitsHostPortAndTarget) {
  auto const& c = GetParam();
  auto address = ReportAddress::parse(c.text);
  ASSERT_EQ(address.has_value(), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(address->host, c.host);
  EXPECT_EQ(address->port, c.port);
  EXPECT_EQ(address->target, c.target);
  EXPECT_EQ(address->hostHeader(), c.hostHeader);
}

// The rows show the rules: a missing port means "80", port 80 is left out of the Host header while
// any other port is kept, a missing path becomes "/" even before a query, IPv6 hosts are stored
// without brackets but bracketed again in the header, and a port must be decimal and within 1 to
// 65535. The lambda names each instantiation after its row, so row names must stay unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportAddressParse,
    testing::Values(
        AddressCase{"NameWithoutPortMeansPort80", "report.example.net/record/online?a=1&b=2", true,
                    "report.example.net", "80", "/record/online?a=1&b=2", "report.example.net"},
        AddressCase{"ExplicitPortInHostHeader", "127.0.0.1:8080/record/online?x=y", true, "127.0.0.1",
                    "8080", "/record/online?x=y", "127.0.0.1:8080"},
        AddressCase{"Port80LeftOutOfHostHeader", "host:80/p", true, "host", "80", "/p", "host"},
        AddressCase{"NoPathMeansRoot", "host:81", true, "host", "81", "/", "host:81"},
        AddressCase{"QueryWithoutPath", "host?a=b", true, "host", "80", "/?a=b", "host"},
        AddressCase{"BracketedIpv6", "[::1]:9000/r", true, "::1", "9000", "/r", "[::1]:9000"},
        AddressCase{"EmptyText", "", false, "", "", "", ""},
        AddressCase{"NoHost", ":8080/r", false, "", "", "", ""},
        AddressCase{"PortZero", "host:0/r", false, "", "", "", ""},
        AddressCase{"PortTooLarge", "host:65536/r", false, "", "", "", ""},
        AddressCase{"PortNotDecimal", "host:http/r", false, "", "", "", ""},
        AddressCase{"EmptyPort", "host:/r", false, "", "", "", ""},
        AddressCase{"UnclosedBracket", "[::1:80/r", false, "", "", "", ""}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
