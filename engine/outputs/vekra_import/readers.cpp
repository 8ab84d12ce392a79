// The readers: Screaming Frog's Internal:All export (with its All Inlinks
// bulk export as the links), Sitebulb's URL export, SiteOne Crawler's JSON
// output, and the generic reader of any other tool's table.
#include <algorithm>
#include <climits>
#include <unordered_set>

#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_import/import_detail.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {

namespace {

// Accepts only a non-empty run of ASCII digits, so "", "-1", "3.5" and " 200" all fail. The
// readers use it as the gate before whole and fall back to 0 when it fails.
bool digits(sv s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The caller must have checked the text with digits first, since each character is taken as a
// digit without a test. "204" builds up as 2, 20, 204.
long long whole(sv s) {
  long long v = 0;
  for (char c : s) {
    // The bound leaves room for one more digit of up to 9, so the next line cannot overflow a
    // signed value, which would be undefined behaviour.
    if (v > (LLONG_MAX - 9) / 10) return v;  // no export counts that far
    v = v * 10 + (c - '0');
  }
  return v;
}

// The headers of a table, in column order.
const std::vector<std::string>& headers_of(const Table& t) { return t.names; }

}  // namespace

// ---- Screaming Frog ---------------------------------------------------------------------------

ImportResult read_screamingfrog(const std::string& path, const Opt& inlinks_path) {
  ImportResult r;
  // An empty path counts the same as no path, so only the pages are read and the metadata names
  // one export.
  const bool with_links = inlinks_path && !inlinks_path->empty();
  r.meta["tool"] = "Screaming Frog SEO Spider";
  r.meta["export"] = with_links ? "Internal:All + All Inlinks" : "Internal:All";
  const Table t = open_table(path, true);
  if (!t.empty()) {
    // Asked only of a table with rows: an empty one passes through and gives a result with no
    // pages. The names are compared through key, the same normalisation the lookups below use.
    const bool has_address =
        std::any_of(t.names.begin(), t.names.end(), [](const std::string& n) { return key(n) == "address"; });
    if (!has_address)
      throw core::ExitRequest(base_name(path) +
                              " has no Address column: export the Internal tab, filter All (internal_all.csv)");
  }
  // The normalised row: each title's key to its column, the later of two alike winning.
  std::unordered_map<std::string, size_t> by_key;
  for (const auto& n : t.names) by_key[key(n)] = t.col.at(n);
  // The title goes through the same key function as the column names, so both sides of the lookup
  // are normalised alike. A column that is absent gives nullopt, which read turns into an empty
  // string.
  auto column_of = [&](sv title) -> std::optional<size_t> {
    auto it = by_key.find(key(title));
    if (it == by_key.end()) return std::nullopt;
    return it->second;
  };
  // The columns are resolved once here, so the loop over the rows only indexes.
  const auto c_url = column_of("Address"), c_status = column_of("Status Code"), c_ctype = column_of("Content Type"),
             c_size = column_of("Size (bytes)"), c_redirect = column_of("Redirect URL"), c_title = column_of("Title 1"),
             c_desc = column_of("Meta Description 1"), c_canon = column_of("Canonical Link Element 1"),
             c_robots = column_of("Meta Robots 1"), c_h1 = column_of("H1-1"), c_depth = column_of("Crawl Depth"),
             c_stamp = column_of("Crawl Timestamp");
  Opt earliest;
  r.rows.reserve(t.rows.size());
  for (const auto& row : t.rows) {
    // Indexes the row directly, so each row must be as wide as the table's columns. The Sitebulb
    // reader works on raw records and checks the width itself.
    auto read = [&](const std::optional<size_t>& c) -> std::string { return c ? row[*c] : std::string(); };
    PageRow p;
    p.url = read(c_url);
    p.status = status_of(read(c_status));
    p.ctype = media_of(read(c_ctype));
    const std::string size = read(c_size);
    // Anything but plain digits, a blank cell included, is recorded as 0.
    p.size = digits(size) ? whole(size) : 0;
    p.redirect_to = read(c_redirect);
    p.title = read(c_title);
    p.description = read(c_desc);
    p.canonical = read(c_canon);
    p.robots = read(c_robots);
    p.h1 = read(c_h1);
    const std::string depth = core::text::strip(read(c_depth));
    p.depth = digits(depth) ? whole(depth) : 0;
    r.rows.push_back(std::move(p));
    const std::string stamp = read(c_stamp);
    // Stamps are compared as text, which gives the earliest one as long as they share one format
    // that puts the year first and pads its numbers. Blank stamps are skipped because an empty
    // string would sort before all others.
    if (!stamp.empty() && (!earliest || stamp < *earliest)) earliest = stamp;
  }
  r.meta["export_date"] = earliest ? Json(*earliest) : Json(nullptr);
  if (with_links) {
    const Table links = open_table(*inlinks_path, true);
    // The inlinks export's columns are taken by their exact titles.
    auto exact = [&](const std::vector<std::string>& row, const char* name) -> const std::string* {
      return links.get(row, name);
    };
    for (const auto& row : links.rows) {
      const std::string* type = exact(row, "Type");
      // Rows of other types are skipped before their other cells are looked at, so the missing
      // column errors below can arise only once a Hyperlink row is met.
      if (!type || *type != "Hyperlink") continue;
      const std::string* src = exact(row, "Source");
      const std::string* dst = exact(row, "Destination");
      if (!src) throw core::Error("KeyError", "'Source'");
      if (!dst) throw core::Error("KeyError", "'Destination'");
      const std::string* anchor = exact(row, "Anchor");
      const std::string* follow = exact(row, "Follow");
      // A missing or blank Follow cell counts as followed. Lowering the case makes "TRUE" and
      // "true" equal; any other text marks the link nofollow.
      const std::string f = core::text::lower(follow && !follow->empty() ? *follow : std::string("True"));
      r.links.push_back(Link{*src, *dst, anchor ? core::text::cut(*anchor, 300) : std::string(),
                             f == "true" ? std::string() : std::string("nofollow")});
    }
  }
  Json fields = Json::array({"status", "content type", "title", "meta description", "H1", "meta robots", "canonical",
                             "size", "crawl depth", "inlinks count", "redirect target"});
  // The rest of the list is fixed for this export; links are named only when at least one was
  // kept, not merely because a second file was given.
  if (!r.links.empty()) fields.push_back("links");
  r.meta["fields"] = std::move(fields);
  return r;
}

// ---- Sitebulb -------------------------------------------------------------------------------------

ImportResult read_sitebulb(const std::string& path) {
  ImportResult r;
  // The metadata is filled in before the file is read, so the early return for a file without
  // records still hands back a complete description.
  r.meta["tool"] = "Sitebulb";
  r.meta["export"] = "URL export (urlresource.csv)";
  r.meta["export_date"] = nullptr;
  r.meta["fields"] = Json::array(
      {"status", "content type", "title", "canonical", "size", "depth", "found in sitemap", "found in crawl"});
  const std::string bytes = core::fs::read_file(path);
  if (!core::text::is_utf8(bytes))
    throw core::Error("UnicodeDecodeError", base_name(path) + " is not UTF-8 text: export it again as CSV (UTF-8)");
  auto records = core::csv::read(bytes, ',', CSV_FIELD_LIMIT);
  if (records.empty()) return r;
  // The first record is moved out and left unspecified, which is why the loop over the pages
  // starts at 1.
  const RawRow header = std::move(records.front());
  std::unordered_map<std::string, size_t> col;
  for (size_t j = 0; j < header.size(); ++j) col[header[j]] = j;  // the later of two alike wins
  // Names must match exactly here, including case: "url" would not find "Url". The Screaming Frog
  // reader normalises its titles instead.
  auto at = [&](sv name) -> std::optional<size_t> {
    auto it = col.find(std::string(name));
    if (it == col.end()) return std::nullopt;
    return it->second;
  };
  const auto c_url = at("Url");
  // A missing Url column is an error only when there is a record to read; a file with just a
  // header row gives no pages.
  if (records.size() > 1 && !c_url) throw core::Error("KeyError", "'Url'");
  const auto c_status = at("HttpStatus"), c_type = at("UrlType"), c_ctype = at("ContentType"),
             c_size = at("PageByteSize"), c_title = at("Title"), c_canon = at("CanonicalUrl"), c_depth = at("Depth");
  for (size_t i = 1; i < records.size(); ++i) {
    const RawRow& rec = records[i];
    auto value = [&](const std::optional<size_t>& c) -> std::string {
      // A record may be shorter than the header, so a cell beyond its end reads as empty.
      return c && *c < rec.size() ? rec[*c] : std::string();
    };
    PageRow p;
    p.url = value(c_url);
    const std::string status = value(c_status), size = value(c_size), depth = value(c_depth);
    p.status = digits(status) ? whole(status) : 0;
    // A UrlType of "0" settles the type as HTML whatever ContentType says. Otherwise the media
    // type is used, and "other" when that comes out empty, so ctype is never blank from this
    // reader.
    if (c_type && *c_type < rec.size() && rec[*c_type] == "0") {
      p.ctype = "text/html";
    } else {
      p.ctype = media_of(value(c_ctype));
      if (p.ctype.empty()) p.ctype = "other";
    }
    p.size = digits(size) ? whole(size) : 0;
    p.title = value(c_title);
    p.canonical = value(c_canon);
    p.depth = digits(depth) ? whole(depth) : 0;
    r.rows.push_back(std::move(p));
  }
  return r;
}

// ---- SiteOne --------------------------------------------------------------------------------------

namespace {

// Empty as Python's truth test reads it: absent, null, false, 0, "", [] or {}.
bool empty_value(const Json* v) { return !v || !core::json::truthy(*v); }

// Turns a JSON value into text so that numbers and strings can be handled alike: 200 and "200"
// both give "200". Booleans and null take Python's spelling, "True", "False" and "None", so code
// that compares them must allow for the capital.
std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  if (v.is_null()) return "None";
  return core::json::dumps(v);
}

// "text of X, else T".
std::string text_else(const Json* v, const std::string& t) { return empty_value(v) ? t : text_of(*v); }

// Returns null both when o is not an object and when the name is absent. A member that holds JSON
// null still gives a pointer, so callers test for that separately or through empty_value. The
// pointer reaches into o and lasts only as long as o does.
const Json* member(const Json& o, const char* name) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

// Lets callers look up members without a check of their own: an absent or empty value, even [] or
// 0, becomes an empty object. A non-empty value of another kind, such as [1], throws, with what
// naming it in the message.
const Json& object_or_empty(const Json* v, const char* what) {
  // Static because a reference to it is returned and must outlive the call.
  static const Json empty = Json::object();
  if (empty_value(v)) return empty;
  if (!v->is_object()) throw core::Error("AttributeError", std::string(what) + " is not an object");
  return *v;
}

// Collects pointers to the rows without copying them, so tables must outlive the result. An absent
// table or absent rows gives an empty list.
std::vector<const Json*> rows_of(const Json& tables, const char* name) {
  const Json& table = object_or_empty(member(tables, name), name);
  const Json* rows = member(table, "rows");
  std::vector<const Json*> out;
  if (empty_value(rows)) return out;
  // Rows may be a list or an object; for an object the loop visits its values and the keys are
  // dropped. A non-empty string gives no rows, while a number or true throws.
  if (rows->is_object() || rows->is_array()) {
    for (const auto& r : *rows) out.push_back(&r);
  } else if (!rows->is_string()) {
    throw core::Error("TypeError", std::string("the rows of ") + name + " are not a list");
  }
  return out;
}

}  // namespace

