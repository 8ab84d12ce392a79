// The group's run: two page sets, the rule tests with their wrappers, and
// one registration per rule in the order of the rule table.
#include <algorithm>

#include "checks/page_signals/facts.h"
#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/rules.h"

namespace checks::page_signals {

namespace {

// v in ascending order: v itself when it is so already (the crawl's page
// lists are), else a sorted copy kept in `own`.
const std::vector<std::string>& sorted(const std::vector<std::string>& v, std::vector<std::string>& own) {
  // The result refers either to v or to own, so the caller must keep both alive and unchanged for
  // as long as it uses the list.
  if (std::is_sorted(v.begin(), v.end())) return v;
  own = v;
  std::sort(own.begin(), own.end());
  return own;
}

}  // namespace

// A row takes one of three forms, and run_on and register_rule tell them apart by the fields set:
// a test, a same_as identifier, or an element predicate. Results are filed in the order of the
// rows, so moving a row moves its result.
std::vector<Rule> rules(const Ctx& x) {
  const std::string seen_need(SEEN_NEED);
  const std::string words_need = seen_need + std::string(UNSPACED_NOTE);
  const std::string english_need = "raw HTML in English (the Flesch formula is for English text)";
  std::vector<Rule> r;
  auto add = [&](const char* id, bool all, PageFn test, std::string needs = "", bool fields = false) {
    Rule row;
    row.id = id;
    row.all_html = all;
    row.test = std::move(test);
    row.needs = std::move(needs);
    row.fields = fields;
    r.push_back(std::move(row));
  };
  // The row named by `of` must come earlier in the table: run_on copies a result already filed and
  // files nothing when it finds none.
  auto same = [&](const char* id, const char* of) {
    Rule row;
    row.id = id;
    row.same_as = of;
    r.push_back(std::move(row));
  };
  // Setting pred is what sends the row to outside() instead of check_pages, so test stays empty.
  auto head = [&](const char* id, ElementPred pred, const char* label) {
    Rule row;
    row.id = id;
    row.all_html = true;
    row.needs = "raw HTML";
    row.pred = pred;
    row.label = label;
    r.push_back(std::move(row));
  };
  // Names for the all_html argument: IDX runs a rule on the indexable pages, ALL on every HTML
  // page.
  const bool IDX = false, ALL = true;
  add("ON-036", IDX, no_title(x));
  add("ON-035", IDX, empty_title(x));
  // The last argument sets fields. The title and description length tests can take it because they
  // fall back to the crawl-time value when there is no document.
  add("ON-037", IDX, long_title(x), "", true);
  add("ON-038", IDX, short_title(x), "", true);
  add("ON-027", ALL, many_titles(x));
  add("ON-018", IDX, no_desc(x));
  add("ON-017", IDX, empty_desc(x));
  add("ON-019", IDX, long_desc(x), "", true);
  add("ON-020", IDX, short_desc(x), "", true);
  add("ON-025", ALL, many_descs(x));
  add("ON-004", IDX, no_h1(x), seen_need);
  add("ON-003", ALL, shown(x, nameless_h1(x)), seen_need);
  add("ON-001", IDX, long_h1(x), "", true);
  add("ON-002", IDX, counted(x, short_h1(x)), "raw HTML" + std::string(UNSPACED_NOTE), true);
  add("ON-024", IDX, first_not_title(x));
  add("ON-014", IDX, no_alt(x));
  add("ON-005", ALL, long_h2(x));
  add("ON-007", ALL, nameless_h2(x));
  // The nesting order matters: shown is outermost, so counted judges the rendered document when
  // there is one. The other way round, the check for unspaced text would read the raw document
  // while the rule read the rendered one.
  add("ON-008", IDX, shown(x, counted(x, long_without_h2(x))), words_need);
  add("ON-012", ALL, empty_body(x), seen_need);
  add("ON-013", ALL, long_alts(x));
  add("ON-016", IDX, shown(x, counted(x, thin(x))), words_need);
  // english lets the band test run when lang starts with "en", or when lang is empty and the text
  // passes all_english. A page with lang "de" comes out as NOT_CHECKABLE, not as passed.
  add("ON-031", IDX, english(x, band(x, 30, 50)), english_need);
  add("ON-032", IDX, english(x, band(x, -1000, 30)), english_need);
  add("ON-034", IDX, title_is_desc(x));
  add("ON-039", IDX, lorem(x));
  same("ON-042", "ON-039");
  head("ON-040", base::is_desc, "meta description");
  same("ON-045", "ON-040");
  head("ON-041", base::is_title, "title element");
  same("ON-046", "ON-041");
  add("ON-043", ALL, alt_in_h1(x));
  add("ON-048", IDX, og_req(x));
  add("ON-049", IDX, counted(x, ratio(x)), words_need);
  add("ON-050", IDX, card(x));
  add("ON-051", IDX, symbol_in_head(x));
  add("ON-052", IDX, og_long(x));
  add("ON-053", IDX, x_long(x));
  add("CO-037", IDX, shown(x, counted(x, very_long(x))), words_need);
  add("CO-042", IDX, decor(x));
  add("ON-055", ALL, og_url(x));
  add("ON-056", ALL, past_year(x));
  add("ON-057", ALL, ended(x));
  add("ON-054", IDX, desc_is_h1(x));
  return r;
}

base::ResultValue register_rule(base::Crawl& c, const Rule& row, base::PageUrls pages) {
  // Must come before the check_pages path, because a row with a predicate carries no test to call.
  if (row.pred) return outside(c, pages, row.pred, row.label);
  base::PageOpts o;
  o.needs = row.needs;
  o.fields = row.fields;
  o.name = row.id;
  return base::check_pages(c, pages, row.test, o);
}

base::GroupResults run_on(base::Crawl& c, Today today) {
  base::GroupResults R;
  // Declared outside the call to sorted because it may hold the sorted copy that allhtml is made
  // from; it has to last through the loop.
  std::vector<std::string> all_own;
  const base::PageUrls idx = c.indexable();  // ascending, as the HTML list
  const base::PageUrls allhtml = sorted(c.html(), all_own);
  // The tests copy this context, but it holds a pointer to the crawl, so c must outlive them.
  const Ctx x{&c, Day{today.year, today.month, today.day}};
  for (const Rule& row : rules(x)) {
    if (row.same_as) {
      for (const auto& [k, v] : R)
        if (k == row.same_as) {
          // v refers to an element of R, and adding to R may move its elements, so the result is
          // copied first. The break then leaves the loop before its iterators are used again.
          base::ResultValue shared = v;
          R.emplace_back(row.id, std::move(shared));
          break;
        }
      continue;
    }
    R.emplace_back(row.id, register_rule(c, row, row.all_html ? allhtml : idx));
  }
  return R;
}

base::GroupResults run(base::Crawl& c) {
  // The date is read once per run, so a run that passes midnight still judges all its pages
  // against one day.
  Day d = local_today();
  return run_on(c, Today{d.year, d.month, d.day});
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::page_signals
