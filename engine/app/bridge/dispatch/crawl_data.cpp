#include "app/bridge/dispatch/crawl_data.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/json_stream.h"
#include "core/pool.h"
#include "core/sqlite.h"
#include "core/sqlite_json.h"
#include "core/text.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_reports/vekra_reports.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

constexpr const char* NO_SCORE =
    "Link Score needs internal links that differ between URLs; on this crawl every URL has the same share.";

// The security headers a page may send, by lower-case name.
const std::pair<const char*, const char*> SECURITY[] = {
    {"content-security-policy", "CSP"},
    {"strict-transport-security", "HSTS"},
    {"x-content-type-options", "X-Content-Type-Options"},
    {"x-frame-options", "X-Frame-Options"},
    {"referrer-policy", "Referrer-Policy"},
    {"permissions-policy", "Permissions-Policy"},
};

// A file's JSON value, nullopt when it does not exist. Bad JSON throws.
std::optional<Json> json_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  return core::json::load_file(p.string());
}

bool filled_object(const Json* v) { return v && v->is_object() && !v->empty(); }

using core::json::member;

// key -> parsed data of one query over source_rows, a later key winning.
using RowMap = std::unordered_map<std::string, Json>;
RowMap read_rows(core::sqlite::Stmt s) {
  RowMap m;
  while (s.step()) m[s.text(0)] = core::json::parse(s.text_view(1));
  return m;
}

// Whether two of the scores differ and the scores of the pages `only`
// names, as the table of every score gives them, where one pass over the
// text tells that (no table of every score built); false where the text
// needs the whole reading.
bool shown_scores(const std::string& text, const std::vector<std::string>& only,
                  std::unordered_map<std::string, Json>& scores, bool& differ) {
  const std::optional<bool> differs = core::json::members_differ(text);
  if (!differs) return false;
  differ = *differs;
  if (!differ) return true;  // every score the same: none is shown
  const std::vector<std::string_view> names(only.begin(), only.end());
  Json found = core::json::members_of(text, names);
  if (!found.is_object()) return false;
  for (auto& [k, v] : found.get_ref<Json::object_t&>()) scores.emplace(k, std::move(v));
  return true;
}

// The link score joined to each page, and whether the crawl has scores that
// differ. With `only` the scores of those pages alone are kept.
void link_scores(vekra_pack::Stream& st, const fs::path& folder, const std::vector<std::string>* only = nullptr) {
  Json& d = st.edit_head();
  // The first request for a crawl without scores computes them once (an
  // imported crawl never); a failure leaves the score unavailable.
  const auto mode = d.contains("mode") && d["mode"].is_string() ? d["mode"].get<std::string>() : std::string();
  if (mode != "import" && !fs::exists(folder / "link_score.json")) {
    try {
      vekra_reports::link_score(ctx().RUNS, folder.filename().string());
    } catch (...) {
    }
  }
  // The score file is read as it stands; one that does not parse counts as
  // absent, as a crawl stopped while writing it leaves half a file.
  // Read as a look-up table: a score per URL, found once per page.
  auto scores = std::make_shared<std::unordered_map<std::string, Json>>();
  bool differ = false;
  try {
    if (auto text = core::fs::try_read(folder / "link_score.json")) {
      if (!only || !shown_scores(*text, *only, *scores, differ)) {
        scores->clear();
        *scores = core::json::parse_members(*text);
        std::vector<Json> distinct;
        for (const auto& [k, v] : *scores)
          if (std::find(distinct.begin(), distinct.end(), v) == distinct.end() && distinct.size() < 2)
            distinct.push_back(v);
        differ = distinct.size() >= 2;
      }
    }
  } catch (const std::exception&) {
    scores->clear();
    differ = false;
  }
  if (differ) {
    st.on_page([scores](Json& p) {
      auto it = p["url"].is_string() ? scores->find(p["url"].get<std::string>()) : scores->end();
      p["link_score"] = it == scores->end() ? Json(nullptr) : it->second;
    });
    d["link_score"] = {{"available", true}};
  } else {
    d["link_score"] = {{"available", false}, {"why", NO_SCORE}};
  }
}

