// The group's rule table, severities, patterns and word tables.
#include "checks/services/services.h"

namespace checks::services {

// SEVERITY() walks this table, so an id added here gets the severity "review" with no second edit.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"CO-009", "real questions"},
      {"CO-024", "keyword cluster"},
      {"CO-032", "Query universe"},
      {"DU-010", "Syndicated"},
      {"TE-001", "Brand facts match"},
      {"TE-002B", "close in meaning"},
      {"TE-005B", "Knowledge Graph"},
      {"TE-007B", "data feeds"},
      {"TE-011C", "entity analysis"},
      {"TE-013", "key terms"},
      {"TE-014B", "Site indexed in each search index"},
      {"TE-015", "link to each other"},
      {"TE-023", "Off-topic"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = [] {
    std::vector<base::RuleText> s;
    for (const auto& e : EXPECT()) {
      std::string_view word = "review";
      // An id that matches none of these tests keeps "review", so a misspelled id here changes a
      // severity without any error.
      if (e.id == "DU-010" || e.id == "TE-007B") word = "fail";
      if (e.id == "TE-001") word = "optional";
      s.push_back({e.id, word});
    }
    return s;
  }();
  return t;
}

const core::regex::Regex& QUESTION() {
  // The closing \b asks for a whole word: "is it late" matches, "island ferry" does not. The ^
  // leaves out a question word later in the query and a query that opens with a blank.
  static const core::regex::Regex re(R"(^(how|what|why|when|where|who|which|can|does|do|is|are|should|will)\b)",
                                     core::regex::IGNORECASE);
  return re;
}

const core::regex::Regex& TRACKING() {
  // Anchored at both ends, so utm_source matches but my_gclid does not, and a bare utm_ fails
  // because \w+ needs one more character.
  static const core::regex::Regex re(R"(^(utm_\w+|gclid|gbraid|wbraid|srsltid|fbclid|msclkid|mc_cid|mc_eid)$)",
                                     core::regex::IGNORECASE);
  return re;
}

const Prefixes& NOMIC() {
  // The blank that ends each prefix is part of the text sent.
  static const Prefixes t = {{"query", "search_query: "}, {"doc", "search_document: "}, {"cluster", "clustering: "}};
  return t;
}

const Prefixes& MXBAI() {
  // There is no "doc" or "cluster" entry, so a lookup for those uses must cope with finding
  // nothing.
  static const Prefixes t = {{"query", "Represent this sentence for searching relevant passages: "}};
  return t;
}

const Prefixes& prefixes_for(std::string_view model) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const Prefixes none;
  if (model.find("nomic") != std::string_view::npos) return NOMIC();
  if (model.find("mxbai") != std::string_view::npos) return MXBAI();
  return none;
}

const std::vector<std::pair<std::string_view, std::string_view>>& STREET() {
  // Two spellings with one short form compare equal: "av" and "avenue" both become "ave", "number"
  // and "#" both become "no".
  static const std::vector<std::pair<std::string_view, std::string_view>> t = {
      {"street", "st"},   {"avenue", "ave"},     {"av", "ave"},      {"road", "rd"},      {"boulevard", "blvd"},
      {"drive", "dr"},    {"lane", "ln"},        {"court", "ct"},    {"place", "pl"},     {"square", "sq"},
      {"terrace", "ter"}, {"parkway", "pkwy"},   {"highway", "hwy"}, {"circle", "cir"},   {"suite", "ste"},
      {"apartment", "apt"}, {"building", "bldg"}, {"floor", "fl"},   {"unit", "unit"},    {"north", "n"},
      {"south", "s"},     {"east", "e"},         {"west", "w"},      {"number", "no"},    {"#", "no"},
  };
  return t;
}

const std::set<std::string, std::less<>>& STOP() {
  // The transparent std::less<> lets a string_view be looked up without building a std::string
  // first.
  static const std::set<std::string, std::less<>> t = {
      "a",    "an",   "the",  "of",    "to",  "in",   "for",   "on",    "and",  "or",  "is",   "are",
      "be",   "with", "by",   "at",    "as",  "from", "how",   "what",  "why",  "when", "where", "who",
      "which", "can", "does", "do",    "your", "you", "i",     "my",    "it",   "this", "that"};
  return t;
}

}  // namespace checks::services
