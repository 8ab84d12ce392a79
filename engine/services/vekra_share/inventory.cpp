// What this computer holds: crawl folders' files, crawl rows, a site's
// crawls and data files, the properties file and the crawl settings.
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "vekra_settings/vekra_settings.h"
#include "vekra_share/vekra_share.h"

namespace vekra_share {

namespace {

// Matched as suffixes at every depth, so crawl.sqlite-wal and crawl.sqlite-journal stay out while
// crawl.sqlite goes in.
constexpr std::string_view LEFT_OUT_ENDINGS[] = {".tmp", ".sync.tmp", ".part", "-journal", "-wal", "-shm"};

template <class Set>
bool among(const Set& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// SKIP names are dropped at every depth, but BODIES names only directly under the root and only
// when bodies is false: A/bodies.zst is still listed then.
bool left_out(const std::string& name, bool in_root, bool bodies) {
  if (name.empty() || name[0] == '.') return true;
  for (std::string_view e : LEFT_OUT_ENDINGS)
    if (name.ends_with(e)) return true;
  if (among(SKIP, name)) return true;
  return !bodies && in_root && among(BODIES, name);
}

// Names in code-point order: UTF-8 bytes compared as unsigned.
std::vector<std::string> sorted_names(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::string text_of(const core::sqlite::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Text that is not a number, such as "soon", and a value of another type both count as 0.0.
double seconds_of(const core::sqlite::Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string>(&v)) return core::text::parse_number(*s).value_or(0.0);
  return 0.0;
}

// The error_code form turns a missing or unreadable path into false instead of an exception. It
// follows links, so a link to a file counts as a file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

// Walks depth first with its own stack: a folder's files are handed out in name order, then each
// subfolder's whole subtree. The root itself is not tested for being a link, so a linked root is
// walked.
void files_of(const fs::path& root, bool bodies, const std::function<void(const fs::path&)>& each) {
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::vector<std::string> files, folders;
    std::error_code ec;
    // A folder that cannot be opened, or fails part way, ends its own listing without an
    // exception. Names read before the failure are still handed out.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code e2;
      // is_directory and is_regular_file follow links, so the link test has to be separate.
      // Without it a link could lead the walk out of the root or round in a circle.
      const bool link = it->is_symlink(e2);
      if (it->is_directory(e2)) {
        if (!link && !name.empty() && name[0] != '.') folders.push_back(name);
      } else if (!link && it->is_regular_file(e2)) {
        if (!left_out(name, dir == root, bodies)) files.push_back(name);
      }
    }
    for (const auto& f : sorted_names(std::move(files))) each(dir / f);
    const auto subs = sorted_names(std::move(folders));
    // Pushed in reverse because the stack gives back the last one first: for A and B, B is pushed,
    // then A, so A is walked first.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(dir / *it);
  }
}

std::vector<fs::path> files_of(const fs::path& root, bool bodies) {
  std::vector<fs::path> out;
  files_of(root, bodies, [&](const fs::path& p) { out.push_back(p); });
  return out;
}

uintmax_t size(const std::vector<fs::path>& paths) {
  uintmax_t total = 0;
  for (const auto& p : paths) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(p, ec);
    if (!ec) total += n;  // a file gone since it was listed counts 0
  }
  return total;
}

// A missing, non-UTF-8, broken or non-object file gives an empty object, so callers can look up
// keys without checking the type.
core::Json projects() {
  const auto text = core::fs::try_read(folders().runs / "_projects.json");
  if (!text || !core::text::is_utf8(*text)) return core::Json::object();
  core::Json v = core::json::try_parse(*text);
  return v.is_object() ? v : core::Json::object();
}

core::Json crawl_settings() { return vekra_settings::load(folders().data); }

// Follows the order of AREAS, and within an area puts host.json before the files of the folder
// host/. The member is the path inside the share file.
std::vector<DataFile> data_files(const std::string& host) {
  std::vector<DataFile> out;
  for (std::string_view area : AREAS) {
    const fs::path folder = folders().data / std::string(area);
    const fs::path own = folder / (host + ".json");
    // is_file follows links, so a linked host.json is listed, while links inside the site's folder
    // are skipped by files_of.
    if (is_file(own)) out.push_back({std::string(area), own, "data/" + std::string(area) + "/" + host + ".json"});
    const fs::path site = folder / host;
    if (!is_dir(site)) continue;
    files_of(site, true, [&](const fs::path& p) {
      out.push_back({std::string(area), p,
                     "data/" + std::string(area) + "/" + host + "/" + p.lexically_relative(site).generic_string()});
    });
  }
  return out;
}

std::vector<std::string> runs_of_host(const std::string& host) {
  const fs::path runs = folders().runs;
  if (!is_dir(runs)) return {};
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(runs)) names.push_back(e.path().filename().string());
  std::vector<std::string> out;
  for (const auto& n : sorted_names(std::move(names))) {
    // Names starting with an underscore are not crawls: _projects.json lives in this same folder.
    if (n.empty() || n[0] == '.' || n[0] == '_') continue;
    if (!is_file(runs / n / "crawl.sqlite")) continue;
    const auto s = settings_of(runs / n);
    const auto start = s.find("start");
    // Run names are not put through run_name_ok here, so a folder called "with space" is returned
    // although crawl_row reports it as missing.
    if (host_of(start == s.end() ? std::string() : text_of(start->second)) == host) out.push_back(n);
  }
  return out;
}

core::Json crawl_row(const std::string& run) {
  const fs::path folder = folders().runs / run;
  // The name is checked before the disk is touched, so a refused name is never looked up.
  if (run.empty() || !run_name_ok(run) || !is_file(folder / "crawl.sqlite"))
    return core::Json{{"run", run}, {"missing", true}, {"busy", "Not on This Computer"}};
  const auto s = settings_of(folder);
  const auto start = s.find("start");
  const auto started = s.find("started_at");
  const std::string start_url = start == s.end() ? std::string() : text_of(start->second);
  const auto files = files_of(folder, true);
  // Counts the same files that files_of drops when bodies is false, so bytes minus bodies_bytes is
  // the size without them.
  std::vector<fs::path> body_files;
  for (const auto& f : files)
    if (f.parent_path() == folder && among(BODIES, f.filename().string())) body_files.push_back(f);
  std::string busy;
  std::error_code ec;
  // A running crawl has no need of the ledger test, so this comes first. An empty busy means the
  // crawl can be shared; make() leaves out a row with any other text.
  if (alive(folder)) busy = "Running Now";
  else if (!fs::exists(folder / "ledger.json", ec)) busy = "Not Finished";
  core::Json row = core::Json::object();
  row["run"] = run;
  row["host"] = host_of(start_url);
  row["start"] = start_url;
  row["started_at"] = started == s.end() ? 0.0 : seconds_of(started->second);
  row["bytes"] = size(files);
  row["bodies_bytes"] = size(body_files);
  row["files"] = files.size();
  row["busy"] = busy;
  return row;
}

}  // namespace vekra_share
