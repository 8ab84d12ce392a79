// The backlinks process run as the backlinks job runs it: vekra-engine
// vekra_backlinks RUN --provider P against the provider stand-ins, with the
// key in the data folder's secrets file and a fixture crawl.
#include <gtest/gtest.h>

#include <fstream>

#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fakes/backlinks.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_backlinks/vekra_backlinks.h"

namespace {

using core::Json;
namespace fs = std::filesystem;
using Figures = vekra_test::fakes::Backlinks::Figures;

struct Env {
  vekra_test::fakes::Backlinks stand{"good-key"};
  fs::path data = vekra_test::fresh_dir("bl-data");
  fs::path run = vekra_test::fresh_dir("bl-runs") / "site.test-1";

  explicit Env(const std::vector<std::string>& urls) {
    vekra_test::CrawlFixture f(run, "https://site.test/");
    for (const auto& u : urls) f.page({.url = u, .body = "<html><title>t</title></html>"});
    // An image beside the pages. It isn't sent to the provider: 120 pages give a count of 120, not
    // 121.
    f.page({.url = "https://site.test/img.png", .ctype = "image/png"});
    f.finish();
    // There is no Semrush key on purpose; the case of a missing key depends on it.
    keys(Json{{"vekra-moz-token", "good-key"}, {"vekra-ahrefs-key", "good-key"}, {"vekra-majestic-key", "good-key"}});
  }
  // Replaces the whole file, so keys not in `map` are gone afterwards. The temporary stream closes
  // at the end of the statement, so the next process finds the file complete.
  void keys(const Json& map) const { std::ofstream(data / "secrets.json", std::ios::binary) << map.dump(); }

  core::process::Result engine(const std::vector<std::string>& args) const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_backlinks"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    for (const auto& [k, v] : stand.env()) o.env[k] = v;
    o.timeout = 120;
    o.new_group = true;
    return core::process::run(o);
  }
  core::process::Result read(const std::string& provider) const {
    return engine({run.string(), "--provider", provider});
  }

  // The published rows: key -> kind and data.
  std::map<std::string, std::pair<std::string, std::string>> rows(const std::string& source = "backlinks") const {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (const auto& r : db.query("SELECT key, kind, data FROM source_rows WHERE source=?", source))
      out[std::get<std::string>(r[0])] = {std::get<std::string>(r[1]), std::get<std::string>(r[2])};
    return out;
  }
  Json summary() const {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    auto v = db.scalar<std::string>("SELECT value FROM settings WHERE key='backlinks'");
    // Null when no reading has been published yet.
    return v ? Json::parse(*v) : Json(nullptr);
  }
};

std::vector<std::string> pages(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("https://site.test/page/" + std::to_string(i));
  return out;
}

// The trailing newline is stripped first; otherwise the last line would be an empty one.
std::vector<std::string> lines_of(const std::string& s) { return core::text::split(core::text::rstrip(s), "\n"); }
std::string last_line(const std::string& s) { return lines_of(s).empty() ? "" : lines_of(s).back(); }

TEST(BacklinksCommand, ReadsMozInBatchesOfFifty) {
  // 120 pages make batches of 50, 50 and 20: three requests, and four progress lines because the
  // first is printed before any request. The final record is the fifth line.
  Env e(pages(120));
  const auto r = e.read("moz");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto out = lines_of(r.out);
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out[0], "@BL\t0\t120");
  EXPECT_EQ(out[1], "@BL\t50\t120");
  EXPECT_EQ(out[2], "@BL\t100\t120");
  EXPECT_EQ(out[3], "@BL\t120\t120");
  // Stops before the value of `seconds`, which depends on the run.
  EXPECT_TRUE(out[4].starts_with(R"({"provider": "moz", "name": "Moz", "urls": 120, "found": 120, "of": 120, )"
                                 R"("seconds": )"))
      << out[4];
  EXPECT_TRUE(Json::parse(out[4])["seconds"].is_number_integer());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e.stand.server().hits("/jsonrpc"), 3);

  const auto rows = e.rows();
  EXPECT_EQ(rows.size(), 120u);
  const auto& one = rows.at("https://site.test/page/7");
  EXPECT_EQ(one.first, "moz");
  EXPECT_EQ(one.second, R"({"rating": 1, "domain_authority": 40, "spam_score": 1, "refdomains": 2, "backlinks": 3})");
  const Json s = e.summary();
  EXPECT_EQ(s["provider"], "moz");
  EXPECT_EQ(s["name"], "Moz");
  EXPECT_EQ(s["rating"], "Page Authority");
  EXPECT_EQ(s["urls"], 120);
  EXPECT_EQ(s["found"], 120);
  EXPECT_EQ(s["of"], 120);
  EXPECT_TRUE(s["on"].is_number_float());
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  // The order of the fields is checked too, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"provider", "name", "rating", "urls", "found", "of", "on"}));
  // Once published, no row is left under the staging name.
  EXPECT_TRUE(e.rows("backlinks-staged").empty());
}

