// Running crawl jobs, read from the crawl folders, and the crawl slots.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/base/names.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/state/run_folder.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

// A file that cannot be read and text that does not parse both come back as null, so callers only
// test the type of what they get.
Json read_json(const fs::path& p) {
  auto text = core::fs::try_read(p);
  if (!text) return Json(nullptr);
  Json v = core::json::try_parse(*text);
  return v.is_discarded() ? Json(nullptr) : v;
}

// A member's text when it is a non-empty text.

Json member_or_null(const Json& o, const char* key) {
  // Null and other non-objects give null as well, so lookups can be chained: with no
  // settings.json, crawls_at_once asks null for its prefs and then null for the preference.
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it != o.end() ? *it : Json(nullptr);
}

std::string site_of(std::string h) {
  h = core::text::lower(h);
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

// The run name without its last two hyphen-separated parts (date and time).
std::string stem_of(const std::string& name) {
  // "b-site-20240101-0101" becomes "b-site-20240101" and then "b-site"; a name with fewer hyphens
  // loses only the parts it has.
  std::string s = name;
  for (int i = 0; i < 2; ++i) {
    auto at = s.rfind('-');
    if (at == std::string::npos) break;
    s.erase(at);
  }
  return s;
}

// The value as text the way the preference is read: null, false, 0 and ""
// give "".
std::string pref_text(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "";
  if (v.is_number_integer()) return v.get<long long>() == 0 ? "" : std::to_string(v.get<long long>());
  if (v.is_number_float()) return v.get<double>() == 0 ? "" : core::json::float_repr(v.get<double>());
  if (v.is_string()) return v.get<std::string>();
  return core::json::dumps(v);
}

// A whole number as Python's int() reads it; one past the range of long
// long (which int() still reads) is taken as the far end of that range.
std::optional<long long> read_int(const std::string& text) {
  if (auto n = core::text::parse_int(text)) return n;
  // Text that parse_int refuses can still be a whole number that is too large. A point or an
  // exponent rules that out, so "3.5" gives nothing.
  if (!core::text::parse_number(text) || text.find_first_of(".eE") != std::string::npos) return std::nullopt;
  return text.find('-') != std::string::npos ? std::numeric_limits<long long>::min()
                                             : std::numeric_limits<long long>::max();
}

}  // namespace

std::string folder_start(const std::string& d) {
  try {
    auto db = core::sqlite::open_ro((fs::path(d) / "crawl.sqlite").string(), std::chrono::seconds(2));
    return vekra_crawldb::settings::get(db, vekra_crawldb::settings::START).value_or("");
  } catch (const core::sqlite::Error&) {
    // A database error ends as "no start URL", which lets crawl_jobs fall back to the run name.
    return "";
  }
}

Json crawl_jobs() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(ctx().RUNS)) {  // an unlistable folder passes on
    std::string n = e.path().filename().string();
    if (!n.empty() && n[0] != '.' && n[0] != '_') names.push_back(n);
  }
  // directory_iterator promises no order. Sorting fixes the order of the answer and decides which
  // run same_site_running meets first.
  std::sort(names.begin(), names.end());
  Json out = Json::array();
  for (const auto& name : names) {
    fs::path d = fs::path(ctx().RUNS) / name;
    Json job = read_json(d / "job.json");
    // A plain file among the runs, or a folder whose job.json is absent or broken, reads as null
    // and is passed over here.
    if (!job.is_object()) continue;
    std::string kind = core::json::text_member(job, "kind");
    if (kind.empty()) kind = "crawl";
    if (kind != "crawl" && kind != "resume" && kind != "refetch") continue;
    // A job.json can outlast its process, and an ended job must not take up a slot.
    if (!job_alive(d.string())) continue;
    Json mem = read_json(d / "memory.json");
    // Without a usable memory.json the job is still listed, with null for its memory members.
    if (!mem.is_object()) mem = Json::object();
    std::string host = core::json::text_member(job, "host");
    // The host is taken from the job, then from the stored start URL, then from the run name. A
    // start URL that host_of refuses also ends at the run name.
    if (host.empty()) {
      std::string start = folder_start(d.string());
      if (!start.empty()) {
        try {
          host = host_of(start);
        } catch (const core::Error&) {
        }
      }
    }
    if (host.empty()) host = stem_of(name);
    std::string by = core::json::text_member(job, "by");
    long pgid = 0;
    // The first whole number other than zero wins: pgid 0 with pid 77 gives 77, and 0 remains when
    // neither serves.
    for (const char* key : {"pgid", "pid"}) {
      auto it = job.find(key);
      if (it == job.end()) continue;
      auto v = whole_number(*it);
      if (v && *v != 0) {
        pgid = static_cast<long>(*v);
        break;
      }
    }
    Json rec;
    rec["run"] = name;
    rec["host"] = host;
    rec["by"] = by.empty() ? "window" : by;
    rec["pgid"] = pgid;
    rec["kind"] = kind;
    rec["started"] = member_or_null(job, "started");
    rec["mem_mb"] = member_or_null(mem, "now_mb");
    rec["peak_mb"] = member_or_null(mem, "peak_mb");
    rec["render"] = member_or_null(mem, "render");
    out.push_back(rec);
  }
  return out;
}

