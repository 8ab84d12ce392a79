// A TLS server that hangs up in the middle of the handshake: on each
// connection on 127.0.0.1 it reads the client's hello, sends its own first
// flight (its certificate among it) and ends the connection with a TCP
// reset. A client that refuses the certificate then fails to write its
// alert, so its error text is the write's, not the certificate's.
// Header-only; its users link OpenSSL's ssl library and the farm. The
// destructor stops and joins its thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/farm/net.h"
#include "tests/farm/pki.h"

namespace vekra_test::farm {

class AbruptTlsServer {
 public:
  explicit AbruptTlsServer(const CertFiles& cert) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, cert.cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, cert.key.c_str(), SSL_FILETYPE_PEM);
    fd_ = listen_loopback(port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) break;
        serve(c);
        linger l{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(c);
      }
    });
  }
  ~AbruptTlsServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  AbruptTlsServer(const AbruptTlsServer&) = delete;
  AbruptTlsServer& operator=(const AbruptTlsServer&) = delete;
  int port() const { return port_; }

 private:
  // Feeds the client's bytes to the handshake until it has a flight to
  // send, and sends it.
  void serve(int c) {
    SSL* s = SSL_new(ctx_);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(s, in, out);
    SSL_set_accept_state(s);
    char buf[16384];
    for (int rounds = 0; rounds < 16; ++rounds) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      BIO_write(in, buf, static_cast<int>(n));
      SSL_do_handshake(s);
      if (BIO_ctrl_pending(out) == 0) continue;
      while (true) {
        const int got = BIO_read(out, buf, sizeof buf);
        if (got <= 0) break;
        send(c, buf, static_cast<std::size_t>(got), MSG_NOSIGNAL);
      }
      break;
    }
    SSL_free(s);
  }

  SSL_CTX* ctx_;
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vekra_test::farm