struct Backlinks {
  RowMap rows;
  std::optional<std::string> setting;
};

Backlinks read_backlinks(core::sqlite::Db& db) {
  Backlinks b;
  try {
    b.rows = read_rows(vekra_crawldb::source_rows::of(db, "backlinks"));
    b.setting = vekra_crawldb::settings::get(db, vekra_crawldb::settings::BACKLINKS);
  } catch (const core::sqlite::Error&) {
    return {};
  }
  return b;
}

void join_backlinks(std::shared_ptr<const Backlinks> b, vekra_pack::Stream& st) {
  if (b->rows.empty()) return;
  st.on_page([b](Json& p) {
    if (!p["url"].is_string()) return;
    auto it = b->rows.find(p["url"].get<std::string>());
    if (it == b->rows.end() || !filled_object(&it->second)) return;
    p["bl_rating"] = member(it->second, "rating");
    p["bl_refdomains"] = member(it->second, "refdomains");
    p["bl_backlinks"] = member(it->second, "backlinks");
  });
  st.edit_head()["backlinks"] = b->setting ? core::json::parse(*b->setting) : Json::object();
}

// Clarity rows of one kind keyed by the page key of their address; of two
// rows with one key the one read later wins.
RowMap clarity_rows(core::sqlite::Db& db, const char* kind) {
  RowMap out;
  auto s = vekra_crawldb::source_rows::of(db, "clarity", kind);
  while (s.step())
    out[vekra_clarity::page_key(core::sqlite::Type::Text == s.type(0) ? Json(s.text(0)) : Json())] =
        core::json::parse(s.text_view(1));
  return out;
}

void clarity(core::sqlite::Db& db, vekra_pack::Stream& st) {
  struct Rows {
    RowMap page, cited, bot;
  };
  auto rows = std::make_shared<Rows>();
  RowMap &page = rows->page, &cited = rows->cited, &bot = rows->bot;
  std::string said;
  try {
    page = clarity_rows(db, "page");
    cited = clarity_rows(db, "cited");
    bot = clarity_rows(db, "ai_bot");
    said = vekra_crawldb::settings::get(db, vekra_crawldb::settings::SOURCE_CLARITY).value_or("");
  } catch (const core::sqlite::Error&) {
    return;
  }
  if (page.empty() && cited.empty() && bot.empty()) return;
  st.on_page([rows](Json& p) {
    const RowMap &page = rows->page, &cited = rows->cited, &bot = rows->bot;
    const std::string key = vekra_clarity::page_key(p["url"]);
    if (auto it = page.find(key); it != page.end() && filled_object(&it->second)) {
      p["cl_sessions"] = member(it->second, "sessions");
      p["cl_engage"] = member(it->second, "engagement");
      p["cl_scroll"] = member(it->second, "scroll");
      p["cl_friction"] = member(it->second, "friction");
    }
    if (auto it = cited.find(key); it != cited.end())
      p["cl_cited"] = it->second.is_object() ? member(it->second, "citations") : Json(nullptr);
    if (auto it = bot.find(key); it != bot.end())
      p["cl_aibot"] = it->second.is_object() ? member(it->second, "requests") : Json(nullptr);
  });
  st.edit_head()["clarity"] = {{"said", said},
                  {"pages", static_cast<int64_t>(page.size())},
                  {"cited", static_cast<int64_t>(cited.size())},
                  {"bots", static_cast<int64_t>(bot.size())},
                  {"min", vekra_clarity::MIN_SESSIONS}};
}

struct Abandon {};

