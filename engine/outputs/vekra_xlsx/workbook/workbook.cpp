#include "vekra_xlsx/workbook/workbook.h"

#include <cstring>

#include "core/errors.h"
#include "core/text.h"

namespace vekra_workbook {

namespace {

std::string style_key(const Style& s) {
  const Font& f = s.font;
  std::string k;
  k.reserve(96);
  for (const std::string* part : {&f.name, &f.color, &s.fill, &s.border.style, &s.border.color, &s.align.horizontal,
                                  &s.align.vertical, &s.number_format}) {
    k += *part;
    k += '\x1f';
  }
  k += std::to_string(f.size);
  k += f.bold ? 'b' : '-';
  k += f.italic ? 'i' : '-';
  k += f.underline ? 'u' : '-';
  k += !s.align.wrap ? '?' : *s.align.wrap ? 'w' : 'n';
  return k;
}

}  // namespace

std::string column_letter(int col) {
  if (col < 1) throw core::Error("ValueError", "column numbers begin at 1, not " + std::to_string(col));
  std::string out;
  while (col > 0) {
    const int r = (col - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + r));
    col = (col - 1) / 26;
  }
  return out;
}

std::string cell_name(int64_t row, int col) { return column_letter(col) + std::to_string(row); }

std::string sheet_ref(std::string_view title, std::string_view cell) {
  std::string out = "'";
  for (char c : title) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += "'!";
  out += cell;
  return out;
}

// ---- Sheet ------------------------------------------------------------------------------------

int64_t Sheet::append(const std::vector<Value>& values) {
  rows_.emplace_back();
  const int64_t r = last_row();
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].index() != 0) set(r, static_cast<int>(i + 1), values[i]);
  return r;
}

void Sheet::put(int64_t row, const std::vector<Value>& values) {
  if (row < 1) throw core::Error("ValueError", "rows are counted from 1, not " + std::to_string(row));
  if (static_cast<size_t>(row) > rows_.size()) rows_.resize(static_cast<size_t>(row));
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].index() != 0) set(row, static_cast<int>(i + 1), values[i]);
}

int64_t Sheet::cells() const {
  int64_t n = 0;
  for (const Row& r : rows_) n += static_cast<int64_t>(r.cells.size());
  return n;
}

Sheet::Cell* Sheet::at(int64_t row, int col, bool grow) {
  if (row < 1 || col < 1)
    throw core::Error("ValueError", "cells are counted from row 1 and column 1, not " + std::to_string(row) + ", " +
                                        std::to_string(col));
  if (static_cast<size_t>(row) > rows_.size()) {
    if (!grow) return nullptr;
    rows_.resize(static_cast<size_t>(row));
  }
  auto& cells = rows_[static_cast<size_t>(row - 1)].cells;
  if (static_cast<size_t>(col) > cells.size()) {
    if (!grow) return nullptr;
    cells.resize(static_cast<size_t>(col));
  }
  return &cells[static_cast<size_t>(col - 1)];
}

const Sheet::Cell* Sheet::find(int64_t row, int col) const {
  if (row < 1 || col < 1 || static_cast<size_t>(row) > rows_.size()) return nullptr;
  const auto& cells = rows_[static_cast<size_t>(row - 1)].cells;
  if (static_cast<size_t>(col) > cells.size()) return nullptr;
  return &cells[static_cast<size_t>(col - 1)];
}

void Sheet::set(int64_t row, int col, const Value& v) {
  Cell& c = *at(row, col, true);
  c.kind = static_cast<uint8_t>(v.index());
  c.len = 0;
  c.data = 0;
  switch (v.index()) {
    case 1: c.data = std::get<bool>(v) ? 1 : 0; break;
    case 2: std::memcpy(&c.data, &std::get<int64_t>(v), sizeof c.data); break;
    case 3: std::memcpy(&c.data, &std::get<double>(v), sizeof c.data); break;
    case 4: {
      const std::string& s = std::get<std::string>(v);
      if (s.size() > UINT32_MAX) throw core::Error("ValueError", "a cell text of more than 4 GB");
      c.data = chars_.size();
      c.len = static_cast<uint32_t>(s.size());
      chars_ += s;
      break;
    }
    default: break;
  }
}

Value Sheet::read(const Cell& c) const {
  switch (c.kind) {
    case 1: return c.data != 0;
    case 2: {
      int64_t n;
      std::memcpy(&n, &c.data, sizeof n);
      return n;
    }
    case 3: {
      double d;
      std::memcpy(&d, &c.data, sizeof d);
      return d;
    }
    case 4: return chars_.substr(c.data, c.len);
    default: return std::monostate{};
  }
}

Value Sheet::value(int64_t row, int col) const {
  const Cell* c = find(row, col);
  return c ? read(*c) : Value{};
}

Style Sheet::style(int64_t row, int col) const {
  const Cell* c = find(row, col);
  return wb_->style(c ? c->style : 0);
}

