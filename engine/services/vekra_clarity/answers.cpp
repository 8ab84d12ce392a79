// Reading Clarity's answers and files: the data-export answer into per-page
// records, flat tables of imported files, and days of a page merged.
#include <algorithm>
#include <set>

#include "core/text.h"
#include "vekra_clarity/vekra_clarity.h"

namespace vekra_clarity {

namespace {

// Absent, empty text, an empty list or map, zero or false.
bool empty_value(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.empty();
}

std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return cell_text(v);
}

// Starts from zero when the figure is missing, so rows of one record sum up: sessions of 5 and
// then 6 leave 11.0. The sum is stored as a floating number even for whole input.
void add(Json& rec, const std::string& fig, double x) {
  auto it = rec.find(fig);
  const double before = it != rec.end() && it->is_number() ? it->get<double>() : 0.0;
  rec[fig] = before + x;
}

// Matches exactly, so the caller must pass a name already folded by low.
std::optional<std::string> metric_figure(const std::string& folded) {
  for (const auto& [name, fig] : METRIC)
    if (name == folded) return std::string(fig);
  return std::nullopt;
}

// Folded column names carry no underscores, so the figure "script_errors" has to be looked up as
// "scripterrors".
std::string without_underscores(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  return s;
}

// Adds one row to the record of its page, or of its page and device. The metric name must be
// folded already. A row without a usable address is dropped, and a row of an unknown metric still
// creates its record, which then stays empty.
void parse_row(const Json& row, const std::string& name, Json& pages) {
  // The first address-like column decides, even when its value is empty.
  const Json* address = nullptr;
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string f = low(Json(it.key()));
    if (f == "url" || f == "visitedurl" || f == "pageurl") {
      address = &it.value();
      break;
    }
  }
  if (!address) return;
  std::string key;
  try {
    key = page_key(*address);
  } catch (const core::Error&) {
    return;  // an address page_key refuses (an unbalanced "[") is no page
  }
  if (key.empty()) return;
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (low(Json(it.key())) != "device" || empty_value(it.value())) continue;
    const std::string device = core::text::lower(core::text::strip(text_of(it.value())));
    if (!device.empty()) key += "|" + device;
    break;
  }
  if (!pages.contains(key)) pages[key] = Json::object();
  Json& rec = pages[key];
  if (name == "traffic") {
    // The order within each list is the order of preference, and one column is taken per figure,
    // so a row that holds two spellings is not counted twice.
    static const std::vector<std::string> s = {"totalsessioncount", "sessionscount", "sessions"};
    static const std::vector<std::string> b = {"totalbotsessioncount"};
    static const std::vector<std::string> u = {"distantusercount", "distinctusercount"};
    if (auto x = first(row, s)) add(rec, "sessions", *x);
    if (auto x = first(row, b)) add(rec, "bot_sessions", *x);
    if (auto x = first(row, u)) add(rec, "users", *x);
  } else if (auto fig = metric_figure(name)) {
    // The most specific column comes first. "sessionscount" is the last resort: with subTotal 7
    // and sessionsCount 120 the figure is 7, while a row with only sessionsCount 40 gives 40.
    const std::vector<std::string> count = {"subtotal", "count",        "total", without_underscores(*fig),
                                            name,       "sessionscount"};
    static const std::vector<std::string> share = {"sessionswithmetricpercentage"};
    static const std::vector<std::string> sessions = {"sessionscount"};
    if (auto x = first(row, count)) add(rec, *fig, *x);
    // Percentages cannot be added, so a later row of the same record replaces the share.
    if (auto x = first(row, share)) rec[*fig + "_pct"] = *x;
    // Friction metrics repeat the page's session count, and adding those up would count the same
    // sessions several times. Each is therefore parked under its own "_sessions_" key, and parse
    // settles them once every block is read.
    if (auto x = first(row, sessions); x && !rec.contains("sessions")) rec["_sessions_" + *fig] = *x;
  } else if (name == "scrolldepth") {
    static const std::vector<std::string> s = {"averagescrolldepth", "avgscrolldepth", "scrolldepth", "average"};
    if (auto x = first(row, s)) rec["scroll"] = *x;
  } else if (name == "engagementtime") {
    static const std::vector<std::string> general = {"activetime", "totaltime", "averageengagementtime",
                                                     "engagementtime", "average"};
    static const std::vector<std::string> total = {"totaltime"};
    static const std::vector<std::string> active = {"activetime"};
    const auto g = first(row, general), t = first(row, total), a = first(row, active);
    // A stated total wins. Otherwise the general list decides, and it begins with the active time:
    // activeTime 40 beside averageEngagementTime 90 gives 40 for both engagement and active.
    if (t) rec["engagement"] = *t;
    else if (g) rec["engagement"] = *g;
    if (a) rec["active"] = *a;
  }
}

}  // namespace

