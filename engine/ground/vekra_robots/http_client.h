// The HTTP client that fetch makes for itself when the caller gives none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/http.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_robots {

// A client over core::http: GET with redirects followed (at most MAX_HOPS),
// certificate checks on, `timeout` seconds to connect and without data, the
// body kept up to MAX_BYTES after content decoding (the rest is read and
// dropped, so the status and the first MAX_BYTES still count). Every failure
// of the request becomes RequestFailed; a certificate that fails
// verification carries "CERTIFICATE_VERIFY_FAILED" in its message.
// `prepare` may adjust each request (tests point names at the loopback farm).
// `total`, when above 0, is the most seconds one request may take in all.
// Headers named in `secret_headers` (besides Authorization and Cookie) never
// follow a redirect to another origin, as core::http words the rule; `stop`,
// when it says true, ends a request in flight ("Aborted").
class HttpClient : public Client {
 public:
  explicit HttpClient(double timeout, std::function<void(core::http::Request&)> prepare = {})
      : timeout_(timeout), prepare_(std::move(prepare)) {}
  Reply get(const std::string& url, const HeaderList& headers) override;

  double total = 0;
  // Kept connections for the requests (none: one connection a request).
  core::http::Pool* pool = nullptr;
  std::vector<std::string> secret_headers;
  std::function<bool()> stop;

 private:
  double timeout_;
  std::function<void(core::http::Request&)> prepare_;
};

std::unique_ptr<Client> make_http_client(double timeout);

}  // namespace vekra_robots
