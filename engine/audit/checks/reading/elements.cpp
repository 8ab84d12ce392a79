// The reading group's element reads over the check base's element list:
// frames by host and the text of the h1 elements.
#include <algorithm>

#include "checks/reading/probes.h"

namespace checks::reading {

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
