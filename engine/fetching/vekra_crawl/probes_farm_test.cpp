// The site probes against the loopback farm: nginx for real TLS and files,
// the scriptable server for redirects and languages, and a TLS 1.1-only
// server of our own for the old-version test.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/farm/old_tls.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/probes.h"
#include "vekra_crawl/store.h"

using namespace vekra_crawl;
namespace farm = vekra_test::farm;

namespace {

// The optionals keep SQL NULL apart from empty text, and the tests rely on the difference: an
// INSERT that leaves out a column gives NULL, while probe_files' full row writes '' when there was
// no redirect.
struct Row {
  std::string url;
  std::optional<int64_t> status;
  std::optional<std::string> redirect_to, purpose, content_type, body;
};

std::vector<Row> rows(Store& st, const std::string& where = "1") {
  std::vector<Row> out;
  // The body is stored as a blob, hence the cast. Rowid order is the order of writing, which the
  // tests' fixed indexes depend on. The condition is pasted into the SQL as it stands, so pass
  // constants.
  auto s = st.db.prepare("SELECT url, status, redirect_to, purpose, content_type, CAST(body AS TEXT) FROM probes WHERE " +
                         where + " ORDER BY rowid");
  while (s.step()) out.push_back({s.text(0), s.opt_int64(1), s.opt_text(2), s.opt_text(3), s.opt_text(4), s.opt_text(5)});
  return out;
}

// Everything one test needs. dir must stay the first member, because the farm and the store are
// built from paths under it.
struct Env {
  explicit Env(const std::string& name, farm::FarmOptions o = {})
      : dir(vekra_test::fresh_dir(name)), f(dir / "farm", std::move(o)), st((dir / "crawl.sqlite").string()) {
    // probe_languages compares each alternate with this host and asks no page of another one.
    p.req.host = "site.test";
  }
  ProbeContext cx() {
    // The context refers to p and its hook captures this, so it must not outlive the Env. A pace
    // of 1000 requests per second with a sleep that does nothing keeps the tests fast, and the
    // empty stop means that no probe is cut short.
    return ProbeContext{p, 1000.0, [this](core::http::Request& r) { f.prepare(r); }, [](double) {}, {}};
  }
  std::filesystem::path dir;
  farm::Farm f;
  Process p;
  Store st;
};

farm::FarmOptions no_nginx() {
  farm::FarmOptions o;
  o.nginx = false;
  return o;
}

// Sends every host name to the loopback address, while the certificate is still checked against
// the name that was asked for. That lets one nginx port play the good, the expired and the
// misnamed host.
TlsProbeOptions loopback(farm::Farm& f) {
  TlsProbeOptions o;
  o.resolve = [](const std::string&) { return std::vector<std::string>{"127.0.0.1"}; };
  o.ca_file = f.ca().ca_file().string();
  o.timeout = 5;
  return o;
}

}  // namespace

