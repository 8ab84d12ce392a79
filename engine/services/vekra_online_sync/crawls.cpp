// Crawls here and in the account: the list, the push of a finished crawl
// as a pax tar stream cut into parts, and the pull of one back.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/digest.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_online_sync/internal.h"
#include "vekra_online_sync/vekra_online_sync.h"
#include "vekra_share/vekra_share.h"

namespace vekra_online_sync {

namespace fs = std::filesystem;
using detail::member;
using detail::say;

namespace {

// libarchive gives a null error string when it has recorded no error, so a plain text stands in
// and the string never gets built from null.
std::string tar_error(struct archive* a) {
  const char* e = archive_error_string(a);
  return std::string("the tar stream is broken: ") + (e ? e : "it ended early");
}

// Looks at the path itself and not through a link: a symlink to a database does not count as one,
// and neither does a path that does not exist.
bool regular(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// Asked for files only. walk never puts a folder to this test, so .hidden stays behind while
// .dotdir/kept.txt travels.
bool left_out(const std::string& name) {
  auto ends = [&](std::string_view tail) { return name.size() >= tail.size() && name.ends_with(tail); };
  return name.empty() || name[0] == '.' || ends(".tmp") || ends("-wal") || ends("-shm") || ends("-journal");
}

// Depth first, with a folder's own files before its subfolders and both sorted by byte value. The
// order is part of the stream's bytes: a resumed push relies on getting the same order again.
// Links are neither folders nor regular files here, so they are dropped and cannot lead the walk
// in a circle.
void walk(const fs::path& dir, const fs::path& root, std::vector<std::string>& out) {
  std::vector<std::string> files, dirs;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;  // a folder that cannot be listed is passed over
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    const auto type = it->symlink_status(ec).type();
    if (type == fs::file_type::directory) dirs.push_back(name);
    else if (type == fs::file_type::regular && !left_out(name)) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& f : files) out.push_back((dir / f).lexically_relative(root).generic_string());
  for (const auto& d : dirs) walk(dir / d, root, out);
}

// Counts each regular file, including the -wal and .tmp files that left_out keeps from travelling,
// so the size in the list can be larger than what push sends.
std::uint64_t tree_bytes(const fs::path& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return 0;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const auto type = it->symlink_status(ec).type();
    if (type == fs::file_type::directory) {
      total += tree_bytes(it->path());
    } else if (type == fs::file_type::regular) {
      // A file removed since the listing is passed over, not a failed list.
      std::error_code size_ec;
      const auto n = fs::file_size(it->path(), size_ec);
      if (!size_ec) total += n;
    }
  }
  return total;
}

// The crawl folder's files as they travel: the database through a
// snapshot, so a crawl open elsewhere goes as one consistent file.
struct Outgoing {
  // names, paths and times run in step: index i is the same file in all three. total sums the file
  // contents alone, without tar headers or padding, so the stream is longer than total.
  fs::path root, snapshot_dir;
  std::vector<std::string> names;
  std::vector<fs::path> paths;
  std::vector<std::int64_t> times;
  std::int64_t total = 0;

  // Runs also when gather throws halfway, as snapshot_dir is set before the folder is made. The
  // error_code form keeps a failed removal from throwing out of a destructor. The object must
  // outlive each call of stream, which reads the snapshot from this folder.
  ~Outgoing() {
    std::error_code ec;
    if (!snapshot_dir.empty()) fs::remove_all(snapshot_dir, ec);
  }
};

std::int64_t seconds_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), "cannot read " + p.string());
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

void gather(Outgoing& o, const Setup& s, const std::string& run) {
  o.root = fs::path(s.runs) / run;
  // The leading dot keeps this folder out of local_crawls, which skips such names.
  o.snapshot_dir = fs::path(s.runs) / (".outgoing-" + run);
  std::error_code ec;
  // Clears what an interrupted push of the same crawl may have left, so the snapshot starts in an
  // empty folder.
  fs::remove_all(o.snapshot_dir, ec);
  fs::create_directories(o.snapshot_dir);
  const fs::path snap = o.snapshot_dir / "crawl.sqlite";
  vekra_share::snapshot_db(o.root / "crawl.sqlite", snap);
  for (const auto& name : members(o.root.string())) {
    const fs::path real = o.root / name;
    // Only the database is swapped for its snapshot; the other files are read where they lie.
    const fs::path sent = name == "crawl.sqlite" ? snap : real;
    o.names.push_back(name);
    o.paths.push_back(sent);
    // The time comes from the live file, not from the snapshot. A snapshot is made anew for each
    // push, so its own time would change the tar header and the stream would no longer match the
    // bytes the service kept.
    o.times.push_back(seconds_of(real));
    o.total += static_cast<std::int64_t>(fs::file_size(sent));
  }
}

