/*
 * Reads and writes a crawl's settings table and words the messages about bad settings and
 * unfinished steps. The type of the key picks the overload: put turns the value into text and
 * hands it to store, get fetches the text through text_of and parses it back. A number whose text
 * does not parse reads as none, the same as a missing key. The bulk readers go round the typed
 * keys and differ in how they hand back a NULL.
 */
#include <charconv>

#include "core/json.h"
#include "core/text.h"
#include "vekra_crawldb/settings.h"

namespace vekra_crawldb::settings {

namespace {

// Shares its name with the header's template; a bare string_view picks this one, since a plain
// function wins over a template on an equal match.
std::optional<std::string> text_of(core::sqlite::Db& db, std::string_view name) {
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", name);
}

void store(core::sqlite::Db& db, std::string_view name, std::string_view value) {
  db.run("INSERT OR REPLACE INTO settings VALUES(?,?)", name, value);
}

// The rows of a query of keys and values, those whose key is text.
std::vector<std::pair<std::string, core::sqlite::Value>> values_of(core::sqlite::Db& db, std::string_view sql) {
  std::vector<std::pair<std::string, core::sqlite::Value>> out;
  auto q = db.prepare(sql);
  while (q.step())
    if (q.type(0) == core::sqlite::Type::Text) out.emplace_back(q.text(0), q.value(1));
  return out;
}

}  // namespace

std::string real_text(double v) { return core::json::float_repr(v); }

std::optional<std::string> get(core::sqlite::Db& db, Text key) { return text_of(db, key.name); }

std::optional<double> get(core::sqlite::Db& db, Real key) {
  const auto t = text_of(db, key.name);
  if (!t || t->empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), v);
  // Both tests are needed: "3.0x" parses as 3.0 without an error, and only the end pointer shows
  // the x left over. from_chars skips no leading space, so " 3" fails too.
  if (ec != std::errc() || end != t->data() + t->size()) return std::nullopt;
  return v;
}

std::optional<int64_t> get(core::sqlite::Db& db, Count key) {
  const auto t = text_of(db, key.name);
  if (!t || t->empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), v);
  // "3.0" stops at the point with 3 read, so it is none rather than 3; a number past the range of
  // int64_t sets ec and is none as well.
  if (ec != std::errc() || end != t->data() + t->size()) return std::nullopt;
  return v;
}

// A missing key compares unequal to "1", so it reads as unset, and so does any other text, such as
// "0".
bool get(core::sqlite::Db& db, Flag key) { return text_of(db, key.name) == "1"; }

std::map<std::string, std::string> all(core::sqlite::Db& db) {
  std::map<std::string, std::string> s;
  for (const auto& row : db.query("SELECT key, value FROM settings")) {
    const auto* k = std::get_if<std::string>(&row[0]);
    if (!k) continue;
    const auto* v = std::get_if<std::string>(&row[1]);
    // Any value not held as text becomes empty here, not only a NULL.
    s[*k] = v ? *v : "";
  }
  return s;
}

std::vector<std::pair<std::string, core::sqlite::Value>> values(core::sqlite::Db& db) {
  return values_of(db, "SELECT key, value FROM settings");
}

std::vector<std::pair<std::string, std::optional<std::string>>> texts(core::sqlite::Db& db) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  auto q = db.prepare("SELECT key, value FROM settings");
  while (q.step())
    if (q.type(0) == core::sqlite::Type::Text) out.emplace_back(q.text(0), q.opt_text(1));
  return out;
}

std::vector<std::pair<std::string, core::sqlite::Value>> source_values(core::sqlite::Db& db) {
  return values_of(db, "SELECT key, value FROM settings WHERE key LIKE 'source_%'");
}

// The names are views into strings that keys owns, so they outlive the temporary Text and Flag
// objects they are taken from.
void erase(core::sqlite::Db& db, const SourceKeys& keys) {
  db.run("DELETE FROM settings WHERE key IN (?, ?, ?, ?)", keys.status().name, keys.file().name, keys.failed().name,
         keys.capped().name);
}

int64_t count(core::sqlite::Db& db) { return db.scalar<int64_t>("SELECT count(*) FROM settings").value_or(0); }

// The key's type decides the text: 40 under a Real is stored as "40.0", 5000 under a Count as
// "5000".
void put(core::sqlite::Db& db, Text key, std::string_view value) { store(db, key.name, value); }
void put(core::sqlite::Db& db, Real key, double value) { store(db, key.name, real_text(value)); }
void put(core::sqlite::Db& db, Count key, int64_t value) { store(db, key.name, std::to_string(value)); }
void put(core::sqlite::Db& db, Flag key) { store(db, key.name, "1"); }

namespace {

// The value as the sentence quotes it: valid UTF-8, at most 80 characters.
std::string quoted(std::string_view value) {
  std::string v = core::text::cut(core::text::valid_utf8(value), 80);
  return "\"" + v + "\"";
}

}  // namespace

// kind brings its own article: with key rps, value fast and kind "a number" the text runs: its
// setting rps holds "fast", which is not a number. The getters above return none instead of
// throwing this.
BadSetting::BadSetting(std::string_view crawl, std::string_view key, std::string_view value, std::string_view kind)
    : core::Error("ValueError", "The crawl " + std::string(crawl) + " can't be read: its setting " + std::string(key) +
                                    " holds " + quoted(value) + ", which is not " + std::string(kind) +
                                    ", so the crawl was changed outside Vekra; delete that crawl folder or put back "
                                    "a copy Vekra made.") {
  set_told();
}

std::string checks_again(std::string_view run) {
  return "`vekra resume " + std::string(run) + "` (or Run the Checks in the window) runs the checks again";
}

std::string held_findings_note(std::string_view run, bool stopped) {
  return std::string(stopped ? "The checks were stopped before they finished"
                             : "The checks did not finish (they failed or were ended)") +
         ", so the findings shown are those the crawl's database holds, an earlier run's or a part, not all of its "
         "flags: " +
         checks_again(run);
}

std::string failed_step_sentence(std::string_view step, std::string_view run) {
  // Without a run name there is no resume command to quote, so only the window's way is given.
  const std::string way = run.empty() ? std::string(": run the checks again with Run the Checks on the crawl in Vekra")
                                      : ": " + checks_again(run);
  // Any step but "tickets", an unknown one included, gets the sentence about the checks.
  if (step == "tickets")
    return "The tickets step did not finish (it failed or was ended), so the crawl has no tickets" + way;
  return "The checks did not finish (they failed or were ended), so the crawl's flags and tickets are not all there" +
         way;
}

}  // namespace vekra_crawldb::settings
