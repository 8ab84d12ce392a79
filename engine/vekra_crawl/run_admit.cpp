// Queue admission: the one gate through which a found URL enters the
// crawl frontier, and the section test.
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/run.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

std::string path_of(const std::string& u) {
  auto parts = core::url::split(u);
  return parts ? parts->path : std::string();
}

// First path segment without slashes: "/blog/a/" and "/blog" both give "blog", and "/" gives the
// empty text, which then serves as a folder of its own.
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

// Sections are plain text prefixes of the path: "/blog/" admits "/blog/a" but not "/blog". Without
// sections every URL is inside.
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
  // Spares repeats the checks and the database call. With a sampler they must go on, because ref
  // below counts each reference.
  if (known && !sampler && known->contains(u0)) return;
  const auto w = wanted(p.opts, u0, kind, depth);
  if (!w || w->empty()) return;
  const std::string& u = *w;
  if (kind == "html" && !inside(u)) return;
  if (sampler) sampler->ref(u);
  std::optional<std::string> folder;
  if (kind == "html" && p.opts.max_folder != 0 && depth > 0) {
    folder = first_folder(u);
    auto it = per_folder.find(*folder);
    // With max_folder 2, the third new page of a folder is turned away. Pages at depth 0 are
    // neither limited nor counted.
    if (it != per_folder.end() && it->second >= p.opts.max_folder) return;
  }
  const bool added = st->add_url(u, kind, depth, src) == 1;
  // Remembered under the URL as given, since that is what the early test looks up. URLs turned
  // away above are not remembered, so a later call with another depth is judged afresh.
  if (known) known->insert(u0);
  if (!added) return;
  // A skipped URL keeps its row and still counts in the folder and growth figures below.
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
  // Keeps the first URL of each key as its example, while the depth above keeps the largest seen.
  if (fresh_key) G.ex[key] = u;
  A->add(u, kind, depth, src);
}

}  // namespace vekra_crawl
