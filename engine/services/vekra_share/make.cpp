// Writing a share file: the manifest, then every carried file, through a pax
// tar writer and a multithreaded zstd stream into OUT.part, renamed to OUT
// when whole.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "core/errors.h"
#include "core/fs.h"
#include "core/number_text.h"
#include "core/out.h"
#include "core/sqlite_backup.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_share/vekra_share.h"

namespace vekra_share {

namespace {

constexpr std::string_view SNAP_FULL =
    "The drive of the crawls folder is full: sharing a crawl needs room there for a copy of its database. Free some "
    "room on it and try again.";

// The zstd frame around the archive: libarchive hands its blocks here, they
// leave compressed through Count.
struct Stream {
  // zstd starts no frame here; the first feed does. The output buffer has the size zstd advises,
  // enough to flush a whole compressed block.
  explicit Stream(Count& c) : sink(c), cctx(ZSTD_createCCtx()), buf(ZSTD_CStreamOutSize(), '\0') {
    if (!cctx) throw std::bad_alloc();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    // The frame ends with a checksum of its content, so a reader tells a
    // damaged file from a whole one before it installs anything.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    // hardware_concurrency may return 0 when the count is unknown, and 0 workers would mean
    // compressing in the calling thread.
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, static_cast<int>(n));
  }
  ~Stream() { ZSTD_freeCCtx(cctx); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Compresses one piece of input, passing output on whenever there is some. Call it with
  // ZSTD_e_continue for the archive's blocks, then once with ZSTD_e_end and no input to finish the
  // frame.
  void feed(std::string_view in, ZSTD_EndDirective mode) {
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    for (;;) {
      ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
      const size_t left = ZSTD_compressStream2(cctx, &ob, &ib, mode);
      if (ZSTD_isError(left)) throw core::Error("ZstdError", ZSTD_getErrorName(left));
      if (ob.pos) sink.write(std::string_view(buf.data(), ob.pos));
      // While continuing, it is enough that zstd has taken all the input, as it may hold output
      // back. When ending, the return value must reach 0, or the tail of the frame and its
      // checksum would be lost.
      const bool done = mode == ZSTD_e_continue ? ib.pos == ib.size : left == 0;
      if (done) return;
    }
  }

  // Held by reference, so the Count must outlive the Stream. make() declares Count, Stream and Tar
  // in that order.
  Count& sink;
  ZSTD_CCtx* cctx;
  std::string buf;
  std::exception_ptr failed;  // a failure inside libarchive's callback
};

// Called from C code, through which an exception must not pass. It is stored in the stream and -1
// is returned; libarchive then reports a failure, and Tar::fail throws the stored exception again.
la_ssize_t on_write(struct archive*, void* ctx, const void* data, size_t n) {
  auto* s = static_cast<Stream*>(ctx);
  try {
    s->feed(std::string_view(static_cast<const char*>(data), n), ZSTD_e_continue);
    return static_cast<la_ssize_t>(n);
  } catch (...) {
    s->failed = std::current_exception();
    return -1;
  }
}

// Members are written one after another: header, then exactly as many bytes as the header states,
// then the next header, and close() at the end.
struct Tar {
  explicit Tar(Stream& s) : a(archive_write_new()), stream(s) {
    if (!a) throw std::bad_alloc();
    // The restricted form writes plain ustar headers and adds a pax header only where ustar cannot
    // hold a value, such as a very long name or a very large size.
    archive_write_set_format_pax_restricted(a);
    // 10240 bytes is 20 tar records of 512 bytes, the usual tar block.
    archive_write_set_bytes_per_block(a, 10240);
    if (archive_write_open2(a, &s, nullptr, on_write, nullptr, nullptr) != ARCHIVE_OK) fail();
  }
  ~Tar() { archive_write_free(a); }
  Tar(const Tar&) = delete;
  Tar& operator=(const Tar&) = delete;

