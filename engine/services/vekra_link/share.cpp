// The share selection (which hosts, which of their crawls, what title) and
// the share plan shown before a link is published.
#include <algorithm>
#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "vekra_link/detail.h"
#include "vekra_link/vekra_link.h"

namespace vekra_link {

namespace fs = std::filesystem;
using detail::empty_value;
using detail::member;

namespace {

// _projects.json of the crawls folder; {} when it does not read.
Json portfolios(const Settings& s) {
  // A missing file, a byte order mark, bytes that are not UTF-8 and broken JSON all count as
  // having no portfolios. Valid JSON that is not an object is returned as it stands.
  auto bytes = core::fs::try_read(fs::path(s.RUNS) / "_projects.json");
  if (!bytes || bytes->starts_with("\xEF\xBB\xBF") || !core::text::is_utf8(*bytes)) return Json::object();
  Json v = core::json::try_parse(*bytes);
  return v.is_discarded() ? Json::object() : v;
}

// A host names one property's folders and files: never a path, never dots
// alone ("." and ".." lead out of a folder).
void check_host(const std::string& h) {
  // Finding no character other than a dot is also true of an empty string, hence the separate test
  // for empty. Dots within a name pass, as in "shop.test".
  if (h.find_first_of("/\\") != std::string::npos || (!h.empty() && h.find_first_not_of('.') == std::string::npos))
    throw core::ExitRequest("\"" + h +
                            "\" is not a property's host: name each property by its host alone, such as "
                            "example.com, and try again.");
}

// size() of a JSON string or number is 1, so anything but a list or object is counted as 0.
size_t count_of(const Json& v) { return v.is_array() || v.is_object() ? v.size() : 0; }

}  // namespace

Selection resolve(const Settings& s, const Json& spec) {
  // Held by value because portfolios returns a temporary; found below points into this copy and
  // stays valid until resolve returns.
  const Json folders = member(portfolios(s), "folders");
  std::vector<std::string> hosts;
  const Json& given = member(spec, "hosts");
  if (given.is_array())
    for (const Json& h : given)
      if (!empty_value(h)) hosts.push_back(bare_of(h));
  std::string title = empty_value(member(spec, "title")) ? "" : detail::text_of(member(spec, "title"));

  const Json& portfolio = member(spec, "portfolio");
  if (!empty_value(portfolio)) {
    const Json* found = nullptr;
    if (folders.is_array())
      for (const Json& f : folders)
        if (f.is_object() && f.contains("id") && f["id"] == portfolio) {
          found = &f;
          break;
        }
    // An unknown portfolio is refused even when the spec also names hosts.
    if (!found) throw core::ExitRequest(std::string(NO_PORTFOLIO));
    // The portfolio only fills gaps: a title or hosts given in the spec win over its own.
    if (title.empty()) title = empty_value(member(*found, "name")) ? "" : detail::text_of(member(*found, "name"));
    if (hosts.empty() && member(*found, "sites").is_array())
      for (const Json& h : member(*found, "sites")) hosts.push_back(bare_of(h));
  }
  if (hosts.empty()) throw core::ExitRequest(std::string(NO_PROPERTY));
  // Every host is checked before the first crawls_of call, so a bad one stops the whole selection.
  for (const std::string& h : hosts) check_host(h);

  const Json mode = empty_value(member(spec, "crawls")) ? Json("latest") : member(spec, "crawls");
  Selection sel;
  for (const std::string& host : hosts) {
    // Hosts are compared after bare_of, so two spellings of one property give one entry, at its
    // first position.
    if (std::any_of(sel.hosts.begin(), sel.hosts.end(), [&](const HostSelection& h) { return h.host == host; }))
      continue;
    const std::vector<CrawlPair> crawls = crawls_of(s, host);
    HostSelection hs;
    hs.host = host;
    if (mode == "all") {
      for (const auto& c : crawls) hs.runs.push_back(c.run);
    } else if (mode == "latest") {
      // Relies on crawls_of putting the newest crawl first.
      if (!crawls.empty()) hs.runs.push_back(crawls.front().run);
    } else if (mode.is_object()) {
      // Named runs keep the spec's order, and those the host does not have are dropped without an
      // error. A host may end with no runs; resolve still returns it.
      const Json& names = member(mode, host);
      if (names.is_array())
        for (const Json& n : names)
          if (n.is_string() &&
              std::any_of(crawls.begin(), crawls.end(), [&](const CrawlPair& c) { return c.run == n; }))
            hs.runs.push_back(n.get<std::string>());
    }
    // Lists every crawl, chosen or not, so that the plan can offer the rest.
    for (const auto& c : crawls)
      hs.all.push_back(Json{{"run", c.run}, {"label", label_of(c)}, {"started_at", started_at(c)}});
    sel.hosts.push_back(std::move(hs));
  }
  if (!title.empty()) sel.title = title;
  else if (sel.hosts.size() == 1) sel.title = sel.hosts[0].host;
  else sel.title = "Shared properties";
  return sel;
}

// Uses the same resolve as the selection itself, so a bad spec throws here too. For each host,
// "crawls" holds all that exist and "chosen" the picked ones; files are gathered from the picked
// ones alone.
Json plan(const Settings& s, const Json& spec) {
  const Selection sel = resolve(s, spec);
  Json sites = Json::array();
  for (const auto& h : sel.hosts) {
    const Json labs = labs_of(s, h.host, Json{{"plan", 1}, {"analysis", 1}, {"competitors", 1}});
    Json counts = Json::object();
    counts["plan"] = count_of(member(member(labs, "plan"), "items"));
    counts["analysis"] = count_of(member(labs, "analysis"));
    counts["competitors"] = count_of(member(member(labs, "competitors"), "domains"));
    Json site = Json::object();
    site["host"] = h.host;
    site["crawls"] = h.all;
    site["chosen"] = h.runs;
    site["labs"] = std::move(counts);
    site["files"] = files_of(s, h.runs);
    sites.push_back(std::move(site));
  }
  Json out = Json::object();
  out["title"] = sel.title;
  out["sites"] = std::move(sites);
  out["mirror"] = mirror(s);
  return out;
}

}  // namespace vekra_link
