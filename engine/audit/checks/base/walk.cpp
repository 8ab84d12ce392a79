#include "checks/base/walk.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>

namespace checks::base {

Node first_element(Node n) {
  Node c = n.first();
  while (c && !c.is_element()) c = c.next();
  return c;
}

Node next_element(Node n) {
  Node c = n.next();
  while (c && !c.is_element()) c = c.next();
  return c;
}

namespace {

xmlNode* first_element_of(const xmlNode* n) {
  xmlNode* c = n->children;
  while (c && c->type != XML_ELEMENT_NODE) c = c->next;
  return c;
}

xmlNode* next_element_of(const xmlNode* n) {
  xmlNode* c = n->next;
  while (c && c->type != XML_ELEMENT_NODE) c = c->next;
  return c;
}

// The tag lists of one walk, found by the name's text through a small
// table of their own: a page has a few dozen distinct tags and hundreds of
// elements, and each element's list is then found with one pass over its
// short name instead of a length, a general hash and a map lookup.
class TagLists {
 public:
  explicit TagLists(Elements& e) : e_(e), slots_(64) {}

  std::vector<uint32_t>& of(const xmlChar* name) {
    const char* s = name ? reinterpret_cast<const char*>(name) : "";
    uint64_t h = 0xcbf29ce484222325ull;
    size_t n = 0;
    for (; s[n]; ++n) h = (h ^ static_cast<unsigned char>(s[n])) * 0x100000001b3ull;
    const std::string_view tag(s, n);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.list) {
        slot = {h, tag, &e_.by_tag[tag]};
        std::vector<uint32_t>* list = slot.list;
        if (++used_ * 2 > slots_.size()) grow();
        return *list;
      }
      if (slot.hash == h && slot.tag == tag) return *slot.list;
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view tag;
    std::vector<uint32_t>* list = nullptr;
  };
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old)
      if (s.list) {
        size_t i = s.hash & mask;
        while (slots_[i].list) i = (i + 1) & mask;
        slots_[i] = s;
      }
  }
  Elements& e_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// A pre-order walk of top's subtree with an explicit path, so any depth is
// safe.
void walk_from(xmlNode* top, Elements& out, TagLists& lists) {
  std::vector<uint32_t> path;  // positions of the open ancestors
  xmlNode* c = top;
  for (;;) {
    const auto at = static_cast<uint32_t>(out.all.size());
    out.all.emplace_back(c);
    out.end.push_back(at + 1);
    lists.of(c->name).push_back(at);
    if (xmlNode* k = first_element_of(c)) {
      path.push_back(at);
      c = k;
      continue;
    }
    // Up the path to the next element that has a following sibling,
    // closing each ancestor left on the way.
    const xmlNode* done = c;
    for (;;) {
      if (path.empty()) return;  // done is top
      if (xmlNode* sib = next_element_of(done)) {
        c = sib;
        break;
      }
      const uint32_t up = path.back();
      path.pop_back();
      out.end[up] = static_cast<uint32_t>(out.all.size());
      done = out.all[up].raw();
    }
  }
}

std::shared_ptr<const Elements> walk(const Document& d) {
  auto out = std::make_shared<Elements>();
  TagLists lists(*out);
  // The document element and any element after it, as //* reads them.
  for (Node top = d.root(); top; top = next_element(top)) walk_from(top.raw(), *out, lists);
  return out;
}

// The positions of el's descendants with that tag: [first, last) in the
// tag's list; both null when none.
std::pair<const uint32_t*, const uint32_t*> range_in(const Elements& e, Node el, std::string_view tag) {
  const auto* list = e.of_tag(tag);
  if (!list) return {nullptr, nullptr};
  const auto at = e.position(el);
  if (!at) return {nullptr, nullptr};
  const uint32_t* lo = std::upper_bound(list->data(), list->data() + list->size(), *at);
  const uint32_t* hi = std::lower_bound(lo, list->data() + list->size(), e.end[*at]);
  return {lo, hi};
}

// The two texts of a document as they are made: the main text often lies
// inside the body's, and one walk then gives both.
struct KeptTexts {
  std::shared_ptr<const std::string> main, body;
};

// A text of the document, kept as one shared string.
std::shared_ptr<const std::string> text_of(const Document& d, bool main_only) {
  PageView* v = ViewScope::active();
  if (!v || !v->which(d)) return std::make_shared<const std::string>(page_body_text(d, main_only));
  auto kept = per_document<std::shared_ptr<KeptTexts>>(d, "base:texts", [] { return std::make_shared<KeptTexts>(); });
  if (main_only ? !kept->main && !kept->body : !kept->body) {
    PageTexts t = page_body_texts(d, main_only);
    if (t.body) kept->body = std::make_shared<const std::string>(std::move(*t.body));
    if (t.main && !kept->main) kept->main = std::make_shared<const std::string>(std::move(*t.main));
  }
  if (main_only && !kept->main) kept->main = std::make_shared<const std::string>(page_body_text(d, true));
  return main_only ? kept->main : kept->body;
}

}  // namespace

