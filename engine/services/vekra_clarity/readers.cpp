// What is read from the archive: the window of the last days merged per
// page, what is kept for a host, and the Clarity rows of one crawl.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/out.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_clarity/day_files.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_clarity {

namespace fs = std::filesystem;
using inner::DayFile;
using inner::read_day;
using inner::record_day;

namespace {

// The day records of the archive whose date lies in the last n days that
// end with the latest record's date, in file-name order, and that date.
// Files are picked by the date in their names before any is parsed.
std::pair<std::vector<Json>, int64_t> recent(const std::vector<DayFile>& files, int n) {
  // Keeps each record that could be read, so the search for the last day and the final selection
  // parse it once. A std::map leaves its elements in place when others are added, so the pointers
  // see() hands out stay valid.
  std::map<size_t, Json> read;  // file index -> record
  std::optional<int64_t> latest;
  // Gives the record of file i, reading it at first use. An unreadable file gives null and is not
  // remembered, so each caller has to check.
  auto see = [&](size_t i) -> const Json* {
    auto it = read.find(i);
    if (it == read.end()) {
      auto rec = read_day(files[i].path);
      if (!rec) return nullptr;
      it = read.emplace(i, std::move(*rec)).first;
    }
    return &it->second;
  };
  std::vector<size_t> named;
  // A file without a date in its name can only be placed by its content, so it is opened at once;
  // the others wait in "named".
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].day) {
      named.push_back(i);
    } else if (const Json* r = see(i)) {
      latest = std::max(latest.value_or(record_day(*r)), record_day(*r));
    }
  }
  // The newest readable file by its name's date gives the last day.
  std::stable_sort(named.begin(), named.end(), [&](size_t a, size_t b) { return *files[a].day > *files[b].day; });
  for (size_t k = 0; k < named.size(); ++k) {
    // The names run from newest to oldest. Once one lies before a date already found in an undated
    // file, none of the rest can name a later day.
    if (latest && *files[named[k]].day < *latest) break;
    // When the newest file cannot be read the loop goes on to the next older one, so a damaged
    // file does not empty the window.
    if (const Json* r = see(named[k])) {
      latest = std::max(latest.value_or(record_day(*r)), record_day(*r));
      // Files of the same date may hold later dates only by hand; the rest
      // of that name's date is looked at too.
      const int64_t d = *files[named[k]].day;
      for (size_t j = k + 1; j < named.size() && *files[named[j]].day == d; ++j)
        if (const Json* r2 = see(named[j])) latest = std::max(*latest, record_day(*r2));
      break;
    }
  }
  std::vector<Json> used;
  // The 0 stands for no date; window() sees the empty list and does not use it.
  if (!latest) return {used, 0};
  // Both ends count: with n = 3 and a last day of 10 March the window begins on 8 March.
  const int64_t lo = *latest - (n - 1);
  for (size_t i = 0; i < files.size(); ++i) {
    // Files named for a day outside the window are passed over unparsed, which keeps a long
    // archive cheap to read.
    if (files[i].day && (*files[i].day < lo || *files[i].day > *latest)) continue;
    const Json* r = see(i);
    if (!r) continue;
    const int64_t d = record_day(*r);
    // The date inside the record has the last word, since it may differ from the name and undated
    // files have not been checked against the window yet.
    if (d >= lo && d <= *latest) used.push_back(*r);
  }
  return {used, *latest};
}

// A record that does not say how many days it covers counts as one day; a fraction is cut off.
int64_t days_of(const Json& rec) {
  auto it = rec.find("days");
  if (it == rec.end() || !it->is_number()) return 1;
  return static_cast<int64_t>(it->get<double>());
}

// A missing member becomes null, so the results of get() keep the same members whether or not a
// value is known.
Json field_or_null(const Json& rec, const char* name) {
  auto it = rec.find(name);
  return it == rec.end() ? Json() : *it;
}

double number_or_zero(const Json& rec, const char* name) {
  auto it = rec.find(name);
  return it != rec.end() && it->is_number() ? it->get<double>() : 0.0;
}

