// Media, text-spacing and presentational rules.
#include "checks/accessibility/aria_rules.h"
#include "core/html_attrs.h"

namespace checks::accessibility {

// Installs element tests for media without controls, for inline spacing fixed below a limit, and
// for elements whose focusability or global attributes count against a presentational role.
void media_ops(Run&, AriaOps& ops) {
  ops.PE_039 = [](Node e, const Document&) { return !e.has("controls"); };
  ops.spacing = [](Node e, const Document&) {
    static const core::regex::Regex decl(
        R"((letter-spacing|word-spacing|line-height)\s*:\s*([^;!]*?)\s*!\s*important)", core::regex::IGNORECASE);
    std::string_view style = attr(e, "style");
    if (style.empty()) return false;
    // In "line-height: 1.2 !important" the groups are the property and "1.2"; a declaration
    // without !important does not match.
    for (const auto& m : decl.finditer(style)) {
      std::string prop = core::text::ascii_lower(m.view(1));
      auto em = spacing_em(prop, m.view(2));
      // The look-up is dereferenced unchecked, so a property added to the pattern also needs an
      // entry in LIMIT. Values that give no em figure are skipped.
      if (em && *em < LIMIT().find(prop)->second) return true;
    }
    return false;
  };
  ops.PE_059 = [](Node e, const Document&) {
    std::string_view tag = e.tag();
    if (tag == "button" || tag == "input" || tag == "select" || tag == "textarea") return true;
    if (tag == "a" && e.has("href")) return true;
    if (e.has("tabindex")) return true;
    const auto& G = tables().GLOBAL;
    for (std::string_view k : core::html::attribute_names(e))
      if (G.count(k)) return true;
    return false;
  };
}

}  // namespace checks::accessibility
