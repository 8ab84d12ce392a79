// `crawl-data RUN` run as the interface runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "app/bridge/dispatch/crawl_data.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
const std::string S = vekra_test::WHOLE_SITE;

struct Runs {
  fs::path runs = vekra_test::fresh_dir("crawl-data-runs");
  fs::path crawl(const std::string& name) {
    vekra_test::whole_crawl(runs / name);
    return runs / name;
  }
  core::process::Result data(const std::string& run, const std::vector<std::string>& more = {}) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "crawl-data", run};
    o.argv.insert(o.argv.end(), more.begin(), more.end());
    o.env["VEKRA_RUNS"] = runs.string();
    o.timeout = 60;
    return core::process::run(o);
  }
  Json doc(const std::string& run, const std::vector<std::string>& more = {}) {
    auto r = data(run, more);
    EXPECT_EQ(r.code, 0) << r.err;
    return Json::parse(r.out);
  }
};

const Json& page(const Json& d, const std::string& url) {
  for (const Json& p : d["pages"])
    if (p["url"] == url) return p;
  throw std::runtime_error("no page " + url);
}

std::string sqlite3(const fs::path& db, const std::string& sql) {
  core::process::Options o;
  o.argv = {"sqlite3", db.string(), sql};
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

TEST(CrawlData, TheWholeDocumentWithItsPerPageFigures) {
  Runs r;
  const fs::path run = r.crawl("20240607-1403-shop.test");
  // A crawl made before link positions were stored.
  core::sqlite::open_rw((run / "crawl.sqlite").string()).exec("ALTER TABLE links DROP COLUMN pos");
  auto res = r.data("20240607-1403-shop.test");
  ASSERT_EQ(res.code, 0) << res.err;
  ASSERT_FALSE(res.out.empty());
  EXPECT_NE(res.out.back(), '\n');
  // A script reads it.
  core::process::Options jq;
  jq.argv = {"jq", "-e",
             ".link_score.available == true and (.pages | all(has(\"outlinks\") and has(\"unique_inlinks\"))) and "
             ".extractions.price and .prompts and .clarity.min == 30 and .backlinks.provider == \"test\""};
  jq.stdin_data = res.out;
  auto j = core::process::run(jq);
  EXPECT_EQ(j.code, 0) << j.out << j.err;

  const Json d = Json::parse(res.out);
  // Written as it is read, the answer is still the answer form of its value.
  EXPECT_EQ(res.out, core::json::dumps(d));
  // The link counts, recounted by the database's own tool.
  const fs::path db = run / "crawl.sqlite";
  for (const Json& p : d["pages"]) {
    const std::string url = p["url"];
    EXPECT_EQ(std::to_string(p["outlinks"].get<int64_t>()),
              sqlite3(db, "SELECT count(*) FROM links WHERE src='" + url + "'"))
        << url;
    EXPECT_EQ(std::to_string(p["unique_inlinks"].get<int64_t>()),
              sqlite3(db, "SELECT count(DISTINCT src) FROM links WHERE dst='" + url + "'"))
        << url;
    EXPECT_FALSE(p.contains("inlinks_body")) << url;
  }
  // From the start page: a subdomain, another site and a share link whose
  // query carries the site's address are external; the www host is not.
  EXPECT_EQ(page(d, S)["external_outlinks"], 3);
  EXPECT_EQ(page(d, S + "about")["external_outlinks"], 0);
  EXPECT_EQ(page(d, S)["sec_headers"], "CSP, HSTS, X-Content-Type-Options");
  EXPECT_EQ(page(d, S + "about")["sec_headers"], "X-Frame-Options");
  EXPECT_EQ(page(d, S + "blog/")["sec_headers"], "");
  // Clarity rows that differ only in case and tracking land on one page.
  EXPECT_EQ(page(d, S)["cl_sessions"], 44);
  EXPECT_TRUE(page(d, S)["cl_friction"].is_null());
  EXPECT_EQ(page(d, S + "about")["cl_cited"], 3);
  EXPECT_EQ(page(d, S + "blog/")["cl_aibot"], 17);
  EXPECT_EQ(d["clarity"], (Json{{"said", "Clarity, 28 days"}, {"pages", 1}, {"cited", 1}, {"bots", 1}, {"min", 30}}));
  EXPECT_EQ(page(d, S)["bl_refdomains"], 12);
  EXPECT_FALSE(page(d, S + "about").contains("bl_rating"));
  // Added keys follow the pack's own, in the order of their steps.
  std::vector<std::string> top;
  for (auto it = d.begin(); it != d.end(); ++it) top.push_back(it.key());
  auto at = [&](const std::string& k) { return std::find(top.begin(), top.end(), k) - top.begin(); };
  EXPECT_LT(at("alerts"), at("extractions"));
  EXPECT_LT(at("extractions"), at("link_score"));
  EXPECT_LT(at("link_score"), at("clarity"));
  EXPECT_LT(at("clarity"), at("backlinks"));
  EXPECT_LT(at("backlinks"), at("prompts"));
}

// The start of a list read alone is the start of the whole document's list,
// with the count of the whole list: the page records as the document gives
// them, the findings, and
// the checks with how many findings each has.
TEST(CrawlData, TheStartOfAListIsTheStartOfTheWholeList) {
  Runs r;
  const std::string run = "20240607-1403-shop.test";
  r.crawl(run);
  const Json whole = r.doc(run);
  ASSERT_GT(whole["pages"].size(), 2u);
  ASSERT_GT(whole["findings"].size(), 2u);
  for (const size_t limit : {size_t{1}, size_t{2}, size_t{1000}}) {
    SCOPED_TRACE(limit);
    const auto pages_text = r.data(run, {"--view", "pages", "--limit", std::to_string(limit)});
    ASSERT_EQ(pages_text.code, 0) << pages_text.err;
    const Json pages = Json::parse(pages_text.out);
    const auto& every = whole["pages"].get_ref<const Json::array_t&>();
    const Json want(
        Json::array_t(every.begin(), every.begin() + static_cast<std::ptrdiff_t>(std::min(limit, every.size()))));
    // Each record whole, its keys in the document's order.
    EXPECT_EQ(core::json::dumps(pages["pages"]), core::json::dumps(want));
    EXPECT_EQ(pages["total"], Json::array({whole["pages"].size()}));
    const Json findings = r.doc(run, {"--view", "findings", "--limit", std::to_string(limit)});
    const auto& all = whole["findings"].get_ref<const Json::array_t&>();
    EXPECT_EQ(findings["findings"],
              Json(Json::array_t(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(limit, all.size())))));
    EXPECT_EQ(findings["total"], Json::array({all.size()}));
  }
  const Json checks = r.doc(run, {"--view", "checks"});
  EXPECT_EQ(checks["checks"], whole["checks"]);
  EXPECT_EQ(checks["findings"], Json::array());
  std::map<std::string, int64_t> got, counted;
  for (const Json& f : whole["findings"]) ++counted[f["check_id"].dump()];
  for (const Json& pair : checks["findings_per_check"]) got[pair[0].dump()] += pair[1].get<int64_t>();
  EXPECT_EQ(got, counted);

  // The tickets, all of them, with the checks (without their counts).
  ASSERT_FALSE(whole["tickets"].empty());
  const Json tickets = r.doc(run, {"--view", "tickets"});
  EXPECT_EQ(tickets["tickets"], whole["tickets"]);
  std::vector<Json> ids, whole_ids;
  for (const Json& c : tickets["checks"]) ids.push_back(c["check_id"]);
  for (const Json& c : whole["checks"]) whole_ids.push_back(c["check_id"]);
  EXPECT_EQ(ids, whole_ids);
  EXPECT_FALSE(tickets.contains("pages"));
  EXPECT_FALSE(tickets.contains("findings"));

  // One check's findings: the start of its findings in the whole list, how
  // many it has there, and the count of the whole list; a check without
  // findings has none.
  std::vector<std::string> checked;
  for (const Json& f : whole["findings"])
    if (f["check_id"].is_string() && std::find(checked.begin(), checked.end(), f["check_id"]) == checked.end())
      checked.push_back(f["check_id"]);
  ASSERT_GE(checked.size(), 2u);
  checked.push_back("XX-999");
  for (const std::string& id : checked)
    for (const size_t limit : {size_t{1}, size_t{1000}}) {
      SCOPED_TRACE(id + " " + std::to_string(limit));
      Json want = Json::array();
      size_t of = 0;
      for (const Json& f : whole["findings"])
        if (f["check_id"] == id && of++ < limit) want.push_back(f);
      const Json one = r.doc(run, {"--view", "findings", "--limit", std::to_string(limit), "--check", id});
      EXPECT_EQ(one["findings"], want);
      EXPECT_EQ(one["matched"], Json::array({of}));
      EXPECT_EQ(one["total"], Json::array({whole["findings"].size()}));
    }
  EXPECT_NE(r.data(run, {"--view", "alerts"}).code, 0);
  EXPECT_NE(r.data(run, {"--view", "pages", "--check", checked[0]}).code, 0);
}

