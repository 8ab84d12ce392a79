// The site folders of the DataForSEO lists, the prompts and the price of a
// run, the competitor host probe, the suggested searches, the market command
// and the step after a scheduled audit crawl.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/bridge/archive/archive.h"
#include "app/bridge/audit/audit.h"
#include "app/bridge/base/names.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_access/vekra_access.h"
#include "vekra_market/vekra_market.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_sources/vekra_sources.h"

namespace bridge::audit {

namespace fs = std::filesystem;

namespace {

// Only lower-case ASCII letters and digits pass, so callers hand in lowered text. A hyphen, a
// space or a byte of a non-ASCII letter fails and is dropped where words are squeezed together.
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// DATA/kind/KEY (the kind folder itself for the empty key).
fs::path site_dir(const std::string& data, const char* kind, const std::string& host) {
  archive::Env e;
  e.data = data;
  return archive::archive_dir(e, kind, site_folder(host));
}

// Builds the path alone and creates nothing. dataforseo_store makes the parent folder itself
// before it writes.
std::string in_folder(const std::string& data, const char* kind, const std::string& host, const char* file) {
  return (site_dir(data, kind, host) / file).string();
}

// A text file's lines, each trimmed, the empty ones left out; nothing when
// the file cannot be read. Text that is no UTF-8 is an error.
std::optional<std::vector<std::string>> text_lines(const std::string& path) {
  auto text = core::fs::try_read(path);
  // No value means the file could not be read. A file that was read but holds only blank lines
  // gives an empty list, so a caller can tell the two apart.
  if (!text) return std::nullopt;
  if (!core::text::is_utf8(*text))
    throw core::Error("UnicodeDecodeError", "'utf-8' codec can't decode the file " + path);
  std::vector<std::string> out;
  // Unlike clean_prompts, this keeps repeats, inner white space and the full length of a line. The
  // lines "a", "b", "a" come back as three entries.
  for (const auto& line : core::text::splitlines(*text)) {
    std::string t = core::text::strip(line);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// A value read as a decimal number: a number, true, or text that reads as
// one; anything else is the conversion's error.
double decimal(const Json& v, const char* what) {
  // Callers test a value with truthy first, so null, 0, false and empty text take the caller's
  // default and do not reach the error below.
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string())
    if (auto n = core::text::parse_number(core::text::strip(v.get<std::string>()))) return *n;
  throw core::Error("ValueError", std::string(what) + " is a number, not " + core::json::dumps(v));
}

// The fraction is dropped towards zero: 7.9 gives 7 and "12" gives 12. Infinity and not-a-number
// are refused before the cast, because C++ defines no integer result for them.
long long whole(const Json& v, const char* what) {
  const double d = decimal(v, what);
  if (!std::isfinite(d)) throw core::Error("ValueError", std::string(what) + " is a whole number");
  return static_cast<long long>(d);
}

// Text is taken as it is, without the quotes a JSON dump would add. Other values go through
// scalar_text.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::scalar_text(v); }

std::string two_decimals(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", d);
  return buf;
}

// The pending audits file, read as an object (missing, not JSON or not an
// object: an empty object).
Json read_pending(const std::string& path) {
  // Both users hold the "audits" lock from this read to their write. What comes back as an empty
  // object here becomes the whole file at the next write.
  auto text = core::fs::try_read(path);
  if (!text) return Json::object();
  Json doc = core::json::try_parse(*text);
  return !doc.is_discarded() && doc.is_object() ? doc : Json::object();
}

// One file serves all sites under this data folder, which is why its writers share a lock and
// change only their own site's key.
std::string pending_file(const std::string& data) { return (fs::path(data) / "audits" / "pending.json").string(); }

}  // namespace

// ---- site folders ---------------------------------------------------------------------

std::string site_folder(const std::string& host) { return archive::archive_key(host); }
std::string prompts_file(const std::string& data, const std::string& host) {
  return in_folder(data, "dataforseo", host, "prompts.txt");
}
std::string tracked_file(const std::string& data, const std::string& host) {
  return in_folder(data, "gsc", host, "tracked.json");
}
std::string pending_key(const std::string& host) { return vekra_paths::bare_host(host); }

// ---- DataForSEO lists ----------------------------------------------------------------------

std::vector<std::string> clean_prompts(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& line : core::text::splitlines(text)) {
    if (core::text::strip(line).empty()) continue;
    // Splitting at white space and joining with one space closes up inner gaps, so "  best
    // running\tshoes  ?" becomes "best running shoes ?".
    std::string joined = core::text::join(core::text::split(line), " ");
    // The cut comes before the comparison below, so two lines that differ only after the first
    // PROMPT_CHARS characters count as one prompt.
    joined = core::text::cut(core::text::strip(joined), PROMPT_CHARS);
    // The first of equal prompts keeps its place. Case matters here: "Best running shoes ?" stays
    // beside "best running shoes ?".
    if (std::find(out.begin(), out.end(), joined) == out.end()) out.push_back(std::move(joined));
  }
  return out;
}

// A missing or empty-like value takes the default, so {"cap": 0} prices with a cap of 1 and not
// with nothing. Text such as "2.5" is converted; text that is no number throws.
std::pair<double, long long> estimate_args(const Json& body) {
  if (!body.is_object()) throw core::Error("TypeError", "the estimate body is a JSON object");
  const Json& cap = core::json::member(body, "cap");
  const Json& pages = core::json::member(body, "pages");
  return {core::json::truthy(cap) ? decimal(cap, "cap") : 1.0, core::json::truthy(pages) ? whole(pages, "pages") : 20};
}

// Every action ends in the same answer: the stored prompts, the tracked searches and the price.
// "prompts" first saves the text, "estimate" first reads cap and pages from it, and another word
// changes nothing and prices with the defaults.
Json dataforseo_store(const DfsEnv& env, const std::string& action, const std::string& host, const std::string& text) {
  const std::string path = prompts_file(env.data, host);
  if (action == "prompts") {
    const auto prompts = clean_prompts(text);
    // The limit counts cleaned prompts, so 25 lines with 6 repeats pass as 19. It is checked
    // before the lock and the write, so a refused list leaves the saved file as it was.
    if (prompts.size() > PROMPTS_MAX) throw core::ExitRequest("20 prompts at most for one crawl");
    std::string body;
    for (const auto& p : prompts) body += p + "\n";
    // Two saves of one site at once: each writes its whole file under the
    // lock, and a reader never sees half of one.
    vekra_paths::DataLock lock(env.data, "prompts");
    fs::create_directories(fs::path(path).parent_path());
    core::fs::write_atomic(path, body);
  }
  // After a save the list is read back from disk, so the answer and the price describe what the
  // file holds. A missing file counts as no prompts.
  const std::vector<std::string> prompts = text_lines(path).value_or(std::vector<std::string>{});
  Json body = Json::object();
  if (action == "estimate" && !text.empty()) {
    body = core::json::try_parse(text);
    // Text that is not JSON prices with the defaults, but valid JSON of another kind, such as a
    // list, still makes estimate_args throw.
    if (body.is_discarded()) body = Json::object();
  }
  const auto [cap, pages] = estimate_args(body);
  const auto searches = vekra_sources::read_searches(tracked_file(env.data, host));
  Json out = Json::object();
  // Without a callback the account counts as not connected. The lists and the price are still
  // given.
  out["connected"] = env.connected ? env.connected() : false;
  out["prompts"] = prompts;
  out["searches"] = searches;
  out["estimate"] = vekra_sources::dfs_estimate(env.data, pages, static_cast<int64_t>(prompts.size()), cap,
                                                static_cast<int64_t>(searches.size()));
  out["warning"] = DFS_WARNING;
  return out;
}

// ---- competitor hosts ---------------------------------------------------------------------

std::string bare_(const std::string& text) {
  std::string h = core::text::lower(core::text::strip(text));
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  while (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

// Asks each host for its front page and reports those that end at another site, as an object from
// the asked name to the new one. Names that stayed, or could not be asked, are left out.
Json moved_hosts(const Json& hosts, const Fetch& fetch) {
  std::vector<std::string> asked;
  if (hosts.is_array())
    for (const auto& h : hosts) {
      if (!h.is_string()) continue;
      std::string b = bare_(h.get<std::string>());
      // The limit of 30 counts usable names, so blank entries take no place. Repeats are kept, and
      // each one is asked.
      if (!b.empty() && asked.size() < 30) asked.push_back(std::move(b));
    }
  // One slot for each asked host, sized before the threads start. A thread writes only the slots
  // of the indexes it drew, so the vector needs no lock and must not be resized while they run.
  std::vector<std::string> moved(asked.size());
  auto one = [&](size_t i) {
    const std::string& host = asked[i];
    // An exception that left a thread's function would end the process, so every failure has to
    // stop here.
    try {
      const std::string cand = bare_(hostname(fetch("https://" + host + "/")));
      // For "sub.test" and "shop.sub.test" the tail from index 13 - 8 - 1 = 4 is ".sub.test", so
      // this is a subdomain. The size test comes first because the unsigned subtraction would wrap
      // around for a shorter name.
      const bool sub =
          cand.size() > host.size() && cand.compare(cand.size() - host.size() - 1, std::string::npos, "." + host) == 0;
      // A subdomain of the asked host is still the same site. The other direction does count as a
      // move: "shop.parent.test" ending at "parent.test" is reported.
      if (!cand.empty() && cand != host && !sub) moved[i] = cand;
    } catch (...) {
      // A host that cannot be asked simply has not moved.
    }
  };
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  // At most eight threads, and none for an empty list. Each draws the next index from the shared
  // counter, so a slow host holds up one thread while the others go on.
  for (size_t k = 0; k < std::min<size_t>(8, asked.size()); ++k)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < asked.size();) one(i);
    });
  // The slots may be read only after every thread has ended.
  for (auto& t : pool) t.join();
  Json out = Json::object();
  for (size_t i = 0; i < asked.size(); ++i)
    if (!moved[i].empty()) out[asked[i]] = moved[i];
  return out;
}

