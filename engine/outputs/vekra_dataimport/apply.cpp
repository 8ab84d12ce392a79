// Applying a site's kept imports to a crawl: every kept file of the sources
// asked for is read first; then, in one short write transaction, each
// source's rows replace the ones an earlier application wrote, with its
// status text, file list and missing parts in the crawl's settings.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_dataimport/vekra_dataimport.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_dataimport {

namespace fs = std::filesystem;

namespace {

// One source's rows merged from its kept imports, oldest first.
struct Merged {
  std::vector<std::pair<std::string, const Keyed*>> kinds;  // kind -> rows, in the order kinds first came
  std::vector<std::string> files;
  std::vector<std::string> dates;
  std::vector<std::optional<double>> days;
  void set(const std::string& kind, const Keyed* rows) {
    for (auto& [k, r] : kinds)
      if (k == kind) {
        r = rows;
        return;
      }
    kinds.emplace_back(kind, rows);
  }
  const Keyed* of(sv kind) const {
    for (const auto& [k, r] : kinds)
      if (k == kind) return r;
    return nullptr;
  }
};

std::string whole(double v) {
  if (v == static_cast<double>(static_cast<long long>(v))) return std::to_string(static_cast<long long>(v));
  return core::json::float_repr(v);
}

// The first entry of the import's folder whose name begins with "file".
std::optional<fs::path> data_file(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("file", 0) == 0) names.push_back(n);
  }
  if (names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  return folder / names.front();
}

// The source name Search Console's pages carry in source_pages.
constexpr std::string_view SEARCH_CONSOLE = "Search Console";

