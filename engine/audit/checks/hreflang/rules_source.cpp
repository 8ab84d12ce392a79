// The rules over one page's own annotation set: conflicts with its source,
// consistency between markup and header, and the validity of its codes.
#include <algorithm>
#include <set>
#include <tuple>

#include "checks/hreflang/analysis.h"

namespace checks::hreflang {

namespace {

// The lower-cased codes that u maps to two or more targets with one method
// (no target counting as a value of its own), ascending; a code that does so
// in the markup and in the header stands twice.
std::vector<std::string> twice(const An& a, uint32_t u) {
  std::vector<std::tuple<std::string_view, Method, uint32_t>> v;
  for (auto [r, e] = a.recs(u); r != e; ++r) v.emplace_back(a.code(*r).lower, r->method, r->target);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  std::vector<std::string> out;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j < v.size() && std::get<0>(v[j]) == std::get<0>(v[i]) && std::get<1>(v[j]) == std::get<1>(v[i])) ++j;
    if (j - i >= 2) out.emplace_back(std::get<0>(v[i]));
    i = j;
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string problems(const An& a, uint32_t u, const char* kind, std::string_view sep) {
  std::vector<std::string> msgs;
  for (auto [r, e] = a.recs(u); r != e; ++r) {
    const auto& p = a.code(*r).problem;
    if (p && (!kind || p->first == kind)) msgs.push_back(p->second);
  }
  return core::text::cut(join(msgs, sep), 160);
}

}  // namespace

void source_rules(An& a, Results& R) {
  // HR-002
  R.emplace_back("HR-002", a.per_page([&](uint32_t u) -> Ev {
    std::vector<std::string> parts;
    const bool canon = a.canonicalized(u);
    if (canon) parts.push_back("canonicalizes to " + std::string(a.canon(u)) + " yet carries hreflang");
    if (auto t = twice(a, u); !t.empty()) parts.push_back("code mapped twice: " + join(t, ", "));
    if (!canon && !a.names(u, u)) parts.push_back("no self-reference");
    return join(parts, "; ");
  }));
  // HR-006
  R.emplace_back("HR-006", a.per_page([&](uint32_t u) -> Ev {
    std::vector<std::pair<uint32_t, std::set<std::string>>> by_target;  // in order of first appearance
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      // A copy for the lambda: clang before 16 does not let it read the binding.
      const auto target = r->target;
      auto it = std::find_if(by_target.begin(), by_target.end(), [&](const auto& x) { return x.first == target; });
      if (it == by_target.end()) it = by_target.insert(by_target.end(), {r->target, {}});
      if (!a.code(*r).xdef) it->second.insert(a.code(*r).primary);
    }
    for (const auto& [t, langs] : by_target)
      if (langs.size() >= 2) return "same URL under " + join({langs.begin(), langs.end()}, ", ");
    return {};
  }));
  // HR-010
  R.emplace_back("HR-010", a.per_page([&](uint32_t u) -> Ev {
    std::set<std::string> langs;
    for (auto [r, e] = a.recs(u); r != e; ++r)
      if (r->target == u && !a.code(*r).xdef) langs.insert(a.code(*r).primary);
    if (langs.size() < 2) return {};
    return "lists itself as " + join({langs.begin(), langs.end()}, ", ");
  }));
  // HR-007: markup and header both declare the set.
  auto methods = [&](uint32_t u) -> Ev {
    std::set<std::pair<std::string_view, uint32_t>> by[2];
    bool seen[2] = {false, false};
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      const int m = r->method == Method::html ? 1 : 0;
      seen[m] = true;
      by[m].emplace(a.code(*r).lower, r->target);
    }
    if (!seen[0] || !seen[1]) return {};
    const bool differ = by[0] != by[1];
    return Ev(std::string("hreflang in header and html") + (differ ? ", and they disagree" : ", the same set"),
              differ ? "fail" : "review");
  };
  R.emplace_back("HR-007", a.per_page(methods));
  // HR-009, HR-024, HR-025
  R.emplace_back("HR-009", a.per_page([&](uint32_t u) -> Ev {
    std::string t = problems(a, u, nullptr, ", ");
    return t.empty() ? Ev() : Ev("invalid codes: " + t);
  }));
  R.emplace_back("HR-024", a.per_page([&](uint32_t u) -> Ev { return problems(a, u, "country", "; "); }));
  R.emplace_back("HR-025", a.per_page([&](uint32_t u) -> Ev { return problems(a, u, "language", "; "); }));
  // HR-011
  R.emplace_back("HR-011", a.per_page([&](uint32_t u) -> Ev {
    std::vector<std::pair<std::string_view, uint32_t>> v;
    for (auto [r, e] = a.recs(u); r != e; ++r) v.emplace_back(a.code(*r).lower, r->target);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::vector<std::string> kept;
    for (size_t i = 0; i < v.size();) {
      size_t j = i;
      while (j < v.size() && v[j].first == v[i].first) ++j;
      if (j - i >= 2) kept.emplace_back(v[i].first);
      i = j;
    }
    if (kept.empty()) return {};
    return "code mapped to several URLs: " + join(kept, ", ");
  }));
}

}  // namespace checks::hreflang