TEST(ProbeHttp, VariantRows) {
  Env e("probe_http");
  auto& srv = e.f.server();
  srv.on("/shop", farm::handlers::redirect(301, "https://site.test/shop?x=1"));
  srv.on("/rel", farm::handlers::redirect(302, "/landing"));
  srv.on("/ok", farm::handlers::status(200, "<html></html>"));
  srv.on("/noloc", farm::handlers::status(301, ""));
  auto cx = e.cx();
  const std::string port = std::to_string(srv.port());
  probe_http(e.st, "https://site.test:" + port + "/shop?q=a", cx);
  probe_http(e.st, "https://site.test:" + port + "/rel", cx);
  probe_http(e.st, "https://site.test:" + port + "/ok", cx);
  probe_http(e.st, "https://site.test:" + port + "/noloc", cx);
  probe_http(e.st, "http://site.test:" + port + "/ok", cx);  // no https start: nothing
  probe_http(e.st, "https://site.test:1/", cx);                // refused
  const auto r = rows(e.st);
  // Six calls give five rows: the http start returns before writing, while the refused connection
  // still leaves a failed row.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].url, "http://site.test:" + port + "/shop?q=a");
  EXPECT_EQ(r[0].status, 301);
  EXPECT_EQ(r[0].redirect_to, "https://site.test/shop?x=1");
  EXPECT_EQ(r[0].purpose, "http variant of the start URL");
  // NULL, as probe_http's INSERT doesn't name the content type or the body.
  EXPECT_EQ(r[0].content_type, std::nullopt);
  // A relative Location is resolved against the http address that was asked, not against the https
  // start.
  EXPECT_EQ(r[1].redirect_to, "http://site.test:" + port + "/landing");
  EXPECT_EQ(r[2].status, 200);
  EXPECT_EQ(r[2].redirect_to, std::nullopt);
  EXPECT_EQ(r[3].status, 301);
  // A redirect without a Location stores NULL like a plain answer, so only the status tells the
  // two apart.
  EXPECT_EQ(r[3].redirect_to, std::nullopt);
  EXPECT_EQ(r[4].url, "http://site.test:1/");
  EXPECT_EQ(r[4].status, 0);
  // A failed request writes empty text here, where an answer that isn't a redirect leaves NULL.
  EXPECT_EQ(r[4].redirect_to, "");
  EXPECT_EQ(r[4].purpose, "http variant of the start URL, failed: ConnectError");
  // The probe asked with the page Accept header, redirects not followed.
  EXPECT_EQ(srv.requests("/shop").at(0).headers.get("accept").value_or(""), std::string(ACCEPT_HTML));
  EXPECT_EQ(srv.hits("/landing"), 0);
}

TEST(ProbeFiles, RowsOfEveryKind) {
  farm::FarmOptions o;
  // Longer than the cap on a probe's body: of the 300,000 bytes the row keeps 262,144, and the cut
  // answer still counts as a 200.
  o.site_files["llms.txt"] = std::string(300'000, 'l');
  o.site_files["robots.txt"] = "User-agent: *\nDisallow: /.well-known/ard.json\n";
  o.site_files["catalog.json"] = "{\"agents\": []}";
  o.site_directives = farm::location_redirect("/.well-known/ai-catalog.json", 302, "/catalog.json");
  Env e("probe_files", o);
  auto cx = e.cx();
  const std::string start = e.f.https_url("site.test", "/about.html?x=1");
  // The Robots object passed here decides what is asked; probe_files doesn't read the copy that
  // nginx serves.
  probe_files(e.st, start, vekra_robots::Robots(o.site_files["robots.txt"]), cx);
  const auto r = rows(e.st);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].url, e.f.https_url("site.test", "/llms.txt"));
  EXPECT_EQ(r[0].status, 200);
  EXPECT_EQ(r[0].redirect_to, "");
  EXPECT_EQ(r[0].purpose, "llms.txt");
  EXPECT_EQ(r[0].content_type, "text/plain");
  EXPECT_EQ(r[0].body->size(), 262'144u);
  EXPECT_EQ(r[1].url, e.f.https_url("site.test", "/.well-known/ard.json"));
  // Status -1 means that the file was never asked for, 0 that the request failed.
  EXPECT_EQ(r[1].status, -1);
  EXPECT_EQ(r[1].purpose, "agent manifest, disallowed by robots.txt");
  EXPECT_EQ(r[1].redirect_to, std::nullopt);
  EXPECT_EQ(r[2].status, 200);
  // Here redirects are followed: the status, type and body are those of the final answer, and
  // redirect_to holds the address it came from.
  EXPECT_EQ(r[2].redirect_to, e.f.https_url("site.test", "/catalog.json"));
  EXPECT_EQ(r[2].body, "{\"agents\": []}");
  EXPECT_EQ(r[2].content_type, "application/json");
  EXPECT_EQ(r[3].url, start);
  EXPECT_EQ(r[3].purpose, "markdown version");
  // The server answered the request for Markdown with HTML. The row records what came and leaves
  // the judging to later checks.
  EXPECT_EQ(r[3].content_type, "text/html");

  // A time-out on one entry: its failed row; the others still answer.
  Env t("probe_files_timeout", no_nginx());
  t.f.server().on("/llms.txt", farm::handlers::status(200, "# llms", {{"Content-Type", "Text/Plain; charset=UTF-8"}}));
  // Holds the request without an answer, so that the client's read timeout ends it.
  t.f.server().on("/.well-known/ard.json", [](farm::Exchange& x) { x.hold(); });
  auto tcx = t.cx();
  // Let the hold time out quickly through the request hook.
  tcx.prepare = [&](core::http::Request& r) {
    t.f.prepare(r);
    r.read_timeout = 1;
  };
  probe_files(t.st, t.f.server_url("site.test", "/"), vekra_robots::Robots(""), tcx);
  const auto tr = rows(t.st);
  ASSERT_EQ(tr.size(), 4u);
  // media_type drops the parameters and lowers the case: "Text/Plain; charset=UTF-8" becomes
  // "text/plain".
  EXPECT_EQ(tr[0].content_type, "text/plain");
  EXPECT_EQ(tr[1].status, 0);
  EXPECT_EQ(tr[1].purpose, "agent manifest, failed: ReadTimeout");
  // No handler is set for this path. A 404 is an answer like any other, so the row has its status
  // and no failure text.
  EXPECT_EQ(tr[2].status, 404);
  EXPECT_EQ(t.f.server().requests("/").at(0).headers.get("accept").value_or(""), "text/markdown");
}

