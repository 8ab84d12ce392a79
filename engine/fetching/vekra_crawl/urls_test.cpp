#include "vekra_crawl/urls.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "vekra_crawl/consts.h"

using namespace vekra_crawl;

namespace {
const char* NONE = "<none>";
std::string norm(std::string_view u, std::string_view base = {}) { return normalize(u, base).value_or(NONE); }
}  // namespace

TEST(Normalize, AbsoluteForms) {
  const std::pair<const char*, const char*> table[] = {
      {"HTTP://Example.COM", "http://example.com/"},
      {"https://example.com/a/b?x=1#frag", "https://example.com/a/b?x=1"},
      {"https://example.com?", "https://example.com/"},
      {"https://user:pw@example.com/", "https://example.com/"},
      // Ports: defaults dropped, others kept, junk refused.
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:443/", "https://example.com/"},
      {"http://example.com:443/", "http://example.com:443/"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"http://example.com:8080", "http://example.com:8080/"},
      {"http://example.com:008080/", "http://example.com:8080/"},
      {"http://example.com:/", "http://example.com/"},
      {"http://example.com:65536/", NONE},
      {"http://example.com:99999999999/", NONE},
      {"http://example.com:8o/", NONE},
      {"http://example.com:-1/", NONE},
      {"http://example.com:1:2/", NONE},
      // Schemes and hosts.
      {"ftp://example.com/", NONE},
      {"mailto:a@example.com", NONE},
      {"javascript:void(0)", NONE},
      {"http:///path", "http://path/"},  // any run of slashes starts the authority, as in browsers
      {"http://:80/", NONE},
      {"/relative/only", NONE},
      {"http://exa mple.com/", NONE},
      {"http://exa\"mple.com/", NONE},
      {"http://exa'mple.com/", NONE},
      {"http://exa<mple.com/", NONE},
      {"http://exa{mple}.com/", NONE},
      {"http://exa|mple.com/", NONE},
      {"http://exa\\mple.com/", "http://exa/mple.com/"},  // a backslash ends the host, as "/" does
      {"http://exa^mple.com/", NONE},
      {"http://exa`mple.com/", NONE},
      {"http://\xE2\x80\x9C" "example.com\xE2\x80\x9D/", NONE},
      {"http://\xE2\x80\x98" "example.com/", NONE},
      {"http://[::1/", NONE},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"http://[2001:DB8::1]/", "http://[2001:db8::1]/"},
      {"http://[not-an-ip]/", NONE},
      {"http://example.com./a", "http://example.com/a"},
      // Only one trailing dot goes: an empty label before it is no host.
      {"http://../", NONE},
      {"http://example.com../a", NONE},
      // A host character whose international form is a blank (U+2000).
      {"http://a\xE2\x80\x80" "b.com/", NONE},
      {"http://b\xC3\xBC" "cher.de/", "http://xn--bcher-kva.de/"},
      {"http://my_host.example.com/", "http://my_host.example.com/"},
      // Paths: decoded and encoded again, escapes in upper case, "/" and
      // "%" kept escaped, safe characters kept.
      {"http://e.com/a b", "http://e.com/a%20b"},
      {"http://e.com/%7euser/%41", "http://e.com/~user/A"},
      {"http://e.com/a%2fb%2Fc", "http://e.com/a%2Fb%2Fc"},
      {"http://e.com/100%25/x", "http://e.com/100%25/x"},
      {"http://e.com/100%/x", "http://e.com/100%/x"},
      // A decoded digit after a bare "%" stays escaped: no new escape.
      {"http://e.com/%7%41", "http://e.com/%7%41"},
      {"http://e.com/%%41%42", "http://e.com/%%41B"},
      {"http://e.com/%c%41x", "http://e.com/%c%41x"},
      {"http://e.com/%c3%a9t%C3%A9", "http://e.com/%C3%A9t%C3%A9"},
      {"http://e.com/\xC3\xA9t\xC3\xA9", "http://e.com/%C3%A9t%C3%A9"},
      {"http://e.com/a%3Fb", "http://e.com/a%3Fb"},
      {"http://e.com/:@!$&'()*+,;=-._~", "http://e.com/:@!$&'()*+,;=-._~"},
      {"http://e.com/a\"b<c>", "http://e.com/a%22b%3Cc%3E"},
      {"http://e.com/%FF", "http://e.com/%FF"},
      // The query stays, except bytes no URL may hold.
      {"http://e.com/?a=%2f&b=c d", "http://e.com/?a=%2f&b=c%20d"},
      {"http://e.com/?q=\xC3\xA9", "http://e.com/?q=%C3%A9"},
      {"http://e.com/?q=a\"b", "http://e.com/?q=a\"b"},
  };
  for (auto [in, want] : table) EXPECT_EQ(norm(in), want) << in;
}

