// Google accounts in the secret store, access tokens, and the sentences that
// explain a Google Drive refusal.
#include <mutex>

#include "core/base64.h"
#include "core/json_members.h"
#include "core/process.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_sources/google_form.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

// Keeps the Google accounts as one item of the secret store, trades a stored refresh token for an
// access token, and sends and explains Google Drive requests. google_store turns each stored form
// into one shape, google_store_write puts it back through this function, and google_store_update
// does both under a lock; the write alone takes no lock. google_token starts from the same store.
// For Drive, drive_request builds what drive_attempts sends, and drive_reasons reads a refusal
// both for the choice to retry and for the sentence of drive_said.
void keychain_write(const Secrets& s, const std::string& item, const std::string& label, const std::string& value) {
  if (!s.set(item, value, label)) {
    // last_error may be unset, and calling an empty std::function would throw another error in
    // place of this one.
    std::string why = s.last_error ? s.last_error() : "";
    throw core::Error("SecretStoreError", "the secret store did not keep " + item + (why.empty() ? "" : ": " + why));
  }
}

namespace {

// Has the same two members as a filled store, so callers can read "accounts" and "default" without
// asking first whether anything was stored.
Json empty_store() {
  Json s = Json::object();
  s["accounts"] = Json::object();
  s["default"] = "";
  return s;
}

}  // namespace

// Reads the item without throwing over its content: a missing, damaged or foreign value gives the
// empty store. A caller therefore cannot tell a damaged item from one that was never written.
Json google_store(const Secrets& s) {
  auto raw = s.get(std::string(GOOGLE_ITEM));
  if (!raw || raw->empty()) return empty_store();
  // Characters outside the alphabet are skipped, as the stored form is read.
  std::string clean;
  for (char c : *raw)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=')
      clean += c;
  auto bytes = core::base64::decode(clean);
  if (!bytes) return empty_store();
  Json doc = core::json::try_parse(*bytes);
  if (doc.is_discarded() || !doc.is_object()) return empty_store();
  // The current form is returned whole, with members this code does not know, so a later write
  // keeps them. The type of "accounts" is not checked here; google_token and google_store_write
  // check it themselves.
  if (doc.contains("accounts")) return doc;
  // The type is tested first because value() with a text default throws when the member holds
  // something else, such as a number.
  std::string key = doc.value("email", Json("")).is_string() ? doc.value("email", "") : "";
  if (key.empty()) key = "your Google account";
  Json out = Json::object();
  out["accounts"] = Json::object();
  out["accounts"][key] = doc;
  out["default"] = key;
  return out;
}

// Takes the store by reference because it may correct "default", and the caller then sees what was
// written. A store without accounts deletes the item, so signing out of the last account leaves
// nothing behind.
void google_store_write(const Secrets& s, Json& store) {
  if (!store.contains("accounts") || !store["accounts"].is_object() || store["accounts"].empty()) {
    s.del(std::string(GOOGLE_ITEM));
    return;
  }
  const Json& acc = store["accounts"];
  bool ok =
      store.contains("default") && store["default"].is_string() && acc.contains(store["default"].get<std::string>());
  if (!ok) store["default"] = acc.begin().key();
  std::string text = core::json::dumps(store);
  keychain_write(s, std::string(GOOGLE_ITEM), std::string(GOOGLE_LABEL), core::base64::encode(text));
}

// The lock spans the read, the change and the write; otherwise two updates could start from the
// same store and the later write would drop the earlier one. If change throws, nothing is written
// and the lock is released.
void google_store_update(const Services& sv, const std::function<void(Json& store)>& change) {
  vekra_paths::DataLock lock(sv.data_dir, std::string(GOOGLE_ITEM));
  std::lock_guard held(lock);
  Json store = google_store(sv.secrets);
  change(store);
  google_store_write(sv.secrets, store);
}

namespace {

// A member of the stored account as text. A missing one means the sign-in
// was never completed, which the message says how to mend.
std::string member(const Json& rec, const char* name) {
  const Json* v = core::json::find_member(rec, name);
  if (!v)
    throw core::Error("KeyError", std::string("the stored Google account has no ") + name +
                                      ": sign in with Google again in Settings, Connections");
  return core::json::as_text(*v);
}

}  // namespace

