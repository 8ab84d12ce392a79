/*
 * Keeps a workbook's cells, texts, links and styles in compact tables that can be edited until the
 * save. A cell write goes through Sheet::at, which makes the row and the cell, or fetches the row
 * from the temporary file; the caller then fills in the value, style id or link. A cell holds only
 * an offset into chars_ and a number into links_, so cells and both tables have to change
 * together. When widening a row passes SPILL_CELLS, the other live rows are encoded into Spill and
 * both tables are rebuilt, so offsets and link numbers read before a call of at may be stale after
 * it.
 */
#include "vekra_xlsx/workbook/workbook.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/text.h"
#include "core/url.h"

namespace vekra_workbook {

namespace {

// An http or https address, the scheme in any case: the only outside
// targets a cell links to.
bool web_address(std::string_view target) {
  const auto parts = core::url::split(target);
  if (!parts) return false;
  const std::string scheme = core::text::ascii_lower(parts->scheme);
  return scheme == "http" || scheme == "https";
}

std::string style_key(const Style& s) {
  const Font& f = s.font;
  std::string k;
  k.reserve(96);
  for (const std::string* part : {&f.name, &f.color, &s.fill, &s.border.style, &s.border.color, &s.align.horizontal,
                                  &s.align.vertical, &s.number_format}) {
    // The separator keeps neighbouring fields apart: without it the pairs "a", "bc" and "ab", "c"
    // would give the same key.
    k += *part;
    k += '\x1f';
  }
  k += std::to_string(f.size);
  k += f.bold ? 'b' : '-';
  k += f.italic ? 'i' : '-';
  k += f.underline ? 'u' : '-';
  // Wrap has three states, and an unset one gets its own mark so that it does not share a key with
  // an explicit false.
  k += !s.align.wrap ? '?' : *s.align.wrap ? 'w' : 'n';
  return k;
}

// Numbers go out in the machine's own byte order, which is enough because the same process reads
// them back from its temporary file.
void put_u32(std::string& b, uint32_t v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); }
void put_u64(std::string& b, uint64_t v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); }
void put_text(std::string& b, const std::string& t) {
  put_u32(b, static_cast<uint32_t>(t.size()));
  b += t;
}

// Reads back what the put_ functions wrote, in their order.
struct Reader {
  const std::string& b;
  size_t at = 0;
  void need(size_t n) const {
    // The subtraction cannot wrap below zero, since `at` moves forward only after need has found
    // the bytes to be there.
    if (b.size() - at < n) throw core::Error("OSError", "a sheet's row file ends inside a row");
  }
  uint8_t u8() {
    need(1);
    return static_cast<uint8_t>(b[at++]);
  }
  template <class T>
  T number() {
    T v;
    need(sizeof v);
    // Fields follow each other without padding, so a number may stand at an unaligned address;
    // memcpy reads it from there, where a pointer cast would not be valid.
    std::memcpy(&v, b.data() + at, sizeof v);
    at += sizeof v;
    return v;
  }
  uint32_t u32() { return number<uint32_t>(); }
  uint64_t u64() { return number<uint64_t>(); }
  std::string_view text() {
    const uint32_t n = u32();
    need(n);
    // The view points into b and lasts only as long as those bytes do, so decode copies it into
    // chars or a Link.
    std::string_view v(b.data() + at, n);
    at += n;
    return v;
  }
};

}  // namespace

// The temporary file of a sheet's rows: written at its end, read anywhere.
class Sheet::Spill {
 public:
  Spill() : file_(std::tmpfile()) {
    if (!file_) throw core::Error("OSError", std::string("cannot make a temporary file for a sheet's rows: ") + std::strerror(errno));
  }
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;
  // Closing the stream also deletes the file, as tmpfile promises. The stream is otherwise used
  // only for its descriptor: reads and writes go through pread and pwrite with explicit offsets.
  ~Spill() { std::fclose(file_); }

