#include "core/http.h"
#include "core/http_detail.h"
#include "core/http_multi.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>

#include "core/errors.h"
#include "core/text.h"
#include "core/url.h"

namespace core::http {

namespace detail {

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// RFC 9110 token characters for field names.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c >= 'a' && c <= 'z') continue;
    if (c >= 'A' && c <= 'Z') continue;
    if (c >= '0' && c <= '9') continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

void check_headers(const Headers& headers) {
  for (const Header& h : headers) {
    if (!is_token(h.name))
      throw Error(kind::kInvalidHeader, "not a valid header name: \"" + h.name + "\"");
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw Error(kind::kInvalidHeader, "the value of header " + h.name + " holds a line break or NUL");
  }
}

void check_request(const Request& req, const char* who) {
  if (req.method != "GET" && req.method != "HEAD" && req.method != "POST" && req.method != "PUT" &&
      req.method != "PATCH" && req.method != "DELETE")
    throw std::invalid_argument(std::string(who) + " supports GET, HEAD, POST, PUT, PATCH and DELETE, not " +
                                req.method);
  if (!req.body_file.empty() && (req.method == "GET" || req.method == "HEAD" || !req.body.empty()))
    throw std::invalid_argument(std::string(who) + ": a body file goes with POST, PUT, PATCH or DELETE and no body");
  check_headers(req.headers);
}

List make_list(const std::vector<std::string>& items) {
  curl_slist* l = nullptr;
  for (const std::string& s : items) {
    curl_slist* n = curl_slist_append(l, s.c_str());
    if (!n) {
      curl_slist_free_all(l);
      throw std::bad_alloc();
    }
    l = n;
  }
  return List(l);
}

void touch(Transfer& t) { t.last_activity = std::chrono::steady_clock::now(); }

void Transfer::reset() {
  static_cast<HeadState&>(*this) = HeadState{};
  discard = false;
  headers.clear();
  body.clear();
  decoded = 0;
  failure = nullptr;
  truncated = false;
  closes = false;
  chunked = false;
  leftover = false;
  cap = req ? req->max_body : 0;
  keep = true;
  last_down = last_up = 0;
  answer_began = false;
  reuse_wait = 0;
  stale = false;
  touch(*this);
}

// The effective address of the transfer, for messages.
std::string here_of(const Transfer& t) {
  char* here = nullptr;
  curl_easy_getinfo(t.handle, CURLINFO_EFFECTIVE_URL, &here);
  return here ? here : t.req->url;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* ud) {
  auto& t = *static_cast<Transfer*>(ud);
  std::size_t len = size * n;
  touch(t);
  t.answer_began = true;
  try {
    if (t.req->on_head_bytes) t.req->on_head_bytes(len);
    if (read_head_line(t, std::string_view(data, len)) == HeadLine::kEnd) {
      check_length_fields(t.headers, here_of(t));
      // A kept HTTP/1.x connection carries the next request only after an
      // answer whose end its head tells exactly; any other closes it when
      // the transfer is done. (libcurl reads the option when it is done
      // with the connection, so setting it here, before the body, holds.)
      if (t.http1 && !keeps_connection(t, t.head_request)) {
        t.closes = true;
        curl_easy_setopt(t.handle, CURLOPT_FORBID_REUSE, 1L);
      }
      // libcurl drops bytes that come past a chunked answer's last chunk in
      // the same read, and says so only in its debug text: it is asked to
      // tell for this answer (on_debug).
      if (t.http1 && !t.closes && !t.head_request &&
          std::any_of(t.headers.begin(), t.headers.end(),
                      [](const Header& x) { return text::ascii_iequals(x.name, "transfer-encoding"); })) {
        t.chunked = true;
        curl_easy_setopt(t.handle, CURLOPT_VERBOSE, 1L);
      }
      // So it does for bytes past the declared length of an answer that
      // closes its connection (on one kept open it closes the connection,
      // which tells by itself).
      if (t.http1 && t.closes && !t.head_request && declared_length(t.headers))
        curl_easy_setopt(t.handle, CURLOPT_VERBOSE, 1L);
      t.discard = t.follow && is_redirect_status(t.status) &&
                  std::any_of(t.headers.begin(), t.headers.end(), [](const Header& x) { return text::ascii_iequals(x.name, "location"); });
      if (t.on_head) {
        t.on_head(t);
        if (t.failure) return 0;
      }
      if (!t.discard && t.req->on_head) t.req->on_head(t.status, Headers(t.headers));
    }
  } catch (...) {
    t.thrown = std::current_exception();
    return 0;
  }
  return len;
}

// libcurl's debug text, asked for a chunked answer and for one that closes
// its connection with a declared length: bytes past its end in the same
// read, which libcurl drops.
int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* ud) {
  auto& t = *static_cast<Transfer*>(ud);
  const std::string_view text(data, size);
  if (type == CURLINFO_TEXT && (text.starts_with("Leftovers after chunking") || text.starts_with("Excess found")))
    t.leftover = true;
  return 0;
}

std::size_t on_write(char* data, std::size_t size, std::size_t n, void* ud) {
  auto& t = *static_cast<Transfer*>(ud);
  std::size_t len = size * n;
  touch(t);
  t.answer_began = true;
  t.decoded += len;
  bool stop_here = false;
  if (t.cap && t.decoded > t.cap) {
    if (!t.req->truncate || t.discard) {
      t.failure = kind::kTooLarge;
      return CURL_WRITEFUNC_ERROR;
    }
    // Keep the head of this piece up to the cap, then end the transfer.
    len -= t.decoded - t.cap;
    t.decoded = t.cap;
    t.truncated = stop_here = true;
  }
  if (t.discard) return len;
  try {
    if (t.sink) t.sink(std::string_view(data, len));
    if (!t.keep) {
      // Not kept.
    } else if (t.req->on_data) {
      if (!t.req->on_data(std::string_view(data, len))) {
        t.failure = kind::kAborted;
        return CURL_WRITEFUNC_ERROR;
      }
    } else {
      t.body.append(data, len);
    }
  } catch (...) {
    t.thrown = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  if (stop_here) return CURL_WRITEFUNC_ERROR;
  return len;
}

// Called by curl at least once a second during a transfer, also while
// nothing arrives: ends it when the caller cancels it, or when no byte moved
// for read_timeout seconds.
// (curl's own low-speed limit averages over several seconds, so a stall
// after a first burst of bytes would be noticed late.)
int on_progress(void* ud, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(ud);
  if (t.req->cancel) {
    bool stop = false;
    try {
      stop = t.req->cancel();
    } catch (...) {
      t.thrown = std::current_exception();
      return 1;
    }
    if (stop) {
      t.failure = kind::kAborted;
      return 1;
    }
  }
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer == 0 || down != t.last_down || up != t.last_up) {
    t.last_down = down;
    t.last_up = up;
    touch(t);
    return 0;
  }
  std::chrono::duration<double> idle = std::chrono::steady_clock::now() - t.last_activity;
  if (t.req->read_timeout > 0 && idle.count() > t.req->read_timeout) {
    t.failure = kind::kReadTimeout;
    return 1;
  }
  // A kept connection that carries no answer yet long after the request
  // went out on it may have died silently: ended here, the request is sent
  // again on a new one (died_on_reuse).
  if (t.reuse_wait > 0 && t.idempotent && !t.answer_began && idle.count() > t.reuse_wait) {
    long made = 0;
    curl_easy_getinfo(t.handle, CURLINFO_NUM_CONNECTS, &made);
    if (made == 0) {
      t.failure = kind::kReadTimeout;
      t.stale = true;
      return 1;
    }
  }
  return 0;
}

std::string fmt_seconds(double s) {
  std::string r = std::to_string(s);
  r.erase(r.find_last_not_of('0') + 1);
  if (r.back() == '.') r.pop_back();
  return r;
}

long to_ms(double seconds) {
  if (seconds <= 0) return 0;
  return static_cast<long>(std::ceil(seconds * 1000));
}

const char* version_name(long v) {
  switch (v) {
    case CURL_HTTP_VERSION_1_0: return "1.0";
    case CURL_HTTP_VERSION_1_1: return "1.1";
    case CURL_HTTP_VERSION_2_0: return "2";
    case CURL_HTTP_VERSION_3: return "3";
    default: return "";
  }
}

void setopt_ok(CURLcode rc, const char* what) {
  if (rc != CURLE_OK)
    throw Error(kind::kRequestError, std::string("libcurl refused the option ") + what + ": " + curl_easy_strerror(rc));
}

#define SET(h, opt, val) setopt_ok(curl_easy_setopt((h), opt, (val)), #opt)

// TLS session tickets kept beyond libcurl's own cache, which holds the last
// one of each peer: a TLS 1.3 server sends two after a full handshake and
// one after each resumed one, and OpenSSL offers a ticket it has resumed a
// handshake with no more, so connections made side by side each take a
// ticket of their own from here (the newest first), and the ones no
// connection has taken yet are kept for the next. With two tickets for
// more connections than that, the ones begun while none is left would make
// full handshakes; they offer a copy of the last ticket handed out instead
// (kept unused, as `spare`), which a server with stateless tickets resumes
// again and a server that takes each ticket once answers with a full
// handshake, as it would without one. By origin key; a few a key, a
// bounded number of keys.
struct Tickets {
  struct Key {
    std::deque<SSL_SESSION*> fresh;  // not offered yet, oldest first
    SSL_SESSION* spare = nullptr;    // a copy of the last one handed out
  };
  std::mutex m;
  std::map<std::string, Key> by_key;
  std::deque<std::string> order;  // keys, oldest first
  static constexpr std::size_t kPerKey = 8, kKeys = 64;

