#include "core/html.h"
#include "core/html_attrs.h"
#include "core/html_elements.h"
#include "core/html_memory.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "core/errors.h"
#include "core/memory.h"
#include "core/text.h"

namespace core::html {

namespace {

// A parsed page's tree is taken from memory of its own: the parse's small
// allocations are cut in order from 64 KiB blocks, and the blocks go back
// whole to one pool shared by every thread when the document is freed. A
// tree has thousands of nodes; with malloc, a tree built on one thread and
// freed on another (the check run's workers hand pages on) is a locked free
// into the other thread's arena for each of them, about a tenth of a
// multi-threaded check run's time. Larger allocations (the parser's growing
// buffers) and everything allocated after the parse come from malloc.
//
// Blocks are cut from 1 MiB slabs aligned on 1 MiB, so a block's slab is
// found from any address in it; the slabs are kept for the life of the
// process and are listed in a table that is only ever added to, which makes
// the test "does this address belong to a document's memory" safe on any
// thread without a lock, whatever was freed before.
namespace docmem {

constexpr size_t SLAB = size_t{1} << 20;
constexpr size_t BLOCK = size_t{64} << 10;
// Allocations are cut 8-byte aligned (the alignment of every libxml2
// structure, as its own debugging allocator gives them) and carry no size:
// a tree is mostly nodes of 120 bytes and short texts, where a 16-byte head
// and 16-byte alignment cost a third more than the bytes asked for.
constexpr size_t ALIGN = 8;
constexpr size_t LARGEST = 4096;  // larger requests go to malloc
constexpr size_t TABLE = 8192;    // slabs at most (8 GiB); past it, trees use malloc
// Free blocks kept with their pages: 512 (32 MiB) unless the process sets
// another count (keep_free_tree_memory).
std::atomic<size_t> kept{512};
// The bytes of blocks one HTML document's tree may take before its parse
// makes no more elements (bound_tree_memory).
std::atomic<size_t> bound{size_t{256} << 20};

std::atomic<uintptr_t> slabs[TABLE];
std::mutex pool_mu;
// The free blocks (under pool_mu; never destroyed): those that hold their
// pages, at most `kept`, taken first, and those without them (given back to
// the system, or never touched), taken when no warm one is left. Apart, so
// that once a very large document has left many blocks behind, the blocks
// of the pages that follow still go back and come again with their pages.
std::vector<char*>* pool_free = nullptr;
std::vector<char*>* pool_cold = nullptr;
size_t slab_count = 0;                    // under pool_mu

size_t slot_of(uintptr_t base) { return (base / SLAB * 0x9E3779B97F4A7C15ull) % TABLE; }

bool owns(const void* p) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(p) & ~(SLAB - 1);
  for (size_t i = slot_of(base), n = 0; n < TABLE; i = (i + 1) % TABLE, ++n) {
    const uintptr_t v = slabs[i].load(std::memory_order_acquire);
    if (v == base) return true;
    if (v == 0) return false;
  }
  return false;
}

// A free block, or null when no slab can be had (the tree then uses malloc).
char* take_block() {
  std::lock_guard<std::mutex> lk(pool_mu);
  if (!pool_free) pool_free = new std::vector<char*>();
  if (!pool_cold) pool_cold = new std::vector<char*>();
  std::vector<char*>* from = pool_free->empty() ? pool_cold : pool_free;
  if (from->empty()) {
    if ((slab_count + 1) * 2 > TABLE) return nullptr;
    void* m = mmap(nullptr, 2 * SLAB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(m);
    const uintptr_t base = (at + SLAB - 1) & ~(SLAB - 1);
    if (base > at) munmap(m, base - at);
    if (base + SLAB < at + 2 * SLAB) munmap(reinterpret_cast<void*>(base + SLAB), at + 2 * SLAB - base - SLAB);
    for (size_t i = slot_of(base);; i = (i + 1) % TABLE)
      if (slabs[i].load(std::memory_order_relaxed) == 0) {
        slabs[i].store(base, std::memory_order_release);
        break;
      }
    ++slab_count;
    for (size_t off = SLAB; off > 0; off -= BLOCK) pool_cold->push_back(reinterpret_cast<char*>(base + off - BLOCK));
  }
  char* b = from->back();
  from->pop_back();
  return b;
}

}  // namespace docmem

// One document's memory: the blocks it was cut from, given back when it goes.
//
// The parse's allocations from malloc (the larger ones) are listed while it
// runs, and taken off when the parse frees them. What is listed at its end
// is the only memory of the tree outside the blocks, so the document goes
// by freeing those few and giving the blocks back, without xmlFreeDoc's
// walk over every node (a tenth of the parse's time). Past LISTED such
// allocations the list is dropped and the document is freed node by node.
struct DocMemory {
  static constexpr size_t LISTED = 64;

  std::vector<char*> blocks;
  char* at = nullptr;
  char* end = nullptr;
  char* last = nullptr;  // the latest allocation, which may grow in place
  std::vector<void*> heap;  // the parse's live allocations from malloc
  bool listed = true;       // heap lists them all
  // The tree reached docmem::bound: the parse goes on as text alone.
  bool stopped = false;
  // An element opened deeper than MAX_DEPTH levels was placed at that level.
  bool capped = false;
  // The text node the parser's kept text length (its nodelen) is of: the
  // last one characters() added to.
  xmlNode* text = nullptr;

  bool past_bound() const { return blocks.size() * docmem::BLOCK >= docmem::bound.load(std::memory_order_relaxed); }

  // Notes an allocation from malloc made during the parse.
  void add_heap(void* p) {
    if (!listed) return;
    if (heap.size() == LISTED) {
      listed = false;
      heap.clear();
      return;
    }
    heap.push_back(p);
  }
  // Takes p off the list; false when it was not on it.
  bool drop_heap(void* p) {
    for (size_t i = heap.size(); i-- > 0;)
      if (heap[i] == p) {
        heap[i] = heap.back();
        heap.pop_back();
        return true;
      }
    return false;
  }
  // The parse moved p to q (a realloc from malloc).
  void moved_heap(void* p, void* q) {
    if (!listed) return;
    for (void*& h : heap)
      if (h == p) {
        h = q;
        return;
      }
  }
  // Frees the listed allocations: the document's tree is then gone with the
  // blocks. False when they are not all listed.
  bool free_heap() {
    if (!listed) return false;
    for (void* p : heap) std::free(p);
    heap.clear();
    return true;
  }

