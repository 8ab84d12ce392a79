// The TLS probe: three client handshakes with the start site over OpenSSL.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/errors.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/probes.h"

namespace vekra_crawl {
namespace {

// A failure of one connection, by kind: "NameResolutionError",
// "ConnectError", "ConnectTimeout", "TLSError", "CertificateError".
struct Failure : core::Error {
  // The kind passed here decides where tls_info records the failure, so a new kind needs a look at
  // the catch blocks there. `verify` is filled for a failed certificate check and left empty at
  // the other throws.
  Failure(std::string kind, const std::string& msg, std::string verify = {})
      : core::Error(std::move(kind), msg), verify_message(std::move(verify)) {}
  std::string verify_message;  // OpenSSL's text for a failed verification
};

// Owns one socket descriptor, so that each `continue` and each exception below closes it. -1 means
// nothing is owned. Two copies would close the same number, so ownership moves by resetting `fd`.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
using Ctx = std::unique_ptr<SSL_CTX, CtxFree>;

// Drains this thread's OpenSSL error queue, oldest entry first, joined by "; ". ERR_get_error
// removes what it returns, so a second call in a row gives the fixed text. tls_connect compares
// against that exact text to recognise an empty queue: the two literals must stay equal.
std::string ssl_errors() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? "the TLS handshake failed" : out;
}

std::vector<std::string> system_addresses(const std::string& host, int port) {
  // The zeroed family asks for IPv4 and IPv6 alike; the stream type avoids one entry per socket
  // type. The order of the results is kept, and tcp_connect tries them in that order.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
  if (rc != 0) throw Failure("NameResolutionError", std::string("getaddrinfo failed: ") + gai_strerror(rc));
  std::vector<std::string> out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    // The address bytes sit at different offsets in the two structures, so the family picks the
    // cast.
    const void* src = a->ai_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
    if (inet_ntop(a->ai_family, src, buf, sizeof buf)) out.emplace_back(buf);
  }
  freeaddrinfo(res);
  return out;
}

// A TCP connection to one of the addresses, each tried with the time-out,
// which stays on the socket for every later read and write.
int tcp_connect(const std::vector<std::string>& addresses, int port, double timeout) {
  // Text of the latest failure, thrown once the list is used up. It stays "no address" when the
  // list is empty or no entry parses as an address.
  std::string last = "no address";
  bool timed_out = false;
  for (const std::string& a : addresses) {
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    if (inet_pton(AF_INET6, a.c_str(), &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr) == 1) {
      auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
      s6->sin6_family = AF_INET6;
      s6->sin6_port = htons(static_cast<uint16_t>(port));
      len = sizeof(sockaddr_in6);
      family = AF_INET6;
    } else if (inet_pton(AF_INET, a.c_str(), &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr) == 1) {
      auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
      s4->sin_family = AF_INET;
      s4->sin_port = htons(static_cast<uint16_t>(port));
      len = sizeof(sockaddr_in);
    } else {
      continue;
    }
    Fd s{::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0) {
      last = std::strerror(errno);
      continue;
    }
    // Each socket call is checked: a socket left blocking or without its
    // time limits could hold the probe past its timeout.
    const int flags = fcntl(s.fd, F_GETFL, 0);
    if (flags < 0 || fcntl(s.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      last = std::strerror(errno);
      continue;
    }
    // On a non-blocking socket connect usually returns at once with EINPROGRESS, which leaves the
    // waiting, and its limit, to poll.
    int rc = ::connect(s.fd, reinterpret_cast<sockaddr*>(&ss), len);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd pf{s.fd, POLLOUT, 0};
      // poll counts in milliseconds: 2.5 becomes 2500. The limit holds per address, so three
      // silent addresses take up to 7.5 seconds.
      rc = ::poll(&pf, 1, static_cast<int>(timeout * 1000));
      if (rc == 0) {
        timed_out = true;
        last = "timed out";
        continue;
      }
      // A writable socket only shows that the attempt has ended; SO_ERROR tells whether it
      // succeeded.
      int err = 0;
      socklen_t el = sizeof err;
      if (rc > 0 && getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0) err = errno;
      if (rc < 0 || err != 0) {
        last = std::strerror(rc < 0 ? errno : err);
        timed_out = false;
        continue;
      }
    } else if (rc != 0) {
      last = std::strerror(errno);
      continue;
    }
    // Splits the seconds into whole and micro parts: 2.5 gives tv_sec 2 and tv_usec 500000.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout);
    tv.tv_usec = static_cast<suseconds_t>((timeout - static_cast<double>(tv.tv_sec)) * 1e6);
    // Restoring the old flags makes the socket blocking again, so SSL_connect runs the handshake
    // in a single call. The two limits then bound each read and write, not the handshake as a
    // whole.
    if (fcntl(s.fd, F_SETFL, flags) != 0 || setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
      last = std::strerror(errno);
      timed_out = false;
      continue;
    }
    // Emptying `s` before it goes out of scope hands the open descriptor to the caller, who must
    // close it.
    const int fd = s.fd;
    s.fd = -1;
    return fd;
  }
  if (timed_out) throw Failure("ConnectTimeout", last);
  throw Failure("ConnectError", last);
}

