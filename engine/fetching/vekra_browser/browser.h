// Starting and ending the browser. Chromium runs with --remote-debugging-pipe
// (commands on its fd 3, answers from its fd 4) and never with a debugging
// port, so no other local process can reach it. Every start gets a fresh
// profile folder, removed when the browser ends, and the flags that keep
// the browser from calling out on its own (background networking, updates,
// first-run pages, metrics). --no-sandbox is added only when the process
// runs as root, where Chromium refuses to start without it.
//
// The browser's own output (stdout and stderr) is read all along; its last
// lines explain a failed start or a crash.
//
// Thread-safety: a Browser may be used from several threads (its Connection
// is thread-safe); close() may be called from any thread, once or more.
#pragma once

#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "vekra_browser/devtools.h"

namespace vekra_browser {

// The engine's own secrets (site access, allowlist header, keys), which it
// hands engine modules in their environment: programs of other makers that
// the engine starts (the browser, the Lighthouse tool) never inherit them.
inline constexpr const char* SECRET_VARS[] = {"VEKRA_SITE_ACCESS", "VEKRA_ALLOW_SECRET", "VEKRA_CRUX_KEY",
                                              "VEKRA_INDEXNOW_KEY"};

struct LaunchOptions {
  std::string program;          // the browser; empty: find_browser()
  bool headless = true;         // false: a visible window (a person must solve a check)
  std::string host_resolver_rules;  // tests: map the test names to loopback, every other name nowhere
  std::string proxy_server;         // tests: "127.0.0.1:9", so nothing unmapped leaves the machine
  std::vector<std::string> proxy_bypass;  // hosts that go direct despite proxy_server
  std::vector<std::string> extra_args;
  std::map<std::string, std::optional<std::string>> env;  // over our environment
  std::string user_agent;       // empty: the browser's own
  double start_timeout = 30;    // seconds for the browser to answer its first command
};

// The command line for `program` (argv[0] included). Pure; `as_root` adds
// --no-sandbox.
std::vector<std::string> launch_args(const LaunchOptions& o, const std::filesystem::path& profile, bool as_root);

// The browser to run, as the platform's browser discovery finds it
// (vekra_paths::chrome_path). Debian's shell launcher is replaced by the
// program it starts, so its extra flags and service keys stay out.
// nullopt: none installed.
std::optional<std::string> find_browser();
// Debian's launcher script at `path` gives the program it starts; any other
// path stays as it is.
std::string past_launcher(const std::string& path);

// The sentence for a browser that could not be started, `so` saying what
// could not be done ("pages were not rendered"): why is the start's
// failure (a BrowserStartError's text, the browser's last lines after its
// first line), whose last line is given as the browser's own words.
std::string not_started(std::string_view why, std::string_view so);

class Tab;

class Browser {
 public:
  // Starts the browser and waits for it to answer. Throws core::Error with
  // kind "BrowserStartError" and a message saying why (the program is
  // missing, it ended, it did not answer), with its last output lines.
  explicit Browser(LaunchOptions o);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  Connection& cdp() { return *cdp_; }
  const std::string& product() const { return product_; }  // e.g. "Chrome/156.0..."
  pid_t pid() const;

  // A new page (tab) attached as a flat session.
  std::unique_ptr<Tab> new_tab(double timeout = 30);

  // Asks the browser to close (Browser.close), waits up to `grace` seconds,
  // then kills what is left of its process tree; removes the profile.
  void close(double grace = 5);
  // Whether the browser process has ended (a crash, a close).
  bool exited();
  // The last lines the browser printed, joined by "\n" (at most 40).
  std::string output_tail() const;
  // Why the browser is gone: its exit code and last output, or empty.
  std::string crash_reason();

 private:
  void read_output();

  LaunchOptions opts_;
  std::filesystem::path profile_;
  std::unique_ptr<core::process::Child> child_;
  std::unique_ptr<Connection> cdp_;
  std::string product_;

  mutable std::mutex out_mu_;
  std::deque<std::string> tail_;
  std::thread out_reader_;
  std::mutex close_mu_;
  bool closed_ = false;
};

}  // namespace vekra_browser
