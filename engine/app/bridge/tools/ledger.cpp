// The crawl file ledger: what was made for a crawl and where it went.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "app/bridge/base/base.h"
#include "app/bridge/state/catalogue.h"
#include "app/bridge/tools/tools.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

// Cuts after the last slash or backslash: "elsewhere/ex-1" gives "ex-1", and text with neither
// comes back whole. Text that ends in a separator gives "", so candidates() trims a folder path
// before naming it and record() skips a run whose name comes out empty.
std::string last_component(const std::string& p) {
  const auto at = p.find_last_of("/\\");
  return at == std::string::npos ? p : p.substr(at + 1);
}

namespace {


// A member as text when it is a non-empty text, else "".
std::string nonempty_text(const Json& o, const char* key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A member "taken as text": the text itself, any other value in its text
// form, nothing for an absent or null one.
std::string as_text(const Json& o, const char* key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : core::json::text_form(*it);
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

// An entry's key: where, and the first non-empty of path, url, remote, name.
std::pair<std::string, std::string> key_of(const Json& e) {
  std::string which;
  // The order decides identity: a Drive entry with both url and remote is known by its url.
  // Account, kind and label take no part, so entries that differ only in those count as the same
  // file.
  for (const char* k : {"path", "url", "remote", "name"}) {
    which = as_text(e, k);
    if (!which.empty()) break;
  }
  return {as_text(e, "where"), which};
}

// The candidate entries a delivery result describes, in order.
std::vector<Json> candidates(const Json& r) {
  std::vector<Json> out;
  if (!r.is_object()) return out;
  auto list = [&](const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_array() && !it->empty() ? *it : Json::array();
  };
  const Json drive = list("drive");
  const Json files = list("files");
  // A Drive delivery takes its items from "drive", or from "files" when that list is empty, and
  // returns early, so local paths in the same result are not recorded as well.
  if (as_text(r, "to") == "gdrive" || !drive.empty()) {
    const std::string account = nonempty_text(r, "account");
    for (const auto& item : !drive.empty() ? drive : files) {
      const std::string url = nonempty_text(item, "url"), remote = nonempty_text(item, "remote");
      if (url.empty() && remote.empty()) continue;
      std::string name = nonempty_text(item, "name");
      if (name.empty()) name = last_component(as_text(item, "remote"));
      out.push_back({{"name", name}, {"where", "gdrive"}, {"account", account}, {"url", url}, {"remote", remote}});
    }
    return out;
  }
  for (const char* key : {"path", "file", "folder"}) {
    const std::string p = nonempty_text(r, key);
    if (!exists(p)) continue;
    // Trimmed for the name only: "/d/out/" is listed as "out" while its path stays as given.
    std::string stripped = p;
    while (!stripped.empty() && (stripped.back() == '/' || stripped.back() == '\\')) stripped.pop_back();
    std::error_code ec;
    out.push_back({{"name", last_component(stripped)},
                   {"where", "here"},
                   {"path", p},
                   {"bytes", size(p)},
                   {"folder", fs::is_directory(p, ec)}});
  }
  for (const auto& item : files) {
    // Thrown while the candidates are still being gathered, so record() has written nothing yet
    // and no entry of this result reaches a ledger.
    if (!item.is_object()) throw std::runtime_error("a made file that is no record");
    const std::string p = nonempty_text(item, "path"), url = nonempty_text(item, "url"),
                      remote = nonempty_text(item, "remote");
    std::string name = nonempty_text(item, "name");
    // The first match decides where the item is: a path that exists here, then a url, then a
    // remote. A path no longer on disk falls through to the other two, and an item with none of
    // them adds nothing.
    if (exists(p)) {
      out.push_back(
          {{"name", name.empty() ? last_component(p) : name}, {"where", "here"}, {"path", p}, {"bytes", size(p)}});
    } else if (!url.empty()) {
      out.push_back({{"name", name}, {"where", "gdrive"}, {"url", url}, {"remote", remote}});
    } else if (!remote.empty()) {
      out.push_back({{"name", name.empty() ? last_component(remote) : name}, {"where", "server"}, {"remote", remote}});
    }
  }
  if (as_text(r, "to") == "server")
    if (auto it = r.find("sent"); it != r.end() && it->is_array())
      for (const auto& s : *it) {
        const std::string remote = s.is_string() ? s.get<std::string>() : core::json::text_form(s);
        out.push_back({{"name", last_component(remote)}, {"where", "server"}, {"remote", s}});
      }
  return out;
}

// A crawl folder's ledger as a list of entries; empty when it is missing,
// unreadable or no JSON list.
Json read_ledger(const fs::path& file) {
  auto text = core::fs::try_read(file);
  if (!text) return Json::array();
  Json v = core::json::try_parse(*text);
  return v.is_array() ? v : Json::array();
}

// Builds the entries once, then merges the same set into the files.json of each run. They share
// one time, which lets files_of() keep a delivery's entries together and in order.
void record(const std::vector<std::string>& runs, const std::string& kind, const Json& r, const std::string& label) {
  const double at = core::time::now();
  std::vector<Json> fresh;
  std::set<std::pair<std::string, std::string>> keys;
  for (auto& c : candidates(r)) {
    // The first candidate with a key wins, as when "path" and "folder" name the same place. The
    // collected keys are used again below to drop older entries.
    if (!keys.insert(key_of(c)).second) continue;
    c["kind"] = kind;
    c["label"] = label;
    c["at"] = at;
    fresh.push_back(std::move(c));
  }
  if (fresh.empty()) return;
  for (const auto& run : runs) {
    const fs::path folder = fs::path(ctx().RUNS) / last_component(run);
    std::error_code ec;
    // Only a folder under RUNS that holds a crawl.sqlite gets a ledger; other names are passed
    // over and the remaining runs still go ahead.
    if (last_component(run).empty() || !fs::is_regular_file(folder / "crawl.sqlite", ec)) continue;
    const fs::path file = folder / "files.json";
    // Another engine process may record into the same ledger at once.
    data_lock lock("files");
    // Held from the read to the write: otherwise two recorders could start from the same old list
    // and the later write would lose the other's entries.
    std::lock_guard held(lock);
    Json kept = Json::array();
    // An older entry with the key of a new one is left out, so a file made again moves to the end
    // with its new time instead of being listed twice.
    for (auto& e : read_ledger(file))
      if (e.is_object() && !keys.count(key_of(e))) kept.push_back(std::move(e));
    for (const auto& e : fresh) kept.push_back(e);
    // New entries are appended, so the oldest are at the front and go first: with a limit of 100,
    // a list of 103 loses its first three.
    if (kept.size() > FILES_MAX) kept.erase(kept.begin(), kept.begin() + static_cast<long>(kept.size() - FILES_MAX));
    core::fs::write_atomic(file, core::json::dumps_indent(kept, 1, false));
  }
}

}  // namespace

// Gives a file's bytes or the sum of the regular files below a folder, and 0 for a missing path or
// any other kind.
std::int64_t size(const std::string& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (ec) return 0;
  if (fs::is_regular_file(st)) {
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
  }
  if (!fs::is_directory(st)) return 0;
  std::int64_t total = 0;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // A separate error code per file: one that vanishes during the walk adds nothing and does not
    // end the loop, which stops on ec.
    std::error_code e2;
    if (it->is_regular_file(e2)) {
      const auto n = fs::file_size(it->path(), e2);
      if (!e2) total += static_cast<std::int64_t>(n);
    }
  }
  return total;
}

// Hands back the very reference it was given, so a caller can wrap its answer in the call; the
// result must not outlive r. Ledgers written before a failure keep their new entries.
const Json& filed(const std::vector<std::string>& runs, const std::string& kind, const Json& r,
                  const std::string& label) {
  try {
    record(runs, kind, r, label);
  } catch (const std::exception&) {
    // Recording is a courtesy to the files list: the made file is already
    // where the answer says, so a failure here ends the recording quietly.
  }
  return r;
}

Json files_of(const std::string& host) { return files_of(host, crawls()); }

Json files_of(const std::string& asked, const std::vector<Json>& records) {
  std::string host = core::text::lower(core::text::strip(asked));
  if (host.starts_with("www.")) host.erase(0, 4);
  std::vector<Json> all;
  for (const auto& rec : records) {
    std::string h = core::json::text_member(rec, "host");
    if (h.starts_with("www.")) h.erase(0, 4);
    if (h != host) continue;
    const std::string run = core::json::text_member(rec, "run");
    auto text = core::fs::try_read(fs::path(ctx().RUNS) / run / "files.json");
    if (!text) continue;
    Json ledger = core::json::try_parse(*text);
    // A damaged ledger of one crawl hides that crawl's files, not the site's.
    if (!ledger.is_array()) continue;
    const std::string label = core::json::text_member(rec, "label");
    const Json* started = core::json::find_member(rec, "started_at");
    for (auto& e : ledger) {
      if (!e.is_object()) continue;
      // These four members are worked out on each call and not written back to the ledger.
      e["run"] = run;
      e["crawl"] = label.empty() ? run : label;
      e["started_at"] = started ? *started : Json(nullptr);
      // Only entries kept on this machine are checked; a Drive or server entry has false here
      // whatever became of it.
      e["gone"] = as_text(e, "where") == "here" && !exists(as_text(e, "path"));
      all.push_back(std::move(e));
    }
  }
  auto at = [](const Json& e) {
    auto it = e.find("at");
    return it != e.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  // Newest first, with entries that lack a numeric time counted as 0 and so last. Stability keeps
  // the recorded order among equal times: 5, 9a, 9b becomes 9a, 9b, 5.
  std::stable_sort(all.begin(), all.end(), [&](const Json& a, const Json& b) { return at(a) > at(b); });
  Json files = Json::array();
  for (auto& e : all) files.push_back(std::move(e));
  return Json{{"host", host}, {"files", std::move(files)}};
}

}  // namespace bridge
