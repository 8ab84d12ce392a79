// The transport, the session operations and the connection test.
#include <set>

#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_zuvurar/vekra_zuvurar.h"

namespace vekra_zuvurar {

namespace {

using core::json::member;
using core::json::truthy;

// A string comes back bare, without the quotes a JSON dump would put round it; any other value is
// turned into its text form, so a message or name of an unexpected type can still be shown.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::text_form(v); }

// Gives callers something to loop over even when the service leaves the member out or sends
// another type. The result refers to v itself or to the shared empty array, so v must outlive the
// loop.
const Json& list_of(const Json& v) {
  static const Json empty = Json::array();
  return v.is_array() ? v : empty;
}

// Failures to reach the service at all.
bool unreachable(const core::Error& e) {
  namespace k = core::http::kind;
  // A read time-out is not among these kinds: post() lets it through as the original core::Error
  // instead of saying that the service cannot be reached.
  for (const char* kind : {k::kConnectError, k::kConnectTimeout, k::kNameResolutionError, k::kTLSError,
                           k::kCertificateError, k::kInvalidURL})
    if (e.kind() == kind) return true;
  return false;
}

}  // namespace

// An empty value counts as unset and leaves the Setup's default. The address is checked before it
// is stored, because post() sends the key to it with each request.
Setup setup_from(const std::optional<std::string>& mcp, const std::optional<std::string>& env_key) {
  Setup s;
  if (mcp && !mcp->empty()) {
    core::url::require_secret_safe("VEKRA_ZUVURAR_MCP", *mcp, "the SEO Gets key goes");
    s.url = *mcp;
  }
  if (env_key && !env_key->empty()) s.env_key = env_key;
  return s;
}

// The environment's key wins and the secret store is then not read. A Setup without a store reader
// gives nothing.
std::optional<std::string> key(const Setup& s) {
  if (s.env_key && !s.env_key->empty()) return s.env_key;
  if (!s.secrets.get) return std::nullopt;
  return s.secrets.get(std::string(KEYCHAIN));
}

// Gives nothing for a blank body or a stream without a matching event. In a stream, the last event
// holding a JSON object with an "id" wins; events that do not parse or carry no id, such as
// progress notifications, are passed over.
std::optional<Json> read_answer(const core::http::Headers& headers, std::string_view raw) {
  const std::string body = core::text::valid_utf8(raw);
  const std::string type = headers.get("Content-Type").value_or("");
  if (type.find("text/event-stream") != std::string::npos) {
    // The stream format ends lines with CR, LF or CR LF: one form first, so
    // that events part at every blank line whichever the service sends.
    std::string text;
    text.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\r') {
        text += '\n';
        // The LF of a CR LF pair is skipped: kept, it would turn each line end into a blank line
        // and cut an event apart after its first line.
        if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
      } else {
        text += body[i];
      }
    }
    std::optional<Json> answer;
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find("\n\n", at);
      // The last event may lack a closing blank line. It then runs to the end of the text, and at
      // becomes size + 2, which ends the loop.
      if (end == std::string::npos) end = text.size();
      const std::string_view event(text.data() + at, end - at);
      std::string data;
      bool first = true;
      size_t line_at = 0;
      while (line_at <= event.size()) {
        size_t line_end = event.find('\n', line_at);
        if (line_end == std::string_view::npos) line_end = event.size();
        const std::string_view line = event.substr(line_at, line_end - line_at);
        if (line.starts_with("data:")) {
          // Several data lines of one event form one text, joined by line breaks. The flag, not
          // data.empty(), decides on the break, so an empty first data line still counts as a
          // line.
          if (!first) data += '\n';
          data += core::text::lstrip(line.substr(5));
          first = false;
        }
        line_at = line_end + 1;
      }
      if (!data.empty()) {
        Json v = core::json::try_parse(data);
        if (!v.is_discarded() && v.is_object() && v.contains("id")) answer = std::move(v);
      }
      at = end + 2;
    }
    return answer;
  }
  if (core::text::strip(body).empty()) return std::nullopt;
  Json v = core::json::try_parse(body);
  if (v.is_discarded())
    throw Fail("SEO Gets answered with a page, not MCP: the key may not be valid, or a firewall is in the way.");
  return v;
}

Session::Session(Setup s, const std::optional<std::string>& k) : setup_(std::move(s)) {
  // A key handed in goes before the stored one. The lookup reads setup_, since s has already been
  // moved from. No Session exists without a key.
  if (k && !k->empty()) k_ = *k;
  else k_ = key(setup_).value_or("");
  if (k_.empty()) throw Fail("No SEO Gets MCP key saved.");
}

