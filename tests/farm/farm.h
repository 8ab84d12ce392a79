// The loopback test farm: everything a network test needs, started by the
// test and stopped when the Farm goes out of scope (also when it failed).
//   - a test CA with a valid certificate for site.test, www.site.test and
//     other.test, an expired one for expired.test and one for the wrong name
//     on badname.test;
//   - nginx serving small generated sites over HTTP/2 with TLS and over
//     plain HTTP (see standard_site_directives for the fixed paths);
//   - the scriptable TestServer for stateful and misbehaving answers;
//   - the host names mapped to 127.0.0.1 for libcurl (prepare), for child
//     processes (child_env) and for Chromium (chromium_host_rules).
// Every Farm has its own ports, so tests run in parallel. No traffic leaves
// 127.0.0.0/8. Not thread-safe, except server(), which is.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/http.h"
#include "tests/farm/hosts.h"
#include "tests/farm/nginx.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"

namespace vekra_test::farm {

struct FarmOptions {
  bool nginx = true;
  // More directives for the site.test server block (see Site::directives).
  std::string site_directives;
  // More directives for nginx's http block (log formats, extra logs).
  std::string http_directives;
  // More files for the site.test document root: path -> content.
  std::map<std::string, std::string> site_files;
};

class Farm {
 public:
  // `dir`: an empty scratch folder (vekra_test::fresh_dir).
  explicit Farm(std::filesystem::path dir, FarmOptions options = {});
  ~Farm();

  TestCa& ca() { return *ca_; }
  TestServer& server() { return *server_; }
  Nginx& nginx();
  const HostMap& hosts() const { return hosts_; }
  std::filesystem::path site_root(const std::string& host) const;

  // Addresses on nginx ("https://host:port/path", "http://host:port/path")
  // and on the scriptable server ("http://host:port/path").
  std::string https_url(const std::string& host, const std::string& path = "/") const;
  std::string http_url(const std::string& host, const std::string& path = "/") const;
  std::string server_url(const std::string& host, const std::string& path = "/") const;

  // Lets a core::http request reach the farm's names and trust its CA;
  // every other name is sent to 127.0.0.1 as well, never to a resolver.
  // With default_ports, an address without a port reaches nginx too: :443
  // its HTTPS listener and :80 its plain one, so "https://site.test/" works.
  void prepare(core::http::Request& req, bool default_ports = false) const;
  core::http::Request get(const std::string& url) const;

  // Environment overlay for a child process: the names through nss_wrapper
  // and the test CA as SSL_CERT_FILE (and CURL_CA_BUNDLE for curl).
  Env child_env() const;
  std::string chromium_host_rules() const { return hosts_.chromium_rules(); }

 private:
  std::filesystem::path dir_;
  HostMap hosts_;
  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<Nginx> nginx_;
  std::filesystem::path hosts_file_;
};

// The fixed paths of the standard site.test configuration:
//   /gone 410, /old 301 -> /about.html, /found 302 -> /about.html,
//   /busy 503 with Retry-After 7, /slow-down 429 with Retry-After 2,
//   /to-other 302 -> https://other.test/, /to-plain 302 -> http://site.test/
//   (nginx's plain port), /to-server/X 302 -> the scriptable server's /X on
//   the same host name over plain http.
std::string standard_site_directives(int server_port);

// A small generated site: index.html linking page-1..page-n.html and
// about.html, style.css, app.js, robots.txt and sitemap.xml for `host`.
std::map<std::string, std::string> generated_site(const std::string& host, int pages);

}  // namespace vekra_test::farm
