/*
 * Both forms run through one recursive switch on the value's type. They differ only when the
 * outermost value is a string, because whatever sits inside an array or object is written quoted
 * in either form.
 */
#include "core/json_text.h"

#include "core/text.h"

namespace core::json {

namespace {

std::string form(const Json& v, bool quote_text) {
  switch (v.type()) {
    case Json::value_t::string:
      return quote_text ? core::text::literal(v.get_ref<const std::string&>()) : v.get<std::string>();
    case Json::value_t::boolean: return v.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: return float_repr(v.get<double>());
    case Json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ", ";
        first = false;
        // Quoting is on here whatever the caller passed: the text form of ["a", true] is a quoted
        // a and True in brackets, while a lone "a" comes out bare.
        out += form(e, true);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        out += core::text::literal(it.key()) + ": " + form(*it, true);
      }
      return out + "}";
    }
    // Null lands here, and so would a discarded value.
    default: return "None";
  }
}

}  // namespace

std::string text_form(const Json& v) { return form(v, false); }
std::string literal(const Json& v) { return form(v, true); }

}  // namespace core::json
