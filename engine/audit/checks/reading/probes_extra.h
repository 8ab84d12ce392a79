// The reading group's probes of media, markup structure, hidden content,
// link attributes, versions, questions and answers, answer position, page
// size, AI use and search queries, with the functions they share.
//
// Every probe has the signature of reading.h's Probe (p_queries takes the
// crawl's query index as a fourth argument) and follows its rules: nothing
// or a (finding, excerpt) pair, no state, no error of its own caught. A
// "rule" probe's excerpt is always empty. Lengths and cuts count code points.
//
// Thread-safety: as reading.h. p_speakable evaluates expressions the page
// supplies under an operation limit; the rest run fixed expressions.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checks/reading/reading.h"
#include "core/text.h"

namespace checks::reading {

// ---- media ----

// The images whose alt text names a table, price list, spec, chart,
// schedule or menu, the links to PDF files, the canvases and the frames of
// d, in document order; without those in page chrome or inside a button,
// and without tracker frames and frames 0 or 1 pixel in either dimension.
std::vector<Node> media_items(const Document& d);
// Whether an address matches \.pdf$ in any case: it ends with ".pdf", or
// with ".pdf" and a line feed (where $ also holds).
bool pdf_address(std::string_view href);
// Media that may hold key facts (ai).
Result p_info_media(base::Crawl& c, const std::string& u, const Document& d);
// Media, main-content images without alt, and videos (ai).
Result p_multimodal(base::Crawl& c, const std::string& u, const Document& d);
// Images without alt, or with only a file name, a number or a generic word (rule).
Result p_alt_missing(base::Crawl& c, const std::string& u, const Document& d);

// ---- markup structure ----

// Headings, lists and tables written with styling (ai).
Result p_semantic(base::Crawl& c, const std::string& u, const Document& d);
// The XPath of a CSS selector made of type, *, .class and #id steps joined
// by white space (descendants); none for anything else.
std::optional<std::string> css_xpath(std::string_view selector);
// Speakable markup on a page in another language, with no selector, or
// whose selectors match nothing (rule). Selectors come from the page: an
// XPath longer than SPEAKABLE_XPATH_MAX characters, one that runs past
// SPEAKABLE_OP_LIMIT operations or the regular-expression limits, or one
// that calls any function beyond XPath's own and re:test is untestable.
inline constexpr size_t SPEAKABLE_XPATH_MAX = 2000;
inline constexpr unsigned long SPEAKABLE_OP_LIMIT = 2'000'000;
Result p_speakable(base::Crawl& c, const std::string& u, const Document& d);
// A response that varies by Accept-Language (rule; nothing without headers).
Result p_geo(base::Crawl& c, const std::string& u, const Document& d);

// ---- hidden content ----

// Tabs and accordions whose panel is missing or empty (ai).
Result p_hidden(base::Crawl& c, const std::string& u, const Document& d);
// Whether the page's visible text holds paywall wording (the PAYWALL
// pattern), read once per page: the probe below and the run's paywall
// marker both ask.
bool paywall_words(const Document& d);
// Which word lists may match the page's visible text, read once per page
// for both: bit 0 PAYWALL_WORDS, bit 1 AI_SIGN_WORDS (may_match of each).
uint32_t visible_words(const Document& d);
// Paywall words or classes without isAccessibleForFree false (ai).
Result p_paywall(base::Crawl& c, const std::string& u, const Document& d);
// Menus, tabs, dialogs and disclosures with hidden states (rule).
Result p_hidden_states(base::Crawl& c, const std::string& u, const Document& d);

// ---- link attributes ----

// Affiliate links and internal redirect paths leaving the site, with
// neither sponsored nor nofollow (rule).
Result p_rel_links(base::Crawl& c, const std::string& u, const Document& d);
// Navigation or breadcrumb links to the page itself without aria-current (rule).
Result p_aria_current(base::Crawl& c, const std::string& u, const Document& d);

// ---- versions, questions and answers ----

// A whole number of any length: its decimal digits without leading zeros
// ("0" for zero). Ordered by value: the longer digit string is the larger,
// equal lengths compare digit by digit, so no number overflows.
struct VersionNumber {
  std::string digits;
  std::strong_ordering operator<=>(const VersionNumber& o) const;
  bool operator==(const VersionNumber& o) const = default;
};
// A title without its years and version numbers (lower case, words joined
// by single blanks, maybe empty) and the first year or version number in it.
struct VersionKey {
  std::string title;
  VersionNumber number;
  bool operator==(const VersionKey& o) const = default;
};
// The version key of a page title; none when it holds no year from 2000 to
// 2039 and no version number.
std::optional<VersionKey> version_key(std::string_view title);
// A page whose stored title is dated or versioned (ai); the same pair on
// every call for the same page.
Result p_versions(base::Crawl& c, const std::string& u, const Document& d);
// Question-and-answer or forum markup (ai).
Result p_qa(base::Crawl& c, const std::string& u, const Document& d);
// FAQ markup or three visible questions (ai).
Result p_faq(base::Crawl& c, const std::string& u, const Document& d);
// A JSON value on one line in printable ASCII, as excerpts show it: ", "
// and ": " separators, members in stored order, \u escapes for everything
// outside U+0020..U+007E but the short escapes.
std::string excerpt_json(const Json& v);

// ---- answer position and page size ----

// A main text of at least LONG() words (ai).
Result p_long_tldr(base::Crawl& c, const std::string& u, const Document& d);
// A main text of fewer than 200 words (ai).
Result p_thin(base::Crawl& c, const std::string& u, const Document& d);
// Main content, or else the first H1, more than 5,000 characters into the
// body text (rule).
Result p_answer_late(base::Crawl& c, const std::string& u, const Document& d);
// Every page, with its main text (ai; the run samples key and family pages).
Result p_quality(base::Crawl& c, const std::string& u, const Document& d);
Result p_audience(base::Crawl& c, const std::string& u, const Document& d);

// ---- AI use and search queries ----

// Pictures or text that show signs of AI-made content (ai).
Result p_ai_use(base::Crawl& c, const std::string& u, const Document& d);

// The crawl's Search Console query rows by page, built once per run before
// the page pass: for each normalized page URL its (query, impressions)
// pairs in row order. `joined` is false when no Search Console data were
// joined to the crawl (then no row is read). Pages are keyed by URL id; a
// page the crawl has no id for gets a slot of its own.
//
// Kept through the page pass (the run lets it go afterwards): 16 bytes a
// row plus the query's and the impressions' texts, 8 bytes a page with
// rows, 40 bytes and the URL for a page without an id.
class QueryIndex {
 public:
  // One (query, impressions) row; its query and the impressions' JSON text
  // (`shown`, "" when they are no number) lie one after the other in the
  // text pool, up to the next row's.
  struct Row {
    double impressions;  // their value when they are a number, else 0
    uint32_t at;         // the query's first byte in the text pool
    uint32_t query_len;
  };
  static_assert(sizeof(Row) == 16);

