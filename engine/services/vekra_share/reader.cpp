// Reading a share file: the member stream (plain tar, or tar through zstd),
// the manifest and its checks, the folder name each incoming crawl takes,
// and the preview of what a file would bring.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/errors.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "vekra_share/vekra_share.h"

namespace vekra_share {

namespace {

// 131072 bytes, the size of one raw read from the share file.
constexpr size_t IN_CHUNK = 1 << 17;
// Manifests nest a handful of levels; a deeper one is no share file's.
constexpr size_t MAX_DEPTH = 64;

// Raises core::ExitRequest with the bare message. A manifest with broken content raises
// core::Error instead, and a broken stream Damaged.
[[noreturn]] void refuse(std::string_view message) { throw core::ExitRequest(std::string(message)); }

bool empty_value(const core::Json& v) { return !core::json::truthy(v); }

// A member of an object, or nullptr (also for a value that is no object).
const core::Json* find(const core::Json& o, std::string_view key) { return core::json::find_member(o, key); }

// A manifest list: an empty value has no entries; a set value that is no list
// is a damaged manifest.
const core::Json& entries(const core::Json& m, std::string_view key) {
  // Static, because a reference to it is returned and must outlive the call.
  static const core::Json none = core::Json::array();
  const core::Json* v = find(m, key);
  if (!v || empty_value(*v)) return none;
  if (!v->is_array())
    throw core::Error("ValueError", "the share file's manifest has a \"" + std::string(key) +
                                        "\" that is not a list: the file is damaged");
  // The entries are checked here once, so callers can treat each one as an object.
  for (const auto& e : *v)
    if (!e.is_object())
      throw core::Error("ValueError", "the share file's manifest has an entry of \"" + std::string(key) +
                                          "\" that is not an object: the file is damaged");
  return *v;
}

// The manifest's version: an empty value counts 0, a number is cut toward
// zero, a text must spell a whole number.
long long version_of(const core::Json* v) {
  if (!v || empty_value(*v)) return 0;
  // Empty values have already left with 0, so a boolean here is true.
  if (v->is_boolean()) return 1;
  // A value above the signed range is capped, not wrapped to a negative number, so it still
  // compares as newer than VERSION.
  if (v->is_number_unsigned())
    return v->get<unsigned long long>() > 0x7fffffffffffffffULL ? 0x7fffffffffffffffLL : v->get<long long>();
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_float()) {
    // 2.9 becomes 2 and -0.5 becomes 0. The bound lies just under the largest long long, which
    // keeps the cast defined; larger values, infinities and NaN fall through to the error below.
    const double d = std::trunc(v->get<double>());
    if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<long long>(d);
  }
  if (v->is_string())
    if (auto n = core::text::parse_int(core::text::strip(v->get_ref<const std::string&>()))) return *n;
  throw core::Error("ValueError",
                    "the share file's manifest has a version that is not a whole number: " + core::json::dumps(*v));
}

// A started_at as seconds: an empty value counts 0, a text must spell a
// number (a manifest's that does not is a damaged file).
double seconds(const core::Json* v) {
  if (!v || empty_value(*v)) return 0.0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string())
    if (auto n = core::text::parse_number(core::text::strip(v->get_ref<const std::string&>()))) return *n;
  throw core::Error("ValueError",
                    "the share file names a crawl whose started_at is not a number: " + core::json::dumps(*v));
}

// A local crawl's started_at as stored: a number, or a text that spells one;
// anything else counts 0, as the share plan counts it.
double seconds(const core::sqlite::Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string>(&v)) return core::text::parse_number(core::text::strip(*s)).value_or(0);
  return 0.0;
}

// Gives the stored value the text that target() compares with the manifest's start; a kind with no
// text form here gives nullopt.
std::optional<std::string> text_value(const core::sqlite::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return core::json::float_repr(*d);
  return std::nullopt;
}