  DocMemory() = default;
  DocMemory(const DocMemory&) = delete;
  DocMemory& operator=(const DocMemory&) = delete;
  ~DocMemory() {
    if (blocks.empty()) return;
    std::lock_guard<std::mutex> lk(docmem::pool_mu);
    // Past what a few documents use, a block goes back without its pages
    // (the system takes them back; the addresses stay the pool's), so one
    // very large page does not keep its memory for the life of the process.
    for (char* b : blocks) {
      if (docmem::pool_free->size() < docmem::kept.load(std::memory_order_relaxed)) {
        docmem::pool_free->push_back(b);
      } else {
        madvise(b, docmem::BLOCK, MADV_DONTNEED);
        docmem::pool_cold->push_back(b);
      }
    }
  }
  static size_t span(size_t n) { return (std::max<size_t>(n, 1) + docmem::ALIGN - 1) & ~(docmem::ALIGN - 1); }
  // n bytes, or null when they are to come from malloc. The parse asks for
  // millions of small blocks: the common case, room in the current block,
  // is kept apart from the taking of a new one so that it needs no frame.
  void* take(size_t n) {
    if (n > docmem::LARGEST) return nullptr;
    const size_t need = span(n);
    if (static_cast<size_t>(end - at) < need) [[unlikely]]
      return take_in_new_block(n);
    return cut(need);
  }
  // An allocation of `need` bytes (a request once aligned) at `at`.
  void* cut(size_t need) {
    void* p = at;
    at += need;
    last = static_cast<char*>(p);
    return p;
  }
  [[gnu::noinline]] void* take_in_new_block(size_t n) {
    char* b = docmem::take_block();
    if (!b) return nullptr;
    blocks.push_back(b);
    at = b;
    end = b + docmem::BLOCK;
    return cut(span(n));
  }
  // Grows (or shrinks) the latest allocation where it lies; false when it
  // cannot.
  bool grow(void* p, size_t n) {
    if (p != last || n > docmem::LARGEST) return false;
    char* start = static_cast<char*>(p);
    if (static_cast<size_t>(end - start) < span(n)) return false;
    at = start + span(n);
    return true;
  }
  // The bytes from p to the end of its block: at least what was allocated
  // at p (an allocation never spans two blocks), and all mapped.
  static size_t to_block_end(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return docmem::BLOCK - (a & (docmem::BLOCK - 1));
  }
};

// The memory of the document this thread is parsing, if any.
thread_local DocMemory* tl_doc_memory = nullptr;

// libxml2's allocations. libxml2 does not always survive a failed one (its
// parser may loop or read freed nodes, or hand back a partial tree as if the
// page were shorter), so no allocation of it ever fails: memory that runs
// out ends the process with the program's sentence.
[[gnu::noinline]] void* xml_malloc_heap(size_t n) {
  void* p = std::malloc(n);
  if (!p && n) core::out_of_memory_exit();
  if (tl_doc_memory && p) tl_doc_memory->add_heap(p);
  return p;
}
void* xml_malloc(size_t n) {
  if (DocMemory* m = tl_doc_memory)
    if (void* p = m->take(n)) return p;
  return xml_malloc_heap(n);
}
void xml_free(void* p) {
  // A document's memory goes back with the document.
  if (!p || docmem::owns(p)) return;
  if (tl_doc_memory) tl_doc_memory->drop_heap(p);
  std::free(p);
}
void* xml_realloc(void* p, size_t n) {
  if (p && docmem::owns(p)) {
    if (tl_doc_memory && tl_doc_memory->grow(p, n)) return p;
    // Allocations keep no size: the new one takes as many bytes from p as
    // it holds, up to the end of p's block. Past the old size they are
    // another allocation's or unused, which realloc leaves unspecified; the
    // new one may lie among them, later in the same block.
    void* q = xml_malloc(n);
    std::memmove(q, p, std::min(n, DocMemory::to_block_end(p)));
    return q;
  }
  // The old address as a number: after realloc it is only compared with the
  // listed ones, never read through.
  const auto was = reinterpret_cast<std::uintptr_t>(p);
  void* q = std::realloc(p, n);
  if (!q && n) core::out_of_memory_exit();
  if (tl_doc_memory && was && reinterpret_cast<std::uintptr_t>(q) != was)
    tl_doc_memory->moved_heap(reinterpret_cast<void*>(was), q);
  if (tl_doc_memory && !p && q) tl_doc_memory->add_heap(q);
  return q;
}
char* xml_strdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(xml_malloc(n));
  std::memcpy(p, s, n);
  return p;
}

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlMemSetup(xml_free, xml_malloc, xml_realloc, xml_strdup);
    xmlInitParser();
  });
}

// Called by libxml2 once it has written an error of the parse (its texts,
// in the context and in the thread's last error): nobody reads them, and
// memory taken from the document's blocks is never freed on its own, so a
// page of a million unclosed tags (an error each when they are closed)
// would keep a million messages. The texts are dropped from both errors
// and, as they are the latest allocations of the current block, the block
// takes their room back for what the parse makes next.
void forget_error(void*, xmlError* e) {
  DocMemory* m = tl_doc_memory;
  if (!m || !e || m->blocks.empty()) return;
  char* const block = m->blocks.back();
  char* from = m->at;
  auto drop = [&](xmlError* x) {
    for (char** t : {&x->message, &x->file, &x->str1, &x->str2, &x->str3}) {
      if (!*t || !docmem::owns(*t)) continue;  // a text from malloc is freed as usual
      if (*t >= block && *t < m->at) from = std::min(from, *t);
      *t = nullptr;
    }
  };
  drop(e);
  if (xmlError* last = xmlGetLastError(); last && last != e) drop(last);
  m->at = from;
  m->last = nullptr;
}

// Makes the thread's parse take its allocations from `m` while it lives.
class ParseMemory {
 public:
  explicit ParseMemory(DocMemory& m) {
    // The thread's libxml2 state (its last error) is made before, outside
    // the document's memory, and holds nothing from it after.
    xmlResetLastError();
    tl_doc_memory = &m;
    xmlSetStructuredErrorFunc(nullptr, forget_error);
  }
  ~ParseMemory() {
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // The last error's texts are the parse's: freed while it is listed.
    xmlResetLastError();
    tl_doc_memory = nullptr;
  }
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;
};

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxtFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct ObjFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
struct ParserFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct CharFree {
  void operator()(xmlChar* s) const { xmlFree(s); }
};
using ObjPtr = std::unique_ptr<xmlXPathObject, ObjFree>;
using CharPtr = std::unique_ptr<xmlChar, CharFree>;

std::string_view sv(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

using detail::find_attr;
using detail::is_child_type;
using detail::is_text_type;
using detail::name_sv;
using detail::skip_to_child_type;

// XPath errors land here instead of libxml2's default printing to stderr.
void collect_error(void* user, xmlError* err) {
  auto* out = static_cast<std::string*>(user);
  if (!out || !err || !out->empty()) return;
  std::string m = err->message ? err->message : "invalid XPath expression";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  *out = m;
}

// Every text node below n, in document order, without recursion.
void append_text_below(const xmlNode* n, std::string& out) {
  if (is_text_type(n)) {
    out += sv(n->content);
    return;
  }
  if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE &&
      n->type != XML_HTML_DOCUMENT_NODE) {
    if (n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE) out += sv(n->content);
    return;
  }
  const xmlNode* cur = n->children;
  while (cur) {
    if (is_text_type(cur)) {
      out += sv(cur->content);
    } else if (cur->type == XML_ELEMENT_NODE && cur->children) {
      cur = cur->children;
      continue;
    }
    while (cur && !cur->next) {
      cur = cur->parent;
      if (cur == n) return;
    }
    if (cur) cur = cur->next;
  }
}

