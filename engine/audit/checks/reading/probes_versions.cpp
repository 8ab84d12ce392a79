// Probes of dated or versioned pages, question-and-answer markup and FAQ
// sections, with the version key of a title and the one-line JSON that
// their excerpts show.
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"
#include "core/json.h"

namespace checks::reading {

// Digit strings compare as whole numbers without being converted: the longer one is larger, and
// equal lengths compare character by character. "9" is below "10" because it is shorter, and
// "2023" is below "2024" at the last digit. This holds only while the digits carry no leading
// zeros, which version_key strips.
std::strong_ordering VersionNumber::operator<=>(const VersionNumber& o) const {
  if (digits.size() != o.digits.size()) return digits.size() <=> o.digits.size();
  return digits.compare(o.digits) <=> 0;
}

// The first match gives the number, while every match leaves the title, so "Guide 2023 v2" becomes
// title "guide" with number 2023. Titles that differ only in their version thus share one key
// text. That text may be empty, as for a title made of versions alone.
std::optional<VersionKey> version_key(std::string_view title) {
  const Regex& V = patterns().VERSION;
  const auto m = V.search(title);
  if (!m) return std::nullopt;
  // The number sits in whichever of the pattern's two groups took part. Digits of other scripts
  // become ASCII here, since the comparison of VersionNumber works on bytes.
  std::string digits = ascii_digits(m->matched(1) ? m->view(1) : m->view(2));
  // Strips leading zeros but keeps the last digit: "02" gives "2". For "000" the search finds
  // nothing, and the bound of size - 1 leaves "0" instead of an empty string.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  static const Regex NOT_WORD(R"([^\w ])");
  // Versions are cut out before lower-casing, so the pattern sees the title's own case. Every
  // character other than a word character or a blank then turns into a blank, tabs included, and
  // the split and join below fold runs of blanks into one.
  const std::string words = NOT_WORD.sub(tx::lower(V.sub(title, " ")), " ");
  return VersionKey{tx::join(tx::split(words), " "), VersionNumber{std::move(digits)}};
}

std::string excerpt_json(const Json& v) {
  // The shared writer leaves DEL as it is; excerpts are printable ASCII.
  std::string out = core::json::dumps(v);
  // The search resumes at the place just replaced; the escape holds no DEL itself, so the loop
  // ends.
  for (size_t at = out.find('\x7f'); at != std::string::npos; at = out.find('\x7f', at)) out.replace(at, 1, "\\u007f");
  return out;
}

Result p_versions(base::Crawl& c, const std::string& u, const Document& d) {
  const base::Resp& r = c.resp_at(u);
  // The crawl's stored title decides, not the parsed document, which supplies just the text of the
  // excerpt.
  if (!version_key(r.title)) return std::nullopt;
  return Finding{"a dated or versioned page",
                 clip("TITLE: " + std::string(r.title) + "\nURL: " + u +
                      "\nCANONICAL: " + (r.canonical.empty() ? std::string("None") : std::string(r.canonical)) +
                      "\nTEXT: " + head(*main_text(d), 1200))};
}

namespace {

// The JSON-LD objects whose "@type" is exactly that text.
Json typed(const JsonLd& ld, std::string_view type, size_t n = SIZE_MAX) {
  Json out = Json::array();
  for (const Json* o : ld.objects) {
    if (out.size() == n) break;
    auto it = o->find("@type");
    // A list such as ["Question"] or a full schema address does not count here, although types()
    // accepts both. A page can therefore have QAPage among its types and still yield no typed
    // objects.
    if (it != o->end() && it->is_string() && it->get_ref<const std::string&>() == type) out.push_back(*o);
  }
  return out;
}

bool question(std::string_view t) { return found(patterns().QUESTION, t); }

// The next sibling that is not text (an element, comment or instruction).
Node next_node(Node n) {
  Node s = n.next();
  while (s && s.is_text()) s = s.next();
  return s;
}

}  // namespace

Result p_qa(base::Crawl&, const std::string&, const Document& d) {
  std::vector<std::string> names;
  for (const std::string& t : types(d))
    if (t == "QAPage" || t == "DiscussionForumPosting") names.push_back(t);
  // The names come from a set, so they are sorted and free of duplicates whatever their order on
  // the page.
  if (names.empty()) return std::nullopt;
  const auto ld = jsonld(d);
  const Json all = typed(*ld, "Question");
  Json first = Json::array();
  // The excerpt shows up to three questions while the finding counts them all. JSON-LD objects
  // come later items first, so of Q1 to Q4 it shows Q4, Q3 and Q2.
  for (size_t i = 0; i < all.size() && i < 3; ++i) first.push_back(all[i]);
  return Finding{tx::join(names, ", ") + " markup with " + std::to_string(all.size()) + " questions",
                 clip(head(excerpt_json(first), 1200) + "\nVISIBLE: " + head(*main_text(d), 1000))};
}

Result p_faq(base::Crawl&, const std::string&, const Document& d) {
  const auto ld = jsonld(d);
  const Json marked = typed(*ld, "FAQPage");
  // "//summary", "//dt" and "//p/strong | //p/b" from one pass over the
  // page's kept element list; on the way, whether any h1-h4 of the main
  // content (each heads a section) asks a question, else the sections need
  // not be read.
  std::vector<Node> summaries, terms, leads;
  bool heading_asks = false;
  const Node main = main_el(d);
  const auto kept = elements(d);
  for (const Node& el : kept->all) {
    const auto tag = el.tag();
    if (tag == "summary") {
      summaries.push_back(el);
    } else if (tag == "dt") {
      terms.push_back(el);
    } else if (tag == "strong" || tag == "b") {
      // Only bold text that is a direct child of a paragraph is a lead; bold text nested deeper is
      // passed over.
      if (const Node p = el.parent(); p && p.tag() == "p") leads.push_back(el);
    } else if (!heading_asks && tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '4') {
      // Climbs from the heading to the root and reads its text only if main is on the way. Once
      // one heading asks a question, later headings skip the climb.
      for (Node up = el; up && !heading_asks; up = up.parent())
        if (up == main) heading_asks = question(base::text(el));
    }
  }
  std::vector<std::pair<std::string, std::string>> asked;
  // Stays null when no heading asks, so the loop over it must keep the same condition.
  const auto secs = heading_asks ? sections(d) : nullptr;
  if (heading_asks)
    for (const auto& [title, text] : *secs)
      if (question(title)) asked.emplace_back(title, tx::cut(text, 200));
  for (const Node& s : summaries) {
    const std::string t = base::text(s);
    if (!question(t)) continue;
    std::vector<std::string> rest;
    // The answer is the text of the other element children of the summary's parent. Comments and
    // loose text directly under that parent are left out.
    if (Node p = s.parent())
      for (const Node& k : p.children())
        if (k.is_element() && !(k == s)) rest.push_back(base::text(k));
    asked.emplace_back(t, tx::cut(tx::join(rest, " "), 200));
  }
  for (const Node& dt : terms) {
    const std::string t = base::text(dt);
    if (!question(t)) continue;
    const Node next = next_node(dt);
    // A term followed by another term, or by nothing, keeps an empty answer but still counts as a
    // question.
    asked.emplace_back(t, next && next.tag() == "dd" ? tx::cut(base::text(next), 200) : "");
  }
  for (const Node& b : leads) {
    const std::string t = base::text(b);
    if (!question(t)) continue;
    const std::string para = base::text(b.parent());
    // Drops as many characters from the paragraph's start as the lead has, wherever the lead
    // stands. The count is in characters and cut_offset turns it into a byte offset, so UTF-8 text
    // is not split.
    asked.emplace_back(t, tx::cut(std::string_view(para).substr(tx::cut_offset(para, tx::length(t))), 200));
  }
  // FAQPage markup is enough alone; without it three visible questions are needed, counted over
  // headings, summaries, terms and leads together.
  if (marked.empty() && asked.size() < 3) return std::nullopt;
  Json shown = Json::array();
  // The pairs are grouped by kind, headings first and leads last, not in page order, so the limit
  // of ten drops the later kinds first.
  for (size_t i = 0; i < asked.size() && i < 10; ++i) shown.push_back(Json::array({asked[i].first, asked[i].second}));
  return Finding{std::string("an FAQ section") + (marked.empty() ? "" : " with FAQPage markup"),
                 clip("MARKUP: " + head(excerpt_json(marked), 1000) +
                      "\nVISIBLE QUESTIONS AND THE TEXT BELOW THEM: " + excerpt_json(shown))};
}

}  // namespace checks::reading
