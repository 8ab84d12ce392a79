// One analysis: the crawl's facts, the log read against them, the
// verification of every (address, company) pair, the per-bot pass and
// logs.json with its closing summary.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_build.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_logformats/vekra_logformats.h"
#include "vekra_logs/vekra_logs.h"

namespace vekra_logs {

namespace fs = std::filesystem;

namespace {

using core::text::group_thousands;

// ---- The crawl's facts ----------------------------------------------------

struct Crawl {
  std::string start, base, site_host;
  std::unordered_set<std::string> urls;            // every stored response
  std::vector<std::string> html200;                // in the order the crawler stored them
  // A page without links into it has no entry, so a reader must take a missing key as 0.
  std::unordered_map<std::string, long long> inl;  // links into each HTML 200 page
};

// Reads the start address, the stored responses and the link pairs from the crawl's database, then
// derives base and site_host from the start address. Database errors become an ExitRequest that
// names the run.
Crawl read_crawl(const std::string& run) {
  Crawl c;
  try {
    auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(run));
    c.start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START).value_or("");
    if (c.start.empty())
      throw core::ExitRequest("the crawl in " + run + " names no start address: crawl the site again");
    auto st = vekra_crawldb::pages::answers(db);
    while (st.step()) {
      std::string url = st.text(0);
      const auto status = st.opt_int64(1);
      const std::string type = st.opt_text(2).value_or("");
      // The type is matched by its beginning, so "text/html; charset=utf-8" counts too. Only the
      // first row of an address can enter html200, because urls already holds it afterwards; that
      // keeps the list free of duplicates. The test must come before the insert below, which also
      // moves the text away.
      if (status && *status == 200 && type.rfind("text/html", 0) == 0 && !c.urls.count(url)) c.html200.push_back(url);
      c.urls.insert(std::move(url));
    }
    std::unordered_set<std::string> h200(c.html200.begin(), c.html200.end());
    auto links = vekra_crawldb::links::pairs(db);
    // Each stored pair adds one to its target, and targets that are not HTML 200 pages are passed
    // over.
    while (links.step()) {
      const auto dst = links.text_view(1);
      if (auto it = h200.find(std::string(dst)); it != h200.end()) ++c.inl[*it];
    }
  } catch (const core::sqlite::Error& e) {
    throw core::ExitRequest("cannot read the crawl in " + run + ": " + e.what());
  }
  static const core::regex::Regex base_rx("^https?://[^/]+");
  const auto m = core::regex::match_or_none(base_rx, c.start);
  if (!m) throw core::ExitRequest("the crawl's start address " + c.start + " is no http or https address");
  c.base = m->group(0);
  std::string h = c.base.substr(c.base.find("://") + 3);
  h = h.substr(0, h.find('/'));
  // Hosts in the log are compared in lower case, so the site's is too.
  h = core::text::ascii_lower(h.substr(0, h.find(':')));
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  c.site_host = h;
  return c;
}

// ---- Repeat keys ------------------------------------------------------------

// A 128-bit hash of a record's five fields: a repeat costs 16 bytes to
// remember, whatever the lengths of its texts.
struct Key {
  std::uint64_t a, b;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  // b is multiplied before the two halves are joined, as a plain XOR would give 0 for every key
  // whose halves are equal.
  std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.a ^ (k.b * 0x9e3779b97f4a7c15ULL)); }
};

