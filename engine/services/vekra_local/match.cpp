// Finding the business in a map result, the summary of one search's cells,
// grid keys, and filing a grid run in the site's local files.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_local/vekra_local.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_local {

namespace fs = std::filesystem;

// Turns map results into a rank, the cells of a search into its figures, and a finished grid
// record into stored files. The small readers at the top treat a missing key, a null and a value
// that is no object alike, so the later code can ask for fields without testing first. A record is
// filed under its grid key, and the same comparison of keys serves grid.json and pending.json, so
// both agree on which runs belong to the same grid. Filing goes in a fixed order: the grids, then
// the history, then the pending tasks.
bool set(const Json* v) { return v && core::json::truthy(*v); }
bool set(const Json& o, const char* key) { return o.is_object() && set(core::json::find_member(o, key)); }

namespace {

// Returns a reference, either into o or to one shared null, so the object passed in must outlive
// the result; a temporary would leave it dangling.
const Json& member(const Json& o, const char* key) {
  static const Json null;
  const Json* v = o.is_object() ? core::json::find_member(o, key) : nullptr;
  return v ? *v : null;
}

// A falsy value, such as null or the number 0, gives an empty text; a number such as 12345 gives
// "12345".
std::string text_of(const Json& v) {
  if (!core::json::truthy(v)) return "";
  return v.is_string() ? v.get<std::string>() : core::json::scalar_text(v);
}

// The last ten decimal digits (of any script) of a value's text.
std::string phone_digits(const Json& v) {
  static const core::regex::Regex non_digits(R"(\D+)");
  const std::string d = non_digits.sub(text_of(v), "");
  // Holds the byte offset of each digit, because a digit of another script takes several bytes and
  // a cut by bytes could split one. "+1 (312) 555-0100" becomes the 11 digits 13125550100, the cut
  // starts at the second, and 3125550100 equals the form of "312.555.0100".
  std::vector<size_t> starts;
  for (size_t i = 0; i < d.size();) {
    size_t len = 1;
    core::text::decode_one(d, i, len);
    starts.push_back(i);
    i += len;
  }
  return starts.size() <= 10 ? d : d.substr(starts[starts.size() - 10]);
}

// Lower case, every run of non-word characters one blank.
std::string name_form(const Json& v) {
  // "Joe's Pizza & Pasta" becomes "joe s pizza pasta": the blanks and the ampersand are one run.
  static const core::regex::Regex non_word(R"(\W+)");
  return non_word.sub(core::text::lower(text_of(v)), " ");
}

}  // namespace

// Goes through the items in order and stops at the first that passes one test, so a name found
// early beats a place_id further down. The result is the rank and the title; no match gives null
// and an empty title, while a match without a usable rank gives null with its title.
std::pair<Json, std::string> match(const Json& items, const Json& who) {
  if (!items.is_array()) return {nullptr, ""};
  // The forms compared; an empty one (a name such as "&", a host such as
  // "www.") would be found in every item, so it takes no part.
  const Json& place = member(who, "place_id");
  const std::string cid = set(who, "cid") ? core::json::scalar_text(member(who, "cid")) : "";
  const std::string host = set(who, "host") ? vekra_paths::bare_host(text_of(member(who, "host"))) : "";
  const std::string phone = set(who, "phone") ? phone_digits(member(who, "phone")) : "";
  // Stripped because punctuation at an end leaves a blank: "Pasta!" becomes "pasta ", which a
  // title ending in "pasta" would not contain.
  const std::string name = set(who, "name") ? core::text::strip(name_form(member(who, "name")), " ") : "";
  for (const Json& it : items) {
    const Json& type = member(it, "type");
    // An item that states no type still takes part; one that states another type, such as an
    // advertisement, is passed over even if its place_id fits.
    if (!type.is_null() && type != "maps_search") continue;
    bool hit = false;
    // The test of place is needed because a null there would equal the null that member gives for
    // an item without a place_id. A test that fails falls through to the next one.
    if (core::json::truthy(place) && member(it, "place_id") == place) hit = true;
    else if (!cid.empty() && !member(it, "cid").is_null() && core::json::scalar_text(member(it, "cid")) == cid)
      hit = true;
    else if (!host.empty() && vekra_paths::bare_host(set(it, "domain") ? text_of(member(it, "domain"))
                                                                       : text_of(member(it, "url"))) == host)
      hit = true;
    else if (!phone.empty()) {
      const std::string d = phone_digits(member(it, "phone"));
      hit = !d.empty() && d == phone;
    }
    // The name is the last resort and need only be part of the title, so a short name such as
    // "pizza" fits many businesses.
    if (!hit && !name.empty()) hit = name_form(member(it, "title")).find(name) != std::string::npos;
    if (!hit) continue;
    // A rank_group of 0 counts as absent: with 0 there and 5 in rank_absolute, the rank is 5.
    Json rank = set(it, "rank_group") ? member(it, "rank_group") : member(it, "rank_absolute");
    if (!core::json::truthy(rank)) rank = nullptr;
    return {rank, text_of(member(it, "title"))};
  }
  return {nullptr, ""};
}

