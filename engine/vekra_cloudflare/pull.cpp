// The log pull: the host's new Logpush objects downloaded into its cache
// folder, and its combined.log rebuilt from the cached objects of the day
// window, one combined-format line per record of the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/fs.h"
#include "core/gzip.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_cloudflare/vekra_cloudflare.h"

namespace vekra_cloudflare {

namespace fs = std::filesystem;

namespace {

using core::json::scalar_text;
using core::json::truthy;

// ---- one record as a line -----------------------------------------------------------

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A field that is missing and one that is not truthy both give nullptr, so callers need a single
// default case. The pointer leads into rec and must not outlive it.
const Json* field(const Json& rec, const char* name) {
  auto it = rec.find(name);
  return it == rec.end() || !truthy(*it) ? nullptr : &*it;
}

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::text_form(v); }

// Control characters as %XX, so that no value starts a line of its own;
// with quotes, the double quote as %22 too.
std::string escaped(std::string_view s, bool quotes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char ch : s) {
    // A tab, 0x09, becomes "%09": the high four bits pick the first digit, the low four the
    // second. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole.
    if (ch < 0x20 || ch == 0x7F || (quotes && ch == '"')) {
      out += '%';
      out += HEX[ch >> 4];
      out += HEX[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// Expects n of zero or more and keeps its last two digits: 7 gives "07".
std::string two(int n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

// "%d/%b/%Y:%H:%M:%S %z" of an ISO 8601 start time in its own offset.
std::string start_time(const Json* v) {
  // The exceptions thrown here drop only the one record, since convert_file catches them.
  if (!v || !v->is_string()) throw std::invalid_argument("EdgeStartTimestamp is no date and time");
  std::string t = v->get<std::string>();
  // "10:00:00Z" becomes "10:00:00+00:00"; stepping on by 6 moves past the text just inserted.
  for (size_t at = 0; (at = t.find('Z', at)) != std::string::npos; at += 6) t.replace(at, 1, "+00:00");
  const auto p = core::time::parse_iso_parts(t);
  if (!p) throw std::invalid_argument("EdgeStartTimestamp is no date and time: " + t);
  char year[8];
  std::snprintf(year, sizeof year, "%04d", p->year);
  std::string out = two(p->day) + "/" + MONTHS[p->month - 1] + "/" + year + ":" + two(p->hour) + ":" + two(p->minute) +
                    ":" + two(p->second) + " ";
  // The offset is in seconds: 19800 gives "+0530", -12600 gives "-0330". The sign is taken off
  // first because division and remainder of a negative number would give negative digits. Without
  // an offset the stamp ends after the space.
  if (p->offset) {
    const int off = *p->offset;
    const int a = off < 0 ? -off : off;
    out += (off < 0 ? "-" : "+") + two(a / 3600) + two(a / 60 % 60);
  }
  return out;
}

// A status or size: 0 when empty; integers, reals cut toward zero and
// decimal texts.
long long whole(const Json* v, const char* name) {
  if (!v) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_unsigned()) return static_cast<long long>(v->get<unsigned long long>());
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Casting an infinity or NaN to an integer is undefined, so both are refused first.
    if (!std::isfinite(d)) throw std::invalid_argument(std::string(name) + " is no number");
    return static_cast<long long>(std::trunc(d));
  }
  if (v->is_string()) {
    const std::string s = core::text::strip(v->get<std::string>());
    size_t digits_at = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    // At most 18 digits are let through, which always fits a long long, so stoll below cannot
    // overflow. " +200 " reads as 200, while "12.5" is refused.
    const bool ok =
        s.size() > digits_at && s.size() - digits_at <= 18 &&
        std::all_of(s.begin() + static_cast<long>(digits_at), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!ok) throw std::invalid_argument(std::string(name) + " is no whole number: " + s);
    return std::stoll(s);
  }
  throw core::Error("TypeError", std::string(name) + " is a list or an object");
}

// ---- the cache ------------------------------------------------------------------------

// Whether a bucket key's rest may become a file below the host folder and
// be asked for as it stands: relative, no empty, "." or ".." segment, and
// only characters a URL path carries unescaped.
bool usable_key(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  for (const auto& seg : core::text::split(rel, "/"))
    if (seg.empty() || seg == "." || seg == "..") return false;
  for (unsigned char ch : rel)
    if (ch <= 0x20 || ch >= 0x7F ||
        std::string_view("\"#%<>?\\^`{|}").find(static_cast<char>(ch)) != std::string_view::npos)
      return false;
  return true;
}

// Whether `path` lies inside `root` once the links already on disk are followed.
bool inside(const fs::path& root, const fs::path& path) {
  // weakly_canonical resolves the part of a path that exists and normalises the rest, so a file
  // not yet downloaded can be tested. A path that cannot be resolved counts as outside.
  std::error_code ec;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto rit = r.begin();
  auto pit = p.begin();
  // Comparing whole path elements keeps "/a/bc" from passing as inside "/a/b". The root itself is
  // not inside either, as the path must have an element left over.
  for (; rit != r.end(); ++rit, ++pit)
    if (pit == p.end() || *rit != *pit) return false;
  return pit != p.end();
}

// Paths relative to dir with forward slashes, the same form as a bucket key without its prefix, so
// pull can compare the two directly. A walk that fails midway returns what it found; files not
// listed are then downloaded again.
std::set<std::string> cache_index(const fs::path& dir) {
  std::set<std::string> index;
  std::error_code ec;
  auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code fe;
    if (!it->is_directory(fe)) index.insert(it->path().lexically_relative(dir).generic_string());
  }
  return index;
}

// Names of this shape can be compared with the cutoff as text, because equal-length digit strings
// sort like their numbers.
bool eight_digits(const std::string& s) {
  return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool convertible(const std::string& name) {
  // The rebuilt log lies in the host folder by default and ends in ".log", so without this test it
  // would be read as its own input.
  if (name == "combined.log") return false;
  for (const char* end : {".gz", ".log", ".json"})
    if (std::string_view(name).ends_with(end)) return true;
  return false;
}

// Reads a cached file in pieces, inflating it when it starts with the gzip
// signature; never more than `cap` bytes come out.
class Source {
 public:
  Source(const fs::path& path, std::uint64_t cap) : path_(path), cap_(cap) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path.string());
    unsigned char head[2] = {0, 0};
    // pread leaves the file offset at 0, so a plain file is later read from its first byte. A file
    // shorter than two bytes counts as plain.
    const ssize_t got = ::pread(fd_, head, 2, 0);
    if (got == 2 && head[0] == 0x1F && head[1] == 0x8B) {
      ::close(fd_);
      // Marks the descriptor as closed, so the destructor does not close it a second time.
      fd_ = -1;
      gz_ = std::make_unique<core::gzip::FileReader>(path.string());
    }
  }
  ~Source() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Returns 0 at the end of the file, which ends the caller's loop.
  size_t read(char* buf, size_t n) {
    size_t got;
    if (gz_) {
      got = gz_->read(buf, n);
    } else {
      ssize_t r;
      // A read interrupted by a signal before any data arrived is repeated instead of failing the
      // file.
      do r = ::read(fd_, buf, n);
      while (r < 0 && errno == EINTR);
      if (r < 0) throw std::system_error(errno, std::generic_category(), path_.string());
      got = static_cast<size_t>(r);
    }
    out_ += got;
    // Counts the bytes after inflating, so a small gzip file cannot expand without limit. pull
    // catches this kind and leaves the file out.
    if (out_ > cap_) throw core::Error("TooLarge", path_.string() + " holds more than its cap");
    return got;
  }

 private:
  fs::path path_;
  std::uint64_t cap_;
  std::uint64_t out_ = 0;
  int fd_ = -1;
  std::unique_ptr<core::gzip::FileReader> gz_;
};

// The converted lines of one cached file appended to `out`; the number of
// lines. Lines end at LF alone (a CR before it is dropped), since JSON lets
// a record's texts hold every other separator.
long long convert_file(const fs::path& path, const std::string& host, const Config& c, std::string& out,
                       const std::function<void()>& drain) {
  Source src(path, c.object_cap);
  std::vector<char> buf(256 * 1024);
  std::string pending;
  bool too_long = false;
  long long n = 0;
  // Handles one complete line. Empty lines, broken JSON, non-objects, records of other hosts and
  // records with unusable values are passed over without being counted.
  auto take = [&](std::string_view ln) {
    if (!ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
    if (ln.empty()) return;
    Json rec;
    try {
      rec = core::json::parse(ln);
    } catch (const core::json::ParseError&) {
      return;
    }
    if (!rec.is_object()) return;
    std::optional<std::string> l;
    try {
      l = line(rec, host);
    } catch (const std::invalid_argument&) {
      return;
    } catch (const core::Error& e) {
      // These two kinds concern the values of one record; any other kind is passed up and ends the
      // conversion of the file.
      if (e.kind() != "TypeError" && e.kind() != "ValueError") throw;
      return;
    }
    if (!l) return;
    out += *l;
    out += '\n';
    ++n;
    // Keeps memory bounded on large files. drain has to empty out, which works in pull because
    // both refer to the same buffer.
    if (out.size() >= (1u << 20)) drain();
  };
  // A line may span several reads, so its pieces gather in pending until an LF arrives.
  for (size_t got; (got = src.read(buf.data(), buf.size())) > 0;) {
    std::string_view piece(buf.data(), got);
    for (size_t at = 0; at < piece.size();) {
      const size_t nl = piece.find('\n', at);
      const std::string_view part = piece.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
      if (!too_long) {
        // A line over the cap is dropped whole, not cut: with a cap of 10, 7 bytes pending and 5
        // more arriving make 12, and everything up to the next LF is ignored.
        if (pending.size() + part.size() > c.line_cap) {
          too_long = true;
          pending.clear();
        } else {
          pending.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      if (!too_long) take(pending);
      pending.clear();
      too_long = false;
      at = nl + 1;
    }
  }
  // The last line may have no LF after it; when there was one, pending is empty and take returns
  // at once.
  if (!too_long) take(pending);
  return n;
}

}  // namespace

// One record in combined log format, or nullopt when it belongs to another host. The host is
// compared first, so a bad timestamp or size in another host's record raises nothing.
std::optional<std::string> line(const Json& rec, const std::string& host) {
  const Json* h = field(rec, "ClientRequestHost");
  if (host_of(h ? text_of(*h) : std::string()) != host) return std::nullopt;
  const std::string time = start_time(field(rec, "EdgeStartTimestamp"));
  // The text of a field, or the stand-alone default when field finds nothing usable.
  auto text = [&](const char* name, const char* none) {
    const Json* v = field(rec, name);
    return v ? text_of(*v) : std::string(none);
  };
  const long long status = whole(field(rec, "EdgeResponseStatus"), "EdgeResponseStatus");
  const long long size = whole(field(rec, "EdgeResponseBytes"), "EdgeResponseBytes");
  std::string out = escaped(text("ClientIP", "-"), false);
  out += " - - [";
  out += time;
  out += "] \"";
  out += escaped(text("ClientRequestMethod", "GET"), false);
  out += ' ';
  out += escaped(text("ClientRequestURI", "/"), true);
  out += ' ';
  out += escaped(text("ClientRequestProtocol", "HTTP/1.1"), false);
  out += "\" ";
  out += std::to_string(status);
  out += ' ';
  out += std::to_string(size);
  out += " \"";
  out += escaped(text("ClientRequestReferer", "-"), true);
  out += "\" \"";
  out += escaped(text("ClientRequestUserAgent", "-"), true);
  out += '"';
  return out;
}

// Characters outside a-z, 0-9, dot and hyphen become "_", so "a.b:80" gives the folder "a.b_80".
// An empty host gives "_", and ".." gives "___".
std::string cache_dir(const Config& c, const std::string& host) {
  std::string name = host;
  for (char& ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-')) ch = '_';
  // A name of dots alone would be the folder itself or its parent.
  if (name.find_first_not_of('.') == std::string::npos) name = std::string(name.size() + 1, '_');
  return (fs::path(data_dir(c)) / "cloudflare" / name).string();
}

// The UTC day lying `days` days before now. pull drops only folders before it, so 1 keeps
// yesterday and today.
std::string cutoff_of(double now, long long days) {
  return core::time::format(core::time::utc(now - static_cast<double>(days) * 86400.0), "%Y%m%d");
}

// Runs in a fixed order: check the setup, download objects not yet cached, rebuild the log from
// the whole cache, then note the time of the pull. Objects cached earlier therefore enter the new
// log too. An exception on the way leaves last_pull unchanged, while downloads already committed
// stay cached for the next run.
Json pull(const Config& c, const std::string& host, long long days, const std::optional<std::string>& out) {
  const std::string h = host_of(host);
  const Json state = load_state(c);
  const Json& rec = core::json::member(state, h);
  if (!truthy(rec)) throw CFError("Cloudflare logs are not set up for " + h);
  const std::string tok = token(c);
  const Json v = verify(c);
  const auto keys = r2_keys(tok, scalar_text(v["id"]));
  const fs::path dir = cache_dir(c, h);
  core::fs::ensure_dir(dir);
  const std::string whose = "Cloudflare record of " + h;
  const std::string account = scalar_text(core::json::required_member(rec, "account_id", whose));
  const std::string bucket = scalar_text(core::json::required_member(rec, "bucket", whose));
  const std::string prefix = scalar_text(core::json::required_member(rec, "prefix", whose));

  const auto index = cache_index(dir);
  // The slash keeps a prefix "logs" from also matching keys below "logs2/".
  const auto listing = r2_list(c, account, keys.first, keys.second, bucket, prefix + "/");
  long long new_files = 0, skipped = 0;
  for (const auto& [key, size] : listing) {
    // Repeats the prefix test on the listing itself, because the substr below relies on it; the
    // key must also have something after the slash.
    if (key.size() <= prefix.size() + 1 || key.compare(0, prefix.size() + 1, prefix + "/") != 0) continue;
    const std::string rel = key.substr(prefix.size() + 1);
    // A cached object is recognised by its path alone and not fetched again, even if it has
    // changed in the bucket.
    if (index.count(rel) || rel.find("ownership-challenge") != std::string::npos) continue;
    // A key is a path below the host folder only when it cannot leave it.
    const fs::path dest = dir / rel;
    if (!usable_key(rel) || !inside(dir, dest)) {
      ++skipped;
      continue;
    }
    core::fs::ensure_dir(dest.parent_path());
    // Tested again now that the parent folders exist, since links in the path can be fully
    // followed only once it is on disk.
    if (!inside(dir, dest)) {
      ++skipped;
      continue;
    }
    // commit is reached only after the download has returned, so an aborted transfer is not
    // committed as a cached object.
    core::fs::PartFile part(dest);
    r2_get_to(c, account, keys.first, keys.second, "/" + bucket + "/" + key,
              [&](std::string_view piece) { part.write(piece); });
    part.commit();
    ++new_files;
  }

  const std::string cutoff = cutoff_of(c.now(), days);
  const fs::path log_path = out && !out->empty() ? fs::path(*out) : dir / "combined.log";
  core::fs::PartFile log(log_path);

  // Every folder of the host folder, the folder itself first, by path text.
  std::vector<fs::path> folders = {dir};
  {
    std::error_code ec;
    auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code fe;
      // is_directory follows links, so linked folders need their own test; without it a folder
      // could be read twice or from outside the cache.
      if (it->is_directory(fe) && !it->is_symlink(fe)) folders.push_back(it->path());
    }
  }
  // The file system promises no order, so folders here and files below are sorted to give the same
  // log from the same cache.
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });

  long long requests = 0;
  std::string buffer;
  // Length of the log so far, excluding what still sits in buffer; it is the position to return to
  // when a file fails.
  off_t written = 0;
  auto drain = [&] {
    log.write(buffer);
    written += static_cast<off_t>(buffer.size());
    buffer.clear();
  };
  for (const auto& folder : folders) {
    // The host folder gets an empty name, so a host made of eight digits is not mistaken for a
    // day.
    const std::string name = folder == dir ? std::string() : folder.filename().string();
    // With a cutoff of "20300110", the folder "20300109" is skipped and "20300110" is read.
    // Folders with other names are not filtered by day.
    if (eight_digits(name) && name < cutoff) continue;
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code fe;
      if (it->is_regular_file(fe) && convertible(it->path().filename().string())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& file : files) {
      // A file that does not read to its end is left out whole: the log goes
      // back to where the file began.
      drain();
      // Exact only because drain has just emptied the buffer, so this is the byte where the file's
      // first line will go.
      const off_t start = written;
      try {
        requests += convert_file(file, h, c, buffer, drain);
      } catch (const core::Error& e) {
        // Only damaged gzip data and a file over its cap are passed over; other errors end the
        // pull before the log is committed.
        if (e.kind() != "zlib.error" && e.kind() != "TooLarge") throw;
        buffer.clear();
        // Both calls are needed: ftruncate shortens the file but does not move the write position,
        // and writing on from the old one would leave a gap of zero bytes. requests needs no
        // correction, as it grows only when convert_file returns.
        if (::ftruncate(log.file().fd(), start) != 0 || ::lseek(log.file().fd(), start, SEEK_SET) < 0)
          throw std::system_error(errno, std::generic_category(), log.part().string());
        written = start;
        ++skipped;
        continue;
      }
    }
  }
  // Writes the lines of the last file, which are still in the buffer; committing first would lose
  // them.
  drain();
  log.commit();

  // The state is read afresh because downloads take time, and saving the copy from the start would
  // undo changes made meanwhile. A host removed in that time is not added back.
  Json fresh = load_state(c);
  if (fresh.is_object() && fresh.contains(h) && fresh[h].is_object()) {
    fresh[h]["last_pull"] = c.now();
    save_state(c, fresh);
  }
  // skipped adds up refused bucket keys and cached files left out of the log; records dropped
  // inside a file are not in it.
  return Json{{"ok", true},
              {"host", h},
              {"new_files", new_files},
              {"requests", requests},
              {"log", out && !out->empty() ? *out : log_path.string()},
              {"days", days},
              {"since", core::json::member(rec, "since")},
              {"skipped", skipped}};
}

}  // namespace vekra_cloudflare
