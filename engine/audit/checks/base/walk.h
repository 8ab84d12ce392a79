// What several groups read of one parsed page, made once per document: the
// element list (document order, each element's descendants, the elements of
// each tag), the page's texts (the main content and the whole visible body)
// with their word counts and the JSON-LD blocks (the anchors are the crawl
// object's, Crawl::anchors, kept the same way).
//
// Each value is made on first ask. For a document of the page pass's active
// view it is kept in that view until the runner drops the page, so every
// group and rule of the page shares one walk of the tree for it; for any
// other document it is made anew on each call. The values are handed out
// as shared pointers, so a caller holds them without a copy and they stay
// valid after the page is dropped.
//
// Thread-safety: as the document and the view, one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checks/base/crawl.h"
#include "checks/base/structured.h"
#include "checks/base/text.h"
#include "core/html.h"
#include "core/text.h"

namespace checks::base {

// Every element of the page from one walk: what the expressions "//*",
// "//name" and ".//name" select, read without a walk of their own. The
// element and any element after it, as //* reads them. Per page: 16 bytes an
// element (node and end) and 4 bytes in its tag's list, plus a hash entry a
// distinct tag; lives while the page's view does.
struct Elements {
  std::vector<Node> all;      // document order: the nodes of //*
  std::vector<uint32_t> end;  // all[i]'s descendants are all[i + 1] to all[end[i] - 1]
  std::unordered_map<std::string_view, std::vector<uint32_t>, core::text::StringHash, std::equal_to<>> by_tag;
  // The positions in `all` of the elements with that tag, ascending; null
  // when none.
  const std::vector<uint32_t>* of_tag(std::string_view tag) const;
  // The position of el in `all`, or none: a binary search of `all` by
  // node address, that order being made on the first ask (4 bytes an
  // element more).
  std::optional<uint32_t> position(Node el) const;

 private:
  mutable std::once_flag by_address_made_;
  mutable std::vector<uint32_t> by_address_;  // positions in `all`, by ascending node address
};
std::shared_ptr<const Elements> elements(const Document& d);
// //name: the elements with that tag, in document order.
std::vector<Node> tagged(const Document& d, std::string_view tag);
// .//name from el: el's descendants with that tag, in document order.
std::vector<Node> tagged_in(const Document& d, Node el, std::string_view tag);
// Whether el has a descendant with that tag, and how many it has.
bool has_tagged_in(const Document& d, Node el, std::string_view tag);
size_t count_tagged_in(const Document& d, Node el, std::string_view tag);
// //a | //b ...: the elements with any of the tags, in document order.
std::vector<Node> tagged_any(const Document& d, std::initializer_list<std::string_view> tags);
// (//s | //t)//*[self::a or self::b ...]: the elements with any of the tags
// below an element with any of the scope tags, each once, in document order.
std::vector<Node> tagged_any_below(const Document& d, std::initializer_list<std::string_view> scopes,
                                   std::initializer_list<std::string_view> tags);

// The first child element of n, and the next element after n among its
// siblings (null nodes when none).
Node first_element(Node n);
Node next_element(Node n);

// body_text(d.root(), true) and body_text(d.root(), false): the visible text
// of the main content and of the whole body, made once per page.
std::shared_ptr<const std::string> main_text(const Document& d);
std::shared_ptr<const std::string> visible_text(const Document& d);
// The visible text of the page's main content (main_only) or whole body, as
// a copy of main_text(d) or visible_text(d).
std::string body_text(const Document& d, bool main_only = true);
// word_count of those texts.
size_t main_word_count(const Document& d);
size_t visible_word_count(const Document& d);

// jsonld(d): the JSON-LD blocks in document order.
std::shared_ptr<const std::vector<Block>> jsonld_blocks(const Document& d);

}  // namespace checks::base
