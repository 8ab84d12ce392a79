// The rules over the page facts: shared values, repeated H2 headings,
// identical pages and URL variants, and parameter order.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "checks/duplicates/duplicates.h"
#include "core/regex.h"
#include "core/url.h"

namespace checks::duplicates {

namespace tx = core::text;

namespace {

// The other URLs of a group (places in idx), joined with ", " and cut to
// 120 characters.
std::string others(base::PageUrls idx, const std::vector<uint32_t>& g, size_t skip) {
  std::string s;
  for (size_t i = 0; i < g.size(); ++i) {
    if (i == skip) continue;
    if (!s.empty()) s += ", ";
    s += idx[g[i]];
  }
  return tx::cut(s, 120);
}

// The other URLs of a group (places in idx), each whole, joined with ", "
// as long as they fit in 120 characters (the first one always), then
// " and N more" for those left out.
std::string others_whole(base::PageUrls idx, const std::vector<uint32_t>& g, size_t skip) {
  std::string s;
  size_t shown = 0, chars = 0;
  for (size_t i = 0; i < g.size(); ++i) {
    if (i == skip) continue;
    const std::string& u = idx[g[i]];
    const size_t more = tx::length(u) + (shown ? 2 : 0);
    if (shown && chars + more > 120) break;
    if (shown) s += ", ";
    s += u;
    chars += more;
    ++shown;
  }
  const size_t left = g.size() - 1 - shown;
  if (left) s += " and " + std::to_string(left) + " more";
  return s;
}

// A hash of a value for equal_groups: 0 for none ("").
uint64_t value_hash(std::string_view v) {
  return v.empty() ? 0 : std::max<uint64_t>(1, std::hash<std::string_view>{}(v));
}

std::string pairs_text(std::vector<std::pair<std::string, std::string>> pairs) {
  std::sort(pairs.begin(), pairs.end());
  std::string s;
  for (const auto& [k, v] : pairs) {
    s += k;
    s += '\x01';
    s += v;
    s += '\x02';
  }
  return s;
}

const core::regex::Regex& tracking() {
  static const core::regex::Regex re("(utm_|gclid|fbclid|ref$|source$|sessionid|sid$)", core::regex::IGNORECASE);
  return re;
}

// Runs fn(i) for every i < n through each, or in order without it.
void each_of(const EachFn& each, size_t n, const std::function<void(size_t)>& fn) {
  if (each) {
    each(n, fn);
  } else {
    for (size_t i = 0; i < n; ++i) fn(i);
  }
}

// Calls fn(place) for the pages with a parsed document, in idx order,
// counting them as judged and the others as not checkable.
template <class Fn>
void parsed_pages(base::PageUrls idx, const FactsTable& F, base::CheckResult& r, Fn fn) {
  for (uint32_t i = 0; i < idx.size(); ++i) {
    const auto f = F.get(i);
    if (!f || !f->parsed()) {
      ++r.pages_not_checkable;
      continue;
    }
    ++r.pages_judged;
    fn(i);
  }
}

}  // namespace

std::vector<std::vector<uint32_t>> equal_groups(const std::vector<uint64_t>& hashes,
                                                const std::function<std::string(uint32_t)>& value) {
  std::vector<uint32_t> order;  // the places with a value, by hash, then ascending
  for (uint32_t i = 0; i < hashes.size(); ++i)
    if (hashes[i]) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return hashes[a] != hashes[b] ? hashes[a] < hashes[b] : a < b; });
  std::vector<std::vector<uint32_t>> groups;
  std::vector<std::pair<std::string, std::vector<uint32_t>>> run;  // one hash's values, first met first
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && hashes[order[j]] == hashes[order[i]]) ++j;
    if (j - i >= 2) {
      run.clear();
      for (size_t k = i; k < j; ++k) {
        std::string v = value(order[k]);
        auto it = std::find_if(run.begin(), run.end(), [&](const auto& e) { return e.first == v; });
        if (it == run.end()) {
          run.emplace_back(std::move(v), std::vector<uint32_t>{order[k]});
        } else {
          it->second.push_back(order[k]);
        }
      }
      for (auto& [v, g] : run)
        if (g.size() >= 2) groups.push_back(std::move(g));
    }
    i = j;
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  return groups;
}

std::vector<bool> later_pages(base::PageUrls idx) {
  std::vector<bool> later(idx.size(), false);
  for (size_t i = 0; i < idx.size(); ++i) later[i] = base::page_number(idx[i]).value_or(0) > 1;
  return later;
}

