// The prompt run and the module's command line.
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/fs.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_prompts/vekra_prompts.h"

namespace vekra_prompts {

namespace fs = std::filesystem;

namespace {

// One saved prompt after checking, as prompt_of() builds it. Everything past this point works on
// these records and not on the raw JSON.
struct Prompt {
  std::string name, prompt, provider, model, input;
  // Set when the record carries a string "input"; prompt_of() uses it to decide whether the
  // default "text" applies.
  bool has_input = false;
  long long chars = 12000;
};

// Reads a member the prompt cannot do without. A missing member and one of the wrong type are
// refused alike, while an empty string passes.
std::string member_text(const Json& rec, const char* key, const std::string& whose) {
  auto it = rec.find(key);
  if (it == rec.end() || !it->is_string())
    throw core::ExitRequest("the saved prompt " + whose + " has no " + key + ": save it again in AI prompts");
  return it->get<std::string>();
}

Prompt prompt_of(const Json& rec) {
  if (!rec.is_object())
    throw core::ExitRequest(
        "the saved prompts file holds a prompt that is not a record: save the prompts again in AI prompts");
  Prompt p;
  // The name is read first because the refusals for the three members after it quote it.
  p.name = member_text(rec, "name", "without a name");
  p.prompt = member_text(rec, "prompt", p.name);
  p.provider = member_text(rec, "provider", p.name);
  p.model = member_text(rec, "model", p.name);
  if (auto it = rec.find("input"); it != rec.end() && it->is_string()) {
    p.input = it->get<std::string>();
    p.has_input = true;
  }
  if (!p.has_input) p.input = "text";
  if (auto it = rec.find("chars"); it != rec.end() && it->is_number()) {
    const double d = it->get<double>();
    // A size that cannot be used leaves the default in place: 0.7 truncates to 0 and keeps 12000,
    // while 2500.9 becomes 2500. The bound of 1e15 keeps the cast inside the range of long long,
    // since converting a double outside it is undefined.
    if (std::isfinite(d) && std::trunc(d) != 0 && std::fabs(d) < 1e15) p.chars = static_cast<long long>(std::trunc(d));
  }
  return p;
}

// Reading and parsing share one try block, so an unreadable file and a malformed one give the same
// kind of refusal, with the path and the cause in it.
Json load_object(const fs::path& path, const char* what) {
  Json v;
  try {
    v = core::json::parse(core::fs::read_file(path));
  } catch (const std::exception& e) {
    throw core::ExitRequest(std::string("cannot read ") + what + " " + path.string() + ": " + e.what());
  }
  if (!v.is_object()) throw core::ExitRequest(std::string(what) + " " + path.string() + " is not a JSON object");
  return v;
}

// The error_code overload does not throw; a path whose status cannot be read counts as absent.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// An object member as an object, created when absent; refused when it is
// something else.
Json& object_member(Json& o, const std::string& key, const fs::path& file) {
  auto it = o.find(key);
  if (it == o.end()) return o[key] = Json::object();
  if (!it->is_object()) throw core::ExitRequest("the answers file " + file.string() + " has no " + key + " object");
  return *it;
}

// The model input of one page for one prompt.
std::string model_input(const Prompt& p, const std::string& url, const PageInput& in) {
  std::string t = "Instruction: " + p.prompt + "\n\nURL: " + url + "\nTitle: " + in.title +
                  "\nMeta description: " + in.description + "\nH1: " + in.headings + "\n";
  // A page input that came back empty leaves the whole section out, so the text then ends after
  // the H1 line.
  if (!in.input.empty()) t += "\nPage " + std::string(p.input == "html" ? "HTML" : "text") + ":\n" + in.input;
  return t;
}

// A copy of what the walk hands over. The jobs of one page share it, and it is freed when the last
// of them is finished.
struct Page {
  std::string url, html;
};

// One question to a model: the index into the chosen prompts, and the page to ask about.
struct Job {
  size_t prompt = 0;
  std::shared_ptr<const Page> page;
};

// The jobs between the page walk and the workers: a few at a time, so one
// decoded body is held per job in flight, never the whole crawl.
class Queue {
 public:
  explicit Queue(size_t cap) : cap_(cap) {}
  // False when the queue was shut.
  bool push(Job j) {
    std::unique_lock<std::mutex> l(m_);
    // Blocks the page walk while the queue is full. The wait also ends on shut_, or a walker stuck
    // here would never learn that the run has stopped.
    not_full_.wait(l, [&] { return shut_ || q_.size() < cap_; });
    if (shut_) return false;
    q_.push_back(std::move(j));
    not_empty_.notify_one();
    return true;
  }
  std::optional<Job> pop() {
    std::unique_lock<std::mutex> l(m_);
    // An idle worker sleeps until there is a job or an end. After close() the queue may still hold
    // jobs, so only an empty or a shut queue returns nothing, which ends the worker's loop.
    not_empty_.wait(l, [&] { return shut_ || closed_ || !q_.empty(); });
    if (shut_ || q_.empty()) return std::nullopt;
    Job j = std::move(q_.front());
    q_.pop_front();
    not_full_.notify_one();
    return j;
  }
  // No more jobs will come; the queued ones are still handed out.
  void close() {
    std::lock_guard<std::mutex> l(m_);
    closed_ = true;
    not_empty_.notify_all();
  }
  // Jobs not yet started are dropped.
  void shut() {
    std::lock_guard<std::mutex> l(m_);
    shut_ = true;
    q_.clear();
    // Both sides are woken: workers may be waiting in pop() and the walk in push().
    not_empty_.notify_all();
    not_full_.notify_all();
  }
  bool is_shut() {
    std::lock_guard<std::mutex> l(m_);
    return shut_;
  }

