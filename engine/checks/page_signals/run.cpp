// The group's run: two page sets, the rule tests with their wrappers, and
// one registration per rule in the order of the rule table.
#include <algorithm>

#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/rules.h"

namespace checks::page_signals {

namespace {

// Works on a copy, so the list the crawl handed out keeps its own order. Strings compare byte by
// byte, and duplicates stay.
std::vector<std::string> sorted(const std::vector<std::string>& v) {
  std::vector<std::string> out = v;
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

base::GroupResults run_on(base::Crawl& c, Today today) {
  base::GroupResults R;
  const std::vector<std::string> idx = sorted(c.indexable());
  const std::vector<std::string> allhtml = sorted(c.html());
  const Ctx x{&c, Day{today.year, today.month, today.day}};

  const std::string words_need = std::string(SEEN_NEED) + std::string(UNSPACED_NOTE);
  const std::string english_need = "raw HTML in English (the Flesch formula is for English text)";

  enum Set { IDX, ALL };
  // Each call runs its test over the chosen page set and appends the result, so the order of the
  // calls below is the order of the results. The id is both the result's key and the name given to
  // check_pages.
  auto reg = [&](const char* id, Set set, PageFn test, std::string needs = "", bool fields = false) {
    base::PageOpts o;
    o.needs = std::move(needs);
    o.fields = fields;
    o.name = id;
    R.emplace_back(id, base::check_pages(c, set == IDX ? idx : allhtml, std::move(test), o));
  };
  // Files an earlier result again under a second id without running its test twice. An id not yet
  // in R adds nothing, so the rule to copy has to be registered first.
  auto copy = [&](const char* id, const char* of) {
    for (const auto& [k, v] : R)
      if (k == of) {
        // The value is copied out before the append, since growing R can move its storage and
        // leave v dangling. The loop must end right after it too, as its iterators may no longer
        // hold.
        base::ResultValue same = v;
        R.emplace_back(id, std::move(same));
        return;
      }
  };

  reg("ON-036", IDX, no_title(x));
  reg("ON-035", IDX, empty_title(x));
  reg("ON-037", IDX, long_title(x), "", true);
  reg("ON-038", IDX, short_title(x), "", true);
  reg("ON-027", ALL, many_titles(x));
  reg("ON-018", IDX, no_desc(x));
  reg("ON-017", IDX, empty_desc(x));
  reg("ON-019", IDX, long_desc(x), "", true);
  reg("ON-020", IDX, short_desc(x), "", true);
  reg("ON-025", ALL, many_descs(x));
  reg("ON-004", IDX, no_h1(x), std::string(SEEN_NEED));
  reg("ON-003", ALL, shown(x, nameless_h1(x)), std::string(SEEN_NEED));
  reg("ON-001", IDX, long_h1(x), "", true);
  reg("ON-002", IDX, counted(x, short_h1(x)), "raw HTML" + std::string(UNSPACED_NOTE), true);
  reg("ON-024", IDX, first_not_title(x));
  reg("ON-014", IDX, no_alt(x));
  reg("ON-005", ALL, long_h2(x));
  reg("ON-007", ALL, nameless_h2(x));
  reg("ON-008", IDX, shown(x, counted(x, long_without_h2(x))), words_need);
  reg("ON-012", ALL, empty_body(x), std::string(SEEN_NEED));
  reg("ON-013", ALL, long_alts(x));
  reg("ON-016", IDX, shown(x, counted(x, thin(x))), words_need);
  // The two Flesch bands meet at 30. The second starts far below zero because the formula gives
  // negative scores for very long sentences and words.
  reg("ON-031", IDX, english(x, band(x, 30, 50)), english_need);
  reg("ON-032", IDX, english(x, band(x, -1000, 30)), english_need);
  reg("ON-034", IDX, title_is_desc(x));
  reg("ON-039", IDX, lorem(x));
  copy("ON-042", "ON-039");
  // outside yields a finished result instead of a page test, so it is appended directly and not
  // through reg.
  R.emplace_back("ON-040", outside(c, allhtml, base::is_desc, "meta description"));
  copy("ON-045", "ON-040");
  R.emplace_back("ON-041", outside(c, allhtml, base::is_title, "title element"));
  copy("ON-046", "ON-041");
  reg("ON-043", ALL, alt_in_h1(x));
  reg("ON-048", IDX, og_req(x));
  reg("ON-049", IDX, counted(x, ratio(x)), words_need);
  reg("ON-050", IDX, card(x));
  reg("ON-051", IDX, symbol_in_head(x));
  reg("ON-052", IDX, og_long(x));
  reg("ON-053", IDX, x_long(x));
  reg("CO-037", IDX, shown(x, counted(x, very_long(x))), words_need);
  reg("CO-042", IDX, decor(x));
  reg("ON-055", ALL, og_url(x));
  reg("ON-056", ALL, past_year(x));
  reg("ON-057", ALL, ended(x));
  reg("ON-054", IDX, desc_is_h1(x));
  return R;
}

base::GroupResults run(base::Crawl& c) {
  Day d = local_today();
  return run_on(c, Today{d.year, d.month, d.day});
}

const base::GroupDef& group() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::page_signals
