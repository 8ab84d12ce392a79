#include "vekra_crawldb/crawl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/charset.h"
#include "core/errors.h"
#include "core/html_parse.h"
#include "core/http.h"
#include "core/json.h"
#include "core/pool.h"
#include "core/text.h"
#include "core/url.h"
#include "core/url_normal.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/open.h"
#include "vekra_crawldb/settings.h"
#include "vekra_crawldb/tables.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_crawldb {

namespace {

std::atomic<uint64_t> next_serial{1};

// One body reader per thread and crawl object.
struct ReaderSlot {
  uint64_t serial = 0;
  std::unique_ptr<BodyReader> reader;
};
thread_local ReaderSlot tl_reader;

class BodiesRaw : public BodyReader {
 public:
  explicit BodiesRaw(const std::filesystem::path& run) {
    auto path = (run / "crawl.sqlite").string();
    try {
      db_ = core::sqlite::open_ro(path);
      has_ = db_.table_exists("bodies_raw");
    } catch (const core::sqlite::Error&) {
      has_ = false;
    }
  }
  bool has() const { return has_; }
  std::optional<std::string> get(const std::string& hash) override {
    if (!has_ || hash.empty()) return std::nullopt;
    auto s = db_.prepare_cached("SELECT body IS NULL, length(body) FROM bodies_raw WHERE hash=?");
    s->bind(1, hash);
    if (!s->step() || s->int64(0) != 0) return std::nullopt;
    // The length first, which SQLite tells without loading the body: a
    // body past the crawl's body cap is never read.
    if (const int64_t n = s->int64(1); n > static_cast<int64_t>(vekra_bodies::BODY_CAP))
      throw core::Error("TooLarge", "the stored body is " + core::text::group_thousands(n) + " bytes, more than the " +
                                        core::text::group_thousands(static_cast<int64_t>(vekra_bodies::BODY_CAP)) +
                                        " a page may hold");
    auto b = db_.prepare_cached("SELECT body FROM bodies_raw WHERE hash=?");
    b->bind(1, hash);
    if (!b->step() || b->is_null(0)) return std::nullopt;
    return b->blob(0);
  }
  std::optional<int64_t> size(const std::string& hash) override {
    if (!has_ || hash.empty()) return std::nullopt;
    auto s = db_.prepare_cached("SELECT length(body) FROM bodies_raw WHERE hash=?");
    s->bind(1, hash);
    if (!s->step() || s->is_null(0)) return std::nullopt;
    return s->int64(0);
  }

 private:
  core::sqlite::Db db_;
  bool has_ = false;
};

// The finished store (bodies.zst) first, then bodies_raw: a crawl being
// checked before its finish, or while it is saving, has bodies in either.
class StoredBodies : public BodyReader {
 public:
  explicit StoredBodies(const std::filesystem::path& run) : raw_(run) {
    std::error_code ec;
    std::string why;
    if (std::filesystem::exists(run / vekra_bodies::INDEX, ec)) {
      try {
        store_.emplace(run);
      } catch (const std::exception& e) {
        why = e.what();
      }
    } else if (std::filesystem::exists(run / vekra_bodies::BODIES, ec)) {
      why = std::string(vekra_bodies::INDEX) + " is missing";
    }
    // Without them every page is "not checkable": said once per process, on
    // standard error, however many threads open a reader.
    static std::atomic<bool> said{false};
    if (!store_ && !raw_.has() && !why.empty() && !said.exchange(true))
      std::fprintf(stderr, "the stored page bodies of %s could not be read (%s): pages are checked without them\n",
                   run.string().c_str(), why.c_str());
  }
  std::optional<std::string> get(const std::string& hash) override {
    if (hash.empty()) return std::nullopt;
    if (store_)
      if (auto b = store_->get(hash)) return b;
    return raw_.get(hash);
  }
  std::optional<int64_t> size(const std::string& hash) override {
    if (hash.empty()) return std::nullopt;
    if (store_)
      if (auto n = store_->claimed_size(hash)) return static_cast<int64_t>(std::min<uint64_t>(*n, INT64_MAX));
    return raw_.size(hash);
  }

 private:
  std::optional<vekra_bodies::RawBodies> store_;
  BodiesRaw raw_;
};

}  // namespace

std::string BodyHash::text() const {
  if (!bytes_) return std::string(kept_);
  std::string out(2 * kept_.size(), '0');
  core::text::hex_into(reinterpret_cast<const unsigned char*>(kept_.data()), kept_.size(), out.data());
  return out;
}

bool html_type(std::string_view ct) {
  return ct.rfind("text/html", 0) == 0 || ct.rfind("application/xhtml+xml", 0) == 0;
}

core::sqlite::Db& reading_db(const std::string& run, uint64_t serial) {
  // Two slots, so a thread that reads two crawls in turn (a comparison)
  // keeps both connections.
  struct Slot {
    uint64_t serial = 0, used = 0;
    std::optional<core::sqlite::Db> db;
  };
  thread_local Slot slots[2];
  thread_local uint64_t tick = 0;
  ++tick;
  for (auto& s : slots)
    if (s.db && s.serial == serial) {
      s.used = tick;
      return *s.db;
    }
  Slot& s = slots[0].used <= slots[1].used ? slots[0] : slots[1];
  s.db.reset();
  s.db.emplace(core::sqlite::open_ro((std::filesystem::path(run) / "crawl.sqlite").string()));
  // Point lookups and whole-table reads: a small page cache per thread is enough.
  s.db->exec("PRAGMA cache_size=-256");
  s.serial = serial;
  s.used = tick;
  return *s.db;
}

