// The run: the answer without Lighthouse rows, the sampled pages and their
// families, the per-page driver, the rules in their order, the page sizes
// joined into TE-017B, and the WebMCP rules' own page loop.
#include <algorithm>
#include <map>

#include "checks/base/base.h"
#include "checks/lighthouse/rules.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace checks::lighthouse {

namespace {

using base::CheckResult;
using base::Finding;

// Pages over this size are cut by Googlebot.
constexpr int64_t FETCH_LIMIT = 2 * 1024 * 1024;

// Holds the state of one run. go() first fills the page list, families, field data and the common
// "needs" text, then calls each() once per rule; every rule reads that state and stores its result
// under its id. Two later steps change stored results, join_sizes for TE-017B and webmcp_rules for
// TE-037, so they have to come after the results they change. The results are moved out at the
// end, so a Run is good for one call.
class Run {
 public:
  explicit Run(base::Crawl& c) : c_(c) {}

  base::GroupResults go() {
    const auto& rows = c_.lighthouse_rows();
    const std::string setting = c_.setting("lighthouse").value_or("");
    // Collected before the check for Lighthouse rows, because TE-017B reports page sizes even when
    // Lighthouse did not run.
    std::vector<std::pair<std::string, std::string>> big;  // URL order
    for (const auto& u : c_.html()) {
      const auto r = c_.resp(u);
      // A page without a response counts as size 0 and so is not reported as too large. The limit
      // itself passes: 2,097,152 bytes is fine, and 2,621,440 bytes reads "2.5 MB".
      const int64_t size = r ? r->size : 0;
      if (size > FETCH_LIMIT)
        big.emplace_back(u, "HTML " + fixed(static_cast<double>(size) / 1024 / 1024, 1) +
                                " MB (Googlebot reads the first 2 MB)");
    }
    std::sort(big.begin(), big.end());
    const int64_t n_html = static_cast<int64_t>(c_.html().size());
    if (rows.empty()) return not_run(setting, big, n_html);

    for (const auto& [u, row] : rows) {
      if (row.state == "ok") ok_.push_back(u);
      // Families are kept for failed rows too; the findings and the redirect rule look them up by
      // page.
      fam_[u] = row.family;
    }
    // Pages whose audit failed are not visited by any rule but are added to each rule's
    // not-checkable count: 20 rows with 17 ok give 3.
    failed_ = static_cast<int64_t>(rows.size() - ok_.size());
    const auto& field = c_.crux();
    // The field rules read this pointer while each() runs, so it has to be set before the first of
    // them. What it points to lives until go() returns.
    field_ = &field;
    needs_ = "Lighthouse on " + std::to_string(ok_.size()) + " sampled pages";
    if (failed_) needs_ += " (" + std::to_string(failed_) + " could not be audited)";
    const std::string crux_text = field.empty() ? "" : " and CrUX field data";
    namespace r = rules;
    // Rules made this way name no audits of their own, so the required ones are passed to each()
    // as reads.
    auto fn = [](Answer (*f)(const std::string&, const Json&, const Json&)) { return Rule{f}; };
    auto with_field = [this](Answer (*f)(const Json&, const Json&)) {
      return Rule{[this, f](const std::string& u, const Json& A, const Json&) { return f(A, field_of(u)); }};
    };

    each("HT-038", audit("inspector-issues", r::issues));
    // An audit is required of the pages only if at least one report has it. If no report has
    // target-size, OR-013 judges by the viewport alone; if one has it, the pages without it become
    // not checkable. Testing for an object first keeps the index below from reading a missing "a".
    std::vector<std::string> mobile_reads;
    for (const char* aid : {"viewport-insight", "target-size"})
      for (const auto& u : ok_)
        if (at(lh(u), "a").is_object() && lh(u)["a"].contains(aid)) {
          mobile_reads.emplace_back(aid);
          break;
        }
    each("OR-013", Rule{r::mobile, {"viewport-insight", "target-size"}}, "", mobile_reads);
    each("PE-002", audit("total-byte-weight", r::weight_bytes));
    each("PE-004", fn(r::dom_size), "", {"dom-size-insight"});
    each("PE-006", Rule{[this](const std::string& u, const Json& A, const Json& rep) { return redirects(u, A, rep); }});
    each("PE-007", audit("legacy-javascript-insight", r::legacy_js));
    each("PE-010", fn(r::lcp_lazy), "", {"lcp-discovery-insight"});
    each("PE-011", Rule{r::image_reason("compression", "PE-011")}, "", {"image-delivery-insight"});
    each("PE-020", Rule{r::image_reason("displayed dimensions", "PE-020")}, "", {"image-delivery-insight"});
    each("PE-025", Rule{r::image_reason("modern image format", "PE-025")}, "", {"image-delivery-insight"});
    each("PE-012", audit("render-blocking-insight", r::render_blocking));
    each("PE-017", audit("mainthread-work-breakdown", r::main_thread));
    each("PE-018", fn(r::preconnect), "", {"network-dependency-tree-insight"});
    each("PE-019", fn(r::lcp_found), "", {"lcp-discovery-insight"});
    each("PE-021", audit("bootup-time", r::bootup));
    each("PE-022", with_field(r::ttfb), crux_text);
    each("TE-001B", audit("server-response-time", r::server_time));
    each("PE-023", audit("unused-css-rules", r::unused(10 * KIB)));
    each("PE-024", audit("unused-javascript", r::unused(20 * KIB)));
    each("PE-027", audit("modern-http-insight", r::modern_http));
    each("PE-067", with_field(r::cls), crux_text);
    each("PE-068", audit("duplicated-javascript-insight", r::duplicated_js));
    each("PE-069", audit("forced-reflow-insight", r::forced_reflow));
    each("PE-071", Rule{[this](const std::string& u, const Json& A, const Json& rep) {
           return r::fcp(A, rep, field_of(u));
         }},
         crux_text);
    each("PE-072", Rule{[](const std::string&, const Json& A, const Json& rep) { return r::si(A, rep); }}, "",
         {"speed-index"});
    each("PE-075", Rule{[](const std::string&, const Json&, const Json& rep) { return r::perf(rep); }});
    each("PE-076", fn(r::chain), "", {"network-dependency-tree-insight"});
    each("PE-077", audit("non-composited-animations", r::non_composited));
    each("PE-078", fn(r::bfcache), "", {"bf-cache"});
    each("PE-080", fn(r::third), "", {"third-parties-insight"});
    // The two lab audits are given as aids and not as reads. Reads would stop the rule on a page
    // where one is missing, although field data alone can still give a finding there.
    Rule weight = with_field(r::weight);
    weight.aids = {"largest-contentful-paint", "cumulative-layout-shift"};
    each("TE-017B", weight,
         field.empty() ? " (INP needs CrUX field data: a Chrome UX Report API key: Settings, Connections, More "
                         "connections)"
                       : " and CrUX field data");
    join_sizes(big, n_html);
    webmcp_rules();
    each("TE-050", audit("deprecations", r::deprecations));

    base::GroupResults out;
    for (auto& [id, res] : R_) out.emplace_back(id, std::move(res));
    return out;
  }

