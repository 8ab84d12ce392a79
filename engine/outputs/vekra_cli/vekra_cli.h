// The `vekra` command-line tool: the sites and crawls on this machine, a
// crawl with a live progress line and a clean stop on Ctrl+C, the SEO gate
// a build pipeline runs (exit 3 on new issues), imports, publishing, the
// views of a crawl (pages, findings, tickets, alerts) as a table, CSV or
// JSON, and the agent server over standard input and output. It runs as
// `vekra-engine vekra_cli ARGS` and reaches the engine's words by starting
// the same engine program as a child, as the desktop shell does.
//
//   COLS    view -> its columns (key, label, right-aligned)
//   SEV     severity -> word: fail Fix, review and advisory Review,
//           optional Optional
//   emit    rows as JSON, as CSV (the column keys, then every other field
//           of the first row in its order, each once; a later row's extra
//           field dropped, a missing one empty; CR LF ends) or as a table
//           fitted to the terminal
//
// Exit statuses: 0 done (also after help, and when the reader of the
// output goes away), 1 failed or not found, 2 wrong usage, 3 the SEO gate
// failed, 4 the gate cannot compare (a crawl's database or check summary
// damaged, a baseline without an HTML page that answered 200), 5 the start
// URL could not be crawled, 130 a job stopped or aborted with Ctrl+C, 143 a
// crawl stopped otherwise (SIGTERM, the agent server's stop_crawl).
//
// COLS, SEV, cell, emit and the other pure functions are safe from any
// thread; main runs on the process's only thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vekra_cli {

using core::Json;

struct Column {
  std::string key;
  std::string label;
  bool right = false;
};
using Columns = std::vector<Column>;

const std::map<std::string, Columns>& COLS();
const std::map<std::string, std::string>& SEV();

// ---- Output ----

// Where text goes: a stream of the process, a file or a buffer. A write
// into a pipe whose reader has gone throws BrokenPipe.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view s) = 0;
};
struct BrokenPipe {};
class StringSink : public Sink {
 public:
  void write(std::string_view s) override { text.append(s); }
  std::string text;
};
// A file descriptor (1 or 2, or an open file). A screen sink lets no
// control character but tab and line ends, no byte outside UTF-8 and no
// bidirectional control through (core::text::printable), whatever text of a
// site a message or a view carries.
// A sink of messages only (standard error) is written at best: when its
// file takes nothing more (a full device), what is said is dropped, so the
// command's work and exit code stay its own.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd, bool screen = false, bool messages = false) : fd_(fd), screen_(screen), messages_(messages) {}
  void write(std::string_view s) override;

 private:
  int fd_;
  bool screen_;
  bool messages_;
  bool gone_ = false;  // a message sink whose file failed: nothing more is tried
};
Sink& out();  // standard output, as a screen sink
Sink& err();  // standard error, as a screen sink

// One cell's text: null as empty, a text as itself, anything else as
// Python's str() writes it.
std::string cell(const Json& v);
// The number text tables and summaries show: none empty, numbers with comma
// thousands separators (reals in their shortest form, 1,234.5), True and
// False, text unchanged.
std::string n(const Json& v);
// a as a whole-number percentage of b ("33%"), "n/a" when b is 0 or none.
std::string share(const Json& a, const Json& b);
// Text from outside made safe for a terminal (core::text::printable): every
// control character, byte outside UTF-8 and bidirectional control becomes
// U+FFFD, so no escape sequence or line break reaches the screen from a
// crawled title.
std::string shown(std::string_view s);

// The widths of a table's columns: natural widths lowered, widest first
// (leftmost among equals), until they fit the room or none exceeds 12.
std::vector<size_t> fit(std::vector<size_t> widths, size_t terminal);
// The width of the terminal of standard output, 160 when there is none.
size_t terminal_width();

// Rows as an aligned table: headings, a rule, one line per row, fitted to
// `terminal` columns (the terminal's width when 0).
void table(const Columns& cols, const std::vector<Json>& rows, Sink& to, size_t terminal = 0);
// Rows in the format: "json", "csv", anything else the table.
void emit(const std::vector<Json>& rows, const Columns& cols, std::string_view format, Sink& to);
void emit(const std::vector<Json>& rows, const Columns& cols, std::string_view format, std::ostream& to);
std::string emit_text(const std::vector<Json>& rows, const Columns& cols, std::string_view format);