  uint64_t append(const std::string& bytes) {
    // The offset counts bytes that still wait in memory: with 1000 bytes written and 200 pending,
    // the next row stands at 1200, where flush will later put it.
    const uint64_t off = size_ + pending_.size();
    pending_ += bytes;
    if (pending_.size() >= (1u << 20)) flush();
    return off;
  }
  void read(uint64_t off, uint32_t n, std::string& out) {
    // The wanted row may still be among the pending bytes, which pread cannot see until they are
    // written.
    flush();
    out.resize(n);
    for (size_t done = 0; done < n;) {
      const ssize_t got = ::pread(fileno(file_), out.data() + done, n - done, static_cast<off_t>(off + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw core::Error("OSError", std::string("cannot read a sheet's rows back: ") + (got < 0 ? std::strerror(errno) : "the file ends early"));
      done += static_cast<size_t>(got);
    }
  }

 private:
  void flush() {
    for (size_t done = 0; done < pending_.size();) {
      const ssize_t put = ::pwrite(fileno(file_), pending_.data() + done, pending_.size() - done,
                                   static_cast<off_t>(size_ + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw core::Error("OSError", std::string("cannot write a sheet's rows aside: ") + std::strerror(errno));
      done += static_cast<size_t>(put);
    }
    // The size moves on only after every pending byte is written. When a write throws, size_ and
    // pending_ are unchanged, so offsets already handed out still hold and a later flush writes
    // the same bytes to the same place.
    size_ += pending_.size();
    pending_.clear();
  }

  std::FILE* file_;
  uint64_t size_ = 0;
  std::string pending_;
};

namespace {

// A row's cells, their texts and links as bytes of the sheet's file.
template <typename Cell>
void encode(const std::vector<Cell>& cells, const std::string& chars, const std::vector<Link>& links, std::string& b) {
  // The layout is kind, style, then a length and text or eight bytes of data, then a link flag and
  // the link's three texts. An unlinked number takes 1 + 4 + 8 + 1 = 14 bytes and an unlinked
  // "abc" 1 + 4 + 4 + 3 + 1 = 13. decode must read the same fields in the same order.
  for (const Cell& c : cells) {
    b += static_cast<char>(c.kind);
    put_u32(b, c.style);
    if (c.kind == 4) {
      put_u32(b, c.len);
      b.append(chars, c.data, c.len);
    } else {
      put_u64(b, c.data);
    }
    b += static_cast<char>(c.link ? 1 : 0);
    if (c.link) {
      const Link& l = links[c.link - 1];
      put_text(b, l.target);
      put_text(b, l.location);
      put_text(b, l.tooltip);
    }
  }
}

// The cells of those bytes, their texts and links added to chars and links.
template <typename Cell>
void decode(const std::string& b, uint32_t n, std::vector<Cell>& cells, std::string& chars, std::vector<Link>& links) {
  Reader in{b};
  // The bytes do not hold the number of cells; n comes from the row's `away` count.
  cells.assign(n, Cell{});
  for (Cell& c : cells) {
    c.kind = in.u8();
    c.style = in.u32();
    if (c.kind == 4) {
      const std::string_view t = in.text();
      // Offsets are assigned afresh from the present end of chars, because the table the text came
      // from may have been rebuilt since the row was written.
      c.data = chars.size();
      c.len = static_cast<uint32_t>(t.size());
      chars += t;
    } else {
      c.data = in.u64();
    }
    if (in.u8()) {
      Link l;
      l.target = in.text();
      l.location = in.text();
      l.tooltip = in.text();
      links.push_back(std::move(l));
      c.link = static_cast<uint32_t>(links.size());
    }
  }
}

}  // namespace

std::string column_letter(int col) {
  if (col < 1) throw core::Error("ValueError", "column numbers begin at 1, not " + std::to_string(col));
  std::string out;
  while (col > 0) {
    // Letters run from 1 to 26 with no zero digit, hence the minus one at each step: 52 gives 51 %
    // 26 = 25, "Z", then 51 / 26 = 1, "A", so "AZ".
    const int r = (col - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + r));
    col = (col - 1) / 26;
  }
  return out;
}

std::string cell_name(int64_t row, int col) { return column_letter(col) + std::to_string(row); }

std::string sheet_ref(std::string_view title, std::string_view cell) {
  // The title is quoted whatever it holds, so one with spaces needs no case of its own.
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
  // Empty values at the end do not widen the row, while one between two others leaves a default
  // cell there. A row given no values at all still counts in last_row.
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].index() != 0) set(r, static_cast<int>(i + 1), values[i]);
  return r;
}

void Sheet::put(int64_t row, const std::vector<Value>& values) {
  if (row < 1) throw core::Error("ValueError", "rows are counted from 1, not " + std::to_string(row));
  if (static_cast<size_t>(row) > rows_.size()) rows_.resize(static_cast<size_t>(row));
  // An empty value leaves a cell that is already there untouched; it does not erase it.
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].index() != 0) set(row, static_cast<int>(i + 1), values[i]);
}

int64_t Sheet::cells() const {
  int64_t n = 0;
  // A row is either in the file, with its count in `away`, or in memory with `away` at 0, so the
  // count needs no read from the file.
  for (const Row& r : rows_) n += static_cast<int64_t>(r.away ? r.away : r.cells.size());
  return n;
}

int Sheet::last_col(int64_t row) const {
  if (row < 1 || row > last_row()) return 0;
  const Row& r = rows_[static_cast<size_t>(row - 1)];
  return static_cast<int>(r.away ? r.away : r.cells.size());
}

