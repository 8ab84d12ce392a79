// The site-level security rules: the TLS probe row, redirects to http,
// http pages, 401 pages, the http start address and the Search Console
// reminder.
#include <gtest/gtest.h>

#include "checks/security/rules.h"
#include "checks/security/security.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace sec = checks::security;
using checks::base::CheckResult;
using checks::base::Crawl;

namespace {

// 2026-06-01T00:00:00Z, the crawl's start in the TLS cases.
const double WHEN = *core::time::parse_iso("2026-06-01T00:00:00+00:00");

// The time a number of days after WHEN, or before it when negative. at(10) falls on 2026-06-11,
// and its first ten characters are the date that the expected messages quote.
std::string at(int days_after) { return core::time::iso_utc(WHEN + days_after * 86400.0); }

// A probe row as tls_rules() looks for it. The purpose "tls" is what marks it, and the missing-row
// test below changes just that field.
Crawl::Probe tls(std::optional<std::string> body) {
  Crawl::Probe p;
  p.url = "https://sec.test/";
  p.purpose = "tls";
  p.body = std::move(body);
  return p;
}

// The first finding's detail, or "" when there is none, so that a case table can write "" for "no
// finding expected". The number of findings is checked apart where it matters.
std::string detail(const CheckResult& r) { return r.findings.empty() ? "" : r.findings[0].detail; }

// Each case feeds one probe body to tls_rules() and checks the SE-012 half of the pair. The cases
// cover chain errors, other verify errors, the renewal lead time on both sides of its limit,
// expiry, failed connections and bodies that are no JSON object.
TEST(SecurityTls, ProbeRows) {
  struct Case {
    std::string body;
    std::string se012;  // finding, or "" for none
    int judged, not_checkable;
    std::string needs;
  };
  // The certificate began 80 days before the crawl, so with not_after at day 10 its whole lifetime
  // is 90 days. That case expects a finding against a lead time of 30 days, while the case with
  // exactly 30 days left expects none: the limit itself is still accepted.
  const std::string lifetime90 = "\"not_before\":\"" + at(-80) + "\"";
  // Moves the start with the days left so that the lifetime stays 47 days: 14 left gives a start
  // at day -33, and 33 + 14 = 47. The lead time expected for it is 15 days, so 14 left is a
  // finding and 15 left is not.
  auto lifetime47 = [](int left) { return "\"not_before\":\"" + at(left - 47) + "\""; };
  // Longer than the message may be: the expected text keeps only the first 120 of the 150
  // characters.
  const std::string long_error(150, 'e');
  // Some rows fix which fault is reported. An incomplete chain is named even though that
  // certificate has only two days left, and a past not_after is reported as expired even when the
  // body has no verify entry. An empty body counts as a failed connection, while "not json" and a
  // JSON list count as unreadable.
  const std::vector<Case> cases = {
      {"{\"verify\":\"\",\"not_after\":\"" + at(200) + "\"}", "", 1, 0, "TLS probe"},
      {"{\"verify\":\"unable to get local issuer certificate\",\"not_after\":\"" + at(2) + "\"}",
       "the certificate chain could not be completed to a trusted root (unable to get local issuer certificate): "
       "usually the server does not send an intermediate certificate, which browsers may fetch themselves and "
       "other clients do not; a private or very new root gives the same error",
       1, 0, "TLS probe"},
      {"{\"verify\":\"hostname mismatch\"}", "the certificate fails a standard TLS check: hostname mismatch", 1, 0,
       "TLS probe"},
      {"{\"verify\":\"\"," + lifetime90 + ",\"not_after\":\"" + at(10) + "\"}",
       "the certificate expires in 10 days (" + at(10).substr(0, 10) +
           "), inside Vekra's renewal lead time of 30 days",
       1, 0, "TLS probe"},
      {"{\"verify\":\"\"," + lifetime90 + ",\"not_after\":\"" + at(30) + "\"}", "", 1, 0, "TLS probe"},
      {"{\"verify\":\"\"," + lifetime47(14) + ",\"not_after\":\"" + at(14) + "\"}",
       "the certificate expires in 14 days (" + at(14).substr(0, 10) +
           "), inside Vekra's renewal lead time of 15 days",
       1, 0, "TLS probe"},
      {"{\"verify\":\"\"," + lifetime47(15) + ",\"not_after\":\"" + at(15) + "\"}", "", 1, 0, "TLS probe"},
      {"{\"verify\":\"\",\"not_after\":\"" + core::time::iso_utc(WHEN - 3600) + "\"}",
       "the certificate expired on " + core::time::iso_utc(WHEN - 3600).substr(0, 10), 1, 0, "TLS probe"},
      {"{\"not_after\":\"" + at(-5) + "\"}", "the certificate expired on " + at(-5).substr(0, 10), 1, 0,
       "TLS probe"},
      {"", "", 0, 1, "TLS probe (the TLS connection failed: no answer)"},
      {"{\"verify_error\":\"" + long_error + "\"}", "", 0, 1,
       "TLS probe (the TLS connection failed: " + long_error.substr(0, 120) + ")"},
      {"{\"cert_error\":\"ssl: bad\"}", "", 0, 1, "TLS probe (the TLS connection failed: ssl: bad)"},
      {"not json", "", 0, 1, "TLS probe (unreadable)"},
      {"[1,2]", "", 0, 1, "TLS probe (unreadable)"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto [a, b] = sec::tls_rules({tls(cases[i].body)}, "https://sec.test/", WHEN);
    EXPECT_EQ(detail(a), cases[i].se012) << "case " << i;
    // Checked besides the detail, because detail() looks at the first finding only and would not
    // show a second one.
    EXPECT_EQ(a.findings.size(), cases[i].se012.empty() ? 0u : 1u) << "case " << i;
    EXPECT_EQ(a.pages_judged, cases[i].judged) << "case " << i;
    EXPECT_EQ(a.pages_not_checkable, cases[i].not_checkable) << "case " << i;
    EXPECT_EQ(a.needs, cases[i].needs) << "case " << i;
  }
}

// The SE-013 half of the pair, then both halves when the crawl has no TLS row.
TEST(SecurityTls, OldProtocolsAndMissingRows) {
  struct Case {
    std::string body;
    std::string se013;
    int judged, not_checkable;
  };
  // An empty "old" and a missing one both count as judged without a finding. With "old_error"
  // beside an empty "old" the answer is unknown, so the rule turns not checkable instead of
  // passing.
  const std::vector<Case> cases = {
      {"{\"old\":\"TLSv1\"}", "the server accepts TLSv1", 1, 0},
      {"{\"old\":\"\"}", "", 1, 0},
      {"{\"old\":\"\",\"old_error\":\"timeout: no reply\"}", "", 0, 1},
      {"{}", "", 1, 0},
      {"{{", "", 0, 1},
  };
  for (const auto& k : cases) {
    auto [a, b] = sec::tls_rules({tls(k.body)}, "https://sec.test/", WHEN);
    EXPECT_EQ(detail(b), k.se013) << k.body;
    EXPECT_EQ(b.pages_judged, k.judged) << k.body;
    EXPECT_EQ(b.pages_not_checkable, k.not_checkable) << k.body;
  }
  // No TLS row: not checkable for an https start, nothing for an http one.
  Crawl::Probe other = tls("{}");
  // Only the purpose differs from a TLS row. The address and the body would be accepted, so the
  // case shows that rows are chosen by purpose.
  other.purpose = "llms.txt";
  // The same missing row counts as one page not checkable for an https start and as none for an
  // http start. The needs text is the same in both.
  for (auto [start, nc] : {std::pair{"https://sec.test/", 1}, std::pair{"http://sec.test/", 0}}) {
    auto [a, b] = sec::tls_rules({other}, start, WHEN);
    for (const CheckResult* r : {&a, &b}) {
      EXPECT_EQ(r->pages_judged, 0);
      EXPECT_EQ(r->pages_not_checkable, nc) << start;
      EXPECT_EQ(r->needs, "TLS probe (not made by this crawl)");
    }
  }
}

// Writes a crawl with the given start address, settings and pages, and returns its folder for
// Crawl to open. finish() has to run before the folder is opened. Tests that build several crawls
// add the case number to the name, so that each case has a folder of its own.
std::filesystem::path site_crawl(const std::string& name, const std::string& start,
                                 const std::vector<vekra_test::FixturePage>& pages,
                                 const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  auto folder = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(folder, start);
  for (const auto& [k, v] : settings) f.setting(k, v);
  for (const auto& p : pages) f.page(p);
  f.finish();
  return folder;
}

// A response that only redirects: it has no body and no links, and its status is 301 unless the
// case gives another.
vekra_test::FixturePage redirect(std::string from, std::string to, int status = 301) {
  vekra_test::FixturePage p;
  p.url = std::move(from);
  p.status = status;
  p.redirect_to = std::move(to);
  return p;
}

// A response with a minimal HTML body. The links are its outgoing ones and may repeat, which the
// inlink count below relies on.
vekra_test::FixturePage page(std::string url, int status = 200, std::vector<std::string> links = {}) {
  vekra_test::FixturePage p;
  p.url = std::move(url);
  p.status = status;
  p.body = "<html><body>x</body></html>";
  p.links = std::move(links);
  return p;
}

// One crawl serves several rules. "/a" reaches https again but passes through http, "/d" stays on
// https, "/locked" answers 401 and is linked, and "/unlinked" answers 401 with no link to it.
TEST(SecuritySite, RedirectsAnd401Pages) {
  auto folder = site_crawl(
      "sec_site", "https://sec.test/",
      {page("https://sec.test/", 200, {"https://sec.test/locked", "https://sec.test/locked", "https://sec.test/x"}),
       page("https://sec.test/x", 200, {"https://sec.test/locked"}),
       redirect("https://sec.test/a", "http://sec.test/b"), redirect("http://sec.test/b", "https://sec.test/c"),
       page("https://sec.test/c"), redirect("https://sec.test/d", "https://sec.test/c"),
       page("https://sec.test/locked", 401), page("https://sec.test/unlinked", 401)});
  Crawl c(folder);
  const auto resp = sec::response_urls(c);
  auto r = sec::http_redirects(c, {"https://sec.test/a", "https://sec.test/d"});
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].url, "https://sec.test/a");
  EXPECT_EQ(r.findings[0].detail, "redirects to http: http://sec.test/b");
  EXPECT_EQ(r.pages_judged, 2);

