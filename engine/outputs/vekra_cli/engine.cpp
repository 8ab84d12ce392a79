// The tool's engine calls: answer commands run to their end, and jobs read
// line by line with their steps, the live progress line and Ctrl+C.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>

#include "core/errors.h"
#include "core/json_members.h"
#include "core/json_stream.h"
#include "core/out.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_cli/cli.h"
#include "vekra_cli/job.h"

namespace vekra_cli {

namespace {

Engine& where() {
  static Engine e;
  return e;
}

// The self-pipe of the signal handlers: a handler only writes a byte (1 for
// Ctrl+C, 2 for SIGTERM), the reading loop does the rest.
int int_pipe[2] = {-1, -1};

void on_signal(int sig) {
  const int saved = errno;
  const char c = sig == SIGTERM ? 2 : 1;
  [[maybe_unused]] ssize_t w = ::write(int_pipe[1], &c, 1);
  errno = saved;
}

// The signals that arrived since the last look, in order.
std::string arrived() {
  std::string got;
  char buf[16];
  for (ssize_t r; (r = ::read(int_pipe[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(r));
  return got;
}

std::string pad_left(const std::string& s, size_t w) {
  const size_t len = core::text::length(s);
  return len >= w ? s : std::string(w - len, ' ') + s;
}

std::vector<std::string> split_tabs(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t tab; (tab = s.find('\t', at)) != std::string::npos; at = tab + 1) out.push_back(s.substr(at, tab - at));
  out.push_back(s.substr(at));
  return out;
}

std::string cut_chars(const std::string& s, size_t width) {
  if (core::text::length(s) <= width) return s;
  std::string out;
  size_t i = 0;
  for (size_t kept = 0; i < s.size() && kept < width; ++kept) {
    size_t len = 1;
    core::text::decode_one(s, i, len);
    i += len;
  }
  return s.substr(0, i);
}

}  // namespace

void set_engine(const Engine& e) { where() = e; }
const Engine& engine() { return where(); }

bool tty() { return core::out::stderr_is_terminal(); }

void die(const std::string& msg, int code) {
  err().write("vekra: " + msg + "\n");
  throw core::ExitRequest(std::nullopt, code);
}

namespace {

core::process::Options answer_options(const std::vector<std::string>& args) {
  core::process::Options o;
  o.argv = {engine().program};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = engine().home;
  o.stdin_from = core::process::Stream::Inherit;
  return o;
}

// An answer command that failed: its last line of standard error ends the run.
[[noreturn]] void engine_failed(std::string_view err_bytes) {
  const std::string text = core::text::strip(core::text::valid_utf8(err_bytes));
  if (text.empty()) die("the engine stopped");
  const auto lines = core::text::splitlines(text);
  die(lines.empty() ? "the engine stopped" : lines.back());
}

}  // namespace

std::string bridge(const std::vector<std::string>& args) {
  const auto r = core::process::run(answer_options(args));
  if (r.code != 0) engine_failed(r.err);
  std::string out = core::text::valid_utf8(r.out);
  std::string norm;
  norm.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r') {
      norm += '\n';
      if (i + 1 < out.size() && out[i + 1] == '\n') ++i;
    } else {
      norm += out[i];
    }
  }
  return norm;
}

void bridge_items(const std::vector<std::string>& args, const std::function<bool(std::string_view)>& want,
                  const std::function<void(const std::string&, Json&&)>& item) {
  core::process::Child child(answer_options(args));
  core::process::Fd out_fd = child.take_stdout(), err_fd = child.take_stderr();
  // Standard error is read beside the answer, so neither pipe fills up; of
  // it the tail is kept, which holds the line a failure is told by.
  std::string err_text;
  const auto keep_err = [&](std::string_view piece) {
    err_text.append(piece);
    if (err_text.size() > (1 << 16)) err_text.erase(0, err_text.size() - (1 << 15));
  };
  char buf[1 << 16];
  const std::function<std::string()> more = [&]() -> std::string {
    while (out_fd) {
      pollfd fds[2] = {{out_fd.get(), POLLIN, 0}, {err_fd ? err_fd.get() : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        throw core::Error("OSError", std::string("cannot read the engine's answer: ") + std::strerror(errno));
      }
      if (err_fd && fds[1].revents) {
        const ssize_t n = ::read(err_fd.get(), buf, sizeof buf);
        if (n > 0) keep_err({buf, static_cast<size_t>(n)});
        else if (n == 0 || errno != EINTR) err_fd.reset();
      }
      if (fds[0].revents) {
        const ssize_t n = ::read(out_fd.get(), buf, sizeof buf);
        if (n > 0) return std::string(buf, static_cast<size_t>(n));
        if (n == 0 || errno != EINTR) out_fd.reset();
      }
    }
    return {};
  };
  const auto finish = [&] {
    out_fd.reset();
    for (ssize_t n; err_fd && (n = ::read(err_fd.get(), buf, sizeof buf)) != 0;) {
      if (n > 0) keep_err({buf, static_cast<size_t>(n)});
      else if (errno != EINTR) break;
    }
    return child.wait();
  };
  try {
    core::json::each_item(more, want, item);
  } catch (const core::json::ParseError&) {
    // An answer cut short by the engine's failure is told by that failure.
    if (finish() != 0) engine_failed(err_text);
    throw;
  }
  if (finish() != 0) engine_failed(err_text);
}

Interrupt interrupt_action(bool windows, bool crawling, bool stopping) {
  if (windows) return Interrupt::KillTree;
  if (crawling && !stopping) return Interrupt::Stop;
  return Interrupt::Abort;
}

std::vector<std::string> taskkill_argv(long pid) { return {"taskkill", "/T", "/F", "/PID", std::to_string(pid)}; }

void JobLines::say(const std::string& text) {
  if (progress_ && tty_) {
    err().write("\n");
    progress_ = false;
    drawn_ = 0;
  }
  err().write(shown(text) + "\n");
}

void JobLines::draw(double elapsed) {
  // The total never falls: URLs that leave the queue unfetched (set aside
  // by a rule, or past the cap) stay counted, so the line reads steadily.
  total_ = std::max(total_, fetched + queued);
  const std::string msg = progress_line(fetched, queued, found, cap_, elapsed, total_);
  if (tty_) {
    const size_t width = terminal_ - 1;
    const std::string line = cut_chars(msg, width);
    drawn_ = core::text::length(line);
    // Back to the line's start, the line, then the terminal clears what is
    // left of a longer line it overwrites (ESC [ K, erase to the end of the
    // line). The line holds only figures the tool makes, never text of a site.
    static FdSink raw(2, false, true);
    raw.write("\r" + line + "\x1b[K");
    progress_ = true;
  } else if (fetched % 50 == 0) {
    err().write(msg + "\n");
  }
}

void JobLines::end() {
  if (progress_ && tty_) err().write("\n");
  progress_ = false;
}

void JobLines::handle(const std::string& line, double elapsed) {
  static const core::regex::Regex step_re("STEP (\\d+)/(\\d+) (.*)");
  tail.push_back(line);
  if (tail.size() > 30) tail.pop_front();
  if (line.starts_with("RESULT ")) {
    Json r = core::json::try_parse(std::string_view(line).substr(7));
    if (!r.is_discarded()) result = std::move(r);
    return;
  }
  if (line.starts_with("@Q\t")) {
    const auto f = split_tabs(line);
    if (f.size() < 4) return;
    auto a = core::text::parse_int(f[1]), b = core::text::parse_int(f[2]), c = core::text::parse_int(f[3]);
    if (!a || !b || !c) return;  // not a counter line the crawler writes
    fetched = *a;
    queued = *b;
    found = *c;
    draw(elapsed);
    return;
  }
  if (line.starts_with("@URL\t")) {
    if (!verbose_) return;
    const auto f = split_tabs(line);
    auto at = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    say(pad_left(at(1), 5) + "  " + pad_left(at(3), 6) + " ms  " + at(6));
    return;
  }
  if (line.starts_with("@RUN ") || line.starts_with("@RUN\t")) {
    run = core::text::strip(line.substr(5));
    return;
  }
  if (line.starts_with("@NOTE\t")) {
    // A note of the crawl (a sitemap it could not read, an origin asked one
    // connection a request): shown once per text, verbose or not, as the
    // desktop's live crawl shows it.
    const auto f = split_tabs(line);
    if (f.size() < 3 || f[2].empty()) return;
    if (std::find(notes_.begin(), notes_.end(), f[2]) != notes_.end()) return;
    notes_.push_back(f[2]);
    say(f[2]);
    return;
  }
  if (auto m = step_re.match(line)) {
    crawling = crawling_first_ && m->group(1) == "1";
    say("Step " + m->group(1) + " of " + m->group(2) + ": " + m->group(3));
    return;
  }
  if (verbose_) say(line);
}

std::string JobLines::last_lines(size_t n) const {
  std::string out;
  for (size_t i = tail.size() > n ? tail.size() - n : 0; i < tail.size(); ++i)
    out += (out.empty() ? "" : "\n") + shown(tail[i]);
  return out + "\n";
}

std::optional<std::string> module_refusal(const std::deque<std::string>& tail, const std::string& module) {
  const std::string said = module + " stopped with exit code 1: ";
  const size_t n = tail.size();
  if (n < 2 || !tail[n - 1].starts_with(said)) return std::nullopt;
  const std::string sentence = tail[n - 1].substr(said.size());
  const std::string& relayed = tail[n - 2];
  if (sentence.empty() || !relayed.starts_with("  ") || core::text::strip(relayed) != sentence) return std::nullopt;
  if (n >= 3 && tail[n - 3].starts_with("  failure in ")) return std::nullopt;
  return sentence;
}

namespace {

// A line of the job's own words: not a protocol line, a step, the result or
// a line it relays from a module or says as progress ("  " before them).
bool own_line(const std::string& l) {
  return !l.empty() && l[0] != '@' && l[0] != ' ' && !l.starts_with("STEP ") && !l.starts_with("RESULT ");
}

std::string signal_name(int signo) {
  // The POSIX numbers, the same on every system the engine runs on.
  return signo == 9 ? " (SIGKILL)" : signo == 11 ? " (SIGSEGV)" : signo == 6 ? " (SIGABRT)" : "";
}

// What a module of the job is called in a sentence, and its verb's form.
std::pair<std::string, std::string> module_words(const std::string& module) {
  if (module == "vekra_crawl") return {"the crawler", "was"};
  if (module == "vekra_checks") return {"the checks", "were"};
  if (module == "vekra_tickets") return {"the tickets step", "was"};
  if (module == "vekra_render") return {"the renderer", "was"};
  if (module == "vekra_import") return {"the import", "was"};
  return {module, "was"};
}

std::string killed(const std::string& who, const std::string& verb, int signo) {
  return who + " " + verb + " killed by signal " + std::to_string(signo) + signal_name(signo) +
         " before the end (most often the computer ran out of memory, or another program ended the process)";
}

std::string without_stop(std::string s) {
  s = core::text::strip(s);
  while (!s.empty() && (s.back() == '.' || s.back() == ':')) s.pop_back();
  return s;
}

}  // namespace

JobSaid job_failure(const JobEnd& e) {
  static const core::regex::Regex module_re("(vekra_[a-z0-9_]+) stopped with exit code (-?\\d+)(?:: (.*))?");
  // The job's own sentence for a module ended by a signal, written for the
  // window ("The checks (vekra_checks) was killed by signal 9 …"): told here
  // as the command line tells a kill, with the command that goes on.
  static const core::regex::Regex killed_re(
      "(?:The crawler|The checks|The tickets step|This step) \\((vekra_[a-z0-9_]+)\\) was killed by signal (\\d+)");
  const bool crawl = e.job == "crawl" || e.job == "resume";
  const std::string name = crawl ? (e.run.empty() ? std::string("the crawl") : "the crawl " + e.run) : "the " + e.job;
  // What is kept, and the command that goes on from there.
  std::string kept;
  if (crawl && !e.run.empty())
    kept = std::string(e.fetched > 0 ? "The " + core::text::group_thousands(e.fetched) + " URLs it fetched are kept"
                                     : "What it fetched is kept") +
           ": `vekra resume " + e.run + "` goes on from there.";
  else if (crawl) kept = "It had not begun, so nothing of it was kept: run the command again.";
  const auto with_kept = [&](const std::string& s) { return kept.empty() ? s : s + ". " + kept; };

  if (e.aborted) return {with_kept("Aborted: " + name + " was ended at once"), 130};
  if (e.stop_code) return {with_kept(name + " was stopped before its end"), e.stop_code};

  // The job's own last words: a module's end as the job tells it, a
  // failure report, or a sentence of its own.
  std::string last, before;
  for (auto it = e.tail.rbegin(); it != e.tail.rend(); ++it)
    if (own_line(*it)) {
      if (last.empty()) last = core::text::strip(*it);
      else {
        before = core::text::strip(*it);
        break;
      }
    }
  std::string cause;
  if (e.code < 0 && e.code != -15 && e.code != -2) {
    cause = killed("the engine", "was", -e.code);
  } else if (const auto k = killed_re.match(last)) {
    const auto [who, verb] = module_words(k->group(1));
    cause = killed(who, verb, static_cast<int>(core::text::parse_int(k->group(2)).value_or(9)));
  } else if (const auto m = module_re.match(last)) {
    const auto [who, verb] = module_words(m->group(1));
    const long code = core::text::parse_int(m->group(2)).value_or(1);
    const std::string rest = core::text::strip(m->group(3));
    if (code == 2) {
      // A module that refused the arguments it was given: the person's
      // option, told as the command line's own refusals are.
      const size_t at = rest.find("error: ");
      return {at == std::string::npos ? rest : rest.substr(at + 7), 2};
    }
    if (code < 0 && code != -15 && code != -2) cause = killed(who, verb, static_cast<int>(-code));
    else cause = who + " stopped" + (rest.empty() ? "" : ": " + without_stop(rest));
  } else if (before.starts_with("failure in ")) {
    cause = "an internal failure (" + last + ")";
  } else if (!last.empty() && !last.starts_with("failure in ")) {
    // A sentence of the job itself (a file that is not there, a full disk):
    // for an import, or a crawl refused before it began, the whole story.
    if (!crawl || e.run.empty()) return {last, e.code == 2 ? 2 : 1};
    cause = without_stop(last);
  } else {
    cause = "the engine stopped with exit code " + std::to_string(e.code);
  }
  return {with_kept(name + " stopped: " + cause), e.code == 2 ? 2 : 1};
}

JobResult run_job(const std::vector<std::string>& args, const Json& a, bool crawling_first,
                  const std::string& refuses) {
  core::process::Options o;
  o.argv = {engine().program};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = engine().home;
  o.stdin_from = core::process::Stream::Inherit;
  o.merge_stderr = true;
  // A session of its own: the terminal's Ctrl+C reaches the tool only, and
  // the job's group (its children join it) is stopped or killed as one.
  o.new_session = true;
  // So the job knows that it is this command's, and stops when it is gone.
  o.env["VEKRA_STARTED_BY"] = "cli";
  if (int_pipe[0] < 0 && ::pipe2(int_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw core::Error("OSError", "cannot make the interrupt pipe");
  arrived();  // nothing pending from an earlier job
  core::process::Child child(o);
  const auto t0 = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  struct Restore {
    ~Restore() {
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
    }
  } restore;

  const Json& max = field(a, "max");
  JobLines st(tty(), terminal_width(), core::json::truthy(field(a, "verbose")),
              max.is_number_integer() ? max.get<long long>() : 0, crawling_first);
  bool stopping = false;
  int stop_code = 0;  // 130: stopped with Ctrl+C; 143: with SIGTERM
  for (;;) {
    for (const char sig : arrived()) {
      if (sig == 2) {
        // SIGTERM (a service manager, a CI runner's time-out): the job gets
        // it too, and stops as it stops on the app's Stop, keeping what it
        // has; a second one reaches it as well and ends its checks.
        core::process::signal_group(child.pgid(), SIGTERM);
        if (!stop_code) st.say("Stopping (SIGTERM): what was fetched is saved, then the checks run.");
        stop_code = 143;
        continue;
      }
      switch (interrupt_action(false, st.crawling, stopping)) {
        case Interrupt::Stop:
          stopping = true;
          if (!stop_code) stop_code = 130;
          core::process::signal_group(child.pgid(), SIGTERM);
          st.say(
              "Stopping: the current batch finishes and the crawl is saved, then the checks run. Ctrl+C again to "
              "abort.");
          break;
        case Interrupt::KillTree:  // a Windows console only
        case Interrupt::Abort: {
          core::process::signal_group(child.pgid(), SIGKILL);
          st.end();
          const JobSaid said = job_failure(
              {.job = args.empty() ? "job" : args[0], .run = st.run, .fetched = st.fetched, .aborted = true});
          die(shown(said.text), said.code);
        }
      }
    }
    std::string line;
    const auto got = child.read_line(line, 0.1);
    if (got == core::process::Child::Read::Eof) break;
    if (got == core::process::Child::Read::Line) st.handle(line, elapsed());
  }
  const int code = child.wait();
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  st.end();
  if (code != 0 || !core::json::truthy(st.result)) {
    if (code == 1 && !stop_code && !refuses.empty())
      if (const auto sentence = module_refusal(st.tail, refuses)) die(shown(*sentence), 1);
    const JobSaid said = job_failure({.job = args.empty() ? "job" : args[0],
                                      .run = st.run,
                                      .tail = st.tail,
                                      .code = code,
                                      .stop_code = stop_code,
                                      .fetched = st.fetched});
    die(shown(said.text), said.code);
  }
  return {st.result, elapsed(), stop_code != 0, stop_code};
}

}  // namespace vekra_cli
