// The crawl's HTML pages, their stored bytes and encodings, read straight
// from the crawl folder: the body store first, then the bodies_raw table.
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "core/text.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_fetch/vekra_fetch.h"

namespace vekra_fetch {

// The reader is optional because a crawl folder may have no body index; raw() then goes straight
// to the database.
struct Pages::Store {
  std::optional<vekra_bodies::RawBodies> bodies;
};

namespace {

// A prefix test, so "text/html; charset=utf-8" passes. It is case-sensitive, which is why the
// caller lowers the type first.
bool html_type(std::string_view ct) {
  return ct.rfind("text/html", 0) == 0 || ct.rfind("application/xhtml+xml", 0) == 0;
}

}  // namespace

Pages::Pages(const std::filesystem::path& run, core::sqlite::Db& db) : db_(db), store_(std::make_unique<Store>()) {
  if (db.table_exists("responses")) {
    auto st = vekra_crawldb::pages::ok_answers(db);
    while (st.step()) {
      std::string ct = st.text(1);
      if (!html_type(core::text::ascii_lower(ct))) continue;
      html_.push_back(st.text(0));
      // The content type is kept as received, not lowered, because encoding() hands it on later
      // together with the bytes.
      meta_[st.text(0)] = {st.text(2), ct};
    }
  }
  if (std::filesystem::exists(run / vekra_bodies::INDEX)) store_->bodies.emplace(run);
}

// Defined here, where Store is complete: the unique_ptr member cannot destroy a type that is only
// declared, as it is in the header.
Pages::~Pages() = default;

// Gives nothing for a URL that is not one of the HTML pages or that has no stored hash. A hash the
// body store does not hold is still looked up in the database, so a folder with an incomplete
// store works too.
std::optional<std::string> Pages::raw(const std::string& url) {
  auto it = meta_.find(url);
  if (it == meta_.end() || it->second.first.empty()) return std::nullopt;
  const std::string& hash = it->second.first;
  if (store_->bodies)
    if (auto b = store_->bodies->get(hash)) return b;
  return vekra_crawldb::pages::raw_body(db_, hash);
}

// An unknown URL is no error: it passes an empty content type, leaving the bytes as the only
// evidence.
std::string Pages::encoding(const std::string& url, std::string_view bytes) const {
  auto it = meta_.find(url);
  return vekra_crawl::html_encoding(bytes, it == meta_.end() ? std::string_view() : std::string_view(it->second.second));
}

std::optional<bool> license_decision(const std::filesystem::path& run) {
  std::ifstream in(run / "decisions.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  core::Json j = core::json::try_parse(ss.str());
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto it = j.find("licenses_images");
  if (it == j.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace vekra_fetch
