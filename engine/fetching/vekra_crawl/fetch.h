// Fetching the crawled site: the shared pace (polite), the crawl's page
// fetcher (Fetcher), the response both fetchers give (Resp) and the errors
// that stop a crawl (UserStop, ChallengeStop, Halted).
//
// The cooperative model. The crawl has one core::Loop (core/loop.h), driven
// by the crawl run on its one thread; each per-URL worker is a core::Task on
// it. Fetcher::get(url) is a Task too: `auto [resp, ms] = co_await
// f.get(url);`. Inside it every wait (the pace, a refusal's back-off, the
// offline wait) is a loop timer, and the request itself is a transfer on the
// loop's libcurl multi handle, so while one worker waits the others run and
// up to four requests are in flight on one HTTP/2 connection, or on up to
// four kept HTTP/1.1 connections (core::http::Client says when one is
// reused and when it is closed). Nothing in
// the Fetcher blocks the thread. Workers take turns on the pace: each get
// reserves the next free slot of SITE_CLOCK (the even schedule of 1/rps,
// catch_up_slot) before it sleeps, so the asked pace holds exactly however
// many wait at once, time lost in a pause is won back, and no window of
// WINDOW_S carries more than the pace plus one request; polite() on another
// thread (the sitemap walk, the probes) reserves on the same clock.
//
// Fetcher::get:
//   - waits for its slot (and any back-off or offline hold), testing `stop`
//     at least every 0.5 s: a stop while it waits raises UserStop;
//   - sends GET with hdrs(url, Accept) (ACCEPT_HTML for pages, "*/*" for
//     resources), gzip/deflate/br accepted and decoded, no cookies, no
//     redirect followed, `timeout` seconds to connect and without data;
//   - keeps text-like bodies (text/*, XHTML, XML, JSON, JavaScript, JSON-LD)
//     up to 50 MiB of decoded bytes (more: a TooLarge error, never a cut
//     page); other bodies are only counted and hashed (Resp::size, sha1);
//   - refusals (403, 429, 503, or a 4xx/5xx answer that vendor() pins on a
//     bot-protection service): the first one from the start site tries the
//     connection without ALPN (try_no_alpn); then "@WAIT" lines and a
//     growing back-off before the next request; the sixth in a row, or a
//     challenge page on the start URL, raises ChallengeStop with the
//     diagnosis. 429 and 503 also halve the pace. A Retry-After from the
//     start site's origin beyond RETRY_AFTER_WAIT_MAX raises ChallengeStop
//     at once (come_back_later): nothing more is asked;
//   - failed connections to the start site's origin (refused, reset, name
//     look-up, connect time-out, TLS) are counted the same way; the sixth
//     raises ChallengeStop with the evidence "host: <reason>" (a TLS
//     failure's diagnosis names its cause: vekra_access::tls_failure). A
//     request that timed out after its connection was made (a stalled or
//     trickling URL) is that URL's failure: it reaches the caller at once,
//     is not counted and holds no other request. When the origin, having
//     answered before, stops answering at all (origin_gone: no connection
//     can be made to it), the crawl is offline: every request is held
//     ("@OFFLINE", and once a line saying the site stopped answering and
//     the crawl waits for it) and asked again every OFFLINE_RETRY seconds,
//     uncounted, until the origin answers. Only the origin itself decides this, never
//     the machine's interfaces or routes, so a crawl of a loopback or
//     intranet site on a machine without a default route is judged as any;
//   - other errors (core::Error, kinds of core/http.h) reach the caller;
//   - when the requests go out slower than the pace while every worker is
//     at work (the answers take too long for `workers` requests in flight),
//     on_change hears the pace reached, the rate the requests went out at
//     over the last seconds, and why ("asked 50 a second, reaching 18: the
//     server's answers take 200 ms"), and again once the pace holds; the
//     asked pace stays;
//   - an answer on a kept connection that turned out later to be another
//     request's (core::http::Client::on_settled) is named by taken_back():
//     its URL is to be fetched again, which then goes on a new connection;
//   - a kept connection's last answer may be checked by asking its request
//     again on a new connection: the check replaces it only when it proves
//     a slip (alike_answers), and a check refused, failed or reset tells
//     nothing (a 429 or 503 then slows the pace as it asks, uncounted);
//   - an answer that came first on a new connection with bytes nobody
//     asked for behind it, and so again once asked on another, is given
//     with Resp::in_doubt.
// Thread-safety: a Fetcher belongs to the loop's thread. polite() may be
// called from any thread (SITE_CLOCK has its own lock).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/http.h"
#include "core/http_multi.h"
#include "core/json.h"
#include "core/loop.h"
#include "core/task.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

