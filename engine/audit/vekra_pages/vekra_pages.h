// The page store of a finished crawl, read from its folder: the stored HTML
// pages walked out of the body store, one page's stored record, the facts
// of a page's links matched to the crawl's link rows, and the host the crawl
// is named by. Every function takes the crawl folder's path, but the look-up
// of a run name's folder, which takes the crawls folder.
//
// Thread-safety: every function runs on its caller's thread and shares no
// state with other calls.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/sqlite.h"

namespace vekra_pages {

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

// White space collapsed to single blanks, trimmed, cut to n characters.
std::string tidy(const core::Json& v, size_t n = 300);
std::string tidy(std::string_view v, size_t n = 300);
inline std::string tidy(const std::string& v, size_t n = 300) { return tidy(std::string_view(v), n); }
inline std::string tidy(const char* v, size_t n = 300) { return tidy(std::string_view(v), n); }

// host_of of the crawl's start URL; "" without one. Database failures pass.
std::string host_of_run(const std::string& run);

// The crawl folder of a run name in the crawls folder `runs` (only the
// name's last path component counts), or the stop "no crawl named NAME in
// runs/" when it holds no crawl.sqlite.
std::string crawl_folder_or_stop(const std::string& runs, const std::string& name);
// The crawl folder a command line's run argument names, a folder or a run
// name: `given` itself when it is a folder; else, when it is a bare valid
// run name (no "/" or "\\") whose folder exists in `runs`
// (vekra_paths::run_folder), that folder; else `given` as written, so the
// caller's own message names what the user wrote.
std::string crawl_folder(const std::string& runs, const std::string& given);

}  // namespace vekra_pages
