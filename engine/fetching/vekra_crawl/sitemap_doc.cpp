#include "vekra_crawl/sitemap_doc.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/errors.h"
#include "core/html.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

namespace rx = core::regex;

constexpr std::size_t HEAD_WINDOW = 4000;
constexpr std::size_t GZIP_MSG = 100;
constexpr std::size_t XML_MSG = 120;
constexpr std::size_t LASTMOD_MAX = 40;
constexpr std::size_t PAGE_WINDOW = 400;

bool is_gzip(std::string_view b) { return b.size() >= 2 && b[0] == '\x1f' && b[1] == '\x8b'; }

const rx::Regex& loc_rx() {
  static const rx::Regex r(R"(<loc>\s*([^<\s]+)\s*</loc>)");
  return r;
}

// Escapes the five characters HTML escapes in text and attributes.
void append_escaped(std::string& out, std::string_view s) { out += core::text::markup_escape(s); }

// Every CDATA section replaced by its content escaped for HTML. A section
// ends at the first "]]>" after its start; one without an end stays, and so
// does everything after it (no later section can close either). Works
// without a pattern so that a long text costs one pass.
std::string unwrap_cdata(std::string_view xml) {
  static constexpr std::string_view OPEN = "<![CDATA[", CLOSE = "]]>";
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t o = xml.find(OPEN, at);
    if (o == std::string_view::npos) break;
    const std::size_t c = xml.find(CLOSE, o + OPEN.size());
    if (c == std::string_view::npos) break;
    if (out.empty()) out.reserve(xml.size());
    out.append(xml.substr(at, o - at));
    append_escaped(out, xml.substr(o + OPEN.size(), c - o - OPEN.size()));
    at = c + CLOSE.size();
  }
  if (at == 0) return std::string(xml);
  out.append(xml.substr(at));
  return out;
}

// The text with CDATA unwrapped, without a copy when there is none.
struct Unwrapped {
  std::string owned;
  std::string_view text;
  explicit Unwrapped(std::string_view xml) {
    if (xml.find("<![CDATA[") == std::string_view::npos) {
      text = xml;
    } else {
      owned = unwrap_cdata(xml);
      text = owned;
    }
  }
};

// The bytes as valid UTF-8 with every leading U+FEFF removed; a view when
// they were valid already.
struct Decoded {
  std::string owned;
  std::string_view text;
  explicit Decoded(std::string_view bytes) {
    bool valid = true;
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c < 0x80) {
        ++i;
        continue;
      }
      std::size_t len = 0;
      const char32_t cp = core::text::decode_one(bytes, i, len);
      if (cp == 0xFFFD && bytes.substr(i, 3) != "\xEF\xBF\xBD") {
        valid = false;
        break;
      }
      i += len;
    }
    if (valid) {
      text = bytes;
    } else {
      owned = core::text::valid_utf8(bytes);
      text = owned;
    }
    while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  }
};

std::string trim(std::string_view s) { return core::text::strip(s); }

ParsedSitemap feed_walk(std::string_view bytes, std::string_view url, std::string err) {
  ParsedSitemap p;
  p.kind = "feed";
  p.err = std::move(err);
  std::optional<core::html::Document> doc;
  try {
    doc.emplace(core::html::Document::xml(bytes, {.recover = true}));
  } catch (const std::exception&) {
    return p;
  }
  static const core::html::XPath items("//*[local-name()='item' or local-name()='entry']");
  static const core::html::XPath link_href("string(*[local-name()='link'][not(@rel) or @rel='alternate']/@href)");
  static const core::html::XPath link_text("string(*[local-name()='link'])");
  static const core::html::XPath bases("ancestor-or-self::*/@xml:base");
  static const core::html::XPath dates[] = {core::html::XPath("string(*[local-name()='updated'])"),
                                            core::html::XPath("string(*[local-name()='pubDate'])"),
                                            core::html::XPath("string(*[local-name()='date'])")};
  for (const core::html::Node& item : items.nodes(doc->root())) {
    std::string link = link_href.eval(item).string;
    if (link.empty()) link = link_text.eval(item).string;
    link = trim(link);
    if (link.empty()) continue;
    if (!link.starts_with("http://") && !link.starts_with("https://")) {
      // The item's base by XML Base: xml:base values from the outside in,
      // each resolved against the one before, the first against the
      // document's own address.
      std::string base(url);
      for (const std::string& b : bases.strings(item)) {
        if (base.empty()) {
          base = b;
        } else if (auto r = core::url::resolve(base, b)) {
          base = *r;
        } else {
          base = b;
        }
      }
      if (base.empty()) base = url;
      // A base or link that does not split keeps the link as written.
      if (!base.empty())
        if (auto r = core::url::resolve(base, link)) link = *r;
    }
    p.locs.push_back(link);
    std::string date;
    for (const auto& x : dates) {
      date = x.eval(item).string;
      if (!date.empty()) break;
    }
    date = trim(date);
    if (!date.empty()) p.mods.emplace_back(normalize(link).value_or(link), core::text::cut(date, LASTMOD_MAX));
  }
  return p;
}

}  // namespace

