// The site-level run: reading stored rows, the guarded blocks in their
// order, the Search Console query table and the four query rules.
#include "checks/services/after.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/json_text.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::services {

namespace tx = core::text;
using base::CheckResult;
using base::Finding;
using core::Json;

// ---- reading stored rows ----

namespace {

// Names a JSON value for an error message. Texts, truth values and numbers are quoted, while lists
// and objects are named by kind only, which keeps the message short however large they are.
std::string form_of(const Json& v) {
  if (v.is_string()) return "the text " + core::json::literal(v);
  if (v.is_boolean()) return "the truth value " + core::json::text_form(v);
  if (v.is_array()) return "a list";
  if (v.is_object()) return "an object";
  return "the number " + core::json::text_form(v);
}

}  // namespace

// A null value counts as 0, so an empty cell does not stop a rule. Any other form throws, even a
// numeric text such as "12", and guarded() turns the throw into the reason shown for the rule.
double number(const Json& obj, std::string_view key, const std::string& where) {
  const Json& v = member(obj, key);
  if (v.is_null()) return 0;
  if (v.is_number()) return v.get<double>();
  throw ShapeError(where + " holds " + form_of(v) + " in \"" + std::string(key) + "\" where a number belongs");
}

// Strict like number(): null gives "", and a number is refused and not converted. Use plain()
// where any form is acceptable.
std::string text_of(const Json& obj, std::string_view key, const std::string& where) {
  const Json& v = member(obj, key);
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  throw ShapeError(where + " holds " + form_of(v) + " in \"" + std::string(key) + "\" where a text belongs");
}

std::string plain(const Json& obj, std::string_view key) {
  const Json& v = member(obj, key);
  if (v.is_null()) return "";
  return v.is_string() ? v.get<std::string>() : core::json::text_form(v);
}

// Hands back the reference it was given, so the check can stand inside a longer expression. The
// result lives only as long as v does.
const Json& object_of(const Json& v, const std::string& where) {
  if (!v.is_object()) throw ShapeError(where + " is " + form_of(v) + ", not an object");
  return v;
}

std::string thousands(double v, bool whole) {
  // Below 9e15 a double holds each whole number exactly and the value fits an int64_t. Larger
  // values, and those not marked whole, are grouped from their printed form instead.
  if (whole && std::abs(v) < 9e15) return tx::group_thousands(static_cast<int64_t>(std::llround(v)));
  std::string s = core::json::float_repr(v);
  // Only the digits before the point or the exponent are grouped: 1234567.5 splits into "1234567"
  // and ".5" and ends as "1,234,567.5".
  const size_t dot = s.find_first_of(".eE");
  std::string head = s.substr(0, dot), rest = dot == std::string::npos ? "" : s.substr(dot);
  const bool neg = !head.empty() && head[0] == '-';
  // The sign must go before the digits are counted, or -123 would become "-,123".
  if (neg) head.erase(0, 1);
  std::string grouped;
  for (size_t i = 0; i < head.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three. In "1234567" that is
    // before the 2, with six left, and before the 5, with three left.
    if (i && (head.size() - i) % 3 == 0) grouped += ',';
    grouped += head[i];
  }
  return (neg ? "-" : "") + grouped + rest;
}

