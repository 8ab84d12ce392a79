#include "vekra_crawldb/open.h"

namespace vekra_crawldb {

std::filesystem::path file_of(const std::filesystem::path& folder) { return folder / FILE_NAME; }

core::sqlite::Db open_reading(const std::filesystem::path& file) { return core::sqlite::open_ro(file.string()); }

core::sqlite::Db open_job(const std::filesystem::path& file) {
  return core::sqlite::open_rw(file.string(), false, JOB_WAIT);
}

}  // namespace vekra_crawldb
