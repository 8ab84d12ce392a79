// The group's run: the shared operations, then one registration per rule
// in the order of the rule table.
#include "checks/accessibility/accessibility.h"
#include "checks/accessibility/aria_rules.h"
#include "checks/accessibility/rules.h"
#include "checks/accessibility/run_model.h"

namespace checks::accessibility {

namespace {

// Goes to by_axe with AC-005 as its note, because the markup judge of that rule reads attributes
// and elements and cannot tell that a style sheet has taken a field out of the Tab order.
constexpr std::string_view AC_005_NOTE =
    "judged on the HTML only: a style sheet that hides it, as form plugins do with their spam traps, keeps it out "
    "of the Tab order";

// Collects results in call order, so the order of the calls in run_listing is the order of the
// returned list. A rule whose judge, selector or label is unset gets no result, but its id still
// reaches the asked list.
struct Registrar {
  // Rule closures such as AC_016 and AC_006 capture the Run by reference, so the Run must live as
  // long as a judge that calls them.
  std::shared_ptr<Run> run;
  base::GroupResults R;
  std::vector<std::string>* asked;  // every identifier met, registered or not

  // Called ahead of the guards in the methods below, so that a skipped rule is still listed. With
  // a null list, as run passes, it does nothing.
  void ask(const char* id) {
    if (asked) asked->emplace_back(id);
  }

