// Language and autocomplete rules.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

// Checks autocomplete values and lang attributes. The token check narrows a window from both ends:
// optional section and address tokens go from the front, a trailing "webauthn" from the back, and
// what remains must be one field name or a contact kind with its field. For "section-a shipping
// home tel", two tokens are dropped, "home" is a kind and "tel" is looked up in CONTACT. A value
// of "shipping" alone leaves nothing and fails.
bool autoc(std::string_view v) {
  const Tables& T = tables();
  auto t = core::text::split(core::text::lower(v));
  if (t.empty()) return true;
  if (t.size() == 1 && (t[0] == "on" || t[0] == "off" || T.AUTO_STATE.count(t[0]))) return true;
  size_t b = 0, e = t.size();
  if (t[b].rfind("section-", 0) == 0) ++b;
  if (b < e && (t[b] == "shipping" || t[b] == "billing")) ++b;
  if (e - b >= 2 && t[e - 1] == "webauthn") --e;
  if (e - b == 2) {
    static const StrSet kinds = {"home", "work", "mobile", "fax", "pager"};
    if (kinds.count(t[b])) return T.CONTACT.count(t[b + 1]) > 0;
  }
  return e - b == 1 && T.AUTOFILL.count(t[b]) > 0;
}

void language_ops(Run&, AriaOps& ops) {
  ops.PE_042 = [](Node e, const Document&) {
    std::string_view lang = attr(e, "lang");
    if (blank(lang)) return false;
    return !base::lang_ok(lang);
  };
  ops.auto_bad = [](Node e, const Document&) {
    if (e.has("disabled") || e.has("readonly")) return false;
    if (core::text::lower(attr(e, "aria-disabled")) == "true" || core::text::lower(attr(e, "aria-readonly")) == "true")
      return false;
    if (e.tag() == "input") {
      std::string ty = core::text::lower(attr(e, "type"));
      if (ty == "submit" || ty == "reset" || ty == "button" || ty == "hidden") return false;
    }
    std::string_view v = attr(e, "autocomplete");
    // A blank value is passed over here, before the token check.
    if (blank(v)) return false;
    return !autoc(v);
  };
}

}  // namespace checks::accessibility
