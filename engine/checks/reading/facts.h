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

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"

namespace checks::reading {

// One page's verdicts and markers, template, structured-data feature types
// and hreflang languages.
struct PageFacts {
  // Key -> detail text, each key once, in the order the run filed them: the
  // "rule" rows whose probe found something (detail cut to 240 characters),
  // then "IN-117" (the visual-analytics name as the page writes it),
  // "IN-117 tag manager" ("tag manager") and "TE-046" ("paywall words").
  std::vector<std::pair<std::string, std::string>> out;
  std::string f;                   // the page's template name
  std::vector<std::string> feats;  // its JSON-LD types among FEATURES, ascending
  std::vector<std::string> langs;  // distinct lower-cased hreflang values, ascending, at most 40

  // The detail filed under key, or null.
  const std::string* get(std::string_view key) const {
    for (const auto& [k, v] : out)
      if (k == key) return &v;
    return nullptr;
  }
  bool has(std::string_view key) const { return get(key) != nullptr; }
};

// Page URL -> PageFacts for every page the page pass could read.
using PageFactsMap = base::Collected<PageFacts>;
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
