// The page scan: where start tags land, what ended the head early, the
// noscript mark, the start of the document, and the scan as check_pages and
// the crawl object hand it out.
#include <gtest/gtest.h>

#include "checks/base/base.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

using namespace checks::base;

namespace {

std::string join(const Places& s) {
  std::string out;
  for (auto r : s) out += (out.empty() ? "" : ",") + std::string(r);
  return out;
}

// "tag:region" per event, "*" after the region for a noscript mark.
std::string events(const Scan& s) {
  std::string out;
  for (const auto& e : s.events)
    out += (out.empty() ? "" : " ") + e.tag + ":" + std::string(e.region) + (e.noscript ? "*" : "");
  return out;
}

}  // namespace

TEST(Scan, LandingPlacesAndWhatEndedTheHead) {
  const std::string D = "<meta name=description content=x>";
  struct Case {
    std::string html;
    std::string landed;  // places of the meta description
    std::string closed_by;
  } cases[] = {
      {"<!doctype html><html><head><title>t</title>" + D + "</head><body>b</body></html>", "head", ""},
      {"<html><head><div>x</div>" + D + "</head><body></body></html>", "body", "<div>"},
      {"<html><head>words" + D + "</head></html>", "body", "text"},
      {"<html><head><noscript><img src=p></noscript>" + D + "</head></html>", "body", "<img> inside <noscript>"},
      {"<html><head><noscript>Turn on scripts</noscript>" + D + "</head></html>", "body", "text inside <noscript>"},
      {"<html><head><noscript><link rel=stylesheet href=s></noscript>" + D + "</head></html>", "head", ""},
      {"<html><head></head>" + D + "<body></body></html>", "after-head", ""},
      {"<html><head></head><body>" + D + "</body></html>", "body", ""},
      {D + "<p>text</p>", "head", "<p>"},
      {"<p>first</p>" + D, "body", "<p>"},
      {"<HTML><HEAD><META NAME=\"Description\" CONTENT=x></HEAD></HTML>", "head", ""},
      {"<html><head><meta name=\"&#100;escription\" content=x></head></html>", "head", ""},
      {"<html><head><script>if (a < b) document.write('<div>')</script>" + D + "</head></html>", "head", ""},
      {"<html><head><template><div>t</div></template><!-- <p> -->" + D + "</head></html>", "head", ""},
      {"<html><head>\n  \t&#32;" + D + "</head></html>", "head", ""},
      {"<html><head>&nbsp;" + D + "</head></html>", "body", "text"},
      {"<html><head><body>" + D, "body", "<body>"},
      {"<html><head><title>a < b <body></title>" + D + "</head></html>", "head", ""},
      {"<html><head><style>p{}</div></style>" + D + "</head></html>", "head", ""},
      {"<html><head>" + D + "</head><head>" + D + "</head></html>", "head,after-head", ""},
      {"<html><head><![CDATA[x]]><?php ?></ x>" + D, "head", ""},
      {"<html><head><!--> <div> -->" + D, "body", "<div>"},  // "<!-->" is a whole comment
      {"<html><head><!-- a --!><div>" + D, "body", "<div>"},
      {"", "", ""},
      {"<", "", "text"},
      {"<html><head><!-- never closed " + D, "", ""},
      // A tag the end of the text cuts off is no element.
      {"<html><head><meta name=description content='unterminated", "", ""},
      {"<html><head>" + D + "<meta name=description", "head", ""},
      {"<html><head><script>" + D, "", ""},
  };
  for (const auto& c : cases) {
    Scan s = scan_html(c.html);
    EXPECT_EQ(join(s.landed(is_desc)), c.landed) << c.html;
    EXPECT_EQ(s.closed_by, c.closed_by) << c.html;
  }
}

