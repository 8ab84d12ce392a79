// Carried keys: what the account keeps and this computer holds, and the
// moves in either direction with the account password.
#include <fstream>
#include <sstream>

#include "core/json_text.h"
#include "vekra_online_sync/internal.h"
#include "vekra_online_sync/vekra_online_sync.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_online_sync {

using detail::member;
using detail::say;
using detail::truthy;

namespace {

// Entries that are not strings are dropped and a value that is not a list gives an empty one, so
// bring can later read each entry of replace as a string without a type check: ["openai", 5]
// becomes ["openai"].
Json texts(const Json& list) {
  Json out = Json::array();
  if (list.is_array())
    for (const auto& e : list)
      if (e.is_string()) out.push_back(e);
  return out;
}

Json list_or_empty(const Json& v) { return truthy(v) && v.is_array() ? v : Json::array(); }
Json object_or_empty(const Json& v) { return truthy(v) && v.is_object() ? v : Json::object(); }

struct Choice {
  std::string password;
  Json services;  // texts
  Json replace;   // texts
};

// The password is checked first and say does not return, so a request lacking both password and
// services gets the password sentence. An empty replace list is accepted.
Choice checked(const Json& request) {
  Choice c;
  const Json& pw = member(request, "password");
  c.password = pw.is_string() ? pw.get<std::string>() : "";
  if (c.password.empty()) say("Type the password of your Vekra Online account.");
  c.services = texts(member(request, "services"));
  if (c.services.empty()) say("Check at least one connection.");
  c.replace = texts(member(request, "replace"));
  return c;
}

bool holds(const Json& list, const std::string& v) {
  for (const auto& e : list)
    if (e == v) return true;
  return false;
}

// Google goes apart from the carried keys: bring asks for it with a flag of its own, and send
// answers it with a reason instead of a value.
Json without_google(const Json& services) {
  Json out = Json::array();
  for (const auto& e : services)
    if (e != "google") out.push_back(e);
  return out;
}

void set_reason(Json& failed, const Json& name, const std::string& why) { failed[core::json::text_form(name)] = why; }

Json refresh_token(const Json& accounts, const std::string& email) {
  const Json& rec = member(accounts, email);
  if (!truthy(rec) || !rec.is_object()) return Json();
  return member(rec, "refresh_token");
}

}  // namespace

