// The custom extractions saved per site (extractors.json in the data folder),
// their run over a crawl (extractions.json in the crawl folder) and the step
// that refreshes the link score and runs them after every crawl job.
#include "vekra_extract/vekra_extract.h"

#include <cmath>
#include <filesystem>
#include <set>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_build.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_pages/vekra_pages.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_reports/vekra_reports.h"

namespace vekra_extract {

namespace fs = std::filesystem;
using core::Json;
using core::json::truthy;
using vekra_pages::host_of_run;
using vekra_pages::stored_html;
using vekra_pages::StoredHtml;
using vekra_pages::tidy;

namespace {

constexpr size_t MAX_SAVED = 30;
constexpr size_t NAME_CHARS = 40;
constexpr size_t VALUE_CHARS = 500;
constexpr size_t VALUES_KEPT = 10;

fs::path extractors_file(const std::string& data) { return fs::path(data) / "extractors.json"; }

// The saved lists of every site; an absent file is an empty object. The
// file is the user's own data: a damaged one is an error, never replaced.
Json load_extractors(const std::string& data) {
  auto text = core::fs::try_read(extractors_file(data));
  if (!text) return Json::object();
  Json v = core::json::parse(core::fs::strip_bom(*text));
  if (!v.is_object())
    throw core::ExitRequest("extractors.json in the data folder is not a JSON object: fix or remove it");
  return v;
}

// The member as text, or the fallback when it is absent or holds no truth
// (null, false, 0, "", [] or {}): a text as given, another value tidied.
std::string text_or(const Json& e, const char* key, const std::string& fallback) {
  const Json& v = core::json::member(e, key);
  if (!truthy(v)) return fallback;
  return v.is_string() ? v.get<std::string>() : tidy(v, SIZE_MAX);
}

// One saved extraction made from the user's entry.
Json saved_of(const Json& e) {
  if (!e.is_object()) throw core::ExitRequest("every extraction must be a JSON object");
  Json s = Json::object();
  s["name"] = tidy(e.contains("name") && truthy(e["name"]) ? e["name"] : Json(""), NAME_CHARS);
  s["kind"] = text_or(e, "kind", "xpath");
  s["expr"] = core::text::strip(text_or(e, "expr", ""));
  s["out"] = text_or(e, "out", "text");
  s["attr"] = core::text::strip(text_or(e, "attr", ""));
  return s;
}

// The value text of one page: tidied values, empty ones dropped, the first
// ten joined with " | ".
std::optional<std::string> value_text(const std::vector<std::string>& values) {
  std::vector<std::string> kept;
  for (const auto& v : values)
    if (auto t = tidy(std::string_view(v), VALUE_CHARS); !t.empty()) kept.push_back(std::move(t));
  if (kept.empty()) return std::nullopt;
  if (kept.size() > VALUES_KEPT) kept.resize(VALUES_KEPT);
  return core::text::join(kept, " | ");
}

Json stored_results(const fs::path& file) {
  // A results file that cannot be read back (torn, damaged) counts as
  // absent: the next run writes it again.
  if (auto text = core::fs::try_read(file)) {
    Json v = core::json::try_parse(*text);
    if (v.is_object()) return v;
  }
  return Json{{"values", Json::object()}};
}

}  // namespace

Json run_extractions(const std::string& run, const Json& lst) {
  const fs::path file = fs::path(run) / "extractions.json";
  if (!lst.is_array() || lst.empty()) {
    std::error_code ec;
    fs::remove(file, ec);
    return Json{{"values", Json::object()}};
  }
  const double t0 = core::time::monotonic();
  std::vector<std::pair<std::string, Extraction>> built;
  for (const auto& s : lst) built.emplace_back(s.value("name", ""), extractor(s));
  std::vector<core::json::ObjectBuilder> found(built.size());
  StoredHtml pages = stored_html(run);
  pages.walk([&](const std::string& url, const std::string& html) {
    for (size_t i = 0; i < built.size(); ++i)
      if (auto v = value_text(built[i].second.run(html))) found[i].at(url) = *v;
    return true;
  });
  Json values = Json::object();
  for (size_t i = 0; i < built.size(); ++i) values[built[i].first] = found[i].take();
  Json names = Json::array();
  for (const auto& [name, ex] : built) names.push_back(name);
  size_t limited = 0;
  for (const auto& [name, ex] : built) limited += *ex.limited;
  Json res = Json::object();
  res["values"] = std::move(values);
  res["names"] = std::move(names);
  res["on"] = vekra_paths::unpad(core::time::chicago_stamp(core::time::now(), "%B %d, %Y, %I:%M %p"));
  res["seconds"] = std::round((core::time::monotonic() - t0) * 100) / 100;
  if (limited)
    res["note"] = "a pattern gave up on " + std::to_string(limited) + " page" + (limited == 1 ? "" : "s") +
                  " after too many steps (no value there): make it more specific";
  core::fs::write_atomic(file, core::json::dumps(res));
  return res;
}

Json extractions(const std::string& runs, const std::string& data, const std::string& action, const std::string& arg,
                 const std::string& text) {
  auto folder = vekra_paths::run_folder(runs, arg);
  if (!folder) throw core::ExitRequest("no crawl named " + arg + " in runs/");
  const std::string host = host_of_run(*folder);
  Json lists;
  if (action == "put") {
    Json input = core::json::parse(core::text::strip(text).empty() ? "[]" : text);
    if (!input.is_array()) throw core::ExitRequest("the extractions must be a JSON list");
    Json fresh = Json::array();
    std::set<std::string> seen;
    for (size_t i = 0; i < input.size() && i < MAX_SAVED; ++i) {
      Json s = saved_of(input[i]);
      const std::string name = s["name"];
      if (name.empty()) throw core::ExitRequest("every extraction needs a name");
      if (!seen.insert(core::text::lower(name)).second) throw core::ExitRequest("two extractions are named " + name);
      extractor(s);
      fresh.push_back(std::move(s));
    }
    // Read, change and write under one lock: two saves for two sites at
    // once keep both lists.
    vekra_paths::DataLock lock(data, "extractors");
    lock.lock();
    lists = load_extractors(data);
    if (fresh.empty()) lists.erase(host);
    else lists[host] = std::move(fresh);
    core::fs::ensure_dir(data);
    core::fs::write_atomic(extractors_file(data), core::json::dumps_indent(lists, 1));
    lock.unlock();
  } else {
    lists = load_extractors(data);
  }
  Json mine = lists.contains(host) && lists[host].is_array() ? lists[host] : Json::array();
  Json res = action == "put" || action == "run" ? run_extractions(*folder, mine)
                                                : stored_results(fs::path(*folder) / "extractions.json");
  Json ans = Json::object();
  ans["host"] = host;
  ans["extractors"] = mine;
  for (auto& [k, v] : res.items()) ans[k] = v;
  return ans;
}

void after_crawl(const std::string& runs, const std::string& data, const std::string& run) {
  try {
    vekra_reports::link_score(runs, run);
  } catch (const std::exception& e) {
    core::out::info(std::string("link score skipped: ") + e.what());
  }
  try {
    Json lists = load_extractors(data);
    const std::string host = host_of_run(run);
    if (!lists.contains(host) || !lists[host].is_array() || lists[host].empty()) return;
    const Json& mine = lists[host];
    Json res = run_extractions(run, mine);
    const size_t n = mine.size();
    core::out::info("custom extraction: " + std::to_string(n) + " extraction" + (n == 1 ? "" : "s") +
                    " over the HTML pages, " + core::json::float_repr(res.value("seconds", 0.0)) + " s");
    if (res.contains("note")) core::out::info("custom extraction: " + res["note"].get<std::string>());
  } catch (const core::ExitRequest& e) {
    core::out::info(std::string("custom extraction skipped: ") + (e.message ? *e.message : std::string("stopped")));
  } catch (const std::exception& e) {
    core::out::info(std::string("custom extraction skipped: ") + e.what());
  }
}

}  // namespace vekra_extract