// A page's link counts and security headers, kept for the pages' URLs
// only (and "", which a page without a text URL is looked up by).
struct Figures {
  int64_t out = 0, external = 0, unique_in = 0, body = 0, nav = 0;
  int64_t in = 0;  // the plain links (rel empty) to the page's URL
  bool has_sec = false;
  std::string sec;
};
struct Counts {
  std::vector<std::string> urls;
  std::vector<Figures> of;
  core::text::TextIndex at;                         // into urls
  std::vector<char> external;                       // beside urls: whether a link to it is external
  // Whether a page's URL is "" (the place "" is found at).
  bool empty_page = false;
  bool with_pos = false;
  bool figures = true;  // false: the inlinks alone are given
  static constexpr size_t NONE = static_cast<size_t>(-1);
  // Once every URL is in.
  void seal() {
    urls.shrink_to_fit();
    at = {};
    for (size_t i = 0; i < urls.size(); ++i) {
      const uint32_t h = core::text::TextIndex::hash(urls[i]);
      if (!at.find(urls[i], h, text_of())) at.insert(static_cast<uint32_t>(i), h);
    }
    of.assign(urls.size(), Figures{});
  }
  // Looked up once a link: an open-addressing index finds a URL with about
  // one read of memory where a map of nodes chases several.
  size_t find(std::string_view url) const {
    const auto n = at.find(url, core::text::TextIndex::hash(url), text_of());
    return n ? *n : NONE;
  }
  struct TextOf {
    const std::vector<std::string>* urls;
    std::string_view operator()(uint32_t n) const { return (*urls)[n]; }
  };
  TextOf text_of() const { return {&urls}; }
  // The place of a page whose URL a link's text target is, NONE for none.
  size_t page_at(std::string_view url) const {
    const size_t i = find(url);
    return i == 0 && !empty_page ? NONE : i;
  }
};

// Whether link_host(url) is `host`, without making the host's text.
bool on_host(std::string_view url, std::string_view host) {
  size_t at = 0;
  if (core::text::ascii_iequals_at(url, 0, "http://")) at = 7;
  else if (core::text::ascii_iequals_at(url, 0, "https://")) at = 8;
  else return host.empty();
  std::string_view h = url.substr(at, url.find_first_of("/?#", at) - at);
  if (core::text::ascii_iequals_at(h, 0, "www.")) h.remove_prefix(4);
  return core::text::ascii_iequals(h, host);
}

// One row of the links as read: source, target, whether the rel is empty
// text and where the link sits (0: no position, 1: the body, 2: elsewhere).
struct LinkRow {
  bool src_null = false, dst_null = false, dst_text = false, plain = false;
  std::string_view src, dst;
  int pos = 0;
  explicit LinkRow(const core::sqlite::Stmt& s) {
    using core::sqlite::Type;
    // Each cell read once; a number's text (no crawl stores one) is asked
    // for apart.
    auto text = [&](const core::sqlite::Stmt::CellView& c, int i) {
      return c.type == Type::Integer || c.type == Type::Float ? s.text_view(i) : c.bytes;
    };
    const auto cs = s.cell_view(0), cd = s.cell_view(1), cr = s.cell_view(2), cp = s.cell_view(3);
    src_null = cs.type == Type::Null;
    dst_null = cd.type == Type::Null;
    dst_text = cd.type == Type::Text;
    if (!src_null) src = text(cs, 0);
    if (!dst_null) dst = text(cd, 1);
    plain = cr.type == Type::Text && cr.bytes.empty();
    if (cp.type != Type::Null) pos = text(cp, 3) == "body" ? 1 : 2;
  }
  // A link that counts toward a page's links from the body or from
  // elsewhere: a plain link with a position, between two different URLs.
  // 1: from the body, 2: from elsewhere, 0: neither.
  int placed() const { return dst_null || src == dst || !plain ? 0 : pos; }
};

