// Memory: the process tree's size, the machine's free memory, the job's
// sampling thread with its live sample, the history of peaks and the
// estimate of what one more crawl needs.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/orchestration/orchestration.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

// Whole MB, an exact half to the even neighbour (the default rounding mode).
long round_mb(double v) { return static_cast<long>(std::nearbyint(v)); }

// An empty text, a sign or a decimal point gives false, so the callers convert only plain digits.
bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}


// A command that cannot be run or takes over 10 seconds gives nullopt, so callers treat it as no
// reading. The exit code is not looked at.
std::optional<std::string> run_text(const std::vector<std::string>& argv) {
  try {
    core::process::Options o;
    o.argv = argv;
    o.timeout = 10;
    o.stderr_to = core::process::Stream::Null;
    auto r = core::process::run(o);
    if (r.timed_out) return std::nullopt;
    return core::text::valid_utf8(r.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The watch's state, shared with its sampling thread.
struct Watch {
  // Guards the fields below. run is also the stop signal: a sampling thread goes on only while run
  // is still the folder it was started for.
  std::mutex mu;
  std::condition_variable wake;
  std::string run;
  bool render = false;
  long peak = 0;
  long now = 0;
};
Watch& watch() {
  static Watch w;
  return w;
}

// Seconds until the next sample; nullopt ends the thread.
std::optional<double> mem_every() {
  auto v = env("VEKRA_MEM_EVERY");
  if (!v) return 5.0;
  auto n = core::text::parse_number(*v);
  // An unset variable gives 5 seconds, but a text that is no number or a negative one ends the
  // sampling. The loop asks only after a sample, so one is still taken.
  if (!n || *n < 0) return std::nullopt;
  return *n;
}

// Runs on a detached thread, where an exception that got out would end the whole process.
void write_sample(const std::string& run, long now, long peak, bool render) {
  Json doc = {{"now_mb", now}, {"peak_mb", peak}, {"render", render}, {"at", core::time::now()}};
  try {
    core::fs::write_atomic(fs::path(run) / "memory.json", core::json::dumps(doc));
  } catch (const std::exception&) {
    // The next sample tries again.
  }
}

// Takes run by value, because the thread can outlive the caller's text.
void sample_loop(std::string run) {
  Watch& w = watch();
  const long pid = static_cast<long>(::getpid());
  for (;;) {
    {
      std::lock_guard lk(w.mu);
      if (w.run != run) return;
    }
    // ps runs without the lock, as it may take seconds and memory_state() would have to wait for
    // it.
    auto mb = ps_tree_mb(pid);
    // A failed or zero reading leaves the last size and the peak as they were.
    if (mb && *mb > 0) {
      long peak;
      bool render;
      {
        std::lock_guard lk(w.mu);
        w.now = *mb;
        w.peak = std::max(w.peak, *mb);
        peak = w.peak;
        render = w.render;
      }
      write_sample(run, *mb, peak, render);
    }
    auto every = mem_every();
    if (!every) return;
    std::unique_lock lk(w.mu);
    // The condition ends the wait as soon as the run changes, and the check at the top of the loop
    // then returns. A chance wake-up does not shorten the pause.
    w.wake.wait_for(lk, std::chrono::duration<double>(*every), [&] { return w.run != run; });
  }
}

// A missing or damaged history reads as an empty one, so the next entry starts it afresh.
Json history_path_read(const fs::path& p) {
  auto text = core::fs::try_read(p);
  if (!text) return Json::object();
  Json v = core::json::try_parse(*text);
  return v.is_object() ? v : Json::object();
}

// The history over all runs; the file of the same name in a run's folder holds only that run's
// latest sample.
fs::path history_path() { return fs::path(ctx().DATA) / "memory.json"; }

}  // namespace

// ---- The process tree ---------------------------------------------------------------

std::optional<long long> tree_total(const std::vector<ProcEntry>& table, long root) {
  // Children are grouped by parent and walked from root with a stack. With root 10 of size 100,
  // its child 11 of 50 and that one's child 12 of 25, the total is 175.
  std::map<long, std::vector<long>> kids;
  std::map<long, const ProcEntry*> by_pid;
  for (const auto& e : table) {
    kids[e.ppid].push_back(e.pid);
    by_pid[e.pid] = &e;  // a later entry for the same id replaces the size
  }
  // No root means no reading, which is different from a tree of size 0.
  if (!by_pid.count(root)) return std::nullopt;
  std::set<long> seen;
  std::vector<long> stack{root};
  long long total = 0;
  while (!stack.empty()) {
    long id = stack.back();
    stack.pop_back();
    // Each id counts once, and a table in which an entry is its own ancestor cannot loop for ever.
    if (!seen.insert(id).second) continue;
    auto k = kids.find(id);
    if (k != kids.end()) stack.insert(stack.end(), k->second.begin(), k->second.end());
    auto e = by_pid.find(id);
    // An entry without a measured size adds nothing, but its children have already been put on the
    // stack.
    if (e != by_pid.end() && e->second->measured) total += e->second->size;
  }
  return total;
}

std::vector<ProcEntry> parse_ps(const std::string& out) {
  std::vector<ProcEntry> r;
  for (const auto& line : core::text::splitlines(out)) {
    auto f = core::text::split(line);
    // A line with another number of fields or without a leading process id is passed over, while a
    // bad value after a good id discards the whole table. tree_total() then finds no root and
    // there is no sample.
    if (f.size() != 3 || !all_digits(f[0])) continue;
    if (!all_digits(f[1]) || !all_digits(f[2])) return {};  // a field that is no integer: no sample
    r.push_back({std::stol(f[0]), std::stol(f[1]), std::stoll(f[2]), true});
  }
  return r;
}

// The equals signs in the ps call leave out the header line. The sizes come in KiB, so a tree of
// 204800 gives 200 MB.
std::optional<long> ps_tree_mb(long pid) {
  // Every system this engine is built for lists its processes with ps.
  auto out = run_text({"ps", "-axo", "pid=,ppid=,rss="});
  if (!out) return std::nullopt;
  auto kib = tree_total(parse_ps(*out), pid);
  if (!kib) return std::nullopt;
  return round_mb(static_cast<double>(*kib) / 1024.0);
}

// ---- The machine's memory ---------------------------------------------------------------

MemReading parse_meminfo(const std::string& text) {
  // A line such as "MemTotal: 16384000 kB" is stored as MemTotal with 16384000; the unit is
  // ignored, and the division by 1024 below gives 16000 MB.
  std::map<std::string, long long> kv;
  for (const auto& line : core::text::splitlines(text)) {
    auto f = core::text::split(line);
    if (f.size() < 2 || !all_digits(f[1])) continue;
    kv[line.substr(0, line.find(':'))] = std::stoll(f[1]);
  }
  MemReading m;
  // MemAvailable comes first because it includes memory the kernel can reclaim; MemFree stands in
  // where it is absent.
  long long avail = kv.count("MemAvailable") ? kv["MemAvailable"] : kv.count("MemFree") ? kv["MemFree"] : 0;
  m.free_mb = static_cast<double>(avail) / 1024.0;
  m.total_mb = static_cast<double>(kv.count("MemTotal") ? kv["MemTotal"] : 0) / 1024.0;
  return m;
}

MemReading parse_mac(const std::string& vm_stat, const std::optional<std::string>& memsize,
                     const std::optional<std::string>& pressure) {
  MemReading m;
  // Used when the text does not state its page size.
  double page = 4096;
  if (auto g = core::regex::Regex(R"(page size of (\d+) bytes)").search(vm_stat)) page = std::stod(g->group(1));
  double pages = 0;
  // Pages that can be reused soon count as free too. A sum of 64000 pages of 16384 bytes gives
  // 1000 MB.
  for (const char* kind : {"free", "inactive", "speculative", "purgeable"})
    if (auto g = core::regex::Regex(std::string("Pages ") + kind + R"(:\s+(\d+))").search(vm_stat))
      pages += std::stod(g->group(1));
  m.free_mb = pages * page / 1048576.0;
  // From here on a missing or odd value ends the reading early and keeps what has been found so
  // far.
  if (!memsize) return m;
  std::string t = core::text::strip(*memsize);
  if (!t.empty() && !all_digits(t)) return m;
  m.total_mb = (t.empty() ? 0.0 : std::stod(t)) / 1048576.0;
  if (!pressure) return m;
  std::string p = core::text::strip(*pressure);
  // Any text other than "2" or "4" reads as normal.
  m.pressure = p == "2" ? "warn" : p == "4" ? "critical" : "normal";
  return m;
}

// A numeric fake replaces the free figure and the pressure but leaves the real total. The record
// is marked as fake for any text that is not empty, even one that is no number.
Json mem_record(MemReading m, const std::string& fake) {
  if (!fake.empty()) {
    // An infinite or not-a-number figure is no figure of megabytes.
    if (auto v = core::text::parse_number(fake); v && std::isfinite(*v)) {
      m.free_mb = *v;
      m.pressure = "normal";
    }
  }
  Json r;
  r["free_mb"] = m.free_mb ? Json(round_mb(*m.free_mb)) : Json(nullptr);
  // A total of 0 means unknown and becomes null, whereas 0 MB free is kept as a real figure.
  r["total_mb"] = m.total_mb && *m.total_mb != 0 ? Json(round_mb(*m.total_mb)) : Json(nullptr);
  r["pressure"] = m.pressure;
  r["fake"] = !fake.empty();
  return r;
}

// The variable holds either the figure itself or the path of a file with the figure. The file is
// read at each call, so the figure can change while the process runs; if it cannot be read, the
// real one is used.
Json mem_system() {
  std::string fake = env("VEKRA_FAKE_FREE_MB").value_or("");
  if (!fake.empty()) {
    std::error_code ec;
    // The error code keeps a plain number, or a path that cannot be examined, from throwing.
    if (fs::is_regular_file(fake, ec)) {
      auto text = core::fs::try_read(fake);
      fake = text ? core::text::strip(core::text::valid_utf8(*text)) : "";
    }
  }
  MemReading m;
  if constexpr (vekra_paths::LINUX) {
    if (auto text = core::fs::try_read("/proc/meminfo")) m = parse_meminfo(core::text::valid_utf8(*text));
  } else if constexpr (!vekra_paths::WIN) {
    if (auto vm = run_text({"vm_stat"}))
      m = parse_mac(*vm, run_text({"sysctl", "-n", "hw.memsize"}),
                    run_text({"sysctl", "-n", "kern.memorystatus_vm_pressure_level"}));
  }
  return mem_record(m, fake);
}

// ---- The watch and the history -----------------------------------------------------------

void memory_watch(const std::string& run, bool render) {
  Watch& w = watch();
  {
    std::lock_guard lk(w.mu);
    // Must be set before the thread starts, since sample_loop() returns at once when it finds
    // another run here.
    w.run = run;
    w.render = render;
    w.peak = 0;
    w.now = 0;
  }
  w.wake.notify_all();  // a thread of an earlier watch ends
  // Nothing joins this thread; it ends when the run is changed or cleared.
  std::thread(sample_loop, run).detach();
}

// Copies all four values under one lock, so they belong to the same moment.
MemWatch memory_state() {
  Watch& w = watch();
  std::lock_guard lk(w.mu);
  return {w.run, w.render, w.peak, w.now};
}

// Ends the watch and adds its peak to the history.
void memory_keep() {
  Watch& w = watch();
  std::string run;
  long peak;
  bool render;
  {
    std::lock_guard lk(w.mu);
    run = w.run;
    peak = w.peak;
    render = w.render;
    // Stops the sampling thread and also makes a second call do nothing, because run is then
    // empty.
    w.run.clear();
  }
  w.wake.notify_all();
  // Without a sample there is no entry, so a peak of 0 does not count as a measured crawl.
  if (run.empty() || peak == 0) return;
  try {
    // Held from the read to the write. Otherwise two jobs ending together could both read the old
    // list, and one entry would be lost.
    data_lock lock("memory");
    std::lock_guard held(lock);
    Json doc = history_path_read(history_path());
    Json list = doc.contains("crawls") && doc["crawls"].is_array() ? doc["crawls"] : Json::array();
    list.push_back({{"run", fs::path(run).filename().string()},
                    {"peak_mb", peak},
                    {"render", render},
                    {"at", core::time::now()}});
    while (list.size() > static_cast<size_t>(MEM_KEEP)) list.erase(list.begin());
    doc["crawls"] = list;
    core::fs::write_atomic(history_path(), core::json::dumps_indent(doc, 1));
  } catch (const std::exception&) {
    // The entry is lost; the job's outcome does not depend on it.
  }
}

// A tenth of the machine's memory, kept between 768 and 2048 MB: 4096 gives 768, 32768 gives 2048,
// and an unknown total counts as 8192 and gives 819.
int mem_reserve(const std::optional<long>& total_mb) {
  double t = total_mb && *total_mb != 0 ? static_cast<double>(*total_mb) : 8192.0;
  double r = std::clamp(t * 0.1, 768.0, 2048.0);
  return static_cast<int>(r);
}

// Crawls with and without rendering are estimated apart, from their own past peaks; the default
// stands while there are none.
Json mem_estimate() {
  Json doc = history_path_read(history_path());
  Json list = doc.contains("crawls") && doc["crawls"].is_array() ? doc["crawls"] : Json::array();
  Json need, measured;
  for (bool on : {false, true}) {
    std::vector<double> peaks;
    for (const auto& e : list) {
      if (!e.is_object()) continue;
      auto r = e.find("render");
      // An entry without a true or false here counts as a crawl without rendering.
      bool is_on = r != e.end() && r->is_boolean() && r->get<bool>();
      if (is_on != on) continue;
      auto p = e.find("peak_mb");
      peaks.push_back(p != e.end() && p->is_number() ? p->get<double>() : 0.0);
    }
    // Only the latest ten count, so an old large crawl stops raising the estimate in time.
    if (peaks.size() > 10) peaks.erase(peaks.begin(), peaks.end() - 10);
    const int dflt = on ? MEM_DEFAULT_ON : MEM_DEFAULT_OFF;
    long v = dflt;
    if (!peaks.empty()) {
      // The highest peak plus 15 percent, but at least half the default, rounded to tens: a peak
      // of 1003 gives 1153.45 and so 1150, if half the default is lower.
      double e = *std::max_element(peaks.begin(), peaks.end()) * 1.15;
      double x = std::max(e, dflt / 2.0);
      v = static_cast<long>(std::nearbyint(x / 10.0)) * 10;
    }
    const char* key = on ? "on" : "off";
    need[key] = v;
    // Tells how many past crawls stand behind the figure; 0 means that it is the default.
    measured[key] = static_cast<long>(peaks.size());
  }
  need["measured"] = measured;
  return need;
}

}  // namespace bridge
