// The indexation check group: 117 rules on what decides whether and how a
// page is indexed (canonicals and their targets, robots directives in meta
// tags, headers and robots.txt, protocol variants, reachability through the
// link graph, size limits, broken and staging links, robots.txt itself).
//
// The runner reads group() (EXPECT, SEVERITY and run). The directive
// functions and the other helpers below are pure and thread-safe; the tables
// are built once on first use and never changed. run() is called on the
// runner's main thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"
#include "core/regex.h"
#include "core/url.h"

namespace checks::indexation {

// The rule table: identifier -> key phrase of the rule's library title
// (117 rows, in the catalogue's order).
const std::vector<base::RuleText>& EXPECT();
// The rules with a severity of their own (22 rows).
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// Every rule identifier in the order run registers it (117).
const std::vector<std::string_view>& ORDER();

// The group's results for one crawl, in registration order. Rules whose
// page tests this group does not carry yet are left out.
base::GroupResults run(base::Crawl& c);
// The same, with unavailable_after dates judged against `now` (seconds
// since the epoch, UTC) instead of the clock.
base::GroupResults run_on(base::Crawl& c, std::optional<double> now);

// ---- tables ----
struct Tables {
  core::regex::Regex SESSION, TRACKING, GA_TRACK, SEARCH, SORT, SOFT404, DEBUG, DEBUG_CODES, GA_ID, GTM_ID,
      WEEKDAY, LEAKY;
};
const Tables& tables();
// The robots directives that stand alone, and those that carry a value after
// a colon (both lower case).
const std::vector<std::string_view>& ROBOTS_OK();
const std::vector<std::string_view>& ROBOTS_KEYED();
// Texts that betray error or debug output in a page.
const std::vector<std::string_view>& DEBUG_WORDS();
// The hosting and tunnelling suffixes LEAKY knows, without the leading dot.
const std::vector<std::string_view>& LEAKY_SUFFIXES();

// ---- robots directive text ----
// The directives of one robots meta content or X-Robots-Tag value, trimmed,
// in order; an unavailable_after date whose weekday is followed by a comma
// is kept whole.
std::vector<std::string> split_directives(std::string_view v);
// Whether w is a standalone directive, or a keyed one written with its colon.
bool known(std::string_view w);
// The words of t when it is several known directives separated by blanks
// instead of commas; none otherwise.
std::optional<std::vector<std::string>> spaced(std::string_view t);
// Every directive of every value, lower case, in order.
std::vector<std::string> tokens(const std::vector<std::string>& values);
// How many of the values hold the (lower-case) directive word.
int has(const std::vector<std::string>& values, std::string_view word);

// ---- addresses ----
// (scheme, host, port) of a URL: scheme and host in lower case; the port as
// written, else 80 for http and 443 for https, else none; none too when the
// written port is not a valid number.
struct Origin {
  std::string scheme, host;
  std::optional<int> port;
  bool operator==(const Origin&) const = default;
};
Origin origin(std::string_view u);

// The scheme and authority of a URL as written, up to its path
// ("https://a.test:8080"). A URL that begins with them, followed by "/",
// "?", "#" or nothing, and that holds no tab or line break and ends in no
// blank, splits to the same scheme, userinfo, host and port: its origin,
// host and scheme are the first URL's, without splitting it. Empty (holding
// no URL) when the URL does not split or its parts do not give its text back.
struct Lead {
  std::string text;
  static Lead of(std::string_view u);
  // The same from u's parts as split() gives them.
  static Lead of(std::string_view u, const core::url::Parts& parts);
  bool holds(std::string_view u) const;
};

// Whether a link target's host is a staging, development, local or preview
// host of a site whose own host (lower case, without "www.") is `own`.
// Throws core::Error when the URL cannot be split.
bool leaky(std::string_view url, std::string_view own);
// The same for a URL's host as core::url::hostname gives it.
bool leaky_host(std::string_view host, std::string_view own);

// The syntax problems of a robots.txt text, in line order, each beginning
// with "line " and the line's number.
std::vector<std::string> robots_lines(std::string_view txt);

// What lies past the first `cut` bytes of a raw HTML body (text, links, the
// canonical, structured data): "past the first 2MB: ..." or "" when nothing
// of note lies there. Pattern limits make it throw core::Error.
std::string past_cut_text(std::string_view raw, size_t cut);
inline constexpr size_t CUT = 2097152;

// ---- shown text, debug output and template leaks ----
// Element names whose content is code rather than running text, and those
// together with the prose elements a page may merely write about code in.
using NameSet = std::vector<std::string_view>;
const NameSet& QUOTED();
const NameSet& PROSE();
// Every text of the element or document that lies inside no element of
// `skip` (comments never count; the text after a skipped element or a
// comment does), in document order, joined with nothing between.
std::string shown_text(const core::html::Node& root, const NameSet& skip);
std::string shown_text(const base::Document& d, const NameSet& skip);
// root.text_content() and shown_text(root, QUOTED()), read in one walk of
// the tree.
struct Texts {
  std::string all;
  // The shown text: `all` itself when the walk skipped none of the text
  // (most pages), so a page's text of megabytes is held once.
  const std::string& shown() const { return shown_is_all ? all : shown_text; }
  std::string shown_text;
  bool shown_is_all = false;
};
Texts all_and_shown_text(const core::html::Node& root);
// How many words core::text::split_views(s, most) gives, without making
// them: the runs of characters that are not white space, up to `most`.
size_t words_up_to(std::string_view s, size_t most);
// The error or debug output a page shows ("" when none).
std::string debug_output(const base::Document* d);
// Unfilled template code or a bare placeholder element a page shows; a
// double-brace token on a page that carries a client framework's markers
// comes with the severity "review".
base::Verdict template_leak(const base::Document* d);
// A rating label (meta elements, then the Rating header values) or an age
// gate in place of the page.
std::string explicit_label(const base::Document& d, const std::vector<std::string>& rating_headers);

// ---- URLs ----
// The query parameters of a URL as stored: tabs and line breaks removed,
// the fragment cut off, the pairs of the query after the first "?".
std::vector<std::pair<std::string, std::string>> qs(std::string_view u);
// The parameters of an href as written (trimmed, split by the generic
// syntax).
std::vector<std::pair<std::string, std::string>> href_q(std::string_view h);
// Whether the path, query or fragment of an href as written holds a
// character outside ASCII (mail, phone, script and data links never do).
bool raw_non_ascii(std::string_view h);
// The non-empty segments of a URL's path, as written.
std::vector<std::string> segs(std::string_view u);
// The non-numeric segments that occur more than once, each once, sorted.
std::vector<std::string> repeated(std::string_view u);
// "path repeats /a/b/" for the shortest, leftmost block of segments
// repeated right after itself (not all numeric); "" when none.
std::string rep_path(std::string_view u);
// The URL rules that read nothing but the URL: "" when it passes.
std::string question_marks(std::string_view u);    // IN-007
std::string many_params(std::string_view u);       // IN-008
std::string page_param(std::string_view u);        // IN-009B
std::string repeated_params(std::string_view u);   // IN-010B
std::string double_slash(std::string_view u);      // IN-015B
std::string underscore(std::string_view u);        // IN-023B
std::string long_url(std::string_view u);          // IN-028B
std::string punctuation(std::string_view u);       // IN-114
std::string stray_hyphen(std::string_view u);      // IN-115
// The parameter names of u that the pattern matches, in query order.
std::vector<std::string> names_matching(std::string_view u, const core::regex::Regex& re);

// ---- page markup ----
// The canonical link elements of a document.
std::vector<core::html::Node> canon_el(const base::Document& d);
// IN-076: restricting attributes on the canonical element and on Link
// header canonicals (their parameter maps).
std::string bad_attrs(const base::Document& d,
                      const std::vector<std::map<std::string, std::string, std::less<>>>& header_params);
std::string extra_attrs(const base::Document& d);     // IN-077
std::string canon_fragment(const base::Document& d);  // IN-081
std::string soft_404(const base::Document& d);        // IN-078
// The texts of //title[not(ancestor::svg) and not(ancestor::math)]//text()
// | //h1//text(), in document order, joined with a space.
std::string title_h1_text(const base::Document& d);
std::string fragment_meta(const base::Document& d);   // IN-074B
// IN-109: a base element that sends relative or fragment links elsewhere.
std::string base_other(std::string_view u, const base::Document& d);

// ---- analytics tags ----
// The lines of a raw body that name an analytics or tag-manager marker.
std::string tag_text(std::string_view raw);
// The identifiers of the pattern in a page's tag text that stand whole: not
// followed by "-" or ":" and a letter (the head of a longer name) and not
// inside a URL's #fragment, in order. The pattern alone would read anchors
// such as "#G-POLLABLE-RETURN-WOULD-BLOCK:CAPS" as analytics IDs.
std::vector<std::string> whole_ids(std::string_view t, const core::regex::Regex& pattern);
// Whether the tag text names an analytics or tag-manager identifier.
bool names_tag_id(std::string_view t);
// The finding for a page's tag text: more than one identifier, or one
// loaded twice by a loader pattern ("" otherwise).
std::string tag_ids(std::string_view t, const core::regex::Regex& pattern,
                    const std::vector<const core::regex::Regex*>& loaders, std::string_view label);

}  // namespace checks::indexation
