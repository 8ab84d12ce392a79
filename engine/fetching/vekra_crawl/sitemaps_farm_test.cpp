// The sitemap walk, its requests and the sitemap step against the farm's
// scriptable server (plain HTTP on loopback), with waits recorded instead
// of slept.
#include <gtest/gtest.h>

#include <fstream>

#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/support/gzip.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/sitemaps.h"
#include "vekra_crawl/store.h"

using namespace vekra_crawl;
namespace farm = vekra_test::farm;
using farm::handlers::status;

namespace {

using Captured = vekra_test::OutCapture;

using vekra_test::gzip;

// With nginx off, the farm runs only its scriptable server, so each test's answers come from the
// handlers it sets with `on`.
farm::FarmOptions no_nginx() {
  farm::FarmOptions o;
  o.nginx = false;
  return o;
}

// Gives every address the same lastmod, so a sitemap built here has as many dates as addresses,
// which the lastmod counts below rely on. The addresses are pasted in unescaped: a bare & or < in
// one would make the XML malformed.
std::string urlset(const std::vector<std::string>& locs) {
  std::string s = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (const auto& l : locs) s += "<url><loc>" + l + "</loc><lastmod>2024-01-01</lastmod></url>";
  return s + "</urlset>";
}
// Has no XML declaration and no namespace, and the walk must still file it as an index. Relative,
// repeated or non-HTTP addresses go in as given, so a test can list children that the walk has to
// resolve, skip or drop.
std::string index_of(const std::vector<std::string>& locs) {
  std::string s = "<sitemapindex>";
  for (const auto& l : locs) s += "<sitemap><loc>" + l + "</loc></sitemap>";
  return s + "</sitemapindex>";
}
farm::Handler xml(const std::string& body) { return status(200, body, {{"Content-Type", "application/xml"}}); }

// One farm, one Process and what the walk reported, for one test. `waits` and `records` grow over
// successive walks, so a test that walks twice clears `records` first. The callbacks from
// options() hold `this`: an Env must stay where it is and outlive the options it made.
struct Env {
  explicit Env(const std::string& name) : dir(vekra_test::fresh_dir(name)), f(dir / "farm", no_nginx()) {
    p.req.host = "site.test";
  }
  std::string url(const std::string& path) { return f.server_url("site.test", path); }
  // An empty `robots` still sets robots_txt, so the walk takes it as a robots.txt that declares
  // nothing instead of fetching one.
  WalkOptions options(const std::string& robots = "") {
    WalkOptions o;
    o.robots_txt = robots;
    // At this rate the gap between requests is about a nanosecond, so pacing adds nothing to
    // `waits`; a test can then compare the retry waits as an exact list.
    o.rps = 1e9;
    // Waits are noted in seconds and return at once, so a Retry-After of 60 costs no time. The
    // idle limit of a request does not pass through here, which is why the stall tests shorten
    // `idle` instead.
    o.sleep = [this](double s) { waits.push_back(s); };
    o.prepare = [this](core::http::Request& r) { f.prepare(r); };
    o.record = [this](const SitemapRecord& r) { records.push_back(r); };
    return o;
  }
  // Returns the sets in the order the walk handed them over. The consumer answers true each time,
  // since false would end the walk. WalkEnd is dropped here; tests that judge how the walk ended
  // call sitemap_urls themselves.
  std::vector<std::unordered_set<std::string>> walk(const WalkOptions& o) {
    std::vector<std::unordered_set<std::string>> sets;
    sitemap_urls(p, url("/"), o, [&](std::unordered_set<std::string>&& s) {
      sets.push_back(std::move(s));
      return true;
    });
    return sets;
  }
  // Gives the first record of that address, or null when it was never filed, so a test asserts the
  // pointer before using it where a missing record is possible. The pointer goes into `records`
  // and is good only until another walk adds to it or the list is cleared.
  const SitemapRecord* record(const std::string& sm) const {
    for (const auto& r : records)
      if (r.sm == sm) return &r;
    return nullptr;
  }
  // `dir` must stay declared before `f`: members are built in declaration order, and the farm's
  // folder is made from `dir`.
  std::filesystem::path dir;
  farm::Farm f;
  Process p;
  std::vector<double> waits;
  std::vector<SitemapRecord> records;
};

}  // namespace

