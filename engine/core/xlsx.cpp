#include "core/xlsx.h"

#include <libxml/xmlreader.h>

#include <date/date.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/errors.h"
#include "core/json.h"
#include "core/regex.h"
#include "core/text.h"

namespace core::xlsx {

namespace {

// ---- the streaming XML reader -------------------------------------------------

class Reader {
 public:
  Reader(std::string_view xml, std::string_view part, std::string_view label) : part_(part), label_(label) {
    r_ = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!r_) fail();
    // Parse errors are kept for the message instead of going to standard error.
    xmlTextReaderSetStructuredErrorHandler(
        r_,
        [](void* self, xmlErrorPtr e) {
          if (e && e->message) static_cast<Reader*>(self)->why_ = core::text::strip(e->message);
        },
        this);
  }
  ~Reader() {
    if (r_) xmlFreeTextReader(r_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next node; false at the end.
  bool next() {
    int rc = xmlTextReaderRead(r_);
    if (rc < 0) fail();
    return rc == 1;
  }
  int type() const { return xmlTextReaderNodeType(r_); }
  bool start() const { return type() == XML_READER_TYPE_ELEMENT; }
  bool end() const { return type() == XML_READER_TYPE_END_ELEMENT; }
  bool empty() const { return xmlTextReaderIsEmptyElement(r_) == 1; }
  bool text() const {
    int t = type();
    return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
           t == XML_READER_TYPE_WHITESPACE;
  }
  int depth() const { return xmlTextReaderDepth(r_); }
  std::string_view name() const {
    const xmlChar* n = xmlTextReaderConstLocalName(r_);
    return n ? reinterpret_cast<const char*>(n) : "";
  }
  std::string value() const {
    const xmlChar* v = xmlTextReaderConstValue(r_);
    return v ? reinterpret_cast<const char*>(v) : "";
  }
  // The attribute of that local name, in any namespace.
  std::optional<std::string> attr(std::string_view local) const {
    std::optional<std::string> out;
    if (xmlTextReaderMoveToFirstAttribute(r_) != 1) return out;
    do {
      const xmlChar* n = xmlTextReaderConstLocalName(r_);
      if (n && local == reinterpret_cast<const char*>(n)) {
        const xmlChar* v = xmlTextReaderConstValue(r_);
        out = v ? reinterpret_cast<const char*>(v) : "";
        break;
      }
    } while (xmlTextReaderMoveToNextAttribute(r_) == 1);
    xmlTextReaderMoveToElement(r_);
    return out;
  }
  // The text of the element the reader stands on, its <t> descendants only
  // and those outside phonetic runs (<rPh>); the reader ends on its end tag.
  std::string strings() {
    std::string out;
    if (empty()) return out;
    const int d = depth();
    int in_t = 0, in_ph = 0;
    while (next()) {
      if (start()) {
        if (name() == "t" && !empty()) ++in_t;
        if (name() == "rPh" && !empty()) ++in_ph;
      } else if (end()) {
        if (depth() == d) break;
        if (name() == "t" && in_t) --in_t;
        if (name() == "rPh" && in_ph) --in_ph;
      } else if (text() && in_t && !in_ph) {
        out += value();
      }
    }
    return out;
  }
  // The text inside the element the reader stands on; ends on its end tag.
  std::string inner() {
    std::string out;
    if (empty()) return out;
    const int d = depth();
    while (next()) {
      if (end() && depth() == d) break;
      if (text()) out += value();
    }
    return out;
  }

 private:
  [[noreturn]] void fail() {
    const std::string why = why_.empty() ? "not well-formed XML" : why_;
    throw core::Error("InvalidFileException",
                      "the workbook " + label_ + " is damaged: its part " + part_ + " does not read (" + why + ")");
  }
  xmlTextReaderPtr r_ = nullptr;
  std::string part_, label_, why_;
};

// ---- cell references, numbers, dates ----------------------------------------------

size_t column_of(std::string_view ref) {
  size_t c = 0;
  for (char ch : ref) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<size_t>(ch - 'A' + 1);
    if (c > 1u << 20) break;  // past any sheet's last column
  }
  return c == 0 ? SIZE_MAX : c - 1;
}

std::string number_text(double d) {
  if (!std::isfinite(d)) return core::json::float_repr(d);
  if (d == std::floor(d) && std::fabs(d) < 1e300) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  return core::json::float_repr(d);
}

// hh:mm:ss and, when there are any, the microseconds.
std::string clock_text(long long h, long long m, long long s, long long us, bool pad_hours) {
  char buf[64];
  if (pad_hours) std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", h, m, s);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
  std::string out = buf;
  if (us) {
    std::snprintf(buf, sizeof buf, ".%06lld", us);
    out += buf;
  }
  return out;
}

// A count of microseconds as elapsed time: "[-]N day[s], H:MM:SS[.ffffff]".
std::string duration_text(long long us_total) {
  const long long per_day = 86'400'000'000LL;
  long long days = us_total >= 0 ? us_total / per_day : -((-us_total + per_day - 1) / per_day);
  long long rest = us_total - days * per_day;
  long long us = rest % 1'000'000, secs = rest / 1'000'000;
  std::string out;
  if (days) out = std::to_string(days) + (days == 1 || days == -1 ? " day, " : " days, ");
  return out + clock_text(secs / 3600, secs / 60 % 60, secs % 60, us, false);
}

std::string date_text(double v, bool date1904, bool duration) {
  if (!std::isfinite(v) || std::fabs(v) > 3e6) return number_text(v);  // past year 9999: no date
  if (duration) {
    // Read to the microsecond, then to the millisecond when a fraction is left.
    long long us = std::llround(v * 86'400'000'000.0);
    if (us % 1'000'000) {
      long long whole = us >= 0 ? us / 1'000'000 : -((-us + 999'999) / 1'000'000);
      long long frac = us - whole * 1'000'000;
      us = whole * 1'000'000 + std::llround(static_cast<double>(frac) / 1000.0) * 1000;
    }
    return duration_text(us);
  }
  double day = std::floor(v);
  long long ms = std::llround((v - day) * 86'400'000.0);
  if (ms >= 86'400'000) {
    day += 1;
    ms -= 86'400'000;
  }
  const long long us = (ms % 1000) * 1000, secs = ms / 1000;
  if (v >= 0 && v < 1 && day == 0) return clock_text(secs / 3600, secs / 60 % 60, secs % 60, us, true);
  // Serial days count from 1899-12-30; before 1 March 1900 they are one day
  // later, since the serial numbers hold a 29 February 1900 that never was.
  date::sys_days epoch =
      date1904 ? date::sys_days(date::year{1904} / 1 / 1) : date::sys_days(date::year{1899} / 12 / 30);
  if (!date1904 && v > 0 && v < 60) day += 1;
  const date::year_month_day ymd{epoch + date::days{static_cast<long long>(day)}};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u ", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf + clock_text(secs / 3600, secs / 60 % 60, secs % 60, us, true);
}

// The first section of a format code with literal texts, escaped
// characters and bracketed parts other than elapsed-time units taken out.
std::string bare_format(std::string_view format) {
  static const core::regex::Regex strip(R"(\[(?![hms]+\])[^\]]*\]|"[^"]*"|\\.)", core::regex::IGNORECASE);
  std::string first(format.substr(0, format.find(';')));
  return strip.sub(first, "");
}

// ---- the workbook's parts -----------------------------------------------------

struct Book {
  bool date1904 = false;
  std::vector<std::pair<std::string, std::string>> sheets;  // title, part path
  std::vector<std::string> shared;
  std::vector<std::string> formats;  // per cell style: its number format code
};

std::string part_of(const std::string& target) {
  if (target.rfind("/", 0) == 0) return target.substr(1);
  std::string t = target;
  std::string base = "xl/";
  while (t.rfind("../", 0) == 0) {
    t = t.substr(3);
    base = "";
  }
  if (t.rfind("./", 0) == 0) t = t.substr(2);
  return base + t;
}

void read_workbook(Book& b, const std::map<std::string, std::string>& parts, std::string_view label) {
  auto wb = parts.find("xl/workbook.xml");
  if (wb == parts.end())
    throw core::Error("InvalidFileException", "the workbook " + std::string(label) + " lacks its xl/workbook.xml");
  std::map<std::string, std::string> targets;
  if (auto rels = parts.find("xl/_rels/workbook.xml.rels"); rels != parts.end()) {
    Reader r(rels->second, rels->first, label);
    while (r.next())
      if (r.start() && r.name() == "Relationship") targets[r.attr("Id").value_or("")] = r.attr("Target").value_or("");
  }
  Reader r(wb->second, wb->first, label);
  while (r.next()) {
    if (!r.start()) continue;
    if (r.name() == "workbookPr") {
      const std::string f = r.attr("date1904").value_or("");
      b.date1904 = f == "1" || f == "true";
    } else if (r.name() == "sheet") {
      const auto t = targets.find(r.attr("id").value_or(""));
      if (t == targets.end()) continue;  // a sheet without its part is no worksheet of this file
      b.sheets.emplace_back(r.attr("name").value_or(""), part_of(t->second));
    }
  }
}

void read_shared(Book& b, const std::map<std::string, std::string>& parts, std::string_view label) {
  auto ss = parts.find("xl/sharedStrings.xml");
  if (ss == parts.end()) return;
  Reader r(ss->second, ss->first, label);
  while (r.next())
    if (r.start() && r.name() == "si") b.shared.push_back(r.strings());
}

void read_styles(Book& b, const std::map<std::string, std::string>& parts, std::string_view label) {
  auto st = parts.find("xl/styles.xml");
  if (st == parts.end()) return;
  std::map<long long, std::string> custom;
  Reader r(st->second, st->first, label);
  bool in_xfs = false;
  while (r.next()) {
    if (r.start() && r.name() == "numFmt") {
      if (auto id = core::text::parse_int(r.attr("numFmtId").value_or("")))
        custom[*id] = r.attr("formatCode").value_or("");
    } else if (r.start() && r.name() == "cellXfs") {
      in_xfs = !r.empty();
    } else if (r.end() && r.name() == "cellXfs") {
      in_xfs = false;
    } else if (in_xfs && r.start() && r.name() == "xf") {
      const auto id = core::text::parse_int(r.attr("numFmtId").value_or("0")).value_or(0);
      auto c = custom.find(id);
      b.formats.push_back(c != custom.end() ? c->second : std::string(builtin_format(static_cast<int>(id))));
    }
  }
}

// The row number and column of a reference such as "B7" (column from 0);
// none for text that is no reference.
std::optional<std::pair<long, size_t>> cell_of(std::string_view ref) {
  size_t i = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) ++i;
  if (i == 0 || i == ref.size()) return std::nullopt;
  const size_t col = column_of(ref.substr(0, i));
  const auto row = core::text::parse_int(ref.substr(i));
  if (col == SIZE_MAX || col > (1u << 14) || !row || *row < 1) return std::nullopt;
  return std::pair{static_cast<long>(*row), col};
}

struct RawLink {
  std::string ref, location, rel;
};

// The outside addresses of a worksheet part's relationships, by id.
std::map<std::string, std::string> sheet_targets(const std::map<std::string, std::string>& parts,
                                                 const std::string& part, std::string_view label) {
  std::map<std::string, std::string> out;
  const auto slash = part.rfind('/');
  const std::string rels = part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
  auto it = parts.find(rels);
  if (it == parts.end()) return out;
  Reader r(it->second, it->first, label);
  while (r.next())
    if (r.start() && r.name() == "Relationship") out[r.attr("Id").value_or("")] = r.attr("Target").value_or("");
  return out;
}

// Each link given to its cells, the later of two links over a cell winning.
std::vector<Link> place_links(const Sheet& s, const std::vector<RawLink>& raw,
                              const std::map<std::string, std::string>& targets) {
  std::map<std::pair<long, size_t>, Link> at;
  for (const auto& l : raw) {
    const auto colon = l.ref.find(':');
    const auto first = cell_of(std::string_view(l.ref).substr(0, colon));
    const auto last = colon == std::string::npos ? first : cell_of(std::string_view(l.ref).substr(colon + 1));
    if (!first || !last) continue;
    std::string target;
    if (auto t = targets.find(l.rel); !l.rel.empty() && t != targets.end()) target = t->second;
    auto give = [&](long row, size_t col) { at[{row, col}] = Link{row, col, l.location, target}; };
    if (*first == *last) {
      give(first->first, first->second);
      continue;
    }
    for (const auto& row : s.rows) {
      if (row.number < first->first || row.number > last->first) continue;
      for (size_t c = first->second; c <= last->second && c < row.cells.size(); ++c) give(row.number, c);
    }
  }
  std::vector<Link> out;
  out.reserve(at.size());
  for (auto& [k, l] : at) out.push_back(std::move(l));
  return out;
}

Sheet read_sheet_part(const Book& b, const std::string& title, const std::map<std::string, std::string>& parts,
                      const std::string& part, std::string_view label) {
  Sheet s{title, {}, {}};
  const std::string& xml = parts.at(part);
  Reader r(xml, part, label);
  long last_row = 0;
  std::vector<RawLink> raw;
  while (r.next()) {
    if (r.start() && r.name() == "hyperlink") {
      raw.push_back({r.attr("ref").value_or(""), r.attr("location").value_or(""), r.attr("id").value_or("")});
      continue;
    }
    if (!r.start() || r.name() != "row") continue;
    Row row;
    row.number = core::text::parse_int(r.attr("r").value_or("")).value_or(last_row + 1);
    last_row = row.number;
    if (!r.empty()) {
      const int d = r.depth();
      size_t next_col = 0;
      while (r.next()) {
        if (r.end() && r.depth() == d) break;
        if (!r.start() || r.name() != "c") continue;
        size_t col = next_col;
        if (auto ref = r.attr("r")) col = column_of(*ref);
        if (col == SIZE_MAX || col > (1u << 14)) col = next_col;  // a reference past the last column
        next_col = col + 1;
        const std::string t = r.attr("t").value_or("n");
        const auto style = core::text::parse_int(r.attr("s").value_or("0")).value_or(0);
        std::string v, inline_text;
        bool has_v = false;
        if (!r.empty()) {
          const int cd = r.depth();
          while (r.next()) {
            if (r.end() && r.depth() == cd) break;
            if (!r.start()) continue;
            if (r.name() == "v") {
              v = r.inner();
              has_v = true;
            } else if (r.name() == "is") {
              inline_text = r.strings();
            }
          }
        }
        Cell cell;
        if (t == "s") {
          if (auto i = core::text::parse_int(v); i && *i >= 0 && static_cast<size_t>(*i) < b.shared.size())
            cell.text = b.shared[static_cast<size_t>(*i)];
        } else if (t == "inlineStr") {
          cell.text = inline_text;
        } else if (t == "b") {
          cell.text = !has_v || v.empty() ? "" : (v == "1" || v == "true") ? "True" : "False";
        } else if (t == "str" || t == "e") {
          cell.text = v;
        } else if (t == "d") {
          cell.text = v;
          if (cell.text.size() > 10 && cell.text[10] == 'T') cell.text[10] = ' ';
          if (!cell.text.empty() && cell.text.back() == 'Z') cell.text.pop_back();
        } else if (has_v && !v.empty()) {
          const auto num = core::text::parse_number(v);
          if (!num) {
            cell.text = v;
          } else {
            const std::string& f = style >= 0 && static_cast<size_t>(style) < b.formats.size()
                                       ? b.formats[static_cast<size_t>(style)]
                                       : "";
            cell.text = value_text(*num, f, b.date1904);
            cell.number = !is_date_format(f);
          }
        }
        if (row.cells.size() <= col) row.cells.resize(col + 1);
        row.cells[col] = std::move(cell);
      }
    }
    s.rows.push_back(std::move(row));
  }
  if (!raw.empty()) s.links = place_links(s, raw, sheet_targets(parts, part, label));
  return s;
}

}  // namespace

std::string_view builtin_format(int id) {
  switch (id) {
    case 14:
      return "mm-dd-yy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "m/d/yy h:mm";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mmss.0";
    default:
      return "";
  }
}

bool is_date_format(std::string_view format) {
  if (format.empty() || core::text::ascii_iequals(format, "General")) return false;
  static const core::regex::Regex shows(R"((?<![_\\])[dmhysDMHYS])");
  const std::string f = bare_format(format);
  return shows.search(f).has_value();
}

bool is_duration_format(std::string_view format) {
  static const core::regex::Regex elapsed(R"(\[[hms]+\])", core::regex::IGNORECASE);
  const std::string first(format.substr(0, format.find(';')));
  return elapsed.search(first).has_value();
}

std::string value_text(double v, std::string_view format, bool date1904) {
  if (!is_date_format(format)) return number_text(v);
  return date_text(v, date1904, is_duration_format(format));
}

std::vector<Sheet> read(std::string_view bytes, std::string_view label, std::size_t cap,
                        const std::function<bool(const std::string& title)>& want) {
  std::map<std::string, std::string> parts;
  for (auto& m : zip::read(
           bytes, [](const std::string& n) { return n.rfind("xl/", 0) == 0; }, cap, label))
    parts.emplace(std::move(m.name), std::move(m.data));
  Book b;
  read_workbook(b, parts, label);
  read_shared(b, parts, label);
  read_styles(b, parts, label);
  std::vector<Sheet> out;
  for (const auto& [title, part] : b.sheets) {
    if (want && !want(title)) continue;
    auto p = parts.find(part);
    if (p == parts.end()) continue;  // a chart sheet or a missing part: no rows to read
    if (p->first.find("worksheets/") == std::string::npos) continue;
    out.push_back(read_sheet_part(b, title, parts, p->first, label));
  }
  return out;
}

}  // namespace core::xlsx