// Start tags inside <svg> and <math> are foreign content: an icon's
// <title> is no HTML title, wherever the icon stands, until the SVG ends or
// an HTML tag breaks out of it.
TEST(Scan, SvgAndMathContentIsForeign) {
  auto is_title = [](std::string_view tag, const Attrs&) { return tag == "title"; };
  auto is_meta = [](std::string_view tag, const Attrs&) { return tag == "meta"; };
  const std::string H = "<html><head><title>t</title></head><body>";
  struct Case {
    std::string html;
    std::string titles, metas;  // the places of the HTML titles and metas
    std::string foreign;        // the foreign events' tags
  } cases[] = {
      {H + "<svg><title>Icon</title><path d=x /></svg></body></html>", "head", "", "title path"},
      {H + "<SVG viewBox='0 0 1 1'><Title>Icon</Title></SVG><p>x", "head", "", "title"},
      {H + "<math><mi>x</mi><title>m</title></math>", "head", "", "mi title"},
      // In the head, the SVG ends the head; its title still is no HTML title.
      {"<html><head><svg><title>Icon</title></svg><title>t</title></head>", "body", "", "title"},
      // The SVG ended: what follows is HTML again.
      {H + "<svg><g></g></svg><title>late</title>", "head,body", "", "g"},
      {H + "<svg/><title>late</title>", "head,body", "", ""},
      // An HTML tag that breaks out ends the SVG where it stands.
      {H + "<svg><g><p>x</p><title>late</title>", "head,body", "", "g"},
      {H + "<svg><meta name=x><title>late</title>", "head,body", "body", ""},
      {H + "<svg><font color=red></font><title>late</title>", "head,body", "", ""},
      {H + "<svg><font><title>i</title></font></svg>", "head", "", "font title"},
      // The HTML inside a foreignObject stays inside the SVG.
      {H + "<svg><foreignObject><div>x</div></foreignObject><title>Icon</title></svg>", "head", "", "foreignobject title"},
      {H + "<svg><foreignObject><meta name=x></foreignObject></svg>", "head", "body", "foreignobject"},
      // Foreign content has no raw text: a <style> inside the SVG ends with it.
      {H + "<svg><style>.a{}</style></svg><title>late</title>", "head,body", "", "style"},
      {H + "<svg><title>a</title>", "head", "", "title"},
  };
  for (const auto& c : cases) {
    Scan s = scan_html(c.html);
    EXPECT_EQ(join(s.landed(is_title)), c.titles) << c.html;
    EXPECT_EQ(join(s.landed(is_meta)), c.metas) << c.html;
    std::string foreign;
    for (const auto& e : s.events)
      if (e.foreign) foreign += (foreign.empty() ? "" : " ") + e.tag;
    EXPECT_EQ(foreign, c.foreign) << c.html;
  }
}

TEST(Scan, EventsRegionsAndNoscriptMark) {
  struct Case {
    std::string html;
    std::string events;
    std::string closed_by;
    bool after_close;  // head_end_after_close
  } cases[] = {
      // An image in a head noscript ends the noscript and the head; the tags
      // still inside the noscript are marked, wherever they land.
      {"<html><head><noscript><img src=p><meta name=robots content=noindex></noscript><title>t</title></head>"
       "<body></body></html>",
       "html:head head:head noscript:head img:head* meta:body* title:body body:body", "<img> inside <noscript>",
       true},
      {"<html><head><div>x</div><title>t</title></head><body></body>",
       "html:head head:head div:body title:body body:body", "<div>", true},
      {"<html><head><noscript>Enable scripts</noscript><link rel=canonical href=/a></head><body>",
       "html:head head:head noscript:head link:body body:body", "text inside <noscript>", true},
      // A head element inside the noscript sends it back to the head, which
      // goes on.
      {"<head><noscript><title>t</title><div></div></noscript><meta charset=utf-8></head>",
       "head:head noscript:head title:head* div:head* meta:body", "<div> inside <noscript>", true},
      // Only a noscript opened in the head marks.
      {"<head></head><body><noscript><img></noscript>", "head:head body:body noscript:body img:body", "", false},
      // Ended early, but no </head> follows.
      {"<head><div><title>t</title><body>", "head:head div:body title:body body:body", "<div>", false},
      {"<head><title>t</title></head><title>u</title><body><head><html lang=x>",
       "head:head title:head title:after-head body:body head:body html:body", "", false},
      {"<title>t</title><p>x", "title:head p:body", "<p>", false},
  };
  for (const auto& c : cases) {
    Scan s = scan_html(c.html);
    EXPECT_EQ(events(s), c.events) << c.html;
    EXPECT_EQ(s.closed_by, c.closed_by) << c.html;
    EXPECT_EQ(s.head_end_after_close, c.after_close) << c.html;
  }
}