TEST(SitemapWalk, IndexesChildrenAndSources) {
  Env e("walk_index");
  auto& srv = e.f.server();
  const std::string b = e.url("");
  // Seven entries, and the record's `n` counts all seven, the repeated a.xml.gz and the ftp
  // address included. Only five distinct children can be read over HTTP. The relative b.xml is
  // resolved against the index's own address.
  srv.on("/index.xml", xml(index_of({b + "/a.xml.gz", "b.xml", b + "/missing.xml", "ftp://site.test/c.xml",
                                     b + "/a.xml.gz", b + "/inner.xml", b + "/broken.xml"})));
  // The three addresses part ways later: the record keeps style.css, while the set for the
  // consumer leaves it out as a resource. Both lose the fragment, so /P2?x=1#f becomes /P2?x=1
  // with its capital P kept.
  srv.on("/a.xml.gz", status(200, gzip(urlset({b + "/p1", b + "/style.css", b + "/P2?x=1#f"})),
                             {{"Content-Type", "application/x-gzip"}}));
  // Plain text under an XML content type: the kind is judged from the body, so it is filed as
  // "text" and its one line is taken as an address.
  srv.on("/b.xml", xml("https://site.test/text-page\n"));
  // An index inside an index is filed but not followed, being already one level down: deep.xml
  // must get no request, and no set is handed over for inner.xml.
  srv.on("/inner.xml", xml(index_of({b + "/deep.xml"})));
  // Begins like gzip but is none: filed with the parser's complaint and its
  // own size, and the walk goes on.
  srv.on("/broken.xml", status(200, std::string("\x1f\x8b", 2) + "not really gzip", {{"Content-Type", "application/xml"}}));
  srv.on("/added.xml", xml(urlset({b + "/p3"})));
  // index.xml is declared twice here and added once more below, yet is asked once and keeps
  // "robots.txt" as its source, the first place that named it. The address under /private is filed
  // with status 0 and an error but never requested, and yields no set.
  WalkOptions o = e.options("User-agent: *\nDisallow: /private\nSitemap: " + b + "/index.xml\nSitemap: " + b +
                            "/index.xml\nSitemap: " + b + "/private/s.xml\n");
  o.added = {b + "/index.xml", b + "/added.xml"};
  const auto sets = e.walk(o);

  // Yielded: the gzip child, the text child, the 404 child (empty), the
  // broken one (empty), then the added urlset.
  ASSERT_EQ(sets.size(), 5u);
  EXPECT_EQ(sets[0], (std::unordered_set<std::string>{b + "/p1", b + "/P2?x=1"}));
  EXPECT_EQ(sets[1], (std::unordered_set<std::string>{"https://site.test/text-page"}));
  EXPECT_TRUE(sets[2].empty());
  EXPECT_TRUE(sets[3].empty());
  EXPECT_EQ(sets[4], (std::unordered_set<std::string>{b + "/p3"}));

  const SitemapRecord* idx = e.record(b + "/index.xml");
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->kind, "index");
  EXPECT_EQ(idx->source, "robots.txt");
  // An index keeps only the number of its entries; its children show up as records of their own,
  // with the index's address as their source.
  EXPECT_TRUE(idx->locs.empty());
  EXPECT_EQ(idx->n, 7);
  const SitemapRecord* gz = e.record(b + "/a.xml.gz");
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->source, b + "/index.xml");
  // The size filed is that of the decoded XML, not of the gzip bytes sent.
  EXPECT_EQ(gz->size, static_cast<long long>(urlset({b + "/p1", b + "/style.css", b + "/P2?x=1#f"}).size()));
  EXPECT_EQ(gz->locs, (std::vector<std::string>{b + "/p1", b + "/style.css", b + "/P2?x=1"}));
  EXPECT_EQ(gz->lastmods.size(), 3u);
  EXPECT_EQ(e.record(b + "/b.xml")->kind, "text");
  const SitemapRecord* missing = e.record(b + "/missing.xml");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->kind, "unknown");
  EXPECT_EQ(missing->error, "status 404");
  const SitemapRecord* inner = e.record(b + "/inner.xml");
  EXPECT_EQ(inner->kind, "index");
  EXPECT_EQ(srv.hits("/deep.xml"), 0);
  const SitemapRecord* broken = e.record(b + "/broken.xml");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->error.starts_with("not a readable gzip file: ")) << broken->error;
  // The two gzip magic bytes and the 15 characters after them: nothing was decoded, so the size is
  // that of the raw body.
  EXPECT_EQ(broken->size, 17);
  const SitemapRecord* forbidden = e.record(b + "/private/s.xml");
  EXPECT_EQ(forbidden->error, "disallowed by robots.txt for VekraBot, not fetched");
  EXPECT_EQ(forbidden->status, 0);
  EXPECT_EQ(e.record(b + "/added.xml")->source, "added");
  // Each address once; nothing guessed, since a declared sitemap listed some.
  EXPECT_EQ(srv.hits("/index.xml"), 1);
  EXPECT_EQ(srv.hits("/a.xml.gz"), 1);
  EXPECT_EQ(srv.hits("/sitemap.xml"), 0);
  EXPECT_EQ(srv.requests("/index.xml").at(0).headers.get("accept").value_or(""), std::string(ACCEPT_XML));
}

