// Platform profiles applied to a property, with the receipt that lets Remove
// take exactly that away again.
#include <algorithm>

#include "core/errors.h"
#include "core/time.h"
#include "vekra_platforms/vekra_platforms.h"
#include "vekra_settings/vekra_settings.h"

namespace vekra_settings {
namespace {

// Called without arguments it is the answer for "nothing changed": two empty lists and a null
// rate. Callers can therefore read the three members without testing for them.
Json report(Json exclude = Json::array(), Json fallbacks = Json::array(), Json rps = nullptr) {
  Json r = Json::object();
  r["exclude"] = std::move(exclude);
  r["sitemap_fallbacks"] = std::move(fallbacks);
  r["rps"] = std::move(rps);
  return r;
}

// The property's entry, created (with the properties object) when missing.
Json& entry_of(Json& settings, const std::string& host) {
  // A value of the wrong type is replaced by an empty object, not reported. The returned reference
  // points into the settings, so it must be fetched again after members beside it are added or
  // erased.
  if (!settings.contains("properties") || !settings["properties"].is_object())
    settings["properties"] = Json::object();
  Json& props = settings["properties"];
  if (!props.contains(host) || !props[host].is_object()) props[host] = Json::object();
  return props[host];
}

bool contains(const Json& list, const std::string& v) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const Json& x) { return x.is_string() && x == v; });
}

// Appends what the list lacks; returns what was added.
Json add_missing(Json& entry, const char* key, const std::vector<std::string>& wanted) {
  // The key exists as a list afterwards even when nothing was wanted, which is why callers erase
  // empty lists. With ["/a"] present and "/a", "/b" wanted, the entry becomes ["/a", "/b"] and
  // only ["/b"] is returned, so a pattern the user already had never enters a receipt.
  if (!entry.contains(key) || !entry[key].is_array()) entry[key] = Json::array();
  Json added = Json::array();
  for (const auto& w : wanted)
    if (!contains(entry[key], w)) {
      entry[key].push_back(w);
      added.push_back(w);
    }
  return added;
}

// Lowers the property's rate to `cap` when its effective rate is higher;
// returns [before, after] or null.
Json lower_rate(Json& settings, const std::string& host, std::optional<double> cap) {
  if (!cap) return nullptr;
  Json eff = for_property(settings, host);
  // Without a numeric rate in the merged settings, the property counts as running at MAX_RPS.
  double rate = eff.contains("rps") && eff["rps"].is_number() ? eff["rps"].get<double>() : MAX_RPS;
  if (rate <= *cap) return nullptr;
  Json& entry = entry_of(settings, host);
  // Records the property's own rate, not the effective one. Null means the rate was inherited, and
  // lets remove_profile erase the key instead of freezing the inherited number. An own rate of 2.0
  // under a cap of 1.0 gives [2.0, 1.0].
  Json before = entry.contains("rps") ? entry["rps"] : Json(nullptr);
  entry["rps"] = *cap;
  return Json::array({before, *cap});
}

void append_all(Json& list, const Json& more) {
  if (!list.is_array()) list = Json::array();
  for (const auto& x : more) list.push_back(x);
}

}  // namespace

// The name is looked up before the settings are touched, so an unknown profile throws with nothing
// changed.
Json apply_profile(Json& settings, const std::string& host, const std::string& name, bool strict, bool dry_run) {
  auto p = vekra_platforms::profile(name, strict);
  if (!p)
    throw core::Error("ValueError",
                      "'" + name + "' is not a platform profile (" + vekra_platforms::profile_names() + ")");
  Json copy;
  // A dry run takes the same path on a copy, so its report matches what the real call would do.
  Json& target = dry_run ? (copy = settings) : settings;
  Json& entry = entry_of(target, host);
  // The earlier profile goes first; otherwise its patterns would look like the user's own, be
  // missing from the new receipt and survive a later Remove.
  if (entry.contains("platform")) remove_profile(target, host);
  // Fetched anew because remove_profile erases an entry it has emptied, which would leave the
  // first reference dangling.
  Json& e = entry_of(target, host);
  Json exclude = add_missing(e, "exclude", p->exclude);
  Json fallbacks = add_missing(e, "sitemap_fallbacks", p->sitemap_fallbacks);
  if (e["exclude"].empty()) e.erase("exclude");
  if (e["sitemap_fallbacks"].empty()) e.erase("sitemap_fallbacks");
  Json rps = lower_rate(target, host, p->rps);
  Json receipt = Json::object();
  receipt["name"] = name;
  receipt["applied"] = core::time::chicago_stamp(core::time::now(), "%Y-%m-%d");
  receipt["version"] = p->version;
  receipt["strict"] = strict;
  receipt["exclude"] = exclude;
  receipt["sitemap_fallbacks"] = fallbacks;
  receipt["rps"] = rps;
  entry_of(target, host)["platform"] = receipt;
  return report(exclude, fallbacks, rps.is_array() ? rps[1] : Json(nullptr));
}

