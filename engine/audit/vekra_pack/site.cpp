// pack_site: several crawls of one site in one bundle.
#include <algorithm>

#include "core/errors.h"
#include "core/gzip.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_pack/vekra_pack.h"

namespace vekra_pack {

namespace {

// The members of a site bundle before its crawls, named after the host of
// the first crawl's start address.
Json bundle_head(const Json& first) {
  const Json& site = core::json::member(first, "site");
  const std::string host = site.is_string() ? core::url::hostname(site.get<std::string>()) : "";
  if (host.empty())
    throw core::Error("ValueError", "the first crawl's start address names no host, so the bundle has no name");
  Json b = Json::object();
  b["format"] = std::string(FORMAT);
  b["bundle"] = true;
  b["site"] = site;
  b["crawl_id"] = "site-" + host;
  b["packed_on"] = display_time(core::time::now());
  return b;
}

}  // namespace

Packed pack_site(const std::vector<std::string>& runs, const std::vector<std::string>& labels) {
  const size_t n = std::min(runs.size(), labels.size());
  if (n == 0) throw core::Error("IndexError", "a site bundle needs at least one crawl folder with its label");
  Json crawls = Json::array();
  for (size_t i = 0; i < n; ++i) {
    Json doc = pack_document(runs[i]);
    doc["label"] = labels[i];
    crawls.push_back(std::move(doc));
  }
  Json b = bundle_head(crawls[0]);
  b["crawls"] = std::move(crawls);
  return seal_forms(std::move(b));
}

std::string pack_site_gz(const std::vector<std::string>& runs, const std::vector<std::string>& labels,
                         const std::function<void(const Json& crawl)>& each) {
  const size_t n = std::min(runs.size(), labels.size());
  if (n == 0) throw core::Error("IndexError", "a site bundle needs at least one crawl folder with its label");
  core::gzip::Writer gz(9);
  for (size_t i = 0; i < n; ++i) {
    Stream s = Stream::open(runs[i]);
    s.edit_head()["label"] = labels[i];
    if (i == 0) {
      // The bundle's head as pack_site writes it, its "crawls" array left
      // open: the documents follow one by one.
      std::string head = core::json::dumps_compact(bundle_head(s.head()));
      head.pop_back();  // the closing brace
      gz.add(head + ",\"crawls\":[");
    } else {
      gz.add(",");
    }
    // The caller's look at the crawl is counted as its records are written.
    int64_t html = 0;
    if (each)
      s.on_page([&html](Json& page) {
        const Json& status = core::json::member(page, "status");
        const Json& ct = core::json::member(page, "content_type");
        if (status.is_number() && status.get<double>() == 200 && ct.is_string() &&
            ct.get_ref<const std::string&>().find("html") != std::string::npos)
          ++html;
      });
    s.write_compact([&](std::string&& piece) { gz.add(piece); });
    if (each) {
      Json crawl = s.head();
      if (s.has_pages()) {
        crawl["page_count"] = s.page_count();
        crawl["html_count"] = html;
      }
      if (s.has_findings()) crawl["finding_count"] = s.finding_count();
      each(crawl);
    }
  }
  gz.add("]}");
  return gz.finish();
}

}  // namespace vekra_pack
