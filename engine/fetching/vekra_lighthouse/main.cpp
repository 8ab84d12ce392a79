// The Lighthouse process: its command line, the import of saved reports,
// the measuring run page by page, the skip, and the field-data step.
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_lighthouse/vekra_lighthouse.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_lighthouse {

namespace fs = std::filesystem;

// Runs the Lighthouse step over a crawl database: main either imports saved reports or measures
// pages one after another, and then field_data adds the Chrome UX Report rows. Either way a good
// report is compacted, packed by the one shared packer and stored by store_report; a failed
// measurement becomes an error row and the run goes on. The field data has to come last, because
// the pages it asks about are read back from the rows stored as ok. The account in the settings
// tells what was done: an import, a page count or the reason for a skip.
const std::string_view SCHEMA = vekra_crawldb::LIGHTHOUSE_SCHEMA;

namespace {

std::string text_of(const Json& v) { return core::json::as_text(v, core::json::NullText::Empty); }

void set_account(core::sqlite::Db& db, const std::string& value) {
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::LIGHTHOUSE, value);
}

void store_report(core::sqlite::Db& db, vekra_bodies::FramePacker& packer, const std::string& url,
                  const std::string& family, const Json& lhr, int64_t ms) {
  // Compacting comes before the write, so a report of the wrong shape throws and leaves no row.
  const Json c = compact(lhr);
  vekra_crawldb::stages::put_lighthouse(db, {url, family, "ok", text_of(c["final"]), text_of(c["v"]), text_of(c["ff"]),
                                             ms, stored_form(c, packer), core::time::now()});
}

void store_error(core::sqlite::Db& db, const std::string& url, const std::string& family, const std::string& error,
                 int64_t ms) {
  vekra_crawldb::stages::put_lighthouse(db, {.url = url,
                                             .family = family,
                                             .state = "error: " + error,
                                             .ms = ms,
                                             .report = std::nullopt,
                                             .ran_at = core::time::now()});
}

// Gives the reason both in the settings and on the output; main returns right after it without an
// error.
void skip(core::sqlite::Db& db, const std::string& why) {
  set_account(db, "skipped: " + why);
  core::out::line("@LIGHTHOUSE skipped: " + why);
}

// The saved report of one file: its lighthouseResult, else the whole object.
const Json& report_in(const Json& doc) {
  // The result refers into doc, so doc must outlive it. A lighthouseResult that is present but
  // null is returned too, and import_reports refuses it.
  auto it = doc.find("lighthouseResult");
  return it != doc.end() ? *it : doc;
}

std::string address_of(const Json& lhr) {
  // requestedUrl wins; finalUrl serves when that is missing, empty or not a text.
  for (const char* k : {"requestedUrl", "finalUrl"}) {
    auto it = lhr.find(k);
    if (it != lhr.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  }
  return "";
}

void import_reports(core::sqlite::Db& db, vekra_bodies::FramePacker& packer, const std::string& folder) {
  const std::vector<std::string> names = json_names(folder);
  // One transaction for the whole folder: a file that is no usable JSON object throws, and none of
  // the reports before it is kept.
  core::sqlite::Transaction tx(db);
  long count = 0;
  for (const auto& name : names) {
    const fs::path path = fs::path(folder) / name;
    const std::string text = core::fs::read_file(path);
    if (!core::text::is_utf8(text)) throw core::Error("ValueError", path.string() + " is not UTF-8 text");
    const Json doc = core::json::parse_nested(text, MAX_NESTING);
    if (!doc.is_object()) throw core::Error("ValueError", path.string() + " holds no JSON object");
    const Json& lhr = report_in(doc);
    if (!lhr.is_object()) throw core::Error("ValueError", path.string() + ": lighthouseResult is not an object");
    const std::string url = address_of(lhr);
    // A report without an address cannot be tied to a page; it is passed over and not counted.
    if (url.empty()) continue;
    store_report(db, packer, url, "imported", lhr, 0);
    ++count;
  }
  set_account(db, "imported " + std::to_string(count) + " reports");
  tx.commit();
  core::out::line(std::to_string(count) + " saved Lighthouse reports read from " + folder);
}

Sample read_list(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw core::Error("FileNotFoundError", "cannot read the address list " + path);
  Sample out;
  std::string line;
  while (std::getline(f, line)) {
    std::string u = core::text::strip(line);
    // Blank lines are dropped, but an address listed twice stays twice and is measured twice.
    if (!u.empty()) out.emplace_back(std::move(u), "list");
  }
  return out;
}

void field_data(core::sqlite::Db& db, const Options& o, const Config& cfg) {
  // Saved answers take precedence over a key, and with neither the step does nothing.
  if (!o.crux_saved.empty()) {
    saved_crux(db, o.crux_saved);
    return;
  }
  if (o.crux_key.empty()) return;
  auto start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
  if (!start) throw core::Error("KeyError", "the crawl database has no start address (settings key 'start')");
  crux(db, o.crux_key, vekra_crawldb::stages::lighthouse_ok_urls(db), origin_of(*start), cfg.crux_endpoint);
}

}  // namespace

const core::args::Table& Options::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_lighthouse";
    t.width = 118;
    t.args = {a::integer("--per-family", 1), a::integer("--max", 25), a::text("--urls", ""), a::text("--reports", ""),
              a::integer("--timeout", 45),
              a::text("--crux-key", nullptr,
                      "a Google API key with the Chrome UX Report API on (the app reads the keychain item "
                      "vekra-crux-key)"),
              a::text("--crux-responses", "", "a folder of saved Chrome UX Report answers instead of asking the API"),
              a::pos("run")};
    // Its refusals carry the whole help.
    t.rules.refuse = [](const std::string& problem) {
      // Options::table() is called when a refusal happens, after the static table has been built;
      // a call during the building would enter its own initialization again.
      throw core::UsageError(a::help(Options::table()) + "\nvekra_lighthouse: error: " + problem);
    };
    t.rules.help = [] { throw core::ExitRequest(a::help(Options::table()), 0); };
    return t;
  }();
  return t;
}

