// SQLite databases: RAII connections and statements.
//
//   open_ro(path)           read-only; the path is a plain file name, never a
//                           URI, so folder names holding '?', '#', '%' or a
//                           leading "file:" open the file they name.
//   open_rw(path, create)   read-write; a missing file is an error unless
//                           create is true.
// Both set a busy timeout (DEFAULT_BUSY_TIMEOUT unless given) and keep the journal mode as it is; open_ro reads
// the last committed state past a hot journal a killed writer left (rolled back in place, or in a copy).
//
// Every database is opened as one that may have come from elsewhere:
// SQLite's defensive mode is on (ordinary SQL cannot write the schema
// table, turn the journal off or otherwise damage the file), the views and
// triggers stored in the file never run (a statement that reads or writes
// such a view fails; such a trigger is passed over; the connection's own
// TEMP views and triggers work), the schema is not trusted (SQL stored in
// its tables, defaults, checks, generated columns and index expressions
// may call only functions without side effects), and loading extensions is
// off. Stored SQL refused so fails with a sentence for the user
// (Error::told()).
//
// Db::answer_within(bound) limits how long the connection works from then
// on: a statement still running at the bound, or still waiting for another
// connection's lock, stops with an OperationalError of code
// SQLITE_INTERRUPT. Only that bound interrupts a statement here.
//
// Values are read as stored: Value holds null, an integer, a float, text or
// a blob exactly as the column's storage class says. The typed getters
// follow one rule: text(i)/int64(i)/real(i) give SQLite's conversion of the
// stored value with NULL as ""/0/0.0; opt_text(i)/opt_int64(i)/opt_real(i)
// give std::nullopt for NULL instead.
//
// Failures throw sqlite::Error (a core::Error) whose kind follows the usual
// driver split: "OperationalError" (busy, locked, read-only, cannot open, no
// such table, I/O), "IntegrityError" (constraints), "DataError",
// "InterfaceError" (misuse, bad parameter index), "ProgrammingError" (more
// than one statement, unknown parameter name), else "DatabaseError" (corrupt
// file, not a database). The message is SQLite's own.
//
// Thread-safety: a Db and its statements belong to one thread at a time.
// Separate Db objects on the same file may be used from separate threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace core::sqlite {

inline constexpr std::chrono::milliseconds DEFAULT_BUSY_TIMEOUT{5000};

class Error : public core::Error {
 public:
  Error(std::string kind, const std::string& message, int code)
      : core::Error(std::move(kind), message), code_(code) {}
  // SQLite's extended result code (SQLITE_BUSY, SQLITE_CONSTRAINT_UNIQUE...).
  int code() const noexcept { return code_; }
  // Stopped by Db::answer_within's bound.
  bool timed_out() const noexcept;
  // What the failure says of the file, by its result code: no database or
  // a malformed page (corrupt), another connection's lock held beyond the
  // wait (busy), a file that cannot be opened, a read or write the drive
  // refused (io).
  bool corrupt() const noexcept;
  bool busy() const noexcept;
  bool cannot_open() const noexcept;
  bool io() const noexcept;
  // The table a "no such table: NAME" failure names, without its schema
  // ("main."); "" for any other failure.
  std::string missing_table() const;
  // The error SQLite reported on a connection (null before one is open) for
  // result code rc, with SQLite's message `message`; SQL of the file's own
  // that SQLite refuses to run becomes a sentence for the user.
  static Error reported(sqlite3* db, int rc, const std::string& message);

 private:
  int code_;
};

// The kind name for an SQLite result code ("OperationalError", ...).
std::string kind_for(int code);

// Bytes stored as a blob (text stays std::string).
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};
// A blob to bind without copying it first.
struct BlobRef {
  std::string_view bytes;
};

enum class Type { Null, Integer, Float, Text, Blob };

// One value as stored. std::get / std::get_if / std::visit work on it.
struct Value : std::variant<std::nullptr_t, int64_t, double, std::string, Blob> {
  using variant::variant;
  Value() : variant(nullptr) {}
  Value(int v) : variant(int64_t{v}) {}
  Value(const char* s) : variant(std::string(s)) {}
  Value(std::string_view s) : variant(std::string(s)) {}
  Type type() const { return static_cast<Type>(index()); }
  bool is_null() const { return index() == 0; }
};

using Row = std::vector<Value>;

class Stmt;

