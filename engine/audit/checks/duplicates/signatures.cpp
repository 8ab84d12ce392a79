// Page signatures: the technical fingerprint of raw HTML, the text
// fingerprint and the shingle set of a main text.
#include <algorithm>
#include <cstring>
#include <optional>

#include "checks/duplicates/duplicates.h"
#include "core/regex.h"
#include "core/url.h"

namespace checks::duplicates {

namespace tx = core::text;

namespace {

// Canonical link tags, og:url meta tags and nonce attributes (with the one
// white-space byte before them), over bytes, ASCII case ignored.
const core::regex::Regex& url_bytes() {
  static const core::regex::Regex re(
      R"(<link\b[^>]*\brel\s*=\s*[\"']?canonical\b[^>]*>|<meta\b[^>]*\bproperty\s*=\s*[\"']?og:url\b[^>]*>|\snonce\s*=\s*(?:\"[^\"]*\"|'[^']*'|[^\s>]+))",
      core::regex::BYTES | core::regex::IGNORECASE);
  return re;
}

std::string escape_slashes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char ch : s) {
    if (ch == '/') out += '\\';
    out += ch;
  }
  return out;
}

// The first place of needle in hay at or after from (npos when none):
// glibc's memmem skips ahead where std::string::find tries every place
// its first byte occurs, and in HTML a path's '/' occurs everywhere.
size_t find_from(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string::npos;
  const void* at = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - hay.data()) : std::string::npos;
}

// Removes every occurrence of form from bytes, ASCII case ignored, left to
// right, occurrences not overlapping. low is bytes in ASCII lower case and
// is kept so (lower-casing keeps every byte in place).
void remove_all(std::string& bytes, std::string& low, std::string_view form) {
  const std::string lowf = tx::ascii_lower(form);
  size_t at = find_from(low, lowf, 0);
  if (at == std::string::npos) return;
  // Keeps the runs between occurrences, moved down in place (to <= from).
  size_t to = 0, from = 0;
  auto keep = [&](size_t n) {
    std::copy(bytes.begin() + from, bytes.begin() + from + n, bytes.begin() + to);
    std::copy(low.begin() + from, low.begin() + from + n, low.begin() + to);
    to += n;
  };
  while (at != std::string::npos) {
    keep(at - from);
    from = at + lowf.size();
    at = find_from(low, lowf, from);
  }
  keep(bytes.size() - from);
  bytes.resize(to);
  low.resize(to);
}

}  // namespace

namespace {

// Removes every written form of u from bytes (low: bytes in ASCII lower
// case, kept so), longest form first.
void own_forms_out(std::string& bytes, std::string& low, std::string_view u) {
  std::vector<std::string> forms{std::string(u), escape_slashes(u)};
  if (auto p = core::url::split(u); p && tx::length(p->path) >= 2) {
    std::string rel = p->path;
    if (p->query && !p->query->empty()) rel += "?" + *p->query;
    if (p->fragment && !p->fragment->empty()) rel += "#" + *p->fragment;
    forms.push_back(rel);
    forms.push_back(p->path);
    forms.push_back(escape_slashes(p->path));
    forms.push_back(tx::percent_encode(p->path, "/%"));
  }
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  forms.erase(std::remove(forms.begin(), forms.end(), std::string()), forms.end());
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return tx::length(a) > tx::length(b); });
  for (const auto& f : forms) remove_all(bytes, low, f);
}

// The matches of url_bytes in raw, left to right and not overlapping, as
// (start, end). Each of its three branches opens with "<link", "<meta" or a
// blank before "nonce" in some ASCII case, so the pattern is tried anchored
// only where low (raw in ASCII lower case) holds one of those words,
// instead of at every '<' and every blank.
std::vector<std::pair<size_t, size_t>> url_spans(std::string_view raw, std::string_view low) {
  std::vector<size_t> at;
  for (std::string_view w : {std::string_view("<link"), std::string_view("<meta")})
    for (size_t i = find_from(low, w, 0); i != std::string::npos; i = find_from(low, w, i + 1)) at.push_back(i);
  for (size_t i = find_from(low, "nonce", 1); i != std::string::npos; i = find_from(low, "nonce", i + 1))
    at.push_back(i - 1);
  std::sort(at.begin(), at.end());
  std::vector<std::pair<size_t, size_t>> out;
  size_t from = 0;
  for (size_t q : at) {
    if (q < from) continue;
    if (auto m = url_bytes().match(raw, q)) {
      out.emplace_back(q, static_cast<size_t>(m->end()));
      from = std::max(static_cast<size_t>(m->end()), q + 1);
    }
  }
  return out;
}

}  // namespace

std::string own_url_out(std::string_view raw, std::string_view u) {
  std::string out(raw), low = tx::ascii_lower(raw);
  own_forms_out(out, low, u);
  return out;
}

tx::Sha1 tech_fingerprint(std::string_view raw, std::string_view u) {
  // The raw body without the url_bytes matches, and its lower-case form
  // for the address forms (lowering keeps every byte in place, so the
  // same spans come out of both).
  const std::string whole_low = tx::ascii_lower(raw);
  std::string out, low;
  out.reserve(raw.size());
  low.reserve(raw.size());
  size_t last = 0;
  for (const auto& [b, e] : url_spans(raw, whole_low)) {
    out.append(raw.substr(last, b - last));
    low.append(std::string_view(whole_low).substr(last, b - last));
    last = e;
  }
  out.append(raw.substr(last));
  low.append(std::string_view(whole_low).substr(last));
  own_forms_out(out, low, u);
  return tx::sha1(out);
}

tx::Sha1 text_fingerprint(std::string_view text) { return tx::sha1(tx::lower(text)); }