 private:
  base::GroupResults not_run(const std::string& setting, const std::vector<std::pair<std::string, std::string>>& big,
                             int64_t n_html) {
    // The first nine characters are the length of "skipped: ", so "skipped: no browser" gives
    // "Lighthouse (no browser)". The size test is needed because substr throws when the start lies
    // past the end.
    const std::string why =
        setting.rfind("skipped", 0) == 0
            ? "Lighthouse (" + core::text::cut(setting.size() > 9 ? setting.substr(9) : std::string(), 151) + ")"
            : "Lighthouse (not run on this crawl: turn it on in Settings, Expert, Lighthouse)";
    base::GroupResults out;
    // Every expected rule gets a result, so none is silently absent from the answer when
    // Lighthouse did not run.
    for (const auto& rt : EXPECT()) {
      CheckResult res{{}, 0, 1, why};
      if (rt.id == "TE-017B") {
        for (const auto& [u, detail] : big) res.findings.push_back({u, detail});
        // The rule has two halves: page sizes were judged on every page and Core Web Vitals on
        // none, so all pages count as judged and as not checkable at once.
        res.pages_judged = res.pages_not_checkable = n_html;
        res.needs = "the crawl's page sizes (every page); Core Web Vitals not checked on any page: they need " + why;
      }
      out.emplace_back(std::string(rt.id), std::move(res));
    }
    return out;
  }

  // The page's report, one held at a time.
  const Json& lh(const std::string& u) {
    // The result refers to report_, which the next call for another page overwrites; callers must
    // not keep the reference across pages. holding_ tells "nothing loaded yet" from a page whose
    // address is the empty string.
    if (held_ != u || !holding_) {
      const Json& rep = c_.lighthouse(u);
      // A report that is not an object becomes an empty one, so the page reads as having no audits
      // instead of making the member readers throw.
      report_ = rep.is_object() ? rep : Json::object();
      held_ = u;
      holding_ = true;
    }
    return report_;
  }

  const Json& field_of(const std::string& u) const {
    static const Json none;
    auto it = field_->find(u);
    return it == field_->end() ? none : it->second;
  }

  void store(const std::string& id, CheckResult res) {
    // A second result for the same id replaces the first in its old place, so the output order is
    // that of the first store.
    for (auto& [k, v] : R_)
      if (k == id) {
        v = std::move(res);
        return;
      }
    R_.emplace_back(id, std::move(res));
  }

