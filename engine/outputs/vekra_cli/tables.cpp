// The tool's views and their three written forms: the aligned table, CSV
// and JSON; the number texts they show.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/csv.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/text.h"
#include "vekra_cli/vekra_cli.h"

namespace vekra_cli {

// Turns JSON rows into an aligned table, CSV or JSON and writes the result to a sink. A caller
// picks a column list by view name, then emit feeds the rows through a RowWriter, which branches
// on the format at each row and again at finish. CSV and JSON rows reach the sink as they come,
// while table rows are held until their widths are known, then shrunk to the terminal and written.
// Table cells pass through n and shown, CSV cells through cell, so thousands separators appear in
// tables but not in CSV numbers.
const std::map<std::string, Columns>& COLS() {
  // The key finds the field in a row and heads the CSV column; the label heads the table only. A
  // static map keeps the returned references valid, which matters because RowWriter stores its
  // columns by reference.
  static const std::map<std::string, Columns> cols = {
      {"pages",
       {{"url", "Address", false},
        {"status", "Status", true},
        {"content_type", "Content type", false},
        {"size", "Bytes", true},
        {"inlinks", "Inlinks", true},
        {"title", "Title", false}}},
      {"findings",
       {{"check_id", "Check", false},
        {"type", "Type", false},
        {"url", "Address", false},
        {"evidence", "Evidence", false}}},
      {"tickets",
       {{"state", "State", false},
        {"severity", "Severity", false},
        {"check_id", "Check", false},
        {"template", "Template", false},
        {"urls", "URLs", true},
        {"summary", "Summary", false}}},
      {"alerts",
       {{"severity", "Severity", false},
        {"rule", "Rule", false},
        {"url", "Address", false},
        {"before", "Before", false},
        {"after", "After", false}}},
  };
  return cols;
}

const std::map<std::string, std::string>& SEV() {
  // Two severities share the word Review, so a word cannot be mapped back to one severity.
  static const std::map<std::string, std::string> sev = {
      {"fail", "Fix"}, {"review", "Review"}, {"advisory", "Review"}, {"optional", "Optional"}};
  return sev;
}

// ---- Sinks ----

void FdSink::write(std::string_view text) {
  if (gone_) return;
  std::string safe;
  // Tabs and line ends are kept here because a whole table or message passes through; shown,
  // applied to single cells, keeps none of them.
  if (screen_) safe = core::text::printable(text, {.keep = "\t\r\n"});
  std::string_view s = screen_ ? std::string_view(safe) : text;
  // A write may take only part of the text, so the loop drops what was accepted and sends the
  // rest.
  while (!s.empty()) {
    const ssize_t w = ::write(fd_, s.data(), s.size());
    if (w < 0) {
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      if (messages_) {
        gone_ = true;
        return;
      }
      if (errno == EPIPE) throw BrokenPipe{};
      throw core::Error("OSError", std::string("cannot write the output: ") + std::strerror(errno));
    }
    s.remove_prefix(static_cast<size_t>(w));
  }
}

Sink& out() {
  static FdSink s(1, true);
  return s;
}

Sink& err() {
  static FdSink s(2, true, true);
  return s;
}

// ---- Texts ----

std::string cell(const Json& v) {
  if (v.is_null()) return "";
  return core::json::text_form(v);
}

namespace {

// Commas between groups of three digits of the leading digits of s.
std::string grouped(const std::string& s) {
  size_t start = s[0] == '-' ? 1 : 0, end = start;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  std::string out = s.substr(0, start);
  // A comma goes before each digit that has a multiple of three digits from itself to the end of
  // the run: "-1234.5" has start 1 and end 5, so i = 2 gives "-1,234.5".
  for (size_t i = start; i < end; ++i) {
    if (i > start && (end - i) % 3 == 0) out += ',';
    out += s[i];
  }
  return out + s.substr(end);
}

}  // namespace

std::string n(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_integer()) return core::text::group_thousands(v.get<int64_t>());
  if (v.is_number_unsigned()) return grouped(std::to_string(v.get<uint64_t>()));
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    const std::string r = core::json::float_repr(d);
    return r.find('e') != std::string::npos ? r : grouped(r);
  }
  if (v.is_string()) return v.get<std::string>();
  return core::json::text_form(v);
}

