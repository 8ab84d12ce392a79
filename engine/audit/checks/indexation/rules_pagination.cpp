// Paginated series: links to pages that fail or are disallowed, later pages
// that canonicalize to page 1, rel=next chains that loop, one-way next and
// prev links, rel=next targets no anchor reaches, and later pages nothing
// links to. The cross-page rules read only the page facts.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "checks/indexation/run_state.h"
#include "core/text.h"

namespace checks::indexation {

namespace {

long long page_no(std::string_view u) { return base::page_number(u).value_or(0); }

// A later page of a paginated series, as the pattern and the number read it.
bool later_page(base::Crawl& c, std::string_view u, bool internal) {
  if (u.empty() || (internal && !c.internal(u))) return false;
  return paginated().search(u) && page_no(u) >= 2;
}

}  // namespace

void pagination_rules(RunState& x) {
  auto& c = x.c;
  const SitePtr s = x.site;

  // IN-098: rel=next, rel=prev and page-2+ anchors to failing or disallowed URLs.
  x.R["IN-098"] = x.page_check(
      [s, &c](const std::string& u, const base::Document* d) -> base::Verdict {
        RelLinks own_rel;
        const RelLinks& rel = rel_links(c, u, *d, own_rel);
        std::vector<std::string> targets = rel.next;
        targets.insert(targets.end(), rel.prev.begin(), rel.prev.end());
        std::vector<base::Crawl::Anchor> own;
        for (const auto& a : page_anchors(c, u, *d, own)) {
          const std::string& t = a.target;
          if (t.empty() || (t.find("page") == std::string::npos && t.find("pg=") == std::string::npos)) continue;
          if (c.internal(t) && page_no(t) >= 2) targets.push_back(t);
        }
        std::vector<std::string> parts;
        std::unordered_set<std::string> seen;
        for (const auto& t : targets) {
          if (t.empty() || !seen.insert(t).second) continue;
          int64_t st = s->status(t).value_or(0);
          if (st != 0 && st != 200) parts.push_back(t + " returns " + std::to_string(st));
          else if (c.internal(t) && s->blocked(t)) parts.push_back(t + " is disallowed");
          if (parts.size() == 3) break;
        }
        return core::text::join(parts, "; ");
      },
      "IN-098", "raw HTML + responses");

  // IN-099: a later page that names page 1 of its own series as canonical.
  {
    static const core::regex::Regex TAIL(R"(/page/\d+/?$)");
    std::vector<std::string> pag;
    for (const auto& u : x.allhtml)
      if (page_no(u) >= 2) pag.push_back(u);
    x.R["IN-099"] = base::check_items(
        pag,
        [&x](const std::string& u) -> std::optional<Finding> {
          const std::string_view cu = x.canon_of(u);
          if (cu.empty() || cu == u || base::page_number(cu).value_or(1) != 1) return std::nullopt;
          const std::string own_path = base::path_of(u);
          std::string series = TAIL.sub(own_path, "", 1);
          if (core::text::rstrip(base::path_of(cu), "/") != core::text::rstrip(series, "/")) return std::nullopt;
          return finding(u,
                         "page " + std::to_string(page_no(u)) + " canonicalizes to page 1 (" + std::string(cu) + ")");
        },
        "responses");
  }

  // IN-103: rel=next chains that come back to a page already passed. Each
  // walk holds at most 200 pages; pages are numbered once so a step is an
  // array look-up.
  x.R["IN-103"] = base::later(c, [s]() -> ResultValue {
    std::vector<const std::string*> keys;
    std::vector<std::string_view> vals;  // views into the run's text pool
    std::unordered_map<std::string_view, int> index;
    for (const auto& u : *s->allhtml) {
      const Facts* f = s->facts(u);
      if (!f || !f->tree || !f->paged) continue;
      const auto nx = f->read(*s->texts).paging().nx();
      if (!nx) continue;
      index.emplace(u, static_cast<int>(keys.size()));
      keys.push_back(&u);
      vals.push_back(nx->first);
    }
    const int n = static_cast<int>(keys.size());
    std::vector<int> next(n, -1);
    for (int i = 0; i < n; ++i) {
      auto it = index.find(vals[i]);
      if (it != index.end()) next[i] = it->second;
    }
    std::vector<Finding> loops;
    std::vector<int> mark(n, -1);  // the walk that last passed the page
    for (int i = 0; i < n; ++i) {
      mark[i] = i;
      int last = i, entries = 1;
      while (last >= 0 && entries < 200) {
        int to = next[last];
        ++entries;
        if (to >= 0 && mark[to] == i) {
          loops.push_back(finding(*keys[i], "rel=next chain returns to " + std::string(vals[last]) + " after " +
                                                std::to_string(entries - 1) + " steps"));
          break;
        }
        if (to >= 0) mark[to] = i;
        last = to;
      }
    }
    return result(std::move(loops), n, 0, "raw HTML");
  });

  // IN-105: next and prev links that the target does not return.
  x.R["IN-105"] = base::later(c, [s, &c]() -> ResultValue {
    return with_tree(
        *s,
        [s, &c](const std::string& u) {
          std::vector<std::string> bad;
          const Facts::Paging mine = s->facts(u)->read(*s->texts).paging();
          for (bool forward : {true, false}) {
            const auto& list = forward ? mine.next : mine.prev;
            for (const auto& t : list) {
              if (!t || !c.is_html(*t) || !s->tree(*t)) continue;
              const Facts::Paging theirs = s->facts(*t)->read(*s->texts).paging();
              const auto& back = forward ? theirs.prev : theirs.next;
              bool returned = std::any_of(back.begin(), back.end(), [&](const auto& b) { return b && *b == u; });
              if (!returned)
                bad.push_back(std::string("rel=") + (forward ? "next " : "prev ") + std::string(*t) +
                              " has no rel=" + (forward ? "prev" : "next") + " back");
            }
          }
          if (bad.size() > 2) bad.resize(2);
          return core::text::join(bad, "; ");
        },
        "raw HTML");
  });

  // IN-104: a rel=next target that no anchor of the page links to.
  x.R["IN-104"] = base::later(c, [s]() -> ResultValue {
    std::vector<Finding> f;
    int64_t judged = 0, parsed = 0;
    for (const auto& u : *s->allhtml) {
      const Facts* fa = s->facts(u);
      if (!fa || !fa->tree) continue;
      ++parsed;
      const auto nx = fa->read(*s->texts).paging().nx();
      if (!nx) continue;
      ++judged;
      if (!nx->second) f.push_back(finding(u, "rel=next " + std::string(nx->first) + " with no <a href> to it"));
    }
    return result(std::move(f), judged, static_cast<int64_t>(s->allhtml->size()) - parsed,
                  "raw HTML (pages with rel=next only; a series without rel=next markup is not judged)");
  });

  // IN-107: later pages of a series that no internal anchor links to. The
  // form is chosen once here: with a partial link graph nothing is judged.
  auto in107 = [s, &c]() {
    std::set<std::string> known;
    for (const auto& u : *s->allhtml)
      if (later_page(c, u, false)) known.insert(u);
    for (const auto& u : *s->allhtml) {
      const Facts* f = s->facts(u);
      if (!f || !f->tree) continue;
      const Facts::Paging p = f->read(*s->texts).paging();
      for (const auto* list : {&p.next, &p.prev})
        for (const auto& t : *list)
          if (t && later_page(c, *t, true)) known.insert(std::string(*t));
    }
    for (const auto& [u, maps] : c.sitemap_entries())
      if (later_page(c, u, true)) known.insert(u);
    std::vector<Finding> out;
    for (const auto& u : known) {
      if (c.inlinks(u) > 0) continue;
      std::string d = "paginated URL with 0 internal <a href> inlinks";
      if (!c.resp(u)) d += "; known only from rel=next/prev or the sitemap, so the crawl never fetched it";
      out.push_back(finding(u, std::move(d)));
    }
    return result(std::move(out), static_cast<int64_t>(known.size()), 0, "links + raw HTML + sitemaps");
  };
  const std::string graph = base::partial_graph(c);
  if (graph.empty()) {
    x.R["IN-107"] = base::later(c, [&c, in107]() -> ResultValue { return base::needs_links(c, in107()); });
  } else {
    x.R["IN-107"] = base::later(c, [in107, graph]() -> ResultValue {
      CheckResult r = in107();
      return result({}, 0, r.pages_judged + r.pages_not_checkable, r.needs + " (" + graph + ")");
    });
  }
}

}  // namespace checks::indexation