base::CheckResult shared(base::PageUrls idx, const FactsTable& F, const std::vector<bool>& later,
                         const HeadsFn& heads_of, const KeyFn& key, std::string_view label, const EachFn& each) {
  // Each page's value ("" for none and for a later page of a series), kept
  // as a hash: only the pages whose hash another page has work theirs out
  // again, to be grouped by the values themselves.
  auto is_later = [&](size_t i) { return i < later.size() && later[i]; };
  auto value_of = [&](uint32_t i) {
    const auto f = F.get(i);
    return f && !is_later(i) ? key(heads_of(idx[i], *f)) : std::string();
  };
  std::vector<uint64_t> hashes(idx.size(), 0);
  each_of(each, idx.size(), [&](size_t i) { hashes[i] = value_hash(value_of(static_cast<uint32_t>(i))); });
  base::CheckResult r;
  for (const auto& g : equal_groups(hashes, value_of)) {
    const std::string detail =
        std::string(label) + " shared by " + std::to_string(g.size()) + " HTML pages: " + tx::cut(value_of(g[0]), 80);
    for (uint32_t i : g) r.findings.push_back({idx[i], detail});
  }
  int64_t later_count = 0;
  for (size_t i = 0; i < idx.size(); ++i) later_count += is_later(i);
  r.pages_judged = static_cast<int64_t>(idx.size()) - later_count;
  r.needs = "raw HTML (page 2 onwards of a paginated series left out)";
  return r;
}

// DU-001: only the headings whose hash more than one occurrence has can be
// repeated or shared, and their real texts are compared before any is
// reported. Each occurrence of a shared hash becomes a text id, equal ids
// for equal texts, so no page's texts are kept once they are numbered.
base::CheckResult du001(base::PageUrls idx, const FactsTable& F, const H2Book* book, const TextsFn& h2_of,
                        const EachFn& each) {
  base::CheckResult found;
  base::FindingList out(found.findings);
  base::CheckResult r = du001(idx, F, book, h2_of, each, out);
  r.findings = std::move(found.findings);
  return r;
}