// Floating numbers keep their mark as such: 12 gives "12" but 12.0 gives "12.0". Null gives an
// empty cell, which keeps it apart from a recorded zero.
std::string cell_text(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_integer()) return core::json::dumps(v);
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  return core::json::dumps(v);  // a list or a map: its JSON text
}

// Works in two passes: the first sorts the rows of every block into page records and notes the
// columns seen, the second settles each record's sessions. An answer that is no list gives an
// empty result.
Parsed parse(const Json& answer) {
  Parsed out;
  if (!answer.is_array()) return out;
  for (const Json& block : answer) {
    // A block that is no object says nothing of any page: it is passed
    // over, so one odd block never costs the others.
    if (!block.is_object()) continue;
    const Json metric = block.contains("metricName") ? block["metricName"] : Json();
    const std::string name = low(metric);
    const Json* rows = nullptr;
    // When "information" is anything but a list, the rows stay null. The block is still entered in
    // `seen`, with no columns.
    if (auto it = block.find("information"); it != block.end() && it->is_array()) rows = &*it;
    std::set<std::string> columns;
    if (rows)
      for (const Json& row : *rows)
        if (row.is_object())
          for (auto it = row.begin(); it != row.end(); ++it) columns.insert(it.key());
    // Blocks without a metric name share the entry "?". A later block of the same name replaces
    // the columns noted for the earlier one.
    const std::string seen_key = empty_value(metric) ? std::string("?") : text_of(metric);
    out.seen[seen_key] = Json(std::vector<std::string>(columns.begin(), columns.end()));
    if (!rows) continue;
    for (const Json& row : *rows)
      if (row.is_object()) parse_row(row, name, out.pages);
  }
  // This has to wait for the last block, because Traffic may come after the friction metrics.
  // Parked counts of 40 and 55 give 55 sessions, but a Traffic figure of 100 stands whatever the
  // order.
  for (auto& [key, rec] : out.pages.items()) {
    std::optional<double> most;
    std::vector<std::string> provisional;
    for (auto it = rec.begin(); it != rec.end(); ++it)
      if (it.key().rfind("_sessions_", 0) == 0) {
        // The keys are collected first and erased after the loop, since erasing inside it would
        // invalidate the iterator.
        provisional.push_back(it.key());
        const double x = it->get<double>();
        if (!most || x > *most) most = x;
      }
    for (const auto& p : provisional) rec.erase(p);
    if (!rec.contains("sessions") && most) rec["sessions"] = *most;
  }
  return out;
}

// Reads rows that hold all figures of a page side by side. Rows of the same page share one record,
// in which counts add up and other figures take the last readable value. A row that is no map
// throws.
Json parse_flat(const Json& rows) {
  Json out = Json::object();
  // Folded header on the left, figure on the right. These shares are read apart from the columns
  // of FLAT.
  static const char* SHARES[][2] = {{"deadpct", "dead_pct"},
                                    {"ragepct", "rage_pct"},
                                    {"quickbackpct", "quickback_pct"},
                                    {"excessivepct", "excessive_pct"},
                                    {"scripterrorspct", "script_errors_pct"},
                                    {"errorclickspct", "error_clicks_pct"}};
  for (const Json& row : rows) {
    if (!row.is_object()) throw core::Error("TypeError", "a row of a Clarity table must be a map of columns");
    Json folded = Json::object();
    // Headers that differ only in what low folds away fall together here, and the later column
    // wins.
    for (auto it = row.begin(); it != row.end(); ++it) folded[low(Json(it.key()))] = it.value();
    // Unlike in parse_row, an empty address column gives way to the next name: an empty "URL" lets
    // "Page" decide. A filled one settles it, so "(other)" drops the row even when "Page" holds an
    // address.
    Json address = "";
    for (sv n : FLAT()[0].names) {
      auto it = folded.find(std::string(n));
      if (it != folded.end() && !empty_value(*it)) {
        address = *it;
        break;
      }
    }
    const std::string key = page_key(address);
    if (key.empty()) continue;
    if (!out.contains(key)) out[key] = Json::object();
    Json& rec = out[key];
    // Entry 0 is the address column read above, so the figures start at 1.
    for (size_t i = 1; i < FLAT().size(); ++i) {
      const FlatColumn& col = FLAT()[i];
      for (sv n : col.names) {
        auto it = folded.find(std::string(n));
        if (it == folded.end()) continue;
        // A column without a readable number gives way to the next name: "Sessions" of "n/a"
        // beside "Traffic" of 12 gives 12 sessions.
        auto x = num(*it);
        if (!x) continue;
        const std::string fig(col.figure);
        if (std::find(COUNTS.begin(), COUNTS.end(), col.figure) != COUNTS.end()) add(rec, fig, *x);
        else rec[fig] = *x;
        break;
      }
    }
    for (const auto& s : SHARES) {
      auto it = folded.find(s[0]);
      if (it == folded.end()) continue;
      if (auto x = num(*it)) rec[s[1]] = *x;
    }
  }
  return out;
}