// The link itself is looked at, not what it points to, so a dangling link still occupies its name.
// A status that cannot be read counts as absent.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Used for both adding to and looking in the taken names, so two names that differ only in ASCII
// case count as one.
std::string fold(const std::string& name) { return core::text::ascii_lower(name); }

}  // namespace

// ---- The member stream ----

struct Members::Impl {
  core::fs::File file;
  fs::path path;
  bool zstd = false;
  ZSTD_DStream* d = nullptr;
  // Raw file bytes and decompressed bytes. libarchive is handed pointers straight into these
  // buffers, so a piece is good only until the next produce().
  std::string in, out;
  size_t in_pos = 0, in_len = 0;
  bool in_eof = false;
  // zstd's hint after the last call: 0 when the last frame was complete.
  size_t frame_left = 0;
  bool any_input = false;
  struct archive* a = nullptr;
  // The constructor already reads the first header; this tells next() whether it has been handed
  // out.
  bool first_given = false;
  bool at_end = false;

  // Either pointer may still be null, since this also runs when the constructor of Members throws
  // halfway.
  ~Impl() {
    if (a) archive_read_free(a);
    if (d) ZSTD_freeDStream(d);
  }

  // Raw bytes of the file into `in`; false at its end.
  bool fill() {
    for (;;) {
      const ssize_t n = ::read(file.fd(), in.data(), in.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + path.string());
      // The buffer is overwritten from its start, so fill() may be called only when in_pos has
      // reached in_len.
      in_pos = 0;
      in_len = static_cast<size_t>(n);
      if (n == 0) in_eof = true;
      return n > 0;
    }
  }

  // The next piece of the container stream: the file's bytes, or what the
  // decompressor makes of them. 0 at the end.
  la_ssize_t produce(const void** buf) {
    if (!zstd) {
      if (in_pos < in_len) {  // the bytes read to look for the magic
        *buf = in.data() + in_pos;
        const size_t n = in_len - in_pos;
        in_pos = in_len;
        return static_cast<la_ssize_t>(n);
      }
      if (in_eof || !fill()) return 0;
      // Marks the chunk as used. Without this the next call would take the branch above and hand
      // out the same bytes again.
      in_pos = in_len;
      *buf = in.data();
      return static_cast<la_ssize_t>(in_len);
    }
    for (;;) {
      if (in_pos == in_len && !in_eof) fill();
      const bool no_more = in_pos == in_len && in_eof;
      // At the file's end the decompressor is still asked once more: it may
      // hold output of the last block.
      if (no_more && (!any_input || frame_left == 0)) return 0;
      any_input = true;
      // Input the decompressor leaves over stays in the buffer, and in_pos carries the place to
      // the next call.
      ZSTD_inBuffer ib{in.data(), in_len, in_pos};
      ZSTD_outBuffer ob{out.data(), out.size(), 0};
      const size_t r = ZSTD_decompressStream(d, &ob, &ib);
      if (ZSTD_isError(r)) {
        if (ZSTD_getErrorCode(r) == ZSTD_error_checksum_wrong)
          throw Damaged("its content does not match the checksum it was written with", true);
        throw Damaged(std::string("its compressed data cannot be read: ") + ZSTD_getErrorName(r), true);
      }
      in_pos = ib.pos;
      frame_left = r;
      // A step may take input and give no output, as the four magic bytes alone do. The loop then
      // goes on, because returning 0 would tell libarchive that the stream has ended.
      if (ob.pos > 0) {
        *buf = out.data();
        return static_cast<la_ssize_t>(ob.pos);
      }
      if (no_more) throw Damaged("its compressed stream ends inside a frame: it is cut short");
    }
  }

  // The exception caught in on_read(), kept for fail().
  std::exception_ptr failed;

  // An exception must not travel through libarchive's C code. It is stored here, libarchive gets
  // -1, and fail() throws it again on the C++ side with its type intact.
  static la_ssize_t on_read(struct archive* ar, void* ctx, const void** buf) {
    auto* self = static_cast<Impl*>(ctx);
    try {
      return self->produce(buf);
    } catch (...) {
      self->failed = std::current_exception();
      archive_set_error(ar, EIO, "the share file cannot be read");
      return -1;
    }
  }