// Children of an index that stall (headers, then nothing): a stall between
// answers starts the count again; once the set number in a row stalled, the
// rest of that index is left unread and counted, while another index is
// read as before. Zero reads every child.
TEST(SitemapWalk, AnIndexIsLeftAfterItsChildrenStallInARow) {
  Env e("walk_stalls");
  auto& srv = e.f.server();
  const std::string b = e.url("");
  // Promises 100,000 bytes and sends none, so the client has a 200 and waits for a body until its
  // idle time runs out. That gives a ReadTimeout, not a connection error or an empty sitemap.
  auto stalling = [](farm::Exchange& x) {
    x.send_head(200, {{"Content-Type", "application/xml"}, {"Content-Length", "100000"}});
    x.hold();
  };
  for (const char* path : {"/s1.xml", "/s2.xml", "/s3.xml", "/s4.xml", "/s5.xml", "/s6.xml"}) srv.on(path, stalling);
  srv.on("/good1.xml", xml(urlset({b + "/p1"})));
  srv.on("/good2.xml", xml(urlset({b + "/p2"})));
  srv.on("/other.xml", xml(urlset({b + "/p3"})));
  srv.on("/index.xml", xml(index_of({b + "/s1.xml", b + "/s2.xml", b + "/good1.xml", b + "/s3.xml", b + "/s4.xml",
                                     b + "/s5.xml", b + "/good2.xml", b + "/s6.xml", b + "/s1.xml"})));
  srv.on("/second.xml", xml(index_of({b + "/other.xml"})));
  // Both rounds use the same Process and server. The second reads the same addresses anew, so what
  // has been read is remembered per walk, not per Process. Hits are not compared here because the
  // server goes on counting across rounds.
  for (int in_a_row : {3, 0}) {
    SCOPED_TRACE(in_a_row);
    e.records.clear();
    WalkOptions o = e.options("Sitemap: " + b + "/index.xml\nSitemap: " + b + "/second.xml\n");
    // Each stalling child costs this long in real time. With 0 in a row allowed, six of them are
    // waited for, about 3 s in all.
    o.idle = 0.5;
    o.stalls_in_a_row = in_a_row;
    std::vector<std::unordered_set<std::string>> sets;
    const WalkEnd end = sitemap_urls(e.p, e.url("/"), o, [&](std::unordered_set<std::string>&& s) {
      sets.push_back(std::move(s));
      return true;
    });
    EXPECT_FALSE(end.out_of_time);
    EXPECT_EQ(end.unread, 0);
    if (in_a_row == 3) {
      // good1 reset the count; s3, s4, s5 stalled in a row: good2 and s6
      // were left (s1 again is no new child).
      ASSERT_EQ(end.left.size(), 1u);
      EXPECT_EQ(end.left[0].index, b + "/index.xml");
      EXPECT_EQ(end.left[0].stalled, 3);
      EXPECT_EQ(end.left[0].left, 2);
      EXPECT_EQ(e.record(b + "/good2.xml"), nullptr);
      EXPECT_EQ(e.record(b + "/s6.xml"), nullptr);
      EXPECT_EQ(sets, (std::vector<std::unordered_set<std::string>>{{b + "/p1"}, {b + "/p3"}}));
    } else {
      EXPECT_TRUE(end.left.empty());
      ASSERT_NE(e.record(b + "/s6.xml"), nullptr);
      EXPECT_TRUE(e.record(b + "/s6.xml")->error.starts_with("ReadTimeout: ")) << e.record(b + "/s6.xml")->error;
      EXPECT_EQ(sets, (std::vector<std::unordered_set<std::string>>{{b + "/p1"}, {b + "/p2"}, {b + "/p3"}}));
    }
    for (const char* path : {"/s3.xml", "/s4.xml", "/s5.xml"})
      EXPECT_TRUE(e.record(b + path)->error.starts_with("ReadTimeout: ")) << path;
  }
  // The sitemaps robots.txt declares, stalling three in a row: the rest of
  // its list is left the same way.
  e.records.clear();
  // The count runs s1 (1), good1 (back to 0), s2, s3, s4 (3), which leaves good2.xml and
  // second.xml: two. stalls_in_a_row is not set here, so the expected 3 is the default
  // SITEMAP_STALLS_IN_A_ROW; changing that constant changes this part of the test.
  WalkOptions o =
      e.options("Sitemap: " + b + "/s1.xml\nSitemap: " + b + "/good1.xml\nSitemap: " + b + "/s2.xml\nSitemap: " + b +
                "/s3.xml\nSitemap: " + b + "/s4.xml\nSitemap: " + b + "/good2.xml\nSitemap: " + b + "/second.xml\n");
  o.idle = 0.5;
  const WalkEnd end = sitemap_urls(e.p, e.url("/"), o, [](std::unordered_set<std::string>&&) { return true; });
  ASSERT_EQ(end.left.size(), 1u);
  EXPECT_EQ(end.left[0].index, "");
  EXPECT_EQ(end.left[0].stalled, 3);
  EXPECT_EQ(end.left[0].left, 2);
  EXPECT_NE(e.record(b + "/good1.xml"), nullptr);
  EXPECT_EQ(e.record(b + "/good2.xml"), nullptr);
  EXPECT_EQ(e.record(b + "/second.xml"), nullptr);
}

