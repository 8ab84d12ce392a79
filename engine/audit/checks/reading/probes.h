// What the probe files share: the group's header and the count-led finding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "checks/reading/reading.h"
#include "core/json_members.h"
#include "core/regex_gate.h"
#include "core/text.h"
#include "vekra_library/vekra_library.h"

namespace checks::reading {

namespace tx = core::text;
using base::xpath;
using core::regex::IGNORECASE;
using core::regex::Regex;

// Whether a JSON value counts as given (not null, false, zero or empty).
using core::json::truthy;

// The high bit of each of the eight bytes of x that lies in [lo, hi], two
// ASCII bytes: bytes from 0x80 up have none; for the others the high bit of
// each sum says whether the byte is at least lo, and above hi.
inline uint64_t in_range8(uint64_t x, unsigned char lo, unsigned char hi) {
  constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
  const uint64_t low = x & ~HIGH;
  return (low + (0x80 - lo) * ONES) & ~(low + (0x80 - hi - 1) * ONES) & ~x & HIGH;
}

// The number in decimal, a blank and the noun, with an s from 2 on.
inline std::string counted(size_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n >= 2 ? "s" : "");
}

// The text with every decimal digit of any script written as its ASCII
// digit (patterns' \d takes them all); other characters stay.
std::string ascii_digits(std::string_view s);

// The first child element of n, and the next element after n among its
// siblings (null nodes when none).
using base::first_element;
using base::next_element;

// //tag | //iframe[contains(@src, host) or ...]: the elements with the tag
// and the frames whose address holds one of the hosts, in document order.
std::vector<Node> tag_or_frames(const Document& d, std::string_view tag, std::initializer_list<std::string_view> hosts);

// The first `most` words of s, as tx::split_views(s, most) finds them,
// written to `out` when it is not null (room for `most` views); returns how
// many, without a list of its own.
size_t leading_words(std::string_view s, size_t most, std::string_view* out = nullptr);
// Where the last n characters of s start, as a byte offset: the offset
// tx::cut_offset(s, length(s) - n) gives, 0 when s has at most n
// characters; only the last 4n bytes are read.
size_t tail_offset(std::string_view s, size_t n);
// The text cut into sentences after . ! or ?: the pieces between the runs
// of white space that follow one of those marks, as views into t.
std::vector<std::string_view> sentences(std::string_view t);
// The start of a sentence as the repetition probe compares them: its first
// eight words lower-cased and joined by single blanks, written to key; false
// (key unspecified) when the sentence has fewer than eight words.
bool sentence_start(std::string_view s, std::string& key);
// Whether two sentences of t (sentences) have the same start
// (sentence_start), as the repetition probe asks.
bool repeats_start(std::string_view t);

// Whether a case-insensitive pattern every match of which holds one of the
// words may match the text (core's byte test).
using core::regex::may_match;

// How many matches spans(re, s) finds, for a pattern whose every match
// starts with a decimal digit (\d) after a word boundary: the pattern is
// tried only where such a digit may start instead of at every character.
// None (0) when a try passes the match limits, as spans gives none then.
// With may_go_on, an ASCII digit is tried only where may_go_on(s, q) says a
// match of the pattern may begin there.
size_t count_digit_led(const Regex& re, std::string_view s, bool (*may_go_on)(std::string_view, size_t) = nullptr);
// The figures of the main text the figures probe counts, as many as
// spans(FIGURES, s) finds.
size_t count_figures(std::string_view s);
// spans(ACRONYM, t), the pattern tried only where an acronym may start.
std::vector<std::pair<size_t, size_t>> acronym_spans(std::string_view t);

// The visible-date pattern's matches in t, as find_all gives them: tried
// only where a date label may start (see probes_dates.cpp).
std::vector<core::regex::Match> visible_dates(std::string_view t);

// The stored title of the page; throws when the crawl has no record of it.
inline std::string stored_title(base::Crawl& c, const std::string& u) { return std::string(c.resp_at(u).title); }

}  // namespace checks::reading