  // The stored exception goes first because it is the real cause: libarchive only knows that the
  // callback failed. A positive error number becomes a system_error, so that os_code can read it
  // later.
  [[noreturn]] void fail() {
    if (stream.failed) std::rethrow_exception(stream.failed);
    const int e = archive_errno(a);
    const char* m = archive_error_string(a);
    if (e > 0) throw std::system_error(e, std::generic_category(), m ? m : "tar");
    throw core::Error("ArchiveError", m ? m : "the tar writer failed");
  }
  void check(la_ssize_t rc) {
    // libarchive's codes fall with severity: a warning is -20 and passes, a failed call is -25 and
    // a fatal one -30, and both throw.
    if (rc < ARCHIVE_WARN) fail();
  }
  void header(const std::string& name, int64_t size, int64_t mtime, mode_t perm) {
    // The entry is freed on leaving the method, also when check throws.
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), perm);
    archive_entry_set_size(e.get(), size);
    archive_entry_set_mtime(e.get(), mtime, 0);
    check(archive_write_header(a, e.get()));
  }
  void data(std::string_view b) {
    if (b.empty()) return;
    const la_ssize_t n = archive_write_data(a, b.data(), b.size());
    // libarchive cuts a write that would pass the size in the header and returns the smaller
    // count, so a member that is too long ends up here as a failure.
    if (n < 0 || static_cast<size_t>(n) != b.size()) fail();
  }
  // A file's content under `name`; a symbolic link is followed, so its
  // target's bytes travel. The member takes `size` bytes, the size the
  // manifest counted: a file that grew since gives its first `size` bytes.
  void file(const fs::path& src, const std::string& name, int64_t size) {
    const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + src.string());
    core::fs::File f(fd, src);
    struct stat st{};
    // Asked of the open descriptor, so time and mode belong to the very file being read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + src.string());
    // The mask keeps the permission bits and drops the file type, which the header sets itself.
    header(name, size, st.st_mtim.tv_sec, st.st_mode & 07777);
    std::string buf(1 << 20, '\0');
    int64_t left = size;
    while (left > 0) {
      // Never asks for more than is left. A size of 2,500,000 takes at least three reads: twice up
      // to 1,048,576 bytes, then 402,848.
      const ssize_t n = ::read(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(left, buf.size())));
      // A signal arrived before any byte was read; nothing is lost, so the read is repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + src.string());
      // A file that shrank while it was read: the member is padded to the
      // size its header states.
      if (n == 0) {
        // At most one buffer of zeros at a time, so a large gap does not need a large block of
        // memory. The loop goes on until left is 0.
        std::string zeros(static_cast<size_t>(std::min<int64_t>(left, buf.size())), '\0');
        data(zeros);
        left -= static_cast<int64_t>(zeros.size());
        continue;
      }
      data(std::string_view(buf.data(), static_cast<size_t>(n)));
      left -= n;
    }
  }
  void close() {
    // Writes the end-of-archive records, which can still fail on a full disk. The destructor could
    // not report that, so make() calls this first. Here even a warning counts as a failure.
    if (archive_write_close(a) != ARCHIVE_OK) fail();
  }

  struct archive* a;
  Stream& stream;
};

