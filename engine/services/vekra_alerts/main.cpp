// The alerts process: two crawl folders in, the alerts folder of the
// current one out, the run's summary on standard output.
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_alerts/vekra_alerts.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_alerts {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Returns the stripped, non-empty lines in file order, duplicates included. The file is read in
// binary so that the loop itself decides on line ends: LF, CR and CRLF each end a line. An
// unreadable file or one that is not UTF-8 throws.
std::vector<std::string> read_watch(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw core::Error("FileNotFoundError", "cannot read the watch list " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  if (!core::text::is_utf8(text)) throw core::Error("UnicodeDecodeError", "the watch list " + path + " is not UTF-8");
  std::vector<std::string> out;
  std::string line;
  auto flush = [&] {
    std::string t = core::text::strip(line);
    if (!t.empty()) out.push_back(std::move(t));
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Steps over the LF of a CRLF pair, so the pair counts as one line end.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush();
    } else {
      line += text[i];
    }
  }
  // Picks up a last line that has no line end.
  flush();
  return out;
}

// Takes the host from the crawl's stored start address. A missing setting is an error, but an
// address without a host gives nullopt, which `deliver` receives as an unknown site.
std::optional<std::string> site_of(core::sqlite::Db& db) {
  const auto start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
  if (!start) throw core::Error("KeyError", "the current crawl has no start address in its settings");
  const std::string host = core::url::hostname(*start);
  if (host.empty()) return std::nullopt;
  return host;
}

// Tallies records by the display text of one field: two "title" rules and one "h1" give title 2
// and h1 1. A null value is counted under "None". With `only_state`, records in other states are
// skipped before the field is read.
Json count_by(const Json& records, const char* key, const char* only_state = nullptr) {
  Json out = Json::object();
  for (const auto& r : records) {
    if (only_state && r.value("state", "") != only_state) continue;
    const std::string k = display(r.at(key));
    out[k] = out.value(k, 0) + 1;
  }
  return out;
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  // Closing flushes the buffer, so the check after it also catches a failed last write, as well as
  // a failed open.
  f.close();
  if (!f) throw core::Error("OSError", "cannot write " + p.string());
}

}  // namespace

// Works on the path text alone. For "x/cur/" the file name after the slash is empty, so the parent
// "x/cur" is taken and the id is "cur", the same as for "x/cur".
std::string crawl_id_of(const std::string& path) {
  fs::path p = fs::path(path).lexically_normal();
  if (!p.empty() && p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

// Built once, on the first call, and then shared by parsing, usage text and `to_argv`.
const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_alerts";
    t.help_option = false;
    t.positionals_first = true;
    a::Arg previous = a::meta(a::pos("previous"), "PREVIOUS"), current = a::meta(a::pos("current"), "CURRENT");
    previous.help = "the previous crawl folder";
    current.help = "the current crawl folder";
    t.args = {previous, current,
              a::meta(a::text("--watch", nullptr,
                              "the watched pages, one URL a line (default: the previous crawl's own list)"),
                      "FILE"),
              a::meta(a::text("--webhook", nullptr, "post every alert event to this address"), "URL")};
    // Both folders are named whenever one is missing.
    t.rules.words = [](const a::Problem& p) {
      return p.what == a::Problem::Missing ? "the following arguments are required: previous, current" : p.text;
    };
    // Calls Args::table() again, which works because this runs only after the static table is
    // complete; calling it while the table is being built would re-enter its initialisation.
    t.rules.help = [] {
      std::cout << a::usage(Args::table()) << "\n\n" << a::rows(Args::table(), 18) << "\n";
      throw core::ExitRequest(std::nullopt, 0);
    };
    return t;
  }();
  return t;
}

// The reverse of `from_argv`: options that are not set are left out, so they come back unset.
std::vector<std::string> Args::to_argv() const {
  Json v = {{"previous", previous}, {"current", current}};
  if (watch) v["watch"] = *watch;
  if (webhook) v["webhook"] = *webhook;
  return core::args::to_argv(table(), v);
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  Args a;
  a.previous = v["previous"].get<std::string>();
  a.current = v["current"].get<std::string>();
  // An option that was not given is not a string here, and its field stays empty.
  if (v["watch"].is_string()) a.watch = v["watch"].get<std::string>();
  if (v["webhook"].is_string()) a.webhook = v["webhook"].get<std::string>();
  return a;
}

int main(const std::vector<std::string>& args) {
  // Outside the try block, so argument errors and the help exit go to the caller instead of being
  // reported as a failed run.
  const Args a = Args::from_argv(args);
  try {
    const double start = core::time::now();
    auto P = std::make_unique<CrawlFolder>(a.previous, CrawlFolder::Open::read_only);
    auto C = std::make_unique<CrawlFolder>(a.current, CrawlFolder::Open::read_write);
    // An empty --watch value counts as not given and falls back to the previous crawl's own list.
    const auto watch = a.watch && !a.watch->empty() ? read_watch(*a.watch) : P->default_watch();
    const auto site = site_of(C->db());
    const std::string crawl_id = crawl_id_of(a.current);
    auto cmp = compare(*P, *C, watch, crawl_id);
    const fs::path out = fs::path(a.current) / "alerts";
    Json delivery = deliver(*C, cmp.events, out, site, a.webhook, crawl_id);
    // Comes after `deliver`, which creates the alerts folder and returns a listing of its files.
    write_text(out / "coverage.json", core::json::dumps_indent(cmp.coverage, 1));

    Json coverage = Json::array();
    // Coverage is keyed, while `count_by` reads plain records, so the values are copied into an
    // array.
    for (const auto& [k, v] : cmp.coverage.items()) coverage.push_back(v);
    Json summary = Json::object();
    summary["watched"] = watch.size();
    summary["events"] = cmp.events.size();
    summary["by_rule"] = count_by(cmp.events, "rule");
    summary["by_severity"] = count_by(cmp.events, "severity");
    summary["coverage"] = count_by(coverage, "state");
    summary["not_comparable_reasons"] = count_by(coverage, "reason", "not_comparable");
    // Adds the delivery's files, tickets and webhook_posts at the top level of the summary.
    for (const auto& [k, v] : delivery.items()) summary[k] = v;
    // Rounded to tenths of a second: 2.34 becomes 23.4, then 23, then 2.3.
    summary["seconds"] = std::round((core::time::now() - start) * 10) / 10;
    const std::string text = core::json::dumps_indent(summary, 1);
    write_text(out / "summary.json", text);
    std::cout << text << "\n" << std::flush;
    return 0;
  } catch (const std::exception& e) {
    // Nothing is rolled back here: files already written and webhook posts already sent remain
    // when a later step fails.
    std::cerr << "vekra_alerts: " << core::kind_of(e) << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vekra_alerts