std::string gunzip(std::string_view b) {
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) throw core::Error("zlib.error", "the gzip reader could not be started");
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(b.size(), UINT32_MAX));
  const std::size_t limit = static_cast<std::size_t>(MAX_SITEMAP);
  for (;;) {
    if (out.size() >= limit) break;
    const std::size_t grow = std::min<std::size_t>(limit - out.size(), std::max<std::size_t>(out.size(), 1 << 16));
    const std::size_t have = out.size();
    out.resize(have + grow);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    z.avail_out = static_cast<uInt>(grow);
    const int rc = inflate(&z, Z_NO_FLUSH);
    out.resize(have + (grow - z.avail_out));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;  // input ran out
    if (rc != Z_OK) {
      const std::string msg = z.msg ? z.msg : "invalid data";
      inflateEnd(&z);
      throw core::Error("zlib.error", "Error " + std::to_string(rc) + " while decompressing data: " + msg);
    }
  }
  inflateEnd(&z);
  return out;
}

std::size_t unpacked_size(std::string_view body) {
  if (!is_gzip(body)) return body.size();
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) return body.size();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(body.size(), UINT32_MAX));
  std::string scratch(1 << 16, '\0');
  std::size_t total = 0;
  const std::size_t limit = static_cast<std::size_t>(MAX_SITEMAP);
  bool failed = false;
  while (total < limit) {
    const std::size_t room = std::min(scratch.size(), limit - total);
    z.next_out = reinterpret_cast<Bytef*>(scratch.data());
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    total += room - z.avail_out;
    if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) break;
    if (rc != Z_OK) {
      failed = true;
      break;
    }
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  return failed ? body.size() : total;
}

