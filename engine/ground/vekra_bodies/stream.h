// Frames read as a stream, for frames that need not state their size (the
// rendered pages of the crawl database). Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vekra_bodies {

// The first `limit` bytes of the content of one frame (the rest is not
// decoded); none when the bytes are damaged or cut short.
std::optional<std::string> unpack_stream(std::string_view frame, size_t limit);

}  // namespace vekra_bodies
