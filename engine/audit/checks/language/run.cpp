// The group's run: the sample of most-linked pages, the language facts of
// every page (queuing language-only texts in batches), and the three rules,
// judged together on the first call of any of them.
#include <algorithm>
#include <set>
#include <unordered_map>

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "checks/language/language.h"
#include "core/json_members.h"
#include "core/process.h"
#include "core/text.h"

namespace checks::language {

namespace tx = core::text;
using core::Json;

namespace {

// A page's language facts: its head hreflang annotations (code, target),
// its declared language and, for a sample page, its main text.
struct Facts {
  // At most MAX_ANNOTATIONS pairs. The code is lower case and the target normalized; either may be
  // empty and is then passed over when the targets are gathered.
  std::vector<std::pair<std::string, std::string>> ann;
  std::string lang;
  // Empty for a page outside the sample, so the length test in results() also picks out the sample
  // pages.
  std::string sample_text;
};

using core::json::truthy;

// Rounds to a whole number, so 0.966 gives "97".
std::string percent(double share) { return fmt::format("{:.0f}", share * 100); }

// A word the spelling rule may report: a lower-case first letter, no digit
// of any script, three characters or more.
bool reportable(std::string_view w) {
  // Decoded first, so that the minimum of three counts characters and not bytes; the size test
  // also guards the read of the first character.
  const std::u32string cs = tx::decode(w);
  if (cs.size() < 3 || !u_hasBinaryProperty(static_cast<UChar32>(cs[0]), UCHAR_LOWERCASE)) return false;
  return std::none_of(cs.begin(), cs.end(), [](char32_t ch) { return u_isdigit(static_cast<UChar32>(ch)); });
}

// Shared by the page pass and the three rules. facts() appends to buf and may start the script,
// without any lock, so it must run serially; results() needs that pass behind it, then judges
// everything once and keeps it in memo.
struct State {
  base::Crawl* c;
  Options o;
  // The crawl's indexable pages (ascending), which outlive the state.
  const vekra_crawldb::HtmlPages* idx = nullptr;
  std::unordered_set<std::string> most;
  std::map<std::string, Json> det;  // page -> {"lang", "hyp"}
  Json buf = Json::array();
  std::shared_ptr<base::Collected<Facts>> V;
  // Empty means not judged yet; both ways through results() put an entry in for each rule.
  std::map<std::string, base::CheckResult> memo;

  // Sends the queued texts and files the answers by page. The queue is emptied even when the call
  // fails, so a batch is not sent twice and its pages simply stay without an answer.
  void flush() {
    if (buf.empty()) return;
    auto [answer, why] = textcheck(buf, o);
    (void)why;  // a failed batch adds nothing
    if (answer && answer->is_object())
      for (const auto& [k, v] : answer->items()) {
        // Passes over entries that are not about a page, such as the boolean "@grammar".
        if (!v.is_object()) continue;
        Json hyp = Json::object();
        if (auto h = v.find("hyp"); h != v.end() && h->is_object() && !h->empty()) hyp = *h;
        det[k] = Json{{"lang", v.contains("lang") ? v["lang"] : Json("")}, {"hyp", std::move(hyp)}};
      }
    buf = Json::array();
  }

  // A sample page returns before the queue: its text goes out once, in the sample's call, and
  // HR-023 uses the language from that answer.
  Facts facts(const std::string& u, const base::Document* d) {
    Facts f;
    if (base::ScanPtr scan = c->scan(u))
      for (const auto& e : scan->events) {
        if (f.ann.size() >= MAX_ANNOTATIONS) break;
        if (e.region != "head" || !base::is_hreflang(e.tag, e.attrs)) continue;
        // An empty href stays an empty target instead of being resolved against the page's own
        // address.
        const std::string href = tx::strip(e.get("href").value_or(""));
        f.ann.emplace_back(tx::lower(tx::strip(e.get("hreflang").value_or(""))),
                           href.empty() ? std::string() : base::normalize(href, u));
      }
    f.lang = tx::lower(tx::strip(c->html_attr(u, "lang").value_or("")));
    if (most.count(u)) {
      f.sample_text = tx::cut(blocks(d), CHECK_TEXT);
      return f;
    }
    if (!f.ann.empty()) {
      std::string t = tx::cut(blocks(d), LANG_TEXT);
      // Counted in characters after the cut, so exactly 200 is enough.
      if (tx::length(t) >= MIN_TEXT) {
        buf.push_back(Json{{"id", u}, {"text", std::move(t)}, {"lang", f.lang}, {"check", false}});
        if (buf.size() >= BATCH) flush();
      }
    }
    return f;
  }

