// The form scan against the parsed document.
#include <gtest/gtest.h>

#include <random>

#include "checks/connected/forms.h"

namespace cc = checks::connected;

// Holds the text scan and the parsed document against each other, so that a page the scan rules
// out is never one with a form a visitor fills in. The table pins both answers for chosen
// snippets, including those where the scan says yes and the document says no, which only costs a
// parse. The random test has no expected answers of its own: it takes the texts the scan rules out
// and asks the document to agree.
TEST(ConnectedForms, TheTextScanNeverMissesAFormTheDocumentHolds) {
  // may: what the scan answers; holds: what the document says. A page the
  // scan rules out must never hold a form.
  struct Case {
    const char* name;
    const char* html;
    // A row may read true, false but not false, true. With type=search/ the slash belongs to the
    // unquoted value, so the type is "search/", no search input, and both answers are true.
    bool may, holds;
  } cases[] = {
      {"no form", "<p>text <input type=text></p>", false, false},
      {"search form only",
       "<header><form role=\"search\"><input type=\"search\" name=\"q\"><button>Go</button></form></header>", false,
       false},
      {"hidden and search inputs", "<form><input type='hidden' name=\"a\"/><input type=search></form>", false, false},
      {"upper-case tags", "<FORM><INPUT TYPE=\"search\"></FORM>", false, false},
      {"a text input", "<form><input type=\"text\" name=\"email\"></form>", true, true},
      {"an input without a type", "<form><input name=\"email\"></form>", true, true},
      {"a textarea", "<form><textarea></textarea></form>", true, true},
      {"type in capitals is another type", "<form><input type=\"SEARCH\"></form>", true, true},
      {"a second type is not read", "<form><input type=search type=text></form>", true, false},
      {"an entity in the type", "<form><input type=\"&#115;earch\"></form>", true, false},
      {"slash after a plain value", "<form><input type=search/></form>", true, true},
      {"no blank between attributes", "<form><input type=\"search\"name=x></form>", true, false},
      {"attribute of a digit first", "<form><input 1x=\"a type=text\" type=search></form>", true, true},
      {"a tag cut off by the end", "<form><input type=search", true, false},
      {"form in the footer", "<footer><form><input type=email></form></footer>", true, false},
      {"longer tag names", "<format><inputs type=text><textareas></format>", false, false},
      {"inside a comment", "<form><!-- <input type=text> --></form>", true, false},
      {"inside a value", "<form><div title=\"<input type=text>\"></div></form>", true, false},
      {"nothing", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cc::may_hold_form(c.html), c.may);
    // The document gets the snippet inside a body while the scan gets it bare; the wrapper adds no
    // form or input, so the answers stay comparable.
    const auto doc = core::html::Document::html(std::string("<html><body>") + c.html, "UTF-8");
    EXPECT_EQ(cc::holds_form(doc), c.holds);
  }
}

TEST(ConnectedForms, RandomTagSoupRuledOutHoldsNoForm) {
  // Pieces of forms, inputs and attributes glued at random: whenever the
  // scan rules a text out, the parsed document agrees.
  const char* pieces[] = {"<form",    "<FORM ",    "<input",     "<Input ",     " type=",    "type",    "=",
                          "search",   "hidden",    "text",       "\"",          "'",         "/",       ">",
                          "/>",       " ",         "\n",         "<footer>",    "</footer>", "</form>", "&amp;",
                          "<!--",     "-->",       "<textarea>", "role=search", "x",         "1",       "-",
                          "<script>", "</script>", "<",          "<nav>",       "name=q"};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  int ruled_out = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string html;
    // Glues 4 to 27 pieces: rng() % 24 yields 0 to 23.
    for (size_t k = 4 + rng() % 24; k > 0; --k) html += pieces[rng() % std::size(pieces)];
    if (cc::may_hold_form(html)) continue;
    // Counted only when the text has a form and an input the scan read.
    std::string low = html;
    for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (low.find("<form") != std::string::npos && low.find("<input") != std::string::npos) ++ruled_out;
    SCOPED_TRACE(html);
    EXPECT_FALSE(cc::holds_form(core::html::Document::html("<html><body>" + html, "UTF-8")));
  }
  // Keeps the test from passing idly: a scan that always answered true would skip every text above
  // and check nothing.
  EXPECT_GT(ruled_out, 300);
}
