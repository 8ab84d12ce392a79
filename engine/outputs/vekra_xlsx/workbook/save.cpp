// The one write of a workbook model through libxlsxwriter.
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <xlsxwriter/xmlwriter.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/zip.h"
#include "vekra_xlsx/workbook/workbook.h"

namespace vekra_workbook {

namespace {

namespace fs = std::filesystem;

lxw_color_t rgb(const std::string& hex) {
  return static_cast<lxw_color_t>(std::strtoul(hex.c_str(), nullptr, 16));
}

[[noreturn]] void refused(const std::string& what, lxw_error e) {
  throw core::Error("OSError", "the workbook writer refused " + what + ": " + lxw_strerror(e));
}

void check(lxw_error e, const std::string& what) {
  if (e != LXW_NO_ERROR) refused(what, e);
}

struct Range {
  lxw_row_t r1, r2;
  lxw_col_t c1, c2;
};
Range range_of(const std::string& a1) {
  const std::string first = a1.substr(0, a1.find(':'));
  const std::string last = a1.find(':') == std::string::npos ? first : a1.substr(a1.find(':') + 1);
  return {lxw_name_to_row(first.c_str()), lxw_name_to_row(last.c_str()), lxw_name_to_col(first.c_str()),
          lxw_name_to_col(last.c_str())};
}

uint8_t criterion(const std::string& op) {
  if (op == "between") return LXW_CONDITIONAL_CRITERIA_BETWEEN;
  if (op == "notBetween") return LXW_CONDITIONAL_CRITERIA_NOT_BETWEEN;
  if (op == "greaterThan") return LXW_CONDITIONAL_CRITERIA_GREATER_THAN;
  if (op == "lessThan") return LXW_CONDITIONAL_CRITERIA_LESS_THAN;
  if (op == "greaterThanOrEqual") return LXW_CONDITIONAL_CRITERIA_GREATER_THAN_OR_EQUAL_TO;
  if (op == "lessThanOrEqual") return LXW_CONDITIONAL_CRITERIA_LESS_THAN_OR_EQUAL_TO;
  if (op == "equal") return LXW_CONDITIONAL_CRITERIA_EQUAL_TO;
  if (op == "notEqual") return LXW_CONDITIONAL_CRITERIA_NOT_EQUAL_TO;
  throw core::Error("ValueError", "no conditional-format operator " + op);
}

uint8_t validation_criterion(const std::string& op) {
  if (op.empty() || op == "between") return LXW_VALIDATION_CRITERIA_BETWEEN;
  if (op == "greaterThan") return LXW_VALIDATION_CRITERIA_GREATER_THAN;
  if (op == "lessThan") return LXW_VALIDATION_CRITERIA_LESS_THAN;
  if (op == "greaterThanOrEqual") return LXW_VALIDATION_CRITERIA_GREATER_THAN_OR_EQUAL_TO;
  if (op == "lessThanOrEqual") return LXW_VALIDATION_CRITERIA_LESS_THAN_OR_EQUAL_TO;
  if (op == "equal") return LXW_VALIDATION_CRITERIA_EQUAL_TO;
  throw core::Error("ValueError", "no validation operator " + op);
}

uint8_t rule_type(const std::string& t) {
  if (t == "num") return LXW_CONDITIONAL_RULE_TYPE_NUMBER;
  if (t == "min") return LXW_CONDITIONAL_RULE_TYPE_MINIMUM;
  if (t == "max") return LXW_CONDITIONAL_RULE_TYPE_MAXIMUM;
  if (t == "percent") return LXW_CONDITIONAL_RULE_TYPE_PERCENT;
  if (t == "percentile") return LXW_CONDITIONAL_RULE_TYPE_PERCENTILE;
  throw core::Error("ValueError", "no conditional-format end type " + t);
}

// The writer's formats, one per style id used, made on first use.
class Formats {
 public:
  Formats(lxw_workbook* wb, const Workbook& model) : wb_(wb), model_(model) {}

  lxw_format* cell(uint32_t id) {
    if (auto it = cells_.find(id); it != cells_.end()) return it->second;
    return cells_[id] = make(model_.style(id), true);
  }
  // A format for a conditional rule: only what the rule sets.
  lxw_format* rule(const Style& s) { return make(s, false); }

