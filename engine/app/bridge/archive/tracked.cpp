// Tracked searches: up to 25 searches per property with their daily
// history in gsc/KEY/tracked.json, one Search Console request per pull, the
// suggestions from the newest kept month, and the refresh the scheduled run
// and the alerts call.
#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "app/bridge/archive/archive.h"
#include "app/bridge/archive/requests.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge::archive {

namespace fs = std::filesystem;
using detail::at;

// Keeps a list of searches and their dated rows in one file per property, and offers reading,
// replacing and pulling through tracked. A put normalises the new list and carries over the
// history of searches that stay. A pull reads the list, asks Google for all of it in one request
// without holding the lock, then locks, reads the file again and merges the rows by date.
// tracked_refresh wraps this for unattended use: it reads first, pulls when the data is old enough
// or it is forced, and leaves the outcome in the caller's object.
std::string gsc_regex_escape(const std::string& q) {
  static const std::string special = "\\.^$|?*+()[]{}";
  std::string out;
  out.reserve(q.size());
  for (char c : q) {
    // Makes the search match literally inside the pattern: c++ becomes c\+\+, where the bare plus
    // signs would mean repetition.
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

namespace {

// Has the shape that load demands of a stored file. The null in pulled makes tracked_refresh treat
// the file as due.
Json new_file() {
  Json o = Json::object();
  o["queries"] = Json::array();
  o["days"] = Json::object();
  o["pulled"] = nullptr;
  return o;
}

// tracked.json as stored, or the new-file object when it cannot be read.
// A file of the wrong shape fails before anything is written.
Json load(const std::string& path, bool need_queries) {
  auto doc = detail::read_json_file(path);
  if (!doc) return new_file();
  if (!doc->is_object() || !doc->contains("days") || !(*doc)["days"].is_object())
    throw core::Error("ValueError", path + " is not a tracked-searches file: put the list of searches again");
  // Just put passes false, since it replaces the list anyway and so can restore a file that lacks
  // one.
  if (need_queries && (!doc->contains("queries") || !(*doc)["queries"].is_array()))
    throw core::Error("ValueError", path + " holds no list of searches: put the list of searches again");
  return *doc;
}

// Gives one form to searches that differ in case or spacing: "  Red   SHOES " becomes "red shoes".
// Pull lowers Google's texts before looking them up, so the stored texts have to be lower case.
std::string normalised(const Json& v) {
  const std::string t = v.is_string() ? v.get<std::string>() : core::json::as_text(v);
  return core::text::cut(core::text::lower(core::text::join(core::text::split(t), " ")), 200);
}

std::vector<std::string> texts(const Json& a) {
  std::vector<std::string> out;
  if (a.is_array())
    for (const auto& q : a) out.push_back(core::json::as_text(q));
  return out;
}

// Proposes untracked searches from the newest month file, summing rows that share a lower-case
// text. Suggestions are an extra to the tracked result, so a failure here, a malformed row
// included, gives an empty list instead of failing the whole call.
Json suggestions(const std::string& folder, const std::vector<std::string>& tracked_now) {
  try {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (is_month_name(e.path().filename().string())) names.push_back(e.path().filename().string());
    if (names.empty()) return Json::array();
    std::sort(names.begin(), names.end());
    auto doc = detail::read_json_file((fs::path(folder) / names.back()).string());
    if (!doc || !doc->is_object()) return Json::array();
    auto q = doc->find("queries");
    if (q == doc->end() || !q->is_array()) return Json::array();
    std::vector<std::string> order;
    std::unordered_map<std::string, std::array<Json, 3>> acc;
    for (const auto& r : *q) {
      const std::string t = core::text::lower(at(r, 0).get<std::string>());
      // The counts start as whole numbers so that detail::sum keeps them whole.
      auto [it, added] = acc.try_emplace(t, std::array<Json, 3>{Json(0), Json(0), Json(0.0)});
      if (added) order.push_back(t);
      auto& a = it->second;
      a[0] = detail::sum(a[0], at(r, 2));
      a[1] = detail::sum(a[1], at(r, 3));
      // Weights the position by impressions: 100 at position 5 and 300 at position 9 add up to
      // 3200, and 3200 / 400 gives 8. The calls of at above have already proved that r[3] exists.
      a[2] = detail::num(a[2]) + detail::num(at(r, 4)) * detail::num(r[3]);
    }
    const std::set<std::string> tracked_set(tracked_now.begin(), tracked_now.end());
    Json out = Json::array();
    for (const auto& t : order) {
      const auto& a = acc[t];
      const double imp = detail::num(a[1]);
      // No impressions means no average, and the division below would be by zero.
      if (imp == 0) continue;
      const double pos = detail::num(a[2]) / imp;
      // Both ends, 4 and 20, are kept. The test uses the unrounded position, so 3.96 is left out
      // although it would show as 4.0.
      if (pos < 4 || pos > 20 || tracked_set.count(t)) continue;
      Json s = Json::object();
      s["query"] = t;
      s["clicks"] = a[0];
      s["impressions"] = a[1];
      s["position"] = core::text::round_to(pos, 1);
      out.push_back(std::move(s));
    }
    // Most impressions first; equal counts keep the order in which the month file names them. The
    // cut to 40 must follow the sort, or it would drop strong searches.
    std::stable_sort(out.begin(), out.end(), [](const Json& x, const Json& y) {
      return detail::num(x["impressions"]) > detail::num(y["impressions"]);
    });
    if (out.size() > 40) out.erase(out.begin() + 40, out.end());
    return out;
  } catch (const std::exception&) {
    return Json::array();
  }
}

// Builds the new list without touching the file, so bad input fails before the lock is taken.
// Blank text means an empty list, which clears the tracking.
Json put_list(const std::string& text) {
  Json v = core::json::parse(core::text::strip(text).empty() ? "[]" : text);
  if (!v.is_array()) throw core::ExitRequest("a list of searches");
  std::vector<std::string> qs;
  std::set<std::string> seen;
  for (const auto& e : v) {
    const std::string raw = e.is_string() ? e.get<std::string>() : core::json::as_text(e);
    if (core::text::strip(raw).empty()) continue;
    std::string q = normalised(e);
    // Duplicates are found after normalising, and the first keeps its place: "Red Shoes" and "red
    // shoes" make one entry. The maximum below counts what remains.
    if (seen.insert(q).second) qs.push_back(std::move(q));
  }
  if (qs.size() > static_cast<size_t>(TRACKED_MAX))
    throw core::ExitRequest(std::to_string(TRACKED_MAX) + " tracked searches at most for one property");
  Json a = Json::array();
  for (auto& q : qs) a.push_back(std::move(q));
  return a;
}

// The merged history of one search: stored entries before the window, then
// the answer's entries of the window, one per date.
Json merged(const Json& stored, const std::map<std::string, Json>& fresh, const std::string& start) {
  std::map<std::string, Json> by_date;
  if (stored.is_array())
    for (const auto& e : stored) {
      const std::string d = at(e, 0).get<std::string>();
      // Stored entries from start onward are dropped even when the answer has none for their date,
      // so the window is replaced as a whole. With start 2024-05-06 the entry of 2024-05-05 stays
      // and that of 2024-05-06 goes.
      if (d < start) by_date[d] = e;
    }
  for (const auto& [d, e] : fresh) by_date[d] = e;
  Json out = Json::array();
  // The map is ordered by date text, so the history comes out oldest first.
  for (auto& [d, e] : by_date) out.push_back(std::move(e));
  return out;
}

// Expects a document that went through load: reading days from a constant object is valid only
// when the member exists, and load has checked that.
Json result_of(const std::string& key, const Json& doc, const std::string& folder) {
  Json out = Json::object();
  out["host"] = key;
  out["queries"] = doc.contains("queries") ? doc["queries"] : Json::array();
  out["days"] = doc["days"];
  out["pulled"] = doc.contains("pulled") ? doc["pulled"] : Json();
  out["max"] = TRACKED_MAX;
  out["suggest"] = suggestions(folder, texts(out["queries"]));
  return out;
}

}  // namespace

// Knows "put" and "pull"; another action reads and returns the stored state. Problems the user can
// settle, such as no property chosen, leave as ExitRequest.
Json tracked(const Env& env, const std::string& action, const std::optional<std::string>& host,
             const std::string& text) {
  const std::string key = archive_key(host);
  const std::string folder = archive_dir(env, "gsc", key);
  fs::create_directories(folder);
  const std::string path = (fs::path(folder) / "tracked.json").string();
  // Each read-change-write of one property's file holds its lock, so a list
  // put while a pull waits for Google is kept.
  vekra_paths::DataLock lock(env.data, "tracked-" + (key.empty() ? std::string("_") : key));

  if (action == "put") {
    Json list = put_list(text);
    std::lock_guard held(lock);
    Json doc = load(path, false);
    Json old_days = doc["days"];
    Json days = Json::object();
    for (const auto& q : list) {
      const std::string s = q.get<std::string>();
      // Days are rebuilt from the new list: a search that stays keeps its history, a new one
      // starts empty, and the history of a removed one is gone once the file is written.
      days[s] = old_days.contains(s) ? old_days[s] : Json::array();
    }
    doc["queries"] = std::move(list);
    doc["days"] = std::move(days);
    detail::write_json_file(path, doc);
    return result_of(key, doc, folder);
  }

  if (action != "pull") return result_of(key, load(path, true), folder);

  // Read without the lock, as it serves just to build the request; what gets written comes from
  // the second read below.
  const Json before = load(path, true);
  const std::vector<std::string> queries = texts(before["queries"]);
  if (queries.empty()) throw core::ExitRequest("no tracked searches: choose some first");
  const Json entry = site_entry(env, key);
  const std::string property = gsc_property(entry);
  if (property.empty())
    throw core::ExitRequest("choose the site's Google Search Console property in Settings, Connections");
  const core::time::Date td = today(env);
  const int64_t t = core::time::days_from_civil(td.year, td.month, td.day);
  bool any_history = false;
  // The empty arrays that put stores for new searches are not truthy and do not count as history.
  for (const auto& q : queries)
    if (auto it = before["days"].find(q); it != before["days"].end() && core::json::truthy(*it)) any_history = true;
  // With history, a pull on 2024-05-20 starts at 2024-05-06; without any it reaches back 480 days.
  const std::string start = date_text(core::time::civil_from_days(t - (any_history ? 14 : 480)));
  std::vector<std::string> escaped;
  for (const auto& q : queries) escaped.push_back(gsc_regex_escape(q));
  Json body = Json::object();
  body["startDate"] = start;
  body["endDate"] = date_text(td);
  // Google returns the keys in this order, and the loop over the rows reads the date at 0 and the
  // search at 1.
  body["dimensions"] = Json::array({"date", "query"});
  body["rowLimit"] = 25000;
  // Includes recent days whose figures may still change, which is why later pulls ask for the last
  // days again and replace them.
  body["dataState"] = "all";
  // The anchors and the group make the pattern match whole searches: "red shoes" does not bring in
  // "red shoes sale".
  body["dimensionFilterGroups"] = Json::array(
      {Json{{"filters", Json::array({Json{{"dimension", "query"},
                                          {"operator", "includingRegex"},
                                          {"expression", "^(" + core::text::join(escaped, "|") + ")$"}}})}}});
  const auto headers = google_headers(env, entry);
  Json answer;
  try {
    // Just an error status becomes an ExitRequest; a network failure or an answer that is not JSON
    // passes through as thrown. In either case the stored file is untouched.
    answer = detail::post(env, gsc_url(env, property), body, headers);
  } catch (const vekra_sources::HttpError& e) {
    throw core::ExitRequest("Google Search Console answered " + std::to_string(e.status) + " for " + property);
  }
  const std::set<std::string> asked(queries.begin(), queries.end());
  std::map<std::string, std::map<std::string, Json>> collected;
  if (auto rows = answer.find("rows"); rows != answer.end() && rows->is_array())
    for (const auto& r : *rows) {
      auto k = r.find("keys");
      if (k == r.end() || !k->is_array() || k->size() < 2)
        throw core::Error("ValueError", "a Search Console row without its date and search: " + core::json::dumps(r));
      const std::string q = core::text::lower(core::json::as_text((*k)[1]));
      // Keeps rows that match a requested search after lowering, so no history arises for a text
      // outside the list.
      if (!asked.count(q)) continue;
      const std::string d = core::json::as_text((*k)[0]);
      auto val = [&](const char* n) { return r.contains(n) ? r[n] : Json(0); };
      // The stored entry is date, clicks, impressions and position; merged finds the date at index
      // 0.
      collected[q][d] = Json::array({d, val("clicks"), val("impressions"), detail::rounded(val("position"), 1)});
    }

  // Taken after the answer has arrived, so a put does not have to wait for Google.
  std::lock_guard held(lock);
  // Read again: a list put meanwhile is the list that is kept.
  Json doc = load(path, true);
  Json days = Json::object();
  for (const auto& q : texts(doc["queries"])) {
    const Json stored = doc["days"].contains(q) ? doc["days"][q] : Json::array();
    // A search added while the request was out was not asked for. Its stored history is kept as it
    // is, since merging with nothing would erase the window.
    if (!asked.count(q)) {
      days[q] = stored;
      continue;
    }
    static const std::map<std::string, Json> none;
    auto c = collected.find(q);
    days[q] = merged(stored, c == collected.end() ? none : c->second, start);
  }
  doc["days"] = std::move(days);
  // Set once the answer has been merged, so a failed pull does not delay the next attempt.
  doc["pulled"] = env.now ? env.now() : core::time::now();
  doc["property"] = property;
  detail::write_json_file(path, doc);
  return result_of(key, doc, folder);
}

// Sets tracked in last after a pull, or tracked_error when an ExitRequest stopped it; with no
// searches, or data still fresh, last is unchanged. Other exceptions reach the caller. Forcing
// skips the age test but not the test for an empty list.
void tracked_refresh(const Env& env, const std::string& host, Json& last, bool force) {
  auto note = [&last](const core::ExitRequest& e) {
    last["tracked_error"] = core::text::cut(e.message.value_or(""), 200);
  };
  Json got;
  try {
    got = tracked(env, "get", host);
  } catch (const core::ExitRequest& e) {
    note(e);
    return;
  }
  if (!core::json::truthy(got["queries"])) return;
  if (!force) {
    // A file not yet pulled holds null here and counts as time 0, which makes it due.
    const double pulled = got["pulled"].is_number() ? got["pulled"].get<double>() : 0;
    const double now = env.now ? env.now() : core::time::now();
    // An age of exactly TRACKED_EVERY still waits.
    if (!(now - pulled > TRACKED_EVERY)) return;
  }
  try {
    tracked(env, "pull", host);
  } catch (const core::ExitRequest& e) {
    note(e);
    return;
  }
  last["tracked"] = true;
}

}  // namespace bridge::archive
