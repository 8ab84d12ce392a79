// The group's run: the answers and the values every rule shares, the path on
// which no answer can be judged, the engine tallies and TE-005; the other
// rules are steps in rules_*.cpp, taken in a fixed order.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>

#include "checks/answer_engines/rules.h"
#include "checks/answer_engines/tables.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::answer_engines {

namespace tx = core::text;
using base::CheckResult;
using core::Json;

namespace {

// Shown when the source is usable but the setting source_dataforseo_ai is absent, empty or "no
// prompts"; unusable() makes that choice.
constexpr const char* NO_PROMPTS =
    "AI answers (no prompts given: the questions your customers ask, a file for vekra_sources dataforseo "
    "--prompts; the app has no place to enter them yet)";
constexpr const char* NO_ANSWER = "AI answers (DataForSEO gave no answer to the prompts)";

// Raised by the Answer accessors and caught by step() in run(), which hands the message on as the
// rule's needs text. So the wording has to read well to the person looking at the result.
[[noreturn]] void misshapen(const std::string& key, std::string_view field, std::string_view form) {
  throw FormError("AI answers (not checkable: the stored answer \"" + key + "\" has no " + std::string(form) +
                  " in its field \"" + std::string(field) + "\"; run the DataForSEO step again for this crawl)");
}

// All or nothing: one entry that is no string discards the whole list. An empty array still gives
// an empty list, which counts as well formed.
std::optional<std::vector<std::string>> texts_of(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}


// Every rule of the group without answers to judge: CO-047 keeps its own.
base::GroupResults unusable(Run& r, bool ok, std::string why) {
  // When the source itself failed, the caller's reason stands; only a usable source without
  // answers has its reason worked out here from the setting.
  if (ok) {
    const std::string ai = r.c.setting("source_dataforseo_ai").value_or("");
    // The prefix "failed: " is 8 characters long, so substr(8) leaves just the cause.
    if (ai.starts_with("failed: "))
      why = "AI answers (not checkable: " + tx::cut(std::string_view(ai).substr(8), 292) + ")";
    else if (!ai.empty() && ai != "no prompts")
      why = NO_ANSWER;
    else
      why = NO_PROMPTS;
  }
  base::GroupResults out;
  // Walking EXPECT() gives one result per listed rule, in table order. run() has stored only
  // CO-047 by this point, so the other rules get the shared reason.
  for (const auto& e : EXPECT()) {
    if (const CheckResult* own = r.get(e.id))
      out.emplace_back(std::string(e.id), *own);
    else
      out.emplace_back(std::string(e.id), not_checkable(why));
  }
  return out;
}

}  // namespace

// ---- answers ----

Answer Answer::read(const std::string& key, const Json& data) {
  // Reading never throws over a wrong form: a bad field stays unset, and its accessor throws once
  // a rule asks for it. A rule that doesn't need the field can still judge the answer.
  Answer a;
  a.key = key;
  a.engine_ = core::json::text_member_if(data, "engine");
  a.prompt_ = core::json::text_member_if(data, "prompt");
  a.text_ = core::json::text_member_if(data, "text");
  if (data.is_object()) {
    if (auto it = data.find("citations"); it != data.end()) a.citations_ = texts_of(*it);
    if (auto it = data.find("found"); it != data.end()) {
      // Set by the mere presence of "found", even when its value has the wrong form and found_
      // stays unset.
      a.searched = true;
      if (it->is_array()) {
        std::vector<std::string> urls;
        // One entry without a "url" text voids the list, so that no rule counts on a shortened
        // one.
        bool whole = true;
        for (const auto& e : *it) {
          auto u = core::json::text_member_if(e, "url");
          if (!u) {
            whole = false;
            break;
          }
          urls.push_back(std::move(*u));
        }
        if (whole) a.found_ = std::move(urls);
      }
    }
  }
  return a;
}

const std::string& Answer::engine() const {
  if (!engine_) misshapen(key, "engine", "text");
  return *engine_;
}
const std::string& Answer::prompt() const {
  if (!prompt_) misshapen(key, "prompt", "text");
  return *prompt_;
}
const std::string& Answer::text() const {
  if (!text_) misshapen(key, "text", "text");
  return *text_;
}
const std::vector<std::string>& Answer::citations() const {
  if (!citations_) misshapen(key, "citations", "list of URL texts");
  return *citations_;
}
const std::vector<std::string>& Answer::found() const {
  if (!found_) misshapen(key, "found", "list of results with a \"url\" text each");
  return *found_;
}

// Runs shorter than four are dropped and underscores and hyphens split: "top-rated ai_tools" gives
// "rated" and "tools".
std::vector<std::string> words4(std::string_view lowered) { return tables().WORD4.findall(lowered); }

// ---- the site ----

