#include "core/json.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/json_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using core::Json;
namespace json = core::json;

TEST(JsonFloat, SpelledLikeTheAnswerForm) {
  // Expected texts as the answer form spells them (shortest round trip).
  const std::pair<double, const char*> table[] = {
      {1.0, "1.0"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1e16, "1e+16"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1000000000000000.0"},
      {2.5e-300, "2.5e-300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-1.5e16, "-1.5e+16"},
      {100.0, "100.0"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {1e22, "1e+22"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (auto [d, want] : table) EXPECT_EQ(json::float_repr(d), want) << want;
}

TEST(JsonDumps, SeparatorsEscapesAndOrder) {
  Json v = Json::object();
  v["a"] = Json::array({1, 2, Json{{"b", nullptr}, {"c", true}}});
  v["\xC3\xA9"] = "\xC3\xBC\xF0\x9F\x98\x80\x01\n\"\\/";
  v[""] = Json::array();
  v["e"] = Json::object();
  EXPECT_EQ(json::dumps(v),
            R"({"a": [1, 2, {"b": null, "c": true}], "\u00e9": "\u00fc\ud83d\ude00\u0001\n\"\\/", "": [], "e": {}})");
  EXPECT_EQ(json::dumps_compact(Json{{"a", {1, 2}}, {"b", "x"}}), R"({"a":[1,2],"b":"x"})");
  EXPECT_EQ(json::dumps(Json{{"n", -7}, {"u", 18446744073709551615ull}, {"f", 2.0}}),
            R"({"n": -7, "u": 18446744073709551615, "f": 2.0})");
}

TEST(JsonDumps, EscapesFoundAtEveryPlaceInALongText) {
  // Plain runs are passed over several bytes at a time: each byte that needs
  // an escape (or is not ASCII) is still met wherever it stands in the run,
  // and the bytes just inside the printable range pass as they are.
  const std::pair<std::string_view, const char*> table[] = {
      {std::string_view("\0", 1), "\\u0000"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\x1f", "\\u001f"},
      {"\x7f", "\\u007f"},
      {"\xC3\xA9", "\\u00e9"},
      {" ", " "},
      {"~", "~"},
      {"!", "!"},
      {"#", "#"},
      {"[", "["},
      {"]", "]"},
  };
  for (const auto& [byte, escaped] : table)
    for (size_t at = 0; at < 20; ++at) {
      const std::string before(at, 'a'), after(19 - at, 'b');
      std::string out;
      json::append_string(out, before + std::string(byte) + after);
      EXPECT_EQ(out, "\"" + before + escaped + after + "\"") << "at " << at << " of " << escaped;
    }
}

TEST(JsonDumps, Indented) {
  Json v = Json::object();
  v["a"] = Json::array({1, 2, Json{{"b", nullptr}, {"c", true}}});
  v["e"] = Json::object();
  v["f"] = Json::array();
  EXPECT_EQ(json::dumps_indent(v, 2),
            "{\n  \"a\": [\n    1,\n    2,\n    {\n      \"b\": null,\n      \"c\": true\n"
            "    }\n  ],\n  \"e\": {},\n  \"f\": []\n}");
}

TEST(JsonDumps, IndentedKeepingNonAscii) {
  EXPECT_EQ(json::dumps_indent(Json{{"\xC3\xA9", {"\xF0\x9F\x98\x80", "a\xFF"}}}, 1, false),
            "{\n \"\xC3\xA9\": [\n  \"\xF0\x9F\x98\x80\",\n  \"a\xEF\xBF\xBD\"\n ]\n}");
}

TEST(JsonDumps, Utf8FormKeepsNonAsciiOnOneLine) {
  EXPECT_EQ(json::dumps_utf8(Json{{"\xC3\xA9", {"\xF0\x9F\x98\x80", "a\n", 1.0}}}),
            "{\"\xC3\xA9\": [\"\xF0\x9F\x98\x80\", \"a\\n\", 1.0]}");
}

// The forms that keep other characters as UTF-8 still escape what a
// terminal would act on: C1 controls (U+009B is its CSI) and the
// bidirectional overrides and isolates; the marks of right-to-left text stay.
TEST(JsonDumps, Utf8FormsEscapeControlsAndBidiOverrides) {
  const Json v = Json("a\x7f\xC2\x9B" "2J\xC2\x85\xE2\x80\xAEx\xE2\x81\xA6\xE2\x80\x8F\xD7\x90");
  const std::string want = R"("a\u007f\u009b2J\u0085\u202ex\u2066)" "\xE2\x80\x8F\xD7\x90\"";
  EXPECT_EQ(json::dumps_utf8(v), want);
  EXPECT_EQ(json::dumps_indent(v, 1, false), want);
  EXPECT_EQ(json::parse(want), v);
}

TEST(JsonDumps, InvalidUtf8BecomesReplacement) {
  EXPECT_EQ(json::dumps(Json("a\xFF" "b\xE2\x82")), R"("a\ufffdb\ufffd")");
}

TEST(JsonParse, RoundTripAndRepairs) {
  Json v = json::parse("\xEF\xBB\xBF{\"k\": [1, 2.5, \"x\xC0y\"], \"a\": null}");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.begin().key(), "k");  // insertion order kept
  EXPECT_EQ(v["k"][2].get<std::string>(), "x\xEF\xBF\xBDy");
  EXPECT_EQ(json::dumps(v), R"({"k": [1, 2.5, "x\ufffdy"], "a": null})");
}

TEST(JsonParse, ErrorsNameThePosition) {
  try {
    json::parse("{\n  \"a\": ,\n}");
    FAIL() << "no error";
  } catch (const json::ParseError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(json::try_parse("[1,").is_discarded());
  EXPECT_TRUE(json::try_parse("").is_discarded());
}

namespace {

// Whether two values are the same down to each number's type, which ==
// does not tell (1 and 1u compare equal) and which decides how a value is
// written and read back.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !same(*i, *j)) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (!same(a[k], b[k])) return false;
    return true;
  }
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}

}  // namespace

// parse() reads every text as the underlying parser does: each number's
// type and value at the edges of 64 bits and of a double, escapes and
// surrogate pairs, a repeated key's place and value, nesting up to the
// depth bound, and the same refusals.
TEST(JsonParse, ReadsAsTheParserReads) {
  std::string deep;
  for (size_t i = 0; i < json::MAX_DEPTH / 2; ++i) deep += "[{\"a\": ";
  deep += "1";
  for (size_t i = 0; i < json::MAX_DEPTH / 2; ++i) deep += "}]";
  // Objects of many members, some names repeated (near and far apart,
  // some more than twice), read by the fast reader and, with a number past
  // 64 bits in them, by the parser's path.
  auto many = [](const std::string& extra) {
    std::string t = "{";
    for (int i = 0; i < 300; ++i) {
      if (i) t += ", ";
      const int name = i % 7 == 6 ? i / 3 : i;
      t += "\"k" + std::to_string(name) + "\": " + (i % 11 == 0 ? "{\"in\": " + std::to_string(i) + "}" : std::to_string(i));
    }
    return t + extra + "}";
  };
  const std::string texts[] = {many(""),
                               many(", \"big\": 18446744073709551616"),
                               many(", \"k3\": 18446744073709551616, \"k3\": [1, {\"k3\": 2, \"k3\": 3}]"),
                               "{\"a\": 1, \"b\": 18446744073709551616, \"a\": {\"c\": 2, \"c\": 4}, \"a\": [3]}",
                               "{\"a\": 1, \"b\": 2, \"a\": 3, \"c\": 4, \"b\": 5}",
                               "{\"a\": 1, \"a\": 18446744073709551616",
                               "0",
                               "-0",
                               "1",
                               "-1",
                               "18446744073709551615",
                               "18446744073709551616",
                               "-9223372036854775808",
                               "-9223372036854775809",
                               "9223372036854775808",
                               "123456789012345678901234567890",
                               "0.0",
                               "-0.0",
                               "1.5",
                               "1e5",
                               "1E+5",
                               "1e-5",
                               "-2.5e-3",
                               "1e308",
                               "1e309",
                               "-1e309",
                               "1e-400",
                               "4.9e-324",
                               "0.1",
                               "1.7976931348623157e308",
                               "3.141592653589793238462643383279",
                               "\"\"",
                               "\"plain\"",
                               R"("a\"b\\c\/d\be\ff\ng\rh\ti")",
                               R"("\u0041\u00e9\u20ac")",
                               R"("\ud83d\ude00")",
                               R"("\u0000")",
                               R"("\ud83d")",
                               R"("\ude00")",
                               R"("\ud83dx")",
                               R"("\ud83d\u0041")",
                               R"("\x")",
                               R"("\u12")",
                               R"("\u12g4")",
                               "\"caf\xC3\xA9\"",
                               "\"tab\there\"",
                               "true",
                               "false",
                               "null",
                               "tru",
                               "nul",
                               "truex",
                               "[]",
                               "{}",
                               " [ 1 , 2 ] ",
                               "[1,]",
                               "[,1]",
                               "[1 2]",
                               "{\"a\": 1, \"b\": [true, null], \"a\": {\"c\": 2}}",
                               "{\"a\": {\"x\": 1}, \"a\": 3}",
                               "{\"\": 0}",
                               "{\"a\" 1}",
                               "{\"a\": 1,}",
                               "{a: 1}",
                               "{\"a\": 1} x",
                               "01",
                               "-",
                               "-a",
                               "1.",
                               ".5",
                               "1e",
                               "1e+",
                               "+1",
                               "[1x]",
                               "",
                               "   ",
                               "\xEF\xBB\xBF[1]",
                               "\xEF\xBB\xBF\xEF\xBB\xBF[1]",
                               "[1]\t\r\n",
                               std::string("[1]\0", 4),
                               "[\"a\", {\"b\": [[], {}]}]",
                               deep};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.size() > 80 ? t.substr(0, 80) + "..." : t);
    std::optional<Json> want;
    try {
      std::string_view v = t;
      if (v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
      want = Json::parse(v);
    } catch (const nlohmann::json::exception&) {  // bad JSON, or a number past a double's range
    }
    const Json got = json::try_parse(t);
    if (!want) {
      EXPECT_TRUE(got.is_discarded()) << json::dumps(got);
      EXPECT_THROW(json::parse(t), json::ParseError);
    } else {
      EXPECT_TRUE(same(got, *want)) << json::dumps(got) << " against " << json::dumps(*want);
    }
  }
}

