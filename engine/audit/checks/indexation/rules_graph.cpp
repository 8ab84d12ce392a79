// Pages the internal links do not reach in the ordinary way: only through
// canonicals, noindex pages, redirects, nofollow links or isolated pages.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "checks/indexation/run_state.h"
#include "core/text.h"

namespace checks::indexation {

namespace {
using Hash = core::text::StringHash;
using UrlSet = std::unordered_set<std::string, Hash, std::equal_to<>>;
}  // namespace

void graph_rules(RunState& x) {
  auto& c = x.c;
  const auto& allhtml = x.allhtml;
  const auto& idx = x.idx;

  // The internal links to a page, (source, "nofollow" or ""); read per use
  // rather than kept, so memory stays bounded by one page's inlinks.
  auto ins = [&](std::string_view u) { return c.inlinks_view(u); };
  // The internal link targets, as views of the graph's names (which live as
  // long as the crawl object).
  // The targets come in ascending order, so those of one scheme and host
  // follow each other: a target that is no URL of the crawl takes the answer
  // of the last such target of its scheme and host.
  std::unordered_set<std::string_view, Hash, std::equal_to<>> linked;
  if (c.has_links()) {
    Lead last;
    bool last_internal = false;
    for (const std::string_view t : c.link_targets()) {
      bool internal;
      if (const auto id = c.id_of(t)) {
        internal = x.is_internal(*id);
      } else if (x.lead.holds(t)) {
        internal = x.lead_internal;
      } else if (last.holds(t)) {
        internal = last_internal;
      } else {
        internal = c.internal(t);
        last = Lead::of(t);
        last_internal = internal;
      }
      if (internal) linked.emplace(t);
    }
  }

  // IN-043: canonical targets that no internal link points to.
  std::set<std::string> canon_targets;
  for (size_t i = 0; i < allhtml.size(); ++i) {
    const std::string_view t = x.canon[i];
    if (!t.empty() && t != allhtml[i] &&
        (x.canon_id[i] != RunState::NO_ID ? x.is_internal(x.canon_id[i]) : x.is_internal(t)))
      canon_targets.emplace(t);
  }
  x.i43.clear();
  for (const auto& t : canon_targets)
    if (!linked.count(t)) x.i43.push_back(t);
  {
    std::vector<Finding> f;
    for (const auto& t : x.i43) f.push_back(finding(t, "reached only through a canonical: no internal <a href> links to it"));
    x.R["IN-043"] = base::needs_links(c, result(std::move(f), static_cast<int64_t>(canon_targets.size()), 0,
                                                "links + responses"));
  }

  // IN-044B: indexable pages whose every internal link is on a noindex page.
  auto noindex_source = [&](std::string_view s) { return c.is_html(s) && c.resp(s) && x.noindex(s); };
  // One pass over the indexable pages: the noindex-only pages (IN-044B) and
  // the followed and nofollow inlink counts (IN-073B).
  x.i44.clear();
  std::vector<int64_t> i44_links;
  std::vector<Finding> nofollow_only;
  for (const auto& u : idx) {
    const auto in = ins(u);
    if (in.empty()) continue;
    if (x.robots_known &&
        std::all_of(in.begin(), in.end(), [&](const auto& p) { return noindex_source(p.source); })) {
      x.i44.push_back(u);
      i44_links.push_back(static_cast<int64_t>(in.size()));
    }
    int64_t fol = 0, nof = 0;
    for (const auto& [s, nofollow] : in) {
      if (nofollow) ++nof;
      else if (s != u) ++fol;
    }
    if (nof && !fol)
      nofollow_only.push_back(finding(u, std::to_string(nof) + " nofollow internal inlinks and no followed one"));
  }
  {
    CheckResult r;
    if (!x.robots_known) {
      r = x.no_robots(idx.size());
    } else {
      std::vector<Finding> f;
      for (size_t i = 0; i < x.i44.size(); ++i)
        f.push_back(finding(x.i44[i], "every internal link to it is on a noindex page (" +
                                          std::to_string(i44_links[i]) + " links)"));
      r = result(std::move(f), static_cast<int64_t>(idx.size()), 0, "links + responses");
    }
    x.R["IN-044B"] = base::needs_links(c, std::move(r));
  }

  // IN-045B: HTML pages that no internal link reaches but a redirect does.
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> redirect_from;  // target -> first source
  for (const base::UrlId id : x.resp_ids) {
    const std::string& u = c.url_of(id);
    const auto r = c.resp(id);
    int64_t s = r->status.value_or(0);
    if (!r->redirect_to.empty() && s >= 300 && s <= 399) redirect_from.emplace(r->redirect_to, u);
  }
  const std::string start = base::normalize(c.start());
  x.i45.clear();
  for (const auto& u : allhtml)
    if (!linked.count(u) && redirect_from.count(u) && u != start) x.i45.push_back(u);
  {
    std::vector<Finding> f;
    for (const auto& u : x.i45)
      f.push_back(finding(u, "no internal link, reached through the redirect from " + redirect_from.at(u)));
    x.R["IN-045B"] = base::needs_links(c, result(std::move(f), static_cast<int64_t>(allhtml.size()), 0,
                                                 "links + responses"));
  }

  // IN-073B: pages whose internal inlinks are all nofollow, then link
  // targets never fetched because every link to them is nofollow.
  {
    std::vector<Finding> f = std::move(nofollow_only);
    std::vector<std::string> never;
    if (c.has_links()) {
      for (const auto& t : linked) {
        if (c.resp(t)) continue;
        const auto in = ins(t);
        if (!in.empty() && std::all_of(in.begin(), in.end(), [](const auto& p) { return p.nofollow; }))
          never.emplace_back(t);
      }
      std::sort(never.begin(), never.end());
    }
    for (const auto& t : never)
      f.push_back(finding(t, std::to_string(ins(t).size()) +
                                 " nofollow internal inlinks and no followed one; not crawled (the crawl follows no "
                                 "nofollow link), so whether it is indexable is unknown"));
    x.R["IN-073B"] = base::needs_links(
        c, result(std::move(f), static_cast<int64_t>(idx.size() + never.size()), 0, "links"));
  }

  // IN-046B: pages linked only from isolated pages.
  {
    UrlSet iso(x.i43.begin(), x.i43.end());
    iso.insert(x.i44.begin(), x.i44.end());
    iso.insert(x.i45.begin(), x.i45.end());
    std::vector<Finding> f;
    for (const auto& u : idx) {
      if (iso.count(u)) continue;
      const auto in = ins(u);
      if (in.empty() || !std::all_of(in.begin(), in.end(), [&](const auto& p) { return iso.count(p.source) > 0; }))
        continue;
      std::set<std::string> srcs;
      for (const auto& p : in) srcs.emplace(p.source);
      std::string list;
      for (const auto& s : srcs) list += (list.empty() ? "" : ", ") + s;
      f.push_back(finding(u, "linked only from isolated URLs: " + core::text::cut(list, 120)));
    }
    x.R["IN-046B"] = base::needs_links(c, result(std::move(f), static_cast<int64_t>(idx.size()), 0,
                                                 "links + responses"));
  }

  // With a partial link graph the five rules judge nothing.
  std::string graph = base::partial_graph(c);
  if (!graph.empty())
    for (const char* id : {"IN-043", "IN-044B", "IN-045B", "IN-046B", "IN-073B"}) {
      CheckResult& r = std::get<CheckResult>(x.R[id]);
      r = result({}, 0, r.pages_judged + r.pages_not_checkable, r.needs + " (" + graph + ")");
    }
}

}  // namespace checks::indexation
