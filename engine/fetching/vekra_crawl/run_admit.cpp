// Queue admission: the one gate through which a found URL enters the
// crawl frontier, and the section test.
#include "core/out.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/run.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

// Takes a found address from first sight to a queued row, and puts it right when a shorter path to
// it turns up. Crawl::add runs the option, section and folder-limit tests, inserts the row and
// then feeds the growth and accounting tallies. An address already stored goes to lower, which
// reduces its depth and has relink send the stored page's redirect, links and resources through
// the same gate again. Redirects pass through follow_redirect first, which keeps the hop count and
// first address of each chain in chains_; replay_chains rebuilds that map from the database.
std::string path_of(const std::string& u) {
  auto parts = core::url::split(u);
  return parts ? parts->path : std::string();
}

// Slashes at both ends are cut before the first piece is taken: "/blog/2024/a" gives "blog",
// "/about/" gives "about", and "/" gives an empty name, which is a folder of its own in the count.
std::string first_folder(const std::string& u) {
  std::string path = path_of(u);
  const auto b = path.find_first_not_of('/');
  if (b == std::string::npos) return "";
  path = path.substr(b);
  const auto e = path.find_last_not_of('/');
  path = path.substr(0, e + 1);
  return path.substr(0, path.find('/'));
}

}  // namespace

