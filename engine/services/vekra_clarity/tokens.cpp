// The Clarity project tokens per site: one list in one secret item.
#include <mutex>

#include "core/base64.h"
#include "core/json_members.h"
#include "core/time.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_clarity {

namespace {

// Marks a stored value as an encoded list; a value without it is taken as one bare token.
constexpr sv LIST_PREFIX = "vekra-keys:";

}  // namespace

double Services::now() const { return clock ? clock() : core::time::now(); }

Json tokens(const Services& sv) {
  const auto value = sv.secrets.get(std::string(ITEM));
  if (!value || value->empty()) return Json::array();
  // The bare token becomes a record with an empty host, so token_for finds it for an empty host
  // but not for a named site.
  if (value->rfind(LIST_PREFIX, 0) != 0)
    return Json::array({Json{{"name", "Clarity project"}, {"key", *value}, {"host", ""}}});
  // A list that cannot be read whole is not read at all.
  const auto bytes = core::base64::decode(std::string_view(*value).substr(LIST_PREFIX.size()));
  if (!bytes) return Json::array();
  const Json list = core::json::try_parse(*bytes);
  if (list.is_discarded() || !list.is_array()) return Json::array();
  Json out = Json::array();
  for (const Json& rec : list) {
    // One entry that is not an object voids the whole list, whereas an object with a missing or
    // empty key is merely skipped.
    if (!rec.is_object()) return Json::array();
    auto k = rec.find("key");
    if (k != rec.end() && core::json::truthy(*k)) out.push_back(rec);
  }
  return out;
}

bool tokens_write(const Services& sv, const Json& list) {
  // An empty list removes the item instead of storing an encoded "[]".
  if (list.is_null() || list.empty()) {
    sv.secrets.del(std::string(ITEM));
    return true;
  }
  const std::string value = std::string(LIST_PREFIX) + core::base64::encode(core::json::dumps(list));
  return sv.secrets.set(std::string(ITEM), value, std::string(LABEL));
}

// The lock covers reading, changing and writing, so two updates that both take it cannot overwrite
// each other's records. If change throws, nothing is written and the guard releases the lock.
bool tokens_update(const Services& sv, const std::function<void(Json& list)>& change) {
  vekra_paths::DataLock lock(sv.data_dir, std::string(ITEM));
  std::lock_guard held(lock);
  Json list = tokens(sv);
  change(list);
  return tokens_write(sv, list);
}

// Both sides are compared in bare form and the first match wins, so the order of the list matters.
// A record whose host is missing or not a string counts as having an empty host.
std::optional<Json> token_for(const Services& sv, const std::string& host) {
  const std::string want = bare(host);
  for (const Json& rec : tokens(sv)) {
    std::optional<std::string> h;
    if (auto it = rec.find("host"); it != rec.end() && it->is_string()) h = it->get<std::string>();
    if (bare(h) == want) return rec;
  }
  return std::nullopt;
}

}  // namespace vekra_clarity
