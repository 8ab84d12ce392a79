// The companion state and key, sealed sending and the companion command.
#include <filesystem>
#include <iostream>
#include <mutex>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/remote/companion.h"
#include "app/bridge/remote/follow.h"
#include "core/aead.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/json_members.h"
#include "core/random.h"
#include "core/time.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

constexpr double PUT_SECS = 30;
// The keys that belong to one link or to its last upload. companion_settings drops these and keeps
// the rest, such as alerts_notify, so a new key in the state outlives "off" unless it is added
// here.
constexpr const char* LINK_KEYS[] = {"id", "created", "on", "sent", "bytes", "error"};

fs::path state_file() { return fs::path(ctx().DATA) / "companion.json"; }

// Only a real boolean true counts as on; a missing key, 1 or "true" reads as off.
bool is_on(const Json& st) {
  auto it = st.find("on");
  return it != st.end() && it->is_boolean() && it->get<bool>();
}

// The loop variable must be unsigned: a byte from 0x80 up would otherwise be negative and index
// outside the digits. The byte 0x3F gives "3f", so ten bytes give twenty characters.
std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) s += digits[c >> 4], s += digits[c & 15];
  return s;
}

// The payload of a JSON text: nonce, then the gzip stream sealed under the
// key with the companion format as associated data, then the tag.
std::string seal(const std::string& key, const std::string& text) {
  // Keys are made without padding, which is put back here: 32 bytes are 43 characters and need one
  // '=' to reach 44.
  std::string padded = key;
  while (padded.size() % 4) padded += '=';
  const auto raw = core::base64::decode_url(padded);
  if (!raw) throw core::Error("ValueError", "the Companion's key is not base64url text");
  const std::string nonce = core::aead::fresh_nonce();
  // The nonce is new for each payload and travels in front, since the reader needs it to open the
  // rest. Compression comes before sealing because sealed bytes no longer compress.
  return nonce + core::aead::seal(*raw, nonce, COMPANION_FORMAT, core::gzip::gzip(text, 9));
}

}  // namespace

Json companion_state() {
  Json st = core::json::try_parse(core::fs::try_read(state_file()).value_or(""));
  return st.is_object() ? st : Json::object();
}

void companion_save(const Json& st) {
  fs::create_directories(ctx().DATA);
  // companion_state reads without the lock, so the file has to change in one step: a reader then
  // finds the old text or the new one, never half of it.
  core::fs::write_atomic(state_file(), st.empty() ? "{}" : core::json::dumps_indent(st, 1));
}

// The state is read again after the lock is taken, so `change` works on the current file and not
// on a copy the caller held. If `change` throws, nothing is written.
Json companion_update(const std::function<void(Json& st)>& change) {
  data_lock lock("companion");
  std::unique_lock held(lock);
  Json st = companion_state();
  change(st);
  companion_save(st);
  return st;
}

Json companion_settings(const Json& st) {
  Json out = Json::object();
  for (const auto& [k, v] : st.items())
    if (std::find(std::begin(LINK_KEYS), std::end(LINK_KEYS), k) == std::end(LINK_KEYS)) out[k] = v;
  return out;
}

// An environment key wins and is neither stored nor checked here. An empty stored secret counts as
// none, and a new key is made only when `make` is set.
std::optional<std::string> companion_key(bool make) {
  if (auto given = env("VEKRA_COMPANION_KEY")) return given;
  const std::string item(COMPANION_KEY);
  if (auto got = vekra_secrets::secret_get(item); got && !got->empty()) return got;
  if (!make) return std::nullopt;
  std::string key = core::base64::encode(core::random::bytes(32), core::base64::Alphabet::url, false);
  // Stops instead of returning the unsaved key, because a later send would look it up again and
  // not find the one the link carries.
  if (!vekra_secrets::secret_set(item, key, "Vekra Companion key"))
    throw core::ExitRequest("the Companion's key could not be saved in the keychain");
  return key;
}

