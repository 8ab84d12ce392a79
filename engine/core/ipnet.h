// IP addresses and networks, IPv4 and IPv6: parsing, the network of an
// address and prefix length, and whether a network holds an address.
//
// An IPv4 address is never inside an IPv6 network and the other way round:
// ::ffff:66.249.66.1 is an IPv6 address, so no IPv4 network holds it.
// Addresses compare by their bytes, so "2001:DB8::1" and "2001:db8:0::1"
// are one address. All functions are pure and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::ip {

struct Address {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

  int bits() const { return v6 ? 128 : 32; }
  // The canonical text: dotted quad, or RFC 5952 IPv6 (lower case, the
  // longest run of zero groups as "::").
  std::string text() const;
  bool operator==(const Address&) const = default;
  auto operator<=>(const Address&) const = default;
};

// A dotted quad (four decimal parts, no leading zeros) or an IPv6 address
// (a zone after "%" is dropped). Anything else, surrounding blanks
// included, gives nothing.
std::optional<Address> parse_address(std::string_view text);

struct Network {
  Address base;  // bits beyond the prefix are zero
  int prefix = 0;

  bool contains(const Address& a) const;
  std::string text() const;  // "198.51.100.0/27"
  bool operator==(const Network&) const = default;
};

// An address, optionally followed by "/" and a prefix length in decimal
// (0..32 or 0..128). Bits of the address beyond the prefix are cleared, not
// refused ("198.51.100.5/27" is 198.51.100.0/27); an address alone is the
// network of that one address. Nothing when the text is neither.
std::optional<Network> parse_network(std::string_view text);

}  // namespace core::ip
