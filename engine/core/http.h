// Single HTTP requests over libcurl's easy interface.
//
// request(Request) sends one request (GET, HEAD, POST, PUT, PATCH or DELETE;
// the last four send Request::body, or the file Request::body_file read
// while it is sent, from its first byte on every hop) and returns the
// final Response, or throws core::Error whose kind is one of `kind::...`
// below and whose message is curl's own text where curl gave one.
//   - Only http and https; TLS 1.2 at least; peer and host name are always
//     verified, against Request::ca_file, else $SSL_CERT_FILE, else the
//     system store. HTTP/2 is used over TLS when the server offers it
//     (unless Request::http2 or Request::alpn says otherwise).
//   - Redirects are followed here, one hop at a time (never by curl), up to
//     max_redirects. Each hop's headers are rebuilt: Authorization, Cookie,
//     Proxy-Authorization, Host and every name in secret_headers are dropped
//     for good once a hop goes to another host, another port, or from https
//     to http (http -> https on the default ports keeps them). 303, and 301
//     or 302 after a POST, continue as GET without the body.
//   - Bodies are decoded (gzip, deflate, br, zstd) and the cap max_body is
//     measured on decoded bytes, so a compression bomb stops at the cap.
//   - on_data, when set, receives the final body in decoded pieces instead
//     of Response::body; returning false aborts the transfer ("Aborted").
//   - With Request::pool, connections are kept between requests (see Pool);
//     without, each request has a connection of its own, closed after it.
// Thread-safety: request() may run on any number of threads at once; each
// call has its own easy handle. init() sets libcurl up once per process;
// request() calls it itself, so calling init() first is optional.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::http {

// The kind names of core::Error thrown by request().
namespace kind {
inline constexpr const char* kReadTimeout = "ReadTimeout";        // no data, or total time spent
inline constexpr const char* kConnectTimeout = "ConnectTimeout";  // no connection in time
inline constexpr const char* kConnectError = "ConnectError";      // refused, unreachable
inline constexpr const char* kNameResolutionError = "NameResolutionError";
inline constexpr const char* kTLSError = "TLSError";              // handshake failed
inline constexpr const char* kCertificateError = "CertificateError";  // not trusted, wrong name, expired
inline constexpr const char* kReadError = "ReadError";            // connection reset mid-exchange
inline constexpr const char* kProtocolError = "ProtocolError";    // malformed or cut-short answer
inline constexpr const char* kTooManyRedirects = "TooManyRedirects";
inline constexpr const char* kInvalidURL = "InvalidURL";          // also a redirect to another scheme
inline constexpr const char* kInvalidHeader = "InvalidHeader";    // CR, LF or NUL in a header
inline constexpr const char* kTooLarge = "TooLarge";              // decoded body above max_body
inline constexpr const char* kAborted = "Aborted";                // on_data returned false, or cancel true
inline constexpr const char* kRequestError = "RequestError";      // any other transfer failure
}  // namespace kind

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// Header fields in the order they came, repeated names kept; look-ups ignore
// the case of names.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> list) : list_(list) {}
  explicit Headers(std::vector<Header> list) : list_(std::move(list)) {}

  void add(std::string name, std::string value);
  // Replaces every field of that name with one.
  void set(const std::string& name, std::string value);
  void remove(std::string_view name);

  // The first value of that name.
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> get_all(std::string_view name) const;
  bool has(std::string_view name) const;

  const std::vector<Header>& list() const { return list_; }
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

 private:
  std::vector<Header> list_;
};

// How long a kept connection may wait for its next request before it is
// closed.
inline constexpr double kKeepIdle = 10;

struct Request;
struct Response;
class Client;

