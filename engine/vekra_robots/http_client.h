// The HTTP client that fetch makes for itself when the caller gives none.
#pragma once

#include <functional>
#include <memory>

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
class HttpClient : public Client {
 public:
  explicit HttpClient(double timeout, std::function<void(core::http::Request&)> prepare = {})
      : timeout_(timeout), prepare_(std::move(prepare)) {}
  Reply get(const std::string& url, const HeaderList& headers) override;

 private:
  double timeout_;
  std::function<void(core::http::Request&)> prepare_;
};

std::unique_ptr<Client> make_http_client(double timeout);

}  // namespace vekra_robots