TEST(Scan, HeadAndBodyCounts) {
  Scan two = scan_html("<html><head><title>a</title></head><head><title>b</title><meta name=robots content=x>"
                       "</head><body></body><body class=x></html>");
  EXPECT_EQ(two.head_tags, 2);
  EXPECT_EQ(two.body_tags, 2);
  EXPECT_TRUE(two.seen_body);
  size_t heads = 0;
  for (const auto& e : two.events) heads += e.tag == "head";
  EXPECT_EQ(heads, 2u);  // one record per <head> start tag
  EXPECT_EQ(join(two.landed(SEO_TAG)), "head,after-head,after-head");
  EXPECT_TRUE(two.landed(SEO_TAG).contains("after-head"));
  EXPECT_FALSE(two.landed(SEO_TAG).contains("body"));

  Scan none = scan_html("<html><title>t</title><p>x</p></html>");
  EXPECT_EQ(none.head_tags, 0);
  EXPECT_EQ(none.body_tags, 0);
  EXPECT_FALSE(none.seen_body);
  EXPECT_EQ(join(none.landed(is_title)), "head");
  EXPECT_EQ(none.closed_by, "<p>");

  Scan text = scan_html("just words");
  EXPECT_TRUE(text.events.empty());
  EXPECT_FALSE(text.seen_html);
  EXPECT_EQ(text.first_thing, "text");
}

TEST(Scan, StartOfTheDocument) {
  struct Case {
    std::string html;
    std::string doctype, first_thing;
    bool text_before_html, seen_html;
  } cases[] = {
      {"<!DOCTYPE html><html><head></head></html>", "DOCTYPE html", "doctype", false, true},
      {"\xEF\xBB\xBF<!-- c -->\n <!doctype html>\n<html>", "doctype html", "doctype", false, true},
      {"hello<!DOCTYPE html><html>", "DOCTYPE html", "text", true, true},
      {"<meta charset=utf-8><!DOCTYPE html><html>", "DOCTYPE html", "meta", false, true},
      {"</p><!doctype html>", "doctype html", "/p", false, false},
      {"<html><head></head></html>", "", "html", false, true},
      {"  \n<!-- x --><html>", "", "html", false, true},
      {"&nbsp;<html>", "", "text", true, true},
      {"<title>t</title><html>", "", "title", false, true},
      {"words only", "", "text", true, false},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><!doctype x><html>",
       "DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"", "doctype", false, true},
      {"<!DOCTYPE html", "DOCTYPE html", "doctype", false, false},
      {"", "", "", false, false},
  };
  for (const auto& c : cases) {
    Scan s = scan_html(c.html);
    EXPECT_EQ(s.doctype, c.doctype) << c.html;
    EXPECT_EQ(s.first_thing, c.first_thing) << c.html;
    EXPECT_EQ(s.text_before_html, c.text_before_html) << c.html;
    EXPECT_EQ(s.seen_html, c.seen_html) << c.html;
  }
}

TEST(Scan, Attributes) {
  Scan s = scan_html("<html amp><head><META Name=Robots CONTENT=\"no&amp;index\" name=x data-e='' charset"
                     " a=1/><link rel=canonical href=/a?b=1&c=2>");
  ASSERT_EQ(s.events.size(), 4u);
  EXPECT_TRUE(s.events[0].has("amp"));
  const auto& m = s.events[2];
  EXPECT_EQ(m.tag, "meta");
  EXPECT_EQ(m.get("name"), std::optional<std::string_view>("Robots"));  // the first of a repeated name
  EXPECT_EQ(m.get("content"), std::optional<std::string_view>("no&index"));
  EXPECT_EQ(m.get("data-e"), std::optional<std::string_view>(""));
  EXPECT_TRUE(m.has("charset"));
  EXPECT_EQ(m.get("a"), std::optional<std::string_view>("1/"));
  EXPECT_EQ(m.get("missing"), std::nullopt);
  EXPECT_TRUE(is_robots_meta(m.tag, m.attrs));
  EXPECT_EQ(s.events[3].get("href"), std::optional<std::string_view>("/a?b=1&c=2"));
  EXPECT_TRUE(is_canonical(s.events[3].tag, s.events[3].attrs));
}

