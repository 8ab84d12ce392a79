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

// The finding figures of one group of checks.
struct Flags {
  int64_t flags = 0, urls = 0, must_fix_urls = 0;
};

// The finding figures of several groups of checks in one pass over the
// findings: a finding counts in every group holding its check, and its page
// once per group (and once more among the must-fix pages when it fails).
std::vector<Flags> flag_counts(const std::vector<std::vector<const Json*>>& groups, const std::vector<const Json*>& fs) {
  std::unordered_map<std::string, std::vector<uint32_t>> groups_of;  // check id -> the groups holding it
  for (uint32_t g = 0; g < groups.size(); ++g)
    for (const Json* c : groups[g]) {
      auto& in = groups_of[id_of(*c, "check")];
      if (in.empty() || in.back() != g) in.push_back(g);
    }
  std::vector<Flags> out(groups.size());
  // Pages by number; a page's texts are the findings' own (or, for a value
  // that is no text, its JSON form kept here).
  std::unordered_map<std::string_view, uint32_t> page_no;
  std::deque<std::string> page_texts;
  // Per group and page: 1 counted, 2 counted among the must-fix pages.
  std::vector<std::vector<uint8_t>> marks(groups.size());
  for (const Json* f : fs) {
    auto in = groups_of.find(id_of(*f, "finding"));
    if (in == groups_of.end()) continue;
    const Json& url = required(*f, "url", "finding");
    std::string_view page = url.is_string() ? std::string_view(url.get_ref<const std::string&>())
                                            : std::string_view(page_texts.emplace_back(key_of(url)));
    const uint32_t no = page_no.try_emplace(page, static_cast<uint32_t>(page_no.size())).first->second;
    const bool fail = field_text(*f, "severity") == "fail";
    for (uint32_t g : in->second) {
      Flags& n = out[g];
      ++n.flags;
      auto& m = marks[g];
      if (m.size() <= no) m.resize(page_no.size());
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
  return out;
}

Json tally(const std::vector<const Json*>& cs, const Flags& fl) {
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
  t["flags"] = fl.flags;
  t["flagged_urls"] = fl.urls;
  t["must_fix_urls"] = fl.must_fix_urls;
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
  for (const Json* c : items(checks)) {
    auto g = c->find("guess");
    if (g != c->end() && truthy(*g)) guesses.insert(id_of(*c, "check"));
  }
  std::vector<const Json*> plain, guessed, plain_findings;
  for (const Json* c : items(checks)) (guesses.count(id_of(*c, "check")) ? guessed : plain).push_back(c);
  for (const Json* f : items(findings))
    if (!guesses.count(id_of(*f, "finding"))) plain_findings.push_back(f);

  std::vector<std::string> order;
  const Json& l = lib();
  if (auto it = l.find("categories"); it != l.end() && it->is_array())
    for (const auto& c : *it)
      if (c.is_string()) order.push_back(c.get<std::string>());
  order.emplace_back(OTHER);
  // Group 0 is every plain check, then one group per category with checks.
  std::vector<std::vector<const Json*>> groups{plain};
  std::vector<const std::string*> names;
  for (const auto& cat : order) {
    std::vector<const Json*> cs;
    for (const Json* c : plain)
      if (field_text(*c, "category") == cat) cs.push_back(c);
    if (!cs.empty()) {
      groups.push_back(std::move(cs));
      names.push_back(&cat);
    }
  }
  const std::vector<Flags> counts = flag_counts(groups, plain_findings);

  Json out = tally(plain, counts[0]);
  out["ran"] = !plain.empty();
  Json by = Json::object();
  for (size_t g = 1; g < groups.size(); ++g) by[*names[g - 1]] = tally(groups[g], counts[g]);
  out["by_category"] = std::move(by);

  int64_t with_flags = 0, flags = 0, not_run = 0;
  for (const Json* c : guessed) {
    with_flags += has_flags(*c);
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
