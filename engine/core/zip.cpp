/*
 * Reads zip archives held in memory, writes new ones, and copies an archive file with some members
 * changed. Reading parses the central directory into entries and inflates the wanted ones with
 * zlib; if the directory does not parse, libarchive walks the archive instead. Writer passes
 * members to libarchive and needs close() at the end for a late write failure to be reported.
 * rewrite works on file descriptors: it copies untouched members byte for byte, streams edited
 * ones through inflate and deflate, patches their headers once the sizes are known, and writes the
 * directory last. Failures found here are thrown as core::Error.
 */
#include "core/zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "core/charset.h"
#include "core/errors.h"
#include "core/text.h"

namespace core::zip {

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

// The text comes from the handle, so it must be taken before the archive is freed. Only a positive
// error number is looked up as a system error, since libarchive also has negative codes of its
// own.
std::string why(archive* a) {
  const char* e = archive_error_string(a);
  std::string text = e ? e : "unreadable";
  // "Write error" alone does not say that the drive was full: the
  // system's own error does.
  if (const int err = archive_errno(a); err > 0 && text.find(std::strerror(err)) == std::string::npos)
    text += std::string(" (") + std::strerror(err) + ")";
  return text;
}

// The archive reads directly from bytes and holds no copy, so the memory behind the view must
// outlive the returned handle.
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
  // A header read with a warning still describes a member, so the walk goes on. Any other code
  // ends the loop, and the check after it accepts only the regular end of the archive.
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const char* p = archive_entry_pathname_utf8(e);
    // The UTF-8 form can be missing when the name does not convert; the name as libarchive holds
    // it is tried next, and a member without either is passed on as "".
    if (!p) p = archive_entry_pathname(e);
    std::string name = p ? p : "";
    // The data of a refused member needs no reading here: the next header call passes over it.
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

void inflate_entry(std::string_view b, const Entry& e, std::string_view label,
                   const std::function<void(const char*, size_t)>& piece);

// The shift turns bytes into whole MiB, rounded down: a cap of 268435456 is shown as 256.
std::string too_large(std::string_view label, std::size_t cap) {
  return std::string(label) + " unpacks to more than " + std::to_string(cap >> 20) +
         " MiB, which Vekra does not read: export a shorter period or split the file";
}

// names() and read() go by the central directory, whose names do not depend
// on the process's locale (libarchive's do: in the C locale a name outside
// ASCII comes back empty). An archive whose directory cannot be read is
// walked by libarchive instead, which also reads a stream without one.
std::vector<std::string> names(std::string_view bytes, std::string_view label) {
  std::vector<std::string> out;
  std::vector<Entry> dir;
  try {
    dir = directory(bytes, label);
  } catch (const core::Error&) {
    // Answering false for each name keeps the walk to the headers, so no member is decompressed
    // just to list it. If this walk fails too, its error reaches the caller.
    walk(
        bytes, label,
        [&](const std::string& n) {
          out.push_back(n);
          return false;
        },
        [](const char*, size_t) {});
    return out;
  }
  for (auto& e : dir) out.push_back(std::move(e.name));
  return out;
}

// Each kept member is decompressed twice, once to be counted and once to be stored. The price in
// time buys that no result is built up before the total is known to fit. Two members of the same
// name give two results.
std::vector<Member> read(std::string_view bytes, const std::function<bool(const std::string& name)>& keep,
                         std::size_t cap, std::string_view label) {
  std::vector<Entry> dir;
  bool walked = false;
  try {
    dir = directory(bytes, label);
  } catch (const core::Error&) {
    walked = true;
  }
  // First count what the members unpack to, holding none of it.
  std::size_t total = 0;
  // The total runs over all kept members together, so many small ones can pass the cap as one
  // large one does. A total equal to the cap is accepted, and a cap of 0 sets no limit. The throw
  // inside the callback stops the inflation at once.
  auto count = [&](const char*, size_t n) {
    total += n;
    if (cap && total > cap) throw core::Error("TooLarge", too_large(label, cap));
  };
  std::vector<Member> out;
  if (walked) {
    // Both walks ask keep about each name, so it must give the same answer twice; otherwise the
    // count would not cover what the second walk stores.
    walk(bytes, label, keep, count);
    walk(
        bytes, label,
        [&](const std::string& n) {
          if (!keep(n)) return false;
          out.push_back({n, {}});
          // The name callback has pushed the member before its data arrives, so back() is the
          // member being read.
          return true;
        },
        [&](const char* p, size_t n) { out.back().data.append(p, n); });
    return out;
  }
  std::vector<const Entry*> kept;
  for (const auto& e : dir)
    if (keep(e.name)) kept.push_back(&e);
  for (const Entry* e : kept) inflate_entry(bytes, *e, label, count);
  for (const Entry* e : kept) {
    out.push_back({e->name, {}});
    std::string& data = out.back().data;
    inflate_entry(bytes, *e, label, [&](const char* p, size_t n) { data.append(p, n); });
  }
  return out;
}

Writer::Writer(const std::string& path) : Writer(path, Options{}) {}

// A destructor does not run for a constructor that throws, so fail frees the handle itself, after
// taking the error text from it.
Writer::Writer(const std::string& path, const Options& options) : a_(archive_write_new()), path_(path) {
  auto fail = [&] {
    const std::string e = why(a_);
    archive_write_free(a_);
    a_ = nullptr;
    throw core::Error("OSError", "cannot write the zip archive " + path_ + ": " + e);
  };
  if (archive_write_set_format_zip(a_) != ARCHIVE_OK) fail();
  if (archive_write_set_options(a_, "zip:compression=deflate") != ARCHIVE_OK) fail();
  // A level outside 1 to 9 is not an error: the option is left unset and libarchive's default
  // level applies.
  if (options.level >= 1 && options.level <= 9 &&
      archive_write_set_options(a_, ("zip:compression-level=" + std::to_string(options.level)).c_str()) != ARCHIVE_OK)
    fail();
  if (options.utf8_names && archive_write_set_options(a_, "zip:hdrcharset=UTF-8") != ARCHIVE_OK) fail();
  if (archive_write_open_filename(a_, path.c_str()) != ARCHIVE_OK) fail();
}

// Errors while finishing are lost here, because a destructor has no way to report them. Call
// close() first to learn whether the archive was completed.
Writer::~Writer() {
  if (a_) archive_write_free(a_);  // closes the archive with what it holds
}

void Writer::add(const std::string& name, std::string_view data) {
  if (!a_) throw core::Error("OSError", "the zip archive " + path_ + " is closed");
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname_utf8(e.get(), name.c_str());
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), 0644);
  // The size is set before the header is written, as the header describes the data that follows.
  archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
  archive_entry_set_mtime(e.get(), std::time(nullptr), 0);
  if (archive_write_header(a_, e.get()) != ARCHIVE_OK)
    throw core::Error("OSError", "cannot write " + name + " into " + path_ + ": " + why(a_));
  // One call may take only part of the data, so the rest is offered again. A result of 0 counts as
  // a failure, since otherwise the loop would never end.
  while (!data.empty()) {
    const la_ssize_t n = archive_write_data(a_, data.data(), data.size());
    if (n <= 0) throw core::Error("OSError", "cannot write " + name + " into " + path_ + ": " + why(a_));
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void Writer::add_file(const std::string& name, const std::string& path) {
  if (!a_) throw core::Error("OSError", "the zip archive " + path_ + " is closed");
  struct stat st {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    throw core::Error("OSError", "cannot read " + path + " for " + path_ + ": " + std::strerror(err));
  }
  // Closes the descriptor on every later way out, including the throws below.
  std::unique_ptr<int, void (*)(int*)> closing(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname_utf8(e.get(), name.c_str());
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), 0644);
  // Size and time are those seen by fstat before the first read, so the file should not change
  // while it is being added.
  archive_entry_set_size(e.get(), static_cast<la_int64_t>(st.st_size));
  archive_entry_set_mtime(e.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (archive_write_header(a_, e.get()) != ARCHIVE_OK)
    throw core::Error("OSError", "cannot write " + name + " into " + path_ + ": " + why(a_));
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    // A read interrupted by a signal has failed to deliver nothing but time, so it is simply
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw core::Error("OSError", "cannot read " + path + " for " + path_ + ": " + std::strerror(errno));
    if (got == 0) break;
    std::string_view data(buf.data(), static_cast<size_t>(got));
    while (!data.empty()) {
      const la_ssize_t n = archive_write_data(a_, data.data(), data.size());
      if (n <= 0) throw core::Error("OSError", "cannot write " + name + " into " + path_ + ": " + why(a_));
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
}

// The error text is copied before the handle is freed. Clearing a_ even on failure makes a second
// close do nothing, keeps the destructor from freeing again, and lets add and add_file refuse
// further members.
void Writer::close() {
  if (!a_) return;
  const int rc = archive_write_close(a_);
  const std::string e = rc == ARCHIVE_OK ? "" : why(a_);
  archive_write_free(a_);
  a_ = nullptr;
  if (rc != ARCHIVE_OK) throw core::Error("OSError", "cannot finish the zip archive " + path_ + ": " + e);
}

// ---- The central directory, read without libarchive -------------------------------
//
// libarchive hands out member names converted to the process's locale, so
// in the C locale a name outside ASCII comes back empty. The directory is
// small and plainly laid out (APPNOTE 4.3.12 to 4.3.16), so it is read here.

namespace {

// Reads n bytes with the lowest first, starting from the highest: the bytes 34 12 (hex) give
// 0x1234. There is no range check, so callers make sure that at + n lies inside b.
std::uint64_t le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

[[noreturn]] void bad(std::string_view label, const std::string& what) {
  throw core::Error("BadZipFile", std::string(label) + " is not a readable zip archive: " + what);
}

// Raw DEFLATE data inflated as `next` hands it over (empty: no more), each
// inflated piece handed to `piece`; `where` names the member in errors.
void inflate_raw(const std::function<std::string_view()>& next, const std::string& where,
                 const std::function<void(const char*, std::size_t)>& piece) {
  z_stream z{};
  // Negative window bits select raw DEFLATE without the zlib header and trailer, which is how zip
  // members are stored.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw core::Error("BadZipFile", where + " cannot be read");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  bool more = true;
  std::vector<char> buf(1 << 16);
  while (true) {
    // New input is fetched only when the last piece is used up, so next may reuse one buffer for
    // all its pieces. A piece must fit zlib's 32-bit count.
    if (z.avail_in == 0 && more) {
      const std::string_view in = next();
      more = !in.empty();
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      z.avail_in = static_cast<uInt>(in.size());
    }
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    // The piece may be empty, when a round of inflate consumed input without giving output.
    piece(buf.data(), buf.size() - z.avail_out);
    if (rc == Z_STREAM_END) return;
    // A buffer error alone only means that no progress was possible this round. With no input left
    // and none to come, it means that the stream stopped before its end mark.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && !more)
      throw core::Error("BadZipFile", where + " cannot be read: its data is cut short");
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw core::Error("BadZipFile", where + " cannot be read: its data is damaged");
  }
}

}  // namespace

// Entries come in directory order, which need not be their order in the file. Only the directory
// itself is checked against the bounds here; where an entry's offset leads is checked by
// inflate_entry.
std::vector<Entry> directory(std::string_view b, std::string_view label) {
  // The end record: the last signature within the last 65,557 bytes.
  if (b.size() < 22) bad(label, "too short");
  std::size_t eocd = std::string_view::npos;
  const std::size_t low = b.size() > 65557 ? b.size() - 65557 : 0;
  // An end record takes 22 bytes plus a comment of up to 65,535, hence 65,557. The search runs
  // backwards from the last place a record fits: in 100 bytes, at starts as 79 and the first place
  // compared is 78.
  for (std::size_t at = b.size() - 22 + 1; at-- > low;) {
    if (b.compare(at, 4, "PK\x05\x06") == 0) {
      eocd = at;
      break;
    }
  }
  if (eocd == std::string_view::npos) bad(label, "no end of central directory");
  std::uint64_t count = le(b, eocd + 10, 2), cd_size = le(b, eocd + 12, 4), cd_at = le(b, eocd + 16, 4);
  // A field with all its bits set means that the value did not fit and stands in the zip64 record.
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_at == 0xFFFFFFFF) {
    // Zip64: the locator just before the end record names the zip64 end record.
    if (eocd < 20 || b.compare(eocd - 20, 4, "PK\x06\x07") != 0) bad(label, "a zip64 archive without its locator");
    const std::uint64_t z = le(b, eocd - 20 + 8, 8);
    if (z > b.size() || b.size() - z < 56 || b.compare(z, 4, "PK\x06\x06") != 0)
      bad(label, "a damaged zip64 end record");
    count = le(b, z + 32, 8);
    cd_size = le(b, z + 40, 8);
    cd_at = le(b, z + 48, 8);
  }
  // Comparing with the bytes left after cd_at, instead of adding the two values, cannot overflow
  // on huge numbers.
  if (cd_at > b.size() || cd_size > b.size() - cd_at) bad(label, "the central directory lies outside the file");
  std::vector<Entry> out;
  std::size_t at = cd_at;
  const std::size_t end = cd_at + cd_size;
  for (std::uint64_t i = 0; i < count; ++i) {
    // The 46 fixed bytes are checked before the fields are read, and the full record once its
    // lengths are known. A count larger than the real number of records therefore ends in an
    // error.
    if (at + 46 > end || b.compare(at, 4, "PK\x01\x02") != 0) bad(label, "a damaged central directory");
    const auto flags = le(b, at + 8, 2);
    Entry e;
    e.method = static_cast<int>(le(b, at + 10, 2));
    e.crc = static_cast<std::uint32_t>(le(b, at + 16, 4));
    e.packed = le(b, at + 20, 4);
    e.size = le(b, at + 24, 4);
    const std::size_t n = le(b, at + 28, 2), m = le(b, at + 30, 2), k = le(b, at + 32, 2);
    e.offset = le(b, at + 42, 4);
    if (at + 46 + n + m + k > end) bad(label, "a damaged central directory");
    const std::string_view raw = b.substr(at + 46, n);
    e.name = (flags & 0x800) ? core::text::valid_utf8(raw) : core::charset::decode_text(raw, "cp437");
    // The zip64 extra field holds the sizes and offset the record marks as 0xFFFFFFFF.
    for (std::size_t x = at + 46 + n, xe = x + m; x + 4 <= xe;) {
      const std::size_t id = le(b, x, 2), len = le(b, x + 2, 2);
      if (x + 4 + len > xe) break;
      if (id == 1) {
        std::size_t y = x + 4;
        // The extra field holds only the values that were marked, in this order, so y moves on
        // only when one is taken. If just the offset is marked, the first eight bytes are the
        // offset.
        for (std::uint64_t* v : {&e.size, &e.packed, &e.offset}) {
          if (*v == 0xFFFFFFFF && y + 8 <= x + 4 + len) {
            *v = le(b, y, 8);
            y += 8;
          }
        }
      }
      x += 4 + len;
    }
    e.encrypted = flags & 1;
    e.folder = !e.name.empty() && e.name.back() == '/';
    out.push_back(std::move(e));
    at += 46 + n + m + k;
  }
  return out;
}

void inflate_entry(std::string_view b, const Entry& e, std::string_view label,
                   const std::function<void(const char*, size_t)>& piece) {
  const std::string where = "the member " + e.name + " of " + std::string(label);
  if (e.encrypted) throw core::Error("BadZipFile", where + " is encrypted, which Vekra does not read");
  if (e.offset > b.size() || b.size() - e.offset < 30 || b.compare(e.offset, 4, "PK\x03\x04") != 0)
    throw core::Error("BadZipFile", where + " cannot be read: its local header is missing");
  // The lengths of name and extra field are taken from the local header, since they may differ
  // from the directory's. With a name of 8 bytes and an extra field of 28, the data begins 30 + 8
  // + 28 = 66 bytes after the offset.
  const std::uint64_t data = e.offset + 30 + le(b, e.offset + 26, 2) + le(b, e.offset + 28, 2);
  if (data > b.size() || e.packed > b.size() - data)
    throw core::Error("BadZipFile", where + " cannot be read: it runs past the end of the archive");
  const std::string_view in = b.substr(data, e.packed);
  uLong crc = crc32(0L, Z_NULL, 0);
  // The caller gets each piece before the checksum over the whole is known, so data already handed
  // out may still be followed by a throw. zlib counts in 32 bits, hence the steps of 1 GiB.
  auto give = [&](const char* p, std::size_t n) {
    piece(p, n);
    for (std::size_t at = 0; at < n; at += std::size_t{1} << 30)
      crc = crc32(crc, reinterpret_cast<const Bytef*>(p + at),
                  static_cast<uInt>(std::min<std::size_t>(n - at, std::size_t{1} << 30)));
  };
  if (e.method == 0) {
    give(in.data(), in.size());
  } else if (e.method == 8) {
    // Once everything is fed, n is 0 and the empty view tells inflate_raw that no more will come.
    std::size_t fed = 0;
    inflate_raw(
        [&] {
          const std::size_t n = std::min<std::size_t>(in.size() - fed, std::size_t{1} << 30);
          fed += n;
          return in.substr(fed - n, n);
        },
        where, give);
  } else {
    throw core::Error("BadZipFile",
                      where + " is compressed with method " + std::to_string(e.method) + ", which Vekra does not read");
  }
  if (static_cast<std::uint32_t>(crc) != e.crc)
    throw core::Error("BadZipFile", where + " cannot be read: its checksum does not match");
}

std::string read_entry(std::string_view b, const Entry& e, std::size_t cap, std::string_view label) {
  std::string out;
  inflate_entry(b, e, label, [&](const char* p, std::size_t n) {
    // The check comes before the append, so the string never grows past the cap. A cap of 0 sets
    // no limit.
    if (cap && out.size() + n > cap) throw core::Error("TooLarge", too_large(label, cap));
    out.append(p, n);
  });
  return out;
}

// ---- An archive copied with some members changed ------------------------------------

namespace {

// The counterpart of le: overwrites n bytes in place, lowest first, and drops higher bits. 0x1234
// in two bytes becomes 34 12 (hex).
void set_le(std::string& b, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Fd {
  int fd = -1;
  // A copy would close the same descriptor twice, so copying is ruled out.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The archive being read, by place.
struct Source {
  int fd;
  const std::string& path;
  // pread takes the place with each call and leaves the file position alone, so reads can jump
  // between headers and data in any order. Short reads are continued until n bytes are there.
  void read(char* p, std::size_t n, std::uint64_t at) const {
    while (n > 0) {
      const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw core::Error("OSError", "cannot read " + path + ": " + std::strerror(errno));
      if (got == 0) bad(path, "it ends inside a member");
      p += got;
      n -= static_cast<std::size_t>(got);
      at += static_cast<std::uint64_t>(got);
    }
  }
  std::string read(std::size_t n, std::uint64_t at) const {
    std::string b(n, '\0');
    read(b.data(), n, at);
    return b;
  }
};

// The archive being written, at its end; a header is put right later.
class Sink {
 public:
  Sink(int fd, const std::string& path) : fd_(fd), path_(path) {}
  // at_ counts buffered bytes as well, so at() is the place the next byte will have in the file,
  // whether or not the earlier ones are on disk.
  void put(const char* p, std::size_t n) {
    buf_.append(p, n);
    at_ += n;
    if (buf_.size() >= (std::size_t{1} << 20)) flush();
  }
  void put(std::string_view b) { put(b.data(), b.size()); }
  std::uint64_t at() const { return at_; }
  void patch(std::uint64_t at, const std::string& bytes) {
    // The buffer must go out first: it may still hold the old bytes of the patched place, and
    // writing them later would undo the patch.
    flush();
    write_at(bytes.data(), bytes.size(), at);
  }
  // The buffered bytes are the last ones before at_, which gives their place in the file. Nothing
  // flushes on destruction, so the last user must call this.
  void flush() {
    write_at(buf_.data(), buf_.size(), at_ - buf_.size());
    buf_.clear();
  }

 private:
  void write_at(const char* p, std::size_t n, std::uint64_t at) {
    while (n > 0) {
      const ssize_t put = ::pwrite(fd_, p, n, static_cast<off_t>(at));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw core::Error("OSError", "cannot write " + path_ + ": " + std::strerror(errno));
      p += put;
      n -= static_cast<std::size_t>(put);
      at += static_cast<std::uint64_t>(put);
    }
  }
  int fd_;
  const std::string& path_;
  std::string buf_;
  std::uint64_t at_ = 0;
};

// New member data: deflated into the sink as it comes, counted and summed.
class Deflater {
 public:
  Deflater(Sink& out, int level) : out_(out) {
    if (deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw core::Error("OSError", "cannot start compressing a zip member");
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() { deflateEnd(&z_); }
  void put(std::string_view b) {
    size += b.size();
    while (!b.empty()) {
      const std::size_t n = std::min<std::size_t>(b.size(), std::size_t{1} << 30);
      // The checksum and size cover the data before compression, as zip headers want them, while
      // packed counts what run puts out.
      crc = crc32(crc, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(n));
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data()));
      z_.avail_in = static_cast<uInt>(n);
      run(Z_NO_FLUSH);
      b.remove_prefix(n);
    }
  }
  // Must be called once after the last put; packed and the compressed data are complete only then.
  void finish() { run(Z_FINISH); }
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0, packed = 0;

 private:
  void run(int flush) {
    char buf[1 << 16];
    while (true) {
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      const int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) throw core::Error("OSError", "cannot compress a zip member");
      const std::size_t got = sizeof buf - z_.avail_out;
      out_.put(buf, got);
      packed += got;
      // When finishing, only the end of the stream will do. Otherwise the input must be used up
      // and the output buffer not filled, since a full buffer may mean that more output is
      // waiting.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
    }
  }
  Sink& out_;
  z_stream z_{};
};

// A member's data inflated from the source, handed on in pieces.
void inflate_from(const Source& src, std::uint64_t at, std::uint64_t packed, int method, const std::string& where,
                  const std::function<void(std::string_view)>& piece) {
  std::vector<char> in(1 << 16);
  std::uint64_t done = 0;
  // All pieces share one buffer, so each view is good only until the next call. After the last
  // packed byte it returns an empty view, which ends the input for inflate_raw.
  auto next = [&] {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(packed - done, in.size()));
    src.read(in.data(), n, at + done);
    done += n;
    return std::string_view(in.data(), n);
  };
  if (method == 0) {
    while (done < packed) piece(next());
    return;
  }
  if (method != 8)
    throw core::Error("BadZipFile", where + " is compressed with method " + std::to_string(method) +
                                        ", which Vekra does not read");
  inflate_raw(next, where, [&](const char* p, std::size_t n) { piece(std::string_view(p, n)); });
}

}  // namespace

// from and to must be different files, as opening to empties it before the members are read. Names
// are matched as raw bytes from the directory, without the decoding that directory() does.
void rewrite(const std::string& from, const std::string& to, const std::map<std::string, Edit>& edits, int level) {
  const Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0)
    throw core::Error("OSError", "cannot read " + from + ": " + std::strerror(errno));
  const Source src{in.fd, from};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < 22) bad(from, "too short");
  // The end record, then the central directory it names.
  const std::uint64_t tail_at = size > 65557 ? size - 65557 : 0;
  const std::string tail = src.read(static_cast<std::size_t>(size - tail_at), tail_at);
  std::size_t eocd = std::string::npos;
  for (std::size_t at = tail.size() - 22 + 1; at-- > 0;)
    if (tail.compare(at, 4, "PK\x05\x06") == 0) {
      eocd = at;
      break;
    }
  if (eocd == std::string::npos) bad(from, "no end of central directory");
  // Places in tail are relative to its start, while cd_at and the member offsets count from the
  // start of the file.
  const std::uint64_t count = le(tail, eocd + 10, 2), cd_size = le(tail, eocd + 12, 4), cd_at = le(tail, eocd + 16, 4);
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_at == 0xFFFFFFFF) bad(from, "a zip64 archive");
  if (cd_at > size || cd_size > size - cd_at) bad(from, "the central directory lies outside the file");
  const std::string cd = src.read(static_cast<std::size_t>(cd_size), cd_at);
  struct Rec {
    std::string record;  // the directory record, as read
    std::string name;
    std::uint64_t offset, packed;
    int method;
  };
  std::vector<Rec> recs;
  for (std::size_t at = 0; recs.size() < count;) {
    if (at + 46 > cd.size() || cd.compare(at, 4, "PK\x01\x02") != 0) bad(from, "a damaged central directory");
    const std::size_t n = le(cd, at + 28, 2), m = le(cd, at + 30, 2), k = le(cd, at + 32, 2);
    if (at + 46 + n + m + k > cd.size()) bad(from, "a damaged central directory");
    recs.push_back({cd.substr(at, 46 + n + m + k), cd.substr(at + 46, n), le(cd, at + 42, 4), le(cd, at + 20, 4),
                    static_cast<int>(le(cd, at + 10, 2))});
    at += 46 + n + m + k;
  }
  // Where each member ends: where the next one in the file begins.
  std::vector<std::uint64_t> starts;
  for (const Rec& r : recs) starts.push_back(r.offset);
  std::sort(starts.begin(), starts.end());
  // With members starting at 0, 120 and 400 and the directory at 900, the one at 120 ends at 400
  // and the one at 400 ends at 900. This way any data descriptor after a member is copied with it.
  auto end_of = [&](std::uint64_t offset) {
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return it == starts.end() ? cd_at : *it;
  };

  const Fd out_fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out_fd.fd < 0) throw core::Error("OSError", "cannot write " + to + ": " + std::strerror(errno));
  Sink out(out_fd.fd, to);
  const auto fits = [&](std::uint64_t v, const std::string& name) {
    if (v > 0xFFFFFFFFu) throw core::Error("OSError", "cannot write " + to + ": the member " + name + " passes 4 GB");
  };
  std::string dir;
  std::vector<char> buf(1 << 20);
  std::string first_local;
  std::set<std::string> met;
  for (Rec& r : recs) {
    // Taken before anything of the member is written, as this is the offset its directory record
    // must carry.
    const std::uint64_t at = out.at();
    fits(at, r.name);
    const std::string where = "the member " + r.name + " of " + from;
    const std::string head = src.read(30, r.offset);
    if (head.compare(0, 4, "PK\x03\x04") != 0) bad(from, "the member " + r.name + " has no local header");
    const std::string local = src.read(30 + le(head, 26, 2) + le(head, 28, 2), r.offset);
    // Kept as the pattern for members added later, which take over its fixed fields.
    if (first_local.empty()) first_local = local.substr(0, 30);
    auto e = edits.find(r.name);
    if (e == edits.end()) {
      const std::uint64_t end = end_of(r.offset);
      for (std::uint64_t done = r.offset; done < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - done, buf.size()));
        src.read(buf.data(), n, done);
        out.put(buf.data(), n);
        done += n;
      }
      // The bytes were copied unchanged, so the place in the file is the one field of the record
      // to correct.
      set_le(r.record, 42, at, 4);
    } else {
      met.insert(r.name);
      std::string h = local;
      const std::uint64_t flags = le(h, 6, 2) & ~std::uint64_t{8};  // sizes in the header, no descriptor after
      set_le(h, 6, flags, 2);
      set_le(h, 8, 8, 2);
      // This first copy of the header only holds the place: checksum and sizes are not known until
      // the data has passed through.
      out.put(h);
      Deflater z(out, level);
      const Put put = [&](std::string_view b) { z.put(b); };
      // The edit sees the old data in pieces cut at arbitrary places and writes its new data
      // through put.
      inflate_from(src, r.offset + local.size(), r.packed, r.method, where,
                   [&](std::string_view piece) { e->second.piece(piece, put); });
      // Called after the last old piece, so the edit can write what it held back, before the
      // stream is finished.
      e->second.end(put);
      z.finish();
      fits(z.size, r.name);
      fits(z.packed, r.name);
      set_le(h, 14, z.crc, 4);
      set_le(h, 18, z.packed, 4);
      set_le(h, 22, z.size, 4);
      // The patched header has the same length as the first copy, so the data after it is not
      // touched.
      out.patch(at, h);
      set_le(r.record, 8, flags, 2);
      set_le(r.record, 10, 8, 2);
      set_le(r.record, 16, z.crc, 4);
      set_le(r.record, 20, z.packed, 4);
      set_le(r.record, 24, z.size, 4);
      set_le(r.record, 42, at, 4);
    }
    dir += r.record;
  }
  size_t added = 0;
  for (const auto& [name, edit] : edits) {
    // An edit whose name was found has already been applied above, so it is not added a second
    // time. One that matched nothing and does not ask to be added is passed over.
    if (!edit.add || met.count(name)) continue;
    if (recs.empty()) bad(from, "no member to take a header from");
    ++added;
    const Edit& a = edit;
    const std::uint64_t at = out.at();
    fits(at, name);
    std::string h = first_local;
    const std::uint64_t flags = le(h, 6, 2) & 0x800;  // only the UTF-8 mark of the names is kept
    set_le(h, 6, flags, 2);
    set_le(h, 8, 8, 2);
    set_le(h, 26, name.size(), 2);
    set_le(h, 28, 0, 2);
    out.put(h + name);
    Deflater z(out, level);
    // There is no old data, so piece is not called and end has to supply the full contents.
    a.end([&](std::string_view b) { z.put(b); });
    z.finish();
    fits(z.size, name);
    set_le(h, 14, z.crc, 4);
    set_le(h, 18, z.packed, 4);
    set_le(h, 22, z.size, 4);
    out.patch(at, h + name);
    // Starts from the fixed part of the first member's record, then sets the name length and
    // clears the lengths of extra field and comment, because only the name follows.
    std::string rec = recs.front().record.substr(0, 46);
    set_le(rec, 8, flags, 2);
    set_le(rec, 10, 8, 2);
    set_le(rec, 16, z.crc, 4);
    set_le(rec, 20, z.packed, 4);
    set_le(rec, 24, z.size, 4);
    set_le(rec, 28, name.size(), 2);
    set_le(rec, 30, 0, 2);
    set_le(rec, 32, 0, 2);
    set_le(rec, 42, at, 4);
    dir += rec + name;
  }
  const std::uint64_t dir_at = out.at();
  fits(dir_at, "directory");
  // Starting from the old end record keeps the archive's comment; the counts, size and place of
  // the directory are set anew.
  std::string end = tail.substr(eocd);
  const std::uint64_t members = recs.size() + added;
  // 0xFFFF in the count would mark a zip64 archive, so 65,534 members are the most that can be
  // written.
  if (members >= 0xFFFF) throw core::Error("OSError", "cannot write " + to + ": too many members");
  set_le(end, 8, members, 2);
  set_le(end, 10, members, 2);
  set_le(end, 12, dir.size(), 4);
  set_le(end, 16, dir_at, 4);
  out.put(dir);
  out.put(end);
  out.flush();
}

}  // namespace core::zip
