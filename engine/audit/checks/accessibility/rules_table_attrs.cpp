// Table-attribute and tabindex rules.
#include <unicode/uchar.h>

#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

void table_attr_ops(Run&, AriaOps& ops) {
  ops.PE_061 = [](Node e, const Document&) {
    if (e.tag() != "th") return true;
    static const StrSet keywords = {"row", "col", "rowgroup", "colgroup"};
    return keywords.count(trim_lower(attr(e, "scope"))) == 0;
  };
  ops.PE_062 = [](Node e, const Document&) {
    // Any decimal digits with blanks around them; above 0 when a digit is not 0.
    std::string v = trim(attr(e, "tabindex"));
    if (v.empty()) return false;
    bool above = false;
    for (size_t i = 0; i < v.size();) {
      size_t len;
      auto c = static_cast<UChar32>(core::text::decode_one(v, i, len));
      if (!u_isdigit(c)) return false;
      above = above || u_charDigitValue(c) != 0;
      i += len;
    }
    return above;
  };
  ops.PE_063 = [](Node, const Document&) { return true; };
}

}  // namespace checks::accessibility
