// The crawl catalogue: one record per crawl folder, read from its database
// and its files.
#include "app/bridge/state/catalogue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/state/run_folder.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/sqlite_json.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_access/vekra_access.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_runlog/vekra_runlog.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

// A value of the folder's own files that the record cannot be made from.
struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool has(const std::vector<std::string>& tables, std::string_view name) {
  return std::find(tables.begin(), tables.end(), name) != tables.end();
}

// A setting read as a number: 0 when unset, nothing when it is no number.
std::optional<double> setting_number(const Json& st, const char* key) {
  if (!is_set(st, key)) return 0.0;
  return core::text::parse_number(setting_text(st, key), true);
}

// A stored value read as a number: 0 for null, nothing for a blob or text
// that is no number.
std::optional<double> value_number(const core::sqlite::Value& v) {
  switch (v.type()) {
    case core::sqlite::Type::Null:
      return 0.0;
    case core::sqlite::Type::Integer:
      return static_cast<double>(std::get<int64_t>(v));
    case core::sqlite::Type::Float:
      return std::get<double>(v);
    case core::sqlite::Type::Text:
      return core::text::parse_number(std::get<std::string>(v), true);
    default:
      return std::nullopt;
  }
}

Json value_json(const core::sqlite::Value& v) { return core::sqlite::to_json(v); }

using core::json::truthy;

// A setting parsed as JSON (`unset` when unset); discarded when not JSON.
Json json_setting(const Json& st, const char* key, const char* unset) {
  return core::json::try_parse(is_set(st, key) ? setting_text(st, key) : std::string(unset));
}

std::optional<int64_t> opt(const Json& v) {
  return v.is_number_integer() ? std::optional<int64_t>(v.get<int64_t>()) : std::nullopt;
}
Json opt_json(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// "stopped: 40 of 100" at the start of a render note: (40, 100).
std::optional<std::pair<int64_t, int64_t>> render_stopped(const std::string& note) {
  static const core::regex::Regex form("stopped: ([0-9]+) of ([0-9]+)");
  auto m = form.match(note);
  if (!m) return std::nullopt;
  int64_t a = 0, b = 0;
  auto x = m->view(1), y = m->view(2);
  if (std::from_chars(x.data(), x.data() + x.size(), a).ec != std::errc() ||
      std::from_chars(y.data(), y.data() + y.size(), b).ec != std::errc())
    return std::nullopt;
  return std::make_pair(a, b);
}

int days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// An export date "%Y-%m-%d %H:%M:%S" as "Saturday, November 30, 2024, 5:45
// PM CT", shown as the export gives it; other texts unchanged.
std::string export_day(const std::string& text) {
  static const core::regex::Regex form(
      R"(([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2}))");
  auto m = form.fullmatch(text);
  if (!m) return text;
  core::time::Civil c;
  c.year = std::stoi(m->group(1));
  c.month = std::stoi(m->group(2));
  c.day = std::stoi(m->group(3));
  c.hour = std::stoi(m->group(4));
  c.minute = std::stoi(m->group(5));
  c.second = std::stoi(m->group(6));
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
  if (c.year < 1 || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > mdays[c.month - 1] + (c.month == 2 && leap ? 1 : 0) || c.hour > 23 || c.minute > 59 || c.second > 61)
    return text;
  int days = days_from_civil(c.year, c.month, c.day);
  c.weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday (4)
  c.yearday = days - days_from_civil(c.year, 1, 1) + 1;
  return unpad(core::time::format(c, "%A, %B %d, %Y, %I:%M %p CT"));
}

double mtime(const fs::path& p) {
  struct stat sb {};
  if (::stat(p.c_str(), &sb) != 0) return 0;
  return static_cast<double>(sb.st_mtim.tv_sec) + sb.st_mtim.tv_nsec / 1e9;
}

// One crawl folder, with the liveness of its job asked at most once.
class Folder {
 public:
  Folder(std::string name, fs::path dir) : name(std::move(name)), dir(std::move(dir)) {}
  bool alive() {
    if (!alive_) alive_ = job_alive(dir.string());
    return *alive_;
  }
  bool saving() {
    std::error_code ec;
    return fs::exists(dir / "saving", ec) && alive();
  }
  std::string name;
  fs::path dir;

 private:
  std::optional<bool> alive_;
};

// When the crawl of a folder whose database cannot be read as a whole began:
// its own start time while the settings still read, else the Chicago time
// its folder's name carries ("<label>-YYYYMMDD-HHMM", what the crawl job
// names it), else the file's time. So a damaged crawl keeps its place in the
// list instead of coming first because its file changed last.
double crawl_time(const Folder& f) {
  try {
    auto db = vekra_crawldb::open_listed(f.dir / "crawl.sqlite");
    if (auto t = setting_number(settings_of(db), "started_at"); t && *t > 0) return *t;
  } catch (const core::sqlite::Error&) {
    // Not even the settings read: the name and the file tell.
  }
  static const core::regex::Regex stamp(R"((?:^|-)(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(?:-|$))");
  std::optional<core::regex::Match> last;
  for (auto& m : core::regex::finditer_or_none(stamp, f.name)) last = std::move(m);
  if (last) {
    auto field = [&](size_t i) { return std::atoi(last->group(i).c_str()); };
    const int month = field(2), day = field(3), hour = field(4), minute = field(5);
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59) {
      // The wall clock read as UTC, then moved by Chicago's offset at that
      // moment (asked twice: the first guess may lie across a change).
      const double wall =
          static_cast<double>(core::time::days_from_civil(field(1), month, day)) * 86400 + hour * 3600 + minute * 60;
      double t = wall - core::time::chicago(wall + 6 * 3600).offset;
      t = wall - core::time::chicago(t).offset;
      return t;
    }
  }
  return mtime(f.dir / "crawl.sqlite");
}