base::CheckResult du001(base::PageUrls idx, const FactsTable& F, const H2Book* book, const TextsFn& h2_of,
                        const EachFn& each, base::FindingSink& sink) {
  base::CheckResult r;
  r.needs = "raw HTML";
  // The parsed pages' places, in idx order.
  std::vector<uint32_t> pages;
  parsed_pages(idx, F, r, [&](uint32_t i) { pages.push_back(i); });
  std::vector<H2Book::Seen> h2;  // a page's occurrences, read from its facts
  auto read_h2 = [&](uint32_t place, std::vector<H2Book::Seen>& out) { F.get(place)->h2(out, book); };

  // The keys more than one occurrence has (on two pages or twice on one),
  // ascending: only their headings can be repeated or shared. A heading
  // whose key no other occurrence has is a text met once in the whole crawl.
  // Every key noted twice is in the book, so with a book only its keys are
  // counted (a first sighting by its key's number, the others by the number
  // they keep); without one every occurrence's key is sorted.
  std::vector<uint64_t> shared;
  if (book) {
    std::vector<uint32_t> count(book->size(), 0);
    for (uint32_t place : pages) {
      read_h2(place, h2);
      for (const auto& o : h2) {
        if (o.state() != H2Book::Seen::FIRST) {
          ++count[o.crc];
        } else if (const auto id = book->id_of(o.key())) {
          ++count[*id];
        }
      }
    }
    for (uint32_t id = 0; id < count.size(); ++id)
      if (count[id] >= 2) shared.push_back(book->key_of(id));
    std::sort(shared.begin(), shared.end());
  } else {
    std::vector<uint64_t> all;
    for (uint32_t place : pages) {
      read_h2(place, h2);
      for (const auto& o : h2) all.push_back(o.key());
    }
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size();) {
      size_t j = i + 1;
      while (j < all.size() && all[j] == all[i]) ++j;
      if (j - i >= 2) shared.push_back(all[i]);
      i = j;
    }
  }
  const auto S = static_cast<uint32_t>(shared.size());
  constexpr uint32_t NONE = ~uint32_t(0);
  auto slot = [&](uint64_t key) -> uint32_t {
    auto it = std::lower_bound(shared.begin(), shared.end(), key);
    return it != shared.end() && *it == key ? static_cast<uint32_t>(it - shared.begin()) : NONE;
  };

  // Text ids: id s < S is the book's text of shared[s], which every
  // occurrence of it that has the book's text has; a text read again from a
  // body that is not its key's book text gets an id from S on, its text kept
  // once.
  std::vector<const std::string*> book_of(S, nullptr);
  std::vector<uint32_t> book_crc(S, 0);
  if (book)
    for (uint32_t s = 0; s < S; ++s)
      if ((book_of[s] = book->text(shared[s]))) book_crc[s] = tx::crc32(*book_of[s]);
  std::vector<std::string> other_text;                            // id - S -> its text
  std::unordered_map<uint32_t, std::vector<uint32_t>> others_of;  // slot -> its ids from S on
  std::mutex others_lock;
  auto id_of = [&](uint32_t s, const std::string& t) -> uint32_t {
    if (book_of[s] && *book_of[s] == t) return s;
    std::lock_guard<std::mutex> g(others_lock);
    auto& ids = others_of[s];
    for (uint32_t id : ids)
      if (other_text[id - S] == t) return id;
    ids.push_back(S + static_cast<uint32_t>(other_text.size()));
    other_text.push_back(t);
    return ids.back();
  };
  auto text_of = [&](uint32_t id) -> const std::string& { return id < S ? *book_of[id] : other_text[id - S]; };

  // Each page's shared occurrences in document order: ids[from[p], from[p + 1]).
  // One with the book's text is numbered now; the pages with another are
  // read again (each once) and number theirs from their own texts.
  std::vector<uint32_t> from(pages.size() + 1, 0);
  std::vector<uint32_t> ids;
  std::vector<uint32_t> again;  // the pages read again, ascending
  for (size_t p = 0; p < pages.size(); ++p) {
    bool unknown = false;
    read_h2(pages[p], h2);
    for (const auto& o : h2) {
      const uint32_t s = slot(o.key());
      if (s == NONE) continue;
      const bool known = H2Book::has_text(o, book_of[s], book_crc[s]);
      ids.push_back(known ? s : NONE);
      unknown |= !known;
    }
    if (unknown) again.push_back(static_cast<uint32_t>(p));
    from[p + 1] = static_cast<uint32_t>(ids.size());
  }
  each_of(each, again.size(), [&](size_t k) {
    const size_t p = again[k];
    std::vector<H2Book::Seen> page_h2;
    read_h2(pages[p], page_h2);
    const std::vector<std::string> texts = h2_of(idx[pages[p]]);
    if (texts.size() != page_h2.size())
      throw std::logic_error("DU-001: a page's H2 headings read again differ from its pass's");
    uint32_t at = from[p];
    for (size_t i = 0; i < page_h2.size(); ++i) {
      const uint32_t s = slot(page_h2[i].key());
      if (s == NONE) continue;
      if (ids[at] == NONE) ids[at] = id_of(s, texts[i]);
      ++at;
    }
  });

  // Pages by text, then each page's first heading repeated on it, or else
  // its first heading another page has.
  std::vector<int64_t> pages_of(S + other_text.size(), 0);
  std::vector<uint32_t> seen;
  auto on_page = [&](uint32_t id) {
    auto [lo, hi] = std::equal_range(seen.begin(), seen.end(), id);
    return hi - lo;
  };
  for (size_t p = 0; p < pages.size(); ++p) {
    seen.assign(ids.begin() + from[p], ids.begin() + from[p + 1]);
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i)
      if (i == 0 || seen[i] != seen[i - 1]) ++pages_of[seen[i]];
  }
  for (size_t p = 0; p < pages.size(); ++p) {
    const auto first = ids.begin() + from[p], last = ids.begin() + from[p + 1];
    seen.assign(first, last);
    std::sort(seen.begin(), seen.end());
    std::optional<uint32_t> repeated, across;
    for (auto it = first; it != last; ++it) {
      if (!repeated && on_page(*it) > 1) repeated = *it;
      if (!across && pages_of[*it] >= 2) across = *it;
    }
    const std::string& u = idx[pages[p]];
    if (repeated) {
      sink.put(u, "H2 \"" + tx::cut(text_of(*repeated), 60) + "\" twice on the page");
    } else if (across) {
      const int64_t n = pages_of[*across] - 1;
      sink.put(u, "H2 \"" + tx::cut(text_of(*across), 60) + "\" also on " + std::to_string(n) + " other HTML page" +
                      (n == 1 ? "" : "s"));
    }
  }
  // idx ascends and each page has one finding at most: already sorted.
  return r;
}

base::CheckResult du003(base::PageUrls idx, const FactsTable& F) {
  base::CheckResult r;
  // The comparison texts' fingerprints, by their first eight bytes (0: a
  // page without words, or not parsed).
  std::vector<uint64_t> hashes(idx.size(), 0);
  for (size_t i = 0; i < idx.size(); ++i) {
    const auto f = F.get(i);
    if (!f || !f->parsed()) {
      ++r.pages_not_checkable;
      continue;
    }
    ++r.pages_judged;
    if (!f->words()) continue;
    const auto t = f->text();
    uint64_t h = 0;
    std::memcpy(&h, t.data(), sizeof h);
    hashes[i] = std::max<uint64_t>(1, h);
  }
  const auto text_of = [&](uint32_t i) {
    const auto t = F.get(i)->text();
    return std::string(t.begin(), t.end());
  };
  for (const auto& g : equal_groups(hashes, text_of))
    for (size_t i = 0; i < g.size(); ++i)
      r.findings.push_back({idx[g[i]], "same text as " + std::to_string(g.size() - 1) + " other HTML page" +
                                           (g.size() == 2 ? "" : "s") + ": " + others_whole(idx, g, i)});
  r.needs = "raw HTML";
  return r;
}