TEST(Normalize, RelativeResolution) {
  const std::string base = "https://example.com/blog/post/?p=1";
  const std::pair<const char*, const char*> table[] = {
      {"other", "https://example.com/blog/post/other"},
      {"../x", "https://example.com/blog/x"},
      {"../../../../x", "https://example.com/x"},
      {"/root?a=1#top", "https://example.com/root?a=1"},
      {"?page=2", "https://example.com/blog/post/?page=2"},
      {"#section", "https://example.com/blog/post/?p=1"},
      {"", "https://example.com/blog/post/?p=1"},
      {"  /trimmed  ", "https://example.com/trimmed"},
      {"\n/with\nbreak", "https://example.com/withbreak"},
      {"//cdn.example.net/a.js", "https://cdn.example.net/a.js"},
      {"http://Other.COM:80", "http://other.com/"},
      {"mailto:x@example.com", NONE},
      {"tel:+1", NONE},
      {"data:text/plain,x", NONE},
      {"./a/./b/../c", "https://example.com/blog/post/a/c"},
  };
  for (auto [in, want] : table) EXPECT_EQ(norm(in, base), want) << in;
  // Without a base the text is used unchanged (blanks included).
  EXPECT_EQ(norm(" http://example.com/"), "http://example.com/");
  EXPECT_EQ(norm("http://example.com/ x"), "http://example.com/%20x");
}

TEST(Normalize, EachCallResolvesAgainstItsOwnBase) {
  // Calls in turn against different bases, a base that does not split and
  // bases that differ in one byte: no call answers for another's base.
  const struct {
    const char* base;
    const char* ref;
    const char* want;
  } calls[] = {
      {"https://a.test/x/", "p", "https://a.test/x/p"},
      {"https://a.test/x/", "../q", "https://a.test/q"},
      {"https://b.test/y/z", "p", "https://b.test/y/p"},
      {"https://a.test/x/", "p", "https://a.test/x/p"},
      {"http://[::1/", "p", NONE},
      {"http://[::1/", "https://c.test/", NONE},
      {"https://a.test/x/", "?k", "https://a.test/x/?k"},
      {"https://a.test/x", "?k", "https://a.test/x?k"},
      {"https://a.test/x", "", "https://a.test/x"},
      {"https://a.test/x/", "", "https://a.test/x/"},
      {" https://a.test/t/ ", "u", "https://a.test/t/u"},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& c : calls) EXPECT_EQ(norm(c.ref, c.base), c.want) << c.base << " + " << c.ref;
}

TEST(Normalize, IsIdempotent) {
  for (const char* u : {"http://e.com/a%2Fb%25c%41", "http://e.com/%c3%a9?q=%zz", "http://E.com:8080/x y/",
                        "http://e.com/100%/x"}) {
    const auto once = normalize(u);
    ASSERT_TRUE(once) << u;
    EXPECT_EQ(normalize(*once).value_or(NONE), *once) << u;
  }
}

