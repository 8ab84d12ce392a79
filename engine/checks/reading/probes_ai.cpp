// Probes that hand the reader evidence the main text does not show: signs
// of AI-made pictures or text, and the page's top search queries.
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"
#include "core/json.h"

namespace checks::reading {

// The signs decide whether there is a finding; the sentences and the page text only go along as
// evidence. Image signs come first and stop at three, and the text can add a fourth.
Result p_ai_use(base::Crawl&, const std::string&, const Document& d) {
  static const Regex TEXT_SIGN(
      R"(\b(generated|written|created) (by|with) (ai|artificial intelligence|chatgpt|an ai)\b|\bai[- ]generated\b)",
      IGNORECASE);
  // The lookbehind leaves the punctuation with its sentence: "One. Two" gives "One." and "Two",
  // while "3.5" stays whole because no blank follows the point.
  static const Regex SENTENCE_END(R"((?<=[.!?])\s+)");
  const std::string t = body_text(d, false);
  std::vector<std::string> signs;
  for (const Node& img : tagged(d, "img")) {
    if (signs.size() == 3) break;
    const auto alt = img.get("alt");
    if (!found(patterns().AI_MARK, alt.value_or("") + " " + img.get("src").value_or(""))) continue;
    signs.push_back("image " + (alt && !alt->empty() ? tx::literal(*alt) : lit(img.get("src"))));
  }
  if (found(TEXT_SIGN, t)) signs.push_back("the text mentions AI-made content");
  if (signs.empty()) return std::nullopt;
  std::vector<std::string> pieces;
  try {
    pieces = SENTENCE_END.split(t);
  } catch (const core::regex::LimitError&) {
    // When the split runs into the regex limit, the whole text counts as one sentence, so the
    // finding is kept and head still bounds what is passed on.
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

QueryIndex query_index(base::Crawl& c) {
  QueryIndex q;
  q.joined = c.source_status("gsc").first;
  if (!q.joined) return q;
  for (const auto& [key, record] : c.source("gsc", "query_page")) {
    // The page is what follows the last bar, so a bar inside the query cannot shift it. A key
    // without a bar serves as both page and query.
    const size_t last = key.rfind('|');
    const std::string page = base::normalize(last == std::string::npos ? key : key.substr(last + 1));
    if (page.empty()) continue;
    // A record that is no map gives no number, so the page's probe fails.
    Json impressions;
    // An object without the field counts as 0 impressions, which is a number and so does not fail
    // the probe.
    if (record.is_object()) impressions = record.contains("impressions") ? record.at("impressions") : Json(0);
    q.by_page[page].emplace_back(key.substr(0, key.find('|')), std::move(impressions));
  }
  return q;
}

// u must have the form base::normalize gives, since by_page is keyed that way.
Result p_queries(base::Crawl& c, const std::string& u, const Document& d, const QueryIndex& q) {
  if (!q.joined) return std::nullopt;
  const auto it = q.by_page.find(u);
  if (it == q.by_page.end() || it->second.empty()) return std::nullopt;
  std::vector<const std::pair<std::string, Json>*> pairs;
  for (const auto& p : it->second) {
    if (!p.second.is_number()) throw core::Error("TypeError", "impressions that are not a number for " + u);
    pairs.push_back(&p);
  }
  // Most impressions first. Equal counts keep the order of the source, so a tie at the cut of five
  // goes to the earlier record. Only pointers into q move, not the records.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto* a, const auto* b) { return a->second.template get<double>() > b->second.template get<double>(); });
  if (pairs.size() > 5) pairs.resize(5);
  std::vector<std::string> queries, listed;
  for (const auto* p : pairs) {
    queries.push_back(p->first);
    listed.push_back("(" + tx::literal(p->first) + ", " + core::json::dumps(p->second) + ")");
  }
  const std::string& title = c.resp_at(u).title;
  return Finding{"its top Search Console queries: " + tx::join(queries, ", "),
                 clip("QUERIES: [" + tx::join(listed, ", ") + "]\nTITLE: " + (title.empty() ? "None" : title) +
                      "\nTEXT: " + head(body_text(d), 1500))};
}

}  // namespace checks::reading
