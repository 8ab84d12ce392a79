// The recheck and AI-review jobs over a stored crawl.
#include <chrono>
#include <filesystem>

#include "app/bridge/base/names.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "core/errors.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "vekra_settings/vekra_settings.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// A missing key and a value that is not a string both give "", so callers cannot tell them apart.
std::string text_opt(const core::Json& opts, const char* key) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string crawl_folder(const core::Json& opts) { return stored_crawl(text_opt(opts, "run")); }

void wake(const std::string& run) {
  if (const auto& f = ctx().services.follow_wake) f(run);
}

}  // namespace

void job_recheck(const core::Json& opts) {
  const std::string run = crawl_folder(opts);
  // The hold comes before any write: a second job on the same crawl is refused here and leaves the
  // holder's job.json as it was.
  hold_crawl(run);
  refuse_damaged(run);
  const std::string host = host_of_run(run);
  core::Json switches;
  // Settings are read before job.json is written, so unreadable ones end the job with one sentence
  // and nothing to clean up.
  try {
    core::Json settings = vekra_settings::load(ctx().DATA);
    core::Json eff = vekra_settings::for_property(settings, host);
    auto it = eff.find("checks");
    switches = it != eff.end() && it->is_object() ? *it : core::Json::object();
  } catch (const core::Error& e) {
    if (e.kind() == "ValueError") throw core::ExitRequest(vekra_settings::unreadable_sentence(ctx().DATA, e.what()));
    throw core::ExitRequest(std::string("crawl-settings.json cannot be read: ") + e.what());
  } catch (const std::exception& e) {
    throw core::ExitRequest(std::string("crawl-settings.json cannot be read: ") + e.what());
  }
  store_switches(run, switches);
  listen_for_stop();
  Context& c = ctx();
  c.JOB["kind"] = "recheck";
  c.JOB["host"] = host;
  job_file(run);
  wake(run);
  // Runs on success and on failure. The error_code overload keeps a failed removal from throwing,
  // which in the catch block would replace the job's own exception.
  auto clean_up = [&] {
    auto f = c.JOB.find("file");
    std::error_code ec;
    if (f != c.JOB.end() && f->is_string()) fs::remove(f->get<std::string>(), ec);
    wake(run);
  };
  try {
    auto src = opts.find("sources");
    if (src != opts.end() && src->is_boolean() && src->get<bool>()) {
      step(1, 3, "reading the connected services for " + host);
      auto cap_it = opts.find("dataforseo");
      // In bridge::sources a cap of 0 leaves DataForSEO out, and a larger one is held to 50: 80
      // becomes 50.
      double cap = cap_it != opts.end() && cap_it->is_number() ? cap_it->get<double>() : 0.0;
      if (const auto& sources = c.services.sources) sources(run, host, cap);
      else core::out::info("data sources: reading the connected services is not part of this build");
      checks_and_tickets(run, 2, 3);
    } else {
      checks_and_tickets(run, 1, 2);
    }
  } catch (...) {
    clean_up();
    throw;
  }
  clean_up();
  if (const auto& extras = c.services.extract_after) extras(run);
  // A stop during the checks also gets here without an exception, so the count decides: only a run
  // nobody stopped clears the mark, including one left by an earlier run.
  if (STOP.n.load() == 0) {
    auto db = vekra_crawldb::open_job(crawl_db(run));
    core::sqlite::Transaction tx(db);
    vekra_crawldb::settings::erase(db, vekra_crawldb::settings::CHECKS_STOPPED);
    tx.commit();
  }
  // Comes after clean_up: while job.json exists the catalogue reads the crawl as running, and
  // summary would return that state.
  core::out::result(summary(run));
}

void job_aireview(const core::Json& opts) {
  const std::string run = crawl_folder(opts);
  hold_crawl(run);
  refuse_damaged(run);
  listen_for_stop();
  step(1, 1, "AI review: a local AI model reads HTML pages for the checks that need judgment");
  ai_review(run);
  core::out::result(summary(run));
}

}  // namespace bridge
