// Whether a landing page holds a form a visitor fills in, the test of the
// key-events rule, with a text scan that spares the parse of the pages that
// cannot hold one.
#include "checks/connected/forms.h"

#include <cstring>

#include "checks/base/base.h"

namespace checks::connected {

namespace {

bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
bool alnum(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'); }
bool name_char(char ch) { return alnum(ch) || ch == '-' || ch == '_' || ch == ':' || ch == '.'; }
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

// Whether `name` (lower case) stands at i, case-insensitively.
bool at(std::string_view t, size_t i, std::string_view name) {
  if (i + name.size() > t.size()) return false;
  for (size_t k = 0; k < name.size(); ++k)
    if (lower(t[i + k]) != name[k]) return false;
  return true;
}

// Whether the tag whose name ends at i is an <input> of type "hidden" or
// "search", read in a plain form of the start-tag syntax: blanks, then
// attributes of a plain name and a quoted or plain value, up to ">" or
// "/>". Anything else (an entity, a second type, an odd character, no end)
// reads as an input that may count.
bool quiet_input(std::string_view t, size_t i) {
  std::optional<std::string_view> type;
  while (true) {
    const size_t before = i;
    while (i < t.size() && blank(t[i])) ++i;
    if (i >= t.size()) return false;
    if (t[i] == '>' || (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '>')) break;
    if (i == before) return false;  // an attribute runs into the name or the last value
    const size_t name = i;
    if (!alnum(t[i]) || (t[i] >= '0' && t[i] <= '9')) return false;
    while (i < t.size() && name_char(t[i])) ++i;
    const bool is_type = i - name == 4 && at(t, name, "type");
    size_t j = i;
    while (j < t.size() && blank(t[j])) ++j;
    std::optional<std::string_view> value;
    if (j < t.size() && t[j] == '=') {
      ++j;
      while (j < t.size() && blank(t[j])) ++j;
      if (j >= t.size()) return false;
      if (t[j] == '"' || t[j] == '\'') {
        const size_t end = t.find(t[j], j + 1);
        if (end == std::string_view::npos) return false;
        value = t.substr(j + 1, end - j - 1);
        j = end + 1;
      } else {
        // A plain value runs to a blank or ">", so "/>" right after it
        // belongs to the value: such a tag is not read here.
        const size_t v = j;
        while (j < t.size() && name_char(t[j])) ++j;
        if (j == v || j >= t.size() || !(blank(t[j]) || t[j] == '>')) return false;
        value = t.substr(v, j - v);
      }
      i = j;
    }
    if (value && (value->find('&') != std::string_view::npos || value->find('\0') != std::string_view::npos))
      return false;
    if (is_type) {
      if (type || !value) return false;
      type = value;
    }
  }
  return type && (*type == "hidden" || *type == "search");
}

}  // namespace

bool may_hold_form(std::string_view html) {
  bool form = false, field = false;
  for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    const char next = i + 1 < html.size() ? lower(html[i + 1]) : '\0';
    // A tag name runs on while letters or digits follow: <format> is no form.
    auto starts = [&](std::string_view name) {
      return at(html, i + 1, name) && !(i + 1 + name.size() < html.size() && alnum(html[i + 1 + name.size()]));
    };
    if (next == 'f' && !form && starts("form")) form = true;
    else if (next == 't' && !field && starts("textarea")) field = true;
    else if (next == 'i' && !field && starts("input") && !quiet_input(html, i + 6)) field = true;
    if (form && field) return true;
  }
  return false;
}

bool holds_form(const core::html::Document& d) {
  return !base::xpath(d,
                      "//form[not(@role='search')][not(ancestor::footer or ancestor::header or ancestor::nav "
                      "or ancestor::aside)][.//input[not(@type='hidden') and not(@type='search')] or "
                      ".//textarea]")
              .empty();
}

}  // namespace checks::connected
