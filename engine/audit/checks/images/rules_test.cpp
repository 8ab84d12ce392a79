// The image rules case by case on pages of one fixture crawl, the file
// size rules, and the rights fields of hand-built JPEG heads.
#include <gtest/gtest.h>

#include "checks/images/images.h"
#include "checks/images/rules.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

namespace im = checks::images;
using checks::base::Crawl;

namespace {

struct Case {
  const char* rule;
  std::string body;
  std::string want;
};

// An id not listed, PE-001 among them, falls through to unsized, so a mistyped id is judged by
// that rule.
im::PageFn rule_of(Crawl& c, std::string_view id) {
  if (id == "IM-001") return im::area_links(c);
  if (id == "IM-002") return im::no_alt();
  if (id == "IM-003") return im::nameless_areas();
  if (id == "IM-004") return im::nameless_buttons();
  if (id == "IM-005") return im::server_maps();
  if (id == "IM-006") return im::uncaptioned();
  if (id == "IM-007") return im::redundant();
  if (id == "IM-008") return im::filename();
  return im::unsized();
}

// Each case becomes its own page, /c0, /c1 and so on, in one crawl; the case index ties the page
// back to its rule and wanted text, so both loops must count alike. An empty want means the rule
// finds nothing.
TEST(ImageRules, CasesOfEachRule) {
  // 101 characters, and long_src below is 120, so both run past the 80 characters a finding
  // quotes.
  const std::string long_map = "/" + std::string(100, 'm');
  const std::string long_src = "/" + std::string(119, 's');
  // The fixed middle of a PE-001 finding: the count goes before it and the first src after it. It
  // must match the text in unsized word for word.
  const std::string U = " images without width and height (attributes, inline style or the page's own <style>; outside "
                        "stylesheets are not read), first ";
  // In the PE-001 case with a style element, .thumb sizes j and #logo sizes l, while k has class
  // Thumb, which differs in case. The SVG data URI is skipped; the PNG data URI and the bare img
  // count, which makes 3 with k first. In the last case the first image has no src, so the finding
  // ends at "first ".
  const std::vector<Case> cases = {
      {"IM-001", "<map><area href=' MAILTO:x@y'><area href='#top'><area href='/a'></map><a href='/a'>a</a>", ""},
      {"IM-001", "<map><area href='/b'><area href='/b'><area href='" + long_map + "'></map>",
       "3 image map links with no <a href> to the same URL, first /b"},
      {"IM-001", "<map><area href='" + long_map + "'></map>",
       "1 image map links with no <a href> to the same URL, first " + long_map.substr(0, 80)},
      {"IM-002",
       "<img src=a alt=''><img src=b role=presentation><noscript><img src=c></noscript><img src=d title=t>"
       "<img src=e aria-labelledby=''><img src=f title='  '><img src=g>",
       "2 images without alt attribute"},
      {"IM-003", "<area href=/x alt='  '><area href=/y alt='  ' aria-labelledby=' '>", "1 <area href> without alternative text"},
      {"IM-004", "<input type=IMAGE id=go><label for=go></label><input type=image id=''><input type=image alt=Send>",
       "1 image buttons without alternative text"},
      {"IM-005", "<img ismap src=a alt=a><img ismap src=b alt=b><img ismap src=c alt=c>", "3 server-side image maps (img ismap)"},
      {"IM-006", "<video><track kind=Captions></video><video><track kind=subtitles></video>", "1 videos without a captions track"},
      {"IM-007", "<a href=/h> home <img src=h.png alt='Home'></a>", "alt \"Home\" repeats the link or button text"},
      {"IM-007", "<a href=/h><img src=h.png alt='Home'></a>", ""},
      {"IM-007", "<a href=/x><button>Go <img src=g.png alt='go'></button> more</a>", "alt \"go\" repeats the link or button text"},
      {"IM-008", "<img src='https://cdn.test/p/Photo.JPG?x=1' alt='photo.jpg'>", "alt \"photo.jpg\" is a file name"},
      {"IM-008", "<img src='/img/hero-2.webp' alt='hero-2'>", "alt \"hero-2\" is a file name"},
      {"IM-008", "<img src='/img/sunset.webp' alt='Sunset'>", ""},
      {"IM-008", "<img src='/img/a.webp' alt='IMG_0042'>", "alt \"IMG_0042\" is a camera or placeholder name"},
      {"IM-008", "<img src='/img/a.webp' alt='IMG 0042 at the beach'>", ""},
      {"IM-008", "<img src='C:\\pics\\dsc-7.png' alt='dsc-7'>", "alt \"dsc-7\" is a file name"},
      {"PE-001", "<img src=a width=10 height=10><img src=b width=10>", "1" + U + "b"},
      {"PE-001", "<img src=c style='WIDTH: 100%; HEIGHT: 20px'><img src=d style='width:100%;height:auto'>", "1" + U + "d"},
      {"PE-001", "<img src=e style='width:100%;aspect-ratio:4/3'><img src=f style='aspect-ratio:1'>", "1" + U + "f"},
      {"PE-001", "<img src=g style='position: absolute'><img src=h style='position:relative'><img src=i style='width\t:1px;height:1px'>",
       "2" + U + "h"},
      {"PE-001",
       "<style>.thumb{width:10px;height:10px} .hero img{width:1px;height:1px} @media(min-width:1px){#logo{aspect-ratio:2}}"
       "</style><img class='card thumb' src=j><img class=Thumb src=k><img id=logo src=l><img src='data:image/svg+xml,x'>"
       "<img src='data:image/png;base64,x'><img>",
       "3" + U + "k"},
      {"PE-001", "<img src='" + long_src + "'><img><img>", "3" + U + long_src.substr(0, 80)},
      {"PE-001", "<img><img src=x>", "2" + U},
  };
  auto folder = vekra_test::fresh_dir("image_rules");
  {
    // The inner block destroys the fixture after finish, before the Crawl below opens the same
    // folder.
    vekra_test::CrawlFixture f(folder, "https://im.test/");
    for (size_t i = 0; i < cases.size(); ++i) {
      vekra_test::FixturePage p;
      p.url = "https://im.test/c" + std::to_string(i);
      p.body = "<html><head></head><body>" + cases[i].body + "</body></html>";
      f.page(p);
    }
    f.finish();
  }
  Crawl c(folder);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string u = "https://im.test/c" + std::to_string(i);
    auto d = c.doc(u);
    ASSERT_TRUE(d) << u;
    EXPECT_EQ(rule_of(c, cases[i].rule)(u, d.get()).detail, cases[i].want) << cases[i].rule << " case " << i;
  }
}