 private:
  lxw_format* make(const Style& s, bool normal) {
    lxw_format* f = workbook_add_format(wb_);
    const Font& font = s.font;
    const std::string& name = font.name.empty() && normal ? model_.normal.name : font.name;
    const double size = font.size <= 0 && normal ? model_.normal.size : font.size;
    if (!name.empty()) format_set_font_name(f, name.c_str());
    if (size > 0) format_set_font_size(f, size);
    if (font.bold) format_set_bold(f);
    if (font.italic) format_set_italic(f);
    if (font.underline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
    const std::string& color = font.color.empty() && normal ? model_.normal.color : font.color;
    if (!color.empty()) format_set_font_color(f, rgb(color));
    if (!s.fill.empty()) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, rgb(s.fill));
    }
    if (!s.border.style.empty()) {
      const uint8_t style = s.border.style == "medium" ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN;
      if (s.border.side == "top") {
        format_set_top(f, style);
        if (!s.border.color.empty()) format_set_top_color(f, rgb(s.border.color));
      } else if (s.border.side == "bottom") {
        format_set_bottom(f, style);
        if (!s.border.color.empty()) format_set_bottom_color(f, rgb(s.border.color));
      } else {
        format_set_border(f, style);
        if (!s.border.color.empty()) format_set_border_color(f, rgb(s.border.color));
      }
    }
    const Alignment& a = s.align;
    if (a.horizontal == "left") format_set_align(f, LXW_ALIGN_LEFT);
    if (a.horizontal == "center") format_set_align(f, LXW_ALIGN_CENTER);
    if (a.horizontal == "right") format_set_align(f, LXW_ALIGN_RIGHT);
    if (a.vertical == "top") format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
    if (a.vertical == "center") format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    if (a.vertical == "bottom") format_set_align(f, LXW_ALIGN_VERTICAL_BOTTOM);
    if (a.wrap && *a.wrap) format_set_text_wrap(f);
    if (a.indent > 0) format_set_indent(f, static_cast<uint8_t>(a.indent));
    if (!s.number_format.empty()) format_set_num_format(f, s.number_format.c_str());
    return f;
  }

  lxw_workbook* wb_;
  const Workbook& model_;
  std::unordered_map<uint32_t, lxw_format*> cells_;
};

// The longest link target the format takes.
constexpr size_t MAX_URL = 2079;
// The compression the writer gives the parts of the file, which a part
// written again is given too.
constexpr int WRITER_LEVEL = Z_DEFAULT_COMPRESSION;

// Text as every file the program writes carries it (core::text::file_text:
// tab, line feed and carriage return stay, other controls show as their
// symbols, C1 controls, bytes outside UTF-8 and the bidirectional controls
// become U+FFFD), which XML takes too, at most MAX_TEXT characters.
std::string clean(const std::string& s) {
  std::string t = core::text::file_text(s);
  return t.size() <= MAX_TEXT ? t : core::text::cut(t, MAX_TEXT);
}

// ---- Hyperlink records written beside the writer --------------------------------------------

// A temporary file, closed on every way out.
struct TempFile {
  std::FILE* f = std::tmpfile();
  TempFile() {
    if (!f) throw core::Error("OSError", std::string("cannot make a temporary file for a sheet's links: ") + std::strerror(errno));
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::fclose(f); }
  // Its bytes, from the start, in pieces.
  void copy(const core::zip::Put& put) const {
    if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
      throw core::Error("OSError", std::string("cannot read a sheet's links back: ") + std::strerror(errno));
    char buf[1 << 16];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) put(std::string_view(buf, n));
    if (std::ferror(f)) throw core::Error("OSError", std::string("cannot read a sheet's links back: ") + std::strerror(errno));
  }
};

// The nodes of one of the writer's trees, in their order.
template <class Node>
std::vector<Node*> in_order(Node* n) {
  std::vector<Node*> out, stack;
  while (n || !stack.empty()) {
    for (; n; n = RB_LEFT(n, tree_pointers)) stack.push_back(n);
    n = stack.back();
    stack.pop_back();
    out.push_back(n);
    n = RB_RIGHT(n, tree_pointers);
  }
  return out;
}

// The links of a sheet whose link records the save writes. After each row
// the records the writer keeps of the links it took (each link's address,
// place and tip as it read them) are taken out of its tree and freed, and
// written as its close would write them, with its own XML functions: the
// <hyperlinks> element of the sheet into one file and, for each outside
// link, the Relationship of the sheet's relationships part into another,
// numbered from rId1 in row and column order.
struct SheetLinks {
  size_t sheet;  // the sheet's number among the workbook's, from 1
  TempFile xml, rels;
  uint32_t all = 0, external = 0;

  void take(lxw_worksheet* ws) {
    lxw_table_rows* t = ws->hyperlinks;
    if (!t || !RB_ROOT(t)) return;
    for (lxw_row* row : in_order(RB_ROOT(t))) {
      for (lxw_cell* c : in_order(RB_ROOT(row->cells))) {
        write(*c);
        if (c->type != NUMBER_CELL && c->type != STRING_CELL && c->type != BLANK_CELL && c->type != BOOLEAN_CELL)
          std::free(c->u.string);
        std::free(c->user_data1);
        std::free(c->user_data2);
        std::free(c);
      }
      std::free(row->cells);
      std::free(row);
    }
    RB_ROOT(t) = nullptr;
    t->cached_row = nullptr;
    t->cached_row_num = LXW_ROW_MAX + 1;
    if (std::ferror(xml.f) || std::ferror(rels.f))
      throw core::Error("OSError", std::string("cannot write a sheet's links aside: ") + std::strerror(errno));
  }
  void finish() {
    if (all) lxw_xml_end_tag(xml.f, "hyperlinks");
  }

