/*
 * Computes the facts of a page's document on first request and keeps them for later callers. A
 * Facts object picks its store once, when it is built: the raw or rendered slot in the page's
 * view, or its own member when the document is neither. Its getters then fill the empty fields of
 * that store. Call rendered() before building a Facts on the rendered document, since that call
 * records the tree by which the shared slot is recognised.
 */
#include "checks/page_signals/facts.h"

#include "checks/page_signals/page_signals.h"
#include "core/text.h"

namespace checks::page_signals {

namespace {

PageFacts& page_facts(base::PageView& v) {
  return v.cache<PageFacts>("page_signals", [] { return PageFacts{}; });
}

PageFacts* page_facts(base::Crawl& c, const std::string& u) {
  auto id = c.id_of(u);
  if (!id) return nullptr;
  return &page_facts(c.view(*id));
}

// Documents are matched by address, so an equal tree parsed a second time gets null here.
DocFacts* shared_facts(base::Crawl& c, const std::string& u, const base::Document& d) {
  // The page's view found once for both of its documents.
  auto id = c.id_of(u);
  if (!id) return nullptr;
  base::PageView& v = c.view(*id);
  PageFacts& pf = page_facts(v);
  if (v.doc().get() == &d) return &pf.raw;
  if (pf.rendered_doc && pf.rendered_doc->get() == &d) return &pf.rendered;
  return nullptr;
}

}  // namespace

// f_ may point into own_, so a memberwise copy would point into the object it was copied from. The
// document is held by reference and must outlive this object.
Facts::Facts(base::Crawl& c, const std::string& u, const base::Document& d) : d_(d) {
  f_ = shared_facts(c, u, d);
  if (!f_) f_ = &own_;
}

const std::string& Facts::all() {
  if (!f_->all) f_->all = base::visible_text(d_);
  return *f_->all;
}

const std::string& Facts::main() {
  if (!f_->main) f_->main = base::main_text(d_);
  return *f_->main;
}

size_t Facts::all_words() {
  if (!f_->all_words) f_->all_words = base::visible_word_count(d_);
  return *f_->all_words;
}

// The scan leaves all_words unset, so a later all_words() still counts.
bool Facts::any_word() {
  if (f_->all_words) return *f_->all_words > 0;
  // A word starts at the first word character of the text read as
  // base::word_count reads it, so the text holds a word exactly when one is
  // found.
  const std::string& t = all();
  for (size_t i = 0, len = 1; i < t.size(); i += len) {
    const auto b = static_cast<unsigned char>(t[i]);
    len = 1;
    const char32_t c = b < 0x80 ? b : core::text::decode_one(t, i, len);
    if (base::word_char(c)) return true;
  }
  return false;
}

size_t Facts::main_words() {
  if (!f_->main_words) f_->main_words = base::main_word_count(d_);
  return *f_->main_words;
}

bool Facts::all_unspaced() {
  if (!f_->all_unspaced) f_->all_unspaced = visible_unspaced(d_);
  return *f_->all_unspaced;
}

bool Facts::all_english() {
  if (!f_->all_english) f_->all_english = english_text(all());
  return *f_->all_english;
}

// The outer optional says whether the score was computed, the inner one whether there is a score.
// A text too short to score is thus remembered and not measured again.
std::optional<double> Facts::main_flesch() {
  if (!f_->main_flesch) f_->main_flesch = page_signals::main_flesch(d_);
  return *f_->main_flesch;
}

const std::vector<std::string>& Facts::titles() {
  if (!f_->titles) f_->titles = base::titles(d_);
  return *f_->titles;
}

const std::vector<std::string>& Facts::descs() {
  if (!f_->descs) f_->descs = base::descs(d_);
  return *f_->descs;
}

const std::vector<std::string>& Facts::h1s() {
  if (!f_->h1s) f_->h1s = base::h1s(d_);
  return *f_->h1s;
}

const Social& Facts::social() {
  if (!f_->social) f_->social = social_of(d_);
  return *f_->social;
}

Social social_of(const base::Document& d) {
  Social out;
  // A list's name matches as base::prop and base::meta match it: the
  // attribute trimmed and in lower case.
  auto add = [](base::Node m, std::string_view attr, const auto& names, auto& lists) {
    const auto v = m.attr(attr);
    if (!v) return;
    const std::string key = core::text::lower(core::text::strip(*v));
    // names and lists run in parallel, so the index of the name is the index of its list. A meta
    // without content adds an empty string.
    for (size_t i = 0; i < names.size(); ++i)
      if (key == names[i]) lists[i].push_back(core::text::strip(m.attr("content").value_or("")));
  };
  for (base::Node m : base::tagged(d, "meta")) {
    add(m, "property", OG_PROPS, out.og);
    add(m, "name", X_NAMES, out.x);
  }
  return out;
}

const base::Document* rendered(base::Crawl& c, const std::string& u) {
  if (!c.rendered().contains(u)) return nullptr;
  PageFacts* pf = page_facts(c, u);
  if (!pf) return nullptr;
  // Stored even if the pointer is null, so the crawl is asked once for as long as the view keeps
  // these facts.
  if (!pf->rendered_doc) pf->rendered_doc = c.rendered_here(u);
  return pf->rendered_doc->get();
}

}  // namespace checks::page_signals
