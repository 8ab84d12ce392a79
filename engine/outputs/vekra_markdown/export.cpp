// The export of a crawl: file names, the pages' files, `_index.md` and the
// command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_markdown/text.h"
#include "vekra_markdown/vekra_markdown.h"

namespace vekra_markdown {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view INDEX = "_index.md";
constexpr size_t SEGMENT_CHARS = 80, SEGMENT_BYTES = 120;
constexpr size_t QUERY_CHARS = 40, QUERY_BYTES = 60;

// Names Windows keeps for devices, whatever follows their first dot.
constexpr std::string_view DEVICES[] = {"con",  "prn",  "aux",  "nul",  "com0", "com1", "com2", "com3",
                                        "com4", "com5", "com6", "com7", "com8", "com9", "lpt0", "lpt1",
                                        "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

const core::regex::Regex& page_suffix() {
  static const core::regex::Regex rx(R"(\.(html?|php|aspx?|jsp)$)", core::regex::IGNORECASE);
  return rx;
}
const core::regex::Regex& not_segment_char() {
  static const core::regex::Regex rx(R"([^\w.-]+)");
  return rx;
}
const core::regex::Regex& not_word_char() {
  static const core::regex::Regex rx(R"([^\w]+)");
  return rx;
}

// At most `bytes` bytes of s, never cutting a character.
std::string cut_bytes(std::string s, size_t bytes) {
  if (s.size() <= bytes) return s;
  size_t at = bytes;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  s.resize(at);
  return s;
}

bool is_device(std::string_view segment) {
  const std::string stem = core::text::ascii_lower(segment.substr(0, segment.find('.')));
  for (std::string_view d : DEVICES)
    if (stem == d) return true;
  return false;
}

// One path segment cleaned; `folder` for every segment but the last.
std::string clean_segment(std::string_view raw, bool folder) {
  std::string s = core::text::strip(not_segment_char().sub(raw, "-"), "-");
  s = cut_bytes(core::text::cut(s, SEGMENT_CHARS), SEGMENT_BYTES);
  // Windows drops a folder name's trailing dots, which would join folders
  // that differ only in them.
  if (folder) s = core::text::rstrip(s, ".");
  if (s.find_first_not_of('.') == std::string::npos) s = "page";
  if (is_device(s)) s = "_" + s;
  // A folder never ends in ".md", so it never takes the name of a page's file.
  if (folder && s.size() >= 3 && core::text::ascii_iequals(std::string_view(s).substr(s.size() - 3), ".md"))
    s[s.size() - 3] = '-';
  return s;
}

std::string value_text(const core::sqlite::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

Json value_json(const core::sqlite::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return nullptr;
}

std::optional<double> value_number(const core::sqlite::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return core::text::parse_number(*s);
  return std::nullopt;
}

// The Markdown files' text in the platform's text form.
std::string platform_text(std::string text) {
#ifdef _WIN32
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
#else
  return text;
#endif
}

// Writes one page's file, replacing a file of that name; throws on failure.
void write_page(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
  core::fs::File f(fd, path);
  f.write(text);
  f.close();
}

// The index's page lines, kept in an anonymous temporary file while the
// export runs so that memory does not grow with them (in memory when no
// temporary file can be made).
class Lines {
 public:
  Lines() : file_(std::tmpfile(), &std::fclose) {}
  void add(const std::string& line) {
    if (file_ && std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size()) return;
    if (file_) throw std::system_error(errno, std::generic_category(), "cannot keep the index lines");
    memory_ += line;
  }
  // Hands the lines to `put` in pieces, in the order they were added.
  void each(const std::function<void(std::string_view)>& put) {
    if (!file_) {
      put(memory_);
      return;
    }
    if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot read the index lines back");
    std::vector<char> buf(1 << 16);
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), file_.get())) > 0) put(std::string_view(buf.data(), n));
    if (std::ferror(file_.get()))
      throw std::system_error(EIO, std::generic_category(), "cannot read the index lines back");
  }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::string memory_;
};

}  // namespace

