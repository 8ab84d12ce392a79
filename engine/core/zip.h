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
#pragma once

#include <cstddef>
#include <functional>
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

// The text of the refusal of an archive or stream that unpacks past cap.
std::string too_large(std::string_view label, std::size_t cap);

// A zip archive written member by member into a file (created, or replaced
// when it exists), every member deflated, with mode 0644 and the time it
// was added. close() writes the central directory; an archive not closed
// is closed by the destructor with the members written so far. Failures
// throw core::Error kind "OSError" naming the file.
class Writer {
 public:
  explicit Writer(const std::string& path);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // One member; names use "/" between folders.
  void add(const std::string& name, std::string_view data);
  void close();

 private:
  ::archive* a_ = nullptr;
  std::string path_;
};

}  // namespace core::zip