TEST(CrawlData, LinkScoresOnlyWhenTheyDiffer) {
  struct Case {
    std::optional<std::string> file;
    bool available;
  };
  for (const Case& c : {Case{R"({")" + S + R"(": 0.5})", false},
                        Case{R"({")" + S + R"(": 0.5, ")" + S + R"(about": 0.5})", false},
                        Case{R"({")" + S + R"(": 0.9, ")" + S + R"(about": 0.5})", true},
                        Case{"{\"half", false}}) {
    Runs r;
    const fs::path run = r.crawl("r1");
    if (c.file) core::fs::write_atomic(run / "link_score.json", *c.file);
    const Json d = r.doc("r1");
    EXPECT_EQ(d["link_score"]["available"], c.available) << c.file.value_or("none");
    EXPECT_EQ(page(d, S).contains("link_score"), c.available);
    if (c.available) {
      EXPECT_EQ(page(d, S)["link_score"], 0.9);
      EXPECT_TRUE(page(d, S + "blog/")["link_score"].is_null());
      EXPECT_EQ(d["link_score"], (Json{{"available", true}}));
    } else {
      EXPECT_EQ(d["link_score"]["why"],
                "Link Score needs internal links that differ between URLs; on this crawl every URL has the same "
                "share.");
    }
  }
}


