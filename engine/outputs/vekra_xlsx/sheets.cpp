// The shared sheet helpers and the two sheets both workbooks add: HTML
// Pages and Rendering and AI Visibility.
#include <algorithm>
#include <unordered_map>

#include "core/errors.h"
#include "core/json_members.h"
#include "core/pool.h"
#include "core/text.h"
#include "vekra_aivis/vekra_aivis.h"
#include "vekra_templates/vekra_templates.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace vekra_xlsx {

namespace wbm = vekra_workbook;

// Built on the first call and shared after that, so callers get a reference that stays valid for
// the whole run. The white text is meant to sit on the dark HEAD fill, and the two are set
// together wherever a head row is styled here.
const wbm::Font& HFONT() {
  static const wbm::Font f{.bold = true, .color = "FFFFFF"};
  return f;
}
const wbm::Font& LINK() {
  static const wbm::Font f{.underline = true, .color = "1A56DB"};
  return f;
}

// Picks the cell type from the JSON type, so numbers stay numbers that Excel can sort and compare.
// Null becomes an empty cell, and an array or object falls through to its JSON text.
wbm::Value cell(const Json& v) {
  if (v.is_null()) return std::monostate{};
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  return core::json::dumps(v);
}

// Expects an empty sheet: the print titles, the height and the frozen pane all name row 1,
// whatever row the append returned. The loop runs over widths, so cols and widths must be equally
// long; a column without a width would get no head style either.
void header(Sheet& ws, const std::vector<std::string>& cols, const std::vector<double>& widths) {
  std::vector<wbm::Value> row(cols.begin(), cols.end());
  const int64_t r = ws.append(row);
  wbm::Style head{.font = HFONT(), .fill = std::string(HEAD), .align = {.vertical = "center", .wrap = true}};
  for (size_t i = 0; i < widths.size(); ++i) {
    ws.set_style(r, static_cast<int>(i + 1), head);
    ws.set_width(static_cast<int>(i + 1), widths[i]);
  }
  ws.landscape = true;
  // One page wide and, with 0, as many pages tall as the rows need.
  ws.fit_width = 1;
  ws.fit_height = 0;
  ws.print_rows = "1:1";
  ws.set_height(1, 30);
  // B2 keeps the first column in view as well as the head row, for sheets whose rows are
  // identified by that column; A2 freezes the head row alone. The empty test must come first,
  // because cols[0] is read after it.
  ws.freeze = !cols.empty() && (cols[0] == "URL" || cols[0] == "Category") ? "B2" : "A2";
}

// The rules start at row 2 to leave the head out: col "C" with last 12 covers C2:C12. They are
// conditional formats, so the colours follow the cell values when someone edits the sheet. Numbers
// below 200 match none of the three.
void status_colors(Sheet& ws, const std::string& col, int64_t last) {
  const std::string range = col + "2:" + col + std::to_string(last);
  ws.add_format({.range = range, .kind = "cellIs", .op = "between", .formulas = {"200", "299"},
                 .style = {.font = {.color = "1E7B45"}}});
  ws.add_format({.range = range, .kind = "cellIs", .op = "between", .formulas = {"300", "399"},
                 .style = {.font = {.color = "8A5A00"}}});
  ws.add_format({.range = range, .kind = "cellIs", .op = "greaterThanOrEqual", .formulas = {"400"},
                 .style = {.font = {.bold = true, .color = "B42318"}}});
}

