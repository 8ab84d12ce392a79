// The duplicates check group: nine rules over the indexable HTML pages of
// one crawl that find repetition: identical raw HTML under URL variants,
// identical and nearly identical main texts, shared titles, descriptions and
// H1s, repeated H2 headings, and query parameters in another order.
//
// The page pass reduces every page to fixed-size fingerprints, a hash a H2
// heading and the K smallest of its five-word checksums (Facts), packed a
// record a page into one table (FactsTable), so memory follows the number
// of pages, not their size; the title, description and H1 are read from the
// crawl's response records. Bodies are read again only
// for the few pages that need them: the near-duplicate rule rebuilds the
// full checksum sets of the pages its sketches pair, one page at a time,
// DU-001 the headings of a page with a shared heading whose text may not be
// the one the pass kept (H2Book), and DU-002 fingerprints the raw bodies of the pages whose
// URL key another page has.
//
// Thread-safety: the tables and signature functions are immutable or pure
// and may be used from any thread; the facts function runs on the page-pass
// workers (the H2 book they share locks); run() and the rules run on the
// runner's main thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"
#include "core/packed.h"
#include "core/text.h"

namespace checks::duplicates {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();
base::GroupResults run(base::Crawl& c);

// The least share of five-word runs that counts as similar content.
inline constexpr double SIMILAR = 0.9;
// The number of smallest shingle values in a page's sketch.
inline constexpr size_t K = 64;
// Buckets holding more pages than this pair each page only with a few.
inline constexpr size_t BUCKET_ALL_PAIRS = 200;
// Fewest words of raw main text for a shingle set.
inline constexpr size_t SHINGLE_MIN_WORDS = 50;

// ---- page signatures ----

// raw with every written form of the page's own address u removed (ASCII
// case ignored): absolute, with escaped slashes, and for a path longer than
// one character also the relative address, the path, the path with escaped
// slashes and the percent-encoded path; longest form first.
std::string own_url_out(std::string_view raw, std::string_view u);
// SHA-1 of raw without canonical link tags, og:url meta tags, nonce
// attributes and the page's own address.
core::text::Sha1 tech_fingerprint(std::string_view raw, std::string_view u);
// SHA-1 of the text's Unicode lower-case form.
core::text::Sha1 text_fingerprint(std::string_view text);
// The ascending distinct CRC-32 values of every run of five words (words
// already lower-cased; at least five of them).
std::vector<uint32_t> shingle_set(const std::vector<std::string>& words);
// The shingle set of a raw main text (its words lower-cased), or an empty
// set when the text has fewer than SHINGLE_MIN_WORDS words.
std::vector<uint32_t> text_shingles(std::string_view text);
// The size of text_shingles(text) and its first K values, found without
// sorting the whole set (count 0 and none when the set is empty).
struct TextSketch {
  uint32_t count = 0;
  std::vector<uint32_t> smallest;
};
TextSketch text_sketch(std::string_view text);

// ---- page facts ----

// s without the white space core::text::strip takes off, as a view into s.
std::string_view stripped(std::string_view s);

// A page's texts packed into one string.
using PackedTexts = core::text::PackedTexts;

// A page's H2 texts as DU-001 compares them: lower-cased, in document
// order, empty ones left out.
std::vector<std::string> h2_texts(const base::Document& d);

// The H2 headings of the page pass, kept as a hash and a CRC-32 an
// occurrence. The book keeps the text of every hash it has seen before (a
// Bloom filter tells first sightings, which keep no text), and an
// occurrence met after the first is compared with the book's text then:
// the same text, or another under the same hash; such an occurrence keeps
// the number the book gave its hash instead of its CRC-32. A first sighting is taken
// for the book's text after the pass when its CRC-32 is that text's, so
// only the pages with an occurrence of a shared hash whose text is not the
// book's (about none: two texts under one 62-bit hash) are parsed again for
// their texts; a text compared unequal is never taken for the book's.
// Every key noted more than once is in the book: a key's second noting
// finds its first even when both run at once.
// Thread-safe: the pass's workers note headings at once.
class H2Book {
 public:
  using HashFn = uint64_t (*)(std::string_view);
  // One occurrence of a heading text, 12 bytes: the 62-bit key of its hash,
  // what noting it found, and for a first sighting its text's CRC-32, for
  // one compared with the book's text the number the book gave its key.
  struct Seen {
    enum State : uint32_t { FIRST = 0, SAME = 1, OTHER = 2 };  // not compared; the book's text; another text
    uint64_t key() const { return (uint64_t(hi) << 30) | (lo >> 2); }
    State state() const { return State(lo & 3u); }
    bool operator==(const Seen&) const = default;
    uint32_t hi = 0, lo = 0;  // key << 2 | state, in two halves (no 8-byte alignment, no padding)
    uint32_t crc = 0;         // a first sighting's CRC-32; else its key's number (key_of)
  };
  // pages: about how many pages the pass sees (it sizes the filter's first
  // layer, 20 bytes a page; the filter grows by layers with the headings
  // noted, about 2 bytes a distinct one); hash: the texts' hash (std::hash
  // when none).
  explicit H2Book(size_t pages, HashFn hash = nullptr);
  H2Book(const H2Book&) = delete;
  H2Book& operator=(const H2Book&) = delete;
  ~H2Book();
  Seen note(std::string_view text);
  // The same occurrence kept without a book: not compared.
  static Seen unchecked(std::string_view text, HashFn hash = nullptr);
  // The text kept for a key (null when none). After the pass only.
  const std::string* text(uint64_t key) const;
  // The key the book numbered id (the crc field of an occurrence compared
  // with its text). After the pass only; throws std::logic_error for a
  // number it never gave.
  uint64_t key_of(uint32_t id) const;
  // The number the book gave key; none for a key it keeps no text for.
  std::optional<uint32_t> id_of(uint64_t key) const;
  // Whether occurrence o has the text the book keeps for its key t (that
  // text; null when none): compared equal when noted, or a first sighting
  // with t's CRC-32.
  static bool has_text(const Seen& o, const std::string* t, uint32_t t_crc) {
    return t && (o.state() == Seen::SAME || (o.state() == Seen::FIRST && o.crc == t_crc));
  }
  // How many texts the book keeps.
  size_t size() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_;
};

// A page's title, description and H1 as its rules compare them: views into
// the page's facts or the crawl's response record.
struct Heads {
  std::string_view title, description, h1;
};
// Head i (0 title, 1 description, 2 H1) of a response record, trimmed, as a
// view into it ("" without a record).
std::string_view record_head(const base::Resp* rec, size_t i);

// What the page pass finds on one page, kept no longer than it takes to
// pack it into the group's FactsTable. The title, description and H1 cost
// nothing when they are the (trimmed) texts of the page's response record,
// as the crawler stores the texts of the same document: only a text that
// differs from the record's is kept.
struct Facts {
  // Keeps the trimmed title, description and H1 ("" when none): each one
  // that is not the record's (rec: the page's response record, null when it
  // has none, whose fields then count as "") is kept in the facts.
  void set_heads(std::string_view title, std::string_view description, std::string_view h1,
                 const base::Resp* rec = nullptr);
  // The title, description and H1 kept by set_heads, given the same record
  // (views into the facts and the record).
  Heads heads(const base::Resp* rec) const;

