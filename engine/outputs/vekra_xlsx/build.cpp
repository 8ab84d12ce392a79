// The all-flags workbook: Summary, Tickets, By Page Group, HTML Pages,
// Rendering and AI Visibility, All flags and one sheet per flagged check,
// most urgent first; and the workbook of the HTML pages alone.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/fs.h"
#include "core/pool.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_templates/vekra_templates.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace vekra_xlsx {

namespace {

namespace fs = std::filesystem;
namespace wbm = vekra_workbook;
using wbm::Value;

const Json& member(const Json& o, const char* key) {
  static const Json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}
// A text member; "" when missing or null.
std::string text(const Json& o, const char* key) {
  const Json& v = member(o, key);
  return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : core::json::dumps(v);
}
// A member the record must carry (null reads as "").
std::string need(const Json& o, const char* key, const char* what) {
  const Json& v = member(o, key);
  if (!o.is_object() || !o.contains(key)) throw core::Error("KeyError", std::string(what) + " without " + key);
  return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : core::json::dumps(v);
}
const Json& list(const Json& o, const char* key) {
  static const Json empty = Json::array();
  const Json& v = member(o, key);
  return v.is_array() ? v : empty;
}
// A count; 0 when missing, null or not a number.
double number(const Json& v) { return v.is_number() ? v.get<double>() : 0; }
int64_t count(const Json& v) {
  const Json w = whole(v);
  return w.is_number_integer() ? w.get<int64_t>() : 0;
}

std::string bare_site(const Json& d) {
  std::string s = text(d, "site");
  for (const char* scheme : {"https://", "http://"})
    for (size_t at; (at = s.find(scheme)) != std::string::npos;) s.erase(at, std::string_view(scheme).size());
  return core::text::strip(s, "/");
}

std::string sheet_link(const std::string& title) { return "#" + wbm::sheet_ref(title); }

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The crawls folder of a crawl folder; a trailing separator does not move it.
fs::path runs_of(const std::string& run) {
  fs::path p = fs::path(run).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.parent_path();
}

fs::path save_path(const std::string& out, const std::string& name, const std::string& usual) {
  const fs::path folder = !out.empty() ? fs::path(out) : fs::path(vekra_paths::downloads_dir());
  fs::create_directories(folder);
  return folder / (!name.empty() ? name : usual);
}

const wbm::Font NOTE{.italic = true, .color = "777777"};

// What the sheets need of a page: the fields the flag rows show and sort by.
struct PageInfo {
  Json status, title, depth, inlinks, clicks;
  std::string group;
  int64_t clicks_key = 0, inlinks_key = 0;
};

// URLs by number, so the per-check tallies hold numbers, not texts; the
// numbers count from 0 in the order the URLs first come.
class Urls {
 public:
  uint32_t id(std::string_view url) { return pool_.add(url); }
  std::optional<uint32_t> find(std::string_view url) const { return pool_.find(url); }
  std::string_view text(uint32_t id) const { return pool_[id]; }

 private:
  core::text::Pool pool_;
};

// One flag's sort key on its check's sheet: the most clicked, then the most
// linked, then by URL, then in the pack's order.
struct FlagKey {
  int64_t clicks, inlinks;
  uint32_t url;
  uint32_t seq;  // the finding's place in the pack
};

// A flagged check's tallies over its findings.
struct Flagged {
  const Type* worst = nullptr;
  int64_t n = 0;                // findings
  std::vector<uint32_t> urls;   // URL numbers; sorted and unique once read
  std::vector<FlagKey> top;     // the keys of the listed flags, best first once read
};

struct FlagRow {
  const Json* c;
  std::string cid, title, topic;
  const Flagged* fl;
  size_t urls;
  const Type* worst;
};

void type_cell(Sheet& ws, int64_t r, int col, const Type& t, bool bold, bool centre) {
  ws.set_fill(r, col, std::string(t.fill));
  ws.set_font(r, col, {.bold = bold, .color = std::string(t.text)});
  if (centre) ws.set_alignment(r, col, {.horizontal = "center"});
}

void link_cell(Sheet& ws, int64_t r, int col, const std::string& target, bool local = false) {
  if (ws.set_link(r, col, {.target = target, .local = local})) ws.set_font(r, col, LINK());
}

void data_bar_0_1(Sheet& ws, const std::string& col, int64_t last) {
  ws.add_format({.range = col + "2:" + col + std::to_string(last), .kind = "dataBar", .min_type = "num",
                 .max_type = "num", .min_value = 0, .max_value = 1, .color = "7C6CF2"});
}

}  // namespace