// The counts from the links grouped by source and target, which SQLite
// sorts: right for any order of the table.
void grouped_counts(core::sqlite::Db& db, const std::string& host, Counts& c) {
  const bool with_pos = c.with_pos;
  auto s = vekra_crawldb::links::grouped(db, with_pos);
  std::string src, dst;
  size_t src_at = Counts::NONE, dst_at = Counts::NONE, dst_page = Counts::NONE;
  bool open = false, src_null = false, from_body = false, from_nav = false, external_pair = false;
  auto close_pair = [&] {
    if (!open || dst_at == Counts::NONE) return;
    Figures& f = c.of[dst_at];
    if (!src_null) ++f.unique_in;
    if (from_body) ++f.body;
    if (from_nav) ++f.nav;
  };
  while (s.step()) {
    const LinkRow row(s);
    if (!open || row.src != src || row.dst != dst || row.src_null != src_null) {
      close_pair();
      if (!open || row.src != src) {  // the rows come by source: a new one is looked up once
        src.assign(row.src);
        src_at = c.find(src);
      }
      dst.assign(row.dst);
      dst_at = c.find(dst);
      dst_page = c.page_at(dst);
      src_null = row.src_null;
      open = true;
      from_body = from_nav = false;
      external_pair = !host.empty() && !on_host(dst, host);
    }
    const int64_t n = s.int64(4);
    if (src_at != Counts::NONE) {
      c.of[src_at].out += n;
      if (external_pair) c.of[src_at].external += n;
    }
    if (row.dst_text && row.plain && dst_page != Counts::NONE) c.of[dst_page].in += n;
    if (with_pos && !src_null)
      if (const int p = row.placed()) (p == 1 ? from_body : from_nav) = true;
  }
  close_pair();
}

// The same counts from one pass over the table in its order, which keeps a
// page's links together as the crawler stored them: a target's distinct
// sources are counted as each source's run of links ends. False (the
// counts left half made) when a source's links come in more than one run.
bool table_order_counts(core::sqlite::Db& db, const std::string& host, Counts& c) {
  const bool with_pos = c.with_pos;
  auto s = vekra_crawldb::links::placed_in_table_order(db, with_pos);
  const size_t n = c.urls.size();
  // Per target URL: the run that last linked to it, and which of "from the
  // body" (1) and "from elsewhere" (2) that run has counted.
  std::vector<uint32_t> last_run(n, 0);
  std::vector<char> run_placed(n, 0);
  // The sources whose run has ended: pages by place, other URLs by text.
  std::vector<char> ended(n, 0);
  std::unordered_set<std::string> ended_other;
  std::string src;
  size_t src_at = Counts::NONE;
  bool src_null = false, open = false;
  uint32_t run = 0;
  auto end_run = [&] {
    if (!open || src_null) return;
    if (src_at != Counts::NONE) ended[src_at] = 1;
    else ended_other.insert(src);
  };
  while (s.step()) {
    const LinkRow row(s);
    if (!open || row.src_null != src_null || row.src != src) {
      end_run();
      src.assign(row.src);
      src_null = row.src_null;
      src_at = c.find(src);
      open = true;
      ++run;
      // A source met again: its first run has been counted as a whole.
      if (!src_null && (src_at != Counts::NONE ? ended[src_at] != 0 : ended_other.count(src) != 0)) return false;
    }
    const std::string_view dst = row.dst;
    const size_t dst_at = c.find(dst);
    if (src_at != Counts::NONE) {
      Figures& f = c.of[src_at];
      ++f.out;
      if (dst_at != Counts::NONE ? c.external[dst_at] : !host.empty() && !on_host(dst, host)) ++f.external;
    }
    const bool into_page = row.dst_text && row.plain;
    if (src_null && !into_page) continue;  // no linking page: counted in no target's figures
    if (dst_at == Counts::NONE) continue;
    if (into_page && (dst_at != 0 || c.empty_page)) ++c.of[dst_at].in;
    if (src_null) continue;
    Figures& t = c.of[dst_at];
    if (last_run[dst_at] != run) {
      last_run[dst_at] = run;
      run_placed[dst_at] = 0;
      ++t.unique_in;
    }
    if (with_pos)
      if (const int p = row.placed(); p && !(run_placed[dst_at] & p)) {
        run_placed[dst_at] = static_cast<char>(run_placed[dst_at] | p);
        ++(p == 1 ? t.body : t.nav);
      }
  }
  return true;
}

// Every page's links in (as the pack counts them), and its link counts and
// security headers or none of those; null when the links do not read, so
// that the pack counts the links in itself.
// The host of the head's site that links are told external by.
std::string site_host(const Json& head) {
  const Json& site = core::json::member(head, "site");
  std::string host = site.is_string() ? site.get<std::string>() : "";
  for (const char* scheme : {"http://", "https://"})
    if (host.rfind(scheme, 0) == 0) {
      host.erase(0, std::string_view(scheme).size());
      break;
    }
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return core::text::ascii_lower(host.substr(0, host.find('/')));
}

