/*
 * Builds a small local web: a test CA, a scripted server, a hosts file and, if asked for, nginx
 * serving generated sites with good, expired and misnamed certificates. The constructor works in
 * dependency order, since the site directives need the scripted server's port and the sitemaps
 * need nginx's. Afterwards a test reaches the farm either through prepare(), which steers one
 * request, or through child_env(), which steers a child process. Both also hand over the farm's CA
 * file.
 */
#include "tests/farm/farm.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vekra_test::farm {

// Returns location blocks that give fixed statuses, redirects and retry delays. Only server_port
// is filled in here; the @HTTPS_PORT@ and @HTTP_PORT@ marks stay in the text, as nginx's ports are
// not known yet.
std::string standard_site_directives(int server_port) {
  std::string sp = std::to_string(server_port);
  // The last rule sends /to-server/a/b to /a/b on the scripted server with a temporary redirect.
  // $host keeps the name the client asked for, so only the port changes.
  return location_status("/gone", 410, "gone") + location_redirect("/old", 301, "/about.html") +
         location_redirect("/found", 302, "/about.html") + location_retry_after("/busy", 503, "7") +
         location_retry_after("/slow-down", 429, "2") +
         location_redirect("/to-other", 302, "https://other.test:@HTTPS_PORT@/") +
         location_redirect("/to-plain", 302, "http://site.test:@HTTP_PORT@/") +
         "    location /to-server/ { rewrite ^/to-server/(.*)$ http://$host:" + sp + "/$1 redirect; }\n";
}

