// The audit workbook's build: the tallies, the nine sheets in their order,
// the save and the result record.
#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_sheet/fields.h"
#include "vekra_sheet/vekra_sheet.h"

namespace vekra_sheet {

namespace fs = std::filesystem;
namespace wbm = vekra_workbook;

namespace {

using fields::is_int;
using fields::member;
using fields::need;
using fields::text;
using fields::untrail;

// A field "as the record holds it": an empty cell for missing or null.
wbm::Value held(const Json& v) { return vekra_xlsx::cell(v); }
// A number that counts as unset when it is missing, null, not a number or 0.
bool set_number(const Json& v) { return v.is_number() && v.get<double>() != 0; }
// Both ends are inclusive, so range("G", 2, 41) gives "G2:G41". With last below first the text
// would run backwards, as in "G2:G1", which is why several callers first test that a data row
// exists.
std::string range(sv col, int64_t first, int64_t last) {
  return std::string(col) + std::to_string(first) + ":" + std::string(col) + std::to_string(last);
}
// The count is cast because group_thousands is called with a signed 64-bit number, while container
// sizes are unsigned.
std::string thousands(size_t n) { return core::text::group_thousands(static_cast<int64_t>(n)); }

// The order here is a contract with action_plan(): its appended row lists 15 values in this order,
// and its formats address columns by fixed letter or number, such as G for the share and M for the
// status. Inserting or moving a column means changing those too. The vector is static because
// about() keeps a pointer to it while it writes the notes.
const std::vector<Col>& plan_cols() {
  static const std::vector<Col> c = {
      {"Ticket", 15,
       "The ticket's code: the property's code and the check's ID, as in Jira, Linear and the Client Pack."},
      {"Priority", 11,
       "Must Fix: a problem search engines or visitors run into. Review: worth a look, often a choice. Advisory: good "
       "practice."},
      {"Issue", 44, "What the check found, in a few words."},
      {"Category", 15, "The part of SEO the check belongs to."},
      {"Page Group", 22, "The pages that share one template and URL pattern. A ticket is one check on one page group."},
      {"URLs", 8, "URLs of the page group the check flagged."},
      {"Share of Group", 9, "Flagged URLs against the page group's HTML pages."},
      {"Where to Fix", 16,
       "Template: the flag holds 90% of the page group or more, so the fix is in its template, once. Otherwise page by "
       "page."},
      {"Why It Matters", 50, "What this usually means for search engines and visitors."},
      {"How to Fix", 50, "What to change, in general terms; check it against the site before applying it."},
      {"Example URL", 40, "One of the flagged URLs, to see the problem on a real page."},
      {"Owner", 14, "Who takes it: pick from the list or type a name."},
      {"Status", 13, "To Do, In Progress, Done or Won't Fix."},
      {"Due", 11, "The date it should be done by."},
      {"Notes", 36, "Anything the team needs to know."}};
  return c;
}
// An entry without a note still gets its column in the sheet, but about() leaves it out of its
// table. The order must match the 11 values issues() appends, and its use of column 4 for the
// priority and G for the coverage.
const std::vector<Col>& issue_cols() {
  static const std::vector<Col> c = {{"ID", 9, "The check's ID in Vekra's check library."},
                                     {"Issue", 42},
                                     {"Category", 15},
                                     {"Priority", 11, "The highest priority among its flags."},
                                     {"URLs", 8, "URLs the check flagged."},
                                     {"Pages Checked", 10, "Pages the check could judge on this crawl."},
                                     {"Coverage", 9, "Flagged URLs against the pages checked."},
                                     {"Rule", 50, "When the check flags a page."},
                                     {"What It Usually Means", 50},
                                     {"How to Fix", 50},
                                     {"Source", 34, "The official documentation the check stands on."}};
  return c;
}
// urls() relies on these positions: B status, C indexable, G and H the two lengths, M the response
// time, O the rendering and Q the Must Fix count. A column inserted before one of them shifts the
// data but not the color rules.
const std::vector<Col>& url_cols() {
  static const std::vector<Col> c = {
      {"URL", 58, "The URL Vekra fetched."},
      {"Status", 8, "The server's answer: 2xx green, 3xx amber, 4xx and 5xx red."},
      {"Indexable", 12, "Whether search engines may index it as it is."},
      {"Why Not", 15,
       "Noindex, Canonicalized (its canonical names another URL), a redirect, an error, not HTML, or no response."},
      {"Page Group", 22},
      {"Title", 40},
      {"Title Length", 8, "Characters. Amber under 30 or over 60: often cut or too thin in results."},
      {"Description Length", 10, "Characters of the meta description. Amber under 70 or over 160."},
      {"H1", 32},
      {"Canonical", 10, "Self: it names itself. Other: it names another URL. None: no canonical."},
      {"Depth", 7, "Clicks from the start URL on the shortest path."},
      {"Inlinks", 8, "Internal links pointing to it."},
      {"Response (ms)", 10, "Milliseconds to the full answer, from this computer."},
      {"Size (KB)", 9, "Kilobytes of the answer."},
      {"Rendering", 15,
       "In the HTML: its content is in the HTML the server sends. Needs JavaScript: only once JavaScript runs."},
      {"Flags", 7, "Flags on this URL."},
      {"Must Fix", 8, "Must Fix flags on this URL."}};
  return c;
}
// The row written in flags() follows this order, and its priority chips are bound to column D. The
// count of six is also what flags() multiplies by to add up the cells.
const std::vector<Col>& flag_cols() {
  static const std::vector<Col> c = {
      {"URL", 58},
      {"Issue", 40},
      {"ID", 9, "The check's ID in Vekra's check library."},
      {"Priority", 11, "Must Fix, Review or Advisory: this flag's own priority."},
      {"Page Group", 22},
      {"Evidence", 64, "What the check saw on the URL: the value, the length or the line that made it flag."}};
  return c;
}
// page_groups() puts its ticket counts in E and F, where the red and amber rules for values above
// 0 look for them. The last column stays blank for a group where no page needs JavaScript.
const std::vector<Col>& group_cols() {
  static const std::vector<Col> c = {{"Page Group", 26, "The pages that share one template and URL pattern."},
                                     {"Example URL", 48},
                                     {"HTML Pages", 10},
                                     {"Indexable", 10},
                                     {"Must Fix Tickets", 10},
                                     {"Review Tickets", 10},
                                     {"Pages With a Must Fix Flag", 12},
                                     {"Median Depth", 9},
                                     {"Median Response (ms)", 11},
                                     {"Need JavaScript", 10}};
  return c;
}
// redirects() colors column B by status and makes links of columns 1 and 3, so the URL, the status
// and the redirect target must keep their places.
const std::vector<Col>& bad_cols() {
  static const std::vector<Col> c = {
      {"URL", 58},
      {"Status", 9,
       "The server's answer: 3xx a redirect, 4xx a client error, 5xx a server error, or no response at all."},
      {"Redirects To", 58, "Where a 3xx sends the visitor."},
      {"Inlinks", 9, "Internal links pointing to it: the links to update first."},
      {"Page Group", 22}};
  return c;
}

// One build's state, shared by the sheet steps in their order.
struct Build {
  // The stream, its head, the tallies and the options are held by reference, so the caller must
  // keep them alive until the last sheet step has run. Just the time is copied.
  Build(const vekra_pack::Stream& s_, const Tallies& t_, const BuildOptions& o_, double now_)
      : stream(s_), d(s_.head()), t(t_), o(o_), now(now_) {}
  const vekra_pack::Stream& stream;
  const Json& d;
  const Tallies& t;
  const BuildOptions& o;
  double now;
  Workbook wb;
  // Running total of cells, counted as rows times columns with the head row included.
  // action_plan(), issues() and urls() add to it before flags() reads it to find its room; flags()
  // and redirects() add their own afterwards, and build() reports the sum.
  int64_t used = 0;
  // action_plan() fills this and overview_top() reads it for the links of its ticket list, so the
  // plan has to be written before the overview.
  std::unordered_map<std::string, int64_t> rows_of;  // ticket key to Action Plan row
  // The number of flag rows that still fit, worked out in flags() from the cells used so far. It
  // stays 0 until then, and build() reads it again to report how many flags were written.
  int64_t room = 0;