// Joins three parts of one document: each entry of results makes a page, the seo table supplies
// its texts and the redirects table its target. The seo map holds pointers into doc, so doc has to
// stay alive and unchanged until the pages are built.
ImportResult read_siteone(const std::string& path) {
  const std::string bytes = core::fs::read_file(path);
  if (!core::text::is_utf8(bytes)) throw core::Error("UnicodeDecodeError", base_name(path) + " is not UTF-8 text");
  const Json doc = core::json::parse(bytes);
  if (!doc.is_object()) throw core::Error("ValueError", base_name(path) + " is not a JSON object");
  const Json& tables = object_or_empty(member(doc, "tables"), "tables");
  std::unordered_map<std::string, const Json*> seo;
  // Keyed by path and query, with a missing value stored under "". Of two rows with the same key
  // the later wins, and rows that are not objects are skipped.
  for (const Json* row : rows_of(tables, "seo"))
    if (row->is_object()) seo[text_else(member(*row, "urlPathAndQuery"), "")] = row;
  std::unordered_map<std::string, std::string> redirects;
  for (const Json* row : rows_of(tables, "redirects"))
    if (row->is_object()) redirects[text_else(member(*row, "url"), "")] = text_else(member(*row, "targetUrl"), "");
  const Json* results = member(doc, "results");
  // Absent, null or otherwise empty results mean no pages; a non-empty value that is not a list is
  // refused.
  if (!empty_value(results) && !results->is_array())
    throw core::Error("TypeError", base_name(path) + ": results is not a list");
  const Json& crawler = object_or_empty(member(doc, "crawler"), "crawler");

  ImportResult r;
  if (!empty_value(results)) {
    for (const auto& res : *results) {
      if (!res.is_object()) throw core::Error("TypeError", "a result is not an object");
      const Json* u = member(res, "url");
      if (!u) throw core::Error("KeyError", "'url'");
      const std::string url = text_of(*u);
      auto parts = core::url::split(url);
      if (!parts) throw core::Error("ValueError", "Invalid URL: " + url);
      // Rebuilds the form the seo rows are keyed by: path "/shop" with query "page=2" gives
      // "/shop?page=2". An empty query adds no question mark.
      const std::string look = parts->path + (parts->query && !parts->query->empty() ? "?" + *parts->query : "");
      const Json* match = nullptr;
      // The path and query are tried first, then the full URL. A row that is found but empty does
      // not end the search.
      for (const std::string& k : {look, url}) {
        auto it = seo.find(k);
        if (it != seo.end() && !empty_value(it->second)) {
          match = it->second;
          break;
        }
      }
      // Stands in when no seo row matches, so the lookups below simply find nothing and fall back
      // to "".
      static const Json no_row = Json::object();
      const Json& row = match ? *match : no_row;
      PageRow p;
      p.url = url;
      p.status = status_of(text_else(member(res, "status"), "0"));
      const Json* type = member(res, "type");
      // Compared as text, so the number 1 and the string "1" both mean HTML.
      p.ctype = type && !type->is_null() && text_of(*type) == "1" ? "text/html" : "other";
      const Json* size = member(res, "size");
      // An absent or null size passes the digits test through its "0" fallback, so empty_value is
      // asked again before size is dereferenced. A size that is not plain digits leaves the field
      // at its default.
      if (digits(text_else(size, "0"))) p.size = empty_value(size) ? 0 : whole(text_of(*size));
      // Here the second key is the path without its query, unlike the seo lookup: a page at
      // "/old?x=1" can take the target listed for "/old". An empty target is passed over.
      for (const std::string& k : {url, parts->path}) {
        auto it = redirects.find(k);
        if (it != redirects.end() && !it->second.empty()) {
          p.redirect_to = it->second;
          break;
        }
      }
      p.title = text_else(member(row, "title"), "");
      p.description = text_else(member(row, "description"), "");
      const Json* ri = member(row, "robotsIndex");
      // A robotsIndex that is present is read with text_of, not text_else, because its falsy
      // values carry the meaning: 0 gives "0" and false gives "False", lowered below to "false",
      // and both lead to noindex. text_else would turn them into "". The indexing member is
      // consulted only when robotsIndex is absent or null.
      std::string flag = ri && !ri->is_null() ? text_of(*ri) : text_else(member(row, "indexing"), "");
      flag = core::text::lower(core::text::strip(flag));
      if (flag == "0" || flag == "false" || flag == "no" || flag.find("noindex") != std::string::npos)
        p.robots = "noindex";
      p.h1 = text_else(member(row, "h1"), "");
      r.rows.push_back(std::move(p));
    }
  }
  r.meta["tool"] = "SiteOne Crawler";
  r.meta["export"] = "JSON output";
  const Json* at = member(crawler, "executedAt");
  r.meta["export_date"] = at ? *at : Json(nullptr);
  // The first three are listed for every file; the others depend on whether the seo and redirects
  // tables gave any rows.
  Json fields = Json::array({"status", "type", "size"});
  if (!seo.empty())
    for (const char* f : {"title", "meta description", "H1", "meta robots"}) fields.push_back(f);
  if (!redirects.empty()) fields.push_back("redirect target");
  r.meta["fields"] = std::move(fields);
  // Only the options named below are copied into the metadata; whatever else the document holds
  // there is left out.
  Json options = Json::object();
  const Json* o = member(doc, "options");
  if (o && o->is_object())
    for (auto it = o->begin(); it != o->end(); ++it)
      if (it.key() == "userAgent" || it.key() == "maxDepth" || it.key() == "maxVisitedUrls" ||
          it.key() == "maxReqsPerSec" || it.key() == "url")
        options[it.key()] = it.value();
  r.meta["options"] = std::move(options);
  return r;
}

