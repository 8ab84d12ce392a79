// Zip archives read from memory over libarchive, with a bound on what they
// unpack to, and written member by member into a file (Writer).
//
//   names(bytes)        every member's name in archive order, folder entries
//                       ("name/") included; no member's data is read
//   read(bytes, keep, cap, label)
//                       the members whose name keep accepts, each its data
//                       read whole, in archive order
//
// An archive that unpacks to more than cap bytes (the members keep accepts,
// counted together) is refused with core::Error kind "TooLarge" naming label
// (the file's name) before any of it is held: the members are first inflated
// into a small buffer and counted, then read. Bytes that are no zip archive,
// a damaged or encrypted member, or a compression the reader lacks throw
// core::Error kind "BadZipFile" naming label. Pure; safe from any thread.
//
//   directory(bytes, label)
//                       the members as the archive's central directory lists
//                       them, in its order, with the sizes it records; names
//                       decoded as the format prescribes (UTF-8 when the
//                       member's UTF-8 flag is set, else code page 437),
//                       whatever the process's locale
//   read_entry(bytes, entry, cap, label)
//                       one member of that directory inflated, stopped and
//                       refused ("TooLarge") as soon as it passes cap bytes,
//                       whatever size the directory claims; an encrypted
//                       member, a compression other than stored or deflate,
//                       damaged data or a wrong checksum throw "BadZipFile"
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct archive;  // libarchive's handle

namespace core::zip {

// The most an archive may unpack to unless the caller says otherwise: 1 GiB.
inline constexpr std::size_t DEFAULT_CAP = std::size_t{1} << 30;

struct Member {
  std::string name;
  std::string data;
};

std::vector<std::string> names(std::string_view bytes, std::string_view label);
std::vector<Member> read(std::string_view bytes, const std::function<bool(const std::string& name)>& keep,
                         std::size_t cap, std::string_view label);

struct Entry {
  std::string name;        // decoded to UTF-8, folder part kept
  std::uint64_t size = 0;  // uncompressed, as the directory records it
  bool folder = false;     // the name ends with "/"
  bool encrypted = false;
  // Where the member lies, for read_entry.
  std::uint64_t offset = 0, packed = 0;
  int method = 0;
  std::uint32_t crc = 0;
};
std::vector<Entry> directory(std::string_view bytes, std::string_view label);
std::string read_entry(std::string_view bytes, const Entry& entry, std::size_t cap, std::string_view label);

// The text of the refusal of an archive or stream that unpacks past cap.
std::string too_large(std::string_view label, std::size_t cap);

// An archive copied into another file with some of its members changed,
// neither held whole. The members keep their order; one that `edits` names
// (by its name as the directory records it) is inflated and handed to its
// edit piece by piece, and what the edit puts is deflated at `level` (raw
// DEFLATE, zlib's default memory and strategy) as its new data, its header
// kept but for the checksum and sizes; every other member is copied as it
// stands, header, data and data descriptor. An edit marked `add` whose
// member the archive lacks makes one after the last, with the header of
// the archive's first member under its own name: only its end is called.
// Throws core::Error "BadZipFile" for an archive it cannot read (zip64
// included: neither side needs it) and "OSError" for a file it cannot read
// or write, or a member past 4 GB.
using Put = std::function<void(std::string_view bytes)>;
struct Edit {
  std::function<void(std::string_view piece, const Put& put)> piece;  // each inflated piece, in order
  std::function<void(const Put& put)> end;                            // once, after the last piece
  bool add = false;
};
void rewrite(const std::string& from, const std::string& to, const std::map<std::string, Edit>& edits, int level);

// A zip archive written member by member into a file (created, or replaced
// when it exists), every member deflated, with mode 0644 and the time it
// was added. close() writes the central directory; an archive not closed
// is closed by the destructor with the members written so far. Failures
// throw core::Error kind "OSError" naming the file.
//
// With Options: the DEFLATE level (1-9; 0 leaves libarchive's default), and
// the UTF-8 flag set on every member's name. add_file streams a file's
// bytes (never held whole) and keeps its modification time. libarchive
// writes the ZIP64 extensions where a size, an offset or the member count
// needs them.
class Writer {
 public:
  struct Options {
    int level = 0;
    bool utf8_names = false;
  };
  explicit Writer(const std::string& path);
  Writer(const std::string& path, const Options& options);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // One member; names use "/" between folders.
  void add(const std::string& name, std::string_view data);
  // The file at `path` as the member `name`, with the file's mtime.
  void add_file(const std::string& name, const std::string& path);
  void close();

 private:
  ::archive* a_ = nullptr;
  std::string path_;
};

}  // namespace core::zip