std::unique_ptr<BodyReader> bodies_raw_reader(const std::filesystem::path& run) {
  return std::make_unique<BodiesRaw>(run);
}

std::unique_ptr<BodyReader> stored_bodies_reader(const std::filesystem::path& run) {
  return std::make_unique<StoredBodies>(run);
}

// ---- loaded collections ----

namespace {

// The texts of the responses, appended once while they load: blocks that
// never move, so a row keeps the 32-bit place of its page's texts (the
// block's number above the low 20 bits, the offset in it below) and a view
// of them stays valid while the arena lives. A block holds 1 MiB, or one
// longer run of texts alone (at offset 0).
class TextArena {
 public:
  // The place of room for n bytes kept together (0 for none). Throws
  // core::Error when the blocks a place can name are used up (at least
  // 4 GiB of texts).
  uint32_t take(size_t n) {
    if (n == 0) return 0;
    if (n > room_) {
      if (blocks_.size() >= BLOCKS) throw core::Error("RuntimeError", "too many response texts to keep");
      const size_t want = std::max(n, BLOCK);
      blocks_.push_back(std::make_unique<char[]>(want));
      used_ = 0;
      room_ = want;
    }
    const auto out = static_cast<uint32_t>((blocks_.size() - 1) << SHIFT | used_);
    used_ += n;
    room_ -= n;
    return out;
  }
  char* at(uint32_t place) { return blocks_.empty() ? nullptr : blocks_[place >> SHIFT].get() + (place & (BLOCK - 1)); }
  const char* at(uint32_t place) const {
    return blocks_.empty() ? "" : blocks_[place >> SHIFT].get() + (place & (BLOCK - 1));
  }

 private:
  static constexpr unsigned SHIFT = 20;
  static constexpr size_t BLOCK = size_t(1) << SHIFT, BLOCKS = size_t(1) << (32 - SHIFT);
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0, room_ = 0;  // in the last block
};

// The texts of one response in the order a row keeps them.
enum Field { TITLE, DESCRIPTION, H1, CANONICAL, REDIRECT_TO, HASH, FIELDS };

// One response row as kept for the crawl's life: 32 bytes, with its texts
// (title, description, H1, canonical, redirect target and body hash, about
// 230 bytes on a typical page) back to back in the arena. An H1 that begins
// the title (a title such as "H1 | Site") is read from the title's bytes and
// not stored again, and a body hash of lower-case hex digits (up to 64) is
// kept as the bytes it spells. The content type and robots meta text are
// numbers into pools of their distinct values. A size that does not fit 32
// bits, and the lengths of a row with a text of 64 KiB or more or an H1 or
// body hash of 32 KiB or more, are kept aside by id.
struct RespRow {
  uint32_t text = 0;  // the arena place of the first of the page's texts
  uint32_t size = 0;  // WIDE_SIZE: kept aside
  uint16_t len[FIELDS] = {};
  int32_t status = 0;              // see the status constants below
  uint32_t ctype = 0, robots = 0;  // numbers in the crawl's pools
};
static_assert(sizeof(RespRow) <= 32);

// The canonical's length when it is the page's own URL: not stored again
// (as kept aside, and as kept in the row).
constexpr uint32_t SAME_URL = UINT32_MAX;
constexpr uint16_t SAME_URL_16 = 0xFFFE;
// The title's length in a row whose lengths are kept aside; lengths from
// SAME_URL_16 up are kept aside.
constexpr uint16_t LONG_TEXTS = 0xFFFF;
// Marks the H1's length in a row (not aside) when the H1 is the start of
// the title; an H1 this long or longer is kept aside. Marks the body hash's
// length when its bytes are kept for its hex digits.
constexpr uint16_t IN_TITLE = 0x8000, HEX_BYTES = 0x8000;
constexpr size_t HEX_MOST = 64;  // the most hex digits of a hash kept as bytes
constexpr uint32_t WIDE_SIZE = UINT32_MAX;
// A row's status when the page has no record, when the column is NULL, and
// when the value does not fit 32 bits (kept aside by id).
constexpr int32_t NO_ROW = INT32_MIN, NULL_STATUS = INT32_MIN + 1, WIDE_STATUS = INT32_MIN + 2;

}  // namespace

// Sizes below are per URL (or per page) on a 64-bit build, for what lives as
// long as the crawl object.
struct Crawl::Loaded {
  // Interned URLs: stable storage plus the index. A URL costs 4 bytes of
  // place and 16 to 32 bytes of index slots; one that is no HTML page of the
  // responses also its string in `others` (32 bytes, and its bytes on the
  // heap past 15, about 16 more with the heap's own overhead). An HTML
  // page's text lives in the HTML list alone, so it is not kept twice and
  // takes no string here.
  std::deque<std::string> others;
  std::vector<uint32_t> other_at;  // by id: the place of its text in `others` (unused for an HTML page)
  core::text::TextIndex index;
  const std::string& url(UrlId id) const {
    if (id < html_at.size() && html_at[id]) return html[html_at[id] - 1];
    if (sharing.load(std::memory_order_relaxed) && id >= late_base) return late_url(id);
    return others[other_at.at(id)];
  }
  std::string_view text(UrlId id) const { return url(id); }