// ---- The generic reader ---------------------------------------------------------------------------

namespace {

// Pairs each internal field with its label in the metadata, and the order here is the order of
// that list. url is absent because read_csv requires it, and noindex because read_csv reports it
// as meta robots.
const std::vector<std::pair<sv, sv>>& LABELS() {
  static const std::vector<std::pair<sv, sv>> t = {{"status", "status"},
                                                   {"ctype", "content type"},
                                                   {"title", "title"},
                                                   {"description", "meta description"},
                                                   {"h1", "H1"},
                                                   {"canonical", "canonical"},
                                                   {"robots", "meta robots"},
                                                   {"inlinks", "inlinks count"},
                                                   {"depth", "crawl depth"},
                                                   {"size", "size"},
                                                   {"redirect_to", "redirect target"},
                                                   {"indexability", "indexability"}};
  return t;
}

// Commas are dropped as thousands separators, so "12,345" gives 12345. A fraction is cut off,
// "3.7" giving 3, and text that is not a plain number, such as "12 KB" or "-4", gives 0.
long long num(const std::string& cell) {
  static const core::regex::Regex NUM(R"(\s*\d+(\.\d+)?\s*)");
  std::string t;
  t.reserve(cell.size());
  for (char c : cell)
    if (c != ',') t += c;
  if (!NUM.fullmatch(t)) return 0;
  auto v = core::text::parse_number(core::text::strip(t));
  // Converting a floating value beyond the range of long long is undefined, so anything from 9e18
  // up becomes 0.
  return v && *v < 9e18 ? static_cast<long long>(*v) : 0;
}

std::string joined_40(const std::vector<std::string>& headers) {
  std::vector<std::string> first(headers.begin(),
                                 headers.begin() + static_cast<long>(std::min<size_t>(40, headers.size())));
  return core::text::join(first, ", ");
}

}  // namespace

