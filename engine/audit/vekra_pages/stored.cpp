// The stored HTML pages of a crawl, the stored record of one page and the
// host of a crawl.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <unordered_map>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pages/vekra_pages.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_pages {

namespace fs = std::filesystem;
using core::Json;

namespace {

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// hash -> offset of its frame, the last line of a hash counting; throws
// ValueError for a line that is not three tab-separated fields with
// whole-number offset and length (an empty line included).
std::unordered_map<std::string, unsigned long long> offsets_of(const fs::path& index) {
  std::unordered_map<std::string, unsigned long long> out;
  std::ifstream in(index, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + index.string());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto f = core::text::split(line, "\t");
    if (f.size() != 3 || !core::text::is_digits(f[1]) || !core::text::is_digits(f[2]))
      throw core::Error("ValueError", "a line of bodies.index is not hash, offset and length: " + line);
    out[f[0]] = std::stoull(f[1]);
  }
  return out;
}

}  // namespace

StoredHtml stored_html(const std::string& run) {
  const fs::path dir(run);
  std::vector<std::pair<std::string, std::string>> rows;
  {
    auto db = vekra_bodies::ro(dir);
    rows = vekra_crawldb::pages::html_bodies(db);
  }
  std::unordered_map<std::string, unsigned long long> offsets;
  if (present(dir / vekra_bodies::INDEX)) offsets = offsets_of(dir / vekra_bodies::INDEX);
  if (!present(dir / vekra_bodies::BODIES)) return StoredHtml(run, {});
  std::vector<StoredHtml::Entry> pages;
  pages.reserve(rows.size());
  for (auto& [url, hash] : rows)
    if (auto it = offsets.find(hash); it != offsets.end())
      pages.push_back({std::move(url), std::move(hash), it->second});
  std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  return StoredHtml(run, std::move(pages));
}

std::vector<std::string> StoredHtml::urls() const {
  std::vector<std::string> out;
  out.reserve(pages_.size());
  for (const auto& p : pages_) out.push_back(p.url);
  return out;
}

void StoredHtml::walk(const std::function<bool(const std::string&, const std::string&)>& fn) const {
  if (pages_.empty()) return;
  vekra_bodies::RawBodies bodies{fs::path(run_)};
  for (const auto& p : pages_) {
    auto body = bodies.get(p.hash);
    // The index was read again by the reader: a hash gone from it since
    // (a store rewritten meanwhile) is a damaged page.
    if (!body) throw core::Error("ZstdError", "the stored body of " + p.url + " is missing from bodies.index");
    if (!fn(p.url, core::text::valid_utf8(*body))) break;
  }
}

Json page_stored(const std::string& run, core::sqlite::Db& db, const std::string& url, size_t cap) {
  Json rec = {{"headers", nullptr}, {"source", nullptr}, {"rendered", nullptr}};
  const auto names = vekra_crawldb::table_names(db);
  const std::set<std::string> tables(names.begin(), names.end());
  try {
    if (tables.count("headers")) {
      auto h = vekra_crawldb::pages::headers_of(db, url);
      if (h && !h->empty()) rec["headers"] = core::json::parse(*h);
    }
    const std::string hash = vekra_crawldb::pages::body_hash(db, url).value_or("");
    const fs::path dir(run);
    // One body: the index is read up to the hash's first line only.
    if (!hash.empty())
      if (auto body = vekra_bodies::first_body(dir, hash))
        rec["source"] = core::text::cut(core::text::valid_utf8(*body), cap);
    if (tables.count("rendered")) {
      if (const auto body = vekra_crawldb::stages::rendered_body(db, url)) {
        const std::string& blob = *body;
        if (!blob.empty()) {
          // cap characters take at most 4 bytes each: the rest of a large
          // rendered page is never decoded.
          const size_t limit =
              std::min(vekra_bodies::MAX_BODY, cap > vekra_bodies::MAX_BODY / 4 ? vekra_bodies::MAX_BODY : cap * 4);
          auto text = vekra_bodies::unpack_stream(blob, limit);
          if (!text) throw core::Error("ZstdError", "the rendered body of " + url + " cannot be read");
          rec["rendered"] = core::text::cut(core::text::valid_utf8(*text), cap);
        }
      }
    }
  } catch (const std::exception&) {
    // What was gathered before the failure is kept; the rest stays null.
  }
  return rec;
}

std::string host_of_run(const std::string& run) {
  auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(run));
  auto start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
  return start && !start->empty() ? vekra_paths::host_of(*start) : std::string();
}

}  // namespace vekra_pages
