// Real numbers written for people the way Python's format specifications
// write them: whole numbers with thousands commas and fixed-point texts
// (integers with commas are core::text::group_thousands, the general form
// core::text::format_g). Pure and thread-safe.
#pragma once

#include <string>

namespace core::text {

// A real number rounded to a whole number (the exact value decides, an exact
// half goes to the even neighbour) with commas between groups of three
// digits: f"{x:,.0f}" ("1,234", "-0"; infinities and NaN as "inf", "nan").
std::string whole_thousands(double x);
// Fixed-point with `decimals` decimals and no separators, rounded as
// f"{x:.<decimals>f}" rounds ("-45", "3.2", "0").
std::string format_f(double x, int decimals);
// Fixed-point with `decimals` decimals and commas between groups of three
// digits of the whole part: f"{x:,.<decimals>f}" ("1,234.50").
std::string fixed_thousands(double x, int decimals);

}  // namespace core::text