namespace {

using core::json::member;

// Null reads as "", so callers can test for a missing value with empty() alone.
std::string text(const Json& o, const char* key) {
  return core::json::as_text(member(o, key), core::json::NullText::Empty);
}
// Gives each value a number to sort by: null, "" and anything that whole() cannot turn into an
// integer count as 0, so a page with unknown clicks ties with one that had none.
int64_t sort_int(const Json& v) {
  const Json w = whole(v);
  return w.is_number_integer() ? w.get<int64_t>() : 0;
}
// Lets the number 200 and the text "200" compare alike. Other types, floats included, give "" and
// so match no status.
std::string status_text(const Json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return core::json::dumps(v);
  if (v.is_string()) return v.get<std::string>();
  return "";
}
std::string untrail(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Reads the pages twice. The first pass keeps only sort keys and learns which optional columns are
// needed; after sorting, each page gets a row number, and the second pass writes pages in pack
// order straight to those rows. Both passes must select the same pages in the same order, since a
// page is recognised by its place alone.
int64_t html_sheet(Workbook& wb, const vekra_pack::Stream& d) {
  // First pass: which pages the sheet lists, their sort keys and whether any
  // of them has a group or clicks.
  struct Key {
    int64_t clicks, inlinks;
    std::string url;
    size_t seq;  // the page's place among those listed, in the pack's order
  };
  std::vector<Key> order;
  bool groups = false, clicks = false;
  const auto labels = vekra_templates::group_labels(member(d.head(), "templates"));
  // Used by both passes, so that their counting stays in step. The content type is searched for a
  // lower-case "html", which also takes in "application/xhtml+xml".
  auto selected = [](const Json& p) {
    return status_text(member(p, "status")) == "200" && text(p, "content_type").find("html") != std::string::npos;
  };
  d.each_page([&](const Json& p) {
    if (!selected(p)) return;
    groups = groups || !text(p, "group").empty();
    // A click count of 0 still brings in the Clicks column; only null everywhere leaves it out.
    clicks = clicks || !member(p, "clicks").is_null();
    order.push_back({sort_int(member(p, "clicks")), sort_int(member(p, "inlinks")), text(p, "url"), order.size()});
  });
  const bool flags = d.has_findings() && d.finding_count() > 0;
  // The Must Fix and other flags of each URL, by its number among the findings' URLs.
  core::text::Pool flagged;
  // First is the count of "fail" findings, second that of all other severities. It is indexed by
  // the number the pool gives a URL.
  std::vector<std::pair<int64_t, int64_t>> tally;
  if (flags)
    d.each_finding([&](const Json& f) {
      const Json& u = member(f, "url");
      if (!u.is_string()) throw core::Error("KeyError", "a finding without url");
      const uint32_t n = flagged.add(u.get_ref<const std::string&>());
      // A new URL gets the next number, which equals the size of tally, so one entry is added for
      // it; a known URL finds its entry already there.
      if (n == tally.size()) tally.emplace_back(0, 0);
      auto& t = tally[n];
      (text(f, "severity") == "fail" ? t.first : t.second) += 1;
    });

  Sheet& ws = wb.add_sheet("HTML Pages");
  ws.tab_color = "2FA66A";
  std::vector<std::string> cols = {"URL"};
  std::vector<double> widths = {70};
  // Adds title and width together, which keeps the two lists equally long for header(). The order
  // of these calls is also the order in which the second pass must fill its row.
  auto col = [&](const char* h, double w) {
    cols.push_back(h);
    widths.push_back(w);
  };
  if (groups) col("Page Group", 22);
  for (auto [h, w] : {std::pair{"Title", 46.0}, {"Title Length", 8.0}, {"Meta Description", 60.0},
                      {"Meta Description Length", 10.0}, {"H1", 40.0}, {"Canonical", 50.0}, {"Indexable", 22.0},
                      {"Crawl Depth", 8.0}, {"Inlinks", 8.0}, {"In XML Sitemap", 9.0}, {"Size (Bytes)", 11.0},
                      {"Response Time (ms)", 11.0}})
    col(h, w);
  if (clicks) col("Clicks", 8);
  if (flags) {
    col("Must Fix Flags", 9);
    col("Review Flags", 9);
  }
  header(ws, cols, widths);

  // Clicks decide first, then inlinks, then the URL: 5 clicks with 1 inlink comes before 3 clicks
  // with 90. Pages equal in all three keep the pack's order.
  std::stable_sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
    if (a.clicks != b.clicks) return a.clicks > b.clicks;
    if (a.inlinks != b.inlinks) return a.inlinks > b.inlinks;
    return a.url < b.url;
  });

