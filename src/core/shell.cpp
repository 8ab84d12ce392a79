/*
 * Answers the commands a window's page sends and runs the shell's background loops. call() checks
 * the command name and the window, then dispatch() reads the arguments and returns either a
 * finished outcome or work that blocks, which goes to the pool and replies from there. Most data
 * commands become a list of words for the engine, whose text is passed back. Jobs and the quit
 * flow are kept in jobs_ and quit_, which the constructor ties together through quit_deps. The
 * free functions before the class settle paths, names and process checks for it.
 */
#include "src/core/shell.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "src/core/crawl_watch.h"
#include "src/core/place.h"
#include "src/core/words.h"
#include "vekra_paths/vekra_paths.h"

namespace shell {

namespace fs = std::filesystem;
using core::Json;
using namespace std::chrono_literals;

// ---- helpers ---------------------------------------------------------------

std::optional<std::string> data_folder(const ShellConfig& c) {
  // An explicit data folder wins; the development one counts only in development mode and when it
  // is not empty. Callers take an empty result as having no folder and must handle it.
  if (c.loc.data_dir) return c.loc.data_dir;
  if (c.loc.dev && c.dev_data && !c.dev_data->empty()) return c.dev_data;
  return std::nullopt;
}

std::string report_path(const ShellConfig& c) {
  // A path given for the self-test wins, then the data folder, then the engine's app folder, so
  // there is a path even without a data folder.
  if (c.selftest_out) return *c.selftest_out;
  if (c.loc.data_dir) return (fs::path(*c.loc.data_dir) / "selftest-report.json").string();
  return (fs::path(c.loc.engine_dir) / "app" / "selftest-report.json").string();
}

// Drops every character but ASCII letters, digits and the hyphen, so a name sent by the page
// cannot add a folder or an extension: "../home page" becomes "homepage". A name with nothing left
// gives an empty text.
std::string snapshot_name(std::string_view name) {
  std::string out;
  for (char ch : name)
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-')
      out += ch;
  return out;
}

std::string snapshot_path(const ShellConfig& c, std::string_view name) {
  // Snapshots go beside the report, wherever report_path puts it.
  fs::path p(report_path(c));
  return (p.parent_path() / ("snapshot-" + snapshot_name(name) + ".html")).string();
}

// Decides from the first four bytes alone: "live" ticks whatever else is going on, "wait" only
// while busy. Shorter input and other words give false; "live\n" still counts, as the rest is
// ignored.
bool follow_ticks(std::string_view bytes, bool busy) {
  if (bytes.size() < 4) return false;
  std::string_view w = bytes.substr(0, 4);
  return w == "live" || (w == "wait" && busy);
}

bool has_menubar_switch(const std::vector<std::string>& argv) {
  // Only the exact word counts; "--menubar=1" does not.
  for (const auto& a : argv)
    if (a == "--menubar") return true;
  return false;
}

// Looks for an entry whose name starts with renderD. A folder that is missing or cannot be read
// sets ec, which ends the loop and gives false instead of throwing.
bool render_device(const std::string& dri_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool stop_background_group(const Json& job) {
  if (!job.is_object()) return false;
  const auto pg = job.find("pgid");
  const auto started = job.find("started");
  if (pg == job.end() || !pg->is_number_integer() || started == job.end() || !started->is_number()) return false;
  const long long pgid = pg->get<long long>();
  // kill() takes the negated number, so the low values must be kept out: 0 would signal the
  // caller's own group and -1 every process the user may signal. The upper bound keeps the cast to
  // pid_t from changing the number.
  if (pgid <= 1 || pgid > 0x7fffffff || started->get<double>() <= 0) return false;
  // A group with no process left has nothing to stop.
  if (::kill(-static_cast<pid_t>(pgid), 0) != 0) return false;
  // Only a group whose leader is known to be the recorded job is stopped: a
  // leader that began after the recorded start, a record from before the
  // last boot, or a leader whose start cannot be read (its `ps` gave
  // nothing) may be another process that was given the number since.
  if (!vekra_paths::job_process_known(Json{{"pid", pgid}, {"started", *started}})) return false;
  // The negative number sends SIGTERM to the whole group, so the leader's children get it too.
  // True means the signal was sent, not that the job has ended.
  return ::kill(-static_cast<pid_t>(pgid), SIGTERM) == 0;
}

// Tells three cases apart: the lock was taken, someone else holds it (shared), or the attempt
// failed with a system error, which leaves shared unset. An error creating the folder is not
// reported here; it shows up when the lock is tried.
FolderMark mark_data_folder(const std::string& data_dir) {
  FolderMark m;
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  try {
    m.lock = core::fs::FileLock::try_acquire(fs::path(data_dir) / ".window.lock");
    m.shared = !m.lock;
  } catch (const std::system_error&) {
    // A read-only or missing folder: nothing can be told either way.
  }
  return m;
}

// The names call() lets through to dispatch(). dispatch() treats whatever reaches its end as
// "store", so a name added here without a branch there would be run as a store command.
const std::vector<std::string>& command_names() {
  static const std::vector<std::string> n = {"run_job",
                                             "signal_job",
                                             "follow_job",
                                             "quit_now",
                                             "quit_cancel",
                                             "quit_close_now",
                                             "selftest_mode",
                                             "selftest_note",
                                             "selftest_snapshot",
                                             "selftest_report",
                                             "selftest_sleep",
                                             "pet_window",
                                             "pet_fit",
                                             "pet_show_main",
                                             "stay_in_menubar",
                                             "keep_dock",
                                             "menubar",
                                             "chrome",
                                             "site_data",
                                             "crawl_data",
                                             "page_data",
                                             "variants",
                                             "ranges",
                                             "export_crawl",
                                             "dashboards",
                                             "ask",
                                             "tracker",
                                             "sites",
                                             "update_check",
                                             "icon",
                                             "subdomains",
                                             "siteinfo",
                                             "tools",
                                             "import_preview",
                                             "source_search",
                                             "projects",
                                             "connections",
                                             "store"};
  return n;
}

namespace {

bool write_file(const std::string& path, const std::string& body) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f << body;
  return static_cast<bool>(f);
}

// Typed reading of a call's named arguments; the first bad one throws.
struct ArgError {
  std::string text;
};

// Arguments that are no JSON object are kept as a null pointer, so each key then reads as missing.
// The object is borrowed, not copied: an Args must not outlive the call whose JSON it reads, and
// queued work has to take the values instead.
class Args {
 public:
  Args(const std::string& cmd, const Json& a) : cmd_(cmd), a_(a.is_object() ? &a : nullptr) {}

  std::string text(const char* key) const {
    const Json* v = get(key);
    if (!v || !v->is_string()) bad(key, "a text");
    return v->get<std::string>();
  }
  bool boolean(const char* key) const {
    const Json* v = get(key);
    if (!v || !v->is_boolean()) bad(key, "true or false");
    return v->get<bool>();
  }
  uint64_t integer(const char* key) const {
    const Json* v = get(key);
    // The sign is checked before the conversion, as -1 read as an unsigned number would become
    // 18446744073709551615.
    if (!v || !v->is_number_integer() || (v->is_number_integer() && !v->is_number_unsigned() && v->get<long long>() < 0))
      bad(key, "a whole number not below 0");
    return v->get<uint64_t>();
  }
  double number(const char* key) const {
    const Json* v = get(key);
    if (!v || !v->is_number()) bad(key, "a number");
    return v->get<double>();
  }
  std::optional<int> opt_int(const char* key) const {
    const Json* v = get(key);
    // A missing key and a JSON null mean the same here, while a value of the wrong type is still
    // an error.
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number_integer()) bad(key, "a whole number or null");
    // Unsigned values are compared as unsigned first. 18446744073709551615 read as a signed number
    // would turn into -1 and pass the range check.
    if (v->is_number_unsigned() ? v->get<uint64_t>() > 0x7fffffffULL
                                : (v->get<long long>() < -0x80000000LL || v->get<long long>() > 0x7fffffffLL))
      bad(key, "a 32-bit whole number or null");
    return static_cast<int>(v->get<long long>());
  }
  std::optional<std::string> opt_text(const char* key) const {
    const Json* v = get(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) bad(key, "a text or null");
    return v->get<std::string>();
  }
  std::vector<std::string> texts(const char* key) const {
    const Json* v = get(key);
    if (!v || !v->is_array()) bad(key, "a list of texts");
    std::vector<std::string> out;
    for (const auto& e : *v) {
      if (!e.is_string()) bad(key, "a list of texts");
      out.push_back(e.get<std::string>());
    }
    return out;
  }

 private:
  // A null pointer means the key is missing; a JSON null comes back as an element. The required
  // readers refuse both, the opt_ readers take both as not given.
  const Json* get(const char* key) const {
    if (!a_) return nullptr;
    auto it = a_->find(key);
    if (it == a_->end() || it->is_null()) return it == a_->end() ? nullptr : &*it;
    return &*it;
  }
  [[noreturn]] void bad(const char* key, const char* want) const {
    throw ArgError{cmd_ + ": argument " + key + ": expected " + want};
  }
  std::string cmd_;
  const Json* a_;
};

// The only commands open to windows other than "main"; call() refuses them the rest.
bool pet_may_call(const std::string& name) {
  return name == "pet_window" || name == "pet_fit" || name == "pet_show_main";
}

Outcome engine_text(const Answer& a) {
  // The text is wrapped as a JSON string and not parsed, so the page receives the engine's answer
  // as text, also where that text is itself JSON.
  if (a.ok) return Outcome::of(Json(a.text));
  return Outcome::fail(a.text);
}

// Builds the functions through which the quit flow reaches the job table and the engine. They hold
// a reference to jobs, which must outlive the Quit that gets them, and they are also called from
// the quitting thread. The location is copied, so cfg is needed only during this call.
QuitDeps quit_deps(const ShellConfig& cfg, Jobs& jobs) {
  QuitDeps d;
  d.count = [&jobs] { return jobs.count(); };
  d.own_pids = [&jobs] { return jobs.pids(); };
  Location loc = cfg.loc;
  d.running = [loc] {
    // The exit status is not looked at: only a JSON array counts.
    try {
      return core::process::run(command_line(loc, {"running"})).out;
    } catch (const std::exception&) {
      // An engine that cannot be run gives an empty text, which background_list reads as no
      // background jobs, so the quit flow goes on without them.
      return std::string();
    }
  };
  d.stop_own = [&jobs](const std::vector<pid_t>& p) { jobs.stop_for_quit(p); };
  d.stop_background = [](const Json& job) { stop_background_group(job); };
  d.data_folder = data_folder(cfg);
  d.selftest = cfg.selftest.has_value();
  return d;
}

}  // namespace

