/*
 * Turns one robots.txt request into a core::http request with limits on hops, time and size, and
 * its response into a Reply. Failures reported as core::Error leave as RequestFailed, which fetch
 * sorts by kind and message.
 */
#include "vekra_robots/http_client.h"

#include "core/errors.h"

namespace vekra_robots {

Reply HttpClient::get(const std::string& url, const HeaderList& headers) {
  core::http::Request req;
  req.url = url;
  for (const auto& [name, value] : headers) req.headers.add(name, value);
  req.follow_redirects = true;
  req.max_redirects = MAX_HOPS;
  req.connect_timeout = timeout_;
  req.read_timeout = timeout_;
  req.total_timeout = total;
  req.secret_headers = secret_headers;
  req.cancel = stop;
  // Past the cap the head of the file is kept and the transfer ends there.
  req.max_body = MAX_BYTES;
  req.truncate = true;
  req.pool = pool;
  // The hook runs last, so it sees the finished request and can override each setting made above.
  if (prepare_) prepare_(req);

  core::http::Response resp;
  try {
    resp = core::http::request(req);
  } catch (const core::Error& e) {
    std::string message = e.what();
    // fetch looks for this marker in the message to give up without a retry, so it is added when
    // the message lacks it.
    if (e.kind() == core::http::kind::kCertificateError &&
        message.find("CERTIFICATE_VERIFY_FAILED") == std::string::npos)
      message = "CERTIFICATE_VERIFY_FAILED: " + message;
    throw RequestFailed(e.kind(), message);
  }
  Reply r;
  r.status = resp.status;
  r.url = resp.url;
  r.redirects = static_cast<int>(resp.redirects.size());
  r.body = std::move(resp.body);
  for (const auto& h : resp.headers) r.headers.emplace_back(h.name, h.value);
  return r;
}

std::unique_ptr<Client> make_http_client(double timeout) { return std::make_unique<HttpClient>(timeout); }

}  // namespace vekra_robots
