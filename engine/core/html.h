// HTML and XML documents over libxml2: one Document/Node API with XPath 1.0
// and a small CSS-selector-to-XPath translation.
//
// Parsing never loads anything from the network, never reads a DTD and never
// substitutes entities beyond the ones the HTML parser knows. HTML documents
// come from libxml2's (pre-HTML5) HTML parser in recovery mode, so a badly
// nested page keeps all its content: elements past MAX_DEPTH levels
// (html_memory.h) are placed at that level, as browsers place them; XML
// documents (sitemaps, feeds) come from the XML parser.
//
// A Node is a small handle on one node of its Document and is valid as long as
// the Document lives (detached nodes included). Walks over the tree use
// explicit stacks, never recursion, so any nesting depth is safe.
//
// Thread-safety: a Document and its Nodes are used by one thread at a time;
// different Documents may be used on different threads at once. A compiled
// XPath is used by one thread at a time.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlXPathCompExpr;

namespace core::html {

class Node;
class XPath;

// The value of an XPath expression.
struct XPathValue {
  enum class Type { nodes, boolean, number, string };
  Type type = Type::nodes;
  std::vector<Node> nodes;  // Type::nodes, in document order
  bool boolean = false;
  double number = 0;
  std::string string;
};

// The children of a node that are elements, comments or processing
// instructions, in document order (text is reached through text() and tail()).
class Children {
 public:
  class iterator;
  explicit Children(_xmlNode* first) : first_(first) {}
  iterator begin() const;
  iterator end() const;

 private:
  _xmlNode* first_;
};

class Node {
 public:
  Node() = default;
  explicit Node(_xmlNode* n) : n_(n) {}

  explicit operator bool() const { return n_ != nullptr; }
  bool operator==(const Node& o) const { return n_ == o.n_; }
  _xmlNode* raw() const { return n_; }

  bool is_element() const;
  bool is_comment() const;
  bool is_pi() const;
  bool is_text() const;  // a text or CDATA node (from XPath)

  // An element's name (lower case in HTML documents, the local name in XML
  // ones); the empty text for every other node.
  std::string_view tag() const;
  // The namespace URI of an element in an XML document, else empty.
  std::string_view ns_uri() const;

  // An attribute's value: nullopt when absent, else its (maybe empty) text.
  std::optional<std::string> get(std::string_view name) const;
  // The same as a view into the document, valid while the document lives.
  std::optional<std::string_view> attr(std::string_view name) const;
  bool has(std::string_view name) const;
  // Every attribute as (name, value), in document order.
  std::vector<std::pair<std::string, std::string>> attributes() const;

  // The text before the first child that is not text; nullopt when none.
  std::optional<std::string> text() const;
  // The text after this node and before the next sibling that is not text.
  std::optional<std::string> tail() const;
  // All text inside, descendants included, without the node's own tail.
  std::string text_content() const;

  Node parent() const;  // the parent element, or a null node
  // Raw tree steps over every node type, text included, for walks that need
  // the text between elements: the first child and the next sibling.
  Node first() const;
  Node next() const;
  // The element after this one in document order: its first child element,
  // else the first element after it, climbing to its ancestors' next
  // siblings; a null node after the last. A walk of every element without
  // recursion.
  Node next_element() const;
  // The characters of a text, CDATA, comment or PI node as stored.
  std::string_view content() const;
  Children children() const;
  // The first child element with this tag ("body") or, for ".//name", the
  // first descendant element with it, in document order.
  Node find(std::string_view path) const;

  // XPath relative to this node. xpath() gives the nodes of a node-set
  // result (an error for any other result type); xpath_strings() gives the
  // string value of each node, or the one string of a scalar result.
  XPathValue eval(std::string_view expr) const;
  std::vector<Node> xpath(std::string_view expr) const;
  std::vector<std::string> xpath_strings(std::string_view expr) const;
  // Elements that a CSS selector list matches, this node included.
  std::vector<Node> select(std::string_view css) const;

  // Removes this node from its parent, together with its tail text. The node
  // stays valid (owned by the document) but is no longer part of the tree.
  void detach();

