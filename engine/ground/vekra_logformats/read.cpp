// Opening what the user names as the log, and the record stream over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>
#include <tuple>

#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/zip.h"
#include "vekra_logformats/vekra_logformats.h"

namespace vekra_logformats {

namespace fs = std::filesystem;

// ---- Lines ---------------------------------------------------------------

bool Lines::more() {
  if (eof_) return false;
  // Consumed bytes are dropped before more are read, so the buffer holds just the unread part.
  // This shifts the contents: an absolute index taken before the call is wrong after it, which is
  // why next() keeps its positions relative to at_.
  if (at_ > 0) {
    buf_.erase(0, at_);
    at_ = 0;
  }
  const std::size_t old = buf_.size();
  buf_.resize(old + (1 << 18));
  const std::size_t got = fill(buf_.data() + old, 1 << 18);
  // The buffer was grown by 256 KiB for fill() to write into and is cut back to what arrived. A
  // fill() result of 0 means the end of the input for good, so an override must not return 0 for a
  // passing shortage.
  buf_.resize(old + got);
  if (got == 0) eof_ = true;
  return got > 0;
}

namespace {

// Text that is already valid UTF-8 is left as it is, and the rest is repaired, so later steps get
// valid UTF-8 whatever bytes the log held.
void to_text(std::string& s) {
  if (!core::text::is_utf8(s)) s = core::text::valid_utf8(s);
}

}  // namespace

// Runs once, before the first line or rest() is taken. It reads until three bytes are there or the
// input ends, because one fill() may return fewer bytes than the mark needs.
void Lines::start() {
  if (started_) return;
  started_ = true;
  while (buf_.size() < 3 && more()) {
  }
  // A byte-order mark is no part of the text, in every container.
  if (buf_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
}

// Gives the next line without its ending. False means nothing is left. A last line with no ending
// is still returned, and a line over the cap comes back with cut set and just its first 16 bytes.
bool Lines::next(std::string& line, bool& cut) {
  start();
  cut = false;
  line.clear();
  std::size_t scan = at_;
  while (true) {
    const std::size_t end = lone_cr_ ? buf_.find_first_of("\r\n", scan) : buf_.find('\n', scan);
    if (end != std::string::npos) {
      if (buf_[end] == '\r' && end + 1 == buf_.size() && !eof_) {
        // A CR at the end of what is read may be the first half of CR LF.
        const std::size_t rel = end - at_;
        // more() moves the unread bytes to the front, so the CR is found again from its distance
        // to at_. If nothing more arrives, eof_ is set and the next pass takes the CR as the
        // line's end.
        more();
        scan = at_ + rel;
        continue;
      }
      if (!cut) line.assign(buf_, at_, end - at_);
      at_ = end + 1;
      // CR LF counts as one ending. Without this step the LF would give an extra empty line. Where
      // lone CRs do not end lines, the search stops at LF and the CR stays at the end of the line
      // for records() to strip.
      if (buf_[end] == '\r' && at_ < buf_.size() && buf_[at_] == '\n') ++at_;
      if (!cut) to_text(line);
      return true;
    }
    // Reached when no ending is in the buffer, so the cap bounds how much of an unfinished line is
    // held. An ending that has already been read is found first.
    if (buf_.size() - at_ > line_cap_) {
      // Too long to hold: what is read is dropped up to the line's end, all
      // but its first bytes, which tell what kind of line it was.
      if (!cut) line.assign(buf_, at_, 16);
      cut = true;
      at_ = buf_.size();
    }
    // The bytes up to here hold no ending, so after the refill the search goes on behind them
    // instead of starting the line again.
    const std::size_t rel = buf_.size() - at_;
    if (!more()) {
      // With nothing left, a cut line that ran to the end of the input must still be reported
      // once. The call after that finds cut false and returns false.
      if (at_ >= buf_.size()) return cut;
      if (!cut) line.assign(buf_, at_, std::string::npos);
      at_ = buf_.size();
      if (!cut) to_text(line);
      return true;
    }
    scan = at_ + rel;
  }
}

// Takes everything after the last line returned by next(). Reading stops as soon as more than cap
// bytes are held, so a huge file is refused without being loaded whole. Exactly cap bytes are
// still accepted.
std::string Lines::rest(std::size_t cap) {
  start();
  while (!eof_) {
    if (buf_.size() - at_ > cap) break;
    more();
  }
  if (buf_.size() - at_ > cap)
    throw core::Error("TooLarge", "the JSON array file holds more than " + std::to_string(cap >> 20) +
                                      " MiB: write the log as one JSON object a line to read it");
  std::string out = buf_.substr(at_);
  at_ = buf_.size();
  to_text(out);
  return out;
}

namespace {

class FileLines : public Lines {
 public:
  FileLines(const fs::path& p, std::size_t cap) : Lines(true, cap) {
    // O_CLOEXEC keeps the descriptor from leaking into programs this process starts. The object
    // owns it and closes it in the destructor.
    fd_ = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), p.string());
    path_ = p.string();
  }
  ~FileLines() override { ::close(fd_); }

 protected:
  std::size_t fill(char* buf, std::size_t n) override {
    ssize_t got;
    // A read broken off by a signal is tried again. Other failures throw, since a return of 0
    // would look like a normal end of file and hide the lost lines.
    do got = ::read(fd_, buf, n);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw std::system_error(errno, std::generic_category(), path_);
    return static_cast<std::size_t>(got);
  }

 private:
  int fd_ = -1;
  std::string path_;
};

class GzipLines : public Lines {
 public:
  GzipLines(const fs::path& p, std::size_t cap) : Lines(true, cap), r_(p.string()) {}

