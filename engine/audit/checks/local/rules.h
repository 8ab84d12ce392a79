// What the group's files share inside the group: the tables, the page facts
// record and its maker, the location pages and the site rules.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "checks/local/local.h"
#include "core/regex.h"

namespace checks::local {

// Thresholds by which something repeated across pages is the site's footer:
// on at least FOOTER_PAGES pages and at least FOOTER_SHARE of the pages
// considered (taken as at least 1).
inline constexpr int FOOTER_PAGES = 5;
inline constexpr double FOOTER_SHARE = 0.3;
bool footer(size_t count, size_t considered);

// Most LocalBusiness nodes and tel: numbers a page's record keeps.
inline constexpr size_t MAX_NODES = 20;
inline constexpr size_t MAX_TELS = 10;

struct Tables {
  std::unordered_set<std::string_view> LOCAL_TYPES, FOOD, DAYS;
  std::vector<std::string_view> RECOMMENDED, RECOMMENDED_FOOD;
  std::unordered_map<std::string_view, std::string_view> STREET;
  core::regex::Regex TIME, DATE, PHONE_RUN, MAP, DECIMAL;
};
const Tables& tables();

// Words with the street abbreviations applied (the form street_words gives).
std::set<std::string> abbreviated(const std::set<std::string>& words);

// What the group keeps of one HTML page that has anything to keep (see
// FactsMap): 24 bytes, the nodes and tel: numbers on the heap.
struct PageFacts {
  struct Lists {
    std::vector<NodeFacts> lb;      // the first 20 LocalBusiness JSON-LD nodes
    std::vector<std::string> tels;  // distinct tel: digits, ascending, the first 10
  };
  std::shared_ptr<const Lists> lists;  // null when the page has neither
  bool micro = false;                  // microdata or RDFa of a local business type
  bool map = false;                    // links to or embeds a web map

  const std::vector<NodeFacts>& lb() const { return (lists ? *lists : NO_LISTS).lb; }
  const std::vector<std::string>& tels() const { return (lists ? *lists : NO_LISTS).tels; }
  bool empty() const { return !lists && !micro && !map; }

 private:
  static const Lists NO_LISTS;
};

// The page's record (u with its parsed document d).
PageFacts page_facts(base::Crawl& c, const std::string& u, const base::Document& d);

// Page URL -> facts of the listed pages, as the page pass filled it: a bit a
// listed page for whether it was read (it had a document) and a record (32
// bytes) only for the few read pages that have anything, so that most pages
// cost a bit, not a record and their id. A page read with nothing reads as
// the empty record; one not read (or not listed) as none.
class FactsMap {
 public:
  // Over pages (ascending, each once), the URL ids' texts from c.
  FactsMap(const base::Crawl& c, std::shared_ptr<const std::vector<std::string>> pages);
  // Puts the facts of page id (a listed page; any other is left out).
  void put(base::UrlId id, PageFacts f);
  const PageFacts* get(std::string_view u) const;

 private:
  std::optional<uint32_t> position(std::string_view u) const;
  const base::Crawl& c_;
  std::shared_ptr<const std::vector<std::string>> pages_;
  std::vector<bool> read_;                            // by list position
  std::vector<std::pair<uint32_t, PageFacts>> kept_;  // (list position, facts), ascending
};

// The location pages (ascending), how they were found, and the owner's
// folders when they decided (null otherwise).
struct Locations {
  std::vector<std::string> pages;
  std::string how;
  Json folders;
};
Locations location_pages(base::Crawl& c, const FactsMap& F, const std::vector<std::string>& pages);

inline constexpr std::string_view HOW_FOLDERS = "the folders of decisions.json (location_pages)";
inline constexpr std::string_view HOW_PAGES =
    "LocalBusiness markup, or a tel: link with a map that is not the site's footer";

// The 14 rule results, in rule order.
using RuleResults = std::vector<std::pair<std::string, base::CheckResult>>;
RuleResults after(base::Crawl& c, const Options& o, const FactsMap& F, const std::vector<std::string>& pages);

}  // namespace checks::local
