// A site's stored access settings and allowlist header (secret store items
// holding base64 JSON), and where its robots.txt draft lies.
#include <filesystem>

#include "app/bridge/base/base.h"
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

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The JSON value a stored item holds; nullopt for none, empty, or broken.
std::optional<Json> stored_json(const std::string& item) {
  auto text = vekra_secrets::secret_get(item);  // errors of the store pass on
  if (!text || text->empty()) return std::nullopt;
  auto bytes = b64decode(*text);
  if (!bytes || core::text::valid_utf8(*bytes) != *bytes) return std::nullopt;
  Json v = core::json::try_parse(*bytes);
  if (v.is_discarded() || v.is_null()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> b64decode(const std::string& text) {
  // Characters outside the alphabet (line breaks, blanks) are skipped; the
  // padding must end the text and complete its last group of four.
  std::string chars;
  for (char c : text)
    if (b64_value(c) >= 0 || c == '=') chars += c;
  if (chars.size() % 4 != 0) return std::nullopt;
  size_t pad = chars.find('=');
  if (pad != std::string::npos) {
    if (chars.size() - pad > 2) return std::nullopt;
    for (size_t i = pad; i < chars.size(); ++i)
      if (chars[i] != '=') return std::nullopt;
  }
  std::string out;
  for (size_t i = 0; i < chars.size(); i += 4) {
    unsigned v = 0;
    int n = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = chars[i + k];
      if (c == '=') break;
      v |= static_cast<unsigned>(b64_value(c)) << (18 - 6 * k);
      ++n;
    }
    if (n < 2) return std::nullopt;
    out += static_cast<char>((v >> 16) & 0xff);
    if (n > 2) out += static_cast<char>((v >> 8) & 0xff);
    if (n > 3) out += static_cast<char>(v & 0xff);
  }
  return out;
}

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
