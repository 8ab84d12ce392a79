#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "checks/base/base.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"

using namespace checks::base;

namespace {

std::string zst(std::string_view text) {
  return vekra_bodies::pack_frame(text, 10);
}

std::string html(const std::string& title) {
  return "<html><head><title>" + title + "</title></head><body><p>" + title + "</p></body></html>";
}

const std::string A = "https://s.test/a", B = "https://s.test/b", C = "https://s.test/c", D = "https://s.test/d",
                  E = "https://s.test/e", LISTED = "https://s.test/listed";

// Pages a to e with raw bodies; a rendered table as the renderer leaves it:
//   a  rendered, audited, final URL written in another letter case
//   b  render_error
//   c  rendered, audited, ended on another page
//   d  rendered by the crawler's browser fetch (the later columns NULL)
//   e  rendered, but its stored body is no Zstandard frame
//   listed  rendered from a URL list, no response record
std::filesystem::path rendered_crawl(const std::string& name) {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  for (const auto& u : {A, B, C, D, E}) f.page({.url = u, .body = html("raw " + u)});
  f.finish();
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  db.exec(
      "CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT, wait_mode TEXT, ms INT, console_errors INT, "
      "same_host_requests INT, third_party_requests INT, blocked_requests INT, body_hash TEXT, body BLOB, "
      "rendered_at REAL, final_url TEXT);"
      "ALTER TABLE rendered ADD COLUMN asks TEXT; ALTER TABLE rendered ADD COLUMN cookie_hosts TEXT;"
      "ALTER TABLE rendered ADD COLUMN audit TEXT; ALTER TABLE rendered ADD COLUMN ext_resources TEXT;");
  auto ins = db.prepare("INSERT INTO rendered(url, state, console_errors, body, final_url, audit) VALUES(?,?,?,?,?,?)");
  auto row = [&](const std::string& u, const char* state, std::optional<int> errors, std::optional<std::string> body,
                 const std::string& final_url, std::optional<std::string> audit) {
    ins.reset();
    std::optional<core::sqlite::Blob> b;
    if (body) b = core::sqlite::Blob{*body};
    ins.bind_all(u, state, errors, b, final_url, audit).run();
  };
  row(A, "rendered", 2, zst(html("rendered a")), "https://S.test/a", R"({"v": 1, "axe": {"image-alt": []}})");
  row(B, "render_error", 0, std::nullopt, "", std::nullopt);
  row(C, "rendered", 0, zst(html("rendered c")), "https://s.test/elsewhere", R"({"v": 1, "axe": {}})");
  row(D, "rendered", std::nullopt, zst(html("rendered d")), D, std::nullopt);
  row(E, "rendered", 0, std::string("<html>plain</html>"), E, "");
  row(LISTED, "rendered", 0, zst(html("rendered listed")), LISTED, std::nullopt);
  return dir;
}

std::string title_of(const DocPtr& d) { return d ? d->xpath_strings("string(//title)").at(0) : "(none)"; }

}  // namespace

TEST(CrawlRendered, RenderedPagesAndTheirRecords) {
  Crawl c(rendered_crawl("records"));
  EXPECT_EQ(c.rendered().items(), (std::vector<std::string>{A, C, D, E, LISTED}));
  EXPECT_EQ(c.audited().items(), (std::vector<std::string>{A, C}));
  const auto& info = c.render_info();
  ASSERT_EQ(info.size(), 6u);
  EXPECT_EQ(info.begin()->first, A);
  EXPECT_EQ(info.at(A).console_errors, std::optional<int64_t>(2));
  EXPECT_EQ(info.at(B).state, "render_error");
  EXPECT_EQ(info.at(D).console_errors, std::nullopt);

  EXPECT_FALSE(c.sent_elsewhere(A));  // the same page in another spelling
  EXPECT_TRUE(c.sent_elsewhere(C));
  EXPECT_FALSE(c.sent_elsewhere(B));
  EXPECT_FALSE(c.sent_elsewhere("https://s.test/unknown"));

  EXPECT_TRUE(c.audit(A)["axe"].contains("image-alt"));
  EXPECT_TRUE(c.audit(D).is_null());
  EXPECT_TRUE(c.audit(E).is_null());  // an empty audit text is no audit
  EXPECT_TRUE(c.audit(B).is_null());
}

