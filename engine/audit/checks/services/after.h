// The site-level run of the group: one object per check run, made when the
// first of the thirteen deferred results is resolved, after the page pass.
// It reads the Search Console status, takes the queries by page the group's
// run read (QueryTable), then runs
// the rule blocks in a fixed order: the four query rules, the embedding step
// and its three rules, the DataForSEO gate and its four rules, the feed rule
// and the entity rule. Each block is guarded: a row of the wrong form makes
// that block's rules not checkable with a source text naming the row, and the
// other blocks still run.
//
// Thread-safety: used on the runner's main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checks/services/queries.h"
#include "checks/services/services.h"
#include "core/blocks.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/text.h"

namespace checks::services {

using Facts = base::Collected<PageFacts>;

// What a feed product's landing page shows of prices and stock (TE-007B),
// read from its stored body and visible text: the amounts, distinct and
// ascending, and whether the availability words of its offer markup are
// InStock alone.
struct Shown {
  std::vector<double> amounts;
  bool in_stock_only = false;
  bool limit = false;  // a pattern passed its limits on the page
  bool has(double amount) const;
};
// The Shown of page u, its document d (none without one); reads the body
// through the crawl object.
Shown shown_on(base::Crawl& c, const std::string& u, const base::Document* d);
// The Shown of the feed's landing pages as the page pass put them, kept to
// the rule: 16 bytes a page beside 8 a distinct amount, the pages and every
// amount in two lists of fixed blocks (no room held beyond one block each).
class ShownPages {
 public:
  explicit ShownPages(const base::Crawl& c) : c_(c) {}
  // Puts page id's Shown; a page put again keeps its last.
  void put(base::UrlId id, const Shown& s);
  // Page u's Shown into out (its array's room reused); false when none was put.
  bool get(std::string_view u, Shown& out) const;

 private:
  struct Page {
    base::UrlId id;
    uint32_t from, count;  // its amounts in amounts_
    bool in_stock_only, limit;
  };
  // The place of the first page whose URL is not below u.
  size_t lower_bound(std::string_view u) const;
  const base::Crawl& c_;
  core::Blocks<Page> pages_;  // ascending by URL
  core::Blocks<double> amounts_;
};
// The landing page of a feed link: the link's page, else the page of the
// link without its tracking parameters and fragment; none when the crawl
// has neither.
std::optional<std::string> feed_landing(base::Crawl& c, const std::string& link);
// The landing pages of the feed's links, ascending, each once; empty when
// the feed cannot be used.
std::vector<std::string> feed_landings(base::Crawl& c);
using RuleMap = std::map<std::string, base::CheckResult, std::less<>>;

// A stored row or record of a form the rules cannot read; the message names
// the row and the field.
struct ShapeError : core::Error {
  explicit ShapeError(const std::string& message) : core::Error("ValueError", message) {}
};

// ---- reading stored rows ----

// Python's truth of a JSON value, and the member of an object (null when
// it is missing).
using core::json::member;
using core::json::truthy;
// A number member: 0 when missing or null; a ShapeError naming `where` for
// any other form than a number.
double number(const core::Json& obj, std::string_view key, const std::string& where);
// A text member: "" when missing or null; a ShapeError for another form.
std::string text_of(const core::Json& obj, std::string_view key, const std::string& where);
// The member in its plain text form ("" when missing or null).
std::string plain(const core::Json& obj, std::string_view key);
// The record itself when it is an object; a ShapeError otherwise.
const core::Json& object_of(const core::Json& v, const std::string& where);

// A count as a text with a comma between groups of three digits; a number
// read from a real keeps its fraction ("1,234.5").
std::string thousands(double v, bool whole);
// A real in fixed point with `decimals` digits, correctly rounded.
std::string fixed(double v, int decimals);

base::CheckResult not_checkable(std::string needs);
base::CheckResult judged(std::vector<base::Finding> findings, int64_t judged, int64_t not_checkable,
                         std::string needs);

// ---- the question queries ----

// The stems of a page's headings text and of each section (heading and
// text), as ascending ids of the page's own stem table.
struct PageStems {
  std::vector<uint32_t> headings;
  std::vector<std::vector<uint32_t>> sections;
  std::unordered_map<std::string, uint32_t, core::text::StringHash, std::equal_to<>> ids;
  // The id of a stem, or none when the page does not hold it.
  std::optional<uint32_t> id(std::string_view s) const;
  // Whether the ascending ids hold id.
  static bool holds(const std::vector<uint32_t>& ids, std::optional<uint32_t> id);
};
PageStems page_stems(const Sections& secs);
// Whether a page asks or answers a query (CO-009): its headings hold half
// the query's stems (at least one), or one section holds all of them. A
// query without stems is never unanswered.
bool answers(const PageStems& ps, std::string_view query);

// The question queries of the table and, from the page pass, whether the
// page each one shows most answers it. Each query is judged in the pass on
// its page's headings (and the sections' texts of a page read in full), so
// nothing of those pages is kept to the site-level run: 9 bytes a question
// query.
struct Asked {
  enum : uint8_t { UNREAD = 0, ANSWERED, UNANSWERED, TOO_LONG };
  std::vector<Question> list;    // as questions() gives them
  std::vector<uint8_t> verdict;  // of each entry of list; UNREAD for a page without a document
  // Judges the queries page id `page` shows most against its sections.
  // Several threads may judge different pages at once.
  void judge(const QueryTable& t, uint32_t page, const Sections& secs);

