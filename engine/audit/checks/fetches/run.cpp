/*
 * Turns what was gathered after a crawl into findings for five rules. run() sorts the stored probe
 * rows by purpose and hands each lot to one judge, while the AI bot view is read from
 * bot_view.json in the crawl folder. Each judge returns its findings, how many items it judged,
 * how many it could not check, and a text naming what the rule needs. Three judges first ask
 * whether the extra requests were made at all, which run() tells from the presence of the
 * host_variants setting. rules(), canonicals() and origin() reduce robots.txt, pages and URLs to
 * forms that can be compared.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "checks/fetches/fetches.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_robots/vekra_robots.h"

namespace checks::fetches {

namespace {

using base::CheckResult;
using Probe = base::Crawl::Probe;
using core::Json;
using core::text::cut;

// A value as text, null as Python writes it.
std::string shown(const Json& v) { return core::json::as_text(v, core::json::NullText::None); }

const std::string STEP = "the extra requests after the crawl (vekra_fetch)";

// The fields are findings, judged, not checkable and needs. A step that was not made counts as one
// item not checkable, whatever the size of the crawl.
CheckResult not_made() { return {{}, 0, 1, STEP + ", not made for this crawl"}; }

// A missing status and status 0 both mean that no answer came, and read as "answers nothing" in a
// message.
std::string status_text(const std::optional<int64_t>& s) {
  return !s || *s == 0 ? std::string("nothing") : std::to_string(*s);
}

// Lenient reading of a number: a fraction is cut towards zero (12.9 gives 12), and anything that
// is not a JSON number, the text "200" included, gives 0.
int64_t num(const Json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number()) return static_cast<int64_t>(v.get<double>());
  return 0;
}

// A JSON member as text: strings as they are, other values in JSON form.

bool empty_member(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() || it->is_null() || (it->is_array() && it->empty()) || (it->is_object() && it->empty()) ||
         (it->is_string() && it->get<std::string>().empty());
}

// Compares the robots.txt of each other host name with the canonical host's as sets of rule lines,
// so layout and comments make no difference.
CheckResult host_variants(base::Crawl& c, bool fetched, const std::vector<const Probe*>& rows) {
  if (!fetched) return not_made();
  const std::string mine_txt = c.setting("robots_txt").value_or("");
  const int64_t n = static_cast<int64_t>(rows.size());
  // The setting then holds a failure note in place of a file. Parsing it would give an empty set,
  // and every variant with rules would wrongly look different. At least one item is reported as
  // not checkable, even without rows.
  if (mine_txt.rfind("unavailable:", 0) == 0)
    return {{}, 0, n ? n : 1,
            "robots.txt of the site's other host names, and the canonical host's own, which could not be fetched for "
            "this crawl, so there is nothing to compare them with"};
  const auto mine = rules(mine_txt);
  CheckResult r{{}, n, 0, "robots.txt of the site's other host names"};
  for (const Probe* p : rows) {
    // Any other status means the host serves no robots.txt of its own to compare; the row still
    // counts as judged.
    if (p->status.value_or(0) != 200) continue;
    const auto theirs = rules(core::text::valid_utf8(p->body.value_or("")));
    if (theirs == mine) continue;
    std::vector<std::string> extra, lack;
    // set_difference needs both ranges sorted, which std::set guarantees. As the sets are known to
    // differ here, at least one of `extra` and `lack` is not empty, and the calls to front() below
    // depend on that.
    std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(), std::back_inserter(extra));
    std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(lack));
    std::string text = "answers 200 with its own robots.txt, unlike the canonical host's";
    if (mine.empty()) text += " (which has none)";
    // Names one rule only, and an extra one before a lacking one. With "Disallow: /" there and
    // "Disallow: /admin" here, both lists have an entry and the text says it has "user-agent *:
    // disallow: /".
    text += extra.empty() ? ": it lacks " + lack.front() : ": it has " + extra.front();
    r.findings.push_back({p->url, text});
  }
  return r;
}

// Checks that each separate mobile page answers 200 and names the desktop page as canonical. A
// row's body is one line of JSON (desktop, href, content_type), a newline, and then the page's
// bytes.
CheckResult mobile(base::Crawl& c, bool fetched, const std::vector<const Probe*>& rows) {
  if (!fetched) return not_made();
  CheckResult r{{}, static_cast<int64_t>(rows.size()), 0,
                "separate mobile pages named by rel=alternate media (asked with a mobile user agent)"};
  for (const Probe* p : rows) {
    const std::string body = p->body.value_or("");
    const size_t lf = body.find('\n');
    // Without a newline `lf` is npos, so the whole body is the header and the page is empty.
    const std::string head = body.substr(0, lf);
    const std::string bytes = lf == std::string::npos ? std::string() : body.substr(lf + 1);
    Json h = core::json::try_parse(head);
    // A row whose header cannot be read names no desktop page to report on. It is skipped but
    // stays in the judged count.
    if (h.is_discarded() || !h.is_object() || !h.contains("desktop")) continue;
    const std::string desktop = shown(h["desktop"]);
    const std::string href = h.contains("href") ? shown(h["href"]) : "";
    // A page that was not served has no canonical to look at, so this one finding ends the row and
    // the fragment check is skipped too.
    if (p->status.value_or(0) != 200) {
      r.findings.push_back({desktop, "its mobile page " + cut(p->url, 80) + " answers " + status_text(p->status) +
                                         " while this page serves content"});
      continue;
    }
    std::vector<std::string> canon;
    if (!core::text::is_space(bytes) && !bytes.empty()) {
      try {
        const std::string ct = h.contains("content_type") ? shown(h["content_type"]) : "";
        auto doc = vekra_crawl::parse_html(bytes, vekra_crawl::html_encoding(bytes, ct));
        for (const auto& v : canonicals(doc)) canon.push_back(base::normalize(core::text::strip(v), p->url));
      } catch (const core::Error&) {
        canon.clear();  // an undecodable or empty page has no canonical
      }
    }
    const auto own = c.resp(desktop);
    // The desktop page may name another URL as its canonical, for example /d for /d?x=1, and a
    // mobile page pointing there is paired as well. If the crawl has no response or no canonical
    // for the page, its own URL stands in.
    const std::string own_canon = own && !own->canonical.empty() ? std::string(own->canonical) : desktop;
    auto has = [&](const std::string& u) { return std::find(canon.begin(), canon.end(), u) != canon.end(); };
    // One matching canonical among several is enough to pass; when none matches, the message names
    // the first.
    if (!has(desktop) && !has(own_canon)) {
      std::string text = "its mobile page " + cut(p->url, 80) + " has ";
      text += !canon.empty() && !canon[0].empty() ? "a canonical to " + cut(canon[0], 80) : "no canonical";
      text += ", not one back to this page";
      if (p->redirect_to && !p->redirect_to->empty()) text += " (it was redirected to " + cut(*p->redirect_to, 80) + ")";
      r.findings.push_back({desktop, text});
    }
    // Tested on the href as the desktop page wrote it, and apart from the canonical, so one row
    // can give two findings.
    if (href.find('#') != std::string::npos)
      r.findings.push_back({desktop, "its mobile URL carries a fragment: " + cut(href, 80)});
  }
  return r;
}

// Checks the IndexNow key file. Without a key there is nothing to compare a file with, so that is
// answered first.
CheckResult indexnow(base::Crawl& c, const std::vector<const Probe*>& rows) {
  const std::string key = c.setting("indexnow_key").value_or("");
  if (key.empty())
    return {{}, 0, 1,
            "your IndexNow key (not given: the app reads it from the keychain item vekra-indexnow-key, which it has "
            "no place to enter yet; the command line from vekra_fetch --indexnow-key or VEKRA_INDEXNOW_KEY), so "
            "Vekra can read its key file"};
  CheckResult r;
  int64_t nc = 0;
  for (const Probe* p : rows) {
    // Surrounding white space is dropped, so a file holding "K1" and a newline matches the key K1.
    // The comparison itself is exact, including case.
    const std::string body = core::text::strip(core::text::valid_utf8(p->body.value_or("")));
    const int64_t s = p->status.value_or(0);
    // Status -1 marks a file Vekra did not ask for because robots.txt disallows it, so it is
    // neither a finding nor judged.
    if (s == -1) {
      ++nc;
    } else if (s == 200 && body != key) {
      r.findings.push_back(
          {p->url, "the key file answers 200 but does not hold the key, so IndexNow answers 403 to submissions that "
                   "rely on it"});
    } else if (s != 200) {
      r.findings.push_back({p->url, "no key file here (it answers " + status_text(p->status) +
                                        "), the root location IndexNow recommends: unless your submissions name "
                                        "another place (keyLocation), IndexNow answers 403, key not found"});
    }
  }
  // The site root counts as one item, which supposes at most one key file row. No row gives 1
  // judged and 0 not checkable; a single row with -1 gives 0 and 1.
  r.pages_judged = 1 - nc;
  r.pages_not_checkable = nc;
  r.needs = "the IndexNow key file at the root of the site";
  if (nc != 0) r.needs += " (robots.txt disallows it for VekraBot, so Vekra did not ask for it)";
  return r;
}

// Compares each page rendered with its blocked resources allowed and with them refused, and
// reports those that lose text or change their links. Rendering being off is tested before the
// extra requests, because without rendered pages they would have had nothing to compare.
CheckResult blocked(base::Crawl& c, bool fetched, const std::vector<const Probe*>& rows) {
  const int64_t rendered = static_cast<int64_t>(c.rendered().size());
  const int64_t html = static_cast<int64_t>(c.html().size());
  if (rendered == 0) return {{}, 0, html, "rendered pages (rendering was off for this crawl)"};
  if (!fetched) return {{}, 0, rendered, STEP + ", not made for this crawl"};
  CheckResult r;
  int64_t nc = 0;
  std::string why;
  for (const Probe* p : rows) {
    Json b = core::json::try_parse(p->body.value_or(""));
    // An unreadable body becomes an empty object, so it takes the same path as a row without the
    // two pairs.
    if (b.is_discarded() || !b.is_object()) b = Json::object();
    if (empty_member(b, "allowed") || empty_member(b, "refused")) {
      ++nc;
      // Only the first reason is kept, and it stands for all such pages in `needs`.
      if (why.empty()) why = b.contains("error") ? shown(b["error"]) : "blocked";
      continue;
    }
    const Json& al = b["allowed"];
    const Json& rf = b["refused"];
    // A missing element, or a pair that is not an array, reads as 0.
    auto at = [](const Json& pair, size_t i) { return pair.is_array() && pair.size() > i ? num(pair[i]) : 0; };
    const int64_t aw = at(al, 0), al_links = at(al, 1), rw = at(rf, 0), rl = at(rf, 1);
    // `dw` is positive when refusing the resources loses words, so a page that gains words is not
    // reported for that. `dl` counts in either direction.
    const int64_t dw = aw - rw, dl = al_links - rl;
    // The divisor is at least 1, so a page with no words does not divide by zero.
    const double share = static_cast<double>(dw) / static_cast<double>(aw < 1 ? 1 : aw);
    // From 100 words to 80 is 20 lost and a share of 0.2, which is reported; 1000 to 975 loses 25
    // but only 0.025 and is passed over, unless the links differ.
    if (!((dw >= 20 && share >= 0.1) || dl != 0)) continue;
    std::vector<std::string> bl;
    if (b.contains("blocked") && b["blocked"].is_array())
      for (const auto& e : b["blocked"]) bl.push_back(shown(e));
    // Keeps bl[0] valid below when the row names no resource.
    if (bl.empty()) bl.push_back("?");
    const bool many = bl.size() > 1;
    std::string which = cut(bl[0], 90);
    // Three resources read as the first "and 2 other resources", two as "and 1 other resource".
    if (many) which += " and " + std::to_string(bl.size() - 1) + " other resource" + (bl.size() - 1 > 1 ? "s" : "");
    std::set<std::string> un;
    if (b.contains("unreachable") && b["unreachable"].is_array())
      for (const auto& e : b["unreachable"]) un.insert(shown(e));
    const std::string first_host = origin(bl[0]);
    std::string why_blocked;
    if (un.count(first_host))
      why_blocked = std::string(many ? "count" : "counts") + " as disallowed for Googlebot because " + first_host +
                    "/robots.txt could not be fetched from this Mac (a timeout, network error, 429 or 5xx means "
                    "everything is disallowed, RFC 9309 2.3.1.4; check whether Google can fetch it)";
    else
      why_blocked = std::string(many ? "are" : "is") + " disallowed for Googlebot by " + (many ? "their" : "its") +
                    " own site";
    r.findings.push_back({p->url, which + " " + why_blocked + "; with " + (many ? "them" : "it") +
                                      " refused the page shows " + std::to_string(rw) + " words of main text and " +
                                      std::to_string(rl) + " navigation links instead of " + std::to_string(aw) +
                                      " and " + std::to_string(al_links)});
  }
  // A rendered page without a row is judged and passes. With 40 HTML pages, 10 of them rendered
  // and 2 rows without pairs, this gives 8 judged and 32 not checkable.
  r.pages_judged = rendered - nc;
  r.pages_not_checkable = html - rendered + nc;
  r.needs = "rendered pages and the robots.txt of the sites they load from";
  if (nc != 0) r.needs += " (not compared on " + std::to_string(nc) + " page" + (nc > 1 ? "s" : "") + "; with " + why + ")";
  return r;
}

// Reports pages that a visitor gets but a user-triggered AI fetcher's user agent does not,
// although robots.txt allows that agent. It uses the saved bot view, not the probe rows.
CheckResult bot_view(base::Crawl& c) {
  const std::filesystem::path bv = std::filesystem::path(c.run) / "bot_view.json";
  if (!std::filesystem::exists(bv)) return {{}, 0, 1, "the AI bot view (AI bots tab), not run for this crawl"};
  std::ifstream in(bv, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  Json j = core::json::try_parse(ss.str());
  // A file the bot view left unfinished or broken: nothing can be judged.
  if (!in || j.is_discarded() || !j.is_object())
    return {{}, 0, 1, "the AI bot view (AI bots tab), whose bot_view.json could not be read"};
  const auto rb = vekra_robots::Robots::from_setting(c.setting("robots_txt").value_or(""));
  CheckResult r;
  std::string names;
  for (auto n : LIVE) names += (names.empty() ? "" : ", ") + std::string(n);
  r.needs = "the AI bot view: " + names +
            " with borrowed user agents from this Mac (the real fetchers' IP addresses are not used; Google's, "
            "Amazon's, Meta's and Mistral's user-triggered fetchers are not tried)";
  auto pages = j.find("pages");
  if (pages == j.end() || !pages->is_array()) return r;
  // Counts every entry before any is looked at, so those skipped below are judged and pass.
  r.pages_judged = static_cast<int64_t>(pages->size());
  for (const auto& pg : *pages) {
    // An entry without a visitor status or cells is judged and passes.
    if (!pg.is_object() || !pg.contains("visitor") || !pg["visitor"].is_object()) continue;
    const Json& visitor = pg["visitor"];
    // If the visitor was not served either, a refusal says nothing about bots.
    if (!visitor.contains("status") || num(visitor["status"]) != 200 || !visitor["status"].is_number()) continue;
    if (!pg.contains("cells") || !pg["cells"].is_object()) continue;
    const std::string url = pg.contains("url") ? shown(pg["url"]) : "";
    // LIVE sets the order of the agents, not the order of the cells in the file, so the same agent
    // is named on each run.
    for (auto name : LIVE) {
      auto it = pg["cells"].find(std::string(name));
      if (it == pg["cells"].end() || !it->is_object()) continue;
      const Json& cell = *it;
      const std::string label = cell.contains("label") ? shown(cell["label"]) : "";
      if (label != "Refused" && label != "Stopped at a bot check") continue;
      // A refusal that robots.txt asks for is consistent and not reported. The search goes on to
      // the next agent.
      if (!rb.allowed(url, core::text::ascii_lower(name))) continue;
      r.findings.push_back(
          {url, std::string(name) + "'s user agent, sent from this Mac, gets " +
                    (cell.contains("status") ? shown(cell["status"]) : "None") + " (" + core::text::lower(label) +
                    ", " + (cell.contains("agree") ? shown(cell["agree"]) : "None") +
                    " tries) where a visitor gets the page, and robots.txt allows it. Either the server, firewall or "
                    "CDN blocks it, or it tells a borrowed user agent from the real fetcher (by IP address) and lets "
                    "the real one in: check the logs or the CDN's bot settings"});
      // One finding per page is enough, so later agents on it are not looked at.
      break;
    }
  }
  return r;
}

}  // namespace

const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"IN-008B", "Blocked External Resources"},
      {"IN-087", "m-dot"},
      {"IN-112", "host variant"},
      {"TE-034", "User-triggered AI fetchers"},
      {"TE-039", "IndexNow"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {{"IN-087", "review"}, {"TE-034", "review"}};
  return t;
}

// Built on the first call, which in turn builds the two tables above, so nothing depends on the
// order in which other files' statics are set up.
const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

// Reduces a robots.txt to a sorted set of lines such as "user-agent bot: allow: /x". Each rule is
// repeated for every agent of its group, so group order and duplicates vanish. Keys and agents are
// lowercased; paths keep their case.
std::set<std::string> rules(std::string_view txt) {
  std::set<std::string> out;
  std::vector<std::string> agents;
  // True once a rule line has followed the current agents; the next user-agent line then starts a
  // new group instead of joining this one.
  bool in_rules = false;
  // A byte-order mark left in place would become part of the first key, which would then not be
  // known as user-agent.
  for (const auto& raw : core::text::splitlines(vekra_robots::strip_bom(txt))) {
    std::string line = core::text::strip(raw.substr(0, raw.find('#')));
    const size_t colon = line.find(':');
    // Blank lines and lines without a colon are passed over and do not end a group.
    if (colon == std::string::npos) continue;
    const std::string key = core::text::lower(core::text::strip(line.substr(0, colon)));
    // Splits at the first colon only, so a value may itself contain colons.
    const std::string value = core::text::strip(line.substr(colon + 1));
    if (key == "user-agent") {
      if (in_rules) agents.clear();
      agents.push_back(core::text::lower(value));
      in_rules = false;
    } else if (key == "allow" || key == "disallow" || key == "crawl-delay") {
      // Set before the test for an empty value, so a bare "Disallow:" still closes its group. In
      // "User-agent: C, Disallow:, User-agent: D, Disallow: /d" the rule goes to D alone, not to C
      // as well.
      in_rules = true;
      if (value.empty()) continue;
      // Rules that come before any user-agent line are counted as rules for "*".
      if (agents.empty()) out.insert("user-agent *: " + key + ": " + value);
      for (const auto& a : agents) out.insert("user-agent " + a + ": " + key + ": " + value);
    }
  }
  return out;
}

// Padding rel with spaces makes " canonical " match a whole token, also among others, as in
// "alternate canonical". The translate call lowers just the letters of that word, which is enough
// for this comparison.
std::vector<std::string> canonicals(const core::html::Document& d) {
  return d.xpath_strings("//link[contains(concat(' ',translate(@rel,'CANONICAL','canonical'),' '),' canonical ')]/@href");
}

std::string origin(std::string_view url) {
  std::string scheme, netloc;
  const size_t colon = url.find(':');
  size_t rest = 0;
  // A colon ends a scheme only if the text before it starts with a letter and holds nothing but
  // letters, digits, "+", "-" and ".". Otherwise `rest` stays 0 and the text is read as having no
  // scheme.
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]))) {
    bool ok = true;
    for (size_t i = 0; i < colon; ++i) {
      const char ch = url[i];
      if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.')) ok = false;
    }
    if (ok) {
      scheme = core::text::ascii_lower(url.substr(0, colon));
      rest = colon + 1;
    }
  }
  // Also holds for a URL that starts with "//", which gives an empty scheme and its host.
  if (url.substr(rest, 2) == "//") {
    const size_t from = rest + 2;
    const size_t to = url.find_first_of("/?#", from);
    netloc = std::string(url.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
  }
  return scheme + "://" + netloc;
}

// Runs the five judges in a fixed order and pairs each result with its rule id; the ids are the
// ones listed in EXPECT().
base::GroupResults run(base::Crawl& c) {
  const std::vector<Probe>& all = c.probes();
  // Collects pointers into the crawl's own probe list without copying rows, so that list must stay
  // unchanged while the judges run. The purpose must match exactly.
  auto of = [&](std::string_view purpose) {
    std::vector<const Probe*> out;
    for (const auto& p : all)
      if (p.purpose == purpose) out.push_back(&p);
    return out;
  };
  // An empty value still counts as made; only a missing setting means the extra requests were not
  // run.
  const bool fetched = c.setting("host_variants").has_value();
  base::GroupResults out;
  out.emplace_back("IN-112", host_variants(c, fetched, of("host variant robots.txt")));
  out.emplace_back("IN-087", mobile(c, fetched, of("mobile alternate")));
  out.emplace_back("TE-039", indexnow(c, of("indexnow key file")));
  out.emplace_back("IN-008B", blocked(c, fetched, of("rendered without blocked resources")));
  out.emplace_back("TE-034", bot_view(c));
  return out;
}

}  // namespace checks::fetches