// Rows written one at a time in a view's format: CSV and JSON go out as
// each row comes, the table keeps the texts of its cells until finish (its
// widths come from all of them, so the caller bounds how many it hands in).
// CSV: the view's column keys, then every other field of the first row in
// its order, each once; a later row's extra field dropped, a missing one
// empty.
class RowWriter {
 public:
  RowWriter(const Columns& cols, std::string_view format, Sink& to) : cols_(cols), format_(format), to_(to) {}
  void add(const Json& row);
  void finish();
  // The rows added so far.
  long long rows() const { return rows_; }

 private:
  const Columns& cols_;
  std::string format_;
  Sink& to_;
  bool started_ = false;
  long long rows_ = 0;
  std::vector<std::string> names_;  // CSV: the field names, fixed by the first row
  std::vector<std::vector<std::string>> cells_;  // table: the shown texts of its rows
  std::vector<size_t> widths_;                   // table: the widest text of each column
};

// ---- Pieces the commands are made of (pure) ----

// The one-line crawl progress from the counters, the URL cap (0: none) and
// the seconds since the job started; the total is fetched and queued, at
// least `seen_total` (the most shown before), at most the cap.
std::string progress_line(long long fetched, long long queued, long long found, long long cap, double elapsed,
                          long long seen_total = 0);
// Who stopped a crawl before its end: nobody, the user with Ctrl+C, a
// SIGTERM this run received (a service manager, a CI runner's time-out), or
// a stop this run did not send (the agent server's stop_crawl, the app's
// Stop).
enum class StopBy { None, You, Signal, Elsewhere };
// The crawl summary of a crawl or import job's result.
std::string summary(const Json& r, double sec, StopBy stopped = StopBy::None);

// The Grade column of `sites` for a crawl record: its grade, "not graded"
// for an import, the ledger's completeness, or, for a crawl stopped with
// URLs left (at its page limit or by a stop), that it left them and that its
// completeness was not measured; then, for a crawl whose database the disk
// left uncompacted, "not compacted: the disk filled; Resume saves it".
std::string crawl_verdict(const Json& r);

// One check of a check summary.
struct CheckEntry {
  long long findings = 0;
  std::string severity;
  std::string title;
  long long pages_judged = 0;
};
using CheckSummary = std::map<std::string, CheckEntry>;
// The records of a checks_summary.json, retired checks (by the predicate)
// left out, a later record of an identifier replacing the earlier one.
CheckSummary summary_records(const Json& records, const std::function<bool(const std::string&)>& retired);
// The gate report of a crawl against its baseline: crawl, baseline, new,
// grew, fixed, thin, passed. A check the baseline judged on no page (or
// lacks) is never new, whatever it finds now. The crawl is thin when it
// fetched under 80% of the baseline's HTML pages that answered 200
// (`html_pages`: the crawl's and the baseline's); without those counts, when
// the most pages one of its checks judged is under 80% of the baseline's.
Json gate_report(const std::string& crawl, const std::string& baseline, const CheckSummary& c, const CheckSummary& b,
                 const std::string& fail_on, double max_growth,
                 const std::optional<std::pair<long long, long long>>& html_pages = std::nullopt);
// The report as the text lines the gate prints.
std::string gate_text(const Json& report);

// ---- The program ----

// Where the engine is: the program that runs the tool and its engine folder.
struct Engine {
  std::string program;
  std::string home;
  // The crawls folder the engine reads ("" when the edge leaves it to the
  // engine): a read command finds no crawl in a folder that is not there
  // and starts no engine, which would make it.
  std::string runs = {};
  // Why the folders cannot be used (the edge's sentence); a command other
  // than help ends with it.
  std::string problem = {};
  // The program's data folder ("" when the edge leaves it to the engine):
  // no export is written into it.
  std::string data = {};
};

// `vekra ARGS`: parses the command line, runs the command and returns its
// exit status.
int main(const std::vector<std::string>& args, const Engine& engine);

}  // namespace vekra_cli
