// The study: the searches a domain ranks for, result pages with their AI
// Overview citations, backlink summaries, search gaps, the run over three
// pools of workers with its stored files, the summary and the latest view.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/fs.h"
#include "core/json_members.h"
#include "core/number_text.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_market/lenient.h"
#include "vekra_market/vekra_market.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_market {

namespace fs = std::filesystem;

namespace {

// A figure read as a real number: a number, or a text holding one; missing,
// null and 0 give 0. Anything else cannot be read and raises.
double real_of(const Json& v, const char* what) {
  // The raise at the end leaves ranked altogether, so in a study one unreadable figure costs that
  // domain its whole record and one error line from guarded.
  if (!core::json::truthy(v)) return 0.0;
  if (v.is_number() && !v.is_boolean()) return v.get<double>();
  if (v.is_boolean()) return 1.0;
  if (v.is_string())
    if (auto d = core::text::parse_number(v.get<std::string>(), true)) return *d;
  throw core::Error("ValueError",
                    std::string("could not convert the ") + what + " " + core::json::dumps(v) + " to a number");
}

// The sum of counts, each missing or null one counting 0.
Json count_sum(std::initializer_list<const Json*> parts) {
  // Whole and fractional counts are added apart so that a sum of integers stays an integer in the
  // stored JSON: 1 and 1 give 2, not 2.0. A text or another kind of value adds nothing.
  int64_t whole = 0;
  double real = 0;
  bool fraction = false;
  for (const Json* p : parts) {
    if (p->is_number_integer()) whole += p->get<int64_t>();
    else if (p->is_number()) {
      real += p->get<double>();
      fraction = true;
    }
  }
  if (fraction) return static_cast<double>(whole) + real;
  return whole;
}

// True for the domain itself and for its subdomains. "shop.example.com" belongs to "example.com",
// but "notexample.com" does not, because the character before the match must be a dot. The length
// check comes first and keeps that index within the text.
bool belongs(const std::string& d, const std::string& D) {
  return d == D || (d.size() > D.size() + 1 && d.ends_with(D) && d[d.size() - D.size() - 1] == '.');
}

// An item must be an object for its members to be read.
const Json& item_object(const Json& it, const char* whose) {
  // The quoted item is cut to 80 so that a large answer does not flood the error line.
  if (!it.is_object())
    throw core::Error("TypeError", std::string("an item of the ") + whose +
                                       " answer is no object: " + core::text::cut(core::json::dumps(it), 80));
  return it;
}

}  // namespace

// Asks for the searches one domain ranks for and flattens each nested item into a plain row.
// Nothing comes back when post has no answer; an answer of the wrong shape raises, which run
// handles through guarded.
std::optional<Json> ranked(Run& r, const std::string& domain, const Json& mk) {
  Json task = Json::object();
  task["target"] = domain;
  // mk is the object settings returns, which has both codes; at() raises if one is absent.
  task["location_code"] = mk.at("location_code");
  task["language_code"] = mk.at("language_code");
  task["item_types"] = Json::array({"organic"});
  task["limit"] = RANKED_LIMIT;
  // With the limit above, this order decides which searches are kept: those with the highest etv.
  task["order_by"] = Json::array({"ranked_serp_element.serp_item.etv,desc"});
  auto res = r.post("ranked-" + safe(domain), "dataforseo_labs/google/ranked_keywords/live", task,
                    PRICE.labs_task + RANKED_LIMIT * PRICE.labs_item);
  if (!res) return std::nullopt;
  const Json top = first_of(*res);
  const Json& org = get(get(top, "metrics"), "organic");
  Json rows = Json::array();
  for (const Json& raw : items_of(top)) {
    const Json& it = item_object(raw, "ranked searches");
    const Json& kd = get(it, "keyword_data");
    const Json& info = get(kd, "keyword_info");
    const Json& props = get(kd, "keyword_properties");
    const Json& si = get(get(it, "ranked_serp_element"), "serp_item");
    const Json& kw = get(kd, "keyword");
    // A row without a keyword would be no use later, and gaps_of requires one in every row it
    // reads.
    if (!core::json::truthy(kw)) continue;
    Json row = Json::object();
    row["keyword"] = kw;
    row["volume"] = get(info, "search_volume");
    row["kd"] = get(props, "keyword_difficulty");
    row["cpc"] = get(info, "cpc");
    row["position"] = get(si, "rank_group");
    row["url"] = get(si, "url");
    row["etv"] = core::text::round_to(real_of(get(si, "etv"), "etv"), 2);
    rows.push_back(std::move(row));
  }
  Json out = Json::object();
  const Json& tc = get(top, "total_count");
  const Json& oc = get(org, "count");
  // The first figure that is not empty wins: the answer's total, then its organic count, then the
  // number of rows kept. The total can be far above the rows, which stop at the limit.
  out["total"] = core::json::truthy(tc) ? tc : core::json::truthy(oc) ? oc : Json(rows.size());
  out["etv"] = core::text::round_to(real_of(get(org, "etv"), "etv"), 1);
  // The position bands do not overlap, so they can be added: with 1, 1 and 1 in the three bands,
  // top3 is 2 and top10 is 3.
  out["top3"] = count_sum({&get(org, "pos_1"), &get(org, "pos_2_3")});
  out["top10"] = count_sum({&get(org, "pos_1"), &get(org, "pos_2_3"), &get(org, "pos_4_10")});
  out["rows"] = std::move(rows);
  return out;
}

