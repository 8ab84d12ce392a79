// Internal link opportunities: short phrases that name each target page
// (its best searches, else its unique H1), found in the main text of the
// other stored pages that do not link to it yet.
#include "vekra_reports/vekra_reports.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/html.h"
#include "core/html_node.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pages/vekra_pages.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_reports {

namespace fs = std::filesystem;
using core::Json;
using vekra_pages::host_of_run;
using vekra_pages::stored_html;

// Stored phrases and page text both pass through here, so a match is plain string equality.
// Parenthesised parts go first, then each character outside a-z, 0-9 and à-ÿ ends a word, and
// words of digits alone are dropped: "Blue Shoes (2024 Edition) – Top 10 Picks" gives "blue shoes
// top picks".
std::string phrase_norm(std::string_view text) {
  static const core::regex::Regex paren(R"(\([^)]*\))");
  static const core::regex::Regex word("[a-z0-9\u00e0-\u00ff]+");
  const std::string low = paren.sub(core::text::lower(text), " ");
  std::vector<std::string> words;
  for (auto& w : word.findall(low))
    if (!core::text::is_digits(w)) words.push_back(std::move(w));
  return core::text::join(words, " ");
}

namespace {

constexpr size_t PER_TARGET = 25;
// Caps the rows in the returned JSON; the CSV gets every row, and "total" tells how many there
// are.
constexpr size_t ANSWER_ROWS = 5000;
constexpr size_t CONTEXT_CHARS = 70;

// A missing figure counts as 0, but one of another type stops the report, since it would otherwise
// distort the ranking unseen.
double number(const Json& v, const char* what) {
  if (v.is_null()) return 0;
  if (v.is_number()) return v.get<double>();
  throw core::Error("ValueError",
                    std::string("the Search Console ") + what + " is not a number: " + core::json::dumps(v));
}

Json object_of(const std::string& data) {
  Json d = core::json::parse(data);
  if (!d.is_object()) throw core::Error("ValueError", "a Search Console row is not a JSON object: " + data);
  return d;
}

// Counting spaces gives the word count because phrase_norm joins with single spaces. "red shoe"
// passes with 8 characters and 2 words, "red hat" fails with 7; the empty phrase fails on length
// before the count.
bool usable(const std::string& phrase) {
  if (core::text::length(phrase) < 8) return false;
  const size_t words = static_cast<size_t>(std::count(phrase.begin(), phrase.end(), ' ')) + 1;
  return words >= 2 && words <= 6;
}

// The order of the arguments matters: pairs are stored as source, target and must be looked up the
// same way round, because a link from b to a says nothing of one from a to b.
uint64_t pair_hash(std::string_view a, std::string_view b) {
  const uint64_t ha = std::hash<std::string_view>{}(a), hb = std::hash<std::string_view>{}(b);
  return ha * 0x9E3779B97F4A7C15ull ^ (hb + 0x7F4A7C159E3779B9ull + (ha << 6) + (ha >> 2));
}

// The text nodes below the content element, leaving out the parts that are
// no running text (navigation, link texts, headings, scripts...); the text
// after a left-out element stays.
std::string main_text(const core::html::Document& doc) {
  core::html::Node content;
  // The narrowest content element wins, tried in this order, so a page with a main element never
  // has the text around it searched.
  for (const char* x : {"//main", "//article", "//body"}) {
    auto n = doc.xpath(x);
    if (!n.empty()) {
      content = n.front();
      break;
    }
  }
  if (!content) content = doc.root();
  static const std::unordered_set<std::string_view> SKIP = {"nav",      "header", "footer", "aside",  "script", "style",
                                                            "noscript", "a",      "form",   "button", "h1"};
  std::string out;
  core::html::append_text_below(content, out, [](core::html::Node e) { return !SKIP.count(e.tag()); });
  return core::text::join(core::text::split(out), " ");
}

// Finds the phrase in the text as written, letting any run of non-word characters stand between
// its words: "red running shoes" matches "Red, running-shoes".
std::string context_of(const std::string& raw, const std::string& phrase) {
  std::vector<std::string> parts;
  for (const auto& w : core::text::split(phrase, " ")) parts.push_back(core::regex::escape(w));
  const core::regex::Regex re("\\b" + core::text::join(parts, "\\W+") + "\\b", core::regex::IGNORECASE);
  auto m = re.search(raw);
  // Normalising may have dropped something between the words: "top picks" is found on a page
  // saying "top 10 picks", which this pattern does not match. The context is then empty and the
  // row stays.
  if (!m) return {};
  // The match offsets are bytes. They are turned into characters so that the margin counts
  // characters and the cut falls between them, not inside a UTF-8 sequence.
  const size_t start_chars = core::text::length(std::string_view(raw).substr(0, static_cast<size_t>(m->start())));
  const size_t end_chars = core::text::length(std::string_view(raw).substr(0, static_cast<size_t>(m->end())));
  // The test keeps the unsigned subtraction from wrapping: a match at character 100 starts its
  // context at 30, one at character 40 starts at 0.
  const size_t from = core::text::cut_offset(raw, start_chars > CONTEXT_CHARS ? start_chars - CONTEXT_CHARS : 0);
  const size_t to = core::text::cut_offset(raw, end_chars + CONTEXT_CHARS);
  return "\u2026" + core::text::strip(std::string_view(raw).substr(from, to - from)) + "\u2026";
}

std::string cell(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return core::csv::guard(v.get<std::string>());
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  return v.dump();
}

}  // namespace