Fetch real_fetch(const RealFetch& r) {
  // The settings are captured by copy, so the function outlives the caller's RealFetch. Each call
  // builds its own request, which lets moved_hosts call it from several threads at once.
  return [r](const std::string& url) {
    core::http::Request req;
    req.url = url;
    req.headers.add("User-Agent", "Mozilla/5.0 (compatible; VekraBot; +" + std::string(vekra_access::BOT_PAGE) + ")");
    req.headers.add("Accept", "text/html");
    req.connect_timeout = r.timeout;
    req.read_timeout = r.timeout;
    req.total_timeout = r.deadline;
    req.max_redirects = r.max_redirects;
    // The body is not wanted: the first byte ends the transfer.
    req.max_body = 1;
    req.truncate = true;
    // A server that trickles its redirects never holds a host past its deadline.
    const double until = core::time::monotonic() + r.deadline;
    // The limit is a point on the monotonic clock, so a change of the system time neither shortens
    // nor stretches it.
    req.cancel = [until] { return core::time::monotonic() > until; };
    // This runs after the fields above are set, so it can override them. It may be called from
    // several threads at once and should change only the request it is given.
    if (r.prepare) r.prepare(req);
    const auto resp = core::http::request(req);
    // A redirect that ends in an error page is no proof of a move, so any status outside 200 to
    // 299 throws and moved_hosts leaves the host out.
    if (resp.status < 200 || resp.status > 299)
      throw core::Error("HTTPError", "HTTP " + std::to_string(resp.status) + " from " + resp.url);
    return resp.url;
  };
}

