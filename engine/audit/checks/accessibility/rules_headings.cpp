// Access key, heading and frame-title rules.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

// Judges access keys, frame titles and heading order for a whole page, and gathers the headings
// for an element rule. The duplicate checks tally trimmed values first and look for counts above
// one afterwards. This path finds heading tags alone; elements made headings by role are added
// separately where wanted.
constexpr std::string_view HEADINGS = "//h1 | //h2 | //h3 | //h4 | //h5 | //h6";

}  // namespace

void heading_ops(Run& R, AriaOps& ops) {
  ops.PE_045 = [&R](const std::string&, const Document& d) -> Verdict {
    const Vis& V = R.V(d);
    Tally keys;
    for (Node e : R.select(d, "//*[@accesskey]")) {
      // Lower-casing makes "S" and "s" count as the same key.
      std::string k = trim_lower(attr(e, "accesskey"));
      if (k.empty() || V.dead(e)) continue;
      keys.add(k);
    }
    for (const auto& [k, n] : keys.items)
      if (n > 1) return Verdict("accesskey \"" + k + "\" used more than once");
    return Verdict();
  };
  SelectorFn role_headings = R.with_role({"heading"});
  ops.PE_046_elements = [&R, role_headings](const std::string& u, const Document& d) {
    std::vector<Node> out = R.select(d, HEADINGS);
    for (Node e : role_headings(u, d))
      if (!heading_tag(e.tag())) out.push_back(e);
    return out;
  };
  ops.PE_047 = [&R](const std::string&, const Document& d) -> Verdict {
    const Vis& V = R.V(d);
    Tally titles;
    for (Node e : R.select(d, "//iframe | //frame")) {
      std::string t = trim(attr(e, "title"));
      if (t.empty() || V.hid(e)) continue;
      titles.add(t);
    }
    for (const auto& [t, n] : titles.items)
      if (n > 1) return Verdict(std::to_string(n) + " frames share the title \"" + core::text::cut(t, 40) + "\"");
    return Verdict();
  };
  ops.levels = [&R](const std::string&, const Document& d) -> Verdict {
    const Vis& V = R.V(d);
    // Zero means no visible heading has been met yet, so the first may have any level. After an
    // h2, an h4 is a finding (4 > 2 + 1), while going back from h4 to h2 is fine.
    int prev = 0;
    for (Node h : R.select(d, HEADINGS)) {
      if (V.hid(h)) continue;
      int n = h.tag()[1] - '0';
      if (prev && n > prev + 1)
        return Verdict("<h" + std::to_string(prev) + "> followed by <h" + std::to_string(n) + ">");
      prev = n;
    }
    return Verdict();
  };
}

}  // namespace checks::accessibility
