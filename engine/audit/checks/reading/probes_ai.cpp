// Probes that hand the reader evidence the main text does not show: signs
// of AI-made pictures or text, and the page's top search queries.
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"
#include "core/json.h"

namespace checks::reading {

Result p_ai_use(base::Crawl&, const std::string&, const Document& d) {
  static const Regex TEXT_SIGN(
      R"(\b(generated|written|created) (by|with) (ai|artificial intelligence|chatgpt|an ai)\b|\bai[- ]generated\b)",
      IGNORECASE);
  static const Regex SENTENCE_END(R"((?<=[.!?])\s+)");
  const auto kept_text = visible_text(d);
  const std::string& t = *kept_text;
  std::vector<std::string> signs;
  for (const Node& img : tagged(d, "img")) {
    if (signs.size() == 3) break;
    // Every mark holds one of AI_MARK_WORDS, none of which holds a blank:
    // the pattern is tried only when the alt or the address holds one.
    const auto alt = img.attr("alt"), src = img.attr("src");
    if (!may_match(alt.value_or(""), AI_MARK_WORDS) && !may_match(src.value_or(""), AI_MARK_WORDS)) continue;
    if (!found(patterns().AI_MARK, std::string(alt.value_or("")) + " " + std::string(src.value_or("")))) continue;
    signs.push_back("image " + (alt && !alt->empty() ? tx::literal(*alt) : lit(img.get("src"))));
  }
  // Every sign in the text holds one of AI_SIGN_WORDS.
  if ((visible_words(d) & 2) && found(TEXT_SIGN, t)) signs.push_back("the text mentions AI-made content");
  if (signs.empty()) return std::nullopt;
  std::vector<std::string> pieces;
  try {
    pieces = SENTENCE_END.split(t);
  } catch (const core::regex::LimitError&) {
    pieces = {t};
  }
  std::vector<std::string> sentences;
  for (const std::string& s : pieces) {
    if (sentences.size() == 12) break;
    if (found(patterns().AI_WORDS, s)) sentences.push_back(s);
  }
  return Finding{"signs of AI-made content: " + tx::join(signs, "; "),
                 clip("SENTENCES THAT MENTION AI, ANYWHERE ON THE PAGE:\n" + head(tx::join(sentences, "\n"), 1000) +
                      "\nPAGE TEXT: " + head(t, 1300))};
}

std::optional<uint32_t> QueryIndex::slot_of(const base::Crawl& c, std::string_view page) const {
  // A page without an id when its first row came keeps its own slot, even
  // if the crawl names it later.
  if (const auto it = strays_.find(page); it != strays_.end()) return it->second;
  return c.id_of(page);
}

void QueryIndex::add(const base::Crawl& c, std::string_view page, std::string_view query, const Json& impressions) {
  auto slot = slot_of(c, page);
  if (!slot) {
    slot = UINT32_MAX - static_cast<uint32_t>(strays_.size());
    strays_.emplace(std::string(page), *slot);
  }
  Added r{*slot, static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(query.size()), 0, 0.0};
  text_ += query;
  if (impressions.is_number()) {
    const std::string shown = core::json::dumps(impressions);
    r.shown_len = static_cast<uint32_t>(shown.size());
    r.impressions = impressions.get<double>();
    text_ += shown;
  }
  added_.push_back(r);
}

void QueryIndex::finish() {
  // Rows of an earlier finish() come first, so a page's rows stay in the
  // order added.
  if (!pages_.empty()) {
    std::vector<Added> all;
    all.reserve(rows_.size() - 1 + added_.size());
    for (size_t p = 0; p < pages_.size(); ++p) {
      const size_t to = p + 1 == pages_.size() ? rows_.size() - 1 : pages_[p + 1].second;
      for (size_t i = pages_[p].second; i < to; ++i) {
        const Row& r = rows_[i];
        all.push_back({pages_[p].first, r.at, r.query_len, static_cast<uint32_t>(rows_[i + 1].at - r.at - r.query_len),
                       r.impressions});
      }
    }
    all.insert(all.end(), added_.begin(), added_.end());
    added_ = std::move(all);
  }
  std::stable_sort(added_.begin(), added_.end(), [](const Added& a, const Added& b) { return a.page < b.page; });
  // The texts are laid out again in the rows' new order, so each row's
  // texts end where the next row's begin.
  std::string text;
  text.reserve(text_.size());
  rows_.clear();
  rows_.reserve(added_.size() + 1);
  pages_.clear();
  for (const Added& a : added_) {
    if (pages_.empty() || pages_.back().first != a.page)
      pages_.emplace_back(a.page, static_cast<uint32_t>(rows_.size()));
    rows_.push_back({a.impressions, static_cast<uint32_t>(text.size()), a.query_len});
    text.append(text_, a.at, size_t{a.query_len} + a.shown_len);
  }
  rows_.push_back({0.0, static_cast<uint32_t>(text.size()), 0});
  std::vector<Added>().swap(added_);
  rows_.shrink_to_fit();
  pages_.shrink_to_fit();
  text.shrink_to_fit();
  text_ = std::move(text);
}

std::pair<const QueryIndex::Row*, const QueryIndex::Row*> QueryIndex::of(const base::Crawl& c,
                                                                         std::string_view page) const {
  const auto slot = slot_of(c, page);
  if (!slot) return {nullptr, nullptr};
  const auto it =
      std::lower_bound(pages_.begin(), pages_.end(), *slot, [](const auto& p, uint32_t s) { return p.first < s; });
  if (it == pages_.end() || it->first != *slot) return {nullptr, nullptr};
  const size_t to = it + 1 == pages_.end() ? rows_.size() - 1 : (it + 1)->second;
  return {rows_.data() + it->second, rows_.data() + to};
}

QueryIndex query_index(base::Crawl& c) {
  QueryIndex q;
  q.joined = c.source_status("gsc").first;
  if (!q.joined) return q;
  c.html();  // every page with a response record has its id from here on
  c.each_source("gsc", "query_page", {"impressions"}, [&](std::string_view key, const Json& record) {
    const size_t last = key.rfind('|');
    const std::string page = base::normalize(last == std::string_view::npos ? key : key.substr(last + 1));
    if (page.empty()) return;
    // A record that is no map gives no number, so the page's probe fails.
    Json impressions;
    if (record.is_object()) impressions = record.contains("impressions") ? record.at("impressions") : Json(0);
    q.add(c, page, key.substr(0, key.find('|')), impressions);
  });
  q.finish();
  return q;
}

Result p_queries(base::Crawl& c, const std::string& u, const Document& d, const QueryIndex& q) {
  if (!q.joined) return std::nullopt;
  const auto [from, to] = q.of(c, u);
  if (from == to) return std::nullopt;
  std::vector<const QueryIndex::Row*> rows;
  for (const auto* r = from; r != to; ++r) {
    if (!q.number(*r)) throw core::Error("TypeError", "impressions that are not a number for " + u);
    rows.push_back(r);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto* a, const auto* b) { return a->impressions > b->impressions; });
  if (rows.size() > 5) rows.resize(5);
  std::vector<std::string> queries, listed;
  for (const auto* r : rows) {
    queries.emplace_back(q.query(*r));
    listed.push_back("(" + tx::literal(queries.back()) + ", " + std::string(q.shown(*r)) + ")");
  }
  const std::string title(c.resp_at(u).title);
  return Finding{"its top Search Console queries: " + tx::join(queries, ", "),
                 clip("QUERIES: [" + tx::join(listed, ", ") + "]\nTITLE: " + (title.empty() ? "None" : title) +
                      "\nTEXT: " + head(*main_text(d), 1500))};
}

}  // namespace checks::reading
