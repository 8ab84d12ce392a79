#include "core/url_normal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/url.h"

namespace {

// References made of a start (absolute in several forms, network-path,
// other schemes, nothing), bits of path (segments, dot segments, escapes in
// both cases, bytes a path escapes, blanks, controls, non-ASCII), a query
// and a fragment, each at random; some padded with white space.
struct References {
  uint32_t seed;
  uint32_t next() { return seed = seed * 1103515245u + 12345u; }
  template <size_t N>
  std::string_view pick(const std::string_view (&from)[N]) {
    return from[(next() >> 8) % N];
  }

  std::string make(bool absolute) {
    static constexpr std::string_view STARTS[] = {"https://site.test",
                                                  "http://site.test",
                                                  "https://a.test:8080",
                                                  "http://b-c.test:80",
                                                  "https://d.test:443",
                                                  "https://e.test:0443",
                                                  "http://h.test:08080",
                                                  "http://f.test:",
                                                  "http://g.test.",
                                                  "https://Site.Test",
                                                  "HTTPS://site.test",
                                                  "https://my_host.test",
                                                  "http://h.test:65535",
                                                  "http://h.test:65536",
                                                  "http://h.test:123456",
                                                  "https://u@site.test",
                                                  "https://[::1]",
                                                  "https://i j.test",
                                                  "https://k\"l.test",
                                                  "http://",
                                                  "https://.",
                                                  "http://xn--bcher-kva.test",
                                                  "https://b\xC3\xBC"
                                                  "cher.test",
                                                  "https://m.test:8o",
                                                  "https://n.test#x",
                                                  "https://o.test?y"};
    static constexpr std::string_view REL_STARTS[] = {"",
                                                      "",
                                                      "",
                                                      "//site.test",
                                                      "//P.test",
                                                      "//",
                                                      "mailto:",
                                                      "tel:",
                                                      "javascript:",
                                                      "HTTP:",
                                                      "https:",
                                                      "Https://x",
                                                      "a:",
                                                      "1a://h.test",
                                                      "://h.test",
                                                      "+x://h.test",
                                                      "a.b-c+d://h.test",
                                                      "1a:",
                                                      ":",
                                                      "data:",
                                                      "http:/",
                                                      "./",
                                                      "../",
                                                      "../../",
                                                      "./../",
                                                      ".././",
                                                      "../../../../",
                                                      "."};
    static constexpr std::string_view PATH[] = {
        "/",   "/",   "a",   "b-c", "/x",          "/y/", ".",      "..",  "/.", "/..",  "/./",  "/../",     ".hid",
        "..x", "%41", "%2F", "%2f", "%25",         "%20", "%C3%A9", "%c3", "%",  "%4",   "%zz",  "%7E",      "%7e",
        "~",   "_",   ":",   "@",   "!$&'()*+,;=", " ",   "\t",     "\n",  "\r", "\x01", "\x7f", "\xC3\xA9", "\"",
        "<",   "{",   "|",   "\\",  "^",           "`",   "[",      "]",   "//", "a:b"};
    static constexpr std::string_view QUERY[] = {"",    "q=1", "&", "=",  "a b",  "%2f", "\xC3\xA9", "?",
                                                 "/..", "\"",  "'", "\t", "\x7f", "#",   "x=%41"};
    static constexpr std::string_view PAD[] = {"", "", "", "", " ", "\t", "\n", "\x0b", "\x01", "\x1f"};
    std::string t(pick(PAD));
    t += absolute || next() % 3 == 0 ? pick(STARTS) : pick(REL_STARTS);
    for (uint32_t n = next() % 5; n > 0; --n) t += pick(PATH);
    if (next() % 3 == 0) {
      t += '?';
      for (uint32_t n = next() % 3; n > 0; --n) t += pick(QUERY);
    }
    if (next() % 4 == 0) {
      t += '#';
      for (uint32_t n = next() % 3; n > 0; --n) t += pick(QUERY);
    }
    t += pick(PAD);
    return t;
  }
};

TEST(NormalizeQuickly, AnswersAsTheLongWayForMixedAndHostileTexts) {
  References gen{7};
  std::vector<std::string> bases = {"https://site.test/",
                                    "https://site.test/blog/post",
                                    "https://site.test/blog/post/?p=1#top",
                                    "https://site.test",
                                    "https://site.test?x",
                                    "https://site.test/a?",
                                    "https://site.test/a?#f",
                                    "https://site.test#f",
                                    "http://a.test:8080/d/",
                                    "https://a.test:443/d/",
                                    "https://Site.test/a/",
                                    "https://site.test/a/./b",
                                    "https://site.test/a/../b/",
                                    "https://site.test/%41/",
                                    "https://site.test/%2F/x",
                                    "https://site.test//x/y",
                                    " https://site.test/pad/ ",
                                    "http://[::1/",
                                    "mailto:x@site.test",
                                    "https://site.test/a%20b/c?d=%zz",
                                    "https://site.test/a/b/c/d.html",
                                    "https://site.test/a/b/c/?q#f",
                                    "https://site.test/a//b/c"};
  for (int i = 0; i < 30; ++i) bases.push_back(gen.make(true));
  std::vector<std::string> refs;
  for (int i = 0; i < 4000; ++i) refs.push_back(gen.make(i % 2 == 0));
  size_t addresses = 0, checked = 0;
  for (const std::string& r : refs) {
    const auto want = core::url::normalize_longhand(r, {});
    EXPECT_EQ(core::url::normalize(r), want) << "[" << r << "]";
    addresses += want.has_value();
    ++checked;
  }
  // Each base in turn for a run of references, then back to an earlier one.
  for (size_t b = 0; b < bases.size() * 2; ++b) {
    const std::string& base = bases[b % bases.size()];
    for (size_t i = b * 97 % refs.size(), n = 0; n < 400; ++n, i = (i + 1) % refs.size()) {
      const auto want = core::url::normalize_longhand(refs[i], base);
      EXPECT_EQ(core::url::normalize(refs[i], base), want) << "[" << base << "] + [" << refs[i] << "]";
      addresses += want.has_value();
      ++checked;
    }
  }
  // The mix holds addresses, not only texts that are none.
  EXPECT_GT(addresses, checked / 4);
}

TEST(HostnameQuickly, IsTheHostOfTheSplitReferenceForMixedAndHostileTexts) {
  // hostname() of a text reads most hosts in place; it must give what the
  // split reference gives.
  References gen{11};
  size_t hosts = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string r = gen.make(i % 3 != 0);
    const auto parts = core::url::split(r);
    const std::string want = parts ? core::url::hostname(*parts) : std::string();
    EXPECT_EQ(core::url::hostname(r), want) << "[" << r << "]";
    hosts += !want.empty();
  }
  EXPECT_GT(hosts, 2000u);
}

}  // namespace

