// What the reading run keeps of each page (PageFacts), the key pages, and
// the AI reader as the run and the site checks use it.
//
// The run's page pass gives every readable HTML page one PageFacts; the map
// of them (PageFactsMap, ascending URL order) and the set of key pages are
// what the site checks are handed, together with the reader:
//
//   SiteResults site(base::Crawl& c, Ai& rd, const std::optional<std::string>& who,
//                    const KeySet& keys, const PageFactsMap& V);
//
// Thread-safety: a PageFacts is built on a page-pass worker and handed to
// the main thread once; afterwards it is only read. An Ai is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/blocks.h"
#include "core/json.h"
#include "core/pool.h"

namespace checks::reading {

// One page's verdicts and markers, template, structured-data feature types
// and hreflang languages, as the page pass works them out for a page; the
// map keeps them packed (PageFactsMap).
struct PageFacts {
  // Key -> detail text, each key once, in the order the run filed them: the
  // "rule" rows whose probe found something (detail cut to 240 characters),
  // then "IN-117" (the visual-analytics name as the page writes it),
  // "IN-117 tag manager" ("tag manager") and "TE-046" ("paywall words").
  std::vector<std::pair<std::string, std::string>> out;
  std::string f;                   // the page's template name
  std::vector<std::string> feats;  // its JSON-LD types among FEATURES, ascending
  std::vector<std::string> langs;  // distinct lower-cased hreflang values, ascending, at most 40
};

// Page URL -> its PageFacts for every page the page pass could read, kept
// packed: a page costs 16 bytes (its URL id, its template's text number, its
// feature types as bits and where its keys and languages start), plus 4
// bytes a language and 8 a key for the few pages that have any; the texts
// (templates, keys, details, languages) are kept once each. Lookups and
// iteration follow base::Collected: made with the crawl's url_of, items go
// by URL id; made on its own (tests), it keeps a copy of each URL put.
class PageFactsMap {
  // A page's record: 12 bytes beside its URL id.
  struct Rec {
    static constexpr uint32_t NONE = UINT32_MAX;
    uint32_t family = 0;   // text number of the template name
    uint32_t feats = 0;    // feature types as bits
    uint32_t more = NONE;  // where its keys and languages start in more_, or NONE
  };

 public:
  using UrlOf = std::function<const std::string&(base::UrlId)>;
  PageFactsMap() = default;
  explicit PageFactsMap(UrlOf url_of) : recs_(std::move(url_of)) {}
  PageFactsMap(const PageFactsMap&) = delete;  // the records name texts of this map's pool
  PageFactsMap& operator=(const PageFactsMap&) = delete;
  PageFactsMap(PageFactsMap&&) = default;
  PageFactsMap& operator=(PageFactsMap&&) = default;

  // Every feature type is one of FEATURES; put throws std::invalid_argument
  // for another.
  void put(base::UrlId id, const PageFacts& f) { recs_.put(id, pack(f)); }
  void put(std::string u, const PageFacts& f) { recs_.put(std::move(u), pack(f)); }

  // One page's facts as the map keeps them; valid while the map lives.
  class Facts {
   public:
    // The page's template name.
    std::string_view family() const { return m_->texts_[r_->family]; }
    // Its feature types: bit i for the i-th name of FEATURES in ascending
    // order (feature_name).
    uint32_t features() const { return r_->feats; }
    bool has_feature(std::string_view type) const;
    // The names of those types, ascending.
    std::vector<std::string> feats() const;
    // The detail filed under key, or none.
    std::optional<std::string_view> get(std::string_view key) const;
    bool has(std::string_view key) const { return get(key).has_value(); }
    // Its hreflang values, ascending.
    std::vector<std::string_view> langs() const;

   private:
    friend class PageFactsMap;
    Facts(const PageFactsMap* m, const Rec* r) : m_(m), r_(r) {}
    const PageFactsMap* m_;
    const Rec* r_;
  };

  // The facts of a page, or none.
  std::optional<Facts> get(std::string_view url) const {
    const Rec* r = recs_.get(url);
    return r ? std::optional<Facts>(Facts(this, r)) : std::nullopt;
  }
  size_t size() const { return recs_.size(); }
  // The items in the order put, as (URL, Facts) pairs.
  class Items {
   public:
    class iterator {
     public:
      using value_type = std::pair<const std::string&, Facts>;
      iterator(const PageFactsMap* m, base::Collected<Rec>::Items::iterator it) : m_(m), it_(it) {}
      value_type operator*() const {
        auto [u, r] = *it_;
        return {u, Facts(m_, &r)};
      }
      iterator& operator++() {
        ++it_;
        return *this;
      }
      bool operator!=(const iterator& o) const { return it_ != o.it_; }

     private:
      const PageFactsMap* m_;
      base::Collected<Rec>::Items::iterator it_;
    };
    explicit Items(const PageFactsMap* m) : m_(m) {}
    iterator begin() const { return {m_, m_->recs_.items().begin()}; }
    iterator end() const { return {m_, m_->recs_.items().end()}; }

   private:
    const PageFactsMap* m_;
  };
  Items items() const { return Items(this); }
  // About how many bytes the map holds: its records, keys and languages and
  // its texts.
  size_t bytes() const;

  // FEATURES' i-th name in ascending order; its number, or none for a type
  // not among them.
  static const std::string& feature_name(size_t i);
  static std::optional<size_t> feature_bit(std::string_view type);

 private:
  Rec pack(const PageFacts& f);

  core::text::Pool texts_;
  // Per page with keys or languages, from its `more`: the key count, that
  // many (key, detail) text numbers, the language count and that many
  // language text numbers.
  core::Blocks<uint32_t> more_;
  base::Collected<Rec> recs_;
};

// The key pages: the 5 most linked indexable pages (ties in URL order).
using KeySet = std::set<std::string, std::less<>>;
// Rule identifier -> result, in the order made.
using SiteResults = std::vector<std::pair<std::string, base::CheckResult>>;

// The AI reader. The product's wraps vekra_reader::Reader (chosen once per
// run from the environment); tests put a fake in its place.
class Ai {
 public:
  virtual ~Ai() = default;
  // The reader in use, none or "" when there is none.
  virtual std::optional<std::string> describe() const = 0;
  // Why the reader stopped answering for this crawl; none or "" while it
  // still answers.
  virtual std::optional<std::string> stalled() const = 0;
  // Which reader is missing or why it stopped ("an AI reader (...").
  virtual std::string why_not() const = 0;
  // One question: the request key, the standing instructions, the prompt
  // and the answer's JSON schema. A map when the reader answered, anything
  // else (none) when no usable answer came.
  virtual std::optional<core::Json> ask(const std::string& key, const std::string& system,
                                        const std::string& prompt, const core::Json& schema) = 0;
  // Whether stalled() holds a non-empty text.
  bool is_stalled() const {
    auto s = stalled();
    return s && !s->empty();
  }
};

// No reader at all: describes none and answers nothing (benchmarks, tests,
// callers that judge without the AI reader).
class NoReader : public Ai {
 public:
  std::optional<std::string> describe() const override { return std::nullopt; }
  std::optional<std::string> stalled() const override { return std::nullopt; }
  std::string why_not() const override { return "an AI reader (none)"; }
  std::optional<core::Json> ask(const std::string&, const std::string&, const std::string&,
                                const core::Json&) override {
    return std::nullopt;
  }
};

}  // namespace checks::reading
