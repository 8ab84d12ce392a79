// Message digests of byte strings (OpenSSL), as lower-case hexadecimal.
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace core::digest {

// SHA-1: 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view bytes);

}  // namespace core::digest
