/*
 * Builds request headers and keeps the record of platforms seen on the crawled site. add_secrets
 * fills req.secret, from which hdrs later draws. platform_seen fills the keys and records that
 * platform_advice reads, so a detection must be recorded before advice is asked for.
 */
#include "vekra_crawl/request.h"

#include "vekra_crawl/urls.h"

namespace vekra_crawl {

Headers hdrs(const Req& req, const std::optional<std::string>& url, const Headers& extra) {
  Headers h;
  h.set("User-Agent", req.ua);
  // set replaces a field of the same name, so extra can override the User-Agent, and a secret
  // below can override both.
  for (const auto& [k, v] : extra.fields) h.set(k, v);
  if (url && !req.secret.fields.empty() && !req.host.empty()) {
    const std::string u = normalize(*url).value_or(*url);
    if (same_site(u, req.host))
      for (const auto& [k, v] : req.secret.fields) h.set(k, v);
  }
  return h;
}

void add_secrets(Req& req, const core::Json& site_headers,
                 const std::optional<std::pair<std::string, std::string>>& allow_secret) {
  if (site_headers.is_object())
    for (const auto& [k, v] : site_headers.items())
      if (!k.empty() && v.is_string()) req.secret.set(k, v.get<std::string>());
  // Set last, so it wins over a site header of the same name.
  if (allow_secret) req.secret.set(allow_secret->first, allow_secret->second);
}

void platform_seen(Platform& platform, const core::Json& records) {
  if (!records.is_array()) return;
  core::Json fresh = core::Json::array();
  for (const auto& r : records) {
    if (!r.is_object() || !r.contains("key") || !r["key"].is_string()) continue;
    const std::string key = r["key"].get<std::string>();
    // Also drops a key repeated within one array, since the first occurrence has already inserted
    // it.
    if (!platform.keys.insert(key).second) continue;
    platform.found[key] = r;
    fresh.push_back(r);
  }
  if (fresh.empty() || !platform.on_found) return;
  platform.on_found(fresh);
}

core::Json& platform_advice(const Platform& platform, core::Json& diagnosis) {
  for (const auto& [key, text] : PLATFORM_ACCESS) {
    if (!platform.keys.count(std::string(key))) continue;
    const auto& rec = platform.found.contains(std::string(key)) ? platform.found[std::string(key)] : core::Json();
    // A record without a name falls back to its key.
    diagnosis["platform"] = rec.is_object() && rec.contains("name") ? rec["name"] : core::Json(std::string(key));
    diagnosis["platform_text"] = std::string(text);
    break;
  }
  return diagnosis;
}

}  // namespace vekra_crawl