 private:
  void write(const lxw_cell& c) {
    struct xml_attribute_list attributes;
    struct xml_attribute* attribute;
    char ref[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(ref, c.row_num, c.col_num);
    if (all++ == 0) lxw_xml_start_tag(xml.f, "hyperlinks", nullptr);
    LXW_INIT_ATTRIBUTES();
    LXW_PUSH_ATTRIBUTES_STR("ref", ref);
    if (c.type == HYPERLINK_URL || c.type == HYPERLINK_EXTERNAL) {
      const std::string id = "rId" + std::to_string(++external);
      LXW_PUSH_ATTRIBUTES_STR("r:id", id.c_str());
      if (c.user_data1) LXW_PUSH_ATTRIBUTES_STR("location", c.user_data1);
      if (c.user_data2) LXW_PUSH_ATTRIBUTES_STR("tooltip", c.user_data2);
      lxw_xml_empty_tag(xml.f, "hyperlink", &attributes);
      LXW_FREE_ATTRIBUTES();
      LXW_INIT_ATTRIBUTES();
      LXW_PUSH_ATTRIBUTES_STR("Id", id.c_str());
      LXW_PUSH_ATTRIBUTES_STR("Type", LXW_SCHEMA_DOCUMENT "/hyperlink");
      LXW_PUSH_ATTRIBUTES_STR("Target", c.u.string);
      LXW_PUSH_ATTRIBUTES_STR("TargetMode", "External");
      lxw_xml_empty_tag(rels.f, "Relationship", &attributes);
    } else {
      if (c.u.string) LXW_PUSH_ATTRIBUTES_STR("location", c.u.string);
      if (c.user_data2) LXW_PUSH_ATTRIBUTES_STR("tooltip", c.user_data2);
      if (c.user_data1) LXW_PUSH_ATTRIBUTES_STR("display", c.user_data1);
      lxw_xml_empty_tag(xml.f, "hyperlink", &attributes);
    }
    LXW_FREE_ATTRIBUTES();
  }
};

// `text` with each number after `mark` ("rId" in an attribute) raised by `by`.
std::string shift_ids(std::string_view text, std::string_view mark, uint32_t by) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t at = 0;;) {
    const size_t m = text.find(mark, at);
    if (m == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    size_t end = m + mark.size();
    uint64_t n = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') n = n * 10 + static_cast<uint64_t>(text[end++] - '0');
    out.append(text.substr(at, m + mark.size() - at));
    out += std::to_string(n + by);
    at = end;
  }
}

