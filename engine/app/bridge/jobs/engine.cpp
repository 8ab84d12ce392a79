// Child engine processes: start, relay, tail, silence watch, stall record.
#include <cfenv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/bridge/base/constants.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/jobs.h"
#include "core/out.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {
namespace {

constexpr size_t TAIL = 40;
constexpr double POLL_S = 0.25;  // how often a quiet relay looks whether the child exited

std::optional<double> quiet_limit(const std::string& module) {
  for (auto [name, secs] : QUIET_S)
    if (name == module) return secs;
  return std::nullopt;
}

// The newest line that is neither blank nor tagged, stripped.
std::string last_text(const std::deque<std::string>& tail) {
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    std::string s = core::text::strip(*it);
    if (!s.empty() && s[0] != '@') return s;
  }
  return "";
}

// Ends a silent child: one wake-up per nap, at most 5 seconds apart.
class Watch {
 public:
  Watch(core::process::Child& child, double limit, double kill_after)
      : child_(child), limit_(limit), kill_after_(kill_after),
        thread_([this] { run(); }) {}
  ~Watch() {
    {
      std::lock_guard lk(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  std::optional<long> stalled() const {
    long s = stalled_.load();
    return s < 0 ? std::nullopt : std::optional<long>(s);
  }

 private:
  void run() {
    auto nap = std::chrono::duration<double>(std::min(limit_ / 4, 5.0));
    std::unique_lock lk(mu_);
    while (!done_) {
      if (cv_.wait_for(lk, nap, [this] { return done_; })) return;
      if (child_.poll()) return;
      double quiet = child_.silent_for();
      if (quiet > limit_) {
        stalled_ = static_cast<long>(quiet);
        lk.unlock();
        child_.terminate();
        if (!child_.wait_for(kill_after_)) child_.kill();
        return;
      }
    }
  }

  core::process::Child& child_;
  double limit_, kill_after_;
  std::atomic<long> stalled_{-1};
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

std::vector<std::string> module_argv(const std::string& word, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {word};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

namespace {

// What to do once a disk fault that stopped a module is mended.
std::string_view after_disk_fault(std::string_view module) {
  if (module == "vekra_crawl") return ", then Resume the crawl: everything it fetched is kept";
  if (module == "vekra_checks" || module == "vekra_tickets")
    return ", then run the checks again: the findings so far are kept";
  return ", then try again";
}

// What a module ended by a signal means to the user and what to do now, in
// place of its last line (at best a progress line of the protocol).
// The sentence for a module ended from outside, naming the step in words
// ("The crawler (vekra_crawl)"), without the exit code that only repeats the
// signal.
std::string killed_sentence(std::string_view module, int signo) {
  // The POSIX numbers, the same on every system the engine runs on.
  const std::string name = signo == 9 ? " (SIGKILL)" : signo == 11 ? " (SIGSEGV)" : signo == 6 ? " (SIGABRT)" : "";
  const std::string who = module == "vekra_crawl"     ? "The crawler"
                          : module == "vekra_checks"  ? "The checks"
                          : module == "vekra_tickets" ? "The tickets step"
                                                      : "This step";
  std::string said = who + " (" + std::string(module) + ") was killed by signal " + std::to_string(signo) + name +
                     " before it finished: most often the computer ran out of memory or another program ended it. ";
  if (module == "vekra_crawl") return said + "Resume the crawl: everything it fetched is kept.";
  if (module == "vekra_checks" || module == "vekra_tickets")
    return said + "The pages are kept: run the checks again (Run the Checks on the crawl).";
  return said + "Try again.";
}

}  // namespace

std::string engine(const std::vector<std::string>& args, const EngineOptions& o) {
  if (args.empty()) throw std::invalid_argument("engine: no module named");
  const std::string module = std::filesystem::path(args[0]).filename().string();
  if (!has_module(module)) throw ModuleMissing(module);

  core::process::Options po;
  po.argv = {launcher(), script(args[0])};
  po.argv.insert(po.argv.end(), args.begin() + 1, args.end());
  po.cwd = ctx().HOME;
  for (const auto& [k, v] : o.env) po.env[k] = v;
  po.stdin_from = core::process::Stream::Inherit;
  po.stdout_to = core::process::Stream::Pipe;
  po.merge_stderr = true;
  core::process::Child child(po);  // a failure to start passes on

  // A stop that reaches this process alone (not its whole group) is passed
  // on, so the child ends as the job records; asked again at every poll.
  bool passed_on = false;
  auto pass_stop_on = [&] {
    if (passed_on || !o.stop_if || !o.stop_if()) return;
    passed_on = true;
    child.terminate();
  };
  pass_stop_on();

  std::deque<std::string> tail;
  std::optional<double> limit = o.quiet ? o.quiet : quiet_limit(module);
  std::optional<Watch> watch;
  if (limit && *limit > 0) watch.emplace(child, *limit, o.kill_after);

  // Lines are relayed the moment they arrive. Once the child has exited, a
  // process it left behind may still hold the pipe: read on briefly, then stop.
  double exited_at = -1, next_poll = core::time::monotonic() + POLL_S;
  std::string line;
  for (;;) {
    double wait = POLL_S;
    if (exited_at >= 0) {
      wait = exited_at + o.drain - core::time::monotonic();
      if (wait <= 0) break;
    }
    auto r = child.read_line(line, wait);
    if (r == core::process::Child::Read::Eof) break;
    if (r == core::process::Child::Read::Line) {
      line = core::text::rstrip(line);
      core::out::line(!line.empty() && line[0] == '@' ? line : "  " + line);
      tail.push_back(line);
      if (tail.size() > TAIL) tail.pop_front();
    }
    double now = core::time::monotonic();
    if (exited_at < 0 && now >= next_poll) {
      if (child.poll()) exited_at = now;
      else pass_stop_on();
      next_poll = now + POLL_S;
    }
  }

  int code = child.wait();
  std::optional<long> stalled = watch ? watch->stalled() : std::nullopt;
  watch.reset();
  if (stalled) throw Stalled(*stalled, last_text(tail));
  if (code != 0) {
    // A full or read-only disk is the user's to mend: one sentence says so
    // and what to do then, in place of the module's own last words.
    if (!tail.empty())
      if (const core::DiskFault f = core::disk_fault_of_text(tail.back()); f != core::DiskFault::None)
        throw core::ExitRequest(core::disk_sentence(f, after_disk_fault(module)));
    std::string msg = module + " stopped with exit code " + std::to_string(code);
    // SIGTERM and SIGINT are stop requests, which the job tells in its own
    // words; any other signal ended the module from outside.
    if (code < 0 && code != -15 && code != -2) throw core::ExitRequest(killed_sentence(module, -code));
    if (!tail.empty()) msg += ": " + core::text::strip(tail.back());
    throw core::ExitRequest(msg);
  }
  std::string out;
  for (size_t i = 0; i < tail.size(); ++i) out += (i ? "\n" : "") + tail[i];
  return out;
}

EngineCall& engine_call() {
  static EngineCall call = [](const std::vector<std::string>& args, const EngineOptions& o) { return engine(args, o); };
  return call;
}

long stall_minutes(long secs) {
  // The default rounding mode rounds halves to the even neighbour.
  long m = std::lrint(static_cast<double>(secs) / 60.0);
  return m < 1 ? 1 : m;
}

void stalled_step(const std::string& run, const std::string& name, long secs, const std::string& last) {
  long minutes = stall_minutes(secs);
  std::string host;
  try {
    auto db = core::sqlite::open_rw(crawl_db(run), false, std::chrono::seconds(30));
    core::sqlite::Transaction tx(db);
    auto stored = vekra_crawldb::settings::get(db, vekra_crawldb::settings::STALLED);
    core::Json list = core::Json::array();
    if (stored && !stored->empty()) {
      list = core::json::parse(*stored);
      if (!list.is_array()) throw core::json::ParseError("the stalled setting is not a list");
    }
    list.push_back({{"step", name},
                    {"minutes", minutes},
                    {"last", core::text::cut(last, 200)},
                    {"at", core::time::now()}});
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::STALLED, core::json::dumps(list));
    auto start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
    host = hostname(start.value_or(""));
    tx.commit();
  } catch (const core::Error& e) {  // the database, or a start URL that cannot be split
    core::out::info(std::string("could not keep the stalled step in the crawl: ") + e.what());
  } catch (const core::json::ParseError& e) {
    core::out::info(std::string("could not keep the stalled step in the crawl: ") + e.what());
  }
  std::string shown = core::text::cut(last, 160);
  core::out::tag("STALL", {name, std::to_string(minutes), shown});
  core::out::info(name + ": nothing moved for " + std::to_string(minutes) + " minutes (last: " +
                  (shown.empty() ? "nothing" : shown) +
                  "); Vekra ended this step, kept what it did, and goes on");
  if (const auto& notify = ctx().services.notify) {
    try {
      notify("Vekra: " + name + " was stuck" + (host.empty() ? "" : " on " + host),
             "Nothing moved for " + std::to_string(minutes) +
                 " minutes, so Vekra ended this step and kept what it did. The crawl goes on with the next step.");
    } catch (const std::exception& e) {
      core::out::info(std::string("the desktop notice of the stalled step could not be shown: ") + e.what());
    }
  }
}

}  // namespace bridge
