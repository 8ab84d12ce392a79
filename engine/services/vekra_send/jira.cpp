// The Jira connection: requests, error messages and the look-ups.
#include <iostream>

#include "core/base64.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_send/vekra_send.h"

namespace vekra_send {

namespace {


// A missing member and one that is not a string are refused alike, while an empty string passes.
// The result refers into c, so it must not outlive it.
const std::string& required(const Json& c, const char* key) {
  auto it = c.find(key);
  if (it == c.end() || !it->is_string())
    throw core::Error("KeyError", std::string("the tracker connection has no \"") + key + "\"");
  return it->get_ref<const std::string&>();
}

}  // namespace

// The status is an HTTP number or a short phrase such as "no answer". The base class is built
// first, from both values, and only then are they moved into the members; 401 and "no reason
// given" make the text "401: no reason given".
TrackerError::TrackerError(Json status, std::string message)
    : std::runtime_error(core::json::as_text(status) + ": " + message), status_(std::move(status)), message_(std::move(message)) {}

std::string TrackerError::text() const { return what(); }

// Turns an error body into one readable line. Messages come before field errors, joined by "; ". A
// JSON object with neither gives "no reason given" and is not quoted; any other body, a JSON list
// included, is quoted as text.
std::string said(std::string_view body) {
  const Json j = core::json::try_parse(body);
  if (!j.is_discarded() && j.is_object()) {
    std::vector<std::string> parts;
    if (auto m = j.find("errorMessages"); m != j.end() && m->is_array())
      for (const auto& x : *m) parts.push_back(core::json::as_text(x));
    if (auto e = j.find("errors"); e != j.end() && e->is_object())
      for (const auto& [k, v] : e->items()) parts.push_back(k + ": " + core::json::as_text(v));
    const std::string out = core::text::join(parts, "; ");
    return out.empty() ? "no reason given" : out;
  }
  // Invalid bytes are replaced before the cut, so the 300 counts characters of valid text, and the
  // outer blanks are gone by then and use up none of them.
  const std::string out = core::text::cut(core::text::strip(core::text::valid_utf8(body)), 300);
  return out.empty() ? "no reason given" : out;
}

Jira::Jira(const Json& c) {
  site = required(c, "site");
  while (!site.empty() && site.back() == '/') site.pop_back();
  // Stripped and upper-cased, so " abc " becomes "ABC", the form used in the request paths and the
  // search. The cast matters because toupper is undefined for negative char values.
  std::string p = core::text::strip(required(c, "project"));
  for (auto& ch : p) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  project = p;
  // HTTP Basic authentication: the base64 form of email, colon and token, kept ready because call
  // sends it with every request.
  auth = "Basic " + core::base64::encode(required(c, "email") + ":" + required(c, "token"));
  // Built from the cleaned site and project, so a trailing slash or a lower-case project key gives
  // the same id.
  id = "jira " + site + " " + project;
  const std::string lower = core::text::ascii_lower(site);
  const bool https = lower.rfind("https://", 0) == 0;
  std::string host;
  try {
    // An address that cannot be parsed leaves the host empty; the condition below then decides.
    host = core::url::hostname(site);
  } catch (const std::exception&) {
  }
  if (!https && !(lower.rfind("http://", 0) == 0 && core::url::loopback_host(host)))
    throw core::Error("ValueError", "the Jira site must be an https address (the API token goes with every "
                                    "request): " + site);
}

// The one way to the network for the look-ups below. Returns the parsed JSON of a 2xx answer, or
// nullopt when its body is blank; every other outcome handled here becomes a TrackerError.
std::optional<Json> Jira::call(const std::string& method, const std::string& path, const std::optional<Json>& body,
                               const std::optional<std::string>& raw, const core::http::Headers& headers) {
  core::http::Request r;
  r.method = method;
  r.url = site + path;
  r.headers.set("Authorization", auth);
  r.headers.set("Accept", "application/json");
  // The caller's headers come after the defaults, so they can replace Accept. The content type of
  // a JSON body is set later still and wins over the caller's.
  for (const auto& h : headers) r.headers.set(h.name, h.value);
  // Whether there is a body depends on the optional, not on its content: an empty list is sent as
  // "[]". If both are given, raw is ignored.
  if (body) {
    r.body = core::json::dumps(*body);
    r.headers.set("Content-Type", "application/json");
  } else if (raw) {
    r.body = *raw;
  }
  // A redirect comes back as its 3xx status and is thrown below as an error, so the Authorization
  // header does not travel on to another address.
  r.follow_redirects = false;
  r.connect_timeout = r.read_timeout = 30;
  r.ca_file = ca_file;
  core::http::Response a;
  try {
    a = core::http::request(r);
  } catch (const core::Error& e) {
    throw TrackerError("no answer", e.what());
  }
  if (a.status < 200 || a.status > 299) throw TrackerError(a.status, said(a.body));
  if (core::text::strip(a.body).empty()) return std::nullopt;
  const Json j = core::json::try_parse(a.body);
  if (j.is_discarded()) throw TrackerError(a.status, "the answer is not JSON");
  return j;
}

std::string Jira::url(const std::string& key) const { return site + "/browse/" + key; }

Json Jira::who() {
  const Json me = call("GET", "/rest/api/2/myself").value_or(Json::object());
  const Json proj = call("GET", "/rest/api/2/project/" + project).value_or(Json::object());
  // The record just fetched is handed over, so finding the type costs no second project request
  // unless that record was empty.
  const Json t = issue_type(proj);
  // A missing member becomes null, so the result has the same four members whatever Jira left out.
  auto get = [](const Json& o, const char* k) { return o.is_object() && o.contains(k) ? o[k] : Json(nullptr); };
  return Json{{"who", get(me, "displayName")}, {"project", get(proj, "name")}, {"key", get(proj, "key")},
              {"issue_type", get(t, "name")}};
}

// The first type found is kept for the life of the connection and then wins even over a record
// passed in. Without a usable record the project is fetched.
Json Jira::issue_type(const Json& project_record) {
  if (type && !type->empty()) return *type;
  Json proj = project_record;
  if (!proj.is_object() || proj.empty())
    proj = call("GET", "/rest/api/2/project/" + project).value_or(Json::object());
  const Json types = proj.is_object() && proj.contains("issueTypes") && proj["issueTypes"].is_array()
                         ? proj["issueTypes"]
                         : Json::array();
  // Points into the local list, so the choice is copied into the member before the function
  // returns.
  const Json* pick = nullptr;
  // An exact "Task" wins wherever it stands. Otherwise the first type that is not a subtask is
  // taken: from Sub (a subtask), Story, Epic it is Story. A type that does not say whether it is a
  // subtask counts as a normal one.
  for (const auto& t : types)
    if (t.is_object() && t.value("name", Json()) == "Task") {
      pick = &t;
      break;
    }
  if (!pick)
    for (const auto& t : types)
      if (t.is_object()) {
        const Json sub = t.value("subtask", Json());
        if (sub.is_null() || sub == false) {
          pick = &t;
          break;
        }
      }
  if (!pick)
    throw TrackerError("no issue type", "the project " + project + " has no issue type to create a task with");
  type = *pick;
  return *type;
}

std::vector<std::string> Jira::find(const std::string& label) {
  const std::string jql = "project = \"" + project + "\" AND labels = \"" + label + "\"";
  const Json a = call("POST", "/rest/api/2/search/jql",
                      Json{{"jql", jql}, {"fields", Json::array({"status"})}, {"maxResults", 10}})
                     .value_or(Json::object());
  std::vector<std::string> keys;
  if (a.is_object() && a.contains("issues") && a["issues"].is_array())
    for (const auto& i : a["issues"]) {
      // The request already asks for at most 10; this holds the limit even if the answer brings
      // more.
      if (keys.size() == 10) break;
      keys.push_back(core::json::as_text(i.at("key")));
    }
  return keys;
}

// A 404 means that the issue is gone and gives nullopt; other errors go on to the caller, so a 403
// is not mistaken for a deleted issue.
std::optional<Json> Jira::get(const std::string& key) {
  std::optional<Json> a;
  try {
    a = call("GET", "/rest/api/2/issue/" + key + "?fields=status");
  } catch (const TrackerError& e) {
    if (e.status() == 404) return std::nullopt;
    throw;
  }
  const Json v = a.value_or(Json::object());
  // Stays false unless every level down to the category key is there. The category decides, not
  // the status name, so a workflow may name its final status as it likes.
  bool done = false;
  if (auto f = v.find("fields"); f != v.end() && f->is_object())
    if (auto s = f->find("status"); s != f->end() && s->is_object())
      if (auto c = s->find("statusCategory"); c != s->end() && c->is_object())
        done = c->value("key", Json()) == "done";
  return Json{{"key", v.at("key")}, {"done", done}};
}

}  // namespace vekra_send
