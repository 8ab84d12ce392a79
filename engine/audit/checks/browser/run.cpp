// The browser group's run: every audited HTML page's record read once in the
// page pass, the engine rules, the own-probe rules and TE-047 judged from it
// after the pass, and TE-038 handed to the navigation comparison.
#include <any>
#include <memory>

#include "checks/browser/browser.h"
#include "core/pool.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace checks::browser {

namespace {

using base::CheckResult;
using base::Finding;
using base::UrlId;
using core::Json;

const Json& entry(const Json& rec, std::string_view key) {
  static const Json none;
  auto it = rec.find(std::string(key));
  return it == rec.end() ? none : *it;
}

// What the crawl says about its rendering, for every rule's needs text.
std::string base_needs(base::Crawl& c) {
  const bool rendered = !c.rendered().empty(), audited = !c.audited().empty();
  if (rendered && audited) return "browser audits of rendered pages";
  if (rendered) return "browser audits (this crawl was rendered without them: render it again)";
  auto s = c.setting("render");
  if (s && s->starts_with("skipped")) {
    // The renderer writes "skipped: " and its reason: characters 10 to 120.
    std::string_view v = *s;
    return "a rendered page (" + core::text::cut(v.substr(core::text::cut_offset(v, 9)), 111) + ")";
  }
  return "a rendered page (rendering was off for this crawl)";
}

// The rules judged from the records, in the order of the group's results:
// the engine rules (AXE), the own probes (OWN), then TE-047.
constexpr size_t RULES = AXE.size() + OWN.size() + 1;
constexpr size_t TE047 = RULES - 1;

// One page's record as judged on a worker: whether it broke (and how), whether
// it carries the engine's map, and its findings as (rule, evidence, review).
struct PageAudit {
  bool broken = false, engine = false;
  std::string error;
  struct Hit {
    uint8_t rule;
    bool review;
    std::string evidence;
  };
  std::vector<Hit> hits;
};

PageAudit judge(const Json& rec) {
  PageAudit p;
  const Json& err = entry(rec, "error");
  if (err.is_string() ? !err.get_ref<const std::string&>().empty() : !err.is_null()) {
    p.broken = true;
    p.error = err.is_string() ? err.get<std::string>() : core::json::dumps(err);
    return p;
  }
  const Json& A = entry(rec, "axe");
  p.engine = !A.is_null();
  auto hit = [&](size_t rule, std::string evidence, bool review = false) {
    p.hits.push_back({static_cast<uint8_t>(rule), review, std::move(evidence)});
  };
  if (A.is_object()) {
    for (size_t k = 0; k < AXE.size(); ++k) {
      const Json& e = entry(A, AXE[k].engine);
      if (!e.is_null()) {
        hit(k, "axe-core " + std::string(AXE[k].engine) + ": " + evidence(e));
      } else if (AXE[k].id == "AC-038") {
        const Json& aa = entry(A, "color-contrast");
        if (!aa.is_null()) hit(k, "axe-core color-contrast (below the AA line, so below AAA too): " + evidence(aa));
      }
    }
  }
  for (size_t k = 0; k < OWN.size(); ++k) {
    std::string t = evidence(entry(rec, OWN[k]));
    if (!t.empty()) hit(AXE.size() + k, std::move(t));
  }
  const Json& hard = entry(rec, "TE-047");
  const Json& soft = entry(rec, "TE-047~");
  if (hard.is_object() && !hard.empty()) {
    hit(TE047, evidence(hard, "control"));
  } else if (soft.is_object() && !soft.empty()) {
    hit(TE047, "review: " + evidence(soft, "control"), true);
  }
  return p;
}

// What the pass gathered, page by page in ascending URL order (the order of
// the crawl's HTML pages): the counts, the first error, and each rule's
// findings as page ids beside the numbers of their evidence texts, kept
// once each (the same elements fail on many pages of a site), until the
// rules are resolved.
struct Audits {
  long long judged = 0, broken = 0, looked = 0;
  bool engine_seen = false;
  std::string first_error;
  struct Found {
    std::vector<UrlId> pages;
    std::vector<uint32_t> texts;  // numbers in evidence_texts
    std::vector<bool> review;
  };
  std::array<Found, RULES> found;
  core::text::Pool evidence_texts;

