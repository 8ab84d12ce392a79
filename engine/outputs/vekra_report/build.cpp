// The report document: the values derived from the pack, the head with its
// style block, the cover, the Summary, the flag cards, All flags, Changes
// and "How this crawl was made". The document is a list of pieces joined
// without separators.
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_aivis/vekra_aivis.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_report/detail.h"
#include "vekra_report/vekra_report.h"

namespace vekra_report {

namespace {

const Json NONE;

using detail::unset;
const Json& get(const Json& o, const char* key) {
  if (!o.is_object()) return NONE;
  auto it = o.find(key);
  return it == o.end() ? NONE : *it;
}
bool unset(const Json& o, const char* key) { return unset(get(o, key)); }
// A member the report cannot do without.
const Json& need(const Json& o, const char* key, const char* what) {
  const Json& v = get(o, key);
  if (v.is_null()) throw core::Error("KeyError", std::string(what) + " without " + key);
  return v;
}
// A member that, when set, must be a list (or a mapping).
const Json& list_of(const Json& o, const char* key) {
  static const Json empty = Json::array();
  const Json& v = get(o, key);
  if (unset(v)) return empty;
  if (!v.is_array()) throw core::Error("TypeError", std::string(key) + " is not a list");
  return v;
}
std::string text(const Json& o, const char* key) { return unset(o, key) ? "" : text_of(get(o, key)); }
double number(const Json& v) { return v.is_number() ? v.get<double>() : 0; }
int64_t count(size_t n) { return static_cast<int64_t>(n); }

// The URLs of the page records and findings, each text held once and named
// by its number: the page records' URLs first, in their order, so that a
// number below `crawled` is a URL the crawl fetched.
class Urls {
 public:
  uint32_t of(const std::string& u) {
    auto it = number_.find(u);
    if (it != number_.end()) return it->second;
    const auto n = static_cast<uint32_t>(text_.size());
    text_.push_back(u);
    number_.emplace(text_.back(), n);
    return n;
  }
  size_t size() const { return text_.size(); }
  std::vector<std::string> texts(const std::vector<uint32_t>& numbers) const {
    std::vector<std::string> out;
    out.reserve(numbers.size());
    for (uint32_t n : numbers) out.push_back(text_[n]);
    return out;
  }

 private:
  std::deque<std::string> text_;  // a deque: the map's keys view its texts, which never move
  std::unordered_map<std::string_view, uint32_t> number_;
};

// Sets of URL numbers, one at a time: begin() empties the set in constant
// time by moving to a new mark.
class Marks {
 public:
  explicit Marks(size_t n) : mark_(n, 0) {}
  void begin() { ++now_; }
  // True when n was not in the set (and is now).
  bool add(uint32_t n) {
    if (mark_[n] == now_) return false;
    mark_[n] = now_;
    return true;
  }
  bool has(uint32_t n) const { return mark_[n] == now_; }

 private:
  std::vector<uint32_t> mark_;
  uint32_t now_ = 0;
};

// What the findings of one check id hold for the report: whether one is a
// failure, and its URLs (as met during the pass, then each once, in the order
// first met).
struct Flags {
  bool fail = false;
  bool without_url = false;  // a finding without url, an error once the check is reported
  std::vector<uint32_t> urls;
};

struct Issue {
  std::string id, title, cat, rule, source;
  bool fix = false;
  const std::vector<uint32_t>* urls = nullptr;  // its Flags' distinct URLs
  Json judged;
  std::optional<double> clicks;
  std::vector<Issue*> also;
  Issue* dup = nullptr;
  size_t n() const { return urls->size(); }
};

// A whole setting clamped, or the default when unset. A fractional number
// is cut toward zero; a text must hold a whole decimal number.
int64_t limit(const Json& v, int64_t dflt, int64_t lo, int64_t hi, const char* name) {
  int64_t n = dflt;
  if (!unset(v)) {
    if (v.is_boolean()) n = 1;
    else if (v.is_number_integer()) n = v.get<int64_t>();
    else if (v.is_number_unsigned()) n = static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX));
    else if (v.is_number_float() && std::isfinite(v.get<double>())) n = static_cast<int64_t>(std::trunc(std::clamp(v.get<double>(), -1e18, 1e18)));
    else if (v.is_string() && core::text::parse_int(core::text::strip(v.get<std::string>())))
      n = *core::text::parse_int(core::text::strip(v.get<std::string>()));
    else
      throw core::Error("ValueError", std::string("the report setting ") + name + " is not a whole number: " +
                                          core::json::dumps(v));
  }
  return std::clamp(n, lo, hi);
}

// Whole click sums show as whole numbers.
std::string clicks_text(double c) {
  if (std::trunc(c) == c && std::abs(c) < 9e18) return fmt(static_cast<int64_t>(c));
  return core::json::float_repr(c);
}

