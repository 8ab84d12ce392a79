/*
 * Wraps libxml2's string, path and markup functions to return std::string, with an empty result
 * for a null node, and walks text below a node without recursion.
 */
#include "core/html_node.h"

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <vector>

namespace core::html {

namespace {
// Takes ownership of a string libxml2 allocated: copies it, then frees it. Null gives an empty
// string.
std::string take(xmlChar* p) {
  std::string out = p ? reinterpret_cast<const char*>(p) : "";
  xmlFree(p);
  return out;
}
}  // namespace

std::string string_value(Node n) { return n ? take(xmlXPathCastNodeToString(n.raw())) : std::string(); }

std::string node_path(Node n) { return n ? take(xmlGetNodePath(n.raw())) : std::string(); }

std::string node_markup(Node n) {
  if (!n) return {};
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) return {};
  htmlNodeDump(buf, n.raw()->doc, n.raw());
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

void append_text_below(Node n, std::string& out, const std::function<bool(Node)>& enter) {
  std::vector<Node> stack;
  // Reverses only the newly pushed children, so the first is popped next while siblings already
  // waiting stay below them.
  auto push_children = [&](Node p) {
    const size_t at = stack.size();
    for (auto c = p.first(); c; c = c.next()) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  };
  push_children(n);
  while (!stack.empty()) {
    Node c = stack.back();
    stack.pop_back();
    if (c.is_text()) out.append(c.content());
    else if (c.is_element() && enter(c)) push_children(c);
  }
}

}  // namespace core::html
