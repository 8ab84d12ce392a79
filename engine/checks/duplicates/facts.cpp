// The page facts of one indexable page, computed once in the page pass.
#include <algorithm>

#include "checks/duplicates/duplicates.h"

namespace checks::duplicates {

namespace tx = core::text;

namespace {

using ListFn = std::vector<std::string> (*)(const base::Document&);

// The first text the document lists for the element, trimmed; without a
// document the response record's field.
std::string field(base::Crawl& c, const std::string& u, const base::Document* d, std::string_view base::Resp::*k,
                  ListFn fn) {
  if (d) {
    auto v = fn(*d);
    return v.empty() ? std::string() : tx::strip(v[0]);
  }
  const auto r = c.resp(u);
  return r ? tx::strip((*r).*k) : std::string();
}

// A word in lower case: ASCII words without the Unicode case machinery.
void append_lower(std::vector<std::string>& out, std::string_view w) {
  bool ascii = true;
  for (char ch : w)
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  out.push_back(ascii ? tx::ascii_lower(w) : tx::lower(w));
}

}  // namespace

Facts page_facts(base::Crawl& c, const std::string& u, const base::Document* d) {
  Facts f;
  f.set_heads(field(c, u, d, &base::Resp::title, base::titles), field(c, u, d, &base::Resp::description, base::descs),
              field(c, u, d, &base::Resp::h1, base::h1s));
  if (!d) return f;
  f.parsed = true;
  for (const auto& el : base::xpath(*d, "//h2")) {
    std::string t = base::text(el);
    if (!t.empty()) f.h2.push_back(tx::lower(t));
  }
  f.h2.fit();
  // The body of the page the pass is on, read in place; else a copy.
  const std::string* raw = nullptr;
  std::optional<std::string> own;
  if (base::PageView* v = base::ViewScope::active(); v && &v->crawl() == &c && v->url() == u) {
    if (v->raw()) raw = &*v->raw();
  } else if ((own = c.raw(u))) {
    raw = &*own;
  }
  if (raw && !raw->empty()) f.tech = tech_fingerprint(*raw, u);
  const auto kept_text = base::main_text(*d);
  const std::string& t = *kept_text;
  // The rendered tree's text when the crawl rendered the page.
  const base::Document* rd = d;
  base::DocPtr r;
  if (c.rendered().contains(u))
    if ((r = c.rendered_here(u))) rd = r.get();
  const auto kept_rt = rd == d ? kept_text : base::main_text(*rd);
  const std::string& rt = *kept_rt;
  f.shtext = text_fingerprint(t);
  f.text = &rt == &t ? f.shtext : text_fingerprint(rt);
  f.words = base::main_word_count(*rd) > 0;
  const std::vector<uint32_t> all = text_shingles(t);
  if (!all.empty()) {
    f.has_shingles = true;
    f.shingle_count = static_cast<uint32_t>(all.size());
    f.sketch.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(K, all.size())));
  }
  return f;
}

std::vector<uint32_t> text_shingles(std::string_view text) {
  std::vector<std::string> w;
  base::for_each_word(text, [&](std::string_view x) { append_lower(w, x); });
  if (w.size() < SHINGLE_MIN_WORDS) return {};
  return shingle_set(w);
}

ShinglesFn body_shingles(base::Crawl& c) {
  return [cp = &c](const std::string& u) {
    std::vector<uint32_t> s;
    if (base::DocPtr d = cp->doc(u)) s = text_shingles(*base::main_text(*d));
    cp->drop(u);
    return s;
  };
}

}  // namespace checks::duplicates