  const std::map<std::string, base::CheckResult>& results() {
    if (!memo.empty()) return memo;
    // Targets of the annotations: target -> (primary code, declaring page).
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> targets;
    // The pages come in ascending order, so the declaring pages of each target are listed in that
    // order too.
    for (const auto& u : *idx)
      if (const Facts* f = V->get(u))
        for (const auto& [code, target] : f->ann)
          if (!target.empty() && !code.empty() && code != "x-default") targets[target].emplace_back(primary(code), u);
    // Sends the last, partly filled batch; it has to come before det is read below.
    flush();
    Json items = Json::array();
    for (const auto& u : *idx)
      if (const Facts* f = V->get(u); f && tx::length(f->sample_text) >= MIN_TEXT)
        items.push_back(Json{{"id", u}, {"text", f->sample_text}, {"lang", f->lang}, {"check", true}});
    // Starts as an empty object, so a run without any sample text is not taken for a failed call
    // and HR-023 can still be judged.
    std::optional<Json> got = Json::object();
    std::string why;
    if (!items.empty()) std::tie(got, why) = textcheck(items, o);
    // A failed sample call leaves all three rules unjudged, whatever the language batches brought.
    if (!got || !core::process::which("osascript", o.path)) {
      base::CheckResult none;
      none.pages_not_checkable = static_cast<int64_t>(idx->size());
      none.needs = why.empty() ? std::string(MACOS) : why;
      for (const auto& r : EXPECT()) memo[std::string(r.id)] = none;
      return memo;
    }
    Json merged = Json::object();
    // The sample's answers are laid over the batch answers, and they also bring "@grammar" along,
    // which flush() does not keep.
    for (const auto& [k, v] : det) merged[k] = v;
    if (got->is_object())
      for (const auto& [k, v] : got->items()) merged[k] = v;
    memo["HR-023"] = hr023(targets, merged);
    spelling_and_grammar(merged);
    return memo;
  }

  // Judges each target of an annotation for which an answer exists. A target without one, for
  // example a page with too little text, ends up in the not checkable count, which is taken from
  // the targets and not from the indexable pages.
  base::CheckResult hr023(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& targets,
                          const Json& got) {
    base::CheckResult r;
    for (const auto& [u, list] : targets) {
      auto g = got.find(u);
      if (g == got.end() || !g->is_object() || g->empty()) continue;
      ++r.pages_judged;
      auto l = g->find("lang");
      // A missing language gives "", which has no probability, so the 0.6 test below keeps such a
      // page out of the findings.
      const std::string dom = primary(l != g->end() && l->is_string() ? l->get<std::string>() : "");
      const auto hyp = by_primary(g->contains("hyp") ? (*g)["hyp"] : Json());
      auto p = [&](const std::string& l) {
        auto it = hyp.find(l);
        return it == hyp.end() ? 0.0 : it->second;
      };
      // Sorted, so the code named in the finding does not depend on page order: with both "fr" and
      // "de" contradicted, "de" is named.
      std::set<std::string> bad;
      // A declared code is contradicted only if the recognizer gives it under 5% and its own
      // choice at least 60%. With en 0.97 and de 0.01 a declared "de" is reported; with de at 0.05
      // it is not.
      for (const auto& [l, who] : list)
        if (l != dom && p(l) < 0.05 && p(dom) >= 0.6) bad.insert(l);
      if (bad.empty()) continue;
      const std::string& first = *bad.begin();
      std::string who;
      // Names the first page in URL order that declares this code.
      for (const auto& [l, page] : list)
        if (l == first) {
          who = page;
          break;
        }
      r.findings.push_back({u, "hreflang says " + name(first) + " (" + first + ", on " + tx::cut(who, 80) +
                                   "), the text reads as " + name(dom) + " (" + percent(p(dom)) + "% sure)"});
    }
    r.pages_not_checkable = static_cast<int64_t>(targets.size()) - r.pages_judged;
    r.needs = "hreflang + the Mac's language recognizer";
    return r;
  }

