// URL classes and folder keys.
#include <algorithm>
#include <array>

#include "core/regex.h"
#include "core/text.h"
#include "vekra_acct/split.h"
#include "vekra_acct/vekra_acct.h"

namespace vekra_acct {

namespace {

using core::regex::IGNORECASE;
using core::regex::Regex;

struct Patterns {
  // Two to five characters at the very end of the path, so neither ".webmanifest" nor "a.jpeg/"
  // has an extension.
  Regex ext{R"(\.([a-z0-9]{2,5})$)", IGNORECASE};
  Regex space_end{R"((?:%20|\s)+(?:/|$))"};
  Regex double_enc{R"(%25[0-9a-fA-F]{2})"};
  Regex session{R"([?&;](?:sid|sessid|sessionid|session_id|phpsessid|jsessionid)=)", IGNORECASE};
  // A whole segment has to occur three times: /a/b/a/c/a matches, /a/a/b does not. The lookaheads
  // stop /a from matching the start of /ab.
  Regex repeat{R"((/[^/?#]+)(?=[/?#]|$)(?:[^?#]*?\1(?=[/?#]|$)){2})"};
  Regex cal_query{R"((?:^|&)(?:date|day|month|year|week|cal|calendar|start_?date|end_?date)=)", IGNORECASE};
  // Matches a media path that ends in a handler extension or in a last segment without a dot.
  Regex cms_media{R"(/[-~]/media/[^?#]*?(\.(ashx|aspx|axd)|/[^./?#]+)$)", IGNORECASE};
};

// Compiles the whole set on the first call and shares it from then on.
const Patterns& rx() {
  static const Patterns p;
  return p;
}

template <size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view e) {
  return std::find(set.begin(), set.end(), e) != set.end();
}

constexpr std::array<std::string_view, 14> IMAGES = {"jpg", "jpeg", "jfif", "jpe", "png",  "gif",  "webp",
                                                     "avif", "svg", "ico",  "bmp", "tif", "tiff", "heic"};
constexpr std::array<std::string_view, 10> FILES = {"css", "js", "mjs", "woff", "woff2", "ttf", "otf", "eot", "map", "json"};
constexpr std::array<std::string_view, 13> DOCS = {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx",
                                                   "csv", "txt", "zip", "rtf",  "odt", "ods"};
constexpr std::array<std::string_view, 9> MEDIA = {"mp4", "webm", "mov", "m4v", "mp3", "wav", "ogg", "m4a", "avi"};

constexpr size_t NAMES_MAX = 80;

// Reduces a query to its sorted, distinct, lowercased names, so B=1&a=2&b=3 gives "a&b" and URLs
// that differ only in values or order share one key.
std::string param_names(std::string_view query) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i <= query.size()) {
    // With no separator left, find_first_of returns npos; min turns that into the end, and i then
    // steps past the size and ends the loop.
    const size_t j = std::min(query.find_first_of("&;", i), query.size());
    const std::string_view piece = query.substr(i, j - i);
    if (!piece.empty()) {
      std::string name = core::text::lower(piece.substr(0, piece.find('=')));
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    i = j + 1;
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) {
    // Comparing addresses tells the first name apart, which works because n is a reference into
    // names.
    if (&n != &names.front()) out += '&';
    out += n;
  }
  out = core::text::cut(out, NAMES_MAX);
  // A query such as "=1" or "&&" leaves no name, but the detail must not be empty.
  return out.empty() ? "?" : out;
}

}  // namespace

bool in_images(std::string_view e) { return in(IMAGES, e); }
bool in_files(std::string_view e) { return in(FILES, e); }
bool in_docs(std::string_view e) { return in(DOCS, e); }
bool in_media(std::string_view e) { return in(MEDIA, e); }

// The first matching rule wins. For pages, broken paths come before traps, traps before params,
// and the depth band is what remains, so /a//b?sid=1 is "broken" and not "trap".
Class classify(std::string_view u, std::string_view kind, std::optional<int64_t> depth) {
  const Patterns& p = rx();
  const Split parts = split_url(u);
  const std::string& path = parts.path;
  if (kind != "html") {
    std::string ext;
    if (auto m = p.ext.search(path)) ext = core::text::lower(m->view(1));
    std::string cls = in_images(ext)  ? "images"
                      : in_files(ext) ? "files"
                      : in_docs(ext)  ? "docs"
                      : in_media(ext) ? "media"
                                      : "other";
    // Tried only after the extension lists, so a .png under /-/media/ keeps its own extension as
    // detail.
    if (cls == "other" && p.cms_media.search(path)) return {"images", "media handler"};
    return {cls, ext.empty() ? "none" : ext};
  }
  if (p.space_end.search(path)) return {"broken", "space"};
  if (path.find("//") != std::string::npos) return {"broken", "slash"};
  if (p.double_enc.search(path)) return {"broken", "encoded"};
  // Searches the full URL, because a session name can also follow ";" in the path or stand in the
  // fragment.
  if (p.session.search(u)) return {"trap", "session"};
  if (p.repeat.search(path)) return {"trap", "repeating"};
  if (!parts.query.empty() && p.cal_query.search(parts.query)) return {"trap", "calendar"};
  if (!parts.query.empty()) return {"params", param_names(parts.query)};
  const int64_t d = depth.value_or(0);
  return {"pages", d <= 3 ? "0-3" : d < DEEP ? "4-9" : d < 20 ? "10-19" : "20+"};
}

// Returns the leading folder, one or two levels deep, with a slash at both ends. The last piece is
// dropped even before a closing slash, so /blog/ gives "/".
std::string folder(std::string_view u) {
  const std::string path = split_url(u).path;
  std::vector<std::string_view> pieces;
  // The pieces are views into path, which therefore has to stay alive as a local.
  std::string_view s = path;
  for (size_t i = 0; i <= s.size();) {
    const size_t j = std::min(s.find('/', i), s.size());
    if (j > i) pieces.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  if (!pieces.empty()) pieces.pop_back();
  if (pieces.empty()) return "/";
  static const std::array<std::string_view, 10> ROOTS = {"wp-content", "assets", "static", "media", "_next",
                                                         "sites",      "files",  "uploads", "images", "img"};
  size_t k = 1;
  // A first piece of at most two characters or a common asset root says little alone, so the
  // second is kept too: /en/shop/item gives /en/shop/, /blog/2020/05/post gives /blog/. The size
  // check keeps k within pieces.
  if (pieces.size() >= 2 &&
      (core::text::length(pieces[0]) <= 2 || in(ROOTS, core::text::lower(pieces[0]))))
    k = 2;
  std::string out = "/";
  for (size_t i = 0; i < k; ++i) (out += pieces[i]) += '/';
  return out;
}

}  // namespace vekra_acct
