// The account service's client: one request at a time, every failure the
// user can act on as one sentence.
#include <cstdio>

#include "core/text.h"
#include "vekra_online_sync/internal.h"
#include "vekra_online_sync/vekra_online_sync.h"

namespace vekra_online_sync {

namespace {

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// 1,048,576 bytes: how much of a failed answer is kept while streaming.
constexpr std::size_t ERROR_BODY_MAX = std::size_t{1} << 20;

}  // namespace

// Percent-encodes byte by byte and leaves slashes, so a whole path can be passed: "a b/ü" in UTF-8
// becomes a%20b/%C3%BC. The bytes are taken as unsigned, as a negative value would index outside
// HEX.
std::string quote(std::string_view v) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : v) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
        c == '-' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// The address comes from the argument, then online.json, then the default, the first that is not
// empty. Without a token argument the stored token is loaded; an empty argument means none. Both
// are fixed here, so a later link needs a new object.
Online::Online(const Setup& s, const std::string& server, const std::optional<std::string>& token) : s_(s) {
  const Json c = conf(s);
  const Json& configured = detail::member(c, "server");
  std::string base = server;
  if (base.empty() && configured.is_string()) base = configured.get<std::string>();
  if (base.empty()) base = s.default_server;
  server_ = without_trailing_slashes(base);
  if (token) {
    if (!token->empty()) token_ = token;
  } else {
    auto t = s.secrets().get(std::string(TOKEN));
    if (t && !t->empty()) token_ = t;
  }
}

// Returns only for a status from 200 to 299; other statuses end in a thrown sentence. If raw and
// body are both given, raw is sent.
Answer Online::call(const std::string& method, const std::string& path, const std::optional<Json>& body,
                    std::optional<std::string> raw, const core::http::Headers& headers, double timeout,
                    std::function<bool(std::string_view)> on_data,
                    std::function<void(const core::http::Headers&, int)> on_head) const {
  core::http::Request r;
  r.method = method;
  r.url = server_ + path;
  const double wait = timeout > 0 ? timeout : s_.timeout;
  r.connect_timeout = wait;
  r.read_timeout = wait;
  r.total_timeout = 0;
  r.follow_redirects = true;
  r.headers.set("User-Agent", std::string(UA));
  for (const auto& h : headers) r.headers.set(h.name, h.value);
  // Set after the caller's headers, so the account's token is the one that counts.
  if (token_) r.headers.set("Authorization", "Bearer " + *token_);
  r.secret_headers.push_back("Authorization");
  if (raw) {
    r.headers.set("Content-Type", "application/octet-stream");
    r.body = std::move(*raw);
  } else if (body) {
    r.headers.set("Content-Type", "application/json");
    r.body = core::json::dumps(*body);
  }
  Answer a;
  bool headed = false;
  bool good = false;
  std::string error_body;
  if (on_data) {
    r.max_body = 0;
    // The head comes before the body, so good is already decided. Pieces of a failed answer are
    // kept from the caller and gathered for the error sentence.
    r.on_data = [&](std::string_view piece) {
      if (good) return on_data(piece);
      // With 1,048,000 bytes held, a piece of 1,000 adds only its first 576.
      if (error_body.size() < ERROR_BODY_MAX) error_body.append(piece.substr(0, ERROR_BODY_MAX - error_body.size()));
      return true;
    };
  }
  r.on_head = [&](int status, const core::http::Headers& h) {
    headed = true;
    good = status >= 200 && status <= 299;
    if (good && on_head) on_head(h, status);
  };
  if (s_.prepare) s_.prepare(r);
  core::http::Response resp;
  try {
    resp = core::http::request(r);
  } catch (const core::ExitRequest&) {
    throw;
  } catch (const core::Error& e) {
    // Once a head has arrived the service was reached, so the sentence about the connection would
    // be untrue.
    if (headed) throw;
    detail::say(std::string("Vekra Online cannot be reached (") + e.what() + "): check the connection.");
  }
  a.status = resp.status;
  a.headers = resp.headers;
  a.body = std::move(resp.body);
  if (a.status < 200 || a.status > 299) {
    // When streaming, the error text is in error_body. An HTML page fails to parse and becomes an
    // empty object, which leads to the plain sentence with the status.
    Json err = core::json::try_parse(core::text::valid_utf8(on_data ? error_body : a.body));
    if (!err.is_object()) err = Json::object();
    // On the link request a 401 is about the password, so the service's own text is shown. The
    // unlink path does not contain this text and gets the sentence about the key.
    if (a.status == 401 && path.find("/api/sync/link") == std::string::npos)
      detail::say("Vekra Online refused this Mac's key: sign in again in Settings, Vekra Online.");
    const Json& msg = detail::member(err, "error");
    if (msg.is_string() && !msg.get<std::string>().empty()) detail::say(msg.get<std::string>());
    detail::say("Vekra Online answered " + std::to_string(a.status));
  }
  return a;
}

// Unwraps the envelope: data if ok is truthy, null if data is absent. A 200 can thus still fail,
// and a body that is not a JSON object throws an ordinary error, not an ExitRequest.
Json Online::json(const std::string& method, const std::string& path, const std::optional<Json>& body) const {
  Answer a = call(method, path, body);
  Json env = core::json::parse_strict(a.body);
  if (!env.is_object()) throw std::runtime_error("Vekra Online's answer to " + path + " is not a JSON object");
  if (detail::truthy(detail::member(env, "ok"))) return detail::member(env, "data");
  const Json& msg = detail::member(env, "error");
  if (msg.is_string() && !msg.get<std::string>().empty()) detail::say(msg.get<std::string>());
  detail::say("Vekra Online did not answer");
}

}  // namespace vekra_online_sync
