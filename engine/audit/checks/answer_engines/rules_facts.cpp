// Facts in the answers (CO-041): phone numbers and e-mail addresses of the
// site's host that an answer states in a sentence naming the brand and that
// no page of the site shows.
#include <algorithm>

#include "checks/answer_engines/rules.h"
#include "checks/answer_engines/tables.h"
#include "core/text.h"

namespace checks::answer_engines {

namespace tx = core::text;

namespace {

// How many stored bodies, in URL order, the site's own facts come from.
constexpr size_t SITE_PAGES = 5000;

// Calls f with each match of re in t, left to right without overlaps. A
// match that passes the regular expression limits (a long word run before
// an "@", say) ends the search; the matches before it stay.
template <class F> void each_match(const core::regex::Regex& re, std::string_view t, F&& f) {
  size_t pos = 0;
  try {
    while (pos <= t.size()) {
      auto m = re.search(t, pos);
      if (!m) break;
      f(m->view());
      pos = std::max(static_cast<size_t>(m->end()), pos + 1);
    }
  } catch (const core::regex::LimitError&) {
  }
}

}  // namespace

std::set<std::string> phones(std::string_view t) {
  std::set<std::string> out;
  each_match(tables().PHONE, t, [&](std::string_view m) {
    // Only the digits stay (of any script); the key is the last 10.
    const std::string digits = tables().NON_DIGIT.sub(m, "");
    const size_t n = tx::length(digits);
    out.insert(n > 10 ? digits.substr(tx::cut_offset(digits, n - 10)) : digits);
  });
  return out;
}

std::set<std::string> mails(std::string_view t) {
  std::set<std::string> out;
  // Lower-casing makes no "@": a text without one holds no address.
  if (t.find('@') == std::string_view::npos) return out;
  const std::string lowered = tx::lower(t);
  // The pattern's last part takes dots, so an address that ends a sentence
  // would keep the full stop and never equal the one the site shows.
  each_match(tables().MAIL, lowered, [&](std::string_view m) { out.emplace(tx::rstrip(m, ".")); });
  return out;
}

void rule_co041(Run& r) {
  std::set<std::string> site_phones, site_mails;
  const auto& html = r.c.html();
  for (size_t i = 0; i < html.size() && i < SITE_PAGES; ++i) {
    const std::string body = tx::valid_utf8(r.c.raw(html[i]).value_or(""));
    site_phones.merge(phones(body));
    site_mails.merge(mails(body));
  }
  std::vector<const Answer*> order;
  for (const auto& a : r.ans) order.push_back(&a);
  std::stable_sort(order.begin(), order.end(), [](const Answer* a, const Answer* b) { return a->key < b->key; });
  std::vector<base::Finding> out;
  for (const Answer* a : order) {
    if (!r.mention(*a)) continue;
    std::vector<std::string> kept;
    for (auto& piece : tables().SENTENCE.split(a->text()))
      if (r.site.names(piece)) kept.push_back(std::move(piece));
    const std::string said = tx::join(kept, " ");
    std::vector<std::string> bad;
    for (const auto& k : phones(said))
      if (!site_phones.count(k) && tx::length(k) >= 10) bad.push_back("phone " + k);
    for (const auto& k : mails(said))
      if (!site_mails.count(k) && k.find(r.site.host) != std::string::npos) bad.push_back("e-mail " + k);
    if (bad.empty()) continue;
    out.push_back({r.home, a->engine() + " answer to \"" + tx::cut(a->prompt(), 60) + "\" gives " +
                               tx::join(bad, ", ") + ", which the site does not show"});
  }
  r.put("CO-041", judged_result(std::move(out), r.n,
                                r.needs + "; facts read: phone numbers and e-mail addresses in a sentence that names the brand"));
}

}  // namespace checks::answer_engines
