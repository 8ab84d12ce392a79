// The group's run: the shared set-up, the computed rules in registration
// order, and the end rewrites for what the crawl did not keep.
#include <algorithm>

#include "checks/indexation/run_state.h"
#include "core/json.h"
#include "core/text.h"

namespace checks::indexation {

namespace {

// A crawl in another mode than import answers true at once. For an import, source_fields must be a
// JSON array holding the string "meta robots"; an unset, empty, malformed or non-array value
// answers false, so a missing declaration counts as not known.
bool robots_meta_known(base::Crawl& c) {
  if (c.setting("mode").value_or("") != "import") return true;
  std::string fields = c.setting("source_fields").value_or("");
  if (fields.empty()) return false;
  core::Json j = core::json::try_parse(fields);
  if (j.is_discarded() || !j.is_array()) return false;
  for (const auto& e : j)
    if (e.is_string() && e.get<std::string>() == "meta robots") return true;
  return false;
}

// The rules that read response headers, made not checkable for the pages
// they judged when the crawl kept none.
constexpr std::string_view HEADER_RULES[] = {"IN-009", "IN-010", "IN-025", "IN-028", "IN-036", "IN-060",
                                             "IN-061", "IN-062", "IN-064", "IN-076", "IN-082", "IN-084",
                                             "IN-095", "IN-096", "IN-097", "IN-100", "IN-101", "IN-102",
                                             "IN-106", "IN-111", "IN-119", "IN-029B"};
// The rules that read robots.txt.
constexpr std::string_view ROBOTS_RULES[] = {"IN-017", "IN-030", "IN-031", "IN-032", "IN-040"};

}  // namespace

// The page lists are bound by reference to the crawl's own, so the crawl must outlive this object.
// The steps below depend on their order: the fact collection copies texts and home, and Site
// copies home, lead, F and robots_known, so each must be set before it is copied.
RunState::RunState(base::Crawl& crawl) : c(crawl), idx(crawl.indexable()), allhtml(crawl.html()) {
  for (size_t id = 0, n = c.url_count(); id < n; ++id)
    if (c.resp(static_cast<base::UrlId>(id))) resp_ids.push_back(static_cast<base::UrlId>(id));
  // The linear check spares the sort when the id order is already the URL order.
  auto by_url = [&c = c](base::UrlId a, base::UrlId b) { return c.url_of(a) < c.url_of(b); };
  if (!std::is_sorted(resp_ids.begin(), resp_ids.end(), by_url)) std::sort(resp_ids.begin(), resp_ids.end(), by_url);
  canon.reserve(allhtml.size());
  canon_id.reserve(allhtml.size());
  // Each page adds one entry to both lists, an empty view and NO_ID included: place i in them must
  // stay the page at place i of allhtml.
  for (const auto& u : allhtml) {
    const auto r = c.resp(u);
    const std::string_view t = r ? r->canonical : std::string_view();
    const auto id = t.empty() ? std::nullopt : c.id_of(t);
    canon.push_back(t);
    canon_id.push_back(id ? *id : NO_ID);
  }
  robots_known = robots_meta_known(c);
  home = origin(c.start());
  lead = Lead::of(c.start());
  lead_internal = !lead.text.empty() && c.internal(c.start());
  // The closure holds the crawl's address, the shared text pool and a copy of home instead of
  // this, because facts can still be made when the RunState is gone. new_run() is called once,
  // when the closure is built, so the pages share one run number.
  F = base::collect<Facts>(
      c,
      [cp = &c, t = texts, home = home, run = new_run()](const std::string& u, const base::Document* d)
          -> std::optional<Facts> { return page_facts(*cp, u, d, *t, home, run); },
      allhtml, true);
  F->reserve(allhtml.size());  // every HTML page gets its facts
  auto s = std::make_shared<Site>();
  // These addresses outlive the RunState: allhtml and idx are references, so taking their address
  // gives that of the crawl's own lists, not of a member here.
  s->c = &c;
  s->allhtml = &allhtml;
  s->idx = &idx;
  s->home = home;
  s->lead = lead;
  s->F = F;
  s->texts = texts;
  s->robots_known = robots_known;
  site = std::move(s);
}

std::optional<int64_t> Site::status(std::string_view u) const {
  const auto r = c->resp(u);
  return r ? r->status : std::nullopt;
}

std::string_view Site::canon_of(std::string_view u) const {
  const auto r = c->resp(u);
  return r ? r->canonical : std::string_view();
}

// The kept robots.txt speaks for the start URL's origin alone, so an empty URL or one of another
// origin answers false without a look-up. The prefix test on lead comes first and spares splitting
// u when it holds.
bool Site::blocked(std::string_view u) const {
  return !u.empty() && (lead.holds(u) || origin(u) == home) && c->disallowed(u, "Googlebot");
}

std::string_view RunState::canon_of(std::string_view u) const { return site->canon_of(u); }

std::optional<int64_t> RunState::status(std::string_view u) const { return site->status(u); }

std::vector<std::string> RunState::header_canon(std::string_view u) const {
  std::vector<std::string> out;
  for (auto& e : c.link_header(u, "canonical")) out.push_back(std::move(e.target));
  return out;
}

std::string RunState::hdr(std::string needs) const {
  if (c.has_headers()) return needs;
  return needs +
         " (this crawl kept no response headers: the HTML was judged, the X-Robots-Tag and Link header were not seen)";
}

// Nothing is computed here: res, fn and id are moved into the closure, and res is resolved when
// the wrapping result is asked for. Holding them by value is what lets the closure run after the
// caller's variables are gone.
ResultValue RunState::after(ResultValue res, std::function<CheckResult(CheckResult)> fn, std::string id) const {
  return base::later(c, [res = std::move(res), fn = std::move(fn), id = std::move(id)]() -> ResultValue {
    return fn(base::resolve(res, id));
  });
}

bool RunState::robots_applies(std::string_view t) const { return !t.empty() && (lead.holds(t) || origin(t) == home); }

std::vector<std::string> RunState::blocked(std::string_view u, const std::vector<std::string>& agents) const {
  std::vector<std::string> out;
  if (!robots_applies(u)) return out;
  for (const auto& a : agents)
    if (c.disallowed(u, a)) out.push_back(a);
  return out;
}

// A URL outside the crawl has no id and so no slot in the memo; it is asked again at each call.
// The memo takes its full size on first use and is written without a lock, so two threads must not
// ask at the same time.
bool RunState::noindex(std::string_view u) {
  auto id = c.id_of(u);
  if (!id) return c.noindex(u);
  if (noindex_memo_.size() <= *id) noindex_memo_.resize(c.url_count(), -1);
  int8_t& m = noindex_memo_[*id];
  if (m < 0) m = c.noindex(u) ? 1 : 0;
  return m == 1;
}

bool RunState::noindex(base::UrlId id) {
  if (noindex_memo_.size() <= id) noindex_memo_.resize(c.url_count(), -1);
  int8_t& m = noindex_memo_[id];
  if (m < 0) m = c.noindex(c.url_of(id)) ? 1 : 0;
  return m == 1;
}

bool RunState::is_internal(std::string_view u) {
  auto id = c.id_of(u);
  // A URL with the start URL's scheme and authority takes the answer the constructor worked out
  // for the start URL, which spares the host comparison.
  if (!id) return lead.holds(u) ? lead_internal : c.internal(u);
  return is_internal(*id);
}

bool RunState::is_internal(base::UrlId id) {
  if (internal_memo_.size() <= id) internal_memo_.resize(c.url_count(), -1);
  int8_t& m = internal_memo_[id];
  if (m < 0) {
    const std::string& u = c.url_of(id);
    m = (lead.holds(u) ? lead_internal : c.internal(u)) ? 1 : 0;
  }
  return m == 1;
}

bool RunState::googlebot_out(base::UrlId id) {
  if (googlebot_memo_.size() <= id) googlebot_memo_.resize(c.url_count(), -1);
  int8_t& m = googlebot_memo_[id];
  if (m < 0) m = c.disallowed(c.url_of(id), "Googlebot") ? 1 : 0;
  return m == 1;
}

std::vector<base::Crawl::LinkEntry> header_canon_raw(base::Crawl& c, std::string_view u) {
  auto read = [&] {
    std::vector<base::Crawl::LinkEntry> out;
    for (const auto& v : c.header(u, "link"))
      for (auto& e : base::link_entries(v, "canonical")) out.push_back(std::move(e));
    return out;
  };
  // Three rules read them from each page: read once while the page's view is
  // the thread's own.
  base::PageView* v = base::ViewScope::active();
  if (v && v->url() == u) return v->cache<std::vector<base::Crawl::LinkEntry>>("indexation:link-canon", read);
  return read();
}

std::shared_ptr<const std::vector<std::string>> canon_hrefs(const base::Document& d) {
  return base::per_document<std::shared_ptr<const std::vector<std::string>>>(d, "indexation:canon-hrefs", [&] {
    return std::make_shared<const std::vector<std::string>>(base::canon_raw(d));
  });
}

ResultValue RunState::scan_check(base::ScanFn fn, const char* id) const {
  base::PageOpts o;
  o.needs = "raw HTML";
  o.name = id;
  return base::check_pages(c, allhtml, std::move(fn), o);
}

ResultValue RunState::page_check(base::PageFn fn, const char* id, std::string needs, bool fields,
                                 const std::vector<std::string>* pages) const {
  base::PageOpts o;
  o.needs = std::move(needs);
  o.name = id;
  o.fields = fields;
  return base::check_pages(c, pages ? *pages : allhtml, std::move(fn), o);
}

bool Site::tree(std::string_view u) const {
  const Facts* f = F->get(u);
  return f && f->tree;
}

// The reference returned points into the view's cache or into own, so own must live as long as the
// list is read. The document is compared by address besides the URL, so anchors of another parse
// of the same page are not handed out.
const std::vector<base::Crawl::Anchor>& page_anchors(base::Crawl& c, const std::string& u, const base::Document& d,
                                                     std::vector<base::Crawl::Anchor>& own) {
  base::PageView* v = base::ViewScope::active();
  if (v && v->url() == u && v->doc().get() == &d)
    return v->cache<base::Crawl::Anchors>("indexation:anchors", [&] { return c.anchors(u, d); }).list();
  own = c.anchors(u, d).list();
  return own;
}

ResultValue hrefs(RunState& x, std::function<bool(const std::string&, const std::string&)> fn, const char* id) {
  auto& c = x.c;
  return x.page_check(
      [&c, fn = std::move(fn)](const std::string& u, const base::Document* d) -> base::Verdict {
        std::vector<base::Crawl::Anchor> own;
        size_t n = 0;
        const std::string* first = nullptr;
        for (const auto& a : page_anchors(c, u, *d, own)) {
          if (!a.href || !fn(u, *a.href)) continue;
          // The pointer goes into the anchor list, which lives past the loop because own is
          // declared outside it. If fn holds for the second and third of three hrefs, the verdict
          // is "2 links" with the second one named.
          if (!n++) first = &*a.href;
        }
        if (!n) return "";
        return std::to_string(n) + " link" + (n == 1 ? "" : "s") + ", first " + core::text::cut(*first, 100);
      },
      id);
}

CheckResult with_tree(const Site& s, const std::function<std::string(const std::string&)>& fn, std::string needs) {
  std::vector<Finding> f;
  int64_t judged = 0;
  for (const auto& u : *s.allhtml) {
    if (!s.tree(u)) continue;
    ++judged;
    std::string t = fn(u);
    if (!t.empty()) f.push_back(finding(u, std::move(t)));
  }
  // What was not judged is the difference: of 10 HTML pages of which 7 have a tree, 7 are judged
  // and 3 are not checkable.
  return result(std::move(f), judged, static_cast<int64_t>(s.allhtml->size()) - judged, std::move(needs));
}

const core::regex::Regex& paginated() {
  static const core::regex::Regex re{std::string(base::PAGINATED), core::regex::IGNORECASE};
  return re;
}

std::vector<std::string> relnp(const base::Document& d, std::string_view rel) {
  // translate lowers just the letters that next and prev are made of, and the comparison is with
  // the whole attribute: "NEXT" is selected, "next " and "next nofollow" are not. rel must be
  // given in lower case.
  return d.xpath_strings("//link[translate(@rel,'NEXTPRV','nextprv')='" + std::string(rel) + "']/@href");
}

CheckResult RunState::no_robots(size_t pages) const {
  return result({}, 0, static_cast<int64_t>(pages), std::string(NO_ROBOTS));
}

base::GroupResults run(base::Crawl& c) { return run_on(c, std::nullopt); }

base::GroupResults run_on(base::Crawl& c, std::optional<double> now) {
  RunState x(c);
  x.now = now;
  // The calls share x, and some rules read what earlier ones left in it, such as i43 to i45 and
  // untested, so their order matters. x ends with this function: a deferred result must hold the
  // site or values of its own, not x.
  head_rules(x);
  canonical_rules(x);
  protocol_rules(x);
  lang_rules(x);
  directive_rules(x);
  graph_rules(x);
  declaration_rules(x);
  robots_meta_rules(x);
  shown_rules(x);
  pagination_rules(x);
  url_rules(x);
  fragment_rules(x);
  tag_rules(x);
  size_rules(x);
  link_rules(x);
  robots_txt_rules(x);

  // The findings and the judged count stay as the rule left them; the judged pages are added to
  // the not checkable ones. With 7 judged and 3 not checkable, the result has 7 and 10.
  if (!c.has_headers()) {
    for (std::string_view id : HEADER_RULES) {
      auto it = x.R.find(id);
      if (it == x.R.end()) continue;
      it->second = x.after(std::move(it->second),
                           [](CheckResult r) {
                             r.pages_not_checkable += r.pages_judged;
                             return r;
                           },
                           std::string(id));
    }
  }
  // Either setting is enough to keep the results: a status without a text still tells how
  // robots.txt answered. With neither, the findings are dropped and the judged pages move to not
  // checkable: 7 judged and 3 not checkable become 0 and 10.
  if (!c.settings().count("robots_txt") && !c.setting("robots_status")) {
    for (std::string_view id : ROBOTS_RULES) {
      auto it = x.R.find(id);
      if (it == x.R.end()) continue;
      it->second = x.after(std::move(it->second),
                           [&c](CheckResult r) {
                             std::string kind = c.setting("mode").value_or("") == "import" ? "import" : "crawl";
                             return result({}, 0, r.pages_judged + r.pages_not_checkable,
                                           r.needs + " (robots.txt not kept by this " + kind + ")");
                           },
                           std::string(id));
    }
  }

  base::GroupResults out;
  // The map is sorted by identifier, so the output order comes from ORDER(). An identifier without
  // a result is passed over.
  for (std::string_view id : ORDER()) {
    auto it = x.R.find(id);
    if (it != x.R.end()) out.emplace_back(std::string(id), std::move(it->second));
  }
  return out;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::indexation