TEST(SameSite, WwwBothWaysAndSubdomains) {
  struct Row {
    const char* url;
    const char* host;
    bool want;
  };
  const Row table[] = {
      {"https://example.com/a", "example.com", true},
      {"https://www.example.com/a", "example.com", true},
      {"https://example.com/a", "www.example.com", true},
      {"https://EXAMPLE.com:8443/a", "example.com", true},
      {"https://blog.example.com/", "example.com", false},
      {"https://www.www.example.com/", "example.com", false},
      {"https://example.com.evil.net/", "example.com", false},
      {"https://notexample.com/", "example.com", false},
      {"/relative", "example.com", false},
      {"http://[", "example.com", false},
  };
  for (const auto& r : table) EXPECT_EQ(same_site(r.url, r.host), r.want) << r.url << " " << r.host;
}

// With the site's port: another port of the host is another server; http
// and https on their default ports are one site.
TEST(SameSite, ThePortOfTheSite) {
  struct Row {
    const char* url;
    int port;
    bool want;
  };
  const Row table[] = {
      {"https://example.com/a", 443, true},
      {"http://example.com/a", 443, true},
      {"http://www.example.com:80/a", 443, true},
      {"https://example.com:8443/a", 443, false},
      {"http://example.com:8080/a", 80, false},
      {"http://example.com:443/a", 80, false},
      {"http://example.com:8080/a", 8080, true},
      {"https://www.example.com:8080/a", 8080, true},
      {"http://example.com/a", 8080, false},
      {"https://example.com/a", 8080, false},
      {"https://example.com:99999/a", 443, false},
      {"https://blog.example.com/", 443, false},
  };
  for (const auto& r : table) EXPECT_EQ(same_site(r.url, "example.com", r.port), r.want) << r.url << " " << r.port;
}

// A URL read right after one found on the site, whose address starts the
// same way, gets the answer its own host and port give: a page's links are
// tested one after another, and the answer for one must not carry over to
// a look-alike (another port, a login, a longer host, another site asked).
TEST(SameSite, ALinkAfterOneOnTheSiteIsReadForItself) {
  struct Row {
    const char* first;  // on the site
    const char* url;
    const char* host;
    int port;
    bool want;
  };
  const Row table[] = {
      {"http://example.com:8080/a", "http://example.com:8080/b?x#y", "example.com", 8080, true},
      {"http://example.com:8080/a", "http://example.com:8080@evil.net/b", "example.com", 8080, false},
      {"http://example.com:8080/a", "http://example.com:80801/b", "example.com", 8080, false},
      {"http://example.com:8080/a", "http://example.com.evil.net:8080/b", "example.com", 8080, false},
      {"http://example.com:8080/a", "http://example.com:8080/b", "example.com", 8081, false},
      {"http://example.com:8080/a", "http://example.com:8080/b", "other.com", 8080, false},
      {"https://www.example.com/a", "https://www.example.com/b", "example.com", 0, true},
      {"https://www.example.com/a", "https://www.example.com/b", "www.example.com", 0, true},
      {"https://www.example.com/a", "https://www.example.comx/b", "example.com", 0, false},
      {"https://example.com/a", "https://example.com\\@evil.net/b", "example.com", 0, false},
  };
  for (const auto& r : table) {
    ASSERT_TRUE(same_site(r.first, "example.com", r.port == 8081 ? 8080 : r.port)) << r.first;
    EXPECT_EQ(same_site(r.url, r.host, r.port), r.want) << r.first << " then " << r.url << " " << r.host << " " << r.port;
  }
}

// The site of a start URL holds what the crawl follows: the start's host
// (lower-cased) and its www twin, on the start's port.
TEST(SameSite, TheSiteOfAStartUrl) {
  EXPECT_FALSE(site_of("not a url"));
  const auto site = site_of("HTTP://Example.com:8080/shop/");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->host, "example.com");
  EXPECT_EQ(site->port, 8080);
  for (const char* in : {"http://example.com:8080/a", "http://www.example.com:8080/b"})
    EXPECT_TRUE(site->holds(in)) << in;
  for (const char* out :
       {"http://example.com/a", "https://example.com/a", "http://other.com:8080/", "http://blog.example.com:8080/"})
    EXPECT_FALSE(site->holds(out)) << out;
  const auto https = site_of("https://www.example.com/");
  ASSERT_TRUE(https);
  EXPECT_TRUE(https->holds("http://example.com/a"));
  EXPECT_FALSE(https->holds("https://example.com:8443/a"));
}