// The first pages read alone carry the scores the whole document gives
// them, for score files whose reading of the shown pages alone could go
// wrong: names given again, scores that differ only among pages not shown,
// values that are lists, names that are not UTF-8, text that is no object.
TEST(CrawlData, TheFirstPagesHaveTheScoresOfTheWholeDocument) {
  const std::string A = S + "about", B = S + "blog/";
  const auto q = [](const std::string& u) { return "\"" + u + "\""; };
  const std::vector<std::string> files = {
      "{" + q(S) + ": 3, " + q(A) + ": 3, " + q(B) + ": 4}",
      "{" + q(S) + ": 3, " + q(A) + ": 3, \"https://elsewhere.test/\": 4}",  // the difference not shown
      "{" + q(S) + ": 3, " + q(A) + ": 4, " + q(A) + ": 3}",                 // the difference taken back
      "{" + q(S) + ": 3, " + q(S) + ": 4, " + q(A) + ": 4}",                 // the first score taken back
      "{" + q(S) + ": 3, " + q(A) + ": 3, " + q(A) + ": 4}",                 // a difference made by a repeat
      "{" + q(S) + ": [3], " + q(A) + ": 4}",
      "\xEF\xBB\xBF{" + q(S) + ": 3, \"x\xFF\": 3, \"x\xFE\": 4}",
      "[3, 4]",
      "{" + q(S) + ": 3, " + q(A) + ": 4",
  };
  for (const std::string& file : files) {
    Runs r;
    const fs::path run = r.crawl("r1");
    core::fs::write_atomic(run / "link_score.json", file);
    const Json whole = r.doc("r1");
    const Json first = r.doc("r1", {"--view", "pages", "--limit", "100"});
    ASSERT_EQ(first["pages"].size(), whole["pages"].size()) << file;
    for (size_t i = 0; i < whole["pages"].size(); ++i)
      EXPECT_EQ(core::json::dumps(first["pages"][i]), core::json::dumps(whole["pages"][i])) << file;
  }
}


