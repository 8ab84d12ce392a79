/*
 * Checks parsing, masking, membership and equality of IP networks and addresses through their
 * public functions. The tables hold text on both sides, so a network case covers parse_network and
 * Network::text together, and a membership case parses both operands before calling contains.
 */
#include "core/ipnet.h"

#include <gtest/gtest.h>

namespace {

using core::ip::parse_address;
using core::ip::parse_network;

TEST(IpNet, NetworksAreReadLenientlyAndMasked) {
  struct Case {
    const char* text;
    const char* network;  // nullptr: refused
  };
  const Case cases[] = {
      {"198.51.100.5/27", "198.51.100.0/27"},
      {"66.249.64.0/19", "66.249.64.0/19"},
      {"192.0.2.7", "192.0.2.7/32"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"2001:DB8:4801:10::1/64", "2001:db8:4801:10::/64"},
      {"2001:db8::/32", "2001:db8::/32"},
      {"::1", "::1/128"},
      {"fe80::1%eth0/10", "fe80::/10"},
      {"192.0.2.0/33", nullptr},
      {"2001:db8::/129", nullptr},
      {"192.0.2.0/", nullptr},
      {"192.0.2.0/x", nullptr},
      {"192.0.02.1", nullptr},  // a leading zero could be read as octal
      {"192.0.2", nullptr},
      {" 192.0.2.1", nullptr},
      {"host.example", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto n = parse_network(c.text);
    if (!c.network) {
      EXPECT_FALSE(n);
      continue;
    }
    // Stops the test before n is dereferenced empty.
    ASSERT_TRUE(n);
    EXPECT_EQ(n->text(), c.network);
  }
}

TEST(IpNet, ContainsComparesBitsWithinOneFamily) {
  struct Case {
    const char* network;
    const char* address;
    bool in;
  };
  const Case cases[] = {
      {"66.249.64.0/19", "66.249.66.1", true},
      {"66.249.64.0/19", "66.249.96.1", false},
      {"66.249.64.0/19", "::ffff:66.249.66.1", false},  // a mapped address is IPv6
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "::1", false},
      {"2001:db8::/32", "2001:DB8:0:0::7", true},
      {"2001:db8::/32", "2001:0db8:ffff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"192.0.2.7", "192.0.2.7", true},
      {"192.0.2.7", "192.0.2.8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.network) + " " + c.address);
    const auto n = parse_network(c.network);
    const auto a = parse_address(c.address);
    ASSERT_TRUE(n && a);
    EXPECT_EQ(n->contains(*a), c.in);
  }
}

TEST(IpNet, AddressesCompareByValueNotByText) {
  EXPECT_EQ(*parse_address("2001:DB8::0001"), *parse_address("2001:db8:0:0:0:0:0:1"));
  EXPECT_EQ(parse_address("2001:DB8::0001")->text(), "2001:db8::1");
  // The mapped form differs in its v6 flag and also in its bytes, where the IPv4 part comes last
  // rather than first.
  EXPECT_NE(*parse_address("::ffff:192.0.2.1"), *parse_address("192.0.2.1"));
  // The colon sends this text to the IPv6 branch, where it fails; a port or brackets must be
  // removed before parsing.
  EXPECT_FALSE(parse_address("1.2.3.4:80"));
  EXPECT_FALSE(parse_address("[::1]"));
}

}  // namespace
