// The group's run: the two page sets, one registration per rule in the
// order of the rule table, and the home page's icon rule.
#include <algorithm>

#include "checks/markup_outline/markup_outline.h"
#include "checks/markup_outline/rules.h"
#include "core/text.h"

namespace checks::markup_outline {

namespace {

// v in ascending order: v itself when it is so already (the crawl's page
// lists are), else a sorted copy kept in `own`.
const std::vector<std::string>& sorted(const std::vector<std::string>& v, std::vector<std::string>& own) {
  // The result refers to either v or own, so both must stay alive and unchanged while it is in
  // use.
  if (std::is_sorted(v.begin(), v.end())) return v;
  own = v;
  std::sort(own.begin(), own.end());
  return own;
}

// Tokens are compared whole after lower-casing: "Shortcut Icon" matches through its second token,
// while "mask-icon" does not match.
bool icon_rel(std::string_view rel) {
  for (const auto& t : core::text::split(core::text::lower(rel)))
    if (t == "icon" || t == "apple-touch-icon" || t == "apple-touch-icon-precomposed") return true;
  return false;
}

}  // namespace

// Judges one page and adds at most one finding. The tests run in a fixed order, with the first
// problem found filling detail: no icon link, then an error status, then a robots.txt block.
base::CheckResult favicon(base::Crawl& c) {
  base::CheckResult r;
  r.needs = "raw HTML of the home page";
  std::string home;
  if (!c.start().empty()) {
    std::string s = base::normalize(c.start());
    // The last URL of the chain is taken as the home page, so the links are read from, and
    // resolved against, the page the start URL ends at.
    if (!s.empty()) home = c.chain(s).back();
  }
  base::DocPtr d = home.empty() || !c.is_html(home) ? nullptr : c.doc(home);
  if (!d) {
    // With no usable home document the page counts as not checkable rather than as passed, and
    // needs keeps the short text set above.
    r.pages_not_checkable = 1;
    return r;
  }
  std::vector<std::string> icons;
  for (base::Node l : base::xpath(*d, "//link[@rel][@href]"))
    if (icon_rel(l.get("rel").value_or(""))) icons.push_back(base::normalize(l.get("href").value_or(""), home));
  std::string detail;
  if (icons.empty()) {
    detail = "no rel=icon or apple-touch-icon link on the home page";
  } else {
    for (const auto& i : icons) {
      const auto rs = c.resp(i);
      // A missing response or status becomes 0 and so is not an error; only a recorded status of
      // 400 or more is, such as 404. The first such icon ends the loop.
      int64_t status = rs && rs->status ? *rs->status : 0;
      if (rs && status >= 400) {
        detail = "favicon " + i + " returns " + std::to_string(status);
        break;
      }
    }
    // Runs only when no icon returned an error, so an earlier detail is not overwritten. Empty
    // URLs and those that are not internal are passed over.
    if (detail.empty())
      for (const auto& i : icons)
        if (!i.empty() && c.internal(i) && c.disallowed(i, "Googlebot-Image")) {
          detail = "favicon " + i + " is disallowed for Googlebot-Image by robots.txt";
          break;
        }
  }
  if (!detail.empty()) r.findings.push_back(base::Finding{home, detail, std::nullopt});
  r.pages_judged = 1;
  r.needs =
      "raw HTML of the home page + robots.txt (the favicon file itself is not downloaded: its size and shape are not "
      "checked)";
  return r;
}

base::GroupResults run(base::Crawl& c) {
  base::GroupResults R;
  // Declared at function level because allhtml may refer to it until the last rule has run.
  std::vector<std::string> all_own;
  const base::PageUrls idx = c.indexable();  // ascending, as the HTML list
  const std::vector<std::string>& allhtml = sorted(c.html(), all_own);
  // Holds a bare pointer to the crawl; rules that take x copy this pointer, not the crawl.
  const Ctx x{&c};
  // The page set is a parameter here because HT-010 runs on the indexable pages, while scan_check
  // always uses allhtml. The id serves as both the result's key and the name in the options.
  auto page = [&](const char* id, PageFn fn, base::PageUrls pages, std::string needs = "") {
    base::PageOpts o;
    o.needs = std::move(needs);
    o.name = id;
    R.emplace_back(id, base::check_pages(c, pages, std::move(fn), o));
  };
  auto scan_check = [&](const char* id, ScanFn fn) {
    base::PageOpts o;
    o.needs = "raw HTML";
    o.name = id;
    R.emplace_back(id, base::check_pages(c, allhtml, std::move(fn), o));
  };
  // Registered without the helpers because this rule goes through needs_headers, which is given
  // the headers requirement as well.
  R.emplace_back("HT-001", base::needs_headers(c, allhtml, nofollow_mismatch(x), "raw HTML + headers"));
  scan_check("HT-002", robots_outside());
  scan_check("HT-003", noscript_foreign());
  scan_check("HT-004", invalid());
  scan_check("HT-005", missing_head());
  scan_check("HT-006", missing_body());
  page("HT-007", no_zoom(), allhtml);
  page("HT-008", maxscale(), allhtml);
  page("HT-009", many_viewports(), allhtml);
  page("HT-010", no_width_meta(), idx);
  page("HT-011", no_width(), allhtml);
  page("HT-012", fixed_width(), allhtml);
  page("HT-013", no_initial(), allhtml);
  page("HT-014", init(), allhtml);
  page("HT-015", min_scale(x), allhtml);
  page("HT-017", no_lang(x), allhtml);
  page("HT-018", li_outside(), allhtml);
  page("HT-019", list_kids(), allhtml);
  page("HT-020", hidden_body(), allhtml);
  page("HT-021", blink(), allhtml);
  page("HT-024", marquee(), allhtml);
  page("HT-022", bad_lang(x), allhtml);
  page("HT-023", xml_lang(x), allhtml);
  page("HT-025", headers_attr(), allhtml);
  page("HT-026", header_only(), allhtml);
  page("HT-030", big_table(), allhtml);
  scan_check("HT-034", parse_outcome(x));
  scan_check("HT-035", before_html());
  scan_check("HT-036", doctype());
  page("HT-037", frames(x), allhtml, std::string(FRAMES_NEED));
  page("HT-040", obsolete_elements(), allhtml);
  page("HT-042", empty_src(), allhtml);
  // Called directly, since it judges the home page once instead of running over a page set.
  R.emplace_back("HT-041", favicon(c));
  return R;
}

const base::GroupDef& group() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. EXPECT and SEVERITY are function-local statics too, which avoids depending on the order
  // in which source files are initialised.
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::markup_outline