 private:
  size_t cap_;
  std::mutex m_;
  std::condition_variable not_empty_, not_full_;
  std::deque<Job> q_;
  bool closed_ = false, shut_ = false;
};

// The answers of one prompt in the order they came, one per address.
struct Answers {
  std::vector<std::pair<std::string, std::string>> list;
  // The place of each address in list, so a repeated address is found without a scan.
  std::unordered_map<std::string, size_t> at;
  void put(const std::string& url, std::string answer) {
    // The index offered is the one the new entry would get. For a known address emplace changes
    // nothing and returns the old index: putting u1, u2, u1 leaves two entries, u1 first with its
    // newer answer.
    auto [it, fresh] = at.emplace(url, list.size());
    if (fresh) list.emplace_back(url, std::move(answer));
    else list[it->second].second = std::move(answer);
  }
  // As a JSON object, built without a member search per address.
  Json object() const {
    Json o = Json::object();
    // Appending to the underlying container skips the duplicate check of the object type. That
    // holds only because put() keeps one entry per address.
    auto& base = static_cast<Json::object_t::Container&>(o.get_ref<Json::object_t&>());
    base.reserve(list.size());
    for (const auto& [url, answer] : list) base.emplace_back(url, Json(answer));
    return o;
  }
};

}  // namespace

// Empty parts are dropped but spaces stay: "a,,b," gives "a" and "b", while "a, b" gives "a" and "
// b", which does not match a prompt named "b".
std::vector<std::string> name_list(const std::string& names) {
  std::vector<std::string> out;
  for (auto& part : core::text::split(names, ","))
    if (!part.empty()) out.push_back(std::move(part));
  return out;
}

// Checks prompts, keys and pattern first, then has workers ask the models while this thread walks
// the pages. The result file is written only at the end, so a refusal, a stop or a failed walk
// leaves the earlier one as it was.
void run(const Services& sv, const RunOptions& o) {
  // 1-4: the site's saved prompts and the chosen ones.
  const std::string host = sv.host_of_run(o.run);
  const fs::path saved_file = fs::path(sv.data) / "prompts.json";
  const Json saved = present(saved_file) ? load_object(saved_file, "the saved prompts file") : Json::object();
  std::vector<Prompt> allp;
  if (auto it = saved.find(host); it != saved.end()) {
    if (!it->is_array())
      throw core::ExitRequest("the saved prompts of " + host + " are not a list: save them again in AI prompts");
    for (const Json& rec : *it) allp.push_back(prompt_of(rec));
  }
  std::vector<Prompt> chosen;
  // Walking the saved list keeps the saved order, whatever order the names were given in. When no
  // name is given or none matches, all saved prompts run.
  for (const auto& p : allp)
    if (std::find(o.names.begin(), o.names.end(), p.name) != o.names.end()) chosen.push_back(p);
  if (chosen.empty()) chosen = allp;
  if (chosen.empty()) throw core::ExitRequest(NO_PROMPT);

  // 5: every key before any page is read.
  std::map<std::string, std::string> keys;
  for (const auto& p : chosen) {
    if (p.provider == "ollama" || keys.count(p.provider)) continue;
    std::optional<std::string> key;
    // A provider that KEYS does not list leaves the key unset and gets the same refusal as a
    // missing key.
    for (const auto& [provider, item] : KEYS)
      if (provider == p.provider) key = sv.secret(std::string(item));
    if (!key || key->empty())
      throw core::ExitRequest("no " + display_name(p.provider) + " key: add it in Settings, Connections");
    keys[p.provider] = *key;
  }

  // 6-7: the address filter and the pages.
  std::optional<core::regex::Regex> only;
  if (!o.only.empty()) {
    try {
      only.emplace(o.only);
    } catch (const core::regex::PatternError& e) {
      throw core::ExitRequest(std::string("the --only pattern does not compile: ") + e.what());
    }
  }
  const StoredPages pages = sv.stored_html(o.run);

  // 8-10: the result record, the chosen prompts' earlier answers dropped.
  const fs::path result_file = fs::path(o.run) / "prompts.json";
  Json res = present(result_file)
                 ? load_object(result_file, "the answers file")
                 : Json{{"names", Json::array()}, {"values", Json::object()}, {"meta", Json::object()}};
  Json& values = object_member(res, "values", result_file);
  Json& meta = object_member(res, "meta", result_file);
  const double on = core::time::now();
  for (const auto& p : chosen) {
    // Only the chosen prompts start again from nothing; the answers of others stay in the record
    // and are written back.
    values[p.name] = Json::object();
    meta[p.name] = Json{{"provider", p.provider}, {"model", p.model}, {"input", p.input}, {"on", on}};
  }
  Json names = Json::array();
  // Names follow the saved prompts, limited to those with a values entry. A prompt deleted since
  // then drops out of names although its answers remain.
  for (const auto& p : allp)
    if (values.contains(p.name)) names.push_back(p.name);
  res["names"] = std::move(names);

  // 11-12: the kept pages, by their place in the walk.
  std::vector<char> kept(pages.urls.size(), 0);
  size_t n_pages = 0, last_kept = 0;
  for (size_t i = 0; i < pages.urls.size(); ++i) {
    // The limit counts pages that passed the filter. With five addresses, a filter matching places
    // 1, 3 and 4, and a limit of 2, places 1 and 3 are kept and last_kept is 3. Zero means no
    // limit; a negative limit keeps no page.
    if (o.limit != 0 && n_pages >= static_cast<size_t>(std::max<long long>(o.limit, 0))) break;
    if (only && !core::regex::search_or_none(*only, pages.urls[i])) continue;
    kept[i] = 1;
    ++n_pages;
    last_kept = i;
  }
  const size_t n_jobs = n_pages * chosen.size();

  // 13-15: the workers over the walk.
  core::out::tag("AI", {"0", std::to_string(n_jobs)});
  const double started = core::time::monotonic();
  bool all_local = true;
  for (const auto& p : chosen) all_local = all_local && p.provider == "ollama";
  // One online prompt is enough for four workers, and they then take the local prompts' jobs too.
  const size_t workers = all_local ? 1 : 4;

  std::mutex lock;  // the answers, done, the progress line and the stop test
  std::vector<Answers> answers(chosen.size());
  size_t done = 0, stored = 0;
  std::vector<std::string> errors;
  std::optional<std::string> stopped;
  // Two waiting jobs per worker: room for 2 when all prompts are local, otherwise 8.
  Queue queue(workers * 2);

  // Runs on the worker threads. The request is made without the lock, so slow models do not hold
  // each other up; a standard exception becomes an error text and does not end the thread.
  auto one = [&](const Job& job) {
    const Prompt& p = chosen[job.prompt];
    std::optional<std::string> answer, error;
    try {
      const PageInput in = page_input(job.page->html, p.input, p.chars);
      const std::string text = model_input(p, job.page->url, in);
      const auto key = keys.find(p.provider);
      answer = ask(sv.endpoints, p.provider, p.model, key == keys.end() ? "" : key->second, text);
    } catch (const HttpStatusError& e) {
      error = display_name(p.provider) + " answered " + std::to_string(e.code) + ": " +
              core::text::cut(core::text::valid_utf8(e.body), DETAIL_CAP);
    } catch (const std::exception& e) {
      error = display_name(p.provider) + ": " + core::text::cut(core::text::valid_utf8(e.what()), DETAIL_CAP);
    }
    // Counting and printing under one lock makes the progress lines rise by one each time, in
    // whatever order the requests finish.
    std::lock_guard<std::mutex> l(lock);
    if (error) errors.push_back(*error);
    if (answer) {
      answers[job.prompt].put(job.page->url, core::text::cut(*answer, ANSWER_CAP));
      ++stored;
    }
    ++done;
    core::out::tag("AI", {std::to_string(done), std::to_string(n_jobs)});
    // A single stored answer switches this rule off for the rest of the run. Testing stopped first
    // keeps the original message when requests already under way fail later.
    if (!stopped && stored == 0 && errors.size() >= static_cast<size_t>(STOP_AFTER)) {
      stopped = "stopped: " + errors.back();
      queue.shut();
    }
  };

  std::vector<std::thread> pool;
  for (size_t w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      while (auto job = queue.pop()) one(*job);
    });
  // Held back until the workers are joined: leaving the function with a joinable std::thread would
  // terminate the process.
  std::exception_ptr walk_failed;
  if (n_jobs) {
    try {
      size_t i = 0;
      pages.walk([&](const std::string& url, const std::string& html) {
        const size_t at = i++;
        // The place in the walk must match the place in pages.urls. Returning false after the last
        // kept page ends the walk early, so the remaining pages are not read.
        if (at >= kept.size() || !kept[at]) return at < last_kept;
        auto page = std::make_shared<const Page>(Page{url, html});
        for (size_t k = 0; k < chosen.size(); ++k)
          if (!queue.push(Job{k, page})) return false;
        return at < last_kept;
      });
    } catch (...) {
      walk_failed = std::current_exception();
      queue.shut();
    }
  }
  queue.close();
  // After the joins no worker is left, so answers, errors and the counts are read without the
  // lock.
  for (auto& t : pool) t.join();
  if (walk_failed) std::rethrow_exception(walk_failed);
  if (stopped) throw core::ExitRequest(*stopped);

