// A site's stored access settings and allowlist header (secret store items
// holding base64 JSON), and where its robots.txt draft lies.
#include <filesystem>

#include "app/bridge/base/base.h"
#include "core/base64.h"
#include "app/bridge/base/names.h"
#include "app/bridge/orchestration/orchestration.h"
#include "core/json.h"
#include "core/text.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge {
namespace {

using core::Json;

std::string site_host(const std::string& s) {
  return host_of(s.find("://") == std::string::npos ? "https://" + s : s);
}

// The JSON value a stored item holds; nullopt for none, empty, or broken.
std::optional<Json> stored_json(const std::string& item) {
  auto text = vekra_secrets::secret_get(item);  // errors of the store pass on
  if (!text || text->empty()) return std::nullopt;
  auto bytes = core::base64::decode(*text);
  if (!bytes || core::text::valid_utf8(*bytes) != *bytes) return std::nullopt;
  Json v = core::json::try_parse(*bytes);
  if (v.is_discarded() || v.is_null()) return std::nullopt;
  return v;
}

}  // namespace

std::string access_item(const std::string& url_or_host) { return "vekra-site-access-" + site_host(url_or_host); }

std::optional<Json> site_access_conf(const std::string& url_or_host) { return stored_json(access_item(url_or_host)); }

std::optional<Json> allow_conf(const std::string& url_or_host) {
  auto v = stored_json("vekra-allow-" + site_host(url_or_host));
  if (!v || !v->is_object()) return std::nullopt;
  for (const char* key : {"name", "value"}) {
    auto it = v->find(key);
    if (it == v->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  }
  return Json{{"name", (*v)["name"]}, {"value", (*v)["value"]}};
}

std::string draft_file(const std::string& url_or_host) {
  return (std::filesystem::path(ctx().DATA) / "robots-drafts" / (site_host(url_or_host) + ".txt")).string();
}

}  // namespace bridge