TEST(BacklinksCommand, FindsEchoedFormsUnderTheCrawlsOwnUrl) {
  Env e({"https://site.test/a/", "https://site.test/b", "https://site.test/c", "https://site.test/d//"});
  e.stand.echo([](const std::string& u) {
    if (u.ends_with("/")) return core::text::rstrip(u, "/");
    return u + "/";
  });
  e.stand.known([](const std::string& u) -> std::optional<Figures> {
    if (u.ends_with("/c")) return std::nullopt;
    return Figures{5, 6, 7};
  });
  // A limit of 0 doesn't mean no pages: all four are asked.
  const auto r = e.engine({e.run.string(), "--provider", "majestic", "--limit", "0"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const Json line = Json::parse(last_line(r.out));
  EXPECT_EQ(line["urls"], 4);
  EXPECT_EQ(line["found"], 3);  // a/, b and d//, not c
  const auto rows = e.rows();
  EXPECT_EQ(rows.size(), 3u);
  for (const char* u : {"https://site.test/a/", "https://site.test/b", "https://site.test/d//"})
    EXPECT_EQ(rows.count(u), 1u) << u;
  EXPECT_EQ(rows.at("https://site.test/b").second,
            R"({"rating": 5, "citation_flow": 6, "refdomains": 6, "backlinks": 7})");
}

TEST(BacklinksCommand, ALaterReadingReplacesTheEarlierProvidersRows) {
  Env e(pages(3));
  ASSERT_EQ(e.read("ahrefs").code, 0);
  EXPECT_EQ(e.rows().begin()->second.first, "ahrefs");
  const auto r = e.read("moz");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = e.rows();
  EXPECT_EQ(rows.size(), 3u);
  // The earlier provider's rows are replaced, not mixed with the new ones.
  for (const auto& [url, row] : rows) EXPECT_EQ(row.first, "moz") << url;
  EXPECT_EQ(e.summary()["name"], "Moz");
  EXPECT_EQ(e.summary()["rating"], "Page Authority");
}

// A reading that fails leaves the earlier reading's rows and summary whole:
// its own rows wait under the staging name and are cleared by the next one.
TEST(BacklinksCommand, AFailedReadingLeavesTheEarlierOneWhole) {
  Env e(pages(120));
  ASSERT_EQ(e.read("ahrefs").code, 0);
  const auto before = e.rows();
  const Json summary = e.summary();
  ASSERT_EQ(before.size(), 120u);

  // A key the provider refuses on the first batch.
  e.keys(Json{{"vekra-moz-token", "revoked"}});
  auto r = e.read("moz");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(last_line(r.err), R"(401 from 127.0.0.1: {"message": "bad token"})");
  // The line for 0 is printed before the first batch is asked, so it appears even when that batch
  // fails.
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"@BL\t0\t120"});
  EXPECT_EQ(e.rows(), before);
  EXPECT_EQ(e.summary(), summary);

  // A failure in the third batch, after two committed ones.
  e.keys(Json{{"vekra-moz-token", "good-key"}});
  const int asked = e.stand.server().hits("/jsonrpc");
  e.stand.fail_at(e.stand.server().hits("/v3/batch-analysis/batch-analysis") + asked + 3, 404, "no such batch");
  r = e.read("moz");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(last_line(r.err), "404 from 127.0.0.1: no such batch");
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"@BL\t0\t120", "@BL\t50\t120", "@BL\t100\t120"}));
  EXPECT_EQ(e.rows(), before);
  EXPECT_EQ(e.summary(), summary);
  // The two batches of 50 that succeeded stay staged, apart from the published rows.
  EXPECT_EQ(e.rows("backlinks-staged").size(), 100u);

  // The next reading clears what the failed one staged.
  r = e.read("moz");
  ASSERT_EQ(r.code, 0) << r.err;
  // 120 and not 220: the 100 rows staged by the failed reading aren't added to the new ones.
  EXPECT_EQ(e.rows().size(), 120u);
  EXPECT_TRUE(e.rows("backlinks-staged").empty());
  EXPECT_EQ(e.summary()["provider"], "moz");
}