// An attribute's value from its child nodes; entity references (XML only)
// stay as written rather than being expanded.
void append_attr_value(const xmlAttr* a, std::string& out) {
  for (const xmlNode* c = a->children; c; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) {
      out += '&';
      out += sv(c->name);
      out += ';';
    } else {
      out += sv(c->content);
    }
  }
}

std::string node_string(const xmlNode* n) {
  std::string out;
  if (n->type == XML_ATTRIBUTE_NODE) {
    append_attr_value(reinterpret_cast<const xmlAttr*>(n), out);
  } else {
    append_text_below(n, out);
  }
  return out;
}

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF).
bool well_formed_utf8(std::string_view s) { return core::text::is_utf8(s); }

}  // namespace

struct Document::Impl {
  // Declared first, so it goes after the tree it holds.
  std::unique_ptr<DocMemory> memory;
  std::unique_ptr<xmlDoc, DocFree> doc;
  bool html = true;
  bool cut = false;  // the tree reached the bound of its memory
  bool capped = false;  // elements past MAX_DEPTH levels were placed at that level
  std::unique_ptr<xmlXPathContext, CtxtFree> ctx;
  std::vector<std::pair<std::string, std::string>> ns;
  std::vector<xmlNode*> detached;
  std::deque<std::string> arena;  // attribute values that are not one text node
  // Node sets of whole-document expressions by expression text: the rules
  // that read one page ask for the same elements many times, and each
  // "//x" is a walk of the whole tree. Emptied when the tree changes.
  std::unordered_map<std::string, std::vector<Node>, core::text::StringHash, std::equal_to<>> memo;

  ~Impl() {
    ctx.reset();
    // A parsed tree, detached nodes included, lies in its blocks and the
    // listed allocations: it goes with them.
    if (memory && doc && memory->free_heap()) {
      (void)doc.release();
      return;
    }
    for (xmlNode* n : detached) xmlFreeNodeList(n);
  }

  xmlXPathContext* context() {
    if (!ctx) {
      ctx.reset(xmlXPathNewContext(doc.get()));
      if (!ctx) core::out_of_memory();
      for (auto& [p, u] : ns) {
        xmlXPathRegisterNs(ctx.get(), reinterpret_cast<const xmlChar*>(p.c_str()),
                           reinterpret_cast<const xmlChar*>(u.c_str()));
      }
    }
    return ctx.get();
  }
};

namespace {

Document::Impl* impl_of(const xmlNode* n) {
  return n && n->doc ? static_cast<Document::Impl*>(n->doc->_private) : nullptr;
}

XPathValue convert(xmlXPathObject* obj) {
  XPathValue v;
  switch (obj->type) {
    case XPATH_BOOLEAN:
      v.type = XPathValue::Type::boolean;
      v.boolean = obj->boolval != 0;
      break;
    case XPATH_NUMBER:
      v.type = XPathValue::Type::number;
      v.number = obj->floatval;
      break;
    case XPATH_STRING:
      v.type = XPathValue::Type::string;
      v.string = std::string(sv(obj->stringval));
      break;
    default:
      v.type = XPathValue::Type::nodes;
      if (obj->nodesetval) {
        v.nodes.reserve(static_cast<size_t>(obj->nodesetval->nodeNr));
        for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
          v.nodes.emplace_back(obj->nodesetval->nodeTab[i]);
        }
      }
      break;
  }
  return v;
}

// Evaluates either a compiled expression or a text one at node n.
XPathValue evaluate(xmlNode* n, xmlXPathCompExpr* comp, std::string_view text) {
  if (!n) throw core::Error("XPathEvalError", "XPath on a null node");
  Document::Impl* im = impl_of(n);
  if (!im) throw core::Error("XPathEvalError", "XPath on a node outside any document");
  xmlXPathContext* ctx = im->context();
  std::string err;
  ctx->node = n;
  ctx->userData = &err;
  ctx->error = collect_error;
  ObjPtr obj;
  if (comp) {
    obj.reset(xmlXPathCompiledEval(comp, ctx));
  } else {
    std::string expr = full_depth_xpath(text);
    obj.reset(xmlXPathEval(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx));
  }
  ctx->userData = nullptr;
  ctx->error = nullptr;
  xmlResetError(&ctx->lastError);
  if (!obj) {
    throw core::Error("XPathEvalError",
                      (err.empty() ? std::string("invalid XPath expression") : err) + ": " +
                          std::string(comp ? "" : text));
  }
  return convert(obj.get());
}

std::vector<std::string> to_strings(const XPathValue& v) {
  std::vector<std::string> out;
  switch (v.type) {
    case XPathValue::Type::nodes:
      out.reserve(v.nodes.size());
      for (const Node& n : v.nodes) out.push_back(node_string(n.raw()));
      break;
    case XPathValue::Type::string:
      out.push_back(v.string);
      break;
    case XPathValue::Type::boolean:
      out.emplace_back(v.boolean ? "true" : "false");
      break;
    case XPathValue::Type::number: {
      CharPtr s(xmlXPathCastNumberToString(v.number));
      out.emplace_back(sv(s.get()));
      break;
    }
  }
  return out;
}

std::vector<Node> to_nodes(XPathValue v, std::string_view expr) {
  if (v.type != XPathValue::Type::nodes) {
    throw core::Error("XPathEvalError",
                      "the expression gives a value, not nodes: " + std::string(expr));
  }
  return std::move(v.nodes);
}

}  // namespace

// ---- Children ----

// ---- Node ----

std::string_view Node::ns_uri() const {
  return is_element() && n_->ns ? sv(n_->ns->href) : std::string_view();
}

// The value of an attribute that is not one text node (XML entity
// references), kept with the document so that a view of it stays valid.
std::optional<std::string_view> detail::joined_value(const xmlNode* n, const xmlAttr* a) {
  Document::Impl* im = impl_of(n);
  std::string v;
  append_attr_value(a, v);
  if (!im) return std::nullopt;
  im->arena.push_back(std::move(v));
  return std::string_view(im->arena.back());
}

std::optional<std::string> Node::get(std::string_view name) const {
  const xmlAttr* a = find_attr(n_, name);
  if (!a) return std::nullopt;
  std::string v;
  append_attr_value(a, v);
  return v;
}

std::vector<std::pair<std::string, std::string>> Node::attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!is_element()) return out;
  for (const xmlAttr* a = n_->properties; a; a = a->next) {
    std::string v;
    append_attr_value(a, v);
    out.emplace_back(std::string(sv(a->name)), std::move(v));
  }
  return out;
}

AttributeNames attribute_names(Node e) { return AttributeNames(e.is_element() ? e.raw()->properties : nullptr); }

