#include "vekra_browser/browser.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "vekra_browser/tab.h"
#include "vekra_paths/vekra_paths.h"

namespace fs = std::filesystem;

namespace vekra_browser {

namespace {

// Features whose background requests reach outside services; only the last
// --disable-features on a command line counts, so they all go in one.
constexpr const char* kDisabledFeatures =
    "Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,CalculateNativeWinOcclusion,"
    "InterestFeedContentSuggestions,CertificateTransparencyComponentUpdater,AutofillServerCommunication,"
    "PrivacySandboxSettings4,NetworkTimeServiceQuerying,"
    // An http address must be asked as such, not answered by the browser's
    // own upgrade to https.
    "HttpsUpgrades,HttpsFirstBalancedModeAutoEnable";

// The environment entry that marks the processes of one browser.
constexpr std::string_view MARK = "VEKRA_BROWSER_PROFILE";

// The profile's folder: the browser's socket,
// "<profile>/org.chromium.Chromium.XXXXXX/SingletonSocket" (its temporary
// folder is the profile, see below), must fit the 107 bytes of a socket's
// address, so a long temporary folder gives way to /tmp.
fs::path make_profile() {
  const fs::path base = core::fs::short_temp_base();
  std::string tmpl = (base / "vekra-browser-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()))
    throw core::Error("BrowserStartError", "cannot make a profile folder for the browser in " + base.string() + " (" +
                                               std::strerror(errno) + ")");
  return tmpl;
}

}  // namespace

std::string not_started(std::string_view why, std::string_view so) {
  const auto lines = core::text::splitlines(core::text::strip(why));
  const std::string first = lines.empty() ? std::string() : lines.front();
  // The browser's own last line (after the first, which says what failed)
  // names the cause when it ran at all; only a browser that said nothing
  // may be missing.
  const std::string last = lines.size() > 1 ? core::text::strip(lines.back()) : std::string();
  // The first line names the browser by its path, which may be long, then
  // says why: the path is kept whole and what follows it is bounded, so a
  // long path never cuts off the cause. The browser's own line is bounded.
  std::string said = core::text::cut(first, 160);
  for (std::string_view mark : {" did not start: ", " could not be started: "}) {
    const auto at = first.find(mark);
    if (first.starts_with("the browser ") && at != std::string::npos) {
      said = first.substr(0, at + mark.size()) + core::text::cut(first.substr(at + mark.size()), 160);
      break;
    }
  }
  return std::string(vekra_paths::CHROME_NAME) + " could not be started on " + std::string(vekra_paths::THIS) +
         (last.empty() ? " (is it installed?)" : "") + ", so " + std::string(so) + ": " + said +
         (last.empty() ? "" : " (it said: " + core::text::cut(last, 120) + ")");
}

// Debian's /usr/bin/chromium is a shell launcher that adds its own flags
// and service keys before starting /usr/lib/chromium/chromium; we start the
// program itself so that only our flags apply.
std::string past_launcher(const std::string& path) {
  auto head = core::fs::try_read(path);
  if (!head || !head->starts_with("#!")) return path;
  if (head->find("APPNAME=chromium") == std::string::npos) return path;
  const char* real = "/usr/lib/chromium/chromium";
  return ::access(real, X_OK) == 0 ? real : path;
}

std::vector<std::string> launch_args(const LaunchOptions& o, const fs::path& profile, bool as_root) {
  std::vector<std::string> a = {o.program};
  if (o.headless) a.push_back("--headless");
  a.insert(a.end(), {
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--component-updater=url-source=http://127.0.0.1:9/cu",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-component-extensions-with-background-pages",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-breakpad",
      "--metrics-recording-only",
      "--no-pings",
      "--password-store=basic",
      "--mute-audio",
      "--disable-dev-shm-usage",
  });
  if (as_root) a.push_back("--no-sandbox");
  if (!o.proxy_server.empty()) {
    a.push_back("--proxy-server=" + o.proxy_server);
    if (!o.proxy_bypass.empty()) {
      std::string list;
      for (const auto& h : o.proxy_bypass) list += (list.empty() ? "" : ";") + h;
      a.push_back("--proxy-bypass-list=" + list);
    }
  }
  if (!o.host_resolver_rules.empty()) a.push_back("--host-resolver-rules=" + o.host_resolver_rules);
  if (!o.user_agent.empty()) a.push_back("--user-agent=" + o.user_agent);
  a.insert(a.end(), o.extra_args.begin(), o.extra_args.end());
  a.push_back(std::string("--disable-features=") + kDisabledFeatures);
  a.push_back("about:blank");
  return a;
}

std::optional<std::string> find_browser() {
  auto p = vekra_paths::chrome_path();
  if (!p) return std::nullopt;
  return past_launcher(*p);
}

Browser::Browser(LaunchOptions o) : opts_(std::move(o)) {
  if (opts_.program.empty()) {
    auto found = find_browser();
    if (!found) throw core::Error("BrowserStartError", std::string(vekra_paths::CHROME_MISSING));
    opts_.program = *found;
  }
  profile_ = make_profile();

  core::process::Pipe to = core::process::make_pipe();    // we write, the browser reads fd 3
  core::process::Pipe from = core::process::make_pipe();  // the browser writes fd 4, we read
  core::process::Options po;
  po.argv = launch_args(opts_, profile_, ::geteuid() == 0);
  for (const char* secret : SECRET_VARS) po.env[secret] = std::nullopt;
  for (const auto& [k, v] : opts_.env) po.env[k] = v;
  // Every process of this browser carries its profile folder as a mark, so
  // that close() also ends those that leave its group (the crash handler
  // starts itself in a session of its own and may outlive the browser).
  po.env[std::string(MARK)] = profile_.string();
  // Its temporary folder (the socket of its single instance) is the
  // profile too: a short path, removed with it.
  po.env["TMPDIR"] = profile_.string();
  po.stdout_to = core::process::Stream::Pipe;
  po.merge_stderr = true;
  po.new_group = true;
  po.extra_fds = {{3, to.read.get()}, {4, from.write.get()}};
  try {
    child_ = std::make_unique<core::process::Child>(po);
  } catch (const core::Error& e) {
    std::error_code ec;
    fs::remove_all(profile_, ec);
    throw core::Error("BrowserStartError", "the browser " + opts_.program + " could not be started: " + e.what());
  }
  to.read.reset();
  from.write.reset();
  out_reader_ = std::thread([this] { read_output(); });
  cdp_ = std::make_unique<Connection>(std::move(to.write), std::move(from.read));

  try {
    Json v = cdp_->call("Browser.getVersion", Json::object(), {}, opts_.start_timeout);
    product_ = v.value("product", "");
  } catch (const core::Error& e) {
    std::string why = e.kind() == "TimeoutError"
                          ? "it did not answer within " + std::to_string(static_cast<int>(opts_.start_timeout)) + " s"
                          : "it ended before answering";
    close(1);
    std::string tail = output_tail();
    throw core::Error("BrowserStartError", "the browser " + opts_.program + " did not start: " + why +
                                               (tail.empty() ? "" : "\n" + tail));
  }
}

Browser::~Browser() { close(); }

pid_t Browser::pid() const { return child_ ? child_->pid() : -1; }

void Browser::read_output() {
  std::string line;
  for (;;) {
    auto r = child_->read_line(line, 0.5);
    if (r == core::process::Child::Read::Eof) return;
    if (r == core::process::Child::Read::Timeout) {
      std::lock_guard lk(out_mu_);
      if (closed_ && child_->poll()) return;
      continue;
    }
    std::lock_guard lk(out_mu_);
    tail_.push_back(line);
    if (tail_.size() > 40) tail_.pop_front();
  }
}

std::string Browser::output_tail() const {
  std::lock_guard lk(out_mu_);
  std::string s;
  for (const auto& l : tail_) s += (s.empty() ? "" : "\n") + l;
  return s;
}

bool Browser::exited() { return !child_ || child_->poll().has_value(); }

std::string Browser::crash_reason() {
  if (!child_) return {};
  auto code = child_->poll();
  if (!code) return {};
  std::string tail = output_tail();
  return "the browser ended (exit code " + std::to_string(*code) + ")" + (tail.empty() ? "" : ":\n" + tail);
}

std::unique_ptr<Tab> Browser::new_tab(double timeout) { return Tab::open(*cdp_, timeout); }

void Browser::close(double grace) {
  std::lock_guard cl(close_mu_);
  if (!child_ || closed_) return;
  if (cdp_ && !cdp_->closed()) cdp_->post("Browser.close");
  if (!child_->wait_for(grace)) child_->kill_tree();
  child_->wait();
  // Helpers that outlived the main process would keep the output pipe open.
  child_->kill_tree();
  core::process::kill_marked(MARK, profile_.string());
  {
    std::lock_guard lk(out_mu_);
    closed_ = true;
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (cdp_) cdp_->shutdown();
  std::error_code ec;
  fs::remove_all(profile_, ec);
}

}  // namespace vekra_browser