std::string card(int64_t n, sv label, sv cls) {
  return "<div class=\"card " + std::string(cls) + "\"><b>" + fmt(n) + "</b><span>" + E(label) + "</span></div>";
}

// The style block, one rule set a line as it is written into the document.
// clang-format off
constexpr sv STYLE[] = {
    "; --ink: #1B1D24; --mute: #5E6270; --line: #E3E5EA; --soft: #F5F6F8; --bad: #C4314B; --warn: #B76E00; --ok: #2E7D4F; }",
    "* { box-sizing: border-box } body { margin: 0; font: 10.5pt/1.45 -apple-system, \"Helvetica Neue\", Helvetica, Arial, sans-serif; color: var(--ink) }",
    "h1, h2, h3 { margin: 0; line-height: 1.2 } h2 { font-size: 17pt; margin: 0 0 4mm; padding-bottom: 2mm; border-bottom: 2px solid var(--c) }",
    "h3 { font-size: 11.5pt; margin: 5mm 0 2mm } p { margin: 0 0 3mm } .mute { color: var(--mute) } section { page-break-before: always }",
    ".cover { height: 245mm; display: flex; flex-direction: column; justify-content: space-between; padding: 10mm 0 0 }",
    ".cover .brand { display: flex; align-items: center; gap: 5mm; font-size: 13pt; font-weight: 600 } .cover .brand img { max-height: 18mm; max-width: 60mm }",
    ".cover .mid h1 { font-size: 32pt; letter-spacing: -.5px } .cover .mid .host { font-size: 18pt; color: var(--c); margin-top: 3mm; word-break: break-all }",
    ".cover .meta { border-top: 1px solid var(--line); padding-top: 5mm; display: grid; grid-template-columns: repeat(3, 1fr); gap: 4mm }",
    ".cover .meta b { display: block; font-size: 8pt; text-transform: uppercase; letter-spacing: .6px; color: var(--mute); font-weight: 600 }",
    ".stripe { height: 3mm; background: var(--c); margin: 0 0 8mm }",
    ".cards { display: grid; grid-template-columns: repeat(4, 1fr); gap: 3mm; margin: 0 0 5mm }",
    ".card { border: 1px solid var(--line); border-radius: 2mm; padding: 3mm 3.5mm; background: var(--soft) }",
    ".card b { display: block; font-size: 18pt; line-height: 1.1 } .card span { font-size: 8.5pt; color: var(--mute) }",
    ".card.bad b { color: var(--bad) } .card.warn b { color: var(--warn) }",
    "table { width: 100%; border-collapse: collapse; margin: 0 0 4mm; font-size: 9.5pt } th { text-align: left; font-size: 8pt; text-transform: uppercase; letter-spacing: .5px; color: var(--mute); font-weight: 600; border-bottom: 1px solid var(--ink); padding: 1.5mm 2mm }",
    "td { border-bottom: 1px solid var(--line); padding: 1.6mm 2mm; vertical-align: top } td.n, th.n { text-align: right; white-space: nowrap } tr { page-break-inside: avoid }",
    ".bar { display: inline-block; width: 28mm; height: 2.2mm; background: var(--line); border-radius: 1mm; vertical-align: middle; overflow: hidden } .bar i { display: block; height: 100%; background: var(--c) }",
    ".bar.bad i { background: var(--bad) } .bar.warn i { background: var(--warn) }",
    ".tag { display: inline-block; font-size: 7.5pt; font-weight: 700; padding: .3mm 1.6mm; border-radius: 1mm; letter-spacing: .3px } .tag.fix { background: #FBE7EA; color: var(--bad) } .tag.rev { background: #FFF3DC; color: var(--warn) }",
    ".flag { border: 1px solid var(--line); border-left: 3px solid var(--bad); border-radius: 1.5mm; padding: 3mm 4mm; margin: 0 0 3.5mm; page-break-inside: avoid } .flag.rev { border-left-color: var(--warn) }",
    ".flag .t { display: flex; justify-content: space-between; gap: 4mm; font-weight: 600 } .flag .rule { font-size: 9pt; color: var(--mute); margin: 1.5mm 0 }",
    ".flag ul { margin: 1mm 0 0; padding-left: 4.5mm; font-size: 8.8pt } .flag li { word-break: break-all } .mono { font-family: \"SF Mono\", Menlo, monospace; font-size: 8.5pt }",
    ".note { background: var(--soft); border-radius: 2mm; padding: 3.5mm 4mm; white-space: pre-wrap }",
    ".id { white-space: nowrap }",
    "</style></head><body>",
};
// clang-format on

