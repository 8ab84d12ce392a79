#include "vekra_crawl/finish.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/bodies.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/sitemaps.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_crawl {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr std::size_t LIST_MAX = 5000;
// The page cache, in KiB, while the links' target index is built.
constexpr int INDEX_CACHE_KIB = 16384;
// The crawler's page cache, in KiB, through the rest of the finish.
constexpr int FINISH_CACHE_KIB = 2048;

// Python's round(v, places): the decimal nearest to the exact binary value,
// ties to even, as the C library's correctly rounded formatting gives it.
double rounded(double v, int places) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return std::strtod(buf, nullptr);
}

double number_of(const std::optional<std::string>& s, const char* key) {
  if (!s || s->empty()) return 0;
  const auto v = core::text::parse_number(*s);
  if (!v) throw core::Error("ValueError", std::string("the setting ") + key + " is not a number: " + *s);
  return *v;
}

Json sorted_cut(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  if (v.size() > LIST_MAX) v.resize(LIST_MAX);
  Json a = Json::array();
  for (auto& x : v) a.push_back(std::move(x));
  return a;
}

// The compaction: the database, without the links' target index, is copied
// page by page into "crawl.sqlite.part" beside it (VACUUM INTO: the copy is
// written once, where an in-place VACUUM writes it three times: a temporary
// copy, the rollback journal and the file); the index is built in the copy,
// in one sorted pass into new pages; the copy is synced and renamed over the
// database, and the folder synced. Until the rename the database stays as it
// was, complete; a crash before it leaves at most the part file, which no
// reader opens and the next compaction clears. A reader sees the old file
// or the whole new one, never a journal of the new one: nothing writes to
// the new file once it is in place.
void compact(Store& st) {
  st.commit();
  // Kept out of the copy (the fetch passes dropped it; a crawl opened again
  // finds it back): copied, it would be written in the copy's random order.
  st.drop_link_index();
  st.commit();
  const fs::path db(st.path());
  core::fs::PartFile part(db);
  const std::string copy = part.part().string();
  // A journal left beside a part file by a crash in an earlier compaction
  // would be played back into the new copy.
  std::error_code ec;
  fs::remove(copy + "-journal", ec);
  // A copy given up (a full disk in the index's build) goes with its
  // journal, as the part file goes with the PartFile.
  struct Journal {
    std::string path;
    ~Journal() {
      std::error_code gone;
      fs::remove(path, gone);
    }
  } journal{copy + "-journal"};
  // The copy's page cache is as large as the connection's: the finish's
  // small one (with the crawl's it would be a second 64 MiB on top of the
  // first). The copy is written in order, so a small cache does it as well.
  st.db.run("VACUUM INTO ?", copy);
  {
    auto out = core::sqlite::open_rw(copy, false);
    out.exec("PRAGMA synchronous=NORMAL");
    // The index's sort holds up to the page cache's size in memory, on top
    // of the cache itself: both are kept small (the sort goes on in
    // temporary files), so a large crawl's finish stays within the memory
    // its fetching took.
    out.exec("PRAGMA cache_size=-" + std::to_string(INDEX_CACHE_KIB));
    out.exec(vekra_crawldb::LINKS_DST);
    vekra_crawldb::links::make_counts(out);
  }
  // The connection lets go of the old file before the rename (a file held
  // open cannot be replaced on every system) and opens the new one after;
  // the old file's emptied journal goes first.
  st.let_go_of_journal();
  st.db.close();
  try {
    if (st.before_replace) st.before_replace();
    part.commit();
  } catch (...) {
    st.reopen();
    throw;
  }
  st.reopen();
}

}  // namespace

std::string ledger_text(const Json& ledger) { return core::json::dumps_indent(ledger, 1); }

