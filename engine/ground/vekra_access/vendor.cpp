// Recognition of bot-protection services in one HTTP response.
#include <algorithm>

#include "core/text.h"
#include "vekra_access/body.h"
#include "vekra_access/vekra_access.h"

namespace vekra_access {

namespace {

using core::regex::IGNORECASE;
using core::regex::Regex;

// DataDome serves its CAPTCHA and device-check pages from this domain.
constexpr std::string_view DATADOME_CAPTCHA_HOST = "captcha-delivery.com";

// One set of compiled patterns that vendor() tries service by service. Those without IGNORECASE
// match the exact case, so the cookie patterns miss a name written in capitals.
struct Patterns {
  // The name has to open the cookie text or follow a ; or a comma, so a cookie called mydatadome
  // is not taken for it.
  Regex dd_cookie{R"((^|;\s*|,\s*)datadome=)"};
  // One word character and then the closing quote: 'rt':'c' is read, 'rt':'cc' gives no match and
  // leaves the kind at block.
  Regex dd_rt{R"('rt'\s*:\s*'(\w)')"};
  // The quote before t keeps this from matching inside 'rt'.
  Regex dd_t{R"('t'\s*:\s*'(\w+)')"};
  Regex px_body{R"(px-captcha|_pxAppId|perimeterx|/_px\d?/|human-challenge)", IGNORECASE};
  Regex px_cookie{R"((^|;\s*|,\s*)_px\w*=)"};
  Regex px_interactive{R"(px-captcha|Press & Hold)", IGNORECASE};
  Regex imperva_cdn{R"(incapsula|imperva)", IGNORECASE};
  Regex imperva_cookie{R"(visid_incap_|incap_ses_)"};
  Regex imperva_body{R"(Incapsula incident ID|_Incapsula_Resource)"};
  Regex akamai_server{R"(AkamaiGHost|AkamaiNetStorage)", IGNORECASE};
  Regex akamai_word{R"(Akamai)", IGNORECASE};
  // Akamai's error pages name errors.edgesuite.net or a reference number.
  Regex akamai_body{R"(errors\.edgesuite\.net|Reference #\d+\.[0-9a-f]+\.\d+)"};
  Regex cf_geo{R"(error code:? ?1009|banned the country or region)", IGNORECASE};
  Regex cf_mitigated{R"(challenge)", IGNORECASE};
  Regex cf_check{R"(<title>\s*Just a moment\.\.\.|cf-chl-|/cdn-cgi/challenge-platform/)"};
  Regex cf_human{R"(cf-turnstile|Verify you are human)", IGNORECASE};
  Regex cf_block{R"(Attention Required! \| Cloudflare|Sorry, you have been blocked|cf-error-details)"};
  Regex geo_page{R"(not available in your (country|region)|unavailable in your (country|region))", IGNORECASE};
};

// The patterns are compiled on the first call. C++ runs this initialisation once even when threads
// race for it, and the object is const afterwards.
const Patterns& rx() {
  static const Patterns p;
  return p;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Folds s alone, so lower_part must already be lower case or it is never found.
bool ascii_lower_contains(std::string_view s, std::string_view lower_part) {
  return contains(core::text::ascii_lower(s), lower_part);
}

// An absent header gives an empty string, so callers that must tell absent from empty ask
// has_header first.
std::string first(const HeaderMap& h, std::string_view name) {
  const auto& v = values(h, name);
  return v.empty() ? std::string() : v.front();
}

}  // namespace

// An entry keeps the place of its name's first appearance, and repeats in any case join it. The
// lower-cased keys are what lets values() compare names exactly.
HeaderMap header_map(const Headers& headers) {
  HeaderMap out;
  for (const auto& [name, value] : headers) {
    std::string low = core::text::lower(name);
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == low; });
    if (it == out.end()) {
      out.emplace_back(std::move(low), std::vector<std::string>{value});
    } else {
      it->second.push_back(value);
    }
  }
  return out;
}

// The result refers into h, or to a shared empty list when the name is absent, so h must outlive
// it unchanged.
const std::vector<std::string>& values(const HeaderMap& h, std::string_view name) {
  static const std::vector<std::string> none;
  for (const auto& e : h)
    if (e.first == name) return e.second;
  return none;
}

// Without a pattern mere presence counts, even with an empty value.
bool has_header(const HeaderMap& h, std::string_view name, const Regex* pat) {
  const auto& v = values(h, name);
  if (!pat) return !v.empty();
  for (const auto& value : v)
    if (pat->search(value)) return true;
  return false;
}