TEST(SitemapWalk, GuessesUntilOneLists) {
  Env e("walk_guess");
  auto& srv = e.f.server();
  srv.on("/sitemap.xml", xml(urlset({e.url("/g1")})));
  srv.on("/feed.xml", xml("<rss><channel><item><link>/f</link></item></channel></rss>"));
  WalkOptions o = e.options("");
  // /sitemap.xml is among the usual addresses and the fallbacks, and must be asked once. The order
  // is /sitemap_index.xml (404), then /sitemap.xml, which lists /g1 and ends the guessing before
  // /feed.xml.
  o.fallbacks = {"/sitemap.xml", "/feed.xml"};
  const auto sets = e.walk(o);
  // A guess that answers 404 hands over no set, unlike a missing child of an index, which yields
  // an empty one.
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(srv.hits("/sitemap_index.xml"), 1);
  EXPECT_EQ(srv.hits("/sitemap.xml"), 1);
  EXPECT_EQ(srv.hits("/feed.xml"), 0);
  ASSERT_EQ(e.records.size(), 1u);  // the 404 guess is not filed
  EXPECT_EQ(e.records[0].source, "guessed");

  // A guessed feed is not filed; the next guess is tried.
  Env g("walk_guess_feed");
  g.f.server().on("/feed.xml", xml("<rss><channel><item><link>/f</link></item></channel></rss>"));
  WalkOptions go = g.options("");
  go.fallbacks = {"/feed.xml"};
  g.walk(go);
  EXPECT_TRUE(g.records.empty());
  EXPECT_EQ(g.f.server().hits("/feed.xml"), 1);
}