constexpr std::pair<sv, sv> WORD[] = {
    {"status", "Status code"},       {"redirect_target", "Redirect target"}, {"title", "Title"},
    {"canonical", "Canonical"},      {"canonical_away", "Canonical points away"},
    {"noindex_gained", "Became noindex"}, {"noindex_lost", "No longer noindex"}, {"h1", "H1"},
    {"size", "Size"},
};

const core::regex::Regex& scheme_host() {
  static const core::regex::Regex re("^https?://[^/]+");
  return re;
}

struct Cat {
  std::string name;
  int64_t checks, fix, review, urls;
};

// Everything the sections show, derived once from the pack and the
// settings in one pass over the page records and one over the findings.
struct Values {
  Json spec;
  const Json* d = nullptr;  // the pack's head: every member but the records
  const Json* led = nullptr;
  std::string color, site, host, today, logo;
  Json agency, client, author;
  int64_t npages = 0, answered = 0;
  size_t html_pages = 0, html200 = 0;
  Urls urls;
  std::unordered_map<std::string, Flags> by;  // check id -> its findings
  std::vector<std::unique_ptr<Issue>> store;
  std::vector<Issue*> issues, main_;  // ranked; main_ without the folded records
  bool clicked = false;               // some page carries click data
  size_t folded = 0, fixes = 0, reviews = 0, flagged = 0, flagged_out = 0;
  size_t folded_fixes = 0, folded_reviews = 0;
  std::array<int64_t, 4> status{};
  int64_t other = 0, ran = 0, top = 15, ex = 3;
  std::vector<Cat> cats;
  vekra_aivis::Summary ai;
};