  Tickets() = default;
  Tickets(const Tickets&) = delete;
  Tickets& operator=(const Tickets&) = delete;
  // The sessions still held go back to OpenSSL at exit (the cache is made
  // once OpenSSL is in use, so it is let go before OpenSSL's own cleanup).
  ~Tickets() {
    std::lock_guard g(m);
    for (auto& [key, k] : by_key) drop(k);
    by_key.clear();
    order.clear();
  }

  static void drop(Key& k) {
    for (SSL_SESSION* x : k.fresh) SSL_SESSION_free(x);
    k.fresh.clear();
    if (k.spare) SSL_SESSION_free(k.spare);
    k.spare = nullptr;
  }
  void put(const std::string& key, SSL_SESSION* s) {
    std::lock_guard g(m);
    auto [it, added] = by_key.try_emplace(key);
    if (!added) std::erase(order, key);
    order.push_back(key);  // the latest to get a ticket goes last
    auto& q = it->second.fresh;
    q.push_back(s);
    while (q.size() > kPerKey) {
      SSL_SESSION_free(q.front());
      q.pop_front();
    }
    while (order.size() > kKeys) {
      drop(by_key[order.front()]);
      by_key.erase(order.front());
      order.pop_front();
    }
  }
  // A ticket the caller owns (one reference), or none.
  SSL_SESSION* take(const std::string& key) {
    std::lock_guard g(m);
    auto it = by_key.find(key);
    if (it == by_key.end()) return nullptr;
    Key& k = it->second;
    if (k.fresh.empty()) return k.spare ? SSL_SESSION_dup(k.spare) : nullptr;
    SSL_SESSION* s = k.fresh.back();
    k.fresh.pop_back();
    // The copy is made before the handshake that spends `s`.
    if (SSL_SESSION* copy = SSL_SESSION_dup(s)) {
      if (k.spare) SSL_SESSION_free(k.spare);
      k.spare = copy;
    }
    return s;
  }
};
Tickets& tickets() {
  static Tickets t;
  return t;
}
int ticket_index() {
  static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return i;
}
using NewSession = int (*)(SSL*, SSL_SESSION*);
int curl_new_session_index() {
  static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return i;
}
const std::string* key_of(SSL* ssl) {
  return static_cast<const std::string*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ticket_index()));
}
// A new ticket: kept here, and handed to libcurl's own cache as before.
int on_new_session(SSL* ssl, SSL_SESSION* session) {
  if (const std::string* key = key_of(ssl); key && SSL_SESSION_is_resumable(session)) {
    SSL_SESSION_up_ref(session);
    tickets().put(*key, session);
  }
  auto curls = reinterpret_cast<NewSession>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), curl_new_session_index()));
  return curls ? curls(ssl, session) : 0;
}
// As a connection's first handshake starts: a ticket no other connection
// took, when there is one (else a copy of the last one taken), instead of
// the one libcurl's cache gave. A later handshake on it (a TLS 1.2
// renegotiation) keeps its session.
void on_tls_info(const SSL* ssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_START) || !SSL_in_before(ssl)) return;
  SSL* s = const_cast<SSL*>(ssl);
  const std::string* key = key_of(s);
  if (!key) return;
  if (SSL_SESSION* t = tickets().take(*key)) {
    SSL_set_session(s, t);
    SSL_SESSION_free(t);
  }
}
// The trust a request's peers are verified against: Request::ca_file, else
// $SSL_CERT_FILE, else the system's (empty).
std::string trust_of(const Request& req) {
  if (!req.ca_file.empty()) return req.ca_file;
  const char* env = std::getenv("SSL_CERT_FILE");
  return env && *env ? env : "";
}
// The key of the tickets of a hop to `url`: its origin and the trust its
// handshake was verified against (a resumed handshake is not verified
// again), in one lasting copy: a connection's TLS context outlives the
// transfer that made it.
void* ticket_key(const std::string& url, const Request& req) {
  static std::mutex m;
  static std::set<std::string> keys;
  std::string key = keep_key(url, req) + "\ntrust " + trust_of(req);
  std::lock_guard g(m);
  return const_cast<std::string*>(&*keys.insert(std::move(key)).first);
}
CURLcode on_ssl_ctx(CURL*, void* ctx, void* key) {
  auto* c = static_cast<SSL_CTX*>(ctx);
  SSL_CTX_set_ex_data(c, ticket_index(), key);
  SSL_CTX_set_ex_data(c, curl_new_session_index(), reinterpret_cast<void*>(SSL_CTX_sess_get_new_cb(c)));
  SSL_CTX_sess_set_new_cb(c, on_new_session);
  SSL_CTX_set_info_callback(c, on_tls_info);
  return CURLE_OK;
}

