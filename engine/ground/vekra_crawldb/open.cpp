#include "vekra_crawldb/open.h"

namespace vekra_crawldb {

std::filesystem::path file_of(const std::filesystem::path& folder) { return folder / FILE_NAME; }

core::sqlite::Db open_reading(const std::filesystem::path& file) { return core::sqlite::open_ro(file.string()); }

core::sqlite::Db open_job(const std::filesystem::path& file) {
  return core::sqlite::open_rw(file.string(), false, JOB_WAIT);
}

std::string damage(const std::filesystem::path& file, bool* full) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  const bool whole = !ec && size <= FULL_CHECK_BYTES;
  if (full) *full = whole;
  try {
    auto db = core::sqlite::open_ro(file.string());
    auto s = db.prepare(whole ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)");
    if (!s.step()) return "the check gave no answer";
    const std::string first = s.text(0);
    return first == "ok" ? std::string() : first;
  } catch (const core::sqlite::Error& e) {
    return e.what();
  }
}

std::uintmax_t stored_bytes(const std::filesystem::path& file) {
  auto db = core::sqlite::open_ro(file.string());
  const auto pages = db.scalar<int64_t>("PRAGMA page_count").value_or(0);
  const auto page = db.scalar<int64_t>("PRAGMA page_size").value_or(0);
  return static_cast<std::uintmax_t>(pages) * static_cast<std::uintmax_t>(page);
}

}  // namespace vekra_crawldb