// ---- suggested searches ----------------------------------------------------------------------

std::vector<std::string> suggest_searches(const std::string& data, const std::string& host,
                                          const std::vector<std::string>& tracked) {
  // Candidates are gathered in order of preference: tracked searches, then archived ones, then
  // prompts. Each later source is read only while there are five entries or fewer, and the last
  // loop trims, removes repeats and stops at six.
  std::vector<std::string> out;
  for (const auto& t : tracked)
    if (!core::text::strip(t).empty()) out.push_back(t);
  // Repeats still count here: six tracked entries of which two are equal read no file, and the
  // result is then five.
  if (out.size() <= 5) {
    // The brand is the first label of the bare host without punctuation, so "acme-shop.test" gives
    // "acmeshop".
    const std::string b = vekra_paths::bare_host(host);
    std::string brand;
    for (char c : b.substr(0, b.find('.')))
      if (alnum(c)) brand += c;
    // Search text -> impressions, in the order first counted.
    std::vector<std::pair<std::string, double>> imp;
    // Maps a search to its index in imp. The vector keeps the order of first appearance, which a
    // map sorted by text would lose and the stable sort below needs for ties.
    std::map<std::string, size_t> at;
    const fs::path d = site_dir(data, "gsc", host);
    std::vector<std::string> months;
    std::error_code ec;
    // The error code form does not throw for a missing folder. The loop then ends with no months.
    for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec))
      if (archive::is_month_name(it->path().filename().string())) months.push_back(it->path().filename().string());
    std::sort(months.begin(), months.end());
    // The names are sorted, so the last three are the latest months and older ones are dropped
    // unread.
    if (months.size() > 3) months.erase(months.begin(), months.end() - 3);
    for (const auto& m : months) {
      try {
        const Json doc = core::json::parse(core::fs::read_text(d / m));
        const Json& rows = core::json::member(doc, "queries");
        if (!rows.is_array()) continue;
        for (const auto& row : rows) {
          // A short row ends the reading of this month, not just of this row. The rows before it
          // stay counted.
          if (!row.is_array() || row.size() < 4) break;
          const std::string key = core::text::lower(core::text::strip(text_of(row[0])));
          const Json& n = row[3];
          double add = 0;
          // An empty or zero count adds 0, yet the search is still entered and can be suggested
          // after those with impressions.
          if (core::json::truthy(n)) {
            if (!n.is_number()) break;
            add = n.get<double>();
          }
          // emplace leaves an existing index alone, so the same search in another row or month
          // adds to its first entry.
          auto [it, fresh] = at.emplace(key, imp.size());
          if (fresh) imp.emplace_back(key, 0);
          imp[it->second].second += add;
        }
      } catch (const std::exception&) {
        // What the file gave before its fault stays counted; the next month is read.
      }
    }
    // Equal sums keep the order in which the searches were first counted.
    std::stable_sort(imp.begin(), imp.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // The cut to 40 comes before the filters below, so brand and one-word searches use up places
    // among the 40.
    if (imp.size() > 40) imp.resize(40);
    size_t taken = 0;
    for (const auto& [q, sum] : imp) {
      if (taken == 6) break;
      if (q.empty()) continue;
      // A brand of one or two characters would turn up by chance inside many searches, so it
      // filters nothing.
      if (brand.size() >= 3) {
        // The search is squeezed like the brand, so "ac me shop sale" becomes "acmeshopsale",
        // contains "acmeshop" and is left out.
        std::string squeezed;
        for (char c : q)
          if (alnum(c)) squeezed += c;
        if (squeezed.find(brand) != std::string::npos) continue;
      }
      if (core::text::split(q).size() < 2) continue;
      out.push_back(q);
      ++taken;
    }
    // The count still includes archive searches that repeat a tracked one, so two tracked and four
    // archived entries keep the prompts file unread even when one is equal.
    if (out.size() <= 5)
      if (auto lines = text_lines(prompts_file(data, host)))
        for (size_t i = 0; i < lines->size() && i < 6; ++i) out.push_back((*lines)[i]);
  }
  std::vector<std::string> result;
  for (const auto& e : out) {
    std::string t = core::text::strip(e);
    if (t.empty() || std::find(result.begin(), result.end(), t) != result.end()) continue;
    result.push_back(std::move(t));
    if (result.size() == 6) break;
  }
  return result;
}