std::string_view AttributeNames::iterator::operator*() const { return name_sv(a_->name); }
AttributeNames::iterator& AttributeNames::iterator::operator++() {
  a_ = a_->next;
  return *this;
}

std::optional<std::string> Node::text() const {
  if (!n_ || (n_->type != XML_ELEMENT_NODE)) return std::nullopt;
  const xmlNode* c = n_->children;
  if (!c || !is_text_type(c)) return std::nullopt;
  std::string out;
  for (; c && is_text_type(c); c = c->next) out += sv(c->content);
  return out;
}

std::optional<std::string> Node::tail() const {
  if (!n_ || is_text_type(n_)) return std::nullopt;
  const xmlNode* c = n_->next;
  if (!c || !is_text_type(c)) return std::nullopt;
  std::string out;
  for (; c && is_text_type(c); c = c->next) out += sv(c->content);
  return out;
}

std::string Node::text_content() const {
  std::string out;
  if (n_) append_text_below(n_, out);
  return out;
}

Node Node::find(std::string_view path) const {
  if (!n_) return Node();
  bool deep = path.substr(0, 3) == ".//";
  std::string_view name = deep ? path.substr(3) : path;
  if (!deep) {
    for (xmlNode* c = n_->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE && name_sv(c->name) == name) return Node(c);
    }
    return Node();
  }
  xmlNode* cur = n_->children;
  while (cur) {
    if (cur->type == XML_ELEMENT_NODE) {
      if (name_sv(cur->name) == name) return Node(cur);
      if (cur->children) {
        cur = cur->children;
        continue;
      }
    }
    while (cur && !cur->next) {
      cur = cur->parent;
      if (cur == n_) return Node();
    }
    if (cur) cur = cur->next;
  }
  return Node();
}

XPathValue Node::eval(std::string_view expr) const { return evaluate(n_, nullptr, expr); }
std::vector<Node> Node::xpath(std::string_view expr) const { return to_nodes(eval(expr), expr); }
std::vector<std::string> Node::xpath_strings(std::string_view expr) const {
  return to_strings(eval(expr));
}
std::vector<Node> Node::select(std::string_view css) const {
  Document::Impl* im = impl_of(n_);
  return xpath(css_to_xpath(css, im ? im->html : true));
}

void Node::detach() {
  if (!n_ || !n_->parent) return;
  Document::Impl* im = impl_of(n_);
  if (!im) return;
  std::vector<xmlNode*> tails;
  for (xmlNode* t = n_->next; t && is_text_type(t); t = t->next) tails.push_back(t);
  xmlUnlinkNode(n_);
  // The tail goes along as the detached node's following siblings, linked by
  // hand so that libxml2 does not merge or free any of them.
  xmlNode* last = n_;
  for (xmlNode* t : tails) {
    xmlUnlinkNode(t);
    last->next = t;
    t->prev = last;
    t->parent = nullptr;
    last = t;
  }
  im->detached.push_back(n_);
  im->memo.clear();
}

// ---- the start-tag handler of HTML parses ----

namespace {

// Whether the name holds a ':' (a namespace prefix to libxml2). Names are
// a few bytes long: read in line.
bool has_colon(const xmlChar* s) {
  for (; *s; ++s)
    if (*s == ':') return true;
  return false;
}

// A copy of a name from libxml2's allocator, as xmlStrdup makes it but with
// the length taken at once.
xmlChar* copy_name(const xmlChar* s) {
  return reinterpret_cast<xmlChar*>(xmlMemStrdup(reinterpret_cast<const char*>(s)));
}

// Whether libxml2's own handler must build this element: a name or an
// attribute name with a prefix, or a document that validates or declares
// attributes. Everything else takes the plain way below.
bool needs_libxml_start(const xmlParserCtxt* ctxt, const xmlChar* name, const xmlChar** atts) {
  const xmlDoc* doc = ctxt->myDoc;
  if (!ctxt->html || ctxt->validate || !doc || doc->extSubset) return true;
  if (doc->intSubset && doc->intSubset->attributes) return true;
  if (has_colon(name)) return true;
  if (atts)
    for (size_t i = 0; atts[i]; i += 2)
      if (has_colon(atts[i])) return true;
  return false;
}

// One attribute of the element just opened, as libxml2's handler adds it in
// an HTML document: the name copied, a boolean attribute without a value
// given its name as the value, the value as one text child, and an "id" (or
// an <a>'s "name") listed as the document's ID. The steps it takes besides
// find nothing in an HTML document (no attribute is declared, so nothing is
// normalised; no attribute is a reference), and are left out.
void add_plain_attribute(xmlParserCtxt* ctxt, const xmlChar* att, const xmlChar* value) {
  xmlChar* name = copy_name(att);
  xmlChar* own_value = nullptr;
  if (!value && htmlIsBooleanAttr(att)) {
    own_value = copy_name(att);
    value = own_value;
  } else {
    ctxt->vctxt.valid = 1;  // what the value's normalisation starts with
  }
  xmlAttr* a = xmlNewNsPropEatName(ctxt->node, nullptr, name, nullptr);
  if (a && value) {
    a->children = xmlNewDocText(ctxt->myDoc, value);
    a->last = a->children;
    if (a->children) a->children->parent = reinterpret_cast<xmlNode*>(a);
  }
  const bool ids = (ctxt->loadsubset & XML_SKIP_IDS) == 0 && ((ctxt->replaceEntities == 0 && ctxt->external != 2) ||
                                                              (ctxt->replaceEntities != 0 && ctxt->inSubset == 0));
  // Only "id" and "name" can be IDs of an HTML document.
  if (a && ids && (att[0] == 'i' || att[0] == 'n') && xmlIsID(ctxt->myDoc, ctxt->node, a))
    xmlAddID(&ctxt->vctxt, ctxt->myDoc, value, a);
  if (own_value) xmlFree(own_value);
}

// Whether the parser's own stack of open names, with the one it has just
// pushed, goes past the tree's deepest level and one element more, with
// `open` elements on the builder's stack (one fewer than the names when the
// two agree). Then the element opened before the new one is closed without
// an end tag, on both stacks: an end tag that closes nothing is looked for
// down the whole stack, so past this bound a page of unclosed tags and
// stray end tags would take the parse time in the square of its depth. The
// tree is the same (the closed element was placed at the deepest level, as
// the new one is); only an end tag meant for it meets the element below.
// An `open` of -1: no stack of elements to keep in step (a parse past its
// tree's bound makes no more elements).
bool drop_deepest_open(xmlParserCtxt* ctxt, int open) {
  if (!ctxt || ctxt->nameNr <= static_cast<int>(MAX_DEPTH) + 1 || (open >= 0 && open != ctxt->nameNr - 1))
    return false;
  ctxt->nameTab[ctxt->nameNr - 2] = ctxt->nameTab[ctxt->nameNr - 1];
  --ctxt->nameNr;
  ctxt->name = ctxt->nameTab[ctxt->nameNr - 1];
  return true;
}

// The parse's start-tag handler: the element and its attributes as
// libxml2's handler builds them, without its steps that find nothing in an
// HTML document (the name's prefix split, the namespace and declaration
// look-ups, the attribute checks above), about a quarter of its work.
// Anything those steps could find goes to libxml2's handler itself.
void start_element(void* ctx, const xmlChar* fullname, const xmlChar** atts) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  // Past the bound of the tree's memory no element is made: the parser's
  // own stack of open names goes on, the tree's open element stays where it
  // is and takes the characters that follow.
  if (DocMemory* m = tl_doc_memory; m && ctxt && ctxt->node) {
    if (m->stopped || m->past_bound()) {
      m->stopped = true;
      drop_deepest_open(ctxt, -1);
      return;
    }
  }
  if (ctxt && drop_deepest_open(ctxt, ctxt->nodeNr)) nodePop(ctxt);
  if (!ctxt || !fullname || needs_libxml_start(ctxt, fullname, atts)) {
    xmlSAX2StartElement(ctx, fullname, atts);
    // The element libxml2 made goes where any other would.
    if (ctxt && ctxt->node && ctxt->nodeNr > static_cast<int>(MAX_DEPTH)) {
      xmlNode* el = ctxt->node;
      xmlUnlinkNode(el);
      xmlAddChild(ctxt->nodeTab[MAX_DEPTH - 2], el);
      if (DocMemory* m = tl_doc_memory) m->capped = true;
    }
    return;
  }
  xmlDoc* doc = ctxt->myDoc;
  xmlNode* parent = ctxt->node;
  // Past MAX_DEPTH open elements the new one goes into the element at the
  // last level but one, after what it holds, as browsers' parsers place
  // it: the tree stays at most MAX_DEPTH deep. The parse's stack still
  // opens it, so its text and its end tag stay its own.
  if (parent && ctxt->nodeNr >= static_cast<int>(MAX_DEPTH)) {
    parent = ctxt->nodeTab[MAX_DEPTH - 2];
    if (DocMemory* m = tl_doc_memory) m->capped = true;
  }
  xmlNode* el = xmlNewDocNodeEatName(doc, nullptr, copy_name(fullname), nullptr);
  if (!el) core::out_of_memory_exit();
  if (!doc->children) {
    xmlAddChild(reinterpret_cast<xmlNode*>(doc), el);
  } else if (!parent) {
    parent = doc->children;
  }
  ctxt->nodemem = -1;
  if (ctxt->linenumbers && ctxt->input)
    el->line = ctxt->input->line < 65535 ? static_cast<unsigned short>(ctxt->input->line) : 65535;
  if (nodePush(ctxt, el) < 0) {
    xmlUnlinkNode(el);
    xmlFreeNode(el);
    return;
  }
  if (parent) {
    if (parent->type == XML_ELEMENT_NODE) xmlAddChild(parent, el);
    else xmlAddSibling(parent, el);
  }
  if (atts)
    for (size_t i = 0; atts[i]; i += 2) add_plain_attribute(ctxt, atts[i], atts[i + 1]);
}