// Connections kept for the requests of one run (a crawl's robots.txt,
// sitemaps and probes; the extra requests after it), on any threads:
//   - request() with Request::pool takes a connection kept for the
//     request's origin (scheme, host, port, and whether ALPN is offered) or
//     opens one, and gives it back after the answer when it may carry the
//     next request: an HTTP/2 connection always; an HTTP/1.x one only after
//     an answer whose head framed its end exactly (keeps_connection) and
//     past whose end no byte is waiting, nor when it is taken again. A
//     failed request (a contradictory length, a body cut short, a reset, a
//     time-out) closes its connection: nothing read after a doubt about
//     where an answer ends is taken as another request's answer.
//   - TLS sessions are resumed across the pool's connections of one origin.
//   - A connection idle for `idle` seconds is closed (by a thread of the
//     pool's own), and every kept one when the pool is destroyed.
//   - While it rides a loop's client (ride), its requests go on that
//     client's connections instead (Client::request), so the requests of a
//     crawl beside its pages (robots.txt, sitemaps, probes) take the
//     connections the pages keep warm rather than keep one of their own
//     idle between them; they must then be made on that loop's thread.
// A pool must outlive the requests that use it.
class Pool {
 public:
  explicit Pool(double idle = kKeepIdle);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // New connections opened by the pool's requests so far.
  long connections() const;
  // Connections kept idle now.
  std::size_t idle() const;
  // Closes every idle connection now (and the ridden client's).
  void close_idle();
  // From now on the requests go on `client`'s connections (see
  // Client::request), until stop_riding(client) or ride(another).
  void ride(Client* client);
  void stop_riding(const Client* client);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend Response request(const Request& req);
};

struct Request {
  std::string method = "GET";  // GET, HEAD, POST, PUT, PATCH or DELETE
  std::string url;
  Headers headers;
  std::string body;  // sent with POST, PUT and PATCH, and with DELETE when not empty
  // A file sent as the body instead (body must be empty): streamed, never
  // held in memory whole, its size declared from the file system. A file
  // that cannot be opened throws std::system_error.
  std::string body_file;
  // More header names (beyond Authorization, Cookie, Proxy-Authorization)
  // that must never follow a redirect to another origin.
  std::vector<std::string> secret_headers;

  bool follow_redirects = true;
  int max_redirects = 10;
  // True: a direct connection, whatever proxy the environment names
  // (http_proxy, https_proxy, all_proxy).
  bool direct = false;

  double connect_timeout = 10;  // seconds to connect, TLS handshake included
  double read_timeout = 30;     // seconds without any data before giving up
  double total_timeout = 0;     // seconds for the whole hop; 0 = no limit
  // Asked about once a second while the transfer runs (also while no byte
  // arrives); true ends it at once with the kind Aborted. A stop request of
  // the caller reaches a transfer in flight this way.
  std::function<bool()> cancel;

  // The connection: HTTP/2 is asked for through TLS ALPN ("h2" and
  // "http/1.1") when both are true; http2 false offers "http/1.1" alone;
  // alpn false sends no ALPN extension at all (so HTTP/1.1). A connection
  // of another kind already open is not reused for it. fresh_connect opens
  // a new connection whatever is open.
  bool http2 = true;
  bool alpn = true;
  bool fresh_connect = false;

  std::size_t max_body = std::size_t{64} << 20;  // decoded bytes; 0 = no cap
  // Past max_body: false fails with TooLarge; true keeps the first max_body
  // bytes, ends the transfer at once and answers with Response::truncated.
  bool truncate = false;
  std::function<bool(std::string_view)> on_data;
  // Called once with the status and fields of the final answer (not of a
  // redirect that is followed), before any of its body reaches on_data; a
  // throw ends the transfer and reaches the caller of request().
  std::function<void(int status, const Headers& headers)> on_head;
  // Called with the size of each line of a head as it arrives (of every
  // answer, a redirect's too), before on_head: a caller judging how fast a
  // transfer moves sees a head that trickles in, which moves no body byte.
  // A throw ends the transfer and reaches the caller of request().
  std::function<void(std::size_t bytes)> on_head_bytes;
  // Client::fetch: called each time the request went out on a connection
  // (some of its bytes were sent), the first time and each time the client
  // sends it again on its own on a new connection (a kept one that died
  // under it or stayed silent past its wait, an answer out of step), so a
  // caller counts every request made for an address. A request stopped
  // before it went out, or whose connection was never made, is not one.
  std::function<void()> on_sent;

  // Host mapping and trust for loopback tests: curl's "host:port:address"
  // entries, "host:port:connect-host:connect-port" entries, and a CA file
  // used instead of $SSL_CERT_FILE.
  std::vector<std::string> resolve;
  std::vector<std::string> connect_to;
  std::string ca_file;