// The most decoded bytes of a text-like body.
inline constexpr std::size_t TEXT_CAP = std::size_t{50} << 20;
// Refusals or failed connections in a row that stop the crawl.
inline constexpr int REFUSALS_MAX = 6;
// Seconds between the requests that ask an origin that stopped answering
// whether it is back.
inline constexpr double OFFLINE_RETRY = 5;

// The response of either fetcher.
struct Resp {
  Resp() = default;
  // For the browser fetcher: is_redirect for 300 to 399 with a Location.
  Resp(int status, core::http::Headers headers, std::string content = {});

  int status_code = 0;
  core::http::Headers headers;  // ordered (name, value) pairs, repeats kept
  std::string content;          // decoded body bytes; empty when not kept
  bool is_redirect = false;
  std::size_t size = 0;      // decoded body bytes, kept or not
  std::string sha1;          // 40 lower-case hex digits of the decoded body; empty for none
  std::string url;           // the address answered (the final one for site_get)
  std::string http_version;  // "1.1", "2", ... ("" from the browser)
  long answer = 0;           // its number on a kept connection (Response::answer); 0 for none
  bool in_doubt = false;     // it cannot be told for its request's own (Response::in_doubt)

  // The first value of a header, names compared without case.
  std::optional<std::string> get(std::string_view name) const { return headers.get(name); }
};

// Whether two answers to one request agree in what a slip changes: status,
// media type, Location, size class, and an HTML page's title and
// canonical (a page that changes at every ask keeps them).
bool alike_answers(const Resp& a, const Resp& b);

// Whether a Content-Type names a text-like body that is kept.
bool text_like(std::string_view content_type);

// Whether a transfer is too slow, judged as curl's --speed-limit LOW_SPEED
// --speed-time `window` judges it: its speed (the bytes of the last sixth of
// the window, curl's five seconds of thirty, over that span) stayed below
// LOW_SPEED for the whole window, on end, from the first byte given (got).
// So whatever came before a silence (an early hint, a head and the start of
// a body flushed at once) neither counts against the answer nor keeps it
// alive past the span: a server that works a while and then sends the rest
// at a few kilobytes a second is read whole, and one that trickles is given
// up within one window. A transfer silent for `stall` seconds or more (when
// given) is never called too slow: that is a stall, the read time-out's to
// judge (and ask again), whichever of the two the transfer's progress happens
// to look at first. `now` is the monotonic clock unless given.
class LowSpeed {
 public:
  explicit LowSpeed(double window, double stall = 0) : window_(window), stall_(stall), span_(window / 6) {}
  void got(std::size_t n, std::optional<double> now = std::nullopt);
  // The head has ended: the silence before the body's first byte (a server
  // may send its head at once and its body only once made) is left out of
  // the window, which goes on over head and body as one, and is not judged
  // here at all (the read time-out judges it).
  void body_begins() { gap_ = started_; }
  bool too_slow(std::optional<double> now = std::nullopt);
  std::size_t total() const { return total_; }

 private:
  // Drops the pieces older than the span and notes whether the speed is
  // below LOW_SPEED now.
  void judge(double now);
  double window_;
  double stall_;
  double span_;
  bool started_ = false;
  bool gap_ = false;
  double first_ = 0, last_ = 0;
  double slow_since_ = -1;  // since when the speed stayed below LOW_SPEED; -1: it is not
  // The bytes of the span, in pieces gathered a little apart: (when, bytes).
  std::deque<std::pair<double, std::size_t>> recent_;
  std::size_t recent_bytes_ = 0, total_ = 0;
};

// The window over which a page's or a resource's answer must keep LOW_SPEED,
// for a read time-out of `read_timeout` seconds: longer than it, so that a
// body that stalls outright still ends as a read time-out first (and is
// asked again), and curl's 30 seconds at the crawl's read time-out of 25.
double low_speed_window(double read_timeout);

// A page or a resource whose head or body came too slowly to finish
// (LowSpeed): given up on, and not asked again, since asking again only
// trickles again.
struct TooSlow : core::Error {
  static constexpr const char* KIND = "TooSlow";
  explicit TooSlow(const std::string& message) : core::Error(KIND, message) {}
};

struct UserStop : core::Error {
  UserStop() : core::Error("UserStop", "the crawl is stopping") {}
};