// Options that stay the same on every hop of one request.
void set_common(CURL* h, const Request& req, Transfer& t, char* errbuf, curl_slist* resolve,
                curl_slist* connect_to) {
  SET(h, CURLOPT_NOSIGNAL, 1L);
  SET(h, CURLOPT_ERRORBUFFER, errbuf);
  SET(h, CURLOPT_PROTOCOLS_STR, "http,https");
  SET(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  SET(h, CURLOPT_FOLLOWLOCATION, 0L);
  SET(h, CURLOPT_VERBOSE, 0L);
  SET(h, CURLOPT_DEBUGFUNCTION, on_debug);
  SET(h, CURLOPT_DEBUGDATA, &t);
  if (req.direct) SET(h, CURLOPT_PROXY, "");
  SET(h, CURLOPT_HTTP_VERSION, static_cast<long>(req.http2 && req.alpn ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
  SET(h, CURLOPT_SSL_ENABLE_ALPN, req.alpn ? 1L : 0L);
  // Without ALPN: no TLS session resumed from (or kept for) connections that
  // offered it; this also keeps those connections apart in curl's cache.
  if (!req.alpn) SET(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  if (req.alpn) {
    SET(h, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
    SET(h, CURLOPT_SSL_CTX_DATA, ticket_key(req.url, req));
  }
  if (req.fresh_connect) SET(h, CURLOPT_FRESH_CONNECT, 1L);
  SET(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  SET(h, CURLOPT_SSL_VERIFYPEER, 1L);
  SET(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca = trust_of(req);
  if (!ca.empty()) {
    // The given file is the whole trust store: the system folder is not
    // consulted as well.
    SET(h, CURLOPT_CAINFO, ca.c_str());
    SET(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  SET(h, CURLOPT_ACCEPT_ENCODING, "");
  SET(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  SET(h, CURLOPT_CONNECTTIMEOUT_MS, to_ms(req.connect_timeout));
  SET(h, CURLOPT_TIMEOUT_MS, to_ms(req.total_timeout));
  SET(h, CURLOPT_NOPROGRESS, 0L);
  SET(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  SET(h, CURLOPT_XFERINFODATA, &t);
  SET(h, CURLOPT_HEADERFUNCTION, on_header);
  SET(h, CURLOPT_HEADERDATA, &t);
  SET(h, CURLOPT_WRITEFUNCTION, on_write);
  SET(h, CURLOPT_WRITEDATA, &t);
  if (resolve) SET(h, CURLOPT_RESOLVE, resolve);
  if (connect_to) SET(h, CURLOPT_CONNECT_TO, connect_to);
}

List header_list(const Headers& headers, const std::string& method) {
  std::vector<std::string> lines;
  for (const Header& h : headers)
    // "Name;" is curl's spelling of a field sent with an empty value.
    lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  // No "Expect: 100-continue" round trip before a body.
  if ((method == "POST" || method == "PUT" || method == "PATCH") && !headers.has("expect")) lines.push_back("Expect:");
  return make_list(lines);
}

void set_method(CURL* h, const std::string& method, std::string_view body) {
  SET(h, CURLOPT_HTTPGET, 1L);
  // A handle is reused across hops: a method word of an earlier hop goes.
  SET(h, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  if (method == "HEAD") {
    SET(h, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || method == "PUT" || method == "PATCH" || (method == "DELETE" && !body.empty())) {
    // PUT, PATCH and DELETE send their body the way POST does, under their
    // own word.
    SET(h, CURLOPT_POST, 1L);
    // Never a null pointer: libcurl would read the body from a callback.
    SET(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    SET(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (method != "POST") SET(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "DELETE") {
    SET(h, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
}

#undef SET

bool is_secret(std::string_view name, const Request& req) {
  for (const char* s : {"authorization", "cookie", "proxy-authorization", "host"})
    if (text::ascii_iequals(name, s)) return true;
  for (const std::string& s : req.secret_headers)
    if (text::ascii_iequals(name, s)) return true;
  return false;
}

// Whether a transfer's own failure is `k`. The texts are compared, not their
// addresses: a constant's literal may sit at another address in each file
// that uses it (a sanitizer build merges none of them).
bool failed_as(const Transfer& t, const char* k) { return t.failure && std::strcmp(t.failure, k) == 0; }

[[noreturn]] void fail(const Transfer& t, int rc, const std::string& url, const char* errbuf) {
  if (t.thrown) std::rethrow_exception(t.thrown);
  if (failed_as(t, kind::kTooLarge))
    throw Error(kind::kTooLarge, "the body of " + url + " is larger than the cap of " + std::to_string(t.cap) +
                                     " bytes (after decoding)");
  if (failed_as(t, kind::kAborted)) throw Error(kind::kAborted, "the transfer of " + url + " was stopped");
  if (failed_as(t, kind::kReadTimeout))
    throw Error(kind::kReadTimeout, "no data from " + url + " for " + fmt_seconds(t.req->read_timeout) + " seconds");
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  const bool connected = pretransfer > 0;
  std::string k = error_kind(rc, connected);
  std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(static_cast<CURLcode>(rc));
  // After the connection, these codes come from the server's answer: a
  // field too large for curl to keep, a status line it cannot read.
  if (connected && rc == CURLE_OUT_OF_MEMORY)
    throw Error(kind::kProtocolError, "the header block of " + url + " is too large to read");
  if (connected && rc == CURLE_UNSUPPORTED_PROTOCOL)
    throw Error(kind::kProtocolError, "the answer of " + url + " is not an HTTP answer (" + msg + ")");
  if (k == kind::kInvalidURL) msg += ": " + url;
  // A connection that breaks once the answer's head came says nothing of
  // the server's reach: it is that answer that is broken.
  if (k == kind::kReadError && t.headers_done)
    throw Error(kind::kProtocolError, "the answer of " + url + " broke off after its head (" + msg + ")");
  // A certificate refused while a write failed (the server gone before the
  // refusal's alert went out) keeps the write's text ("Send failure:
  // Broken pipe"): the certificate's own verify result says what it was.
  if (k == kind::kCertificateError && text::lower(msg).find("certificate") == std::string::npos) {
    long verify = X509_V_OK;
    curl_easy_getinfo(t.handle, CURLINFO_SSL_VERIFYRESULT, &verify);
    if (verify != X509_V_OK) msg = std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verify);
  }
  throw Error(k, msg);
}

void check_head_ended(const Transfer& t, const std::string& url) {
  if (!t.headers_done)
    throw Error(kind::kProtocolError, "the answer of " + url + " ended inside its header block");
}

namespace {

std::array<std::mutex, CURL_LOCK_DATA_LAST + 1>& share_locks() {
  static std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> locks;
  return locks;
}
void lock_data(CURL*, curl_lock_data data, curl_lock_access, void*) {
  share_locks()[static_cast<std::size_t>(data) % share_locks().size()].lock();
}
void unlock_data(CURL*, curl_lock_data data, void*) {
  share_locks()[static_cast<std::size_t>(data) % share_locks().size()].unlock();
}

}  // namespace

CURLSH* tls_sessions() {
  static CURLSH* share = [] {
    init();
    CURLSH* sh = curl_share_init();
    if (!sh) throw std::runtime_error("libcurl could not make a TLS session cache");
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &lock_data);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &unlock_data);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return sh;
  }();
  return share;
}

bool died_on_reuse(CURL* h, const Transfer& t, int rc) {
  if (!t.idempotent || t.thrown || t.truncated) return false;
  if (t.answer_began) {
    // A 408 that closes the connection: the server ended it as idle while
    // the request went out, and answered none.
    if (rc != CURLE_OK || t.failure || !t.headers_done || !t.http1 || t.status != 408 || !t.closes) return false;
  } else if (t.failure) {
    if (!failed_as(t, kind::kReadTimeout)) return false;
  } else {
    switch (static_cast<CURLcode>(rc)) {
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
      case CURLE_GOT_NOTHING:
        break;
      default:
        return false;
    }
  }
  long made = 0;
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made);
  return made == 0;
}

void again_fresh(CURL* h, Transfer& t) {
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
  t.reset();
}

bool spoiled(curl_socket_t fd) {
  if (fd == CURL_SOCKET_BAD) return true;
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0 || n == 0) return true;
  return !(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

}  // namespace detail

using namespace detail;

HeadLine read_head_line(HeadState& head, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim 1xx answer came before, or this is the
    // first line. Only the last answer's fields are kept.
    head.headers.clear();
    head.headers_done = false;
    head.http1 = line.starts_with("HTTP/1.");
    head.http11 = line.starts_with("HTTP/1.1");
    std::size_t sp = line.find(' ');
    head.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return HeadLine::kStatus;
  }
  if (line.empty()) {
    if (head.status < 200 || head.headers_done) return HeadLine::kIgnored;
    head.headers_done = true;
    return HeadLine::kEnd;
  }
  // Trailer fields after the body are not part of the answer's headers.
  if (head.headers_done) return HeadLine::kIgnored;
  if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
    // An obsolete folded continuation of the previous field.
    std::size_t i = line.find_first_not_of(" \t");
    Header& last = head.headers.back();
    last.value += ' ';
    if (i != std::string_view::npos) last.value += line.substr(i);
    return HeadLine::kField;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return HeadLine::kIgnored;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  std::size_t b = value.find_first_not_of(" \t");
  value = b == std::string_view::npos ? std::string_view() : value.substr(b);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  head.headers.push_back({std::string(name), std::string(value)});
  return HeadLine::kField;
}

// RFC 9112 6.3: curl would take the first number of a list, or the last
// field, where the lengths differ.
void check_length_fields(const std::vector<Header>& headers, std::string_view where) {
  std::optional<std::string_view> length;
  bool bad = false;
  std::string seen;
  for (const Header& h : headers) {
    if (text::ascii_iequals(h.name, "transfer-encoding")) return;
    if (!text::ascii_iequals(h.name, "content-length")) continue;
    seen += (seen.empty() ? "" : ", ") + h.value;
    std::string_view rest = h.value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item.empty()) continue;
      if (item.find_first_not_of("0123456789") != std::string_view::npos) {
        bad = true;
        continue;
      }
      const std::size_t nz = item.find_first_not_of('0');
      item = nz == std::string_view::npos ? std::string_view("0") : item.substr(nz);
      if (length && *length != item) bad = true;
      length = item;
    }
  }
  if (!bad) return;
  throw Error(kind::kProtocolError, "the answer of " + std::string(where) + " gives contradictory Content-Length values (" +
                                        text::cut(seen, 80) + "): where its body ends cannot be told");
}

std::optional<double> detail::keep_alive_timeout(const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    if (!text::ascii_iequals(h.name, "keep-alive")) continue;
    for (const std::string& field : text::split(h.value, ",")) {
      const std::string item = text::strip(field, " \t");
      const std::size_t eq = item.find('=');
      if (eq == std::string::npos || !text::ascii_iequals(std::string_view(item).substr(0, eq), "timeout")) continue;
      const std::string value = item.substr(eq + 1);
      char* end = nullptr;
      const double n = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || !(n >= 0) || !std::isfinite(n)) return std::nullopt;
      return n;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> declared_length(const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    if (!text::ascii_iequals(h.name, "content-length")) continue;
    char* end = nullptr;
    unsigned long long n = std::strtoull(h.value.c_str(), &end, 10);
    if (end == h.value.c_str()) return std::nullopt;
    return static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

namespace {

// Whether a comma-separated field value holds this token (case ignored).
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (text::ascii_iequals(text::strip(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool keeps_connection(const HeadState& head, bool head_request) {
  if (!head.headers_done || !head.http11) return false;
  int codings = 0, lengths = 0;
  bool chunked = false;
  for (const Header& h : head.headers) {
    if (text::ascii_iequals(h.name, "connection") && has_token(h.value, "close")) return false;
    if (text::ascii_iequals(h.name, "transfer-encoding")) {
      ++codings;
      chunked = text::ascii_iequals(text::strip(h.value), "chunked");
    }
    if (text::ascii_iequals(h.name, "content-length")) ++lengths;
  }
  // Two framings at once is how one answer hides another: the connection
  // is not trusted past it, whatever libcurl made of it.
  if (codings && lengths) return false;
  if (head_request) return codings == 0;
  if (head.status == 204 || head.status == 304) {
    if (codings) return false;
    auto n = declared_length(head.headers);
    return !n || *n == 0;
  }
  if (codings) return codings == 1 && chunked;
  return lengths > 0 && declared_length(head.headers).has_value();
}

void Headers::add(std::string name, std::string value) {
  list_.push_back({std::move(name), std::move(value)});
}

void Headers::set(const std::string& name, std::string value) {
  remove(name);
  add(name, std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(list_, [&](const Header& h) { return text::ascii_iequals(h.name, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const {
  for (const Header& h : list_)
    if (text::ascii_iequals(h.name, name)) return h.value;
  return std::nullopt;
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> out;
  for (const Header& h : list_)
    if (text::ascii_iequals(h.name, name)) out.push_back(h.value);
  return out;
}

bool Headers::has(std::string_view name) const {
  return std::any_of(list_.begin(), list_.end(), [&](const Header& h) { return text::ascii_iequals(h.name, name); });
}

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl could not be initialised");
  });
}

std::string media_type(std::string_view content_type, bool lower) {
  const std::string t = text::strip(content_type.substr(0, content_type.find(';')));
  return lower ? text::lower(t) : t;
}

bool keeps_secrets(std::string_view from, std::string_view to) {
  auto a = url::origin(from), b = url::origin(to);
  if (!a || !b || a->host != b->host) return false;
  if (a->scheme == b->scheme) return a->port == b->port;
  // An upgrade to https on the standard ports stays with the same site.
  return a->scheme == "http" && b->scheme == "https" && a->port == 80 && b->port == 443;
}

std::string redirect_method(int status, const std::string& method) {
  if (status == 303) return method == "HEAD" ? "HEAD" : "GET";
  if ((status == 301 || status == 302) && method == "POST") return "GET";
  return method;
}

std::string error_kind(int curl_code, bool connected) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OK: return "";
    case CURLE_UNSUPPORTED_PROTOCOL: return connected ? kind::kProtocolError : kind::kInvalidURL;
    case CURLE_URL_MALFORMAT: return kind::kInvalidURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kind::kNameResolutionError;
    case CURLE_COULDNT_CONNECT: return kind::kConnectError;
    case CURLE_OPERATION_TIMEDOUT: return connected ? kind::kReadTimeout : kind::kConnectTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR: return kind::kCertificateError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return kind::kTLSError;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return kind::kReadError;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING: return kind::kProtocolError;
    case CURLE_TOO_MANY_REDIRECTS: return kind::kTooManyRedirects;
    case CURLE_ABORTED_BY_CALLBACK: return kind::kAborted;
    case CURLE_OUT_OF_MEMORY: return connected ? kind::kProtocolError : kind::kRequestError;
    default: return kind::kRequestError;
  }
}

namespace {

// A request body read from a file while it is sent; every hop starts again
// at the file's first byte, and so does a rewind that libcurl asks for.
struct BodyFile {
  std::FILE* f = nullptr;
  curl_off_t size = 0;
  ~BodyFile() {
    if (f) std::fclose(f);
  }
  static size_t read(char* buf, size_t size, size_t n, void* self) {
    auto* b = static_cast<BodyFile*>(self);
    const size_t got = std::fread(buf, 1, size * n, b->f);
    if (got == 0 && std::ferror(b->f)) return CURL_READFUNC_ABORT;
    return got;
  }
  static int seek(void* self, curl_off_t offset, int origin) {
    auto* b = static_cast<BodyFile*>(self);
    return fseeko(b->f, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }
};

void open_body_file(BodyFile& b, const std::string& path) {
  b.f = std::fopen(path.c_str(), "rb");
  if (!b.f) throw std::system_error(errno, std::generic_category(), "cannot read the body file " + path);
  struct stat st {};
  if (::fstat(fileno(b.f), &st) != 0 || !S_ISREG(st.st_mode))
    throw std::system_error(errno ? errno : EINVAL, std::generic_category(), "the body file " + path + " is no file");
  b.size = static_cast<curl_off_t>(st.st_size);
}

void set_body_file(CURL* h, BodyFile& b, const std::string& method) {
  std::rewind(b.f);
  setopt_ok(curl_easy_setopt(h, CURLOPT_POST, 1L), "CURLOPT_POST");
  setopt_ok(curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr)), "CURLOPT_POSTFIELDS");
  setopt_ok(curl_easy_setopt(h, CURLOPT_READFUNCTION, &BodyFile::read), "CURLOPT_READFUNCTION");
  setopt_ok(curl_easy_setopt(h, CURLOPT_READDATA, &b), "CURLOPT_READDATA");
  setopt_ok(curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &BodyFile::seek), "CURLOPT_SEEKFUNCTION");
  setopt_ok(curl_easy_setopt(h, CURLOPT_SEEKDATA, &b), "CURLOPT_SEEKDATA");
  setopt_ok(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, b.size), "CURLOPT_POSTFIELDSIZE_LARGE");
  if (method != "POST") setopt_ok(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()), "CURLOPT_CUSTOMREQUEST");
}

}  // namespace

// The pool's idle connections: each one the connection cache of an easy
// handle of its own (at most one connection in it), so a handle and its
// connection are used by one thread at a time; the TLS sessions are the
// process's cache (tls_sessions), which both clients share under its locks.
struct Pool::Impl {
  struct Kept {
    Easy easy;
    std::string key;
    curl_socket_t fd = CURL_SOCKET_BAD;
    std::chrono::steady_clock::time_point since;
    double keep_for = kReuseIdle;  // seconds it may sit idle and be reused
  };

  explicit Impl(double idle_s)
      : idle(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(idle_s))),
        share(tls_sessions()) {}
  ~Impl() {
    {
      std::lock_guard g(m);
      stopping = true;
    }
    cv.notify_all();
    if (reaper.joinable()) reaper.join();
  }

  // The newest idle handle kept for `key` whose connection is still clean,
  // or a new handle on the TLS session cache.
  Easy take(const std::string& key) {
    for (;;) {
      Kept k;
      {
        std::lock_guard g(m);
        auto it = std::find_if(kept.rbegin(), kept.rend(), [&](const Kept& x) { return x.key == key; });
        if (it == kept.rend()) break;
        k = std::move(*it);
        kept.erase(std::next(it).base());
      }
      // Bytes that came while it was idle, or its server closed it, or
      // idle past the time its server (or a box on the way) keeps it.
      const std::chrono::duration<double> sat = std::chrono::steady_clock::now() - k.since;
      if (sat.count() <= k.keep_for && !spoiled(k.fd)) return std::move(k.easy);
    }
    Easy e(curl_easy_init());
    if (!e) throw std::runtime_error("libcurl could not make a transfer handle");
    if (curl_easy_setopt(e.get(), CURLOPT_SHARE, share) != CURLE_OK)
      throw std::runtime_error("libcurl refused the TLS session cache");
    return e;
  }

  void give_back(Easy easy, std::string key, curl_socket_t fd, double keep_for) {
    std::vector<Kept> dropped;
    {
      std::lock_guard g(m);
      kept.push_back({std::move(easy), std::move(key), fd, std::chrono::steady_clock::now(), keep_for});
      // A few origins at a time: past that the oldest are closed.
      while (kept.size() > kMaxKept) {
        dropped.push_back(std::move(kept.front()));
        kept.erase(kept.begin());
      }
      if (!reaper.joinable()) reaper = std::thread([this] { reap(); });
    }
    cv.notify_all();
  }

  // Closes the connections idle for `idle`, until the pool goes.
  void reap() {
    std::unique_lock g(m);
    while (!stopping) {
      const auto now = std::chrono::steady_clock::now();
      std::vector<Kept> old;
      for (auto it = kept.begin(); it != kept.end();) {
        if (now - it->since >= idle) {
          old.push_back(std::move(*it));
          it = kept.erase(it);
        } else {
          ++it;
        }
      }
      if (!old.empty()) {
        g.unlock();
        old.clear();
        g.lock();
        continue;
      }
      if (kept.empty()) {
        cv.wait(g);
      } else {
        const auto first =
            std::min_element(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.since < b.since; });
        cv.wait_until(g, first->since + idle);
      }
    }
  }

  Client* rider() const {
    std::lock_guard g(m);
    return client;
  }

  static constexpr std::size_t kMaxKept = 16;
  const std::chrono::steady_clock::duration idle;
  CURLSH* share = nullptr;
  mutable std::mutex m;
  std::condition_variable cv;
  std::vector<Kept> kept;
  std::thread reaper;
  bool stopping = false;
  std::atomic<long> connections{0};
  Client* client = nullptr;  // whose connections the requests ride (Pool::ride)
};

Pool::Pool(double idle) : impl_(std::make_unique<Impl>(idle)) {}
Pool::~Pool() = default;
long Pool::connections() const { return impl_->connections.load(); }
std::size_t Pool::idle() const {
  std::lock_guard g(impl_->m);
  return impl_->kept.size();
}
void Pool::close_idle() {
  std::vector<Impl::Kept> all;
  {
    std::lock_guard g(impl_->m);
    all.swap(impl_->kept);
  }
  if (Client* c = impl_->rider()) c->close_idle();
}
void Pool::ride(Client* client) {
  std::lock_guard g(impl_->m);
  impl_->client = client;
}
void Pool::stop_riding(const Client* client) {
  std::lock_guard g(impl_->m);
  if (impl_->client == client) impl_->client = nullptr;
}

std::string detail::keep_key(const std::string& url, const Request& req) {
  auto o = url::origin(url);
  return (o ? url::origin_key(*o) : url) + (req.alpn ? "" : " no-alpn");
}

namespace {

// Whether the connection of the hop just done may carry the next request:
// always over HTTP/2; over HTTP/1.x when the head framed the answer's end
// (else libcurl closed it already) and no byte waits past that end.
bool reusable(const Transfer& t, curl_socket_t* fd) {
  curl_socket_t s = CURL_SOCKET_BAD;
  curl_easy_getinfo(t.handle, CURLINFO_ACTIVESOCKET, &s);
  *fd = s;
  if (s == CURL_SOCKET_BAD) return false;
  if (!t.http1) return true;
  return !t.closes && !t.leftover && !spoiled(s);
}

// The hops of a request on a handle of their own (a connection for this
// request alone, closed after it), or on one of a pool's kept handles.
struct EasyCarrier : Carrier {
  Pool::Impl* pool;
  explicit EasyCarrier(Pool::Impl* p) : pool(p) {}

  Easy take(const std::string& key) override {
    Easy easy = pool ? pool->take(key) : Easy(curl_easy_init());
    if (!easy) throw std::runtime_error("libcurl could not make a transfer handle");
    // A kept handle keeps its connection and its share; its options start anew.
    if (pool) curl_easy_reset(easy.get());
    return easy;
  }
  void set_up(CURL* h) override {
    if (!pool) return;
    // One connection in the handle's cache: the last hop's.
    setopt_ok(curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L), "CURLOPT_MAXCONNECTS");
    setopt_ok(curl_easy_setopt(h, CURLOPT_MAXAGE_CONN,
                               static_cast<long>(std::ceil(std::chrono::duration<double>(pool->idle).count()))),
              "CURLOPT_MAXAGE_CONN");
  }
  int perform(CURL* h, Transfer&) override {
    const CURLcode rc = curl_easy_perform(h);
    if (pool) {
      long made = 0;
      curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made);
      pool->connections += made;
    }
    return rc;
  }
  // Without a pool an HTTP/1.x connection carries one answer.
  bool keeps(const Transfer& t, curl_socket_t* fd) override { return pool && !t.truncated && reusable(t, fd); }
  void give_back(Easy easy, const std::string& key, curl_socket_t fd, double keep_for) override {
    pool->give_back(std::move(easy), key, fd, keep_for);
  }
};

}  // namespace

Response detail::run_request(const Request& req, Carrier& carrier, const char* who) {
  init();
  check_request(req, who);
  BodyFile file_body;
  if (!req.body_file.empty()) open_body_file(file_body, req.body_file);

  Easy easy = carrier.take(keep_key(req.url, req));
  CURL* h = easy.get();
  List resolve = make_list(req.resolve);
  List connect_to = make_list(req.connect_to);
  char errbuf[CURL_ERROR_SIZE];
  Transfer t;
  t.req = &req;
  t.handle = h;
  t.follow = req.follow_redirects;
  set_common(h, req, t, errbuf, resolve.get(), connect_to.get());
  carrier.set_up(h);

  std::string url = req.url;
  std::string method = req.method;
  // The caller's body is sent where it lies: an upload's piece is not copied.
  std::string_view body = req.body;
  Headers headers = req.headers;
  std::vector<Redirect> redirects;

  bool fresh = req.fresh_connect;
  for (;;) {
    setopt_ok(curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L), "CURLOPT_FRESH_CONNECT");
    setopt_ok(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L), "CURLOPT_FORBID_REUSE");
    t.reset();
    t.head_request = method == "HEAD";
    t.idempotent = method == "GET" || method == "HEAD";
    // The carrier may set its own wait when the request goes out.
    t.reuse_wait = kReuseAnswerWait;
    errbuf[0] = '\0';

    setopt_ok(curl_easy_setopt(h, CURLOPT_URL, url.c_str()), "CURLOPT_URL");
    if (req.alpn) setopt_ok(curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, ticket_key(url, req)), "CURLOPT_SSL_CTX_DATA");
    set_method(h, method, body);
    if (file_body.f && (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE"))
      set_body_file(h, file_body, method);
    List hdr = header_list(headers, method);
    setopt_ok(curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdr.get()), "CURLOPT_HTTPHEADER");

    int rc = carrier.perform(h, t);
    if (died_on_reuse(h, t, rc)) {
      // Once, on a new connection: not that URL's failure.
      again_fresh(h, t);
      errbuf[0] = '\0';
      rc = carrier.perform(h, t);
    }
    if (t.thrown || t.failure || (rc != CURLE_OK && !(t.truncated && rc == CURLE_WRITE_ERROR)))
      fail(t, rc, url, errbuf);
    check_head_ended(t, url);
    // The next hop goes on this connection only where a kept one could.
    curl_socket_t fd = CURL_SOCKET_BAD;
    const bool keep = carrier.keeps(t, &fd);
    fresh = t.http1 && !keep;

    long status = 0, version = 0;
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    std::string here = effective ? effective : url;

    if (t.discard) {
      char* target = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
      if (!target) throw Error(kind::kInvalidURL, "the redirect from " + here + " names no usable address");
      std::string next = target;
      if (!url::origin(next))
        throw Error(kind::kInvalidURL, "the redirect from " + here + " leads to an address that is not http or https: " + next);
      if (static_cast<int>(redirects.size()) >= req.max_redirects)
        throw Error(kind::kTooManyRedirects, "Exceeded " + std::to_string(req.max_redirects) + " redirects.");
      redirects.push_back({here, static_cast<int>(status)});
      if (!keeps_secrets(here, next)) {
        std::vector<Header> kept;
        for (const Header& x : headers)
          if (!is_secret(x.name, req)) kept.push_back(x);
        headers = Headers(std::move(kept));
      }
      std::string next_method = redirect_method(static_cast<int>(status), method);
      if (next_method != method && (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE")) {
        body = {};
        if (file_body.f) {
          std::fclose(file_body.f);
          file_body.f = nullptr;
        }
        for (const char* n : {"content-type", "content-length", "transfer-encoding"}) headers.remove(n);
      }
      method = next_method;
      url = next;
      continue;
    }

    Response r;
    r.status = static_cast<int>(status);
    r.url = here;
    r.http_version = version_name(version);
    r.headers = Headers(std::move(t.headers));
    r.body = std::move(t.body);
    r.truncated = t.truncated;
    r.redirects = std::move(redirects);
    if (keep)
      carrier.give_back(std::move(easy), keep_key(here, req), fd,
                        keep_alive_timeout(r.headers.list()).value_or(kReuseIdle));
    return r;
  }
}

Response request(const Request& req) {
  Pool::Impl* pool = req.pool ? req.pool->impl_.get() : nullptr;
  if (pool) {
    if (Client* client = pool->rider()) {
      const long before = client->connections();
      struct Count {
        Pool::Impl& pool;
        Client& client;
        long before;
        ~Count() { pool.connections += client.connections() - before; }
      } count{*pool, *client, before};
      return client->request(req);
    }
  }
  EasyCarrier carrier(pool);
  return run_request(req, carrier, "core::http::request");
}

bool resolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), "443", &hints, &res);
  if (res) ::freeaddrinfo(res);
  return rc == 0;
}

}  // namespace core::http
