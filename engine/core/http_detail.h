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
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"

namespace core::http::detail {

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
  // An HTTP/1.x answer whose head does not frame its body exactly
  // (keeps_connection): its connection is closed after it.
  bool closes = false;
  std::exception_ptr thrown;
  // The read time-out: the last moment bytes moved (or the connection was
  // not made yet), and the byte counts seen then.
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t last_down = 0, last_up = 0;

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
  virtual void give_back(Easy, const std::string&, curl_socket_t) {}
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

// Whether an idle connection's socket has bytes waiting, or its peer has
// closed it (or it is no socket): either way no later request may go on it,
// since the next bytes read would not be that request's answer.
bool spoiled(curl_socket_t fd);

}  // namespace core::http::detail
