/*
 * Plays Clarity's data export and AI lists on a loopback server. Every request goes to handle(),
 * which first sorts out the path, then takes a queued fault, then checks the token, and only then
 * builds the normal answer. Tests fill the tables through the setters, and handle() copies what it
 * needs under the same mutex, so no answer is sent while the lock is held.
 */
#include "tests/fakes/clarity.h"

#include <algorithm>

#include "core/url.h"

namespace vekra_test::fakes {

using core::Json;

namespace {

constexpr const char* EXPORT_PATH = "/export-data/api/v1/project-live-insights";
constexpr const char* AI_PATH = "/mcp";

// The body as UTF-16LE with its byte-order mark (ASCII text only).
std::string utf16(const std::string& s) {
  // FF FE marks little-endian order. Each ASCII character then becomes its own byte and a zero
  // byte, so "{" is 7B 00.
  std::string out = "\xFF\xFE";
  for (char c : s) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

Clarity::Clarity() {
  server_.otherwise([this](farm::Exchange& ex) { handle(ex); });
}

std::string Clarity::base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
std::string Clarity::api() const { return base() + EXPORT_PATH; }
std::string Clarity::ai_api() const { return base() + AI_PATH; }

void Clarity::token(const std::string& key) {
  std::lock_guard lock(mu_);
  tokens_.insert(key);
}
void Clarity::answer(Json blocks) {
  std::lock_guard lock(mu_);
  answer_ = std::move(blocks);
}
void Clarity::by_device(Json blocks) {
  std::lock_guard lock(mu_);
  by_device_ = std::move(blocks);
}
void Clarity::citations(Json rows) {
  std::lock_guard lock(mu_);
  citations_ = std::move(rows);
}
void Clarity::bots(Json rows) {
  std::lock_guard lock(mu_);
  bots_ = std::move(rows);
}
// Replies are appended, so a second call on the same path queues behind those still waiting.
void Clarity::fault(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  for (auto& r : replies) faults_[path].push_back(std::move(r));
}

std::vector<farm::RecordedRequest> Clarity::exports() const { return server_.requests(EXPORT_PATH); }
std::vector<farm::RecordedRequest> Clarity::ai_requests(const std::string& list) const {
  return server_.requests(std::string(AI_PATH) + list);
}

// Without devices the inner loop stops before Mobile, giving one row per page and no Device field.
// Two pages with devices give four rows in each of the three blocks.
Json Clarity::blocks_for(const std::string& site, int pages, bool devices) {
  Json traffic = Json::array(), dead = Json::array(), scroll = Json::array();
  for (int i = 0; i < pages; ++i) {
    for (const char* device : {"PC", "Mobile"}) {
      if (!devices && std::string(device) == "Mobile") break;
      Json t = {{"URL", site + "/p" + std::to_string(i)}};
      if (devices) t["Device"] = device;
      // Copied before any figures are added, so the three rows share only URL and Device.
      Json d = t, s = t;
      t["totalSessionCount"] = std::to_string(100 + i);
      t["totalBotSessionCount"] = "2";
      t["distantUserCount"] = std::to_string(90 + i);
      d["subTotal"] = std::to_string(i % 7);
      d["sessionsCount"] = std::to_string(100 + i);
      d["sessionsWithMetricPercentage"] = 4.5;
      s["averageScrollDepth"] = 55.5;
      traffic.push_back(t);
      dead.push_back(d);
      scroll.push_back(s);
    }
  }
  return Json::array({Json{{"metricName", "Traffic"}, {"information", traffic}},
                      Json{{"metricName", "DeadClickCount"}, {"information", dead}},
                      Json{{"metricName", "ScrollDepth"}, {"information", scroll}}});
}

void Clarity::handle(farm::Exchange& ex) {
  const auto& req = ex.request();
  std::string path = req.path;
  const bool is_export = path == EXPORT_PATH;
  const bool is_ai = path.rfind(std::string(AI_PATH) + "/", 0) == 0;
  if (!is_export && !is_ai) {
    ex.respond(404, "{}", {{"Content-Type", "application/json"}});
    return;
  }
  // Cuts the AI prefix: "/mcp/citations/pages" becomes "/citations/pages", the form in which
  // fault() keys its queues.
  const std::string key = is_export ? "/export" : path.substr(std::string(AI_PATH).size());
  Reply step;
  bool faulted = false;
  Json answer, dev, rows;
  bool known = false;
  {
    std::lock_guard lock(mu_);
    // Taken before the token is looked at, so a fault is used up even by a request with a wrong
    // token.
    if (auto it = faults_.find(key); it != faults_.end() && !it->second.empty()) {
      step = it->second.front();
      it->second.pop_front();
      faulted = true;
    }
    const std::string auth = req.headers.get("Authorization").value_or("");
    known = auth.rfind("Bearer ", 0) == 0 && tokens_.count(auth.substr(7));
    answer = answer_;
    dev = by_device_;
    // An AI path other than "/citations/pages" gets the bot rows.
    rows = key == "/citations/pages" ? citations_ : bots_;
  }
  if (faulted) {
    if (step.stall) {
      ex.hold();
      return;
    }
    std::string body = step.body;
    // The type "utf-16" is only a marker; the header sent is application/json.
    if (step.type == "utf-16") body = utf16(body);
    ex.respond(step.status, body, {{"Content-Type", step.type == "utf-16" ? "application/json" : step.type}});
    return;
  }
  if (!known) {
    ex.respond(401, "{\"message\": \"Unauthorized\"}", {{"Content-Type", "application/json"}});
    return;
  }
  if (is_export) {
    bool device = false;
    for (const auto& [k, v] : core::url::form_pairs(req.query, true))
      if (k.rfind("dimension", 0) == 0 && v == "Device") device = true;
    // by_device_ is null until a test sets it; until then a Device request gets the plain blocks.
    const Json& out = device && !dev.is_null() ? dev : answer;
    ex.respond(200, core::json::dumps(out), {{"Content-Type", "application/json"}});
    return;
  }
  Json body = core::json::try_parse(req.body);
  const int64_t skip = body.is_object() ? body.value("skip", 0) : 0;
  const int64_t limit = body.is_object() ? body.value("limit", 100) : 100;
  Json page = Json::array();
  // With 250 rows, skip 200 and limit 100 give rows 200 to 249. The total stays 250, so a client
  // can tell when it has them all.
  for (int64_t i = skip; i < static_cast<int64_t>(rows.size()) && i < skip + limit; ++i) page.push_back(rows[i]);
  ex.respond(200, core::json::dumps(Json{{"total", rows.size()}, {"rows", page}}),
             {{"Content-Type", "application/json"}});
}

}  // namespace vekra_test::fakes
