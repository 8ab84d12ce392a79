// The projects document: every member checked and normalised on a put,
// nothing kept that the store does not know.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "app/bridge/base/base.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/text.h"

namespace bridge {

using core::Json;
using namespace app_state;
namespace fs = std::filesystem;

namespace {

constexpr size_t MAX_FOLDERS = 200;
constexpr size_t MAX_LOGO = 300000;
constexpr const char* TOO_MANY = "200 folders at most";

fs::path projects_path() { return fs::path(ctx().RUNS) / "_projects.json"; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "#" and six hexadecimal digits, kept as given; anything else "".
std::string colour(const Json* v) {
  if (!v || !v->is_string()) return "";
  const std::string& s = v->get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return "";
  for (size_t i = 1; i < 7; ++i)
    if (!is_hex(s[i])) return "";
  return s;
}

bool base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// A base64 data URL of a PNG, JPEG, WebP, GIF or icon image of at most
// 300,000 characters, kept as given; anything else "".
std::string logo(const Json* v) {
  if (!v || !v->is_string()) return "";
  const std::string& s = v->get_ref<const std::string&>();
  if (core::text::length(s) > MAX_LOGO) return "";
  static const char* const TYPES[] = {"png", "jpeg", "webp", "gif", "x-icon", "vnd.microsoft.icon"};
  const std::string head = "data:image/";
  if (s.compare(0, head.size(), head) != 0) return "";
  for (const char* t : TYPES) {
    const std::string prefix = head + t + ";base64,";
    if (s.size() <= prefix.size() || s.compare(0, prefix.size(), prefix) != 0) continue;
    for (size_t i = prefix.size(); i < s.size(); ++i)
      if (!base64_char(s[i])) return "";
    return s;
  }
  return "";
}

// A member that must be a list when present: absent counts as empty.
Json list_member(const Json& obj, const char* key, size_t cap) {
  const Json* v = member(obj, key);
  return v ? site_list(*v, cap) : Json::array();
}

// The folder's own id or parent id in text form, cut to 40 characters.
std::string folder_id(const Json& v) { return text_cut(v, 40); }

// Competitor members: the first 500 given, an empty key skipped, the key
// cleaned; a later repeat of a cleaned key keeps the first place and takes
// the later value.
template <class Accept, class Make>
Json site_map(const Json* src, Accept accept, Make make) {
  Json out = Json::object();
  if (!src || !src->is_object()) return out;
  size_t seen = 0;
  for (auto it = src->begin(); it != src->end() && seen < 500; ++it, ++seen) {
    if (it.key().empty() || !accept(it.value())) continue;
    out[clean_site(Json(it.key()))] = make(it.value());
  }
  return out;
}

}  // namespace

std::string clean_site(const Json& v) { return core::text::cut(core::text::lower(core::text::strip(text_of(v))), 253); }

Json site_list(const Json& list, size_t cap) {
  if (!list.is_array())
    throw core::Error("TypeError", "a list of sites must be a JSON array, not " + core::json::dumps(list));
  Json out = Json::array();
  std::set<std::string> seen;
  for (const auto& e : list) {
    if (empty_value(e)) continue;
    if (!e.is_string() && !e.is_number()) continue;
    std::string s = clean_site(e);
    if (!seen.insert(s).second) continue;
    out.push_back(std::move(s));
    if (out.size() == cap) break;
  }
  return out;
}

Json normalise_projects(const Json& in) {
  if (!in.is_object()) throw core::ExitRequest(TOO_MANY);
  const Json* folders = member(in, "folders");
  if (folders && folders->is_array() && folders->size() > MAX_FOLDERS) throw core::ExitRequest(TOO_MANY);
  if (folders && !folders->is_array()) throw core::Error("TypeError", "folders must be a JSON array of folders");
  const Json no_folders = Json::array();
  const Json& list = folders ? *folders : no_folders;

  // Every folder must be an object with an id, before anything is built.
  std::set<std::string> tops;
  for (const auto& f : list) {
    if (!f.is_object() || !f.contains("id")) throw core::Error("KeyError", "every folder needs an id");
    const Json* parent = member(f, "parent");
    if (!parent || empty_value(*parent)) tops.insert(folder_id(f["id"]));
  }

  Json doc = Json::object();
  Json out_folders = Json::array();
  for (const auto& f : list) {
    Json rec = Json::object();
    const std::string id = folder_id(f["id"]);
    rec["id"] = id;
    rec["name"] = given(f, "name") ? text_cut(f["name"], 80) : std::string("Folder");
    rec["color"] = colour(member(f, "color"));
    rec["logo"] = logo(member(f, "logo"));
    rec["sites"] = list_member(f, "sites", 2000);
    if (const Json* parent = member(f, "parent"); parent && !empty_value(*parent)) {
      std::string p = folder_id(*parent);
      if (tops.count(p) && p != id) rec["parent"] = p;
    }
    if (given(f, "rivals")) rec["rivals"] = clean_site(f["rivals"]);
    out_folders.push_back(std::move(rec));
  }
  doc["folders"] = std::move(out_folders);
  doc["recent"] = list_member(in, "recent", 10);
  doc["pinned"] = list_member(in, "pinned", 50);
  doc["competitors"] = site_map(
      member(in, "competitors"), [](const Json& v) { return v.is_array() && !v.empty(); },
      [](const Json& v) { return site_list(v, 50); });
  auto flags = [](const Json& v) {
    auto hl = [&](const char* k) {
      const Json* l = member(v, k);
      return l && l->is_array() ? site_list(*l, 50) : Json::array();
    };
    Json secondary = hl("secondary");
    Json off = hl("off");
    return Json{{"secondary", std::move(secondary)}, {"off", std::move(off)}};
  };
  Json c2 = site_map(
      member(in, "competitors2"), [](const Json& v) { return v.is_object(); }, flags);
  Json kept = Json::object();
  for (auto it = c2.begin(); it != c2.end(); ++it)
    if (!it.value()["secondary"].empty() || !it.value()["off"].empty()) kept[it.key()] = it.value();
  doc["competitors2"] = std::move(kept);
  const Json* order = member(in, "order");
  doc["order"] = order && order->is_array() ? site_list(*order, 2000) : Json::array();
  return doc;
}

Json projects(const std::string& action, const std::string& body) {
  const fs::path path = projects_path();
  if (action == "put") {
    Json given = core::json::parse(body);
    // Under the data folder's "projects" lock, which every writer of the
    // file holds (the share file's filing changes it in place).
    data_lock lock("projects");
    std::lock_guard held(lock);
    write_record(path, normalise_projects(given));
  }
  if (auto stored = read_record(path)) return *stored;
  return Json{{"folders", Json::array()}, {"recent", Json::array()}};
}

}  // namespace bridge