namespace {

// Makes the workbook of build() in `wb`, without saving it; returns the
// result build() gives, its "file" where the workbook goes.
Json fill(Workbook& wb, const std::string& run, const BuildOptions& o, const Packer& pack) {
  const int64_t cap = CAP();
  // ---- Inputs and the comparison.
  const vekra_pack::Stream st = pack(run);
  const Json& d = st.head();
  const fs::path runs = runs_of(run);
  std::string prev_id = text(member(d, "changes"), "compared_with");
  // The previous crawl's flagged URLs of each check, as numbers of its own
  // URL table, sorted and unique.
  Urls prev_urls;
  std::unordered_map<std::string, std::vector<uint32_t>> prev;
  std::unordered_map<std::string, double> prev_judged;
  std::error_code ec;
  if (!prev_id.empty() && fs::is_regular_file(runs / prev_id / "crawl.sqlite", ec)) {
    try {
      const vekra_pack::Stream pd = pack((runs / prev_id).string());
      pd.each_finding([&](const Json& f) {
        const std::string cid = need(f, "check_id", "a finding");
        prev[cid].push_back(prev_urls.id(need(f, "url", "a finding")));
      });
      for (auto& [cid, ids] : prev) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        ids.shrink_to_fit();
      }
      prev_judged.clear();
      for (const Json& c : list(pd.head(), "checks"))
        prev_judged[need(c, "check_id", "a check")] = number(member(c, "pages_judged"));
    } catch (const std::exception&) {
      prev_id.clear();  // a compared crawl that cannot be read gives no comparison
      prev.clear();
    }
  } else {
    prev_id.clear();
  }
  const bool compared = !prev_id.empty();
  auto was_flagged = [&](const std::vector<uint32_t>& ids, const std::string& url) {
    const auto id = prev_urls.find(url);
    return id && std::binary_search(ids.begin(), ids.end(), *id);
  };

  // The pages: what the flag rows show of each, by URL number (the last
  // record of a URL wins). The pages' URLs are numbered first, so a URL's
  // number is its place here when it is a page's.
  Urls urls;
  std::vector<PageInfo> infos;
  infos.reserve(static_cast<size_t>(std::max<int64_t>(st.page_count(), 0)));
  bool clicks = false;
  st.each_page([&](const Json& p) {
    const uint32_t id = urls.id(need(p, "url", "a page"));
    PageInfo pi{member(p, "status"), member(p, "title"), member(p, "depth"), member(p, "inlinks"), member(p, "clicks"),
                text(p, "group"), count(member(p, "clicks")), count(member(p, "inlinks"))};
    clicks = clicks || !pi.clicks.is_null();
    if (id < infos.size()) infos[id] = std::move(pi);
    else infos.push_back(std::move(pi));
  });
  const PageInfo empty_page{};
  auto page_of = [&](uint32_t url) -> const PageInfo& { return url < infos.size() ? infos[url] : empty_page; };

