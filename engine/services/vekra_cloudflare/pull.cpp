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

// The ten fields a line is made of, in the order of NAMES.
enum Field { HOST, START, IP, METHOD, URI, PROTO, STATUS, BYTES, REFERER, AGENT, FIELD_COUNT };
const char* const NAMES[FIELD_COUNT] = {"ClientRequestHost",     "EdgeStartTimestamp", "ClientIP",
                                        "ClientRequestMethod",   "ClientRequestURI",   "ClientRequestProtocol",
                                        "EdgeResponseStatus",    "EdgeResponseBytes",  "ClientRequestReferer",
                                        "ClientRequestUserAgent"};

int field_of(std::string_view name) {
  for (int f = 0; f < FIELD_COUNT; ++f)
    if (name == NAMES[f]) return f;
  return -1;
}

// One field's value as a record gives it. Texts keep their buffers from
// record to record, so reading a file allocates little.
struct Value {
  enum Kind { MISSING, NUL, BOOL, INT, UINT, REAL, TEXT, LIST, OBJECT } kind = MISSING;
  bool b = false;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  bool filled = false;  // a list or object with members
  std::string text;     // a text, or a list's or object's text form

  // Missing or empty: absent, null, false, zero, "", [] or {}.
  bool empty() const {
    switch (kind) {
      case MISSING:
      case NUL:
        return true;
      case BOOL:
        return !b;
      case INT:
        return i == 0;
      case UINT:
        return u == 0;
      case REAL:
        return d == 0;
      case TEXT:
        return text.empty();
      default:
        return !filled;
    }
  }
  // Written as text (a number in decimal, a list as its text form).
  std::string as_text() const {
    switch (kind) {
      case BOOL:
        return b ? "True" : "False";
      case INT:
        return std::to_string(i);
      case UINT:
        return std::to_string(u);
      case REAL:
        return core::json::float_repr(d);
      case NUL:
        return "None";
      default:
        return text;
    }
  }
};

struct Fields {
  Value v[FIELD_COUNT];
  void clear() {
    for (auto& x : v) x.kind = Value::MISSING;
  }
  // The fields of a decoded record.
  void from(const Json& rec) {
    clear();
    if (!rec.is_object()) return;
    for (const auto& [name, val] : rec.items()) {
      const int f = field_of(name);
      if (f < 0) continue;
      Value& x = v[f];
      if (val.is_null()) x.kind = Value::NUL;
      else if (val.is_boolean()) x.kind = Value::BOOL, x.b = val.get<bool>();
      else if (val.is_number_integer()) x.kind = Value::INT, x.i = val.get<long long>();
      else if (val.is_number_unsigned()) x.kind = Value::UINT, x.u = val.get<unsigned long long>();
      else if (val.is_number_float()) x.kind = Value::REAL, x.d = val.get<double>();
      else if (val.is_string()) x.kind = Value::TEXT, x.text = val.get<std::string>();
      else {
        x.kind = val.is_array() ? Value::LIST : Value::OBJECT;
        x.filled = !val.empty();
        x.text = core::json::text_form(val);
      }
    }
  }
  const Value* get(Field f) const { return v[f].empty() ? nullptr : &v[f]; }
};

