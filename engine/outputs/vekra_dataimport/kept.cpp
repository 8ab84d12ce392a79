// The kept imports of a site: where they lie, their list, the crawl's start
// address; the summary and preview of a file; adding and forgetting one.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/fs.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_dataimport/vekra_dataimport.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_dataimport {

namespace fs = std::filesystem;

namespace {

// Cuts at the last slash of either kind, so a Windows path gives its file name on every platform.
// A path without a separator is returned whole.
std::string base_name(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The set names each source once and in sorted order: a file with gsc pages and gsc queries gives
// just "gsc".
Json sources_of(const ReadResult& r) {
  std::set<std::string> s;
  for (const auto& [p, rows] : r.rows.items()) s.insert(p.first);
  Json out = Json::array();
  for (const auto& x : s) out.push_back(x);
  return out;
}

// Keeps "not given" (null) apart from an empty string, which stays a string.
Json opt_json(const Opt& v) { return v ? Json(*v) : Json(nullptr); }

// A number entry of a kept record, 0 when it is missing or no number.
double number_of(const Json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

// An empty clock means the system time; a caller that sets one decides the second in which imports
// are added.
double Services::now() const { return clock ? clock() : core::time::now(); }

std::string site_key(const Opt& host) {
  std::string h = core::text::lower(host.value_or(""));
  if (h.rfind("www.", 0) == 0) h = h.substr(4);
  static const core::regex::Regex other("[^a-z0-9.-]");
  return other.sub(h, "_");
}

std::string kept_dir(const Services& s, const Opt& host) {
  return (fs::path(s.data_dir) / "imports" / site_key(host)).string();
}

// A site without a folder has no imports and gives an empty array. A folder whose meta.json cannot
// be read is passed over, so one damaged import does not hide the others.
Json kept(const Services& s, const Opt& host) {
  Json out = Json::array();
  const fs::path dir = kept_dir(s, host);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting the names first is what makes them the last tie-break
  // of the stable sort below.
  std::sort(names.begin(), names.end());
  std::vector<Json> metas;
  for (const auto& n : names) {
    auto bytes = core::fs::try_read(dir / n / "meta.json");
    if (!bytes || !core::text::is_utf8(*bytes)) continue;
    Json m = core::json::try_parse(*bytes);
    // A half-written or foreign meta.json is no kept import.
    if (m.is_discarded() || !m.is_object()) continue;
    metas.push_back(std::move(m));
  }
  // Oldest first: by the second of adding, then by the order of adding
  // within it (an import kept before "seq" was written counts as 0, so it
  // goes before a later one of the same second); then by folder name.
  auto when = [](const Json& m) { return std::pair(number_of(m, "added"), number_of(m, "seq")); };
  // Must stay a stable sort: entries equal in both "added" and "seq" keep the name order made
  // above.
  std::stable_sort(metas.begin(), metas.end(), [&](const Json& a, const Json& b) { return when(a) < when(b); });
  for (auto& m : metas) out.push_back(std::move(m));
  return out;
}

// Empty when the crawl has no start setting or a null one; add() then finds no host and refuses.
std::string run_start(const std::string& run) {
  auto db = core::sqlite::open_ro((fs::path(run) / "crawl.sqlite").string());
  for (auto& [key, value] : vekra_crawldb::settings::texts(db))
    if (key == vekra_crawldb::settings::START.name) return value.value_or("");
  return "";
}

// A bare host gets a scheme first, so it parses as an address. Any "//" counts as already having
// one, so "site.test/a//b" is passed on as it stands and yields no host.
std::string host_of(const std::string& u) {
  const std::string full = u.find("//") != std::string::npos ? u : "https://" + u;
  return vekra_paths::host_of(full);
}

// Sorted by source and then kind, so the list does not depend on the order of the file's tables.
// Pointers are sorted, which spares copying the row tables.
Json summary(const ReadResult& r) {
  std::vector<const std::pair<Pair, Keyed>*> pairs;
  for (const auto& it : r.rows.items()) pairs.push_back(&it);
  std::sort(pairs.begin(), pairs.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  Json out = Json::array();
  for (const auto* p : pairs) {
    std::string what(LABEL(p->first.first, p->first.second));
    // A pair without a label is shown by its kind.
    if (what.empty()) what = p->first.second;
    out.push_back(
        Json{{"source", p->first.first}, {"kind", p->first.second}, {"rows", p->second.size()}, {"what", what}});
  }
  return out;
}

// Reads the file as add() does but keeps and applies nothing. Without a run the start address is
// empty.
Json detect(const std::string& path, const Opt& source, const Opt& traffic, const Json& override, const Opt& run) {
  const std::string start = run && !run->empty() ? run_start(*run) : "";
  const ReadResult r = read(path, source, traffic, override, start);
  return Json{{"file", base_name(path)},
              {"found", summary(r)},
              {"tables", r.tables},
              {"needs", r.needs},
              {"days", r.days ? Json(*r.days) : Json(nullptr)},
              {"dates", r.dates},
              {"sources", sources_of(r)}};
}

// Every refusal comes before the first write, so a refused file leaves no folder behind. After
// that the order is folder, copy, meta.json, apply, because apply works from the kept imports.
Json add(const Services& s, const Opt& run, const std::string& path, const Opt& source, const Opt& traffic,
         std::optional<long long> days, const Json& override) {
  if (!run || run->empty())
    throw Refusal("a data file is kept for the site of a crawl: choose the crawl whose site it belongs to");
  const std::string start = run_start(*run);
  const std::string host = host_of(start);
  // As a folder name, "" or "." would be the imports folder itself and ".." its parent, so files
  // of different sites would mix.
  if (site_key(host).empty() || site_key(host) == "." || site_key(host) == "..")
    throw Refusal("the crawl has no start address with a host, so Vekra cannot tell which site the file is for");
  const ReadResult r = read(path, source, traffic, override, start);
  const std::string file = base_name(path);
  // Builds the refusal from the tables that were not used, each as "table: reason", joined by
  // semicolons.
  if (r.rows.empty()) {
    std::vector<std::string> why;
    for (const auto& t : r.tables) {
      const auto used = t.find("used");
      if (used != t.end() && used->is_boolean() && used->get<bool>()) continue;
      const std::string w = t.value("why", "");
      if (!w.empty()) why.push_back(t.value("table", "") + ": " + w);
    }
    std::string text = core::text::join(why, "; ");
    if (text.empty()) text = "no table Vekra reads";
    throw Refusal("nothing to import from " + file + ": " + text);
  }
  // Taken once, so the stamp in the id and "added" name the same second.
  const double now = s.now();
  // The place of this import in the order of adding: one after the last
  // kept one, so imports added within one second keep their order whatever
  // the clock's resolution.
  double seq = 0;
  for (const auto& m : kept(s, host)) seq = std::max(seq, number_of(m, "seq"));
  static const core::regex::Regex other("[^A-Za-z0-9.-]+");
  // A run of other characters becomes one hyphen: "Pages (Mai 2024).csv" turns into
  // "Pages-Mai-2024-.csv", cut at 60. No separator survives, so the id is always a single folder
  // name.
  std::string id = core::time::local_stamp(now, "%Y%m%d-%H%M%S") + "-" + core::text::cut(other.sub(file, "-"), 60);
  const fs::path dir = kept_dir(s, host);
  fs::create_directories(dir);
  // Two files with the same cleaned name in one second: the later one gets
  // a suffix, so no import takes over another's folder.
  fs::path folder = dir / id;
  // create_directory returns false for a folder that exists, so testing and claiming the name are
  // one step; the suffixes run -2, -3 and on.
  for (int n = 2; !fs::create_directory(folder); ++n) folder = dir / (id + "-" + std::to_string(n));
  // The id is read back from the folder, as it may have gained a suffix.
  id = folder.filename().string();
  const size_t dot = file.rfind('.');
  // The copy is named "file" plus the lower-case extension: "Pages.CSV" is kept as file.csv, a
  // name without a dot as plain "file". The real name lives on in meta.json.
  const std::string copy =
      "file" + (dot == std::string::npos ? std::string() : core::text::ascii_lower(file.substr(dot)));
  fs::copy_file(path, folder / copy, fs::copy_options::overwrite_existing);
  fs::last_write_time(folder / copy, fs::last_write_time(path));
  const Json found = summary(r);
  const Json sources = sources_of(r);
  Json meta = Json{{"id", id},
                   {"file", file},
                   {"added", static_cast<long long>(now)},
                   {"seq", static_cast<long long>(seq) + 1},
                   {"sources", sources},
                   {"found", found},
                   {"source", opt_json(source)},
                   {"traffic", opt_json(traffic)},
                   {"days", days && *days != 0 ? Json(*days) : (r.days ? Json(*r.days) : Json(nullptr))},
                   {"dates", r.dates},
                   {"map", override.is_object() && !override.empty() ? override : Json::object()}};
  // Written after the copy: until it is there, kept() does not list the folder, so an interrupted
  // copy is never taken for an import.
  core::fs::write_atomic(folder / "meta.json", core::json::dumps_indent(meta, 1));
  std::set<std::string> only;
  for (const auto& x : sources) only.insert(x.get<std::string>());
  Json applied = apply(s, *run, {}, only);
  return Json{{"ok", true}, {"id", id}, {"host", host}, {"found", found}, {"tables", r.tables}, {"applied", applied}};
}

// Only the last part of the id is used, so "../x/ID" means ID within this host's folder.
Json forget(const Services& s, const std::string& host, const std::string& id, const Opt& run) {
  const size_t at = id.find_last_of("/\\");
  const std::string last = at == std::string::npos ? id : id.substr(at + 1);
  const fs::path folder = fs::path(kept_dir(s, host)) / last;
  std::error_code ec;
  // With "" or "." the folder would be the site's own, and remove_all would take all its imports.
  // The meta.json need only exist, so a half-written import can still be forgotten.
  if (last.empty() || last == "." || last == ".." || !fs::is_regular_file(folder / "meta.json", ec))
    throw Refusal("no such import: " + id);
  std::set<std::string> only;
  // Read before the folder is removed, since it alone tells which sources to apply again.
  const Json meta = core::json::try_parse(core::fs::read_file(folder / "meta.json"));
  if (meta.is_object() && meta.contains("sources") && meta["sources"].is_array()) {
    for (const auto& x : meta["sources"])
      if (x.is_string()) only.insert(x.get<std::string>());
  } else if (!meta.is_object()) {
    // A meta.json a crash left half-written says nothing of its sources:
    // every source is applied again.
    for (const auto& [src, name] : SOURCES) only.insert(std::string(src));
  }
  // Must come before apply, which would otherwise still find this import. Without a run only the
  // kept file goes, and "applied" stays an empty object.
  fs::remove_all(folder);
  Json applied = Json::object();
  if (run && !run->empty()) applied = apply(s, *run, {}, only);
  return Json{{"ok", true}, {"applied", applied}};
}

}  // namespace vekra_dataimport
