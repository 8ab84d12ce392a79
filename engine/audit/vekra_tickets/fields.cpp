// Ticket fields: kind, priority, summary and the wiki-markup description.
#include <cmath>

#include "core/json_members.h"
#include "core/text.h"
#include "vekra_tickets/vekra_tickets.h"

namespace vekra_tickets {

// Matches are exact and case-sensitive. A severity not named here, the empty one included, becomes
// a Fix.
std::string kind_of(std::string_view severity) {
  if (severity == "review" || severity == "advisory") return "Review";
  if (severity == "optional") return "Optional";
  return "Fix";
}

// Kind and priority part ways for "advisory": it is a Review like "review", yet ranks Low, not
// Medium. An unnamed severity ranks High.
std::string priority_of(std::string_view severity) {
  if (severity == "review") return "Medium";
  if (severity == "advisory" || severity == "optional") return "Low";
  return "High";
}

// One step up, with High as the ceiling. The run calls it once per ticket even when Clarity and
// GA4 both ask for it, so Low never jumps to High.
std::string raised(std::string_view priority) {
  if (priority == "Low") return "Medium";
  return "High";
}

// Only the title is cut, before the rest is added, so a long title can't push out the template or
// the URL count.
std::string summary(std::string_view code, std::string_view check, std::string_view title,
                    std::string_view tmpl, size_t n) {
  std::string out;
  if (!code.empty()) out += "[" + std::string(code) + "] ";
  out += "[" + std::string(check) + "] ";
  out += core::text::cut(title, 90);
  out += " on " + std::string(tmpl);
  out += " (" + std::to_string(n) + " URL" + (n == 1 ? "" : "s") + ")";
  return out;
}

// 2.5 gives "2" and 3.5 gives "4". The value must be finite and fit int64_t, or the cast is
// undefined.
std::string rounded(double v) {
  // nearbyint rounds halves to the even neighbour in the default mode.
  return core::text::group_thousands(static_cast<int64_t>(std::nearbyint(v)));
}

namespace {
}  // namespace

// in.urls must point to a living list. The evidence is its first entries, so the caller's sort
// decides which pages are shown.
std::string description(const DescriptionInput& in) {
  const auto& urls = *in.urls;
  const size_t n = urls.size(), k = std::min<size_t>(n, 3);
  const bool has_entry = in.entry.is_object() && !in.entry.empty();
  std::string d = "*The rule:* " + in.def.title + "\n" + in.def.accept + "\n\n";
  if (has_entry)
    // A record without its advice texts shows them empty.
    d += "*What this usually means:* " + core::json::text_member(in.entry, "means") + "\n\n*What you could do:* " +
         core::json::text_member(in.entry, "fix") + "\n\n";
  d += "*Evidence (" + std::to_string(k) + " of " + std::to_string(n) + "):*\n";
  for (size_t i = 0; i < k; ++i) d += (i ? "\n- " : "- ") + urls[i].first + ": " + urls[i].second;
  d += "\n\n*Affected URLs:* " + std::to_string(n) + ", full list attached (" + in.base + ".urls.txt)";
  // The library entry wins over the rule's own acceptance text, which already stands under "The
  // rule".
  const std::string done = has_entry            ? "The check reports no flag on these URLs."
                           : !in.def.accept.empty() ? in.def.accept
                                                    : "See the rule.";
  d += "\n\n*Done when:* " + done;
  d += "\n\n*How to check:* Re-run the check " + in.check + " on the next crawl of " + in.site +
       "; the ticket closes itself when 0 URLs of the " + in.tmpl + " template are affected.";
  d += "\n\n*Owner:* ";
  d += "\n\n*Source:* " + in.def.source;
  if (!in.rendered) d += "\n\n*Crawled:* without page rendering, from the HTML the server sent (D57)";
  // A friction count alone doesn't open this paragraph; it needs sessions or citations.
  if (in.seen_s != 0 || in.seen_c != 0) {
    d += "\n\n*Real visitors (Microsoft Clarity):* " + rounded(in.seen_s) + " sessions on these URLs";
    if (in.seen_f != 0) d += ", " + std::to_string(in.seen_f) + " with high friction";
    if (in.seen_c != 0) d += ", " + rounded(in.seen_c) + " citations in AI answers";
    if (in.by_clarity) d += " (priority raised one level)";
  }
  if (in.org_s != 0 || in.org_k != 0) {
    // The plural follows the rounded text, not the raw number: 1.4 sessions reads "1 organic
    // session", 0.4 reads "0 organic sessions".
    const std::string s = rounded(in.org_s), e = rounded(in.org_k);
    d += "\n\n*Search visitors (Google Analytics 4):* " + s + " organic session" + (s == "1" ? "" : "s") +
         " on these URLs, " + e + " key event" + (e == "1" ? "" : "s");
    // The priority moves one level at most, so when both sources raised it only the Clarity
    // paragraph says so.
    if (in.by_ga4 && !in.by_clarity) d += " (priority raised one level)";
  }
  d += "\n\n_Automated analysis by Vekra SEO Platform, crawl of " + in.crawled +
       ". Suggestions to review before applying: Vekra sees the pages, not the business behind them._";
  return d;
}

}  // namespace vekra_tickets