  // Kept connections (see Pool); none: a connection for this request alone.
  Pool* pool = nullptr;
  // With a pool a Client rides (Client::request): the answer is handed on
  // at once, numbered as Client::fetch numbers its answers
  // (Response::answer), rather than once its kept connection showed it is
  // in step; the client's on_settled hook names it later, standing or not.
  // For answers only kept for later (a site's files beside its pages), so
  // that a run of them is not held up by the wait after each. An answer
  // reached through redirects on kept connections is still waited on.
  bool settle_later = false;
};

struct Redirect {
  std::string url;  // the address that answered with the redirect
  int status = 0;
};

struct Response {
  int status = 0;
  std::string url;           // the final address
  std::string http_version;  // "1.0", "1.1", "2" or "3"
  Headers headers;
  std::string body;          // decoded; empty when on_data took it
  bool truncated = false;    // the body stopped at max_body (Request::truncate)
  std::vector<Redirect> redirects;  // the hops followed, in order
  // Client::fetch (and Client::request with Request::settle_later): the
  // number of an answer given on a kept HTTP/1.x connection after that
  // connection's first (0 for any other answer).
  // Such an answer may turn out later to be another request's, and the
  // client's on_settled hook then names it (Client::on_settled).
  long answer = 0;
  // Client::fetch for a client that compares last answers: its answer came
  // first on a new connection and bytes nobody asked for followed it, and
  // so again on another new connection: it cannot be told for its
  // request's own.
  bool in_doubt = false;
};

void init();

Response request(const Request& req);

// Whether the system's resolver finds an address for the host name (or the
// host is an address itself). Blocks as long as the resolver does.
bool resolves(const std::string& host);

// The media type of a Content-Type value: the text before its first ";"
// (the parameters), white space stripped, lower-cased unless lower is false
// ("Text/HTML; charset=UTF-8" gives "text/html").
std::string media_type(std::string_view content_type, bool lower = true);

// The reading of an answer's head, as both clients do it on every header
// line libcurl hands over. Pure: no transfer, no socket, so it can be fed
// any bytes.
struct HeadState {
  int status = 0;
  bool http1 = false;   // the last status line read was HTTP/1.0 or HTTP/1.1
  bool http11 = false;  // ... and it was HTTP/1.1
  bool headers_done = false;  // the blank line that ends the final answer's head came
  std::vector<Header> headers;  // the final answer's fields (an interim 1xx answer's are dropped)
};
enum class HeadLine {
  kStatus,   // a status line: the fields read so far are dropped
  kField,    // a field, or a folded continuation of the last one
  kEnd,      // the blank line that ends the final answer's head
  kIgnored,  // a trailer field after the body, a blank line after a 1xx, a line without a colon
};
// Reads one line (its line ending included or not) into `head`.
HeadLine read_head_line(HeadState& head, std::string_view line);
// Throws ProtocolError when the Content-Length fields, or the list in one
// field, give differing lengths (or something other than a length): where
// the body ends cannot be told. A list of one length repeated is that
// length; with a Transfer-Encoding the length does not frame the body.
// `where` is the address named in the message.
void check_length_fields(const std::vector<Header>& headers, std::string_view where);
// The length the first Content-Length field declares, or nullopt when there
// is none or it starts with no digit.
std::optional<std::size_t> declared_length(const std::vector<Header>& headers);
// Whether an answer with this head may leave its HTTP/1.1 connection open
// for the next request: only when the head frames its body exactly, so the
// connection's next byte is the next answer's first. An HTTP/1.1 answer
// without "Connection: close" whose body is a single "chunked" coding (and
// no Content-Length beside it), or has one Content-Length, or has no body
// (a HEAD request; 204 or 304 without a length above 0). Anything else
// (HTTP/1.0, a body read until the connection closes, another coding, a
// Content-Length beside a Transfer-Encoding) closes it.
bool keeps_connection(const HeadState& head, bool head_request);

// The rules above, exposed for their tests.
// Whether secret headers may go along from `from` to the redirect target `to`.
bool keeps_secrets(std::string_view from, std::string_view to);
// The method of the next hop after `status` answered a `method` request.
std::string redirect_method(int status, const std::string& method);
// The kind name for a libcurl result code; `connected` tells a time-out
// after the connection was made from one before it.
std::string error_kind(int curl_code, bool connected);

}  // namespace core::http
