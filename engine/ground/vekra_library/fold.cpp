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

// The result refers into rec and is valid only as long as that record stays in place.
const Json& need(const Json& rec, const char* name, const char* what) {
  auto it = rec.find(name);
  if (it == rec.end())
    throw core::Error("KeyError", std::string("a ") + what + " record has no \"" + name + "\"");
  return *it;
}

// An id or page given as a number compares by its JSON text, so 7 and "7" are the same key.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps_compact(v); }

int64_t count_of(const Json& rec, const char* name) {
  auto it = rec.find(name);
  if (it == rec.end() || !it->is_number()) return 0;
  return it->get<int64_t>();
}

}  // namespace

// The map holds pointers to the values of the library's alias map, so a FoldIds must not outlive
// that map or be kept across a reload of it. The functions here build one per call.
FoldIds::FoldIds() {
  const Json& al = aliases();
  for (auto it = al.begin(); it != al.end(); ++it) alias_of_.try_emplace(it.key(), &it.value());
}

// One step is followed, never a chain. An alias whose target is not a string stays under its own
// id, although alias() still says yes for it.
std::string FoldIds::primary(std::string_view cid) const {
  auto it = alias_of_.find(cid);
  return it != alias_of_.end() && it->second->is_string() ? it->second->get<std::string>() : std::string(cid);
}

bool FoldIds::alias(std::string_view cid) const { return alias_of_.count(cid) != 0; }

// Works in place. An alias's finding takes the primary's id and, when the library has one, the
// primary's severity; otherwise it keeps its own. Evidence is cleaned for every finding, by the
// rules of the primary.
void fold_finding(Json& k, const std::string& main, bool alias) {
  if (alias) {
    k["check_id"] = main;
    std::string sev = text_member(entry(main), "severity");
    if (!sev.empty()) k["severity"] = std::move(sev);
  }
  Json& ev = k["evidence"];
  ev = clean_evidence(main, ev);
}

// Everything the folder remembers belongs to one primary, since cleaning depends on the check as
// well as on the text. A change of primary therefore drops it all. Findings grouped by check
// profit most; a mixed order gives the same results with more work.
void FindingFolder::start(const std::string& main) {
  if (started_ && main == main_) return;
  main_ = main;
  started_ = true;
  severity_ = text_member(entry(main), "severity");
  cleaned_.clear();
}

const std::string& FindingFolder::severity(const std::string& main) {
  start(main);
  return severity_;
}

// The reference points into the folder and may end with the next call, which can clear the texts
// or overwrite other_. Copy the value if it has to last longer.
const Json& FindingFolder::evidence(const std::string& main, const Json& ev) {
  start(main);
  if (!ev.is_string()) return other_ = clean_evidence(main, ev);
  const std::string& text = ev.get_ref<const std::string&>();
  if (auto it = cleaned_.find(text); it != cleaned_.end()) return it->second;
  // Emptying the whole map keeps memory bounded at LIMIT texts. It has to happen before the
  // insertion, or the returned reference would point to an erased entry.
  if (cleaned_.size() >= LIMIT) cleaned_.clear();
  return cleaned_.emplace(text, clean_evidence(main, ev)).first->second;
}

void FindingFolder::fold(Json& k, const std::string& main, bool alias) {
  if (alias) {
    k["check_id"] = main;
    if (const std::string& sev = severity(main); !sev.empty()) k["severity"] = sev;
  }
  // Here ev refers into k while evidence() returns a reference into the folder, so the assignment
  // copies and the remembered text stays for the next finding.
  Json& ev = k["evidence"];
  ev = evidence(main, ev);
}

