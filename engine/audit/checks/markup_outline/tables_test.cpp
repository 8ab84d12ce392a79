// The group's tables and its readers of the doctype and the viewport.
#include <gtest/gtest.h>

#include <set>

#include "checks/markup_outline/markup_outline.h"
#include "vekra_crawl/html.h"

namespace mo = checks::markup_outline;

namespace {

// Pins the table sizes, so a row added or dropped must be matched here. The set keeps each id
// once, so 33 ids from 33 rows means that none is listed twice.
TEST(Tables, RuleTableAndPrefixLists) {
  ASSERT_EQ(mo::EXPECT().size(), 33u);
  std::set<std::string_view> ids;
  for (const auto& e : mo::EXPECT()) ids.insert(e.id);
  EXPECT_EQ(ids.size(), 33u);
  EXPECT_EQ(mo::SEVERITY().size(), 4u);
  for (const auto& s : mo::SEVERITY()) EXPECT_TRUE(ids.count(s.id) && s.text == "review") << s.id;
  // Ends the test on a wrong size, because front() and back() below must not be called on an empty
  // list.
  ASSERT_EQ(mo::QUIRKS_PUBLIC().size(), 55u);
  EXPECT_EQ(mo::QUIRKS_PUBLIC().front(), "+//silmaril//dtd html pro v0r11 19970101//");
  EXPECT_EQ(mo::QUIRKS_PUBLIC().back(), "-//webtechs//dtd mozilla html//");
  EXPECT_TRUE(mo::obsolete("center") && mo::obsolete("tt") && !mo::obsolete("div"));
}

// Reads each listed prefix in double quotes with "EN" after it, which needs a match by prefix, and
// in single quotes with nothing after it, where the id equals the prefix. The keywords change case
// between the two forms.
TEST(DoctypeMode, EveryQuirksPrefixInBothQuoteForms) {
  for (auto p : mo::QUIRKS_PUBLIC()) {
    std::string id(p);
    std::string dq = "DOCTYPE html PUBLIC \"" + id + "EN\"";
    EXPECT_EQ(mo::doctype_mode(dq), "quirks") << dq;
    // An apostrophe in the id would close a single-quoted literal early, so such a prefix is tried
    // in double quotes only.
    if (id.find('\'') == std::string::npos) {
      std::string sq = "doctype HTML public '" + id + "'";
      EXPECT_EQ(mo::doctype_mode(sq), "quirks") << sq;
    }
  }
}

TEST(DoctypeMode, Cases) {
  struct Case {
    // The declaration without its "<!" and ">".
    const char* dt;
    const char* mode;
  };
  // The HTML 4.01 Transitional id depends on the system id: alone it gives quirks, followed by one
  // limited-quirks. An empty system id still counts as given, as the Frameset row ending in ""
  // shows.
  const Case cases[] = {
      {"", "quirks"},
      {"DOCTYPE html", "no-quirks"},
      {"doctype HTML", "no-quirks"},
      {"  DocType   html  ", "no-quirks"},
      {"DOCTYPEhtml", "quirks"},
      {"DOCTYPE html5", "quirks"},
      {"DOCTYPE svg", "quirks"},
      {"DOCTYPE", "quirks"},
      {"DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"", "quirks"},
      {"DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\"",
       "limited-quirks"},
      {"DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" \"\"", "limited-quirks"},
      {"DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"", "no-quirks"},
      {"DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"", "limited-quirks"},
      {"DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Frameset//EN' 'x'", "limited-quirks"},
      {"DOCTYPE html SYSTEM \"about:legacy-compat\"", "no-quirks"},
      {"DOCTYPE html SYSTEM \"HTTP://www.IBM.com/data/dtd/v11/ibmxhtml1-transitional.dtd\"", "quirks"},
      {"DOCTYPE html PUBLIC \"HTML\"", "quirks"},
      {"DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//\"", "quirks"},
      {"DOCTYPE html PUBLIC \"-/W3C/DTD HTML 4.0 Transitional/EN\"", "quirks"},
      {"DOCTYPE html PUBLIC -//W3C//DTD HTML 4.01 Transitional//EN", "no-quirks"},
      {"DOCTYPE html PUBLIC \"-//O'Reilly and Associates//DTD HTML 2.0//EN\"", "quirks"},
      {"DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.0 \"x\" Transitional//EN'", "no-quirks"},
      {"DOCTYPE html PUBLIC \"-//W3C//DTD\nHTML 4.01 Transitional//EN\"", "no-quirks"},
      {"DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN", "no-quirks"},  // never closed
      {"DOCTYPE html PUBLIC \"\"", "no-quirks"},
      {"DOCTYPE html anything else", "no-quirks"},
  };
  for (const auto& c : cases) EXPECT_EQ(mo::doctype_mode(c.dt), c.mode) << c.dt;
}

core::html::Document page(const std::string& head) {
  return vekra_crawl::parse_html("<!DOCTYPE html><html><head>" + head + "</head><body><p>x</p></body></html>", "utf-8");
}

// The content goes between double quotes unescaped, so it must not hold one itself.
std::string vp_meta(const std::string& content, const std::string& name = "viewport") {
  return "<meta name=\"" + name + "\" content=\"" + content + "\">";
}

TEST(Viewport, DeclarationsAndProperties) {
  using VP = mo::Viewport;
  struct Case {
    std::string head;
    std::vector<std::string> contents;
    // Null when no meta is named viewport; an empty VP when there is one but it yields no named
    // property.
    std::optional<VP> props;
  };
  // Properties part at commas and semicolons, and a name ends at its first "=": "a=1=2" gives a
  // the value "1=2". In "shrink-to-fit, a=1=2, a=3,,;" the later a wins, the name without "=" gets
  // an empty value and the empty pieces drop out. With two viewport metas both contents are
  // listed, but the properties come from the first.
  const Case cases[] = {
      {"", {}, std::nullopt},
      {vp_meta("width=device-width, initial-scale=1"), {"width=device-width, initial-scale=1"},
       VP{{"width", "device-width"}, {"initial-scale", "1"}}},
      {vp_meta(" Width = Device-Width ; INITIAL-SCALE = 1 "), {" Width = Device-Width ; INITIAL-SCALE = 1 "},
       VP{{"width", "device-width"}, {"initial-scale", "1"}}},
      {vp_meta("a=1", "VIEWPORT") + vp_meta("b=2", "ViewPort"), {"a=1", "b=2"}, VP{{"a", "1"}}},
      {vp_meta("a=1", " viewport") + vp_meta("b=2", "viewport "), {}, std::nullopt},
      {vp_meta("shrink-to-fit, a=1=2, a=3,,;"), {"shrink-to-fit, a=1=2, a=3,,;"},
       VP{{"shrink-to-fit", ""}, {"a", "3"}}},
      {vp_meta("a=1=2"), {"a=1=2"}, VP{{"a", "1=2"}}},
      {vp_meta(",;, =5"), {",;, =5"}, VP{}},
      {"<meta name=\"viewport\">", {""}, VP{}},
  };
  for (const auto& c : cases) {
    auto d = page(c.head);
    EXPECT_EQ(mo::viewports(d), c.contents) << c.head;
    EXPECT_EQ(mo::vp(d), c.props) << c.head;
  }
}

}  // namespace
