// Two saved workbooks compared cell by cell, for the tests that build one
// workbook by two paths: the sheets in their order; every cell's text and
// whether it is a number (core::xlsx); every cell's style, as the style
// table's XML of its font, fill, border, number format and alignment (so
// two files whose style tables are numbered differently still compare
// equal); the hyperlinks; and the rest of each sheet's XML besides its cell
// data (widths, merges, filters, conditional formats, validations, panes),
// the workbook part, drawings, charts and comments byte for byte.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/xlsx.h"
#include "core/zip.h"

namespace vekra_test {

namespace compare_detail {

inline std::map<std::string, std::string> parts(const std::string& bytes) {
  std::map<std::string, std::string> out;
  for (core::zip::Member& m : core::zip::read(bytes, [](const std::string&) { return true; }, core::zip::DEFAULT_CAP, "workbook"))
    out[m.name] = std::move(m.data);
  return out;
}

// The elements of one list of styles.xml ("fonts", "fills", ...), in order.
inline std::vector<std::string> elements(const std::string& styles, const std::string& list, const std::string& item) {
  std::vector<std::string> out;
  const size_t a = styles.find("<" + list);
  if (a == std::string::npos) return out;
  const size_t b = styles.find("</" + list + ">", a);
  const std::string body = styles.substr(a, b == std::string::npos ? std::string::npos : b - a);
  const std::regex one("<" + item + "(?: [^>]*)?(?:/>|>[\\s\\S]*?</" + item + ">)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), one); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

inline std::string attr(const std::string& element, const std::string& name) {
  std::smatch m;
  if (std::regex_search(element, m, std::regex(" " + name + "=\"([^\"]*)\""))) return m[1];
  return "";
}

// Each cell style of the workbook as the XML it stands for.
inline std::vector<std::string> cell_styles(const std::string& styles) {
  const auto fonts = elements(styles, "fonts", "font"), fills = elements(styles, "fills", "fill"),
             borders = elements(styles, "borders", "border"), formats = elements(styles, "numFmts", "numFmt");
  std::map<std::string, std::string> code;
  for (const std::string& f : formats) code[attr(f, "numFmtId")] = attr(f, "formatCode");
  auto pick = [](const std::vector<std::string>& v, const std::string& id) {
    const size_t i = id.empty() ? 0 : std::stoul(id);
    return i < v.size() ? v[i] : std::string();
  };
  std::vector<std::string> out;
  for (const std::string& xf : elements(styles, "cellXfs", "xf")) {
    const std::string nf = attr(xf, "numFmtId");
    std::smatch m;
    std::string inner;
    if (std::regex_search(xf, m, std::regex(">([\\s\\S]*)</xf>"))) inner = m[1];
    out.push_back(pick(fonts, attr(xf, "fontId")) + pick(fills, attr(xf, "fillId")) +
                  pick(borders, attr(xf, "borderId")) + "fmt:" + (code.count(nf) ? code[nf] : nf) + inner);
  }
  return out;
}

// The cells of a sheet's XML with their styles as XML, by cell name.
inline std::map<std::string, std::string> styled(const std::string& sheet, const std::vector<std::string>& styles) {
  std::map<std::string, std::string> out;
  const std::regex cell("<c r=\"([A-Z]+[0-9]+)\"([^>]*)>");
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell); it != std::sregex_iterator(); ++it) {
    const std::string s = attr((*it)[2].str(), "s");
    const size_t i = s.empty() ? 0 : std::stoul(s);
    out[(*it)[1]] = i < styles.size() ? styles[i] : "?" + s;
  }
  return out;
}

inline std::string without_cells(const std::string& sheet) {
  const size_t a = sheet.find("<sheetData"), b = sheet.find("</sheetData>");
  if (a == std::string::npos || b == std::string::npos) return sheet;
  return sheet.substr(0, a) + sheet.substr(b);
}

}  // namespace compare_detail

// The first difference between the workbooks of files a and b, in words;
// empty when they are the same.
inline std::string workbook_difference(const std::filesystem::path& a, const std::filesystem::path& b) {
  namespace cd = compare_detail;
  const std::string ab = core::fs::read_file(a), bb = core::fs::read_file(b);
  const auto sa = core::xlsx::read(ab, a.string()), sb = core::xlsx::read(bb, b.string());
  if (sa.size() != sb.size()) return "sheets: " + std::to_string(sa.size()) + " and " + std::to_string(sb.size());
  for (size_t i = 0; i < sa.size(); ++i) {
    const auto &x = sa[i], &y = sb[i];
    if (x.title != y.title) return "sheet " + std::to_string(i + 1) + ": " + x.title + " and " + y.title;
    if (x.rows.size() != y.rows.size()) return x.title + ": rows " + std::to_string(x.rows.size()) + " and " + std::to_string(y.rows.size());
    for (size_t r = 0; r < x.rows.size(); ++r) {
      if (x.rows[r].number != y.rows[r].number || x.rows[r].cells != y.rows[r].cells)
        return x.title + ": row " + std::to_string(x.rows[r].number);
    }
    if (x.links != y.links) return x.title + ": links";
  }
  const auto pa = cd::parts(ab), pb = cd::parts(bb);
  const auto ya = cd::cell_styles(pa.count("xl/styles.xml") ? pa.at("xl/styles.xml") : ""),
             yb = cd::cell_styles(pb.count("xl/styles.xml") ? pb.at("xl/styles.xml") : "");
  for (const auto& [name, data] : pa) {
    const bool sheet = name.rfind("xl/worksheets/sheet", 0) == 0;
    const bool whole = name == "xl/workbook.xml" || name.rfind("xl/drawings/", 0) == 0 ||
                       name.rfind("xl/charts/", 0) == 0 || name.rfind("xl/comments", 0) == 0 ||
                       name.rfind("xl/worksheets/_rels/", 0) == 0;
    if (!sheet && !whole) continue;
    auto other = pb.find(name);
    if (other == pb.end()) return name + ": only in the first";
    if (whole && data != other->second) return name;
    if (sheet) {
      if (cd::without_cells(data) != cd::without_cells(other->second)) return name + " besides its cells";
      if (cd::styled(data, ya) != cd::styled(other->second, yb)) return name + ": cell styles";
    }
  }
  for (const auto& [name, data] : pb)
    if ((name.rfind("xl/worksheets/", 0) == 0 || name.rfind("xl/charts/", 0) == 0) && !pa.count(name))
      return name + ": only in the second";
  return "";
}

}  // namespace vekra_test
