// The follow snapshot of one crawl folder, with the news items and the
// checks list it carries. Reads only: the crawl database through a
// read-only connection, the job's small JSON files, presence and times of
// files.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/remote/follow.h"
#include "app/bridge/state/run_folder.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/sqlite_json.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Gathers one crawl folder into the JSON document that a share sends. follow_snapshot gives a
// short stub when the database is missing and null when it cannot be read; otherwise it collects
// counts, settings and the newest rows, then branches on whether the job is alive. A live job adds
// its state, phase and check progress, a finished one its recorded result and end time. News, icon
// and the checks list come from helpers that read other folders and the shipped checks. Several
// optional parts have a try block of their own, so a damaged one drops out while the rest still
// goes.
constexpr double NEWS_SECS = 7776000;  // 90 days
constexpr size_t NEWS_MAX = 12;
constexpr size_t RECENT_MAX = 200;

// Gives strings without their JSON quotes and null as empty text, so dates and addresses can be
// compared as plain text.
std::string text_of(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  return core::json::text_form(v);
}

// A missing file is parsed as empty text and so ends up like a damaged one. Callers test
// is_object() before they use the result.
Json read_json(const fs::path& p) { return core::json::try_parse(core::fs::try_read(p).value_or("")); }

std::optional<double> mtime(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  // Keeps the fraction: 5 seconds and 500000000 nanoseconds give 5.5.
  return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

// Settings are stored as text, so numeric strings count too, but only when the whole string is
// used: "12.5" gives 12.5, while "12x" stops after 2 of 3 characters and gives nothing. Empty text
// makes stod throw, which also ends as no value.
std::optional<double> number_of(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      size_t used = 0;
      const std::string s = v.get<std::string>();
      double d = std::stod(s, &used);
      if (used == s.size()) return d;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// The tier groups of the shipped checks, read once per process; a missing
// file stays missing, a damaged one is read again at the next call.
const Json* tier_table() {
  static std::optional<Json> cache;
  if (!cache) {
    vekra_checks::Context c;
    c.checks_dir = vekra_library::checks_dir();
    Json rows;
    try {
      // An error other than the two caught below leaves with the cache still unset, and that is
      // what makes the next call read again. In follow_snapshot such an error only costs the
      // checks list.
      rows = vekra_checks::tiers(c);
    } catch (const fs::filesystem_error&) {
      rows = Json::object();
    } catch (const std::system_error&) {
      rows = Json::object();
    }
    Json map = Json::object();
    // A row without a usable group is kept with empty text, so the id is known but matches no
    // named group in audit_list.
    for (const auto& [id, row] : rows.items()) map[id] = row.is_object() ? core::json::text_member(row, "group") : "";
    cache = std::move(map);
  }
  // Points into the static cache, so it stays valid for the life of the process.
  return &*cache;
}

}  // namespace

// Brings the three sources into one short shape first, then filters, sorts and cuts, so the limit
// counts only items that passed the filters.
Json follow_news() {
  const Json news = read_json(fs::path(ctx().DATA) / "news.json");
  // A damaged file (anything but an object) is no news, so one bad file
  // never fails every snapshot of every share.
  if (!news.is_object()) return Json::array();
  struct Source {
    const char* key;
    const char* label;
  };
  // The order matters: the stable sort below keeps it for items of the same date.
  const Source sources[] = {
      {"updates", "Ranking update"}, {"blog", "Search Central blog"}, {"docs", "Documentation update"}};
  std::vector<Json> items;
  for (const auto& src : sources) {
    const Json& list = core::json::member(news, src.key);
    if (!list.is_array()) continue;
    const bool update = std::string(src.key) == "updates";
    for (const auto& e : list) {
      if (!e.is_object()) continue;  // a damaged entry is skipped
      Json it = Json::object();
      it["t"] = core::json::member(e, "title");
      it["u"] = core::json::member(e, "url");
      if (update) {
        const Json& end = core::json::member(e, "end");
        const bool ended = core::json::truthy(end);
        // An update is dated by its end once it has one and by its begin until then. An "end" of
        // empty text counts as not ended, so the update is still live.
        it["d"] = ended ? end : (e.contains("begin") ? e["begin"] : Json(nullptr));
        it["s"] = src.label;
        it["live"] = !ended;
      } else {
        it["d"] = e.contains("date") ? e["date"] : Json(nullptr);
        it["s"] = src.label;
      }
      items.push_back(std::move(it));
    }
  }
  // Dates in this form sort as text in calendar order, so no parsing is needed. On 2024-06-07 the
  // cut is 2024-03-09, and an item of that very day stays.
  const std::string cut = core::time::local_stamp(core::time::now() - NEWS_SECS, "%Y-%m-%d");
  // An item without a date gives empty text, which sorts below the cut, so it is dropped unless it
  // is live.
  auto date = [](const Json& it) { return core::json::truthy(it["d"]) ? text_of(it["d"]) : std::string(); };
  std::vector<Json> kept;
  for (auto& it : items) {
    if (!core::json::truthy(it["t"])) continue;
    if (it["u"].is_null() || !text_of(it["u"]).starts_with("https://")) continue;
    const bool live = it.contains("live") && it["live"].get<bool>();
    // A live update stays however long ago it began.
    if (!live && !(date(it) >= cut)) continue;
    kept.push_back(std::move(it));
  }
  std::stable_sort(kept.begin(), kept.end(), [&](const Json& a, const Json& b) { return date(a) > date(b); });
  Json out = Json::array();
  for (size_t i = 0; i < kept.size() && i < NEWS_MAX; ++i) out.push_back(std::move(kept[i]));
  return out;
}

// Returns category, then group, then rows of [id, title, address]. The progress tree decides the
// shape: a check is listed only if it has a tier, is not switched off, and its category and group
// are already in the tree.
Json audit_list(const Json& tree, const std::optional<std::string>& switches) {
  const Json& tiers = *tier_table();
  std::set<std::string> off;
  {
    // Missing, empty or damaged switches mean that no check is off.
    const std::string text = switches && !switches->empty() ? *switches : "{}";
    const Json sw = core::json::try_parse(text);
    if (sw.is_object()) {
      const Json& o = core::json::member(sw, "off");
      if (o.is_array())
        for (const auto& id : o)
          if (id.is_string()) off.insert(id.get<std::string>());
    }
  }
  Json out = Json::object();
  const Json& checks = core::json::member(vekra_library::lib(), "checks");
  if (!checks.is_object()) return out;
  std::vector<std::string> ids;
  for (const auto& [id, _] : checks.items()) ids.push_back(id);
  // Puts the rows of each group in id order, whatever order the library holds them in.
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids) {
    const Json& e = checks[id];
    std::string cat = core::json::text_member(e, "category");
    // The tree is searched under this same fallback name, so a check without a category shows up
    // only where the tree has "Other".
    if (cat.empty()) cat = "Other";
    auto t = tiers.find(id);
    if (t == tiers.end()) continue;
    const std::string group = t->get<std::string>();
    if (off.count(id)) continue;
    const Json& groups = core::json::member(tree, cat);
    if (!groups.is_object() || !groups.contains(group)) continue;
    std::string title = core::json::text_member(e, "title");
    if (title.empty()) title = id;
    // Indexing creates the category and group on the first row, so a group with no row left is
    // absent rather than empty.
    out[cat][group].push_back(Json::array({id, title, vekra_library::address(id, false)}));
  }
  return out;
}

