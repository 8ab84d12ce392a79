// The render run and its command line: pages chosen, one browser and
// context, the first page alone and then `workers` at once, progress lines,
// the stop on SIGTERM and the summary.
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <unordered_map>

#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_render/renderer.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_render {

namespace {

// Between calls a transaction is meant to stay open: the pending one, if any, is committed and a
// new one starts at once. The autocommit test lets this run when no transaction is open, where a
// bare COMMIT would be an SQLite error.
void commit(core::sqlite::Db& db) {
  if (!db.autocommit()) db.exec("COMMIT");
  db.exec("BEGIN");
}

// State shared by the page tasks of one run. They hold it by reference, so it must outlive them.
// loop is declared first because shared state below is built from it.
struct RunCtx {
  explicit RunCtx(core::Loop& l, long workers) : loop(l), sem(l, workers), primed(l), stop(l) {}
  core::Loop& loop;
  RunShared shared;
  std::vector<std::string> urls;
  core::Semaphore sem;
  core::Event primed, stop;
  long n = 0;
};

// One task per page. The address is taken by value so that the coroutine frame owns its copy
// across suspensions, while c stays a reference into render_run's frame.
Task<void> worker(RunCtx& c, std::string u) {
  // Pages other than the first address wait here before they ask for a permit, so the waiting
  // tasks do not use up the worker slots.
  if (!c.urls.empty() && u != c.urls.front()) co_await c.primed.wait();
  auto permit = co_await c.sem.acquire();
  // The stop may have come while this task was queued for its permit, so it is tested again before
  // any rendering starts.
  if (c.stop.is_set()) co_return;
  std::string failure;
  try {
    co_await render_one(c.shared, u);
  } catch (const std::exception& e) {
    failure = core::kind_of(e) + ": " + core::text::cut(e.what(), 120);
  }
  if (!failure.empty()) core::out::line("  not rendered: " + u + " (" + failure + ")");
  // Set after a failed render too; otherwise a broken first page would leave the other tasks
  // waiting for good.
  c.primed.set();
  // Counts pages finished, failed ones included, so the progress line reaches the total even when
  // some pages were reported as not rendered.
  ++c.n;
  // Committing after each page keeps finished work on disk if the run ends early, and leaves a new
  // transaction open for the next page.
  commit(*c.shared.db);
  core::out::line("  rendered " + std::to_string(c.n) + " of " + std::to_string(c.urls.size()) + " HTML pages");
}

// Picks the user agent for the browser context from the crawl's settings. No stored agent, or the
// default one, gives UA; another agent gives the stored header, or nullopt when none was stored.
std::optional<std::string> context_user_agent(core::sqlite::Db& db) {
  const auto agent = vekra_crawldb::settings::get(db, vekra_crawldb::settings::AGENT);
  const auto ua = vekra_crawldb::settings::get(db, vekra_crawldb::settings::USER_AGENT);
  if (!agent || *agent == "vekrabot") return UA;
  if (!ua) return std::nullopt;
  // A value with this prefix is a description in words, not a header that can be sent, so UA takes
  // its place.
  if (ua->starts_with("Chrome's own")) return UA;
  return *ua;
}

// Source order: the URL file wins, then the per-group choice, then the sample, then all HTML pages
// of the crawl. What earlier runs rendered is taken off at the end.
std::vector<std::string> chosen_pages(core::sqlite::Db& db, const RunOptions& o) {
  std::vector<std::string> urls;
  if (o.urls_file) {
    std::string text;
    try {
      text = core::fs::read_file(*o.urls_file);
    } catch (const std::exception& e) {
      throw core::Error("OSError", "the URL list " + *o.urls_file + " cannot be read: " + e.what());
    }
    if (!core::text::is_utf8(text))
      throw core::Error("UnicodeDecodeError", "the URL list " + *o.urls_file + " is not UTF-8 text");
    for (const std::string& raw : core::text::splitlines(text)) {
      std::string line = core::text::strip(raw);
      if (line.empty()) continue;
      // Only web addresses: a file: or chrome: line would put local files
      // or browser pages into the crawl database.
      auto parts = core::url::split(line);
      std::string scheme = parts ? core::text::ascii_lower(parts->scheme) : "";
      if (scheme != "http" && scheme != "https") {
        core::out::line("  not rendered: " + line + " (only http and https addresses are rendered)");
        continue;
      }
      urls.push_back(line);
    }
  } else {
    urls = vekra_crawldb::pages::html_by_url(db);
    if (o.group != 0) {
      urls = per_page_group(o.run, o.group);
    } else if (o.sample != 0) {
      urls = sample(urls, o.sample);
    }
  }
  // The filter comes after the sampling, not before: if 4 pages of a sample of 10 are already
  // rendered, 6 are left and no new ones are drawn. Repeating a run therefore completes the same
  // sample instead of widening it.
  const std::set<std::string> done = vekra_crawldb::stages::rendered_urls(db);
  std::vector<std::string> left;
  for (auto& u : urls)
    if (!done.count(u)) left.push_back(std::move(u));
  return left;
}

std::string render_value(const RunOptions& o) {
  if (o.group != 0) return std::to_string(o.group) + " of each page group";
  if (o.sample != 0) return "sample of " + std::to_string(o.sample);
  if (o.urls_file) return "list";
  return "all";
}

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// The locals here are lent to the page tasks by pointer and reference through RunCtx, so they have
// to live until the race below is over. A browser that does not start is recorded as a skip and
// still returns 0; missing settings throw.
Task<int> render_run(core::Loop& loop, const RunOptions& o, const Services& s) {
  // 1-2.
  auto db = core::sqlite::open_rw((std::filesystem::path(o.run) / "crawl.sqlite").string());
  db.exec("BEGIN");
  ensure_table(db);
  // 4.
  if (!db.table_exists("settings")) throw core::Error("RuntimeError", "the crawl database has no settings table");
  auto start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
  if (!start) throw core::Error("RuntimeError", "the crawl database has no start address (settings row 'start')");
  const std::string root_host = core::url::hostname(*start);
  // 5-6.
  RunCtx c(loop, o.workers);
  c.urls = chosen_pages(db, o);
  core::out::line("rendering " + std::to_string(c.urls.size()) + " HTML pages at " + core::text::format_g(o.rps, 6) +
                  " URL/s");
  // 7-8.
  std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 10);
  Limiter limiter(loop, o.rps);
  Shared store(loop);
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::RENDER, render_value(o));
  // Saves the table and the render setting before the browser starts, and opens the transaction
  // that the page tasks go on writing in.
  commit(db);
  // 9.
  std::unique_ptr<drv::Driver> driver;
  try {
    vekra_browser::LaunchOptions lo = s.launch ? s.launch() : vekra_browser::LaunchOptions{};
    lo.headless = true;
    driver = std::make_unique<drv::Driver>(loop, lo);
  } catch (const std::exception& e) {
    // Audits and pages have not begun at this point, so the reason in the settings row is all that
    // is left to store; skip also closes the open transaction.
    skip(db, vekra_browser::not_started(e.what(), "pages were not rendered"));
    co_return 0;
  }
  // 10-11.
  drv::ContextOptions co;
  co.user_agent = context_user_agent(db);
  // Declared after driver, so it is also destroyed before the driver when an exception unwinds
  // this function.
  std::unique_ptr<drv::Context> context = co_await driver->new_context(co);
  // 13.
  const bool audit = o.audit && s.audit_page != nullptr;
  // The script source is asked for only when audits are on. Audits still run without it, and the
  // setting stored next tells the three cases apart.
  std::optional<std::string> axe = audit && s.axe_source ? s.axe_source() : std::nullopt;
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::AUDIT, !audit ? "no" : axe && !axe->empty() ? "yes"
                                                                : "yes, without axe-core (not installed: npm install in tools/)");
  RunShared& r = c.shared;
  r.loop = &loop;
  r.context = context.get();
  r.root_host = root_host;
  r.limiter = &limiter;
  r.store = &store;
  r.timeout = static_cast<double>(o.timeout);
  r.cctx = cctx.get();
  r.db = &db;
  r.axe = axe;
  r.audit = audit;
  r.audit_page = s.audit_page;
  r.site_h = site_headers(s.site_access);
  r.limits.settle_ms = o.settle_ms;
  // The pages the browser refused for the site's certificate, and its error.
  std::size_t untrusted = 0;
  std::string cert;
  // Called with the browser's error text for a refused page. Only the first text is kept for the
  // message; the count is compared with the number of pages after the run.
  r.untrusted = [&](const std::string& e) {
    ++untrusted;
    if (cert.empty()) cert = e;
  };
  // 14.
  core::SignalWatch term(loop, SIGTERM, [&c] { c.stop.set(); }, !vekra_paths::WIN);
  // 15-16.
  std::vector<Task<void>> pages;
  // Tasks for all pages are created up front; the semaphore in RunCtx, not this loop, limits how
  // many render at once.
  for (const auto& u : c.urls) pages.push_back(worker(c, u));
  std::vector<Task<void>> race;
  // The order of the two entries matters: index 0 means the pages finished, index 1 means the stop
  // event won.
  race.push_back(core::gather(loop, std::move(pages)));
  race.push_back(c.stop.wait());
  std::size_t first = 0;
  try {
    first = co_await core::first_of(loop, std::move(race));
  } catch (const std::exception&) {
    first = 0;  // a page task's own failure (a commit) is collected, not fatal
  }
  // The event is tested as well as the index, because a stop can arrive just as the last page ends
  // or a page task fails.
  if (first == 1 || c.stop.is_set()) {
    // 17. The page tasks went with the race.
    const std::string stopped = "stopped: " + std::to_string(c.n) + " of " + std::to_string(c.urls.size()) +
                                " HTML pages rendered";
    // Replaces the value written before the start, so the database shows a partial run, such as
    // "stopped: 12 of 40 HTML pages rendered".
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::RENDER, stopped);
    db.exec("COMMIT");
    core::out::line("  " + stopped);
    // The browser gets 3 s to close; then its whole process tree is ended.
    context.reset();
    try {
      driver->close(3);
    } catch (...) {
    }
    // _Exit runs no destructors and flushes no streams, so the commit, the browser's close and
    // this flush all have to come before it.
    std::fflush(stdout);
    std::_Exit(0);
  }
  // 18.
  db.exec("COMMIT");
  // The context goes before the browser that made it is closed.
  context.reset();
  driver->close();
  driver.reset();
  // Every page refused by the browser's trust in the site's certificate:
  // nothing was rendered, and the rendered checks are told why.
  if (!c.urls.empty() && untrusted == c.urls.size()) {
    skip(db, std::string(vekra_paths::CHROME_NAME) + " does not trust the site's certificate (" + cert +
                 "), so no page was rendered and the rendered checks were not run: give the site a certificate a " +
                 "browser trusts, or crawl its http:// address");
    co_return 0;
  }
  // 19-20.
  core::out::line(summary_line(db));
  co_return 0;
}

