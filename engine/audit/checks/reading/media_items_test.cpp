// Media items and the media probes over inline pages.
#include "checks/reading/probe_cases_test.h"
#include "tests/support/led_matches.h"

using namespace probe_cases;

namespace {

// Writes each item as tag:value, in the order media_items gives them, so the expected lists fix
// the order too. The value is the first of alt, href and src that is present, even when empty; a
// canvas with none of them gives "canvas:".
std::vector<std::string> items_of(const std::string& body) {
  auto d = vekra_crawl::parse_html(page(body));
  std::vector<std::string> out;
  for (const auto& n : rd::media_items(d))
    out.push_back(std::string(n.tag()) + ":" + n.get("alt").value_or(n.get("href").value_or(n.get("src").value_or(""))));
  return out;
}

}  // namespace

// Holds the hand-written suffix check to the pattern. The $ also matches before one final line
// feed, which is why pdf_address drops one and no more: "/a.pdf\n" counts, while "/a.PDF\n\n"
// still ends in a line feed after the drop.
TEST(readingMediaItems, PdfAddressesAreThoseThePatternMatches) {
  // Endings in every case, with line feeds and other white space after
  // them, and letters outside ASCII, glued at random.
  const core::regex::Regex pdf(R"(\.pdf$)", core::regex::IGNORECASE);
  auto texts = vekra_test::mixed_texts(
      {"/a", ".", "pdf", "PDF", "Pdf", ".pdf", ".PDF", ".pDf", "\n", "\r", " ", "?x", "#p", "\u00e9", "\u017f", "\xc3"},
      71, 5000);
  // ".pdf" has exactly the four bytes the suffix needs, "pdf" is too short for the substr, and the
  // empty text must not reach back().
  for (const char* t : {"/a.pdf\n", "/a.PDF\n\n", "/a.pdf\r\n", "/a.pdf\n ", ".pdf", "pdf", ""}) texts.push_back(t);
  size_t matched = 0;
  for (const std::string& t : texts) {
    const bool want = pdf.search(t).has_value();
    matched += want;
    EXPECT_EQ(rd::pdf_address(t), want) << t;
  }
  // Without a floor the loop could pass on texts that nearly all miss.
  EXPECT_GT(matched, 50u);
}

// "pricelist" gets past the byte gate, which finds "pric" in it, but the pattern wants a word
// boundary after "price". The menu image with width=1 stays because media_items asks for tiny
// sides on frames only.
TEST(readingMediaItems, WhichElementsCount) {
  struct Row {
    std::string body;
    // Empty when no element counts. One side of 0 or 1, once stripped (' 0 '), is enough to drop a
    // frame; 0.5 is neither text, so the /map frame stays.
    std::vector<std::string> want;
  } table[] = {
      {"<img alt='Price list'><img alt='PRICING'><img alt='pricelist'><img alt='Our menu' width=1>",
       {"img:Price list", "img:PRICING", "img:Our menu"}},
      {"<a href='/files/Spec.PDF'>s</a><a href='/files/spec.pdf?v=2'>v</a><a>none</a>", {"a:/files/Spec.PDF"}},
      {"<footer><canvas></canvas></footer><button><iframe src='/w'></iframe></button><canvas id=c></canvas>",
       {"canvas:"}},
      {"<iframe src='https://www.googletagmanager.com/ns.html'></iframe><iframe src='/recaptcha/api'></iframe>"
       "<iframe src='/a' height=' 0 '></iframe><iframe src='/b' width=1></iframe><iframe src='/map' width=0.5>"
       "</iframe>",
       {"iframe:/map"}},
      {"<nav><img alt='Pricing'></nav><aside><a href='x.pdf'>x</a></aside><p>Nothing here</p>", {}},
  };
  for (const auto& r : table) EXPECT_EQ(items_of(r.body), r.want) << r.body;
}

