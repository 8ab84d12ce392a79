// The problem-report archive: one zip in the Downloads folder with the app,
// engine and system versions, a crawl's run log, job and progress files
// with the line that tells how it ended, and the end of the scheduler's
// log. Every text taken in is masked; the crawl database, page bodies, the
// secrets file and the keychain are never read for it.
#include <sys/utsname.h>

#include "app/bridge/views/common.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "core/zip.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_runlog/vekra_runlog.h"

namespace bridge::views {

namespace {

namespace fs = std::filesystem;

constexpr const char* NO_RESULT = "No RESULT line: the crawl did not end, or ended before it could say how";
constexpr const char* NO_SCHEDULER = "No scheduled crawl has written to scheduler.log on this computer.";

const std::pair<const char*, const char*> DESCRIPTIONS[] = {
    {"crawl.log", "the crawl's log: the lines the Crawler Log showed, errors and tracebacks"},
    {"crawl.log.1", "the earlier part of that log"},
    {"job.json", "the engine process that ran it"},
    {"phase.json", "the step it was at"},
    {"ledger.json", "how many URLs it found, fetched and left"},
    {"checks_progress.json", "how far the checks went"},
};

std::string description_of(const std::string& name) {
  for (const auto& [n, d] : DESCRIPTIONS)
    if (name == n) return d;
  return "";
}

Json body_of(const std::string& text) {
  const std::string t = core::text::strip(text);
  if (t.empty() || t[0] != '{') return Json::object();
  Json v = core::json::parse(t);
  return v.is_object() ? v : Json::object();
}

std::string last_component(const std::string& name) {
  const size_t at = name.find_last_of("/\\");
  return at == std::string::npos ? name : name.substr(at + 1);
}

bool may_take(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  const std::string name = p.filename().string();
  for (const char* no : PROBLEM_NOT)
    if (name.find(no) != std::string::npos) return false;
  return true;
}

// A file's text: invalid bytes replaced, CR LF and lone CR made LF.
std::string read_text(const fs::path& p) {
  const std::string text = core::text::valid_utf8(core::fs::read_file(p));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out.empty() ? "\n" : out;
}

std::string arch() {
  struct utsname u {};
  return uname(&u) == 0 ? u.machine : "unknown";
}

std::string system_line() {
  struct utsname u {};
  if (uname(&u) != 0) return "unknown";
  return vekra_runlog::system_text(vekra_paths::OS, u.sysname, u.release);
}

std::string value_text(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::scalar_text(v); }

Json list(const Env& env) {
  Json crawls = Json::array();
  std::vector<Json> cat = env.crawls ? env.crawls() : std::vector<Json>{};
  for (size_t i = 0; i < cat.size() && i < 40; ++i) {
    const Json& r = cat[i];
    auto field = [&](const char* k) { return r.contains(k) ? r[k] : Json(nullptr); };
    const fs::path folder = fs::path(env.runs) / detail::text_of(r, "run");
    Json files = Json::array();
    for (const char* f : PROBLEM_FILES) {
      std::error_code ec;
      if (fs::is_regular_file(folder / f, ec)) files.push_back(f);
    }
    const bool log = !files.empty() && files[0] == "crawl.log";
    crawls.push_back(Json{{"run", detail::text_of(r, "run")},
                          {"host", field("host")},
                          {"label", field("label")},
                          {"state", field("state")},
                          {"started_at", field("started_at")},
                          {"files", files},
                          {"log", log}});
  }
  std::error_code ec;
  return Json{{"crawls", crawls}, {"scheduler", fs::is_regular_file(fs::path(env.data) / "scheduler.log", ec)}};
}

Json make(const Env& env, const std::string& arg, const Json& in) {
  const std::string run = arg.empty() ? "" : last_component(arg);
  const fs::path folder = fs::path(env.runs) / run;
  std::error_code ec;
  // "." and ".." would name the crawls folder or the one above it.
  if (!run.empty() && (run == "." || run == ".." || !fs::is_directory(folder, ec)))
    throw core::ExitRequest("no crawl named " + run);
  core::fs::ensure_dir(env.downloads);
  const double now = detail::now_of(env);
  std::string name = "Vekra-Problem-Report-";
  if (!run.empty()) {
    static const core::regex::Regex others(R"([^\w.-]+)");
    name += core::text::cut(others.sub(run, "-"), 60) + "-";
  }
  name += core::time::local_stamp(now, "%Y%m%d-%H%M%S") + ".zip";
  const fs::path path = fs::path(env.downloads) / name;

  const std::string engine = env.app_version ? env.app_version() : "0.0.0";
  auto given = [&](const char* k) -> std::optional<std::string> {
    auto it = in.find(k);
    if (it == in.end() || !core::json::truthy(*it)) return std::nullopt;
    return value_text(*it);
  };
  const bool online = env.online || given("online").has_value();
  std::vector<std::string> about = {
      "Vekra SEO Platform: " + core::text::cut(given("app").value_or(engine), 40),
      "Engine: " + engine,
      std::string("GCC: ") + __VERSION__ + " (" + arch() + ")",
      "System: " + system_line(),
      std::string("Where: ") + (online ? "Vekra Online" : "the desktop app"),
      "Language of the window: " + core::text::cut(given("lang").value_or("en"), 8),
      "Made: " + core::time::iso_local(now),
  };

  core::zip::Writer zip(path.string());
  std::vector<std::pair<std::string, std::string>> inside;
  auto put = [&](const std::string& member, const std::string& content, const std::string& description) {
    zip.add(member, vekra_runlog::mask(content));
    inside.emplace_back(member, description);
  };
  put("about.txt", joined(about), "the app, engine, GCC and system versions");
  if (!run.empty()) {
    // crawl.log is the newer part of the log, so its RESULT line wins.
    std::optional<std::string> result;
    for (const char* f : PROBLEM_FILES) {
      const fs::path p = folder / f;
      if (!may_take(p)) continue;
      std::string text = read_text(p);
      const std::string n = f;
      if (n.rfind("crawl.log", 0) == 0) {
        auto lines = lines_of(text);
        for (auto& l : lines) l = vekra_runlog::mask(l);
        if (!result)
          for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind("RESULT ", 0) == 0) {
              result = *it;
              break;
            }
        text = joined(lines);
      }
      put("crawl/" + n, text, description_of(n));
    }
    put("crawl/result.txt", result.value_or(NO_RESULT) + "\n", "how the crawl ended (its RESULT line)");
  }
  const auto tail = vekra_runlog::tail((fs::path(env.data) / "scheduler.log").string(), 500);
  put("scheduler-last-500-lines.log", tail.empty() ? std::string(NO_SCHEDULER) + "\n" : joined(tail),
      "the last 500 lines of the scheduler's log");