  // While the URLs are shared (share_urls), `others` and `index` are only
  // read, so finding a URL interned before needs no lock. A URL first
  // interned meanwhile is filed here, from id `late_base` on, under
  // `late_mu`; when sharing ends it is copied into `others` and `index`, and
  // the texts filed here are kept (in `retired`), so a view of one taken
  // while sharing stays valid. Few URLs are new by then: the responses'
  // URLs are interned before.
  std::atomic<bool> sharing{false};
  UrlId late_base = 0;
  mutable std::mutex late_mu;
  std::deque<std::string> late;
  core::text::TextIndex late_index;
  std::atomic<size_t> late_n{0};  // late.size(), read without the lock
  std::vector<std::deque<std::string>> retired;
  const std::string& late_url(UrlId id) const {
    std::lock_guard<std::mutex> lock(late_mu);
    return late.at(id - late_base);
  }
  std::optional<UrlId> late_id(std::string_view url, uint32_t h) const {
    auto k = late_index.find(url, h, [this](uint32_t n) { return std::string_view(late[n]); });
    if (!k) return std::nullopt;
    return late_base + *k;
  }

  std::once_flag settings_once, resp_once, headers_once, links_once, inlinks_once, indexable_once, start_once,
      tables_once;
  std::map<std::string, std::string, std::less<>> settings;
  // The responses by id (rows with status NO_ROW for ids without one), their
  // texts, and the pools of their content types and robots meta texts: 32
  // bytes a URL and the page's texts (the pools hold the few distinct values).
  std::vector<RespRow> resp;
  TextArena resp_text;
  std::unordered_map<UrlId, int64_t> wide_size;
  std::unordered_map<UrlId, std::array<uint32_t, FIELDS>> long_texts;
  core::text::Pool ctypes, robots;
  // Whether each robots meta text of the pool says noindex (or none), read
  // once a text: 1 byte a distinct text.
  std::once_flag robots_noindex_once;
  std::vector<char> robots_noindex;
  std::unordered_map<UrlId, int64_t> wide_status;
  // By id: 0, or 1 + the page's place in `html` for an HTML page. 4 bytes.
  std::vector<uint32_t> html_at;
  std::vector<std::string> html;     // 32 bytes an HTML page, with its URL's bytes past 15
  HtmlPages indexable;               // 4 bytes an indexable page
  std::vector<char> indexable_flag;  // by id: 1 byte
  size_t header_ids = 0;             // ids below this may have a headers row
  // The Link and X-Robots-Tag headers, which rules ask of every page, read
  // for all pages in one scan; only pages that have one of them are kept
  // (about 120 bytes a page with one such header, beside its texts).
  std::once_flag common_headers_once;
  std::unordered_map<UrlId, HeaderList> common_headers;
  // The codec the first Content-Type header of a page names, from the same
  // scan, by id below header_ids: 0 for none, else 1 + its place in
  // `codecs`, the few distinct codecs of the crawl (the codec table holds
  // far fewer than 255). 1 byte a page.
  std::vector<uint8_t> charset;
  std::vector<const core::charset::Codec*> codecs;
  bool has_headers = false, has_links = false;
  std::vector<std::pair<std::string, int64_t>> inlinks;  // 40 bytes a linked URL, with its bytes past 15
  std::string start, root_host;
  std::unordered_set<std::string> tables;

  // Lazy loads that may run on several threads share the main connection.
  std::mutex db_mu;
  // Body hash -> why its body could not be read back.
  std::mutex unreadable_mu;
  std::map<std::string, std::string> unreadable;
  // The documents kept until drop.
  std::mutex docs_mu;
  std::unordered_map<UrlId, DocPtr> docs;
};

Crawl::Crawl(const std::filesystem::path& folder, Open mode) : l_(std::make_unique<Loaded>()), serial_(next_serial++) {
  run = folder.string();
  while (run.size() > 1 && (run.back() == '/' || run.back() == '\\')) run.pop_back();
  auto path = (std::filesystem::path(run) / "crawl.sqlite").string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw core::Error("OperationalError", "no crawl database in " + run);
  try {
    db = mode == Open::read_only ? core::sqlite::open_ro(path) : core::sqlite::open_rw(path, false);
    db.exec("SELECT count(*) FROM sqlite_master");
    // A crawl copied in from elsewhere that holds SQL of its own is read no
    // further, in the sentence of its refusal.
    if (const std::string sql = own_sql(db); !sql.empty()) throw OwnSql(sql, path);
  } catch (const OwnSql&) {
    throw;
  } catch (const core::sqlite::Error& e) {
    throw core::Error(e.kind(), std::string("cannot open the crawl in ") + run + ": " + e.what());
  }
}

Crawl::~Crawl() = default;

UrlId Crawl::intern(std::string_view url) {
  auto& L = *l_;
  const uint32_t h = core::text::TextIndex::hash(url);
  if (L.sharing.load(std::memory_order_relaxed)) {
    if (auto id = L.index.find(url, h, [&L](UrlId id) { return L.text(id); })) return *id;
    std::lock_guard<std::mutex> lock(L.late_mu);
    if (auto id = L.late_id(url, h)) return *id;
    if (uint64_t{L.late_base} + L.late.size() >= UINT32_MAX)
      throw core::Error("RuntimeError", "too many distinct URLs to keep");
    const auto k = static_cast<uint32_t>(L.late.size());
    L.late.emplace_back(url);
    L.late_index.insert(k, h);
    L.late_n.store(L.late.size(), std::memory_order_release);
    return L.late_base + k;
  }
  if (auto id = id_of(url, h)) return *id;
  // The index's empty-slot mark is no id.
  if (L.other_at.size() >= UINT32_MAX) throw core::Error("RuntimeError", "too many distinct URLs to keep");
  auto id = static_cast<UrlId>(L.other_at.size());
  L.other_at.push_back(static_cast<uint32_t>(L.others.size()));
  L.others.emplace_back(url);
  L.index.insert(id, h);
  return id;
}