void derive(Values& v, const vekra_pack::Stream& pack, double now) {
  const Json& spec = v.spec;
  const Json& d = pack.head();
  v.d = &d;
  if (!d.is_object()) throw core::Error("TypeError", "the crawl pack is not a mapping");
  // 2. The accent colour.
  static const core::regex::Regex hex6("^#[0-9a-fA-F]{6}$");
  const std::string ctext = text(spec, "color");
  // Exactly seven characters: "$" alone would also let a final line feed through.
  const std::string color = ctext.size() == 7 && hex6.search(ctext) ? ctext : "#2F6FEB";

  // 3. The host.
  const std::string site = text_of(need(d, "site", "the crawl pack"));
  static const core::regex::Regex scheme("^https?://(www\\.)?");
  std::string host = core::text::strip(scheme.sub(site, "", 1), "/");
  if (host.empty()) host = site;

  // 4. Pages: their URLs, the HTML answers of any status and the HTML pages
  // among them that answered 200 (the pages the checks and the rendering
  // section read), the status classes, the pages that answered, click data.
  if (!pack.has_pages()) {
    need(d, "pages", "the crawl pack");
    throw core::Error("TypeError", "the crawl pack's pages is not a list");
  }
  Urls& urls = v.urls;
  std::vector<double> clicks;  // by URL number
  std::vector<bool> has_clicks;
  std::array<int64_t, 4> status{};
  pack.each_page([&](const Json& p) {
    const uint32_t u = urls.of(text_of(need(p, "url", "a page of the crawl pack")));
    ++v.npages;
    if (text(p, "content_type").starts_with("text/html")) {
      ++v.html_pages;
      if (text(p, "status") == "200") ++v.html200;
    }
    // 7. Clicks: a URL's last page record with click data gives its figure.
    if (p.contains("clicks")) {
      if (clicks.size() <= u) {
        clicks.resize(u + 1, 0);
        has_clicks.resize(u + 1, false);
      }
      clicks[u] = number(p["clicks"]);
      has_clicks[u] = true;
      v.clicked = true;
    }
    // 13. Status classes.
    const std::string s = text_of(get(p, "status"));
    if (!s.empty() && s[0] >= '2' && s[0] <= '5') status[s[0] - '2']++;
    // Pages that answered: a page without a status (or with 0) got no response.
    if (!unset(p, "status")) ++v.answered;
    v.ai.page(p);
  });
  const size_t crawled = urls.size();

  // 5. Findings by check.
  if (!pack.has_findings()) {
    const Json& f = get(d, "findings");
    if (!unset(f) && !f.is_array()) throw core::Error("TypeError", "findings is not a list");
  }
  pack.each_finding([&](const Json& f) {
    Flags& x = v.by[text_of(need(f, "check_id", "a finding"))];
    if (get(f, "severity") == "fail") x.fail = true;
    const Json& u = get(f, "url");
    if (u.is_null()) x.without_url = true;
    else x.urls.push_back(urls.of(text_of(u)));
    v.ai.finding(f);
  });
  // Each check's URLs once, in the order first flagged.
  Marks marks(urls.size());
  for (auto& [id, x] : v.by) {
    marks.begin();
    size_t kept = 0;
    for (uint32_t u : x.urls)
      if (marks.add(u)) x.urls[kept++] = u;
    x.urls.resize(kept);
    x.urls.shrink_to_fit();
  }
  const auto& by = v.by;

  // 6. Issue records.
  static const core::regex::Regex remark("\\s*\\([^()]*\\)\\s*$");
  std::vector<std::unique_ptr<Issue>> store;
  std::vector<Issue*> issues;
  const Json& checks = list_of(d, "checks");
  for (const auto& c : checks) {
    auto it = by.find(text(c, "check_id"));
    if (get(c, "check_id").is_null() || it == by.end()) continue;
    auto x = std::make_unique<Issue>();
    x->id = text_of(need(c, "check_id", "a flagged check"));
    x->title = remark.sub(text_of(need(c, "title", "a flagged check")), "", 1);
    if (it->second.without_url) need(NONE, "url", "a finding");
    x->fix = it->second.fail;
    x->urls = &it->second.urls;
    x->judged = unset(c, "pages_judged") ? Json(0) : get(c, "pages_judged");
    x->cat = category(c);
    x->rule = text(c, "acceptance");
    x->source = text(c, "source");
    issues.push_back(x.get());
    store.push_back(std::move(x));
  }

  // 7. Clicks, summed over each check's URLs in the order first flagged.
  if (v.clicked)
    for (Issue* x : issues) {
      double sum = 0;
      for (uint32_t u : *x->urls)
        if (u < clicks.size() && has_clicks[u]) sum += clicks[u];
      x->clicks = sum;
    }

  // 8. Ranking: Must Fix first, then clicks, then URL count.
  std::stable_sort(issues.begin(), issues.end(), [](const Issue* a, const Issue* b) {
    if (a->fix != b->fix) return a->fix;
    const double ca = a->clicks.value_or(0), cb = b->clicks.value_or(0);
    if (ca != cb) return ca > cb;
    return a->n() > b->n();
  });

  // 9, 10. Families and folding.
  std::unordered_map<std::string, size_t> fam;
  for (size_t g = 0; g < SAME.size(); ++g)
    for (const auto& id : SAME[g]) fam[id] = g;
  std::vector<Issue*> kept;
  for (Issue* x : issues) {
    x->also.clear();
    x->dup = nullptr;
    auto g = fam.find(x->id);
    if (g != fam.end()) {
      for (Issue* r : kept) {
        auto rg = fam.find(r->id);
        if (rg == fam.end() || rg->second != g->second || r->fix != x->fix) continue;
        marks.begin();
        for (uint32_t u : *r->urls) marks.add(u);
        if (std::all_of(x->urls->begin(), x->urls->end(), [&](uint32_t u) { return marks.has(u); })) {
          x->dup = r;
          break;
        }
      }
    }
    if (x->dup) x->dup->also.push_back(x);
    else kept.push_back(x);
  }

  // 11. Lists.
  const std::vector<Issue*>& main_ = kept;
  const size_t folded = issues.size() - main_.size();
  size_t fixes = 0, reviews = 0, folded_fixes = 0, folded_reviews = 0;
  for (const Issue* x : main_) (x->fix ? fixes : reviews)++;
  for (const Issue* x : issues)
    if (x->dup) (x->fix ? folded_fixes : folded_reviews)++;

  // 12. URL counters: the flagged URLs the crawl fetched, and the others.
  size_t flagged = 0, flagged_out = 0;
  marks.begin();
  for (const Issue* x : issues)
    for (uint32_t u : *x->urls)
      if (marks.add(u)) (u < crawled ? flagged : flagged_out)++;

  const int64_t other = v.npages - status[0] - status[1] - status[2] - status[3];

  // 14. Checks that judged pages: every check but those that could judge
  // none (could not, or do not apply), and any check that flagged a URL.
  int64_t ran = 0;
  std::unordered_map<std::string, int64_t> ran_in;  // category -> checks that ran
  std::vector<std::string> seen_cats;               // categories in first-seen order
  for (const auto& c : checks) {
    const Json& st = get(c, "state");
    if ((st == "cant" || st == "na") && !by.count(text(c, "check_id"))) continue;
    ++ran;
    const std::string cat = category(c);
    if (ran_in[cat]++ == 0) seen_cats.push_back(cat);
  }

  // 15. The category table: the checks that ran and every flagged check (a
  // folded one too, as the screens count a category's checks), both by the
  // one category function, so that a row's checks hold its flagged checks
  // and the column adds up to the checks that ran. The library's order
  // first, then any other category in the order met, then "Other".
  std::vector<Cat> cats;
  std::vector<std::string> names;
  for (const auto& n : LIB_ORDER()) {
    std::string shown = n;
    for (const auto& [k, val] : SHOWN)
      if (k == n) shown = std::string(val);
    if (shown != "Other" && std::find(names.begin(), names.end(), shown) == names.end()) names.push_back(shown);
  }
  for (const Issue* x : issues) seen_cats.push_back(x->cat);
  for (const auto& n : seen_cats)
    if (n != "Other" && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  names.emplace_back("Other");
  for (const auto& name : names) {
    const auto hit = ran_in.find(name);
    const int64_t cs = hit == ran_in.end() ? 0 : hit->second;
    std::vector<const Issue*> ix;
    for (const Issue* x : issues)
      if (x->cat == name) ix.push_back(x);
    if (cs == 0 && ix.empty()) continue;
    Cat row{name, cs, 0, 0, 0};
    marks.begin();
    for (const Issue* x : ix) {
      (x->fix ? row.fix : row.review)++;
      for (uint32_t u : *x->urls) row.urls += marks.add(u) ? 1 : 0;
    }
    cats.push_back(std::move(row));
  }

  // 16. Limits.
  const int64_t top = limit(get(spec, "top"), 15, 1, 50, "top");
  const int64_t ex = limit(get(spec, "examples"), 3, 0, 10, "examples");

  // 18. The report date.
  std::string today = core::time::chicago_stamp(now, "%B %d, %Y");
  today = core::text::join(core::text::split(today, " 0"), " ");

  // 19, 20. Names and the logo.
  const Json agency = unset(spec, "agency") ? Json("") : get(spec, "agency");
  const Json client = unset(spec, "client") ? Json("") : get(spec, "client");
  const Json author = unset(spec, "by") ? Json("") : get(spec, "by");
  const std::string logo = logo_uri(text(spec, "logo"));

  const Json& led = need(d, "ledger", "the crawl pack");
  if (!led.is_object()) throw core::Error("TypeError", "the crawl pack's ledger is not a mapping");

  v.led = &led;
  v.color = color;
  v.site = site;
  v.host = host;
  v.today = today;
  v.logo = logo;
  v.agency = agency;
  v.client = client;
  v.author = author;
  v.store = std::move(store);
  v.issues = issues;
  v.main_ = main_;
  v.folded = folded;
  v.fixes = fixes;
  v.reviews = reviews;
  v.folded_fixes = folded_fixes;
  v.folded_reviews = folded_reviews;
  v.flagged = flagged;
  v.flagged_out = flagged_out;
  v.status = status;
  v.other = other;
  v.ran = ran;
  v.top = top;
  v.ex = ex;
  v.cats = std::move(cats);
}

// The head with the style block, and the cover page.
std::string head_and_cover(const Values& v) {
  const std::string& host = v.host;
  const std::string& color = v.color;
  const std::string& logo = v.logo;
  const std::string& today = v.today;
  const Json &d = *v.d, &agency = v.agency, &client = v.client, &author = v.author;
  std::vector<std::string> h;
  // 22. The head.
  {
    std::string head = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>SEO audit of " + E(host) +
                       "</title><style>\n    :root { --c: " + color;
    bool first = true;
    for (sv line : STYLE) {
      if (!first) head += "\n    ";
      head += line;
      first = false;
    }
    h.push_back(std::move(head));
  }

  // 23. The partial-crawl note.
  std::string partial;
  if (!unset(d, "stopped"))
    partial = "<p class=\"note\" style=\"margin-top:5mm\"><b>Partial crawl.</b> This crawl was stopped before the end: "
              "its numbers cover the " +
              fmt(v.npages) + " URLs fetched, not the full site.</p>";
  if (const Json& failed = get(d, "failed_step"); failed.is_object())
    partial +=
        "<p class=\"note\" style=\"margin-top:5mm\"><b>Step not finished.</b> " + E(get(failed, "said")) + "</p>";

  // 24. The cover.
  {
    std::string s = "<div class=\"cover\"><div class=\"brand\">";
    if (!logo.empty()) s += "<img src=\"" + logo + "\" alt=\"\">";
    if (!unset(agency)) s += E(agency);
    s += "</div>\n    <div class=\"mid\"><div class=\"stripe\" style=\"width:22mm\"></div><h1>Technical SEO Audit</h1>"
         "<div class=\"host\">" + E(host) + "</div>\n    <p class=\"mute\" style=\"margin-top:4mm\">Crawled " +
         E(get(d, "fetched_on")) + "</p>" + partial +
         "\n    <p class=\"note\" style=\"margin-top:5mm\"><b>About this report.</b> Automated analysis by Vekra SEO "
         "Platform of the crawl above: what the crawler fetched, and what Vekra's checks flag in it. Suggestions to "
         "review before applying: Vekra sees the pages, not the business behind them. It is not a prediction of "
         "rankings or traffic.</p></div>\n    <div class=\"meta\"><div><b>Prepared for</b>";
    s += unset(client) ? E(host) : E(client);
    s += "</div>";
    if (!unset(author) || !unset(agency)) s += "<div><b>Prepared by</b>" + (unset(author) ? E(agency) : E(author)) + "</div>";
    s += "<div><b>Date</b>" + E(today) + "</div></div></div>";
    h.push_back(std::move(s));
  }

  std::string out;
  for (const auto& p : h) out += p;
  return out;
}

// The Summary: the crawl in figures, cards, the flagged share and the categories.
std::string summary(const Values& v) {
  const Json &d = *v.d, &spec = v.spec, &led = *v.led;
  const int64_t npages = v.npages;
  const size_t html_pages = v.html_pages, html200 = v.html200, folded = v.folded, fixes = v.fixes, reviews = v.reviews;
  const size_t flagged = v.flagged, flagged_out = v.flagged_out;
  const auto& status = v.status;
  const int64_t other = v.other, ran = v.ran;
  const auto& cats = v.cats;
  std::vector<std::string> h;
  // A check card counts every flagged check of its priority, as the screens
  // and the workbook do; when some of them are listed with an alike check,
  // the label says how many.
  const auto alike = [](const std::string& label, size_t n) {
    return n ? label + " (" + std::to_string(n) + " listed with an alike check)" : label;
  };
  // ---- Summary ----
  h.push_back("<section><h2>Summary</h2>");
  {
    std::string start = unset(led, "start") ? text_of(need(d, "site", "the crawl pack")) : text_of(get(led, "start"));
    std::string s = "<p>The crawl started at <span class=\"mono\">" + E(start) + "</span> and reached " + fmt(npages) +
                    " URLs, " + fmt(count(html_pages)) + " of them HTML, " + fmt(count(html200)) +
                    " of those HTML pages that answered 200. " + fmt(ran) + " checks judged its pages; " +
                    fmt(count(fixes)) + " flag URLs to fix and " + fmt(count(reviews)) + " flag URLs to review.";
    if (folded)
      s += " " + fmt(count(folded)) + " more check" + (folded == 1 ? "" : "s") + " flag" + (folded == 1 ? "s" : "") +
           " the same problem on URLs one of these already flags: listed with it, counted once.";
    h.push_back(s + "</p>");
  }
  h.push_back("<div class=\"cards\">" + card(npages, "URLs crawled", "") +
              card(count(html200), "HTML pages (200)", "") +
              card(count(fixes + v.folded_fixes), alike("Must Fix checks", v.folded_fixes), fixes ? "bad" : "") +
              card(count(reviews + v.folded_reviews), alike("Review checks", v.folded_reviews), reviews ? "warn" : "") +
              "</div>");
  h.push_back("<div class=\"cards\">" + card(status[0], "Success (2xx)", "") +
              card(status[1], "Redirection (3xx)", status[1] ? "warn" : "") +
              card(status[2], "Client error (4xx)", status[2] ? "bad" : "") +
              card(status[3] + other, "Server error (5xx) or no response", status[3] + other ? "bad" : "") + "</div>");
  {
    std::string s = "<p>" + fmt(count(flagged)) + " of " + fmt(npages) + " URLs (" +
                    E(pct(static_cast<double>(flagged), static_cast<double>(npages))) + ") carry at least one flag.";
    if (flagged_out)
      s += " " + fmt(count(flagged_out)) + " more flagged URL" + (flagged_out == 1 ? "" : "s") +
           ", link or canonical targets, " + (flagged_out == 1 ? "was" : "were") + " not fetched by the crawl.";
    h.push_back(s + "</p>");
  }
  {
    std::string s =
        "<h3>Flags by category</h3><table><tr><th>Category</th><th class=\"n\">Checks judging</th><th "
        "class=\"n\">To fix</th><th class=\"n\">To review</th><th class=\"n\">URLs flagged</th><th></th></tr>";
    for (const auto& c : cats) {
      s += "<tr><td>" + E(c.name);
      for (int64_t n : {c.checks, c.fix, c.review, c.urls}) s += "</td><td class=\"n\">" + fmt(n);
      s += "</td><td>" + bar(static_cast<double>(c.urls), static_cast<double>(npages),
                             c.fix ? "bad" : c.review ? "warn" : "") +
           "</td></tr>";
    }
    h.push_back(s + "</table>");
  }
  if (!unset(spec, "notes")) h.push_back("<h3>Notes</h3><div class=\"note\">" + E(get(spec, "notes")) + "</div>");
  h.push_back("</section>");

  std::string out;
  for (const auto& p : h) out += p;
  return out;
}

// "Flags to fix first" and, when more checks flagged than it shows, "All flags".
std::string flag_sections(const Values& v) {
  const auto& main_ = v.main_;
  const auto& issues = v.issues;
  const int64_t top = v.top, ex = v.ex;
  std::vector<std::string> h;
  // ---- Flags to fix first ----
  const int64_t shown = std::min<int64_t>(top, count(main_.size()));
  h.push_back("<section><h2>Flags to fix first</h2><p class=\"mute\">The " + std::to_string(shown) + " checks " +
              (!v.clicked ? "that flag the most URLs" : "whose flagged pages get the most Search Console clicks") +
              ", Must Fix before Review. Each names its rule and up to " + std::to_string(ex) + " example URLs.</p>");
  auto level = [](const Issue* x) { return std::pair<std::string, std::string>{x->fix ? "fix" : "rev", x->fix ? "MUST FIX" : "REVIEW"}; };
  for (int64_t i = 0; i < shown; ++i) {
    const Issue* x = main_[static_cast<size_t>(i)];
    auto [k, tag] = level(x);
    std::string s = "<div class=\"flag " + k + "\"><div class=\"t\"><span>" + E(x->title) +
                    "</span><span class=\"tag " + k + "\">" + tag +
                    "</span></div><div class=\"rule\"><span class=\"id\">" + E(x->id) + "</span> \u00b7 " + E(x->cat) +
                    " \u00b7 " + fmt(count(x->n())) + " of " + fmt(x->judged) + " URLs checked (" +
                    E(pct(static_cast<double>(x->n()), number(x->judged))) + ")";
    if (x->clicks) s += " \u00b7 " + clicks_text(*x->clicks) + " Google Search Console clicks on these pages";
    s += "</div>";
    if (!x->rule.empty()) s += "<div class=\"rule\">" + E(core::text::cut(x->rule, 400)) + "</div>";
    if (!x->also.empty()) {
      std::vector<std::string> parts;
      for (const Issue* y : x->also)
        parts.push_back(E(y->id) + " " + E(y->title) + " (" +
                        (y->n() == x->n() ? std::string("the same URLs") : fmt(count(y->n())) + " of these URLs") +
                        ")");
      s += "<div class=\"rule\">Also flagged: " + core::text::join(parts, "; ") + "</div>";
    }
    if (ex != 0) {
      s += "<ul>";
      for (const auto& u : examples(v.urls.texts(*x->urls), static_cast<long>(ex)))
        s += "<li><span class=mono>" + E(short_url(path_of(u))) + "</span></li>";
      s += "</ul>";
    }
    h.push_back(s + "</div>");
  }
  if (issues.empty()) h.push_back("<p>No check flagged a URL in this crawl.</p>");
  h.push_back("</section>");

  // ---- All flags ----
  if (count(issues.size()) > top) {
    std::string s = "<section><h2>All flags</h2><table><tr><th>ID</th><th>Check</th><th>Category</th><th></th><th "
                    "class=\"n\">URLs</th><th class=\"n\">Share</th></tr>";
    for (const Issue* x : issues) {
      auto [k, tag] = level(x);
      s += "<tr><td class=\"mono id\">" + E(x->id) + "</td><td>" + E(x->title);
      if (x->dup) s += " <span class=\"mute\">(listed with " + E(x->dup->id) + ")</span>";
      s += "</td><td>" + E(x->cat) + "</td><td><span class=\"tag " + k + "\">" + tag + "</span></td><td class=\"n\">" +
           fmt(count(x->n())) + "</td><td class=\"n\">" + E(pct(static_cast<double>(x->n()), number(x->judged))) +
           "</td></tr>";
    }
    h.push_back(s + "</table></section>");
  }

  std::string out;
  for (const auto& p : h) out += p;
  return out;
}

// "Changes since the crawl before", when the pack compares with one.
std::string changes_section(const Values& v) {
  const Json& d = *v.d;
  std::vector<std::string> h;
  // ---- Changes since the crawl before ----
  const Json& ch = get(d, "changes");
  if (!unset(ch)) {
    if (!ch.is_object()) throw core::Error("TypeError", "the crawl pack's changes is not a mapping");
    const Json& changed = get(ch, "changed");
    const Json& fresh = get(ch, "new");
    if (!unset(changed) && !changed.is_object()) throw core::Error("TypeError", "changes.changed is not a mapping");
    if (!unset(fresh) && !fresh.is_array()) throw core::Error("TypeError", "changes.new is not a list");
    if (!unset(changed) || !unset(fresh)) {
      std::vector<std::pair<std::string, int64_t>> kinds;
      if (!unset(changed))
        for (const auto& [u, rules] : changed.items()) {
          if (!rules.is_array()) throw core::Error("TypeError", "the changes of " + u + " are not a list");
          for (const auto& r : rules) {
            const std::string kind = text_of(r);
            auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& e) { return e.first == kind; });
            if (it == kinds.end()) kinds.emplace_back(kind, 1);
            else it->second++;
          }
        }
      std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      std::string s = "<section><h2>Changes since the crawl before</h2><p>Compared with the crawl of " +
                      E(get(ch, "compared_with")) + ": " + fmt(count(unset(changed) ? 0 : changed.size())) +
                      " URLs changed and " + fmt(count(unset(fresh) ? 0 : fresh.size())) +
                      " are new.</p><table><tr><th>Change</th><th class=\"n\">URLs</th></tr>";
      for (const auto& [kind, n] : kinds) {
        std::string label = kind;
        for (const auto& [k, v] : WORD)
          if (k == kind) label = std::string(v);
        s += "<tr><td>" + E(label) + "</td><td class=\"n\">" + fmt(n) + "</td></tr>";
      }
      h.push_back(s + "</table></section>");
    }
  }

  std::string out;
  for (const auto& p : h) out += p;
  return out;
}