 protected:
  std::size_t fill(char* buf, std::size_t n) override { return r_.read(buf, n); }

 private:
  core::gzip::FileReader r_;
};

// A zip member held whole: only LF ends a line.
class TextLines : public Lines {
 public:
  TextLines(std::string text, std::size_t cap) : Lines(false, cap), text_(std::move(text)) {}

 protected:
  std::size_t fill(char* buf, std::size_t n) override {
    n = std::min(n, text_.size() - at_);
    std::copy_n(text_.data() + at_, n, buf);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  // The position in text_, separate from the base class position of the same name, which indexes
  // the line buffer.
  std::size_t at_ = 0;
};

// Returns up to four bytes. An empty or very short file gives a shorter string, matches no
// container signature and is read as plain text.
std::string head_of(const fs::path& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) throw std::system_error(errno, std::generic_category(), p.string());
  char buf[4];
  const std::size_t n = std::fread(buf, 1, 4, f);
  // The error flag is taken before fclose(), after which the stream may not be used.
  const bool err = std::ferror(f);
  std::fclose(f);
  if (err) throw std::system_error(EIO, std::generic_category(), p.string());
  return std::string(buf, n);
}

bool is_gzip(std::string_view head) { return head.size() >= 2 && head[0] == '\x1f' && head[1] == '\x8b'; }

// false: the consumer stopped.
bool walk(const fs::path& path, const std::function<bool(const std::string&, Lines&)>& each, const Limits& limits,
          std::set<std::pair<dev_t, ino_t>>& seen) {
  if (fs::is_directory(path)) {
    struct stat st {};
    // Folders are known by device and inode, not by path, so a link back to a parent ends the
    // descent. A folder reached by two different links is read once.
    if (::stat(path.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second) return true;  // a loop of links
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    // The directory iterator has no fixed order. Sorting by bytes makes the file order, and so the
    // first record, repeatable: "A.log" comes before "b.log".
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      // Dot names are skipped while listing a folder. The path the caller gave is not tested, so a
      // hidden file named directly is read.
      if (n.empty() || n[0] == '.') continue;
      if (!walk(path / n, each, limits, seen)) return false;
    }
    return true;
  }
  // The container is chosen by its first bytes and not by the file's extension, so a gzip file
  // without ".gz" is still unpacked.
  const std::string head = head_of(path);
  const std::string name = path.filename().string();
  if (is_gzip(head)) {
    GzipLines lines(path, limits.line);
    return each(name, lines);
  }
  if (head == std::string_view("PK\x03\x04", 4)) {
    // The archive itself is loaded whole. The member limit applies to each entry as it is
    // unpacked, not to the archive's size.
    const std::string bytes = core::fs::read_file(path);
    for (const auto& e : core::zip::directory(bytes, name)) {
      if (e.folder) continue;
      const auto slash = e.name.rfind('/');
      const std::string last = slash == std::string::npos ? e.name : e.name.substr(slash + 1);
      if ((!last.empty() && last[0] == '.') || e.name.find("__MACOSX") != std::string::npos) continue;
      std::string data = core::zip::read_entry(bytes, e, limits.member, name + ": " + e.name);
      // An entry may itself be a gzip file, such as logs/b.log.gz. It is unpacked one level, under
      // the same member limit as the entry.
      if (is_gzip(data)) {
        try {
          data = core::gzip::gunzip(data, limits.member);
        } catch (const core::Error& err) {
          // A size error is thrown again with the archive and entry named, so the user can tell
          // which member was too large. Other errors pass through unchanged.
          if (err.kind() != "TooLarge") throw;
          throw core::Error("TooLarge", core::zip::too_large(name + ": " + e.name, limits.member));
        }
      }
      TextLines lines(std::move(data), limits.line);
      // Entries are reported by their full name in the archive, "logs/a.log", while files on disk
      // are reported by their last part, "y.log.gz".
      if (!each(e.name, lines)) return false;
    }
    return true;
  }
  FileLines lines(path, limits.line);
  return each(name, lines);
}

}  // namespace

