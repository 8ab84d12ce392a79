// Bing Webmaster Tools: the named keys in the secret store, the sites of a
// key, and the pull of page and query statistics and AI Performance exports.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "core/base64.h"
#include "core/csv.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace settings = vekra_crawldb::settings;
namespace source_rows = vekra_crawldb::source_rows;

namespace {

// The mark that tells the two stored forms apart: with it, the rest is base64 of a JSON list of
// keys; without it, the whole value is one bare key.
constexpr std::string_view PREFIX = "vekra-keys:";

// Null, "", false, 0, [] and {} all count as blank. The text "0" does not.
bool blank(const Json& v) {
  return v.is_null() || (v.is_string() && v.get<std::string>().empty()) || (v.is_boolean() && !v.get<bool>()) ||
         (v.is_number() && v.get<double>() == 0) || (v.is_structured() && v.empty());
}

}  // namespace

// Reads both stored forms into one list of objects. A value that does not decode, does not parse
// or is no list gives an empty list, just as an empty store does, so callers can't tell the cases
// apart.
Json bing_keys(const Secrets& s) {
  auto raw = s.get(std::string(BING_ITEM));
  if (!raw || raw->empty()) return Json::array();
  if (raw->rfind(PREFIX, 0) != 0) return Json::array({Json{{"name", "Your first key"}, {"key", *raw}}});
  auto bytes = core::base64::decode(raw->substr(PREFIX.size()));
  if (!bytes) return Json::array();
  Json list = core::json::try_parse(*bytes);
  if (list.is_discarded() || !list.is_array()) return Json::array();
  Json out = Json::array();
  for (const auto& e : list) {
    // One entry that is no object voids the whole list, while an object without a usable key is
    // only left out.
    if (!e.is_object()) return Json::array();
    if (e.contains("key") && !blank(e["key"])) out.push_back(e);
  }
  return out;
}

// Replaces the stored list whole, with nothing merged in. The lock covers the delete as well as
// the write; bing_keys reads without it.
void bing_keys_write(const Services& sv, const Json& keys) {
  vekra_paths::DataLock lock(sv.data_dir, std::string(BING_ITEM));
  std::lock_guard held(lock);
  if (!keys.is_array() || keys.empty()) {
    sv.secrets.del(std::string(BING_ITEM));
    return;
  }
  keychain_write(sv.secrets, std::string(BING_ITEM), std::string(BING_LABEL),
                 std::string(PREFIX) + core::base64::encode(core::json::dumps(keys)));
}