// Changes only where the row is held, which is why it can be const over mutable members. The texts
// and links are added to the end of the shared tables, and `away` is cleared only after decoding,
// so a failed read leaves the row marked as in the file.
void Sheet::bring_back(size_t r) const {
  Row& row = rows_[r];
  if (!row.away) return;
  std::string bytes;
  spill_->read(row.off, row.bytes, bytes);
  decode(bytes, row.away, row.cells, chars_, links_);
  live_cells_ += row.away;
  row.away = 0;
  live_.push_back(static_cast<uint32_t>(r));
}

void Sheet::spill_but(size_t keep) {
  if (!spill_) spill_ = std::make_shared<Spill>();
  std::string bytes;
  for (const uint32_t r : live_) {
    Row& row = rows_[r];
    if (r == keep || row.cells.empty()) continue;
    bytes.clear();
    encode(row.cells, chars_, links_, bytes);
    if (bytes.size() > UINT32_MAX) throw core::Error("ValueError", "a row of more than 4 GB");
    // A row that comes back and is spilled again gets a new place at the end of the file; its
    // earlier bytes are not reused.
    row.off = spill_->append(bytes);
    row.bytes = static_cast<uint32_t>(bytes.size());
    row.away = static_cast<uint32_t>(row.cells.size());
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<Cell>().swap(row.cells);
  }
  // The texts and links of the row kept in memory, alone.
  std::string chars;
  std::vector<Link> links;
  // The other rows are encoded by now, so their texts and links can go. Texts of the kept row at
  // offsets 900 ("ab") and 950 ("cde") move to 0 and 2, and bytes left behind by overwritten texts
  // or removed links are dropped too.
  for (Cell& c : rows_[keep].cells) {
    if (c.kind == 4) {
      const uint64_t at = chars.size();
      chars.append(chars_, c.data, c.len);
      c.data = at;
    }
    if (c.link) {
      links.push_back(std::move(links_[c.link - 1]));
      c.link = static_cast<uint32_t>(links.size());
    }
  }
  chars_.swap(chars);
  links_.swap(links);
  live_.clear();
  if (!rows_[keep].cells.empty()) live_.push_back(static_cast<uint32_t>(keep));
  live_cells_ = rows_[keep].cells.size();
}

// Reads a row without bringing it back, so going through a whole sheet does not fill chars_ and
// links_ again. For a spilled row the pointers lead into v itself, so a copy of v would still
// point at the first one; for a live row they lead into the sheet and hold until it changes.
void Sheet::view(size_t r, RowView& v) const {
  const Row& row = rows_[r];
  if (!row.away) {
    v.cells = &row.cells;
    v.chars = &chars_;
    v.links = &links_;
    return;
  }
  std::string bytes;
  spill_->read(row.off, row.bytes, bytes);
  v.own_chars.clear();
  v.own_links.clear();
  decode(bytes, row.away, v.own_cells, v.own_chars, v.own_links);
  v.cells = &v.own_cells;
  v.chars = &v.own_chars;
  v.links = &v.own_links;
}

void Sheet::clear_cells() {
  // Row heights go with the rows; widths, merges, comments and the other sheet settings stay.
  std::vector<Row>().swap(rows_);
  std::string().swap(chars_);
  std::vector<Link>().swap(links_);
  std::vector<uint32_t>().swap(live_);
  live_cells_ = 0;
  linked_ = 0;
  spill_.reset();
}

Sheet::Cell* Sheet::at(int64_t row, int col, bool grow) {
  if (row < 1 || col < 1)
    throw core::Error("ValueError", "cells are counted from row 1 and column 1, not " + std::to_string(row) + ", " +
                                        std::to_string(col));
  if (static_cast<size_t>(row) > rows_.size()) {
    if (!grow) return nullptr;
    rows_.resize(static_cast<size_t>(row));
  }
  const auto r = static_cast<size_t>(row - 1);
  bring_back(r);
  auto& cells = rows_[r].cells;
  if (static_cast<size_t>(col) > cells.size()) {
    if (!grow) return nullptr;
    // Tested before the resize, so that a row enters live_ once, when it gets its first cells.
    if (cells.empty()) live_.push_back(static_cast<uint32_t>(r));
    // Only the new cells count: widening a row from 3 to 10 columns adds 7.
    live_cells_ += static_cast<size_t>(col) - cells.size();
    cells.resize(static_cast<size_t>(col));
    if (live_cells_ > SPILL_CELLS) spill_but(r);
  }
  return &rows_[r].cells[static_cast<size_t>(col - 1)];
}

const Sheet::Cell* Sheet::find(int64_t row, int col) const {
  if (row < 1 || col < 1 || static_cast<size_t>(row) > rows_.size()) return nullptr;
  // A read can bring a row back too, but the spill limit is tested only when at widens a row.
  bring_back(static_cast<size_t>(row - 1));
  const auto& cells = rows_[static_cast<size_t>(row - 1)].cells;
  if (static_cast<size_t>(col) > cells.size()) return nullptr;
  return &cells[static_cast<size_t>(col - 1)];
}