namespace detail {
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* st);
  Stmt(Stmt&& o) noexcept;
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  sqlite3_stmt* handle() const { return st_; }
  std::string sql() const;

  // Binds one parameter by 1-based index or by name (":name", "@name",
  // "$name", or the bare name, which is tried with ':' then '@' and '$').
  // Accepts nullptr/std::nullopt, integers, bool (0/1), floating point,
  // anything convertible to std::string_view (text), Blob, BlobRef, Value,
  // and std::optional of these (nullopt binds NULL).
  template <class T> Stmt& bind(int index, const T& v);
  template <class T> Stmt& bind(std::string_view name, const T& v) {
    return bind(parameter_index(name), v);
  }
  // Binds the arguments to parameters 1..n.
  template <class... A> Stmt& bind_all(const A&... a) {
    int i = 0;
    (bind(++i, a), ...);
    return *this;
  }
  int parameter_index(std::string_view name) const;  // throws when unknown

  Stmt& bind_null(int i);
  Stmt& bind_int64(int i, int64_t v);
  Stmt& bind_double(int i, double v);
  Stmt& bind_text(int i, std::string_view v);
  // Binds the text where it is, without a copy: it must stay as it is until
  // the statement has run and been reset or its bindings cleared.
  Stmt& bind_text_in_place(int i, std::string_view v);
  Stmt& bind_blob(int i, std::string_view bytes);
  Stmt& bind_value(int i, const Value& v);

  // Runs to the next row: true when a row is there, false when done.
  bool step();
  // Steps to the end (for statements without rows); returns changes().
  int run();
  // Back to the start; bindings stay unless clear_bindings() is called.
  void reset();
  void clear_bindings();

  int column_count() const;
  std::string column_name(int i) const;
  int column_index(std::string_view name) const;  // throws when unknown
  Type type(int i) const;
  bool is_null(int i) const { return type(i) == Type::Null; }
  Value value(int i) const;
  Row row() const;

  int64_t int64(int i) const;
  double real(int i) const;
  std::string text(int i) const;
  // The text, valid until the next step, reset or column read of i.
  std::string_view text_view(int i) const;
  std::string blob(int i) const;
  // A cell's type and, for a text or a blob, its bytes (valid as
  // text_view's; empty for other types), read with one call into the
  // statement where type() and text_view() make three: for passes that read
  // every cell of many rows.
  struct CellView {
    Type type;
    std::string_view bytes;
  };
  CellView cell_view(int i) const;
  std::optional<int64_t> opt_int64(int i) const;
  std::optional<double> opt_real(int i) const;
  std::optional<std::string> opt_text(int i) const;

  // Iterates the remaining rows: for (Stmt& r : stmt.rows()) r.text(0);
  class RowIterator {
   public:
    RowIterator() = default;
    explicit RowIterator(Stmt* s) : s_(s) { advance(); }
    Stmt& operator*() const { return *s_; }
    RowIterator& operator++() {
      advance();
      return *this;
    }
    bool operator==(const RowIterator& o) const { return s_ == o.s_; }

   private:
    void advance() {
      if (s_ && !s_->step()) s_ = nullptr;
    }
    Stmt* s_ = nullptr;
  };
  struct Rows {
    Stmt* s;
    RowIterator begin() const { return RowIterator(s); }
    RowIterator end() const { return RowIterator(); }
  };
  Rows rows() { return Rows{this}; }

 private:
  [[noreturn]] void fail(int rc) const;
  void check_bind(int rc) const;
  // A column index outside the row throws; the count is SQLite's as of the
  // last prepare or step (a step may prepare the statement again).
  void check_column(int i) const {
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(columns_)) bad_column(i);
  }
  [[noreturn]] void bad_column(int i) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  int columns_ = 0;
};

class Db;

// A statement lent from a Db's cache; reset and returned when it goes out of
// scope. Must not outlive its Db. When the cached statement for the same SQL
// is already lent out (nested use), a private one is prepared instead.
class CachedStmt {
 public:
  CachedStmt(CachedStmt&& o) noexcept;
  CachedStmt& operator=(CachedStmt&&) = delete;
  CachedStmt(const CachedStmt&) = delete;
  ~CachedStmt();
  Stmt& operator*() const { return *stmt_; }
  Stmt* operator->() const { return stmt_; }

 private:
  friend class Db;
  CachedStmt(Stmt* s, bool* lent, std::unique_ptr<Stmt> own)
      : stmt_(s), lent_(lent), own_(std::move(own)) {}
  Stmt* stmt_;
  bool* lent_;
  std::unique_ptr<Stmt> own_;
};

class Db {
 public:
  Db() = default;
  Db(Db&& o) noexcept;
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  void close();

  void set_busy_timeout(std::chrono::milliseconds ms);
  // From now on every statement ends by `bound` from now, a wait for a lock
  // included (see the top of this file). Calling it again sets a new bound.
  void answer_within(std::chrono::milliseconds bound);

  // Runs a script of any number of statements (no parameters).
  void exec(std::string_view sql);
  // Prepares exactly one statement (trailing blanks and comments allowed).
  Stmt prepare(std::string_view sql);
  // As prepare, but kept per Db and reused; for statements run in loops.
  CachedStmt prepare_cached(const std::string& sql);

