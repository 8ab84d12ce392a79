// The site's pages the answers cite: the cited-page table, the passage of
// each page closest to its answers (TE-009), the answer words a page never
// uses (TE-024) and cited addresses that answer 404 or 410 (TE-053).
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "checks/answer_engines/rules.h"
#include "checks/answer_engines/tables.h"
#include "core/text.h"

namespace checks::answer_engines {

namespace tx = core::text;

namespace {

// The key of a cited address: cleaned, then in the crawl's normal form (the
// address as cited when that is empty).
std::string cited_key(const std::string& u) {
  std::string k = base::normalize(clean(u));
  return k.empty() ? u : k;
}

// The distinct words of a text (lower-cased here), in first-seen order,
// short words left out.
std::vector<std::string> answer_words(std::string_view text) {
  const auto& stop = tables().STOP;
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (auto& w : words4(tx::lower(text)))
    if (!stop.count(w) && seen.insert(w).second) out.push_back(std::move(w));
  return out;
}

// The page's texts, parsed once for both rules: its p texts of 8 words or
// more (trimmed, in document order) and the words of its whole visible
// text. A part that fails to come out is left empty or none.
const PageText& page_text(Run& r, const std::string& u) {
  auto [it, fresh] = r.page_texts.try_emplace(u);
  PageText& t = it->second;
  if (!fresh) return t;
  const auto raw = r.c.raw(u);
  t.body = raw && !raw->empty();
  if (!t.body) return t;
  base::DocPtr d;
  try {
    d = r.c.doc(u);
  } catch (const std::exception&) {
  }
  if (d) {
    try {
      for (const auto& p : d->xpath("//p")) {
        std::string text = tx::strip(p.text_content());
        if (tx::split(text).size() >= 8) t.paras.push_back(std::move(text));
      }
    } catch (const std::exception&) {
      t.paras.clear();
    }
    try {
      std::unordered_set<std::string> words;
      for (auto& w : words4(tx::lower(*base::visible_text(*d)))) words.insert(std::move(w));
      t.words = std::move(words);
    } catch (const std::exception&) {
    }
  }
  r.c.drop(u);
  return t;
}

}  // namespace

void build_cited(Run& r) {
  for (const auto& a : r.ans)
    for (const auto& u : a.citations())
      if (r.site.mine(u)) r.cited[cited_key(u)].push_back(&a);
}

void rule_te009(Run& r) {
  std::vector<base::Finding> out;
  for (const auto& [u, list] : r.cited) {
    const auto resp = r.c.resp(u);
    if (!resp) continue;
    const PageText& page = page_text(r, u);
    const bool body = page.body;
    const std::vector<std::string>& paras = page.paras;
    std::unordered_set<std::string> aw;
    for (const Answer* a : list)
      for (auto& w : answer_words(a->text())) aw.insert(std::move(w));
    const std::string* best = nullptr;
    size_t best_score = 0;
    for (const auto& p : paras) {
      std::unordered_set<std::string> shared;
      for (auto& w : words4(tx::lower(p)))
        if (aw.count(w)) shared.insert(std::move(w));
      // The first paragraph wins among equal scores, also at 0.
      if (!best || shared.size() > best_score) {
        best = &p;
        best_score = shared.size();
      }
    }
    std::string d = "cited in " + std::to_string(list.size()) + " answer" + (list.size() >= 2 ? "s" : "");
    if (best)
      d += "; the passage closest to them: \"" + tx::cut(*best, 140) + "\"";
    else if (body)
      d += "; the page has no paragraph of 8 words or more to compare";
    else
      d += "; the page has no paragraph of 8 words or more to compare (no body: it answers " +
           std::to_string(resp->status.value_or(0)) + ")";
    out.push_back({u, d});
  }
  r.put("TE-009", judged_result(std::move(out), static_cast<int64_t>(r.cited.size()), r.needs));
}

void rule_te024(Run& r) {
  const auto& common = tables().COMMON;
  const std::string brand = tx::lower(r.site.brand);
  std::vector<base::Finding> out;
  for (const auto& [u, list] : r.cited) {
    const PageText& text = page_text(r, u);
    if (!text.body || !text.words) continue;
    const std::unordered_set<std::string>& page = *text.words;
    // Word -> in how many of the citing entries it stands, in first-counted order.
    std::vector<std::pair<std::string, size_t>> freq;
    std::unordered_map<std::string, size_t> at;
    for (const Answer* a : list)
      for (auto& w : answer_words(a->text())) {
        auto [it, fresh] = at.emplace(w, freq.size());
        if (fresh) freq.emplace_back(std::move(w), 0);
        ++freq[it->second].second;
      }
    std::stable_sort(freq.begin(), freq.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (freq.size() > 40) freq.resize(40);
    const size_t least = std::max<size_t>(1, list.size() / 2);
    std::vector<std::string> gaps;
    for (const auto& [w, count] : freq) {
      if (page.count(w) || common.count(w) || w == brand || r.site.host.find(w) != std::string::npos ||
          count < least)
        continue;
      gaps.push_back(w);
      if (gaps.size() == 6) break;
    }
    if (!gaps.empty())
      out.push_back({u, "the answers that cite it also cover " + tx::join(gaps, ", ") + ", which this page never mentions"});
  }
  r.page_texts.clear();  // the texts served both rules
  r.put("TE-024", judged_result(std::move(out), static_cast<int64_t>(r.cited.size()), r.needs));
}

void rule_te053(Run& r) {
  // The first probe of a cited address per key; it holds the status of a
  // cited address the crawl did not fetch.
  std::unordered_map<std::string, int64_t> probed;
  for (const auto& p : r.c.probes())
    if (p.purpose == "ai cited url") probed.emplace(cited_key(p.url), p.status.value_or(0));
  std::vector<base::Finding> out;
  for (const auto& [u, list] : r.cited) {
    int64_t status = 0;
    if (const auto resp = r.c.resp(u)) status = resp->status.value_or(0);
    if (status == 0)
      if (auto it = probed.find(u); it != probed.end()) status = it->second;
    if (status == 404 || status == 410)
      out.push_back({u, "AI answers cite this address, which answers " + std::to_string(status) +
                            ": redirect it if a page fits, else leave the 404"});
  }
  r.put("TE-053", judged_result(std::move(out), static_cast<int64_t>(r.cited.size()), r.needs));
}

}  // namespace checks::answer_engines
