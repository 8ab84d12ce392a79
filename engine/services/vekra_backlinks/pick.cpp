// The page choice: which URLs of a crawl a reading asks the provider about.
#include <algorithm>
#include <fstream>
#include <numeric>
#include <string_view>

#include "core/errors.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_backlinks/vekra_backlinks.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_backlinks {

namespace {

namespace fs = std::filesystem;

// Reads the top-level members of link_score.json without building the
// document: each member whose name is a candidate gives that candidate its
// score (a repeated name keeps its last value). Nested values are skipped.
struct ScoreReader : nlohmann::json_sax<Json> {
  const std::unordered_map<std::string_view, size_t>& index;
  std::vector<double>& scores;
  int depth = 0;
  bool top_object = false;
  const size_t* slot = nullptr;  // the candidate of the member being read
  std::string error;

  ScoreReader(const std::unordered_map<std::string_view, size_t>& i, std::vector<double>& s) : index(i), scores(s) {}

  bool value(double v) {
    if (depth == 1 && slot) scores[*slot] = v;
    slot = nullptr;
    return top_object || depth > 0;
  }
  bool null() override { return value(0); }
  bool boolean(bool v) override { return value(v ? 1 : 0); }
  bool number_integer(number_integer_t v) override { return value(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t&) override { return value(0); }
  bool binary(binary_t&) override { return value(0); }
  bool start_object(std::size_t) override {
    if (depth == 0) top_object = true;
    if (depth == 1) slot = nullptr;
    ++depth;
    return true;
  }
  bool key(string_t& k) override {
    if (depth == 1) {
      auto it = index.find(std::string_view(k));
      slot = it == index.end() ? nullptr : &it->second;
    }
    return true;
  }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth == 1) slot = nullptr;
    ++depth;
    return depth > 1;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }
};

void read_scores(const fs::path& file, const std::vector<std::string>& pages, std::vector<double>& scores) {
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) index.emplace(pages[i], i);
  // Streamed from the file: a crawl's score file is as large as its URL
  // list, and is never held whole. Bytes that are not UTF-8 fail the read.
  std::ifstream f(file, std::ios::binary);
  if (!f) throw core::Error("OSError", "cannot read " + file.string());
  ScoreReader r(index, scores);
  const bool ok = Json::sax_parse(f, &r, nlohmann::detail::input_format_t::json, true, true);
  if (!ok && !r.error.empty()) throw core::json::ParseError(file.string() + ": " + r.error);
  if (!ok || !r.top_object)
    throw core::json::ParseError(file.string() + ": the link scores are no JSON object of URL and score");
}

}  // namespace

Picked pick_urls(const fs::path& run, long long limit) {
  std::vector<std::string> pages, others;
  {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    pages = vekra_crawldb::backlinks::pages(db);
    others = vekra_crawldb::backlinks::redirected_or_broken(db);
  }
  std::vector<double> scores(pages.size(), 0.0);
  const fs::path score_file = run / "link_score.json";
  if (fs::exists(score_file)) read_scores(score_file, pages, scores);

  // Highest score first, then the shorter URL (in characters); equals keep
  // the table's order.
  std::vector<size_t> lengths(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) lengths[i] = core::text::length(pages[i]);
  std::vector<uint32_t> order(pages.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    return lengths[a] < lengths[b];
  });

  Picked out;
  out.candidates = static_cast<int64_t>(pages.size() + others.size());
  size_t take_pages = pages.size(), take_others = others.size();
  if (limit > 0) {
    const size_t n = static_cast<size_t>(limit);
    const size_t reserve = std::min(others.size(), n / 5);
    take_pages = std::min(pages.size(), n - reserve);
    take_others = std::min(others.size(), n - take_pages);
  }
  out.urls.reserve(take_pages + take_others);
  for (size_t i = 0; i < take_pages; ++i) out.urls.push_back(std::move(pages[order[i]]));
  for (size_t i = 0; i < take_others; ++i) out.urls.push_back(std::move(others[i]));
  return out;
}

}  // namespace vekra_backlinks
