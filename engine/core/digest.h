// Message digests of byte strings.
//
//   sha256(bytes)   the 32-byte SHA-256 digest, as raw bytes
//
// Thread-safe (pure).
#pragma once

#include <string>
#include <string_view>

namespace core::digest {

std::string sha256(std::string_view bytes);

}  // namespace core::digest
