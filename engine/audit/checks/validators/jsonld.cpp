#include <string>

#include "checks/validators/validators.h"
#include "core/text.h"

namespace checks::validators {

int nesting(std::string_view s, int limit) {
  int depth = 0, most = 0;
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (in_string) {
      if (ch == '\\') ++i;
      else if (ch == '"') in_string = false;
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '{' || ch == '[') {
      if (++depth > most && (most = depth) > limit) return most;
    } else if (ch == '}' || ch == ']') {
      --depth;
    }
  }
  return most;
}

namespace {

void append_pointer_token(std::string& path, std::string_view key) {
  path += '/';
  for (char ch : key) {
    if (ch == '~') path += "~0";
    else if (ch == '/') path += "~1";
    else path += ch;
  }
}

// How an object met at a position is taken: at the top of a block (and as a
// direct member of a top-level array), as an @graph member, or elsewhere
// (a node only when it has an @type).
enum class Place { top, graph, inner };

void walk(const core::Json& v, int level, std::string& path, size_t block, Place place,
          std::vector<JsonLdNode>& out) {
  if (level > MAX_NODE_DEPTH) return;
  const size_t keep = path.size();
  if (v.is_object()) {
    if (place != Place::inner || v.contains("@type")) out.push_back({v, block, path});
    for (const auto& [k, m] : v.items()) {
      append_pointer_token(path, k);
      walk(m, level + 1, path, block, k == "@graph" ? Place::graph : Place::inner, out);
      path.resize(keep);
    }
  } else if (v.is_array()) {
    size_t i = 0;
    for (const auto& e : v) {
      path += '/';
      path += std::to_string(i++);
      walk(e, level + 1, path, block, e.is_object() ? place : Place::inner, out);
      path.resize(keep);
    }
  }
}

// //script[@type] of an HTML document by one walk of its elements in
// document order, kept in the document's memo as the XPath's answer; an XML
// document's names carry namespaces, so it is asked of XPath.
std::vector<core::html::Node> typed_scripts(const core::html::Document& d) {
  constexpr std::string_view EXPR = "//script[@type]";
  if (!d.is_html()) return d.xpath(EXPR);
  return d.xpath_memo(EXPR, [&] {
    std::vector<core::html::Node> out;
    for (core::html::Node n = d.root(); n;) {
      if (n.tag() == "script" && n.has("type")) out.push_back(n);
      n = n.next_element();
    }
    return out;
  });
}

}  // namespace

std::vector<JsonLdNode> jsonld_nodes(const core::html::Document& d) {
  std::vector<JsonLdNode> out;
  size_t block = 0;
  for (const auto& script : typed_scripts(d)) {
    const auto type = script.attr("type");
    if (!type || core::text::lower(core::text::strip(*type)) != "application/ld+json") continue;
    const size_t here = block++;
    const std::string body = script.text_content();
    if (nesting(body, MAX_BLOCK_DEPTH) > MAX_BLOCK_DEPTH) continue;
    core::Json v = core::json::try_parse(body);
    if (v.is_discarded()) continue;
    std::string path;
    walk(v, 1, path, here, Place::top, out);
  }
  return out;
}

}  // namespace checks::validators
