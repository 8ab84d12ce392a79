// The user's AI prompts per site (prompts.json in the data folder), and the
// two jobs that run one module over a stored crawl: the saved prompts and
// the backlink reading.
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/pages/pages.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/out.h"
#include "core/process.h"
#include "core/text.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Items after the twentieth are dropped without a message and without being checked.
constexpr size_t PROMPTS_MAX = 20;
// The comparison is exact, so a provider in other letter case is refused.
const char* const PROVIDERS[] = {"ollama", "anthropic", "openai", "gemini"};

// Keeps the last part of the run's path, so old/place/shop-1 leads to shop-1 in the runs folder.
// An empty run has no last part and leads to the runs folder itself, where the callers then look
// for a crawl.sqlite.
fs::path crawl_folder(const std::string& run) { return fs::path(ctx().RUNS) / fs::path(run).filename(); }

// The crawl's host; a run that names no crawl ends the call first.
std::string crawl_host(const fs::path& crawl) {
  if (!fs::is_regular_file(crawl / "crawl.sqlite"))
    throw core::ExitRequest("no crawl named " + crawl.filename().string() + " in the crawls folder");
  return host_of_run(crawl.string());
}

// A JSON file that must be valid when it is there; nullopt when it is not.
std::optional<Json> json_file(const fs::path& p, const std::string& what) {
  // A missing file is an ordinary state and is left to the caller, unlike one that is there but
  // does not parse.
  auto text = core::fs::try_read(p);
  if (!text) return std::nullopt;
  try {
    return core::json::parse(*text);
  } catch (const core::json::ParseError& e) {
    // Ending the call leaves the damaged file as it is. Treating it as absent would let the next
    // save write over the prompts of every site.
    throw core::ExitRequest(what + " " + p.string() + " is not valid JSON (" + e.what() +
                            "): correct or remove the file");
  }
}

// The library is one object with a list of prompts under each host. A missing file reads as an
// empty object, so the first save needs no special case.
Json read_library(const fs::path& p) {
  Json lib = json_file(p, "the prompt library").value_or(Json::object());
  if (!lib.is_object())
    throw core::ExitRequest("the prompt library " + p.string() + " is not a JSON object: correct or remove the file");
  return lib;
}

// A member as text, an empty-like value (null, false, 0, "", [], {}) as "".
std::string loose_text(const Json& item, const char* key) {
  // Lets the checks for a missing value be a plain test for empty text: a model of 0 becomes ""
  // and is refused like an absent one.
  const Json& v = core::json::member(item, key);
  if (!core::json::truthy(v)) return "";
  return v.is_string() ? v.get<std::string>() : core::json::text_form(v);
}

// Turns the page size into whole characters: 8000 as text gives 8000, 7.9 gives 7, and 0 or an
// empty value gives the default of 12000. Negative numbers pass through unchanged.
long long chars_of(const Json& item, const std::string& name) {
  const Json& v = core::json::member(item, "chars");
  if (!core::json::truthy(v)) return 12000;
  if (v.is_number_integer()) return v.get<long long>();
  // Converting a double outside the range of long long is undefined in C++. The bound of 9e18 lies
  // just below that type's largest value, about 9.22e18, and the finite test keeps out infinities.
  if (v.is_number_float() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) < 9e18)
    return static_cast<long long>(std::trunc(v.get<double>()));
  // Only true gets here, as false already took the default above.
  if (v.is_boolean()) return 1;
  // Text that holds no whole number falls through to the refusal below.
  if (v.is_string())
    if (auto n = core::text::parse_int(core::text::strip(v.get<std::string>()))) return *n;
  throw core::ExitRequest("the page size of " + name + " is not a whole number of characters");
}