TEST(SitemapRequests, RetriesWaitsAndTexts) {
  Env e("walk_retry");
  auto& srv = e.f.server();
  srv.on("/busy.xml", farm::handlers::retry_after(503, "60"));
  // A date long past asks for no wait, so the usual 2 and 6 s apply. A date in the future would be
  // a wait of its own, and one far enough ahead would end the walk.
  srv.on("/slow.xml", farm::handlers::retry_after(429, "Wed, 21 Oct 2015 07:28:00 GMT"));
  // The title has spaces and a line break inside and around it, and is expected as "Home page".
  // The padding takes the size past a thousand bytes, so the message must show it with grouped
  // digits.
  const std::string page_body =
      "<!DOCTYPE html><html><head><title> Home \n page </title></head></html>" + std::string(12000, ' ');
  srv.on("/page.xml", status(200, page_body, {{"Content-Type", "text/html; charset=utf-8"}}));
  const std::string b = e.url("");
  Captured out;
  WalkOptions o = e.options();
  o.added = {b + "/busy.xml", b + "/slow.xml", b + "/page.xml", "http://site.test:1/down.xml"};
  e.walk(o);
  // Three tries and, after the first refusal, the one test without ALPN.
  EXPECT_EQ(srv.hits("/busy.xml"), 4);
  EXPECT_EQ(e.record(b + "/busy.xml")->error, "status 503 after 3 tries");
  EXPECT_EQ(e.record(b + "/slow.xml")->error, "status 429 after 3 tries");
  // The made-up address answers 404: the page is asked again twice.
  const SitemapRecord* page = e.record(b + "/page.xml");
  EXPECT_EQ(page->error,
            "an HTML page titled \xE2\x80\x9CHome page\xE2\x80\x9D (text/html, " +
                core::text::group_thousands(static_cast<int64_t>(page_body.size())) + " bytes) instead of a sitemap, 3 tries");
  EXPECT_EQ(page->kind, "unknown");
  const SitemapRecord* down = e.record("http://site.test:1/down.xml");
  EXPECT_TRUE(down->error.starts_with("ConnectError: ")) << down->error;
  EXPECT_TRUE(down->error.ends_with(" (3 tries)")) << down->error;
  // In order: 60, 60 for busy.xml as its header asks; 2, 6 for slow.xml; 10, 20 for the web page;
  // 2, 6 for the refused connection. Nothing was listed, so the usual addresses are guessed
  // afterwards, but their 404s are not asked again and add no wait.
  EXPECT_EQ(e.waits, (std::vector<double>{60, 60, 2, 6, 10, 20, 2, 6}));
  const std::string text = out.text();
  EXPECT_NE(text.find("  XML Sitemap " + b + "/busy.xml: the server answered 503, asked again in 60 s\n"), std::string::npos);
  EXPECT_NE(text.find("  XML Sitemap " + b +
                      "/page.xml: the server sent a web page, not a sitemap; asked again in 10 s, as a busy server "
                      "sometimes does\n"),
            std::string::npos);
  EXPECT_NE(text.find("  XML Sitemap http://site.test:1/down.xml: no answer (ConnectError), asked again in 2 s\n"),
            std::string::npos);
}