// a + b as JSON numbers: whole while both are whole.
Json plus(const Json& a, const Json& b) {
  // Keeps counts whole, so 3 + 4 is written as 7 and not 7.0. Both arguments must be numbers,
  // which number_field ensures for its callers.
  if (a.is_number_integer() && b.is_number_integer()) return a.get<int64_t>() + b.get<int64_t>();
  return a.get<double>() + b.get<double>();
}

// Returns the number in its own kind, whole or fractional, where number_or_zero always gives a
// double; plus() depends on that to keep whole sums whole.
Json number_field(const Json& rec, const char* name) {
  auto it = rec.find(name);
  return it != rec.end() && it->is_number() ? *it : Json(0);
}

}  // namespace

// Merges the records of the last n days, counted back from the newest record and not from today.
// The entries of each page and device are first collected in a list and then folded by merge().
// With nothing archived the result has no "from", "to", "pulls" or "capped", so a caller must
// check for pages before reading them.
Json window(const Services& sv, const std::string& host, int n) {
  Json empty = Json{{"pages", Json::object()}, {"devices", Json::object()}, {"days", 0}};
  auto dir = arch_dir(sv, host);
  if (!dir) return empty;
  const auto files = inner::day_files(*dir);
  auto [used, last] = recent(files, n);
  if (used.empty()) return empty;
  Json page_days = Json::object(), device_days = Json::object();
  int64_t days = 0, from = last;
  bool capped = false;
  for (const Json& rec : used) {
    for (const char* part : {"pages", "devices"}) {
      auto it = rec.find(part);
      if (it == rec.end() || !it->is_object()) continue;
      Json& into = std::string(part) == "pages" ? page_days : device_days;
      for (auto e = it->begin(); e != it->end(); ++e) {
        // Entries are added in file-name order, so merge() gets those of one page in that order.
        if (!into.contains(e.key())) into[e.key()] = Json::array();
        into[e.key()].push_back(*e);
      }
    }
    const int64_t d = days_of(rec);
    days += d;
    // A pull looks back from its date: one made on 10 March over 3 days reaches to 7 March. The
    // earliest such day over all records is the start.
    from = std::min(from, record_day(rec) - d);
    if (auto c = rec.find("capped"); c != rec.end() && c->is_boolean() && c->get<bool>()) capped = true;
  }
  Json out = Json::object();
  out["pages"] = Json::object();
  for (auto it = page_days.begin(); it != page_days.end(); ++it) out["pages"][it.key()] = merge(*it);
  out["devices"] = Json::object();
  for (auto it = device_days.begin(); it != device_days.end(); ++it) out["devices"][it.key()] = merge(*it);
  out["from"] = inner::date_text(from);
  out["to"] = inner::date_text(last);
  // Pulls can overlap, and their days are simply added. Five pulls of 3 days add up to 15, which a
  // window of 7 reports as 7.
  out["days"] = std::min<int64_t>(days, n);
  out["pulls"] = static_cast<int64_t>(used.size());
  out["capped"] = capped;
  return out;
}

