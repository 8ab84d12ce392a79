// The reading side of a job: what each line of the job's output does to
// the job's state and the screen, and what a Ctrl+C does.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "vekra_cli/vekra_cli.h"

namespace vekra_cli {

// What a Ctrl+C while a job runs does: a clean stop (SIGTERM to the job's
// group) on the first press in the crawl step, else an abort (SIGKILL to
// the group); on Windows, where no clean stop exists, taskkill of the tree.
enum class Interrupt { Stop, Abort, KillTree };
Interrupt interrupt_action(bool windows, bool crawling, bool stopping);
std::vector<std::string> taskkill_argv(long pid);

// The sentence a job that ended with exit code 1 was refused with by the
// engine module `module`: the module's own last line, which the job relays
// ("  " and the line) and then repeats as "<module> stopped with exit code
// 1: <line>". None for any other end, and after a failure report
// ("failure in …", then the exception's kind and text), whose lines are
// shown as they are.
std::optional<std::string> module_refusal(const std::deque<std::string>& tail, const std::string& module);

// How a job that failed ends the run: the sentences for the person (never
// the job's protocol, step or relayed lines) and the exit code.
struct JobEnd {
  std::string job{};               // the job's word: crawl, resume, import, publish
  std::string run{};               // the crawl the job named ("@RUN"), "" before it named one
  std::deque<std::string> tail{};  // the job's last lines
  int code = 0;                    // its exit code, the negated signal when one ended it
  int stop_code = 0;               // 130 or 143 when this run stopped it, else 0
  long long fetched = 0;           // the URLs the crawl had fetched
  bool aborted = false;            // ended at once by a second Ctrl+C
};
struct JobSaid {
  std::string text{};  // without the "vekra: " before it
  int code = 1;
};
JobSaid job_failure(const JobEnd& e);

class JobLines {
 public:
  // tty: standard error is a terminal; terminal: the width of standard
  // output's terminal (160 without one); cap: the crawl's URL cap (0: none).
  JobLines(bool tty, size_t terminal, bool verbose, long long cap, bool crawling_first)
      : crawling(crawling_first),
        tty_(tty),
        terminal_(terminal),
        verbose_(verbose),
        cap_(cap),
        crawling_first_(crawling_first) {}

  // One line of the job's output, at `elapsed` seconds into the job.
  void handle(const std::string& line, double elapsed);
  // A line of its own on standard error, ending a standing progress line.
  void say(const std::string& text);
  // Ends a standing progress line.
  void end();
  // The last n lines of the output, each ended by a line feed.
  std::string last_lines(size_t n) const;

  bool crawling;
  std::string run;  // the crawl the job named ("@RUN NAME")
  long long fetched = 0, queued = 0, found = 0;
  Json result;
  std::deque<std::string> tail;  // the last 30 lines

 private:
  void draw(double elapsed);
  bool tty_;
  size_t terminal_;
  bool verbose_;
  long long cap_;
  bool crawling_first_;
  bool progress_ = false;  // a progress line stands, not yet ended
  size_t drawn_ = 0;       // the characters of the standing line
  long long total_ = 0;    // the most URLs fetched and queued so far
  std::vector<std::string> notes_;  // the notes shown, each once
};

}  // namespace vekra_cli
