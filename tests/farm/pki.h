// The farm's test certificate authority, made at test time with OpenSSL:
// a CA certificate that tests trust (ca_file) and server certificates it
// signs for any host names, valid, expired or not yet valid. Nothing is
// kept between test runs. Not thread-safe: make and issue on one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vekra_test::farm {

struct CertFiles {
  std::filesystem::path cert;  // PEM certificate
  std::filesystem::path key;   // PEM private key
};

class TestCa {
 public:
  // Makes a new CA key and self-signed certificate in `dir`.
  explicit TestCa(std::filesystem::path dir);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate to trust (curl's CA file, SSL_CERT_FILE).
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // A server certificate named `stem`.pem / `stem`.key for the DNS names
  // (the first is also the subject), valid from `from_days` to `to_days`
  // relative to now: an expired one has both below zero.
  CertFiles issue(const std::string& stem, const std::vector<std::string>& names, int from_days = -1,
                  int to_days = 365);
  // A server certificate for the names signed by its own key, which no
  // client trusts (a self-signed certificate), valid for a year.
  CertFiles self_signed(const std::string& stem, const std::vector<std::string>& names);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
};

}  // namespace vekra_test::farm
