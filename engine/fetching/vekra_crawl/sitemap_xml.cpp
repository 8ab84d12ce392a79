// The strict well-formedness test of sitemap XML over libxml2's push parser
// with a SAX handler that builds nothing: memory stays at one chunk and the
// parser's own state, whatever the document's size. (The shared document
// layer builds trees; a 50 MB sitemap would cost several times its size.)
//
// Entities: no substitution (no XML_PARSE_NOENT), no DTD loading, no network,
// and no entity is ever handed to the parser: the handler keeps only the
// names the DOCTYPE declares, so a reference finds no definition and nothing
// is parsed, expanded or read for it. The parser then calls a reference to a
// declared name "not defined"; that complaint is dropped (the parser is run
// in recovery mode so that it goes on), and every other one stands, so a
// reference to a name nobody declared is still not well-formed.
// The huge-document option is left off on purpose: in this libxml2 it also
// lifts the guard against entity amplification. Sitemaps need neither deep
// trees nor huge text nodes, and a text node's size is not limited here
// anyway, since the handler keeps no text.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "vekra_crawl/sitemap_doc.h"

namespace vekra_crawl {
namespace {

struct Complaint {
  std::string first;
  std::vector<std::string> declared;  // general entity names, in declaration order
  std::unordered_set<std::string> names;  // the same, to look up
  bool any_declared = false;          // general or parameter
  std::size_t dropped = 0;            // references to declared names let through
  xmlParserCtxt* ctxt = nullptr;
};

bool declared(const Complaint& c, const char* name) {
  return name && c.names.contains(name);
}

void on_entity_decl(void* user, const xmlChar* name, int type, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* c = static_cast<Complaint*>(user);
  c->any_declared = true;
  if (type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY || !name) return;
  const std::string n(reinterpret_cast<const char*>(name));
  if (c->names.insert(n).second) c->declared.push_back(n);
}

void on_error(void* user, xmlErrorPtr e) {
  auto* c = static_cast<Complaint*>(user);
  if (!e || e->level < XML_ERR_ERROR || !c->first.empty()) return;
  if (e->code == XML_ERR_UNDECLARED_ENTITY && declared(*c, e->str1)) {
    // Declared, just never handed over. The parser counts references it
    // could not resolve and, past 10,000 of them with this as its last
    // error, takes them for an entity loop: the last error is cleared so
    // that a large sitemap using its entity on every line stays readable.
    ++c->dropped;
    // xmlResetError frees what the error holds; a code set to OK alone
    // would leave its message and name behind on every reference.
    if (c->ctxt) xmlResetError(&c->ctxt->lastError);
    return;
  }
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

XmlCheck xml_check(std::string_view bytes) {
  static const bool ready = [] {
    xmlInitParser();
    return true;
  }();
  (void)ready;
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.serror = on_error;
  sax.entityDecl = on_entity_decl;
  Complaint c;
  constexpr std::size_t CHUNK = 1 << 20;
  const std::size_t head = std::min<std::size_t>(bytes.size(), 4);
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(
      xmlCreatePushParserCtxt(&sax, &c, bytes.data(), static_cast<int>(head), nullptr));
  if (!ctxt) return {"the XML parser could not be started", {}, false};
  c.ctxt = ctxt.get();
  // serror and entityDecl receive the context's user data: the complaint.
  // Recovery only keeps the parser going past a dropped complaint; the
  // first complaint that stands ends the test.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_RECOVER);
  // Whether the parser's own verdict can be read: a dropped complaint has
  // marked the document not well-formed, so past one only complaints count.
  auto parser_ok = [&] { return c.dropped > 0 || (ctxt->wellFormed && ctxt->nsWellFormed); };
  std::size_t at = head;
  while (at < bytes.size() && c.first.empty() && parser_ok()) {
    const std::size_t n = std::min(CHUNK, bytes.size() - at);
    xmlParseChunk(ctxt.get(), bytes.data() + at, static_cast<int>(n), 0);
    at += n;
  }
  if (c.first.empty() && parser_ok()) xmlParseChunk(ctxt.get(), nullptr, 0, 1);
  if (c.first.empty() && !parser_ok()) c.first = "Document is not well formed";
  return {std::move(c.first), std::move(c.declared), c.any_declared};
}

std::string xml_complaint(std::string_view bytes) { return xml_check(bytes).complaint; }

}  // namespace vekra_crawl