  bool joined = false;
  // Adds a row for the page; finish() must run before the next lookup.
  void add(const base::Crawl& c, std::string_view page, std::string_view query, const Json& impressions);
  // Orders the rows by page, keeping each page's rows in the order added.
  void finish();
  bool empty() const { return rows_.size() <= 1; }
  // The page's rows in the order added (none when it has none).
  std::pair<const Row*, const Row*> of(const base::Crawl& c, std::string_view page) const;
  std::string_view query(const Row& r) const { return std::string_view(text_).substr(r.at, r.query_len); }
  std::string_view shown(const Row& r) const {
    const uint32_t from = r.at + r.query_len;
    return std::string_view(text_).substr(from, (&r + 1)->at - from);
  }
  bool number(const Row& r) const { return !shown(r).empty(); }

 private:
  std::optional<uint32_t> slot_of(const base::Crawl& c, std::string_view page) const;
  // Until finish(): the rows by page slot, each with its texts' length.
  struct Added {
    uint32_t page, at, query_len, shown_len;
    double impressions;
  };
  std::vector<Added> added_;
  std::vector<Row> rows_;  // grouped by page, then one row past the last (at: the pool's size)
  std::vector<std::pair<uint32_t, uint32_t>> pages_;  // (page slot, its first row), ascending slot
  std::string text_;
  std::map<std::string, uint32_t, std::less<>> strays_;  // slots of pages without an id
};
QueryIndex query_index(base::Crawl& c);
// The page's top five queries by impressions (ai). Throws for a page
// without a response record when it has queries.
Result p_queries(base::Crawl& c, const std::string& u, const Document& d, const QueryIndex& q);

}  // namespace checks::reading