namespace {

// The name's digest; never 0, which marks an empty slot.
uint64_t digest_of(std::string_view name) {
  const uint64_t d = std::hash<std::string_view>{}(name);
  return d ? d : 1;
}

}  // namespace

Names::Names() : slots_(64, 0) { add(INDEX); }

// Linear probing: the digest's slot, or the empty slot where it would go.
size_t Names::slot_of(uint64_t digest) const {
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(digest * 0x9E3779B97F4A7C15ull) & mask;
  while (slots_[i] != 0 && slots_[i] != digest) i = (i + 1) & mask;
  return i;
}

void Names::grow() {
  std::vector<uint64_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  for (uint64_t d : old)
    if (d) slots_[slot_of(d)] = d;
}

bool Names::has(std::string_view lower_name) const {
  const uint64_t d = digest_of(lower_name);
  return slots_[slot_of(d)] == d;
}

void Names::add(std::string_view lower_name) {
  const uint64_t d = digest_of(lower_name);
  size_t i = slot_of(d);
  if (slots_[i] == d) return;
  slots_[i] = d;
  if (++count_ * 2 > slots_.size()) grow();
}

void Names::remove(std::string_view lower_name) {
  const uint64_t d = digest_of(lower_name);
  size_t i = slot_of(d);
  if (slots_[i] != d) return;
  // Backward-shift deletion keeps every later digest of the run reachable.
  const size_t mask = slots_.size() - 1;
  size_t j = i;
  while (true) {
    slots_[i] = 0;
    while (true) {
      j = (j + 1) & mask;
      if (slots_[j] == 0) {
        --count_;
        return;
      }
      const size_t home = static_cast<size_t>(slots_[j] * 0x9E3779B97F4A7C15ull) & mask;
      // The entry at j may move to i when its home does not lie in (i, j].
      if (i <= j ? (home <= i || home > j) : (home <= i && home > j)) break;
    }
    slots_[i] = slots_[j];
    i = j;
  }
}

std::string file_name(std::string_view url, Names& used) {
  const auto parts = core::url::split(url);
  std::string path = parts ? core::text::percent_decode(parts->path) : std::string();
  path = core::text::strip(path, "/");
  path = page_suffix().sub(path, "", 1);
  if (path.empty()) path = "index";

  const std::vector<std::string> raw = core::text::split(path, "/");
  std::string name;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i) name += '/';
    name += clean_segment(raw[i], i + 1 < raw.size());
  }
  if (parts && parts->query && !parts->query->empty()) {
    std::string q = core::text::strip(not_word_char().sub(core::text::valid_utf8(*parts->query), "-"), "-");
    name += "-" + cut_bytes(core::text::cut(q, QUERY_CHARS), QUERY_BYTES);
  }

  std::string chosen = name + ".md";
  std::string lower = core::text::lower(chosen);
  for (long n = 2; used.has(lower); ++n) {
    chosen = name + "-" + std::to_string(n) + ".md";
    lower = core::text::lower(chosen);
  }
  used.add(lower);
  return chosen;
}

std::string fetched_text(std::optional<double> fetched_at) {
  if (!fetched_at || *fetched_at == 0 || !std::isfinite(*fetched_at)) return {};
  std::string s = core::time::chicago_stamp(*fetched_at, "%B %d, %Y, %I:%M %p %Z");
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == '0') ++i;
  }
  return out;
}

