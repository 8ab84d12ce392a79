// Message digests of byte strings.
//
//   sha256(bytes)      the 32-byte SHA-256 digest, as raw bytes
//   sha256_hex(bytes)  the same as 64 lower-case hexadecimal digits
//
// Thread-safe (pure).
#pragma once

#include <string>
#include <string_view>

namespace core::digest {

std::string sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace core::digest
