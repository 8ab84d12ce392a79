// The group's constant tables and the robots directive functions.
#include <algorithm>

#include "checks/indexation/indexation.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::indexation {

using core::regex::IGNORECASE;
using core::regex::Regex;

// Supplies the group's rule identifiers, word lists and patterns, and the functions that read
// robots directives and addresses. Each table is a function-local static built on its first call,
// so one can draw on another whatever the order of initialisation: tables() reads
// LEAKY_SUFFIXES(), and split_directives() reads tables(). Directive text goes through
// split_directives(), then spaced(), then tokens(), and has() counts the values that name a word.
// origin() reduces a URL to scheme, host and port, while Lead keeps the text up to the authority's
// end so that a prefix comparison can stand in for another split.
const std::vector<base::RuleText>& EXPECT() {
  // The identifiers here and in ORDER() must form the same set, each listed once, so a new rule
  // needs an entry in both. A trailing B makes a separate rule: IN-001 and IN-001B have their own
  // texts.
  static const std::vector<base::RuleText> t = {
      {"IN-001", "noscript"},          {"IN-001B", "Broken internal"},
      {"IN-002", "includes an image"}, {"IN-004", "invalid HTML"},
      {"IN-005", "multiple <title>"},  {"IN-006", "Not First"},
      {"IN-069", "not the first"},     {"IN-090", "Base URL malformed"},
      {"IN-009", "relative"},          {"IN-010", "malformed"},
      {"IN-011", "loop"},              {"IN-015", "outside of head"},
      {"IN-016", "different internal"}, {"IN-017", "disallowed"},
      {"IN-018", "noindex URL"},       {"IN-019", "redirecting"},
      {"IN-020", "5XX"},               {"IN-021", "Not Found"},
      {"IN-022", "another canonicalized"}, {"IN-023", "external"},
      {"IN-024", "homepage"},          {"IN-025", "HTTP version"},
      {"IN-026", "instead of a 301"},  {"IN-026B", "both HTTP and HTTPS"},
      {"IN-027", "HTML and HTTP header"}, {"IN-028", "noindex, nofollow"},
      {"IN-029B", "Conflicting language"}, {"IN-030", "Disallowed image"},
      {"IN-031", "JavaScript"},        {"IN-032", "Style Sheet"},
      {"IN-036", "noindex and nofollow"}, {"IN-039", "translated"},
      {"IN-040", "Disallowed URLs"},   {"IN-043", "via a canonical"},
      {"IN-044B", "noindex,follow"},   {"IN-045B", "via a redirect"},
      {"IN-046B", "isolated URLs"},    {"IN-047", "outside of"},
      {"IN-048", "Mismatched canonical"}, {"IN-049", "Mismatched noindex"},
      {"IN-091", "<body> start tag"},  {"IN-092", "<head> start tag"},
      {"IN-052", "Missing Canonical"}, {"IN-053", "charset"},
      {"IN-054", "language declaration"}, {"IN-093", "viewport"},
      {"IN-057", "Multiple <body>"},   {"IN-058", "Multiple <head>"},
      {"IN-059", "Multiple base"},     {"IN-060", "Multiple canonical"},
      {"IN-061", "nofollow directives"}, {"IN-062", "noindex directives"},
      {"IN-094", "rel=next"},          {"IN-063", "mismatched base"},
      {"IN-064", "mismatched canonical"}, {"IN-095", "Nofollow directive"},
      {"IN-065", "Nofollow in HTML"},  {"IN-096", "NoImageIndex"},
      {"IN-097", "Noindex directive"}, {"IN-067", "Noindex in HTML"},
      {"IN-098", "non-200"},           {"IN-099", "non-indexable"},
      {"IN-100", "'none'"},            {"IN-101", "NoSnippet"},
      {"IN-102", "NoTranslate"},       {"IN-103", "loops back"},
      {"IN-104", "crawlable"},         {"IN-007", "question mark"},
      {"IN-008", "more than three"},   {"IN-009B", "Paginated parameter"},
      {"IN-010B", "repetitive parameters"}, {"IN-011B", "search or filter"},
      {"IN-012B", "sort parameters"},  {"IN-105", "reciprocate"},
      {"IN-106", "Unavailable_After"}, {"IN-107", "no internal"},
      {"IN-015B", "double"},           {"IN-072B", "GET search"},
      {"IN-016B", "Google Analytics"}, {"IN-017B", "Tag Manager"},
      {"IN-018B", "analytics tag"},    {"IN-020B", "Non-ASCII"},
      {"IN-021B", "repetitive elements"}, {"IN-022B", "repetitive path"},
      {"IN-023B", "underscore"},       {"IN-024B", "upper case"},
      {"IN-025B", "whitespace"},       {"IN-073B", "only has nofollow"},
      {"IN-027B", "bookmark"},         {"IN-028B", "115"},
      {"IN-074B", "Fragment Tag"},     {"IN-075B", "AJAX Crawling Scheme URLs"},
      {"IN-076", "invalid HTML attributes"}, {"IN-077", "beyond rel"},
      {"IN-078", "soft 404 phrases"},  {"IN-079", "session ID"},
      {"IN-080", "tracking parameters"}, {"IN-081", "Fragment"},
      {"IN-082", "Invalid Attribute"}, {"IN-083", "Soft 404 Pages"},
      {"IN-084", "noodp"},             {"IN-088", "GA Tracking"},
      {"IN-089", "Resource Over 2MB"}, {"IN-038", "2MB"},
      {"IN-108", "invalid syntax"},    {"IN-109", "Base tag"},
      {"IN-111", "misspelled"},        {"IN-114", "punctuation"},
      {"IN-115", "hyphens"},           {"RO-001", "unreachable"},
      {"TE-036", "Crawl-delay"},       {"IN-118", "error and debug"},
      {"IN-119", "noydir"},            {"IN-120", "5xx"},
      {"IN-121", "template code"},     {"IN-122", "staging"},
      {"IN-123", "SafeSearch"},
  };
  return t;
}