  // A ticket without a template belongs to "Other Pages". A template that has no display name is
  // shown under its raw name, so the cell still tells the reader which group is meant.
  std::string group_of_template(const Json& k) const {
    const std::string tpl = text(k, "template");
    if (tpl.empty()) return "Other Pages";
    auto it = t.gname.find(tpl);
    return it == t.gname.end() ? tpl : it->second;
  }

  void action_plan();
  int64_t overview_top();
  void overview_bottom(int64_t R);
  void issues();
  void urls();
  void flags();
  void page_groups();
  void redirects();
  void rendering();
  void about();
};

// Writes one row per ticket into the sheet the workbook already has at index 0. It must run before
// overview_top(), which inserts its own sheet at that index and needs the row numbers recorded
// here.
void Build::action_plan() {
  Sheet& ws = wb.at(0);
  ws.title = "Action Plan";
  ws.tab_color = std::string(RED);
  head(ws, 1, plan_cols());
  const auto& ex = t.example;
  // Indexing the templates by name once gives each ticket a hash lookup instead of a scan through
  // the whole list.
  const std::unordered_map<std::string, const Json*> templates(t.T.begin(), t.T.end());
  for (const Json* k : t.tk) {
    const std::string& cid = need(*k, "check_id", "a ticket");
    const std::string& key = need(*k, "key", "a ticket");
    // The library is asked with contains() first because a const object cannot create a missing
    // key. A check the library does not hold gets an empty object, so the texts read from it below
    // come out empty and the ticket still gets its row.
    const Json e = t.L.contains(cid) ? t.L[cid] : Json::object();
    const std::string tpl = text(*k, "template");
    double pages = 0;
    if (auto tm = templates.find(tpl); tm != templates.end() && member(*tm->second, "pages").is_number())
      pages = member(*tm->second, "pages").get<double>();
    const Json& urls = member(*k, "urls");
    // The page count stays 0 when the template is unknown or has no numeric "pages". The result is
    // optional: without a share the cell is blank and the ticket is marked "Page by page".
    const std::optional<double> share = t.shares.share(cid, tpl, pages);
    // Examples are keyed by check and template together. The newline between them keeps pairs
    // apart that would otherwise join to the same text, such as "A" with "BC" and "AB" with "C".
    auto it = ex.find(cid + '\n' + tpl);
    const std::string example = it == ex.end() ? "" : it->second;
    // The 15 values follow plan_cols(). A share of 0.9 gives "Template" and 0.89 gives "Page by
    // page", the same limit the column's note names. A missing URL count is written as 0, while
    // the due date is left truly empty for the team to fill.
    const int64_t r = ws.append(
        {t.code.empty() ? cid : t.code + " " + cid, std::string(sev(member(*k, "severity")).label), t.title_of(cid),
         t.cat(cid), group_of_template(*k), urls.is_number() ? held(urls) : wbm::Value(int64_t{0}),
         share ? wbm::Value(*share) : wbm::Value(), std::string(share && *share >= 0.9 ? "Template" : "Page by page"),
         text(e, "means"), text(e, "fix"), example, std::string(), std::string("To Do"), wbm::Value(), std::string()});
    // The row number comes from append() itself, so the overview's links stay right even if the
    // head were to take more rows. Two tickets with the same key would both link to the later row.
    rows_of[key] = r;
    // The font for the whole row goes on first and the exceptions for the issue and the ticket
    // code after it; in the reverse order the row font would replace them.
    row_font(ws, r, 15);
    ws.set_font(r, 3, F(10, true, INK));
    ws.set_font(r, 1, F(9, false, MUTED));
    ws.set_number_format(r, 7, "0%");
    ws.set_number_format(r, 6, "#,##0");
    ws.set_number_format(r, 14, "mmm d, yyyy");
    ws.set_alignment(r, 2, {.horizontal = "center"});
    ws.set_alignment(r, 13, {.horizontal = "center"});
    link(ws, r, 11, example);
  }
  // Taken before the message for an empty plan is written, so it counts the head and the tickets
  // alone. With 40 tickets it is 41 and adds 41 * 15 = 615 cells.
  const int64_t last = ws.last_row();
  used += last * 15;
  // Without tickets the last row is the head's row 1, and the ranges below would run backwards
  // from row 2 to row 1. The rules are therefore added just when there is a ticket.
  if (!t.tk.empty()) {
    sev_chips(ws, "B", 2, last);
    chips(ws, "M", 2, last,
          {{"To Do", GREY, "F1F2F6"},
           {"In Progress", BLUE, "E0E9FF"},
           {"Done", GREEN, "E3F4EA"},
           {"Won't Fix", GREY, "FFFFFF"}});
    chips(ws, "H", 2, last, {{"Template", ACCENT, "EFEDFA"}});
    // The ends of the scale are fixed at 0 and 1 instead of taken from the data, so a share of 50%
    // has the same shade in each workbook, however high the other shares are.
    ws.add_format({.range = range("G", 2, last),
                   .kind = "colorScale",
                   .min_type = "num",
                   .max_type = "num",
                   .min_value = 0,
                   .max_value = 1,
                   .min_color = "FFFFFF",
                   .max_color = "F6C7C9"});
    // Copies a fixed list of options into the vector of strings that the validation rule takes.
    auto choices = [](const auto& opts) { return std::vector<std::string>(opts.begin(), opts.end()); };
    // The lists offer values without enforcing them: error_alert is off, which the owner column
    // depends on, since its note invites the team to type a name that is not on the list.
    ws.validate({.range = range("M", 2, last), .kind = "list", .list = choices(STATUS_OPTS), .error_alert = false});
    ws.validate({.range = range("L", 2, last), .kind = "list", .list = choices(OWNER_OPTS), .error_alert = false});
    ws.validate({.range = range("N", 2, last),
                 .kind = "date",
                 .op = "greaterThan",
                 .formula = "DATE(2020,1,1)",
                 .error_alert = false});
  } else {
    // Written straight into row 2 after the last row was taken, so the message counts neither as a
    // ticket nor as used cells, and finish() still sees a sheet with just its head.
    ws.set(2, 1, std::string("No open ticket: the checks found nothing to fix on this crawl."));
    ws.set_font(2, 1, F(10, false, MUTED, true));
  }
  finish(ws, 1, last, 15, "D");
}

// Lays out the fixed upper part, with the title in rows 2 and 3, the cards in rows 5 to 11 and the
// ticket list from row 13. The list varies in length, so its last row is returned for
// overview_bottom() to place the rest under it.
int64_t Build::overview_top() {
  // Position 0 puts this sheet in front of the Action Plan, which moves to index 1. Code that
  // needs a sheet after this point should ask by title, as overview_bottom() does.
  Sheet& ws = wb.add_sheet("Overview", 0);
  wb.active = 0;
  ws.tab_color = std::string(ACCENT);
  ws.hide_gridlines = true;
  ws.set_width(1, 2.5);
  // Eight equal columns between two narrow margins: a card spans two of them, so four cards fill
  // one row, and the tables below share the same grid.
  for (int c = 2; c <= 9; ++c) ws.set_width(c, 15.5);
  ws.set_width(10, 2.5);
  ws.set_height(1, 10);
  ws.set_height(2, 34);
  ws.set(2, 2, std::string("SEO Audit"));
  ws.set_font(2, 2, F(22, true, INK));
  ws.set(2, 4, t.host);
  ws.set_font(2, 4, F(22, false, ACCENT));
  std::string sub = "Crawl of " + text(d, "fetched_on") + "  \xc2\xb7  " + thousands(t.pages.size()) +
                    " URLs  \xc2\xb7  Vekra SEO Platform";
  if (!o.version.empty()) sub += " " + o.version;
  sub += ", " + vekra_paths::fmt_time(now, "%B %-d, %Y");
  ws.set(3, 2, sub);
  ws.set_font(3, 2, F(10, false, MUTED));

  const std::vector<Card> kpis = cards(t);
  for (size_t k = 0; k < kpis.size(); ++k) {
    // Cards 0 to 3 start at row 5 and the next four at row 9, each two columns wide. Card 5, for
    // example, gets top 9 and column 4, so it covers D9:E11. The grid has eight places; a ninth
    // card would land on top of the fifth.
    const int64_t top = k < 4 ? 5 : 9;
    const int c = 2 + 2 * static_cast<int>(k % 4);
    const Card& card = kpis[k];
    for (int64_t r = top; r < top + 3; ++r) {
      // Each of the card's three rows is merged on its own, so label, value and subtitle keep
      // separate cells. Fill and border are set on both halves because a merged area still takes
      // its edges from the single cells beneath it.
      ws.merge(wbm::cell_name(r, c) + ":" + wbm::cell_name(r, c + 1));
      ws.set_fill(r, c, fill(CARDFILL));
      ws.set_fill(r, c + 1, fill(CARDFILL));
    }
    const wbm::Border bar{.style = "medium", .color = std::string(card.color), .side = "top"};
    ws.set_border(top, c, bar);
    ws.set_border(top, c + 1, bar);
    ws.set(top, c, card.label);
    ws.set_font(top, c, F(8, true, MUTED));
    ws.set_alignment(top, c, {.vertical = "bottom", .indent = 1});
    ws.set(top + 1, c, card.value);
    ws.set_font(top + 1, c, F(24, true, card.color));
    ws.set_number_format(top + 1, c, "#,##0");
    ws.set_alignment(top + 1, c, {.horizontal = "left", .vertical = "center", .indent = 1});
    ws.set(top + 2, c, card.sub);
    ws.set_font(top + 2, c, F(9, false, MUTED));
    ws.set_alignment(top + 2, c, {.vertical = "top", .indent = 1});
  }
  // Pairs of row and height: label, value and subtitle for the two rows of cards, with row 8 as
  // the narrow gap between them. These must move along if the card tops of 5 and 9 change.
  for (auto [r, h] : {std::pair{5, 20}, {6, 36}, {7, 20}, {8, 8}, {9, 20}, {10, 36}, {11, 20}}) ws.set_height(r, h);

  ws.set(13, 2, std::string("Fix First"));
  ws.set_font(13, 2, F(14, true, INK));
  ws.set(
      13, 4,
      std::string("The 10 tickets that matter most. Every ticket, with its owner and status, is in the Action Plan."));
  ws.set_font(13, 4, F(9, false, MUTED));
  ws.set_height(13, 24);
  // The head starts at column 2. Its two empty entries hold the places of E and F, which the merge
  // below joins to "Issue", so that "Page Group" falls on column 7 as in the ticket rows.
  head(ws, 14,
       {{"#", 0, "The order to fix them: Must Fix first, then the most URLs."},
        {"Priority"},
        {"Issue"},
        {""},
        {""},
        {"Page Group"},
        {"URLs"},
        {"Ticket", 0, "Opens the ticket's row in the Action Plan."}},
       2);
  ws.merge("D14:F14");
  // Takes the first ten tickets as they stand. The ranking is that of t.tk, which action_plan()
  // also follows, so both sheets list the tickets in the same order.
  const size_t n = std::min<size_t>(10, t.tk.size());
  for (size_t i = 0; i < n; ++i) {
    const Json& k = *t.tk[i];
    const int64_t r = 15 + static_cast<int64_t>(i);
    const std::string& cid = need(k, "check_id", "a ticket");
    auto row = rows_of.find(need(k, "key", "a ticket"));
    // action_plan() records a row for each ticket in t.tk, so a miss means the steps ran out of
    // order. The build stops here instead of writing a link that leads nowhere.
    if (row == rows_of.end()) throw core::Error("KeyError", "a ticket without an Action Plan row");
    ws.set(r, 2, static_cast<int64_t>(i + 1));
    ws.set_alignment(r, 2, {.horizontal = "center"});
    ws.set(r, 3, std::string(sev(member(k, "severity")).label));
    ws.set_alignment(r, 3, {.horizontal = "center"});
    ws.set(r, 4, t.title_of(cid));
    ws.set_font(r, 4, F(10, true, INK));
    ws.merge(wbm::cell_name(r, 4) + ":" + wbm::cell_name(r, 6));
    ws.set(r, 7, group_of_template(k));
    const Json& urls = member(k, "urls");
    ws.set(r, 8, urls.is_number() ? held(urls) : wbm::Value(int64_t{0}));
    ws.set_number_format(r, 8, "#,##0");
    // A leading # makes the target a place in this workbook. The sheet name needs its quotes
    // because it contains a space, and it must match the title set in action_plan(), or the link
    // breaks.
    link(ws, r, 9, "#'Action Plan'!A" + std::to_string(row->second), std::string("Open \xe2\x86\x92"));
    for (int c = 2; c <= 9; ++c) {
      // Cells that were given a font in FACE above, such as the bold issue, keep it; the others
      // get the default one. The loop also covers the cells hidden by the merge, so the hairline
      // runs unbroken across the row.
      if (ws.style(r, c).font.name != FACE) ws.set_font(r, c, F());
      ws.set_border(r, c, HAIR());
    }
    ws.set_height(r, 22);
  }
  // With ten tickets this is row 24. Without tickets it would point at the head, so the branch
  // below moves it to 15, the row of the message, and the next part does not overlap it.
  int64_t last = 14 + static_cast<int64_t>(n);
  if (n > 0) {
    sev_chips(ws, "C", 15, last);
  } else {
    ws.set(15, 4, std::string("No open ticket on this crawl."));
    ws.set_font(15, 4, F(10, false, MUTED, true));
    last = 15;
  }
  return last;
}

// Places everything relative to R, the last row of the ticket list. With R = 24, T is 27, the
// table heads are in row 28 and the status rows in 29 to 33. With six categories, C2 is 34, K is
// 36 and the guide starts at row 53.
void Build::overview_bottom(int64_t R) {
  Sheet& ws = *wb.sheet("Overview");
  const int64_t T = R + 3;
  ws.set(T, 2, std::string("Status Codes"));
  ws.set_font(T, 2, F(14, true, INK));
  ws.set(T, 6, std::string("Flags by Category"));
  ws.set_font(T, 6, F(14, true, INK));
  ws.set_height(T, 24);
  head(ws, T + 1, {{"Answer", 0, "The class of answer the server gave."}, {""}, {"URLs"}, {"Share"}}, 2);
  // This second head shares its row with the first, so the two tables stand side by side: columns
  // 2 to 5 for the answers and 6 to 9 for the categories.
  head(ws, T + 1,
       {{"Category"},
        {""},
        {"Must Fix", 0, "Checks of the category with at least one Must Fix flag."},
        {"Review", 0, "Checks whose flags are all Review or lower."}},
       6);
  ws.merge(wbm::cell_name(T + 1, 2) + ":" + wbm::cell_name(T + 1, 3));
  ws.merge(wbm::cell_name(T + 1, 6) + ":" + wbm::cell_name(T + 1, 7));

  struct Class {
    const char* label;
    int64_t lo, hi;  // hi 0: no upper bound; lo 0: no response
    const char* color;
  };
  // The order is used in three places: the first four are matched by range, index 4 is counted
  // separately, and the pie takes its slice colors in the same sequence as the table rows.
  const Class classes[] = {{"2xx Success", 200, 300, "2FA66A"},
                           {"3xx Redirect", 300, 400, "F2A93B"},
                           {"4xx Client Error", 400, 500, "E5484D"},
                           {"5xx Server Error", 500, 0, "9B1C1C"},
                           {"No Response", 0, 0, "98A2B3"}};
  int64_t counts[5] = {0, 0, 0, 0, 0};
  for (const Page* p : t.pages) {
    const Json& s = member(*p, "status");
    // A missing status, one that is not a whole number, and 0 all count as no response. They are
    // handled first because the range test below is meant for real status codes.
    if (!is_int(s) || s.get<int64_t>() == 0) {
      ++counts[4];
      continue;
    }
    const int64_t v = s.get<int64_t>();
    // The lower bound is included and the upper one is not, so 299 is a success and 300 a
    // redirect. A 404 raises index 2, and 500 or more falls in the class without an upper bound.
    for (int i = 0; i < 4; ++i)
      if (v >= classes[i].lo && (classes[i].hi == 0 || v < classes[i].hi)) ++counts[i];
  }
  // An empty crawl divides by 1, so the shares come out as 0 instead of the result of 0 / 0.
  const double N = t.pages.empty() ? 1 : static_cast<double>(t.pages.size());
  const int64_t S1 = T + 2, S2 = T + 6;
  for (int i = 0; i < 5; ++i) {
    const int64_t r = T + 2 + i;
    ws.set(r, 2, std::string(classes[i].label));
    ws.set_font(r, 2, F());
    ws.merge(wbm::cell_name(r, 2) + ":" + wbm::cell_name(r, 3));
    ws.set(r, 4, counts[i]);
    ws.set_number_format(r, 4, "#,##0");
    ws.set_font(r, 4, F(10, true, INK));
    ws.set(r, 5, static_cast<double>(counts[i]) / N);
    ws.set_number_format(r, 5, "0.0%");
    ws.set_font(r, 5, F(10, false, MUTED));
    for (int c = 2; c <= 5; ++c) ws.set_border(r, c, HAIR());
  }
  const auto cats = category_order(t);
  for (size_t i = 0; i < cats.size(); ++i) {
    const int64_t r = T + 2 + static_cast<int64_t>(i);
    // The pair holds the two numbers for the columns "Must Fix" and "Review", counted in checks
    // and not in URLs. A zero is shown in the muted color so that the columns with work in them
    // stand out.
    const auto& [name, pair] = cats[i];
    ws.set(r, 6, name);
    ws.set_font(r, 6, F());
    ws.merge(wbm::cell_name(r, 6) + ":" + wbm::cell_name(r, 7));
    ws.set(r, 8, pair.first);
    ws.set_font(r, 8, F(10, true, pair.first > 0 ? RED : MUTED));
    ws.set(r, 9, pair.second);
    ws.set_font(r, 9, F(10, true, pair.second > 0 ? AMBER : MUTED));
    for (int c = 6; c <= 9; ++c) ws.set_border(r, c, HAIR());
  }
  // Without categories C2 is T + 1, one below C1, and that is the test that leaves out the bar
  // chart further down.
  const int64_t C1 = T + 2, C2 = T + 1 + static_cast<int64_t>(cats.size());
  // The two tables differ in length, so the charts start two rows under the longer one.
  const int64_t K = std::max(S2, C2) + 2;
  // Builds an absolute reference such as ='Overview'!$B$29:$B$33. The charts point at the cells of
  // the tables instead of holding numbers of their own, so the rows written above must stay where
  // S1, S2, C1 and C2 say.
  auto ref = [](sv col, int64_t a, int64_t b) {
    return "='Overview'!$" + std::string(col) + "$" + std::to_string(a) + ":$" + std::string(col) + "$" +
           std::to_string(b);
  };
  wbm::Chart pie{.kind = "pie",
                 .title = "URLs by Answer",
                 .row = static_cast<int>(K - 1),
                 .col = 1,
                 .width_cm = 12.5,
                 .height_cm = 7.5};
  wbm::Series s{.categories = ref("B", S1, S2), .values = ref("D", S1, S2), .line = "FFFFFF"};
  // One color per slice, in the order of the table rows, so each slice matches its answer class
  // even when some counts are 0.
  for (const Class& c : classes) s.points.push_back(c.color);
  pie.series.push_back(s);
  ws.add_chart(pie);
  if (C2 >= C1) {
    wbm::Chart bar{.kind = "bar_stacked",
                   .title = "Checks With Flags",
                   .row = static_cast<int>(K - 1),
                   .col = 5,
                   .width_cm = 12.5,
                   .height_cm = 7.5,
                   .overlap = 100,
                   .gap = 60,
                   .legend = "bottom"};
    // The series takes its name from the head cell in column H, so the legend repeats the table's
    // own heading and follows a change of its text.
    bar.series.push_back({.name = "='Overview'!$H$" + std::to_string(T + 1),
                          .categories = ref("F", C1, C2),
                          .values = ref("H", C1, C2),
                          .color = "E5484D",
                          .line = "E5484D"});
    bar.series.push_back({.name = "='Overview'!$I$" + std::to_string(T + 1),
                          .categories = ref("F", C1, C2),
                          .values = ref("I", C1, C2),
                          .color = "F2A93B",
                          .line = "F2A93B"});
    ws.add_chart(bar);
  }
  // Leaves room for the charts. At the usual row height of 15 points, about 0.53 cm, a chart of
  // 7.5 cm covers a little over 14 rows, so 17 rows clear it with some space.
  const int64_t G = K + 17;
  ws.set(G, 2, std::string("How to Use This Sheet"));
  ws.set_font(G, 2, F(14, true, INK));
  ws.set_height(G, 24);
  const std::pair<const char*, const char*> guide[] = {
      {"Action Plan",
       "One row per ticket, in the order to fix them. Give each an Owner, a Status and a Due date; filter by Page "
       "Group or "
       "Priority."},
      {"Where to Fix",
       "Template: the flag holds 90% of a page group or more, so fixing the template fixes every page of it at once."},
      {"Issues and URLs",
       "Every check that flagged, with its rule, what it means and its source; every URL, with what was found on it."},
      {"Column notes",
       "Every column head has a note: hover it to read what the column holds. About explains every column of every "
       "tab."}};
  // The bound is the number of guide entries, written by hand; an entry added above needs it
  // raised.
  for (int i = 0; i < 4; ++i) {
    const int64_t r = G + 1 + i;
    ws.set(r, 2, std::string(guide[i].first));
    ws.set_font(r, 2, F(10, true, INK));
    ws.set(r, 4, std::string(guide[i].second));
    ws.set_font(r, 4, F(10, false, BODY));
    ws.set_height(r, 20);
  }
}

// Joins three sources for each flagged check: the crawl's own record of it, the library's texts
// and the tallies. The crawl's record and the library entry may be missing and then leave cells
// blank, whereas the tally is looked up with at() and has to exist.
void Build::issues() {
  Sheet& ws = wb.add_sheet("Issues");
  ws.tab_color = "F2A93B";
  head(ws, 1, issue_cols());
  for (const std::string& cid : issue_order(t)) {
    const Json* c = nullptr;
    if (auto it = t.checks.find(cid); it != t.checks.end()) c = it->second;
    // The empty object lives as long as the loop body because rec may refer to it. A temporary in
    // its place would be copied or gone by the time the fields are read.
    const Json none = Json::object();
    const Json& rec = c ? *c : none;
    const Json e = t.L.contains(cid) ? t.L[cid] : Json::object();
    const int64_t n = t.fby[t.fby_at.at(cid)].second.distinct;
    const Json& pj = member(rec, "pages_judged");
    // Guards the division below: pages judged that are missing or 0 leave both "Pages Checked" and
    // "Coverage" blank. With 30 flagged URLs on 120 judged pages the coverage is 0.25, shown as
    // 25.0%.
    const bool judged = set_number(pj);
    std::string rule = text(rec, "acceptance");
    // The rule recorded with the crawl wins, since it is what the pages were held against; the
    // library's text fills in when the record has none.
    if (rule.empty()) rule = text(e, "rule");
    auto so = t.sev_of.find(cid);
    const std::string source = text(rec, "source");
    // A check without a known severity is labelled as a review. The source is left as an empty
    // cell when there is none, and the link in column 11 is made from the same text.
    const int64_t r = ws.append({cid, t.title_of(cid), t.cat(cid),
                                 std::string(sev(so == t.sev_of.end() ? Json("review") : Json(so->second)).label), n,
                                 judged ? held(pj) : wbm::Value(),
                                 judged ? wbm::Value(static_cast<double>(n) / pj.get<double>()) : wbm::Value(), rule,
                                 text(e, "means"), text(e, "fix"), source.empty() ? wbm::Value() : wbm::Value(source)});
    row_font(ws, r, 11);
    ws.set_font(r, 2, F(10, true, INK));
    ws.set_font(r, 1, F(9, false, MUTED));
    ws.set_number_format(r, 7, "0.0%");
    ws.set_alignment(r, 4, {.horizontal = "center"});
    link(ws, r, 11, source);
  }
  const int64_t last = ws.last_row();
  used += last * 11;
  sev_chips(ws, "D", 2, last);
  if (last > 1)
    ws.add_format({.range = range("G", 2, last),
                   .kind = "colorScale",
                   .min_type = "num",
                   .max_type = "num",
                   .min_value = 0,
                   .max_value = 1,
                   .min_color = "FFFFFF",
                   .max_color = "F6C7C9"});
  finish(ws, 1, last, 11, "C");
}

// Writes one row per URL up to the cap, in the order url_order() gives. Its cells count toward the
// total that limits the Flags sheet, so it has to run before flags().
void Build::urls() {
  Sheet& ws = wb.add_sheet("URLs");
  ws.tab_color = "2FA66A";
  head(ws, 1, url_cols());
  const auto order = url_order(t);
  // The smaller of cap and list length is taken in signed numbers, because std::min needs both
  // sides of one type, and then turned back into a size for the loop.
  const size_t shown = static_cast<size_t>(std::min<int64_t>(URL_CAP(), static_cast<int64_t>(order.size())));
  // The maps are keyed by views, so a lookup needs no new string. A URL that is not in the map has
  // no flags and counts as 0.
  auto count = [](const std::unordered_map<std::string_view, int64_t>& m, const std::string& u) {
    auto it = m.find(u);
    return it == m.end() ? int64_t{0} : it->second;
  };
  for (size_t i = 0; i < shown; ++i) {
    const Page& p = *order[i];
    const std::string& u = need(p, "url", "a page");
    const auto [verdict, why] = indexability(p);
    const std::string title = text(p, "title"), desc = text(p, "description");
    // Stripped first, so a canonical of nothing but spaces reads as "None" and stray spaces around
    // a URL do not turn "Self" into "Other".
    const std::string canon = core::text::strip(text(p, "canonical"));
    const Json& size = member(p, "size");
    const std::string need_word = text(p, "render_need");
    const int64_t per = count(t.per_url, u), mf = count(t.mf_url, u);
    const Json& st = member(p, "status");
    // The 17 values follow url_cols(). Unknowns are left blank instead of 0: a status of 0, an
    // empty title's length, a missing size, and flag counts of zero. Size is turned from bytes
    // into kilobytes with one decimal, so 1536 becomes 1.5. A rendering word other than the three
    // known ones also gives an empty text.
    std::vector<wbm::Value> row = {
        u, st.is_null() || (st.is_number() && st.get<double>() == 0) ? wbm::Value() : held(st), verdict, why, t.G(p),
        title,
        // The lengths count the whole crawled text, also where the cell holds a cut.
        title.empty() ? wbm::Value() : wbm::Value(static_cast<int64_t>(core::text::length(title))),
        desc.empty() ? wbm::Value() : wbm::Value(static_cast<int64_t>(core::text::length(desc))), text(p, "h1"),
        std::string(canon.empty()                  ? "None"
                    : untrail(canon) == untrail(u) ? "Self"
                                                   : "Other"),
        held(member(p, "depth")), held(member(p, "inlinks")), held(member(p, "ms")),
        set_number(size) ? wbm::Value(core::text::round_to(size.get<double>() / 1024, 1)) : wbm::Value(),
        std::string(need_word == "server"       ? "In the HTML"
                    : need_word == "partial"    ? "Partly in the HTML"
                    : need_word == "javascript" ? "Needs JavaScript"
                                                : ""),
        per ? wbm::Value(per) : wbm::Value(), mf ? wbm::Value(mf) : wbm::Value()};
    const int64_t r = ws.append(row);
    row_font(ws, r, 17);
    link(ws, r, 1, u, u);
  }
  // Taken before the note about the cap is added, so color rules, the cell count and finish()
  // cover the data rows and leave the note alone.
  const int64_t last = ws.last_row();
  used += last * 17;
  if (last > 1) {
    status_colors(ws, "B", 2, last);
    const wbm::Font amber{.name = std::string(FACE), .bold = true, .color = std::string(AMBER)};
    // The limits themselves pass: a title of 30 or 60 characters stays plain, while 29 and 61 turn
    // amber. The numbers repeat those in the column's note and must change together with it.
    ws.add_format({.range = range("G", 2, last),
                   .kind = "cellIs",
                   .op = "notBetween",
                   .formulas = {"30", "60"},
                   .style = {.font = amber}});
    ws.add_format({.range = range("H", 2, last),
                   .kind = "cellIs",
                   .op = "notBetween",
                   .formulas = {"70", "160"},
                   .style = {.font = amber}});
    chips(ws, "C", 2, last, {{"Indexable", GREEN, "E3F4EA"}, {"Not Indexable", GREY, "F1F2F6"}});
    // Fixed ends again: 200 ms or less stays white, 2000 ms or more gets the full tint, and 1100
    // ms lies halfway.
    ws.add_format({.range = range("M", 2, last),
                   .kind = "colorScale",
                   .min_type = "num",
                   .max_type = "num",
                   .min_value = 200,
                   .max_value = 2000,
                   .min_color = "FFFFFF",
                   .max_color = "F6C7C9"});
    chips(ws, "O", 2, last, {{"Needs JavaScript", RED, "FDE8E8"}, {"Partly in the HTML", AMBER, "FEF3C7"}});
    ws.add_format({.range = range("Q", 2, last),
                   .kind = "cellIs",
                   .op = "greaterThan",
                   .formulas = {"0"},
                   .style = {.font = {.name = std::string(FACE), .bold = true, .color = std::string(RED)}}});
  }
  // When the cap cut the list, an empty row and then a note follow the data. The empty row keeps
  // the note from being read as one more URL.
  if (shown < t.pages.size()) {
    ws.append();
    const int64_t r =
        ws.append({thousands(shown) + " of " + thousands(t.pages.size()) +
                   " URLs, those with the most Must Fix flags first. Every URL: the CSV tables or the All "
                   "flags workbook."});
    ws.set_font(r, 1, F(10, false, MUTED, true));
  }
  finish(ws, 1, last, 17);
}

// Fills what is left of the cell budget with flags. It depends on the totals of the plan, issues
// and URLs sheets, and it sets the room that build() later reports.
void Build::flags() {
  Sheet& ws = wb.add_sheet("Flags");
  ws.tab_color = "7C6CF2";
  head(ws, 1, flag_cols());
  room = vekra_sheet::room(used);
  const size_t shown = static_cast<size_t>(std::min<int64_t>(room, t.findings));
  // Each flag goes straight to its row, in the order the pack gives them.
  const int64_t top = ws.last_row();
  // The callback receives a flag with its place, counted from 0, and place 0 goes to the row right
  // under the head. Writing by place instead of appending lets the flags arrive in a different
  // order than the one they are shown in, without gathering them for a sort.
  flag_order(t, stream, shown, [&](size_t place, const Json& f) {
    const std::string& u = need(f, "url", "a finding");
    const std::string& cid = need(f, "check_id", "a finding");
    auto p = t.by_url.find(u);
    const int64_t r = top + 1 + static_cast<int64_t>(place);
    // A flag on a URL that is not among the crawled pages is filed under "Other Pages". The
    // evidence is cut at 500 so that one long value does not swell its cell.
    ws.put(r, {u, t.title_of(cid), cid, std::string(sev(member(f, "severity")).label),
               p == t.by_url.end() ? std::string("Other Pages") : t.G(*p->second),
               core::text::cut(text(f, "evidence"), 500)});
    row_font(ws, r, 6);
    link(ws, r, 1, u, u);
  });
  // Read after the flags are in and before the note is added, so it marks the last flag row, or
  // the head when there was nothing to write.
  const int64_t flast = ws.last_row();
  used += flast * 6;
  sev_chips(ws, "D", 2, flast);
  if (static_cast<size_t>(t.findings) > shown) {
    ws.append();
    const int64_t r = ws.append({thousands(shown) + " of " + thousands(static_cast<size_t>(t.findings)) +
                                 " flags, Must Fix first: a Google Sheet holds 10 million cells. Every flag: the "
                                 "tickets' URL files, the CSV tables or the All flags workbook."});
    ws.set_font(r, 1, F(10, false, MUTED, true));
  }
  finish(ws, 1, flast, 6);
}

// Gathers pages and tickets by group first, then works out each group's counts and medians from
// its own lists. A page's "group" and a ticket's "template" hold the same names, which is what
// joins the two.
void Build::page_groups() {
  Sheet& ws = wb.add_sheet("Page Groups");
  ws.tab_color = "4C8DFF";
  head(ws, 1, group_cols());
  // Pages and tickets indexed by group once, never groups times pages.
  std::unordered_map<std::string, std::vector<const Page*>> pages_of;
  std::unordered_map<std::string, std::vector<const Json*>> tickets_of;
  for (const Page* p : t.html) pages_of[text(*p, "group")].push_back(p);
  for (const Json* k : t.tk) tickets_of[text(*k, "template")].push_back(k);
  // Shared empty lists for groups without pages or tickets. Being lasting objects, they let the
  // choice below bind a reference instead of copying a group's whole list.
  static const std::vector<const Page*> none;
  static const std::vector<const Json*> no_tickets;
  for (const auto& [name, tm] : group_order(t)) {
    auto pi = pages_of.find(name);
    auto ti = tickets_of.find(name);
    const auto& gpages = pi == pages_of.end() ? none : pi->second;
    const auto& tks = ti == tickets_of.end() ? no_tickets : ti->second;
    int64_t indexable = 0, fix = 0, review = 0, js = 0;
    std::vector<double> depths, ms;
    for (const Page* p : gpages) {
      if (indexability(*p).first == "Indexable") ++indexable;
      if (text(*p, "render_need") == "javascript") ++js;
      // Depth counts just when it is a whole number and response time when it is a number of
      // either kind. Pages without a value are left out of the median instead of pulling it toward
      // 0.
      if (is_int(member(*p, "depth"))) depths.push_back(member(*p, "depth").get<double>());
      if (member(*p, "ms").is_number()) ms.push_back(member(*p, "ms").get<double>());
    }
    for (const Json* k : tks) {
      const std::string s = text(*k, "severity");
      // The comparison adds 1 when it holds. Advisory tickets raise neither count, as the sheet
      // has no column for them.
      fix += s == "fail";
      review += s == "review";
    }
    const auto md = med(depths), mm = med(ms);
    const Json& failed = member(*tm, "fail");
    const std::string example = text(*tm, "example");
    // The name is fetched with at(), so a group in the list must have a display name or the build
    // stops with an exception. A group with no depth or time gets a blank median, while a missing
    // fail count is written as 0.
    const int64_t r =
        ws.append({t.gname.at(name), example, static_cast<int64_t>(gpages.size()), indexable, fix, review,
                   failed.is_number() ? held(failed) : wbm::Value(int64_t{0}), md ? wbm::Value(*md) : wbm::Value(),
                   mm ? wbm::Value(*mm) : wbm::Value(), js ? wbm::Value(js) : wbm::Value()});
    row_font(ws, r, 10);
    ws.set_font(r, 1, F(10, true, INK));
    link(ws, r, 2, example);
  }
  const int64_t gl = ws.last_row();
  if (gl > 1) {
    ws.add_format({.range = range("E", 2, gl),
                   .kind = "cellIs",
                   .op = "greaterThan",
                   .formulas = {"0"},
                   .style = {.font = {.name = std::string(FACE), .bold = true, .color = std::string(RED)}}});
    ws.add_format({.range = range("F", 2, gl),
                   .kind = "cellIs",
                   .op = "greaterThan",
                   .formulas = {"0"},
                   .style = {.font = {.name = std::string(FACE), .bold = true, .color = std::string(AMBER)}}});
  }
  finish(ws, 1, gl, 10);
}

// Lists the URLs that bad_order() picks, up to the same cap as the URLs sheet but without a note
// when the list is cut.
void Build::redirects() {
  Sheet& ws = wb.add_sheet("Redirects & Errors");
  ws.tab_color = "E5484D";
  head(ws, 1, bad_cols());
  const auto bad = bad_order(t);
  const size_t shown = static_cast<size_t>(std::min<int64_t>(URL_CAP(), static_cast<int64_t>(bad.size())));
  for (size_t i = 0; i < shown; ++i) {
    const Page& p = *bad[i];
    const std::string& u = need(p, "url", "a page");
    const Json& st = member(p, "status");
    // Null, 0 and an empty text all mean that no answer came. Here the cell says "No response" in
    // words, where the URLs sheet leaves it blank, since the missing answer is the reason the row
    // is listed.
    const bool none = st.is_null() || (st.is_number() && st.get<double>() == 0) ||
                      (st.is_string() && st.get_ref<const std::string&>().empty());
    const std::string to = text(p, "redirect_to");
    const int64_t r = ws.append({u, none ? wbm::Value(std::string("No response")) : held(st),
                                 to.empty() ? wbm::Value() : wbm::Value(to), held(member(p, "inlinks")), t.G(p)});
    row_font(ws, r, 5);
    link(ws, r, 1, u, u);
    link(ws, r, 3, to);
  }
  const int64_t rl = ws.last_row();
  used += rl * 5;
  status_colors(ws, "B", 2, rl);
  // Row 1 is the head, so this means that no row was added. The message goes into row 2 after the
  // last row was read and is not counted as data.
  if (rl == 1) {
    ws.set(2, 1, std::string("No redirect and no error on this crawl."));
    ws.set_font(2, 1, F(10, false, MUTED, true));
  }
  finish(ws, 1, rl, 5);
}

void Build::rendering() {
  // An optional sheet: whatever goes wrong here leaves the workbook without
  // it (or with it as far as it got) and the build goes on.
  try {
    // The sheet is built by a shared function with its own look; the steps after it rename it and
    // bring its fonts in line with the other sheets.
    Sheet& ws = vekra_xlsx::aivis_sheet(wb, stream);
    ws.title = "Rendering & AI";
    ws.tab_color = "0E9F9A";
    for (int64_t r = 1; r <= ws.last_row(); ++r)
      for (int c = 1; c <= ws.last_col(r); ++c) {
        // Index 0 is the state of an empty value, so blank cells are skipped and get no style of
        // their own.
        if (ws.value(r, c).index() == 0) continue;
        const wbm::Font old = ws.style(r, c).font;
        // Bold, color and italic are carried over while the typeface becomes the one F() sets. A
        // size of 0 means that none was given and is replaced by 10.
        ws.set_font(r, c, F(old.size > 0 ? old.size : 10, old.bold, old.color, old.italic));
      }
  } catch (...) {
  }
}

// Writes three blocks at fixed rows: the facts in 4 to 10, the priorities in 13 to 15 and the
// column table from 19 on. Just the last one varies in length, which is why it stands at the end.
void Build::about() {
  Sheet& ws = wb.add_sheet("About");
  ws.tab_color = std::string(GREY);
  ws.hide_gridlines = true;
  for (auto [c, w] : {std::pair{1, 2.5}, {2, 22.0}, {3, 26.0}, {4, 96.0}}) ws.set_width(c, w);
  ws.set(2, 2, std::string("About This Sheet"));
  ws.set_font(2, 2, F(20, true, INK));
  ws.set_height(2, 32);
  std::string start = text(member(d, "ledger"), "start");
  // The start URL recorded in the ledger is preferred; without it the site named in the head is
  // shown.
  if (start.empty()) start = text(d, "site");
  const Json& rendering = member(d, "rendering");
  // The type is tested before the value is read, as asking a JSON value of another kind for a bool
  // throws. Anything but a true boolean counts as off.
  const bool on = member(rendering, "on").is_boolean() && member(rendering, "on").get<bool>();
  const Json& nchecks = member(member(d, "summary"), "checks");
  const Json& check_list = member(d, "checks");
  // The count from the summary is used when it is a number other than 0, then the length of the
  // check list, and 0 when there is no list either.
  const int64_t N = set_number(nchecks) ? static_cast<int64_t>(nchecks.get<double>())
                                        : static_cast<int64_t>(check_list.is_array() ? check_list.size() : 0);
  const std::pair<const char*, std::string> facts[] = {
      {"Property", t.host},
      {"Start URL", start},
      {"Crawled", text(d, "fetched_on")},
      {"URLs", thousands(t.pages.size())},
      {"JavaScript Rendering",
       on ? "On" : "Off: Vekra read the HTML each server sent, like a search engine's first pass"},
      {"Checks",
       core::text::group_thousands(N) + " checks ran or were judged, " + thousands(t.fby.size()) + " with flags"},
      {"Made With", "Vekra SEO Platform" + (o.version.empty() ? std::string() : " " + o.version)}};
  for (int i = 0; i < 7; ++i) {
    ws.set(4 + i, 2, std::string(facts[i].first));
    ws.set_font(4 + i, 2, F(10, true, MUTED));
    ws.set(4 + i, 3, facts[i].second);
    ws.set_font(4 + i, 3, F(10, false, BODY));
  }
  ws.set(12, 2, std::string("Priorities"));
  ws.set_font(12, 2, F(14, true, INK));
  const std::pair<const char*, const char*> prio[] = {
      {"fail", "A problem search engines or visitors run into: fix these first."},
      {"review", "Worth a look: often fine as a choice, sometimes a problem."},
      {"advisory", "Good practice that helps, with no harm when left."}};
  // Label and color come from the same sev() table as the chips on the other sheets, so this
  // legend cannot drift from what they show.
  for (int i = 0; i < 3; ++i) {
    const Sev& s = sev(prio[i].first);
    ws.set(13 + i, 2, std::string(s.label));
    ws.set_font(13 + i, 2, F(10, true, s.fg));
    ws.set(13 + i, 3, std::string(prio[i].second));
    ws.set_font(13 + i, 3, F(10, false, BODY));
  }
  ws.set(17, 2, std::string("Every Column"));
  ws.set_font(17, 2, F(14, true, INK));
  head(ws, 18, {{"Tab"}, {"Column"}, {"What It Holds"}}, 2);
  int64_t r = 19;
  // These are the very lists the sheets were headed with, so the explanations here match the notes
  // on the column heads. A new sheet with its own columns has to be added by hand.
  const std::pair<const char*, const std::vector<Col>*> tabs[] = {
      {"Action Plan", &plan_cols()}, {"Issues", &issue_cols()},      {"URLs", &url_cols()},
      {"Flags", &flag_cols()},       {"Page Groups", &group_cols()}, {"Redirects & Errors", &bad_cols()}};
  for (const auto& [tab, cols] : tabs)
    for (const Col& c : *cols) {
      if (c.note.empty()) continue;
      ws.set(r, 2, std::string(tab));
      ws.set_font(r, 2, F(10, false, MUTED));
      ws.set(r, 3, c.head);
      ws.set_font(r, 3, F(10, true, INK));
      ws.set(r, 4, c.note);
      ws.set_font(r, 4, F(10, false, BODY));
      ++r;
    }
  // r is one past the last row written, hence the r - 1. The table is three columns wide and
  // starts at column 2.
  body(ws, 19, r - 1, 3, 2);
}

// The crawls folder of a crawl folder; a trailing separator does not move it.
fs::path runs_of(const std::string& run) {
  fs::path p = fs::path(run).lexically_normal();
  // A path ending in a separator has no file name, and its parent is the same folder without the
  // separator. So "crawls/site/" first becomes "crawls/site", and both spellings give "crawls"
  // below.
  if (!p.has_filename()) p = p.parent_path();
  return p.parent_path();
}

}  // namespace

// Runs the sheet steps in a fixed order, since they share state: the plan's rows feed the
// overview's links, and the cells counted up to urls() set the room in flags(). Errors from a step
// pass to the caller, except those in rendering(), and no workbook is written then.
Json build(const std::string& run, const BuildOptions& o, const vekra_xlsx::Packer& pack) {
  // The pack and the tallies are held apart so that they can go before the save.
  std::optional<vekra_pack::Stream> stream(pack(run));
  // The tallies are made from the stream and are therefore created after it and released before
  // it.
  std::optional<Tallies> tallies(prepare(*stream, library(), o.data));
  const vekra_pack::Stream& s = *stream;
  const Json& d = s.head();
  const Tallies& t = *tallies;
  // A time above 0 in the options replaces the clock. The one value dates both the overview's
  // subtitle and the file name, so a build that runs past midnight still agrees with itself.
  Build b(s, t, o, o.now > 0 ? o.now : core::time::now());
  b.wb.normal = F();
  b.action_plan();
  // The inner call runs first and hands over the last row of the ticket list, under which the rest
  // of the overview is placed.
  b.overview_bottom(b.overview_top());
  b.issues();
  b.urls();
  b.flags();
  b.page_groups();
  b.redirects();
  b.rendering();
  b.about();

  // Without a chosen folder the workbook goes to "_exports" beside the crawl's own folder: for
  // "crawls/site" that is "crawls/_exports".
  const fs::path folder = !o.out.empty() ? fs::path(o.out) : runs_of(run) / "_exports";
  // Makes missing parent folders too and does nothing when the folder is already there. If it
  // cannot be made, the exception comes before the save.
  fs::create_directories(folder);
  const std::string name =
      "SEO Audit - " + vekra_xlsx::fname(Json(t.host)) + " - " + core::time::local_stamp(b.now, "%Y-%m-%d") + ".xlsx";
  // The name depends on host and local date alone, so a second build of the same host on the same
  // day and into the same folder has the same path.
  const fs::path path = folder / name;

  const Json& fo = member(d, "fetched_on");
  // The record is filled before the save because its values come from the head, the tallies and
  // the workbook's titles, which are released or cleared below.
  Json r = Json::object();
  r["path"] = path.string();
  r["name"] = name;
  r["host"] = t.host;
  r["crawled"] = fo.is_string() ? fo : Json("");
  r["tickets"] = t.tk.size();
  // Repeats the limit urls() applied, so "urls" is what the sheet shows and "urls_all" what was
  // crawled; a reader can tell from the two whether rows were left out. The flag counts below work
  // the same way with the room flags() found.
  r["urls"] = std::min<int64_t>(static_cast<int64_t>(t.pages.size()), URL_CAP());
  r["urls_all"] = t.pages.size();
  r["flags"] = std::min<int64_t>(b.room, t.findings);
  r["flags_all"] = t.findings;
  r["cells"] = b.used;
  r["sheets"] = b.wb.titles();
  // The workbook alone is needed now. The pack and the tallies grow with the
  // crawl and the writer's own memory at the save does too (a record for
  // every link): letting them go first keeps the two from adding up. `b`
  // is not read past this point but for its workbook.
  tallies.reset();
  stream.reset();
  b.wb.save_and_clear(path.string());
  return r;
}

}  // namespace vekra_sheet
