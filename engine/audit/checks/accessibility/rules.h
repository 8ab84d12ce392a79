// The element tests, selectors and page judges of the name, label,
// reference, nesting, role and landmark rules, made over one run.
#pragma once

#include "checks/accessibility/run_model.h"

namespace checks::accessibility::rules {

ElementTest noname(Run& R);
ElementTest aria_named(Run& R);
ElementTest field_unlabelled(Run& R);
ElementTest hidden_focus(Run& R);
ElementTest range_unnamed(Run& R);
ElementTest dialog_unnamed(Run& R);
SelectorFn role_holders(Run& R);
ElementTest role_invalid(Run& R);
ElementTest role_deprecated(Run& R);
ElementTest aria_unknown(Run& R);
PageJudge refdup(Run& R);

ElementTest many_labels(Run& R);
SelectorFn pres_parents(Run& R);
ElementTest nested(Run& R);
SelectorFn role_imgs(Run& R);
ElementTest img_unnamed(Run& R);
SelectorFn svg_imgs(Run& R);
ElementTest svg_unnamed(Run& R);
ElementTest focus_inside(Run& R);
SelectorFn header_cells(Run& R);
ElementTest header_empty(Run& R);
ElementTest hint_only(Run& R);
PageJudge landmarks_same(Run& R);

}  // namespace checks::accessibility::rules
