// The content-intelligence check group: thirteen site-level rules that hold
// the crawl's key pages against data joined to the crawl from outside.
//
//   CO-009, TE-013, CO-024, CO-032  Search Console queries by page
//   TE-015, TE-023, TE-002B         text embeddings from the AI reader
//   DU-010, TE-001, TE-005B, TE-014B  DataForSEO rows (copies, the business
//                                   listing, the brand search, site: searches)
//   TE-007B                         the product feed
//   TE-011C                         Natural Language entities
//
// run() judges nothing page by page: it picks the home page, the key pages
// and the question landing pages, collects page facts in the runner's page
// pass and answers thirteen deferred results that share one site-level run
// (After, after.h). The outside data arrive only as source_rows and source_*
// settings of the crawl; the group fetches nothing. A row of the wrong form
// costs the rules that read it their verdict (not checkable, naming the row),
// never the other rules.
//
// Thread-safety: the tables are immutable once built (on first use, thread-
// safe) and the helpers are pure; run() is called on the runner's main
// thread, the page-facts function on the page-pass workers.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"
#include "core/packed.h"
#include "core/regex.h"
#include "vekra_reader/vekra_reader.h"

namespace checks::services {

// ---- tables and constants ----

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

inline constexpr int KEY_PAGES = 20;
inline constexpr int MIN_IMPRESSIONS = 20;
inline constexpr double SIMILAR = 0.95;
inline constexpr double CLOSE = 0.85;
inline constexpr double FAR = 0.75;
inline constexpr double ANSWERS = 0.5;
inline constexpr int COPY = 2;
inline constexpr double FULL = 0.5;
// Most question queries that choose question landing pages.
inline constexpr size_t ASKED = 200;
// Most findings of CO-024 and CO-032.
inline constexpr size_t MOST_FINDINGS = 200;

// A search query that opens with a question word; a query parameter name of
// campaign tracking. Both compiled once, caseless, Unicode classes.
const core::regex::Regex& QUESTION();
const core::regex::Regex& TRACKING();

// The embedding prefixes of one model family: use ("query", "doc",
// "cluster") -> the text put before each text of that use.
using Prefixes = std::vector<std::pair<std::string_view, std::string_view>>;
const Prefixes& NOMIC();
const Prefixes& MXBAI();
// The table for an embedding model: NOMIC when its name holds "nomic", else
// MXBAI when it holds "mxbai" (case-sensitive), else none.
const Prefixes& prefixes_for(std::string_view model);

// Street words to their short forms, and the stop words of terms().
const std::vector<std::pair<std::string_view, std::string_view>>& STREET();
const std::set<std::string, std::less<>>& STOP();

// ---- text and price helpers ----

// The amounts a price text may mean, whatever its decimal and thousands
// separators: none, one, or both readings of "1,500"; each rounded to three
// decimals. Unicode decimal digits count at their value.
std::set<double> amounts(std::optional<std::string_view> text);
// The one amount a text means: the smaller reading when it holds a point and
// no comma, else the larger; none when it holds no number.
std::optional<double> amount(std::optional<std::string_view> text);
// The lower-cased runs of letters and digits of a text that are at least
// three characters long and no stop word, in order, repeats kept.
std::vector<std::string> terms(std::string_view text);
// A term without its plural ending ("companies" -> "company").
std::string stem(std::string_view word);
std::set<std::string> stems(std::string_view text);
// The address tokens of a text, street words in their short form.
std::set<std::string> street(std::optional<std::string_view> text);
// The value of a decimal digit of any script (an Arabic-Indic three is 3);
// -1 for any other code point.
int decimal_value(char32_t c);
// Name and value pairs as HTML forms encode a query: "name=value" joined by
// "&", a blank as "+", every byte but ASCII letters, digits and "_.-~" as
// %XX (upper case).
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);
// The last ten decimal digits of a phone value ("" for a missing one).
std::string digits(const core::Json& v);
// The host of a URL in lower case without port and one leading "www.".
std::string bare_host(std::string_view url);
// The URL texts of a JSON value under "url" (texts), "link", "links" and
// "items" (walked), depth first.
void urls(const core::Json& v, std::vector<std::string>& out);