struct ChallengeStop : core::Error {
  explicit ChallengeStop(core::Json d);
  core::Json diagnosis;
};

// Stopped sitemap reading.
struct Halted : core::Error {
  explicit Halted(const std::string& message = {}) : core::Error("Halted", message) {}
};

// The seconds of requests the pace reached is measured over.
inline constexpr double REACH_S = 5.0;

// The most seconds of lost pace the fetcher wins back after a pause.
inline constexpr double CATCH_UP_S = 1.0;
// The window the cap on requests counts in: a second and a little more, so
// the moments another clock stamps (the server's log) stay within the cap.
inline constexpr double WINDOW_S = 1.01;

// Reserves the next slot of `clock` for a fetcher with the pace `interval`
// at the moment `now` (the lock held by the caller): on the even schedule,
// winning back at most CATCH_UP_S of lost time at a little above the pace.
double catch_up_slot(SiteClock& clock, double now, double interval);

// Waits until 1/max(rps, 0.1) seconds (rps 0 or none: 0.1) have passed since
// the clock's last paced request, through `sleep`, then stamps the clock.
// Without `sleep` the thread sleeps in short steps and, once `stop` says
// stop, returns at once (false): at a slow pace the wait is ten seconds,
// which a SIGTERM must not sit out. True when the wait ended on time.
using SleepFn = std::function<void(double)>;
inline constexpr double POLITE_STEP = 0.1;
bool polite(SiteClock& clock, std::optional<double> rps, const SleepFn& sleep = {},
            const std::function<bool()>& stop = {});

// The seconds a Retry-After header asks to wait: whole seconds, or an HTTP
// date less `now` (the wall clock); none without a readable header.
std::optional<double> asked_wait(const core::http::Headers& headers, double now);

// The diagnosis that stops a crawl when the site (`host`, answering
// `status`) asks to wait `seconds`, beyond RETRY_AFTER_WAIT_MAX: the
// refusal's own diagnosis with its evidence saying so and when to resume,
// and the members retry_after (seconds) and resume_after (ISO time, UTC).
core::Json come_back_later(core::Json diagnosis, const std::string& host, int status, double seconds, double now);

// The words for a host that stopped answering, from an error text
// ("the domain does not resolve", "no response before the timeout", "the
// TLS connection failed", else "no response (the connection failed)").
std::string vekra_access_reason(std::string_view why);

class Fetcher {
 public:
  using OnChange = std::function<void(double rps, const std::string& why)>;
  using Stop = std::function<bool()>;

  // `proc` gives the request identity (REQ), the connection choice (TLS),
  // the platforms seen and SITE_CLOCK; it must outlive the Fetcher. Throws
  // core::Error "ValueError" when the user agent or a secret header value
  // holds CR or LF.
  // While it lives, proc's pool rides its client (core::http::Pool::ride):
  // robots.txt, the sitemaps and the probes go on the connections its pages
  // keep, on the loop's thread.
  Fetcher(core::Loop& loop, Process& proc, double rps, double timeout = 25, OnChange on_change = {},
          Stop stop = {});
  ~Fetcher();
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // (response, elapsed whole milliseconds of the request itself).
  // `kind` "html" asks with ACCEPT_HTML, any other with "*/*".
  core::Task<std::pair<Resp, long>> get(std::string url, std::string kind = "html");

  // After `refused` answered `url` on the usual connection: asks again on a
  // new connection without ALPN. When that answer is no refusal, the crawl
  // switches (TLS.alpn false) and TLS.on_switch gets the note. The new
  // answer, or nullopt when the request failed.
  core::Task<std::optional<Resp>> try_no_alpn(std::string url, const Resp& refused, std::string kind = "html");

  // The diagnosis of a refused answer (vekra_access::diagnose, or one of
  // its own), with "shopify" added to "next" on a Shopify site.
  core::Json refusal(const Resp& resp) const;

  double rps;       // the current pace
  double interval;  // 1 / rps
  // The crawl's start URL: a challenge page there stops the crawl at once.
  std::string start_url;
  // Test seam: adjusts every request (host mapping, trust).
  std::function<void(core::http::Request&)> prepare;
  // Test seam: every back-off and offline wait lasts its seconds times
  // this (the lines printed keep the nominal seconds).
  double time_scale = 1.0;
  // The most seconds one request may take in all.
  double deadline = PAGE_DEADLINE;