  const int64_t total = static_cast<int64_t>(order.size());
  const int64_t shown = std::min<int64_t>(total, HTML_CAP());
  // The row of each listed page, by its place in the pack's order (0: left out).
  std::vector<int64_t> row_of(order.size(), 0);
  // The +2 skips the head row and turns a rank from 0 into a sheet row. With pages of 3, 9 and 5
  // clicks and a cap of 2, the sorted places are 1, 2, 0, so row_of becomes {0, 2, 3}: the first
  // page is left out.
  for (int64_t i = 0; i < shown; ++i) row_of[order[static_cast<size_t>(i)].seq] = i + 2;
  // The keys are no longer needed once the rows are known, so their memory is given back before
  // the cells are built.
  order.clear();
  order.shrink_to_fit();

  // Second pass: each listed page's row, written in its place.
  size_t seq = 0;
  d.each_page([&](const Json& p) {
    if (!selected(p)) return;
    // The counter must advance for every selected page, also for one the cap leaves out; otherwise
    // all later pages would land in the wrong rows.
    const int64_t r = row_of[seq++];
    if (r == 0) return;
    const Json& url = member(p, "url");
    // Only pages that get a row reach this check; one beyond the cap is skipped before it.
    if (!url.is_string()) throw core::Error("KeyError", "a page without url");
    const std::string u = url.get<std::string>();
    const std::string title = text(p, "title"), desc = text(p, "description"), canon = text(p, "canonical");
    std::string indexable = "Yes";
    // A noindex is reported ahead of a canonical that points elsewhere. An empty canonical, or one
    // that differs only in trailing slashes, leaves "Yes". The colour rule below relies on the
    // other texts starting with "No".
    if (core::text::lower(text(p, "robots")).find("noindex") != std::string::npos) indexable = "No: noindex";
    else if (!canon.empty() && untrail(canon) != untrail(u)) indexable = "No: canonicalized";
    std::vector<wbm::Value> row;
    row.reserve(cols.size());
    row.emplace_back(std::in_place_type<std::string>, u);
    if (groups) {
      // The group under the name every screen shows it by.
      const std::string g = text(p, "group");
      auto it = labels.find(g);
      row.emplace_back(std::in_place_type<std::string>, it == labels.end() ? g : it->second);
    }
    // The lengths count the whole crawled text, also when the cell holds a cut.
    for (wbm::Value& v : std::vector<wbm::Value>{title, static_cast<int64_t>(core::text::length(title)), desc,
                           static_cast<int64_t>(core::text::length(desc)), text(p, "h1"), canon, indexable,
                           cell(whole(member(p, "depth"))), cell(whole(member(p, "inlinks"))),
                           member(p, "in_sitemap").is_null() ? wbm::Value(std::string()) : cell(member(p, "in_sitemap")),
                           cell(whole(member(p, "size"))), cell(whole(member(p, "ms")))})
      row.push_back(std::move(v));
    if (clicks) row.push_back(cell(whole(member(p, "clicks"))));
    if (flags) {
      const auto n = flagged.find(u);
      // A page without findings shows 0 in both columns rather than blanks.
      row.push_back(n ? tally[*n].first : int64_t{0});
      row.push_back(n ? tally[*n].second : int64_t{0});
    }
    ws.put(r, row);
    // The link font is set only when the sheet took the link, so a URL without one does not look
    // clickable.
    if (ws.set_link(r, 1, {.target = u})) ws.set_font(r, 1, LINK());
  });
  if (shown > 0) {
    // Read before the note is appended, so the filter and the colour rules end at the last page.
    const int64_t last = ws.last_row();
    const std::string end = std::to_string(last);
    ws.autofilter = "A1:" + wbm::column_letter(static_cast<int>(cols.size())) + end;
    const int ix = static_cast<int>(std::find(cols.begin(), cols.end(), "Indexable") - cols.begin()) + 1;
    const std::string x = wbm::column_letter(ix);
    // The $ fixes the column while the row stays relative, so each cell tests its own row:
    // LEFT($H2,2) in row 2, $H3 in row 3.
    ws.add_format({.range = x + "2:" + x + end, .kind = "expression", .formulas = {"LEFT($" + x + "2,2)=\"No\""},
                   .style = {.fill = "FFF1CC"}});
    if (flags) {
      const std::string m = wbm::column_letter(
          static_cast<int>(std::find(cols.begin(), cols.end(), "Must Fix Flags") - cols.begin()) + 1);
      ws.add_format({.range = m + "2:" + m + end, .kind = "cellIs", .op = "greaterThan", .formulas = {"0"},
                     .style = {.fill = "F8D7DA"}});
    }
  }
  // The blank row keeps the note apart from the table.
  ws.append();
  const int64_t note = ws.append({core::text::group_thousands(shown) + " of " + core::text::group_thousands(total) +
                                  " HTML pages that answered 200" +
                                  (total > HTML_CAP()
                                       ? ", the most clicked then the most linked first. Every URL: Export, Crawl "
                                         "Tables (CSV)."
                                       : ", every one, the most clicked then the most linked first.")});
  ws.set_font(note, 1, {.italic = true, .color = "777777"});
  // The count before the cap, so it can exceed the number of rows written.
  return total;
}

