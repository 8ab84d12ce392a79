// The read object: one crawl folder as the later stages read it.
//
// Built on a crawl folder, it opens that folder's crawl.sqlite (never creating
// one) and offers the crawler's tables as immutable, interned collections,
// each loaded once, on first use, with one ordered query: the settings, the
// responses and the HTML and indexable pages among them, the headers, the
// inbound link counts and the stored bodies with their parsed documents.
// Page URLs are interned as UrlId; ids follow ascending byte order for the
// URLs of `responses`. The renderer, the Lighthouse stage and the alerts read
// a crawl through it, and the check base builds its crawl object on it.
//
// Thread-safety: intern() belongs to the main thread (unless the URLs are
// shared, see share_urls), and so does `db`. Once the collections a caller
// reads are loaded they are immutable, and the const-like accessors (resp,
// header, raw, doc, html membership, ...) may be called from several
// threads; each thread reads bodies and headers through a connection of its
// own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/html.h"
#include "core/index_iterator.h"
#include "core/sqlite.h"

namespace vekra_crawldb {

using UrlId = uint32_t;
using DocPtr = std::shared_ptr<core::html::Document>;
// A page's headers as (lower-cased name, value) pairs, in stored order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A response's body hash, a view of what the crawl object keeps (valid
// while it lives): the bytes a hash of lower-case hex digits spells (up to
// 64 digits, kept in half their size), or any other hash's text. text()
// spells it out; only the readers of bodies ask for it.
class BodyHash {
 public:
  BodyHash() = default;
  // The kept text, or with `bytes` the kept bytes of a hex hash.
  BodyHash(std::string_view kept, bool bytes) : kept_(kept), bytes_(bytes) {}
  bool empty() const { return kept_.empty(); }
  // The hash as stored.
  std::string text() const;
  explicit operator std::string() const { return text(); }

 private:
  std::string_view kept_;
  bool bytes_ = false;
};

// One stored response, from the columns of `responses`, as the crawl object
// hands it out: a value built on each call from the compact rows it keeps
// (the texts are views into the crawl object's own storage and stay valid
// while it lives).
struct Resp {
  std::optional<int64_t> status;  // none when NULL
  std::string_view ctype;         // lower case, without parameters
  int64_t size = 0;
  std::string_view title, description, h1, canonical, robots, redirect_to;
  BodyHash hash;
};

// Some of the crawl's HTML pages, in the order of its HTML list (ascending
// byte order): each a 4-byte place in that list, read as the list's own
// string, so a page of it costs no copy of its URL.
class HtmlPages {
 public:
  using value_type = std::string;
  using iterator = core::IndexIterator<HtmlPages, const std::string&>;
  using const_iterator = iterator;
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, at_.size()}; }
  size_t size() const { return at_.size(); }
  bool empty() const { return at_.empty(); }
  const std::string& operator[](size_t i) const { return (*html_)[at_[i]]; }
  const std::string& item(size_t i) const { return (*this)[i]; }
  const std::string& front() const { return (*this)[0]; }
  const std::string& back() const { return (*this)[at_.size() - 1]; }
  // The pages as texts, each URL copied.
  std::vector<std::string> items() const { return {begin(), end()}; }
  friend bool operator==(const HtmlPages& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  friend class Crawl;
  const std::vector<std::string>* html_ = nullptr;
  std::vector<uint32_t> at_;
};

// Reads stored page bodies by body hash. One reader serves one thread.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The bytes as stored, or none when no body is stored under the hash.
  virtual std::optional<std::string> get(const std::string& hash) = 0;
  // The body's size as the store records it, without reading the body;
  // none when the reader cannot tell.
  virtual std::optional<int64_t> size(const std::string&) { return std::nullopt; }
};
// Makes a reader for a crawl folder (one per thread).
using BodyReaderFactory = std::function<std::unique_ptr<BodyReader>(const std::filesystem::path& run)>;
// The crawl's bodies_raw table, read through a read-only connection of the
// reader's own; gives none for every hash when the table is absent.
std::unique_ptr<BodyReader> bodies_raw_reader(const std::filesystem::path& run);
// The finished body store (bodies.zst) when the folder has one, then the
// bodies_raw table: the reader every stage uses.
std::unique_ptr<BodyReader> stored_bodies_reader(const std::filesystem::path& run);

// A read-only connection of the calling thread to the crawl database of run
// (serial: the crawl object's), opened on first use and kept; a thread keeps
// the connections of the last two crawl objects it read.
core::sqlite::Db& reading_db(const std::string& run, uint64_t serial);

// Whether a stored content type (lower case, without parameters) is HTML.
bool html_type(std::string_view ctype);

class Crawl {
 public:
  enum class Open {
    read_write,  // read-write, schema untouched
    read_only,   // read-only
  };
  // Throws core::Error naming the folder when there is no crawl database or
  // it cannot be opened as one.
  explicit Crawl(const std::filesystem::path& folder, Open mode = Open::read_only);
  virtual ~Crawl();
  Crawl(const Crawl&) = delete;
  Crawl& operator=(const Crawl&) = delete;

