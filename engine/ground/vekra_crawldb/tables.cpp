#include <algorithm>
#include <optional>
#include <string>

#include "core/text.h"
#include "vekra_crawldb/tables.h"

namespace vekra_crawldb {

bool has_table(core::sqlite::Db& db, std::string_view name) {
  return db.scalar("SELECT 1 FROM sqlite_master WHERE name=?", name).has_value();
}

std::vector<std::string> table_names(core::sqlite::Db& db) {
  std::vector<std::string> out;
  auto q = db.prepare("SELECT name FROM sqlite_master");
  while (q.step()) out.push_back(q.text(0));
  return out;
}

void add_later_column(core::sqlite::Db& db, const LaterColumn& c) {
  const auto cols = db.columns_of(c.table);
  if (std::find(cols.begin(), cols.end(), c.column) != cols.end()) return;
  db.exec("ALTER TABLE " + std::string(c.table) + " ADD COLUMN " + std::string(c.column) + " " + std::string(c.type));
}

namespace {

// One row of the schema table.
struct Object {
  std::string type, name, table;
  std::optional<std::string> sql;
};

std::vector<Object> objects(core::sqlite::Db& db) {
  std::vector<Object> out;
  auto q = db.prepare("SELECT type, name, tbl_name, sql FROM main.sqlite_master ORDER BY rowid");
  while (q.step()) out.push_back({q.text(0), q.text(1), q.text(2), q.opt_text(3)});
  return out;
}

// A name as it stands in a sentence: quoted, valid UTF-8, not too long.
std::string named(const std::string& name) {
  std::string n = core::text::valid_utf8(name);
  if (core::text::length(n) > 60) n = core::text::cut(n, 60) + "\xE2\x80\xA6";
  return "\"" + n + "\"";
}

std::string described(const Object& o) {
  if (o.type == "view") return "a view named " + named(o.name);
  if (o.type == "trigger") return "a trigger named " + named(o.name) + " on " + named(o.table);
  if (o.type == "index") return "an index named " + named(o.name);
  if (o.type == "table") return "a table named " + named(o.name);
  return "an object named " + named(o.name);
}

// The statement as SQLite keeps it: "IF NOT EXISTS" is not stored.
std::string stored_form(std::string_view create) {
  std::string s(create);
  for (std::string_view kind : {"CREATE TABLE ", "CREATE INDEX "}) {
    const std::string with = std::string(kind) + "IF NOT EXISTS ";
    if (s.starts_with(with)) return std::string(kind) + s.substr(with.size());
  }
  return s;
}

// The column definitions of "CREATE TABLE name(a T, b T)"; nothing when the
// statement is not of that form. The owners' column lists hold no
// parentheses, so ", " parts them.
std::optional<std::vector<std::string>> columns(std::string_view sql, std::string_view name) {
  const std::string head = "CREATE TABLE " + std::string(name) + "(";
  if (!sql.starts_with(head) || !sql.ends_with(")")) return std::nullopt;
  std::string_view inner = sql.substr(head.size(), sql.size() - head.size() - 1);
  std::vector<std::string> out;
  for (;;) {
    const size_t at = inner.find(", ");
    out.emplace_back(inner.substr(0, at));
    if (at == std::string_view::npos) return out;
    inner.remove_prefix(at + 2);
  }
}

std::vector<std::string> later_columns_of(std::string_view table) {
  std::vector<std::string> out;
  const auto add = [&](const auto& list) {
    for (const auto& c : list)
      if (c.table == table) out.push_back(std::string(c.column) + " " + std::string(c.type));
  };
  add(CRAWLER_LATER_COLUMNS);
  add(RENDERED_LATER_COLUMNS);
  add(CHECKS_RUN_LATER_COLUMNS);
  return out;
}

// Whether a table's stored statement is one an owner wrote: the register's
// columns in order, any later column among them left out, then later
// columns appended, each once.
bool owners_table(const Definition& d, const std::string& sql) {
  const auto want = columns(stored_form(d.create), d.name);
  const auto have = columns(sql, d.name);
  if (!want || !have) return false;
  const auto later = later_columns_of(d.name);
  const auto is_later = [&](const std::string& c) { return std::find(later.begin(), later.end(), c) != later.end(); };
  size_t i = 0;
  std::vector<std::string> seen;
  for (const auto& c : *want) {
    if (i < have->size() && (*have)[i] == c) {
      seen.push_back(c);
      ++i;
    } else if (!is_later(c)) {
      return false;
    }
  }
  for (; i < have->size(); ++i) {
    const std::string& c = (*have)[i];
    if (!is_later(c) || std::find(seen.begin(), seen.end(), c) != seen.end()) return false;
    seen.push_back(c);
  }
  return true;
}

const Definition* registered(std::string_view name) {
  for (const auto& d : DEFINITIONS)
    if (d.name == name) return &d;
  return nullptr;
}

bool is_table(const Definition& d) { return d.create.starts_with("CREATE TABLE "); }

// An object the owners make, in a form they wrote.
bool owners_object(const Object& o) {
  if (o.type == "index" && !o.sql) {
    // SQLite's own index of a table's primary key.
    const Definition* t = registered(o.table);
    return t && is_table(*t) && t->create.find(" PRIMARY KEY") != std::string_view::npos &&
           o.name == "sqlite_autoindex_" + o.table + "_1";
  }
  const Definition* d = registered(o.name);
  if (!d || !o.sql) return false;
  if (o.type == "table") return is_table(*d) && o.table == o.name && owners_table(*d, *o.sql);
  if (o.type == "index") return !is_table(*d) && *o.sql == stored_form(d->create);
  return false;
}

}  // namespace

std::string unknown_object(core::sqlite::Db& db) {
  for (const Object& o : objects(db)) {
    if (owners_object(o)) continue;
    if ((o.type == "table" || o.type == "index") && registered(o.name))
      return "the " + o.type + " " + named(o.name) + " in a form Vekra never wrote";
    return described(o);
  }
  return "";
}

std::string own_sql(core::sqlite::Db& db) {
  for (const Object& o : objects(db))
    if (o.type == "view" || o.type == "trigger") return described(o);
  return "";
}

}  // namespace vekra_crawldb
