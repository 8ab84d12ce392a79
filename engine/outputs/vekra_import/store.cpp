// An import result written as a crawl folder: the crawl database (every row
// of the site once, in one transaction, compacted), an empty body store,
// ledger.json and pages.csv. The database is built under a temporary name
// and renamed into place, so a journal left beside an earlier crawl.sqlite
// can never be played back into the new one.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_import/import_detail.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {

namespace {

namespace fs = std::filesystem;
namespace st = vekra_crawldb::settings;

// The companions SQLite may keep beside a database file.
constexpr std::array<sv, 3> COMPANIONS = {"-journal", "-wal", "-shm"};

// A file that is not there is no error: the error_code form of fs::remove just returns false. What
// does throw is a file that exists and cannot be removed, since a leftover journal could otherwise
// be applied to the database built next under this name.
void remove_with_companions(const fs::path& db) {
  std::error_code ec;
  fs::remove(db, ec);
  if (ec) throw std::system_error(ec, "cannot remove " + db.string());
  for (sv c : COMPANIONS) {
    fs::remove(db.string() + std::string(c), ec);
    if (ec) throw std::system_error(ec, "cannot remove " + db.string() + std::string(c));
  }
}

// JSON files of an imported crawl are written in place.
void write_in_place(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing comes before the check because buffered bytes may fail only when they are flushed. A
  // failed stream need not set errno, so EIO stands in when it is zero.
  f.close();
  if (!f) throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot write " + p.string());
}

// Addresses without a host, such as "/relative", are all counted under the one key "?".
std::string host_as_given(const std::string& url) {
  const std::string h = core::url::hostname(url);
  return h.empty() ? "?" : h;
}

// Entries that are not strings are passed over, and a value that is no array lists nothing.
bool listed(const Json& list, sv what) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&](const Json& v) { return v.is_string() && v.get<std::string>() == what; });
}

// Seconds with their fraction: 1767629400 s and 500000000 ns give 1767629400.5. A file that cannot
// be examined throws, as there is no other date to fall back on.
double file_time(const std::string& path) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot read the date of " + path);
  return static_cast<double>(s.st_mtim.tv_sec) + static_cast<double>(s.st_mtim.tv_nsec) / 1e9;
}

