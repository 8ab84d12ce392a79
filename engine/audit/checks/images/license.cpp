// IM-011: licence markup of the pages' ImageObject nodes and the rights
// fields (XMP and IPTC) in the heads of the sampled image files.
#include <any>
#include <memory>
#include <utility>

#include "checks/images/images.h"
#include "checks/base/base.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::images {

namespace tx = core::text;
using core::Json;

namespace {

// Any one of these fields makes an ImageObject count as marked; acquireLicensePage is also asked
// for separately in image_objects.
constexpr const char* LICENSE_FIELDS[] = {"license", "acquireLicensePage", "creator", "creditText",
                                          "copyrightNotice"};

// Only no switches the rule off at once. With none, the rule still drops out if no page marks a
// licence; yes and other both keep it running, and yes is also named in the needs text.
enum class Decision { none, no, yes, other };

// licenses_images of decisions.json in the crawl folder.
Decision decision(const std::string& run) {
  Json v;
  try {
    v = core::json::parse(core::fs::read_text(run + "/decisions.json"));
  } catch (const std::exception&) {
    // A missing, unreadable or malformed file is the same as no decision, so the rule falls back
    // on what the pages show.
    return Decision::none;
  }
  if (!v.is_object()) return Decision::none;
  auto it = v.find("licenses_images");
  if (it == v.end() || it->is_null()) return Decision::none;
  const Json& x = *it;
  if (x.is_boolean()) return x.get<bool>() ? Decision::yes : Decision::no;
  // Only a JSON false means no. A zero, like an empty string, array or object below, is a value
  // that was given but settles nothing, hence other.
  if (x.is_number()) return x.get<double>() != 0 ? Decision::yes : Decision::other;
  if (x.is_string() || x.is_array() || x.is_object()) return x.empty() ? Decision::other : Decision::yes;
  return Decision::other;
}

// A field counts only with content: null, "", [] and {} are absent, while a number or a boolean,
// even false, is present.
bool present(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return false;
  if (it->is_string() || it->is_array() || it->is_object()) return !it->empty();
  return true;
}

bool image_object(const Json& o) {
  auto t = o.find("@type");
  if (t == o.end()) return false;
  auto is = [](const Json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    const auto p = s.rfind('/');
    return (p == std::string::npos ? s : s.substr(p + 1)) == "ImageObject";
  };
  if (t->is_array()) {
    for (const auto& e : *t)
      if (is(e)) return true;
    return false;
  }
  return is(*t);
}

// The page's finding text and how many of its image objects mark a licence.
struct PageLicence {
  // Empty when the page has nothing to report, which commit uses to store no finding.
  std::string detail;
  int64_t marked = 0;
};

// Sorts each addressed ImageObject into one of three outcomes: no licence field at all, some field
// but no acquireLicensePage, or complete. The first two are reported with a count and the first
// address; the last two add to marked.
PageLicence image_objects(const base::Document& d) {
  PageLicence out;
  std::vector<std::string> unlicensed, no_page;
  const auto blocks = base::jsonld_blocks(d);
  for (const auto& b : *blocks)
    base::nodes(b.value, [&](const Json& o) {
      if (!image_object(o)) return true;
      const Json* addr = nullptr;
      // A null or empty contentUrl falls back to url. An object left without a usable address is
      // skipped before marked is raised, because the finding could not say which image it means.
      if (auto it = o.find("contentUrl"); it != o.end() && !(it->is_null() || (it->is_string() && it->empty())))
        addr = &*it;
      else if (auto u = o.find("url"); u != o.end())
        addr = &*u;
      if (!addr || !addr->is_string()) return true;
      const std::string a = tx::strip(addr->get_ref<const std::string&>());
      if (a.empty()) return true;
      std::vector<const char*> fields;
      for (const char* k : LICENSE_FIELDS)
        if (present(o, k)) fields.push_back(k);
      if (!fields.empty()) ++out.marked;
      if (fields.empty()) unlicensed.push_back(a);
      else if (!present(o, "acquireLicensePage")) no_page.push_back(a);
      return true;
    });
  std::vector<std::string> parts;
  if (!unlicensed.empty())
    parts.push_back(std::to_string(unlicensed.size()) + " ImageObject" + (unlicensed.size() >= 2 ? "s" : "") +
                    " with contentUrl and no license, acquireLicensePage, creator, creditText or copyrightNotice, "
                    "first " +
                    tx::cut(unlicensed[0], 80));
  if (!no_page.empty())
    parts.push_back(std::to_string(no_page.size()) +
                    " with a license field and no acquireLicensePage (add it where the image can be bought), first " +
                    tx::cut(no_page[0], 80));
  // With two unlicensed objects and one lacking a purchase page, the detail holds both sentences
  // joined by "; ".
  for (size_t i = 0; i < parts.size(); ++i) out.detail += (i ? "; " : "") + parts[i];
  return out;
}

// What IM-011 keeps of the page pass: the pages judged, those that mark a
// licence, and the finding of each page that has one, in ascending URL order
// (the order the pass commits the pages in). Nothing a page beside its
// finding: a map of every page's answer held about 48 bytes a page.
struct Licences {
  // Both are counts of pages: a page with three marked objects adds one to marked.
  int64_t judged = 0, marked = 0;
  std::vector<std::pair<base::UrlId, std::string>> found;
};

// Splits the work by thread: compute only reads its page and returns a value, and commit alone
// touches the shared totals, so they need no lock.
class LicencePass : public base::Collector {
 public:
  explicit LicencePass(std::shared_ptr<Licences> out) : out_(std::move(out)) {}
  std::any compute(base::PageView& v) override {
    const base::DocPtr& d = v.doc();
    // A page without a document yields an empty value, which commit ignores; it then shows up as
    // not checkable through the difference from the list size.
    if (!d) return std::any();
    return std::any(image_objects(*d));
  }
  void commit(base::UrlId id, std::any&& value) override {
    if (!value.has_value()) return;
    PageLicence& p = std::any_cast<PageLicence&>(value);
    ++out_->judged;
    if (p.marked > 0) ++out_->marked;
    if (!p.detail.empty()) out_->found.emplace_back(id, std::move(p.detail));
  }