// The short names of the security headers a stored headers text holds,
// joined; none when the text is no list of [name, value] pairs.
std::optional<std::string> security_names(const std::string& text) {
  Json list = text.empty() ? Json::array() : core::json::try_parse(text);
  if (list.is_null()) list = Json::array();
  if (list.is_discarded() || !list.is_array()) return std::nullopt;
  std::set<std::string> names;
  for (const Json& pair : list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) return std::nullopt;
    const std::string name = core::text::lower(pair[0].get<std::string>());
    for (const auto& [header, short_name] : SECURITY)
      if (name == header) names.insert(short_name);
  }
  return core::text::join(std::vector<std::string>(names.begin(), names.end()), ", ");
}

// Whether a headers text is one security_names reads as a list, told
// without building it: empty, "null", or a JSON list of two-text lists
// whose texts hold only the short escapes (a \\u escape, another shape or
// other spaces are left to the whole reading).
bool plain_pairs(std::string_view t) {
  size_t i = 0;
  const auto space = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  const auto at = [&](char ch) {
    space();
    if (i >= t.size() || t[i] != ch) return false;
    ++i;
    return true;
  };
  const auto text = [&] {
    if (!at('"')) return false;
    for (; i < t.size(); ++i) {
      const auto ch = static_cast<unsigned char>(t[i]);
      if (ch == '"') return ++i, true;
      if (ch < 0x20) return false;
      if (ch == '\\') {
        if (++i >= t.size() || std::string_view("\"\\/bfnrt").find(t[i]) == std::string_view::npos) return false;
      }
    }
    return false;
  };
  if (t.empty() || t == "null") return true;
  if (!at('[')) return false;
  space();
  if (i < t.size() && t[i] == ']') return ++i, space(), i == t.size();
  do {
    if (!at('[') || !text() || !at(',') || !text() || !at(']')) return false;
  } while (at(','));
  if (!at(']')) return false;
  space();
  return i == t.size();
}

// Each page's security headers, from every stored row or (with `only`)
// from the rows of those URLs; a text that is no list of pairs leaves every
// page without its link figures. Every stored text must read, so with
// `only` the others are looked at too: one in the form the crawl stores
// reads without being built.
void security_headers(core::sqlite::Db& db, Counts& c, const std::vector<std::string>* only) {
  try {
    if (!vekra_crawldb::has_table(db, "headers")) return;
    if (only)
      for (auto h = vekra_crawldb::pages::headers(db); h.step();)
        if (!plain_pairs(h.text_view(1)) && !security_names(h.text(1))) throw Abandon{};
    for (auto h = only ? vekra_crawldb::pages::headers_of(db, *only) : vekra_crawldb::pages::headers(db); h.step();) {
      std::optional<std::string> names = security_names(h.text(1));
      if (!names) throw Abandon{};
      if (size_t at = c.find(h.text(0)); at != Counts::NONE) {
        c.of[at].has_sec = true;
        c.of[at].sec = std::move(*names);
      }
    }
  } catch (const core::sqlite::Error&) {
    c.figures = false;
  } catch (const Abandon&) {
    c.figures = false;
  }
}

std::shared_ptr<Counts> count_links(core::sqlite::Db& db, const Json& head) {
  const std::string host = site_host(head);
  auto counts = std::make_shared<Counts>();
  Counts& c = *counts;
  try {
    auto cols = db.columns_of("links");
    if (cols.empty()) return nullptr;  // no links table
    c.with_pos = std::find(cols.begin(), cols.end(), "pos") != cols.end();
    c.urls.emplace_back();
    for (auto r = vekra_crawldb::pages::record_urls(db); r.step();)
      if (r.type(0) == core::sqlite::Type::Text) {
        c.urls.push_back(r.text(0));
        c.empty_page = c.empty_page || c.urls.back().empty();
      }
    c.seal();  // a URL given twice is found at its first place
    c.external.resize(c.urls.size());
    for (size_t i = 0; i < c.urls.size(); ++i) c.external[i] = !host.empty() && !on_host(c.urls[i], host);
    // Outgoing counts, external counts, distinct linking pages, the
    // distinct pages linking from the body or elsewhere and the plain links
    // in, in one plain pass when each page's links lie together, else from
    // the links grouped.
    if (!table_order_counts(db, host, c)) {
      c.of.assign(c.urls.size(), Figures{});
      grouped_counts(db, host, c);
    }
  } catch (const core::sqlite::Error&) {
    return nullptr;
  }
  security_headers(db, c, nullptr);
  return counts;
}

