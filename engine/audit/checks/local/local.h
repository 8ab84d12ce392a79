// The local business check group: 14 site rules (LO-900 to LO-913) on how a
// crawled site presents a local business: its LocalBusiness JSON-LD (name,
// address, telephone, opening hours, geo, url), its location pages and store
// locator, and the markup held against the visible page and against the
// business listings kept for the site.
//
// The runner reads group() (EXPECT, SEVERITY and run). run() gathers one
// small facts record per HTML page in the runner's page pass and hands out
// 14 deferred results that one call of the site rules fills together, when
// the runner resolves the first of them.
//
// Besides the group, this header offers the value forms and the record that
// the page-facts and listing-comparison commands share with the rules:
// is_local, node_facts (with its record NodeFacts), host_of and
// nap_differences; the listings' folder name is vekra_paths::site_key.
// Those callers use the results unchanged.
//
// Thread-safety: every function here is pure (files are read only by
// listings and decisions) and may be called from any thread; the tables are
// built once, on first use, and never change.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"
#include "core/json_members.h"

namespace checks::local {

using core::Json;

// Identifier -> key phrase of the rule's library title (14 rows, run order).
const std::vector<base::RuleText>& EXPECT();
// Identifier -> severity (the same 14 rows).
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// What the group reads of its surroundings: the data folder the listings
// are kept in.
struct Options {
  std::string data;
  // The data folder as the engine's folders give it: VEKRA_DATA when set and
  // not empty, else the one the engine folder's layout gives.
  static Options from_env();
};

// The 14 results of the group for one crawl, each deferred.
base::GroupResults run(base::Crawl& c);
base::GroupResults run(base::Crawl& c, const Options& o);

// ---- values ----

// Blank: null, false, zero, an empty text, list or object.
bool blank(const Json& v);
// Empty (a member's raw value): null, an empty text, list or object; false
// and zero are not empty.
bool empty_value(const Json& v);
// The member of an object (null when absent or when o is no object).
using core::json::member;

// The short name of a type reference: its last path segment or fragment.
// (A value that is no text is taken in its text form.)
std::string short_type(std::string_view t);
// The node's short type names, in order, duplicates kept.
std::vector<std::string> types_of(const Json& n);
// Whether some type of the node is a local business type.
bool is_local(const Json& n);
// The plain text of a value (a text trimmed, numbers and booleans in text
// form, an object's name or @value, a list's first member).
std::string text_of(const Json& v);
// Street, locality, region, postal code, country and the whole address.
std::vector<std::string> address_of(const Json& n);
// The decimal digits of a telephone (digits of any script kept as they are).
std::string digits(std::string_view s);
// Whether two telephones denote the same number.
bool same_phone(std::string_view a, std::string_view b);
// The normalised words of an address (street abbreviations applied).
std::set<std::string> street_words(std::string_view s);
// The decimal places of a coordinate; none when it is no plain decimal.
std::optional<int> decimals(const Json& v);

// The problems of the node's openingHoursSpecification, each once.
std::vector<std::string> hours_problems(const Json& n);

// ---- node facts ----

// One LocalBusiness node as the rules read it; texts cut to fixed lengths.
struct NodeFacts {
  std::string type;                // the first of types; "LocalBusiness" when none
  std::vector<std::string> types;  // the node's local business types
  std::string name;                // <= 120 characters
  std::string street, locality, region, postal, country;  // <= 160, 80, 40, 20, 40
  std::string address;             // <= 240
  bool text_address = false;       // the address is plain text
  std::string phone;               // <= 40
  std::string url;                 // absolute; <= 300
  Json lat, lng;                   // the geo members as written; null when absent
  std::vector<std::string> hours;  // hours_problems
  bool has_hours = false;
  std::vector<std::string> req, rec;  // missing required / recommended members
  // Set by the page facts: whether the page shows the street and telephone
  // (none reads as shown).
  std::optional<bool> street_shown, phone_shown;

  // The record's 18 members in order, then the two shown flags when set.
  Json to_json() const;
};

// The facts of node n of a page whose base URL is base.
NodeFacts node_facts(const Json& n, std::string_view base);

// ---- listings and decisions ----

// The lower-case host of a URL without one leading "www."; "" for none.
std::string host_of(std::string_view url);
// The site's listings document (an object), or null when there is none.
Json listings(const Options& o, std::string_view start);
// The listings file of a start URL under a data folder; "" without a key.
std::filesystem::path listings_path(const std::string& data, std::string_view start);
// The owner's decisions.json of the crawl folder (an object; empty when
// missing, unreadable or not an object).
Json decisions(const std::string& run);

// One difference between markup and a listing profile: field, text.
using Difference = std::pair<std::string, std::string>;
// Telephone, street, name and website of the markup against a profile.
std::vector<Difference> nap_differences(const NodeFacts& f, const Json& p, std::string_view site);

}  // namespace checks::local