// Without a score file the first request computes the scores and leaves the
// file for later requests; an imported crawl is never scored.
TEST(CrawlData, AMissingScoreFileIsComputedOnceButNotForAnImport) {
  for (const char* mode : {"full", "import"}) {
    Runs r;
    const fs::path run = r.crawl("r1");
    core::sqlite::open_rw((run / "crawl.sqlite").string())
        .exec(std::string("UPDATE settings SET value='") + mode + "' WHERE key='mode'");
    const Json d = r.doc("r1");
    const bool scored = std::string(mode) == "full";
    EXPECT_EQ(d["link_score"]["available"], scored) << mode;
    EXPECT_EQ(fs::exists(run / "link_score.json"), scored) << mode;
    EXPECT_EQ(page(d, S).contains("link_score"), scored) << mode;
  }
}
TEST(CrawlData, PositionsWithoutSiteAndMissingCrawls) {
  Runs r;
  const fs::path run = r.crawl("r1");
  {
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
    db.exec("UPDATE links SET pos='nav' WHERE src='" + S + "'");
    db.exec("UPDATE links SET pos='body' WHERE src<>'" + S + "'");
    db.exec("UPDATE settings SET value=NULL WHERE key='start'");
  }
  // A run name with folder parts reads the crawl its last part names.
  const Json d = r.doc("somewhere/else/r1");
  EXPECT_EQ(page(d, S + "products/widget")["inlinks_body"], 1);  // about links to it twice
  EXPECT_EQ(page(d, S + "products/widget")["inlinks_nav"], 1);
  EXPECT_EQ(page(d, S + "private/admin")["inlinks_nav"], 0);  // a nofollow link only
  for (const Json& p : d["pages"]) EXPECT_EQ(p["external_outlinks"], 0) << p["url"];
  EXPECT_GT(page(d, S)["outlinks"].get<int64_t>(), 0);

  auto missing = r.data("a/nope");
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "no crawl named a/nope in runs/\n");
}

// The link figures of the same links, stored with each page's links
// together and stored spread out, come out the same.
TEST(CrawlData, LinkFiguresAreTheSameInAnyTableOrder) {
  const std::string A = S + "about", B = S + "blog/", W = S + "products/widget";
  const std::string O = "https://blog.shop.test/";  // a page of the crawl on another host
  struct Link {
    std::optional<std::string> src;
    std::string dst;
    std::optional<std::string> rel, pos;
  };
  const std::vector<Link> links = {
      {S, A, "", "nav"},
      {S, A, "", "body"},  // the same pair from the body too
      {S, W, "", "nav"},
      {S, S, "", "body"},  // to itself: a linking page, but no body link
      {S, "https://WWW.Shop.test/x?y", "", "body"},
      {S, "https://social.example/share?u=https://shop.test/", "", "body"},  // external
      {S, O, "", "body"},                                                    // external, to a page
      {A, W, "", "body"},
      {A, W, "", "body"},                     // twice: counted once
      {A, W, "nofollow", "nav"},              // a rel: not from elsewhere
      {A, "mailto:a@shop.test", "", "body"},  // another scheme: external
      {B, W, std::nullopt, "nav"},            // no rel: a linking page alone
      {B, A, "", std::nullopt},               // no position
      {std::nullopt, W, "", "body"},          // no source: no linking page
  };
  struct Want {
    std::string url;
    int out, external, unique_in, body, nav;
  };
  const std::vector<Want> want = {
      {S, 7, 2, 1, 0, 0}, {A, 4, 1, 2, 1, 1}, {W, 0, 0, 3, 1, 1}, {B, 2, 0, 0, 0, 0}, {O, 0, 0, 1, 1, 0}};
  // Rows by source as the crawler stores them; the same rows spread out,
  // each page's links in two or more runs.
  const std::vector<std::pair<const char*, std::vector<size_t>>> orders = {
      {"together", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"spread", {0, 7, 11, 1, 13, 8, 2, 12, 3, 9, 4, 10, 5, 6}},
  };
  for (const auto& [name, order] : orders) {
    Runs r;
    const fs::path run = r.crawl("r1");
    {
      auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
      db.exec("DELETE FROM links");
      db.exec("INSERT INTO responses(url, status) VALUES ('" + O + "', 200)");
      auto ins = db.prepare("INSERT INTO links(src, dst, anchor, rel, pos) VALUES (?, ?, 'a', ?, ?)");
      for (size_t i : order) {
        const Link& l = links[i];
        ins.reset();
        if (l.src) ins.bind(1, *l.src);
        else ins.bind_null(1);
        ins.bind(2, l.dst);
        if (l.rel) ins.bind(3, *l.rel);
        else ins.bind_null(3);
        if (l.pos) ins.bind(4, *l.pos);
        else ins.bind_null(4);
        ins.step();
      }
    }
    const Json d = r.doc("r1");
    for (const Want& w : want) {
      const Json& p = page(d, w.url);
      EXPECT_EQ(p["outlinks"], w.out) << name << " " << w.url;
      EXPECT_EQ(p["external_outlinks"], w.external) << name << " " << w.url;
      EXPECT_EQ(p["unique_inlinks"], w.unique_in) << name << " " << w.url;
      EXPECT_EQ(p["inlinks_body"], w.body) << name << " " << w.url;
      EXPECT_EQ(p["inlinks_nav"], w.nav) << name << " " << w.url;
    }
  }
}

