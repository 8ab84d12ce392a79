// The group's tables, text functions and run: one section per kind of agent
// file, each judged from its probe rows; retired checks removed at the end.
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "checks/emerging/emerging.h"
#include "core/json.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_library/vekra_library.h"

namespace checks::emerging {

namespace tx = core::text;
using core::regex::Regex;
using Probe = base::Crawl::Probe;
using Probes = std::vector<const Probe*>;

const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"TE-032", "llms.txt"},
      {"TE-015B", "Markdown"},
      {"TE-041", "Agent discovery"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"TE-032", "review"},
      {"TE-015B", "review"},
      {"TE-041", "review"},
  };
  return t;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

namespace {

// Covers kana, CJK ideographs with Extension A, Hangul syllables and compatibility ideographs. The
// doubled backslashes leave the escapes for the regex engine to read. tokens() uses the class both
// alone and with a plus sign.
constexpr const char* CJK_CLASS = "[\\u3040-\\u30ff\\u3400-\\u4dbf\\u4e00-\\u9fff\\uac00-\\ud7af\\uf900-\\ufaff]";

base::CheckResult not_checkable(std::string needs) {
  base::CheckResult r;
  r.pages_not_checkable = 1;
  r.needs = std::move(needs);
  return r;
}

// Starts without findings, so a section that returns it untouched reports a judged page with
// nothing wrong.
base::CheckResult judged(std::string needs) {
  base::CheckResult r;
  r.pages_judged = 1;
  r.needs = std::move(needs);
  return r;
}

// UTF-8 text of a body, bad bytes replaced; with strip_marks also without
// the byte-order marks at its start.
std::string body_text_of(const Probe& p, bool strip_marks) {
  std::string t = tx::valid_utf8(p.body.value_or(""));
  if (strip_marks) {
    // Removes several marks in a row. The index moves only past three matched bytes, so it cannot
    // run beyond the text.
    size_t i = 0;
    while (t.compare(i, 3, "\xEF\xBB\xBF") == 0) i += 3;
    t.erase(0, i);
  }
  return t;
}

// A missing status reads as 0, the same as a failed request; -1 means that the probe was not
// asked.
int64_t status_of(const Probe& p) { return p.status.value_or(0); }
std::string ctype_of(const Probe& p) { return p.ctype.value_or(""); }

// Why a request failed: the purpose after its first colon, trimmed, at most
// 80 characters; "no answer" when nothing is left.
std::string failure_reason(const Probe& p) {
  // For example, "llms.txt, failed: ConnectTimeout" gives ConnectTimeout. Without a colon the
  // whole purpose is used.
  const size_t colon = p.purpose.find(':');
  std::string why = tx::strip(colon == std::string::npos ? p.purpose : p.purpose.substr(colon + 1));
  if (why.empty()) why = "no answer";
  return tx::cut(why, 80);
}

bool starts(std::string_view s, std::string_view with) { return s.substr(0, with.size()) == with; }

// Holds the crawl by reference and hands out pointers into its probe rows, in their order. The
// deferred part of manifests() keeps such pointers, so the crawl must outlive it.
struct Probing {
  base::Crawl& c;
  Probes by(std::string_view purpose) const {
    Probes out;
    for (const auto& p : c.probes())
      if (starts(p.purpose, purpose)) out.push_back(&p);
    return out;
  }
  static bool blocked(const Probes& ps) {
    // all_of is true for an empty list, so without this line no probes at all would count as
    // blocked.
    if (ps.empty()) return false;
    return std::all_of(ps.begin(), ps.end(), [](const Probe* p) { return status_of(*p) == -1; });
  }
  static base::CheckResult none() { return not_checkable("probes (not made by this crawl)"); }
  base::CheckResult nofetch() const {
    return not_checkable(std::string("probes (not asked: disallowed by robots.txt") +
                         (c.robots().disallow_all ? ", which could not be fetched, so everything is" : "") + ")");
  }
  // The opening every section shares: none, nofetch, or nothing (judge).
  std::optional<base::CheckResult> opening(const Probes& ps) const {
    if (ps.empty()) return none();
    if (blocked(ps)) return nofetch();
    return std::nullopt;
  }
};

// ---- llms.txt ----

base::CheckResult llms_txt(const Probing& P) {
  const Probes ps = P.by("llms.txt");
  if (auto r = P.opening(ps)) return *r;
  // Only the first row is judged; opening() has already returned if there was none.
  const Probe& p = *ps[0];
  const std::string body = body_text_of(p, true);
  const std::string ct = ctype_of(p);
  const int64_t st = status_of(p);
  base::CheckResult r = judged("llms.txt");
  // A missing file is no finding.
  if (st == 404 || st == 410) return r;
  if (st == 200) {
    static const Regex WEB(R"(\s*<(!doctype|html))", core::regex::IGNORECASE);
    // An HTML answer counts as having no llms.txt, whether the media type or the body shows it.
    if (starts(ct, "text/html") || starts(ct, "application/xhtml") || WEB.match(body)) return r;
    std::string problem;
    if (starts(ct, "text/")) {
      // Blank space before the title is allowed, but it must be one hash and a blank: "## River
      // Farm" and "#River Farm" both fail.
      if (!starts(tx::lstrip(body), "# ")) problem = "llms.txt does not start with a # title line";
    } else {
      problem = "llms.txt is not text: " + (ct.empty() ? std::string("no Content-Type") : ct);
    }
    if (!problem.empty()) r.findings.push_back({p.url, problem});
    return r;
  }
  // Returns a fresh result in place of the judged one, so a failed request does not count as a
  // judged page.
  if (st == 0) return not_checkable("llms.txt (Vekra's request failed: " + failure_reason(p) + ")");
  // Other statuses, such as 403, fall through and stay without a finding.
  if (st >= 500) r.findings.push_back({p.url, "llms.txt answers " + std::to_string(st)});
  return r;
}

// ---- Markdown version of the start page ----

using Words = std::unordered_set<std::string>;

// Settles what the probe alone can decide at once. The comparison with the start page is deferred,
// because that page's words exist only after the page pass.
base::ResultValue markdown(base::Crawl& c, const Probing& P, const std::string& home) {
  const Probes md = P.by("markdown version");
  if (auto r = P.opening(md)) return *r;
  const Probe& p = *md[0];
  if (status_of(p) == 0) return not_checkable("markdown request (Vekra's request failed: " + failure_reason(p) + ")");
  const std::string body = body_text_of(p, false);
  const std::string ct = ctype_of(p);
  const bool offered = status_of(p) == 200 && (ct == "text/markdown" || ct == "text/x-markdown");
  const bool blank = tx::strip(body).empty();
  // The comparison needs a Markdown body with text and a response for the start page; otherwise
  // control goes on to the plain result at the end.
  if (offered && !blank && !home.empty() && c.resp(home)) {
    // Only registers the work for the start page. The words are there to read once the page pass
    // has run, hence only inside the deferred function.
    auto W = base::collect<Words>(c,
                                  [](const std::string&, const base::Document* d) -> std::optional<Words> {
                                    return tokens(*base::main_text(*d));
                                  },
                                  {home});
    // Worked out now and held by a shared pointer, so the deferred function still owns the words
    // after this function returns.
    auto md_words = std::make_shared<Words>(tokens(markdown_text(body)));
    return base::later(c, [W, md_words, home]() -> base::ResultValue {
      const Words* html_words = W->get(home);
      // The minimum of 20 distinct words also keeps the division below from having a zero divisor.
      if (!html_words || html_words->size() < 20)
        return not_checkable(
            "markdown request + raw HTML (the start page's raw HTML has too little main text to compare, as a page "
            "its scripts fill has)");
      size_t both = 0;
      // Each distinct page word adds 0 or 1, so extra Markdown words neither help nor harm. With 9
      // of 20 found the share is 0.45, shown as 45%.
      for (const auto& w : *html_words) both += md_words->count(w);
      const double share = double(both) / double(html_words->size());
      base::CheckResult r = judged("markdown request + raw HTML");
      if (share < 0.5)
        r.findings.push_back({home, "the Markdown version carries " + fmt::format("{:.0f}", share * 100) +
                                        "% of the page's main-text words (Vekra's line: half)"});
      return r;
    });
  }
  // Reached when Markdown was not offered, its body is blank or the start page has no response.
  // Only the blank body is a finding.
  base::CheckResult r = judged("markdown request");
  if (offered && blank) r.findings.push_back({home.empty() ? p.url : home, "Markdown version is empty"});
  return r;
}

// ---- agent manifests ----

// The answer is a web page: HTML media type, or a body that starts as HTML.
bool web_page(const Probe& p) {
  // An error answer with an HTML body is not taken for a web page, so its finding names only the
  // status.
  if (status_of(p) != 200) return false;
  const std::string ct = ctype_of(p);
  if (starts(ct, "text/html") || starts(ct, "application/xhtml")) return true;
  // Matches the raw bytes, as the body has not been turned into valid UTF-8 here.
  static const Regex START(R"(\s*<(!doctype|html))", core::regex::BYTES | core::regex::IGNORECASE);
  const std::string body = p.body.value_or("");
  return START.match(body).has_value();
}

std::string last_segment(const std::string& url) {
  const size_t slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

bool ends(std::string_view s, std::string_view with) {
  // The size test comes first because a wrapped start position would make substr throw.
  return s.size() >= with.size() && s.substr(s.size() - with.size()) == with;
}

// Findings that rest on the answers alone are made at once. Whether a manifest is advertised also
// depends on the start page's links, so that part waits for the page pass.
base::ResultValue manifests(base::Crawl& c, const Probing& P, const std::string& home) {
  const Probes man = P.by("agent manifest");
  if (auto r = P.opening(man)) return *r;
  // Flags kept parallel to man. A manifest with status 404 is neither live nor failed: it was
  // answered, but there is no file.
  std::vector<char> live(man.size()), failed(man.size());
  std::vector<base::Finding> bad;
  for (size_t i = 0; i < man.size(); ++i) {
    live[i] = status_of(*man[i]) == 200 && !web_page(*man[i]);
    failed[i] = status_of(*man[i]) <= 0;
  }
  // Runs over live manifests only, and an empty body fails the parse too. Leading byte-order marks
  // are removed first, so a file that has one can still pass.
  for (size_t i = 0; i < man.size(); ++i)
    if (live[i] && core::json::try_parse(body_text_of(*man[i], true)).is_discarded())
      bad.push_back({man[i]->url, "agent manifest is not valid JSON"});
  for (const Probe* p : man)
    if (status_of(*p) >= 500) bad.push_back({p->url, "agent manifest answers " + std::to_string(status_of(*p))});
  // The flags let the pattern match at the start of any line and in any case; blanks may stand
  // before the name and around the colon. The line "  agentmap :/x/custom-ard.json" gives
  // /x/custom-ard.json.
  static const Regex AGENTMAP(R"((?im)^\s*agentmap\s*:\s*(\S+))");
  const std::string robots = c.setting("robots_txt").value_or("");
  std::vector<std::string> robots_said = AGENTMAP.findall(robots);
  using Rels = std::vector<std::string>;
  // Stays an empty collection when the start page has no response, so the deferred function can
  // query it either way.
  std::shared_ptr<base::Collected<Rels>> L = std::make_shared<base::Collected<Rels>>();
  if (!home.empty() && c.resp(home))
    L = base::collect<Rels>(
        c,
        [](const std::string&, const base::Document* d) -> std::optional<Rels> {
          Rels out;
          // Lower-cased here so that a rel of "alternate ARD" later matches ard.
          for (const auto& el : d->xpath("//link[@href]")) out.push_back(tx::lower(el.get("rel").value_or("")));
          return out;
        },
        {home});
  // Captures by value, since the locals are gone when this runs.
  return base::later(c, [man, live, failed, bad, L, robots_said, home]() -> base::ResultValue {
    // A copy, because captured values are const in this function and more findings are added
    // below.
    std::vector<base::Finding> out = bad;
    std::set<std::string> rels;
    if (const Rels* l = L->get(home))
      for (const auto& v : *l)
        for (auto& w : tx::split(v)) rels.insert(std::move(w));
    // Looks at the list as it grows, so it sees both the early findings and those added in the
    // loop below.
    auto has_finding = [&](const std::string& url) {
      return std::any_of(out.begin(), out.end(), [&](const base::Finding& f) { return f.url == url; });
    };
    for (size_t i = 0; i < man.size(); ++i) {
      const Probe& p = *man[i];
      const std::string name = last_segment(p.url);
      // The rel word is the file name up to its first dot: ard.json gives ard, ai-catalog.json
      // gives ai-catalog.
      const std::string rel = name.substr(0, name.find('.'));
      std::vector<std::string> how;
      // Trailing slashes are ignored and only the ending is compared, so a value on another path
      // or host counts as well.
      if (std::any_of(robots_said.begin(), robots_said.end(),
                      [&](const std::string& v) { return ends(tx::rstrip(v, "/"), name); }))
        how.push_back("robots.txt Agentmap");
      if (rels.count(rel)) how.push_back("rel=\"" + rel + "\" link");
      // Skips manifests that are live, got no answer or already have a finding; an advertised one
      // with status 503 thus keeps just its server error.
      if (how.empty() || live[i] || status_of(p) <= 0 || has_finding(p.url)) continue;
      out.push_back({p.url, "advertised (" + tx::join(how, ", ") + ") but answers " + std::to_string(status_of(p)) +
                                (web_page(p) ? " with a web page" : "")});
    }
    std::optional<size_t> ard, cat;
    for (size_t i = 0; i < man.size(); ++i) {
      // The slash is part of the test, so a file named custom-ard.json does not count here. The
      // first match is kept.
      if (!ard && ends(man[i]->url, "/ard.json")) ard = i;
      if (!cat && ends(man[i]->url, "/ai-catalog.json")) cat = i;
    }
    // The ARD probe must have been answered, since a failed or disallowed one does not show that
    // the file is absent. A catalog already reported as invalid JSON gets no second finding.
    if (cat && live[*cat] && ard && !live[*ard] && status_of(*man[*ard]) > 0 && !has_finding(man[*cat]->url))
      out.push_back({man[*cat]->url,
                     "a catalog only at ai-catalog.json: the ARD draft asks publishers to move to /.well-known/ard.json"});
    base::CheckResult r;
    r.findings = std::move(out);
    std::vector<std::string> names;
    for (size_t i = 0; i < man.size(); ++i)
      if (failed[i]) names.push_back(last_segment(man[i]->url));
    // The two counts add up to the number of probes: with two manifests and one failed, one is
    // judged and one not checkable.
    r.pages_not_checkable = static_cast<int64_t>(names.size());
    r.pages_judged = static_cast<int64_t>(man.size() - names.size());
    r.needs = "agent manifests";
    if (!names.empty())
      r.needs += " (" + std::to_string(names.size()) + " not asked or Vekra's request failed: " + tx::join(names, ", ") +
                 ")";
    return r;
  });
}

}  // namespace

std::unordered_set<std::string> tokens(std::string_view text) {
  static const Regex CJK(CJK_CLASS);
  static const Regex CJK_RUN(std::string(CJK_CLASS) + "+");
  static const Regex WORD(R"([^\W\d_]{4,})");
  std::unordered_set<std::string> out;
  // CJK characters are letters too, so without the blanks they would join the words next to them.
  // The pairs are therefore taken from the original text, not from this copy.
  const std::string spaced = CJK.sub(text, " ");
  for (const auto& m : WORD.finditer(spaced)) out.insert(tx::lower(m.group()));
  for (const auto& m : CJK_RUN.finditer(text)) {
    // Decoded to code points, so that a pair is two characters, not two bytes.
    const std::u32string run = tx::decode(m.group());
    // A run of n characters gives n - 1 pairs. Writing the bound as i + 1 avoids an unsigned
    // underflow on an empty run.
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      std::string pair;
      tx::append_utf8(pair, run[i]);
      tx::append_utf8(pair, run[i + 1]);
      out.insert(std::move(pair));
    }
  }
  return out;
}