  void spelling_and_grammar(const Json& got) {
    // Holds pointers into the page list and the merged answers, so neither may change while the
    // pairs are in use.
    std::vector<std::pair<const std::string*, const Json*>> read;
    for (const auto& u : *idx) {
      auto g = got.find(u);
      // Answers from the language-only batches were stored without "checked", so this leaves only
      // pages whose spelling was read.
      if (g != got.end() && g->is_object() && g->contains("checked") && truthy((*g)["checked"]))
        read.emplace_back(&u, &*g);
    }
    std::unordered_map<std::string, int> per_word;
    auto spell_of = [](const Json& g) {
      std::vector<std::string> out;
      if (auto s = g.find("spell"); s != g.end() && s->is_array())
        for (const auto& w : *s)
          if (w.is_string()) out.push_back(w.get<std::string>());
      return out;
    };
    // Counts a word once per page for each way it is written, under its lower-case form. "Foo" on
    // one page and "foo" on two others add up to 3, and such a word is then taken as the site's
    // own vocabulary and not reported. This needs a full pass before the first finding is made.
    for (const auto& [u, g] : read) {
      auto words = spell_of(*g);
      std::set<std::string> distinct(words.begin(), words.end());
      for (const auto& w : distinct) ++per_word[tx::lower(w)];
    }
    base::CheckResult sp, gr;
    for (const auto& [u, g] : read) {
      std::vector<std::string> ws;
      std::set<std::string> seen;
      for (const auto& w : spell_of(*g)) {
        if (!seen.insert(w).second) continue;
        if (reportable(w) && per_word[tx::lower(w)] < 3) ws.push_back(w);
      }
      if (!ws.empty()) {
        // The finding gives the full count but lists only the first six words, in the checker's
        // order.
        std::vector<std::string> six(ws.begin(), ws.begin() + std::min<size_t>(6, ws.size()));
        sp.findings.push_back({*u, std::to_string(ws.size()) + " word" + (ws.size() >= 2 ? "s" : "") +
                                       " the spelling checker questions: " + tx::cut(tx::join(six, ", "), 180)});
      }
      std::vector<std::pair<std::string, std::string>> questioned;
      // Each entry is a sentence and the checker's note; one without a note is not counted.
      if (auto gl = g->find("grammar"); gl != g->end() && gl->is_array())
        for (const auto& pair : *gl)
          if (pair.is_array() && pair.size() >= 2 && pair[1].is_string() && !pair[1].get<std::string>().empty())
            questioned.emplace_back(pair[0].is_string() ? pair[0].get<std::string>() : "", pair[1].get<std::string>());
      if (!questioned.empty())
        gr.findings.push_back({*u, std::to_string(questioned.size()) + " sentence" +
                                       (questioned.size() >= 2 ? "s" : "") +
                                       " the grammar checker questions, first \"" + tx::cut(questioned[0].first, 90) +
                                       "\": " + tx::cut(questioned[0].second, 110)});
    }
    const auto n_read = static_cast<int64_t>(read.size()), n_idx = static_cast<int64_t>(idx->size());
    const std::string needs = "the main text of " + std::to_string(n_read) + " of " + std::to_string(n_idx) +
                              " indexable pages (the most linked), read by the Mac's spelling and grammar checker";
    sp.pages_judged = gr.pages_judged = n_read;
    sp.pages_not_checkable = gr.pages_not_checkable = n_idx - n_read;
    sp.needs = gr.needs = needs;
    memo["ON-033"] = std::move(sp);
    // Only an explicit false switches the rule to not checkable; a missing key or another type
    // leaves the grammar findings standing.
    auto off = got.find("@grammar");
    if (off != got.end() && off->is_boolean() && !off->get<bool>()) {
      base::CheckResult g;
      g.pages_not_checkable = n_idx;
      g.needs = std::string(GRAMMAR_OFF);
      memo["ON-009"] = std::move(g);
    } else {
      memo["ON-009"] = std::move(gr);
    }
  }
};

}  // namespace

base::GroupResults run(base::Crawl& c, const Options& o) {
  base::GroupResults R;
  if (!core::process::which("osascript", o.path)) {
    // Without osascript no text can be read, so no page is asked for its
    // facts: every rule is not checkable on every indexable page.
    base::CheckResult none;
    none.pages_not_checkable = static_cast<int64_t>(c.indexable().size());
    none.needs = std::string(MACOS);
    for (const auto& r : EXPECT()) R.emplace_back(std::string(r.id), none);
    return R;
  }
  // Shared by the page pass and the three deferred results, so it lives as long as any of them. It
  // holds only a pointer to the crawl, which must outlive them.
  auto S = std::make_shared<State>();
  S->c = &c;
  S->o = o;
  S->idx = &c.indexable();
  std::vector<std::pair<int64_t, const std::string*>> order;
  // In-link counts are negated so that an ascending sort puts the most linked first; the stable
  // sort keeps URL order among equals, which makes the sample repeatable.
  for (const auto& u : *S->idx) order.emplace_back(-c.inlinks(u), &u);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < order.size() && i < o.sample; ++i) S->most.insert(*order[i].second);
  // Serial: facts queue texts and start the script, so they run on the
  // committing thread in URL order and the batches never depend on the
  // number of page-pass threads.
  S->V = base::collect<Facts>(
      c, [S](const std::string& u, const base::Document* d) -> std::optional<Facts> { return S->facts(u, d); }, *S->idx,
      false, base::DocKind::raw, base::Pass::serial);
  // Whichever rule is resolved first does the work for all. at() throws for an id that results()
  // did not fill, so a rule added to EXPECT() needs its entry there.
  for (const auto& r : EXPECT()) {
    const std::string id(r.id);
    R.emplace_back(id, base::later(c, [S, id]() -> base::ResultValue { return S->results().at(id); }));
  }
  return R;
}

}  // namespace checks::language