// Each page's links in (the plain links to its URL, from any source) come
// from crawl-data's own pass over the links, in every way that pass runs:
// with or without positions, each page's links together or spread, and with
// security headers that do not read (no other link figures then).
TEST(CrawlData, InlinksCountThePlainLinksToThePageInEveryPass) {
  struct Case {
    const char* name;
    bool drop_pos, spread, bad_headers;
  };
  for (const Case& c :
       {Case{"together", false, false, false}, Case{"spread", false, true, false},
        Case{"no positions, together", true, false, false}, Case{"no positions, spread", true, true, false},
        Case{"headers that do not read", false, false, true},
        Case{"spread, headers that do not read", true, true, true}}) {
    Runs r;
    const fs::path run = r.crawl("r1");
    const fs::path db_path = run / "crawl.sqlite";
    {
      auto db = core::sqlite::open_rw(db_path.string());
      // Links with no source, a rel, no rel, to a page itself.
      db.exec("INSERT INTO links(src, dst, anchor, rel, pos) VALUES (NULL, '" + S + "about', 'a', '', 'body'), ('" + S +
              "blog/', '" + S + "about', 'a', 'nofollow', 'body'), ('" + S + "blog/', '" + S +
              "about', 'a', NULL, 'nav'), ('" + S + "about', '" + S + "about', 'a', '', 'body')");
      if (c.drop_pos) db.exec("ALTER TABLE links DROP COLUMN pos");
      if (c.spread) {
        // The same rows stored by target: each page's links in several runs.
        db.exec("CREATE TABLE by_target AS SELECT * FROM links ORDER BY dst DESC, src");
        db.exec("DELETE FROM links");
        db.exec("INSERT INTO links SELECT * FROM by_target");
        db.exec("DROP TABLE by_target");
      }
      if (c.bad_headers) db.exec("UPDATE headers SET headers='[\"half' WHERE url='" + S + "'");
    }
    const Json d = r.doc("r1");
    ASSERT_TRUE(d["pages"].is_array()) << c.name;
    for (const Json& p : d["pages"]) {
      const std::string url = p["url"];
      EXPECT_EQ(std::to_string(p["inlinks"].get<int64_t>()),
                sqlite3(db_path, "SELECT count(*) FROM links WHERE dst='" + url + "' AND rel=''"))
          << c.name << " " << url;
      EXPECT_EQ(p.contains("outlinks"), !c.bad_headers) << c.name << " " << url;
    }
  }
}

