#include "app/bridge/state/run_folder.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "core/fs.h"
#include "core/liveness.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// A JSON object read from a UTF-8 file; nothing for a missing or unreadable
// file, bytes that are not UTF-8, text that is not JSON, or no object.
std::optional<core::Json> json_object_file(const fs::path& p) {
  auto bytes = core::fs::try_read(p);
  if (!bytes || !core::text::is_utf8(*bytes)) return std::nullopt;
  core::Json v = core::json::try_parse(*bytes);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  return v;
}

// The ledger's start as text: "" when absent, null, empty or not text.
std::string start_of(const core::Json& ledger) {
  auto it = ledger.find("start");
  return it != ledger.end() && it->is_string() ? it->get<std::string>() : "";
}

// The part of a run name before its second hyphen from the right.
std::string stem(const std::string& name) {
  size_t last = name.rfind('-');
  if (last == std::string::npos) return name;
  if (last == 0) return "";
  size_t second = name.rfind('-', last - 1);
  return name.substr(0, second == std::string::npos ? last : second);
}

// The null signal of core's liveness probe.
class RealSignal final : public NullSignal {
 public:
  Sent process(long pid) override { return sent(core::process::probe_process(pid)); }
  Sent group(long pgid) override { return sent(core::process::probe_group(pgid)); }

 private:
  static Sent sent(core::process::Probe p) {
    if (p == core::process::Probe::Exists) return Sent::Accepted;
    return p == core::process::Probe::NoPermission ? Sent::NoPermission : Sent::Failed;
  }
};

using core::process::signalable;

}  // namespace

std::optional<long long> whole_number(const core::Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<unsigned long long>() > 0x7fffffffffffffffULL) return std::nullopt;
    return v.get<long long>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
    return static_cast<long long>(std::trunc(d));
  }
  if (!v.is_string()) return std::nullopt;
  return core::text::parse_int(v.get<std::string>());
}

std::string open_start(const std::string& name) {
  const fs::path runs = ctx().RUNS;
  if (auto own = json_object_file(runs / name / "ledger.json")) return start_of(*own);
  const std::string mine = stem(name);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(runs)) {  // an unlistable folder throws
    std::string n = e.path().filename().string();
    if (!n.empty() && n[0] != '.' && n[0] != '_') names.push_back(std::move(n));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  for (const auto& n : names) {
    if (n == name || stem(n) != mine) continue;
    if (auto other = json_object_file(runs / n / "ledger.json")) return start_of(*other);
  }
  return "";
}

bool recover_store(const std::string& f) {
  unsigned char head[8] = {};
  {
    std::ifstream in(f + "-journal", std::ios::binary);
    if (!in) return false;
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.gcount() != static_cast<std::streamsize>(sizeof head)) return false;
  }
  if (!std::equal(std::begin(head), std::end(head), JOURNAL_MAGIC.begin())) return false;
  if (job_alive(fs::path(f).parent_path().string())) return false;
  try {
    // Reading the schema plays the journal back; a database with SQL of
    // its own is asked nothing more, and the listing's bound holds here too.
    auto db = core::sqlite::open_rw(f, false, std::chrono::seconds(10));
    db.answer_within(vekra_crawldb::LISTING_WAIT);
    if (!vekra_crawldb::own_sql(db).empty()) return false;
    vekra_crawldb::settings::count(db);
    return true;
  } catch (const core::sqlite::Error&) {
    return false;
  }
}

NullSignal& null_signal() {
  static RealSignal s;
  return s;
}

bool job_alive(const std::string& run) { return job_alive(run, vekra_paths::host(), null_signal()); }

bool job_alive(const std::string& run, vekra_paths::Host& h, NullSignal& s) {
  auto job = json_object_file(fs::path(run) / "job.json");
  if (!job) return false;
  auto pit = job->find("pid");
  if (pit == job->end()) return false;
  auto pid = whole_number(*pit);
  if (!pid) return false;

  if (h.os() == vekra_paths::Os::Windows) {
    // 0 is the idle process and 4 the system: never a job of ours.
    if (!signalable(*pid)) return false;
    if (vekra_paths::stale_job(*job, h)) return false;
    const std::string p = std::to_string(*pid);
    auto ran = h.run({"tasklist", "/FI", "PID eq " + p, "/NH"}, 0);
    return ran.out.find(p) != std::string::npos;
  }

  // The signals first: they cost nothing, while the stale-job test may ask
  // `ps`. Only a job that still answers needs the stale test.
  bool answers = false;
  if (signalable(*pid)) {
    Sent r = s.process(static_cast<long>(*pid));
    answers = r != Sent::Failed;
  }
  if (!answers) {
    long long pgid = 0;
    auto git = job->find("pgid");
    if (git != job->end() && !git->is_null() && !(git->is_string() && git->get<std::string>().empty())) {
      auto g = whole_number(*git);
      if (!g) return false;
      pgid = *g;
    }
    if (!signalable(pgid)) return false;
    if (s.group(static_cast<long>(pgid)) == Sent::Failed) return false;
  }
  return !vekra_paths::stale_job(*job, h);
}

bool job_saving(const std::string& run) {
  std::error_code ec;
  if (!fs::exists(fs::path(run) / "saving", ec)) return false;
  return job_alive(run);
}

}  // namespace bridge
