// The report of a crawl's links to other sites: every external address with
// the result of the crawl's link check, rollups by domain, every link, and
// on request the whole list as a CSV file in the Downloads folder.
#include "vekra_reports/vekra_reports.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "core/csv.h"
#include "core/fs.h"
#include "core/http.h"
#include "core/json_members.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pages/vekra_pages.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_reports {

namespace fs = std::filesystem;
using core::Json;
using core::json::truthy;
using vekra_pages::host_of_run;
using vekra_pages::tidy;

namespace {

// The order here is the order of the report's addresses: kind_rank turns a kind into its index, so
// broken ones lead and working ones close the list.
const char* const KINDS[] = {"not_found", "error", "timeout", "refused", "redirect", "unchecked", "success"};

// A kind that is not in KINDS ranks 7, after all the listed ones.
int kind_rank(const std::string& k) {
  // The bound must follow the length of KINDS: a kind added there without raising it would rank 7
  // wherever it stood.
  for (int i = 0; i < 7; ++i)
    if (k == KINDS[i]) return i;
  return 7;
}

// An absent status is not a refusal.
bool refused(const std::optional<int64_t>& s) { return s && (*s == 401 || *s == 403 || *s == 429 || *s == 999); }

// The subtype is compared by its beginning, so "application/vnd.ms-excel" matches "vnd." and
// "application/x-7z-compressed" matches "x-7z", while "application/json" is no download. The
// comparison is case-sensitive and expects lower case.
bool download_type(const std::string& ct) {
  static const char* const APP[] = {"pdf",  "zip",   "x-zip", "gzip",   "x-gzip",       "x-tar",
                                    "x-7z", "x-rar", "vnd.",  "msword", "octet-stream", "epub"};
  if (ct.rfind("application/", 0) == 0) {
    const std::string rest = ct.substr(12);
    for (const char* a : APP)
      if (rest.rfind(a, 0) == 0) return true;
    return false;
  }
  return ct.rfind("audio/", 0) == 0 || ct.rfind("video/", 0) == 0 || ct.rfind("font/", 0) == 0;
}

// The result of one address's check. load_checks fills it by position, so the order of the fields
// must stay in step with the columns read there. An absent status or time stays distinct from 0,
// while an absent hop count is stored as 0.
struct Check {
  std::optional<int64_t> status;
  std::optional<std::string> final_url;
  std::optional<int64_t> final_status;
  int64_t hops = 0;
  std::string error, content_type;
  std::optional<int64_t> ms;
};

// The order of the tests decides the kind: an error text outweighs any status, and the final
// status outweighs the first. A 301 that ends at 404 is "not_found", one that ends at 200 is
// "redirect". A null pointer means that the address has no check row.
std::string kind_of(const Check* c) {
  if (!c) return "unchecked";
  const std::string err = core::text::lower(c->error);
  // A timeout is itself an error text, so it must be picked out before the general test for one.
  if (err.find("timeout") != std::string::npos) return "timeout";
  if (!c->error.empty()) return "error";
  // Tested before the 400 range below, which would otherwise report a 403 as "error". Either end
  // of a redirect chain can refuse.
  if (refused(c->status) || refused(c->final_status)) return "refused";
  const int64_t fs_ = c->final_status.value_or(0);
  if (fs_ == 404 || fs_ == 410) return "not_found";
  // Here 0 stands for a final status that is absent: with no answer and no error text the address
  // still counts as an error.
  if (fs_ >= 400 || fs_ == 0) return "error";
  const int64_t st = c->status.value_or(0);
  if (st >= 300 && st < 400) return "redirect";
  return "success";
}

// An address without a check, or with a check that gave no content type, is "unknown"; "other" is
// kept for a type that is present but fits no group. Prefixes let "text/html; charset=utf-8" count
// as html.
std::string type_of(const Check* c) {
  if (!c || c->content_type.empty()) return "unknown";
  const std::string& ct = c->content_type;
  if (ct.rfind("text/html", 0) == 0 || ct == "application/xhtml+xml") return "html";
  if (download_type(ct)) return "download";
  if (ct.rfind("image/", 0) == 0) return "image";
  return "other";
}

std::string without_www(const std::string& h) { return h.rfind("www.", 0) == 0 ? h.substr(4) : h; }

// An absent number becomes JSON null, so a reader can tell it from a real 0.
Json opt(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// The number of hosts of a link check's rows when every row is a failed name
// look-up of the address asked, else 0: an answer, another failure or a
// redirect means that a name resolved.
size_t hosts_failing_lookup(const std::unordered_map<std::string, Check>& checks) {
  // The colon belongs to the prefix, so another error kind whose name merely starts the same way
  // does not match.
  const std::string lookup = std::string(core::http::kind::kNameResolutionError) + ":";
  std::set<std::string> hosts;
  for (const auto& [url, c] : checks) {
    if (c.status.value_or(0) != 0 || c.hops != 0 || !c.error.starts_with(lookup)) return 0;
    // A set, since several addresses of one host are one failed name: three addresses on two hosts
    // give 2. No rows at all give 0.
    hosts.insert(core::url::hostname(url));
  }
  return hosts.size();
}

}  // namespace

Json external_report(const std::string& runs, const std::string& run, const Json& request) {
  // An unknown run ends here, as report_folder throws instead of returning an empty path.
  const std::string folder = report_folder(runs, run);
  auto db = core::sqlite::open_ro((fs::path(folder) / "crawl.sqlite").string());
  const std::string site = host_of_run(folder);
  // The site's host name without its port: a crawl of a loopback server on
  // a port must still know its own links, whose host names carry no port.
  const std::string site_name = core::url::hostname("http://" + site);
  const std::string bare = without_www(site_name);
  // A site whose address names a port is that one server: a link to the same
  // host on another port (another server, open or closed) is external. A site
  // without one keeps its links on the scheme's default ports as its own.
  const auto site_parts = core::url::split("http://" + site);
  const auto site_origin = core::url::origin("http://" + site);
  // site_origin is part of the condition because other_server dereferences it whenever own_port is
  // true.
  const bool own_port = site_parts && site_parts->has_port && site_origin;
  // For a site at localhost:8080, a link to localhost:9090 is another server. For a site without a
  // port, 8443 over https is another server and 443 is not. An address that does not parse gives
  // false, which leaves the decision to the host name.
  const auto other_server = [&](const std::string& dst) {
    const auto o = core::url::origin(dst);
    if (!o) return false;
    if (own_port) return o->port != site_origin->port;
    return o->port != (o->scheme == "https" ? 443 : 80);
  };
  std::map<std::string, std::string> settings = vekra_crawldb::settings::all(db);
  // Keyed by the address as linked. The items below take pointers into this map, so it must not
  // change once they are being built.
  std::unordered_map<std::string, Check> checks;
  // With full false, columns 6 and 7 are not touched and stay empty in the Check. If an address
  // occurs twice, its last row wins.
  auto load_checks = [&](bool full) {
    auto st = vekra_crawldb::links::external_checks(db, full);
    while (st.step()) {
      Check c{st.opt_int64(1),
              st.opt_text(2),
              st.opt_int64(3),
              st.opt_int64(4).value_or(0),
              st.opt_text(5).value_or(""),
              full ? st.opt_text(6).value_or("") : "",
              full ? st.opt_int64(7) : std::nullopt};
      checks[st.text(0)] = std::move(c);
    }
  };
  // The full query is tried first and the shorter one if it fails. If both fail, the report is
  // still made, with each address unchecked.
  try {
    load_checks(true);
  } catch (const core::sqlite::Error&) {
    // The failure can come after some rows were stored; they are dropped so that one report does
    // not mix two readings.
    checks.clear();
    try {
      load_checks(false);
    } catch (const core::sqlite::Error&) {
      checks.clear();
    }
  }
  // A link check that found this computer offline checked nothing: its
  // addresses are not checked (with the reason), never broken. A crawl made
  // before the check said so in its settings is known by its rows: every
  // address asked failed its name look-up, on at least as many hosts as the
  // check asks before it stops, and no name resolved. Its rows are read as
  // not checked, and the crawl is left as it is.
  std::string offline = settings["external_offline"];
  if (const size_t hosts = hosts_failing_lookup(checks);
      offline.empty() && hosts >= static_cast<size_t>(vekra_crawldb::links::OFFLINE_HOSTS)) {
    offline = "this computer had no network (the names of all " +
              core::text::group_thousands(static_cast<int64_t>(hosts)) + " linked sites asked did not resolve)";
    // With the map empty, kind_of gets a null pointer for each address and answers "unchecked".
    checks.clear();
  }
  std::unordered_map<std::string, int64_t> depth;
  {
    auto st = vekra_crawldb::pages::depths(db);
    while (st.step()) depth[st.text(0)] = st.opt_int64(1).value_or(0);
  }
  struct Row {
    std::string src, dst, anchor, rel;
  };
  // groups and sorted keep pointers to these elements, so nothing may be added or removed after
  // the reading loop.
  std::vector<Row> rows;
  {
    auto st = vekra_crawldb::links::all(db);
    while (st.step()) {
      std::string dst = st.opt_text(1).value_or("");
      // Leaves out empty targets and other schemes, such as mailto: and tel: links.
      if (dst.empty() || (dst.rfind("http://", 0) != 0 && dst.rfind("https://", 0) != 0)) continue;
      const std::string h = core::url::hostname(dst);
      if ((h == site_name || h == "www." + site_name || site_name == "www." + h) && !other_server(dst)) continue;
      // rel is lowered here because the counts below compare its words with lower-case names. The
      // address is moved only after both tests above have read it.
      rows.push_back({st.opt_text(0).value_or(""), std::move(dst),
                      tidy(std::string_view(st.opt_text(2).value_or("")), SIZE_MAX),
                      core::text::lower(st.opt_text(3).value_or(""))});
    }
  }
  db.close();
  // Items, one per address, in the order the addresses first occur.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const Row*>> groups;
  for (const auto& r : rows) {
    auto& g = groups[r.dst];
    // An empty group means that this address is met for the first time.
    if (g.empty()) order.push_back(r.dst);
    g.push_back(&r);
  }
  // The kind and the page count are kept beside the JSON so that the sort need not read them out
  // of it.
  struct Item {
    Json j;
    std::string kind;
    int64_t pages;
  };
  std::vector<Item> items;
  for (const auto& u : order) {
    const auto& g = groups[u];
    auto ci = checks.find(u);
    const Check* c = ci == checks.end() ? nullptr : &ci->second;
    const std::string host = core::url::hostname(u);
    const std::string kind = kind_of(c);
    std::set<std::string> srcs;
    // A depth of -1 means that no link has been looked at yet.
    int64_t d = -1, nofollow = 0, sponsored = 0, ugc = 0;
    std::string anchor;
    for (const Row* r : g) {
      srcs.insert(r->src);
      auto it = depth.find(r->src);
      // A linking page without a known depth counts as depth 0. The item keeps the smallest depth
      // of its linking pages: 3 and 1 give 1.
      const int64_t dd = it == depth.end() ? 0 : it->second;
      d = d < 0 ? dd : std::min(d, dd);
      // These count links by the words of their rel: one link with "nofollow ugc" and one with
      // "nofollow" give nofollow 2 and ugc 1.
      for (const auto& t : core::text::split(r->rel)) {
        nofollow += t == "nofollow";
        sponsored += t == "sponsored";
        ugc += t == "ugc";
      }
      // The first link that has a text names the item; links without one, such as some image
      // links, are passed over.
      if (anchor.empty()) anchor = r->anchor;
    }
    const bool insecure = u.rfind("http://", 0) == 0 && c && c->final_url.value_or("").rfind("https://", 0) == 0 &&
                          (kind == "redirect" || kind == "success");
    Json j = Json::object();
    j["url"] = u;
    j["host"] = host;
    // True when the host ends in a dot and the bare name. With a.com, blog.a.com compares ".a.com"
    // from position 4 and matches, while nota.com compares "ta.com" and does not. The length test
    // comes first because the unsigned subtraction would wrap for a shorter host.
    j["sub"] = !bare.empty() && host.size() > bare.size() + 1 &&
               host.compare(host.size() - bare.size() - 1, std::string::npos, "." + bare) == 0;
    j["kind"] = kind;
    j["type"] = type_of(c);
    j["status"] = c ? opt(c->status) : Json(nullptr);
    // Left empty when the check ended at the very address asked.
    j["final_url"] = c && c->final_url && *c->final_url != u ? Json(*c->final_url) : Json("");
    j["final_status"] = c ? opt(c->final_status) : Json(nullptr);
    j["hops"] = c ? c->hops : 0;
    j["error"] = c ? c->error : "";
    j["content_type"] = c ? c->content_type : "";
    j["ms"] = c ? opt(c->ms) : Json(nullptr);
    j["depth"] = d < 0 ? 0 : d;
    j["links"] = g.size();
    j["pages"] = srcs.size();
    j["nofollow"] = nofollow;
    j["sponsored"] = sponsored;
    j["ugc"] = ugc;
    j["insecure"] = insecure;
    j["anchor"] = anchor;
    items.push_back({std::move(j), kind, static_cast<int64_t>(srcs.size())});
  }
  // Worst kinds first, then the addresses linked from more pages, then by address. Addresses are
  // unique here, so the order is complete and an unstable sort gives the same result each time.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (kind_rank(a.kind) != kind_rank(b.kind)) return kind_rank(a.kind) < kind_rank(b.kind);
    if (a.pages != b.pages) return a.pages > b.pages;
    return a.j["url"].get_ref<const std::string&>() < b.j["url"].get_ref<const std::string&>();
  });
  Json kinds = Json::object(), types = Json::object();
  // Numeric keys put depth 10 after depth 2, which text keys would not.
  std::map<int64_t, Json> by_depth;
  std::unordered_map<std::string, std::string> result;
  // Pages are held as a set because one page may link to several addresses of a domain; adding up
  // the items' page counts would count it more than once.
  struct Roll {
    int64_t urls = 0, links = 0, broken = 0, refused = 0, redirect = 0, nofollow = 0, sponsored = 0, ugc = 0;
    std::set<std::string> pages;
  };
  std::map<std::string, Roll> rolls;
  int64_t insecure = 0, subs = 0;
  for (const auto& it : items) {
    const Json& j = it.j;
    kinds[it.kind] = kinds.value(it.kind, 0) + 1;
    const std::string t = j["type"];
    types[t] = types.value(t, 0) + 1;
    Json& dk = by_depth[j["depth"].get<int64_t>()];
    // A depth met for the first time starts as JSON null and needs an object before it can be
    // counted into.
    if (dk.is_null()) dk = Json::object();
    dk[it.kind] = dk.value(it.kind, 0) + 1;
    result[j["url"]] = it.kind;
    Roll& r = rolls[without_www(j["host"])];
    ++r.urls;
    r.links += j["links"].get<int64_t>();
    r.nofollow += j["nofollow"].get<int64_t>();
    r.sponsored += j["sponsored"].get<int64_t>();
    r.ugc += j["ugc"].get<int64_t>();
    // A refusal is counted apart and not as broken, since the server did answer.
    r.broken += it.kind == "not_found" || it.kind == "error" || it.kind == "timeout";
    r.refused += it.kind == "refused";
    r.redirect += it.kind == "redirect";
    insecure += j["insecure"].get<bool>();
    subs += j["sub"].get<bool>();
  }
  std::set<std::string> linking;
  for (const auto& r : rows) {
    // The key is built as for the items above, so this fills existing rollups and adds no domain
    // without addresses.
    rolls[without_www(core::url::hostname(r.dst))].pages.insert(r.src);
    linking.insert(r.src);
  }
  std::vector<Json> doms;
  for (const auto& [d, r] : rolls)
    doms.push_back(Json{{"domain", d},
                        {"urls", r.urls},
                        {"links", r.links},
                        {"broken", r.broken},
                        {"refused", r.refused},
                        {"redirect", r.redirect},
                        {"nofollow", r.nofollow},
                        {"sponsored", r.sponsored},
                        {"ugc", r.ugc},
                        {"pages", r.pages.size()}});
  std::stable_sort(doms.begin(), doms.end(), [](const Json& a, const Json& b) {
    if (a["links"] != b["links"]) return a["links"].get<int64_t>() > b["links"].get<int64_t>();
    return a["domain"].get_ref<const std::string&>() < b["domain"].get_ref<const std::string&>();
  });
  // Pointers are sorted and not the rows themselves, because groups points into rows.
  std::vector<const Row*> sorted;
  for (const auto& r : rows) sorted.push_back(&r);
  // Several links from one page to one address compare equal, and the stable sort keeps them in
  // the order they were read.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Row* a, const Row* b) { return a->dst != b->dst ? a->dst < b->dst : a->src < b->src; });
  auto kind_for = [&](const std::string& dst) {
    auto it = result.find(dst);
    return it == result.end() ? std::string("unchecked") : it->second;
  };
  Json ans = Json::object();
  // A crawl whose setting is "yes" counts as checked even if it had no external link to check;
  // being offline overrides both signs.
  ans["checked"] = offline.empty() && (settings["external"] == "yes" || !checks.empty());
  ans["offline"] = offline;
  ans["host"] = site;
  Json urls = Json::array();
  // The list is capped but "total" and the counts by kind cover all addresses. As the worst kinds
  // come first, the cap cuts from the working end.
  for (size_t i = 0; i < items.size() && i < 20000; ++i) urls.push_back(items[i].j);
  ans["urls"] = std::move(urls);
  ans["total"] = items.size();
  ans["kinds"] = std::move(kinds);
  ans["types"] = std::move(types);
  Json dj = Json::object();
  for (auto& [d, v] : by_depth) dj[std::to_string(d)] = v;
  ans["depth"] = std::move(dj);
  Json dlist = Json::array();
  for (size_t i = 0; i < doms.size() && i < 5000; ++i) dlist.push_back(doms[i]);
  ans["domains"] = std::move(dlist);
  Json links = Json::array();
  // Capped like the lists above, with the full number in "link_total"; the CSV file below has no
  // such cap.
  for (size_t i = 0; i < sorted.size() && i < 50000; ++i) {
    const Row* r = sorted[i];
    links.push_back(
        Json{{"src", r->src}, {"dst", r->dst}, {"anchor", r->anchor}, {"rel", r->rel}, {"kind", kind_for(r->dst)}});
  }
  ans["links"] = std::move(links);
  ans["link_total"] = rows.size();
  ans["pages_linking"] = linking.size();
  ans["insecure"] = insecure;
  ans["subdomains"] = subs;
  ans["file"] = "";
  // The request may be something other than an object, so that is tested before its member is
  // looked up.
  if (request.is_object() && request.contains("csv") && truthy(request["csv"])) {
    // The name holds the host and the day, so a second export of one host on the same day goes to
    // the same path.
    const fs::path file =
        fs::path(vekra_paths::downloads_dir()) / ("vekra-external-links-" + file_host(site) + "-" +
                                                  core::time::chicago_stamp(core::time::now(), "%Y-%m-%d") + ".csv");
    std::string csv = core::csv::row({"Linking page", "External URL", "Anchor text", "rel", "Result", "Status",
                                      "Final URL", "Final status", "Content type", "Error"});
    // An absent number is an empty cell, not 0.
    auto num = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string(); };
    for (const Row* r : sorted) {
      auto ci = checks.find(r->dst);
      const Check* c = ci == checks.end() ? nullptr : &ci->second;
      csv += core::csv::row({r->src, r->dst, core::csv::guard(r->anchor), r->rel, kind_for(r->dst),
                             c ? num(c->status) : "", c && c->final_url && *c->final_url != r->dst ? *c->final_url : "",
                             c ? num(c->final_status) : "", c ? c->content_type : "",
                             c ? core::csv::guard(c->error) : ""});
    }
    core::fs::write_atomic(file, csv);
    // Set only after the write, so a path in the answer stands for a file that was written.
    ans["file"] = file.string();
  }
  return ans;
}

}  // namespace vekra_reports
