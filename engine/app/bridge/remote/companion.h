// The phone companion: one sealed snapshot of every site, uploaded to the
// share service under the companion's id and opened on the phone with the
// key that only the companion link's fragment carries.
//
//   companion_state()        companion.json of the data folder ({} when
//                            missing, damaged or not an object)
//   companion_save(st)       writes it atomically
//   companion_update(fn)     read, change and write under the data lock
//                            "companion", so two processes never lose each
//                            other's keys
//   companion_settings(st)   st without its link and status keys
//   companion_key(make)      VEKRA_COMPANION_KEY, else the secret item
//   companion_snapshot(v)    the document the phone reads
//   companion_send(st)       seals and uploads it while the companion is on
//   companion_quiet()        the same for callers that must not fail: every
//                            failure becomes one "companion: " line on stderr
//   companion(action)        the command word
//
// The site views (Core Web Vitals, Search Console days, tracked searches)
// are read through CompanionViews; an unset view adds nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace bridge {

inline constexpr const char* NO_COMPANION_KEY = "no key: turn Vekra Go off and on";

core::Json companion_state();
void companion_save(const core::Json& st);
core::Json companion_update(const std::function<void(core::Json& st)>& change);
core::Json companion_settings(const core::Json& st);
std::optional<std::string> companion_key(bool make = false);

// The "get" answers of the site views, by host.
struct CompanionViews {
  std::function<core::Json(const std::string& host)> cwv;
  std::function<core::Json(const std::string& host)> gsc_archive;
  std::function<core::Json(const std::string& host)> tracked;
  std::function<std::string()> app_version;
};
// The views this process was given (set at the program's edge).
CompanionViews& companion_views();

core::Json companion_snapshot(const CompanionViews& views = companion_views());
core::Json companion_send(core::Json st = core::Json::object());
void companion_quiet();
core::Json companion(const std::string& action);

}  // namespace bridge
