// One stored page as the four texts a prompt is given.
#include <algorithm>
#include <string_view>

#include "core/html.h"
#include "core/text.h"
#include "vekra_prompts/vekra_prompts.h"

namespace vekra_prompts {

namespace {

// White space runs (every Unicode white space) as single blanks, trimmed.
std::string normal(std::string_view s) { return core::text::join(core::text::split(s), " "); }

// Elements that are no part of a page's main text.
bool left_out(std::string_view tag) {
  for (std::string_view t : {"nav", "header", "footer", "script", "style", "noscript", "form", "aside"})
    if (tag == t) return true;
  return false;
}

// All text below root, without the subtrees of left-out elements below it;
// the text that follows such an element in its parent stays.
std::string main_text(core::html::Node root) {
  std::string out;
  std::vector<core::html::Node> stack;
  for (auto c = root.first(); c; c = c.next()) stack.push_back(c);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    core::html::Node n = stack.back();
    stack.pop_back();
    if (n.is_text()) {
      out += n.content();
      continue;
    }
    if (!n.is_element() || left_out(n.tag())) continue;
    std::vector<core::html::Node> kids;
    for (auto c = n.first(); c; c = c.next()) kids.push_back(c);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

core::html::Node first_of(const core::html::Document& doc, const char* expr) {
  auto nodes = doc.xpath(expr);
  return nodes.empty() ? core::html::Node() : nodes.front();
}

}  // namespace

PageInput page_input(const std::string& body, const std::string& kind, long long limit) {
  if (core::text::strip(body).empty()) throw core::Error("ParserError", "Document is empty");
  const auto doc = core::html::Document::html(body, "UTF-8");
  PageInput p;
  if (auto t = first_of(doc, "//title")) p.title = normal(t.text_content());
  const auto descs = doc.xpath_strings("//meta[translate(@name,'DESCRIPTON','descripton')='description']/@content");
  if (!descs.empty()) p.description = normal(descs.front());
  const auto h1 = doc.xpath("//h1");
  std::vector<std::string> heads;
  for (size_t i = 0; i < h1.size() && i < 2; ++i) heads.push_back(normal(h1[i].text_content()));
  p.headings = core::text::join(heads, " ");
  const size_t cap = limit > 0 ? static_cast<size_t>(limit) : 0;
  if (kind == "html") {
    p.input = core::text::cut(body, cap);
  } else if (kind != "meta") {
    core::html::Node root = first_of(doc, "//main");
    if (!root) root = first_of(doc, "//article");
    if (!root) root = first_of(doc, "//body");
    if (!root) root = doc.root();
    if (root) p.input = core::text::cut(normal(main_text(root)), cap);
  }
  return p;
}

}  // namespace vekra_prompts
