// The country tables behind country2 (countries.cpp).
#pragma once

#include <cstddef>

namespace checks::hybrid::detail {

struct Country {
  const char* key;    // lower case
  const char* code;   // ISO 3166-1 alpha-2, upper case
};

extern const Country ALPHA3[];
extern const size_t ALPHA3_COUNT;
extern const Country NAMES[];
extern const size_t NAMES_COUNT;

}  // namespace checks::hybrid::detail