  void add(UrlId id, PageAudit&& p) {
    if (p.broken) {
      if (broken++ == 0) first_error = std::move(p.error);
      return;
    }
    ++judged;
    if (looked < 3) {
      ++looked;
      engine_seen = engine_seen || p.engine;
    }
    for (auto& h : p.hits) {
      Found& f = found[h.rule];
      f.pages.push_back(id);
      f.review.push_back(h.review);
      f.texts.push_back(evidence_texts.add(h.evidence));
    }
  }
  // Puts rule k's findings into out one at a time, so they never stand
  // whole as strings (on a large site a rule may find something on most
  // pages).
  void write(base::Crawl& c, size_t k, base::FindingSink& out) const {
    const Found& f = found[k];
    for (size_t i = 0; i < f.pages.size(); ++i)
      out.put(c.url_of(f.pages[i]), evidence_texts[f.texts[i]],
              f.review[i] ? std::optional<std::string_view>("review") : std::nullopt);
  }
};

// The records are read and judged on the page-pass workers (each reads its
// page's row through its own connection, beside the rendered body the
// navigation comparison reads from the same row) and counted on commit,
// on the one committing thread.
class AuditPass : public base::Collector {
 public:
  AuditPass(base::Crawl& c, std::shared_ptr<Audits> out) : c_(c), out_(std::move(out)) {}
  std::any compute(base::PageView& v) override {
    Json rec = c_.audit(v.url());
    if (!rec.is_object()) rec = Json::object();
    return std::any(judge(rec));
  }
  void commit(UrlId id, std::any&& value) override { out_->add(id, std::any_cast<PageAudit&&>(std::move(value))); }

 private:
  base::Crawl& c_;
  std::shared_ptr<Audits> out_;
};

}  // namespace

base::GroupResults run(base::Crawl& c) {
  const auto& html = c.html();
  const auto& audited = c.audited();
  std::vector<std::string> pages;
  for (const auto& u : html)
    if (audited.contains(u)) pages.push_back(u);
  const std::string needs0 = base_needs(c);

  auto audits = std::make_shared<Audits>();
  auto pass = std::make_shared<AuditPass>(c, audits);
  base::detail::add_collector(c, pass, pages);
  std::vector<std::string>().swap(pages);

  const long long html_n = static_cast<long long>(html.size());
  const bool any_audited = !audited.empty();
  // The needs text and whether the engine ran, known once the pass is over;
  // worked out by the first rule resolved.
  struct Shared {
    bool done = false, no_engine = false;
    std::string needs;
  };
  auto shared = std::make_shared<Shared>();
  auto settle = [audits, shared, needs0, any_audited]() -> const Shared& {
    if (!shared->done) {
      shared->done = true;
      const Audits& a = *audits;
      shared->needs = needs0;
      if (a.broken > 0)
        shared->needs += "; the browser audit broke partway on " + std::to_string(a.broken) + " page" +
                         (a.broken >= 2 ? "s" : "") + ", not checkable there (" + core::text::cut(a.first_error, 100) +
                         ")";
      shared->no_engine = any_audited && a.judged > 0 && !a.engine_seen;
    }
    return *shared;
  };

  base::GroupResults out;
  for (size_t k = 0; k < RULES; ++k) {
    const std::string id(k < AXE.size() ? AXE[k].id : k < TE047 ? OWN[k - AXE.size()] : std::string_view("TE-047"));
    out.emplace_back(id, base::make_written([&c, k, audits, settle, html_n](base::FindingSink& sink) {
                       const Shared& s = settle();
                       CheckResult r;
                       const long long judged = audits->judged;
                       if (k < AXE.size() && s.no_engine) {
                         r.pages_not_checkable = html_n;
                         r.needs = "axe-core (not installed on " + std::string(vekra_paths::THIS) +
                                   ": npm install in tools/, then render again)";
                         return r;
                       }
                       audits->write(c, k, sink);
                       r.pages_judged = judged;
                       r.pages_not_checkable = html_n - judged;
                       r.needs = k < AXE.size() ? s.needs + " (axe-core)" : s.needs;
                       return r;
                     }));
  }
  out.emplace_back("TE-038", layout(c, needs0));
  return out;
}

}  // namespace checks::browser