// The record of a crawl whose database cannot be read. One whose file is
// damaged (and whose job is not running) says so in `damaged`, the sentence
// the crawl's readers give it: it is not a crawl to resume.
Json unreadable(Folder& f) {
  std::string start = open_start(f.name);
  std::string host;
  try {
    host = host_of(start);
  } catch (const core::Error&) {
    // A ledger's start that cannot be split names no host: the folder drops out.
  }
  bool alive = f.alive();
  Json rec{{"run", f.name},
              {"host", host},
              {"start", start},
              {"kind", "crawl"},
              {"label", alive ? "Vekra crawl running" : "Vekra crawl, not readable now"},
              {"started_at", crawl_time(f)},
              {"finished_at", nullptr},
              {"urls", 0},
              {"html200", 0},
              {"findings", nullptr},
              {"checks", nullptr},
              {"tickets", nullptr},
              {"open", nullptr},
              {"grade", nullptr},
              {"completeness", nullptr},
              {"state", alive ? "running" : "interrupted"},
              {"fetched_on", ""},
              {"saving", alive && f.saving()}};
  if (!alive)
    if (std::string damage = vekra_crawldb::crawl_damage(f.dir / "crawl.sqlite"); !damage.empty())
      rec["damaged"] = std::move(damage);
  return rec;
}

// Runs fn, turning a failure caused by the folder's own values into Damaged.
template <class F>
auto folder_value(const char* what, F&& fn) {
  try {
    return fn();
  } catch (const core::sqlite::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Damaged(std::string(what) + ": " + e.what());
  }
}

