// The crawl diagnosis: one crawl folder explained as one answer, a few
// numbers and the problems that held the crawl back, each with the crawl
// settings to change and where in the window they are changed. Five kinds
// are tested, in this order: rate_limited (answers 429 and 503), forbidden
// (403), robots (robots.txt blocks), javascript (pages whose text comes only
// from scripts while rendering was off) and too_few (few pages, with the
// limits that kept the others out).
//
// The agent server calls diagnose in its own process;
// `vekra-engine vekra_diagnose RUN` prints the answer as JSON.
//
// Reads only: the crawl database is opened read-only, so a crawl that is
// still running can be diagnosed; the body store is opened for the
// JavaScript test alone. Thread-safety: one call per thread; nothing is kept
// between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vekra_diagnose {

using core::Json;

inline constexpr int64_t SAMPLE = 200;  // HTML pages read for the JavaScript test

// The answer for the crawl folder `run`: site, finished, numbers, problems,
// verdict. Throws the database's error for a folder without a readable
// crawl.sqlite (or without its settings, urls or responses tables), and
// core::Error for a ledger.json or crawl_options that is not JSON, an rps
// that is not a number, or a stored body that does not decompress.
Json diagnose(const std::filesystem::path& run, int64_t sample = SAMPLE);

// The longest run of 429 and 503 answers in the list and the position it
// starts at (the earliest of equally long runs); (0, 0) without one.
std::pair<int64_t, int64_t> runs(const std::vector<int64_t>& codes);

// Whether a page holds its text only after JavaScript runs: under 80 words
// outside script, style, noscript and template elements and tags, and 3
// script tags or more. Throws core::regex::LimitError when the page is too
// tangled for the pattern's limits (diagnose then skips it as unread).
bool js_only(std::string_view page);

// `vekra_diagnose RUN`: the answer as JSON on standard output, status 0;
// a missing folder argument or a failure: the error on standard error and
// status 1.
int main(const std::vector<std::string>& args);

}  // namespace vekra_diagnose
