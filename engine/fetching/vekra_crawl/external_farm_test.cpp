// The external link check against the farm's scriptable server, whose
// "other sites" are host names mapped to loopback.
#include <gtest/gtest.h>

#include <set>
#include "tests/support/out_capture.h"

#include "core/loop.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/support/name_server.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/external.h"

using namespace vekra_crawl;
namespace farm = vekra_test::farm;
using farm::handlers::redirect;
using farm::handlers::status;

namespace {

using Captured = vekra_test::OutCapture;

farm::FarmOptions no_nginx() {
  farm::FarmOptions o;
  o.nginx = false;
  return o;
}

struct Ext {
  std::string url;
  int64_t status = 0, final_status = 0, hops = 0;
  std::string final_url, error, content_type;
};

std::map<std::string, Ext> rows(Store& st) {
  std::map<std::string, Ext> out;
  auto s = st.db.prepare("SELECT url, status, final_url, final_status, hops, error, content_type FROM external");
  while (s.step())
    out[s.text(0)] = {s.text(0), s.int64(1), s.int64(3), s.int64(4), s.text(2), s.text(5), s.text(6)};
  return out;
}

}  // namespace

TEST(ExternalCheck, AnswersRedirectsLoopsAndFailures) {
  const auto dir = vekra_test::fresh_dir("external");
  farm::Farm f(dir / "farm", no_nginx());
  auto& srv = f.server();
  auto o = [&](const std::string& host, const std::string& path) { return f.server_url(host, path); };
  srv.on("/head-refused", [](farm::Exchange& x) {
    if (x.request().method == "HEAD") x.respond(405);
    else x.respond(200, "fine", {{"Content-Type", "text/HTML; charset=UTF-8"}});
  });
  srv.on("/moved", redirect(301, "target"));
  srv.on("/target", status(200, "", {{"Content-Type", "text/plain"}}));
  srv.on("/a", redirect(302, "/b"));
  srv.on("/b", redirect(307, "/a"));
  srv.on("/self", redirect(301, "/self"));
  for (int i = 0; i < 12; ++i) srv.on("/chain" + std::to_string(i), redirect(301, "/chain" + std::to_string(i + 1)));
  srv.on("/noloc", status(302, ""));
  srv.on("/missing", status(404, "no"));

  Store st((dir / "crawl.sqlite").string());
  Process p;
  p.req.host = "site.test";
  p.req.secret.set("X-Site-Secret", "s3cret");
  const std::vector<std::string> dsts = {
      o("other.test", "/head-refused"), o("other.test", "/moved"), o("other.test", "/a"), o("other.test", "/self"),
      o("other.test", "/chain0"), o("other.test", "/noloc"), o("sub.site.test", "/missing"),
      o("site.test", "/own"), o("www.site.test", "/own"), "HTTP://other.test/upper", "mailto:x@other.test",
      "http://other.test:1/refused", o("other.test", "/moved")};
  for (const auto& d : dsts) st.write("INSERT INTO links(src, dst) VALUES('https://site.test/', ?)", d);
  st.write("INSERT INTO external(url, status) VALUES('https://gone.test/', 200)");
  st.commit();

  core::Loop loop;
  ExternalOptions opt;
  opt.per_host = 0.01;
  opt.prepare = [&](core::http::Request& r) { f.prepare(r); };
  Captured out;
  loop.run(check_external(loop, st, p, "site.test", opt));
  const auto r = rows(st);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_FALSE(r.count("https://gone.test/"));

  const Ext& hr = r.at(o("other.test", "/head-refused"));
  EXPECT_EQ(hr.status, 200);
  EXPECT_EQ(hr.final_status, 200);
  EXPECT_EQ(hr.content_type, "text/html");
  EXPECT_EQ(hr.error, "");
  const Ext& mv = r.at(o("other.test", "/moved"));
  EXPECT_EQ(mv.status, 301);
  EXPECT_EQ(mv.final_url, o("other.test", "/target"));
  EXPECT_EQ(mv.final_status, 200);
  EXPECT_EQ(mv.hops, 1);
  const Ext& loop_row = r.at(o("other.test", "/a"));
  EXPECT_EQ(loop_row.final_url, o("other.test", "/a"));
  EXPECT_EQ(loop_row.hops, 2);
  EXPECT_EQ(loop_row.final_status, 307);
  EXPECT_EQ(loop_row.error, "redirect loop");
  EXPECT_EQ(r.at(o("other.test", "/self")).hops, 1);
  EXPECT_EQ(r.at(o("other.test", "/self")).error, "redirect loop");
  const Ext& chain = r.at(o("other.test", "/chain0"));
  EXPECT_EQ(chain.hops, 10);
  EXPECT_EQ(chain.final_url, o("other.test", "/chain10"));
  EXPECT_EQ(chain.final_status, 301);
  EXPECT_EQ(chain.error, "");
  EXPECT_EQ(srv.hits("/chain10"), 1);
  EXPECT_EQ(srv.hits("/chain11"), 0);
  EXPECT_EQ(r.at(o("other.test", "/noloc")).final_status, 302);
  EXPECT_EQ(r.at(o("sub.site.test", "/missing")).status, 404);
  const Ext& refused = r.at("http://other.test:1/refused");
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.final_status, 0);
  EXPECT_EQ(refused.final_url, "http://other.test:1/refused");
  EXPECT_TRUE(refused.error.starts_with("ConnectError: ")) << refused.error;
  EXPECT_EQ(srv.hits("/own"), 0);
  EXPECT_EQ(srv.hits("/upper"), 0);
  // Only the User-Agent: never the site's secret header, never a cookie.
  for (const auto& req : srv.requests()) {
    EXPECT_FALSE(req.headers.has("x-site-secret"));
    EXPECT_FALSE(req.headers.has("cookie"));
  }
  EXPECT_EQ(srv.requests("/moved").at(0).method, "HEAD");
  const std::string text = out.text();
  EXPECT_TRUE(text.starts_with("  checking the 8 addresses this site links to on other sites\n@EXT\t0\t8\n")) << text;
  EXPECT_TRUE(text.ends_with("@EXT\t8\t8\n  external links: 8 addresses checked\n")) << text;

  // A second run asks nothing: every address has its row.
  const int before = static_cast<int>(srv.requests().size());
  Captured again;
  loop.run(check_external(loop, st, p, "site.test", opt));
  EXPECT_EQ(static_cast<int>(srv.requests().size()), before);
  EXPECT_EQ(again.text(),
            "  checking the 8 addresses this site links to on other sites (8 checked before)\n@EXT\t8\t8\n"
            "  external links: 8 addresses checked\n");
}