  PackedTexts own;      // the heads that differ from the record's, in order
  uint8_t owned = 0;    // bit i: head i (title, description, H1) is in own
  bool parsed = false;  // the page had a parsed document
  // Parsed pages only:
  bool words = false;                    // the comparison text has a word
  bool has_shingles = false;             // raw main text of 50 words or more
  uint32_t shingle_count = 0;            // the size of the page's full shingle set
  std::vector<H2Book::Seen> h2;          // its H2 occurrences (H2Book::note), document order
  core::text::Sha1 text{};               // comparison text
  std::vector<uint32_t> sketch;          // its K smallest values, strictly ascending
};

// One page's facts as the FactsTable keeps them, read in place. A view into
// the table: valid while the table lives.
class FactsRow {
 public:
  bool parsed() const { return flags_ & PARSED; }
  bool words() const { return flags_ & WORDS; }
  bool has_shingles() const { return flags_ & SHINGLES; }
  uint32_t shingle_count() const { return shingle_count_; }
  // The comparison text's SHA-1 (zeros for a page that was not parsed).
  core::text::Sha1 text() const;
  // Its H2 occurrences in document order into out, as noted; the keys of
  // those compared with the book's text are read from book, which noted
  // them (std::logic_error without it).
  void h2(std::vector<H2Book::Seen>& out, const H2Book* book = nullptr) const;
  // Its sketch (at most K values, ascending) into out.
  void sketch(std::vector<uint32_t>& out) const;
  // The same into out[0, K), giving the count.
  size_t sketch(uint32_t* out) const;
  // As Facts::heads.
  Heads heads(const base::Resp* rec) const;

