// HTTP requests as tasks on the event loop (core/loop.h), over libcurl's
// multi interface: many requests in flight on one thread, HTTP/2 streams
// multiplexed over one TLS connection per host.
//
// Client::fetch(req) is a Task that sends one request and gives its Response,
// or throws the same core::Error kinds as core::http::request (core/http.h),
// with the same rules: http and https only, TLS 1.2 at least with peer and
// host name verified, bodies decoded (gzip, deflate, br, zstd) and capped on
// decoded bytes, header values with CR or LF refused, the read time-out.
// Differences:
//   - One hop: redirects are never followed; a redirect is the answer.
//     (Request::follow_redirects must be false.)
//   - A transfer waits for a connection being opened to the same host to
//     tell whether it can share it (CURLOPT_PIPEWAIT), so concurrent requests
//     to an HTTP/2 host ride one connection.
//   - Connections made without ALPN (Request::alpn false) sit in a pool of
//     their own, so a no-ALPN request never rides a connection whose
//     handshake offered ALPN, and the other way round.
//   - `plan`, when given, decides how the body is handled once the answer's
//     fields are in (for example: keep text, only hash other types).
// No cookies are kept or sent (no cookie engine), whatever the server sets.
// Thread-safety: a Client belongs to its loop's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/http.h"
#include "core/loop.h"
#include "core/task.h"

namespace core::http {

struct BodyPlan {
  bool keep = true;          // keep the body in Response::body
  std::size_t max_body = 0;  // decoded bytes; 0 = Request::max_body. Over it: TooLarge
  // A Content-Length above max_body fails at once (TooLarge), before any
  // byte is read.
  std::function<void(std::string_view)> sink;  // every decoded piece, kept or not
};
using Planner = std::function<BodyPlan(int status, const Headers& headers)>;

class Client {
 public:
  explicit Client(Loop& loop) : loop_(loop) {}
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Task<Response> fetch(Request req, Planner plan = {});

  Loop& loop() { return loop_; }
  // New connections opened by this client's transfers so far.
  long connections() const { return connections_; }

 private:
  Loop& loop_;
  long connections_ = 0;
  void* no_alpn_pool_ = nullptr;  // CURLSH: connections made without ALPN
};

}  // namespace core::http
