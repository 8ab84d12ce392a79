// What the audit build derives from the pack once, and the row orders.
#include <algorithm>
#include <unordered_set>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_sheet/fields.h"
#include "vekra_sheet/vekra_sheet.h"

namespace vekra_sheet {

namespace {

using fields::is_int;
using fields::member;
using fields::need;
using fields::text;

const Json& list(const Json& d, const char* key) {
  static const Json empty = Json::array();
  const Json& v = member(d, key);
  return v.is_array() ? v : empty;
}
// A number read for an order: missing, null or not a number counts as 0.
double num(const Json& o, const char* key) {
  const Json& v = member(o, key);
  return v.is_number() ? v.get<double>() : 0;
}

template <class T, class Key>
std::vector<T> sorted(std::vector<T> items, Key key) {
  using K = decltype(key(items.front()));
  std::vector<std::pair<K, size_t>> keys;
  keys.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) keys.push_back({key(items[i]), i});
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> out;
  out.reserve(items.size());
  for (const auto& k : keys) out.push_back(std::move(items[k.second]));
  return out;
}

}  // namespace

std::string Tallies::G(const Json& page) const {
  const std::string g = text(page, "group");
  if (g.empty()) return "Other Pages";
  auto it = gname.find(g);
  return it == gname.end() ? "Other Pages" : it->second;
}

std::string Tallies::cat(const std::string& cid) const {
  const std::string lib = L.contains(cid) ? text(L[cid], "category") : "";
  if (!lib.empty()) return lib;
  auto c = checks.find(cid);
  const std::string own = c == checks.end() ? "" : text(*c->second, "category");
  if (!own.empty()) return own;
  return cid.substr(0, cid.find('-'));
}

std::string Tallies::title_of(const std::string& cid) const {
  auto c = checks.find(cid);
  const std::string own = c == checks.end() ? "" : text(*c->second, "title");
  if (!own.empty()) return own;
  const std::string lib = L.contains(cid) ? text(L[cid], "title") : "";
  return lib.empty() ? cid : lib;
}

int Tallies::worst_of(const std::string& cid) const {
  auto it = worst.find(cid);
  return it == worst.end() ? 9 : it->second;
}

Tallies prepare(const Json& d, Json L, const std::string& data) {
  Tallies t;
  t.d = &d;
  t.L = L.is_object() ? std::move(L) : Json::object();
  for (const Json& p : list(d, "pages")) {
    t.pages.push_back(&p);
    t.by_url[need(p, "url", "a page")] = &p;
  }
  static const core::regex::Regex scheme("^https?://");
  std::string site = text(d, "site");
  if (auto m = scheme.match(site)) site = site.substr(m->group(0).size());
  t.site = core::text::strip(site, "/");
  t.host = t.site.substr(0, t.site.find('/'));
  if (t.host.starts_with("www.")) t.host = t.host.substr(4);
  t.code = prop_code(t.host, data);

  std::unordered_map<std::string, size_t> tpos;
  for (const Json& tm : list(d, "templates")) {
    const std::string& name = need(tm, "name", "a template");
    if (auto it = tpos.find(name); it != tpos.end())
      t.T[it->second].second = &tm;
    else {
      tpos[name] = t.T.size();
      t.T.push_back({name, &tm});
    }
  }
  for (const auto& [name, tm] : t.T) t.gname[name] = group_label(*tm);
  for (const Json& c : list(d, "checks")) t.checks[need(c, "check_id", "a check")] = &c;

  for (const Json& f : list(d, "findings")) {
    t.Fs.push_back(&f);
    const std::string& cid = need(f, "check_id", "a finding");
    auto [it, fresh] = t.fby_at.try_emplace(cid, t.fby.size());
    if (fresh) t.fby.push_back({cid, {}});
    t.fby[it->second].second.push_back(&f);
  }
  for (const Json* f : t.Fs) {
    const std::string& url = need(*f, "url", "a finding");
    const Json& s = member(*f, "severity");
    if (s.is_null()) throw core::Error("KeyError", "a finding without severity");
    ++t.per_url[url];
    if (s.is_string() && s.get_ref<const std::string&>() == "fail") ++t.mf_url[url];
  }
  for (const auto& [cid, fs] : t.fby) {
    int w = 9;
    for (const Json* f : fs) w = std::min(w, sev(member(*f, "severity")).rank);
    t.worst[cid] = w;
    for (const Sev& s : SEV)
      if (s.rank == w) {
        t.sev_of[cid] = std::string(s.key);
        break;
      }
  }
  for (const Json* p : t.pages) {
    const Json& st = member(*p, "status");
    if (text(*p, "content_type").find("html") != std::string::npos && st.is_number() && st.get<double>() == 200) {
      t.html.push_back(p);
      if (indexability(*p).first == "Indexable") t.idx.push_back(p);
    }
  }
  std::vector<const Json*> open;
  for (const Json& k : list(d, "tickets")) {
    const Json& s = member(k, "state");
    if (s.is_string() && s.get_ref<const std::string&>() == "open") open.push_back(&k);
  }
  t.tk = fix_order(open);
  return t;
}