// Puts the links written aside into the file the writer wrote, as the
// writer would have put them, and writes the result to `to`. The sheet's
// <hyperlinks> element goes where the writer puts it, before the
// <printOptions> element or, without it, before <pageMargins> (which the
// writer always writes, and which no text of the sheet can be mistaken
// for: the writer writes "<" in a text as "&lt;"). The writer numbers the
// links' relationships first, so the numbers of the sheet's other
// relationships (its drawing, its notes) move up by them, in the sheet and
// in its relationships part.
void put_links(const std::string& from, const std::string& to, const std::vector<std::unique_ptr<SheetLinks>>& taken) {
  std::map<std::string, core::zip::Edit> edits;
  std::vector<std::pair<std::string, std::shared_ptr<bool>>> ends;  // each sheet's part, and whether it was met
  for (const auto& l : taken) {
    if (!l || !l->all) continue;
    SheetLinks* links = l.get();
    const std::string n = std::to_string(links->sheet);
    struct Splice {
      std::string held;
      bool placed = false;
    };
    auto sp = std::make_shared<Splice>();
    auto met = std::make_shared<bool>(false);
    ends.emplace_back("xl/worksheets/sheet" + n + ".xml", met);
    edits["xl/worksheets/sheet" + n + ".xml"] = {
        [sp, links](std::string_view piece, const core::zip::Put& put) {
          sp->held.append(piece);
          if (sp->placed) return;
          const size_t at = std::min(sp->held.find("<printOptions"), sp->held.find("<pageMargins"));
          if (at == std::string::npos) {
            // What is held but its last bytes, which may begin one of the marks.
            const size_t keep = std::min<size_t>(sp->held.size(), sizeof "<printOptions" - 2);
            put(std::string_view(sp->held).substr(0, sp->held.size() - keep));
            sp->held.erase(0, sp->held.size() - keep);
            return;
          }
          put(std::string_view(sp->held).substr(0, at));
          links->xml.copy(put);
          sp->held.erase(0, at);
          sp->placed = true;
        },
        [sp, links, n, met](const core::zip::Put& put) {
          if (!sp->placed)
            throw core::Error("OSError", "the workbook writer's sheet " + n + " has no page margins to place its links before");
          put(shift_ids(sp->held, " r:id=\"rId", links->external));
          *met = true;
        }};
    if (!links->external) continue;
    auto theirs = std::make_shared<std::string>();
    edits["xl/worksheets/_rels/sheet" + n + ".xml.rels"] = {
        [theirs](std::string_view piece, const core::zip::Put&) { theirs->append(piece); },
        [theirs, links](const core::zip::Put& put) {
          std::string head, tail = "</Relationships>", rest;
          if (!theirs->empty()) {
            const size_t open = theirs->find("<Relationships");
            const size_t body = open == std::string::npos ? std::string::npos : theirs->find('>', open);
            const size_t close = theirs->rfind("</Relationships>");
            if (body == std::string::npos || close == std::string::npos || close < body)
              throw core::Error("OSError", "the workbook writer's relationships of a sheet cannot be read");
            head = theirs->substr(0, body + 1);
            rest = shift_ids(std::string_view(*theirs).substr(body + 1, close - body - 1), " Id=\"rId", links->external);
            tail = theirs->substr(close);
          } else {
            // A part of the sheet's links alone, begun as the writer begins one.
            char* bytes = nullptr;
            size_t len = 0;
            std::FILE* f = open_memstream(&bytes, &len);
            if (!f) throw core::Error("OSError", "cannot make a sheet's relationships");
            struct xml_attribute_list attributes;
            struct xml_attribute* attribute;
            lxw_xml_declaration(f);
            LXW_INIT_ATTRIBUTES();
            LXW_PUSH_ATTRIBUTES_STR("xmlns", LXW_SCHEMA_PACKAGE);
            lxw_xml_start_tag(f, "Relationships", &attributes);
            LXW_FREE_ATTRIBUTES();
            std::fclose(f);
            head.assign(bytes, len);
            std::free(bytes);
          }
          put(head);
          links->rels.copy(put);
          put(rest);
          put(tail);
        },
        true};
  }
  core::zip::rewrite(from, to, edits, WRITER_LEVEL);
  // A sheet's links are never left out silently.
  for (const auto& [name, met] : ends)
    if (!*met) throw core::Error("OSError", "the workbook writer's file has no part " + name + " to put its links in");
}

// The writer library reports a failed close on standard error in lines of
// its own ("[ERROR] workbook_close(): ..."), which say nothing a user can
// act on; the save says what went wrong instead. While the object lives,
// standard error goes to /dev/null.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// Closes the writer on every way out, so a refused write leaves no open
// file behind (the half-written file is removed by the caller).
struct Closer {
  lxw_workbook* wb;
  ~Closer() {
    if (!wb) return;
    QuietStderr quiet;
    workbook_close(wb);
  }
};

}  // namespace

// Writes one sheet of the model; a friend of Sheet through Workbook::save.
struct SheetWriter {
  static void write(const Sheet& s, lxw_workbook* wb, lxw_worksheet* ws, Formats& fm, bool constant_memory,
                    SheetLinks* own);
  static void size_rows(const Sheet& s, lxw_worksheet* ws);
};

// A sheet written row by row keeps no row behind it, so the writer would
// place its note boxes as if every row had the usual height. The rows a
// box can reach are made known to it again, as row records it consults
// only when it places drawings: the rows it has written stay as they are.
void SheetWriter::size_rows(const Sheet& s, lxw_worksheet* ws) {
  if (s.comments_.empty()) return;
  int64_t reach = 0;
  for (const auto& [at, c] : s.comments_) reach = std::max(reach, at.first + 256);
  const size_t end = static_cast<size_t>(std::min<int64_t>(reach, static_cast<int64_t>(s.rows_.size())));
  ws->optimize = LXW_FALSE;
  lxw_error e = LXW_NO_ERROR;
  for (size_t r = 0; r < end && e == LXW_NO_ERROR; ++r)
    if (s.rows_[r].height >= 0) e = worksheet_set_row(ws, static_cast<lxw_row_t>(r), s.rows_[r].height, nullptr);
  ws->optimize = LXW_TRUE;
  check(e, "a row height of sheet " + s.title);
}