// The checks run in a fixed order and the first hit returns, so moving a block changes the answer
// for responses that carry marks of two services. Status is read in the last check alone: a 200
// page with a challenge script is still a hit.
VendorHit vendor(int status, const Headers& headers, std::string_view body) {
  const Patterns& p = rx();
  const HeaderMap h = header_map(headers);
  const std::string b = prepare_body(body);
  // Cookies are joined by a blank into one text for the patterns: "x=1;" and "datadome=abc" become
  // "x=1; datadome=abc", which dd_cookie accepts through its ; branch.
  std::string cookies;
  for (const auto& v : values(h, "set-cookie")) {
    if (!cookies.empty()) cookies += ' ';
    cookies += v;
  }

  if (has_header(h, "x-datadome") || has_header(h, "x-dd-b") || p.dd_cookie.search(cookies) ||
      contains(b, DATADOME_CAPTCHA_HOST)) {
    auto rt_m = p.dd_rt.search(b);
    auto t_m = p.dd_t.search(b);
    const std::string rt = rt_m ? rt_m->group(1) : "";
    const std::string t = t_m ? t_m->group(1) : "";
    std::string kind = "block";
    // A t of "bv" keeps the kind at block whatever rt says: 'rt':'c','t':'bv' is a block, 'rt':'c'
    // alone is interactive.
    if (t != "bv") {
      if (rt == "c")
        kind = "interactive";
      else if (rt == "i")
        kind = "challenge";
    }
    const std::string what = kind == "interactive" ? "a DataDome CAPTCHA page"
                             : kind == "challenge" ? "a DataDome device check page"
                                                   : "a DataDome block";
    std::string evidence = has_header(h, "x-datadome") ? "x-datadome: " + first(h, "x-datadome") + ", " + what : what;
    return {"DataDome", kind, evidence};
  }

  if (p.px_body.search(b) || p.px_cookie.search(cookies)) {
    return {"PerimeterX (HUMAN)", p.px_interactive.search(b) ? "interactive" : "block",
            "PerimeterX script or cookie"};
  }

  // x-iinfo counts by presence, while x-cdn needs a value naming the service; with another value
  // it proves nothing here.
  if (has_header(h, "x-iinfo") || has_header(h, "x-cdn", &p.imperva_cdn) || p.imperva_cookie.search(cookies) ||
      p.imperva_body.search(b)) {
    return {"Imperva", "block", has_header(h, "x-iinfo") ? "x-iinfo header" : "Incapsula cookie or incident page"};
  }

  if (has_header(h, "server", &p.akamai_server) || has_header(h, "akamai-grn") || p.akamai_body.search(b)) {
    return {"Akamai", "block",
            has_header(h, "server", &p.akamai_word) ? "server: AkamaiGHost" : "Akamai reference number"};
  }

  // The error text alone could come from any site, so a cf-ray header or the word cloudflare must
  // back it. Running before the block check makes a 1009 page with cf-error-details a geo refusal.
  if (p.cf_geo.search(b) && (has_header(h, "cf-ray") || ascii_lower_contains(b, "cloudflare"))) {
    return {"Cloudflare", "geo", "Cloudflare error 1009 (country or region banned)"};
  }

  if (has_header(h, "cf-mitigated", &p.cf_mitigated) || p.cf_check.search(b)) {
    // "Just a moment" outweighs the signs of a human check, so a page with both stays a challenge.
    const bool person = p.cf_human.search(b) && !contains(b, "Just a moment");
    return {"Cloudflare", person ? "interactive" : "challenge",
            has_header(h, "cf-mitigated") ? "cf-mitigated: challenge" : "Cloudflare challenge page (Just a moment...)"};
  }

  // A cf-ray header is no sign of a block by itself; it merely adds its first value to the
  // evidence once the page text has matched.
  if (p.cf_block.search(b)) {
    std::string evidence = "Cloudflare block page";
    if (has_header(h, "cf-ray")) evidence += ", cf-ray " + first(h, "cf-ray");
    return {"Cloudflare", "block", evidence};
  }

  // Reached when no service was recognised, hence the empty vendor; a 451 that bears a service's
  // mark has already returned above.
  if (status == 451 || p.geo_page.search(b)) {
    return {std::nullopt, "geo",
            status == 451 ? "status " + std::to_string(status) : "a 'not available in your country' page"};
  }
  return {};
}

}  // namespace vekra_access
