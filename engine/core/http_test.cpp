// core::http without a server: header look-ups, the redirect rules, the
// error kinds, and requests that fail before any answer. Requests against
// live servers are in tests/farm.
#include "core/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/errors.h"

namespace http = core::http;

namespace {

// Turns the outcome of a request into one string, so that a test can compare it in a single line:
// the kind of the core::Error thrown, or "no error" when the call returns. An exception of another
// type is not caught here and reaches the test.
std::string kind_of_request(const http::Request& req) {
  try {
    http::request(req);
  } catch (const core::Error& e) {
    return e.kind();
  }
  return "no error";
}

// A loopback port that nothing listens on: bound, read, closed.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the struct leaves sin_port at 0, which makes bind choose a free port by itself.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  // Overwrites a with the address actually bound, which is the only way to learn the port the
  // kernel chose; len must hold the buffer size on entry.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  // sin_port is in network byte order, so it is converted before it goes into a URL as a number.
  return ntohs(a.sin_port);
}

}  // namespace

TEST(HttpHeaders, LookupIgnoresCaseAndKeepsOrderAndRepeats) {
  http::Headers h{{"Set-Cookie", "a=1"}, {"Content-Type", "text/html"}, {"set-cookie", "b=2"}};
  EXPECT_EQ(h.get("content-type"), "text/html");
  // With a repeated name, get answers with the first value, while get_all returns both in the
  // order they were given.
  EXPECT_EQ(h.get("SET-COOKIE"), "a=1");
  EXPECT_EQ(h.get_all("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_FALSE(h.get("Location").has_value());
  EXPECT_FALSE(h.has("Locatio"));

  // Setting a name drops both earlier cookies, whatever their case, and appends one entry in the
  // new spelling. That takes the list from three entries to two and moves Content-Type to the
  // front.
  h.set("SET-cookie", "c=3");
  // ASSERT rather than EXPECT, because the next lines index the list and must not run on a shorter
  // one.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.list()[0], (http::Header{"Content-Type", "text/html"}));
  EXPECT_EQ(h.list()[1], (http::Header{"SET-cookie", "c=3"}));
  h.remove("content-TYPE");
  EXPECT_EQ(h.size(), 1u);
}

TEST(HttpRedirects, SecretsStayOnlyWithTheSameOrigin) {
  struct Case {
    const char* from;
    const char* to;
    bool keeps;
  } cases[] = {
      {"https://site.test/a", "https://site.test/b?x=1", true},
      {"https://site.test/a", "https://SITE.test:443/b", true},
      {"https://site.test/a", "https://other.test/a", false},
      {"https://site.test/a", "https://www.site.test/a", false},
      {"https://site.test/a", "http://site.test/a", false},  // downgrade
      {"https://site.test:8443/a", "https://site.test:9443/a", false},
      {"http://site.test/a", "https://site.test/a", true},  // upgrade on default ports
      {"http://site.test:8080/a", "https://site.test:8443/a", false},
      {"http://site.test:8080/a", "http://site.test:8080/b", true},
      {"https://site.test/a", "not a url", false},
      {"https://user@site.test/", "https://site.test.evil.test/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(http::keeps_secrets(c.from, c.to), c.keeps) << c.from << " -> " << c.to;
}

// 301, 302 and 303 turn a POST into a GET, while 307 and 308 repeat the method. HEAD stays HEAD
// even after a 303, so a redirect never makes it fetch a body.
TEST(HttpRedirects, MethodOfTheNextHop) {
  struct Case {
    int status;
    const char* method;
    const char* next;
  } cases[] = {
      {301, "POST", "GET"}, {302, "POST", "GET"}, {303, "POST", "GET"}, {307, "POST", "POST"},
      {308, "POST", "POST"}, {301, "GET", "GET"}, {303, "HEAD", "HEAD"}, {302, "HEAD", "HEAD"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http::redirect_method(c.status, c.method), c.next) << c.status << " " << c.method;
}

// The kind depends on the curl code and on whether a connection was made. The same
// CURLE_OPERATION_TIMEDOUT is a ConnectTimeout before connecting and a ReadTimeout after it;
// CURLE_UNSUPPORTED_PROTOCOL and CURLE_OUT_OF_MEMORY also change kind with the flag.
TEST(HttpErrors, KindPerCurlResult) {
  struct Case {
    CURLcode code;
    bool connected;
    const char* kind;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, false, "NameResolutionError"},
      {CURLE_COULDNT_CONNECT, false, "ConnectError"},
      {CURLE_OPERATION_TIMEDOUT, false, "ConnectTimeout"},
      {CURLE_OPERATION_TIMEDOUT, true, "ReadTimeout"},
      {CURLE_PEER_FAILED_VERIFICATION, true, "CertificateError"},
      {CURLE_SSL_CONNECT_ERROR, true, "TLSError"},
      {CURLE_URL_MALFORMAT, false, "InvalidURL"},
      {CURLE_UNSUPPORTED_PROTOCOL, false, "InvalidURL"},
      {CURLE_RECV_ERROR, true, "ReadError"},
      {CURLE_GOT_NOTHING, true, "ProtocolError"},
      {CURLE_HTTP2_STREAM, true, "ProtocolError"},
      {CURLE_UNSUPPORTED_PROTOCOL, true, "ProtocolError"},  // an answer that is not HTTP
      {CURLE_OUT_OF_MEMORY, true, "ProtocolError"},          // a header field past curl's limit
      {CURLE_OUT_OF_MEMORY, false, "RequestError"},
  };
  for (const Case& c : cases) EXPECT_EQ(http::error_kind(c.code, c.connected), c.kind) << c.code;
}

// One request object is changed step by step, so each check inherits the fields set before it.
// Keep the order: a field left bad by an earlier step could cause the refusal meant for a later
// one.
TEST(HttpErrors, RequestsRefusedBeforeAnyTraffic) {
  http::Request req;
  req.url = "ftp://127.0.0.1/file";
  EXPECT_EQ(kind_of_request(req), "InvalidURL");
  req.url = "file:///etc/passwd";
  EXPECT_EQ(kind_of_request(req), "InvalidURL");
  req.url = "http://exa mple/";
  EXPECT_EQ(kind_of_request(req), "InvalidURL");

  // The URL is well formed again, so only the headers can be the reason for the next two refusals.
  req.url = "http://127.0.0.1:9/";
  req.headers = {{"X-Injected", "a\r\nHost: other.test"}};
  EXPECT_EQ(kind_of_request(req), "InvalidHeader");
  req.headers = {{"Bad Name", "a"}};
  EXPECT_EQ(kind_of_request(req), "InvalidHeader");

  // Clears the bad header so that the method alone is at fault. From here on the expected
  // exception is std::invalid_argument, not a core::Error with a kind.
  req.headers = {};
  req.method = "TRACE";
  EXPECT_THROW(http::request(req), std::invalid_argument);
  // A body file goes only with a method that sends a body, and alone.
  req.method = "GET";
  req.body_file = "/etc/hostname";
  EXPECT_THROW(http::request(req), std::invalid_argument);
  req.method = "PATCH";
  // body_file is still set from the GET step, so this PATCH carries two bodies at once.
  req.body = "x";
  EXPECT_THROW(http::request(req), std::invalid_argument);
}

TEST(HttpErrors, ClosedPortIsAConnectError) {
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  // Catches the error itself instead of using kind_of_request, because the message is checked too:
  // it has to name the host.
  try {
    http::request(req);
    FAIL() << "no error";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "ConnectError");
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
}

// The result is what stands before the first ";", with blanks trimmed and letters lowered, so
// "Text/HTML; charset=UTF-8" gives "text/html". Nothing before the ";" gives an empty string.
TEST(HttpMediaType, TextBeforeTheParameters) {
  const std::pair<const char*, const char*> cases[] = {
      {"text/html", "text/html"},
      {"Text/HTML; charset=UTF-8", "text/html"},
      {"  application/xhtml+xml ;q=1", "application/xhtml+xml"},
      {"; charset=utf-8", ""},
      {"", ""},
      {"image/svg+xml;", "image/svg+xml"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(core::http::media_type(in), want) << in;
  // Passing false keeps the letter case; cutting and trimming still apply.
  EXPECT_EQ(core::http::media_type(" Text/HTML; x", false), "Text/HTML");
}
