// The shape check of a node's structured opening hours: each entry an
// object with days, schema.org day names, clock times and calendar dates.
// Whether the times make sense together is not judged.
#include <algorithm>

#include "checks/local/rules.h"
#include "core/json_text.h"
#include "core/text.h"

namespace checks::local {

namespace tx = core::text;

// Gathers messages in order of first appearance. An absent or empty property yields none, while
// false or zero is not empty and so reaches visit, which reports it as a non-object.
std::vector<std::string> hours_problems(const Json& n) {
  const Json& spec = member(n, "openingHoursSpecification");
  std::vector<std::string> out;
  if (empty_value(spec)) return out;
  const auto& T = tables();
  // Entries for several days often share a fault: seven entries without opens give one message,
  // not seven.
  auto add = [&](std::string p) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  };
  auto visit = [&](const Json& e) {
    if (!e.is_object()) {
      add("an entry that is not an OpeningHoursSpecification");
      return;
    }
    const Json& dow = member(e, "dayOfWeek");
    std::vector<const Json*> days;
    // List members are taken unfiltered; only a lone blank value counts as no day.
    if (dow.is_array()) {
      for (const auto& d : dow) days.push_back(&d);
    } else if (!blank(dow)) {
      days.push_back(&dow);
    }
    if (days.empty()) add("an entry with no dayOfWeek");
    std::vector<std::string> bad;
    for (const Json* d : days)
      if (std::string t = core::json::text_form(*d); !T.DAYS.contains(short_type(t))) bad.push_back(std::move(t));
    if (!bad.empty()) {
      // With five bad names the message quotes the first three.
      if (bad.size() > 3) bad.resize(3);
      add("dayOfWeek " + tx::join(bad, ", ") + " is not a schema.org day");
    }
    for (const char* key : {"opens", "closes"}) {
      const Json& v = member(e, key);
      // Only null and "" count as missing; 0, false or spaces go on to the time pattern.
      if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) {
        add(std::string("an entry with no ") + key);
      } else if (const std::string t = tx::strip(core::json::text_form(v)); !T.TIME.search(t)) {
        add(std::string(key) + " " + core::json::literal(v) + " is not a time (hh:mm or hh:mm:ss)");
      }
    }
    for (const char* key : {"validFrom", "validThrough"}) {
      const Json& v = member(e, key);
      // Dates are optional, so unlike opens and closes their absence adds no message.
      if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) continue;
      if (const std::string t = tx::strip(core::json::text_form(v)); !T.DATE.search(t))
        add(std::string(key) + " " + core::json::literal(v) + " is not YYYY-MM-DD");
    }
  };
  if (spec.is_array()) {
    for (const auto& e : spec) visit(e);
  } else {
    visit(spec);
  }
  return out;
}

}  // namespace checks::local