Json read_crawl(Folder& f, bool ledger) {
  // One crawl never holds up the others: a database with SQL of its own, or
  // one that takes longer than the listing's bound, is not readable now.
  auto db = vekra_crawldb::open_listed(f.dir / "crawl.sqlite");
  vekra_library::hide_retired(db);
  const Json st = settings_of(db);

  const std::vector<std::string> tables = vekra_crawldb::table_names(db);

  auto [n, html, last] = vekra_crawldb::pages::tally(db);
  const bool have_urls = has(tables, "urls");
  int64_t pending = have_urls ? vekra_crawldb::crawler::waiting(db) : 0;

  const std::string mode = setting_text(st, "mode");
  const bool import = mode == "import";

  // Reopened: fetched again more than a second after the recorded finish, or
  // resumed after it with URLs waiting. Imports are never reopened.
  bool reopened = false;
  auto fin = setting_number(st, "finished_at");
  if (fin && *fin != 0) {
    // A time that is no number voids the test.
    if (auto latest = value_number(last)) {
      if (*latest > *fin + 1) {
        reopened = true;
      } else {
        auto resumed = setting_number(st, "resumed_at");
        reopened = resumed && *resumed > *fin && pending > 0;
      }
    }
  }
  if (reopened && !import) ledger = false;

  const Json start = st.contains("start") ? st["start"] : Json(nullptr);
  const std::string start_text = start.is_string() ? start.get<std::string>() : "";
  const std::string kind =
      mode == "import" || mode == "watch" || mode == "list" || mode == "sample" || mode == "sections" ? mode : "crawl";
  auto started = setting_number(st, "started_at");
  if (!started) throw Damaged("started_at is not a number: " + setting_text(st, "started_at"));

  Json rec;
  rec["run"] = f.name;
  rec["host"] = folder_value("the start address", [&] { return host_of(start_text); });
  rec["start"] = start;
  rec["kind"] = kind;
  rec["label"] = folder_value("the label", [&] { return label(st); });
  rec["started_at"] = *started;
  rec["finished_at"] = nullptr;  // set once the state is known
  rec["urls"] = n;
  rec["html200"] = html;
  rec["findings"] = has(tables, "findings") ? Json(vekra_crawldb::stages::findings_count(db)) : Json(nullptr);
  rec["checks"] = has(tables, "checks_run") ? Json(vekra_crawldb::stages::checks_count(db)) : Json(nullptr);
  if (import) rec["left"] = 0;
  else if (mode == "sample") rec["left"] = vekra_crawldb::crawler::waiting_in_sample(db);
  else if (!have_urls) rec["left"] = vekra_crawldb::crawler::waiting(db);  // fails: no urls table
  else rec["left"] = pending;

  if (import)
    rec["fetched_on"] =
        export_day(is_set(st, "export_date") ? setting_text(st, "export_date") : std::string("date not in the export"));
  else rec["fetched_on"] = folder_value("the start time", [&] { return us_time(*started); });

  if (has(tables, "tickets")) {
    auto [all, open] = vekra_library::ticket_counts(db);
    rec["tickets"] = all;
    rec["open"] = open;
  } else {
    rec["tickets"] = nullptr;
    rec["open"] = nullptr;
  }
  auto or_null = [](Json v) { return v.is_discarded() ? Json(nullptr) : v; };
  rec["grade"] = or_null(json_setting(st, "grade", "null"));
  rec["quality"] = or_null(json_setting(st, "import_quality", "null"));
  if (import) {
    rec["source"] = st.contains("source") ? st["source"] : Json(nullptr);
    rec["export_date"] = st.contains("export_date") ? st["export_date"] : Json(nullptr);
  }
  Json access = or_null(json_setting(st, "access", "null"));
  if (truthy(access))
    access = folder_value("the access verdict", [&] { return vekra_access::describe(access, start_text); });
  rec["access"] = access;
  rec["agent"] = is_set(st, "agent") ? setting_text(st, "agent") : "vekrabot";
  rec["fetch"] = is_set(st, "fetch") ? setting_text(st, "fetch") : "http";
  auto rps = setting_number(st, "rps");
  rec["rps"] = rps && *rps != 0 ? Json(*rps) : Json(nullptr);

  Json o = json_setting(st, "crawl_options", "{}");
  if (!o.is_discarded() && !o.is_object()) throw Damaged("the crawl options are no JSON object");
  std::optional<long long> max =
      is_set(st, "max_pages") ? whole_number(Json(setting_text(st, "max_pages"))) : std::optional<long long>(0);
  if (o.is_discarded() || !max) {
    rec["opts"] = nullptr;
  } else {
    Json opts = Json::object();
    for (const char* k : {"include", "exclude", "max_depth", "skip", "drop_params", "follow_nofollow"})
      opts[k] = o.contains(k) ? o[k] : Json(nullptr);
    opts["max"] = *max;
    rec["opts"] = opts;
  }

  if (ledger) {
    auto text = core::fs::try_read(f.dir / "ledger.json");
    if (!text || !core::text::is_utf8(*text)) throw Damaged("ledger.json cannot be read as UTF-8");
    Json l = core::json::try_parse(*text);
    if (l.is_discarded() || !l.is_object()) throw Damaged("ledger.json holds no JSON object");
    rec["completeness"] = l.contains("completeness_score") ? l["completeness_score"] : Json(nullptr);
  } else {
    rec["completeness"] = nullptr;
  }
  // Why the finish left the database uncompacted ("the disk filled"), when it did.
  if (const std::string why = setting_text(st, "not_compacted"); !why.empty()) rec["not_compacted"] = why;

  // The state: the first test that holds decides.
  const std::string stopped = setting_text(st, "stopped");
  auto begins = [](const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; };
  std::string state;
  if (f.alive()) {
    state = "running";
  } else if (!ledger) {
    state = "interrupted";
  } else if (html == 0 && !import && (truthy(access) || (n > 0 && n == vekra_crawldb::pages::unanswered_count(db)))) {
    state = "blocked";
  } else if (n == 0) {
    state = "empty";
  } else if (begins(stopped, "by the user") || begins(stopped, "by the disk") || begins(stopped, "by the site")) {
    state = "stopped";
  } else if (is_set(st, "capped")) {
    state = "limit";
  } else {
    state = "done";
  }
  rec["state"] = state;
  // The stored finish time of the crawl's last part: none while it runs or
  // after it was fetched again, when that time no longer ends what is stored.
  if (fin && *fin > 0 && state != "running" && state != "interrupted") rec["finished_at"] = *fin;

  if (state == "running") rec["saving"] = f.saving();
  if ((state == "interrupted" || state == "stopped" || state == "limit") && !import)
    rec["steps"] = steps(db, st, tables);
  if (state == "blocked") {
    for (const char* k : {"findings", "checks", "tickets", "open"}) rec[k] = nullptr;
    if (!truthy(rec["access"])) {
      Json pages = Json::array();
      for (const auto& status : vekra_crawldb::pages::statuses(db)) pages.push_back({{"status", value_json(status)}});
      Json v = vekra_access::from_responses(pages);
      rec["access"] = truthy(v) ? vekra_access::describe(v, start_text) : v;
    }
  } else {
    if (state == "empty")
      for (const char* k : {"findings", "checks", "tickets", "open"}) rec[k] = nullptr;
    auto [fi, ch] = vekra_library::counts(db, opt(rec["findings"]), opt(rec["checks"]));
    if (!ch || *ch == 0) fi = ch = std::nullopt;
    rec["findings"] = opt_json(fi);
    rec["checks"] = opt_json(ch);
    rec["flagged"] = fi ? Json(vekra_library::flagged_checks(db)) : Json(nullptr);
  }

  Json stalled = Json::array();
  Json items = json_setting(st, "stalled", "[]");
  if (items.is_array()) {
    for (const auto& s : items) {
      if (!s.is_object()) {
        stalled = Json::array();
        break;
      }
      stalled.push_back({{"step", s.contains("step") ? s["step"] : Json(nullptr)},
                         {"minutes", s.contains("minutes") ? s["minutes"] : Json(nullptr)}});
    }
  }
  rec["stalled"] = stalled;

  if (auto r = render_stopped(setting_text(st, "render")); r && has(tables, "rendered")) {
    int64_t done = vekra_crawldb::stages::rendered_count(db);
    rec["render"] = {{"done", done}, {"of", done + r->second - r->first}, {"stopped", true}};
  }

  if (is_set(st, "stopped_stage")) rec["stopped_stage"] = setting_text(st, "stopped_stage");
  else rec["stopped_stage"] = begins(stopped, "by the user") ? Json("crawling") : Json(nullptr);
  rec["checks_stopped"] = is_set(st, "checks_stopped");
  // The step of the checks that began and did not finish: a crawl that
  // would be done (or at its limit) is "failed" until the checks run again.
  const std::string failed = setting_text(st, "failed_step");
  if (!failed.empty() && state != "running") {
    rec["failed_step"] = failed;
    // The tickets stored are an earlier run's, or a part: no count of them
    // stands beside the failed step as the crawl's.
    rec["tickets"] = rec["open"] = nullptr;
  }
  if (!failed.empty() && (state == "done" || state == "limit")) rec["state"] = "failed";

  // Stopped while the checks ran, but the checks finished after all.
  if (state == "stopped" && failed.empty() && rec["stopped_stage"] == "checks" && truthy(rec["checks"])) {
    auto text = core::fs::try_read(f.dir / "checks_progress.json");
    if (text && core::text::is_utf8(*text)) {
      Json p = core::json::try_parse(*text);
      if (p.is_object() && p.contains("st") && p["st"] == "done") {
        rec["state"] = "done";
        rec["checks_stopped"] = false;
      }
    }
  }

  if (rec["state"] == "blocked") {
    auto status = vekra_crawldb::pages::commonest_status(db);
    rec["blocked_status"] = status ? value_json(*status) : Json(nullptr);
  }
  return rec;
}