// Walks the whole subtree and appends a pair for each object that has both a url and a domain,
// however deep it lies. It appends to the caller's array and keeps repeats, which serp removes
// when it counts.
Json& references(const Json& node, Json& out) {
  if (node.is_object()) {
    const Json& url = get(node, "url");
    const Json& dom = get(node, "domain");
    if (core::json::truthy(url) && core::json::truthy(dom))
      out.push_back(Json{{"domain", vekra_paths::bare_host(text_of(dom))}, {"url", url}});
    for (const auto& [k, v] : node.items()) references(v, out);
  } else if (node.is_array()) {
    for (const Json& v : node) references(v, out);
  }
  return out;
}

// Reads one result page for all tracked domains together, so a search costs one call however many
// competitors there are.
std::optional<Json> serp(Run& r, const std::string& keyword, const Json& mk, const std::vector<std::string>& domains) {
  Json task = Json::object();
  task["keyword"] = keyword;
  task["location_code"] = mk.at("location_code");
  task["language_code"] = mk.at("language_code");
  task["device"] = "mobile";
  // The price passed below counts two result pages and one AI Overview, as the estimate does. A
  // change of depth has to be weighed against both.
  task["depth"] = 20;
  task["load_async_ai_overview"] = true;
  auto res =
      r.post("serp-" + safe(keyword), "serp/google/organic/live/advanced", task, 2 * PRICE.serp_page + PRICE.serp_aio);
  if (!res) return std::nullopt;
  Json positions = Json::object();
  bool aio = false;
  Json cites = Json::array();
  for (const Json& raw : items_of(first_of(*res))) {
    const Json& it = item_object(raw, "result page");
    const Json& type = get(it, "type");
    if (type == "organic") {
      auto [d, u] = result_domain(it);
      // An organic result without a usable domain cannot belong to anyone.
      if (d.empty()) continue;
      // The first result in page order gives a domain its position and later ones do not replace
      // it. A result can count for two tracked domains when one is a subdomain of the other.
      for (const auto& D : domains)
        if (belongs(d, D) && !positions.contains(D))
          positions[D] = Json{{"position", get(it, "rank_group")}, {"url", u}};
    } else if (type == "ai_overview") {
      // Set even when the overview has no sources, so a page can have aio true and no citations.
      aio = true;
      Json found = Json::array();
      for (Json& c : references(it, found)) cites.push_back(std::move(c));
    }
  }
  // A set, so a domain cited three times on one page is listed once. run relies on this when it
  // counts the pages that cite a domain.
  std::set<std::string> cited;
  for (const Json& c : cites)
    for (const auto& D : domains)
      if (belongs(c["domain"].get<std::string>(), D)) cited.insert(D);
  // Sources are counted by distinct address: five citations of three addresses give 3. An address
  // that is not text is compared in its JSON form.
  std::set<std::string> urls;
  for (const Json& c : cites)
    urls.insert(c["url"].is_string() ? c["url"].get<std::string>() : core::json::dumps(c["url"]));
  Json out = Json::object();
  out["keyword"] = keyword;
  out["positions"] = std::move(positions);
  out["aio"] = aio;
  Json ac = Json::array();
  for (const auto& D : cited) ac.push_back(D);
  out["aio_cites"] = std::move(ac);
  out["aio_sources"] = urls.size();
  return out;
}

