// Probes of content a reader does not get at once: tab and accordion panels
// that are not in the HTML, paywalls that are not declared, and widgets
// whose states are hidden until opened.
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"
#include "core/html_attrs.h"

namespace checks::reading {

// The three probes read the page's elements from one walk, kept with the
// document ("//*" in document order), instead of a walk per expression.

Result p_hidden(base::Crawl&, const std::string&, const Document& d) {
  // Controls: [@aria-controls][@aria-expanded='false' or @role='tab'];
  // panels: [@role='tabpanel'].
  std::vector<Node> controls, panels;
  const auto kept = elements(d);
  for (const Node& el : kept->all) {
    const auto role = el.attr("role");
    if (el.has("aria-controls") && (el.attr("aria-expanded") == "false" || role == "tab")) controls.push_back(el);
    if (role == "tabpanel") panels.push_back(el);
  }
  std::vector<std::string> entries;
  for (const Node& control : controls) {
    if (in_chrome(control)) continue;
    const auto tokens = tx::split(control.get("aria-controls").value_or(""));
    if (!tokens.empty()) {
      // The first element with that id ("//*[@id=$i]"): in an HTML document
      // from the kept elements, without a walk of the tree per control.
      Node panel;
      if (d.is_html()) {
        for (const Node& el : kept->all)
          if (el.attr("id") == std::string_view(tokens[0])) {
            panel = el;
            break;
          }
      } else if (const auto found = xpath(d, "//*[@id=$i]", {{"i", tokens[0]}}); !found.empty()) {
        panel = found[0];
      }
      if (panel && tx::length(base::text(panel)) >= 20) continue;
    }
    entries.push_back(tx::cut(base::text(control), 120));
  }
  for (const Node& panel : panels) {
    const std::string t = base::text(panel);
    if (tx::length(t) <= 19 && !in_chrome(panel)) entries.push_back(tx::cut(t, 120));
  }
  if (entries.empty()) return std::nullopt;
  const std::vector<std::string> shown(entries.begin(), entries.begin() + std::min<size_t>(entries.size(), 6));
  return Finding{
      std::to_string(entries.size()) + " tab or accordion whose content is not in the HTML (it loads after a click)",
      clip("LABELS: " + tx::join(shown, " | ") + "\nVISIBLE START: " + head(*main_text(d), 1000))};
}

bool paywall_words(const Document& d) {
  return base::per_document<bool>(d, "reading:paywall-words", [&] {
    const auto kept_text = visible_text(d);
    const std::string& t = *kept_text;
    return (visible_words(d) & 1) && found(patterns().PAYWALL, t);
  });
}

uint32_t visible_words(const Document& d) {
  return base::per_document<uint32_t>(d, "reading:visible-words", [&] {
    return core::regex::may_match_groups(*visible_text(d), {&PAYWALL_WORDS, &AI_SIGN_WORDS});
  });
}

Result p_paywall(base::Crawl&, const std::string&, const Document& d) {
  const auto kept = elements(d);
  const auto& all = kept->all;
  if (!paywall_words(d) && std::none_of(all.begin(), all.end(), [](const Node& el) {
        const auto cls = el.attr("class");
        return cls && cls->find("paywall") != std::string_view::npos;
      }))
    return std::nullopt;
  auto declared_false = [](const Json& v) {
    return (v.is_boolean() && !v.get<bool>()) || (v.is_string() && tx::lower(v.get<std::string>()) == "false");
  };
  const auto ld = jsonld(d);
  for (const Json* o : ld->objects)
    if (auto it = o->find("isAccessibleForFree"); it != o->end() && declared_false(*it)) return std::nullopt;
  for (const Node& el : all) {
    if (el.attr("itemprop") != "isAccessibleForFree") continue;
    auto content = el.get("content");
    if (!content || content->empty()) content = base::text(el);
    if (tx::lower(*content) == "false") return std::nullopt;
  }
  return Finding{"paywall words or classes, and no isAccessibleForFree false", clip(head(*visible_text(d), 1500))};
}

Result p_hidden_states(base::Crawl&, const std::string&, const Document& d) {
  // //*[@aria-expanded] | //*[@role='tab'] | //*[@role='dialog'] | //dialog |
  // //details | //*[@aria-haspopup], each element once.
  size_t n = 0;
  const auto kept = elements(d);
  for (const Node& el : kept->all) {
    const auto tag = el.tag();
    bool held = tag == "dialog" || tag == "details";
    // One pass over the attribute names; the role's value is read only
    // when there is one.
    if (!held)
      for (const std::string_view name : core::html::attribute_names(el)) {
        if (name == "aria-expanded" || name == "aria-haspopup") held = true;
        else if (name == "role") held = el.attr("role") == "tab" || el.attr("role") == "dialog";
        if (held) break;
      }
    n += held;
  }
  if (n == 0) return std::nullopt;
  if (n == 1) return Finding{"1 menu, tab or dialog with hidden states: test it by keyboard and screen reader", ""};
  return Finding{std::to_string(n) + " menus, tabs or dialogs with hidden states: test them by keyboard and screen reader",
                 ""};
}

}  // namespace checks::reading
