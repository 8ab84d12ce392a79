// The group's constant tables and the readers several rules share: the
// doctype's rendering mode and the viewport declaration.
#include <algorithm>
#include <array>

#include "checks/markup_outline/markup_outline.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::markup_outline {

namespace {

// The names are lower case and the size is explicit. Raise it when adding a name: one entry too
// many does not compile, while a size that is too large leaves empty entries that would match an
// empty tag.
constexpr std::array<std::string_view, 28> OBSOLETE = {
    "applet", "acronym", "bgsound", "dir",   "frame",    "frameset", "noframes", "isindex", "keygen", "listing",
    "menuitem", "nextid", "noembed", "plaintext", "rb",  "rtc",      "strike",   "xmp",     "basefont", "big",
    "blink",  "center",  "font",    "marquee", "multicol", "nobr",   "spacer",   "tt"};

// The one system identifier that puts a page in quirks mode.
constexpr std::string_view QUIRKS_SYSTEM = "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";

// Prefixes are used because the listed identifiers stop before the language part: "-//w3c//dtd
// html 3.2//" also covers the form ending in "en". An empty s matches none of the tables, as they
// hold no empty entry.
bool starts_with_any(std::string_view s, const std::vector<std::string_view>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return s.starts_with(p); });
}

// "doctype", white space, the name, then optionally the public form (a
// quoted public identifier and maybe a quoted system identifier) or the
// system form. A quoted identifier runs to the next quote of its kind.
const core::regex::Regex& doctype_re() {
  // Group 1 is the name, 2 the public identifier, 3 the system identifier after a public one, and
  // 4 the system identifier of the system form. Groups 2 to 4 keep their quotes, and doctype_mode
  // relies on this numbering.
  static const core::regex::Regex re(
      R"(doctype\s+(\S+)(?:\s+public\s+("[^"]*"|'[^']*')(?:\s+("[^"]*"|'[^']*'))?|\s+system\s+("[^"]*"|'[^']*'))?)",
      core::regex::IGNORECASE | core::regex::DOTALL);
  return re;
}

// q must include both quotes, which groups 2 to 4 guarantee; a shorter string would break the
// length arithmetic.
std::string unquote(std::string_view q) { return std::string(q.substr(1, q.size() - 2)); }

}  // namespace

// The comparison is exact, so the tag has to arrive in lower case.
bool obsolete(std::string_view tag) {
  return std::find(OBSOLETE.begin(), OBSOLETE.end(), tag) != OBSOLETE.end();
}

// Entries must be lower case, because doctype_mode lowers the identifier before comparing, and
// each one is matched as a prefix.
const std::vector<std::string_view>& QUIRKS_PUBLIC() {
  static const std::vector<std::string_view> t = {
      "+//silmaril//dtd html pro v0r11 19970101//",
      "-//as//dtd html 3.0 aswedit + extensions//",
      "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
      "-//ietf//dtd html 2.0 level 1//",
      "-//ietf//dtd html 2.0 level 2//",
      "-//ietf//dtd html 2.0 strict level 1//",
      "-//ietf//dtd html 2.0 strict level 2//",
      "-//ietf//dtd html 2.0 strict//",
      "-//ietf//dtd html 2.0//",
      "-//ietf//dtd html 2.1e//",
      "-//ietf//dtd html 3.0//",
      "-//ietf//dtd html 3.2 final//",
      "-//ietf//dtd html 3.2//",
      "-//ietf//dtd html 3//",
      "-//ietf//dtd html level 0//",
      "-//ietf//dtd html level 1//",
      "-//ietf//dtd html level 2//",
      "-//ietf//dtd html level 3//",
      "-//ietf//dtd html strict level 0//",
      "-//ietf//dtd html strict level 1//",
      "-//ietf//dtd html strict level 2//",
      "-//ietf//dtd html strict level 3//",
      "-//ietf//dtd html strict//",
      "-//ietf//dtd html//",
      "-//metrius//dtd metrius presentational//",
      "-//microsoft//dtd internet explorer 2.0 html strict//",
      "-//microsoft//dtd internet explorer 2.0 html//",
      "-//microsoft//dtd internet explorer 2.0 tables//",
      "-//microsoft//dtd internet explorer 3.0 html strict//",
      "-//microsoft//dtd internet explorer 3.0 html//",
      "-//microsoft//dtd internet explorer 3.0 tables//",
      "-//netscape comm. corp.//dtd html//",
      "-//netscape comm. corp.//dtd strict html//",
      "-//o'reilly and associates//dtd html 2.0//",
      "-//o'reilly and associates//dtd html extended 1.0//",
      "-//o'reilly and associates//dtd html extended relaxed 1.0//",
      "-//sq//dtd html 2.0 hotmetal + extensions//",
      "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
      "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
      "-//spyglass//dtd html 2.0 extended//",
      "-//sun microsystems corp.//dtd hotjava html//",
      "-//sun microsystems corp.//dtd hotjava strict html//",
      "-//w3c//dtd html 3 1995-03-24//",
      "-//w3c//dtd html 3.2 draft//",
      "-//w3c//dtd html 3.2 final//",
      "-//w3c//dtd html 3.2//",
      "-//w3c//dtd html 3.2s draft//",
      "-//w3c//dtd html 4.0 frameset//",
      "-//w3c//dtd html 4.0 transitional//",
      "-//w3c//dtd html experimental 19960712//",
      "-//w3c//dtd html experimental 970421//",
      "-//w3c//dtd w3 html//",
      "-//w3o//dtd w3 html 3.0//",
      "-//webtechs//dtd mozilla html 2.0//",
      "-//webtechs//dtd mozilla html//",
  };
  return t;
}

