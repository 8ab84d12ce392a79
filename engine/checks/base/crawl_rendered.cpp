// The crawl object's readers of the `rendered` table: the rendered pages,
// their render records, rendered documents and stored in-page audits.
#include "checks/base/crawl.h"
#include "checks/base/crawl_tables.h"
#include "checks/base/urls.h"
#include "core/errors.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::base {

const std::map<std::string, Crawl::RenderInfo, std::less<>>& Crawl::render_info() {
  auto& T = tables();
  std::call_once(T.rendered_once, [&] {
    // Columns added by later versions read as NULL in an older table.
    auto rows = vekra_crawldb::stages::renders_by_url(table_db());
    if (!rows) return;
    auto& s = *rows;
    Urls rendered, audited;
    std::map<std::string, RenderInfo, std::less<>> info_of;
    std::unordered_set<std::string> elsewhere;
    while (s.step()) {
      auto url = s.text(0);
      RenderInfo info{s.text(1), s.opt_int64(2)};
      if (info.state == "rendered") {
        rendered.add(url);
        if (s.int64(4)) audited.add(url);
      }
      auto final_url = s.text(3);
      if (!final_url.empty() && normalize(final_url) != url) elsewhere.insert(url);
      info_of.emplace_hint(info_of.end(), std::move(url), std::move(info));
    }
    // Kept only once whole: a failed read leaves nothing half-filled for the
    // next attempt.
    T.rendered = std::move(rendered);
    T.audited = std::move(audited);
    T.elsewhere = std::move(elsewhere);
    T.render_info = std::move(info_of);
  });
  return T.render_info;
}

const Crawl::Urls& Crawl::rendered() {
  render_info();
  return tables().rendered;
}

const Crawl::Urls& Crawl::audited() {
  render_info();
  return tables().audited;
}

bool Crawl::sent_elsewhere(std::string_view u) {
  render_info();
  return tables().elsewhere.count(std::string(u)) > 0;
}

core::Json Crawl::audit(std::string_view u) {
  if (!audited().contains(u)) return nullptr;
  const auto text = vekra_crawldb::stages::rendered_audit(table_db(), std::string(u));
  if (!text) return nullptr;
  auto j = core::json::try_parse(*text);
  return j.is_discarded() ? core::Json() : j;
}

DocPtr Crawl::parse_rendered(std::string_view u) {
  if (!rendered().contains(u)) return nullptr;
  std::optional<std::string> html;
  if (auto packed = vekra_crawldb::stages::rendered_body(table_db(), std::string(u)))
    html = vekra_bodies::unpack_frame(*packed);
  if (!html || html->empty()) return nullptr;
  try {
    return std::make_shared<core::html::Document>(vekra_crawl::parse_html(*html, "utf-8"));
  } catch (const core::Error&) {
    return nullptr;
  }
}

const DocPtr& PageView::rendered() {
  if (!rendered_done_) {
    rendered_done_ = true;
    rendered_ = c_.parse_rendered(url());
  }
  return rendered_;
}

DocPtr Crawl::rendered_here(std::string_view u) {
  load_responses();  // page ids are those of the responses
  auto id = id_of(u);
  // A rendered page without a response record has no view: read afresh.
  if (!id) return parse_rendered(u);
  PageView* v = ViewScope::active();
  if (v && &v->crawl() == this) {
    if (v->id() == *id) return v->rendered();
    // Another page during the pass: parsed afresh, kept by nobody.
    return parse_rendered(u);
  }
  return view(*id).rendered();
}

}  // namespace checks::base
