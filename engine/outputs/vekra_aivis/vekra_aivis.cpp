/*
 * Sums up in one JSON object how a crawl's HTML pages depend on JavaScript, what each crawler
 * gets, and how the AI Search checks came out. Pages and findings are fed in one by one and
 * tallied under their raw names; finish then reads the templates, bot view and checks of the same
 * pack and joins them to the tallies. Everything must be fed before finish, because a check with
 * no finding by then counts as passed. finish changes only its own copies.
 */
#include "vekra_aivis/vekra_aivis.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/errors.h"
#include "core/json_members.h"
#include "vekra_library/vekra_library.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_aivis {

namespace {

// Missing: absent, null, false, zero, empty text, array or object.
bool missing(const Json& o, const char* key) {
  if (!o.is_object()) return true;
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  const Json& v = *it;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string() || v.is_array() || v.is_object()) return v.empty();
  return false;
}
// Other types come back as their JSON text, so 7 gives "7", but 0 and false count as missing and
// give "".
std::string text(const Json& o, const char* key) {
  if (missing(o, key)) return "";
  const Json& v = core::json::member(o, key);
  return v.is_string() ? v.get<std::string>() : core::json::dumps(v);
}
// The value is passed on as it stands, not turned into a number.
Json count(const Json& o, const char* key) { return missing(o, key) ? Json(0) : core::json::member(o, key); }
// Returns a reference, so the fallback has to be static to outlive the call.
const Json& list(const Json& o, const char* key) {
  static const Json empty = Json::array();
  return missing(o, key) || !core::json::member(o, key).is_array() ? empty : core::json::member(o, key);
}
// Only null throws; an empty text or a zero passes, unlike in missing.
std::string required(const Json& o, const char* key, const char* what) {
  const Json& v = core::json::member(o, key);
  if (v.is_null()) throw core::Error("KeyError", std::string(what) + " without " + key);
  return v.is_string() ? v.get<std::string>() : core::json::dumps(v);
}
// Lets a status of 200 and one of "200" compare equal. A fractional number or any other type gives
// "".
std::string decimal(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return core::json::dumps(v);
  return "";
}

// Summary uses positions 1 and 2 directly, so the order of the entries matters as well as their
// words.
constexpr std::pair<const char*, const char*> RENDER[] = {
    {"server", "In the HTML"}, {"partial", "Partly in the HTML"}, {"javascript", "Needs JavaScript"}};

}  // namespace

// With robots_of 10, robots_allowed 10 is "Allowed", 4 "Partly blocked" and 0 "Blocked". A null
// throws, as it would otherwise pass for "Blocked".
std::string robots_word(const Json& a) {
  if (missing(a, "robots_of")) return "No HTML page";
  if (core::json::member(a, "robots_allowed").is_null()) throw core::Error("KeyError", "a crawler without robots_allowed");
  if (core::json::member(a, "robots_allowed") == core::json::member(a, "robots_of")) return "Allowed";
  if (!missing(a, "robots_allowed")) return "Partly blocked";
  return "Blocked";
}

// The same scale over the sampled pages: of 5, getting 5 is "Full page", 3 "Not always" and 0
// "Never the page".
std::string served_word(const Json& a) {
  if (missing(a, "sampled")) return "Not checked";
  if (core::json::member(a, "gets_page").is_null()) throw core::Error("KeyError", "a crawler without gets_page");
  if (core::json::member(a, "gets_page") == core::json::member(a, "sampled")) return "Full page";
  if (!missing(a, "gets_page")) return "Not always";
  return "Never the page";
}

void Summary::page(const Json& p) {
  // A prefix test, so "text/html; charset=utf-8" passes too.
  if (text(p, "content_type").rfind("text/html", 0) != 0 || decimal(core::json::member(p, "status")) != "200") return;
  ++html_;
  // The page is counted as HTML but not as judged, so judged never exceeds html.
  if (missing(p, "render_need")) return;
  ++judged_;
  const std::string need = text(p, "render_need");
  ++by_need_[need];
  // The page's group is its template's name, which the pack gives as "group".
  std::string g = text(p, "group");
  if (g.empty()) g = "Other pages";
  // Maps a name to its position in groups_, which stays valid as the vector grows and keeps the
  // order in which groups were first met.
  auto [it, fresh] = group_at_.emplace(g, groups_.size());
  if (fresh) groups_.push_back({g});
  Group& gr = groups_[it->second];
  ++gr.total;
  if (need == "server") ++gr.server;
  if (need == "partial") ++gr.partial;
  if (need == "javascript") ++gr.javascript;
  // Pages that need nothing from JavaScript are only counted; the others also get a row of their
  // own.
  if (need == "javascript" || need == "partial")
    page_rows_.push_back(Json::array({required(p, "url", "a page"), text(p, "group"),
                                      need == "javascript" ? RENDER[2].second : RENDER[1].second,
                                      text(p, "render_why")}));
}

void Summary::finding(const Json& f) { ++findings_[required(f, "check_id", "a finding")]; }

