// Table rules: headers attributes that name no cell, header-only tables and
// large data tables without header cells.
#include <algorithm>
#include <unordered_set>

#include "checks/markup_outline/rules.h"
#include "core/text.h"

namespace checks::markup_outline {

namespace {

using base::Node;

constexpr std::string_view LAYOUT = "[not(@role='presentation') and not(@role='none')]";

// Whether an element with that tag lies below the element at position `at`
// of the element list: one of the tag's positions after it and before the
// end of its descendants.
bool below(const base::Elements& e, uint32_t at, std::string_view tag) {
  const auto* list = e.of_tag(tag);
  if (!list) return false;
  const auto next = std::upper_bound(list->begin(), list->end(), at);
  return next != list->end() && *next < e.end[at];
}

// Whether an element with that tag carries the attribute.
bool any_with(const base::Elements& e, std::string_view tag, std::string_view attr) {
  if (const auto* list = e.of_tag(tag))
    for (uint32_t at : *list)
      if (e.all[at].has(attr)) return true;
  return false;
}

}  // namespace

PageFn headers_attr() {
  return [](const std::string&, const Document* d) -> Verdict {
    // A page without a cell that names headers (nearly all) has nothing to
    // judge: its tables need no query of their own.
    const auto e = base::elements(*d);
    if (!any_with(*e, "td", "headers") && !any_with(*e, "th", "headers")) return "";
    for (Node table : base::xpath(*d, "//table")) {
      auto cells = base::xpath(table, ".//td[@headers] | .//th[@headers]");
      if (cells.empty()) continue;
      auto id_list = base::xpath_strings(table, ".//*[@id]/@id");
      std::unordered_set<std::string> ids(id_list.begin(), id_list.end());
      for (Node cell : cells)
        for (const auto& token : core::text::split(cell.get("headers").value_or("")))
          if (!ids.count(token)) return "headers=\"" + token + "\" names no cell of the same table";
    }
    return "";
  };
}

PageFn header_only() {
  return [](const std::string&, const Document* d) -> Verdict {
    // //table[LAYOUT] with .//th and without .//td, from the element list.
    const auto e = base::elements(*d);
    const auto* tables = e->of_tag("table");
    if (!tables || !e->of_tag("th")) return "";
    for (uint32_t at : *tables) {
      if (const auto role = e->all[at].attr("role"); role && (*role == "presentation" || *role == "none")) continue;
      if (below(*e, at, "th") && !below(*e, at, "td")) return "a table with header cells and no data cells";
    }
    return "";
  };
}

PageFn big_table() {
  return [](const std::string&, const Document* d) -> Verdict {
    const std::string candidates =
        "//table" + std::string(LAYOUT) + "[not(.//table) and not(ancestor::table)][not(.//form)]";
    // In an HTML document a table's rows and cells (.//tr, .//th, .//td)
    // are read from the page's element list, without an XPath query each.
    const auto e = d->is_html() ? base::elements(*d) : nullptr;
    for (Node table : base::xpath(*d, candidates)) {
      const auto at = e ? e->position(table) : std::nullopt;
      // The elements below the table with that tag, in document order.
      auto below_tag = [&](std::string_view tag, const char* query) {
        return at ? base::tagged_in(*d, table, tag) : base::xpath(table, query);
      };
      auto header_cells = [&] {
        if (!at) return !base::xpath(table, ".//th | .//*[@role='columnheader' or @role='rowheader']").empty();
        for (uint32_t i = *at + 1; i < e->end[*at]; ++i) {
          if (e->all[i].tag() == "th") return true;
          if (const auto role = e->all[i].attr("role"); role && (*role == "columnheader" || *role == "rowheader"))
            return true;
        }
        return false;
      };
      auto rows = below_tag("tr", ".//tr");
      if (rows.size() < 4) continue;
      size_t widest = 0;
      for (Node row : rows) {
        size_t n = 0;
        for (Node k = row.first(); k; k = k.next())
          if (k.is_element() && (k.tag() == "td" || k.tag() == "th")) ++n;
        widest = std::max(widest, n);
      }
      if (widest <= 3) continue;
      if (header_cells()) continue;
      auto tds = below_tag("td", ".//td");
      if (std::none_of(tds.begin(), tds.end(), [](Node td) { return !base::text(td).empty(); })) continue;
      return "a " + std::to_string(rows.size()) + "-row table with no header cells";
    }
    return "";
  };
}

}  // namespace checks::markup_outline