 private:
  std::shared_ptr<Licences> out_;
};

}  // namespace

std::vector<std::string> file_rights(std::string_view head) {
  using core::regex::BYTES;
  using core::regex::DOTALL;
  using core::regex::Regex;
  // Matches the attribute form and the element form, each only with a value: an empty attribute or
  // an element that closes at once is no statement.
  static const Regex WEB(R"(xmpRights:WebStatement\s*(?:=\s*["'][^"']+|>\s*[^<\s]))", BYTES);
  // DOTALL lets the match run over line breaks between the element and its list item.
  static const Regex RIGHTS_EL(R"(<dc:rights>.*?<rdf:li[^>]*>\s*[^<\s])", BYTES | DOTALL);
  static const Regex RIGHTS_AT(R"(dc:rights\s*=\s*["'][^"']+)", BYTES);
  static const Regex CREATOR_EL(R"(<dc:creator>.*?<rdf:li[^>]*>\s*[^<\s])", BYTES | DOTALL);
  static const Regex CREATOR_AT(R"(dc:creator\s*=\s*["'][^"']+)", BYTES);
  static const Regex CREDIT(R"(photoshop:Credit\s*(?:=\s*["'][^"']+|>\s*[^<\s]))", BYTES);
  auto has = [&](std::string_view marker) { return head.find(marker) != std::string_view::npos; };
  std::vector<std::string> out;
  // This entry has to be pushed first, because image_license looks at f[0] alone to tell whether
  // the statement exists.
  if (WEB.search(head)) out.push_back("Web Statement of Rights");
  if (RIGHTS_EL.search(head) || RIGHTS_AT.search(head) || has(std::string_view("\x1c\x02\x74", 3)))
    out.push_back("copyright notice");
  if (CREATOR_EL.search(head) || CREATOR_AT.search(head) || has(std::string_view("\x1c\x02\x50", 3)))
    out.push_back("creator");
  // The marker bytes are enough and the text after them is not read. A head with only this marker
  // gives the single entry "credit".
  if (CREDIT.search(head) || has(std::string_view("\x1c\x02\x6e", 3))) out.push_back("credit");
  return out;
}

