// Test support of the data sources: a secret store in memory (that can
// refuse writes as Windows' Credential Manager does), Services pointed at
// the stand-ins, fixture crawls, and a harness that runs one source the way
// the sources command does (open crawl.sqlite, run the schema, one Calls,
// the source, one commit).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "checks/base/base.h"
#include "vekra_crawl/vekra_crawl.h"
#include "core/sqlite.h"
#include "tests/fakes/google_bing.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_sources/vekra_sources.h"

namespace sources_test {

namespace fs = std::filesystem;
using core::Json;

struct MemorySecrets {
  std::map<std::string, std::string> items;
  std::map<std::string, std::string> labels;
  // Refuses values longer than this many bytes (0: no limit).
  size_t limit = 0;
  std::string last;

  vekra_sources::Secrets bind() {
    vekra_sources::Secrets s;
    s.get = [this](const std::string& item) -> std::optional<std::string> {
      auto it = items.find(item);
      // An item stored as "" reads as absent.
      if (it == items.end() || it->second.empty()) return std::nullopt;
      return it->second;
    };
    s.set = [this](const std::string& item, const std::string& value, const std::string& label) {
      // Two bytes are counted for each byte of the value, as for ASCII text held in UTF-16. With a
      // limit of 2560, 1280 characters fit and 1281 are refused; a refusal leaves the old value in
      // place.
      if (limit && value.size() * 2 > limit) {
        last = "the value is too long for the Credential Manager (" + std::to_string(value.size() * 2) + " of " +
               std::to_string(limit) + " bytes)";
        return false;
      }
      items[item] = value;
      labels[item] = label;
      last.clear();
      return true;
    };
    s.del = [this](const std::string& item) { items.erase(item); };
    s.last_error = [this] { return last; };
    return s;
  }
};

// The crawl view the engine builds from the check base.
inline vekra_sources::CrawlView crawl_view(const std::string& run) {
  // Both functions below hold this crawl, so it lives as long as the view does. The lists, by
  // contrast, are filled once here and do not follow later changes to the database.
  auto c = std::make_shared<checks::base::Crawl>(run);
  vekra_sources::CrawlView v;
  v.indexable = c->indexable().items();
  for (const auto& [u, n] : c->inlinks_all()) v.inlinks[u] = n;
  auto db = core::sqlite::open_ro((fs::path(run) / "crawl.sqlite").string());
  for (auto& r : db.query("SELECT url FROM responses")) v.fetched.push_back(std::get<std::string>(r[0]));
  v.text = [c](const std::string& u) -> std::string {
    auto raw = c->raw(u);
    // A page without a stored body and one that cannot be parsed both give "", so one bad page
    // does not stop a source.
    if (!raw || raw->empty()) return "";
    try {
      return checks::base::body_text(vekra_crawl::parse_html(*raw, c->encoding(u, *raw)));
    } catch (const std::exception&) {
      return "";
    }
  };
  v.heads = [c](const std::string& u) -> std::pair<std::string, std::string> {
    const auto r = c->resp(std::string_view(u));
    if (!r) return {};
    return {std::string(r->title), std::string(r->h1)};
  };
  return v;
}

// Declares secrets before sv, so the store is still there when the functions that point into it
// are destroyed.
struct World {
  vekra_test::fakes::GoogleBing fakes;
  MemorySecrets secrets;
  vekra_sources::Services sv;
  fs::path data;

  World() {
    data = vekra_test::fresh_dir("sources-data");
    sv.endpoints = vekra_sources::endpoints_from(fakes.env());
    sv.secrets = secrets.bind();
    sv.data_dir = data.string();
    sv.crawl = crawl_view;
    // Waits between tries return at once, which keeps tests of repeated calls quick.
    sv.sleep = [](double) {};
    sv.body_text = [](const core::html::Document& d) { return checks::base::body_text(d); };
  }

  // A stored account whose refresh token the stand-in takes.
  void signed_in(const std::string& email = "owner@example.test") {
    Json store = vekra_sources::google_store(sv.secrets);
    store["accounts"][email] =
        Json{{"client_id", "cid"}, {"client_secret", "cs"}, {"refresh_token", "rt-" + email}, {"email", email}};
    vekra_sources::google_store_write(sv.secrets, store);
    fakes.allow_refresh("rt-" + email);
  }
};

// A crawl of site.test with a few indexable pages.
inline fs::path fixture_crawl(const std::string& name, const std::string& start = "https://site.test/") {
  fs::path run = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(run, start);
  // Drops the last character, so start must end in a slash; otherwise the host or path loses a
  // letter.
  std::string root = start.substr(0, start.size() - 1);
  for (int i = 0; i < 3; ++i)
    f.page({.url = root + "/p/" + std::to_string(i),
            .body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body><h1>P</h1></body></html>"});
  // The links give the pages different counts: two into /p/2, one into /p/1 and none into /p/0.
  f.link(root + "/p/0", root + "/p/2");
  f.link(root + "/p/1", root + "/p/2");
  f.link(root + "/p/2", root + "/p/1");
  f.finish();
  return run;
}

// Picks the pull in run_source. A new value needs its own case there, or the run commits without
// calling a source.
enum class Source { gsc, ga4, bing, dataforseo, feed, entities };

// Steps 4.1 to 4.6 of the sources command: the database, the schema, one
// caller, the source, one commit.
inline void run_source(World& w, const fs::path& run, Source s, const vekra_sources::PullOptions& a,
                       vekra_sources::Calls::Options co = {}) {
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
  // The schema runs on each call, so several sources can be run in turn on one crawl.
  db.exec(vekra_sources::SCHEMA());
  vekra_sources::Calls calls(std::move(co));
  switch (s) {
    case Source::gsc:
      vekra_sources::gsc(w.sv, db, run.string(), a, calls);
      break;
    case Source::ga4:
      vekra_sources::ga4(w.sv, db, run.string(), a, calls);
      break;
    case Source::bing:
      vekra_sources::bing(w.sv, db, run.string(), a, calls);
      break;
    case Source::dataforseo:
      vekra_sources::dataforseo(w.sv, db, run.string(), a, calls);
      break;
    case Source::feed:
      vekra_sources::feed(w.sv, db, run.string(), a, calls);
      break;
    case Source::entities:
      vekra_sources::entities(w.sv, db, run.string(), a, calls);
      break;
  }
  // Reached only when the source returns. If it throws, the rows still in the open transaction are
  // dropped as the database closes.
  vekra_sources::commit(db);
}

inline std::string setting_of(const fs::path& run, const std::string& key) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key).value_or("<none>");
}

inline int64_t count_of(const fs::path& run, const std::string& source, const std::string& kind) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  return db.scalar<int64_t>("SELECT count(*) FROM source_rows WHERE source=? AND kind=?", source, kind).value_or(0);
}

}  // namespace sources_test
