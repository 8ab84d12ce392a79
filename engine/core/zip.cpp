#include "core/zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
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

Writer::Writer(const std::string& path) : a_(archive_write_new()), path_(path) {
  auto fail = [&] {
    const std::string e = why(a_);
    archive_write_free(a_);
    a_ = nullptr;
    throw core::Error("OSError", "cannot write the zip archive " + path_ + ": " + e);
  };
  if (archive_write_set_format_zip(a_) != ARCHIVE_OK) fail();
  if (archive_write_set_options(a_, "zip:compression=deflate") != ARCHIVE_OK) fail();
  if (archive_write_open_filename(a_, path.c_str()) != ARCHIVE_OK) fail();
}

Writer::~Writer() {
  if (a_) archive_write_free(a_);  // closes the archive with what it holds
}

void Writer::add(const std::string& name, std::string_view data) {
  if (!a_) throw core::Error("OSError", "the zip archive " + path_ + " is closed");
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname_utf8(e.get(), name.c_str());
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), 0644);
  archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
  archive_entry_set_mtime(e.get(), std::time(nullptr), 0);
  if (archive_write_header(a_, e.get()) != ARCHIVE_OK)
    throw core::Error("OSError", "cannot write " + name + " into " + path_ + ": " + why(a_));
  while (!data.empty()) {
    const la_ssize_t n = archive_write_data(a_, data.data(), data.size());
    if (n <= 0) throw core::Error("OSError", "cannot write " + name + " into " + path_ + ": " + why(a_));
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void Writer::close() {
  if (!a_) return;
  const int rc = archive_write_close(a_);
  const std::string e = rc == ARCHIVE_OK ? "" : why(a_);
  archive_write_free(a_);
  a_ = nullptr;
  if (rc != ARCHIVE_OK) throw core::Error("OSError", "cannot finish the zip archive " + path_ + ": " + e);
}

}  // namespace core::zip