// The byte sink of the tar writer: cuts the stream into parts as it is
// written, hashes every byte, hands each full part to `send`.
struct Parts {
  // Has to be above zero: the loop in write ends only once the buffer is shorter than one part.
  std::int64_t part;
  std::function<void(std::string&&, std::int64_t)> send;
  std::string buf;
  // The stream offset of the first byte in buf. It moves on for parts that send passes over too,
  // so at the end it is the length of the whole stream.
  std::int64_t sent = 0;
  core::digest::Sha256 sha;
  // An exception must not travel through libarchive's C frames, so parts_write parks it here and
  // check throws it again on the other side.
  std::exception_ptr failed;

  // With part 4096, a write of 10240 bytes into an empty buffer sends the parts at 0 and 4096 and
  // keeps 2048 bytes for the next write. Between calls buf is always shorter than one part.
  void write(std::string_view b) {
    sha.update(b);
    // Room for one part and a write ahead, so the buffer never grows by
    // copying: one part in memory, and the one being sent.
    if (buf.capacity() < static_cast<size_t>(part)) buf.reserve(static_cast<size_t>(part) + (size_t{1} << 16));
    buf.append(b);
    while (static_cast<std::int64_t>(buf.size()) >= part) {
      std::string chunk = std::move(buf);
      buf = std::string();
      buf.reserve(static_cast<size_t>(part) + (size_t{1} << 16));
      buf.append(chunk, static_cast<size_t>(part));
      chunk.resize(static_cast<size_t>(part));
      const std::int64_t at = sent;
      sent += part;
      send(std::move(chunk), at);
    }
  }
  // Sends the short tail. When the stream's length is an exact multiple of part, nothing is left
  // and no empty part goes out.
  void flush_last() {
    if (buf.empty()) return;
    std::string chunk = std::move(buf);
    buf.clear();
    const std::int64_t at = sent;
    sent += static_cast<std::int64_t>(chunk.size());
    send(std::move(chunk), at);
  }
};

// Reports the full n as taken, since write keeps or sends all of it; -1 tells libarchive to give
// up.
la_ssize_t parts_write(struct archive*, void* ctx, const void* data, size_t n) {
  auto* p = static_cast<Parts*>(ctx);
  try {
    p->write(std::string_view(static_cast<const char*>(data), n));
    return static_cast<la_ssize_t>(n);
  } catch (...) {
    p->failed = std::current_exception();
    return -1;
  }
}

// The parked exception goes first: it carries the real cause, such as the service's refusal, where
// libarchive would only know that a write failed. ARCHIVE_WARN itself passes, because the entry is
// still usable then.
void check(struct archive* a, int rc, Parts& p) {
  if (p.failed) std::rethrow_exception(p.failed);
  if (rc < ARCHIVE_WARN) throw std::runtime_error(tar_error(a));
}

