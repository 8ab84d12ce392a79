// Test support for the probe tables: inline pages run through a probe on a
// small crawl that holds the stored titles, headers, redirects and query rows
// some probes read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "checks/reading/probes_extra.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

namespace probe_cases {

namespace rd = checks::reading;
using rd::Finding;
using rd::Result;

inline std::string page(const std::string& body) { return "<html><body>" + body + "</body></html>"; }

// The separator goes between copies, with none after the last: 5 copies hold 4 separators, and n =
// 0 gives an empty text.
inline std::string repeat(const std::string& s, size_t n, const std::string& sep = "") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? sep : "") + s;
  return out;
}

// A want of nullopt means the probe reports nothing. The html is what gets parsed, while url picks
// the stored record, so a probe that reads titles or headers needs a url that Site adds.
struct Case {
  std::string html;
  Result want;
  std::string url = "https://site.test/plain";
};

// A crawl built once per test program: every page the tables name, with the
// titles, headers and redirects the probes read.
class Site {
 public:
  // Built on the first call and never deleted, so the crawl outlives every test and plays no part
  // in destruction at exit. All tests of a program share it, so none may count on a fresh one.
  static checks::base::Crawl& crawl() {
    static Site* s = new Site;
    return *s->crawl_;
  }

 private:
  Site() {
    const auto folder = vekra_test::fresh_dir("reading_probes_extra");
    vekra_test::CrawlFixture f(folder, "https://site.test/");
    // The stored body is an empty page because run() hands the probe a document parsed from the
    // case's own html; only the record around it matters.
    auto add = [&](const std::string& u, const std::string& title, std::optional<std::string> canonical = {},
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
      vekra_test::FixturePage p;
      p.url = u;
      p.body = "<html><body></body></html>";
      p.title = title;
      p.canonical = canonical;
      p.headers = std::move(headers);
      f.page(p);
    };
    add("https://site.test/plain", "Plain page");
    add("https://site.test/untitled", "");
    add("https://site.test/pricing-2023", "Pricing 2023", "https://site.test/pricing-2023");
    add("https://site.test/pricing-2024", "Pricing 2024");
    // Two headers of the same name, kept apart by the list of pairs, where a map would hold just
    // one.
    add("https://site.test/vary", "Vary", {}, {{"Vary", "Accept-Encoding"}, {"Vary", "Accept-Language"}});
    add("https://site.test/star", "Star", {}, {{"Vary", "*"}});
    // Internal redirect paths: one that leaves the site, one that stays.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"https://site.test/go/shop", "https://shop.example:8443/deal"},
             {"https://site.test/recommends/tool", "https://site.test/tools"},
             {"https://site.test/go/hop", "https://site.test/go/hop2"},
             {"https://site.test/go/hop2", "https://partner.example/x"}}) {
      // The /go/hop path leaves the site only at its second step, through /go/hop2, so following a
      // single redirect is not enough to see it.
      vekra_test::FixturePage p;
      p.url = from;
      p.status = 301;
      p.redirect_to = to;
      f.page(p);
    }
    // query_index returns an empty index unless the source counts as joined, and p_queries then
    // reports nothing.
    f.setting("source_gsc", "joined");
    // query_index takes the page after the last bar and the query before the first, so "a|b
    // query|..." gives the query "a". The key without a bar serves as both. A record without
    // impressions counts as 0.
    for (const auto& [key, data] : std::vector<std::pair<std::string, std::string>>{
             {"blue shoes|https://site.test/plain", R"({"impressions": 120})"},
             {"a|b query|https://site.test/plain", R"({"impressions": 95.0})"},
             {"red shoes|https://site.test/plain?", R"({"impressions": 95})"},
             {"no count|https://site.test/plain", R"({})"},
             {"elsewhere|https://site.test/untitled", R"({"impressions": 500})"},
             {"shoes|https://site.test/plain", R"({"impressions": 130})"},
             {"boots|https://site.test/plain", R"({"impressions": 3})"},
             {"https://site.test/untitled", R"({"impressions": 7})"}})
      f.source_row("gsc", "query_page", key, data);
    // Has to come before the crawl is opened on the folder, so that the crawl finds the pages and
    // rows complete.
    f.finish();
    crawl_ = new checks::base::Crawl(folder);
  }
  checks::base::Crawl* crawl_ = nullptr;
};

inline Result run(rd::Probe probe, const std::string& html, const std::string& u = "https://site.test/plain") {
  auto d = vekra_crawl::parse_html(html);
  return probe(Site::crawl(), u, d);
}

// Shows at most 300 bytes of the html on a failure, since some cases hold very long pages.
inline void expect_cases(rd::Probe probe, const std::vector<Case>& table) {
  for (const auto& c : table) EXPECT_EQ(run(probe, c.html, c.url), c.want) << c.html.substr(0, 300) << " at " << c.url;
}

}  // namespace probe_cases
