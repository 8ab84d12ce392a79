// Readers of page content that the structured-data and local-business
// checks share: the page's JSON-LD nodes, its visible words, and a
// flattened form of names for loose comparison.
//
// jsonld_nodes(d): the JSON-LD node objects of every script whose type,
//   trimmed and lower-cased, is "application/ld+json". A block that is no
//   valid JSON, or is nested deeper than MAX_BLOCK_DEPTH levels, is skipped;
//   the other blocks still count. Numbers keep their kind: one written with
//   a fraction or an exponent is a double, any other an integer. Nodes come
//   depth first in document order: each top-level object, each object of a
//   top-level array, each member object of an "@graph", and each nested
//   object that has an "@type". Objects deeper than MAX_NODE_DEPTH levels
//   (the block's top value is level 1) are not looked at.
//
// visible_words(d): the page's visible text (the whole body, as body_text
//   with main_only false gives it) and the set of its words. Words are
//   word_set() of that text.
//
// word_set(t): the text lower-cased with full Unicode case mapping and cut
//   into words: maximal runs of characters that Unicode classes as
//   alphabetic or numeric; every number sign ("#") is a word by itself; all
//   else separates. This is also the form a street address is split into,
//   so the two sets can be compared directly.
//
// flat(t): the text in compatibility decomposition (NFKD), fully case
//   folded, with every character that is not a letter or a digit removed
//   (accents, punctuation, white space and symbols). "Café  Müller-Straße"
//   and "cafe mullerstrasse" flatten alike.
//
// Pure and thread-safe (a document belongs to one thread at a time).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/html.h"
#include "core/json.h"

namespace checks::validators {

inline constexpr int MAX_NODE_DEPTH = 32;
inline constexpr int MAX_BLOCK_DEPTH = 256;

struct JsonLdNode {
  core::Json node;    // the node object with all its members
  size_t block = 0;   // which JSON-LD script of the page (0-based, broken ones counted)
  std::string path;   // the node's JSON pointer within its block ("" for the top value)
};

std::vector<JsonLdNode> jsonld_nodes(const core::html::Document& d);

// The deepest nesting of objects and arrays in a JSON text, counted outside
// strings; stops counting once past `limit`. Checked before parsing so that
// no step (parsing, copying a node, printing it) ever follows a nesting
// deep enough to exhaust the stack.
int nesting(std::string_view s, int limit);

struct VisibleWords {
  std::set<std::string> words;
  std::string text;
};

VisibleWords visible_words(const core::html::Document& d);
std::set<std::string> word_set(std::string_view t);

std::string flat(std::string_view t);

}  // namespace checks::validators