  [[noreturn]] void fail() {
    // The stored exception goes first: libarchive's own text would only say that reading failed,
    // not why.
    if (failed) std::rethrow_exception(failed);
    const char* m = archive_error_string(a);
    throw Damaged("the archive inside it is broken: " + std::string(m ? m : "a bad tar header"));
  }

  std::optional<Entry> header() {
    struct archive_entry* e = nullptr;
    const int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) {
      at_end = true;
      return std::nullopt;
    }
    // libarchive's codes fall as the trouble grows: OK is 0, WARN -20, FAILED -25, FATAL -30. An
    // entry with a mere warning is therefore still used.
    if (rc < ARCHIVE_WARN) fail();
    Entry out;
    // The UTF-8 name is null when the stored one cannot be converted; the name in its own bytes is
    // then taken.
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    out.name = name ? name : "";
    // The file type alone is not enough, since a hard link can be reported as a regular file.
    out.regular = archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e) && !archive_entry_symlink(e);
    out.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    return out;
  }
  std::optional<Entry> first;
};

// Opens the file, tells the form from its first bytes, sets up the decompressor if needed and
// reads the first header. A file that is no share file is thus refused here, before next() is ever
// called; one that cannot be opened raises system_error.
Members::Members(const fs::path& file) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.path = file;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  // From here on the descriptor is owned, so a later throw closes it.
  m.file = core::fs::File(fd, file);
  m.in.assign(IN_CHUNK, '\0');
  // The first four bytes tell the form; they stay in the buffer, so the file
  // is read once, front to back.
  while (m.in_len < ZSTD_MAGIC.size() && !m.in_eof) {
    // A read may return fewer bytes than asked, so just the missing ones are requested, behind
    // those already there. A file shorter than the magic ends the loop through in_eof and is tried
    // as plain tar.
    const ssize_t n = ::read(fd, m.in.data() + m.in_len, ZSTD_MAGIC.size() - m.in_len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + file.string());
    if (n == 0) m.in_eof = true;
    m.in_len += static_cast<size_t>(n);
  }
  m.zstd = m.in_len == ZSTD_MAGIC.size() && std::memcmp(m.in.data(), ZSTD_MAGIC.data(), ZSTD_MAGIC.size()) == 0;
  if (m.zstd) {
    m.d = ZSTD_createDStream();
    if (!m.d) throw std::bad_alloc();
    ZSTD_initDStream(m.d);
    m.out.assign(ZSTD_DStreamOutSize(), '\0');
  }
  m.a = archive_read_new();
  if (!m.a) throw std::bad_alloc();
  archive_read_support_format_tar(m.a);
  // The callback gets the address of the Impl on the heap, which stays the same as long as this
  // object keeps it.
  if (archive_read_open(m.a, &m, nullptr, Impl::on_read, nullptr) != ARCHIVE_OK) refuse(NOT_VEKRA);
  // Whatever keeps the first header from being read (no tar, a short or
  // unreadable start) means this is no share file; compressed data that is
  // broken is a damaged one.
  try {
    m.first = m.header();
  } catch (const Damaged& d) {
    // Faults reported by the decompressor itself keep their message; a stream cut short before the
    // first header is refused like any other file.
    if (d.in_stream) throw;
    refuse(NOT_VEKRA);
  } catch (...) {
    refuse(NOT_VEKRA);
  }
  if (!m.first) refuse(NOT_VEKRA);
}

Members::~Members() = default;

// Hands out the header read by the constructor first, then asks libarchive. After the end it keeps
// returning nullopt without touching the archive again.
std::optional<Members::Entry> Members::next() {
  Impl& m = *impl_;
  if (!m.first_given) {
    m.first_given = true;
    return m.first;
  }
  if (m.at_end) return std::nullopt;
  return m.header();
}

