// The backlinks process: the key, the page choice, the batches, the rows
// and the summary.
#include <cmath>

#include "core/errors.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_backlinks/vekra_backlinks.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_backlinks {

namespace fs = std::filesystem;

// Built once, on the first call. The check and the help refer back to Args::table, which must not
// be called while the table is still being built: that would re-enter the initialisation of the
// static. The check does so only when it runs, during a parse.
const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_backlinks";
    t.positionals_first = true;
    std::vector<std::string> names;
    for (const auto& p : PROVIDERS) names.emplace_back(p.key);
    a::Arg run = a::meta(a::pos("run"), "RUN");
    run.help = "the crawl folder";
    t.args = {run, a::required(a::one_of(a::text("--provider", nullptr, "the provider to read from"), names)),
              a::integer("--limit", 500, "the most pages to read (0: every candidate)")};
    // Works on the raw text, so whatever begins with a minus sign is refused, "-0" included.
    t.rules.check = [](const a::Arg& arg, const std::string& text) {
      if (arg.name == "--limit" && text.starts_with("-"))
        throw core::UsageError(a::usage(Args::table()) + "\nvekra_backlinks: error: argument --limit: " +
                               "must be 0 or more: " + core::text::literal(text));
    };
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

// The member names here must stay those of the table's arguments and those from_argv reads, or a
// command line built here would not parse back to equal Args.
std::vector<std::string> Args::to_argv() const {
  return core::args::to_argv(table(), Json{{"run", run}, {"provider", provider}, {"limit", limit}});
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  Args a;
  a.run = v["run"].get<std::string>();
  a.provider = v["provider"].get<std::string>();
  a.limit = v["limit"].get<long long>();
  return a;
}

namespace {

// The provider's record of a page: under the URL itself, else without its
// trailing slashes, else with one slash added.
const Json* record_of(const Metrics& m, const std::string& url) {
  for (const std::string& form : {url, core::text::rstrip(url, "/"), url + "/"}) {
    auto it = m.find(form);
    if (it != m.end()) return &it->second;
  }
  return nullptr;
}

void progress(size_t done, size_t of) { core::out::tag("BL", {std::to_string(done), std::to_string(of)}); }

}  // namespace

int main(const std::vector<std::string>& args, const Services& s) {
  const Args a = Args::from_argv(args);
  // The parser offers just the names in PROVIDERS, so the lookup has an entry to find.
  const Provider& p = *provider(a.provider);
  const fs::path run(a.run);
  // An unset getter, a missing key and an empty key all end in the same stop, before the crawl is
  // opened or a request is made.
  const auto key = s.secrets.get ? s.secrets.get(std::string(p.item)) : std::nullopt;
  if (!key || key->empty())
    throw core::ExitRequest("no " + std::string(p.name) + " key: add it in Settings, Connections");

  // pick_urls closes its own read-only connection before it returns, so it is gone when the
  // writing one opens below. An empty choice stops here, with nothing staged.
  const Picked picked = pick_urls(run, a.limit);
  if (picked.urls.empty()) throw core::ExitRequest("this crawl has no URL with a response");

  // The rows of this reading are staged batch by batch and replace the
  // earlier reading's rows and summary only once every batch is in, so a
  // refused key or a failure part-way leaves the earlier reading whole.
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), false, std::chrono::seconds(5));
  vekra_crawldb::backlinks::begin(db);

  const Fetch fetch = FETCH(p.key);
  const size_t n = picked.urls.size();
  int64_t found = 0;
  const double started = core::time::monotonic();
  progress(0, n);
  // With 230 URLs and a batch of 100 the ranges are 0 to 100, 100 to 200 and 200 to 230. A
  // provider's batch must be above 0, or i would never advance.
  for (size_t i = 0; i < n; i += p.batch) {
    const size_t end = std::min(n, i + p.batch);
    const std::vector<std::string> batch(picked.urls.begin() + static_cast<std::ptrdiff_t>(i),
                                         picked.urls.begin() + static_cast<std::ptrdiff_t>(end));
    // The request comes before the transaction: Immediate takes SQLite's write lock at once, and a
    // request with its retries and waits would otherwise hold it throughout.
    const Metrics got = fetch(s.client, *key, batch);
    core::sqlite::Transaction t(db, core::sqlite::Begin::Immediate);
    for (const auto& url : batch) {
      const Json* rec = record_of(got, url);
      if (!rec) continue;
      // Stored under the crawl's own URL, not the form the provider used, so the row matches the
      // crawl's page. Pages without a record are neither staged nor counted.
      vekra_crawldb::backlinks::stage(db, p.key, url, core::json::dumps(*rec), core::time::now());
      ++found;
    }
    t.commit();
    progress(end, n);
  }

  // Of 1300 candidates with a limit of 500 and records for 480, urls is 500, found 480 and of
  // 1300.
  const Json summary = {{"provider", std::string(p.key)},
                        {"name", std::string(p.name)},
                        {"rating", std::string(p.rating)},
                        {"urls", n},
                        {"found", found},
                        {"of", picked.candidates},
                        {"on", core::time::now()}};
  vekra_crawldb::backlinks::publish(db, core::json::dumps(summary));
  // Taken from the monotonic clock, so a change of the system time does not distort it. The
  // duration goes only into the printed line; the rating label and the time of reading go only
  // into the stored summary.
  const double seconds = std::nearbyint(core::time::monotonic() - started);
  core::out::line(core::json::dumps(Json{{"provider", std::string(p.key)},
                                         {"name", std::string(p.name)},
                                         {"urls", n},
                                         {"found", found},
                                         {"of", picked.candidates},
                                         {"seconds", static_cast<int64_t>(seconds)}}));
  return 0;
}

}  // namespace vekra_backlinks
