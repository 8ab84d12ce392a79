// The reading check group: how well a page can be read and quoted by people
// and by AI answer engines. This header holds the group's numbers, texts and
// answer schema, its page helpers and its page probes.
//
// A probe looks at one parsed page and gives nothing (the page is no
// candidate) or a pair of texts: the finding (one short line saying what it
// saw) and the excerpt (the page text an AI reader answers from, cut by
// clip). Probes keep no state and catch no error of their own: an error that
// leaves a probe means "no result" to its caller. Probes that read the
// stored title (p_definition, p_comparison, p_trouble, p_explain, p_steps)
// throw when the crawl has no response record for the page.
//
// Text is UTF-8; every length, count and cut is in code points. Patterns run
// under the regular-expression match limits: a search that passes them
// counts as no match.
//
// Thread-safety: the tables are built once on first use and never change,
// except LONG, which set_long writes before a run's probes start (an atomic).
// The helpers and probes are pure; a document is used by one thread at a
// time. jsonld, types, main_el and body_text of a document of the page
// pass's active view are computed once per page.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "checks/reading/tables.h"
#include "core/json.h"
#include "core/text.h"

namespace checks::reading {

using base::Document;
using base::Node;
using core::Json;

// (finding, excerpt), or nothing.
using Finding = std::pair<std::string, std::string>;
using Result = std::optional<Finding>;
using Probe = Result (*)(base::Crawl& c, const std::string& u, const Document& d);

// ---- numbers and texts ----

inline constexpr int KEYS = 5;
inline constexpr int FAMILIES = 10;
inline constexpr int CANDIDATES = 25;
inline constexpr size_t EXCERPT = 2500;
inline constexpr long long LONG_DEFAULT = 1500;

// The word count from which a page counts as long (1500 until set_long).
long long LONG();
// Sets LONG from the owner's decisions (a map): its "long_words" read as a
// whole number (a text holding one, or a number cut toward zero); 1500 when
// the key is missing, empty, zero or unreadable.
void set_long(const Json& decisions);

// The two probes that pick every indexable page.
extern const std::set<std::string, std::less<>> EVERY_PAGE;
// The instructions after the fixed opening of every request to the reader.
extern const std::string_view ASK;
// The JSON schema every answer follows.
const Json& SCHEMA();
// Rule identifier -> note of what the rule cannot see.
extern const std::vector<std::pair<std::string_view, std::string_view>> NOT_READ;
// "; not read: " and the rule's note, or "" for a rule without one.
std::string unread(std::string_view id);
// Structured data types of the search engines' result features (19).
extern const std::set<std::string, std::less<>> FEATURES;
// Types that belong to single pages rather than to a page family.
extern const std::set<std::string, std::less<>> PER_PAGE_TYPES;

// ---- matching under the regular-expression limits ----

// The first match, or none (also when the search passes the limits).
std::optional<core::regex::Match> find(const core::regex::Regex& re, std::string_view s);
bool found(const core::regex::Regex& re, std::string_view s);
// Every non-overlapping match; none at all when the scan passes the limits.
std::vector<core::regex::Match> find_all(const core::regex::Regex& re, std::string_view s);
// The (start, end) byte offsets of those matches, without a Match each.
std::vector<std::pair<size_t, size_t>> spans(const core::regex::Regex& re, std::string_view s);

// ---- literal form ----

// A value as the probes write it: texts as core::text::literal, lists in
// square brackets and maps in braces (items separated by ", ", "key: value"),
// numbers in decimal, true/false as True/False, null as None.
std::string lit(const Json& v);
// An attribute or other optional text: its literal form, or None.
std::string lit(const std::optional<std::string>& v);
// A list of texts in literal form.
std::string lit(const std::vector<std::string>& items);

// ---- the page's elements ----

// The page's element list is the check base's (walk.h): "//*", "//name"
// and ".//name" read without a walk of their own.
using base::Elements;
using base::elements;
using base::count_tagged_in;
using base::has_tagged_in;
using base::tagged;
using base::tagged_any;
using base::tagged_in;
// The text nodes inside h1 elements (//h1//text()) joined by blanks, read
// once per page.
std::string h1_text(const Document& d);

// ---- page helpers ----

// The page's text as the check base reads it: the main content (main_only)
// or the whole body; main_text and visible_text give the page's kept copies
// of both without a copy.
std::string body_text(const Document& d, bool main_only = true);
using base::main_text;
using base::visible_text;
// The main content element: the first main or role="main" element, else the
// only outermost article, else the only outermost article with an h1, else
// the body, else the root.
Node main_el(const Document& d);
// Whether main_el found main content (its tag is neither body nor html).
bool has_main(const Document& d);
// The first html lang attribute, trimmed and lower-cased ("" when none).
std::string lang_of(const Document& d);
// No declared language or one beginning "en", and a body text that is not
// written without spaces.
bool english(const Document& d);
// Words of a text; for text written without spaces, half its letters
// (rounded half to even).
size_t count_words(std::string_view t);
// count_words of the main text (body_text(d)) and whether that text is
// written without spaces, read once per page.
struct MainWords {
  long long n = 0;
  bool unspaced = false;
};
MainWords main_words(const Document& d);
// Whether an ancestor of el is nav, header, footer, aside or noscript.
bool in_chrome(Node el);
// Whether an ancestor of el has that tag.
bool has_ancestor(Node el, std::string_view tag);
// An article type in the JSON-LD, or an article element holding an h1.
bool is_article(const Document& d);
// The main content cut at its h1-h4 headings: (title, text) pairs, read
// once per page.
using Section = std::pair<std::string, std::string>;
std::shared_ptr<const std::vector<Section>> sections(const Document& d);
// The texts (base::text) of the p elements inside main_el, in document
// order (those of tagged_in(d, main_el(d), "p")), read once per page.
std::shared_ptr<const std::vector<std::string>> main_paragraphs(const Document& d);
// s when it has at most n characters, else its first n and " ...".
std::string clip(std::string_view s, size_t n = EXCERPT);
std::string head(std::string_view s, size_t n);

// Every JSON object of the page's JSON-LD blocks: for each block that reads
// as strict JSON and nests no deeper than the validators' bound, its objects
// depth first, later items first. The objects live in `blocks`.
struct JsonLd {
  std::vector<Json> blocks;
  std::vector<const Json*> objects;
};
std::shared_ptr<const JsonLd> jsonld(const Document& d);
// The "@type" names of those objects, each cut after its last slash.
std::set<std::string> types(const Document& d);

// ---- probes: tables, video, controls, preformatted text ----
Result p_table_caption(base::Crawl& c, const std::string& u, const Document& d);
Result p_video(base::Crawl& c, const std::string& u, const Document& d);
Result p_video_only(base::Crawl& c, const std::string& u, const Document& d);
Result p_custom_control(base::Crawl& c, const std::string& u, const Document& d);
Result p_pre(base::Crawl& c, const std::string& u, const Document& d);

// ---- probes: question headings, figures, definitions, comparisons ----
Result p_question_heads(base::Crawl& c, const std::string& u, const Document& d);
Result p_numbers(base::Crawl& c, const std::string& u, const Document& d);
Result p_definition(base::Crawl& c, const std::string& u, const Document& d);
Result p_comparison(base::Crawl& c, const std::string& u, const Document& d);

// ---- dates and bylines ----
// The visible dates (labelled ones, then up to four time elements) and the
// structured ones (datePublished / dateModified of every JSON-LD object).
std::pair<std::vector<std::string>, std::vector<std::string>> dates_of(const Document& d);
Result p_dates(base::Crawl& c, const std::string& u, const Document& d);
Result p_dated_article(base::Crawl& c, const std::string& u, const Document& d);
Result p_byline(base::Crawl& c, const std::string& u, const Document& d);

// ---- troubleshooting, explanations, walls of text ----
Result p_trouble(base::Crawl& c, const std::string& u, const Document& d);
Result p_explain(base::Crawl& c, const std::string& u, const Document& d);
Result p_walls(base::Crawl& c, const std::string& u, const Document& d);

// ---- steps and how-to ----
Result p_steps(base::Crawl& c, const std::string& u, const Document& d);
Result p_howto(base::Crawl& c, const std::string& u, const Document& d);

// ---- wording ----
Result p_hype(base::Crawl& c, const std::string& u, const Document& d);
Result p_acronyms(base::Crawl& c, const std::string& u, const Document& d);
Result p_pronoun(base::Crawl& c, const std::string& u, const Document& d);
Result p_repeat(base::Crawl& c, const std::string& u, const Document& d);

// ---- images, backgrounds, audio, charts ----
Result p_img_alt_empty(base::Crawl& c, const std::string& u, const Document& d);
Result p_css_bg(base::Crawl& c, const std::string& u, const Document& d);
Result p_audio(base::Crawl& c, const std::string& u, const Document& d);
Result p_chart(base::Crawl& c, const std::string& u, const Document& d);
// A length in pixels ("48", "48px", "12.5 px"), or none.
std::optional<double> _px(std::optional<std::string_view> v);
// Whether an svg element is only an icon.
bool icon_svg(Node svg);
// "<svg name=... role=... words drawn in it: ...>".
std::string svg_label(Node svg);

// What the runner loads: EXPECT, SEVERITY and run.
const base::GroupDef& group();

}  // namespace checks::reading
