// The check summary of a crawl pack: tallies over all plain checks, per
// category, and the guessed checks' counts apart.
#include <unordered_set>

#include "core/errors.h"
#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {
namespace {

// Computes the summary object from a list of check records and a list of findings. summary splits
// the checks into plain and guessed by their "guess" field, runs tally over the plain ones as a
// whole and once per category, and counts the guessed ones separately under "ai". The lists are
// passed around as pointers into the caller's JSON, so nothing is copied and the input must stay
// unchanged meanwhile. A check or finding without a check id raises KeyError.
const Json& required(const Json& rec, const char* name, const char* what) {
  auto it = rec.find(name);
  if (it == rec.end())
    throw core::Error("KeyError", std::string("a ") + what + " record has no \"" + name + "\"");
  return *it;
}

std::string key_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps_compact(v); }

std::string id_of(const Json& rec, const char* what) { return key_of(required(rec, "check_id", what)); }

std::string field_text(const Json& rec, const char* name) {
  auto it = rec.find(name);
  return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing findings field counts as no flags.
bool has_flags(const Json& c) {
  auto it = c.find("findings");
  return it != c.end() && truthy(*it);
}

// The flag counts come from the check records, the URL counts from the findings. Each flagged
// check is either must_fix or review, so those two add up to with_flags.
Json tally(const std::vector<const Json*>& cs, const std::vector<const Json*>& fs) {
  std::unordered_set<std::string> ids;
  int64_t with_flags = 0, must_fix = 0, review = 0, passed = 0, na = 0, not_run = 0, partial = 0;
  for (const Json* c : cs) {
    ids.insert(id_of(*c, "check"));
    const std::string state = field_text(*c, "state");
    if (has_flags(*c)) {
      ++with_flags;
      (field_text(*c, "severity") == "fail" ? must_fix : review)++;
    }
    // The comparisons add 0 or 1; a state outside these four, such as "found", raises none of the
    // counters.
    passed += state == "clean";
    na += state == "na";
    not_run += state == "cant";
    partial += state == "partial";
  }
  int64_t flags = 0;
  std::unordered_set<std::string> urls, must_fix_urls;
  for (const Json* f : fs) {
    // Skipping findings of other checks lets summary pass the same full list for every category.
    if (!ids.count(id_of(*f, "finding"))) continue;
    ++flags;
    std::string url = key_of(required(*f, "url", "finding"));
    // Three findings, a "fail" and a milder one on /a and a milder one on /b, give 3 flags, 2
    // flagged URLs and 1 must-fix URL. The copy into must_fix_urls has to come before url is
    // moved.
    if (field_text(*f, "severity") == "fail") must_fix_urls.insert(url);
    urls.insert(std::move(url));
  }
  Json t = Json::object();
  t["checks"] = static_cast<int64_t>(cs.size());
  t["with_flags"] = with_flags;
  t["must_fix"] = must_fix;
  t["review"] = review;
  t["passed"] = passed;
  t["not_applicable"] = na;
  t["not_run"] = not_run;
  t["partial"] = partial;
  t["flags"] = flags;
  t["flagged_urls"] = static_cast<int64_t>(urls.size());
  t["must_fix_urls"] = static_cast<int64_t>(must_fix_urls.size());
  return t;
}

std::vector<const Json*> items(const Json& list) {
  std::vector<const Json*> out;
  if (list.is_array())
    for (const auto& v : list) out.push_back(&v);
  return out;
}

}  // namespace

Json summary(const Json& checks, const Json& findings) {
  std::unordered_set<std::string> guesses;
  // Guessed ids are collected before the split, so that findings, which are matched by id alone,
  // can be divided the same way.
  for (const Json* c : items(checks)) {
    auto g = c->find("guess");
    if (g != c->end() && truthy(*g)) guesses.insert(id_of(*c, "check"));
  }
  std::vector<const Json*> plain, guessed, plain_findings;
  for (const Json* c : items(checks)) (guesses.count(id_of(*c, "check")) ? guessed : plain).push_back(c);
  for (const Json* f : items(findings))
    if (!guesses.count(id_of(*f, "finding"))) plain_findings.push_back(f);

  Json out = tally(plain, plain_findings);
  out["ran"] = !plain.empty();

  std::vector<std::string> order;
  const Json& l = lib();
  if (auto it = l.find("categories"); it != l.end() && it->is_array())
    for (const auto& c : *it)
      if (c.is_string()) order.push_back(c.get<std::string>());
  // Categories follow the library's order, with OTHER tried last.
  order.emplace_back(OTHER);
  Json by = Json::object();
  for (const auto& cat : order) {
    std::vector<const Json*> cs;
    for (const Json* c : plain)
      if (field_text(*c, "category") == cat) cs.push_back(c);
    // A category without plain checks gets no key at all, rather than a tally of zeros.
    if (!cs.empty()) by[cat] = tally(cs, plain_findings);
  }
  out["by_category"] = std::move(by);

  int64_t with_flags = 0, flags = 0, not_run = 0;
  for (const Json* c : guessed) {
    with_flags += has_flags(*c);
    // Guessed flags are summed from the records' own counts, because their findings were left out
    // of plain_findings.
    if (auto it = c->find("findings"); it != c->end() && it->is_number()) flags += it->get<int64_t>();
    not_run += field_text(*c, "state") == "cant";
  }
  Json ai = Json::object();
  ai["checks"] = static_cast<int64_t>(guessed.size());
  ai["with_flags"] = with_flags;
  ai["flags"] = flags;
  ai["not_run"] = not_run;
  out["ai"] = std::move(ai);
  return out;
}

}  // namespace vekra_library
