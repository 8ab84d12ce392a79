// URL group patterns and ticket file bases.
#include "vekra_templates/vekra_templates.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_members.h"
#include "core/text.h"
#include "core/url.h"

namespace vekra_templates {
namespace {

// An empty text is not a number. address_groups relies on this test to keep numeric segments from
// becoming literal parts of a pattern.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Plain ASCII ranges, independent of the locale. Each byte of a character outside ASCII fails, so
// one "é" counts as two unfit bytes.
bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// True for an empty text, which is why ticket_base tests for emptiness separately.
bool all_allowed(std::string_view s) {
  for (char c : s)
    if (!allowed(c)) return false;
  return true;
}

// One pass from left to right; text put in is not searched again, so `to` may contain `from`.
// `from` must not be empty, since the position would then never advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (true) {
    size_t j = s.find(from, i);
    if (j == std::string::npos) break;
    out.append(s, i, j - i);
    out.append(to);
    i = j + from.size();
  }
  // The rest after the last match, or the whole text when nothing matched.
  out.append(s, i, std::string::npos);
  s = std::move(out);
}


// Only the ends are trimmed; a text made of c alone becomes empty.
std::string strip_char(std::string_view s, char c) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == c) ++a;
  while (b > a && s[b - 1] == c) --b;
  return std::string(s.substr(a, b - a));
}

// Lower-cased path pieces for address_groups, empty ones dropped: "/Blog//Post/" gives "blog" and
// "post". Unlike path_segments, this leaves dot segments as they are and needs no scheme.
std::vector<std::string> segments(std::string_view url) {
  std::vector<std::string> out;
  std::string path = url_path(url);
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(core::text::lower(std::string_view(path).substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

// Every part is closed by "/", so different splits cannot give the same key: "a", "bc" gives
// "a/bc/" and "ab", "c" gives "ab/c/". n must not exceed the number of parts; 0 gives the empty
// key.
std::string join_prefix(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    out += parts[k];
    out += '/';
  }
  return out;
}

}  // namespace

// Each run of unfit bytes becomes one "-", so "a é b" gives "a-b". A hyphen already in the text is
// a fit character and does not join the run: "a- b" gives "a--b".
std::string hyphenate(std::string_view s) {
  std::string out;
  bool in_run = false;
  for (char c : s) {
    if (allowed(c)) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '-';
      in_run = true;
    }
  }
  return out;
}

std::string url_path(std::string_view url) {
  if (auto parts = core::url::split(url)) return parts->path;
  // A broken authority: the text is taken as a path.
  return std::string(url.substr(0, url.find_first_of("?#")));
}

// Shortens an address to the form its neighbours share: "/blog/x" gives "/blog/…", "/about" stays
// whole, "/list?page=2&s=1" gives "/list?page…", and a bare host gives "/". A text without a
// scheme, or one that cannot be split, has no pattern.
std::optional<std::string> url_pattern(std::string_view url) {
  auto parts = core::url::split(url);
  if (!parts || parts->scheme.empty()) return std::nullopt;
  // The path as a browser's URL reader gives it: dot segments resolved, "/" for none.
  std::string path = parts->has_authority ? core::url::remove_dot_segments(parts->path) : parts->path;
  if (path.empty() && parts->has_authority) path = "/";
  static constexpr std::string_view MORE = "\xe2\x80\xa6";
  // A "?" with nothing after it counts as no query. Otherwise only the first parameter's name is
  // kept, so pages that differ in its value share a pattern.
  if (parts->query && !parts->query->empty()) {
    std::string_view key = *parts->query;
    key = key.substr(0, key.find('&'));
    key = key.substr(0, key.find('='));
    return (path.empty() ? std::string("/") : path) + "?" + std::string(key) + std::string(MORE);
  }
  std::vector<std::string_view> segs;
  std::string_view rest = path;
  while (!rest.empty()) {
    const size_t j = rest.find('/');
    // Position 0 means an empty piece from a leading or doubled slash. When no slash is left, j is
    // npos, not 0, so the last piece is still stored before the loop ends.
    if (j != 0) segs.push_back(rest.substr(0, j));
    if (j == std::string_view::npos) break;
    rest.remove_prefix(j + 1);
  }
  if (segs.empty()) return std::string("/");
  if (segs.size() == 1) return "/" + std::string(segs[0]);
  std::string out;
  for (size_t i = 0; i + 1 < segs.size(); ++i) out += "/" + std::string(segs[i]);
  return out + "/" + std::string(MORE);
}