// One pass: the stream written front to back, parts below `have` passed over.
std::pair<std::int64_t, std::string> stream(const Outgoing& o, std::int64_t part,
                                            const std::function<void(std::string&&, std::int64_t)>& send) {
  // Must be declared before the archive's holder: the archive keeps a pointer to it and may still
  // write while it is being freed, so it has to be destroyed last.
  Parts p{part, send, {}, 0, {}, {}};
  struct archive* a = archive_write_new();
  std::unique_ptr<struct archive, int (*)(struct archive*)> hold(a, archive_write_free);
  // Restricted pax writes plain ustar headers and adds extended ones only for entries that need
  // them, such as long or non-ASCII names.
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_per_block(a, 10240);
  check(a, archive_write_open2(a, &p, nullptr, parts_write, nullptr, nullptr), p);
  std::vector<char> data(1 << 20);
  for (size_t i = 0; i < o.names.size(); ++i) {
    std::ifstream in(o.paths[i], std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + o.paths[i].string());
    // The size goes into the header ahead of the data, so exactly this many bytes must follow. A
    // file that grows meanwhile is cut at this size; one that shrinks ends in the exception below.
    const auto size = static_cast<std::int64_t>(fs::file_size(o.paths[i]));
    struct archive_entry* e = archive_entry_new();
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> ehold(e, archive_entry_free);
    // Fixed owner and mode and whole seconds: an unchanged crawl gives the
    // same bytes on every attempt, so a resumed upload joins up.
    archive_entry_set_pathname_utf8(e, o.names[i].c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, size);
    archive_entry_set_mtime(e, static_cast<time_t>(o.times[i]), 0);
    archive_entry_set_uid(e, 0);
    archive_entry_set_gid(e, 0);
    check(a, archive_write_header(a, e), p);
    std::int64_t left = size;
    while (left > 0 && in) {
      in.read(data.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, data.size())));
      const auto got = in.gcount();
      if (got <= 0) break;
      // This call returns a byte count and not a status, so a negative result is turned into
      // ARCHIVE_FATAL to make check throw.
      if (archive_write_data(a, data.data(), static_cast<size_t>(got)) < 0) check(a, ARCHIVE_FATAL, p);
      left -= got;
    }
    if (left != 0) throw std::runtime_error(o.paths[i].string() + " changed while it was sent");
  }
  // Closing still writes the end-of-archive blocks through parts_write, so the last part can be
  // flushed, and the digest taken, only after it.
  check(a, archive_write_close(a), p);
  p.flush_last();
  return {p.sent, p.sha.hex()};
}

}  // namespace

// Decimal megabytes with one digit and commas by thousands: 1234567890 gives "1234.6" and then
// "1,234.6". The test for '-' keeps a comma from following a minus sign directly, so -123 does not
// become -,123.
std::string megabytes(std::int64_t bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
  std::string t(buf);
  const size_t dot = t.find('.');
  std::string whole = t.substr(0, dot), out;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0 && whole[i - 1] != '-') out += ',';
    out += whole[i];
  }
  return out + t.substr(dot);
}

// An unreadable or absent root gives an empty list, not an error.
std::vector<std::string> members(const std::string& root) {
  std::vector<std::string> out;
  walk(root, root, out);
  return out;
}

// ---- the list ------------------------------------------------------------------------------

Json local_crawls(const Setup& s) {
  // Keyed by run name, so crawls can look each one up. An absent crawls folder gives an empty
  // object.
  Json out = Json::object();
  std::error_code ec;
  if (!fs::is_directory(s.runs, ec)) return out;
  for (const auto& e : fs::directory_iterator(s.runs, ec)) {
    const std::string name = e.path().filename().string();
    // This also hides the .outgoing- folders of push and the .incoming- folders of pull while they
    // are at work.
    if (name.empty() || name[0] == '.' || name[0] == '_') continue;
    if (!regular(e.path() / "crawl.sqlite")) continue;
    std::error_code lec;
    Json rec = Json::object();
    rec["run"] = name;
    rec["done"] = fs::exists(fs::symlink_status(e.path() / "ledger.json", lec));
    rec["bytes"] = tree_bytes(e.path());
    out[name] = std::move(rec);
  }
  return out;
}