// Summarises what is kept for a host. Totals and rankings come from the merged window, the daily
// sums from the day files themselves, so the two may cover different periods. A token is not
// required: without one "connected" is false and the archive is still shown.
Json get(const Services& sv, const std::string& host) {
  const Json w = window(sv, host);
  std::vector<DayFile> files;
  if (auto dir = arch_dir(sv, host)) files = inner::day_files(*dir);
  const auto tok = token_for(sv, host);

  // The lists hold pointers into w, which is constant and outlives them, so sorting moves no page
  // data.
  std::vector<std::pair<std::string, const Json*>> by_traffic;
  for (auto it = w["pages"].begin(); it != w["pages"].end(); ++it) by_traffic.push_back({it.key(), &*it});
  std::vector<std::pair<std::string, const Json*>> by_friction;
  for (const auto& p : by_traffic) {
    auto f = p.second->find("friction");
    // Pages with fewer than MIN_SESSIONS visits are left out of the friction ranking, as are those
    // whose friction is missing or zero.
    if (number_or_zero(*p.second, "sessions") >= MIN_SESSIONS && f != p.second->end() && f->is_number() &&
        f->get<double>() != 0)
      by_friction.push_back(p);
  }
  // A stable sort keeps pages with equal numbers in the window's order, so the same archive gives
  // the same list.
  std::stable_sort(by_traffic.begin(), by_traffic.end(), [](const auto& a, const auto& b) {
    return number_or_zero(*a.second, "sessions") > number_or_zero(*b.second, "sessions");
  });
  std::stable_sort(by_friction.begin(), by_friction.end(), [](const auto& a, const auto& b) {
    return number_or_zero(*a.second, "friction") > number_or_zero(*b.second, "friction");
  });
  Json sessions = 0;
  for (auto it = w["pages"].begin(); it != w["pages"].end(); ++it)
    sessions = plus(sessions, number_field(*it, "sessions"));

  // Sums per day over the one-day records, the latest 90 dates: the files
  // are read from the newest name back until 90 dates are known.
  std::map<std::string, Json> per_day;
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < files.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Files whose name gives no day are read first, whatever their date.
    const int64_t da = files[a].day.value_or(INT64_MAX), db = files[b].day.value_or(INT64_MAX);
    return da > db;
  });
  for (size_t i : order) {
    // With 90 dates known, the 90th newest is the limit. A file named for an earlier day cannot
    // enter the result, and neither can those after it, because the names run backwards. Files
    // without a date in their name never end the loop.
    if (per_day.size() >= 90 && files[i].day) {
      const auto cut = inner::day_of(std::prev(per_day.end(), 90)->first);
      if (cut && *files[i].day < *cut) break;
    }
    auto rec = read_day(files[i].path);
    if (!rec) continue;
    auto d = rec->find("days");
    // Only records of exactly one day are added up: the figures of a 3-day pull cannot be split
    // over its dates. Unlike in days_of, a record without "days" is left out here.
    if (d == rec->end() || !d->is_number() || d->get<double>() != 1) continue;
    auto pages = rec->find("pages");
    // Skipped before the date is entered, so a day without pages does not appear as a row of
    // zeros.
    if (pages == rec->end() || !pages->is_object() || pages->empty()) continue;
    const std::string date = (*rec)["date"].get<std::string>();
    Json& sum = per_day[date];
    // A date seen for the first time arrives as null. The whole zeros let plus() keep the sums
    // whole.
    if (sum.is_null()) sum = Json{{"sessions", 0}, {"dead", 0}, {"rage", 0}, {"quickback", 0}};
    for (const Json& page : *pages)
      for (const char* f : {"sessions", "dead", "rage", "quickback"}) sum[f] = plus(sum[f], number_field(page, f));
  }

  Json out = Json::object();
  out["host"] = bare(host);
  out["connected"] = tok.has_value();
  std::string name;
  if (tok)
    if (auto it = tok->find("name"); it != tok->end()) name = it->is_string() ? it->get<std::string>() : cell_text(*it);
  out["name"] = name;
  // Counts every day file in the archive, whereas the "pulls" of window() counts only the records
  // it used.
  out["pulls"] = static_cast<int64_t>(files.size());
  out["today"] = pulled_today(sv, host);
  out["from"] = field_or_null(w, "from");
  out["to"] = field_or_null(w, "to");
  out["days"] = w.value("days", 0);
  out["capped"] = w.contains("capped") && w["capped"].is_boolean() && w["capped"].get<bool>();
  out["pages"] = w["pages"].size();
  out["sessions"] = sessions;
  out["min_sessions"] = MIN_SESSIONS;
  out["worst"] = Json::array();
  for (size_t i = 0; i < by_friction.size() && i < 10; ++i) {
    const Json& r = *by_friction[i].second;
    Json e = Json::object();
    e["url"] = by_friction[i].first;
    for (const char* f : {"sessions", "friction", "dead_pct", "rage_pct", "quickback_pct", "scroll", "engagement"})
      e[f] = field_or_null(r, f);
    out["worst"].push_back(std::move(e));
  }
  out["top"] = Json::array();
  for (size_t i = 0; i < by_traffic.size() && i < 10; ++i) {
    const Json& r = *by_traffic[i].second;
    out["top"].push_back(Json{{"url", by_traffic[i].first},
                              {"sessions", field_or_null(r, "sessions")},
                              {"friction", field_or_null(r, "friction")}});
  }
  out["per_day"] = Json::array();
  // More than 90 dates can have been collected, as undated files are read without a limit. The map
  // is ordered by date text, so the oldest are dropped: with 93 dates, the first 3.
  size_t skip = per_day.size() > 90 ? per_day.size() - 90 : 0;
  for (auto& [date, sum] : per_day) {
    if (skip > 0) {
      --skip;
      continue;
    }
    Json e = Json{{"date", date}};
    for (auto it = sum.begin(); it != sum.end(); ++it) e[it.key()] = *it;
    out["per_day"].push_back(std::move(e));
  }
  return out;
}