// The usage line and the one option that needs a word.
std::string usage() { return core::args::usage(RunOptions::table()) + "\n" + core::args::rows(RunOptions::table(), 14); }

[[noreturn]] void bad(const std::string& why) { throw core::UsageError(usage() + "\nvekra_render: error: " + why); }

}  // namespace

// Takes up to n pages from each template group, most linked first. With n = 2, a group whose pages
// have 9, 5 and 1 inlinks gives the first two. Groups come out in key order, and an n of 0 or less
// gives an empty list.
std::vector<std::string> per_group(const std::vector<std::string>& html,
                                   const std::function<long long(const std::string&)>& inlinks,
                                   const std::function<std::string(const std::string&)>& template_key, long n) {
  std::vector<std::pair<long long, std::string>> order;
  order.reserve(html.size());
  for (const auto& u : html) order.emplace_back(inlinks(u), u);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    // Equal inlink counts fall back to the address, so the result does not depend on the order of
    // the input.
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::map<std::string, std::vector<std::string>> groups;
  // std::move is only a cast here: template_key reads u before push_back takes its contents.
  for (auto& [_, u] : order) groups[template_key(u)].push_back(std::move(u));
  std::vector<std::string> out;
  for (auto& [_, members] : groups)
    for (std::size_t i = 0; i < members.size() && static_cast<long>(i) < n; ++i) out.push_back(std::move(members[i]));
  return out;
}