// The attributes are the scan's own: they outlive the text scanned, and a
// moved scan (a short one whose texts would fit inside a string object,
// and a long one) still reads them.
TEST(Scan, AttributesOutliveTheTextAndAMove) {
  for (std::string page : {std::string("<p id=a>"), "<html lang=en><body><a HREF='/x' Rel=nofollow>a</a>" +
                                                        std::string(200, ' ') + "<img alt=\"&lt;b&gt;\" src=i.png>"}) {
    Scan s = scan_html(page);
    std::fill(page.begin(), page.end(), 'x');
    Scan moved(std::move(s));
    Scan assigned = scan_html("<b class=c>");
    assigned = std::move(moved);
    const auto& ev = assigned.events;
    if (ev.size() == 1) {
      EXPECT_EQ(ev[0].get("id"), std::optional<std::string_view>("a"));
      continue;
    }
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].get("lang"), std::optional<std::string_view>("en"));
    EXPECT_EQ(ev[2].get("href"), std::optional<std::string_view>("/x"));
    EXPECT_EQ(ev[2].get("rel"), std::optional<std::string_view>("nofollow"));
    EXPECT_EQ(ev[3].get("alt"), std::optional<std::string_view>("<b>"));
    EXPECT_EQ(ev[3].get("src"), std::optional<std::string_view>("i.png"));
  }
}

TEST(Scan, DecodesTheBody) {
  Scan latin = scan_page("<html><head><meta name=description content=\"caf\xe9\">", "windows-1252");
  ASSERT_EQ(latin.events.size(), 3u);
  EXPECT_EQ(latin.events[2].get("content"), std::optional<std::string_view>("caf\xc3\xa9"));
  Scan bad = scan_page("<html><head><meta name=description content=\"a\xff\">", "utf-8");
  EXPECT_EQ(bad.events[2].get("content"), std::optional<std::string_view>("a\xef\xbf\xbd"));
  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string("<html><body>")) utf16 += std::string{ch, '\0'};
  Scan wide = scan_page(utf16, "utf-16-le");
  EXPECT_EQ(events(wide), "html:head body:body");
}

TEST(Scan, LongInputsStayLinear) {
  std::string html = "<html><head>";
  for (int i = 0; i < 200000; ++i) html += "<link rel=x href=y>";
  html += "<div>";
  for (int i = 0; i < 200000; ++i) html += "<span>";
  Scan s = scan_html(html);
  EXPECT_EQ(s.closed_by, "<div>");
  EXPECT_EQ(s.events.size(), 400003u);  // html, head, links, div, spans
  // Unclosed constructs at the end read to the end once.
  for (std::string tail : {"<!--", "<a href='", "<script>", "<!doctype ", "</a "}) {
    Scan t = scan_html(std::string("<html>") + tail + std::string(1 << 20, 'x'));
    EXPECT_EQ(t.events.size(), 1u + (tail == "<script>")) << tail;
  }
}

// Every cut of a document full of odd markup scans without reading past
// the cut, and the counts stay in step with the events.
TEST(Scan, KeepsItsEventsBoundedOnAPageOfMillionsOfTags) {
  // Past SCAN_EVENTS start tags the scan keeps no event or attribute, and
  // still counts the tags that say where the body starts; a page just
  // within the bound keeps every event.
  for (const size_t extra : {size_t{0}, size_t{5}}) {
    SCOPED_TRACE("start tags past the bound: " + std::to_string(extra));
    std::string html = "<html><head><title>t</title></head>";
    // With html, head and title before them and body and meta after.
    const size_t ps = SCAN_EVENTS - 5 + extra;
    html.reserve(html.size() + ps * 3 + 64);
    for (size_t i = 0; i < ps; ++i) html += "<p>";
    html += "<body class=late><meta name=robots content=noindex>";
    const Scan s = scan_html(html);
    EXPECT_EQ(s.cut_at_bound, extra > 0);
    EXPECT_EQ(s.events.size(), SCAN_EVENTS);
    EXPECT_EQ(s.body_tags, 1);
    EXPECT_TRUE(s.seen_body);
    EXPECT_EQ(s.landed(is_robots_meta).size(), extra > 0 ? 0u : 1u);
    EXPECT_EQ(s.events.back().tag, extra > 0 ? "p" : "meta");
  }
}

