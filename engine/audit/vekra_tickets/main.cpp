// The tickets run: its steps in their fixed order, the ticket table and the
// files of the tickets folder.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "checks/base/base.h"
#include "core/csv.h"
#include "core/env.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_templates/vekra_templates.h"
#include "vekra_tickets/run.h"

namespace vekra_tickets {

namespace fs = std::filesystem;

namespace {

// The three tables of the run, made outside its transaction.
constexpr std::string_view SCHEMA = vekra_crawldb::TICKETS_SCHEMA;

// The endings of every file a run writes into the tickets folder.
constexpr std::string_view ENDINGS[] = {".md", ".urls.txt", ".csv", ".json"};

bool ours(const std::string& name) {
  for (auto e : ENDINGS)
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
  return false;
}

// Text with the platform's line endings.
std::string platform_text(std::string_view s) {
  if constexpr (!vekra_paths::WIN) return std::string(s);
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Writes bytes under their final name, replacing a file of that name.
void put(const fs::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (f) f.close();
  if (!f) throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot write " + path.string());
}

std::string json_text(const Json& v) { return platform_text(core::json::dumps_indent(v, 1)); }

// The template fingerprint of a page of the crawl: its body read once into
// the page view, which drop then releases, and its fingerprint found from the
// elements of the body's parse, as the view's document would give it
// ("unparsed" where the view has none), without building that document.
vekra_templates::Fingerprint fingerprint(checks::base::Crawl& crawl, const std::string& url) {
  vekra_templates::Fingerprint fp;
  if (const auto r = crawl.resp(url); !r) {
    fp = vekra_templates::template_of_page(url, false, false, nullptr);
  } else {
    checks::base::PageView& view = crawl.view(*crawl.id_of(url));
    const auto& body = view.raw();
    if (!body) fp = vekra_templates::template_of_page(url, true, false, nullptr);
    else if (body->empty() || !vekra_crawldb::html_type(r->ctype)) fp = vekra_templates::template_of_doc(url, nullptr);
    else fp = vekra_templates::template_of_body(url, *body, view.encoding());
  }
  crawl.drop(url);
  return fp;
}

// Puts the files of the finished run in the place of the tickets folder's
// in one swap of the whole folder: the files of the folder that are no
// run's own (another tool's, the user's) are first linked into the part,
// so that they stay; a reader or a kill meets the folder of the run before
// or of this run, never a mix of the two.
void swap_in(const fs::path& part, const fs::path& out) {
  std::error_code ec;
  if (fs::is_directory(out, ec))
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      if (ours(name) || fs::exists(fs::symlink_status(part / name))) continue;
      fs::create_hard_link(e.path(), part / name, ec);
      if (ec) fs::copy(e.path(), part / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  core::fs::replace_folder(part, out);
}

struct Run {
  Options opts;
  fs::path folder, out, part;
  std::unique_ptr<checks::base::Crawl> crawl;
  std::string crawled, code;
  std::optional<std::string> site;
  std::vector<PageTemplate> pages;
  std::string grouping;
  std::vector<Tally> templates;
  std::unordered_map<std::string, Definition> defs;
  std::unordered_map<std::string, std::string> tpl_of;  // page -> its template
  std::unordered_map<std::string, std::string> other;   // a page without one -> its address group
  std::unordered_map<std::string, std::string> renamed;  // a skeleton's "t-" name -> its group's name
  Signals signals;
  double now = 0;
  bool rendered = false;
  // One group of a check: its severity (of its finding written first, at
  // `first`) and its (URL, evidence) pairs.
  struct Pending {
    int64_t first = 0;
    std::string severity;
    std::vector<std::pair<std::string, std::string>> urls;
  };
  // A ticket's row of the ticket table, written in key order.
  struct Upsert {
    std::string key, check, tmpl, severity;
    int64_t n = 0;
  };
  std::vector<Upsert> rows;
  // The tickets in key order, each without its URL list (its .urls.txt).
  std::vector<Json> tickets;

  core::sqlite::Db& db() { return crawl->db; }

  // Each HTML page's fingerprint as the check run stored it; a page it did
  // not store (a crawl checked by an earlier version, or a page added
  // since) is parsed here.
  void page_templates() {
    std::optional<core::sqlite::Stmt> stored;
    bool more = false;
    if (vekra_crawldb::has_table(db(), "page_fingerprints")) {
      stored.emplace(vekra_crawldb::stages::page_fingerprints(db()));
      more = stored->step();
    }
    for (const std::string& u : crawl->html()) {
      // Both lists ascend in byte order.
      while (more && stored->text_view(0) < u) more = stored->step();
      if (more && stored->text_view(0) == u) {
        pages.push_back({u, stored->text(1), stored->text(2)});
        continue;
      }
      auto fp = fingerprint(*crawl, u);
      pages.push_back({u, std::move(fp.name), std::move(fp.hash)});
    }
    stored.reset();
    std::vector<std::string> fingerprinted;
    fingerprinted.reserve(pages.size());
    for (const auto& p : pages) fingerprinted.push_back(p.name);
    grouping = choose_grouping(pages);
    for (size_t i = 0; i < pages.size(); ++i)
      if (fingerprinted[i].starts_with("t-")) renamed.try_emplace(fingerprinted[i], pages[i].name);
    templates = tally(pages);
    put(part / "templates.json", json_text(templates_json(templates)));
  }

  // The page templates as the run found them, in place of those of the run
  // before.
  void store_templates() {
    vekra_crawldb::tickets::clear_templates(db());
    for (const auto& p : pages) vekra_crawldb::tickets::add_url_template(db(), p.url, p.name, p.hash);
    for (const auto& t : templates)
      vekra_crawldb::tickets::add_template(db(), t.name, t.top_hash(), t.pages, t.example);
  }

  // The findings read check by check in check and URL order: the groups of
  // one check (one a page template) are made into tickets when the next
  // check starts, so no more than one check's findings are held at a time.
  // A group's severity is that of its finding written first.
  void make_tickets() {
    {
      auto q = vekra_crawldb::stages::check_texts(db());
      while (q.step()) defs[q.text(0)] = Definition{q.text(1), q.text(2), q.text(3)};
    }
    tpl_of.reserve(pages.size());
    for (auto& p : pages) tpl_of.emplace(p.url, p.name);
    {
      // The finding URLs that are no HTML page of the crawl, by address.
      std::vector<std::string> loose;
      std::unordered_set<std::string> seen;
      auto q = vekra_crawldb::stages::finding_urls(db());
      while (q.step()) {
        std::string u = q.text(1);
        if (!tpl_of.count(u) && seen.insert(u).second) loose.push_back(std::move(u));
      }
      std::sort(loose.begin(), loose.end());  // byte order of UTF-8 is code point order
      for (auto& [u, g] : vekra_templates::address_groups(loose)) other.emplace(std::move(u), std::move(g));
    }
    now = opts.now ? opts.now() : core::time::now();
    rendered = !crawl->rendered().empty();

    std::unordered_map<std::string, bool> skipped;  // per check: a guess or retired
    std::map<std::string, Pending> of_check;        // the check's groups by template
    std::string check;
    auto q = vekra_crawldb::stages::stored_findings_by_check(db());
    while (q.step()) {
      std::string id = q.text(0);
      if (id != check) {
        flush(check, of_check);
        check = std::move(id);
      }
      auto [sk, fresh] = skipped.emplace(check, false);
      if (fresh) sk->second = vekra_library::is_guess(check) || vekra_library::retired(check);
      if (sk->second) continue;
      std::string url = q.text(1);
      std::string name;
      if (auto t = tpl_of.find(url); t != tpl_of.end() && !t->second.empty()) name = t->second;
      else if (auto o = other.find(url); grouping == "address" && o != other.end() && !o->second.empty())
        name = o->second;
      else {
        // A page with a skeleton goes with the pages of that skeleton, else
        // with its address group: a group is never named by a hash.
        name = fingerprint(*crawl, url).name;
        if (name.starts_with("t-")) {
          if (auto r = renamed.find(name); r != renamed.end()) name = r->second;
          else if (o != other.end() && !o->second.empty()) name = o->second;
        }
      }
      const int64_t at = q.int64(4);
      auto [g, added] = of_check.try_emplace(std::move(name));
      if (added || at < g->second.first) {
        g->second.first = at;
        g->second.severity = q.text(3);
      }
      g->second.urls.emplace_back(std::move(url), q.text(2));
    }
    flush(check, of_check);

    std::sort(tickets.begin(), tickets.end(),
              [](const Json& a, const Json& b) { return a["key"].get<std::string>() < b["key"].get<std::string>(); });
    std::sort(rows.begin(), rows.end(), [](const Upsert& a, const Upsert& b) { return a.key < b.key; });
  }

  // The tickets of one check's groups, in template order: their files are
  // written now, and what the later files need is kept.
  void flush(const std::string& check, std::map<std::string, Pending>& of_check) {
    // Sessions raise a ticket only when the Clarity services are there.
    const bool has_clarity = opts.clarity.has_value();
    const double min_sessions = has_clarity ? static_cast<double>(opts.clarity->min_sessions) : 0.0;
    for (auto& [tmpl, g] : of_check) {
      const std::string key = check + "|" + tmpl;
      auto d_it = defs.find(check);
      const Definition d = d_it != defs.end() ? d_it->second : Definition{check, "", ""};
      std::string kind = kind_of(g.severity), prio = priority_of(g.severity);
      std::sort(g.urls.begin(), g.urls.end());
      const Visitors v = signals.visitors(g.urls);
      const auto [org_s, org_k] = signals.search_visits(g.urls);
      const bool by_clarity = v.citations.value() != 0 || (has_clarity && v.sessions.value() >= min_sessions);
      const bool by_ga4 = org_s.value() >= static_cast<double>(GA4_MIN_SESSIONS) || org_k.value() >= 1;
      const bool moved = by_clarity || by_ga4;
      if (moved) prio = raised(prio);
      const std::string base = vekra_templates::ticket_base(key);
      const size_t n = g.urls.size();

      DescriptionInput in;
      in.check = check;
      in.tmpl = tmpl;
      in.site = site.value_or("");
      in.crawled = crawled;
      in.base = base;
      in.def = d;
      in.entry = vekra_library::entry(check);
      in.urls = &g.urls;
      in.rendered = rendered;
      in.seen_s = v.sessions.value();
      in.seen_f = v.friction_pages;
      in.seen_c = v.citations.value();
      in.org_s = org_s.value();
      in.org_k = org_k.value();
      in.by_clarity = by_clarity;
      in.by_ga4 = by_ga4;

      Json by = Json::array();
      if (by_clarity) by.push_back("clarity");
      if (by_ga4) by.push_back("ga4");
      Json t = Json::object();
      t["key"] = key;
      t["code"] = code;
      t["check"] = check;
      t["template"] = tmpl;
      t["kind"] = kind;
      t["priority"] = prio;
      t["summary"] = summary(code, check, d.title, tmpl, n);
      t["description"] = description(in);
      t["urls"] = n;
      t["source"] = d.source;
      t["visits"] = v.sessions.json();
      t["cited"] = v.citations.json();
      t["sessions"] = static_cast<int64_t>(std::nearbyint(org_s.value()));
      t["key_events"] = static_cast<int64_t>(std::nearbyint(org_k.value()));
      t["raised"] = moved;
      t["raised_by"] = std::move(by);

      std::string list;
      for (const auto& [u, e] : g.urls) list += u + "\n";
      if (list.empty()) list = "\n";
      // Crawled text (a robots.txt line, a title) keeps no control in the
      // files a person opens or cats in a terminal.
      put(part / (base + ".urls.txt"), platform_text(core::text::file_text(list)));
      put(part / (base + ".md"),
          platform_text(core::text::file_text("# " + t["summary"].get<std::string>() + "\n\n" +
                                              t["description"].get<std::string>() + "\n")));
      rows.push_back({key, check, tmpl, g.severity, static_cast<int64_t>(n)});
      tickets.push_back(std::move(t));
    }
    of_check.clear();
  }

  // The run's rows, in one write transaction: the templates, the tickets
  // and the closing of those the run did not see. Nothing is read through
  // another connection from here on: once the transaction spills past the
  // page cache it holds the database's exclusive lock, and a read of this
  // process on a connection of its own would wait on it until it gave up.
  void write_rows() {
    core::sqlite::Transaction tx(db());
    store_templates();
    for (const auto& u : rows) vekra_crawldb::tickets::upsert(db(), u.key, u.check, u.tmpl, u.severity, u.n, now);
    std::vector<std::string> seen;
    seen.reserve(rows.size());
    for (const auto& u : rows) seen.push_back(u.key);
    vekra_crawldb::tickets::close_unseen(db(), seen);
    tx.commit();
  }

  void ticket_files() {
    Json all = Json::array();
    for (const Json& t : tickets) all.push_back(t);
    put(part / "tickets.json", json_text(all));
  }

  void tracker_files() {
    for (size_t i = 0; i < tickets.size(); i += JIRA_CHUNK) {
      std::string text = core::csv::row(jira_header(code));
      for (size_t k = i; k < std::min(tickets.size(), i + JIRA_CHUNK); ++k) text += core::csv::row(jira_row(tickets[k], code));
      put(part / ("jira-" + std::to_string(i / JIRA_CHUNK + 1) + ".csv"), text);
    }
    std::string text = core::csv::row(linear_header());
    for (const auto& t : tickets) text += core::csv::row(linear_row(t, code));
    put(part / "linear.csv", text);
  }

  std::string self_check() {
    const int64_t findings = vekra_crawldb::stages::findings_count(db());
    int64_t in_tickets = 0;
    size_t max_chars = 0;
    Json no_source = Json::array(), zero = Json::array();
    Json by_kind = {{"Fix", 0}, {"Review", 0}, {"Optional", 0}};
    for (const auto& t : tickets) {
      const int64_t n = t["urls"].get<int64_t>();
      in_tickets += n;
      if (t["source"].get<std::string>().empty()) no_source.push_back(t["key"]);
      if (n == 0) zero.push_back(t["key"]);
      max_chars = std::max(max_chars, core::text::length(t["description"].get<std::string>()));
      const std::string kind = t["kind"].get<std::string>();
      by_kind[kind] = by_kind.value(kind, 0) + 1;
    }
    Json checks = Json::object();
    checks["tickets"] = tickets.size();
    checks["findings"] = findings;
    checks["findings_in_tickets"] = in_tickets;
    checks["every_finding_in_one_ticket"] = in_tickets == findings;
    checks["tickets_without_source"] = std::move(no_source);
    checks["tickets_with_zero_urls"] = std::move(zero);
    checks["jira_files"] = (tickets.size() + JIRA_CHUNK - 1) / JIRA_CHUNK;
    checks["max_cell_chars"] = max_chars;
    checks["readable_under_80"] = tickets.size() < 80;
    checks["by_kind"] = std::move(by_kind);
    checks["templates"] = templates.size();
    checks["grouping"] = grouping;
    checks["html_pages"] = crawl->html().size();
    const std::string text = core::json::dumps_indent(checks, 1);
    put(part / "t8.json", platform_text(text));
    return text;
  }

  // The self-check record line by line, the templates, one line per ticket.
  void print(const std::string& checks) const {
    for (const auto& l : core::text::split(checks, "\n")) core::out::line(l);
    core::out::line(templates_line(templates));
    for (const auto& t : tickets)
      core::out::line(
          ticket_line(t["kind"].get<std::string>(), t["urls"].get<int64_t>(), t["summary"].get<std::string>()));
  }
};

}  // namespace

namespace {
void run_steps(Run& r, const std::string& folder, const Options& opts) {
  auto& db = r.db();
  std::optional<std::string> started_at;
  try {
    started_at = vekra_crawldb::settings::text_of(db, vekra_crawldb::settings::STARTED_AT);
  } catch (const core::sqlite::Error&) {
    // no settings table: the date is unknown, and the start address below fails the run
  }
  r.crawled = crawled_text(started_at);
  db.exec(SCHEMA);
  auto start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
  if (!start)
    throw core::Error("ValueError", "the crawl in " + folder + " has no start address; crawl the site again");
  if (std::string host = core::url::hostname(*start); !host.empty()) r.site = host;
  r.code = property_code(r.site, opts.data);

  // The index the findings are read by, made here for a crawl whose checks
  // were stored without it.
  vekra_crawldb::results::index_findings(db);
  // Everything the run reads, the bodies and headers its page templates
  // parse through the crawl's other connections included, is read before
  // it writes, in one read transaction of the run's connection: a shared
  // lock, which the other connections' reads share.
  {
    core::sqlite::Transaction read(db);
    r.page_templates();
    r.signals = load_signals(db, opts.clarity);
    r.make_tickets();
    read.commit();
  }
  // The tables change only once every file of the run is written: a run
  // the disk stops leaves the tables and the folder of the run before, so
  // the counts of the tables and the folder's files never disagree.
  if (opts.before_files) opts.before_files();
  r.ticket_files();
  r.tracker_files();
  const std::string checks = r.self_check();
  r.write_rows();
  swap_in(r.part, r.out);
  r.print(checks);
}
}  // namespace

void run(const std::string& folder, const Options& opts) {
  Run r;
  r.opts = opts;
  r.folder = fs::path(folder);
  r.out = r.folder / "tickets";
  r.part = r.folder / "tickets.part";
  // A folder that holds no crawl fails here, before anything is made in it.
  r.crawl = std::make_unique<checks::base::Crawl>(r.folder, checks::base::Crawl::Open::read_write);
  // A swap of an earlier run cut short puts its folder back first; no
  // tickets folder is made before the run has its files.
  core::fs::recover_folder(r.out);
  fs::remove_all(r.part);  // what a run that ended without its clean-up left
  fs::create_directories(r.part);
  try {
    run_steps(r, folder, opts);
  } catch (...) {
    // The tickets folder keeps the files of the run before.
    std::error_code ec;
    fs::remove_all(r.part, ec);
    throw;
  }
}

const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_tickets";
    t.rules.help = core::args::print_help(&Args::table);
    t.help_option = false;
    t.args = {a::meta(a::pos("folder"), "CRAWL_FOLDER")};
    t.rules.words = [](const a::Problem& p) {
      return p.what == a::Problem::Missing ? std::string("name the crawl folder") : p.text;
    };
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const { return core::args::to_argv(table(), {{"folder", folder}}); }

Args Args::from_argv(const std::vector<std::string>& args) {
  Args a;
  a.folder = core::args::parse(table(), args)["folder"].get<std::string>();
  return a;
}

int main(const std::vector<std::string>& args) {
  const Args cl = Args::from_argv(args);
  Options o;
  // The data folder of the property code; when it cannot be found the
  // tickets carry no code.
  try {
    if (const auto d = core::env::given("VEKRA_DATA")) o.data = *d;
    else if (const auto home = core::env::given("HOME")) o.data = vekra_paths::default_folders(*home).second;
  } catch (const std::exception&) {
    o.data.reset();
  }
  // Clarity's page keys and session threshold, so that a page's visits
  // raise its tickets as the Clarity rows of the crawl say.
  // An address page_key refuses (an unbalanced "[") is no page.
  o.clarity = Clarity{[](std::string_view u) {
                        try {
                          return vekra_clarity::page_key(core::Json(std::string(u)));
                        } catch (const core::Error&) {
                          return std::string();
                        }
                      },
                      vekra_clarity::MIN_SESSIONS};
  run(cl.folder, o);
  return 0;
}

}  // namespace vekra_tickets
