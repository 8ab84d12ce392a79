// The group's run: one page collector and a deferred result per rule over
// one memo that the first resolution fills.
#include "checks/hreflang/analysis.h"

namespace checks::hreflang {

namespace {

struct Memo {
  base::Crawl* c = nullptr;
  std::shared_ptr<Facts> F;
  bool done = false;
  Results R;

  // The analysis runs on the first request; a failed run leaves the memo
  // empty, so the next request runs it again.
  const base::CheckResult& get(std::string_view id) {
    if (!done) {
      R = after(*c, *F);
      done = true;
    }
    for (const auto& [k, v] : R)
      if (k == id) return v;
    throw core::Error("RuntimeError", "hreflang analysis gave no result for " + std::string(id));
  }
};

}  // namespace

base::GroupResults run(base::Crawl& c) {
  std::vector<std::string> pages = c.html();
  std::sort(pages.begin(), pages.end());
  auto memo = std::make_shared<Memo>();
  memo->c = &c;
  memo->F = collect_facts(c, pages);
  base::GroupResults out;
  base::ResultValue hr032;
  for (const auto& e : EXPECT()) {
    std::string id(e.id);
    if (id == "IN-056B") {  // the very result of HR-032
      out.emplace_back(id, hr032);
      continue;
    }
    base::ResultValue v = base::later(c, [memo, id]() -> base::ResultValue { return memo->get(id); });
    if (id == "HR-032") hr032 = v;
    out.emplace_back(std::move(id), std::move(v));
  }
  return out;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::hreflang
