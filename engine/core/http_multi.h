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
//   - Connections are kept and reused: an HTTP/2 one for many requests at
//     once; an HTTP/1.x one for the next request to its origin, only after
//     an answer whose head framed its end exactly (keeps_connection) and
//     when no byte waits on it as that request goes out (else the request
//     goes on a new one), nor once it sat idle longer than its server
//     keeps it (its Keep-Alive timeout, else 4 seconds). A failed request
//     (a contradictory length, a body cut short, a reset, a time-out)
//     closes its connection. An answer on an HTTP/1.x connection that
//     carried answers before could be the late, unasked answer of an
//     earlier exchange: it is given only once the connection has been idle
//     and quiet since its last answer for about as long as its server takes
//     to answer (5 ms to 1 s; the next request may go on it meanwhile, and
//     the wait then starts again). Bytes past an answer's end, or on the
//     idle connection while answers wait, put the connection out of step:
//     it is closed, and the requests whose answers it held are asked again
//     on new connections. A GET or HEAD that fails on a kept connection
//     before any byte of its answer came (a reset, the end of the stream, a
//     time-out, or no answer begun within 2 seconds, or four times the
//     slowest start of an answer from that origin: the connection died
//     silently) is sent again at once on a new one, and is not the
//     request's failure. The first connection to an origin is made alone:
//     a request that finds none of its origin's free waits while another
//     request is making it, until that request's answer head came (5
//     seconds at most), so that every connection after it resumes the TLS
//     session (the process's session cache, shared with core::http::Pool)
//     rather than make a full handshake; after that, new connections are
//     made side by side.
//   - Connections made without ALPN (Request::alpn false) sit in a pool of
//     their own, so a no-ALPN request never rides a connection whose
//     handshake offered ALPN, and the other way round; they resume no TLS
//     session.
//   - Once no transfer has run for `keep_idle` seconds, the client's idle
//     connections are closed, as by close_idle() and when the client is
//     destroyed; a connection unused that long is not reused.
//   - `plan`, when given, decides how the body is handled once the answer's
//     fields are in (for example: keep text, only hash other types). It is
//     asked again for the answer to a request asked again after its first
//     answer was taken back: what its sink saw before is not that answer's.
//   - Client::request with Request::on_data fails with ProtocolError
//     instead of asking again, since the caller has seen that body already.
// No cookies are kept or sent (no cookie engine), whatever the server sets.
// Thread-safety: a Client belongs to its loop's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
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
  explicit Client(Loop& loop, double keep_idle = kKeepIdle);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Task<Response> fetch(Request req, Planner plan = {});
  // The same request as core::http::request (redirects followed as
  // Request says, Request::pool not looked at) over this client's
  // connections, run at once: for code on the loop's thread that cannot
  // wait as a task (a crawl's robots.txt, sitemaps and probes, through a
  // Pool that rides this client). It blocks the loop's thread while it runs;
  // the client's transfers in flight move on.
  Response request(const Request& req);

  Loop& loop() { return loop_; }
  // New connections opened by this client's transfers so far.
  long connections() const { return connections_; }
  // Closes the idle connections its transfers opened (their sockets are
  // shut; libcurl drops them when it next looks at them or when the loop
  // ends) and its no-ALPN pool.
  void close_idle();

 private:
  void idle_later();
  // The share of a request's handle: the process's TLS sessions, or the
  // no-ALPN pool (a CURLSH*).
  void* share_for(bool alpn);
  // Whether a connection of requests of `key` (keep_key) could carry one
  // more now: an idle HTTP/1.x one, or an HTTP/2 one for a request that
  // asks for HTTP/2.
  bool free_connection(const std::string& key, bool wants_h2) const;
  // Transfers counted in running_ while it lives.
  struct Running {
    explicit Running(Client& c);
    ~Running();
    Client& c_;
  };

  Loop& loop_;
  double keep_idle_;
  long connections_ = 0;
  int running_ = 0;  // transfers in flight
  Loop::TimerId idle_timer_ = 0;
  void* no_alpn_pool_ = nullptr;  // CURLSH: connections made without ALPN
  // The keys (keep_key) whose requests are making a new connection now,
  // and by key the requests that went for a free connection and are not on
  // one yet.
  std::set<std::string> opening_;
  std::map<std::string, int> pending_;
};

}  // namespace core::http
