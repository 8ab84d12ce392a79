// The crawl object's link graph and the link facts of single pages.
//
// The graph holds one node per distinct URL of the links table (a view of
// the crawl's interned URL when it has one, else a string of its own) and the
// rows as pairs of 32-bit node ids, so its size follows the number of rows.

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "checks/base/crawl.h"
#include "checks/base/text.h"
#include "checks/base/urls.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"

namespace checks::base {

namespace {

// Marks a nofollow row in the source id of an inbound pair (node ids stay
// below it: that many distinct URLs would not fit in memory anyway).
constexpr uint32_t NOFOLLOW = 1u << 31;

bool has_word(std::string_view text, std::string_view word) {
  for (const auto& w : core::text::split(core::text::lower(text)))
    if (w == word) return true;
  return false;
}

}  // namespace

struct Crawl::LinkGraph {
  std::once_flag load_once, targets_once, reached_once, partial_once;

  // Node names, by node id: views of the crawl's interned URLs or of `own`.
  std::vector<std::string_view> names;
  std::deque<std::string> own;
  std::unordered_map<std::string_view, uint32_t> index;
  std::vector<char> target;  // node is the target of some row

  // (target, source | NOFOLLOW) of every row whose source is an HTML page
  // and differs from its target; by target, in row order within a target.
  std::vector<std::pair<uint32_t, uint32_t>> in;

  std::vector<std::string_view> targets;
  std::vector<std::string> reached;
  std::string partial;

  uint32_t node(Crawl& c, std::string_view url) {
    if (auto it = index.find(url); it != index.end()) return it->second;
    std::string_view name;
    if (auto id = c.id_of(url))
      name = c.url_of(*id);
    else
      name = own.emplace_back(url);
    auto n = static_cast<uint32_t>(names.size());
    names.push_back(name);
    target.push_back(0);
    index.emplace(name, n);
    return n;
  }

  std::optional<uint32_t> find(std::string_view url) const {
    auto it = index.find(url);
    if (it == index.end()) return std::nullopt;
    return it->second;
  }
};

void Crawl::LinkGraphDrop::operator()(LinkGraph* g) const { delete g; }
Crawl::LinkGraph* Crawl::new_link_graph() { return new LinkGraph(); }

Crawl::LinkGraph& Crawl::graph() {
  LinkGraph& g = *links_;
  std::call_once(g.load_once, [&] {
    load_responses();
    if (!has_links()) return;
    // A connection of the graph's own: the first call may come from any
    // thread, and the shared connection belongs to the main thread.
    auto ldb = core::sqlite::open_ro((std::filesystem::path(run) / "crawl.sqlite").string());
    auto s = ldb.prepare("SELECT src, dst, rel FROM links ORDER BY rowid");
    std::vector<std::pair<uint32_t, uint32_t>> in;
    std::vector<char> html;  // by node id: the node is an HTML page
    while (s.step()) {
      uint32_t src = g.node(*this, s.text_view(0));
      uint32_t dst = g.node(*this, s.text_view(1));
      // The crawler writes "nofollow" or ""; a rel kept whole counts too.
      auto rel = s.text_view(2);
      bool nofollow = rel == "nofollow" || (!rel.empty() && has_word(rel, "nofollow"));
      g.target[dst] = 1;
      if (html.size() < g.names.size()) {
        size_t from = html.size();
        html.resize(g.names.size());
        for (size_t n = from; n < html.size(); ++n) {
          auto id = id_of(g.names[n]);
          html[n] = id && is_html(*id);
        }
      }
      if (src == dst || !html[src]) continue;
      in.emplace_back(dst, src | (nofollow ? NOFOLLOW : 0));
    }
    std::stable_sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    in.shrink_to_fit();
    g.in = std::move(in);
  });
  return g;
}

int64_t Crawl::inlinks(std::string_view u) {
  // The graph's inbound pairs are the rows inlinks_all counts (an HTML
  // source other than the target), so the count is their number for u's
  // node: no table of counts by URL text is kept beside the graph, and
  // inlinks_all makes its own table only for a caller that wants them all.
  const LinkGraph& g = graph();
  auto n = g.find(u);
  if (!n) return 0;
  auto lo = std::lower_bound(g.in.begin(), g.in.end(), *n, [](const auto& p, uint32_t v) { return p.first < v; });
  auto hi = std::upper_bound(lo, g.in.end(), *n, [](uint32_t v, const auto& p) { return v < p.first; });
  return static_cast<int64_t>(hi - lo);
}

std::vector<Crawl::Inlink> Crawl::inlinks_view(std::string_view u) {
  const LinkGraph& g = graph();
  std::vector<Inlink> out;
  auto n = g.find(u);
  if (!n) return out;
  auto lo = std::lower_bound(g.in.begin(), g.in.end(), *n, [](const auto& p, uint32_t v) { return p.first < v; });
  for (auto it = lo; it != g.in.end() && it->first == *n; ++it)
    out.push_back({std::string_view(g.names[it->second & ~NOFOLLOW]), (it->second & NOFOLLOW) != 0});
  return out;
}

std::vector<std::pair<std::string, std::string>> Crawl::inlink_sources(std::string_view u) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : inlinks_view(u)) out.emplace_back(std::string(l.source), l.nofollow ? "nofollow" : "");
  return out;
}