// Turns a JSON value into a table whose first row is the header. A map is opened one level deep: a
// filled "data", else a filled "value", else its first list. Anything that does not end in a
// non-empty list of maps gives nothing.
std::optional<std::vector<std::vector<std::string>>> table_of(const Json& value) {
  Json v = value;
  if (v.is_object()) {
    Json next;  // absent
    if (auto it = v.find("data"); it != v.end() && !empty_value(*it)) next = *it;
    else if (auto it2 = v.find("value"); it2 != v.end() && !empty_value(*it2)) next = *it2;
    else
      for (auto it3 = v.begin(); it3 != v.end(); ++it3)
        if (it3->is_array()) {
          next = *it3;
          break;
        }
    // `next` holds a copy by now; the iterators above point into `v`, which this assignment
    // replaces.
    v = std::move(next);
  }
  if (!v.is_array() || v.empty()) return std::nullopt;
  bool answer = false;
  for (const Json& e : v) {
    if (!e.is_object()) return std::nullopt;
    // One record with "metricName" is enough to have the whole list read as a data-export answer.
    if (e.contains("metricName")) answer = true;
  }
  std::vector<std::vector<std::string>> table;
  if (answer) {
    const Parsed p = parse(v);
    std::vector<std::string> head;
    // Titles come from FLAT and values from HEAD by the same index, so HEAD must begin with the
    // figures of FLAT in the same order. Columns past the end of FLAT use the figure's own name as
    // title.
    for (size_t i = 0; i < HEAD.size(); ++i)
      head.push_back(i < FLAT().size() ? std::string(FLAT()[i].title) : std::string(HEAD[i]));
    table.push_back(std::move(head));
    for (auto it = p.pages.begin(); it != p.pages.end(); ++it) {
      // Keys with a bar are per-device records; leaving them out keeps one row per page, and a
      // page known only by device gets none.
      if (it.key().find('|') != std::string::npos) continue;
      std::vector<std::string> row = {it.key()};
      for (size_t i = 1; i < HEAD.size(); ++i) {
        auto f = it->find(std::string(HEAD[i]));
        // A missing figure becomes an empty cell rather than "0", so reading the table back does
        // not invent a zero.
        row.push_back(f == it->end() ? "" : cell_text(*f));
      }
      table.push_back(std::move(row));
    }
    return table;
  }
  // The vector keeps the columns in order of first appearance over all records and the set only
  // filters repeats: {"a"} followed by {"b", "a"} gives a, b.
  std::vector<std::string> columns;
  std::set<std::string> known;
  for (const Json& e : v)
    for (auto it = e.begin(); it != e.end(); ++it)
      if (known.insert(it.key()).second) columns.push_back(it.key());
  table.push_back(columns);
  for (const Json& e : v) {
    std::vector<std::string> row;
    for (const auto& c : columns) {
      auto f = e.find(c);
      row.push_back(f == e.end() ? "" : cell_text(*f));
    }
    table.push_back(std::move(row));
  }
  return table;
}

namespace {

std::set<std::string> folded_set(const std::vector<std::string>& headers) {
  std::set<std::string> s;
  for (const auto& h : headers) s.insert(low(Json(h)));
  return s;
}

bool any_of(const std::set<std::string>& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s.count(n)) return true;
  return false;
}

}  // namespace

// Needs both an address and a citation count. "Page URL" with a bare "Count" is not enough, and
// neither is an address column called "URL".
bool is_cited(const std::vector<std::string>& headers) {
  const auto s = folded_set(headers);
  return any_of(s, {"pageurl", "citedpage", "citedpages"}) &&
         any_of(s, {"totalcitationcount", "citationcount", "citations"});
}

