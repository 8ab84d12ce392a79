// The map-grid rank run, the Listings Check, collecting late answers into
// the stored records, and the latest stored data of a site.
#include <cmath>

#include "core/errors.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_local/vekra_local.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_local {

namespace {

// Gives a reference to a shared null when the object or the key is absent, so lookups chain:
// member(member(item, "work_time"), "work_hours") yields null when "work_time" is missing.
const Json& member(const Json& o, const char* key) {
  // Static because the function returns a reference: a local null would be gone before the caller
  // read it.
  static const Json null;
  const Json* v = o.is_object() ? core::json::find_member(o, key) : nullptr;
  return v ? *v : null;
}

// A number, or a text holding one.
double number_of(const Json& v, const std::string& what) {
  if (v.is_number() && !v.is_boolean()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  // Text that does not parse falls through to the error below: " 1.5 " gives 1.5, while "north"
  // throws.
  if (v.is_string())
    if (auto d = core::text::parse_number(core::text::strip(v.get<std::string>()))) return *d;
  throw core::Error("ValueError", what + " must be a number, not " + core::json::dumps(v));
}

// A whole number: an integer, a real cut toward zero, or a whole numeral.
int64_t whole_of(const Json& v, const std::string& what) {
  if (v.is_number_integer() || v.is_boolean()) return v.is_boolean() ? v.get<bool>() : v.get<int64_t>();
  // The cut is toward zero, so 7.9 gives 7 and -7.9 gives -7. Infinity and NaN fail the finite
  // check and end in the error.
  if (v.is_number_float() && std::isfinite(v.get<double>())) return static_cast<int64_t>(std::trunc(v.get<double>()));
  if (v.is_string())
    if (auto n = core::text::parse_int(core::text::strip(v.get<std::string>()))) return *n;
  throw core::Error("ValueError", what + " must be a whole number, not " + core::json::dumps(v));
}

// A value of another type is replaced by the default rather than refused, so a number given as a
// language code does not stop the run.
std::string text_or(const Json& v, const std::string& dflt) {
  return set(&v) && v.is_string() ? v.get<std::string>() : dflt;
}

// The cap of a run: 2 when not set, then within $0.50 and $50.
double cap_of(const Json& o) {
  // The cap may be text as well: "3" gives 3.0. A value outside the range is moved to its edge, so
  // 100 becomes 50.0.
  const Json& c = member(o, "cap");
  const double cap = set(&c) ? number_of(c, "the cap") : 2.0;
  return std::clamp(cap, 0.5, 50.0);
}

// Keeps the first 20 errors in the order they occurred, so a run with 95 failed requests does not
// swell the stored record.
Json errors_of(const Run& r) {
  Json out = Json::array();
  for (const auto& e : r.errors()) {
    if (out.size() == 20) break;
    out.push_back(e);
  }
  return out;
}

// Builds what match() compares the listings with. grid() and collect() both use it, so a late
// answer is judged by the same fields as a prompt one. Fields the location lacks are null.
Json identity(const Json& loc, std::string_view host) {
  Json who = Json::object();
  who["place_id"] = member(loc, "place_id");
  who["cid"] = member(loc, "cid");
  who["host"] = std::string(host);
  who["phone"] = member(loc, "phone");
  who["name"] = member(loc, "name");
  return who;
}

// The tag ties a task to its cell: search 1, row 3, column 4 gives "1:3:4". collect() rebuilds it
// from the stored record, so a change of this form would orphan the tasks already waiting in
// pending.json.
std::string cell_tag(size_t search, const Json& cell) {
  // Text goes in without JSON quotes, so a row stored as "3" and one stored as 3 give the same
  // tag.
  auto part = [](const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::scalar_text(v); };
  const Json* row = core::json::find_member(cell, "row");
  const Json* col = core::json::find_member(cell, "col");
  if (!row || !col) throw core::Error("KeyError", "a stored grid cell without its row or column");
  return std::to_string(search) + ":" + part(*row) + ":" + part(*col);
}

// Task identifier -> tag of a pending entry's tasks.
Ids ids_of(const Json& entry) {
  const Json* tasks = core::json::find_member(entry, "tasks");
  if (!tasks) throw core::Error("KeyError", "a pending entry without its tasks: remove pending.json");
  Ids ids;
  // A "tasks" member that is not a list counts as no tasks. collect() then drops the entry without
  // asking for anything.
  if (!tasks->is_array()) return ids;
  for (const Json& t : *tasks) {
    const Json* id = core::json::find_member(t, "id");
    const Json* tag = core::json::find_member(t, "tag");
    if (!id || !tag) throw core::Error("KeyError", "a pending task without its id or tag: remove pending.json");
    const std::string i = core::json::scalar_text(*id),
                      g = tag->is_string() ? tag->get<std::string>() : core::json::dumps(*tag);
    // An identifier listed twice stays at its first position and takes the later tag, so it is
    // fetched under one tag.
    bool again = false;
    for (auto& [k, v] : ids)
      if (k == i) {
        v = g;
        again = true;
      }
    if (!again) ids.emplace_back(i, g);
  }
  return ids;
}

// Both paths serve twice: ask() posts tasks under them, and collect_ids() later fetches from the
// same path.
const std::string MAPS = "serp/google/maps";
const std::string BUSINESS = "business_data/google/my_business_info";

}  // namespace

// Text passes unchanged, so "12.50" keeps its last zero. Reals use the short repr form (41.0 gives
// "41.0", 0.00005 gives "5e-05") and the integer -87 stays "-87".
std::string coordinate(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  return core::json::scalar_text(v);
}

Json grid(const Setup& s, std::string_view host, const Json& o, const std::optional<std::string>& recorded) {
  // A location that is not an object is treated as an empty one, so it ends in the error about lat
  // and lng below.
  const Json loc = set(o, "location") && o["location"].is_object() ? o["location"] : Json::object();
  const Json* lat_v = core::json::find_member(loc, "lat");
  const Json* lng_v = core::json::find_member(loc, "lng");
  if (!lat_v || !lng_v || lat_v->is_null() || lng_v->is_null())
    throw core::Error("ValueError", "give the location's lat and lng");
  const double lat = number_of(*lat_v, "the location's lat");
  const double lng = number_of(*lng_v, "the location's lng");

  // A size that cannot be read throws, but a readable one outside 5, 7 and 9 quietly becomes 7:
  // "8" parses to 8 and runs as 7.
  int64_t size = set(o, "size") ? whole_of(o["size"], "the grid size") : 7;
  if (size != 5 && size != 7 && size != 9) size = 7;
  const double spacing = set(o, "spacing") ? number_of(o["spacing"], "the spacing") : 1.0;
  const std::string unit = text_or(member(o, "unit"), "km");
  // Any unit other than "mi" counts as kilometres. The grid and the zoom use km (2 mi is
  // 3.218688), while the record keeps the spacing as it was given.
  const double km = unit == "mi" ? spacing * 1.609344 : spacing;

  std::vector<std::string> searches;
  if (const Json& list = member(o, "searches"); list.is_array())
    for (const Json& q : list) {
      if (!q.is_string()) continue;
      // Blank searches are dropped before numbering, and at most five are kept. From " pizza ", ""
      // and "pasta" come search 0 "pizza" and search 1 "pasta", the numbers used in the tags.
      std::string t = core::text::strip(q.get<std::string>());
      if (!t.empty() && searches.size() < 5) searches.push_back(std::move(t));
    }
  if (searches.empty()) throw core::ExitRequest("give at least one search");

  const Json& q = member(o, "queue");
  // A queue without a price in the maps table falls back to "standard".
  const std::string queue =
      q.is_string() && PRICE()["maps"].contains(q.get<std::string>()) ? q.get<std::string>() : "standard";
  const double cap = cap_of(o);
  const Json points = grid_points(lat, lng, size, km);
  const std::string zoom = zoom_of(km);
  folder(s, host);  // a host without a folder is refused before anything is paid for
  Run r(cap, recorded, s);

  const std::string language = text_or(member(o, "language_code"), "en");
  std::vector<Json> tasks;
  tasks.reserve(searches.size() * points.size());
  // One task per search and point: two searches on a 7 x 7 grid make 98. The same two loops run
  // again below to pair the answers with their cells.
  for (size_t i = 0; i < searches.size(); ++i)
    for (const Json& p : points) {
      Json t = Json::object();
      t["tag"] = cell_tag(i, p);
      t["keyword"] = searches[i];
      t["location_coordinate"] = coordinate(p["lat"]) + "," + coordinate(p["lng"]) + "," + zoom;
      t["language_code"] = language;
      t["depth"] = 20;
      tasks.push_back(std::move(t));
    }
  // Answers come back keyed by tag. A tag missing from them either failed or is still waiting, and
  // the waiting ones are in got.pending.
  const Asked got = ask(r, MAPS, tasks, queue);

  const Json who = identity(loc, host);
  Json runs = Json::array();
  for (size_t i = 0; i < searches.size(); ++i) {
    Json cells = Json::array();
    for (const Json& p : points) {
      const std::string tag = cell_tag(i, p);
      const Json* ans = core::json::find_member(got.answers, tag);
      // The cell starts as a copy of its point, so row and col are stored with it and collect()
      // can rebuild the tag.
      Json c = p;
      // True once an answer came, even an empty one. "asked" with a null rank therefore means the
      // business was not among the results, while false means no answer yet.
      c["asked"] = ans != nullptr;
      Json rank = nullptr;
      std::string title, first;
      if (ans && !ans->is_null()) {
        const Json& items = member(*ans, "items");
        std::tie(rank, title) = match(items, who);
        // "first" is the title of the top result, whoever it belongs to. With "Other" ahead of the
        // business, rank is 2 and first is "Other".
        if (items.is_array() && !items.empty()) {
          const Json& t = member(items[0], "title");
          if (set(&t) && t.is_string()) first = t.get<std::string>();
        }
      }
      c["rank"] = rank;
      c["title"] = title;
      c["first"] = first;
      cells.push_back(std::move(c));
    }
    Json entry = Json::object();
    entry["search"] = searches[i];
    entry["cells"] = cells;
    const Json sum = summary(cells);
    // The totals are merged into the search entry beside its cells. collect() overwrites the same
    // members after filling cells, so they must depend on the cells alone.
    for (auto& [k, v] : sum.items()) entry[k] = v;
    runs.push_back(std::move(entry));
  }

  Json out = Json::object();
  // This time also identifies the run: collect() accepts a pending entry when its "at" equals that
  // of the stored record.
  out["at"] = now(s);
  out["host"] = vekra_paths::bare_host(host);
  out["location"] = loc;
  out["size"] = size;
  out["spacing"] = spacing;
  out["unit"] = unit;
  out["queue"] = queue;
  out["zoom"] = zoom;
  out["runs"] = std::move(runs);
  out["spent"] = core::text::round_to(r.spent(), 4);
  out["cap"] = cap;
  out["errors"] = errors_of(r);
  out["pending"] = got.pending.size();
  out["read"] = std::string(READ);
  // The record and its waiting tasks are handed over together, since tasks without their record
  // could not be placed later.
  keep(s, host, out, got.pending);
  return out;
}

// Accepts two shapes: a result with an "items" list, of which the first is taken, or the business
// itself. An empty list or a null result gives null.
Json profile_of(const Json& res) {
  const Json& items = member(res, "items");
  Json item = items.is_array() ? (items.empty() ? Json() : items[0]) : res;
  if (!set(&item)) return nullptr;
  // Missing texts become "", whereas claimed, rating, votes, lat and lng stay null, so an
  // unclaimed profile (false) differs from an unknown one.
  auto text = [&](const char* k) -> Json {
    const Json& v = member(item, k);
    return set(&v) ? v : Json("");
  };
  const Json& rating = member(item, "rating");
  Json p = Json::object();
  p["title"] = text("title");
  p["address"] = text("address");
  p["phone"] = text("phone");
  p["url"] = text("url");
  p["category"] = text("category");
  p["claimed"] = member(item, "is_claimed");
  p["rating"] = set(&rating) ? member(rating, "value") : Json();
  p["votes"] = set(&rating) ? member(rating, "votes_count") : Json();
  p["place_id"] = text("place_id");
  const Json& cid = member(item, "cid");
  // Stored as text even when it arrives as a number: 123456789 becomes "123456789".
  p["cid"] = set(&cid) ? Json(cid.is_string() ? cid.get<std::string>() : core::json::scalar_text(cid)) : Json("");
  p["lat"] = member(item, "latitude");
  p["lng"] = member(item, "longitude");
  // Records whether a timetable exists, not the hours themselves.
  p["hours"] = set(&member(member(member(item, "work_time"), "work_hours"), "timetable"));
  return p;
}

Json listings(const Setup& s, std::string_view host, const Json& o, const std::optional<std::string>& recorded) {
  std::vector<Json> named;
  if (const Json& locs = member(o, "locations"); locs.is_array())
    for (const Json& l : locs)
      if (set(l, "name") && named.size() < 500) named.push_back(l);
  if (named.empty()) throw core::ExitRequest("no location with a name to look up");
  const Json& q = member(o, "queue");
  // Unlike the grid run, this accepts just "priority" or "standard", so "live" becomes "standard".
  const std::string queue = q == "priority" ? "priority" : "standard";
  const double cap = cap_of(o);
  // As in grid(), a host without a folder must fail before ask() can spend money.
  folder(s, host);
  Run r(cap, recorded, s);

  const std::string language = text_or(member(o, "language_code"), "en");
  const std::string place = text_or(member(o, "location_name"), "United States");
  // Zero is a real coordinate and counts as given. Null and "" do not, and one missing half sends
  // the task to the place name instead.
  auto given = [](const Json& v) { return !v.is_null() && v != ""; };
  std::vector<Json> tasks;
  for (size_t i = 0; i < named.size(); ++i) {
    const Json& l = named[i];
    const Json& name = l["name"];
    std::string keyword = name.is_string() ? name.get<std::string>() : core::json::scalar_text(name);
    if (set(l, "street"))
      keyword +=
          " " + (l["street"].is_string() ? l["street"].get<std::string>() : core::json::scalar_text(l["street"]));
    Json t = Json::object();
    t["tag"] = std::to_string(i);
    t["keyword"] = keyword;
    t["language_code"] = language;
    const Json &lat = member(l, "lat"), &lng = member(l, "lng");
    if (given(lat) && given(lng)) t["location_coordinate"] = coordinate(lat) + "," + coordinate(lng);
    else t["location_name"] = place;
    tasks.push_back(std::move(t));
  }
  const Asked got = ask(r, BUSINESS, tasks, queue);

  Json rows = Json::array();
  for (size_t i = 0; i < named.size(); ++i) {
    const Json* ans = core::json::find_member(got.answers, std::to_string(i));
    Json row = Json::object();
    row["page"] = member(named[i], "page");
    row["asked"] = named[i]["name"];
    // The profile is null both without an answer and when nothing was found; "answered" tells the
    // two apart.
    row["profile"] = ans ? profile_of(*ans) : Json();
    row["answered"] = ans != nullptr;
    rows.push_back(std::move(row));
  }
  Json out = Json::object();
  out["at"] = now(s);
  out["host"] = vekra_paths::bare_host(host);
  out["queue"] = queue;
  out["locations"] = std::move(rows);
  out["spent"] = core::text::round_to(r.spent(), 4);
  out["cap"] = cap;
  out["errors"] = errors_of(r);
  out["pending"] = got.pending.size();
  out["read"] = std::string(READ);
  save(s, host, "listings.json", out);

  // The record just replaced takes its pending entry with it: late answers
  // of an older check must not land in rows of other locations.
  Json pending = load(s, host, "pending.json", empty_pending());
  if (!pending.is_object()) pending = empty_pending();
  const bool had = set(pending, "listings");
  // The file is written when there are tasks to store or an older entry to clear, and otherwise
  // left alone.
  if (set(&got.pending) || had) {
    pending["listings"] = Json::array();
    // The entry carries the record's own time, which collect() compares before it fills any row.
    if (set(&got.pending)) pending["listings"].push_back(Json{{"at", out["at"]}, {"tasks", got.pending}});
    if (!pending.contains("grid")) pending["grid"] = Json::array();
    save(s, host, "pending.json", pending);
  }
  return out;
}

Json collect(const Setup& s, std::string_view host, const std::optional<std::string>& recorded) {
  folder(s, host);
  Json pending = load(s, host, "pending.json", empty_pending());
  if (!pending.is_object()) pending = empty_pending();
  // The cap is zero because collecting posts no new tasks; it fetches results of tasks posted
  // earlier.
  Run r(0, recorded, s);
  int64_t n_grid = 0, n_listings = 0;

  Json grid_left = Json::array();
  if (set(pending, "grid"))
    for (Json entry : pending["grid"]) {
      Ids ids = ids_of(entry);
      // Loaded anew for each entry, so it includes the cells saved for the entry before it.
      Json doc = load(s, host, "grid.json", Json{{"grids", Json::array()}});
      if (!doc.is_object() || !doc.contains("grids"))
        throw core::Error("KeyError", "the stored grid.json has no grids: remove the file");
      const Json& key = member(entry, "key");
      Json* rec = nullptr;
      if (doc["grids"].is_array())
        for (Json& g : doc["grids"])
          if (same_key(grid_key(g), key)) rec = &g;
      // The entry belongs to the run it was written for; a newer run of the
      // same key (or none) must not take its answers.
      if (!rec || member(*rec, "at") != member(entry, "at")) continue;
      if (ids.empty()) continue;
      const Asked got = collect_ids(r, MAPS, ids, 5);
      if (!rec->contains("runs")) throw core::Error("KeyError", "a stored grid without its runs: remove grid.json");
      const Json who = identity(member(*rec, "location"), host);
      // Counts the stored searches in order and must match the search number in the tags, so
      // "runs" may not be reordered while tasks wait.
      size_t i = 0;
      for (Json& run : (*rec)["runs"]) {
        if (!run.contains("cells")) throw core::Error("KeyError", "a stored search without its cells");
        for (Json& cell : run["cells"]) {
          const Json* ans = core::json::find_member(got.answers, cell_tag(i, cell));
          // A cell without a late answer keeps what it had, including a rank from the first run.
          if (!ans) continue;
          auto [rank, title] = match(member(*ans, "items"), who);
          cell["rank"] = rank;
          cell["title"] = title;
          cell["asked"] = true;
          ++n_grid;
        }
        const Json sum = summary(run["cells"]);
        for (auto& [k, v] : sum.items()) run[k] = v;
        ++i;
      }
      (*rec)["pending"] = got.pending.size();
      // Saved before pending.json, which is written once after both loops. If a later entry
      // throws, the filled cells stay and the old pending list still names their tasks.
      save(s, host, "grid.json", doc);
      entry["tasks"] = got.pending;
      // An entry with no tasks left is finished and is not kept.
      if (set(entry, "tasks")) grid_left.push_back(std::move(entry));
    }

  Json listings_left = Json::array();
  if (set(pending, "listings"))
    for (Json entry : pending["listings"]) {
      Ids ids = ids_of(entry);
      Json doc = load(s, host, "listings.json", nullptr);
      // A missing file loads as null, so its entry is dropped like one of an older check.
      if (!doc.is_object() || member(doc, "at") != member(entry, "at")) continue;
      if (ids.empty()) continue;
      const Asked got = collect_ids(r, BUSINESS, ids, 5);
      if (doc["locations"].is_array()) {
        size_t i = 0;
        for (Json& row : doc["locations"]) {
          // The tag is the row number, so the order of the stored rows ties answers to locations.
          if (const Json* ans = core::json::find_member(got.answers, std::to_string(i))) {
            row["profile"] = profile_of(*ans);
            row["answered"] = true;
            ++n_listings;
          }
          ++i;
        }
      }
      doc["pending"] = got.pending.size();
      save(s, host, "listings.json", doc);
      entry["tasks"] = got.pending;
      if (set(entry, "tasks")) listings_left.push_back(std::move(entry));
    }

  pending["grid"] = grid_left;
  pending["listings"] = listings_left;
  // Written even when both lists are empty, which also replaces a file that did not hold an
  // object.
  save(s, host, "pending.json", pending);
  size_t left = 0;
  // Counts tasks, not entries: entries with 23 and 25 tasks give 48.
  for (const Json& e : grid_left) left += e["tasks"].size();
  for (const Json& e : listings_left) left += e["tasks"].size();
  Json out = Json::object();
  out["collected"] = Json{{"grid", n_grid}, {"listings", n_listings}};
  out["pending"] = left;
  return out;
}

// Reads stored files and starts no Run, so it needs no login and costs nothing. Files that do not
// exist show as an empty grid list, null listings and empty pending lists.
Json latest(const Setup& s, std::string_view host) {
  Json out = Json::object();
  out["host"] = vekra_paths::bare_host(host);
  out["grid"] = load(s, host, "grid.json", Json{{"grids", Json::array()}});
  out["listings"] = load(s, host, "listings.json", nullptr);
  out["pending"] = load(s, host, "pending.json", empty_pending());
  out["prices"] = PRICE();
  out["read"] = std::string(READ);
  // These must stay the sizes that grid() accepts, since it turns any other into 7.
  out["sizes"] = Json::array({5, 7, 9});
  return out;
}

}  // namespace vekra_local
