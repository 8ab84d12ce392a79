/*
 * Reads one named worksheet of an .xlsx workbook into rows of cell text. The zip's xl/ entries are
 * loaded into memory first. The sheet name then leads to a relationship id, and that id to the
 * part holding the cells. Each cell is turned into text by its declared type, with shared strings
 * looked up by position. A missing part or damaged zip ends in an "OSError", an unknown sheet in a
 * "KeyError".
 */
#include "vekra_checks/xlsx.h"

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <memory>

#include "core/errors.h"
#include "core/html.h"
#include "core/text.h"

namespace vekra_checks {

namespace {

// Keys are full entry names such as "xl/workbook.xml"; when a name occurs twice, emplace keeps the
// first. The unique_ptr frees the archive on the throwing paths too.
std::map<std::string, std::string> read_zip(const std::filesystem::path& path) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), path.string().c_str(), 1 << 16) != ARCHIVE_OK)
    throw core::Error("OSError", "cannot read the workbook " + path.string() + ": " +
                                     (archive_error_string(a.get()) ? archive_error_string(a.get()) : "unreadable"));
  std::map<std::string, std::string> files;
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
    std::string name = archive_entry_pathname(e);
    if (name.rfind("xl/", 0) != 0) continue;
    std::string data;
    char buf[1 << 16];
    la_ssize_t n;
    while ((n = archive_read_data(a.get(), buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    if (n < 0) throw core::Error("OSError", "the workbook " + path.string() + " is damaged");
    files.emplace(std::move(name), std::move(data));
  }
  // Any result but ARCHIVE_OK ends the loop, so a mere warning on a header also counts as damage.
  if (rc != ARCHIVE_EOF) throw core::Error("OSError", "the workbook " + path.string() + " is damaged");
  return files;
}

// Rich text is split into several t elements, one per run, so they are joined in document order.
std::string all_text(core::html::Node n) {
  std::string s;
  for (auto& t : n.xpath(".//*[local-name()='t']")) s += t.text_content();
  return s;
}

// Zero-based column of a cell reference, read as base 26 with A as 1: "AB12" gives 1*26+2 = 28, so
// 27. The digits end the loop.
size_t column_of(std::string_view ref) {
  size_t c = 0;
  for (char ch : ref) {
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<size_t>(ch - 'A' + 1);
  }
  return c == 0 ? 0 : c - 1;
}

std::string number_text(const std::string& v) {
  const auto parsed = core::text::parse_number(v);
  if (!parsed) return v;
  const double d = *parsed;
  // The range test comes first because casting an outsized double to long long is undefined. "3.0"
  // becomes "3", while 2.5 goes on to 17 digits, enough to restore the same double.
  if (d < 1e15 && d > -1e15 && d == static_cast<double>(static_cast<long long>(d)))
    return std::to_string(static_cast<long long>(d));
  return core::text::format_g(d, 17);
}

}  // namespace

std::vector<std::vector<std::string>> read_sheet(const std::filesystem::path& path, std::string_view sheet) {
  auto files = read_zip(path);
  auto get = [&](const std::string& n) -> const std::string& {
    auto it = files.find(n);
    if (it == files.end()) throw core::Error("OSError", "the workbook " + path.string() + " lacks " + n);
    return it->second;
  };
  auto wb = core::html::Document::xml(get("xl/workbook.xml"));
  std::string rid;
  for (auto& s : wb.xpath("//*[local-name()='sheet']"))
    if (s.get("name").value_or("") == sheet)
      for (auto& [k, v] : s.attributes())
        if (k == "id") rid = v;
  if (rid.empty()) throw core::Error("KeyError", "Worksheet " + std::string(sheet) + " does not exist.");
  std::string target;
  auto rels = core::html::Document::xml(get("xl/_rels/workbook.xml.rels"));
  for (auto& r : rels.xpath("//*[local-name()='Relationship']"))
    if (r.get("Id").value_or("") == rid) target = r.get("Target").value_or("");
  // "/xl/worksheets/sheet1.xml" only loses its slash; "worksheets/sheet1.xml" is relative to xl/
  // and gets that prefix.
  if (target.rfind("/", 0) == 0) target = target.substr(1);
  else target = "xl/" + target;
  std::vector<std::string> shared;
  if (files.count("xl/sharedStrings.xml")) {
    auto ss = core::html::Document::xml(files["xl/sharedStrings.xml"]);
    for (auto& si : ss.xpath("/*/*[local-name()='si']")) shared.push_back(all_text(si));
  }
  auto ws = core::html::Document::xml(get(target));
  std::vector<std::vector<std::string>> out;
  bool first = true;
  for (auto& row : ws.xpath("//*[local-name()='sheetData']/*[local-name()='row']")) {
    auto cells = row.xpath("*[local-name()='c']");
    // Only the first row element can be the heading, and only if numbered 1 or unnumbered; a sheet
    // starting at row 3 keeps that row.
    bool heading = first && row.get("r").value_or("1") == "1";
    first = false;
    if (heading || cells.empty()) continue;
    std::vector<std::string> vals;
    size_t next = 0;
    for (auto& c : cells) {
      // Cells left out of the file leave gaps: A2 and C2 give three values, the middle one empty.
      // A cell without a reference follows its predecessor.
      size_t col = c.has("r") ? column_of(*c.get("r")) : next;
      next = col + 1;
      std::string t = c.get("t").value_or("n");
      std::string v;
      auto vs = c.xpath("*[local-name()='v']");
      std::string raw = vs.empty() ? "" : vs[0].text_content();
      if (t == "s") {
        // An empty or non-numeric index makes stoul throw, and the cell stays empty.
        try {
          size_t i = std::stoul(raw);
          v = i < shared.size() ? shared[i] : "";
        } catch (const std::exception&) {
        }
      } else if (t == "inlineStr") {
        v = all_text(c);
      } else if (t == "b") {
        v = raw == "1" ? "True" : raw.empty() ? "" : "False";
      } else if (t == "str" || t == "e") {
        v = raw;
      } else {
        v = raw.empty() ? "" : number_text(raw);
      }
      if (vals.size() <= col) vals.resize(col + 1);
      vals[col] = std::move(v);
    }
    out.push_back(std::move(vals));
  }
  return out;
}

}  // namespace vekra_checks