// The counts of the pages of a sealed `c` from the figures the crawl made at
// its finish, where they are there and made from the links as they stand:
// the links in as made, the links out read in the rowids each page's links
// out span (a page's links lie together, so each span is about as long as
// its links; the spans are read as one set, each rowid once). False (c left
// as it was) where there are none to read.
bool figures_made(core::sqlite::Db& db, const std::string& host, Counts& c) {
  if (!vekra_crawldb::links::counts_hold(db)) return false;
  const std::vector<std::string> urls(c.urls.begin() + 1, c.urls.end());
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (auto s = vekra_crawldb::links::counts_of(db, urls); s.step();) {
    const size_t at = c.find(s.text_view(0));
    if (at == Counts::NONE || at == 0) continue;
    Figures& f = c.of[at];
    f.in = s.int64(1), f.unique_in = s.int64(2), f.body = s.int64(3), f.nav = s.int64(4);
    if (!s.is_null(5) && !s.is_null(6)) spans.emplace_back(s.int64(5), s.int64(6));
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int64_t, int64_t>> merged;
  for (const auto& span : spans)
    if (!merged.empty() && span.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, span.second);
    else merged.push_back(span);
  for (const auto& [from, to] : merged)
    for (auto s = vekra_crawldb::links::ends_between(db, from, to); s.step();) {
      if (s.type(0) != core::sqlite::Type::Text) continue;
      const size_t at = c.find(s.text_view(0));
      if (at == Counts::NONE || at == 0) continue;
      ++c.of[at].out;
      const std::string_view dst = s.type(1) == core::sqlite::Type::Null ? std::string_view() : s.text_view(1);
      if (!host.empty() && !on_host(dst, host)) ++c.of[at].external;
    }
  return true;
}

// The same counts and headers for the pages of `urls` alone: from the
// figures the crawl made at its finish where they hold, else the links out
// of them in one pass over the table and the links into each through the
// target index; and their headers by URL (every other stored text looked
// at only for whether it reads). Null where these reads do not give what
// count_links gives (no links table, links that do not read, a page whose
// address is empty): the whole pass tells then.
std::shared_ptr<Counts> count_links_of(core::sqlite::Db& db, const Json& head, const std::vector<std::string>& urls) {
  const std::string host = site_host(head);
  auto counts = std::make_shared<Counts>();
  Counts& c = *counts;
  try {
    auto cols = db.columns_of("links");
    if (cols.empty()) return nullptr;
    c.with_pos = std::find(cols.begin(), cols.end(), "pos") != cols.end();
    c.urls.emplace_back();
    for (const std::string& u : urls) {
      if (u.empty()) return nullptr;
      c.urls.push_back(u);
    }
    c.seal();
    if (figures_made(db, host, c)) {
      security_headers(db, c, &urls);
      return counts;
    }
    for (auto s = vekra_crawldb::links::out_of_each(db, urls); s.step();) {
      const size_t at = c.find(s.text_view(0));
      if (at == Counts::NONE || at == 0) continue;
      ++c.of[at].out;
      const std::string_view dst = s.type(1) == core::sqlite::Type::Null ? std::string_view() : s.text_view(1);
      if (!host.empty() && !on_host(dst, host)) ++c.of[at].external;
    }
    // The links in: the plain ones, and the distinct sources of any link
    // and of a plain link placed in the body or elsewhere.
    std::vector<std::string> sources;
    std::vector<int> placed;
    std::unordered_set<std::string_view> from, body, nav;
    for (size_t i = 1; i < c.urls.size(); ++i) {
      Figures& f = c.of[i];
      sources.clear(), placed.clear();
      for (auto s = vekra_crawldb::links::into_rows(db, c.urls[i], c.with_pos); s.step();) {
        const LinkRow row(s);
        if (row.dst_text && row.plain) ++f.in;
        if (row.src_null) continue;
        sources.emplace_back(row.src);
        placed.push_back(c.with_pos ? row.placed() : 0);
      }
      from.clear(), body.clear(), nav.clear();
      for (size_t k = 0; k < sources.size(); ++k) {
        from.insert(sources[k]);
        if (placed[k]) (placed[k] == 1 ? body : nav).insert(sources[k]);
      }
      f.unique_in = static_cast<int64_t>(from.size());
      f.body = static_cast<int64_t>(body.size());
      f.nav = static_cast<int64_t>(nav.size());
    }
  } catch (const core::sqlite::Error&) {
    return nullptr;
  }
  security_headers(db, c, &urls);
  return counts;
}

void link_counts(std::shared_ptr<const Counts> counts, vekra_pack::Stream& st) {
  st.on_page([counts](Json& p) {
    const Counts& c = *counts;
    const Json& u = p["url"];
    const bool text = u.is_string();
    const size_t at = c.find(text ? std::string_view(u.get_ref<const std::string&>()) : std::string_view());
    static const Figures none;
    const Figures& f = at == Counts::NONE ? none : c.of[at];
    p["inlinks"] = text ? f.in : 0;
    if (!c.figures) return;
    p["outlinks"] = f.out;
    p["external_outlinks"] = f.external;
    p["unique_inlinks"] = f.unique_in;
    if (c.with_pos) {
      p["inlinks_body"] = f.body;
      p["inlinks_nav"] = f.nav;
    }
    if (f.has_sec) p["sec_headers"] = f.sec;
  });
}

}  // namespace

