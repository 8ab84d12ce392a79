// The audit workbook's look, caps, style kit, colour rules and look-ups.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "vekra_library/vekra_library.h"
#include "vekra_settings/vekra_settings.h"
#include "vekra_sheet/fields.h"
#include "vekra_sheet/vekra_sheet.h"
#include "vekra_templates/vekra_templates.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace vekra_sheet {

namespace wbm = vekra_workbook;

// The reference points into the constant table and stays valid for the whole run. The fallback is
// taken by position, so "review" must remain the second entry of SEV.
const Sev& sev(const Json& severity) {
  if (severity.is_string())
    for (const Sev& s : SEV)
      if (s.key == severity.get_ref<const std::string&>()) return s;
  return SEV[1];
}

wbm::Border RULE() { return {.style = "medium", .color = std::string(ACCENT), .side = "bottom"}; }
wbm::Border HAIR() { return {.style = "thin", .color = "E4E2F0", .side = "bottom"}; }

// ---- caps -------------------------------------------------------------------------------------

namespace {

struct Caps {
  std::optional<std::string> cells, urls, flags;
};
// One set of caps for the whole program, made on first use; until init runs all three are unset.
Caps& caps() {
  static Caps c;
  return c;
}

}  // namespace

void init(const std::optional<std::string>& cells, const std::optional<std::string>& urls,
          const std::optional<std::string>& flags) {
  // All three are replaced together, so a later call leaves nothing of an earlier one. The texts
  // are kept unparsed and read on every call of BUDGET, URL_CAP and FLAG_CAP.
  caps() = {cells, urls, flags};
}
int64_t BUDGET() { return vekra_xlsx::read_cap(caps().cells, "VEKRA_SHEET_CELLS", 2000000); }
int64_t URL_CAP() { return vekra_xlsx::read_cap(caps().urls, "VEKRA_SHEET_URLS", 100000); }
int64_t FLAG_CAP() { return vekra_xlsx::read_cap(caps().flags, "VEKRA_SHEET_FLAGS", 100000); }

// ---- style kit --------------------------------------------------------------------------------

wbm::Font F(double size, bool bold, sv color, bool italic, bool underline) {
  return {.name = std::string(FACE),
          .size = size,
          .bold = bold,
          .italic = italic,
          .underline = underline,
          .color = std::string(color)};
}

std::string fill(sv color) { return std::string(color); }

wbm::Comment note(const std::string& text) { return {.text = text, .author = "Vekra", .width = 320, .height = 110}; }

void head(Sheet& ws, int64_t row, const std::vector<Col>& cols, int col0) {
  for (size_t i = 0; i < cols.size(); ++i) {
    const int c = col0 + static_cast<int>(i);
    ws.set(row, c, cols[i].head);
    ws.set_style(row, c,
                 {.font = F(9, true, INK),
                  .fill = fill(HEADFILL),
                  .border = RULE(),
                  .align = {.horizontal = "left", .vertical = "center", .wrap = true}});
    // Columns without a note get no comment box, and a width of 0 leaves the column as it is.
    if (!cols[i].note.empty()) ws.comment(row, c, note(cols[i].note));
    if (cols[i].width != 0) ws.set_width(c, cols[i].width);
  }
  ws.set_height(row, 30);
}

// Banding is a conditional format on the row number, not a fill on each cell, so the stripes stay
// alternate when rows are sorted. Rows 2 to 5 with 3 columns give A2:C5, with rows 2 and 4 tinted.
// An empty table gets no format, as its range would run backwards.
void body(Sheet& ws, int64_t first, int64_t last, int ncols, int col0) {
  if (last < first) return;
  const std::string range = wbm::cell_name(first, col0) + ":" + wbm::cell_name(last, col0 + ncols - 1);
  ws.add_format(
      {.range = range, .kind = "expression", .formulas = {"MOD(ROW(),2)=0"}, .style = {.fill = fill(BANDFILL)}});
}

