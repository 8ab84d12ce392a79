// The reading group's rule table and the tables made from it.
#include "checks/reading/rule_table.h"

#include <stdexcept>

#include "checks/reading/probes_extra.h"

namespace checks::reading {

// A row's position doubles as its index in the run state: set_up sizes best, found and samples by
// this table, and the page pass files picks under the same number, so AC-043 is 0 and CO-003 is 5.
// Positions shift when a row is inserted, so code that needs a particular row should go by its
// identifier. Lookups stop at the first match, which means identifiers must be distinct: TE-008
// and TE-008B are separate rows.
const std::vector<Spec>& SPECS() {
  // Values follow the field order of Spec. CO-018 alone fills the eighth: its probe is null and
  // p_queries goes last, which makes ask() take the query branch. CO-026 and TE-012B have neither
  // probe, so has_probe() is false and work() skips them before ask() could call a null pointer.
  // Rows may name the same probe, as CO-003, CO-016 and CO-035 do with p_quality; work() then runs
  // it once per page and reuses the answer, so such a probe may not depend on which row asks.
  // TE-016B is matched by its literal identifier in file(), so renaming it here means renaming it
  // there.
  static const std::vector<Spec> rows = {
      {"AC-043", "caption", Kind::ai, "p_table_caption", p_table_caption, false,
       "Is the first row of this data table used as its caption (a title cell spanning the table) instead of a <caption> element?"},
      {"AC-051", "audio description", Kind::ai, "p_video", p_video, false,
       "Does any video here show information visually that has neither an audio description nor a full text alternative on the page?"},
      {"AC-055", "Video-only", Kind::ai, "p_video_only", p_video_only, false,
       "Is any video here a video without sound that conveys information and has no text or audio alternative? A decorative background loop is not a problem; answer problem=false when the excerpt cannot tell whether the video has sound."},
      {"AC-061", "purpose and state", Kind::ai, "p_custom_control", p_custom_control, false,
       "Do these elements act as buttons, toggles, tabs or accordions without a role, a name or a state that changes?"},
      {"AC-069", "pre element", Kind::rule, "p_pre", p_pre, false,
       ""},
      {"CO-003", "4 quality attributes", Kind::ai, "p_quality", p_quality, true,
       "Rate the main content on effort, originality, talent or skill, and accuracy, from this excerpt alone (you have no other pages or search results to compare with). Is any of the four clearly low?"},
      {"CO-005", "community Q&A", Kind::ai, "p_qa", p_qa, false,
       "Is this QAPage or DiscussionForumPosting markup on the right kind of page (QAPage: one user question with answers) and does it match visible content?"},
      {"CO-006", "AI use disclosed", Kind::ai, "p_ai_use", p_ai_use, false,
       "The rule saw signs of AI-made text or pictures (see why this page was picked). If the page does use AI-made content, is that use left undisclosed where a reader would expect a note (near the content, or a 'how this was made' note)? A page that already says how AI was used has no problem."},
      {"CO-007", "Content updated", Kind::ai, "p_dates", p_dates, false,
       "Do the visible dates and the structured data dates agree (compare a published date with datePublished and an updated date with dateModified), and does the content look current for its topic as of the crawl date?"},
      {"CO-008", "FAQ sections", Kind::ai, "p_faq", p_faq, false,
       "Do the FAQ questions answer real questions in visible text, and does any FAQPage markup match the visible questions and answers?"},
      {"CO-011", "self-contained answer", Kind::ai, "p_question_heads", p_question_heads, false,
       "Under each question heading, do the first one or two sentences answer it directly on their own?"},
      {"CO-012", "Factual claims", Kind::ai, "p_numbers", p_numbers, false,
       "Are the figures and factual claims here sourced (a cited source or the site's own data)? Flag claims that are not. 'applies' is false unless the page is about health, money, safety, law or another topic where a wrong figure can hurt the reader (Google's YMYL topics)."},
      {"CO-013", "defined audience", Kind::ai, "p_audience", p_audience, true,
       "Is it clear who this page is for and what they need from it? 'applies' is false for utility pages (contact, legal, cart, account, login, search results)."},
      {"CO-014", "first-sentence definition", Kind::ai, "p_definition", p_definition, false,
       "Does the first sentence define the term clearly on its own?"},
      {"CO-015", "Comparison pages", Kind::ai, "p_comparison", p_comparison, false,
       "Is the comparison an HTML table with stated criteria, and does each verdict rest on first-hand evidence?"},
      {"CO-016", "Statistical Evidence", Kind::ai, "p_quality", p_quality, true,
       "Does the page make claims of size, cost, speed, share or results with no specific figure or data behind them? Answer problem=false when the page gives figures for its main claims or makes no such claim."},
      {"CO-017", "trade-offs", Kind::ai, "p_explain", p_explain, false,
       "Does the topic have more than one valid answer (a choice between options, not a settled fact or a single procedure)? If it does, does the page leave out the trade-offs and alternatives? 'applies' is false when the topic has one right answer."},
      {"CO-018", "dominant intent", Kind::ai, "p_queries", nullptr, false,
       "Given its top search queries, does the page type (guide, product, category, tool) not match what those searchers want? You see the queries' wording only, not their results pages.",
       p_queries},
      {"CO-019", "Temporal Content Markers", Kind::ai, "p_dated_article", p_dated_article, false,
       "Is there a labeled visible date (published or updated), and does it match the structured data date?"},
      {"CO-020", "Expert Attribution", Kind::ai, "p_byline", p_byline, false,
       "Does this article have a byline with the author's name, linked to an author page?"},
      {"CO-021", "Troubleshooting pages", Kind::ai, "p_trouble", p_trouble, false,
       "Is each problem stated as a heading with its fix directly below it in text?"},
      {"CO-022", "concrete, specific examples", Kind::ai, "p_explain", p_explain, false,
       "Does the explanation include concrete, specific examples?"},
      {"CO-023", "Readable text", Kind::ai, "p_walls", p_walls, false,
       "Is this text hard to read for its audience (walls of text, long tangled sentences)?"},
      {"CO-026", "Long pages split", Kind::rule, "", nullptr, false,
       ""},
      {"CO-029", "numbered HTML steps", Kind::rule, "p_steps", p_steps, false,
       ""},
      {"CO-030", "hype", Kind::ai, "p_hype", p_hype, false,
       "Is each hype word here backed by a specific fact on the page? Flag the ones that are not."},
      {"CO-035", "effort, originality", Kind::ai, "p_quality", p_quality, true,
       "Does this page state at least one thing other pages on the topic would not have (first-hand data, experience, original analysis)? You see this excerpt only, not the top results: answer problem=true only when the page clearly offers nothing of its own."},
      {"CO-036", "Key information published as HTML", Kind::ai, "p_info_media", p_info_media, false,
       "Is a key fact for this page (price, spec, availability, date, step, table data) only in an image, PDF, video, canvas or widget? You cannot open the media: answer from whether the page TEXT lacks a fact the media seem to hold."},
      {"CO-038", "Jargon and acronyms", Kind::ai, "p_acronyms", p_acronyms, false,
       "Which of these acronyms or terms would the page's readers not know, and are they used without being explained? A term most readers of this kind of page know is not a problem; problem=true only for one they would likely not know."},
      {"CO-039", "Entities named explicitly", Kind::ai, "p_pronoun", p_pronoun, false,
       "Does a section only make sense after the previous one (it opens with 'this' or 'it'), or is one thing called by different names?"},
      {"CO-043", "needless repetition", Kind::ai, "p_repeat", p_repeat, false,
       "Do sections repeat the same idea without adding anything?"},
      {"CO-044", "Relationships stated explicitly", Kind::ai, "p_explain", p_explain, false,
       "Are the relationships between things stated explicitly (X vs Y, requirements, parts, limits) rather than left for the reader to infer?"},
      {"HT-028", "hidden states", Kind::rule, "p_hidden_states", p_hidden_states, false,
       ""},
      {"LI-023", "rel value matches", Kind::rule, "p_rel_links", p_rel_links, false,
       ""},
      {"LI-027", "aria-current", Kind::rule, "p_aria_current", p_aria_current, false,
       ""},
      {"ON-015", "empty alt text", Kind::ai, "p_img_alt_empty", p_img_alt_empty, false,
       "Are any of these images informative (they carry content, not decoration) while their alt text is empty?"},
      {"ON-028", "CSS background images", Kind::ai, "p_css_bg", p_css_bg, false,
       "Is any of these background pictures content (a product, a person, a chart) rather than decoration?"},
      {"PE-031", "audio-only", Kind::ai, "p_audio", p_audio, false,
       "Does the prerecorded audio here lack a text transcript on the page or linked from it?"},
      {"TE-008", "Outdated or thin", Kind::ai, "p_thin", p_thin, false,
       "This page has little content. Is it outdated or too thin to help a reader as of the crawl date, so that it should be improved or merged into a stronger page with a redirect? Answer problem=false when it is fine to keep as it is. 'applies' is false for utility pages (contact, legal, cart, account, login, search results), which are short by nature."},
      {"TE-008B", "Semantic HTML", Kind::ai, "p_semantic", p_semantic, false,
       "Is structure (headings, lists, tables) written with styling instead of HTML elements here?"},
      {"TE-010", "Charts and graphs", Kind::ai, "p_chart", p_chart, false,
       "Does each informative chart or graph have a text or data-table equivalent on the page?"},
      {"TE-010B", "Multi-Modal", Kind::ai, "p_multimodal", p_multimodal, false,
       "Are informative images and videos here missing alt text or a text equivalent? Decorative images need no alt text. Whether a video has an indexed watch page cannot be told from one page: leave it out."},
      {"TE-012", "ordered lists", Kind::ai, "p_howto", p_howto, false,
       "Does the HowTo markup differ from the visible steps, or are the visible steps not an ordered list (see ORDERED LIST)?"},
      {"TE-012B", "Cross-Reference", Kind::rule, "", nullptr, false,
       ""},
      {"TE-016B", "Outdated versions", Kind::ai, "p_versions", p_versions, false,
       "NEWER PAGE names a page of this site with the same title and a later year or version. Is this page an older version of that content, competing with it without a redirect, a canonical or a clear link to the current version?"},
      {"TE-019", "captions", Kind::ai, "p_video", p_video, false,
       "Does each prerecorded video with sound have captions (a captions track or burned-in captions) and a transcript or summary?"},
      {"TE-020", "geo-adapted", Kind::rule, "p_geo", p_geo, false,
       ""},
      {"TE-021", "without clicks", Kind::ai, "p_hidden", p_hidden, false,
       "These tabs or accordions have no content in the HTML: it loads after a click, so Google does not see it (content that is in the HTML but collapsed is fine). Is a key answer of this page among them?"},
      {"TE-025", "Speakable", Kind::rule, "p_speakable", p_speakable, false,
       ""},
      {"TE-026", "TL;DR", Kind::ai, "p_long_tldr", p_long_tldr, false,
       "Does this long article open with a short summary that matches the body?"},
      {"TE-029", "Alt Text Completion", Kind::rule, "p_alt_missing", p_alt_missing, false,
       ""},
      {"TE-042", "first 5,000 characters", Kind::rule, "p_answer_late", p_answer_late, false,
       ""},
      {"TE-051", "isAccessibleForFree", Kind::ai, "p_paywall", p_paywall, false,
       "Is this page paywalled for readers (part of the content behind a subscription)?"},
  };
  // Callers get a reference to the one static table, so references to its rows and views of their
  // text stay valid between calls.
  return rows;
}

// These rules have no Spec, hence no probe, question or kind, and the page pass never walks them
// as rows. It does file page facts under two of their identifiers, IN-117 and TE-046, so those
// spellings must agree with work(). Each entry also becomes a deferred result through EXPECT, and
// that result throws a KeyError when results() returns nothing under the identifier. A rule added
// here therefore needs an answer there as well.
const std::vector<base::RuleText>& SITE_RULES() {
  // The views refer to string literals, which live as long as the program. A row made from a
  // temporary string would leave the derived tables with dangling views.
  static const std::vector<base::RuleText> rows = {
      {"CO-001", "eligible for AI search"},
      {"CO-010", "FAQ content reviewed"},
      {"CO-025", "Conversation starters"},
      {"CO-031", "WCAG 2.2 AA"},
      {"CO-033", "Human Review"},
      {"CO-040", "About page"},
      {"IN-086", "JavaScript Errors"},
      {"IN-113", "X-Robots-Tag"},
      {"IN-117", "visual analytics"},
      {"LI-018", "Priority pages"},
      {"TE-002", "AI search crawlers get 200"},
      {"TE-003", "SERP feature eligibility"},
      {"TE-003B", "AI crawler and agent rules"},
      {"TE-007", "Content Hub"},
      {"TE-009B", "training preferences"},
      {"TE-018", "Localized pages"},
      {"TE-030", "Voice assistant"},
      {"TE-044", "Agent checkout"},
      {"TE-046", "Gated content"},
      {"TE-048", "intended file"},
  };
  return rows;
}

// Derived from SITE_RULES, so the two cannot drift apart: a rule is added or removed there and
// this list follows, in the same order.
const std::vector<std::string_view>& SITE_IDS() {
  // The lambda is called at once and its result initialises the static, so the loop runs on the
  // first call only, and C++ makes other threads wait until it is done.
  static const std::vector<std::string_view> ids = [] {
    std::vector<std::string_view> out;
    for (const auto& r : SITE_RULES()) out.push_back(r.id);
    return out;
  }();
  return ids;
}

// This order is the order of the group's results: run_with() walks the table and defers one result
// per entry. The page rows take positions 0 to 52 and the site rules start at 53 with CO-001, so a
// position below 53 means the same row here and in SPECS.
const std::vector<base::RuleText>& EXPECT() {
  // Calling SPECS and SITE_RULES as functions builds them on demand, whichever table is asked for
  // first. The calls must go one way, from SEVERITY to EXPECT to the two source tables; a call
  // back would re-enter a static that is still being initialised, which is undefined behaviour.
  static const std::vector<base::RuleText> rows = [] {
    std::vector<base::RuleText> out;
    // Only the identifier and phrase are carried over; kind, probe and question are reached
    // through spec_of().
    for (const Spec& s : SPECS()) out.push_back({s.id, s.phrase});
    for (const auto& r : SITE_RULES()) out.push_back(r);
    return out;
  }();
  return rows;
}

// Handed to the runner beside EXPECT in group(). Being built from EXPECT, it covers the same
// identifiers without a second list to maintain.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> rows = [] {
    std::vector<base::RuleText> out;
    // The second field, which holds the key phrase in EXPECT, carries the severity here: the first
    // entry is AC-043 with "review".
    for (const auto& r : EXPECT()) out.push_back({r.id, "review"});
    return out;
  }();
  return rows;
}