  core::sqlite::Db db;
  // The crawl folder's path, without a trailing separator.
  std::string run;

  // How bodies are read; stored_bodies_reader unless the caller sets another
  // before the first body is read.
  BodyReaderFactory body_readers = stored_bodies_reader;

  // ---- URLs ----
  UrlId intern(std::string_view url);  // main thread only
  std::optional<UrlId> id_of(std::string_view url) const;
  // The same, given the URL's core::text::TextIndex::hash (a caller that
  // also looks the URL up in a text pool of its own hashes it once).
  std::optional<UrlId> id_of(std::string_view url, uint32_t hash) const;
  const std::string& url_of(UrlId id) const;
  size_t url_count() const;
  // While on, intern(), id_of(), url_of() and url_count() may be called from
  // several threads at once (the check groups' runs side by side). Switched
  // on and off by one thread while no other uses the object; switching on
  // loads the responses first. A URL first interned while on gets the next
  // free id as with one thread, in the order the threads ask.
  void share_urls(bool on);

  // ---- settings and crawl-wide facts ----
  std::optional<std::string> setting(std::string_view key);
  const std::map<std::string, std::string, std::less<>>& settings();
  const std::string& start();
  const std::string& root_host();
  bool sample();
  bool has_headers();
  bool has_links();
  bool has_table(std::string_view name);

  // ---- page sets ----
  // HTML pages (status 200, HTML content type), ascending byte order.
  const std::vector<std::string>& html();
  bool is_html(std::string_view u);
  bool is_html(UrlId id);
  // HTML pages without noindex whose canonical, when it is a web address,
  // is the page itself; ascending byte order, as places in html().
  const HtmlPages& indexable();
  bool is_indexable(std::string_view u);

  // ---- responses ----
  std::optional<Resp> resp(std::string_view u);  // none without a record
  Resp resp_at(std::string_view u);              // throws KeyError without one
  std::optional<Resp> resp(UrlId id);
  // Internal inlinks per target URL (self-links left out), 0 when none.
  virtual int64_t inlinks(std::string_view u);
  // The same counts for every target with one, ascending URL order.
  const std::vector<std::pair<std::string, int64_t>>& inlinks_all();

  // ---- headers ----
  // The values of that response header, any letter case, in received order.
  std::vector<std::string> header(std::string_view u, std::string_view name);
  std::vector<std::string> x_robots(std::string_view u);

  // ---- bodies and documents ----
  // The stored body, none when the page has none.
  virtual std::optional<std::string> raw(std::string_view u);
  // The body's encoding name, from its bytes and the charset of its first
  // Content-Type header (core::charset::html_encoding).
  std::string encoding(std::string_view u, std::string_view body);
  std::string encoding(UrlId id, std::string_view body);
  // The parsed stored document of an HTML page, kept until drop(u); null
  // without an HTML body or when the body does not parse.
  virtual DocPtr doc(std::string_view u);
  // Releases what is kept for the page.
  virtual void drop(UrlId id);
  void drop(std::string_view u);
  // Reads a body by hash through this thread's reader. A body that cannot
  // be read back (a damaged frame, one larger than the crawl's body cap) is
  // none, as a page without a body is, and is kept in unreadable_bodies().
  std::optional<std::string> body_by_hash(const std::string& hash);
  // The stored body's size by hash as its store records it (nothing is
  // decoded), through this thread's reader; none when it cannot tell, and
  // for a size past the crawl's body cap (such a body is never read).
  std::optional<int64_t> body_size(const std::string& hash);
  // The HTML pages whose stored bodies could not be read back so far, each
  // with why, in the HTML list's order. Safe on any thread.
  std::vector<std::pair<std::string, std::string>> unreadable_bodies();

  // ---- page facts ----
  // A robots meta tag or X-Robots-Tag header says noindex (or none).
  bool noindex(std::string_view u);
  // u, then each redirect target while the responses redirect (at most 50
  // hops; a repeated URL ends the chain after it).
  std::vector<std::string> chain(std::string_view u);

  // A number no other crawl object of this process has.
  uint64_t serial() const { return serial_; }

 protected:
  // The page's headers as read from its row.
  HeaderList read_headers(UrlId id);
  // The headers of u kept by a caller that reads many of one page's headers
  // (the check base's page pass), or null: then they are read from the row.
  virtual const HeaderList* kept_headers(UrlId) { return nullptr; }
  // Makes sure the responses are loaded (the page ids come with them).
  void load_responses();
  // Reads what every page's rules ask of its headers, in one scan of the
  // headers table, at most once: the codec its first Content-Type header
  // names, and its Link and X-Robots-Tag headers.
  void scan_headers();

 private:
  struct Loaded;
  void load_headers();
  // The page's Link and X-Robots-Tag headers from scan_headers (null when
  // it has neither).
  const HeaderList* common_headers(UrlId id);
  std::unique_ptr<Loaded> l_;
  uint64_t serial_;
};

}  // namespace vekra_crawldb