struct Handshake {
  std::string der;
  std::string version;
};

// Runs one connection from name lookup to shutdown for all three probes; the verify mode of `ctx`
// decides whether the certificate can fail it. `ssl` is declared after `s`, so it is freed while
// its socket is still open.
Handshake tls_connect(SSL_CTX* ctx, const std::string& host, int port, const TlsProbeOptions& o) {
  const std::vector<std::string> addresses = o.resolve ? o.resolve(host) : system_addresses(host, port);
  Fd s{tcp_connect(addresses, port, o.timeout)};
  // Old entries in the queue would otherwise show up in this connection's error text.
  ERR_clear_error();
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx));
  if (!ssl) throw Failure("TLSError", ssl_errors());
  SSL_set_fd(ssl.get(), s.fd);
  // Sends the host name in the handshake, by which a server with several sites on one address
  // picks its certificate.
  SSL_set_tlsext_host_name(ssl.get(), host.c_str());
  // SSL_VERIFY_PEER alone checks the chain; this adds the comparison of the certificate with the
  // host name.
  if (SSL_CTX_get_verify_mode(ctx) != SSL_VERIFY_NONE) SSL_set1_host(ssl.get(), host.c_str());
  if (SSL_connect(ssl.get()) != 1) {
    // Asked before the error queue is read, because a rejected certificate also leaves an entry
    // there and would be reported as a plain TLSError.
    const long vr = SSL_get_verify_result(ssl.get());
    if (SSL_CTX_get_verify_mode(ctx) != SSL_VERIFY_NONE && vr != X509_V_OK) {
      const std::string msg = X509_verify_cert_error_string(vr);
      ERR_clear_error();
      throw Failure("CertificateError", "certificate verify failed: " + msg, msg);
    }
    // Saved first, since the calls inside ssl_errors may change errno.
    const int saved = errno;
    std::string msg = ssl_errors();
    if (msg == "the TLS handshake failed" && saved != 0) {
      // EAGAIN on a blocking socket means that the receive or send limit ran out. The separate
      // kind keeps the third probe from counting it as a refused version.
      if (saved == EAGAIN || saved == EWOULDBLOCK) throw Failure("ReadTimeout", "The handshake operation timed out");
      msg = std::strerror(saved);
    }
    throw Failure("TLSError", msg);
  }
  Handshake h;
  h.version = SSL_get_version(ssl.get());
  // The get0 call lends the certificate, so it is not freed here. i2d_X509 allocates `buf` itself
  // when given a null pointer, hence the OPENSSL_free.
  if (X509* cert = SSL_get0_peer_certificate(ssl.get())) {
    unsigned char* buf = nullptr;
    const int n = i2d_X509(cert, &buf);
    if (n > 0) h.der.assign(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    OPENSSL_free(buf);
  }
  SSL_shutdown(ssl.get());
  return h;
}

// ASN1_TIME_to_tm yields UTC, which is why the offset can be a fixed "+00:00".
std::string iso_of(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) throw Failure("ValueError", "the certificate's validity cannot be read");
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return buf;
}

std::string failure_text(const std::exception& e) {
  return core::kind_of(e) + ": " + core::text::cut(e.what(), 120);
}

