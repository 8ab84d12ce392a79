// The paid-call run of a study, competitor candidates (a domain's Labs
// competitors, a result page's domains, the filter), the per-domain
// competitor cache and the competitor discovery.
#include <algorithm>
#include <filesystem>
#include <map>

#include "core/fs.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_market/lenient.h"
#include "vekra_market/vekra_market.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_market {

namespace fs = std::filesystem;

// ---- the paid-call run -------------------------------------------------------

namespace {

// Works on a copy of the paid setup, so the prefix and the recorded answers belong to this one run
// and the caller's Setup stays as it was.
vekra_sources::PaidSetup with_prefix(const Setup& s, const std::optional<std::string>& recorded) {
  vekra_sources::PaidSetup p = s.paid;
  p.prefix = "mkt-";
  p.recorded = recorded;
  return p;
}

}  // namespace

Run::Run(double cap, const std::optional<std::string>& recorded, const Setup& s)
    : paid_(cap, with_prefix(s, recorded)) {}

// Returns nullopt when the call or its task fails, and an empty array when the task succeeds
// without a result list. Callers rely on that difference to tell a failure from an answer that
// holds nothing.
std::optional<Json> Run::post(const std::string& name, const std::string& path, const Json& task, double price) {
  vekra_sources::PaidRun::Ask ask;
  ask.body = Json::array({task});
  ask.price = price;
  auto tasks = paid_.call(name, path, ask);
  if (!tasks) return std::nullopt;
  // An empty task list, or a first element that is no object, becomes an empty object. Its status
  // code then reads as null, and the check below turns it into a failure.
  const Json first = !tasks->empty() && (*tasks)[0].is_object() ? (*tasks)[0] : Json::object();
  const Json& code = get(first, "status_code");
  // The task carries its own status besides that of the whole answer. Comparing as a double
  // accepts 20000 whether the JSON number was written as an integer or as a decimal.
  if (!(code.is_number() && code.get<double>() == 20000)) {
    const Json& msg = get(first, "status_message");
    // The failure goes into the run's own error list, whose length discover compares before and
    // after a call to decide whether an answer may be cached.
    paid_.fail(core::text::cut(name + ": DataForSEO answered " + core::json::scalar_text(code) + " " +
                                   (msg.is_null() ? std::string() : core::json::scalar_text(msg)),
                               200));
    return std::nullopt;
  }
  const Json& result = get(first, "result");
  return result.is_array() ? result : Json::array();
}

// ---- candidates ---------------------------------------------------------------

std::string safe(std::string_view s) {
  // Builds the part of a call name that comes from a host or a keyword: "Red  Shoes!" becomes
  // "red-shoes". Each run of other bytes gives one dash, and the bytes of a non-ASCII letter fall
  // under that too.
  const std::string low = core::text::lower(s);
  std::string out;
  bool run = false;
  for (char c : low) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
      run = false;
    } else if (!run) {
      out += '-';
      run = true;
    }
  }
  // The cut comes before the strip, so a dash that ends up last at 60 characters is removed as
  // well.
  if (out.size() > 60) out.resize(60);
  return core::text::strip(out, "-");
}

namespace {

// True for a real subdomain of parent. The dot test keeps "notshop.example" from counting as under
// "shop.example", and the size test demands at least one character before that dot, which also
// keeps the index in range.
bool ends_with_label(const std::string& d, const std::string& parent) {
  return d.size() > parent.size() + 1 && d.ends_with(parent) && d[d.size() - parent.size() - 1] == '.';
}

bool listed(const std::string& d) { return GIANTS().count(d) || RETAIL().count(d) || DIRECTORIES().count(d); }

}  // namespace

