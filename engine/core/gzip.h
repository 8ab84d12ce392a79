// Gzip streams (RFC 1952) over zlib.
//
//   gzip(bytes, level)   one gzip member of the bytes (level 0..9)
//   gunzip(bytes, cap)   the bytes of a gzip stream; members that follow one
//                        another are read as one stream
//
// gunzip throws core::Error kind "zlib.error" for a stream that is damaged,
// cut short or not gzip at all, and kind "TooLarge" once the output passes
// cap (0: no cap). Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::gzip {

std::string gzip(std::string_view bytes, int level = 9);
std::string gunzip(std::string_view bytes, std::size_t cap = 0);

}  // namespace core::gzip