// A join by run name. Size and done state come from this machine where the crawl is here; host,
// start, URL count and state come only from the account's record, so they stay empty for a crawl
// that was never pushed.
Json crawls(const Setup& s) {
  const Json here = local_crawls(s);
  const Json list = Online(s).json("GET", "/api/sync/crawls");
  if (!list.is_array()) throw std::runtime_error("Vekra Online's crawl list is not a list");
  std::map<std::string, Json> online;
  for (const auto& r : list) {
    const Json& run = member(r, "run");
    if (!run.is_string()) throw std::runtime_error("a crawl of Vekra Online without its run name");
    // Should the service list a run twice, the later record wins.
    online[run.get<std::string>()] = r;
  }
  // The set removes doubles and orders rows by byte value, so "Z-here" comes before "b-both".
  std::set<std::string> runs;
  for (auto it = here.begin(); it != here.end(); ++it) runs.insert(it.key());
  for (const auto& [run, rec] : online) runs.insert(run);
  Json out = Json::array();
  for (const auto& run : runs) {
    const Json* mine = here.contains(run) ? &here[run] : nullptr;
    const Json* theirs = online.count(run) ? &online[run] : nullptr;
    auto of = [&](const char* key) { return theirs ? member(*theirs, key) : Json(); };
    Json row = Json::object();
    row["run"] = run;
    row["where"] = mine && theirs ? "both" : mine ? "mac" : "online";
    const Json host = of("host");
    row["host"] = host.is_null() ? Json("") : host;
    row["started_at"] = of("started_at");
    row["urls"] = of("urls");
    row["bytes"] = mine ? (*mine)["bytes"] : (theirs && theirs->contains("bytes") ? (*theirs)["bytes"] : Json(0));
    // A crawl held only online counts as done, because push refuses one that has no ledger.json.
    row["done"] = mine ? (*mine)["done"] : Json(true);
    row["state"] = of("state");
    out.push_back(std::move(row));
  }
  return out;
}

// ---- push --------------------------------------------------------------------------------------

Json push(const Setup& s, const std::string& run, const Say& say_line) {
  // Comes before the name is joined to a path, so a name like "../x" never reaches the file
  // system. say ends the push by throwing core::ExitRequest.
  if (!run_ok(run)) say("not a crawl name");
  const fs::path root = fs::path(s.runs) / run;
  if (!regular(root / "crawl.sqlite")) say("There is no crawl " + run + " on this Mac.");
  if (!regular(root / "ledger.json")) say("This crawl is not finished: it goes to Vekra Online when it ends.");
  Online on(s);
  Outgoing o;
  // One snapshot serves both attempts below, so a retry sends the same bytes under the same
  // digest.
  gather(o, s, run);
  const std::string path = "/api/sync/upload?run=" + quote(run);
  const Json asked = on.json("GET", path);
  const Json& offset = member(asked, "offset");
  // Where the service already stands in this stream. Anything but a positive whole number means
  // starting from the beginning.
  std::int64_t have = offset.is_number_integer() && offset.get<std::int64_t>() > 0 ? offset.get<std::int64_t>() : 0;
  say_line("STEP 1/2 sending " + run + " to Vekra Online (" + megabytes(o.total) + " MB)");
  // Takes have by reference, so setting it to 0 below makes this same function send everything
  // again.
  auto send = [&](std::string&& chunk, std::int64_t at) {
    const auto len = static_cast<std::int64_t>(chunk.size());
    // Only parts that lie wholly below have are skipped. With parts of 4096 and have at 8292,
    // those at 0 and 4096 are skipped and the one at 8192 goes whole. Skipped parts have already
    // been hashed by Parts, so the digest still covers the full stream.
    if (at + len <= have) return;
    Answer a = on.call("POST", path + "&offset=" + std::to_string(at) + "&size=" + std::to_string(o.total),
                       std::nullopt, std::move(chunk), {}, s.part_timeout);
    const Json env = core::json::parse_strict(a.body);
    if (!detail::truthy(member(env, "ok"))) {
      const Json& err = member(env, "error");
      say(err.is_string() && !err.get<std::string>().empty() ? err.get<std::string>() : "Vekra Online refused a part");
    }
    // Held at total, because the stream with its headers and padding runs past the sum of the file
    // sizes.
    say_line("@SYNC\t" + std::to_string(std::min(at + len, o.total)) + "\t" + std::to_string(o.total));
  };
  Json done;
  // At most two rounds: the first resumes, the second sends all. A failure while sending a part
  // leaves the loop at once; only a refused finish leads to another round.
  for (int attempt = 0;; ++attempt) {
    auto [length, sha] = stream(o, s.part, send);
    if (attempt == 0) say_line("STEP 2/2 Vekra Online files the crawl");
    try {
      // Here size is the length of the stream, while the parts above state the sum of the file
      // sizes.
      done = on.json("POST", path + "&done=1&size=" + std::to_string(length) + "&sha=" + sha, Json::object());
      break;
    } catch (const core::ExitRequest&) {
      // A refused finish means the service's kept bytes and this stream
      // part ways (the crawl changed between attempts): once more, whole.
      if (attempt > 0) throw;
      have = 0;
    }
  }
  Json out = Json::object();
  out["run"] = run;
  out["bytes"] = o.total;
  out["where"] = "both";
  // The service's own fields are laid over the three above and replace those with the same name.
  if (done.is_object())
    for (auto it = done.begin(); it != done.end(); ++it) out[it.key()] = *it;
  return out;
}

