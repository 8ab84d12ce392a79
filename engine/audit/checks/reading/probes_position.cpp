// Probes of page size and answer position: long pages without a summary,
// thin pages, answers that start late in the source, and the every-page
// probes of the sampled quality and audience questions.
#include "checks/page_signals/page_signals.h"
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"

namespace checks::reading {

namespace {

std::string thousands(long long n) { return tx::group_thousands(static_cast<int64_t>(n)); }

// Starts with a blank because callers put it straight after "words"; it is empty when the words
// were really counted.
std::string unspaced_note(const MainWords& w) {
  return w.unspaced ? " estimated as letters / 2, the text has no spaces between words" : "";
}

}  // namespace

Result p_long_tldr(base::Crawl&, const std::string&, const Document& d) {
  const MainWords w = main_words(d);
  // The threshold itself already counts as long. The title adds "the default" whenever the value
  // equals LONG_DEFAULT.
  const long long n = w.n, threshold = LONG();
  if (n < threshold) return std::nullopt;
  const auto kept_text = main_text(d);
  const std::string& t = *kept_text;
  const std::string_view last = std::string_view(t).substr(tail_offset(t, 600));
  return Finding{"a long page (" + thousands(n) + " words" + unspaced_note(w) + "; long means " + thousands(threshold) +
                     " or more" + (threshold == LONG_DEFAULT ? ", the default" : "") + ")",
                 clip(head(t, 1200) + "\n...\nLAST: " + std::string(last))};
}

Result p_thin(base::Crawl&, const std::string&, const Document& d) {
  const MainWords w = main_words(d);
  // 200 words exactly are not thin.
  if (w.n >= 200) return std::nullopt;
  return Finding{"a low-content page (" + std::to_string(w.n) + " words" + unspaced_note(w) +
                     "; under 200 words counts as thin by default)",
                 clip(*main_text(d))};
}

// Takes the first 60 characters of the main content, or of the first H1 if there is none, and
// looks for them in the page's visible text. The first occurrence counts, so the same words
// earlier on the page give a smaller offset.
Result p_answer_late(base::Crawl&, const std::string&, const Document& d) {
  const auto kept_text = visible_text(d);
  const std::string& whole = *kept_text;
  std::string start, label;
  if (has_main(d)) {
    // Mostly the main content's text, which the page keeps.
    const Node main = main_el(d);
    start = tx::cut(base::main_text_is_of(d, main) ? *main_text(d) : base::body_text(main, false), 60);
    label = "the main content";
  } else {
    const auto h1 = tagged(d, "h1");
    if (!h1.empty()) start = tx::cut(base::text(h1[0]), 60);
    label = "the H1";
  }
  // An empty start would be found at position 0 and say nothing, so the probe ends here.
  if (start.empty()) return std::nullopt;
  const size_t at = whole.find(start);
  if (at == std::string::npos) return std::nullopt;
  // `at` is in bytes; measuring the text before it turns that into characters, so accented letters
  // do not inflate the offset.
  const size_t offset = tx::length(std::string_view(whole).substr(0, at));
  // 5000 characters are still accepted, 5001 are reported.
  if (offset <= 5000) return std::nullopt;
  return Finding{label + " starts " + thousands(static_cast<long long>(offset)) +
                     " characters into the body text, in source order",
                 ""};
}

// Gives a finding for whatever page it is handed; the title's claim about links is not tested
// here.
Result p_quality(base::Crawl&, const std::string&, const Document& d) {
  return Finding{"one of the most linked pages", clip(*main_text(d))};
}

// Shares the finding of p_quality, so a change there alters both probes.
Result p_audience(base::Crawl& c, const std::string& u, const Document& d) { return p_quality(c, u, d); }

}  // namespace checks::reading
