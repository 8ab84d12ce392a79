// Random bytes from the system's source (getrandom), for names and
// boundaries that must not repeat.
//
//   bytes(n)     n random bytes
//   hex(n)       n random bytes as 2n lower-case hexadecimal digits
//   uuid4_hex()  a new random version-4 UUID as 32 lower-case hexadecimal
//                digits, without hyphens
//
// Throws core::Error kind "OSError" when the system gives no random bytes.
// Thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace core::random {

std::string bytes(std::size_t n);
std::string hex(std::size_t n);
std::string uuid4_hex();

}  // namespace core::random
