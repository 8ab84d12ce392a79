// What the answer-engine run sets up once and its rule steps share, and the
// steps themselves (one function each, in run order).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "checks/answer_engines/answer_engines.h"
#include "core/errors.h"
#include "core/json.h"

namespace checks::answer_engines {

// A stored record of the wrong form: the rule that reads it is not
// checkable, with this sentence as its needs text.
class FormError : public core::Error {
 public:
  explicit FormError(const std::string& sentence) : core::Error("FormError", sentence) {}
};

// One stored AI answer, read from its row. A field of the wrong form is
// none here and throws FormError when a rule asks for it.
struct Answer {
  std::string key;
  std::optional<std::string> engine_, prompt_, text_;
  std::optional<std::vector<std::string>> citations_;
  bool searched = false;                             // the record has "found"
  std::optional<std::vector<std::string>> found_;    // its entries' URLs

  static Answer read(const std::string& key, const core::Json& data);
  const std::string& engine() const;
  const std::string& prompt() const;
  const std::string& text() const;
  const std::vector<std::string>& citations() const;
  const std::vector<std::string>& found() const;
};

// The words of a lower-cased text: runs of four or more letters or digits.
std::vector<std::string> words4(std::string_view lowered);

// What the passage and subtopic rules read of one cited page, from one
// parse of its stored body.
struct PageText {
  bool body = false;                      // a stored body that is not empty
  std::vector<std::string> paras{};       // its p texts of 8 words or more; none when parsing failed
  std::optional<std::unordered_set<std::string>> words{};  // its words; none when parsing failed
};

// The shared values of one run.
struct Run {
  base::Crawl& c;
  std::vector<Answer> ans{};  // in the order the crawl gives the rows
  base::GroupResults R{};
  std::string home{};
  Site site{};
  std::string needs{};
  int64_t n = 0;
  // Cited-page key -> the answers citing it, one entry per citation;
  // iterated in key order.
  std::map<std::string, std::vector<const Answer*>> cited{};
  // Cited-page key -> its texts, made on first request.
  std::map<std::string, PageText> page_texts{};

  bool mention(const Answer& a) const { return site.names(a.text()); }
  bool linked(const Answer& a) const;
  // Stores r under id, replacing an earlier result of id.
  void put(std::string_view id, base::CheckResult r);
  base::CheckResult* get(std::string_view id);
};

base::CheckResult judged_result(std::vector<base::Finding> findings, int64_t judged, std::string needs);
base::CheckResult not_checkable(std::string needs);

// "engine k of m" per engine, ascending: mentions, or links among mentions.
std::string tallies(const Run& r, bool links);

void rule_te005(Run& r);
void rule_co004(Run& r);
void rule_co027(Run& r);
void rule_co041(Run& r);
void build_cited(Run& r);
void rule_te009(Run& r);
void rule_te024(Run& r);
void rule_te053(Run& r);

}  // namespace checks::answer_engines