// Maps file names to contents for one host. The index links to each numbered page and the sitemap
// lists the same ones, so 3 pages give page-1.html to page-3.html in both. With 0 the index keeps
// just its About link and the sitemap is empty.
std::map<std::string, std::string> generated_site(const std::string& host, int pages) {
  std::map<std::string, std::string> f;
  std::string links;
  for (int i = 1; i <= pages; ++i) {
    std::string name = "page-" + std::to_string(i) + ".html";
    links += "<li><a href=\"/" + name + "\">Page " + std::to_string(i) + "</a></li>\n";
    f[name] = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Page " + std::to_string(i) +
              " of " + host + "</title><link rel=\"stylesheet\" href=\"/style.css\"></head>\n<body><h1>Page " +
              std::to_string(i) + "</h1><p><a href=\"/\">Home</a></p></body></html>\n";
  }
  f["index.html"] = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + host +
                    "</title><link rel=\"stylesheet\" href=\"/style.css\"><script src=\"/app.js\"></script>"
                    "</head>\n<body><h1>Welcome to " + host + "</h1>\n<ul>\n" + links +
                    "<li><a href=\"/about.html\">About</a></li>\n</ul></body></html>\n";
  f["about.html"] = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>About " + host +
                    "</title></head><body><h1>About</h1><p>" + std::string(400, 'a') + "</p></body></html>\n";
  f["style.css"] = "body { font-family: sans-serif; margin: 2em; }\nh1 { color: #333; }\n" + std::string(200, ' ') + "\n";
  f["app.js"] = "document.addEventListener('DOMContentLoaded', function () { console.log('ready'); });\n";
  f["robots.txt"] = "User-agent: *\nDisallow: /private/\n";
  std::string urls;
  for (int i = 1; i <= pages; ++i) urls += "<url><loc>https://" + host + "/page-" + std::to_string(i) + ".html</loc></url>";
  f["sitemap.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">" +
                     urls + "</urlset>\n";
  return f;
}

Farm::Farm(fs::path dir, FarmOptions options) : dir_(std::move(dir)) {
  fs::create_directories(dir_);
  ca_ = std::make_unique<TestCa>(dir_ / "pki");
  server_ = std::make_unique<TestServer>();
  hosts_file_ = dir_ / "hosts";
  hosts_.write_hosts_file(hosts_file_);
  // A farm without nginx ends here, with its CA, scripted server and hosts file ready. The nginx
  // accessor and the nginx URL builders then throw.
  if (!options.nginx) return;

  CertFiles good = ca_->issue("sites", {"site.test", "www.site.test", "other.test", "*.site.test"});
  CertFiles expired = ca_->issue("expired", {"expired.test"}, -30, -1);
  // badname.test is served with this certificate, which names another host, so a client that
  // checks names must refuse it.
  CertFiles wrong = ca_->issue("wrong-name", {"mismatch.test"});
  auto site = generated_site("site.test", 3);
  // A test's file replaces the generated one of the same name, and other names are added.
  for (auto& [k, v] : options.site_files) site[k] = v;
  write_files(site_root("site.test"), site);
  write_files(site_root("other.test"), generated_site("other.test", 2));
  write_files(site_root("expired.test"), generated_site("expired.test", 1));
  write_files(site_root("badname.test"), generated_site("badname.test", 1));

  NginxOptions n;
  n.http_directives = options.http_directives;
  // The test's directives follow the standard ones in the same site, so they must not repeat a
  // location such as /gone, which nginx rejects as a duplicate.
  n.sites.push_back({{"site.test", "www.site.test"}, site_root("site.test"), good,
                     standard_site_directives(server_->port()) + options.site_directives});
  n.sites.push_back({{"other.test"}, site_root("other.test"), good, ""});
  n.sites.push_back({{"expired.test"}, site_root("expired.test"), expired, ""});
  n.sites.push_back({{"badname.test"}, site_root("badname.test"), wrong, ""});
  nginx_ = std::make_unique<Nginx>(dir_ / "nginx", std::move(n));
  // The generated sitemaps name their pages without a port; point them at
  // nginx's, so a crawl that reads them fetches pages that exist.
  for (const std::string host : {"site.test", "other.test", "expired.test", "badname.test"}) {
    const fs::path sm = site_root(host) / "sitemap.xml";
    std::ifstream in(sm, std::ios::binary);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string from = "https://" + host + "/", to = https_url(host, "/");
    // The search resumes after the inserted text, so each address is changed once and the loop
    // moves forward.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    std::ofstream(sm, std::ios::binary | std::ios::trunc) << text;
  }
}

Farm::~Farm() = default;

Nginx& Farm::nginx() {
  // Turns a test's wrong setup into a clear error instead of a null dereference.
  if (!nginx_) throw std::logic_error("this farm was made without nginx");
  return *nginx_;
}

fs::path Farm::site_root(const std::string& host) const { return dir_ / "www" / host; }

// The port is always written out, as nginx does not listen on the default one here. The path must
// begin with a slash, since it is appended as it is.
std::string Farm::https_url(const std::string& host, const std::string& path) const {
  if (!nginx_) throw std::logic_error("this farm was made without nginx");
  return "https://" + host + ":" + std::to_string(nginx_->https_port()) + path;
}

std::string Farm::http_url(const std::string& host, const std::string& path) const {
  if (!nginx_) throw std::logic_error("this farm was made without nginx");
  return "http://" + host + ":" + std::to_string(nginx_->http_port()) + path;
}

std::string Farm::server_url(const std::string& host, const std::string& path) const {
  return server_->url(host, path);
}

// Appends to the request's resolve and connect_to lists, so entries already there stay in front
// and win. The URL is left alone, and only the place the connection goes to changes.
void Farm::prepare(core::http::Request& req, bool default_ports) const {
  // A curl resolve entry covers one host and port pair, so each port in use has to be listed.
  std::vector<int> ports = {server_->port()};
  if (nginx_) {
    ports.push_back(nginx_->https_port());
    ports.push_back(nginx_->http_port());
  }
  for (std::string& r : hosts_.curl_resolve(ports)) req.resolve.push_back(std::move(r));
  if (default_ports && nginx_) {
    // The first matching entry wins, so these go before the catch-all.
    req.connect_to.push_back(":443:" + hosts_.address + ":" + std::to_string(nginx_->https_port()));
    req.connect_to.push_back(":80:" + hosts_.address + ":" + std::to_string(nginx_->http_port()));
  }
  // Any other name or port goes to loopback too, so that a test that got an
  // address wrong still never sends a name to the system's resolver.
  req.connect_to.push_back("::" + hosts_.address + ":");
  req.ca_file = ca_->ca_file().string();
}

core::http::Request Farm::get(const std::string& url) const {
  core::http::Request req;
  req.url = url;
  prepare(req);
  return req;
}

// Gives a child process what prepare() gives a request: the farm's names and its CA. It refers to
// the hosts file and CA file by path, so the farm's directory must outlast the child.
Env Farm::child_env() const {
  Env env = hosts_.nss_env(hosts_file_);
  env["SSL_CERT_FILE"] = ca_->ca_file().string();
  // The curl program of Debian 12 reads only its own variable.
  env["CURL_CA_BUNDLE"] = ca_->ca_file().string();
  return env;
}

}  // namespace vekra_test::farm
