#include "vekra_crawl/access_report.h"
#include "tests/support/out_capture.h"
#include "vekra_crawl/fetch.h"

#include <gtest/gtest.h>

#include "core/out.h"
#include "tests/support/test_env.h"

using namespace vekra_crawl;
using core::Json;

namespace {

using Captured = vekra_test::OutCapture;

struct Db {
  explicit Db(const std::string& name) : st((vekra_test::fresh_dir(name) / "crawl.sqlite").string()) {}
  void page(const std::string& url, const std::string& state, int status = 0, const std::string& reason = "",
            const std::string& redirect = "", const std::string& body = "", const std::string& headers = "") {
    st.write("INSERT INTO urls(url, kind, depth, state, reason) VALUES(?, 'html', 0, ?, ?)", url, state, reason);
    if (status) {
      const std::string hash = body.empty() ? "" : "h" + url;
      st.write("INSERT INTO responses(url, status, redirect_to, body_hash) VALUES(?,?,?,?)", url, status,
               redirect.empty() ? std::optional<std::string>() : redirect, hash);
      if (!hash.empty()) st.write("INSERT INTO bodies_raw VALUES(?, ?)", hash, core::sqlite::Blob{body});
      if (!headers.empty()) st.write("INSERT INTO headers VALUES(?, ?)", url, headers);
    }
  }
  Store st;
  Process p;
};

const std::string START = "https://site.test/";

}  // namespace

TEST(AccessReport, MostPagesFailing) {
  Db d("access_most");
  d.page(START, "fetched", 200, "200", "", "<html>fine</html>");
  for (int i = 0; i < 4; ++i) d.page(START + "ok" + std::to_string(i), "fetched", 200);
  for (int i = 0; i < 5; ++i) d.page(START + "f" + std::to_string(i), "failed", 0, "ReadTimeout: slow");
  d.st.setting("access", "{\"code\": \"old\"}");
  Captured out;
  // 10 tried, 5 failed: not more than half.
  EXPECT_FALSE(access_report(d.st, d.p, START, vekra_robots::Robots(""), Json::object()));
  EXPECT_FALSE(d.st.setting("access"));  // an earlier report goes
  EXPECT_EQ(out.text(), "");
  // Two more refused pages (12 tried, 7 bad): a URL of the most frequent
  // status of 400 or more is judged.
  d.page(START + "r1", "fetched", 403, "403", "", "denied", "[[\"Server\", \"nginx\"]]");
  d.page(START + "r2", "fetched", 403, "403", "", "denied");
  const auto r = access_report(d.st, d.p, START, vekra_robots::Robots(""), Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["code"], "refused");
  EXPECT_EQ((*r)["status"], 403);
  EXPECT_EQ((*r)["pages"], 12);
  EXPECT_EQ((*r)["pages_failed"], 7);
  EXPECT_TRUE((*r)["url"] == START + "r1" || (*r)["url"] == START + "r2");
  EXPECT_EQ((*r)["fetch"], "http");
  EXPECT_EQ((*r)["agent"], "VekraBot");
  for (const char* k : {"head", "text", "steps"}) EXPECT_TRUE(r->contains(k)) << k;
  EXPECT_EQ(out.text(), "@BLOCK\t" + core::json::dumps(*r) + "\n");
  EXPECT_EQ(d.st.setting("access"), core::json::dumps(*r));
  // Keys in the order they were first set.
  std::vector<std::string> keys;
  for (const auto& [k, v] : r->items()) keys.push_back(k);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 11),
            (std::vector<std::string>{"code", "vendor", "status", "kind", "evidence", "next", "agent", "url", "pages",
                                      "pages_failed", "fetch"}));
}

TEST(AccessReport, MissingPagesBehindAGoodStartUrlAreNoAccessProblem) {
  Db d("access_missing");
  d.page(START, "fetched", 200, "200", "", "<html>fine</html>");
  for (int i = 0; i < 6; ++i) d.page(START + "gone" + std::to_string(i), "fetched", 404, "404", "", "not here");
  Captured out;
  EXPECT_FALSE(access_report(d.st, d.p, START, vekra_robots::Robots(""), Json::object()));
  EXPECT_FALSE(d.st.setting("access"));
  EXPECT_EQ(out.text(), "");
  // The start URL's own 404 is still its diagnosis.
  Db e("access_start_missing");
  e.page(START, "fetched", 404, "404", "", "not here");
  const auto r = access_report(e.st, e.p, START, vekra_robots::Robots(""), Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["code"], "not_found");
  EXPECT_EQ((*r)["url"], START);
}