// ---- the market command ------------------------------------------------------------------------

MarketEnv market_env(const std::string& data, bool no_paid, const std::string& dfs, const Fetch& fetch) {
  vekra_market::Setup s;
  s.data_dir = data;
  s.paid.no_paid = no_paid;
  // The field is set only for a non-empty value, so "not given" stays distinct from an empty text.
  if (!dfs.empty()) s.paid.dfs = dfs;
  MarketEnv e;
  e.data = data;
  e.fetch = fetch;
  // Each function that needs the setup holds its own copy, so the returned environment does not
  // depend on this call's locals.
  e.settings = [s](const std::string& host, const Json& put) { return vekra_market::settings(s, host, put); };
  e.latest = [s](const std::string& host) { return vekra_market::latest(s, host); };
  e.estimate = [](long long comps, long long disc, long long searches, double cap) {
    return vekra_market::estimate(comps, disc, searches, cap);
  };
  e.discover = [s](const std::string& host, const Json& a) {
    vekra_market::DiscoverArgs d;
    d.host = host;
    // The keys are read without a check, because market() puts all six into the arguments. Another
    // caller must do the same: reading a missing key of a constant JSON object is undefined.
    for (const auto& x : a["seeds"]) d.seeds.push_back(text_of(x));
    for (const auto& x : a["searches"]) d.searches.push_back(x);
    for (const auto& x : a["skip"]) d.skip.push_back(text_of(x));
    d.n = a["n"].get<long long>();
    d.cap = a["cap"].get<double>();
    d.fresh = a["fresh"].get<bool>();
    return vekra_market::discover(s, d);
  };
  e.run = [s](const std::string& host, const std::vector<std::string>& comps, long long disc,
              const std::vector<Json>& searches, double cap) {
    vekra_market::RunArgs r;
    r.host = host;
    r.comps = comps;
    r.discover = disc;
    r.searches = searches;
    r.cap = cap;
    r.progress = [](const std::string&) {};  // the answer is the only output
    return vekra_market::run(s, r);
  };
  return e;
}