// A vector of pairs and not a map, so the entries keep the order of SPECS and entry i describes
// row i.
const std::vector<std::pair<std::string_view, Kind>>& KIND() {
  static const std::vector<std::pair<std::string_view, Kind>> rows = [] {
    std::vector<std::pair<std::string_view, Kind>> out;
    for (const Spec& s : SPECS()) out.emplace_back(s.id, s.kind);
    return out;
  }();
  return rows;
}

// A site rule such as CO-001 gives the same empty answer as an unknown identifier, so the result
// cannot tell the two apart. CO-026 does have a kind, rule, although it has no probe; a kind is
// thus no sign that a row can be passed to ask().
std::optional<Kind> kind_of(std::string_view id) {
  // A plain scan is enough for 53 short entries. Whole identifiers are compared, so case and
  // suffix count.
  for (const auto& [k, v] : KIND())
    if (k == id) return v;
  return std::nullopt;
}

// For callers that expect the row to exist; where the identifier may be a site rule, kind_of()
// answers without throwing. The reference points into the static table, so it may be kept.
const Spec& spec_of(std::string_view id) {
  for (const Spec& s : SPECS())
    if (s.id == id) return s;
  // The view is turned into a string first because a literal and a string_view cannot be joined
  // with + directly. Site rules end here too: spec_of("CO-001") throws, although EXPECT lists that
  // identifier.
  throw std::out_of_range("no reading rule " + std::string(id));
}

}  // namespace checks::reading
