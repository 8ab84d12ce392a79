// The client API of Cloudflare with the user's token: the host key, the
// token's sources, one call with its answer envelope, the token check, the
// zone look-up and the delivery state file.
#include <arpa/inet.h>

#include <algorithm>
#include <filesystem>

#include "core/env.h"
#include "core/fs.h"
#include "core/http.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_cloudflare/vekra_cloudflare.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_cloudflare {

namespace {

using core::json::member;
using core::json::scalar_text;

const char* const NO_TOKEN = "no Cloudflare token: add one in Connections, Cloudflare";

// Keeps query values out of error messages. Without a "?" find gives npos, and substr then returns
// the whole path.
std::string path_without_query(const std::string& path) { return path.substr(0, path.find('?')); }

// A member copied as Cloudflare gives it, null when missing.
Json copied(const Json& o, const char* name) {
  const Json* v = core::json::find_member(o, name);
  return v ? *v : Json(nullptr);
}

// "message (code); ..." of an answer's errors, "refused" without any, and
// the codes that are numbers.
std::pair<std::string, std::vector<long long>> refusal_of(const Json& doc) {
  std::vector<std::string> pieces;
  std::vector<long long> codes;
  const Json& errors = member(doc, "errors");
  if (errors.is_array()) {
    for (const auto& e : errors) {
      const Json& message = member(e, "message");
      const Json& code = member(e, "code");
      pieces.push_back(scalar_text(message) + " (" + scalar_text(code) + ")");
      // Only integer codes are kept for has_code; a missing or textual code still shows in the
      // message, so the two lists can differ in length.
      if (code.is_number_integer()) codes.push_back(code.get<long long>());
    }
  }
  return {pieces.empty() ? std::string("refused") : core::text::join(pieces, "; "), codes};
}

}  // namespace

// Gives "" when credentials may go to the address, otherwise the sentence for the user. The
// variable is the setting named there as the one to correct.
std::string refused_address(const std::string& address, const char* variable) {
  if (core::url::secret_safe(address)) return "";
  return std::string(
             "Vekra sends Cloudflare credentials only to https:// addresses (plain http:// only to this "
             "computer, 127.0.0.1 or [::1]), and ") +
         address + " is neither: correct " + variable + " or unset it.";
}

Config from_env() {
  Config c;
  if (auto api = core::env::given("VEKRA_CF_API")) c.api = *api;
  if (auto r2 = core::env::given("VEKRA_R2_ENDPOINT")) c.r2_endpoint = *r2;
  // The argument of value_or is evaluated in any case, so app_data_dir runs even when VEKRA_DATA
  // is given.
  c.data = core::env::given("VEKRA_DATA").value_or(vekra_paths::app_data_dir());
  // The sources are functions, not values: token asks them on each call, so a token changed while
  // the program runs is picked up without a new Config.
  c.env_token = [] { return core::env::get("VEKRA_CF_TOKEN"); };
  c.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  c.now = [] { return core::time::now(); };
  return c;
}