std::string share(const Json& a, const Json& b) {
  // A null or zero b ends here, before the division. Only b is tested, so a has to be a number.
  if (!b.is_number() || b.get<double>() == 0) return "n/a";
  // In the default rounding mode halves go to the even number: 1 of 8 is 12.5 and gives 12%, 3 of
  // 8 is 37.5 and gives 38%.
  const double pct = std::nearbyint(a.get<double>() / b.get<double>() * 100);
  return std::to_string(static_cast<long long>(pct)) + "%";
}

std::string shown(std::string_view s) { return core::text::printable(s); }

// ---- The table ----

std::vector<size_t> fit(std::vector<size_t> w, size_t terminal) {
  if (w.empty()) return w;
  // Two spaces separate neighbouring columns. The sum is signed because a narrow terminal with
  // many columns can leave less than zero.
  const long long room = static_cast<long long>(terminal) - 2 * static_cast<long long>(w.size() - 1);
  for (;;) {
    long long sum = 0;
    for (size_t x : w) sum += static_cast<long long>(x);
    auto widest = std::max_element(w.begin(), w.end());  // the leftmost of equals
    // Widths 30 and 20 on a 40-column terminal have room for 38: the first drops to 20, then each
    // loses one, ending at 19 and 19. Once no column exceeds 12 the table may stay wider than the
    // terminal.
    if (sum <= room || *widest <= 12) break;
    --*widest;
  }
  return w;
}

size_t terminal_width() {
  winsize ws{};
  // A terminal can report zero columns, which counts as unknown and falls through to the default.
  if (::isatty(1) && ::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 160;
}

namespace {

// The first `width` characters of s, the last of them an ellipsis when s is longer.
std::string cut(const std::string& s, size_t width) {
  if (core::text::length(s) <= width) return s;
  std::string out;
  size_t i = 0, kept = 0;
  // One place is reserved for the ellipsis: "abcdef" at width 4 keeps "abc" and adds it. Width 0
  // gives an empty text.
  while (i < s.size() && kept + 1 < width) {
    size_t len = 1;
    core::text::decode_one(s, i, len);
    out.append(s, i, len);
    i += len;
    ++kept;
  }
  return width ? out + "\xE2\x80\xA6" : out;
}

std::string line(const std::vector<std::string>& texts, const Columns& cols, const std::vector<size_t>& w) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string t = cut(texts[i], w[i]);
    // Padding counts characters, not bytes, so accented text lines up. The min keeps the unsigned
    // subtraction from wrapping.
    const std::string pad(w[i] - std::min(w[i], core::text::length(t)), ' ');
    if (i) out += "  ";
    out += cols[i].right ? pad + t : t + pad;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\n";
}

}  // namespace

namespace {

// A row's shown texts under the columns, each column's width grown to hold them.
std::vector<std::string> row_texts(const Columns& cols, const Json& r, std::vector<size_t>& w) {
  std::vector<std::string> texts;
  texts.reserve(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    auto it = r.is_object() ? r.find(cols[i].key) : r.end();
    // A row that is no object, or lacks the field, gives an empty cell. The width is measured
    // after shown, on the text that will be printed.
    texts.push_back(shown(r.is_object() && it != r.end() ? n(*it) : ""));
    w[i] = std::max(w[i], core::text::length(texts.back()));
  }
  return texts;
}

std::vector<size_t> label_widths(const Columns& cols) {
  std::vector<size_t> w;
  for (const auto& c : cols) w.push_back(core::text::length(c.label));
  return w;
}

void write_table(const Columns& cols, const std::vector<std::vector<std::string>>& cells, std::vector<size_t> w,
                 Sink& to, size_t terminal) {
  // From here w holds the fitted widths, which the headings, the rule and the rows must share to
  // line up.
  w = fit(std::move(w), terminal ? terminal : terminal_width());
  std::vector<std::string> labels;
  for (const auto& c : cols) labels.push_back(shown(c.label));
  std::string text = line(labels, cols, w);
  for (size_t i = 0; i < w.size(); ++i) text += (i ? "  " : "") + std::string(w[i], '-');
  text += "\n";
  to.write(text);
  for (const auto& c : cells) to.write(line(c, cols, w));
}

}  // namespace