  // The findings of the listed checks: their tallies and the keys of the
  // flags each check's sheet lists (at most cap of them, kept as the pass goes).
  std::unordered_map<std::string, Flagged> by;
  std::unordered_set<std::string> listed_checks;
  for (const Json& c : list(d, "checks")) listed_checks.insert(need(c, "check_id", "a check"));
  const bool any_ticket = !list(d, "tickets").empty();
  std::map<std::pair<std::string, std::string>, std::string> ex;  // (check, page group): its first flagged URL
  vekra_templates::GroupShares shares;  // what each ticket covers of its group
  const auto before = [&](const FlagKey& a, const FlagKey& b) {
    if (a.clicks != b.clicks) return a.clicks > b.clicks;
    if (a.inlinks != b.inlinks) return a.inlinks > b.inlinks;
    if (a.url != b.url) return urls.text(a.url) < urls.text(b.url);
    return a.seq < b.seq;
  };
  const size_t keep = static_cast<size_t>(std::max<int64_t>(cap, 0));
  auto trim = [&](std::vector<FlagKey>& top) {
    if (top.size() <= keep) return;
    std::nth_element(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(keep), top.end(), before);
    top.resize(keep);
  };
  uint32_t seq = 0;
  st.each_finding([&](const Json& f) {
    const uint32_t at = seq++;
    const std::string cid = need(f, "check_id", "a finding");
    const std::string url = need(f, "url", "a finding");
    const uint32_t uid = urls.id(url);
    if (any_ticket) {
      const std::string& group = page_of(uid).group;
      if (!group.empty()) {
        ex.emplace(std::pair{cid, group}, url);
        shares.add(cid, group, uid);
      }
    }
    if (!listed_checks.count(cid)) return;
    Flagged& fl = by[cid];
    const Type& t = type_of(need(f, "severity", "a finding"));
    if (!fl.worst || t.order < fl.worst->order) fl.worst = &t;
    ++fl.n;
    fl.urls.push_back(uid);
    const PageInfo& p = page_of(uid);
    if (keep > 0) {
      fl.top.push_back({p.clicks_key, p.inlinks_key, uid, at});
      if (fl.top.size() >= 2 * keep + 64) trim(fl.top);
    }
  });
  for (auto& [cid, fl] : by) {
    std::sort(fl.urls.begin(), fl.urls.end());
    fl.urls.erase(std::unique(fl.urls.begin(), fl.urls.end()), fl.urls.end());
    trim(fl.top);
    std::sort(fl.top.begin(), fl.top.end(), before);
  }

