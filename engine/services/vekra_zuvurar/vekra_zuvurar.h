// The client of the SEO Gets service's Model Context Protocol server:
// JSON-RPC 2.0 messages as HTTP POSTs to its MCP endpoint with the user's
// SEO Gets MCP key as bearer token, answers read as one JSON body or as an
// event stream, the session id the service hands out kept per Session.
//
//   Session        open (initialize, then notifications/initialized), tools
//                  (every page of tools/list), call (tools/call)
//   test           the connection test of a saved key: the connections
//                  settings' key test runs it in-process
//   main           vekra_zuvurar tools | call NAME [ARGS] | test, by hand
//
// Every failure the client recognises is a Fail whose text is a sentence
// for the user; a time-out or a dropped connection after the request went
// out stays the HTTP client's own core::Error.
//
// Thread-safety: a Session belongs to one caller at a time; nothing else
// changes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/http.h"
#include "core/json.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_zuvurar {

using core::Json;

inline constexpr std::string_view DEFAULT_URL = "https://mcp.seogets.com/mcp";
inline constexpr std::string_view KEYCHAIN = "vekra-seogets-key";
inline constexpr std::string_view PROTOCOL = "2025-06-18";
// Lower-case fragments of the service's notice that MCP needs a paid plan.
inline constexpr std::array<std::string_view, 4> PLAN = {"subscri", "upgrade", "core or pro", "paid plan"};
// The most tools/list pages one listing reads.
inline constexpr int MAX_PAGES = 100;

class Fail : public core::Error {
 public:
  explicit Fail(const std::string& message) : core::Error("Fail", message) {}
};

// What the client takes from outside, filled at the edge.
struct Setup {
  std::string url = std::string(DEFAULT_URL);  // VEKRA_ZUVURAR_MCP
  std::optional<std::string> env_key{};        // VEKRA_ZUVURAR_KEY
  vekra_secrets::Secrets secrets = vekra_secrets::system_secrets();
  double timeout = 60;  // the connection and each wait for data
};
// The setup with the two variables' values (empty ones ignored). Throws
// core::ExitRequest for an endpoint that is neither https:// nor plain
// http:// to 127.0.0.0/8 or ::1, since the key goes with every request.
Setup setup_from(const std::optional<std::string>& mcp, const std::optional<std::string>& env_key);

// The key: VEKRA_ZUVURAR_KEY when not empty, else the secret item KEYCHAIN;
// none when neither holds one.
std::optional<std::string> key(const Setup& s);

// The JSON value of a successful answer: the last event of an event stream
// whose data is an object with an "id" (line ends CR, LF or CR LF), else
// the whole body; none for a blank body or a stream without such an event.
// Fails for a plain body that is no JSON.
std::optional<Json> read_answer(const core::http::Headers& headers, std::string_view body);

class Session {
 public:
  // Fails with "No SEO Gets MCP key saved." when neither k (when not
  // empty) nor key() gives a key.
  explicit Session(Setup s, const std::optional<std::string>& k = std::nullopt);

  // A request's "result" (an empty object when it is empty), or null for a
  // notification.
  Json post(const std::string& method, const std::optional<Json>& params = std::nullopt, bool notify = false);

  Json open();
  // The tool records of every page, in order; a cursor seen before or the
  // MAX_PAGES-th page ends the listing.
  Json tools();
  // {"text": the text items joined by line feeds, "data": structuredContent}.
  Json call(const std::string& name, const std::optional<Json>& arguments = std::nullopt);

  const std::string& k() const { return k_; }
  const std::optional<std::string>& sid() const { return sid_; }
  int64_t n() const { return n_; }

 private:
  Setup setup_;
  std::string k_;
  std::optional<std::string> sid_;
  int64_t n_ = 0;
};

// The connection test: a session with the saved key, opened and listed:
// {"ok": true, "level": "warn", "said": ...} for no tools or a plan notice,
// else {"ok": true, "said": "Connected to NAME: N tools.", "tools": [names]}.
Json test(const Setup& s);

// vekra_zuvurar tools | call NAME [JSON] | test: one JSON document on
// standard output; a Fail prints {"ok": false, "error": ...} with exit 0;
// other words print the usage line with exit 2.
int main(const std::vector<std::string>& words, const Setup& s);

}  // namespace vekra_zuvurar
