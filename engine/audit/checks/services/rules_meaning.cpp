// The embedding step and its rules: TE-015 (pages close in meaning that do
// not link to each other), TE-023 (near duplicates and the page furthest
// from the site's average meaning) and TE-002B (key pages with no section
// close in meaning to their top query).
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <variant>

#include "checks/services/after.h"
#include "core/text.h"

namespace checks::services {

namespace tx = core::text;
using base::Finding;
using vekra_reader::Bag;
using vekra_reader::Embedding;
using vekra_reader::Vector;

namespace {

std::string prefix_of(const Prefixes& table, std::string_view use) {
  for (const auto& [u, p] : table)
    if (u == use) return std::string(p);
  return "";
}

std::vector<std::string> pre(const Prefixes& table, std::string_view use, const std::vector<std::string>& texts) {
  const std::string p = prefix_of(table, use);
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(p + t);
  return out;
}

// Whether an answer holds one embedding per text, all of one form and, for
// vectors, of one length that is not zero.
bool well_formed(const std::vector<Embedding>& e, size_t texts) {
  if (e.size() != texts) return false;
  if (e.empty()) return true;
  const size_t kind = e.front().index();
  const size_t len = kind == 0 ? std::get<Vector>(e.front()).size() : 0;
  for (const auto& v : e) {
    if (v.index() != kind) return false;
    if (kind == 0 && std::get<Vector>(v).size() != len) return false;
  }
  return kind != 0 || len > 0;
}

// The site's average meaning: the mean vector, or for word counts each
// page's word shares added up.
using Centre = std::variant<Vector, std::unordered_map<std::string, double>>;

Centre centre_of(const std::vector<const Embedding*>& all) {
  if (std::holds_alternative<Vector>(*all.front())) {
    Vector c(std::get<Vector>(*all.front()).size(), 0.0);
    for (const Embedding* e : all) {
      const Vector& v = std::get<Vector>(*e);
      for (size_t k = 0; k < c.size(); ++k) c[k] += v[k];
    }
    for (double& x : c) x /= static_cast<double>(all.size());
    return c;
  }
  std::unordered_map<std::string, double> c;
  for (const Embedding* e : all) {
    const Bag& b = std::get<Bag>(*e);
    double total = 0;
    for (const auto& [w, n] : b) total += static_cast<double>(n);
    if (total == 0) continue;
    for (const auto& [w, n] : b) c[w] += static_cast<double>(n) / total;
  }
  return c;
}

double cosine_centre(const Embedding& e, const Centre& c) {
  if (const auto* v = std::get_if<Vector>(&e)) return vekra_reader::cosine(*v, std::get<Vector>(c));
  const Bag& b = std::get<Bag>(e);
  const auto& m = std::get<std::unordered_map<std::string, double>>(c);
  double dot = 0, na = 0, nb = 0;
  for (const auto& [w, n] : b) {
    auto it = m.find(w);
    if (it != m.end()) dot += static_cast<double>(n) * it->second;
    na += static_cast<double>(n) * static_cast<double>(n);
  }
  for (const auto& [w, x] : m) nb += x * x;
  if (na == 0 || nb == 0) return 0.0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

}  // namespace

void After::embedding_rules() {
  std::unique_ptr<Embedder> reader = make_embedder_();
  auto give_up = [&](const std::string& tail) {
    for (const char* id : {"TE-002B", "TE-015", "TE-023"}) R[id] = not_checkable(reader->why_no_embed() + tail);
  };
  if (!reader->can_embed()) return give_up("");

  std::vector<std::string> pages, texts;
  for (const auto& u : key_pages)
    if (const PageFacts* f = facts(u); f && !f->text.empty()) {
      pages.push_back(u);
      texts.push_back(f->text);
    }
  const Prefixes& prefix = prefixes_for(reader->embed_model());
  auto got = reader->embed(pre(prefix, "cluster", texts));
  // An answer without one well-formed embedding per page is no answer.
  if (!got || !well_formed(*got, pages.size())) return give_up(" (it did not answer)");
  const std::vector<Embedding>& E = *got;
  const std::string m = reader->embed_model();
  const size_t n = pages.size();
  const std::string source = "embeddings of " + std::to_string(n) + " key pages (" + m + ")";

  struct Pair {
    size_t a, b;
    double s;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) pairs.push_back({i, j, vekra_reader::cosine(E[i], E[j])});

  // TE-015: close pairs, not near duplicates, that do not link either way.
  auto links_to = [&](size_t from, size_t to) {
    const auto& l = facts(pages[from])->links;
    return std::binary_search(l.begin(), l.end(), pages[to]);
  };
  std::vector<Finding> close_pairs;
  for (const auto& p : pairs) {
    if (!(CLOSE <= p.s && p.s < SIMILAR)) continue;
    if (links_to(p.a, p.b) || links_to(p.b, p.a)) continue;
    close_pairs.push_back({pages[p.a], "close in meaning to " + pages[p.b] + " (" + fixed(p.s, 2) + " with " + m +
                                           "), and neither links to the other in its text"});
  }
  R["TE-015"] = judged(std::move(close_pairs), static_cast<int64_t>(n), 0, source);

  // TE-023: near duplicates, then the page furthest from the average.
  std::vector<Finding> off;
  for (const auto& p : pairs)
    if (p.s >= SIMILAR)
      off.push_back({pages[p.a], "near duplicate of " + pages[p.b] + " (" + fixed(p.s, 2) + " with " + m + ")"});
  if (n >= 5) {
    std::vector<const Embedding*> all;
    for (const auto& e : E) all.push_back(&e);
    const Centre centre = centre_of(all);
    std::vector<double> close(n);
    for (size_t i = 0; i < n; ++i) close[i] = cosine_centre(E[i], centre);
    std::vector<double> sorted = close;
    std::sort(sorted.begin(), sorted.end());
    const double med = sorted[n / 2];
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return close[a] < close[b]; });
    const size_t take = std::max<size_t>(1, n / 20);
    for (size_t k = 0; k < take && k < n; ++k) {
      const size_t i = order[k];
      if (close[i] < FAR * med)
        off.push_back({pages[i], "furthest of the key pages from the site's average meaning (" + fixed(close[i], 2) +
                                     " with " + m + "): on topic?"});
    }
  }
  R["TE-023"] = judged(std::move(off), static_cast<int64_t>(n), 0, source);