// Averages over the ranks found but takes the shares over the cells that were asked, so cells
// without an answer do not lower them: 3 ranks up to 10 among 6 asked of 9 points give 0.5.
Json summary(const Json& cells) {
  int64_t points = 0, asked = 0, top3 = 0, top10 = 0;
  std::vector<double> ranks;
  if (cells.is_array())
    for (const Json& c : cells) {
      ++points;
      if (set(c, "asked")) ++asked;
      if (set(c, "rank")) {
        const double r = member(c, "rank").get<double>();
        ranks.push_back(r);
        if (r <= 3) ++top3;
        if (r <= 10) ++top10;
      }
    }
  Json out = Json::object();
  out["points"] = points;
  out["asked"] = asked;
  out["found"] = static_cast<int64_t>(ranks.size());
  if (ranks.empty()) out["avg"] = nullptr;
  else {
    double sum = 0;
    for (double r : ranks) sum += r;
    out["avg"] = core::text::round_to(sum / static_cast<double>(ranks.size()), 1);
  }
  auto share = [&](int64_t n) -> Json {
    // With nothing asked the share is unknown and stays null, which also avoids dividing by zero;
    // asked but not found gives 0.0.
    if (asked == 0) return nullptr;
    return core::text::round_to(static_cast<double>(n) / static_cast<double>(asked), 3);
  };
  out["top3"] = share(top3);
  out["top10"] = share(top10);
  return out;
}

// Identifies a grid by place, size and spacing. The page stands for the place when there is one,
// so changed coordinates of that page keep the same key; otherwise the place is a text such as
// "41.8781,-87.6298".
Json grid_key(const Json& record) {
  const Json& loc = member(record, "location");
  auto part = [](const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::scalar_text(v); };
  Json place = set(loc, "page") ? member(loc, "page") : Json(part(member(loc, "lat")) + "," + part(member(loc, "lng")));
  return Json::array({place, member(record, "size"), member(record, "spacing")});
}

// Compares numbers by value, so a spacing of 1 equals 1.0, while the text "1" does not. Something
// that is no array, such as the null of an entry without a key, equals nothing, not even another
// null.
bool same_key(const Json& a, const Json& b) {
  if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Json &x = a[i], &y = b[i];
    const bool nx = x.is_number() && !x.is_boolean(), ny = y.is_number() && !y.is_boolean();
    if (nx && ny) {
      if (x.get<double>() != y.get<double>()) return false;
    } else if (nx != ny || x != y) {
      return false;
    }
  }
  return true;
}

Json empty_pending() { return Json{{"grid", Json::array()}, {"listings", Json::array()}}; }

// Files the record out and its unanswered tasks left. The three files are written one after
// another, so an error in a later step leaves the earlier files already changed.
void keep(const Setup& s, std::string_view host, const Json& out, const Json& left) {
  Json grid = load(s, host, "grid.json", Json{{"grids", Json::array()}});
  if (!grid.is_object() || !grid.contains("grids"))
    throw core::Error("KeyError", "the stored grid.json has no grids: remove the file");
  const Json key = grid_key(out);
  // The list is rebuilt without records of the same key and the new one goes last, so the order
  // follows the latest runs.
  Json grids = Json::array();
  bool replaced = false;
  if (grid["grids"].is_array())
    for (const Json& g : grid["grids"]) {
      if (same_key(grid_key(g), key)) replaced = true;
      else grids.push_back(g);
    }
  grids.push_back(out);
  grid["grids"] = std::move(grids);
  save(s, host, "grid.json", grid);

  {
    const fs::path file = fs::path(folder(s, host)) / "grid-history.jsonl";
    std::ofstream hist(file, std::ios::app | std::ios::binary);
    if (!hist) throw core::Error("OSError", "cannot append to " + file.string());
    const Json& loc = member(out, "location");
    for (const Json& r : member(out, "runs")) {
      Json line = Json::object();
      line["at"] = member(out, "at");
      line["page"] = member(loc, "page");
      line["search"] = member(r, "search");
      line["avg"] = member(r, "avg");
      line["top3"] = member(r, "top3");
      line["found"] = member(r, "found");
      line["points"] = member(r, "points");
      hist << core::json::dumps(line) << "\n";
    }
    // Flushed here so that a failed write is reported; an error while the stream closes itself
    // would pass unnoticed.
    if (!hist.flush()) throw core::Error("OSError", "cannot append to " + file.string());
  }

  // One pending entry per grid key: a replaced record's entry goes with it,
  // other keys' entries stay until collected.
  const bool leaves = set(&left);
  if (!leaves && !replaced) return;
  Json pending = load(s, host, "pending.json", empty_pending());
  if (!pending.is_object()) pending = empty_pending();
  Json entries = Json::array();
  bool dropped = false;
  if (pending.contains("grid") && pending["grid"].is_array())
    for (const Json& e : pending["grid"]) {
      if (same_key(member(e, "key"), key)) dropped = true;
      else entries.push_back(e);
    }
  // The replaced record had no entry and there is nothing to add, so the file is neither rewritten
  // nor created.
  if (!leaves && !dropped) return;
  if (leaves) entries.push_back(Json{{"at", member(out, "at")}, {"key", key}, {"tasks", left}});
  pending["grid"] = std::move(entries);
  if (!pending.contains("listings")) pending["listings"] = Json::array();
  save(s, host, "pending.json", pending);
}

}  // namespace vekra_local