TEST(readingMediaItems, InfoMedia) {
  // The finding counts all seven items but describes the first six: the PDF link comes last and
  // shows only through its text, "f".
  const std::string seven = repeat("<canvas></canvas>", 5) + "<img alt='Spec sheet' src=s.png><a href='/f.pdf'>f</a>";
  const std::string long_text = "<p>" + std::string(1600, 'x') + "</p>";
  expect_cases(rd::p_info_media,
               {
                   {page("<iframe src='https://www.googletagmanager.com/ns.html?id=1'></iframe>"), std::nullopt},
                   {page("<p>Hi</p>"), std::nullopt},
                   {page(seven),
                    Finding{"7 image, PDF, canvas or frame that may hold key facts",
                            repeat("<canvas >", 5, " | ") + " | <img Spec sheet>\nTEXT: f"}},
                   {page("<img alt='' src=a.png><img alt='Price table' src=t.png>" + long_text),
                    Finding{"1 image, PDF, canvas or frame that may hold key facts",
                            "<img Price table>\nTEXT: " + std::string(1500, 'x') + " ..."}},
               });
  // A long excerpt is cut at 2500 characters.
  const std::string many = repeat("<a href='/" + std::string(300, 'p') + ".pdf'>d</a>", 8) + long_text;
  // Each link is described in 309 characters, so six with their separators take 1869; the page
  // text, itself cut after 1500, takes the excerpt past 2500. The expected 2504 is that cut plus
  // the four characters of " ...".
  auto r = run(rd::p_info_media, page(many));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, "8 image, PDF, canvas or frame that may hold key facts");
  EXPECT_EQ(core::text::length(r->second), 2504u);
  EXPECT_EQ(r->second.substr(r->second.size() - 4), " ...");
}

// A width is judged by its digits: '41px' is 41, 4.5 is 45, 0040 is 40 and so not over 40, and no
// digits at all counts as wide. A very long run is wide by its length, before any number
// conversion. An empty alt is still present, so that image is not added.
TEST(readingMediaItems, Multimodal) {
  const std::string F1 = "1 image, video, PDF or frame (some with no alt attribute)";
  auto img = [](const std::string& width) { return "<main><img src='/img/team.jpg'" + width + "></main>"; };
  const std::string one = "<img alt=None src='/img/team.jpg'>\nTEXT: ";
  expect_cases(rd::p_multimodal,
               {
                   {page(img(" width='41px'")), Finding{F1, one}},
                   {page(img(" width=4.5")), Finding{F1, one}},
                   {page(img(" width=auto")), Finding{F1, one}},
                   {page(img("")), Finding{F1, one}},
                   {page(img(" width=40")), std::nullopt},
                   {page(img(" width=0040")), std::nullopt},
                   {page(img(" width=99999999999999999999999")), Finding{F1, one}},
                   {page("<main><img alt='' src=a.png></main>"), std::nullopt},
                   {page("<main><p>x</p></main><img src=out.png>"), std::nullopt},
                   {page("<main><header><img src=h.png></header></main>"), std::nullopt},
                   {page("<footer><video src=v.mp4></video></footer>"), std::nullopt},
                   {page("<video></video>"), Finding{F1, "<video alt=None src=''>\nTEXT: "}},
                   {page("<a href='/files/specs.pdf'>Specs</a><video src='" + std::string(100, 'v') + "'></video>"),
                    Finding{"2 image, video, PDF or frame (some with no alt attribute)",
                            "<a alt=None src='/files/specs.pdf'> | <video alt=None src='" + std::string(80, 'v') +
                                "'>\nTEXT: Specs"}},
                   {page("<img alt=\"Chef's menu\" src=m.png>"),
                    Finding{F1, "<img alt=\"Chef's menu\" src='m.png'>\nTEXT: "}},
               });
}

// The whole stripped alt must be weak: '  Logo ' is, 'photo of our staff' is not, and 'hero
// image.jpg' fails because the file name part takes no blank. An image is skipped as tiny only
// when both sides are 0 or 1, so a lone width=1 counts as missing. Images in header, nav and
// footer count here, unlike in the other media probes.
TEST(readingMediaItems, AltMissing) {
  const std::string tail = " whose alt text is only a file name, a number or a word like 'image', 'photo' or 'logo'";
  expect_cases(rd::p_alt_missing,
               {
                   {page("<img src=a.png><img alt='photo of our staff'>"),
                    Finding{"1 image with no alt attribute, 0" + tail, ""}},
                   {page("<img alt='IMG_2041.JPG'><img alt='  Logo '>"),
                    Finding{"0 images with no alt attribute, 2" + tail, ""}},
                   {page("<img alt='2024'><img alt=' photo '><img alt='logo.svg'><img alt='hero image.jpg'>"
                         "<img alt=''>"),
                    Finding{"0 images with no alt attribute, 2" + tail, ""}},
                   {page("<img width=1 height=1><img width=' 0' height=1><noscript><img></noscript>"
                         "<img style='DISPLAY: NONE'><img alt=''>"),
                    std::nullopt},
                   {page("<img width=1><header><img></header><nav><img></nav><footer><img alt=img></footer>"),
                    Finding{"3 images with no alt attribute, 1" + tail, ""}},
               });
}
