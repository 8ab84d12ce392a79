// Gzip streams (RFC 1952) over zlib.
//
//   gzip(bytes, level)   one gzip member of the bytes (level 0..9)
//   gunzip(bytes, cap)   the bytes of a gzip stream; members that follow one
//                        another are read as one stream
//   Writer               one gzip member written piece by piece: the same
//                        bytes as gzip() of the pieces joined, however the
//                        input is cut
//
// gunzip throws core::Error kind "zlib.error" for a stream that is damaged,
// cut short or not gzip at all, and kind "TooLarge" once the output passes
// cap (0: no cap). Pure functions; safe from any thread. A Writer belongs
// to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace core::gzip {

std::string gzip(std::string_view bytes, int level = 9);
std::string gunzip(std::string_view bytes, std::size_t cap = 0);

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