// Covers only some rules: IN-122 as fail and 21 others as review. Each identifier must also stand
// in EXPECT().
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = [] {
    std::vector<base::RuleText> v{{"IN-122", "fail"}};
    for (std::string_view id : {"IN-031", "IN-032", "IN-030", "IN-095", "IN-096", "IN-097", "IN-100", "IN-101",
                                "IN-102", "IN-011B", "IN-012B", "IN-072B", "IN-078", "IN-083", "IN-024", "IN-091",
                                "TE-036", "IN-009B", "IN-018B", "IN-119", "IN-123"})
      v.push_back({id, "review"});
    return v;
  }();
  return t;
}

// Follows subject rather than number, so IN-069 comes right after IN-006 and IN-026B before
// IN-026; sorting the list would lose that.
const std::vector<std::string_view>& ORDER() {
  static const std::vector<std::string_view> t = {
      // head, noscript and canonical form
      "IN-001", "IN-002", "IN-004", "IN-005", "IN-006", "IN-069", "IN-090", "IN-009", "IN-010", "IN-011", "IN-015",
      "IN-016", "IN-017",
      // canonical targets
      "IN-018", "IN-019", "IN-020", "IN-021", "IN-022", "IN-023", "IN-024",
      // protocol variants
      "IN-025", "IN-026B", "IN-026",
      // header, directives, language, blocked resources, disallowed URLs
      "IN-027", "IN-028", "IN-029B", "IN-030", "IN-031", "IN-032", "IN-036", "IN-039", "IN-040",
      // reachability
      "IN-043", "IN-044B", "IN-045B", "IN-073B", "IN-046B",
      // robots directives and head elements
      "IN-047", "IN-048", "IN-049", "IN-091", "IN-092", "IN-052", "IN-053", "IN-054", "IN-093", "IN-057", "IN-058",
      "IN-059", "IN-063", "IN-060", "IN-064", "IN-061", "IN-062", "IN-094", "IN-065", "IN-067", "IN-095", "IN-096",
      "IN-097", "IN-100", "IN-101", "IN-102", "IN-084", "IN-119", "IN-118", "IN-121", "IN-123", "IN-111", "IN-106",
      // pagination
      "IN-098", "IN-099", "IN-103", "IN-105", "IN-104", "IN-107",
      // URL hygiene and link addresses
      "IN-007", "IN-008", "IN-009B", "IN-010B", "IN-011B", "IN-012B", "IN-079", "IN-015B", "IN-021B", "IN-022B",
      "IN-023B", "IN-024B", "IN-028B", "IN-114", "IN-115", "IN-080", "IN-088", "IN-020B", "IN-025B", "IN-075B",
      "IN-027B",
      // canonical attributes, soft errors, tags, search forms, sizes, base
      "IN-074B", "IN-076", "IN-082", "IN-077", "IN-081", "IN-078", "IN-083", "IN-016B", "IN-017B", "IN-018B",
      "IN-072B", "IN-038", "IN-089", "IN-109",
      // links as a whole and robots.txt
      "IN-001B", "IN-120", "IN-122", "RO-001", "IN-108", "TE-036",
  };
  return t;
}

