/*
 * Holds the group's constant tables: the expectation text and severity of its rules, and the type
 * names that describe a page's own content. Each table is a function-local static, built on the
 * first call and shared by later ones, so the returned references stay valid between calls.
 */
#include "checks/schema_markup/schema_markup.h"

namespace checks::schema_markup {

const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"RI-001", "No structured data"}, {"RI-002", "validation errors"}, {"TE-016", "sameAs"},
      {"TE-022", "every template"},     {"RI-004", "dates"},             {"RI-005", "price"},
      {"RI-006", "priceValidUntil"},
  };
  return t;
}

// RI-002 and RI-005 have no row here.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"RI-001", "review"}, {"TE-022", "review"}, {"TE-016", "review"}, {"RI-004", "review"}, {"RI-006", "review"},
  };
  return t;
}

const std::unordered_set<std::string>& CONTENT_TYPES() {
  static const std::unordered_set<std::string> t = {
      "VideoObject", "AudioObject", "ImageObject", "MediaObject", "Clip",       "Question",        "Answer",
      "FAQPage",     "QAPage",      "HowTo",       "HowToStep",   "HowToSection", "Review",        "AggregateRating",
      "Rating",      "Comment",     "Person",      "ItemList",    "ListItem",   "SiteNavigationElement",
  };
  return t;
}

}  // namespace checks::schema_markup