// Links read as browsers read them, the cases where a plain reading of the
// address's syntax would follow another address than a browser does.
TEST(NormalizeAsBrowsers, ReadsLinksAsBrowsersFollowThem) {
  const std::string base = "https://site.test/dir/page?q=1";
  const struct {
    const char* link;
    std::optional<std::string> want;
  } cases[] = {
      {"\\\\other.test\\a\\b", "https://other.test/a/b"},  // "\" is "/"
      {"\\x", "https://site.test/x"},
      {"a\\b", "https://site.test/dir/a/b"},
      {"https:\\\\other.test", "https://other.test/"},
      {"http:other.test/x", "http://other.test/x"},    // another scheme: an authority after any slashes
      {"https:x", "https://site.test/dir/x"},          // the base's scheme: relative
      {"/a/%2e%2E/b/%2e/c", "https://site.test/b/c"},  // escaped dot segments
      {"http://0x7f.1/", "http://127.0.0.1/"},         // IPv4 in its other forms
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1./", "http://127.0.0.1/"},
      {"http://256.0.0.1/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://foo.09/", std::nullopt},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},  // IPv6 in its short form
      {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::1.2.3.]/", std::nullopt},
      {"http://[1::2::3]/", std::nullopt},
      {"http://%73ite.test/", "http://site.test/"},  // escapes in the host decoded
      {"http://%e2%98%83.test/", "http://xn--n3h.test/"},
      {"http://a%20b/", std::nullopt},  // a blank, a "%" or a control is no host
      {"http://a%25b/", std::nullopt},
      {"http://a%00b/", std::nullopt},
      {"http://a.xn--pokxncvks/", std::nullopt},             // an international label that does not decode
      {"ht\ttp://si\nte.test/a\rb", "http://site.test/ab"},  // tabs and line breaks dropped
      {"http://user@/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::url::normalize(c.link, base), c.want) << c.link;
    EXPECT_EQ(core::url::normalize_longhand(c.link, base), c.want) << c.link;
  }
}

// Every case of the URL standard's test data, read as a page's link would
// be (against its base when the base is a web address): an http or https
// address must come out as the standard's answer in normal form, and every
// other answer, a failure included, as no address. One choice of the normal
// form differs on purpose: the query keeps '"', "'", "<" and ">" as written
// where the standard escapes them; and a host of dots alone is no host.
#ifdef VEKRA_URL_TEST_DATA
#include "core/fs.h"
#include "core/json.h"

namespace {
// The address with those four escapes of its query decoded.
std::string query_as_written(std::string s) {
  const size_t q = s.find('?');
  if (q == std::string::npos) return s;
  for (auto [escape, byte] : {std::pair{"%22", '"'}, {"%27", '\''}, {"%3C", '<'}, {"%3E", '>'}})
    for (size_t at = s.find(escape, q); at != std::string::npos; at = s.find(escape, at + 1)) s.replace(at, 3, 1, byte);
  return s;
}
}  // namespace

TEST(NormalizeStandard, AnswersEveryCaseOfTheUrlStandardsTestData) {
  const core::Json cases = core::json::parse(core::fs::read_file(VEKRA_URL_TEST_DATA));
  size_t web = 0, none = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;  // the file's comments
    const std::string input = c["input"];
    const std::string base = c["base"].is_string() ? c["base"].get<std::string>() : "";
    const bool web_base = base.starts_with("http://") || base.starts_with("https://");
    const std::optional<std::string> got = core::url::normalize(input, web_base ? base : "");
    EXPECT_EQ(got, core::url::normalize_longhand(input, web_base ? base : "")) << input << " | " << base;
    const std::string protocol = c.value("protocol", "");
    if (!c.value("failure", false) && (protocol == "http:" || protocol == "https:")) {
      ++web;
      const std::optional<std::string> want = core::url::normalize(c["href"].get<std::string>());
      // A host of dots alone ("http://./") is no host in the normal form.
      if (!want) EXPECT_EQ(got, std::nullopt) << input << " | " << base;
      else EXPECT_EQ(query_as_written(got.value_or("(none)")), query_as_written(*want)) << input << " | " << base;
    } else {
      ++none;
      EXPECT_EQ(got, std::nullopt) << input << " | " << base;
    }
  }
  EXPECT_GT(web, 200u);
  EXPECT_GT(none, 400u);
}
#else
TEST(NormalizeStandard, AnswersEveryCaseOfTheUrlStandardsTestData) {
  GTEST_SKIP() << "the URL standard's test data is not installed (apt-get install librust-url-dev)";
}
#endif