base::ResultValue image_license(base::Crawl& c, const std::vector<std::string>& pages) {
  const Decision dec = decision(c.run);
  // Returning before the collector is registered spares the page pass any work for this rule.
  if (dec == Decision::no) {
    base::CheckResult r;
    r.needs = "not applicable: the site licenses no images (decisions.json beside the crawl, licenses_images: false)";
    return r;
  }
  // Each page's answer is folded in on the committing thread in URL order,
  // so the findings are the same whatever the number of page-pass threads.
  auto kept = std::make_shared<Licences>();
  // Registration has to come before the page pass; the function given to later reads what the pass
  // has left in kept.
  base::detail::add_collector(c, std::make_shared<LicencePass>(kept), pages);
  // The deferred function holds this pointer, so the crawl must outlive it.
  base::Crawl* cp = &c;
  // The rule reads the list's size alone: the URLs are not held to it.
  const auto listed = static_cast<int64_t>(std::set<std::string>(pages.begin(), pages.end()).size());
  return base::later(c, [cp, kept, listed, dec]() -> base::ResultValue {
    base::CheckResult r;
    const int64_t marked_pages = kept->marked;
    // Pages in list order (the pass commits in URL order; the list is sorted).
    for (auto& [id, detail] : kept->found) r.findings.push_back({cp->url_of(id), std::move(detail)});
    // The texts were moved out above, so the function can deliver the page findings only once.
    kept->found = {};
    r.pages_judged = kept->judged;
    r.pages_not_checkable = listed - r.pages_judged;
    // This can be decided only after the whole pass. A fresh result is returned, so findings
    // already gathered are dropped: three pages with unlicensed images and no marked page anywhere
    // report nothing.
    if (dec == Decision::none && marked_pages == 0) {
      base::CheckResult na;
      na.needs =
          "not applicable: no sign the site licenses images (no ImageObject with a license field; decisions.json "
          "beside the crawl, licenses_images: true, makes Vekra check every image)";
      return na;
    }
    // Built before the image files are added to pages_judged below, so the number here is HTML
    // pages alone.
    std::string needs = "ImageObject markup on " + std::to_string(r.pages_judged) + " HTML pages";
    needs += dec == Decision::yes ? std::string(" (the site licenses images: decisions.json)")
                                  : " (" + std::to_string(marked_pages) + " pages mark a license)";
    std::vector<const base::Crawl::Probe*> rows;
    // Other rules' probes share this list, so the purpose text is the filter and must match the
    // one stored with the probe.
    for (const auto& p : cp->probes())
      if (p.purpose == "image license metadata") rows.push_back(&p);
    if (rows.empty()) {
      r.needs = needs + "; the image files' own XMP and IPTC fields were not read (Enable extra requests, then the "
                        "checks again)";
      return r;
    }
    // Sorting by URL makes the order of findings independent of the probe order; stable keeps rows
    // of the same URL as they were.
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->url < b->url; });
    int64_t unread = 0;
    for (const auto* p : rows) {
      // A missing status counts as 0, so it is unread just like an error or an empty body. Such a
      // file gets no finding, since nothing is known of its rights.
      if (p->status.value_or(0) != 200 || !p->body || p->body->empty()) {
        ++unread;
        continue;
      }
      auto f = file_rights(*p->body);
      if (f.empty()) {
        r.findings.push_back(
            {p->url, "the file carries no IPTC or XMP rights: no Web Statement of Rights, copyright notice, creator "
                     "or credit"});
      } else if (f[0] != "Web Statement of Rights") {
        // Names what was found: a head with only the credit marker reads "the file has credit but
        // no IPTC Web Statement of Rights".
        std::string names;
        for (size_t i = 0; i < f.size(); ++i) names += (i ? ", " : "") + f[i];
        r.findings.push_back({p->url, "the file has " + names +
                                          " but no IPTC Web Statement of Rights, the field Google requires for the "
                                          "Licensable badge"});
      }
    }
    // Pages and files share the totals: 50 pages and 12 files, 2 of them unread, give 60 judged
    // and 2 more not checkable.
    r.pages_judged += static_cast<int64_t>(rows.size()) - unread;
    r.pages_not_checkable += unread;
    r.needs = needs + " + the first 256 KB of " + std::to_string(rows.size()) +
              " served image files, one per page group";
    return r;
  });
}

}  // namespace checks::images