const std::vector<std::string_view>& LIMITED_PUBLIC() {
  static const std::vector<std::string_view> t = {"-//w3c//dtd xhtml 1.0 frameset//",
                                                  "-//w3c//dtd xhtml 1.0 transitional//"};
  return t;
}

// For these two the mode depends on the system identifier: quirks without one, limited-quirks with
// one.
const std::vector<std::string_view>& HTML401_LOOSE() {
  static const std::vector<std::string_view> t = {"-//w3c//dtd html 4.01 frameset//",
                                                  "-//w3c//dtd html 4.01 transitional//"};
  return t;
}

// Expects the text from the word "doctype" on, without the angle brackets: a trailing bracket
// would become part of the name and give quirks. The result views a string literal, so it stays
// valid after the call. The tests run from the strictest mode to the mildest, and the first match
// decides.
std::string_view doctype_mode(std::string_view dt) {
  std::string t = core::text::strip(dt);
  if (t.empty()) return "quirks";
  auto m = doctype_re().match(t);
  if (!m) return "quirks";
  if (core::text::lower(m->view(1)) != "html") return "quirks";
  std::string pub, system;
  // Kept apart from system so that a quoted but empty identifier still counts as present. It is
  // set only after a public identifier, since the tests that read it also need pub.
  bool has_system = false;
  if (m->matched(2)) {
    pub = core::text::lower(unquote(m->view(2)));
    if (m->matched(3)) {
      has_system = true;
      system = core::text::lower(unquote(m->view(3)));
    }
  } else if (m->matched(4)) {
    // In the system form pub stays empty, so the public identifier tests below all fail and only
    // QUIRKS_SYSTEM can still change the mode.
    system = core::text::lower(unquote(m->view(4)));
  }
  if (system == QUIRKS_SYSTEM) return "quirks";
  // These three are compared whole, not as prefixes; "html" as a prefix would catch other
  // identifiers that merely begin with it.
  if (pub == "-//w3o//dtd w3 html strict 3.0//en//" || pub == "-/w3c/dtd html 4.0 transitional/en" || pub == "html")
    return "quirks";
  if (starts_with_any(pub, QUIRKS_PUBLIC())) return "quirks";
  // "-//W3C//DTD HTML 4.01 Transitional//EN" alone stops here with quirks. With a system
  // identifier after it, the same doctype passes on to the limited-quirks test below.
  if (!has_system && starts_with_any(pub, HTML401_LOOSE())) return "quirks";
  if (starts_with_any(pub, LIMITED_PUBLIC())) return "limited-quirks";
  if (has_system && starts_with_any(pub, HTML401_LOOSE())) return "limited-quirks";
  // Reached by a plain "doctype html", which has neither identifier, and by identifiers in none of
  // the tables, such as HTML 4.01 strict.
  return "no-quirks";
}

