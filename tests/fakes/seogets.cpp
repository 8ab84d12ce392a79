/*
 * Plays a JSON-RPC tool server on one path, with replies scripted by the test. The setters change
 * the script under a mutex; answer() copies it all at once and then works unlocked, so a single
 * reply never mixes two scripts. It checks the bearer key, sets notifications apart, builds a
 * result by method, and wraps it as plain JSON or as an event stream.
 */
#include "tests/fakes/seogets.h"

namespace vekra_test::fakes {

using core::Json;

SeoGets::SeoGets(std::string key) : key_(std::move(key)) {
  // Gives tools/call a plain text result until call() sets another one.
  call_ = [](const Json&) { return Json{{"content", Json::array({Json{{"type", "text"}, {"text", "done"}}})}}; };
  server_.on("/mcp", [this](farm::Exchange& ex) { answer(ex); });
}

std::string SeoGets::url() const { return server_.url("127.0.0.1", "/mcp"); }

void SeoGets::name(std::string n) {
  std::lock_guard l(mu_);
  name_ = std::move(n);
}
// Each element is the complete tools array of one tools/list reply, not a single tool.
void SeoGets::pages(std::vector<Json> tool_pages) {
  std::lock_guard l(mu_);
  pages_ = std::move(tool_pages);
}
void SeoGets::call(Result r) {
  std::lock_guard l(mu_);
  call_ = std::move(r);
}
void SeoGets::stream(bool on, std::string eol) {
  std::lock_guard l(mu_);
  stream_ = on;
  eol_ = std::move(eol);
}

// Parses the recorded requests on each call, refused ones and notifications included. A recorded
// body that is not JSON makes this throw.
std::vector<Json> SeoGets::bodies() const {
  std::vector<Json> out;
  for (const auto& r : server_.requests("/mcp")) out.push_back(Json::parse(r.body));
  return out;
}

void SeoGets::answer(farm::Exchange& ex) {
  std::unique_lock l(mu_);
  const std::string key = key_, name = name_, eol = eol_;
  const auto pages = pages_;
  const Result call = call_;
  const bool stream = stream_;
  // Released before the scripted callback runs, so that it may call the setters without a
  // deadlock.
  l.unlock();
  if (ex.request().headers.get("Authorization").value_or("") != "Bearer " + key)
    return ex.respond(401, R"({"error": "unauthorized"})", {{"Content-Type", "application/json"}});
  const Json rq = Json::parse(ex.request().body);
  const std::string method = rq.value("method", "");
  // A JSON-RPC message without an id is a notification and expects no response. This comes before
  // the method is looked at, so it applies to any method name.
  if (!rq.contains("id")) return ex.respond(202, "");
  Json result;
  core::http::Headers headers;
  if (method == "initialize") {
    result = {{"protocolVersion", "2025-06-18"},
              {"capabilities", {{"tools", Json::object()}}},
              {"serverInfo", {{"name", name}, {"version", "2.1"}}}};
    headers.add("Mcp-Session-Id", "sess-1");
  } else if (method == "tools/list") {
    size_t page = 0;
    const Json& params = rq["params"];
    // Drops the five characters of "page-" and reads the rest as the index, so "page-2" gives 2.
    if (params.contains("cursor")) page = std::stoul(params["cursor"].get<std::string>().substr(5));
    result = {{"tools", page < pages.size() ? pages[page] : Json::array()}};
    // With three pages, the replies carry "page-1", then "page-2", then no cursor, which ends the
    // listing. Writing page + 1 rather than size() - 1 keeps an empty list from wrapping around.
    if (page + 1 < pages.size()) result["nextCursor"] = "page-" + std::to_string(page + 1);
  } else if (method == "tools/call") {
    result = call(rq["params"]);
  } else {
    // The code is JSON-RPC's "method not found". HTTP still says 200, because the request itself
    // was delivered and understood.
    const Json err = {
        {"jsonrpc", "2.0"}, {"id", rq["id"]}, {"error", {{"code", -32601}, {"message", "no such method"}}}};
    return ex.respond(200, err.dump(), {{"Content-Type", "application/json"}});
  }
  const Json answer = {{"jsonrpc", "2.0"}, {"id", rq["id"]}, {"result", result}};
  if (!stream) {
    headers.add("Content-Type", "application/json");
    return ex.respond(200, answer.dump(), headers);
  }
  headers.add("Content-Type", "text/event-stream");
  const Json note = {{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"level", "info"}}}};
  // A blank line ends each event, hence the doubled eol. A client has to pass over the
  // notification and the colon comment to find its response. The tab after the second "data:"
  // stays in the event's data, as only a space is stripped there, and JSON allows it as leading
  // whitespace.
  ex.respond(200,
             "event: message" + eol + "data: " + note.dump() + eol + eol + ": a comment" + eol + "event: message" +
                 eol + "data:\t" + answer.dump() + eol + eol,
             headers);
}

}  // namespace vekra_test::fakes