const std::vector<std::string_view>& Crawl::link_targets() {
  LinkGraph& g = graph();
  std::call_once(g.targets_once, [&] {
    for (size_t n = 0; n < g.names.size(); ++n)
      if (g.target[n] && !g.names[n].empty()) g.targets.push_back(g.names[n]);
    std::sort(g.targets.begin(), g.targets.end());
  });
  return g.targets;
}

const std::vector<std::string>& Crawl::reached() {
  LinkGraph& g = graph();
  std::call_once(g.reached_once, [&] {
    if (start().empty()) return;
    std::string seed = normalize(start());
    if (seed.empty()) return;
    seed = chain(seed).back();

    // The followed rows, as adjacency lists by source node.
    std::vector<uint32_t> first(g.names.size() + 1, 0), next;
    for (const auto& [dst, src] : g.in)
      if (!(src & NOFOLLOW)) ++first[src + 1];
    for (size_t n = 1; n < first.size(); ++n) first[n] += first[n - 1];
    next.resize(first.back());
    {
      std::vector<uint32_t> fill(first.begin(), first.end() - 1);
      for (const auto& [dst, src] : g.in)
        if (!(src & NOFOLLOW)) next[fill[src]++] = dst;
    }

    // Every URL the walk holds outlives it: graph names, stored redirect
    // targets, or the seed. Graph nodes are marked by id (1 taken, 2 not
    // internal), so a row costs no hashing; other URLs go to `seen`.
    std::vector<char> mark(g.names.size(), 0);
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> todo, out;
    auto take = [&](std::string_view v, std::optional<uint32_t> n) {
      if (v.empty()) return;
      if (n) {
        if (mark[*n]) return;
        mark[*n] = internal(v) ? 1 : 2;
        if (mark[*n] == 2) return;
      } else if (seen.count(v) || !internal(v) || !seen.insert(v).second) {
        return;
      }
      todo.push_back(v);
      out.push_back(v);
    };
    // The seed counts even off the site (a start URL that redirects away).
    if (auto n = g.find(seed))
      mark[*n] = 1;
    else
      seen.insert(seed);
    todo.push_back(seed);
    out.push_back(seed);
    while (!todo.empty()) {
      std::string_view at = todo.back();
      todo.pop_back();
      if (const Resp* r = resp(at);
          r && r->status && *r->status >= 300 && *r->status <= 399 && !r->redirect_to.empty())
        take(r->redirect_to, g.find(r->redirect_to));
      if (auto n = g.find(at))
        for (uint32_t k = first[*n]; k < first[*n + 1]; ++k) take(g.names[next[k]], next[k]);
    }
    g.reached.assign(out.begin(), out.end());
    std::sort(g.reached.begin(), g.reached.end());
  });
  return g.reached;
}

bool Crawl::is_reached(std::string_view u) {
  const auto& r = reached();
  return std::binary_search(r.begin(), r.end(), u);
}

