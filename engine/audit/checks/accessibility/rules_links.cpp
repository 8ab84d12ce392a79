// Skip-link and same-name link rules.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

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
    // Whether the address before a '#' resolves to the page, by that
    // address: a page links many fragments of a few other pages.
    std::unordered_map<std::string, bool> is_page;
    auto resolves_here = [&](std::string_view before) {
      auto it = is_page.find(std::string(before));
      if (it == is_page.end()) it = is_page.emplace(std::string(before), base::normalize(before, u) == u).first;
      return it->second;
    };
    for (Node a : R.select(d, "//a[@href]")) {
      if (V.dead(a)) continue;
      std::string h = trim(attr(a, "href"));
      bool js = core::text::ascii_iequals_at(h, 0, "javascript:");
      size_t hash = h.find('#');
      bool in_page = h.rfind('#', 0) == 0 || h.rfind("/#", 0) == 0 ||
                     (!js && hash != std::string::npos && resolves_here(std::string_view(h).substr(0, hash)));
      if (!in_page) {
        if (!js) first = false;
        continue;
      }
      std::string frag = h.substr(hash + 1);
      if (frag.empty() || frag[0] == '/' || frag[0] == '!') continue;  // client-side routes
      // A link to a target that exists is never reported: an id (a look-up)
      // is asked before the link's name is made and searched, a named
      // anchor (a pass over the links) after.
      if (V.id(frag)) continue;
      if (!first) {
        std::string n = core::text::lower(R.nm(a, d));
        if (!skip_word.search(n)) continue;
      }
      if (named_anchor(V, frag)) continue;
      return Verdict("skip link to #" + frag + ", which does not exist");
    }
    return Verdict();
  };
  ops.same_name = [&R](const std::string& u, const Document& d) -> Verdict {
    const Vis& V = R.V(d);
    const auto* as = V.with_tag("a");
    if (!as) return Verdict();
    // The shown, named links with an href, by name (trimmed, lower-cased;
    // names in order of first use). A name can only lead to two URLs when
    // its links carry two different hrefs, so only those names' hrefs are
    // resolved: most pages have none.
    struct Use {
      size_t name;
      std::string_view href;
    };
    std::vector<Use> uses;
    std::vector<std::string> names;
    std::vector<char> two_hrefs;          // by name
    std::vector<std::string_view> first;  // by name: the href of its first link
    StrMap<size_t> at;
    const auto& els = V.elements();
    for (uint32_t i : *as) {
      Node a = els[i];
      auto href = a.attr("href");
      if (!href || V.hid(a)) continue;
      std::string n = trim_lower(R.nm(a, d));
      if (n.empty()) continue;
      auto [it, fresh] = at.emplace(std::move(n), names.size());
      if (fresh) {
        names.push_back(it->first);
        two_hrefs.push_back(0);
        first.push_back(*href);
      } else if (first[it->second] != *href) {
        two_hrefs[it->second] = 1;
      }
      uses.push_back({it->second, *href});
    }
    if (std::find(two_hrefs.begin(), two_hrefs.end(), 1) == two_hrefs.end()) return Verdict();
    // The targets of those names' links, each href resolved once as the
    // crawl resolves a page's links; a link without a target is not counted
    // (nor is its name's first use).
    const std::string base = R.c.base_of(u, d);
    std::unordered_map<std::string_view, std::string> target;
    std::vector<StrSet> urls(names.size());
    std::vector<size_t> since(names.size(), SIZE_MAX);
    for (size_t k = 0; k < uses.size(); ++k) {
      const Use& x = uses[k];
      if (!two_hrefs[x.name]) continue;
      auto t = target.find(x.href);
      if (t == target.end()) t = target.emplace(x.href, base::normalize(x.href, base)).first;
      if (t->second.empty()) continue;
      if (since[x.name] == SIZE_MAX) since[x.name] = k;
      urls[x.name].insert(t->second.substr(0, t->second.find('#')));
    }
    size_t win = SIZE_MAX;
    for (size_t n = 0; n < names.size(); ++n)
      if (urls[n].size() >= 2 && (win == SIZE_MAX || since[n] < since[win])) win = n;
    if (win == SIZE_MAX) return Verdict();
    return Verdict("links named \"" + core::text::cut(names[win], 40) + "\" go to " + std::to_string(urls[win].size()) +
                   " different URLs");
  };
}

}  // namespace checks::accessibility