std::optional<UrlId> Crawl::id_of(std::string_view url) const { return id_of(url, core::text::TextIndex::hash(url)); }

std::optional<UrlId> Crawl::id_of(std::string_view url, uint32_t hash) const {
  const auto& L = *l_;
  auto id = L.index.find(url, hash, [&L](UrlId id) { return L.text(id); });
  if (!id && L.sharing.load(std::memory_order_relaxed) && L.late_n.load(std::memory_order_acquire) > 0) {
    std::lock_guard<std::mutex> lock(L.late_mu);
    id = L.late_id(url, hash);
  }
  return id;
}

const std::string& Crawl::url_of(UrlId id) const { return l_->url(id); }
size_t Crawl::url_count() const {
  const auto& L = *l_;
  if (L.sharing.load(std::memory_order_relaxed)) return L.late_base + L.late_n.load(std::memory_order_acquire);
  return L.other_at.size();
}

void Crawl::share_urls(bool on) {
  auto& L = *l_;
  if (on == L.sharing.load(std::memory_order_relaxed)) return;
  if (on) {
    // The responses intern their URLs in URL order: before anything else.
    load_responses();
    L.late_base = static_cast<UrlId>(L.other_at.size());
    L.sharing.store(true, std::memory_order_relaxed);
    return;
  }
  for (size_t k = 0; k < L.late.size(); ++k) {
    L.other_at.push_back(static_cast<uint32_t>(L.others.size()));
    L.others.push_back(L.late[k]);
    L.index.insert(static_cast<UrlId>(L.late_base + k), core::text::TextIndex::hash(L.late[k]));
  }
  if (!L.late.empty()) L.retired.push_back(std::move(L.late));
  L.late = {};
  L.late_index = {};
  L.late_n.store(0, std::memory_order_relaxed);
  L.sharing.store(false, std::memory_order_relaxed);
}

// ---- settings ----

const std::map<std::string, std::string, std::less<>>& Crawl::settings() {
  std::call_once(l_->settings_once, [&] {
    if (!db.table_exists("settings")) return;
    for (auto& [key, value] : vekra_crawldb::settings::texts(db))
      if (value) l_->settings.emplace(std::move(key), std::move(*value));
  });
  return l_->settings;
}