  // The pointer leads into the vector R_, so a store of a new id can make it invalid. It is null
  // for an id not stored yet, and the callers here use it without a test, so their rule must have
  // run before.
  CheckResult* result(const std::string& id) {
    for (auto& [k, v] : R_)
      if (k == id) return &v;
    return nullptr;
  }

  std::string phrase(const std::string& cid) const {
    for (const auto& rt : EXPECT())
      if (rt.id == cid) return std::string(rt.text);
    return cid;
  }

  static bool broken(const Json& A, const std::string& aid) {
    // Modes such as notApplicable or manual are not broken; what they mean is left to the rule.
    return !A.is_object() || !A.contains(aid) || mode(A[aid]) == "error";
  }

  void finding(std::vector<Finding>& out, const std::string& u, const Eval& ev) {
    // An empty text is a pass: the page has been counted as judged but gets no finding.
    if (ev.text.empty()) return;
    Finding f{u, ev.text + " (Lighthouse, page family " + fam_[u] + ")"};
    if (!ev.severity.empty()) f.severity = ev.severity;
    out.push_back(std::move(f));
  }

  // Runs one rule over the audited pages. With 10 such pages, 7 judged and 2 failed audits, the
  // note speaks of 3 pages while the not-checkable count is 10 + 2 - 7 = 5.
  void each(const std::string& cid, const Rule& rule, const std::string& extra = "",
            const std::vector<std::string>& reads = {}) {
    std::vector<Finding> out;
    int64_t judged = 0;
    std::vector<std::string> broke;
    auto note = [&](const std::string& name) {
      if (std::find(broke.begin(), broke.end(), name) == broke.end()) broke.push_back(name);
    };
    for (const auto& u : ok_) {
      const Json& r = lh(u);
      const Json& A = obj(r, "a");
      std::vector<std::string> bad;
      for (const auto& aid : reads)
        if (broken(A, aid)) bad.push_back(aid);
      // The rule is not called when a required audit is broken, so rules with reads can rely on
      // finding their entries.
      Answer ev = bad.empty() ? rule.fn(u, A, r) : std::nullopt;
      if (!ev) {
        // The cause is named as exactly as possible: the broken reads, else the rule's broken
        // aids, else the rule's own phrase. note() keeps each name once over all pages.
        std::vector<std::string> names = bad;
        if (names.empty())
          for (const auto& aid : rule.aids)
            if (broken(A, aid)) names.push_back(aid);
        if (names.empty()) names.push_back(phrase(cid));
        for (const auto& n : names) note(n);
        continue;
      }
      ++judged;
      finding(out, u, *ev);
    }
    std::string tail;
    if (!broke.empty()) {
      const int64_t n = static_cast<int64_t>(ok_.size()) - judged;
      tail = "; Lighthouse could not run " + core::text::join(broke, ", ") + " on " + std::to_string(n) +
             (n > 1 ? " pages" : " page") + ", not checkable there";
    }
    store(cid, CheckResult{std::move(out), judged, static_cast<int64_t>(ok_.size()) + failed_ - judged,
                           needs_ + extra + tail});
  }

  Answer redirects(const std::string& u, const Json&, const Json& r) {
    const std::string req = str(r, "requested");
    std::string fin = str(r, "main");
    // The main document's address is preferred; the final one serves for reports that lack it.
    if (fin.empty()) fin = str(r, "final");
    const Json cl = checklist(at(obj(r, "a"), "document-latency-insight"));
    const Json& nr = at(at(cl, "noRedirects"), "value");
    // An absent or non-boolean value is no evidence of a redirect. The addresses are then compared
    // in normalized form, and only when the report names a main document.
    bool moved = nr.is_boolean() && !nr.get<bool>();
    if (!moved && !str(r, "main").empty() && !req.empty() && base::normalize(req) != base::normalize(fin))
      moved = true;
    if (!moved) return Eval{""};
    // A redirect of the start address is accepted when no crawled page links to it and it ends on
    // a crawled HTML page.
    if (fam_[u] == "start address" && c_.inlinks(base::normalize(req)) == 0 && c_.is_html(base::normalize(fin)))
      return Eval{""};
    return Eval{"the main document redirects: " + core::text::cut(req, 80) + " ends on " + core::text::cut(fin, 80)};
  }

