// The facts of a page's link elements and their match to the crawl's link
// rows.
#include <deque>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "core/html.h"
#include "core/html_node.h"
#include "core/json_members.h"
#include "core/sqlite_json.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pages/vekra_pages.h"

namespace vekra_pages {

namespace fs = std::filesystem;
using core::Json;

namespace {

// The link's string value with a blank after every br, so that words split
// by a line break stay apart once white space is collapsed.
std::string link_text(core::html::Node a) {
  std::string out;
  core::html::append_text_below(a, out, [&](core::html::Node e) {
    if (e.tag() == "br") out.push_back(' ');
    return true;
  });
  return out;
}

// substr stops at the end of a shorter s, so no length check is needed. The comparison minds case.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

using Facts = std::optional<std::vector<LinkFact>>;

// Matches rows to the link facts of their source page: rows that share a
// source and a target take that page's links to the target one each, in
// document order.
void put(Json& rows, const std::function<std::string(const Json&)>& src_of,
         const std::function<const Facts&(const std::string&)>& facts_of) {
  // Holds pointers into the vectors that facts_of returns, so those must stay in place until the
  // last row is done; both callers keep them in a std::map, whose elements do not move. With two
  // links to /a on a page, the first row for that pair takes the first link, the second row the
  // second, and a third row stays unmarked.
  std::map<std::pair<std::string, std::string>, std::deque<const LinkFact*>> queues;
  for (auto& row : rows) {
    const std::string src = src_of(row);
    const Facts& facts = facts_of(src);
    // Without facts for the source the row keeps what it had and gets no el, pos or path.
    if (!facts) continue;
    const std::string dst = row.value("dst", "");
    auto key = std::make_pair(src, dst);
    auto it = queues.find(key);
    // The queue of a pair is filled once; later rows of the pair go on with what is left in it.
    if (it == queues.end()) {
      std::deque<const LinkFact*> q;
      for (const auto& f : *facts)
        if (f.target == dst) q.push_back(&f);
      it = queues.emplace(std::move(key), std::move(q)).first;
    }
    if (it->second.empty()) continue;
    const LinkFact* f = it->second.front();
    it->second.pop_front();
    // link_facts sets alt only for a link without text that holds an img, so its presence alone
    // tells an image link, even when the alternative text is empty.
    row["el"] = f->alt ? "Image" : "Hyperlink";
    row["pos"] = f->position;
    row["path"] = f->path;
    if (!f->text.empty()) row["anchor"] = f->text;
    else if (f->alt && !f->alt->empty()) row["alt"] = *f->alt;
  }
}

}  // namespace

std::string tidy(std::string_view v, size_t n) {
  // Splitting without a separator drops leading, trailing and repeated white space at once. The
  // cut comes last, so n counts characters of the collapsed text.
  return core::text::cut(core::text::join(core::text::split(v), " "), n);
}
std::string tidy(const Json& v, size_t n) { return tidy(core::json::scalar_text(v), n); }

std::vector<LinkFact> link_facts(const std::string& html, const std::string& page_url) {
  auto doc = core::html::Document::html(html);
  std::string base = page_url;
  auto bases = doc.xpath_strings("//base[@href]/@href");
  if (!bases.empty()) base = core::url::resolve(page_url, core::text::strip(bases.front())).value_or(page_url);
  std::vector<LinkFact> out;
  for (const auto& a : doc.xpath("//a")) {
    const std::string href = core::text::strip(a.get("href").value_or(""));
    if (href.empty() || starts(href, "mailto:") || starts(href, "tel:") || starts(href, "javascript:") ||
        starts(href, "#"))
      continue;
    // put compares target and dst as plain strings, so the link has to be in the crawler's normal
    // form. An address the crawler cannot normalize is dropped here, such as one with JAVASCRIPT:
    // in capitals, which passes the test above.
    auto target = vekra_crawl::normalize(href, base);
    if (!target) continue;
    std::string pos(vekra_crawl::link_position(a));
    // Turns "body" into "Body" by shifting the first letter; this holds only while link_position
    // gives names that begin with a lower-case ASCII letter.
    if (!pos.empty()) pos[0] = static_cast<char>(pos[0] - 'a' + 'A');
    std::string text = tidy(link_text(a), 200);
    // Three states: no value for a link with text or without an image, "" for an image without
    // alternative text, else that text.
    std::optional<std::string> alt;
    if (text.empty()) {
      if (auto img = a.find(".//img")) alt = img.get("alt").value_or("");
    }
    out.push_back(
        LinkFact{std::move(*target), std::move(text), std::move(alt), std::move(pos), core::html::node_path(a)});
  }
  return out;
}

void annotate_links(const std::string& run, core::sqlite::Db& db, const std::string& url, Json& inl, Json& outl,
                    const std::optional<std::string>& source, double budget) {
  for (auto& row : outl) row["dst"] = row.value("url", "");
  std::map<std::string, Facts> cache;
  // Outgoing rows all come from the one page, so the row's url, which equals its dst, can stand
  // for the source in the key. The facts come from the given source text whichever key is asked
  // for.
  put(
      outl, [](const Json& row) { return row.value("url", ""); },
      [&](const std::string& src) -> const Facts& {
        auto it = cache.find(src);
        if (it == cache.end()) {
          Facts f;
          if (source && !source->empty()) {
            try {
              f = link_facts(*source, url);
            } catch (const std::exception&) {
            }
          }
          // A page without source or with unreadable HTML is stored as empty facts, so it is not
          // tried again.
          it = cache.emplace(src, std::move(f)).first;
        }
        return it->second;
      });
  if (inl.empty()) return;
  // Incoming rows turn the roles round: url is the page that links, and the target is the page
  // asked about.
  for (auto& row : inl) row["dst"] = url;
  const fs::path dir(run);
  std::error_code ec;
  if (!fs::exists(dir / vekra_bodies::INDEX, ec) || !fs::exists(dir / vekra_bodies::BODIES, ec)) return;
  vekra_bodies::RawBodies bodies(dir);
  const double start = core::time::monotonic();
  std::map<std::string, Facts> facts;
  // Static because facts_of returns a reference that has to outlive the call.
  static const Facts none;
  put(
      inl, [](const Json& row) { return row.value("url", ""); },
      [&](const std::string& src) -> const Facts& {
        // The cache is asked before the clock, so sources already read still serve their rows
        // after the budget is spent. With a budget of 1.5 seconds a new source met at 1.4 is still
        // read to its end, and one met at 1.6 leaves its row with dst alone.
        if (auto it = facts.find(src); it != facts.end()) return it->second;
        if (core::time::monotonic() - start > budget) return none;
        Facts f;
        auto hash = vekra_crawldb::pages::body_hash(db, src);
        if (hash && !hash->empty()) {
          try {
            if (auto body = bodies.get(*hash)) f = link_facts(core::text::valid_utf8(*body), src);
          } catch (const std::exception&) {
          }
        }
        return facts.emplace(src, std::move(f)).first->second;
      });
}

}  // namespace vekra_pages
