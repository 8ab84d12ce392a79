// A test build of the engine: the real command words, and small stand-ins
// registered under the real module names. What a stand-in does comes from
// the environment variable VEKRA_STANDIN_<MODULE> (upper case), a JSON list
// of actions run in order:
//   ["print", text]        one line on standard output
//   ["lines", n, prefix]   n lines prefix1 .. prefixN
//   ["hex", "ff 0a"]       raw bytes (for output that is not UTF-8)
//   ["args"]               "args:" and the arguments, blank-separated
//   ["say", text]          one line: text with every "{i}" replaced by the
//                          i-th argument (0 first), escaped for a JSON string
//   ["show", name, i]      the file name in the folder given as argument i
//                          (0 when left out), as one line, or "no <name>"
//   ["sleep", secs]        stay silent
//   ["trap"]               ignore SIGTERM from here on
//   ["grandchild", secs]   leave a process behind that holds the output pipe
//   ["kill-parent", sig]   send sig (a number) to the parent (the job)
//   ["kill-self", sig]     end by the signal sig (a number), as the kernel's
//                          out-of-memory killer or another program would
//   ["env", name]          "name=value", or "name unset"
//   ["write", i, name, t]  the text t into the file name in the folder given
//                          as argument i (0 first; the crawler's folder is 1),
//                          its folders made when missing
//   ["sql", i, script]     the SQL script on crawl.sqlite in that folder
//                          (created when missing)
//   ["err", text]          one line on standard error
//   ["keep", path, what]   writes into the file path the arguments as a JSON
//                          list ("args"), all of standard input ("stdin")
//                          or the value of the variable named what
//   ["exit", n]            end with status n
//   ["until", path, secs]  wait until the file exists (at most secs)
//   ["pid"]                "pid:" and the process id (who runs the stand-in)
//   ["stdin"]              "stdin:" and the first line of standard input
// Without the variable a stand-in prints "<module> stand-in" and exits 0.
// `vekra_cli` is the real command-line tool, with this program as its
// engine, so the tool's tests run it over the stand-ins.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/connectors/connectors.h"
#include "app/bridge/dispatch/dispatch.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_cli/vekra_cli.h"
#include "vekra_library/vekra_library.h"

