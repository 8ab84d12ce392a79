// Tabs and accordions without their content, undeclared paywalls and
// widgets with hidden states, over inline pages.
#include "checks/reading/probe_cases_test.h"

using namespace probe_cases;

namespace {

// Builds the first half of the finding p_hidden returns. The count covers controls and empty
// panels together, and the wording stays singular for every n, so this text has to match the
// probe's literal exactly.
std::string hidden_reason(size_t n) {
  return std::to_string(n) + " tab or accordion whose content is not in the HTML (it loads after a click)";
}

}  // namespace

TEST(readingHidden, PanelsNotInTheHtml) {
  // Twenty characters is the least text that makes p_hidden treat a panel as present, so a control
  // pointing here is skipped.
  const std::string full = "<div id=p1>" + std::string(20, 'f') + "</div>";
  // One character under that limit: the panel is found, yet its control is still reported.
  const std::string short19 = "<div id=p1>" + std::string(19, 's') + "</div>";
  auto button = [](const std::string& attrs, const std::string& label = "More") {
    return "<button " + attrs + ">" + label + "</button>";
  };
  // Qualifies as a control by aria-expanded=false together with aria-controls, without any role.
  // Cases that leave p1 out of the page test a panel that is missing.
  const std::string closed = button("aria-expanded=false aria-controls=p1");
  // A control is reported when its panel is missing, too short or not named at all, as with the
  // blank aria-controls. Controls and panels inside a header or nav are passed over, but a nav
  // that is itself the control is reported, with an empty visible start because the main text
  // leaves its label out.
  expect_cases(
      rd::p_hidden,
      {
          {page(closed + full), std::nullopt},
          {page(closed + short19), Finding{hidden_reason(1), "LABELS: More\nVISIBLE START: More " + std::string(19, 's')}},
          {page(button("aria-expanded=false aria-controls=nowhere")), Finding{hidden_reason(1), "LABELS: More\nVISIBLE START: More"}},
          {page(button("aria-expanded=false aria-controls='   '", std::string(130, 'L'))),
           Finding{hidden_reason(1), "LABELS: " + std::string(120, 'L') + "\nVISIBLE START: " + std::string(130, 'L')}},
          // Of two elements with the panel's id, the first in the page is the panel.
          {page(closed + short19 + full),
           Finding{hidden_reason(1), "LABELS: More\nVISIBLE START: More " + std::string(19, 's') + " " + std::string(20, 'f')}},
          {page(closed + full + short19), std::nullopt},
          // Only the first token names the panel looked up.
          {page(button("aria-expanded=false aria-controls='p1 p2'") + "<div id=p2>" + std::string(30, 'x') + "</div>"),
           Finding{hidden_reason(1), "LABELS: More\nVISIBLE START: More " + std::string(30, 'x')}},
          {page(button("aria-expanded=false aria-controls='p2 p1'") + full), Finding{hidden_reason(1), "LABELS: More\nVISIBLE START: More " + std::string(20, 'f')}},
          {page(button("aria-expanded=false") + button("aria-expanded=true aria-controls=x")), std::nullopt},
          {page(button("role=tab aria-expanded=true aria-controls=x", "Tab")), Finding{hidden_reason(1), "LABELS: Tab\nVISIBLE START: Tab"}},
          // An id holding a quote is looked up as it is written.
          {page(button("aria-expanded=false aria-controls=\"it's\"") + "<div id=\"it's\">" + std::string(25, 'q') + "</div>"),
           std::nullopt},
          {page(button("aria-expanded=false aria-controls='a\"b'") + "<div id='a\"b'>" + std::string(25, 'q') + "</div>"),
           std::nullopt},
          // A tab on an empty tab panel: the tab and the panel.
          {page(button("role=tab aria-controls=t1", "Specs") + "<div role=tabpanel id=t1></div>"),
           Finding{hidden_reason(2), "LABELS: Specs | \nVISIBLE START: Specs"}},
          {page("<header>" + closed + "</header><nav><div role=tabpanel></div></nav>"), std::nullopt},
          {page("<nav aria-expanded=false aria-controls=x>Menu</nav>"), Finding{hidden_reason(1), "LABELS: Menu\nVISIBLE START: "}},
      });
  // All eight controls point to an id that is not there, so the count says 8 while the labels stop
  // at the sixth.
  std::string eight;
  for (int i = 1; i <= 8; ++i) eight += button("aria-expanded=false aria-controls=none", "B" + std::to_string(i));
  EXPECT_EQ(run(rd::p_hidden, page(eight)),
            (Result{Finding{hidden_reason(8), "LABELS: B1 | B2 | B3 | B4 | B5 | B6\nVISIBLE START: B1 B2 B3 B4 B5 B6 B7 B8"}}));
  // The main text is "More " plus 1200 letters, 1205 characters, so the excerpt keeps 5 + 995 =
  // 1000 of them and adds " ...".
  auto r = run(rd::p_hidden, page(closed + "<p>" + std::string(1200, 'v') + "</p>"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, "LABELS: More\nVISIBLE START: More " + std::string(995, 'v') + " ...");
}

TEST(readingHidden, Paywall) {
  // Kept as a Result so that it serves as a whole expectation, while F->first lends its reason to
  // cases with another excerpt.
  const Result F = Finding{"paywall words or classes, and no isAccessibleForFree false", "Subscribers Only"};
  auto ld = [](const std::string& json) { return "<script type='application/ld+json'>" + json + "</script>"; };
  const std::string words = "<p>Subscribers Only</p>";
  // The class test is a case-sensitive substring match: no-paywall counts, PAYWALL does not. A
  // declaration clears the page only as a JSON false or a string equal to "false" in any case,
  // also in a nested object; "no", " false" with its space and 0 do not. An empty content
  // attribute falls back to the element's text. The excerpt is visible text, so navigation words
  // appear in it.
  expect_cases(rd::p_paywall,
               {
                   {page(words), F},
                   {page("<div class=no-paywall>x</div>"), Finding{F->first, "x"}},
                   {page("<div class=PAYWALL>x</div><p>Members</p>"), std::nullopt},
                   {page(ld(R"({"@type":"Article","hasPart":{"@type":"WebPageElement","isAccessibleForFree":false}})") + words),
                    std::nullopt},
                   {page(ld(R"({"isAccessibleForFree":"False"})") + words), std::nullopt},
                   {page("<meta itemprop=isAccessibleForFree content=FALSE>" + words), std::nullopt},
                   {page("<span itemprop=isAccessibleForFree content=''>false</span><p>Subscribers Only</p>"),
                    std::nullopt},
                   {page(ld(R"({"isAccessibleForFree":true})") + words), F},
                   {page(ld(R"({"isAccessibleForFree":"no"})") + ld(R"({"isAccessibleForFree":" false"})") +
                         ld(R"({"isAccessibleForFree":0})") + words),
                    F},
                   {page("<nav>Log in to read more</nav><main>Story</main>"),
                    Finding{F->first, "Log in to read more Story"}},
               });
  const std::string t1500 = std::string(1480, 'a') + " subscribers only";  // 1,497 characters
  // Three characters below the 1500 limit, so the text comes back whole, without an ellipsis.
  EXPECT_EQ(run(rd::p_paywall, page("<p>" + t1500 + "</p>"))->second, t1500);
  auto r = run(rd::p_paywall, page("<p>paywall " + std::string(2000, 'b') + "</p>"));
  ASSERT_TRUE(r);
  // 1500 characters of the page plus the four of " ...".
  EXPECT_EQ(core::text::length(r->second), 1504u);
}

TEST(readingHidden, HiddenStates) {
  const std::string ONE = "1 menu, tab or dialog with hidden states: test it by keyboard and screen reader";
  // An element meeting several conditions counts once, as the details with aria-expanded and
  // role=tab shows. Unlike p_hidden, this probe also counts elements inside a nav, and
  // role=tabpanel is not taken for role=tab because the value is compared whole.
  expect_cases(rd::p_hidden_states,
               {
                   {page("<details><summary>s</summary></details>"), Finding{ONE, ""}},
                   {page("<details aria-expanded=false role=tab></details>"), Finding{ONE, ""}},
                   {page("<dialog></dialog><div role=dialog></div><nav><a aria-haspopup=true>m</a></nav>"),
                    Finding{"3 menus, tabs or dialogs with hidden states: test them by keyboard and screen reader", ""}},
                   {page("<div role=tabpanel>p</div><button>b</button>"), std::nullopt},
               });
}