namespace {

// The path segments of an absolute URL, as url_pattern reads them; none for
// a text that is not one.
std::optional<std::vector<std::string>> path_segments(std::string_view url) {
  auto parts = core::url::split(url);
  if (!parts || parts->scheme.empty()) return std::nullopt;
  const std::string path = parts->has_authority ? core::url::remove_dot_segments(parts->path) : parts->path;
  // Letter case is kept, unlike in segments, so the folder keys built from these pieces match the
  // text url_pattern returns.
  std::vector<std::string> segs;
  std::string_view rest = path;
  while (!rest.empty()) {
    const size_t j = rest.find('/');
    if (j != 0) segs.emplace_back(rest.substr(0, j));
    if (j == std::string_view::npos) break;
    rest.remove_prefix(j + 1);
  }
  return segs;
}

// Must equal the mark inside url_pattern: telling_example cuts it off a pattern to find the
// folder's key.
constexpr std::string_view MORE = "\xe2\x80\xa6";

}  // namespace

// Counts one page under a key and keeps the first URL seen there as the key's example.
void GroupExample::count(std::unordered_map<std::string, Seen>& in, std::string key, std::string_view url) {
  auto [it, fresh] = in.try_emplace(std::move(key));
  if (fresh) {
    // The size is taken after the insertion, so keys are numbered 1, 2, 3 as they appear. pick
    // uses this to settle ties.
    it->second.order = in.size();
    it->second.first = std::string(url);
  }
  ++it->second.n;
}

// Enters one page into three tables: its exact pattern, each folder above it, and the shape of its
// depth. pick later chooses among them.
void GroupExample::add(std::string_view url) {
  // A new page can change the leader, so the remembered choice must go, even when the URL turns
  // out to have no pattern.
  chosen_.reset();
  // first_ counts every URL, while n_ below counts only those with a pattern. first_ is what pick
  // falls back on when there is none.
  if (first_.n++ == 0) first_.first = std::string(url);
  auto pat = url_pattern(url);
  if (!pat) return;
  ++n_;
  count(by_, std::move(*pat), url);
  const auto segs = path_segments(url);
  // The folders a page sits under: every segment but the last.
  const size_t folders = segs && segs->size() > 1 ? segs->size() - 1 : 0;
  std::string folder;
  // A page counts once in each folder above it: "/a/b/c" adds to "/a" and to "/a/b".
  for (size_t i = 0; i < folders; ++i) {
    folder += "/" + (*segs)[i];
    count(folder_, folder, url);
  }
  std::string shape;
  for (size_t i = 0; i < folders; ++i) shape += "/*";
  count(depth_, folders ? shape + "/" + std::string(MORE) : std::string("/*"), url);
}

// Tries the most telling form first: a pattern shared by more than half of the pages, then the
// deepest folder holding more than half, then the commonest depth. With four pages in /blog/a,
// four in /blog/b and two at the top, no pattern passes half of ten, but "/blog" holds eight, so
// the answer is "/blog/…".
std::pair<std::string, const GroupExample::Seen*> GroupExample::pick() const {
  if (n_ == 0) return {std::string(), &first_};
  // The leader of a table: most pages; at a tie the one met first.
  const auto lead = [](const std::unordered_map<std::string, Seen>& in, auto&& better) {
    // Null for an empty table. The map's own order is unspecified, so the comparison has to settle
    // every tie through `order` for the result to be repeatable.
    const std::pair<const std::string, Seen>* best = nullptr;
    for (const auto& e : in)
      if (!best || better(e, *best)) best = &e;
    return best;
  };
  const auto more = [](const auto& a, const auto& b) {
    return a.second.n > b.second.n || (a.second.n == b.second.n && a.second.order < b.second.order);
  };
  // add fills by_ and depth_ for each page counted in n_, so both have a leader here. folder_ can
  // be empty, when all pages lie at the top, and is tested for it.
  const auto* pattern = lead(by_, more);
  // Exactly half is not enough: 5 of 10 fails, 6 passes.
  if (pattern->second.n * 2 > n_) return {pattern->first, &pattern->second};
  // The deepest folder that more than half of the pages sit under.
  const auto deeper = [&](const auto& a, const auto& b) {
    // Folders past half rank before all others, then the longer text wins. Two folders that each
    // hold more than half must share a page, so one lies inside the other and the longer text is
    // the deeper folder.
    const bool ha = a.second.n * 2 > n_, hb = b.second.n * 2 > n_;
    if (ha != hb) return ha;
    return a.first.size() > b.first.size() || (a.first.size() == b.first.size() && more(a, b));
  };
  if (const auto* folder = lead(folder_, deeper); folder && folder->second.n * 2 > n_)
    return {folder->first + "/" + std::string(MORE), &folder->second};
  const auto* depth = lead(depth_, more);
  return {depth->first, &depth->second};
}

