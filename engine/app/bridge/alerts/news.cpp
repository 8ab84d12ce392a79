// The search news digest: the status dashboard's incidents (JSON) and the
// blog and documentation-updates feeds (RSS), each read on its own, kept
// six hours in news.json.
//
// The feeds come from outside, so they are parsed without entity
// substitution, DTD loading or network access (core::html's XML reader),
// and a body above 5 MB is a failure of its source: an external entity
// never brings a local file's text into a title, and an entity bomb never
// grows past libxml2's amplification guard.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

#include "app/bridge/alerts/alerts.h"
#include "app/bridge/base/base.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/html.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge::alerts {

namespace fs = std::filesystem;

namespace {

// Answers from news.json while the stored digest is recent enough, and otherwise builds a new
// digest from three fetches. The new digest starts with empty arrays that the readers fill in
// place, so a source that throws still leaves its array there and adds its label and failure kind
// to the error text. When updates, blog and docs all come back empty, an existing cache is
// returned instead and the file stays as it was. Addresses, clock and time-out travel in the News
// value, so a caller can replace them.
constexpr std::string_view DASHBOARD_ROOT = "https://status.search.google.com/";
constexpr std::string_view DEVELOPER_ROOT = "https://developers.google.com/";
constexpr std::string_view USER_AGENT = "Vekra SEO Platform (+https://vekra.app)";
constexpr double HISTORY_DAYS = 63072000;  // 730 days in seconds
// UPDATES and HISTORY bound the entries written; BLOG and DOCS bound the items looked at, before
// links are filtered. TITLE counts characters.
constexpr size_t UPDATES = 4, HISTORY = 80, BLOG = 3, DOCS = 6, TITLE = 200;

// The short name of a failure's kind, never its message.
std::string kind_of(const std::exception& e) {
  // A core::Error brings its own kind, such as the HTTPError thrown by fetch. An exception of none
  // of these types ends as ValueError.
  if (auto* ce = dynamic_cast<const core::Error*>(&e)) return ce->kind();
  if (dynamic_cast<const core::json::ParseError*>(&e)) return "JSONDecodeError";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  return "ValueError";
}

std::string fetch(const News& nw, const std::string& url) {
  core::http::Request req;
  req.url = url;
  req.headers.set("User-Agent", std::string(USER_AGENT));
  req.connect_timeout = nw.timeout;
  req.read_timeout = nw.timeout;
  req.max_body = NEWS_BODY_MAX;
  // Runs after the settings above, so the hook can override the header, the time-outs and the body
  // limit.
  if (nw.prepare) nw.prepare(req);
  core::http::Response r = core::http::request(req);
  if (r.status >= 400) throw core::Error("HTTPError", "HTTP " + std::to_string(r.status));
  return std::move(r.body);
}

// A field as text: missing, null, false, zero and empty values are empty.
std::string field(const Json& o, const char* key) {
  const Json& v = core::json::member(o, key);
  if (!core::json::truthy(v)) return "";
  return v.is_string() ? v.get<std::string>() : core::json::text_form(v);
}

Json incident_entry(const Json& inc, const News& nw) {
  std::string uri = field(inc, "uri");
  // The root already ends in a slash, so "//incidents/abc" becomes "incidents/abc" before they are
  // joined. An empty uri, or one of slashes alone, is erased whole and the link is the root
  // itself.
  uri.erase(0, uri.find_first_not_of('/') == std::string::npos ? uri.size() : uri.find_first_not_of('/'));
  Json e = Json::object();
  e["title"] = core::text::cut(field(inc, "external_desc"), TITLE);
  e["kind"] = field(inc, "service_name");
  e["begin"] = core::text::cut(field(inc, "begin"), 10);
  e["end"] = core::text::cut(field(inc, "end"), 10);
  e["url"] = nw.dashboard_root + uri;
  return e;
}

void read_status(const News& nw, double now, Json& out) {
  const Json list = core::json::parse(fetch(nw, nw.status));
  if (!list.is_array()) throw core::Error("TypeError", "the incidents are not a list");
  // The pointers refer into list, which must outlive them unchanged. Checking every incident
  // before the first append means a malformed one leaves updates and history empty.
  std::vector<std::pair<std::string, const Json*>> sorted;
  for (const auto& inc : list) {
    if (!inc.is_object()) throw core::Error("TypeError", "an incident is not an object");
    sorted.emplace_back(field(inc, "begin"), &inc);
  }
  // Begin texts are compared as text, newest first. A missing begin is the empty string and sorts
  // last.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < sorted.size() && i < UPDATES; ++i)
    out["updates"].push_back(incident_entry(*sorted[i].second, nw));
  // With a clock at 2024-12-24 the oldest day kept is 2022-12-25. That day itself still counts,
  // and an empty begin compares below any date, so it stays out.
  const std::string cut = core::time::local_stamp(now - HISTORY_DAYS, "%Y-%m-%d");
  for (const auto& [begin, inc] : sorted) {
    if (out["history"].size() == HISTORY) break;
    if (core::text::cut(begin, 10) >= cut) out["history"].push_back(incident_entry(*inc, nw));
  }
}

// "Wed, 02 Oct 2024" as 2024-10-02; anything else, or anything after the
// year, gives "".
std::string feed_date(const std::string& pub) {
  static const core::regex::Regex layout(
      R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun),\s+([0-9]{1,2})\s+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\s+([0-9]{4}))",
      core::regex::IGNORECASE);
  static constexpr std::string_view MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  // "Wed, 02 Oct 2024" is exactly 16 characters. With a one-digit day the cut takes in the space
  // after the year, so the full match fails and the date is empty.
  const std::string head = core::text::cut(pub, 16);
  const auto m = layout.fullmatch(head);
  if (!m) return "";
  const int day = std::stoi(m->group(2)), year = std::stoi(m->group(4));
  const std::string mon = core::text::lower(m->group(3));
  const int month = static_cast<int>(std::find(std::begin(MONTHS), std::end(MONTHS), mon) - std::begin(MONTHS)) + 1;
  static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table allows 29 days in February, so 29 February needs the leap test as well: 2024-02-29
  // passes, 2023-02-29 gives "". The layout also admits year 0000, refused here.
  if (year < 1 || day < 1 || day > DAYS[month - 1] || (month == 2 && day == 29 && !leap)) return "";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string child_text(const core::html::Node& item, std::string_view name) {
  const core::html::Node n = item.find(name);
  return n ? n.text_content() : "";
}

