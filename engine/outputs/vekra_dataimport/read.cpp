// Reading one export file: every table's header, kind and source rows, the
// reports and needs of all its tables, and the period the data covers.
#include <algorithm>

#include "core/regex.h"
#include "core/url.h"
#include "vekra_dataimport/vekra_dataimport.h"

namespace vekra_dataimport {

ReadResult read(const std::string& path, const Opt& source, const Opt& traffic, const Json& override,
                const std::string& start) {
  ReadResult r;
  std::vector<std::string> dates;
  static const core::regex::Regex web("https?://");
  const Absu absu = [&start](const std::string& u) -> std::string {
    if (start.empty() || web.match(u)) return u;
    auto resolved = core::url::resolve(start, u);
    if (!resolved) throw core::Error("ValueError", "the page address " + u + " does not resolve against " + start);
    return *resolved;
  };
  for (auto& t : tables(path)) {
    const auto hi = header_row(t.rows);
    if (!hi) {
      r.tables.push_back(
          Json{{"table", t.name}, {"used", false}, {"why", "no column names Vekra knows in its first 15 lines"}});
      continue;
    }
    const bool shape = gsc_shape(t.rows, *hi);
    Body body = rows_of(std::move(t.rows), *hi);
    for (const auto& k : what(t.name, body.headers, source, override, shape)) {
      const Json got = one(t.name, body, k, traffic, absu, r.rows, r.tables, r.needs);
      if (auto d = got.find("days"); d != got.end() && d->is_number() && d->get<double>() != 0)
        r.days = d->get<long long>();
      if (auto d = got.find("dates"); d != got.end() && d->is_array() && !d->empty() && dates.empty())
        for (const auto& x : *d) dates.push_back(x.get<std::string>());
    }
  }
  // Page totals derived from searches by page or clicks by device stand in
  // for a pages table the file lacks; the first derived wins.
  std::vector<Pair> derived;
  for (const auto& [p, rows] : r.rows.items())
    if (p.second.rfind("_pages_from_", 0) == 0) derived.push_back(p);
  for (const auto& p : derived) {
    if (!r.rows.find({"gsc", "page"})) {
      Keyed moved = std::move(*r.rows.find(p));
      r.rows[{"gsc", "page"}] = std::move(moved);
    }
    r.rows.erase(p);
  }
  if (!dates.empty() && (!r.days || *r.days == 0)) {
    auto ord = [](const std::string& iso) {
      return core::time::days_from_civil(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)),
                                         std::stoi(iso.substr(8, 2)));
    };
    r.days = ord(dates.back()) - ord(dates.front()) + 1;
  }
  r.dates = Json::array();
  for (const auto& d : dates) r.dates.push_back(d);
  return r;
}

}  // namespace vekra_dataimport
