/*
 * Holds the fixed data behind the security rules: the title phrase and severity of each rule, the
 * content types a file extension may carry, the referrer policy words and the compiled patterns.
 * The rule tables, the content types and the patterns are built inside their functions on the
 * first call and then handed out by const reference, so callers share one copy and may keep the
 * reference. The word lists are compile-time arrays searched from front to back. run() uses the
 * extensions and one pattern to choose its page sets.
 */
#include "checks/security/tables.h"

#include <algorithm>
#include <array>

#include "checks/security/security.h"

namespace checks::security {

using core::regex::BYTES;
using core::regex::IGNORECASE;
using core::regex::Regex;

// Each identifier that run() registers has one row here, but the order differs: SE-022 comes last
// here and is registered first. Rows are therefore to be matched by identifier and not by
// position.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"SE-001", "Content-Security-Policy"},
      {"SE-002", "noopener"},
      {"SE-003", "JavaScript served via a CDN"},
      {"SE-004", "Leaks server"},
      {"SE-005", "Referrer-Policy"},
      {"SE-006", "Strict-Transport-Security"},
      {"SE-007", "X-Content-Type-Options"},
      {"SE-008", "clickjacking"},
      {"SE-009", "X-XSS-Protection"},
      {"SE-010", "style sheets"},
      {"SE-011", "Content-Type"},
      {"SE-014", "redirects to HTTP"},
      {"SE-016", "Cross-Origin-Opener-Policy"},
      {"SE-017", "Trusted Types"},
      {"SE-001B", "Mixed content"},
      {"SE-002B", "links to an HTTP"},
      {"SE-003B", "Internal HTTP URLs"},
      {"SE-004B", "password"},
      {"SE-005B", "form posting"},
      {"UR-001", "protocol-relative"},
      {"SE-020", "authentication"},
      {"SE-021", "not served over HTTPS"},
      {"SE-012", "certificate expired"},
      {"SE-013", "outdated SSL/TLS"},
      {"SE-022", "Manual actions"},
  };
  return t;
}

// Every row says "review", and each identifier also has a row in EXPECT(). A rule that is not
// listed keeps the default severity, so leaving one out changes its severity without any error.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"SE-022", "review"}, {"SE-020", "review"}, {"SE-003", "review"}, {"SE-004", "review"},
      {"SE-010", "review"}, {"SE-016", "review"}, {"SE-017", "review"}, {"SE-009", "review"},
  };
  return t;
}

// The extensions are lower case and begin with the dot, which ends_with_key() relies on when it
// compares them with a lower-cased path. The dot also keeps ".js" from matching "/a.mjs", so a
// path ends in at most one of the rows.
const std::vector<CtypeRow>& CTYPE() {
  static const std::vector<CtypeRow> t = {
      {".js", {"javascript", "ecmascript"}},
      {".mjs", {"javascript"}},
      {".css", {"text/css"}},
      {".png", {"image/png"}},
      {".jpg", {"image/jpeg"}},
      {".jpeg", {"image/jpeg"}},
      {".gif", {"image/gif"}},
      {".webp", {"image/webp"}},
      {".svg", {"image/svg+xml"}},
      {".avif", {"image/avif"}},
      {".woff2", {"font/woff2", "application/font-woff2", "application/octet-stream"}},
      {".woff", {"font/woff", "application/font-woff", "application/x-font-woff"}},
  };
  return t;
}

// The extension must be lower case with its dot: ".png" is found, "png" and ".PNG" are not. The
// seven entries are the same as the image rows of CTYPE(), so a new image type belongs in both
// lists.
bool image_ext(std::string_view ext) {
  static constexpr std::array<std::string_view, 7> IMAGE_EXT = {".png", ".jpg", ".jpeg", ".gif",
                                                                ".webp", ".svg", ".avif"};
  return std::find(IMAGE_EXT.begin(), IMAGE_EXT.end(), ext) != IMAGE_EXT.end();
}

// Compares the whole token, letter case included, so the caller has to trim and lower-case it
// first. A list of several policies has to be split before the call.
bool is_policy(std::string_view token) {
  static constexpr std::array<std::string_view, 8> POLICIES = {
      "no-referrer",   "no-referrer-when-downgrade", "same-origin",
      "origin",        "strict-origin",              "origin-when-cross-origin",
      "strict-origin-when-cross-origin", "unsafe-url"};
  return std::find(POLICIES.begin(), POLICIES.end(), token) != POLICIES.end();
}

// The match is exact, as in is_policy(), and each value returned is a token that is_policy()
// accepts. The views point at string literals, so they stay valid for the whole run.
std::string_view legacy_policy(std::string_view t) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> LEGACY = {{
      {"never", "no-referrer"},
      {"default", "strict-origin-when-cross-origin"},
      {"always", "unsafe-url"},
      {"origin-when-crossorigin", "origin-when-cross-origin"},
  }};
  for (const auto& [k, v] : LEGACY)
    if (k == t) return v;
  return {};
}

const Tables& tables() {
  // VARIES names the services whose addresses carry a version that the
  // service itself moves (tag managers, analytics, advertising, maps, fonts,
  // data collection, consent): pinning them with an integrity hash would
  // break the page. The host names chosen for the services named by host:
  // Facebook's script host connect.facebook.net, the Google Maps API
  // maps.googleapis.com, Microsoft Clarity clarity.ms, Google Fonts' style
  // sheets fonts.googleapis.com, Adobe Fonts use.typekit.net, Bunny Fonts
  // fonts.bunny.net, and the first two labels of Segment's CDN host,
  // cdn.segment.
  static const Tables t{
      Regex(R"(<meta[^>]+http-equiv\s*=\s*["']?content-security-policy["'\s>])", IGNORECASE | BYTES),
      Regex(R"(<meta[^>]+>)", IGNORECASE | BYTES),
      Regex(R"(http-equiv\s*=\s*["']?content-security-policy["'\s/>])", IGNORECASE | BYTES),
      Regex(R"(content\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))", IGNORECASE | BYTES),
      Regex(R"(<meta[^>]+name=.?referrer.?[^>]+content\s*=\s*["']([^"']*))", IGNORECASE),
      Regex(R"([A-Za-z][\w.-]*/v?\d+(\.\d+)*(?!\w)|\b\d+\.\d+(\.\d+)?\b)"),
      Regex(R"(max-age\s*=\s*"?(\d+))", IGNORECASE),
      Regex(R"(require-trusted-types-for\s+'script')", IGNORECASE),
      Regex(R"(frame-ancestors)", IGNORECASE),
      Regex(R"((@\d+\.\d+|/\d+\.\d+(\.\d+)?/|[-.]\d+\.\d+\.\d+(\.min)?\.(js|css)|[?&]v(er(sion)?)?=\d+\.\d))",
            IGNORECASE),
      Regex(R"((googletagmanager|google-analytics|googlesyndication|doubleclick|googleadservices|)"
            R"(connect\.facebook\.net|maps\.googleapis\.com|hotjar|clarity\.ms|fonts\.googleapis\.com|)"
            R"(use\.typekit\.net|fonts\.bunny\.net|cdn\.segment|cookiebot|onetrust))",
            IGNORECASE),
      Regex(R"(window\.open\(\s*['"](https?://[^'"]+)['"]([^)]*)\))"),
      Regex(R"(html|javascript|css)"),
  };
  return t;
}

}  // namespace checks::security
