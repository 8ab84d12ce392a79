// The check runner as the product runs it over a crawl whose page carries a
// JSON-LD block nested 100,000 deep, beside a readable one, and whose agent
// manifest is nested as deep: the run ends well, the deep block is a block
// that does not parse (too deep), the manifest is not valid JSON, and the
// rest of the page and of the crawl is judged as ever.
#include <gtest/gtest.h>

#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(CheckRunDeepJson, ABlockNestedTooDeepIsUnreadableAndTheRestIsJudged) {
  const fs::path folder = vekra_test::fresh_dir("deep-jsonld");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string bomb = R"({"@context":"https://schema.org","x":)" + deep + R"(,"@type":"Thing","name":"n"})";
  vekra_test::CrawlFixture f(folder, "https://deep.test/");
  vekra_test::FixturePage home;
  home.url = "https://deep.test/";
  home.body =
      "<!doctype html><html lang=\"en\"><head><title>Deep</title>"
      "<script type=\"application/ld+json\">" +
      bomb +
      "</script>"
      "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"Organization\", "
      "\"name\": \"Deep\", \"url\": \"https://deep.test/\"}</script>"
      "</head><body><h1>Deep</h1><p>A page with two blocks.</p><a href=\"/plain\">plain</a></body></html>";
  home.links = {"https://deep.test/plain"};
  f.page(home);
  vekra_test::FixturePage plain;
  plain.url = "https://deep.test/plain";
  plain.body = "<!doctype html><html lang=\"en\"><head><title>Plain</title></head><body><h1>Plain</h1></body></html>";
  f.page(plain);
  f.probe("https://deep.test/.well-known/ard.json", 200, "", "agent manifest", bomb, "application/json");
  f.finish();

  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_checks", folder.string()};
  o.merge_stderr = true;
  o.timeout = 300;
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out;

  auto db = core::sqlite::open_ro((folder / "crawl.sqlite").string());
  auto evidence = [&](const std::string& check, const std::string& url) {
    std::string all;
    auto q = db.prepare("SELECT evidence FROM findings WHERE check_id=? AND url=?");
    q.bind(1, check);
    q.bind(2, url);
    while (q.step()) all += q.text(0) + "\n";
    return all;
  };
  // The deep block does not parse, for its depth; the readable one is read,
  // so the page has structured data.
  EXPECT_NE(evidence("RI-002", "https://deep.test/").find("nested more than 512 levels deep"), std::string::npos)
      << evidence("RI-002", "https://deep.test/");
  EXPECT_EQ(evidence("RI-001", "https://deep.test/"), "");
  EXPECT_NE(evidence("TE-041", "https://deep.test/.well-known/ard.json").find("agent manifest is not valid JSON"),
            std::string::npos);
  // Every check of the run has its row, and both pages were judged.
  EXPECT_GT(db.scalar<int64_t>("SELECT count(*) FROM checks_run").value_or(0), 100);
  EXPECT_EQ(db.scalar<int64_t>("SELECT pages_judged FROM checks_run WHERE check_id='RI-002'").value_or(-1), 2);
}

}  // namespace
