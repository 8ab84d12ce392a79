// Site rules over pages the owner names or the crawl kept: LI-018, CO-040,
// IN-086, IN-113 and TE-002.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <unordered_set>

#include "checks/reading/reading.h"
#include "checks/reading/site_state.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/url.h"
#include "vekra_paths/vekra_paths.h"

namespace checks::reading::site_rules {

namespace {

using core::regex::IGNORECASE;
using core::regex::Regex;

const std::string NO_LINKS = " (links not kept for this crawl)";

}  // namespace

// Ranks the HTML pages by unique inlinks, then looks up each priority page: one without a response
// is reported as not reached, and one outside the most linked group is reported with its count.
void li_018(SiteRun& s) {
  const bool links = s.c.has_links();
  // Filled before the decision is looked at, because co_040 reads s.ul later, even when this rule
  // returns early.
  if (links) s.ul = unique_inlinks(s.c);
  const Json* v = s.decision("priority_pages");
  if (!v) return s.put("LI-018", need("the priority pages"));
  // A value that records nothing is not a wrong form. If it is no list either, the rule ends with
  // 0 pages judged and no finding.
  if (!records_nothing(*v) && !text_list(*v))
    return s.put("LI-018", wrong_form("priority_pages", *v, "a list of page URLs"));

  // The most linked tenth of the HTML pages, at least 10 of them.
  std::vector<std::pair<int64_t, const std::string*>> ranking;
  // Counts are negated so that ascending order puts the most linked page first. The pointers refer
  // to the strings in the crawl's own list, which must stay in place while the ranking is used.
  for (const auto& u : s.c.html()) ranking.emplace_back(-s.ul.of(s.c, u), &u);
  // 250 pages give 25 places and 60 give 10; a site of 7 gives 7, so there every HTML page counts
  // as well linked.
  const size_t n_top = std::min(ranking.size(), std::max<size_t>(ranking.size() / 10, 10));
  // Equal counts are ordered by URL, so the page that falls on either side of the cut does not
  // depend on input order.
  std::partial_sort(ranking.begin(), ranking.begin() + static_cast<std::ptrdiff_t>(n_top), ranking.end(),
                    [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : *a.second < *b.second; });
  std::unordered_set<std::string_view> top;
  for (size_t i = 0; i < n_top; ++i) top.insert(*ranking[i].second);

  CheckResult r{{}, 0, 0, "unique internal inlinks + the priority pages (decisions.json)"};
  if (v->is_array())
    for (const auto& item : *v) {
      std::string p = base::normalize(item.get_ref<const std::string&>());
      // An address that does not normalize is kept as written, so the finding can still show it.
      if (p.empty()) p = item.get<std::string>();
      // Comes before the link check because a page that was never reached can be judged without
      // any link counts.
      if (!s.c.resp(p)) {
        r.findings.push_back({p, "a priority page the crawl never reached (no internal link led to it)"});
        ++r.pages_judged;
      } else if (!links) {
        // Without the link graph every count would read 0.
        ++r.pages_not_checkable;
      } else {
        ++r.pages_judged;
        if (!top.contains(p))
          r.findings.push_back({p, "a priority HTML page linked from " + std::to_string(s.ul.of(s.c, p)) +
                                       " HTML pages, outside the most linked tenth of the site (a convention: the "
                                       "list's example rule)"});
      }
    }
  if (r.pages_not_checkable) r.needs = "unique internal inlinks" + NO_LINKS + " + the priority pages (decisions.json)";
  s.put("LI-018", std::move(r));
}

void co_040(SiteRun& s) {
  // The end anchor means the last path segment must be one of these words: /about-us/ and
  // /en/about.html match, /about/team does not. The about- form also accepts other endings, such
  // as /about-cheese.
  static const Regex ABOUT(
      R"(/(about|about[-_]?us|about-[\w-]+|company|who-we-are|our-story|uber-uns|ueber-uns|über-uns|a-propos|)"
      R"(a-propos-de-nous|qui-sommes-nous|chi-siamo|sobre-nosotros|sobre-nos|quienes-somos|over-ons|om-oss|om-os))"
      R"((?:\.(?:html?|php|aspx?))?/?$)",
      IGNORECASE);
  const auto& html = s.c.html();
  const std::string* about = nullptr;
  for (const auto& u : html) {  // ascending
    auto parts = core::url::split(u);
    if (!parts) continue;
    // Percent escapes are decoded first, so that /%C3%BCber-uns can match the pattern's über-uns.
    const std::string path = core::text::valid_utf8(core::url::unquote(parts->path));
    // The first match in URL order wins; later About pages, such as those in other languages, are
    // not looked at.
    if (found(ABOUT, path)) {
      about = &u;
      break;
    }
  }
  // Decided before the link check, since a missing About page shows from the URLs alone. The home
  // page stands in as the finding's address.
  if (!about)
    return s.put("CO-040", {{{s.home, "no About page found (a URL such as /about/, /ueber-uns/, /qui-sommes-nous/ or "
                                      "/our-story/)"}},
                            1,
                            0,
                            "the crawl's URLs"});
  if (!s.c.has_links())
    return s.put("CO-040", {{}, 0, 1, "the About page and the pages linking to it" + NO_LINKS});
  // Uses the counts li_018 stored; this rule does not gather them itself.
  const int64_t n = s.ul.of(s.c, *about);
  const double share = static_cast<double>(n) / static_cast<double>(std::max<size_t>(html.size(), 1));
  CheckResult r{{}, 1, 0, "the About page and the pages linking to it (whether it says who, what and where is checked by hand)"};
  // 4 of 9 pages is 0.44 and is reported; 5 of 10 is exactly 0.5 and passes.
  if (share < 0.5)
    r.findings.push_back({*about, "linked from " + std::to_string(n) + " of " + std::to_string(html.size()) +
                                      " HTML pages, not sitewide (half the HTML pages or more)"});
  s.put("CO-040", std::move(r));
}

// Compares the raw and rendered trees of each page with console errors and reports what the raw
// page had and the rendered one lacks.
void in_086(SiteRun& s) {
  const auto& info = s.c.render_info();
  // Pages with a render record count as judged and the remaining HTML pages as not checkable: 9
  // HTML pages with 3 records give 3 and 6. The lower bound of 0 covers a crawl with more records
  // than HTML pages.
  CheckResult r{{}, static_cast<int64_t>(info.size()),
                std::max<int64_t>(0, static_cast<int64_t>(s.c.html().size()) - static_cast<int64_t>(info.size())),
                "raw + rendered HTML and the console"};
  for (const auto& [u, rec] : info) {
    if (rec.state != "rendered" || !rec.console_errors || *rec.console_errors == 0) continue;
    const base::DocPtr shown = s.c.rendered_here(u);
    const base::DocPtr raw = s.c.doc(u);
    // A loss can only be shown with both trees; a page with one of them missing adds no finding
    // but is still dropped below.
    if (shown && raw) {
      std::vector<std::string> lost;
      auto has = [](const base::DocPtr& d, std::string_view expr) { return !base::xpath(*d, expr).empty(); };
      // Only a loss counts: a page that had no title in its raw HTML is not reported for lacking
      // one after rendering.
      if (has(raw, base::TITLE) && !has(shown, base::TITLE)) lost.push_back("title");
      if (has(raw, "//link[@rel='canonical']") && !has(shown, "//link[@rel='canonical']")) lost.push_back("canonical");
      const size_t raw_words = base::main_word_count(*raw);
      const size_t shown_words = base::main_word_count(*shown);
      // Halved as a floating-point number, so odd counts are not rounded down: from 5 raw words, 2
      // shown is a loss (2.5 > 2) and 3 is not. A raw page with no words can never lose them.
      if (static_cast<double>(raw_words) / 2 > static_cast<double>(shown_words)) lost.push_back("most of the main text");
      if (!lost.empty())
        r.findings.push_back({u, std::to_string(*rec.console_errors) +
                                     " JavaScript errors, and the rendered page lost its " + core::text::join(lost, ", ")});
    }
    // Two parsed trees per page would otherwise stay for the crawl's life.
    s.c.drop(u);
  }
  if (s.c.rendered().empty()) {
    const std::string render = s.c.setting("render").value_or("");
    // The first 9 characters are cut off, the word "skipped" and the two after it, which leaves
    // the recorded reason, shortened to 111.
    const std::string why = render.starts_with("skipped")
                                ? core::text::cut(std::string_view(render).substr(core::text::cut_offset(render, 9)), 111)
                                : "rendering was off for this crawl";
    r.needs += " (" + why + ")";
  }
  s.put("IN-086", std::move(r));
}

// Checks each PDF or image answered with 200 for two things: a robots header that crawlers cannot
// reach, and a noindex the owner asked for but the file lacks.
void in_113(SiteRun& s) {
  static const Regex FILE_TYPE("^(application/pdf|image/)");
  const Json* v = s.decision("files_noindex");
  // Stays empty without a decision. No file is then expected to be noindex, and only the
  // robots.txt conflict can be found.
  std::string want;
  if (v && !records_nothing(*v)) {
    if (!v->is_string())
      return s.put("IN-113", wrong_form("files_noindex", *v, "\"pdf\" or \"all\""));
    want = core::text::lower(v->get<std::string>());
  }
  std::vector<std::string> files;
  // Goes through every URL the crawl knows and not html(), because files are not HTML pages.
  for (size_t id = 0; id < s.c.url_count(); ++id) {
    const auto r = s.c.resp(static_cast<base::UrlId>(id));
    if (r && r->status == 200 && found(FILE_TYPE, r->ctype)) files.push_back(s.c.url_of(static_cast<base::UrlId>(id)));
  }
  // The URLs were gathered in id order; sorting makes the findings follow the address.
  std::sort(files.begin(), files.end());
  // At least 1 is counted even without files, so missing headers never read as a finished check.
  if (!s.c.has_headers())
    return s.put("IN-113", {{}, 0, std::max<int64_t>(1, static_cast<int64_t>(files.size())),
                            "the files' response headers (not kept for this crawl)"});
  CheckResult r{{}, static_cast<int64_t>(files.size()), 0, "file responses and their headers"};
  if (want.empty()) r.needs += " (which files should be noindex: decisions.json files_noindex)";
  for (const auto& u : files) {
    const std::string xr = core::text::lower(core::text::join(s.c.x_robots(u), " "));
    // Comes first and ends the file's turn: a header crawlers cannot fetch has no effect, so
    // asking for noindex as well would add a second finding that changes nothing.
    if (!xr.empty() && s.c.internal(u) && s.c.disallowed(u)) {
      r.findings.push_back({u, "an X-Robots-Tag on a file robots.txt disallows: crawlers never see the header"});
      continue;
    }
    // "pdf" goes by the address ending in any letter case, not by the content type; "all" covers
    // images too.
    const bool expected = want == "all" || (want == "pdf" && core::text::lower(u).ends_with(".pdf"));
    if (expected && xr.find("noindex") == std::string::npos)
      r.findings.push_back({u, "should be noindex (decisions.json files_noindex), and has no X-Robots-Tag noindex"});
  }
  s.put("IN-113", std::move(r));
}

namespace {

// Gives a whole number without a decimal part, so 403 and 403.0 both read "403". Values that are
// not finite or too large are kept from the integer cast, whose result would be undefined outside
// the type's range.
std::string status_text(const Json* st) {
  if (!st || st->is_null()) return "no status";
  if (st->is_number_integer()) return std::to_string(st->get<int64_t>());
  if (st->is_number_float() && std::isfinite(st->get<double>()) && std::trunc(st->get<double>()) == st->get<double>() &&
      std::fabs(st->get<double>()) < 1e15)
    return std::to_string(static_cast<int64_t>(st->get<double>()));
  return as_written(*st);
}


CheckResult bot_view_unreadable(std::string_view why) {
  return {{}, 0, 1,
          "the AI bot view (bot_view.json " + std::string(why) + "; run the AI bot view again for this crawl)"};
}

}  // namespace

// Reads the saved bot view and reports a page when a search bot was turned away although
// robots.txt allows it. Problems with the file as a whole end in one not-checkable result; a bad
// page record only costs that page.
void te_002(SiteRun& s) {
  const std::filesystem::path p = std::filesystem::path(s.c.run) / "bot_view.json";
  // With the error code, a failed lookup does not throw and is treated like a file that is not
  // there.
  std::error_code ec;
  if (!std::filesystem::exists(p, ec))
    return s.put("TE-002", {{}, 0, 1, "the AI bot view (AI bots tab), not run for this crawl"});
  Json bv;
  try {
    bv = core::json::parse_nested(core::fs::read_file(p), DECISIONS_DEPTH);
  } catch (const core::json::ParseError&) {
    return s.put("TE-002", bot_view_unreadable("is not valid JSON"));
  } catch (const std::system_error&) {
    return s.put("TE-002", bot_view_unreadable("could not be read"));
  }
  if (!bv.is_object()) return s.put("TE-002", bot_view_unreadable("is not a JSON object"));
  const Json* pages = core::json::find_member(bv, "pages");
  // Only a value of another type is refused. An object without "pages" is accepted and ends with 0
  // pages judged.
  if (pages && !pages->is_array()) return s.put("TE-002", bot_view_unreadable("has no list of pages"));

  const std::string this_one(vekra_paths::THIS);
  CheckResult r{{}, 0, 0,
                "the AI bot view: requests from " + this_one +
                    " with the crawlers' user agents, not from the verified crawlers' addresses"};
  // The conditional yields a temporary copy that lives as long as the loop, so the pointers taken
  // from pg must not be kept after it.
  for (const Json& pg : pages ? *pages : Json::array()) {
    const Json* cells = core::json::find_member(pg, "cells");
    const Json* url = core::json::find_member(pg, "url");
    // A record the bot view would not write cannot be judged.
    if (!pg.is_object() || (cells && !cells->is_null() && !cells->is_object())) {
      ++r.pages_not_checkable;
      continue;
    }
    ++r.pages_judged;
    // The order matters because of the break below: PerplexityBot is named only when OAI-SearchBot
    // gave no finding for the page.
    for (const std::string a : {"OAI-SearchBot", "PerplexityBot"}) {
      const Json* cell = cells ? core::json::find_member(*cells, a) : nullptr;
      const Json* label = cell ? core::json::find_member(*cell, "label") : nullptr;
      if (!label || !label->is_string()) continue;
      const std::string& l = label->get_ref<const std::string&>();
      // Any other label, such as "Full page", is not a refusal.
      if (l != "Refused" && l != "Stopped at a bot check") continue;
      if (!url || !url->is_string()) continue;
      bool allowed = false;
      try {
        // The bot name is passed in lower case. If the address makes this throw, allowed stays
        // false and the refusal is not reported.
        allowed = s.rb.allowed(url->get_ref<const std::string&>(), core::text::lower(a));
      } catch (const std::exception&) {
        // An address that does not split is judged by no rule.
      }
      // A bot that robots.txt keeps out is refused in line with the site's own rules, so that is
      // no finding.
      if (!allowed) continue;
      r.findings.push_back({url->get<std::string>(),
                            "a request from " + this_one + " with " + a + "'s user agent got " +
                                status_text(core::json::find_member(*cell, "status")) + " (" + core::text::lower(l) +
                                "), and robots.txt allows " + a +
                                ". The real crawler comes from its own published addresses and may be let through: "
                                "check the server's or CDN's bot rules for " + a});
      // One finding per page is enough, even if both bots were refused.
      break;
    }
  }
  s.put("TE-002", std::move(r));
}

}  // namespace checks::reading::site_rules