// Copies a fixed choice of figures under their original names, so the rest of the answer never
// reaches the study.
std::optional<Json> backlinks(Run& r, const std::string& domain) {
  Json task = Json::object();
  task["target"] = domain;
  task["include_subdomains"] = true;
  task["backlinks_status_type"] = "live";
  auto res = r.post("backlinks-" + safe(domain), "backlinks/summary/live", task, PRICE.backlinks_summary);
  if (!res) return std::nullopt;
  const Json top = first_of(*res);
  Json out = Json::object();
  for (const char* k : {"rank", "backlinks", "referring_domains", "referring_main_domains", "broken_backlinks",
                        "referring_domains_nofollow"})
    out[k] = get(top, k);
  return out;
}

// Lists the searches for which a competitor is in the first 20 and the property has no row at all.
// mine is one record of ranked, theirs a map from domain to such a record or null. The result is
// sorted by volume and holds at most 150 searches.
Json gaps_of(const Json& mine, const Json& theirs) {
  // A null record, left by a competitor whose searches could not be read, has no rows and so adds
  // no gaps.
  auto rows_of = [](const Json& rec) -> Json {
    const Json& r = get(rec, "rows");
    return r.is_array() ? r : Json::array();
  };
  // Compared in lower case, so "Red Shoes" and "red shoes" are one search. The list shows the
  // spelling of the competitor met first.
  auto keyword_of = [](const Json& row) {
    const Json& k = core::json::required_member(row, "keyword", "ranked search");
    return core::text::lower(k.is_string() ? k.get<std::string>() : core::json::scalar_text(k));
  };
  std::set<std::string> have;
  for (const Json& row : rows_of(mine)) have.insert(keyword_of(row));
  if (!theirs.is_object()) throw core::Error("TypeError", "the competitors' searches are no map");
  std::vector<Json> gaps;
  // Maps a keyword to its index in gaps. An index stays valid while the vector grows; a pointer or
  // reference would not.
  std::map<std::string, size_t> at;
  for (const auto& [dom, rec] : theirs.items()) {
    for (const Json& row : rows_of(rec)) {
      const std::string k = keyword_of(row);
      // Any row of the property counts, whatever its position: a search where it stands at 80 is
      // not a gap.
      if (have.count(k)) continue;
      const Json& pos = get(row, "position");
      // Position 20 still counts and 21 does not. A missing, zero or non-numeric position is
      // skipped.
      if (!core::json::truthy(pos) || !pos.is_number() || pos.get<double>() > 20) continue;
      auto it = at.find(k);
      if (it == at.end()) {
        it = at.emplace(k, gaps.size()).first;
        gaps.push_back(Json{{"keyword", row["keyword"]},
                            {"volume", get(row, "volume")},
                            {"kd", get(row, "kd")},
                            {"competitors", Json::object()}});
      }
      // Further competitors only add their position to the existing entry; its volume and kd stay
      // those of the first.
      gaps[it->second]["competitors"][dom] = pos;
    }
  }
  auto volume = [](const Json& g) {
    const Json& v = g["volume"];
    return v.is_number() ? v.get<double>() : 0.0;
  };
  // Equal volumes go by the number of competitors, then by the order found. Volumes 300 with one
  // competitor, 500 with one and 300 with two come out as 500, 300 with two, 300 with one.
  std::stable_sort(gaps.begin(), gaps.end(), [&](const Json& a, const Json& b) {
    if (volume(a) != volume(b)) return volume(a) > volume(b);
    return a["competitors"].size() > b["competitors"].size();
  });
  Json out = Json::array();
  // Cut only after sorting, so the gaps dropped are those lowest in the order.
  for (size_t i = 0; i < gaps.size() && i < 150; ++i) out.push_back(std::move(gaps[i]));
  return out;
}

