// The chat settings file and the webhook store.
#include <cstdlib>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_text.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_chat/chat_json.h"
#include "vekra_chat/vekra_chat.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_chat {

using detail::as_text;
using detail::member;
using detail::truthy;

namespace {

// An absent flag counts as on. A present one goes by truthiness, not type: 0 is off, and the
// string "no" is on.
bool flag(const Json& o, const char* name) {
  const Json* v = member(o, name);
  return v ? truthy(v) : true;
}

Json channel(std::string_view id, std::string_view service, std::string_view name, bool alerts, bool crawls,
             bool dflt) {
  Json c = Json::object();
  c["id"] = std::string(id);
  c["service"] = std::string(service);
  c["name"] = std::string(name);
  c["alerts"] = alerts;
  c["crawls"] = crawls;
  c["default"] = dflt;
  return c;
}

bool route_key(const std::string& k) { return k.starts_with("portfolio:") || k.starts_with("property:"); }

// The elements of a route that name a channel; an array or object among
// them makes the settings unreadable.
Json known_ids(const Json& arr, const Json& channels) {
  // Order and repeats are kept: ["slack", "gone", "slack"] becomes ["slack", "slack"]. Elements
  // are compared as JSON values, so a number doesn't match an id made of the same digits.
  Json out = Json::array();
  for (const auto& e : arr) {
    if (e.is_array() || e.is_object())
      throw core::Error("TypeError", "a chat route lists an array or an object: fix or remove chat.json");
    for (const auto& c : channels)
      if (c["id"] == e) {
        // Stopping at the first match adds the element once, even if two channels share the id.
        out.push_back(e);
        break;
      }
  }
  return out;
}

// "channels" or "routes" of a settings object or of a change, checked for
// the shapes that cannot be read.
void check_shape(const Json& o, const char* what) {
  // Numbers other than 0 and the value true are refused. Other values that are no list, such as a
  // string, pass here and are later read as no channels.
  if (const Json* ch = member(o, "channels"); ch && (ch->is_number() || (ch->is_boolean() && ch->get<bool>())) &&
                                              truthy(ch))
    throw core::Error("TypeError", std::string("the chat ") + what + "'s \"channels\" is not a list");
  // The readers call items() on a truthy "routes" and rely on this check for it to be an object.
  if (const Json* r = member(o, "routes"); r && truthy(r) && !r->is_object())
    throw core::Error("TypeError", std::string("the chat ") + what + "'s \"routes\" is not an object");
}

// A missing file, broken JSON and JSON that is no object all come out as an empty object, which
// prefs turns into the built-in channels.
Json read_settings(const fs::path& data) {
  auto text = core::fs::try_read(data / "chat.json");
  Json v = text ? core::json::try_parse(*text) : Json();
  if (v.is_discarded() || !v.is_object()) v = Json::object();
  return v;
}

}  // namespace

std::string name_of(std::string_view service) {
  if (service == "slack") return "Slack";
  if (service == "teams") return "Microsoft Teams";
  return std::string(service);
}

bool is_service(std::string_view service) { return service == "slack" || service == "teams"; }

Config config(std::map<std::string, std::string> vars) {
  Config c;
  // The value's text doesn't matter, only that it isn't empty: "0" turns the exception on as well.
  if (auto it = vars.find("VEKRA_CHAT_ALLOW_LOCAL"); it != vars.end() && !it->second.empty()) c.allow_local = true;
  if (auto it = vars.find("VEKRA_CHAT_KEYFILE"); it != vars.end() && !it->second.empty()) c.keyfile = it->second;
  // Moved last, because the lookups above still read from the map.
  c.vars = std::move(vars);
  return c;
}

