// What an export reads of a crawl folder, and the CSV writer of its files.
#include <filesystem>

#include "core/csv.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_export/vekra_export.h"
#include "vekra_library/vekra_library.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

// Null gives an empty cell, so a missing value does not appear as a word in the CSV; other values
// take their JSON text form.
std::string cell_text(const Json& v) {
  if (v.is_null()) return "";
  return core::json::text_form(v);
}

// One retired label is enough to answer true, whatever else the cell lists. The cell is cut at
// comma plus space, so "a, b" is tested as "a" and then "b".
bool retired_label(const std::string& cell) {
  for (const auto& label : core::text::split(cell, ", "))
    if (vekra_library::retired(label)) return true;
  return false;
}

}  // namespace

// Gives the tickets in file order, without those whose check is retired, and adds to each a
// "url_list" and a filled "kind". Bad UTF-8, a top level that is not a list, or a kept record
// without "key" throws, so a caller gets the whole list or none of it.
std::vector<Json> tickets_of(const std::string& run) {
  const fs::path dir = fs::path(run) / "tickets";
  const fs::path file = dir / "tickets.json";
  const std::string text = core::fs::read_text(file);
  if (!core::text::is_utf8(text)) throw core::Error("UnicodeDecodeError", file.string() + " is not UTF-8 text");
  const Json list = core::json::parse(text);
  if (!list.is_array()) throw core::Error("TypeError", file.string() + " does not hold a list of tickets");
  std::vector<Json> out;
  for (const Json& rec : list) {
    // The retired test comes before the key test, so a retired record without a key is skipped
    // rather than failing the export. A record that is not an object gets a null check here and
    // throws on the next test.
    const Json check = rec.is_object() && rec.contains("check") ? rec["check"] : Json();
    if (check.is_string() && vekra_library::retired(check.get<std::string>())) continue;
    if (!rec.is_object() || !rec.contains("key")) throw core::Error("KeyError", "'key'");
    Json t = rec;
    Json urls = Json::array();
    const std::string key = rec["key"].is_string() ? rec["key"].get<std::string>() : core::json::text_form(rec["key"]);
    // The URL list is optional: when no bytes come back, the ticket keeps an empty array.
    if (auto bytes = core::fs::try_read(dir / (vekra_templates::ticket_base(key) + ".urls.txt"))) {
      for (const auto& line : core::text::splitlines(core::text::valid_utf8(*bytes)))
        urls.push_back(core::text::strip(line));
    }
    t["url_list"] = std::move(urls);
    // Missing, null and "" all become "Fix"; any other value, even one that is not a string, stays
    // as it is.
    const Json* kind = t.contains("kind") ? &t["kind"] : nullptr;
    if (!kind || kind->is_null() || (kind->is_string() && kind->get<std::string>().empty())) t["kind"] = "Fix";
    out.push_back(std::move(t));
  }
  return out;
}

// Copies a ticket CSV without the rows that carry a retired label and returns the number of data
// rows, the header not counted.
long long ticket_csv(const std::string& src, const std::string& dst) {
  const std::string bytes = core::fs::read_file(src);
  if (!core::text::is_utf8(bytes)) throw core::Error("UnicodeDecodeError", src + " is not UTF-8 text");
  auto rows = core::csv::read(bytes);
  // Every column headed "Labels" is remembered, because a header may repeat the name and a retired
  // label may sit in any of them.
  std::vector<size_t> labels;
  if (!rows.empty())
    for (size_t i = 0; i < rows[0].size(); ++i)
      if (rows[0][i] == "Labels") labels.push_back(i);
  std::vector<Row> kept;
  bool dropped = false;
  for (size_t r = 1; r < rows.size(); ++r) {
    bool out = false;
    // A row may be shorter than the header, so the column index is checked before the cell is
    // read.
    for (size_t c : labels)
      if (c < rows[r].size() && retired_label(rows[r][c])) out = true;
    if (out) {
      dropped = true;
      continue;
    }
    kept.push_back(Row(rows[r].begin(), rows[r].end()));
  }
  // With nothing to drop, the source bytes are written as they are, which keeps their quoting and
  // line ends. An empty file has no header to subtract, hence the separate 0.
  if (!dropped) {
    core::fs::PartFile f(dst);
    f.write(bytes);
    f.commit();
    return rows.empty() ? 0 : static_cast<long long>(rows.size() - 1);
  }
  // rows[0] exists here: dropped is set only inside the loop, which starts at row 1.
  write(dst, std::vector<Json>(rows[0].begin(), rows[0].end()), kept, false);
  return static_cast<long long>(kept.size());
}

std::string stamp(double t) {
  std::string s = core::time::chicago_stamp(t, "%B %d, %Y");
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Drops the zero that pads the day: "March 05, 2024" becomes "March 5, 2024", while "March 10,
    // 2024" keeps its zero because no space stands before it.
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == '0') {
      out += ' ';
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::string site_of(const std::string& run) {
  auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(run));
  vekra_crawldb::settings::count(db);  // a database without settings fails here
  std::string s = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START).value_or("");
  if (s.starts_with("http://")) s.erase(0, 7);
  else if (s.starts_with("https://")) s.erase(0, 8);
  if (auto slash = s.find('/'); slash != std::string::npos) s.resize(slash);
  if (s.starts_with("www.")) s.erase(0, 4);
  return s;
}

void write(const std::string& path, const std::vector<Json>& header, const std::vector<Row>& rows, bool bom) {
  // Written whole under a part name and then renamed, so that a failed
  // write never leaves a cut file under the final name.
  core::fs::PartFile f(path);
  std::string buf;
  if (bom) buf += core::csv::BOM;
  auto line = [&](const std::vector<Json>& cells) {
    std::vector<std::string> texts;
    texts.reserve(cells.size());
    for (const auto& c : cells) texts.push_back(cell_text(c));
    buf += core::csv::row(texts);
    // Emptying the buffer once it passes 1 MiB keeps a large export from being held in memory as
    // one text.
    if (buf.size() > (1 << 20)) {
      f.write(buf);
      buf.clear();
    }
  };
  line(header);
  for (const auto& r : rows) line(r);
  f.write(buf);
  f.commit();
}

// An empty result means the crawl was rendered; export_run relies on that for its "rendering"
// field and for the read-me file.
std::string render_note(const Json& doc) {
  const Json* r = doc.is_object() && doc.contains("rendering") ? &doc["rendering"] : nullptr;
  if (r && r->is_object() && r->contains("on") && core::json::truthy((*r)["on"])) return "";
  std::string n = "0";
  if (doc.is_object() && doc.contains("blocked_by_rendering")) n = core::json::text_form(doc["blocked_by_rendering"]);
  std::string note(RENDER_NOTE);
  // RENDER_NOTE must contain "{n}": without it find returns npos and replace throws
  // std::out_of_range.
  note.replace(note.find("{n}"), 3, n);
  return note;
}

}  // namespace vekra_export
