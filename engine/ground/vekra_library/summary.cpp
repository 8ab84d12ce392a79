// The check summary of a crawl pack: tallies over all plain checks, per
// category, and the guessed checks' counts apart.
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {
namespace {

const Json& required(const Json& rec, const char* name, const char* what) {
  auto it = rec.find(name);
  if (it == rec.end())
    throw core::Error("KeyError", std::string("a ") + what + " record has no \"" + name + "\"");
  return *it;
}

// Turns any JSON value into a map key. Text is used as it is and other values in their compact
// JSON form, so the number 5 and the text "5" share one key.
std::string key_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps_compact(v); }

std::string id_of(const Json& rec, const char* what) { return key_of(required(rec, "check_id", what)); }

std::string field_text(const Json& rec, const char* name) {
  auto it = rec.find(name);
  return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_flags(const Json& c) {
  auto it = c.find("findings");
  return it != c.end() && truthy(*it);
}

// Counts the checks by state and severity, while the figures on single findings are passed in
// ready-made. Flags and state are judged separately, so a check with findings whose state is
// "clean" adds to both with_flags and passed. A flagged check whose severity is not "fail" goes to
// review, and an unrecognised state adds only to the total.
Json tally(const std::vector<const Json*>& cs, int64_t flags, int64_t urls, int64_t must_fix_urls) {
  int64_t with_flags = 0, must_fix = 0, review = 0, passed = 0, na = 0, not_run = 0, partial = 0;
  for (const Json* c : cs) {
    const std::string state = field_text(*c, "state");
    if (has_flags(*c)) {
      ++with_flags;
      (field_text(*c, "severity") == "fail" ? must_fix : review)++;
    }
    passed += state == "clean";
    na += state == "na";
    not_run += state == "cant";
    partial += state == "partial";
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
  t["flagged_urls"] = urls;
  t["must_fix_urls"] = must_fix_urls;
  return t;
}

// The pointers refer into the given list, which must outlive them. Anything but an array gives no
// items.
std::vector<const Json*> items(const Json& list) {
  std::vector<const Json*> out;
  if (list.is_array())
    for (const auto& v : list) out.push_back(&v);
  return out;
}

// The checks split into plain and guessed ones, and the groups the figures
// are counted in: group 0 every plain check, then one per category that has
// plain checks, in the library's order.
struct Grouping {
  std::unordered_set<std::string> guesses;
  std::vector<const Json*> plain, guessed;
  std::vector<std::vector<const Json*>> groups;
  // One shorter than groups, because group 0 has no name: names[i - 1] belongs to groups[i].
  std::vector<std::string> names;
};

// Uses two passes because one guessed record makes its identifier guessed for good: if X appears
// twice and only the second record has "guess", both must land in guessed.
Grouping grouping(const Json& checks) {
  Grouping g;
  for (const Json* c : items(checks)) {
    auto it = c->find("guess");
    if (it != c->end() && truthy(*it)) g.guesses.insert(id_of(*c, "check"));
  }
  for (const Json* c : items(checks)) (g.guesses.count(id_of(*c, "check")) ? g.guessed : g.plain).push_back(c);
  std::vector<std::string> order;
  const Json& l = lib();
  if (auto it = l.find("categories"); it != l.end() && it->is_array())
    for (const auto& c : *it)
      if (c.is_string()) order.push_back(c.get<std::string>());
  order.emplace_back(OTHER);
  g.groups.push_back(g.plain);
  for (const auto& cat : order) {
    std::vector<const Json*> cs;
    for (const Json* c : g.plain)
      if (field_text(*c, "category") == cat) cs.push_back(c);
    // Empty categories get no group, so they don't show up in the summary. A plain check whose
    // category is neither in the library's list nor OTHER is counted in group 0 alone.
    if (!cs.empty()) {
      g.groups.push_back(std::move(cs));
      g.names.push_back(cat);
    }
  }
  return g;
}

}  // namespace

SummaryCounter::SummaryCounter(const Json& checks) {
  Grouping g = grouping(checks);
  guesses_ = std::move(g.guesses);
  for (uint32_t i = 0; i < g.groups.size(); ++i)
    for (const Json* c : g.groups[i]) {
      auto& in = groups_of_[id_of(*c, "check")];
      // Groups are visited in rising order, so comparing with the last entry is enough to keep an
      // identifier that occurs twice in a group from being entered twice. A check in group 0 and
      // group 2 ends up with {0, 2}.
      if (in.empty() || in.back() != i) in.push_back(i);
    }
  out_.resize(g.groups.size());
  marks_.resize(g.groups.size());
}

// A finding counts in every group holding its check, and its page once per
// group (and once more among the must-fix pages when it fails). Findings of
// guessed checks count nowhere.
void SummaryCounter::add(const Json& check_id, const Json* url_or_null, const Json& severity) {
  // A text id and URL are looked up as they stand, without a copy.
  std::string made_id;
  // made_id is declared outside this expression because id may refer to it until the function
  // ends.
  const std::string& id = check_id.is_string() ? check_id.get_ref<const std::string&>() : (made_id = key_of(check_id));
  if (guesses_.count(id)) return;
  auto in = groups_of_.find(id);
  // Findings of unknown checks are dropped before the URL is tested, so a missing "url" is an
  // error only for a finding that would count.
  if (in == groups_of_.end()) return;
  if (!url_or_null) throw core::Error("KeyError", "a finding record has no \"url\"");
  const Json& url = *url_or_null;
  std::string made_url;
  const std::string& url_key = url.is_string() ? url.get_ref<const std::string&>() : (made_url = key_of(url));
  const uint32_t no = page_no_.add(url_key);
  const bool fail = severity.is_string() && severity.get_ref<const std::string&>() == "fail";
  for (uint32_t g : in->second) {
    Flags& n = out_[g];
    ++n.flags;
    auto& m = marks_[g];
    // Grows straight to the number of pages known so far, which always covers this one. New marks
    // start at zero, meaning not yet counted in this group.
    if (m.size() <= no) m.resize(page_no_.size());
    // Bit 1 marks a page counted among the flagged URLs, bit 2 one counted among the must-fix
    // URLs. A page with a review finding and then a failing one gives flags 2, urls 1 and
    // must_fix_urls 1.
    if (!(m[no] & 1)) {
      m[no] |= 1;
      ++n.urls;
    }
    if (fail && !(m[no] & 2)) {
      m[no] |= 2;
      ++n.must_fix_urls;
    }
  }
}

// Groups the checks again and matches the counts by group number, so it needs the same checks and
// the same loaded library as the constructor. States and severities are read only now, and nothing
// in the counter changes.
Json SummaryCounter::finish(const Json& checks) const {
  const Grouping g = grouping(checks);
  // A group without stored counts reads as zeros instead of going out of range.
  auto figures = [&](size_t i) { return i < out_.size() ? out_[i] : Flags{}; };
  Flags all = figures(0);
  Json out = tally(g.plain, all.flags, all.urls, all.must_fix_urls);
  out["ran"] = !g.plain.empty();
  Json by = Json::object();
  for (size_t i = 1; i < g.groups.size(); ++i) {
    Flags f = figures(i);
    by[g.names[i - 1]] = tally(g.groups[i], f.flags, f.urls, f.must_fix_urls);
  }
  out["by_category"] = std::move(by);

  int64_t with_flags = 0, flags = 0, not_run = 0;
  for (const Json* c : g.guessed) {
    with_flags += has_flags(*c);
    // add() skips findings of guessed checks, so their total is taken from the number in each
    // check's own "findings" member.
    if (auto it = c->find("findings"); it != c->end() && it->is_number()) flags += it->get<int64_t>();
    not_run += field_text(*c, "state") == "cant";
  }
  Json ai = Json::object();
  ai["checks"] = static_cast<int64_t>(g.guessed.size());
  ai["with_flags"] = with_flags;
  ai["flags"] = flags;
  ai["not_run"] = not_run;
  out["ai"] = std::move(ai);
  return out;
}

// Counts a complete list in one go. The counter can also be fed finding by finding, provided
// finish comes last.
Json summary(const Json& checks, const Json& findings) {
  SummaryCounter counter(checks);
  for (const Json* f : items(findings))
  {
    auto url = f->find("url");
    auto sev = f->find("severity");
    // A finding must have a "check_id". An absent severity is passed as null, which counts as a
    // flag but not as must-fix, and an absent URL is left for add() to judge.
    counter.add(required(*f, "check_id", "finding"), url == f->end() ? nullptr : &*url,
                sev == f->end() ? Json() : *sev);
  }
  return counter.finish(checks);
}

}  // namespace vekra_library