void opened(const fs::path& path, const std::function<bool(const std::string&, Lines&)>& each, const Limits& limits) {
  // The set lives for one call, so naming the same folder twice reads it twice.
  std::set<std::pair<dev_t, ino_t>> seen;
  walk(path, each, limits, seen);
}

// ---- The record stream ---------------------------------------------------

namespace {

const core::regex::Regex& COMBINED() {
  // Group 1 is the client, 2 the time, 3 the request, 4 the status, 7 the agent. The pattern has
  // no end anchor, so extra fields after the agent are allowed.
  static const core::regex::Regex re(R"re(^(\S+) \S+ \S+ \[([^\]]+)\] "([^"]*)" (\d{3}) (\S+) "([^"]*)" "([^"]*)")re");
  return re;
}
const core::regex::Regex& COMMON() {
  // Here the end is anchored: a line matches when nothing but white space follows the size.
  static const core::regex::Regex re(R"re(^(\S+) \S+ \S+ \[([^\]]+)\] "([^"]*)" (\d{3}) (\S+)\s*$)re");
  return re;
}
const core::regex::Regex& ALB() {
  // The leading connection type is optional. In the sample "... 0.001 0.002 0.000 200 200 34 366",
  // group 9 is the first 200; group 4 is the client with its port, 13 the request and 14 the
  // agent.
  static const core::regex::Regex re(
      R"re(^(?:(https?|h2|grpcs|ws|wss) )?(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?Z) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) "([^"]*)" "([^"]*)")re");
  return re;
}

bool matches(const core::regex::Regex& re, std::string_view s) { return core::regex::match_or_none(re, s).has_value(); }

std::vector<std::string> csv_cells(std::string_view line, char delim) {
  auto rows = core::csv::read(line, delim);
  if (rows.empty()) return {""};
  // A CR inside a line splits the reader's records; they are one line here.
  std::vector<std::string> out = std::move(rows[0]);
  // For "a,b\rc,d" the reader gives the rows {a, b} and {c, d}. The last cell of one is joined to
  // the first of the next, which gives {a, "b\rc", d}.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (!out.empty() && !rows[i].empty()) {
      out.back() += "\r" + rows[i][0];
      out.insert(out.end(), rows[i].begin() + 1, rows[i].end());
    }
  }
  return out;
}

bool in(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

struct Csv {
  std::vector<std::string> names;  // as split
  std::vector<std::string> keys;   // trimmed
  char delim = ',';
};

std::optional<Record> combined_record(const core::regex::Match& m) {
  Record r;
  r.ip = bare_ip(Json(m.group(1)));
  r.ts = when(Json(m.group(2)));
  r.req = m.group(3);
  r.path = split_url(Json(r.req)).first;
  // The pattern allows exactly three digits here, so the conversion cannot overflow. The time may
  // still fail to parse; the record then has no ts and records() counts it as not read.
  r.st = std::stoi(m.group(4));
  r.ua = m.group(7);
  return r;
}

}  // namespace

// Each counted line or array element ends in one of two ways: handed to give(), or added to
// stats.bad. So lines equals records given plus bad. Blank lines, comments and an accepted CSV
// header are not counted. When give() returns false, the whole walk stops.
void records(const fs::path& path, Stats& stats, const std::function<bool(Record&&)>& give, const Limits& limits) {
  opened(
      path,
      [&](const std::string& name, Lines& lines) {
        stats.files.push_back(name);
        // This state belongs to one file, so a CSV header or a fields line never applies to the
        // next file.
        bool first = true;
        std::optional<Csv> csvr;
        std::optional<std::vector<std::string>> fields;
        std::string line;
        bool cut = false;
        // The first line may be a whole JSON array: it is held up to the
        // array's cap, every later line up to the line cap.
        lines.line_cap(std::max(limits.line, limits.json_array));
        while (lines.next(line, cut)) {
          if (cut) {
            if (first && !core::text::lstrip(line).empty() && core::text::lstrip(line)[0] == '[')
              throw core::Error("TooLarge", "the JSON array file " + name + " holds more than " +
                                                std::to_string(limits.json_array >> 20) +
                                                " MiB: write the log as one JSON object a line to read it");
            // A line past the cap is counted and not read.
            first = false;
            lines.line_cap(limits.line);
            ++stats.lines;
            ++stats.bad;
            continue;
          }
          while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
          // Blank lines are passed over before the first-line test, so a header or an array may
          // follow them. A comment does use up the first line, and a header after it is read as an
          // ordinary line.
          if (core::text::strip(line).empty()) continue;
          if (first) {
            first = false;
            lines.line_cap(limits.line);
            const std::string head = core::text::lstrip(line);
            // A combined line can also start with a bracket when its client is an IPv6 address
            // such as [2001:db8::1], so that pattern is ruled out first.
            if (!head.empty() && head[0] == '[' && !matches(COMBINED(), line)) {
              Json doc;
              bool ok = true;
              try {
                // The first line and the rest of the file are parsed as one document, nested at
                // most 64 deep. Text after the closing bracket makes the parse fail, and the whole
                // file then counts as one bad line.
                doc = core::json::parse_nested(head + lines.rest(limits.json_array), 64);
              } catch (const core::json::ParseError&) {
                ok = false;
              }
              if (!ok || !doc.is_array()) {
                // Not one JSON array: one line, not read.
                ++stats.lines;
                ++stats.bad;
                return true;
              }
              for (const Json& el : doc) {
                ++stats.lines;
                auto r = el.is_object() ? from_obj(el) : std::nullopt;
                if (r && r->ts) {
                  stats.count("json");
                  if (!give(std::move(*r))) return false;
                } else {
                  ++stats.bad;
                }
              }
              return true;
            }
            // Agents often contain commas, so lines of the known text formats are ruled out before
            // a comma or tab is taken as a sign of a header.
            if (!head.empty() && head[0] != '{' && head[0] != '#' && !matches(COMBINED(), line) &&
                !matches(ALB(), line) && line.find_first_of(",\t") != std::string::npos) {
              const auto tabs = std::count(line.begin(), line.end(), '\t');
              const auto commas = std::count(line.begin(), line.end(), ',');
              // A tie goes to the comma: a header with four commas and four trailing tabs is split
              // at the commas, and trimming then turns its last cell into plain "status".
              const char delim = tabs > commas ? '\t' : ',';
              auto cols = csv_cells(line, delim);
              bool ip = false, ua = false;
              std::vector<std::string> keys;
              for (const auto& c : cols) {
                keys.push_back(core::text::strip(c));
                const std::string low = core::text::lower(keys.back());
                ip = ip || in(low_of("ip"), low);
                ua = ua || in(low_of("ua"), low);
              }
              // Without both a client and an agent column this is no header, and the line goes on
              // to be read and counted like others.
              if (ip && ua) {
                csvr = Csv{std::move(cols), std::move(keys), delim};
                continue;
              }
            }
          }
          if (line[0] == '#') {
            const std::string low = core::text::lower(line);
            // A later fields line replaces the earlier one, so a log whose columns change midway
            // is still read. Names are lowered because w3c() compares with lower-case names.
            if (low.rfind("#fields:", 0) == 0) {
              std::vector<std::string> names;
              for (auto& n : core::text::split(line.substr(line.find(':') + 1))) names.push_back(core::text::lower(n));
              fields = std::move(names);
            }
            continue;
          }
          ++stats.lines;
          std::optional<Record> rec;
          std::string_view kind;
          if (csvr) {
            auto cells = csv_cells(line, csvr->delim);
            // A row with more or fewer cells than the header is not guessed at and counts as bad.
            // If two columns share a key, the later cell wins.
            if (cells.size() == csvr->names.size()) {
              Json row = Json::object();
              for (std::size_t i = 0; i < cells.size(); ++i) row[csvr->keys[i]] = std::move(cells[i]);
              rec = from_obj(row);
            }
            kind = "csv";
          } else if (fields) {
            rec = w3c(*fields, line);
            kind = "w3c";
          } else if (line[0] == '{') {
            // The depth is measured before parsing, so deeply nested input is turned away without
            // being parsed.
            if (core::json::nesting(line) <= 64) {
              const Json v = core::json::try_parse(line);
              if (!v.is_discarded() && v.is_object()) rec = from_obj(v);
            }
            kind = "json";
          } else {
            auto m = core::regex::match_or_none(COMBINED(), line);
            std::string_view rest;
            if (!m) {
              // Some logs put the virtual host before the client. The pattern is tried again after
              // the first blank, and the host itself is dropped.
              if (const auto sp = line.find(' '); sp != std::string::npos) {
                rest = std::string_view(line).substr(sp + 1);
                m = core::regex::match_or_none(COMBINED(), rest);
              }
            }
            if (m) {
              rec = combined_record(*m);
              kind = "combined";
            } else if (auto a = core::regex::match_or_none(ALB(), line)) {
              // A load balancer line with "-" for its status has no number to give. kind then
              // stays empty, so the line is bad and adds to no format.
              if (auto st = core::text::parse_int(a->view(9)); st && *st >= -2147483647 && *st <= 2147483647) {
                Record r;
                r.ip = bare_ip(Json(a->group(4)));
                r.ts = when(Json(a->group(2)));
                r.req = a->group(13);
                std::tie(r.path, r.host) = split_url(Json(r.req));
                r.st = static_cast<int>(*st);
                r.ua = a->group(14);
                rec = std::move(r);
                kind = "alb";
              }
            } else if (matches(COMMON(), line)) {
              kind = "common";
            }
          }
          if (rec && rec->ts) {
            stats.count(kind);
            if (!give(std::move(*rec))) return false;
          } else {
            ++stats.bad;
            // Common lines carry no agent and so never give a record, but they are still counted
            // as a format, so the summary can say why nothing was read.
            if (kind == "common") stats.count("common");
          }
        }
        return true;
      },
      limits);
}

// ---- The command ---------------------------------------------------------

int main(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    core::out::line("usage: vekra_logformats PATH...: the records and formats of access-log files or folders");
    return 0;
  }
  for (const auto& a : args) {
    Stats stats;
    long long n = 0;
    Json first = nullptr;
    records(a, stats, [&](Record&& r) {
      // Just the first record is kept, as JSON, so memory does not grow with the log.
      if (n++ == 0) first = r.to_json();
      return true;
    });
    Json files = Json::array();
    // At most 20 names are listed, while the counts cover every file.
    for (std::size_t i = 0; i < stats.files.size() && i < 20; ++i) files.push_back(stats.files[i]);
    Json doc = Json::object();
    doc["file"] = a;
    doc["files"] = std::move(files);
    doc["lines"] = stats.lines;
    doc["read"] = n;
    doc["not_read"] = stats.bad;
    doc["formats"] = said(stats);
    doc["first"] = std::move(first);
    const std::string text = core::json::dumps_indent(doc, 1) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Each path's document is flushed before the next path is read, so it is already out if a
    // later path throws.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace vekra_logformats
