// What pack.cpp and joins.cpp share: reading cells and source rows, and
// the blank test of pack values. Private to the module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_members.h"
#include "core/json_stream.h"
#include "core/sqlite.h"

namespace vekra_pack::detail {

using core::Json;

// A column as stored: null, integer, float or text (a blob as its bytes).
Json cell(const core::sqlite::Stmt& s, int i);

// Missing, null, false, zero, "" or an empty list or object.
bool blank(const Json& v);
// o[key] when o is an object holding it, else null.
using core::json::member;

// Whether the main schema has a table (or view) of that name.
bool has(core::sqlite::Db& db, std::string_view name);

// The rows of one kind as (key, data) in the database's order, a later
// key replacing an earlier one in place. A row whose key is not text or
// whose data is not a JSON object is left out. A database error (no
// source_rows table) gives no rows at all.
using Rows = std::vector<std::pair<std::string, Json>>;
Rows source_rows(core::sqlite::Db& db, std::string_view source, std::string_view kind);

// The first column of the first row of a settings query; "" when there is
// no row or no settings table, nullopt for a stored null.
std::optional<std::string> setting_value(core::sqlite::Db& db, std::string_view key);

// Trailing "/" removed, all of them.
std::string rstrip_slashes(std::string_view s);

// A crawl folder's path normalised as text (".", ".." and repeated
// separators resolved, a trailing separator dropped), its last component
// and the folder that holds it ("." for a bare name).
std::string folder_name(const std::string& run);
std::string folder_parent(const std::string& run);

// The search and AI joins one page record at a time: clicks() adds the
// Search Console page figures, search() the position and the Search
// Console query, inspection and Analytics keys, ai() the Bing AI
// figures and the AI crawlers' robots.txt verdicts, each counting what it
// added; the *_head members give the document-level figures of the pages
// seen so far (written only when the join has rows).
class PageJoins {
 public:
  explicit PageJoins(core::sqlite::Db& db);
  ~PageJoins();
  void clicks(Json& page);
  void search(Json& page);
  void ai(Json& page);
  // The figures clicks(), search() and ai() count, for a page of that URL
  // (null: not text) and whether it is an HTML page answered 200, without
  // adding its keys.
  void count(const std::string* url, bool html);
  // The Search Console page rows, and how many pages clicks() matched.
  int64_t gsc_pages() const;
  int64_t gsc_matched() const;
  void search_head(Json& d) const;
  void ai_head(Json& d) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A crawl's records read from its database, one at a time, pass after pass.
class Records {
 public:
  virtual ~Records() = default;
  virtual void pages(const std::function<void(Json&)>& fn) const = 0;
  virtual void findings(const std::function<void(Json&)>& fn) const = 0;
  // The findings' JSON text appended to `out`, each record as
  // core::json::append_dumps writes it and the records apart by ", "
  // (spaced) or ","; `written` is called after each record.
  virtual void write_findings(std::string& out, bool spaced, const std::function<void()>& written) const {
    bool first = true;
    findings([&](Json& f) {
      if (!first) out += spaced ? ", " : ",";
      first = false;
      core::json::append_dumps(out, f, spaced);
      written();
    });
  }
};

// What Stream::open starts from: the head and the crawl's records.
struct Opened {
  Json head;
  bool pages = false, findings = false;
  std::int64_t page_count = 0, finding_count = 0;
  std::unique_ptr<Records> records;
};
// count_inlinks false: every page's "inlinks" is 0, for the caller to set.
Opened open_crawl(const std::string& run, bool count_inlinks = true);

}  // namespace vekra_pack::detail