// Each step can be undone (a shift-XOR, or a multiplication by an odd number modulo 2^64), so
// different inputs give different outputs. Zero maps to zero, which is why feed adds constants
// around it.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Folds one field into both halves of the key, eight bytes at a time, then always once more for
// the rest, even when no bytes remain. The halves combine the same word differently, so a
// collision in one is not automatically one in the other.
void feed(Key& k, std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    // memcpy reads the word without needing the text to be aligned. The result depends on the
    // machine's byte order, which does not matter as long as keys are only compared within one
    // run.
    std::memcpy(&w, s.data() + i, 8);
    k.a = mix(k.a ^ w) + 0x9e3779b97f4a7c15ULL;
    k.b = mix(k.b + w * 0xbf58476d1ce4e5b9ULL) ^ 0x94d049bb133111ebULL;
  }
  std::uint64_t w = 0;
  if (s.size() > i) std::memcpy(&w, s.data() + i, s.size() - i);
  // The length goes into the top byte, which the at most seven remaining bytes leave free on a
  // little-endian machine. It marks where a field ends, so "ab" then "c" hashes differently from
  // "a" then "bc".
  w ^= static_cast<std::uint64_t>(s.size()) << 56;
  k.a = mix(k.a ^ w) + 0x9e3779b97f4a7c15ULL;
  k.b = mix(k.b + w * 0xbf58476d1ce4e5b9ULL) ^ 0x94d049bb133111ebULL;
}

// r.ts must hold a value, as it is read without a check. The fields must be fed in the same order
// for every record. Requests that agree in address, time, request, status and user agent count as
// one; the host takes no part.
Key key_of(const vekra_logformats::Record& r) {
  Key k{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL};
  feed(k, r.ip);
  const double ts = *r.ts;
  feed(k, std::string_view(reinterpret_cast<const char*>(&ts), sizeof ts));
  feed(k, r.req);
  feed(k, std::string_view(reinterpret_cast<const char*>(&r.st), sizeof r.st));
  feed(k, r.ua);
  return k;
}

// ---- Kept requests ------------------------------------------------------------

struct Row {
  // Rows are kept for the whole log, so texts are replaced by indexes into tables that hold each
  // text once.
  double ts;
  std::uint32_t pair;  // index into the (address, operator) pairs
  std::uint32_t path;  // index into the request paths
  int st;
  // Eight bits limit KEEP to 256 names.
  std::uint8_t bot;  // index into KEEP
};

struct Pair {
  std::string ip;
  std::string op;
  // Stays false until a published list or DNS proves the claim. It belongs to the pair, not the
  // address: an address that claims to be two operators is judged once for each.
  bool verdict = false;
};

// Returns v.size() when x is not found, so the caller must compare before using the result as an
// index.
template <class T>
std::size_t index_of(const std::vector<T>& v, const T& x) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), x) - v.begin());
}

// An empty result means that DNS cannot prove this operator, so analyse does not look its
// addresses up.
const std::vector<std::string>& domains_of(const std::string& op) {
  for (const auto& [k, v] : DOMAINS())
    if (k == op) return v;
  static const std::vector<std::string> none;
  return none;
}

// Whole-number division keeps the first digit: 404 gives "4xx".
std::string status_class(int st) { return std::to_string(st / 100) + "xx"; }

// A counter that keeps its keys in the order first counted.
using Counter = std::vector<std::pair<std::string, long long>>;
// Searches from the front each time, which suits the handful of status and group names counted
// here but not keys such as addresses.
void add(Counter& c, const std::string& key, long long n = 1) {
  for (auto& [k, v] : c)
    if (k == key) {
      v += n;
      return;
    }
  c.emplace_back(key, n);
}
Json json_of(const Counter& c) {
  Json o = Json::object();
  for (const auto& [k, v] : c) o[k] = v;
  return o;
}

// The counts and times of one bot. In the three time fields 0 means "none yet", and shown turns it
// into null. Everything except not_verified and unverified_answers comes from verified requests.
struct BotRecord {
  long long verified = 0, not_verified = 0, refused_429 = 0, refused_403 = 0;
  Counter answers, unverified_answers;
  double first = 0, last = 0, last_refused = 0;
  std::unordered_set<std::string> urls;
};

// An address that verified bots asked for and the crawl did not store. status belongs to the
// latest visit, while ok is set once any visit was answered 200.
struct Orphan {
  long long visits = 0;
  std::set<std::string> bots;
  long long last = 0;
  int status = 0;
  bool ok = false;
};