Json Summary::finish(const Json& d) const {
  // Rendering. Each group under the name every screen shows it by; groups
  // of one name (two skeletons of one address) count as one.
  const auto labels = vekra_templates::group_labels(core::json::member(d, "templates"));
  // A name without a label in the pack is shown as it is.
  const auto label_of = [&](const std::string& name) {
    auto it = labels.find(name);
    return it == labels.end() ? name : it->second;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> at;
  for (const Group& g : groups_) {
    auto [it, fresh] = at.try_emplace(label_of(g.name), groups.size());
    if (fresh) {
      // The first group of a label is copied with its counts, so it must skip the additions below
      // or it would count twice. Later ones are added: 12 and 5 pages under one label make 17.
      groups.push_back(g);
      groups.back().name = it->first;
      continue;
    }
    Group& into = groups[it->second];
    into.total += g.total;
    into.server += g.server;
    into.partial += g.partial;
    into.javascript += g.javascript;
  }
  std::vector<Json> page_rows = page_rows_;
  for (Json& row : page_rows) row[1] = label_of(row[1].get<std::string>());
  // A copy, since the lookup by key below inserts a zero for a need that no page had, which the
  // const member does not allow.
  std::map<std::string, int64_t> by_need = by_need_;
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.total > b.total; });
  // Pages needing JavaScript come first, then the partial ones, each ordered by URL. Reading
  // column 0 by reference relies on required having made it a string.
  std::stable_sort(page_rows.begin(), page_rows.end(), [](const Json& a, const Json& b) {
    const bool ja = a[2] == RENDER[2].second, jb = b[2] == RENDER[2].second;
    if (ja != jb) return ja;
    return a[0].get_ref<const std::string&>() < b[0].get_ref<const std::string&>();
  });
  Json rendering = Json::object();
  rendering["html"] = html_;
  rendering["judged"] = judged_;
  for (const auto& [need, words] : RENDER) rendering[need] = by_need[need];
  rendering["groups"] = Json::array();
  for (const Group& g : groups)
    rendering["groups"].push_back(Json::array({g.name, g.total, g.server, g.partial, g.javascript}));
  rendering["pages"] = Json(page_rows);

  // The bot view.
  const Json& bv = core::json::member(d, "bot_view");
  Json agents = Json::array();
  int64_t sampled = 0;
  for (const Json& a : list(bv, "agents")) {
    Json r = Json::object();
    const Json& name = core::json::member(a, "name");
    if (name.is_null()) throw core::Error("KeyError", "a bot-view crawler without name");
    r["name"] = name;
    r["assistant"] = text(a, "assistant");
    r["role"] = text(a, "role");
    for (const char* k : {"robots_allowed", "robots_of", "gets_page", "sampled"}) r[k] = count(a, k);
    // count may hand over something other than a number, hence the test. The total shown is the
    // largest sample of any crawler, not their sum.
    if (r["sampled"].is_number()) sampled = std::max(sampled, r["sampled"].get<int64_t>());
    agents.push_back(std::move(r));
  }

  // The AI Search checks.
  const Json& lib = vekra_library::lib();
  const Json& entries = core::json::member(lib, "checks");
  int64_t ai = 0, ran = 0, passed = 0;
  std::vector<Json> flagged;
  for (const Json& c : list(d, "checks")) {
    const std::string cid = required(c, "check_id", "a check");
    if (!entries.is_object()) continue;
    auto e = entries.find(cid);
    if (e == entries.end() || text(*e, "category") != "AI Search") continue;
    ++ai;
    const std::string state = text(c, "state");
    // These checks stay in ai but not in ran, and the difference becomes not_run. With 10 checks,
    // 2 of them "na" and 3 with findings: ran 8, passed 5, not_run 2.
    if (state == "cant" || state == "na") continue;
    ++ran;
    auto n = findings_.find(cid);
    if (n == findings_.end()) ++passed;
    else flagged.push_back(Json::array({cid, text(c, "title"), n->second}));
  }
  // Most findings first; checks with equal numbers keep the pack's order.
  std::stable_sort(flagged.begin(), flagged.end(),
                   [](const Json& a, const Json& b) { return a[2].get<int64_t>() > b[2].get<int64_t>(); });

  Json out = Json::object();
  out["rendering"] = std::move(rendering);
  out["agents"] = std::move(agents);
  out["robots_only"] = list(bv, "robots_only");
  out["checked_on"] = text(bv, "checked_on");
  out["sampled"] = sampled;
  out["ai_checks"] = {{"ran", ran}, {"passed", passed}, {"flagged", Json(flagged)}, {"not_run", ai - ran}};
  return out;
}

// Feeds the whole pack in the order finish relies on. Pages and findings could change places, but
// both have to come before it.
Json summary(const Json& d) {
  Summary s;
  for (const Json& p : list(d, "pages")) s.page(p);
  for (const Json& f : list(d, "findings")) s.finding(f);
  return s.finish(d);
}

}  // namespace vekra_aivis
