/*
 * Imitates Cloudflare's client API, its Logpush jobs and an R2 bucket from in-memory tables.
 * handle() takes every request: a queued fault wins, otherwise the path decides between
 * handle_api() and handle_r2(). The two sides meet in objects_: asking for an ownership challenge
 * writes a file there, which a client reads through R2 and sends back to create a job while
 * ownership is required. The setters and both handlers guard the tables with mu_.
 */
#include "tests/fakes/cloudflare.h"

#include <algorithm>

#include "core/url.h"

namespace vekra_test::fakes {

using core::Json;

namespace {

constexpr const char* API_PATH = "/client/v4";
constexpr const char* BUCKET = "vekra-crawler-logs";

Json envelope(const Json& result) {
  return Json{{"result", result}, {"success", true}, {"errors", Json::array()}, {"messages", Json::array()}};
}

std::string refusal_body(const std::vector<std::pair<long long, std::string>>& errors) {
  Json list = Json::array();
  for (const auto& [code, message] : errors) list.push_back(Json{{"code", code}, {"message", message}});
  return core::json::dumps(
      Json{{"result", nullptr}, {"success", false}, {"errors", list}, {"messages", Json::array()}});
}

void json_answer(farm::Exchange& ex, int status, const std::string& body) {
  ex.respond(status, body, {{"Content-Type", "application/json"}});
}

// Goes through the text once, so the ampersand of an entity just written is not escaped a second
// time.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

std::string s3_error(const std::string& code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" + message +
         "</Message></Error>";
}

// Starts after the leading slash: "/zones/z1/logpush" gives zones, z1 and logpush. A trailing
// slash adds an empty last segment, which changes the count that handle_api() matches on.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 1;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    out.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// The bucket-relative folder of a destination text ("r2://BUCKET/PREFIX/{DATE}?...").
std::string prefix_of_destination(const std::string& dest) {
  const std::string head = std::string("r2://") + BUCKET + "/";
  if (dest.rfind(head, 0) != 0) return "";
  const std::string rest = dest.substr(head.size());
  return rest.substr(0, rest.find("/{DATE}"));
}

}  // namespace

Cloudflare::Reply Cloudflare::Reply::refusal(int status, std::vector<std::pair<long long, std::string>> errors) {
  return Reply::of(status, refusal_body(errors));
}

Cloudflare::Cloudflare() {
  server_.otherwise([this](farm::Exchange& ex) { handle(ex); });
}

std::string Cloudflare::api() const { return server_.url("127.0.0.1", API_PATH); }
std::string Cloudflare::r2() const { return server_.url("127.0.0.1", ""); }

// The status is only reported by the verify route; handle_api() lets a token with any status
// through. A null expires_on leaves the field out instead of sending null. A second call with the
// same text replaces the record.
void Cloudflare::token(const std::string& text, const std::string& id, const std::string& status,
                       const Json& expires_on) {
  std::lock_guard lock(mu_);
  Json rec = {{"id", id}, {"status", status}};
  if (!expires_on.is_null()) rec["expires_on"] = expires_on;
  tokens_[text] = rec;
}

void Cloudflare::zone(const std::string& id, const std::string& name, const std::string& status,
                      const std::string& account, const Json& plan) {
  std::lock_guard lock(mu_);
  Json z = {{"id", id}, {"name", name}, {"status", status}, {"account", {{"id", account}, {"name", "Acme"}}}};
  if (!plan.is_null()) z["plan"] = plan;
  zones_.push_back(z);
}

// A job that brings its own id keeps it and leaves next_job_ untouched; the others are numbered
// from 1001.
void Cloudflare::job(const std::string& zone_id, Json job) {
  std::lock_guard lock(mu_);
  if (!job.contains("id")) job["id"] = next_job_++;
  if (!jobs_[zone_id].is_array()) jobs_[zone_id] = Json::array();
  jobs_[zone_id].push_back(std::move(job));
}

void Cloudflare::ownership(bool required) {
  std::lock_guard lock(mu_);
  ownership_ = required;
}

void Cloudflare::object(const std::string& key, std::string bytes) {
  std::lock_guard lock(mu_);
  objects_[key] = std::move(bytes);
}

void Cloudflare::page_size(size_t n) {
  std::lock_guard lock(mu_);
  page_size_ = n;
}

void Cloudflare::fault(const std::string& route, std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  for (auto& r : replies) faults_[route].push_back(std::move(r));
}

Json Cloudflare::jobs(const std::string& zone_id) const {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(zone_id);
  return it == jobs_.end() ? Json::array() : it->second;
}

bool Cloudflare::has_bucket(const std::string& account, const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = buckets_.find(account);
  return it != buckets_.end() && std::find(it->second.begin(), it->second.end(), name) != it->second.end();
}

std::vector<farm::RecordedRequest> Cloudflare::requests(const std::string& method, const std::string& path) const {
  std::vector<farm::RecordedRequest> out;
  for (auto& r : server_.requests())
    if (r.method == method && r.path == path) out.push_back(std::move(r));
  return out;
}

// Finds a token by its id and returns its text. tokens_ is keyed by text, so this walks the map.
// It takes no lock itself: the caller must hold mu_, as handle_r2() does.
std::optional<std::string> Cloudflare::token_id_of(const std::string& key_id) const {
  for (const auto& [text, rec] : tokens_)
    if (rec["id"] == key_id) return text;
  return std::nullopt;
}

void Cloudflare::handle(farm::Exchange& ex) {
  const auto& req = ex.request();
  std::optional<Reply> fault;
  {
    std::lock_guard lock(mu_);
    // The key is the method and the whole request path without the query, for example "GET
    // /client/v4/zones". The reply is copied and removed under the lock, then sent after the lock
    // is released.
    auto it = faults_.find(req.method + " " + req.path);
    if (it != faults_.end() && !it->second.empty()) {
      fault = it->second.front();
      it->second.pop_front();
    }
  }
  if (fault) {
    if (fault->reset) return ex.reset();
    return ex.respond(fault->status, fault->body, {{"Content-Type", fault->type}});
  }
  const std::string api = API_PATH;
  if (req.path.rfind(api + "/", 0) == 0) return handle_api(ex, req.path.substr(api.size()));
  handle_r2(ex);
}

void Cloudflare::handle_api(farm::Exchange& ex, const std::string& path) {
  const auto& req = ex.request();
  // Held until the answer is sent, because the references into jobs_ and buckets_ below stay in
  // use. Nothing called from here may lock mu_ again, since std::mutex is not recursive.
  std::lock_guard lock(mu_);
  const std::string auth = req.headers.get("authorization").value_or("");
  auto tok = auth.rfind("Bearer ", 0) == 0 ? tokens_.find(auth.substr(7)) : tokens_.end();
  if (tok == tokens_.end()) return json_answer(ex, 403, refusal_body({{10000, "Authentication error"}}));
  const auto seg = segments(path);
  // Parsed only when a route asks for it; an empty body counts as an empty object.
  const auto body = [&] { return req.body.empty() ? Json::object() : core::json::parse(req.body); };

  if (path == "/user/tokens/verify") return json_answer(ex, 200, core::json::dumps(envelope(tok->second)));

  if (seg.size() == 1 && seg[0] == "zones") {
    std::string name, status;
    for (const auto& [k, v] : core::url::form_pairs(req.query, true)) {
      if (k == "name") name = v;
      if (k == "status") status = v;
    }
    Json list = Json::array();
    // The name is always compared, so a request without one matches no named zone, while a missing
    // status matches any.
    for (const auto& z : zones_)
      if (z["name"] == name && (status.empty() || z["status"] == status)) list.push_back(z);
    return json_answer(ex, 200, core::json::dumps(envelope(list)));
  }

  if (seg.size() == 4 && seg[0] == "accounts" && seg[2] == "r2" && seg[3] == "buckets" && req.method == "POST") {
    auto& names = buckets_[seg[1]];
    const std::string name = body().value("name", "");
    if (std::find(names.begin(), names.end(), name) != names.end())
      return json_answer(ex, 409,
                         refusal_body({{10004, "The bucket you tried to create already exists, and you own it."}}));
    names.push_back(name);
    return json_answer(ex, 200, core::json::dumps(envelope(Json{{"name", name}})));
  }

  if (seg.size() >= 3 && seg[0] == "zones" && seg[2] == "logpush") {
    const std::string zone_id = seg[1];
    // A reference into the table, so the changes below are what jobs() and later requests see. A
    // zone not seen before is turned from null into an empty list, which GET then answers.
    Json& jobs = jobs_[zone_id];
    if (!jobs.is_array()) jobs = Json::array();
    // The challenge a destination was given, when the body proves it.
    const auto proven = [&](const Json& b) {
      const std::string dest = b.value("destination_conf", "");
      // Challenges are kept by folder, so the part of the destination from "/{DATE}" on need not
      // match. The challenge text itself must be equal.
      auto it = challenges_.find(prefix_of_destination(dest));
      return it != challenges_.end() && b.value("ownership_challenge", "") == it->second;
    };
    if (seg.size() == 4 && seg[3] == "ownership" && req.method == "POST") {
      const std::string prefix = prefix_of_destination(body().value("destination_conf", ""));
      const std::string file = prefix + "/ownership-challenge-" + std::to_string(challenges_.size() + 1) + ".txt";
      const std::string challenge = "challenge-" + std::to_string(challenges_.size() + 1) + "-x9";
      challenges_[prefix] = challenge;
      // Blanks and line ends surround the stored text, but proven() compares exactly, so a client
      // must trim what it reads: the first file holds challenge-1-x9 once trimmed.
      objects_[file] = "\n  " + challenge + "  \r\n";
      return json_answer(ex, 200,
                         core::json::dumps(envelope(Json{{"filename", "/" + file}, {"message", ""}, {"valid", true}})));
    }
    if (seg.size() == 4 && seg[3] == "jobs") {
      if (req.method == "GET") return json_answer(ex, 200, core::json::dumps(envelope(jobs)));
      if (req.method == "POST") {
        Json b = body();
        if (ownership_ && !proven(b))
          return json_answer(ex, 400, refusal_body({{1002, "creating a job needs a valid Ownership challenge"}}));
        // The proof is dropped before storing, so it does not show up in the job's record.
        b.erase("ownership_challenge");
        b["id"] = next_job_++;
        // These fields become null whatever the body said, as for a job that has not run yet.
        b["last_complete"] = nullptr;
        b["last_error"] = nullptr;
        b["error_message"] = nullptr;
        jobs.push_back(b);
        return json_answer(ex, 200, core::json::dumps(envelope(b)));
      }
    }
    if (seg.size() == 5 && seg[3] == "jobs") {
      // The id is compared as JSON text: the number 1001 matches the segment 1001, while a string
      // id would carry its quotes and not match.
      auto it = std::find_if(jobs.begin(), jobs.end(),
                             [&](const Json& j) { return j.contains("id") && core::json::dumps(j["id"]) == seg[4]; });
      if (it == jobs.end()) return json_answer(ex, 404, refusal_body({{1003, "job not found"}}));
      if (req.method == "GET") return json_answer(ex, 200, core::json::dumps(envelope(*it)));
      if (req.method == "DELETE") {
        jobs.erase(it);
        return json_answer(ex, 200, core::json::dumps(envelope(Json::object())));
      }
      if (req.method == "PUT") {
        Json b = body();
        // Sending the stored destination again needs no proof; only a different one does.
        if (ownership_ && b.contains("destination_conf") && b["destination_conf"] != (*it)["destination_conf"] &&
            !proven(b))
          return json_answer(ex, 400,
                             refusal_body({{1002, "changing the destination needs a valid Ownership challenge"}}));
        b.erase("ownership_challenge");
        // Merges instead of replacing: fields missing from the body keep their values.
        for (auto& [k, v] : b.items()) (*it)[k] = v;
        return json_answer(ex, 200, core::json::dumps(envelope(*it)));
      }
    }
  }
  // Also reached by a known path with a method that no branch handles.
  json_answer(ex, 404,
              refusal_body({{7003, "Could not route to " + path + ", perhaps your object identifier is invalid?"}}));
}

void Cloudflare::handle_r2(farm::Exchange& ex) {
  const auto& req = ex.request();
  std::lock_guard lock(mu_);
  const std::string auth = req.headers.get("authorization").value_or("");
  const size_t at = auth.find("Credential=");
  // 11 is the length of "Credential=", so "Credential=abc/rest" gives abc. The signature is not
  // computed: a known id and the presence of the two headers are enough.
  const std::string key_id = at == std::string::npos ? "" : auth.substr(at + 11, auth.find('/', at) - at - 11);
  if (!token_id_of(key_id) || !req.headers.has("x-amz-date") || !req.headers.has("x-amz-content-sha256"))
    return ex.respond(403, s3_error("AccessDenied", "Access Denied"), {{"Content-Type", "application/xml"}});
  const std::string root = std::string("/") + BUCKET;
  if (req.path == root) {
    std::string prefix, cont;
    for (const auto& [k, v] : core::url::form_pairs(req.query, true)) {
      if (k == "prefix") prefix = v;
      if (k == "continuation-token") cont = v;
    }
    std::vector<std::pair<std::string, size_t>> under;
    // The map is sorted by key, so a position means the same object from one page to the next
    // while the bucket does not change.
    for (const auto& [key, bytes] : objects_)
      if (key.rfind(prefix, 0) == 0) under.emplace_back(key, bytes.size());
    size_t start = 0;
    // The token "p/2+x=" gives 2, since stoul stops at the first character that is not a digit.
    if (!cont.empty()) start = std::stoul(cont.substr(cont.find('/') + 1));
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult "
        "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>" +
        std::string(BUCKET) + "</Name><Prefix>" + xml_escape(prefix) + "</Prefix>";
    const size_t end = std::min(under.size(), start + page_size_);
    for (size_t i = start; i < end; ++i)
      xml += "<Contents><Key>" + xml_escape(under[i].first) + "</Key><Size>" + std::to_string(under[i].second) +
             "</Size></Contents>";
    // Written only while objects remain. With 5 objects and a page size of 2 the pages start at 0,
    // 2 and 4, and the last one has no token.
    if (end < under.size()) xml += "<NextContinuationToken>p/" + std::to_string(end) + "+x=</NextContinuationToken>";
    xml += "</ListBucketResult>";
    return ex.respond(200, xml, {{"Content-Type", "application/xml"}});
  }
  if (req.path.rfind(root + "/", 0) == 0) {
    // Objects are stored under their plain keys, so the path is unquoted before the lookup.
    auto it = objects_.find(core::url::unquote(req.path.substr(root.size() + 1)));
    if (it != objects_.end()) return ex.respond(200, it->second, {{"Content-Type", "application/octet-stream"}});
  }
  ex.respond(404, s3_error("NoSuchKey", "The specified key does not exist."), {{"Content-Type", "application/xml"}});
}

}  // namespace vekra_test::fakes
