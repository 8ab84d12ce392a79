// Filing a share file's properties: colours and codes into the crawl
// settings, competitor lists and the portfolio into `_projects.json`. Local
// values always win; the filing only adds what is missing.
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/random.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_settings/vekra_settings.h"
#include "vekra_share/vekra_share.h"

namespace vekra_share {

namespace {

constexpr size_t MAX_COMPETITORS = 30;
// The projects store's rule for a list of its competitor object.
constexpr size_t MAX_SITE_LIST = 50;
constexpr size_t MAX_SITE = 253;
constexpr size_t MAX_NAME = 120;
constexpr size_t MAX_LOGO = 300000;

bool empty_value(const core::Json& v) { return !core::json::truthy(v); }
bool is_set(const core::Json* v) { return v && !empty_value(*v); }

// An incoming competitor list: texts trimmed, blanks dropped, lower-cased,
// cut to 253 characters, the first 30 kept.
core::Json competitor_list(const core::Json& list) {
  core::Json out = core::Json::array();
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    std::string s = core::text::strip(core::json::text_form(e));
    if (s.empty()) continue;
    out.push_back(core::text::cut(core::text::lower(s), MAX_SITE));
    if (out.size() == MAX_COMPETITORS) break;
  }
  return out;
}

// A list of the projects store's competitor object, under its own rule:
// empty values and values that are neither text nor number dropped, the
// rest trimmed, lower-cased and cut to 253 characters, repeats dropped, the
// first 50 kept.
core::Json site_list(const core::Json& list) {
  core::Json out = core::Json::array();
  if (!list.is_array()) return out;
  std::set<std::string> seen;
  for (const auto& e : list) {
    if (empty_value(e) || (!e.is_string() && !e.is_number())) continue;
    std::string s = core::text::cut(core::text::lower(core::text::strip(core::json::text_form(e))), MAX_SITE);
    if (!seen.insert(s).second) continue;
    out.push_back(std::move(s));
    if (out.size() == MAX_SITE_LIST) break;
  }
  return out;
}

// Merges one host's incoming competitors into the map under `key`; true
// when the map changed. A list goes in only where the host has nothing; the
// object form ({"secondary": [...], "off": [...]}) goes in list by list,
// each list the host already has kept whole.
bool merge_competitors(core::Json& map, const std::string& host, const core::Json& incoming) {
  core::Json* local = map.contains(host) ? &map[host] : nullptr;
  if (incoming.is_object()) {
    core::Json cleaned = core::Json::object();
    bool any = false;
    for (auto it = incoming.begin(); it != incoming.end(); ++it)
      if (it.value().is_array()) {
        cleaned[it.key()] = site_list(it.value());
        any = any || !cleaned[it.key()].empty();
      }
    if (!any) return false;
    if (!local || empty_value(*local)) {
      map[host] = std::move(cleaned);
      return true;
    }
    if (!local->is_object()) return false;
    bool changed = false;
    for (auto it = cleaned.begin(); it != cleaned.end(); ++it) {
      if (it.value().empty()) continue;
      if (local->contains(it.key()) && !empty_value((*local)[it.key()])) continue;
      (*local)[it.key()] = it.value();
      changed = true;
    }
    return changed;
  }
  core::Json list = competitor_list(incoming);
  if (list.empty() || (local && !empty_value(*local))) return false;
  map[host] = std::move(list);
  return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool colour_ok(const core::Json* v) {
  if (!v || !v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!is_hex(s[i])) return false;
  return true;
}

bool base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// A base64 data address of a PNG, JPEG, WebP, GIF or icon image, whole (a
// line break after it does not pass), of at most 300,000 characters.
bool logo_ok(const core::Json* v) {
  if (!v || !v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  if (core::text::length(s) > MAX_LOGO) return false;
  for (const char* type : {"png", "jpeg", "webp", "gif", "x-icon", "vnd.microsoft.icon"}) {
    const std::string head = std::string("data:image/") + type + ";base64,";
    if (s.size() <= head.size() || s.compare(0, head.size(), head) != 0) continue;
    for (size_t i = head.size(); i < s.size(); ++i)
      if (!base64_char(s[i])) return false;
    return true;
  }
  return false;
}

std::string folder_id() {
  static const char* const HEX = "0123456789abcdef";
  std::string out = "f";
  for (unsigned char b : core::random::bytes(4)) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

std::string name_key(const core::Json* v) {
  return v && v->is_string() ? core::text::lower(core::text::strip(v->get_ref<const std::string&>())) : std::string();
}

std::string why_unusable(const fs::path& path) {
  const auto text = core::fs::try_read(path);
  if (!text) return "it cannot be read";
  if (!core::text::is_utf8(*text)) return "it is not UTF-8 text";
  const core::Json v = core::json::try_parse(*text);
  if (v.is_discarded()) return "it is not valid JSON";
  if (!v.is_object()) return "it is not a JSON object";
  return {};
}

// Crawl settings: each property's colour and code where the local property
// has none, each one kept only when the settings' validation finds no new
// problem with it; saved once.
// What of the properties' colours and codes goes into doc; true when any does.
bool take_settings(core::Json& doc, const core::Json& properties, std::vector<std::string>& notes) {
  const auto problems = [&] {
    const auto list = vekra_settings::validate(doc);
    return std::set<std::string>(list.begin(), list.end());
  };
  const std::set<std::string> before = problems();
  if (!doc.contains("properties") || doc["properties"].is_null()) doc["properties"] = core::Json::object();
  if (!doc["properties"].is_object()) {
    notes.push_back("settings: the crawl settings' properties are not an object, so no colour or code was taken");
    return false;
  }
  core::Json& local_props = doc["properties"];
  bool changed = false;
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    const std::string& host = it.key();
    const core::Json* given = core::json::find_member(it.value(), "settings");
    if (!given || !given->is_object()) continue;
    const bool had = local_props.contains(host);
    if (had && !local_props[host].is_object()) continue;
    core::Json& local = local_props[host];
    if (!had) local = core::Json::object();
    for (auto kv = given->begin(); kv != given->end(); ++kv) {
      const std::string& key = kv.key();
      if ((key != "color" && key != "code") || empty_value(kv.value())) continue;
      if (local.contains(key) && !empty_value(local[key])) continue;
      local[key] = kv.value();
      bool fresh_problem = false;
      for (const auto& p : problems())
        if (!before.count(p)) fresh_problem = true;
      if (fresh_problem) {
        local.erase(key);
        notes.push_back(host + " " + key);
      } else {
        changed = true;
      }
    }
    if (local.empty()) local_props.erase(host);
  }
  return changed;
}

void file_settings(const core::Json& properties, std::vector<std::string>& notes) {
  // One read-modify-write under the settings file's lock, so a change made
  // meanwhile by the window or an agent is kept. The settings were read
  // once before anything was filed; a failure now (the file made
  // unreadable meanwhile, a drive that refuses the write) is a note.
  try {
    vekra_settings::update(folders().data, [&](core::Json& doc) { return take_settings(doc, properties, notes); });
  } catch (const std::exception& e) {
    notes.push_back("settings: " + std::string(e.what()));
  }
}

}  // namespace

Filing file_properties(const core::Json& properties, const core::Json& portfolio) {
  Filing out;
  file_settings(properties, out.notes);

  // The projects file changes under the data folder's "projects" lock, as
  // the window's puts change it, so a change made meanwhile is kept.
  vekra_paths::DataLock projects_lock(folders().data.string(), "projects");
  std::lock_guard projects_held(projects_lock);
  const fs::path path = folders().runs / "_projects.json";
  core::Json P = core::Json::object();
  std::error_code ec;
  if (fs::exists(path, ec)) {
    // A properties file that cannot be read is the user's portfolios all the
    // same: it stays as it is, and nothing is filed into it.
    if (const std::string why = why_unusable(path); !why.empty()) {
      out.notes.push_back("_projects.json: " + why + ", so no competitors or portfolio were filed; repair or remove " +
                          path.string() + " and install the file again");
      return out;
    }
    P = projects();
  }
  bool changed = false;

  for (auto it = properties.begin(); it != properties.end(); ++it)
    for (const char* key : {"competitors", "competitors2"}) {
      const core::Json* incoming = core::json::find_member(it.value(), key);
      if (!is_set(incoming)) continue;
      core::Json map = P.contains(key) && !empty_value(P[key]) ? P[key] : core::Json::object();
      if (!map.is_object()) continue;
      if (merge_competitors(map, it.key(), *incoming)) {
        P[key] = std::move(map);
        changed = true;
      }
    }

  const core::Json* name = core::json::find_member(portfolio, "name");
  const std::string trimmed = name && name->is_string() ? core::text::strip(name->get_ref<const std::string&>()) : "";
  if (portfolio.is_object() && !trimmed.empty()) {
    out.portfolio = core::text::cut(trimmed, MAX_NAME);
    std::vector<std::string> sites;
    if (const core::Json* given = core::json::find_member(portfolio, "sites"); given && given->is_array())
      for (const auto& s : *given)
        if (s.is_string())
          if (std::string b = bare(s.get_ref<const std::string&>()); host_ok(b)) sites.push_back(std::move(b));
    if (!P.contains("folders") || P["folders"].is_null()) P["folders"] = core::Json::array();
    if (!P["folders"].is_array()) {
      out.notes.push_back("_projects.json: its folders are not a list, so the portfolio " + out.portfolio +
                          " was not filed");
      out.portfolio.clear();
    } else {
      core::Json& list = P["folders"];
      const std::string want = core::text::lower(out.portfolio);
      core::Json* folder = nullptr;
      for (auto& f : list)
        if (f.is_object() && name_key(core::json::find_member(f, "name")) == want) {
          folder = &f;
          break;
        }
      if (!folder) {
        core::Json f = core::Json::object();
        f["id"] = folder_id();
        f["name"] = out.portfolio;
        f["sites"] = core::Json::array();
        if (const core::Json* c = core::json::find_member(portfolio, "color"); colour_ok(c)) f["color"] = *c;
        if (const core::Json* l = core::json::find_member(portfolio, "logo"); logo_ok(l)) f["logo"] = *l;
        list.push_back(std::move(f));
        folder = &list.back();
      }
      if (!folder->contains("sites") || (*folder)["sites"].is_null()) (*folder)["sites"] = core::Json::array();
      core::Json& have = (*folder)["sites"];
      if (have.is_array())
        for (const auto& s : sites) {
          bool present = false;
          for (const auto& h : have)
            if (h.is_string() && bare(h.get_ref<const std::string&>()) == s) present = true;
          if (!present) have.push_back(s);
        }
      changed = true;
    }
  }

  // A filing that adds nothing new (the same file installed again) leaves
  // the file as it is, its time included.
  if (changed) {
    const std::string text = core::json::dumps_indent(P, 1, false);
    if (core::fs::try_read(path) != text) core::fs::write_atomic(path, text);
  }
  return out;
}

}  // namespace vekra_share