// ---- pull --------------------------------------------------------------------------------------

namespace {

// The body on its way from the request to the tar reader on another
// thread, at most `cap` bytes in between.
struct Pipe {
  // Guards pieces, bytes, ended and stopped. One thread puts and one takes; each change wakes the
  // other side.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> pieces;
  size_t bytes = 0;
  bool ended = false, stopped = false;
  const size_t cap = size_t{8} << 20;
  // Owns the piece last handed out. libarchive reads straight from it, so it has to stay untouched
  // until the next take.
  std::string current;

  // Waits while bytes is at cap or above, then adds the piece whole, so the queue can pass cap by
  // up to one piece. False means the reader has stopped and nothing more will be taken.
  bool put(std::string_view b) {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return stopped || bytes < cap; });
    if (stopped) return false;
    pieces.emplace_back(b);
    bytes += b.size();
    cv.notify_all();
    return true;
  }
  // Pieces still queued are handed out first; only then does take return empty.
  void end() {
    std::lock_guard l(mu);
    ended = true;
    cv.notify_all();
  }
  // Called when the reader fails. Without it, a put waiting on a full queue would never wake and
  // the request would hang.
  void stop() {
    std::lock_guard l(mu);
    stopped = true;
    cv.notify_all();
  }
  // The next piece, or empty at the end.
  const std::string& take() {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return stopped || ended || !pieces.empty(); });
    current.clear();
    if (!pieces.empty()) {
      current = std::move(pieces.front());
      pieces.pop_front();
      bytes -= current.size();
      cv.notify_all();
    }
    return current;
  }
};

struct Reading {
  Pipe* pipe;
  // got counts the bytes handed to libarchive, total is the size the service stated, and bound is
  // the most that is accepted, with -1 for no limit. on_head sets the last two before the reader
  // thread starts, so they need no lock.
  std::int64_t got = 0, total = 0, bound = -1;
  // Takes progress lines. The bare say called in pipe_read is another function, detail::say, which
  // throws.
  const Say* say;
  const Setup* setup;
  std::exception_ptr failed;
};

// Called by libarchive for its next block and by pull to drain the rest. Returning 0 means the end
// of the body, -1 a failure whose cause is parked in failed.
la_ssize_t pipe_read(struct archive*, void* ctx, const void** buf) {
  auto* r = static_cast<Reading*>(ctx);
  try {
    const std::string& piece = r->pipe->take();
    *buf = piece.data();
    const auto n = static_cast<std::int64_t>(piece.size());
    const std::int64_t before = r->got;
    r->got += n;
    if (r->bound >= 0 && r->got > r->bound)
      say("Vekra Online sent more than the " + megabytes(r->total) +
          " MB it stated: the pull stopped and kept nothing.");
    // True when this piece crosses a multiple of 8 MiB: going from 8388000 to 8400000 turns the
    // quotient from 0 to 1. Progress is told and the disk looked at only then, not on each small
    // piece.
    if (n > 0 && before / 8388608 != r->got / 8388608) {
      (*r->say)("@SYNC\t" + std::to_string(r->got) + "\t" + std::to_string(r->total));
      const auto free = free_bytes(*r->setup);
      // When the free space cannot be told, the pull goes on.
      if (free && *free < r->setup->disk_floor)
        say("The disk of the crawls folder is nearly full (" + megabytes(*free) +
            " MB free): the pull stopped and kept nothing. Free some space and bring the crawl again.");
    }
    return static_cast<la_ssize_t>(n);
  } catch (...) {
    r->failed = std::current_exception();
    return -1;
  }
}

