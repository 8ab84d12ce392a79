// The share file's names, folders and small shared functions.
#include <cmath>
#include <optional>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "core/liveness.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_share/vekra_share.h"

namespace vekra_share {

namespace {

// One setting for the whole process, without a lock. folders() hands out a reference to it, so
// set_folders has to run before other calls and not beside them.
Folders g_folders;

// One to 160 characters. The first must be a letter or digit, so a name can neither be hidden,
// look like an option nor be "..".
const core::regex::Regex& run_rule() {
  static const core::regex::Regex rx(R"([A-Za-z0-9][A-Za-z0-9._:-]{0,159})");
  return rx;
}
// Needs at least one dot and lower-case ASCII, so "localhost" and "Site.test" do not fit. Callers
// pass hosts through bare first if they may hold capitals.
const core::regex::Regex& host_rule() {
  static const core::regex::Regex rx(R"([a-z0-9-]+(\.[a-z0-9-]+)+)");
  return rx;
}
const core::regex::Regex& url_host() {
  static const core::regex::Regex rx(R"([a-z]+://([^/:?#]+))", core::regex::IGNORECASE);
  return rx;
}

constexpr std::string_view RESERVED[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4",
                                         "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3",
                                         "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

bool reserved(std::string_view stem) {
  const std::string low = core::text::lower(stem);
  for (std::string_view r : RESERVED)
    if (low == r) return true;
  return false;
}

// The cast matters where char is signed: the bytes of UTF-8 letters would be negative there and
// count as control characters. Slashes are not in the list, so a path keeps its parts.
bool win_bad(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
         c == '*';
}

// A job record's pid as a whole number: an integer, a finite number cut to
// its whole part, or a text that spells one.
std::optional<long long> whole(const core::Json& v) {
  if (v.is_number_unsigned()) {
    // A larger value does not fit in long long. The bound for floats below stays under 2^63 for
    // the same reason, so the cast is always defined.
    if (v.get<unsigned long long>() > 0x7fffffffffffffffULL) return std::nullopt;
    return static_cast<long long>(v.get<unsigned long long>());
  }
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
    return static_cast<long long>(std::trunc(d));
  }
  if (v.is_string()) return core::text::parse_int(v.get<std::string>());
  return std::nullopt;
}

}  // namespace

void set_folders(Folders f) { g_folders = std::move(f); }
const Folders& folders() { return g_folders; }

bool run_name_ok(std::string_view name) { return run_rule().fullmatch(name).has_value(); }
bool host_ok(std::string_view host) { return host_rule().fullmatch(host).has_value(); }

std::string bare(std::string_view host) {
  std::string h = core::text::lower(core::text::strip(host));
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

// Trimming comes before the check for reserved names: "nul. " first becomes "nul" and then "nul-".
// With an extension the dash goes before the first dot, as in "con-.2024-05-01", because Windows
// reserves the name with any extension.
std::string portable(std::string_view name) {
  std::string s;
  s.reserve(name.size());
  for (char c : name) s += win_bad(c) ? '-' : c;
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  if (s.empty()) return "-";
  const size_t dot = s.find('.');
  if (reserved(std::string_view(s).substr(0, dot))) s.insert(dot == std::string::npos ? s.size() : dot, "-");
  return s;
}

std::string host_of(std::string_view url) {
  if (url.empty()) return {};
  const auto m = url_host().match(url);
  if (!m) return {};
  return bare(m->group(1));
}

std::map<std::string, core::sqlite::Value> settings_of(const fs::path& run_dir) {
  std::map<std::string, core::sqlite::Value> out;
  try {
    auto db = core::sqlite::open_ro(vekra_crawldb::file_of(run_dir).string());
    for (auto& [k, v] : vekra_crawldb::settings::values(db)) out[k] = std::move(v);
  } catch (const core::sqlite::Error&) {
    // Drops what was read before the error, so a caller gets all settings or none.
    out.clear();
  }
  return out;
}

bool alive(const fs::path& run_dir) { return alive(run_dir, vekra_paths::host()); }

// Every record that is absent or unreadable counts as not running. The check for a stale record
// comes before the process is probed, because after a restart the same pid may belong to another
// process.
bool alive(const fs::path& run_dir, vekra_paths::Host& host) {
  const auto text = core::fs::try_read(run_dir / "job.json");
  if (!text) return false;
  const core::Json job = core::json::try_parse(*text);
  if (!job.is_object()) return false;
  const auto it = job.find("pid");
  if (it == job.end()) return false;
  const auto pid = whole(*it);
  if (!pid) return false;
  if (vekra_paths::stale_job(job, host)) return false;
  if (host.os() == vekra_paths::Os::Windows) {
    if (!core::process::signalable(*pid)) return false;
    const std::string p = std::to_string(*pid);
    // The filter leaves only the row of that pid, so finding the number in the output means that
    // the process exists.
    return host.run({"tasklist", "/FI", "PID eq " + p, "/NH"}, 0).out.find(p) != std::string::npos;
  }
  return core::process::probe_process(*pid) != core::process::Probe::Gone;
}

}  // namespace vekra_share