void Sheet::set(int64_t row, int col, const Value& v) {
  Cell& c = *at(row, col, true);
  c.kind = static_cast<uint8_t>(v.index());
  // The bits are copied unchanged, so negative numbers and doubles come back from read exactly as
  // they were given. Style and link of the cell are not touched by a new value.
  c.len = 0;
  c.data = 0;
  switch (v.index()) {
    case 1: c.data = std::get<bool>(v) ? 1 : 0; break;
    case 2: std::memcpy(&c.data, &std::get<int64_t>(v), sizeof c.data); break;
    case 3: std::memcpy(&c.data, &std::get<double>(v), sizeof c.data); break;
    case 4: {
      const std::string& s = std::get<std::string>(v);
      if (s.size() > UINT32_MAX) throw core::Error("ValueError", "a cell text of more than 4 GB");
      // The offset is taken after at has returned, since at may have rebuilt chars_. A text that
      // is overwritten stays in chars_, unused, until the next spill.
      c.data = chars_.size();
      c.len = static_cast<uint32_t>(s.size());
      chars_ += s;
      break;
    }
    default: break;
  }
}

Value Sheet::read(const Cell& c) const { return read(c, chars_); }

Value Sheet::read(const Cell& c, const std::string& chars) {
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
    case 4: return chars.substr(c.data, c.len);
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
  // Works on a copy, because cells share table entries: changing the entry itself would restyle
  // every cell with that id.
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

bool Sheet::set_link(int64_t row, int col, const Link& l) {
  Link k = l;
  // For example, "#'Data'!B2" becomes the location "'Data'!B2" with no target, and so passes the
  // address test below.
  if (k.location.empty() && !k.target.empty() && k.target[0] == '#') {
    k.location = k.target.substr(1);
    k.target.clear();
  }
  if (!k.target.empty() && !k.local && !web_address(k.target)) return false;
  // The cell is made only after the target is accepted, so a refused link neither adds a cell nor
  // widens the row.
  Cell& c = *at(row, col, true);
  if (c.link) {
    links_[c.link - 1] = std::move(k);
    return true;
  }
  links_.push_back(std::move(k));
  c.link = static_cast<uint32_t>(links_.size());
  ++linked_;
  return true;
}

std::optional<Link> Sheet::link(int64_t row, int col) const {
  const Cell* c = find(row, col);
  if (!c || !c->link) return std::nullopt;
  return links_[c->link - 1];
}

void Sheet::remove_link(int64_t row, int col) {
  Cell* c = at(row, col, false);
  if (!c || !c->link) return;
  c->link = 0;  // the table entry stays, unused
  --linked_;
}

void Sheet::set_width(int col, double width) { widths_[col] = width; }

void Sheet::set_height(int64_t row, double height) {
  // Makes the row and checks its number; an empty row gains a first cell by this, so last_col then
  // gives 1.
  at(row, 1, true);
  rows_[static_cast<size_t>(row - 1)].height = height;
}

void Sheet::merge(const std::string& range) { merges_.push_back(range); }

void Sheet::comment(int64_t row, int col, const Comment& c) { comments_.push_back({{row, col}, c}); }

// ---- Workbook ---------------------------------------------------------------------------------

Workbook::Workbook() {
  // The default style must take id 0, which new cells carry and which style() uses where there is
  // no cell.
  styles_.push_back(Style{});
  style_ids_[style_key(Style{})] = 0;
  add_sheet("Sheet");
}

std::optional<std::string> Workbook::title_fault(std::string_view title) {
  // Comes first because front() and back() below need a title that is not empty.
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
  // The constructor is private, so make_unique cannot call it. Sheets live behind pointers, so the
  // returned reference stays good while others are added or moved.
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
      // With three sheets and active at 2, removing one leaves positions 0 and 1, so the first
      // sheet becomes the active one.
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
      // The position counts the sheets left after the removal: moving A to 1 in A, B, C gives B,
      // A, C.
      sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(std::min(pos, sheets_.size())), std::move(s));
      return;
    }
  throw core::Error("KeyError", "no sheet titled " + std::string(title));
}

uint32_t Workbook::style_id(const Style& s) {
  const std::string k = style_key(s);
  if (auto it = style_ids_.find(k); it != style_ids_.end()) return it->second;
  // Ids are positions in styles_, and cells in memory and in row files hold them, so entries are
  // only ever added at the end.
  styles_.push_back(s);
  const auto id = static_cast<uint32_t>(styles_.size() - 1);
  style_ids_.emplace(k, id);
  return id;
}

}  // namespace vekra_workbook
