// The data-sources phase: the connected services read one after another
// (Search Console, Analytics 4, Bing, Clarity, DataForSEO), each only when
// its credentials are stored, then the site's imported data files for the
// sources that were not read live. No failing source ends the job: it is
// said in one line and, for the Google sources, kept in the crawl as "not
// connected" so the checks report the gap and the next crawl asks again.
//
// Credentials are only tested for presence here; the child modules read
// them. A property or an account goes on the child's command line or in its
// environment as one whole argument or value, never through a shell.
#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/bridge/archive/archive.h"
#include "app/bridge/base/base.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_secrets/vekra_secrets.h"
#include "vekra_sources/vekra_sources.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr double GOOGLE_QUIET = 1200;
constexpr double CLARITY_QUIET = 600;
constexpr double DFS_CAP = 50.0;

// The sources that data files can be imported for, with their labels.
const std::pair<const char*, const char*> IMPORT_SOURCES[] = {
    {"gsc", "Google Search Console"},
    {"ga4", "Google Analytics 4"},
    {"bing", "Bing Webmaster Tools"},
    {"clarity", "Microsoft Clarity"},
};

const char* title_of(const std::string& name) {
  if (name == "gsc") return "Reading Google Search Console data";
  if (name == "ga4") return "Reading Google Analytics data";
  if (name == "bing") return "Reading Bing Webmaster Tools data";
  if (name == "dataforseo") return "Asking DataForSEO";
  return "Reading Microsoft Clarity data";
}

bool stored(const char* item) {
  auto v = vekra_secrets::secret_get(item);
  return v && !v->empty();
}

std::string site_key(std::string host) {
  host = core::text::lower(host);
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return host;
}

// The site folder of the DataForSEO lists: the search data archive's key
// of the host, so the tracked searches are read where the archive writes
// them ("www." and the port kept).
std::string dfs_site(const std::string& host) { return archive::archive_key(host); }

bool not_connected(const std::string& status) { return status.rfind("not connected", 0) == 0; }

}  // namespace

DataImportApply& data_import_apply() {
  static DataImportApply apply;
  return apply;
}

std::string dfs_prompts_file(const std::string& host) {
  return (fs::path(ctx().DATA) / "dataforseo" / dfs_site(host) / "prompts.txt").string();
}
std::string dfs_searches_file(const std::string& host) {
  return (fs::path(ctx().DATA) / "gsc" / dfs_site(host) / "tracked.json").string();
}

void sources(const std::string& run, const std::string& host, double dfs) {
  // 1-2. The site's connections.
  Json sites = Json::object();
  if (auto text = core::fs::try_read(fs::path(ctx().RUNS) / "_connections.json")) {
    Json doc = core::json::try_parse(*text);
    if (!doc.is_discarded() && doc.is_object()) {
      auto it = doc.find("sites");
      if (it != doc.end() && it->is_object()) sites = *it;
    }
  }
  Json entry = Json::object();
  if (auto it = sites.find(site_key(host)); it != sites.end() && it->is_object()) entry = *it;
  const std::string account = core::json::text_member(entry, "account");

  // 3-6. The jobs, always in this order.
  struct Job {
    std::string name;
    vekra_sources::Args args;  // unused for Clarity, which is its own module
  };
  std::vector<Job> jobs;
  auto job_of = [&run](const char* name) {
    Job j{name, {}};
    j.args.run = run;
    j.args.source = name;
    return j;
  };
  if (stored("vekra-google-token")) {
    for (const char* name : {"gsc", "ga4"})
      if (auto p = core::json::text_member(entry, name); !p.empty()) {
        Job j = job_of(name);
        j.args.options.property = p;
        jobs.push_back(std::move(j));
      }
  }
  if (stored("vekra-bing-key")) jobs.push_back(job_of("bing"));
  if (stored("vekra-clarity-token")) jobs.push_back(job_of("clarity"));
  if (dfs > 0 && stored("vekra-dataforseo")) {
    Job j = job_of("dataforseo");
    // The cap in whole cents.
    j.args.options.max_cost = std::round(std::min(dfs, DFS_CAP) * 100) / 100;
    std::error_code ec;
    if (auto f = dfs_prompts_file(host); fs::exists(f, ec)) j.args.options.prompts = f;
    if (auto f = dfs_searches_file(host); fs::exists(f, ec)) j.args.options.searches = f;
    jobs.push_back(std::move(j));
  }

  // Running them, one after another.
  std::vector<std::string> tried;
  for (const auto& job : jobs) {
    const std::string& name = job.name;
    const bool google = name == "gsc" || name == "ga4";
    tried.push_back(name);
    std::string title = title_of(name);
    if (google) {
      if (!account.empty()) title += " (" + account + ")";
      title += " for " + job.args.options.property;
    }
    core::out::tag("PHASE", {"Data Sources", title});
    EngineOptions o;
    std::vector<std::string> argv;
    if (name == "clarity") {
      vekra_clarity::Args a;
      a.cmd = "crawl";
      a.arg = run;
      argv = module_argv("vekra_clarity", a.to_argv());
      o.quiet = CLARITY_QUIET;
    } else {
      argv = module_argv("vekra_sources", job.args.to_argv());
      if (google) {
        o.quiet = GOOGLE_QUIET;
        if (!account.empty()) o.env["VEKRA_GOOGLE_ACCOUNT"] = account;
      }
    }
    std::string why;
    try {
      engine_call()(argv, o);
      continue;
    } catch (const Stalled& e) {
      why = "no answer for " + std::to_string(e.secs / 60) + " minutes";
    } catch (const ModuleMissing& e) {
      why = e.module + " is not part of this build";
    } catch (const core::ExitRequest& e) {
      why = e.what();
    }
    core::out::info(name + ": " + why + " (the crawl goes on; its checks say what is missing)");
    if (google) source_not_read(run, name, why);
  }
  data_imports(run, tried);
}

