#include "core/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "core/fs.h"

namespace core::sqlite {

std::string kind_for(int code) {
  switch (code & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA:
      return "OperationalError";
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
      return "IntegrityError";
    case SQLITE_TOOBIG:
      return "DataError";
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
      return "InterfaceError";
    case SQLITE_INTERNAL:
    case SQLITE_NOTFOUND:
      return "InternalError";
    case SQLITE_NOMEM:
      return "MemoryError";
    default:
      return "DatabaseError";
  }
}

namespace {

// SQLite's words for SQL stored in the file that calls a function (or uses
// a virtual table) the untrusted schema may not: "unsafe use of
// load_extension()".
constexpr std::string_view UNSAFE_USE = "unsafe use of ";

// An Error whose message is a sentence for the user (the flag survives the
// copy into a plain Error).
struct Told : Error {
  Told(const std::string& kind, const std::string& message, int code) : Error(kind, message, code) { set_told(); }
};

// "The database <its file>", for a sentence about the database itself.
std::string named_file(sqlite3* db) {
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  return file && *file ? "The database " + std::string(file) : std::string("This database");
}

// Views stored in the file are off on every connection (see open_db), so a
// statement that reads or writes one fails, in words that depend on the
// view: "access to view \"v\" prohibited", "cannot modify v because it is a
// view", or, for a view over a WITH query, "no such table: main.c" (its
// query's own name). When the file does hold a view, the name of the one
// the statement met (the first the file holds where the words name none);
// "" for any other failure.
std::string stored_view_refused(sqlite3* db, const std::string& msg) {
  std::string named;
  if (msg.starts_with("access to view \"") && msg.ends_with("\" prohibited"))
    named = msg.substr(16, msg.size() - 16 - 12);
  else if (msg.starts_with("cannot modify ") && msg.ends_with(" because it is a view"))
    named = msg.substr(14, msg.size() - 14 - 21);
  else if (!msg.starts_with("no such table: "))
    return "";
  if (!db) return "";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name FROM main.sqlite_master WHERE type='view' ORDER BY name=?1 COLLATE NOCASE DESC, "
                         "rowid LIMIT 1",
                         -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return "";
  }
  sqlite3_bind_text(st, 1, named.c_str(), static_cast<int>(named.size()), SQLITE_TRANSIENT);
  std::string view;
  if (sqlite3_step(st) == SQLITE_ROW)
    if (const unsigned char* t = sqlite3_column_text(st, 0)) view = reinterpret_cast<const char*>(t);
  sqlite3_finalize(st);
  return view;
}

}  // namespace