TEST(SitemapRequests, PagesForEveryAddressAndCaps) {
  Env e("walk_pages");
  auto& srv = e.f.server();
  // Every unknown address answers with the home page.
  srv.on("/s.xml", status(200, "<html><title>Shop</title></html>"));
  srv.on("/bomb.xml", farm::handlers::gzip_bomb(60'000'000));
  // Shared, because the handler is stored as a copyable function and each copy would otherwise
  // carry 60 MB. The one <loc> stands before the padding, so it lies in the part read before the
  // limit and is still listed although the closing tag is never reached.
  auto big_xml = std::make_shared<std::string>(
      "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" + e.url("") +
      "/listed</loc></url>" + std::string(60'000'000, ' ') + "</urlset>");
  srv.on("/big.xml", [big_xml](farm::Exchange& ex) {
    ex.respond(200, *big_xml, {{"Content-Type", "application/xml"}});
  });
  const std::string b = e.url("");
  // The made-up probe address gets the same page.
  std::string made_up;
  Captured out;
  WalkOptions o = e.options();
  o.added = {b + "/s.xml", b + "/bomb.xml", b + "/big.xml"};
  // Replaces the usual `prepare`, so it has to call the farm's own first. The probe's address is
  // made up during the walk and no handler can be set for it beforehand; it is noted, then pointed
  // at /s.xml so that both get the same page.
  o.prepare = [&](core::http::Request& r) {
    e.f.prepare(r);
    if (r.url.find("vekra-no-such-sitemap-") != std::string::npos) {
      made_up = r.url;
      r.url = b + "/s.xml";
    }
  };
  e.walk(o);
  EXPECT_EQ(srv.hits("/s.xml"), 2);  // once as itself, once for the made-up address
  EXPECT_TRUE(made_up.starts_with(b + "/vekra-no-such-sitemap-")) << made_up;
  EXPECT_TRUE(made_up.ends_with(".xml"));
  EXPECT_NE(out.text().find("/s.xml: a web page, as for any address of this site (a made-up one too): no sitemap there"),
            std::string::npos);
  EXPECT_EQ(e.record(b + "/s.xml")->error, "an HTML page titled \xE2\x80\x9CShop\xE2\x80\x9D (text/html, 32 bytes) instead of a sitemap, 3 tries");
  // The bomb stops at the cap after decoding.
  const SitemapRecord* bomb = e.record(b + "/bomb.xml");
  ASSERT_TRUE(bomb);
  EXPECT_EQ(bomb->status, 200);
  // Exactly the limit, though the bomb decodes to 60,000,000 bytes: the count is kept on decoded
  // bytes and reading stops there, however small the compressed body is.
  EXPECT_EQ(bomb->size, MAX_SITEMAP);
  // An XML answer past the limit is said to be too large, not malformed and
  // not silently.
  const SitemapRecord* big = e.record(b + "/big.xml");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 200);
  EXPECT_EQ(big->error, "larger than the 50 MB a sitemap may have: only the part before the limit was read");
  EXPECT_EQ(big->locs, std::vector<std::string>{e.url("/listed")});
}

TEST(SitemapRequests, SwitchToNoAlpnOnce) {
  Env e("walk_alpn");
  auto& srv = e.f.server();
  // The farm speaks plain HTTP, so ALPN changes nothing on the wire; the sequence plays the site's
  // part. The first request gets the 403, the test without ALPN gets the urlset and so causes the
  // switch, and the next try reads the urlset for the record.
  srv.on("/s.xml", farm::handlers::sequence({status(403, "no"), xml(urlset({e.url("/x")}))}));
  srv.on("/t.xml", status(403, "no"));
  std::vector<std::string> notes;
  e.p.tls.on_switch = [&](const std::string& n) { notes.push_back(n); };
  WalkOptions o = e.options();
  o.added = {e.url("/s.xml"), e.url("/t.xml")};
  e.walk(o);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "the XML Sitemap " + e.url("/s.xml") +
                          " was refused (403) on Vekra's usual connection (TLS ALPN http/1.1) and answered on one with "
                          "no ALPN: the crawl goes on that way");
  EXPECT_FALSE(e.p.tls.alpn);
  // `tried` stays set in the Process, which is why t.xml's 403 leads to no second test. A 403 is
  // not retried as a busy answer either, so t.xml is asked once.
  EXPECT_TRUE(e.p.tls.tried);
  EXPECT_EQ(e.record(e.url("/s.xml"))->kind, "urlset");
  EXPECT_EQ(srv.hits("/s.xml"), 3);  // refused, the test without ALPN, the next try
  EXPECT_EQ(srv.hits("/t.xml"), 1);  // never tested again
}