// htmlReadMemory's context, options and steps, with the handlers `set`
// puts on the context's copy of the HTML defaults (none when the context has
// no handlers of its own): the document, or null when no context was made.
template <class Set>
xmlDoc* parse_html_with(const char* bytes, int size, int options, Set set) {
  xmlInitParser();
  xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(bytes, size);
  if (!ctxt) return nullptr;
  htmlDefaultSAXHandlerInit();
  if (ctxt->sax) {
    std::memcpy(ctxt->sax, &htmlDefaultSAXHandler, sizeof(xmlSAXHandlerV1));
    set(ctxt);
  }
  htmlCtxtUseOptions(ctxt, options);
  ctxt->html = 1;
  htmlParseDocument(ctxt);
  xmlDoc* doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  if (ctxt->dictNames && doc && doc->dict == ctxt->dict) ctxt->dict = nullptr;
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// Whether the parse on this thread has reached the bound of its tree.
bool parse_cut() { return tl_doc_memory && tl_doc_memory->stopped; }

// HTML's default handlers (libxml2's SAX2 ones), made nothing once the tree
// is cut: no end tag closes an element of the tree (none was made after the
// cut), and comments, processing instructions and the text of scripts and
// styles are no text of the page.
void end_element(void* ctx, const xmlChar* name) {
  if (!parse_cut()) xmlSAX2EndElement(ctx, name);
}
// Text for an open element past MAX_DEPTH that later elements were placed
// after (at the same level, see start_element) goes after them, into the
// element at the level above: the page's texts stay in their order.
//
// libxml2 adds a text to the last text node of the element it goes into at
// the length and room it keeps of the text it added to last, which an end
// tag marks unknown (the element closed is last then, so no text is added
// to). Past MAX_DEPTH neither holds: the texts of two open elements go into
// one, and an element placed after an open one leaves that one's last text
// node last when it closes. The kept length may then be another node's and
// the room unknown, and the text would be written over the node's own or
// past the end of its memory. Such a text is appended at the node's own
// length instead.
void characters(void* ctx, const xmlChar* ch, int len) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  xmlNode* open = ctxt ? ctxt->node : nullptr;
  const bool after =
      open && open->next && ctxt->nodeNr >= static_cast<int>(MAX_DEPTH) && !parse_cut();
  if (after) ctxt->node = ctxt->nodeTab[MAX_DEPTH - 2];
  DocMemory* m = tl_doc_memory;
  xmlNode* into = ctxt ? ctxt->node : nullptr;
  if (m && into && into->last && (into->last != m->text || ctxt->nodemem < 0)) ctxt->nodemem = 0;
  xmlSAX2Characters(ctx, ch, len);
  if (m && into) m->text = into->last && into->last->type == XML_TEXT_NODE ? into->last : nullptr;
  if (after) ctxt->node = open;
}
void cdata_block(void* ctx, const xmlChar* value, int len) {
  if (!parse_cut()) xmlSAX2CDataBlock(ctx, value, len);
}
void comment(void* ctx, const xmlChar* value) {
  if (!parse_cut()) xmlSAX2Comment(ctx, value);
}
void processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (!parse_cut()) xmlSAX2ProcessingInstruction(ctx, target, data);
}

// htmlReadMemory with the handlers above, each in place of the default it
// wraps.
xmlDoc* read_html(const char* bytes, int size, int options) {
  return parse_html_with(bytes, size, options, [](xmlParserCtxt* ctxt) {
    xmlSAXHandler* h = ctxt->sax;
    h->startElement = start_element;
    if (h->endElement == xmlSAX2EndElement) h->endElement = end_element;
    if (h->characters == xmlSAX2Characters) h->characters = characters;
    if (h->cdataBlock == xmlSAX2CDataBlock) h->cdataBlock = cdata_block;
    if (h->comment == xmlSAX2Comment) h->comment = comment;
    if (h->processingInstruction == xmlSAX2ProcessingInstruction) h->processingInstruction = processing_instruction;
  });
}