// The member's place under the temporary folder, or nothing for one that
// is passed over.
std::optional<fs::path> place(const std::string& raw) {
  // Backslashes count as separators, so "a\..\..\x" is read as a/../../x and passed over at its
  // first "..". "./crawl.sqlite" becomes plain crawl.sqlite.
  std::string name = raw;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (raw.empty() || raw[0] == '/') return std::nullopt;
  fs::path out;
  size_t at = 0;
  while (at <= name.size()) {
    size_t slash = name.find('/', at);
    const std::string part = name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part == "..") return std::nullopt;
    if (part.size() >= 2 && part[1] == ':' && out.empty()) return std::nullopt;  // a drive
    if (!part.empty() && part != ".") out /= part;
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  // A name such as "." or "./" leaves no part to write to.
  if (out.empty()) return std::nullopt;
  return out;
}

void unpack(struct archive* a, const fs::path& tmp) {
  struct archive_entry* e = nullptr;
  std::vector<char> buf;
  for (;;) {
    const int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return;
    if (rc < ARCHIVE_WARN) throw std::runtime_error(tar_error(a));
    // Only plain files are written. Folders come into being from the files' paths, so an empty
    // folder does not arrive.
    if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) || archive_entry_symlink(e)) continue;
    const char* n = archive_entry_pathname_utf8(e);
    if (!n) n = archive_entry_pathname(e);
    auto rel = place(n ? n : "");
    if (!rel) continue;
    const fs::path target = tmp / *rel;
    fs::create_directories(target.parent_path());
    // O_NOFOLLOW refuses to write through a link at the target's name. The file stays private to
    // its owner until its final mode is set below, and a second member of the same name replaces
    // the first.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + target.string());
    core::fs::File f(fd, target);
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int r = archive_read_data_block(a, &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) throw std::runtime_error(tar_error(a));
      f.write(std::string_view(static_cast<const char*>(block), size));
    }
    f.close();
    // Write rights for group and others are dropped, as are the set-id bits. Without the owner's
    // execute bit no one else keeps theirs, and the owner can always read and write: 0655 becomes
    // 0644, and 0444 becomes 0644.
    mode_t mode = archive_entry_perm(e) & 0755;
    if (!(mode & 0100)) mode &= ~0111;
    mode |= 0600;
    ::chmod(target.c_str(), mode);
    // Set after the file is closed, since writing would move the time again. Keeping whole seconds
    // gives a later push the same header times.
    struct timespec times[2] = {{archive_entry_mtime(e), 0}, {archive_entry_mtime(e), 0}};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
  }
}

}  // namespace