void read_feed(const News& nw, const std::string& url, size_t most, Json& into) {
  const std::string body = fetch(nw, url);
  const core::html::Document doc = core::html::Document::xml(body);
  // Matching on the local name finds items whether or not the feed declares a default namespace.
  const auto items = doc.xpath("//*[local-name()='item']");
  // The limit applies to the position in the feed: a skipped link uses up a place, and no later
  // item fills it.
  for (size_t i = 0; i < items.size() && i < most; ++i) {
    const std::string link = child_text(items[i], "link");
    if (!link.starts_with(nw.developer_root)) continue;
    Json e = Json::object();
    e["title"] = core::text::cut(child_text(items[i], "title"), TITLE);
    e["date"] = feed_date(child_text(items[i], "pubDate"));
    e["url"] = link;
    into.push_back(std::move(e));
  }
}

// Turns a missing, unreadable or malformed file into an empty object. Valid JSON of another shape
// passes through, and news() has to check it.
Json read_cache(const fs::path& file) {
  try {
    auto text = core::fs::try_read(file);
    if (!text || !core::text::is_utf8(*text)) return Json::object();
    return core::json::parse(*text);
  } catch (const std::exception&) {
    return Json::object();
  }
}

}  // namespace

News news_here(const std::string& data, const std::map<std::string, std::string>& src) {
  News nw;
  nw.data = data;
  auto at = [&](const char* key) {
    auto it = src.find(key);
    return it == src.end() ? std::string() : it->second;
  };
  nw.status = at("status");
  nw.blog = at("blog");
  nw.docs = at("docs");
  // The roots are fixed here, not taken from src, so entry links keep them even when the three
  // sources are read from elsewhere.
  nw.dashboard_root = DASHBOARD_ROOT;
  nw.developer_root = DEVELOPER_ROOT;
  return nw;
}

Json news(const std::string& action, const News& nw) {
  const fs::path file = fs::path(nw.data) / "news.json";
  // Read for a refresh too, because the old digest is the fallback when the sources bring nothing.
  const Json cache = read_cache(file);
  const double now = nw.now ? nw.now() : core::time::now();
  if (action != "refresh") {
    // A cache of another shape is not repaired here: the test fails on it.
    const Json& fetched = core::json::member(cache, "fetched");
    if (!cache.is_object() || (!fetched.is_null() && !fetched.is_number()))
      throw core::Error("TypeError", "news.json is not a news digest: refresh it");
    const double at = fetched.is_number() ? fetched.get<double>() : 0;
    // The comparison is strict: a digest exactly NEWS_FRESH seconds old is fetched again. A
    // fetched time ahead of the clock counts as fresh.
    if (at > now - NEWS_FRESH && cache.contains("history")) return cache;
  }
  Json out = Json::object();
  out["fetched"] = now;
  out["updates"] = Json::array();
  out["history"] = Json::array();
  out["blog"] = Json::array();
  out["docs"] = Json::array();
  std::vector<std::string> errors;
  try {
    read_status(nw, now, out);
  } catch (const std::exception& e) {
    errors.push_back("Search Status Dashboard: " + kind_of(e));
  }
  try {
    read_feed(nw, nw.blog, BLOG, out["blog"]);
  } catch (const std::exception& e) {
    errors.push_back("Search Central blog: " + kind_of(e));
  }
  try {
    read_feed(nw, nw.docs, DOCS, out["docs"]);
  } catch (const std::exception& e) {
    errors.push_back("Search Central documentation updates: " + kind_of(e));
  }
  out["error"] = core::text::join(errors, "; ");
  // History needs no test, as it is drawn from the same incidents as updates. The kept copy
  // carries the new error but the old fetched time, and is not saved, so a stale cache is tried
  // again on the next call.
  if (out["updates"].empty() && out["blog"].empty() && out["docs"].empty() && cache.is_object() && !cache.empty()) {
    Json kept = cache;
    kept["error"] = out["error"];
    return kept;
  }
  try {
    core::fs::ensure_dir(nw.data);
    core::fs::write_atomic(file, core::json::dumps(out));
  } catch (const std::exception&) {
    // The digest is still answered; the next call fetches again.
  }
  return out;
}

}  // namespace bridge::alerts
