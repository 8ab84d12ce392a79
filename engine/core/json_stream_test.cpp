#include "core/json_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/json_members.h"

namespace {

using core::Json;

// The elements each_item hands out for a text given in pieces of `size`
// bytes, as "name=element".
std::vector<std::string> items(const std::string& text, size_t size,
                               const std::vector<std::string>& names = {"pages", "findings"}) {
  size_t at = 0;
  std::vector<std::string> got;
  core::json::each_item(
      [&] {
        std::string piece = text.substr(std::min(at, text.size()), size);
        at += size;
        return piece;
      },
      [&](std::string_view m) { return std::find(names.begin(), names.end(), m) != names.end(); },
      [&](const std::string& name, Json&& e) { got.push_back(name + "=" + core::json::dumps(e)); });
  return got;
}

}  // namespace

TEST(JsonStream, HandsOutTheElementsOfTheWantedArraysInOrder) {
  // Other members, nested values, a member that is no array and one that
  // is an object are passed over; the pieces' size changes nothing, a
  // character cut between pieces included.
  const std::string text = std::string("\xEF\xBB\xBF") +
                           R"({"v": 1, "pages": [{"url": "/a", "t": "caf)"
                           "\xC3\xA9"
                           R"(", "n": [1, {"x": null}]}, 2, [3]],)"
                           R"( "skip": [{"url": "/no"}], "findings": {"a": 1}, "ledger": {"pages": [9]},)"
                           R"( "findings": [], "pages": [{"url": "/b"}]})";
  const std::vector<std::string> want = {R"(pages={"url": "/a", "t": "caf\u00e9", "n": [1, {"x": null}]})", "pages=2",
                                         "pages=[3]", R"(pages={"url": "/b"})"};
  for (size_t size : {1, 2, 5, 64, 4096}) EXPECT_EQ(items(text, size), want) << size;
}

TEST(JsonStream, BadBytesReadAsParseDoesAndBadJsonThrows) {
  // A bad byte becomes U+FFFD, also when the sequence it breaks is cut
  // between pieces; bad JSON throws after the elements before it.
  const std::string text =
      "{\"pages\": [\"\xE2\x82\", \"\xFF"
      "x\"]}";
  const std::vector<std::string> want = {"pages=\"\\ufffd\"", "pages=\"\\ufffdx\""};
  for (size_t size : {1, 2, 3, 100}) EXPECT_EQ(items(text, size), want) << size;
  std::vector<std::string> got;
  try {
    core::json::each_item([n = 0]() mutable { return n++ ? std::string() : std::string("{\"pages\": [1,\n 2, x]}"); },
                          [](std::string_view) { return true; },
                          [&](const std::string&, Json&& e) { got.push_back(core::json::dumps(e)); });
    ADD_FAILURE();
  } catch (const core::json::ParseError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 32), "invalid JSON at line 2, column 5");
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
  EXPECT_THROW(items("", 10), core::json::ParseError);
  // A number past a double's range is bad JSON too, not the parser's own error.
  for (const char* text : {"{\"pages\": [1e999]}", "{\"pages\": [{\"n\": -1e400}]}", "{\"skip\": 1e999}"}) {
    SCOPED_TRACE(text);
    try {
      items(text, 3);
      ADD_FAILURE();
    } catch (const core::json::ParseError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, 22), "invalid JSON at line 1");
      EXPECT_NE(std::string(e.what()).find("number overflow"), std::string::npos) << e.what();
    }
  }
}

