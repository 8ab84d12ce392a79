/*
 * Checks the sitemap reader from its smallest pieces up to whole documents. The text scanners and
 * the HTML test run over tables of short inputs, then come the gzip functions with cut, damaged
 * and very large streams, and then parse_sitemap, which builds on the same behaviour. Most tests
 * loop over local case tables and use non-fatal expectations, so one bad row does not hide the
 * next. The later tests concern DOCTYPE entities: they must stay unexpanded, be reported, and
 * leave no memory behind. Bodies are built in memory, so nothing is fetched and the tests share no
 * state.
 */
#include "vekra_crawl/sitemap_doc.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include "core/text.h"
#include "tests/support/gzip.h"
#include "vekra_crawl/consts.h"

using namespace vekra_crawl;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

using vekra_test::gzip;

// The XML declaration comes first, so anything a case puts in front of this text makes the
// document ill-formed; one row in Outcomes relies on that. The closing tag is on the end as a
// plain "</urlset>", which the huge-stream test finds and cuts off.
std::string urlset(const std::string& inner) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n" +
         inner + "</urlset>\n";
}

}  // namespace

// The rows pin an exact text match: only a lower-case <loc> without prefix or attributes counts.
// The text is trimmed, and an address that is empty or still has whitespace inside is dropped.
// References are decoded outside CDATA but kept as written within it, so "&amp;" becomes "&" in
// one row and stays "&amp;" in another. Repeated addresses are kept, because callers get document
// order and not a set.
TEST(LocsOf, Table) {
  struct Case {
    const char* xml;
    Strings want;
  } cases[] = {
      {"<loc>  https://a.test/x \n </loc>", {"https://a.test/x"}},
      {"<loc>https://a.test/?a=1&amp;b=2</loc>", {"https://a.test/?a=1&b=2"}},
      {"<loc><![CDATA[https://a.test/?a=1&b=2]]></loc>", {"https://a.test/?a=1&b=2"}},
      {"<loc><![CDATA[https://a.test/?q=&amp;]]></loc>", {"https://a.test/?q=&amp;"}},
      {"<loc><![CDATA[\nhttps://a.test/a\n]]></loc>", {"https://a.test/a"}},
      {"<loc><![CDATA[https://a.test/\nb]]></loc>", {}},
      {"<loc>https://a.test/a b</loc><loc></loc><LOC>https://a.test/c</LOC>", {}},
      {"<sm:loc>https://a.test/p</sm:loc><loc id='1'>https://a.test/q</loc>", {}},
      {"<image:loc>https://a.test/i.png</image:loc><loc>https://a.test/d</loc>", {"https://a.test/d"}},
      {"<loc>https://a.test/e</loc><loc>https://a.test/e</loc>", {"https://a.test/e", "https://a.test/e"}},
      {"no locations here", {}},
      {"<loc><![CDATA[https://a.test/<x>]]></loc>", {"https://a.test/<x>"}},
      // A CDATA section that never ends is left as it stands.
      {"<loc>https://a.test/f</loc><![CDATA[<loc>https://a.test/g</loc>", {"https://a.test/f", "https://a.test/g"}},
  };
  for (const auto& c : cases) EXPECT_EQ(locs_of(c.xml), c.want) << c.xml;
}