// A score per URL for a large crawl: every member found by name, nested
// values kept, the last of a repeated name winning; bad input and a text
// that is no object refused with the parser's error.
TEST(JsonMembers, LookUpTableOfAManyMemberObject) {
  std::string text = "\xEF\xBB\xBF{";
  for (int i = 0; i < 100000; ++i) text += "\"https://s.test/p" + std::to_string(i) + "\": " + std::to_string(i % 100) + ",";
  text += "\"x\xC0\": {\"b\": [1], \"a\": 2}, \"https://s.test/p7\": 70}";
  auto m = json::parse_members(text);
  EXPECT_EQ(m.size(), 100001u);
  EXPECT_EQ(m.at("https://s.test/p99999"), 99);
  EXPECT_EQ(m.at("https://s.test/p7"), 70);
  EXPECT_EQ(json::dumps(m.at("x\xEF\xBF\xBD")), R"({"a": 2, "b": [1]})");
  for (const char* bad : {"[1, 2]", "{\n  \"a\": ,\n}", "", "{\"a\": 1e999}"}) {
    try {
      json::parse_members(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const json::ParseError& e) {
      if (std::string(bad).find('\n') != std::string::npos) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(JsonLenient, RawControlCharactersInsideStrings) {
  // A raw tab and line feed inside strings read as themselves.
  core::Json v = core::json::parse_lenient("{\"a\": \"x\ty\", \"b\": [\"1\n2\"]}");
  EXPECT_EQ(v["a"], "x\ty");
  EXPECT_EQ(v["b"][0], "1\n2");
  EXPECT_THROW(core::json::parse("{\"a\": \"x\ty\"}"), core::json::ParseError);
  // Outside strings control characters stay white space or errors; escapes are kept.
  EXPECT_EQ(core::json::parse_lenient("\t{\"a\":\n\"q\\\"\t\"}")["a"], "q\"\t");
  // The error of a block with a tab and a missing comma names the comma's
  // place in the text as given (column 15: the end of the key after the missing comma, as the strict reader counts it without the tab escaped).
  try {
    core::json::parse_lenient("{\"a\": \"x\ty\" \"b\": 1}");
    FAIL() << "no error";
  } catch (const core::json::ParseError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("invalid JSON at line 1, column 15: ", 0), 0u) << e.what();
  }
}

TEST(JsonNesting, BracketsInsideStringsDoNotCountAndDeepTextsAreRefused) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"1", 0}, {"[]", 1}, {R"({"a": [1, {"b": []}]})", 4}, {R"(["[[[", "\"{{"])", 1}, {R"({"a": "\\"} )", 1}};
  for (const auto& [text, depth] : cases) EXPECT_EQ(core::json::nesting(text), depth) << text;
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_THROW(core::json::parse_nested(deep, 256), core::json::ParseError);
  EXPECT_EQ(core::json::parse_nested(std::string(256, '[') + std::string(256, ']'), 256).size(), 1u);
}

namespace {

std::string nested(size_t levels, std::string_view inner = "1") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

}  // namespace

// Every reader of JSON text takes arrays and objects to MAX_DEPTH levels
// and refuses one level more with a ParseError (or a discarded value),
// whichever way it reads: the fast reader, the parser it leaves a text to
// (a whole number past 64 bits sends it there), the lenient, strict, member
// and streaming readers. A page's 100,000-deep block is refused the same
// way, so no walk over a value read goes that deep.
TEST(JsonDepth, EveryReaderRefusesTextsNestedPastTheBound) {
  const size_t N = json::MAX_DEPTH;
  const std::string ld_bomb = R"({"@context":"https://schema.org","x":)" + std::string(100000, '[') +
                              std::string(100000, ']') + R"(,"@type":"Thing","name":"n"})";
  std::string objects;  // objects inside arrays inside objects, N + 1 levels
  for (size_t i = 0; i <= N; ++i) objects += i % 2 ? "[" : "{\"a\":";
  objects += "1";
  for (size_t i = N + 1; i-- > 0;) objects += i % 2 ? "]" : "}";
  struct Case {
    const char* name;
    std::string text;  // an object with the member "x" holding the nested value
    bool refused;
  };
  const Case cases[] = {
      {"at the bound", "{\"x\": " + nested(N - 1) + "}", false},
      {"one level past it", "{\"x\": " + nested(N) + "}", true},
      {"past it, after a number the fast reader leaves to the parser",
       "{\"n\": 123456789012345678901234567890, \"x\": " + nested(N) + "}", true},
      {"brackets inside a string do not count", "{\"x\": " + nested(N - 1, "\"" + std::string(N, '[') + "\"") + "}",
       false},
      {"objects and arrays past it", "{\"x\": " + objects + "}", true},
      {"a JSON-LD block 100,000 deep", ld_bomb, true},
  };
  const std::string_view x[] = {"x"};
  const std::function<Json(const std::string&)> readers[] = {
      [](const std::string& t) { return json::parse(t); },
      [](const std::string& t) { return json::parse_lenient(t); },
      [](const std::string& t) { return json::parse_bytes(t); },
      [](const std::string& t) { return json::parse_strict(t); },
      [](const std::string& t) {
        const auto m = json::parse_members(t);
        return m.at("x");
      },
      [](const std::string& t) {
        const Json v = json::try_parse(t);
        if (v.is_discarded()) throw json::ParseError("discarded");
        return v;
      },
      [&x](const std::string& t) {
        const Json v = json::members_of(t, x);
        if (v.is_discarded()) throw json::ParseError("discarded");
        return v;
      },
      [](const std::string& t) {
        // The elements of the member x, as the streaming reader hands them out.
        const std::string& text = t;
        Json got;
        size_t at = 0;
        json::each_item(
            [&] {
              std::string piece = text.substr(std::min(at, text.size()), 4096);
              at += 4096;
              return piece;
            },
            [](std::string_view) { return true; }, [&](const std::string&, Json&& e) { got = std::move(e); });
        return got;
      },
  };
  const char* names[] = {"parse",         "parse_lenient", "parse_bytes", "parse_strict",
                         "parse_members", "try_parse",     "members_of",  "each_item"};
  for (const Case& c : cases) {
    for (size_t r = 0; r < std::size(readers); ++r) {
      SCOPED_TRACE(std::string(c.name) + ", " + names[r]);
      // The strict reader refuses a whole number past 64 bits in any case.
      if (std::string_view(names[r]) == "parse_strict" && c.text.find("12345678901234567890") != std::string::npos)
        continue;
      if (!c.refused) {
        EXPECT_NO_THROW(readers[r](c.text));
        continue;
      }
      try {
        readers[r](c.text);
        ADD_FAILURE() << "read";
      } catch (const json::ParseError& e) {
        const std::string what = e.what();
        if (what != "discarded") {
          EXPECT_NE(what.find("nested more than 512 levels deep"), std::string::npos) << what;
        }
      }
    }
  }
  // The place named is the bracket that opens the level past the bound.
  try {
    json::parse("{\"x\":\n " + nested(N) + "}");
    ADD_FAILURE() << "read";
  } catch (const json::ParseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "invalid JSON at line 2, column " + std::to_string(N + 1) + ": nested more than 512 levels deep");
  }
}

// The piecewise form joins into the one-call text, with every piece but
// the last at least the size asked, cut only between items.
TEST(JsonPieces, JoinIntoTheCompactText) {
  Json big = Json::object();
  big["head"] = "caf\xc3\xa9 \xf0\x9f\x98\x80";
  Json list = Json::array();
  for (int i = 0; i < 3000; ++i) list.push_back(Json{{"n", i}, {"s", std::string(i % 17, 'x')}, {"e", Json::array()}});
  big["list"] = list;
  big["tail"] = Json::object();
  for (const Json& v : {Json(), Json(5), Json::array(), big}) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{100}, size_t{1} << 20}) {
      std::vector<std::string> pieces;
      json::dumps_compact_pieces(v, piece, [&](std::string&& s) { pieces.push_back(std::move(s)); });
      std::string joined;
      for (size_t k = 0; k < pieces.size(); ++k) {
        if (k + 1 < pieces.size()) {
          EXPECT_GE(pieces[k].size(), piece);
        }
        joined += pieces[k];
      }
      EXPECT_EQ(joined, json::dumps_compact(v)) << piece;
      if (v.is_object() && piece == 100) {
        EXPECT_GT(pieces.size(), 100u);
      }
    }
    // Appended after text already held, in either form.
    for (bool spaced : {true, false}) {
      std::string out = "[1, ";
      json::append_dumps(out, v, spaced);
      EXPECT_EQ(out, "[1, " + (spaced ? json::dumps(v) : json::dumps_compact(v)));
    }
  }
}