std::string fixed(double v, int decimals) {
  // snprintf ends the text within these 64 bytes, so a longer result is cut and does not overrun
  // the buffer.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

CheckResult not_checkable(std::string needs) {
  CheckResult r;
  r.pages_not_checkable = 1;
  r.needs = std::move(needs);
  return r;
}

CheckResult judged(std::vector<Finding> findings, int64_t n, int64_t nc, std::string needs) {
  CheckResult r;
  r.findings = std::move(findings);
  r.pages_judged = n;
  r.pages_not_checkable = nc;
  r.needs = std::move(needs);
  return r;
}

// ---- the run ----

After::After(base::Crawl& crawl, const Facts& facts, const QueryTable& queries, const Asked* questions,
             std::vector<std::string> keys, std::string home_url, EmbedderFactory make_embedder)
    : c(crawl),
      V(facts),
      key_pages(std::move(keys)),
      home(std::move(home_url)),
      T(queries),
      asked(questions),
      make_embedder_(std::move(make_embedder)) {}

// Runs one block and turns a failure into a "not checkable" result for the rules the block did not
// reach. The handlers go from the special types to std::exception, since the first one that fits
// is taken and the general one would hide the others.
void After::guarded(const std::vector<std::pair<std::string, std::string>>& ids, void (After::*block)()) {
  std::string message;
  try {
    (this->*block)();
    return;
  } catch (const ShapeError& e) {
    message = e.what();
  } catch (const Json::exception& e) {
    // In strict mode an unexpected error leaves run() altogether. ShapeError and LimitError are
    // turned into a result in either mode, because they describe the crawl's data.
    if (c.strict) throw;
    message = e.what();
  } catch (const core::regex::LimitError& e) {
    message = "a search pattern passed its limits on this crawl's data";
  } catch (const std::exception& e) {
    if (c.strict) throw;
    message = e.what();
  }
  // Results stored before the failure stay. If rule_te013() throws, CO-009, CO-024 and CO-032 keep
  // their results and only TE-013 gets the message.
  for (const auto& [id, lead] : ids)
    if (!R.count(id)) R[id] = not_checkable(lead + " (not checkable: " + message + ")");
}

RuleMap After::run() {
  // The query rules go first because read_queries() loads the sums, the walk and each key page's
  // top query, which stay in the object for later blocks.
  guarded({{"CO-009", "Search Console question queries"},
           {"CO-024", "Search Console queries by page"},
           {"CO-032", "Search Console queries"},
           {"TE-013", "Search Console top query per key page"}},
          &After::query_rules);
  guarded({{"TE-015", "embeddings of the key pages"},
           {"TE-023", "embeddings of the key pages"},
           {"TE-002B", "Search Console top queries + embeddings"}},
          &After::embedding_rules);
  dataforseo_rules();
  guarded({{"TE-007B", "your product feed"}}, &After::rule_te007b);
  guarded({{"TE-011C", "Google Cloud Natural Language entities of the key pages"}}, &After::rule_te011c);
  // The move hands the results over and leaves R without defined content, so the object serves for
  // one run.
  return std::move(R);
}

// ---- the Search Console query table ----

void After::read_queries() {
  auto status = c.source_status("gsc");
  ok = status.first;
  why = status.second;
  if (ok) {
    // The question queries were picked out before the page pass; none there
    // means a query was too long for the question pattern.
    if (!asked) throw core::regex::LimitError("a query is too long for the question pattern");
    // The sums are kept per query, as the sort below compares them many times and the rules read
    // them again.
    sums.resize(T.size());
    for (uint32_t q = 0; q < T.size(); ++q) sums[q] = T.sums(q);
    // -1 means "not yet decided". branded() replaces it with 0 or 1 on the first question about a
    // query.
    brand.assign(T.size(), -1);
    walk.resize(T.size());
    for (size_t i = 0; i < walk.size(); ++i) walk[i] = static_cast<uint32_t>(i);
    // walk lists the queries by falling impressions. The stable sort leaves equal ones in table
    // order, so the findings come out in the same order on each run.
    std::stable_sort(walk.begin(), walk.end(), [&](uint32_t a, uint32_t b) { return sums[a].imp > sums[b].imp; });
  }
  // The query that shows each key page most; rows of the wrong form stay out.
  std::vector<std::pair<uint32_t, std::string_view>> keys;  // page id, key page
  for (const auto& u : key_pages)
    if (auto id = T.page_id(u)) keys.emplace_back(*id, u);
  // Ascending page ids are what the lower_bound below needs.
  std::sort(keys.begin(), keys.end());
  std::vector<std::pair<uint32_t, double>> best(keys.size(), {0, 0.0});  // query, its impressions
  std::vector<bool> seen(keys.size());
  if (ok && !keys.empty())
    for (uint32_t q = 0; q < T.size(); ++q)
      for (uint32_t i = T.from(q); i < T.to(q); ++i) {
        const Row r = T.row(i);
        if (r.bad) continue;
        // The empty text sorts before any address, so this finds the first key page with the row's
        // page id, if there is one.
        auto k = std::lower_bound(keys.begin(), keys.end(), std::pair<uint32_t, std::string_view>(r.page, {}));
        if (k == keys.end() || k->first != r.page) continue;
        const size_t at = static_cast<size_t>(k - keys.begin());
        // seen lets a first row with 0 impressions count. After that only a larger number replaces
        // the query, so a tie stays with the query that comes first in the table.
        if (!seen[at] || r.impressions() > best[at].second) best[at] = {q, r.impressions()};
        seen[at] = true;
      }
  for (size_t i = 0; i < keys.size(); ++i)
    if (seen[i]) top_query.emplace(keys[i].second, best[i].first);
  // The table can load while the by-page query failed. top_query is filled by now and stays
  // filled, but ok turns false, and query_rules() then gives the extended reason for all four of
  // its rules.
  if (ok) {
    bool failed = false;
    for (const auto& item : tx::split(c.setting("source_gsc_failed").value_or(""), ","))
      failed = failed || item == "query-page";
    if (failed) {
      const std::string reason =
          c.setting("source_gsc_file").value_or("").empty() ? "Search Console refused the query" : "not in the imported file";
      why = "Search Console queries by page (" + reason + ") (" + why + ")";
      ok = false;
    }
  }
}

std::string_view After::top_page(uint32_t q) const { return T.page(T.row(T.top(q)).page); }

// No id means that the stem occurs nowhere on the page. The callers keep the empty value in their
// list, so it still counts as a stem the query needs.
std::optional<uint32_t> PageStems::id(std::string_view s) const {
  auto it = ids.find(s);
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

// The ids must be ascending, as page_stems() leaves them. A missing id is held by no section.
bool PageStems::holds(const std::vector<uint32_t>& ids, std::optional<uint32_t> id) {
  return id && std::binary_search(ids.begin(), ids.end(), *id);
}

// Gives each distinct stem of the page a small number, so that a section becomes a sorted list of
// numbers and a test for a stem is one binary search. A heading counts twice: as part of its own
// section and in the list of all headings.
PageStems page_stems(const Sections& secs) {
  PageStems ps;
  auto ids_of = [&](const std::set<std::string>& stems) {
    std::vector<uint32_t> out;
    out.reserve(stems.size());
    for (const auto& s : stems) {
      auto it = ps.ids.find(std::string_view(s));
      // The size is read before the insertion, so the ids run 0, 1, 2 and so on without gaps.
      if (it == ps.ids.end()) it = ps.ids.emplace(s, static_cast<uint32_t>(ps.ids.size())).first;
      out.push_back(it->second);
    }
    // The set delivers the stems in text order, which is not the order of their ids. Without this
    // sort the binary search in holds() would miss some.
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> heads;
  for (const auto& [h, t] : secs) {
    heads.emplace_back(h);
    ps.sections.push_back(ids_of(stems(std::string(h) + " " + std::string(t))));
  }
  ps.headings = ids_of(stems(tx::join(heads, " ")));
  return ps;
}

// A query is answered in one of two ways: the headings together hold half of its stems, or a
// single section holds all of them. A query with no stems at all counts as answered.
bool answers(const PageStems& ps, std::string_view query) {
  const std::set<std::string> need = stems(query);
  if (need.empty()) return true;
  std::vector<std::optional<uint32_t>> need_ids;
  for (const auto& s : need) need_ids.push_back(ps.id(s));
  size_t in_heads = 0;
  for (const auto& id : need_ids) in_heads += PageStems::holds(ps.headings, id);
  // Half is rounded down but is at least one: a query with 5 stems needs 2 of them in the
  // headings, and a query with 1 stem needs that one.
  if (in_heads >= std::max<size_t>(1, need.size() / 2)) return true;
  // Stems spread over two sections do not count, because each section is tested by itself for the
  // full set.
  for (const auto& sec : ps.sections)
    if (std::all_of(need_ids.begin(), need_ids.end(), [&](auto id) { return PageStems::holds(sec, id); })) return true;
  return false;
}

namespace {

bool all_ascii(std::string_view s) {
  // The cast is needed because char may be signed. A byte from 0x80 up would then be negative and
  // pass as less than 0x80.
  return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Calls fn with the stem of each term of an ASCII text in order, the terms
// stems() reads: runs of ASCII letters and digits in lower case, three or
// more long and no stop word; a term whose first two letters open none of
// the stems wanted (`opens`, ascending) is passed over unread, as every
// stem keeps its word's first two letters.
template <class Fn>
void each_ascii_stem(std::string_view text, const std::vector<uint16_t>& opens, Fn&& fn) {
  auto word = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'); };
  std::string w;
  for (size_t i = 0; i < text.size();) {
    if (!word(tx::ascii_lower(text[i]))) {
      ++i;
      continue;
    }
    w.clear();
    // Moves i past the whole word, which is why the outer loop has no step of its own.
    for (; i < text.size() && word(tx::ascii_lower(text[i])); ++i) w.push_back(tx::ascii_lower(text[i]));
    if (w.size() < 3) continue;
    // Packs the first two characters into one number: "pr" gives 0x7072. The length test above
    // makes sure that both exist.
    const auto two = static_cast<uint16_t>(static_cast<unsigned char>(w[0]) << 8 | static_cast<unsigned char>(w[1]));
    if (!std::binary_search(opens.begin(), opens.end(), two)) continue;
    if (!STOP().count(w)) fn(stem(w));
  }
}

}  // namespace

// The faster way to the verdicts that page_stems() and answers() give. It returns false before it
// writes any verdict when a heading or text has a non-ASCII byte, and judge() then takes the
// general way.
bool Asked::judge_ascii(const QueryTable& t, size_t from, size_t to, const Sections& secs) {
  for (const auto& [h, text] : secs)
    if (!all_ascii(h) || !all_ascii(text)) return false;
  // The stems the queries need, each once, ascending; a query's need as
  // their places.
  std::vector<std::vector<std::string>> need;
  // All the queries of the page share this list, so the page is read once however many questions
  // it has.
  std::vector<std::string> wanted;
  for (size_t i = from; i < to; ++i) {
    const std::set<std::string> n = stems(t.text(list[i].query));
    need.emplace_back(n.begin(), n.end());
    wanted.insert(wanted.end(), n.begin(), n.end());
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<uint16_t> opens;
  for (const auto& st : wanted)
    if (st.size() >= 2)
      opens.push_back(
          static_cast<uint16_t>(static_cast<unsigned char>(st[0]) << 8 | static_cast<unsigned char>(st[1])));
  // Repeats may stay in opens, since binary_search asks only for ascending order.
  std::sort(opens.begin(), opens.end());
  // Which wanted stems the headings hold, and each section (heading and text).
  const size_t W = wanted.size();
  std::vector<char> in_heads(W, 0);
  std::vector<std::vector<char>> in_section;
  // With no stem wanted by any query there is nothing to look for, and the loop below marks each
  // query as answered.
  if (W > 0) {
    for (const auto& [h, text] : secs) {
      std::vector<char> here(W, 0);
      auto mark = [&](bool heading) {
        // heading is captured by value, because the parameter is gone once mark() has returned and
        // the inner function is called after that. The other captures outlive the calls.
        return [&, heading](const std::string& st) {
          auto it = std::lower_bound(wanted.begin(), wanted.end(), st);
          if (it == wanted.end() || *it != st) return;
          const auto k = static_cast<size_t>(it - wanted.begin());
          here[k] = 1;
          if (heading) in_heads[k] = 1;
        };
      };
      // A stem in the heading is marked for the section and for the headings, a stem in the text
      // for the section only. This matches the two lists that page_stems() builds.
      each_ascii_stem(h, opens, mark(true));
      each_ascii_stem(text, opens, mark(false));
      in_section.push_back(std::move(here));
    }
  }
  for (size_t i = from; i < to; ++i) {
    const auto& n = need[i - from];
    bool yes = n.empty();
    if (!yes) {
      std::vector<size_t> at;
      // Each stem of the query was put into wanted above, so lower_bound lands on the stem itself
      // and needs no further test.
      for (const auto& st : n)
        at.push_back(static_cast<size_t>(std::lower_bound(wanted.begin(), wanted.end(), st) - wanted.begin()));
      size_t heads = 0;
      for (size_t k : at) heads += in_heads[k];
      // The same limit as in answers(). The two have to change together, or a page would be judged
      // differently just for holding a non-ASCII character.
      yes = heads >= std::max<size_t>(1, n.size() / 2);
      for (size_t s = 0; !yes && s < in_section.size(); ++s)
        yes = std::all_of(at.begin(), at.end(), [&](size_t k) { return in_section[s][k] != 0; });
    }
    verdict[i] = yes ? ANSWERED : UNANSWERED;
  }
  return true;
}

// Judges the questions that belong to one page. The list must be ascending by page, so that they
// form one run, from..to, and only the verdicts at those places are written.
void Asked::judge(const QueryTable& t, uint32_t page, const Sections& secs) {
  auto at = std::lower_bound(list.begin(), list.end(), page, [](const Question& e, uint32_t p) { return e.page < p; });
  const size_t from = static_cast<size_t>(at - list.begin());
  size_t to = from;
  while (to < list.size() && list[to].page == page) ++to;
  // Most of the work is in the stems, so a page without questions leaves before any are made.
  if (from == to) return;
  try {
    // An ASCII page is read term by term for the stems its queries need;
    // any other through its whole stem table.
    if (judge_ascii(t, from, to, secs)) return;
    const PageStems ps = page_stems(secs);
    for (size_t i = from; i < to; ++i) verdict[i] = answers(ps, t.text(list[i].query)) ? ANSWERED : UNANSWERED;
  } catch (const core::regex::LimitError&) {
    // The rule says so after the pass, as when it met the text there.
    for (size_t i = from; i < to; ++i) verdict[i] = TOO_LONG;
  }
}

void After::query_rules() {
  read_queries();
  if (!ok) {
    for (const char* id : {"CO-009", "CO-024", "CO-032", "TE-013"}) R[id] = not_checkable(why);
    return;
  }
  // Thrown before any of the four rules has stored a result, so guarded() reports them all with
  // this reason.
  if (!T.first_error().empty()) throw ShapeError(T.first_error());
  rule_co009();
  // Has to run before CO-024 and CO-032: branded() reads the terms collected here and keeps its
  // answer, so terms added later would not reach a query already decided.
  rule_brand();
  rule_co024();
  rule_co032();
  rule_te013();
}

// ---- CO-009 ----

void After::rule_co009() {
  // The pass judged each question query on the page it shows most; the
  // findings keep the walk's order.
  const Asked& A = *asked;
  // One page over the limit is enough. The throw also leaves query_rules() before the three later
  // rules have run, so guarded() marks all four as not checkable.
  for (uint8_t v : A.verdict)
    if (v == Asked::TOO_LONG) throw core::regex::LimitError("a page's text is too long for the stem pattern");
  // The inverse of walk, from a query to its place: a walk of {2, 0, 1} gives {1, 2, 0}.
  std::vector<uint32_t> place(T.size());
  for (uint32_t at = 0; at < walk.size(); ++at) place[walk[at]] = at;
  std::vector<std::pair<uint32_t, uint32_t>> out;  // place in the walk, query
  for (size_t i = 0; i < A.list.size(); ++i)
    if (A.verdict[i] == Asked::UNANSWERED) out.emplace_back(place[A.list[i].query], A.list[i].query);
  place = {};
  // The place comes first in each pair, so this puts the queries with the most impressions at the
  // top.
  std::sort(out.begin(), out.end());
  std::vector<Finding> findings;
  findings.reserve(out.size());
  for (const auto& [at, q] : out)
    findings.push_back(Finding{std::string(top_page(q)), "\"" + std::string(text(q)) + "\" (" +
                                                             thousands(sums[q].imp, sums[q].whole) +
                                                             " impressions) shows this page most, and no heading "
                                                             "or section of the page asks or answers it"});
  R["CO-009"] = judged(std::move(findings), static_cast<int64_t>(A.list.size()), 0,
                       "Search Console question queries (" + why + ")");
}

// ---- brand terms, said, CO-024 and CO-032 ----

void After::rule_brand() {
  brand_terms.clear();
  std::string name;
  if (const PageFacts* f = facts(home)) {
    const Json& v = member(f->org, "name");
    if (truthy(v)) name = v.is_string() ? v.get<std::string>() : core::json::text_form(v);
  }
  std::string label = core::url::hostname(c.start());
  if (label.starts_with("www.")) label.erase(0, 4);
  label = label.substr(0, label.find('.'));
  for (auto& t : terms(name)) brand_terms.insert(std::move(t));
  for (auto& t : terms(label)) brand_terms.insert(std::move(t));
}

bool After::branded(uint32_t q) {
  // A reference into the table, so the answer is kept for the next rule that asks. One brand term
  // in the query is enough to make it branded.
  int8_t& b = brand[q];
  if (b < 0) {
    b = 0;
    for (const auto& t : terms(text(q))) b = b || brand_terms.count(t);
  }
  return b > 0;
}

std::string After::said(const Row& row, uint32_t q) const {
  const QueryTable::Sums& sq = sums[q];
  const std::string u(T.page(row.page));
  std::string s = u + " ";
  // The share is taken from clicks when the query has any: 30 of 40 clicks gives "75% of clicks".
  // Otherwise it comes from impressions, and a query without impressions gives 0%, which avoids a
  // division by zero.
  if (sq.clicks != 0) s += fixed(row.clicks() / sq.clicks * 100, 0) + "% of clicks";
  else s += fixed(sq.imp != 0 ? row.impressions() / sq.imp * 100 : 0.0, 0) + "% of impressions";
  const auto r = c.resp(u);
  // The tests from here on stop at the first that applies, so only one remark follows the share. A
  // response without a status is shown as "None".
  if (!r) return s + ", not in this crawl";
  if (r->status.value_or(0) != 200) return s + ", answers " + (r->status ? std::to_string(*r->status) : "None");
  if (c.is_html(u) && c.noindex(u)) return s + ", noindex";
  // The canonical address is normalized for the comparison only. The message shows it as stored.
  if (!r->canonical.empty() && base::normalize(r->canonical) != u)
    return s + ", canonicalized to " + std::string(r->canonical);
  return s;
}

// Shared by CO-024 and CO-032. Returns the findings together with the number of queries judged,
// which can be far higher than the number of findings.
std::pair<std::vector<Finding>, int64_t> After::non_brand_queries(
    const std::function<std::optional<Finding>(uint32_t)>& finding) {
  std::vector<Finding> out;
  int64_t n = 0;
  for (uint32_t q : walk) {
    // The impressions are tested first, so the terms of a query too small to count are not worked
    // out here.
    if (sums[q].imp < MIN_IMPRESSIONS || branded(q)) continue;
    ++n;
    // Goes on instead of stopping, so that n still counts each query that qualifies. As walk runs
    // by falling impressions, the findings kept are those of the most shown queries.
    if (out.size() >= MOST_FINDINGS) continue;
    if (auto f = finding(q)) out.push_back(std::move(*f));
  }
  return {std::move(out), n};
}

void After::rule_co024() {
  auto [out, n] = non_brand_queries([&](uint32_t q) -> std::optional<Finding> {
    std::vector<Row> big;
    // A page takes part from a tenth of the query's impressions: of 1,000 it needs at least 100.
    // Fewer than two such rows is no conflict.
    for (uint32_t i = T.from(q); i < T.to(q); ++i)
      if (const Row r = T.row(i); r.impressions() >= 0.1 * sums[q].imp) big.push_back(r);
    if (big.size() < 2) return std::nullopt;
    // Clicks decide first, then impressions, then the address, so the order does not depend on the
    // order of the rows.
    std::stable_sort(big.begin(), big.end(), [&](const Row& a, const Row& b) {
      if (a.clicks() != b.clicks()) return a.clicks() > b.clicks();
      if (a.impressions() != b.impressions()) return a.impressions() > b.impressions();
      return T.page(a.page) < T.page(b.page);
    });
    // The finding is filed under the page whose address sorts first, which need not be the one
    // with the most clicks.
    std::string_view first = T.page(big.front().page);
    for (const Row& r : big) first = std::min(first, T.page(r.page));
    std::vector<std::string> described;
    // Three pages at most are described, while the count in the message covers all of them.
    for (size_t i = 0; i < big.size() && i < 3; ++i) described.push_back(said(big[i], q));
    return Finding{std::string(first), "\"" + std::string(text(q)) + "\": " + std::to_string(big.size()) +
                                           " pages share its impressions (" + tx::join(described, "; ") +
                                           "): one primary page per query"};
  });
  R["CO-024"] = judged(std::move(out), n, 0, "Search Console queries by page, brand queries left out (" + why + ")");
}

void After::rule_co032() {
  auto [out, n] = non_brand_queries([&](uint32_t q) -> std::optional<Finding> {
    const std::string u(top_page(q));
    const std::string shown =
        "\"" + std::string(text(q)) + "\" (" + thousands(sums[q].imp, sums[q].whole) + " impressions) shows ";
    // A query of one term may well belong to the home page, so only queries with two or more terms
    // are reported here. The others go on to the next test.
    if (u == home && terms(text(q)).size() >= 2)
      return Finding{u, shown + "the home page most: assign it a page of its own, or note why not"};
    // A page with no response in the crawl gives no finding, as its indexability is not known.
    if (c.resp(u) && !c.is_indexable(u))
      return Finding{u, shown + "this page most, which is not indexable: assign the query an indexable page"};
    return std::nullopt;
  });
  R["CO-032"] = judged(std::move(out), n, 0, "Search Console queries, brand queries left out (" + why + ")");
}

// ---- TE-013 ----

void After::rule_te013() {
  std::vector<Finding> out;
  int64_t n = 0;
  for (const auto& u : key_pages) {
    auto tq = top_query.find(u);
    // Pages without a top query, with an empty one or without stored facts are passed over before
    // n is raised, and the last line counts them as not checkable.
    if (tq == top_query.end() || text(tq->second).empty() || !facts(u)) continue;
    ++n;
    const std::string q(text(tq->second));
    std::vector<std::pair<std::string, std::string>> need;  // stem -> term, in first-place order
    for (const auto& t : terms(q)) {
      const std::string s = stem(t);
      // Terms with the same stem are one need, so a word in two forms is asked for once. The place
      // is that of the first form, and the term shown is the last one met.
      auto it = std::find_if(need.begin(), need.end(), [&](const auto& e) { return e.first == s; });
      if (it == need.end()) need.emplace_back(s, t);
      else it->second = t;
    }
    const PageFacts& f = *facts(u);
    const PageStems ps = page_stems(f.secs);
    std::vector<std::optional<uint32_t>> need_ids;
    for (const auto& [s, t] : need) need_ids.push_back(ps.id(s));
    std::optional<size_t> closest;
    size_t most = 0;
    for (size_t i = 0; i < ps.sections.size(); ++i) {
      size_t k = 0;
      for (const auto& id : need_ids) k += PageStems::holds(ps.sections[i], id);
      // The first section is taken even when it holds none of the stems, so closest is empty only
      // for a page without sections. On a tie the earlier section stays.
      if (!closest || k > most) closest = i, most = k;
    }
    // This comes after n was raised, so a page whose closest section holds every stem counts as
    // judged with no finding. So does a query without stems.
    if (need.empty() || (closest && most >= need.size())) continue;
    std::vector<std::string> missing;
    // With no section to compare, each term counts as missing.
    for (size_t j = 0; j < need.size(); ++j)
      if (!closest || !PageStems::holds(ps.sections[*closest], need_ids[j])) missing.push_back(need[j].second);
    std::sort(missing.begin(), missing.end());
    std::string label = closest ? tx::cut(f.secs[*closest].first, 60) : "";
    // Covers both a page without sections and a closest section whose heading is empty.
    if (label.empty()) label = "no heading";
    out.push_back({u, "its top query \"" + q + "\": the closest section (" + label + ") lacks " + tx::join(missing, ", ")});
  }
  // The two counts add up to the number of key pages: of 10 pages with 7 judged, 3 are not
  // checkable.
  R["TE-013"] = judged(std::move(out), n, static_cast<int64_t>(key_pages.size()) - n,
                       "Search Console top query per key page (" + why + ")");
}

}  // namespace checks::services