// The options of every HTML parse. No depth limit (XML_PARSE_HUGE): without
// it the parser silently drops everything after the 256th nesting level.
constexpr int HTML_OPTIONS = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER |
                             HTML_PARSE_COMPACT | XML_PARSE_HUGE;

// UTF-8 as the parser reads it, as it stands and without a converter:
// faster, and the document's own charset declarations are ignored, as with
// any encoding given. A leading byte order mark is dropped. libxml2 would
// keep malformed sequences in the tree, so they are replaced by U+FFFD
// first. It also ends the document at a NUL byte, so each NUL becomes U+FFFD
// too, as an HTML5 parser reads it, and the rest of the page is kept. The
// text is `bytes` itself or, when repaired, held in `repaired`.
std::string_view utf8_for_parser(std::string_view bytes, std::string& repaired) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!well_formed_utf8(bytes)) {
    repaired = core::text::valid_utf8(bytes);
    bytes = repaired;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    std::string out;
    out.reserve(bytes.size() + 16);
    for (char c : bytes) {
      if (c == '\0') out += "\xEF\xBF\xBD";
      else out += c;
    }
    repaired = std::move(out);
    bytes = repaired;
  }
  return bytes;
}

}  // namespace

void keep_free_tree_memory(size_t bytes) { docmem::kept.store(bytes / docmem::BLOCK, std::memory_order_relaxed); }

void bound_tree_memory(size_t bytes) { docmem::bound.store(bytes, std::memory_order_relaxed); }
size_t tree_memory_bound() { return docmem::bound.load(std::memory_order_relaxed); }

void give_back_free_tree_memory() {
  std::lock_guard<std::mutex> lk(docmem::pool_mu);
  if (!docmem::pool_free || !docmem::pool_cold) return;
  for (char* b : *docmem::pool_free) {
    madvise(b, docmem::BLOCK, MADV_DONTNEED);
    docmem::pool_cold->push_back(b);
  }
  docmem::pool_free->clear();
}

// ---- Document ----

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->doc->_private = impl_.get();
}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::html(std::string_view bytes, std::string_view encoding) {
  init_library();
  std::string enc(encoding.empty() ? "UTF-8" : encoding);
  bool utf8 = enc == "UTF-8" || enc == "utf-8";
  if (!utf8) {
    xmlCharEncodingHandler* h = xmlFindCharEncodingHandler(enc.c_str());
    if (!h) throw core::Error("LookupError", "unknown encoding: " + enc);
    xmlCharEncCloseFunc(h);
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    throw core::Error("ParserError", "the document is too large to parse");
  }
  int opts = HTML_OPTIONS;
  const char* enc_arg = enc.c_str();
  std::string repaired;
  if (utf8) {
    bytes = utf8_for_parser(bytes, repaired);
    enc_arg = nullptr;
    opts |= HTML_PARSE_IGNORE_ENC;
  }
  // Again on the text the parser reads: a repair makes it longer.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    throw core::Error("ParserError", "the document is too large to parse");
  }
  auto impl = std::make_unique<Impl>();
  impl->memory = std::make_unique<DocMemory>();
  xmlDoc* d;
  {
    ParseMemory scope(*impl->memory);
    d = enc_arg ? htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, enc_arg, opts)
                : read_html(bytes.data(), static_cast<int>(bytes.size()), opts);
  }
  if (!d) throw core::Error("ParserError", "Document is empty");
  impl->doc.reset(d);
  if (!xmlDocGetRootElement(d)) throw core::Error("ParserError", "Document is empty");
  impl->html = true;
  impl->cut = impl->memory->stopped;
  impl->capped = impl->memory->capped;
  return Document(std::move(impl));
}

Document Document::xml(std::string_view bytes, XmlOptions opt) {
  init_library();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    throw core::Error("XMLSyntaxError", "the document is too large to parse");
  }
  std::unique_ptr<xmlParserCtxt, ParserFree> pc(xmlNewParserCtxt());
  if (!pc) core::out_of_memory();
  // Never XML_PARSE_NOENT or XML_PARSE_DTDLOAD: no entity substitution, no
  // outside DTD, nothing from the network.
  int opts = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (opt.recover) opts |= XML_PARSE_RECOVER;
  xmlDoc* d = xmlCtxtReadMemory(pc.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                nullptr, opts);
  std::unique_ptr<xmlDoc, DocFree> doc(d);
  auto fail = [&]() -> core::Error {
    std::string m = pc->lastError.message ? pc->lastError.message : "Document is empty";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    if (pc->lastError.line > 0) m += ", line " + std::to_string(pc->lastError.line);
    return core::Error("XMLSyntaxError", m);
  };
  if (!d || (!opt.recover && !pc->wellFormed)) throw fail();
  if (!xmlDocGetRootElement(d)) throw fail();
  auto impl = std::make_unique<Impl>();
  impl->doc = std::move(doc);
  impl->html = false;
  return Document(std::move(impl));
}

Node Document::root() const { return Node(xmlDocGetRootElement(impl_->doc.get())); }
bool Document::is_html() const { return impl_->html; }

bool cut_at_bound(const Document& doc) {
  const Document::Impl* im = impl_of(doc.root().raw());
  return im && im->cut;
}

bool depth_capped(const Document& doc) {
  const Document::Impl* im = impl_of(doc.root().raw());
  return im && im->capped;
}

std::string Document::markup() const {
  xmlChar* buf = nullptr;
  int size = 0;
  if (impl_->html) htmlDocDumpMemoryFormat(impl_->doc.get(), &buf, &size, 0);
  else xmlDocDumpMemory(impl_->doc.get(), &buf, &size);
  std::string out = buf ? std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(size)) : std::string();
  xmlFree(buf);
  return out;
}

void Document::register_ns(std::string prefix, std::string uri) {
  if (impl_->ctx) {
    xmlXPathRegisterNs(impl_->ctx.get(), reinterpret_cast<const xmlChar*>(prefix.c_str()),
                       reinterpret_cast<const xmlChar*>(uri.c_str()));
  }
  impl_->ns.emplace_back(std::move(prefix), std::move(uri));
}

XPathValue Document::eval(std::string_view expr) const {
  return evaluate(reinterpret_cast<xmlNode*>(impl_->doc.get()), nullptr, expr);
}
std::vector<Node> Document::xpath(std::string_view expr) const {
  return xpath_memo(expr, [&] { return to_nodes(eval(expr), expr); });
}
std::vector<std::string> Document::xpath_strings(std::string_view expr) const {
  if (auto it = impl_->memo.find(expr); it != impl_->memo.end()) {
    XPathValue v;
    v.nodes = it->second;
    return to_strings(v);
  }
  XPathValue v = eval(expr);
  if (v.type == XPathValue::Type::nodes) impl_->memo.emplace(std::string(expr), v.nodes);
  return to_strings(v);
}
std::vector<Node> Document::xpath_memo(std::string_view expr,
                                       const std::function<std::vector<Node>()>& walk) const {
  // Found by the expression's text as given: a key is made only for a new
  // expression.
  if (auto it = impl_->memo.find(expr); it != impl_->memo.end()) return it->second;
  std::vector<Node> nodes = walk();
  impl_->memo.emplace(std::string(expr), nodes);
  return nodes;
}
std::vector<Node> Document::select(std::string_view css) const {
  return xpath(css_to_xpath(css, impl_->html));
}

