// The Google sign-in: the OAuth 2.0 authorization-code flow for installed
// applications with PKCE (S256), a random state and a loopback redirect to a
// small web server on 127.0.0.1.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/base64.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/random.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_sources/google_form.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

// Signs a Google account in through the browser and keeps its refresh token in the secret store.
// google_signin binds a local port, opens Google's page with a challenge and a state, and polls
// Answers, which the request handler fills under a lock. The code that comes back is then
// exchanged, together with the verifier, for tokens. The account's address is looked up last, and
// the record is stored under it. The port must be bound before the address is built, because the
// redirect names it.
std::string code_verifier() {
  return core::base64::encode(core::random::bytes(32), core::base64::Alphabet::url, false);
}

std::string code_challenge(const std::string& verifier) {
  // The hash is taken over the encoded verifier text, not the 32 random bytes, because Google
  // hashes the code_verifier string it gets in the token request.
  return core::base64::encode(core::digest::sha256(verifier), core::base64::Alphabet::url, false);
}

namespace {

// The callback's answers, shared by the request threads and the waiting one.
struct Answers {
  // Guards map: the handler writes it on a server thread while google_signin reads it.
  std::mutex mu;
  std::map<std::string, std::string> map;
};

const char* const PAGE_HEAD =
    "<!doctype html><meta charset=utf-8><title>Vekra</title><p style=\"font:16px "
    "-apple-system,sans-serif;margin:3em\">";

// Makes text from a request fit for the answer page. It goes character by character, so the
// ampersand of an entity just written is not escaped again: "<b>" gives "&lt;b&gt;".
std::string escape_html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Json client_section(const std::string& path) {
  Json doc = core::json::parse(core::fs::read_text(path));
  if (doc.is_object()) {
    // The client's fields may sit under "installed" or "web"; the first of these that is a
    // non-empty object wins. A file with neither is taken as the section itself, so a flat file
    // works too.
    for (const char* k : {"installed", "web"})
      if (doc.contains(k) && doc[k].is_object() && !doc[k].empty()) return doc[k];
  }
  return doc;
}

// A member as text: "" when absent or null.
std::string text_member(const Json& o, const char* name) {
  return core::json::as_text(core::json::member(o, name), core::json::NullText::Empty);
}

// A member that must be there (not absent, not null) as text. The refusal
// names the member, the record it is missing from and what to do next.
std::string required_text(const Json& o, const char* name, std::string_view whose, std::string_view next) {
  const Json& v = core::json::member(o, name);
  if (v.is_null()) throw core::Error("KeyError", std::string(whose) + " has no " + name + ": " + std::string(next));
  return core::json::as_text(v);
}

// These fill the messages of required_text, for example "the Google client file has no client_id:
// download the OAuth client ...".
constexpr std::string_view CLIENT_FILE = "the Google client file";
constexpr std::string_view GET_CLIENT = "download the OAuth client of a desktop app from the Google Cloud console";
constexpr std::string_view TOKEN_ANSWER = "Google's token answer";

// A POST or GET made directly: 20 seconds for each network operation.
core::http::Response direct(core::http::Request req) {
  req.connect_timeout = 20;
  req.read_timeout = 20;
  req.total_timeout = 0;
  return core::http::request(req);
}

}  // namespace