std::vector<std::string> per_page_group(const std::string& run, long n) {
  vekra_crawldb::Crawl c(run);
  const std::vector<std::string> html = c.html();
  // Each page's document is let go once its template is known.
  std::vector<std::string> names;
  // names runs parallel to html, index by index; group_by_address and the map below both rely on
  // that.
  names.reserve(html.size());
  for (const auto& u : html) {
    names.push_back(vekra_templates::template_of_page(c, u).name);
    c.drop(u);
  }
  // The page groups the screens and the tickets name: pages of a site whose
  // skeletons differ page by page are grouped by address, so a sample of n
  // a group is n pages of each of those groups, not every page.
  vekra_templates::group_by_address(html, names);
  std::unordered_map<std::string, std::string> group;
  for (size_t i = 0; i < html.size(); ++i) group.emplace(html[i], std::move(names[i]));
  return per_group(
      html, [&](const std::string& u) { return static_cast<long long>(c.inlinks(u)); },
      [&](const std::string& u) { return group.at(u); }, n);
}

// Draws n distinct positions with a partial Fisher-Yates shuffle. An n of 0 or less, or one that
// covers the whole list, returns all pages in their given order.
std::vector<std::string> sample(const std::vector<std::string>& pages, long n) {
  if (n <= 0 || static_cast<std::size_t>(n) >= pages.size()) return pages;
  std::vector<std::string> pool = pages;
  // The fixed seed makes the same list and n give the same pages on every run. The generator's
  // output is set by the C++ standard, so this also holds across standard libraries.
  std::mt19937_64 gen(7);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    // Position i swaps with one from i to the end. For 10 pages, i = 2 takes the remainder by 8,
    // so j lies in 2 to 9 and the places already drawn stay untouched.
    std::size_t j = i + static_cast<std::size_t>(gen() % (pool.size() - i));
    std::swap(pool[i], pool[j]);
  }
  pool.resize(static_cast<std::size_t>(n));
  return pool;
}