// Takes the raw check records and the number of kept findings per primary. Records are first
// merged by primary, then dressed, and finally the findings number and the state are brought in
// line with the kept findings.
Json fold_checks(const Json& checks, const std::unordered_map<std::string, int64_t>& per_check) {
  const FoldIds ids;
  // Check records, folded by primary in first-seen order.
  std::vector<std::pair<std::string, Json>> fold;
  // Positions are kept and not pointers, because fold moves its elements as it grows.
  std::unordered_map<std::string, size_t> place;
  if (checks.is_array())
    for (const Json& rec : checks) {
      const std::string own = text_of(need(rec, "check_id", "check"));
      // Skipped before merging, so a waiting record neither takes a place in the order nor changes
      // the page numbers of a judged one.
      if (awaits_input(text_form(rec.value("state", Json())), text_form(rec.value("needs", Json())))) continue;
      const std::string main = ids.primary(own);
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
      // The primary's own record wins whatever the order, but keeps the place of the alias that
      // came first. The record being replaced is moved to other first, because its page numbers
      // are still needed. Between two aliases the earlier one stays.
      if (own == main) {
        other = std::move(e);
        e = rec;
      } else {
        other = rec;
      }
      // The merged record takes the best coverage of the two: 3 and 7 pages judged give 7, and 5
      // and 2 not checkable give 2. A missing number counts as 0, so it wins the minimum.
      e["pages_judged"] = std::max(count_of(e, "pages_judged"), count_of(other, "pages_judged"));
      e["not_checkable"] = std::min(count_of(e, "not_checkable"), count_of(other, "not_checkable"));
    }
  Json folded = Json::array();
  for (auto& [id, rec] : fold) {
    dress(rec);
    auto n = per_check.find(id);
    const int64_t flags = n == per_check.end() ? 0 : n->second;
    rec["findings"] = flags;
    const bool found = rec.value("state", Json()) == Json("found");
    if (flags && !found) rec["state"] = "found";
    // A found state without kept findings becomes clean when pages were judged, such as 4, and na
    // when that number is 0 or missing. Other states without findings stay as they are.
    if (!flags && found) rec["state"] = truthy(rec.value("pages_judged", Json())) ? "clean" : "na";
    folded.push_back(std::move(rec));
  }
  return folded;
}

int64_t awaiting_input(const Json& checks) {
  if (!checks.is_array()) return 0;
  const FoldIds ids;
  const auto guesses = guess_ids();
  std::unordered_set<std::string> waiting, judged;
  for (const Json& rec : checks) {
    // A record without an id is passed over here, where fold_checks would throw.
    auto id = rec.find("check_id");
    if (id == rec.end()) continue;
    const std::string main = ids.primary(text_of(*id));
    if (guesses.count(main)) continue;
    const bool waits = awaits_input(text_form(rec.value("state", Json())), text_form(rec.value("needs", Json())));
    (waits ? waiting : judged).insert(main);
  }
  int64_t n = 0;
  // One judged record, be it the primary's or an alias's, is enough to take the check off the
  // waiting list.
  for (const auto& main : waiting) n += !judged.count(main);
  return n;
}

// None tells the caller to leave the pack's tickets as they are. Guesses are recognised by the
// folded records, so only those with a record in this pack matter, and a ticket under an alias id
// stays.
std::optional<Json> fold_tickets(const Json& folded, const Json& t) {
  if (!t.is_array() || t.empty()) return std::nullopt;
  std::unordered_set<std::string> guessed;
  for (const Json& c : folded)
    if (truthy(c.value("guess", Json()))) guessed.insert(text_of(c["check_id"]));
  Json tickets = Json::array();
  for (const Json& tk : t) {
    auto id = tk.find("check_id");
    if (id == tk.end() || !guessed.count(text_of(*id))) tickets.push_back(tk);
  }
  return tickets;
}