Json same_site_running(const std::string& host, const std::string& run) {
  const std::string h = site_of(host);
  // The caller may pass a run name or a path, so only the last part is compared.
  const std::string own = run.empty() ? "" : fs::path(run).filename().string();
  for (const auto& r : crawl_jobs())
    if (site_of(r["host"].get<std::string>()) == h && r["run"].get<std::string>() != own) return r;
  return nullptr;
}

// A blank argument defers to the stored preference, but an unreadable one gives the default
// without looking there. The number 0 counts as blank, while the text "0" is read and raised to 1.
int crawls_at_once(const Json& arg) {
  std::string v = core::text::strip(pref_text(arg));
  if (v.empty()) {
    Json doc = read_json(fs::path(ctx().DATA) / "settings.json");
    Json prefs = member_or_null(doc, "prefs");
    v = pref_text(member_or_null(prefs, "vekra-crawls-at-once"));
  }
  auto n = read_int(v);
  if (!n) return AT_ONCE_DEFAULT;
  // Clamping happens in long long, so a huge value is cut to the limit before it is narrowed to
  // int.
  return static_cast<int>(std::clamp<long long>(*n, 1, AT_ONCE_MAX));
}

Json slots(const Json& arg) {
  int at = crawls_at_once(arg);
  Json running = crawl_jobs();
  Json m = mem_system();
  std::optional<long> total;
  if (m["total_mb"].is_number()) total = m["total_mb"].get<long>();
  int reserve = mem_reserve(total);
  bool critical = false;
  // Without a measured free_mb the report is never critical, whatever the pressure says. With a
  // reserve of 1638, anything below 819 free is critical.
  if (m["free_mb"].is_number())
    critical = m["free_mb"].get<double>() < reserve / 2.0 || m["pressure"] == "critical";
  Json r;
  r["at_once"] = at;
  r["running"] = running;
  // More crawls may run than the limit allows, and the count then stays at 0 instead of going
  // negative.
  r["free_slots"] = std::max<long>(at - static_cast<long>(running.size()), 0);
  r["free_mb"] = m["free_mb"];
  r["total_mb"] = m["total_mb"];
  r["reserve_mb"] = reserve;
  r["need"] = mem_estimate();
  r["pressure"] = m["pressure"];
  r["critical"] = critical;
  r["fake"] = m["fake"];
  r["max"] = AT_ONCE_MAX;
  r["default"] = AT_ONCE_DEFAULT;
  return r;
}

bool memory_ok(const Json& s, bool render) {
  auto f = s.find("free_mb");
  // This test precedes the critical one, so unmeasured memory lets a crawl start even when the
  // report says critical.
  if (f == s.end() || !f->is_number()) return true;
  auto c = s.find("critical");
  if (c != s.end() && c->is_boolean() && c->get<bool>()) return false;
  double need = s.at("need").at(render ? "on" : "off").get<double>();
  return f->get<double>() - need >= s.at("reserve_mb").get<double>();
}

void slots_word(const Json& opts) {
  auto it = opts.find("arg");
  // No argument is handled as an empty one, which leads to the stored preference.
  core::out::answer(slots(it != opts.end() ? *it : Json("")));
}

}  // namespace bridge
