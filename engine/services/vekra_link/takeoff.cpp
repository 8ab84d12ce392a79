// The links made on this computer, and taking one off the share service.
#include <algorithm>

#include "core/errors.h"
#include "vekra_link/detail.h"
#include "vekra_link/vekra_link.h"

namespace vekra_link {

using detail::member;

int delete_part(const Settings& s, const std::string& bid) {
  try {
    return vekra_mirror::delete_blob(s.mirror, bid, 60);
  } catch (const core::ExitRequest&) {
    return 0;  // the service refused or could not be reached: counted as not deleted
  }
}

Json listing(const Settings& s) {
  Json rs = records(s);
  std::vector<std::pair<double, Json>> order;
  for (Json& r : rs) {
    const Json& u = member(r, "updated");
    const double t = u.is_number() ? u.get<double>() : 0;
    if (r.is_object()) r.erase("key");
    order.emplace_back(t, std::move(r));
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json links = Json::array();
  for (auto& [t, r] : order) links.push_back(std::move(r));
  return Json{{"links", std::move(links)}};
}

Json off(const Settings& s, const std::string& lid) {
  const Json rs = records(s);
  const Json* rec = nullptr;
  for (const Json& r : rs)
    if (r.is_object() && member(r, "id") == lid) {
      rec = &r;
      break;
    }
  if (!rec) throw core::ExitRequest(std::string(NO_LINK));
  if (!token(s)) throw core::ExitRequest(std::string(vekra_mirror::NO_WAY));
  int64_t n = 0;
  bool all_gone = true;
  const Json& parts = member(*rec, "parts");
  if (parts.is_array())
    for (const Json& p : parts) {
      const int status = delete_part(s, detail::text_of(p));
      ++n;
      if (status != 200 && status != 404) all_gone = false;
    }
  if (!all_gone) throw core::ExitRequest(std::string(NOT_OFF));
  // Re-read under the lock, so a link published meanwhile stays listed.
  change_records(s, [&](Json now) {
    Json out = Json::array();
    for (Json& r : now)
      if (!(r.is_object() && member(r, "id") == lid)) out.push_back(std::move(r));
    return out;
  });
  return Json{{"id", lid}, {"off", true}, {"parts", n}};
}

}  // namespace vekra_link
