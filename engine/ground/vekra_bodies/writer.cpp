// store_bodies and retire_raw: the crawl finish's move of bodies_raw into
// the body store, and the saving marker.
//
// Order of one finish: read what the folder holds (the only step whose
// failure is the fatal "could not be read back" message), recover a
// damaged index, choose the dictionary, append the bodies not yet stored,
// sync both files, then read every new frame back. Nothing here ever
// truncates a non-empty bodies.zst: old files that cannot be used are
// renamed out of the way instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>
#include <zdict.h>

#include "core/errors.h"
#include "core/fs.h"
#include "vekra_bodies/frames.h"
#include "vekra_bodies/vekra_bodies.h"

namespace vekra_bodies {

using detail::Compressor;
using detail::Decompressor;
using detail::ReadFile;

void Packed::set(const std::string& hash, Entry e) {
  auto [it, fresh] = by_hash.insert_or_assign(hash, e);
  if (fresh) order.push_back(it->first);
}

namespace {

constexpr size_t WRITE_BUFFER = 1 << 20;

// A file written at its end through a buffer; pos() counts buffered bytes.
class Appender {
 public:
  Appender(const Path& path, bool append) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + path.string());
    file_ = core::fs::File(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "Cannot stat " + path.string());
    pos_ = static_cast<uint64_t>(st.st_size);
  }
  uint64_t pos() const { return pos_ + buf_.size(); }
  void write(std::string_view bytes) {
    buf_.append(bytes);
    if (buf_.size() >= WRITE_BUFFER) flush();
  }
  void flush() {
    file_.write(buf_);
    pos_ += buf_.size();
    buf_.clear();
  }
  // Flushed, forced to the disk and closed.
  void finish() {
    flush();
    file_.sync();
    file_.close();
  }

 private:
  core::fs::File file_;
  uint64_t pos_ = 0;
  std::string buf_;
};

// fsync of the crawl folder, so that files made in it survive a power loss.
// The raw bodies are dropped only after this, so a failing sync throws; a
// file system that cannot sync folders at all (EINVAL) is taken as it is.
void sync_dir(const Path& dir) {
  const int err = core::fs::sync_folder(dir);
  if (err != 0 && err != EINVAL)
    throw std::system_error(err, std::generic_category(), "Cannot sync the folder " + dir.string());
}

