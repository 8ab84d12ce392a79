// The views' environment at the engine's edge, and the helpers their files
// share.
#include "app/bridge/views/common.h"

#include "app/bridge/base/base.h"
#include "app/bridge/lookups/site_lookups.h"
#include "app/bridge/state/catalogue.h"
#include "core/env.h"
#include "core/errors.h"
#include "core/fs.h"
#include "vekra_lighthouse/vekra_lighthouse.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge::views {

// Gathers what the views need from the engine's context, the process environment and the secret
// store into one Env, beside small helpers for property keys and JSON. Crawls, secrets and the app
// version are stored as functions, so they are looked up when a view asks, not here.
Env env_here() {
  Env e;
  e.data = ctx().DATA;
  e.runs = ctx().RUNS;
  e.downloads = vekra_paths::downloads_dir();
  e.crawls = [] { return bridge::crawls(); };
  e.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  // A refused endpoint must not stop the other views from getting their environment, so its
  // message is kept and thrown later by the Core Web Vitals calls that need the service.
  try {
    e.crux_endpoint = vekra_lighthouse::crux_endpoint(core::env::get("VEKRA_CRUX_ENDPOINT"));
  } catch (const core::Error& err) {
    e.crux_refused = err.what();
  }
  e.app_version = [] { return bridge::app_version(); };
  e.online = core::env::get("VEKRA_ONLINE").value_or("") == "1";
  if (auto mail = core::env::given("VEKRA_SUPPORT_EMAIL")) e.support_email = *mail;
  return e;
}

std::string property_key(const std::string& host) { return vekra_paths::view_key(host); }

namespace detail {

std::optional<Json> read_json(const fs::path& path) {
  auto bytes = core::fs::try_read(path);
  if (!bytes) return std::nullopt;
  Json v = core::json::try_parse(*bytes);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::string text_of(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : core::json::dumps(*it);
}

}  // namespace detail

}  // namespace bridge::views
