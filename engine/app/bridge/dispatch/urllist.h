// The `urllist` word: pasted text turned into a URL-list file in the data
// folder, one distinct URL per line in order of first appearance.
#pragma once

#include <string>

#include "core/json.h"

namespace bridge::dispatch {

// Writes lists/pasted-<stamp>-<matches>.txt under `data` and answers
// {"path", "urls" (distinct), "host" (of the first URL)}. Throws
// core::ExitRequest when the text holds no URL.
core::Json urllist(const std::string& text, const std::string& data, const std::string& stamp);

}  // namespace bridge::dispatch
