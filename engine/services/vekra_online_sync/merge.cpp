// Two copies of one data part made one: this computer's values win where
// both hold an item, every item of either side stays.
#include <unordered_set>

#include "vekra_online_sync/vekra_online_sync.h"

namespace vekra_online_sync {

namespace {

// A missing or wrongly typed member gives a shared static empty list, so callers can loop without
// a check. Otherwise the reference points into o and lives no longer than o does.
const Json& list_of(const Json& o, const char* key) {
  static const Json none = Json::array();
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it != o.end() && it->is_array() ? *it : none;
}

const Json& map_of(const Json& o, const char* key) {
  static const Json none = Json::object();
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it != o.end() && it->is_object() ? *it : none;
}

// a's entries, then b's, each entry once (its first place), cut at limit.
Json join(const Json& a, const Json& b, size_t limit = SIZE_MAX) {
  Json out = Json::array();
  std::unordered_set<std::string> seen;
  for (const Json* l : {&a, &b})
    for (const auto& e : *l) {
      // The limit is tested before each entry: recent lists a to h and f to m with limit 10 give a
      // to h, then i and j.
      if (out.size() >= limit) return out;
      if (seen.insert(canonical(e)).second) out.push_back(e);
    }
  return out;
}

// theirs' members, then mine's; mine's value replaces theirs' whole.
Json over(const Json& theirs, const Json& mine) {
  Json out = theirs.is_object() ? theirs : Json::object();
  if (mine.is_object())
    for (auto it = mine.begin(); it != mine.end(); ++it) out[it.key()] = *it;
  return out;
}

// Starts from the account's copy, so a member that only this computer has is dropped unless it is
// named below.
Json merge_projects(const Json& mine, const Json& theirs) {
  Json r = theirs;
  if (!r.contains("folders") || !r["folders"].is_array()) {
    if (!list_of(mine, "folders").empty()) r["folders"] = Json::array();
  }
  std::unordered_map<std::string, size_t> index;  // canonical id -> position; the last folder wins
  if (r.contains("folders") && r["folders"].is_array())
    for (size_t i = 0; i < r["folders"].size(); ++i) {
      const Json& f = r["folders"][i];
      index[canonical(f.is_object() && f.contains("id") ? f["id"] : Json())] = i;
    }
  for (const auto& f : list_of(mine, "folders")) {
    const Json id = f.is_object() && f.contains("id") ? f["id"] : Json();
    // The index covers the online folders and is not extended, so a new folder from here is
    // appended even when one with the same id was appended just before.
    auto at = index.find(canonical(id));
    if (at == index.end() || !f.is_object()) {
      r["folders"].push_back(f);
      continue;
    }
    Json& online = r["folders"][at->second];
    Json joined = over(online, f);
    // The site lists are joined from the two originals, since over has already put this computer's
    // list in place of the online one. The online folder may be overwritten only after this.
    joined["sites"] = join(list_of(f, "sites"), list_of(online, "sites"));
    online = std::move(joined);
  }
  for (const char* key : {"competitors", "competitors2"}) r[key] = over(map_of(theirs, key), map_of(mine, key));
  r["recent"] = join(list_of(mine, "recent"), list_of(theirs, "recent"), 10);
  r["pinned"] = join(list_of(mine, "pinned"), list_of(theirs, "pinned"), 50);
  r["order"] = join(list_of(mine, "order"), list_of(theirs, "order"));
  return r;
}

Json merge_connections(const Json& mine, const Json& theirs) {
  Json r = over(theirs, mine);
  // over took this computer's sites object whole, which would lose sites held only online, so
  // sites is built again one level down.
  r["sites"] = over(map_of(theirs, "sites"), map_of(mine, "sites"));
  return r;
}

Json merge_crawlsettings(const Json& mine, const Json& theirs) {
  Json r = theirs;
  // properties is left out here and joined below, one level deeper than sites in connections: p
  // with there 2 online and p with here 1 on this computer gives a p holding both.
  for (auto it = mine.begin(); it != mine.end(); ++it)
    if (it.key() != "properties") r[it.key()] = *it;
  Json props = map_of(theirs, "properties");
  const Json& here = map_of(mine, "properties");
  for (auto it = here.begin(); it != here.end(); ++it) {
    const Json online = props.contains(it.key()) && props[it.key()].is_object() ? props[it.key()] : Json::object();
    props[it.key()] = over(online, it->is_object() ? *it : Json::object());
  }
  r["properties"] = std::move(props);
  return r;
}

}  // namespace

Json merge(const std::string& part, const Json& mine, const Json& theirs) {
  // The part functions expect objects; when either copy is something else, this computer's is
  // returned unchanged.
  if (!mine.is_object() || !theirs.is_object()) return mine;
  if (part == "projects") return merge_projects(mine, theirs);
  if (part == "connections") return merge_connections(mine, theirs);
  if (part == "crawlsettings") return merge_crawlsettings(mine, theirs);
  return mine;
}

}  // namespace vekra_online_sync