Json shown(double t) { return t != 0 ? Json(us(t)) : Json(nullptr); }
long long whole(double t) { return static_cast<long long>(t); }  // the fraction cut off, as int() does

void say(const std::string& line) { core::out::line(line); }

}  // namespace

// Works in two passes. The first reads the log once and keeps a small row for each request that
// names a bot in KEEP, collecting the distinct pairs of address and operator. The pairs are then
// judged by published list and, if asked for, by DNS. The second pass counts the rows by those
// verdicts, so it cannot start before every pair is judged. The result goes to logs.json in the
// run's folder.
void analyse(const std::string& run_in, const std::string& path, bool use_dns, const Setup& s) {
  const double t0 = core::time::now();
  // Trailing separators are cut because the folder's own name becomes crawl_id further down, and
  // "runs/7/" would give an empty name. A lone "/" is kept.
  std::string run = run_in;
  while (run.size() > 1 && (run.back() == '/' || run.back() == '\\')) run.pop_back();
  const Crawl crawl = read_crawl(run);

  // ---- The log, record by record.
  const auto& keep = KEEP();
  vekra_logformats::Stats stats;
  long long dup = 0;
  std::unordered_set<Key, KeyHash> seen;
  std::vector<Row> rows;
  std::vector<Pair> pairs;
  std::map<std::pair<std::string, std::string>, std::uint32_t> pair_index;
  std::vector<std::string> paths;
  std::unordered_map<std::string, std::uint32_t> path_index;
  std::optional<double> first, last;
  Counter other;
  vekra_logformats::records(path, stats, [&](vekra_logformats::Record&& r) {
    if (!r.host.empty()) {
      std::string h = core::text::ascii_lower(r.host.substr(0, r.host.find(':')));
      if (h.rfind("www.", 0) == 0) h.erase(0, 4);
      if (h != crawl.site_host) {
        add(other, "other hosts");
        return true;
      }
    }
    // Comes after the host check, so dup counts repeats on the site's own host only, and before
    // every count below, so a repeat adds to none of them.
    if (!seen.insert(key_of(r)).second) {
      ++dup;
      return true;
    }
    const double ts = *r.ts;
    // The window spans all requests of the site, browsers included, not just those of the bots.
    if (!first || ts < *first) first = ts;
    if (!last || ts > *last) last = ts;
    const auto named = classify(r.ua);
    if (named) {
      const std::size_t bot = index_of(keep, named->first);
      // A bot that classify names but KEEP does not list falls through to "other bots" below.
      if (bot < keep.size()) {
        // An address that does not parse could never be verified, so the request is counted apart
        // and makes no row.
        if (!core::ip::parse_address(r.ip)) {
          add(other, "no address");
          return true;
        }
        // The index stored is the size before the push, so the push must follow exactly when the
        // entry is fresh; otherwise rows would point at the wrong pair. The paths below work the
        // same way.
        auto [pit, fresh] =
            pair_index.try_emplace(std::make_pair(r.ip, named->second), static_cast<std::uint32_t>(pairs.size()));
        if (fresh) pairs.push_back({r.ip, named->second, false});
        auto [qit, qfresh] = path_index.try_emplace(r.path, static_cast<std::uint32_t>(paths.size()));
        if (qfresh) paths.push_back(r.path);
        rows.push_back({ts, pit->second, qit->second, r.st, static_cast<std::uint8_t>(bot)});
        return true;
      }
    }
    const std::string group = named ? "other bots" : "browsers";
    add(other, group);
    // Keys such as "browsers 429" are read back by the same text when the others object is built,
    // so both places must spell them alike.
    if (r.st == 429 || r.st == 403) add(other, group + " " + std::to_string(r.st));
    return true;
  });
  seen = {};
  const long long lines = stats.lines, bad = stats.bad;
  // Stops before any list is loaded or logs.json is written, so a file that cannot be read leaves
  // an earlier result in place.
  if (lines - bad == 0) {
    std::string msg =
        "no line of this file is in a log format Vekra reads (Apache or Nginx combined, W3C extended for IIS or "
        "CloudFront, an Amazon load balancer's, JSON or CSV with the address, time, URL, status and user agent)";
    if (stats.format("common") != 0)
      msg +=
          ": its lines are in the common format, which has no user agent, so no bot can be told; ask for the "
          "combined format";
    throw core::ExitRequest(msg);
  }
  // Gives 0 for a key that was never added.
  auto counted = [&](const std::string& k) {
    for (const auto& [key, n] : other)
      if (key == k) return n;
    return 0LL;
  };
  const std::string formats = vekra_logformats::said(stats);
  say("read " + group_thousands(lines) + " lines of " + formats + " (" + group_thousands(bad) + " not read, " +
      group_thousands(dup) + " exact repeats counted once" +
      (counted("other hosts") ? ", " + group_thousands(counted("other hosts")) + " of other hosts left out" : "") +
      "), " + group_thousands(static_cast<long long>(rows.size())) + " requests naming the " +
      std::to_string(keep.size()) + " bots");

  // ---- The published lists, and each pair judged.
  std::map<std::string, std::vector<core::ip::Network>> L;
  Json lists = Json::array();
  {
    // Holds each list as it was actually loaded, so that the rows below can report the copy used
    // here.
    std::map<std::string, vekra_ranges::Loaded> loaded;
    for (const auto& [op, keys] : LISTS())
      for (const auto& key : keys) {
        auto l = vekra_ranges::load(s.ranges, key);
        auto& nets = L[op];
        // An operator may have several lists; their ranges are joined into one. They are copied
        // out before l is moved into loaded on the next line.
        nets.insert(nets.end(), l.nets.begin(), l.nets.end());
        loaded.emplace(key, std::move(l));
      }
    for (const auto& row : vekra_ranges::status(s.ranges)) {
      const std::string op = row.value("operator", "");
      // Lists of operators that LISTS does not name play no part in the verdicts and are left out
      // of the report.
      if (std::none_of(LISTS().begin(), LISTS().end(), [&](const auto& e) { return e.first == op; })) continue;
      Json out = Json::object();
      out["list"] = row.value("list", "");
      out["operator"] = op;
      out["dated"] = row.contains("dated") ? row["dated"] : Json(nullptr);
      out["copy"] = row.value("copy", "");
      // The copy the analysis read: the shipped one stands in for a
      // refreshed copy that cannot be read.
      if (auto it = loaded.find(out["list"].get<std::string>()); it != loaded.end()) {
        out["dated"] = it->second.dated;
        out["copy"] = it->second.copy;
      }
      lists.push_back(std::move(out));
    }
  }
  long long on_list = 0;
  for (auto& p : pairs) {
    const auto a = core::ip::parse_address(p.ip);
    const auto it = L.find(p.op);
    if (a && it != L.end())
      p.verdict = std::any_of(it->second.begin(), it->second.end(), [&](const auto& n) { return n.contains(*a); });
    on_list += p.verdict;
  }
  std::vector<std::string> need_dns;
  if (use_dns) {
    // A set, so an address that claims several operators is looked up once. Pairs already proven
    // by a list, or whose operator has no domains, need no lookup.
    std::set<std::string> need;
    for (const auto& p : pairs)
      if (!p.verdict && !domains_of(p.op).empty()) need.insert(p.ip);
    need_dns.assign(need.begin(), need.end());
  }
  say("checking " + group_thousands(static_cast<long long>(pairs.size())) + " addresses: " + group_thousands(on_list) +
      " on their company's published list" +
      (use_dns ? ", " + group_thousands(static_cast<long long>(need_dns.size())) + " asked of DNS (reverse DNS is on)"
               : ", no DNS asked (reverse DNS is off)"));
  std::unordered_map<std::string, Rdns> dns;
  if (!need_dns.empty() && s.resolver) {
    // Each lookup gets the domains of all operators, since one address may stand in several pairs.
    // Whether the name fits the operator claimed is decided per pair further down.
    std::vector<std::string> suffixes;
    for (const auto& [op, list] : DOMAINS()) suffixes.insert(suffixes.end(), list.begin(), list.end());
    // Sized in advance so that each thread writes only to the slots it has claimed, which needs no
    // lock; the vector must not grow while they run.
    std::vector<Rdns> found(need_dns.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    // At most 48 threads, and no more than there are addresses: 3 addresses start 3 threads.
    const std::size_t workers = std::min<std::size_t>(48, need_dns.size());
    for (std::size_t w = 0; w < workers; ++w)
      pool.emplace_back([&] {
        // The atomic increment hands each index to exactly one thread, and a thread ends once the
        // indexes run out.
        for (std::size_t i; (i = next++) < need_dns.size();) found[i] = rdns(*s.resolver, need_dns[i], suffixes);
      });
    // All threads must have ended before found is read, and before the locals they refer to go out
    // of scope.
    for (auto& t : pool) t.join();
    for (auto& r : found) dns.emplace(r.ip, std::move(r));
  }
  for (auto& p : pairs) {
    if (p.verdict) continue;
    const auto it = dns.find(p.ip);
    if (it == dns.end()) continue;
    // A confirmed name is not enough: it must also match the domains of the operator this pair
    // claims, so one company's machine cannot pass for another's bot.
    p.verdict = it->second.confirmed && name_matches(core::text::ascii_lower(it->second.name), domains_of(p.op));
  }

  // ---- The pass over the kept requests.
  std::vector<BotRecord> B(keep.size());
  std::map<std::string, std::vector<std::pair<std::string, Counter>>> daily;
  // NaN marks a path that no verified bot has asked for yet.
  std::vector<double> first_seen(paths.size(), std::numeric_limits<double>::quiet_NaN());
  std::vector<std::pair<std::string, std::vector<double>>> visits_of;
  std::unordered_map<std::uint32_t, std::size_t> visits_index;
  // Here and for visits_of and asked, a vector keeps the order of first appearance while a hash
  // map beside it finds the entry, so the two must grow together.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::array<long long, 3>>>>> per_url;
  std::unordered_map<std::string, std::size_t> per_url_index;
  std::vector<std::pair<std::string, Orphan>> asked;
  std::unordered_map<std::string, std::size_t> asked_index;
  std::vector<std::optional<std::string>> url_of(paths.size());
  // Needed beside url_of because an empty value there is also a final answer, for a path that does
  // not start with "/". Each path is thus normalized at most once, however often it was asked for.
  std::vector<bool> url_done(paths.size(), false);
  for (const Row& r : rows) {
    BotRecord& b = B[r.bot];
    const std::string& bot = keep[r.bot];
    // An unverified request adds to these two counts and nothing else, so a false user agent
    // cannot touch visits, days or addresses.
    if (!pairs[r.pair].verdict) {
      ++b.not_verified;
      add(b.unverified_answers, status_class(r.st));
      continue;
    }
    ++b.verified;
    // Refusals are counted under their own number here, so a 403 is "403" while a 404 is "4xx".
    // The daily counts below use the class alone and put both under "4xx".
    add(b.answers, r.st == 429 || r.st == 403 ? std::to_string(r.st) : status_class(r.st));
    {
      auto& bots = daily[day(r.ts)];
      auto it = std::find_if(bots.begin(), bots.end(), [&](const auto& e) { return e.first == bot; });
      if (it == bots.end()) it = bots.insert(bots.end(), std::make_pair(bot, Counter{}));
      add(it->second, status_class(r.st));
    }
    if (std::isnan(first_seen[r.path]) || r.ts < first_seen[r.path]) first_seen[r.path] = r.ts;
    if (bot == "Googlebot") {
      auto [it, fresh] = visits_index.try_emplace(r.path, visits_of.size());
      if (fresh) visits_of.push_back({paths[r.path], {}});
      visits_of[it->second].second.push_back(r.ts);
    }
    if (b.first == 0 || r.ts < b.first) b.first = r.ts;
    if (b.last == 0 || r.ts > b.last) b.last = r.ts;
    const bool refused = r.st == 429 || r.st == 403;
    if (refused) {
      (r.st == 429 ? b.refused_429 : b.refused_403) += 1;
      if (b.last_refused == 0 || r.ts > b.last_refused) b.last_refused = r.ts;
    }
    if (!url_done[r.path]) {
      url_done[r.path] = true;
      const std::string& p = paths[r.path];
      if (!p.empty() && p[0] == '/') url_of[r.path] = vekra_crawl::normalize(crawl.base + p);
    }
    const auto& url = url_of[r.path];
    // A request without a usable address still counts in the totals and days above, but not among
    // crawled pages or orphans.
    if (!url || url->empty()) continue;
    // Any stored response counts as known to the crawl, redirects and errors included, not just
    // HTML 200 pages.
    if (crawl.urls.count(*url)) {
      b.urls.insert(*url);
      auto [it, fresh] = per_url_index.try_emplace(*url, per_url.size());
      if (fresh) per_url.push_back({*url, {}});
      auto& bots = per_url[it->second].second;
      auto bt = std::find_if(bots.begin(), bots.end(), [&](const auto& e) { return e.first == bot; });
      if (bt == bots.end()) bt = bots.insert(bots.end(), std::make_pair(bot, std::array<long long, 3>{0, 0, 0}));
      // The three numbers are visits, refused visits and the whole second of the latest visit;
      // they reach logs.json in this order.
      bt->second[0] += 1;
      bt->second[1] += refused;
      bt->second[2] = std::max(bt->second[2], whole(r.ts));
      continue;
    }
    auto [it, fresh] = asked_index.try_emplace(*url, asked.size());
    if (fresh) asked.push_back({*url, {}});
    Orphan& o = asked[it->second].second;
    ++o.visits;
    o.bots.insert(bot);
    if (r.st == 200) o.ok = true;
    // The time kept is cut to whole seconds and equality counts, so among visits in the same
    // second the one read last sets the status.
    if (r.ts >= static_cast<double>(o.last)) {
      o.last = whole(r.ts);
      o.status = r.st;
    }
  }
  rows = {};

  // ---- The document.
  const std::unordered_set<std::string> h200(crawl.html200.begin(), crawl.html200.end());
  Json bots = Json::array();
  long long verified = 0;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    const BotRecord& b = B[i];
    Json e = Json::object();
    e["name"] = keep[i];
    e["who"] = "";
    for (const auto& [k, v] : WHO())
      if (k == keep[i]) e["who"] = v;
    e["verified"] = b.verified;
    e["not_verified"] = b.not_verified;
    e["refused_429"] = b.refused_429;
    e["refused_403"] = b.refused_403;
    e["refused"] = b.refused_429 + b.refused_403;
    e["answers"] = json_of(b.answers);
    e["unverified_answers"] = json_of(b.unverified_answers);
    e["crawl_urls_visited"] = b.urls.size();
    // Counts the bot's distinct addresses that are HTML 200 pages, so it can be smaller than
    // crawl_urls_visited but never larger.
    e["html200_visited"] =
        std::count_if(b.urls.begin(), b.urls.end(), [&](const auto& u) { return h200.count(u) > 0; });
    e["html200_of"] = h200.size();
    e["first_visit"] = shown(b.first);
    e["last_visit"] = shown(b.last);
    e["last_ts"] = whole(b.last);
    e["last_refused"] = shown(b.last_refused);
    verified += b.verified;
    bots.push_back(std::move(e));
  }
  // One member a crawled page: built with hashed look-ups, as ordered_json
  // would search every earlier page for each.
  core::json::ObjectBuilder per_url_json;
  long long matched = 0;
  std::unordered_set<std::string> gseen;
  for (const auto& [url, list] : per_url) {
    Json o = Json::object();
    for (const auto& [bot, t] : list) {
      o[bot] = Json::array({t[0], t[1], t[2]});
      // Adds up the visits of all bots to crawled addresses, refused ones included.
      matched += t[0];
      if (bot == "Googlebot") gseen.insert(url);
    }
    per_url_json.at(url) = std::move(o);
  }
  // HTML 200 pages without a verified Googlebot request. A visit answered 429 or 403 still counts
  // as a visit here.
  std::vector<std::pair<std::string, long long>> never;
  for (const auto& u : crawl.html200)
    if (!gseen.count(u)) {
      const auto it = crawl.inl.find(u);
      never.emplace_back(u, it == crawl.inl.end() ? 0 : it->second);
    }
  // Pages with the most links come first, and equal counts go by address, so the same input gives
  // the same order each time.
  std::sort(never.begin(), never.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  Json never_json = Json::object();
  never_json["bot"] = "Googlebot";
  never_json["count"] = never.size();
  never_json["of"] = h200.size();
  Json never_urls = Json::array();
  for (const auto& [u, n] : never) never_urls.push_back(Json::array({u, n}));
  never_json["urls"] = std::move(never_urls);

  // Sorts indexes rather than the entries, which would mean moving their texts and sets around.
  std::vector<std::size_t> orph(asked.size());
  for (std::size_t i = 0; i < orph.size(); ++i) orph[i] = i;
  std::sort(orph.begin(), orph.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = asked[a];
    const auto& y = asked[b];
    return x.second.visits != y.second.visits ? x.second.visits > y.second.visits : x.first < y.first;
  });
  const auto& resource = vekra_crawl::patterns().resource_ext;
  long long served = 0;
  // Runs over all orphans, so served can exceed what the shortened list below shows.
  for (const auto& [u, o] : asked) served += o.ok;
  Json orphan_urls = Json::array();
  // The list stops at the 2,000 most visited; count above the list still covers all of them, and
  // listed says how many were written.
  for (std::size_t i = 0; i < orph.size() && i < 2000; ++i) {
    const auto& [u, o] = asked[orph[i]];
    std::string names;
    for (const auto& n : o.bots) names += (names.empty() ? "" : ", ") + n;
    orphan_urls.push_back(Json::array({u, resource.search(u) ? "file" : "page", o.visits, names, o.status, o.last}));
  }
  Json orphans = Json::object();
  orphans["count"] = asked.size();
  orphans["served"] = served;
  // All distinct addresses that verified bots asked for, crawled or not, as the total for count.
  orphans["of"] = asked.size() + per_url.size();
  orphans["urls"] = std::move(orphan_urls);
  orphans["listed"] = std::min<std::size_t>(asked.size(), 2000);

  Json daily_json = Json::object();
  for (const auto& [d, list] : daily) {
    Json o = Json::object();
    for (const auto& [bot, c] : list) o[bot] = json_of(c);
    daily_json[d] = std::move(o);
  }
  // Each path counts once, on the day of its earliest verified visit: one asked for on Monday and
  // Wednesday adds to Monday only.
  std::map<std::string, long long> new_urls;
  for (double t : first_seen)
    if (!std::isnan(t)) ++new_urls[day(t)];
  Json new_json = Json::object();
  for (const auto& [d, n] : new_urls) new_json[d] = n;

  Json others = Json::object();
  for (const char* g : {"other bots", "browsers"}) {
    std::string k = g;
    // Turns "other bots" into the member name "other_bots", while the counts are still read with
    // the space.
    std::replace(k.begin(), k.end(), ' ', '_');
    others[k] = Json{{"requests", counted(g)},
                     {"refused_429", counted(std::string(g) + " 429")},
                     {"refused_403", counted(std::string(g) + " 403")}};
  }
  Json window = Json::object();
  window["first"] = first ? shown(*first) : Json(nullptr);
  window["last"] = last ? shown(*last) : Json(nullptr);
  // 0 stands for "no request", matching the null in first.
  window["first_ts"] = first ? whole(*first) : 0;
  window["last_ts"] = last ? whole(*last) : 0;

  Json files = Json::array();
  for (std::size_t i = 0; i < stats.files.size() && i < 50; ++i) files.push_back(stats.files[i]);
  std::string file = path;
  // Cuts at either kind of slash, so only the file's own name is stored and not the folders above
  // it.
  if (const auto cut = file.find_last_of("/\\"); cut != std::string::npos) file = file.substr(cut + 1);

  Json doc = Json::object();
  doc["crawl_id"] = fs::path(run).filename().string();
  doc["site"] = crawl.start;
  doc["file"] = file;
  doc["read_on"] = us(core::time::now());
  doc["window"] = window;
  doc["lines"] = lines;
  doc["not_combined_format"] = bad;
  doc["not_read"] = bad;
  doc["formats"] = formats;
  doc["files"] = std::move(files);
  doc["other_hosts"] = counted("other hosts");
  doc["repeats"] = dup;
  doc["requests"] = lines - bad - dup;
  doc["how"] = use_dns ? HOW_RDNS : HOW;
  doc["reverse_dns"] = use_dns;
  doc["lists"] = std::move(lists);
  // bots and others are copied, not moved, because the closing summary reads them again below.
  doc["bots"] = bots;
  doc["others"] = others;
  doc["per_url"] = per_url_json.take();
  doc["matched"] = matched;
  doc["verified"] = verified;
  doc["never_visited"] = never_json;
  doc["orphans"] = orphans;
  doc["daily"] = std::move(daily_json);
  doc["new_urls_daily"] = std::move(new_json);
  doc["googlebot_revisits"] = revisits(visits_of, first, last);
  const double seconds = core::text::round_to(core::time::now() - t0, 1);
  doc["seconds"] = seconds;
  // Written only once the whole document is built, so an error on the way leaves the previous
  // logs.json untouched.
  core::fs::write_atomic(fs::path(run) / "logs.json", core::json::dumps_compact(doc));

  // ---- The closing summary.
  Json summary = Json::object();
  // Both ends are null when the log held no request of the site's host, and joining them as text
  // would then throw.
  summary["window"] = window["first"].is_string() && window["last"].is_string()
                          ? Json(window["first"].get<std::string>() + " to " + window["last"].get<std::string>())
                          : Json("no request of the site's host");
  summary["requests"] = doc["requests"];
  summary["seconds"] = seconds;
  Json per_bot = Json::object();
  for (const auto& e : bots)
    per_bot[e["name"].get<std::string>()] = "refused " + std::to_string(e["refused"].get<long long>()) + " of " +
                                            std::to_string(e["verified"].get<long long>()) + " verified (" +
                                            std::to_string(e["not_verified"].get<long long>()) + " not verified), " +
                                            std::to_string(e["html200_visited"].get<long long>()) + " of " +
                                            std::to_string(e["html200_of"].get<long long>()) +
                                            " HTML 200 pages visited";
  summary["bots"] = std::move(per_bot);
  summary["others"] = others;
  summary["never_visited"] = std::to_string(never.size()) + " of " + std::to_string(h200.size());
  summary["orphans"] = std::to_string(asked.size()) + " of " + std::to_string(asked.size() + per_url.size()) + " (" +
                       std::to_string(served) + " answered 200)";
  // Printed line by line through say, like the progress messages before it.
  for (const auto& l : core::text::split(core::json::dumps_indent(summary, 1), "\n")) say(l);
}

}  // namespace vekra_logs