// Counts how many of six figures the headers name, each once however many spellings occur, and
// gives 0 without an address column. Sessions, users, error clicks and engagement time do not
// count.
int flat_groups(const std::vector<std::string>& headers) {
  const auto s = folded_set(headers);
  auto has_figure = [&](sv figure) {
    for (const FlatColumn& c : FLAT())
      if (c.figure == figure)
        for (sv n : c.names)
          if (s.count(std::string(n))) return true;
    return false;
  };
  if (!has_figure("url")) return 0;
  int groups = 0;
  for (sv g : {sv("dead"), sv("rage"), sv("quickback"), sv("excessive"), sv("script_errors"), sv("scroll")})
    if (has_figure(g)) ++groups;
  return groups;
}

// Two figures are needed, as one alone is weak evidence: "URL, Dead clicks" fails, and adding
// "Scroll depth" passes. A header row can satisfy is_cited as well.
bool is_flat(const std::vector<std::string>& headers) { return flat_groups(headers) >= 2; }

// ---- merge ----------------------------------------------------------------------

namespace {

// The day's value of a figure: nothing when missing or null; a value that
// is no number is the caller's error.
std::optional<double> figure(const Json& day, const std::string& name) {
  auto it = day.find(name);
  if (it == day.end() || it->is_null()) return std::nullopt;
  if (!it->is_number() || it->is_boolean())
    throw core::Error("TypeError", "the Clarity figure " + name + " of a day is not a number");
  return it->get<double>();
}

// A day with no or zero sessions weighs 1, so its average still has a say and does not bring a
// zero into the divisor.
double weight(const Json& day) {
  auto s = figure(day, "sessions");
  return s && *s != 0 ? *s : 1.0;
}

// Days lacking the figure stay out of both sums, while a recorded zero counts. Scroll 50 over 100
// sessions and 70 over 300 give (5000 + 21000) / 400 = 65.
std::optional<double> weighted(const Json& days, const std::string& name) {
  double sum = 0, weights = 0;
  bool any = false;
  for (const Json& d : days) {
    auto x = figure(d, name);
    if (!x) continue;
    any = true;
    const double w = weight(d);
    sum += *x * w;
    weights += w;
  }
  if (!any) return std::nullopt;
  return core::text::round_to(sum / weights, 2);
}

}  // namespace

// Folds the days of one page into one record. Counts come first because the derived shares and the
// friction figure below read them from `out`.
Json merge(const Json& days) {
  for (const Json& d : days)
    if (!d.is_object()) throw core::Error("TypeError", "a day of Clarity figures must be a map");
  Json out = Json::object();
  for (sv c : COUNTS) {
    const std::string name(c);
    Json total = 0;
    bool any = false;
    for (const Json& d : days) {
      auto x = figure(d, name);
      // Skipping zeros leaves the integer 0 in place when no day has a count, even if a day says
      // 0.0.
      if (!x || *x == 0) continue;
      const Json& v = d[name];
      if (!any) {
        // The first value is copied with its type and integers are added as integers, so whole
        // counts do not turn into floating numbers.
        total = v;
      } else if (total.is_number_integer() && v.is_number_integer()) {
        total = total.get<int64_t>() + v.get<int64_t>();
      } else {
        total = total.get<double>() + v.get<double>();
      }
      any = true;
    }
    // Written even when no day has the count; the shares below read these entries without checking
    // for them.
    out[name] = total;
  }
  for (sv a : AVERAGED)
    if (auto x = weighted(days, std::string(a))) out[std::string(a)] = *x;
  const double sessions = out["sessions"].get<double>();
  static const char* FRICTION[] = {"dead", "rage", "quickback", "excessive", "script_errors", "error_clicks"};
  for (const char* c : FRICTION) {
    const std::string share = std::string(c) + "_pct";
    // A share stated on any day wins over one derived from the counts. Otherwise 30 dead clicks in
    // 200 sessions give 15, and 250 in 200 are capped at 100.
    if (auto x = weighted(days, share)) {
      out[share] = *x;
    } else if (sessions != 0) {
      out[share] = core::text::round_to(std::min(100.0, 100.0 * out[c].get<double>() / sessions), 2);
    }
  }
  if (sessions != 0) {
    double f = 0;
    // Only these three shares make up friction: 10, 2.5 and 0.33 give 12.83, whatever the
    // excessive share is.
    for (const char* p : {"dead_pct", "rage_pct", "quickback_pct"})
      if (out.contains(p)) f += out[p].get<double>();
    out["friction"] = core::text::round_to(f, 2);
  } else {
    // Without sessions friction is null rather than 0, even when a day states a share.
    out["friction"] = nullptr;
  }
  out["days"] = static_cast<int64_t>(days.size());
  return out;
}

}  // namespace vekra_clarity
