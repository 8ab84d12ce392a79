#include "vekra_crawldb/source_rows.h"

#include <algorithm>

namespace vekra_crawldb::source_rows {

core::sqlite::Stmt of(core::sqlite::Db& db, std::string_view source) {
  auto s = db.prepare("SELECT key, data FROM source_rows WHERE source=?");
  s.bind_all(source);
  return s;
}

core::sqlite::Stmt of(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  auto s = db.prepare("SELECT key, data FROM source_rows WHERE source=? AND kind=?");
  s.bind_all(source, kind);
  return s;
}

core::sqlite::Stmt of_by_key(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  // INDEXED BY: without the index the statement does not prepare, so the
  // order is always the index's.
  auto s = db.prepare(
      "SELECT key, data FROM source_rows INDEXED BY source_rows_kind WHERE source=? AND kind=? ORDER BY key");
  s.bind_all(source, kind);
  return s;
}

Ids ids(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  Ids out;
  // The index on (source, kind, key) gives the rows in key order, so the
  // rows of a key are next to each other; NULL sorts first and "" first of
  // the texts, so the two meet too. Blob keys sort after every text and are
  // told apart from a text of the same bytes.
  auto s = db.prepare("SELECT key, rowid FROM source_rows WHERE source=? AND kind=? ORDER BY key");
  s.bind_all(source, kind);
  std::string key;            // the run's key
  core::sqlite::Type type{};  // its storage class, NULL counted as text
  size_t run = 0;             // where the run starts in out.all
  auto close_run = [&] {
    if (out.all.size() - run > 1) out.shared.insert(out.shared.end(), out.all.begin() + run, out.all.end());
  };
  while (s.step()) {
    core::sqlite::Type t = s.type(0);
    if (t == core::sqlite::Type::Null) t = core::sqlite::Type::Text;
    const std::string_view k = s.is_null(0) ? std::string_view() : s.text_view(0);
    if (out.all.empty() || t != type || k != key) {
      close_run();
      run = out.all.size();
      key.assign(k);
      type = t;
    }
    out.all.push_back(s.int64(1));
  }
  close_run();
  std::sort(out.all.begin(), out.all.end());
  std::sort(out.shared.begin(), out.shared.end());
  return out;
}

ById::ById(core::sqlite::Db& db, std::vector<int64_t> ids)
    : st_(db.prepare("SELECT rowid, key, data FROM source_rows WHERE rowid BETWEEN ?1 AND ?2")), ids_(std::move(ids)) {}

bool ById::step() {
  while (true) {
    if (running_) {
      if (st_.step()) return true;
      running_ = false;
    }
    if (next_ == ids_.size()) return false;
    // The longest run of consecutive ids from next_: every row of the
    // range is one of ours.
    size_t end = next_ + 1;
    while (end < ids_.size() && ids_[end] == ids_[end - 1] + 1) ++end;
    st_.reset();
    st_.bind_int64(1, ids_[next_]);
    st_.bind_int64(2, ids_[end - 1]);
    next_ = end;
    running_ = true;
  }
}

bool any(core::sqlite::Db& db, std::string_view source) {
  return db.table_exists("source_rows") &&
         db.scalar<int64_t>("SELECT 1 FROM source_rows WHERE source=? LIMIT 1", source).has_value();
}

core::sqlite::Stmt pages(core::sqlite::Db& db) { return db.prepare("SELECT url, source FROM source_pages"); }

int64_t count(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  return db.scalar<int64_t>("SELECT count(*) FROM source_rows WHERE source=? AND kind=?", source, kind).value_or(0);
}

std::map<std::string, int64_t> kind_counts(core::sqlite::Db& db, std::string_view source, std::string_view like) {
  std::map<std::string, int64_t> out;
  auto q = db.prepare("SELECT kind, count(*) FROM source_rows WHERE source=? AND kind LIKE ? GROUP BY kind");
  q.bind_all(source, like);
  while (q.step()) out[q.text(0)] = q.int64(1);
  return out;
}

}  // namespace vekra_crawldb::source_rows
