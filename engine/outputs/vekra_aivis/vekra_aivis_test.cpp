/*
 * Tests the crawl summary by building small JSON packs in memory and comparing parts of the
 * returned record with literal JSON, so row order counts as much as the numbers. The page helper
 * supplies the pages, and the cases cover rendering counts, group names, crawler records and their
 * words, and the AI Search checks. The check library is state of the whole process: the last case
 * swaps it, and the fixture loads it again after each test.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "vekra_aivis/vekra_aivis.h"
#include "vekra_library/test_fixture.h"

namespace {

using core::Json;

// Builds one page record. A null need or group leaves its key out altogether, which is how a page
// without a judgement or a template is made. render_why is derived from the URL, so an expected
// row shows which page its reason came from.
Json page(const std::string& url, const Json& need, const Json& group = nullptr, const Json& status = 200,
          const std::string& ctype = "text/html; charset=utf-8") {
  Json p = {{"url", url}, {"status", status}, {"content_type", ctype}};
  if (!need.is_null()) p["render_need"] = need;
  if (!group.is_null()) p["group"] = group;
  p["render_why"] = "why " + url;
  return p;
}

class Aivis : public ::testing::Test {
 protected:
  // GoogleTest runs this even after a failed assertion, so a library swapped in by one test does
  // not leak into the next.
  void TearDown() override { vekra_library::init(); }
};

TEST_F(Aivis, RenderingCountsGroupsAndPages) {
  Json d = {{"pages", Json::array()}};
  auto& p = d["pages"];
  // Not HTML pages: capital content type, XHTML, a 304, no status.
  p.push_back(page("https://s.test/x1", "javascript", "Blog", 200, "TEXT/HTML"));
  p.push_back(page("https://s.test/x2", "javascript", "Blog", 200, "application/xhtml+xml"));
  p.push_back(page("https://s.test/x3", "javascript", "Blog", 304));
  p.push_back(page("https://s.test/x4", "javascript", "Blog", nullptr));
  // Counts towards html but not judged, hence 19 against 18 below, and it adds nothing to Blog's
  // total of 5.
  p.push_back(page("https://s.test/plain", nullptr, "Blog"));  // HTML without a judgement
  // The status is the string "200" here, which must count like the number.
  for (int i = 0; i < 5; ++i) p.push_back(page("https://s.test/b" + std::to_string(i), "server", "Blog", "200"));
  for (int i = 0; i < 5; ++i) p.push_back(page("https://s.test/o" + std::to_string(i), i ? "server" : "partial"));
  // z0 and z1 need JavaScript; the other five carry an unknown word. They still count as judged,
  // so Shop totals 8 while its three kinds add up to only 3.
  for (int i = 0; i < 7; ++i) p.push_back(page("https://s.test/z" + std::to_string(i), i < 2 ? "javascript" : "odd", "Shop"));
  p.push_back(page("https://s.test/a-part", "partial", "Shop"));
  Json r = vekra_aivis::summary(d)["rendering"];
  EXPECT_EQ(r["html"], 19);
  EXPECT_EQ(r["judged"], 18);
  EXPECT_EQ(r["server"], 9);
  EXPECT_EQ(r["partial"], 2);
  EXPECT_EQ(r["javascript"], 2);
  // Largest first; two groups of five keep the order their first pages came in.
  EXPECT_EQ(r["groups"], Json::parse(R"([["Shop", 8, 0, 1, 2], ["Blog", 5, 5, 0, 0], ["Other pages", 5, 4, 1, 0]])"));
  // JavaScript rows come before partial ones, and a-part precedes o0 although it was added later,
  // so this is not pack order. A page without a group has an empty name here but is counted under
  // "Other pages" above.
  EXPECT_EQ(r["pages"], Json::parse(R"([
    ["https://s.test/z0", "Shop", "Needs JavaScript", "why https://s.test/z0"],
    ["https://s.test/z1", "Shop", "Needs JavaScript", "why https://s.test/z1"],
    ["https://s.test/a-part", "Shop", "Partly in the HTML", "why https://s.test/a-part"],
    ["https://s.test/o0", "", "Partly in the HTML", "why https://s.test/o0"]])"));
  EXPECT_EQ(vekra_aivis::summary(Json::object())["rendering"],
            Json::parse(R"({"html":0,"judged":0,"server":0,"partial":0,"javascript":0,"groups":[],"pages":[]})"));
  // The page must be HTML and partial to need a row, since it is the row that requires the url.
  EXPECT_THROW(vekra_aivis::summary({{"pages", {{{"status", 200}, {"content_type", "text/html"}, {"render_need", "partial"}}}}}),
               core::Error);
}

TEST_F(Aivis, GroupsGoByTheNameTheScreensShow) {
  // Two skeletons of one address count as one group; a named template keeps its words.
  Json d = {{"pages", Json::array()},
            {"templates", Json::parse(R"([{"name": "t-1a2b3c4d", "label": "/docs/…"}, {"name": "t-5e6f7a8b",
              "label": "/docs/…"}, {"name": "single-post"}])")}};
  for (int i = 0; i < 3; ++i)
    d["pages"].push_back(page("https://s.test/docs/a" + std::to_string(i), "server", "t-1a2b3c4d"));
  for (int i = 0; i < 2; ++i)
    d["pages"].push_back(page("https://s.test/docs/b" + std::to_string(i), "partial", "t-5e6f7a8b"));
  d["pages"].push_back(page("https://s.test/blog/x", "javascript", "single-post"));
  d["pages"].push_back(page("https://s.test/y", "javascript", "unknown"));
  Json r = vekra_aivis::summary(d)["rendering"];
  // Three server pages and two partial ones share a label and merge into one group of 5. A group
  // absent from the templates keeps its own name.
  EXPECT_EQ(r["groups"],
            Json::parse(R"([["/docs/…", 5, 3, 2, 0], ["Blog Posts", 1, 0, 0, 1], ["unknown", 1, 0, 0, 1]])"));
  EXPECT_EQ(r["pages"][0][1], "Blog Posts");
}

TEST_F(Aivis, CrawlersAndTheirWords) {
  Json d = {{"bot_view",
             {{"agents", {{{"name", "GPTBot"}, {"sampled", 20}, {"gets_page", 20}, {"robots_of", 120}, {"robots_allowed", 120}},
                          {{"name", "ClaudeBot"}, {"sampled", 12}, {"assistant", "Claude"}},
                          {{"name", "Other"}, {"sampled", nullptr}}}},
              {"robots_only", {{{"name", "CCBot"}, {"what", "Common Crawl"}}}},
              {"checked_on", "2024-06-07"}}}};
  Json s = vekra_aivis::summary(d);
  // The overall figure is 20, not the sum 32, and the agent whose sampled is null does no harm.
  EXPECT_EQ(s["sampled"], 20);
  EXPECT_EQ(s["agents"][1], Json::parse(R"({"name":"ClaudeBot","assistant":"Claude","role":"","robots_allowed":0,
    "robots_of":0,"gets_page":0,"sampled":12})"));
  EXPECT_EQ(s["robots_only"][0]["name"], "CCBot");
  EXPECT_EQ(s["checked_on"], "2024-06-07");
  Json none = vekra_aivis::summary(Json::object());
  EXPECT_EQ(none["agents"], Json::array());
  EXPECT_EQ(none["robots_only"], Json::array());
  EXPECT_EQ(none["checked_on"], "");
  EXPECT_EQ(none["sampled"], 0);

  struct Case {
    int of, allowed;
    const char* word;
  } robots[] = {{0, 5, "No HTML page"}, {120, 120, "Allowed"}, {120, 30, "Partly blocked"}, {120, 0, "Blocked"}};
  // With robots_of at 0 the answer is "No HTML page", even though robots_allowed is 5.
  for (const auto& c : robots)
    EXPECT_EQ(vekra_aivis::robots_word({{"robots_of", c.of}, {"robots_allowed", c.allowed}}), c.word) << c.of;
  // Reuses Case: of holds sampled and allowed holds gets_page.
  Case served[] = {{0, 0, "Not checked"}, {20, 20, "Full page"}, {20, 5, "Not always"}, {20, 0, "Never the page"}};
  for (const auto& c : served)
    EXPECT_EQ(vekra_aivis::served_word({{"sampled", c.of}, {"gets_page", c.allowed}}), c.word) << c.allowed;
}

TEST_F(Aivis, AiSearchChecksByTheLibrarysCategory) {
  Json lib = lib_test::sample_library();
  lib["checks"]["AE-1"] = {{"category", "AI Search"}};
  lib["checks"]["AE-2"] = {{"category", "AI Search"}};
  lib["checks"]["AE-3"] = {{"category", "AI Search"}};
  lib["checks"]["AE-4"] = {{"category", "AI Search"}};
  lib["checks"]["AE-5"] = {{"category", "AI Search"}};
  lib_test::use_data(lib);
  Json d = {{"checks", {{{"check_id", "AE-1"}, {"title", "One"}, {"state", "flagged"}},
                        {{"check_id", "AE-2"}, {"state", "clean"}},
                        {{"check_id", "AE-3"}, {"state", "cant"}},
                        {{"check_id", "AE-4"}, {"state", "na"}},
                        {{"check_id", "AE-5"}, {"title", "Five"}},
                        {{"check_id", "P"}, {"state", "flagged"}},
                        {{"check_id", "ae-1"}}}},
            {"findings", {{{"check_id", "AE-1"}, {"url", "u1"}}, {{"check_id", "AE-5"}, {"url", "u1"}},
                          {{"check_id", "AE-5"}, {"url", "u2"}}, {{"check_id", "AE-5"}, {"url", "u3"}},
                          {{"check_id", "AE-3"}, {"url", "u1"}}, {{"check_id", "P"}, {"url", "u1"}}}}};
  // AE-1, AE-2 and AE-5 ran. AE-5 has no state but three findings, so it is flagged, and it leads
  // because it has more than AE-1. AE-3 and AE-4 make not_run 2, AE-3 despite its finding. P and
  // the lower-case ae-1 are left out.
  EXPECT_EQ(vekra_aivis::summary(d)["ai_checks"],
            Json::parse(R"({"ran":3,"passed":1,"flagged":[["AE-5","Five",3],["AE-1","One",1]],"not_run":2})"));
  lib_test::use_data(nullptr);  // no library file
  EXPECT_EQ(vekra_aivis::summary(d)["ai_checks"], Json::parse(R"({"ran":0,"passed":0,"flagged":[],"not_run":0})"));
  // The missing check_id throws even while no library is loaded.
  EXPECT_THROW(vekra_aivis::summary({{"findings", {{{"url", "u"}}}}}), core::Error);
}

}  // namespace