// ---- Shell -------------------------------------------------------------------

struct Shell::Step {
  // Set when the answer is ready at once. call() looks at this first and posts later only when it
  // is empty.
  std::optional<Outcome> now;
  std::function<Outcome()> later;  // blocking work for the pool
};

// quit_ is given functions that refer to jobs_, and its destructor joins a thread that may still
// call them, so jobs_ has to be destroyed after quit_.
Shell::Shell(ShellConfig cfg, Platform& platform, EventSink& sink, Clock& clock)
    : cfg_(std::move(cfg)),
      platform_(platform),
      sink_(sink),
      clock_(clock),
      jobs_(cfg_.loc, data_folder(cfg_), sink),
      quit_(quit_deps(cfg_, jobs_), platform, sink, clock) {
  if (!cfg_.selftest && has_menubar_switch(cfg_.argv)) menubar = true;
  // A self-test run takes no lock, so it does not make a window on the same folder see it as
  // shared.
  if (auto data = data_folder(cfg_); data && !cfg_.selftest) mark_ = mark_data_folder(*data);
}

std::optional<std::string> Shell::shared_data_folder() const {
  // Gives the folder only when its lock was held elsewhere at start; the answer is not renewed
  // later.
  if (!mark_.shared) return std::nullopt;
  return data_folder(cfg_);
}