TEST(BacklinksCommand, StopsBeforeTouchingTheCrawl) {
  Env e(pages(2));
  // A successful reading first, so there are published rows that the failing runs could damage.
  ASSERT_EQ(e.read("moz").code, 0);
  const auto before = e.rows();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // 1 for a stop with a sentence, 2 for wrong arguments.
    int code;
    std::string err;  // its last line; "usage" for a usage error
  } cases[] = {
      {"no key", {e.run.string(), "--provider", "semrush"}, 1, "no Semrush key: add it in Settings, Connections"},
      {"no run", {"--provider", "moz"}, 2, "usage"},
      {"no provider", {e.run.string()}, 2, "usage"},
      {"another provider", {e.run.string(), "--provider", "google"}, 2, "usage"},
      {"a limit that is no number", {e.run.string(), "--provider", "moz", "--limit", "x"}, 2, "usage"},
      {"a negative limit", {e.run.string(), "--provider", "moz", "--limit=-1"}, 2, "usage"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = e.engine(k.args);
    EXPECT_EQ(r.code, k.code) << r.err;
    if (k.err == "usage") EXPECT_NE(r.err.find("usage: vekra_backlinks"), std::string::npos) << r.err;
    else EXPECT_EQ(last_line(r.err), k.err);
    // Not even the first progress line is printed, so these runs end before the reading starts.
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(e.rows(), before);

  // A crawl with no page and no redirected or broken URL.
  const fs::path empty = vekra_test::fresh_dir("bl-runs") / "empty";
  {
    vekra_test::CrawlFixture f(empty, "https://site.test/");
    // A 204 is a response but doesn't count as a page here, so this crawl leaves nothing to ask
    // about.
    f.page({.url = "https://site.test/", .status = 204});
    f.finish();
  }
  const auto r = e.engine({empty.string(), "--provider", "moz"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(last_line(r.err), "this crawl has no URL with a response");
  // And a folder without a crawl database.
  const auto none = e.engine({vekra_test::fresh_dir("bl-none").string(), "--provider", "moz"});
  EXPECT_EQ(none.code, 1);
  // The missing database is reported as an error and isn't taken for an empty crawl.
  EXPECT_NE(last_line(none.err).find("unable to open"), std::string::npos) << none.err;
}

// The job starts the process with the arguments it got; they read back
// as they were written.
TEST(BacklinksArgs, ReadBackAsWritten) {
  // The last run folder begins with a dash and must not be read back as an option; the second has
  // a blank in its name. The limits include 0, which must not turn into the default.
  for (const auto& a : {vekra_backlinks::Args{"/runs/site.test-1", "semrush", 0},
                        vekra_backlinks::Args{"/runs/a b", "moz", 500}, vekra_backlinks::Args{"-odd", "ahrefs", 7}}) {
    SCOPED_TRACE(a.run);
    EXPECT_EQ(vekra_backlinks::Args::from_argv(a.to_argv()), a);
  }
  // Without --limit the limit is 500.
  EXPECT_EQ(vekra_backlinks::Args::from_argv({"r", "--provider", "majestic"}).limit, 500);
}

}  // namespace