namespace {

// Words joined by single spaces, with where each word starts: a run of
// words is then one piece of the text, hashed where it lies.
struct Joined {
  std::string text;  // the words in text[0, len); the rest is room
  size_t len = 0;
  std::vector<uint32_t> starts;
  std::string_view view() const { return {text.data(), len}; }
  // Where n more bytes go (written, then counted in len).
  char* room(size_t n) {
    if (len + n > text.size()) text.resize(std::max(text.size() * 2, len + n));
    return text.data() + len;
  }
  void add(std::string_view lowered) {
    open();
    std::memcpy(room(lowered.size()), lowered.data(), lowered.size());
    len += lowered.size();
  }
  // Starts the next word (its bytes are appended after).
  void open() {
    if (!starts.empty()) {
      *room(1) = ' ';
      ++len;
    }
    starts.push_back(static_cast<uint32_t>(len));
  }
};

// Sorts v ascending and drops repeats. A page's set has hundreds to
// thousands of values spread evenly (they are checksums), so four passes of
// counting on one byte each beat comparison sorting; short sets sort
// directly.
void sort_unique(std::vector<uint32_t>& v) {
  if (v.size() < 128) {
    std::sort(v.begin(), v.end());
  } else {
    uint32_t count[4][256] = {};
    for (uint32_t x : v)
      for (int b = 0; b < 4; ++b) ++count[b][(x >> (8 * b)) & 0xFF];
    std::vector<uint32_t> tmp(v.size());
    for (int b = 0; b < 4; ++b) {
      uint32_t at = 0;
      for (uint32_t& c : count[b]) {
        const uint32_t n = c;
        c = at;
        at += n;
      }
      for (uint32_t x : v) tmp[count[b][(x >> (8 * b)) & 0xFF]++] = x;
      v.swap(tmp);
    }
  }
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The CRC-32 values of every run of five words, in text order (repeats
// kept).
std::vector<uint32_t> five_word_runs(const Joined& j) {
  std::vector<uint32_t> out;
  const size_t n = j.starts.size();
  if (n < 5) return out;
  out.reserve(n - 4);
  const std::string_view t = j.view();
  for (size_t i = 0; i + 5 <= n; ++i) {
    // The run ends where the word after it starts, less the space.
    const size_t end = i + 5 < n ? j.starts[i + 5] - 1 : t.size();
    out.push_back(tx::crc32(t.substr(j.starts[i], end - j.starts[i])));
  }
  return out;
}

// The ascending distinct CRC-32 values of every run of five words.
std::vector<uint32_t> runs_of_five(const Joined& j) {
  std::vector<uint32_t> out = five_word_runs(j);
  sort_unique(out);
  out.shrink_to_fit();
  return out;
}

// The words of a raw main text lower-cased and joined; none under
// SHINGLE_MIN_WORDS words.
std::optional<Joined> joined_words(std::string_view text) {
  Joined j;
  // The words and the single spaces between them fit in the text's bytes,
  // unless lower-casing lengthens a word.
  j.text.resize(text.size() + 16);
  base::for_each_word(text, [&](std::string_view w) {
    // An ASCII word is lower-cased as it is copied, without the Unicode case
    // machinery; any other is added lower-cased whole.
    j.open();
    char* out = j.room(w.size());
    for (size_t k = 0; k < w.size(); ++k) {
      if (static_cast<unsigned char>(w[k]) >= 0x80) {
        const std::string lowered = tx::lower(w);
        std::memcpy(j.room(lowered.size()), lowered.data(), lowered.size());
        j.len += lowered.size();
        return;
      }
      out[k] = tx::ascii_lower(w[k]);
    }
    j.len += w.size();
  });
  if (j.starts.size() < SHINGLE_MIN_WORDS) return std::nullopt;
  return j;
}

}  // namespace

std::vector<uint32_t> shingle_set(const std::vector<std::string>& w) {
  Joined j;
  for (const auto& x : w) j.add(x);
  return runs_of_five(j);
}

std::vector<uint32_t> text_shingles(std::string_view text) {
  const auto j = joined_words(text);
  return j ? runs_of_five(*j) : std::vector<uint32_t>{};
}

TextSketch text_sketch(std::string_view text) {
  TextSketch out;
  std::vector<uint32_t> v;
  {
    // The joined words go before the values are sorted: on a text of
    // megabytes they are several times the values' bytes.
    const auto j = joined_words(text);
    if (!j) return out;
    v = five_word_runs(*j);
  }
  if (v.size() < 128) {
    sort_unique(v);
    out.count = static_cast<uint32_t>(v.size());
    v.resize(std::min(K, v.size()));
    out.smallest = std::move(v);
    return out;
  }
  // The values by their top byte, then each byte's values sorted and
  // counted once each: checksums spread evenly, so the groups are a few
  // values each, and only the first groups give the smallest K.
  uint32_t at[257] = {};
  for (uint32_t x : v) ++at[(x >> 24) + 1];
  for (size_t b = 1; b <= 256; ++b) at[b] += at[b - 1];
  std::vector<uint32_t> by(v.size());
  {
    uint32_t next[256];
    std::copy(at, at + 256, next);
    for (uint32_t x : v) by[next[x >> 24]++] = x;
  }
  out.smallest.reserve(K);
  size_t count = 0;
  for (size_t b = 0; b < 256; ++b) {
    const auto first = by.begin() + at[b], last = by.begin() + at[b + 1];
    std::sort(first, last);
    const auto end = std::unique(first, last);
    count += static_cast<size_t>(end - first);
    for (auto it = first; it != end && out.smallest.size() < K; ++it) out.smallest.push_back(*it);
  }
  out.count = static_cast<uint32_t>(count);
  return out;
}

}  // namespace checks::duplicates