  // 16-17: the result file in one step, then the summary.
  for (size_t k = 0; k < chosen.size(); ++k) values[chosen[k].name] = answers[k].object();
  core::fs::write_atomic(result_file, core::json::dumps(res));
  Json summary = Json::object();
  summary["pages"] = n_pages;
  summary["answers"] = stored;
  summary["asked"] = n_jobs;
  summary["errors"] = errors.size();
  summary["first_error"] = errors.empty() ? std::string() : errors.front();
  // Under the default rounding mode halves go to the even number, so 2.5 seconds are reported as
  // 2.
  summary["seconds"] = static_cast<long long>(std::nearbyint(core::time::monotonic() - started));
  core::out::line(core::json::dumps(summary));
}

// ---- the command line ----

const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_prompts";
    t.args = {a::one_of(a::pos("cmd"), {"models", "run"}), a::opt_pos("run", nullptr), a::text("--names", ""),
              a::integer("--limit", 100), a::text("--only", "")};
    // A crawl folder may begin with "-".
    t.rules.dash_values = true;
    // Passes the function and not the table, which is still being built here; calling table()
    // inside its own initializer would be undefined.
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const {
  Json v = {{"cmd", cmd}, {"names", names}, {"limit", limit}, {"only", only}};
  // The folder is added only when set, so from_argv() gets an unset run back as unset.
  if (run) v["run"] = *run;
  return core::args::to_argv(table(), v);
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  Args a;
  a.cmd = v["cmd"].get<std::string>();
  if (v["run"].is_string()) a.run = v["run"].get<std::string>();
  a.names = v["names"].get<std::string>();
  a.limit = v["limit"].get<long long>();
  a.only = v["only"].get<std::string>();
  return a;
}

int main(const std::vector<std::string>& args, const Services& sv) {
  const Args a = Args::from_argv(args);
  if (a.cmd == "models") {
    core::out::line(core::json::dumps(models(sv.endpoints, sv.secret)));
    return 0;
  }
  // A refusal leaves as an exception, so the return value below stands for a finished run only.
  run(sv, RunOptions{a.run.value_or(""), name_list(a.names), a.limit, a.only});
  return 0;
}

}  // namespace vekra_prompts