  void page(const char* id, const PageJudge& j) {
    ask(id);
    if (j) R.emplace_back(id, run->P(j, id));
  }
  void count(const char* id, const Selector& s, const ElementTest& t, const Label& l, bool hidden = false) {
    ask(id);
    // A selector works through either a function or an XPath, and a label through either a
    // function or a fixed text, so one of each pair is enough. With neither, the rule is dropped
    // here instead of failing when it is judged.
    if (!t || (!s.fn && s.xpath.empty()) || (!l.fn && l.text.empty())) return;
    R.emplace_back(id, run->P(run->count(s, t, l, hidden), id));
  }
  // The guard looks at the markup judge alone: naming an axe rule is not enough to register, since
  // by_axe is handed both.
  void engine(const char* id, const char* rule, const PageJudge& markup, std::string_view note = "") {
    ask(id);
    if (markup) R.emplace_back(id, run->P(run->by_axe(rule, markup, std::string(note)), id));
  }
};

// A selector that is built, or an empty one that keeps its rule out.
Selector sel(const SelectorFn& f) { return f ? Selector(f) : Selector(std::string()); }

}  // namespace

base::GroupResults run(base::Crawl& c) { return run_listing(c, nullptr); }

// Ids are appended to asked, which is not cleared first and stays the caller's. Comparing it with
// the returned ids shows which rules were met but had nothing to run.
base::GroupResults run_listing(base::Crawl& c, std::vector<std::string>* asked) {
  auto run = std::make_shared<Run>(c);
  Run& X = *run;
  Registrar g{run, {}, asked};
  namespace r = rules;

  // Built once and shared by the rules that ask only for an accessible name, so links, buttons,
  // selects, summaries and headings are held to the same test.
  ElementTest noname = r::noname(X);
  g.count("AC-001", "//a[@href]", noname, "links without discernible text");
  g.count("AC-002", FIELDS, r::field_unlabelled(X), "form fields without a label");
  // The inner X.count is not a registration of its own: it builds the markup judge that engine
  // then pairs with the axe rule.
  g.engine("AC-005", "aria-hidden-focus",
           X.count("//*[@aria-hidden='true']", r::hidden_focus(X),
                   "aria-hidden elements holding elements still reachable with Tab", true),
           AC_005_NOTE);
  ElementTest range_unnamed = r::range_unnamed(X);
  for (const auto& [id, role] : {std::pair<const char*, const char*>{"AC-007", "meter"}, {"AC-008", "progressbar"}}) {
    // The role and the tag differ for one of the two: progressbar gives "//progress", while meter
    // gives "//meter". The string_view is needed because role is a const char*, and == on that
    // would compare addresses.
    std::string tag = std::string_view(role) == "meter" ? "meter" : "progress";
    g.count(id, X.with_role({role}, "//" + tag), range_unnamed, std::string(role) + " elements without an accessible name");
  }
  g.count("AC-029", X.with_role({"dialog", "alertdialog"}, "//dialog"), r::dialog_unnamed(X),
          "dialog elements without an accessible name");
  g.count("AC-031", X.with_role({"treeitem"}), noname, "treeitem elements without an accessible name");
  g.count("AC-015", X.with_role({"tooltip"}), noname, "tooltip elements without an accessible name");
  SelectorFn holders = r::role_holders(X);
  g.count("AC-013", holders, r::role_invalid(X), "invalid role values");
  g.count("AC-046", holders, r::role_deprecated(X), "deprecated roles");
  g.count("AC-017", ARIA_EL, r::aria_unknown(X), "elements with unknown aria-* attributes");
  g.count("AC-018", "//button", noname, "buttons without discernible text");
  g.page("AC-020", r::refdup(X));
  // Asked by hand, because the next line adds to the list directly. AC-020 must be registered just
  // before: that line copies whatever result is last, so a rule slipped in between would be copied
  // instead.
  g.ask("PE-030");
  g.R.emplace_back("PE-030", g.R.back().second);  // the very result of AC-020
  std::string fields_select = std::string(FIELDS) + " | //select";
  g.count("AC-021", fields_select, r::many_labels(X), "fields with 2 or more labels");
  // XPath 1.0 has no lower-case function, so translate maps just the letters each word needs. For
  // RESET, the letters R, E, S and T become r, e, s and t, which gives "reset"; mixed case such as
  // "Submit" matches too.
  g.count("AC-023",
          "//input[translate(@type,'BUTON','buton')='button' or translate(@type,'SUBMIT','submit')='submit' or "
          "translate(@type,'REST','rest')='reset']",
          noname, "input buttons without text");
  g.count("AC-024", r::pres_parents(X), r::nested(X), "controls holding another focusable control");
  g.count("AC-025", r::role_imgs(X), r::img_unnamed(X), "role=img elements without alternative text");
  g.count("AC-026", "//select", noname, "select elements without an accessible name");
  g.count("AC-027", r::svg_imgs(X), r::svg_unnamed(X), "svg images without accessible text");
  g.count("AC-030", X.with_role({"text"}), r::focus_inside(X), "role=text elements with focusable descendants");
  g.count("AC-032", r::header_cells(X), r::header_empty(X), "header cells with no text");
  g.count("AC-034", fields_select, r::hint_only(X), "fields named only by title or aria-describedby");
  g.engine("AC-035", "landmark-unique", r::landmarks_same(X));

  // The ARIA and structure rules.
  AriaOps o;
  // Must come before the first read of o: a member still empty when it is passed on makes its rule
  // drop out silently.
  make_aria_ops(X, o);
  g.page("AC-036", zoom(X, 2, 0));
  g.page("PE-057", zoom(X, 5, 2));
  g.page("AC-037", o.skip);
  g.page("AC-039", o.same_name);
  g.count("AC-045", "//*[@aria-braillelabel] | //*[@aria-brailleroledescription]", o.AC_045,
          "braille attributes without a non-braille equivalent");
  // The paths overlap: a link with both aria-label and role matches the first and the third. An
  // XPath union is a set, so it is still judged once.
  g.count("AC-041",
          "//a[@aria-label or @aria-labelledby] | //button[@aria-label or @aria-labelledby] | "
          "//*[@aria-label or @aria-labelledby][@role]",
          o.AC_041, "controls whose aria-label leaves out their visible text");
  g.count("AC-028", sel(o.AC_028_elements), o.AC_028, "elements given a role their HTML element does not allow");
  g.count("AC-003", ARIA_EL, o.AC_003, "ARIA attributes their role does not support");
  g.count("AC-044", ARIA_EL, o.conditional,
          "ARIA attributes used against their conditions (aria-checked that contradicts a native checkbox, tree "
          "attributes on a row outside a treegrid)");
  g.count("AC-047", "//*[@aria-label or @aria-labelledby]", o.prohibited,
          "aria-label on elements whose role forbids a name, with no text to read instead");
  g.count("AC-048", "//details/summary", noname, "summary elements without text");
  // Only inline onclick attributes match; a listener attached by script leaves no trace in the
  // markup.
  g.count("AC-049", "//div[@onclick] | //span[@onclick] | //li[@onclick] | //img[@onclick] | //td[@onclick]",
            o.custom_click,
          o.AC_049_label ? Label(o.AC_049_label) : Label(""));
  g.page("AC-056", o.first_heading);
  g.count("AC-064", sel(o.AC_064_elements), o.AC_064, "role=region without an accessible name");
  g.page("PE-033", o.dl);
  g.count("PE-034", "//dt | //dd", o.PE_034, "dt or dd outside a dl", true);
  g.page("PE-035", o.titles);
  g.page("PE-036", o.PE_036);
  g.count("PE-037", "//iframe | //frame", o.PE_037, "frames without a title");
  g.page("PE-038", refresh(X, 0, 72000));
  g.page("PE-064", refresh(X, 0, std::numeric_limits<double>::infinity()));
  g.count("PE-040", "//object[@data]", o.PE_040, "object elements without alternative text");
  // The first path reaches descendants of body but not body itself, hence the second. A lang on
  // the html element is outside both.
  g.count("PE-042", "//body//*[@lang] | //body[@lang]", o.PE_042, "invalid lang values", true);
  g.count("PE-043", "//input[@autocomplete] | //select[@autocomplete] | //textarea[@autocomplete]", o.auto_bad,
          "invalid autocomplete values");
  g.page("PE-045", o.PE_045);
  g.count("PE-046", sel(o.PE_046_elements), noname, "empty headings");
  g.page("PE-047", o.PE_047);
  g.page("PE-048", o.levels);
  g.page("PE-049", o.PE_049);
  g.page("PE-051", o.PE_051);
  g.page("PE-052", o.PE_052);
  g.engine("PE-053", "landmark-no-duplicate-banner", o.PE_053, DUP_WHY);
  g.engine("PE-054", "landmark-no-duplicate-contentinfo", o.PE_054, DUP_WHY);
  g.engine("PE-055", "landmark-no-duplicate-main", o.PE_055, DUP_WHY);
  g.engine("PE-056", "landmark-one-main", o.PE_056);
  g.engine("PE-058", "page-has-heading-one", o.PE_058);
  g.count("PE-061", "//*[@scope]", o.PE_061, "scope attributes on a non-header cell or with an invalid value");
  g.count("PE-062", "//*[@tabindex]", o.PE_062, "elements with tabindex above 0");
  g.count("PE-063", "//table[@summary]", o.PE_063, "tables with the obsolete summary attribute", true);
  g.count("AC-004", explicit_roles(X, {"button", "link", "menuitem"}), noname,
          "button, link or menuitem roles without an accessible name");
  // Has its own test instead of noname, because an unnamed combobox passes if it contains an input
  // that is not type hidden, and an unnamed listbox passes if it is the popup of a combobox.
  g.count("AC-006", explicit_roles(X, {"combobox", "listbox", "searchbox", "slider", "spinbutton", "textbox"}),
          o.AC_006, "input roles without an accessible name");
  g.count("AC-014",
          explicit_roles(X, {"checkbox", "menuitemcheckbox", "menuitemradio", "radio", "switch", "option"}), noname,
          "toggle roles without an accessible name");
  // This rule and the next two share one selector, so they judge the same elements, and all three
  // drop out if it is unset.
  g.count("AC-009", sel(o.role_elements), o.required, "roles missing a required ARIA attribute");
  g.count("AC-010", sel(o.role_elements), o.kids_bad, "roles without their required children");
  g.count("AC-011", sel(o.role_elements), o.parent_bad, "roles outside their required parent");
  // An element counts once however many of its attributes are bad. A reference passes if one of
  // its ids exists: aria-controls="a b" is fine when only b is found. With none found,
  // aria-expanded="false" still excuses aria-controls and aria-owns, but not
  // aria-activedescendant.
  g.count("AC-016", ARIA_EL, o.AC_016, "ARIA attributes with invalid values or ids that do not exist");
  g.count("AC-058", sel(o.AC_058_elements), o.group_bad, "groups of form controls without a name");
  g.page("AC-059", o.empty_sections);
  g.count("AC-066", "//th[@role]", o.AC_066, "header cells given another role");
  g.count("HT-027", "//*[@tabindex]", o.focus_role, "focusable elements with no interactive role");
  g.page("PE-032", o.bypass);
  // The test is for the presence of muted, as for an HTML boolean attribute, so muted="false" also
  // keeps the element out.
  g.count("PE-039", "//audio[@autoplay][not(@muted)] | //video[@autoplay][not(@muted)]", o.PE_039,
          "media playing on load without controls");
  g.count("PE-044", "//*[@style]", o.spacing,
          "inline spacing locked with !important below the WCAG 1.4.12 values");
  g.count("PE-059", X.with_role({"none", "presentation"}), o.PE_059,
          "presentational elements that are focusable or carry global ARIA");
  // R is a member of g, not a local of its own, so a plain return would copy the list; the move
  // avoids that.
  return std::move(g.R);
}

const std::vector<base::RuleText>& EXPECT() { return tables().EXPECT; }
const std::vector<base::RuleText>& SEVERITY() { return tables().SEVERITY; }

const base::GroupDef& group() {
  // Built on the first call and then kept, so the returned reference stays valid and the tables
  // are not read during static initialisation on its account. It holds the one-argument run, which
  // does no listing.
  static const base::GroupDef d{EXPECT(), SEVERITY(), run};
  return d;
}

}  // namespace checks::accessibility
