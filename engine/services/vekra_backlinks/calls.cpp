// The provider table, the providers' addresses and call, the one way a
// request reaches a provider.
#include <chrono>
#include <thread>

#include "core/errors.h"
#include "core/random.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_backlinks/vekra_backlinks.h"

namespace vekra_backlinks {

const Provider* provider(std::string_view key) {
  for (const auto& p : PROVIDERS)
    if (p.key == key) return &p;
  return nullptr;
}

const std::vector<std::pair<std::string, std::string Endpoints::*>>& endpoint_variables() {
  static const std::vector<std::pair<std::string, std::string Endpoints::*>> v = {
      {"VEKRA_AHREFS_ENDPOINT", &Endpoints::ahrefs},
      {"VEKRA_MAJESTIC_ENDPOINT", &Endpoints::majestic},
      {"VEKRA_MOZ_ENDPOINT", &Endpoints::moz},
      {"VEKRA_SEMRUSH_ENDPOINT", &Endpoints::semrush},
  };
  return v;
}

Endpoints endpoints_from(const std::map<std::string, std::string>& vars) {
  Endpoints e;
  for (const auto& [name, slot] : endpoint_variables()) {
    auto it = vars.find(name);
    if (it == vars.end() || it->second.empty()) continue;
    const std::string& v = it->second;
    core::url::require_secret_safe(name, v, "the provider key goes");
    auto parts = core::url::split(v);
    if (!parts || parts->host.empty()) throw core::ExitRequest(name + " is no address: " + v);
    // Scheme, host and port; the provider's paths follow.
    e.*slot = parts->scheme + "://" + parts->host + (parts->has_port ? ":" + parts->port : "");
  }
  return e;
}

std::string uuid4() {
  const std::string h = core::random::uuid4_hex();
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

namespace {

// Failures to get any answer: the host not found or not reached, the
// connection or TLS set-up failing, or a time-out.
bool no_answer(const core::Error& e) {
  namespace k = core::http::kind;
  for (const char* kind : {k::kConnectTimeout, k::kReadTimeout, k::kConnectError, k::kNameResolutionError, k::kTLSError,
                           k::kCertificateError})
    if (e.kind() == kind) return true;
  return false;
}

// The HTTP client's description of a failure with the request URL taken
// out: its query may hold the key.
std::string without_url(std::string why, const std::string& url, const std::string& host) {
  auto replace_all = [&](const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t at = why.find(what); at != std::string::npos; at = why.find(what, at + with.size()))
      why.replace(at, what.size(), with);
  };
  replace_all(url, host);
  const auto parts = core::url::split(url);
  if (parts && parts->query) replace_all(*parts->query, "...");
  return why;
}

bool retried(int status) { return status == 429 || status == 500 || status == 502 || status == 503; }

}  // namespace

std::string call(const Client& c, const std::string& url, const std::optional<Json>& data, const Headers& headers,
                 double timeout) {
  core::http::Request req;
  req.url = url;
  req.connect_timeout = timeout;
  req.read_timeout = timeout;
  req.headers.set("Accept", "application/json");
  if (data) {
    req.method = "POST";
    req.body = core::json::dumps(*data);
    req.headers.set("Content-Type", "application/json");
  }
  for (const auto& [name, value] : headers) req.headers.set(name, value);
  // The host alone goes into a message: the URL's query may hold the key.
  const std::string host = core::url::hostname(url);
  auto wait = [&](double seconds) {
    if (c.sleep) c.sleep(seconds);
    else std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
  for (int attempt = 0;; ++attempt) {
    core::http::Response r;
    try {
      r = core::http::request(req);
    } catch (const core::Error& e) {
      // Any other failure of the client is passed on as its own, its
      // description without the URL.
      if (!no_answer(e)) throw core::Error(e.kind(), without_url(e.what(), url, host));
      if (attempt < 2) {
        wait(5);
        continue;
      }
      throw core::ExitRequest("no answer from " + host + ": " + without_url(e.what(), url, host));
    }
    const std::string text = core::text::valid_utf8(r.body);
    if (r.status >= 200 && r.status <= 299) return text;
    if (retried(r.status) && attempt < 2) {
      wait(5.0 * (attempt + 1));
      continue;
    }
    throw core::ExitRequest(std::to_string(r.status) + " from " + host + ": " + core::text::cut(text, 300));
  }
}

}  // namespace vekra_backlinks
