// Crawl folders, crawl databases, jobs and the engine's slots: what every
// tool that reads a stored crawl goes through.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/errors.h"
#include "core/json.h"
#include "core/liveness.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_mcp/tools.h"
#include "vekra_mcp/vekra_mcp.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_mcp {

namespace fs = std::filesystem;

// Takes a tool's crawl id to a checked folder, an open read-only database, its ledger and a short
// description, and asks about running jobs and free slots. Database and ledger access go through
// crawl_dir, which refuses a bad or unknown id before a file is opened. Bad ids and unreadable
// crawls are thrown as errors with a sentence for the caller, while the job and slot queries
// answer with an empty optional when they can't tell. The remaining functions turn loosely typed
// JSON and database values into bounded text, numbers and hosts.
std::string cap(const Json& v) {
  std::string s;
  if (v.is_null()) return s;
  if (v.is_string()) s = v.get<std::string>();
  else if (v.is_number_float()) s = core::json::float_repr(v.get<double>());
  else if (v.is_number()) s = v.dump();
  else s = core::json::dumps_utf8(v);
  if (core::text::length(s) <= CAP) return s;
  // The ellipsis comes on top of the cut, so a shortened text is one character longer than CAP.
  return core::text::cut(s, CAP) + "\xE2\x80\xA6";
}

Json value_json(const core::sqlite::Value& v) {
  switch (v.type()) {
    case core::sqlite::Type::Null:
      return nullptr;
    case core::sqlite::Type::Integer:
      return std::get<int64_t>(v);
    case core::sqlite::Type::Float:
      return std::get<double>(v);
    case core::sqlite::Type::Text:
      // JSON strings have to be UTF-8, which SQLite does not enforce for stored text, so text and
      // blobs both pass through valid_utf8.
      return core::text::valid_utf8(std::get<std::string>(v));
    case core::sqlite::Type::Blob:
      return core::text::valid_utf8(std::get<core::sqlite::Blob>(v).bytes);
  }
  return nullptr;
}

// An id has to be a single path component, since it is joined to the runs folder. Refusing a
// leading dot also rules out "." and "..", and both kinds of slash are refused on all platforms.
// Bytes from 0x80 up pass, so names in UTF-8 are accepted.
bool crawl_id_ok(const std::string& id) {
  if (id.empty() || id[0] == '.') return false;
  // A control character (a NUL above all, which ends the name the system
  // sees) never names a crawl folder.
  for (const unsigned char c : id)
    if (c < 0x20 || c == 0x7F) return false;
  if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos) return false;
  // On Windows a colon can introduce a drive or a file's alternate stream.
  if (vekra_paths::WIN && id.find(':') != std::string::npos) return false;
  return true;
}

fs::path crawl_dir(const fs::path& runs, const std::string& id) {
  if (!crawl_id_ok(id)) throw ToolError(std::string(CRAWL_ID_RULE));
  fs::path dir = runs / id;
  std::error_code ec;
  // symlink_status does not follow a link, so a crawl.sqlite that is a dangling link counts as
  // present here and fails later, on opening. An error while looking counts as absent.
  if (!fs::exists(fs::symlink_status(dir / "crawl.sqlite", ec)))
    throw ToolError("no crawl named " + id + "; call list_crawls");
  return dir;
}

// Null, an empty string and 0 all give "unknown"; text that is not a number throws BadSetting,
// naming the crawl.
std::string fetched_on(const std::string& id, const Json& started_at) {
  double t = 0;
  if (started_at.is_number()) {
    t = started_at.get<double>();
  } else if (started_at.is_string() && !started_at.get<std::string>().empty()) {
    auto n = core::text::parse_number(started_at.get<std::string>());
    // The crawl's fault, told as such: no crawl Vekra makes holds it.
    if (!n) throw vekra_crawldb::settings::BadSetting(id, "started_at", started_at.get<std::string>(), "a number");
    t = *n;
  }
  if (t == 0) return "unknown";
  std::string s = core::time::chicago_stamp(t, "%A, %B %d, %Y, %I:%M %p %Z");
  // Drops the zeros that pad day and hour: "March 05, 2025, 09:07 AM" becomes "March 5, 2025, 9:07
  // AM". Minutes keep theirs, because a colon stands before them.
  for (size_t at; (at = s.find(" 0")) != std::string::npos;) s.replace(at, 2, " ");
  return s;
}

