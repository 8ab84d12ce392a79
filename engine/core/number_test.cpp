/*
 * Checks parse_float against a table of accepted and refused texts, then NaN and two very long
 * numbers apart from it.
 */
#include "core/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

TEST(NumberParseFloat, DecimalFormsWordsAndRefusals) {
  using core::number::parse_float;
  struct Case {
    const char* in;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"1", 1.0},        {"+2", 2.0},       {"-0.5", -0.5},  {".5", 0.5},     {"5.", 5.0},
      {" 3 ", 3.0},      {"1e3", 1000.0},   {"1E-2", 0.01},  {"2.5e+1", 25.0}, {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL}, {"1e-400", 0.0}, {"Infinity", HUGE_VAL}, {"-inf", -HUGE_VAL}, {"+INF", HUGE_VAL},
      {"", std::nullopt}, {"+", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
      {"1,5", std::nullopt}, {"yes", std::nullopt}, {"1 2", std::nullopt}, {"nan(1)", std::nullopt},
      {"infinit", std::nullopt}, {"e5", std::nullopt}, {"1.2.3", std::nullopt},
  };
  // Comparing optionals checks refusal and value in one go; NaN equals nothing, itself included,
  // so it cannot be a row here.
  for (const auto& c : cases) EXPECT_EQ(parse_float(c.in), c.want) << c.in;
  auto n = parse_float("NaN");
  ASSERT_TRUE(n);
  EXPECT_TRUE(std::isnan(*n));
  // No exponent here: the size comes from the 400 zeros after the point, and below from 401 whole
  // digits.
  std::string zeros = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(parse_float(zeros), 0.0);
  EXPECT_EQ(parse_float("1" + std::string(400, '0')), HUGE_VAL);
}