// With no sections the whole site is inside. A section is compared as plain leading text of the
// path, so "/blog" takes in "/blog/x" and "/blogroll" alike.
bool Crawl::inside(const std::string& u) const {
  if (run.sections.empty()) return true;
  const std::string path = path_of(u);
  for (const auto& prefix : run.sections)
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void Crawl::add(const std::string& u0, const std::string& kind, long depth, const std::string& src,
                const std::string& skip) {
  if (p.opts.no_discover) return;
  auto* known = kind == "html" ? &known_pages : kind == "resource" ? &known_files : nullptr;
  bool again = false;  // known already, here by a shorter path
  // The map is keyed by the address as found, before wanted changes it, so a repeat ends here
  // without touching the database. Known at depth 3, a sighting at 3 or 4 returns and one at 2
  // goes on. With a sampler no repeat ends here, because ref below has to see each one.
  if (known && !sampler) {
    auto it = known->find(u0);
    if (it != known->end()) {
      if (depth >= it->second) return;
      again = true;
    }
  }
  const auto w = wanted(p.opts, u0, kind, depth);
  if (!w || w->empty()) return;
  const std::string& u = *w;
  if (kind == "html" && !inside(u)) return;
  if (sampler && !again) sampler->ref(u);
  std::optional<std::string> folder;
  // Depth 0 and addresses known already are exempt from the limit. The count rises only once a row
  // is really inserted, so with a limit of 2 the third new page of a folder is turned away, and
  // leaves no trace in the known map.
  if (kind == "html" && p.opts.max_folder != 0 && depth > 0 && !again) {
    folder = first_folder(u);
    auto it = per_folder.find(*folder);
    if (it != per_folder.end() && it->second >= p.opts.max_folder) return;
  }
  const bool added = st->add_url(u, kind, depth, src) == 1;
  // Recorded even when the row existed, since two found addresses can lead to one stored address;
  // the smaller depth stays.
  if (known) {
    auto [it, fresh] = known->try_emplace(u0, depth);
    if (!fresh) it->second = std::min(it->second, depth);
  }
  if (!added) {
    lower(u, depth);
    return;
  }
  // The row is kept as skipped rather than not stored, so a later page or a live control can queue
  // it again.
  if (!skip.empty()) st->write("UPDATE urls SET state='skipped', reason=? WHERE url=?", skip, u);
  if (folder) ++per_folder[*folder];
  if (sampler) sampler->add(u, kind);
  const std::string key = grow_key(u, kind);
  const bool fresh_key = !G.ex.count(key);
  G.found.add(key);
  G.kind[key] = kind;
  long& d = G.depth[key];
  d = std::max(d, depth);
  auto& flags = G.flags[key];
  for (auto& fl : grow_flags(u, depth, kind == "html")) flags.insert(fl);
  if (fresh_key) G.ex[key] = u;
  A->add(u, kind, depth, src);
}

bool Crawl::follows(const std::string& u, const std::string& rel, const std::string& pos) const {
  return same_site(u, root_host, p.req.port) && (rel != "nofollow" || p.opts.follow_nofollow) && !p.opts.skip_positions.count(pos) &&
         !watch;
}

void Crawl::add_resource(const std::string& u, long depth, const std::string& src, bool img_ok) {
  if (img_ok || !patterns().img_rx.search(u)) {
    add(u, "resource", depth, src);
    // An earlier page outside the sample may have stored this image as skipped, and add leaves the
    // state of an existing row alone. Only the reason 'sample' is lifted; other skips stand.
    if (p.opts.sample_images != 0)
      st->write("UPDATE urls SET state='queued', reason=NULL WHERE url=? AND state='skipped' AND reason='sample'", u);
  } else {
    add(u, "resource", depth, src, "sample");
  }
}

void Crawl::lower(const std::string& u, long depth) {
  // The depth test sits in the statement, so a row changes only when the new depth is strictly
  // smaller. That also ends the relinking of pages that link in a circle: a depth cannot fall
  // forever.
  if (st->write("UPDATE urls SET depth=? WHERE url=? AND depth>?", depth, u, depth) != 1) return;
  // A URL still queued (or being fetched: store_page reads the depth again)
  // takes its links at the new depth; one stored already gives them again.
  if (st->db.query("SELECT 1 FROM responses WHERE url=?", u).empty()) return;
  lowered_.emplace_back(u, depth);
  if (relinking_) return;  // the loop below takes it
  relinking_ = true;
  // relink calls add, which can call lower again; those inner calls only push onto lowered_ and
  // return, so a long run of linked pages does not deepen the call stack.
  while (!lowered_.empty()) {
    auto [url, d] = std::move(lowered_.back());
    lowered_.pop_back();
    relink(url, d);
  }
  relinking_ = false;
}

// The URLs a stored page led to, from what the crawl kept of it (its
// redirect, links and resources), added again at its new depth.
void Crawl::relink(const std::string& url, long depth) {
  if (watch) return;
  auto row = st->db.query("SELECT status, content_type, redirect_to FROM responses WHERE url=?", url);
  if (row.empty()) return;
  auto text = [](const core::sqlite::Value& v) {
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
  };
  const long status = std::holds_alternative<int64_t>(row[0][0]) ? static_cast<long>(std::get<int64_t>(row[0][0])) : 0;
  const std::string ctype = text(row[0][1]);
  const std::string redirect_to = text(row[0][2]);
  if (!redirect_to.empty()) {
    const std::string to = moved(p.opts, redirect_to, "html", root_host);
    // A redirect target takes the depth of the page itself, while links and resources lie one
    // deeper: a page lowered to 2 gives its target 2 and its links 3.
    if (same_site(to, root_host, p.req.port)) follow_redirect(url, to, depth);
  }
  for (const auto& r : st->db.query("SELECT dst, rel, pos FROM links WHERE src=? ORDER BY rowid", url)) {
    const std::string dst = text(r[0]);
    if (follows(dst, text(r[1]), text(r[2]))) add(dst, names_file(dst) ? "resource" : "html", depth + 1, url);
  }
  const bool img_ok = ctype == "text/css" || sample_keeps(p, url, status);
  for (const auto& r : st->db.query("SELECT url FROM resources WHERE page=? ORDER BY rowid", url)) {
    const std::string u = text(r[0]);
    if (same_site(u, root_host, p.req.port)) add_resource(u, depth + 1, url, img_ok);
  }
}

void Crawl::follow_redirect(const std::string& from, const std::string& to, long depth, bool replay) {
  const auto at = chains_.find(from);
  // An address no redirect led to starts its own chain at 0 hops. For A to B to C, B is stored as
  // 1 hop from A and C as 2 hops from A.
  const ChainHop here = at != chains_.end() ? at->second : ChainHop{0, from};
  // The address the queue would hold for the target.
  const auto w = wanted(p.opts, to, "html", depth);
  const std::string target = w && !w->empty() ? *w : to;
  const auto known = chains_.find(target);
  // The last test finds a return into the middle of a chain: in A, B, C, B, the hop from C (2)
  // meets B (1) under the same first address. Taking B to C a second time is no loop, since C's 2
  // is greater than B's 1.
  const bool loop = target == here.first || target == from ||
                    (known != chains_.end() && known->second.first == here.first && known->second.hops <= here.hops);
  const bool too_long = !loop && here.hops >= REDIRECT_CHAIN_MAX;
  if (loop || too_long) {
    // One ledger row for each address where a chain ends. A replay returns before the insert, so
    // it does not use up that row.
    if (replay || !chain_ends_.insert(from).second) return;
    const std::string why =
        loop ? "loop: " + from + " leads back to " + target + ", met earlier in the chain from " + here.first
             : "chain too long: " + from + " would take the chain from " + here.first + " past " +
                   std::to_string(REDIRECT_CHAIN_MAX) + " redirects; " + target + " is not followed";
    st->write("INSERT INTO ledger_events VALUES(?,?,?,?)", now(), from, "redirect", why);
    core::out::info("redirect " + why);
    return;
  }
  ChainHop& next = chains_[target];
  // An empty first address marks an entry just created. Otherwise the longer count wins, so a
  // target reached by two chains is held to the limit by the longer one.
  if (next.first.empty() || here.hops + 1 > next.hops) next = ChainHop{here.hops + 1, here.first};
  if (!replay) add(to, "html", depth, from);
}

// Rows come in the order they were fetched, so a hop's source has its count before its own
// redirect is read. Were B to C read before A to B, C would be counted from B. Nothing is queued
// here.
void Crawl::replay_chains() {
  auto s = st->db.prepare(
      "SELECT r.url, r.redirect_to, u.depth FROM responses r JOIN urls u ON u.url=r.url "
      "WHERE r.redirect_to<>'' ORDER BY r.fetched_at");
  while (s.step()) {
    const std::string to = moved(p.opts, s.text(1), "html", root_host);
    if (same_site(to, root_host, p.req.port)) follow_redirect(s.text(0), to, s.int64(2), true);
  }
}

}  // namespace vekra_crawl
