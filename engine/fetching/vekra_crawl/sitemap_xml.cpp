// The strict well-formedness test of sitemap XML over libxml2's push parser
// with a SAX handler that builds nothing: memory stays at one chunk and the
// parser's own state, whatever the document's size. (The shared document
// layer builds trees; a 50 MB sitemap would cost several times its size.)
//
// Entities: no substitution (no XML_PARSE_NOENT), no DTD loading, no network.
// The huge-document option is left off on purpose: in this libxml2 it also
// lifts the guard against entity amplification, and a "billion laughs"
// document would then expand without bound. Sitemaps need neither deep trees
// nor huge text nodes, and a text node's size is not limited here anyway,
// since the handler keeps no text.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <memory>
#include <string>

#include "vekra_crawl/sitemap_doc.h"

namespace vekra_crawl {
namespace {

struct Complaint {
  std::string first;
};

void on_error(void* user, xmlErrorPtr e) {
  auto* c = static_cast<Complaint*>(user);
  if (!e || e->level < XML_ERR_ERROR || !c->first.empty()) return;
  std::string m = e->message ? e->message : "XML error";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  m += ", line " + std::to_string(e->line) + ", column " + std::to_string(e->int2);
  c->first = m;
}

// The context with what its parse made: a document that declares entities
// makes the parser build a document of its own to keep them in (even for a
// handler that keeps nothing), which freeing the context leaves behind.
struct CtxtFree {
  void operator()(xmlParserCtxt* c) const {
    if (c->myDoc) xmlFreeDoc(c->myDoc);
    c->myDoc = nullptr;
    xmlFreeParserCtxt(c);
  }
};

}  // namespace

std::string xml_complaint(std::string_view bytes) {
  static const bool ready = [] {
    xmlInitParser();
    return true;
  }();
  (void)ready;
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.serror = on_error;
  Complaint c;
  constexpr std::size_t CHUNK = 1 << 20;
  const std::size_t head = std::min<std::size_t>(bytes.size(), 4);
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(
      xmlCreatePushParserCtxt(&sax, &c, bytes.data(), static_cast<int>(head), nullptr));
  if (!ctxt) return "the XML parser could not be started";
  // serror receives the context's user data: the complaint.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOWARNING);
  std::size_t at = head;
  while (at < bytes.size() && c.first.empty() && ctxt->wellFormed) {
    const std::size_t n = std::min(CHUNK, bytes.size() - at);
    xmlParseChunk(ctxt.get(), bytes.data() + at, static_cast<int>(n), 0);
    at += n;
  }
  if (c.first.empty() && ctxt->wellFormed) xmlParseChunk(ctxt.get(), nullptr, 0, 1);
  if (ctxt->wellFormed && ctxt->nsWellFormed && c.first.empty()) return {};
  if (c.first.empty()) c.first = "Document is not well formed";
  return c.first;
}

}  // namespace vekra_crawl
