// A table's header row, its body rows by column name, and what it holds:
// which source and kind, with its columns, or a sentence that says why it is
// not used.
#include <set>
#include <stdexcept>

#include "core/regex.h"
#include "core/text.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_dataimport/vekra_dataimport.h"

namespace vekra_dataimport {

namespace {

// The function-local static is compiled at the first call and shared by the later ones, so the
// per-row checks do not build the pattern again.
const core::regex::Regex& web_address() {
  static const core::regex::Regex re("https?://");
  return re;
}

// The cell is stripped first, so that a space before the address does not hide it.
bool starts_web(sv s) {
  const std::string t = core::text::strip(s);
  return web_address().match(t).has_value();
}

// Copies the cell texts into strings of their own, one per cell and in the row's order, so an
// index into the result is still a column index.
std::vector<std::string> texts(const Grid::Row& row) {
  std::vector<std::string> out;
  out.reserve(row.size());
  for (const Cell c : row) out.emplace_back(c.text);
  return out;
}

// True when every listed field is mapped to a header with some text. A field mapped to an empty
// header counts as absent, the same as one with no mapping.
bool has(const ColumnMap& m, std::initializer_list<sv> fields) {
  for (sv f : fields) {
    const auto& c = m[field_index(f)];
    if (!c || c->empty()) return false;
  }
  return true;
}

// Builds the answer for a table that is not read: no source, no kind and an empty column map. The
// missing source is what marks it for what() and one(), and the sentence is what the report shows.
// Because the map is empty, it must not be indexed by field.
TableKind unused(std::string why) { return TableKind{std::nullopt, std::nullopt, {}, std::move(why)}; }

}  // namespace

bool gsc_shape(const Grid& rows, size_t hi) {
  std::vector<Grid::Row> kept;
  // At most 29 rows after the header are sampled, and rows with fewer than five cells are skipped
  // rather than held against the table.
  for (size_t i = hi + 1; i < rows.size() && i <= hi + 29; ++i)
    if (rows[i].size() >= 5) kept.push_back(rows[i]);
  // Without a sampled row there is nothing to judge, and the loop below would otherwise accept the
  // table by default.
  if (kept.empty()) return false;
  if (hi >= rows.size() || rows[hi].size() != 5) return false;
  for (const auto& r : kept) {
    if (!starts_web(r[0].text)) return false;
    for (size_t c = 1; c <= 4; ++c)
      if (!num(r[c])) return false;
    // The sign itself is required: a rate written as 0.035 does not pass, which keeps other tables
    // of one address and four numbers out.
    const std::string ctr = core::text::strip(r[3].text);
    if (ctr.empty() || ctr.back() != '%') return false;
  }
  return true;
}

// Returns the index of the first of the top 15 rows that looks like a header, or nothing. A row
// qualifies by the shape of the rows under it, by two or more known column names, or by being a
// Clarity header. Title lines above the header are passed over because they rarely reach two
// names: "Date" alone scores 1, while "Date, Sessions" scores 2.
std::optional<size_t> header_row(const Grid& rows) {
  static const sv scored[] = {"url",  "query",  "clicks",     "impressions", "sessions", "views",
                              "date", "device", "appearance", "filter",      "value"};
  for (size_t i = 0; i < rows.size() && i < 15; ++i) {
    const Grid::Row r = rows[i];
    if (gsc_shape(rows, i)) {
      // In a table of this shape a data row also has matching rows beneath it. A row that holds an
      // address is therefore taken as data here and has to qualify by its names instead.
      bool address = false;
      for (const Cell c : r) address = address || starts_web(c.text);
      if (!address) return i;
    }
    const auto cells = texts(r);
    int score = 0;
    for (sv f : scored)
      if (find(cells, f)) ++score;
    // Citation columns add one point in total, however many there are, so a row with nothing but
    // citation headers does not reach two by itself.
    for (const auto& c : cells)
      if (nh(c).find("citation") != std::string::npos) {
        ++score;
        break;
      }
    if (score >= 2) return i;
    if (vekra_clarity::is_flat(cells)) return i;
  }
  return std::nullopt;
}

// An unknown header and a row shorter than the header line both give an empty cell, so callers can
// read ragged rows without checking lengths.
Cell Body::get(const Grid::Row& row, const std::string& header) const {
  auto it = col.find(header);
  if (it == col.end() || it->second >= row.size()) return {};
  return row[it->second];
}

// Takes the grid over and indexes its columns by stripped header. When a header occurs twice,
// names lists it once, at its first place, while col points to the last one: for "Clicks, Clicks"
// names has one entry and col gives 1. The header texts are copied out before the grid is moved
// into the body.
Body rows_of(Grid rows, size_t hi) {
  if (hi >= rows.size()) throw std::out_of_range("rows_of: no header row " + std::to_string(hi));
  Body b;
  for (const Cell c : rows[hi]) b.headers.push_back(core::text::strip(c.text));
  for (size_t i = 0; i < b.headers.size(); ++i) {
    if (!b.col.count(b.headers[i])) b.names.push_back(b.headers[i]);
    b.col[b.headers[i]] = i;
  }
  b.grid = std::move(rows);
  b.first = hi + 1;
  return b;
}

// Whether the header holds Clarity's URL column and at least one other of
// its per-page figures (sessions, users, clicks, scroll depth, time...).
static bool clarity_figures(const std::vector<std::string>& headers) {
  // The headers are folded before the lookup, so a name in FLAT() matches only if it is written in
  // that folded form.
  std::set<std::string> folded;
  for (const auto& h : headers) folded.insert(vekra_clarity::low(Json(h)));
  bool url = false;
  size_t figures = 0;
  for (const auto& col : vekra_clarity::FLAT()) {
    bool here = false;
    for (sv n : col.names) here = here || folded.count(std::string(n));
    if (col.figure == "url") url = here;
    else if (here) ++figures;
  }
  return url && figures > 0;
}

// Decides from the headers alone, and the order of the tests is part of the result: Clarity, then
// citations, filters, search figures and Analytics 4. Each test assumes that the earlier ones
// failed. A named source narrows some tests but not all of them, so the answer can carry another
// source than the one named; what() deals with that case.
TableKind what1(const std::string&, const std::vector<std::string>& headers, const Opt& source, const Json& override) {
  ColumnMap map;
  // One entry is pushed per field, in the order of FIELDS(), which is what makes indexing by
  // field_index() valid.
  for (const auto& f : FIELDS()) map.push_back(find(headers, f.name, override));
  const bool any_source = !source;
  if ((any_source || source == "clarity") && vekra_clarity::is_cited(headers))
    return TableKind{"clarity", "cited", map, ""};
  if ((any_source || source == "clarity") && vekra_clarity::is_flat(headers))
    return TableKind{"clarity", "page", map, ""};
  if (source == "clarity") {
    // Named as Clarity's, a table of a URL column and any of Clarity's page
    // figures is its pages table, read for what it holds (its friction is
    // none when it has no friction figures).
    if (clarity_figures(headers)) return TableKind{"clarity", "page", map, ""};
    return unused(
        "no column of Clarity's metrics (dead clicks, rage clicks, quick backs, scroll depth...) beside a URL column");
  }
  // This test ignores the named source. With "gsc" named, a citation table still comes back as
  // Bing's, and what() then turns it into a sentence naming both.
  for (const auto& h : headers)
    if (nh(h).find("citation") != std::string::npos) return TableKind{"bing", "ai", map, ""};
  // Clicks beside the two columns mean a table of figures, so it goes on to the search tests.
  if (has(map, {"filter", "value"}) && !has(map, {"clicks"})) return TableKind{std::nullopt, "filters", map, ""};
  if (has(map, {"clicks", "impressions"}) || has(map, {"impressions", "sum_position"})) {
    std::string s;
    if (source == "gsc" || source == "bing") {
      s = *source;
    } else {
      // With no search service named, a header starting with "avg." points to Bing, unless a sum
      // of positions is there too, which points to Search Console. Without such a header the table
      // is taken as Search Console's.
      bool avg = false;
      for (const auto& h : headers) avg = avg || nh(h).rfind("avg.", 0) == 0;
      s = avg ? (has(map, {"sum_position"}) ? "gsc" : "bing") : "gsc";
    }
    // The pairs are tested before the page column alone. The other way round, a table by page and
    // query would be read as a plain page table and its searches lost.
    if (has(map, {"url", "query"})) {
      if (s == "gsc") return TableKind{s, "query_page", map, ""};
      return unused("Bing keeps queries and pages apart: export the Pages and the Keywords tabs, one file each");
    }
    // Bing has no kind by device here, so its table is read as pages and search_rows() sums the
    // device rows of each page.
    if (has(map, {"url", "device"})) return TableKind{s, s == "gsc" ? "page_device" : "page", map, ""};
    if (has(map, {"url"})) return TableKind{s, "page", map, ""};
    if (has(map, {"appearance"})) {
      if (s == "gsc") return TableKind{s, "appearance", map, ""};
      return unused("a table of search appearance, which Vekra reads from Search Console only");
    }
    if (has(map, {"query"})) {
      if (s == "bing") return TableKind{s, "query", map, ""};
      return unused(
          "searches without their pages: no check reads them (Search Console's Queries table; for searches by "
          "page, see the API, BigQuery or Looker Studio exports)");
    }
    if (has(map, {"device"})) return unused("clicks by device for the whole site: the checks need them by page");
    if (has(map, {"date"})) return unused("clicks by day: no check reads them yet");
    return unused("clicks and impressions without a page or a query column");
  }
  if (any_source || source == "ga4") {
    // The first match wins: a table with pages, dates and sessions is read as landing pages, not
    // as days.
    if (has(map, {"url", "sessions"})) return TableKind{"ga4", "landing", map, ""};
    if (has(map, {"url", "views"})) return TableKind{"ga4", "views", map, ""};
    if (has(map, {"date", "sessions"})) return TableKind{"ga4", "daily", map, ""};
  } else if (has(map, {"sessions"}) && (source == "gsc" || source == "bing")) {
    // Sessions are Analytics 4 data: a table of them with another service
    // named is told so, not that it has none.
    const std::string named = *source == "gsc" ? "Google Search Console" : "Bing Webmaster Tools";
    return unused("sessions are Analytics 4 data, but " + named +
                  " was named for this file: name Google Analytics 4 as its source, or let Vekra tell the source "
                  "from its columns");
  }
  if (has(map, {"url"})) return unused("a page column, but no clicks, impressions, sessions or views beside it");
  return unused("no column of pages with clicks, impressions, sessions or views");
}

namespace {

// An id that SOURCES does not list is returned as it came. The result is then a view of the
// argument, so the caller must keep that text alive.
sv source_name(sv id) {
  for (const auto& [key, name] : SOURCES)
    if (key == id) return name;
  return id;
}

}  // namespace

// Turns the verdict of what1() into the list of readings for one table. The list has one entry, or
// two when a search table also carries Analytics 4 figures.
std::vector<TableKind> what(const std::string& name, const std::vector<std::string>& headers, const Opt& source,
                            const Json& override, bool shape) {
  TableKind first = what1(name, headers, source, override);
  // The source the user named is kept: a table whose columns are another
  // source's is not read as that source's, so that its rows never replace
  // the rows that source stored.
  if (source && first.source && *first.source != *source)
    return {unused("its columns are those of " + std::string(source_name(*first.source)) + ", but " +
                   std::string(source_name(*source)) + " was named for this file: name " +
                   std::string(source_name(*first.source)) +
                   " as its source, or let Vekra tell the source from its columns")};
  // Null and an empty object both mean that the user mapped nothing. A real mapping rules out the
  // reading by position below, which would overwrite it.
  const bool no_override = override.is_null() || (override.is_object() && override.empty());
  // Search Console's Pages table read by position is search data: with
  // Analytics 4 or Clarity named it stays what what1 said.
  const bool search_named = !source || source == "gsc" || source == "bing";
  if (no_override && search_named && !first.source && shape) {
    ColumnMap m(FIELDS().size());
    const sv by_position[] = {"url", "clicks", "impressions", "ctr", "position"};
    // The map stores header texts, not positions, because the body looks cells up by header. With
    // headers "Seiten, Klicks, Impressionen, CTR, Position", url maps to "Seiten" and clicks to
    // "Klicks".
    for (size_t i = 0; i < 5 && i < headers.size(); ++i) m[field_index(by_position[i])] = headers[i];
    const std::string p = source == "gsc" || source == "bing" ? *source : "gsc";
    return {TableKind{p, "page", m, ""}};
  }
  // With no source named, a table of page, clicks, impressions and sessions gives two readings
  // over the same column map: the search one and landing pages. Sessions are tested before views,
  // so a table with both adds only the landing reading.
  if ((first.source == "gsc" || first.source == "bing") && !source) {
    if (has(first.columns, {"url", "sessions"})) return {first, TableKind{"ga4", "landing", first.columns, ""}};
    if (has(first.columns, {"url", "views"})) return {first, TableKind{"ga4", "views", first.columns, ""}};
  }
  return {first};
}

}  // namespace vekra_dataimport