// Stores the rows of each kind and the status line in the crawl database. It opens no transaction
// of its own: the caller does, so that rows and status change together. A kind whose map is null
// or not an object adds no rows.
void write_rows(core::sqlite::Db& db, const Json& pages, const std::string& line, const Json& devices, const Json& ai,
                std::optional<double> at) {
  vekra_crawldb::clarity::Rows rows(db, at.value_or(core::time::now()));
  auto put = [&](const char* kind, const Json& map) {
    if (!map.is_object()) return;
    for (auto it = map.begin(); it != map.end(); ++it) rows.add(kind, it.key(), core::json::dumps(*it));
  };
  put("page", pages);
  put("device", devices);
  if (ai.is_object()) {
    if (auto c = ai.find("cited"); c != ai.end()) put("cited", *c);
    if (auto b = ai.find("bots"); b != ai.end()) put("ai_bot", *b);
  }
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::SOURCE_CLARITY, line);
}

namespace {

std::string text_form(const Json& v) { return v.is_string() ? v.get<std::string>() : cell_text(v); }

// Only objects and arrays have a size here. The JSON library would count a lone number or text as
// 1, which would show up as a page in the status line.
size_t size_of(const Json& doc, const char* member) {
  auto it = doc.find(member);
  return it != doc.end() && (it->is_object() || it->is_array()) ? it->size() : 0;
}

}  // namespace