// Directives that are complete as a single word. Entries must be lower case, because known()
// lowers the word before it looks here.
const std::vector<std::string_view>& ROBOTS_OK() {
  static const std::vector<std::string_view> t = {
      "all",         "index",        "follow",    "noindex",   "nofollow", "none",  "nosnippet",
      "indexifembedded", "notranslate", "noimageindex", "noarchive", "nocache", "noodp", "noydir",
      "nositelinkssearchbox"};
  return t;
}

// Directives that count only with a colon after the name. known() compares the lowered text before
// the first colon, so entries carry neither colon nor value.
const std::vector<std::string_view>& ROBOTS_KEYED() {
  static const std::vector<std::string_view> t = {"max-snippet", "max-image-preview", "max-video-preview",
                                                  "unavailable_after"};
  return t;
}

// Any text matched by the two error-message patterns in tables() contains at least one of these,
// in this exact case: "Fatal error" and "Parse error" through "error", an ORA number through
// "ORA-". A new alternative in those patterns needs a word here to keep that true.
const std::vector<std::string_view>& DEBUG_WORDS() {
  static const std::vector<std::string_view> t = {"error",      "Warning",   "Notice",   "Deprecated",
                                                  "Stack trace:", "Traceback (most recent", "Uncaught ",
                                                  "SQLSTATE[",  "SQL syntax", "OLE DB",   "ORA-"};
  return t;
}

// Vercel, Netlify, Heroku, Cloudflare Pages, Kinsta, Shopify, Webflow, Azure
// App Service, WP Engine (two) and ngrok (two).
const std::vector<std::string_view>& LEAKY_SUFFIXES() {
  // Plain text without a leading dot; tables() escapes each entry and puts the dot in front, so
  // farm.vercel.app matches while vercel.app alone does not.
  static const std::vector<std::string_view> t = {
      "vercel.app",   "netlify.app",       "herokuapp.com", "pages.dev",           "kinsta.cloud", "myshopify.com",
      "webflow.io",   "azurewebsites.net", "wpengine.com",  "wpenginepowered.com", "ngrok.io",     "ngrok-free.app"};
  return t;
}

