// The report of crawl folders read as a stream: byte for byte the document
// the whole pack document gives, on crawls that carry every feature the
// report reads (click data, folded checks, query URLs, findings of URLs
// the crawl did not fetch, rendering judgements in groups, AI Search
// checks, the bot view, changes, a stop, a blocked site, an import, no
// pages at all, no check run).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_report/vekra_report.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;

// 2026-03-06 02:00 UTC.
constexpr double NOW = 1772762400.0;

constexpr const char* R = "https://www.rich.test/";

std::string html_page(const std::string& title) {
  return "<!doctype html><html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>";
}

// Pages in three groups, 13 of them not all in the HTML (more than the
// section lists), query URLs and fragments of one page, a redirect, a 404,
// a PDF, a page without a response; click data on some pages; checks of
// the same problem that fold and that do not, checks that could not run,
// an AI Search check, findings repeated and findings of URLs not fetched.
void rich(CrawlFixture& f, const std::string& stopped) {
  f.setting("mode", "full");
  f.setting("started_at", "1772733600");
  if (!stopped.empty()) f.setting("stopped", stopped);
  f.page({.url = R, .body = html_page("Home")});
  for (int i = 0; i < 24; ++i) f.page({.url = R + std::string("p") + std::to_string(i), .body = html_page("P")});
  f.page({.url = R + std::string("p1?sort=asc"), .body = html_page("P1 sorted")});
  f.page({.url = R + std::string("p1?sort=desc"), .body = html_page("P1 sorted")});
  f.page({.url = R + std::string("moved"), .status = 301, .redirect_to = R + std::string("p2")});
  f.page({.url = R + std::string("gone"), .status = 404, .body = html_page("Gone")});
  f.page({.url = R + std::string("server"), .status = 503, .body = html_page("Busy")});
  f.page({.url = R + std::string("guide.pdf"), .ctype = "application/pdf", .body = "%PDF-1.4"});
  f.exec("UPDATE responses SET render_need='server' WHERE url LIKE '" + std::string(R) + "p%'");
  f.exec("UPDATE responses SET render_need='javascript', render_why='empty until scripts run' WHERE url IN ('" +
         std::string(R) + "p3', '" + R + "p7', '" + R + "p11', '" + R + "p19')");
  f.exec("UPDATE responses SET render_need='partial', render_why='the list comes later' WHERE url IN ('" +
         std::string(R) + "p0', '" + R + "p2', '" + R + "p4', '" + R + "p5', '" + R + "p6', '" + R + "p8', '" + R +
         "p9', '" + R + "p10', '" + R + "p1?sort=asc')");
  f.page_template("Article", 10, R + std::string("p0"));
  f.page_template("Listing", 5, R + std::string("p1"));
  for (int i = 0; i < 24; ++i)
    f.url_template(R + std::string("p") + std::to_string(i), i % 3 ? "Article" : "Listing");

  f.source_row("gsc", "page", R, R"({"clicks": 40, "impressions": 900, "position": 3.5})");
  f.source_row("gsc", "page", R + std::string("p1"), R"({"clicks": 12.5, "impressions": 300, "position": 7})");
  f.source_row("gsc", "page", R + std::string("p2"), R"({"clicks": 3, "impressions": 30, "position": 9})");
  f.source_row("gsc", "page", R + std::string("p5"), R"({"clicks": 0.1, "impressions": 3, "position": 19})");

  struct Check {
    std::string id, grp, state, title;
    std::vector<std::pair<std::string, std::string>> flags;  // path, severity
  };
  std::vector<Check> checks = {
      {"IN-080", "links", "found", "Internal links with tracking parameters (query)",
       {{"p1", "review"}, {"p2", "review"}, {"p3", "review"}, {"p1?sort=asc", "review"}}},
      {"IN-088", "links", "found", "Internal links with GA tracking", {{"p2", "review"}, {"p1", "review"}}},
      {"LI-021", "links", "found", "Orphan pages", {{"p4", "fail"}, {"p5", "review"}}},
      {"XM-007", "sitemaps", "found", "Orphan sitemap URL", {{"p4", "review"}}},
      {"SE-001", "security", "found", "No Content-Security-Policy",
       {{"", "fail"}, {"p1", "fail"}, {"p1?sort=asc", "fail"}, {"p1?sort=desc", "fail"}, {"p1#top", "fail"},
        {"p6", "fail"}, {"p6", "fail"}, {"elsewhere/a", "fail"}, {"elsewhere/b", "fail"}}},
      {"CO-004", "answer_engines", "found", "An AI Search check", {{"p8", "review"}, {"p9", "review"}}},
      {"TE-005", "emerging", "cant", "Could not run", {}},
      {"TE-009", "emerging", "na", "Does not apply but flagged", {{"p10", "review"}}},
      {"IM-001", "images", "cant", "Needs rendered pages", {}},
      {"ZZ-001", "", "found", "A check of no known category", {{"gone", "review"}, {"server", "review"}}},
  };
  for (int k = 0; k < 14; ++k) {
    Check c{std::string(k < 10 ? "PE-10" : "PE-1") + std::to_string(k), "performance", "found",
            "Speed " + std::to_string(k), {}};
    for (int i = 0; i <= k; ++i) c.flags.emplace_back("p" + std::to_string(i), k % 4 ? "review" : "fail");
    checks.push_back(c);
  }
  for (const Check& c : checks) {
    f.check_run({.check_id = c.id, .judged = 27, .findings = static_cast<int64_t>(c.flags.size()), .state = c.state,
                 .grp = c.grp, .title = c.title, .acceptance = "The rule of " + c.id});
    for (const auto& [path, severity] : c.flags) f.finding(c.id, R + path, "seen on " + path, severity);
  }
  // A finding of a check the run did not record.
  f.finding("XX-404", R + std::string("p1"), "unrecorded", "fail");
  f.side_file("ledger.json",
              R"({"start": "https://www.rich.test/", "user_agent": "VekraBot/2", "mode": "full", "pages": 31})");
  f.side_file("changes.json",
              R"({"compared_with": "Monday, March 2, 2026", "changed": {"https://www.rich.test/p1": ["title", "status"],)"
              R"( "https://www.rich.test/p2": ["title", "odd_rule"]}, "new": ["https://www.rich.test/p23"]})");
  f.side_file("bot_view.json",
              R"({"checked_on": "March 4, 2026", "agents": [{"name": "GPTBot", "assistant": "ChatGPT", "robots_allowed": 20,)"
              R"( "robots_of": 27, "gets_page": 3, "sampled": 3}, {"name": "ClaudeBot", "assistant": "Claude",)"
              R"( "robots_allowed": 27, "robots_of": 27, "gets_page": 1, "sampled": 3}],)"
              R"( "robots_only": [{"name": "CCBot", "what": "Common Crawl", "robots_allowed": 0, "robots_of": 27}]})");
}

struct Crawl {
  std::string name;
  std::function<void(CrawlFixture&)> fill;
  std::function<void(const fs::path&)> whole{};  // a shared fixture, instead of fill
};

const std::vector<Crawl>& crawls() {
  static const std::vector<Crawl> list = {
      {"whole", nullptr,
       [](const fs::path& dir) {
         vekra_test::whole_crawl(dir);
         // Changes as the crawl compare writes them.
         CrawlFixture::side_file_at(dir, "changes.json",
                                    R"({"compared_with": "May 1, 2024", "changed": {"https://shop.test/": ["title"]}})");
       }},
      {"audit", nullptr, [](const fs::path& dir) { vekra_test::audit_crawl(dir); }},
      {"rich", [](CrawlFixture& f) { rich(f, ""); }},
      {"stopped", [](CrawlFixture& f) { rich(f, "by the user during rendering"); }},
      {"blocked",
       [](CrawlFixture& f) {
         f.setting("mode", "full");
         f.page({.url = R, .status = 403, .body = "denied"});
         f.page({.url = R + std::string("a"), .status = 403, .body = "denied"});
         f.check_run({.check_id = "SE-001", .judged = 2, .findings = 1, .state = "found", .grp = "security"});
         f.finding("SE-001", R, "x", "fail");
       }},
      {"imported",
       [](CrawlFixture& f) {
         f.setting("mode", "import");
         f.setting("export_date", "2024-05-07 14:03:00");
         f.setting("source", "Another crawler");
         f.page({.url = R, .status = 403, .body = "denied"});
         f.page({.url = R + std::string("a"), .body = html_page("A")});
         f.check_run({.check_id = "SE-001", .judged = 2, .findings = 1, .state = "found", .grp = "security"});
         f.finding("SE-001", R, "x", "fail");
         f.finding("SE-001", R + std::string("a"), "x", "review");
       }},
      {"no-pages",
       [](CrawlFixture& f) {
         f.setting("mode", "full");
         f.check_run({.check_id = "SE-001"});
       }},
      {"no-checks",
       [](CrawlFixture& f) {
         f.setting("mode", "list");
         f.page({.url = R, .body = html_page("Home")});
       }},
  };
  return list;
}

fs::path made(const Crawl& c) {
  const fs::path dir = vekra_test::fresh_dir("report-" + c.name) / "20260305-1200-www.rich.test";
  if (c.whole) {
    c.whole(dir);
    return dir;
  }
  CrawlFixture f(dir, R);
  c.fill(f);
  f.finish();
  return dir;
}

// The settings the crawls are reported with: the defaults, and a short top
// list (so that All flags shows) with the most examples.
const std::vector<Json>& specs() {
  static const std::vector<Json> list = {Json::object(), Json{{"top", 3}, {"examples", 10}, {"notes", "n"}}};
  return list;
}

// The document and facts, or the failure's kind and message.
std::string outcome(const std::string& run, const Json& spec, const vekra_report::Packer& pack) {
  try {
    auto r = vekra_report::build(run, spec, pack, NOW);
    return core::json::dumps(r.facts) + "\n" + r.html;
  } catch (const core::Error& e) {
    return std::string("failed: ") + e.what();
  }
}

class ReportStream : public ::testing::Test {
 protected:
  void SetUp() override {
    vekra_library::init();
    vekra_report::init();
  }
};

TEST_F(ReportStream, TheStreamedReportIsTheReportOfTheWholeDocument) {
  for (const Crawl& c : crawls()) {
    const fs::path run = made(c);
    for (const Json& spec : specs()) {
      const std::string whole = outcome(run.string(), spec, [](const std::string& r) {
        return vekra_pack::Stream::of(vekra_pack::pack_document(r));
      });
      const std::string streamed =
          outcome(run.string(), spec, [](const std::string& r) { return vekra_pack::Stream::open(r); });
      EXPECT_EQ(streamed, whole) << c.name << " " << spec.dump();
      EXPECT_FALSE(whole.starts_with("failed")) << c.name << ": " << whole;
    }
  }
}

}  // namespace