Json remove_profile(Json& settings, const std::string& host) {
  if (!settings.contains("properties") || !settings["properties"].is_object() ||
      !settings["properties"].contains(host))
    return report();
  Json& entry = settings["properties"][host];
  if (!entry.is_object() || !entry.contains("platform") || !entry["platform"].is_object()) return report();
  // A copy, since take and the rate check below still read it after the entry's own receipt is
  // erased.
  const Json receipt = entry["platform"];
  entry.erase("platform");
  auto take = [&](const char* key) {
    Json taken = Json::array();
    if (!receipt.contains(key) || !receipt[key].is_array() || !entry.contains(key) || !entry[key].is_array())
      return taken;
    Json kept = Json::array();
    for (const auto& x : entry[key]) {
      // Takes one occurrence per recorded text: with "/a" in the receipt, ["/mine", "/a", "/a"]
      // leaves ["/mine", "/a"], the second being the user's.
      if (contains(receipt[key], x.is_string() ? x.get<std::string>() : std::string()) && !contains(taken, x.get<std::string>()))
        taken.push_back(x);
      else
        kept.push_back(x);
    }
    if (kept.empty()) entry.erase(key);
    else entry[key] = kept;
    return taken;
  };
  Json exclude = take("exclude");
  Json fallbacks = take("sitemap_fallbacks");
  Json rps = nullptr;
  // The old rate returns only while the current one is still what the profile set. After 2.0 was
  // lowered to 1.0 and then set to 0.5 by hand, 0.5 stays and the report says null.
  if (receipt.contains("rps") && receipt["rps"].is_array() && receipt["rps"].size() == 2 && entry.contains("rps") &&
      entry["rps"] == receipt["rps"][1]) {
    rps = receipt["rps"][1];
    if (receipt["rps"][0].is_null()) entry.erase("rps");
    else entry["rps"] = receipt["rps"][0];
  }
  // A property that held nothing but the profile disappears altogether; the reference to its entry
  // is dead from here on.
  if (entry.empty()) settings["properties"].erase(host);
  return report(exclude, fallbacks, rps);
}

Json profile_update(Json& settings, const std::string& host) {
  if (!settings.contains("properties") || !settings["properties"].is_object() ||
      !settings["properties"].contains(host))
    return report();
  Json& entry = settings["properties"][host];
  if (!entry.is_object() || !entry.contains("platform") || !entry["platform"].is_object()) return report();
  Json& receipt = entry["platform"];
  if (!receipt.contains("name") || !receipt["name"].is_string() ||
      !vekra_platforms::is_profile(receipt["name"].get<std::string>()))
    return report();
  const bool strict = receipt.contains("strict") && receipt["strict"] == true;
  auto p = vekra_platforms::profile(receipt["name"].get<std::string>(), strict);
  const long long recorded = receipt.contains("version") && receipt["version"].is_number_integer()
                                 ? receipt["version"].get<long long>()
                                 : 0;
  // A receipt without a whole-number version counts as version 0. The same or an older profile
  // version changes nothing.
  if (!p || p->version <= recorded) return report();
  // Compared with the entry, not with the receipt, so a profile pattern deleted by hand comes back
  // when a newer version is applied.
  Json exclude = add_missing(entry, "exclude", p->exclude);
  Json fallbacks = add_missing(entry, "sitemap_fallbacks", p->sitemap_fallbacks);
  if (entry["exclude"].empty()) entry.erase("exclude");
  if (entry["sitemap_fallbacks"].empty()) entry.erase("sitemap_fallbacks");
  Json rps = lower_rate(settings, host, p->rps);
  // Looked up again, because the lists and the rate written above may have added or erased members
  // of the entry.
  Json& r = settings["properties"][host]["platform"];
  append_all(r["exclude"], exclude);
  append_all(r["sitemap_fallbacks"], fallbacks);
  // Keeps the first "before" value across updates: a receipt of [3.0, 2.0] and a new lowering of
  // [2.0, 1.0] become [3.0, 1.0], so Remove goes back to 3.0.
  if (rps.is_array()) r["rps"] = r.contains("rps") && r["rps"].is_array() ? Json::array({r["rps"][0], rps[1]}) : rps;
  r["version"] = p->version;
  return report(exclude, fallbacks, rps.is_array() ? rps[1] : Json(nullptr));
}

}  // namespace vekra_settings