namespace {

using Args = std::vector<std::string>;

const std::vector<std::string> MODULES = {
    "vekra_backlinks", "vekra_botview", "vekra_checks",     "vekra_clarity", "vekra_connect", "vekra_crawl",
    "vekra_fetch",     "vekra_import",  "vekra_lighthouse", "vekra_logs",    "vekra_mcp",     "vekra_prompts",
    "vekra_render",    "vekra_report",  "vekra_send",       "vekra_sources", "vekra_tickets", "vekra_xlsx"};

// Stand-ins run by their module word only, which the bridge is not told of,
// so its own stages go on as the tests above know them: the alerts process
// that the agent server's watch starts.
const std::vector<std::string> WORD_ONLY = {"vekra_alerts"};

void put(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(1, s.data() + done, s.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

void pause_for(double secs) {
  timespec ts{static_cast<time_t>(secs), static_cast<long>((secs - static_cast<long>(secs)) * 1e9)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int standin(const std::string& module, const Args& args) {
  std::string var = "VEKRA_STANDIN_";
  for (char c : module) var += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* plan = std::getenv(var.c_str());
  if (!plan) {
    put(module + " stand-in\n");
    return 0;
  }
  for (const auto& a : core::json::parse(plan)) {
    const std::string what = a.at(0).get<std::string>();
    if (what == "print") {
      put(a.at(1).get<std::string>() + "\n");
    } else if (what == "lines") {
      for (int i = 1; i <= a.at(1).get<int>(); ++i) put(a.at(2).get<std::string>() + std::to_string(i) + "\n");
    } else if (what == "hex") {
      std::string bytes, hex = a.at(1).get<std::string>();
      for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') { ++i; continue; }
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        i += 2;
      }
      put(bytes);
    } else if (what == "say") {
      std::string text = a.at(1).get<std::string>();
      for (size_t i = 0; i < args.size(); ++i) {
        std::string quoted = core::json::dumps(core::Json(args[i]));
        quoted = quoted.substr(1, quoted.size() - 2);
        const std::string mark = "{" + std::to_string(i) + "}";
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), quoted);
      }
      put(text + "\n");
    } else if (what == "args") {
      std::string s = "args:";
      for (const auto& x : args) s += " " + x;
      put(s + "\n");
    } else if (what == "show") {
      std::string name = a.at(1).get<std::string>();
      const size_t at = a.size() > 2 ? a.at(2).get<size_t>() : 0;
      auto text = core::fs::try_read(std::filesystem::path(args.size() <= at ? "." : args[at]) / name);
      put(text ? *text + "\n" : "no " + name + "\n");
    } else if (what == "sleep") {
      pause_for(a.at(1).get<double>());
    } else if (what == "trap") {
      ::signal(SIGTERM, SIG_IGN);
    } else if (what == "grandchild") {
      if (::fork() == 0) {
        pause_for(a.at(1).get<double>());
        _exit(0);
      }
    } else if (what == "kill-parent") {
      ::kill(::getppid(), a.at(1).get<int>());
    } else if (what == "kill-self") {
      ::signal(a.at(1).get<int>(), SIG_DFL);
      ::raise(a.at(1).get<int>());
    } else if (what == "env") {
      std::string name = a.at(1).get<std::string>();
      const char* v = std::getenv(name.c_str());
      put(v ? name + "=" + v + "\n" : name + " unset\n");
    } else if (what == "write") {
      const auto file = std::filesystem::path(args.at(a.at(1).get<size_t>())) / a.at(2).get<std::string>();
      std::filesystem::create_directories(file.parent_path());
      core::fs::write_atomic(file, a.at(3).get<std::string>());
    } else if (what == "sql") {
      auto dir = std::filesystem::path(args.at(a.at(1).get<size_t>()));
      std::filesystem::create_directories(dir);
      core::sqlite::open_rw((dir / "crawl.sqlite").string(), true).exec(a.at(2).get<std::string>());
    } else if (what == "until") {
      const std::filesystem::path file = a.at(1).get<std::string>();
      for (double waited = 0; !std::filesystem::exists(file) && waited < a.at(2).get<double>(); waited += 0.01)
        pause_for(0.01);
    } else if (what == "pid") {
      put("pid: " + std::to_string(::getpid()) + "\n");
    } else if (what == "stdin") {
      std::string line;
      for (char c; ::read(0, &c, 1) == 1 && c != '\n';) line += c;
      put("stdin: " + line + "\n");
    } else if (what == "err") {
      const std::string line = a.at(1).get<std::string>() + "\n";
      if (::write(2, line.data(), line.size()) < 0) return 1;
    } else if (what == "keep") {
      const std::string of = a.at(2).get<std::string>();
      std::string text;
      if (of == "args") {
        text = core::json::dumps(core::Json(args));
      } else if (of == "stdin") {
        char buf[4096];
        for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
      } else if (const char* v = std::getenv(of.c_str())) {
        text = v;
      }
      core::fs::write_atomic(std::filesystem::path(a.at(1).get<std::string>()), text);
    } else if (what == "exit") {
      return a.at(1).get<int>();
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::init_process();
  Args args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "vekra_cli") {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return core::run_guarded("vekra_cli", [&] {
      return vekra_cli::main(Args(args.begin() + 1, args.end()),
                             {exe.string(), exe.parent_path().parent_path().string()});
    });
  }
  if (!args.empty())
    for (const auto& list : {MODULES, WORD_ONLY})
      for (const auto& m : list)
        if (args[0] == m) return standin(m, Args(args.begin() + 1, args.end()));
  // The check library the real engine reads, from the same variable.
  if (const char* dir = std::getenv("VEKRA_CHECKS_DIR"); dir && *dir) vekra_library::init(std::filesystem::path(dir));
  bridge::Context& c = bridge::init({.self = "", .launcher = "", .modules = MODULES});
  c.services.sources = [](const std::string& run, const std::string& host, double cap) {
    bridge::sources(run, host, cap);
  };
  c.services.sync_trackers = [](const std::string& run, bool on) { bridge::sync_trackers(run, on); };
  return core::run_guarded("vekra-engine", [&] { return bridge::dispatch::run(args); });
}