// Checks the whole body and builds clean records, ending the call at the first bad item. The
// caller stores the result after this returns, so a refused body changes nothing. A blank body
// counts as an empty list, which clears the site's prompts.
Json records_of(const std::string& body) {
  Json in;
  try {
    in = core::json::parse(core::text::strip(body).empty() ? std::string("[]") : body);
  } catch (const core::json::ParseError& e) {
    throw core::ExitRequest(std::string("the prompts are not valid JSON (") + e.what() + ")");
  }
  if (!in.is_array()) throw core::ExitRequest("the prompts must be a JSON list");
  Json out = Json::array();
  std::vector<std::string> seen;
  for (size_t i = 0; i < in.size() && i < PROMPTS_MAX; ++i) {
    const Json& item = in[i];
    if (!item.is_object()) throw core::ExitRequest("each prompt must be a JSON object");
    // The name is shortened before the duplicate check, so two long names that differ only past
    // the cut count as the same.
    const std::string name = tidy(loose_text(item, "name"), 40);
    const std::string prompt = core::text::strip(loose_text(item, "prompt"));
    if (name.empty() || prompt.empty()) throw core::ExitRequest("every prompt needs a name and an instruction");
    // Lower case serves the comparison; the record keeps the name as it was typed.
    const std::string low = core::text::lower(name);
    for (const auto& s : seen)
      if (s == low) throw core::ExitRequest("two prompts are named " + name);
    seen.push_back(low);
    const Json& provider = core::json::member(item, "provider");
    bool known = false;
    for (const char* p : PROVIDERS) known = known || (provider.is_string() && provider == p);
    // An unknown provider and a missing model share one message, since both are settled by
    // choosing a model.
    if (!known || loose_text(item, "model").empty()) throw core::ExitRequest("choose a model for " + name);
    const Json& input = core::json::member(item, "input");
    // An unknown input such as "pdf" falls back to "text" instead of refusing the prompt.
    const bool input_ok = input.is_string() && (input == "text" || input == "html" || input == "meta");
    out.push_back({{"name", name},
                   {"prompt", core::text::cut(prompt, 4000)},
                   {"provider", provider},
                   {"model", loose_text(item, "model")},
                   {"input", input_ok ? input : Json("text")},
                   {"chars", chars_of(item, name)}});
  }
  return out;
}

// Runs a job's child module and relays its lines; the child's last line is
// the result (with `run`) or, on a failure, the job's message.
void relay_job(const std::string& module, const std::vector<std::string>& args, const std::string& run_name,
               const std::string& stopped) {
  if (!has_module(module)) throw core::ExitRequest(module + " is not in this build yet: the job cannot run");
  core::process::Options po;
  po.argv = {launcher(), script(module)};
  po.argv.insert(po.argv.end(), args.begin(), args.end());
  po.cwd = ctx().HOME;
  po.stdout_to = core::process::Stream::Pipe;
  // Error output joins the same stream, so a message the child writes there is relayed too and can
  // become the job's failure text.
  po.merge_stderr = true;
  std::optional<core::process::Child> child;
  try {
    child.emplace(po);
  } catch (const std::exception& e) {
    throw core::ExitRequest(module + " could not be started (" + std::string(e.what()) + ")");
  }
  std::string last;
  // The output is read to its end before the wait; a child whose pipe filled up with nobody
  // reading would block and never exit.
  while (auto line = child->next_line()) {
    const std::string s = core::text::rstrip(*line);
    // Lines starting with @ are passed on unchanged so their tag stays at the front; others are
    // indented by two spaces.
    core::out::line(s.starts_with("@") ? s : "  " + s);
    // Blank lines are printed but do not replace the last line, so a trailing one cannot hide the
    // result or the failure message.
    if (!s.empty()) last = s;
  }
  const int code = child->wait();
  if (code != 0) throw core::ExitRequest(last.empty() ? stopped : last);
  Json r = core::json::try_parse(last);
  if (!r.is_object()) throw core::ExitRequest(module + " ended without its result line");
  // Replaces any run the child reported, so the result carries the crawl's folder name.
  r["run"] = run_name;
  core::out::result(r);
}

// Gives text because it goes on the child's command line; the callers turn it back into a number
// for their step message. Anything but a JSON integer, such as "50" or 2.5, takes the default.
std::string limit_of(const Json& opts, long long deflt) {
  const Json& v = core::json::member(opts, "limit");
  return std::to_string(v.is_number_integer() ? v.get<long long>() : deflt);
}