// ---- SQLite's check of the crawls the listing reads

// What a listing spends on SQLite's check of crawls not yet found whole, in
// bytes of the structural check (PRAGMA quick_check, about 500 MB a second);
// the full check a database up to FULL_CHECK_BYTES gets costs about twenty
// times its size. About a second at most: the crawls left over are checked
// by the next listings, newest first, and each one once for each state of
// its file.
constexpr std::uintmax_t CHECK_BUDGET = 512u << 20;
constexpr std::uintmax_t FULL_CHECK_COST = 20;

// The file's identity as its check saw it: size, modification time and inode
// of the database and of its write-ahead log (absent: zeros). A file written
// since (damaged by another program, resumed, put back) has another.
std::string identity(const fs::path& db) {
  std::string out;
  for (const fs::path& p : {db, fs::path(db.string() + "-wal")}) {
    struct stat sb {};
    if (::stat(p.c_str(), &sb) != 0) sb = {};
    out += std::to_string(sb.st_size) + ":" + std::to_string(sb.st_mtim.tv_sec) + "." +
           std::to_string(sb.st_mtim.tv_nsec) + ":" + std::to_string(sb.st_ino) + ";";
  }
  return out;
}

// Crawl folders whose database SQLite's check found whole, by folder name,
// with the identity of the file then: crawl-checks.json in the data folder.
// Only a record of what a check found: a file that cannot be read is taken
// as empty, and a write that fails is let go (the crawls are checked again).
class Checked {
 public:
  Checked() {
    if (ctx().DATA.empty()) return;
    file_ = fs::path(ctx().DATA) / "crawl-checks.json";
    std::optional<std::string> text;
    try {
      text = core::fs::try_read(file_);
    } catch (const std::exception&) {
    }
    if (!text) return;
    const Json doc = core::json::try_parse(*text);
    if (const Json* w = core::json::find_member(doc, "whole"); w && w->is_object())
      for (const auto& [run, id] : w->items())
        if (id.is_string()) whole_[run] = id.get<std::string>();
  }
  bool whole(const std::string& run, const std::string& id) const {
    auto it = whole_.find(run);
    return it != whole_.end() && it->second == id;
  }
  void found(const std::string& run, std::optional<std::string> id) {
    if (id) {
      changed_ |= !whole(run, *id);
      whole_[run] = std::move(*id);
    } else {
      changed_ |= whole_.erase(run) > 0;
    }
  }
  // Writes the record when it changed, without the folders no longer there
  // (known only when the whole crawls folder was listed).
  void save(const std::vector<std::string>& listed, bool all_listed) {
    if (file_.empty()) return;
    if (all_listed)
      for (auto it = whole_.begin(); it != whole_.end();) {
        if (std::binary_search(listed.begin(), listed.end(), it->first)) {
          ++it;
          continue;
        }
        it = whole_.erase(it);
        changed_ = true;
      }
    if (!changed_) return;
    Json w = Json::object();
    for (const auto& [run, id] : whole_) w[run] = id;
    try {
      core::fs::write_atomic(file_, core::json::dumps(Json{{"whole", std::move(w)}}));
    } catch (const std::exception&) {
      // A data folder that takes no write: the next listing checks again.
    }
  }