// Nullopt means the question failed; an empty vector means it was answered and named no sites.
// Exceptions end as nullopt too, even the out_of_range that replace throws when the endpoint has
// no {method}.
std::optional<std::vector<Json>> bing_sites(const Services& sv, const std::string& key, double timeout) {
  try {
    std::string url = sv.endpoints.bing;
    url.replace(url.find("{method}"), 8, "GetUserSites");
    // The template's own query is cut off, since this question names no site:
    // ".../json/{method}?siteUrl={site}&apikey={key}" becomes ".../json/GetUserSites?apikey=...".
    // Without a "?" the whole address stays.
    url = url.substr(0, url.find('?')) + "?apikey=" + core::text::percent_encode(key, "_.-~/");
    core::http::Request req;
    req.url = url;
    req.connect_timeout = timeout;
    req.read_timeout = timeout;
    // A peer that trickles bytes must not hold the exchange for ever.
    req.total_timeout = timeout;
    auto r = core::http::request(req);
    if (r.status < 200 || r.status > 299) return std::nullopt;
    Json a = core::json::parse(r.body);
    if (!a.is_object()) return std::nullopt;
    std::vector<Json> out;
    if (a.contains("d") && a["d"].is_array()) {
      for (const auto& site : a["d"]) {
        if (!site.is_object()) return std::nullopt;
        // A site without an address keeps its place as null, so the result is as long as the
        // answer's list.
        out.push_back(site.contains("Url") ? site["Url"] : Json());
      }
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string bare_host(const std::optional<std::string>& u) {
  std::string s = core::text::lower(u.value_or(""));
  if (s.rfind("https://", 0) == 0) s.erase(0, 8);
  else if (s.rfind("http://", 0) == 0) s.erase(0, 7);
  if (s.rfind("www.", 0) == 0) s.erase(0, 4);
  return s.substr(0, s.find('/'));
}

// Asks with each key in stored order and stops at the first whose sites include this host, so the
// order decides when two keys cover it. A key whose question fails counts as having no sites.
std::optional<std::string> bing_key_for(const Services& sv, const std::optional<std::string>& site) {
  Json keys = bing_keys(sv.secrets);
  const std::string h = bare_host(site);
  for (const auto& e : keys) {
    std::string key = e["key"].is_string() ? e["key"].get<std::string>() : core::json::dumps(e["key"]);
    auto sites = bing_sites(sv, key).value_or(std::vector<Json>{});
    for (const auto& s : sites)
      if (bare_host(s.is_string() ? std::optional<std::string>(s.get<std::string>()) : std::nullopt) == h) return key;
  }
  // With no match the first key is still used, and a refusal then shows up in the status that bing
  // writes. The empty list must be ruled out before keys[0] is read.
  if (keys.empty()) return std::nullopt;
  const Json& k = keys[0]["key"];
  return k.is_string() ? k.get<std::string>() : core::json::dumps(k);
}

std::vector<Row> read_export(const std::string& path) {
  std::string text = core::fs::read_text(path);
  // A byte order mark left in place would become part of the first column's name, and ai_kind
  // would not find that column.
  if (text.rfind(std::string(core::csv::BOM), 0) == 0) text.erase(0, core::csv::BOM.size());
  if (!core::text::is_utf8(text))
    throw core::Error("UnicodeDecodeError",
                      "the export " + path + " is not UTF-8: save it as UTF-8 CSV and add it again");
  auto records = core::csv::read(text);
  std::vector<Row> rows;
  if (records.empty()) return rows;
  std::vector<std::string> head;
  // Names are trimmed and lowercased, so " Grounding Query" matches the lowercase names ai_kind
  // looks for.
  for (const auto& h : records[0]) head.push_back(core::text::lower(core::text::strip(h)));
  for (size_t r = 1; r < records.size(); ++r) {
    Row row;
    for (size_t i = 0; i < head.size(); ++i) {
      if (head[i].empty()) continue;
      // A short record is filled up with empty cells and surplus cells are dropped, so all rows of
      // a file have the same columns. That is why ai_kind can judge by the first row alone.
      row.emplace_back(head[i], i < records[r].size() ? core::text::strip(records[r][i]) : "");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// Nullopt means there is no such column; an empty string means the cell is empty. Of two columns
// with one name the first is taken.
std::optional<std::string> cell(const Row& r, const std::string& name) {
  for (const auto& [k, v] : r)
    if (k == name) return v;
  return std::nullopt;
}

}  // namespace

// The order of the tests decides for files with several of these columns: one with both "query"
// and "page" is ai_query.
std::pair<std::string, std::function<std::string(const Row&)>> ai_kind(const std::vector<Row>& rows) {
  auto has = [&](const char* name) { return !rows.empty() && cell(rows[0], name).has_value(); };
  std::string kind;
  std::vector<std::string> cols;
  if (has("grounding query") || has("query")) {
    kind = "ai_query";
    cols = {"grounding query", "query"};
  } else if (has("topic")) {
    kind = "ai_topic";
    cols = {"topic"};
  } else if (has("page") || has("url")) {
    kind = "ai_page";
    cols = {"page", "url"};
  } else {
    kind = "ai_day";
  }
  // The columns are captured by value because the function outlives this call. It takes the first
  // filled cell, then the date: an empty "grounding query" beside "query" = "shoes" gives "shoes".
  // For ai_day the column list is empty, so the date is the key.
  auto key_of = [cols](const Row& r) {
    for (const auto& c : cols)
      if (auto v = cell(r, c); v && !v->empty()) return *v;
    if (auto d = cell(r, "date"); d && !d->empty()) return *d;
    return std::string();
  };
  return {kind, key_of};
}

void bing(const Services& sv, core::sqlite::Db& db, const std::string&, const PullOptions& a, Calls& calls) {
  const std::string start = site_of(db);
  std::string site = a.site && !a.site->empty() ? *a.site : core::url::resolve(start, "/").value_or(start);
  std::optional<std::string> key;
  // A replay looks up no key, because the search would ask Bing over the network.
  if (!calls.recorded) key = bing_key_for(sv, site);
  const bool exports = a.ai_export && !a.ai_export->empty();
  if (!calls.recorded && !key && !exports) {
    setting(db, settings::SOURCE_BING, "not connected: needs a Bing Webmaster Tools API key (Settings, Connections)");
    return;
  }
  int64_t n = 0;
  bool pages_kept = false;
  std::vector<std::string> refused;
  auto address = [&](const char* method) {
    std::string u = sv.endpoints.bing;
    u.replace(u.find("{method}"), 8, method);
    // Nothing is exempt from escaping here, so the ":" and "/" of the site are encoded too. Braces
    // are encoded as well, so a site's text can't be mistaken for the {key} replaced next.
    u.replace(u.find("{site}"), 6, core::text::percent_encode(site, ""));
    u.replace(u.find("{key}"), 5, core::text::percent_encode(key.value_or(""), ""));
    return u;
  };
  auto rows_of = [](const std::optional<Json>& ans) {
    if (ans && ans->is_object() && ans->contains("d") && (*ans)["d"].is_array()) return (*ans)["d"];
    return Json::array();
  };
  auto stats = [](const Json& r) {
    Json d = Json::object();
    d["clicks"] = r.is_object() && r.contains("Clicks") ? r["Clicks"] : Json(0);
    d["impressions"] = r.is_object() && r.contains("Impressions") ? r["Impressions"] : Json(0);
    return d;
  };
  // Both pulls take the row key from "Query", the page statistics included.
  auto query_of = [](const Json& r) {
    return r.is_object() && r.contains("Query") && r["Query"].is_string() ? r["Query"].get<std::string>() : "";
  };
  // Nullopt means a usable answer. Otherwise the text completes a method name, as in "GetPageStats
  // answered 503"; a code that is text, such as "no answer", gives "did not answer".
  auto failure = [](const std::optional<Json>& ans) -> std::optional<std::string> {
    if (!ans) return "gave no answer";
    if (ans->is_object() && ans->contains("error") && !(*ans)["error"].empty()) {
      Json code = (*ans)["error"].is_object() ? (*ans)["error"].value("code", Json()) : Json();
      if (code.is_number_integer()) return "answered " + std::to_string(code.get<int64_t>());
      return "did not answer";
    }
    return std::nullopt;
  };
  if (key || calls.recorded) {
    auto pages = calls.json("bing-GetPageStats", address("GetPageStats"));
    auto why = failure(pages);
    // A refused or missing answer keeps the earlier rows: deleting them would
    // read as a site without Bing traffic.
    if (!why || calls.recorded) {
      begin(db);
      // The old rows go first because put adds a row even when the same one is there. In a replay
      // a missing recording also clears them, and the count is then 0.
      source_rows::clear(db, "bing", "page");
      for (const auto& r : rows_of(pages)) {
        put(db, "bing", "page", query_of(r), stats(r));
        ++n;
      }
    }
    if (why && !calls.recorded) {
      refused.push_back("GetPageStats " + *why);
      pages_kept = true;
    }
    auto queries = calls.json("bing-GetQueryStats", address("GetQueryStats"));
    auto qwhy = failure(queries);
    if (!qwhy || calls.recorded) {
      begin(db);
      source_rows::clear(db, "bing", "query");
      for (const auto& r : rows_of(queries)) put(db, "bing", "query", query_of(r), stats(r));
    }
    if (qwhy && !calls.recorded) refused.push_back("GetQueryStats " + *qwhy);
  }
  std::vector<std::string> files;
  if (exports) {
    files = *a.ai_export;
  } else if (calls.recorded) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(*calls.recorded, ec)) {
      std::string name = e.path().filename().string();
      // 12 is the length of "bing-ai-" plus ".csv", so the start and the ending can't overlap and
      // substr stays in range.
      if (name.rfind("bing-ai-", 0) == 0 && name.size() >= 12 && name.substr(name.size() - 4) == ".csv")
        files.push_back(e.path().string());
    }
    // Directory order is unspecified. Sorting makes it certain which file comes last, and the last
    // one of a kind is the one whose rows stay.
    std::sort(files.begin(), files.end());
  }
  for (const auto& f : files) {
    auto rows = read_export(f);
    // A file with only a header is passed over before the clear, so the earlier rows of its kind
    // remain.
    if (rows.empty()) continue;
    auto [kind, key_of] = ai_kind(rows);
    begin(db);
    source_rows::clear(db, "bing", kind);
    for (const auto& r : rows) {
      Json d = Json::object();
      for (const auto& [k, v] : r) d[k] = v;
      put(db, "bing", kind, key_of(r), d);
    }
  }
  // When no pages were asked for, or the answer was refused, the number comes from the stored
  // rows, so the status still tells what the table holds.
  if (!(key || calls.recorded) || pages_kept) n = source_rows::count(db, "bing", "page");
  const std::map<std::string, int64_t> kinds = source_rows::kind_counts(db, "bing", "ai_%");
  static const std::map<std::string, std::string> names = {
      {"ai_query", "grounding queries"}, {"ai_topic", "topics"}, {"ai_page", "cited pages"}, {"ai_day", "days"}};
  std::string status = site + ": " + core::text::group_thousands(n) + " pages with Bing traffic";
  if (!refused.empty()) status += " (" + core::text::join(refused, ", ") + "; the rows of before are kept)";
  if (kinds.empty()) {
    status += ", no AI Performance export (CSV) added";
  } else {
    std::vector<std::string> items;
    // The counts come from the table, so exports of earlier pulls appear too. The at call throws
    // for a kind missing from names: a new kind in ai_kind needs an entry there.
    for (const auto& [k, c] : kinds) items.push_back(names.at(k) + " (" + std::to_string(c) + " rows)");
    status += ", AI Performance exports: " + core::text::join(items, ", ");
  }
  setting(db, settings::SOURCE_BING, status);
}

}  // namespace vekra_sources
