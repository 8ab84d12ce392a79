// Connection records in the secret store, and the secret items of former
// names moved to their current ones.
#include "app/bridge/base/constants.h"
#include "app/bridge/connectors/connectors.h"
#include "core/base64.h"
#include "core/json.h"
#include "core/text.h"

namespace bridge {

using core::Json;

vekra_secrets::Secrets& connector_secrets() {
  static vekra_secrets::Secrets s = vekra_secrets::system_secrets();
  return s;
}

std::optional<Json> read_record(const std::string& item) {
  auto text = connector_secrets().get(item);  // a failing store passes its error on
  if (!text || text->empty()) return std::nullopt;
  auto bytes = core::base64::decode(*text);
  if (!bytes || !core::text::is_utf8(*bytes)) return std::nullopt;
  Json v = core::json::try_parse(*bytes);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

bool keep_record(const std::string& item, const std::string& label, const Json& record) {
  const bool stored = connector_secrets().set(item, core::base64::encode(core::json::dumps(record)), label);
  if (!stored) return false;
  const auto back = read_record(item);
  return back && *back == record;
}

std::vector<std::string> migrate_keychain() {
  auto& s = connector_secrets();
  std::vector<std::string> moved;
  for (const auto& m : KEYCHAIN_MOVES) {
    const std::string from(m.from), to(m.to);
    const auto old = s.get(from);
    if (!old || old->empty()) continue;
    const auto current = s.get(to);
    if (!current || current->empty()) {
      // The value is copied as the store gave it; the former item goes only
      // once the current one reads back the same.
      if (!s.set(to, *old, std::string(m.label))) continue;
      const auto back = s.get(to);
      if (!back || *back != *old) continue;
    }
    s.del(from);
    moved.push_back(to);
  }
  return moved;
}

}  // namespace bridge