// Works with or without an open transaction: after a failed launch one is pending and gets
// committed, while after the final COMMIT of a run the write stands by itself. No transaction is
// left open afterwards.
void skip(core::sqlite::Db& db, const std::string& why) {
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::RENDER, "skipped: " + why);
  if (!db.autocommit()) db.exec("COMMIT");
  core::out::line("@RENDER skipped: " + why);
}

// Builds the summary as a Python-style dict literal, with single quotes and None for a missing
// sum, for example {'rendered': 3, 'avg_ms': 812, ..., 'states': {'ok': 3}}.
std::string summary_line(core::sqlite::Db& db) {
  const auto t = vekra_crawldb::stages::rendered_tally(db);
  auto sum = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("None"); };
  // In the default rounding mode nearbyint sends halves to the even neighbour, so 12.5 prints as
  // 12 and 13.5 as 14. No average prints as 0, unlike the sums.
  const long long avg = t.avg_ms ? static_cast<long long>(std::nearbyint(*t.avg_ms)) : 0;
  std::string line = "{'rendered': " + std::to_string(t.rendered) + ", 'avg_ms': " + std::to_string(avg) +
                     ", 'same_host_subrequests': " + sum(t.same_host_requests) +
                     ", 'console_errors': " + sum(t.console_errors) + ", 'states': {";
  bool firstp = true;
  for (const auto& [state, n] : vekra_crawldb::stages::rendered_states(db)) {
    line += (firstp ? "'" : ", '") + state + "': " + std::to_string(n);
    firstp = false;
  }
  return line + "}}";
}

