// The line pass, the group-replacement warnings, the file notes and the
// crawler verdicts of the robots.txt explanation.
#include <algorithm>
#include <unordered_set>

#include "core/errors.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_robots/vekra_robots.h"
#include "vekra_robots_explain/vekra_robots_explain.h"

namespace vekra_robots_explain {

namespace {

using core::Json;
using core::text::group_thousands;
namespace rb = vekra_robots;

// Explains a robots.txt file in plain sentences: one note per line, notes on the whole file, and a
// verdict per crawler on the crawled URLs. explain() first reduces the URLs to paths on the start
// host, then feeds the lines in file order to one LinePass, whose open group and declared sitemaps
// carry over from line to line. Only then can the group warnings amend the finished notes, and the
// file notes count lines, fixes and declarations. The verdicts do not use the notes: they come
// from the parsed rules applied to the same paths.
struct Note {
  std::string_view directive, note;
};
const Note OTHER[] = {
    {"crawl-delay", "Crawl-delay is ignored by Google; Bing reads it as seconds to wait between requests."},
    {"host",
     "Host is ignored by Google and Bing (Yandex, the one engine that read it, dropped it in 2018 for redirects)."},
    {"clean-param", "Clean-param is read by Yandex only."},
    {"noindex",
     "Not supported: Google stopped reading noindex in robots.txt on September 1, 2019. Use a meta robots tag "
     "or an X-Robots-Tag header."},
    {"nofollow", "Not supported by Google in robots.txt. Use rel=nofollow on links or a meta robots tag."},
    {"request-rate", "Not read by Google or Bing."},
    {"visit-time", "Not read by Google or Bing."},
};

// Keys are lower case and compared whole, so callers must lower-case the word first.
struct Typo {
  std::string_view wrong, meant;
};
// The entries with a space can match only the text before a colon; a line without a colon is
// looked up by its first word alone.
const Typo TYPOS[] = {
    {"dissallow", "Disallow"}, {"disalow", "Disallow"},     {"dissalow", "Disallow"},
    {"disallowed", "Disallow"}, {"alow", "Allow"},          {"allowed", "Allow"},
    {"useragent", "User-agent"}, {"user agent", "User-agent"}, {"user_agent", "User-agent"},
    {"site-map", "Sitemap"},   {"sitemaps", "Sitemap"},     {"site map", "Sitemap"},
};

std::string_view typo_for(std::string_view k) {
  for (const auto& t : TYPOS)
    if (t.wrong == k) return t.meant;
  return {};
}

// An empty result means the directive is not in the table, and line() then goes on to its
// unknown-directive case.
std::string_view other_note(std::string_view k) {
  for (const auto& o : OTHER)
    if (o.directive == k) return o.note;
  return {};
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

bool contains(const std::vector<std::string>& v, std::string_view x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

std::string without_www(std::string s) { return s.starts_with("www.") ? s.substr(4) : s; }

// "\.(css|js|mjs)(\?|$)" found anywhere, letter case ignored. Canonical
// paths are ASCII, so ASCII case folding is enough.
bool is_css_js(std::string_view p) {
  // Every dot is tried, not just the last or the first: in "/app.min.js?v=2" the first dot fails
  // on "min" and the second matches "js" followed by "?". "/a.css.map" does not match, because
  // "css" is followed by another dot.
  for (size_t dot = p.find('.'); dot != std::string_view::npos; dot = p.find('.', dot + 1)) {
    for (std::string_view ext : {"css", "js", "mjs"}) {
      const size_t end = dot + 1 + ext.size();
      // Keeps the comparison and the read of p[end] inside the text when the path ends soon after
      // the dot.
      if (end > p.size()) continue;
      const bool same = core::text::ascii_iequals_at(p, dot + 1, ext);
      if (same && (end == p.size() || p[end] == '?')) return true;
    }
  }
  return false;
}

// A status given as text or integer, as the text it is written as.
std::string status_text(const Json& status) {
  // Null, fractional and other kinds of value become an empty text, which status_code() turns into
  // no status at all.
  if (status.is_string()) return status.get<std::string>();
  if (status.is_number_integer()) return std::to_string(status.get<std::int64_t>());
  return "";
}

// The status as a number when it is one or more decimal digits; very long
// numbers saturate (they only need to compare as large).
std::optional<std::int64_t> status_code(const std::string& s) {
  // Signs, spaces and words are refused, so "-1" and "200 OK" both give no code.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t v = 0;
  // The cap is applied after each digit: 2^40 times ten plus nine still fits in 64 bits, so the
  // next step cannot overflow however long the text is.
  for (char c : s) v = std::min<std::int64_t>(v * 10 + (c - '0'), std::int64_t{1} << 40);
  return v;
}

// A Sitemap value that names a full URL: a scheme and a host part.
bool is_full_url(std::string_view val) {
  const auto p = core::url::split(val);
  // The scheme is required as well as the authority, so "/sitemap.xml" and a value that starts
  // with "//" are both refused.
  return p && !p->scheme.empty() && p->has_authority &&
         (!p->host.empty() || p->has_userinfo || p->has_port);
}

// The state of one walk over the file. It keeps references and a view into the arguments and
// locals of explain(), so it must not outlive that call, and line() must be called in file order
// because each rule is explained with the group open at that point.
struct LinePass {
  LinePass(const std::vector<std::string>& paths, const std::vector<std::string>& css_js,
           const SitemapRows& sitemaps, std::string_view start, const std::string& host)
      : paths(paths), css_js(css_js), sitemaps(sitemaps), start(start), host(host) {}

  const std::vector<std::string>& paths;
  const std::vector<std::string>& css_js;
  const SitemapRows& sitemaps;
  std::string_view start;
  const std::string& host;

  // group and names grow in step: group holds the product token used for comparisons, names the
  // value as written, used in the sentences. declared gathers the sitemap values for the file
  // notes and the result.
  std::vector<std::string> group, names, declared;
  // pending is true while a run of user-agent lines is open and no rule has followed yet; seen_ua
  // turns true at the first user-agent line and stays so.
  bool pending = true, seen_ua = false;
  Json lines = Json::array();

  void user_agent(Json& note, const std::string& val) {
    const std::string tok = rb::product_token(val);
    // A user-agent line after a rule starts a new group; otherwise it joins the open one. For the
    // lines agent a, agent b, Disallow, agent c, the group is [a], then [a, b], and then [c]. Only
    // Allow and Disallow lines end a run, so a blank, Sitemap or unknown line between two
    // user-agent lines does not split them.
    if (!pending) {
      group.clear();
      names.clear();
    }
    pending = seen_ua = true;
    // A value with no product token is kept as written, so the group's size still counts every
    // user-agent line.
    group.push_back(tok.empty() ? val : tok);
    names.push_back(val);
    std::string say;
    if (tok == "*") {
      say = "Starts a group for every crawler that has no group of its own.";
    } else if (tok.empty()) {
      say = "No crawler matches \u201c" + val + "\u201d: a user-agent is a name of letters, digits, - and _ (RFC 9309).";
    } else {
      // The AI list is searched before MAIN and the first match wins, so a name in both gets its
      // AI description. Names are lower-cased to be compared with the token.
      std::string_view who;
      for (const auto& c : AI)
        if (who.empty() && core::text::lower(c.name) == tok) who = c.what;
      for (const auto& c : MAIN)
        if (who.empty() && core::text::lower(c.name) == tok) who = c.what;
      say = group.size() == 1 ? "Starts a group for " + val : "Adds " + val + " to the same group";
      if (!who.empty()) say += " (" + std::string(who) + ")";
      say += ".";
      if (group.size() == 2) say += " Consecutive user-agent lines share the rules that follow.";
    }
    note["tone"] = tok.empty() ? "warn" : "info";
    note["say"] = say;
    // A snapshot of the group so far, not of the finished group. A size of one therefore marks the
    // group's first user-agent line, which warn_replaced_groups() relies on.
    note["group"] = group;
  }

  void rule(Json& note, const std::string& k, const std::string& val) {
    const bool disallow = k == "disallow";
    if (!seen_ua) {
      note["tone"] = "warn";
      note["say"] = "Ignored: a rule before any user-agent line belongs to no group.";
      pending = false;
      return;
    }
    std::string who;
    if (group.size() == 1 && group[0] == "*") {
      who = "every crawler";
    } else {
      // Empty user-agent values are skipped so that the joined names show no stray commas.
      std::vector<std::string> named;
      for (const auto& n : names)
        if (!n.empty()) named.push_back(n);
      who = join(named, ", ");
    }
    // Set before the empty-value return, so a bare "Disallow:" also ends the run of user-agent
    // lines.
    pending = false;
    // Returning here also protects the reads of val.back() and val[0] below, which need at least
    // one character.
    if (val.empty()) {
      note["tone"] = "info";
      note["say"] = disallow ? "Disallow with nothing after it blocks nothing: " + who +
                                   " may fetch every URL this group does not block elsewhere."
                             : std::string("Allow with nothing after it matches nothing.");
      return;
    }
    // Counts the crawled paths this pattern matches by itself. The other rules of the group are
    // weighed only in the crawler verdicts of explain().
    const std::int64_t count = count_matches(val, paths);
    const bool star = val.find('*') != std::string::npos, dollar = val.back() == '$';
    std::string how;
    if (star || dollar) {
      std::vector<std::string> why;
      if (star) why.emplace_back("* stands for any characters");
      if (dollar) why.emplace_back("$ marks the end of the URL");
      how = "URLs that match " + val + " (" + join(why, ", ") + ")";
    } else {
      how = "URLs whose path starts with " + val;
    }
    std::string tone = "info";
    std::string say = disallow ? "Blocks " + how + " for " + who + "."
                               : "Allows " + how + " for " + who +
                                     ", even inside a blocked folder: the longest matching rule wins, and Allow "
                                     "wins a tie.";
    // Both forms match every path. The whole-site sentences replace the general one instead of
    // adding to it, so they must be chosen before the warnings below are appended, or those would
    // be lost.
    const bool whole = val == "/" || val == "/*";
    if (disallow && whole) {
      say = "Blocks the whole site for " + who + ".";
      tone = (contains(group, "*") || contains(group, "googlebot") || contains(group, "bingbot")) ? "bad" : "warn";
    }
    if (!disallow && whole) say = "Allows the whole site for " + who + ", except what a longer Disallow in this group blocks.";
    // A leading * is accepted because it can stand for the slash; a value such as "private/" gets
    // the warning.
    if (val[0] != '/' && val[0] != '*') {
      say += " A path should start with / (Google): this one may not match what you expect.";
      tone = "warn";
    }
    // Checked only for groups that name * or googlebot, since the sentence is about Google's
    // rendering. css_js is a subset of paths, so m is never above count.
    if (disallow && !css_js.empty() && (contains(group, "*") || contains(group, "googlebot"))) {
      const std::int64_t m = count_matches(val, css_js);
      if (m > 0) {
        say += " It blocks " + group_thousands(m) + " CSS or JavaScript files: Google needs them to render the pages.";
        tone = "warn";
      }
    }
    note["tone"] = tone;
    note["say"] = say;
    note["urls"] = count;
    note["of"] = paths.size();
  }

  // Handles a Sitemap value of two or more words. The addresses found count as declared, so the
  // file is not also reported as having no sitemap; when none is found, declared stays as it was.
  void several_sitemaps(Json& note, const std::string& val) {
    const auto addresses = rb::sitemap_values(val);
    declared.insert(declared.end(), addresses.begin(), addresses.end());
    std::string say = "This line holds more than one address";
    if (core::text::lower(val).find("sitemap:") != std::string::npos)
      say += " (\"Sitemap:\" twice, with no line break)";
    say += ": a Sitemap line takes one full URL, so crawlers may not be able to use it.";
    say += addresses.empty() ? " Vekra found no full URL in it." : " Vekra read " + join(addresses, ", ") + ".";
    say += " Put each Sitemap on its own line.";
    std::vector<std::string> fixes;
    for (const auto& a : addresses) fixes.push_back("Sitemap: " + a);
    note["tone"] = "bad";
    note["say"] = say;
    // One corrected line per address: values a and b give "Sitemap: a" and "Sitemap: b" on
    // separate lines. With no address the fix is empty, and explain() leaves it out of its count.
    note["fix"] = join(fixes, "\n");
  }

  void sitemap(Json& note, const std::string& val) {
    // Recorded before the check below, so even a relative value counts as a declaration and keeps
    // the "No Sitemap line" note away.
    declared.push_back(val);
    if (!is_full_url(val)) {
      // A relative value is resolved against the start URL, or the host's https home when there is
      // none; if that fails, the value is suggested unchanged.
      const std::string base = start.empty() ? "https://" + host + "/" : std::string(start);
      const std::string full = core::url::resolve(base, val).value_or(val);
      note["tone"] = "bad";
      note["say"] =
          "Not a full URL: crawlers need the complete address of a sitemap (sitemaps.org, Google), so this line is "
          "not usable. Write: Sitemap: " + full;
      note["fix"] = "Sitemap: " + full;
      return;
    }
    std::string tone, say;
    // Looked up by the exact text of the value. The order of the cases matters: 200 without an
    // error is good, any other non-zero status is bad (also 200 with an error), then comes status
    // 0 with an error. What is left was not read.
    const auto it = sitemaps.find(val);
    if (it != sitemaps.end() && it->second.status == 200 && it->second.error.empty()) {
      const auto n = it->second.n_urls;
      tone = "ok";
      say = "Declares a sitemap. This crawl read it: " + group_thousands(n) + " URL" + (n == 1 ? "" : "s") + ".";
    } else if (it != sitemaps.end() && it->second.status != 0) {
      const auto& e = it->second.error;
      tone = "bad";
      // An error that begins with "status" is left out, as the sentence already gives the number.
      say = "Declares a sitemap that answered " + std::to_string(it->second.status) +
            (e.empty() || e.starts_with("status") ? "" : " (" + e + ")") + ": crawlers get nothing from it.";
    } else if (it != sitemaps.end() && !it->second.error.empty()) {
      tone = "bad";
      say = "Declares a sitemap this crawl could not read: " + it->second.error + ".";
    } else {
      tone = "info";
      say = without_www(core::url::hostname(val)) == without_www(host)
                ? "Declares a sitemap. This crawl did not read it."
                : "Declares a sitemap on another host: allowed when declared here (Google accepts it).";
    }
    const auto parts = core::url::split(val);
    if (parts && core::text::lower(parts->scheme) == "http" && start.starts_with("https")) {
      say += " It is http:// on an https:// site; the https:// address is the one to declare.";
      // Only a good tone is lowered, so a sitemap that failed to load stays "bad".
      if (tone == "ok") tone = "warn";
    }
    note["tone"] = tone;
    note["say"] = say;
  }

  // Adds exactly one note per call, whichever branch is taken, so the notes stay in step with the
  // file's lines and their number can serve as the line count.
  void line(size_t n, const std::string& full) {
    Json note;
    note["n"] = n;
    // Only the displayed text is shortened; the parsing below works on the full line.
    note["text"] = core::text::cut(full, 500);
    // Everything from the first # on is dropped. Without a #, find() gives npos and substr() keeps
    // the whole line.
    const std::string line = core::text::strip(std::string_view(full).substr(0, full.find('#')));
    if (line.empty()) {
      note["tone"] = "none";
      note["say"] = core::text::lstrip(full).starts_with("#") ? "Comment" : "";
      lines.push_back(std::move(note));
      return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      // front() is valid because the stripped line is not empty. "user-agent" is tested separately
      // as it is spelled correctly and so is not in the typo table: "Disalow /x" suggests
      // Disallow, "User-agent x" suggests User-agent.
      const std::string word = core::text::lower(core::text::split(line).front());
      std::string_view suggestion = word == "user-agent" ? std::string_view("User-agent") : typo_for(word);
      std::string say = "Not a rule: there is no colon, so crawlers ignore this line.";
      if (!suggestion.empty()) say += " Did you mean " + std::string(suggestion) + ": \u2026?";
      note["tone"] = "warn";
      note["say"] = say;
      lines.push_back(std::move(note));
      return;
    }
    const std::string key = core::text::strip(std::string_view(line).substr(0, colon));
    // Split at the first colon only, so the colon after a URL's scheme stays in the value.
    const std::string val = core::text::strip(std::string_view(line).substr(colon + 1));
    const std::string k = core::text::lower(key);
    if (k == "user-agent") {
      user_agent(note, val);
    } else if (k == "allow" || k == "disallow") {
      rule(note, k, val);
    } else if (k == "sitemap" && core::text::split(val).size() >= 2) {
      several_sitemaps(note, val);
    } else if (k == "sitemap") {
      sitemap(note, val);
    } else if (const auto other = other_note(k); !other.empty()) {
      note["tone"] = (k == "noindex" || k == "nofollow") ? "warn" : "info";
      note["say"] = other;
    } else {
      std::string say = "Unknown directive \u201c" + key + "\u201d: crawlers ignore it.";
      if (const auto meant = typo_for(k); !meant.empty()) say += " Did you mean " + std::string(meant) + "?";
      note["tone"] = "warn";
      note["say"] = say;
    }
    lines.push_back(std::move(note));
  }
};

// Warns on the first user-agent line of each group whose own Disallow rules
// leave out some of the * group's: its crawlers no longer obey those.
void warn_replaced_groups(Json& lines, const rb::Robots& parsed) {
  // Without a * group, or with one that has no Disallow, this stays empty and no note is changed.
  std::vector<std::string> star;
  if (const auto* g = parsed.group("*"))
    for (const auto& r : *g)
      if (r.key == "disallow") star.push_back(r.val);
  for (auto& note : lines) {
    // contains() has to come first: indexing a missing key on a mutable JSON object would add it
    // to the note.
    if (!note.contains("group") || note["group"].size() != 1 || note["group"][0] == "*") continue;
    std::unordered_set<std::string> mine;
    if (const auto* g = parsed.group(note["group"][0].get<std::string>()))
      for (const auto& r : *g)
        if (r.key == "disallow") mine.insert(r.val);
    std::vector<std::string> miss;
    // Values are compared as text, so "/a" and "/a/" count as different rules.
    for (const auto& v : star)
      if (!mine.count(v)) miss.push_back(v);
    if (miss.empty()) continue;
    // At most four values are quoted; six missing ones give the first four and "and more".
    const std::vector<std::string> first(miss.begin(), miss.begin() + std::min<size_t>(4, miss.size()));
    note["say"] = note["say"].get<std::string>() +
                  " This group replaces the * group for its crawlers: the * group's Disallow " + join(first, ", ") +
                  (miss.size() >= 5 ? " and more" : "") + " does not apply to them. Repeat it here if they should not fetch it.";
    note["tone"] = "warn";
  }
}

Json file_note(std::string_view tone, std::string say) { return Json{{"tone", tone}, {"say", std::move(say)}}; }

}  // namespace

std::int64_t count_matches(std::string_view pattern, const std::vector<std::string>& paths) {
  // Compiled once, then matched against each path. A path listed twice counts twice.
  const rb::Pattern rx = rb::compile_pattern(pattern);
  return std::count_if(paths.begin(), paths.end(), [&](const std::string& p) { return rx.match(p); });
}

Json explain(std::optional<std::string_view> text_in, const std::vector<std::string>& urls,
             const SitemapRows& sitemaps, const Json& status, std::string_view start) {
  const std::string_view text = text_in.value_or("");
  const std::string host = core::url::hostname(start);
  // The marker's last character is left out of the test, so a text that ends just before it is
  // still recognised.
  const bool unavailable = text.starts_with(rb::UNAVAILABLE.substr(0, rb::UNAVAILABLE.size() - 1));
  // An unavailable file has no lines to explain: with raw empty, the marker is not read as a rule
  // and the notes on content are skipped.
  const std::string raw = unavailable ? "" : rb::strip_bom(text);

  // The crawl's URLs on the start URL's host, in the form the matcher judges.
  // A URL whose authority does not split is left out (it is on no host).
  std::vector<std::string> paths, css_js;
  for (const auto& u : urls) {
    // The host must be equal here, so URLs on the www form of a bare start host are not counted,
    // unlike in the sitemap note.
    if (core::url::hostname(u) != host || !core::url::split(u)) continue;
    try {
      paths.push_back(rb::path_to_judge(u));
    } catch (const core::Error&) {
      continue;
    }
    if (is_css_js(paths.back())) css_js.push_back(paths.back());
  }

  LinePass pass(paths, css_js, sitemaps, start, host);
  const auto all = core::text::splitlines(raw);
  for (size_t i = 0; i < all.size(); ++i) pass.line(i + 1, all[i]);

  // Group replacement.
  std::optional<rb::Robots> parsed;
  if (!raw.empty()) {
    // parsed stays unset for an empty file, which also keeps back the note about a missing * group
    // further down.
    parsed.emplace(raw);
    warn_replaced_groups(pass.lines, *parsed);
  }

  // File notes.
  Json file = Json::array();
  const auto code = status_code(status_text(status));
  // Measured after the byte order mark has been removed.
  const size_t bytes = raw.size();
  // The first case that fits wins. A 429 is kept out of the "No robots.txt" case because Google
  // treats it like a server error, not like a missing file. A 503 with no text gets no note here.
  if (unavailable) {
    file.push_back(file_note("bad", "robots.txt could not be read (" +
                                        core::text::strip(text.substr(core::text::cut_offset(text, rb::UNAVAILABLE.size()))) +
                                        "). Google treats the whole site as disallowed while it stays so."));
  } else if (code && *code != 0 && *code >= 400 && *code < 500 && *code != 429) {
    file.push_back(file_note("info", "No robots.txt: it answers " + std::to_string(*code) +
                                         ". Crawlers may fetch every URL."));
  } else if ((code && *code == 200) || !raw.empty()) {
    file.push_back(file_note("ok", "robots.txt answers 200: " +
                                       group_thousands(static_cast<std::int64_t>(pass.lines.size())) + " lines, " +
                                       group_thousands(static_cast<std::int64_t>(bytes)) + " bytes."));
  }
  // 500 KiB is 500 * 1024 = 512000 bytes; a file of exactly that size is not reported.
  if (bytes > 512000)
    file.push_back(file_note("bad", "Larger than 500 KiB: Google reads the first 500 KiB and ignores the rest."));
  if (!raw.empty() && pass.declared.empty()) {
    std::string say = "No Sitemap line. Declaring the sitemap here lets every crawler find it";
    if (!sitemaps.empty()) {
      std::vector<std::string> found;
      for (const auto& [address, record] : sitemaps) {  // std::map: ascending code-point order
        if (found.size() == 2) break;
        found.push_back(address);
      }
      say += ": this crawl found " + join(found, ", ") + " by trying the usual address.";
    } else {
      say += ".";
    }
    file.push_back(file_note("warn", say));
  }
  std::int64_t fixes = 0;
  // The key must be tested before it is read, since reading a missing key of a constant JSON
  // object is undefined.
  for (const auto& note : pass.lines)
    if (note.contains("fix") && !note["fix"].get<std::string>().empty()) ++fixes;
  if (fixes >= 1) {
    file.push_back(file_note("bad", std::to_string(fixes) + " sitemap address" + (fixes == 1 ? " is" : "es are") +
                                        " not a full URL, so crawlers cannot use " + (fixes == 1 ? "it" : "them") +
                                        ". The fix is in the line."));
  }
  if (parsed && !parsed->group("*"))
    file.push_back(file_note(
        "info", "No group for every crawler (User-agent: *): a crawler not named here may fetch everything."));

  // Crawler verdicts, judged by the same matcher the crawler uses.
  const rb::Robots judged = rb::Robots::from_setting(text);
  // Stands in for the start URL when that is empty or when judging it raises an error, so that
  // each crawler still gets a home-page verdict.
  const std::string fallback_home = "https://" + host + "/";
  Json crawlers = Json::array();
  // Takes the first two entries of MAIN, which must therefore hold at least two, followed by the
  // whole AI list. This is also the order of the verdicts.
  std::vector<Crawler> who(std::begin(MAIN), std::begin(MAIN) + 2);
  who.insert(who.end(), std::begin(AI), std::end(AI));
  for (const auto& c : who) {
    std::int64_t blocked = 0;
    for (const auto& p : paths)
      if (!judged.allowed_path(p, c.name)) ++blocked;
    bool home;
    try {
      home = judged.allowed(start.empty() ? std::string_view(fallback_home) : start, c.name);
    } catch (const core::Error&) {
      home = judged.allowed(fallback_home, c.name);
    }
    // blocked is to be read against the paths kept above, not the URLs passed in: with 10 URLs, 7
    // of them kept and 2 refused, it is 2 of 7.
    crawlers.push_back(Json{{"crawler", c.name},
                            {"what", c.what},
                            {"own_group", judged.group(rb::product_token(c.name)) != nullptr},
                            {"home", home},
                            {"blocked", blocked},
                            {"of", paths.size()}});
  }

  // Moves the notes and declarations out of the pass, so this must stay the last use of them.
  return Json{{"file", std::move(file)},
              {"lines", std::move(pass.lines)},
              {"crawlers", std::move(crawlers)},
              {"source", GOOGLE},
              {"declared", std::move(pass.declared)}};
}

}  // namespace vekra_robots_explain