bool present(const Path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

uint64_t size_of(const Path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  if (ec) throw std::system_error(ec, "Cannot read the size of " + p.string());
  return n;
}

std::optional<std::string> load_dict(const Path& run) {
  if (!present(run / DICT)) return std::nullopt;
  return core::fs::read_file(run / DICT);
}

// What the folder held, after the damaged parts of its index were dealt with.
struct Existing {
  bool zst = false, index = false;
  uint64_t zst_size = 0, index_size = 0;
  long dropped = 0;
  bool rewrite = false;
};

// Adds to `packed` every whole frame of bodies.zst outside the kept entries
// that decodes, keyed by the SHA-1 of its body (a hash already kept stays as
// it is). Where no frame starts, the walk goes on at the next frame magic
// number or kept entry. Returns the number of entries added.
long long walk_frames(const Path& run, uint64_t size, Packed& packed) {
  const ReadFile f(run / BODIES);
  Decompressor d(load_dict(run));
  std::map<uint64_t, uint64_t> kept;  // offset -> end
  for (const auto& h : packed.order) {
    const Entry& e = packed.by_hash.at(h);
    auto& end = kept[e.offset];
    end = std::max(end, e.offset + e.length);
  }
  long long found = 0;
  uint64_t pos = 0;
  while (pos < size) {
    if (auto k = kept.find(pos); k != kept.end() && k->second > pos) {
      pos = k->second;
      continue;
    }
    if (const auto len = detail::frame_length_at(f, pos, size)) {
      std::optional<std::string> body;
      try {
        body = d.decode(f.read_at(pos, *len));
      } catch (const core::Error&) {
        // Not a whole frame: skipped below like any damaged stretch.
      }
      if (body) {
        const std::string hash = sha1_hex(*body);
        if (!packed.has(hash)) {
          packed.set(hash, {pos, *len});
          ++found;
        }
        pos += *len;
        continue;
      }
    }
    uint64_t next = size;
    if (const auto m = detail::next_magic(f, pos + 1, size)) next = *m;
    if (const auto k = kept.upper_bound(pos); k != kept.end()) next = std::min(next, k->first);
    pos = next;
  }
  return found;
}

void write_index(const Path& path, const Packed& packed) {
  core::fs::write_atomic_with(path, [&](core::fs::File& f) {
    std::string buf;
    for (const auto& h : packed.order) {
      const Entry& e = packed.by_hash.at(h);
      buf += detail::index_line(h, e.offset, e.length);
      if (buf.size() >= WRITE_BUFFER) {
        f.write(buf);
        buf.clear();
      }
    }
    f.write(buf);
  });
}

// Step one: what the store holds, kept lines into `packed`, a damaged index
// repaired. Throws as it fails; the caller turns that into the fatal stop.
Existing read_existing(const Path& run, Stored& r) {
  Existing ex;
  ex.zst = present(run / BODIES);
  ex.index = present(run / INDEX);
  if (ex.zst) ex.zst_size = size_of(run / BODIES);
  if (!ex.index && !ex.zst) return ex;
  if (ex.index && !ex.zst) ex.index_size = size_of(run / INDEX);
  if (ex.index && ex.zst) {
    const std::string text = core::fs::read_file(run / INDEX);
    ex.index_size = text.size();
    if (!detail::is_utf8(text))
      throw core::Error("UnicodeDecodeError", (run / INDEX).string() + " is not UTF-8 text");
    detail::for_each_line(text, [&](std::string_view line, bool ended) {
      detail::IndexLine l;
      if (detail::parse_index_line(line, l) != detail::LineForm::Ok || l.length > ex.zst_size ||
          l.offset > ex.zst_size - l.length) {
        ++ex.dropped;
        return;
      }
      // A last line without its line end was cut short; it is kept when it
      // still reads, and the index is rewritten so that appended lines
      // begin on a line of their own.
      if (!ended) ex.rewrite = true;
      r.packed.set(l.hash, {l.offset, l.length});
    });
  }
  if (ex.zst_size > 0 && (!ex.index || ex.dropped > 0 || r.packed.size() == 0))
    r.recovered = walk_frames(run, ex.zst_size, r.packed);
  // With nothing left the store is begun anew and the old files set aside.
  if (r.packed.size() > 0 && (ex.dropped > 0 || ex.rewrite || r.recovered > 0 || !ex.index))
    write_index(run / INDEX, r.packed);
  return ex;
}

// The first free suffix ".old", ".old2", ... for all three names at once.
std::string aside_suffix(const Path& run) {
  for (int n = 1;; ++n) {
    const std::string s = n == 1 ? ".old" : ".old" + std::to_string(n);
    bool free = true;
    for (auto name : {BODIES, INDEX, DICT})
      if (present(run / (std::string(name) + s))) free = false;
    if (free) return s;
  }
}

// Before a store is begun anew: every old file that holds something is
// renamed out of the way (an empty one is simply begun again). The old
// dictionary goes with the old frames; without frames it serves nothing
// and is removed, so that the new store's choice stands.
void set_aside(const Path& run, const Existing& ex, Stored& r) {
  std::vector<std::string_view> names;
  const bool frames = ex.zst && ex.zst_size > 0;
  if (frames) names.push_back(BODIES);
  if (ex.index && ex.index_size > 0) names.push_back(INDEX);
  if (present(run / DICT)) {
    if (frames) names.push_back(DICT);
    else std::filesystem::remove(run / DICT);
  }
  if (names.empty()) return;
  const std::string suffix = aside_suffix(run);
  for (auto name : names) {
    const Path to = run / (std::string(name) + suffix);
    std::filesystem::rename(run / name, to);
    r.set_aside.push_back(to);
  }
  sync_dir(run);
}

}  // namespace

std::optional<std::string> detail::train_dictionary(core::sqlite::Db& db, Trainer trainer) {
  std::string samples;
  std::vector<size_t> sizes;
  auto st = db.prepare("SELECT body FROM bodies_raw WHERE length(body) > 1000 LIMIT 300");
  while (st.step()) {
    const std::string_view body = st.text_view(0);
    const std::string_view part = body.substr(0, std::min(body.size(), SAMPLE_BYTES));
    samples.append(part);
    sizes.push_back(part.size());
  }
  if (sizes.size() < static_cast<size_t>(MIN_SAMPLES)) return std::nullopt;
  std::string dict(DICT_SIZE, '\0');
  const size_t n = trainer(dict.data(), dict.size(), samples.data(), sizes.data(), static_cast<unsigned>(sizes.size()));
  // The same samples fail on every later finish too: no dictionary then,
  // rather than a crawl that can never finish.
  if (ZDICT_isError(n) || n == 0) return std::nullopt;
  dict.resize(n);
  return dict;
}