  auto a = sec::auth_pages(c, resp);
  ASSERT_EQ(a.findings.size(), 1u);
  // Three links lead to "/locked": two from the start page, where the repeated link counts twice,
  // and one from "/x". "/unlinked" gives no finding, so a 401 page is reported only when something
  // links to it.
  EXPECT_EQ(a.findings[0].detail, "answers 401, 3 inlinks");
  // All the responses handed in count as judged, not just those that answered 401.
  EXPECT_EQ(a.pages_judged, static_cast<int64_t>(resp.size()));
  EXPECT_EQ(a.needs, "responses + links");

  // With no http page among three HTML pages the rule still judges three and passes, instead of
  // reporting that nothing was judged.
  auto h = sec::http_pages_rule({}, 3);
  EXPECT_EQ(h.pages_judged, 3);
  EXPECT_TRUE(h.findings.empty());

  // The group's own SE-014 page set: internal https 3xx responses.
  auto R = sec::run(c);
  for (const auto& [id, v] : R)
    if (id == "SE-014") {
      auto res = checks::base::resolve(v, id);
      EXPECT_EQ(res.pages_judged, 2);
      EXPECT_EQ(res.findings.size(), 1u);
    }
}

// How http_site() judges the http form of the start address: it passes when that address leads to
// https, and it gives a finding when the answer or the redirect target is still http.
TEST(SecuritySite, StartAddressOverHttp) {
  struct Case {
    std::string start;
    std::vector<vekra_test::FixturePage> pages;
    std::string want;
    int judged, not_checkable;
  };
  // An https start passes with no http response in the crawl. The last case has an http start that
  // the crawl holds no response for, so the rule is not checkable and not a pass.
  const std::vector<Case> cases = {
      {"http://sec.test/", {page("http://sec.test/")}, "the site answers over http", 1, 0},
      {"http://sec.test/",
       {redirect("http://sec.test/", "http://www.sec.test/"), page("http://www.sec.test/")},
       "the site answers over http (redirects to http://www.sec.test/)",
       1,
       0},
      {"http://sec.test/", {redirect("http://sec.test/", "https://sec.test/"), page("https://sec.test/")}, "", 1, 0},
      {"https://sec.test/", {page("https://sec.test/")}, "", 1, 0},
      {"http://sec.test/", {page("http://sec.test/other")}, "", 0, 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Crawl c(site_crawl("sec_start" + std::to_string(i), cases[i].start, cases[i].pages));
    auto r = sec::http_site(c);
    EXPECT_EQ(detail(r), cases[i].want) << i;
    EXPECT_EQ(r.pages_judged, cases[i].judged) << i;
    EXPECT_EQ(r.pages_not_checkable, cases[i].not_checkable) << i;
  }
}

// Checks the whole text of the SE-022 finding, with and without a named property, so a change in
// the wording has to be made here too.
TEST(SecurityReports, AddressedToThePropertyWhenNamed) {
  const std::string every = "each verified property of the site (the domain property and its key subdomains)";
  struct Case {
    std::optional<std::string> gsc;
    std::string query, to, needs_end;
  };
  // The first three cases name no property: no setting, an empty one and one that says "not
  // connected". In the others the property is the text before the first comma with the blanks
  // trimmed, and it is percent-encoded in the query, ":" as %3A and "/" as %2F.
  const std::vector<Case> cases = {
      {std::nullopt, "", every, "; connect Google to name the property)"},
      {"", "", every, "; connect Google to name the property)"},
      {"not connected: no token", "", every, "; connect Google to name the property)"},
      {"sc-domain:sec.test, 120 pages, 28 days", "?resource_id=sc-domain%3Asec.test", "property sc-domain:sec.test",
       ", property sc-domain:sec.test)"},
      {"https://sec.test/ , rows", "?resource_id=https%3A%2F%2Fsec.test%2F", "property https://sec.test/",
       ", property https://sec.test/)"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::pair<std::string, std::string>> settings;
    if (cases[i].gsc) settings.emplace_back("source_gsc", *cases[i].gsc);
    Crawl c(site_crawl("sec_gsc" + std::to_string(i), "https://Sec.test", {page("https://sec.test/")}, settings));
    auto r = sec::search_console_reports(c);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].url, "https://sec.test/");
    const std::string base(sec::SEARCH_CONSOLE);
    EXPECT_EQ(r.findings[0].detail,
              "open and read by hand for " + cases[i].to + ": Security issues " + base +
                  "/search-console/security-issues" + cases[i].query + " and Manual actions " + base +
                  "/search-console/manual-actions" + cases[i].query +
                  "; both must say \"No issues detected\" (Google's words). The Search Console API has no endpoint "
                  "for either report, so Vekra cannot read them")
        << i;
    EXPECT_EQ(r.pages_judged, 1);
    const std::string head =
        "Search Console's Security issues and Manual actions reports (no API for them: read by hand";
    EXPECT_EQ(r.needs, head + cases[i].needs_end) << i;
  }
}

}  // namespace