std::optional<std::string> Crawl::setting(std::string_view key) {
  const auto& m = settings();
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

const std::string& Crawl::start() {
  std::call_once(l_->start_once, [&] {
    l_->start = setting("start").value_or("");
    l_->root_host = core::url::hostname(l_->start);
  });
  return l_->start;
}

const std::string& Crawl::root_host() {
  start();
  return l_->root_host;
}

bool Crawl::sample() { return setting("mode").value_or("") == "sample"; }

bool Crawl::has_table(std::string_view name) {
  std::call_once(l_->tables_once, [&] {
    auto s = db.prepare("SELECT name FROM sqlite_master WHERE type IN ('table','view') ORDER BY name");
    while (s.step()) l_->tables.insert(s.text(0));
  });
  return l_->tables.count(std::string(name)) > 0;
}

// ---- responses ----

void Crawl::load_responses() {
  std::call_once(l_->resp_once, [&] {
    auto& L = *l_;
    if (!has_table("responses")) return;
    // Both reads below see one state of the database: a crawl may still be
    // written while it is read.
    std::optional<core::sqlite::Transaction> snapshot;
    if (db.autocommit()) snapshot.emplace(db);
    // The ids follow URL order, which the URL index gives without reading a
    // row: the URLs are interned from it first (their order kept for the HTML
    // list), then the rows are read straight through in table order. Read
    // along the index, every row would be a lookup of its own in the table.
    std::vector<UrlId> order;
    const size_t before = L.other_at.size();
    {
      auto s = db.prepare("SELECT url FROM responses ORDER BY url");
      while (s.step()) order.push_back(intern(s.text_view(0)));
    }
    RespRow none;
    none.status = NO_ROW;
    // Sized once: grown row by row, the table would pass through copies of
    // up to twice its size.
    L.resp.assign(L.other_at.size(), none);
    // Content types repeat: each distinct stored text is reduced to its
    // media type once.
    core::text::Pool stored_ctypes;
    std::vector<uint32_t> ctype_of;
    auto s = db.prepare(
        "SELECT url, status, content_type, size, redirect_to, body_hash, title, description, canonical, "
        "robots, h1 FROM responses");
    std::string_view texts[FIELDS];
    while (s.step()) {
      const UrlId id = intern(s.text_view(0));  // found: the first read interned it
      if (L.resp.size() <= id) L.resp.resize(id + 1, none);
      RespRow& r = L.resp[id];
      if (auto st = s.opt_int64(1); !st) r.status = NULL_STATUS;
      else if (*st > WIDE_STATUS && *st <= INT32_MAX) r.status = static_cast<int32_t>(*st);
      else {
        r.status = WIDE_STATUS;
        L.wide_status[id] = *st;
      }
      const auto stored = s.text_view(2);
      const uint32_t k = stored_ctypes.add(stored);
      if (k == ctype_of.size()) ctype_of.push_back(L.ctypes.add(core::http::media_type(stored)));
      r.ctype = ctype_of[k];
      if (const int64_t size = s.int64(3); size >= 0 && size < WIDE_SIZE) {
        r.size = static_cast<uint32_t>(size);
      } else {
        r.size = WIDE_SIZE;
        L.wide_size[id] = size;
      }
      r.robots = L.robots.add(s.text_view(9));
      texts[TITLE] = s.text_view(6);
      texts[DESCRIPTION] = s.text_view(7);
      texts[H1] = s.text_view(10);
      texts[CANONICAL] = s.text_view(8);
      texts[REDIRECT_TO] = s.text_view(4);
      texts[HASH] = s.text_view(5);
      const bool same = !texts[CANONICAL].empty() && texts[CANONICAL] == url_of(id);
      if (same) texts[CANONICAL] = {};
      bool long_texts = texts[H1].size() >= IN_TITLE || texts[HASH].size() >= HEX_BYTES;
      for (auto t : texts)
        if (t.size() >= SAME_URL_16) long_texts = true;
      const std::string_view h1 = texts[H1];
      const bool h1_in_title = !long_texts && !h1.empty() && texts[TITLE].starts_with(h1);
      if (h1_in_title) texts[H1] = {};
      unsigned char hash_bytes[HEX_MOST / 2];
      const bool hex = !long_texts && !texts[HASH].empty() && texts[HASH].size() <= HEX_MOST &&
                       core::text::lower_hex_bytes(texts[HASH], hash_bytes);
      if (hex) texts[HASH] = std::string_view(reinterpret_cast<const char*>(hash_bytes), texts[HASH].size() / 2);
      size_t total = 0;
      for (auto t : texts) total += t.size();
      r.text = L.resp_text.take(total);
      char* at = L.resp_text.at(r.text);
      std::array<uint32_t, FIELDS> len{};
      for (int f = 0; f < FIELDS; ++f) {
        if (texts[f].size() >= SAME_URL)
          throw core::Error("ValueError", "a stored text of " + url_of(id) + " is too long");
        len[f] = static_cast<uint32_t>(texts[f].size());
        if (!texts[f].empty()) std::memcpy(at, texts[f].data(), texts[f].size());
        at += texts[f].size();
      }
      if (same) len[CANONICAL] = SAME_URL;
      if (long_texts) {
        std::fill(std::begin(r.len), std::end(r.len), 0);
        r.len[TITLE] = LONG_TEXTS;
        L.long_texts[id] = len;
      } else {
        for (int f = 0; f < FIELDS; ++f) r.len[f] = static_cast<uint16_t>(len[f]);
        if (same) r.len[CANONICAL] = SAME_URL_16;
        if (h1_in_title) r.len[H1] = static_cast<uint16_t>(IN_TITLE | h1.size());
        if (hex) r.len[HASH] |= HEX_BYTES;
      }
    }
    // The HTML pages in URL order; each page's text moves into the list,
    // sized once so that no text moves again, and is read from there. The
    // other URLs' texts then close up in `others`, unless a URL was interned
    // before the load: a view of its text may be held, and a short text
    // moves with its string, so the HTML pages' strings are left empty.
    std::vector<uint32_t> at(L.resp.size(), 0);
    size_t n = 0;
    for (UrlId id : order) {
      const RespRow& r = L.resp[id];
      if (r.status == 200 && html_type(L.ctypes[r.ctype]) && !at[id]) at[id] = static_cast<uint32_t>(++n);
    }
    std::vector<std::string> html;
    html.reserve(n);
    for (UrlId id : order)
      if (at[id] && html.size() < at[id]) html.push_back(std::move(L.others[L.other_at[id]]));
    if (before == 0) {
      std::deque<std::string> rest;
      for (UrlId id = 0; id < L.other_at.size(); ++id) {
        if (id < at.size() && at[id]) continue;
        std::string& text = L.others[L.other_at[id]];
        L.other_at[id] = static_cast<uint32_t>(rest.size());
        rest.push_back(std::move(text));
      }
      L.others = std::move(rest);
    } else {
      for (UrlId id : order)
        if (at[id]) std::string().swap(L.others[L.other_at[id]]);
    }
    L.html = std::move(html);
    L.html_at = std::move(at);
  });
}

std::optional<Resp> Crawl::resp(UrlId id) {
  load_responses();
  const auto& L = *l_;
  if (id >= L.resp.size() || L.resp[id].status == NO_ROW) return std::nullopt;
  const RespRow& row = L.resp[id];
  Resp r;
  if (row.status == WIDE_STATUS) r.status = L.wide_status.at(id);
  else if (row.status != NULL_STATUS) r.status = row.status;
  r.ctype = L.ctypes[row.ctype];
  r.size = row.size == WIDE_SIZE ? L.wide_size.at(id) : row.size;
  r.robots = L.robots[row.robots];
  std::string_view hash;
  std::string_view* out[FIELDS] = {&r.title, &r.description, &r.h1, &r.canonical, &r.redirect_to, &hash};
  const char* at = L.resp_text.at(row.text);
  const std::array<uint32_t, FIELDS>* aside = row.len[TITLE] == LONG_TEXTS ? &L.long_texts.at(id) : nullptr;
  const char* const title = at;
  for (int f = 0; f < FIELDS; ++f) {
    // Read before the other marks: a marked H1's length may look like one.
    if (f == H1 && !aside && (row.len[H1] & IN_TITLE)) {
      *out[f] = std::string_view(title, row.len[H1] & ~IN_TITLE);
      continue;
    }
    const uint32_t len = aside ? (*aside)[f] : row.len[f] == SAME_URL_16 ? SAME_URL : row.len[f];
    if (len == SAME_URL) {
      *out[f] = url_of(id);
      continue;
    }
    if (f == HASH && !aside && (len & HEX_BYTES)) {
      r.hash = BodyHash(std::string_view(at, len & ~uint32_t{HEX_BYTES}), true);
      continue;  // the last text
    }
    *out[f] = std::string_view(at, len);
    at += len;
    if (f == HASH) r.hash = BodyHash(hash, false);
  }
  return r;
}

std::optional<Resp> Crawl::resp(std::string_view u) {
  load_responses();
  auto id = id_of(u);
  return id ? resp(*id) : std::nullopt;
}

Resp Crawl::resp_at(std::string_view u) {
  if (auto r = resp(u)) return *r;
  throw core::Error("KeyError", std::string(u));
}

const std::vector<std::string>& Crawl::html() {
  load_responses();
  return l_->html;
}

bool Crawl::is_html(UrlId id) {
  load_responses();
  return id < l_->html_at.size() && l_->html_at[id];
}

bool Crawl::is_html(std::string_view u) {
  auto id = (load_responses(), id_of(u));
  return id && is_html(*id);
}

const HtmlPages& Crawl::indexable() {
  std::call_once(l_->indexable_once, [&] {
    // Room for every HTML page once, given back after: grown by doubling,
    // the list passed through copies and kept up to twice its places.
    HtmlPages& out = l_->indexable;
    out.html_ = &html();
    out.at_.reserve(html().size());
    for (uint32_t k = 0; k < html().size(); ++k) {
      const std::string& u = html()[k];
      if (noindex(u)) continue;
      const auto r = resp(u);
      // A canonical that is no web address (a file: or other scheme, kept as
      // written) points nowhere a search engine can go: it is ignored, as no
      // canonical, and the canonical rules report it.
      const std::string_view canon = r->canonical;
      const bool web = canon.rfind("http://", 0) == 0 || canon.rfind("https://", 0) == 0;
      if (web && core::url::normalize(canon).value_or("") != u) continue;
      out.at_.push_back(k);
      UrlId id = *id_of(u);
      if (l_->indexable_flag.size() <= id) l_->indexable_flag.resize(l_->resp.size(), 0);
      l_->indexable_flag[id] = 1;
    }
    out.at_.shrink_to_fit();
  });
  return l_->indexable;
}

bool Crawl::is_indexable(std::string_view u) {
  indexable();
  auto id = id_of(u);
  return id && *id < l_->indexable_flag.size() && l_->indexable_flag[*id];
}

// ---- headers ----

// The headers are not kept in memory (they can weigh more than the rest of
// a page's record): each lookup reads the page's row through a read-only
// connection of the calling thread.
void Crawl::load_headers() {
  std::call_once(l_->headers_once, [&] {
    load_responses();
    auto& L = *l_;
    L.header_ids = L.resp.size();
    if (!has_table("headers")) return;
    L.has_headers = db.scalar<int64_t>("SELECT 1 FROM headers LIMIT 1").has_value();
  });
}

bool Crawl::has_headers() {
  load_headers();
  return l_->has_headers;
}

// A page's headers as (lower-cased name, value) pairs, in stored order.

namespace {

// A headers row: a JSON array of [name, value] pairs; names in lower case.
HeaderList parse_headers(const std::string& text) {
  HeaderList out;
  if (text.empty()) return out;
  auto j = core::json::try_parse(text);
  if (!j.is_array()) return out;
  for (const auto& p : j)
    if (p.is_array() && p.size() >= 2 && p[0].is_string() && p[1].is_string())
      out.emplace_back(core::text::lower(p[0].get<std::string>()), p[1].get<std::string>());
  return out;
}

bool common_header(std::string_view lower_name) { return lower_name == "link" || lower_name == "x-robots-tag"; }

// The (name, value) pairs of a headers row in the plain form the crawler
// writes: a JSON array of two-string arrays whose strings hold printable
// ASCII only, without escapes, so each string is the bytes between its
// quotes. False for any other text, which the JSON parser reads instead.
bool plain_pairs(std::string_view t, std::vector<std::pair<std::string_view, std::string_view>>& out) {
  out.clear();
  size_t i = 0;
  auto blanks = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  auto take = [&](char ch) {
    blanks();
    if (i >= t.size() || t[i] != ch) return false;
    ++i;
    return true;
  };
  auto text = [&](std::string_view& s) {
    if (!take('"')) return false;
    const size_t from = i;
    for (; i < t.size() && t[i] != '"'; ++i)
      if (static_cast<unsigned char>(t[i]) < 0x20 || static_cast<unsigned char>(t[i]) > 0x7E || t[i] == '\\')
        return false;
    if (i >= t.size()) return false;
    s = t.substr(from, i++ - from);
    return true;
  };
  if (!take('[')) return false;
  if (!take(']')) {
    do {
      std::string_view name, value;
      if (!take('[') || !text(name) || !take(',') || !text(value) || !take(']')) return false;
      out.emplace_back(name, value);
    } while (take(','));
    if (!take(']')) return false;
  }
  blanks();
  return i == t.size();
}

}  // namespace

HeaderList Crawl::read_headers(UrlId id) {
  auto st = reading_db(run, serial_).prepare_cached("SELECT headers FROM headers WHERE url=?");
  st->bind(1, url_of(id));
  std::string text;
  while (st->step()) text = st->is_null(0) ? std::string() : st->text(0);
  return parse_headers(text);
}

void Crawl::scan_headers() {
  auto& L = *l_;
  std::call_once(L.common_headers_once, [&] {
    load_headers();
    if (!L.has_headers) return;
    L.charset.assign(L.header_ids, 0);
    auto number = [&](const core::charset::Codec* c) -> uint8_t {
      if (!c) return 0;
      auto at = std::find(L.codecs.begin(), L.codecs.end(), c);
      if (at == L.codecs.end()) at = L.codecs.insert(at, c);
      return static_cast<uint8_t>(at - L.codecs.begin() + 1);
    };
    auto st = reading_db(run, serial_).prepare("SELECT url, headers FROM headers");
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    while (st.step()) {
      auto id = id_of(st.text_view(0));
      if (!id || *id >= L.header_ids) continue;
      const std::string_view text = st.is_null(1) ? std::string_view() : st.text_view(1);
      const core::charset::Codec* declared = nullptr;
      HeaderList kept;
      // Most rows are plain: read without the JSON parser and without a
      // copy; their names are ASCII, so ASCII case is their lower case.
      if (plain_pairs(text, pairs)) {
        bool typed = false;
        for (const auto& [n, v] : pairs) {
          if (!typed && core::text::ascii_iequals(n, "content-type")) {
            typed = true;
            declared = core::charset::content_type_codec(v);
          } else if (core::text::ascii_iequals(n, "link") || core::text::ascii_iequals(n, "x-robots-tag")) {
            kept.emplace_back(core::text::ascii_lower(n), std::string(v));
          }
        }
      } else if (!text.empty()) {
        HeaderList all = parse_headers(std::string(text));
        for (const auto& [n, v] : all)
          if (n == "content-type") {
            declared = core::charset::content_type_codec(v);
            break;
          }
        // Only a row that names Link or X-Robots-Tag in some letter case
        // keeps them.
        const std::string low = core::text::ascii_lower(text);
        if (low.find("\"link\"") != std::string::npos || low.find("\"x-robots-tag\"") != std::string::npos)
          for (auto& [n, v] : all)
            if (common_header(n)) kept.emplace_back(std::move(n), std::move(v));
      }
      // A URL's last row is its headers, as read_headers reads them.
      L.charset[*id] = number(declared);
      if (!kept.empty()) L.common_headers[*id] = std::move(kept);
    }
  });
}

const HeaderList* Crawl::common_headers(UrlId id) {
  scan_headers();
  auto it = l_->common_headers.find(id);
  return it == l_->common_headers.end() ? nullptr : &it->second;
}

std::vector<std::string> Crawl::header(std::string_view u, std::string_view name) {
  load_headers();
  std::vector<std::string> out;
  auto id = id_of(u);
  // Pages that had no record when the crawl was loaded have none.
  if (!id || *id >= l_->header_ids || !l_->has_headers) return out;
  // The stored names are lower-cased as Unicode text; an ASCII name's lower
  // case is its ASCII one.
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  const std::string want = ascii ? core::text::ascii_lower(name) : core::text::lower(name);
  auto pick = [&](const HeaderList& all) {
    for (const auto& [n, v] : all)
      if (n == want) out.push_back(v);
  };
  // A caller that reads many of one page's headers keeps them (the check
  // base's page pass); the Link and X-Robots-Tag headers of every page come
  // from one scan; any other header is read from the page's row.
  if (const HeaderList* kept = kept_headers(*id)) pick(*kept);
  else if (common_header(want)) {
    if (const HeaderList* all = common_headers(*id)) pick(*all);
  } else pick(read_headers(*id));
  return out;
}

std::vector<std::string> Crawl::x_robots(std::string_view u) { return header(u, "x-robots-tag"); }

// ---- links ----

bool Crawl::has_links() {
  std::call_once(l_->links_once, [&] {
    l_->has_links = has_table("links") && db.scalar<int64_t>("SELECT 1 FROM links LIMIT 1").has_value();
  });
  return l_->has_links;
}

const std::vector<std::pair<std::string, int64_t>>& Crawl::inlinks_all() {
  std::call_once(l_->inlinks_once, [&] {
    std::lock_guard<std::mutex> lock(l_->db_mu);
    if (!has_links()) return;
    load_responses();
    // One scan of the links, counted in memory: cheaper than a join per row.
    std::unordered_map<std::string, int64_t> counts;
    auto s = db.prepare("SELECT src, dst FROM links");
    while (s.step()) {
      auto src = s.text_view(0);
      auto sid = id_of(src);
      if (!sid || !is_html(*sid)) continue;
      auto dst = s.text_view(1);
      if (dst == src) continue;
      ++counts[std::string(dst)];
    }
    l_->inlinks.assign(counts.begin(), counts.end());
    std::sort(l_->inlinks.begin(), l_->inlinks.end());
  });
  return l_->inlinks;
}

int64_t Crawl::inlinks(std::string_view u) {
  const auto& all = inlinks_all();
  auto it = std::lower_bound(all.begin(), all.end(), u, [](const auto& p, std::string_view v) { return p.first < v; });
  return it != all.end() && it->first == u ? it->second : 0;
}

// ---- bodies and documents ----

namespace {

BodyReader& thread_reader(uint64_t serial, const BodyReaderFactory& make, const std::string& run) {
  if (tl_reader.serial != serial || !tl_reader.reader) {
    tl_reader.reader = make(run);
    tl_reader.serial = serial;
  }
  return *tl_reader.reader;
}

}  // namespace

std::optional<std::string> Crawl::body_by_hash(const std::string& hash) {
  BodyReader& reader = thread_reader(serial_, body_readers, run);
  try {
    return reader.get(hash);
  } catch (const core::Error& e) {
    // One page's body that does not read back costs that page alone: the
    // pages of a crawl copied in are read as far as they can be.
    if (e.kind() != "ZstdError" && e.kind() != "TooLarge") throw;
    std::lock_guard<std::mutex> lock(l_->unreadable_mu);
    l_->unreadable.try_emplace(hash, e.what());
    return std::nullopt;
  }
}

std::optional<int64_t> Crawl::body_size(const std::string& hash) {
  try {
    const auto n = thread_reader(serial_, body_readers, run).size(hash);
    if (n && *n > static_cast<int64_t>(vekra_bodies::BODY_CAP)) return std::nullopt;
    return n;
  } catch (const std::exception&) {
    return std::nullopt;  // the body's read says why
  }
}

std::vector<std::pair<std::string, std::string>> Crawl::unreadable_bodies() {
  std::map<std::string, std::string> by_hash;
  {
    std::lock_guard<std::mutex> lock(l_->unreadable_mu);
    by_hash = l_->unreadable;
  }
  std::vector<std::pair<std::string, std::string>> out;
  if (by_hash.empty()) return out;
  for (const auto& u : html()) {
    const auto r = resp(std::string_view(u));
    if (!r || r->hash.empty()) continue;
    if (auto it = by_hash.find(r->hash.text()); it != by_hash.end()) out.emplace_back(u, it->second);
  }
  return out;
}

std::optional<std::string> Crawl::raw(std::string_view u) {
  load_responses();  // the page ids come with the responses
  auto id = id_of(u);
  if (!id) return std::nullopt;
  const auto r = resp(*id);
  if (!r || r->hash.empty()) return std::nullopt;
  return body_by_hash(std::string(r->hash));
}

std::string Crawl::encoding(std::string_view u, std::string_view body) {
  load_responses();
  auto id = id_of(u);
  return id ? encoding(*id, body) : core::charset::html_encoding(body, nullptr);
}

std::string Crawl::encoding(UrlId id, std::string_view body) {
  // The charset comes from the one scan of the headers, not from a parse of
  // the page's own row.
  load_headers();
  const core::charset::Codec* declared = nullptr;
  if (l_->has_headers && id < l_->header_ids) {
    scan_headers();
    if (const uint8_t n = l_->charset[id]) declared = l_->codecs[n - 1];
  }
  return core::charset::html_encoding(body, declared);
}

DocPtr Crawl::doc(std::string_view u) {
  load_responses();
  auto id = id_of(u);
  if (!id) return nullptr;
  {
    std::lock_guard<std::mutex> lock(l_->docs_mu);
    if (auto it = l_->docs.find(*id); it != l_->docs.end()) return it->second;
  }
  DocPtr d;
  const auto r = resp(*id);
  if (r && html_type(r->ctype)) {
    auto b = raw(u);
    if (b && !b->empty()) {
      try {
        d = std::make_shared<core::html::Document>(core::html::parse_html(*b, encoding(*id, *b)));
      } catch (const core::Error&) {
        d.reset();
      }
    }
  }
  std::lock_guard<std::mutex> lock(l_->docs_mu);
  return l_->docs.emplace(*id, std::move(d)).first->second;
}

void Crawl::drop(UrlId id) {
  std::lock_guard<std::mutex> lock(l_->docs_mu);
  l_->docs.erase(id);
}

void Crawl::drop(std::string_view u) {
  if (auto id = id_of(u)) drop(*id);
}

// ---- page facts ----

bool Crawl::noindex(std::string_view u) {
  load_responses();
  auto& L = *l_;
  const auto id = id_of(u);
  if (!id || *id >= L.resp.size() || L.resp[*id].status == NO_ROW) return false;
  auto says = [](std::string_view text) {
    const auto d = vekra_robots::robots_directives(text);
    return d.count("noindex") || d.count("none");
  };
  // A site has few distinct robots meta texts: each is read once.
  std::call_once(L.robots_noindex_once, [&] {
    for (uint32_t k = 0; k < L.robots.size(); ++k) L.robots_noindex.push_back(says(L.robots[k]));
  });
  if (L.robots_noindex[L.resp[*id].robots]) return true;
  for (const auto& v : x_robots(u))
    if (says(v)) return true;
  return false;
}

std::vector<std::string> Crawl::chain(std::string_view u) {
  std::vector<std::string> out{std::string(u)};
  std::unordered_set<std::string> seen{std::string(u)};
  for (int hop = 0; hop < 50; ++hop) {
    const auto r = resp(out.back());
    if (!r || !r->status || *r->status < 300 || *r->status > 399 || r->redirect_to.empty()) break;
    out.emplace_back(r->redirect_to);
    if (!seen.insert(out.back()).second) break;
  }
  return out;
}

}  // namespace vekra_crawldb
