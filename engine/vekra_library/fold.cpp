// Pack folding: one check record per primary check, findings relabelled,
// de-duplicated per page, cleaned and sorted, and the summary stored.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {
namespace {

// Rewrites a pack in place so that each primary check has one record and the findings, tickets and
// summary agree with it. fold_pack first merges the check records, then relabels and thins the
// findings, then sets each record's count and state from the findings that were kept, and finally
// computes the summary from both lists. That order matters, because each stage reads the result of
// the one before. The helpers read fields: need throws KeyError for a missing one, while count_of
// falls back to 0.
const Json& need(const Json& rec, const char* name, const char* what) {
  auto it = rec.find(name);
  if (it == rec.end())
    throw core::Error("KeyError", std::string("a ") + what + " record has no \"" + name + "\"");
  return *it;
}

// An id that is not a string is compared by its compact JSON, so the number 12 and the text "12"
// give the same key.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps_compact(v); }

int64_t count_of(const Json& rec, const char* name) {
  auto it = rec.find(name);
  if (it == rec.end() || !it->is_number()) return 0;
  return it->get<int64_t>();
}

}  // namespace

// Everything is built aside and stored at the end, so a KeyError thrown on the way leaves d
// unchanged. A pack without checks is returned as it came.
Json& fold_pack(Json& d) {
  if (!d.is_object()) return d;
  auto checks_it = d.find("checks");
  if (checks_it == d.end() || checks_it->is_null()) return d;
  const Json& al = aliases();
  auto is_alias = [&al](const std::string& id) { return al.contains(id); };

  // Check records, folded by primary in first-seen order.
  std::vector<std::pair<std::string, Json>> fold;
  // Holds indexes into fold rather than references, which would dangle when the vector grows.
  std::unordered_map<std::string, size_t> place;
  if (checks_it->is_array())
    for (const Json& rec : *checks_it) {
      const std::string own = text_of(need(rec, "check_id", "check"));
      if (awaits_input(text_form(rec.value("state", Json())), text_form(rec.value("needs", Json())))) continue;
      const std::string main = primary_in(al, own);
      auto at = place.find(main);
      if (at == place.end()) {
        Json copy = rec;
        copy["check_id"] = main;
        place.emplace(main, fold.size());
        fold.emplace_back(main, std::move(copy));
        continue;
      }
      Json& e = fold[at->second].second;
      Json other;
      // The primary's own record becomes the base even when an alias came first, so its other
      // fields win whatever the order.
      if (own == main) {
        other = std::move(e);
        e = rec;
      } else {
        other = rec;
      }
      // A primary with 10 pages judged and 2 not checkable, merged with an alias at 12 and 0, ends
      // at 12 and 0.
      e["pages_judged"] = std::max(count_of(e, "pages_judged"), count_of(other, "pages_judged"));
      e["not_checkable"] = std::min(count_of(e, "not_checkable"), count_of(other, "not_checkable"));
    }

  // Findings: a check's own first, then its aliases', one per page.
  std::vector<const Json*> order;
  if (auto f = d.find("findings"); f != d.end() && f->is_array())
    for (const Json& rec : *f) order.push_back(&rec);
  // Own findings must come before alias findings, because an alias finding is dropped when its
  // page is already in seen.
  std::stable_partition(order.begin(), order.end(),
                        [&](const Json* f) { return !is_alias(text_of(need(*f, "check_id", "finding"))); });
  Json kept = Json::array();
  std::unordered_set<std::string> seen;
  for (const Json* f : order) {
    const std::string own = text_of(need(*f, "check_id", "finding"));
    const std::string main = primary_in(al, own);
    const std::string pair = main + '\n' + text_of(need(*f, "url", "finding"));
    Json k = *f;
    if (is_alias(own)) {
      // Only alias findings are dropped here; a check's own repeated findings on one page all
      // stay.
      if (seen.count(pair)) continue;
      k["check_id"] = main;
      // A relabelled finding takes the primary's severity from the library, or keeps its own if
      // the library gives none.
      std::string sev = given_text(entry(main), "severity");
      k["severity"] = sev.empty() ? need(*f, "severity", "finding") : Json(sev);
    }
    seen.insert(pair);
    k["evidence"] = clean_evidence(main, need(*f, "evidence", "finding"));
    kept.push_back(std::move(k));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) {
    const Json &ai = a["check_id"], &bi = b["check_id"];
    if (ai != bi) return ai < bi;
    return a["url"] < b["url"];
  });
  std::unordered_map<std::string, int64_t> per_check;
  for (const Json& k : kept) ++per_check[text_of(k["check_id"])];

  Json folded = Json::array();
  for (auto& [id, rec] : fold) {
    dress(rec);
    auto n = per_check.find(id);
    const int64_t flags = n == per_check.end() ? 0 : n->second;
    rec["findings"] = flags;
    const bool found = rec.value("state", Json()) == Json("found");
    // The state must follow the recount: with no findings left, "found" becomes "clean" if pages
    // were judged and "na" if not.
    if (flags && !found) rec["state"] = "found";
    if (!flags && found) rec["state"] = truthy(rec.value("pages_judged", Json())) ? "clean" : "na";
    folded.push_back(std::move(rec));
  }

  std::unordered_set<std::string> guessed;
  for (const Json& c : folded)
    if (truthy(c.value("guess", Json()))) guessed.insert(text_of(c["check_id"]));
  Json tickets;
  bool filter = false;
  if (auto t = d.find("tickets"); t != d.end() && t->is_array() && !t->empty()) {
    filter = true;
    tickets = Json::array();
    for (const Json& tk : *t) {
      auto id = tk.find("check_id");
      // Tickets without a check id are kept, since they cannot be matched to a guess.
      if (id == tk.end() || !guessed.count(text_of(*id))) tickets.push_back(tk);
    }
  }

  // The summary has to be taken before the two lists are moved into d.
  Json sum = summary(folded, kept);
  d["checks"] = std::move(folded);
  d["findings"] = std::move(kept);
  if (filter) d["tickets"] = std::move(tickets);
  d["summary"] = std::move(sum);
  return d;
}

}  // namespace vekra_library