std::string url_key(std::string_view url) {
  auto p = core::url::split(url);
  if (!p) return std::string(1, '\x03') + std::string(url);
  std::string host = tx::lower(core::url::netloc(*p));
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  std::string path = tx::rstrip(tx::lower(p->path), "/");
  if (path.empty()) path = "/";
  std::vector<std::pair<std::string, std::string>> kept;
  if (p->query)
    for (auto& kv : core::url::form_pairs(*p->query, false))
      if (!tracking().match(kv.first)) kept.push_back(std::move(kv));
  return host + '\0' + path + '\0' + pairs_text(std::move(kept));
}

base::CheckResult du002(base::PageUrls idx, const FactsTable& F,
                        const std::function<std::string(const std::string&)>& hash_of, const TechFn& tech_of,
                        const EachFn& each) {
  // A page whose URL key no other page has is in a group of its own whatever
  // its body: only the others (their places, ascending) are compared. The
  // keys are kept as hashes; only where one is shared are they worked out
  // again, to be grouped by the keys themselves.
  std::vector<std::vector<uint32_t>> by_key;
  {
    std::vector<uint64_t> hashes(idx.size(), 0);
    each_of(each, idx.size(), [&](size_t i) { hashes[i] = value_hash(url_key(idx[i])); });
    by_key = equal_groups(hashes, [&](uint32_t i) { return url_key(idx[i]); });
  }
  std::vector<uint32_t> at;
  for (const auto& g : by_key) at.insert(at.end(), g.begin(), g.end());
  std::sort(at.begin(), at.end());
  // Each one's print: the fingerprint of a parsed page's body, else (or
  // when its body is empty) the stored body hash.
  std::vector<std::string> print(at.size());
  std::vector<uint32_t> parsed;  // places in at
  for (size_t k = 0; k < at.size(); ++k)
    if (const auto f = F.get(at[k]); f && f->parsed()) parsed.push_back(static_cast<uint32_t>(k));
  each_of(each, parsed.size(), [&](size_t j) {
    if (const auto t = tech_of(idx[at[parsed[j]]])) print[parsed[j]] = tx::hex(*t);
  });
  for (size_t k = 0; k < at.size(); ++k)
    if (print[k].empty()) print[k] = hash_of(idx[at[k]]);
  // The pages of one key and one print, in the order of their first pages.
  std::vector<std::vector<uint32_t>> groups;
  for (const auto& g : by_key) {
    std::unordered_map<std::string_view, size_t> of_print;  // print -> its place in same
    std::vector<std::vector<uint32_t>> same;
    for (uint32_t i : g) {
      const std::string& p = print[std::lower_bound(at.begin(), at.end(), i) - at.begin()];
      if (p.empty()) continue;
      auto [it, fresh] = of_print.emplace(p, same.size());
      if (fresh) same.emplace_back();
      same[it->second].push_back(i);
    }
    for (auto& m : same)
      if (m.size() >= 2) groups.push_back(std::move(m));
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  base::CheckResult r;
  for (const auto& g : groups)
    for (size_t i = 0; i < g.size(); ++i) r.findings.push_back({idx[g[i]], "same content as " + others(idx, g, i)});
  r.pages_judged = static_cast<int64_t>(idx.size());
  r.needs = "raw HTML (canonical, og:url, nonce and the page's own address left out)";
  return r;
}

base::CheckResult du012(base::PageUrls idx) {
  // The value of a page with two or more query pairs: its host, path and
  // sorted pairs ("" for the others).
  auto value_of = [&](uint32_t i) {
    auto p = core::url::split(idx[i]);
    if (!p || !p->query) return std::string();
    auto post = core::url::form_pairs(*p->query, true);
    if (post.size() < 2) return std::string();
    return core::url::netloc(*p) + '\0' + p->path + '\0' + pairs_text(std::move(post));
  };
  std::vector<uint64_t> hashes(idx.size(), 0);
  for (uint32_t i = 0; i < idx.size(); ++i) hashes[i] = value_hash(value_of(i));
  base::CheckResult r;
  for (const auto& g : equal_groups(hashes, value_of))
    for (size_t i = 0; i < g.size(); ++i)
      r.findings.push_back({idx[g[i]], "same parameters in another order as " + others(idx, g, i)});
  r.pages_judged = static_cast<int64_t>(idx.size());
  r.needs = "URLs";
  return r;
}

}  // namespace checks::duplicates
