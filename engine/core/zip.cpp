#include "core/zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "core/errors.h"

namespace core::zip {

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

std::string why(archive* a) {
  const char* e = archive_error_string(a);
  return e ? e : "unreadable";
}

Archive open(std::string_view bytes, std::string_view label) {
  Archive a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    throw core::Error("BadZipFile", std::string(label) + " is not a readable zip archive: " + why(a.get()));
  return a;
}

// Walks the members in archive order; each(name) says whether to read the
// member's data, which is then handed to piece in parts.
void walk(std::string_view bytes, std::string_view label, const std::function<bool(const std::string&)>& each,
          const std::function<void(const char*, size_t)>& piece) {
  Archive a = open(bytes, label);
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const char* p = archive_entry_pathname_utf8(e);
    if (!p) p = archive_entry_pathname(e);
    std::string name = p ? p : "";
    if (!each(name)) continue;
    char buf[1 << 16];
    la_ssize_t n;
    while ((n = archive_read_data(a.get(), buf, sizeof buf)) > 0) piece(buf, static_cast<size_t>(n));
    if (n < 0)
      throw core::Error("BadZipFile",
                        "the member " + name + " of " + std::string(label) + " cannot be read: " + why(a.get()));
  }
  if (rc != ARCHIVE_EOF)
    throw core::Error("BadZipFile", std::string(label) + " is a damaged zip archive: " + why(a.get()));
}

}  // namespace

std::string too_large(std::string_view label, std::size_t cap) {
  return std::string(label) + " unpacks to more than " + std::to_string(cap >> 20) +
         " MiB, which Vekra does not read: export a shorter period or split the file";
}

std::vector<std::string> names(std::string_view bytes, std::string_view label) {
  std::vector<std::string> out;
  walk(
      bytes, label,
      [&](const std::string& n) {
        out.push_back(n);
        return false;
      },
      [](const char*, size_t) {});
  return out;
}

std::vector<Member> read(std::string_view bytes, const std::function<bool(const std::string& name)>& keep,
                         std::size_t cap, std::string_view label) {
  // First count what the members unpack to, holding none of it.
  std::size_t total = 0;
  walk(bytes, label, keep, [&](const char*, size_t n) {
    total += n;
    if (cap && total > cap) throw core::Error("TooLarge", too_large(label, cap));
  });
  std::vector<Member> out;
  walk(
      bytes, label,
      [&](const std::string& n) {
        if (!keep(n)) return false;
        out.push_back({n, {}});
        return true;
      },
      [&](const char* p, size_t n) { out.back().data.append(p, n); });
  return out;
}

}  // namespace core::zip
