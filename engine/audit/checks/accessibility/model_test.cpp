// The group's tables, role model, visibility model, accessible names and
// shared functions, each judged on small pages.
#include <gtest/gtest.h>

#include <set>

#include "checks/accessibility/accessibility.h"
#include "checks/accessibility/model.h"
#include "core/html_memory.h"

namespace a = checks::accessibility;
using core::html::Document;
using core::html::Node;

namespace {

// The body goes through the HTML parser as part of a whole document, so misplaced tags may be
// moved or dropped before a test sees them. Callers keep the result in a named local, because Vis
// and the nodes refer to a document that has to outlive them.
Document page(const std::string& body) { return Document::html("<html><body>" + body + "</body></html>"); }
// Looks the element up by XPath and not through Vis::id, so the model under test has no say in
// which node is judged. The id is spliced between single quotes and must not hold one itself. An
// unknown id throws with its name instead of indexing an empty vector.
Node el(const Document& d, const std::string& id) {
  auto v = d.xpath("//*[@id='" + id + "']");
  if (v.empty()) throw std::runtime_error("no element " + id);
  return v[0];
}

TEST(accessibility_tables, Invariants) {
  const auto& T = a::tables();
  std::set<std::string_view> ids;
  for (const auto& r : a::EXPECT()) ids.insert(r.id);
  // The row count and the count of distinct ids are checked together: 78 rows with 78 distinct ids
  // leave no room for a repeated id, which the set would swallow. A new row has to raise both
  // numbers.
  EXPECT_EQ(a::EXPECT().size(), 78u);
  EXPECT_EQ(ids.size(), 78u);
  EXPECT_EQ(a::SEVERITY().size(), 12u);
  // A severity row is tied to its expectation by id alone, so an id missing from EXPECT would
  // belong to no rule.
  for (const auto& s : a::SEVERITY()) {
    EXPECT_TRUE(ids.count(s.id)) << s.id;
    EXPECT_EQ(s.text, "review");
  }
  std::string_view ac020, pe030;
  for (const auto& r : a::EXPECT()) {
    if (r.id == "AC-020") ac020 = r.text;
    if (r.id == "PE-030") pe030 = r.text;
  }
  // Two ids share one wording, so an edit to either text has to be made in both rows.
  EXPECT_EQ(ac020, pe030);
  // Deprecated roles stay in ROLES as well: being deprecated is a property of a known role, not a
  // reason to treat it as unknown.
  for (const auto& r : T.DEPRECATED) EXPECT_TRUE(T.ROLES.count(r)) << r;
  // The sizes here and below pin the tables. Adding or removing an entry fails the test until its
  // count is changed too, which brings an accidental edit to light.
  EXPECT_EQ(T.ROLES.size(), 133u);
  EXPECT_TRUE(T.ROLES.count("text") && T.ROLES.count("image") && !T.ROLES.count("window"));
  EXPECT_EQ(T.ALLOWED_ROLES.at("button"), T.BUTTONISH);
  EXPECT_EQ(T.ARIA.size(), 54u);
  EXPECT_EQ(T.GLOBAL.size(), 21u);
  EXPECT_EQ(T.AUTOFILL.size(), 55u);
  EXPECT_EQ(T.GENERIC_NO_NAME.size(), 37u);
  EXPECT_EQ(T.NO_ROLE.size(), 25u);
  EXPECT_EQ(T.ALLOWED_ROLES.size(), 11u);
  EXPECT_EQ(T.TOKENS.size(), 20u);
  // "tf" expands by a plain replacement; texts without it stay as they are.
  EXPECT_EQ(a::token_set(T.TOKENS.at("aria-checked")), (a::StrSet{"true", "false", "mixed"}));
  // Both sides are sets, so the order in which the tokens are written does not matter.
  EXPECT_EQ(a::token_set(T.TOKENS.at("aria-invalid")), (a::StrSet{"grammar", "false", "spelling", "true"}));
  // The empty key stands for an input without a type, which is how i1 in the next test becomes a
  // textbox. Password has no entry, so i2 there ends up as generic from role_now and as "" from
  // role_of.
  EXPECT_EQ(T.INPUT_ROLE.at(""), "textbox");
  EXPECT_FALSE(T.INPUT_ROLE.count("password"));
  // The class pattern is case-sensitive; the style pattern is not.
  EXPECT_TRUE(T.SR_ONLY.search(std::string_view("btn sr-only")));
  EXPECT_FALSE(T.SR_ONLY.search(std::string_view("SR-ONLY")));
  // The class has to match as a whole: a longer class name that merely starts with sr-only does
  // not count.
  EXPECT_FALSE(T.SR_ONLY.search(std::string_view("sr-only-focusable")));
  EXPECT_TRUE(T.HIDE_STYLE.search(std::string_view("color:red;DISPLAY : None")));
  // The text ends in "visibility:hidden", so a pattern that did not check where the property name
  // starts would wrongly match here.
  EXPECT_FALSE(T.HIDE_STYLE.search(std::string_view("content-visibility:hidden")));
}

TEST(accessibility_roles, RolesOfElements) {
  Document d = page(
      "<div id=sw role='Switch  checkbox'></div><div id=odd role='nothing button'></div>"
      "<input id=i1><input id=i2 type=password><input id=i3 type=CheckBox>"
      "<a id=a1 href=''>x</a><a id=a2>x</a>"
      "<select id=s1 multiple></select><select id=s2 size=4></select><select id=s3 size=' 1 '></select>"
      "<img id=m1 alt=''><img id=m2 alt=' '><img id=m3>"
      "<table><tr><td><table role=treegrid><tr><td id=td1>x</td></tr></table></td></tr></table>"
      "<td id=td2>x</td><th id=th>h</th><main id=main></main><textarea id=ta></textarea><div id=div></div>"
      "<meter id=meter></meter>");
  EXPECT_EQ(a::roles(el(d, "sw")), (std::vector<std::string>{"switch", "checkbox"}));
  EXPECT_EQ(a::role_now(el(d, "sw")), "switch");
  EXPECT_EQ(a::role_attr(el(d, "odd")), "nothing");
  // The first token is returned as written, even with a second one behind it: "nothing button"
  // gives "nothing", and button is not tried in its place.
  EXPECT_EQ(a::role_now(el(d, "odd")), "nothing");
  struct Row {
    const char* id;
    const char* now;
    const char* of;
  };
  // Each row sets role_now beside role_of, which reads fewer tables: a link or an image has a role
  // now but "" for the structure rules. The two can also differ outright, as for s2, combobox
  // against listbox. An empty href still makes a link (a1). Only a truly empty alt makes an image
  // presentational (m1); a single blank does not (m2).
  for (const Row& r : std::initializer_list<Row>{{"i1", "textbox", "textbox"},
                                                  {"i2", "generic", ""},
                                                  {"i3", "checkbox", "checkbox"},
                                                  {"a1", "link", ""},
                                                  {"a2", "generic", ""},
                                                  {"s1", "listbox", "listbox"},
                                                  {"s2", "combobox", "listbox"},
                                                  {"m1", "presentation", ""},
                                                  {"m2", "img", ""},
                                                  {"m3", "img", ""},
                                                  {"th", "columnheader", "columnheader"},
                                                  {"main", "generic", ""}}) {
    EXPECT_EQ(a::role_now(el(d, r.id)), r.now) << r.id;
    EXPECT_EQ(a::role_of(el(d, r.id)), r.of) << r.id;
  }
  // td inside a treegrid table that sits in an outer table is a gridcell.
  auto tds = d.xpath("//td");
  // The outer td comes first in document order, so index 1 is td1, the cell of the inner table.
  EXPECT_EQ(a::role_now(tds[1]), "gridcell");
  // A td the parser kept outside any table is a cell.
  for (Node t : tds)
    if (t.xpath("ancestor::table").empty()) {
      // Whether a td outside a table survives parsing is up to the parser. The check therefore
      // runs over the cells that were found and does not ask el for td2, which would throw if it
      // had been dropped.
      EXPECT_EQ(a::role_now(t), "cell");
    }

  // An empty set and a null pointer mean different things. Empty says that the element is judged
  // and no role may be given (s1, s2, meter); null says that it is not judged at all (div, and a2,
  // which has no href). The size is trimmed before it is read, so ' 1 ' on s3 counts as 1 and
  // allows menu.
  EXPECT_TRUE(a::allowed_roles(el(d, "s1"))->empty());
  EXPECT_TRUE(a::allowed_roles(el(d, "s2"))->empty());
  EXPECT_EQ(*a::allowed_roles(el(d, "s3")), (a::StrSet{"menu"}));
  EXPECT_EQ(*a::allowed_roles(el(d, "ta")), (a::StrSet{"textbox"}));
  EXPECT_EQ(a::allowed_roles(el(d, "div")), nullptr);
  EXPECT_TRUE(a::allowed_roles(el(d, "meter"))->empty());
  EXPECT_EQ(a::allowed_roles(el(d, "a2")), nullptr);
  EXPECT_TRUE(a::allowed_roles(el(d, "a1"))->count("doc-noteref"));
}

TEST(accessibility_roles, BadValues) {
  struct Row {
    const char* k;
    const char* v;
    bool bad;
  };
  // Values are trimmed and lower-cased first, so "MIXED " passes, and a blank value is not
  // malformed. A single-token attribute takes its value whole, which fails "true false", while
  // aria-relevant is split and fails on one unknown token. Levels are digits only with a value of
  // at least 1: "01" passes, "2.0" and "+2" do not. A column span may be 0. A decimal needs digits
  // on both sides of the point and takes no exponent.
  for (const Row& r : std::initializer_list<Row>{{"aria-checked", "MIXED ", false},
                                                  {"aria-checked", "yes", true},
                                                  {"aria-checked", "true false", true},
                                                  {"aria-hidden", "undefined", false},
                                                  {"aria-relevant", "additions text", false},
                                                  {"aria-relevant", "additions more", true},
                                                  {"aria-level", "0", true},
                                                  {"aria-level", "01", false},
                                                  {"aria-level", "2.0", true},
                                                  {"aria-level", "+2", true},
                                                  {"aria-level", "\u0663", false},  // Arabic-Indic three
                                                  {"aria-level", "\u0660", true},   // its zero is below 1
                                                  {"aria-colspan", "0", false},
                                                  {"aria-valuenow", "-3.5", false},
                                                  {"aria-valuenow", ".5", true},
                                                  {"aria-valuenow", "5.", true},
                                                  {"aria-valuenow", "1e3", true},
                                                  {"aria-valuenow", "1 2", true},
                                                  {"aria-current", "anything", false},
                                                  {"aria-label", "x", false},
                                                  {"aria-checked", "   ", false}})
    EXPECT_EQ(a::bad_value(r.k, r.v), r.bad) << r.k << "=" << r.v;
}

TEST(accessibility_visibility, HiddenGoneDeadAndReferences) {
  // In the closed details only the element itself and its first summary stay visible; the
  // paragraph and the second summary are hidden. The bare text there is no element, so it carries
  // no flag of its own. The noscript holds a b with the id dup ahead of the two i elements, so
  // that the id lookup has something to pass over.
  Document d = page(
      "<details id=dt><summary id=s1>S</summary>bare<p id=p1>p<b id=b1>b</b></p><summary id=s2>S2</summary>"
      "</details><details open><p id=p2>open</p></details>"
      "<div id=h hidden><span id=h1>x</span></div>"
      "<div id=ah aria-hidden=' TRUE '><span id=ah1>x</span></div><div id=af aria-hidden=false>x</div>"
      "<div id=hf hidden aria-hidden=false>x</div>"
      "<div id=st style='color:red; DISPLAY : none'>x</div><div id=cv style='content-visibility:hidden'>x</div>"
      "<dialog id=dg>x</dialog><dialog id=dgo open>x</dialog><div id=in inert>x</div>"
      "<template><label id=tl for=f1>x</label></template><noscript><b id=dup>x</b></noscript>"
      "<label id=l1 for=f2>a</label><label id=l2 for=f2>b</label><i id=dup>1</i><i id=dup>2</i>"
      "<i id=''>e</i><i id=' sp '>s</i><u id=o1 aria-owns='k m'></u><u id=o2 aria-owns=k></u>");
  a::Vis V(d);
  // Whatever is gone is also hidden from assistive technology, so both flags are expected.
  // Descendants take the state over (b1, h1), and aria-hidden=false does not undo the hidden
  // attribute (hf).
  for (const char* id : {"p1", "b1", "s2", "h", "h1", "hf", "st", "dg", "in"}) {
    EXPECT_TRUE(V.hid(el(d, id))) << id;
    EXPECT_TRUE(V.gone(el(d, id))) << id;
  }
  for (const char* id : {"dt", "s1", "p2", "af", "cv", "dgo"}) EXPECT_FALSE(V.hid(el(d, id))) << id;
  // An aria-hidden subtree is still rendered: it is hid but not gone. Rules about what is on the
  // screen must ask gone, not hid.
  for (const char* id : {"ah", "ah1"}) {
    EXPECT_TRUE(V.hid(el(d, id))) << id;
    EXPECT_FALSE(V.gone(el(d, id))) << id;
  }
  // The template element carries all three flags itself, not just its content. It has no id, hence
  // the direct XPath.
  auto tpl = d.xpath("//template")[0];
  EXPECT_TRUE(V.dead(tpl) && V.gone(tpl) && V.hid(tpl));
  // A label in dead content names nothing, so the for value f1 is unknown. The lookup then gives
  // an empty list and not an error.
  EXPECT_TRUE(V.labels("f1").empty());
  EXPECT_EQ(V.labels("f2").size(), 2u);
  EXPECT_EQ(V.labels("f2")[0], el(d, "l1"));
  // The first id outside dead content wins; empty ids are not recorded.
  auto dups = d.xpath("//i[@id='dup']");
  // The XPath takes i elements only, which leaves out the b in the noscript, so dups[0] is the
  // element with the text 1.
  EXPECT_EQ(*V.id("dup"), dups[0]);
  EXPECT_FALSE(V.id(""));
  // Ids are keyed exactly as written, blanks included, so the trimmed form does not find " sp ".
  EXPECT_TRUE(V.id(" sp "));
  EXPECT_FALSE(V.id("sp"));
  // The value 'k m' is split into two tokens that both lead to o1. o2 names k again, but the first
  // owner in document order stays.
  EXPECT_EQ(*V.owner("k"), el(d, "o1"));
  EXPECT_EQ(*V.owner("m"), el(d, "o1"));

  Document bare = page("<p>nothing</p>");
  a::Vis W(bare);
  // The counts are unsigned, so their sum is zero only when each of them is.
  EXPECT_EQ(W.hid_count() + W.gone_count() + W.dead_count() + W.ids_size() + W.labels_size() + W.owner_size(), 0u);
}

TEST(accessibility_names, Names) {
  // The reference cases come in pairs. A referenced element that is itself hidden is read in full
  // (n14), but a hidden part of a visible one is left out (n15). Missing ids are skipped (n16);
  // when none is found, aria-label is used (n17). Inside referenced text a further aria-labelledby
  // is not followed, so n18 reads "own", whereas n19, read as plain content, follows it and gets
  // "C".
  Document d = page(
      "<a id=n1 href=#><span>One</span><span>Two</span></a>"
      "<a id=n2 href=#>One<b>Two</b></a><a id=n3 href=#>On<!-- c -->e</a>"
      "<button id=n4>Go<script>x()</script></button>"
      "<a id=n5 href=#><img alt=' Pic '>Text</a><a id=n6 href=#><img></a>"
      "<input id=n7 type=submit><input id=n8 type=submit value=''><input id=n9 placeholder=' Search '>"
      "<label for=n10>Mail</label><input id=n10><label>Word<input id=n11></label>"
      "<label>First<select id=n12></select>Second</label><label>H<input id=n13 type=hidden></label>"
      "<span id=lb1 hidden>One<b>Two</b></span><button id=n14 aria-labelledby=lb1>x</button>"
      "<span id=lb2>One<b hidden>Two</b></span><button id=n15 aria-labelledby=lb2>x</button>"
      "<i id=t1>A</i><i id=t3>C</i><button id=n16 aria-labelledby='t1 nope t3'>x</button>"
      "<button id=n17 aria-labelledby='nope' aria-label='Lab'>x</button>"
      "<div id=d1>Word<span aria-labelledby=t3>own</span></div><button id=n18 aria-labelledby=d1>x</button>"
      "<a id=n19 href=#><span aria-labelledby=t3>own</span></a>"
      "<a id=n20 href=#><span class=sr-only>Hidden</span></a>"
      "<a id=n21 href=#><svg><title>Logo</title></svg></a><a id=n22 href=#><div title='Tip'></div></a>"
      "<details id=n23><summary>Sum</summary>bare<p>para</p></details>"
      "<a id=n24 href=#>A&nbsp;&nbsp;&nbsp;B</a><div id=n25>text</div>"
      "<button id=n26 hidden>Direct</button><button id=n27 hidden><span>Inner</span></button>"
      "<textarea id=n28>typed</textarea>");
  a::Vis V(d);
  struct Row {
    const char* id;
    const char* name;
  };
  // Child elements are framed by blanks, so "One" and "Two" in neighbouring spans do not run
  // together, while a comment leaves "On" and "e" as one word (n3). A submit button without a
  // value takes its type as name (n7), but a value written as empty gives no name (n8). A closed
  // details adds its summary and bare text, not its paragraph (n23). A hidden button still yields
  // its direct text (n26) but not that of a child element (n27).
  for (const Row& r : std::initializer_list<Row>{{"n1", "One Two"},
                                                  {"n2", "One Two"},
                                                  {"n3", "One"},
                                                  {"n4", "Go"},
                                                  {"n5", "Pic Text"},
                                                  {"n6", ""},
                                                  {"n7", "submit"},
                                                  {"n8", ""},
                                                  {"n9", "Search"},
                                                  {"n10", "Mail"},
                                                  {"n11", "Word"},
                                                  {"n12", "First Second"},
                                                  {"n14", "One Two"},
                                                  {"n15", "One"},
                                                  {"n16", "A C"},
                                                  {"n17", "Lab"},
                                                  {"n18", "Word own"},
                                                  {"n19", "C"},
                                                  {"n20", "Hidden"},
                                                  {"n21", "Logo"},
                                                  {"n22", "Tip"},
                                                  {"n23", "Sum bare"},
                                                  {"n24", "A B"},
                                                  {"n26", "Direct"},
                                                  {"n27", ""},
                                                  {"n28", ""}})
    EXPECT_EQ(a::name(el(d, r.id), V), r.name) << r.id;
  // An input of type hidden gets no label text, even though a label with the text H wraps it.
  EXPECT_EQ(a::label_text(el(d, "n13"), V), "");
  // Visible-text mode leaves out the sr-only span that gives the same link its name "Hidden" in
  // the table above.
  EXPECT_EQ(a::content(el(d, "n20"), V, false), "");
  // With from_content false the element's own text is not used, and this div has no other source
  // for a name.
  EXPECT_EQ(a::name(el(d, "n25"), V, false), "");
  // The blanks on both sides belong to the result: they keep neighbouring parts apart until the
  // whole text is collapsed. The hidden b adds no word.
  EXPECT_EQ(a::part(el(d, "lb2"), V, true), " One ");
}

// Whether a content is blank, read only up to its first text, is what the
// whole content says; a header cell nested in thousands of others is read
// as far as its first text.
TEST(accessibility_names, BlankContentAsTheWholeContentSays) {
  std::string nested;
  // No cell or table is closed, so the headers nest, and each has its next table in front of its
  // own x when that x is missing. As written, x comes first, so content_blank can stop there,
  // while content has to read the rest.
  for (int i = 0; i < 3000; ++i) nested += "<table><tr><th id=t" + std::to_string(i) + ">x";
  Document d = page(
      "<table><tr><th id=c1></th><th id=c2>  \n </th><th id=c3><span><span> </span></span>deep</th>"
      "<th id=c4><img alt='Chart'></th><th id=c5><img></th><th id=c6><span title='Tip'></span></th>"
      "<th id=c7><span hidden>x</span></th><th id=c8><span aria-label='Named'></span></th>"
      "<th id=c9>&nbsp;</th><th id=c10><span> </span><span title='T'> </span></th>"
      "<th id=c11><script>x</script><style>y</style></th><th id=c12><b> </b><i>\t</i>late</th></tr></table>" +
      nested);
  a::Vis V(d);
  struct Row {
    const char* id;
    bool blank;
  };
  // Text that comes only from an attribute counts: alt (c4), title (c6, c10) and aria-label (c8).
  // Hidden text, script and style do not, and a no-break space is white space (c9). In c3 and c12
  // blank elements come before the text, so a blank first child must not end the search.
  for (const Row& r : std::initializer_list<Row>{{"c1", true},
                                                  {"c2", true},
                                                  {"c3", false},
                                                  {"c4", false},
                                                  {"c5", true},
                                                  {"c6", false},
                                                  {"c7", true},
                                                  {"c8", false},
                                                  {"c9", true},
                                                  {"c10", false},
                                                  {"c11", true},
                                                  {"c12", false},
                                                  {"t0", false},
                                                  {"t2999", false}}) {
    // Both functions are held to the same expected value, so content_blank cannot drift from the
    // full reading it stands in for.
    EXPECT_EQ(a::content_blank(el(d, r.id), V), r.blank) << r.id;
    EXPECT_EQ(a::content(el(d, r.id), V).empty(), r.blank) << r.id;
  }
}

TEST(accessibility_names, TenThousandLevelsDeep) {
  // A page nested 10,000 deep is judged like a shallow one, without a crash.
  std::string deep, shallow = "<div><b>deep</b> text</div>";
  for (int i = 0; i < 10000; ++i) deep += "<span>";
  deep += "<b>deep</b> text";
  for (int i = 0; i < 10000; ++i) deep += "</span>";
  // The deep content appears twice: in the link it runs through the name computation, in the
  // aria-hidden div it tests that the flag reaches the innermost element.
  Document d = page("<a id=x href=#>" + deep + "</a><div id=h aria-hidden=true>" + deep + "</div>");
  Document s = page("<a id=x href=#>" + shallow + "</a>");
  a::Vis V(d), W(s);
  EXPECT_EQ(a::name(el(d, "x"), V), a::name(el(s, "x"), W));
  EXPECT_EQ(a::name(el(d, "x"), V), "deep text");
  auto bs = d.xpath("//b");
  // Counts the b itself and each parent above it, until parent() gives an empty node. The first b
  // is the one in the link, the last the one in the hidden div.
  size_t depth = 0;
  for (Node p = bs.front(); p; p = p.parent()) ++depth;
  EXPECT_EQ(depth, core::html::MAX_DEPTH);  // the tree holds the deepest levels at its last one
  EXPECT_TRUE(V.hid(bs.back()));
  EXPECT_FALSE(V.hid(bs.front()));
  EXPECT_EQ(a::part(el(d, "x"), V, true), " deep text ");
}

TEST(accessibility_shared, Tabbable) {
  Document d = page(
      "<button id=b1 tabindex=-1>x</button><button id=b2 disabled tabindex=3>x</button>"
      "<input id=i1 type=HIDDEN><fieldset disabled><legend><input id=i2></legend></fieldset>"
      "<div id=d0 tabindex=0></div><div id=d3 tabindex=3></div><div id=d4 tabindex=1.5></div>"
      "<div id=d5 tabindex=x></div><div id=d6 tabindex=' -1 ' contenteditable></div>"
      "<a id=a1>x</a><a id=a2 href=''>x</a>"
      "<details id=dt1 open><summary id=s1>S</summary><summary id=s2>T</summary></details><summary id=s3>U</summary>"
      "<details id=dt2><p>x</p></details>"
      "<div id=c1 contenteditable></div><div id=c2 contenteditable=TRUE></div>"
      "<div id=c3 contenteditable=plaintext-only></div><div id=c4 contenteditable=false></div>"
      "<div hidden><button id=g1>x</button></div>");
  a::Vis V(d);
  struct Row {
    const char* id;
    bool tab;
  };
  // A disabled button stays out whatever its tabindex (b2), and -1 takes out even an editable
  // element (d6). A tabindex that is no whole number does not make a div focusable (d4, d5). A
  // summary needs a details parent (s3). A details is a stop itself only without a summary (dt2);
  // otherwise the summary is the stop (dt1, s1).
  for (const Row& r : std::initializer_list<Row>{{"b1", false}, {"b2", false}, {"i1", false}, {"i2", false},
                                                  {"d0", true},  {"d3", true},  {"d4", false}, {"d5", false},
                                                  {"d6", false}, {"a1", false}, {"a2", true},  {"s1", true},
                                                  {"s2", true},  {"s3", false}, {"dt1", false}, {"dt2", true},
                                                  {"c1", true},  {"c2", true},  {"c3", true},  {"c4", false}})
    EXPECT_EQ(a::tabbable(el(d, r.id), &V), r.tab) << r.id;
  // The button is hidden only through its parent. Without V the function does not look at what is
  // gone, so the same element counts as tabbable.
  EXPECT_FALSE(a::tabbable(el(d, "g1"), &V));
  EXPECT_TRUE(a::tabbable(el(d, "g1")));
}

TEST(accessibility_shared, LandmarkRoles) {
  Document d = page(
      "<header id=h1>x</header><article><header id=h2>x</header></article>"
      "<div role=main><header id=h3>x</header></div><section><footer id=f1>x</footer></section>"
      "<main><aside id=as1>x</aside></main><article><aside id=as2>x</aside><aside id=as3 title=T>x</aside></article>"
      "<section id=se1>x</section><section id=se2 title='  '>x</section><section id=se3 aria-label=S>x</section>"
      "<form id=fo1></form><div id=dv role=banner></div><nav id=nv role=presentation></nav>"
      "<main id=mn role=navigation></main>");
  a::Vis V(d);
  struct Row {
    const char* id;
    const char* role;
  };
  // Where an element stands matters: a header inside an article or a role=main div is no banner.
  // An aside keeps its role in main, but in an article it needs a name (as2, as3). A section
  // becomes a region only with a name that is not blank (se2, se3). A written role replaces the
  // implicit one, so nav with presentation is no landmark.
  for (const Row& r : std::initializer_list<Row>{{"h1", "banner"},
                                                  {"h2", ""},
                                                  {"h3", ""},
                                                  {"f1", ""},
                                                  {"as1", "complementary"},
                                                  {"as2", ""},
                                                  {"as3", "complementary"},
                                                  {"se1", ""},
                                                  {"se2", ""},
                                                  {"se3", "region"},
                                                  {"fo1", ""},
                                                  {"dv", "banner"},
                                                  {"nv", ""},
                                                  {"mn", "navigation"}})
    EXPECT_EQ(a::landmark_role(el(d, r.id), V), r.role) << r.id;
}

// The last case ends in the bytes E2 80, the start of a three-byte character such as U+2028, which
// is white space. Cut short, it must neither count as a separator nor make the reader run past the
// end.
TEST(accessibility_shared, CollapseJoinsTheWordsWithSingleBlanks) {
  // Unicode white space separates like the ASCII kind; a zero-width space and
  // a byte that is no UTF-8 are kept as written.
  for (const auto& [in, out] : std::initializer_list<std::pair<std::string, std::string>>{
           {"", ""},
           {" \t\n ", ""},
           {"  Read\n\n  more ", "Read more"},
           {"a\u00a0\u00a0b\u3000c\u2028", "a b c"},
           {"\u0085x\u200by", "x\u200by"},
           {"caf\u00e9  menu", "caf\u00e9 menu"},
           {"a \xff b\xe2\x80", "a \xff b\xe2\x80"},
       })
    EXPECT_EQ(a::collapse(in), out) << in;
}

TEST(accessibility_shared, WordsAndSpacing) {
  using W = std::vector<std::string>;
  // Nested parentheses are dropped as one piece, up to the bracket that closes the outer one.
  EXPECT_EQ(a::words("Add to cart (2 items (new))"), (W{"add", "to", "cart"}));
  EXPECT_EQ(a::words("foo_bar-baz"), (W{"foo", "bar", "baz"}));
  // NFKD splits ï into i and a combining mark, which is neither letter nor number, so the word
  // breaks there into "nai" and "ve". In "café" the mark comes last, and only "cafe" is left.
  EXPECT_EQ(a::words("naïve café"), (W{"nai", "ve", "cafe"}));
  // The escape takes four hex digits, so this is U+2116 followed by a 5. The sign only becomes
  // "No" in the decomposition, after the lower-casing, and so keeps its capital.
  EXPECT_EQ(a::words("\u21165"), (W{"No5"}));
  // A parenthesis that is never closed drops nothing and merely separates.
  EXPECT_EQ(a::words("a (b"), (W{"a", "b"}));
  EXPECT_EQ(a::words("(x)"), W{});
  struct Row {
    const char* prop;
    const char* v;
    std::optional<double> em;
  };
  // A pixel is a sixteenth of an em (24px gives 1.5), a percentage is divided by 100, and rem
  // counts like em. A bare number is a factor for line-height only; elsewhere just 0 can be read.
  // The word normal is 1.2 for line-height and 0 for letter-spacing.
  for (const Row& r : std::initializer_list<Row>{{"line-height", "normal", 1.2},
                                                  {"letter-spacing", "Normal", 0.0},
                                                  {"line-height", "1.5", 1.5},
                                                  {"word-spacing", "1.5", std::nullopt},
                                                  {"word-spacing", "0", 0.0},
                                                  {"word-spacing", "24px", 1.5},
                                                  {"word-spacing", "150%", 1.5},
                                                  {"word-spacing", ".12em", 0.12},
                                                  {"word-spacing", "2rem", 2.0},
                                                  {"word-spacing", "12pt", std::nullopt},
                                                  {"word-spacing", "calc(1em)", std::nullopt}})
    EXPECT_EQ(a::spacing_em(r.prop, r.v), r.em) << r.prop << ": " << r.v;
}

TEST(accessibility_viewport, MapsAndNumbers) {
  // The document and its Vis end with the call; the maps own their strings and can be returned.
  auto maps = [](const std::string& head) {
    Document d = Document::html("<html><head>" + head + "</head><body></body></html>");
    a::Vis V(d);
    return a::viewports(d, V);
  };
  using M = a::ViewportMap;
  auto meta = [](const char* c) { return std::string("<meta name=viewport content='") + c + "'>"; };
  EXPECT_EQ(maps(meta("width=device-width, initial-scale=1; maximum-scale=1")),
            (std::vector<M>{{{"width", "device-width"}, {"initial-scale", "1"}, {"maximum-scale", "1"}}}));
  EXPECT_EQ(maps(meta("Maximum-Scale = YES")), (std::vector<M>{{{"maximum-scale", "1"}}}));
  // A negative number is dropped, but the meta element still yields its map: the result is one
  // empty map, not an empty list. In the next case the dropped -1 leaves the earlier 2 in place.
  EXPECT_EQ(maps(meta("maximum-scale=-2")), (std::vector<M>{{}}));
  EXPECT_EQ(maps(meta("maximum-scale=2, maximum-scale=-1")), (std::vector<M>{{{"maximum-scale", "2"}}}));
  EXPECT_EQ(maps(meta("maximum-scale=abc")), (std::vector<M>{{{"maximum-scale", "abc"}}}));
  EXPECT_EQ(maps(meta("user-scalable")), (std::vector<M>{{}}));
  // Only the first equals sign separates; later ones belong to the value. An entry without any, as
  // in the case before, is not recorded.
  EXPECT_EQ(maps(meta("a=b=c")), (std::vector<M>{{{"a", "b=c"}}}));
  EXPECT_EQ(maps("<meta name=viewport>"), (std::vector<M>{{}}));
  EXPECT_EQ(maps("<noscript><meta name=viewport content='width=1'></noscript>").size(), 0u);
  EXPECT_EQ(maps(meta("width=1") + meta("width=2")).size(), 2u);
  // The meta name is compared without regard to case but is not trimmed, so the leading blank in
  // the next case makes it no viewport.
  EXPECT_EQ(maps("<meta name=Viewport content='width=1'>").size(), 1u);
  EXPECT_EQ(maps("<meta name=' viewport' content='width=1'>").size(), 0u);

  struct Row {
    const char* x;
    std::optional<double> n;
  };
  // Reads the longest plain number at the start and ignores the rest: "5.5.5" gives 5.5, and "1e5"
  // gives 1 because exponents are not read. It is laxer than bad_value, which rejects ".5" and
  // "5.", but a plus sign or a blank after the minus still gives none.
  for (const Row& r : std::initializer_list<Row>{{"1.5", 1.5},
                                                  {" 2", 2.0},
                                                  {"1.", 1.0},
                                                  {".5", 0.5},
                                                  {"-.5", -0.5},
                                                  {"5.5.5", 5.5},
                                                  {"1e5", 1.0},
                                                  {"3px", 3.0},
                                                  {"007", 7.0},
                                                  {"+2", std::nullopt},
                                                  {"- 2", std::nullopt},
                                                  {"yes", std::nullopt},
                                                  {"px3", std::nullopt},
                                                  {"", std::nullopt}})
    EXPECT_EQ(a::num(r.x), r.n) << r.x;
}

TEST(accessibility_evidence, EntriesWordedWithTheirCount) {
  using core::Json;
  EXPECT_EQ(a::evidence(Json()), "");
  EXPECT_EQ(a::evidence(Json::object()), "");
  // The count n decides, not the list: with n at 0 the item is not shown.
  EXPECT_EQ(a::evidence(Json{{"n", 0}, {"items", {"x"}}}), "");
  EXPECT_EQ(a::evidence(Json{{"n", 1}, {"items", {"#a: b"}}}), "#a: b");
  EXPECT_EQ(a::evidence(Json{{"n", 2}, {"items", {"x"}}}), "x (+1 more element)");
  // The number of further elements is n less the one shown, 37 - 1 = 36, however few items the
  // list holds.
  EXPECT_EQ(a::evidence(Json{{"n", 37}, {"items", {"x", "y"}}}), "x (+36 more elements)");
  EXPECT_EQ(a::evidence(Json{{"n", 4}, {"items", {"x"}}}, "control"), "x (+3 more controls)");
  // 300 characters are cut to 220, with no ellipsis and, as n is 1, no count behind them.
  EXPECT_EQ(a::evidence(Json{{"n", 1}, {"items", {std::string(300, 'z')}}}), std::string(220, 'z'));
}

}  // namespace
