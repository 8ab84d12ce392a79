// Reports built from stored crawls: the internal link score (kept beside the
// crawl as link_score.json), the crawl graph of discovery, and the files made
// for the user in the Downloads folder.
//
// Every report takes the crawls folder and a run name inside it (only the
// name's last path component counts, cut at "/" and "\"), opens the crawl
// database read-only and never writes into it.
// link_score.json is replaced whole through core::fs::write_atomic (a
// temporary of its own per writer, fsynced), so two writers and a reader at
// once never meet a part of a file.
//
// Thread-safety: each call runs on its caller's thread and shares nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vekra_reports {

// The crawl folder of a run name in the crawls folder (vekra_paths::
// run_folder); throws core::ExitRequest when the name names no folder at all
// ("", ".", "..").
std::string report_folder(const std::string& runs, const std::string& run);

// Page URL -> score 1..100, in URL byte order; empty (and link_score.json
// removed) when the crawl has fewer than two pages or flat scores; empty and
// the file untouched when it has no page.
std::vector<std::pair<std::string, int>> link_score(const std::string& runs, const std::string& run);
core::Json link_score_json(const std::vector<std::pair<std::string, int>>& scores);

// The graph of discovery. `limit` is a JSON number, whole-number text or
// true; it is held between 50 and 6000 before it becomes an integer.
core::Json graph(const std::string& runs, const std::string& run, const core::Json& limit = 2500,
                 bool resources = false);

// XML sitemap files of the crawl's indexable pages in the Downloads folder;
// the answer lists the files, the pages listed and the pages left out.
core::Json sitemap_file(const std::string& runs, const std::string& run, const core::Json& request);
// The five XML special characters as entities.
std::string xml_escape(std::string_view s);
// The site host as it goes into a file name (a port's colon as "_").
std::string file_host(const std::string& host);
// A JSON option read as a whole number (a number cut toward zero, a text of
// digits, true as 1; unset as 0), held within +-1e15 before the cast.
long long whole_option(const core::Json& v, const char* what);

// The links to other sites with the link check's results; with {"csv": 1}
// also the CSV file in the Downloads folder.
core::Json external_report(const std::string& runs, const std::string& run, const core::Json& request);

// Internal link opportunities with the CSV file in the Downloads folder
// (the options are not read).
core::Json link_opportunities(const std::string& runs, const std::string& run, const core::Json& request);
// Lower case, parenthesised parts and digit-only words dropped, the words of
// a-z, 0-9 and U+00E0..U+00FF joined with one blank.
std::string phrase_norm(std::string_view text);

// ---- Two crawls side by side ----

// One responses row of a crawl (texts "" when null).
struct CrawlPage {
  std::string url;
  std::optional<int64_t> status;
  std::string ctype, redirect_to, title, description, canonical, robots, h1;
};
// One row of the redirect map; live and live_target are set by the check.
struct RedirectMatch {
  std::string old_url, new_url, how;
  core::Json score;  // 1.0, a rounded float, or the integer 0
  std::string confidence;
  std::optional<core::Json> live_target;
  std::optional<std::string> live;
};
// Every responses row of the crawl, in stored order.
std::vector<CrawlPage> crawl_pages(const std::string& runs, const std::string& run);
// The path (trailing slashes removed, "/" when none is left) and the query.
std::string path_key(std::string_view url);
bool good_html(const CrawlPage& p);
bool noidx(const CrawlPage& p);
std::set<std::string> toks(std::string_view text);
double sim(const std::set<std::string>& a, const std::set<std::string>& b);
std::vector<RedirectMatch> match_redirects(const std::vector<CrawlPage>& old_pages,
                                           const std::vector<CrawlPage>& new_pages);
// The settings of a stored crawl that change what it finds, as stored in its
// database: render, rendered (pages rendered with Chrome), max_pages, mode,
// sample, fetch, user_agent, accept_language, external, lighthouse and
// crawl_options (Include, Exclude, the depth limit). Throws
// core::ExitRequest when the run names no stored crawl.
core::Json crawl_settings(const std::string& runs, const std::string& run);
// The settings that differ between an older and a newer crawl, older first:
// [{key, older, newer, said}], `said` one clause naming both values ("the
// two crawls rendered 27 and 526 pages with Chrome"); empty when they agree.
core::Json settings_differences(const core::Json& older, const core::Json& newer);
// {"differences": settings_differences of the two stored crawls}.
core::Json compare_settings(const std::string& runs, const std::string& older, const std::string& newer);
// action "settings": compare_settings (nothing is written); "redirects": the
// redirect map; anything else: the difference report.
core::Json site_compare(const std::string& runs, const std::string& action, const std::string& run,
                        const core::Json& request);

}  // namespace vekra_reports
