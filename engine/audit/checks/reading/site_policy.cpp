// Site rules over robots directives and the owner's written policy: CO-001,
// CO-025, TE-044, TE-046, IN-117, TE-048, TE-003B and TE-009B.
#include <algorithm>
#include <set>

#include "checks/reading/reading.h"
#include "checks/reading/site_state.h"
#include "core/regex.h"
#include "core/url.h"

namespace checks::reading::site_rules {

namespace {

using core::regex::IGNORECASE;
using core::regex::Regex;

// Returns an empty string for a token outside BING_ONLY, so co_001 can append the result to each
// token it finds without testing it.
std::string note_of(std::string_view token) {
  for (const auto& [t, note] : BING_ONLY)
    if (t == token) return std::string(note);
  return "";
}

// The first segment of the URL's path between slashes ("//" for the root).
std::string folder_of(const std::string& u) {
  std::string path;
  // A URL that does not split leaves path empty and ends up as "//", the same as the root.
  if (auto p = core::url::split(u)) path = p->path;
  std::string_view seg = path;
  while (!seg.empty() && seg.front() == '/') seg.remove_prefix(1);
  while (!seg.empty() && seg.back() == '/') seg.remove_suffix(1);
  // Keeps only what stands before the first inner slash: "/news/2024/a" is trimmed to
  // "news/2024/a", then to "news", and comes back as "/news/". A page at "/news" gives the same
  // folder.
  if (auto slash = seg.find('/'); slash != std::string_view::npos) seg = seg.substr(0, slash);
  return "/" + std::string(seg) + "/";
}

// The distinct lower-cased words of four or more letters or digits.
std::set<std::string> long_words(std::string_view t) {
  // [^\W_] is a word character other than the underscore, so "green_tea" yields "green" alone: the
  // underscore splits the text and "tea" is too short.
  static const Regex WORD(R"([^\W_]{4,})");
  std::set<std::string> out;
  const std::string low = core::text::lower(t);
  for (const auto& m : find_all(WORD, low)) out.insert(m.group(0));
  return out;
}

// Size of the intersection. Both sides are sets, so a word repeated in a text counts once.
size_t shared(const std::set<std::string>& a, const std::set<std::string>& b) {
  size_t n = 0;
  for (const auto& w : a) n += b.count(w);
  return n;
}

}  // namespace

void co_001(SiteRun& s) {
  // Written in lower case and without blanks, because co_001 searches for them in the lower-cased
  // robots text after removing its blanks.
  static constexpr std::string_view TOKENS[] = {"nosnippet", "max-snippet:0", "noarchive", "nocache"};
  static constexpr std::string_view BOTS[] = {"Googlebot", "Bingbot", "OAI-SearchBot", "PerplexityBot",
                                              "Claude-SearchBot"};
  // The members are, in order, the findings, the number of things judged, the number that could
  // not be judged, and the text saying what the result rests on. The other rules here fill them in
  // the same way.
  CheckResult r{{},
                static_cast<int64_t>(s.key_pages.size()),
                0,
                "robots meta, X-Robots-Tag and robots.txt of the 5 most linked indexable pages, for Googlebot, "
                "Bingbot, OAI-SearchBot, PerplexityBot and Claude-SearchBot (the Search Console AI control is not "
                "visible to a crawl)"};
  for (const auto& u : s.key_pages) {
    std::string compact = robots_text(s.c, u);
    // Directives may be written with blanks: "max-snippet: 0" has to become "max-snippet:0" before
    // the substring search can find it.
    std::erase(compact, ' ');
    std::vector<std::string> items;
    for (auto t : TOKENS)
      if (compact.find(t) != std::string::npos) items.push_back(std::string(t) + note_of(t));
    for (auto b : BOTS)
      if (s.c.disallowed(u, b)) items.push_back("disallowed for " + std::string(b));
    if (!items.empty())
      r.findings.push_back(
          {u, "key page (one of the 5 most linked indexable pages): " + core::text::join(items, ", ")});
  }
  s.put("CO-001", std::move(r));
}

// Compares each recorded starter with the question queries from Search Console. The early returns
// keep four outcomes apart: no decision written, no GPT, an unreadable form, and no queries to
// compare with.
void co_025(SiteRun& s) {
  const Json* v = s.decision("gpt_starters");
  if (!v) return s.put("CO-025", need("the conversation starters of the brand's own GPT, or that there is none"));
  // Has to come before the form check, since a decision that records nothing need not be a list of
  // texts.
  if (records_nothing(*v))
    return s.put("CO-025", not_applicable("the brand publishes no GPT of its own (decisions.json)"));
  if (!text_list(*v))
    return s.put("CO-025", wrong_form("gpt_starters", *v, "a list of the GPT's conversation starters as texts"));

  // The closing \b demands a whole first word: "how to brew" is a question, "however" and "island
  // tea" are not.
  static const Regex QUESTION(R"(^(how|what|why|when|where|who|which|can|does|do|is|are|should)\b)", IGNORECASE);
  std::vector<std::set<std::string>> qs;  // the words of each question query
  // An unconnected source leaves qs empty, which the check below turns into a result of its own.
  if (s.c.source_status("gsc").first)
    s.c.each_source("gsc", "query_page", {}, [&](std::string_view key, const Json&) {
      // The query is the part of the key before the first '|'. A key without one is taken whole,
      // because substr accepts npos as a length.
      const std::string_view q = key.substr(0, key.find('|'));
      if (found(QUESTION, q)) qs.push_back(long_words(q));
    });
  // Without this return every starter would be reported as unmatched merely because there is
  // nothing to compare it with.
  if (qs.empty())
    return s.put("CO-025",
                 {{}, 0, 1, "Search Console question queries (not connected), to compare the starters with"});

  CheckResult r{{}, static_cast<int64_t>(v->size()), 0,
                "your GPT's conversation starters (decisions.json) + Search Console question queries"};
  for (const auto& item : *v) {
    // get_ref needs a text item, which the text_list check above has ensured.
    const std::string& st = item.get_ref<const std::string&>();
    const auto words = long_words(st);
    // Two long words in common make a match. "Which green tea helps sleep" gives which, green,
    // helps and sleep; the query "what green tea for sleep" gives what, green and sleep; they
    // share green and sleep, so the starter passes.
    const bool matched = std::any_of(qs.begin(), qs.end(), [&](const auto& q) { return shared(words, q) >= 2; });
    if (!matched)
      r.findings.push_back(
          {s.home, "conversation starter \"" + st + "\" matches none of the question queries Search Console returned"});
  }
  s.put("CO-025", std::move(r));
}

// The shop test comes before the decision is looked up, so a site without Product markup gets "not
// applicable" and is not asked for a decision it has no use for.
void te_044(SiteRun& s) {
  bool shop = false;
  for (const auto& [u, f] : s.V.items())
    if (f.has_feature("Product")) {
      shop = true;
      break;
    }
  if (!shop)
    return s.put("TE-044", not_applicable("no page carries Product markup, so the site does not look like a shop "
                                          "(the line is for ecommerce)"));
  const Json* v = s.decision("agent_checkout");
  if (!v) return s.put("TE-044", need("a dated decision on Google UCP and OpenAI ACP for the shop"));
  // A decision that records nothing becomes an empty object, so the loop below treats both members
  // as absent instead of reporting a wrong form.
  const Json ac = records_nothing(*v) ? Json::object() : *v;
  if (!ac.is_object())
    return s.put("TE-044", wrong_form("agent_checkout", *v,
                                      "an object with the members UCP and ACP, each a decision with its date"));
  std::vector<std::string> items;
  for (const char* p : {"UCP", "ACP"}) {
    auto it = ac.find(p);
    // An absent member is passed to review_state as null. A text that comes back is the reason the
    // decision does not count; no value means that member adds nothing to the finding.
    if (auto st = review_state(it == ac.end() ? Json(nullptr) : *it, 1000000, s.today))
      items.push_back(std::string(p) + ": " + *st);
  }
  // The decision is judged as one thing, so UCP and ACP share a single finding at most.
  CheckResult r{{}, 1, 0, "your written decision (decisions.json)"};
  if (!items.empty()) r.findings.push_back({s.home, "no dated decision for " + core::text::join(items, "; ")});
  s.put("TE-044", std::move(r));
}

void te_046(SiteRun& s) {
  std::vector<std::string> gated;
  for (const auto& [u, f] : s.V.items())
    if (f.has("TE-046")) gated.push_back(u);
  // Sorting makes the findings come out in ascending URL order, whatever order V yields its pages
  // in.
  std::sort(gated.begin(), gated.end());
  const Json* v = s.decision("gated_templates");
  if (!v) return s.put("TE-046", need("which templates are gated and how crawlers see them"));
  std::set<std::string, std::less<>> decided;
  // Both an object and a list are accepted. Of an object only the keys matter, not what is said
  // about each folder. A decision that records nothing leaves the set empty, so each gated page is
  // then reported.
  if (v->is_object()) {
    for (const auto& [k, _] : v->items()) decided.insert(k);
  } else if (text_list(*v)) {
    for (const auto& item : *v) decided.insert(item.get<std::string>());
  } else if (!records_nothing(*v)) {
    return s.put("TE-046", wrong_form("gated_templates", *v, "a list of first-level folders such as \"/news/\""));
  }
  CheckResult r{{}, static_cast<int64_t>(gated.size()), 0, "pages with paywall words + decisions.json"};
  for (const auto& u : gated) {
    const std::string folder = folder_of(u);
    // The comparison is exact, so an entry must be written as folder_of builds it, with a slash on
    // both sides: "/news/" covers the pages below it, "news" does not.
    if (!decided.contains(folder))
      r.findings.push_back(
          {u, "gated content in " + folder + ", and no decision recorded for that template (decisions.json)"});
  }
  s.put("TE-046", std::move(r));
}

// Sets the team's answer against the tags found on the pages. A finding arises only where the two
// disagree; with a tag manager installed and no tag seen, a "yes" cannot be judged.
void in_117(SiteRun& s) {
  std::vector<std::string> va;
  bool gtm = false;
  for (const auto& [u, f] : s.V.items()) {
    if (f.has("IN-117")) va.push_back(u);
    if (f.has("IN-117 tag manager")) gtm = true;
  }
  // After sorting, the front is the lowest URL, which makes the page named in the finding the same
  // on each run.
  std::sort(va.begin(), va.end());
  const Json* v = s.decision("visual_analytics");
  if (!v) return s.put("IN-117", need("whether the team uses visual analytics (heatmaps, recordings)"));
  // Only a true boolean or one of the texts yes, true and on (in any case) means yes. Any other
  // value, such as a number or another text, counts as no.
  bool want = v->is_boolean() && v->get<bool>();
  if (v->is_string()) {
    const std::string t = core::text::lower(v->get<std::string>());
    want = t == "yes" || t == "true" || t == "on";
  }
  if (want && va.empty() && gtm)
    return s.put("IN-117", {{}, 0, 1,
                            "the pages' scripts: a tag manager is installed, and tags it loads are not in the page "
                            "source (check the tag manager)"});
  CheckResult r{{}, static_cast<int64_t>(s.V.size()), 0,
                "the pages' scripts + decisions.json (the consent banner is checked by hand)"};
  if (!want && !va.empty()) {
    // Both dereferences rely on va holding only pages of V for which has("IN-117") was true.
    const std::string tag(*s.V.get(va.front())->get("IN-117"));
    r.findings.push_back({va.front(), "a visual analytics tag on " + std::to_string(va.size()) + " page" +
                                          (va.size() >= 2 ? "s" : "") + " (" + tag +
                                          "), and the team said it does not use one"});
  } else if (want && va.empty()) {
    r.findings.push_back({s.home,
                          "the team uses visual analytics, and no page carries a known tag (Clarity, Hotjar, "
                          "FullStory, Mouseflow, Smartlook, Lucky Orange) and no tag manager"});
  }
  s.put("IN-117", std::move(r));
}

namespace {

// The lines of the differences between the live and the intended groups,
// at most `limit` of them.
std::vector<std::string> robots_differences(const RobotsGroups& live, const RobotsGroups& meant, size_t limit) {
  // The union of both sides' group names. Being a set, it visits a group present on both sides
  // once and fixes the order of the lines.
  std::set<std::string> names;
  for (const auto& [k, _] : live.groups) names.insert(k);
  for (const auto& [k, _] : meant.groups) names.insert(k);
  std::vector<std::string> out;
  // Returns whether there is still room, so the callers can stop at once. With a limit of 6, the
  // sixth line is stored and the call returns false.
  auto add = [&](std::string line) {
    if (out.size() < limit) out.push_back(std::move(line));
    return out.size() < limit;
  };
  for (const auto& name : names) {
    const auto* l = live.find(name);
    const auto* m = meant.find(name);
    if (!l) {
      // A group missing on one side takes one line, not one for each of its rules, which saves
      // room under the limit.
      if (!add("no group for " + name)) break;
      continue;
    }
    if (!m) {
      if (!add("an unexpected group for " + name)) break;
      continue;
    }
    // Each list is sorted: membership by binary search.
    for (const auto& line : *l)
      if (!std::binary_search(m->begin(), m->end(), line) && !add(name + ": " + line)) return out;
    // The reverse direction. A rule that was changed therefore shows up twice: the live wording as
    // it is, and the intended wording after "missing".
    for (const auto& line : *m)
      if (!std::binary_search(l->begin(), l->end(), line) && !add(name + ": missing " + line)) return out;
    if (out.size() >= limit) break;
  }
  return out;
}

}  // namespace

// Has to run before ai_policy, which asks s.rb about the home page. That is why live and rb are
// set ahead of the first return, even when no intended file is recorded.
void te_048(SiteRun& s) {
  s.live = s.c.setting("robots_txt").value_or("");
  // Whatever the rule finds, the later rules read the live file's rules.
  s.rb = vekra_robots::Robots::from_setting(s.live);
  const Json* v = s.decision("robots_txt");
  if (!v) return s.put("TE-048", need("the intended robots.txt"));
  // The setting can hold an error message instead of a file. The prefix is 12 characters long, so
  // substr(12) leaves the reason, which is stripped and cut to 80.
  if (s.live.starts_with("unavailable:"))
    return s.put("TE-048", {{}, 0, 1,
                            "the live robots.txt (it could not be fetched: " +
                                core::text::cut(core::text::strip(std::string_view(s.live).substr(12)), 80) + ")"});
  if (!records_nothing(*v) && !v->is_string())
    return s.put("TE-048", wrong_form("robots_txt", *v, "the whole intended robots.txt as one text"));
  // A decision that is not a text gets here only if it records nothing, and is then compared as an
  // empty file.
  const RobotsGroups meant = robots_groups(v->is_string() ? v->get_ref<const std::string&>() : std::string());
  const RobotsGroups live = robots_groups(s.live);
  CheckResult r{{}, 1, 0,
                "the live robots.txt of the start host + the intended one (decisions.json), compared group by "
                "group; other hosts are not fetched"};
  const auto diff = robots_differences(live, meant, 6);
  if (!diff.empty())
    r.findings.push_back(
        {s.robots_url, "the live robots.txt differs from the intended file: " + core::text::join(diff, "; ")});
  s.put("TE-048", std::move(r));
}

// Runs the same comparison for two decisions, driven by ROWS. The bing flag makes the tokens in
// BING_TOKENS be judged by tags on the key pages, while the other tokens are judged by robots.txt.
void ai_policy(SiteRun& s) {
  struct Row {
    std::string_view id, key, what;
    bool bing;
  };
  static constexpr Row ROWS[] = {
      {"TE-003B", "ai_crawlers", "an allow or block choice for each AI crawler and agent", false},
      {"TE-009B", "ai_training", "an allow or block choice for each AI training token", true},
  };
  // Needs no IGNORECASE, since robots_text returns lower-cased text.
  static const Regex BING_TAG(R"(\b(noarchive|nocache)\b)");
  for (const auto& row : ROWS) {
    const Json* v = s.decision(row.key);
    // The early exits in this loop use continue, not return, so that a missing or unreadable first
    // decision does not cost the second row its result.
    if (!v) {
      s.put(row.id, need(row.what));
      continue;
    }
    if (!records_nothing(*v) && !v->is_object()) {
      s.put(row.id, wrong_form(row.key, *v, "an object from each token to \"allow\" or \"block\""));
      continue;
    }
    std::vector<std::pair<std::string, const Json*>> entries;
    if (v->is_object())
      for (const auto& [k, choice] : v->items()) entries.emplace_back(k, &choice);
    // Sorting by token keeps the order of the details independent of how the object stores its
    // members.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::string> details;
    for (const auto& [token, choice] : entries) {
      const std::string want = choice->is_string() ? core::text::lower(choice->get<std::string>()) : std::string();
      // A choice that is not a text cannot agree with any state, so it is reported and as_written
      // shows it as JSON.
      const bool comparable = choice->is_string();
      if (row.bing && BING_TOKENS().contains(core::text::lower(token))) {
        size_t tagged = 0;
        for (const auto& u : s.key_pages)
          if (found(BING_TAG, robots_text(s.c, u))) ++tagged;
        // With 5 key pages, 0 tagged means "allow", 5 means "block" and 2 means "partly block",
        // which agrees with neither choice. Zero is tested first, so a site without key pages
        // counts as "allow".
        const std::string state = tagged == 0                                          ? "allow"
                                  : tagged == s.key_pages.size()                       ? "block"
                                                                                       : "partly block";
        if (!comparable || state != want)
          details.push_back(token + ": " + std::to_string(tagged) + " of the " + std::to_string(s.key_pages.size()) +
                            " key pages carry noarchive or nocache, the policy says " + as_written(*choice));
        continue;
      }
      // Stays true if allowed() throws, so such a token is compared as "allow".
      bool allowed = true;
      try {
        allowed = s.rb.allowed(s.home, core::text::lower(token));
      } catch (const std::exception&) {
        // A start URL that does not split is judged by no rule.
      }
      const std::string state = allowed ? "allow" : "block";
      if (!comparable || state != want)
        details.push_back(token + ": robots.txt says " + state + " for the home page, the policy says " +
                          as_written(*choice));
    }
    std::string needs = "robots.txt for the home page + the written policy (decisions.json)";
    if (row.bing)
      needs += "; a Bing entry is compared with noarchive or nocache on the 5 key pages (Bing's training control); "
               "licensing signals are not read";
    CheckResult r{{}, static_cast<int64_t>(entries.size()), 0, needs};
    // The mismatches of a row share one finding, cut to 240, so a long policy may not show all of
    // them.
    if (!details.empty()) r.findings.push_back({s.robots_url, core::text::cut(core::text::join(details, "; "), 240)});
    s.put(row.id, std::move(r));
  }
}

}  // namespace checks::reading::site_rules