// Gives 0 for a file that is gone, so a vanished file does not stop the counting; opening it later
// does.
uint64_t size_now(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Null, an empty list, an empty object and an empty string all become an empty list. Any other
// value is passed on unchanged, whatever its type.
core::Json list_or_empty(const core::Json& map, const std::string& host) {
  if (!map.is_object()) return core::Json::array();
  auto it = map.find(host);
  if (it == map.end() || it->is_null() || (it->is_array() && it->empty()) || (it->is_object() && it->empty()) ||
      (it->is_string() && it->get_ref<const std::string&>().empty()))
    return core::Json::array();
  return *it;
}

std::string text_of(const core::Json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The errno behind a failure, when it is an operating-system error.
int os_code(const std::exception_ptr& e) {
  // Throwing the exception again is the way to learn its type. Codes of other categories are not
  // errno values, so they give 0, as does every other kind of exception.
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& s) {
    return s.code().category() == std::generic_category() || s.code().category() == std::system_category()
               ? s.code().value()
               : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

// put, when set, takes the place of the plain write. n grows only after the write came back, so a
// write that throws is not counted.
size_t Count::write(std::string_view b) {
  if (put) put(fh, b);
  else fh.write(b);
  n += b.size();
  return b.size();
}

// files_of leaves crawl.sqlite-wal out, so a plain copy of crawl.sqlite could miss pages that are
// still in that log.
void snapshot_db(const fs::path& src, const fs::path& dst) { core::sqlite::backup(src.string(), dst.string()); }

// Megabytes of 1,000,000 bytes with one decimal. 1,234,567,890 bytes gives "1234.6"; a comma goes
// in where the digits still to come are a multiple of three, here before the 2, so "1,234.6".
std::string megabytes(uint64_t bytes) {
  const std::string f = core::text::format_f(static_cast<double>(bytes) / 1e6, 1);
  const size_t dot = f.find('.');
  std::string whole = f.substr(0, dot), grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return grouped + f.substr(dot);
}

// Plans what to share, measures every member, builds the manifest from those sizes, and only then
// writes. The manifest goes first in the archive, so all it states must be known before the first
// byte.
core::Json make(const MakeArgs& a) {
  const auto say = [&](const std::string& line) {
    if (a.say) a.say(line);
    else core::out::line(line);
  };
  const core::Json p = plan(a.runs, a.hosts, a.portfolio);

  core::Json busy = core::Json::array(), crawls = core::Json::array();
  // Busy crawls that the caller named as runs. These stop the share, while a busy crawl that came
  // in through a host or portfolio is only left out and listed in the manifest with its reason.
  std::string named_busy;
  for (const auto& row : p["crawls"]) {
    const std::string why = text_of(row, "busy");
    if (why.empty()) {
      crawls.push_back(row);
      continue;
    }
    busy.push_back(row);
    const std::string run = text_of(row, "run");
    if (std::find(a.runs.begin(), a.runs.end(), run) != a.runs.end())
      named_busy += (named_busy.empty() ? "" : "; ") + run + ": " + why;
  }
  if (!named_busy.empty()) throw core::ExitRequest("This crawl cannot be shared now: " + named_busy);
  // Properties without any crawl are still worth sharing; only when both are missing is there
  // nothing to do.
  if (crawls.empty() && p["properties"].empty()) throw core::ExitRequest(std::string("Nothing to share."));

  // Read once, so the competitor lists and the portfolio below come from the same state of the
  // file.
  const core::Json P = projects();
  const double t0 = core::time::now();
  core::Json m = core::Json::object();
  m["format"] = FORMAT;
  m["version"] = VERSION;
  m["kind"] = a.kind.empty() ? text_of(p, "kind") : a.kind;
  m["made_at"] = core::time::iso_local(t0);
  m["made_with"] = a.version.empty() ? std::string("Vekra") : "Vekra " + a.version;
  m["bodies"] = a.bodies;
  m["data"] = a.data;
  // The members and the sizes they take, measured now: the manifest states
  // each crawl's sum, and the install holds the members to it. A database
  // is counted at the size of its copy (its write-ahead log's pages too).
  struct Member {
    fs::path src;
    std::string name;
    int64_t size;
  };
  std::vector<Member> members;
  // Gives the size a member will have in the archive, which for a database can differ from the
  // file on disk.
  const auto member_size = [](const fs::path& src, const std::string& name) -> int64_t {
    if (ends_with(name, "/crawl.sqlite")) try {
        return static_cast<int64_t>(vekra_crawldb::stored_bytes(src));
      } catch (const core::sqlite::Error&) {
        // A database that does not open fails at its copy below.
      }
    return static_cast<int64_t>(size_now(src));
  };
  core::Json mc = core::Json::array(), runs = core::Json::array();
  for (const auto& row : crawls) {
    const std::string run = text_of(row, "run");
    const fs::path root = folders().runs / run;
    int64_t bytes = 0;
    files_of(root, a.bodies, [&](const fs::path& f) {
      // The lengths of "runs/" (5) and "/crawl.sqlite" (13) are used as plain numbers below to cut
      // the run out again: "runs/site.test-1/crawl.sqlite" has 29 characters, which leaves 11 for
      // site.test-1. Change them together.
      const std::string name = "runs/" + run + "/" + f.lexically_relative(root).generic_string();
      members.push_back({f, name, member_size(f, name)});
      // Sums the very sizes that the tar headers will state, so manifest and members agree.
      bytes += members.back().size;
    });
    mc.push_back({{"run", text_of(row, "run")},
                  {"host", text_of(row, "host")},
                  {"start", text_of(row, "start")},
                  {"started_at", row.value("started_at", 0.0)},
                  {"bytes", bytes}});
    runs.push_back(text_of(row, "run"));
  }
  m["crawls"] = mc;
  core::Json left = core::Json::array();
  for (const auto& row : busy) left.push_back({{"run", text_of(row, "run")}, {"why", text_of(row, "busy")}});
  m["left_out"] = left;

  // A named object, so that both choices below are lasting values and the references bind without
  // a copy.
  const core::Json none = core::Json::object();
  const core::Json& comp = P.contains("competitors") ? P["competitors"] : none;
  const core::Json& comp2 = P.contains("competitors2") ? P["competitors2"] : none;
  core::Json props = core::Json::array();
  for (const auto& prop : p["properties"]) {
    const std::string h = text_of(prop, "host");
    // Stays an empty list when data files are not carried; the property's settings and competitors
    // still go in.
    core::Json names = core::Json::array();
    if (a.data)
      for (auto& d : data_files(h)) {
        names.push_back(d.member);
        members.push_back({d.path, d.member, member_size(d.path, d.member)});
      }
    props.push_back({{"host", h},
                     {"settings", prop.contains("settings") ? prop["settings"] : core::Json::object()},
                     {"competitors", list_or_empty(comp, h)},
                     {"competitors2", list_or_empty(comp2, h)},
                     {"data", names}});
  }
  m["properties"] = props;
  std::string portfolio_name;
  if (p.contains("portfolio") && p["portfolio"].is_object()) {
    const std::string id = text_of(p["portfolio"], "id");
    const core::Json* folder = nullptr;
    if (P.contains("folders") && P["folders"].is_array())
      for (const auto& f : P["folders"])
        if (f.is_object() && f.contains("id") && f["id"].is_string() && f["id"].get<std::string>() == id) {
          folder = &f;
          break;
        }
    // The plan gave only the id to look up; a folder with that id must also be in the projects
    // file read here.
    if (!folder) throw core::ExitRequest(std::string("There is no such portfolio on this computer."));
    core::Json sites = core::Json::array();
    if (folder->contains("sites") && (*folder)["sites"].is_array())
      for (const auto& s : (*folder)["sites"])
        if (s.is_string()) sites.push_back(bare(s.get<std::string>()));
    portfolio_name = text_of(*folder, "name");
    m["portfolio"] = {{"name", portfolio_name},
                      {"color", text_of(*folder, "color")},
                      {"logo", text_of(*folder, "logo")},
                      {"sites", sites}};
  } else {
    // Written as null, so the manifest has the key whether or not a portfolio is shared.
    m["portfolio"] = nullptr;
  }

  // Measured on the source files, not on the database copies. The progress count below uses the
  // same measure, so the two can be compared.
  uint64_t total = 0;
  for (const auto& mem : members) total += size_now(mem.src);
  const size_t nc = crawls.size();
  say("STEP 1/1 writing " + a.out.filename().string() + ": " + std::to_string(nc) + " crawl" + (nc == 1 ? "" : "s") +
      ", " + megabytes(total) + " MB before compression");

  // A bare file name has no parent path, so it goes to the current folder.
  const fs::path dir = a.out.has_parent_path() ? fs::absolute(a.out).parent_path() : fs::current_path();
  fs::create_directories(dir);
  // Turned into text once, because its length goes into the first tar header. A later change to m
  // would not reach the file.
  const std::string manifest = core::json::dumps_indent(m, 1, false);

  // The database copies go to a folder of the system's temporary
  // location, so a crawls folder on a read-only drive can be shared.
  std::optional<core::fs::TempDir> snap_dir;
  snap_dir.emplace("vekra-share-");
  const fs::path snaps = snap_dir->path();
  // The failure is kept instead of handled at once, so that the temporary folder can go first on
  // either path.
  std::exception_ptr failed;
  try {
    core::fs::PartFile part(a.out);
    Count count{part.file(), 0, a.put};
    Stream stream(count);
    {
      // The inner block ends the Tar before the frame is finished. The order is fixed: close the
      // archive, end the zstd frame, then commit.
      Tar tar(stream);
      tar.header(std::string(MANIFEST), static_cast<int64_t>(manifest.size()), static_cast<int64_t>(t0), 0644);
      tar.data(manifest);
      uint64_t done = 0;
      double last = 0;
      for (const auto& [src, name, size] : members) {
        if (ends_with(name, "/crawl.sqlite")) {
          // Every database is copied to this same path and removed once written, so there is never
          // more than one copy taking up temporary room.
          const fs::path snap = snaps / "crawl.sqlite";
          try {
            snapshot_db(src, snap);
          } catch (const core::sqlite::Error& e) {
            std::error_code ec;
            // Frees the room of a partial copy at once. The error_code form keeps a failed removal
            // from hiding the database error.
            fs::remove(snap, ec);
            // SQLite may report extended codes whose low byte is the basic one: 778, a failed
            // write, gives 10, an I/O error. The mask compares the basic code only.
            if ((e.code() & 0xff) == SQLITE_FULL) std::throw_with_nested(core::ExitRequest(std::string(SNAP_FULL)));
            throw;
          }
          // A database written to since the manifest counted it would not
          // match the manifest's size: the file would be refused, so it is
          // not made.
          if (static_cast<int64_t>(size_now(snap)) != size)
            throw core::ExitRequest("The crawl " + name.substr(5, name.size() - 5 - 13) +
                                    " changed while it was being shared: share it again.");
          // Time and permissions in the header are those of the copy, not of the source database.
          tar.file(snap, name, size);
          fs::remove(snap);
        } else {
          // Uses the size measured for the manifest; a file that has changed since is cut or
          // padded to it.
          tar.file(src, name, size);
        }
        done += size_now(src);
        const double now = core::time::monotonic();
        // Limits progress to about two lines a second, however many small files there are. It is
        // checked between members, so a single large file gives no line while it is written.
        if (now - last > 0.5) {
          last = now;
          say("@SHARE\t" + std::to_string(done) + "\t" + std::to_string(total));
        }
      }
      tar.close();
    }
    stream.feed({}, ZSTD_e_end);
    // Reached only when the archive and the frame are complete. Any exception before this skips
    // it, so OUT never gets a partial file.
    part.commit();
  } catch (...) {
    failed = std::current_exception();
  }
  snap_dir.reset();
  if (failed) {
    const int code = os_code(failed);
    try {
      // Thrown again so that it is the current exception: throw_with_nested then keeps the
      // original cause inside the message meant for the user.
      std::rethrow_exception(failed);
    } catch (...) {
      // The file went past the largest size allowed for it, which has its own sentence; other disk
      // faults share the one below, and anything else goes on unchanged.
      if (code == EFBIG) std::throw_with_nested(core::ExitRequest(std::string(TOO_BIG)));
      if (const core::DiskFault f = core::disk_fault_of_errno(code); f != core::DiskFault::None)
        std::throw_with_nested(core::ExitRequest(core::disk_sentence(f, ", or save the file somewhere else")));
      throw;
    }
  }
  // The last progress line may have been held back by the half-second limit, so the full count is
  // stated once here.
  say("@SHARE\t" + std::to_string(total) + "\t" + std::to_string(total));
  core::Json r = core::Json::object();
  r["file"] = a.out.string();
  // The compressed size on disk, against raw_bytes, the sum of the source files before
  // compression.
  r["bytes"] = size_now(a.out);
  r["raw_bytes"] = total;
  r["crawls"] = nc;
  r["runs"] = runs;
  r["properties"] = p["properties"].size();
  r["portfolio"] = portfolio_name;
  r["bodies"] = a.bodies;
  r["left_out"] = left;
  r["kind"] = m["kind"];
  return r;
}

}  // namespace vekra_share