TEST(SitemapStep, TablesSettingsAndNotices) {
  Env e("step");
  auto& srv = e.f.server();
  const std::string b = e.url("");
  // Four entries with /a twice and an image. The tables keep all four rows, while sitemap_listed
  // gives only /a and /b: the repeat is merged, and img.PNG?x is left out by its extension
  // whatever its case or query.
  srv.on("/good.xml", xml(urlset({b + "/a", b + "/b", b + "/a", b + "/img.PNG?x"})));
  srv.on("/bad.xml", status(404, "not here"));
  Store st((e.dir / "crawl.sqlite").string());
  st.setting("robots_txt", "Sitemap: " + b + "/good.xml\nSitemap: " + b + "/bad.xml\n");
  st.setting("sitemap_error", "an earlier failure");
  st.commit();
  std::set<std::string> said;
  SitemapStep step;
  step.rps = 1e9;
  step.said = &said;
  step.prepare = [&](core::http::Request& r) { e.f.prepare(r); };
  step.sleep = [](double) {};
  Captured out;
  // Run twice with the same `said`: the second run finds bad.xml already announced and stays
  // silent. It also empties the tables first, so the counts below are those of one run, not
  // doubled.
  read_sitemaps(st, e.p, b + "/", step);
  read_sitemaps(st, e.p, b + "/", step);
  const std::string note = "@NOTE\tsitemap\tThe XML Sitemap " + b +
                           "/bad.xml could not be read: status 404. Its URLs were not added; this crawl has only the "
                           "pages that links reach.\n";
  EXPECT_EQ(out.text(), note);  // once per process, though the step ran twice
  // A connection of its own sees only committed rows, so these checks also show that read_sitemaps
  // committed its work.
  auto db = core::sqlite::open_ro(st.db.path());
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM sitemaps"), 2);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM sitemap_entries"), 4);
  EXPECT_EQ(db.scalar<int64_t>("SELECT n_urls FROM sitemaps WHERE url=?", b + "/good.xml"), 4);
  // The body "not here" is 8 bytes: a failed answer is filed with the size it had.
  EXPECT_EQ(db.scalar<int64_t>("SELECT size FROM sitemaps WHERE url=?", b + "/bad.xml"), 8);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM sitemap_lastmod"), 4);
  EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='sitemap_error'"))
      << *db.scalar<std::string>("SELECT value FROM settings WHERE key='sitemap_error'");
  std::vector<std::string> listed;
  sitemap_listed(st, [&](const std::string& u) { listed.push_back(u); });
  EXPECT_EQ(listed, (std::vector<std::string>{b + "/a", b + "/b"}));

  // A stop during the walk (once the first sitemap is filed): what was
  // filed stays, with the setting.
  step.stop = [&] { return st.db.scalar<int64_t>("SELECT count(*) FROM sitemaps").value_or(0) >= 1; };
  read_sitemaps(st, e.p, b + "/", step);
  EXPECT_EQ(st.setting("sitemaps_not_read"), "the crawl was stopped by the user while its sitemaps were read");
  EXPECT_EQ(st.db.scalar<int64_t>("SELECT count(*) FROM sitemaps"), 1);
}

