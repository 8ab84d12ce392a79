// The bot view: a finished crawl's sample pages asked for once as a person's
// browser and once as each of eight AI assistants and crawlers, with the
// user agents their operators publish, and a label for what each received.
//
//   - AGENTS, ROBOTS_ONLY, VISITOR_UA, SIMULATION: the fixed vocabulary;
//     AGENTS keeps its field order (the server-log analysis reads the first
//     two fields of every row).
//   - words / label_of / label_for: a page's word count and the label of a
//     fetch result (status, words). Pure, thread-safe, never fail.
//   - Polite: the paced client. One request at a time, never started sooner
//     than 1/rps seconds after the previous start; no redirects followed, no
//     cookies kept; every request marked with the simulation header. The
//     pace runs on a Clock, so tests drive it without waiting. Not
//     synchronised: one thread uses one Polite.
//   - sample_pages: which pages of a crawl the run asks for.
//   - main: the process (`vekra-engine vekra_botview RUN [--sample N]
//     [--rps R]`), which writes bot_view.json in the crawl folder.
//
// A request that fails in any way is the result (0, 0), labelled
// "No response"; the run goes on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/json.h"

namespace core::http {
struct Request;
}
namespace core::sqlite {
class Db;
}
namespace vekra_robots {
class Client;
}

namespace vekra_botview {

// ---- Agents and labels -------------------------------------------------------

inline constexpr std::string_view LIVE = "Opens the page when a person asks the assistant";
inline constexpr std::string_view COLLECT = "Collects pages ahead of time, for training or an AI search index";

struct BotAgent {
  std::string name;       // robots.txt product token; the key in results
  std::string assistant;  // what the user knows it as
  std::string role;       // LIVE or COLLECT, the text itself
  std::string user_agent; // the whole User-Agent value sent
};

// The eight simulated agents: the three LIVE ones, then the five COLLECT ones.
const std::vector<BotAgent>& AGENTS();

struct RobotsOnlyAgent {
  std::string_view name;  // robots.txt product token
  std::string_view what;  // what the token governs
};
// Tokens only looked up in robots.txt, never sent as a user agent.
inline constexpr std::array<RobotsOnlyAgent, 2> ROBOTS_ONLY = {{
    {"Google-Extended", "Gemini training and grounding; no effect on Google Search or AI Overviews"},
    {"CCBot", "Common Crawl, which feeds many models"},
}};

inline constexpr std::string_view VISITOR_UA =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/140.0.0.0 Safari/537.36";

// The one header that marks every request of the bot view as a simulation.
inline constexpr std::string_view SIMULATION_NAME = "X-Vekra-Simulation";
const std::string& SIMULATION_VALUE();
// The header as a one-member map: name -> value.
core::Json SIMULATION();

// Elements whose content is no page text.
inline constexpr std::array<std::string_view, 8> SKIP = {"script", "style",  "noscript", "template",
                                                         "svg",    "iframe", "canvas",   "head"};

// The zone of the run's dates.
inline constexpr std::string_view CT = "America/Chicago";

inline constexpr std::string_view FULL_PAGE = "Full page";
inline constexpr std::string_view REFUSED = "Refused";
inline constexpr std::string_view NO_RESPONSE = "No response";
inline constexpr std::string_view BOT_CHECK = "Stopped at a bot check";
inline constexpr std::string_view REDIRECTED = "Redirected";
inline constexpr std::string_view ERROR_PAGE = "Error page";
inline constexpr std::string_view DIFFERENT_PAGE = "Different page";

// The label of an HTTP status (0: no answer); never DIFFERENT_PAGE.
std::string_view label_of(int code);
// The label of a fetch result against the page's reference word count: a
// 200 answer with fewer than a fifth of the reference's words (reference
// above 0) is a different page; anything else is label_of(status).
std::string_view label_for(int status, long long words, long long reference);

// The number of words of a page's visible text: the body read in its
// character encoding, SKIP elements left out with their content (the text
// after them stays), the text pieces joined as they are, then the runs of
// letters, digits (of any script) and "_". Any failure counts 0.
long long words(std::string_view body, std::string_view content_type = "");

// ---- Polite client -----------------------------------------------------------

// The time a Polite paces on: a monotonic reading and a sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double monotonic() = 0;
  virtual void sleep(double seconds) = 0;
};
// The steady clock of the machine, blocking sleeps.
Clock& steady_clock();

