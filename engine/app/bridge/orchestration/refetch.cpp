// The refetch job: chosen URLs of a stored crawl fetched again by the
// crawler in resume mode without discovery, every other waiting URL held
// meanwhile and given back afterwards, then the checks, the tickets and the
// after-crawl extraction so every report reflects the new answers.
//
// The job refuses while the crawl's own job or another crawl of the site
// runs, and keeps a job.json (kind "refetch") from the moment it decides to
// fetch until it ends, made under the crawl-start lock, so no crawl or
// resume starts on the same database meanwhile.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "app/bridge/state/run_folder.h"
#include "core/errors.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

std::string text_opt(const Json& opts, const char* key) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_string() ? it->get<std::string>() : "";
}

std::vector<std::string> chosen(core::sqlite::Db& db, const std::string& which, const Json& opts) {
  if (which == "failed") return vekra_crawldb::crawler::failed_urls(db);
  if (which == "5xx") return vekra_crawldb::crawler::urls_answered(db, 500, 599);
  if (which == "4xx") return vekra_crawldb::crawler::urls_answered(db, 400, 499);
  std::vector<std::string> out;
  if (auto it = opts.find("url"); it != opts.end() && it->is_array())
    for (const auto& u : *it)
      if (u.is_string()) out.push_back(u.get<std::string>());
  const std::string file = text_opt(opts, "urls");
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    if (!in || fs::is_directory(file, ec))
      throw core::ExitRequest("cannot read the URL file " + file + ": " + std::strerror(errno ? errno : ENOENT));
    std::string line;
    while (std::getline(in, line)) {
      std::string u = core::text::strip(line);
      if (!u.empty()) out.push_back(std::move(u));
    }
    if (in.bad()) throw core::ExitRequest("cannot read the URL file " + file);
  }
  return out;
}

std::string agent_of(const std::string& stored) {
  for (auto k : AGENT_KEYS)
    if (k == stored) return stored;
  return "vekrabot";
}

}  // namespace

void job_refetch(const Json& opts) {
  // 1. The crawl folder.
  const std::string run = stored_crawl(text_opt(opts, "run"));
  refuse_damaged(run);
  std::string which = text_opt(opts, "which");
  if (which.empty()) which = "failed";

  // 2-5. The settings and the chosen addresses, once each.
  std::string start, agent;
  std::optional<double> kept_rps;
  std::vector<std::string> urls;
  {
    auto db = vekra_crawldb::open_job(crawl_db(run));
    start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START).value_or("");
    agent = agent_of(vekra_crawldb::settings::get(db, vekra_crawldb::settings::AGENT).value_or(""));
    const auto rps = vekra_crawldb::settings::text_of(db, vekra_crawldb::settings::RPS);
    if (auto r = core::text::parse_number(core::text::strip(rps.value_or(""))); r && std::isfinite(*r) && *r > 0)
      kept_rps = *r;
    std::set<std::string> seen;
    for (auto& u : chosen(db, which, opts))
      if (seen.insert(u).second) urls.push_back(std::move(u));
  }
  if (urls.empty()) throw core::ExitRequest("no URL to re-crawl");

  // No other job may work on this database or crawl this site meanwhile.
  Context& c = ctx();
  std::string host;
  try {
    host = host_of(start);
  } catch (const core::Error&) {
  }
  {
    data_lock lock("crawl-start");
    std::lock_guard held(lock);
    hold_crawl(run);
    if (job_alive(run)) throw core::ExitRequest("This crawl is running now: refetch its URLs once it has ended.");
    if (!host.empty() && !same_site_running(host, run).is_null())
      throw core::ExitRequest("A crawl of " + host +
                              " is running now: Vekra never crawls one site twice at once. Refetch once it ends.");
    c.JOB["kind"] = "refetch";
    c.JOB["host"] = host;
    job_file(run);
  }

  try {
    // 6. The step line.
    step(1, 3,
         "re-crawling " + core::text::group_thousands(static_cast<long long>(urls.size())) + " URLs of " + start +
             " (" + which + ")");
    // 7. Every waiting URL held, the chosen ones queued afresh.
    {
      auto db = vekra_crawldb::open_job(crawl_db(run));
      core::sqlite::Transaction tx(db);
      vekra_crawldb::crawler::hold_waiting(db);
      const bool links = db.table_exists("links");
      for (const auto& u : urls) vekra_crawldb::crawler::queue_again(db, u, links);
      tx.commit();
    }
    // 8-10. The crawler on the queued URLs only.
    listen_for_stop();
    // The asked rate, else the pace the crawl had, else 2 a second; an own-site
    // crawl keeps its higher bound.
    double raw = 2.0;
    if (auto it = opts.find("rps"); it != opts.end() && it->is_number()) raw = it->get<double>();
    else if (kept_rps) raw = *kept_rps;
    vekra_crawl::Args crawl;
    crawl.start = start;
    crawl.out = run;
    crawl.resume = true;
    crawl.no_discover = true;
    crawl.rps = vekra_settings::pace(raw, crawl_opts(run).own_site);
    crawl.agent = agent;
    EngineOptions eo;
    eo.stop_if = [] { return STOP.n.load() != 0; };
    eo.env["VEKRA_LIVE"] = "1";
    engine(module_argv("vekra_crawl", crawl.to_argv()), eo);
    // 11. The held URLs back in the queue.
    {
      auto db = vekra_crawldb::open_job(crawl_db(run));
      core::sqlite::Transaction tx(db);
      vekra_crawldb::crawler::release_held(db);
      tx.commit();
    }
    if (STOP.n.load() != 0) mark_stopped(run, "crawling");
    // 12. Checks, tickets, extraction.
    checks_and_tickets(run, 2, 3);
    if (const auto& extract = c.services.extract_after) extract(run);
    else core::out::info("custom extractions: not part of this build yet");
  } catch (...) {
    remove_job_file();
    throw;
  }
  remove_job_file();
  // 13. The result.
  Json rec = summary(run);
  rec["refetched"] = static_cast<long long>(urls.size());
  core::out::result(rec);
}

}  // namespace bridge