const std::vector<uint32_t>* Elements::of_tag(std::string_view tag) const {
  const auto it = by_tag.find(tag);
  return it == by_tag.end() ? nullptr : &it->second;
}

std::optional<uint32_t> Elements::position(Node el) const {
  // A search along `all` for each ask would make the rules that ask it for
  // every table or list of a page quadratic in the page's elements.
  std::call_once(by_address_made_, [this] {
    by_address_.resize(all.size());
    for (uint32_t i = 0; i < all.size(); ++i) by_address_[i] = i;
    std::sort(by_address_.begin(), by_address_.end(),
              [this](uint32_t a, uint32_t b) { return std::less<>()(all[a].raw(), all[b].raw()); });
  });
  const auto it = std::lower_bound(by_address_.begin(), by_address_.end(), el.raw(),
                                   [this](uint32_t a, const _xmlNode* n) { return std::less<>()(all[a].raw(), n); });
  if (it == by_address_.end() || !(all[*it] == el)) return std::nullopt;
  return *it;
}

std::shared_ptr<const Elements> elements(const Document& d) {
  return per_document<std::shared_ptr<const Elements>>(d, "base:elements", [&] { return walk(d); });
}

std::vector<Node> tagged(const Document& d, std::string_view tag) {
  const auto e = elements(d);
  std::vector<Node> out;
  if (const auto* list = e->of_tag(tag)) {
    out.reserve(list->size());
    for (uint32_t i : *list) out.push_back(e->all[i]);
  }
  return out;
}

std::vector<Node> tagged_in(const Document& d, Node el, std::string_view tag) {
  const auto e = elements(d);
  const auto [lo, hi] = range_in(*e, el, tag);
  std::vector<Node> out;
  for (const uint32_t* i = lo; i != hi; ++i) out.push_back(e->all[*i]);
  return out;
}

bool has_tagged_in(const Document& d, Node el, std::string_view tag) {
  const auto e = elements(d);
  const auto [lo, hi] = range_in(*e, el, tag);
  return lo != hi;
}

size_t count_tagged_in(const Document& d, Node el, std::string_view tag) {
  const auto e = elements(d);
  const auto [lo, hi] = range_in(*e, el, tag);
  return static_cast<size_t>(hi - lo);
}

namespace {

// The positions in e.all of the elements with any of the tags, ascending.
std::vector<uint32_t> positions_of(const Elements& e, std::initializer_list<std::string_view> tags) {
  std::vector<uint32_t> at;
  for (std::string_view tag : tags)
    if (const auto* list = e.of_tag(tag)) at.insert(at.end(), list->begin(), list->end());
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

}  // namespace

std::vector<Node> tagged_any(const Document& d, std::initializer_list<std::string_view> tags) {
  const auto e = elements(d);
  const std::vector<uint32_t> at = positions_of(*e, tags);
  std::vector<Node> out;
  out.reserve(at.size());
  for (uint32_t i : at) out.push_back(e->all[i]);
  return out;
}

std::vector<Node> tagged_any_below(const Document& d, std::initializer_list<std::string_view> scopes,
                                   std::initializer_list<std::string_view> tags) {
  const auto e = elements(d);
  std::vector<Node> out;
  const std::vector<uint32_t> scope = positions_of(*e, scopes);
  if (scope.empty()) return out;
  // The outermost scopes' descendants as disjoint ranges of positions: a
  // scope inside another adds nothing.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (uint32_t s : scope)
    if (ranges.empty() || s >= ranges.back().second) ranges.emplace_back(s + 1, e->end[s]);
  auto r = ranges.begin();
  for (uint32_t i : positions_of(*e, tags)) {
    while (r != ranges.end() && i >= r->second) ++r;
    if (r == ranges.end()) break;
    if (i >= r->first) out.push_back(e->all[i]);
  }
  return out;
}

std::shared_ptr<const std::string> main_text(const Document& d) { return text_of(d, true); }
std::shared_ptr<const std::string> visible_text(const Document& d) { return text_of(d, false); }
std::string body_text(const Document& d, bool main_only) { return main_only ? *main_text(d) : *visible_text(d); }

size_t main_word_count(const Document& d) {
  return per_document<size_t>(d, "base:words-main", [&] { return word_count(*main_text(d)); });
}

size_t visible_word_count(const Document& d) {
  return per_document<size_t>(d, "base:words-body", [&] { return word_count(*visible_text(d)); });
}

}  // namespace checks::base
