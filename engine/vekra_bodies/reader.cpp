// RawBodies and ro: the read side of the body store.
#include <system_error>

#include "core/errors.h"
#include "core/fs.h"
#include "vekra_bodies/frames.h"
#include "vekra_bodies/vekra_bodies.h"

namespace vekra_bodies {

struct RawBodies::Impl {
  explicit Impl(const std::optional<std::string>& dict) : dctx(dict) {}
  detail::Decompressor dctx;
  detail::ReadFile fh;
  // Lets get() tell a store that never had bodies, which answers nullopt, from a closed one, which
  // throws for a known hash.
  bool has_file = false;  // bodies.zst was opened (it stays "present" once closed)
  uint64_t file_size = 0;
};

RawBodies::RawBodies(const Path& run) : run_(run) {
  const Path index_path = run / INDEX;
  std::error_code ec;
  if (std::filesystem::exists(index_path, ec)) {
    const std::string text = core::fs::read_file(index_path);
    if (!detail::is_utf8(text))
      throw core::Error("ValueError", index_path.string() + " is not UTF-8 text");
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
      // A hash listed twice keeps its last line.
      index_[l.hash] = {l.offset, l.length};
    });
  }
  std::optional<std::string> dict;
  if (std::filesystem::exists(run / DICT, ec)) dict = core::fs::read_file(run / DICT);
  impl_ = std::make_unique<Impl>(dict);
  // With no index entries the bodies file is not opened, so a run without stored bodies needs no
  // such file.
  if (!index_.empty()) {
    impl_->fh = detail::ReadFile(run / BODIES);
    impl_->has_file = true;
    impl_->file_size = impl_->fh.size();
  }
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to destroy it.
RawBodies::RawBodies(RawBodies&&) noexcept = default;
RawBodies& RawBodies::operator=(RawBodies&&) noexcept = default;
RawBodies::~RawBodies() = default;

// Unknown hashes are answered before the open check, so after close() they still give nullopt
// while a known hash throws.
std::optional<std::string> RawBodies::get(std::string_view body_hash) {
  if (!impl_ || !impl_->has_file) return std::nullopt;
  const auto it = index_.find(std::string(body_hash));
  if (it == index_.end()) return std::nullopt;
  const auto [offset, length] = it->second;
  if (!impl_->fh.is_open()) throw core::Error("ZstdError", "the body store of " + run_.string() + " is closed");
  // Subtracting keeps the test from overflowing: in a file of 100 bytes, offset 90 with length 20
  // throws as 20 > 10, and the offset UINT64_MAX set for numbers too large already throws on the
  // first half.
  if (offset > impl_->file_size || length > impl_->file_size - offset)
    throw core::Error("ZstdError", "damaged frame: the index points past the end of " + std::string(BODIES));
  return impl_->dctx.decode(impl_->fh.read_at(offset, length));
}

// Leaves the index and has_file as they were; on an object without an Impl it does nothing.
void RawBodies::close() {
  if (impl_) impl_->fh.close();
}

core::sqlite::Db ro(const Path& run) {
  const Path db = run / "crawl.sqlite";
  return core::sqlite::open_ro(db.string());
}

}  // namespace vekra_bodies
