// Language attributes of the html element, list structure, a hidden body
// and the blink and marquee elements.
#include "checks/markup_outline/markup_outline.h"
#include "checks/markup_outline/rules.h"
#include "core/text.h"

namespace checks::markup_outline {

namespace {

using base::Node;

// The attribute of the page's html element, "" when absent or empty.
std::string attr_or_empty(const Ctx& x, const std::string& u, std::string_view name) {
  // Folds an absent attribute into an empty one. no_lang reads html_attr itself because it words
  // the two cases differently.
  return x.c->html_attr(u, name).value_or("");
}

bool blank(std::string_view t) { return core::text::strip(t).empty(); }

// The part of a language value before its first hyphen, lower-cased.
std::string base_language(std::string_view t) { return core::text::lower(t.substr(0, t.find('-'))); }

// The query and the detail are built once, when the test is made, and captured by value, so the
// returned function does not depend on the lifetime of `tag`.
PageFn count_of(std::string_view tag) {
  std::string query = "//" + std::string(tag);
  std::string detail = " <" + std::string(tag) + "> elements";
  return [query, detail](const std::string&, const Document* d) -> Verdict {
    size_t n = base::xpath(*d, query).size();
    return n == 0 ? "" : std::to_string(n) + detail;
  };
}

}  // namespace

PageFn no_lang(const Ctx& x) {
  return [x](const std::string& u, const Document*) -> Verdict {
    auto a = x.c->html_attr(u, "lang");
    if (!a) return "<html> has no lang attribute";
    // A value of spaces alone counts as empty here, and bad_lang skips it, so one blank attribute
    // does not give two findings.
    if (blank(*a)) return "<html> has an empty lang attribute";
    return "";
  };
}

PageFn li_outside() {
  return [](const std::string&, const Document* d) -> Verdict {
    size_t n = 0;
    for (Node li : base::xpath(*d, "//li")) {
      Node p = li.parent();
      if (!p) {
        ++n;
        continue;
      }
      auto t = p.tag();
      // The role is compared exactly: <div role="list"> is accepted as a parent.
      if (t != "ul" && t != "ol" && t != "menu" && p.get("role") != "list") ++n;
    }
    return n == 0 ? "" : std::to_string(n) + " <li> outside ul, ol or menu";
  };
}

PageFn list_kids() {
  return [](const std::string&, const Document* d) -> Verdict {
    for (Node list : base::xpath(*d, "//ul | //ol")) {
      auto role = list.get("role");
      // A list with another role is no longer a list to assistive technology, so its children are
      // not judged. An empty role attribute also skips it.
      if (role && *role != "list") continue;
      // One pass over the list's own child nodes: element children other
      // than items, and text of its own that is not blank.
      std::string_view bad;
      bool text = false;
      for (Node k = list.first(); k; k = k.next()) {
        if (k.is_element()) {
          auto t = k.tag();
          // Keeps the first offending child and walks on; script and template may stand among the
          // items.
          if (bad.empty() && t != "li" && t != "script" && t != "template") bad = t;
        } else if (k.is_text() && !text) {
          text = !blank(k.content());
        }
      }
      // An offending element outranks loose text even when the text comes first. The first list at
      // fault ends the test, so later lists are not reported.
      if (!bad.empty()) return "<" + std::string(list.tag()) + "> directly holds <" + std::string(bad) + ">";
      if (text) return "<" + std::string(list.tag()) + "> directly holds text";
    }
    return "";
  };
}

PageFn hidden_body() {
  return [](const std::string&, const Document* d) -> Verdict {
    // XPath compares the value exactly, so aria-hidden="TRUE" does not match.
    return base::xpath(*d, "//body[@aria-hidden='true']").empty() ? "" : "aria-hidden=true on <body>";
  };
}

PageFn blink() { return count_of("blink"); }
PageFn marquee() { return count_of("marquee"); }

PageFn bad_lang(const Ctx& x) {
  return [x](const std::string& u, const Document*) -> Verdict {
    // The value is quoted untrimmed, so that surrounding spaces show in the detail.
    std::string t = attr_or_empty(x, u, "lang");
    if (blank(t) || base::lang_ok(t)) return "";
    return "<html lang=\"" + t + "\"> is not a valid language tag";
  };
}

PageFn xml_lang(const Ctx& x) {
  return [x](const std::string& u, const Document*) -> Verdict {
    std::string a = core::text::strip(attr_or_empty(x, u, "lang"));
    std::string b = core::text::strip(attr_or_empty(x, u, "xml:lang"));
    // Both values must be valid tags before they are compared; "en_GB" against "de" gives nothing
    // here, and HT-022 reports the bad lang.
    if (a.empty() || b.empty() || !base::lang_ok(a) || !base::lang_ok(b)) return "";
    // Region and case do not matter: "en-US" and "EN" both reduce to "en".
    if (base_language(a) == base_language(b)) return "";
    return "lang=" + a + ", xml:lang=" + b + ": different base languages";
  };
}

}  // namespace checks::markup_outline