TEST(AccessReport, FewPagesOrFailuresWithoutAnswers) {
  Db d("access_few");
  d.page(START, "fetched", 200, "200", "", "<html>fine</html>");
  for (int i = 0; i < 2; ++i) d.page(START + "f" + std::to_string(i), "failed", 0, "ConnectError: refused");
  EXPECT_FALSE(access_report(d.st, d.p, START, vekra_robots::Robots(""), Json::object()));
  // Many failures without any stored status of 400 or more: the start URL is
  // judged, and a fine page keeps the report away.
  for (int i = 2; i < 9; ++i) d.page(START + "f" + std::to_string(i), "failed", 0, "ConnectError: refused");
  EXPECT_FALSE(access_report(d.st, d.p, START, vekra_robots::Robots(""), Json::object()));
}

TEST(AccessReport, StartUrlStates) {
  {
    // A redirect loop A -> B -> A is judged at A (here kept out by robots.txt).
    Db d("access_loop");
    d.page(START, "skipped", 301, "robots", START + "b");
    d.page(START + "b", "fetched", 302, "302", START);
    Captured out;
    const auto r = access_report(d.st, d.p, START, vekra_robots::Robots(""), Json::object());
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["url"], START);
  }
  {
    Db d("access_robots");
    d.page(START, "skipped", 0, "robots");
    Captured out;
    const auto r = access_report(d.st, d.p, START, vekra_robots::Robots(""), Json::object());
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["code"], "robots");
    EXPECT_EQ((*r)["status"], nullptr);
  }
  {
    Db d("access_unreachable");
    d.page(START, "failed", 0, "NameResolutionError: [Errno -2] Name or service not known");
    Captured out;
    const auto r = access_report(d.st, d.p, START, vekra_robots::Robots(""), Json::object());
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["code"], "unreachable");
    EXPECT_EQ((*r)["status"], 0);
  }
}

TEST(AccessReport, UnreadableRobotsTxt) {
  struct Case {
    std::string stored;
    std::string code;
    int status;
    std::string evidence;
    Json next;
  } cases[] = {
      {"unavailable: answered 429 after 3 tries (unreachable: everything disallowed; Google counts 429 as a server error)",
       "robots_unreachable", 429, "robots.txt returned 429", Json::array({"slower", "allowlist"})},
      {"unavailable: answered 503 after 3 tries (unreachable: everything disallowed, RFC 9309 2.3.1.4)",
       "robots_unreachable", 503, "robots.txt returned 503", Json::array({"retry", "allowlist"})},
      {"unavailable: NameResolutionError: Could not resolve host: site.test (no response after 3 tries)", "unreachable",
       0, "robots.txt: the domain does not resolve", Json::array({"check_url"})},
      // A port in a failure text is no status.
      {"unavailable: ConnectError: Failed to connect to site.test port 443 after 0 ms: Couldn't connect to server (no "
       "response after 3 tries)",
       "unreachable", 0, "robots.txt: no response (the connection failed)", Json::array({"check_url"})},
      // The site answered and the file stalled or trickled: robots.txt is what failed.
      {"unavailable: ReadTimeout: Operation timed out after 60000 milliseconds with 188 bytes received (no response "
       "after 3 tries; unreachable: everything disallowed, RFC 9309 2.3.1.4)",
       "robots_unreachable", 0, "robots.txt: no response before the timeout", Json::array({"retry"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Db d("access_unreadable");
    d.st.setting("robots_txt", c.stored);
    Captured out;
    const auto r = access_report(d.st, d.p, START, vekra_robots::Robots::from_setting(c.stored), Json::object());
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["code"], c.code);
    EXPECT_EQ((*r)["status"], c.status);
    EXPECT_EQ((*r)["next"], c.next);
    EXPECT_EQ((*r)["evidence"], c.evidence);
    EXPECT_EQ((*r)["pages"], 0);
  }
}

TEST(AccessReport, StoppedBySiteAndFetchedWithChrome) {
  Db d("access_stopped");
  for (int i = 0; i < 10; ++i) d.page(START + std::to_string(i), "fetched", 200);
  d.st.setting("fetch", "chrome");
  const Json stopped = {{"code", "refused"}, {"vendor", nullptr}, {"status", 403}, {"kind", nullptr},
                        {"evidence", "status code 403, no bot protection named in the response"},
                        {"next", Json::array({"chrome", "agent", "allowlist"})}, {"extra", 1}};
  Captured out;
  const auto r = access_report(d.st, d.p, START, vekra_robots::Robots(""), stopped);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["next"], Json::array({"agent", "allowlist"}));
  EXPECT_EQ((*r)["fetch"], "chrome");
  EXPECT_EQ((*r)["extra"], 1);
  EXPECT_FALSE(r->contains("url"));
  EXPECT_FALSE(r->contains("pages"));
}

TEST(AccessReason, Words) {
  EXPECT_EQ(vekra_access_reason("Temporary failure in NAME RESOLUTION"), "the domain does not resolve");
  EXPECT_EQ(vekra_access_reason("SSL handshake Timed Out"), "no response before the timeout");
  EXPECT_EQ(vekra_access_reason("certificate verify failed"), "the TLS connection failed");
  EXPECT_EQ(vekra_access_reason(""), "no response (the connection failed)");
}
