/*
 * Supplies the group's fixed data: the rules with their texts and severities, the definition that
 * ties them to run(), and the patterns and word sets the rules search with. Each accessor builds
 * its value in a local static on the first call and returns a reference to that same object
 * afterwards. The rule list is the root: severities are derived from it, and the path without
 * usable answers walks it to produce its results, so a rule left out of it would get no result
 * there.
 */
#include "checks/answer_engines/tables.h"

#include "checks/answer_engines/answer_engines.h"

namespace checks::answer_engines {

const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"CO-004", "Linked attribution"},
      {"CO-027", "third-party sites AI answers cite"},
      {"CO-041", "factual errors"},
      {"TE-005", "AI Mention"},
      {"TE-009", "passages"},
      {"TE-024", "subtopics"},
      {"TE-053", "invent"},
      {"CO-047", "AI Overview sources"},
  };
  return t;
}

// Every rule of the group is for the reader to judge.
const std::vector<base::RuleText>& SEVERITY() {
  // Derived from EXPECT() rather than written out, so a rule added there gets its severity without
  // a change here.
  static const std::vector<base::RuleText> t = [] {
    std::vector<base::RuleText> s;
    for (const auto& r : EXPECT()) s.push_back({r.id, "review"});
    return s;
  }();
  return t;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

const Tables& tables() {
  // PHONE needs a digit, at least eight characters of its middle set and a closing digit, ten in
  // all, so a span such as "2020 - 2021" matches too. SENTENCE cuts after a stop only where white
  // space follows: "3.5" stays whole, and the look-behind leaves the stop with its sentence. The
  // initializers must keep the order in which Tables declares its members. The sets hold views of
  // string literals, which live as long as the program.
  static const Tables t{
      .PHONE = core::regex::Regex(R"(\+?\d[\d ().-]{8,}\d)"),
      .NON_DIGIT = core::regex::Regex(R"(\D)"),
      .MAIL = core::regex::Regex(R"([\w.+-]+@[\w-]+\.[\w.]+)"),
      .SENTENCE = core::regex::Regex(R"((?<=[.!?])\s+|\n)"),
      .WORD4 = core::regex::Regex(R"([^\W_]{4,})"),
      .STOP = {
      "a", "an", "the", "of", "to", "in", "for", "on", "and", "or", "is", "are", "be", "with", "by", "at",
      "as", "from", "it", "this", "that", "you", "your", "can", "will", "their", "there", "they", "which",
      "what", "how", "also", "more", "most", "such",
      },
      .COMMON = {
      "about", "after", "again", "against", "along", "also", "although", "always", "another", "answer",
      "answers", "anyone", "around", "because", "been", "before", "being", "below", "best", "better",
      "between", "both", "cause", "causes", "check", "choose", "come", "comes", "could", "does", "doing",
      "done", "during", "each", "easy", "either", "else", "enough", "even", "every", "example", "find",
      "first", "following", "found", "from", "further", "give", "gives", "good", "great", "have", "help",
      "helps", "here", "however", "include", "includes", "including", "into", "just", "keep", "know", "like",
      "likely", "little", "look", "made", "make", "makes", "many", "may", "might", "more", "much", "must",
      "need", "needs", "never", "next", "often", "only", "other", "others", "over", "part", "people", "place",
      "please", "possible", "provide", "provides", "quite", "rather", "really", "replace", "right", "same",
      "says", "should", "show", "simple", "since", "some", "something", "sometimes", "source", "sources",
      "step", "steps", "explain", "explains", "list", "lists", "remove", "still", "sure", "take", "takes",
      "than", "that", "their", "them", "then", "there", "these", "they", "thing", "things", "think", "this",
      "those", "though", "through", "time", "times", "tips", "together", "type", "types", "under", "until",
      "upon", "used", "useful", "uses", "using", "usually", "very", "want", "well", "were", "what", "when",
      "where", "whether", "which", "while", "will", "with", "within", "without", "work", "works", "would",
      "year", "years", "your",
      },
  };
  return t;
}

}  // namespace checks::answer_engines