// One result: the status (0 when no answer came) and the words of a 200
// answer with a body (else 0).
struct Fetched {
  int status = 0;
  long long words = 0;
  bool operator==(const Fetched&) const = default;
};

class Polite {
 public:
  // Adjusts each request before it is sent (tests point names at loopback).
  using Prepare = std::function<void(core::http::Request&)>;

  // rps requests a second at most; 0 throws core::Error "ZeroDivisionError".
  explicit Polite(double rps, Clock& clock = steady_clock(), Prepare prepare = {});
  ~Polite();
  Polite(const Polite&) = delete;
  Polite& operator=(const Polite&) = delete;

  // GET url as ua, after the wait the pace asks for. Never throws for the
  // request: every failure is (0, 0), and the attempt still counts.
  Fetched get(const std::string& url, const std::string& ua);

  // The HTTP client of the run with the same fixed headers and time-outs,
  // for its robots.txt request (which follows redirects itself).
  vekra_robots::Client& client();

  double gap;                   // least seconds between two request starts
  double last = 0.0;            // start of the latest request
  std::vector<double> starts;   // every request's start, in order
  // The most decoded body bytes read; the words of the part read count.
  std::size_t max_body;
  Clock& clock;

 private:
  Prepare prepare_;
  std::unique_ptr<vekra_robots::Client> client_;
};

// Seconds to connect and to wait for data.
inline constexpr double TIMEOUT = 30.0;

// ---- Page sample -------------------------------------------------------------

struct SamplePage {
  std::string url;
  long long inlinks = 0;
  bool operator==(const SamplePage&) const = default;
};

struct Sample {
  std::vector<SamplePage> sample;   // start page first, then most linked-to
  std::vector<std::string> html200; // every HTML page that answered 200
};

// The first n pages to ask for: the start URL when it is an HTML page that
// answered 200, then the indexable ones (no noindex, no other canonical) by
// plain inlinks, most first, ties in database order. A negative n is 0.
// Database errors pass on; db stays open.
Sample sample_pages(core::sqlite::Db& db, const std::optional<std::string>& start, long long n);

// ---- The run -----------------------------------------------------------------

struct Cell {
  std::vector<Fetched> tries;
  std::string label;
  Fetched chosen;       // the latest try carrying the majority label
  int agree = 0;        // tries carrying the majority label
};

// Labels one agent's tries against the page's reference word count: the
// majority label (a tie goes to the label met first), the latest try that
// carries it, and how many agree.
Cell majority(const std::vector<Fetched>& tries, long long reference);

// Whether an agent's first try differs from the visitor's answer enough to
// ask twice more.
bool needs_retry(Fetched first, Fetched visitor);

// The date text of a moment in CT ("Tuesday, March 3, 2026, 9:15 AM CST").
std::string date_text(double t);

struct RunOptions {
  Clock* clock = nullptr;                  // steady_clock() when null
  Polite::Prepare prepare;                 // applied to every request
  bool live = false;                       // VEKRA_LIVE == "1": @BOT lines
  std::function<double()> now;             // wall clock; core::time::now when empty
};

// The whole run over the crawl folder `run`: writes bot_view.json there and
// prints the summary (and the @BOT lines) through core::out; returns the
// document. Throws core::ExitRequest for a
// crawl it cannot use (before any request).
core::Json run(const std::string& run, long long n, double rps, const RunOptions& options = {});

// A command line read and clamped: sample 20 and rps 3 unless given, n kept
// within 1..200 and rps within 0.2..3.0. Throws core::UsageError for a line
// that does not parse (no run, a value that is no finite number).
// The module's command line: RUN [--sample N] [--rps R]. The job builds one
// and starts the module with to_argv(); the module reads it with from_argv(),
// which throws core::UsageError for a command line that does not parse.
struct Command {
  std::string run;
  long long n = 20;
  double rps = 3;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Command from_argv(const std::vector<std::string>& args);
  bool operator==(const Command&) const = default;
};
// from_argv with the sample held to 1..200 pages and the rate to 0.2..3.
Command parse_command(const std::vector<std::string>& args);

// The process: RUN [--sample N] [--rps R]; exit 0, 1 (a crawl it cannot use,
// a document it cannot write) or 2 (a command line that does not parse).
// `live` is whether VEKRA_LIVE is "1", read by the program's entry.
int main(const std::vector<std::string>& args, bool live);

}  // namespace vekra_botview