TEST(Scan, EveryPrefixOfOddMarkup) {
  const std::string html =
      "\xEF\xBB\xBF<!DOCTYPE html><?xml x?><html lang=en><head><!--c--><!--><!---><!-- a --!>"
      "<noscript><img src='a>b' alt=\"q\"><p/></noscript><meta name=description content=x>"
      "<script>a</scrip </script ><style>x</style><title>t</title><textarea></textarea></head>"
      "<head><![CDATA[x]]></ x></><body a=b c d='e'><head><plaintext><b>";
  for (size_t n = 0; n <= html.size(); ++n) {
    std::string cut = html.substr(0, n);  // its own buffer, so a read past n is out of bounds
    Scan s = scan_html(cut);
    int64_t heads = 0, bodies = 0;
    for (const auto& e : s.events) {
      heads += e.tag == "head";
      bodies += e.tag == "body";
    }
    EXPECT_EQ(heads, s.head_tags) << n;
    EXPECT_EQ(bodies, s.body_tags) << n;
    EXPECT_EQ(s.seen_body, s.body_tags > 0) << n;
    EXPECT_TRUE(s.doctype.empty() || !s.first_thing.empty()) << n;
  }
  Scan whole = scan_html(html);
  EXPECT_EQ(events(whole), "html:head head:head noscript:head img:head* p:body* meta:body script:body "
                           "style:body title:body textarea:body head:body body:body head:body plaintext:body");
  EXPECT_EQ(whole.closed_by, "<img> inside <noscript>");
  EXPECT_EQ(whole.head_tags, 3);
  EXPECT_EQ(whole.events[3].get("src"), std::optional<std::string_view>("a>b"));
}

TEST(Scan, CrawlKeepsOneScanPerPageUntilDrop) {
  auto dir = vekra_test::fresh_dir("scan-crawl");
  {
    vekra_test::CrawlFixture f(dir, "https://s.test/");
    f.page({.url = "https://s.test/", .body = "<html><head><noscript><img></noscript><title>t</title></head>"});
    f.page({.url = "https://s.test/b", .body = "<html><head><title>b</title></head><body>"});
    f.page({.url = "https://s.test/logo.png", .ctype = "image/png", .body = "<html>"});
    f.page({.url = "https://s.test/empty", .body = ""});
    f.finish();
  }
  {
    // The first call on a fresh crawl object already knows the page.
    Crawl fresh(dir);
    EXPECT_TRUE(fresh.doc("https://s.test/"));
    Crawl fresh_raw(dir);
    EXPECT_TRUE(fresh_raw.raw("https://s.test/"));
  }
  Crawl c(dir);
  ScanPtr s1 = c.scan("https://s.test/");
  ASSERT_TRUE(s1);
  EXPECT_EQ(s1->closed_by, "<img> inside <noscript>");
  EXPECT_EQ(c.scan("https://s.test/"), s1);
  EXPECT_EQ(c.scan("https://s.test/logo.png"), nullptr);
  EXPECT_EQ(c.scan("https://s.test/empty"), nullptr);
  EXPECT_EQ(c.scan("https://nope.test/"), nullptr);
  c.drop("https://s.test/");
  EXPECT_NE(c.scan("https://s.test/"), s1);

  std::vector<std::string> pages = {"https://s.test/logo.png", "https://s.test/b", "https://s.test/",
                                    "https://s.test/empty"};
  int calls = 0;
  auto r = std::get<CheckResult>(check_pages(c, pages, [&](const std::string& u, const Scan& s) -> Verdict {
    ++calls;
    EXPECT_EQ(c.scan(u).get(), &s);  // the test's scan is the crawl's
    if (s.closed_by.empty()) return "";
    return "head ended by " + s.closed_by;
  }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r.pages_judged, 2);
  EXPECT_EQ(r.pages_not_checkable, 2);
  EXPECT_EQ(r.needs, "raw HTML");
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].url, "https://s.test/");
  EXPECT_EQ(r.findings[0].detail, "head ended by <img> inside <noscript>");
}
