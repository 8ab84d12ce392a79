/*
 * Turns single lines of text into JSON-RPC messages and messages back into lines. read_line takes
 * one line off a stream within a byte limit, and parse sorts it into a request, notification,
 * response or fault. For a line past the limit only its first and last bytes are kept in a Cut,
 * from which cut_id tries to recover the id so that an answer can still name the request. The
 * writing functions build one object each and end it with a line feed.
 */
#include "core/jsonrpc.h"

#include <cctype>

#include <algorithm>

namespace core::jsonrpc {

namespace {

// Null, booleans and reals are refused, so 1.0 is no id although 1 is.
bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

// Line feeds inside strings are written escaped, so the one added here is the only one and marks
// the message's end.
std::string line(const Json& msg) { return json::dumps_compact(msg) + "\n"; }

Message fault(int code, std::string why, Json id = Json()) {
  Message m;
  m.kind = Message::Kind::Fault;
  m.fault_code = code;
  m.fault = std::move(why);
  m.id = std::move(id);
  return m;
}

}  // namespace

Message parse(std::string_view text) {
  // An empty text passes this test too, since all_of holds for an empty range. Code 0 tells a
  // blank line from one that failed to parse.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
    return fault(0, "empty line");
  Json v = json::try_parse(text);
  if (v.is_discarded()) return fault(PARSE_ERROR, "Parse error");
  if (!v.is_object()) return fault(INVALID_REQUEST, "Invalid Request: a message is one JSON object");
  // Picked out before the other checks so that their faults can carry it. It stays null when the
  // id is absent or of a refused type.
  Json id;
  if (auto it = v.find("id"); it != v.end() && valid_id(*it)) id = *it;
  auto ver = v.find("jsonrpc");
  if (ver == v.end() || *ver != "2.0") return fault(INVALID_REQUEST, "Invalid Request: jsonrpc must be \"2.0\"", id);
  auto method = v.find("method");
  auto has_id = v.find("id");
  // A method decides first: an object with both a method and a result is read as a request or
  // notification.
  if (method != v.end()) {
    if (!method->is_string()) return fault(INVALID_REQUEST, "Invalid Request: method must be a string", id);
    Message m;
    m.method = method->get<std::string>();
    if (auto p = v.find("params"); p != v.end()) {
      if (!p->is_object() && !p->is_array())
        return fault(INVALID_REQUEST, "Invalid Request: params must be an object or an array", id);
      m.params = *p;
    }
    if (has_id == v.end()) {
      m.kind = Message::Kind::Notification;
      return m;
    }
    // Only an absent id makes a notification; "id": null is a fault.
    if (!valid_id(*has_id)) return fault(INVALID_REQUEST, "Invalid Request: id must be a string or an integer");
    m.kind = Message::Kind::Request;
    m.id = *has_id;
    return m;
  }
  auto res = v.find("result");
  auto err = v.find("error");
  // Exactly one of result and error must be present; both or neither falls through to the fault.
  // The id's type is not checked, so an error answer with a null id is accepted.
  if (has_id != v.end() && ((res != v.end()) != (err != v.end()))) {
    Message m;
    m.kind = Message::Kind::Response;
    m.id = *has_id;
    if (res != v.end()) m.result = *res;
    if (err != v.end()) m.error = *err;
    return m;
  }
  return fault(INVALID_REQUEST, "Invalid Request: neither a request nor a response", id);
}

Read read_line(std::istream& in, std::string& line, size_t limit, Cut* cut) {
  line.clear();
  if (cut) {
    cut->head.clear();
    cut->tail.clear();
  }
  std::streambuf* sb = in.rdbuf();
  if (!sb) return Read::End;
  bool any = false, too_large = false;
  for (;;) {
    const int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // Bytes after the last line feed still count as a line; End means nothing at all was read.
      if (!any) return Read::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (too_large) {  // the rest of a line past the limit is dropped as it comes, its last bytes kept
      if (cut) {
        cut->tail += static_cast<char>(c);
        // Trimming only at twice CUT_KEEP keeps the erase from moving the whole tail for every
        // byte dropped.
        if (cut->tail.size() >= 2 * CUT_KEEP) cut->tail.erase(0, cut->tail.size() - CUT_KEEP);
      }
      continue;
    }
    // A '\r' one byte past the limit is held until the next byte tells
    // whether it begins the line's end ("\r\n"), which the limit leaves out.
    if (line.size() >= limit && !(line.size() == limit && c == '\r')) {
      // With a limit of 4, "abcd\r\n" never gets here and ends as "abcd", while "abcd\rx" does at
      // the x, with five bytes held.
      too_large = true;
      if (cut) {
        cut->head = line.substr(0, CUT_KEEP);
        // Seeded from the held line, so the tail is not short when few bytes follow the limit.
        cut->tail = line.substr(line.size() - std::min(line.size(), CUT_KEEP));
        cut->tail += static_cast<char>(c);
      }
      line.clear();
      line.shrink_to_fit();
      continue;
    }
    line += static_cast<char>(c);
  }
  if (too_large) {
    if (cut) {
      if (cut->tail.size() > CUT_KEEP) cut->tail.erase(0, cut->tail.size() - CUT_KEEP);
      if (!cut->tail.empty() && cut->tail.back() == '\r') cut->tail.pop_back();
    }
    return Read::TooLarge;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();  // the "\r" of a "\r\n" line end
  return Read::Line;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the JSON string that starts at `at` (its closing quote's
// position + 1), npos when the text ends first.
size_t string_end(std::string_view s, size_t at) {
  for (size_t i = at + 1; i < s.size(); ++i) {
    // Steps over the escaped character, so the quote in \" does not end the string.
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

// The end of the JSON value that starts at `at`, npos when the text ends first.
size_t value_end(std::string_view s, size_t at) {
  if (at >= s.size()) return std::string_view::npos;
  if (s[at] == '"') return string_end(s, at);
  if (s[at] != '{' && s[at] != '[') {
    size_t i = at;
    while (i < s.size() && !blank(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    // A scalar that reaches the end of the text may be cut short (12 of 123), so it counts as
    // unfinished.
    return i < s.size() ? i : std::string_view::npos;
  }
  int depth = 0;
  for (size_t i = at; i < s.size(); ++i) {
    if (s[i] == '"') {
      i = string_end(s, i);
      if (i == std::string_view::npos) return i;
      // string_end gives the position after the quote, and the loop adds one again.
      --i;
    } else if (s[i] == '{' || s[i] == '[') {
      ++depth;
    } else if ((s[i] == '}' || s[i] == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

Json id_value(std::string_view text) {
  Json v = json::try_parse(text);
  return !v.is_discarded() && valid_id(v) ? v : Json();
}

// The "id" member of the top-level object, read from its start.
Json head_id(std::string_view s) {
  size_t i = 0;
  const auto skip = [&] {
    while (i < s.size() && blank(s[i])) ++i;
  };
  skip();
  if (i >= s.size() || s[i] != '{') return Json();
  ++i;
  for (;;) {
    skip();
    if (i >= s.size() || s[i] != '"') return Json();
    const size_t key_end = string_end(s, i);
    if (key_end == std::string_view::npos) return Json();
    // Parsed rather than compared raw, so a key spelled with escapes matches as well.
    const Json key = json::try_parse(s.substr(i, key_end - i));
    i = key_end;
    skip();
    if (i >= s.size() || s[i] != ':') return Json();
    ++i;
    skip();
    const size_t end = value_end(s, i);
    if (end == std::string_view::npos) return Json();
    // value_end passes over nested values whole, so {"params":{"id":1},"id":7, gives 7 and not 1.
    if (key == "id") return id_value(s.substr(i, end - i));
    i = end;
    skip();
    if (i >= s.size() || s[i] != ',') return Json();
    ++i;
  }
}

// The top-level object's last member when it is "id" with a number or a
// string without escapes, read from the end.
Json tail_id(std::string_view s) {
  // The tail may begin in the middle of a value, so it is matched backwards: closing brace, value,
  // colon, "id", then the comma or brace before it.
  size_t e = s.size();
  while (e > 0 && blank(s[e - 1])) --e;
  if (e == 0 || s[e - 1] != '}') return Json();
  --e;
  while (e > 0 && blank(s[e - 1])) --e;
  size_t b = e;
  if (b > 0 && s[b - 1] == '"') {
    --b;
    while (b > 0 && s[b - 1] != '"' && s[b - 1] != '\\') --b;
    if (b == 0 || s[b - 1] != '"') return Json();
    --b;
  } else {
    while (b > 0 && (std::isdigit(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '-')) --b;
  }
  // Nothing was taken as a value, as when the last member is an object: {"a":{"id":5}} gives null
  // here, not the inner 5.
  if (b == e) return Json();
  const std::string_view value = s.substr(b, e - b);
  size_t k = b;
  while (k > 0 && blank(s[k - 1])) --k;
  if (k == 0 || s[k - 1] != ':') return Json();
  --k;
  while (k > 0 && blank(s[k - 1])) --k;
  if (k < 4 || s.substr(k - 4, 4) != "\"id\"") return Json();
  k -= 4;
  while (k > 0 && blank(s[k - 1])) --k;
  // A backslash before "id" would mean the match is the end of a longer key, such as "x\"id".
  if (k == 0 || (s[k - 1] != ',' && s[k - 1] != '{')) return Json();
  return id_value(value);
}

}  // namespace

Json cut_id(const Cut& cut) {
  if (Json id = head_id(cut.head); !id.is_null()) return id;
  return tail_id(cut.tail);
}

std::string request(const Json& id, std::string_view method, const Json& params) {
  Json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", std::string(method)}};
  // Left out when null, since parse() accepts a missing params but refuses a null one.
  if (!params.is_null()) m["params"] = params;
  return line(m);
}

std::string notification(std::string_view method, const Json& params) {
  Json m = {{"jsonrpc", "2.0"}, {"method", std::string(method)}};
  if (!params.is_null()) m["params"] = params;
  return line(m);
}

std::string result(const Json& id, const Json& res) {
  // A null result is still written, because parse() knows a response by the member's presence.
  return line(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", res}});
}

std::string error(const Json& id, int code, std::string_view message, const Json& data) {
  Json e = {{"code", code}, {"message", std::string(message)}};
  if (!data.is_null()) e["data"] = data;
  return line(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", e}});
}

}  // namespace core::jsonrpc