// Reads from the member whose header next() gave last. The count may be below n, and 0 means the
// member's end, so callers loop.
size_t Members::read(char* buf, size_t n) {
  Impl& m = *impl_;
  for (;;) {
    const la_ssize_t r = archive_read_data(m.a, buf, n);
    if (r == ARCHIVE_RETRY) continue;
    if (r < 0) m.fail();
    return static_cast<size_t>(r);
  }
}

// Call this after the last member: it takes container bytes past libarchive, so nothing can be
// read from the archive afterwards. Damage found here is thrown straight from produce(), not
// through fail().
void Members::finish() {
  Impl& m = *impl_;
  // libarchive stops at the end-of-archive blocks; what follows them (the
  // record's padding, the end of the frame with its checksum) is read here.
  const void* buf = nullptr;
  while (m.produce(&buf) > 0) {
  }
}

// Runs the whole file through the decompressor and throws the output away, only to learn whether
// the stream is whole. A file that cannot be opened or does not start with the zstd magic gives
// nullopt, the same as an intact one, so nullopt alone does not prove a readable share file.
std::optional<std::string> stream_fault(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string buf(IN_CHUNK, '\0'), out(ZSTD_DStreamOutSize(), '\0');
  in.read(buf.data(), static_cast<std::streamsize>(ZSTD_MAGIC.size()));
  if (in.gcount() != static_cast<std::streamsize>(ZSTD_MAGIC.size()) ||
      std::memcmp(buf.data(), ZSTD_MAGIC.data(), ZSTD_MAGIC.size()) != 0)
    return std::nullopt;
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> d(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!d) throw std::bad_alloc();
  ZSTD_initDStream(d.get());
  // The magic already read is the first input, because the decompressor needs it as part of the
  // frame. Later rounds replace it with full chunks.
  size_t len = ZSTD_MAGIC.size(), left = 1;
  for (;;) {
    ZSTD_inBuffer ib{buf.data(), len, 0};
    for (;;) {
      ZSTD_outBuffer ob{out.data(), out.size(), 0};
      left = ZSTD_decompressStream(d.get(), &ob, &ib);
      if (ZSTD_isError(left))
        return ZSTD_getErrorCode(left) == ZSTD_error_checksum_wrong
                   ? std::string("its content does not match the checksum it was written with")
                   : std::string("its compressed data cannot be read: ") + ZSTD_getErrorName(left);
      // A full output buffer may leave more output waiting.
      if (ib.pos == ib.size && ob.pos < ob.size) break;
    }
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    len = static_cast<size_t>(in.gcount());
    if (len == 0) break;
  }
  // The last call returns 0 only when its frame was complete, so anything else means the file
  // ended too early. Several complete frames in a row pass.
  if (left != 0) return std::string("its compressed stream ends inside a frame: it is cut short");
  return std::nullopt;
}

// ---- The manifest ----

std::string entry_text(const core::Json& entry, std::string_view key) {
  const core::Json* v = find(entry, key);
  // A missing or empty value becomes an empty text, so the name checks in manifest() judge it like
  // any other text.
  if (!v || empty_value(*v)) return {};
  return core::json::text_form(*v);
}