void SheetWriter::write(const Sheet& s, lxw_workbook* wb, lxw_worksheet* ws, Formats& fm, bool constant_memory,
                        SheetLinks* own) {
  const std::string where = "sheet " + s.title;
  if (!s.tab_color.empty()) worksheet_set_tab_color(ws, rgb(s.tab_color));
  if (s.hide_gridlines) worksheet_gridlines(ws, LXW_HIDE_ALL_GRIDLINES);
  if (s.zoom != 100) worksheet_set_zoom(ws, static_cast<uint16_t>(s.zoom));
  if (s.landscape) worksheet_set_landscape(ws);
  if (s.fit_width >= 0 || s.fit_height >= 0)
    worksheet_fit_to_pages(ws, static_cast<uint16_t>(std::max(0, s.fit_width)),
                           static_cast<uint16_t>(std::max(0, s.fit_height)));
  if (!s.print_rows.empty()) {
    const auto colon = s.print_rows.find(':');
    const auto first = static_cast<lxw_row_t>(std::stoul(s.print_rows.substr(0, colon)) - 1);
    const auto last =
        colon == std::string::npos ? first : static_cast<lxw_row_t>(std::stoul(s.print_rows.substr(colon + 1)) - 1);
    check(worksheet_repeat_rows(ws, first, last), "the print rows of " + where);
  }
  if (!s.freeze.empty())
    worksheet_freeze_panes(ws, lxw_name_to_row(s.freeze.c_str()), lxw_name_to_col(s.freeze.c_str()));
  for (const auto& [col, width] : s.widths_)
    check(worksheet_set_column(ws, static_cast<lxw_col_t>(col - 1), static_cast<lxw_col_t>(col - 1), width, nullptr),
          "a column width of " + where);

  if (!constant_memory)
    for (const std::string& m : s.merges_) {
      const Range g = range_of(m);
      const auto* first = s.find(static_cast<int64_t>(g.r1) + 1, static_cast<int>(g.c1) + 1);
      const Value v = first ? s.read(*first) : Value{};
      lxw_format* f = fm.cell(first ? first->style : 0);
      const std::string text = v.index() == 4 ? clean(std::get<std::string>(v)) : "";
      check(worksheet_merge_range(ws, g.r1, g.c1, g.r2, g.c2, text.c_str(), f), "the merge " + m + " of " + where);
      if (v.index() == 2 || v.index() == 3)
        check(worksheet_write_number(ws, g.r1, g.c1,
                                     v.index() == 2 ? static_cast<double>(std::get<int64_t>(v)) : std::get<double>(v), f),
              "the merge " + m + " of " + where);
    }

  for (const auto& [at, c] : s.comments_) {
    lxw_comment_options o{};
    o.author = const_cast<char*>(c.author.c_str());
    o.width = static_cast<uint16_t>(c.width);
    o.height = static_cast<uint16_t>(c.height);
    check(worksheet_write_comment_opt(ws, static_cast<lxw_row_t>(at.first - 1), static_cast<lxw_col_t>(at.second - 1),
                                      clean(c.text).c_str(), &o),
          "a comment of " + where);
  }

  if (!s.autofilter.empty()) {
    const Range g = range_of(s.autofilter);
    check(worksheet_autofilter(ws, g.r1, g.c1, g.r2, g.c2), "the filter of " + where);
  }

  for (const Validation& v : s.validations_) {
    lxw_data_validation d{};
    std::vector<char*> list;
    if (v.kind == "list" && v.source.empty()) {
      for (const std::string& x : v.list) list.push_back(const_cast<char*>(x.c_str()));
      list.push_back(nullptr);
      d.validate = LXW_VALIDATION_TYPE_LIST;
      d.value_list = list.data();
    } else if (v.kind == "list") {
      d.validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
      d.value_formula = const_cast<char*>(v.source.c_str());
    } else if (v.kind == "date" && !v.formula.empty()) {
      d.validate = LXW_VALIDATION_TYPE_DATE_FORMULA;
      d.criteria = validation_criterion(v.op);
      d.value_formula = const_cast<char*>(v.formula.c_str());
    } else if (v.kind == "date") {
      d.validate = LXW_VALIDATION_TYPE_DATE_NUMBER;
      d.criteria = LXW_VALIDATION_CRITERIA_BETWEEN;
      d.minimum_number = v.min_date;
      d.maximum_number = v.max_date;
    } else {
      throw core::Error("ValueError", "no validation kind " + v.kind);
    }
    d.ignore_blank = v.allow_blank ? LXW_VALIDATION_ON : LXW_VALIDATION_OFF;
    if (!v.error_alert) d.show_error = LXW_VALIDATION_OFF;
    const Range g = range_of(v.range);
    check(worksheet_data_validation_range(ws, g.r1, g.c1, g.r2, g.c2, &d), "a validation of " + where);
  }

  for (const CondFormat& k : s.formats_) {
    lxw_conditional_format cf{};
    std::string a, b;
    if (k.kind == "cellIs") {
      cf.type = LXW_CONDITIONAL_TYPE_CELL;
      cf.criteria = criterion(k.op);
      if (k.formulas.empty()) throw core::Error("ValueError", "a cell-value rule without a value over " + k.range);
      a = k.formulas[0];
      if (cf.criteria == LXW_CONDITIONAL_CRITERIA_BETWEEN || cf.criteria == LXW_CONDITIONAL_CRITERIA_NOT_BETWEEN) {
        if (k.formulas.size() < 2) throw core::Error("ValueError", "a between rule needs two values over " + k.range);
        b = k.formulas[1];
        cf.min_value_string = a.data();
        cf.max_value_string = b.data();
      } else {
        cf.value_string = a.data();
      }
      cf.format = fm.rule(k.style);
    } else if (k.kind == "expression") {
      cf.type = LXW_CONDITIONAL_TYPE_FORMULA;
      if (k.formulas.empty()) throw core::Error("ValueError", "a formula rule without a formula over " + k.range);
      a = k.formulas[0];
      cf.value_string = a.data();
      cf.format = fm.rule(k.style);
    } else if (k.kind == "dataBar" || k.kind == "colorScale") {
      cf.type = k.kind == "dataBar" ? LXW_CONDITIONAL_DATA_BAR : LXW_CONDITIONAL_2_COLOR_SCALE;
      cf.min_rule_type = rule_type(k.min_type);
      cf.max_rule_type = rule_type(k.max_type);
      cf.min_value = k.min_value;
      cf.max_value = k.max_value;
      if (k.kind == "dataBar") {
        if (!k.color.empty()) cf.bar_color = rgb(k.color);
      } else {
        cf.min_color = rgb(k.min_color);
        cf.max_color = rgb(k.max_color);
      }
    } else {
      throw core::Error("ValueError", "no conditional-format kind " + k.kind);
    }
    const Range g = range_of(k.range);
    check(worksheet_conditional_format_range(ws, g.r1, g.c1, g.r2, g.c2, &cf), "a conditional format of " + where);
  }

  for (const Chart& ch : s.charts_) {
    lxw_chart* chart = workbook_add_chart(wb, ch.kind == "pie" ? LXW_CHART_PIE : LXW_CHART_BAR_STACKED);
    if (!chart) throw core::Error("OSError", "the workbook writer refused a chart of " + where);
    if (!ch.title.empty()) chart_title_set_name(chart, ch.title.c_str());
    for (const Series& se : ch.series) {
      lxw_chart_series* series = chart_add_series(chart, se.categories.c_str(), se.values.c_str());
      if (!series) throw core::Error("OSError", "the workbook writer refused a chart series of " + where);
      if (!se.name.empty()) chart_series_set_name(series, se.name.c_str());
      if (!se.color.empty()) {
        lxw_chart_fill fill{};
        fill.color = rgb(se.color);
        chart_series_set_fill(series, &fill);
      }
      lxw_chart_line outline{};
      if (!se.line.empty()) outline.color = rgb(se.line);
      if (!se.line.empty() && se.points.empty()) chart_series_set_line(series, &outline);
      if (!se.points.empty()) {
        std::vector<lxw_chart_fill> fills(se.points.size());
        std::vector<lxw_chart_point> points(se.points.size());
        std::vector<lxw_chart_point*> list;
        for (size_t i = 0; i < se.points.size(); ++i) {
          fills[i].color = rgb(se.points[i]);
          points[i].fill = &fills[i];
          if (!se.line.empty()) points[i].line = &outline;
          list.push_back(&points[i]);
        }
        list.push_back(nullptr);
        check(chart_series_set_points(series, list.data()), "the chart colours of " + where);
      }
    }
    if (ch.kind != "pie") {
      chart_set_series_overlap(chart, static_cast<int8_t>(ch.overlap));
      chart_set_series_gap(chart, static_cast<uint16_t>(ch.gap));
    }
    const uint8_t legend = ch.legend == "none"     ? LXW_CHART_LEGEND_NONE
                           : ch.legend == "bottom" ? LXW_CHART_LEGEND_BOTTOM
                           : ch.legend == "top"    ? LXW_CHART_LEGEND_TOP
                           : ch.legend == "left"   ? LXW_CHART_LEGEND_LEFT
                                                   : LXW_CHART_LEGEND_RIGHT;
    chart_legend_set_position(chart, legend);
    lxw_chart_options o{};
    constexpr double px_per_cm = 96 / 2.54;
    o.x_scale = ch.width_cm * px_per_cm / 480;
    o.y_scale = ch.height_cm * px_per_cm / 288;
    check(worksheet_insert_chart_opt(ws, static_cast<lxw_row_t>(ch.row), static_cast<lxw_col_t>(ch.col), chart, &o),
          "a chart of " + where);
  }
  // The cells come last: writing row by row, the writer takes no range
  // that starts above the row it is on.
  size_t links = 0;
  Sheet::RowView view;
  for (size_t r = 0; r < s.rows_.size(); ++r) {
    const Sheet::Row& row = s.rows_[r];
    const auto rr = static_cast<lxw_row_t>(r);
    if (row.height >= 0) check(worksheet_set_row(ws, rr, row.height, nullptr), "a row height of " + where);
    s.view(r, view);
    const std::vector<Sheet::Cell>& cells = *view.cells;
    for (size_t c = 0; c < cells.size(); ++c) {
      const Sheet::Cell& cell = cells[c];
      const auto cc = static_cast<lxw_col_t>(c);
      lxw_format* f = cell.style || cell.kind || cell.link ? fm.cell(cell.style) : nullptr;
      const Value v = Sheet::read(cell, *view.chars);
      const Link* l = cell.link ? &(*view.links)[cell.link - 1] : nullptr;
      const std::string url = !l ? "" : clean(l->location.empty() ? l->target : "internal:" + l->location);
      if (l && links < MAX_LINKS && url.size() <= MAX_URL) {
        std::string shown;
        if (v.index() == 4) shown = clean(std::get<std::string>(v));
        else if (v.index() == 2) shown = std::to_string(std::get<int64_t>(v));
        else if (v.index() == 3) shown = core::text::format_g(std::get<double>(v), 17);
        const std::string tip = clean(l->tooltip);
        const lxw_error e =
            worksheet_write_url_opt(ws, rr, cc, url.c_str(), f, v.index() == 0 ? nullptr : shown.c_str(),
                                    l->tooltip.empty() ? nullptr : tip.c_str());
        if (e == LXW_NO_ERROR) {
          ++links;
          continue;
        }
        // A target the format cannot hold, or one link too many: the cell
        // keeps its value as plain text.
        if (e != LXW_ERROR_WORKSHEET_MAX_URL_LENGTH_EXCEEDED && e != LXW_ERROR_WORKSHEET_MAX_NUMBER_URLS_EXCEEDED &&
            e != LXW_ERROR_255_STRING_LENGTH_EXCEEDED)
          refused("a hyperlink in " + where + " at " + cell_name(static_cast<int64_t>(r + 1), static_cast<int>(c + 1)), e);
      }
      lxw_error e = LXW_NO_ERROR;
      switch (v.index()) {
        case 0:
          if (f) e = worksheet_write_blank(ws, rr, cc, f);
          break;
        case 1: e = worksheet_write_boolean(ws, rr, cc, std::get<bool>(v), f); break;
        case 2: e = worksheet_write_number(ws, rr, cc, static_cast<double>(std::get<int64_t>(v)), f); break;
        case 3: e = worksheet_write_number(ws, rr, cc, std::get<double>(v), f); break;
        case 4: e = worksheet_write_string(ws, rr, cc, clean(std::get<std::string>(v)).c_str(), f); break;
      }
      check(e, "a cell of " + where + " at " + cell_name(static_cast<int64_t>(r + 1), static_cast<int>(c + 1)));
    }
    if (own) own->take(ws);
  }
  if (own) own->finish();
  if (constant_memory) size_rows(s, ws);
}