// Changes d in place and returns the same object. A pack without checks, or with null there, comes
// back as it was.
Json& fold_pack(Json& d) {
  if (!d.is_object()) return d;
  auto checks_it = d.find("checks");
  if (checks_it == d.end() || checks_it->is_null()) return d;
  const FoldIds ids;
  auto is_alias = [&](const std::string& id) { return ids.alias(id); };
  auto primary_of = [&](const std::string& id) { return ids.primary(id); };
  // A check record without an id throws before the findings are read.
  if (checks_it->is_array())
    for (const Json& rec : *checks_it) need(rec, "check_id", "check");

  // Findings: a check's own first, then its aliases', one per page. A
  // first pass decides which findings stay and reads every member they
  // need, so that a record lacking one throws before anything changes; the
  // second moves the kept records out of the input.
  std::vector<std::pair<Json*, bool>> order;  // finding, is an alias's
  if (auto f = d.find("findings"); f != d.end() && f->is_array()) {
    order.reserve(f->size());
    for (Json& rec : *f) order.emplace_back(&rec, is_alias(text_of(need(rec, "check_id", "finding"))));
  }
  // Own findings must come before alias findings, so that the dropped duplicate is the alias's.
  // Stability keeps the input order within both halves.
  std::stable_partition(order.begin(), order.end(), [](const auto& f) { return !f.second; });
  // Only pages of the primaries that alias findings fold into can repeat.
  std::unordered_set<std::string> alias_mains;
  for (const auto& [f, alias] : order)
    if (alias) alias_mains.insert(primary_of(text_of((*f)["check_id"])));
  struct Kept {
    Json* f;
    std::string main;
    bool alias;
  };
  std::vector<Kept> keep;
  keep.reserve(order.size());
  std::unordered_set<std::string> seen;
  for (const auto& [f, alias] : order) {
    std::string main = primary_of(text_of((*f)["check_id"]));
    const Json& url = need(*f, "url", "finding");
    if (alias_mains.count(main)) {
      std::string pair = main + '\n' + text_of(url);
      // Only alias findings are dropped. A check's own repeated findings on one page all stay.
      if (alias && seen.count(pair)) continue;
      seen.insert(std::move(pair));
    }
    // An alias's finding needs a severity of its own only when the library cannot supply the
    // primary's.
    if (alias && text_member(entry(main), "severity").empty()) need(*f, "severity", "finding");
    need(*f, "evidence", "finding");
    keep.push_back({f, std::move(main), alias});
  }
  Json kept = Json::array();
  kept.get_ref<Json::array_t&>().reserve(keep.size());
  for (auto& [f, main, alias] : keep) {
    // This empties the record inside d; the pointers hold because the findings list itself is not
    // replaced before the end.
    Json k = std::move(*f);
    fold_finding(k, main, alias);
    kept.push_back(std::move(k));
  }
  auto by_check_and_url = [](const Json& a, const Json& b) {
    const Json &ai = a["check_id"], &bi = b["check_id"];
    if (ai != bi) return ai < bi;
    return a["url"] < b["url"];
  };
  // The crawl's findings come sorted already; a stable sort of a sorted list
  // leaves it as it is.
  if (!std::is_sorted(kept.begin(), kept.end(), by_check_and_url))
    std::stable_sort(kept.begin(), kept.end(), by_check_and_url);
  std::unordered_map<std::string, int64_t> per_check;
  // Equal ids are neighbours after sorting, so each run is measured and added once. Adding matters
  // because the ids 7 and "7" form separate runs with the same text key.
  for (size_t i = 0, j; i < kept.size(); i = j) {
    const Json& id = kept[i]["check_id"];
    for (j = i + 1; j < kept.size() && kept[j]["check_id"] == id;) ++j;
    per_check[text_of(id)] += static_cast<int64_t>(j - i);
  }

  Json folded = fold_checks(*checks_it, per_check);
  std::optional<Json> tickets;
  if (auto t = d.find("tickets"); t != d.end()) tickets = fold_tickets(folded, *t);
  Json sum = summary(folded, kept);
  // Must read the original records, before d["checks"] is replaced below: the folded list no
  // longer holds the waiting ones.
  const int64_t waiting = awaiting_input(*checks_it);
  d["checks"] = std::move(folded);
  d["findings"] = std::move(kept);
  if (tickets) d["tickets"] = std::move(*tickets);
  d["summary"] = std::move(sum);
  d["awaiting_input"] = waiting;
  return d;
}

}  // namespace vekra_library