// With the head in row 4, data to row 10 and 3 columns, the filter covers A4:C10, the banding
// A5:C10, and the panes freeze at B5, which holds rows 1 to 4 and column A in place. Without data
// rows only the freeze and zoom are set.
void finish(Sheet& ws, int64_t head_row, int64_t last, int ncols, sv freeze) {
  if (last > head_row) {
    ws.autofilter = wbm::cell_name(head_row, 1) + ":" + wbm::cell_name(last, ncols);
    body(ws, head_row + 1, last, ncols);
  }
  ws.freeze = std::string(freeze) + std::to_string(head_row + 1);
  ws.zoom = 100;
}

void link(Sheet& ws, int64_t row, int col, const std::string& url, const std::optional<std::string>& text) {
  // The text is written before the address is looked at, so a cell whose url is empty or of
  // another kind still shows it.
  if (text) ws.set(row, col, *text);
  if (url.empty()) return;
  if (url.starts_with("http://") || url.starts_with("https://") || url.starts_with("#")) {
    ws.set_link(row, col, {.target = url});
    ws.set_font(row, col, F(10, false, LINKC));
  }
}

// Only cells not yet in the workbook's face get the body font. Call it after the row is written:
// fonts set through F, such as that of a link, are then kept.
void row_font(Sheet& ws, int64_t row, int n, int col0) {
  for (int c = col0; c < col0 + n; ++c)
    if (ws.style(row, c).font.name != FACE) ws.set_font(row, c, F());
}

void chips(Sheet& ws, sv col, int64_t first, int64_t last, const std::vector<Chip>& values) {
  if (last < first) return;
  const std::string range = std::string(col) + std::to_string(first) + ":" + std::string(col) + std::to_string(last);
  // One rule for each value, matching the whole cell. A text in such a rule must stand in quotes,
  // so Done becomes "Done" in the formula.
  for (const Chip& c : values)
    ws.add_format(
        {.range = range,
         .kind = "cellIs",
         .op = "equal",
         .formulas = {"\"" + c.text + "\""},
         .style = {.font = {.name = std::string(FACE), .bold = true, .color = std::string(c.fg)}, .fill = fill(c.bg)}});
}

// The rules compare with the labels, so the column must hold "Must Fix" and not the key "fail".
void sev_chips(Sheet& ws, sv col, int64_t first, int64_t last) {
  std::vector<Chip> v;
  for (const Sev& s : SEV) v.push_back({std::string(s.label), s.fg, s.bg});
  chips(ws, col, first, last, v);
}

// Colours follow the number in the cell: 204 is green, 301 amber, 404 and 500 red. A value below
// 200, such as 0, matches no rule and keeps its own font.
void status_colors(Sheet& ws, sv col, int64_t first, int64_t last) {
  if (last < first) return;
  const std::string range = std::string(col) + std::to_string(first) + ":" + std::string(col) + std::to_string(last);
  auto font = [](sv c) { return wbm::Font{.name = std::string(FACE), .bold = true, .color = std::string(c)}; };
  ws.add_format(
      {.range = range, .kind = "cellIs", .op = "between", .formulas = {"200", "299"}, .style = {.font = font(GREEN)}});
  ws.add_format(
      {.range = range, .kind = "cellIs", .op = "between", .formulas = {"300", "399"}, .style = {.font = font(AMBER)}});
  ws.add_format({.range = range,
                 .kind = "cellIs",
                 .op = "greaterThanOrEqual",
                 .formulas = {"400"},
                 .style = {.font = font(RED)}});
}

// ---- row words and look-ups -------------------------------------------------------------------

using fields::untrail;

// The group's name as every screen and file shows it.
std::string group_label(const Json& t) { return vekra_templates::group_label(t); }

