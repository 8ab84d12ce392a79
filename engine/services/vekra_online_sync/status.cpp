// The read-only views: the status object, summary counts, emptiness and
// containment of two copies.
#include <filesystem>
#include <set>
#include <unordered_set>

#include "core/fs.h"
#include "core/json_text.h"
#include "core/text.h"
#include "vekra_online_sync/internal.h"
#include "vekra_online_sync/vekra_online_sync.h"

namespace vekra_online_sync {

namespace fs = std::filesystem;
using detail::member;
using detail::truthy;

// Makes the crawls folder first, since fs::space fails on a path that does not exist; asking for
// the status on a new computer therefore creates it. Either failure gives nullopt, which status
// shows as null. "available" is the space open to an ordinary user and can be less than what is
// free.
std::optional<std::int64_t> free_bytes(const Setup& s) {
  std::error_code ec;
  fs::create_directories(s.runs, ec);
  if (ec) return std::nullopt;
  const auto info = fs::space(s.runs, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(info.available);
}

// Puts together online.json, the secret store and the disk without sending a request. Linked takes
// both a non-empty email in online.json and a non-empty stored token; without the email the secret
// store is not asked at all.
Json status(const Setup& s) {
  const Json c = conf(s);
  const Json& email = member(c, "email");
  bool linked = false;
  if (email.is_string() && !email.get<std::string>().empty()) {
    auto tok = s.secrets().get(std::string(TOKEN));
    linked = tok && !tok->empty();
  }
  // The default stands in for an absent member only. One that is present but null passes through
  // as null.
  auto text_or = [&](const char* key, const std::string& dflt) {
    const Json& v = member(c, key);
    if (v.is_null() && !(c.is_object() && c.contains(key))) return Json(dflt);
    return v;
  };
  Json out = Json::object();
  out["linked"] = linked;
  const Json& server = member(c, "server");
  // Stricter than text_or: a null, empty or non-string server also gives way to the default.
  out["server"] = server.is_string() && !server.get<std::string>().empty() ? server : Json(s.default_server);
  out["email"] = text_or("email", "");
  out["name"] = text_or("name", "");
  out["last_sync"] = member(c, "last_sync");
  // Both switches count as on until online.json says otherwise.
  out["auto_upload"] = c.is_object() && c.contains("auto_upload") ? c["auto_upload"] : Json(true);
  out["auto_download"] = c.is_object() && c.contains("auto_download") ? c["auto_download"] : Json(true);
  auto free = free_bytes(s);
  out["free"] = free ? Json(*free) : Json();
  out["last_error"] = text_or("last_error", "");
  out["first"] = linked ? member(c, "first") : Json();
  out["keys_offered"] = truthy(member(c, "keys_offered"));
  return out;
}

Json summary(const std::string& part, const Json& data) {
  if (!data.is_object()) throw std::invalid_argument("a copy of " + part + " that is not a JSON object");
  Json out = Json::object();
  if (part == "projects") {
    const Json& folders = member(data, "folders");
    // A set of lower-cased names, so "A.com" in one folder and "a.com" in another count as one
    // property.
    std::set<std::string> sites;
    size_t n = 0;
    if (truthy(folders) && folders.is_array())
      for (const auto& f : folders) {
        ++n;
        if (!f.is_object()) throw std::invalid_argument("a folder of projects that is not a JSON object");
        const Json& list = member(f, "sites");
        // text_form turns an entry that is not a string into text, so it is counted instead of
        // throwing.
        if (truthy(list) && list.is_array())
          for (const auto& site : list) sites.insert(core::text::lower(core::json::text_form(site)));
      }
    out["portfolios"] = n;
    out["properties"] = sites.size();
    return out;
  }
  // An absent member, or one that is neither an object nor a list, counts as 0.
  auto count = [&](const char* key) -> size_t {
    const Json& v = member(data, key);
    return truthy(v) && (v.is_object() || v.is_array()) ? v.size() : 0;
  };
  if (part == "connections") {
    out["properties"] = count("sites");
    return out;
  }
  out["properties"] = count("properties");
  out["exclude"] = count("exclude");
  return out;
}

// Goes by the summary counts, so members that summary does not count have no say:
// {"folders":[],"recent":[1]} is empty, while one folder without sites is not, as portfolios is 1.
bool empty(const std::string& part, const Json& data) {
  const Json counts = summary(part, data);
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->get<std::int64_t>() != 0) return false;
  return true;
}

// Whether b already holds everything in a. Objects compare member by member, and a member b lacks
// fails even when its value is null. Lists ignore order and repeats, so [2,1,1] is within [1,2].
bool subset(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto at = b.find(it.key());
      if (at == b.end() || !subset(*it, *at)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    // Equal elements are found by their canonical text, which leaves the slow search through b to
    // elements without an exact twin.
    std::unordered_set<std::string> twins;
    for (const auto& y : b) twins.insert(canonical(y));
    for (const auto& x : a) {
      if (twins.count(canonical(x))) continue;
      bool found = false;
      // An object may also sit inside a fuller one: {"id":1} is covered by {"id":1,"name":"x"}.
      if (x.is_object())
        for (const auto& y : b)
          if (y.is_object() && subset(x, y)) {
            found = true;
            break;
          }
      if (!found) return false;
    }
    return true;
  }
  if (a == b) return true;
  // An empty value has nothing to lose, so null, "", [] and {} are covered by whatever b holds; 0
  // and false are not treated that way.
  return a.is_null() || (a.is_string() && a.get_ref<const std::string&>().empty()) ||
         ((a.is_array() || a.is_object()) && a.empty());
}

}  // namespace vekra_online_sync
