// run(): the Clarity status, the page rows under their page keys, and the
// rules in the order UX-900 to UX-910.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "checks/clarity/clarity.h"
#include "core/json_text.h"
#include "core/number_text.h"
#include "core/text.h"
#include "vekra_clarity/vekra_clarity.h"

namespace checks::clarity {

namespace {

namespace tx = core::text;
using base::CheckResult;
using core::Json;

// A figure of a row: a number, or a text that reads as one; none when the
// field is absent, null or neither.
std::optional<double> figure(const Json* row, std::string_view name) {
  // Accepts a null row, so the result of a find() can be passed straight in.
  if (!row || !row->is_object()) return std::nullopt;
  auto it = row->find(std::string(name));
  if (it == row->end() || it->is_null()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return tx::parse_number(it->get<std::string>());
  return std::nullopt;
}

// A row without a readable session count is treated as having 0 sessions, which keeps it out of
// the rules that ask for a minimum.
double sess(const Json* row) { return figure(row, "sessions").value_or(0); }

std::string gen(double x) { return tx::format_g(x, 6); }

// Rows of one kind under their page keys, in first-seen order; a later row
// of a key replaces the earlier one's data. Each key is held once.
struct Keyed {
  // Holds pointers and not copies, so the rows handed to put() must outlive this object and stay
  // where they are.
  base::Crawl::Keyed<const Json*> items;
  void put(std::string k, const Json* row) { items.slot(std::move(k)) = row; }
  const Json* find(std::string_view k) const {
    const Json* const* row = items.find(k);
    return row ? *row : nullptr;
  }
  size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
};

// key() of each distinct URL text, worked out once: the page and device
// tables name the same pages.
class Keys {
 public:
  // The lookup takes the view as it is; a string is made only for a URL not met before. The
  // returned reference stays valid while more URLs are added, because an unordered_map does not
  // move its elements when it grows.
  const std::string& operator()(std::string_view url) {
    auto it = keys_.find(url);
    if (it == keys_.end()) it = keys_.emplace(std::string(url), key(url)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string, tx::StringHash, std::equal_to<>> keys_;
};

// Rows whose URL has no page key are dropped. Where two URLs share a key, such as one with and one
// without a utm_source parameter, the later row stands for the page and their sessions are not
// added up.
Keyed rows_of(const base::Crawl::Keyed<Json>& rows, Keys& keys) {
  Keyed out;
  for (const auto& [k, row] : rows) {
    const std::string& pk = keys(k);
    if (!pk.empty()) out.put(pk, &row);
  }
  return out;
}

// Takes its argument by value: a caller that still needs its list passes a copy, another moves it
// in.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The note the Clarity data kept for an AI-visibility table that came back
// empty or failed; "" when there is none.
std::string note_of(const Json& said, const char* table) {
  if (!said.is_object()) return "";
  auto it = said.find(table);
  if (it == said.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  // An empty object or array counts as no note, so the caller falls back to its own wording
  // instead of printing the brackets.
  if ((it->is_object() || it->is_array()) && it->empty()) return "";
  return core::json::text_form(*it);
}

}  // namespace

// Works in two steps: Clarity's own page key, then the crawl's normal form of it. If the second
// step gives nothing, the first key is used as it is; an empty first key ends the work at once.
std::string key(std::string_view url) {
  std::string pk;
  try {
    pk = vekra_clarity::page_key(Json(std::string(url)));
  } catch (const core::Error&) {
    return "";  // an authority that does not parse: no page key
  }
  if (pk.empty()) return "";
  std::string n = base::normalize(pk);
  return n.empty() ? pk : n;
}

// Builds the results in rule order. The page rows are split once, by sessions and by whether the
// crawl has the page as HTML, and the rules up to UX-907 read from that split; UX-908 to UX-910
// each load rows of their own kind.
base::GroupResults run(base::Crawl& c) {
  base::GroupResults R;
  auto [ok, status_text] = c.source_status("clarity");
  if (!ok) {
    // Without Clarity each HTML page counts as not checkable, and a crawl with no HTML page still
    // reports 1 rather than 0.
    const int64_t nc = c.html().empty() ? 1 : static_cast<int64_t>(c.html().size());
    for (const auto& e : EXPECT()) R.emplace_back(std::string(e.id), CheckResult{{}, 0, nc, status_text});
    return R;
  }
  Keys keys;
  const Keyed pages =
      rows_of(c.source("clarity", "page",
                       {"sessions", "rage", "rage_pct", "dead", "dead_pct", "quickback", "quickback_pct", "excessive",
                        "excessive_pct", "script_errors", "script_errors_pct", "scroll", "engagement"}),
              keys);
  const int MIN = vekra_clarity::MIN_SESSIONS;
  const std::string min_text = std::to_string(MIN);
  // Gives no value both for a page the crawl did not fetch and for a fetched page that has no
  // status.
  auto status = [&](const std::string& k) -> std::optional<int64_t> {
    const auto p = c.resp(k);
    return p ? p->status : std::nullopt;
  };
  const std::string tail = " (Microsoft Clarity: " + status_text + ")";
  // Pages with enough sessions to judge, whether or not the crawl knows them; UX-906 needs those
  // it does not know.
  Keyed heavy;
  for (const auto& [k, row] : pages.items)
    if (sess(row) >= MIN) heavy.put(k, row);
  // The heavy pages the crawl holds as HTML. This list is the judged count of the friction and
  // scroll rules, and light below is their not-checkable count.
  std::vector<std::string> judged;
  for (const auto& [k, row] : heavy.items)
    if (c.is_html(k)) judged.push_back(k);
  int64_t light = 0;
  for (const auto& [k, row] : pages.items)
    if (c.is_html(k) && !heavy.find(k)) ++light;
  // Sorted by URL so that the findings come out in an order that does not depend on the order of
  // Clarity's rows.
  judged = sorted(std::move(judged));
  const int64_t nj = static_cast<int64_t>(judged.size());

  for (const Friction& f : FRICTION()) {
    // The four values are the findings, the pages judged, the pages not checkable and the text of
    // what the rule needs.
    CheckResult res{{}, nj, light, "visitors' sessions, at least " + min_text + " per page" + tail};
    const std::string pct = std::string(f.metric) + "_pct";
    for (const auto& k : judged) {
      const Json* row = heavy.find(k);
      auto share = figure(row, pct);
      // The threshold itself is reported: with 3 for rage clicks, a share of 3 is a finding and
      // 2.99 is not. A page without a readable share stays among the judged pages but gives no
      // finding.
      if (!share || *share < f.threshold) continue;
      std::string d = std::string(f.label) + " in " + gen(*share) + "% of " + tx::whole_thousands(sess(row)) + " sessions";
      auto count = figure(row, f.metric);
      // The total is left out when it is absent or 0, since a share may come without its count.
      if (count && *count != 0) d += " (" + tx::whole_thousands(*count) + " in all)";
      res.findings.push_back({k, std::move(d)});
    }
    R.emplace_back(std::string(f.id), std::move(res));
  }

  {
    CheckResult res{{}, nj, light, "visitors' scroll depth, at least " + min_text + " sessions per page" + tail};
    for (const auto& k : judged) {
      const Json* row = heavy.find(k);
      // Limits the findings to indexable pages; the others remain in the judged count.
      if (!c.is_indexable(k)) continue;
      auto scroll = figure(row, "scroll");
      // Here the limit itself passes: 24.9 is reported, 25 is not.
      if (!scroll || *scroll >= LOW_SCROLL) continue;
      std::string d = "visitors scroll " + gen(*scroll) + "% of the page on average (" +
                      tx::whole_thousands(sess(row)) + " sessions";
      // The bracket opened before the session count is closed only when the finding is stored, so
      // the engagement time lands inside it.
      if (auto eng = figure(row, "engagement")) d += ", " + gen(*eng) + " s engaged";
      res.findings.push_back({k, d + ")"});
    }
    R.emplace_back("UX-905", std::move(res));
  }

  {
    // A non-empty text means the link graph is incomplete. A page could then be missing just
    // because the crawl did not get to it, so UX-906 judges nothing in that case.
    const std::string partial = base::partial_graph(c);
    std::vector<std::string> own;
    for (const auto& [k, row] : heavy.items) {
      const size_t q = k.find('?');
      // True only when something follows the question mark: /p?q=1 has a query, while /p? and
      // /p?#top do not. Addresses with a query are left out of UX-906.
      const bool query = q != std::string::npos && q + 1 < k.size() && k[q + 1] != '#';
      if (c.internal(k) && !query) own.push_back(k);
    }
    const int64_t no = static_cast<int64_t>(own.size());
    if (!partial.empty()) {
      // Reports at least 1 page not checkable, even when no address qualifies.
      R.emplace_back("UX-906", CheckResult{{}, 0, no ? no : 1, "a full crawl (" + partial + ")" + tail});
    } else {
      CheckResult res{{}, no, 0, "visited pages + the crawl" + tail};
      for (const auto& k : sorted(own))
        if (!c.resp(k))
          res.findings.push_back({k, tx::whole_thousands(sess(heavy.find(k))) +
                                         " sessions in Clarity; the crawl never found this page from the start URL"});
      R.emplace_back("UX-906", std::move(res));
    }
  }

  {
    // Starts from all page rows and not from heavy, because a single session on an error page is
    // enough for UX-907.
    std::vector<std::string> fetched;
    for (const auto& [k, row] : pages.items)
      if (c.resp(k)) fetched.push_back(k);
    CheckResult res{{}, static_cast<int64_t>(fetched.size()), 0, "visited pages + the crawl" + tail};
    for (const auto& k : sorted(fetched)) {
      // A missing status becomes 0, which can never reach the 400 that makes a finding.
      const int64_t s = status(k).value_or(0);
      const double n = sess(pages.find(k));
      if (s >= 400 && n >= 1)
        res.findings.push_back({k, "answers " + std::to_string(s) + " in the crawl, and Clarity counts " +
                                       tx::whole_thousands(n) + " sessions on it"});
    }
    R.emplace_back("UX-907", std::move(res));
  }

  // Stays an empty object unless the setting parses to an object whose "said" is itself an object,
  // so note_of() can be called on it in either case.
  Json said = Json::object();
  {
    Json ai = core::json::try_parse(c.setting("source_clarity_ai").value_or("{}"));
    if (ai.is_object() && ai.contains("said") && ai["said"].is_object()) said = ai["said"];
  }

  {
    const Keyed cited = rows_of(c.source("clarity", "cited"), keys);
    // Also true when there were rows but none of their URLs has a page key.
    if (cited.empty()) {
      const std::string note = note_of(said, "citations");
      R.emplace_back("UX-908", CheckResult{{}, 0, 1, "pages cited in AI answers" +
                                                         (note.empty() ? " (Clarity's AI Visibility, Citations)"
                                                                       : " (" + note + ")") +
                                                         tail});
    } else {
      // The first reason that applies is the only one given, in the order error status, redirect,
      // noindex, canonical. A noindex page with a canonical to another page is reported as noindex
      // alone. An empty text means no finding.
      auto why908 = [&](const std::string& k) -> std::string {
        const auto p = c.resp(k);
        if (!p) return "";
        const int64_t s = p->status.value_or(0);
        if (s >= 400) return "answers " + std::to_string(s);
        if (s >= 300) return "redirects to " + std::string(p->redirect_to);
        if (c.is_html(k) && c.noindex(k)) return "is noindex";
        if (c.is_html(k) && !p->canonical.empty() && p->canonical != k)
          return "is canonicalized to " + std::string(p->canonical);
        return "";
      };
      // Cited pages the crawl did not fetch cannot be judged and make up the not-checkable count.
      std::vector<std::string> fetched;
      for (const auto& [k, row] : cited.items)
        if (c.resp(k)) fetched.push_back(k);
      CheckResult res{{}, static_cast<int64_t>(fetched.size()), static_cast<int64_t>(cited.size() - fetched.size()),
                      "pages cited in AI answers + the crawl" + tail};
      for (const auto& k : sorted(fetched)) {
        const std::string why = why908(k);
        if (!why.empty())
          res.findings.push_back({k, "cited " + tx::whole_thousands(figure(cited.find(k), "citations").value_or(0)) +
                                         " times in AI answers, and " + why});
      }
      R.emplace_back("UX-908", std::move(res));
    }
  }

  {
    const Keyed bots = rows_of(c.source("clarity", "ai_bot"), keys);
    if (bots.empty()) {
      const std::string note = note_of(said, "bots");
      R.emplace_back("UX-909", CheckResult{{}, 0, 1, "AI bot requests" +
                                                         (note.empty() ? " (Clarity's AI Visibility, Bot Activity)"
                                                                       : " (" + note + ")") +
                                                         tail});
    } else {
      // The crawl's status of a page, else the status Clarity saw (the
      // number its text begins with; 0 when it does not begin with one).
      auto st909 = [&](const std::string& k) -> int64_t {
        // A status of 0 in the crawl counts as none, so what Clarity saw is used instead.
        if (auto s = status(k); s && *s != 0) return *s;
        const Json* row = bots.find(k);
        std::string t = "0";
        if (row && row->is_object() && row->contains("status")) {
          const Json& v = (*row)["status"];
          // Null, "", 0 and false all stand for no status and leave the text at "0".
          const bool blank = v.is_null() || (v.is_string() && v.get<std::string>().empty()) ||
                             (v.is_number() && v.get<double>() == 0) || (v.is_boolean() && !v.get<bool>());
          if (!blank) t = v.is_string() ? v.get<std::string>() : core::json::text_form(v);
        }
        // Three characters hold a whole HTTP status: "404 Not Found" is cut to "404" and read as
        // 404.
        return tx::parse_int(tx::cut(t, 3)).value_or(0);
      };
      std::vector<std::pair<std::string, int64_t>> known;
      // Pages whose status comes out as 0 are skipped here and counted as not checkable below.
      for (const auto& [k, row] : bots.items)
        if (int64_t s = st909(k)) known.emplace_back(k, s);
      std::sort(known.begin(), known.end());
      CheckResult res{{}, static_cast<int64_t>(known.size()), static_cast<int64_t>(bots.size() - known.size()),
                      "AI bot requests + the crawl" + tail};
      for (const auto& [k, s] : known)
        if (s >= 400)
          res.findings.push_back({k, "AI bots requested it " +
                                         tx::whole_thousands(figure(bots.find(k), "requests").value_or(0)) +
                                         " times; it answers " + std::to_string(s)});
      R.emplace_back("UX-909", std::move(res));
    }
  }

  {
    // What the rule reads of a page's row of one device: 24 bytes.
    struct Device {
      bool usable;  // the row holds something: neither null nor an empty object
      double sessions, friction;
    };
    // Page key, then device name in lower case. An ordered map hands the pages over by URL, so
    // UX-910 needs no sort of its own.
    std::map<std::string, std::map<std::string, Device>> dev;
    c.each_source("clarity", "device", [&](std::string_view k, const Json& row) {
      // Splits at the last bar, so a bar inside the URL itself stays part of the URL.
      const size_t bar = k.rfind('|');
      if (bar == std::string_view::npos) return;  // no device: no URL either
      const std::string& pk = keys(k.substr(0, bar));
      if (pk.empty()) return;
      // Lower case makes "Mobile" and "mobile" one device; a later row for the same page and
      // device replaces the earlier one.
      dev[pk].insert_or_assign(tx::lower(k.substr(bar + 1)), Device{!row.is_null() && !(row.is_object() && row.empty()),
                                                                    sess(&row), figure(&row, "friction").value_or(0)});
    });
    if (dev.empty()) {
      R.emplace_back("UX-910",
                     CheckResult{{}, 0, 1, "visits by device (Clarity's answer by URL and Device)" + tail});
    } else {
      CheckResult res{{}, 0, 0, "visits by device, at least " + min_text + " sessions on each" + tail};
      auto usable = [](const Device* row) { return row && row->usable; };
      for (const auto& [k, m] : dev) {
        auto row_of = [&](const char* d) -> const Device* {
          auto it = m.find(d);
          return it == m.end() ? nullptr : &it->second;
        };
        const Device* phone = row_of("mobile");
        // The "pc" row is preferred and "desktop" is read only when "pc" is absent or empty; the
        // two are never added together.
        const Device* desk = usable(row_of("pc")) ? row_of("pc") : row_of("desktop");
        // Pages without enough sessions on both devices are passed over and enter neither count.
        if (!usable(phone) || !usable(desk) || phone->sessions < MIN || desk->sessions < MIN) continue;
        if (!c.is_html(k)) continue;
        ++res.pages_judged;
        const double pf = phone->friction, df = desk->friction;
        // Comes after the page has been counted: low phone friction is a judged page without a
        // finding.
        if (pf < PHONE_MIN) continue;
        // The limit is inclusive: 10 on phones against 5 on desktops is exactly twice and is
        // reported. With 0 on desktops the comparison is against 2.0 * 0.1 = 0.2.
        if (pf >= PHONE_RATIO * std::max(df, DESKTOP_FLOOR))
          res.findings.push_back({k, "friction " + gen(pf) + " on phones against " + gen(df) +
                                         " on desktops (dead, rage and quick backs per 100 sessions; " +
                                         tx::whole_thousands(phone->sessions) + " and " +
                                         tx::whole_thousands(desk->sessions) + " sessions)"});
      }
      R.emplace_back("UX-910", std::move(res));
    }
  }
  return R;
}

}  // namespace checks::clarity