// Gives the reason a score is missing, or nothing when there is one; a null score counts as
// missing. The mode is tested before the ledger's content, so a sample crawl gets its own reason
// even when no ledger exists yet.
std::optional<std::string> completeness_note(const std::string& mode, const Json& led) {
  if (led.is_object() && led.contains("completeness_score") && !led["completeness_score"].is_null())
    return std::nullopt;
  if (mode == "sample" || mode == "watch" || mode == "list")
    return "no completeness score: a " + mode +
           " crawl fetches only part of the site on purpose, so it is not measured against the sitemap";
  if (led.is_object() && !led.empty()) return "no completeness score on this crawl";
  return "no completeness score yet: the crawl has not written its ledger";
}

std::string host_of(const std::optional<std::string>& url) {
  if (!url || url->empty()) return "";
  auto parts = core::url::split(*url);
  if (!parts) throw core::Error("ValueError", "Invalid IPv6 URL");
  if (!parts->has_authority) return "";
  std::string host = parts->host;
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') throw core::Error("ValueError", "Invalid IPv6 URL");
    host = host.substr(1, host.size() - 2);
    const bool v6 =
        host.find(':') != std::string::npos && host.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
    const bool future = !host.empty() && (host[0] == 'v' || host[0] == 'V') && host.find('.') != std::string::npos;
    if (!v6 && !future) throw core::Error("ValueError", "'" + host + "' does not appear to be an IPv4 or IPv6 address");
  }
  host = core::text::lower(host);
  if (host.rfind("www.", 0) == 0) host = host.substr(4);
  if (host.empty()) return "";
  if (parts->has_port && !parts->port.empty() && core::text::is_digits(parts->port) &&
      parts->port.find_first_not_of("0123456789") == std::string::npos && parts->port.size() <= 20) {
    // Leading zeros go first, so "0008080" is read as 8080. For a port of zeros alone the search
    // gives npos, and the min turns that into the length, so substr returns "" instead of
    // throwing.
    const std::string digits = parts->port.substr(std::min(parts->port.find_first_not_of('0'), parts->port.size()));
    // At most five digits reach stol, so it can't overflow; a port beyond 65535 is left out of the
    // key.
    if (digits.size() <= 5) {
      const long port = digits.empty() ? 0 : std::stol(digits);
      if (port <= 65535 && port != 0 && port != 80 && port != 443) host += ":" + std::to_string(port);
    }
  }
  return host;
}

std::optional<int64_t> whole(const Json& v) {
  if (v.is_boolean()) return std::nullopt;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Casting a double outside the int64_t range is undefined, and the bound of 9e18 lies just
    // under its limit of about 9.22e18.
    if (!std::isfinite(d) || std::fabs(d) > 9e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    auto n = core::text::parse_int(v.get<std::string>());
    if (n) return static_cast<int64_t>(*n);
  }
  return std::nullopt;
}