// The sets of rendered, audited and elsewhere-ending pages answer for a page
// by its URL id and for a URL without a response (the listed page) by its
// text, also once the crawl has interned that URL after the sets were read.
TEST(CrawlRendered, RenderedSetsAnswerByIdAndByText) {
  Crawl c(rendered_crawl("sets"));
  const auto& r = c.rendered();
  const auto& a = c.audited();
  EXPECT_FALSE(c.id_of(LISTED));
  const std::string UNKNOWN = "https://s.test/unknown";
  for (const auto& [u, in_r, in_a] : std::vector<std::tuple<std::string, bool, bool>>{{A, true, true},
                                                                                      {B, false, false},
                                                                                      {C, true, true},
                                                                                      {D, true, false},
                                                                                      {E, true, false},
                                                                                      {LISTED, true, false},
                                                                                      {UNKNOWN, false, false},
                                                                                      {"", false, false}}) {
    EXPECT_EQ(r.contains(u), in_r) << u;
    EXPECT_EQ(a.contains(u), in_a) << u;
  }
  EXPECT_EQ(r.size(), 5u);
  EXPECT_EQ(a.size(), 2u);
  c.intern(LISTED);
  c.intern(UNKNOWN);
  EXPECT_TRUE(r.contains(LISTED));
  EXPECT_FALSE(r.contains(UNKNOWN));
  EXPECT_FALSE(c.sent_elsewhere(LISTED));
  std::vector<std::string> seen;
  for (const auto& u : r) seen.push_back(u);
  EXPECT_EQ(seen, (std::vector<std::string>{A, C, D, E, LISTED}));
  // Records repeat: one kept per distinct state and count.
  EXPECT_EQ(&c.render_info().at(C), &c.render_info().at(E));
}

TEST(CrawlRendered, RenderedTreeIsOnePerPageUntilDropped) {
  Crawl c(rendered_crawl("identity"));
  auto r = c.rendered_here(A);
  EXPECT_EQ(title_of(r), "rendered a");
  EXPECT_EQ(title_of(c.doc(A)), "raw " + A);  // the raw tree is another one
  EXPECT_EQ(c.rendered_here(A), r);
  EXPECT_EQ(c.rendered_here(B), nullptr);  // failed render
  EXPECT_EQ(c.rendered_here(E), nullptr);  // undecodable body
  EXPECT_EQ(title_of(c.rendered_here(LISTED)), "rendered listed");

  std::weak_ptr<core::html::Document> kept = r;
  r.reset();
  EXPECT_FALSE(kept.expired());  // the page's view holds it
  c.drop(A);
  EXPECT_TRUE(kept.expired());
  EXPECT_EQ(title_of(c.rendered_here(A)), "rendered a");
}