// ---- XPath ----

namespace {

bool name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

size_t skip_space(std::string_view e, size_t i) {
  while (i < e.size() && (e[i] == ' ' || e[i] == '\t' || e[i] == '\n' || e[i] == '\r')) ++i;
  return i;
}

// The end of the string literal that starts at i (the index after its
// closing quote; the end of e when it is not closed).
size_t literal_end(std::string_view e, size_t i) {
  size_t q = e.find(e[i], i + 1);
  return q == std::string_view::npos ? e.size() : q + 1;
}

// The functions a predicate may call while its value stays a boolean, a
// string or a node set (never a number, which would make it positional).
bool not_numeric_function(std::string_view f) {
  static constexpr std::string_view OK[] = {
      "not",      "contains",  "starts-with", "translate",  "normalize-space", "string",
      "concat",   "substring", "substring-before", "substring-after", "boolean", "true",
      "false",    "lang",      "local-name",  "name",       "namespace-uri",   "text",
      "node",     "comment",   "re:test",     "id"};
  for (auto ok : OK)
    if (f == ok) return true;
  return false;
}

// Whether the predicate text p (without its brackets) can never select by
// position: no number literal, variable, arithmetic or function whose value
// may be a number. Anything unsure counts as positional.
bool plainly_boolean(std::string_view p) {
  char prev = '[';  // the last character that is not white space
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '\'' || c == '"') {
      i = literal_end(p, i);
      prev = '\'';
      continue;
    }
    if (c >= '0' && c <= '9') return false;
    // Names are read whole below, so a "-" here is a minus.
    if (c == '$' || c == '+' || c == '-') return false;
    if (c == '*' && (name_char(prev) || prev == ')' || prev == ']' || prev == '\'' )) return false;
    if (name_start(c)) {
      size_t j = i;
      while (j < p.size() && (name_char(p[j]) || (p[j] == ':' && j + 1 < p.size() && p[j + 1] != ':'))) ++j;
      std::string_view word = p.substr(i, j - i);
      const size_t k = skip_space(p, j);
      const bool axis = k + 1 < p.size() && p[k] == ':' && p[k + 1] == ':';
      const bool call = k < p.size() && p[k] == '(';
      if (call && !not_numeric_function(word)) return false;
      // "div" and "mod" after an operand are operators.
      if (!axis && !call && (word == "div" || word == "mod") && prev != '/' && prev != '@' && prev != '[' &&
          prev != '(' && prev != '|' && prev != ',')
        return false;
      prev = p[j - 1];
      i = j;
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') prev = c;
    ++i;
  }
  return true;
}

}  // namespace