bool CFError::has_code(long long code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

std::string data_dir(const Config& c) { return c.data; }

std::string host_of(std::string_view u) {
  // The host is only found behind a scheme, so a bare "site.test/a" gets one. The check looks for
  // "://" anywhere in the text, including a query.
  const std::string text = u.find("://") != std::string_view::npos ? std::string(u) : "https://" + std::string(u);
  const auto parts = core::url::split(text);
  if (!parts) throw core::Error("ValueError", "Invalid IPv6 URL");
  if (parts->host.size() >= 2 && parts->host.front() == '[') {
    // A bracketed literal must be an IPv6 address (or the "v" future form).
    const std::string inner = parts->host.substr(1, parts->host.size() - 2);
    // inet_pton knows no zone suffix, so "fe80::1%eth0" is checked as "fe80::1". Literals starting
    // with "v" skip this check.
    in6_addr addr{};
    const bool future = !inner.empty() && (inner[0] == 'v' || inner[0] == 'V');
    if (!future && inet_pton(AF_INET6, inner.substr(0, inner.find('%')).c_str(), &addr) != 1)
      throw core::Error("ValueError", "Invalid IPv6 URL");
  }
  std::string host = core::text::lower(core::url::hostname(*parts));
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return host;
}

std::string token(const Config& c) {
  // The environment wins and is used exactly as set, spaces included; an empty value counts as
  // unset and leads on to the secret store.
  if (c.env_token)
    if (auto t = c.env_token(); t && !t->empty()) return *t;
  std::optional<std::string> item;
  // An empty std::function would throw when called, so a Config without a store simply has no
  // stored token.
  if (c.secret) item = c.secret(ITEM);
  const std::string t = item ? core::text::strip(*item) : std::string();
  // Raised as ExitRequest, not CFError, so a handler for Cloudflare's refusals does not take a
  // missing token for one of them.
  if (t.empty()) throw core::ExitRequest(std::string(NO_TOKEN));
  return t;
}

// Sends one request and returns the envelope's "result". Transport failures, answers that are not
// JSON and refusals all become CFError; the last two carry the HTTP status.
Json api(const Config& c, const std::string& method, const std::string& path, const std::optional<Json>& body,
         const std::string& tok) {
  // Checked before the token is even looked up, so a refused address neither reads the secret
  // store nor opens a connection.
  if (const std::string why = refused_address(c.api, "VEKRA_CF_API"); !why.empty()) throw CFError(why);
  core::http::Request req;
  req.method = method;
  req.url = c.api + path;
  if (body) req.body = core::json::dumps(*body);
  // An empty tok means the configured token; another value is sent in its place for this call
  // only.
  const std::string t = tok.empty() ? token(c) : tok;
  req.headers.add("Authorization", "Bearer " + t);
  req.headers.add("Content-Type", "application/json");
  req.headers.add("User-Agent", "VekraSEOPlatform");
  req.connect_timeout = c.api_timeout;
  req.read_timeout = c.api_timeout;
  core::http::Response res;
  try {
    res = core::http::request(req);
  } catch (const core::Error& e) {
    // Nothing came back, or the answer broke off: the same for the user.
    throw CFError("Cloudflare did not answer: " + std::string(e.what()));
  }
  Json doc;
  try {
    // Parsed before the status is judged, because a refusal with a 4xx status still brings its
    // reasons as JSON. The status picks the message only when parsing fails.
    doc = core::json::parse(res.body);
  } catch (const core::json::ParseError&) {
    if (res.status >= 400)
      throw CFError(
          "Cloudflare answered " + std::to_string(res.status) + " to " + method + " " + path_without_query(path),
          res.status);
    throw CFError(
        "Cloudflare did not answer: the answer to " + method + " " + path_without_query(path) + " is not JSON",
        res.status);
  }
  // The envelope decides, not the HTTP status: a 400 with "success": true returns its result. A
  // success without a result returns null.
  if (member(doc, "success") == Json(true)) return copied(doc, "result");
  auto [text, codes] = refusal_of(doc);
  throw CFError("Cloudflare: " + text, res.status, std::move(codes));
}

// A token that Cloudflare knows but reports as, say, "disabled" gives ok false; a refused call
// leaves as the CFError from api.
Json verify(const Config& c) {
  const Json r = api(c, "GET", "/user/tokens/verify");
  const Json& st = member(r, "status");
  return Json{{"ok", st.is_string() && st.get<std::string>() == "active"},
              {"id", copied(r, "id")},
              {"status", copied(r, "status")},
              {"expires_on", copied(r, "expires_on")}};
}

std::vector<std::string> zone_candidates(const std::string& host) {
  const std::vector<std::string> labels = core::text::split(host, ".");
  std::vector<std::string> out;
  // Stops while two labels remain, so "a.b.site.test" yields three names, down to "site.test".
  // Written as i + 2 because size() - 2 would wrap around for a single label.
  for (size_t i = 0; i + 2 <= labels.size(); ++i) {
    std::vector<std::string> rest(labels.begin() + static_cast<long>(i), labels.end());
    out.push_back(core::text::join(rest, "."));
  }
  return out;
}

// Asks once per candidate, longest first, so a subdomain that is a zone of its own wins over its
// parent. An error from api ends the search at once.
Json zone_of(const Config& c, const std::string& host) {
  for (const auto& name : zone_candidates(host)) {
    const Json zones = api(c, "GET", "/zones?" + core::url::form_encode({{"name", name}, {"status", "active"}}));
    if (!zones.is_array() || zones.empty()) continue;
    const Json& z = zones[0];
    const Json& plan = member(member(z, "plan"), "name");
    return Json{{"zone_id", copied(z, "id")},
                {"zone", copied(z, "name")},
                {"account_id", member(member(z, "account"), "id")},
                {"plan", plan.is_null() ? Json(nullptr) : plan}};
  }
  // Also reached without a single request when the host has fewer than two labels.
  throw CFError(host + " is not a zone of the Cloudflare account this token reads (or the token lacks Zone Read)");
}

std::string state_path(const Config& c) { return (std::filesystem::path(data_dir(c)) / "cloudflare.json").string(); }

Json load_state(const Config& c) {
  const std::string path = state_path(c);
  std::error_code ec;
  // No file yet means an empty state. A file that is there but does not parse raises ParseError
  // instead of passing for empty.
  if (!std::filesystem::exists(path, ec)) return Json::object();
  return core::json::parse(core::fs::read_text(path));
}

// Writes s as the entire state, so entries missing from s are gone afterwards. The folder comes
// first, as it may not exist before the first save.
void save_state(const Config& c, const Json& s) {
  core::fs::ensure_dir(data_dir(c));
  core::fs::write_atomic(state_path(c), core::json::dumps_indent(s, 1));
}

}  // namespace vekra_cloudflare