  std::vector<std::string> readme = {"Vekra SEO Platform: problem report", "",
                                     "Made by Help > Report a Problem... to help find what went wrong" +
                                         (run.empty() ? std::string(".") : " with the crawl " + run + "."),
                                     "", "Inside:"};
  for (const auto& [m, d] : inside) readme.push_back("  " + m + ": " + d);
  readme.push_back("  README.txt: this file");
  readme.push_back("");
  readme.push_back(
      "Not inside: the crawl's pages and its database (crawl.sqlite), its stored HTML, any other crawl, your keys, "
      "passwords, tokens and cookies");
  readme.push_back(
      "(the keychain and the secrets file are never read for this). Anything in the text that looks like a secret "
      "reads [masked].");
  readme.push_back("");
  readme.push_back("Send it to " + env.support_email + " or to the person who invited you.");
  zip.add("README.txt", joined(readme));
  zip.close();

  Json names = Json::array();
  for (const auto& [m, d] : inside) names.push_back(m);
  names.push_back("README.txt");
  return Json{{"path", path.string()},
              {"name", name},
              {"bytes", static_cast<int64_t>(fs::file_size(path))},
              {"inside", names},
              {"run", run}};
}

}  // namespace

Json problem(const Env& env, const std::string& action, const std::string& arg, const std::string& text) {
  const Json in = body_of(text);
  if (action == "list") return list(env);
  if (action == "make") return make(env, arg, in);
  throw core::ExitRequest("unknown action: " + action);
}

}  // namespace bridge::views
