/*
 * Turns page bodies into single Zstandard frames and back, writes and parses the index lines that
 * locate them, and finds frame boundaries in a file. Compressor and Decompressor each own a
 * library context reused from call to call, plus a prepared dictionary when one is given. Decoding
 * checks the stated size against the limit and the bytes for exactly one frame before it sets
 * memory aside for the body. frame_length_at and next_magic walk a ReadFile by position and
 * decompress nothing. The functions at the end serve callers without a dictionary; of these, only
 * unpack_stream accepts frames that state no size.
 */
#include "vekra_bodies/frames.h"
#include "vekra_bodies/stream.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <zstd.h>

#include "core/errors.h"
#include "core/text.h"

namespace vekra_bodies {

// SHA-1 gives 20 bytes and so 40 digits, the high half of each byte first: 0xAF becomes "af". The
// letters must stay lower case, since the reader's digest_of takes no other form into its compact
// index.
std::string sha1_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha1(), nullptr) != 1)
    throw core::Error("RuntimeError", "SHA-1 failed");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(size_t{n} * 2, '0');
  for (unsigned int i = 0; i < n; ++i) {
    out[2 * i] = hex[md[i] >> 4];
    out[2 * i + 1] = hex[md[i] & 15];
  }
  return out;
}

}  // namespace vekra_bodies

