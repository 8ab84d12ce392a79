// The share plan: what a share file of the chosen crawls, sites or
// portfolio would carry.
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "vekra_share/vekra_share.h"

namespace vekra_share {

namespace {

// The result points into obj, so it is good only while obj lives and stays unchanged. A value that
// is no object is treated like one without the key.
const core::Json* member(const core::Json& obj, const std::string& key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A missing key or a value that is no number counts 0, so sums need no check of their own.
int64_t number_of(const core::Json& row, const char* key) {
  const core::Json* v = member(row, key);
  return v && v->is_number() ? v->get<int64_t>() : 0;
}

}  // namespace

// Takes both stored shapes: a plain list counts its entries, an object adds up the lists inside
// it. {"secondary": ["c.test"], "off": ["d.test", "e.test"]} gives 1 + 2 = 3; any other value
// gives 0.
size_t competitor_count(const core::Json& map, const std::string& host) {
  const core::Json* v = member(map, host);
  if (!v) return 0;
  if (v->is_array()) return v->size();
  size_t n = 0;
  if (v->is_object())
    for (const auto& part : *v)
      if (part.is_array()) n += part.size();
  return n;
}

// Hosts are gathered first, the chosen ones and then the portfolio's sites; the runs follow, the
// given ones and then those of each host. Both lists keep the first place of a repeat, and that
// order is the order of the rows.
core::Json plan(const std::vector<std::string>& runs, const std::vector<std::string>& hosts,
                const std::string& portfolio) {
  const core::Json props = projects();

  std::vector<std::string> host_list;
  for (const auto& h : hosts) {
    if (h.empty()) continue;
    const std::string b = bare(h);
    if (!contains(host_list, b)) host_list.push_back(b);
  }

  core::Json summary = nullptr;
  if (!portfolio.empty()) {
    // Points into props, which lives until the function returns.
    const core::Json* found = nullptr;
    if (const core::Json* list = member(props, "folders"); list && list->is_array())
      for (const auto& f : *list) {
        const core::Json* id = member(f, "id");
        if (id && id->is_string() && id->get<std::string>() == portfolio) {
          found = &f;
          break;
        }
      }
    if (!found) throw core::ExitRequest("There is no such portfolio on this computer.");
    const core::Json* sites = member(*found, "sites");
    // The list as stored, with its spellings and repeats, goes into the summary; only host_list
    // holds the bare, distinct hosts.
    const core::Json site_list = sites && sites->is_array() ? *sites : core::Json::array();
    for (const auto& s : site_list) {
      if (!s.is_string()) continue;
      const std::string b = bare(s.get<std::string>());
      // Compared with the chosen hosts, and repeats within the portfolio dropped.
      if (!b.empty() && !contains(host_list, b)) host_list.push_back(b);
    }
    const core::Json* name = member(*found, "name");
    summary = core::Json::object();
    summary["id"] = portfolio;
    summary["name"] = name && name->is_string() ? name->get<std::string>() : std::string();
    summary["sites"] = site_list;
  }

  const core::Json settings = crawl_settings();
  const core::Json* properties = member(settings, "properties");

  std::vector<std::string> run_list;
  for (const auto& r : runs)
    if (!contains(run_list, r)) run_list.push_back(r);

  core::Json property_rows = core::Json::array();
  int64_t data_bytes = 0;
  for (const auto& host : host_list) {
    const auto host_runs = runs_of_host(host);
    // With run site.test-2 given and host site.test chosen, the list becomes site.test-2,
    // site.test-1: a given run keeps its place.
    for (const auto& r : host_runs)
      if (!contains(run_list, r)) run_list.push_back(r);
    core::Json data = core::Json::object();
    int64_t host_bytes = 0;
    for (const auto& f : data_files(host)) {
      std::error_code ec;
      const uintmax_t n = fs::file_size(f.path, ec);
      const int64_t bytes = ec ? 0 : static_cast<int64_t>(n);  // a file gone since it was listed counts 0
      // Several files can share an area, so sizes add up: files of 3 and 2 bytes under gsc give 5.
      data[f.area] = (data.contains(f.area) ? data[f.area].get<int64_t>() : 0) + bytes;
      host_bytes += bytes;
    }
    core::Json own = core::Json::object();
    // Just the colour and the code travel; other settings of the property, such as rps, are left
    // out.
    if (const core::Json* entry = properties ? member(*properties, host) : nullptr; entry && entry->is_object())
      for (auto it = entry->begin(); it != entry->end(); ++it)
        if (it.key() == "color" || it.key() == "code") own[it.key()] = it.value();
    core::Json row = core::Json::object();
    row["host"] = host;
    row["crawls"] = host_runs;
    row["settings"] = own;
    row["competitors"] = competitor_count(props.value("competitors", core::Json::object()), host) +
                         competitor_count(props.value("competitors2", core::Json::object()), host);
    row["data"] = data;
    row["data_bytes"] = host_bytes;
    data_bytes += host_bytes;
    property_rows.push_back(std::move(row));
  }

  core::Json crawl_rows = core::Json::array();
  int64_t bytes = 0, bodies = 0;
  for (const auto& r : run_list) {
    core::Json row = crawl_row(r);
    const core::Json* busy = member(row, "busy");
    // A crawl counts toward the totals only when busy is an empty text. A busy one, or a row
    // without that text, is still listed.
    if (busy && busy->is_string() && busy->get<std::string>().empty()) {
      bytes += number_of(row, "bytes");
      bodies += number_of(row, "bodies_bytes");
    }
    crawl_rows.push_back(std::move(row));
  }

  core::Json out = core::Json::object();
  // A portfolio outranks hosts, and hosts outrank runs. The summary is tested, not the host list,
  // so a portfolio without sites is still "portfolio"; nothing chosen gives "crawl".
  out["kind"] = !summary.is_null() ? "portfolio" : !host_list.empty() ? "property" : "crawl";
  out["crawls"] = std::move(crawl_rows);
  out["properties"] = std::move(property_rows);
  out["portfolio"] = summary;
  out["bytes"] = bytes;
  out["bodies_bytes"] = bodies;
  out["data_bytes"] = data_bytes;
  return out;
}

}  // namespace vekra_share