// Two threads share the work: this one runs the request and puts the body into the pipe, the
// reader unpacks it under a temporary folder. Once both are done the database is checked and the
// folder renamed into place in one step, so a half-brought crawl never stands under its own name.
Json pull(const Setup& s, const std::string& run, const Say& say_line) {
  if (!run_ok(run)) say("not a crawl name");
  const fs::path dest = fs::path(s.runs) / run;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dest / "crawl.sqlite", ec)))
    return Json{{"run", run}, {"where", "both"}, {"already", true}};
  Online on(s);
  // Beside the destination, so the final step is a rename within one folder.
  const fs::path tmp = fs::path(s.runs) / (".incoming-" + run);
  Pipe pipe;
  Reading reading{&pipe, 0, 0, -1, &say_line, &s, {}};
  std::thread reader;
  std::exception_ptr reader_failed;
  // Runs as the body of the reader thread. An exception leaving a std::thread would end the
  // program, so each one is kept in reader_failed for pull to look at after the join.
  auto read_all = [&] {
    struct archive* a = archive_read_new();
    std::unique_ptr<struct archive, int (*)(struct archive*)> hold(a, archive_read_free);
    archive_read_support_format_tar(a);
    try {
      if (archive_read_open(a, &reading, nullptr, pipe_read, nullptr) != ARCHIVE_OK) {
        // The reason pipe_read parked says more than libarchive's own error, so it is preferred
        // here and below.
        if (reading.failed) std::rethrow_exception(reading.failed);
        throw std::runtime_error(tar_error(a));
      }
      try {
        unpack(a, tmp);
        // The end-of-archive marker may come before the body's end: the
        // rest is read (and counted against the bound) so the request ends.
        const void* rest = nullptr;
        while (pipe_read(a, &reading, &rest) > 0) {
        }
        if (reading.failed) std::rethrow_exception(reading.failed);
      } catch (...) {
        if (reading.failed) std::rethrow_exception(reading.failed);
        throw;
      }
    } catch (...) {
      reader_failed = std::current_exception();
      pipe.stop();
    }
  };
  auto on_head = [&](const core::http::Headers& h, int) {
    const std::string stated = core::text::strip(h.get("X-Vekra-Bytes").value_or(""));
    if (!stated.empty()) {
      // Eighteen digits always fit in 64 bits, so stoll cannot overflow.
      if (stated.find_first_not_of("0123456789") != std::string::npos || stated.size() > 18)
        throw std::runtime_error("Vekra Online stated the crawl's size as '" + stated + "', not a whole number");
      reading.total = std::stoll(stated);
      // A stream longer than it was stated (headers and padding aside) is
      // cut off before it fills the disk.
      reading.bound = reading.total + reading.total / 100 + (std::int64_t{1} << 20);
    }
    say_line("STEP 1/1 bringing " + run + " from Vekra Online (" + megabytes(reading.total) + " MB)");
    std::error_code rm;
    fs::remove_all(tmp, rm);
    // False here means the folder still exists, so the removal just above failed and old files
    // could mix with the new ones.
    if (!fs::create_directories(tmp)) throw std::runtime_error("cannot make " + tmp.string());
    // Started only now, when total and bound are set and the folder exists. If the request fails
    // before this point there is no thread, hence the joinable test below.
    reader = std::thread(read_all);
  };
  std::exception_ptr request_failed;
  try {
    on.call(
        "GET", "/api/sync/crawl?run=" + quote(run), std::nullopt, std::nullopt, {}, s.part_timeout,
        [&](std::string_view piece) { return pipe.put(piece); }, on_head);
  } catch (...) {
    request_failed = std::current_exception();
  }
  // Needed after a failed request as well, or the reader would wait in take forever and the join
  // would never return. reader_failed may be read only after the join.
  pipe.end();
  if (reader.joinable()) reader.join();
  auto cleanup = [&] {
    std::error_code rm;
    fs::remove_all(tmp, rm);
  };
  if (reader_failed) {
    // A stream cut off for its size or the disk leaves nothing behind.
    try {
      // The reader's reason goes ahead of the request's: once the pipe is stopped, put returns
      // false, and the request may fail merely as a consequence.
      std::rethrow_exception(reader_failed);
    } catch (const core::ExitRequest&) {
      cleanup();
      throw;
    }
  }
  if (request_failed) std::rethrow_exception(request_failed);
  // The database has to lie at the top of the stream; one in a subfolder does not make a crawl.
  if (!regular(tmp / "crawl.sqlite")) {
    cleanup();
    say("Vekra Online sent no crawl");
  }
  // As for a share file's crawls: nothing is filed whose database holds
  // what Vekra never makes (SQL of its own in a view or a trigger, a table
  // of another form), which would run whenever the crawl is read.
  std::string foreign;
  try {
    foreign = vekra_crawldb::unknown_object_of(vekra_crawldb::file_of(tmp));
  } catch (const core::sqlite::Error&) {
    // A schema that cannot be read is filed as it came, as before: the
    // crawl list shows it as not readable.
  }
  if (!foreign.empty()) {
    cleanup();
    say("Vekra Online sent the crawl " + run + " with a database Vekra did not make (it holds " + foreign +
        "): nothing was brought; push the crawl to Vekra Online again from the Vekra that made it.");
  }
  // RENAME_NOREPLACE makes the step fail if anything already stands at the destination, even an
  // empty folder or a crawl that appeared during the download.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot move the crawl into " + dest.string());
  // pipe_read reports only at 8 MiB steps, so this line brings the progress to its end.
  say_line("@SYNC\t" + std::to_string(reading.total) + "\t" + std::to_string(reading.total));
  Json out = Json::object();
  out["run"] = run;
  out["where"] = "both";
  out["bytes"] = reading.total;
  return out;
}

}  // namespace vekra_online_sync
