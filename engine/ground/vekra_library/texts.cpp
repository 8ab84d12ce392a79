// Finding texts: plain sentences from evidence, needs texts and AI answers,
// and check records dressed with the library's texts.
#include "core/regex.h"
#include "core/text.h"
#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {
namespace {

using core::regex::DOTALL;
using core::regex::Regex;
namespace text = core::text;

// Every pattern is compiled once, on first use, and then only read.
struct Patterns {
  // Lazily takes text up to the first mark that a space or the end follows. In "version 2.5 is
  // out." the dot in 2.5 comes before a digit, so the match runs on to the last period.
  Regex first{R"((.+?[.!?])(?:\s|$))", DOTALL};
  // Traces of machine output: quoted-list brackets, HTML tags, labels in capitals such as "ANSWER:
  // ", a backslash followed by n, the word None. ai_sentence blanks them in a reason but drops a
  // whole quote that holds one.
  Regex raw{R"(\[['"\]]|['"]\]|\{['"]|<\w+[^>]*>|\b[A-Z]{3,}(?: [A-Z]{3,})*: |\\n|\bNone\b)"};
  Regex ai{
      R"(^(?:the local model \S+ on this (?:Mac|computer|PC)|recorded answers \(test\)|\S+ with your own reader key \(page excerpts sent to Anthropic\)) proposes: (.*?)(?:\. read \d+ pages?\b.*)?$)",
      DOTALL};
  Regex quote{R"re(\s*\("(.*?)"\)\s*\.?\s*$)re", DOTALL};
  Regex spans{R"(\[[^\]]*\]|\{[^}]*\})"};
  // The look-behind leaves "11 links" and "1.1 pages" alone, up to two words may stand before the
  // noun, and the look-ahead spares "1 page links to x", where "links" is a verb.
  Regex one_lex{
      R"((?<![\d,.])\b1 ((?:[A-Za-z-]+ ){0,2}?)(link|inlink|outlink|value|script|element|file|page|URL|word|control|text|cell|click|image|heading|field|video|attribute|hop|frame|check|flag|redirect|error|tag|request|response|character|item|row|parameter|header)s\b(?! to\b))"};
  Regex one{
      R"((?<![\d.,])(1 (?:[A-Za-z-]+ ){0,2}?(?:links|inlinks|outlinks|values|scripts|elements|files|pages|words|controls|texts|cells|clicks|images|headings|fields|videos|attributes|hops|frames|URLs|checks|flags|requests|characters|rows|items|tags|sections))\b)"};
  Regex axe_rule{R"(\baxe-core [a-z-]+: )"};
  Regex similarity{R"(\((\d\.\d\d) with [^)]+\))"};
  Regex reader_needs{R"(the AI reader \((.*?)\), (read .*)$)", DOTALL};
  // Matches a bracketed remark, with the space before it, only when it holds a listed word; "(over
  // 60 characters)" stays. The inner classes admit no parentheses, so two remarks in a row match
  // one by one.
  Regex other_tools{
      R"(\s*\((?:[^()]*\b(?:default|Siteimprove|Sitebulb|Screaming Frog|Conductor|Botify)\b[^()]*)\))"};
  // One wording rule. `needs` views a string literal from the constructor's table, so it stays
  // valid after that table is gone.
  struct Replacement {
    Regex re;
    std::string with;
    std::string_view needs;  // a text every match holds
    bool answer;             // whether `needs` holds "answer"
  };
  // Applied in this order, each rule to the text the earlier ones left.
  std::vector<Replacement> net;

  Patterns() {
    // Each with a text that any match holds, so that the pattern runs
    // only over evidence that holds it.
    const struct {
      const char *pattern, *replacement, *needs;
    } rows[] = {
        {R"(\bno answer\b)", "no response", "no answer"},
        {R"(\bNo answer\b)", "No response", "No answer"},
        {R"(\bdid not answer\b)", "did not respond", "did not answer"},
        {R"(\banswers (?=\{?\d))", "returns ", "answers "},
        {R"(\banswered (?=\{?\d))", "returned ", "answered "},
        {R"(\banswer (?=\{?\d))", "return ", "answer "},
        {R"(\bto answer the document\b)", "to respond to the document request", "to answer the document"},
        {R"(\banswers over http\b)", "responds over http", "answers over http"},
        {R"(\banswers Accept\b)", "responds to Accept", "answers Accept"},
        {R"(\bslow-down answer\b)", "slow-down response", "slow-down answer"},
        {R"(\banswering (?=\d))", "returning ", "answering "},
        {R"(\bthe answer\b(?= to (?:a )?request))", "the response", "the answer to "},
        {R"(\bgets (?=\{?\d))", "receives ", "gets "},
        {R"(\bgot (?=\{?\d))", "received ", "got "},
        {R"(\bpasses a check\b)", "passes", "passes a check"},
        {R"(\bVekra asked\b)", "Vekra requested", "Vekra asked"},
    };
    for (const auto& r : rows)
      net.push_back({Regex(r.pattern), r.replacement, r.needs,
                     std::string_view(r.needs).find("answer") != std::string_view::npos});
  }
};