// A null or a number counts as absent, so callers need to test only for the empty string.
std::string text_or_empty(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

// The order carries the guarantees: rows are chosen first, so a refusal leaves no folder behind;
// the database is filled under a temporary name, the side files are written, and only then does
// the database take its final name. `now` is in seconds since the epoch and serves as start,
// finish and fetch time alike. The ledger is returned just as it was written.
Json store(const ImportResult& r, const std::string& out, const std::string& site, const std::string& src_file,
           double now) {
  const Json& meta = r.meta;
  // A missing or wrongly typed value becomes an empty object or array, so the lookups below need
  // no further type checks.
  const Json options = meta.contains("options") && meta["options"].is_object() ? meta["options"] : Json::object();
  const Json fields = meta.contains("fields") && meta["fields"].is_array() ? meta["fields"] : Json::array();
  // A site without a host name leaves this empty. Every row then counts as foreign and the import
  // is refused.
  const std::string root_host = core::url::hostname(site);

  // Which rows become the crawl's URLs, decided before anything is written.
  struct Kept {
    // Borrowed from r.rows, which outlives this function's use of it; url holds the normalized
    // address under which the row is stored.
    const PageRow* row;
    std::string url;
  };
  std::vector<Kept> kept;
  kept.reserve(r.rows.size());
  std::unordered_set<std::string> seen;
  long long duplicates = 0, other_sites = 0, no_status = 0;
  std::vector<std::pair<std::string, long long>> hosts;  // in the order first met
  std::unordered_map<std::string, size_t> host_at;
  for (const auto& row : r.rows) {
    const auto u = vekra_crawl::normalize(row.url);
    if (!u || root_host.empty() || !vekra_crawl::same_site(*u, root_host)) {
      ++other_sites;
      const std::string h = host_as_given(row.url);
      // hosts.size() is the index a new host is about to take. If the host is known, emplace
      // changes nothing and `it` points to its earlier index, so the count goes to the right entry
      // either way.
      auto [it, fresh] = host_at.emplace(h, hosts.size());
      if (fresh) hosts.emplace_back(h, 0);
      ++hosts[it->second].second;
      continue;
    }
    // The first row of an address wins; whatever a later one says is dropped with it.
    if (!seen.insert(*u).second) {
      ++duplicates;
      continue;
    }
    // A row without a status is still kept, so this counter is a part of the kept rows and not a
    // fourth group beside them.
    if (!row.status) ++no_status;
    kept.push_back({&row, *u});
  }
  // Largest count first, with equal counts in the order first met. Cutting to five shortens only
  // the list of hosts; other_sites still counts the rows of those left out.
  std::stable_sort(hosts.begin(), hosts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (hosts.size() > 5) hosts.resize(5);
  if (kept.empty()) {
    std::string found;
    for (const auto& [h, n] : hosts) found += (found.empty() ? "" : ", ") + h + " (" + std::to_string(n) + ")";
    throw core::ExitRequest("no row of the export lies on " + (site.empty() ? std::string("the site") : site) +
                            (found.empty() ? std::string(": the export holds no page addresses")
                                           : ": its addresses are on " + found + "; give the site with --site"));
  }

  // 1-3. The folder and a fresh database under a temporary name.
  fs::create_directories(out);
  const fs::path final_db = fs::path(out) / "crawl.sqlite";
  const fs::path temp_db = fs::path(out) / ".crawl.sqlite.import";
  // An import that was interrupted may have left its half-built database and journal here.
  remove_with_companions(temp_db);
  // Held by pointer so that it can be closed before the rename near the end.
  auto store = std::make_unique<vekra_crawl::Store>(temp_db.string());
  auto& db = store->db;
  store->begin();

  // 5-6. The settings that describe the import.
  std::string export_date = text_or_empty(meta.value("export_date", Json()));
  // The date in the export is preferred. The file's own date is marked as such, so a reader of the
  // ledger can tell the two apart.
  if (export_date.empty()) export_date = when(file_time(src_file)) + " (file date; the export carries no date)";
  const std::string ua = text_or_empty(options.value("userAgent", Json()));
  const std::string at = st::real_text(now);
  auto put = [&](sv k, const std::string& v) { st::put(db, st::Text{k}, v); };
  put("start", site);
  put("user_agent", "imported: " + (ua.empty() ? std::string("not in the export") : ua));
  put("rps", "imported");
  put("render", "no");
  put("mode", "import");
  if (meta.contains("tool") && meta["tool"].is_string()) put("source", meta["tool"].get<std::string>());
  if (meta.contains("export") && meta["export"].is_string()) put("source_export", meta["export"].get<std::string>());
  put("source_file", fs::absolute(src_file).lexically_normal().string());
  put("export_date", export_date);
  put("started_at", at);
  put("finished_at", at);
  put("source_fields", core::json::dumps(fields));
  put("source_options", core::json::dumps(options));

  // 8. The kept rows, their answers, then 9. the links.
  for (const auto& k : kept) {
    const PageRow& row = *k.row;
    const bool has_status = row.status != 0;
    // The prefix test lets "text/html; charset=utf-8" count as html, while an empty type makes the
    // row a resource.
    vekra_crawldb::imported::add_url(db, k.url, row.ctype.starts_with("text/html") ? "html" : "resource", row.depth,
                                     has_status ? "fetched" : "failed", has_status ? "" : "no status in the export");
    // A failed row has its URL entry but no answer, so it is also absent from pages.csv, which is
    // made from the answers.
    if (!has_status) continue;
    vekra_crawldb::imported::Answer a;
    a.url = k.url;
    a.status = row.status;
    a.content_type = row.ctype;
    a.size = row.size;
    if (row.redirect_to.empty()) a.redirect_to = "";
    else a.redirect_to = vekra_crawl::normalize(row.redirect_to, k.url);
    a.title = row.title;
    a.description = row.description;
    a.canonical = row.canonical;
    a.robots = row.robots;
    a.h1 = row.h1;
    a.fetched_at = now;
    vekra_crawldb::imported::add_answer(db, a);
  }
  // Links are not filtered by site or by kept rows. One whose source cannot be normalized is
  // stored without a source, so the number stored equals r.links.size().
  for (const auto& l : r.links)
    vekra_crawldb::imported::add_link(db, vekra_crawl::normalize(l.src), vekra_crawl::normalize(l.dst, l.src), l.anchor,
                                      l.rel);

  // 10-12. What the export does not carry, and the counters.
  Json not_in_file = Json::array();
  if (ua.empty()) not_in_file.push_back("user agent");
  not_in_file.push_back("robots.txt handling");
  not_in_file.push_back("rendering");
  // A limit that is present but falsy counts as not given.
  if (!options.contains("maxVisitedUrls") || !core::json::truthy(options["maxVisitedUrls"]))
    not_in_file.push_back("crawl limits");
  // The names must match the spelling the readers use in fields. Inlinks are the exception: they
  // can be counted from the links, so links alone are enough.
  for (const char* f : {"meta description", "H1", "canonical", "meta robots", "inlinks count"}) {
    if (sv(f) == "inlinks count" && !r.links.empty()) continue;
    if (!listed(fields, f)) not_in_file.push_back(f);
  }
  Json other_hosts = Json::object();
  for (const auto& [h, n] : hosts) other_hosts[h] = n;
  // rows is the sum of kept, duplicates and other_sites: eleven rows may split into 5, 1 and 5.
  const Json quality = {{"rows", r.rows.size()},      {"kept", kept.size()},    {"duplicates", duplicates},
                        {"other_sites", other_sites}, {"no_status", no_status}, {"not_in_file", not_in_file},
                        {"other_hosts", other_hosts}};
  put("import_quality", core::json::dumps(quality));

  // 13. One commit, then the database compacted.
  vekra_crawldb::imported::drop_raw_bodies(db);
  store->commit();
  db.exec("VACUUM");

  // 14. The empty body store.
  for (const char* f : {"bodies.zst", "bodies.index"}) write_in_place(fs::path(out) / f, "");

  // 15-16. The ledger.
  const int64_t html_200 = vekra_crawldb::imported::html_200(db);
  const Json ledger = {{"start", site},
                       {"mode", "import"},
                       {"source", meta.value("tool", Json())},
                       {"export", meta.value("export", Json())},
                       {"export_date", export_date},
                       {"imported_on", when(now)},
                       {"urls", kept.size()},
                       {"html_200", html_200},
                       {"links", r.links.size()},
                       {"html_failed", 0},
                       {"sitemap_urls", nullptr},
                       {"sitemap_only", Json::array()},
                       {"crawl_only", Json::array()},
                       {"completeness_score", nullptr},
                       {"bodies", 0},
                       {"note", "an import has no bodies: body checks are not checkable, render is not offered"}};
  write_in_place(fs::path(out) / "ledger.json", core::json::dumps_indent(ledger, 1));

  // 17. pages.csv, from the database.
  {
    std::ofstream f(fs::path(out) / "pages.csv", std::ios::binary | std::ios::trunc);
    f << core::csv::row({"url", "status", "content_type", "size", "redirect_to", "title", "description", "canonical",
                         "robots", "h1", "inlinks"});
    // The statement lives in this block so that it is gone before the store is closed below.
    auto s = vekra_crawldb::imported::pages(db);
    // Opened in spreadsheets like a crawl's: the imported texts go through
    // the spreadsheet guard, numbers stay numbers.
    std::vector<core::csv::Cell> cells(11);
    while (s.step()) {
      for (int i = 0; i < 11; ++i) {
        auto& c = cells[static_cast<size_t>(i)];
        c.text = s.is_null(i) ? std::string() : s.text(i);
        c.outside = s.type(i) == core::sqlite::Type::Text || s.type(i) == core::sqlite::Type::Blob;
      }
      f << core::csv::sheet_row(cells);
    }
    f.close();
    if (!f)
      throw std::system_error(EIO, std::generic_category(), "cannot write " + (fs::path(out) / "pages.csv").string());
  }

  // 18. Closed, and put in place of any earlier database; its stale
  // companions go first, so nothing of the earlier one can be replayed.
  store.reset();
  for (sv c : COMPANIONS) {
    std::error_code ec;
    fs::remove(final_db.string() + std::string(c), ec);
    if (ec) throw std::system_error(ec, "cannot remove " + final_db.string() + std::string(c));
  }
  // The earlier crawl.sqlite is not deleted beforehand: the rename replaces it in one step. The
  // folder is synced after this, so that the sync covers the new entry.
  fs::rename(temp_db, final_db);
  core::fs::sync_folder(out);
  return ledger;
}

}  // namespace vekra_import