  long connections() const { return client_.connections(); }
  // Closes the connections kept idle (the crawl's fetching is over).
  void close_idle() { client_.close_idle(); }
  // Reads the kept connections for bytes nobody asked for (Client::look_over),
  // running `beside` at the start of its wait.
  core::Task<void> look_over(std::function<void()> beside) { return client_.look_over(std::move(beside)); }
  // The same look with no wait, for a pass that more passes follow
  // (Client::look_now).
  void look_now() { client_.look_now(); }
  // The URLs whose answers turned out not to be theirs since the last call:
  // a kept connection went out of step after giving them.
  std::vector<std::string> taken_back() { return std::exchange(taken_back_, {}); }
  // Whether an answer of the site's other requests (Resp::answer of a
  // site_get asked with settle_later) turned out not to be theirs.
  bool answer_taken_back(long answer) const { return others_taken_back_.contains(answer); }
  // The origins (scheme://host:port) asked one request to a connection.
  std::set<std::string> one_a_connection() const { return client_.one_a_connection_origins(); }
  // The requests the last get() of `url` sent, every one that went out (one
  // the HTTP client sent again on a new connection, a check of a kept
  // connection's last answer, a try without ALPN), taken once: 0 after.
  long take_sent(const std::string& url);

  // The most requests the crawl has in flight at once (its workers): with
  // the answer time, the most the pace can reach.
  int workers = 4;
  // While the answers are too slow for the pace, what is said about it
  // ("asked 50 a second, reaching 18: the server's answers take 200 ms"),
  // with the pace reached by the last answer; empty while the pace holds.
  const std::string& short_of_pace() const { return short_of_pace_; }

 private:
  core::Task<void> wait_until(double when);
  core::Task<void> take_slot();
  void hold_offline(const std::string& url);
  void origin_answers();
  core::Task<Resp> send(const std::string& url, const std::string& kind, bool alpn);
  // A check of a kept connection's last answer (send).
  core::Task<std::optional<Resp>> check(const std::string& url, const std::string& kind, bool alpn);
  // One request; `fresh`: on a new connection.
  core::Task<Resp> ask(const std::string& url, const std::string& kind, bool alpn, bool fresh);
  void set_pace(double r, const std::string& why);
  void answered(const Resp& r, long ms);
  void tell_reach(long ms);
  double refused(const Resp& r);  // returns the back-off in seconds
  void slowed_by(const Resp& r);  // a check answered 429 or 503
  [[noreturn]] void connection_failed(const core::Error& e);

  core::Loop& loop_;
  Process& proc_;
  core::http::Client client_;
  double start_rps_;
  double timeout_;
  OnChange on_change_;
  Stop stop_;
  double hold_until_ = 0;  // no request before this monotonic time
  int refusals_ = 0;       // refusals in a row
  int failures_ = 0;       // failed connections in a row
  int calm_ = 0;           // calm answers since the last change of pace
  std::vector<long> first_ms_;  // the first 10 response times
  std::deque<long> last_ms_;    // the last 10 since the last change of pace
  std::deque<double> sent_;     // when the requests of the last WINDOW_S went out
  std::deque<double> went_;     // when the requests of the last REACH_S seconds went out
  // By number (Response::answer), the URLs of answers given on kept
  // connections and not settled yet; those found out of step.
  std::unordered_map<long, std::string> answers_;
  std::vector<std::string> taken_back_;
  std::set<long> others_taken_back_;  // numbers of answers out of step that were no page's
  std::unordered_map<std::string, long> sent_for_;  // by URL, the requests its get() sent (take_sent)
  std::deque<long> reach_ms_;   // the last answer times, for the pace reached
  double told_reach_ = 0;       // the pace last said to be reached (0: none said)
  int since_told_ = 0;          // answers since then
  int asking_ = 0;              // calls of get() not ended yet
  int most_asking_ = 0;         // the most of them at once so far
  std::string short_of_pace_;
  bool origin_answered_ = false;  // the start site's origin answered in this crawl
  double offline_since_ = -1;     // loop time the origin stopped answering; -1: it answers
  double offline_next_ = 0;       // when the next "@OFFLINE" line is due
};

// Whether a failed request to the crawled origin (an error of `kind`, of
// core/http.h) means the origin stopped answering, which holds the crawl as
// offline: no connection could be made to it (its name did not resolve, the
// connection was refused or unreachable, or did not come in time) although
// it answered earlier in this crawl. A failure after the connection was
// made (a reset, a TLS failure, a slow answer) is the origin answering.
bool origin_gone(std::string_view kind, bool answered_before);

}  // namespace vekra_crawl
