/*
 * Reads random bytes from getrandom and writes them as hexadecimal text. Both hex and uuid4_hex
 * draw from bytes and format through hex_of.
 */
#include "core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace core::random {

std::string bytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    // One call may give fewer bytes than asked for, so the next continues after those already in
    // place.
    const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      // A signal interrupted the call before it gave any bytes.
      if (errno == EINTR) continue;
      throw core::Error("OSError", std::string("the system's random source failed: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

namespace {
std::string hex_of(const std::string& b) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(b.size() * 2);
  // Unsigned, so that 0xe9 >> 4 is 14 and not a negative index.
  for (unsigned char c : b) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}
}  // namespace

std::string hex(std::size_t n) { return hex_of(bytes(n)); }

std::string uuid4_hex() {
  std::string b = bytes(16);
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);  // RFC 4122 variant
  return hex_of(b);
}

}  // namespace core::random