core::Json manifest(const fs::path& file) {
  std::string text;
  {
    // The manifest must be the first member. The block ends before the parsing, so the share file
    // is closed by then.
    Members members(file);
    const auto first = members.next();
    // The size is checked before the resize below, so a header cannot ask for more memory than
    // MAX_MANIFEST.
    if (!first || first->name != MANIFEST || !first->regular || first->size < 0 ||
        static_cast<uint64_t>(first->size) > MAX_MANIFEST)
      refuse(NOT_VEKRA);
    text.resize(static_cast<size_t>(first->size));
    size_t got = 0;
    while (got < text.size()) {
      const size_t n = members.read(text.data() + got, text.size() - got);
      if (n == 0) break;
      got += n;
    }
    // If the member ended early, the text is cut to what arrived, and the parser judges that.
    text.resize(got);
  }
  if (!core::text::is_utf8(text))
    throw core::Error("ValueError", "the manifest of " + file.string() + " is not UTF-8 text: the file is damaged");
  if (text.starts_with("\xEF\xBB\xBF"))
    throw core::Error("ValueError", "the manifest of " + file.string() +
                                        " begins with a byte-order mark: the file "
                                        "is damaged");
  core::Json m;
  try {
    m = core::json::parse_nested(text, MAX_DEPTH);
  } catch (const core::json::ParseError& e) {
    throw core::Error("ValueError", "the manifest of " + file.string() + " is not valid JSON (" + e.what() +
                                        "): the file is damaged");
  }
  const core::Json* format = find(m, "format");
  // The format comes before the version, so a file of another kind is never called a newer one.
  // The version in turn comes before the lists, whose shape a newer file may have changed.
  if (!m.is_object() || !format || !format->is_string() || *format != FORMAT) refuse(NOT_VEKRA);
  if (version_of(find(m, "version")) > VERSION) refuse(NEWER);
  // The run text later gives the folder name in target(), so one bad name refuses the whole file.
  for (const auto& c : entries(m, "crawls"))
    if (!run_name_ok(entry_text(c, "run"))) refuse(BAD_RUN);
  for (const auto& p : entries(m, "properties"))
    if (!host_ok(entry_text(p, "host"))) refuse(BAD_HOST);
  return m;
}

// ---- Where an incoming crawl goes ----

Target target(const core::Json& crawl, std::set<std::string>* taken) {
  // A free name is "new", or "renamed" if portable() had to change it. A name in use is "here"
  // when the local crawl is the same one; otherwise a number is added.
  const std::string run = entry_text(crawl, "run");
  const std::string name = portable(run);
  const fs::path runs = folders().runs;
  // Names given to earlier crawls of the same file count as used as well as those on disk. With a
  // null taken only the disk is asked.
  const auto used = [&](const std::string& n) { return (taken && taken->count(fold(n))) || present(runs / n); };
  if (!used(name)) return {name, name == run ? "new" : "renamed"};
  // If an earlier crawl of this file holds the name, the local folder is not compared, so two
  // incoming crawls cannot both claim it.
  if (!taken || !taken->count(fold(name))) {
    const auto local = settings_of(runs / name);
    const core::Json* start = find(crawl, "start");
    const bool has_start = start && !start->is_null();
    const auto ls = local.find("start");
    const std::optional<std::string> local_start = ls == local.end() ? std::nullopt : text_value(ls->second);
    // A start that is missing or null in the manifest matches only a local crawl without a start
    // text.
    const bool same_start = has_start ? local_start && *local_start == core::json::text_form(*start) : !local_start;
    const auto lt = local.find("started_at");
    const double theirs = seconds(find(crawl, "started_at"));
    const double ours = lt == local.end() ? 0.0 : seconds(lt->second);
    // A gap under one second still means the same crawl: 100.0 and 100.4 match, 100 and 101 do
    // not.
    if (same_start && std::fabs(theirs - ours) < 1.0) return {name, "here"};
  }
  // Counting starts at 2: with site.test-1 in use the next tries are site.test-1-2, then
  // site.test-1-3. These are only tested for being free, not for being the same crawl.
  for (long n = 2;; ++n) {
    const std::string cand = name + "-" + std::to_string(n);
    if (!used(cand)) return {cand, "renamed"};
  }
}

// Accepts relative paths with forward slashes whose parts are all real names. "a/b.txt" passes;
// "/a", "a\\b", "C:x", "a//b" and "../a" do not.
bool safe(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  size_t a = 0;
  for (;;) {
    const size_t b = name.find('/', a);
    const std::string_view part = name.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
    // The last part is checked too before true is returned, so "a/" fails on the empty text after
    // its slash.
    if (part.empty() || part == "." || part == "..") return false;
    if (b == std::string_view::npos) return true;
    a = b + 1;
  }
}