// A sitemap whose DOCTYPE declares an entity used by 2 of its 3 <loc>s: the
// third is listed, the 2 are filed as written in entity_locs; a sitemap
// without a DOCTYPE files NULL there.
TEST(SitemapStep, DeclaredEntitiesAreFiledNotExpanded) {
  Env e("step_entities");
  auto& srv = e.f.server();
  const std::string b = e.url("");
  srv.on("/ent.xml", xml("<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY d \"x\">]>"
                         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" + b +
                         "/a</loc></url><url><loc>" + b + "/&d;/b</loc></url><url><loc>" + b +
                         "/c&d;</loc></url></urlset>"));
  srv.on("/plain.xml", xml(urlset({b + "/p"})));
  Store st((e.dir / "crawl.sqlite").string());
  st.setting("robots_txt", "Sitemap: " + b + "/ent.xml\nSitemap: " + b + "/plain.xml\n");
  st.commit();
  std::set<std::string> said;
  SitemapStep step;
  step.rps = 1e9;
  step.said = &said;
  step.prepare = [&](core::http::Request& r) { e.f.prepare(r); };
  step.sleep = [](double) {};
  Captured out;
  read_sitemaps(st, e.p, b + "/", step);
  auto db = core::sqlite::open_ro(st.db.path());
  // A JSON array of the texts with &d; left as written. The sitemap counts as read, with an empty
  // error, and n_urls is 1 because only /a could be used.
  EXPECT_EQ(db.scalar<std::string>("SELECT entity_locs FROM sitemaps WHERE url=?", b + "/ent.xml"),
            "[\"" + b + "/&d;/b\",\"" + b + "/c&d;\"]");
  EXPECT_EQ(db.scalar<std::string>("SELECT error FROM sitemaps WHERE url=?", b + "/ent.xml"), "");
  EXPECT_EQ(db.scalar<int64_t>("SELECT n_urls FROM sitemaps WHERE url=?", b + "/ent.xml"), 1);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM sitemaps WHERE url=? AND entity_locs IS NULL", b + "/plain.xml"),
            1);
  std::vector<std::string> listed;
  sitemap_listed(st, [&](const std::string& u) { listed.push_back(u); });
  EXPECT_EQ(listed, (std::vector<std::string>{b + "/a", b + "/p"}));
}

TEST(SitemapListed, LeavesOutWhatIsNoPage) {
  Store st((vekra_test::fresh_dir("listed") / "crawl.sqlite").string());
  for (const char* u : {"https://a.test/z", "/relative", "HTTPS://a.test/caps", "https://a.test/file.xml?v=1",
                        "https://a.test/PIC.JPG", "http://[bad/", "https://a.test/b", "https://a.test/z",
                        "https://A.test/z"})
    st.write("INSERT INTO sitemap_entries VALUES('s', ?)", u);
  std::vector<std::string> out;
  sitemap_listed(st, [&](const std::string& u) { out.push_back(u); });
  EXPECT_EQ(out, (std::vector<std::string>{"https://a.test/z", "https://a.test/b", "https://a.test/z"}));
}

TEST(ListUrls, OneAddressALine) {
  const auto dir = vekra_test::fresh_dir("list_urls");
  const auto path = (dir / "list.csv").string();
  std::ofstream(path, std::ios::binary)
      << "\xEF\xBB\xBFhttps://a.test/title\r\n"
         "\"https://a.test/q?x=1\",other\r"
         "see https://a.test/b). and https://a.test/c\n"
         "HTTPS://a.test/caps\n"
         "https://a.test/q?x=1\n"
         "bad \xff https://a.test/d\n";
  EXPECT_EQ(list_urls(path, false), (std::vector<std::string>{"https://a.test/title", "https://a.test/q?x=1",
                                                             "https://a.test/b).", "https://a.test/d"}));
  // Skipping the first line drops the title address with it, so the quoted one from the second
  // line leads.
  EXPECT_EQ(list_urls(path, true).front(), "https://a.test/q?x=1");
  std::ofstream(dir / "empty.txt").close();
  EXPECT_TRUE(list_urls((dir / "empty.txt").string()).empty());
  EXPECT_THROW(list_urls((dir / "none.txt").string()), std::exception);
}