// XPath 1.0 has no lower-case function, so translate maps just the letters of the word, and
// "Viewport" matches as well. A tag without content adds an empty string, which keeps it in the
// count that many_viewports reports.
std::vector<std::string> viewports(const base::Document& d) {
  std::vector<std::string> out;
  for (base::Node m : base::xpath(d, "//meta[translate(@name,'VIEWPORT','viewport')='viewport']"))
    out.push_back(m.get("content").value_or(""));
  return out;
}

// Reads the document again on each call, unlike page_viewport, which can reuse a cached result.
std::optional<Viewport> vp(const base::Document& d) { return vp_of(viewports(d)); }

// Parses the first tag only. No value means that there is no tag, whereas an empty map means a tag
// whose content held no key; several rules treat the two differently.
std::optional<Viewport> vp_of(const std::vector<std::string>& v) {
  if (v.empty()) return std::nullopt;
  Viewport out;
  std::string_view s = v[0];
  size_t i = 0;
  while (true) {
    // Commas and semicolons both separate pieces. "width=device-width, initial-scale=1;" gives the
    // pieces for width and initial-scale, then an empty last piece that is skipped for having no
    // key.
    size_t j = s.find_first_of(",;", i);
    std::string_view piece = s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    size_t eq = piece.find('=');
    std::string key = core::text::strip(piece.substr(0, eq));
    if (!key.empty()) {
      // Only the first equals sign splits, so "a=b=c" gives the value "b=c". A piece without one
      // becomes a key with an empty value.
      std::string value = eq == std::string_view::npos ? "" : core::text::strip(piece.substr(eq + 1));
      // Assignment lets the last duplicate win: "width=500,width=device-width" ends as
      // device-width. Both sides are lowered, so rules can look up and compare in lower case.
      out[core::text::lower(key)] = core::text::lower(value);
    }
    if (j == std::string_view::npos) break;
    // After a trailing separator i equals the length of s, which substr still accepts, and the
    // next round ends the loop.
    i = j + 1;
  }
  return out;
}

// Looks at the first html element only. A false result is not final for the lightning sign, which
// is why min_scale also asks for the raw attributes.
bool is_amp(const base::Document& d) {
  auto h = base::xpath(d, "//html");
  if (h.empty()) return false;
  return h[0].has("amp") || h[0].has("\u26A1");
}

// Each id that run registers has an entry here, so a new rule needs a line in both places.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"HT-001", "nofollow directives"},
      {"HT-002", "outside <head>"},
      {"HT-003", "noscript"},
      {"HT-004", "Invalid HTML Elements"},
      {"HT-005", "Missing <head>"},
      {"HT-006", "Missing <body>"},
      {"HT-007", "prevents the user"},
      {"HT-008", "maximum-scale"},
      {"HT-009", "Multiple viewport"},
      {"HT-010", "viewport"},
      {"HT-011", "does not have a width"},
      {"HT-012", "specific width"},
      {"HT-013", "missing an initial-scale"},
      {"HT-014", "initial-scale is incorrect"},
      {"HT-015", "minimum-scale"},
      {"HT-017", "must have a lang"},
      {"HT-018", "<li> elements"},
      {"HT-019", "<ul> and <ol>"},
      {"HT-020", "aria-hidden"},
      {"HT-021", "<blink>"},
      {"HT-022", "valid value for the lang"},
      {"HT-023", "xml:lang"},
      {"HT-024", "<marquee>"},
      {"HT-025", "headers attribute"},
      {"HT-026", "data cells"},
      {"HT-030", "table hea"},
      {"HT-034", "Broken or invalid"},
      {"HT-035", "Preceding <html>"},
      {"HT-036", "doctype"},
      {"HT-037", "frames"},
      {"HT-040", "Obsolete"},
      {"HT-041", "favicon"},
      {"HT-042", "Empty src"},
  };
  return t;
}

// Covers only rules whose findings share one level. maxscale and init are absent because they
// attach "review" to single verdicts, depending on the number they read.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"HT-002", "review"}, {"HT-006", "review"}, {"HT-013", "review"}, {"HT-015", "review"}};
  return t;
}

}  // namespace checks::markup_outline