// Asks for 20 rows whatever n is, because the filter drops some of them. A failed call gives an
// empty list just as an empty answer does, so a caller that must tell them apart compares the
// run's error count.
Json competitors(Run& r, const std::string& host, const Json& mk, int64_t n) {
  Json task = Json::object();
  task["target"] = host;
  task["location_code"] = get(mk, "location_code");
  task["language_code"] = get(mk, "language_code");
  task["limit"] = 20;
  task["exclude_top_domains"] = true;
  auto res = r.post("competitors-" + safe(host), "dataforseo_labs/google/competitors_domain/live", task,
                    PRICE.labs_task + 20 * PRICE.labs_item);
  Json out = Json::array();
  const Json first = res ? first_of(*res) : Json::object();
  for (const Json& it : items_of(first)) {
    // The limit counts accepted rows, so filtered ones do not use it up.
    if (static_cast<int64_t>(out.size()) >= n) break;
    const std::string d = vekra_paths::bare_host(text_of(get(it, "domain")));
    // Both directions are tested: a subdomain of the host and a parent domain of the host are each
    // dropped. Repeated domains are kept here; discover merges them in its table.
    if (d.empty() || d == host || listed(d) || ends_with_label(d, host) || ends_with_label(host, d)) continue;
    const Json& organic = get(get(it, "full_domain_metrics"), "organic");
    Json c = Json::object();
    c["domain"] = d;
    const Json& shared = get(it, "intersections");
    c["shared"] = core::json::truthy(shared) ? shared : Json(0);
    c["avg_position"] = get(it, "avg_position");
    c["etv"] = get(organic, "etv");
    c["keywords"] = get(organic, "count");
    out.push_back(std::move(c));
  }
  return out;
}

// Gives the domain a search result is credited to and the address that goes with it. The url
// stands in when the domain member is missing or empty.
std::pair<std::string, std::string> result_domain(const Json& it) {
  const Json& dom = get(it, "domain");
  const std::string d = vekra_paths::bare_host(core::json::truthy(dom) ? text_of(dom) : text_of(get(it, "url")));
  const std::string u = text_of(get(it, "url"));
  // A Google redirect address hides the site it leads to, so the breadcrumb is used when it is a
  // full http address. Otherwise both parts come back empty, and serp_sites drops the result
  // instead of crediting Google.
  if (d == GOOGLE && u.find("/goto?") != std::string::npos) {
    const std::string b = core::text::strip(text_of(get(it, "breadcrumb")));
    if (b.starts_with("http://") || b.starts_with("https://")) return {vekra_paths::bare_host(b), b};
    return {"", ""};
  }
  return {d, u};
}

// Returns distinct organic domains in page order. A failed call is nullopt, while a page without
// organic results is an empty vector, which discover caches and counts as an answered search.
std::optional<std::vector<std::string>> serp_sites(Run& r, const std::string& keyword, const Json& mk) {
  Json task = Json::object();
  task["keyword"] = keyword;
  task["location_code"] = get(mk, "location_code");
  task["language_code"] = get(mk, "language_code");
  task["device"] = "desktop";
  task["depth"] = 10;
  auto res = r.post("serp10-" + safe(keyword), "serp/google/organic/live/advanced", task, PRICE.serp_page);
  if (!res) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& it : items_of(first_of(*res))) {
    if (get(it, "type") != "organic") continue;
    auto [d, u] = result_domain(it);
    if (d.empty() || std::find(out.begin(), out.end(), d) != out.end()) continue;
    out.push_back(d);
  }
  if (out.size() > 10) out.resize(10);
  return out;
}

// Stricter than the filter in competitors: subdomains of giants and directories are dropped too,
// while a subdomain of a retailer passes. The entries of skip are compared exactly, so they must
// already be bare hosts.
bool off(const std::string& d, const std::string& host, const std::set<std::string>& skip) {
  if (d.empty() || d == host || skip.count(d) || listed(d)) return true;
  if (ends_with_label(d, host) || ends_with_label(host, d)) return true;
  for (const auto* set : {&GIANTS(), &DIRECTORIES()})
    for (const auto& g : *set)
      if (ends_with_label(d, g)) return true;
  return false;
}

