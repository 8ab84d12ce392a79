// The pages' template fingerprints, found in the page pass from the tree the
// groups read, so that the tickets step need not parse every page again.
#include <any>
#include <memory>
#include <string>
#include <unordered_map>

#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

namespace {

using checks::base::Collector;
using checks::base::PageView;
using checks::base::UrlId;
using vekra_templates::Fingerprint;

class FingerprintCollector : public Collector {
 public:
  explicit FingerprintCollector(PageFingerprints& out) : out_(out) {}

  // As the tickets step reads a page: "not-fetched" without a response,
  // "no-body" without a stored body, "unparsed" without a parsed document
  // (an empty or non-HTML body, or one that does not parse), else the
  // document's own.
  std::any compute(PageView& v) override {
    const std::string& u = v.url();
    if (!v.crawl().resp(v.id())) return vekra_templates::template_of_page(u, false, false, nullptr);
    if (!v.raw()) return vekra_templates::template_of_page(u, true, false, nullptr);
    const auto& d = v.doc();
    Fingerprint fp = vekra_templates::template_of_doc(u, d.get());
    // The name under the key the groups that name a page's template keep it
    // by (checks::base::per_document of the raw tree), so the page's
    // skeleton is walked once.
    if (d) v.cache<std::string>("vekra_templates:name:raw", [&] { return fp.name; });
    return fp;
  }

  void commit(UrlId id, std::any&& value) override {
    auto fp = std::any_cast<Fingerprint&&>(std::move(value));
    std::string key = fp.name;
    key += '\0';
    key += fp.hash;
    auto [it, fresh] = at_.try_emplace(std::move(key), static_cast<uint32_t>(out_.distinct.size()));
    if (fresh) out_.distinct.push_back(std::move(fp));
    out_.pages.emplace_back(id, it->second);
  }

 private:
  PageFingerprints& out_;
  std::unordered_map<std::string, uint32_t> at_;  // name NUL hash -> place in distinct
};

}  // namespace

void collect_fingerprints(Crawl& crawl, PageFingerprints& out) {
  out = PageFingerprints{};
  checks::base::detail::add_collector(crawl, std::make_shared<FingerprintCollector>(out), crawl.html());
}

}  // namespace vekra_checks