Json market(const MarketEnv& env, const std::string& action, const std::string& host, const std::string& text) {
  // Text that is no JSON object is read as an empty request, so every value takes its default.
  Json req = core::json::try_parse(text);
  if (req.is_discarded() || !req.is_object()) req = Json::object();
  // Gives a copy, and an empty list for a missing key or a value of another type, so callers can
  // loop without a check.
  auto list = [&](const char* key) {
    const Json& v = core::json::member(req, key);
    return v.is_array() ? v : Json::array();
  };
  // Calling an empty std::function would throw bad_function_call. This turns that case into a
  // refusal with a message.
  auto need = [](const auto& f, const char* what) {
    if (!f)
      throw core::ExitRequest(std::string("market ") + what + " is not in this build yet: it needs the market study.");
  };
  if (action == "settings") {
    need(env.settings, "settings");
    env.settings(host, req);
    return env.latest(host);
  }
  if (action == "get") {
    need(env.latest, "get");
    return env.latest(host);
  }
  if (action == "moved") return Json{{"moved", moved_hosts(list("hosts"), env.fetch)}};
  if (action == "pending") {
    const std::string path = pending_file(env.data);
    // The lock covers both the read and the write. Otherwise an entry that audit_after_crawl adds
    // between the two would be lost.
    vekra_paths::DataLock lock(env.data, "audits");
    Json pend = read_pending(path);
    // Without "done" the file is only read, and it is not created. With it the file is written
    // even when the site had no entry.
    if (core::json::truthy(core::json::member(req, "done"))) {
      pend.erase(pending_key(host));
      fs::create_directories(fs::path(path).parent_path());
      core::fs::write_atomic(path, core::json::dumps(pend));
    }
    return Json{{"pending", pend}};
  }
  std::vector<std::string> comps;
  for (const auto& c : list("comps"))
    if (core::json::truthy(c)) comps.push_back(text_of(c));
  long long disc = 5;
  // A missing key means 5, but a key that is present with null or 0 means none. The clamp then
  // keeps the number between 0 and 15, so 40 gives 15 and -3 gives 0.
  if (req.contains("discover")) disc = core::json::truthy(req["discover"]) ? whole(req["discover"], "discover") : 0;
  disc = std::clamp(disc, 0LL, 15LL);
  const Json& cap_v = core::json::member(req, "cap");
  // The default is chosen before the clamp, so a cap of 0 becomes 2.0 and not 0.5, while 0.1
  // becomes 0.5 and 80 becomes 50.
  const double cap = std::clamp(core::json::truthy(cap_v) ? decimal(cap_v, "cap") : 2.0, 0.5, 50.0);
  std::vector<Json> qs;
  // An empty list in the request means no searches at all. Only a missing or null value falls back
  // to the tracked file.
  const bool given = req.contains("searches") && !req["searches"].is_null();
  if (given) {
    for (const auto& q : list("searches")) qs.push_back(q);
  } else if (auto t = core::fs::try_read(tracked_file(env.data, host))) {
    const Json doc = core::json::try_parse(*t);
    if (!doc.is_discarded() && doc.is_object())
      if (const Json& q = core::json::member(doc, "queries"); q.is_array())
        for (const auto& x : q) qs.push_back(x);
  }
  if (action == "estimate") {
    need(env.estimate, "estimate");
    // The price is worked out for a fixed 25 searches, whatever list the request or the tracked
    // file holds.
    return env.estimate(static_cast<long long>(comps.size()), disc, 25, cap);
  }
  if (action == "discover") {
    need(env.discover, "discover");
    // The study gets the bare host, while suggest_searches below gets the host as written, because
    // the site folders are named after that form.
    const std::string h_ = vekra_paths::bare_host(host);
    Json skip = Json::array();
    for (const auto& c : comps) skip.push_back(vekra_paths::bare_host(c));
    for (const auto& o : list("off")) skip.push_back(vekra_paths::bare_host(text_of(o)));
    Json searches = Json::array();
    if (given) {
      for (const auto& q : qs) searches.push_back(q);
    } else {
      std::vector<std::string> tracked;
      for (const auto& q : qs) tracked.push_back(text_of(q));
      for (auto& s : suggest_searches(env.data, host, tracked)) searches.push_back(std::move(s));
    }
    // All six keys must be present, since the discover function of market_env reads them
    // unchecked.
    const Json args = {{"seeds", list("seeds")},
                       {"searches", searches},
                       {"skip", skip},
                       {"n", disc},
                       {"cap", cap},
                       {"fresh", core::json::member(req, "fresh") == true}};
    return env.discover(h_, args);
  }
  if (action == "run") {
    need(env.run, "run");
    return env.run(host, comps, disc, qs, cap);
  }
  // The action is compared exactly, so "Estimate" is unknown. The shared values above are
  // converted first, so a cap that is no number is reported before an unknown action.
  throw core::ExitRequest("unknown: market " + action);
}

