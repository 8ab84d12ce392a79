// Pieces of core::http's libcurl set-up shared by the single-request client
// (http.cpp) and the client on the event loop (http_multi.cpp). Private to
// the core: modules use core/http.h and core/http_multi.h.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"

namespace core::http::detail {

// The longest a kept HTTP/1.x connection may have sat idle and still carry
// the next request, when its server stated no Keep-Alive timeout (with
// one, that timeout is the bound). Past it the request goes on a new
// connection: servers and the boxes on the way (NAT gateways, firewalls)
// drop idle connections, often without a word, and a request sent on one
// would wait for an answer that never comes.
inline constexpr double kReuseIdle = 4;
// A GET or HEAD sent on a kept connection with nothing else on it whose
// answer has not begun after this many seconds (or four times the slowest
// start of an answer seen from that origin, when that is longer) is sent
// again at once on a new connection: the kept one may have died silently.
inline constexpr double kReuseAnswerWait = 2;

// The seconds a server keeps an idle connection, as its "Keep-Alive:
// timeout=N" field states; none without a readable one.
std::optional<double> keep_alive_timeout(const std::vector<Header>& headers);

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Throws InvalidHeader for a bad name, or a value holding CR, LF or NUL.
void check_headers(const Headers& headers);
// Refuses what neither client sends: a method other than GET, HEAD and POST,
// and header names or values that could add a header. `who` names the
// client in the message.
void check_request(const Request& req, const char* who);
List make_list(const std::vector<std::string>& items);

// The state of one hop's transfer, shared with curl's callbacks.
// The head read so far is its HeadState (status, version, fields).
struct Transfer : HeadState {
  const Request* req = nullptr;
  CURL* handle = nullptr;
  bool follow = false;
  bool discard = false;  // a redirect about to be followed: body not kept
  std::string body;
  std::size_t decoded = 0;
  const char* failure = nullptr;  // our own reason for stopping the transfer
  bool truncated = false;         // stopped at the cap on purpose (Request::truncate)
  bool head_request = false;      // the hop asks with HEAD: its answer has no body
  bool idempotent = false;        // the hop asks with GET or HEAD: it may be sent again
  // An HTTP/1.x answer whose head does not frame its body exactly
  // (keeps_connection): its connection is closed after it.
  bool closes = false;
  // A chunked HTTP/1.x answer: libcurl is asked to tell (through its debug
  // text) of bytes past its last chunk, which it drops unread.
  bool chunked = false;
  // Bytes came past the end of an answer in the read of its last bytes (its
  // last chunk, or its declared length on a connection it closes; libcurl's
  // debug text told): its connection is out of step.
  bool leftover = false;
  std::exception_ptr thrown;
  // The read time-out: the last moment bytes moved (or the connection was
  // not made yet), and the byte counts seen then.
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t last_down = 0, last_up = 0;
  // A byte of the answer (of its head or body) came.
  bool answer_began = false;
  // On a reused connection: the seconds its answer may take to begin (0:
  // the read time-out alone). Past them the transfer ends with `stale`.
  double reuse_wait = 0;
  bool stale = false;

  // Called once the final answer's fields are in, before any body byte; it
  // may change cap, keep and sink, or set failure to end the transfer.
  std::function<void(Transfer&)> on_head;
  std::size_t cap = 0;  // decoded bytes; 0 = none (reset() takes req->max_body)
  bool keep = true;     // append the body (or hand it to req->on_data)
  std::function<void(std::string_view)> sink;  // sees every decoded piece

  // Ready for a new hop.
  void reset();
};

// The options every hop of a request shares (protocols, TLS, decoding,
// time-outs, callbacks into `t`, host mapping).
void set_common(CURL* h, const Request& req, Transfer& t, char* errbuf, curl_slist* resolve, curl_slist* connect_to);
List header_list(const Headers& headers, const std::string& method);
void set_method(CURL* h, const std::string& method, std::string_view body);
const char* version_name(long v);
// Throws the core::Error for a transfer that ended badly: our own reason
// (t.failure, t.thrown) first, else curl's code.
[[noreturn]] void fail(const Transfer& t, int rc, const std::string& url, const char* errbuf);
// Throws ProtocolError when the connection ended before the blank line that
// closes the answer's header block (a status line and some fields, then
// nothing): such an answer is a failed fetch, never an empty 200.
void check_head_ended(const Transfer& t, const std::string& url);

// Where the hops of one request run, for run_request: a handle of their
// own or a pool's kept one (core::http::request), or a loop's client's
// transfers (Client::request).
struct Carrier {
  virtual ~Carrier() = default;
  // A handle for the request to `key` (keep_key), ready for set_common.
  virtual Easy take(const std::string& key) = 0;
  // Its options beyond set_common.
  virtual void set_up(CURL* h) = 0;
  // Runs one hop; its CURLcode.
  virtual int perform(CURL* h, Transfer& t) = 0;
  // Whether the connection of the hop just done may carry the next request
  // (its socket into *fd).
  virtual bool keeps(const Transfer& t, curl_socket_t* fd) = 0;
  // After the final answer, when keeps said so: the handle and its key.
  // `keep_for`: the seconds it may sit idle and still be reused.
  virtual void give_back(Easy, const std::string&, curl_socket_t, double /*keep_for*/) {}
};
// One request, redirects followed as Request says, its hops on `carrier`;
// `who` names the client in the messages of a refused request.
Response run_request(const Request& req, Carrier& carrier, const char* who);
// The key of a request's connections: its origin, and whether ALPN is
// offered (libcurl would give a no-ALPN request a connection made with it).
std::string keep_key(const std::string& url, const Request& req);

// The process's TLS session cache: a share object (under locks, for any
// thread) that the kept connections of both clients resume sessions from.
CURLSH* tls_sessions();

// Whether a hop that ended with `rc` failed on a reused connection (`h`
// made none) before any byte of its answer came (a reset, the end of the
// stream, a time-out, or no first byte in the reuse wait), or was answered
// with a 408 that closes it (the server ended it as idle as the request
// went out). Such a request (GET or HEAD alone: nothing a server may have
// acted on) is sent again on a new connection; the kept one had died.
bool died_on_reuse(CURL* h, const Transfer& t, int rc);
// Ready for the same hop again on a new connection.
void again_fresh(CURL* h, Transfer& t);

// Whether an idle connection's socket has bytes waiting, or its peer has
// closed it (or it is no socket): either way no later request may go on it,
// since the next bytes read would not be that request's answer.
bool spoiled(curl_socket_t fd);

}  // namespace core::http::detail
