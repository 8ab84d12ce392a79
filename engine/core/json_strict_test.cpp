/*
 * Checks parse_strict from both sides with tables of cases: texts it must accept, compared through
 * what dumps_compact writes back, and texts it must refuse, compared through the ParseError
 * message. Each row's name is traced, so a failure tells which row broke.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json.h"

namespace {

using core::Json;
using core::json::parse_strict;
using core::json::ParseError;

TEST(JsonStrict, KeepsKindsAndDigits) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;  // dumps_compact of what is read
  } cases[] = {
      {"integer and double stay apart", R"({"a":1,"b":1.0})", R"({"a":1,"b":1.0})"},
      {"largest unsigned", "18446744073709551615", "18446744073709551615"},
      {"smallest signed", "-9223372036854775808", "-9223372036854775808"},
      {"exponent forms", "[1e16,1.5e-05,0.0001]", "[1e+16,1.5e-05,0.0001]"},
      {"escapes and surrogates", R"(["\u00e9\ud83d\ude00\n\/"])", "[\"\\u00e9\\ud83d\\ude00\\n/\"]"},
      {"byte-order mark skipped", "\xEF\xBB\xBF{}", "{}"},
      {"raw UTF-8 kept", "[\"\xC3\xA9\"]", "[\"\\u00e9\"]"},
      {"repeated name keeps its place", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {"repeated names at every level, thrice", R"({"o":{"x":1,"y":2,"x":3,"z":{"q":1,"q":2},"x":4},"o2":[{"k":1,"k":[2]}]})",
       R"({"o":{"x":4,"y":2,"z":{"q":2}},"o2":[{"k":[2]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::json::dumps_compact(parse_strict(c.text)), c.written);
  }
  Json nan = parse_strict("[NaN, Infinity, -Infinity]");
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(nan[0].get<double>()));
  EXPECT_EQ(nan[1].get<double>(), INFINITY);
  EXPECT_EQ(nan[2].get<double>(), -INFINITY);
}

// The 600 open brackets of the "too deep" row rely on MAX_DEPTH being below 600.
TEST(JsonStrict, RefusesWhatWouldChangeData) {
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"2^64+1", "{\"n\": 18446744073709551617}", "beyond 64 bits"},
      {"below the signed range", "[-9223372036854775809]", "beyond 64 bits"},
      {"bad UTF-8 in a text", "[\"a\xFF\"]", "not UTF-8"},
      {"cut UTF-8 sequence", "[\"\xC3\"]", "not UTF-8"},
      {"lone surrogate escape", R"(["\ud800"])", "surrogate"},
      {"raw tab in a text", "[\"a\tb\"]", "control character"},
      {"leading zero", "[01]", "leading zero"},
      {"trailing text", "{} x", "after the JSON value"},
      {"empty", "", "end of text"},
      {"cut object", "{\"a\": 1", "expected"},
      {"too deep", std::string(600, '[') + std::string(600, ']'), "nested"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_strict(c.text);
      // Reached only when nothing was thrown; the loop then goes on to the remaining rows.
      ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
      // Only a part of the message is matched, so the wording around it and the reported position
      // are not fixed by this test.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