TEST(ProbeLanguages, HomeAndAlternatesInEachLanguage) {
  Env e("probe_lang", no_nginx());
  auto& srv = e.f.server();
  const std::string base = e.f.server_url("site.test", "");
  // The links cover the cases one by one: an absolute and a root-relative address, an &amp; that
  // the parser must decode, x-default, another host, and a canonical link that has no hreflang and
  // is passed over.
  const std::string home_html =
      "<html><head><link rel=\"alternate\" hreflang=\"de\" href=\"" + base + "/de/\">"
      "<link rel='alternate' hreflang='fr' href='/fr/?a=1&amp;b=2'>"
      "<link rel=alternate hreflang=x-default href=\"" + base + "/\">"
      "<link rel=\"alternate\" hreflang=\"it\" href=\"https://other.test/it/\">"
      "<link rel=\"canonical\" href=\"/\"></head><body>home</body></html>";
  srv.on("/", farm::handlers::status(200, home_html));
  srv.on("/de/", farm::handlers::status(200, "<html lang=de></html>"));
  srv.on("/fr/", farm::handlers::redirect(302, "/fr/home"));
  auto cx = e.cx();
  probe_languages(e.st, base + "/", vekra_robots::Robots("User-agent: *\nDisallow: /private\n"), cx);
  const auto r = rows(e.st);
  // Pages: home, /de/, /fr/?a=1&b=2 (x-default repeats the home page; the
  // other host adds a language but no page); languages de, fr, it.
  ASSERT_EQ(r.size(), 12u);
  // Three pages times four asks (no language, de, fr, it) make 12. The number counts rows written,
  // the reused first answer included.
  EXPECT_EQ(e.st.setting("accept_language"), "3 pages in 3 languages and with none: 12 requests");
  EXPECT_EQ(r[0].purpose, "accept-language none");
  EXPECT_EQ(r[1].purpose, "accept-language de");
  EXPECT_EQ(r[3].purpose, "accept-language it");
  // Rows come in blocks of four, one block to a page, so /de/ starts at index 4 and /fr/ at index
  // 8.
  EXPECT_EQ(r[4].url, base + "/de/");
  EXPECT_EQ(r[8].url, base + "/fr/?a=1&b=2");
  EXPECT_EQ(r[8].status, 302);
  // Redirects aren't followed for these rows; the Location is resolved against the page and
  // stored.
  EXPECT_EQ(r[8].redirect_to, base + "/fr/home");
  EXPECT_EQ(r[0].content_type, "text/html");
  // The first answer is reused: the home page is asked 4 times, not 5.
  const auto home = srv.requests("/");
  ASSERT_EQ(home.size(), 4u);
  // The ask without a language sends no header at all, rather than an empty one.
  EXPECT_FALSE(home[0].headers.has("accept-language"));
  EXPECT_EQ(home[1].headers.get("accept-language").value_or(""), "de");

  // Earlier rows are replaced by a later run; rows of other purposes stay.
  e.st.write("INSERT INTO probes(url, status, purpose) VALUES('x', 1, 'tls')");
  probe_languages(e.st, base + "/", vekra_robots::Robots(""), cx);
  // Still 12 and not 24, because the run deletes the accept-language rows before it writes.
  EXPECT_EQ(rows(e.st, "purpose LIKE 'accept-language%'").size(), 12u);
  EXPECT_EQ(rows(e.st, "purpose='tls'").size(), 1u);
}

