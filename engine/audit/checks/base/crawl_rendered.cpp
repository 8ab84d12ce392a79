// The crawl object's readers of the `rendered` table: the rendered pages,
// their render records, rendered documents and stored in-page audits.
#include "checks/base/crawl.h"
#include "checks/base/crawl_tables.h"
#include "checks/base/urls.h"
#include "core/charset.h"
#include "core/errors.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::base {

const Crawl::UrlMap<Crawl::RenderInfo>& Crawl::render_info() {
  auto& T = tables();
  std::call_once(T.rendered_once, [&] {
    // Columns added by later versions read as NULL in an older table.
    auto rows = vekra_crawldb::stages::renders_by_url(table_db());
    if (!rows) return;
    load_responses();
    auto& s = *rows;
    UrlMap<RenderInfo> info;
    UrlMapReader<RenderInfo> read(*this, info);
    // By row: rendered, audited, rendered elsewhere.
    std::vector<bool> rendered, audited, elsewhere;
    std::string key;  // "state\0console errors"
    while (s.step()) {
      const std::string_view url = s.text_view(0), state = s.text_view(1);
      const std::optional<int64_t> errors = s.opt_int64(2);
      key.assign(state).append(1, '\0').append(errors ? std::to_string(*errors) : "");
      if (!read.add(url, key, [&] { return RenderInfo{std::string(state), errors}; })) continue;
      const bool r = state == "rendered";
      rendered.push_back(r);
      audited.push_back(r && s.int64(4));
      const auto final_url = s.text(3);
      elsewhere.push_back(!final_url.empty() && normalize(final_url) != url);
    }
    if (auto moved = read.finish()) {
      for (auto* bits : {&rendered, &audited, &elsewhere}) {
        std::vector<bool> kept;
        for (uint32_t i : *moved) kept.push_back((*bits)[i]);
        *bits = std::move(kept);
      }
    }
    // Kept only once whole: a failed read leaves nothing half-filled for the
    // next attempt.
    T.render_info = std::move(info);
    const UrlColumn& col = T.render_info.urls();
    auto set_of = [&](UrlSet& out, std::vector<bool>&& in) {
      out.col_ = &col;
      out.crawl_ = this;
      out.n_ = 0;
      out.own_ = false;
      size_t ids = 0;
      for (size_t i = 0; i < in.size(); ++i)
        if (in[i]) {
          ++out.n_;
          if (!col.interned(i)) out.own_ = true;
          else ids = std::max<size_t>(ids, col.id(i) + 1);
        }
      out.by_id_.assign(ids, false);
      for (size_t i = 0; i < in.size(); ++i)
        if (in[i] && col.interned(i)) out.by_id_[col.id(i)] = true;
      out.in_ = std::move(in);
    };
    set_of(T.rendered, std::move(rendered));
    set_of(T.audited, std::move(audited));
    set_of(T.elsewhere, std::move(elsewhere));
  });
  return T.render_info;
}

const Crawl::UrlSet& Crawl::rendered() {
  render_info();
  return tables().rendered;
}

const Crawl::UrlSet& Crawl::audited() {
  render_info();
  return tables().audited;
}

bool Crawl::sent_elsewhere(std::string_view u) {
  render_info();
  return tables().elsewhere.contains(u);
}

core::Json Crawl::audit(std::string_view u) {
  if (!audited().contains(u)) return nullptr;
  const auto text = vekra_crawldb::stages::rendered_audit(table_db(), std::string(u));
  if (!text) return nullptr;
  auto j = core::json::try_parse(*text);
  return j.is_discarded() ? core::Json() : j;
}

std::optional<std::string> Crawl::rendered_html(std::string_view u) {
  if (!rendered().contains(u)) return std::nullopt;
  std::optional<std::string> html;
  if (auto packed = vekra_crawldb::stages::rendered_body(table_db(), std::string(u)))
    html = vekra_bodies::unpack_frame(*packed);
  if (!html || html->empty()) return std::nullopt;
  return html;
}

DocPtr Crawl::parse_rendered_html(const std::string& html) {
  try {
    return std::make_shared<core::html::Document>(vekra_crawl::parse_html(html, "utf-8"));
  } catch (const core::Error&) {
    return nullptr;
  }
}

DocPtr Crawl::parse_rendered(std::string_view u) {
  const auto html = rendered_html(u);
  return html ? parse_rendered_html(*html) : nullptr;
}

const DocPtr& PageView::rendered() {
  ++rendered_asks_;
  if (!rendered_done_) {
    rendered_done_ = true;
    if (const auto html = c_.rendered_html(url())) {
      // A rendered copy of the very bytes of a body read as UTF-8 parses to
      // the same tree as the body (both go to the parser as they stand):
      // the raw tree serves as both, and a large page holds one tree, not
      // two of about ten times its bytes each.
      if (same_as_body(*html)) rendered_ = doc();
      else rendered_ = c_.parse_rendered_html(*html);
    }
  }
  return rendered_;
}

bool PageView::same_as_body(const std::string& html) {
  const auto& b = raw();
  if (!b || *b != html) return false;
  const core::charset::Codec* codec = core::charset::find_codec(encoding());
  return codec && codec->name == "utf-8" && doc() != nullptr;
}

void PageView::release_rendered() {
  // The values first: some hold the tree.
  cache_.clear();
  rendered_.reset();
  rendered_done_ = false;
}

void PageView::release_group_values() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (std::string_view(it->first).starts_with("base:")) ++it;
    else it = cache_.erase(it);
  }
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
