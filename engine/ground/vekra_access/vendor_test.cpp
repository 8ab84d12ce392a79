/*
 * Checks how a response's headers, body and status are turned into a bot-protection verdict, using
 * literal inputs and no network. One test covers the header map on its own, since the recognition
 * reads headers through it. A table then runs whole responses through vendor() and compares
 * vendor, kind and evidence together, including rows where two services' marks compete. The last
 * test pins the limit on how much of a body counts. The evidence texts are compared word for word,
 * so rewording one in vendor() means changing the rows here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vekra_access/vekra_access.h"

namespace va = vekra_access;
using H = va::Headers;

namespace {
// Stands for an empty field in the expected hits; hit(N, N, N) equals the default VendorHit that
// vendor() returns when nothing matched.
const std::nullopt_t N = std::nullopt;
// Gives the table rows a short way to write an expected hit, taking plain strings or N for each of
// the three fields.
va::VendorHit hit(std::optional<std::string> v, std::optional<std::string> k, std::optional<std::string> e) {
  return {std::move(v), std::move(k), std::move(e)};
}
}  // namespace

// Two spellings of one name must fold into a single entry, so three headers give two entries.
TEST(Vendor, HeaderMap) {
  const va::HeaderMap h = va::header_map({{"Set-Cookie", "a=1"}, {"X-Thing", "x"}, {"set-cookie", "b=2"}});
  // This one is fatal on failure because the next lines index h[0], which would be out of range in
  // an empty map.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].first, "set-cookie");
  // Arrival order matters beyond this test: first() reports the front value as evidence.
  EXPECT_EQ(h[0].second, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_TRUE(va::has_header(h, "x-thing"));
  EXPECT_FALSE(va::has_header(h, "x-other"));
  // The capital B matches "b=2" only through IGNORECASE, and that is the second value, so this
  // also shows that has_header looks past the first one.
  const core::regex::Regex pat("B=", core::regex::IGNORECASE);
  EXPECT_TRUE(va::has_header(h, "set-cookie", &pat));
  // The header exists but its value "x" holds no match, which separates a failed pattern from a
  // missing name.
  EXPECT_FALSE(va::has_header(h, "x-thing", &pat));
  EXPECT_TRUE(va::header_map({}).empty());
}

// Rows marked "before" hold the order of checks in vendor(): with an AkamaiGHost server and
// "perimeterx" in the body, PerimeterX must win because its check comes first.
TEST(Vendor, Fingerprints) {
  struct Case {
    // Printed when a row fails, as the loop gives no other hint of which one it was.
    const char* what;
    // Mostly 403, but the number decides the outcome only in the 451 row; the 200 row shows that a
    // challenge page is recognised on a success status as well.
    int status;
    H headers;
    std::string body;
    va::VendorHit want;
  };
  // Puts a DataDome mark in the body without an x-datadome header, so these rows reach the reading
  // of 'rt' and 't' while their evidence lacks the "x-datadome: " prefix.
  const std::string dd_host = "<script src=\"https://ct.captcha-delivery.com/c.js\"></script>";
  // Near misses sit beside the hits and show what each rule needs. "error code: 1009" gives
  // nothing without a Cloudflare sign, yet gives geo with a CF-RAY header. A "cf-turnstile" page
  // is interactive, but "Verify you are human" next to "Just a moment" stays a challenge. In the
  // "cf block" row, cf-ray and CF-Ray fold into one name, and the evidence quotes r1, the first
  // value.
  const Case cases[] = {
      // DataDome: headers in any case, cookies, its CAPTCHA host; the kind from 't' and 'rt'.
      {"x-datadome", 403, {{"X-DataDome", "protected"}}, "", hit("DataDome", "block", "x-datadome: protected, a DataDome block")},
      {"x-dd-b", 403, {{"x-dd-b", "1"}}, "", hit("DataDome", "block", "a DataDome block")},
      {"dd cookie first", 403, {{"Set-Cookie", "datadome=abc; Path=/"}}, "", hit("DataDome", "block", "a DataDome block")},
      {"dd cookie after ;", 403, {{"Set-Cookie", "x=1; datadome=abc"}}, "", hit("DataDome", "block", "a DataDome block")},
      {"dd cookie second header after ;", 403, {{"Set-Cookie", "x=1;"}, {"Set-Cookie", "datadome=abc"}}, "",
       hit("DataDome", "block", "a DataDome block")},
      {"dd cookie second header, no separator", 403, {{"Set-Cookie", "x=1"}, {"Set-Cookie", "datadome=abc"}}, "",
       hit(N, N, N)},
      {"dd interactive", 403, {}, dd_host + "var dd={'rt':'c','cid':'x'}", hit("DataDome", "interactive", "a DataDome CAPTCHA page")},
      {"dd challenge", 403, {}, dd_host + "var dd={'rt' : 'i'}", hit("DataDome", "challenge", "a DataDome device check page")},
      {"dd bv wins", 403, {}, dd_host + "var dd={'rt':'c','t':'bv'}", hit("DataDome", "block", "a DataDome block")},
      {"dd rt two letters unread", 403, {}, dd_host + "var dd={'rt':'cc'}", hit("DataDome", "block", "a DataDome block")},
      {"dd header and captcha", 403, {{"x-datadome", "protected"}}, "'rt':'c'",
       hit("DataDome", "interactive", "x-datadome: protected, a DataDome CAPTCHA page")},
      {"dd before cloudflare", 403, {{"x-datadome", "1"}}, "<title>Just a moment...</title>",
       hit("DataDome", "block", "x-datadome: 1, a DataDome block")},
      // PerimeterX.
      {"px script", 403, {}, "<script>window._pxAppId='PX1';</script>", hit("PerimeterX (HUMAN)", "block", "PerimeterX script or cookie")},
      {"px captcha", 403, {}, "<div id=\"px-captcha\">Press &amp; Hold</div>", hit("PerimeterX (HUMAN)", "interactive", "PerimeterX script or cookie")},
      {"px press and hold", 403, {}, "/_px2/ Press & Hold", hit("PerimeterX (HUMAN)", "interactive", "PerimeterX script or cookie")},
      {"px cookie", 403, {{"set-cookie", "_pxhd=1"}}, "", hit("PerimeterX (HUMAN)", "block", "PerimeterX script or cookie")},
      {"px before akamai", 403, {{"Server", "AkamaiGHost"}}, "perimeterx", hit("PerimeterX (HUMAN)", "block", "PerimeterX script or cookie")},
      // Imperva.
      {"x-iinfo", 403, {{"X-Iinfo", "1-2-3"}}, "", hit("Imperva", "block", "x-iinfo header")},
      {"x-cdn", 403, {{"X-CDN", "Imperva"}}, "", hit("Imperva", "block", "Incapsula cookie or incident page")},
      {"incap cookie", 403, {{"Set-Cookie", "visid_incap_123=abc"}}, "", hit("Imperva", "block", "Incapsula cookie or incident page")},
      {"incident page", 403, {}, "Request unsuccessful. Incapsula incident ID: 1-2", hit("Imperva", "block", "Incapsula cookie or incident page")},
      // Akamai.
      {"akamai server", 403, {{"Server", "AkamaiGHost"}}, "", hit("Akamai", "block", "server: AkamaiGHost")},
      {"akamai netstorage", 403, {{"Server", "AkamaiNetStorage"}}, "", hit("Akamai", "block", "server: AkamaiGHost")},
      {"akamai grn", 403, {{"Akamai-GRN", "0.1"}}, "", hit("Akamai", "block", "Akamai reference number")},
      {"akamai reference", 403, {}, "Access Denied. Reference #18.6a2d1002.1700000000.5e1b2c3", hit("Akamai", "block", "Akamai reference number")},
      {"akamai error host", 403, {}, "https://errors.edgesuite.net/18.1", hit("Akamai", "block", "Akamai reference number")},
      // Cloudflare.
      {"cf 1009", 403, {{"CF-RAY", "abc"}}, "Error code: 1009", hit("Cloudflare", "geo", "Cloudflare error 1009 (country or region banned)")},
      {"cf 1009 word", 403, {}, "cloudflare: the owner has banned the country or region", hit("Cloudflare", "geo", "Cloudflare error 1009 (country or region banned)")},
      {"1009 without cloudflare", 403, {}, "error code: 1009", hit(N, N, N)},
      {"cf mitigated", 403, {{"cf-mitigated", "challenge"}}, "", hit("Cloudflare", "challenge", "cf-mitigated: challenge")},
      {"cf just a moment", 403, {}, "<title>Just a moment...</title>", hit("Cloudflare", "challenge", "Cloudflare challenge page (Just a moment...)")},
      {"cf on 200", 200, {}, "<script src=\"/cdn-cgi/challenge-platform/h/b\"></script>", hit("Cloudflare", "challenge", "Cloudflare challenge page (Just a moment...)")},
      {"cf turnstile", 403, {}, "cf-chl-widget <div class=\"cf-turnstile\">", hit("Cloudflare", "interactive", "Cloudflare challenge page (Just a moment...)")},
      {"cf moment and human", 403, {}, "<title>Just a moment...</title> Verify you are human", hit("Cloudflare", "challenge", "Cloudflare challenge page (Just a moment...)")},
      {"cf block", 403, {{"cf-ray", "r1"}, {"CF-Ray", "r2"}}, "Sorry, you have been blocked", hit("Cloudflare", "block", "Cloudflare block page, cf-ray r1")},
      {"cf block no ray", 403, {}, "<div id=\"cf-error-details\">", hit("Cloudflare", "block", "Cloudflare block page")},
      // Refusal by country without a service, and nothing.
      {"451", 451, {}, "", hit(N, "geo", "status 451")},
      {"geo page", 403, {}, "This content is not available in your region.", hit(N, "geo", "a 'not available in your country' page")},
      {"plain 403", 403, {{"Server", "nginx"}}, "Forbidden", hit(N, N, N)},
      {"nothing", 0, {}, "", hit(N, N, N)},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, so one run lists every
  // row that broke.
  for (const auto& c : cases) {
    EXPECT_EQ(va::vendor(c.status, c.headers, c.body), c.want) << c.what;
  }
}

TEST(Vendor, OnlyTheFirstPartOfTheBodyIsRead) {
  // The filler takes up the whole cap, so the marker starts at offset 200,000, the first byte no
  // longer read.
  std::string body(va::BODY_CAP, 'a');
  body += "<title>Just a moment...</title>";
  EXPECT_EQ(va::vendor(403, {}, body), hit(N, N, N));
  // Here the filler ends at 199,960 and the 31-character marker at 199,991, so it lies wholly
  // inside the cap and must be found. A marker longer than the 40 bytes left free would be cut.
  body = std::string(va::BODY_CAP - 40, 'a') + "<title>Just a moment...</title>";
  EXPECT_EQ(va::vendor(403, {}, body).vendor, "Cloudflare");
  // Bad bytes are replaced, not fatal.
  EXPECT_EQ(va::vendor(403, {}, "\xff\xfe Sorry, you have been blocked").kind, "block");
}