Opt text_member(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Json apply(const Services& s, const std::string& run, const std::set<std::string>& skip,
           const std::optional<std::set<std::string>>& only) {
  const std::string start = run_start(run);
  const std::string host = host_of(start);
  const Json records = kept(s, host);
  std::vector<std::string> wanted;
  for (const auto& [src, name] : SOURCES) {
    const std::string id(src);
    if (skip.count(id) || (only && !only->count(id))) continue;
    wanted.push_back(id);
  }

  // Every kept file of the wanted sources is read before the crawl database
  // is locked for writing, each file once.
  std::map<std::string, ReadResult> reads;  // import id -> its read result
  std::map<std::string, Merged> merged;     // source -> its merged rows
  std::map<std::string, bool> has_imports;
  const fs::path dir = kept_dir(s, host);
  for (const auto& src : wanted) {
    Merged& m = merged[src];
    for (const auto& rec : records) {
      const auto srcs = rec.find("sources");
      if (srcs == rec.end() || !srcs->is_array() || std::find(srcs->begin(), srcs->end(), Json(src)) == srcs->end())
        continue;
      has_imports[src] = true;
      const std::string id = rec.at("id").get<std::string>();
      const std::string file = rec.at("file").get<std::string>();
      const auto path = data_file(dir / id);
      if (!path) continue;  // its data file is gone: the import adds nothing
      auto r = reads.find(id);
      if (r == reads.end()) {
        const Json map = rec.value("map", Json::object());
        r = reads
                .emplace(id, read(path->string(), text_member(rec, "source"), text_member(rec, "traffic"),
                                  map.is_object() && !map.empty() ? map : Json(nullptr), start))
                .first;
      }
      for (const auto& [pair, rows] : r->second.rows.items())
        if (pair.first == src) m.set(pair.second, &rows);
      // An import kept under this source is named in its status, with its
      // dates and days, even when its file, read again, gives no rows of it.
      m.files.push_back(file);
      if (auto d = rec.find("dates"); d != rec.end() && d->is_array())
        for (const auto& x : *d)
          if (x.is_string()) m.dates.push_back(x.get<std::string>());
      auto d = rec.find("days");
      m.days.push_back(d != rec.end() && d->is_number() ? std::optional<double>(d->get<double>()) : std::nullopt);
    }
  }

  namespace rows = vekra_crawldb::source_rows;
  namespace settings = vekra_crawldb::settings;
  auto db = core::sqlite::open_rw((fs::path(run) / "crawl.sqlite").string(), false, std::chrono::seconds(30));
  db.exec(vekra_crawldb::SOURCE_ROWS);
  const bool pages_table = vekra_crawldb::has_table(db, "source_pages");
  // The rows of an import replace the source's own; Search Console's also
  // the pages it lists.
  auto clear = [&](const std::string& src) {
    rows::clear(db, src);
    if (src == "gsc" && pages_table) rows::clear_pages(db, SEARCH_CONSOLE);
  };
  Json result = Json::object();
  core::sqlite::Transaction tx(db, core::sqlite::Begin::Immediate);
  for (const auto& src : wanted) {
    const settings::SourceKeys keys(src);
    // No kept import, or none that still holds its file: what an earlier
    // application wrote goes.
    if (!has_imports[src] || merged[src].files.empty()) {
      if (settings::get(db, keys.file()).value_or("").empty()) continue;
      clear(src);
      settings::erase(db, keys);
      result[src] = "removed";
      continue;
    }
    const Merged& m = merged[src];
    clear(src);
    {
      rows::Rows ins(db);
      for (const auto& [kind, kept_rows] : m.kinds)
        for (const auto& [k, data] : kept_rows->items()) ins.add(src, kind, k, core::json::dumps(data));
    }
    if (const Keyed* pages = m.of("page"); src == "gsc" && pages && pages_table) {
      rows::Pages ins(db, SEARCH_CONSOLE);
      for (const auto& [k, data] : pages->items()) ins.add(k);
    }
    std::string span;
    if (!m.dates.empty()) {
      const auto [lo, hi] = std::minmax_element(m.dates.begin(), m.dates.end());
      span = *lo + " to " + *hi;
    }
    std::optional<double> days;
    for (auto it = m.days.rbegin(); it != m.days.rend() && !days; ++it)
      if (*it && **it != 0) days = *it;
    if (src == "gsc") settings::put(db, settings::GSC_DAYS, days ? whole(*days) : std::string("90"));
    std::vector<std::string> order;
    for (sv k : want_of(src)) order.emplace_back(k);
    std::vector<std::string> others;
    for (const auto& [kind, rows] : m.kinds)
      if (std::find(order.begin(), order.end(), kind) == order.end()) others.push_back(kind);
    std::sort(others.begin(), others.end());
    order.insert(order.end(), others.begin(), others.end());
    std::vector<std::string> parts;
    for (const auto& kind : order)
      if (const Keyed* rows = m.of(kind)) {
        std::string label(LABEL(src, kind));
        if (label.empty()) label = kind;
        parts.push_back(core::text::group_thousands(static_cast<int64_t>(rows->size())) + " " + label);
      }
    std::string status = "imported from " + core::text::join(m.files, ", ");
    if (!span.empty()) status += ", " + span;
    else if (days) status += ", " + whole(*days) + " days";
    status += ": " + core::text::join(parts, ", ");
    if (src == "gsc") {
      status += " (no URL Inspection: Search Console has no export of it)";
      const Keyed* pages = m.of("page");
      const bool capped = pages && pages->size() == 1000;
      settings::erase(db, keys.capped());
      if (capped) {
        settings::put(db, keys.capped());
        status += "; the export stops at Search Console's 1,000 rows";
      }
    }
    std::vector<std::string> missing;
    for (sv k : want_of(src))
      if (!m.of(k) && !FAILED_NAME(k).empty()) missing.emplace_back(FAILED_NAME(k));
    if (src == "gsc") missing.emplace_back("inspection");
    if (src == "ga4") missing.emplace_back("scroll");
    settings::put(db, keys.status(), status);
    settings::put(db, keys.file(), core::text::join(m.files, ", "));
    settings::put(db, keys.failed(), core::text::join(missing, ","));
    if (src == "gsc") {
      vekra_sources::Services sv;
      sv.data_dir = s.data_dir;
      // Search Console's monthly archive is filed by the host name alone,
      // as the Search Console pull files it.
      vekra_sources::archive_months(sv, db, core::text::lower(vekra_paths::hostname(start)));
    }
    result[src] = status;
  }
  tx.commit();
  return result;
}

}  // namespace vekra_dataimport