std::string icon_small(const std::string& host) {
  std::vector<std::string> cands{host};
  std::string bare = host;
  if (auto at = bare.find("www."); at != std::string::npos) bare.erase(at, 4);
  for (const std::string& c : {bare, "www." + bare})
    if (std::find(cands.begin(), cands.end(), c) == cands.end()) cands.push_back(c);
  for (const auto& c : cands) {
    std::string key;
    for (char ch : c) {
      // The cast matters because tolower is undefined for the negative values a plain char can
      // hold.
      const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Only these characters reach the file name, so "Shop.test:8080" is looked up as
      // "shop.test8080.json".
      if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '.' || l == '-') key += l;
    }
    const Json kept = read_json(fs::path(ctx().RUNS) / "_icons" / (key + ".json"));
    if (!kept.is_object()) continue;
    const std::string icon = core::json::text_member(kept, "icon");
    // An icon that is no image data or is longer than 16000 characters is passed over, and the
    // next spelling is tried.
    if (icon.starts_with("data:image/") && icon.size() <= 16000) return icon;
  }
  return "";
}

Json follow_snapshot(const std::string& run) {
  const fs::path folder = fs::path(ctx().RUNS) / run;
  const fs::path dbp = folder / "crawl.sqlite";
  std::error_code ec;
  // With an error code, a folder that cannot be looked at counts as missing instead of throwing.
  if (!fs::exists(dbp, ec)) return Json{{"v", 1}, {"sent", core::time::now()}, {"state", "deleted"}};
  // Asked before the database is read. A job that ends in between is shown as running once more,
  // rather than having counts from mid-crawl shown as its final ones.
  const bool alive = job_alive(folder.string());

  std::map<std::string, std::string> set;
  long long fetched = 0, html200 = 0, found = 0, left = 0, entries = 0, deep = 0;
  long long pd = 0, pq = 0, rd = 0, rq = 0, sd = 0, sq = 0, smf = 0;
  bool seeded = false;
  Json recent = Json::array();
  Json more;
  try {
    core::sqlite::Db db = core::sqlite::open_ro(dbp.string());
    namespace live = vekra_crawldb::live;
    // A null setting becomes empty text, so the tests below treat it like one that is absent.
    for (auto& [k, v] : vekra_crawldb::settings::texts(db)) set[k] = v.value_or("");
    const live::Progress p = live::progress(db);
    fetched = p.answered, html200 = p.html_ok, found = p.found, left = p.waiting;
    entries = p.sitemap_entries, smf = p.sitemap_files, deep = p.deepest;
    {
      // Sorts the queue into done and open, for pages (pd, pq) and for everything else (rd, rq). A
      // failed address counts as done and a held one as open; other states are left out. The
      // second count is summed for pages only: a row of "html", "failed", 4, 1 adds 4 to pd and 1
      // to sd.
      auto s = live::queue_states(db);
      while (s.step()) {
        const bool page = s.opt_text(0).value_or("") == "html";
        const std::string state = s.text(1);
        const long long n = s.int64(2), sm = s.int64(3);
        if (state == "fetched" || state == "failed") {
          (page ? pd : rd) += n;
          if (page) sd += sm;
        } else if (state == "queued" || state == "fetching" || state == "held") {
          (page ? pq : rq) += n;
          if (page) sq += sm;
        }
      }
    }
    auto is_set = [&](const char* k) {
      auto it = set.find(k);
      return it != set.end() && !it->second.empty();
    };
    // Only a crawl set up from sitemaps or as a sample can be seeded, and then only if its first
    // address did come from a sitemap.
    if (is_set("from_sitemaps") || is_set("sample"))
      seeded = live::first_found_from(db) == std::optional<std::string>("sitemap");
    {
      auto s = live::newest(db, RECENT_MAX);
      while (s.step() && recent.size() < RECENT_MAX) {
        // Marks a row found through a sitemap. In a seeded crawl the mark stays 0.
        const int mark = !seeded && s.opt_text(4).value_or("") == "sitemap" ? 1 : 0;
        recent.push_back(Json::array({short_path(s.text(0)), core::sqlite::to_json(s.value(1)),
                                      core::sqlite::to_json(s.value(2)), core::sqlite::to_json(s.value(3)), mark}));
      }
    }
    more = follow_more(db, seeded);
    const auto start_status = live::status_of(db, set.count("start") ? set["start"] : std::string());
    more["start_status"] = start_status ? core::sqlite::to_json(*start_status) : Json(nullptr);
  } catch (const core::sqlite::Error&) {
    // One failed query throws away all that was read before it, so a half-filled document is not
    // sent.
    return nullptr;
  }

  auto setting = [&](const char* k) -> std::string {
    auto it = set.find(k);
    return it == set.end() ? "" : it->second;
  };
  // Stays 0 when the options do not parse, leave out sample_images or hold something that is no
  // whole number.
  long long sample = 0;
  {
    const std::string text = setting("crawl_options").empty() ? "{}" : setting("crawl_options");
    Json o = core::json::try_parse(text);
    if (!o.is_discarded() && !core::json::truthy(o)) o = Json::object();
    if (o.is_object()) {
      const Json& v = core::json::member(o, "sample_images");
      if (!core::json::truthy(v)) sample = 0;
      else if (auto n = whole_number(v)) sample = *n;
    }
  }
  std::string stage;
  // Waiting pages decide first. Without them, resources that wait while none is done still count
  // as the sitemap step, provided no sitemap entry is known and sitemaps_not_read is empty. So pq
  // 0, entries 0, rq 3, rd 0 gives "sitemaps"; with rd 1 it is "resources", and with rq 0 "done".
  if (pq > 0) stage = entries > 0 && !seeded ? "sitemaps" : "links";
  else if (entries == 0 && setting("sitemaps_not_read").empty() && rq > 0 && rd == 0) stage = "sitemaps";
  else stage = rq > 0 ? "resources" : "done";
  const std::string mode = setting("mode");
  // "watch" is shown as a list, and an unknown or empty mode as a plain crawl.
  const std::string kind = mode == "list" || mode == "watch" ? "list"
                           : mode == "sample"                ? "sample"
                           : mode == "sections"              ? "sections"
                                                             : "crawl";
  const std::string host = host_of(setting("start"));
  const std::string icon = icon_small(host);

  Json doc = Json::object();
  doc["v"] = 1;
  doc["sent"] = core::time::now();
  doc["host"] = host;
  doc["icon"] = icon.empty() ? Json(nullptr) : Json(icon);
  doc["sample"] = sample;
  doc["kind"] = kind;
  doc["started_at"] = number_of(Json(setting("started_at"))).value_or(0.0);
  doc["fetched"] = fetched;
  doc["html200"] = html200;
  doc["found"] = found;
  doc["left"] = left;
  doc["news"] = follow_news();
  doc["kq"] = Json{{"pd", pd}, {"pq", pq}, {"rd", rd}, {"rq", rq}, {"sd", sd}, {"sq", sq}, {"smf", smf}};
  doc["stage"] = stage;
  doc["deep"] = deep;
  doc["recent"] = recent;
  // Copied over what is set so far, so a key of the same name from follow_more wins here, and the
  // keys set further down win over both.
  for (auto& [k, v] : more.items()) doc[k] = v;
  try {
    const Json& checks = core::json::member(vekra_library::lib(), "checks");
    const size_t n = checks.is_object() || checks.is_array() ? checks.size() : 0;
    doc["checks"] = n ? Json(n) : Json(nullptr);
  } catch (const std::exception&) {
  }
  try {
    // The rows are built in full before doc gets "acct", so one bad row drops the whole part
    // instead of leaving it half filled.
    const Json a = core::json::parse(setting("acct").empty() ? "null" : setting("acct"));
    if (core::json::truthy(a)) {
      Json rows = Json::array();
      const Json& src_rows = core::json::member(a, "rows");
      if (core::json::truthy(src_rows))
        for (const auto& r : src_rows) {
          if (!r.is_object()) throw std::runtime_error("an accounting row is no object");
          // Trims a list of lists to the given number of entries and of values in each. With 5 and
          // 2, seven entries of three values become five of two. An absent list gives an empty
          // one; anything else that is no list throws.
          auto cut = [](const Json& list, size_t items, size_t elems) {
            Json out = Json::array();
            if (!core::json::truthy(list)) return out;
            if (!list.is_array()) throw std::runtime_error("not a list");
            for (size_t i = 0; i < list.size() && i < items; ++i) {
              const Json& it = list[i];
              if (!it.is_array()) throw std::runtime_error("not a list");
              Json part = Json::array();
              for (size_t j = 0; j < it.size() && j < elems; ++j) part.push_back(it[j]);
              out.push_back(part);
            }
            return out;
          };
          Json row = Json::object();
          // at() throws when one of these keys is missing, while "pages" below falls back to 0.
          for (const char* k : {"b", "n", "got", "q"}) row[k] = r.at(k);
          row["pages"] = r.contains("pages") ? r["pages"] : Json(0);
          row["subs"] = cut(core::json::member(r, "subs"), 5, 2);
          row["src"] = cut(core::json::member(r, "src"), 2, 3);
          Json out = Json::object();
          const Json& o = core::json::member(r, "out");
          // Only whole numbers and true or false are taken over; text, fractions and nested values
          // stay behind.
          if (o.is_object())
            for (const auto& [k, v] : o.items())
              if (v.is_number_integer() || v.is_boolean()) out[k] = v;
          row["out"] = out;
          rows.push_back(row);
        }
      doc["acct"] = Json{{"total", core::json::member(a, "total")}, {"rows", rows}};
    }
  } catch (const std::exception&) {
  }

  if (alive) {
    std::error_code e2;
    // The same file gives the end time of a finished crawl below, so finding it under a live job
    // is taken as a crawl that was taken up again.
    doc["resumed"] = fs::exists(folder / "ledger.json", e2);
    Json step = read_json(folder / "phase.json");
    // Without a readable step the job counts as being in step 1 of 3, which is the crawl. If
    // either number is unusable the whole record is dropped, its job and time included.
    long long i = 1, n = 3;
    {
      std::optional<long long> si, sn;
      if (step.is_object() && step.contains("i") && step.contains("n"))
        si = whole_number(step["i"]), sn = whole_number(step["n"]);
      if (si && sn) i = *si, n = *sn;
      else step = Json::object();
    }
    const bool recheck = core::json::text_member(step, "job") == "recheck";
    // Paused wins over stopping. A requested stop shows only during step 1 of a crawl, so a
    // stopped crawl that has moved on to step 2 is "running" again.
    std::string state = "running";
    if (job_paused(folder.string())) state = "paused";
    else if (!setting("stopped").empty() && i == 1 && !recheck) state = "stopping";
    doc["state"] = state;
    // For a crawl, step 1 is tested first and the last step is "tickets". Of 4 steps the second is
    // "rendering" and the third "checks"; of 3 steps the second is already "checks". A recheck has
    // no crawl step.
    std::string phase;
    if (recheck) phase = i == n ? "tickets" : "checks";
    else phase = i == 1 ? "crawling" : i == n ? "tickets" : (n == 4 && i == 2) ? "rendering" : "checks";
    doc["phase"] = phase;
    if (phase == "checks") {
      try {
        const Json prog = core::json::parse(core::fs::read_text(folder / "checks_progress.json"));
        const double pat = number_of(core::json::member(prog, "at")).value_or(0);
        const double sat = number_of(core::json::member(step, "at")).value_or(0);
        // Progress from more than 5 seconds before this step began belongs to an earlier run. With
        // the step at 1000, progress of 994 is left out and 995 is kept. A missing time counts as
        // 0.
        if (!(pat < sat - 5)) {
          Json chk = Json::array();
          const Json& p = core::json::member(prog, "p");
          if (!core::json::truthy(p)) chk = Json::array({0, 0});
          else
            for (size_t k = 0; k < p.size() && k < 2; ++k) {
              auto v = whole_number(p[k]);
              if (!v) throw std::runtime_error("not a count");
              chk.push_back(*v);
            }
          doc["chk"] = chk;
          Json chkt = Json::object();
          // Copies just these keys, and only when they are not null, so other content of the
          // progress file stays out of the document.
          for (const char* k : {"st", "tree", "g", "flags", "ran", "prep", "order", "ck"})
            if (prog.contains(k) && !prog[k].is_null()) chkt[k] = prog[k];
          doc["chkt"] = chkt;
          if (chkt.contains("tree") && core::json::truthy(chkt["tree"])) {
            std::optional<std::string> sw;
            if (set.count("check_switches")) sw = set["check_switches"];
            doc["chkt"]["list"] = audit_list(chkt["tree"], sw);
          }
        }
      } catch (const std::exception&) {
      }
    }
    return doc;
  }

  Json rec = summary(folder.string());
  // Without a usable summary the crawl counts as interrupted, with the database's own counts.
  if (!rec.is_object() || !rec.contains("state"))
    rec = Json{{"state", "interrupted"}, {"urls", fetched}, {"html200", html200}};
  const std::string cstate = core::json::text_member(rec, "state");
  // A record that still says "running" while no job is alive means that the job broke off.
  doc["state"] = cstate == "running" ? "interrupted" : rec["state"];
  // The summary's counts replace those read from the database, unless they are absent or null.
  if (rec.contains("urls") && !rec["urls"].is_null()) doc["fetched"] = rec["urls"];
  if (rec.contains("html200") && !rec["html200"].is_null()) doc["html200"] = rec["html200"];
  // The end time is the ledger's file time, else the finished_at setting if it is not 0, else the
  // database's file time, else now.
  std::optional<double> ended = mtime(folder / "ledger.json");
  if (!ended) {
    const auto fin = number_of(Json(setting("finished_at")));
    if (fin && *fin != 0) ended = *fin;
  }
  if (!ended) ended = mtime(dbp).value_or(core::time::now());
  doc["ended_at"] = *ended;
  return doc;
}

}  // namespace bridge