std::string bare_host(std::string_view u) {
  std::string h = core::url::hostname(u);
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

Site site_of(std::string_view start, std::string_view status_line) {
  Site s;
  s.host = bare_host(start);
  const std::string first_label = s.host.substr(0, s.host.find('.'));
  // The brand is the text before the first comma; without a comma find() gives npos and the whole
  // line is taken. If nothing is left after stripping, the host's first label steps in, "shop" for
  // "shop.example".
  s.brand = tx::strip(status_line.substr(0, status_line.find(',')));
  if (s.brand.empty()) s.brand = first_label;
  const std::string lowered = tx::lower(s.brand);
  // A brand of up to three characters that merely repeats the host's label gets no word pattern.
  // With "ABC" on abc.example, names() then looks for the full host text alone.
  const bool short_host_label = tx::length(s.brand) <= 3 && lowered == first_label;
  // A brand stands as a word when no letter or digit of any script touches
  // it; underscores, hyphens, dots and spaces all count as boundaries.
  if (!s.brand.empty() && !short_host_label)
    s.named.emplace("(?<![^\\W_])" + core::regex::escape(lowered) + "(?![^\\W_])");
  return s;
}

bool Site::names(std::string_view t) const {
  const std::string lowered = tx::lower(t);
  if (named && core::regex::search_or_none(*named, lowered)) return true;
  // The host's own text names the site too, also when the brand does not.
  return lowered.find(host) != std::string::npos;
}

// Hosts must be equal, so a page on blog.shop.example is not the site's own when the crawl started
// at shop.example.
bool Site::mine(std::string_view u) const { return bare_host(u) == host; }

// ---- shared values ----

bool Run::linked(const Answer& a) const {
  // citations() throws FormError on a malformed list, so callers must run inside a step.
  for (const auto& u : a.citations())
    if (site.mine(u)) return true;
  return false;
}

// A second result for the same rule replaces the first in its place, which keeps ids unique and
// the order stable.
void Run::put(std::string_view id, CheckResult r) {
  for (auto& [have, v] : R)
    if (have == id) {
      v = std::move(r);
      return;
    }
  R.emplace_back(std::string(id), std::move(r));
}

// Null means either no entry or an entry that holds something other than a plain CheckResult.
// Don't keep the pointer across a put(), which can replace the value behind it.
CheckResult* Run::get(std::string_view id) {
  for (auto& [have, v] : R)
    if (have == id) return std::get_if<CheckResult>(&v);
  return nullptr;
}

CheckResult judged_result(std::vector<base::Finding> findings, int64_t judged, std::string needs) {
  CheckResult r;
  r.findings = std::move(findings);
  r.pages_judged = judged;
  r.needs = std::move(needs);
  return r;
}

// The count of 1 stands for the rule as a whole, not for a page of the crawl.
CheckResult not_checkable(std::string needs) {
  CheckResult r;
  r.pages_not_checkable = 1;
  r.needs = std::move(needs);
  return r;
}

// With 5 answers from an engine, 3 naming the site and 2 of those citing it, the part reads "3 of
// 5" without links and "2 of 3" with them. Engines come in name order because the map sorts them.
// An answer without a readable engine throws and costs the whole tally.
std::string tallies(const Run& r, bool links) {
  std::map<std::string, std::vector<const Answer*>> by_engine;
  for (const auto& a : r.ans) by_engine[a.engine()].push_back(&a);
  std::vector<std::string> parts;
  for (const auto& [engine, list] : by_engine) {
    int64_t m = 0, k = 0, x = 0;
    for (const Answer* a : list) {
      ++m;
      if (!r.mention(*a)) continue;
      ++k;
      // Citations are read only when links are asked for, so a malformed list can't cost TE-005
      // its verdict here.
      if (links && r.linked(*a)) ++x;
    }
    parts.push_back(engine + " " + std::to_string(links ? x : k) + " of " + std::to_string(links ? k : m));
  }
  return tx::join(parts, ", ");
}

void rule_te005(Run& r) {
  // One finding on the home page is reported whatever the tallies say, even if no answer names the
  // brand.
  r.put("TE-005", judged_result({{r.home, "brand named in " + tallies(r, false) + " answers"}}, r.n, r.needs));
}

// ---- the run ----

base::GroupResults run(base::Crawl& c) {
  auto [ok, why] = c.source_status("dataforseo");
  Run r{.c = c};
  // Stored before the early return below, because unusable() looks it up there.
  r.R.emplace_back("CO-047", ai_overview(c, ok, why));
  if (ok)
    for (const auto& [key, data] : c.source("dataforseo", "ai_answer")) r.ans.push_back(Answer::read(key, data));
  if (!ok || r.ans.empty()) return unusable(r, ok, why);

  const std::string& start = c.start();
  r.home = base::normalize(start);
  // normalize() gives an empty text for an address it can't take; the start address as stored is
  // used then.
  if (r.home.empty()) r.home = start;
  r.site = site_of(start, c.setting("source_dataforseo").value_or(""));
  r.n = static_cast<int64_t>(r.ans.size());
  // The field is read directly, not through prompt(), since a throw here would be outside any step
  // and end the run. Six answers to three different prompts give "6 AI answers to 3 prompts".
  std::set<std::string> prompts;
  for (const auto& a : r.ans)
    if (a.prompt_) prompts.insert(*a.prompt_);
  r.needs = std::to_string(r.n) + " AI answers to " + std::to_string(prompts.size()) + " prompts (DataForSEO)";

  // A stored answer of the wrong form costs the rules that read it their
  // verdict, not the run.
  auto step = [&](std::initializer_list<std::string_view> ids, const std::function<void(Run&)>& f) {
    // Only FormError is turned into a result; any other exception leaves run().
    try {
      f(r);
      return true;
    } catch (const FormError& e) {
      for (auto id : ids) r.put(id, not_checkable(e.what()));
      return false;
    }
  };
  step({"TE-005"}, rule_te005);
  step({"CO-004"}, rule_co004);
  step({"CO-027"}, rule_co027);
  step({"CO-041"}, rule_co041);
  // The three rules share what build_cited prepares, so its failure marks them all and skips them.
  // Once it succeeds, each has its own step and can fail alone.
  if (step({"TE-009", "TE-024", "TE-053"}, build_cited)) {
    step({"TE-009"}, rule_te009);
    step({"TE-024"}, rule_te024);
    step({"TE-053"}, rule_te053);
  }
  // A member of a local is not moved on return by itself; without std::move the results would be
  // copied.
  return std::move(r.R);
}

}  // namespace checks::answer_engines