 private:
  _xmlNode* n_ = nullptr;
};

class Children::iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Node;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Node;
  explicit iterator(_xmlNode* n) : n_(n) {}
  Node operator*() const { return Node(n_); }
  iterator& operator++();
  iterator operator++(int) {
    iterator t = *this;
    ++*this;
    return t;
  }
  bool operator==(const iterator& o) const { return n_ == o.n_; }

 private:
  _xmlNode* n_;
};

// The accessors a walk calls for nearly every node are defined here, so that
// they compile into the walk instead of a call each.
namespace detail {

inline bool is_text_type(const xmlNode* n) { return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE; }

inline bool is_child_type(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
}

inline xmlNode* skip_to_child_type(xmlNode* n) {
  while (n && !is_child_type(n)) n = n->next;
  return n;
}

inline std::string_view text_sv(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The text of an element's or attribute's name. Names are a few bytes
// long and read for nearly every element a walk meets: their length is
// counted here, without a call.
inline std::string_view name_sv(const xmlChar* s) {
  if (!s) return {};
  const char* p = reinterpret_cast<const char*>(s);
  // Four bytes a round (a plain loop would be made a call to strlen).
  size_t n = 0;
  for (;; n += 4) {
    if (!p[n]) break;
    if (!p[n + 1]) return {p, n + 1};
    if (!p[n + 2]) return {p, n + 2};
    if (!p[n + 3]) return {p, n + 3};
  }
  return {p, n};
}

// Compares the stored name byte by byte (no length of it taken first):
// attribute lookups run for every element of a page, so the search is
// inlined into each reader.
[[gnu::always_inline]] inline const xmlAttr* find_attr(const xmlNode* n, std::string_view name) {
  if (!n || n->type != XML_ELEMENT_NODE) return nullptr;
  if (name.empty()) {
    for (const xmlAttr* a = n->properties; a; a = a->next)
      if (!a->name || !a->name[0]) return a;
    return nullptr;
  }
  // Most attributes differ from the name in their first byte: only those
  // that share it are compared further.
  const auto first = static_cast<unsigned char>(name[0]);
  if (first == 0) return nullptr;  // no attribute name holds a NUL
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    const xmlChar* an = a->name;
    if (!an || an[0] != first) continue;
    size_t i = 1;
    while (i < name.size() && an[i] && an[i] == static_cast<unsigned char>(name[i])) ++i;
    if (i == name.size() && an[i] == 0) return a;
  }
  return nullptr;
}

// The value of an attribute that is not one text node (XML entity
// references), kept with the document so that a view of it stays valid.
std::optional<std::string_view> joined_value(const xmlNode* n, const xmlAttr* a);

}  // namespace detail

inline Children::iterator Children::begin() const { return iterator(detail::skip_to_child_type(first_)); }
inline Children::iterator Children::end() const { return iterator(nullptr); }
inline Children::iterator& Children::iterator::operator++() {
  n_ = detail::skip_to_child_type(n_->next);
  return *this;
}

inline bool Node::is_element() const { return n_ && n_->type == XML_ELEMENT_NODE; }
inline bool Node::is_comment() const { return n_ && n_->type == XML_COMMENT_NODE; }
inline bool Node::is_pi() const { return n_ && n_->type == XML_PI_NODE; }
inline bool Node::is_text() const { return n_ && detail::is_text_type(n_); }

inline std::string_view Node::tag() const { return is_element() ? detail::name_sv(n_->name) : std::string_view(); }

inline std::optional<std::string_view> Node::attr(std::string_view name) const {
  const xmlAttr* a = detail::find_attr(n_, name);
  if (!a) return std::nullopt;
  const xmlNode* c = a->children;
  if (!c) return std::string_view();
  if (!c->next && c->type == XML_TEXT_NODE) return detail::text_sv(c->content);
  return detail::joined_value(n_, a);
}

inline bool Node::has(std::string_view name) const { return detail::find_attr(n_, name) != nullptr; }

inline Node Node::parent() const {
  if (!n_ || !n_->parent || n_->parent->type != XML_ELEMENT_NODE) return Node();
  return Node(n_->parent);
}

