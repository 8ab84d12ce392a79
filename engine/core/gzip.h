// Gzip streams (RFC 1952) over zlib.
//
//   gzip(bytes, level)   one gzip member of the bytes (level 0..9)
//   gunzip(bytes, cap)   the bytes of a gzip stream; members that follow one
//                        another are read as one stream
//   inflate_stream(bytes, sink)
//                        the same stream handed to sink in pieces as they
//                        inflate, never held whole; sink returns false to
//                        stop there (no error, the rest is not read)
//   gunzip_head(bytes, n) the first n bytes of the stream (fewer when it
//                        holds fewer), inflating no further than that
//   FileReader           a gzip file inflated as it is read, pulled in
//                        pieces: the file is read 256 KiB at a time and
//                        never held whole; members that follow one another
//                        are one stream, as in gunzip
//   Writer               one gzip member written piece by piece: the same
//                        bytes as gzip() of the pieces joined, however the
//                        input is cut
//
// gunzip throws core::Error kind "zlib.error" for a stream that is damaged,
// cut short or not gzip at all, and kind "TooLarge" once the output passes
// cap (0: no cap). inflate_stream and gunzip_head throw the same
// "zlib.error" for damage met before the reader stops. Pure functions; safe from any thread. A Writer belongs
// to one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace core::gzip {

std::string gzip(std::string_view bytes, int level = 9);
std::string gunzip(std::string_view bytes, std::size_t cap = 0);
// Returns the number of bytes handed to sink.
std::size_t inflate_stream(std::string_view bytes, const std::function<bool(std::string_view piece)>& sink);
std::string gunzip_head(std::string_view bytes, std::size_t n);

class FileReader {
 public:
  // Opens the file; throws std::system_error when it cannot be opened.
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  // Up to n inflated bytes into buf; 0 at the end of the stream. Throws
  // "zlib.error" for damage or a stream cut short, std::system_error for a
  // failed read.
  std::size_t read(char* buf, std::size_t n);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

class Writer {
 public:
  explicit Writer(int level = 9);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Compresses the next piece of input.
  void add(std::string_view bytes);
  // Ends the member and returns every byte written; the writer is done.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace core::gzip