// The first pages of the list are the start of the whole document's pages,
// link figures included, whether they come from the figures the crawl's
// finish makes or from the links themselves: a crawl made before those
// figures, one whose links changed after them (a link added, a page's links
// taken back), and the shapes the links' own passes tell apart (no
// positions, each page's links spread, headers that do not read).
TEST(CrawlData, TheFirstPagesHaveTheLinkFiguresOfTheWholeDocument) {
  enum class Figures { none, made, then_added, then_removed };
  struct Case {
    const char* name;
    Figures figures;
    bool drop_pos, spread, bad_headers;
  };
  const Case cases[] = {
      {"a crawl made before the figures", Figures::none, false, false, false},
      {"figures made", Figures::made, false, false, false},
      {"figures made, each page's links spread", Figures::made, false, true, false},
      {"figures made, no positions", Figures::made, true, false, false},
      {"figures made, headers that do not read", Figures::made, false, false, true},
      {"a link added after the figures", Figures::then_added, false, false, false},
      {"a page's links taken back after the figures", Figures::then_removed, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runs r;
    const fs::path run = r.crawl("r1");
    const fs::path db_path = run / "crawl.sqlite";
    {
      auto db = core::sqlite::open_rw(db_path.string());
      // Links with no source, a rel, no rel, no position, to a page itself,
      // to another site, and one pair twice.
      db.exec("INSERT INTO links(src, dst, anchor, rel, pos) VALUES (NULL, '" + S + "about', 'a', '', 'body'), ('" + S +
              "blog/', '" + S + "about', 'a', 'nofollow', 'body'), ('" + S + "blog/', '" + S +
              "about', 'a', NULL, 'nav'), ('" + S + "about', '" + S + "about', 'a', '', 'body'), ('" + S +
              "about', 'https://other.example/', 'a', '', 'body'), ('" + S + "blog/', '" + S + "', 'a', '', NULL), ('" +
              S + "about', '" + S + "', 'a', '', 'nav'), ('" + S + "about', '" + S + "', 'a', '', 'nav')");
      if (c.drop_pos) db.exec("ALTER TABLE links DROP COLUMN pos");
      if (c.spread) {
        db.exec("CREATE TABLE by_target AS SELECT * FROM links ORDER BY dst DESC, src");
        db.exec("DELETE FROM links");
        db.exec("INSERT INTO links SELECT * FROM by_target");
        db.exec("DROP TABLE by_target");
      }
      if (c.bad_headers) db.exec("UPDATE headers SET headers='[\"half' WHERE url='" + S + "'");
      if (c.figures != Figures::none) vekra_crawldb::links::make_counts(db);
      if (c.figures == Figures::then_added)
        db.exec("INSERT INTO links(src, dst, anchor, rel, pos) VALUES ('" + S + "blog/', '" + S +
                "about', 'a', '', 'body')");
      // A page's last links taken back, at the end of the table, as a
      // program that knows no figures would: the rowids the links span
      // change.
      if (c.figures == Figures::then_removed)
        db.exec("DELETE FROM links WHERE src='" + S + "about' AND dst='" + S + "'");
      EXPECT_EQ(vekra_crawldb::links::counts_hold(db), c.figures == Figures::made);
    }
    const Json whole = r.doc("r1");
    const auto& every = whole["pages"].get_ref<const Json::array_t&>();
    ASSERT_GT(every.size(), 3u);
    ASSERT_EQ(every[0].contains("outlinks"), !c.bad_headers);
    for (const size_t limit : {size_t{1}, size_t{3}, every.size()}) {
      SCOPED_TRACE(limit);
      const Json pages = r.doc("r1", {"--view", "pages", "--limit", std::to_string(limit)});
      const Json want(Json::array_t(every.begin(), every.begin() + static_cast<std::ptrdiff_t>(limit)));
      EXPECT_EQ(core::json::dumps(pages["pages"]), core::json::dumps(want));
    }
    // Reading left the database as it was: the figures are read where they
    // hold (a figure changed in place is what the first page shows) and
    // never made by a read.
    {
      auto db = core::sqlite::open_rw(db_path.string());
      EXPECT_EQ(db.table_exists("link_counts"), c.figures != Figures::none);
      if (c.figures == Figures::none) continue;
      // Without headers that read, the links in are the one link figure given.
      db.run(std::string("UPDATE link_counts SET ") + (c.bad_headers ? "inlinks" : "unique_inlinks") +
                 " = 4242 WHERE url = ?",
             every[0]["url"].get<std::string>());
    }
    const Json first = r.doc("r1", {"--view", "pages", "--limit", "1"});
    EXPECT_EQ(first["pages"][0][c.bad_headers ? "inlinks" : "unique_inlinks"] == 4242, c.figures == Figures::made);
  }
}

TEST(CrawlData, LinkHostsCompareByHostAlone) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://Shop.test/x", "shop.test"},
      {"HTTP://www.shop.test", "shop.test"},
      {"https://social.example/share?u=https://shop.test/x", "social.example"},
      {"https://shop.test?x", "shop.test"},
      {"https://blog.shop.test/", "blog.shop.test"},
      {"https://shop.test:8443/", "shop.test:8443"},
      {"mailto:a@shop.test", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(bridge::link_host(url), host) << url;
}

}  // namespace
