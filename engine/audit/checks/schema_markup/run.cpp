// The group's run: the page sets, the sitemap dates, and one registration
// per rule in the order of the rule table.
#include <algorithm>

#include "checks/schema_markup/rules.h"
#include "core/pool.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::schema_markup {

namespace {

std::vector<std::string> sorted(const std::vector<std::string>& v) {
  std::vector<std::string> out = v;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// What TE-022 keeps of a page from the pass: the numbers of its template's
// name and of its set of types (pack_types) in the run's pools. 8 bytes a
// page beside its place in the collected map (4), and each distinct name and
// set once.
struct Kept {
  uint32_t family = 0, types = 0;
};
struct Pools {
  core::text::LockedPool families, types;
};

const std::string SEEN = "raw HTML, and the rendered HTML when the crawl rendered the page";

base::PageOpts needs(std::string n) {
  base::PageOpts o;
  o.needs = std::move(n);
  return o;
}

}  // namespace

base::GroupResults run_on(base::Crawl& c, Today today) {
  base::GroupResults R;
  auto ctx = std::make_shared<Ctx>();
  ctx->c = &c;
  ctx->today = Day{today.year, today.month, today.day};
  const std::vector<std::string> idx = sorted(c.indexable().items());
  const std::vector<std::string> allhtml = sorted(c.html());
  // The sitemap dates come first: every value the tests read is set before
  // any of them is registered.
  if (c.has_table("sitemap_lastmod")) {
    auto s = vekra_crawldb::pages::sitemap_lastmods(base::read_db(c));
    while (s.step()) {
      auto d = day_of_text(s.text(1));
      if (!d) continue;
      auto [it, fresh] = ctx->lastmod.emplace(s.text(0), *d);
      if (!fresh && it->second < *d) it->second = *d;
    }
  }
  const CtxPtr x = ctx;
  R.emplace_back("RI-001", base::check_pages(c, idx, none(x), needs(SEEN)));
  R.emplace_back("RI-002", base::check_pages(c, allhtml, errors(x)));
  R.emplace_back("TE-016", base::check_pages(c, allhtml, org(x)));
  // A page's template name and set of types are kept as their numbers in
  // the run's pools, filled by the pass's workers: the names and sets repeat
  // from page to page and are kept once.
  auto pools = std::make_shared<Pools>();
  auto T = base::collect<Kept>(
      c,
      [&c, pools](const std::string& u, const Document* d) -> std::optional<Kept> {
        auto g = gather(c, u, d);
        if (!g) return std::nullopt;
        return Kept{pools->families.add(g->first), pools->types.add(pack_types(g->second))};
      },
      idx, true);
  // The crawl's own list (the same pages, ascending), not a copy held to the end.
  R.emplace_back("TE-022", base::later(c, [T, pools, idx = &c.indexable()]() -> base::ResultValue {
                   // Each page by its URL in the crawl's list and the number
                   // of its set of types: no copy of a page's URL or types.
                   Families fam;
                   std::map<std::string, size_t> where;
                   for (const auto& p : *idx) {
                     const Kept* g = T->get(p);
                     if (!g) continue;
                     const std::string family(pools->families[g->family]);
                     auto [it, fresh] = where.emplace(family, fam.size());
                     if (fresh) fam.push_back({family, {}});
                     fam[it->second].second.push_back({p, g->types});
                   }
                   // Each distinct set of types read back once.
                   std::vector<std::set<std::string>> sets(pools->types.size());
                   for (uint32_t n = 0; n < sets.size(); ++n) sets[n] = unpack_types(pools->types[n]);
                   return template_gaps(fam, sets, *idx);
                 }));
  R.emplace_back("RI-004", base::check_pages(c, allhtml, dates(x), needs("raw HTML, the sitemaps' lastmod and response headers")));
  R.emplace_back("RI-005", base::check_pages(c, allhtml, price_shown(x), needs(SEEN)));
  R.emplace_back("RI-006", base::check_pages(c, allhtml, valid_until(x)));
  return R;
}

base::GroupResults run(base::Crawl& c) {
  Day d = local_today();
  return run_on(c, Today{d.year, d.month, d.day});
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::schema_markup