  enum : uint8_t { PARSED = 1, WORDS = 2, SHINGLES = 4, OWNED_SHIFT = 3 };

 private:
  friend class FactsTable;
  const uint8_t* heads_ = nullptr;  // the owned heads, each its length (7 bits a byte) and bytes
  const uint8_t* text_ = nullptr;   // the SHA-1; null when not parsed
  const uint8_t* rest_ = nullptr;   // a parsed page's H2 count and occurrences, then the sketch's code
  uint8_t flags_ = 0;
  uint8_t rice_k_ = 0;    // the sketch's Rice parameter
  uint8_t sketch_n_ = 0;  // the sketch's size
  uint32_t shingle_count_ = 0;
};

// The facts of the pages of one list, by their places in it (dense page
// numbers), kept until the group's last rule resolves. Each page's facts are
// packed into one record of bytes (pack, on the pass's workers), copied into
// blocks of 64 KiB that never move, and found through 8 bytes a place. A
// record holds the flags, the heads that are not the response record's, the
// comparison text's SHA-1, the shingle count, the H2 occurrences (a first
// sighting 12 bytes: key, state and CRC-32; one compared with the book's
// text its key's number in the book, a byte or three) and the sketch as
// the steps between its ascending values, Rice-coded with the parameter
// that packs the page's steps tightest: about 23 bits a value for a page of
// a few thousand shingles instead of 32, each value read back exactly. A
// page of a dozen H2s and a few thousand shingles: about 360 bytes (560 as
// vectors in a page map).
class FactsTable {
 public:
  explicit FactsTable(size_t places = 0);
  FactsTable(const FactsTable&) = delete;
  FactsTable& operator=(const FactsTable&) = delete;
  FactsTable(FactsTable&&) noexcept = default;
  FactsTable& operator=(FactsTable&&) noexcept = default;
  ~FactsTable();
  // The record of f. Throws std::logic_error when its sketch does not
  // strictly ascend.
  static std::string pack(const Facts& f);
  // Keeps record (pack's) for place i, in place of any earlier one; places
  // beyond the end are added. Not safe to call from two threads at once.
  void put(size_t i, std::string_view record);
  void put(size_t i, const Facts& f) { put(i, pack(f)); }
  // Place i's facts; none for a place without a record.
  std::optional<FactsRow> get(size_t i) const;
  size_t size() const { return at_.size(); }
  // Bytes held: the blocks and the places.
  size_t bytes() const;