namespace {

TEST(JsonMembers, EachLenientReaderKeepsItsNamedRule) {
  using core::json::NullText;
  const core::Json rec = core::json::parse(
      R"({"null": null, "text": "t", "empty": "", "int": 5, "real": 1.5, "yes": true, "list": [1], "obj": {"a": 1}})");
  struct Case {
    const char* key;  // nullptr: the record is a list, not an object
    const char* member;
    bool found;
    std::optional<std::string> text;
  } cases[] = {
      {"absent", "null", false, std::nullopt}, {nullptr, "null", false, std::nullopt},
      {"null", "null", true, std::nullopt},    {"text", R"("t")", true, "t"},
      {"empty", R"("")", true, ""},            {"int", "5", true, std::nullopt},
      {"real", "1.5", true, std::nullopt},     {"yes", "true", true, std::nullopt},
      {"list", "[1]", true, std::nullopt},     {"obj", R"({"a": 1})", true, std::nullopt},
  };
  const core::Json list = core::Json::array({rec});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "(a list)");
    const core::Json& o = c.key ? rec : list;
    const std::string key = c.key ? c.key : "text";
    EXPECT_EQ(core::json::dumps(core::json::member(o, key)), c.member);
    EXPECT_EQ(core::json::find_member(o, key) != nullptr, c.found);
    if (c.found) {
      EXPECT_EQ(core::json::find_member(o, key), &o.at(key));
    }
    EXPECT_EQ(core::json::text_member_if(o, key), c.text);
    EXPECT_EQ(core::json::text_member(o, key), c.text.value_or(""));
  }
  struct Shown {
    const char* json;
    const char* as_json;
    const char* as_empty;
    const char* as_none;
  } shown[] = {
      {"null", "null", "", "None"},      {R"("t")", "t", "t", "t"},   {"5", "5", "5", "5"},
      {"1.0", "1.0", "1.0", "1.0"},      {"false", "false", "false", "false"},
      {R"({"a": [1, "é"]})", R"({"a": [1, "\u00e9"]})", R"({"a": [1, "\u00e9"]})", R"({"a": [1, "\u00e9"]})"},
  };
  for (const auto& c : shown) {
    SCOPED_TRACE(c.json);
    const core::Json v = core::json::parse(c.json);
    EXPECT_EQ(core::json::as_text(v), c.as_json);
    EXPECT_EQ(core::json::as_text(v, NullText::Empty), c.as_empty);
    EXPECT_EQ(core::json::as_text(v, NullText::None), c.as_none);
  }
}

