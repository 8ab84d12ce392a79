// The page facts of one indexable page, computed once in the page pass.
#include <algorithm>

#include "checks/duplicates/duplicates.h"

namespace checks::duplicates {

namespace tx = core::text;

namespace {

using ListFn = std::vector<std::string> (*)(const base::Document&);

// The first text the document lists for the element, trimmed; without a
// document the response record's field.
std::string field(const base::Resp* rec, const base::Document* d, std::string_view base::Resp::*k, ListFn fn) {
  // With a document, an empty list gives an empty text and the record is not consulted, so a
  // stored title never stands in for one the page lacks.
  if (d) {
    auto v = fn(*d);
    return v.empty() ? std::string() : tx::strip(v[0]);
  }
  return rec ? tx::strip(rec->*k) : std::string();
}

// The order sets the bit numbers of Facts::owned and must match the order of the texts in
// set_heads and heads.
constexpr std::string_view base::Resp::*HEAD_FIELDS[3] = {&base::Resp::title, &base::Resp::description,
                                                          &base::Resp::h1};

}  // namespace

std::string_view record_head(const base::Resp* rec, size_t i) { return rec ? stripped(rec->*HEAD_FIELDS[i]) : ""; }

// Keeps just the texts that differ from the record's trimmed ones. With title "HOME" against a
// stored "Home" and the other two equal, owned is 0b001 and own holds "HOME" alone. Reading back
// needs the same record, since an unowned head is taken from it.
void Facts::set_heads(std::string_view title, std::string_view description, std::string_view h1,
                      const base::Resp* rec) {
  own = PackedTexts();
  owned = 0;
  const std::string_view v[3] = {title, description, h1};
  for (size_t i = 0; i < 3; ++i)
    if (v[i] != record_head(rec, i)) {
      owned |= uint8_t(1u << i);
      own.push_back(v[i]);
    }
  own.fit();
}

Heads Facts::heads(const base::Resp* rec) const {
  std::string_view v[3];
  auto it = own.begin();
  // The iterator moves on set bits only: for owned 0b101, own's first text is the title and its
  // second the H1.
  for (size_t i = 0; i < 3; ++i) v[i] = (owned >> i) & 1u ? *it++ : record_head(rec, i);
  return {v[0], v[1], v[2]};
}

std::string_view stripped(std::string_view s) {
  // As core::text::strip: Unicode white space off both ends, code point by
  // code point from the left.
  auto at = [&](size_t i, size_t& len) -> char32_t {
    const auto b = static_cast<unsigned char>(s[i]);
    len = 1;
    return b < 0x80 ? b : tx::decode_one(s, i, len);
  };
  size_t i = 0, len = 0;
  while (i < s.size() && tx::is_space(at(i, len))) i += len;
  // The end moves past non-space characters only, so inner white space stays: "  a b  " gives i =
  // 2 and end = 5. Text that is all white space leaves end at i, an empty view.
  size_t end = i;
  for (size_t j = i; j < s.size(); j += len)
    if (!tx::is_space(at(j, len))) end = j + len;
  return s.substr(i, end - i);
}

// Fits facts set without a record, where an unowned head can only have been empty.
Heads own_heads(const std::string&, const FactsRow& f) { return f.heads(nullptr); }

HeadsFn record_heads(base::Crawl& c) {
  return [cp = &c](const std::string& u, const FactsRow& f) {
    const auto rec = cp->resp(u);
    return f.heads(rec ? &*rec : nullptr);
  };
}

Facts page_facts(base::Crawl& c, const std::string& u, const base::Document* d, H2Book* book) {
  Facts f;
  const auto rec = c.resp(u);
  const base::Resp* rp = rec ? &*rec : nullptr;
  f.set_heads(field(rp, d, &base::Resp::title, base::titles), field(rp, d, &base::Resp::description, base::descs),
              field(rp, d, &base::Resp::h1, base::h1s), rp);
  if (!d) return f;
  f.parsed = true;
  const std::vector<std::string> h2 = h2_texts(*d);
  f.h2.reserve(h2.size());
  // Without a book each heading counts as a first sighting, repeats included.
  for (const auto& t : h2) f.h2.push_back(book ? book->note(t) : H2Book::unchecked(t));
  const auto kept_text = base::main_text(*d);
  const std::string& t = *kept_text;
  // The rendered tree's text when the crawl rendered the page.
  const base::Document* rd = d;
  // Holds the rendered document while rd points into it; if none comes back, rd stays on the raw
  // one.
  base::DocPtr r;
  if (c.rendered().contains(u))
    if ((r = c.rendered_here(u))) rd = r.get();
  const auto kept_rt = rd == d ? kept_text : base::main_text(*rd);
  const std::string& rt = *kept_rt;
  f.text = text_fingerprint(rt);
  f.words = base::main_word_count(*rd) > 0;
  // Sketched from the raw text, as body_shingles reads it, so the two agree for a rendered page.
  TextSketch sk = text_sketch(t);
  if (sk.count) {
    f.has_shingles = true;
    f.shingle_count = sk.count;
    f.sketch = std::move(sk.smallest);
  }
  return f;
}

TechFn body_tech(base::Crawl& c) {
  return [cp = &c](const std::string& u) -> std::optional<tx::Sha1> {
    std::optional<std::string> own;
    const auto& raw = cp->body_of(u, own);  // the view's own, not a copy
    if (!raw || raw->empty()) return std::nullopt;
    return tech_fingerprint(*raw, u);
  };
}

ShinglesFn body_shingles(base::Crawl& c) {
  return [cp = &c](const std::string& u) {
    Shingled s;
    if (base::DocPtr d = cp->doc(u)) {
      const auto t = base::main_text(*d);
      s.set = text_shingles(*t);
      s.text = text_fingerprint(*t);
    }
    // Runs after d has gone out of scope, and for a page without a document too.
    cp->drop(u);
    return s;
  };
}

}  // namespace checks::duplicates
