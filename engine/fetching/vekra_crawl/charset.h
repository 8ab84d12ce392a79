// Character encodings of crawled pages: the crawler uses the codecs of
// core/charset.h under its own names.
#pragma once

#include "core/charset.h"

namespace vekra_crawl {

using core::charset::Codec;
using core::charset::decode_text;
using core::charset::find_codec;
using core::charset::html_encoding;
using core::charset::is_utf8;

}  // namespace vekra_crawl