// Feeds every page and finding into one summary, then writes blocks one under another by
// appending: rendering, AI crawlers, AI checks and, when there are some, the pages not wholly in
// the HTML. All blocks share the same six column widths.
Sheet& aivis_sheet(Workbook& wb, const vekra_pack::Stream& d) {
  vekra_aivis::Summary sum;
  d.each_page([&](const Json& p) { sum.page(p); });
  d.each_finding([&](const Json& f) { sum.finding(f); });
  const Json s = sum.finish(d.head());
  // A reference into s, as are agents, robots_only, ai and pages below, so s has to live until the
  // last row is written.
  const Json& r = s["rendering"];
  Sheet& ws = wb.add_sheet(std::string(AIVIS));
  ws.tab_color = "0E9F9A";
  const double widths[] = {62, 24, 16, 16, 18, 40};
  for (int i = 0; i < 6; ++i) ws.set_width(i + 1, widths[i]);
  const wbm::Font big{.size = 13, .bold = true};
  // Starts a block with a blank row before it, a large heading and an optional grey note.
  auto title = [&](const std::string& t, const std::string& note = "") {
    if (ws.last_row() > 1) ws.append();
    ws.set_font(ws.append({t}), 1, big);
    if (!note.empty()) {
      const int64_t n = ws.append({note});
      ws.set_font(n, 1, {.italic = true, .color = "777777"});
      // Without wrapping, a long note runs on over the empty cells beside it instead of making its
      // row tall.
      ws.set_alignment(n, 1, {.wrap = false});
    }
  };
  auto head = [&](const std::vector<std::string>& cols) {
    const int64_t h = ws.append(std::vector<wbm::Value>(cols.begin(), cols.end()));
    for (size_t i = 0; i < cols.size(); ++i)
      ws.set_style(h, static_cast<int>(i + 1),
                   {.font = HFONT(), .fill = std::string(HEAD), .align = {.vertical = "center", .wrap = true}});
  };
  // Anything that is not a number counts as 0, so a missing count never stops the sheet.
  auto n = [](const Json& v) { return v.is_number() ? v.get<int64_t>() : 0; };
  auto g = [&](const Json& v) { return core::text::group_thousands(n(v)); };

  ws.set_font(ws.append({std::string("Rendering")}), 1, big);
  if (n(r["judged"]) == 0) {
    ws.append({std::string("This crawl was made before Vekra judged how pages are rendered: a new crawl says it.")});
  } else {
    // Built in parts that depend on the counts. With 10 judged, 7 from the server, 2 partial and 1
    // needing JavaScript it reads "7 of 10 HTML pages carry their content in the HTML the server
    // sends; 2 only part of it; 1 needs JavaScript to show it."
    std::string line = g(r["server"]) + " of " + g(r["judged"]) + " HTML pages carry their content in the HTML the server sends";
    if (n(r["partial"])) line += "; " + g(r["partial"]) + " only part of it";
    if (n(r["javascript"]))
      line += "; " + g(r["javascript"]) + " need" + (n(r["javascript"]) == 1 ? "s" : "") + " JavaScript to show it.";
    else
      line += ". No page needs JavaScript to show its content.";
    ws.set_font(ws.append({line}), 1, {.italic = true, .color = "555555"});
    head({"Page Group", "HTML Pages", "In the HTML", "Partly in the HTML", "Needs JavaScript"});
    // With fewer than two groups there is nothing to compare, and the All pages row stands alone.
    if (r["groups"].size() >= 2)
      for (const Json& row : r["groups"]) ws.append({cell(row[0]), cell(row[1]), cell(row[2]), cell(row[3]), cell(row[4])});
    const int64_t t = ws.append({std::string("All pages"), cell(r["judged"]), cell(r["server"]), cell(r["partial"]),
                                 cell(r["javascript"])});
    for (int c = 1; c <= 5; ++c) ws.set_font(t, c, {.bold = true});
  }

  const Json& agents = s["agents"];
  const Json& robots_only = s["robots_only"];
  title("AI Crawlers",
        agents.empty()
            ? "Not checked for this crawl: Run AI bot test, on the AI Search screen, fetches a sample of pages as each AI "
              "crawler."
            : "robots.txt judged for every HTML page; the server's answer on " + std::to_string(n(s["sampled"])) +
                  " pages fetched as each crawler on " + s["checked_on"].get<std::string>() +
                  ", from this computer with its published user agent: a host may treat the real crawlers differently, "
                  "only its server logs settle that.");
  // The crawlers known only from robots.txt are listed even when no bot test was made, so the
  // table can follow the "Not checked" note.
  if (!agents.empty() || !robots_only.empty()) {
    head({"Crawler", "For", "robots.txt", "Pages Allowed", "Served", "Pages With the Full Page"});
    for (const Json& a : agents)
      ws.append({cell(a["name"]), cell(a["assistant"]), vekra_aivis::robots_word(a),
                 g(a["robots_allowed"]) + " of " + g(a["robots_of"]), vekra_aivis::served_word(a),
                 std::to_string(n(a["gets_page"])) + " of " + std::to_string(n(a["sampled"]))});
    for (const Json& a : robots_only) {
      // Works on a copy because the summary is const: counts that are missing or not numbers
      // become 0 before the wording and the "x of y" cell read them.
      Json w = a;
      for (const char* k : {"robots_allowed", "robots_of"})
        if (!w.contains(k) || !w[k].is_number()) w[k] = 0;
      ws.append({cell(member(a, "name")), text(a, "what"), vekra_aivis::robots_word(w),
                 g(w["robots_allowed"]) + " of " + g(w["robots_of"]), std::string("robots.txt only"), std::string()});
    }
  }

  const Json& ai = s["ai_checks"];
  // With 5 ran, 3 passed, 2 flagged entries and 4 not run, the note reads "5 ran: 3 flag no URL, 2
  // flag URLs; 4 more need a connection or a setting this crawl did not have."
  std::string note = std::to_string(n(ai["ran"])) + " ran: " + std::to_string(n(ai["passed"])) + " flag no URL, " +
                     std::to_string(ai["flagged"].size()) + " flag URLs";
  note += n(ai["not_run"]) ? "; " + std::to_string(n(ai["not_run"])) + " more need a connection or a setting this crawl did not have."
                           : ".";
  title("AI Search Checks", note);
  if (!ai["flagged"].empty()) {
    head({"Check", "ID", "URLs Flagged"});
    // Each entry is an array with the ID first, so the first two members are swapped to fit the
    // head row.
    for (const Json& f : ai["flagged"]) ws.append({cell(f[1]), cell(f[0]), cell(f[2])});
  }

  const Json& pages = r["pages"];
  if (!pages.empty()) {
    title("Pages Whose Content Is Not All in the HTML",
          core::text::group_thousands(static_cast<int64_t>(pages.size())) + " page" + (pages.size() == 1 ? "" : "s") +
              ", those that need JavaScript first.");
    head({"URL", "Page Group", "Rendering", "Why"});
    // Rows keep the order the summary gives them; the note's "JavaScript first" rests on that
    // order, as nothing is sorted here.
    for (const Json& p : pages) ws.append({cell(p[0]), cell(p[1]), cell(p[2]), cell(p[3])});
  }
  ws.freeze = "A2";
  return ws;
}

}  // namespace vekra_xlsx
