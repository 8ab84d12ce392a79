#include "vekra_crawl/request.h"

#include <algorithm>

#include "core/http.h"
#include "core/url.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {

bool on_origin(const Req& req, std::string_view url) {
  const std::string u = normalize(url).value_or(std::string(url));
  return std::any_of(req.origins.begin(), req.origins.end(),
                     [&](const std::string& o) { return core::http::keeps_secrets(o, u); });
}

void follow_origin(Req& req, std::string_view from, std::string_view to) {
  if (!on_origin(req, from) || !same_site(to, req.host, req.port)) return;
  const auto a = core::url::origin(from), b = core::url::origin(to);
  if (!a || !b || (a->scheme == "https" && b->scheme == "http")) return;
  if (on_origin(req, to)) return;
  req.origins.push_back(core::url::origin_key(*b));
}

Headers hdrs(const Req& req, const std::optional<std::string>& url, const Headers& extra) {
  Headers h;
  h.set("User-Agent", req.ua);
  for (const auto& [k, v] : extra.fields) h.set(k, v);
  if (url && !req.secret.fields.empty() && on_origin(req, *url))
    for (const auto& [k, v] : req.secret.fields) h.set(k, v);
  return h;
}

void add_secrets(Req& req, const core::Json& site_headers,
                 const std::optional<std::pair<std::string, std::string>>& allow_secret) {
  if (site_headers.is_object())
    for (const auto& [k, v] : site_headers.items())
      if (!k.empty() && v.is_string()) req.secret.set(k, v.get<std::string>());
  if (allow_secret) req.secret.set(allow_secret->first, allow_secret->second);
}

void platform_seen(Platform& platform, const core::Json& records) {
  if (!records.is_array()) return;
  core::Json fresh = core::Json::array();
  for (const auto& r : records) {
    if (!r.is_object() || !r.contains("key") || !r["key"].is_string()) continue;
    const std::string key = r["key"].get<std::string>();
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
    diagnosis["platform"] = rec.is_object() && rec.contains("name") ? rec["name"] : core::Json(std::string(key));
    diagnosis["platform_text"] = std::string(text);
    break;
  }
  return diagnosis;
}

}  // namespace vekra_crawl
