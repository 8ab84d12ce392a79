// Table rules: headers attributes that name no cell, header-only tables and
// large data tables without header cells.
#include <algorithm>
#include <unordered_set>

#include "checks/markup_outline/rules.h"
#include "core/text.h"

namespace checks::markup_outline {

namespace {

using base::Node;

// Goes straight after "//table" in an XPath. The role is compared as a whole string, so a table is
// left out only when its role is exactly "presentation" or "none".
constexpr std::string_view LAYOUT = "[not(@role='presentation') and not(@role='none')]";

}  // namespace

PageFn headers_attr() {
  return [](const std::string&, const Document* d) -> Verdict {
    for (Node table : base::xpath(*d, "//table")) {
      auto cells = base::xpath(table, ".//td[@headers] | .//th[@headers]");
      if (cells.empty()) continue;
      // Takes the ids of all elements below the table, nested tables included; a token that
      // matches an id only elsewhere on the page is still reported.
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
    // The td search goes into nested tables too: an outer table with only th cells of its own is
    // not reported when a table inside it has a td.
    for (Node table : base::xpath(*d, "//table" + std::string(LAYOUT)))
      if (!base::xpath(table, ".//th").empty() && base::xpath(table, ".//td").empty())
        return "a table with header cells and no data cells";
    return "";
  };
}

PageFn big_table() {
  return [](const std::string&, const Document* d) -> Verdict {
    // With no table inside or around it, a candidate's row search below finds its own rows only.
    const std::string candidates =
        "//table" + std::string(LAYOUT) + "[not(.//table) and not(ancestor::table)][not(.//form)]";
    for (Node table : base::xpath(*d, candidates)) {
      auto rows = base::xpath(table, ".//tr");
      if (rows.size() < 4) continue;
      size_t widest = 0;
      for (Node row : rows) {
        size_t n = 0;
        // Counts cell elements and ignores colspan. Rows of 2, 4 and 3 cells give widest 4, which
        // goes on to the header test; a widest of 3 skips the table.
        for (Node k = row.first(); k; k = k.next())
          if (k.is_element() && (k.tag() == "td" || k.tag() == "th")) ++n;
        widest = std::max(widest, n);
      }
      if (widest <= 3) continue;
      if (!base::xpath(table, ".//th | .//*[@role='columnheader' or @role='rowheader']").empty()) continue;
      auto tds = base::xpath(table, ".//td");
      if (std::none_of(tds.begin(), tds.end(), [](Node td) { return !base::text(td).empty(); })) continue;
      return "a " + std::to_string(rows.size()) + "-row table with no header cells";
    }
    return "";
  };
}

}  // namespace checks::markup_outline