std::vector<std::string> Options::to_argv() const {
  Json v = {{"run", run},         {"per_family", per_family}, {"max", cap},
            {"urls", urls},       {"reports", reports},       {"timeout", timeout},
            {"crux_responses", crux_saved}};
  // An empty key is left out because parse_args would take an empty text as given and no longer
  // look at the environment.
  if (!crux_key.empty()) v["crux_key"] = crux_key;
  return core::args::to_argv(table(), v);
}

// Passes no environment key, so the result depends on the arguments alone.
Options Options::from_argv(const std::vector<std::string>& args) { return parse_args(args, nullptr); }

Options parse_args(const std::vector<std::string>& args, const char* env_key) {
  const Json v = core::args::parse(Options::table(), args);
  Options o;
  o.run = v["run"].get<std::string>();
  o.per_family = v["per_family"].get<long>();
  o.cap = v["max"].get<long>();
  o.urls = v["urls"].get<std::string>();
  o.reports = v["reports"].get<std::string>();
  o.timeout = v["timeout"].get<long>();
  // A key on the command line wins over the environment even when it is empty; only the null
  // default lets env_key in.
  o.crux_key = v["crux_key"].is_string() ? v["crux_key"].get<std::string>() : env_key ? env_key : "";
  o.crux_saved = v["crux_responses"].get<std::string>();
  return o;
}

std::string chrome_program() {
  if (auto p = vekra_paths::chrome_path()) return *p;
  return "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
}

Sample crawl_sample(const std::string& run, long per_family, long cap) {
  vekra_crawldb::Crawl c(run);
  // The name of a page's template serves as its family.
  return sample_of(c, per_family, cap, [](std::string_view u, const core::html::Document* d) {
    return vekra_templates::template_of_doc(u, d).name;
  });
}

void main(const Options& o, const Config& cfg) {
  auto db = core::sqlite::open_rw(o.run + "/crawl.sqlite");
  db.exec(SCHEMA);
  vekra_bodies::FramePacker packer(LEVEL);  // one compressor for every report of the process
  // An import needs neither Lighthouse nor Chrome, so it finishes before they are looked for.
  if (!o.reports.empty()) {
    import_reports(db, packer, o.reports);
    field_data(db, o, cfg);
    return;
  }
  // An address list wins over a sampler given in the Config, and that wins over the sample of the
  // crawl. With a list, per_family and cap play no part in the choice.
  const Sample todo = !o.urls.empty() ? read_list(o.urls)
                      : cfg.sample    ? cfg.sample(o.run, o.per_family, o.cap)
                                      : crawl_sample(o.run, o.per_family, o.cap);
  const auto cmd = cfg.find_tool ? cfg.find_tool() : lighthouse_cmd(cfg.tools);
  if (!cmd) {
    skip(db, "Lighthouse is not installed on " + std::string(vekra_paths::THIS) +
                 " (it needs Node.js; npm install in tools/)");
    return;
  }
  std::error_code ec;
  // With ec, a failed look at the path counts as a missing Chrome instead of throwing.
  if (!fs::exists(cfg.chrome, ec)) {
    skip(db, std::string(vekra_paths::CHROME_MISSING));
    return;
  }
  set_account(db, std::to_string(todo.size()) + " pages, up to " + std::to_string(o.per_family) + " per page family");
  core::out::line("Lighthouse on " + std::to_string(todo.size()) + " pages");
  const RunSetup setup{cfg.chrome, cfg.as_root};
  // No transaction is opened round the loop, so the row of one page does not wait for the pages
  // after it.
  for (const auto& [url, family] : todo) {
    RunResult r;
    try {
      r = run_one(*cmd, url, o.timeout, setup);
    } catch (const TimedOut&) {
      // The time stored is worked out from the option and not measured: a timeout of 45 gives
      // 180000 ms.
      r = RunResult{nullptr, o.timeout * 4000, "timed out"};
    }
    if (r.report.is_object()) {
      auto re = r.report.find("runtimeError");
      // A report can arrive and still name a runtimeError; its message replaces r.error and turns
      // the page into an error row. An empty runtimeError object is ignored.
      if (re != r.report.end() && re->is_object() && !re->empty()) {
        auto m = re->find("message");
        r.error = core::text::cut(m == re->end() || m->is_null() ? "runtime error" : text_of(*m), 200);
      }
    }
    std::string outcome;
    // A run that gave neither a usable report nor an error falls to the other branch and is
    // recorded as "no report".
    if (r.report.is_object() && !r.report.empty() && r.error.empty()) {
      store_report(db, packer, url, family, r.report, r.ms);
      outcome = "ok";
    } else {
      if (r.error.empty()) r.error = "no report";
      store_error(db, url, family, r.error, r.ms);
      outcome = r.error;
    }
    core::out::line("  " + url + " " + family + ": " + outcome + " in " + std::to_string(r.ms) + " ms");
  }
  field_data(db, o, cfg);
}

// Returns 0 after a skip and after failed pages too; a refused command line leaves as an
// exception. The environment is read here, which keeps parse_args independent of it.
int main(const std::vector<std::string>& args, const Config& cfg) {
  main(parse_args(args, std::getenv("VEKRA_CRUX_KEY")), cfg);
  return 0;
}

}  // namespace vekra_lighthouse