TEST(ExternalCheck, StopLeavesTheRestForResume) {
  const auto dir = vekra_test::fresh_dir("external_stop");
  farm::Farm f(dir / "farm", no_nginx());
  for (int i = 0; i < 25; ++i) f.server().on("/p" + std::to_string(i), status(200, ""));
  Store st((dir / "crawl.sqlite").string());
  for (int i = 0; i < 25; ++i)
    st.write("INSERT INTO links(src, dst) VALUES('s', ?)", f.server_url("h" + std::to_string(i % 5) + ".test", "/p" + std::to_string(i)));
  Process p;
  core::Loop loop;
  ExternalOptions opt;
  opt.per_host = 0.001;
  opt.workers = 1;
  int asked = 0;
  opt.stop = [&] { return ++asked > 14; };
  opt.prepare = [&](core::http::Request& r) { f.prepare(r); };
  Captured out;
  loop.run(check_external(loop, st, p, "site.test", opt));
  const auto n = st.db.scalar<int64_t>("SELECT count(*) FROM external").value_or(0);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 25);
  EXPECT_NE(out.text().find("  external links: stopped after " + std::to_string(n) + " of 25 addresses; Resume checks the rest\n@EXT\t" +
                            std::to_string(n) + "\t25\n"),
            std::string::npos)
      << out.text();
  opt.stop = {};
  Captured rest;
  loop.run(check_external(loop, st, p, "site.test", opt));
  EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM external"), 25);
  EXPECT_NE(rest.text().find("(" + std::to_string(n) + " checked before)"), std::string::npos);
  EXPECT_NE(rest.text().find("@EXT\t20\t25\n"), std::string::npos) << rest.text();
  EXPECT_NE(rest.text().find("@EXT\t25\t25\n  external links: 25 addresses checked\n"), std::string::npos) << rest.text();
}