Shell::~Shell() = default;

// Refusals and ready answers reach reply on the caller's thread before this returns. Blocking work
// replies later from a pool thread, so reply must work from either and must not rely on anything
// that ends with this call.
void Shell::call(const std::string& window, const std::string& name, const Json& args, Reply reply) {
  const auto& names = command_names();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    reply(Outcome::fail("unknown command: " + name));
    return;
  }
  if (window != "main" && !pet_may_call(name)) {
    reply(Outcome::fail(name + " is not allowed in this window"));
    return;
  }
  Step step;
  try {
    // Arguments are read here and not in the pool, so a bad one is answered before any work is
    // queued.
    step = dispatch(name, args);
  } catch (const ArgError& e) {
    reply(Outcome::fail(e.text));
    return;
  }
  if (step.now) {
    reply(std::move(*step.now));
    return;
  }
  // Work and reply are moved into the task, which then owns all it needs. A std::exception
  // escaping on a pool thread would end the process, so it is turned into a failed outcome.
  pool_.post([work = std::move(step.later), reply = std::move(reply)] {
    Outcome o;
    try {
      o = work();
    } catch (const std::exception& e) {
      o = Outcome::fail(std::string("the command failed: ") + e.what());
    }
    reply(std::move(o));
  });
}

// Turns a name and its arguments into a Step. It compares names one after another and the first
// match returns. Words that pick an engine action are checked in most branches before they are
// used, and a refusal is returned as a ready answer, so no process is started for it.
Shell::Step Shell::dispatch(const std::string& name, const Json& json) {
  Args a(name, json);
  const Location& loc = cfg_.loc;
  auto now = [](Outcome o) { return Step{std::move(o), {}}; };
  // The words are moved into the work, but the location is captured by reference. That reference
  // is bound to cfg_ and not to this call's frame, so it stays valid while the Shell's
  // configuration does; cfg_ has to outlive the pool, whose destructor finishes the queued work.
  auto answer = [&loc](std::vector<std::string> words) {
    return Step{std::nullopt, [&loc, words = std::move(words)] { return engine_text(run_answer(loc, words)); }};
  };
  // As answer, with a body that is handed to the engine as input instead of as a word.
  auto answer_in = [&loc](std::vector<std::string> words, std::string body) {
    return Step{std::nullopt, [&loc, words = std::move(words), body = std::move(body)] {
                  return engine_text(run_answer_with_input(loc, words, body));
                }};
  };
  auto refuse = [](const std::string& word) { return Step{Outcome::fail("unknown action: " + word), {}}; };
  const Outcome null = Outcome::of(nullptr);

  // Jobs, signals and the quit flow.
  if (name == "run_job") {
    // Arguments are read in statements of their own: the order within a call's parentheses is
    // unspecified, and the first bad one decides the error text.
    std::string kind = a.text("kind");
    auto args = a.texts("args");
    return now(jobs_.run_job(kind, args));
  }
  if (name == "signal_job") {
    uint64_t id = a.integer("id");
    std::string action = a.text("action");
    return now(jobs_.signal_job(id, action));
  }
  if (name == "follow_job") {
    std::string run = a.text("run");
    return now(follow_job(run));
  }
  if (name == "quit_now") {
    quit_.quit_now(a.boolean("background"));
    return now(null);
  }
  if (name == "quit_cancel") return quit_.cancel(), now(null);
  if (name == "quit_close_now") return quit_.close_now(), now(null);

  // Self-test mode.
  const bool st = cfg_.selftest.has_value();
  if (name == "selftest_mode") {
    // Null tells the page that there is no self-test to run, also when one was asked for with a
    // value that did not hold as valid.
    if (!st || !cfg_.selftest_valid) return now(null);
    return now(Outcome::of(*cfg_.selftest));
  }
  if (name == "selftest_note") {
    // Read before the mode is looked at, so a missing note is an error in normal mode too, where a
    // good one is ignored.
    std::string note = a.text("note");
    if (st) {
      // Written whole, also past a NUL character the page may send.
      std::string line = "selftest: " + note + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return now(null);
  }
  if (name == "selftest_snapshot") {
    std::string n = a.text("name"), html = a.text("html");
    if (st) write_file(snapshot_path(cfg_, n), html);
    return now(null);
  }
  if (name == "selftest_report") {
    std::string report = a.text("report");
    if (st) {
      // Written before the exit request, as the report is what the run leaves behind.
      write_file(report_path(cfg_), report);
      platform_.exit(0);
    }
    return now(null);
  }
  if (name == "selftest_sleep") {
    // Capped at one minute: 90000 sleeps 60000 ms. The sleep occupies a pool thread for that time,
    // so a larger value could hold one back for long.
    uint64_t ms = std::min<uint64_t>(a.integer("ms"), 60000);
    Clock& clock = clock_;
    return Step{std::nullopt, [&clock, ms] {
                  clock.sleep(Clock::ms(ms));
                  return Outcome::of(nullptr);
                }};
  }

  // The pet window and the menu bar.
  if (name == "pet_window") {
    bool on = a.boolean("on");
    auto x = a.opt_int("x");
    auto y = a.opt_int("y");
    return now(pet_window(on, x, y));
  }
  if (name == "pet_fit") {
    double w = a.number("w"), h = a.number("h");
    return now(pet_fit(w, h));
  }
  if (name == "pet_show_main") return platform_.show_main(), now(null);
  if (name == "stay_in_menubar") return menubar = a.boolean("on"), now(null);
  // Only the type of the argument is checked; a wrong one still fails the call.
  if (name == "keep_dock") return (void)a.boolean("on"), now(null);
  if (name == "menubar") {
    (void)a.text("title"), (void)a.text("line1"), (void)a.text("line2");
    return now(null);
  }

  // Data answers.
  if (name == "chrome") return answer({"chrome"});
  if (name == "site_data") return answer({"site", a.text("host")});
  if (name == "crawl_data") return answer({"crawl-data", a.text("run")});
  if (name == "page_data") {
    std::string run = a.text("run"), url = a.text("url");
    return answer({"page", run, url});
  }
  if (name == "variants") return answer({"variants", a.text("target")});
  if (name == "ranges") {
    std::string action = a.text("action");
    // Checked here so that an unknown action is refused without starting the engine.
    if (!is_range_action(action)) return refuse(action);
    return answer({"ranges", action});
  }
  if (name == "export_crawl") {
    std::string run = a.text("run"), dest = a.text("dest");
    auto to = a.opt_text("to");
    // An empty dest asks for the list and leaves run out: "export --list". With run "r1", dest
    // "out" and to "x" the words are "export r1 out --to=x".
    std::vector<std::string> w = dest.empty() ? std::vector<std::string>{"export", "--list"}
                                              : std::vector<std::string>{"export", run, dest};
    // Joined into one word, so a value that begins with a hyphen stays the option's value.
    if (to && !to->empty()) w.push_back("--to=" + *to);
    return answer(std::move(w));
  }
  if (name == "dashboards") {
    std::string action = a.text("action"), input = a.text("input");
    if (!is_dashboard_action(action)) return refuse(action);
    return answer_in({"dashboards", action}, input);
  }
  if (name == "ask") {
    std::string question = a.text("question"), menu = a.text("menu");
    bool warm = a.boolean("warm");
    std::vector<std::string> w = {"ask", "--menu=" + menu};
    // Warming sends no question, though the argument must still be a text.
    w.push_back(warm ? std::string("--warm") : "--question=" + question);
    return answer(std::move(w));
  }
  if (name == "tracker") {
    std::string action = a.text("action"), nm = a.text("name"), input = a.text("input");
    if (!is_tracker_action(action)) return refuse(action);
    return answer_in({"tracker", action, nm}, input);
  }

  // Look-ups, projects, connections and the store.
  if (name == "sites") return answer({"sites"});
  if (name == "update_check") return answer({"update-check"});
  if (name == "icon") return answer({"icon", a.text("host")});
  if (name == "subdomains") return answer({"subdomains", a.text("host")});
  if (name == "siteinfo") return answer({"siteinfo", a.text("target")});
  if (name == "tools") return answer({"tools", a.text("action")});
  if (name == "import_preview") {
    std::string file = a.text("file"), mapping = a.text("mapping");
    std::vector<std::string> w = {"import-preview", file};
    // An empty mapping leaves out the option together with its value.
    if (!mapping.empty()) w.insert(w.end(), {"--map", mapping});
    return answer(std::move(w));
  }
  if (name == "source_search") {
    std::string run = a.text("run"), spec = a.text("spec");
    return answer({"source-search", run, "--spec", spec});
  }
  if (name == "projects") {
    std::string action = a.text("action"), input = a.text("input");
    if (!is_project_action(action)) return refuse(action);
    return answer_in({"projects", action}, input);
  }
  if (name == "connections") {
    std::string action = a.text("action"), arg = a.text("arg"), host = a.text("host"), input = a.text("input");
    if (!is_connection_action(action)) return refuse(action);
    std::vector<std::string> w = {"connections", action};
    // Empty values are left out, not sent as empty words. The host follows its own option, so with
    // arg empty and host "example.com" the engine gets "--host example.com" and cannot take the
    // host for arg.
    if (!arg.empty()) w.push_back(arg);
    if (!host.empty()) w.insert(w.end(), {"--host", host});
    return answer_in(std::move(w), input);
  }
  // store
  std::string cmd = a.text("cmd"), action = a.text("action"), arg = a.text("arg"), input = a.text("input");
  // Here the page also names the engine's first word, so the pair of cmd and action is checked
  // before either is passed on.
  if (!store_allows(cmd, action)) return now(Outcome::fail("unknown: " + cmd + " " + action));
  std::vector<std::string> w = {cmd, action};
  if (!arg.empty()) w.push_back(arg);
  return answer_in(std::move(w), input);
}

// Takes over a crawl that is already running. The name is checked before it becomes part of a
// path, then the job record must be an object, come from a window, be a kind of crawl and belong
// to a process still known to be that job. Only then does jobs_ get the folder and the record.
// Each refusal has its own text for the page.
Outcome Shell::follow_job(const std::string& run) {
  auto data = data_folder(cfg_);
  if (!data) return Outcome::fail("follow_job: this window has no data folder");
  // A crawl folder's own name: nothing that leads out of the crawls folder.
  if (run.empty() || run == "." || run == ".." || run[0] == '.' || run[0] == '_' ||
      run.find_first_of("/\\") != std::string::npos || run.find('\0') != std::string::npos)
    return Outcome::fail("follow_job: no crawl is named " + run);
  const fs::path dir = fs::path(crawls_folder(*data)) / run;
  const auto text = core::fs::try_read(dir / "job.json");
  // A missing record becomes a JSON null and is refused by the same check as one that is no
  // object.
  const Json job = text ? core::json::try_parse(*text) : Json();
  if (!job.is_object()) return Outcome::fail("The crawl " + run + " is not running: it has no job record.");
  // Only a crawl job a window of this data folder started is taken over: one
  // started from the command line, by an AI assistant or by a schedule stays
  // theirs.
  const auto by = job.find("by");
  // A record without `by` passes; another text, or a value that is no text, is refused.
  if (by != job.end() && !(by->is_string() && by->get<std::string>() == "window"))
    return Outcome::fail("The crawl " + run + " was not started in a Vekra window.");
  const auto kind = job.find("kind");
  // A missing kind, or one that is no text, counts as "crawl".
  const std::string k = kind != job.end() && kind->is_string() ? kind->get<std::string>() : "crawl";
  if (k != "crawl" && k != "resume" && k != "refetch") return Outcome::fail("The job of " + run + " is no crawl.");
  const auto started = job.find("started");
  // pgid is preferred and pid is used only when pgid is missing; a pgid that is no whole number is
  // refused, without falling back to pid.
  const auto pid = job.find("pgid") != job.end() ? job.find("pgid") : job.find("pid");
  if (started == job.end() || !started->is_number() || pid == job.end() || !pid->is_number_integer() ||
      !vekra_paths::job_process_known(Json{{"pid", *pid}, {"started", *started}}))
    return Outcome::fail("The crawl " + run + " is not running: its job has ended.");
  return jobs_.follow_job(dir.string(), job);
}

// Closing a window that does not exist and opening one that does are both fine, so the page may
// repeat either. The position is used only for a new window; an existing one is shown where it is.
Outcome Shell::pet_window(bool on, std::optional<int> x, std::optional<int> y) {
  if (!on) {
    if (platform_.pet_exists()) platform_.pet_close();
    return Outcome::of(nullptr);
  }
  if (platform_.pet_exists()) {
    platform_.pet_show();
    return Outcome::of(nullptr);
  }
  if (auto err = platform_.pet_create()) return Outcome::fail(*err);
  // A window just created may not be on a monitor yet, so the main window's monitor stands in.
  // With neither, the window is shown without being moved.
  auto m = platform_.pet_monitor();
  if (!m) m = platform_.main_monitor();
  if (m) {
    Point p = pet_place(*m, x, y);
    platform_.pet_move(p.x, p.y);
  }
  // Shown last, after the move, so that it does not appear in one place and jump to another.
  platform_.pet_show();
  return Outcome::of(nullptr);
}

// Fits the pet window to the size the page asks for. Having no window or no frame is not an error,
// as the window may close while the page's request is on its way.
Outcome Shell::pet_fit(double w, double h) {
  if (!platform_.pet_exists()) return Outcome::of(nullptr);
  double s = platform_.pet_scale().value_or(1.0);
  auto f = platform_.pet_frame();
  if (!f) return Outcome::of(nullptr);
  // The shell:: is needed: inside this method the plain name finds the member, which hides the
  // free function.
  Frame n = shell::pet_fit(w, h, s, *f, platform_.pet_monitor());
  platform_.pet_resize(n.w, n.h);
  platform_.pet_move(n.x, n.y);
  return Outcome::of(nullptr);
}

// One round of the follow loop; true means a tick was run. With a data folder, the start of
// follow-live decides. Without one there is nothing to ask and the tick runs each time.
bool Shell::follow_pass() {
  std::optional<std::string> data = cfg_.loc.data_dir;
  if (!data && cfg_.loc.dev && cfg_.dev_data) data = cfg_.dev_data;
  if (data) {
    std::ifstream f(fs::path(*data) / "follow-live", std::ios::binary);
    char buf[4];
    // Fails when the file is missing, unreadable or shorter than four bytes, and the round is
    // skipped.
    if (!f.read(buf, 4)) return false;
    if (!follow_ticks(std::string_view(buf, 4), menubar_busy)) return false;
  }
  background_run(cfg_.loc, {"follow", "tick"});
  return true;
}

// Starts threads that are detached and never joined. Two of them loop without end and use this
// object, its clock and its sink, so the Shell and both must last until the process ends. The
// migrate run has its own copy of the location and does not need the Shell.
void Shell::start_background() {
  Location loc = cfg_.loc;
  std::thread([loc] { background_run(loc, {"migrate"}); }).detach();
  std::thread([this] {
    for (;;) {
      // Sleeps first, so the first tick comes 30 seconds after the start and not during it.
      clock_.sleep(30s);
      follow_pass();
    }
  }).detach();
  // The crawls of the data folder, looked at each second: the page hears of
  // a crawl started or ended elsewhere within a look or two.
  if (auto data = data_folder(cfg_)) {
    std::thread([this, dir = crawls_folder(*data)] {
      CrawlWatch watch(dir, sink_);
      for (;;) {
        // Looks before it sleeps, so the first look comes at once.
        watch.look();
        clock_.sleep(1s);
      }
    }).detach();
  }
}

}  // namespace shell
