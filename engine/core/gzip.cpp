/*
 * Compresses bytes to gzip and inflates them back through zlib, either in one call or piece by
 * piece. The one-call forms keep their z_stream on the stack, while Writer and FileReader keep
 * theirs in a heap State between calls. Output passes through a fixed buffer, and a full buffer
 * means zlib may have more to give. gunzip and gunzip_head are both sinks over inflate_stream,
 * which starts a new inflater for each member. A Writer takes add calls and then one finish, after
 * which both throw.
 */
#include "core/gzip.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/errors.h"

namespace core::gzip {

namespace {
// zlib counts in uInt: large inputs and outputs go through in pieces.
constexpr std::size_t PIECE = std::size_t{1} << 30;
}  // namespace

std::string gzip(std::string_view bytes, int level) {
  z_stream z{};
  // 31: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, level, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw core::Error("zlib.error", "the gzip writer could not be started");
  std::string out;
  // Only a first guess at the compressed size: 1 MiB of input reserves 262208 bytes, and the
  // string grows when that is too little.
  out.reserve(bytes.size() / 4 + 64);
  char buf[1 << 16];
  int rc = Z_OK;
  // Runs once even for empty input, so that Z_FINISH is still sent and an empty string gives a
  // complete member.
  do {
    const std::size_t n = std::min(bytes.size(), PIECE);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(n);
    bytes.remove_prefix(n);
    // remove_prefix has already run, so an empty view means this is the last piece: 2.5 GiB goes
    // in as 1 GiB, 1 GiB and 0.5 GiB, and only the third finishes the stream.
    const int flush = bytes.empty() ? Z_FINISH : Z_NO_FLUSH;
    // Room left in buf shows that deflate has taken all its input. 150000 bytes of output would
    // come as 65536, 65536 and 18928.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  } while (!bytes.empty());
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw core::Error("zlib.error", "the gzip writer did not finish");
  return out;
}

// Must stay at one address from deflateInit2 to deflateEnd, because zlib's internal state points
// back to its z_stream.
struct Writer::State {
  z_stream z{};
  std::string out;
  bool done = false;
};

Writer::Writer(int level) : s_(std::make_unique<State>()) {
  // The same stream settings as gzip(), so the bytes are the same.
  if (deflateInit2(&s_->z, level, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw core::Error("zlib.error", "the gzip writer could not be started");
}

Writer::~Writer() {
  // Needed after finish() too, which completes the member but does not free zlib's state.
  if (s_) deflateEnd(&s_->z);
}

void Writer::add(std::string_view bytes) {
  if (s_->done) throw core::Error("zlib.error", "the gzip writer is finished");
  z_stream& z = s_->z;
  char buf[1 << 16];
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), PIECE);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(n);
    bytes.remove_prefix(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      // Without a flush zlib decides by itself when to end a block, so the cuts between add calls
      // leave no mark in the output.
      deflate(&z, Z_NO_FLUSH);
      s_->out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
}

std::string Writer::finish() {
  if (s_->done) throw core::Error("zlib.error", "the gzip writer is finished");
  // Set before the work, so a finish that throws cannot be tried again on a half-ended stream.
  s_->done = true;
  z_stream& z = s_->z;
  z.next_in = nullptr;
  z.avail_in = 0;
  char buf[1 << 16];
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = deflate(&z, Z_FINISH);
    s_->out.append(buf, sizeof buf - z.avail_out);
  } while (z.avail_out == 0);
  if (rc != Z_STREAM_END) throw core::Error("zlib.error", "the gzip writer did not finish");
  return std::move(s_->out);
}

std::size_t inflate_stream(std::string_view bytes, const std::function<bool(std::string_view piece)>& sink) {
  std::size_t given = 0;
  char buf[1 << 16];
  bool any = false;
  while (!bytes.empty()) {
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) throw core::Error("zlib.error", "the gzip reader could not be started");
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        // Leaves rc short of Z_STREAM_END, which is reported below as a stream cut short.
        if (bytes.empty()) break;
        const std::size_t n = std::min(bytes.size(), PIECE);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(n);
        bytes.remove_prefix(n);
      }
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        std::string msg = z.msg ? z.msg : "invalid data";
        inflateEnd(&z);
        throw core::Error("zlib.error", "Error " + std::to_string(rc) + " while decompressing data: " + msg);
      }
      const std::size_t got = sizeof buf - z.avail_out;
      if (got) {
        given += got;
        bool more;
        try {
          more = sink(std::string_view(buf, got));
        } catch (...) {
          // A sink that gives up by throwing (a cap) must not take the
          // reader's state with it.
          inflateEnd(&z);
          throw;
        }
        if (!more) {
          inflateEnd(&z);
          return given;
        }
      }
    }
    // Input the member did not use belongs to the next member.
    const std::size_t unused = z.avail_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw core::Error("zlib.error", "the gzip stream is cut short");
    any = true;
    // The unused bytes lie just before the rest in the caller's buffer, so one view covers both.
    // With two members of 22 bytes, the first leaves 22 unused and the view becomes those 22.
    // Bytes after a member that are not gzip therefore fail as a bad next member.
    if (unused) bytes = std::string_view(reinterpret_cast<const char*>(z.next_in), unused + bytes.size());
  }
  if (!any) throw core::Error("zlib.error", "the gzip stream is empty");
  return given;
}