  void join_sizes(const std::vector<std::pair<std::string, std::string>>& big, int64_t n_html) {
    CheckResult& lab = *result("TE-017B");
    std::map<std::string, std::string> size_ev(big.begin(), big.end());
    std::vector<Finding> out;
    for (auto& f : lab.findings) {
      auto it = size_ev.find(f.url);
      if (it != size_ev.end()) {
        out.push_back({f.url, it->second + "; " + f.detail});
        // Erasing a page once its size is joined leaves in the map just the large pages without a
        // lab finding, which are added after the loop. Each page thus gets one finding per source
        // entry and no size is told twice.
        size_ev.erase(it);
      } else {
        out.push_back(std::move(f));
      }
    }
    for (auto& [u, d] : size_ev) out.push_back({u, d});
    // The new result is built completely before it is assigned, so the old count and text can
    // still be read from lab on the right-hand side.
    lab = CheckResult{std::move(out), n_html, lab.pages_not_checkable,
                      "the crawl's page sizes (every page), and Core Web Vitals from " + lab.needs +
                          " (each sampled page stands for its page family)"};
  }

  static bool supported(const Json& A) {
    const Json& reg = at(A, "webmcp-registered-tools");
    if (blank(reg)) return false;
    const std::string m = mode(reg);
    return m != "notApplicable" && m != "error";
  }

  // Like each(), but with the support test in front and without naming broken audits. The reason
  // in `why` is added just when no page could be judged.
  void webmcp(const std::string& aid, const std::string& cid,
              const std::function<Answer(const Json&)>& fn, const std::string& why) {
    std::vector<Finding> out;
    int64_t judged = 0;
    for (const auto& u : ok_) {
      const Json& A = obj(lh(u), "a");
      Answer ev;
      const Json& a = at(A, aid);
      // Support is tested before notApplicable: on a browser without WebMCP a not applicable audit
      // says nothing about the page, so it must not count as a pass.
      if (blank(a) || mode(a) == "error" || !supported(A)) ev = std::nullopt;
      else if (mode(a) == "notApplicable") ev = Eval{""};
      else ev = fn(a);
      if (!ev) continue;
      ++judged;
      finding(out, u, *ev);
    }
    store(cid, CheckResult{std::move(out), judged, static_cast<int64_t>(ok_.size()) - judged + failed_,
                           needs_ + (judged > 0 ? "" : why)});
  }

  void webmcp_rules() {
    std::vector<Json> reg;
    // The entries are copied because the next lh() call replaces the report they come from.
    for (const auto& u : ok_) reg.push_back(at(obj(lh(u), "a"), "webmcp-registered-tools"));
    // all_of is true for an empty list, so without the first test a run with no audited page would
    // claim that Chrome lacks support.
    auto all = [&](auto pred) { return !reg.empty() && std::all_of(reg.begin(), reg.end(), pred); };
    std::string why;
    if (all([](const Json& e) { return !blank(e) && mode(e) == "notApplicable"; }))
      why = " (Chrome on " + std::string(vekra_paths::THIS) +
            " has no WebMCP support, so Lighthouse could not judge it: Lighthouse's webmcp-registered-tools audit "
            "said not applicable)";
    else if (all([](const Json& e) { return blank(e); }))
      why = " (the Lighthouse reports have no webmcp-registered-tools audit: a Lighthouse before 13.5, or imported "
            "reports)";
    else
      why = " (Lighthouse could not run webmcp-registered-tools, or said not applicable, on every sampled page: "
            "WebMCP support is unknown)";
    webmcp("webmcp-form-coverage", "TE-037", [](const Json& a) { return Answer(Eval{rules::form_coverage(a)}); }, why);
    webmcp("webmcp-schema-validity", "TE-043", rules::schema, why);
    // Taken after both webmcp() calls, since storing TE-043 may move the elements of R_ and leave
    // an earlier reference dangling.
    CheckResult& tools = *result("TE-037");
    for (const auto& u : ok_) {
      const Json& t = at(obj(lh(u), "a"), "webmcp-registered-tools");
      if (blank(t)) continue;
      bool many = false;
      for (const auto& w : arr(t, "w"))
        if (core::text::lower(text(w)).find("more than 40") != std::string::npos) many = true;
      if (!many) continue;
      // A page that already has a form coverage finding gets no second one for its number of
      // tools.
      if (std::any_of(tools.findings.begin(), tools.findings.end(), [&](const Finding& f) { return f.url == u; }))
        continue;
      tools.findings.push_back({u, std::to_string(count(t)) +
                                       " WebMCP tools registered, over Lighthouse's recommended 40 (page family " +
                                       fam_[u] + ")"});
    }
  }

  base::Crawl& c_;
  // A vector of pairs and not a map, because the order of the results is the order in which the
  // rules ran.
  std::vector<std::pair<std::string, CheckResult>> R_;
  std::vector<std::string> ok_;
  int64_t failed_ = 0;
  std::map<std::string, std::string> fam_;
  const std::map<std::string, core::Json, std::less<>>* field_ = nullptr;
  std::string needs_;
  std::string held_;
  bool holding_ = false;
  Json report_;
};

}  // namespace

base::GroupResults run(base::Crawl& c) { return Run(c).go(); }

}  // namespace checks::lighthouse
