// Test fixtures of the body store: a crawl folder whose crawl.sqlite holds
// bodies_raw with the crawler's own columns, and generated page bodies that
// share a site template as real pages do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/sqlite.h"
#include "vekra_bodies/vekra_bodies.h"

namespace vekra_bodies::testing {

inline constexpr const char* RAW_SCHEMA = "CREATE TABLE IF NOT EXISTS bodies_raw(hash TEXT PRIMARY KEY, body BLOB);";

// A page of about `size` bytes: a shared head, navigation and footer around
// text that differs from page to page (seeded by n).
inline std::string page(int n, size_t size) {
  static const char* words[] = {"crawl", "audit", "search", "answer", "engine", "page",  "title", "canonical",
                                "robots", "sitemap", "index", "link", "header", "status", "redirect", "body"};
  std::string head =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Page " + std::to_string(n) +
      " - Example Shop</title><link rel=\"stylesheet\" href=\"/assets/site.css\"><script src=\"/assets/app.js\"></script>"
      "</head><body><header class=\"masthead\"><nav class=\"navbar\"><a href=\"/\">Home</a><a href=\"/shop/\">Shop</a>"
      "<a href=\"/blog/\">Blog</a><a href=\"/about/\">About us</a><a href=\"/contact/\">Contact</a></nav></header><main>";
  std::string foot =
      "</main><footer class=\"sitefooter\"><p>Example Shop Ltd, 1 High Street. All rights reserved.</p>"
      "<a href=\"/privacy/\">Privacy</a><a href=\"/terms/\">Terms</a></footer></body></html>\n";
  std::string s = head;
  uint32_t x = 2166136261u ^ (static_cast<uint32_t>(n) * 16777619u);
  while (s.size() + foot.size() < size) {
    x = x * 1103515245u + 12345u;
    s += "<p>";
    for (int w = 0; w < 12; ++w) {
      x = x * 1103515245u + 12345u;
      s += words[(x >> 16) % 16];
      s += ' ';
      if (w % 5 == 4) s += std::to_string((x >> 8) % 1000) + ' ';
    }
    s += "</p>";
  }
  s += foot;
  return s;
}

// A crawl folder with crawl.sqlite holding bodies_raw.
struct Crawl {
  std::filesystem::path run;
  core::sqlite::Db db;

  explicit Crawl(const std::filesystem::path& dir) : run(dir) {
    db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
    db.exec(RAW_SCHEMA);
  }
  // Stores a body as the crawler does; returns its hash.
  std::string add(const std::string& body) {
    const std::string h = sha1_hex(body);
    db.run("INSERT OR IGNORE INTO bodies_raw VALUES(?,?)", h, core::sqlite::Blob{body});
    return h;
  }
  long long total() { return *db.scalar<int64_t>("SELECT count(*) FROM bodies_raw"); }
  // Re-creates the table after a finish dropped it (a resumed crawl).
  void resume() { db.exec(RAW_SCHEMA); }
  Stored store(int level = 3) { return store_bodies(db, run, total(), {}, level); }
  std::string file(std::string_view name) const { return core::fs::read_file(run / name); }
  bool has(std::string_view name) const { return std::filesystem::exists(run / name); }
};

}  // namespace vekra_bodies::testing
