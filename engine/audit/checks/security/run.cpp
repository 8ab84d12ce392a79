// The group's run: the page sets, then one registration per rule in the
// fixed order, with the site-level rules computed on the way.
#include <algorithm>

#include "checks/base/base.h"
#include "checks/redirects/redirects.h"
#include "checks/security/rules.h"
#include "checks/security/security.h"
#include "checks/security/tables.h"
#include "core/text.h"

namespace checks::security {

namespace tx = core::text;

namespace {

// Sorting has to come before unique, which drops only equal neighbours: {b, a, b} becomes {a, b}.
// The page sets built from the result therefore hold each address once, in ascending order.
std::vector<std::string> sorted(const std::vector<std::string>& v) {
  std::vector<std::string> out = v;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A missing response and a response without a status both read as 0, a value outside the ranges
// tested in run(), so neither puts an address into a page set.
int64_t status_of(const std::optional<base::Resp>& r) { return r ? r->status.value_or(0) : 0; }

// The content type as received (letter case kept): the first Content-Type
// header value, else the stored one.
std::string ctype_as_sent(base::Crawl& c, const std::string& u, const base::Resp& r) {
  auto h = c.header(u, "content-type");
  return h.empty() ? std::string(r.ctype) : h[0];
}

// True when the path ends in one of the extensions of CTYPE(), in either letter case: "/APP.JS"
// matches ".js". The size test comes first because the subtraction would wrap round for a path
// shorter than the extension.
bool ends_with_key(const std::string& path) {
  const std::string p = tx::lower(path);
  for (const auto& row : CTYPE())
    if (p.size() >= row.ext.size() && p.compare(p.size() - row.ext.size(), row.ext.size(), row.ext) == 0)
      return true;
  return false;
}

}  // namespace

// The order of the emplace_back calls is the order of the results, so moving a registration
// changes the output. Page sets have to be filled before the line that registers them.
base::GroupResults run(base::Crawl& c) {
  base::GroupResults R;
  R.emplace_back("SE-022", search_console_reports(c));
  const std::vector<std::string> resp = response_urls(c);
  const std::vector<std::string> allhtml = sorted(c.html());
  std::vector<std::string> https_html;
  for (const auto& u : allhtml)
    if (base::is_https(u)) https_html.push_back(u);

  R.emplace_back("SE-001", base::needs_headers(c, allhtml, se001(c), "", true));
  R.emplace_back("SE-002", base::check_pages(c, allhtml, opener(c)));
  R.emplace_back("SE-003", base::check_pages(c, allhtml, sri(c, "//script[@src]", "src", "version-pinned scripts")));
  R.emplace_back("SE-010",
                 base::check_pages(c, allhtml,
                                   sri(c, "//link[contains(translate(@rel,'STYLESHEET','stylesheet'),'stylesheet')]",
                                       "href", "version-pinned style sheets")));
  R.emplace_back("SE-004", base::needs_headers(c, allhtml, leaks(c)));
  R.emplace_back("SE-005", base::needs_headers(c, allhtml, referrer(c), "", true));
  R.emplace_back("SE-006", base::needs_headers(c, https_html, hsts(c)));

  std::vector<std::string> typed, res, redirects;
  for (const auto& u : resp) {
    const auto r = c.resp(u);
    const int64_t st = status_of(r);
    // A status of 200 can come only from a response that is present, so *r is read only when r
    // holds a value.
    if (st == 200 && c.internal(u)) {
      const std::string ct = ctype_as_sent(c, u, *r);
      if (tables().TYPED.search(ct)) typed.push_back(u);
      // An address can enter typed, res, both or neither, as one goes by the declared type and the
      // other by the path. "/app.js" sent as text/plain enters res only.
      if (ends_with_key(base::path_of(u))) res.push_back(u);
    }
    if (st >= 300 && st < 400 && base::is_https(u) && c.internal(u)) redirects.push_back(u);
  }
  R.emplace_back("SE-007", base::needs_headers(c, typed, nosniff(c)));
  R.emplace_back("SE-008", base::needs_headers(c, allhtml, frame(c)));
  R.emplace_back("SE-009", base::needs_headers(c, allhtml, xss(c)));
  R.emplace_back("SE-011", base::needs_headers(c, res, ctype(c)));
  R.emplace_back("SE-014", http_redirects(c, redirects));
  R.emplace_back("SE-016", base::needs_headers(c, allhtml, coop(c)));
  R.emplace_back("SE-017", base::needs_headers(c, allhtml, trusted_types(c), "", true));
  R.emplace_back("SE-001B", base::check_pages(c, https_html, mixed()));
  const std::string own = redirects::site_of(c.root_host());
  R.emplace_back("SE-002B", base::check_pages(c, https_html, http_links(c, own)));

  std::vector<std::string> http_pages;
  // rfind with start position 0 tests the prefix alone, without searching the rest of the address.
  for (const auto& u : allhtml)
    if (u.rfind("http://", 0) == 0 && c.internal(u)) http_pages.push_back(u);
  // The rule also gets the count of HTML pages, so a crawl with no http page still reports how
  // many pages were judged.
  R.emplace_back("SE-003B", http_pages_rule(http_pages, allhtml.size()));
  R.emplace_back("SE-004B", base::check_pages(c, http_pages, password()));
  R.emplace_back("SE-005B", base::check_pages(c, https_html, http_form()));
  R.emplace_back("SE-020", auth_pages(c, resp));
  R.emplace_back("SE-021", http_site(c));
  auto [se012, se013] = tls_rules(c.probes(), c.start(), reference_time(c));
  R.emplace_back("SE-012", std::move(se012));
  R.emplace_back("SE-013", std::move(se013));
  R.emplace_back("UR-001", base::check_pages(c, http_pages, protocol_relative()));
  return R;
}

// The definition is built on the first call and lives until the program ends, so the reference
// stays valid.
const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::security