// Returns nullopt only when no account is stored, which callers can treat as not signed in. An
// incomplete record or a refusal by the token service throws instead.
std::optional<std::string> google_token(const Services& sv, const std::optional<std::string>& account) {
  Json store = google_store(sv.secrets);
  const Json& acc = store["accounts"];
  if (!acc.is_object() || acc.empty()) return std::nullopt;
  std::string key;
  // The first name that is set wins: the argument, then the account of the services, then the
  // stored default.
  if (account && !account->empty()) key = *account;
  else if (sv.google_account && !sv.google_account->empty()) key = *sv.google_account;
  else if (store.contains("default") && store["default"].is_string()) key = store["default"].get<std::string>();
  // A name that is not stored, or has an empty record, falls back to the first account rather than
  // failing. contains comes first because indexing a const object with a missing key is undefined.
  Json rec = acc.contains(key) && !acc[key].empty() ? acc[key] : acc.begin().value();
  // member throws for a missing field, so an incomplete record ends here, before a request is
  // sent.
  std::string body = form({{"client_id", member(rec, "client_id")},
                           {"client_secret", member(rec, "client_secret")},
                           {"refresh_token", member(rec, "refresh_token")},
                           {"grant_type", "refresh_token"}});
  core::http::Request req;
  req.method = "POST";
  req.url = sv.endpoints.google_token;
  req.body = body;
  req.headers.set("Content-Type", "application/x-www-form-urlencoded");
  Fetched r;
  try {
    r = fetch(std::move(req), 30);
  } catch (const HttpError& e) {
    // Only the status and Google's error code: the answer may echo what was sent.
    Json a = core::json::try_parse(e.body);
    // An answer of 400 with {"error": "invalid_grant"} ends as "Google's token service answered
    // 400 (invalid_grant)". Without a text code the brackets are left out.
    std::string code =
        a.is_object() && a.contains("error") && a["error"].is_string() ? a["error"].get<std::string>() : "";
    throw core::Error("TokenError", "Google's token service answered " + std::to_string(e.status) +
                                        (code.empty() ? "" : " (" + safe_code(code) + ")"));
  }
  Json a = core::json::try_parse(r.body);
  // A good status is not enough: the body must be an object with a text access_token.
  if (a.is_discarded() || !a.is_object() || !a.contains("access_token") || !a["access_token"].is_string())
    throw core::Error("TokenError", "Google's token service gave no access token");
  return a["access_token"].get<std::string>();
}

// ---- the browser opener ---------------------------------------------------

std::vector<std::string> opener_argv(Os os, const std::string& address) {
  // The address is a separate argument in each case, so a space, a quote or "&" in it does not
  // split it.
  switch (os) {
    // rundll32 hands the address to the default browser without a console
    // or a command interpreter, so no character of it is read as syntax.
    case Os::Windows:
      return {"rundll32.exe", "url.dll,FileProtocolHandler", address};
    case Os::Mac:
      return {"open", address};
    default:
      return {"xdg-open", address};
  }
}

void open_in_browser(const std::string& address) {
  core::process::Options o;
  o.argv = opener_argv(Os::Linux, address);
  // The opener's own messages are dropped so that they do not mix with the output of this program.
  o.stdout_to = core::process::Stream::Null;
  o.stderr_to = core::process::Stream::Null;
  o.timeout = 30;
  try {
    core::process::run(o);
  } catch (const std::exception&) {
    // No opener: the wait for the browser's answer says what to do.
  }
}

// ---- Google Drive error sentences ----------------------------------------

core::http::Request drive_request(const std::string& method, const std::string& url, const std::string& token,
                                  const std::optional<Json>& body, const std::string& file,
                                  const std::vector<std::pair<std::string, std::string>>& extra) {
  core::http::Request req;
  req.method = method;
  req.url = url;
  req.headers.set("Authorization", "Bearer " + token);
  for (const auto& [k, v] : extra) req.headers.set(k, v);
  // The JSON content type belongs to a JSON body, so a request without one does not claim it.
  if (body) {
    req.body = core::json::dumps(*body);
    req.headers.set("Content-Type", "application/json; charset=UTF-8");
  }
  req.body_file = file;
  req.connect_timeout = 900;
  req.read_timeout = 900;
  // A redirect comes back to the caller as it is, and the bearer token is not carried on to
  // another address.
  req.follow_redirects = false;
  req.max_body = 0;
  return req;
}

core::http::Response drive_attempts(const core::http::Request& req, const std::function<void(double)>& sleep) {
  // Counts from 0, so GOOGLE_TRIES - 1 is the last attempt. Its response is returned even when it
  // is a refusal, and the caller has to look at the status.
  for (int attempt = 0;; ++attempt) {
    core::http::Response r = core::http::request(req);
    if (r.status < 400 || attempt >= GOOGLE_TRIES - 1) return r;
    bool again = r.status == 429 || r.status == 500 || r.status == 502 || r.status == 503 || r.status == 504;
    // Other statuses, such as 403, can also mean a rate limit; there the reasons in the body
    // decide. One reason from DRIVE_RETRY is enough.
    if (!again)
      for (const auto& reason : drive_reasons(core::text::valid_utf8(r.body)).first)
        if (DRIVE_RETRY().count(reason)) again = true;
    if (!again) return r;
    // Waits 2 after the first attempt and 6 after later ones. With an empty callback the next
    // attempt follows at once.
    if (sleep) sleep(attempt == 0 ? 2 : 6);
  }
}