// ---- the per-domain competitor cache ----------------------------------------------

std::optional<Json> suggested(const Setup& s, const std::string& host, const std::optional<Json>& found, double days,
                              const Json& mk) {
  // One function both writes and reads the cache. With found given it stores the list and returns
  // nullopt, so the return value means something only on a read; a failed write is thrown to the
  // caller.
  const fs::path file = fs::path(folder(s, host)) / "suggested.json";
  const Json market = core::json::truthy(mk) ? mk : settings(s, host);
  if (found) {
    Json rec = Json::object();
    rec["at"] = s.clock();
    rec["market"] = market;
    rec["found"] = *found;
    core::fs::write_atomic(file, core::json::dumps(rec));
    return std::nullopt;
  }
  auto text = core::fs::try_read(file);
  // A file that is missing, not UTF-8 or not JSON is an ordinary miss. Valid JSON of the wrong
  // shape throws instead, with a message that names the file to remove.
  if (!text || !core::text::is_utf8(*text)) return std::nullopt;
  Json rec = core::json::try_parse(*text);
  if (rec.is_discarded()) return std::nullopt;
  if (!rec.is_object())
    throw core::Error("TypeError", "the competitor cache " + file.string() + " holds no JSON object: remove it");
  const Json& at = get(rec, "at");
  if (!at.is_null() && !at.is_number())
    throw core::Error("TypeError", "the competitor cache " + file.string() + " has no time: remove it");
  const double when = core::json::truthy(at) ? at.get<double>() : 0.0;
  // The comparison is strict, so a record exactly days old is still served. A record without a
  // time counts from zero and is therefore long expired.
  if (s.clock() - when > days * 86400) return std::nullopt;
  // The location alone decides whether the market matches; a record stored for another language is
  // still returned.
  if (get(get(rec, "market"), "location_code") != get(market, "location_code")) return std::nullopt;
  return rec;
}

// ---- the discovery -----------------------------------------------------------------

namespace {

int64_t shared_of(const Json& f) {
  const Json& v = get(f, "shared");
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number()) return static_cast<int64_t>(v.get<double>());
  return 0;
}

// One candidate per domain, in the order the domains were first met.
struct Table {
  // The map holds positions and not pointers, because a push_back may move the entries. For the
  // same reason a reference returned by entry holds only until the next call that adds a domain.
  std::vector<Json> order;
  std::map<std::string, size_t> at;

  Json& entry(const std::string& d, const Json* f = nullptr) {
    auto it = at.find(d);
    if (it == at.end()) {
      Json e = Json::object();
      e["domain"] = d;
      e["shared"] = 0;
      e["avg_position"] = nullptr;
      e["etv"] = nullptr;
      e["keywords"] = nullptr;
      e["why"] = Json{{"own", 0}, {"seeds", Json::object()}, {"searches", Json::array()}};
      // The position is taken before the push_back, while the size still equals the index of the
      // new entry.
      it = at.emplace(d, order.size()).first;
      order.push_back(std::move(e));
    }
    Json& e = order[it->second];
    // Figures are filled in only where they are still null, so the first source with a value wins.
    // The shared count is left alone, since it stands for the host's own list and discover sets it
    // there.
    if (f && core::json::truthy(*f))
      for (const char* k : {"avg_position", "etv", "keywords"})
        if (e[k].is_null() && !get(*f, k).is_null()) e[k] = get(*f, k);
    return e;
  }
};

std::string write_failure(const std::string& what, const std::exception& e) {
  return what + " was not written (" + core::kind_of(e) + "): check that the data folder can be written";
}

}  // namespace