// Brings whatever the file holds into one form: the single-channel form is converted first, then
// channels are filtered and cut, missing built-in ones are added, and routes are read last.
// Nothing is written back here.
Json prefs(const fs::path& data) {
  Json raw = read_settings(data);
  // The single-channel form; an empty object (no file yet) is left to the
  // built-in channels below.
  if (!member(raw, "channels") && !raw.empty()) {
    // The old object is copied because raw is replaced before its members are read. {"slack":
    // {"alerts": false}} gives a Slack channel with alerts off and a Teams channel with every flag
    // on.
    Json old = raw;
    raw = Json{{"channels", Json::array()}, {"routes", Json::object()}};
    for (const auto& it : ITEMS) {
      const Json* m = member(old, std::string(it.id).c_str());
      if (m && truthy(m) && !m->is_object())
        throw core::Error("TypeError", "chat.json's \"" + std::string(it.id) + "\" is not an object");
      const Json o = m && m->is_object() ? *m : Json::object();
      raw["channels"].push_back(channel(it.id, it.id, name_of(it.id), flag(o, "alerts"), flag(o, "crawls"), true));
    }
  }
  check_shape(raw, "settings file");
  Json channels = Json::array();
  const Json* ch = member(raw, "channels");
  if (truthy(ch) && ch->is_array()) {
    for (const auto& e : *ch) {
      if (!e.is_object()) continue;
      const Json* svc = member(e, "service");
      if (!svc || !svc->is_string() || !is_service(svc->get<std::string>())) continue;
      const Json* id = member(e, "id");
      // An element without a usable id or a known service is skipped silently; it does not make
      // the file unreadable.
      if (!truthy(id)) continue;
      const std::string service = svc->get<std::string>();
      const Json* nm = member(e, "name");
      const std::string name = truthy(nm) ? as_text(*nm) : name_of(service);
      channels.push_back(channel(core::text::cut(as_text(*id), 40), service, core::text::cut(name, 80),
                                 flag(e, "alerts"), flag(e, "crawls"), flag(e, "default")));
    }
  }
  for (const auto& it : ITEMS) {
    bool have = false;
    for (const auto& c : channels) have = have || c["id"] == it.id;
    // Each missing channel goes to the very front, so when both are missing they end up in the
    // reverse of the order in ITEMS.
    if (!have) channels.insert(channels.begin(), channel(it.id, it.id, name_of(it.id), true, true, true));
  }
  Json routes = Json::object();
  if (const Json* r = member(raw, "routes"); truthy(r)) {
    for (const auto& [k, v] : r->items()) {
      if (!v.is_array() || !route_key(k)) continue;
      // The ids are checked after the built-in channels were added, so a route may name "slack"
      // even if the file doesn't list it. Keys that are equal once cut share one entry, and the
      // later one wins.
      routes[core::text::cut(k, 300)] = known_ids(v, channels);
    }
  }
  return Json{{"channels", std::move(channels)}, {"routes", std::move(routes)}};
}

// The change is checked before the file is read, and saving is the last step. An exception on the
// way, also one from a route's list, therefore leaves the file as it was.
Json prefs_put(const fs::path& data, const Json& body) {
  if (!body.is_object()) throw core::Error("TypeError", "the chat settings change is not a JSON object");
  check_shape(body, "settings change");
  Json cur = prefs(data);
  auto& channels = cur["channels"];
  // The single-channel form of the two built-in channels.
  for (const auto& it : ITEMS) {
    const Json* m = member(body, std::string(it.id).c_str());
    if (!m || !m->is_object()) continue;
    Json e = Json{{"id", std::string(it.id)}};
    for (const auto& [k, v] : m->items()) e[k] = v;
    channels.push_back(std::move(e));
  }
  if (const Json* ch = member(body, "channels"); truthy(ch) && ch->is_array()) {
    for (const auto& e : *ch) {
      if (!e.is_object()) continue;
      const Json* id = member(e, "id");
      for (auto& c : channels) {
        if (!id || c["id"] != *id) continue;
        // Stricter than reading the file: just true and false are taken here, so "alerts": 1
        // leaves the flag alone. The service is not among the members changed.
        for (const char* f : {"alerts", "crawls", "default"})
          if (const Json* v = member(e, f); v && v->is_boolean()) c[f] = *v;
        if (const Json* n = member(e, "name"); n && n->is_string()) {
          // Stripped before the cut, so blanks at the front don't use up the 80. A blank name
          // keeps the old one.
          const std::string t = core::text::strip(n->get<std::string>());
          if (!t.empty()) c["name"] = core::text::cut(t, 80);
        }
      }
    }
  }
  auto& routes = cur["routes"];
  if (const Json* r = member(body, "routes"); truthy(r)) {
    for (const auto& [k, v] : r->items()) {
      if (!route_key(k)) continue;
      // null removes the route and a list replaces it whole; other values are ignored. An empty
      // list stays as a route without channels, which is not the same as no route.
      if (v.is_null()) routes.erase(k);
      else if (v.is_array()) routes[k] = known_ids(v, channels);
    }
  }
  save(data, cur);
  return cur;
}