// The alternates are the links' own href attributes: an address that
// stands only inside another attribute's value is never asked for.
TEST(ProbeLanguages, AnAddressInsideAnotherAttributeIsNoAlternate) {
  Env e("probe_lang_inside", no_nginx());
  auto& srv = e.f.server();
  const std::string base = e.f.server_url("site.test", "");
  // Once decoded, the hreflang value reads: de href="javascript:window.__x=107". Only its first
  // word, de, is taken as the language, and the address comes from the real href, /de/.
  srv.on("/", farm::handlers::status(200,
                                     "<html><head><link rel=alternate hreflang='de href=&quot;javascript:"
                                     "window.__x=107&quot;' href='/de/'></head></html>"));
  srv.on("/de/", farm::handlers::status(200, "<html lang=de></html>"));
  auto cx = e.cx();
  probe_languages(e.st, base + "/", vekra_robots::Robots(""), cx);
  // The home page and /de/, each asked with no language and with de: 2 x 2 = 4.
  EXPECT_EQ(e.st.setting("accept_language"), "2 pages in 1 languages and with none: 4 requests");
  for (const auto& r : srv.requests()) EXPECT_EQ(r.path.find("javascript"), std::string::npos) << r.path;
  EXPECT_EQ(srv.requests("/de/").size(), 2u);
}

TEST(ProbeLanguages, EarlyStops) {
  Env e("probe_lang_stops", no_nginx());
  auto& srv = e.f.server();
  const std::string base = e.f.server_url("site.test", "");
  auto cx = e.cx();
  probe_languages(e.st, base + "/", vekra_robots::Robots("User-agent: *\nDisallow: /\n"), cx);
  EXPECT_EQ(e.st.setting("accept_language"), "not tested: robots.txt disallows the home page");
  // The robots check comes before the first request, so the server sees nothing.
  EXPECT_EQ(srv.requests().size(), 0u);

  // hreflang only past the first 8,192 bytes, or only x-default: none found.
  srv.on("/", farm::handlers::sequence(
                  {farm::handlers::status(200, "<html>" + std::string(9000, ' ') +
                                                   "<link rel=alternate hreflang=de href=/de/></html>"),
                   farm::handlers::status(200, "<link rel=alternate hreflang=x-default href=/>"),
                   farm::handlers::redirect(301, "/start")}));
  srv.on("/start", farm::handlers::status(200, "<link rel=\"x\" hreflang=\"en_GB\" href=\"/alternate\">"));
  probe_languages(e.st, base + "/", vekra_robots::Robots(""), cx);
  EXPECT_EQ(e.st.setting("accept_language"), "not tested: the home page carries no hreflang");
  probe_languages(e.st, base + "/", vekra_robots::Robots(""), cx);
  EXPECT_EQ(e.st.setting("accept_language"), "not tested: the home page carries no hreflang");
  // The early returns come before the DELETE and the INSERTs, so such a run changes the setting
  // alone and would leave older rows in place.
  EXPECT_EQ(rows(e.st).size(), 0u);
  // A home page that redirects: the links come from the target, the rows
  // record the redirect; en_GB is asked as en-GB (the word alternate in the
  // href is enough).
  probe_languages(e.st, base + "/", vekra_robots::Robots(""), cx);
  const auto r = rows(e.st);
  // Two pages, the home page and /alternate, times two asks. The redirect's target /start is read
  // for its links but isn't itself one of the pages.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].status, 301);
  EXPECT_EQ(r[0].redirect_to, base + "/start");
  EXPECT_EQ(r[1].purpose, "accept-language en-GB");
  EXPECT_EQ(r[2].url, base + "/alternate");
}