 private:
  // judge for entries [from, to) of a page whose sections are all ASCII;
  // false, judging nothing, for any other page.
  bool judge_ascii(const QueryTable& t, size_t from, size_t to, const Sections& secs);
};

// ---- the run object ----

class After {
 public:
  After(base::Crawl& c, const Facts& V, const QueryTable& queries, const Asked* asked,
        std::vector<std::string> key_pages, std::string home, EmbedderFactory make_embedder);
  // The landing pages' Shown from the page pass; a page missing from it is
  // read after the pass.
  const ShownPages* shown = nullptr;
  RuleMap run();

  base::Crawl& c;
  const Facts& V;
  const std::vector<std::string> key_pages;
  const std::string home;

  // The Search Console queries by page, read in the group's run, and its
  // question queries as the page pass judged them (none when a query was
  // too long for the question pattern).
  const QueryTable& T;
  const Asked* asked;
  using Row = QueryTable::Row;

  bool ok = false;
  std::string why;
  // Each query's sums, 24 bytes a query.
  std::vector<QueryTable::Sums> sums;
  // The queries by impressions, most first; ties in table order. 4 bytes a
  // query.
  std::vector<uint32_t> walk;
  // Whether a query holds a brand term (-1 not asked yet).
  std::vector<int8_t> brand;
  // Key page -> the query that shows it most.
  std::map<std::string, uint32_t, std::less<>> top_query;
  std::set<std::string> brand_terms;
  RuleMap R;

  // Search Console helpers.
  const PageFacts* facts(std::string_view u) const { return V.get(u); }
  std::string_view text(uint32_t q) const { return T.text(q); }
  bool branded(uint32_t q);
  // The page of a row of q with its share of the query's clicks (or
  // impressions) and what the crawl says of it.
  std::string said(const Row& row, uint32_t q) const;
  // The page of a query with the most impressions; the first of equal ones.
  std::string_view top_page(uint32_t q) const;
  // The landing page of a feed link, or none.
  std::optional<std::string> landing(const std::string& link);

 private:
  void read_queries();
  void query_rules();
  void rule_co009();
  void rule_brand();
  void rule_co024();
  void rule_co032();
  // The findings of a rule over the non-brand queries with enough
  // impressions, in walk order, and how many it judged: every such query is
  // judged, and `finding` is asked while fewer than MOST_FINDINGS are held.
  std::pair<std::vector<base::Finding>, int64_t> non_brand_queries(
      const std::function<std::optional<base::Finding>(uint32_t)>& finding);
  void rule_te013();
  void embedding_rules();
  void dataforseo_rules();
  void rule_du010();
  void rule_te001();
  void rule_te005b();
  void rule_te014b();
  void rule_te007b();
  void rule_te011c();
  // Runs a block; on a row of the wrong form (or another failure outside a
  // strict run) each rule of `ids` without a result gets not checkable with
  // its lead text and the message.
  void guarded(const std::vector<std::pair<std::string, std::string>>& ids, void (After::*block)());

  EmbedderFactory make_embedder_;
};

}  // namespace checks::services
