/*
 * Checks page fingerprinting at each level, from the nesting of block elements up to a lookup in a
 * crawl. Fixed tables give expected skeletons and names; generated markup is compared with the
 * slow reference; a stored body is compared with parsing it first and naming the result. Inputs
 * are small HTML strings built in place, and most expected hashes are recomputed from the skeleton
 * text. A counting fake crawl lets the last test check which reads were made as well as the
 * answer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "core/errors.h"
#include "core/html_parse.h"
#include "vekra_templates/vekra_templates.h"

namespace vt = vekra_templates;
using core::html::Document;

namespace {

// Wraps the fragment in a page, so the result lists the items inside body and never body itself.
std::string body_skeleton(const std::string& body_html, int depth = 12) {
  auto doc = Document::html("<html><body>" + body_html + "</body></html>");
  return vt::skeleton(doc.root().find("body"), depth);
}

TEST(Skeleton, Table) {
  struct Case {
    // An item is compared whole: three "p()" fold into "p()+", but "li(p())" and "li()" stay
    // apart. Spans and comments between equal items do not break a run. An element at the depth
    // limit keeps its empty brackets, so three nested divs at depth 2 give "div(div())".
    std::string html;
    int depth;
    std::string out;
  } cases[] = {
      {"<header><nav><a href=/>Home</a><a href=/x>X</a></nav></header>"
       "<main><article><h1>T</h1><p>a</p><p>b</p><p>c</p></article></main><footer></footer>",
       12, "header(nav()),main(article(h1(),p()+)),footer()"},
      {"<div><p>x</p></div>", 0, ""},
      {"<div><span>a</span><!-- c --><b>x</b>text</div>", 12, "div()"},
      {"<ul><li></li><span>x</span><!-- c --><a>y</a><li></li><li></li></ul>", 12, "ul(li()+)"},
      {"<ul><li><p>x</p></li><li></li></ul>", 12, "ul(li(p()),li())"},
      {"<span><div><p>x</p></div></span><section></section>", 12, "section()"},
      {"<div><div><div><p>deep</p></div></div></div>", 2, "div(div())"},
      {"", 12, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(body_skeleton(c.html, c.depth), c.out) << c.html;
}

// Every inline tag and tags that come near one (same length, a prefix or
// an extension of one).
TEST(Skeleton, InlineTags) {
  for (const char* t : {"script", "style",  "noscript", "link",    "meta",   "br",  "svg",    "path",  "span",
                        "a",      "strong", "em",       "b",       "i",      "img", "input",  "label", "button",
                        "small",  "time",   "iframe",   "picture", "source", "use", "symbol", "defs",  "g"})
    EXPECT_TRUE(vt::is_inline(t)) << t;
  // The empty tag is here too: it has to come out as not inline.
  for (const char* t :
       {"",     "p",     "s",      "u",       "h1",       "ul",      "sv",      "spa", "spans", "div", "main",
        "form", "table", "header", "section", "pictures", "noscrip", "article", "nav", "li",    "gg"})
    EXPECT_FALSE(vt::is_inline(t)) << t;
}

// Generated bodies: runs of equal siblings (of equal or different
// content, of the same length), inline elements, comments and text between
// them, nesting past the depth asked: the skeleton is the one worked out
// the long way.
TEST(Skeleton, GeneratedBodiesMatchTheLongWay) {
  // A fixed seed with a plain remainder gives the same bodies on every standard library, which the
  // library's own distributions would not promise, so a failure can be repeated.
  std::mt19937 rng(61);
  const char* tags[] = {"div", "p", "li", "ul", "section", "span", "a", "b", "svg", "dl", "dd", "dt", "h2", "i"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // A std::function because the lambda calls itself. Calls at level 8 write nothing, which ends
  // the recursion: the written markup nests at most eight elements. The top two levels get up to
  // five children, deeper ones up to two.
  std::function<std::string(int)> tree = [&](int level) {
    std::string out;
    const size_t children = level > 7 ? 0 : pick(level < 2 ? 6 : 3);
    // The size is looked at only between children of this call, so a text can pass 3000 by its
    // last child.
    for (size_t k = 0; k < children && out.size() < 3000; ++k) {
      switch (pick(8)) {
        case 0:
          out += "text ";
          break;
        case 1:
          out += "<!-- c -->";
          break;
        default: {
          // Repeat the element just written often, so that runs form.
          const char* t = tags[pick(std::size(tags))];
          const std::string inner = tree(level + 1);
          // One time in three this gives 1 to 4 copies, otherwise a single one.
          const size_t copies = 1 + (pick(3) == 0 ? pick(4) : 0);
          // The second and fourth copies get new content half of the time, so neighbours may share
          // a tag yet differ inside, which must end the run unless their skeletons agree.
          for (size_t c = 0; c < copies; ++c)
            out += std::string("<") + t + ">" + (c % 2 && pick(2) ? tree(level + 1) : inner) + "</" + t + ">";
        }
      }
    }
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    // The markup may be misnested, such as a p within a p. That does no harm: both functions read
    // the one tree the parser made of it.
    const std::string html = tree(0);
    auto doc = Document::html("<html><body>" + html + "</body></html>");
    const auto body = doc.root().find("body");
    // Small depths cut the trees at different levels, while 12 is more than the eight levels the
    // generator writes.
    for (int depth : {0, 1, 2, 3, 6, 12}) {
      ASSERT_EQ(vt::skeleton(body, depth), vt::skeleton_longhand(body, depth)) << depth << " " << html;
    }
  }
}

// body_attrs is put straight after "<body", so it must bring its own leading space.
vt::Fingerprint fp(const std::string& url, const std::string& body_attrs, const std::string& inner = "<p>x</p>") {
  auto doc = Document::html("<html><body" + body_attrs + ">" + inner + "</body></html>");
  return vt::template_of_doc(url, &doc);
}

TEST(TemplateOfDoc, NamesFromClassesAndPaging) {
  const std::string u = "https://s.test/x";
  // "p()" is the skeleton of the default inner markup; a name uses the first 8 of the 40 digits.
  const std::string hash = vt::sha1_hex("p()").substr(0, 8);
  EXPECT_EQ(fp(u, ""), (vt::Fingerprint{"t-" + hash, hash}));
  // The order of TEMPLATE_WORDS decides, not that of the classes: "single" comes before "page"
  // there. Matching is case-sensitive, so "Single" falls back to the hash.
  EXPECT_EQ(fp(u, " class='page single'").name, "single");
  EXPECT_EQ(fp(u, " class='Single'").name, "t-" + hash);
  // Paging is told by a "paged" class or by a path ending in "page" and a number. More path after
  // the number, no number at all, or a page number in the query does not count.
  EXPECT_EQ(fp(u, " class=' home  paged '").name, "home-paged");
  EXPECT_EQ(fp("https://s.test/news/page/3/", " class='blog'").name, "blog-paged");
  for (const char* not_paged : {"https://s.test/news/page/3/x", "https://s.test/news/page/",
                                "https://s.test/news?page=3"})
    EXPECT_EQ(fp(not_paged, " class='blog'").name, "blog") << not_paged;
  EXPECT_EQ(fp(u, " class='x'", ""), (vt::Fingerprint{"t-da39a3ee", "da39a3ee"}));  // empty skeleton
}

TEST(TemplateOfDoc, NoUsableDocument) {
  EXPECT_EQ(vt::template_of_doc("https://s.test/", nullptr), (vt::Fingerprint{"unparsed", ""}));
  // The body here sits below a div instead of directly under the root, and is not taken as the
  // page's body.
  auto xml = Document::xml("<root><div><body/></div></root>");
  EXPECT_EQ(vt::template_of_doc("https://s.test/", &xml), (vt::Fingerprint{"unparsed", ""}));
  EXPECT_EQ(vt::sample_family_of_doc("https://s.test/", &xml), "unparsed");
}

// The fingerprint of a stored body is that of the document parse_html makes
// of it, on each way there: the element tree, the whole parse where the tree
// is left to it, no document at all.
TEST(TemplateOfBody, SameAsTheParsedDocument) {
  struct Case {
    std::string body, encoding;
  } cases[] = {
      {"<html><body class='home'><div><p>a<p>b</div><ul><li>x<li>y</ul></body></html>", "utf-8"},
      {"<body class='blog paged'><section><h2>x</h2></section></body>", "utf-8"},
      {"no markup at all", "utf-8"},
      {"<html><head><title>t</title></head></html>", "utf-8"},  // an implied body, no skeleton
      {"<body class=\"caf\xe9 single\"><div>\xe9</div></body>", "windows-1252"},
      {"<p>a<o:p>word</o:p></p><div></div>", "utf-8"},              // left to the whole parse
      {"<body xml:lang=en class=archive><p></p></body>", "utf-8"},  // the same
      {"<!-- nothing else -->", "utf-8"},                           // no document
      {"<body></body>", "x-no-such-code"},                          // unknown encoding
  };
  for (const auto& c : cases) {
    // Stays "unparsed" when parse_html throws a core::Error; any other exception fails the test.
    vt::Fingerprint want{"unparsed", ""};
    try {
      // The URL ends in "/page/2", so every case that parses is also expected to carry "-paged".
      const auto doc = core::html::parse_html(c.body, c.encoding);
      want = vt::template_of_doc("https://s.test/a/page/2", &doc);
    } catch (const core::Error&) {
    }
    EXPECT_EQ(vt::template_of_body("https://s.test/a/page/2", c.body, c.encoding), want) << c.body;
  }
  // Fixed answers as well, since the comparison above would not notice both sides being wrong in
  // the same way.
  EXPECT_EQ(vt::template_of_body("https://s.test/", "<body></body>", "x-no-such-code").name, "unparsed");
  EXPECT_EQ(vt::template_of_body("https://s.test/", "<body class=home><p>", "utf-8").name, "home");
}

TEST(SampleFamily, WordsStayHashesLookSixLevelsDeep) {
  auto archive = Document::html("<html><body class='archive'><p>x</p></body></html>");
  EXPECT_EQ(vt::template_of_doc("https://s.test/a/page/2", &archive).name, "archive-paged");
  // A class word gives the family the same name as the template, paging suffix included.
  EXPECT_EQ(vt::sample_family_of_doc("https://s.test/a/page/2", &archive), "archive-paged");

  // Equal down to depth 6, different below: two template names, one family.
  const std::string six = "<div><div><div><div><div>";
  // Five divs from the shared prefix and one more make six, so the p and the ul are on level
  // seven: cut off at depth 6, seen at depth 12.
  auto a = Document::html("<html><body>" + six + "<div><p>a</p></div></div></div></div></div></div></body></html>");
  auto b = Document::html("<html><body>" + six + "<div><ul>b</ul></div></div></div></div></div></div></body></html>");
  EXPECT_NE(vt::template_of_doc("https://s.test/a", &a).name, vt::template_of_doc("https://s.test/b", &b).name);
  const std::string fa = vt::sample_family_of_doc("https://s.test/a", &a);
  EXPECT_EQ(fa, vt::sample_family_of_doc("https://s.test/b", &b));
  // The family hashes the shallower skeleton and starts with "s-", which keeps it apart from the
  // "t-" template names.
  EXPECT_EQ(fa, "s-" + vt::sha1_hex(vt::skeleton(a.root().find("body"), 6)).substr(0, 8));
  const std::string paged = vt::sample_family_of_doc("https://s.test/a/page/2", &a);
  EXPECT_EQ(paged, fa + "-paged");
}

// A crawl read object with the three members template_of_page asks for,
// counting what it is asked.
struct FakeCrawl {
  std::set<std::string> answered;
  std::map<std::string, std::string> bodies;
  std::map<std::string, std::shared_ptr<Document>> docs;
  int raws = 0, parses = 0;
  // Only whether the pointer is null matters to template_of_page. This call is not counted, since
  // it is made for every page.
  const std::string* resp(const std::string& u) const {
    auto it = answered.find(u);
    return it == answered.end() ? nullptr : &*it;
  }
  // The optional is tested for having a value, so a stored but empty text would still count as a
  // body.
  std::optional<std::string> raw(const std::string& u) {
    ++raws;
    auto it = bodies.find(u);
    return it == bodies.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::shared_ptr<Document> doc(const std::string& u) {
    ++parses;
    auto it = docs.find(u);
    return it == docs.end() ? nullptr : it->second;
  }
};

// Not fetched, no body, unparsed and a template, over a crawl object (the
// body not read without a response, the document not asked for without a
// body) and from what a caller read itself.
TEST(TemplateOfPage, FetchedStoredAndParsed) {
  FakeCrawl c;
  // Each URL stops one step further on: "never" has no response, "nobody" no body, "text" no
  // document, and "page" has all three.
  c.answered = {"https://s.test/nobody", "https://s.test/page", "https://s.test/text"};
  c.bodies["https://s.test/page"] = "<html><body class='single'></body></html>";
  c.bodies["https://s.test/text"] = "plain";
  c.docs.emplace("https://s.test/page", std::make_shared<Document>(Document::html(c.bodies["https://s.test/page"])));
  EXPECT_EQ(vt::template_of_page(c, "https://s.test/never"), (vt::Fingerprint{"not-fetched", ""}));
  EXPECT_EQ(c.raws + c.parses, 0);
  EXPECT_EQ(vt::template_of_page(c, "https://s.test/nobody"), (vt::Fingerprint{"no-body", ""}));
  EXPECT_EQ(c.parses, 0);
  EXPECT_EQ(vt::template_of_page(c, "https://s.test/text"), (vt::Fingerprint{"unparsed", ""}));
  EXPECT_EQ(vt::template_of_page(c, "https://s.test/page").name, "single");
  // The bodies of "nobody", "text" and "page" were asked for, but documents only for the last two.
  EXPECT_EQ(c.raws, 3);
  EXPECT_EQ(c.parses, 2);

  // Borrowed from the map, which keeps the document alive for the calls below.
  const Document* page = c.docs["https://s.test/page"].get();
  // The flags are judged before the document: a usable one is passed here and still gives
  // "not-fetched", then "no-body".
  EXPECT_EQ(vt::template_of_page("https://s.test/page", false, true, page), (vt::Fingerprint{"not-fetched", ""}));
  EXPECT_EQ(vt::template_of_page("https://s.test/page", true, false, page), (vt::Fingerprint{"no-body", ""}));
  EXPECT_EQ(vt::template_of_page("https://s.test/page", true, true, nullptr), (vt::Fingerprint{"unparsed", ""}));
  EXPECT_EQ(vt::template_of_page("https://s.test/page", true, true, page),
            vt::template_of_doc("https://s.test/page", page));
}

}  // namespace
