// One stored page as the text of its Markdown file.
#include <string>
#include <string_view>
#include <vector>

#include "core/html.h"
#include "core/html_memory.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_markdown/text.h"
#include "vekra_markdown/vekra_markdown.h"

namespace vekra_markdown {

namespace {

// Characters a front-matter string writes as a \u escape although JSON
// would not need it.
bool escaped_in_front(char32_t cp) {
  switch (cp) {
    case '<':
    case '>':
    case '&':
    case '[':
    case ']':
    case 0x7f:
    case 0x2028:
    case 0x2029:
    case 0xfffe:
    case 0xffff:
      return true;
    default:
      return cp >= 0x80 && cp <= 0x9f;
  }
}

void append_u(std::string& out, char32_t cp) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xf];
}

// The keys of the front matter after the url, in their order.
constexpr std::string_view META_KEYS[] = {"title", "description", "canonical", "status", "fetched"};

bool present(const Json& v) { return !v.is_null() && !(v.is_string() && v.get_ref<const std::string&>().empty()); }

std::string front_value(const Json& v) {
  if (v.is_string()) return front_string(v.get_ref<const std::string&>(), false);
  return core::json::dumps(v);
}

// Whether a line of the body starts with "# " (a first-level heading).
bool has_title_heading(std::string_view body) {
  return body.starts_with("# ") || body.find("\n# ") != std::string_view::npos;
}

}  // namespace

std::string front_string(std::string_view text, bool ascii_only) {
  std::string out = "\"";
  size_t run = 0;  // start of the stretch that core's JSON writer takes as it is
  auto flush = [&](size_t end) {
    if (end <= run) return;
    std::string piece;
    core::json::append_string(piece, text.substr(run, end - run), ascii_only);
    out.append(piece, 1, piece.size() - 2);
  };
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 1;
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const char32_t cp = b < 0x80 ? b : core::text::decode_one(text, i, len);
    if (escaped_in_front(cp)) {
      flush(i);
      append_u(out, cp);
      run = i + len;
    }
    i += len;
  }
  flush(text.size());
  out += '"';
  return out;
}

std::string page_markdown(std::string_view url, std::string_view html_bytes, std::string_view content_type,
                          const Json& meta) {
  const std::string encoding = vekra_crawl::html_encoding(html_bytes, content_type);
  const core::html::Document doc = vekra_crawl::parse_html(html_bytes, encoding);
  // A page nested past the tree's deepest level is in the tree whole, its
  // deeper elements placed at the last level but one: from there on the
  // conversion writes the page's text alone, as it does past its own depth.
  const bool capped = core::html::depth_capped(doc);
  const Node root = doc.root();

  std::string base(url);
  if (auto hrefs = doc.xpath_strings("//base[@href]/@href"); !hrefs.empty())
    base = core::url::resolve(url, core::text::strip(hrefs.front())).value_or(base);

  const ContentRoot start = root ? content_root(root) : ContentRoot{};
  std::vector<std::string> blocks;
  if (start.root) {
    MD md(base);
    if (capped) md.flatten_from_level(root, static_cast<int>(core::html::MAX_DEPTH) - 1);
    md.blocks(start.root, blocks, start.whole);
  }

  std::string body;
  for (const auto& b : blocks) {
    if (!detail::has_text(b)) continue;
    if (!body.empty()) body += "\n\n";
    body += b;
  }
  // Runs of three or more line feeds become one blank line.
  std::string squeezed;
  squeezed.reserve(body.size());
  for (size_t i = 0; i < body.size();) {
    if (body[i] != '\n') {
      squeezed += body[i++];
      continue;
    }
    size_t j = i;
    while (j < body.size() && body[j] == '\n') ++j;
    squeezed.append(std::min<size_t>(j - i, 2), '\n');
    i = j;
  }
  body = core::text::strip(squeezed);

  std::string text = "---\nurl: " + front_string(url, true) + "\n";
  const bool has_meta = meta.is_object();
  for (std::string_view key : META_KEYS) {
    if (!has_meta) break;
    const auto it = meta.find(std::string(key));
    if (it == meta.end() || !present(*it)) continue;
    text += std::string(key) + ": " + front_value(*it) + "\n";
  }
  text += "---\n";
  if (has_meta) {
    const auto title = meta.find("title");
    if (title != meta.end() && present(*title) && !has_title_heading(body)) {
      const std::string t = title->is_string() ? title->get<std::string>() : core::json::dumps(*title);
      // The title is page text: folded to one line and escaped, so it can
      // neither end the heading nor turn into markup.
      if (const std::string heading = detail::fold_trim(t); !heading.empty()) text += "# " + esc(heading) + "\n\n";
    }
  }
  text += body;
  text += '\n';
  return text;
}

}  // namespace vekra_markdown