// A rendered copy of the body's own bytes, read as UTF-8, is the raw tree
// itself; any other copy (bytes that differ, even only by a byte order mark
// the parser drops, or a body read in another encoding) is a tree of its
// own. Inside and outside the page's view; body_of hands the view's own
// body, not a copy, and reads any other page's.
TEST(CrawlRendered, ACopyOfTheBodysBytesIsTheRawTreeItself) {
  const std::string body = "<html><head><title>caf\xC3\xA9</title></head><body><p>x</p></body></html>";
  struct Case {
    const char* url;
    std::string rendered;
    const char* charset;  // of the Content-Type header
    bool shared;
  } cases[] = {
      {"https://s.test/same", body, "utf-8", true},
      {"https://s.test/undeclared", body, nullptr, true},
      {"https://s.test/bom", "\xEF\xBB\xBF" + body, "utf-8", false},
      {"https://s.test/other", body + "<p>y</p>", "utf-8", false},
      {"https://s.test/latin", body, "windows-1252", false},
  };
  auto dir = vekra_test::fresh_dir("shared_tree");
  {
    vekra_test::CrawlFixture f(dir, "https://s.test/");
    for (const auto& k : cases) {
      vekra_test::FixturePage p{.url = k.url, .body = body, .rendered = k.rendered};
      if (k.charset) p.headers = {{"content-type", std::string("text/html; charset=") + k.charset}};
      f.page(p);
    }
    f.finish();
  }
  Crawl c(dir);
  c.prime();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    PageView v(c, *c.id_of(k.url));
    ViewScope scope(&v);
    const DocPtr& r = v.rendered();
    ASSERT_TRUE(r && v.doc());
    EXPECT_EQ(r == v.doc(), k.shared);
    EXPECT_EQ(v.which(*r), std::string(k.shared ? "raw" : "rendered"));
    std::optional<std::string> own;
    EXPECT_EQ(&c.body_of(k.url, own), &v.raw());
    EXPECT_FALSE(own);
    const std::string another = std::string(k.url) == cases[0].url ? cases[1].url : cases[0].url;
    EXPECT_EQ(c.body_of(another, own), std::optional<std::string>(body));
    EXPECT_EQ(own, std::optional<std::string>(body));
    // Let go between the rounds of a large page, the raw tree stays.
    v.release_rendered();
    ASSERT_TRUE(v.doc());
    EXPECT_EQ(v.rendered() == v.doc(), k.shared);
  }
}

TEST(CrawlRendered, DuringThePassTheCurrentViewAnswers) {
  Crawl c(rendered_crawl("pass"));
  c.prime();
  c.in_pass = true;
  auto run_page = [&](const std::string& u, DocPtr& mine, DocPtr& again, DocPtr& other1, DocPtr& other2) {
    PageView v(c, *c.id_of(u));
    ViewScope scope(&v);
    mine = c.rendered_here(u);
    again = v.rendered();
    other1 = c.rendered_here(D);
    other2 = c.rendered_here(D);
  };
  DocPtr mine, again, o1, o2;
  // On a worker thread, reading through a connection of its own.
  std::thread t([&] { run_page(A, mine, again, o1, o2); });
  t.join();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine, again);
  EXPECT_EQ(title_of(o1), "rendered d");
  EXPECT_NE(o1, o2);  // another page than the current one is kept by nobody
  std::thread t2([&] { EXPECT_TRUE(c.audit(C).contains("axe")); });
  t2.join();
}

TEST(CrawlRendered, OlderTableWithoutTheLaterColumns) {
  auto dir = vekra_test::fresh_dir("older");
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  f.page({.url = A, .body = html("raw")});
  f.finish();
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    db.exec("CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT, body BLOB)");
    db.prepare("INSERT INTO rendered VALUES(?, 'rendered', ?)").bind_all(A, core::sqlite::Blob{zst(html("r"))}).run();
  }
  Crawl c(dir);
  EXPECT_EQ(c.rendered().items(), std::vector<std::string>{A});
  EXPECT_TRUE(c.audited().empty());
  EXPECT_FALSE(c.sent_elsewhere(A));
  EXPECT_EQ(c.render_info().at(A).console_errors, std::nullopt);
  EXPECT_EQ(title_of(c.rendered_here(A)), "r");
}