bool Error::timed_out() const noexcept { return (code_ & 0xff) == SQLITE_INTERRUPT; }
bool Error::corrupt() const noexcept { return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB; }
bool Error::busy() const noexcept { return (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED; }
bool Error::cannot_open() const noexcept { return (code_ & 0xff) == SQLITE_CANTOPEN; }
bool Error::io() const noexcept { return (code_ & 0xff) == SQLITE_IOERR; }

std::string Error::missing_table() const {
  constexpr std::string_view NO_TABLE = "no such table: ";
  const std::string_view msg = what();
  if ((code_ & 0xff) != SQLITE_ERROR || !msg.starts_with(NO_TABLE)) return "";
  std::string table(msg.substr(NO_TABLE.size()));
  if (table.starts_with("main.")) table.erase(0, 5);
  return table;
}

Error Error::reported(sqlite3* db, int rc, const std::string& message) {
  int code = db ? sqlite3_extended_errcode(db) : rc;
  if ((code & 0xff) != (rc & 0xff)) code = rc;
  std::string msg = message;
  if (msg.empty() || msg == "not an error") msg = sqlite3_errstr(rc);
  // Extension loading is off on every connection and nothing here asks for
  // it: SQLite's "not authorized" (of code SQLITE_ERROR, not the
  // authorizer's SQLITE_AUTH) is a stored CHECK constraint that calls it,
  // which the untrusted schema does not catch.
  if ((code & 0xff) == SQLITE_ERROR && msg == "not authorized") msg = std::string(UNSAFE_USE) + "load_extension()";
  // Such a call in what SQLite evaluates as it reads the schema (a
  // generated column) fails every statement: "malformed database schema
  // (t) - unsafe use of json_extract()".
  if (msg.starts_with("malformed database schema ("))
    if (const size_t at = msg.find(std::string(" - ") + std::string(UNSAFE_USE)); at != std::string::npos)
      msg = msg.substr(at + 3);
  if (msg.starts_with(UNSAFE_USE)) {
    const std::string what = msg.substr(UNSAFE_USE.size());
    return Told(kind_for(code),
                named_file(db) + " holds SQL of its own that " + (what.ends_with("()") ? "calls " : "uses ") + what +
                    ", which Vekra never runs: it was not made by Vekra, so delete it or put back a copy Vekra made.",
                code);
  }
  if ((code & 0xff) == SQLITE_ERROR)
    if (const std::string view = stored_view_refused(db, msg); !view.empty())
      return Told(kind_for(code),
                  named_file(db) + " holds SQL of its own (a view named \"" + view +
                      "\"), which Vekra never runs: it was not made by Vekra, so delete it or put back a copy Vekra "
                      "made.",
                  code);
  if ((code & 0xff) == SQLITE_INTERRUPT) msg = "the database gave no answer in the time allowed (" + msg + ")";
  return Error(kind_for(code), msg, code);
}

namespace {

[[noreturn]] void throw_db(sqlite3* db, int rc) {
  throw Error::reported(db, rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// SQLite here is built to read any name beginning with "file:" as a URI even
// without SQLITE_OPEN_URI; "./" in front keeps such a name a plain file name.
std::string plain_file_name(const std::string& path) {
  if (path.compare(0, 5, "file:") == 0) return "./" + path;
  return path;
}

// SQLite's memory statistics take one mutex of the whole process at every
// allocation it makes, so workers that each read their own connection wait
// for each other there; nothing here reads those statistics. They can be
// turned off only before SQLite starts, which the first open does.
void without_memory_statistics() {
  static const bool once = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)once;
}

sqlite3* open_db(const std::string& path, int flags, std::chrono::milliseconds busy) {
  without_memory_statistics();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(plain_file_name(path).c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    int code = raw ? sqlite3_extended_errcode(raw) : rc;
    sqlite3_close_v2(raw);
    std::error_code ec;
    if ((rc & 0xff) == SQLITE_CANTOPEN && !(flags & SQLITE_OPEN_CREATE) &&
        !std::filesystem::exists(path, ec))
      msg += ": no database file at " + path;
    else
      msg += ": " + path;
    throw Error(kind_for(code), msg, code);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(busy.count()));
  // Any database may have come from elsewhere (a shared crawl, a folder on
  // a shared drive): SQL stored in it gets no function with side effects,
  // no SQL may damage the file, and the views and triggers it stores never
  // run (a view over an endless query would hold every reader, a trigger
  // would run on the program's own writes). Nothing here stores a view or a
  // trigger; the TEMP ones a connection makes for itself stay allowed.
  for (const auto& [option, value] :
       {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        std::pair{SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}, std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0}}) {
    int now = -1;
    const int rc = sqlite3_db_config(raw, option, value, &now);
    if (rc != SQLITE_OK || now != value) {
      sqlite3_close_v2(raw);
      throw Error(kind_for(rc == SQLITE_OK ? SQLITE_MISUSE : rc),
                  "SQLite would not open " + path + " in its safe mode (option " + std::to_string(option) + ")",
                  rc == SQLITE_OK ? SQLITE_MISUSE : rc);
    }
  }
  return raw;
}

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

constexpr size_t CACHE_LIMIT = 256;

}  // namespace

// ---- Stmt ----

Stmt::Stmt(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st), columns_(st ? sqlite3_column_count(st) : 0) {}

Stmt::Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_), columns_(o.columns_) {
  o.db_ = nullptr;
  o.st_ = nullptr;
  o.columns_ = 0;
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(st_);
    db_ = o.db_;
    st_ = o.st_;
    columns_ = o.columns_;
    o.db_ = nullptr;
    o.st_ = nullptr;
    o.columns_ = 0;
  }
  return *this;
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