// A file that does not open, text that does not parse and a missing id all give an empty string,
// which keys turns into client being false.
std::string google_client_id(const Setup& s) {
  try {
    std::ifstream in(s.connect.cfg.client, std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    const Json doc = core::json::parse_strict(text.str());
    if (!doc.is_object()) return "";
    const Json* o = &doc;
    // Picked by truth value, not by presence: an empty installed object falls through to web,
    // while a filled one without client_id ends with no id even if web has one. With neither, the
    // document itself is read.
    if (truthy(member(doc, "installed"))) o = &doc["installed"];
    else if (truthy(member(doc, "web"))) o = &doc["web"];
    if (!o->is_object()) return "";
    const Json& id = member(*o, "client_id");
    return truthy(id) ? core::json::text_form(id) : "";
  } catch (const std::exception&) {
    return "";
  }
}

// Joins the account's answer with the keys and Google accounts held here. A row is made for a
// service of the CARRY table that at least one side holds, so rows follow the table's order and
// not the account's.
Json keys(const Setup& s) {
  const std::string client = google_client_id(s);
  const Json data = Online(s).json("GET", "/api/sync/keys?google_client=" + quote(client));
  if (!data.is_object()) throw std::runtime_error("Vekra Online's list of kept keys is not an object");
  const Json have = vekra_connect::carry_have(s.connect);
  const Json online = object_or_empty(member(data, "keys"));
  Json rows = Json::array();
  Json missing = Json::array();
  for (const auto& c : vekra_connect::CARRY()) {
    const std::string name(c.word);
    const bool there = online.contains(name), here = have.is_object() && have.contains(name);
    if (!there && !here) continue;
    Json row = Json::object();
    row["service"] = name;
    row["online"] = there ? online[name] : Json();
    row["here"] = here ? have[name] : Json();
    // The two tests differ: an online value of 0 or {} does not count as something to bring, while
    // any value here other than null counts as held.
    if (truthy(row["online"]) && row["here"].is_null()) missing.push_back(name);
    rows.push_back(std::move(row));
  }
  Json here_mail = Json::array();
  const Json store = vekra_sources::google_store(s.secrets());
  const Json& accounts = member(store, "accounts");
  if (accounts.is_object())
    for (auto it = accounts.begin(); it != accounts.end(); ++it) here_mail.push_back(it.key());
  Json google = Json::object();
  google["online"] = Json::array();
  google["usable"] = Json::array();
  for (const auto& g : list_or_empty(member(data, "google"))) {
    if (!g.is_object() || !g.contains("email"))
      throw std::runtime_error("a Google sign-in of Vekra Online without its address");
    google["online"].push_back(g["email"]);
    if (truthy(member(g, "usable"))) google["usable"].push_back(g["email"]);
  }
  google["here"] = here_mail;
  google["client"] = !client.empty();
  // One kept address that this computer lacks is enough, and the break keeps google from being
  // listed twice. Whether the sign-in is usable plays no part.
  for (const auto& e : google["online"])
    if (!holds(here_mail, e.is_string() ? e.get<std::string>() : core::json::text_form(e))) {
      missing.push_back("google");
      break;
    }
  Json out = Json::object();
  out["keys"] = rows;
  out["google"] = google;
  out["missing"] = missing;
  out["offered"] = truthy(member(conf(s), "keys_offered"));
  return out;
}

Json offered(const Setup& s) {
  conf_update(s, [](Json& c) { c["keys_offered"] = true; });
  return status(s);
}

// Asks the account, puts the plain keys, then handles the Google sign-ins and sets keys_offered
// last, so an exception on the way leaves that flag as it was. The report from carry_put is
// extended with google, so one set of lists covers both kinds.
Json bring(const Setup& s, const Json& request) {
  const Choice choice = checked(request);
  const bool google = holds(choice.services, "google");
  Json body = Json::object();
  body["password"] = choice.password;
  body["services"] = without_google(choice.services);
  body["google"] = google;
  body["google_client"] = google_client_id(s);
  const Json data = Online(s).json("POST", "/api/sync/keys/bring", body);
  if (!data.is_object()) throw std::runtime_error("Vekra Online's answer to the bring is not an object");
  std::vector<std::string> replace;
  for (const auto& r : choice.replace) replace.push_back(r.get<std::string>());
  Json report = vekra_connect::carry_put(s.connect, object_or_empty(member(data, "values")), replace);
  Json failed = object_or_empty(member(report, "failed"));
  for (const auto& m : list_or_empty(member(data, "missing"))) set_reason(failed, m, "Vekra Online holds none");
  // Both the account and carry_put can refuse a name. Refusals are noted after the missing names,
  // so they override that reason for the same name.
  for (const Json* list : {&member(data, "refused"), &member(report, "refused")})
    for (const auto& r : list_or_empty(*list)) set_reason(failed, r, "Vekra does not carry it between computers");
  if (google) {
    const Json offered_accounts = object_or_empty(member(data, "google"));
    if (offered_accounts.empty()) {
      failed["google"] = "Vekra Online's Google sign-in works only in Vekra Online: sign in to Google on this computer";
    } else {
      Json store = vekra_sources::google_store(s.secrets());
      // The lines below index into accounts by address, so it has to be an object first. The
      // store's other members stay in place and are written back with it.
      if (!store.contains("accounts") || !store["accounts"].is_object()) store["accounts"] = Json::object();
      const bool replace_google = holds(choice.replace, "google");
      std::vector<std::string> take;
      // Tells apart the two reasons for taking nothing. With one account equal and another
      // different but not to be replaced, take is empty and all_same is false, so google is
      // reported as kept, not same.
      bool all_same = true;
      for (auto it = offered_accounts.begin(); it != offered_accounts.end(); ++it) {
        if (!it->is_object()) throw std::runtime_error("a Google sign-in of Vekra Online that is not an object");
        const Json theirs = member(*it, "refresh_token");
        const Json mine = refresh_token(store["accounts"], it.key());
        if (mine == theirs) continue;
        all_same = false;
        // A new address is taken without asking; one already in the store with a different token
        // needs google in the replace list.
        if (!store["accounts"].contains(it.key()) || replace_google) take.push_back(it.key());
      }
      if (take.empty()) {
        report[all_same ? "same" : "kept"].push_back("google");
      } else {
        for (const auto& email : take) store["accounts"][email] = offered_accounts[email];
        vekra_sources::google_store_write(s.secrets(), store);
        // The store is read back because success is judged by what it now holds: if the token of
        // one taken account differs from the offered one, google goes to failed instead of
        // written.
        const Json back = vekra_sources::google_store(s.secrets());
        bool kept = true;
        for (const auto& email : take)
          kept = kept &&
                 refresh_token(member(back, "accounts"), email) == member(offered_accounts[email], "refresh_token");
        if (kept) {
          report["written"].push_back("google");
        } else {
          const std::string why = s.secrets().last_error ? s.secrets().last_error() : "";
          failed["google"] = why.empty() ? "the system keychain did not keep it" : why;
        }
      }
    }
  }
  conf_update(s, [](Json& c) { c["keys_offered"] = true; });
  Json out = Json::object();
  out["brought"] = list_or_empty(member(report, "written"));
  out["kept"] = list_or_empty(member(report, "kept"));
  out["same"] = list_or_empty(member(report, "same"));
  out["failed"] = failed;
  return out;
}

// The mirror of bring: values are read here, and the account's answer tells which were written,
// kept or already the same. Unlike bring, it does not set keys_offered.
Json send(const Setup& s, const Json& request) {
  const Choice choice = checked(request);
  const Json got = vekra_connect::carry_get(s.connect, without_google(choice.services));
  Json body = Json::object();
  body["password"] = choice.password;
  body["values"] = object_or_empty(member(got, "values"));
  body["replace"] = choice.replace;
  const Json data = Online(s).json("POST", "/api/sync/keys/send", body);
  if (!data.is_object()) throw std::runtime_error("Vekra Online's answer to the send is not an object");
  Json failed = object_or_empty(member(data, "failed"));
  for (const auto& m : list_or_empty(member(got, "missing"))) set_reason(failed, m, "this computer holds none");
  for (const Json* list : {&member(got, "refused"), &member(data, "refused")})
    for (const auto& r : list_or_empty(*list)) set_reason(failed, r, "Vekra does not carry it between computers");
  // With only google checked the request is still posted, though carry_get was asked for no
  // services, and this reason is added after the answer.
  if (holds(choice.services, "google"))
    failed["google"] = "a Google sign-in stays where it was made: sign in to Google in Vekra Online";
  Json out = Json::object();
  out["sent"] = list_or_empty(member(data, "written"));
  out["kept"] = list_or_empty(member(data, "kept"));
  out["same"] = list_or_empty(member(data, "same"));
  out["failed"] = failed;
  return out;
}

}  // namespace vekra_online_sync
