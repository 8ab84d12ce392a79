// RawBodies and ro: the read side of the body store.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "core/errors.h"
#include "core/fs.h"
#include "vekra_bodies/frames.h"
#include "vekra_bodies/vekra_bodies.h"

namespace vekra_bodies {

namespace {

using Digest = std::array<unsigned char, 20>;

// The 20 bytes of a 40-digit lower-case hexadecimal hash (the form the
// crawler writes); false for any other text.
bool digest_of(std::string_view h, Digest& out) {
  // Upper-case digits and other lengths are turned away here, and load() then keeps such hashes as
  // plain text.
  if (h.size() != 40) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < 20; ++i) {
    int hi = nibble(h[2 * i]), lo = nibble(h[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The first digit is the high half: "a7" gives 10 << 4 | 7, which is 167.
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

// What identifies one version of a file: a rewrite (write_atomic, an
// append) changes at least one of these.
struct Stamp {
  bool exists = false;
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtime_s = 0, mtime_ns = 0;
  // Gives a strict order over all fields, which a Stamp needs as part of a map key.
  auto key() const { return std::tuple(exists, dev, ino, size, mtime_s, mtime_ns); }
  bool operator<(const Stamp& o) const { return key() < o.key(); }
};

Stamp stamp(const Path& p) {
  struct stat st {};
  Stamp s;
  // A file that cannot be examined gets the default stamp with exists false, so a folder without a
  // dictionary still has a usable key.
  if (::stat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtime_s = static_cast<int64_t>(st.st_mtim.tv_sec);
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return s;
}

}  // namespace

// What a reader needs to know of a store before it opens the bodies. Readers share it as const
// after loading, so lookups need no lock.
struct RawBodies::Index {
  // Entries under 40-digit lower-case hexadecimal hashes, by digest, each
  // digest once: 36 bytes an entry instead of a map node with its text.
  struct Hex {
    Digest digest;
    uint64_t offset, length;
  };
  // Sorted by digest with no duplicates once load() returns; find() relies on this for its binary
  // search.
  std::vector<Hex> hex;
  // Entries under any other hash text.
  std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> other;
  std::optional<std::string> dict;

  size_t size() const { return hex.size() + other.size(); }

  std::optional<std::pair<uint64_t, uint64_t>> find(std::string_view h) const {
    Digest d;
    // Must sort hashes the same way as load() does, or an entry would be sought in the wrong
    // container.
    if (digest_of(h, d)) {
      auto it = std::lower_bound(hex.begin(), hex.end(), d, [](const Hex& e, const Digest& k) { return e.digest < k; });
      if (it == hex.end() || it->digest != d) return std::nullopt;
      return std::pair(it->offset, it->length);
    }
    auto it = other.find(std::string(h));
    if (it == other.end()) return std::nullopt;
    return it->second;
  }

  static std::shared_ptr<const Index> load(const Path& run) {
    auto ix = std::make_shared<Index>();
    const Path index_path = run / INDEX;
    std::error_code ec;
    if (std::filesystem::exists(index_path, ec)) {
      const std::string text = core::fs::read_file(index_path);
      if (!detail::is_utf8(text)) throw core::Error("ValueError", index_path.string() + " is not UTF-8 text");
      long n = 0;
      detail::for_each_line(text, [&](std::string_view line, bool) {
        ++n;
        detail::IndexLine l;
        const auto form = detail::parse_index_line(line, l);
        if (form == detail::LineForm::Malformed)
          throw core::Error("ValueError", index_path.string() + " line " + std::to_string(n) +
                                              " is not a hash, an offset and a length separated by tabs");
        // A number too large to hold points past any file: get() reports it.
        if (form == detail::LineForm::TooLarge) l.offset = l.length = UINT64_MAX;
        Digest d;
        if (digest_of(l.hash, d)) ix->hex.push_back({d, l.offset, l.length});
        else ix->other[l.hash] = {l.offset, l.length};
      });
      // A hash on two lines: the later line counts.
      std::stable_sort(ix->hex.begin(), ix->hex.end(), [](const Hex& a, const Hex& b) { return a.digest < b.digest; });
      size_t out = 0;
      for (size_t i = 0; i < ix->hex.size(); ++i) {
        // The stable sort keeps equal digests in file order, so skipping all but the last of a run
        // keeps the later line. Digests A, A, B leave the second A in slot 0 and B in slot 1; out
        // never passes i, so no unread entry is overwritten.
        if (i + 1 < ix->hex.size() && ix->hex[i + 1].digest == ix->hex[i].digest) continue;
        ix->hex[out++] = ix->hex[i];
      }
      ix->hex.resize(out);
      ix->hex.shrink_to_fit();
    }
    if (std::filesystem::exists(run / DICT, ec)) ix->dict = core::fs::read_file(run / DICT);
    return ix;
  }

  // The index of the store files as they are now: the one a live reader
  // already loaded from these very files, else loaded here.
  static std::shared_ptr<const Index> shared(const Path& run) {
    static std::mutex mu;
    // Weak pointers let an index go when its last reader does; the map alone keeps nothing loaded.
    static std::map<std::tuple<std::string, Stamp, Stamp>, std::weak_ptr<const Index>> live;
    // The stamps are taken before the files are read. If the store is replaced in between, the
    // index is filed under the old stamps, and a reader that sees new ones loads again.
    auto key = std::tuple(run.lexically_normal().string(), stamp(run / INDEX), stamp(run / DICT));
    // Loaded under the lock: the workers of a page pass open their readers
    // at once, and one load serves them all.
    std::lock_guard<std::mutex> lk(mu);
    // Dropping dead entries on each call stops the map from growing with every rewrite of a store.
    for (auto it = live.begin(); it != live.end();) it = it->second.expired() ? live.erase(it) : std::next(it);
    if (auto it = live.find(key); it != live.end())
      if (auto ix = it->second.lock()) return ix;
    auto ix = load(run);
    live[key] = ix;
    return ix;
  }
};

// The state that belongs to one reader: the decoding context changes with each call, so it cannot
// be shared as the index is.
struct RawBodies::Impl {
  explicit Impl(const std::optional<std::string>& dict) : dctx(dict) {}
  detail::Decompressor dctx;
  detail::ReadFile fh;
  bool has_file = false;  // bodies.zst was opened (it stays "present" once closed)
  uint64_t file_size = 0;
};

RawBodies::RawBodies(const Path& run) : run_(run), index_(Index::shared(run)) {
  impl_ = std::make_unique<Impl>(index_->dict);
  // An empty index needs no bodies file, so its absence is no error. With any entry, a missing
  // file throws here and not at the first get().
  if (index_->size() > 0) {
    impl_->fh = detail::ReadFile(run / BODIES);
    impl_->has_file = true;
    // Taken once from the open descriptor; the range checks in get() and claimed_size() use this
    // value.
    impl_->file_size = impl_->fh.size();
  }
}

RawBodies::RawBodies(RawBodies&&) noexcept = default;
RawBodies& RawBodies::operator=(RawBodies&&) noexcept = default;
RawBodies::~RawBodies() = default;

// A reader that has been moved from holds no index and counts as empty.
size_t RawBodies::size() const { return index_ ? index_->size() : 0; }

std::optional<std::string> RawBodies::get(std::string_view body_hash) {
  if (!impl_ || !impl_->has_file) return std::nullopt;
  // Looked up before the check for a closed file, so after close() an unknown hash still gives
  // nullopt and only a stored one throws.
  const auto found = index_->find(body_hash);
  if (!found) return std::nullopt;
  const auto [offset, length] = *found;
  if (!impl_->fh.is_open()) throw core::Error("ZstdError", "the body store of " + run_.string() + " is closed");
  // Subtracting avoids the overflow that offset + length could have. For a file of 100 bytes,
  // offset 90 and length 20 fail because 20 is more than the 10 left.
  if (offset > impl_->file_size || length > impl_->file_size - offset)
    throw core::Error("ZstdError", "damaged frame: the index points past the end of " + std::string(BODIES));
  return impl_->dctx.decode(impl_->fh.read_at(offset, length), BODY_CAP);
}

// Reads at most a header's worth of bytes and decompresses nothing. Where get() would throw for a
// closed file or a bad range, this gives nullopt.
std::optional<uint64_t> RawBodies::claimed_size(std::string_view body_hash) {
  if (!impl_ || !impl_->has_file || !impl_->fh.is_open()) return std::nullopt;
  const auto found = index_->find(body_hash);
  if (!found) return std::nullopt;
  const auto [offset, length] = *found;
  if (offset > impl_->file_size || length > impl_->file_size - offset) return std::nullopt;
  return detail::claimed_size(impl_->fh.read_some(offset, std::min<uint64_t>(length, detail::FRAME_HEADER_MAX)));
}

void RawBodies::close() {
  if (impl_) impl_->fh.close();
}

// Reads the index line by line and stops at the first match, so a single lookup does not load it
// whole. Lines after the match are not checked, and an earlier line wins over a later one with the
// same hash.
std::optional<std::string> first_body(const Path& run, std::string_view body_hash) {
  std::error_code ec;
  const Path index_path = run / INDEX;
  if (!std::filesystem::exists(index_path, ec) || !std::filesystem::exists(run / BODIES, ec)) return std::nullopt;
  std::ifstream in(index_path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + index_path.string());
  std::string line;
  for (long n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    detail::IndexLine l;
    const auto form = detail::parse_index_line(line, l);
    // Each line up to the match is checked, so damage there throws even though it concerns another
    // hash.
    if (form == detail::LineForm::Malformed || !detail::is_utf8(line))
      throw core::Error("ValueError", index_path.string() + " line " + std::to_string(n) +
                                          " is not a hash, an offset and a length separated by tabs");
    if (l.hash != body_hash) continue;
    const detail::ReadFile fh(run / BODIES);
    const uint64_t size = fh.size();
    if (form == detail::LineForm::TooLarge || l.offset > size || l.length > size - l.offset)
      throw core::Error("ZstdError", "damaged frame: the index points past the end of " + std::string(BODIES));
    std::optional<std::string> dict;
    if (std::filesystem::exists(run / DICT, ec)) dict = core::fs::read_file(run / DICT);
    detail::Decompressor dctx(dict);
    return dctx.decode(fh.read_at(l.offset, l.length));
  }
  // getline ends the loop on a read error as well as at the end of the file; without this check an
  // unreadable index would pass for a hash that is not stored.
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read " + index_path.string());
  return std::nullopt;
}

core::sqlite::Db ro(const Path& run) {
  const Path db = run / "crawl.sqlite";
  return core::sqlite::open_ro(db.string());
}

}  // namespace vekra_bodies