// Failed name look-ups: a host whose name does not resolve is asked again
// at once (no turn to wait for: a per-host pause of an hour would hold the
// check for days), and when no linked site's name resolves at all this
// computer is offline: the check stops after a few hosts and leaves every
// address unchecked, with the reason, instead of broken.
TEST(ExternalCheck, NamesThatDoNotResolve) {
  struct Case {
    const char* name;
    int dead_hosts, dead_addresses;  // hosts whose names do not resolve, and their addresses
    int live_hosts;                 // hosts that answer, one address each, asked first
    bool offline;
  };
  const Case cases[] = {
      {"no name resolves: 4,000 addresses on 300 hosts", 300, 4000, 0, true},
      {"four hosts, none resolves: too few to say", 4, 12, 0, false},
      {"one host does not resolve while the others answer", 1, 40, 10, false},
      {"300 hosts do not resolve after one that answers", 300, 300, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = vekra_test::fresh_dir("external_names");
    farm::Farm f(dir / "farm", no_nginx());
    f.server().on("/", status(200, ""));
    for (int i = 0; i < c.dead_addresses; ++i) f.server().on("/p" + std::to_string(i), status(200, ""));
    Store st((dir / "crawl.sqlite").string());
    std::set<std::string> dead;
    int total = 0;
    // "a-live" sorts before "dead", so the answering hosts come first.
    for (int i = 0; i < c.live_hosts; ++i, ++total)
      st.write("INSERT INTO links(src, dst) VALUES('s', ?)", f.server_url("a-live" + std::to_string(i) + ".test", "/"));
    for (int i = 0; i < c.dead_addresses; ++i, ++total) {
      const std::string host = "dead" + std::to_string(i % c.dead_hosts) + ".test";
      dead.insert(host);
      st.write("INSERT INTO links(src, dst) VALUES('s', ?)", f.server_url(host, "/p" + std::to_string(i)));
    }
    st.commit();
    Process p;
    core::Loop loop;
    ExternalOptions opt;
    opt.per_host = 3600;
    opt.prepare = [&](core::http::Request& r) { f.prepare(r); };
    int lookups = 0;
    opt.resolves = [&](const std::string& host) {
      ++lookups;
      return !dead.count(host);
    };
    Captured out;
    loop.run(check_external(loop, st, p, "site.test", opt));
    const auto failed = st.db.scalar<int64_t>("SELECT count(*) FROM external WHERE error LIKE 'NameResolutionError: %'");
    const auto setting = st.setting(OFFLINE_SETTING).value_or("");
    if (c.offline) {
      EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM external"), 0);
      EXPECT_EQ(setting, offline_reason(5));
      EXPECT_LT(lookups, 100);  // it stopped: 4,000 were not asked
      const std::string said = "  external links: 4,000 of 4,000 addresses not checked: " + offline_reason(5) +
                               "\n@EXT\t0\t4000\n";
      EXPECT_TRUE(out.text().ends_with(said)) << out.text();
    } else {
      EXPECT_EQ(failed, c.dead_addresses);
      EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM external"), total);
      EXPECT_EQ(setting, "");
      EXPECT_EQ(f.server().hits("/"), c.live_hosts);
      EXPECT_NE(out.text().find("external links: " + core::text::group_thousands(total) + " addresses checked"),
                std::string::npos)
          << out.text();
    }
    if (!c.offline) continue;
    // Back online, the next check asks them all and clears the reason.
    dead.clear();
    opt.per_host = 0.001;
    Captured again;
    loop.run(check_external(loop, st, p, "site.test", opt));
    EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM external WHERE status=200"), total);
    EXPECT_EQ(st.setting(OFFLINE_SETTING).value_or(""), "");
  }
}

// A name server that never answers (a dead network's resolver, a captive
// portal): each look-up ends unanswered after its limit, a few hosts in the
// computer is found offline and the 4,000 addresses stay unchecked; a stop
// or a skip ends look-ups that would wait an hour, and leaves no row of
// theirs for the site's flags.
TEST(ExternalCheck, ASilentNameServer) {
  vekra_test::NameServer ns(std::map<std::string, std::string>{}, true);
  enum class Ends { kOffline, kStop, kSkip };
  struct Case {
    const char* name;
    Ends ends;
    double limit;  // of each look-up
  };
  const Case cases[] = {
      {"no look-up answers: offline", Ends::kOffline, 0.5},
      {"stopped while the look-ups wait", Ends::kStop, 3600},
      {"skipped while the look-ups wait", Ends::kSkip, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = vekra_test::fresh_dir("external_silent");
    Store st((dir / "crawl.sqlite").string());
    for (int i = 0; i < 4000; ++i)
      st.write("INSERT INTO links(src, dst) VALUES('s', ?)",
               "https://dead" + std::to_string(i % 300) + ".test/p" + std::to_string(i));
    st.commit();
    Process p;
    core::Loop loop;
    ExternalOptions opt;
    opt.dns.servers = ns.servers();
    opt.dns.try_timeout = c.ends == Ends::kOffline ? 0.2 : c.limit;
    opt.dns.tries = 1;
    opt.dns.limit = c.limit;
    const int before = ns.questions();
    // The stop or skip comes once the look-ups wait at the name server.
    const auto asked = [&] { return ns.questions() > before; };
    if (c.ends == Ends::kStop) opt.stop = asked;
    if (c.ends == Ends::kSkip) opt.skip = asked;
    Captured out;
    loop.run(check_external(loop, st, p, "site.test", opt));
    EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM external"), 0);
    EXPECT_LT(ns.questions() - before, 100);  // 4,000 addresses were not looked up one by one
    const std::string text = out.text();
    switch (c.ends) {
      case Ends::kOffline:
        EXPECT_EQ(st.setting(OFFLINE_SETTING).value_or(""), offline_reason(5));
        EXPECT_TRUE(text.ends_with("  external links: 4,000 of 4,000 addresses not checked: " + offline_reason(5) +
                                   "\n@EXT\t0\t4000\n"))
            << text;
        break;
      case Ends::kStop:
        EXPECT_EQ(st.setting(OFFLINE_SETTING).value_or(""), "");
        EXPECT_TRUE(text.ends_with("  external links: stopped after 0 of 4,000 addresses; Resume checks the rest\n"
                                   "@EXT\t0\t4000\n"))
            << text;
        break;
      case Ends::kSkip:
        EXPECT_EQ(st.setting(OFFLINE_SETTING).value_or(""), "");
        EXPECT_TRUE(text.ends_with(
            "  external links: skipped after 0 of 4,000 addresses, as asked; the rest are not checked\n"
            "@EXT\t0\t4000\n"))
            << text;
        break;
    }
  }
}

// Offline, a link to this machine (developer docs link to local servers)
// is checked but says nothing about the network: the names of the other
// sites, which do not resolve, stay unchecked rather than broken.
TEST(ExternalCheck, LocalHostsDoNotMakeTheComputerOnline) {
  const auto dir0 = vekra_test::fresh_dir("external_local");
  farm::Farm f(dir0 / "farm", no_nginx());
  f.server().on("/", status(200, ""));
  const std::string port = std::to_string(f.server().port());
  // The name server knows one name, which is this machine; every other
  // name has no address.
  vekra_test::NameServer ns(std::map<std::string, std::string>{{"loop.test", "127.0.0.1"}});
  struct Case {
    const char* name;
    std::string local;
  };
  const Case cases[] = {
      {"localhost", "http://localhost:" + port + "/"},
      {"an IPv4 literal", "http://127.0.0.1:" + port + "/"},
      {"a name that resolves to this machine", "http://loop.test:" + port + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = vekra_test::fresh_dir("external_local_case");
    Store st((dir / "crawl.sqlite").string());
    st.write("INSERT INTO links(src, dst) VALUES('s', ?)", c.local);
    for (int i = 0; i < 40; ++i)
      st.write("INSERT INTO links(src, dst) VALUES('s', ?)",
               "https://dead" + std::to_string(i % 10) + ".test/p" + std::to_string(i));
    st.commit();
    Process p;
    core::Loop loop;
    ExternalOptions opt;
    opt.per_host = 0.001;
    opt.dns.servers = ns.servers();
    opt.dns.try_timeout = 0.5;
    opt.dns.tries = 1;
    opt.dns.limit = 1;
    Captured out;
    loop.run(check_external(loop, st, p, "site.test", opt));
    EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM external WHERE url LIKE 'https://dead%'"), 0);
    EXPECT_EQ(st.setting(OFFLINE_SETTING).value_or(""), offline_reason(5));
    EXPECT_NE(out.text().find("addresses not checked: " + offline_reason(5)), std::string::npos) << out.text();
  }
}
