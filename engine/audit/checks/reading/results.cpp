// The reading results: rule rows from the page facts, reader rows from the
// AI reader's answers about the chosen pages, the three site-wide rules, and
// the site checks' results last.
#include <algorithm>

#include "checks/hreflang/hreflang.h"
#include "checks/reading/run.h"
#include "checks/reading/utilities.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_library/vekra_library.h"
#include "checks/reading/site.h"
#include "vekra_reader/vekra_reader.h"

namespace checks::reading {

namespace tx = core::text;
using base::CheckResult;

namespace {

// Opens the system text of each request; answer() appends ASK to it.
const std::string SYSTEM = "You review web pages for a website owner. ";

std::string plural(size_t n) { return n == 1 ? "" : "s"; }

// Replaces a row in its old place or appends a new one, so identifiers stay unique and a later
// result for the same rule wins without changing the order.
void put(SiteResults& r, const std::string& id, CheckResult v) {
  for (auto& [k, old] : r)
    if (k == id) {
      old = std::move(v);
      return;
    }
  r.emplace_back(id, std::move(v));
}


// A page to put to the reader, with its probe's finding and excerpt in res. The label views a
// string literal, so it stays valid when copied into Read.
struct Chosen {
  std::string url;
  Finding res;
  std::string_view label;
};

// A page the reader answered with a map.
struct Read {
  std::string url;
  core::Json answer;
  // Kept beside the answer because the quotes are taken once all pages have been asked.
  std::string excerpt;
  std::string_view label;
};

struct Ctx {
  RunState& s;
  std::string date;
};

// The reader's answer to one question, asked once per run.
std::optional<core::Json> answer(RunState& s, const std::string& key, const std::string& prompt) {
  // The prompt's hash is part of the key, so the same rule and path with another excerpt, finding
  // or date is asked anew.
  const std::string memo_key = key + "|" + tx::sha1_hex(prompt);
  if (auto it = s.answers.find(memo_key); it != s.answers.end()) return it->second;
  std::optional<core::Json> a = s.rd->ask(key, SYSTEM + std::string(ASK), prompt, SCHEMA());
  // An empty answer is stored as well, so a failed question is not repeated within the run.
  s.answers.emplace(memo_key, a);
  return a;
}

std::string prompt_of(const Ctx& x, const Spec& sp, const Chosen& ch) {
  // The probe's finding is the reason given to the reader; the label stands in when the finding is
  // empty.
  const std::string why = ch.res.first.empty() ? std::string(ch.label) : ch.res.first;
  return "Question: " + std::string(sp.question) + "\nCrawl date: " + x.date + ".\nWhy this page was picked: " + why +
         ".\nPage: " + ch.url + "\nExcerpt (up to " + tx::group_thousands(static_cast<int64_t>(EXCERPT)) +
         " characters of the page; a part cut short ends with ' ...'):\n" + ch.res.second;
}

// A row the AI reader judges.
CheckResult reader_row(Ctx& x, size_t i) {
  // The index i must be the rule's place in SPECS, because best, samples and found are read at the
  // same position.
  RunState& s = x.s;
  base::Crawl& c = *s.c;
  const Spec& sp = SPECS()[i];
  const std::string id(sp.id);
  // At least 1, so that a row that could not be read reports something unread even when no page is
  // indexable.
  const int64_t N = std::max<int64_t>(1, static_cast<int64_t>(c.indexable().size()));
  // Without a reader, or with a stalled one, the row ends before any candidate is gathered. It
  // reports nothing read, N unread and the reader's own reason.
  if (!s.who || s.who->empty() || s.rd->is_stalled()) return CheckResult{{}, 0, N, s.rd->why_not() + unread(id)};
  if (id == "CO-018" && !c.source_status("gsc").first)
    return CheckResult{{}, 0, N, c.source_status("gsc").second + ", for each page's top queries"};

  std::vector<std::pair<std::string, Finding>> cands;
  if (id == "TE-016B") {
    // The titles are read for this row alone, when a reader reads it.
    cands = versions_candidates(s, version_tables(s), i);
  } else {
    for (const Candidate& e : s.best[i]) cands.emplace_back(e.url, e.res);
    // Ordered by ranks_before, so that the questions and the findings follow the rank of the
    // pages.
    std::sort(cands.begin(), cands.end(),
              [&](const auto& a, const auto& b) { return s.ranks_before(a.first, b.first); });
  }
  const bool every = EVERY_PAGE.count(sp.probe_name) > 0;
  std::vector<Chosen> chosen;
  // Holds the addresses already chosen. A page that is both a candidate and a sample is asked once
  // and keeps its candidate label.
  std::set<std::string, std::less<>> taken;
  for (auto& [u, r] : cands) {
    chosen.push_back({u, r, every ? "one of the most linked pages" : "picked by the rule"});
    taken.insert(u);
  }
  std::vector<std::pair<std::string, Finding>> sampled(s.samples[i].begin(), s.samples[i].end());
  std::sort(sampled.begin(), sampled.end(),
            [&](const auto& a, const auto& b) { return s.ranks_before(a.first, b.first); });
  // The insertion fails for a page chosen above, which skips it. Of the rest, a page in s.keys is
  // a key page and any other stands for its family.
  for (auto& [u, r] : sampled)
    if (taken.insert(u).second) chosen.push_back({u, r, s.keys.count(u) ? "a key page" : "one page of its page family"});

  if (!chosen.empty())
    core::out::line("AI review: " + id + ", " + std::to_string(chosen.size()) + " HTML page" + plural(chosen.size()) +
                    " to read");
  std::vector<Read> read;
  int64_t unanswered = 0;
  for (const Chosen& ch : chosen) {
    // The key is built from the rule and the path; the full address is in the prompt, whose hash
    // completes the memo key.
    std::optional<core::Json> a = answer(s, vekra_reader::key_of({sp.id, base::path_of(ch.url)}), prompt_of(x, sp, ch));
    // Anything but a JSON object counts as unanswered. Moving the answer is fine here, as the memo
    // keeps its own copy.
    if (a && a->is_object()) read.push_back({ch.url, std::move(*a), ch.res.second, ch.label});
    else ++unanswered;
  }

  std::string needs = "read " + std::to_string(read.size()) + " page" + plural(read.size()) + " (";
  // Counts the answered pages per label in order of first appearance, so the counts add up to the
  // number read. Five candidates and two samples give "5 picked by the rule, 2 a key page".
  std::vector<std::pair<std::string_view, size_t>> labels;
  for (const Read& r : read) {
    auto it = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == r.label; });
    if (it == labels.end()) labels.emplace_back(r.label, 1);
    else ++it->second;
  }
  if (labels.empty()) needs += "none";
  for (size_t k = 0; k < labels.size(); ++k)
    needs += (k ? ", " : "") + std::to_string(labels[k].second) + " " + std::string(labels[k].first);
  needs += "; chosen: ";
  const int64_t found = s.found[i];
  if (every) {
    needs += "the most linked indexable pages";
  } else if (found > CANDIDATES) {
    // With 40 pages picked and 25 kept, this reads "25 of the 40 pages the rule picked".
    needs += std::to_string(std::min<size_t>(cands.size(), CANDIDATES)) + " of the " + tx::group_thousands(found) +
             " pages the rule picked (the most linked first)";
  } else {
    needs += "the " + std::to_string(cands.size()) + " page" + plural(cands.size()) + " the rule picked";
  }
  if (sp.sample)
    needs += "; key pages are the 5 most linked indexable pages, plus one page of each of the first 10 page families";
  needs += ")";
  if (unanswered) needs += ", " + std::to_string(unanswered) + " not answered by the reader";
  needs += "; each from an excerpt of up to " + tx::group_thousands(static_cast<int64_t>(EXCERPT)) + " characters";

