/*
 * Answers paid-service and web-page requests on local servers from scripts that a test sets. The
 * setters store scripts under a mutex and the request handlers read them under the same one, so a
 * script must be set before the request it is meant to shape. DataForSeo also counts down limited
 * scripts and keeps the tasks, answers and charges for the test to read back. Test callbacks run
 * outside the lock, on copies taken under it.
 */
#include "tests/fakes/paid.h"

#include "core/base64.h"
#include "core/text.h"

namespace vekra_test::fakes {

using core::Json;

namespace {

void json(farm::Exchange& ex, int status, const Json& body) {
  ex.respond(status, core::json::dumps(body), {{"Content-Type", "application/json"}});
}

}  // namespace

// ---- DataForSEO ---------------------------------------------------------------

DataForSeo::DataForSeo(std::string login, std::string password) {
  login_ = login + ":" + password;
  // The whole header value is built once, and answer() compares it verbatim. For login "a" and
  // password "b" it is "Basic YTpi".
  auth_ = "Basic " + core::base64::encode(login_);
  server_.otherwise([this](farm::Exchange& ex) { answer(ex); });
}

std::map<std::string, std::string> DataForSeo::env() const {
  return {{"VEKRA_DFS_ENDPOINT", "http://127.0.0.1:" + std::to_string(server_.port())}};
}

std::string DataForSeo::login() const { return login_; }

// The key is the request path without "/v3/", as answer() cuts that off before its lookups. The
// other per-path setters and getters use the same form.
void DataForSeo::cost(const std::string& path, double c) {
  std::lock_guard lock(mu_);
  cost_[path] = c;
}

void DataForSeo::result(const std::string& path, Result r) {
  std::lock_guard lock(mu_);
  result_[path] = std::move(r);
}

// A new script replaces the one stored for the path, with its remaining count. With times 0 the
// path answers normally.
void DataForSeo::status(const std::string& path, int code, bool in_task, int times) {
  std::lock_guard lock(mu_);
  status_[path] = Scripted{code, in_task, times};
}

void DataForSeo::delay(const std::string& path, std::chrono::milliseconds d) {
  std::lock_guard lock(mu_);
  delay_[path] = d;
}

// Passing times 0 ends a hold for later calls, since answer() holds only while the count is above
// zero.
void DataForSeo::hold(const std::string& path, int times) {
  std::lock_guard lock(mu_);
  hold_[path] = times;
}

void DataForSeo::resolve(const std::string& go, const std::string& url) {
  std::lock_guard lock(mu_);
  real_[go] = url;
}

// Returns a copy, so the caller can read it while further requests append. A path never asked
// gives an empty list.
std::vector<Json> DataForSeo::tasks(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = tasks_.find(path);
  return it == tasks_.end() ? std::vector<Json>{} : it->second;
}

std::vector<Json> DataForSeo::answers(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = answers_.find(path);
  return it == answers_.end() ? std::vector<Json>{} : it->second;
}

double DataForSeo::charged() const {
  std::lock_guard lock(mu_);
  return charged_;
}

// The order of the checks decides what is kept: a call refused for its login, method or prefix
// leaves no task, while a held or scripted refusal does. Only a normal answer reaches answers_.
void DataForSeo::answer(farm::Exchange& ex) {
  const auto& req = ex.request();
  if (req.headers.get("Authorization").value_or("") != auth_) {
    json(ex, 401, Json{{"status_code", 40100}, {"status_message", "You are not authorized to access this resource."}});
    return;
  }
  const std::string prefix = "/v3/";
  // rfind with start 0 can match only at the beginning, so this is a starts-with test.
  if (req.method != "POST" || req.path.rfind(prefix, 0) != 0) {
    json(ex, 404, Json{{"status_code", 40400}, {"status_message", "Not Found."}});
    return;
  }
  const std::string path = req.path.substr(prefix.size());
  Json body = core::json::try_parse(req.body);
  // Only the first element of the posted array is used. Any other body is recorded as an empty
  // object, so the number of tasks still equals the number of accepted calls.
  Json task = body.is_array() && !body.empty() ? body[0] : Json::object();
  std::unique_lock lock(mu_);
  tasks_[path].push_back(task);
  if (auto h = hold_.find(path); h != hold_.end() && h->second > 0) {
    // With times 2, the first call lowers the count to 1, the second lowers it to 0 and removes
    // the entry, and both are held. The third goes on to an answer.
    if (--h->second == 0) hold_.erase(h);
    // Holding the mutex here would block the setters, the getters and other requests for as long
    // as this one is held.
    lock.unlock();
    ex.hold();
    return;
  }
  const auto wait = delay_.count(path) ? delay_[path] : std::chrono::milliseconds(0);
  if (path == "appendix/goto_url_converter") {
    Json res = Json::array();
    // Links without a resolve() entry are left out, so the result can be shorter than goto_urls,
    // and a reader has to match on "goto" rather than on position.
    for (const auto& g : task.value("goto_urls", Json::array()))
      if (auto it = real_.find(g.get<std::string>()); it != real_.end())
        res.push_back(Json{{"goto", it->first}, {"url", it->second}});
    json(ex, 200,
         Json{{"status_code", 20000}, {"cost", 0}, {"tasks", Json::array({Json{{"status_code", 20000}, {"result", res}}})}});
    return;
  }
  const double cost = cost_.count(path) ? cost_[path] : 0.001;
  if (auto it = status_.find(path); it != status_.end() && it->second.times > 0) {
    // Copied first, because the erase below destroys the entry on its last use.
    Scripted s = it->second;
    if (--it->second.times == 0) status_.erase(it);
    if (!s.in_task) {
      json(ex, 200, Json{{"status_code", s.code}, {"status_message", "Scripted refusal."}});
      return;
    }
    // A refusal inside the task still costs, while the top-level one above returns before this
    // line. Both travel as HTTP 200, so a client must read the status codes in the body.
    charged_ += cost;
    json(ex, 200,
         Json{{"status_code", 20000},
              {"cost", cost},
              {"tasks", Json::array({Json{{"status_code", s.code}, {"status_message", "Task refused."}}})}});
    return;
  }
  Result r = result_.count(path) ? result_[path] : Result();
  charged_ += cost;
  // The wait and the callback run unlocked, so delayed calls can overlap and a callback may use
  // the setters without a deadlock. The cost is already added by now, even if the pause ends the
  // call early.
  lock.unlock();
  if (wait.count() > 0 && !ex.pause(wait)) return;
  Json res = r ? r(task) : Json::array();
  Json answered =
      Json{{"status_code", 20000},
           {"status_message", "Ok."},
           {"cost", cost},
           {"tasks", Json::array({Json{{"status_code", 20000}, {"status_message", "Ok."}, {"result", res}}})}};
  {
    // Locked again only for the append. With overlapping calls, the order here is that of
    // finishing and can differ from the order in tasks_.
    std::lock_guard again(mu_);
    answers_[path].push_back(answered);
  }
  json(ex, 200, answered);
}

// ---- Natural Language ------------------------------------------------------------

Language::Language(std::string key) : key_(std::move(key)) {
  server_.on("/v1/documents:analyzeEntities", [this](farm::Exchange& ex) {
    const auto& req = ex.request();
    // The whole query string is compared, so an additional parameter is refused just like a wrong
    // key.
    if (req.query != "key=" + key_) {
      json(ex, 403, Json{{"error", Json{{"code", 403}, {"message", "API key not valid."}, {"status", "PERMISSION_DENIED"}}}});
      return;
    }
    Json body = core::json::try_parse(req.body);
    const std::string content = body.is_object() ? body["document"].value("content", "") : "";
    Entities e;
    {
      std::lock_guard lock(mu_);
      // The callback is copied so that it runs after the lock is released.
      e = entities_;
    }
    json(ex, 200, Json{{"entities", e ? e(content) : Json::array()}, {"language", "en"}});
  });
}

std::map<std::string, std::string> Language::env() const {
  return {{"VEKRA_NL_ENDPOINT", "http://127.0.0.1:" + std::to_string(server_.port())}};
}

void Language::entities(Entities e) {
  std::lock_guard lock(mu_);
  entities_ = std::move(e);
}

// ---- outside pages ---------------------------------------------------------------

Pages::Pages(const std::filesystem::path& dir)
    : ca_(dir),
      valid_(ca_.issue("pages", {"site.test", "www.site.test", "other.test", "copy.test"})),
      expired_(ca_.issue("expired", {"expired.test"}, -30, -1)) {
  // Both servers look up the same pages_ map; what differs between them is the certificate they
  // present.
  valid_.otherwise([this](farm::Exchange& ex) { answer(ex, false); });
  expired_.otherwise([this](farm::Exchange& ex) { answer(ex, true); });
}

void Pages::page(const std::string& host, const std::string& path, int status, std::string body,
                 core::http::Headers headers) {
  if (!headers.has("Content-Type")) headers.add("Content-Type", "text/html; charset=utf-8");
  std::lock_guard lock(mu_);
  // Host and path are joined into one key, such as "site.test/a". page(), reset() and hold()
  // replace one another on that key, so the last call wins.
  pages_[host + path] = Page{status, std::move(body), std::move(headers), false, false};
}

void Pages::reset(const std::string& host, const std::string& path) {
  std::lock_guard lock(mu_);
  pages_[host + path] = Page{0, "", {}, true, false};
}

void Pages::hold(const std::string& host, const std::string& path) {
  std::lock_guard lock(mu_);
  pages_[host + path] = Page{0, "", {}, false, true};
}

// The entries are tried in order, so expired.test must come before the second one, whose empty
// host and port match anything. The assignment drops connect_to entries set earlier on the
// request.
void Pages::prepare(core::http::Request& req) const {
  req.connect_to = {"expired.test::127.0.0.1:" + std::to_string(expired_.port()),
                    "::127.0.0.1:" + std::to_string(valid_.port())};
  req.ca_file = ca_.ca_file().string();
}

std::string Pages::url(const std::string& host, const std::string& path) const { return "https://" + host + path; }

// Lists the requests of the valid server first, then those of the expired one, so the order across
// the two is not that of arrival.
std::vector<farm::RecordedRequest> Pages::requests() const {
  auto a = valid_.requests();
  auto b = expired_.requests();
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<farm::RecordedRequest> Pages::requests(const std::string& host, const std::string& path) const {
  std::vector<farm::RecordedRequest> out;
  for (auto& r : requests()) {
    std::string h = r.headers.get("Host").value_or("");
    // The Host header may carry a port: "site.test:8443" is cut to "site.test" to match the host a
    // test passes.
    if (auto colon = h.find(':'); colon != std::string::npos) h.resize(colon);
    if (h == host && r.path == path) out.push_back(r);
  }
  return out;
}

void Pages::answer(farm::Exchange& ex, bool) {
  std::string host = ex.request().headers.get("Host").value_or("");
  if (auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  Page p;
  {
    std::lock_guard lock(mu_);
    auto it = pages_.find(host + ex.request().path);
    if (it == pages_.end()) {
      ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
      return;
    }
    // Copied so that the reply, reset or hold below runs without the lock, and a setter may
    // replace the entry meanwhile.
    p = it->second;
  }
  if (p.reset) {
    ex.reset();
    return;
  }
  if (p.hold) {
    ex.hold();
    return;
  }
  ex.respond(p.status, p.body, p.headers);
}

}  // namespace vekra_test::fakes