void Sheet::restyle(int64_t row, int col, const std::function<void(Style&)>& change) {
  Cell& c = *at(row, col, true);
  Style s = wb_->style(c.style);
  change(s);
  c.style = wb_->style_id(s);
}

void Sheet::set_style(int64_t row, int col, const Style& s) {
  restyle(row, col, [&](Style& t) { t = s; });
}
void Sheet::set_font(int64_t row, int col, const Font& f) {
  restyle(row, col, [&](Style& t) { t.font = f; });
}
void Sheet::set_fill(int64_t row, int col, const std::string& color) {
  restyle(row, col, [&](Style& t) { t.fill = color; });
}
void Sheet::set_alignment(int64_t row, int col, const Alignment& a) {
  restyle(row, col, [&](Style& t) { t.align = a; });
}
void Sheet::set_number_format(int64_t row, int col, const std::string& fmt) {
  restyle(row, col, [&](Style& t) { t.number_format = fmt; });
}
void Sheet::set_border(int64_t row, int col, const Border& b) {
  restyle(row, col, [&](Style& t) { t.border = b; });
}

void Sheet::set_link(int64_t row, int col, const Link& l) {
  Cell& c = *at(row, col, true);
  Link k = l;
  if (k.location.empty() && !k.target.empty() && k.target[0] == '#') {
    k.location = k.target.substr(1);
    k.target.clear();
  }
  if (c.link) {
    links_[c.link - 1] = std::move(k);
    return;
  }
  links_.push_back(std::move(k));
  c.link = static_cast<uint32_t>(links_.size());
}

std::optional<Link> Sheet::link(int64_t row, int col) const {
  const Cell* c = find(row, col);
  if (!c || !c->link) return std::nullopt;
  return links_[c->link - 1];
}

void Sheet::remove_link(int64_t row, int col) {
  if (Cell* c = at(row, col, false)) c->link = 0;  // the table entry stays, unused
}

void Sheet::set_width(int col, double width) { widths_[col] = width; }

void Sheet::set_height(int64_t row, double height) {
  at(row, 1, true);
  rows_[static_cast<size_t>(row - 1)].height = height;
}

void Sheet::merge(const std::string& range) { merges_.push_back(range); }

void Sheet::comment(int64_t row, int col, const Comment& c) { comments_.push_back({{row, col}, c}); }

// ---- Workbook ---------------------------------------------------------------------------------

Workbook::Workbook() {
  styles_.push_back(Style{});
  style_ids_[style_key(Style{})] = 0;
  add_sheet("Sheet");
}

std::optional<std::string> Workbook::title_fault(std::string_view title) {
  if (title.empty()) return "a sheet title cannot be empty";
  if (core::text::length(title) > 31) return "a sheet title holds at most 31 characters: " + std::string(title);
  if (title.find_first_of("[]:*?/\\") != std::string_view::npos)
    return "a sheet title cannot hold [ ] : * ? / or \\: " + std::string(title);
  if (title.front() == '\'' || title.back() == '\'')
    return "a sheet title cannot begin or end with an apostrophe: " + std::string(title);
  return std::nullopt;
}

Sheet& Workbook::add_sheet(const std::string& title, size_t pos) {
  if (auto why = title_fault(title)) throw core::Error("ValueError", *why);
  if (sheet(title)) throw core::Error("ValueError", "the workbook already has a sheet titled " + title);
  auto s = std::unique_ptr<Sheet>(new Sheet(this, title));
  Sheet& ref = *s;
  sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(std::min(pos, sheets_.size())), std::move(s));
  return ref;
}

Sheet* Workbook::sheet(std::string_view title) {
  const std::string want = core::text::lower(title);
  for (auto& s : sheets_)
    if (core::text::lower(s->title) == want) return s.get();
  return nullptr;
}

std::vector<std::string> Workbook::titles() const {
  std::vector<std::string> out;
  for (const auto& s : sheets_) out.push_back(s->title);
  return out;
}

void Workbook::remove(std::string_view title) {
  for (auto it = sheets_.begin(); it != sheets_.end(); ++it)
    if ((*it)->title == title) {
      sheets_.erase(it);
      if (active >= sheets_.size()) active = 0;
      return;
    }
  throw core::Error("KeyError", "no sheet titled " + std::string(title));
}

void Workbook::move(std::string_view title, size_t pos) {
  for (auto it = sheets_.begin(); it != sheets_.end(); ++it)
    if ((*it)->title == title) {
      auto s = std::move(*it);
      sheets_.erase(it);
      sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(std::min(pos, sheets_.size())), std::move(s));
      return;
    }
  throw core::Error("KeyError", "no sheet titled " + std::string(title));
}

uint32_t Workbook::style_id(const Style& s) {
  const std::string k = style_key(s);
  if (auto it = style_ids_.find(k); it != style_ids_.end()) return it->second;
  styles_.push_back(s);
  const auto id = static_cast<uint32_t>(styles_.size() - 1);
  style_ids_.emplace(k, id);
  return id;
}

}  // namespace vekra_workbook