 private:
  fs::path file_;
  std::map<std::string, std::string> whole_;
  bool changed_ = false;
};

// A crawl the listing read may still hold a damaged page where its counts do
// not look (a garbage page of its findings): SQLite's check finds it, once
// for each state of the file, newest crawls first, within the listing's
// budget. Crawls whose job runs, and those already told as damaged, are
// left out.
void check_listed(std::vector<Json>& out, const std::vector<std::string>& names, bool all_listed) {
  Checked checked;
  std::uintmax_t spent = 0;
  const fs::path runs = ctx().RUNS;
  for (Json& rec : out) {
    if (rec.contains("damaged") || rec.value("state", std::string()) == "running") continue;
    const std::string run = rec.value("run", std::string());
    const fs::path db = runs / run / "crawl.sqlite";
    const std::string id = identity(db);
    if (checked.whole(run, id)) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(db, ec);
    const std::uintmax_t cost = ec ? 0 : size <= vekra_crawldb::FULL_CHECK_BYTES ? size * FULL_CHECK_COST : size;
    if (spent > 0 && spent + cost > CHECK_BUDGET) continue;  // left to the next listing
    spent += cost;
    if (job_alive((runs / run).string())) continue;
    if (std::string damage = vekra_crawldb::crawl_damage(db); !damage.empty()) {
      rec["damaged"] = std::move(damage);
      checked.found(run, std::nullopt);
    } else if (identity(db) == id) {
      checked.found(run, id);
    }
  }
  checked.save(names, all_listed);
}

}  // namespace