Json export_crawl(const fs::path& run, const std::string& folder, int64_t progress_every) {
  core::sqlite::Db db;
  std::map<std::string, std::string> settings;
  int64_t total = 0;
  try {
    db = vekra_bodies::ro(run);
    settings = vekra_crawldb::settings::all(db);
    total = vekra_crawldb::exports::html_count(db);
  } catch (const core::sqlite::Error& e) {
    throw core::ExitRequest("cannot read the crawl database of " + run.string() + " (" + e.what() +
                            "): name a crawl folder that holds crawl.sqlite");
  }
  std::optional<vekra_bodies::RawBodies> bodies;
  try {
    bodies.emplace(run);
  } catch (const std::exception& e) {
    throw core::ExitRequest("cannot read the stored page bodies of " + run.string() + " (" + e.what() +
                            "): the crawl's body store is incomplete; crawl the site again");
  }
  const fs::path out(folder);
  try {
    fs::create_directories(out);
  } catch (const fs::filesystem_error& e) {
    throw core::ExitRequest("cannot create the output folder " + folder + " (" + e.code().message() +
                            "): choose a folder you can write to");
  }

  Names used;
  Lines lines;
  int64_t pages = 0, skipped = 0, read = 0;
  // The count of pages read so far, on standard error: standard output
  // carries the result alone.
  const auto progress = [&] {
    if (progress_every > 0)
      core::out::progress("Markdown export: " + core::text::group_thousands(read) + " of " +
                          core::text::group_thousands(total) + " pages");
  };
  {
    auto rows = vekra_crawldb::exports::html_by_url(db);
    while (rows.step()) {
      if (read > 0 && progress_every > 0 && read % progress_every == 0) progress();
      ++read;
      const std::string url = value_text(rows.value(0));
      const std::string hash = value_text(rows.value(2));
      std::optional<std::string> body;
      if (!hash.empty()) body = bodies->get(hash);
      if (!body || body->empty()) {
        ++skipped;
        continue;
      }
      const std::string title = vekra_markdown::detail::fold_trim(value_text(rows.value(3)));
      const std::string canonical = value_text(rows.value(5));
      Json meta = Json::object();
      meta["title"] = value_json(rows.value(3));
      meta["description"] = value_json(rows.value(4));
      meta["canonical"] = !canonical.empty() && canonical != url ? canonical : std::string();
      meta["status"] = value_json(rows.value(6));
      meta["fetched"] = fetched_text(value_number(rows.value(7)));
      std::string text;
      try {
        text = page_markdown(url, *body, value_text(rows.value(1)), meta);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        ++skipped;  // a page that does not decode, parse or convert
        continue;
      }
      body.reset();
      const std::string name = file_name(url, used);
      try {
        write_page(out / name, platform_text(core::text::file_text(text)));
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        // A name the file system refuses (too long a path, a folder in the
        // way): the page is left out and the export goes on.
        used.remove(core::text::lower(name));
        ++skipped;
        continue;
      }
      const std::string label = title.empty() ? esc(url) : esc(title);
      lines.add(core::text::file_text("- [" + label + "](" + core::text::percent_encode(name, "/") + ") \u2014 " + esc(url) +
                                      "\n"));
      ++pages;
    }
  }
  bodies->close();
  db = core::sqlite::Db();
  progress();

  const auto start = settings.find("start");
  std::string head = "# " + (start == settings.end() ? std::string() : start->second) + "\n\n";
  head += core::text::group_thousands(pages) +
          " HTML pages, as Vekra stored them. Each file holds the page's main content; menus, footers and filters "
          "are left out.\n\n";
  core::fs::write_atomic_with(out / INDEX, [&](core::fs::File& f) {
    f.write(platform_text(core::text::file_text(head)));
    lines.each([&](std::string_view piece) { f.write(platform_text(std::string(piece))); });
    if (pages == 0) f.write(platform_text("\n"));
  });

  Json result = Json::object();
  result["folder"] = folder;
  result["files"] = pages + 1;
  result["pages"] = pages;
  result["skipped"] = skipped;
  return result;
}

int64_t progress_at_terminal() { return core::out::stderr_is_terminal() ? 2000 : 0; }

int main(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    core::out::line("usage: vekra_markdown RUN OUT: the crawl (its folder or its run name) as Markdown files in OUT");
    return 0;
  }
  if (args.size() < 2)
    throw core::UsageError(
        "usage: vekra_markdown RUN OUT\nvekra_markdown: error: name the crawl folder and the output folder");
  core::out::answer(export_crawl(args[0], args[1], progress_at_terminal()));
  return 0;
}

}  // namespace vekra_markdown