// Shrinks a full study to what a caller needs at once: the property's own figures, the
// competitors' names, and counts in place of the long lists. host, domains, at and market must be
// present or it raises; the other top-level members may be missing.
Json summary(const Json& snap) {
  const Json& host = core::json::required_member(snap, "host", "study");
  const Json& domains = core::json::required_member(snap, "domains", "study");
  Json out = Json::object();
  out["host"] = host;
  out["at"] = core::json::required_member(snap, "at", "study");
  out["market"] = core::json::required_member(snap, "market", "study");
  Json comps = Json::array();
  // Stays an empty object when the property has no figures, so "me" is an object in that case too.
  Json me = Json::object();
  if (domains.is_object())
    for (const auto& [k, v] : domains.items()) {
      if (Json(k) != host) comps.push_back(k);
      else if (core::json::truthy(v)) me = v;
    }
  out["competitors"] = std::move(comps);
  const Json& found = get(snap, "found");
  out["found"] = core::json::truthy(found) ? found : Json::array();
  out["me"] = std::move(me);
  const Json& gaps = get(snap, "gaps");
  out["gaps"] = gaps.is_array() ? gaps.size() : 0;
  const Json& serp = get(snap, "serp");
  // Counts the pages that showed an AI Overview, whether or not it cited the property.
  int64_t aio = 0;
  if (serp.is_array())
    for (const Json& rec : serp)
      if (core::json::required_member(rec, "aio", "result page record") == true) ++aio;
  out["searches"] = serp.is_array() ? serp.size() : 0;
  out["aio"] = aio;
  out["spent"] = snap.contains("spent") ? snap["spent"] : Json();
  const Json& errors = get(snap, "errors");
  out["errors"] = core::json::truthy(errors) ? errors : Json::array();
  return out;
}

namespace {

// Runs each(i) for i in [0, n) on `workers` threads; each call's failure
// is its own (the callers catch it).
void pool(size_t workers, size_t n, const std::function<void(size_t)>& each) {
  // The shared counter hands out each index once, and a free worker takes the next, so a slow call
  // does not hold up the others. Callers write each result into its own slot and need no lock for
  // that.
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  // No more threads than items are started, and none for an empty list.
  for (size_t t = 0; t < std::min(workers, n); ++t)
    threads.emplace_back([&] {
      // An exception leaving this function would end the whole program, which is why the callers
      // wrap their step in guarded.
      for (size_t i; (i = next++) < n;) each(i);
    });
  // The threads use next and each by reference, so they must end before this returns. After the
  // joins the caller can read every slot.
  for (auto& t : threads) t.join();
}

// One paid step of the study for one input: its record, or nothing. An
// answer that cannot be read costs one error line and leaves that record
// out; the study goes on with what the other calls gave.
std::optional<Json> guarded(Run& r, const std::string& name, const std::function<std::optional<Json>()>& step) {
  // An empty result has two causes, a step that returned nothing and one that raised; only the
  // second adds an error line here. Workers of one pool call this at the same time on the same
  // Run.
  try {
    return step();
  } catch (const std::exception& e) {
    r.fail(name + ": the answer could not be read (" + core::kind_of(e) + ")");
    return std::nullopt;
  }
}

Json figure(const Json& rec, const char* key) { return get(rec, key); }

}  // namespace