// Gives the example only when its own address form speaks for more than half of the counted pages,
// and an empty text otherwise, so one odd page is not shown as typical.
std::string GroupExample::telling_example() const {
  const std::string& ex = example();
  const auto pat = n_ ? url_pattern(ex) : std::nullopt;
  if (!pat) return "";
  const std::string more = "/" + std::string(MORE);
  int64_t share = 0;
  // A pattern such as "/blog/…" is looked up as the folder "/blog", whose count includes pages in
  // deeper folders. Other forms, such as "/about" or "/list?page…", are looked up as exact
  // patterns.
  if (pat->size() > more.size() && pat->ends_with(more)) {
    if (auto it = folder_.find(pat->substr(0, pat->size() - more.size())); it != folder_.end()) share = it->second.n;
  } else if (auto it = by_.find(*pat); it != by_.end()) {
    share = it->second.n;
  }
  return share * 2 > n_ ? ex : "";
}

// pick walks whole tables, so its result is kept until the next add clears it.
const std::pair<std::string, const GroupExample::Seen*>& GroupExample::choice() const {
  if (!chosen_) chosen_ = pick();
  return *chosen_;
}

// The first source that applies wins: the fixed words, a name of the site's own, the recorded
// label, the example's pattern, then the name itself or "Other Pages". The name "tag" thus gives
// "Tag pages" even when a label is recorded.
std::string group_label(std::string_view name, std::string_view recorded, std::string_view example) {
  static constexpr std::pair<std::string_view, std::string_view> WORDS[] = {
      {"single-post", "Blog Posts"},
      {"post", "Blog Posts"},
      {"page", "Static Pages"},
      {"home", "Home Page"},
      {"category", "Category Pages"},
      {"category-paged", "Category pages, page 2 on"},
      {"tag", "Tag pages"},
      {"tag-paged", "Tag pages, page 2 on"},
      {"author", "Author pages"},
      {"author-paged", "Author pages, page 2 on"},
      {"archive", "Archives"},
      {"search", "Search pages"},
      {"not-fetched", "Sitemap URLs not crawled"},
  };
  for (const auto& [k, v] : WORDS)
    if (k == name) return std::string(v);
  // A name the grouping made (a skeleton hash, an address grouping's pattern
  // such as "/*/*", a class word without words of its own, a page without a
  // document) names nothing a reader knows: the group's address stands in for
  // it, else its example's pattern. A name of the site's own stays.
  const std::string_view bare = name.starts_with("t-") ? name.substr(2) : name;
  // Six or more characters, all of them digits or a to f, count as a hash, with or without "t-". A
  // shorter one, such as "cafe", stays a name.
  const bool hashed = bare.size() >= 6 && bare.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  std::string_view word = name;
  // The ending is dropped for the word lookup only, so the paged form of a class word is
  // recognised too; the name itself is unchanged.
  if (word.ends_with("-paged")) word.remove_suffix(6);
  const bool made = name.empty() || hashed || name.find_first_of("*{") != std::string_view::npos ||
                    std::find(std::begin(TEMPLATE_WORDS), std::end(TEMPLATE_WORDS), word) != std::end(TEMPLATE_WORDS) ||
                    name == "unparsed" || name == "no-body";
  if (!made) return std::string(name);
  if (!recorded.empty()) return std::string(recorded);
  if (example.starts_with("http://") || example.starts_with("https://"))
    if (auto pat = url_pattern(example)) return *pat;
  return name.empty() ? "Other Pages" : std::string(name);
}

std::string group_label(const core::Json& record) {
  using core::json::text_member;
  // Three empty texts lead to "Other Pages", so a damaged record still gets a label.
  if (!record.is_object()) return group_label("", "", "");
  return group_label(text_member(record, "name"), text_member(record, "label"), text_member(record, "example"));
}

// When several records have the same name, the first one's label stays. Entries that are not
// objects are skipped.
std::unordered_map<std::string, std::string> group_labels(const core::Json& templates) {
  std::unordered_map<std::string, std::string> out;
  if (templates.is_array())
    for (const auto& t : templates)
      if (t.is_object()) out.try_emplace(core::json::text_member(t, "name"), group_label(t));
  return out;
}