namespace {

// Whether a <loc> text as written holds a reference "&NAME;" to one of
// `names` (entities the DOCTYPE declares, which are never expanded).
bool uses_entity(std::string_view raw, const std::vector<std::string>& names) {
  for (std::size_t at = raw.find('&'); at != std::string_view::npos; at = raw.find('&', at + 1)) {
    const std::size_t end = raw.find(';', at + 1);
    if (end == std::string_view::npos) return false;
    const std::string_view name = raw.substr(at + 1, end - at - 1);
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  }
  return false;
}

// The <loc> texts unescaped, without those that use one of `skip` (kept
// as written in `skipped` when given).
std::vector<std::string> locs_in(std::string_view xml, const std::vector<std::string>& skip,
                                 std::vector<std::string>* skipped) {
  const Unwrapped u(xml);
  std::vector<std::string> out;
  for (const auto& m : loc_rx().finditer(u.text)) {
    const std::string_view raw = m.view(1);
    if (!skip.empty() && uses_entity(raw, skip)) {
      if (skipped) skipped->emplace_back(raw);
      continue;
    }
    out.push_back(core::text::html_unescape(raw));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> lastmods_in(std::string_view xml,
                                                             const std::vector<std::string>& skip) {
  static const rx::Regex lastmod(R"(<lastmod>\s*([^<]*?)\s*</lastmod>)");
  static constexpr std::string_view OPEN = "<url>", CLOSE = "</url>";
  const Unwrapped u(xml);
  const std::string_view t = u.text;
  std::vector<std::pair<std::string, std::string>> out;
  // Each block runs from "<url>" to the first "</url>" after it, as the
  // lazy pattern <url>(.*?)</url> finds them; without a closing tag no
  // later block can close either.
  std::size_t at = 0;
  for (;;) {
    const std::size_t o = t.find(OPEN, at);
    if (o == std::string_view::npos) break;
    const std::size_t c = t.find(CLOSE, o + OPEN.size());
    if (c == std::string_view::npos) break;
    const std::string_view block = t.substr(o + OPEN.size(), c - o - OPEN.size());
    at = c + CLOSE.size();
    const auto loc = loc_rx().search(block);
    if (!loc) continue;
    const auto mod = lastmod.search(block);
    if (!mod) continue;
    const std::string raw = loc->group(1);
    if (!skip.empty() && uses_entity(raw, skip)) continue;
    std::string addr = normalize(core::text::html_unescape(raw)).value_or(raw);
    out.emplace_back(std::move(addr), core::text::cut(mod->view(1), LASTMOD_MAX));
  }
  return out;
}

}  // namespace

std::vector<std::string> locs_of(std::string_view xml) { return locs_in(xml, {}, nullptr); }

std::vector<std::pair<std::string, std::string>> lastmods_of(std::string_view xml) { return lastmods_in(xml, {}); }

bool html_answer(std::string_view ctype, std::string_view body) {
  if (is_gzip(body)) return false;
  std::string head(body.substr(0, PAGE_WINDOW));
  std::size_t i = 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r' ||
                             head[i] == '\f' || head[i] == '\v'))
    ++i;
  head.erase(0, i);
  head = core::text::ascii_lower(head);
  const std::string ct = core::text::ascii_lower(ctype);
  // Python's str.lower also folds non-ASCII letters; a media type is ASCII.
  const bool html_type = std::find(HTML_TYPES.begin(), HTML_TYPES.end(), ct) != HTML_TYPES.end();
  if (html_type && !head.starts_with("<?xml")) return true;
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

ParsedSitemap parse_sitemap(std::string_view body, std::string_view url) {
  std::string unpacked;
  std::string_view bytes = body;
  if (is_gzip(body)) {
    try {
      unpacked = gunzip(body);
    } catch (const std::exception& e) {
      ParsedSitemap p;
      p.err = "not a readable gzip file: " + core::text::cut(e.what(), GZIP_MSG);
      p.bytes = body.size();
      return p;
    }
    bytes = unpacked;
  }
  const Decoded d(bytes);
  const std::string_view text = d.text;

  // A DOCTYPE with an internal subset ends at the "]>" after its "[", not
  // at the first ">" inside it.
  static const rx::Regex strip_head(R"(<\?xml[^>]*\?>|<!--.*?-->|<!DOCTYPE[^>\[]*(?:\[.*?\]\s*)?>)", rx::DOTALL);
  const std::string head = core::text::lstrip(strip_head.sub(core::text::cut(text, HEAD_WINDOW), ""));

  auto done = [&](ParsedSitemap p) {
    p.bytes = bytes.size();
    return p;
  };
  if (head.starts_with("<")) {
    static const rx::Regex root_rx(R"(<\s*(?:[A-Za-z_][\w.-]*:)?([A-Za-z_][\w.-]*))");
    const auto m = root_rx.match(head);
    const std::string root = m ? core::text::lower(m->view(1)) : std::string();
    const XmlCheck check = xml_check(bytes);
    const std::string& complaint = check.complaint;
    std::string err = complaint.empty() ? std::string() : "not well-formed XML: " + core::text::cut(complaint, XML_MSG);
    // A well-formed sitemap's <loc> that uses a declared entity is left
    // unread (entities are never expanded); the others are read as usual.
    static const std::vector<std::string> none;
    const std::vector<std::string>& skip = complaint.empty() ? check.entities : none;
    if (root == "urlset" || root == "sitemapindex") {
      ParsedSitemap p;
      p.declares_entities = check.declares_entities;
      p.locs = locs_in(text, skip, &p.entity_locs);
      if (root == "sitemapindex") {
        p.kind = "index";
      } else {
        p.kind = "urlset";
        p.mods = lastmods_in(text, skip);
      }
      p.err = std::move(err);
      return done(std::move(p));
    }
    if (root == "rss" || root == "feed" || root == "rdf") {
      // The feed walk builds a tree, whose text would take in what a
      // declared entity holds: such a feed is not walked.
      if (check.declares_entities) {
        ParsedSitemap p;
        p.declares_entities = true;
        p.err = !err.empty() ? err : "a feed whose DOCTYPE declares entities, which are never expanded: not read";
        return done(std::move(p));
      }
      return done(feed_walk(bytes, url, std::move(err)));
    }
    ParsedSitemap p;
    p.err = !err.empty() ? err : "not a sitemap (an XML file whose root is <" + root + ">)";
    return done(std::move(p));
  }

  static const rx::Regex address(R"(https?://\S+)");
  std::vector<std::string> lines;
  for (std::string& line : core::text::splitlines(text)) {
    std::string l = trim(line);
    if (!l.empty()) lines.push_back(std::move(l));
  }
  ParsedSitemap p;
  if (lines.empty()) {
    p.kind = "empty";
    return done(std::move(p));
  }
  for (const std::string& l : lines) {
    if (!address.fullmatch(l)) {
      p.err = "not a sitemap (neither XML, a feed nor one URL per line)";
      return done(std::move(p));
    }
  }
  p.kind = "text";
  p.locs = std::move(lines);
  return done(std::move(p));
}

}  // namespace vekra_crawl
