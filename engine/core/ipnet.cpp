/*
 * Converts IP addresses and networks between text and bytes, and tests membership by prefix.
 * parse_network builds on parse_address and then zeroes the host bits; Network::contains relies on
 * that, since it masks only the address it is given.
 */
#include "core/ipnet.h"

#include <arpa/inet.h>

#include <cstdio>

namespace core::ip {

std::string Address::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

std::optional<Address> parse_address(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::string s(text);
  Address a;
  if (s.find(':') != std::string::npos) {
    if (const auto pct = s.find('%'); pct != std::string::npos) {
      if (pct + 1 == s.size()) return std::nullopt;  // "%" with no zone
      s.resize(pct);
    }
    a.v6 = true;
    if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) != 1) return std::nullopt;
    return a;
  }
  // inet_pton reads exactly four decimal parts and refuses leading zeros.
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) != 1) return std::nullopt;
  return a;
}

bool Network::contains(const Address& a) const {
  if (a.v6 != base.v6) return false;
  int left = prefix;
  for (std::size_t i = 0; left > 0; ++i, left -= 8) {
    const std::uint8_t mask = left >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - left));
    if ((a.bytes[i] & mask) != base.bytes[i]) return false;
  }
  return true;
}

std::string Network::text() const { return base.text() + "/" + std::to_string(prefix); }

std::optional<Network> parse_network(std::string_view text) {
  const auto slash = text.find('/');
  // Without a slash, find gives npos and substr takes the whole text.
  auto addr = parse_address(text.substr(0, slash));
  if (!addr) return std::nullopt;
  Network n{*addr, addr->bits()};
  if (slash != std::string_view::npos) {
    const std::string_view len = text.substr(slash + 1);
    // At most three digits, so v cannot pass 999 or overflow.
    if (len.empty() || len.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : len) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    if (v > addr->bits()) return std::nullopt;
    n.prefix = v;
  }
  // Clear the host bits.
  for (int i = 0; i < 16; ++i) {
    // Prefix bits that fall in byte i. With /27, byte 3 keeps 3 bits, mask 0xe0, so 5 becomes 0.
    const int keep = n.prefix - i * 8;
    if (keep >= 8) continue;
    n.base.bytes[i] &= keep <= 0 ? 0 : static_cast<std::uint8_t>(0xff << (8 - keep));
  }
  return n;
}

}  // namespace core::ip
