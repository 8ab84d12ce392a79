/*
 * Supplies two small check groups and a slot table that carries them, so a run has known results.
 * run_titles mixes immediate results with deferred ones: its collectors gather values during the
 * page pass, and the Later lambdas turn them into findings afterwards. run_reading gives one
 * deferred result that can wait for the stop flag. The visit order lives in one process-wide
 * vector that each run_titles call clears, so serial_order must be read before the next run.
 */
#include "vekra_checks/testdata/test_groups.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/out.h"

namespace vekra_checks::testing {

using namespace checks::base;

namespace {

std::vector<std::string> g_order;

// Serial: records the order in which the main thread sees the pages.
class OrderCollector : public Collector {
 public:
  bool serial() const override { return true; }
  // Appending needs no lock because serial() keeps this collector on the main thread; the empty
  // value leaves commit nothing to store.
  std::any compute(PageView& v) override {
    g_order.push_back(v.url());
    return std::any();
  }
  void commit(UrlId, std::any&&) override {}
};

GroupResults run_titles(Crawl& c) {
  GroupResults out;
  const auto& pages = c.html();
  out.emplace_back("T-001", check_pages(c, pages, [](const std::string&, const Document* d) -> Verdict {
                     return titles(*d).empty() ? "no title element" : "";
                   }));
  auto desc = collect<std::string>(
      c,
      [](const std::string&, const Document* d) -> std::optional<std::string> {
        auto v = descs(*d);
        // A page without a description yields an empty string, not nullopt, so it still has an
        // entry for T-002 to report.
        return v.empty() ? std::string() : v[0];
      },
      pages);
  int64_t n = static_cast<int64_t>(pages.size());
  // The figures are read inside the lambda because the collector has no values until the page pass
  // has run.
  out.emplace_back("T-002", later(c, [desc, n]() -> ResultValue {
                     CheckResult r;
                     r.needs = "raw HTML";
                     for (const auto& [u, d] : desc->items())
                       if (d.empty()) r.findings.push_back({u, "no meta description", std::string("review")});
                     r.pages_judged = static_cast<int64_t>(desc->size());
                     r.pages_not_checkable = n - r.pages_judged;
                     return r;
                   }));
  g_order.clear();
  auto order = std::make_shared<OrderCollector>();
  for (const auto& u : pages) order->set.push_back(c.intern(u));
  c.pending.push_back(order);
  auto counts = collect<int64_t>(
      c,
      [](const std::string&, const Document* d) -> std::optional<int64_t> {
        return static_cast<int64_t>(main_word_count(*d));
      },
      pages);
  out.emplace_back("T-003", later(c, [counts, n]() -> ResultValue {
                     CheckResult r;
                     r.needs = "raw HTML";
                     for (const auto& [u, words] : counts->items()) {
                       ++r.pages_judged;
                       // A page of 299 words is a finding, one of 300 is not.
                       if (words < 300) r.findings.push_back({u, std::to_string(words) + " words"});
                     }
                     r.pages_not_checkable = n - r.pages_judged;
                     return r;
                   }));
  out.emplace_back("D12", CheckResult{{}, n, 0, "raw HTML"});
  // Carries a finding, so it would show in the results if the runner kept an identifier the group
  // does not declare.
  out.emplace_back("X-999", CheckResult{{{"https://x/", "dropped"}}, 1, 0, ""});
  return out;
}

GroupResults run_reading(Crawl& c) {
  GroupResults out;
  out.emplace_back("T-AI1", later(c, []() -> ResultValue {
                     if (std::getenv("VEKRA_TEST_WAIT_STOP")) {
                       core::out::line("@WAIT");
                       // 3000 turns of 10 ms bound the wait at about 30 seconds; the result below
                       // is given whether or not the stop came.
                       for (int i = 0; i < 3000 && !stop_record().asked.load(); ++i)
                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                     }
                     return CheckResult{{{"https://site.test/", "read by the model"}}, 1, 0, "local model"};
                   }));
  return out;
}

}  // namespace

const GroupDef& title_group() {
  static const GroupDef g{{{"T-001", "title"}, {"T-002", "description"}, {"T-003", "thin"}},
                          {{"T-001", "fail"}},
                          run_titles};
  return g;
}

const GroupDef& reading_group() {
  static const GroupDef g{{{"T-AI1", "reading"}}, {}, run_reading};
  return g;
}

std::vector<GroupSlot> test_table() {
  std::vector<GroupSlot> t = GROUPS();
  // Only the test groups: the real groups in other slots stay out.
  for (auto& s : t) {
    // Slot names, order and own_lane stay as in GROUPS(); a null def makes init skip the slot.
    if (s.name == "page_signals") s.def = title_group;
    else if (s.name == "reading") s.def = reading_group;
    else s.def = nullptr;
  }
  return t;
}

const std::vector<std::string>& serial_order() { return g_order; }

std::string results_text(const Results& results) {
  std::string out;
  for (const auto& [id, r] : results) {
    out +=
        id + " " + std::to_string(r.pages_judged) + " " + std::to_string(r.pages_not_checkable) + " " + r.needs + "\n";
    // A T-003 finding reads "URL | 120 words | " after the indent, its last field empty because it
    // has no severity of its own.
    for (const auto& f : r.findings) out += "  " + f.url + " | " + f.detail + " | " + f.severity.value_or("") + "\n";
  }
  return out;
}

}  // namespace vekra_checks::testing
