// What a site has on this computer: its finished crawls, its stored work
// (action plan, analyses, market study) and the export files of its crawls.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_link/detail.h"
#include "vekra_link/vekra_link.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_link {

namespace fs = std::filesystem;
using detail::empty_value;
using detail::member;
using detail::member_else;

namespace {

// A number read from a settings text as Python's float() reads it; 0 for
// a missing, empty or unreadable one.
double number_of(const std::optional<std::string>& v) {
  if (!v || v->empty()) return 0;
  // Infinity and NaN count as 0 as well: a NaN start time would break the strict ordering that the
  // sort in crawls_of relies on.
  const auto n = core::text::parse_number(*v, true);
  return n && std::isfinite(*n) ? *n : 0;
}

// A JSON file of stored work, or nullopt when it does not read: missing,
// not to be opened, not UTF-8, a byte-order mark, not JSON.
std::optional<Json> read_json(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  auto bytes = core::fs::try_read(p);
  if (!bytes || bytes->starts_with("\xEF\xBB\xBF") || !core::text::is_utf8(*bytes)) return std::nullopt;
  Json v = core::json::try_parse(*bytes);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// A stored file that does not read is treated as absent by its callers, but one that parses into
// the wrong shape ends the whole call with this error, which names the file.
[[noreturn]] void wrong_shape(const fs::path& p, const std::string& what) {
  throw core::Error("ValueError", p.string() + ": " + what);
}

// A stored number that orders records: empty counts as 0; anything else
// that is no number is a fault of the file.
double order_number(const Json& v, const fs::path& p, const char* name) {
  if (empty_value(v)) return 0;
  if (!v.is_number()) wrong_shape(p, std::string("\"") + name + "\" is no number");
  return v.get<double>();
}

// Text as an analysis is shown: bad UTF-8 as U+FFFD, every line end as LF.
std::string analysis_text(const std::string& bytes) {
  const std::string t = core::text::valid_utf8(bytes);
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    // A CR gives one LF and swallows an LF right behind it, so "a\r\nb\rc" becomes "a\nb\nc". The
    // bound check covers a CR that is the last character.
    if (t[i] == '\r') {
      out += '\n';
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}

// The value decides, not the presence of the key: {"plan": 0} or {"analysis": ""} asks for
// nothing, just as leaving the key out does.
bool wants(const Json& want, const char* part) { return !empty_value(member(want, part)); }

}  // namespace

std::optional<std::string> CrawlPair::get(std::string_view key) const {
  // The settings are a list of pairs, so the first of two equal keys wins. An absent key gives
  // nullopt, while a stored empty text comes back as an empty text.
  for (const auto& [k, v] : settings)
    if (k == key) return v;
  return std::nullopt;
}

double started_at(const CrawlPair& c) { return number_of(c.get("started_at")); }

std::vector<CrawlPair> crawls_of(const Settings& s, const std::string& host) {
  std::vector<CrawlPair> kept;
  std::error_code ec;
  // Without this test a missing runs folder would make the directory iterator throw; here it means
  // no crawls.
  if (!fs::is_directory(s.RUNS, ec)) return kept;
  static const core::regex::Regex START(R"(^[a-z]+://([^/:?#]+))", core::regex::IGNORECASE);
  for (const auto& entry : fs::directory_iterator(s.RUNS)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || name[0] == '_') continue;
    const fs::path db_file = vekra_crawldb::file_of(entry.path());
    // The ledger marks a crawl as finished: a run that has its database but no ledger.json yet
    // stays out until that file appears.
    if (!fs::is_regular_file(db_file, ec) || !fs::exists(entry.path() / "ledger.json", ec)) continue;
    CrawlPair pair{name, {}};
    try {
      // Opened as a plain file name, so "?", "#" and "%" in a folder's name
      // are only characters; a writer's lock is waited for 5 seconds.
      core::sqlite::Db db = core::sqlite::open_ro(db_file.string(), std::chrono::seconds(5));
      pair.settings = vekra_crawldb::settings::texts(db);
    } catch (const core::sqlite::Error&) {
      continue;  // not a crawl's database, or locked beyond the wait
    }
    const std::string start = pair.get("start").value_or("");
    auto m = core::regex::search_or_none(START, start);
    if (!m || bare(m->view(1)) != host) continue;
    kept.push_back(std::move(pair));
  }
  // The sort is stable, so crawls with equal times, among them those counted as 0, keep the order
  // in which the directory listing gave them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const CrawlPair& a, const CrawlPair& b) { return started_at(a) > started_at(b); });
  return kept;
}

std::string label_of(const CrawlPair& c) {
  const double t = started_at(c);
  if (t == 0) return "Crawl";
  // The time is told in Chicago's zone whatever zone the computer is set to: 1780322700 reads
  // "Crawl of Jun 1, 2026, 9:05 AM".
  const core::time::Civil ct = core::time::chicago(t);
  return vekra_paths::fmt_time(vekra_paths::DateTime{ct.year, ct.month, ct.day, ct.hour, ct.minute, ct.second},
                               "Crawl of %b %-d, %Y, %-I:%M %p");
}

// A plan or analysis list that ends up empty leaves its key out of the result, whereas a market
// study that reads gives "competitors" even when its values are all empty.
Json labs_of(const Settings& s, const std::string& host, const Json& want) {
  Json labs = Json::object();
  const fs::path data(s.DATA);
  // The property views and the market study name a property's files by a
  // cleaned host; a host that cleans to nothing has no stored work.
  const std::string view = vekra_paths::view_key(host);
  // The two keys are not interchangeable: "localhost:8080" has its plan in localhost_8080.json but
  // its study in the folder localhost.
  const std::string market = vekra_paths::market_key(host);

  if (wants(want, "plan") && !view.empty()) {
    const fs::path p = data / "plans" / (view + ".json");
    if (auto doc = read_json(p)) {
      if (!doc->is_object()) wrong_shape(p, "the plan is no object");
      const Json items = member_else(*doc, "items", Json::array());
      if (!items.is_array()) wrong_shape(p, "\"items\" is no list");
      Json out = Json::array();
      for (const Json& it : items) {
        if (!it.is_object()) wrong_shape(p, "an item is no object");
        Json item = Json::object();
        // Only these seven fields leave the plan, so anything else stored in an item stays behind.
        // A field the item lacks comes out as null, which gives every item the same keys.
        for (const char* k : {"title", "check", "status", "owner", "note", "why", "done"}) item[k] = member(it, k);
        out.push_back(std::move(item));
      }
      if (!out.empty()) labs["plan"] = Json{{"items", std::move(out)}, {"saved", member(*doc, "saved")}};
    }
  }

  if (wants(want, "analysis") && !view.empty()) {
    const fs::path folder = data / "analyses" / view;
    const fs::path index_path = folder / "index.json";
    // The index decides what is shown: a file in the folder that it does not name is ignored, and
    // an index that does not read counts as an empty list.
    const Json index = read_json(index_path).value_or(Json::array());
    if (!index.is_array()) wrong_shape(index_path, "the index is no list");
    Json out = Json::array();
    for (const Json& e : index) {
      if (!e.is_object()) wrong_shape(index_path, "an entry is no object");
      // Only the last part of the stored name is used, so an entry such as "../x/two.txt" is
      // looked for as "two.txt" in this site's own folder.
      const std::string name = detail::last_component(detail::text_of(member_else(e, "file", "")));
      const Json& kind = member(e, "kind");
      if (!kind.is_string() || (kind != "md" && kind != "txt")) continue;
      const fs::path file = folder / name;
      std::error_code ec;
      if (name.empty() || !fs::is_regular_file(file, ec)) continue;
      const auto size = fs::file_size(file, ec);
      // The largest file taken is 1,999,999 bytes. A bigger one, or one whose size cannot be had,
      // is passed over without failing the call.
      if (ec || size >= 2000000) continue;
      Json entry = Json::object();
      entry["title"] = member_else(e, "title", "");
      entry["by"] = member_else(e, "by", "");
      entry["added"] = member(e, "added");
      entry["text"] = analysis_text(core::fs::read_file(file));
      out.push_back(std::move(entry));
    }
    if (!out.empty()) labs["analysis"] = std::move(out);
  }

  if (wants(want, "competitors") && !market.empty()) {
    const fs::path p = data / "market" / market / "latest.json";
    if (auto doc = read_json(p)) {
      if (!doc->is_object()) wrong_shape(p, "the study is no object");
      const Json& m = member(*doc, "market");
      if (!empty_value(m) && !m.is_object()) wrong_shape(p, "\"market\" is no object");
      const Json gaps = member_else(*doc, "gaps", Json::array());
      if (!gaps.is_array()) wrong_shape(p, "\"gaps\" is no list");
      // Pointers are sorted instead of the gaps themselves, which saves copying each one. They
      // point into gaps, so that list must stay alive and unchanged until kept is filled.
      std::vector<std::pair<double, const Json*>> order;
      for (const Json& g : gaps) {
        if (!g.is_object()) wrong_shape(p, "a gap is no object");
        order.emplace_back(order_number(member(g, "volume"), p, "volume"), &g);
      }
      std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      Json kept = Json::array();
      // The cut comes after the sort, so the largest volumes survive: with GAPS at 100, a study of
      // 150 gaps loses the 50 that sort last.
      for (size_t i = 0; i < order.size() && i < GAPS; ++i) kept.push_back(*order[i].second);
      Json c = Json::object();
      c["at"] = member(*doc, "at");
      c["market"] = member_else(m, "name", "");
      c["listed"] = member_else(*doc, "listed", Json::array());
      c["domains"] = member_else(*doc, "domains", Json::object());
      c["gaps"] = std::move(kept);
      labs["competitors"] = std::move(c);
    }
  }
  return labs;
}

// A run may be named twice or have no files.json: the repeats fall to the path check at the end,
// and a list that does not read adds nothing.
Json files_of(const Settings& s, const std::vector<std::string>& runs) {
  struct Found {
    // The sort key, with 0 for an empty time; the record keeps the stored value, which may be
    // null.
    double at;
    Json record;
  };
  std::vector<Found> found;
  for (const std::string& run : runs) {
    const fs::path list = fs::path(s.RUNS) / run / "files.json";
    auto doc = read_json(list);
    if (!doc) continue;
    if (!doc->is_array()) wrong_shape(list, "the list is no list");
    for (const Json& e : *doc) {
      if (!e.is_object()) wrong_shape(list, "an entry is no object");
      const std::string path = detail::text_of(member_else(e, "path", ""));
      const Json& where = member(e, "where");
      std::error_code ec;
      // These tests come before "at" is read, so a malformed time fails the call only for an entry
      // that would otherwise be listed.
      if (!where.is_string() || where != "here" || path.empty() || !fs::is_regular_file(path, ec)) continue;
      const double at = order_number(member(e, "at"), list, "at");
      const auto bytes = fs::file_size(path);  // a file gone since the test above fails the call
      Json r = Json::object();
      r["run"] = run;
      r["path"] = path;
      r["name"] = detail::last_component(path);
      r["kind"] = member_else(e, "kind", "");
      r["bytes"] = static_cast<int64_t>(bytes);
      r["at"] = member(e, "at");
      found.push_back({at, std::move(r)});
    }
  }
  // Newest first also decides which duplicate survives: the loop below keeps the first entry it
  // meets for a path. On equal times that is the one from the earlier run in the caller's list.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at > b.at; });
  Json out = Json::array();
  std::vector<std::string> seen;
  for (auto& f : found) {
    // p refers into f.record, so the path must be copied into seen before the record is moved out.
    const std::string& p = f.record["path"].get_ref<const std::string&>();
    if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
    seen.push_back(p);
    out.push_back(std::move(f.record));
  }
  return out;
}

}  // namespace vekra_link
