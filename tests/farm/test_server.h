// A small scriptable HTTP/1.1 server for tests, on 127.0.0.1 and an
// ephemeral port, for answers nginx cannot give: stateful sequences, slow
// and stalled bodies, connection resets, redirect loops, challenge pages,
// compression bombs. Every request is recorded (headers as sent, in order)
// so tests can assert what a client sent. Handlers run on one thread per
// connection; on(), requests() and hits() may be called from any thread.
// The destructor wakes every waiting handler, closes every connection and
// joins the threads. Made with a certificate (from the farm's TestCa) it
// speaks HTTPS instead, for stand-ins of services that must be reached over
// TLS; clients trust the CA's file.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "tests/farm/pki.h"

namespace vekra_test::farm {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;
  core::http::Headers headers;
  std::string body;
  int connection = 0;  // serial number of the connection it came on
  double at = 0;       // core::time::monotonic() when it was read (pace tests)
};

class TestServer;

// One request's answer, written by a handler.
class Exchange {
 public:
  const RecordedRequest& request() const { return req_; }

  // A whole answer with Content-Length (unless `headers` set one).
  void respond(int status, std::string_view body = {}, const core::http::Headers& headers = {});
  // The status line and headers only; the body follows with send(). Without
  // a Content-Length the connection closes after the handler.
  void send_head(int status, const core::http::Headers& headers);
  // Raw bytes; false once the client is gone.
  bool send(std::string_view bytes);
  // Sleeps; false when the server is stopping.
  bool pause(std::chrono::milliseconds d);
  // Waits until the server stops: a stalled answer.
  void hold();
  // Ends the connection with a TCP reset, no more bytes.
  void reset();
  // Closes the connection after this handler.
  void close_after() { keep_alive_ = false; }

 private:
  friend class TestServer;
  Exchange(TestServer& server, int fd, void* ssl, RecordedRequest req)
      : server_(server), fd_(fd), ssl_(ssl), req_(std::move(req)) {}
  TestServer& server_;
  int fd_;
  void* ssl_;  // the connection's SSL object when the server speaks TLS
  RecordedRequest req_;
  bool keep_alive_ = true;
  bool was_reset_ = false;
};

using Handler = std::function<void(Exchange&)>;

class TestServer {
 public:
  TestServer();
  // An HTTPS server presenting this certificate and key.
  explicit TestServer(const CertFiles& tls);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  // "http://host:port" + path ("https://" for a TLS server).
  std::string url(std::string_view host, std::string_view path) const;
  bool tls() const;
  // The handler of an exact path (the part before "?"); other paths get 404.
  void on(const std::string& path, Handler handler);
  // The handler of every path that has none of its own (a stand-in that
  // routes by itself); without one such paths get 404.
  void otherwise(Handler handler);
  // Ends a kept connection on which no request came for `after`, as a
  // server past its keep-alive time does: `notice` (an answer nobody asked
  // for, such as a 408 with "Connection: close"; may be empty) is sent, then
  // the connection is closed (over TLS with its close_notify alert).
  void idle_close(std::chrono::milliseconds after, std::string notice = "");
  // Runs as each connection is made (after its TLS handshake), before any
  // request is read: a server that speaks first. The exchange's request is
  // empty but for its connection's number.
  void on_connect(Handler greeting);
  // Whether the log keeps request bodies (default true); a benchmark that
  // sends gigabytes turns it off, and handlers still see every body.
  void log_bodies(bool keep);
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view path) const;
  int hits(std::string_view path) const;

 private:
  friend class Exchange;
  void start();
  void serve(int fd, int id);  // one connection's requests, on its own thread
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Ready-made handlers.
namespace handlers {
using core::http::Headers;
Handler status(int code, std::string body = "", Headers headers = {{"Content-Type", "text/html"}});
// The n-th call is answered by steps[n]; the last step repeats.
Handler sequence(std::vector<Handler> steps);
Handler redirect(int code, std::string location);
Handler retry_after(int code, std::string seconds);
// The request's headers as a JSON object of lists, for checks by eye.
Handler echo_headers();
// The body in pieces of `piece` bytes with `gap` between them.
Handler trickle(std::string body, std::size_t piece, std::chrono::milliseconds gap);
// Headers promising `declared` bytes, the first part of them, then nothing.
Handler stall(std::string first_part, std::size_t declared);
// A TCP reset instead of an answer, or after `first_part` of a body.
Handler reset(std::string first_part = "");
// These bytes as the whole answer, then the connection closes: a header
// block cut short, a bad status line, an oversized field.
Handler raw(std::string bytes);
// A bot-protection browser-check page (403, "cf-mitigated: challenge").
Handler challenge();
// A gzip body of a few kilobytes that inflates to `inflated` zero bytes.
Handler gzip_bomb(std::size_t inflated);
}  // namespace handlers

// The gzip stream of `n` zero bytes (built without holding them).
std::string gzip_zeros(std::size_t n);

}  // namespace vekra_test::farm
