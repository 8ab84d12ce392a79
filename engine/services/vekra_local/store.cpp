// The site's local folder and its JSON files, the clock text, money rounding,
// the price table, the cost estimate and the grid geometry.
#include <cmath>
#include <filesystem>
#include <numbers>

#include "core/errors.h"
#include "core/fs.h"
#include "core/number_text.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_local/vekra_local.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_local {

namespace fs = std::filesystem;

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// estimate looks a queue up by name in a row, so adding or removing a member here changes which
// queues it prices as asked.
const Json& PRICE() {
  static const Json p = [] {
    Json maps = Json::object();
    maps["standard"] = 0.0006;
    maps["priority"] = 0.0012;
    maps["live"] = 0.002;
    Json business = Json::object();
    business["standard"] = 0.0015;
    business["priority"] = 0.003;
    Json out = Json::object();
    out["maps"] = maps;
    out["business"] = business;
    return out;
  }();
  return p;
}

// Any other name throws, "live" included, whereas estimate quietly prices a name it does not find
// as standard.
int queue_priority(const std::string& queue) {
  if (queue == "standard") return 1;
  if (queue == "priority") return 2;
  throw core::Error("KeyError", "no task queue \"" + queue + "\": use standard or priority");
}

double Setup::clock() const { return now ? now() : core::time::now(); }

std::string folder(const Setup& s, std::string_view host) {
  const std::string key = vekra_paths::site_key(vekra_paths::bare_host(host));
  // With an empty key the path below would be local/ itself, and the files of different sites
  // would overwrite each other.
  if (key.empty())
    throw core::Error("ValueError",
                      "\"" + std::string(host) + "\" names no site: give the site's host name, such as example.com");
  const fs::path dir = fs::path(s.data_dir) / "local" / key;
  fs::create_directories(dir);
  return dir.string();
}

// A filesystem error while the folder is made also ends in dflt, so a caller cannot tell a failure
// from a missing file. Valid JSON of another type than dflt comes back as it is, so the caller
// must check the type.
Json load(const Setup& s, std::string_view host, const std::string& name, const Json& dflt) {
  try {
    const fs::path file = fs::path(folder(s, host)) / name;
    auto text = core::fs::try_read(file);
    // The JSON reader would replace bad bytes and skip a byte-order mark:
    // such a file is not ours as written, so it counts as absent.
    if (!text || !core::text::is_utf8(*text) || text->starts_with("\xEF\xBB\xBF")) return dflt;
    Json v = core::json::try_parse(*text);
    return v.is_discarded() ? dflt : v;
  } catch (const std::exception&) {
    return dflt;
  }
}

// Unlike load, this lets errors through to the caller.
void save(const Setup& s, std::string_view host, const std::string& name, const Json& v) {
  const fs::path file = fs::path(folder(s, host)) / name;
  core::fs::write_atomic(file, core::json::dumps_indent(v, 1, false));
}

std::string now(const Setup& s) { return core::time::iso_utc(std::floor(s.clock())); }

double rounded(double total) {
  const double step = total < 5 ? 0.5 : 1.0;
  // Rounding to six places first stops floating-point noise from costing a whole step:
  // 0.5000000001 becomes 0.5, not 1.0. The step is chosen from the unrounded total, so 4.9999999
  // takes half-dollar steps and still ends at 5.0.
  const double r = std::ceil(core::text::round_to(total, 6) / step) * step;
  return r > step ? r : step;
}

Json estimate(const std::string& kind, int64_t n, int64_t searches, const std::string& queue, const Json& cap) {
  if (!cap.is_number() || cap.is_boolean())
    throw core::Error("TypeError", "the spending cap must be a number of dollars, not " + core::json::dumps(cap));
  const Json& row = PRICE()[kind == "grid" ? "maps" : "business"];
  // The queue actually priced is what the record and its sentence report, so listings asked as
  // "live" say "standard".
  const std::string priced = row.contains(queue) ? queue : "standard";
  const double unit = row[priced].get<double>();
  const int64_t calls = kind == "grid" ? n * searches : n;
  const double total = static_cast<double>(calls) * unit;
  Json out = Json::object();
  out["kind"] = kind;
  out["calls"] = calls;
  out["unit"] = unit;
  out["queue"] = priced;
  out["total"] = core::text::round_to(total, 4);
  // Takes the exact total, not the one rounded to four places: 9,000 calls at $0.0006 make 5.4,
  // hence 6.0.
  out["rounded"] = rounded(total);
  out["cap"] = cap;
  out["read"] = std::string(READ);
  out["said"] = core::text::group_thousands(calls) + " calls at $" + core::text::format_g(unit) + " (" + priced +
                " queue): $" + core::text::format_f(total, 2) + ", never more than your cap of $" +
                core::text::format_f(cap.get<double>(), 2);
  return out;
}

Json grid_points(double lat, double lng, int64_t size, double spacing_km) {
  constexpr double deg = 180.0 / std::numbers::pi;
  // An even size has no middle point: size 4 gives mid 2, so rows run from 2 steps north to 1 step
  // south, and columns from 2 west to 1 east.
  const int64_t mid = size / 2;
  double factor = std::cos(lat / deg);
  // Near the poles the cosine goes to zero, and the division below would give huge longitudes.
  if (factor <= 0.01) factor = 0.01;
  Json out = Json::array();
  for (int64_t r = 0; r < size; ++r)
    for (int64_t c = 0; c < size; ++c) {
      const double north = static_cast<double>(mid - r) * spacing_km;
      const double east = static_cast<double>(c - mid) * spacing_km;
      Json p = Json::object();
      p["row"] = r;
      p["col"] = c;
      // Distance over radius is an angle in radians, turned into degrees by deg: 1 km north adds
      // 0.0089932.
      p["lat"] = core::text::round_to(lat + north / EARTH_KM * deg, 7);
      // The factor comes from the centre's latitude, so all points of a column share one
      // longitude.
      p["lng"] = core::text::round_to(lng + east / (EARTH_KM * factor) * deg, 7);
      out.push_back(std::move(p));
    }
  return out;
}

std::string zoom_of(double spacing_km) {
  if (spacing_km < 1) return "15z";
  if (spacing_km <= 3) return "14z";
  return "13z";
}

}  // namespace vekra_local