TEST(CrawlRendered, CollectHandsTheRenderedTree) {
  Crawl c(rendered_crawl("collect"));
  std::function<std::optional<std::string>(const std::string&, const Document*)> title =
      [](const std::string&, const Document* d) -> std::optional<std::string> {
    return d ? d->xpath_strings("string(//title)").at(0) : "(none)";
  };
  auto rendered = collect<std::string>(c, title, {B, A, D}, true, DocKind::rendered);
  ASSERT_EQ(rendered->size(), 3u);
  EXPECT_EQ(*rendered->get(A), "rendered a");
  EXPECT_EQ(*rendered->get(B), "(none)");  // its render failed
  EXPECT_EQ(*rendered->get(D), "rendered d");
  auto raw = collect<std::string>(c, title, {A}, false);
  EXPECT_EQ(*raw->get(A), "raw " + A);
}

TEST(CrawlRendered, TheRenderedTreesAnchorsAreThoseResolvedAfresh) {
  // Each rendered copy against the same raw page; the raw page's list is
  // made first, as the page pass does when a raw-page group reads links.
  const std::string raw =
      "<html><head><base href='/dir/'></head><body><a href='x'>x</a><a href=' ../up?q=1#f '>up</a>"
      "<a name='n'>no href</a><a href='x'>again</a><a href=''>self</a><a href='//o.test/p'>o</a></body></html>";
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"same", raw},
      {"reordered",  // the same hrefs in another order, one gone, new ones, repeats
       "<html><head><base href='/dir/'></head><body><a href='//o.test/p'>o</a><a href='new'>n</a><a>bare</a>"
       "<a href='x'>x</a><a href='x'>x2</a><a href='y'>y</a><a href=''>s</a><a href=' ../up?q=1#f '>u</a></body>"
       "</html>"},
      {"other-base",  // the same hrefs against another base
       "<html><head><base href='/else/deeper/'></head><body><a href='x'>x</a><a href=' ../up?q=1#f '>up</a>"
       "<a href=''>self</a></body></html>"},
      {"no-base", "<html><body><a href='x'>x</a><a href='../up?q=1#f'>up</a></body></html>"},
      {"no-links", "<html><body><p>none</p></body></html>"},
  };
  auto dir = vekra_test::fresh_dir("anchors-rendered");
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  for (const auto& [name, body] : copies) f.page({.url = "https://s.test/p/" + name, .body = raw});
  f.finish();
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    db.exec("CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT, body BLOB)");
    auto ins = db.prepare("INSERT INTO rendered VALUES(?, 'rendered', ?)");
    for (const auto& [name, body] : copies) {
      ins.reset();
      ins.bind_all("https://s.test/p/" + name, core::sqlite::Blob{zst(body)}).run();
    }
  }
  Crawl c(dir);
  c.prime();
  for (const auto& [name, body] : copies) {
    SCOPED_TRACE(name);
    const std::string u = "https://s.test/p/" + name;
    DocPtr rendered;
    std::vector<Crawl::Anchor> in_view;
    {
      PageView v(c, *c.id_of(u));
      ViewScope scope(&v);
      ASSERT_TRUE(v.doc());
      EXPECT_EQ(c.anchors(u, *v.doc()).size(), 6u);
      rendered = v.rendered();
      ASSERT_TRUE(rendered);
      in_view = c.anchors(u, *rendered).list();
      EXPECT_EQ(&c.anchors(u, *rendered).list(), &c.anchors(u, *rendered).list());  // kept, not made again
    }
    const auto fresh = c.anchors(u, *rendered);  // outside the view: resolved anew
    ASSERT_EQ(in_view.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_EQ(in_view[i].href, fresh[i].href) << i;
      EXPECT_EQ(in_view[i].target, fresh[i].target) << i;
      EXPECT_EQ(in_view[i].text, fresh[i].text) << i;
      EXPECT_EQ(in_view[i].rel, fresh[i].rel) << i;
      EXPECT_TRUE(in_view[i].el == fresh[i].el) << i;
    }
    if (name == "other-base") {
      EXPECT_EQ(fresh[0].target, "https://s.test/else/deeper/x");
    }
    if (name == "reordered") {
      EXPECT_EQ(fresh[1].target, "https://s.test/dir/new");
    }
  }
}
