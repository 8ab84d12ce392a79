// A TLS server of old protocol versions only (security level 0), for the
// clients' refusals of them: it makes one handshake per connection on
// 127.0.0.1 and answers nothing over it. Header-only; its users link
// OpenSSL's ssl library and the farm. The destructor stops and joins its
// thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/farm/net.h"
#include "tests/farm/pki.h"

namespace vekra_test::farm {

class OldTlsServer {
 public:
  // Speaks `version` alone (TLS1_VERSION, TLS1_1_VERSION).
  OldTlsServer(const CertFiles& cert, int version) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx_, version);
    SSL_CTX_set_max_proto_version(ctx_, version);
    SSL_CTX_set_cipher_list(ctx_, "DEFAULT@SECLEVEL=0");
    SSL_CTX_use_certificate_chain_file(ctx_, cert.cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, cert.key.c_str(), SSL_FILETYPE_PEM);
    fd_ = listen_loopback(port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) break;
        SSL* s = SSL_new(ctx_);
        SSL_set_fd(s, c);
        if (SSL_accept(s) == 1) SSL_shutdown(s);
        SSL_free(s);
        close(c);
      }
    });
  }
  ~OldTlsServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  OldTlsServer(const OldTlsServer&) = delete;
  OldTlsServer& operator=(const OldTlsServer&) = delete;
  int port() const { return port_; }

 private:
  SSL_CTX* ctx_;
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vekra_test::farm