// Puts the reasons of the "errors" list and the "status" text into one set, so callers can look
// for either style of code. Entries of another type are skipped, and a body that is not JSON gives
// an empty set and an empty message.
std::pair<std::set<std::string>, std::string> drive_reasons(const std::string& body) {
  std::set<std::string> reasons;
  Json doc = core::json::try_parse(body);
  Json err = Json::object();
  if (!doc.is_discarded() && doc.is_object() && doc.contains("error") && doc["error"].is_object()) err = doc["error"];
  if (err.contains("errors") && err["errors"].is_array())
    for (const auto& e : err["errors"])
      if (e.is_object() && e.contains("reason") && e["reason"].is_string())
        reasons.insert(e["reason"].get<std::string>());
  if (err.contains("status") && err["status"].is_string() && !err["status"].get<std::string>().empty())
    reasons.insert(err["status"].get<std::string>());
  std::string message;
  if (err.contains("message") && !err["message"].empty() && !err["message"].is_null())
    message = err["message"].is_string() ? err["message"].get<std::string>() : core::json::dumps(err["message"]);
  return {reasons, message};
}

// The first test that matches wins, so the order below is part of the behaviour. The body is
// searched as well as the parsed reasons, because a refusal does not have to be JSON.
std::optional<std::string> drive_said(int code, const std::string& body, const std::string& account) {
  // Named members rather than a structured binding: the lambda below reads
  // them, which clang before 16 does not allow for bindings.
  auto said = drive_reasons(body);
  const std::set<std::string>& reasons = said.first;
  std::string& message = said.second;
  auto has = [&](std::initializer_list<const char*> any) {
    for (const char* r : any)
      if (reasons.count(r)) return true;
    return false;
  };
  const std::string lowered = core::text::lower(body);
  const std::string who = account.empty() ? "this Google account" : account;
  if (has({"storageQuotaExceeded"}) || core::text::lower(message).find("storage quota") != std::string::npos)
    return "The Google Drive of " + who +
           " is full: Google says its storage quota is used up. An account with no Drive storage at all (a Google "
           "Workspace or Cloud Identity account without a Drive license) says the same. Free some space in it, or "
           "choose another Google account in Save To.";
  // Stands before the test for 401: with a missing scope the user has to allow Drive, and the
  // sentence about an ended sign-in would not say so.
  if (has({"insufficientPermissions", "insufficientScopes", "ACCESS_TOKEN_SCOPE_INSUFFICIENT"}) ||
      lowered.find("insufficient authentication scopes") != std::string::npos)
    return "Google Drive is not allowed for " + who +
           ": in Settings, Connections, Sign in with Google again with it and allow Google Drive.";
  // Unlike the scope phrase above, these texts are matched with their exact case, in the body as
  // received.
  if (has({"accessNotConfigured", "SERVICE_DISABLED"}) || body.find("has not been used") != std::string::npos ||
      body.find("SERVICE_DISABLED") != std::string::npos)
    return std::string("The Google Drive API is off in Vekra's Google Cloud project.");
  if (has({"appNotAuthorizedToFile", "insufficientFilePermissions"}))
    return "Vekra cannot write that file in the Google Drive of " + who + ": Vekra did not make it, or " + who +
           " can only view it. Move or rename it in Google Drive, then try again.";
  if (has({"userRateLimitExceeded", "rateLimitExceeded", "dailyLimitExceeded"}))
    return "Google Drive asked Vekra to slow down for " + who + ". Try again in a minute.";
  if (code == 401)
    return "Google ended the sign-in of " + who +
           ". In Settings, Connections, Sign in with Google again with that account.";
  // Nothing to quote: the caller gets nullopt and has to word the failure itself.
  if (message.empty()) return std::nullopt;
  // Final dots are stripped after the cut because the sentence adds its own: "Backend said no..."
  // ends as "Backend said no."
  std::string cut = core::text::rstrip(core::text::cut(message, 200), ".");
  return "Google Drive returned status code " + std::to_string(code) + " for " + who + ": " + cut + ".";
}

}  // namespace vekra_sources