  std::vector<base::Finding> findings;
  // A finding needs both answers: the rule applies to the page, and the page has the problem. A
  // reason that is missing or not text becomes an empty string.
  for (const Read& r : read)
    if (said(r.answer, "applies") && said(r.answer, "problem")) {
      auto w = r.answer.find("why");
      const std::string why = w != r.answer.end() && w->is_string() ? w->get<std::string>() : "";
      findings.push_back({r.url, vekra_library::ai_sentence(why, quoted(r.answer, r.excerpt))});
    }
  // Pages the rule picked but did not keep count as unread. With 40 found, 25 kept and 2
  // unanswered, the row reports 15 + 2 = 17.
  const int64_t beyond = std::max<int64_t>(0, found - static_cast<int64_t>(s.best[i].size()));
  return CheckResult{std::move(findings), static_cast<int64_t>(read.size()), unanswered + beyond,
                     "the AI reader (" + s.who.value_or("") + "), " + needs + unread(id)};
}

// A row whose probe decides alone.
CheckResult rule_row(RunState& s, const Spec& sp) {
  base::Crawl& c = *s.c;
  const std::string id(sp.id);
  // Counts the pages that have stored facts, which can be fewer than the pages of the run.
  const int64_t read = static_cast<int64_t>(s.V->size());
  if (id == "TE-020") {
    // This rule depends on response headers. A result from the hreflang check replaces the row
    // entirely; failing that, a crawl without headers yields a row with nothing read.
    if (auto r = hreflang::accept_language(c)) return *r;
    if (!c.has_headers()) return CheckResult{{}, 0, read, "response headers (not kept for this crawl)"};
  }
  std::vector<base::Finding> findings;
  // Walks the run's page list, so findings follow its order. Pages without facts are passed over
  // and make up the unread count: 100 pages with facts for 97 leave 3.
  for (const auto& u : *s.pages)
    if (const auto f = s.V->get(u))
      if (const auto d = f->get(sp.id)) findings.push_back({u, std::string(*d)});
  return CheckResult{std::move(findings), read, static_cast<int64_t>(s.pages->size()) - read,
                     "a rule on every page (no AI)" + unread(id)};
}

}  // namespace