  std::vector<FlagRow> rows;
  for (const Json& c : list(d, "checks")) {
    const std::string cid = need(c, "check_id", "a check");
    auto it = by.find(cid);
    if (it == by.end()) continue;
    rows.push_back({&c, cid, need(c, "title", "a flagged check"), category(c), &it->second, it->second.urls.size(),
                    it->second.worst});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const FlagRow& a, const FlagRow& b) {
    if (a.worst->order != b.worst->order) return a.worst->order < b.worst->order;
    if (a.urls != b.urls) return a.urls > b.urls;
    if (a.topic != b.topic) return a.topic < b.topic;
    return a.cid < b.cid;
  });

  // ---- Summary.
  Sheet& ws = wb.at(0);
  ws.title = "Summary";
  const std::string site = bare_site(d);
  ws.tab_color = "2B2350";
  const std::vector<std::string> cols = {"Category",      "Flag",    "Coverage", "URLs",        "Previous URLs",
                                         "Previous coverage", "Change", "Type", "Pages checked", "Rule",
                                         "Learn more",    "Check"};
  header(ws, cols, {22, 58, 12, 9, 10, 11, 10, 14, 10, 60, 40, 9});
  std::set<std::string> used = {"summary", "all flags", "about", "by page group", "tickets", "html pages",
                                core::text::lower(AIVIS)};
  std::unordered_map<std::string, std::string> names;
  Json links = {{"summary", Json::array()}, {"back", Json::object()}};

  for (const FlagRow& fr : rows) {
    const std::string name = names[fr.cid] = sheet_name(fr.cid, fr.title, used);
    const double judged = number(member(*fr.c, "pages_judged"));
    Value cov, pv, pcov, change;
    if (judged != 0) cov = static_cast<double>(fr.urls) / judged;
    if (compared) {
      auto pit = prev.find(fr.cid);
      const auto n = static_cast<int64_t>(pit == prev.end() ? 0 : pit->second.size());
      pv = n;
      auto jit = prev_judged.find(fr.cid);
      const double pj = jit == prev_judged.end() ? 0 : jit->second;
      if (pj != 0) pcov = static_cast<double>(n) / pj;
    }
    if (cov.index() && pcov.index()) change = std::get<double>(cov) - std::get<double>(pcov);
    const std::string source = text(*fr.c, "source");
    const int64_t r = ws.append({fr.topic, fr.title, cov, static_cast<int64_t>(fr.urls), pv, pcov, change,
                                 std::string(fr.worst->label), judged != 0 ? cell(member(*fr.c, "pages_judged")) : Value{},
                                 text(*fr.c, "acceptance"), source, fr.cid});
    link_cell(ws, r, 2, sheet_link(name));
    links["summary"].push_back(Json::array({r, name, fr.title}));
    ws.set_number_format(r, 3, "0.0%");
    ws.set_number_format(r, 6, "0.0%");
    ws.set_number_format(r, 7, "+0.0%;-0.0%;0.0%");
    type_cell(ws, r, 8, *fr.worst, true, true);
    if (source.rfind("http", 0) == 0) link_cell(ws, r, 11, source);
    ws.set_alignment(r, 10, {.wrap = false});
  }
  if (const int64_t last = ws.last_row(); last > 1) {
    const std::string end = std::to_string(last);
    ws.autofilter = "A1:L" + end;
    data_bar_0_1(ws, "C", last);
    ws.add_format({.range = "G2:G" + end, .kind = "cellIs", .op = "greaterThan", .formulas = {"0.005"},
                   .style = {.font = {.bold = true, .color = "B42318"}}});
    ws.add_format({.range = "G2:G" + end, .kind = "cellIs", .op = "lessThan", .formulas = {"-0.005"},
                   .style = {.font = {.bold = true, .color = "1E7B45"}}});
  }
  ws.append();
  // A crawl that ended before its checks has no flags because nothing was
  // checked, which an empty sheet would not tell from a clean site.
  if (!d.contains("checks"))
    ws.set_font(ws.append({std::string(CHECKS_NOT_RUN)}), 1, {.bold = true, .color = "B42318"});
  if (const Json& failed = member(d, "failed_step"); failed.is_object())
    ws.set_font(ws.append({text(failed, "said")}), 1, {.bold = true, .color = "B42318"});
  std::string footer = "Vekra SEO Platform \u00b7 " + site + " \u00b7 " + text(d, "fetched_on");
  if (compared) footer += " \u00b7 compared with " + prev_id;
  ws.set_font(ws.append({footer}), 1, {.italic = true, .color = "777777"});

  // ---- Tickets and By Page Group. A checks or tickets step that did not
  // finish leaves the tickets of an earlier run, which are not the crawl's:
  // none are listed, and the summary says why.
  std::vector<const Json*> tk;
  if (!member(d, "failed_step").is_object())
    for (const Json& t : list(d, "tickets"))
      if (member(t, "state") == "open" && names.count(text(t, "check_id"))) tk.push_back(&t);
  if (!tk.empty()) {
    std::unordered_map<std::string, double> gp;
    for (const Json& t : list(d, "templates")) gp[text(t, "name")] = number(member(t, "pages"));
    // Each group under the name every screen shows it by.
    const auto labels = vekra_templates::group_labels(member(d, "templates"));
    const auto group_cell = [&](const Json& t) -> wbm::Value {
      const Json& g = member(t, "template");
      if (!g.is_string()) return cell(g);
      auto it = labels.find(g.get<std::string>());
      return it == labels.end() ? cell(g) : wbm::Value(it->second);
    };
    std::unordered_map<std::string, const FlagRow*> info;
    for (const FlagRow& fr : rows) info[fr.cid] = &fr;
    auto example = [&](const Json& t) {
      const std::string cid = need(t, "check_id", "a ticket"), key = need(t, "key", "a ticket");
      need(t, "template", "a ticket");
      if (auto it = ex.find({cid, text(t, "template")}); it != ex.end() && !it->second.empty()) return it->second;
      auto body = core::fs::try_read(fs::path(run) / "tickets" / (vekra_templates::ticket_base(key) + ".urls.txt"));
      if (!body) return std::string();
      const std::string first = body->substr(0, body->find('\n'));
      return core::text::strip(core::text::valid_utf8(first));
    };
    std::vector<const Json*> order = tk;
    std::stable_sort(order.begin(), order.end(), [&](const Json* a, const Json* b) {
      const int ra = info.at(text(*a, "check_id"))->worst->order, rb = info.at(text(*b, "check_id"))->worst->order;
      if (ra != rb) return ra < rb;
      const double ua = number(member(*a, "urls")), ub = number(member(*b, "urls"));
      if (ua != ub) return ua > ub;
      if (text(*a, "check_id") != text(*b, "check_id")) return text(*a, "check_id") < text(*b, "check_id");
      return text(*a, "template") < text(*b, "template");
    });

    Sheet& t1 = wb.add_sheet("Tickets", 1);
    t1.tab_color = "B42318";
    header(t1, {"#", "Priority", "Type", "Ticket", "Category", "Page group", "URLs", "Share of the group", "Where to fix",
                "Example URL", "Details", "All URLs", "Check"},
           {5, 9, 13, 72, 20, 30, 9, 10, 28, 56, 11, 11, 9});
    Sheet& t2 = wb.add_sheet("By Page Group", 2);
    t2.tab_color = "4C8DFF";
    header(t2, {"Category", "Flag", "Page group", "URLs flagged", "Pages in the group", "Share", "Type", "Example URL",
                "Ticket", "Check"},
           {22, 52, 34, 11, 11, 9, 14, 60, 22, 9});
    int64_t pos = 0;
    for (const Json* tp : order) {
      const Json& t = *tp;
      const FlagRow& fr = *info.at(text(t, "check_id"));
      const Type& ty = *fr.worst;
      const std::string tmpl = text(t, "template");
      double tot = 0;
      if (auto it = gp.find(tmpl); it != gp.end()) tot = it->second;
      Value share;
      if (const auto s = shares.share(text(t, "check_id"), tmpl, tot)) share = *s;
      const std::string e = example(t);
      const std::string base = vekra_templates::ticket_base(need(t, "key", "a ticket"));
      const std::string where = !share.index()                  ? ""
                                : std::get<double>(share) >= 0.9 ? "The page group's template, once"
                                                                  : "Page by page, or a part of the template";
      std::string summary = text(t, "summary");
      if (summary.empty()) summary = "[" + fr.cid + "] " + fr.title + " on " + tmpl;
      const std::string sev = text(t, "severity");
      const std::string prio = sev == "fail" ? "High" : sev == "advisory" || sev == "optional" ? "Low" : "Medium";
      const Value urls = member(t, "urls").is_null() ? Value(int64_t{0}) : cell(member(t, "urls"));
      const std::string link = sheet_link(names.at(fr.cid));
      const int64_t r =
          t1.append({++pos, prio, std::string(ty.label), summary, fr.topic, group_cell(t), urls, share, where, e,
                     o.pack.empty() ? base + ".md" : "Open", o.pack.empty() ? base + ".urls.txt" : "Open", fr.cid});
      t1.set_number_format(r, 8, "0%");
      type_cell(t1, r, 3, ty, true, true);
      link_cell(t1, r, 4, link);
      if (!e.empty()) link_cell(t1, r, 10, e);
      if (!o.pack.empty()) {
        link_cell(t1, r, 11, o.pack + "/" + base + ".md", true);
        link_cell(t1, r, 12, o.pack + "/" + base + ".urls.txt", true);
      }
      const int64_t r2 =
          t2.append({fr.topic, fr.title, group_cell(t), urls, Value{}, share, std::string(ty.label), e, base, fr.cid});
      if (tot != 0) t2.set(r2, 5, tot == static_cast<double>(static_cast<int64_t>(tot)) ? Value(static_cast<int64_t>(tot)) : Value(tot));
      link_cell(t2, r2, 2, link);
      t2.set_number_format(r2, 6, "0.0%");
      if (!e.empty()) link_cell(t2, r2, 8, e);
      type_cell(t2, r2, 7, ty, true, true);
    }
    for (auto [sheet, ncols, bar] : {std::tuple{&t1, 13, "H"}, std::tuple{&t2, 10, "F"}})
      if (const int64_t last = sheet->last_row(); last > 1) {
        sheet->autofilter = "A1:" + wbm::column_letter(ncols) + std::to_string(last);
        data_bar_0_1(*sheet, bar, last);
      }
    t1.append();
    t1.set_font(t1.append({"Ticket opens the flag's sheet; Details and All URLs open the ticket's files" +
                           (o.pack.empty() ? std::string(" (their names), in the crawl's tickets folder.")
                                           : " in the folder " + o.pack + " beside this workbook.") +
                           " Where to fix: a flag on 90% of a page group or more is most likely in the group's template."}),
                1, NOTE);
    t2.append();
    t2.set_font(t2.append({"One row per flag and page group, as the tickets are split (" +
                           core::text::group_thousands(static_cast<int64_t>(tk.size())) + " tickets)."}),
                1, NOTE);
  }

  // ---- HTML Pages, the AI sheet, All flags and the check sheets.
  const int64_t html_pages = html_sheet(wb, st);
  aivis_sheet(wb, st);

  Sheet& all = wb.add_sheet("All flags");
  all.tab_color = "7C6CF2";
  std::vector<std::string> acols = {"URL", "Category", "Flag", "Type", "Evidence", "Status", "Title", "Depth", "Inlinks"};
  std::vector<double> awidths = {60, 20, 46, 13, 60, 8, 40, 7, 8};
  if (clicks) acols.push_back("Clicks"), awidths.push_back(8);
  if (compared) acols.push_back("New"), awidths.push_back(7);
  acols.push_back("Check"), awidths.push_back(9);
  header(all, acols, awidths);
  const wbm::Font bold{.bold = true};

  // Each check's sheet with its head row, and where its listed flags go:
  // the rows of its sheet and of All flags, by the finding's place in the pack.
  struct Place {
    Sheet* cs;
    const FlagRow* fr;
    int64_t row, all_row;
  };
  std::unordered_map<uint32_t, Place> place;
  std::vector<Sheet*> check_sheets;
  int64_t all_next = 2;
  for (const FlagRow& fr : rows) {
    const std::string& name = names.at(fr.cid);
    Sheet& cs = wb.add_sheet(name);
    check_sheets.push_back(&cs);
    cs.tab_color = std::string(fr.worst->fill);
    std::vector<std::string> ccols = {"URL", "Evidence", "Type", "Status", "Title", "Depth", "Inlinks"};
    std::vector<double> cwidths = {70, 70, 13, 8, 46, 7, 8};
    if (clicks) ccols.push_back("Clicks"), cwidths.push_back(8);
    if (compared) ccols.push_back("New"), cwidths.push_back(7);
    header(cs, ccols, cwidths);
    const std::vector<FlagKey>& top = fr.fl->top;
    const size_t listed = std::min<size_t>(top.size(), static_cast<size_t>(std::max<int64_t>(cap, 0)));
    for (size_t i = 0; i < listed; ++i)
      place[top[i].seq] = {&cs, &fr, static_cast<int64_t>(i) + 2, all_next + static_cast<int64_t>(i)};
    all_next += static_cast<int64_t>(listed);
  }
  // The listed flags' rows, written in their places as the findings come.
  static const std::vector<uint32_t> none;
  seq = 0;
  if (!place.empty())
    st.each_finding([&](const Json& f) {
      auto it = place.find(seq++);
      if (it == place.end()) return;
      const Place& pl = it->second;
      const FlagRow& fr = *pl.fr;
      const std::string url = member(f, "url").get<std::string>();
      const auto uid = urls.find(url);
      const PageInfo& p = uid ? page_of(*uid) : empty_page;
      const Type& ty = type_of(text(f, "severity"));
      std::vector<Value> row = {url, text(f, "evidence"), std::string(ty.label), cell(p.status),
                                cell(p.title), cell(p.depth), cell(p.inlinks)};
      std::vector<Value> arow = {url,           fr.topic,      fr.title,       std::string(ty.label), text(f, "evidence"),
                                 cell(p.status), cell(p.title), cell(p.depth), cell(p.inlinks)};
      if (clicks) row.push_back(cell(p.clicks)), arow.push_back(cell(p.clicks));
      if (compared) {
        auto pit = prev.find(fr.cid);
        const std::string is_new = was_flagged(pit == prev.end() ? none : pit->second, url) ? "" : "Yes";
        row.push_back(is_new), arow.push_back(is_new);
      }
      arow.push_back(fr.cid);
      Sheet& cs = *pl.cs;
      cs.put(pl.row, row);
      link_cell(cs, pl.row, 1, url);
      type_cell(cs, pl.row, 3, ty, false, false);
      all.put(pl.all_row, arow);
      type_cell(all, pl.all_row, 4, ty, false, false);
    });
  place.clear();

  for (size_t k = 0; k < rows.size(); ++k) {
    const FlagRow& fr = rows[k];
    const std::string& name = names.at(fr.cid);
    Sheet& cs = *check_sheets[k];
    const auto ncols = 7 + static_cast<int>(clicks) + static_cast<int>(compared);
    const int64_t last = cs.last_row();
    cs.autofilter = "A1:" + wbm::column_letter(ncols) + std::to_string(last);
    if (last > 1) {
      status_colors(cs, "D", last);
      if (compared)
        cs.add_format({.range = "A2:" + wbm::column_letter(ncols) + std::to_string(last), .kind = "expression",
                       .formulas = {"$" + wbm::column_letter(ncols) + "2=\"Yes\""}, .style = {.fill = "FFF7E0"}});
      if (clicks)
        cs.add_format({.range = "H2:H" + std::to_string(last), .kind = "dataBar", .color = "2FA66A"});
    }
    cs.append();
    if (fr.fl->n > cap)
      cs.set_font(cs.append({core::text::group_thousands(cap) + " of " +
                             core::text::group_thousands(fr.fl->n) +
                             " URLs, the most clicked then the most linked first. Every URL: the ticket's URL list (the "
                             "crawl's tickets folder) or Export, Crawl Tables (CSV)."}),
                  1, {.italic = true, .color = "8A5A00"});
    const int64_t back = cs.append({std::string("\u2190 Back to Summary")});
    link_cell(cs, back, 1, "#'Summary'!A1");
    links["back"][name] = back;
    cs.set_font(cs.append({fr.cid + " \u00b7 " + fr.title}), 1, bold);
    if (const std::string a = text(*fr.c, "acceptance"); !a.empty()) cs.append({a});
    if (const std::string s = text(*fr.c, "source"); !s.empty()) {
      const int64_t r = cs.append({s});
      cs.set_font(r, 1, LINK());
      if (s.rfind("http", 0) == 0) cs.set_link(r, 1, {.target = s});
    }
  }
  int64_t total = 0;
  for (const FlagRow& fr : rows) total += fr.fl->n;
  const int64_t listed = all.last_row() - 1;
  if (const int64_t last = all.last_row(); last > 1) {
    const auto ncols = static_cast<int>(acols.size());
    all.autofilter = "A1:" + wbm::column_letter(ncols) + std::to_string(last);
    status_colors(all, "F", last);
    if (compared)
      all.add_format({.range = "A2:" + wbm::column_letter(ncols) + std::to_string(last), .kind = "expression",
                      .formulas = {"$" + wbm::column_letter(ncols - 1) + "2=\"Yes\""}, .style = {.fill = "FFF7E0"}});
  }
  // The sheet lists at most CAP flags of each check, as the check sheets do:
  // when that left flags out, the sheet says how many and where they all are.
  if (listed < total) {
    all.append();
    all.set_font(all.append({core::text::group_thousands(listed) + " of " + core::text::group_thousands(total) +
                             " flags listed, at most " + core::text::group_thousands(cap) +
                             " of each check (the most clicked then the most linked first): " +
                             core::text::group_thousands(total - listed) +
                             " left out. Every flag: flags.csv of Export, Crawl Tables (CSV)."}),
                 1, {.italic = true, .color = "8A5A00"});
  }

  // ---- Brief mode: the overview sheets alone, without links to the others.
  if (o.brief) {
    static const std::set<std::string> keep = {"Summary", "Tickets", "By Page Group", "HTML Pages", std::string(AIVIS)};
    for (const std::string& t : wb.titles())
      if (!keep.count(t)) wb.remove(t);
    for (auto [title, col] : {std::pair{"Summary", 2}, {"Tickets", 4}, {"By Page Group", 2}}) {
      Sheet* s = wb.sheet(title);
      if (!s || s->title != title) continue;
      for (int64_t r = 2; r <= s->last_row(); ++r) {
        auto l = s->link(r, col);
        if (!l) continue;
        const std::string where = !l->location.empty() ? l->location : l->target;
        if (where.empty() || where[0] == '#' || where[0] == '\'' || !l->location.empty() || l->target.empty()) {
          s->remove_link(r, col);
          s->set_font(r, col, {});
        }
      }
    }
  }

  // ---- Where it goes.
  const fs::path path = save_path(o.out, o.name, "All flags - " + fname(site) + " - " + today() + ".xlsx");

  Json r = Json::object();
  r["file"] = path.string();
  r["flags"] = rows.size();
  r["rows"] = total;
  // The flags on the All flags sheet (none in brief mode, which drops it)
  // and those the cap left out of it.
  r["listed"] = o.brief ? 0 : listed;
  r["left_out"] = total - (o.brief ? 0 : listed);
  r["html_pages"] = html_pages;
  r["compared_with"] = prev_id;
  r["site"] = site;
  r["links"] = std::move(links);
  // Page records without an address, left out of every sheet.
  if (const int64_t n = st.pages_without_url(); n > 0) r["pages_without_url"] = n;
  return r;
}

}  // namespace

Json build(const std::string& run, const BuildOptions& o, const Packer& pack) {
  // The pack and what the build derives from it grow with the crawl, and so
  // does the writer's own memory at the save (a record for every link): all
  // but the workbook are let go when fill() returns, before the save, so the
  // two never add up.
  Workbook wb;
  Json r = fill(wb, run, o, pack);
  wb.save_and_clear(r["file"].get<std::string>());
  return r;
}

Json build_html(const std::string& run, const std::string& out, const std::string& name, const Packer& pack) {
  Workbook wb;
  int64_t n = 0;
  std::string site;
  {
    // The pack goes before the save, as in build().
    const vekra_pack::Stream st = pack(run);
    n = html_sheet(wb, st);
    site = bare_site(st.head());
  }
  wb.remove("Sheet");
  const fs::path path = save_path(out, name, "HTML Pages - " + fname(site) + ".xlsx");
  wb.save_and_clear(path.string());
  Json r = Json::object();
  r["file"] = path.string();
  r["html_pages"] = n;
  r["site"] = site;
  return r;
}

}  // namespace vekra_xlsx