std::string google_signin(const Services& sv, const std::string& client_file, const std::string& scopes) {
  Json section = client_section(client_file);
  const std::string client_id = required_text(section, "client_id", CLIENT_FILE, GET_CLIENT);
  // The secret may be missing: it is then sent and stored as "", while a missing client_id stops
  // the sign-in before a port is opened.
  const std::string client_secret = text_member(section, "client_secret");

  // Shared ownership, because the handler may still run after google_signin has returned or
  // thrown.
  auto answers = std::make_shared<Answers>();
  const std::string state = core::base64::encode(core::random::bytes(24), core::base64::Alphabet::url, false);
  auto server = std::make_shared<httplib::Server>();
  // One request for each connection, so a browser that holds its connection open does not keep a
  // server thread waiting.
  server->set_keep_alive_max_count(1);
  server->set_read_timeout(10);
  // The pattern takes any path, so the browser's own extra requests, such as one for an icon, also
  // arrive here and get the 404 below. They leave the map untouched and the wait goes on.
  server->Get(".*", [answers, state](const httplib::Request& req, httplib::Response& res) {
    // Parameters with empty values are left out; of a repeated name the first counts.
    std::map<std::string, std::string> params;
    std::string query;
    auto q = req.target.find('?');
    if (q != std::string::npos) query = req.target.substr(q + 1);
    for (auto& [k, v] : core::url::form_pairs(query, false))
      if (!params.count(k)) params[k] = v;
    const bool answer = params.count("code") || params.count("error");
    // Only the redirect this sign-in asked for may end it: another program
    // or page on this computer does not know the state.
    if (!answer || !params.count("state") || params["state"] != state) {
      res.status = 404;
      return;
    }
    std::string page = PAGE_HEAD;
    if (params.count("code")) page += "Vekra has the answer from Google. You can close this tab and go back to Vekra.";
    else page += "Google did not give access (" + escape_html(params["error"]) + "). You can close this tab.";
    page += "</p>";
    res.status = 200;
    res.set_content(page, "text/html; charset=utf-8");
    // All parameters go in under one lock, so the polling loop cannot see a state without its
    // code.
    std::lock_guard lock(answers->mu);
    for (auto& [k, v] : params) answers->map[k] = v;
  });
  int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw core::Error("OSError", "cannot listen on 127.0.0.1 for Google's answer");
  const std::string verifier = code_verifier();
  const std::string challenge = code_challenge(verifier);
  const std::string redirect = "http://127.0.0.1:" + std::to_string(port);
  // "offline" asks for a refresh token, and "consent" makes Google give one again to an account
  // that has already agreed. Without it the token answer may lack the refresh_token required
  // below.
  const std::string address = sv.endpoints.google_auth + "?" +
                              form({{"client_id", client_id},
                                    {"redirect_uri", redirect},
                                    {"response_type", "code"},
                                    {"scope", scopes},
                                    {"access_type", "offline"},
                                    {"prompt", "select_account consent"},
                                    {"code_challenge", challenge},
                                    {"code_challenge_method", "S256"},
                                    {"state", state}});
  // The thread holds its own reference to the server, so the server lives until listening ends,
  // whatever happens to this function. Listening starts before the browser opens so that the
  // redirect finds it running.
  std::thread([server] { server->listen_after_bind(); }).detach();
  if (sv.open_browser) sv.open_browser(address);
  else open_in_browser(address);

  std::map<std::string, std::string> got;
  // One poll each half second: a signin_wait of 120 gives 240 polls, and one under 0.5 gives none.
  const long polls = static_cast<long>(sv.signin_wait / 0.5);
  for (long i = 0; i < polls; ++i) {
    {
      std::lock_guard lock(answers->mu);
      if (!answers->map.empty()) {
        got = answers->map;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // A last look for an answer that came during the final sleep, or when there were no polls at
  // all.
  if (got.empty()) {
    std::lock_guard lock(answers->mu);
    got = answers->map;
  }
  // Stopping happens on a thread of its own, so the token exchange does not wait for the server to
  // close.
  std::thread([server] { server->stop(); }).detach();
  // A code wins if both a code and an error came. An error ends the sign-in with Google's reason,
  // and an empty map means that the time ran out.
  if (!got.count("code")) {
    if (got.count("error") && !got["error"].empty())
      throw core::ExitRequest("Google did not give access: " + got["error"] + ".");
    throw core::ExitRequest("No answer from Google in the browser. Sign in again.");
  }

  core::http::Request tr;
  tr.method = "POST";
  tr.url = sv.endpoints.google_token;
  tr.headers.set("Content-Type", "application/x-www-form-urlencoded");
  // The redirect_uri must equal the one in the address above, and the verifier must match its
  // challenge, or Google refuses the code.
  tr.body = form({{"code", got["code"]},
                  {"client_id", client_id},
                  {"client_secret", client_secret},
                  {"redirect_uri", redirect},
                  {"grant_type", "authorization_code"},
                  {"code_verifier", verifier}});
  auto r = direct(tr);
  if (r.status < 200 || r.status > 299) {
    // An error body need not be JSON, so it is parsed leniently and the status alone is reported
    // when it holds no error string.
    Json a = core::json::try_parse(r.body);
    std::string code =
        a.is_object() && a.contains("error") && a["error"].is_string() ? a["error"].get<std::string>() : "";
    throw core::Error("TokenError", "Google's token service answered " + std::to_string(r.status) +
                                        (code.empty() ? "" : " (" + safe_code(code) + ")") + ": sign in again");
  }
  Json token = core::json::parse(r.body);
  // Checked before anything is stored: without a refresh token the record would be of no use
  // later.
  const std::string refresh = required_text(token, "refresh_token", TOKEN_ANSWER, "sign in again");
  Json rec = Json::object();
  rec["client_id"] = client_id;
  rec["client_secret"] = client_secret;
  rec["refresh_token"] = refresh;

  std::string email;
  // The address only names the account, so a failure here, even a missing access_token, does not
  // undo the sign-in.
  try {
    core::http::Request ur;
    ur.url = sv.endpoints.google_userinfo;
    ur.headers.set("Authorization", "Bearer " + required_text(token, "access_token", TOKEN_ANSWER, "sign in again"));
    auto u = direct(ur);
    if (u.status >= 200 && u.status <= 299) {
      Json info = core::json::parse(u.body);
      if (info.is_object() && info.contains("email") && info["email"].is_string()) email = info["email"];
    }
  } catch (const std::exception&) {
    email.clear();
  }
  // Accounts without a known address share this one key, so a later sign-in of that kind replaces
  // the earlier one.
  const std::string key = email.empty() ? "your Google account" : email;
  rec["email"] = key;
  try {
    google_store_update(sv, [&](Json& store) {
      if (!store.contains("accounts") || !store["accounts"].is_object()) store["accounts"] = Json::object();
      store["accounts"][key] = rec;
      // The default is set only when there is no usable one, so signing in a second account does
      // not change which one is the default.
      if (!store.contains("default") || !store["default"].is_string() || store["default"].get<std::string>().empty())
        store["default"] = key;
    });
  } catch (const core::Error& e) {
    // Only a refusal by the secret store gets the advice about room; other errors go on as they
    // are.
    if (e.kind() != "SecretStoreError") throw;
    throw core::ExitRequest("Vekra could not keep the Google sign-in of " + key + ": " + e.what() +
                            ". Remove a Google account you no longer use in Settings, Connections (each account "
                            "takes room in the one item the store keeps for them), then sign in again.");
  }
  core::out::line(
      "signed in: Google Search Console and Google Analytics read only, Google Drive for the files "
      "Vekra makes, as " +
      key);
  return key;
}

}  // namespace vekra_sources