// The crawl of a job; a missing one ends it before anything is printed.
fs::path job_crawl(const Json& opts) {
  // The message shows the run as it was given, while the lookup uses its last part.
  const std::string run = core::json::text_member(opts, "run");
  const fs::path crawl = crawl_folder(run);
  if (!fs::is_regular_file(crawl / "crawl.sqlite")) throw core::ExitRequest("no such crawl: " + run);
  return crawl;
}

}  // namespace

// Every action goes through the same crawl and library checks and returns the host, its prompts
// and the answers. "put" saves first, "models" adds a list at the end, and any other action just
// reads. `text` matters for "put" alone.
Json prompts_store(const std::string& action, const std::string& arg, const std::string& text) {
  const fs::path lib_path = fs::path(ctx().DATA) / "prompts.json";
  const fs::path crawl = crawl_folder(arg);
  const std::string host = crawl_host(crawl);
  Json lib = read_library(lib_path);
  if (action == "put") {
    // The body is checked before the lock is taken, so a refused one neither holds up other savers
    // nor touches the file.
    const Json records = records_of(text);
    // Another engine process may save another site's prompts at once: the
    // library is read again and replaced under the data folder's lock.
    data_lock lock("prompts");
    // Held to the end of this block, so the read, the change and the write count as one step for
    // others taking the same lock.
    std::lock_guard held(lock);
    lib = read_library(lib_path);
    // Replaces the host's whole list and leaves the other hosts as just read.
    lib[host] = records;
    core::fs::write_atomic(lib_path, core::json::dumps_indent(lib, 1, true));
  }
  // This is the crawl's own prompts.json, holding answers; the library has the same file name but
  // lies in the data folder.
  const auto answers = json_file(crawl / "prompts.json", "the crawl's answer file");
  Json out{{"host", host},
           {"prompts", lib.contains(host) ? lib[host] : Json::array()},
           {"answers", answers ? *answers : Json(nullptr)}};
  if (action == "models") {
    if (!has_module("vekra_prompts"))
      throw core::ExitRequest("the AI models list is not in this build yet: it needs the AI prompts module");
    core::process::Options po;
    po.argv = {launcher(), script("vekra_prompts"), "models"};
    po.cwd = ctx().HOME;
    // Error output is dropped here because everything captured is parsed as one JSON text.
    po.stderr_to = core::process::Stream::Null;
    const auto r = core::process::run(po);
    const std::string said = core::text::strip(r.out);
    try {
      // The exit code is not consulted: a child that prints nothing gives an empty object, whether
      // it succeeded or not.
      out["models"] = core::json::parse(said.empty() ? std::string("{}") : said);
    } catch (const core::json::ParseError& e) {
      throw core::ExitRequest(std::string("the AI models list did not read (") + e.what() + ")");
    }
  }
  return out;
}

// The crawl is checked before the step line, so a wrong run prints nothing. Empty names mean every
// prompt in the message and are handed to the module as an empty argument.
void job_prompts(const Json& opts) {
  const fs::path crawl = job_crawl(opts);
  const std::string names = core::json::text_member(opts, "names");
  const std::string limit = limit_of(opts, 100);
  step(1, 1,
       "running " + (names.empty() ? std::string("every") : names) + " prompt on up to " +
           core::text::group_thousands(std::stoll(limit)) + " pages");
  relay_job(
      "vekra_prompts",
      {"run", crawl.string(), "--names", names, "--limit", limit, "--only", core::json::text_member(opts, "only")},
      crawl.filename().string(), "the prompts stopped");
}

// Follows the same order as job_prompts, with a default limit of 500. The provider is passed on as
// given; checking it is left to the module.
void job_backlinks(const Json& opts) {
  const fs::path crawl = job_crawl(opts);
  const std::string provider = core::json::text_member(opts, "provider");
  const std::string limit = limit_of(opts, 500);
  step(1, 1,
       "reading backlink data from " + provider + " for up to " + core::text::group_thousands(std::stoll(limit)) +
           " URLs");
  relay_job("vekra_backlinks", {crawl.string(), "--provider", provider, "--limit", limit}, crawl.filename().string(),
            "the backlink reading stopped");
}

}  // namespace bridge