// Control characters as %XX, so that no value starts a line of its own;
// with quotes, the double quote as %22 too.
void append_escaped(std::string& out, std::string_view s, bool quotes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  const bool plain = std::none_of(s.begin(), s.end(), [&](char c) {
    const auto ch = static_cast<unsigned char>(c);
    return ch < 0x20 || ch == 0x7F || (quotes && ch == '"');
  });
  if (plain) {
    out.append(s);
    return;
  }
  for (unsigned char ch : s) {
    if (ch < 0x20 || ch == 0x7F || (quotes && ch == '"')) {
      out += '%';
      out += HEX[ch >> 4];
      out += HEX[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
}

void append_two(std::string& out, int n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// "%d/%b/%Y:%H:%M:%S %z" of an ISO 8601 start time in its own offset.
void append_start(std::string& out, const Value* v) {
  if (!v || v->kind != Value::TEXT) throw std::invalid_argument("EdgeStartTimestamp is no date and time");
  std::string t = v->text;
  for (size_t at = 0; (at = t.find('Z', at)) != std::string::npos; at += 6) t.replace(at, 1, "+00:00");
  const auto p = core::time::parse_iso_parts(t);
  if (!p) throw std::invalid_argument("EdgeStartTimestamp is no date and time: " + t);
  append_two(out, p->day);
  out += '/';
  out += MONTHS[p->month - 1];
  out += '/';
  char year[8];
  std::snprintf(year, sizeof year, "%04d", p->year);
  out += year;
  for (int part : {p->hour, p->minute, p->second}) {
    out += ':';
    append_two(out, part);
  }
  out += ' ';
  if (p->offset) {
    const int off = *p->offset;
    const int a = off < 0 ? -off : off;
    out += off < 0 ? '-' : '+';
    append_two(out, a / 3600);
    append_two(out, a / 60 % 60);
  }
}

// A status or size: 0 when empty; integers, reals cut toward zero and
// decimal texts.
long long whole(const Value* v, const char* name) {
  if (!v) return 0;
  switch (v->kind) {
    case Value::BOOL:
      return v->b ? 1 : 0;
    case Value::INT:
      return v->i;
    case Value::UINT:
      return static_cast<long long>(v->u);
    case Value::REAL:
      if (!std::isfinite(v->d)) throw std::invalid_argument(std::string(name) + " is no number");
      return static_cast<long long>(std::trunc(v->d));
    case Value::TEXT: {
      const std::string s = core::text::strip(v->text);
      const size_t digits_at = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
      const bool ok = s.size() > digits_at && s.size() - digits_at <= 18 &&
                      std::all_of(s.begin() + static_cast<long>(digits_at), s.end(),
                                  [](char ch) { return ch >= '0' && ch <= '9'; });
      if (!ok) throw std::invalid_argument(std::string(name) + " is no whole number: " + s);
      return std::stoll(s);
    }
    default:
      throw core::Error("TypeError", std::string(name) + " is a list or an object");
  }
}

// The host keys of the record hosts met so far in one pull: few hosts,
// many records each.
class HostKeys {
 public:
  const std::string& of(const std::string& raw) {
    auto it = keys_.find(raw);
    if (it != keys_.end()) return it->second;
    if (keys_.size() > 4096) keys_.clear();
    return keys_.emplace(raw, host_of(raw)).first->second;
  }

 private:
  std::unordered_map<std::string, std::string> keys_;
};

// The last start time read and its text: a file's records come in time
// order, many in one second.
struct LastStart {
  std::string raw, text;
};

// The line of a record's fields, or none for another host.
bool make_line(const Fields& f, const std::string& host, std::string& out, HostKeys* keys, LastStart* last = nullptr) {
  const Value* h = f.get(HOST);
  const std::string raw = h ? h->as_text() : std::string();
  if ((keys ? keys->of(raw) : host_of(raw)) != host) return false;
  const size_t begin = out.size();
  try {
    const long long status = whole(f.get(STATUS), NAMES[STATUS]);
    const long long size = whole(f.get(BYTES), NAMES[BYTES]);
    auto text = [&](Field which, const char* none, bool quotes) {
      const Value* v = f.get(which);
      if (!v) append_escaped(out, none, quotes);
      else if (v->kind == Value::TEXT || v->kind == Value::LIST || v->kind == Value::OBJECT)
        append_escaped(out, v->text, quotes);
      else append_escaped(out, v->as_text(), quotes);
    };
    text(IP, "-", false);
    out += " - - [";
    const Value* start = f.get(START);
    if (last && start && start->kind == Value::TEXT && start->text == last->raw && !last->text.empty()) {
      out += last->text;
    } else {
      const size_t at = out.size();
      append_start(out, start);
      if (last && start) {
        last->raw = start->text;
        last->text.assign(out, at, std::string::npos);
      }
    }
    out += "] \"";
    text(METHOD, "GET", false);
    out += ' ';
    text(URI, "/", true);
    out += ' ';
    text(PROTO, "HTTP/1.1", false);
    out += "\" ";
    out += std::to_string(status);
    out += ' ';
    out += std::to_string(size);
    out += " \"";
    text(REFERER, "-", true);
    out += "\" \"";
    text(AGENT, "-", true);
    out += '"';
  } catch (...) {
    out.resize(begin);
    throw;
  }
  return true;
}

// The ten fields of one JSON line read without building a document for it
// (most of a pull's time goes here), or why not: the line is no object, or
// it needs the full reader (a field that is a list or an object, bytes that
// are no UTF-8, a text that is no JSON).
class LineReader : public nlohmann::json_sax<Json> {
 public:
  enum class Got { OBJECT, NOT_OBJECT, OTHER };
  Got read(std::string_view ln, Fields& out) {
    depth_ = 0;
    not_object_ = false;
    out_ = &out;
    out.clear();
    if (Json::sax_parse(ln.data(), ln.data() + ln.size(), this)) return Got::OBJECT;
    return not_object_ ? Got::NOT_OBJECT : Got::OTHER;
  }

  bool null() override { return put(Value::NUL); }
  bool boolean(bool v) override {
    if (Value* x = slot(Value::BOOL)) x->b = v;
    return ok();
  }
  bool number_integer(number_integer_t v) override {
    if (Value* x = slot(Value::INT)) x->i = v;
    return ok();
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (Value* x = slot(Value::UINT)) x->u = v;
    return ok();
  }
  bool number_float(number_float_t v, const string_t&) override {
    if (Value* x = slot(Value::REAL)) x->d = v;
    return ok();
  }
  bool string(string_t& v) override {
    if (Value* x = slot(Value::TEXT)) x->text.assign(v);
    return ok();
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (depth_ > 0) return false;  // a nested value: the full reader
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    field_ = field_of(k);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) not_object_ = true;
    return false;
  }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool ok() const { return depth_ > 0; }
  bool put(Value::Kind k) {
    slot(k);
    return ok();
  }
  Value* slot(Value::Kind k) {
    if (depth_ == 0) {
      not_object_ = true;
      return nullptr;
    }
    if (field_ < 0) return nullptr;
    Value* x = &out_->v[field_];
    x->kind = k;
    return x;
  }
  int depth_ = 0;
  int field_ = -1;
  bool not_object_ = false;
  Fields* out_ = nullptr;
};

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
  std::error_code ec;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto rit = r.begin();
  auto pit = p.begin();
  for (; rit != r.end(); ++rit, ++pit)
    if (pit == p.end() || *rit != *pit) return false;
  return pit != p.end();
}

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

bool eight_digits(const std::string& s) {
  return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool convertible(const std::string& name) {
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
    const ssize_t got = ::pread(fd_, head, 2, 0);
    if (got == 2 && head[0] == 0x1F && head[1] == 0x8B) {
      ::close(fd_);
      fd_ = -1;
      gz_ = std::make_unique<core::gzip::FileReader>(path.string());
    }
  }
  ~Source() {
    if (fd_ >= 0) ::close(fd_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  size_t read(char* buf, size_t n) {
    size_t got;
    if (gz_) {
      got = gz_->read(buf, n);
    } else {
      ssize_t r;
      do r = ::read(fd_, buf, n);
      while (r < 0 && errno == EINTR);
      if (r < 0) throw std::system_error(errno, std::generic_category(), path_.string());
      got = static_cast<size_t>(r);
    }
    out_ += got;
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
  LineReader reader;
  Fields fields;
  HostKeys keys;
  LastStart last;
  auto take = [&](std::string_view ln) {
    if (!ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
    if (ln.empty()) return;
    // Most lines are flat objects of clean UTF-8 and are read as they stand;
    // the others go through the reader that replaces bad bytes first.
    const auto got = reader.read(ln, fields);
    if (got == LineReader::Got::NOT_OBJECT) return;
    if (got == LineReader::Got::OTHER) {
      Json rec;
      try {
        rec = core::json::parse(ln);
      } catch (const core::json::ParseError&) {
        return;
      }
      if (!rec.is_object()) return;
      fields.from(rec);
    }
    try {
      if (!make_line(fields, host, out, &keys, &last)) return;
    } catch (const std::invalid_argument&) {
      return;
    } catch (const core::Error& e) {
      if (e.kind() != "TypeError" && e.kind() != "ValueError") throw;
      return;
    }
    out += '\n';
    ++n;
    if (out.size() >= (1u << 20)) drain();
  };
  for (size_t got; (got = src.read(buf.data(), buf.size())) > 0;) {
    std::string_view piece(buf.data(), got);
    for (size_t at = 0; at < piece.size();) {
      const size_t nl = piece.find('\n', at);
      const std::string_view part = piece.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
      if (!too_long) {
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
  if (!too_long) take(pending);
  return n;
}

}  // namespace

std::optional<std::string> line(const Json& rec, const std::string& host) {
  Fields f;
  f.from(rec);
  std::string out;
  if (!make_line(f, host, out, nullptr)) return std::nullopt;
  return out;
}

std::string cache_dir(const Config& c, const std::string& host) {
  std::string name = host;
  for (char& ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-')) ch = '_';
  // A name of dots alone would be the folder itself or its parent.
  if (name.find_first_not_of('.') == std::string::npos) name = std::string(name.size() + 1, '_');
  return (fs::path(data_dir(c)) / "cloudflare" / name).string();
}

std::string cutoff_of(double now, long long days) {
  return core::time::format(core::time::utc(now - static_cast<double>(days) * 86400.0), "%Y%m%d");
}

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
  const auto listing = r2_list(c, account, keys.first, keys.second, bucket, prefix + "/");
  long long new_files = 0, skipped = 0;
  for (const auto& [key, size] : listing) {
    if (key.size() <= prefix.size() + 1 || key.compare(0, prefix.size() + 1, prefix + "/") != 0) continue;
    const std::string rel = key.substr(prefix.size() + 1);
    if (index.count(rel) || rel.find("ownership-challenge") != std::string::npos) continue;
    // A key is a path below the host folder only when it cannot leave it.
    const fs::path dest = dir / rel;
    if (!usable_key(rel) || !inside(dir, dest)) {
      ++skipped;
      continue;
    }
    core::fs::ensure_dir(dest.parent_path());
    if (!inside(dir, dest)) {
      ++skipped;
      continue;
    }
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
      if (it->is_directory(fe) && !it->is_symlink(fe)) folders.push_back(it->path());
    }
  }
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });

  long long requests = 0;
  std::string buffer;
  off_t written = 0;
  auto drain = [&] {
    log.write(buffer);
    written += static_cast<off_t>(buffer.size());
    buffer.clear();
  };
  for (const auto& folder : folders) {
    const std::string name = folder == dir ? std::string() : folder.filename().string();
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
      const off_t start = written;
      try {
        requests += convert_file(file, h, c, buffer, drain);
      } catch (const core::Error& e) {
        if (e.kind() != "zlib.error" && e.kind() != "TooLarge") throw;
        buffer.clear();
        if (::ftruncate(log.file().fd(), start) != 0 || ::lseek(log.file().fd(), start, SEEK_SET) < 0)
          throw std::system_error(errno, std::generic_category(), log.part().string());
        written = start;
        ++skipped;
        continue;
      }
    }
  }
  drain();
  log.commit();

  Json fresh = load_state(c);
  if (fresh.is_object() && fresh.contains(h) && fresh[h].is_object()) {
    fresh[h]["last_pull"] = c.now();
    save_state(c, fresh);
  }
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
