/*
 * Builds the one constant Tables object in which the group's code looks up roles, attributes,
 * tokens and patterns. Word lists are written as blank-separated text, and small helpers turn them
 * into sets, ordered lists or maps. build() fills the struct by position and then adds the rows of
 * ALLOWED_ROLES, one of which copies another member. tables() runs build() on its first call and
 * returns the same object from then on, so splitting and pattern compiling are paid for once. The
 * texts in TOKENS are stored unsplit, and token_set() expands one when its values are wanted.
 */
#include "checks/accessibility/tables.h"

namespace checks::accessibility {

namespace {

using core::regex::IGNORECASE;
using core::regex::Regex;

// A set from blank-separated words.
StrSet set_of(std::string_view words) {
  StrSet s;
  // The words are moved out of the temporary list, which lives until the loop ends. A word written
  // twice collapses into one entry and the written order is lost, so use list_of where order
  // matters.
  for (auto& w : core::text::split(words)) s.insert(std::move(w));
  return s;
}

// Keeps the words in the order written, and keeps duplicates. REQUIRED_ATTR and NATIVE_FOCUS are
// built with it: the combobox row holds aria-expanded first and aria-controls second.
std::vector<std::string> list_of(std::string_view words) { return core::text::split(words); }

// The caller has to name V, as in map_of<std::string>, because it cannot be deduced from nested
// braces. Each row such as {"ul", "list"} is then converted to a pair of a literal and a V before
// the function runs.
template <class V>
StrMap<V> map_of(std::initializer_list<std::pair<const char*, V>> rows) {
  StrMap<V> m;
  // emplace does not overwrite: if a key is written twice, the first row wins and the later one is
  // dropped without any error. When changing a row, look for an existing one with the same key.
  // Elements of an initializer_list are const, so the values are copied rather than moved.
  for (const auto& [k, v] : rows) m.emplace(k, v);
  return m;
}

// Like map_of, but each row's value is still plain text and is split into a set here, so a row can
// be written as two literals. {"tab", "tablist"} gives a set of one, and {"cell", "row"} likewise.
StrMap<StrSet> sets_of(std::initializer_list<std::pair<const char*, const char*>> rows) {
  StrMap<StrSet> m;
  // Here too the first of two rows with the same key is kept; their words are not merged.
  for (const auto& [k, v] : rows) m.emplace(k, set_of(v));
  return m;
}

// Long word lists are spread over adjacent literals, which the compiler joins with nothing between
// them. Each line but the last must therefore end in a blank: without the one after "code", the
// role list would hold "codecolumnheader" and lose both roles. The SR_ONLY pattern is split in the
// same way, and there the first part must end in "|" to keep its last two alternatives apart.
Tables build() {
  // The values are matched to the members of Tables by position alone, so their order must follow
  // the declaration in the header. Many neighbours have the same type, and swapping two of them
  // would compile without complaint. Spelling differs between tables: ARIA holds attribute names
  // without their prefix ("label"), while GLOBAL, INTS, MIN1, NUMS and the keys of ATTR_ROLES hold
  // full names ("aria-label"), so a full name is not found in ARIA. Two rows of EXPECT, AC-020 and
  // PE-030, share one text, so the text does not identify a rule.
  Tables t{
      {
          {"AC-001", "Links must have discernible"},
          {"AC-002", "must have labels"},
          {"AC-005", "aria-hidden elements"},
          {"AC-007", "meter"},
          {"AC-008", "progressbar"},
          {"AC-013", "valid values"},
          {"AC-015", "tooltip"},
          {"AC-017", "valid names"},
          {"AC-018", "Buttons"},
          {"AC-020", "IDs used in ARIA"},
          {"AC-021", "duplicate labels"},
          {"AC-023", "Input buttons"},
          {"AC-024", "Nested interactive"},
          {"AC-025", "role=\"img\""},
          {"AC-026", "select element"},
          {"AC-027", "SVG"},
          {"AC-029", "dialog"},
          {"AC-030", "role=\"text\""},
          {"AC-031", "treeitem"},
          {"AC-032", "table headers"},
          {"AC-034", "visible label"},
          {"AC-035", "unique role"},
          {"AC-036", "Zooming"},
          {"AC-037", "skip-link"},
          {"AC-039", "same accessible name"},
          {"AC-045", "braille"},
          {"AC-046", "Deprecated ARIA Roles"},
          {"AC-047", "prohibited"},
          {"AC-048", "Summary"},
          {"AC-049", "Custom clickable"},
          {"AC-056", "does not start with an H1"},
          {"AC-064", "Region landmark"},
          {"AC-004", "button, link, and menuitem"},
          {"AC-006", "input fields must have"},
          {"AC-009", "Required ARIA attributes"},
          {"AC-010", "contain particular children"},
          {"AC-011", "contained by particular parent"},
          {"AC-014", "toggle fields"},
          {"AC-016", "conform to valid values"},
          {"AC-058", "Grouped form controls"},
          {"AC-059", "followed by no content"},
          {"AC-066", "without a header role"},
          {"HT-027", "focus order"},
          {"PE-032", "bypass"},
          {"PE-039", "Audio must have controls"},
          {"PE-044", "text spacing"},
          {"PE-059", "none or presentation"},
          {"AC-041", "name from content"},
          {"AC-003", "allowed ARIA attributes"},
          {"AC-028", "appropriate for the element"},
          {"AC-044", "As Specified For Role"},
          {"PE-030", "IDs used in ARIA"},
          {"PE-033", "<dl> elements"},
          {"PE-034", "<dt> and <dd>"},
          {"PE-035", "title element"},
          {"PE-036", "Duplicate id"},
          {"PE-037", "Frames must have title"},
          {"PE-038", "Timed refresh"},
          {"PE-040", "<object>"},
          {"PE-042", "lang attribute"},
          {"PE-043", "Autocomplete"},
          {"PE-045", "accesskey"},
          {"PE-046", "Headings must not be empty"},
          {"PE-047", "unique title"},
          {"PE-048", "Heading levels"},
          {"PE-049", "Banner landmark must not"},
          {"PE-051", "Contentinfo landmark must not"},
          {"PE-052", "Main landmark"},
          {"PE-053", "more than one banner"},
          {"PE-054", "more than one contentinfo"},
          {"PE-055", "at most one main"},
          {"PE-056", "one main landmark"},
          {"PE-057", "500%"},
          {"PE-058", "level-one heading"},
          {"PE-061", "Scope"},
          {"PE-062", "tabindex"},
          {"PE-063", "summary attribute"},
          {"PE-064", "No Exception"},
      },
      {
          {"HT-027", "review"},
          {"PE-032", "review"},
          {"PE-039", "review"},
          {"AC-058", "review"},
          {"AC-034", "review"},
          {"AC-035", "review"},
          {"AC-039", "review"},
          {"AC-049", "review"},
          {"PE-030", "review"},
          {"AC-020", "review"},
          {"PE-047", "review"},
          {"PE-048", "review"},
      },
      set_of("alert alertdialog application article banner blockquote button caption cell checkbox code "
             "columnheader combobox comment complementary contentinfo definition deletion dialog directory "
             "document emphasis feed figure form generic grid gridcell group heading img image insertion link "
             "list listbox listitem log main mark marquee math menu menubar menuitem menuitemcheckbox "
             "menuitemradio meter navigation none note option paragraph presentation progressbar radio "
             "radiogroup region row rowgroup rowheader scrollbar search searchbox sectionfooter sectionheader "
             "separator slider spinbutton status strong subscript suggestion superscript switch tab table "
             "tablist tabpanel term text textbox time timer toolbar tooltip tree treegrid treeitem "
             "graphics-document graphics-object graphics-symbol doc-abstract doc-acknowledgments "
             "doc-afterword doc-appendix doc-backlink doc-biblioentry doc-bibliography doc-biblioref "
             "doc-chapter doc-colophon doc-conclusion doc-cover doc-credit doc-credits doc-dedication "
             "doc-endnote doc-endnotes doc-epigraph doc-epilogue doc-errata doc-example doc-footnote "
             "doc-foreword doc-glossary doc-glossref doc-index doc-introduction doc-noteref doc-notice "
             "doc-pagebreak doc-pagefooter doc-pageheader doc-pagelist doc-part doc-preface doc-prologue "
             "doc-pullquote doc-qna doc-subtitle doc-tip doc-toc"),
      set_of("directory doc-biblioentry doc-endnote"),
      set_of("actions activedescendant atomic autocomplete braillelabel brailleroledescription busy checked "
             "colcount colindex colindextext colspan controls current describedby description details "
             "disabled dropeffect errormessage expanded flowto grabbed haspopup hidden invalid keyshortcuts "
             "label labelledby level live modal multiline multiselectable orientation owns placeholder "
             "posinset pressed readonly relevant required roledescription rowcount rowindex rowindextext "
             "rowspan selected setsize sort valuemax valuemin valuenow valuetext"),
      set_of("aria-atomic aria-busy aria-controls aria-current aria-describedby aria-details aria-disabled "
             "aria-dropeffect aria-errormessage aria-flowto aria-grabbed aria-haspopup aria-hidden "
             "aria-invalid aria-keyshortcuts aria-label aria-labelledby aria-live aria-owns aria-relevant "
             "aria-roledescription"),
      sets_of({
          {"aria-checked", "checkbox menuitemcheckbox menuitemradio option radio switch treeitem"},
          {"aria-pressed", "button"},
          {"aria-selected", "gridcell option row tab columnheader rowheader treeitem"},
          {"aria-level", "heading listitem row treeitem comment"},
          {"aria-multiselectable", "grid listbox tablist tree treegrid"},
          {"aria-multiline", "textbox searchbox"},
          {"aria-placeholder", "textbox searchbox"},
          {"aria-sort", "columnheader rowheader"},
          {"aria-valuenow", "meter progressbar scrollbar slider spinbutton separator"},
          {"aria-valuemin", "meter progressbar scrollbar slider spinbutton separator"},
          {"aria-valuemax", "meter progressbar scrollbar slider spinbutton separator"},
          {"aria-autocomplete", "combobox searchbox textbox"},
          {"aria-modal", "dialog alertdialog window"},
          {"aria-colcount", "table grid treegrid"},
          {"aria-rowcount", "table grid treegrid"},
      }),
      map_of<std::vector<std::string>>({
          {"checkbox", list_of("aria-checked")},
          {"combobox", list_of("aria-expanded aria-controls")},
          {"heading", list_of("aria-level")},
          {"meter", list_of("aria-valuenow")},
          {"menuitemcheckbox", list_of("aria-checked")},
          {"menuitemradio", list_of("aria-checked")},
          {"radio", list_of("aria-checked")},
          {"scrollbar", list_of("aria-controls aria-valuenow")},
          {"separator", list_of("aria-valuenow")},
          {"slider", list_of("aria-valuenow")},
          {"switch", list_of("aria-checked")},
      }),
      map_of<std::string>({
          {"aria-atomic", "tf"},
          {"aria-busy", "tf"},
          {"aria-disabled", "tf"},
          {"aria-modal", "tf"},
          {"aria-multiline", "tf"},
          {"aria-multiselectable", "tf"},
          {"aria-readonly", "tf"},
          {"aria-required", "tf"},
          {"aria-checked", "tf mixed"},
          {"aria-pressed", "tf mixed"},
          {"aria-expanded", "tf undefined"},
          {"aria-hidden", "tf undefined"},
          {"aria-selected", "tf undefined"},
          {"aria-grabbed", "tf undefined"},
          {"aria-invalid", "grammar false spelling true"},
          {"aria-haspopup", "false true menu listbox tree grid dialog"},
          {"aria-live", "assertive off polite"},
          {"aria-orientation", "horizontal undefined vertical"},
          {"aria-sort", "ascending descending none other"},
          {"aria-autocomplete", "inline list both none"},
      }),
      sets_of({
          {"aria-relevant", "additions removals text all"},
          {"aria-dropeffect", "copy execute link move none popup"},
      }),
      set_of("aria-level aria-posinset aria-setsize aria-colcount aria-colindex aria-colspan aria-rowcount "
             "aria-rowindex aria-rowspan"),
      set_of("aria-level aria-posinset aria-colindex aria-rowindex"),
      set_of("aria-valuemax aria-valuemin aria-valuenow"),
      map_of<std::string>({
          {"ul", "list"},
          {"ol", "list"},
          {"li", "listitem"},
          {"table", "table"},
          {"tr", "row"},
          {"td", "cell"},
          {"th", "columnheader"},
          {"tbody", "rowgroup"},
          {"thead", "rowgroup"},
          {"tfoot", "rowgroup"},
          {"select", "listbox"},
          {"option", "option"},
          {"menu", "list"},
          {"article", "article"},
      }),
      map_of<std::string>({
          {"checkbox", "checkbox"},
          {"radio", "radio"},
          {"range", "slider"},
          {"number", "spinbutton"},
          {"search", "searchbox"},
          {"button", "button"},
          {"submit", "button"},
          {"reset", "button"},
          {"image", "button"},
          {"", "textbox"},
          {"text", "textbox"},
          {"email", "textbox"},
          {"tel", "textbox"},
          {"url", "textbox"},
      }),
      {},  // ALLOWED_ROLES: below, its button row is BUTTONISH itself
      set_of("base col colgroup datalist head html link map meta noscript param picture script slot source "
             "style template title track caption dd label legend meter progress"),
      set_of("button checkbox combobox gridcell link menuitem menuitemcheckbox menuitemradio option radio "
             "separator slider switch tab treeitem"),
      sets_of({
          {"list", "listitem"},
          {"listbox", "option group"},
          {"menu", "menuitem menuitemcheckbox menuitemradio group separator"},
          {"menubar", "menuitem menuitemcheckbox menuitemradio group separator"},
          {"tablist", "tab"},
          {"tree", "treeitem group"},
          {"grid", "row rowgroup"},
          {"table", "row rowgroup"},
          {"treegrid", "row rowgroup"},
          {"rowgroup", "row"},
          {"row", "cell columnheader gridcell rowheader"},
          {"feed", "article"},
      }),
      sets_of({
          {"listitem", "list directory"},
          {"option", "listbox group"},
          {"tab", "tablist"},
          {"treeitem", "tree group"},
          {"menuitem", "menu menubar group"},
          {"menuitemcheckbox", "menu menubar group"},
          {"menuitemradio", "menu menubar group"},
          {"row", "table grid treegrid rowgroup"},
          {"cell", "row"},
          {"gridcell", "row"},
          {"columnheader", "row"},
          {"rowheader", "row"},
      }),
      set_of("list listbox menu menubar tablist tree grid table rowgroup"),
      set_of("banner complementary contentinfo form main navigation region search"),
      set_of("button checkbox gridcell link menuitem menuitemcheckbox menuitemradio option progressbar radio "
             "scrollbar searchbox separator slider spinbutton switch tab tabpanel textbox treeitem combobox"),
      set_of("grid listbox menu menubar radiogroup tablist tree treegrid"),
      set_of("button checkbox img meter menuitemcheckbox menuitemradio option progressbar radio scrollbar "
             "separator slider switch tab"),
      set_of("caption code deletion emphasis insertion mark paragraph strong subscript superscript suggestion"),
      set_of("a abbr area b bdi bdo body caption cite code data dd del div em figcaption i ins kbd label "
             "legend mark p pre q rp rt s samp small span strong sub sup time u var"),
      set_of("application banner complementary contentinfo form main navigation region search"),
      set_of("article aside nav section"),
      list_of("a button input select textarea summary iframe area audio video"),
      set_of("a area button input select textarea img meter progress output summary fieldset figure table"),
      set_of("input select textarea meter progress button output"),
      set_of("script style template noscript desc"),
      set_of("name honorific-prefix given-name additional-name family-name honorific-suffix nickname email "
             "username new-password current-password one-time-code organization-title organization "
             "street-address address-line1 address-line2 address-line3 address-level4 address-level3 "
             "address-level2 address-level1 country country-name postal-code cc-name cc-given-name "
             "cc-additional-name cc-family-name cc-number cc-exp cc-exp-month cc-exp-year cc-csc cc-type "
             "transaction-currency transaction-amount language bday bday-day bday-month bday-year sex tel "
             "tel-country-code tel-national tel-area-code tel-local tel-local-prefix tel-local-suffix "
             "tel-extension impp url photo webauthn"),
      set_of("tel tel-country-code tel-national tel-area-code tel-local tel-local-prefix tel-local-suffix "
             "tel-extension email impp"),
      set_of("none false true disabled enabled undefined null xoff xon text pronouns gender message content"),
      Regex(R"((^|\s)(sr-only|visually-hidden|visuallyhidden|screen-reader-text|screenreader-only|a11y-hidden|)"
            R"(assistive-text)(\s|$))"),
      Regex(R"((^|[;\s])(display\s*:\s*none|visibility\s*:\s*hidden))", IGNORECASE),
  };
  // This cannot be part of the initialiser above: members are initialised in declaration order,
  // and BUTTONISH comes after ALLOWED_ROLES, so it would not exist yet. The row is a copy, which
  // keeps the two equal as long as the word list is changed only where BUTTONISH is written.
  t.ALLOWED_ROLES.emplace("button", t.BUTTONISH);
  // Adds ten more rows to the button row, making eleven. The keys are not all tag names:
  // "a[href]", "h" and "img[alt='']" are labels that a lookup must spell exactly as here, quotes
  // and brackets included. An element name such as "h2" or "a" finds nothing by itself, so the
  // calling code has to turn the element into its key first. Renaming a key here means changing
  // the lookup with it.
  for (const auto& [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
           {"a[href]",
            "link button checkbox menuitem menuitemcheckbox menuitemradio option radio switch tab treeitem "
            "doc-backlink doc-biblioref doc-glossref doc-noteref"},
           {"h", "heading none presentation tab doc-subtitle"},
           {"main", "main"},
           {"dt", "listitem"},
           {"list", "list directory group listbox menu menubar none presentation radiogroup tablist toolbar tree"},
           {"li",
            "listitem menuitem menuitemcheckbox menuitemradio option none presentation radio separator tab "
            "treeitem doc-biblioentry doc-endnote"},
           {"textarea", "textbox"},
           {"img[alt='']", "none presentation"},
           {"checkbox", "checkbox button menuitemcheckbox option switch"},
           {"radio", "radio menuitemradio"},
       })
    t.ALLOWED_ROLES.emplace(k, set_of(v));
  return t;
}

}  // namespace

// The returned reference stays valid until the program's static objects are destroyed, so callers
// may keep it for a whole function, as landmark_role does. It is const because all callers share
// the one object without a lock.
const Tables& tables() {
  // A local static is initialised on the first call, and other threads arriving meanwhile wait for
  // it. It also avoids depending on the order in which source files set up their globals. build()
  // must not call tables(), directly or through a helper, since re-entering the initialisation is
  // undefined behaviour. If build() throws, nothing is kept and the next call tries again.
  static const Tables t = build();
  return t;
}

// Takes the stored text, not the attribute name. For "tf mixed" the result holds true, false and
// mixed; a text without the short form, such as "assertive off polite", is only split. The set is
// built anew on each call and belongs to the caller.
StrSet token_set(std::string_view stored) {
  std::string s(stored);
  // Each replacement puts ten characters in place of two, so the search resumes at + 10, just past
  // the inserted text. In "tf undefined" the match is at 0, the text becomes "true false
  // undefined" and the next search starts at 10 and finds nothing. The letters are matched
  // anywhere, not just as a whole word, so no other token added to TOKENS may contain "tf":
  // "outfit" would be torn into "outrue" and "falseit".
  for (size_t at = s.find("tf"); at != std::string::npos; at = s.find("tf", at + 10)) s.replace(at, 2, "true false");
  return set_of(s);
}

}  // namespace checks::accessibility