void save(const fs::path& data, const Json& settings) {
  Json out = Json::object();
  // Just these two members reach the file, so others in the given object are dropped. "channels"
  // is written even when empty, which keeps prefs from taking the file for the single-channel
  // form.
  out["channels"] = settings.value("channels", Json::array());
  out["routes"] = settings.value("routes", Json::object());
  core::fs::ensure_dir(data);
  core::fs::write_atomic(data / "chat.json", core::json::dumps_indent(out, 1));
}

bool webhook_ok(const Config& cfg, std::string_view service, std::string_view url) {
  // Comes before the length and pattern checks, so neither applies to a local address; the service
  // must still be known. The colon in the prefix makes a port necessary.
  if (cfg.allow_local && url.starts_with("http://127.0.0.1:")) return is_service(service);
  // The length is taken before stripping, so blanks around the address count towards the limit.
  if (!is_service(service) || url.empty() || core::text::length(url) >= 2000) return false;
  const std::string u = core::text::strip(url);
  // Escapes the dots, so that "." in a host name matches a dot and not just any character.
  auto dots = [](std::string_view h) {
    std::string s;
    for (char c : h) {
      if (c == '.') s += "\\";
      s += c;
    }
    return s;
  };
  std::string pattern;
  if (service == "slack") {
    // ":" and "?" are in neither the host part nor the path's character class, so a port or a
    // query is refused.
    pattern = "https://" + dots(SLACK_HOST) + "/(?:services|triggers|workflows)/[A-Za-z0-9/_-]+";
  } else {
    std::string alt;
    for (auto d : TEAMS_DOMAINS) alt += (alt.empty() ? "" : "|") + dots(d);
    // After the domain only a port or "/" may follow, so webhook.office.com.evil.test doesn't
    // match. "\S+" wants at least one character after the slash.
    pattern = "https://[A-Za-z0-9.-]+\\.(?:" + alt + ")(?::[0-9]+)?/\\S+";
  }
  // The whole address, in ASCII terms: \S alone may take any non-space.
  const core::regex::Regex re(pattern);
  return re.fullmatch(u).has_value();
}

// Built-in ids match exactly, including case: "slack" gets its own item name, while "Slack" takes
// the general path and gives "vekra-chat-slack". Ids that differ just in case or punctuation share
// an item.
std::string item_of(std::string_view id) {
  for (const auto& it : ITEMS)
    if (id == it.id) return std::string(it.item);
  std::string clean;
  for (char c : core::text::lower(id))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) clean += c;
  return "vekra-chat-" + clean.substr(0, 24);
}

// Looks in the variables, then the key file, then the secret store. The first source that is
// present decides, even if what it holds is empty.
std::string url_of(const Config& cfg, std::string_view id) {
  std::string var = "VEKRA_CHAT_";
  // "teams-9" is looked up as VEKRA_CHAT_TEAMS_9.
  for (char c : core::text::upper(id)) var += ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ? c : '_';
  if (auto it = cfg.vars.find(var); it != cfg.vars.end()) return it->second;
  const KeyFile kf = keyfile(cfg);
  // The path is set whenever a key file is configured, even if it is missing or broken, so the
  // secret store is not asked in that case.
  if (kf.path) {
    const Json* v = member(kf.object, item_of(id).c_str());
    return v && v->is_string() ? v->get<std::string>() : std::string();
  }
  return vekra_secrets::secret_get(item_of(id)).value_or("");
}

KeyFile keyfile(const Config& cfg) {
  KeyFile kf;
  if (!cfg.keyfile) return kf;
  kf.path = cfg.keyfile;
  std::error_code ec;
  auto text = core::fs::try_read(*cfg.keyfile);
  if (!text) {
    // A file that exists but can't be read is broken; one that isn't there is merely empty. The
    // error code overload keeps exists from throwing.
    kf.broken = fs::exists(*cfg.keyfile, ec);
    return kf;
  }
  Json v = core::json::try_parse(*text);
  if (v.is_discarded()) {
    kf.broken = true;
  } else if (!v.is_object()) {
    // Valid JSON of another type throws, while text that doesn't parse just sets broken, so
    // callers have to expect both.
    throw core::Error("TypeError", "the chat key file " + cfg.keyfile->string() +
                                       " holds no JSON object: fix it or remove it");
  } else {
    kf.object = std::move(v);
  }
  return kf;
}

}  // namespace vekra_chat