// C++ lets one thread build a function-local static while others wait, so callers need no lock.
const Patterns& P() {
  static const Patterns p;
  return p;
}

// Replaces every occurrence of a fixed text.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return s;  // most texts hold none: no copy
  std::string out;
  // The search resumes after the match in the source, so inserted text is not scanned again.
  // `from` must not be empty, or i would not advance.
  size_t i = 0;
  for (size_t j; (j = s.find(from, i)) != std::string::npos; i = j + from.size()) {
    out.append(s, i, j - i);
    out.append(to);
  }
  out.append(s, i, std::string::npos);
  return out;
}

std::string squash_spaces(std::string_view s) {
  std::string out;
  for (const auto& w : text::split(s)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The first character and the rest of a text.
std::pair<std::string, std::string> head_char(const std::string& s) {
  // len counts the bytes of the first character, so a two-byte "é" is split off whole and can be
  // put in upper case.
  size_t len = 0;
  text::decode_one(s, 0, len);
  return {s.substr(0, len), s.substr(len)};
}

bool ends_with_mark(const std::string& s) {
  return !s.empty() && (s.back() == '.' || s.back() == '!' || s.back() == '?');
}

}  // namespace

// The falsy test comes first, so the boolean case is reached only by true.
std::string text_form(const Json& v) {
  if (!truthy(v)) return {};
  switch (v.type()) {
    case Json::value_t::string: return v.get<std::string>();
    case Json::value_t::boolean: return "True";
    case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: return core::json::float_repr(v.get<double>());
    default: return core::json::dumps(v);
  }
}

std::string one_sentence(std::string_view input, size_t limit) {
  // One period is put back after stripping so that there is a sentence end to match: "Is it fast?
  // Yes" gives "Is it fast?". A text of dots alone strips to nothing and returns empty.
  std::string t = text::strip(squash_spaces(input), " .");
  if (t.empty()) return {};
  t += '.';
  auto m = P().first.match(t);
  std::string s = text::strip(m ? m->group(1) : t);
  // The limit applies before the dots are added. With limit 10, "a, b; c: d ( e" is cut to "a, b;
  // c: d", loses its last word, then the colon, and ends as "A, b; c...". A cut without a space is
  // kept whole.
  if (text::length(s) > limit) {
    s = text::cut(s, limit);
    if (size_t sp = s.rfind(' '); sp != std::string::npos) s.resize(sp);
    s = text::rstrip(s, " ,;:(") + "...";
  }
  auto [first, rest] = head_char(s);
  s = text::upper(first) + rest;
  if (!ends_with_mark(s)) s += '.';
  return s;
}

std::string ai_sentence(std::string_view why, std::string_view quote) {
  const Patterns& p = P();
  // Bracketed spans go first, while both their ends are there; `raw` alone would take just the
  // opening of a quoted list. Its matches become a space so that the words around them do not
  // join.
  std::string w = p.spans.sub(why, "");
  w = p.raw.sub(w, " ");
  std::string s = text::split(w).size() >= 3 ? one_sentence(w, 220) : std::string();
  // Reached with fewer than three words left, or when the words were only dots and one_sentence
  // gave nothing.
  if (s.empty()) s = "The AI reader suggests a person look at this HTML page.";
  std::string q = squash_spaces(quote);
  const size_t n = text::length(q);
  // The quote is added only when it is 3 to 90 characters long, holds no machine traces and is not
  // already in the sentence, ignoring case.
  if (!q.empty() && !p.raw.search(q) && n >= 3 && n <= 90 &&
      text::lower(s).find(text::lower(q)) == std::string::npos)
    s = text::rstrip(s, ".") + " (\"" + q + "\").";
  return s;
}

std::string lexicon(std::string_view input) {
  const Patterns& p = P();
  std::string t(input);
  // Most of the texts each rule needs hold "answer", which no replacement
  // brings in: a text without it skips those rules.
  const bool answer = t.find("answer") != std::string::npos;
  // The plain search for `needs` is cheaper than the pattern and looks at the current text, not at
  // the input.
  for (const auto& r : p.net)
    if ((answer || !r.answer) && t.find(r.needs) != std::string::npos) t = r.re.sub(t, r.with);
  if (t.find("1 ") != std::string::npos) t = p.one_lex.sub(t, "1 \\g<1>\\g<2>");
  // Must run before the next line: once "axe-core" is reworded, the prefix with the rule name
  // would no longer match.
  if (t.find("axe-core ") != std::string::npos) t = p.axe_rule.sub(t, "");
  t = replace_all(std::move(t), "axe-core", "accessibility rules");
  t = replace_all(std::move(t), "automated WCAG A or AA findings", "automated WCAG A or AA flags");
  t = replace_all(std::move(t), "this Mac's", "this computer's");
  t = replace_all(std::move(t), "this Mac", "this computer");
  t = replace_all(std::move(t), "the Mac's", "the computer's");
  return t;
}

Json clean_evidence(std::string_view cid, const Json& ev) {
  if (!truthy(ev)) return ev;
  const Patterns& p = P();
  std::string s = text_form(ev);
  // An AI answer returns from this branch, so the similarity, guess and lexicon steps below do not
  // touch it.
  if (auto m = s.find(" proposes: ") != std::string::npos ? p.ai.match(s) : std::nullopt) {
    std::string body = m->group(1);
    // Splits a closing ("...") from the reason, so that ai_sentence can judge the quote on its own
    // and put it back after the sentence.
    if (auto q = p.quote.search(body))
      return ai_sentence(std::string_view(body).substr(0, q->start()), q->view(1));
    return ai_sentence(body);
  }
  if (s.find(" with ") != std::string::npos) s = p.similarity.sub(s, "(similarity \\1)");
  if (is_guess(cid)) {
    auto [first, rest] = head_char(s);
    // Only a lower-case letter passes both tests; a digit equals its own upper case and is left.
    if (text::lower(first) == first && text::upper(first) != first) s = text::upper(first) + rest;
  }
  s = lexicon(s);
  if (s.find("1 ") == std::string::npos) return s;
  // Catches plurals that lexicon does not list: "1 sections" matches whole and loses its last
  // letter to give "1 section".
  return p.one.sub(s, [](const core::regex::Match& m) {
    std::string w = m.group(0);
    w.pop_back();
    return w;
  });
}

std::string clean_needs(const Json& t) { return lexicon(text_form(t)); }

std::string ai_note(const Json& needs) {
  const std::string t = clean_needs(needs);
  static const char* tail = ". Each flag is a suggestion for a person to confirm.";
  // Tried before the embedding test, so a text that names the reader gets this form even if it
  // also mentions embeddings.
  if (auto m = P().reader_needs.search(t))
    return "Read by " + m->group(1) + ": " + text::strip(m->view(2)) + tail;
  if (t.find("embedding") != std::string::npos) return "From " + t + tail;
  return "Read by a local AI model. Each flag is a suggestion for a person to confirm.";
}

Json& dress(Json& c) {
  auto id = c.find("check_id");
  // Thrown before the first write, so a record without an id is left unchanged.
  if (id == c.end()) throw core::Error("KeyError", "a check record has no \"check_id\"");
  const std::string cid = text_form(*id);
  const Json& e = entry(cid);

  // The title comes from the library, else from the record, else from the id; only the last two
  // pass through other_tools.
  std::string t = text_member(e, "title");
  if (t.empty()) {
    std::string own = c.contains("title") ? text_form(c["title"]) : std::string();
    if (own.empty()) own = cid;
    t = P().other_tools.sub(own, "");
  }
  const std::string rule = text_member(e, "rule");
  const std::string category = text_member(e, "category");
  const std::string severity = text_member(e, "severity");
  auto g = e.find("guess");
  const bool guess = g != e.end() && truthy(*g);
  const std::string needs = clean_needs(c.contains("needs") ? c["needs"] : Json());

  c["title"] = t;
  c["means"] = text_member(e, "means");
  c["fix"] = text_member(e, "fix");
  c["rule"] = rule;
  // Acceptance and severity are replaced only when the library sets them, so the record's own
  // values survive; the fields around them are written even when empty.
  if (!rule.empty()) c["acceptance"] = rule;
  c["category"] = category.empty() ? std::string(OTHER) : category;
  if (!severity.empty()) c["severity"] = severity;
  c["guess"] = guess;
  c["needs"] = needs;
  if (guess) c["ai_note"] = ai_note(needs);
  return c;
}

bool awaits_input(std::string_view state, std::string_view needs) {
  return state == "cant" && needs.find(NO_INPUT) != std::string_view::npos;
}


}  // namespace vekra_library