std::vector<std::string> distinct_labels(const std::vector<std::pair<std::string, std::string>>& label_and_example) {
  std::vector<std::string> out;
  out.reserve(label_and_example.size());
  const auto shared = [](const std::vector<std::string>& names) {
    std::unordered_map<std::string, int> n;
    for (const auto& x : names) ++n[x];
    return n;
  };
  const auto of_addresses = [](std::string_view label) { return label.starts_with("/"); };
  for (const auto& le : label_and_example) out.push_back(le.first);
  // Counted before any label changes; otherwise replacing the first of a pair would make the
  // second look unique.
  const auto first = shared(out);
  for (size_t i = 0; i < out.size(); ++i) {
    if (!of_addresses(out[i]) || first.at(out[i]) < 2) continue;
    const std::string& example = label_and_example[i].second;
    if (example.starts_with("http://") || example.starts_with("https://"))
      if (auto pat = url_pattern(example)) out[i] = *pat;
  }
  // Counted again, because a replacement can coincide with another label.
  const auto still = shared(out);
  std::unordered_map<std::string, int> seen;
  for (auto& x : out)
    if (of_addresses(x) && still.at(x) > 1 && ++seen[x] > 1) x += " (" + std::to_string(seen[x]) + ")";
  return out;
}

// Lower-case hexadecimal, two characters a byte, the high half first. Throws when the library
// cannot compute the digest.
std::string sha1_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 is not available");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int k = 0; k < len; ++k) {
    out += hex[md[k] >> 4];
    out += hex[md[k] & 15];
  }
  return out;
}

bool skeleton_name(std::string_view name) { return name.starts_with("t-"); }

// Replaces skeleton names by address patterns, in place; other names stay. True means there were
// too many skeletons and all of them were replaced. False does not mean nothing changed: pages
// alone in their skeleton may still have been regrouped.
bool group_by_address(const std::vector<std::string>& urls, std::vector<std::string>& names) {
  // URLs and names belong together by index; entries beyond the shorter list are ignored.
  const size_t n = std::min(urls.size(), names.size());
  std::unordered_map<std::string, size_t> pages_of;  // skeleton name -> pages
  for (size_t i = 0; i < n; ++i)
    if (skeleton_name(names[i])) ++pages_of[names[i]];
  if (pages_of.size() > MAX_SKELETON_TEMPLATES) {
    std::vector<std::string> of_skeletons;
    for (size_t i = 0; i < n; ++i)
      if (skeleton_name(names[i])) of_skeletons.push_back(urls[i]);
    // address_groups returns an entry for every distinct URL it was given, so each lookup with at
    // below finds one.
    std::unordered_map<std::string, std::string> group;
    for (auto& [u, g] : address_groups(of_skeletons)) group.emplace(std::move(u), std::move(g));
    for (size_t i = 0; i < n; ++i)
      if (skeleton_name(names[i])) names[i] = group.at(urls[i]);
    return true;
  }
  // A skeleton no other page shares groups nothing: such pages are grouped
  // by their address, as every page is past the limit, and a page left
  // alone in its address group joins the largest one when that holds more
  // (the home page beside the top folder's pages), so a site of pages
  // without a shared template is a few groups, not one a page.
  std::vector<std::string> lone;
  for (size_t i = 0; i < n; ++i)
    if (skeleton_name(names[i]) && pages_of.at(names[i]) == 1) lone.push_back(urls[i]);
  if (lone.empty()) return false;
  auto groups = address_groups(lone);
  std::unordered_map<std::string, size_t> size;
  for (const auto& [u, g] : groups) ++size[g];
  // Only a strictly larger group takes over, so at a tie the group met first wins, which keeps the
  // result independent of the map's order.
  const std::string* largest = nullptr;
  for (const auto& [u, g] : groups)
    if (!largest || size.at(g) > size.at(*largest)) largest = &g;
  const std::string into = *largest;
  std::unordered_map<std::string, std::string> group;
  // With groups of 1 and 5 pages, the single page joins the five. When every group has one page,
  // nothing is merged and each keeps its own pattern.
  for (auto& [u, g] : groups) group.emplace(u, size.at(g) == 1 && size.at(into) > 1 ? into : g);
  for (size_t i = 0; i < n; ++i)
    if (skeleton_name(names[i]) && pages_of.at(names[i]) == 1) names[i] = group.at(urls[i]);
  return false;
}