// Gathers candidates from the host's list, then the seeds' lists, then search pages if few were
// found, all into one table. Scoring has to wait until the end, because it divides by each list's
// top count and by the number of searches answered.
Json discover(const Setup& s, const DiscoverArgs& a) {
  const std::string host = vekra_paths::bare_host(a.host);
  const Json mk = settings(s, host);
  std::vector<std::string> seeds;
  for (const auto& g : a.seeds) {
    std::string b = vekra_paths::bare_host(g);
    if (b.empty() || b == host) continue;
    if (seeds.size() < 5) seeds.push_back(std::move(b));
  }
  std::set<std::string> skip;
  for (const auto& k : a.skip) skip.insert(vekra_paths::bare_host(k));
  // Seeds are rivals already known to the caller, so they are kept out of the suggestions.
  skip.insert(seeds.begin(), seeds.end());

  std::optional<Run> run;
  bool cached = true;
  Table by;
  std::map<std::string, int64_t> tops;  // "" is the host's own list
  std::vector<std::string> notes;       // failures outside the run (cache writes)
  // The run is created at the first question the caches cannot answer. A fully cached discovery
  // thus starts no run and reports 0.0 spent.
  auto runner = [&]() -> Run& {
    if (!run) run.emplace(a.cap, a.recorded, s);
    return *run;
  };
  auto comps_of = [&](const std::string& d) -> Json {
    if (!a.fresh)
      if (auto rec = suggested(s, d, std::nullopt, 30, mk); rec && !get(*rec, "found").is_null())
        return get(*rec, "found");
    cached = false;
    Run& r = runner();
    // An unchanged error count proves that the list is a real answer. Without this check, a
    // refused call's empty list would be cached for 30 days.
    const size_t before = r.error_count();
    Json list = competitors(r, d, mk, 20);
    if (r.error_count() == before) {
      try {
        suggested(s, d, list, 30, mk);
      } catch (const std::exception& e) {
        // The calls are paid: the answer is still given, the failure told.
        notes.push_back(write_failure("the competitor cache of " + d, e));
      }
    }
    return list;
  };

  int64_t own_count = 0;
  for (const Json& f : comps_of(host)) {
    const std::string d = vekra_paths::bare_host(text_of(get(f, "domain")));
    if (off(d, host, skip)) continue;
    ++own_count;
    Json& e = by.entry(d, &f);
    const int64_t v = shared_of(f);
    e["shared"] = v;
    e["why"]["own"] = v;
    // The top is taken over the candidates that pass the filter, so a dropped giant with a huge
    // count does not shrink the others' scores.
    tops[""] = std::max(tops.count("") ? tops[""] : 0, v);
  }
  for (const auto& seed : seeds) {
    for (const Json& f : comps_of(seed)) {
      const std::string d = vekra_paths::bare_host(text_of(get(f, "domain")));
      if (off(d, host, skip)) continue;
      const int64_t v = shared_of(f);
      by.entry(d, &f)["why"]["seeds"][seed] = v;
      tops[seed] = std::max(tops.count(seed) ? tops[seed] : 0, v);
    }
  }

  std::vector<std::string> searches;
  for (const Json& q : a.searches) {
    if (!q.is_string()) continue;
    std::string t = core::text::strip(q.get<std::string>());
    if (t.empty() || std::find(searches.begin(), searches.end(), t) != searches.end()) continue;
    if (searches.size() < 6) searches.push_back(std::move(t));
  }
  std::vector<std::string> asked;
  // Search pages are asked for only when the lists gave seven candidates or fewer; with eight or
  // more, no search is paid for.
  if (by.order.size() <= 7 && !searches.empty()) {
    const fs::path file = fs::path(folder(s, host)) / "serp-suggest.json";
    Json cache;
    if (auto text = core::fs::try_read(file); text && core::text::is_utf8(*text)) cache = core::json::try_parse(*text);
    if (!cache.is_object()) cache = Json::object();
    const Json& at = get(cache, "at");
    const double started = at.is_number() ? at.get<double>() : 0.0;
    // 2592000 seconds are 30 days. The file has one time for all its searches, and adding a search
    // does not renew it, so they all expire together.
    if (a.fresh || s.clock() - started > 2592000 ||
        get(get(cache, "market"), "location_code") != get(mk, "location_code") || !get(cache, "by").is_object())
      cache = Json{{"at", s.clock()}, {"market", mk}, {"by", Json::object()}};
    for (const auto& q : searches) {
      if (!cache["by"].contains(q)) {
        cached = false;
        auto sites = serp_sites(runner(), q, mk);
        // A failed search is left out of both the cache and asked, so it does not lower the
        // candidates' search share.
        if (!sites) continue;
        cache["by"][q] = *sites;
      }
      asked.push_back(q);
      for (const Json& x : cache["by"][q]) {
        const std::string site = text_of(x);
        // The cache keeps the sites unfiltered and the filter runs on each use, because skip can
        // differ from one discovery to the next.
        if (off(site, host, skip)) continue;
        Json& list = by.entry(site)["why"]["searches"];
        if (std::find(list.begin(), list.end(), Json(q)) == list.end()) list.push_back(q);
      }
    }
    try {
      core::fs::write_atomic(file, core::json::dumps(cache));
    } catch (const std::exception& e) {
      notes.push_back(write_failure("the search cache of " + host, e));
    }
  }

  // The score adds three shares. With 30 of a top 60 in the host's list, 20 of a top 80 in one
  // seed's list and 1 of 4 searches, it is 0.5 + 0.25 + 0.25 = 1.0. Each further seed can add its
  // own share.
  for (Json& e : by.order) {
    const Json& w = e["why"];
    double own = 0;
    if (tops.count("") && tops[""] != 0)
      own = static_cast<double>(w["own"].get<int64_t>()) / static_cast<double>(tops[""]);
    double seed_part = 0;
    for (const auto& [seed, v] : w["seeds"].items()) {
      auto t = tops.find(seed);
      // When a seed's counts are all zero there is no top to divide by, and being listed is worth
      // 0.5.
      seed_part += t != tops.end() && t->second != 0
                       ? static_cast<double>(v.get<int64_t>()) / static_cast<double>(t->second)
                       : 0.5;
    }
    const double search_part =
        asked.empty() ? 0 : static_cast<double>(w["searches"].size()) / static_cast<double>(asked.size());
    e["score"] = core::text::round_to(own + seed_part + search_part, 4);
  }
  std::vector<Json> order = by.order;
  // Equal scores are ordered by the count shared with the host, and the stable sort keeps those
  // still equal in the order they were first met.
  std::stable_sort(order.begin(), order.end(), [](const Json& x, const Json& y) {
    const double sx = x["score"].get<double>(), sy = y["score"].get<double>();
    if (sx != sy) return sx > sy;
    return shared_of(x) > shared_of(y);
  });
  Json found = Json::array();
  for (size_t i = 0; i < order.size() && static_cast<int64_t>(i) < a.n; ++i) found.push_back(order[i]);

  // Cache write failures go in first and the trimming takes from the end, so beyond ten messages
  // it is the run's errors that are cut.
  Json errors = Json::array();
  for (const auto& n : notes) errors.push_back(n);
  if (run)
    for (const auto& e : run->errors()) errors.push_back(e);
  while (errors.size() > 10) errors.erase(errors.end() - 1);
  Json out = Json::object();
  out["found"] = std::move(found);
  out["spent"] = run ? core::text::round_to(run->spent(), 4) : 0.0;
  out["errors"] = std::move(errors);
  out["at"] = s.clock();
  out["cached"] = cached;
  Json seeds_used = Json::array();
  for (const auto& sd : seeds) seeds_used.push_back(sd);
  Json asked_j = Json::array();
  for (const auto& q : asked) asked_j.push_back(q);
  out["sources"] = Json{{"own", own_count}, {"seeds", std::move(seeds_used)}, {"searches", std::move(asked_j)}};
  return out;
}

}  // namespace vekra_market
