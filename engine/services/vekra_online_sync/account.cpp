// The account: the first look and the first sync choice, link and unlink,
// the sync run, API keys and storage.
#include <filesystem>
#include <mutex>
#include <set>

#include "core/json_text.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_online_sync/internal.h"
#include "vekra_online_sync/vekra_online_sync.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_online_sync {

namespace fs = std::filesystem;
using detail::member;
using detail::say;
using detail::truthy;

namespace {

// The data folder's lock that every writer of the part holds: the window,
// the agent server and the share file's filing change the same files.
std::string lock_of(const std::string& part) {
  if (part == "crawlsettings") return "crawl-settings";
  return part;
}

// Writes v over the part only when the part still holds `mine` (what this
// run read before it asked the account): a change made meanwhile on this
// computer is kept, and false tells the caller that the next run merges it.
bool save_over(const Setup& s, const std::string& part, const Json& mine, const Json& v) {
  vekra_paths::DataLock lock(s.data, lock_of(part));
  std::lock_guard held(lock);
  if (fp(load(s, part)) != fp(mine)) return false;
  save(s, part, v);
  return true;
}

struct Copy {
  Json data;
  Json version;
  Json changed;
};

// The online copy of a part; data and version are required, and a copy
// whose numbers would not read back as written stops with a sentence.
Copy online_copy(const Online& on, const std::string& part) {
  Json a;
  try {
    a = on.json("GET", "/api/sync/meta?part=" + part);
  } catch (const core::json::ParseError& e) {
    throw detail::PartStop("Vekra Online's copy of " + part + " cannot be read exactly (" + e.what() +
                           "): it was left as it is, and so was this computer's.");
  }
  if (!a.is_object() || !a.contains("data") || !a.contains("version"))
    throw std::runtime_error("Vekra Online's answer for " + part + " lacks its data or version");
  return Copy{a["data"], a["version"], member(a, "changed")};
}

// The account's answer to an upload: its version (required) and the copy
// it keeps, when it sends one.
Json upload(const Online& on, const std::string& part, const Json& data, const Json& base) {
  Json body = Json::object();
  body["part"] = part;
  body["data"] = data;
  body["base"] = base;
  Json a = on.json("PUT", "/api/sync/meta", body);
  if (!a.is_object() || !a.contains("version"))
    throw std::runtime_error("Vekra Online's answer to the upload of " + part + " lacks its version");
  return a;
}

Json with_status(const Setup& s, const char* key, const Json& value, bool first) {
  Json st = status(s);
  if (!first) {
    st[key] = value;
    return st;
  }
  Json out = Json::object();
  out[key] = value;
  for (auto it = st.begin(); it != st.end(); ++it) out[it.key()] = *it;
  return out;
}

std::optional<double> mtime(const std::string& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const auto since =
      std::chrono::duration_cast<std::chrono::duration<double>>(std::chrono::file_clock::to_sys(t).time_since_epoch());
  return since.count();
}

bool address_ok(const std::string& a) {
  auto port_ok = [](std::string_view rest) {
    if (rest.empty()) return true;
    if (rest[0] != ':' || rest.size() == 1) return false;
    for (char c : rest.substr(1))
      if (c < '0' || c > '9') return false;
    return true;
  };
  std::string_view v(a);
  if (v.starts_with("https://")) {
    v.remove_prefix(8);
    size_t i = 0;
    while (i < v.size() && (std::isalnum(static_cast<unsigned char>(v[i])) || v[i] == '.' || v[i] == '-')) ++i;
    return i > 0 && port_ok(v.substr(i));
  }
  if (v.starts_with("http://")) {
    v.remove_prefix(7);
    for (std::string_view host : {"127.0.0.1", "localhost"})
      if (v.starts_with(host) && port_ok(v.substr(host.size()))) return true;
  }
  return false;
}

}  // namespace

// ---- first look and start ------------------------------------------------------------------

Json first_look(const Setup& s, const Online& on) {
  Json look = Json::object();
  for (const auto& part : PARTS()) {
    const Json mine = load(s, part);
    const Copy theirs = online_copy(on, part);
    bool differ = true;
    if (fp(mine) == theirs.version || empty(part, mine) || empty(part, theirs.data) || subset(mine, theirs.data) ||
        subset(theirs.data, mine))
      differ = false;
    Json e = Json::object();
    e["differ"] = differ;
    e["mac"] = summary(part, mine);
    e["online"] = summary(part, theirs.data);
    auto t = mtime(part_path(s, part));
    e["mac_changed"] = t ? Json(*t) : Json();
    e["online_changed"] = theirs.changed;
    look[part] = std::move(e);
  }
  return look;
}

