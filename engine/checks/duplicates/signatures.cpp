// Page signatures: the technical fingerprint of raw HTML, the text
// fingerprint and the shingle set of a main text.
#include <algorithm>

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

// Removes every occurrence of form from bytes, ASCII case ignored, left to
// right, occurrences not overlapping. low is bytes in ASCII lower case and
// is kept so (lower-casing keeps every byte in place).
void remove_all(std::string& bytes, std::string& low, std::string_view form) {
  const std::string lowf = tx::ascii_lower(form);
  size_t at = low.find(lowf);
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
    at = low.find(lowf, from);
  }
  keep(bytes.size() - from);
  bytes.resize(to);
  low.resize(to);
}

}  // namespace

std::string own_url_out(std::string_view raw, std::string_view u) {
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
  std::string out(raw), low = tx::ascii_lower(raw);
  for (const auto& f : forms) remove_all(out, low, f);
  return out;
}

tx::Sha1 tech_fingerprint(std::string_view raw, std::string_view u) {
  const std::string cleaned = url_bytes().sub(raw, "");
  return tx::sha1(own_url_out(cleaned, u));
}

tx::Sha1 text_fingerprint(std::string_view text) { return tx::sha1(tx::lower(text)); }

std::vector<uint32_t> shingle_set(const std::vector<std::string>& w) {
  std::vector<uint32_t> out;
  if (w.size() < 5) return out;
  out.reserve(w.size() - 4);
  std::string run;
  for (size_t i = 0; i + 5 <= w.size(); ++i) {
    run.clear();
    for (size_t k = 0; k < 5; ++k) {
      if (k) run += ' ';
      run += w[i + k];
    }
    out.push_back(tx::crc32(run));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  out.shrink_to_fit();
  return out;
}

}  // namespace checks::duplicates