std::string link_host(const std::string& url) {
  size_t at = 0;
  if (core::text::ascii_iequals(std::string_view(url).substr(0, 7), "http://")) at = 7;
  else if (core::text::ascii_iequals(std::string_view(url).substr(0, 8), "https://")) at = 8;
  else return "";
  std::string h = core::text::ascii_lower(url.substr(at, url.find_first_of("/?#", at) - at));
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

namespace {

// The folder of a crawl that has a database.
fs::path crawl_folder(const std::string& run) {
  auto folder = run_folder(run);
  std::error_code ec;
  if (!folder || !fs::is_regular_file(fs::path(*folder) / "crawl.sqlite", ec))
    throw core::ExitRequest("no crawl named " + run + " in runs/");
  return fs::path(*folder);
}

vekra_pack::Stream crawl_stream(const fs::path& dir) {
  const std::optional<std::string> folder = dir.string();
  auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(dir));
  auto joined = [&](vekra_pack::Stream st) {
    if (auto v = json_file(dir / "extractions.json")) st.edit_head()["extractions"] = std::move(*v);
    link_scores(st, dir);
    auto b = std::make_shared<const Backlinks>(read_backlinks(db));
    clarity(db, st);
    join_backlinks(b, st);
    return st;
  };
  // Each page's links in are counted in the pass that gives its other link
  // figures, not in a pass of the pack's own, unless the links do not read.
  // The links are counted last, once the score file read whole is let go.
  vekra_pack::Stream st = joined(vekra_pack::Stream::open(*folder, vekra_pack::Stream::Inlinks::by_caller));
  if (std::shared_ptr<const Counts> counts = count_links(db, st.head())) link_counts(counts, st);
  else st = joined(vekra_pack::Stream::open(*folder));
  if (auto v = json_file(dir / "prompts.json")) st.edit_head()["prompts"] = std::move(*v);
  return st;
}

// The first `limit` page records of the document and how many it holds,
// read as crawl_stream reads them for those pages alone; false where the
// links do not count so (the whole document tells then).
bool first_pages(const fs::path& dir, int64_t limit, Json& pages, int64_t& total) {
  vekra_pack::FirstPages f = vekra_pack::first_pages(dir.string(), limit);
  vekra_pack::Stream& st = f.pages;
  auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(dir));
  // The page steps in crawl_stream's order.
  link_scores(st, dir, &f.urls);
  auto b = std::make_shared<const Backlinks>(read_backlinks(db));
  clarity(db, st);
  join_backlinks(b, st);
  std::shared_ptr<const Counts> counts = count_links_of(db, st.head(), f.urls);
  if (!counts) return false;
  link_counts(counts, st);
  st.each_page([&](const Json& p) { pages.push_back(p); });
  total = f.total;
  return true;
}

}  // namespace