Json start(const Setup& s, const std::string& choice) {
  if (choice != "online" && choice != "mac" && choice != "merge") say("Choose Vekra Online, This Mac or Merge");
  Online on(s);
  Json settled = Json::object();
  if (choice != "merge")
    for (const auto& part : PARTS()) {
      const Json mine = load(s, part);
      const Copy theirs = online_copy(on, part);
      if (fp(mine) == theirs.version || empty(part, mine)) continue;
      if (!theirs.data.is_object()) throw std::runtime_error("Vekra Online's copy of " + part + " is not an object");
      if (empty(part, theirs.data)) continue;
      backup(s, part, mine, theirs.data);
      if (choice == "online") {
        if (save_over(s, part, mine, theirs.data))
          settled[part] = Json{{"mine", fp(theirs.data)}, {"online", theirs.version}};
      } else {
        Json a = upload(on, part, mine, theirs.version);
        Json kept = !member(a, "data").is_null() ? a["data"] : mine;
        if (fp(kept) == fp(mine) || save_over(s, part, mine, kept))
          settled[part] = Json{{"mine", fp(kept)}, {"online", a["version"]}};
      }
    }
  conf_update(s, [&](Json& c) {
    if (!c.contains("last") || !c["last"].is_object()) c["last"] = Json::object();
    for (auto it = settled.begin(); it != settled.end(); ++it) c["last"][it.key()] = *it;
    c.erase("first");
  });
  return with_status(s, "moved", sync(s), true);
}

// ---- link and unlink -------------------------------------------------------------------------

