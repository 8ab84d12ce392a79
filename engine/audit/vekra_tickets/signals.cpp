// Visitor signals of a tickets run: Clarity page figures and citations, GA4
// organic landing pages, and the two look-ups over a group's pages.
#include <string_view>
#include <unordered_set>

#include "core/json_members.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_tickets/run.h"

namespace vekra_tickets {

// Builds the visitor figures of a ticket in two phases. load_signals first reads the stored
// Clarity and GA4 rows into maps, keyed by page key or landing key, and empties a source that
// holds a bad row. visitors and search_visits then look up a group's pages in those maps, which
// works only because both phases build the keys with the same functions. Sum carries the totals:
// it stays an integer until the first float arrives and ignores values that are not numbers.
void Sum::add(const Json& v) {
  if (v.is_number_float()) {
    // The integer total moves over once, at the first float: 29 + 30 gives 59, then adding 12.5
    // makes d 59.0 and then 71.5.
    if (!real) d = static_cast<double>(i);
    real = true;
    d += v.get<double>();
  } else if (v.is_number_integer()) {
    if (real) d += v.get<double>();
    else i += v.get<int64_t>();
  }
}

std::string landing_key(std::string_view address) {
  // Without a '?' find returns npos, and substr then keeps the whole address.
  address = address.substr(0, address.find('?'));
  address = address.substr(0, address.find('#'));
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

namespace {

using core::json::member;

double number(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// A GA4 figure: absent, empty, zero or false add 0, a number itself, a text
// that reads as a number that number; anything else fails the source.
double ga4_figure(const Json& v) {
  if (v.is_null()) return 0;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return 0;
    if (auto n = core::text::parse_number(s)) return *n;
    throw std::invalid_argument("not a number: " + s);
  }
  if (v.empty()) return 0;
  throw std::invalid_argument("not a number: " + core::json::dumps(v));
}

}  // namespace

Visitors Signals::visitors(const std::vector<std::pair<std::string, std::string>>& urls) const {
  Visitors out;
  // This check must come first, since page_key is called through clarity below.
  if (!clarity || (visits.empty() && cited.empty())) return out;
  // Each page counts once per group, however many findings list it.
  std::unordered_set<std::string> seen;
  for (const auto& [url, evidence] : urls) {
    std::string key = clarity->page_key(url);
    if (!seen.insert(key).second) continue;
    if (auto v = visits.find(key); v != visits.end()) {
      const Json& s = member(v->second, "sessions");
      out.sessions.add(s);
      // Both limits are inclusive, and a friction that is not a number reads as 0, so the page is
      // not counted.
      if (number(s) >= static_cast<double>(clarity->min_sessions) && number(member(v->second, "friction")) >= 10)
        ++out.friction_pages;
    }
    if (auto c = cited.find(key); c != cited.end()) out.citations.add(member(c->second, "citations"));
  }
  return out;
}

std::pair<Sum, Sum> Signals::search_visits(const std::vector<std::pair<std::string, std::string>>& urls) const {
  std::pair<Sum, Sum> out;
  if (ga4.empty()) return out;
  std::unordered_set<std::string> seen;
  for (const auto& [url, evidence] : urls) {
    std::string key = landing_key(url);
    if (!seen.insert(key).second) continue;
    if (auto g = ga4.find(key); g != ga4.end()) {
      // The stored figures are doubles, so a match makes the Sum real even for whole numbers.
      out.first.add(Json(g->second.first));
      out.second.add(Json(g->second.second));
    }
  }
  return out;
}

Signals load_signals(core::sqlite::Db& db, const std::optional<Clarity>& clarity) {
  Signals s;
  s.clarity = clarity;
  if (clarity) {
    try {
      for (const char* kind : {"page", "cited"}) {
        auto q = vekra_crawldb::source_rows::of(db, "clarity", kind);
        auto& into = kind == std::string_view("page") ? s.visits : s.cited;
        while (q.step()) {
          if (q.is_null(1)) throw std::invalid_argument("a Clarity row without data");
          Json data = core::json::parse(q.text_view(1));
          // Clarity rows that share a page key replace each other, so the last one read stands.
          into[clarity->page_key(q.text_view(0))] = std::move(data);
        }
      }
    } catch (const std::exception&) {
      s.visits.clear();  // one bad row empties the whole source
      s.cited.clear();
    }
  }
  try {
    auto q = vekra_crawldb::source_rows::of(db, "ga4", "landing_organic");
    while (q.step()) {
      if (q.is_null(0) || q.is_null(1)) throw std::invalid_argument("a GA4 row without key or data");
      Json data = core::json::parse(q.text_view(1));
      if (!data.is_object()) throw std::invalid_argument("GA4 data that is no object");
      auto& e = s.ga4[landing_key(q.text_view(0))];
      // GA4 rows that share a landing key add up instead: 12 for /a/ and 3 for /a give 15.
      e.first += ga4_figure(member(data, "sessions"));
      e.second += ga4_figure(member(data, "keyEvents"));
    }
  } catch (const std::exception&) {
    s.ga4.clear();
  }
  return s;
}

}  // namespace vekra_tickets