// Runs the study in phases, each finished before the next begins: the competitors fix the domains,
// the property's own searches fill up the tracked ones, and the result pages are read against all
// domains. Gaps and figures are then worked out without further calls, the two files are written,
// and the summary is returned.
Json run(const Setup& s, const RunArgs& a) {
  const auto progress = [&](const std::string& text) {
    if (a.progress) a.progress("@MARKET\t" + text);
    else core::out::tag("MARKET", {text});
  };
  const std::string host = vekra_paths::bare_host(a.host);
  const Json mk = settings(s, host);
  // Checked before the Run is made, since the cap becomes a plain number there.
  if (!a.cap.is_number() || a.cap.is_boolean())
    throw core::Error("TypeError", "the spending cap must be a number of dollars, not " + core::json::dumps(a.cap));
  // One Run serves every phase, so spending and errors add up over the whole study.
  Run r(a.cap.get<double>(), a.recorded, s);

  std::vector<std::string> listed;
  for (const auto& c : a.comps) {
    std::string b = vekra_paths::bare_host(c);
    // The property named as its own competitor is dropped, as is a name with no host in it.
    if (!b.empty() && b != host) listed.push_back(std::move(b));
  }
  Json found = Json::array();
  if (a.discover != 0) {
    progress("Finding the competitors");
    // Asks for as many extra as were listed, because the answer may name those again: with 5
    // wanted and 2 listed it asks for 7, and 5 new ones can still remain.
    auto comps = guarded(r, "competitors-" + safe(host), [&]() -> std::optional<Json> {
      return competitors(r, host, mk, a.discover + static_cast<int64_t>(listed.size()));
    });
    for (const Json& c : comps.value_or(Json::array())) {
      if (static_cast<int64_t>(found.size()) >= a.discover) break;
      if (std::find(listed.begin(), listed.end(), text_of(c["domain"])) != listed.end()) continue;
      found.push_back(c);
    }
  }
  // The property comes first, then the listed competitors, then the found ones.
  std::vector<std::string> domains = {host};
  domains.insert(domains.end(), listed.begin(), listed.end());
  for (const Json& c : found) domains.push_back(text_of(c["domain"]));

  progress("Reading the searches of " + std::to_string(domains.size()) + " domains");
  // Sized in advance: the workers assign to existing elements, and growing the vector while they
  // run would move them.
  std::vector<std::optional<Json>> rs(domains.size());
  pool(4, domains.size(),
       [&](size_t i) { rs[i] = guarded(r, "ranked-" + safe(domains[i]), [&] { return ranked(r, domains[i], mk); }); });
  std::map<std::string, std::optional<Json>> searches_of;
  for (size_t i = 0; i < domains.size(); ++i) searches_of[domains[i]] = rs[i];
  // Kept apart from mine because a failed reading and a property with no searches look the same
  // once replaced by empty rows. The gaps below need the difference.
  const std::optional<Json> mine_rec = searches_of[host];
  const Json mine = mine_rec ? *mine_rec : Json{{"rows", Json::array()}};

  std::vector<std::string> searches;
  for (const Json& q : a.searches) {
    if (q.is_null()) continue;
    std::string t = core::text::strip(q.is_string() ? q.get<std::string>() : core::json::scalar_text(q));
    // Empty and repeated searches would spend a call for nothing. The comparison is exact, so a
    // different case counts as another search.
    if (t.empty() || std::find(searches.begin(), searches.end(), t) != searches.end()) continue;
    searches.push_back(std::move(t));
  }
  // Given searches beyond 25 are dropped in the order they came.
  if (searches.size() > 25) searches.resize(25);
  {
    std::vector<Json> rows;
    for (const Json& row : get(mine, "rows")) rows.push_back(row);
    auto volume = [](const Json& row) {
      const Json& v = get(row, "volume");
      return v.is_number() ? v.get<double>() : 0.0;
    };
    // The places still free go to the property's own searches with the highest volume: 10 given
    // searches leave room for 15. If its searches could not be read, only the given ones are
    // checked.
    std::stable_sort(rows.begin(), rows.end(), [&](const Json& x, const Json& y) { return volume(x) > volume(y); });
    for (const Json& row : rows) {
      if (searches.size() >= 25) break;
      const std::string k = text_of(get(row, "keyword"));
      if (!k.empty() && std::find(searches.begin(), searches.end(), k) == searches.end()) searches.push_back(k);
    }
  }

  progress("Checking " + std::to_string(searches.size()) + " searches on Google, with their AI Overviews");
  std::vector<std::optional<Json>> pages(searches.size());
  pool(5, searches.size(), [&](size_t i) {
    pages[i] = guarded(r, "serp-" + safe(searches[i]), [&] { return serp(r, searches[i], mk, domains); });
  });
  // A page that failed is left out, so the count of searches in the summary is that of the pages
  // read. The others keep the order of the searches.
  Json serps = Json::array();
  for (auto& p : pages)
    if (p) serps.push_back(std::move(*p));

  progress("Reading backlinks");
  std::vector<std::optional<Json>> bls(domains.size());
  // The backlinks do not depend on the result pages; they go through their own pool, with one call
  // for each entry of domains.
  pool(4, domains.size(), [&](size_t i) {
    bls[i] = guarded(r, "backlinks-" + safe(domains[i]), [&] { return backlinks(r, domains[i]); });
  });
  std::map<std::string, std::optional<Json>> backlinks_of;
  for (size_t i = 0; i < domains.size(); ++i) backlinks_of[domains[i]] = bls[i];

  // Without the property's own searches every competitor search would look
  // like a gap: none are listed then, and the errors say why.
  Json gaps = Json::array();
  if (mine_rec) {
    Json theirs = Json::object();
    for (const auto& d : domains)
      if (d != host) theirs[d] = searches_of[d] ? *searches_of[d] : Json();
    gaps = gaps_of(mine, theirs);
  } else {
    r.fail("gaps: not listed, since the searches of " + host + " could not be read");
  }

  Json figures = Json::object();
  Json ranked_rows = Json::object();
  for (const auto& d : domains) {
    // A domain that occurs twice in the list gets one set of figures.
    if (figures.contains(d)) continue;
    // A failed step becomes an empty object, so the domain still appears, with the figures of the
    // other steps.
    const Json rs_d = searches_of[d].value_or(Json::object());
    const Json bl = backlinks_of[d].value_or(Json::object());
    Json f = Json::object();
    f["keywords"] = figure(rs_d, "total");
    f["top3"] = figure(rs_d, "top3");
    f["top10"] = figure(rs_d, "top10");
    f["etv"] = figure(rs_d, "etv");
    f["backlinks"] = figure(bl, "backlinks");
    const Json& rmd = get(bl, "referring_main_domains");
    // The main-domain count is preferred; the plain count stands in when that is missing or zero.
    f["referring_domains"] = core::json::truthy(rmd) ? rmd : get(bl, "referring_domains");
    f["rank"] = figure(bl, "rank");
    // Both count tracked pages, not links: with the domain at 8 on one page and 14 on another,
    // top10_tracked is 1.
    int64_t cited = 0, top10 = 0;
    for (const Json& p : serps) {
      for (const Json& c : get(p, "aio_cites"))
        if (c == d) ++cited;
      const Json& pos = get(get(get(p, "positions"), d.c_str()), "position");
      if (core::json::truthy(pos) && pos.is_number() && pos.get<double>() <= 10) ++top10;
    }
    f["aio_cited"] = cited;
    f["top10_tracked"] = top10;
    figures[d] = std::move(f);
    Json rows = Json::array();
    for (const Json& row : get(rs_d, "rows")) {
      // The stored study keeps the first 200 rows, in the order ranked received them. The gaps
      // above were worked out from the full lists.
      if (rows.size() >= 200) break;
      rows.push_back(row);
    }
    ranked_rows[d] = std::move(rows);
  }

  // Read once, so the stored study and its history line carry the same time and can be matched.
  const double at = s.clock();
  const double spent = r.spent();
  Json errors = Json::array();
  for (const auto& e : r.errors()) {
    // Limits the stored list to the first 40 errors.
    if (errors.size() >= 40) break;
    errors.push_back(e);
  }
  Json doc = Json::object();
  doc["host"] = host;
  doc["at"] = at;
  doc["market"] = mk;
  Json listed_j = Json::array();
  for (const auto& l : listed) listed_j.push_back(l);
  doc["listed"] = std::move(listed_j);
  doc["found"] = found;
  doc["domains"] = figures;
  doc["ranked"] = std::move(ranked_rows);
  doc["serp"] = serps;
  doc["gaps"] = std::move(gaps);
  doc["spent"] = core::text::round_to(spent, 4);
  doc["cap"] = a.cap;
  doc["errors"] = std::move(errors);

  // One small entry for each search, keyed by its text: p is the property's position, aio whether
  // an overview was shown, cited whether it named the property.
  Json hist_serp = Json::object();
  for (const Json& p : serps) {
    const Json& pos = get(get(get(p, "positions"), host.c_str()), "position");
    bool cited = false;
    for (const Json& c : get(p, "aio_cites")) cited = cited || c == host;
    hist_serp[text_of(get(p, "keyword"))] = Json{{"p", pos}, {"aio", get(p, "aio")}, {"cited", cited}};
  }
  // The history keeps the figures of all domains but leaves out rows, gaps and errors, so a line
  // stays short as studies add up.
  Json line = Json::object();
  line["at"] = at;
  line["market"] = mk["location_code"];
  line["domains"] = figures;
  line["serp"] = std::move(hist_serp);
  line["spent"] = doc["spent"];

  const fs::path dir = folder(s, host);
  // Replaced before the history is touched: if the append fails, the call raises but the new study
  // can still be read.
  core::fs::write_atomic(dir / "latest.json", core::json::dumps(doc));
  {
    // Two studies of one host at once append whole lines, one after the other.
    auto lock = core::fs::FileLock::acquire(dir / "history.jsonl.lock");
    // Binary mode keeps the line end a single byte on every platform, which is what latest splits
    // on. The stream is declared after the lock and so closes before the lock is released.
    std::ofstream out(dir / "history.jsonl", std::ios::app | std::ios::binary);
    out << core::json::dumps(line) << '\n';
    // Without the flush a full disk could go unnoticed, since the text might still sit in the
    // buffer when the stream is checked.
    out.flush();
    if (!out) throw core::Error("OSError", "cannot append to " + (dir / "history.jsonl").string());
  }
  progress("Done: $" + core::text::format_f(spent, 2) + " spent");
  return summary(doc);
}