// "How this crawl was made".
std::string how_made(const Values& v) {
  const Json &d = *v.d, &led = *v.led;
  const std::string& site = v.site;
  const std::string& today = v.today;
  const int64_t ran = v.ran;
  std::vector<std::string> h;
  // ---- How this crawl was made ----
  {
    const Json& st = get(d, "rendering");
    if (!unset(st) && !st.is_object()) throw core::Error("TypeError", "the crawl pack's rendering is not a mapping");
    std::string mode_key = unset(led, "mode") ? text(d, "mode") : text(led, "mode");
    std::string mode = mode_key == "full"   ? "Spider (follow links)"
                       : mode_key == "list" ? "List mode"
                                            : text(led, "mode");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Start URL", unset(led, "start") ? site : text(led, "start")},
        {"User agent", text(led, "user_agent")},
        {"Crawl mode", mode},
        {"Crawled", text_of(get(d, "fetched_on"))},
        {"URLs with a response", fmt(v.answered)},
        {"JavaScript rendering",
         !unset(st, "on") ? fmt(unset(st, "pages") ? Json(0) : get(st, "pages")) + " pages rendered with Chrome"
                          : "Off: the raw HTML was checked"},
        {"Checks that judged pages", fmt(ran)},
        {"Report made", today + " with Vekra SEO Platform"},
    };
    std::string s = "<section><h2>How this crawl was made</h2><table>";
    for (const auto& [label, value] : rows)
      s += "<tr><td style=\"width:45mm\" class=\"mute\">" + E(label) + "</td><td>" + E(value) + "</td></tr>";
    // Page records without an address were left out of the pack's pages.
    const Json& no_url = get(d, "pages_without_url");
    const int64_t left_out = no_url.is_number_integer() ? no_url.get<int64_t>() : 0;
    if (left_out > 0)
      s += "<tr><td class=\"mute\">Left out</td><td>" +
           E(fmt(left_out) + (left_out == 1 ? " page record without an address" : " page records without an address")) +
           "</td></tr>";
    h.push_back(s + "</table><p class=\"mute\">Every number in this report was measured by the crawl. Each check "
                    "follows a published rule: its source is listed with the check in Vekra SEO Platform.</p></section>");
  }
  std::string out;
  for (const auto& p : h) out += p;
  return out;
}

}  // namespace

std::string path_of(sv u) {
  std::string p = scheme_host().sub(u, "", 1);
  return p.empty() ? "/" : p;
}

std::string bar(double v, double of, sv cls) {
  std::string w = "0.0";
  if (of != 0 && !std::isnan(of)) w = ::fmt::format("{:.1f}", v / of * 100);
  return "<span class=\"bar " + std::string(cls) + "\"><i style=\"width:" + w + "%\"></i></span>";
}

Report build(const std::string& run, const Json& spec, const Packer& pack, double now) {
  Values v;
  v.spec = spec.is_object() ? spec : Json::object();
  const vekra_pack::Stream stream = pack(run);
  derive(v, stream, now);
  Report r;
  r.html = head_and_cover(v) + summary(v) + aivis_section(v.ai.finish(*v.d)) + flag_sections(v) + changes_section(v) +
           how_made(v) + "</body></html>";
  r.facts = Json::object();
  r.facts["host"] = v.host;
  r.facts["issues"] = count(v.issues.size());
  r.facts["agency"] = v.agency.is_string() ? v.agency : Json(text_of(v.agency));
  r.facts["color"] = v.color;
  return r;
}

}  // namespace vekra_report
