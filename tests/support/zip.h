// A zip archive of named members built in memory, for tests that read
// archives and hand-made workbooks. Members are stored deflated, in the order
// given; a name ending in "/" is a folder entry.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vekra_test {

inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out(1 << 16, '\0');
  size_t used = 0;
  for (;;) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK)
      throw std::runtime_error("archive_write_open_memory");
    bool full = false;
    for (const auto& [name, data] : members) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, name.c_str());
      const bool dir = !name.empty() && name.back() == '/';
      archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(data.size()));
      if (archive_write_header(a, e) != ARCHIVE_OK) full = true;
      if (!full && !dir && !data.empty() &&
          archive_write_data(a, data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
        full = true;
      archive_entry_free(e);
      if (full) break;
    }
    if (!full && archive_write_close(a) != ARCHIVE_OK) full = true;
    archive_write_free(a);
    if (!full) break;
    out.assign(out.size() * 4, '\0');
  }
  out.resize(used);
  return out;
}

}  // namespace vekra_test