std::string Stmt::sql() const {
  const char* s = st_ ? sqlite3_sql(st_) : nullptr;
  return s ? s : "";
}

void Stmt::fail(int rc) const {
  Error e = Error::reported(db_, rc, sqlite3_errmsg(db_));
  if (st_) sqlite3_reset(st_);
  throw e;
}

void Stmt::check_bind(int rc) const {
  if (rc != SQLITE_OK) fail(rc);
}


int Stmt::parameter_index(std::string_view name) const {
  if (!name.empty() && st_) {
    std::string n(name);
    if (n[0] == ':' || n[0] == '@' || n[0] == '$' || n[0] == '?') {
      if (int i = sqlite3_bind_parameter_index(st_, n.c_str())) return i;
    } else {
      for (char p : {':', '@', '$'})
        if (int i = sqlite3_bind_parameter_index(st_, (p + n).c_str())) return i;
    }
  }
  throw Error("ProgrammingError", "no parameter named " + std::string(name) + " in: " + sql(), SQLITE_RANGE);
}

Stmt& Stmt::bind_null(int i) {
  check_bind(sqlite3_bind_null(st_, i));
  return *this;
}
Stmt& Stmt::bind_int64(int i, int64_t v) {
  check_bind(sqlite3_bind_int64(st_, i, v));
  return *this;
}
Stmt& Stmt::bind_double(int i, double v) {
  check_bind(sqlite3_bind_double(st_, i, v));
  return *this;
}
Stmt& Stmt::bind_text(int i, std::string_view v) {
  check_bind(sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind_text_in_place(int i, std::string_view v) {
  // A null pointer would bind NULL: an empty text is still a text.
  check_bind(sqlite3_bind_text64(st_, i, v.data() ? v.data() : "", v.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind_blob(int i, std::string_view bytes) {
  // A zero-length blob is still a blob, not NULL: give SQLite a non-null pointer.
  check_bind(sqlite3_bind_blob64(st_, i, bytes.data() ? bytes.data() : "", bytes.size(), SQLITE_TRANSIENT));
  return *this;
}
Stmt& Stmt::bind_value(int i, const Value& v) {
  switch (v.type()) {
    case Type::Null: return bind_null(i);
    case Type::Integer: return bind_int64(i, std::get<int64_t>(v));
    case Type::Float: return bind_double(i, std::get<double>(v));
    case Type::Text: return bind_text(i, std::get<std::string>(v));
    case Type::Blob: return bind_blob(i, std::get<Blob>(v).bytes);
  }
  return *this;
}

bool Stmt::step() {
  if (!st_) return false;
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
    columns_ = sqlite3_column_count(st_);  // a step may have prepared it again
    return rc == SQLITE_ROW;
  }
  fail(rc);
}

int Stmt::run() {
  while (step()) {
  }
  return db_ ? sqlite3_changes(db_) : 0;
}

void Stmt::reset() {
  if (st_) sqlite3_reset(st_);
}

void Stmt::clear_bindings() {
  if (st_) sqlite3_clear_bindings(st_);
}

int Stmt::column_count() const { return st_ ? sqlite3_column_count(st_) : 0; }

void Stmt::bad_column(int i) const {
  throw Error("InterfaceError", "column index " + std::to_string(i) + " out of range in: " + sql(), SQLITE_RANGE);
}

std::string Stmt::column_name(int i) const {
  check_column(i);
  const char* n = sqlite3_column_name(st_, i);
  return n ? n : "";
}

int Stmt::column_index(std::string_view name) const {
  int n = column_count();
  for (int i = 0; i < n; ++i)
    if (name == sqlite3_column_name(st_, i)) return i;
  throw Error("IndexError", "no column named " + std::string(name) + " in: " + sql(), SQLITE_RANGE);
}

namespace {

// SQLite's storage class as this module names it.
Type type_of(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Float;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

}  // namespace

Type Stmt::type(int i) const {
  check_column(i);
  return type_of(sqlite3_column_type(st_, i));
}

Value Stmt::value(int i) const {
  switch (type(i)) {
    case Type::Null: return Value(nullptr);
    case Type::Integer: return Value(int64_t{sqlite3_column_int64(st_, i)});
    case Type::Float: return Value(sqlite3_column_double(st_, i));
    case Type::Text: return Value(std::string(text_view(i)));
    case Type::Blob: return Value(Blob{blob(i)});
  }
  return Value(nullptr);
}

Row Stmt::row() const {
  int n = column_count();
  Row r;
  r.reserve(n);
  for (int i = 0; i < n; ++i) r.push_back(value(i));
  return r;
}

int64_t Stmt::int64(int i) const {
  check_column(i);
  return sqlite3_column_int64(st_, i);
}

double Stmt::real(int i) const {
  check_column(i);
  return sqlite3_column_double(st_, i);
}

std::string_view Stmt::text_view(int i) const {
  check_column(i);
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
  if (!p) return {};
  return {p, static_cast<size_t>(sqlite3_column_bytes(st_, i))};
}

Stmt::CellView Stmt::cell_view(int i) const {
  check_column(i);
  // The cell's value read in place: this connection is used by one thread
  // at a time (it is opened without SQLite's own mutex), which is all the
  // value's readers ask of a column's value.
  sqlite3_value* v = sqlite3_column_value(st_, i);
  CellView c{type_of(sqlite3_value_type(v)), {}};
  if (c.type == Type::Text || c.type == Type::Blob) {
    // As text_view reads it: a blob's bytes as text.
    if (auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v)))
      c.bytes = {p, static_cast<size_t>(sqlite3_value_bytes(v))};
  }
  return c;
}

std::string Stmt::text(int i) const { return std::string(text_view(i)); }

std::string Stmt::blob(int i) const {
  check_column(i);
  auto* p = static_cast<const char*>(sqlite3_column_blob(st_, i));
  if (!p) return {};
  return {p, static_cast<size_t>(sqlite3_column_bytes(st_, i))};
}

std::optional<int64_t> Stmt::opt_int64(int i) const {
  if (is_null(i)) return std::nullopt;
  return sqlite3_column_int64(st_, i);
}

std::optional<double> Stmt::opt_real(int i) const {
  if (is_null(i)) return std::nullopt;
  return sqlite3_column_double(st_, i);
}

std::optional<std::string> Stmt::opt_text(int i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

// ---- CachedStmt ----

CachedStmt::CachedStmt(CachedStmt&& o) noexcept
    : stmt_(o.stmt_), lent_(o.lent_), own_(std::move(o.own_)) {
  o.stmt_ = nullptr;
  o.lent_ = nullptr;
}

CachedStmt::~CachedStmt() {
  if (!stmt_) return;
  stmt_->reset();
  stmt_->clear_bindings();
  if (lent_) *lent_ = false;
}

// ---- Db ----

Db::Db(Db&& o) noexcept
    : db_(o.db_),
      path_(std::move(o.path_)),
      read_only_(o.read_only_),
      busy_(o.busy_),
      deadline_(std::move(o.deadline_)),
      cache_(std::move(o.cache_)) {
  o.db_ = nullptr;
}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    close();
    db_ = o.db_;
    path_ = std::move(o.path_);
    read_only_ = o.read_only_;
    busy_ = o.busy_;
    deadline_ = std::move(o.deadline_);
    cache_ = std::move(o.cache_);
    o.db_ = nullptr;
  }
  return *this;
}

Db::~Db() { close(); }

void Db::close() {
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  deadline_.reset();
}

// Every PROGRESS_STEPS steps of a statement: non-zero interrupts it.
int Db::deadline_progress(void* deadline) {
  return std::chrono::steady_clock::now() >= static_cast<Deadline*>(deadline)->until ? 1 : 0;
}

// Another connection holds the lock: wait as SQLite's busy timeout does,
// but never past the deadline. 0 gives up (SQLITE_BUSY).
int Db::deadline_busy_wait(void* deadline, int tries) {
  auto& d = *static_cast<Deadline*>(deadline);
  using namespace std::chrono;
  const auto now = steady_clock::now();
  if (tries == 0) d.waiting_since = now;
  const auto end = std::min(d.until, d.waiting_since + d.busy);
  if (now >= end) return 0;
  static constexpr int DELAYS_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  const int step = DELAYS_MS[std::min<size_t>(static_cast<size_t>(tries), std::size(DELAYS_MS) - 1)];
  const auto nap = std::min<steady_clock::duration>(milliseconds(step), end - now);
  sqlite3_sleep(std::max(1, static_cast<int>(duration_cast<milliseconds>(nap).count())));
  return 1;
}

namespace {
// How often a statement under a deadline looks at the clock, in steps of
// SQLite's virtual machine: a few microseconds of work each time.
constexpr int PROGRESS_STEPS = 1000;
}  // namespace

void Db::set_busy_timeout(std::chrono::milliseconds ms) {
  busy_ = ms;
  if (deadline_) deadline_->busy = ms;  // the deadline's own wait honours it
  else sqlite3_busy_timeout(db_, static_cast<int>(ms.count()));
}

void Db::answer_within(std::chrono::milliseconds bound) {
  if (!deadline_) deadline_ = std::make_unique<Deadline>();
  deadline_->until = std::chrono::steady_clock::now() + bound;
  deadline_->busy = busy_;
  sqlite3_progress_handler(db_, PROGRESS_STEPS, &Db::deadline_progress, deadline_.get());
  sqlite3_busy_handler(db_, &Db::deadline_busy_wait, deadline_.get());
}

void Db::exec(std::string_view sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error::reported(db_, rc, msg);
  }
}

Stmt Db::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail);
  if (rc != SQLITE_OK) throw_db(db_, rc);
  Stmt out(db_, st);
  std::string_view rest = tail ? sql.substr(static_cast<size_t>(tail - sql.data())) : std::string_view();
  if (!blank(rest)) {
    // Only comments may follow the one statement.
    sqlite3_stmt* more = nullptr;
    rc = sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &more, nullptr);
    sqlite3_finalize(more);
    if (rc != SQLITE_OK || more)
      throw Error("ProgrammingError", "You can only execute one statement at a time.", SQLITE_MISUSE);
  }
  return out;
}

