#include "core/html_node.h"

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace core::html {

namespace {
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

}  // namespace core::html
