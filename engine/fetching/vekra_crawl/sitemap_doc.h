// Sitemap documents: reading the bytes of one fetched sitemap.
//
//   parse_sitemap  one document (XML sitemap, sitemap index, RSS/RDF/Atom
//                  feed or a plain list of addresses, each maybe gzip) into a
//                  ParsedSitemap: its kind, addresses, last-modified dates
//                  and a complaint text. Content problems never throw.
//   gunzip         a gzip stream unpacked, never more than MAX_SITEMAP bytes.
//   lastmods_of    the (address, lastmod) pairs of an XML sitemap's text.
//   locs_of        the text of every <loc> element, in document order.
//   html_answer    whether a response is a web page rather than a sitemap.
//
// XML is never expanded beyond the predefined entities and character
// references, never loads a DTD and never touches the network; a <loc> that
// uses an entity its DOCTYPE declares is not read, and said so; the well-formedness test streams, so a
// large sitemap costs about its own size in memory once more.
// Pure functions: any number may run at once on any threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vekra_crawl {

struct ParsedSitemap {
  std::string kind;  // "urlset", "index", "feed", "text", "empty", or "" (nothing usable)
  std::vector<std::string> locs;
  std::vector<std::pair<std::string, std::string>> mods;  // (address, lastmod text of at most 40 characters)
  std::string err;  // "" or a complaint for the user
  // Whether the DOCTYPE declares entities (they are never expanded), and the
  // <loc> texts, as written, left unread because they use one of them.
  bool declares_entities = false;
  std::vector<std::string> entity_locs;
  // The bytes of the document after any gzip unpacking (the body's own size
  // when it is no gzip or does not unpack).
  std::size_t bytes = 0;
};

// `url` is the sitemap's own address ("" when not known): only feed links
// are resolved against it.
ParsedSitemap parse_sitemap(std::string_view body, std::string_view url = {});

// Throws core::Error("zlib.error", ...) for a stream that is not gzip or is
// damaged before the cut; a stream that stops early gives what it held.
std::string gunzip(std::string_view b);

// The number of bytes gunzip would give, without keeping them; the body's
// own size when it does not begin with the gzip magic or does not unpack.
std::size_t unpacked_size(std::string_view body);

std::vector<std::pair<std::string, std::string>> lastmods_of(std::string_view xml);
std::vector<std::string> locs_of(std::string_view xml);

// `ctype`: the media type as the caller cut it (may be empty); only the
// first 400 bytes of `body` are looked at.
bool html_answer(std::string_view ctype, std::string_view body);

// The strict test of an XML document: "" when well-formed, else the
// parser's first complaint. Streams through the bytes without a tree.
// A reference to an entity the DOCTYPE declares is well-formed and is
// never expanded; the general entities' names come back with the verdict.
struct XmlCheck {
  std::string complaint;
  std::vector<std::string> entities;  // declared general entities
  bool declares_entities = false;     // any declaration, general or parameter
};
XmlCheck xml_check(std::string_view bytes);
std::string xml_complaint(std::string_view bytes);

}  // namespace vekra_crawl