inline Node Node::first() const { return Node(n_ && n_->type != XML_ATTRIBUTE_NODE ? n_->children : nullptr); }
inline Node Node::next() const { return Node(n_ ? n_->next : nullptr); }
inline Node Node::next_element() const {
  for (Node c = first(); c; c = c.next())
    if (c.is_element()) return c;
  for (Node up = *this; up; up = up.parent())
    for (Node s = up.next(); s; s = s.next())
      if (s.is_element()) return s;
  return Node();
}
inline std::string_view Node::content() const {
  if (!n_ || n_->type == XML_ELEMENT_NODE || n_->type == XML_ATTRIBUTE_NODE) return {};
  return detail::text_sv(n_->content);
}

inline Children Node::children() const {
  return Children(n_ && n_->type != XML_ATTRIBUTE_NODE ? n_->children : nullptr);
}

struct XmlOptions {
  bool recover = false;  // build what can be built from a malformed document
};

class Document {
 public:
  // Parses HTML bytes in the given encoding (a name libxml2 knows; "UTF-8"
  // for text already in UTF-8). Throws core::Error("ParserError", ...) when
  // the bytes hold no document and ("LookupError", ...) for an unknown name.
  static Document html(std::string_view bytes, std::string_view encoding = "UTF-8");
  // Parses an XML document. Throws core::Error("XMLSyntaxError", ...).
  static Document xml(std::string_view bytes, XmlOptions opt = {});

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Node root() const;  // the document element
  bool is_html() const;
  // The whole document written back as markup (HTML serialisation for an
  // HTML document): attributes, comments and script contents included.
  std::string markup() const;

  // Makes `prefix` usable in XPath expressions on this document.
  void register_ns(std::string prefix, std::string uri);

  // XPath relative to the document node ("/" and "//" work as usual).
  // xpath() and xpath_strings() walk the tree once per expression text: a
  // node-set result is kept with the document (until a node is detached)
  // and given again to the next caller of the same expression.
  XPathValue eval(std::string_view expr) const;
  std::vector<Node> xpath(std::string_view expr) const;
  std::vector<std::string> xpath_strings(std::string_view expr) const;
  // The kept node set of a whole-document expression, or walk()'s result,
  // kept under that expression text. For evaluators of their own (extra
  // XPath functions) whose expressions mean the same on every call.
  std::vector<Node> xpath_memo(std::string_view expr, const std::function<std::vector<Node>()>& walk) const;
  std::vector<Node> select(std::string_view css) const;

  struct Impl;

 private:
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A compiled XPath expression, reusable on any node of any document.
// Throws core::Error("XPathSyntaxError", ...) for a malformed expression.
class XPath {
 public:
  explicit XPath(std::string_view expr);
  XPath(XPath&&) noexcept;
  XPath& operator=(XPath&&) noexcept;
  ~XPath();

  XPathValue eval(Node context) const;
  std::vector<Node> nodes(Node context) const;
  std::vector<std::string> strings(Node context) const;
  const std::string& text() const { return expr_; }

 private:
  std::string expr_;
  _xmlXPathCompExpr* comp_ = nullptr;
};

// Translates a CSS selector list into an XPath expression relative to a
// context node (the context node included, as "descendant-or-self::").
// Supported: type and *, #id, .class, [attr], [attr=v], [attr~=v],
// [attr|=v], [attr^=v], [attr$=v], [attr*=v], :first-child, :last-child,
// the descendant, child (>), next-sibling (+) and sibling (~) combinators and
// comma-separated lists. With `html`, names are matched in lower case.
// Throws core::Error("SelectorSyntaxError", ...) for anything else.
std::string css_to_xpath(std::string_view selector, bool html = true);

// The form in which an expression is handed to libxml2 so that it sees the
// whole tree: libxml2 evaluates plain paths such as "//li" with a streaming
// evaluator that stops 10,000 levels down and silently misses every deeper
// node; a parenthesised expression means the same and is never streamed.
// Its "//" steps are given as descendant_steps() writes them.
std::string full_depth_xpath(std::string_view expr);

// expr with each "//name" step whose predicates can never select by position
// written as "/descendant::name": the same nodes in the same order, found in
// one walk instead of one child search per node of the tree (three times
// faster in libxml2 with a predicate). Steps it cannot prove the same
// ("//li[1]", "//x[$n]", "//text()", "//@id") stay as written.
std::string descendant_steps(std::string_view expr);

// An XPath string literal for any text (concat() when it holds both quotes).
std::string xpath_literal(std::string_view s);

}  // namespace core::html
