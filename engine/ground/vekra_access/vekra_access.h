// Site access: the identities a crawl can present (the user-agent table),
// recognition of bot-protection services in refused responses, the diagnosis
// of a refused or failed crawl start and its explanation in words, and the
// allowlist kit that a site's team pastes into its firewall or CDN.
//
// Everything here is a pure function of its arguments or a constant table
// built on first use and never changed, so any thread may call it at any
// time. Nothing catches: errors of the inputs reach the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/regex.h"

#ifndef VEKRA_BOT_PAGE
#error "VEKRA_BOT_PAGE (the crawler's information page) is a build setting; configure with CMake"
#endif

namespace vekra_access {

using core::Json;

// ---- User-agent table -------------------------------------------------------

struct AgentRow {
  std::string key;    // lower case, unique, compared exactly
  std::string label;  // display name
  std::string ua;     // the complete User-Agent value
  std::string token;  // robots.txt product token; "*" for browsers
};

// The 27 named identities in their fixed order; the first is the crawler's
// own, whose user agent is the crawler's UA itself.
const std::vector<AgentRow>& AGENTS();
// The keys of the browser rows (robots token "*"), in table order.
const std::vector<std::string>& BROWSERS();

// A crawl's request identity: key, display name, user agent, robots token.
struct Agent {
  std::string key, name, ua, token;
  bool operator==(const Agent&) const = default;
};

// The identity for a key of AGENTS, or for "custom" with the user's own text
// (white space runs folded to one blank, cut to 300 characters; the robots
// token is its leading run of [A-Za-z0-9_-], or "*" for none or "mozilla").
// Throws core::Error kind "ValueError": "unknown user agent: KEY", or "a
// custom user agent needs its text".
Agent agent(std::string_view key, std::optional<std::string_view> custom = std::nullopt);

// ---- Bot-protection vendors -------------------------------------------------

// Response headers in arrival order, repeats kept (Set-Cookie above all).
using Headers = std::vector<std::pair<std::string, std::string>>;
// Header map: lower-cased name -> that header's values in arrival order.
using HeaderMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

HeaderMap header_map(const Headers& headers);
// Whether h has `name` (no pat), or a value of it holding a match of pat (a
// pattern compiled to ignore case).
bool has_header(const HeaderMap& h, std::string_view name, const core::regex::Regex* pat = nullptr);
// The values of one name (lower case); empty when absent.
const std::vector<std::string>& values(const HeaderMap& h, std::string_view name);

// Only the first 200,000 bytes of a body are ever looked at.
inline constexpr size_t BODY_CAP = 200'000;

struct VendorHit {
  std::optional<std::string> vendor;    // "DataDome", "PerimeterX (HUMAN)", "Imperva", "Akamai", "Cloudflare"
  std::optional<std::string> kind;      // "block", "challenge", "interactive", "geo"
  std::optional<std::string> evidence;  // one line naming what was seen
  bool operator==(const VendorHit&) const = default;
};

// Which bot-protection service answered (status 0 when there was none), what
// kind of answer it gave and what shows it; all empty when nothing was found.
VendorHit vendor(int status, const Headers& headers, std::string_view body);

// ---- Refusal diagnosis ------------------------------------------------------

// The diagnosis map {"code", "vendor", "status", "kind", "evidence", "next"
// [, "agent"]} of a refused or failed start, or nullopt when the response is
// no refusal. status 0 means no response arrived (error says why).
std::optional<Json> diagnose(int status, const Headers& headers, std::string_view body,
                             std::string_view agent_name = "VekraBot", bool robots_blocked = false,
                             std::string_view error = {});

// ---- TLS failures -----------------------------------------------------------

// What a failed secure connection was, read from libcurl's error text (which
// carries the certificate's verify result or the handshake's alert):
// "expired", "not_yet_valid", "self_signed", "untrusted" (an issuer this
// computer does not trust), "name" (made out for another host name),
// "protocol" (only a TLS version older than 1.2 offered), or "other".
std::string tls_cause(std::string_view error);
// The diagnosis of a crawl that met a failed secure connection: {"code":
// "tls", "vendor": null, "status": 0, "kind": null, "evidence", "next":
// ["check_url"], "tls": tls_cause(error)}. describe words it by "tls".
Json tls_failure(std::string_view error, std::string_view evidence);

// ---- Access explanation -----------------------------------------------------

// For stored responses [{"status": ...}, ...]: when none has an integer status
// below 400, the diagnosis of the most frequent status; else null.
Json from_responses(const Json& pages);

// The access report of a diagnosis: the input's entries plus the cleaned
// "evidence", "head", "text", "steps" [{"key", "text", "button"}] and
// "agent". Never changes d; describe(describe(d, s), s) == describe(d, s).
Json describe(const Json& d, std::string_view start = {});

// ---- Allowlist kit ----------------------------------------------------------

inline constexpr std::string_view HEADER_NAME = "X-Vekra-Allow";
inline constexpr std::string_view BOT_PAGE = VEKRA_BOT_PAGE;

// The crawler's own identity, named in the user-agent table and the kit; the
// crawler sends it (vekra_crawl::UA is this one).
inline constexpr std::string_view CRAWLER_VERSION = "0.1.0";
inline const std::string CRAWLER_UA =
    "VekraBot/" + std::string(CRAWLER_VERSION) + " (+" + std::string(BOT_PAGE) + ")";

// A fresh allowlist value: 32 bytes of the operating system's secure random
// source, URL-safe Base64 without padding (43 characters). Throws
// core::Error kind "OSError" when the random source fails.
std::string new_secret();

// Whether a header name may carry the allowlist value: 1 to 63 ASCII letters,
// digits and hyphens, not starting with a hyphen, and not one of host,
// cookie, user-agent, authorization, content-length in any case.
bool valid_name(std::optional<std::string_view> name);

struct Rule {
  std::string key, title, text;
};

// The six ready-to-paste rules for a host, a header name and its value, in
// the order cloudflare, akamai, imperva, datadome, fastly, useragent.
std::vector<Rule> rules(std::string_view host, std::string_view name, std::string_view value);

}  // namespace vekra_access