  // TE-002B: each page's top query against its sections.
  if (!ok) {
    R["TE-002B"] = not_checkable(why + " (the target queries)");
    return;
  }
  std::vector<Finding> unanswered;
  int64_t done = 0;
  for (const auto& u : pages) {
    auto tq = top_query.find(u);
    if (tq == top_query.end() || text(tq->second).empty()) continue;
    const PageFacts& f = *facts(u);
    if (f.secs.empty()) continue;
    const std::string q(text(tq->second));
    std::vector<std::string> sections;
    for (const auto& [h, t] : f.secs) sections.push_back(std::string(h) + " " + std::string(t));
    std::vector<std::string> ask = pre(prefix, "query", {q});
    for (auto& s : pre(prefix, "doc", sections)) ask.push_back(std::move(s));
    auto sv = reader->embed(ask);
    // The query's embedding and one per section, else the page is not judged.
    if (!sv || sv->empty() || !well_formed(*sv, ask.size())) continue;
    ++done;
    double best = -2;
    for (size_t i = 1; i < sv->size(); ++i) best = std::max(best, vekra_reader::cosine((*sv)[0], (*sv)[i]));
    if (best < ANSWERS)
      unanswered.push_back({u, "no section close in meaning to its top query \"" + q + "\" (best " + fixed(best, 2) +
                                   " with " + m + ")"});
  }
  R["TE-002B"] = judged(std::move(unanswered), done, static_cast<int64_t>(n) - done,
                        "Search Console top queries + embeddings (" + m + ")");
}

}  // namespace checks::services