std::vector<const Json*> fix_order(const std::vector<const Json*>& tickets) {
  return sorted(tickets, [](const Json* k) {
    return std::tuple(sev(member(*k, "severity")).rank, -num(*k, "urls"), need(*k, "check_id", "a ticket"));
  });
}

std::vector<std::string> issue_order(const Tallies& t) {
  std::vector<std::string> ids;
  std::unordered_map<std::string, int64_t> distinct;
  for (const auto& [cid, fs] : t.fby) {
    ids.push_back(cid);
    std::unordered_set<std::string_view> urls;
    for (const Json* f : fs) urls.insert(need(*f, "url", "a finding"));
    distinct[cid] = static_cast<int64_t>(urls.size());
  }
  return sorted(ids, [&](const std::string& cid) { return std::tuple(t.worst_of(cid), -distinct[cid], cid); });
}

std::vector<const Json*> url_order(const Tallies& t) {
  auto count = [](const std::unordered_map<std::string, int64_t>& m, const std::string& u) {
    auto it = m.find(u);
    return it == m.end() ? int64_t{0} : it->second;
  };
  return sorted(t.pages, [&](const Json* p) {
    const std::string& u = need(*p, "url", "a page");
    return std::tuple(-count(t.mf_url, u), -count(t.per_url, u), -num(*p, "inlinks"));
  });
}

std::vector<const Json*> flag_order(const Tallies& t) {
  return sorted(t.Fs, [&](const Json* f) {
    const std::string& cid = need(*f, "check_id", "a finding");
    return std::tuple(sev(member(*f, "severity")).rank, t.worst_of(cid), std::string_view(cid),
                      std::string_view(need(*f, "url", "a finding")));
  });
}

std::vector<std::pair<std::string, const Json*>> group_order(const Tallies& t) {
  return sorted(t.T, [](const std::pair<std::string, const Json*>& e) { return -num(*e.second, "pages"); });
}

std::vector<const Json*> bad_order(const Tallies& t) {
  std::vector<const Json*> bad;
  for (const Json* p : t.pages) {
    const Json& s = member(*p, "status");
    if (!is_int(s) || s.get<int64_t>() == 0 || s.get<int64_t>() >= 300) bad.push_back(p);
  }
  return sorted(
      bad, [](const Json* p) { return std::tuple(-num(*p, "inlinks"), std::string_view(need(*p, "url", "a page"))); });
}

std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> category_order(const Tallies& t) {
  std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> cats;
  std::unordered_map<std::string, size_t> at;
  for (const auto& [cid, fs] : t.fby) {
    const std::string c = t.cat(cid);
    auto [it, fresh] = at.try_emplace(c, cats.size());
    if (fresh) cats.push_back({c, {0, 0}});
    auto it2 = t.sev_of.find(cid);
    auto& pair = cats[it->second].second;
    (it2 != t.sev_of.end() && it2->second == "fail" ? pair.first : pair.second) += 1;
  }
  return sorted(cats, [](const auto& e) { return std::pair(-e.second.first, -e.second.second); });
}

std::vector<Card> cards(const Tallies& t) {
  int64_t redirects = 0, errors = 0, js = 0, fix = 0, review = 0;
  std::vector<double> ms;
  for (const Json* p : t.pages) {
    const Json& s = member(*p, "status");
    if (is_int(s) && s.get<int64_t>() >= 300 && s.get<int64_t>() < 400) ++redirects;
    if (is_int(s) && s.get<int64_t>() >= 400) ++errors;
  }
  for (const Json* p : t.html) {
    if (member(*p, "ms").is_number()) ms.push_back(member(*p, "ms").get<double>());
    if (text(*p, "render_need") == "javascript") ++js;
  }
  for (const Json* k : t.tk) {
    const std::string s = member(*k, "severity").is_string() ? member(*k, "severity").get<std::string>() : "";
    fix += s == "fail";
    review += s == "review";
  }
  const auto median = med(ms);
  const double nh = static_cast<double>(t.html.size()), ni = static_cast<double>(t.idx.size());
  const std::string urls = core::text::group_thousands(static_cast<int64_t>(t.pages.size()));
  return {
      {"HTML PAGES", static_cast<double>(t.html.size()), "of " + urls + " URLs, answering 200", INK},
      {"INDEXABLE", ni, pct(ni, nh) + " of the HTML pages", nh > 0 && ni / nh >= 0.8 ? GREEN : AMBER},
      {"MUST FIX TICKETS", static_cast<double>(fix), "fix these first", fix ? RED : GREEN},
      {"REVIEW TICKETS", static_cast<double>(review), "worth a look", review ? AMBER : GREEN},
      {"4XX AND 5XX", static_cast<double>(errors), "URLs answering an error", errors ? RED : GREEN},
      {"REDIRECTS", static_cast<double>(redirects), "URLs answering 3xx", redirects ? AMBER : GREEN},
      {"MEDIAN RESPONSE", median.value_or(0), "milliseconds, HTML pages", INK},
      {"NEED JAVASCRIPT", static_cast<double>(js), "HTML pages without their content in the HTML", js ? RED : GREEN}};
}

}  // namespace vekra_sheet
