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
//     an answer whose head framed its end exactly (keeps_connection). A
//     failed request (a contradictory length, a body cut short, a reset, a
//     time-out) closes its connection. Answers are handed on as they come.
//     Which kept connection may carry the next request, which answers
//     stand, which are in doubt and which are asked again at once (a
//     server that sent an answer nobody asked for puts its connection out
//     of step, every later answer there one request late), what a notice
//     of the server's is, and the reuse limits learned per origin (the
//     slowest start of an answer, the idle seen to survive) are the rules
//     of the client's Ledger (core/http_ledger.h), one per client: this
//     file feeds it what libcurl reports (a socket opened or closed, the
//     look before a request goes out, an answer's head, a transfer's end)
//     and acts on its verdicts. An answer in doubt carries its number
//     (Response::answer) until its connection shows whether it is in step,
//     and on_settled names it then; an out-of-step connection's origin
//     then gets its requests one to a new connection each, asked with
//     "Connection: close", for the client's life. A GET or HEAD that fails
//     on a kept connection before any byte of its answer came (a reset,
//     the end of the stream, a time-out, or no answer begun within the
//     ledger's wait: the connection died silently) is sent again at once
//     on a new one, and is not the request's failure. A client's transfers
//     ride only the connections it made.
//     The first connection to an origin is made alone: a request that
//     finds none of its origin's free waits while another request is
//     making it, until that request's answer head came (5 seconds at
//     most), so that every connection after it resumes the TLS session
//     (the process's session cache, shared with core::http::Pool) rather
//     than make a full handshake; after that, new connections are made
//     side by side.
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
//   - A GET or HEAD over TLS offering HTTP/2 that gets nothing at all
//     ("Empty reply from server") has its server asked, once per keep_key
//     and on a thread of its own, whether it pushes although pushes are
//     refused (once with pushes allowed, then refused again); if it does,
//     such requests fail with ProtocolError saying so.
// No cookies are kept or sent (no cookie engine), whatever the server sets.
// Thread-safety: a Client belongs to its loop's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/http_ledger.h"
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
  // the client's transfers in flight move on. Its caller uses the answer at
  // once, so an answer given on a kept HTTP/1.x connection after its first
  // is handed on only once that connection showed it is in step, waited on
  // as look_over waits: one in doubt is asked again on a new connection,
  // whose answer is the one given (with Request::on_data: ProtocolError).
  // With Request::settle_later it is handed on at once with its number
  // (Response::answer), for on_settled to name later.
  Response request(const Request& req);

  Loop& loop() { return loop_; }
  // New connections opened by this client's transfers so far.
  long connections() const { return connections_; }
  // Closes the idle connections its transfers opened (their sockets are
  // shut; libcurl drops them when it next looks at them or when the loop
  // ends) and its no-ALPN pool.
  void close_idle();

  // Told, on the loop's thread, what became of answers given on kept
  // HTTP/1.x connections after their connection's first (their
  // Response::answer numbers): out_of_step, they may be other requests'
  // answers and are to be asked again; otherwise their connection ended
  // in step and they stand.
  using Settled = std::function<void(const std::vector<long>& answers, bool out_of_step)>;
  void on_settled(Settled hook) { on_settled_ = std::move(hook); }
  // Whether this answer (Response::answer) ended its kept connection with
  // nothing there to tell whether it is its request's: the caller asks the
  // request again on a new connection (Request::fresh_connect), compares,
  // and tells compared() whether the two answers agree; until then the
  // connection's answers stay in doubt. When they differ, its connection
  // was out of step (on_settled names its answers).
  bool to_compare(long answer) const { return ledger_.comparing(answer); }
  // Asks for that comparison from now on (the caller then tells compared()
  // of every answer to_compare names); without it, such answers stand by
  // what their connections show.
  // A client that does so also numbers the first answer of a connection
  // (a page's: bytes that follow it unasked take it back), and asks a first
  // answer followed so once more on a new connection (Response::in_doubt).
  void compare_last_answers() {
    ledger_.compare_last_answers(true);
    ledger_.number_first_answers(true);
    pages_ = true;
  }
  void compared(long answer, bool agree);
  // Reads every idle kept connection of this client for bytes nobody asked
  // for, and tells on_settled what it found: for the end of a run of
  // requests, so that a late answer is found before the answers are used.
  // A connection that gave answers after its first is waited on for as
  // long as its server took at most to begin an answer, and half as long
  // again (5 seconds at most): a connection one answer late has the last
  // request's own answer still to come. `beside` (may be empty) runs once
  // at the start of that wait: requests asked at once (Client::request)
  // that would otherwise go out after it go out while it runs, and the
  // wait ends no later for them.
  Task<void> look_over(std::function<void()> beside = {});
  // One look over the idle kept connections, with no wait: what they show
  // now settles them (on_settled). What they do not show yet is left to the
  // next look_over, whose wait runs from each connection's last page answer:
  // for the end of a run of requests that more runs follow.
  void look_now();
  // Whether the requests to this URL's origin go one to a new connection
  // each (its server sent answers nobody asked for on a kept one).
  bool one_a_connection(const Request& req) const;
  // The origins (scheme://host:port) whose requests go so.
  std::set<std::string> one_a_connection_origins() const;

 private:
  void idle_later();
  void watch_later();
  // Hands the findings on this client's connections to on_settled.
  void deliver();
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
  // The keys whose requests go one to a new connection each.
  std::set<std::string> one_a_connection_;
  Settled on_settled_;
  Loop::TimerId watch_timer_ = 0;
  // What its connections have carried and the rules they are judged by.
  Ledger ledger_;
  bool pages_ = false;  // compare_last_answers was asked for
  // By key (keep_key), whether its server pushes over HTTP/2 although
  // pushes are refused: asked once, when a request of it first got nothing,
  // so a site whose every page fails so costs two requests more in all.
  std::map<std::string, std::shared_future<bool>> push_asks_;
};

}  // namespace core::http