// The file a failure to read the crawl is told by.
static fs::path crawl_file(const std::string& run) {
  const auto folder = run_folder(run);
  return vekra_crawldb::file_of(folder ? fs::path(*folder) : fs::path(run));
}

Json crawl_data(const std::string& run) {
  return vekra_crawldb::reading(crawl_file(run), [&] { return crawl_stream(crawl_folder(run)).whole(); });
}

void write_crawl_data(const std::string& run, const std::function<void(std::string_view)>& out) {
  vekra_crawldb::reading(crawl_file(run), [&] {
    crawl_stream(crawl_folder(run))
        .write_text([&](std::string&& piece) { out(piece); }, vekra_pack::Stream::Form::spaced);
  });
}

static Json first_rows(const fs::path& dir, const std::string& view, int64_t limit, const std::string& check);

void write_first_rows(const std::string& run, const std::string& view, int64_t limit, const std::string& check,
                      const std::function<void(std::string_view)>& out) {
  if (view != "findings" && view != "checks" && view != "pages" && view != "tickets")
    throw core::ExitRequest("--view " + view + " is not findings, checks, pages or tickets");
  if (!check.empty() && view != "findings") throw core::ExitRequest("--check goes with --view findings alone");
  const fs::path dir = crawl_folder(run);
  limit = std::max<int64_t>(limit, 0);
  // A damaged database is told in the words of the whole read, which reads
  // the settings first.
  vekra_crawldb::reading(crawl_file(run), [&] {
    auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(dir));
    vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
  });
  Json d = vekra_crawldb::reading(crawl_file(run), [&] { return first_rows(dir, view, limit, check); });
  out(core::json::dumps(d));
}

// The start of one list of the crawl document and its count.
static Json first_rows(const fs::path& dir, const std::string& view, int64_t limit, const std::string& check) {
  Json d = Json::object();
  if (view == "tickets") {
    vekra_pack::CrawlTickets t = vekra_pack::crawl_tickets(dir.string());
    if (t.checks) d["checks"] = std::move(*t.checks);
    if (t.tickets) d["tickets"] = std::move(*t.tickets);
  } else if (view == "pages") {
    // The page records as the document gives them, with the figures it
    // joins to each, read for the pages shown alone; a longer list, or
    // links the bounded reading cannot count as the whole pass does, are
    // read from the whole document.
    Json pages = Json::array();
    int64_t total = 0;
    if (limit <= static_cast<int64_t>(vekra_crawldb::pages::AT_ONCE) && first_pages(dir, limit, pages, total)) {
      d["pages"] = std::move(pages);
      d["total"] = Json::array({total});
      return d;
    }
    const vekra_pack::Stream st = crawl_stream(dir);
    pages = Json::array();
    st.each_page([&](const Json& p) {
      if (static_cast<int64_t>(pages.size()) < limit) pages.push_back(p);
    });
    d["pages"] = std::move(pages);
    d["total"] = Json::array({st.page_count()});
  } else {
    vekra_pack::FirstFindings f = !check.empty()
                                      ? vekra_pack::first_findings_of(dir.string(), limit, check)
                                      : vekra_pack::first_findings(dir.string(), view == "checks" ? 0 : limit, view == "checks");
    if (f.listed) {
      d["checks"] = std::move(f.checks);
      Json findings = Json::array();
      for (Json& r : f.findings) findings.push_back(std::move(r));
      d["findings"] = std::move(findings);
      d["findings_per_check"] = std::move(f.per_check);
    }
    d["total"] = Json::array({f.total});
    if (!check.empty()) d["matched"] = Json::array({f.matched});
  }
  return d;
}

}  // namespace bridge
