// Export places turned on and off, and the export route of each property
// and portfolio, kept in exports.json in the data folder.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/text.h"
#include "vekra_export/vekra_export.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_sources/vekra_sources.h"

namespace bridge {

using core::Json;
using namespace app_state;
namespace fs = std::filesystem;

namespace {

fs::path exports_path() { return fs::path(ctx().DATA) / "exports.json"; }

// Matches the start of the key only, in this exact case. What follows the colon is not checked, so
// an unfolded host is accepted here too.
bool route_key(const std::string& k) { return k.rfind("portfolio:", 0) == 0 || k.rfind("property:", 0) == 0; }

// A route value counts as empty when null, false or the empty text.
bool empty_route(const Json& v) {
  // The number 0 is not empty: it is stored as the text 0.
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
         (v.is_string() && v.get_ref<const std::string&>().empty());
}

// A missing or non-array member gives an empty list, and other values become text, so [1, "a"]
// gives ["1", "a"]. Callers rely on the elements being strings.
Json texts(const Json* v) {
  Json out = Json::array();
  if (v && v->is_array())
    for (const auto& e : *v) out.push_back(text_of(e));
  return out;
}

bool has(const Json& list, const std::string& s) { return std::find(list.begin(), list.end(), Json(s)) != list.end(); }

bool is_api(const Json& place) { return place.is_object() && place.value("api", false) == true; }

// The route key's host: text, trimmed, lower case, no leading "www.", 253
// characters at most.
std::string route_host(const Json& v) {
  std::string h = core::text::lower(core::text::strip(text_of(v)));
  if (h.rfind("www.", 0) == 0) h = h.substr(4);
  return core::text::cut(h, 253);
}

// The body of a put: "" counts as {}, text that is no JSON as nothing.
std::optional<Json> put_body(const std::string& body) {
  // Leaves the unreadable case to the caller: drives() refuses it, while exportroute() takes it as
  // no change. Valid JSON of another type throws for both.
  if (body.empty()) return Json::object();
  Json v = core::json::try_parse(body);
  if (v.is_discarded()) return std::nullopt;
  if (!v.is_object()) throw core::Error("ValueError", "what was sent must be a JSON object");
  return v;
}

}  // namespace

vekra_export::DriveServices drive_services() {
  vekra_export::DriveServices s;
  std::map<std::string, std::string> vars;
  for (const auto& [name, slot] : vekra_sources::endpoint_variables())
    if (auto v = env(std::string(name).c_str())) vars[std::string(name)] = *v;
  vekra_sources::Services sv;
  sv.endpoints = vekra_sources::endpoints_from(vars);
  sv.data_dir = ctx().DATA;
  sv.google_account = env("VEKRA_GOOGLE_ACCOUNT");
  s.store = [] { return vekra_sources::google_store(vekra_sources::system_secrets()); };
  // Holds its own copy of sv, because the token is fetched after this function has returned.
  s.token = [sv](const std::string& account) { return vekra_sources::google_token(sv, account); };
  if (auto api = env("VEKRA_GOOGLE_DRIVE_API"); api && !api->empty()) s.api = *api;
  s.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
  const auto dl = env("VEKRA_DOWNLOADS");
  s.downloads_set = dl && !dl->empty();
  return s;
}

// Functions rather than lists, so the places and the environment are read when drives() asks, not
// when this is built.
Places default_places() {
  return {[] { return vekra_export::places(); },
          [] { return vekra_export::google_places(std::nullopt, drive_services()); }};
}

// A file that is missing, not UTF-8 or not JSON counts as empty, but JSON of the wrong shape
// throws, which also stops a put before it writes. The result has on, off and routes, whatever the
// file lacked.
Json exports_conf() {
  Json stored = Json::object();
  if (auto bytes = core::fs::try_read(exports_path()); bytes && core::text::is_utf8(*bytes)) {
    Json v = core::json::try_parse(*bytes);
    if (!v.is_discarded()) stored = v;
  }
  if (!stored.is_object()) throw core::Error("ValueError", exports_path().string() + " does not hold a JSON object");
  Json routes = Json::object();
  if (const Json* r = member(stored, "routes"); r && !empty_value(*r)) {
    if (!r->is_object()) throw core::Error("ValueError", exports_path().string() + ": routes is not a JSON object");
    for (auto it = r->begin(); it != r->end(); ++it)
      if (!empty_route(it.value()) && route_key(it.key())) routes[it.key()] = text_of(it.value());
  }
  return {{"on", texts(member(stored, "on"))}, {"off", texts(member(stored, "off"))}, {"routes", std::move(routes)}};
}

void exports_save(const Json& record) { write_record(exports_path(), record); }

Json drives(const std::string& action, const std::string& body, const Places& places) {
  // A put changes the file as it stands under the data folder's "exports"
  // lock, so a route or a place changed at the same time is kept.
  std::optional<data_lock> lock;
  // Taken before the file is read, since the save writes back the whole record; a get goes without
  // it.
  if (action == "put") {
    lock.emplace("exports");
    lock->lock();
  }
  Json conf = exports_conf();
  std::vector<Json> list = places.local ? places.local() : std::vector<Json>{};
  if (places.google)
    for (auto& g : places.google()) list.push_back(std::move(g));

  if (action == "put") {
    auto in = put_body(body);
    // Text that is no JSON would turn every place off: refuse it instead.
    if (!in)
      throw core::ExitRequest(
          "the places to turn on must come as JSON, such as {\"on\": [\"downloads\"]}; nothing was changed");
    std::set<std::string> present;
    for (const auto& p : list) present.insert(p.is_object() ? text_of(p.value("id", Json(""))) : "");
    Json wanted = texts(member(*in, "on"));
    Json on = Json::array();
    for (const auto& w : wanted) {
      const std::string id = w.get<std::string>();
      // Three filters: the place must be offered now, must not be a Drive account, and must not be
      // listed already. Accounts are on by default, so only their being turned off is recorded.
      if (present.count(id) && id.rfind("gapi:", 0) != 0 && !has(on, id)) on.push_back(id);
    }
    std::set<std::string> off;
    // Entries for places not offered now carry over, so an account that is signed out keeps its
    // off state. Those offered now are decided afresh below: with accounts a and b offered and
    // only a wanted, off gets b.
    for (const auto& o : conf["off"])
      if (!present.count(o.get<std::string>())) off.insert(o.get<std::string>());
    for (const auto& p : list)
      if (is_api(p)) {
        const std::string id = text_of(p.value("id", Json("")));
        if (!has(wanted, id)) off.insert(id);
      }
    conf["on"] = std::move(on);
    conf["off"] = Json(std::vector<std::string>(off.begin(), off.end()));
    exports_save(conf);
  }

  Json out_places = Json::array();
  for (const auto& p : list) {
    Json place = p;
    const std::string id = text_of(p.value("id", Json("")));
    // Downloads can't be turned off. An API place is on unless listed in off, the others are off
    // unless listed in on, so a new account starts on and a new sync folder starts off.
    place["on"] = id == "downloads" || (is_api(p) ? !has(conf["off"], id) : has(conf["on"], id));
    out_places.push_back(std::move(place));
  }
  return {{"places", std::move(out_places)}, {"on", conf["on"]}};
}

// A put merges the given routes into the stored ones, then get and put alike answer with the route
// for host. The host plays no part in what is stored.
Json exportroute(const std::string& action, const std::string& host, const std::string& body) {
  std::optional<data_lock> lock;
  if (action == "put") {
    lock.emplace("exports");
    lock->lock();
  }
  Json conf = exports_conf();
  if (action == "put") {
    Json in = put_body(body).value_or(Json::object());
    const Json* routes = member(in, "routes");
    if (routes && !empty_value(*routes) && !routes->is_object())
      throw core::Error("ValueError", "routes must be a JSON object of keys and places");
    if (routes && routes->is_object())
      for (auto it = routes->begin(); it != routes->end(); ++it) {
        if (!route_key(it.key())) continue;
        // The key is kept cut to 300 characters, so it is removed that way too.
        const std::string key = core::text::cut(it.key(), 300);
        // An empty value removes its key, and keys the body doesn't name stay as they are.
        if (empty_route(it.value())) conf["routes"].erase(key);
        else conf["routes"][key] = text_cut(it.value(), 1000);
      }
    exports_save(conf);
  }

  const std::string h = host.empty() ? "" : route_host(Json(host));
  std::string path, from;
  const Json& routes = conf["routes"];
  if (auto it = routes.find("property:" + h); it != routes.end()) {
    path = it->get<std::string>();
    from = "property";
  } else if (!h.empty()) {
    Json doc = projects("get");
    const Json* folders = member(doc, "folders");
    if (folders && folders->is_array())
      for (const auto& f : *folders) {
        const Json* sites = member(f, "sites");
        if (!sites || !sites->is_array()) continue;
        bool holds = false;
        for (const auto& s : *sites) holds = holds || route_host(s) == h;
        if (!holds || !f.contains("id")) continue;
        // A folder that holds the host but has no route doesn't end the search; the first one in
        // stored order that has both does. Without one, path and from stay empty.
        if (auto r = routes.find("portfolio:" + text_of(f["id"])); r != routes.end()) {
          path = r->get<std::string>();
          from = "portfolio";
          break;
        }
      }
  }
  return {{"path", path}, {"from", from}, {"routes", routes}};
}

}  // namespace bridge