// ---- after a scheduled audit crawl --------------------------------------------------------------

void audit_after_crawl(const AuditEnv& env, const Json& sc, const std::string& run, const std::string& runs,
                       Json& last) {
  const Json& given = core::json::member(sc, "audit");
  const Json settings = given.is_object() ? given : Json::object();
  const std::string host = text_of(core::json::member(sc, "host"));
  // Collects a label for each step that gave a result. The same list goes into the pending entry
  // and into the caller's record.
  Json done = Json::array();

  // 1. Core Web Vitals; a refusal (no key stored) is passed over silently.
  try {
    // Only a refusal is passed over. Another error leaves the function here, before the pending
    // entry is written.
    if (!env.cwv) throw core::ExitRequest("the Core Web Vitals are not in this build");
    env.cwv(host);
    done.push_back("Core Web Vitals");
  } catch (const core::ExitRequest&) {
  }

  // 2. A sample crawl of each of the first five competitors, one at a time.
  std::vector<std::string> comps;
  if (const Json& c = core::json::member(settings, "comps"); c.is_array())
    for (const auto& x : c)
      if (comps.size() < 5) comps.push_back(text_of(x));
  const Json& urls = core::json::member(settings, "compUrls");
  const std::string max = core::json::truthy(urls) ? text_of(urls) : "500";
  for (const auto& comp : comps) {
    core::process::Options po;
    po.argv = {env.program, "crawl", "https://" + comp + "/", "--sample", "5", "--rps", "2", "--max", max};
    po.cwd = env.home;
    // Points the child's runs at the folder this function was given.
    po.env["VEKRA_RUNS"] = runs;
    const auto ran = core::process::run(po);
    // A competitor counts as done when the child printed a line starting with "RESULT ". The exit
    // code is not looked at, and the break keeps the name from being added twice.
    for (const auto& line : core::text::splitlines(core::text::valid_utf8(ran.out)))
      if (line.rfind("RESULT ", 0) == 0) {
        done.push_back(comp);
        break;
      }
  }

  // 3. The market study, when asked for and a DataForSEO login is stored.
  const auto login = env.secret ? env.secret("vekra-dataforseo") : std::nullopt;
  if (core::json::truthy(core::json::member(settings, "market")) && login && !login->empty()) {
    // At most 12 names: the five crawled competitors and up to seven secondary ones, which are
    // studied but not crawled.
    Json all = Json::array();
    for (const auto& c : comps) all.push_back(c);
    if (const Json& s = core::json::member(settings, "secondary"); s.is_array())
      for (size_t i = 0; i < s.size() && i < 7; ++i) all.push_back(text_of(s[i]));
    const Json& cap = core::json::member(settings, "cap");
    Json body = Json::object();
    body["comps"] = all;
    // The zero is written out because market() reads a missing "discover" as 5.
    body["discover"] = 0;
    body["cap"] = core::json::truthy(cap) ? decimal(cap, "cap") : 3.0;
    try {
      if (!env.market) throw core::ExitRequest("the market study is not in this build");
      const Json result = env.market(host, core::json::dumps(body));
      const Json& spent = core::json::member(result, "spent");
      // Without a spent amount the label still appears, as "search data ($0.00)".
      done.push_back("search data ($" + two_decimals(core::json::truthy(spent) ? decimal(spent, "spent") : 0) + ")");
    } catch (const core::ExitRequest& e) {
      // Unlike a Core Web Vitals refusal, this one is kept for the caller, cut to 200 characters.
      // The pending entry is still written.
      last["market_error"] = core::text::cut(e.what(), 200);
    }
  }

  // 4. The pending audits file, changed whole under its lock.
  {
    const std::string path = pending_file(env.data);
    vekra_paths::DataLock lock(env.data, "audits");
    fs::create_directories(fs::path(path).parent_path());
    Json pend = read_pending(path);
    // Replaces the site's earlier entry and leaves the other sites alone. The key has the form
    // that the market command erases when the request says "done".
    pend[pending_key(host)] = Json{{"run", run}, {"at", core::time::now()}, {"done", done}};
    core::fs::write_atomic(path, core::json::dumps(pend));
  }
  last["audit"] = done;
}

}  // namespace bridge::audit