// The order matters. Links go first, since the address pattern would otherwise swallow a link's
// closing parenthesis. Tags go before the marks, since the last step removes the > that ends a
// tag.
std::string markdown_text(std::string_view md) {
  static const Regex LINK(R"(!?\[([^\]]*)\]\([^)]*\))");
  static const Regex TAG_OR_URL(R"(<[^>]+>|https?://\S+)");
  static const Regex MARKS(R"([*_`~#>|\[\]])");
  const std::string a = LINK.sub(md, R"(\1)");
  const std::string b = TAG_OR_URL.sub(a, " ");
  return MARKS.sub(b, "");
}

base::GroupResults run(base::Crawl& c) {
  base::GroupResults R;
  const Probing P{c};
  // Normalised to match the addresses that responses are looked up by. An empty start stays empty,
  // which the sections test for before they use it.
  const std::string home = c.start().empty() ? std::string() : base::normalize(c.start());
  R.emplace_back("TE-032", llms_txt(P));
  R.emplace_back("TE-015B", markdown(c, P, home));
  R.emplace_back("TE-041", manifests(c, P, home));
  const auto& retired = vekra_library::retired_ids();
  // Filters by id after every section has run and keeps the order of the remaining results, so a
  // retired rule's result is dropped whether or not it is deferred.
  R.erase(std::remove_if(R.begin(), R.end(), [&](const auto& kv) { return retired.count(kv.first) > 0; }), R.end());
  return R;
}

}  // namespace checks::emerging