std::string csv_field(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The links to each fetched URL, counted in one pass over the links: the
// finish runs without the links' target index (it is built after the
// VACUUM), and a count per page without it would read every link per page.
std::unordered_map<std::string, long long, core::text::StringHash, std::equal_to<>> inlink_counts(Store& st) {
  std::unordered_map<std::string, long long, core::text::StringHash, std::equal_to<>> counts;
  auto urls = st.db.prepare("SELECT url FROM responses");
  while (urls.step())
    if (urls.type(0) == core::sqlite::Type::Text) counts.emplace(urls.text(0), 0);
  auto links = st.db.prepare("SELECT dst FROM links");
  while (links.step()) {
    if (links.type(0) != core::sqlite::Type::Text) continue;
    const auto it = counts.find(links.text_view(0));
    if (it != counts.end()) ++it->second;
  }
  return counts;
}

void write_pages_csv(Store& st, const std::string& path) {
  const auto inlinks = inlink_counts(st);
  core::fs::PartFile f{fs::path(path)};
  std::string buf = "url,status,content_type,size,ms,redirect_to,title,description,canonical,robots,h1,inlinks,"
                    "render_need,render_why\r\n";
  // Column 11 (the inlinks) is a placeholder filled from the counts.
  constexpr int INLINKS = 11;
  auto s = st.db.prepare(
      "SELECT r.url, r.status, r.content_type, r.size, r.ms, r.redirect_to, r.title, r.description, r.canonical, "
      "r.robots, r.h1, NULL, r.render_need, r.render_why FROM responses r ORDER BY r.url");
  const int n = s.column_count();
  // The page list is opened in spreadsheets: every text from the site (a
  // title, a description, a header's value) goes through the spreadsheet
  // guard, so none runs as a formula; numbers stay numbers.
  std::vector<core::csv::Cell> cells(static_cast<size_t>(n));
  while (s.step()) {
    for (int i = 0; i < n; ++i) {
      core::csv::Cell& c = cells[static_cast<size_t>(i)];
      c.outside = false;
      if (i == INLINKS) {
        long long k = 0;
        if (s.type(0) == core::sqlite::Type::Text)
          if (const auto it = inlinks.find(s.text_view(0)); it != inlinks.end()) k = it->second;
        c.text = std::to_string(k);
        continue;
      }
      switch (s.type(i)) {
        case core::sqlite::Type::Null:
          c.text.clear();
          break;
        case core::sqlite::Type::Integer:
          c.text = std::to_string(s.int64(i));
          break;
        case core::sqlite::Type::Float:
          c.text = core::json::float_repr(s.real(i));
          break;
        case core::sqlite::Type::Blob:
          c.text = s.blob(i);
          c.outside = true;
          break;
        default:
          c.text = s.text_view(i);
          c.outside = true;
      }
    }
    buf += core::csv::sheet_row(cells);
    if (buf.size() > (1 << 20)) {
      f.write(buf);
      buf.clear();
    }
  }
  f.write(buf);
  f.commit();
}

void finish_noting_disk(Store& st, long fetched, const std::function<void()>& save) {
  try {
    save();
  } catch (const std::exception& e) {
    const core::DiskFault f = core::disk_fault(e);
    if (f == core::DiskFault::None) throw;
    try {
      if (!st.setting("stopped").value_or("").starts_with("by the disk")) {
        st.setting("stopped", "by the disk after " + std::to_string(fetched) +
                                  " fetched: the crawl's files could not be " + "saved (" +
                                  (f == core::DiskFault::Full ? "the drive is full" : "the drive is read-only") +
                                  "); Resume saves them once the disk is mended");
        st.commit();
      }
    } catch (const std::exception&) {
      // A database the disk refuses too keeps what it had; Resume still continues.
    }
    throw;
  }
}

void finish(Store& st, const Process& p, const std::string& out, const std::string& start) {
  const fs::path dir(out);
  vekra_bodies::mark_saving(dir, static_cast<long>(::getpid()));
  // Each step reads its tables once, in order: the crawl's page cache would
  // only hold, through the finish, memory its own steps need.
  st.db.exec("PRAGMA cache_size=-" + std::to_string(FINISH_CACHE_KIB));
  const bool left = st.db.scalar<int64_t>("SELECT 1 FROM urls WHERE state='queued' LIMIT 1").has_value();
  const bool stopped = !st.setting("stopped").value_or("").empty();
  const bool resumable = stopped && left;
  const long long total = st.db.scalar<int64_t>("SELECT count(*) FROM bodies_raw").value_or(0);

  double said = 0;
  const vekra_bodies::SaveFn save = [&said](std::string_view step, long long done, long long of, bool force) {
    const double now = core::time::now();
    if (!force && now - said < 1.0) return;
    said = now;
    core::out::tag("SAVE", {std::string(step), std::to_string(done), std::to_string(of)});
  };
  // The store's entry list is only needed for its count: it goes before the
  // steps that follow, as do the URL sets below.
  vekra_bodies::Stored stored = store_bodies(st, p, out, total, save);
  const long long bodies = static_cast<long long>(stored.packed.size());
  stored.packed = {};
  stored.new_hashes = {};
  save("ledger", 0, 0, true);

  Json before = Json::object();
  if (stored.appended) {
    if (auto text = core::fs::try_read(dir / "ledger.json")) {
      Json j = core::json::try_parse(*text);
      if (!j.is_discarded() && j.is_object()) before = std::move(j);
    }
  }
  long long raw = stored.raw;
  if (before.contains("bodies_raw_bytes") && before["bodies_raw_bytes"].is_number())
    raw += before["bodies_raw_bytes"].get<long long>();
  std::error_code ec;
  const auto zst_size = fs::file_size(dir / vekra_bodies::BODIES, ec);

  const std::string sections = st.setting("sections").value_or("");
  const std::vector<std::string> pieces = sections.empty() ? std::vector<std::string>{}
                                                           : core::text::split(sections, ",");
  std::unordered_set<std::string> smap;
  sitemap_listed(st, [&](const std::string& u) {
    if (!pieces.empty()) {
      const auto parts = core::url::split(u);
      const std::string path = parts ? parts->path : std::string();
      if (std::none_of(pieces.begin(), pieces.end(), [&](const std::string& x) { return path.starts_with(x); }))
        return;
    }
    smap.insert(u);
  });
  std::unordered_set<std::string> crawled;
  {
    auto s = st.db.prepare("SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%'");
    while (s.step()) crawled.insert(s.text(0));
  }
  Json states = Json::object();
  for (const auto& row : st.db.query("SELECT state, count(*) FROM urls GROUP BY state")) {
    const auto* k = std::get_if<std::string>(&row[0]);
    states[k ? *k : std::string()] = std::get<int64_t>(row[1]);
  }
  const long long html_failed =
      st.db.scalar<int64_t>("SELECT count(*) FROM urls WHERE kind='html' AND state='failed'").value_or(0);

  std::vector<std::string> sitemap_only, crawl_only;
  for (const auto& u : smap)
    if (!crawled.count(u)) sitemap_only.push_back(u);
  if (!smap.empty())
    for (const auto& u : crawled)
      if (!smap.count(u)) crawl_only.push_back(u);
  std::string mode = st.setting("mode").value_or("");
  if (mode.empty()) mode = "full";
  if (mode == "watch" || mode == "sample" || mode == "list") {
    sitemap_only.clear();
    crawl_only.clear();
  }
  const double html_200 = static_cast<double>(crawled.size());
  const auto sitemap_urls = static_cast<long long>(smap.size());
  crawled = {};
  smap = {};
  Json score = nullptr;
  if (mode != "sample")
    score = rounded(html_200 / std::max(1.0, html_200 + static_cast<double>(html_failed) +
                                                 static_cast<double>(sitemap_only.size())),
                    4);

  std::string ua = st.setting("user_agent").value_or("");
  Json ledger = Json::object();
  ledger["start"] = start;
  ledger["user_agent"] = ua.empty() ? UA : ua;
  ledger["mode"] = mode;
  ledger["states"] = states;
  ledger["html_200"] = static_cast<long long>(html_200);
  ledger["html_failed"] = html_failed;
  ledger["sitemap_urls"] = sitemap_urls;
  ledger["sitemap_only"] = sorted_cut(std::move(sitemap_only));
  ledger["crawl_only"] = sorted_cut(std::move(crawl_only));
  ledger["completeness_score"] = score;
  if (mode == "sample") {
    const std::string sr = st.setting("sample_result").value_or("");
    ledger["sample"] = sr.empty() ? Json::object() : core::json::parse(sr);
  }
  ledger["bodies"] = bodies;
  ledger["bodies_raw_bytes"] = raw;
  ledger["bodies_zst_bytes"] = static_cast<long long>(ec ? 0 : zst_size);
  ledger["dictionary"] = stored.dictionary;
  ledger["roundtrip_failures"] = stored.bad;
  if (auto rs = st.setting("resources_skipped"); rs && !rs->empty()) {
    const auto n = core::text::parse_int(*rs);
    if (!n) throw core::Error("ValueError", "the setting resources_skipped is not a whole number: " + *rs);
    ledger["resources_skipped"] = *n;
  }
  ledger["seconds"] = rounded(number_of(st.setting("finished_at"), "finished_at") -
                                  number_of(st.setting("started_at"), "started_at"),
                              1);
  core::fs::write_atomic(dir / "ledger.json", ledger_text(ledger));
  write_pages_csv(st, (dir / "pages.csv").string());

  if (stored.bad == 0) retire_raw(st);
  if (!resumable) {
    save("compact", 0, 0, true);
    // A mark of an earlier finish whose compaction the disk refused goes
    // first, so the compacted copy does not carry it.
    if (!st.setting(NOT_COMPACTED).value_or("").empty()) {
      st.setting(NOT_COMPACTED, "");
      st.commit();
    }
    try {
      compact(st);
    } catch (const std::exception& e) {
      // Everything is saved by now; only the copy without free pages did
      // not fit. The crawl stays whole as it is, and says so: the next
      // finish (a Resume) compacts it.
      if (core::disk_fault(e) != core::DiskFault::Full) throw;
      try {
        st.setting(NOT_COMPACTED, "the disk filled");
        st.commit();
      } catch (const std::exception&) {
        // A database the disk refuses even this keeps what it had.
      }
    }
  } else {
    // The index's sort holds up to the page cache's size in memory, on top
    // of the cache itself: both are kept small for it (the sort goes on in
    // temporary files).
    st.db.exec("PRAGMA cache_size=-" + std::to_string(INDEX_CACHE_KIB));
    st.build_link_index();
    st.commit();
    st.db.exec("PRAGMA cache_size=-" + std::to_string(CACHE_KIB));
  }
  save("done", 0, 0, true);
  vekra_bodies::clear_saving(dir);
  ledger.erase("sitemap_only");
  ledger.erase("crawl_only");
  for (const std::string& line : core::text::split(ledger_text(ledger), "\n")) core::out::line(line);
}

}  // namespace vekra_crawl
