// SE-022: the Search Console Security issues and Manual actions reports have
// no programming interface, so every crawl hands them to a person.
#include "checks/base/base.h"
#include "checks/security/security.h"
#include "core/text.h"

namespace checks::security {

namespace tx = core::text;

namespace {

// Every byte except ASCII letters, digits and "_.-~" as %XX.
std::string encode_all(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so both hex indexes stay within 0 to 15.
  // A slash, 0x2F, becomes %2F.
  for (unsigned char ch : s) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
        ch == '.' || ch == '-' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

}  // namespace

// Nothing is measured here: each call returns exactly one finding, placed on the start page, with
// links built from the source_gsc setting.
base::CheckResult search_console_reports(base::Crawl& c) {
  std::string page = base::normalize(c.start());
  // A start address that normalises to nothing is shown as it was given.
  if (page.empty()) page = c.start();
  const std::string gsc = c.setting("source_gsc").value_or(std::string());
  std::string property;
  // The property is the trimmed text before the first comma. A missing setting, or one beginning
  // with "not connected", leaves it empty; the links then carry no query and the wording asks for
  // each verified property. For "sc-domain:example.com, x" the query is
  // "?resource_id=sc-domain%3Aexample.com".
  if (!gsc.empty() && gsc.rfind("not connected", 0) != 0) property = tx::strip(tx::split(gsc, ",", 1)[0]);
  const std::string query = property.empty() ? std::string() : "?resource_id=" + encode_all(property);
  const std::string base(SEARCH_CONSOLE);
  const std::string issues = base + "/search-console/security-issues" + query;
  const std::string actions = base + "/search-console/manual-actions" + query;
  const std::string to = property.empty()
                             ? std::string("each verified property of the site (the domain property and its key "
                                           "subdomains)")
                             : "property " + property;
  base::CheckResult r;
  r.findings.push_back(
      {page, "open and read by hand for " + to + ": Security issues " + issues + " and Manual actions " + actions +
                 "; both must say \"No issues detected\" (Google's words). The Search Console API has no endpoint "
                 "for either report, so Vekra cannot read them"});
  r.pages_judged = 1;
  r.pages_not_checkable = 0;
  // The needs text names the property when there is one and otherwise suggests connecting Google.
  r.needs = "Search Console's Security issues and Manual actions reports (no API for them: read by hand" +
            (property.empty() ? std::string("; connect Google to name the property") : ", " + to) + ")";
  return r;
}

}  // namespace checks::security