// Brings the archive of the crawled site up to date and copies its window into the crawl database.
// A failed pull does not end the step: the days already kept are still used and the failure is
// told in the status line. Without a token or without archived pages only a status line is written
// and "ok" is false.
Json crawl(const Services& given, const std::string& run) {
  // A copy, so that the default progress reporter can be set without changing the caller's
  // Services.
  Services sv = given;
  // A line before each request keeps the parent's silence watch satisfied
  // while Clarity is slow: each request is bounded by sv.wait.
  if (!sv.progress) sv.progress = [](const std::string& what) { core::out::info("Clarity: " + what); };
  const fs::path file = vekra_crawldb::file_of(run);
  std::error_code ec;
  // Checked before the database is opened. ExitRequest is not a ClarityError, so the handler in
  // main() that turns errors into a JSON result does not catch it.
  if (!fs::is_regular_file(file, ec))
    throw core::ExitRequest("There is no crawl database in " + run +
                            " (crawl.sqlite is missing): give the folder of a crawl, as the crawl job names it.");
  core::sqlite::Db db = vekra_crawldb::open_job(file);
  namespace settings = vekra_crawldb::settings;
  const std::string start = settings::get(db, settings::START).value_or("");
  const std::string host = host_of(Json(start));
  // Without a token the step ends here, even when earlier days are still in the archive.
  if (!token_for(sv, host)) {
    core::sqlite::Transaction tx(db);
    settings::put(db, settings::SOURCE_CLARITY,
                  "not connected: no Microsoft Clarity project is connected for " + host + " (Settings, Connections)");
    tx.commit();
    return Json{{"ok", false}, {"host", host}};
  }
  std::string note;
  try {
    const Json r = pull(sv, host);
    // When today's day was already kept, the note stays empty and the status line mentions no
    // reading.
    if (!(r.contains("already") && r["already"] == true)) {
      const int64_t d = r.value("days", 0);
      note = "read " + std::to_string(d) + " day" + (d > 1 ? "s" : "") + " from Clarity";
    }
  } catch (const ClarityError& e) {
    note = std::string("today's day not read (") + e.what() + ")";
  }
  const Json w = window(sv, host);
  if (w["pages"].empty()) {
    core::sqlite::Transaction tx(db);
    settings::put(db, settings::SOURCE_CLARITY,
                  "not connected: Microsoft Clarity has no visits archived for " + host + " yet (" +
                      (note.empty() ? std::string("nothing read") : note) + ")");
    tx.commit();
    return Json{{"ok", false}, {"host", host}, {"said", note}};
  }
  // With at least one page, "from" and "to" are present too, so they can be read as text below.
  const int64_t days = w["days"].get<int64_t>();
  std::string line = host + ": " + core::text::group_thousands(static_cast<int64_t>(w["pages"].size())) +
                     " pages with visits, " + std::to_string(days) + " days (" + w["from"].get<std::string>() + " to " +
                     w["to"].get<std::string>() + ")";
  if (!note.empty()) line += "; " + note;
  if (w["capped"] == true) line += "; Clarity's 1,000-row limit cut the least-visited pages";
  if (days < 7) line += "; only " + std::to_string(days) + " days archived so far";
  Json ai = ai_kept(sv, host);
  // The rows get new keys below while the counts in the status line are taken from ai, so the two
  // are kept apart.
  Json ai_rows_of = ai;
  std::optional<std::string> ai_record;
  if (!ai.empty()) {
    line += "; AI Visibility " + text_form(ai.value("from", Json())) + " to " + text_form(ai.value("to", Json())) +
            ": " + core::text::group_thousands(static_cast<int64_t>(size_of(ai, "cited"))) +
            " pages cited in AI answers, " + core::text::group_thousands(static_cast<int64_t>(size_of(ai, "bots"))) +
            " URLs requested by AI bots";
    Json said = ai.contains("said") && ai["said"].is_object() ? ai["said"] : Json::object();
    for (auto it = said.begin(); it != said.end(); ++it) line += " (" + it.key() + ": " + text_form(*it) + ")";
    // Only the period and the remarks go into this setting; the cited pages and bot requests are
    // stored as rows.
    ai_record =
        core::json::dumps(Json{{"from", ai.value("from", Json())}, {"to", ai.value("to", Json())}, {"said", said}});
    // Paths the AI bots asked for become the crawl's page keys.
    if (auto b = ai.find("bots"); b != ai.end() && b->is_object()) {
      Json keyed = Json::object();
      for (auto it = b->begin(); it != b->end(); ++it) {
        std::string k = it.key();
        if (!k.empty() && k[0] == '/') {
          if (auto joined = core::url::resolve(start, k)) {
            try {
              if (auto pk = page_key(Json(*joined)); !pk.empty()) k = pk;
            } catch (const core::Error&) {
              // a start address page_key refuses leaves the path as it is
            }
          }
        }
        keyed[k] = *it;
      }
      ai_rows_of["bots"] = std::move(keyed);
    }
  }
  {
    // One transaction holds the AI record, the rows and the status line, so a failure halfway
    // leaves none of them behind.
    core::sqlite::Transaction tx(db);
    if (ai_record) settings::put(db, settings::SOURCE_CLARITY_AI, *ai_record);
    write_rows(db, w["pages"], line, w["devices"].empty() ? Json() : w["devices"], ai_rows_of);
    tx.commit();
  }
  // Printed only after the commit, so the line never announces rows that were not stored.
  core::out::line(line);
  return Json{{"ok", true}, {"host", host}, {"pages", w["pages"].size()}};
}

}  // namespace vekra_clarity