CachedStmt Db::prepare_cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    if (cache_.size() >= CACHE_LIMIT) {
      for (auto j = cache_.begin(); j != cache_.end();) j = j->second->lent ? std::next(j) : cache_.erase(j);
    }
    auto c = std::make_unique<Cached>();
    c->stmt = prepare(sql);
    it = cache_.emplace(sql, std::move(c)).first;
  }
  Cached& c = *it->second;
  if (c.lent) {
    auto own = std::make_unique<Stmt>(prepare(sql));
    Stmt* p = own.get();
    return CachedStmt(p, nullptr, std::move(own));
  }
  c.lent = true;
  return CachedStmt(&c.stmt, &c.lent, nullptr);
}

int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Db::changes() const { return sqlite3_changes(db_); }
bool Db::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

bool Db::table_exists(std::string_view name) {
  return scalar<int64_t>(
             "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE "
             "UNION ALL "
             "SELECT 1 FROM sqlite_temp_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE "
             "LIMIT 1",
             name)
      .has_value();
}

std::vector<std::string> Db::columns_of(std::string_view table) {
  auto s = prepare_cached("SELECT name FROM pragma_table_info(?1)");
  s->bind(1, table);
  std::vector<std::string> out;
  while (s->step()) out.push_back(s->text(0));
  return out;
}