// Settles the header question first, then builds the table, matches columns to fields and refuses
// if url or status has none; only then are rows read. preview takes the same steps to show the
// outcome beforehand, so a change to the matching here needs its counterpart there.
ImportResult read_csv(const std::string& path, const Json& override, const std::string& tool, const Opt& preset_key) {
  const Opt given = preset_key && !preset_key->empty() ? preset_key : Opt();
  std::optional<bool> hdr = header_of(override);
  RawRows raw = raw_rows(path);
  bool has_header;
  // The override's answer comes first, then a given preset, which implies a header row, then what
  // known_header recognises. With none of these the import stops rather than guess, since a wrong
  // guess would lose a page or take data for names.
  if (hdr) {
    has_header = *hdr;
  } else if (given) {
    has_header = true;
  } else {
    has_header = known_header(raw).has_value();
    if (!has_header)
      throw core::ExitRequest(
          R"(say whether the first row of the file holds the column names: --map '{"_header": true}' or false)");
  }
  // raw is moved into the table and must not be used after this.
  const Table table = table_of(std::move(raw), has_header, preset_key);
  if (table.empty()) throw core::ExitRequest(base_name(path) + " has no rows");
  const std::vector<std::string>& headers = headers_of(table);
  Opt used = given;
  // Detection works on column names, so it is skipped when the file has none of its own.
  if (!used && has_header) used = detect_preset(headers);
  ColumnMap m = match_columns(headers, override, used);
  // Runs after match_columns because it works on the map that call produced, and only without a
  // header row, where the cells have to show what a column holds.
  if (!has_header) by_values(table, headers, m);
  const Preset* p = used ? preset(*used) : nullptr;
  // A field mapped to an empty name counts as having no column, the same as one with no mapping.
  auto has = [&](sv f) {
    const Opt& c = column(m, f);
    return c && !c->empty();
  };
  if (!has("url")) throw core::ExitRequest("no URL column found; the columns are: " + joined_40(headers));
  if (!has("status")) {
    std::string msg =
        "no status code column found: without each URL's status the checks would read every page as "
        "failed; the columns are: " +
        joined_40(headers);
    // The preset's own remark on the absent status is added to the message; preview returns the
    // same text as its note.
    if (p && !p->nostatus.empty()) msg += ". " + std::string(p->name) + ": " + std::string(p->nostatus);
    throw core::ExitRequest(msg);
  }
  const Opt dom = domain_column(headers, used);
  // The column of each field, looked up once.
  auto col_of = [&](sv f) -> std::optional<size_t> {
    const Opt& c = column(m, f);
    if (!c || c->empty()) return std::nullopt;
    auto it = table.col.find(*c);
    if (it == table.col.end()) return std::nullopt;
    return it->second;
  };
  const auto c_url = col_of("url"), c_status = col_of("status"), c_ctype = col_of("ctype"), c_title = col_of("title"),
             c_desc = col_of("description"), c_h1 = col_of("h1"), c_canon = col_of("canonical"),
             c_robots = col_of("robots"), c_depth = col_of("depth"), c_size = col_of("size"),
             c_redirect = col_of("redirect_to"), c_noindex = col_of("noindex");
  // Plain words a type column may hold in place of a media type. A cell that media_of leaves as
  // "page" is recorded as "text/html".
  static const std::unordered_set<std::string> HTML_WORDS = {"html",    "page",     "text",    "html page",
                                                             "webpage", "web page", "document"};
  ImportResult r;
  for (const auto& row : table.rows) {
    auto get = [&](const std::optional<size_t>& c) { return c ? core::text::strip(row[*c]) : std::string(); };
    const std::string address = absolute(get(c_url), table, row, dom);
    // Rows whose address does not come out as http or https are dropped without an error. preview
    // applies the same test when it counts urls, so the two must stay alike for its figure to
    // hold.
    if (!address.starts_with("http://") && !address.starts_with("https://")) continue;
    PageRow pr;
    pr.url = address;
    pr.status = status_of(get(c_status));
    std::string ct = media_of(get(c_ctype));
    if (HTML_WORDS.count(ct)) ct = "text/html";
    pr.title = get(c_title);
    pr.h1 = get(c_h1);
    // With no type given, a title or an H1 is taken as the sign of an HTML page; with neither, the
    // type stays empty.
    pr.ctype = !ct.empty() ? ct : (!pr.title.empty() || !pr.h1.empty() ? std::string("text/html") : std::string());
    pr.size = num(get(c_size));
    pr.redirect_to = get(c_redirect);
    pr.description = get(c_desc);
    pr.canonical = get(c_canon);
    std::string robots = get(c_robots);
    // Folds a separate noindex column into the robots text: "follow" becomes "follow, noindex" and
    // an empty cell becomes "noindex". Text that already says noindex in any case is left as it
    // is, so the word is not added twice.
    if (is_yes(get(c_noindex)) && core::text::lower(robots).find("noindex") == std::string::npos)
      robots = robots.empty() ? "noindex" : robots + ", noindex";
    pr.robots = std::move(robots);
    pr.depth = num(get(c_depth));
    r.rows.push_back(std::move(pr));
  }
  Json fields = Json::array();
  // A field is listed when a column was matched to it, even if all its cells are blank.
  for (const auto& [f, label] : LABELS())
    if (has(f)) fields.push_back(label);
  // The noindex column feeds robots, so it is reported under that label, unless a robots column
  // has already put the label in the list.
  if (has("noindex") && !has("robots")) fields.push_back("meta robots");
  std::string exp = base_name(path);
  if (p && !p->exp.empty()) exp = std::string(p->exp) + ", " + exp;
  // The caller's tool name wins, then the preset's name, then a plain fallback.
  r.meta["tool"] = !tool.empty() ? tool : (p && !p->name.empty() ? std::string(p->name) : std::string("CSV file"));
  r.meta["export"] = exp;
  r.meta["export_date"] = nullptr;
  r.meta["fields"] = std::move(fields);
  // Keeps the column match and the preset that were used, so the result shows how the file was
  // read.
  r.meta["columns"] = to_json(m);
  r.meta["preset"] = used ? Json(*used) : Json(nullptr);
  return r;
}

}  // namespace vekra_import