TEST(ImageRules, KilobytesAndImageUrls) {
  EXPECT_EQ(im::kb(102401), "100");
  EXPECT_EQ(im::kb(102912), "100");  // 100.5 KB
  EXPECT_EQ(im::kb(103936), "102");  // 101.5 KB
  EXPECT_EQ(im::kb(0), "0");
  EXPECT_TRUE(im::is_image_url("https://x.test/a/B.GIF"));
  EXPECT_TRUE(im::is_image_url("https://x.test/_next/image?url=%2Fa"));
  EXPECT_TRUE(im::is_image_url("https://x.test/get?f=a%2Ejpg"));
  EXPECT_FALSE(im::is_image_url("https://x.test/s.css"));
  EXPECT_FALSE(im::is_image_url("https://x.test/page"));
}

// A JPEG head: SOI, then an APP1 segment with the XMP packet and an APP13
// segment with IPTC records, then the start of the image data.
std::string jpeg(const std::string& xmp, const std::string& iptc) {
  std::string out = "\xFF\xD8";
  auto segment = [&](unsigned char marker, const std::string& payload) {
    // The segment length counts its own two bytes but not the marker, high byte first: a 300-byte
    // payload gives n = 302, written 0x01 0x2E. Two bytes hold at most 65535, so a payload must
    // stay within 65533 bytes.
    const size_t n = payload.size() + 2;
    out += '\xFF';
    out += static_cast<char>(marker);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
    out += payload;
  };
  // With no XMP the segment is left out altogether. The zero byte ending the identifier is
  // appended by itself, because a string built from a literal stops at the first zero.
  if (!xmp.empty())
    segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                      "xmlns:xmpRights='http://ns.adobe.com/xap/1.0/rights/' "
                      "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>" +
                      xmp + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>");
  if (!iptc.empty()) {
    // "Photoshop 3.0", then one 8BIM resource 0x0404 (IPTC) with an empty
    // name, its 4-byte size and the records.
    const size_t n = iptc.size();
    // The explicit length 4 keeps the two zero bytes, which a plain literal would lose.
    std::string irb = std::string("Photoshop 3.0") + '\0' + "8BIM" + std::string("\x04\x04\0\0", 4);
    for (int shift : {24, 16, 8, 0}) irb += static_cast<char>((n >> shift) & 0xFF);
    irb += iptc;
    // Resource data is padded to an even length and the size field leaves the pad out: the record
    // for "(c) Farm" is 5 + 8 = 13 bytes, so the size says 13 and 14 bytes follow.
    if (n % 2) irb += '\0';
    segment(0xED, irb);
  }
  out += "\xFF\xDA";
  return out;
}

// Five bytes go before the value: the 0x1C marker, record number 2, the dataset and a two-byte
// length, high byte first. Records can be joined end to end, as the creator and credit case does.
std::string iptc_record(unsigned char dataset, const std::string& value) {
  std::string r = std::string("\x1C\x02", 2) + static_cast<char>(dataset);
  r += static_cast<char>((value.size() >> 8) & 0xFF);
  r += static_cast<char>(value.size() & 0xFF);
  return r + value;
}

