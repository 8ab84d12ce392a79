// The page's elements from one walk: document order, the extent of each
// element's descendants and the elements of each tag, so that the probes'
// "//name" and ".//name" reads need no tree walk of their own.
#include <algorithm>

#include "checks/reading/probes.h"

namespace checks::reading {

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

std::vector<Node> tag_or_frames(const Document& d, std::string_view tag, std::initializer_list<std::string_view> hosts) {
  std::vector<Node> out;
  for (const Node& el : tagged_any(d, {tag, "iframe"})) {
    const auto src = el.attr("src").value_or("");
    if (el.tag() == tag ||
        std::any_of(hosts.begin(), hosts.end(), [&](std::string_view h) { return src.find(h) != std::string_view::npos; }))
      out.push_back(el);
  }
  return out;
}

namespace {

// A pre-order walk of top's subtree with an explicit path, so any depth is
// safe.
void walk_from(Node top, Elements& out) {
  std::vector<uint32_t> path;  // positions of the open ancestors
  Node c = top;
  for (;;) {
    const auto at = static_cast<uint32_t>(out.all.size());
    out.all.push_back(c);
    out.end.push_back(at + 1);
    out.by_tag[c.tag()].push_back(at);
    if (Node k = first_element(c)) {
      path.push_back(at);
      c = k;
      continue;
    }
    // Up the path to the next element that has a following sibling,
    // closing each ancestor left on the way.
    Node done = c;
    for (;;) {
      if (path.empty()) return;  // done is top
      if (Node sib = next_element(done)) {
        c = sib;
        break;
      }
      const uint32_t up = path.back();
      path.pop_back();
      out.end[up] = static_cast<uint32_t>(out.all.size());
      done = out.all[up];
    }
  }
}

std::shared_ptr<const Elements> walk(const Document& d) {
  auto out = std::make_shared<Elements>();
  // The document element and any element after it, as //* reads them.
  for (Node top = d.root(); top; top = next_element(top)) walk_from(top, *out);
  return out;
}

const std::vector<uint32_t>* of_tag(const Elements& e, std::string_view tag) {
  const auto it = e.by_tag.find(tag);
  return it == e.by_tag.end() ? nullptr : &it->second;
}

// The positions of el's descendants with that tag: [first, last) in the
// tag's list; both null when none.
std::pair<const uint32_t*, const uint32_t*> range_in(const Elements& e, Node el, std::string_view tag) {
  const auto* list = of_tag(e, tag);
  if (!list) return {nullptr, nullptr};
  const auto pos = std::find(e.all.begin(), e.all.end(), el);
  if (pos == e.all.end()) return {nullptr, nullptr};
  const auto at = static_cast<uint32_t>(pos - e.all.begin());
  const uint32_t* lo = std::upper_bound(list->data(), list->data() + list->size(), at);
  const uint32_t* hi = std::lower_bound(lo, list->data() + list->size(), e.end[at]);
  return {lo, hi};
}

}  // namespace

std::shared_ptr<const Elements> elements(const Document& d) {
  return base::per_document<std::shared_ptr<const Elements>>(d, "reading:elements", [&] { return walk(d); });
}

std::vector<Node> tagged(const Document& d, std::string_view tag) {
  const auto e = elements(d);
  std::vector<Node> out;
  if (const auto* list = of_tag(*e, tag)) {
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

std::vector<Node> tagged_any(const Document& d, std::initializer_list<std::string_view> tags) {
  const auto e = elements(d);
  std::vector<uint32_t> at;
  for (std::string_view tag : tags)
    if (const auto* list = of_tag(*e, tag)) at.insert(at.end(), list->begin(), list->end());
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  std::vector<Node> out;
  out.reserve(at.size());
  for (uint32_t i : at) out.push_back(e->all[i]);
  return out;
}

std::string h1_text(const Document& d) {
  return base::per_document<std::string>(d, "reading:h1-text", [&] {
    // Each text node once: those of an h1 inside another h1 are read with
    // the outer one.
    std::vector<std::string_view> parts;
    for (const Node& h : tagged(d, "h1")) {
      if (has_ancestor(h, "h1")) continue;
      std::vector<Node> path;
      for (Node c = h.first(); c;) {
        if (c.is_text()) parts.push_back(c.content());
        if (c.is_element() && c.first()) {
          path.push_back(c);
          c = c.first();
          continue;
        }
        c = c.next();
        while (!c && !path.empty()) {
          c = path.back().next();
          path.pop_back();
        }
      }
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) out += ' ';
      out += parts[i];
    }
    return out;
  });
}

}  // namespace checks::reading
