/*
 * Moves share blobs over HTTP and turns a failed transfer into a sentence thrown as
 * core::ExitRequest. Uploads and deletions both pass through send, which asks route for an address
 * prefix and a bearer token and then sorts the answer by status. After an upload, put makes a
 * second request at the address built from base, and link builds its text from that same base. No
 * state is kept between calls, so token, base and configuration are looked up again each time.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/env.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "vekra_mirror/vekra_mirror.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_mirror {

namespace {

// An empty value counts as absent, so a variable set to "" falls through to the next source just
// as an unset one does.
std::optional<std::string> nonempty(const std::optional<std::string>& v) {
  return v && !v->empty() ? v : std::nullopt;
}

// Callers append paths that begin with "/", so trailing slashes here would double up. A string of
// slashes alone comes back empty.
std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::optional<std::string> env_of(const Setup& s, const char* name) {
  return s.env ? nonempty(s.env(name)) : std::nullopt;
}

std::optional<std::string> secret_of(const Setup& s, std::string_view item) {
  // Calling an empty std::function throws, so a Setup without this lookup is answered here as
  // having no secret.
  if (!s.secret) return std::nullopt;
  try {
    return nonempty(s.secret(std::string(item)));
  } catch (const std::exception&) {
    // A store that throws reads as no token, which lets route go on to its next source.
    return std::nullopt;
  }
}

// The error kinds of core::http that mean no answer came at all.
bool no_answer(const core::Error& e) {
  namespace k = core::http::kind;
  for (const char* kind : {k::kReadTimeout, k::kConnectTimeout, k::kConnectError, k::kNameResolutionError,
                           k::kTLSError, k::kCertificateError, k::kReadError, k::kProtocolError, k::kRequestError})
    if (e.kind() == kind) return true;
  // For the remaining kinds the callers rethrow the original error instead of wording it as a
  // connection problem.
  return false;
}

core::http::Request request(const Setup& s, const std::string& method, const std::string& url, double timeout) {
  core::http::Request r;
  r.method = method;
  r.url = url;
  r.connect_timeout = timeout;
  r.read_timeout = timeout;
  r.total_timeout = 0;
  r.max_body = std::size_t{1} << 20;  // only an error answer is read, and only its "error"
  r.truncate = true;
  r.headers.add("User-Agent", std::string(UA));
  // The hook runs after the defaults above and can change them. What the callers set later
  // (redirects, Authorization, Content-Type, body) is not there yet and overrides the hook's
  // values.
  if (s.prepare) s.prepare(r);
  return r;
}

// The service's own message of an error answer: a JSON object's non-empty
// "error" text.
std::string service_message(const std::string& body) {
  core::Json v = core::json::try_parse(core::text::valid_utf8(body));
  if (!v.is_object()) return "";
  auto it = v.find("error");
  // An empty result means "no message" to send, which then falls back to a sentence with the
  // status.
  if (it == v.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Being noreturn, it lets send end on a call to say without a return value.
[[noreturn]] void say(const std::string& message) { throw core::ExitRequest(message); }

}  // namespace

Setup process_setup() {
  Setup s;
  s.env = [](const std::string& name) { return core::env::get(name); };
  s.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  // VEKRA_DATA moves the folder where account looks for online.json; mirror and online_server keep
  // their defaults.
  if (auto d = core::env::given("VEKRA_DATA")) s.data = *d;
  else s.data = vekra_paths::app_data_dir();
  return s;
}

// Trimming comes after the choice, so it covers the override and the default alike.
std::string base(const Setup& s) { return without_trailing_slashes(env_of(s, "VEKRA_MIRROR").value_or(s.mirror)); }

std::optional<std::string> direct_token(const Setup& s) {
  // The environment's token is used as it stands, blanks and all.
  if (auto t = env_of(s, "VEKRA_MIRROR_TOKEN")) return t;
  return secret_of(s, MIRROR_TOKEN_ITEM);
}

std::optional<std::pair<std::string, std::string>> account(const Setup& s) {
  auto token = secret_of(s, ONLINE_TOKEN_ITEM);
  // Without the online token the configuration file is not even read.
  if (!token) return std::nullopt;
  core::Json conf = core::Json::object();
  try {
    conf = core::json::load_file((std::filesystem::path(s.data) / "online.json").string());
  } catch (const std::exception&) {
    conf = core::Json::object();  // a missing or unreadable configuration names no server
  }
  // A file that parses to something else, such as [1], gives no account at all, while one that
  // fails to load falls back to online_server.
  if (!conf.is_object()) return std::nullopt;
  std::string server = s.online_server;
  if (auto it = conf.find("server"); it != conf.end() && it->is_string() && !it->get<std::string>().empty())
    server = it->get<std::string>();
  return std::make_pair(without_trailing_slashes(server), *token);
}

std::optional<Route> route(const Setup& s) {
  if (auto t = direct_token(s)) return Route{"direct", base(s) + "/blob/", *t};
  // The prefix must end in "/", because send appends the blob id directly to it.
  if (auto a = account(s)) return Route{"account", a->first + "/api/mirror/blob/", a->second};
  return std::nullopt;
}

int64_t piece_max(const Setup& s) {
  auto r = route(s);
  // Without a route this gives the direct limit rather than failing; the missing route shows up
  // only when send is called.
  return r && r->how == "account" ? VIA_ACCOUNT_MAX : DIRECT_MAX;
}

int send(const Setup& s, const std::string& method, const std::string& bid,
         const std::optional<std::string_view>& data, double timeout) {
  auto r = route(s);
  if (!r) say(std::string(NO_WAY));
  const bool via_account = r->how == "account";
  core::http::Request req = request(s, method, r->url + bid, timeout);
  req.follow_redirects = false;  // a redirect of a PUT or DELETE is an error status
  req.headers.add("Authorization", "Bearer " + r->tok);
  if (data) {
    req.headers.add("Content-Type", "application/octet-stream");
    // Checked before the body is copied or anything is sent. For 83886081 bytes, 83.886081 rounds
    // to 84 in the message, and the limit, 83886080 >> 20, prints as 80.
    if (via_account && static_cast<int64_t>(data->size()) > VIA_ACCOUNT_MAX) {
      const double mb = core::text::round_to(static_cast<double>(data->size()) / 1e6, 0);
      say("This part of the share is " + core::text::group_thousands(static_cast<int64_t>(mb)) +
          " MB; through Vekra Online one part holds " + std::to_string(VIA_ACCOUNT_MAX >> 20) +
          " MB at most. Share fewer crawls at once.");
    }
    req.body = std::string(*data);
  }
  core::http::Response resp;
  try {
    resp = core::http::request(req);
  } catch (const core::Error& e) {
    if (!no_answer(e)) throw;
    say(std::string(via_account ? "Vekra Online" : "The share service") + " cannot be reached (" + e.what() +
        "): check the connection, or a company network that blocks it.");
  }
  if (resp.status >= 200 && resp.status <= 299) return resp.status;
  // A blob already gone is what a deletion wants. This must come before the account's 404 sentence
  // below, which would otherwise report a missing blob as a service without share links.
  if (method == "DELETE" && resp.status == 404) return 404;
  const std::string said = service_message(resp.body);
  // On the account route 401 and 404 get fixed sentences ahead of the service's own text, so an
  // "error" of "bad key" still asks for a new sign-in.
  if (via_account && resp.status == 401)
    say("Vekra Online refused this computer's key: sign in to Vekra Online again in Settings.");
  if (via_account && resp.status == 404)
    say("Vekra Online does not take share links yet: it needs its update. Try again later.");
  if (!said.empty()) say(said);
  say("The share service answered " + std::to_string(resp.status) + ".");
}

int put(const Setup& s, const std::string& bid, std::string_view data, double timeout) {
  const int status = send(s, "PUT", bid, data, timeout);
  // send accepts the whole 2xx range, but here a 201 throws and the check below is not made.
  if (status != 200) say("The share service answered " + std::to_string(status) + ".");
  // The link opens at the share service itself, whichever route took the blob.
  core::http::Request check = request(s, "HEAD", base(s) + "/blob/" + bid, 20);
  check.follow_redirects = true;
  std::optional<int> seen;
  try {
    seen = core::http::request(check).status;
  } catch (const core::Error& e) {
    if (!no_answer(e)) throw;
  }
  // An empty `seen` means the check got no answer, and the upload still counts as done. Any answer
  // but 200 throws, although the blob has already been accepted.
  if (seen && *seen != 200)
    say("Sent, but the share link does not open yet (the share service answered " + std::to_string(*seen) +
        "). Try again in a moment.");
  return status;
}

int delete_blob(const Setup& s, const std::string& bid, double timeout) {
  return send(s, "DELETE", bid, std::nullopt, timeout);
}

std::string link(const Setup& s, const std::string& kind, const std::string& bid, const std::string& key) {
  std::string out = base(s) + "/" + kind + "/" + bid;
  // A URL fragment is not part of an HTTP request, so opening the link does not send the key to
  // the server.
  if (!key.empty()) out += "#" + key;
  return out;
}

}  // namespace vekra_mirror