// Turns an optional JSON object into launch options. Absent text, or text that does not parse to
// an object, gives the defaults; in the two lists, entries that are not strings are passed over.
vekra_browser::LaunchOptions launch_options(const std::optional<std::string>& test_browser) {
  vekra_browser::LaunchOptions o;
  if (!test_browser) return o;
  core::Json t = core::json::try_parse(*test_browser);
  if (!t.is_object()) return o;
  o.program = t.value("program", "");
  o.host_resolver_rules = t.value("host_resolver_rules", "");
  o.proxy_server = t.value("proxy_server", "");
  if (t.contains("proxy_bypass") && t["proxy_bypass"].is_array())
    for (const auto& h : t["proxy_bypass"])
      if (h.is_string()) o.proxy_bypass.push_back(h.get<std::string>());
  if (t.contains("extra_args") && t["extra_args"].is_array())
    for (const auto& a : t["extra_args"])
      if (a.is_string()) o.extra_args.push_back(a.get<std::string>());
  o.start_timeout = t.value("start_timeout", o.start_timeout);
  return o;
}

int run(const RunOptions& o, const Services& s) {
  core::Loop loop;
  return loop.run(render_run(loop, o, s));
}

// Built once, on first use, and shared by the parser, the argument writer and the usage text, so
// the three agree on names and defaults.
const core::args::Table& RunOptions::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_render";
    a::Arg audit = a::flag("--no-audit", "render only: no browser audits (axe-core, Tab, 320 px, zoom)");
    audit.member = "audit";
    // The flag is stored inverted: audit is true by default and giving --no-audit makes it false.
    audit.negated = true;
    audit.deflt = true;
    // The job always names the pace, so the line in the run log says it.
    t.args = {a::integer("--sample", 0),  a::integer("--per-group", 0), a::text("--urls"),
              a::always(a::decimal("--rps", 3.0)), a::integer("--timeout", 20), a::integer("--workers", 2),
              a::decimal("--settle", SETTLE_MS / 1000), audit, a::pos("run")};
    t.rules.refuse = [](const std::string& problem) { bad(problem); };
    t.rules.help = [] {
      for (const std::string& l : core::text::splitlines(usage())) core::out::line(l);
      // Leaves the parser by exception once the help is printed, with exit code 0.
      throw core::ExitRequest(std::nullopt, 0);
    };
    return t;
  }();
  return t;
}

// The reverse of from_argv: the keys must match the table's members, such as per_group for
// --per-group, and settle goes back from milliseconds to seconds.
std::vector<std::string> RunOptions::to_argv() const {
  core::Json v = {{"run", run},         {"sample", sample},   {"per_group", group},
                  {"rps", rps},         {"timeout", timeout}, {"workers", workers},
                  {"settle", settle_ms / 1000}, {"audit", audit}};
  if (urls_file) v["urls"] = *urls_file;
  return core::args::to_argv(table(), v);
}

RunOptions RunOptions::from_argv(const std::vector<std::string>& args) {
  const core::Json v = core::args::parse(table(), args);
  RunOptions o;
  o.run = v["run"].get<std::string>();
  o.sample = v["sample"].get<long>();
  o.group = v["per_group"].get<long>();
  // Without --urls the value is not a string, and urls_file stays unset, which chosen_pages reads
  // as "use the crawl's pages".
  if (v["urls"].is_string()) o.urls_file = v["urls"].get<std::string>();
  o.rps = v["rps"].get<double>();
  o.timeout = v["timeout"].get<long>();
  o.workers = v["workers"].get<long>();
  // Seconds on the command line, milliseconds in the options: 1.5 becomes 1500.
  o.settle_ms = v["settle"].get<double>() * 1000;
  o.audit = v["audit"].get<bool>();
  return o;
}

int main(const std::vector<std::string>& args, const Services& s) {
  const RunOptions o = RunOptions::from_argv(args);
  // A pace that is no finite number above 0 would never let a same-site
  // request go (or never pace one); fewer than one worker renders nothing.
  if (!std::isfinite(o.rps) || o.rps <= 0) bad("argument --rps: must be a number above 0");
  if (o.workers < 1) bad("argument --workers: must be at least 1");
  if (!std::isfinite(o.settle_ms) || o.settle_ms < 0) bad("argument --settle: must be 0 or more seconds");
  if (o.timeout < 1) bad("argument --timeout: must be at least 1");
  return run(o, s);
}

}  // namespace vekra_render
