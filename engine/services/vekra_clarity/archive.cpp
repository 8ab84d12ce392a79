// The daily archive: one JSON file per site and pull in DATA/clarity/SITE,
// the kept AI Visibility answer beside them, and the pulls that fill both.
//
// A pull of a site holds the data folder's lock of that site from its
// check of today's file to its last write, so that two processes (the
// scheduled run and a crawl's Clarity step) never both spend one of the
// project's ten daily requests on the same day. Files are replaced whole
// (core::fs::write_atomic), so a reader never sees half a file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/fs.h"
#include "core/text.h"
#include "vekra_clarity/day_files.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_clarity {

namespace fs = std::filesystem;

namespace inner {

// Day number of a date written exactly YYYY-MM-DD, or nothing. The length, dash and digit checks
// come before std::stoi, which would otherwise accept a sign or a space and throw on letters.
std::optional<int64_t> day_of(const std::string& t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  const int y = std::stoi(t.substr(0, 4)), m = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
  if (y < 1 || m < 1 || m > 12 || d < 1) return std::nullopt;
  static const int LAST[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February gets its extra day here: 2024-02-29 passes (28 + 1), while 2026-02-29 and 1900-02-29
  // give nothing, since 1900 divides by 100 but not by 400.
  if (d > LAST[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
  return core::time::days_from_civil(y, m, d);
}

// The inverse of day_of. The zero padding makes the order of the texts the order of the dates,
// which the sort by file name in day_files relies on.
std::string date_text(int64_t day) {
  const auto d = core::time::civil_from_days(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Expects a record that read_day returned: the date is dereferenced unchecked, and read_day has
// already refused records without a valid one.
int64_t record_day(const Json& rec) { return *day_of(rec["date"].get<std::string>()); }

// Lists the .json files whose names start with a digit, which leaves ai.json out. A missing folder
// gives an empty list, and an error during the scan ends it with the names found so far.
std::vector<DayFile> day_files(const std::string& dir) {
  std::vector<DayFile> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Six characters are the least a name can have here, one digit and ".json"; testing the size
    // first also keeps size() - 5 from wrapping around.
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0 || name[0] < '0' || name[0] > '9') continue;
    // The first ten characters give the day, so 2026-03-10.json and 2026-03-10-3d.json share one.
    // A name such as 7.json is still listed, with no day.
    out.push_back({name, it->path().string(), day_of(name.substr(0, 10))});
  }
  // Directory order is unspecified, so the sort is what puts the days oldest first. Within one day
  // the -3d file precedes the plain one, because '-' sorts before '.'.
  std::sort(out.begin(), out.end(), [](const DayFile& a, const DayFile& b) { return a.name < b.name; });
  return out;
}

// A file that is missing, not UTF-8, not a JSON object or without a valid date gives nothing, so
// callers pass over it as if it were absent.
std::optional<Json> read_day(const std::string& path) {
  auto bytes = core::fs::try_read(path);
  if (!bytes || !core::text::is_utf8(*bytes)) return std::nullopt;
  Json v = core::json::try_parse(*bytes);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  auto d = v.find("date");
  if (d == v.end() || !d->is_string() || !day_of(d->get<std::string>())) return std::nullopt;
  return v;
}

}  // namespace inner

using inner::day_files;
using inner::read_day;

std::string data_dir(const Services& sv) { return sv.data_dir; }

// Folder name for a host. Slashes become underscores like other characters outside the kept set,
// so the key is a single path component: "x/../y" gives "x_.._y".
std::string site_key(const std::string& host) {
  const std::string k = bare(host);
  std::string out;
  for (size_t i = 0; i < k.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(k[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      out += static_cast<char>(c);
      continue;
    }
    // One underscore for each character, however many bytes it takes.
    out += '_';
    // A byte from 0xC0 up leads a multi-byte UTF-8 character; the loop skips its continuation
    // bytes (10xxxxxx), so the two bytes of an accented e give one underscore.
    if (c >= 0xC0)
      while (i + 1 < k.size() && (static_cast<unsigned char>(k[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::optional<std::string> arch_dir(const Services& sv, const std::string& host) {
  const std::string key = site_key(host);
  // "", "." and ".." would name the archive's own folder or its parent.
  if (key.empty() || key == "." || key == "..") return std::nullopt;
  return (fs::path(sv.data_dir) / "clarity" / key).string();
}

// The UTC day of the service's clock, whatever the machine's time zone. File names and the
// once-a-day check both follow it.
core::time::Date today(const Services& sv) {
  const auto c = core::time::utc(sv.now());
  return {c.year, c.month, c.day};
}

std::string today_text(const Services& sv) {
  const auto d = today(sv);
  return inner::date_text(core::time::days_from_civil(d.year, d.month, d.day));
}

namespace {

std::string no_site(const std::string& host) {
  return "\"" + host +
         "\" names no site, so Vekra keeps no Clarity data for it: give the site's host name, such as "
         "example.com.";
}

// The throwing form of arch_dir, for callers that write. The readers call arch_dir itself and
// answer with an empty result instead.
std::string folder_of(const Services& sv, const std::string& host) {
  auto dir = arch_dir(sv, host);
  if (!dir) throw ClarityError(no_site(host));
  return *dir;
}

// The folder is made here, just before the write, so a pull that fails earlier leaves no empty
// site folder behind.
void write_file(const fs::path& path, const Json& value) {
  core::fs::ensure_dir(path.parent_path());
  core::fs::write_atomic(path, core::json::dumps(value));
}

// Sums the rows over the answer's blocks. A block that is no object, or whose "information" is no
// array, adds nothing.
int64_t rows_of(const Json& answer) {
  int64_t n = 0;
  if (!answer.is_array()) return 0;
  for (const Json& b : answer)
    if (b.is_object())
      if (auto it = b.find("information"); it != b.end() && it->is_array()) n += static_cast<int64_t>(it->size());
  return n;
}

// host_of can throw on an address it refuses; such a page counts as off the site instead of
// failing the whole record.
bool on_site(const std::string& key, const std::string& site) {
  try {
    return host_of(Json(key)) == site;
  } catch (const core::Error&) {
    return false;
  }
}

// A pull holds this lock: one per site, in the data folder.
vekra_paths::DataLock site_lock(const Services& sv, const std::string& host) {
  return vekra_paths::DataLock(sv.data_dir, "clarity-" + site_key(host));
}

}  // namespace

// Reduces an export answer to the day's record, writes it and returns it. A file of the same day
// and span is replaced. No lock is taken here; pull calls this while holding the site's lock.
Json keep(const Services& sv, const std::string& host, const Json& answer, int days, std::optional<double> pulled,
          const std::string& source, const Json& devanswer) {
  const std::string dir = folder_of(sv, host);
  const Parsed p = parse(answer);
  const std::string site = bare(host);
  Json pages = Json::object();
  for (auto it = p.pages.begin(); it != p.pages.end(); ++it)
    if (on_site(it.key(), site)) pages[it.key()] = *it;
  // When no page lies on the site, the pages are kept as they came: three pages of other.test
  // stored for site.test stay three. Devices have no such fallback.
  if (pages.empty()) pages = p.pages;
  Json devices = Json::object();
  // Null, false and an empty array or object count as no device answer. pull passes null when its
  // device request failed.
  const bool dev_given = !(devanswer.is_null() || (devanswer.is_boolean() && !devanswer.get<bool>()) ||
                           ((devanswer.is_array() || devanswer.is_object()) && devanswer.empty()));
  if (dev_given) {
    const Parsed d = parse(devanswer);
    for (auto it = d.pages.begin(); it != d.pages.end(); ++it) {
      // Device entries are keyed "page|device"; the part before the first bar decides the site,
      // and a key without a bar is dropped.
      const size_t bar = it.key().find('|');
      if (bar != std::string::npos && on_site(it.key().substr(0, bar), site)) devices[it.key()] = *it;
    }
  }
  const std::string date = today_text(sv);
  const int64_t rows = rows_of(answer);
  Json rec = Json::object();
  rec["date"] = date;
  rec["days"] = days;
  // A pull time of 0 counts as not given and gives way to the current time.
  rec["pulled_at"] = pulled && *pulled != 0 ? *pulled : sv.now();
  rec["source"] = source;
  rec["pages"] = std::move(pages);
  rec["devices"] = std::move(devices);
  rec["fields"] = p.seen;
  rec["rows"] = rows;
  // The count covers the whole answer, before pages of other hosts are filtered out: 999 rows give
  // false, 1000 give true.
  rec["capped"] = rows >= 1000;
  // The span is part of the name unless it is one day: 2026-03-10.json, but 2026-03-10-3d.json.
  // Both can therefore exist for the same date.
  const std::string name = days == 1 ? date + ".json" : date + "-" + std::to_string(days) + "d.json";
  write_file(fs::path(dir) / name, rec);
  return rec;
}

// The readable records in file name order, oldest day first. A host that names no site has an
// empty archive rather than an error.
Json archive(const Services& sv, const std::string& host) {
  Json out = Json::array();
  auto dir = arch_dir(sv, host);
  if (!dir) return out;
  for (const auto& f : day_files(*dir))
    if (auto rec = read_day(f.path)) out.push_back(std::move(*rec));
  return out;
}

// True once a readable record carries today's date, whatever its span. A broken file named for
// today does not count, so the site can still be pulled.
bool pulled_today(const Services& sv, const std::string& host) {
  auto dir = arch_dir(sv, host);
  if (!dir) return false;
  const std::string t = today_text(sv);
  const auto tday = inner::day_of(t);
  // Today's records lie in files named by today; a file whose name gives no
  // day is read to see.
  for (const auto& f : day_files(*dir)) {
    if (f.day && f.day != tday) continue;
    if (auto rec = read_day(f.path); rec && (*rec)["date"] == t) return true;
  }
  return false;
}

namespace {

// Stops at the first readable record; pull uses the answer to choose how many days to ask for.
bool has_record(const std::string& dir) {
  for (const auto& f : day_files(dir))
    if (read_day(f.path)) return true;
  return false;
}

// The milliseconds are literal text, so the caller passes a time already cut to whole seconds.
std::string moment(double t) { return core::time::format(core::time::utc(t), "%Y-%m-%dT%H:%M:%S.000Z"); }

}  // namespace

// Every failure to read the kept answer gives an empty object, so callers can look members up
// without a check of their own.
Json ai_kept(const Services& sv, const std::string& host) {
  auto dir = arch_dir(sv, host);
  if (!dir) return Json::object();
  auto bytes = core::fs::try_read(fs::path(*dir) / "ai.json");
  if (!bytes || !core::text::is_utf8(*bytes)) return Json::object();
  Json v = core::json::try_parse(*bytes);
  return !v.is_discarded() && v.is_object() ? v : Json::object();
}

// Asks for both lists, each in its own try, so that a refusal of one still lets the other through.
// Returns the two counts and, in "said", a sentence for each list that failed or came back empty.
Json ai_pull(const Services& sv, const std::string& host, const std::string& key, int days) {
  const std::string dir = folder_of(sv, host);
  const double end_t = std::floor(sv.now());
  const std::string start = moment(end_t - days * 86400.0), end = moment(end_t);
  Json said = Json::object();
  Json cited_rows = Json::array(), bot_rows = Json::array();
  bool cited_failed = false, bots_failed = false;
  try {
    cited_rows = ai_rows(sv, key, "/citations/pages", Json{{"date", Json{{"start", start}, {"end", end}}}});
  } catch (const ClarityError& e) {
    said["citations"] = e.what();
    cited_failed = true;
  }
  try {
    Json filters = Json::object();
    // The bot list is sent its range without the fraction and zone: the first 19 characters, as in
    // 2026-02-10T10:15:30.
    filters["date"] = Json{{"start", start.substr(0, 19)}, {"end", end.substr(0, 19)}};
    filters["botType"] = "AIBots";
    bot_rows = ai_rows(sv, key, "/bot-activity/paths", filters);
  } catch (const ClarityError& e) {
    said["bots"] = e.what();
    bots_failed = true;
  }
  // This sentence is for a request that succeeded with no rows; a failure has already left its own
  // message, which must stay.
  if (bot_rows.empty() && !said.contains("bots"))
    said["bots"] = "no AI bot requests (Bot Activity needs a CDN connected in Clarity, Settings, AI Visibility)";
  if (cited_rows.empty() && !said.contains("citations"))
    said["citations"] = "no page cited in AI answers in these 28 days";
  Json parsed = ai_parse(cited_rows, bot_rows);
  // A list whose request failed keeps what the last pull read of it, so a
  // refused request (the daily limit) never empties what was kept.
  const Json before = ai_kept(sv, host);
  auto earlier = [&](const char* list) {
    auto it = before.find(list);
    return it != before.end() && it->is_object() ? *it : Json::object();
  };
  // With nothing new to store the file is left untouched, so its pulled_at and range still
  // describe the pull that filled it.
  if (cited_failed && bots_failed) {
    return Json{{"cited", earlier("cited").size()}, {"bots", earlier("bots").size()}, {"said", said}};
  }
  if (cited_failed) parsed["cited"] = earlier("cited");
  if (bots_failed) parsed["bots"] = earlier("bots");
  Json doc = Json::object();
  doc["pulled_at"] = sv.now();
  doc["from"] = start.substr(0, 10);
  doc["to"] = end.substr(0, 10);
  doc["cited"] = parsed["cited"];
  doc["bots"] = parsed["bots"];
  doc["said"] = said;
  write_file(fs::path(dir) / "ai.json", doc);
  return Json{{"cited", doc["cited"].size()}, {"bots", doc["bots"].size()}, {"said", said}};
}

// One site's daily pull. An error in the main export leaves before anything is written, so the day
// stays open for another try; force skips the check of today's file but not the lock.
Json pull(const Services& sv, const std::string& host, bool force) {
  const std::string dir = folder_of(sv, host);
  const std::string site = bare(host);
  auto tok = token_for(sv, host);
  if (!tok)
    throw ClarityError("No Clarity project is connected for " + site + " (Settings, Connections, Microsoft Clarity).");
  const Json& k = (*tok)["key"];
  const std::string key = k.is_string() ? k.get<std::string>() : cell_text(k);
  vekra_paths::DataLock lock = site_lock(sv, host);
  std::lock_guard held(lock);
  // The check must run under the lock: a second pull that waited here then finds the first one's
  // record and asks nothing.
  if (!force && pulled_today(sv, host)) return Json{{"ok", true}, {"host", site}, {"already", true}};
  // With no readable record yet, the first pull reaches back three days; later ones ask for a
  // single day.
  const int days = has_record(dir) ? 1 : 3;
  const Json answer = ask(sv, key, days);
  Json dev;
  try {
    dev = ask(sv, key, days, {"URL", "Device"});
  } catch (const ClarityError&) {
    // The pull goes on without the per-device figures.
  }
  // The day's record is written before the AI requests, so trouble with those cannot lose the
  // export already paid for.
  const Json rec = keep(sv, host, answer, days, std::nullopt, "api", dev);
  const Json ai = ai_pull(sv, host, key);
  Json out = Json::object();
  out["ok"] = true;
  out["host"] = site;
  out["pages"] = rec["pages"].size();
  out["days"] = days;
  out["capped"] = rec["capped"];
  out["ai"] = ai;
  return out;
}

// Pulls the sites one after another, unforced. An entry without a host text is skipped and gets no
// result, so the output can be shorter than the token list.
Json pull_all(const Services& sv) {
  Json out = Json::array();
  for (const Json& rec : tokens(sv)) {
    auto h = rec.find("host");
    if (h == rec.end() || !h->is_string() || h->get_ref<const std::string&>().empty()) continue;
    const std::string host = h->get<std::string>();
    try {
      out.push_back(pull(sv, host));
    } catch (const std::exception& e) {
      // One site's failure (Clarity's refusal, a file that cannot be
      // written) is that site's record; the later sites are still pulled.
      out.push_back(Json{{"ok", false}, {"host", host}, {"error", std::string(e.what())}});
    }
  }
  return out;
}

}  // namespace vekra_clarity