// Collects the phrases from the database, then walks the stored HTML once and looks up each page's
// word sequences among them, so the cost grows with the text and not with pages times phrases.
// Rows are ranked at the end, written to a CSV in the downloads folder and returned.
Json link_opportunities(const std::string& runs, const std::string& run, const Json&) {
  const std::string folder = report_folder(runs, run);
  auto db = core::sqlite::open_ro((fs::path(folder) / "crawl.sqlite").string());
  struct PageRow {
    std::string h1, robots, canonical;
  };
  // Keeps the URLs in database order, which the hash map would lose. A URL read twice keeps its
  // first place and takes the values of its last row.
  std::vector<std::string> order;
  std::unordered_map<std::string, PageRow> resp;
  {
    auto st = vekra_crawldb::pages::html_heads(db);
    while (st.step()) {
      std::string url = st.text(0);
      if (!resp.count(url)) order.push_back(url);
      resp[url] = PageRow{st.opt_text(1).value_or(""), st.opt_text(2).value_or(""), st.opt_text(3).value_or("")};
    }
  }
  // Pages that can be a target and also a source: no "noindex" in the robots value, and a
  // canonical that is empty or exactly the page's own URL.
  std::unordered_set<std::string> idx;
  for (const auto& u : order) {
    const PageRow& p = resp[u];
    if (core::text::lower(p.robots).find("noindex") == std::string::npos && (p.canonical.empty() || p.canonical == u))
      idx.insert(u);
  }
  // Phrase -> target URLs, phrases in the order first added.
  std::vector<std::string> phrase_order;
  std::unordered_map<std::string, std::vector<std::string>> phrases;
  auto add_phrase = [&](const std::string& ph, const std::string& url) {
    auto [it, fresh] = phrases.try_emplace(ph);
    if (fresh) phrase_order.push_back(ph);
    if (std::find(it->second.begin(), it->second.end(), url) == it->second.end()) it->second.push_back(url);
  };
  std::string by = "H1";
  std::unordered_map<std::string, Json> clicks;
  std::vector<std::pair<std::string, std::string>> query_rows, page_rows;
  try {
    auto q = vekra_crawldb::source_rows::of(db, "gsc", "query_page");
    while (q.step()) query_rows.emplace_back(q.opt_text(0).value_or(""), q.opt_text(1).value_or(""));
    auto p = vekra_crawldb::source_rows::of(db, "gsc", "page");
    while (p.step()) page_rows.emplace_back(p.opt_text(0).value_or(""), p.opt_text(1).value_or(""));
  } catch (const core::sqlite::Error&) {
    // Rows read before the error are dropped too, so a crawl without readable Search Console data
    // is handled as having none, not a part of it.
    query_rows.clear();
    page_rows.clear();
  }
  for (const auto& [key, data] : page_rows) {
    Json d = object_of(data);
    Json c = d.value("clicks", Json());
    // A page with a row but no clicks value counts as 0; a page without a row stays out of the map
    // and later shows null.
    clicks[key] = c.is_null() ? Json(0) : c;
  }
  if (!query_rows.empty()) {
    by = "Search Console queries";
    struct Triple {
      double clicks, impressions;
      std::string text;
    };
    std::vector<std::string> top_order;
    std::unordered_map<std::string, std::vector<Triple>> top;
    for (const auto& [key, data] : query_rows) {
      const size_t bar = key.find('|');
      if (bar == std::string::npos) throw core::Error("ValueError", "a Search Console query row has no page: " + key);
      const std::string search = key.substr(0, bar), page = key.substr(bar + 1);
      Json d = object_of(data);
      // Both figures are read before the page is filtered, so a malformed row stops the report
      // even when its page is no target.
      const double c = number(d.value("clicks", Json()), "clicks"),
                   im = number(d.value("impressions", Json()), "impressions");
      if (!idx.count(page)) continue;
      auto [it, fresh] = top.try_emplace(page);
      if (fresh) top_order.push_back(page);
      it->second.push_back({c, im, search});
    }
    for (const auto& page : top_order) {
      auto& t = top[page];
      // The text as last key settles full ties, so the five searches taken below do not depend on
      // the order of the database rows.
      std::stable_sort(t.begin(), t.end(), [](const Triple& a, const Triple& b) {
        if (a.clicks != b.clicks) return a.clicks > b.clicks;
        if (a.impressions != b.impressions) return a.impressions > b.impressions;
        return a.text > b.text;
      });
      // The five are counted before the usable test: a one-word search among them takes up a
      // place, and the page then gives fewer phrases.
      for (size_t i = 0; i < t.size() && i < 5; ++i)
        if (auto ph = phrase_norm(t[i].text); usable(ph)) add_phrase(ph, page);
    }
  }
  // Headings are used only if no search gave a phrase for any target, so one report never mixes
  // the two kinds.
  if (phrases.empty()) {
    // Counted over all pages, those outside idx included: a heading shared with a noindex page is
    // not unique and names no target.
    std::unordered_map<std::string, size_t> h1c;
    for (const auto& u : order)
      if (!resp[u].h1.empty()) ++h1c[phrase_norm(resp[u].h1)];
    for (const auto& u : order) {
      if (!idx.count(u)) continue;
      const std::string ph = phrase_norm(resp[u].h1);
      if (usable(ph) && h1c[ph] == 1) add_phrase(ph, u);
    }
  }
  // This return comes before the check for stored HTML, so a crawl with no phrases gets an empty
  // answer and no CSV instead of a stop.
  if (phrases.empty()) return Json{{"rows", Json::array()}, {"by", by}, {"targets", 0}, {"file", ""}};

  std::error_code ec;
  if (!fs::exists(fs::path(folder) / "bodies.zst", ec))
    throw core::ExitRequest("this crawl kept no page HTML (an import or an older crawl): crawl the site again");
  // A phrase with four or more targets does not tell which page is meant and is not searched for.
  // maxn, the longest phrase in words, bounds the sequences built per page.
  std::unordered_set<std::string> common;
  size_t maxn = 0;
  for (const auto& [ph, urls] : phrases) {
    if (urls.size() > 3) common.insert(ph);
    maxn = std::max(maxn, static_cast<size_t>(std::count(ph.begin(), ph.end(), ' ')) + 1);
  }
  // Linked pairs as 64-bit hashes; inlinks per target by its hash.
  std::unordered_set<uint64_t> linked;
  std::unordered_map<uint64_t, int64_t> inl;
  {
    auto st = vekra_crawldb::links::pairs(db);
    while (st.step()) {
      auto src = st.text_view(0), dst = st.text_view(1);
      // Only a pair seen for the first time raises the count, so ten links from one page to a
      // target are one inlink.
      if (linked.insert(pair_hash(src, dst)).second) ++inl[std::hash<std::string_view>{}(dst)];
    }
  }
  db.close();
  // The scores come from an earlier link score run; without its file the report still works and
  // source_score is null.
  std::unordered_map<std::string, Json> ls;
  if (auto text = core::fs::try_read(fs::path(folder) / "link_score.json")) {
    Json v = core::json::parse(*text);
    if (!v.is_object()) throw core::Error("ValueError", "link_score.json is not a JSON object");
    for (auto& [k, x] : v.items()) ls.emplace(k, x);
  }
  std::unordered_map<std::string, size_t> per;
  // The sort keys stand beside the JSON as plain numbers, with null as 0, while the JSON keeps the
  // null for the reader.
  struct Row {
    Json j;
    double clicks, inlinks, score;
  };
  std::vector<Row> rows;
  static const core::regex::Regex pagination(R"(/page/\d+|[?&](?:page|p|pg)=\d+)");
  stored_html(folder).walk([&](const std::string& src, const std::string& html) {
    // Returning true moves the walk on to the next page. Pagination such as /page/2 or ?p=3 is no
    // source; /page/about has no digits after it and is one.
    if (!idx.count(src) || pagination.search(src)) return true;
    std::optional<core::html::Document> doc;
    try {
      doc.emplace(core::html::Document::html(html));
    } catch (const std::exception&) {
      return true;
    }
    const std::string raw = main_text(*doc);
    const auto words = core::text::split(phrase_norm(raw), " ");
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    // Sequences start at two words, the least that usable accepts. The bound is written as a sum
    // because words.size() - n would wrap on a page shorter than n.
    for (size_t n = 2; n <= maxn; ++n)
      for (size_t i = 0; i + n <= words.size(); ++i) {
        std::string g = words[i];
        for (size_t k = 1; k < n; ++k) g += " " + words[i + k];
        if (phrases.count(g) && !common.count(g) && seen.insert(g).second) found.push_back(std::move(g));
      }
    for (const auto& ph : found) {
      for (const auto& u : phrases[ph]) {
        // The limit counts rows in walk order, before the sort, and one source can use several
        // places with different phrases.
        if (u == src || linked.count(pair_hash(src, u)) || per[u] >= PER_TARGET) continue;
        Json j = Json::object();
        j["target"] = u;
        j["phrase"] = ph;
        j["source"] = src;
        j["context"] = context_of(raw, ph);
        auto score = ls.find(src);
        j["source_score"] = score == ls.end() ? Json(nullptr) : score->second;
        auto in = inl.find(std::hash<std::string_view>{}(u));
        j["target_inlinks"] = in == inl.end() ? 0 : in->second;
        auto c = clicks.find(u);
        j["target_clicks"] = c == clicks.end() ? Json(nullptr) : c->second;
        // Both numbers are read here because j is moved into the row below.
        const double cl = j["target_clicks"].is_number() ? j["target_clicks"].get<double>() : 0;
        const double sc = j["source_score"].is_number() ? j["source_score"].get<double>() : 0;
        rows.push_back({std::move(j), cl, static_cast<double>(in == inl.end() ? 0 : in->second), sc});
        ++per[u];
      }
    }
    return true;
  });
  // Targets with most clicks come first, then those with fewest inlinks, then the strongest
  // source: at 12 clicks each, a target with 1 inlink precedes one with 40. Full ties keep the
  // walk order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.clicks != b.clicks) return a.clicks > b.clicks;
    if (a.inlinks != b.inlinks) return a.inlinks < b.inlinks;
    return a.score > b.score;
  });
  const fs::path file =
      fs::path(vekra_paths::downloads_dir()) / ("link opportunities " + file_host(host_of_run(folder)) + " " +
                                                core::time::chicago_stamp(core::time::now(), "%Y-%m-%d") + ".csv");
  // The byte order mark lets spreadsheet programs read the file as UTF-8.
  std::string csv(core::csv::BOM);
  csv += core::csv::row({"Page to link to", "Phrase", "Page that mentions it", "Context", "Source Link Score",
                         "Target internal inlinks", "Target clicks"});
  std::unordered_set<std::string> targets;
  Json out = Json::array();
  for (const auto& r : rows) {
    const Json& j = r.j;
    csv += core::csv::row({j["target"].get<std::string>(), j["phrase"].get<std::string>(),
                           j["source"].get<std::string>(), cell(j["context"]), cell(j["source_score"]),
                           cell(j["target_inlinks"]), cell(j["target_clicks"])});
    targets.insert(j["target"].get<std::string>());
    if (out.size() < ANSWER_ROWS) out.push_back(j);
  }
  core::fs::write_atomic(file, csv);
  Json ans = Json::object();
  ans["rows"] = std::move(out);
  ans["total"] = rows.size();
  ans["by"] = by;
  ans["targets"] = targets.size();
  ans["phrases"] = phrases.size();
  ans["file"] = file.string();
  return ans;
}

}  // namespace vekra_reports