std::string runs_host(const std::string& name) {
  const fs::path folder = folders().runs / name;
  std::error_code ec;
  // A folder without its database is left before settings_of() is asked. That case, a missing
  // start and a start that is no text all give an empty host.
  if (!fs::is_regular_file(folder / "crawl.sqlite", ec)) return {};
  const auto s = settings_of(folder);
  const auto it = s.find("start");
  if (it == s.end()) return {};
  const auto* url = std::get_if<std::string>(&it->second);
  return url ? host_of(*url) : std::string();
}

// ---- The preview ----

core::Json look(const fs::path& file) {
  const core::Json m = manifest(file);
  const core::Json P = projects();

  core::Json crawls = core::Json::array();
  std::set<std::string> taken;
  for (const auto& c : entries(m, "crawls")) {
    // Each name given is added to taken before the next crawl is placed, so two entries that both
    // want a new name "a" become "a" and "a-2".
    const Target t = target(c, &taken);
    taken.insert(fold(t.name));
    core::Json row = c;
    // Values of these two keys in the file are dropped; the ones worked out here take their place.
    row.erase("as");
    row.erase("state");
    row["as"] = t.name;
    row["state"] = t.state;
    crawls.push_back(std::move(row));
  }

  std::set<std::string> here;
  std::error_code ec;
  // Without a runs folder the set stays empty and every property shows as new. An error while
  // listing ends the loop quietly with the hosts found so far.
  if (fs::is_directory(folders().runs, ec))
    for (fs::directory_iterator it(folders().runs, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      // Names with a leading dot or underscore, such as _projects.json, are not taken for crawls.
      if (n.empty() || n[0] == '.' || n[0] == '_') continue;
      if (std::string h = runs_host(n); !h.empty()) here.insert(std::move(h));
    }

  core::Json props = core::Json::array();
  for (const auto& p : entries(m, "properties")) {
    const std::string host = entry_text(p, "host");
    const core::Json* data = find(p, "data");
    // The number of entries in the list, not their bytes; data that is no list counts 0.
    const size_t n = data && data->is_array() ? data->size() : 0;
    props.push_back({{"host", host}, {"new", !here.count(host)}, {"data", n}});
  }

  core::Json portfolio = nullptr;
  if (const core::Json* pf = find(m, "portfolio"); pf && pf->is_object() && !pf->empty()) {
    const core::Json* name = find(*pf, "name");
    const core::Json* sites = find(*pf, "sites");
    // Portfolio names are compared without outer spaces and in lower case, so " Shops" and "shops"
    // are the same.
    const auto key = [](const core::Json* v) {
      return v && v->is_string() ? core::text::lower(core::text::strip(v->get_ref<const std::string&>()))
                                 : std::string();
    };
    const std::string want = key(name);
    bool exists_here = false;
    if (const core::Json* folders_list = find(P, "folders"); folders_list && folders_list->is_array())
      for (const auto& f : *folders_list)
        if (key(find(f, "name")) == want) {
          exists_here = true;
          break;
        }
    portfolio = core::Json::object();
    portfolio["name"] = name ? *name : core::Json(nullptr);
    portfolio["sites"] = sites && !empty_value(*sites) ? *sites : core::Json::array();
    portfolio["exists"] = exists_here;
  }

  // Copies a manifest value unchecked; a missing one becomes null, so the key is there in the
  // result either way.
  const auto copy = [&](const char* key) {
    const core::Json* v = find(m, key);
    return v ? *v : core::Json(nullptr);
  };
  core::Json out = core::Json::object();
  out["kind"] = copy("kind");
  out["made_at"] = copy("made_at");
  out["made_with"] = copy("made_with");
  out["bodies"] = copy("bodies");
  out["crawls"] = std::move(crawls);
  out["properties"] = std::move(props);
  out["portfolio"] = std::move(portfolio);
  const core::Json* left = find(m, "left_out");
  out["left_out"] = left && !empty_value(*left) ? *left : core::Json::array();
  // This form of file_size throws if the file has gone since its manifest was read.
  out["file_bytes"] = fs::file_size(file);
  return out;
}

}  // namespace vekra_share