TEST(AddressGroup, Examples) {
  const std::pair<const char*, const char*> table[] = {
      {"https://e.com/blog/my-post", "/blog/*"},
      {"https://e.com/about", "/*"},
      {"https://e.com/2024/05/x", "/{n}/{n}/*"},
      {"https://e.com/blog/page/2", "/blog/page/{n}"},
      {"https://e.com/", "/"},
      {"https://e.com/?q=1", "/?"},
      {"https://e.com/about/", "/*/"},
      {"https://e.com/blog/", "/*/"},
      {"https://e.com/blog/x/", "/blog/*/"},
      {"https://e.com/42", "/{n}"},
      {"https://e.com/shop/42?color=red", "/shop/{n}?"},
      {"https://e.com/a/page", "/a/page"},
      {"https://e.com/a/Page", "/a/*"},
      {"https://e.com//double//slash", "/double/*"},
  };
  for (auto [in, want] : table) EXPECT_EQ(address_group(in), want) << in;
}

TEST(GrowKeyAndFlags, Table) {
  EXPECT_EQ(grow_key("https://e.com/blog/a", "html"), "page|/blog/*");
  EXPECT_EQ(grow_key("https://e.com/img/a.PNG", "resource"), "images|/img/*");
  EXPECT_EQ(grow_key("https://e.com/app.mjs?v=2", "resource"), "js|/*?");
  EXPECT_EQ(grow_key("https://e.com/doc.pdf", "resource"), "pdf|/*");
  EXPECT_EQ(grow_key("https://e.com/site.css", "resource"), "css|/*");
  EXPECT_EQ(grow_key("https://e.com/font.woff2", "resource"), "other|/*");

  struct Row {
    std::string url;
    long depth;
    bool page;
    std::vector<std::string> want;
  };
  const std::string longurl = "https://e.com/" + std::string(186, 'a');
  const Row table[] = {
      {"https://e.com/blog/a", 1, true, {}},
      {"https://e.com/events/2024/05/", 1, true, {"calendar"}},
      {"https://e.com/events/2024/123/", 1, true, {}},
      {"https://e.com/events/1800/05/", 1, true, {}},
      {"https://e.com/events?month=5", 1, true, {"calendar"}},
      {"https://e.com/a/b/a/c/a", 1, true, {"repeating"}},
      {"https://e.com/a/b/a", 1, true, {}},
      {"https://e.com/?a=1&b=2&c=3&d=4", 1, true, {"parameters"}},
      {"https://e.com/?a=1&b=2&c=3", 1, true, {}},
      {"https://e.com/?a=1&a=2", 1, true, {"parameters"}},
      {"https://e.com/?PHPSESSID=x", 1, true, {"session"}},
      {"https://e.com/?s_id=x&sid=y", 1, true, {"session"}},
      {"https://e.com/x", 11, true, {"deep"}},
      {"https://e.com/x", 10, true, {}},
      {"https://e.com/x.png", 11, false, {}},
      {longurl, 0, true, {}},
      {longurl + "bbbbbbbbbbbbb", 0, true, {"long"}},
      {"https://e.com/cal/2024/1/2024/2/2024/?year=1&day=2&x=&&y=3&z", 12, true,
       {"calendar", "repeating", "parameters", "deep"}},
  };
  for (const auto& r : table) EXPECT_EQ(grow_flags(r.url, r.depth, r.page), r.want) << r.url;
}

