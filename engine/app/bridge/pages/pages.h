// The page store of a finished crawl: the stored HTML pages walked out of the
// body store, one page's stored record with its annotated links, the page
// facts cache, the international report, the search of stored sources and
// the custom extractions saved per site and run after every crawl.
//
// Readers take the crawl folder's path (stored_html, page_stored,
// annotate_links, host_of_run, run_extractions, extract_after); commands take
// a run name and keep only its last path component (run_folder).
//
// Derived files (page_facts.json, extractions.json) are replaced whole
// through core::fs::write_atomic; a derived file that cannot be read back is
// treated as absent and rebuilt. extractors.json is updated under the data
// folder's "extractors" lock, so two saves for two sites keep both lists.
//
// Thread-safety: every function runs on its caller's thread and shares no
// state with other calls.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_members.h"
#include "core/sqlite.h"

namespace bridge {

// ---- Stored HTML -------------------------------------------------------------------------------

// The crawl's 200 HTML pages whose body lies in the body store, in the order
// of their frames in bodies.zst. The count is known at once; bodies.zst is
// opened only by walk(), one body decoded at a time (UTF-8, bad bytes as
// U+FFFD), and closed when the walk ends, fails or is stopped.
class StoredHtml {
 public:
  struct Entry {
    std::string url;
    std::string hash;
    unsigned long long offset = 0;
  };
  StoredHtml() = default;
  StoredHtml(std::string run, std::vector<Entry> pages) : run_(std::move(run)), pages_(std::move(pages)) {}
  size_t count() const { return pages_.size(); }
  // The pages' addresses in walk order, without reading a body.
  std::vector<std::string> urls() const;
  // Calls fn(url, html) per page; fn returns false to stop. A frame that
  // cannot be decoded throws core::Error ("ZstdError") at that page.
  void walk(const std::function<bool(const std::string& url, const std::string& html)>& fn) const;

 private:
  std::string run_;
  std::vector<Entry> pages_;
};

// Throws the database's error, and core::Error ("ValueError") for a
// malformed bodies.index.
StoredHtml stored_html(const std::string& run);

// The stored record of one page: {"headers", "source", "rendered"}, each
// null until found; texts cut to `cap` characters. Only a failure to list the
// tables is thrown; later failures leave the remaining keys null.
inline constexpr size_t PAGE_CAP = 3'000'000;
core::Json page_stored(const std::string& run, core::sqlite::Db& db, const std::string& url, size_t cap = PAGE_CAP);

// ---- Link facts --------------------------------------------------------------------------------

struct LinkFact {
  std::string target;
  std::string text;
  std::optional<std::string> alt;
  std::string position;  // "Body", "Menu", "Footer", "Filters"
  std::string path;
};
// The usable links of one document in document order. Throws when the
// document cannot be parsed.
std::vector<LinkFact> link_facts(const std::string& html, const std::string& page_url);

// Adds dst, el, pos, path (and anchor, alt) to the link rows in place.
void annotate_links(const std::string& run, core::sqlite::Db& db, const std::string& url, core::Json& inl,
                    core::Json& outl, const std::optional<std::string>& source, double budget = 1.5);

// The answer of the `page` word.
core::Json page_answer(const std::string& run_name, const std::string& url);

// ---- Extractions -------------------------------------------------------------------------------

// Whether a value read from a request counts as set: not null, false, 0, ""
// or an empty array or object.
using core::json::truthy;

// White space collapsed to single blanks, trimmed, cut to n characters.
std::string tidy(const core::Json& v, size_t n = 300);
std::string tidy(std::string_view v, size_t n = 300);
inline std::string tidy(const std::string& v, size_t n = 300) { return tidy(std::string_view(v), n); }
inline std::string tidy(const char* v, size_t n = 300) { return tidy(std::string_view(v), n); }

// A built extraction: given one page's HTML, its values.
struct Extraction {
  std::function<std::vector<std::string>(const std::string& body)> run;
  // Pages on which a pattern passed its match limit (they give no value).
  std::shared_ptr<size_t> limited = std::make_shared<size_t>(0);
};
// Refuses a bad extraction description with core::ExitRequest.
Extraction extractor(const core::Json& spec);

core::Json source_search(const std::string& run_name, const core::Json& spec);

// host_of of the crawl's start URL; "" without one. Database failures pass.
std::string host_of_run(const std::string& run);

core::Json extractions(const std::string& action, const std::string& arg, const std::string& text);
core::Json run_extractions(const std::string& run, const core::Json& lst);
void extract_after(const std::string& run);

// ---- Page facts and the international report ---------------------------------------------------

core::Json page_facts(const std::string& name);
core::Json international(const std::string& name);
// The crawler's normal form of the URL, or the URL as it came.
std::string vekra_crawl_normalize(const std::string& url);

// ---- Local search -------------------------------------------------------------------------------

// The local-search command: "get" (the stored local data with `connected`
// and, for a body naming a crawl `run`, `compare`), "estimate", "grid",
// "listings" and "collect" over vekra_local; the body text is a JSON object
// (empty text: {}). Other words stop with "unknown localseo action WORD".
core::Json localseo(const std::string& action, const std::string& host, const std::string& text);
// page URL -> "Matches" or "Differs: phone, website" for each listing row
// whose page has local-business markup in the crawl `run`.
core::Json listing_compare(const std::string& run, const core::Json& listing);

// The crawl folder of a run name, or the stop "no crawl named NAME in runs/"
// when it holds no crawl.sqlite.
std::string crawl_folder_or_stop(const std::string& name);

}  // namespace bridge
