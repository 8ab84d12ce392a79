/*
 * Turns a list of sites into an nginx configuration, runs nginx on it as a child process and reads
 * back its logs. The ports are written into the configuration, so each start attempt picks them
 * first, then writes the file, spawns nginx and polls until that process holds both listeners. The
 * free functions at the end produce text for a site's directives and files for its root.
 */
#include "tests/farm/nginx.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/farm/net.h"
#include "tests/farm/proc.h"

namespace fs = std::filesystem;

namespace vekra_test::farm {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kBrotliFilter = "/usr/lib/nginx/modules/ngx_http_brotli_filter_module.so";

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches everywhere.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

// A file that does not exist gives an empty string, which lets the logs be read before nginx has
// made them.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

bool Nginx::has_brotli() { return fs::exists(kBrotliFilter); }

std::string Nginx::error_log() const { return read_all(prefix_ / "logs/error.log"); }
std::string Nginx::access_log() const { return read_all(prefix_ / "logs/access.log"); }

// Both ports must be set before this runs. The pid file, logs and temporary folders go under the
// prefix, so servers with different prefixes do not share them.
void Nginx::write_config() const {
  const fs::path& p = prefix_;
  std::ostringstream c;
  // nginx refuses load_module after blocks that use modules, so it comes first.
  if (has_brotli()) c << "load_module " << kBrotliFilter << ";\n";
  // One process, no user switch: it runs as the test does and dies with it.
  c << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
    << "pid " << quoted(p / "nginx.pid") << ";\n"
    << "error_log " << quoted(p / "logs/error.log") << " warn;\n"
    << "events { worker_connections 512; }\n"
    << "http {\n"
    << "  access_log " << quoted(p / "logs/access.log") << ";\n"
    << "  client_body_temp_path " << quoted(p / "tmp/body") << ";\n"
    << "  proxy_temp_path " << quoted(p / "tmp/proxy") << ";\n"
    << "  fastcgi_temp_path " << quoted(p / "tmp/fastcgi") << ";\n"
    << "  uwsgi_temp_path " << quoted(p / "tmp/uwsgi") << ";\n"
    << "  scgi_temp_path " << quoted(p / "tmp/scgi") << ";\n"
    << "  types {\n"
       "    text/html html htm; text/css css; text/plain txt; text/xml xml;\n"
       "    application/javascript js; application/json json; application/pdf pdf;\n"
       "    image/png png; image/jpeg jpg jpeg; image/gif gif; image/svg+xml svg; image/webp webp;\n"
       "    image/x-icon ico; font/woff2 woff2;\n"
       "  }\n"
    << "  default_type application/octet-stream;\n"
    << "  etag off;\n  sendfile off;\n  keepalive_timeout 30;\n"
    << "  ssl_protocols TLSv1.2 TLSv1.3;\n"
    << "  gzip on;\n  gzip_min_length 64;\n  gzip_vary on;\n"
    << "  gzip_types text/css text/plain text/xml application/javascript application/json image/svg+xml;\n";
  // nginx knows these directives only with the module loaded above, so both places make the same
  // test.
  if (has_brotli())
    c << "  brotli on;\n  brotli_types text/css text/plain text/xml application/javascript application/json;\n";
  // These stand beside the defaults above, and nginx rejects a second value for a directive such
  // as etag in the same block.
  c << options_.http_directives << "\n";
  bool first = true;
  for (const Site& s : options_.sites) {
    std::string dflt = first ? " default_server" : "";
    first = false;
    c << "  server {\n"
      << "    listen 127.0.0.1:" << https_port_ << " ssl http2" << dflt << ";\n"
      << "    listen 127.0.0.1:" << http_port_ << dflt << ";\n"
      << "    server_name";
    for (const std::string& n : s.names) c << " " << n;
    c << ";\n";
    // Only the certificate path is tested, so a site that sets it must set the key as well.
    if (!s.cert.cert.empty())
      c << "    ssl_certificate " << quoted(s.cert.cert) << ";\n"
        << "    ssl_certificate_key " << quoted(s.cert.key) << ";\n";
    if (!s.root.empty()) c << "    root " << quoted(s.root) << ";\n";
    std::string extra = replace_all(s.directives, "@HTTPS_PORT@", std::to_string(https_port_));
    c << replace_all(extra, "@HTTP_PORT@", std::to_string(http_port_)) << "\n  }\n";
  }
  c << "}\n";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // nginx is spawned.
  std::ofstream(p / "nginx.conf") << c.str();
}

Nginx::Nginx(fs::path prefix, NginxOptions options) : prefix_(std::move(prefix)), options_(std::move(options)) {
  if (!fs::exists(kNginx)) throw std::runtime_error("nginx is missing: run scripts/deps (package nginx-light)");
  if (options_.sites.empty()) throw std::invalid_argument("nginx needs at least one site");
  for (const char* d : {"logs", "tmp"}) fs::create_directories(prefix_ / d);
  // Free ports can be taken by someone else between asking and binding:
  // start again on new ports when nginx reports a clash. nginx is up when it
  // holds both listening sockets itself; a port that merely accepts may be
  // another server's, which would answer with another certificate.
  for (int attempt = 0; attempt < 8; ++attempt) {
    https_port_ = free_port();
    // The first port is already released when the second is asked for, so the kernel may give the
    // same number twice.
    do http_port_ = free_port();
    while (http_port_ == https_port_);
    write_config();
    // nginx appends to an existing log, so removing it keeps error_log() to the current attempt.
    fs::remove(prefix_ / "logs/error.log");
    pid_ = spawn({kNginx, "-p", prefix_.string(), "-c", (prefix_ / "nginx.conf").string(), "-e",
                  (prefix_ / "logs/error.log").string()},
                 {}, prefix_ / "logs/stderr.log");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      // A zero limit polls once without sleeping. Any result but -1 means the child has ended and
      // been reaped, so its pid is dropped: the number may soon belong to another process.
      if (wait_for(pid_, std::chrono::milliseconds(0)) != -1) {
        pid_ = -1;
        break;
      }
      // With master_process off the spawned process opens the listeners itself, so its own pid is
      // the one to ask about.
      if (listens(pid_, https_port_) && listens(pid_, http_port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string log = error_log() + read_all(prefix_ / "logs/stderr.log");
    // Only a start that timed out still has a process here. It must be stopped before any throw,
    // because the destructor does not run for a constructor that failed.
    if (pid_ > 0) stop(pid_);
    pid_ = -1;
    // Other errors would come back on any port, so only a clash leads to another attempt.
    if (log.find("Address already in use") == std::string::npos)
      throw std::runtime_error("nginx did not start:\n" + log);
  }
  throw std::runtime_error("nginx found no free ports on 127.0.0.1");
}

Nginx::~Nginx() { stop(pid_); }

// For "/gone", 410 and "bye" the line reads: location = /gone { return 410 "bye"; }. Without a
// body nginx sends its own page for an error code.
std::string location_status(const std::string& path, int status, const std::string& body) {
  std::string r = "    location = " + path + " { return " + std::to_string(status);
  if (!body.empty()) r += " \"" + body + "\"";
  return r + "; }\n";
}

// The target is written without quotes, so it must be a single nginx word.
std::string location_redirect(const std::string& path, int status, const std::string& target) {
  return "    location = " + path + " { return " + std::to_string(status) + " " + target + "; }\n";
}

std::string location_retry_after(const std::string& path, int status, const std::string& seconds) {
  // Without "always" nginx adds the header only to certain success and redirect codes, and a 429
  // or 503 would go out without it.
  return "    location = " + path + " { add_header Retry-After " + seconds + " always; return " +
         std::to_string(status) + "; }\n";
}

void write_files(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [rel, content] : files) {
    // Joining an absolute path would replace root altogether, so the leading slash is dropped:
    // "/css/a.css" under "/srv" becomes "/srv/css/a.css".
    fs::path p = root / fs::path(rel).relative_path();
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
}

}  // namespace vekra_test::farm