Json link(const Setup& s, const Json& request) {
  const Json& given = member(request, "server");
  std::string server = given.is_string() && !given.get<std::string>().empty() ? given.get<std::string>() : "";
  if (server.empty()) server = s.default_server;
  server = std::string(core::text::strip(server));
  while (!server.empty() && server.back() == '/') server.pop_back();
  if (!address_ok(server)) say("The address of Vekra Online starts with https://");
  Online anonymous(s, server, std::string());
  auto text_of = [&](const char* key) {
    const Json& v = member(request, key);
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  std::string device = text_of("device");
  if (device.empty()) device = core::text::cut(s.device, 60);
  Json body = Json::object();
  body["email"] = text_of("email");
  body["password"] = text_of("password");
  body["device"] = device;
  const Json answer = anonymous.json("POST", "/api/sync/link", body);
  const Json& token = member(answer, "token");
  if (!token.is_string() || token.get<std::string>().empty())
    throw std::runtime_error("Vekra Online's link answer holds no token");
  if (!s.secrets().set(std::string(TOKEN), token.get<std::string>(), std::string(TOKEN_LABEL))) {
    const std::string why = s.secrets().last_error ? s.secrets().last_error() : "";
    say("The key could not be kept: " + (why.empty() ? std::string("the keychain refused") : why));
  }
  // The account's e-mail, else the one the user signed in with: a link that
  // stored none would show this computer as not linked.
  Json email = member(answer, "email");
  if (!email.is_string() || email.get<std::string>().empty())
    email = text_of("email").empty() ? Json() : Json(text_of("email"));
  const Json& name = member(answer, "name");
  conf_update(s, [&](Json& c) {
    c["server"] = server;
    c["email"] = email;
    c["name"] = name.is_string() ? name : Json("");
    c["linked_at"] = core::time::now();
    c["last"] = Json::object();
    c["last_error"] = "";
    c.erase("first");
  });
  const Json look = first_look(s, Online(s));
  bool differ = false;
  for (auto it = look.begin(); it != look.end(); ++it) differ = differ || truthy(member(*it, "differ"));
  if (differ) {
    conf_update(s, [&](Json& c) { c["first"] = look; });
    return status(s);
  }
  return with_status(s, "synced", sync(s), false);
}

Json unlink(const Setup& s) {
  // The configuration and the token are read first: their failure stops the
  // unlink. The service's answer never does, whatever it is: a refusal, no
  // answer, or a connection dropped halfway through one.
  const Online on(s);
  try {
    on.call("POST", "/api/sync/unlink", Json::object());
  } catch (const std::exception&) {
  }
  s.secrets().del(std::string(TOKEN));
  conf_update(s, [](Json& c) {
    for (const char* k : {"email", "name", "last", "linked_at", "last_sync"}) c.erase(k);
  });
  return status(s);
}

// ---- the sync run ----------------------------------------------------------------------------

Json sync(const Setup& s) {
  Online on(s);
  const Json c = conf(s);
  Json result = Json::object();
  if (truthy(member(c, "first"))) return result;
  const Json last = member(c, "last").is_object() ? c["last"] : Json::object();
  Json settled = Json::object();
  std::vector<std::string> stopped;
  for (const auto& part : PARTS()) {
    try {
      const Json mine = load(s, part);
      const std::string f = fp(mine);
      const Json& base = member(last, part);
      const Copy theirs = online_copy(on, part);
      const bool here = Json(f) != member(base, "mine");
      const bool online = theirs.version != member(base, "online");
      if (!here && !online) continue;
      // A part changed on this computer while the run asked the account
      // is not written over: it stays unsettled, and the next run merges it.
      if (!here) {
        if (!save_over(s, part, mine, theirs.data)) continue;
        settled[part] = Json{{"mine", fp(theirs.data)}, {"online", theirs.version}};
        result[part] = "from Vekra Online";
        continue;
      }
      Json sent = online ? merge(part, mine, theirs.data) : mine;
      if (online) {
        backup(s, part, mine, theirs.data);
        if (!save_over(s, part, mine, sent)) continue;
      }
      const Json a = upload(on, part, sent, theirs.version);
      // The base entry records the document this computer now holds: the
      // account's own copy when it answered one, so the next run sees no
      // change here.
      Json kept = sent;
      if (!member(a, "data").is_null() && fp(a["data"]) != fp(sent)) {
        if (!save_over(s, part, sent, a["data"])) continue;
        kept = a["data"];
      }
      settled[part] = Json{{"mine", fp(kept)}, {"online", a["version"]}};
      result[part] = online ? "merged" : "to Vekra Online";
    } catch (const detail::PartStop& e) {
      // A part that cannot be read exactly on either side stops alone; an
      // account refusal or an unreachable service stops the whole run.
      stopped.push_back(e.what());
    }
  }
  // online.json is read again under the lock, so a switch turned meanwhile
  // (auto, autodown) survives; only what this run settled is written.
  conf_update(s, [&](Json& conf_now) {
    if (!conf_now.contains("last") || !conf_now["last"].is_object()) conf_now["last"] = Json::object();
    for (auto it = settled.begin(); it != settled.end(); ++it) conf_now["last"][it.key()] = *it;
    if (stopped.empty()) {
      conf_now["last_sync"] = core::time::now();
      conf_now["last_error"] = "";
    }
  });
  if (!stopped.empty()) {
    std::string all;
    for (const auto& m : stopped) all += (all.empty() ? "" : " ") + m;
    say(all);
  }
  return result;
}

// ---- API keys and storage --------------------------------------------------------------------

Json apikeys(const Setup& s) { return Online(s).json("GET", "/api/sync/apikeys"); }

Json storage(const Setup& s) { return Online(s).json("GET", "/api/sync/storage"); }

Json apikey_create(const Setup& s, const Json& request) {
  const Json& pw = member(request, "password");
  const std::string password = pw.is_string() ? pw.get<std::string>() : "";
  if (password.empty()) say("Type the password of your Vekra Online account.");
  auto text_of = [&](const char* key) {
    const Json& v = member(request, key);
    return truthy(v) ? core::json::text_form(v) : std::string();
  };
  Json body = Json::object();
  body["name"] = text_of("name");
  body["scope"] = text_of("scope");
  body["password"] = password;
  return Online(s).json("POST", "/api/sync/apikeys", body);
}

Json apikey_revoke(const Setup& s, const std::string& id) {
  bool ok = id.size() == 13 && id[0] == 'k';
  for (size_t i = 1; ok && i < id.size(); ++i) ok = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f');
  if (!ok) say("This key is not in your account any more.");
  return Online(s).json("POST", "/api/sync/apikeys/revoke", Json{{"id", id}});
}

}  // namespace vekra_online_sync