std::string gunzip(std::string_view bytes, std::size_t cap) {
  std::string out;
  inflate_stream(bytes, [&](std::string_view piece) {
    out.append(piece);
    // Checked after the append, so out may pass cap by up to one piece before the throw; exactly
    // cap bytes are accepted.
    if (cap && out.size() > cap)
      throw core::Error("TooLarge", "the gzip stream holds more than " + std::to_string(cap) + " bytes");
    return true;
  });
  return out;
}

std::string gunzip_head(std::string_view bytes, std::size_t n) {
  std::string out;
  // Returns before the bytes are looked at, so even empty or damaged input gives an empty string
  // here.
  if (n == 0) return out;
  inflate_stream(bytes, [&](std::string_view piece) {
    // For n = 100000 a first piece of 65536 is taken whole and the next is trimmed to 34464. The
    // sink stops at n, so the subtraction cannot wrap.
    out.append(piece.substr(0, n - out.size()));
    return out.size() < n;
  });
  return out;
}

// z.next_in points into in, so the read position lasts from one call to the next. live also tells
// whether an inflateEnd is owed.
struct FileReader::State {
  int fd = -1;
  std::string path;
  z_stream z{};
  bool live = false;  // a member is being inflated
  bool any = false;   // a member ended
  bool eof = false;   // the file is read to its end
  char in[1 << 18];
};

FileReader::FileReader(const std::string& path) : s_(std::make_unique<State>()) {
  s_->path = path;
  s_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s_->fd < 0) throw std::system_error(errno, std::generic_category(), path);
}

FileReader::~FileReader() {
  if (s_->live) inflateEnd(&s_->z);
  if (s_->fd >= 0) ::close(s_->fd);
}

std::size_t FileReader::read(char* buf, std::size_t n) {
  State& s = *s_;
  n = std::min(n, PIECE);
  while (true) {
    // Refilled only when used up, as the read overwrites in from its start.
    if (s.z.avail_in == 0 && !s.eof) {
      ssize_t got;
      do got = ::read(s.fd, s.in, sizeof s.in);
      while (got < 0 && errno == EINTR);
      if (got < 0) throw std::system_error(errno, std::generic_category(), s.path);
      if (got == 0) s.eof = true;
      s.z.next_in = reinterpret_cast<Bytef*>(s.in);
      s.z.avail_in = static_cast<uInt>(got);
    }
    if (!s.live) {
      // The file ended between members, which is the one regular end of the stream.
      if (s.z.avail_in == 0 && s.eof) {
        if (!s.any) throw core::Error("zlib.error", "the gzip stream is empty");
        return 0;
      }
      // The buffer may already hold the start of this member, so the input position is carried
      // over the reset of z.
      Bytef* next = s.z.next_in;
      const uInt avail = s.z.avail_in;
      s.z = z_stream{};
      if (inflateInit2(&s.z, 31) != Z_OK) throw core::Error("zlib.error", "the gzip reader could not be started");
      s.z.next_in = next;
      s.z.avail_in = avail;
      s.live = true;
    }
    s.z.next_out = reinterpret_cast<Bytef*>(buf);
    s.z.avail_out = static_cast<uInt>(n);
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    const std::size_t got = n - s.z.avail_out;
    if (rc == Z_STREAM_END) {
      Bytef* next = s.z.next_in;
      const uInt avail = s.z.avail_in;
      inflateEnd(&s.z);
      // Keeps the destructor from ending the same inflater twice; the next member gets its own on
      // a later turn.
      s.live = false;
      s.any = true;
      s.z = z_stream{};
      s.z.next_in = next;
      s.z.avail_in = avail;
    } else if (rc == Z_BUF_ERROR && s.z.avail_in == 0 && s.eof) {
      // Inside a member with no input left and none to come. In other cases Z_BUF_ERROR only means
      // no progress yet, and the loop goes on.
      throw core::Error("zlib.error", "the gzip stream is cut short");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string msg = s.z.msg ? s.z.msg : "invalid data";
      throw core::Error("zlib.error", "Error " + std::to_string(rc) + " while decompressing data: " + msg);
    }
    // A turn that yields nothing, such as one that read only header bytes, must loop, because 0
    // tells the caller the stream has ended.
    if (got) return got;
  }
}

}  // namespace core::gzip
