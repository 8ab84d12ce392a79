// Test support of the market study: a Setup over a fresh data folder with a
// login in memory and a clock the test sets, and replay folders of small
// recorded answers ("mkt-" + the request's name + ".json"), each with its
// cost.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"
#include "vekra_market/vekra_market.h"
#include "vekra_sources/paid_test_support.h"

namespace market_test {

namespace fs = std::filesystem;
using core::Json;

struct World {
  fs::path data = vekra_test::fresh_dir("market-data");
  fs::path answers = vekra_test::fresh_dir("market-answers");
  std::shared_ptr<std::map<std::string, std::string>> items = std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<double> clock = std::make_shared<double>(1'800'000'000.0);

  vekra_market::Setup setup() const {
    vekra_market::Setup s;
    s.data_dir = data.string();
    s.paid = paid_test::memory_paid(items);
    auto c = clock;
    s.now = [c] { return *c; };
    return s;
  }
  std::string recorded() const { return answers.string(); }

  // A recorded answer of status 20000 whose one task holds `result`.
  void answer(const std::string& name, const Json& result, double cost = 0.01) const {
    Json a = {{"status_code", 20000},
              {"status_message", "Ok."},
              {"cost", cost},
              {"tasks", Json::array({Json{{"status_code", 20000}, {"status_message", "Ok."}, {"result", result}}})}};
    core::fs::write_atomic(answers / ("mkt-" + name + ".json"), core::json::dumps(a));
  }
  void raw(const std::string& name, const Json& whole) const {
    core::fs::write_atomic(answers / ("mkt-" + name + ".json"), core::json::dumps(whole));
  }
  fs::path market(const std::string& key) const { return data / "market" / key; }
};

// A Labs competitors answer: one item per (domain, intersections).
inline Json labs(const std::vector<std::pair<std::string, Json>>& items) {
  Json list = Json::array();
  for (const auto& [d, n] : items) {
    Json it = {{"domain", d}, {"intersections", n}, {"avg_position", 12.5}};
    it["full_domain_metrics"] = {{"organic", {{"etv", 100.0}, {"count", 40}}}};
    list.push_back(it);
  }
  return Json::array({Json{{"items", list}}});
}

// A desktop result page of organic results on these domains.
inline Json page(const std::vector<std::string>& domains) {
  Json items = Json::array();
  int rank = 1;
  for (const auto& d : domains)
    items.push_back(Json{{"type", "organic"}, {"domain", d}, {"url", "https://" + d + "/"}, {"rank_group", rank++}});
  return Json::array({Json{{"items", items}}});
}

// A ranked-searches answer: (keyword, volume, position, etv) rows.
inline Json ranked_answer(const std::vector<std::tuple<std::string, Json, Json, Json>>& rows, Json total = 0) {
  Json items = Json::array();
  for (const auto& [k, vol, pos, etv] : rows)
    items.push_back(
        Json{{"keyword_data",
              {{"keyword", k},
               {"keyword_info", {{"search_volume", vol}, {"cpc", 1.5}}},
               {"keyword_properties", {{"keyword_difficulty", 30}}}}},
             {"ranked_serp_element", {{"serp_item", {{"rank_group", pos}, {"url", "https://x/" + k}, {"etv", etv}}}}}});
  return Json::array(
      {Json{{"total_count", total},
            {"items", items},
            {"metrics",
             {{"organic", {{"count", rows.size()}, {"etv", 10.0}, {"pos_1", 1}, {"pos_2_3", 1}, {"pos_4_10", 1}}}}}}});
}

}  // namespace market_test
