// Debian's nginx run by a test on loopback, from a configuration generated
// into a private prefix folder: one HTTPS listener (HTTP/2 over TLS) and one
// plain HTTP listener on ephemeral ports of 127.0.0.1, shared by every site
// (server block, chosen by name and SNI). ETags and sendfile are off (see the
// stack notes); gzip is on, brotli too when its module is installed.
// The constructor returns once both ports accept connections; the destructor
// stops nginx, also when the test failed. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/farm/pki.h"

namespace vekra_test::farm {

struct Site {
  std::vector<std::string> names;  // server_name; the first site is the default
  std::filesystem::path root;      // static files
  CertFiles cert;                  // served over TLS for these names
  // More directives inside the server block. "@HTTPS_PORT@" and
  // "@HTTP_PORT@" are replaced by the listeners' ports.
  std::string directives;
};

struct NginxOptions {
  std::vector<Site> sites;
  std::string http_directives;  // more directives inside the http block
};

class Nginx {
 public:
  Nginx(std::filesystem::path prefix, NginxOptions options);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  int https_port() const { return https_port_; }
  int http_port() const { return http_port_; }
  const std::filesystem::path& prefix() const { return prefix_; }
  std::string error_log() const;
  std::string access_log() const;
  static bool has_brotli();

 private:
  void write_config() const;
  std::filesystem::path prefix_;
  NginxOptions options_;
  int https_port_ = 0, http_port_ = 0;
  pid_t pid_ = -1;
};

// Directives for a Site: an exact path answered with a status (and a short
// body for codes that are not redirects), a redirect, a status with
// Retry-After.
std::string location_status(const std::string& path, int status, const std::string& body = "");
std::string location_redirect(const std::string& path, int status, const std::string& target);
std::string location_retry_after(const std::string& path, int status, const std::string& seconds);

// Writes files below root (parent folders made): path -> content.
void write_files(const std::filesystem::path& root, const std::map<std::string, std::string>& files);

}  // namespace vekra_test::farm