namespace {

std::string fatal_message(const std::exception& e) {
  return "the stored page bodies could not be read back (" + core::kind_of(e) + "): the store was left as it was";
}

}  // namespace

Stored store_bodies(core::sqlite::Db& db, const Path& run, long long total, const SaveFn& save_fn, int level) {
  const SaveFn save = save_fn ? save_fn : [](std::string_view, long long, long long, bool) {};
  save("html", 0, total, true);
  Stored r;
  Existing ex;
  try {
    ex = read_existing(run, r);
  } catch (const std::exception& e) {
    throw core::ExitRequest(fatal_message(e));
  }
  r.appended = r.packed.size() > 0;
  if (!r.appended) set_aside(run, ex, r);

  // The dictionary: the stored one when the store grows, else trained anew.
  std::optional<std::string> dict;
  if (r.appended) {
    dict = load_dict(run);
  } else if ((dict = detail::train_dictionary(db, ZDICT_trainFromBuffer))) {
    core::fs::write_atomic(run / DICT, *dict);
  }
  r.dictionary = dict.has_value();

  Compressor comp(level, dict);
  Decompressor dec(dict);
  std::optional<ReadFile> old;  // the frames already stored, for checking kept entries
  if (r.appended) old.emplace(run / BODIES);
  {
    Appender zst(run / BODIES, r.appended);
    Appender idx(run / INDEX, r.appended);
    long long done = 0;
    auto rows = db.prepare("SELECT hash, body FROM bodies_raw");
    while (rows.step()) {
      save("html", ++done, total, false);
      const std::string hash = rows.text(0);
      const std::string_view body = rows.text_view(1);
      if (r.packed.has(hash)) {
        // A kept line is trusted only once its frame gives this body back;
        // else the body is stored again and its new line counts.
        const Entry e = r.packed.by_hash.at(hash);
        bool same = false;
        try {
          same = dec.decode(old->read_at(e.offset, e.length)) == body;
        } catch (const core::Error&) {
          // A kept frame that does not decode: the body is stored again.
        }
        if (same) continue;
      }
      const std::string frame = comp.frame(body);
      const uint64_t offset = zst.pos();
      zst.write(frame);
      r.raw += static_cast<long long>(body.size());
      idx.write(detail::index_line(hash, offset, frame.size()));
      r.packed.set(hash, {offset, frame.size()});
      r.new_hashes.push_back(hash);
    }
    // Both files reach the disk before bodies_raw may be dropped.
    zst.finish();
    idx.finish();
  }
  sync_dir(run);  // the files may be new
  old.reset();
  save("html", total, total, true);

  // Read-back check of the new frames.
  const long long n = static_cast<long long>(r.new_hashes.size());
  {
    const ReadFile f(run / BODIES);
    long long i = 0;
    for (const auto& hash : r.new_hashes) {
      const Entry e = r.packed.by_hash.at(hash);
      bool ok = false;
      try {
        ok = sha1_hex(dec.decode(f.read_at(e.offset, e.length))) == hash;
      } catch (const core::Error&) {
        // A frame that does not decode counts as bad, as a wrong hash does.
      }
      if (!ok) ++r.bad;
      save("check", ++i, n, false);
    }
  }
  save("check", n, n, true);
  return r;
}

void retire_raw(core::sqlite::Db& db) {
  db.exec("DROP TABLE bodies_raw");
  if (!db.autocommit()) db.exec("COMMIT");
}

void mark_saving(const Path& run, long pid) {
  try {
    core::fs::write_atomic(run / SAVING, std::to_string(pid));
  } catch (const std::exception&) {
    // The marker only tells readers that a save is under way; the save
    // itself does not depend on it, so it goes on without one.
  }
}

void clear_saving(const Path& run) {
  std::error_code ec;
  std::filesystem::remove(run / SAVING, ec);
}

}  // namespace vekra_bodies