// Returns the job record while its process may still be running. A missing file, broken JSON, an
// unusable pid and a stale record all read as no job, so callers need not tell them apart.
std::optional<Json> job_of(const fs::path& runs, const std::string& id) {
  Json rec;
  try {
    std::ifstream f(runs / id / "job.json", std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    rec = core::json::parse(ss.str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!rec.is_object() || !rec.contains("pid")) return std::nullopt;
  const auto pid = whole(rec["pid"]);
  if (!pid) return std::nullopt;
  try {
    // Asked before the probe, so a stale record is dropped even if some process has that pid now.
    if (vekra_paths::stale_job(rec)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A pid of 1 or less names no job: 0 and negative numbers address whole
  // groups, and the probe never counts them as alive.
  if (core::process::probe_process(*pid) == core::process::Probe::Gone) return std::nullopt;
  // Gone is the one probe result that drops the job; an uncertain one keeps it.
  return rec;
}

// Runs the engine program as a child and parses what it prints. The environment hands it the same
// runs and data folders, so both processes look at the same crawls.
std::optional<Json> slots_now(const Setup& s) {
  try {
    core::process::Options o;
    o.argv = {s.program, "slots", "get"};
    o.cwd = s.here.string();
    o.env["VEKRA_RUNS"] = s.runs.string();
    o.env["VEKRA_DATA"] = s.data.string();
    // The child gets no input, so it can't consume what is meant for this process.
    o.stdin_from = core::process::Stream::Null;
    o.timeout = s.slots_timeout;
    const auto r = core::process::run(o);
    if (r.timed_out) return std::nullopt;
    const std::string out = core::text::strip(r.out);
    if (out.empty()) return std::nullopt;
    Json v = core::json::try_parse(out);
    if (v.is_discarded()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace detail {

// The last field stays empty here; it is where optional puts its default.
Param required(std::string name, Type t) { return Param{std::move(name), t, std::nullopt, false, std::nullopt}; }

Param optional(std::string name, Type t, Json deflt, bool nullable) {
  return Param{std::move(name), t, std::nullopt, nullable, std::move(deflt)};
}

// The default stands in for an absent argument alone; an explicit null comes back as null.
Json arg(const Args& a, const char* name, const Json& deflt) {
  auto it = a.find(name);
  return it == a.end() ? deflt : *it;
}

// As in the overload below, hide_retired runs before the handle is returned, so callers query a
// database already prepared.
core::sqlite::Db db_of(const fs::path& runs, const std::string& id, std::chrono::milliseconds bound) {
  const fs::path dir = crawl_dir(runs, id);
  core::sqlite::Db db = vekra_crawldb::open_listed(dir / "crawl.sqlite", bound);
  vekra_library::hide_retired(db);
  return db;
}

core::sqlite::Db db_of(const fs::path& runs, const std::string& id) {
  const fs::path dir = crawl_dir(runs, id);
  core::sqlite::Db db = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  // Comes before the search for the settings table, so a crawl refused for its own SQL is reported
  // as that and not as damaged.
  if (const std::string sql = vekra_crawldb::own_sql(db); !sql.empty())
    throw ToolError("the crawl " + id + " can't be read: " + vekra_crawldb::OwnSql(sql).what());
  // A file without the settings every crawl holds (an emptied one) is no
  // crawl, whatever table a tool asks for first.
  if (!vekra_crawldb::has_table(db, "settings"))
    throw core::ToldError(
        "DatabaseError",
        vekra_crawldb::damaged_sentence(dir / "crawl.sqlite", "it has no settings table, which every crawl holds"));
  vekra_library::hide_retired(db);
  return db;
}

// Settings that are absent leave site null, the mode "full" and the date "unknown". A started_at
// that is no number makes fetched_on throw out of here.
Json head(const std::string& id, core::sqlite::Db& db) {
  Json site = nullptr, started = nullptr, mode = "full";
  bool have_mode = false;
  for (const auto& [k, v] : vekra_crawldb::settings::values(db)) {
    if (k == "start") site = value_json(v);
    else if (k == "started_at") started = value_json(v);
    else if (k == "mode") {
      mode = value_json(v);
      have_mode = true;
    }
  }
  if (!have_mode) mode = "full";
  return {{"crawl_id", id}, {"site", site}, {"fetched_on", fetched_on(id, started)}, {"mode", mode}};
}

Json ledger(const fs::path& runs, const std::string& id) {
  const fs::path file = crawl_dir(runs, id) / "ledger.json";
  std::error_code ec;
  // A crawl without a ledger gives an empty object, which completeness_note reads as not written
  // yet.
  if (!fs::exists(file, ec)) return Json::object();
  return core::json::load_file(file.string());
}

// With a most of 200, 500 gives 200, -3 gives 1 and a value that is no number gives 50.
int64_t clamp_limit(const Json& v, int64_t most) {
  int64_t n = whole(v).value_or(50);
  // Zero means no limit and has to be tested before the clamp, which would raise it to 1. A
  // fraction such as 0.5 is cut to 0 and so lifts the limit too.
  if (n == 0) return std::numeric_limits<int64_t>::max();
  return std::max<int64_t>(1, std::min(n, most));
}

// Negative and unreadable offsets start at the first row.
int64_t clamp_offset(const Json& v) { return std::max<int64_t>(0, whole(v).value_or(0)); }

}  // namespace detail

}  // namespace vekra_mcp