namespace vekra_bodies::detail {

namespace {

[[noreturn]] void zstd_fail(const std::string& what, size_t code) {
  throw core::Error("ZstdError", what + ": " + ZSTD_getErrorName(code));
}
[[noreturn]] void damaged(const std::string& why) { throw core::Error("ZstdError", "damaged frame: " + why); }

bool all_digits(std::string_view s) {
  // Without this an empty offset or length field would pass the loop and be read as 0.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whole-number text of ASCII digits; false when it does not fit 64 bits.
bool to_u64(std::string_view s, uint64_t& out) {
  // Relies on all_digits having passed the text: any other character would give a meaningless
  // digit below.
  uint64_t v = 0;
  for (char c : s) {
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. With v at
    // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers
    // the bound to 1844674407370955160 and fails.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

constexpr unsigned char MAGIC[4] = {0x28, 0xB5, 0x2F, 0xFD};  // 0xFD2FB528, little-endian
constexpr uint64_t BLOCK_MAX = 128 * 1024;

}  // namespace

std::string_view line_end_for(bool windows) { return windows ? "\r\n" : "\n"; }

std::string index_line(std::string_view hash, uint64_t offset, uint64_t length) {
  std::string s;
  // Two tabs, two numbers of up to 20 digits and a line end of up to 2 bytes come to 44, so 48
  // spares a second allocation.
  s.reserve(hash.size() + 48);
  s.append(hash);
  s += '\t';
  s += std::to_string(offset);
  s += '\t';
  s += std::to_string(length);
  s.append(LINE_END);
  return s;
}

LineForm parse_index_line(std::string_view line, IndexLine& out) {
  const size_t a = line.find('\t');
  if (a == std::string_view::npos) return LineForm::Malformed;
  const size_t b = line.find('\t', a + 1);
  // A third tab means a fourth field. Such a line is refused rather than cut, so a damaged index
  // is noticed.
  if (b == std::string_view::npos || line.find('\t', b + 1) != std::string_view::npos) return LineForm::Malformed;
  const std::string_view off = line.substr(a + 1, b - a - 1), len = line.substr(b + 1);
  if (!all_digits(off) || !all_digits(len)) return LineForm::Malformed;
  // Set before the numbers are converted, so a caller that gets TooLarge still knows which hash
  // the line names. On that result the offset and length must not be used as they stand.
  out.hash.assign(line.substr(0, a));
  if (!to_u64(off, out.offset) || !to_u64(len, out.length)) return LineForm::TooLarge;
  return LineForm::Ok;
}

// Text passes when valid_utf8 gives it back unchanged.
bool is_utf8(std::string_view s) { return core::text::valid_utf8(s) == s; }

// ---- Compressor ----

Compressor::Compressor(int level, const std::optional<std::string>& dict) : level_(level) {
  cctx_ = ZSTD_createCCtx();
  if (!cctx_) throw core::Error("MemoryError", "cannot make a Zstandard compressor");
  if (dict) {
    cdict_ = ZSTD_createCDict(dict->data(), dict->size(), level);
    if (!cdict_) {
      // A destructor does not run for an object whose constructor throws, so the context has to be
      // freed by hand here.
      ZSTD_freeCCtx(cctx_);
      throw core::Error("ZstdError", "the dictionary cannot be loaded for compression");
    }
  }
}

// Both free functions accept null, which covers a compressor made without a dictionary.
Compressor::~Compressor() {
  ZSTD_freeCDict(cdict_);
  ZSTD_freeCCtx(cctx_);
}

std::string Compressor::frame(std::string_view body) {
  // ZSTD_compressBound is the worst case for one call, so incompressible input still fits; the
  // string is cut to the real length afterwards.
  std::string out(ZSTD_compressBound(body.size()), '\0');
  // A prepared dictionary carries the level it was built with, so level_ counts only in the branch
  // without one.
  const size_t n = cdict_ ? ZSTD_compress_usingCDict(cctx_, out.data(), out.size(), body.data(), body.size(), cdict_)
                          : ZSTD_compressCCtx(cctx_, out.data(), out.size(), body.data(), body.size(), level_);
  if (ZSTD_isError(n)) zstd_fail("compression failed", n);
  out.resize(n);
  return out;
}

// ---- Decompressor ----

Decompressor::Decompressor(const std::optional<std::string>& dict) {
  dctx_ = ZSTD_createDCtx();
  if (!dctx_) throw core::Error("MemoryError", "cannot make a Zstandard decompressor");
  if (dict) {
    ddict_ = ZSTD_createDDict(dict->data(), dict->size());
    if (!ddict_) {
      ZSTD_freeDCtx(dctx_);
      throw core::Error("ZstdError", "the dictionary cannot be loaded for decompression");
    }
  }
}

Decompressor::~Decompressor() {
  ZSTD_freeDDict(ddict_);
  ZSTD_freeDCtx(dctx_);
}

std::string Decompressor::decode(std::string_view frame, size_t limit) {
  const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // The two special results are very large numbers. They must be sorted out before the limit
  // check, or a damaged header would be reported as TooLarge.
  if (size == ZSTD_CONTENTSIZE_UNKNOWN) damaged("its header does not give the body's size");
  if (size == ZSTD_CONTENTSIZE_ERROR) damaged("no frame header");
  // Has to come before the output string is made, since the size is only the header's claim: a
  // frame of a few bytes can state 2^40.
  if (size > limit)
    throw core::Error(
        "TooLarge",
        "the stored body claims " +
            core::text::group_thousands(static_cast<int64_t>(std::min<unsigned long long>(size, INT64_MAX))) +
            " bytes, more than the " + core::text::group_thousands(static_cast<int64_t>(limit)) + " a page may hold");
  // The library's decompress call would also accept several frames in a row. Measuring the first
  // one and comparing it with the input refuses a second frame or trailing bytes.
  const size_t whole = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
  if (ZSTD_isError(whole)) zstd_fail("damaged frame", whole);
  if (whole != frame.size()) damaged("the stored length is not one frame");
  std::string out(static_cast<size_t>(size), '\0');
  const size_t n = ddict_ ? ZSTD_decompress_usingDDict(dctx_, out.data(), out.size(), frame.data(), frame.size(), ddict_)
                          : ZSTD_decompressDCtx(dctx_, out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n)) zstd_fail("decompression failed", n);
  if (n != out.size()) damaged("it holds fewer bytes than its header says");
  return out;
}

std::optional<uint64_t> claimed_size(std::string_view head) {
  const unsigned long long size = ZSTD_getFrameContentSize(head.data(), head.size());
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  return static_cast<uint64_t>(size);
}

// ---- ReadFile ----

ReadFile::ReadFile(const Path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + path.string());
}

// The source gives up its descriptor, so only one object closes it.
ReadFile::ReadFile(ReadFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

ReadFile& ReadFile::operator=(ReadFile&& o) noexcept {
  // On self-assignment close() would drop the very descriptor that is about to be taken over.
  if (this != &o) {
    close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

ReadFile::~ReadFile() { close(); }

void ReadFile::close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the file as closed, so a second close() or the destructor cannot close a number the
  // system has since given to another file.
  fd_ = -1;
}

uint64_t ReadFile::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) throw std::system_error(errno, std::generic_category(), "Cannot stat " + path_.string());
  return static_cast<uint64_t>(st.st_size);
}

std::string ReadFile::read_some(uint64_t offset, uint64_t n) const {
  if (fd_ < 0) throw core::Error("ZstdError", "read of closed file " + path_.string());
  // The whole of n is set aside before anything is read, so n should be bounded first;
  // RawBodies::get and first_body check it against the file size.
  std::string out(static_cast<size_t>(n), '\0');
  size_t got = 0;
  while (got < out.size()) {
    // pread may return fewer bytes than asked, so the loop goes on from what it has until the
    // request is met or the file ends. A signal that interrupts the call only repeats it.
    const ssize_t r = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "Cannot read " + path_.string());
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

std::string ReadFile::read_at(uint64_t offset, uint64_t n) const {
  std::string out = read_some(offset, n);
  if (out.size() != n)
    throw core::Error("ZstdError", "damaged frame: " + path_.filename().string() + " ends before the frame at " +
                                       std::to_string(offset) + " does");
  return out;
}

// ---- Walking the frames ----

std::optional<uint64_t> frame_length_at(const ReadFile& f, uint64_t pos, uint64_t end) {
  // Six bytes are the least a header can take: four of magic number, the descriptor, and then
  // either a window byte or a content size of at least one byte.
  if (end < pos + 6) return std::nullopt;
  const std::string h = f.read_some(pos, 18);
  if (h.size() < 6 || std::memcmp(h.data(), MAGIC, 4) != 0) return std::nullopt;
  const auto fhd = static_cast<unsigned char>(h[4]);
  const unsigned fcs_flag = fhd >> 6, single = (fhd >> 5) & 1, reserved = (fhd >> 3) & 1, checksum = (fhd >> 2) & 1;
  if (reserved) return std::nullopt;
  static constexpr unsigned did_bytes[4] = {0, 1, 2, 4};
  // Flags 1, 2 and 3 mean 2, 4 and 8 bytes. Flag 0 means no size field, except in a single-segment
  // frame, where it means one byte.
  const unsigned fcs_bytes = fcs_flag == 0 ? single : (1u << fcs_flag);
  // A single-segment frame has no window byte. For a descriptor of 0xE0 the first block starts at
  // pos + 5 + 0 + 0 + 8, which is pos + 13.
  uint64_t p = pos + 5 + (single ? 0 : 1) + did_bytes[fhd & 3] + fcs_bytes;
  for (;;) {
    if (p + 3 > end) return std::nullopt;
    const std::string b = f.read_some(p, 3);
    if (b.size() < 3) return std::nullopt;
    // The block header is three bytes, little-endian: bit 0 marks the last block, bits 1 and 2
    // give the type and the rest the size. The bytes 79 00 00 make 121, a last raw block of 15
    // bytes.
    const uint32_t bh = static_cast<unsigned char>(b[0]) | (static_cast<uint32_t>(static_cast<unsigned char>(b[1])) << 8) |
                        (static_cast<uint32_t>(static_cast<unsigned char>(b[2])) << 16);
    const unsigned last = bh & 1, type = (bh >> 1) & 3;
    const uint64_t bsize = bh >> 3;
    if (type == 3 || bsize > BLOCK_MAX) return std::nullopt;
    // A type 1 block stores one byte to be repeated bsize times, so only that byte lies in the
    // file.
    p += 3 + (type == 1 ? 1 : bsize);
    if (p > end) return std::nullopt;
    if (last) break;
  }
  // The checksum follows the last block and belongs to the frame, so the next frame starts after
  // it.
  if (checksum) p += 4;
  if (p > end) return std::nullopt;
  return p - pos;
}

std::optional<uint64_t> next_magic(const ReadFile& f, uint64_t pos, uint64_t end) {
  constexpr uint64_t CHUNK = 1 << 16;
  while (pos + 4 <= end) {
    const std::string c = f.read_some(pos, std::min<uint64_t>(CHUNK, end - pos));
    if (c.size() < 4) return std::nullopt;
    const std::string_view sv(c);
    const size_t i = sv.find(std::string_view(reinterpret_cast<const char*>(MAGIC), 4));
    if (i != std::string_view::npos) return pos + i;
    // Stepping back three bytes lets the next chunk see a number cut by the edge: a full chunk of
    // 65536 moves pos by 65533. As c holds at least four bytes, pos moves forward on every round.
    pos += c.size() - 3;  // a magic number may straddle two chunks
  }
  return std::nullopt;
}

}  // namespace vekra_bodies::detail

namespace vekra_bodies {

// Builds and frees a context for the single call; FramePacker keeps one for a run of frames.
std::string pack_frame(std::string_view bytes, int level) {
  return detail::Compressor(level, std::nullopt).frame(bytes);
}

struct FramePacker::Impl {
  explicit Impl(int level) : c(level, std::nullopt) {}
  detail::Compressor c;
};

FramePacker::FramePacker(int level) : impl_(std::make_unique<Impl>(level)) {}
// Defined here, where Impl is complete, because the unique_ptr needs its full type to delete it.
FramePacker::~FramePacker() = default;
std::string FramePacker::pack(std::string_view bytes) { return impl_->c.frame(bytes); }

std::optional<std::string> unpack_frame(std::string_view frame) {
  // One context for each thread, so calls on different threads need no lock. It is made outside
  // the try block: failing to get a context reaches the caller instead of reading as a damaged
  // frame.
  thread_local detail::Decompressor d(std::nullopt);
  try {
    return d.decode(frame);
  } catch (const core::Error&) {
    return std::nullopt;
  }
}

// Grows the output chunk by chunk instead of trusting a stated size. It also joins frames that
// follow one another, where decode() refuses them.
std::optional<std::string> unpack_stream(std::string_view frame, size_t limit) {
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!ds || ZSTD_isError(ZSTD_initDStream(ds.get()))) return std::nullopt;
  std::string out;
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  // Starts above 0 so that empty input still enters the loop. Later it is 0 exactly when a frame
  // has been fully decoded and flushed.
  size_t left = 1;
  while (in.pos < in.size || left != 0) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    const size_t before = in.pos;
    left = ZSTD_decompressStream(ds.get(), &o, &in);
    if (ZSTD_isError(left)) return std::nullopt;
    // The subtraction cannot wrap, as the loop returns once out reaches the limit. With a limit of
    // 10 and 7 bytes held, a chunk of 5 adds 3 and ends the call; what follows in the input is
    // then not checked.
    out.append(chunk.data(), std::min(o.pos, limit - out.size()));
    if (out.size() >= limit) return out;
    if (left == 0 && in.pos >= in.size) break;
    // No input taken and nothing produced: the frame is cut short.
    if (o.pos == 0 && in.pos == before) return std::nullopt;
  }
  return out;
}

}  // namespace vekra_bodies