// Sends one JSON-RPC message and returns its result, or null for a notification. Refusals, error
// statuses and JSON-RPC errors become Fail; transport failures other than an unreachable service
// keep their own type, so callers can meet both.
Json Session::post(const std::string& method, const std::optional<Json>& params, bool notify) {
  Json body = {{"jsonrpc", "2.0"}, {"method", method}};
  if (params) body["params"] = *params;
  if (!notify) body["id"] = ++n_;
  core::http::Request req;
  req.method = "POST";
  req.url = setup_.url;
  req.connect_timeout = setup_.timeout;
  req.read_timeout = setup_.timeout;
  req.body = core::json::dumps(body);
  req.headers.set("Content-Type", "application/json");
  req.headers.set("Accept", "application/json, text/event-stream");
  req.headers.set("Authorization", "Bearer " + k_);
  req.headers.set("User-Agent", "VekraSEOPlatform");
  if (sid_ && !sid_->empty()) req.headers.set("Mcp-Session-Id", *sid_);
  // With n_ counting from 0, initialize takes id 1 and goes without this header. The notification
  // after it leaves n_ at 1 and gets the header through notify; the next request has id 2.
  if (n_ > 1 || notify) req.headers.set("MCP-Protocol-Version", std::string(PROTOCOL));
  core::http::Response r;
  try {
    r = core::http::request(req);
  } catch (const core::Error& e) {
    if (unreachable(e)) throw Fail("SEO Gets cannot be reached: " + std::string(e.what()) + ".");
    throw;
  }
  if (r.status == 401 || r.status == 403)
    throw Fail("SEO Gets refused the MCP key (HTTP " + std::to_string(r.status) +
               "). Make a new one in SEO Gets, Settings, API & MCP Keys.");
  if (r.status < 200 || r.status > 299) throw Fail("SEO Gets answered HTTP " + std::to_string(r.status) + ".");
  // The session id is kept before the body is read, so a body that fails
  // to read does not lose it.
  if (auto sid = r.headers.get("Mcp-Session-Id"); sid && !sid->empty()) sid_ = *sid;
  const auto answer = read_answer(r.headers, r.body);
  // A notification has no response to wait for, so this return must come before the check that
  // demands one.
  if (notify) return nullptr;
  // An answer that is no object holds no response either.
  if (!answer || !answer->is_object() || !truthy(*answer)) throw Fail("SEO Gets sent no answer.");
  const Json& error = member(*answer, "error");
  if (truthy(error)) {
    const Json& message = member(error, "message");
    const std::string text = truthy(message) ? text_of(message) : core::json::dumps(error);
    throw Fail("SEO Gets: " + core::text::cut(text, 200));
  }
  const Json& result = member(*answer, "result");
  // A missing or empty result becomes an empty object, so callers can look up members without a
  // check of their own.
  return truthy(result) ? result : Json::object();
}

// Must run before tools() or call(): it does the handshake, and post() keeps any session id the
// answer brings for the requests that follow.
Json Session::open() {
  const Json result = post("initialize", Json{{"protocolVersion", std::string(PROTOCOL)},
                                              {"capabilities", Json::object()},
                                              {"clientInfo", {{"name", "Vekra SEO Platform"}, {"version", "1"}}}});
  post("notifications/initialized", std::nullopt, true);
  return result;
}

Json Session::tools() {
  Json all = Json::array();
  Json cursor;
  // A service that hands out cursors for ever (or the same one again) ends
  // the listing at the first repeat or after MAX_PAGES pages.
  std::set<std::string> seen;
  for (int page = 0; page < MAX_PAGES; ++page) {
    const Json got = post("tools/list", truthy(cursor) ? Json{{"cursor", cursor}} : Json::object());
    for (const Json& t : list_of(member(got, "tools"))) all.push_back(t);
    cursor = member(got, "nextCursor");
    // Cursors are compared in their dumped form, so one that is not a string works too. With the
    // cursors "a", "b", "a", three pages are read and kept, and the loop stops before asking for
    // "a" again.
    if (!truthy(cursor) || !seen.insert(core::json::dumps(cursor)).second) break;
  }
  return all;
}

// Only the text items of the answer are joined, one per line; items of other types are skipped.
Json Session::call(const std::string& name, const std::optional<Json>& arguments) {
  const Json got = post(
      "tools/call", Json{{"name", name}, {"arguments", arguments && truthy(*arguments) ? *arguments : Json::object()}});
  std::string text;
  bool first = true;
  for (const Json& item : list_of(member(got, "content"))) {
    const Json& type = member(item, "type");
    if (!(type.is_string() && type.get<std::string>() == "text")) continue;
    if (!first) text += '\n';
    text += core::json::text_member(item, "text");
    first = false;
  }
  // A tool's own failure arrives as a normal result, which post() does not catch. It is checked
  // after the loop because the gathered text is the error message.
  if (truthy(member(got, "isError"))) throw Fail("SEO Gets: " + core::text::cut(text, 300));
  return Json{{"text", text}, {"data", member(got, "structuredContent")}};
}

// Returns a record only once the service has answered; a missing key, a refusal or an unreachable
// service leaves as an exception.
Json test(const Setup& s) {
  Session session(s);
  const Json opened = session.open();
  const Json tools = session.tools();
  const Json& name = member(member(opened, "serverInfo"), "name");
  const std::string server = truthy(name) ? text_of(name) : "SEO Gets";
  if (tools.empty())
    return Json{{"ok", true},
                {"level", "warn"},
                {"said", "Connected, but the key opens no tools. MCP is on the Core and Pro plans of SEO Gets."}};
  std::string about;
  for (size_t i = 0; i < tools.size(); ++i) {
    // The space keeps the end of one description and the start of the next from running together
    // into a false match.
    if (i > 0) about += ' ';
    const Json& d = member(tools[i], "description");
    about += truthy(d) ? text_of(d) : "";
  }
  about = core::text::lower(about);
  // The words in PLAN count only when at most two tools are listed, so a full listing that happens
  // to mention one still passes as connected. The descriptions are in lower case by now, so an
  // entry of PLAN with a capital would never match.
  if (tools.size() <= 2)
    for (const auto& word : PLAN)
      if (about.find(word) != std::string::npos)
        return Json{{"ok", true},
                    {"level", "warn"},
                    {"said", "Connected, but SEO Gets asks for a Core or Pro plan to open its MCP tools."}};
  Json names = Json::array();
  for (const Json& t : tools) names.push_back(member(t, "name"));
  const size_t n = tools.size();
  return Json{{"ok", true},
              {"said", "Connected to " + server + ": " + std::to_string(n) + " tool" + (n == 1 ? "" : "s") + "."},
              {"tools", names}};
}

}  // namespace vekra_zuvurar