// One closed <url> block gives at most one pair, made from its first <loc>. A missing <lastmod>
// gives no pair, while an empty one gives a pair with "", so the two remain distinguishable. An
// address that can be normalised is (A.test becomes a.test), and the date text is trimmed and cut:
// 50 nines come back as 40.
TEST(LastmodsOf, Table) {
  struct Case {
    std::string xml;
    Pairs want;
  } cases[] = {
      {"<url><loc>https://A.test/x</loc><lastmod>2024-01-02</lastmod></url>", {{"https://a.test/x", "2024-01-02"}}},
      {"<url><loc>https://a.test/y</loc><lastmod></lastmod></url>", {{"https://a.test/y", ""}}},
      {"<url><loc>https://a.test/z</loc></url>", {}},
      {"<url><loc>https://a.test/1</loc><loc>https://a.test/2</loc><lastmod>m</lastmod></url>",
       {{"https://a.test/1", "m"}}},
      {"<url><loc>https://a.test/l</loc><lastmod>" + std::string(50, '9') + "</lastmod></url>",
       {{"https://a.test/l", std::string(40, '9')}}},
      {"<url><loc><![CDATA[https://a.test/?a=1&b=2]]></loc><lastmod>d</lastmod></url>",
       {{"https://a.test/?a=1&b=2", "d"}}},
      {"<url><loc>https://a.test/?a=1&amp;b=2</loc><lastmod>d</lastmod></url>", {{"https://a.test/?a=1&b=2", "d"}}},
      // Not normalisable: as written, references still encoded.
      {"<url><loc>ftp://a.test/?a&amp;b</loc><lastmod>d &amp; e</lastmod></url>", {{"ftp://a.test/?a&amp;b", "d &amp; e"}}},
      {"<url><loc>/rel</loc><lastmod> x </lastmod></url>", {{"/rel", "x"}}},
      // No closing </url>: no block at all.
      {"<url><loc>https://a.test/n</loc><lastmod>d</lastmod>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lastmods_of(c.xml), c.want) << c.xml;
}

// Gzip magic or an XML declaration at the start of the body outweighs a text/html type. The type
// is compared whole and without regard to case: "TEXT/HTML" is enough for a <urlset> body, but
// "text/html; charset=utf-8" is not, and then the body decides. A byte order mark hides the
// doctype from the body test, so that row is true only when the type says HTML.
TEST(HtmlAnswer, Table) {
  struct Case {
    const char* ctype;
    std::string body;
    bool want;
  } cases[] = {
      {"text/html", "\x1f\x8b<html>", false},
      {"text/html", "<?xml version='1.0'?><html>", false},
      {"", "  \n<!DOCTYPE HTML><html>", true},
      {"application/xml", "<HTML lang=en>", true},
      {"text/html; charset=utf-8", "<urlset>", false},
      {"text/html; charset=utf-8", "<!doctype html>", true},
      {"TEXT/HTML", "<urlset>", true},
      {"application/xhtml+xml", "plain", true},
      {"text/html", "\xEF\xBB\xBF<!doctype html>", true},
      {"", "\xEF\xBB\xBF<!doctype html>", false},
      {"text/xml", "<urlset>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(html_answer(c.ctype, c.body), c.want) << c.ctype << " " << c.body;
  // Only the first 400 bytes count.
  EXPECT_FALSE(html_answer("", std::string(400, ' ') + "<html>"));
}

TEST(Gunzip, LimitsAndFailures) {
  EXPECT_EQ(gunzip(gzip("hello")), "hello");
  // Input after the first member is ignored; a cut stream gives what it held.
  EXPECT_EQ(gunzip(gzip("one") + gzip("two")), "one");
  // Long enough that half of the compressed stream cannot hold it all. How much a cut stream
  // yields depends on the compressor, so the test asks only for a shorter result that is a prefix
  // of the original, not for an exact length.
  const std::string big(200'000, 'x');
  const std::string z = gzip(big);
  const std::string part = gunzip(z.substr(0, z.size() / 2));
  EXPECT_LT(part.size(), big.size());
  EXPECT_EQ(part, big.substr(0, part.size()));
  // Raw deflate and zlib streams are refused, as are damaged ones.
  EXPECT_THROW(gunzip("\x78\x9c\x01\x02"), core::Error);
  // The magic is right but the third byte, the compression method, is 'g' and not 8, so the header
  // itself is refused. The letter after \x8b must not be a hex digit, or the compiler would read
  // it as part of the escape.
  EXPECT_THROW(gunzip("\x1f\x8bgarbage that is no gzip"), core::Error);
  std::string bad_crc = gzip("checked");
  // A gzip stream ends with four bytes of CRC and four of length, so the sixth byte from the end
  // lies inside the CRC. The data still unpacks completely; only the closing check can notice the
  // damage, and it must throw rather than return the text.
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  EXPECT_THROW(gunzip(bad_crc), core::Error);
}

TEST(Gunzip, StopsAtTheCapOfAHugeStream) {
  // 60 MB of a urlset, compressed; read from its first MAX_SITEMAP bytes.
  std::string doc = urlset("");
  // The closing tag comes off so that entries can be appended, and goes back on after the loop. It
  // then lies beyond the cap, which is what makes the unpacked text end without it.
  doc.erase(doc.find("</urlset>"));
  // Each entry is 42 bytes, so 60,000,000 bytes hold about 1.4 million of them. The expectation of
  // more than 1,000,000 addresses therefore needs a cap above 42 million bytes, and the body must
  // stay larger than the cap; look at these numbers again if MAX_SITEMAP changes.
  const std::string entry = "<url><loc>https://a.test/page</loc></url>\n";
  std::string body = doc;
  while (body.size() < 60'000'000) body += entry;
  body += "</urlset>\n";
  const std::string z = gzip(body);
  // clear() alone keeps the capacity; shrink_to_fit() asks for the 60 MB to be given back before
  // the unpacking below needs large buffers of its own.
  body.clear();
  body.shrink_to_fit();
  EXPECT_EQ(gunzip(z).size(), static_cast<std::size_t>(MAX_SITEMAP));
  // The size is held to the same cap as gunzip, so for a huge stream it is the cap and not the
  // true unpacked length.
  EXPECT_EQ(unpacked_size(z), static_cast<std::size_t>(MAX_SITEMAP));
  const ParsedSitemap p = parse_sitemap(z, "https://a.test/s.xml.gz");
  EXPECT_EQ(p.kind, "urlset");
  // The cut text has no closing root tag, so the strict test must complain. The kind and the
  // addresses are still given: a complaint does not empty the result.
  EXPECT_TRUE(p.err.starts_with("not well-formed XML: ")) << p.err;
  EXPECT_GT(p.locs.size(), 1'000'000u);
  EXPECT_EQ(p.bytes, static_cast<std::size_t>(MAX_SITEMAP));
}

TEST(UnpackedSize, RawBodySizeWhenItDoesNotUnpack) {
  EXPECT_EQ(unpacked_size("plain"), 5u);
  EXPECT_EQ(unpacked_size(gzip(std::string(1000, 'a'))), 1000u);
  // The magic makes it try to unpack, and the failure falls back to the raw size: 2 magic bytes
  // plus 15 characters.
  EXPECT_EQ(unpacked_size("\x1f\x8bnot gzip at all"), 17u);
}

// Kind, addresses and complaint vary independently: a urlset with a bare "&" gives its address and
// a complaint together. The root is matched more loosely than its contents, so <URLSET> and
// <sm:urlset> are "urlset" yet give no addresses. A root that the scan of the head does not reach,
// as behind a 4,100-character comment, is reported as <>. In a plain list one unfit line rejects
// the whole document, and gzip is unpacked once only.
TEST(ParseSitemap, Outcomes) {
  struct Case {
    std::string name;
    std::string body;
    std::string kind;
    Strings locs;
    std::string err;  // exact, or a prefix when it ends with "…"
  } cases[] = {
      {"empty", "", "empty", {}, ""},
      {"blank after marks", "\xEF\xBB\xBF\xEF\xBB\xBF \n\t ", "empty", {}, ""},
      {"mark after a blank", " \xEF\xBB\xBF", "", {}, "not a sitemap (neither XML, a feed nor one URL per line)"},
      {"urlset",
       urlset("<url><loc>https://a.test/</loc><lastmod>2024</lastmod></url><url><loc>https://a.test/b</loc></url>"),
       "urlset",
       {"https://a.test/", "https://a.test/b"},
       ""},
      {"bad ampersand", urlset("<url><loc>https://a.test/?a&b</loc></url>"), "urlset", {"https://a.test/?a&b"},
       "not well-formed XML: …"},
      {"prefixed", "<sm:urlset xmlns:sm='http://www.sitemaps.org/schemas/sitemap/0.9'><sm:url><sm:loc>https://a.test/</sm:loc></sm:url></sm:urlset>",
       "urlset", {}, ""},
      {"capitals", "<URLSET><URL><LOC>https://a.test/</LOC></URL></URLSET>", "urlset", {}, ""},
      {"index", "<sitemapindex><sitemap><loc>https://a.test/s1.xml</loc><lastmod>x</lastmod></sitemap></sitemapindex>",
       "index", {"https://a.test/s1.xml"}, ""},
      {"xhtml", "<!DOCTYPE html>\n<html xmlns='http://www.w3.org/1999/xhtml'><body/></html>", "", {},
       "not a sitemap (an XML file whose root is <html>)"},
      {"html page", "<!DOCTYPE html>\n<html><body><p>a<br></body></html>", "", {}, "not well-formed XML: …"},
      {"lower doctype", "<!doctype html>\n<html><body></body></html>", "", {}, "not well-formed XML: …"},
      {"long comment", "<!--" + std::string(4100, 'c') + "--><urlset><url><loc>https://a.test/</loc></url></urlset>", "", {},
       "not a sitemap (an XML file whose root is <>)"},
      // The head skips a DOCTYPE to its "]>", not to the first ">" inside it.
      {"internal subset before the declaration", "<!DOCTYPE urlset [<!ENTITY a 'b'>]>" + urlset(""), "urlset", {},
       "not well-formed XML: XML declaration allowed only at the start…"},
      {"internal subset", "<!DOCTYPE urlset [<!ENTITY a 'b>'><!ENTITY c 'd'>]>\n<urlset><url><loc>https://a.test/</loc></url></urlset>",
       "urlset", {"https://a.test/"}, ""},
      {"processing instruction", "<?other x?><urlset/>", "", {}, "not a sitemap (an XML file whose root is <>)"},
      {"stylesheet", "<?xml-stylesheet href='a.xsl'?><urlset><url><loc>https://a.test/</loc></url></urlset>",
       "urlset", {"https://a.test/"}, ""},
      {"other root", "<?xml version='1.0'?><catalog/>", "", {}, "not a sitemap (an XML file whose root is <catalog>)"},
      {"text list", "\n  https://a.test/a  \n\nhttp://a.test/b\r\nhttps://a.test/a\n", "text",
       {"https://a.test/a", "http://a.test/b", "https://a.test/a"}, ""},
      {"text with a word", "https://a.test/a\nhello\n", "", {}, "not a sitemap (neither XML, a feed nor one URL per line)"},
      {"text with a space", "https://a.test/a b\n", "", {}, "not a sitemap (neither XML, a feed nor one URL per line)"},
      {"capital scheme", "HTTPS://a.test/\n", "", {}, "not a sitemap (neither XML, a feed nor one URL per line)"},
      {"gzip urlset", gzip(urlset("<url><loc>https://a.test/z</loc></url>")), "urlset", {"https://a.test/z"}, ""},
      {"gzip in gzip", gzip(gzip("https://a.test/\n")), "", {}, "not a sitemap (neither XML, a feed nor one URL per line)"},
      {"bad gzip", std::string("\x1f\x8b\x09\x00garbage", 11), "", {}, "not a readable gzip file: …"},
      {"bad utf-8", "https://a.test/\xff\n", "text", {"https://a.test/\xEF\xBF\xBD"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedSitemap p = parse_sitemap(c.body, "");
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.locs, c.locs);
    if (c.err.ends_with("…")) {
      // "…" takes three bytes in UTF-8, hence the 3. It only marks the expectation as a prefix and
      // is not looked for in the real complaint.
      const std::string prefix = c.err.substr(0, c.err.size() - 3);
      EXPECT_TRUE(p.err.starts_with(prefix)) << p.err;
      // Parser messages can be long, so the part after the prefix is bounded too, measured with
      // core::text::length and not in bytes.
      EXPECT_LE(core::text::length(p.err), core::text::length(prefix) + 120);
    } else {
      EXPECT_EQ(p.err, c.err);
    }
  }
  // The table above does not compare mods, so a pair passing through the whole parse is checked
  // here.
  const ParsedSitemap with_mods = parse_sitemap(urlset("<url><loc>https://a.test/</loc><lastmod>2024</lastmod></url>"));
  EXPECT_EQ(with_mods.mods, (Pairs{{"https://a.test/", "2024"}}));
  // The explicit length keeps the NUL byte, which would otherwise end the string. Method 9 is not
  // deflate, so unpacking fails at the header, and the 300 further bytes must not lengthen the
  // complaint.
  const ParsedSitemap bad_gzip = parse_sitemap(std::string("\x1f\x8b\x09\x00", 4) + std::string(300, 'g'));
  EXPECT_LE(core::text::length(bad_gzip.err), std::string("not a readable gzip file: ").size() + 100);
}

TEST(ParseSitemap, Feeds) {
  // "two.html" replaces the last segment of the feed's address, giving /feed/two.html. An item
  // without a link is skipped. In the last item the blank <updated> is taken ahead of <pubDate>,
  // so that item has an address but no date pair; the search does not fall back to the "x".
  const std::string rss = R"(<?xml version="1.0"?>
<rss version="2.0"><channel>
 <item><link> https://a.test/one </link><pubDate>Mon, 01 Jan 2024</pubDate></item>
 <item><link>two.html</link></item>
 <item><title>no link</title></item>
 <item><link>https://a.test/three</link><updated>   </updated><pubDate>x</pubDate></item>
</channel></rss>)";
  ParsedSitemap p = parse_sitemap(rss, "https://a.test/feed/rss.xml");
  EXPECT_EQ(p.kind, "feed");
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.locs, (Strings{"https://a.test/one", "https://a.test/feed/two.html", "https://a.test/three"}));
  EXPECT_EQ(p.mods, (Pairs{{"https://a.test/one", "Mon, 01 Jan 2024"}}));

  // Without an address the relative link stays as written.
  EXPECT_EQ(parse_sitemap(rss).locs[1], "two.html");

  const std::string atom = R"(<feed xmlns="http://www.w3.org/2005/Atom" xml:base="https://b.test/blog/">
 <entry><link rel="alternate" href="https://b.test/a"/><updated>2024-02-03T00:00:00Z</updated></entry>
 <entry><link href="b"/><published>2024</published></entry>
 <entry><link rel="self" href="https://b.test/self"/></entry>
 <entry xml:base="sub/"><link href="c"/><updated>u</updated></entry>
</feed>)";
  p = parse_sitemap(atom, "https://a.test/atom.xml");
  EXPECT_EQ(p.kind, "feed");
  EXPECT_EQ(p.locs, (Strings{"https://b.test/a", "https://b.test/blog/b", "https://b.test/blog/sub/c"}));
  EXPECT_EQ(p.mods, (Pairs{{"https://b.test/a", "2024-02-03T00:00:00Z"}, {"https://b.test/blog/sub/c", "u"}}));

  // Here the items sit directly under the root without a channel, and the date is in dc:date, so
  // neither may be looked for only in the RSS 2.0 places.
  const std::string rdf = R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
 <item><link>https://a.test/r</link><dc:date>2024-05-06</dc:date></item></rdf:RDF>)";
  p = parse_sitemap(rdf);
  EXPECT_EQ(p.kind, "feed");
  EXPECT_EQ(p.mods, (Pairs{{"https://a.test/r", "2024-05-06"}}));

  // The root alone decides the kind: a feed with no items is an empty feed, not an unusable
  // document.
  p = parse_sitemap("<rss><channel></channel></rss>");
  EXPECT_EQ(p.kind, "feed");
  EXPECT_TRUE(p.locs.empty());

  // A base that does not split keeps the link as written, and the walk goes on.
  p = parse_sitemap(R"(<rss><channel><item xml:base="http://[bad/"><link>rel</link></item>
<item><link>https://a.test/after</link></item></channel></rss>)",
                    "https://a.test/f.xml");
  EXPECT_EQ(p.locs, (Strings{"rel", "https://a.test/after"}));
}

// A DOCTYPE that declares entities: the document is well-formed, nothing is
// expanded or read for a reference, a <loc> that uses a declared entity is
// left unread and named, and every other <loc> is read.
TEST(ParseSitemap, DeclaredEntitiesAreNeverExpanded) {
  // Each level refers ten times to the one below, so l9 would expand to 10^9 copies of "ha", about
  // 2 GB. Any code path that starts expanding would show up as runaway time or memory, not just as
  // a wrong string.
  std::string laughs = "<!ENTITY l0 'ha'>";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  std::string many;  // past the parser's 10,000 unresolved references
  for (int i = 0; i < 12000; ++i) many += "<url><loc>&d;/p" + std::to_string(i) + "</loc></url>";
  // An ordinary entry placed beside the unread ones, to show that a reference in one <loc> does
  // not cost its neighbours. The expected mods below are derived from whether a case contains this
  // exact text.
  const std::string plain = "<url><loc>https://site.test/b</loc><lastmod>2024-01-02</lastmod></url>";
  struct Case {
    const char* name;
    std::string subset, inner;
    Strings locs;
    // The full count of unread texts is checked, but only the first few are spelled out in
    // unread_head, so the case with 12,000 needs a single string. unread_head must not be longer
    // than this count.
    std::size_t unread;
    Strings unread_head;
  } cases[] = {
      {"declared and used", "<!ENTITY d \"https://site.test\">",
       "<url><loc>&d;/a</loc><lastmod>2024-01-01</lastmod></url>" + plain, {"https://site.test/b"}, 1, {"&d;/a"}},
      {"declared, not used", "<!ENTITY d \"https://site.test\">", plain, {"https://site.test/b"}, 0, {}},
      {"external entity, never read", "<!ENTITY x SYSTEM \"file:///etc/passwd\">",
       "<url><loc>&x;</loc></url><url><loc>https://site.test/&x;</loc></url>" + plain, {"https://site.test/b"}, 2,
       {"&x;", "https://site.test/&x;"}},
      {"billion laughs, never expanded", laughs, "<url><loc>&l9;</loc></url>" + plain, {"https://site.test/b"}, 1,
       {"&l9;"}},
      {"a name HTML also knows is not unescaped", "<!ENTITY nbsp \"&#160;\">",
       "<url><loc>https://site.test/a&nbsp;b</loc></url>" + plain, {"https://site.test/b"}, 1,
       {"https://site.test/a&nbsp;b"}},
      {"predefined and character references still read", "<!ENTITY d 'x'>",
       "<url><loc>https://site.test/?a=1&amp;b=&#50;</loc></url>", {"https://site.test/?a=1&b=2"}, 0, {}},
      {"a parameter entity only", "<!ENTITY % p 'x'>", plain, {"https://site.test/b"}, 0, {}},
      {"12,000 references", "<!ENTITY d \"https://site.test\">", many + plain, {"https://site.test/b"}, 12000,
       {"&d;/p0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = "<?xml version='1.0'?>\n<!DOCTYPE urlset [" + c.subset +
                             "]>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">" + c.inner +
                             "</urlset>";
    EXPECT_EQ(xml_complaint(body), "");
    const ParsedSitemap p = parse_sitemap(body);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.kind, "urlset");
    EXPECT_TRUE(p.declares_entities);
    EXPECT_EQ(p.locs, c.locs);
    // Fatal on purpose: the next line steps an iterator unread_head.size() places into the list,
    // which would run past the end of a shorter one.
    ASSERT_EQ(p.entity_locs.size(), c.unread);
    EXPECT_EQ(Strings(p.entity_locs.begin(), p.entity_locs.begin() + c.unread_head.size()), c.unread_head);
    // A lastmod goes with its <loc>: none for one left unread.
    const Pairs mods = c.inner.find(plain) != std::string::npos ? Pairs{{"https://site.test/b", "2024-01-02"}} : Pairs{};
    EXPECT_EQ(p.mods, mods);
    // Text from the file that the external entity names would normally contain "root:", so this
    // catches an entity loaded from disk and placed in an address.
    for (const std::string& l : p.locs) EXPECT_EQ(l.find("root:"), std::string::npos) << l;
  }
  // The same in an attribute and in a sitemap index.
  const std::string idx = "<!DOCTYPE sitemapindex [" + laughs +
                          "]><sitemapindex a='&l9;'><sitemap><loc>&l9;</loc></sitemap>"
                          "<sitemap><loc>https://site.test/s.xml</loc></sitemap></sitemapindex>";
  // XML parsers normally expand references while reading attribute values, a separate path from
  // element text, so the strict test has to hold back there as well.
  EXPECT_EQ(xml_complaint(idx), "");
  const ParsedSitemap ix = parse_sitemap(idx);
  EXPECT_EQ(ix.kind, "index");
  EXPECT_EQ(ix.locs, (Strings{"https://site.test/s.xml"}));
  EXPECT_EQ(ix.entity_locs, (Strings{"&l9;"}));

  // A sitemap without a DOCTYPE says so too.
  EXPECT_FALSE(parse_sitemap(urlset(plain)).declares_entities);
}

// What a DOCTYPE cannot make well-formed stays XM-014's "not well-formed".
TEST(ParseSitemap, BrokenSitemapsWithDeclaredEntitiesAreStillNotWellFormed) {
  struct Case {
    const char* name;
    // The complaint is a fragment to be found anywhere in the parser's message. An empty one
    // matches every message, so for the broken declaration only the check that there is some
    // complaint has force.
    std::string body, complaint;
  } cases[] = {
      {"an unclosed element", "<!DOCTYPE urlset [<!ENTITY d 'x'>]><urlset><url><loc>&d;</loc></urlset>",
       "Opening and ending tag mismatch"},
      {"a name nobody declared", "<!DOCTYPE urlset [<!ENTITY d 'x'>]><urlset><url><loc>&z;</loc></url></urlset>",
       "Entity 'z' not defined"},
      {"no DOCTYPE at all", "<urlset><url><loc>&d;/a</loc></url></urlset>", "Entity 'd' not defined"},
      {"a broken declaration", "<!DOCTYPE urlset [<!ENTITY d 'x>]><urlset><url><loc>&d;</loc></url></urlset>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string complaint = xml_complaint(c.body);
    EXPECT_NE(complaint, "");
    EXPECT_NE(complaint.find(c.complaint), std::string::npos) << complaint;
    const ParsedSitemap p = parse_sitemap(c.body);
    EXPECT_TRUE(p.err.starts_with("not well-formed XML: ")) << p.err;
    // The first case does use a declared entity in a <loc>, yet nothing is listed as unread: in an
    // ill-formed document the complaint alone reports the trouble.
    EXPECT_TRUE(p.entity_locs.empty());
  }
}

// A feed is walked as a tree, whose text would take in a declared entity's
// value: a feed that declares entities is not walked, and says why.
TEST(ParseSitemap, FeedsThatDeclareEntitiesAreNotWalked) {
  std::string laughs = "<!ENTITY l0 'ha'>";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  const ParsedSitemap p = parse_sitemap("<?xml version='1.0'?><!DOCTYPE rss [" + laughs +
                                        "]><rss><channel><item><link>&l9;</link></item></channel></rss>");
  // The kind is "" and not "feed", which keeps a refused feed apart from one that was read and had
  // no items.
  EXPECT_EQ(p.kind, "");
  EXPECT_TRUE(p.locs.empty());
  EXPECT_EQ(p.err, "a feed whose DOCTYPE declares entities, which are never expanded: not read");
}

// Whatever a sitemap's declarations make is freed with it: thousands of
// sitemaps that declare entities (each read by the strict test and by the
// whole parse) leave the heap where one left it. Without the declarations
// as the control, so that the bound says nothing of the machine.
TEST(ParseSitemap, DeclaredEntitiesAreFreedWithTheSitemap) {
  std::string dtd = "<!DOCTYPE urlset [";
  for (int i = 0; i < 40; ++i) dtd += "<!ENTITY e" + std::to_string(i) + " 'https://a.test/entity/" + std::to_string(i) + "'>";
  dtd += "]>";
  // Both cases share this text, so they differ only in the DOCTYPE. Without it &e3; is undeclared
  // and the document ill-formed, so the control also covers the path that makes a complaint.
  const std::string urls = "<urlset><url><loc>https://a.test/p</loc></url><url><loc>&e3;</loc></url></urlset>";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {{"no declarations", urls}, {"entities declared", dtd + urls}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 20; ++i) (void)parse_sitemap(c.body);  // the parser's own first allocations
    // uordblks is glibc's count of bytes in allocated blocks. It is read after the warm-up rounds
    // so that what the parser allocates once and keeps is already included.
    const size_t before = ::mallinfo2().uordblks;
    for (int i = 0; i < 3000; ++i) {
      (void)xml_complaint(c.body);
      (void)parse_sitemap(c.body);
    }
    const size_t after = ::mallinfo2().uordblks;
    // The values are unsigned, so a heap that shrank is counted as 0 and does not wrap to a huge
    // number. The bound of 1 MiB over 3,000 rounds is about 350 bytes a round, less than the text
    // of the 40 entity values, so keeping even one set of declarations per round would exceed it.
    EXPECT_LT(after > before ? after - before : 0, size_t{1} << 20) << "bytes held after 3,000 sitemaps";
  }
}
