// The page facts of a crawl (hreflang annotations, structured-data types,
// local-business summaries, image alternative texts), cached as
// page_facts.json, and the international report built on them.
#include "vekra_pagefacts/vekra_pagefacts.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "checks/hybrid/hybrid.h"
#include "checks/local/local.h"
#include "checks/validators/validators.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/html.h"
#include "core/json_build.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pages/vekra_pages.h"

namespace vekra_pagefacts {

namespace fs = std::filesystem;
using core::Json;
using core::json::truthy;
using vekra_pages::stored_html;

namespace {

// A reference that cannot be normalized is kept as written, so a bad target still shows up in the
// annotations instead of vanishing.
std::string resolved(const std::string& ref, const std::string& base) {
  return vekra_crawl::normalize(ref, base).value_or(ref);
}

// A @type that is not a string, such as a number or an object, is recorded as its JSON text.
std::string type_text(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps(v); }

// The linear search keeps first-seen order while dropping repeats: Organization, WebSite,
// Organization becomes Organization, WebSite.
void add_type(std::vector<std::string>& acc, const std::string& t) {
  if (std::find(acc.begin(), acc.end(), t) == acc.end()) acc.push_back(t);
}

// Every @type of every nested node, depth first, an object's own types
// before those inside it; nodes nested deeper than the validators' bound
// are not followed.
void types(const Json& v, std::vector<std::string>& acc, int depth = 0) {
  // Arrays count as levels too: in {"@graph": [{...}]} the inner node is already at depth 2. The
  // bound also keeps hostile or broken nesting from exhausting the stack.
  if (depth > checks::validators::MAX_BLOCK_DEPTH) return;
  if (v.is_array()) {
    for (const auto& x : v) types(x, acc, depth + 1);
  } else if (v.is_object()) {
    if (auto it = v.find("@type"); it != v.end()) {
      if (it->is_array()) {
        for (const auto& t : *it) add_type(acc, type_text(t));
      } else if (truthy(*it)) {
        add_type(acc, type_text(*it));
      }
    }
    // Runs after the object's own @type was added, which is what puts outer types first. Scalars
    // are not followed because they cannot hold a node.
    for (const auto& [k, x] : v.items())
      if (x.is_object() || x.is_array()) types(x, acc, depth + 1);
  }
}

// The Link header's hreflang annotations: the URI reference and the
// language (digits allowed, so es-419 stays whole).
const core::regex::Regex& link_header_re() {
  // The [^,]* keeps a match inside one comma-separated entry, so a header naming /en/ and /es/
  // gives two matches, each with its own language. The parameter name is matched in lower case.
  // The pattern is compiled once, on first use.
  static const core::regex::Regex re(R"re(<([^>]+)>\s*;[^,]*hreflang="?([A-Za-z0-9-]+)"?)re");
  return re;
}

// At most this many local-business summaries are kept per page.
constexpr size_t MAX_LOCAL = 10;

// The summary of one local-business node: the node facts the listing
// comparison and the interface read, in their fixed order.
Json local_summary(const checks::local::NodeFacts& f) {
  Json s = Json::object();
  s["type"] = f.type;
  s["name"] = f.name;
  s["street"] = f.street;
  s["locality"] = f.locality;
  s["region"] = f.region;
  s["postal"] = f.postal;
  s["country"] = f.country;
  s["address"] = f.address;
  s["phone"] = f.phone;
  s["url"] = f.url;
  s["lat"] = f.lat;
  s["lng"] = f.lng;
  s["has_hours"] = f.has_hours;
  s["req"] = f.req;
  s["rec"] = f.rec;
  return s;
}

// The page's local-business summaries, the first MAX_LOCAL of its local
// JSON-LD nodes; none when reading them fails anywhere.
Json local_summaries(const core::html::Document& doc, const std::string& url) {
  try {
    Json out = Json::array();
    for (const auto& jn : checks::validators::jsonld_nodes(doc)) {
      // The limit counts the local nodes kept, not the nodes looked at, so an Organization before
      // a shop does not use up a place.
      if (out.size() >= MAX_LOCAL) break;
      if (checks::local::is_local(jn.node)) out.push_back(local_summary(checks::local::node_facts(jn.node, url)));
    }
    return out;
  } catch (const std::exception&) {
    // Whatever was gathered before the failure is dropped as well, so a page has either its full
    // list or none, never a partial one.
    return Json::array();
  }
}

// Gathers everything in two passes: a walk over the stored pages for link elements, types, local
// businesses and images, then the response headers for further hreflang pairs. The builders are
// filled per URL and emptied into one object at the end.
Json build_facts(const std::string& folder) {
  auto db = core::sqlite::open_ro((fs::path(folder) / "crawl.sqlite").string());
  const bool has_rendered = vekra_crawldb::has_table(db, "rendered");
  core::json::ObjectBuilder hreflang, schema, images, local;
  long long pages = 0;
  stored_html(folder).walk([&](const std::string& url, const std::string& stored) {
    std::string html = stored;
    // The rendered copy replaces the stored one only when it exists, is not empty and unpacks.
    // Since html is assigned in the last step, any failure on the way leaves the stored copy in
    // place.
    if (has_rendered) {
      try {
        if (const auto blob = vekra_crawldb::stages::rendered_body(db, url); blob && !blob->empty())
          if (auto text = vekra_bodies::unpack_stream(*blob, vekra_bodies::MAX_BODY))
            html = core::text::valid_utf8(*text);
      } catch (const std::exception&) {
      }
    }
    // Held in an optional so that parsing alone sits inside the try, while the document stays
    // usable after it.
    std::optional<core::html::Document> doc;
    try {
      doc.emplace(core::html::Document::html(html));
    } catch (const std::exception&) {
      return true;
    }
    // Counted after parsing succeeded, so a page that could not be read does not raise the total.
    ++pages;
    Json pairs = Json::array();
    // XPath 1.0 has no lower-case function, so translate maps the letters of ALTERNATE one by one.
    // With contains, both rel='Alternate' and rel='alternate stylesheet' pass.
    for (const auto& l :
         doc->xpath("//link[@hreflang][@href][contains(translate(@rel,'ALTERNATE','alternate'),'alternate')]"))
      pairs.push_back(Json::array({core::text::strip(l.get("hreflang").value_or("")),
                                   resolved(core::text::strip(l.get("href").value_or("")), url)}));
    // A page without annotations gets no key at all; the same holds for schema and local below.
    if (!pairs.empty()) hreflang.at(url) = std::move(pairs);

    std::vector<std::string> acc;
    // Only the letters of LD+JSON are folded: application/LD+JSON matches, Application/ld+json
    // does not.
    for (const auto& s : doc->xpath("//script[translate(@type,'LD+JSON','ld+json')='application/ld+json']")) {
      // A broken block comes back as a discarded value rather than an exception, so the page's
      // other blocks still count.
      Json v = core::json::try_parse(s.text_content());
      if (!v.is_discarded()) types(v, acc);
    }
    for (const auto& it : doc->xpath_strings("//*[@itemscope]/@itemtype")) {
      std::string t = core::text::rstrip(core::text::strip(it), "/");
      if (auto cut = t.rfind('/'); cut != std::string::npos) t = t.substr(cut + 1);
      if (!t.empty()) add_type(acc, t);
    }
    if (!acc.empty()) schema.at(url) = acc;

    if (Json lb = local_summaries(*doc, url); !lb.empty()) local.at(url) = std::move(lb);

    // Images of the page: one note per image URL, alt taken from the first
    // occurrence that has one.
    std::vector<std::string> order;
    // The pair holds the alternative text found so far and whether the image still lacks one on
    // this page.
    std::unordered_map<std::string, std::pair<std::string, bool>> notes;
    for (const auto& img : doc->xpath("//img")) {
      std::string src = img.get("src").value_or("");
      std::string ref = !src.empty() ? src : img.get("data-src").value_or("");
      ref = core::text::strip(ref);
      // The test is on src itself, not on the chosen reference: an image with an inline data: src
      // is skipped even when its data-src names a file.
      if (ref.empty() || src.rfind("data:", 0) == 0) continue;
      auto target = vekra_crawl::normalize(ref, url);
      if (!target) continue;
      // try_emplace leaves an existing note alone, so a repeated image keeps its earlier text, and
      // the flag starts as true only the first time.
      auto [it, fresh] = notes.try_emplace(*target, std::string(), true);
      if (fresh) order.push_back(*target);
      const std::string alt = core::text::strip(img.get("alt").value_or(""));
      if (!alt.empty()) {
        if (it->second.first.empty()) it->second.first = alt;
        // One described occurrence is enough to clear the flag for the whole page.
        it->second.second = false;
      }
    }
    // Folds the page's notes into the crawl-wide ones, one step per image URL however often the
    // page shows it. A logo described on one page and bare on another ends with pages 2 and no_alt
    // 1.
    for (const auto& u : order) {
      const auto& note = notes[u];
      Json& t = images.at(u);
      // The entry is null when this image URL is met for the first time in the crawl.
      if (t.is_null()) t = Json{{"alt", ""}, {"no_alt", 0}, {"pages", 0}};
      t["pages"] = t["pages"].get<int64_t>() + 1;
      // The first page in walk order with a text decides it; later texts do not replace it.
      if (t["alt"].get_ref<const std::string&>().empty()) t["alt"] = note.first;
      if (note.second) t["no_alt"] = t["no_alt"].get<int64_t>() + 1;
    }
    return true;
  });
  // Headers are read apart from the walk, so a response that is no HTML page, such as a PDF, can
  // still contribute annotations. They are appended after the link elements, and a pair given in
  // both places is stored twice here.
  if (vekra_crawldb::has_table(db, "headers")) {
    auto st = vekra_crawldb::pages::headers(db, "hreflang");
    while (st.step()) {
      const std::string url = st.text(0);
      const std::string text = st.is_null(1) || st.text(1).empty() ? "[]" : st.text(1);
      Json list = core::json::try_parse(text);
      if (!list.is_array()) continue;
      for (const auto& pair : list) {
        // A malformed pair ends the reading of this row; annotations taken from earlier pairs of
        // the row remain.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) break;
        // Header names are case-insensitive, so LINK and Link are both read.
        if (core::text::ascii_lower(pair[0].get<std::string>()) != "link") continue;
        const std::string value = pair[1].get<std::string>();
        for (const auto& m : link_header_re().finditer(value)) {
          // This inner list is the page's pair array, which may already hold its link elements; it
          // hides the header list being looped over.
          Json& list = hreflang.at(url);
          if (list.is_null()) list = Json::array();
          // Stored as language first, then target, the same shape as the pairs from link elements,
          // though the pattern captures them the other way round.
          list.push_back(Json::array({m.group(2), resolved(m.group(1), url)}));
        }
      }
    }
  }
  Json facts = Json::object();
  facts["hreflang"] = hreflang.take();
  facts["schema"] = schema.take();
  facts["images"] = images.take();
  facts["local"] = local.take();
  facts["pages"] = pages;
  return facts;
}

}  // namespace

// Serves the cached file while it is at least as new as the database, and otherwise rebuilds and
// rewrites it. A changed crawl is noticed by its file time alone.
Json page_facts(const std::string& runs, const std::string& name) {
  const std::string folder = vekra_pages::crawl_folder_or_stop(runs, name);
  const fs::path file = fs::path(folder) / "page_facts.json";
  std::error_code ec;
  auto db_time = fs::last_write_time(fs::path(folder) / "crawl.sqlite", ec);
  auto file_time = fs::last_write_time(file, ec);
  // Equal times count as fresh. When there is no cache file yet, the second call sets ec and the
  // facts are built.
  if (!ec && file_time >= db_time) {
    // A file that cannot be read back (torn by a crash, damaged) is rebuilt.
    if (auto text = core::fs::try_read(file)) {
      Json v = core::json::try_parse(*text);
      // A file that parses but has no "local" member is treated as outdated and rebuilt.
      if (v.is_object() && v.contains("local")) return v;
    }
  }
  Json facts = build_facts(folder);
  core::fs::write_atomic(file, core::json::dumps(facts));
  return facts;
}

std::string vekra_crawl_normalize(const std::string& url) {
  auto n = vekra_crawl::normalize(url);
  return n && !n->empty() ? *n : url;
}

namespace {

// Country -> amount, keys in the order first added.
using Tally = std::vector<std::pair<std::string, long long>>;
void add_to(Tally& t, const std::string& k, long long v) {
  for (auto& [key, n] : t)
    if (key == k) {
      n += v;
      return;
    }
  t.emplace_back(k, v);
}

// Reads an amount that may be a number or text, cutting fractions off: with decimal_text "3.7"
// gives 3, without it text must be an integer. Null and other empty values give 0; anything else
// throws, which stops the report rather than undercounting.
long long whole(const Json& v, bool decimal_text) {
  if (!truthy(v)) return 0;
  if (v.is_number()) return static_cast<long long>(v.get<double>());
  if (v.is_string()) {
    const std::string s = core::text::strip(v.get<std::string>());
    if (decimal_text) {
      if (auto d = core::text::parse_number(s)) return static_cast<long long>(*d);
    } else if (auto i = core::text::parse_int(s)) {
      return *i;
    }
    throw core::Error("ValueError", "not a number in the search data: " + s);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  throw core::Error("ValueError", "not a number in the search data");
}

// Splits at the last bar because a URL may contain one itself, while the country after it does
// not. Without a bar the page is empty and the whole key is the country.
std::pair<std::string, std::string> split_key(const std::string& key) {
  auto bar = key.rfind('|');
  if (bar == std::string::npos) return {"", key};
  return {key.substr(0, bar), key.substr(bar + 1)};
}

// Sorts indices so the tally stays untouched; the stable sort leaves equal amounts in the order
// they were first added.
Json top5(const Tally& t) {
  std::vector<size_t> idx(t.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return t[a].second > t[b].second; });
  Json out = Json::array();
  for (size_t i = 0; i < idx.size() && i < 5; ++i) out.push_back(Json::array({t[idx[i]].first, t[idx[i]].second}));
  return out;
}

long long sum(const Tally& t) {
  long long s = 0;
  for (const auto& [k, v] : t) s += v;
  return s;
}

// Null means the version has no region to compare with; 0 means it has one but nothing came from
// there.
Json own(const Tally& t, const std::string& region) {
  if (region.empty()) return nullptr;
  for (const auto& [k, v] : t)
    if (k == region) return v;
  return 0;
}

}  // namespace

// Joins three sources by page URL: the hreflang facts, the crawl's index facts, and search and
// analytics rows by country. All database reading is finished before the versions are put
// together.
Json international(const std::string& runs, const std::string& name) {
  const std::string folder = vekra_pages::crawl_folder_or_stop(runs, name);
  Json facts = page_facts(runs, name);
  auto db = core::sqlite::open_ro((fs::path(folder) / "crawl.sqlite").string());
  std::map<std::string, std::string> settings = vekra_crawldb::settings::all(db);
  struct Resp {
    // A page without a row keeps status 0 and therefore never counts as indexable.
    long long status = 0;
    std::string canonical, robots;
  };
  std::unordered_map<std::string, Resp> resp;
  {
    auto st = vekra_crawldb::pages::index_facts(db);
    while (st.step())
      resp[st.text(0)] = Resp{st.opt_int64(1).value_or(0), st.opt_text(2).value_or(""), st.opt_text(3).value_or("")};
  }
  // Copies the rows out, so no statement is still open when the database is closed. A crawl
  // without the table simply yields none.
  auto rows = [&](const char* source, const char* kind) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!vekra_crawldb::has_table(db, "source_rows")) return out;
    auto st = vekra_crawldb::source_rows::of(db, source, kind);
    while (st.step()) out.emplace_back(st.opt_text(0).value_or(""), st.opt_text(1).value_or(""));
    return out;
  };
  std::unordered_map<std::string, Tally> clicks, sessions;
  for (const auto& [key, data] : rows("gsc", "page_country")) {
    auto [page, country] = split_key(key);
    std::string code = checks::hybrid::country2(core::text::lower(country));
    // A country that cannot be mapped to a two-letter code is left out of the totals too, not just
    // of the breakdown.
    if (code.empty()) continue;
    Json d = core::json::parse(data);
    if (!d.is_object()) throw core::Error("ValueError", "a Search Console row is not a JSON object");
    add_to(clicks[vekra_crawl_normalize(page)], core::text::upper(code), whole(d.value("clicks", Json()), false));
  }
  for (const auto& [key, data] : rows("ga4", "landing_country")) {
    auto [page, country] = split_key(key);
    if (country.empty() || country == "(not set)") continue;
    Json d = core::json::parse(data);
    if (!d.is_object()) throw core::Error("ValueError", "an Analytics row is not a JSON object");
    add_to(sessions[vekra_crawl_normalize(page)], core::text::upper(country), whole(d.value("sessions", Json()), true));
  }
  db.close();

  struct Version {
    std::string code;
    long long pages = 0, indexable = 0;
    Tally gsc, ga4;
    std::vector<std::string> all;
  };
  // Keyed by the folded code. The map's nodes do not move, so the pointers taken for sorting below
  // stay valid.
  std::map<std::string, Version> versions;
  if (facts.contains("hreflang") && facts["hreflang"].is_object()) {
    for (const auto& [page, pairs] : facts["hreflang"].items()) {
      if (!pairs.is_array()) continue;
      // A self-declaration given both in a link element and in a Link
      // header is one declaration.
      std::set<std::pair<std::string, std::string>> seen;
      for (const auto& p : pairs) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string()) continue;
        const std::string code = p[0].get<std::string>(), target = p[1].get<std::string>();
        // A page belongs to a version only through an annotation pointing at itself. Its links to
        // other languages are ignored, since those pages have to declare themselves.
        if (target != page || core::text::lower(code) == "x-default") continue;
        if (!seen.emplace(code, target).second) continue;
        // Folding case and underscores puts en-GB and en_gb into the same version, en-gb.
        std::string folded = core::text::lower(code);
        std::replace(folded.begin(), folded.end(), '_', '-');
        Version& v = versions[folded];
        v.code = folded;
        ++v.pages;
        Resp r;
        if (auto it = resp.find(page); it != resp.end()) r = it->second;
        // Indexable means answered with 200, no canonical to another URL and no noindex in the
        // robots value, in any letter case.
        if (r.status == 200 && (r.canonical.empty() || r.canonical == page) &&
            core::text::lower(r.robots).find("noindex") == std::string::npos)
          ++v.indexable;
        const std::string key = vekra_crawl_normalize(page);
        if (auto it = clicks.find(key); it != clicks.end())
          for (const auto& [c, n] : it->second) add_to(v.gsc, c, n);
        if (auto it = sessions.find(key); it != sessions.end())
          for (const auto& [c, n] : it->second) add_to(v.ga4, c, n);
        v.all.push_back(page);
      }
    }
  }
  std::vector<const Version*> order;
  for (const auto& [k, v] : versions) order.push_back(&v);
  std::stable_sort(order.begin(), order.end(), [](const Version* a, const Version* b) {
    return a->pages != b->pages ? a->pages > b->pages : a->code < b->code;
  });
  Json out = Json::array();
  for (const Version* v : order) {
    std::string region;
    // The region is a last part of exactly two characters: en-gb gives GB, while es-419 and plain
    // de give none. Upper case is needed to match the tally keys.
    if (auto dash = v->code.rfind('-'); dash != std::string::npos && v->code.size() - dash - 1 == 2)
      region = core::text::upper(v->code.substr(dash + 1));
    Json o = Json::object();
    o["code"] = v->code;
    o["region"] = region;
    o["pages"] = v->pages;
    o["indexable"] = v->indexable;
    Json urls = Json::array();
    // A short sample for display; pages_all below is capped at 5000, while pages keeps the full
    // count.
    for (size_t i = 0; i < v->all.size() && i < 3; ++i) urls.push_back(v->all[i]);
    o["urls"] = std::move(urls);
    o["clicks"] = sum(v->gsc);
    o["clicks_by"] = top5(v->gsc);
    o["own_clicks"] = own(v->gsc, region);
    o["sessions"] = sum(v->ga4);
    o["sessions_by"] = top5(v->ga4);
    o["own_sessions"] = own(v->ga4, region);
    Json all = Json::array();
    for (size_t i = 0; i < v->all.size() && i < 5000; ++i) all.push_back(v->all[i]);
    o["pages_all"] = std::move(all);
    out.push_back(std::move(o));
  }
  auto setting = [&](const char* k) {
    auto it = settings.find(k);
    return it == settings.end() ? std::string() : it->second;
  };
  Json ans = Json::object();
  ans["versions"] = std::move(out);
  // True once a row was counted, even one with zero clicks; it does not tell whether a source is
  // connected.
  ans["gsc"] = !clicks.empty();
  ans["ga4"] = !sessions.empty();
  ans["gsc_said"] = setting("source_gsc");
  ans["ga4_said"] = setting("source_ga4");
  // The number of days is text in both cases, the stored setting as well as the default.
  ans["days"] = setting("gsc_days").empty() ? "90" : setting("gsc_days");
  ans["accept_language"] = setting("accept_language");
  return ans;
}

}  // namespace vekra_pagefacts
