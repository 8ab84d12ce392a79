// Page-template fingerprints from the skeleton of a page's body.
#include <cstring>
#include <initializer_list>

#include "core/errors.h"
#include "core/html_parse.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_templates {

bool is_inline(std::string_view tag) {
  // Found among the tags of its length: every child of every element asks.
  auto among = [&](std::initializer_list<std::string_view> names) {
    // memcmp reads tag.size() bytes from each name, so every name in a case's list must have
    // exactly that case's length. The comparison is case-sensitive.
    for (std::string_view x : names)
      if (std::memcmp(x.data(), tag.data(), tag.size()) == 0) return true;
    return false;
  };
  switch (tag.size()) {
    case 1:
      return among({"a", "b", "i", "g"});
    case 2:
      return among({"br", "em"});
    case 3:
      return among({"svg", "img", "use"});
    case 4:
      return among({"link", "meta", "path", "span", "time", "defs"});
    case 5:
      return among({"style", "input", "label", "small"});
    case 6:
      return among({"script", "strong", "button", "iframe", "source", "symbol"});
    case 7:
      return among({"picture"});
    case 8:
      return among({"noscript"});
    default:
      return false;
  }
}

namespace {

// Appends the skeleton of el's children to out: each item is written in
// place and, when it equals the item before it (that item without its
// "+"), taken back and the "+" written instead. Over a document's nodes or
// an element tree's.
template <class N>
void append_skeleton(N el, int depth, std::string& out) {
  // At the depth limit an element still shows its tag, with empty parentheses. With depth 1, the
  // children li, li, li, p give "li()+,p()".
  if (depth <= 0) return;
  size_t prev = std::string::npos, prev_len = 0;  // the item before, in out
  for (N child : el.children()) {
    if (!child.is_element()) continue;
    const std::string_view tag = child.tag();
    // An inline element is dropped with everything below it and does not end a run: div, span, div
    // still gives "div()+".
    if (is_inline(tag)) continue;
    const size_t start = out.size();
    if (prev != std::string::npos) out += ',';
    const size_t item = out.size();
    out += tag;
    out += '(';
    append_skeleton(child, depth - 1, out);
    out += ')';
    const size_t len = out.size() - item;
    if (prev != std::string::npos && len == prev_len && out.compare(prev, len, out, item, len) == 0) {
      // Cutting back to start removes the comma as well. The text then ends in the earlier item's
      // ")" or "+", so a third equal item adds nothing more.
      out.resize(start);
      if (out.back() != '+') out += '+';
      continue;
    }
    prev = item;
    prev_len = len;
  }
}

}  // namespace

std::string skeleton(core::html::Node el, int depth) {
  std::string out;
  append_skeleton(el, depth, out);
  return out;
}

// Gives the same text as skeleton by building each item as its own string, which makes the rule
// easier to follow at the cost of a string per element.
std::string skeleton_longhand(core::html::Node el, int depth) {
  if (depth <= 0) return {};
  std::vector<std::string> items;
  for (core::html::Node child : el.children()) {
    if (!child.is_element() || is_inline(child.tag())) continue;
    std::string item = std::string(child.tag()) + "(" + skeleton_longhand(child, depth - 1) + ")";
    if (!items.empty()) {
      std::string_view last = items.back();
      while (!last.empty() && last.back() == '+') last.remove_suffix(1);
      if (last == item) {
        items.back() = item + "+";
        continue;
      }
    }
    items.push_back(std::move(item));
  }
  std::string out;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k) out += ',';
    out += items[k];
  }
  return out;
}

namespace {

// A missing document or root gives an empty node, which fingerprint_of reports as "unparsed".
core::html::Node body_of(const core::html::Document* doc) {
  if (!doc) return {};
  core::html::Node root = doc->root();
  return root ? root.find("body") : core::html::Node();
}

bool paged_path(std::string_view url) {
  static const core::regex::Regex re(R"(/page/\d+/?$)");
  // Matching the path alone lets /blog/page/2?x=1 count as paged, since the pattern is anchored at
  // the end.
  const std::string path = url_path(url);
  return re.search(path).has_value();
}

}  // namespace

Fingerprint template_of_page(std::string_view url, bool answered, bool stored, const core::html::Document* doc) {
  if (!answered) return {"not-fetched", ""};
  if (!stored) return {"no-body", ""};
  return template_of_doc(url, doc);
}

namespace {

// The fingerprint of a page whose document has this body element.
template <class N>
Fingerprint fingerprint_of(std::string_view url, N body) {
  if (!body) return {"unparsed", ""};
  std::string skel;
  append_skeleton(body, SKELETON_DEPTH, skel);
  // The hash describes the skeleton even when a class word supplies the name, so pages of one name
  // can still differ in hash.
  const std::string hash = sha1_hex(skel).substr(0, 8);
  const auto classes = core::text::split(body.get("class").value_or(""));
  auto has = [&classes](std::string_view w) {
    for (const auto& c : classes)
      if (c == w) return true;
    return false;
  };
  std::string name;
  // The order of TEMPLATE_WORDS decides, not the order of the classes on the body: the first
  // listed word that is present wins.
  for (std::string_view w : TEMPLATE_WORDS)
    if (has(w)) {
      name = w;
      break;
    }
  if (name.empty()) name = "t-" + hash;
  if (has("paged") || paged_path(url)) name += "-paged";
  return {name, hash};
}

}  // namespace

Fingerprint template_of_doc(std::string_view url, const core::html::Document* doc) {
  return fingerprint_of(url, body_of(doc));
}

Fingerprint template_of_body(std::string_view url, std::string_view body, std::string_view encoding) {
  // The element tree is tried first; only when it yields nothing is the full document parsed.
  if (const auto tree = core::html::parse_html_elements(body, encoding, "body")) {
    const core::html::ElementTree::Node root = tree->root();
    return fingerprint_of(url, root ? root.find("body") : root);
  }
  try {
    const core::html::Document doc = core::html::parse_html(body, encoding);
    return template_of_doc(url, &doc);
  } catch (const core::Error&) {
    // A parse failure becomes a null document, so the caller gets "unparsed" instead of an
    // exception.
    return template_of_doc(url, nullptr);
  }
}

std::string sample_family_of_doc(std::string_view url, const core::html::Document* doc) {
  const std::string name = template_of_doc(url, doc).name;
  // Names from a class word, and "unparsed", are returned as they are. Only structural names go
  // on, so the body is known to exist when its skeleton is taken below.
  if (name.rfind("t-", 0) != 0) return name;
  // Hashes the skeleton again at SAMPLE_DEPTH, so pages are grouped by their structure down to
  // that depth. The paged mark is carried over: a name "t-" plus hash plus "-paged" becomes "s-"
  // plus the new hash plus "-paged".
  std::string family = "s-" + sha1_hex(skeleton(body_of(doc), SAMPLE_DEPTH)).substr(0, 8);
  const std::string_view paged = "-paged";
  if (name.size() >= paged.size() && name.compare(name.size() - paged.size(), paged.size(), paged) == 0)
    family += paged;
  return family;
}

}  // namespace vekra_templates