namespace {

// Whether a record holds the field: a page record keeps no null one.
bool has(const Json& p, const char* key) { return p.is_object() && p.contains(key); }
// The same question for the cut page record, so that one template serves both kinds.
bool has(const Page& p, const char* key) { return p.holds(key); }

// The first reason that applies is the one given, so the order of the tests matters: a 301 page
// that also says noindex is reported as "Redirect (301)".
template <class R>
std::pair<std::string, std::string> indexability_of(const R& p) {
  const Json* st = has(p, "status") ? &fields::member(p, "status") : nullptr;
  // A status that is absent, not an integer or 0 counts as no response. The type is tested first
  // because get would throw on a text.
  if (!st || !(st->is_number_integer() || st->is_number_unsigned()) || st->get<int64_t>() == 0)
    return {"Not Indexable", "No response"};
  const int64_t s = st->get<int64_t>();
  if (s >= 300 && s < 400) return {"Not Indexable", "Redirect (" + std::to_string(s) + ")"};
  if (s >= 400) return {"Not Indexable", "Error (" + std::to_string(s) + ")"};
  if (fields::text(p, "content_type").find("html") == std::string::npos) return {"Not Indexable", "Not HTML"};
  // Lowercased first, so "NoIndex, follow" is recognised as well.
  if (core::text::lower(fields::text(p, "robots")).find("noindex") != std::string::npos)
    return {"Not Indexable", "Noindex"};
  const std::string canon = core::text::strip(fields::text(p, "canonical"));
  if (!canon.empty()) {
    // The url is required only once there is a canonical to compare it with; a record without
    // either passes.
    if (!has(p, "url")) throw core::Error("KeyError", "a page record without url");
    // Both sides go through untrail, so a difference that it removes does not make a page
    // canonicalized.
    if (untrail(canon) != untrail(fields::text(p, "url"))) return {"Not Indexable", "Canonicalized"};
  }
  return {"Indexable", ""};
}

}  // namespace

std::pair<std::string, std::string> indexability(const Json& p) { return indexability_of(p); }
std::pair<std::string, std::string> indexability(const Page& p) { return indexability_of(p); }

Json library() {
  try {
    const Json lib = core::json::parse(core::fs::read_text(vekra_library::checks_dir() / "library.json"));
    if (lib.is_object() && lib.contains("checks")) return lib["checks"];
  } catch (...) {
    // An unreadable library leaves the texts empty; titles and categories fall back.
  }
  return Json::object();
}

// A missing "properties" member makes at() throw, which ends in the same empty text as an unknown
// host. The host is looked for before props[host], since indexing a const object needs the key to
// exist.
std::string prop_code(const std::string& host, const std::string& data) {
  if (data.empty()) return "";
  try {
    const Json s = vekra_settings::load(data);
    const Json& props = s.at("properties");
    if (!props.is_object() || !props.contains(host)) return "";
    const Json& p = props[host];
    if (!p.is_object()) return "";
    return fields::text(p, "code");
  } catch (...) {
    return "";
  }
}

// ---- rules ------------------------------------------------------------------------------------

std::string pct(double a, double b) {
  if (b == 0) return "0%";
  // With the default rounding mode 1 of 8 is 12.5 and gives "12%", while 3 of 8 is 37.5 and gives
  // "38%".
  return core::text::format_g(std::nearbyint(a / b * 100), 17) + "%";
}

// The list is taken by value, so sorting leaves the caller's order alone. For 1, 2, 3, 4 the index
// is 2 and the result 3, never an average.
std::optional<double> med(std::vector<double> v) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Sets 20,000 cells aside and counts six cells to a row. With a budget of 2,000,000 and 1,700,000
// used, 280,000 are left, which gives 46,666 rows.
int64_t room(int64_t used) {
  const int64_t left = BUDGET() - used - 20000;
  // Division rounding towards minus infinity.
  const int64_t q = left >= 0 ? left / 6 : -((-left + 5) / 6);
  // At least 1000 rows are granted even when the budget is overspent: 1,990,000 used gives -1667,
  // raised to 1000. The flag cap is applied last, so a cap below 1000 still wins and a cap of 0
  // gives no rows.
  return std::min(FLAG_CAP(), std::max<int64_t>(1000, q));
}

}  // namespace vekra_sheet
