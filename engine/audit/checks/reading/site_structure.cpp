// Site rules over the site's structure: TE-003 (markup per page family),
// TE-007 (hub links), TE-018 (target markets), TE-030 (Applebot) and
// CO-031 (key-page accessibility audits).
#include <algorithm>
#include <map>
#include <set>

#include "checks/reading/reading.h"
#include "checks/reading/site_state.h"
#include "core/url.h"
#include "vekra_audit/vekra_audit.h"

namespace checks::reading::site_rules {

// Looks for markup that a page family carries on at least half of its pages but not on all, and
// reports the pages left out. Pages are grouped first, then each family is counted type by type.
void te_003(SiteRun& s) {
  using Member = std::pair<const std::string*, uint32_t>;  // URL, its feature types as bits
  // Each member keeps the address of a URL from indexable(), so that list has to outlive fams. The
  // transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::vector<Member>, std::less<>> fams;
  int64_t judged = 0;
  for (const auto& u : s.c.indexable()) {  // ascending
    // A page without facts joins no family and is left out of the judged count.
    const auto f = s.V.get(u);
    if (!f) continue;
    ++judged;
    const std::string_view family = f->family();
    auto it = fams.find(family);
    if (it == fams.end()) it = fams.emplace(std::string(family), std::vector<Member>{}).first;
    it->second.emplace_back(&u, f->features());
  }
  CheckResult r{{}, judged, 0,
                "structured data types per page family, for the types of Google's search gallery that every page of "
                "a family could carry (required properties: TE-004B; Google's Rich Results Test is not run)"};
  for (const auto& [family, members] : fams) {
    // One or two pages are too few to tell a family's habit from chance.
    if (members.size() < 3) continue;
    // By feature bit, which follows the types' names in ascending order.
    for (size_t bit = 0; bit < FEATURES.size(); ++bit) {
      size_t n = 0;
      // The shift binds tighter than the &, so this adds bit number `bit` of the page's types. The
      // types are 32 bits wide, so FEATURES must not grow beyond 32 entries.
      for (const auto& m : members) n += m.second >> bit & 1;
      if (n == 0) continue;
      const std::string& t = PageFactsMap::feature_name(bit);
      if (PER_PAGE_TYPES.contains(t)) continue;
      // In a family of 4, a type on 1 page is skipped, on 2 or 3 it is reported, and on 4 it is
      // complete. Skipping the complete case also ensures that missing has a front element below.
      if (static_cast<double>(n) < 0.5 * static_cast<double>(members.size()) || n >= members.size()) continue;
      std::vector<const std::string*> missing;
      for (const auto& [u, types] : members)
        if (!(types >> bit & 1)) missing.push_back(u);
      // The finding is placed on the lowest URL lacking the type, as members were added in
      // ascending order. With 7 of 10 pages carrying it, 3 are missing, and the text says "this
      // one and 2 more".
      r.findings.push_back({*missing.front(), "page group " + family + ": " + std::to_string(n) + " of " +
                                                  std::to_string(members.size()) + " HTML pages carry " + t +
                                                  " markup, this one and " + std::to_string(missing.size() - 1) +
                                                  " more do not"});
    }
  }
  s.put("TE-003", std::move(r));
}

namespace {

// The folder page above u ("/guides/tea/" for /guides/tea/green), or none
// for a page directly below the root.
std::optional<std::string> hub_of(const std::string& u) {
  auto parts = core::url::split(u);
  if (!parts) return std::nullopt;
  // p and inner are views into parts->path, so parts has to stay alive until up is built.
  std::string_view p = parts->path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string_view inner = p;
  while (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
  // No inner slash means the root or a page directly below it: "/guides/" is trimmed to "guides"
  // and has no hub.
  if (inner.find('/') == std::string_view::npos) return std::nullopt;
  // The trailing slash was trimmed first, so "/guides/tea/green/" is cut at the slash before
  // "green" and gives "/guides/tea/", not its own path.
  const std::string up = std::string(p.substr(0, p.rfind('/'))) + "/";
  return core::url::resolve(u, up);
}

}  // namespace

// Makes two separate checks: whether each indexable page can be reached from the start page, and
// whether a folder page links to the pages directly below it. A page can appear in findings of
// both kinds.
void te_007(SiteRun& s) {
  const auto& indexable = s.c.indexable();
  // Both checks conclude from links that are absent, which only a full crawl with its links can
  // support. Otherwise all the pages are counted as not judged.
  if (!s.c.has_links() || s.c.sample())
    return s.put("TE-007", {{}, 0, static_cast<int64_t>(indexable.size()), "links of a full crawl"});
  CheckResult r{{}, static_cast<int64_t>(indexable.size()), 0, "internal links and folders"};
  // The start page is exempt, since it is where the following of links begins.
  for (const auto& u : indexable)
    if (u != s.home && !s.c.is_reached(u))
      r.findings.push_back(
          {u, "indexable, and no followed link from the pages the start page leads to reaches it (directly or "
              "through a redirect)"});

  std::map<std::string, std::vector<const std::string*>> kids;
  // The hub must itself be an indexable URL in the form hub_of builds, with a trailing slash.
  // Children of any other folder are not judged.
  for (const auto& u : indexable)
    if (auto h = hub_of(u); h && s.c.is_indexable(*h)) kids[*h].push_back(&u);
  for (const auto& [h, children] : kids) {
    if (children.size() < 3) continue;
    std::vector<const std::string*> miss;
    for (const std::string* k : children) {
      bool linked = false;
      for (const auto& in : s.c.inlinks_view(*k)) {
        if (in.source == h) {
          linked = true;
        } else if (in.source.starts_with(h)) {
          // A source below the hub counts as the hub if page_number gives it a nonzero number, so
          // a child listed only on a later page of the hub is still linked.
          auto n = base::page_number(in.source);
          linked = n && *n != 0;
        }
        if (linked) break;
      }
      if (!linked) miss.push_back(k);
    }
    if (miss.empty()) continue;
    // With 10 children and 3 in miss, the text says the hub links to 7 of them and names the first
    // one missed.
    r.findings.push_back({h, "a hub of " + std::to_string(children.size()) + " HTML pages that links to " +
                                 std::to_string(children.size() - miss.size()) + " of them, not " +
                                 core::text::cut(*miss.front(), 80)});
  }
  s.put("TE-007", std::move(r));
}

void te_018(SiteRun& s) {
  const Json* v = s.decision("markets");
  if (!v)
    return s.put("TE-018",
                 need("the target markets, as hreflang codes (return links and targets: HR-032, HR-037)"));
  if (!records_nothing(*v) && !text_list(*v))
    return s.put("TE-018", wrong_form("markets", *v, "a list of hreflang codes such as [\"de-AT\", \"fr-FR\"]"));
  // A decision that records nothing becomes an empty list and so takes the "one target market"
  // exit below.
  const Json markets = records_nothing(*v) ? Json::array() : *v;
  if (markets.size() <= 1)
    return s.put("TE-018", not_applicable("one target market needs no hreflang (decisions.json markets)"));

  std::set<std::string, std::less<>> codes, languages;
  for (const auto& [u, f] : s.V.items()) {
    // These codes are stored as langs() gives them, while header codes and markets are lower-cased
    // here. The lookup therefore relies on langs() yielding lower case.
    for (const auto l : f.langs()) codes.emplace(l);
    for (const auto& e : s.c.link_header(u, "alternate")) {
      auto it = e.params.find("hreflang");
      if (it != e.params.end() && !it->second.empty()) codes.insert(core::text::lower(it->second));
    }
  }
  // Takes the part before the first hyphen: "de-at" gives "de", and "fr", having no hyphen, stays
  // whole.
  auto language = [](std::string_view code) { return std::string(code.substr(0, code.find('-'))); };
  for (const auto& code : codes) languages.insert(language(code));

  CheckResult r{{}, static_cast<int64_t>(markets.size()), 0,
                "hreflang in the HTML and the HTTP Link headers of every page + your target markets (decisions.json; "
                "sitemap hreflang is not kept by the crawl)"};
  for (const auto& m : markets) {
    const std::string& written = m.get_ref<const std::string&>();
    const std::string low = core::text::lower(written);
    // A shared language is enough: the market "de-AT" is met by a page naming "de-at", "de" or
    // "de-ch", since each puts "de" into languages.
    if (codes.contains(low) || languages.contains(language(low))) continue;
    r.findings.push_back({s.home, "no page names " + written +
                                      " in its hreflang (HTML or HTTP Link header): the market has no localized page "
                                      "linked"});
  }
  s.put("TE-018", std::move(r));
}

// Judges the key pages by the group Applebot obeys: its own if there is one, else Googlebot's,
// else the * group.
void te_030(SiteRun& s) {
  bool apple = false, google = false;
  for (const auto& [name, _] : s.c.robots().groups) {
    const std::string low = core::text::lower(name);
    apple = apple || low == "applebot";
    google = google || low == "googlebot";
  }
  // Googlebot is asked about only when it has a group and Applebot has none. With neither named,
  // asking for Applebot leads to the * group.
  const std::string bot = apple || !google ? "Applebot" : "Googlebot";
  CheckResult r{{}, static_cast<int64_t>(s.key_pages.size()), 0, ""};
  for (const auto& u : s.key_pages)
    if (s.c.disallowed(u, bot))
      r.findings.push_back({u, std::string("Applebot is disallowed on a key page (Siri and Spotlight cannot use it)") +
                                   (bot == "Googlebot" ? " by the Googlebot rules, which Applebot follows when no "
                                                         "group names it"
                                                       : "")});
  const std::string group = apple ? "its own group" : google ? "the Googlebot group, as Apple documents" : "the * group";
  r.needs = "robots.txt for Applebot (" + group +
            ") on the 5 most linked indexable pages (local listings: TE-001); not read: whether nosnippet is used "
            "only where intended (the pages' nosnippet: CO-001)";
  s.put("TE-030", std::move(r));
}

void co_031(SiteRun& s) {
  const auto& audited = s.c.audited();
  // Without audits nothing can be judged. The count is raised to at least 1, so that an empty key
  // set still shows up as something not judged.
  if (audited.empty())
    return s.put("CO-031", {{}, 0, std::max<int64_t>(1, static_cast<int64_t>(s.keys.size())),
                            "browser audits of the key pages (rendering with audits)"});
  std::vector<std::pair<int64_t, std::string>> ranked;
  // The negated link count lets one ascending sort put the most linked page first, -12 before -3,
  // with ties in ascending URL order. The cut to KEYS must come after it.
  for (const auto& u : audited)
    if (s.c.is_html(u)) ranked.emplace_back(-s.c.inlinks(u), u);
  std::sort(ranked.begin(), ranked.end());
  if (ranked.size() > static_cast<size_t>(KEYS)) ranked.resize(KEYS);

  // Used both to filter the findings and to list the rules in the needs text, so the two agree on
  // what counts as A or AA.
  auto not_aa = [](std::string_view id) {
    return std::any_of(NOT_AA.begin(), NOT_AA.end(), [&](const auto& row) { return row.first == id; });
  };
  CheckResult r{{}, static_cast<int64_t>(ranked.size()), 0, ""};
  for (const auto& [_, u] : ranked) {
    const Json a = s.c.audit(u);
    std::vector<std::string> bad;
    // A page whose audit is not an object, or has no axe object, gets no finding but stays in the
    // judged count.
    if (const auto axe = a.is_object() ? a.find("axe") : a.end(); a.is_object() && axe != a.end() && axe->is_object())
      for (const auto& [id, rec] : axe->items())
        if (!not_aa(id)) bad.push_back(id);
    std::sort(bad.begin(), bad.end());
    // Cut after sorting, so the five kept are the first in alphabetical order, not the gravest.
    if (bad.size() > 5) bad.resize(5);
    if (!bad.empty())
      r.findings.push_back({u, "key page with automated WCAG A or AA findings: " + core::text::join(bad, ", ") +
                                   "; a manual keyboard check is still needed"});
  }
  // Built from the rule table, not from the audits, so the result names what was run even when no
  // page has a finding.
  std::vector<std::string> run_aa;
  for (auto id : vekra_audit::AXE_RULES)
    if (!not_aa(id)) run_aa.emplace_back(id);
  r.needs = "browser audits of the " + std::to_string(ranked.size()) + " most linked audited pages: " +
            std::to_string(run_aa.size()) + " axe-core WCAG A and AA rules (" + core::text::join(run_aa, ", ") +
            "); the other A and AA rules are not run, so nothing found is not a pass";
  s.put("CO-031", std::move(r));
}

}  // namespace checks::reading::site_rules