// Gathers what is stored for a host without a paid call. A host that was never studied gives a
// null latest, an empty history and the default market.
Json latest(const Setup& s, std::string_view host) {
  const fs::path dir = folder(s, host);
  Json last;
  // A missing or unreadable study leaves last null, while a history with bad bytes raises below.
  if (auto text = core::fs::try_read(dir / "latest.json"); text && core::text::is_utf8(*text)) {
    Json v = core::json::try_parse(*text);
    if (!v.is_discarded()) last = std::move(v);
  }
  std::vector<Json> history;
  if (auto text = core::fs::try_read(dir / "history.jsonl")) {
    // The reader would put U+FFFD for bad bytes and go on: bytes that are
    // not UTF-8 are a damaged file, said as such.
    if (!core::text::is_utf8(*text))
      throw core::Error("UnicodeDecodeError", "the study history " + (dir / "history.jsonl").string() +
                                                  " holds bytes that are not UTF-8: remove or repair the file");
    // The newline after the last study leaves an empty last piece, which does not parse and is
    // skipped along with any broken line.
    for (const auto& l : core::text::split(*text, "\n")) {
      Json v = core::json::try_parse(l);
      if (!v.is_discarded()) history.push_back(std::move(v));
    }
  }
  // The newest lines are at the end, so the oldest go: of 40 studies the first 4 are dropped.
  if (history.size() > 36) history.erase(history.begin(), history.end() - 36);
  Json markets = Json::array();
  for (const auto& m : MARKETS())
    markets.push_back(Json{{"location_code", m.location_code},
                           {"language_code", std::string(m.language_code)},
                           {"name", std::string(m.name)}});
  // The lookup function may be unset, which counts as no login.
  const auto login = s.paid.secrets.get ? s.paid.secrets.get(std::string(vekra_sources::DFS_ITEM)) : std::nullopt;
  Json out = Json::object();
  out["host"] = vekra_paths::bare_host(host);
  out["market"] = settings(s, host);
  out["markets"] = std::move(markets);
  out["latest"] = std::move(last);
  Json h = Json::array();
  for (auto& v : history) h.push_back(std::move(v));
  out["history"] = std::move(h);
  // Only whether a login exists is reported, not the login itself; one made of blanks counts as
  // none.
  out["connected"] = login.has_value() && !core::text::strip(*login).empty();
  return out;
}

}  // namespace vekra_market