void table(const Columns& cols, const std::vector<Json>& rows, Sink& to, size_t terminal) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  std::vector<size_t> w = label_widths(cols);
  // Each call may widen w, so nothing can be written until the last row has been through.
  for (const auto& r : rows) cells.push_back(row_texts(cols, r, w));
  write_table(cols, cells, std::move(w), to, terminal);
}

// ---- CSV and JSON ----

namespace {

// A row as a file holds it: every text with the control characters (C0
// but tab and line ends, C1) and bidirectional controls of a site's values
// dropped, as the workbooks and CSV files hold them.
void clean_texts(Json& v) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (core::text::file_text_changes(s)) v = core::text::file_text(s);
  } else if (v.is_structured()) {
    // Recurses into the values of arrays and objects, so nested texts are cleaned too.
    for (auto& x : v) clean_texts(x);
  }
}

}  // namespace

void RowWriter::add(const Json& r) {
  if (format_ == "csv") {
    // The header is written once, and later rows are looked up by these names, so every line has
    // the same number of fields.
    if (!started_) {
      for (const auto& c : cols_) names_.push_back(c.key);
      if (r.is_object())
        for (auto it = r.begin(); it != r.end(); ++it)
          if (std::find(names_.begin(), names_.end(), it.key()) == names_.end()) names_.push_back(it.key());
      to_.write(core::csv::row(names_));
    }
    std::vector<std::string> cells(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) {
      auto it = r.is_object() ? r.find(names_[i]) : r.end();
      cells[i] = r.is_object() && it != r.end() ? cell(*it) : "";
    }
    to_.write(core::csv::row(cells));
  } else if (format_ == "json") {
    // Cleaning works in place, so it needs a copy of the caller's row.
    Json clean = r;
    clean_texts(clean);
    const std::string one = core::json::dumps_indent(clean, 1, false);
    // The separator goes before a row, not after it, so no comma is left hanging when finish
    // closes the array.
    std::string text = started_ ? ",\n " : "[\n ";
    for (char c : one) {
      text += c;
      // Line breaks inside JSON strings are escaped, so each one met here is layout; the extra
      // space nests the row inside the array.
      if (c == '\n') text += ' ';
    }
    to_.write(text);
  } else {
    // Widths start from the headings, so a column is at least as wide as its label before fitting.
    if (!started_) widths_ = label_widths(cols_);
    cells_.push_back(row_texts(cols_, r, widths_));
  }
  started_ = true;
  ++rows_;
}

// Call once, after the last add. With no rows, CSV still gets its header, JSON an empty array, and
// the table its headings and rule.
void RowWriter::finish() {
  if (format_ == "csv") {
    if (!started_) {
      std::vector<std::string> names;
      for (const auto& c : cols_) names.push_back(c.key);
      to_.write(core::csv::row(names));
    }
  } else if (format_ == "json") {
    to_.write(started_ ? "\n]\n" : "[]\n");
  } else {
    write_table(cols_, cells_, started_ ? widths_ : label_widths(cols_), to_, 0);
  }
}

void emit(const std::vector<Json>& rows, const Columns& cols, std::string_view format, Sink& to) {
  RowWriter w(cols, format, to);
  for (const auto& r : rows) w.add(r);
  w.finish();
}

std::string emit_text(const std::vector<Json>& rows, const Columns& cols, std::string_view format) {
  StringSink s;
  emit(rows, cols, format, s);
  return s.text;
}

void emit(const std::vector<Json>& rows, const Columns& cols, std::string_view format, std::ostream& to) {
  // The whole text is built first, so an exception while formatting leaves the stream untouched.
  const std::string text = emit_text(rows, cols, format);
  to.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace vekra_cli