namespace {

// Whether the database beside its rollback journal needs that journal rolled
// back before it can be read: a writer died inside a transaction (a kill, an
// out-of-memory end, a power loss) and left its journal "hot". A read-only
// connection cannot roll it back and refuses every read
// (SQLITE_READONLY_ROLLBACK). Asked only when a journal is there, so an
// ordinary open reads nothing more.
bool hot_journal(sqlite3* raw, const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path + "-journal", ec);
  if (ec || size == 0) return false;
  const int rc = sqlite3_exec(raw, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  return rc != SQLITE_OK && sqlite3_extended_errcode(raw) == SQLITE_READONLY_ROLLBACK;
}

// Rolls the hot journal back the way SQLite does on any read-write open:
// under the database's own locks, so a live writer or another reader doing
// the same is never disturbed, and the file then holds its last committed
// state. False when the file or its folder cannot be written (then the
// journal stays as it is).
bool roll_back(const std::string& path, std::chrono::milliseconds busy) {
  sqlite3* rw = nullptr;
  try {
    rw = open_db(path, SQLITE_OPEN_READWRITE, busy);
  } catch (const Error&) {
    return false;
  }
  const int rc = sqlite3_exec(rw, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  sqlite3_close_v2(rw);
  return rc == SQLITE_OK;
}

}  // namespace

Db open_ro(const std::string& path, std::chrono::milliseconds busy_timeout) {
  sqlite3* raw = open_db(path, SQLITE_OPEN_READONLY, busy_timeout);
  if (!hot_journal(raw, path)) return Db(raw, path, true, busy_timeout);
  sqlite3_close_v2(raw);
  // A database left with a hot journal holds its last committed state once
  // the journal is rolled back: in place where the drive allows it...
  if (roll_back(path, busy_timeout)) {
    raw = open_db(path, SQLITE_OPEN_READONLY, busy_timeout);
    if (!hot_journal(raw, path)) return Db(raw, path, true, busy_timeout);
    sqlite3_close_v2(raw);
  }
  // ...else (a read-only drive or folder) in a copy of the two files in a
  // temporary folder of its own, the files in place left as they are. The
  // connection keeps the rolled-back copy open; its folder goes at once
  // (the open file stays readable until the connection closes).
  core::fs::TempDir copy("vekra-journal-");
  const std::filesystem::path there = copy.path() / std::filesystem::path(path).filename();
  std::filesystem::copy_file(path, there);
  std::filesystem::copy_file(path + "-journal", there.string() + "-journal");
  if (!roll_back(there.string(), busy_timeout))
    throw Error("OperationalError",
                "the last transaction of " + path + " cannot be rolled back in a copy in the temporary folder " +
                    copy.path().parent_path().string() + " (is it full or read-only?)",
                SQLITE_IOERR);
  raw = open_db(there.string(), SQLITE_OPEN_READONLY, busy_timeout);
  // Reading the schema opens the file now, before its folder goes.
  const int rc = sqlite3_exec(raw, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(raw);
    const int code = sqlite3_extended_errcode(raw);
    sqlite3_close_v2(raw);
    throw Error(kind_for(code), msg + ": " + path, code);
  }
  return Db(raw, path, true, busy_timeout);
}

Db open_rw(const std::string& path, bool create, std::chrono::milliseconds busy_timeout) {
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  return Db(open_db(path, flags, busy_timeout), path, false, busy_timeout);
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// ---- Transaction ----

Transaction::Transaction(Db& db, Begin how) : db_(db) {
  switch (how) {
    case Begin::Deferred: db_.exec("BEGIN"); break;
    case Begin::Immediate: db_.exec("BEGIN IMMEDIATE"); break;
    case Begin::Exclusive: db_.exec("BEGIN EXCLUSIVE"); break;
  }
}

Transaction::~Transaction() {
  // SQLite may already have rolled back on its own (e.g. after a full disk).
  if (open_ && db_.is_open() && !db_.autocommit())
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  open_ = false;
}

void Transaction::rollback() {
  open_ = false;
  if (!db_.autocommit()) db_.exec("ROLLBACK");
}

}  // namespace core::sqlite
