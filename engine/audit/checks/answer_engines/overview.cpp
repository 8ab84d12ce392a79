// CO-047: per tracked search, whether Google showed its AI Overview over the
// stored loads, how many of the Overview's sources are page-one results, and
// where the site stands: on page one, among the sources.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "checks/answer_engines/rules.h"
#include "core/text.h"

namespace checks::answer_engines {

namespace tx = core::text;
using core::Json;

namespace {

// The reason given when the source itself is usable but holds no rows of this kind.
constexpr const char* NONE_ASKED =
    "Google results with the AI Overview for the property's tracked searches (none asked: choose tracked searches "
    "in the Property screen, then DataForSEO in the crawl)";

// The texts of a list field; a missing field or one of another form reads
// as empty, entries that are no text are passed over.
std::vector<std::string> list_of(const Json& rec, const char* field) {
  std::vector<std::string> out;
  auto it = rec.find(field);
  if (it == rec.end() || !it->is_array()) return out;
  for (const auto& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// Appends the field's entries over the records, each once.
std::vector<std::string> each_once(const std::vector<const Json*>& recs, const char* field) {
  // The order of first appearance is kept, so element 0 is the first entry of the earliest load
  // that has one. Callers quote that element as the example. The set takes its copy before the
  // entry is moved out.
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const Json* r : recs)
    for (auto& e : list_of(*r, field))
      if (seen.insert(e).second) out.push_back(std::move(e));
  return out;
}

std::string no_slash(std::string_view u) { return tx::rstrip(u, "/"); }

std::string site_page(const std::vector<std::string>& own_p1) {
  return own_p1.empty() ? "is not on page one" : "is on page one (" + own_p1[0] + ")";
}

}  // namespace

// Groups the stored loads by query and writes one finding per search, in the order of the query
// texts. An unusable source or an empty table ends it early with a reason.
base::CheckResult ai_overview(base::Crawl& c, bool ok, const std::string& why) {
  std::string home = base::normalize(c.start());
  // Findings need an address, so the start URL is used as it stands when it cannot be normalized.
  if (home.empty()) home = c.start();
  if (!ok) return not_checkable(why);
  const auto& rows = c.source("dataforseo", "ai_overview");
  if (rows.empty()) return not_checkable(NONE_ASKED);

  std::map<std::string, std::vector<const Json*>> by;
  // One record without a text query makes the whole rule not checkable; no result is built from
  // the remaining records. The object test comes first because the field can only be looked up in
  // an object.
  for (const auto& [key, rec] : rows) {
    auto q = rec.is_object() ? rec.find("query") : rec.end();
    if (!rec.is_object() || q == rec.end() || !q->is_string())
      return not_checkable("Google results with the AI Overview (not checkable: the stored load \"" + key +
                           "\" has no text in its field \"query\"; run the DataForSEO step again for this crawl)");
    by[q->get<std::string>()].push_back(&rec);
  }

  std::vector<base::Finding> out;
  int64_t nc = 0;
  size_t runs_each = 0;
  for (const auto& [q, runs] : by) {
    // The highest number of loads of any search; the closing sentence quotes it for all of them.
    runs_each = std::max(runs_each, runs.size());
    const std::string quoted = "\"" + q + "\"";
    std::vector<const Json*> good, shown;
    // The mere presence of the field marks a load as failed, whatever its value.
    for (const Json* r : runs)
      if (!r->contains("failed")) good.push_back(r);
    if (good.empty()) {
      ++nc;
      // A group is created by adding a record, so the first one exists. It has the field, since no
      // load of this search was good. A value that is not text is written out as JSON.
      const Json& failed = (*runs[0])["failed"];
      const std::string text = failed.is_string() ? failed.get<std::string>() : failed.dump();
      out.push_back({home, quoted + ": DataForSEO gave no results page (" + tx::cut(text, 120) + ")", "review"});
      continue;
    }
    for (const Json* r : good) {
      // Only a boolean true counts; a missing field or one of another type reads as not shown.
      auto s = r->find("shown");
      if (s != r->end() && s->is_boolean() && s->get<bool>()) shown.push_back(r);
    }
    // Taken from all good loads, also those without an Overview, while the sources further down
    // come only from loads that showed one.
    const std::vector<std::string> own_p1 = each_once(good, "own_page_one");
    const std::vector<std::string> paa = each_once(good, "paa");
    const std::string at = own_p1.empty() ? home : own_p1[0];
    const std::string n_good = std::to_string(good.size());
    if (shown.empty()) {
      out.push_back({at, quoted + ": no AI Overview in " + n_good + " of " + n_good + " loads; the site's page " +
                             site_page(own_p1)});
      continue;
    }
    std::vector<std::string> srcs = each_once(shown, "sources");
    const auto hidden = std::count(srcs.begin(), srcs.end(), "hidden");
    std::erase(srcs, "hidden");
    std::unordered_set<std::string> p1;
    // A source counts as a page-one result if it was on page one, or among the videos, in any good
    // load, not necessarily the one that cited it.
    for (const Json* r : good) {
      for (const auto& u : list_of(*r, "page_one")) p1.insert(no_slash(u));
      for (const auto& u : list_of(*r, "videos")) p1.insert(no_slash(u));
    }
    // With sources a/, b and c and page-one entries a and c/, this gives 2 of 3.
    const auto on = std::count_if(srcs.begin(), srcs.end(), [&](const std::string& s) { return p1.count(no_slash(s)) > 0; });
    const std::vector<std::string> own_src = each_once(shown, "own_sources");
    std::string said = quoted + ": AI Overview shown in " + std::to_string(shown.size()) + " of " + n_good +
                       " loads; " + std::to_string(on) + " of " + std::to_string(srcs.size()) +
                       " of its sources are page-one results";
    if (hidden) said += " (" + std::to_string(hidden) + " hidden by Google, not counted)";
    said += "; the site's page " + site_page(own_p1);
    said += own_src.empty() ? " and is not among the Overview's sources"
                            : " and is cited by the Overview (" + own_src[0] + ")";
    // At most four questions are quoted; the minimum keeps the range inside a shorter list.
    if (!paa.empty())
      said += "; sub-questions shown: " +
              tx::join(std::vector<std::string>(paa.begin(), paa.begin() + std::min<size_t>(4, paa.size())), "; ");
    out.push_back({at, said});
  }
  // Searches without a good load are taken off the judged count, though each still has its review
  // finding. With 5 searches and 1 failed, 4 are judged and 1 is not checkable.
  const int64_t searches = static_cast<int64_t>(by.size());
  base::CheckResult res = judged_result(
      std::move(out), searches - nc,
      "Google results with the AI Overview for " + std::to_string(searches) + " tracked searches, " +
          std::to_string(runs_each) + " loads each (DataForSEO); rank on page one before an AI citation is expected");
  res.pages_not_checkable = nc;
  return res;
}

}  // namespace checks::answer_engines
