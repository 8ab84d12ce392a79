// Adding and removing chat channels, and choosing a notice's channels.
#include <cmath>
#include <cstdio>
#include <set>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_chat/chat_json.h"
#include "vekra_chat/vekra_chat.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_chat {

using detail::as_text;
using detail::member;
using detail::truthy;

namespace {

// remove_channel refuses the ids found here. The match is exact, so case counts.
bool built_in(std::string_view id) {
  for (const auto& it : ITEMS)
    if (id == it.id) return true;
  return false;
}

// The id of a new channel: the service and the clock's milliseconds modulo
// 10^10 in hexadecimal, raised until neither the id nor its secret item is
// taken by a channel already there.
std::string new_id(const Config& cfg, const std::string& service, const Json& channels) {
  const double now = cfg.clock ? cfg.clock() : core::time::now();
  // A clock of 1700000000.123 gives 1700000000123, which modulo 10^10 is 123: the first Slack id
  // tried is "slack-7b", the next "slack-7c".
  long long stamp = static_cast<long long>(std::floor(now * 1000)) % 10000000000LL;
  std::set<std::string> ids, items;
  for (const auto& c : channels) {
    ids.insert(as_text(c["id"]));
    // Items are compared as well as ids, because two different ids that came out as one item would
    // overwrite each other's stored address.
    items.insert(item_of(as_text(c["id"])));
  }
  for (;;) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", stamp);
    std::string id = service + "-" + hex;
    if (!ids.count(id) && !items.count(item_of(id))) return id;
    stamp = (stamp + 1) % 10000000000LL;
  }
}

// Replaces the whole file, so the object must still hold the entries of the other channels. The
// path must be set, which both callers check first.
void write_keyfile(const KeyFile& kf) { core::fs::write_private_atomic(*kf.path, core::json::dumps(kf.object)); }

std::string route_host(std::string_view host) {
  std::string h = core::text::lower(host);
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

}  // namespace

// The order matters: refusals first, then the test post, then the address is stored, and the
// settings are saved last. A refusal or failed post so leaves both stores as they were, and a
// channel is listed only once its address is kept. Returns the whole settings, the new channel
// last.
Json add_channel(const Config& cfg, const fs::path& data, const std::string& service, const std::string& name,
                 const std::string& url) {
  if (!is_service(service)) throw core::ExitRequest("Slack or Microsoft Teams only");
  if (!webhook_ok(cfg, service, url)) throw core::ExitRequest("That is not a " + name_of(service) + " webhook address.");
  Json cur = prefs(data);
  // A key file that cannot be read would lose every other webhook if it
  // were written over: it is the user's to mend first.
  KeyFile kf = keyfile(cfg);
  if (kf.broken)
    throw core::ExitRequest("The chat key file " + kf.path->string() +
                            " is not a readable JSON object: mend or remove it, then add the channel again.");
  const std::string id = new_id(cfg, service, cur["channels"]);
  const std::string address = core::text::strip(url);
  const std::string shown = name.empty() ? name_of(service) : name;
  Json answer = post(cfg, service, "Vekra is connected",
                     {"This channel (" + shown + ") gets Vekra's messages from now on."}, address);
  if (!truthy(member(answer, "ok"))) {
    const Json* err = member(answer, "error");
    throw core::ExitRequest(truthy(err) ? as_text(*err) : name_of(service) + " did not take the test message.");
  }
  const std::string item = item_of(id);
  // A configured key file is used instead of the secret store, not beside it. remove_channel makes
  // the same choice, so it looks where the address was put.
  if (kf.path) {
    kf.object[item] = address;
    write_keyfile(kf);
  } else if (!vekra_secrets::secret_set(item, address, "Vekra " + name_of(service) + " webhook (" + name + ")")) {
    throw core::ExitRequest("The webhook could not be saved in the keychain.");
  }
  Json c = Json::object();
  c["id"] = id;
  c["service"] = service;
  // Only the stored name is cut to 80; the test message above carried the whole one.
  c["name"] = core::text::cut(core::text::strip(name.empty() ? name_of(service) : name), 80);
  c["alerts"] = true;
  c["crawls"] = true;
  // Until it is made a default, the channel gets just the notices whose route names it.
  c["default"] = false;
  cur["channels"].push_back(std::move(c));
  save(data, cur);
  return cur;
}

Json remove_channel(const Config& cfg, const fs::path& data, const std::string& cid) {
  Json cur = prefs(data);
  if (built_in(cid)) throw core::ExitRequest("Remove the first channel in its own row, with Remove.");
  Json kept = Json::array();
  for (auto& c : cur["channels"])
    if (c["id"] != cid) kept.push_back(std::move(c));
  cur["channels"] = std::move(kept);
  // A route that loses its last channel stays as an empty list, which targets() takes as "send
  // nowhere". Dropping the key would let the host fall back to a portfolio route or the default
  // channels.
  for (auto& [k, v] : cur["routes"].items()) {
    Json left = Json::array();
    for (auto& e : v)
      if (e != cid) left.push_back(std::move(e));
    v = std::move(left);
  }
  // The stored address goes too; a failure here leaves it stored and the
  // channel removed all the same. A damaged key file is left as it is.
  try {
    KeyFile kf = keyfile(cfg);
    if (kf.path) {
      if (!kf.broken) {
        kf.object.erase(item_of(cid));
        write_keyfile(kf);
      }
    } else {
      vekra_secrets::secret_delete(item_of(cid));
    }
  } catch (const std::exception&) {
  }
  save(data, cur);
  return cur;
}

std::vector<Json> targets(const fs::path& data, std::string_view host, const std::optional<fs::path>& runs) {
  const Json cur = prefs(data);
  const Json& routes = cur["routes"];
  const std::string rh = route_host(host);
  // Null means that no route was found, and only that leads to the default channels; an empty
  // route is still a choice. The pointer leads into cur, which must not change while it is used.
  const Json* chosen = nullptr;
  if (auto it = routes.find("property:" + rh); it != routes.end()) chosen = &*it;
  Json projects;
  if (!chosen && runs && !rh.empty()) {
    // A project file that is missing or does not parse is no error: the host then counts as having
    // no portfolio.
    auto text = core::fs::try_read(*runs / "_projects.json");
    projects = text ? core::json::try_parse(*text) : Json();
    const Json* folders = projects.is_discarded() ? nullptr : member(projects, "folders");
    if (truthy(folders) && folders->is_array()) {
      for (const auto& f : *folders) {
        const Json* sites = member(f, "sites");
        if (!sites || !sites->is_array()) continue;
        bool holds = false;
        for (const auto& s : *sites) holds = holds || route_host(as_text(s)) == rh;
        const Json* id = member(f, "id");
        if (!holds || !id) continue;
        // A folder that holds the host but has no route does not end the search; the first one
        // with both decides.
        if (auto it = routes.find("portfolio:" + as_text(*id)); it != routes.end()) {
          chosen = &*it;
          break;
        }
      }
    }
  }
  std::vector<Json> out;
  // Walking the channels, not the route, gives settings order and no repeats: a route of teams-b,
  // slack-a, teams-b yields slack-a, then teams-b. A route entry that matches no channel drops
  // out.
  for (const auto& c : cur["channels"]) {
    if (chosen) {
      if (std::find(chosen->begin(), chosen->end(), c["id"]) != chosen->end()) out.push_back(c);
    } else if (truthy(member(c, "default"))) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace vekra_chat