TEST(Wanted, RuleOrder) {
  Opts o;
  // No options: pages are normalised, resources pass as given.
  EXPECT_EQ(wanted(o, "https://e.com/a", "html", 3).value_or(NONE), "https://e.com/a");
  EXPECT_EQ(wanted(o, "https://e.com/x.png", "resource", 3).value_or(NONE), "https://e.com/x.png");

  o.drop_params = true;
  o.lowercase = true;
  o.rewrite.push_back({Pattern("/old/(\\w+)"), "/new/\\1"});
  o.exclude.emplace_back("/private");
  o.include.emplace_back("/new/");
  o.max_depth = 2;
  o.max_url_length = 40;
  o.max_query = 1;
  o.skip = {"css", "images"};

  struct Row {
    const char* url;
    const char* kind;
    long depth;
    const char* want;
  };
  const Row table[] = {
      // Rule 1 first: the query goes, letters go down, the rewrite applies,
      // and only then does include see /new/.
      {"https://e.com/OLD/Thing?utm=1", "html", 1, "https://e.com/new/thing"},
      // Rule 2 sees the rewritten page address and every resource.
      {"https://e.com/old/private", "html", 1, NONE},
      {"https://e.com/private/a.js", "resource", 1, NONE},
      // Rule 3: include is for pages only.
      {"https://e.com/other", "html", 1, NONE},
      {"https://e.com/other.js", "resource", 1, "https://e.com/other.js"},
      // Rule 4: depth limits pages; resources of a page at the limit stay.
      {"https://e.com/new/deep", "html", 3, NONE},
      {"https://e.com/new/deep", "html", 2, "https://e.com/new/deep"},
      {"https://e.com/res.js", "resource", 3, "https://e.com/res.js"},
      // Rule 5: length, then parameters (non-empty "&" pieces), any kind.
      {"https://e.com/new/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "html", 1, NONE},
      {"https://e.com/r.js?a=1&b=2", "resource", 1, NONE},
      {"https://e.com/r.js?a=1&&", "resource", 1, "https://e.com/r.js?a=1&&"},
      // Rule 6: skipped kinds, css included.
      {"https://e.com/site.css?v=1", "resource", 1, NONE},
      {"https://e.com/pic.JPG", "resource", 1, NONE},
      {"https://e.com/doc.pdf", "resource", 1, "https://e.com/doc.pdf"},
  };
  for (const auto& r : table) EXPECT_EQ(wanted(o, r.url, r.kind, r.depth).value_or(NONE), r.want) << r.url;

  // A rewrite whose result does not normalise is not applied.
  Opts bad;
  bad.rewrite.push_back({Pattern("^https://"), "ftp://"});
  EXPECT_EQ(wanted(bad, "https://e.com/a", "html", 0).value_or(NONE), "https://e.com/a");
}

TEST(Moved, RewritesPagesOnTheSiteOnly) {
  Opts o;
  EXPECT_EQ(moved(o, "https://e.com/a", "html", "https://e.com/"), "https://e.com/a");
  o.rewrite.push_back({Pattern("/a$"), "/b"});
  o.rewrite.push_back({Pattern("(?P<x>/b)$"), "\\g<x>/c"});
  EXPECT_EQ(moved(o, "https://e.com/a", "html", "https://www.e.com/"), "https://e.com/b/c");
  EXPECT_EQ(moved(o, "https://e.com/a", "resource", "https://e.com/"), "https://e.com/a");
  EXPECT_EQ(moved(o, "https://other.com/a", "html", "https://e.com/"), "https://other.com/a");
  Opts away;
  away.rewrite.push_back({Pattern("e\\.com"), "other.com"});
  EXPECT_EQ(moved(away, "https://e.com/a", "html", "https://e.com/"), "https://e.com/a");
}

TEST(OptsJson, FormAndRestore) {
  Opts o;
  EXPECT_EQ(opts_json(o),
            R"({"include": [], "exclude": [], "skip": [], "sample_images": 0, "follow_nofollow": false, )"
            R"("skip_positions": [], "no_discover": false, "max_folder": 0, "order": "pages", "rewrite": [], )"
            R"("sitemaps": [], "sitemap_fallbacks": [], "max_depth": 0, "drop_params": false, )"
            R"("lowercase": false, "max_url_length": 0, "max_query": 0})");
  o.include.emplace_back("/blog/");
  o.exclude.emplace_back("\\?sort=");
  o.skip = {"pdf", "css", "images"};
  o.skip_positions = {"menu", "filters"};
  o.rewrite.push_back({Pattern("a(.)"), "b\\1"});
  o.no_discover = true;
  o.max_depth = 4;
  o.sample_images = 2;
  const auto j = core::json::parse(opts_json(o));
  EXPECT_EQ(j["skip"], core::Json::parse(R"(["css", "images", "pdf"])"));
  EXPECT_EQ(j["skip_positions"], core::Json::parse(R"(["filters", "menu"])"));
  EXPECT_EQ(j["rewrite"], core::Json::parse(R"J([["a(.)", "b\\1"]])J"));

  Opts back;
  restore_opts(back, j);
  EXPECT_FALSE(back.no_discover);  // only the command line gives it
  back.no_discover = true;
  EXPECT_EQ(opts_json(back), opts_json(o));
  // Missing or ill-typed members keep their defaults; bad patterns are dropped.
  Opts partial;
  restore_opts(partial, core::json::parse(R"({"max_depth": null, "include": ["(", "ok"], "order": "depth"})"));
  EXPECT_EQ(partial.max_depth, 0);
  ASSERT_EQ(partial.include.size(), 1u);
  EXPECT_EQ(partial.include[0].text(), "ok");
  EXPECT_EQ(partial.order, "depth");
}

// The extension test without the regular expression gives the expression's
// answer: a table of awkward addresses, then every address joined from
// stems, extensions and endings at the edges of the rule (an extension's
// prefix or longer form, case, what follows it).
TEST(NamesFile, AnswersAsTheResourcePatternDoes) {
  const Pattern& rx = patterns().resource_ext;
  const std::vector<std::pair<std::string, bool>> table = {
      {"https://a.test/p/1.html", false},
      {"https://a.test/style.css", true},
      {"https://a.test/STYLE.CSS", true},
      {"https://a.test/app.Js?v=3", true},
      {"https://a.test/app.jsx", false},
      {"https://a.test/app.js#top", false},
      {"https://a.test/a.jpeg", true},
      {"https://a.test/a.jpg", true},
      {"https://a.test/a.jpeeg", false},
      {"https://a.test/f.woff", true},
      {"https://a.test/f.woff2?x", true},
      {"https://a.test/f.woff3", false},
      {"https://a.test/x.json", true},
      {"https://a.test/x.jso", false},
      {"https://a.test/x.png/next", false},
      {"https://a.test/x.png.html", false},
      {"https://a.test/x.html?file=y.pdf", true},
      {"https://a.test/x?file=y.pdf&z=1", false},
      {"https://a.test/a.b?c.js?d", true},
      {"https://a.test/a.js?b?c", true},
      {"https://a.test/a.b?js?", false},
      {"https://a.test/?.css", true},
      {"https://a.test/.js", true},
      {"https://a.test/..", false},
      {"https://a.test/x.", false},
      {"", false},
      {".txt", true},
      {"https://a.test/x.png\n", true},  // "$" holds before a last line break
      {"https://a.test/x.png\n\n", false},
      {"https://a.test/x.cs\u017f", true},  // the long s folds to "s"
      {"https://a.test/x.c\xffss", false},  // a bad byte matches nothing
  };
  for (const auto& [address, expected] : table) {
    EXPECT_EQ(names_file(address), expected) << address;
    EXPECT_EQ(rx.search(address), expected) << address;
  }
  const std::vector<std::string> stems = {"https://a.test/f", "https://a.test/f.", "https://a.test/d.png/f", "x"};
  const std::vector<std::string> exts = {"png", "PNG", "pn",  "pngx", "jpe",  "jpeg",  "JPG",    "jpgg",
                                         "js",  "mjs", "MJs", "j",    "woff", "woff2", "woff22", "xml",
                                         "XmL", "txt", "tx",  "webm", "web",  "mp3",   "mp"};
  const std::vector<std::string> tails = {"", "?", "?a=1", "#", "/", ".", ".css", "\t", " ", "%3F"};
  int checked = 0;
  for (const auto& stem : stems)
    for (const auto& ext : exts)
      for (const auto& tail : tails) {
        const std::string address = stem + "." + ext + tail;
        ASSERT_EQ(names_file(address), rx.search(address)) << address;
        ++checked;
      }
  EXPECT_EQ(checked, 4 * 23 * 10);
}