// A given CA file takes the place of the system's trust store; it is not added to it.
Ctx default_context(const TlsProbeOptions& o) {
  Ctx c(SSL_CTX_new(TLS_client_method()));
  if (!c) throw Failure("TLSError", ssl_errors());
  if (o.ca_file.empty()) SSL_CTX_set_default_verify_paths(c.get());
  else SSL_CTX_load_verify_locations(c.get(), o.ca_file.c_str(), nullptr);
  SSL_CTX_set_verify(c.get(), SSL_VERIFY_PEER, nullptr);
  return c;
}

}  // namespace

// Each step opens its own connection and catches its own errors, so one failed handshake still
// leaves the other results in `info`.
core::Json tls_info(const std::string& host, int port, const TlsProbeOptions& o) {
  core::Json info = core::Json::object();
  // 1. Verified: trust anchors, chain and host name checked.
  try {
    Ctx c = default_context(o);
    tls_connect(c.get(), host, port, o);
    // An empty text means that verification passed. A rejected certificate puts its reason in the
    // same member, while "verify_error" means that no verdict was reached.
    info["verify"] = "";
  } catch (const Failure& f) {
    if (f.kind() == "CertificateError")
      info["verify"] = !f.verify_message.empty() ? f.verify_message : core::text::cut(f.what(), 160);
    else
      info["verify_error"] = failure_text(f);
  } catch (const std::exception& e) {
    info["verify_error"] = failure_text(e);
  }
  // 2. Unverified: the certificate as the server sends it.
  try {
    Ctx c(SSL_CTX_new(TLS_client_method()));
    if (!c) throw Failure("TLSError", ssl_errors());
    SSL_CTX_set_verify(c.get(), SSL_VERIFY_NONE, nullptr);
    const Handshake h = tls_connect(c.get(), host, port, o);
    info["protocol"] = h.version;
    // d2i_X509 advances the pointer it is given, so it gets a separate one.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(h.der.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        h.der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(h.der.size())), X509_free);
    if (!cert) throw Failure("ValueError", "the server sent no readable certificate");
    // Both dates are read before either is stored, so `info` holds the pair or neither.
    const std::string nb = iso_of(X509_get0_notBefore(cert.get()));
    const std::string na = iso_of(X509_get0_notAfter(cert.get()));
    info["not_before"] = nb;
    info["not_after"] = na;
  } catch (const std::exception& e) {
    info["cert_error"] = failure_text(e);
  }
  // 3. Old versions only: TLS 1.0 and 1.1 at security level 0.
  try {
    Ctx c(SSL_CTX_new(TLS_client_method()));
    if (!c) throw Failure("TLSError", ssl_errors());
    SSL_CTX_set_verify(c.get(), SSL_VERIFY_NONE, nullptr);
    if (SSL_CTX_set_min_proto_version(c.get(), TLS1_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(c.get(), TLS1_1_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(c.get(), "DEFAULT@SECLEVEL=0") != 1)
      throw Failure("TLSError", ssl_errors());
    info["old"] = tls_connect(c.get(), host, port, o).version;
  } catch (const Failure& f) {
    // A TLSError gives an empty version. Other kinds, such as ConnectTimeout, go to "old_error",
    // which keeps a failed handshake apart from a connection that was never made.
    if (f.kind() == "TLSError") info["old"] = "";
    else info["old_error"] = failure_text(f);
  } catch (const std::exception& e) {
    info["old_error"] = failure_text(e);
  }
  ERR_clear_error();
  return info;
}

void probe_tls(Store& st, const std::string& start, const TlsProbeOptions& options) {
  if (!start.starts_with("https://")) return;
  const auto parts = core::url::split(start);
  const std::string host = core::url::hostname(start);
  int port = 443;
  if (parts && parts->has_port && !parts->port.empty()) port = std::atoi(parts->port.c_str());
  const core::Json info = tls_info(host, port, options);
  // The row is written even when all three handshakes failed, as the errors are part of the JSON
  // body.
  st.write("INSERT INTO probes(url, status, purpose, body) VALUES(?,?,?,?)", start, 1, "tls",
           core::sqlite::Blob{core::json::dumps(info)});
}

}  // namespace vekra_crawl