const Tables& tables() {
  static const Tables t = [] {
    std::string suffixes;
    // The bar goes between entries only. A leading one would add an empty alternative, and the
    // staging pattern would then match every host that ends in a dot.
    for (auto s : LEAKY_SUFFIXES()) suffixes += (suffixes.empty() ? "" : "|") + core::regex::escape(s);
    // The patterns are matched to the members of Tables by position, so two swapped entries would
    // still compile. In the staging pattern a word such as dev must start a label, may run on only
    // after a digit, underscore or hyphen, and needs a dot behind it: dev2.example.com and
    // stage-eu.example.com match, devices.example.com and shop.dev do not. The private 172 range
    // is limited to 16 through 31.
    return Tables{
        Regex(R"(^(sid|sessionid|session_id|jsessionid|phpsessid|aspsessionid\w*|cfid|cftoken)$)", IGNORECASE),
        Regex(R"(^(utm_\w+|gclid|gclsrc|dclid|fbclid|msclkid|mc_cid|mc_eid|_ga|_gl|yclid|_hsenc|_hsmi|igshid|ttclid|twclid|wbraid|gbraid)$)",
              IGNORECASE),
        Regex(R"(^(utm_\w+|_ga|_gl)$)", IGNORECASE),
        Regex(R"(^(q|s|query|search|keyword|keywords|filter|filters|f|facet|brand|color|colour|size|price|min_price|max_price)$|^filter_)",
              IGNORECASE),
        Regex(R"(^(sort|sortby|sort_by|order|orderby|order_by|dir|direction)$)", IGNORECASE),
        Regex(R"(page not found|not found|\berror\s*404\b|\b404\s*(error|page|not found)\b|no longer available|doesn.t exist|does not exist|nothing (was )?found|no results found|page (is )?unavailable)",
              IGNORECASE),
        Regex(R"(((Fatal error|Parse error|Warning|Notice|Deprecated|Catchable fatal error)\s*:[^\n]{0,300}? in \S+\.php on line \d+|Stack trace:\s*#0|Traceback \(most recent call last\):\s*File \"))"),
        Regex(R"((Traceback \(most recent call last\)|Uncaught (Exception|Error|TypeError)\b|SQLSTATE\[\w+\]|You have an error in your SQL syntax|Microsoft OLE DB Provider|ORA-\d{5}))"),
        Regex(R"(\b(G-[A-Z0-9]{6,12}|UA-\d{4,10}-\d{1,4})\b)"),
        Regex(R"(\bGTM-[A-Z0-9]{4,9}\b)"),
        Regex(R"(^\s*(mon|tue|wed|thu|fri|sat|sun)[a-z]*\s*$)", IGNORECASE),
        Regex(R"(^(?:localhost|127\.\d+\.\d+\.\d+|0\.0\.0\.0|10\.\d+\.\d+\.\d+|192\.168\.\d+\.\d+|172\.(?:1[6-9]|2\d|3[01])\.\d+\.\d+)$)"
              R"(|(?:^|\.)(?:staging|stage|stg|dev|devel|develop|development|qa|uat|preprod|pre-prod|sandbox|test|testing)(?:[\d_-][\w-]*)?\.)"
              R"(|\.(?:local|localhost|test|internal)$)"
              R"(|\.(?:)" + suffixes + ")$",
              IGNORECASE),
    };
  }();
  return t;
}

// ---- robots directive text ----