TEST(ImageRights, FieldsOfHandBuiltHeads) {
  using V = std::vector<std::string>;
  struct Case {
    std::string head;
    V want;
  };
  const std::vector<Case> cases = {
      {jpeg("<xmpRights:WebStatement>https://x.test/licence</xmpRights:WebStatement>", ""), V{"Web Statement of Rights"}},
      {jpeg("", iptc_record(0x74, "(c) Farm")), V{"copyright notice"}},
      {jpeg("", iptc_record(0x50, "Ann") + iptc_record(0x6E, "Farm Co")), V{"creator", "credit"}},
      {jpeg("<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'> </rdf:li></rdf:Alt></dc:rights>", ""), V{}},
      {jpeg("<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'></rdf:li></rdf:Alt></dc:rights>"
            "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>",
            ""),
       V{"copyright notice", "creator"}},
      {jpeg("<photoshop:Credit>Farm</photoshop:Credit>", ""), V{"credit"}},
      {jpeg("", ""), V{}},
  };
  // Whole vectors are compared, so the order of the names counts as well as their presence.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(im::file_rights(cases[i].head), cases[i].want) << i;
}

}  // namespace

namespace {

// IM-008 as first written: both patterns tried on every alt.
std::string filename_by_patterns(const checks::base::Document& d) {
  // The patterns are the live ones from tables(), so this side follows a change made there.
  const im::Tables& t = im::tables();
  for (const auto& img : checks::base::xpath(d, "//img[@alt][@src]")) {
    const std::string alt = core::text::strip(img.get("alt").value_or(""));
    if (alt.empty()) continue;
    const auto [file, stem] = im::file_and_stem(img.get("src").value_or(""));
    const std::string la = core::text::lower(alt), lf = core::text::lower(file), ls = core::text::lower(stem);
    // A stem counts only when it holds a digit, dot, hyphen or underscore: "hero-2" for
    // hero-2.webp is reported, but "Sunset" for sunset.webp may be a real description. FILE_ALT
    // looks at the alt alone, so "photo.jpg" is reported whatever the src.
    if ((!lf.empty() && la == lf) || (!ls.empty() && la == ls && t.STEM_MARK.search(stem)) || t.FILE_ALT.fullmatch(alt))
      return "alt \"" + core::text::cut(alt, 60) + "\" is a file name";
    // Tried last, so "IMG_0042" on IMG_0042.jpg is called a file name and gets this wording only
    // with another src. The first hit ends the page.
    if (t.CAMERA.fullmatch(alt)) return "alt \"" + core::text::cut(alt, 60) + "\" is a camera or placeholder name";
  }
  return "";
}

}  // namespace

// On 3000 generated pages im::filename must give the very text of filename_by_patterns, so the two
// have to agree on which image is reported first as well as on the wording.
TEST(ImageRules, FileNameAltsAsBothPatternsFindThem) {
  // Alts made of the camera words in any case (the long s and the Kelvin
  // sign among them), file names with and without their extension, points,
  // digits, separators and plain words, each first on a page of a few
  // images.
  const std::vector<std::string> heads = {"IMG",
                                          "image",
                                          "Dsc",
                                          "dscn",
                                          "DCIM",
                                          "pxl",
                                          "Photo",
                                          "picture",
                                          "Screenshot",
                                          "screen shot",
                                          "\u017fcreenshot",
                                          "d\u017fc",
                                          "untitled",
                                          "Placeholder",
                                          "cat",
                                          "A dog",
                                          "\u00e9t\u00e9",
                                          "",
                                          " ",
                                          "\u212a"};
  const std::vector<std::string> tails = {"",     "_",       "-", " ",  "0042", "_7",    ".jpg",
                                          ".PNG", ".webp x", ".", "..", "s",    " photo"};
  const std::vector<std::string> srcs = {
      "/i/cat.jpg", "https://s.test/a/IMG_0042.jpg?x=1", "//cdn.test/p/dsc-7.png", "photo.jpg", "/x/", "untitled"};
  // A fixed seed gives the same sequence on each run of a build, so a failure can be repeated.
  uint32_t seed = 17;
  // The low bits of this generator repeat after short cycles (the lowest alternates 0, 1), so the
  // shift drops eight of them before the callers take small remainders. The unsigned product wraps
  // by definition.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  size_t found = 0;
  for (size_t round = 0; round < 3000; ++round) {
    std::string body;
    for (size_t n = 1 + next() % 3; n > 0; --n) {
      const std::string alt = heads[next() % heads.size()] + tails[next() % tails.size()];
      body += "<img alt=\"" + alt + "\" src=\"" + srcs[next() % srcs.size()] + "\">";
    }
    const auto d = vekra_crawl::parse_html("<html><head></head><body>" + body + "</body></html>");
    const std::string want = filename_by_patterns(d);
    EXPECT_EQ(im::filename()("https://s.test/", &d).detail, want) << body;
    found += !want.empty();
  }
  // Guards against agreement on nothing: both sides returning "" for page after page would pass
  // the comparison, so over a third of the 3000 pages must hold a finding.
  EXPECT_GT(found, 1000u);
}
