// Skip-link and same-name link rules.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

// Whether an a element outside dead content is named frag (the old form of
// a link target). Compared in code, never spliced into a query, so a
// fragment holding quotes or brackets is matched as written.
bool named_anchor(const Vis& V, std::string_view frag) {
  const auto* at = V.with_tag("a");
  if (!at) return false;
  const auto& els = V.elements();
  for (uint32_t i : *at) {
    auto n = els[i].attr("name");
    if (n && *n == frag) return true;
  }
  return false;
}

}  // namespace

void link_ops(Run& R, AriaOps& ops) {
  ops.skip = [&R](const std::string& u, const Document& d) -> Verdict {
    static const core::regex::Regex skip_word(R"(\b(skip|jump)\b)");
    const Vis& V = R.V(d);
    // Until the first ordinary link every in-page link counts as a skip
    // link; after it only those whose name says so.
    bool first = true;
    for (Node a : R.select(d, "//a[@href]")) {
      if (V.dead(a)) continue;
      std::string h = trim(attr(a, "href"));
      bool js = core::text::ascii_iequals_at(h, 0, "javascript:");
      size_t hash = h.find('#');
      bool in_page = h.rfind('#', 0) == 0 || h.rfind("/#", 0) == 0 ||
                     (!js && hash != std::string::npos && base::normalize(h.substr(0, hash), u) == u);
      if (!in_page) {
        if (!js) first = false;
        continue;
      }
      std::string frag = h.substr(hash + 1);
      if (frag.empty() || frag[0] == '/' || frag[0] == '!') continue;  // client-side routes
      if (!first) {
        std::string n = core::text::lower(R.nm(a, d));
        if (!skip_word.search(n)) continue;
      }
      if (V.id(frag) || named_anchor(V, frag)) continue;
      return Verdict("skip link to #" + frag + ", which does not exist");
    }
    return Verdict();
  };
  ops.same_name = [&R](const std::string& u, const Document& d) -> Verdict {
    const Vis& V = R.V(d);
    // Name -> the distinct targets without fragment, names in order of
    // first use.
    std::vector<std::pair<std::string, StrSet>> targets;
    StrMap<size_t> at;
    for (const auto& a : R.c.anchors(u, d)) {
      if (!a.href || V.hid(a.el)) continue;
      std::string n = trim_lower(R.nm(a.el, d));
      if (n.empty() || a.target.empty()) continue;
      auto [it, fresh] = at.emplace(n, targets.size());
      if (fresh) targets.emplace_back(n, StrSet());
      targets[it->second].second.insert(a.target.substr(0, a.target.find('#')));
    }
    for (const auto& [n, urls] : targets)
      if (urls.size() >= 2)
        return Verdict("links named \"" + core::text::cut(n, 40) + "\" go to " + std::to_string(urls.size()) +
                       " different URLs");
    return Verdict();
  };
}

}  // namespace checks::accessibility
