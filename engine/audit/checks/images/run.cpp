// The group's run: the page rules in table order, the three file-size rules
// from the resources table and the responses, and the licence rule.
#include <algorithm>

#include "checks/base/base.h"
#include "checks/images/images.h"
#include "checks/images/rules.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::images {

namespace tx = core::text;

namespace {

// The URL's path: after the host, before any query or fragment, not decoded.
std::string raw_path(std::string_view url) {
  std::string_view s = url.substr(0, url.find_first_of("?#"));
  if (auto p = s.find("://"); p != std::string_view::npos) {
    const auto slash = s.find('/', p + 3);
    return slash == std::string_view::npos ? std::string() : std::string(s.substr(slash));
  }
  return std::string(s);
}

// The content type as the server sent it (letter case and parameters kept):
// the first Content-Type header, else the stored type.
std::string sent_type(base::Crawl& c, const std::string& u, const base::Resp& r) {
  auto h = c.header(u, "content-type");
  return h.empty() ? std::string(r.ctype) : tx::strip(h[0]);
}

}  // namespace

// The extension is first looked for at the end of the path, then hints anywhere in the decoded
// URL, query included: /get?f=a%2Ejpg fails the first and passes the second.
bool is_image_url(std::string_view url) {
  const Tables& t = tables();
  const std::string path = raw_path(url);
  if (t.IMAGE_EXT.search(path)) return true;
  const std::string decoded = tx::percent_decode(url);
  return static_cast<bool>(t.IMAGE_HINT.search(decoded));
}

base::GroupResults run(base::Crawl& c) {
  base::GroupResults R;
  std::vector<std::string> allhtml = c.html();
  // unique below removes only neighbouring repeats, so the sort must come first; a page listed
  // twice would otherwise be judged twice.
  std::sort(allhtml.begin(), allhtml.end());
  allhtml.erase(std::unique(allhtml.begin(), allhtml.end()), allhtml.end());
  R.emplace_back("IM-001", base::check_pages(c, allhtml, area_links(c)));
  R.emplace_back("IM-002", base::check_pages(c, allhtml, no_alt()));
  R.emplace_back("IM-003", base::check_pages(c, allhtml, nameless_areas()));
  R.emplace_back("IM-004", base::check_pages(c, allhtml, nameless_buttons()));
  R.emplace_back("IM-005", base::check_pages(c, allhtml, server_maps()));
  R.emplace_back("IM-006", base::check_pages(c, allhtml, uncaptioned()));
  R.emplace_back("IM-007", base::check_pages(c, allhtml, redundant()));
  R.emplace_back("IM-008", base::check_pages(c, allhtml, filename()));
  R.emplace_back("PE-001", base::check_pages(c, allhtml, unsized()));

  std::vector<std::string> referenced;
  // Without the table, referenced stays empty and the file-size rules report nothing over zero
  // judged files.
  if (c.has_table("resources")) {
    auto s = vekra_crawldb::pages::resource_urls(base::read_db(c));
    while (s.step()) referenced.push_back(s.text(0));
  }
  std::sort(referenced.begin(), referenced.end());
  referenced.erase(std::unique(referenced.begin(), referenced.end()), referenced.end());
  std::vector<std::string> judged;
  int64_t unfetched_images = 0, unfetched_gifs = 0;
  for (const auto& u : referenced) {
    const auto r = c.resp(u);
    // No response means there is no size or type to judge: the file is counted as not checkable,
    // by its URL alone.
    if (!r) {
      const std::string path = raw_path(u);
      if (is_image_url(u)) ++unfetched_images;
      const std::string low = tx::lower(path);
      // The size test keeps size() - 4 from wrapping round on a short path.
      if (low.size() >= 4 && low.compare(low.size() - 4, 4, ".gif") == 0) ++unfetched_gifs;
      continue;
    }
    if (r->status.value_or(0) == 200 && sent_type(c, u, *r).rfind("image/", 0) == 0) judged.push_back(u);
  }
  std::string needs = "responses + resources";
  if (unfetched_images > 0) needs += " (images on another host or left out of a sample are not fetched by the crawl)";
  base::CheckResult big, gifs;
  for (const auto& u : judged) {
    // Not tested for absence, as judged holds only URLs that had a response above.
    const auto r = c.resp(u);
    // Exactly 102400 bytes passes; 102401 is reported, though kb rounds it to "100 KB".
    if (r->size <= 102400) continue;
    const std::string ctype = sent_type(c, u, *r);
    big.findings.push_back({u, kb(r->size) + " KB " + ctype});
    if (ctype == "image/gif") gifs.findings.push_back({u, "GIF " + kb(r->size) + " KB"});
  }
  big.pages_judged = gifs.pages_judged = static_cast<int64_t>(judged.size());
  big.pages_not_checkable = unfetched_images;
  gifs.pages_not_checkable = unfetched_gifs;
  big.needs = gifs.needs = needs;
  R.emplace_back("PE-065", big);
  // Both ids carry the same result, so a change to big shows under each.
  R.emplace_back("PE-066", big);
  R.emplace_back("PE-028", gifs);
  R.emplace_back("IM-011", image_license(c, allhtml));
  return R;
}

const base::GroupDef& group() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::images