// An empty `st` means the state on disk. While the companion is off, nothing is uploaded or
// written.
Json companion_send(Json st) {
  if (st.empty()) st = companion_state();
  if (!is_on(st)) return st;
  const auto key = companion_key();
  const vekra_mirror::Setup setup = mirror_setup();
  const bool route = vekra_mirror::route(setup).has_value();
  const std::string id = core::json::text_member(st, "id");
  std::optional<std::string> error;
  std::optional<size_t> bytes;
  // A missing key or route is not thrown but stored as the error of this send; a missing id does
  // throw. A failed upload is stored only when it is an ExitRequest, and other exceptions reach
  // the caller.
  if (!key) error = NO_COMPANION_KEY;
  else if (!route) error = std::string(vekra_mirror::NO_WAY);
  else {
    if (id.empty()) throw core::Error("KeyError", "the Companion's state has no id");
    const std::string payload = seal(*key, core::json::dumps_compact(companion_snapshot()));
    try {
      vekra_mirror::put(setup, id, payload, PUT_SECS);
      bytes = payload.size();
      error = "";
    } catch (const core::ExitRequest& e) {
      error = e.what();
    }
  }
  const double now = core::time::now();
  // The outcome goes into the state as it is on disk now, so a setting
  // another process changed meanwhile is kept.
  auto record = [&](Json& s) {
    // After a failure the time and size of the last good upload stay, and only the error changes.
    // A success clears the error with "".
    if (bytes) {
      s["sent"] = now;
      s["bytes"] = *bytes;
    }
    s["error"] = *error;
  };
  return companion_update(record);
}

void companion_quiet() {
  try {
    if (is_on(companion_state())) companion_send();
  } catch (const std::exception& e) {
    // The scheduled run's finish and the alerts' check go on without it.
    std::cerr << "companion: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "companion: the companion could not be sent" << std::endl;
  }
}

Json companion(const std::string& action) {
  Json st = companion_state();
  if (action == "on") {
    // Checked before anything is changed, so a stop here leaves state and key as they were.
    if (!vekra_mirror::route(mirror_setup())) throw core::ExitRequest(std::string(vekra_mirror::NO_WAY));
    // With both id and key present the old link goes on working; if either is missing, a new id is
    // made.
    const bool keep = !core::json::text_member(st, "id").empty() && companion_key().has_value();
    std::optional<Json> fresh;
    if (!keep) {
      Json n = companion_settings(st);
      n["id"] = hex_of(core::random::bytes(10));
      n["created"] = core::time::now();
      // The key must be stored before the state is saved: if the keychain refuses, the exception
      // leaves the old state in place.
      companion_key(true);
      fresh = n;
    }
    st = companion_update([&](Json& s) {
      if (fresh) s = *fresh;
      s["on"] = true;
    });
    st = companion_send(st);
  } else if (action == "send") {
    st = companion_send(st);
  } else if (action == "notify-on" || action == "notify-off") {
    // Only the flag is saved; nothing is uploaded.
    st = companion_update([&](Json& s) { s["alerts_notify"] = action == "notify-on"; });
  } else if (action == "off" && is_on(st)) {
    // The key is fetched before it is deleted further down, because the off notice has to be
    // sealed with it. "off" while already off, like an unknown word, just gives the status answer.
    const auto key = companion_key();
    const vekra_mirror::Setup setup = mirror_setup();
    if (key && vekra_mirror::route(setup)) {
      try {
        const Json notice{{"v", 1}, {"off", true}, {"sent", core::time::now()}};
        vekra_mirror::put(setup, core::json::text_member(st, "id"), seal(*key, core::json::dumps(notice)), PUT_SECS);
      } catch (const std::exception&) {
        // Off always ends off; the phone then simply shows the last snapshot.
      }
    }
    if (!env("VEKRA_COMPANION_KEY")) vekra_secrets::secret_delete(std::string(COMPANION_KEY));
    st = companion_update([](Json& s) {
      // Dropping the id ends the link, so the next "on" creates another one.
      s = companion_settings(s);
      s["on"] = false;
    });
  }
  // The key is looked up only while on, which leaves the link empty otherwise.
  const auto key = is_on(st) ? companion_key() : std::nullopt;
  const std::string id = core::json::text_member(st, "id");
  const std::string mirror = companion_mirror();
  auto copy = [&](const char* k) { return st.contains(k) ? st[k] : Json(nullptr); };
  return Json{{"on", is_on(st)},
              {"link", key && !id.empty() ? mirror + "/c/" + id + "#" + *key : ""},
              {"sent", copy("sent")},
              {"bytes", copy("bytes")},
              {"error", core::json::text_member(st, "error")},
              {"mirror", mirror}};
}

}  // namespace bridge
