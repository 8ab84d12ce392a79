// The crawl-settings command: reads crawl-settings.json, and on a put
// applies or removes a platform profile, or changes the exclusion list and
// one property's settings, then saves through vekra_settings; "aside" moves
// a damaged file out of the way. A file that cannot be read refuses every
// action with the sentence that names it and the ways out.
#include <string>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/text.h"
#include "vekra_settings/vekra_settings.h"

namespace bridge {

using core::Json;
using namespace app_state;

namespace {

// The property's key in `properties`: its host as host_of gives it.
std::string property_key(const std::string& property) {
  return host_of(property.find("://") != std::string::npos ? property : "https://" + property);
}

Json answer(const Json& settings, const std::string& data, const Json* profile) {
  Json out = settings;
  out["file"] = vekra_settings::path(data).string();
  Json problems = Json::array();
  for (auto& p : vekra_settings::validate(settings)) problems.push_back(std::move(p));
  out["problems"] = std::move(problems);
  if (profile) out["profile"] = *profile;
  return out;
}

// A profile name the platform table does not know is the user's mistake:
// its sentence alone, exit 1.
template <class Fn>
Json refusing(Fn&& fn) {
  try {
    return fn();
  } catch (const core::Error& e) {
    if (e.kind() == "ValueError") throw core::ExitRequest(std::string(e.what()));
    throw;
  }
}

}  // namespace

Json crawl_settings(const std::string& action, const std::string& body) {
  const std::string data = ctx().DATA;
  // "aside" moves a damaged file out of the way, so crawls go on with the
  // defaults; the answer is then the settings as they now read.
  if (action == "aside") vekra_settings::move_aside(data);
  Json settings;
  try {
    settings = vekra_settings::load(data);
  } catch (const core::Error& e) {
    if (e.kind() != "ValueError") throw;
    throw core::ExitRequest(vekra_settings::unreadable_sentence(data, e.what()));
  }
  if (action != "put") return answer(settings, data, nullptr);

  Json req = core::json::parse(body.empty() ? "{}" : body);
  if (!req.is_object()) throw core::Error("ValueError", "the crawl-settings request must be a JSON object");
  std::string property;
  if (given(req, "property")) {
    if (!req["property"].is_string()) throw core::Error("ValueError", "property must be a text: a URL or a host");
    property = req["property"].get<std::string>();
  }

  // The change is made to the file as it stands under its lock, so puts
  // sent at once (the window, the agent server, another engine) all land.
  if (!property.empty() && req.contains("profile")) {
    const std::string key = property_key(property);
    const bool preview = given(req, "preview");
    Json report;
    // The answer is the settings as changed, a preview's too (a removal
    // shows at once, and only a preview leaves the file as it was).
    vekra_settings::update(data, [&](Json& now) {
      report = refusing([&] {
        if (req["profile"].is_null()) return vekra_settings::remove_profile(now, key);
        return vekra_settings::apply_profile(now, key, text_of(req["profile"]), given(req, "strict"), preview);
      });
      settings = now;
      return !preview;
    });
    return answer(settings, data, &report);
  }

  const Json* set = nullptr;
  if (!property.empty()) {
    set = member(req, "set");
    if (set && !empty_value(*set) && !set->is_object())
      throw core::Error("ValueError", "set must be a JSON object of setting names and values");
  }
  vekra_settings::update(data, [&](Json& now) {
    if (const Json* ex = member(req, "exclude")) {
      if (ex->is_array()) {
        Json kept = Json::array();
        for (const auto& e : *ex)
          if (!core::text::strip(text_of(e)).empty()) kept.push_back(e);
        now["exclude"] = std::move(kept);
      } else if (empty_value(*ex)) {
        now["exclude"] = Json::array();
      } else {
        // Neither a list nor empty: stored as sent, so the save's validation
        // refuses it with its own sentence and the file stays as it was.
        now["exclude"] = *ex;
      }
    }
    if (!property.empty()) {
      const std::string key = property_key(property);
      Json& props = now["properties"];
      if (!props.is_object()) props = Json::object();
      Json entry = props.contains(key) && props[key].is_object() ? props[key] : Json::object();
      if (set && set->is_object())
        for (auto it = set->begin(); it != set->end(); ++it) {
          const Json& v = it.value();
          if (v.is_null() || ((v.is_array() || v.is_object()) && v.empty())) entry.erase(it.key());
          else entry[it.key()] = v;
        }
      if (entry.empty()) props.erase(key);
      else props[key] = std::move(entry);
    }
    settings = now;
    return true;
  });
  return answer(settings, data, nullptr);
}

}  // namespace bridge