// Checks the JSON record of tls_info case by case, then the row that probe_tls makes of it.
TEST(ProbeTls, FarmHosts) {
  Env e("probe_tls");
  const TlsProbeOptions o = loopback(e.f);
  const int port = e.f.nginx().https_port();

  const core::Json good = tls_info("site.test", port, o);
  // Empty text means that the check ran and found nothing wrong; a check that couldn't run leaves
  // an error key instead, as the cases further down show.
  EXPECT_EQ(good["verify"], "");
  EXPECT_EQ(good["protocol"], "TLSv1.3");
  EXPECT_TRUE(good["not_before"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(good["old"], "");
  EXPECT_FALSE(good.contains("verify_error"));
  EXPECT_FALSE(good.contains("cert_error"));

  const core::Json expired = tls_info("expired.test", port, o);
  // A certificate that fails verification is a finding, so the record still carries the protocol
  // and the dates.
  EXPECT_EQ(expired["verify"], "certificate has expired");
  EXPECT_EQ(expired["protocol"], "TLSv1.3");
  EXPECT_TRUE(expired.contains("not_after"));

  const core::Json wrong = tls_info("badname.test", port, o);
  EXPECT_EQ(wrong["verify"], "hostname mismatch");

  farm::OldTlsServer old(e.f.ca().issue("old", {"site.test"}), TLS1_1_VERSION);
  const core::Json o11 = tls_info("site.test", old.port(), o);
  // With a server that speaks TLS 1.1 alone, the verified connection and the reading of the
  // certificate both fail, yet the old-version check succeeds. The three parts report
  // independently.
  EXPECT_EQ(o11["old"], "TLSv1.1");
  EXPECT_TRUE(o11.contains("verify_error")) << core::json::dumps(o11);
  EXPECT_TRUE(o11.contains("cert_error"));

  TlsProbeOptions nowhere = o;
  // A resolver that throws stands for an unknown host and keeps the system's resolver out of the
  // test. The error doesn't leave tls_info: each of the three parts records it under its own key,
  // and comparing the dumped text also fixes the order of the keys.
  nowhere.resolve = [](const std::string& h) -> std::vector<std::string> {
    throw core::Error("NameResolutionError", "[Errno -2] Name or service not known: " + h);
  };
  const core::Json none = tls_info("nowhere.test", 443, nowhere);
  EXPECT_EQ(core::json::dumps(none),
            "{\"verify_error\": \"NameResolutionError: [Errno -2] Name or service not known: nowhere.test\", "
            "\"cert_error\": \"NameResolutionError: [Errno -2] Name or service not known: nowhere.test\", "
            "\"old_error\": \"NameResolutionError: [Errno -2] Name or service not known: nowhere.test\"}");

  // The row: the start URL, status 1, the JSON as its body; none for http.
  probe_tls(e.st, e.f.https_url("site.test", "/"), o);
  probe_tls(e.st, e.f.http_url("site.test", "/"), o);
  const auto r = rows(e.st);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].status, 1);
  EXPECT_EQ(r[0].purpose, "tls");
  EXPECT_EQ(r[0].redirect_to, std::nullopt);
  // The empty verify also shows that probe_tls hands its options on: without the loopback resolver
  // and the farm's CA this host couldn't verify.
  EXPECT_EQ(core::json::parse(*r[0].body)["verify"], "");
}