void source_not_read(const std::string& run, const std::string& name, const std::string& why) {
  if (name != "gsc" && name != "ga4") throw std::invalid_argument("source_not_read: not a Google source: " + name);
  const std::string label = name == "gsc" ? "Google Search Console" : "Google Analytics";
  try {
    auto db = vekra_crawldb::open_job(crawl_db(run));
    core::sqlite::Transaction tx(db);
    namespace settings = vekra_crawldb::settings;
    const settings::Text key = name == "gsc" ? settings::SOURCE_GSC : settings::SOURCE_GA4;
    const std::string failed = std::string(key.name) + "_failed";
    const std::string now = settings::get(db, key).value_or("");
    if (now.empty() || not_connected(now)) {
      settings::put(db, key,
                    "not connected: " + label + " was not read (" + core::text::cut(why, 160) +
                        "); the next crawl asks again");
      settings::put(db, settings::Text{failed}, "all");
    }
    tx.commit();
  } catch (const core::sqlite::Error&) {
    // The note has been printed; the crawl's checks read what is there.
  }
}

void data_imports(const std::string& run, const std::vector<std::string>& read) {
  auto note = [](const std::string& what) {
    core::out::info("imported files: " + what + " (the crawl goes on; their checks say what is missing)");
  };
  try {
    std::vector<std::string> kept;
    {
      auto db = vekra_crawldb::open_job(crawl_db(run));
      core::sqlite::Transaction tx(db);
      for (const auto& name : read) {
        bool importable = false;
        for (auto [src, label] : IMPORT_SOURCES) importable = importable || name == src;
        if (!importable) continue;
        namespace settings = vekra_crawldb::settings;
        const std::string key = "source_" + name, file = key + "_file", capped = key + "_capped";
        const std::string status = settings::get(db, settings::Text{key}).value_or("");
        if (status.empty() || not_connected(status)) continue;
        kept.push_back(name);
        settings::erase(db, settings::Text{file});
        settings::erase(db, settings::Text{capped});
      }
      tx.commit();
    }
    const auto& apply = data_import_apply();
    if (!apply) {
      note("the data-file import is not part of this build yet");
      return;
    }
    Json done = apply(run, kept);
    for (auto [src, label] : IMPORT_SOURCES) {
      auto it = done.find(src);
      if (it == done.end() || !it->is_string() || *it == "removed") continue;
      core::out::tag("PHASE", {"Data Sources", std::string(label) + " " + it->get<std::string>()});
    }
  } catch (const core::Error& e) {
    // The database, a kept file that does not read, or its refusal.
    note(e.what());
  } catch (const std::system_error& e) {
    note(e.what());
  } catch (const core::ExitRequest& e) {
    note(e.what());
  } catch (const core::json::ParseError& e) {
    note(e.what());
  } catch (const Json::exception& e) {
    note(e.what());
  }
}

}  // namespace bridge