// ---- page facts ----

// A page's sections as (heading, text) pairs, packed into one string: a
// section costs its bytes and two or three bytes of lengths.
class Sections {
 public:
  using Section = std::pair<std::string_view, std::string_view>;
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Section;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Section;
    iterator() = default;
    explicit iterator(core::text::PackedTexts::iterator at) : at_(at) {}
    Section operator*() const {
      auto text = at_;
      return {*at_, *++text};
    }
    iterator& operator++() {
      ++at_;
      ++at_;
      return *this;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    core::text::PackedTexts::iterator at_;
  };
  void push_back(std::string_view heading, std::string_view text) {
    texts_.push_back(heading);
    texts_.push_back(text);
    ++size_;
  }
  // Gives back the room the string grew beyond its bytes.
  void fit() { texts_.fit(); }
  iterator begin() const { return iterator(texts_.begin()); }
  iterator end() const { return iterator(texts_.end()); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The i-th section (i < size()), found by walking the ones before it.
  Section operator[](size_t i) const { return *std::next(begin(), static_cast<std::ptrdiff_t>(i)); }

 private:
  core::text::PackedTexts texts_;
  size_t size_ = 0;
};

// What the group reads of one page in full (the home page, the key pages
// and the question landing pages, about 220 pages whatever the crawl's
// size): its sections (heading, text), content links, body text and
// Organization facts. The home page's and the key pages' are kept from the
// page pass to the site-level run; a question landing page's are read for
// its queries' verdicts in the pass and then let go. The other pages the
// question queries show most are judged in the pass from their headings
// alone and keep nothing (see Asked, after.h).
struct PageFacts {
  Sections secs;
  std::vector<std::string> links;  // ascending, at most 200
  std::string text;                // at most 3000 characters
  core::Json org;                  // null when the page has none
};
// The facts of one page: its sections' headings, and with `full` also the
// sections' texts, the links, the body text and org.
PageFacts page_facts(const std::string& url, const base::Document& d, bool full);
// The hrefs the links are read from: (//main | //article)//a/@href on a page
// with a main or article (a union the page's element list answers), else
// body_link_hrefs.
inline constexpr std::string_view LINKS_SCOPED = "//main//a/@href | //article//a/@href";
// The hrefs of the body's links outside nav, header and footer elements, as
// //body//a[not(ancestor::nav or ancestor::header or ancestor::footer)]/@href
// selects them, from one pass over the page's element list instead of a walk
// up from each link.
std::vector<std::string> body_link_hrefs(const base::Document& d);

// ---- embeddings ----

// What the embedding rules ask of the AI reader.
class Embedder {
 public:
  virtual ~Embedder() = default;
  virtual bool can_embed() const = 0;
  virtual std::string why_no_embed() const = 0;
  virtual std::string embed_model() const = 0;
  virtual std::optional<std::vector<vekra_reader::Embedding>> embed(const std::vector<std::string>& texts) = 0;
};
// Makes a new embedder for one site-level run.
using EmbedderFactory = std::function<std::unique_ptr<Embedder>()>;
// The product's: a new vekra_reader::Reader set up from the environment
// (VEKRA_READER and the reader's own variables), watching `stop` (a record
// of its own when null).
std::unique_ptr<Embedder> product_embedder(vekra_reader::Stop* stop);
// An embedder over a reader set up by the caller (tests).
std::unique_ptr<Embedder> reader_embedder(vekra_reader::Setup& setup, const vekra_reader::ReaderEnv& env);

// ---- the run ----

// The group's results: one deferred result per rule of EXPECT, in its
// order, sharing one site-level run.
base::GroupResults run(base::Crawl& c);
base::GroupResults run_with(base::Crawl& c, EmbedderFactory make_embedder);

}  // namespace checks::services