// The sheet a chart range names ("='Sheet'!$A$1:$A$5" or "=Sheet!$A$1"), in lower case.
std::string range_sheet(std::string f) {
  if (!f.empty() && f[0] == '=') f.erase(0, 1);
  std::string name;
  if (!f.empty() && f[0] == '\'') {
    for (size_t i = 1; i < f.size(); ++i) {
      if (f[i] != '\'') {
        name += f[i];
      } else if (i + 1 < f.size() && f[i + 1] == '\'') {
        name += '\'';
        ++i;
      } else {
        break;
      }
    }
  } else {
    name = f.substr(0, f.find('!'));
  }
  return core::text::lower(name);
}

void Workbook::save(const std::string& path) const { write(path, false); }

void Workbook::save_and_clear(const std::string& path) { write(path, true); }

void Workbook::write(const std::string& path, bool clear) const {
  if (sheets_.empty()) throw core::Error("ValueError", "a workbook needs at least one sheet");
  std::set<std::string> seen, charted;
  for (const auto& s : sheets_) {
    if (auto why = title_fault(s->title)) throw core::Error("ValueError", *why);
    if (!seen.insert(core::text::lower(s->title)).second)
      throw core::Error("ValueError", "two sheets are titled " + s->title);
    for (const Chart& ch : s->charts_)
      for (const Series& se : ch.series)
        for (const std::string* f : {&se.name, &se.categories, &se.values})
          if (f->find('!') != std::string::npos) charted.insert(range_sheet(*f));
  }
  // Each sheet is written row by row with little memory (its rows go to
  // the file as they come, its texts inline), unless the writer must keep
  // its cells until the end: a merge writes cells out of row order, a
  // chart is placed over the sheet's rows, and the charts keep the values
  // of the cells they show. The writer takes that choice per sheet, from
  // its option as each sheet is added.
  auto streamed = [&](const Sheet& s) {
    return s.merges_.empty() && s.charts_.empty() && !charted.count(core::text::lower(s.title));
  };
  lxw_workbook_options o{};
  o.constant_memory = LXW_TRUE;
  const std::string tmp_dir = fs::path(path).parent_path().string();
  std::error_code dir_ec;
  if (!tmp_dir.empty() && !fs::is_directory(tmp_dir, dir_ec))
    throw core::Error("OSError", "cannot save the workbook " + path + ": no such folder");
  // Written in a part folder beside its place, with the writer's own
  // temporaries, and renamed over it at the end: a save that fails leaves
  // an earlier file of that name as it was, and one that is killed leaves
  // the part folder alone, which the next save of the name removes.
  std::optional<core::fs::PartDir> part_dir;
  try {
    part_dir.emplace(path);
  } catch (const core::fs::PartBusy&) {
    throw core::ToldError("OSError", "This workbook is already being written: wait for it to end, then try again.");
  } catch (const std::system_error& x) {
    throw core::Error("OSError", "cannot save the workbook " + path + ": " + x.code().message());
  }
  core::fs::PartDir& work = *part_dir;
  const std::string work_dir = work.path().string();
  o.tmpdir = const_cast<char*>(work_dir.c_str());
  const std::string part = (work.path() / "workbook.xlsx").string();
  std::error_code ec;
  lxw_workbook* wb = workbook_new_opt(part.c_str(), &o);
  if (!wb) throw core::Error("OSError", "cannot start the workbook " + path);
  Closer closer{wb};
  workbook_unset_default_url_format(wb);
  Formats fm(wb, *this);
  std::vector<std::unique_ptr<SheetLinks>> taken(sheets_.size());
  try {
    for (size_t i = 0; i < sheets_.size(); ++i) {
      const bool rows = streamed(*sheets_[i]);
      wb->options.constant_memory = rows ? LXW_TRUE : LXW_FALSE;
      lxw_worksheet* ws = workbook_add_worksheet(wb, clean(sheets_[i]->title).c_str());
      if (!ws) throw core::Error("OSError", "the workbook writer refused the sheet " + sheets_[i]->title);
      if (i == active) worksheet_activate(ws);
      if (sheets_[i]->links() > writer_links) {
        taken[i] = std::make_unique<SheetLinks>();
        taken[i]->sheet = i + 1;
      }
      SheetWriter::write(*sheets_[i], wb, ws, fm, rows, taken[i].get());
      // The writer holds its own copy of all it was given.
      if (clear) sheets_[i]->clear_cells();
    }
  } catch (...) {
    closer.wb = nullptr;
    {
      QuietStderr quiet;
      workbook_close(wb);
    }
    fs::remove(part, ec);
    throw;
  }
  closer.wb = nullptr;
  errno = 0;
  lxw_error e;
  int close_errno;
  {
    QuietStderr quiet;
    e = workbook_close(wb);
    close_errno = errno;
  }
  errno = close_errno;
  if (e != LXW_NO_ERROR) {
    // The writer's zip errors name no cause; the system's error says
    // whether the drive was full or read-only.
    const int err = errno;
    fs::remove(part, ec);
    if (const core::DiskFault f = core::disk_fault_of_errno(err); f != core::DiskFault::None)
      throw core::ToldError("OSError", core::disk_sentence(f, ", or save the workbook somewhere else"));
    throw core::Error("OSError", "cannot save the workbook " + path + ": " + lxw_strerror(e));
  }
  if (std::any_of(taken.begin(), taken.end(), [](const auto& l) { return l && l->all; })) {
    const std::string linked = (work.path() / "linked.xlsx").string();
    try {
      put_links(part, linked, taken);
    } catch (...) {
      fs::remove(part, ec);
      fs::remove(linked, ec);
      throw;
    }
    fs::remove(part, ec);
    fs::rename(linked, part, ec);
    if (ec) {
      fs::remove(linked, ec);
      throw core::Error("OSError", "cannot save the workbook " + path + ": " + ec.message());
    }
  }
  try {
    work.commit_file("workbook.xlsx");
  } catch (const std::system_error& x) {
    throw core::Error("OSError", "cannot save the workbook " + path + ": " + x.code().message());
  }
}

}  // namespace vekra_workbook
