#include "core/jsonrpc.h"

#include <algorithm>

namespace core::jsonrpc {

namespace {

bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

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
  if (std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
    return fault(0, "empty line");
  Json v = json::try_parse(text);
  if (v.is_discarded()) return fault(PARSE_ERROR, "Parse error");
  if (!v.is_object()) return fault(INVALID_REQUEST, "Invalid Request: a message is one JSON object");
  Json id;
  if (auto it = v.find("id"); it != v.end() && valid_id(*it)) id = *it;
  auto ver = v.find("jsonrpc");
  if (ver == v.end() || *ver != "2.0") return fault(INVALID_REQUEST, "Invalid Request: jsonrpc must be \"2.0\"", id);
  auto method = v.find("method");
  auto has_id = v.find("id");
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
    if (!valid_id(*has_id)) return fault(INVALID_REQUEST, "Invalid Request: id must be a string or an integer");
    m.kind = Message::Kind::Request;
    m.id = *has_id;
    return m;
  }
  auto res = v.find("result");
  auto err = v.find("error");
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

Read read_line(std::istream& in, std::string& line, size_t limit) {
  line.clear();
  std::streambuf* sb = in.rdbuf();
  if (!sb) return Read::End;
  bool any = false, too_large = false;
  for (;;) {
    const int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      if (!any) return Read::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (too_large) continue;  // the rest of a line past the limit is dropped as it comes
    // A '\r' one byte past the limit is held until the next byte tells
    // whether it begins the line's end ("\r\n"), which the limit leaves out.
    if (line.size() >= limit && !(line.size() == limit && c == '\r')) {
      too_large = true;
      line.clear();
      line.shrink_to_fit();
      continue;
    }
    line += static_cast<char>(c);
  }
  if (too_large) return Read::TooLarge;
  if (!line.empty() && line.back() == '\r') line.pop_back();  // the "\r" of a "\r\n" line end
  return Read::Line;
}

std::string request(const Json& id, std::string_view method, const Json& params) {
  Json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", std::string(method)}};
  if (!params.is_null()) m["params"] = params;
  return line(m);
}

std::string notification(std::string_view method, const Json& params) {
  Json m = {{"jsonrpc", "2.0"}, {"method", std::string(method)}};
  if (!params.is_null()) m["params"] = params;
  return line(m);
}

std::string result(const Json& id, const Json& res) {
  return line(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", res}});
}

std::string error(const Json& id, int code, std::string_view message, const Json& data) {
  Json e = {{"code", code}, {"message", std::string(message)}};
  if (!data.is_null()) e["data"] = data;
  return line(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", e}});
}

}  // namespace core::jsonrpc