std::string descendant_steps(std::string_view e) {
  std::string out;
  out.reserve(e.size() + 32);
  size_t i = 0;
  while (i < e.size()) {
    const char c = e[i];
    if (c == '\'' || c == '"') {
      const size_t end = literal_end(e, i);
      out.append(e.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != '/' || i + 1 >= e.size() || e[i + 1] != '/') {
      out += c;
      ++i;
      continue;
    }
    // "//" then a name test: "*", "name", "prefix:name" or "prefix:*".
    size_t j = skip_space(e, i + 2);
    size_t t = j;
    if (t < e.size() && e[t] == '*') {
      ++t;
    } else if (t < e.size() && name_start(e[t])) {
      while (t < e.size() && name_char(e[t])) ++t;
      if (t + 1 < e.size() && e[t] == ':' && e[t + 1] != ':') {
        ++t;
        if (t < e.size() && e[t] == '*') ++t;
        else
          while (t < e.size() && name_char(e[t])) ++t;
      }
    }
    bool ok = t > j;
    size_t k = skip_space(e, t);
    // An axis ("//ancestor::x") or a node-type test ("//text()") stays.
    if (ok && k < e.size() && (e[k] == '(' || (e[k] == ':' && k + 1 < e.size() && e[k + 1] == ':'))) ok = false;
    // Every predicate of the step must be one that never selects by
    // position: "//li[1]" is each list's first item, "/descendant::li[1]"
    // only the page's first.
    while (ok && k < e.size() && e[k] == '[') {
      size_t depth = 0, m = k;
      for (; m < e.size(); ++m) {
        if (e[m] == '\'' || e[m] == '"') {
          m = literal_end(e, m) - 1;
          continue;
        }
        if (e[m] == '[') ++depth;
        if (e[m] == ']' && --depth == 0) break;
      }
      if (m >= e.size() || !plainly_boolean(e.substr(k + 1, m - k - 1))) ok = false;
      k = skip_space(e, m + 1);
    }
    if (ok) {
      out += "/descendant::";
      i = j;
    } else {
      out += "//";
      i += 2;
    }
  }
  return out;
}

std::string full_depth_xpath(std::string_view expr) { return "(" + descendant_steps(expr) + ")"; }

XPath::XPath(std::string_view expr) : expr_(expr) {
  init_library();
  std::unique_ptr<xmlXPathContext, CtxtFree> ctx(xmlXPathNewContext(nullptr));
  if (!ctx) core::out_of_memory();
  std::string err;
  ctx->userData = &err;
  ctx->error = collect_error;
  const std::string full = full_depth_xpath(expr_);
  comp_ = xmlXPathCtxtCompile(ctx.get(), reinterpret_cast<const xmlChar*>(full.c_str()));
  if (!comp_) {
    throw core::Error("XPathSyntaxError",
                      (err.empty() ? std::string("invalid XPath expression") : err) + ": " + expr_);
  }
}
XPath::XPath(XPath&& o) noexcept : expr_(std::move(o.expr_)), comp_(o.comp_) { o.comp_ = nullptr; }
XPath& XPath::operator=(XPath&& o) noexcept {
  if (this != &o) {
    if (comp_) xmlXPathFreeCompExpr(comp_);
    expr_ = std::move(o.expr_);
    comp_ = o.comp_;
    o.comp_ = nullptr;
  }
  return *this;
}
XPath::~XPath() {
  if (comp_) xmlXPathFreeCompExpr(comp_);
}

XPathValue XPath::eval(Node context) const {
  if (!comp_) throw core::Error("XPathEvalError", "XPath used after a move");
  return evaluate(context.raw(), comp_, expr_);
}
std::vector<Node> XPath::nodes(Node context) const { return to_nodes(eval(context), expr_); }
std::vector<std::string> XPath::strings(Node context) const { return to_strings(eval(context)); }

// ---- the element tree of an HTML parse ----

std::string_view ElementTree::Node::tag() const {
  return t_ ? std::string_view(t_->names_[t_->els_[static_cast<size_t>(i_)].tag]) : std::string_view();
}

std::optional<std::string> ElementTree::Node::get(std::string_view name) const {
  if (!t_) return std::nullopt;
  const El& e = t_->els_[static_cast<size_t>(i_)];
  for (uint32_t k = e.attrs; k < e.attrs_end; ++k)
    if (t_->attrs_[k].first == name) return t_->attrs_[k].second;
  return std::nullopt;
}

ElementTree::Children ElementTree::Node::children() const {
  return Children(t_, t_ ? t_->els_[static_cast<size_t>(i_)].first : -1);
}

ElementTree::Node ElementTree::Node::find(std::string_view tag) const {
  for (Node c : children())
    if (c.tag() == tag) return c;
  return Node();
}

// The handlers of an element-tree parse: they place each element where the
// start-tag handler above (and libxml2's end-tag handler, which only pops
// the parse's node stack) would place it, keeping the parse's node stack
// themselves, so that libxml2 makes no node for an element, a text or an
// attribute. The parse's names decide the structure (the implied elements,
// the closing of open ones); its one look at the tree (whether blank text is
// kept) is taken only inside elements where text implies no element, so it
// changes where text goes, never the elements.
struct ElementTree::Builder {
  ElementTree t;
  std::string_view attributes_of;
  std::unordered_map<const xmlChar*, uint32_t> name_of;  // the parse's interned names
  std::vector<int32_t> open;                             // the parse's node stack
  bool started = false;                                  // an element has started
  bool whole = false;                                    // the whole tree must be built instead
  xmlSAXHandler defaults{};

  static Builder& of(void* ctx) { return *static_cast<Builder*>(static_cast<xmlParserCtxt*>(ctx)->_private); }

  bool placed() const { return !t.top_.empty(); }

  void stop(xmlParserCtxt* ctxt) {
    whole = true;
    xmlStopParser(ctxt);
  }

  void append(int32_t parent, int32_t child) {
    El& p = t.els_[static_cast<size_t>(parent)];
    if (p.last < 0) p.first = child;
    else t.els_[static_cast<size_t>(p.last)].next = child;
    p.last = child;
  }

  void start(xmlParserCtxt* ctxt, const xmlChar* name, const xmlChar** atts) {
    started = true;
    auto [it, fresh] = name_of.try_emplace(name, static_cast<uint32_t>(t.names_.size()));
    if (fresh) t.names_.emplace_back(reinterpret_cast<const char*>(name));
    const auto i = static_cast<int32_t>(t.els_.size());
    El& e = t.els_.emplace_back();
    e.tag = it->second;
    if (atts && t.names_[e.tag] == attributes_of) {
      e.attrs = static_cast<uint32_t>(t.attrs_.size());
      for (size_t k = 0; atts[k]; k += 2) {
        const char* att = reinterpret_cast<const char*>(atts[k]);
        const xmlChar* value = atts[k + 1];
        // A value-less attribute: its name as its value when it is a
        // boolean one, else no text.
        if (!value && htmlIsBooleanAttr(atts[k])) value = atts[k];
        t.attrs_.emplace_back(att, value ? reinterpret_cast<const char*>(value) : "");
      }
      e.attrs_end = static_cast<uint32_t>(t.attrs_.size());
    }
    // Without an open element the parent is the document's first child: when
    // there is none the element becomes it; an element there (the document
    // element) takes the new one as its last child; any other node (the
    // document type, a comment before the document element) gets it as a
    // sibling. This parse adds no element to the document, so its first
    // child is an element exactly when it has none and an element started.
    if (open.empty()) {
      if (!ctxt->myDoc->children && !t.top_.empty()) append(t.top_.front(), i);
      else t.top_.push_back(i);
    } else if (open.size() >= MAX_DEPTH) {
      // As the document's parse places it: at the last level but one.
      append(open[MAX_DEPTH - 2], i);
    } else {
      append(open.back(), i);
    }
    open.push_back(i);
  }

  static void on_start(void* ctx, const xmlChar* name, const xmlChar** atts) {
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    Builder& b = of(ctx);
    if (b.whole) return;
    if (!name || needs_libxml_start(ctxt, name, atts)) {
      b.stop(ctxt);
      return;
    }
    try {
      if (drop_deepest_open(ctxt, static_cast<int>(b.open.size()))) b.open.pop_back();
      b.start(ctxt, name, atts);
    } catch (...) {  // nothing may pass through the C parser: the full parse will meet it again
      b.stop(ctxt);
    }
  }
  static void on_end(void* ctx, const xmlChar*) {
    Builder& b = of(ctx);
    if (!b.open.empty()) b.open.pop_back();
  }
  static void on_text(void*, const xmlChar*, int) {}
  // Nodes before the first element go where the tree has them (they decide
  // where the elements after the document element go); later ones matter
  // to no element.
  static void on_comment(void* ctx, const xmlChar* value) {
    Builder& b = of(ctx);
    if (!b.started && b.defaults.comment) b.defaults.comment(ctx, value);
  }
  static void on_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
    Builder& b = of(ctx);
    if (!b.started && b.defaults.processingInstruction) b.defaults.processingInstruction(ctx, target, data);
  }
};

std::optional<ElementTree> element_tree(std::string_view bytes, std::string_view attributes_of) {
  init_library();
  std::string repaired;
  bytes = utf8_for_parser(bytes, repaired);
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  ElementTree::Builder b;
  b.attributes_of = attributes_of;
  // The parse's small allocations (the attribute values it reads) are cut
  // from memory of its own, as a document's are, and go back at once when
  // it is done: everything it made is freed within the scope.
  DocMemory memory;
  ParseMemory scope(memory);
  // As read_html: the same context, options and steps, other handlers.
  bool handled = false;
  xmlDoc* doc = parse_html_with(bytes.data(), static_cast<int>(bytes.size()), HTML_OPTIONS | HTML_PARSE_IGNORE_ENC,
                                [&b, &handled](xmlParserCtxt* ctxt) {
                                  handled = true;
                                  std::memcpy(&b.defaults, &htmlDefaultSAXHandler, sizeof(xmlSAXHandlerV1));
                                  ctxt->sax->startElement = ElementTree::Builder::on_start;
                                  ctxt->sax->endElement = ElementTree::Builder::on_end;
                                  ctxt->sax->characters = ElementTree::Builder::on_text;
                                  ctxt->sax->ignorableWhitespace = ElementTree::Builder::on_text;
                                  ctxt->sax->cdataBlock = ElementTree::Builder::on_text;
                                  ctxt->sax->comment = ElementTree::Builder::on_comment;
                                  ctxt->sax->processingInstruction = ElementTree::Builder::on_pi;
                                  ctxt->_private = &b;
                                });
  if (doc) xmlFreeDoc(doc);
  if (!handled || b.whole || !doc || !b.placed()) return std::nullopt;
  return std::move(b.t);
}

}  // namespace core::html
