#include "core/http_multi.h"

#include <coroutine>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "core/http_detail.h"
#include "core/text.h"
#include "core/url.h"

namespace core::http {

using namespace detail;

namespace {

// Awaits the end of one transfer on the loop; undoes it when the waiting
// task is destroyed first.
struct Await {
  Loop& loop;
  CURL* easy;
  int code = 0;
  bool pending = false;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    loop.add_transfer(easy, [this, h](int rc) {
      pending = false;
      code = rc;
      h.resume();
    });
    pending = true;
  }
  int await_resume() const noexcept { return code; }
  Await(Loop& l, CURL* e) : loop(l), easy(e) {}
  Await(const Await&) = delete;
  ~Await() {
    if (pending) loop.remove_transfer(easy);
  }
};

std::size_t content_length(const std::vector<Header>& headers, bool& known) {
  known = false;
  for (const Header& h : headers) {
    if (!text::ascii_iequals(h.name, "content-length")) continue;
    char* end = nullptr;
    unsigned long long n = std::strtoull(h.value.c_str(), &end, 10);
    if (end == h.value.c_str()) return 0;
    known = true;
    return static_cast<std::size_t>(n);
  }
  return 0;
}

// The origins ("scheme://host:port") whose server answered over HTTP/1.x,
// for every client of the process.
std::mutex http1_mutex;
std::set<std::string>& http1_origins() {
  static std::set<std::string> s;
  return s;
}

bool known_http1(const std::string& origin) {
  std::lock_guard lock(http1_mutex);
  return http1_origins().contains(origin);
}

void note_http1(const std::string& origin) {
  std::lock_guard lock(http1_mutex);
  http1_origins().insert(origin);
}

// The last look before a request goes out on its connection.
struct Prereq {
  CURL* handle = nullptr;
  std::string origin;
  bool one_answer = false;  // a new connection, closed after the answer
  bool refused = false;     // an HTTP/1.x connection was about to be used again
};

// A transfer that began before its origin was known to speak HTTP/1.x may
// have been given such a connection that already carried an answer: it is
// stopped before its request is sent, and asked again on a new connection.
int before_request(void* ud, char*, char*, int, int) {
  auto& p = *static_cast<Prereq*>(ud);
  if (p.one_answer || p.origin.empty() || !known_http1(p.origin)) return CURL_PREREQFUNC_OK;
  long made = 0;
  curl_easy_getinfo(p.handle, CURLINFO_NUM_CONNECTS, &made);
  if (made > 0) return CURL_PREREQFUNC_OK;
  p.refused = true;
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace

Client::~Client() {
  if (no_alpn_pool_) curl_share_cleanup(static_cast<CURLSH*>(no_alpn_pool_));
}

Task<Response> Client::fetch(Request req, Planner plan) {
  init();
  check_request(req, "core::http::Client");
  if (req.follow_redirects)
    throw std::invalid_argument("core::http::Client does not follow redirects: set follow_redirects to false");

  Easy easy(curl_easy_init());
  if (!easy) throw std::runtime_error("libcurl could not make a transfer handle");
  CURL* h = easy.get();
  List resolve = make_list(req.resolve);
  List connect_to = make_list(req.connect_to);
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';
  Transfer t;
  t.req = &req;
  t.handle = h;
  t.follow = false;
  set_common(h, req, t, errbuf, resolve.get(), connect_to.get());
  curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  if (!req.alpn) {
    if (!no_alpn_pool_) {
      CURLSH* sh = curl_share_init();
      if (!sh) throw std::runtime_error("libcurl could not make a connection pool");
      curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      no_alpn_pool_ = sh;
    }
    curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH*>(no_alpn_pool_));
  }
  // An HTTP/1.x connection carries one answer and is closed after it. A
  // server may send bytes past the end its answer declared (a body longer
  // than its Content-Length, a whole second answer some time later); on a
  // kept connection they would be read as the next request's answer, and
  // every later answer on it would belong to the request before. Nothing
  // the client sees can tell those bytes from a true answer once the next
  // request is out, so such a connection is never used twice. HTTP/2 frames
  // name their stream, so its connections are shared as before.
  Prereq pre;
  pre.handle = h;
  if (auto o = url::origin(req.url)) pre.origin = url::origin_key(*o);
  pre.one_answer = !req.alpn || !req.http2 || pre.origin.starts_with("http:") || known_http1(pre.origin);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, before_request);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &pre);
  t.on_head = [&plan, &pre](Transfer& x) {
    // A server offered HTTP/2 that chose HTTP/1.x (asking for HTTP/1.1
    // alone says nothing about the server).
    if (x.http1 && !pre.one_answer && !pre.origin.empty()) note_http1(pre.origin);
    if (!plan) return;
    BodyPlan p = plan(x.status, Headers(x.headers));
    x.keep = p.keep;
    if (p.max_body) x.cap = p.max_body;
    x.sink = std::move(p.sink);
    bool known = false;
    std::size_t declared = content_length(x.headers, known);
    if (known && x.cap && declared > x.cap) x.failure = kind::kTooLarge;
  };

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  set_method(h, req.method, req.body);
  List hdr = header_list(req.headers, req.method);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdr.get());

  int rc = 0;
  for (;;) {
    if (pre.one_answer) {
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    t.reset();
    errbuf[0] = '\0';
    {
      Await done(loop_, h);
      rc = co_await done;
    }
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections_ += connects;
    if (!pre.refused) break;
    pre.refused = false;
    pre.one_answer = true;
  }
  if (t.thrown || t.failure || (rc != CURLE_OK && !(t.truncated && rc == CURLE_WRITE_ERROR)))
    fail(t, rc, req.url, errbuf);
  check_head_ended(t, req.url);

  long status = 0, version = 0;
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  Response r;
  r.status = static_cast<int>(status);
  r.url = effective ? effective : req.url;
  r.http_version = version_name(version);
  r.headers = Headers(std::move(t.headers));
  r.body = std::move(t.body);
  r.truncated = t.truncated;
  co_return r;
}

}  // namespace core::http