std::string partial_graph(Crawl& c) {
  Crawl::LinkGraph& g = *c.links_;  // the settings suffice; the rows are not read
  std::call_once(g.partial_once, [&] {
    const auto& s = c.settings();
    const char* why = nullptr;
    if (!c.has_links())
      why = "kept no links";
    else if (c.sample())
      why = "was a sample";
    else if (s.count("capped"))
      why = "stopped at its page limit";
    else if (s.count("stopped"))
      why = "stopped early";
    else if (c.setting("links_done").value_or("") != "1")
      why = "did not finish following links";
    if (why) g.partial = std::string("the link graph is partial: this crawl ") + why;
  });
  return g.partial;
}

// ---- Link headers ----

std::vector<Crawl::LinkEntry> link_entries(std::string_view value, std::string_view rel) {
  // A part runs from a target in angle brackets up to the next "<", so a
  // comma inside a target does not split it.
  static const core::regex::Regex part_re("<[^>]*>[^<]*");
  static const core::regex::Regex entry_re("<([^>]*)>(.*)", core::regex::DOTALL);
  static const core::regex::Regex param_re(R"re(;\s*([a-zA-Z\-]+)\s*=\s*("[^"]*"|[^;,]*))re");
  std::string word = core::text::lower(rel);
  std::vector<Crawl::LinkEntry> out;
  for (const auto& part : part_re.finditer(value)) {
    auto m = entry_re.match(part.view());
    if (!m) continue;
    Crawl::LinkEntry e;
    e.target = core::text::strip(m->view(1));
    auto params = m->view(2);
    for (const auto& p : param_re.finditer(params))
      e.params[core::text::lower(p.view(1))] = core::text::strip(p.view(2), "\"");
    if (!word.empty()) {
      auto it = e.params.find("rel");
      if (it == e.params.end() || !has_word(it->second, word)) continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Crawl::LinkEntry> Crawl::link_header(std::string_view u, std::string_view rel) {
  std::vector<LinkEntry> out;
  for (const auto& value : header(u, "link"))
    for (auto& e : link_entries(value, rel)) {
      std::string t = normalize(e.target, u);
      if (!t.empty()) e.target = std::move(t);
      out.push_back(std::move(e));
    }
  return out;
}

// ---- documents ----

std::string Crawl::base_of(std::string_view u, const core::html::Document& d) {
  // The crawler resolves links against the first base element with an href.
  for (const auto& b : d.xpath("//base[@href]")) {
    std::string r = normalize(b.attr("href").value_or(""), u);
    return r.empty() ? std::string(u) : r;
  }
  return std::string(u);
}

std::vector<Crawl::Anchor> Crawl::anchors(std::string_view u, const core::html::Document& d) {
  // Three groups read every anchor of a page: resolved once per page.
  if (PageView* v = ViewScope::active(); v && &v->crawl() == this && v->url() == u)
    return per_document<std::vector<Anchor>>(d, "base:anchors", [&] { return anchors_of(u, d); });
  return anchors_of(u, d);
}

std::vector<Crawl::Anchor> Crawl::anchors_of(std::string_view u, const core::html::Document& d) {
  std::string base = base_of(u, d);
  std::vector<Anchor> out;
  for (const auto& a : d.xpath("//a")) {
    Anchor x;
    x.el = a;
    x.href = a.get("href");
    if (x.href) x.target = normalize(*x.href, base);
    x.rel = a.get("rel").value_or("");
    x.text = text(a);
    out.push_back(std::move(x));
  }
  return out;
}

std::optional<std::string> Crawl::html_attr(std::string_view u, std::string_view name) {
  DocPtr d = doc(u);
  if (!d) return std::nullopt;
  core::html::Node root = d->root();
  if (!root || root.tag() != "html") return std::nullopt;
  if (auto v = root.get(name)) return v;
  // An HTML parser adds the attributes of every html start tag to the root
  // element when it lacks them (an html tag after stray text, a second html
  // tag), and reads attribute names libxml2's parser refuses ("⚡"): the
  // page scan's html start tags give what the tree lost.
  if (ScanPtr s = scan(u))
    for (const auto& e : s->events)
      if (e.tag == "html")
        if (auto v = e.get(name)) return std::string(*v);
  return std::nullopt;
}

}  // namespace checks::base
