// The group's tables, the functions on language codes and the main text of
// a page.
#include <algorithm>
#include <cstdlib>

#include "checks/language/language.h"
#include "core/env.h"
#include "core/text.h"

namespace checks::language {

namespace tx = core::text;

// run() and results() walk this list to give out results, so an id here must also be filled by the
// judging code.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"HR-023", "content language"},
      {"ON-009", "Grammar"},
      {"ON-033", "Spelling"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"ON-009", "review"},
      {"ON-033", "review"},
  };
  return t;
}

Options options_from_env() {
  Options o;
  o.tool = default_tool();
  if (const auto v = core::env::given("VEKRA_TEXT_SAMPLE")) {
    // Anything but a whole number of zero or more keeps the default.
    if (auto n = tx::parse_int(*v); n && *n >= 0) o.sample = static_cast<size_t>(*n);
  }
  return o;
}

const base::GroupDef& group() {
  // Static, so the lambda can use it without a capture and it stays valid for as long as the group
  // does.
  static const Options opts = options_from_env();
  static const base::GroupDef g{EXPECT(), SEVERITY(), [](base::Crawl& c) { return run(c, opts); }};
  return g;
}

std::string default_tool() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For a program at /usr/bin/vekra this gives /usr/share/vekra/tools/textcheck.js once the ".."
    // is folded away.
    auto installed = exe.parent_path() / ".." / "share" / "vekra" / "tools" / "textcheck.js";
    if (std::filesystem::exists(installed, ec)) return installed.lexically_normal().string();
  }
  return std::string(VEKRA_SOURCE_TOOLS_DIR) + "/textcheck.js";
}

// Keys are codes as primary() returns them, so Norwegian stands under "no" and not "nb".
const std::map<std::string, std::string, std::less<>>& NAMES() {
  static const std::map<std::string, std::string, std::less<>> t = {
      {"en", "English"},    {"fr", "French"},     {"de", "German"},     {"es", "Spanish"},   {"it", "Italian"},
      {"pt", "Portuguese"}, {"nl", "Dutch"},      {"pl", "Polish"},     {"ru", "Russian"},   {"tr", "Turkish"},
      {"ja", "Japanese"},   {"ko", "Korean"},     {"zh", "Chinese"},    {"vi", "Vietnamese"}, {"id", "Indonesian"},
      {"sv", "Swedish"},    {"da", "Danish"},     {"uk", "Ukrainian"},  {"no", "Norwegian"}, {"fi", "Finnish"},
      {"cs", "Czech"},      {"ar", "Arabic"},     {"he", "Hebrew"},     {"el", "Greek"},     {"hu", "Hungarian"},
      {"ro", "Romanian"},   {"th", "Thai"},
  };
  return t;
}

std::string primary(std::string_view code) {
  static const std::map<std::string, std::string, std::less<>> SAME = {
      {"nb", "no"}, {"nn", "no"}, {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"fil", "tl"},
  };
  std::string c = tx::lower(code);
  for (char& ch : c)
    if (ch == '_') ch = '-';
  // Cut before the lookup, so "nb_NO" becomes "nb" and then "no". Without a hyphen find() gives
  // npos and the whole code is kept.
  c = c.substr(0, c.find('-'));
  auto it = SAME.find(c);
  return it == SAME.end() ? c : it->second;
}

// Looks the code up as given, without folding: "en-US" comes back unchanged, so callers pass it
// through primary() first.
std::string name(std::string_view code) {
  auto it = NAMES().find(code);
  return it == NAMES().end() ? std::string(code) : it->second;
}

std::map<std::string, double> by_primary(const core::Json& hyp) {
  std::map<std::string, double> out;
  if (!hyp.is_object()) return out;
  for (const auto& [k, v] : hyp.items())
    if (v.is_number()) out[primary(k)] += v.get<double>();
  return out;
}

namespace {

bool in(std::string_view tag, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (tag == n) return true;
  return false;
}

// A div or span is not a block here, so text that sits only in those is left out.
bool is_block(std::string_view t) {
  return in(t, {"p", "li", "h1", "h2", "h3", "h4", "h5", "h6", "td", "th", "blockquote", "figcaption", "dd", "dt"});
}
bool is_skip(std::string_view t) {
  return in(t, {"nav", "header", "footer", "aside", "script", "style", "noscript", "template", "svg"});
}

}  // namespace

std::string blocks(const base::Document* d) {
  if (!d) return "";
  // The first body below the root, in document order (an explicit stack:
  // crawled pages may nest deeper than a call stack allows).
  base::Node body;
  std::vector<base::Node> stack;
  // Children are stacked in reverse, here and below, so that the first one is popped first and the
  // walk follows document order.
  for (base::Node n = d->root().first(); n; n = n.next()) stack.push_back(n);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty() && !body) {
    base::Node n = stack.back();
    stack.pop_back();
    if (!n.is_element()) continue;
    if (n.tag() == "body") {
      body = n;
      break;
    }
    std::vector<base::Node> kids;
    for (base::Node k = n.first(); k; k = k.next()) kids.push_back(k);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  if (!body) return "";
  // Covers a body that itself lies inside a skipped element: all its text is then left out.
  bool skipped_above = false;
  for (base::Node a = body; a; a = a.parent())
    if (a.is_element() && is_skip(a.tag())) skipped_above = true;

  // Pre-order walk below body. Each block element met notes that its
  // nearest open block ancestor holds a block (the ancestors further up were
  // noted when that one was met).
  struct Block {
    base::Node el;
    bool skipped;
    // Set when a block is met further down; such a block is dropped, so its text is not reported a
    // second time through the inner one.
    bool holds_block = false;
  };
  std::vector<Block> found;
  struct Frame {
    base::Node n;
    bool skipped;
    // An index and not a pointer, because found may move its elements as it grows.
    long open_block;  // index into found of the nearest block ancestor, -1 none
  };
  std::vector<Frame> walk;
  std::vector<Frame> kids;
  auto push_children = [&](base::Node parent, bool skipped, long open_block) {
    // The buffer is shared by all calls to save allocations; it is copied to the stack before the
    // next call clears it.
    kids.clear();
    for (base::Node k = parent.first(); k; k = k.next())
      if (k.is_element()) kids.push_back({k, skipped, open_block});
    walk.insert(walk.end(), kids.rbegin(), kids.rend());
  };
  push_children(body, skipped_above, -1);
  while (!walk.empty()) {
    Frame f = walk.back();
    walk.pop_back();
    const std::string_view tag = f.n.tag();
    long open = f.open_block;
    if (is_block(tag)) {
      // For a td holding a table, the inner td marks the outer one, and only "inner" is reported.
      if (open >= 0) found[static_cast<size_t>(open)].holds_block = true;
      found.push_back({f.n, f.skipped});
      open = static_cast<long>(found.size() - 1);
    }
    // The skip mark is handed down, so a p inside a nav is skipped at any depth.
    push_children(f.n, f.skipped || is_skip(tag), open);
  }
  std::string out;
  for (const auto& b : found) {
    if (b.skipped || b.holds_block) continue;
    std::string t = base::text(b.el);
    if (t.empty()) continue;
    // The line break goes in only between texts, so blank blocks leave no empty lines.
    if (!out.empty()) out += '\n';
    out += t;
  }
  return out;
}

}  // namespace checks::language