Json settings_of(core::sqlite::Db& db) {
  Json st = Json::object();
  for (const auto& [key, value] : vekra_crawldb::settings::values(db)) st[key] = value_json(value);
  return st;
}

bool is_set(const Json& st, const char* key) {
  auto it = st.find(key);
  if (it == st.end() || it->is_null()) return false;
  return !(it->is_string() && it->get_ref<const std::string&>().empty());
}

std::string setting_text(const Json& st, const char* key) {
  auto it = st.find(key);
  if (it == st.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : core::json::dumps(*it);
}

std::vector<Json> crawls(const std::optional<std::string>& only) {
  const fs::path runs = ctx().RUNS;
  std::vector<std::string> names;
  // A crawls folder that cannot be listed fails the call, with a sentence
  // that says so (it may reach a schedule's last error, or a screen).
  std::error_code ec;
  fs::directory_iterator listing(runs, ec);
  if (ec) {
    std::error_code gone;
    if (!fs::exists(runs, gone) && !gone)
      throw core::Error("FileNotFoundError", "the crawls folder " + runs.string() +
                                                 " does not exist: create it, or choose the crawls folder again "
                                                 "in Settings");
    throw core::Error("OSError", "the crawls folder " + runs.string() + " cannot be read (" + ec.message() +
                                     "): check that it is there and that Vekra may read it");
  }
  for (const auto& e : listing) {
    std::string n = e.path().filename().string();
    if (n.empty() || n[0] == '.' || n[0] == '_') continue;
    if (only && n != *only) continue;
    names.push_back(std::move(n));
  }
  std::sort(names.begin(), names.end());

  std::vector<Json> out;
  for (const auto& name : names) {
    Folder f(name, runs / name);
    const fs::path db_path = f.dir / "crawl.sqlite";
    std::error_code ec;
    if (!fs::exists(db_path, ec)) continue;
    const bool ledger = fs::exists(f.dir / "ledger.json", ec);
    if (!ledger) recover_store(db_path.string());
    Json rec;
    try {
      rec = read_crawl(f, ledger);
    } catch (const vekra_crawldb::OwnSql& e) {
      vekra_runlog::write_stderr("crawl " + name + " listed as not readable: " + e.what() + "\n");
      rec = unreadable(f);
    } catch (const core::sqlite::Error& e) {
      if (e.timed_out()) vekra_runlog::write_stderr("crawl " + name + " listed as not readable: " + e.what() + "\n");
      rec = unreadable(f);
    } catch (const Damaged& e) {
      vekra_runlog::write_stderr("crawl " + name + " listed as not readable: " + e.what() + "\n");
      rec = unreadable(f);
    }
    if (rec["host"].get_ref<const std::string&>().empty()) continue;
    out.push_back(std::move(rec));
  }
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return a["started_at"].get<double>() > b["started_at"].get<double>();
  });
  check_listed(out, names, !only);
  return out;
}

}  // namespace bridge