  // One statement with arguments bound to 1..n, run to the end; returns the
  // number of rows changed. Uses the statement cache.
  template <class... A> int run(const std::string& sql, const A&... a) {
    auto s = prepare_cached(sql);
    s->bind_all(a...);
    return s->run();
  }
  // All rows of a query, values as stored. Uses the statement cache.
  template <class... A> std::vector<Row> query(const std::string& sql, const A&... a) {
    auto s = prepare_cached(sql);
    s->bind_all(a...);
    std::vector<Row> out;
    while (s->step()) out.push_back(s->row());
    return out;
  }
  // The first column of the first row: std::nullopt when there is no row.
  // T = Value gives the value as stored (a NULL is a null Value); T =
  // int64_t, double or std::string gives std::nullopt for a NULL too.
  template <class T = Value, class... A>
  std::optional<T> scalar(const std::string& sql, const A&... a) {
    auto s = prepare_cached(sql);
    s->bind_all(a...);
    if (!s->step()) return std::nullopt;
    if constexpr (std::is_same_v<T, Value>) return s->value(0);
    else if constexpr (std::is_same_v<T, std::string>) return s->opt_text(0);
    else if constexpr (std::is_floating_point_v<T>) return s->opt_real(0);
    else if constexpr (std::is_same_v<T, bool>) {
      auto v = s->opt_int64(0);
      return v ? std::optional<bool>(*v != 0) : std::nullopt;
    } else {
      static_assert(std::is_integral_v<T>, "scalar<T>: Value, std::string, an integer or a float");
      auto v = s->opt_int64(0);
      return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
    }
  }

  int64_t last_insert_rowid() const;
  int changes() const;
  // True outside any transaction (SQLite's autocommit mode).
  bool autocommit() const;

  // Whether a table or view of that name exists (main or temp schema).
  bool table_exists(std::string_view name);
  // The column names of a table or view in order (empty when there is none).
  std::vector<std::string> columns_of(std::string_view table);

 private:
  friend Db open_ro(const std::string&, std::chrono::milliseconds);
  friend Db open_rw(const std::string&, bool, std::chrono::milliseconds);
  struct Cached {
    Stmt stmt;
    bool lent = false;
  };
  // The bound of answer_within: the handlers SQLite calls look here.
  struct Deadline {
    std::chrono::steady_clock::time_point until{};
    std::chrono::milliseconds busy{0};
    std::chrono::steady_clock::time_point waiting_since{};
  };
  static int deadline_progress(void* deadline);
  static int deadline_busy_wait(void* deadline, int tries);
  Db(sqlite3* db, std::string path, bool read_only, std::chrono::milliseconds busy)
      : db_(db), path_(std::move(path)), read_only_(read_only), busy_(busy) {}
  sqlite3* db_ = nullptr;
  std::string path_;
  bool read_only_ = false;
  std::chrono::milliseconds busy_{0};
  // Where the progress and busy handlers of answer_within look; its address
  // stays the same when the Db moves.
  std::unique_ptr<Deadline> deadline_;
  std::unordered_map<std::string, std::unique_ptr<Cached>> cache_;
};

Db open_ro(const std::string& path, std::chrono::milliseconds busy_timeout = DEFAULT_BUSY_TIMEOUT);
Db open_rw(const std::string& path, bool create = false,
           std::chrono::milliseconds busy_timeout = DEFAULT_BUSY_TIMEOUT);

// An identifier quoted for SQL ("a""b"), for table and column names that are
// not fixed in the code. Values are always bound, never quoted into SQL.
std::string quote_ident(std::string_view name);

enum class Begin { Deferred, Immediate, Exclusive };

// BEGIN on construction; rolled back on destruction unless committed.
class Transaction {
 public:
  explicit Transaction(Db& db, Begin how = Begin::Deferred);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();
  void rollback();

 private:
  Db& db_;
  bool open_ = true;
};

template <class T> Stmt& Stmt::bind(int i, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return bind_int64(i, v ? 1 : 0);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (v > static_cast<T>(INT64_MAX))
        throw Error("OverflowError", "integer too large to store in SQLite", 0);
    }
    return bind_int64(i, static_cast<int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return bind_double(i, static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    return bind_null(i);
  } else if constexpr (std::is_same_v<T, Value>) {
    return bind_value(i, v);
  } else if constexpr (std::is_same_v<T, Blob>) {
    return bind_blob(i, v.bytes);
  } else if constexpr (std::is_same_v<T, BlobRef>) {
    return bind_blob(i, v.bytes);
  } else if constexpr (detail::is_optional<T>::value) {
    if (!v) return bind_null(i);
    return bind(i, *v);
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>,
                  "bind: null, integer, bool, float, text, Blob, Value or optional");
    return bind_text(i, std::string_view(v));
  }
}

}  // namespace core::sqlite
