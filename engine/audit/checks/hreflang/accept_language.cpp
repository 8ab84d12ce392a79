// The reading of the crawl's Accept-Language probes: does a URL answer
// differently by the visitor's language?
#include <map>

#include "checks/hreflang/hreflang.h"
#include "core/text.h"

namespace checks::hreflang {

namespace {

constexpr std::string_view PREFIX = "accept-language ";

// Empty when the probe kept no body or no lang was found in it. The caller takes empty as unknown,
// so it never counts as a difference.
std::string lang_of(const base::Crawl::Probe& p) {
  if (!p.body) return {};
  auto m = HTML_LANG().search(*p.body);
  return m ? core::text::lower(m->view(1)) : std::string();
}

// Rounds negative values away from zero, so that a status of -1 gives class -1 and not class 0,
// which plain division would give. 301 and 302 both give 3.
int64_t status_class(int64_t s) { return s >= 0 ? s / 100 : -((-s + 99) / 100); }

std::string answer(const base::Crawl::Probe& p) {
  std::string s = std::to_string(p.status.value_or(0));
  if (p.redirect_to && !p.redirect_to->empty()) s += " to " + *p.redirect_to;
  return s;
}

std::string primary(const std::string& l) { return l.substr(0, l.find('-')); }

}  // namespace

std::optional<base::CheckResult> accept_language(base::Crawl& c) {
  std::map<std::string, std::map<std::string, const base::Crawl::Probe*>> by;
  // The map holds pointers to the probes, not copies, so the probes must stay where they are until
  // the last row is read. A later probe of the same URL and language replaces an earlier one.
  for (const auto& p : c.probes())
    if (p.purpose.rfind(PREFIX, 0) == 0) by[p.url][p.purpose.substr(PREFIX.size())] = &p;
  if (by.empty()) return std::nullopt;
  base::CheckResult r;
  for (const auto& [u, rows] : by) {
    auto b = rows.find("none");
    // Every comparison is made against the "none" row, so a URL whose "none" probe is absent or
    // got no status cannot be judged.
    if (b == rows.end() || b->second->status.value_or(0) == 0) {
      ++r.pages_not_checkable;
      continue;
    }
    ++r.pages_judged;
    const base::Crawl::Probe& base = *b->second;
    std::vector<std::string> diff;
    for (const auto& [l, pp] : rows) {
      const base::Crawl::Probe& p = *pp;
      // Past this line both statuses are known to be set, which the dereferences below rely on.
      if (l == "none" || p.status.value_or(0) == 0) continue;
      // Only the class of the status counts: 200 against 204 is no difference, nor is 301 against
      // 302 to the same target. When this test hits, the lang comparison is skipped, so each
      // language adds at most one entry.
      if (p.redirect_to.value_or("") != base.redirect_to.value_or("") ||
          status_class(*p.status) != status_class(*base.status)) {
        diff.push_back("Accept-Language " + l + ": " + answer(p) + ", with none: " + answer(base));
        continue;
      }
      const std::string lp = lang_of(p), lb = lang_of(base);
      // en-us against en-gb passes, since both have the primary part "en".
      if (!lp.empty() && !lb.empty() && primary(lp) != primary(lb))
        diff.push_back("Accept-Language " + l + ": html lang " + lp + ", with none: html lang " + lb);
    }
    if (diff.empty()) continue;
    std::string text =
        "the answer changes with the visitor's language at one URL, and Googlebot sends no Accept-Language: " +
        diff[0] + (diff.size() > 1 ? "; " + diff[1] : "");
    // Two differences are spelled out above; with five the text ends in "(+3 more)".
    if (diff.size() >= 3) text += " (+" + std::to_string(diff.size() - 2) + " more)";
    r.findings.push_back(base::Finding{u, std::move(text)});
  }
  std::string summary = c.setting("accept_language").value_or("");
  r.needs = "the crawl's Accept-Language test (" +
            (summary.empty() ? std::string("the home page and its hreflang targets") : summary) + ")";
  return r;
}

}  // namespace checks::hreflang
