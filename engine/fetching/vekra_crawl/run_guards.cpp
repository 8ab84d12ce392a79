// The run guards: the stop and skip signals, the watch thread for a gone
// parent or a replaced program file, the connection and platform hooks,
// the site-access wording, and the disk-space watch.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "core/base64.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_crawl/run.h"

namespace vekra_crawl {
namespace {

// A value as text, null as nothing.
std::string shown(const core::Json& v) { return core::json::as_text(v, core::json::NullText::Empty); }

// Signal handlers only set a flag and wake the loop.
std::atomic<bool> g_term{false};
// Raised by SIGUSR1 and taken back by moving_on(), so one signal asks for one skip. g_term is
// different: nothing clears it, so a stop signal holds for the rest of the process.
std::atomic<bool> g_skip{false};

// The loop looks at them at least once a second (its longest wait), and
// every stop test reads them.
extern "C" void vekra_crawl_on_term(int) { g_term = true; }
extern "C" void vekra_crawl_on_skip(int) { g_skip = true; }


}  // namespace

// Later steps win over earlier ones: a "Cookie" or "Authorization" entry under "headers" is
// replaced when "cookies" or "user" is also given. Anything but an object gives an empty set of
// headers.
core::Json site_headers_of(const core::Json& access) {
  core::Json h = core::Json::object();
  if (!access.is_object()) return h;
  if (access.contains("headers") && access["headers"].is_object())
    for (const auto& [name, value] : access["headers"].items()) {
      const std::string v = shown(value);
      // A line break would end the header and begin another, so such a pair is left out while the
      // others are kept.
      if (name.find('\n') != std::string::npos || v.find('\n') != std::string::npos) continue;
      h[name] = v;
    }
  if (access.contains("cookies") && !access["cookies"].is_null())
    h["Cookie"] = core::text::strip(shown(access["cookies"]));
  if (access.contains("user") && !access["user"].is_null()) {
    // A missing or null password becomes empty text and the colon stays: user "ann" alone is
    // encoded as "ann:".
    const std::string pw = access.contains("password") ? shown(access["password"]) : "";
    h["Authorization"] = "Basic " + core::base64::encode(shown(access["user"]) + ":" + pw);
  }
  return h;
}

// Only names reach the text, since the values carry the credentials. The two special names are
// matched exactly; other names appear as they are, and no headers give an empty string.
std::string site_access_names(const core::Json& headers) {
  std::string out;
  for (const auto& [name, value] : headers.items()) {
    (void)value;
    const std::string shown = name == "Authorization" ? "HTTP authentication" : name == "Cookie" ? "cookies" : name;
    out += (out.empty() ? "" : ", ") + shown;
  }
  return out;
}

bool Crawl::halted() const { return halt || g_term; }  // a signal counts at once
// exchange reads and clears the flag in one step, so a signal that lands in between is not lost.
// move_on then stays true, as this method does not reset it.
bool Crawl::moving_on() {
  if (g_skip.exchange(false)) move_on = true;
  return move_on;
}

// parent, me and me_ino are set before the thread starts because it compares against them. The
// thread uses this object, so it must be joined before the object goes; a second call while it is
// still joinable would terminate the process.
void Crawl::install_guards() {
  std::signal(SIGTERM, vekra_crawl_on_term);
  // Ctrl-C is the user's stop as well: the crawl saves and can be resumed.
  std::signal(SIGINT, vekra_crawl_on_term);
  parent = static_cast<long>(::getppid());
  std::error_code ec;
  me = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // me_ino is set only for a path ending in ".so" that can be read; otherwise, also when the link
  // could not be read, the file check below is off.
  if (me.size() > 3 && me.compare(me.size() - 3, 3, ".so") == 0) {
    struct stat sb{};
    if (::stat(me.c_str(), &sb) == 0) me_ino = static_cast<unsigned long>(sb.st_ino);
  }
  watch_thread_ = std::thread([this] {
    while (true) {
      if (halted()) return;
      // When the parent exits, the kernel gives this process another parent, so a changed id means
      // the starter is gone.
      if (static_cast<long>(::getppid()) != parent) {
        core::out::line("the job that started this crawl ended: stopping, Resume continues it");
        orphan = true;
        halt = true;
        // The empty task wakes the loop from this thread, so it sees the stop without sitting out
        // its current wait.
        loop.post([] {});
        return;
      }
      if (me_ino) {
        struct stat sb{};
        // A new file moved onto the same path has another inode number; a path that no longer
        // exists counts as replaced too.
        if (::stat(me.c_str(), &sb) != 0 || static_cast<unsigned long>(sb.st_ino) != *me_ino) {
          core::out::line("Vekra was updated while this crawl ran: stopping safely, Resume continues it");
          updated = true;
          halt = true;
          loop.post([] {});
          return;
        }
      }
      // Sleeps in short steps so that a crawl that ends is not kept waiting.
      for (int i = 0; i < 20 && !halted() && !finished_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (finished_) return;
    }
  });
  std::signal(SIGUSR1, vekra_crawl_on_skip);
}

void Crawl::tls_switched(const std::string& said_text) {
  st->setting("tls_alpn", "none");
  st->write("INSERT INTO ledger_events VALUES(?,?,?,?)", now(), "", "connection", said_text);
  st->commit();
  core::out::line("    " + said_text);
}

// The stored list is built from all platforms found so far, while the printed lines cover only the
// records in fresh.
void Crawl::platform_found(const core::Json& fresh) {
  core::Json all = core::Json::array();
  for (const auto& [key, rec] : p.platform.found.items()) {
    (void)key;
    all.push_back({{"key", rec.value("key", "")}, {"name", rec.value("name", "")},
                   {"markers", rec.contains("markers") ? rec["markers"] : core::Json::array()}});
  }
  try {
    st->setting("platforms", core::json::dumps(all));
    st->commit();
  } catch (const core::sqlite::Error& e) {
    // A failed write stops the crawl, and the return keeps platforms that were not stored from
    // being announced.
    unwritable(e.what());
    return;
  }
  for (const auto& rec : fresh) {
    std::string markers;
    int n = 0;
    if (rec.contains("markers") && rec["markers"].is_array())
      for (const auto& m : rec["markers"]) {
        // The fourth marker ends the loop, so a, b, c, d is printed as "a, b, c".
        if (n++ == 3) break;
        markers += (markers.empty() ? "" : ", ") + shown(m);
      }
    core::out::line("    platform: " + rec.value("name", "") + " (read from " + markers + ")");
  }
}

void Crawl::unwritable(const std::string& why) {
  if (!write_failed.empty()) return;
  write_failed = why.empty() ? "unknown error" : why;
  core::out::info("the crawl database could not be written (" + write_failed +
                  "): stopping safely, what was stored is kept; Resume continues once the disk is mended");
  halt = true;
}

void Crawl::disk_report() {
  const double t = now();
  if (t - disk.at < disk.every) return;
  // Set before measuring, so a measurement that fails also waits the full interval before the next
  // attempt.
  disk.at = t;
  namespace fs = std::filesystem;
  long long used = 0;
  unsigned long long free_bytes = 0;
  {
    std::error_code ec;
    fs::directory_iterator it(out, ec), end;
    if (ec) return;
    // Only files directly in the folder are added up. An iterator that meets an error becomes the
    // end iterator, so the loop just finishes; the test after it keeps a partial sum from being
    // reported.
    for (; it != end; it.increment(ec)) {
      if (ec) return;
      std::error_code e2;
      if (it->is_regular_file(e2)) {
        const auto n = it->file_size(e2);
        if (e2) return;
        used += static_cast<long long>(n);
      }
    }
    if (ec) return;
    struct statvfs sv{};
    if (::statvfs(out.c_str(), &sv) != 0) return;
    free_bytes = static_cast<unsigned long long>(sv.f_bavail) * sv.f_frsize;
  }
  const QueueCounts q = counts();
  long long estimate = 0;
  // The bytes per finished page are carried over to the queued ones, plus 1500 for each queued
  // resource. With 2,000,000 bytes, 100 pages done, 300 queued and 200 resources queued: 20,000 *
  // 400 + 300,000 = 8,300,000. Before the first page is done the estimate stays 0, which also
  // avoids a division by zero.
  if (q.pages_done > 0)
    estimate = static_cast<long long>(static_cast<double>(used) / static_cast<double>(q.pages_done) *
                                          static_cast<double>(q.pages_done + q.pages_queued) +
                                      1500.0 * static_cast<double>(q.res_queued));
  core::out::tag("DISK", {std::to_string(used), std::to_string(estimate), std::to_string(free_bytes),
                          std::to_string(p.disk_stop)});
  // A crawl that is already stopping keeps its first reason and prints no second one.
  if (static_cast<long long>(free_bytes) < p.disk_stop && !halted()) {
    char gb[32];
    std::snprintf(gb, sizeof gb, "%.1f", static_cast<double>(free_bytes) / 1e9);
    core::out::info(std::string("the disk has ") + gb +
                    " GB left: stopping safely, everything is kept; Resume continues once space is freed");
    diskstop = true;
    halt = true;
  }
}

}  // namespace vekra_crawl