 private:
  std::vector<const uint8_t*> at_;  // by place: its record, or null
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t block_bytes_ = 0;   // held in blocks_
  uint8_t* free_ = nullptr;  // the last block's first free byte
  size_t room_ = 0;          // free bytes from there
};

// The facts of page u with its parsed raw document d (null when none); its
// H2s noted in book (unchecked without one).
Facts page_facts(base::Crawl& c, const std::string& u, const base::Document* d, H2Book* book = nullptr);

// ---- rules (idx: the indexable URLs ascending; F: their facts by place) ----

// each(n, fn) runs fn(i) for every i < n, maybe at once on several threads
// (base::spread), so what a rule asks through it must then be safe to call
// at once; without each the calls run in order on the calling thread. A
// rule's result is the same either way.
using EachFn = std::function<void(size_t, const std::function<void(size_t)>&)>;

// The places of hashes whose value another place has, in groups of two or
// more: each group's places ascending, the groups in the order of their
// first places. hashes[i] is a hash of place i's value (0: it has none);
// value(i) gives the value itself, asked only for the places whose hash
// another place has, so values that share a hash are still told apart.
// The rules keep a hash a page, not a value a page.
std::vector<std::vector<uint32_t>> equal_groups(const std::vector<uint64_t>& hashes,
                                                const std::function<std::string(uint32_t)>& value);

// heads_of gives a page's heads from its URL and facts (FactsRow::heads
// with the page's response record); own_heads reads the facts alone.
using HeadsFn = std::function<Heads(const std::string&, const FactsRow&)>;
Heads own_heads(const std::string& u, const FactsRow& f);
// The heads_of of a crawl: the facts with each page's response record.
HeadsFn record_heads(base::Crawl& c);
using KeyFn = std::function<std::string(const Heads&)>;
// The pages' values (key of their heads) are worked out through each, then
// grouped in idx order; later[i]: place i is a later page of a paginated
// series (left out; none when later is shorter).
base::CheckResult shared(base::PageUrls idx, const FactsTable& F, const std::vector<bool>& later,
                         const HeadsFn& heads_of, const KeyFn& key, std::string_view label, const EachFn& each = {});
// later for shared: whether each page of idx is page 2 or more of a series.
std::vector<bool> later_pages(base::PageUrls idx);
// h2_of gives a page's h2_texts again (from its body): it is asked only for
// pages with an occurrence of a hash more than one occurrence has that does
// not have the book's text (H2Book::has_text), once a page, through each.
using TextsFn = std::function<std::vector<std::string>(const std::string&)>;
base::CheckResult du001(base::PageUrls idx, const FactsTable& F, const H2Book* book, const TextsFn& h2_of,
                        const EachFn& each = {});
// The same with the findings put into sink in page order, one at a time
// (most pages of a large site have one); the result given has none.
base::CheckResult du001(base::PageUrls idx, const FactsTable& F, const H2Book* book, const TextsFn& h2_of,
                        const EachFn& each, base::FindingSink& sink);
// The h2_of of a crawl outside its page pass: the page's raw document parsed
// again, its H2 texts taken, the document let go.
TextsFn body_h2s(base::Crawl& c);
base::CheckResult du003(base::PageUrls idx, const FactsTable& F);
// DU-002 compares the bodies of pages under one URL key only, so only the
// pages whose key another page has are fingerprinted. tech_of gives the
// tech_fingerprint of a parsed page's raw body (none when it is empty): it
// is asked only for such pages, once each, maybe at once on several threads
// through each (as du001's). hash_of gives the stored body hash of a page
// ("" when none), for the others and those without a fingerprint, on the
// calling thread.
using TechFn = std::function<std::optional<core::text::Sha1>(const std::string&)>;
base::CheckResult du002(base::PageUrls idx, const FactsTable& F,
                        const std::function<std::string(const std::string&)>& hash_of, const TechFn& tech_of,
                        const EachFn& each = {});
// The tech_of of a crawl outside its page pass: the page's stored body read
// again and fingerprinted.
TechFn body_tech(base::Crawl& c);
base::CheckResult du012(base::PageUrls idx);
// A page's full shingle set (text_shingles of its raw main text) and that
// text's text_fingerprint, which tells pages with equal sets apart.
struct Shingled {
  std::vector<uint32_t> set;
  core::text::Sha1 text{};
};
// shingles_of rebuilds a page's Shingled; it is asked only for pages whose
// sketches make them candidates, and each page's is let go after its last
// candidate pair.
using ShinglesFn = std::function<Shingled(const std::string&)>;
base::CheckResult du009(base::PageUrls idx, const FactsTable& F, const ShinglesFn& shingles_of);
// The shingles_of of a crawl outside its page pass: the page's raw document
// parsed again, its main text's set and fingerprint taken, the document let
// go.
ShinglesFn body_shingles(base::Crawl& c);

// The URL key of DU-002: host without one leading "www.", path without
// trailing slashes, and the sorted query pairs without tracking parameters
// and empty values, each lower-cased where the rule says; one text.
std::string url_key(std::string_view url);

}  // namespace checks::duplicates