UrlGroups address_groups(const std::vector<std::string>& urls, double share, int parents) {
  struct Item {
    std::string url;
    std::vector<std::string> segs;
    std::vector<std::string> pat;
  };
  std::vector<Item> items;
  {
    std::unordered_set<std::string> seen;
    for (const auto& u : urls)
      if (seen.insert(u).second) items.push_back({u, segments(u), {}});
  }
  size_t longest = 0;
  for (const auto& it : items) longest = std::max(longest, it.segs.size());

  for (size_t i = 0; i < longest; ++i) {
    // Groups by the pattern so far, decided before this position changes it.
    std::unordered_map<std::string, std::vector<size_t>> groups;
    // An item that still has a segment at position i has exactly i pattern parts, so the prefix is
    // always complete. Items with shorter paths are finished and take no further part.
    for (size_t k = 0; k < items.size(); ++k)
      if (items[k].segs.size() > i) groups[join_prefix(items[k].pat, i)].push_back(k);

    for (const auto& [key, members] : groups) {
      struct Stat {
        size_t count = 0;
        std::unordered_set<std::string> prefixes;
      };
      std::unordered_map<std::string, Stat> stats;
      for (size_t k : members) {
        Stat& st = stats[items[k].segs[i]];
        ++st.count;
        // Uses the real segments, not the pattern, to count the different parents: "/en/blog" and
        // "/de/blog" give "blog" two. At the first position the only parent is the empty prefix,
        // so the count there is 1.
        st.prefixes.insert(join_prefix(items[k].segs, i));
      }
      const double n = static_cast<double>(members.size());
      const bool few = stats.size() <= 3;
      std::unordered_set<std::string> literal;
      for (const auto& [v, st] : stats) {
        if (all_digits(v)) continue;
        // Frequent enough within this group and seen under enough parents. A negative `parents` is
        // raised to 0 before the cast, which would otherwise turn it into a huge number.
        bool common = static_cast<double>(st.count) >= share * n &&
                      st.prefixes.size() >= static_cast<size_t>(std::max(parents, 0));
        // With at most three different values in the group, two pages are enough to keep one
        // literal, whatever the share and the parents.
        if (common || (few && st.count >= 2)) literal.insert(v);
      }
      for (size_t k : members) {
        const std::string& v = items[k].segs[i];
        std::string p;
        // Numbers are always generalised. One that follows the segment "page" becomes "{n}", so
        // page numbers stay distinct from other varying parts.
        if (all_digits(v))
          p = (i > 0 && items[k].segs[i - 1] == "page") ? "{n}" : "*";
        else
          p = literal.count(v) ? v : "*";
        items[k].pat.push_back(std::move(p));
      }
    }
  }

  UrlGroups out;
  out.reserve(items.size());
  for (auto& it : items) {
    // Stays empty for a URL without path segments, which then gets "/".
    std::string pattern;
    for (const auto& p : it.pat) pattern += "/" + p;
    out.emplace_back(std::move(it.url), pattern.empty() ? "/" : pattern);
  }
  return out;
}

std::string ticket_base(std::string_view key) {
  std::string plain(key);
  replace_all(plain, "|", "_");
  if (!plain.empty() && all_allowed(plain)) return plain;

  size_t bar = key.find('|');
  // Without a bar, the whole key is the check and the target is empty, which gives the slug
  // "home".
  std::string_view check = key.substr(0, bar);
  std::string_view target = bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);

  std::string slug(target);
  // These marks must be replaced before hyphenate runs, which would turn each of them into a mere
  // "-".
  replace_all(slug, "{n}", "n");
  replace_all(slug, "*", "x");
  replace_all(slug, "?", "-q");
  // Outer slashes go first, so they leave no hyphens at the ends; the target "/" becomes empty
  // here and then "home".
  slug = strip_char(slug, '/');
  replace_all(slug, "/", "-");
  if (slug.empty()) slug = "home";
  slug = strip_char(hyphenate(slug), '-');
  if (slug.size() > 80) slug.resize(80);  // ASCII only by now

  // A check part with a path separator, ".." joined to one, or any other
  // character unfit for a file name is cleaned like the slug, so the base
  // always names a file inside the tickets folder. Check identifiers hold
  // allowed characters only and pass unchanged.
  std::string part(check);
  if (!all_allowed(part)) part = strip_char(hyphenate(part), '-');

  // The hash is taken from the raw target, so targets with the same slug still differ: "/a/b" and
  // "/a-b" both give "a-b", as do long ones that are equal in their first 80 characters.
  return part + "_" + slug + "-" + sha1_hex(target).substr(0, 6);
}

}  // namespace vekra_templates
