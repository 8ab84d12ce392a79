// Redirect verdicts, the Accept-Language reading and the memo, each over a
// small fixture crawl.
#include <gtest/gtest.h>

#include <map>

#include "checks/hreflang/analysis.h"
#include "checks/hreflang/hreflang.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace hr = checks::hreflang;
namespace base = checks::base;

namespace {

// Has no trailing slash, so the paths joined to it begin with one.
const std::string S = "https://s.test";

// Both values go into the markup unescaped, so they must not contain double quotes.
std::string alt(const std::string& code, const std::string& href) {
  return "<link rel=\"alternate\" hreflang=\"" + code + "\" href=\"" + href + "\">";
}
std::string page(const std::string& head) {
  return "<!doctype html><html lang=\"en\"><head><title>t</title>" + head + "</head><body><p>x</p></body></html>";
}

// Resolves every rule before returning. The deferred results reach back into the crawl, which is
// local to this function, so they could not be resolved after it ends.
std::map<std::string, base::CheckResult> judge(const std::filesystem::path& folder) {
  base::Crawl c(folder);
  std::map<std::string, base::CheckResult> out;
  for (const auto& [id, v] : hr::run(c)) out[id] = base::resolve(v, id);
  return out;
}

// Each case page names itself under en and one redirecting target; the
// verdict on that target is the page's HR-016 finding.
TEST(Rules, RedirectVerdicts) {
  auto dir = vekra_test::fresh_dir("hops");
  vekra_test::CrawlFixture f(dir, S + "/");
  auto redirect = [&](const std::string& from, const std::string& to) {
    f.page({.url = S + from, .status = 301, .redirect_to = S + to});
  };
  auto html = [&](const std::string& path, const std::string& head = "") {
    f.page({.url = S + path, .body = page(head)});
  };
  // The two URLs differ only in letter case and the trailing slash. /C1/ carries no annotations,
  // so the equivalent verdict rests on the form of the URL alone.
  redirect("/c1", "/C1/");
  html("/C1/");
  // Here the forms differ, and the verdict rests on /other2 naming itself as de. The case below
  // uses DE, which also covers the lower-cased comparison.
  redirect("/c2", "/other2");
  html("/other2", alt("de", S + "/other2"));
  // /gone3 is never added to the fixture, so the chain ends at a URL without a response.
  redirect("/c3", "/gone3");
  redirect("/c4", "/c4b");
  redirect("/c4b", "/c4");
  // Three entries in the chain, hence the "2 hops" in the expected text.
  redirect("/c5", "/c5b");
  redirect("/c5b", "/c5c");
  html("/c5c");
  redirect("/c6", "/c6end");
  f.page({.url = S + "/c6end", .status = 404, .body = page("")});
  // /elsewhere answers 200 but neither resembles /c7 nor names itself under de, which leaves the
  // last verdict.
  redirect("/c7", "/elsewhere");
  html("/elsewhere");
  struct Case {
    std::string target, code, text, sev;
  };
  // Positions matter: case i becomes page /p followed by i, and the checks further down use
  // cases[0], cases[5] and /p5 directly. Add new cases at the end.
  const std::vector<Case> cases = {
      {"/c1", "de", S + "/c1 redirects (301) to the equivalent page " + S + "/C1/", "review"},
      {"/c2", "DE", S + "/c2 redirects (301) to the equivalent page " + S + "/other2", "review"},
      {"/c3", "de", S + "/c3 redirects (301) to " + S + "/gone3, which this crawl did not fetch", "review"},
      {"/c4", "de", S + "/c4 redirects in a loop", "fail"},
      {"/c5", "de", S + "/c5 redirects through 2 hops to " + S + "/c5c", "fail"},
      {"/c6", "de", S + "/c6 redirects to " + S + "/c6end, which returns 404", "fail"},
      {"/c7", "de", S + "/c7 redirects (301) to " + S + "/elsewhere, another page or locale", "fail"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string u = "/p" + std::to_string(i);
    html(u, alt("en", S + u) + alt(cases[i].code, S + cases[i].target));
  }
  // Five redirecting targets, one failing: the failure is shown first.
  html("/mix", alt("en", S + "/mix") + alt("en-GB", S + "/c1") + alt("fr", S + "/c3") + alt("it", S + "/c6") +
                   alt("de", S + "/c2") + alt("es", S + "/c3"));
  // x-default targets are never followed.
  html("/xd", alt("en", S + "/xd") + alt("X-Default", S + "/c6"));
  f.finish();

  auto R = judge(dir);
  std::map<std::string, base::Finding> got;
  for (const auto& fd : R["HR-016"].findings) got[fd.url] = fd;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string u = S + "/p" + std::to_string(i);
    ASSERT_TRUE(got.count(u)) << cases[i].target;
    EXPECT_EQ(got[u].detail, "1 hreflang targets redirect: " + cases[i].text);
    EXPECT_EQ(got[u].severity.value_or(""), cases[i].sev) << cases[i].target;
  }
  ASSERT_TRUE(got.count(S + "/mix"));
  // The records give review, review, fail, review, review. The failing /c6 moves to the front, /c1
  // follows as the first review, and /c3 counts twice because two codes name it.
  EXPECT_EQ(got[S + "/mix"].detail, "5 hreflang targets redirect: " + cases[5].text + "; " + cases[0].text);
  EXPECT_EQ(got[S + "/mix"].severity.value_or(""), "fail");
  EXPECT_FALSE(got.count(S + "/xd"));
  // HR-037 leaves the x-default redirect to HR-040 and reports it under a language.
  bool xd37 = false, p5_37 = false;
  // Flags collect what the loop meets, so that a missing /p5 finding fails the test too instead of
  // passing unnoticed.
  for (const auto& fd : R["HR-037"].findings) {
    xd37 = xd37 || fd.url == S + "/xd";
    if (fd.url == S + "/p5") {
      p5_37 = true;
      EXPECT_EQ(fd.detail, "1 hreflang URLs not 200: " + cases[5].text);
    }
  }
  EXPECT_FALSE(xd37);
  EXPECT_TRUE(p5_37);
}

TEST(Rules, AcceptLanguageProbes) {
  // A crawl whose only probe is of another kind yields no result at all, rather than a result with
  // nothing judged.
  auto none_dir = vekra_test::fresh_dir("al-none");
  {
    vekra_test::CrawlFixture f(none_dir, S + "/");
    f.page({.url = S + "/", .body = page("")});
    f.probe(S + "/", 200, "", "sitemap");
    f.finish();
  }
  {
    base::Crawl c(none_dir);
    EXPECT_FALSE(hr::accept_language(c));
  }

  auto dir = vekra_test::fresh_dir("al");
  vekra_test::CrawlFixture f(dir, S + "/");
  f.page({.url = S + "/", .body = page("")});
  // This text is expected again, word for word, in the needs field of the result.
  f.setting("accept_language", "6 pages in 4 languages and with none: 14 requests");
  auto body = [](const std::string& lang) { return "<!doctype html><html lang=\"" + lang + "\"><head>"; };
  const std::string AL = "accept-language ";
  // /a1 and /a2 both lack a usable answer to the plain request, so they make up the two pages that
  // are not checkable.
  f.probe(S + "/a1", 200, "", AL + "fr", body("fr"));  // no "none" row
  f.probe(S + "/a2", 0, "", AL + "none");              // the plain request failed
  f.probe(S + "/a2", 200, "", AL + "fr", body("fr"));
  f.probe(S + "/a3", 301, S + "/x", AL + "none");      // 301 and 302 to one target: one answer
  f.probe(S + "/a3", 302, S + "/x", AL + "fr");
  // en-US against EN is expected to give no finding: a difference in region and letter case does
  // not count as another language.
  f.probe(S + "/a4", 200, "", AL + "none", body("en-US"));
  f.probe(S + "/a4", 200, "", AL + "de", body("EN"));
  // The probes are added as it, fr, de, while the expected detail shows de, then fr, and folds the
  // third into "+1 more". The order shown therefore does not follow the order of insertion.
  f.probe(S + "/a5", 200, "", AL + "none", body("en"));
  f.probe(S + "/a5", 200, "", AL + "it", body("it"));
  f.probe(S + "/a5", 302, S + "/fr/", AL + "fr", body("fr"));
  f.probe(S + "/a5", 200, "", AL + "de", body("de"));
  f.probe(S + "/a6", 200, "", AL + "none", body("en"));
  // A failed probe for one language is passed over; the page is still judged on its other answers.
  f.probe(S + "/a6", 0, "", AL + "fr");
  // An underscore form is not reduced to its language, so en_us against en is expected as a
  // finding.
  f.probe(S + "/a6", 200, "", AL + "en_US", body("en_US"));
  f.finish();

  base::Crawl c(dir);
  auto r = hr::accept_language(c);
  ASSERT_TRUE(r);
  // The judged pages are /a3 to /a6. Only the last two of them have findings.
  EXPECT_EQ(r->pages_judged, 4);
  EXPECT_EQ(r->pages_not_checkable, 2);
  EXPECT_EQ(r->needs, "the crawl's Accept-Language test (6 pages in 4 languages and with none: 14 requests)");
  const std::string lead =
      "the answer changes with the visitor's language at one URL, and Googlebot sends no Accept-Language: ";
  // An assertion rather than an expectation, because the lines below index into the findings.
  ASSERT_EQ(r->findings.size(), 2u);
  EXPECT_EQ(r->findings[0].url, S + "/a5");
  EXPECT_EQ(r->findings[0].detail, lead + "Accept-Language de: html lang de, with none: html lang en; "
                                          "Accept-Language fr: 302 to " + S + "/fr/, with none: 200 (+1 more)");
  EXPECT_EQ(r->findings[1].url, S + "/a6");
  EXPECT_EQ(r->findings[1].detail, lead + "Accept-Language en_US: html lang en_us, with none: html lang en");
}

// A page that passes a target-aware rule is not checkable only when it
// names a target of unexplained fate: not fetched, not failed, and not kept
// out by robots.txt.
TEST(Rules, TargetsOfUnexplainedFate) {
  auto dir = vekra_test::fresh_dir("fate");
  vekra_test::CrawlFixture f(dir, S + "/");
  // Makes /private/de a blocked target. Its fate is thus explained although it was never fetched.
  f.setting("robots_txt", "User-agent: *\nDisallow: /private/\n");
  auto html = [&](const std::string& path, const std::string& head) { f.page({.url = S + path, .body = page(head)}); };
  html("/self", alt("en", S + "/self"));                                           // judged
  html("/to-blocked", alt("en", S + "/to-blocked") + alt("de", S + "/private/de"));  // judged
  html("/to-failed", alt("en", S + "/to-failed") + alt("de", S + "/failed"));        // judged
  f.url_state(S + "/failed", "failed", "connection refused");
  html("/to-other", alt("en", S + "/to-other") + alt("de", "https://other.test/de"));  // not checkable
  html("/to-unknown", alt("en", S + "/to-unknown") + alt("de", S + "/never"));          // not checkable
  // Canonicalised elsewhere: not checkable for HR-012, skipped (judged) by HR-032.
  html("/canon",
       "<link rel=\"canonical\" href=\"" + S + "/self\">" + alt("en", S + "/canon") + alt("de", S + "/never"));
  f.finish();
  auto R = judge(dir);
  // Judged are /self, /to-blocked and /to-failed; not checkable are /to-other, /to-unknown and
  // /canon. For HR-032 below, /canon moves to the judged side, which gives 4 and 2.
  EXPECT_EQ(R["HR-012"].pages_judged, 3);
  EXPECT_EQ(R["HR-012"].pages_not_checkable, 3);
  EXPECT_EQ(R["HR-012"].needs, "raw HTML + responses (hreflang targets this crawl did not fetch: not checkable)");
  EXPECT_EQ(R["HR-032"].pages_judged, 4);
  EXPECT_EQ(R["HR-032"].pages_not_checkable, 2);
  // HR-037 names the blocked and the failed target; the never-fetched ones are not reported.
  ASSERT_EQ(R["HR-037"].findings.size(), 2u);
  EXPECT_EQ(R["HR-037"].findings[0].detail, "1 hreflang URLs not 200: " + S + "/private/de is disallowed");
  EXPECT_EQ(R["HR-037"].findings[1].detail,
            "1 hreflang URLs not 200: " + S + "/failed gave no response (connection refused)");
  // Targets the crawl never fetched: judged by HR-003, not checkable for HR-036.
  EXPECT_EQ(R["HR-003"].pages_judged, 10);
  // The ten targets are the six pages, each naming itself, plus /private/de, /failed, /never and
  // the URL on the other host. Only /private/de is disallowed.
  EXPECT_EQ(R["HR-003"].findings.size(), 1u);
  // The six fetched pages are judged; the four targets without a fetched page are not.
  EXPECT_EQ(R["HR-036"].pages_judged, 6);
  EXPECT_EQ(R["HR-036"].pages_not_checkable, 4);
  // Without link rows the link graph is partial: HR-039 judges nothing.
  EXPECT_EQ(R["HR-039"].pages_judged, 0);
  EXPECT_EQ(R["HR-039"].pages_not_checkable, 10);
  EXPECT_TRUE(R["HR-039"].findings.empty());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(R["HR-039"].needs.rfind("the link graph is partial", 0), 0u) << R["HR-039"].needs;
}

// The analysis runs once for all rules, at the first resolution.
TEST(Rules, OneAnalysisForAllRules) {
  auto dir = vekra_test::fresh_dir("memo");
  vekra_test::CrawlFixture f(dir, S + "/");
  f.page({.url = S + "/", .body = page(alt("en", S + "/") + alt("de", S + "/de/"))});
  f.page({.url = S + "/de/", .body = page(alt("de", S + "/de/"))});
  f.finish();
  base::Crawl c(dir);
  auto R = hr::run(c);
  // One result per row of EXPECT(), so this number changes whenever a rule is added or removed.
  ASSERT_EQ(R.size(), 37u);
  // The counter may already have been raised by other tests in the process, so only the difference
  // counts. Reading it after run() shows that the analysis waits for the first resolution.
  const size_t before = hr::analysis_runs();
  auto value = [&](const char* id) {
    for (const auto& [k, v] : R)
      if (k == id) return v;
    return base::ResultValue{};
  };
  EXPECT_EQ(base::resolve(value("HR-040"), "HR-040").pages_judged, 2);
  EXPECT_EQ(hr::analysis_runs(), before + 1);
  base::CheckResult r32 = base::resolve(value("HR-032"), "HR-032");
  EXPECT_EQ(hr::analysis_runs(), before + 1);
  ASSERT_EQ(r32.findings.size(), 1u);
  EXPECT_EQ(r32.findings[0].detail, "1 hreflang targets do not link back, first " + S + "/de/");
  // Both ids share one deferred result, so the whole results must be equal, not just their
  // findings.
  EXPECT_EQ(base::resolve(value("IN-056B"), "IN-056B"), r32);
}

}  // namespace