namespace {
// Exact, case-sensitive search; callers lower the word first.
bool in(const std::vector<std::string_view>& set, std::string_view w) {
  return std::find(set.begin(), set.end(), w) != set.end();
}
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

// Cuts at commas, strips each piece and keeps its case. A date such as "Friday, 25 Jun 2027" has a
// comma of its own, so the piece after a bare weekday is glued back: "noindex, unavailable_after:
// Friday, 25 Jun 2027" is cut in three and returned as two.
std::vector<std::string> split_directives(std::string_view v) {
  std::vector<std::string> out;
  for (const std::string& piece : core::text::split(v, ",")) {
    std::string p = core::text::strip(piece);
    if (!out.empty()) {
      const std::string& last = out.back();
      size_t colon = last.find(':');
      // Both the name and a colon are needed; "unavailable_after Friday, x" stays two directives.
      if (colon != std::string::npos && starts(core::text::lower(last), "unavailable_after")) {
        std::string_view after = std::string_view(last).substr(colon + 1);
        // The pattern accepts a weekday and nothing else after the colon. Once "25 Jun 2027" has
        // been joined it no longer matches, so a following "nofollow" starts its own directive.
        if (tables().WEEKDAY.search(after)) {
          // Runs before the empty check below, so "unavailable_after: Monday," becomes
          // "unavailable_after: Monday, " with nothing after the blank. The append may move the
          // string's storage, so the view in after must not be used past this point.
          out.back() += ", " + p;
          continue;
        }
      }
    }
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

// Ignores case but not blanks: " noindex" and "max-snippet :5" are unknown. The value behind the
// colon is never looked at, so "max-snippet:" passes with nothing after it.
bool known(std::string_view w) {
  if (in(ROBOTS_OK(), core::text::lower(w))) return true;
  size_t colon = w.find(':');
  return colon != std::string_view::npos && in(ROBOTS_KEYED(), core::text::lower(w.substr(0, colon)));
}

// Recognises directives separated by blanks instead of commas. It gives the words only if there
// are at least two and each is known; otherwise the caller keeps the text whole. "max-snippet: 20"
// splits into "max-snippet:", which is known, and "20", which is not, so it stays one directive.
std::optional<std::vector<std::string>> spaced(std::string_view t) {
  std::vector<std::string> words = core::text::split(t);
  if (words.size() < 2) return std::nullopt;
  for (const auto& w : words)
    if (!known(w)) return std::nullopt;
  return words;
}

// Flattens all values into one lower-case list, in order and with duplicates. Lowering comes last,
// as split_directives() and spaced() both return the text in its own case.
std::vector<std::string> tokens(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values)
    for (const auto& piece : split_directives(v)) {
      if (auto words = spaced(piece)) {
        for (const auto& w : *words) out.push_back(core::text::lower(w));
      } else {
        out.push_back(core::text::lower(piece));
      }
    }
  return out;
}

// Counts the values that contain the directive, not its occurrences; the break stops at the first
// hit in each value. The word must be lower case and without a colon, since it is compared with
// the stripped, lowered name: "max-snippet :5" counts for "max-snippet".
int has(const std::vector<std::string>& values, std::string_view word) {
  int n = 0;
  for (const auto& v : values)
    for (const auto& t : tokens({v}))
      if (core::text::strip(std::string_view(t).substr(0, t.find(':'))) == word) {
        ++n;
        break;
      }
  return n;
}

// ---- addresses ----

Origin origin(std::string_view u) {
  Origin o;
  auto p = core::url::split(u);
  // A URL that cannot be split gives a default Origin.
  if (!p) return o;
  o.scheme = core::text::lower(p->scheme);
  o.host = core::url::hostname(*p);
  if (p->has_port && !p->port.empty()) {
    bool digits = std::all_of(p->port.begin(), p->port.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    // Digits only and at most five of them keep std::stoi from throwing: the largest value it can
    // meet is 99999.
    if (digits && p->port.size() <= 5) {
      int n = std::stoi(p->port);
      // Too large for a port: it stays unset rather than falling back to the default, so the
      // origin differs from that of the same address without a port.
      if (n > 65535) return o;
      // Port 0 is not stored; the scheme's default applies instead.
      if (n != 0) {
        o.port = n;
        return o;
      }
    } else {
      return o;
    }
  }
  // Other schemes, such as ftp, leave the port unset.
  if (o.scheme == "http") o.port = 80;
  else if (o.scheme == "https") o.port = 443;
  return o;
}

// A failed split gives an empty Lead, which holds no URL.
Lead Lead::of(std::string_view u) {
  const auto p = core::url::split(u);
  return p ? of(u, *p) : Lead();
}

// For callers that have already split the URL; p must be the parts of this same u.
Lead Lead::of(std::string_view u, const core::url::Parts& p) {
  Lead l;
  if (!p.has_authority || p.scheme.empty()) return l;
  std::string text = p.scheme + "://" + core::url::netloc(p);
  // The parts give the text back only when the URL was read as written
  // (nothing cleaned away before its authority's end).
  if (u.substr(0, text.size()) != text) return l;
  // The rebuilt text must reach the end of the authority in u, so the next character has to open a
  // path, query or fragment, or the URL must end there.
  if (u.size() > text.size() && std::string_view("/?#").find(u[text.size()]) == std::string_view::npos) return l;
  l.text = std::move(text);
  return l;
}

bool Lead::holds(std::string_view u) const {
  const size_t n = text.size();
  if (!n || u.size() < n || u.compare(0, n, text) != 0) return false;
  if (u.size() > n && u[n] != '/' && u[n] != '?' && u[n] != '#') return false;
  // split() cleans a URL padded with blanks or holding tabs or line breaks.
  if (static_cast<unsigned char>(u.back()) <= 0x20) return false;
  // Starts at n because everything before it already equals the lead's text.
  for (size_t i = n; i < u.size(); ++i)
    if (u[i] == '\t' || u[i] == '\r' || u[i] == '\n') return false;
  return true;
}

}  // namespace checks::indexation