// Truth, the scalar and compact text forms, and the reader that throws,
// over every kind of value a parsed record can hold.
TEST(JsonMembers, TruthAndTextFormsOfEachKindOfValue) {
  using core::json::NullText;
  struct Case {
    const char* json;
    bool truth;
    const char* scalar_none;   // scalar_text with null as None
    const char* scalar_empty;  // scalar_text with null as ""
    const char* compact;
  } cases[] = {
      {"null", false, "None", "", "null"},
      {"false", false, "False", "False", "false"},
      {"true", true, "True", "True", "true"},
      {"0", false, "0", "0", "0"},
      {"-3", true, "-3", "-3", "-3"},
      {"18446744073709551615", true, "18446744073709551615", "18446744073709551615", "18446744073709551615"},
      {"0.0", false, "0.0", "0.0", "0.0"},
      {"-0.0", false, "-0.0", "-0.0", "-0.0"},
      {"2.5e-7", true, "2.5e-07", "2.5e-07", "2.5e-07"},
      {"1e300", true, "1e+300", "1e+300", "1e+300"},
      {R"("")", false, "", "", ""},
      {R"(" ")", true, " ", " ", " "},
      {R"("é")", true, "é", "é", "é"},
      {"[]", false, "[]", "[]", "[]"},
      {"[0]", true, "[0]", "[0]", "[0]"},
      {"{}", false, "{}", "{}", "{}"},
      {R"({"a": [1, "x"]})", true, R"({"a": [1, "x"]})", R"({"a": [1, "x"]})", R"({"a":[1,"x"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const core::Json v = core::json::parse(c.json);
    EXPECT_EQ(core::json::truthy(v), c.truth);
    EXPECT_EQ(core::json::scalar_text(v), c.scalar_none);
    EXPECT_EQ(core::json::scalar_text(v, NullText::Empty), c.scalar_empty);
    EXPECT_EQ(core::json::compact_text(v), c.compact);
  }

  const core::Json rec = core::json::parse(R"({"null": null, "n": 0})");
  EXPECT_TRUE(core::json::required_member(rec, "null", "event").is_null());
  EXPECT_EQ(&core::json::required_member(rec, "n", "event"), &rec.at("n"));
  struct Missing {
    const char* whose;
    const char* noun;
    const char* message;
  } missing[] = {
      {"alert event", "", R"(the alert event has no "url")"},
      {"check library", "member", R"(the check library has no "url" member)"},
  };
  for (const auto& m : missing) {
    SCOPED_TRACE(m.message);
    for (const core::Json& o : {rec, core::Json::array({rec}), core::Json("url")}) {
      try {
        core::json::required_member(o, "url", m.whose, m.noun);
        ADD_FAILURE() << "no error for " << core::json::dumps(o);
      } catch (const core::Error& e) {
        EXPECT_EQ(e.kind(), "KeyError");
        EXPECT_STREQ(e.what(), m.message);
      }
    }
  }
}

}  // namespace