const SiteResults& results(RunState& s) {
  // The rows are built once per run; later calls return the same stored object, which lives as
  // long as the run state.
  if (s.memo) return *s.memo;
  // The query rows serve the page pass alone, which is over by now.
  s.queries = QueryIndex{};
  base::Crawl& c = *s.c;
  Ctx x{s, crawl_date(c)};
  SiteResults R;
  const auto& specs = SPECS();
  const int64_t N = std::max<int64_t>(1, static_cast<int64_t>(c.indexable().size()));
  for (size_t i = 0; i < specs.size(); ++i) {
    const Spec& sp = specs[i];
    const std::string id(sp.id);
    // A rule without a probe gets no row in this loop.
    if (sp.probe_name.empty()) continue;
    put(R, id, sp.kind == Kind::rule ? rule_row(s, sp) : reader_row(x, i));
  }
  put(R, "CO-026", long_pages(s));
  put(R, "TE-012B", cross_reference(s));
  SiteResults policy = site(c, *s.rd, s.who, s.keys, *s.V);
  // Each site rule the policy result lacks gets a placeholder with nothing read, so no listed rule
  // is missing from the results.
  for (const auto& id : SITE_IDS())
    if (std::none_of(policy.begin(), policy.end(), [&](const auto& e) { return e.first == id; }))
      put(R, std::string(id), CheckResult{{}, 0, N, "the site policy checks (not in this build yet)"});
  // Runs last so that a policy result replaces any row already stored under the same identifier.
  for (auto& [id, r] : policy) put(R, id, std::move(r));
  // The memo is set once all rows exist. If an error leaves the function earlier, the next call
  // builds the rows again but reuses the reader answers already stored.
  s.memo = std::move(R);
  return *s.memo;
}

}  // namespace checks::reading
