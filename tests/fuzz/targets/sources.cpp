// The answers of the search and analytics services as their pulls read
// them: Search Console, Analytics 4, Bing Webmaster Tools and DataForSEO,
// each pull run whole over a small prepared crawl. The first byte picks the
// service; the rest, cut at each 0x1E byte, is the answers it gets in turn
// (the last one again for every further question), each read as the
// product's transport reads a body. Outside pages the pulls would fetch
// get a refused loopback address, page probes a fixed 200.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/sqlite.h"
#include "fuzz.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_sources/vekra_sources.h"

namespace {
namespace fs = std::filesystem;
using core::Json;

// State shared by every input in the process. The secrets.get callback inside sv holds a pointer
// back to this object, so a World must stay at one address for as long as sv is used.
struct World {
  fs::path run;
  std::map<std::string, std::string> secrets;
  vekra_sources::Services sv;
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    const fs::path base = fuzz::own_folder("sources");
    w->run = base / "site.test-1";
    const std::string site = "https://site.test/";
    {
      vekra_test::CrawlFixture f(w->run, site);
      for (const char* p : {"", "a", "b/c"})
        f.page({.url = site + p, .body = "<html><head><title>T</title></head><body><h1>H</h1></body></html>"});
      f.link(site, site + "a");
      f.finish();
    }
    {
      // Opened only after the fixture's block has ended, and in a block of its own, so this handle
      // is gone before a pull opens the database.
      auto db = core::sqlite::open_rw((w->run / "crawl.sqlite").string(), true);
      db.exec(vekra_sources::SCHEMA());
    }
    w->secrets[std::string(vekra_sources::BING_ITEM)] = "bing-key";
    w->secrets[std::string(vekra_sources::DFS_ITEM)] = "user:password";
    auto& sv = w->sv;
    // Base of each endpoint below, so a request that did not go through the canned answers would
    // still aim at this machine.
    const std::string refused = "http://127.0.0.1:1/";
    sv.endpoints.google_token = sv.endpoints.google_userinfo = refused;
    sv.endpoints.gsc = refused + "gsc/{site}";
    sv.endpoints.ga4 = refused + "ga4/{prop}";
    sv.endpoints.bing = refused + "bing/{method}?siteUrl={site}&apikey={key}";
    sv.endpoints.dfs = refused + "v3/";
    sv.endpoints.inspect = sv.endpoints.nl = refused;
    sv.secrets.get = [w](const std::string& item) -> std::optional<std::string> {
      auto it = w->secrets.find(item);
      if (it == w->secrets.end()) return std::nullopt;
      return it->second;
    };
    // Reports success but stores nothing, which keeps the secrets the same for each input.
    sv.secrets.set = [](const std::string&, const std::string&, const std::string&) { return true; };
    sv.secrets.del = [](const std::string&) {};
    sv.secrets.last_error = [] { return std::string(); };
    sv.data_dir = (base / "data").string();
    fs::create_directories(sv.data_dir);
    const std::vector<std::string> urls = {site, site + "a", site + "b/c"};
    // Captures urls by value because the callback outlives this function. The list has to match
    // the three pages put into the fixture above.
    sv.crawl = [urls](const std::string&) {
      vekra_sources::CrawlView v;
      v.indexable = v.fetched = urls;
      v.inlinks = {{urls[1], 2}, {urls[0], 1}};
      v.text = [](const std::string&) { return std::string("Some words of the page."); };
      v.heads = [](const std::string&) { return std::pair<std::string, std::string>{"T", "H"}; };
      return v;
    };
    sv.sleep = [](double) {};
    sv.status = [](const std::string&) { return std::pair<int, std::string>{200, ""}; };
    sv.prepare = [refused](core::http::Request& r) { r.url = refused; };
    sv.probe_wait = sv.probe_timeout = 1;
    sv.feed_timeout = 1;
    return w;
  }();
  return *w;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The first byte is read below, and size - 1 would wrap around for an empty input.
  if (size == 0) return 0;
  World& w = world();
  std::vector<std::string_view> answers;
  std::string_view rest = fuzz::bytes(data + 1, size - 1);
  for (std::size_t cut; (cut = rest.find('\x1e')) != std::string_view::npos; rest.remove_prefix(cut + 1))
    answers.push_back(rest.substr(0, cut));
  // Pushed even when empty, so answers holds at least one entry and answers.size() - 1 cannot
  // wrap. A one-byte input gives a single empty answer.
  answers.push_back(rest);
  std::size_t next = 0;
  vekra_sources::CallsOptions co;
  // With two answers, successive calls read entries 0, 1, 1 and so on. The counter moves before
  // the parse, so an answer that fails to parse is used up and not served again unless it is the
  // last.
  co.http = [&](const std::string&, const std::optional<Json>&, const vekra_sources::Headers&) {
    std::string_view a = answers[std::min(next, answers.size() - 1)];
    ++next;
    return core::json::parse(a);
  };
  co.pause = [](double) {};
  co.tries = 2;
  vekra_sources::PullOptions a;
  a.days = 28;
  a.inspect = 3;
  // Must agree with the switch below: a first byte of 5 gives 5 % 4 = 1, the ga4 case, the one
  // that gets a property.
  a.property = data[0] % 4 == 1 ? "123456" : "";
  a.max_cost = 5;
  a.pages = 3;
  a.max_prompts = 2;
  a.max_searches = 2;
  a.ai_runs = 1;
  a.budget = 5;
  const std::string run = w.run.string();
  fuzz::guarded([&] {
    auto db = core::sqlite::open_rw((w.run / "crawl.sqlite").string(), true);
    // The http callback refers to answers and next, which are declared outside this lambda and so
    // outlive calls.
    vekra_sources::Calls calls(std::move(co));
    switch (data[0] % 4) {
      case 0:
        vekra_sources::gsc(w.sv, db, run, a, calls);
        break;
      case 1:
        vekra_sources::ga4(w.sv, db, run, a, calls);
        break;
      case 2:
        vekra_sources::bing(w.sv, db, run, a, calls);
        break;
      default:
        vekra_sources::dataforseo(w.sv, db, run, a, calls);
        break;
    }
    // Reached only when the pull returns normally; an exception skips the commit.
    vekra_sources::commit(db);
  });
  return 0;
}