TEST(JsonStream, MembersOfKeepsTheNamedMembersAsParseReadsThem) {
  // Each text is read for the members "a" and "c"; the answer is what parse
  // gives with the other top-level members taken out (or parse's whole
  // value for a text that is no object, or a discarded value).
  const std::string_view names[] = {"a", "c"};
  auto want = [&](const std::string& text) {
    Json whole = core::json::try_parse(text);
    if (!whole.is_object()) return whole;
    Json out = Json::object();
    for (auto& [k, v] : whole.items())
      if (k == "a" || k == "c") out[k] = v;
    return out;
  };
  const std::vector<std::string> texts = {
      R"({"a": 1, "b": 2, "c": 3.5})",
      R"({"b": {"a": 9, "c": [1, {"a": 2}]}, "c": "x", "a": null})",
      R"({"a": {"x": [1, [2, {"y": true}], {}], "z": {"q": []}}, "b": [{"c": 1}], "c": false})",
      R"({"c": 1, "a": 2, "c": {"n": 3}, "a": [4]})",  // repeated: first place, last value
      R"({"a": {"x": 1, "y": 2, "x": {"z": 3, "z": 4}, "x": 5}, "c": [{"k": 1, "k": 2}]})",
      R"({"a": 12345678901234567890, "c": -1e400, "b": 1e400})",
      R"({})",
      R"({"b": 1})",
      std::string("\xEF\xBB\xBF") + R"({"a": "caf)" + "\xC3\xA9" + "\", \"c\": \"\xFF\"}",
      R"([{"a": 1}, 2])",
      R"("a")",
      R"(7)",
      R"(null)",
      R"({"a": 1,})",
      R"({"a": 1} x)",
      R"({"a": [1, 2})",
      R"({"b": [1, 2})",
      "",
      // Flat objects, and texts just outside what is read without the parser.
      R"({"a": 0, "c": -0, "b": 7})",
      R"({"a": 999999999999999999, "c": -999999999999999999})",
      R"({"a": 1234567890123456789, "c": -1234567890123456789})",
      R"({"a": 18446744073709551615, "c": -9223372036854775808})",
      R"({"a": 18446744073709551616, "c": -9223372036854775809})",
      R"({"a": 12.5, "c": 1E+2, "b": 2.5e-3})",
      R"({"a": 0.1, "c": -0.0, "b": 1e5})",
      R"({"a": 1e-400, "c": 5e-324})",
      R"({"a": "x\"y", "c": "\u00e9"})",
      R"({"a\u0062": 1, "c": 2})",
      " \t\r\n{ \"a\" :true , \"c\":false,\"b\":null\n}\n ",
      R"({"c": "caf)"
      "\xC3\xA9"
      R"(", "b": "", "a": ""})",
      "{\"a\": \"tab\there\"}",
      R"({"a": 01})",
      R"({"a": -})",
      R"({"a": 1.})",
      R"({"a": .5})",
      R"({"a": 1e})",
      R"({"a": tru})",
      R"({"a": nul})",
      R"({"a": truex})",
      R"({"a" 1})",
      R"({"a": 1 "c": 2})",
      R"({,})",
      R"({"a": 1}})",
      R"({"a": 1)",
      R"({"a")",
      R"({"a": "x)",
      std::string("{\"a\": 1}\0", 9),
  };
  for (const auto& t : texts) {
    const Json got = core::json::members_of(t, names);
    const Json w = want(t);
    if (w.is_discarded()) {
      EXPECT_TRUE(got.is_discarded()) << t;
    } else {
      EXPECT_EQ(core::json::dumps(got), core::json::dumps(w)) << t;
      // The same kind of number too: dumps writes a signed and an unsigned
      // whole number alike.
      if (got.is_object() && w.is_object() && got.size() == w.size()) {
        for (auto g = got.begin(), e = w.begin(); g != got.end(); ++g, ++e) {
          EXPECT_EQ(g->type(), e->type()) << t;
        }
      }
    }
  }
  EXPECT_EQ(core::json::dumps(core::json::members_of(R"({"a": 1, "c": 2})", {})), "{}");
}

// One pass tells whether two members differ as the table of every member
// tells it, or leaves the text to that table: a repeated name decides only
// where its last value is the one read, and a list or object is never
// compared.
TEST(JsonStream, MembersDifferAsTheTableOfEveryMember) {
  // The table's answer: two distinct values among its members.
  const auto truth = [](const std::string& t) -> std::optional<bool> {
    try {
      const auto m = core::json::parse_members(t);
      for (const auto& [k, v] : m)
        if (v != m.begin()->second) return true;
      return false;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  struct Case {
    std::string text;
    bool decided;
  };
  for (const Case& c : {
           Case{R"({})", true},
           Case{R"({"a": 1})", true},
           Case{R"({"a": 1, "b": 1, "c": 1})", true},
           Case{R"({"a": 1, "b": 2})", true},
           Case{R"({"a": 1, "b": 1.0})", true},  // the same number in two forms
           Case{R"({"a": 1, "b": "1"})", true},
           Case{R"({"a": null, "b": false})", true},
           Case{"\xEF\xBB\xBF{\"a\": 1, \"b\": 2}", true},
           Case{"{\"a\xFF\": 1, \"a\xFE\": 2}", false},  // both names read as "a\uFFFD": one repeated
           Case{R"({"a": 1, "a": 1, "b": 1})", true},
           Case{R"({"a": 1, "b": 1, "b": 2})", true},   // a repeat before the difference
           Case{R"({"a": 1, "a": 2})", false},          // the first value taken back
           Case{R"({"a": 1, "b": 2, "b": 1})", false},  // the difference taken back
           Case{R"({"a": 1, "b": 2, "a": 2})", false},
           Case{R"({"a": 1, "b": 2, "c": 3, "b": 1})", false},
           Case{R"({"a": [1], "b": [1]})", false},
           Case{R"({"a": 1, "b": {"c": 1}})", false},
           Case{R"([1, 2])", false},
           Case{R"(3)", false},
           Case{R"({"a": 1, "b": 2)", false},
           Case{R"({"a": 1, "b": 2}})", false},
           Case{R"({"a": 1e999, "b": 2})", false},
       }) {
    const std::optional<bool> got = core::json::members_differ(c.text);
    EXPECT_EQ(got.has_value(), c.decided) << c.text;
    if (got) {
      EXPECT_EQ(got, truth(c.text)) << c.text;
    }
  }
}
