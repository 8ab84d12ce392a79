/*
 * Finds a site's XML Sitemaps, reads them and files the result in the crawl's store. A walk tries
 * the sitemaps robots.txt declares, then the added ones, and guesses addresses only if neither
 * gave an entry; an index is followed one level down. Each sitemap is checked against the robots
 * rules, asked for politely, parsed and handed on as one record, while URL sets go to an optional
 * consumer. Endings such as a spent budget, a stop or a long wait the site asks for travel as
 * exceptions, which read_sitemaps finally turns into settings and notes. The remaining functions
 * read the filed rows back or take addresses from a plain list file.
 */
#include "vekra_crawl/sitemaps.h"

#include <algorithm>

#include "core/fs.h"
#include "core/json.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_access/vekra_access.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/request.h"
#include "vekra_crawl/site.h"
#include "vekra_crawl/sitemap_doc.h"
#include "vekra_crawl/urls.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_crawl {
namespace {

constexpr std::size_t TITLE_WINDOW = 20'000;

// 503 counts both as a refusal and as busy, so it can first lead to the other connection and then
// to a timed retry. 403 is a refusal only and is not asked again after a wait.
bool refusal(int s) { return s == 403 || s == 429 || s == 503; }
bool busy(int s) { return s == 429 || s >= 500; }

// Thrown when the consumer wants no more sets.
struct Abandoned {};
// Thrown by ask when the walk's budget is spent.
struct OutOfTime {};
// Thrown when the site asked to wait longer than the crawl does.
struct WaitAsked {
  // Built by come_back_later in ask, and passed on to the caller as the wait_asked of the walk's
  // end.
  core::Json diagnosis;
};

// "30 minutes", "90 seconds": a span as the notes word it.
std::string span_text(double s) {
  // Minutes are used from 120 seconds up and only for whole ones: 1800 gives "30 minutes", while
  // 60 and 150 stay "60 seconds" and "150 seconds".
  const long long n = std::llround(s);
  if (n >= 120 && n % 60 == 0) return std::to_string(n / 60) + " minutes";
  return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

// What one sitemap's requests came to. Without a body, status is 0 and err0 says why; with one,
// err0 is either empty or "cut", the mark of a download that hit the size limit.
struct Answer {
  int status = 0;
  std::string ctype;
  std::optional<std::string> body;
  std::string err0;
  bool stalled = false;  // no data, too slow, or no connection, in time
};

// The parsed kind and the locs as the sitemap wrote them, not yet normalized: read and give do
// that.
struct Got {
  std::string kind;
  std::vector<std::string> locs;
};

// Drops repeats and keeps the order of first appearance: a, b, a becomes a, b.
template <class T>
std::vector<T> first_places(const std::vector<T>& v) {
  std::vector<T> out;
  std::unordered_set<T> seen;
  for (const T& x : v)
    if (seen.insert(x).second) out.push_back(x);
  return out;
}

// One walk over one site, meant for a single run. It keeps references to the options and the
// consumer, so both must outlive it. The end state is filled in as the walk goes, so that it can
// still be read after run has thrown.
class Walk {
 public:
  Walk(Process& p, const std::string& start, const WalkOptions& o, const UrlSetFn& consumer)
      : p_(p), start_(start), o_(o), consumer_(consumer), t0_(core::time::monotonic()) {}

  const WalkEnd& end() const { return end_; }

  void run() {
    std::string robots_txt;
    // A given text is used even when it is empty; only an absent one makes the walk fetch
    // robots.txt itself.
    if (o_.robots_txt) {
      robots_txt = *o_.robots_txt;
    } else {
      const std::string robots_url = core::url::resolve(start_, "/robots.txt").value_or(start_ + "/robots.txt");
      vekra_robots::HttpClient client(20, o_.prepare);
      client.pool = &p_.pool;
      client.total = ROBOTS_DEADLINE;
      client.stop = o_.stop;
      for (const auto& [k, v] : p_.req.secret.fields) client.secret_headers.push_back(k);
      vekra_robots::FetchOptions fo;
      fo.client = &client;
      fo.stop = o_.stop;
      for (const auto& [k, v] : hdrs(p_.req, start_).fields) fo.headers.emplace_back(k, v);
      robots_txt = vekra_robots::fetch(robots_url, p_.req.ua, fo).setting;
      // This fetch did not go through polite, so the site's clock is set by hand; otherwise the
      // first sitemap request could follow it with no pause.
      std::lock_guard<std::mutex> g(p_.site_clock.lock);
      p_.site_clock.last = core::time::monotonic();
    }
    rob_ = vekra_robots::Robots::from_setting(robots_txt);
    std::vector<std::string> cands;
    // A setting that starts with "unavailable:" yields no declared sitemaps, but the rules built
    // from it still apply to the added and guessed ones.
    if (!robots_txt.starts_with("unavailable:")) cands = first_places(rob_.sitemaps);
    client_alpn_ = p_.tls.alpn;
    bool found = false;
    // The declared sitemaps that stall in a row leave the rest of the list
    // as an index's children do.
    long in_a_row = 0;
    long left = 0;
    for (const std::string& sm : cands) {
      // An address is marked before it is read, so one already met, for example as the child of an
      // earlier index, is skipped and leaves the count of stalls alone.
      if (!seen_.insert(sm).second) continue;
      // Once the limit is reached nothing can reset the count, so the rest is only counted. With a
      // limit of 3, three stalls followed by five new addresses leave 5. A limit of zero or less
      // turns this off.
      if (o_.stalls_in_a_row > 0 && in_a_row >= o_.stalls_in_a_row) {
        ++left;
        continue;
      }
      bool stalled = false;
      // For an index, the flag tells of the index file itself; stalls among its children are
      // counted inside read.
      if (read(sm, "robots.txt", &stalled)) found = true;
      in_a_row = stalled ? in_a_row + 1 : 0;
    }
    // An empty index name stands for the list in robots.txt; read_sitemaps words its note by it.
    if (left > 0) end_.left.push_back({"", in_a_row, left});
    // Added sitemaps are read even when declared ones were found, and they are not subject to the
    // limit on stalls.
    for (const std::string& sm : o_.added) {
      if (!seen_.insert(sm).second) continue;
      if (read(sm, "added")) found = true;
    }
    if (found) return;
    std::vector<std::string> guesses{"/sitemap_index.xml", "/sitemap.xml"};
    guesses.insert(guesses.end(), o_.fallbacks.begin(), o_.fallbacks.end());
    // The first guess that lists anything ends the search.
    for (const std::string& g : first_places(guesses)) {
      const std::string sm = core::url::resolve(start_, g).value_or(g);
      if (!seen_.insert(sm).second) continue;
      if (read(sm, "guessed")) break;
    }
  }

 private:
  // Scales the waits between tries only. The notes print the unscaled seconds, and polite gets the
  // sleep function without the scale.
  void sleep(double s) const { (o_.sleep ? o_.sleep : SleepFn(sleep_seconds))(s * o_.wait_scale); }
  bool stopped() const { return o_.stop && o_.stop(); }
  // The walk's budget is spent: no further request, and the one in flight
  // ends.
  bool out_of_time() {
    // The flag stays set once the budget is spent, so get can turn away later sitemaps, and ask
    // can explain a cancelled request, by reading it without the clock.
    if (!end_.out_of_time && core::time::monotonic() - t0_ >= o_.budget) end_.out_of_time = true;
    return end_.out_of_time;
  }

  // Hands one sitemap's URLs to the consumer as a set. Addresses matching the resource extension
  // pattern are left out before normalizing, and those that do not normalize are dropped. The set
  // may be empty and is still handed over; a consumer returning false ends the walk through
  // Abandoned.
  void give(const std::vector<std::string>& locs) {
    std::unordered_set<std::string> set;
    const Pattern& rx = patterns().resource_ext;
    for (const std::string& u : locs) {
      if (rx.search(u)) continue;
      auto n = normalize(u);
      if (n && !n->empty()) set.insert(std::move(*n));
    }
    if (consumer_ && !consumer_(std::move(set))) throw Abandoned{};
  }

  // Reads one sitemap and, for an index, its children. The result says whether it listed anything
  // at all: an index with children counts as found even if none of them could be read.
  bool read(const std::string& sm, const std::string& source, bool* stalled = nullptr) {
    const std::optional<Got> got = get(sm, source, stalled);
    if (!got) return false;
    if (got->kind == "index") {
      // Children that stall in a row: the rest of the index is left, so a
      // site whose sitemaps hang costs the walk a few idle times, not one
      // for each of its thousands of children.
      long in_a_row = 0;
      long left = 0;
      for (const std::string& raw : got->locs) {
        const std::string child = normalize(raw, sm).value_or(raw);
        if (!seen_.insert(child).second) continue;
        if (!child.starts_with("http://") && !child.starts_with("https://")) continue;
        if (o_.stalls_in_a_row > 0 && in_a_row >= o_.stalls_in_a_row) {
          ++left;
          continue;
        }
        // A flag for this child alone, so a stalled child does not make the index itself look
        // stalled to the caller.
        bool stalled = false;
        const std::optional<Got> cx = get(child, sm, &stalled);
        in_a_row = stalled ? in_a_row + 1 : 0;
        // An index inside an index is fetched and recorded, but its children are not followed,
        // which bounds the depth.
        if (cx && cx->kind != "index") give(cx->locs);
      }
      if (left > 0) end_.left.push_back({sm, in_a_row, left});
    } else if (!got->locs.empty()) {
      give(got->locs);
    }
    return !got->locs.empty();
  }

  // The request that the sitemap, the made-up address and the ALPN trial have in common.
  // Cancelling covers both the user's stop and the budget, so a request in flight ends too. The
  // prepare hook runs last here and sees the finished request; the callers then set their body
  // limits on top.
  core::http::Request request(const std::string& url, bool alpn) {
    Headers extra;
    extra.set("Accept", std::string(ACCEPT_XML));
    core::http::Request r;
    r.url = url;
    for (const auto& [k, v] : hdrs(p_.req, url, extra).fields) r.headers.add(k, v);
    for (const auto& [k, v] : p_.req.secret.fields) r.secret_headers.push_back(k);
    r.connect_timeout = o_.idle;
    r.read_timeout = o_.idle;
    r.total_timeout = o_.deadline;
    r.cancel = [this] { return stopped() || out_of_time(); };
    TlsSetting{alpn}.apply(r);
    r.follow_redirects = true;
    r.max_redirects = 10;
    r.pool = &p_.pool;
    if (o_.prepare) o_.prepare(r);
    return r;
  }

  static std::string wait_text(double w) { return core::text::format_g(w, 6); }

  // Tells whether the site answers even an address that should not exist with status 200 and an
  // HTML page. The result is kept for the whole walk, so the probe is sent at most once, unless
  // polite was stopped, which leaves it undecided. A failed request counts as no.
  bool answers_anything(const std::string& sm) {
    if (every_) return *every_;
    bool answer = false;
    try {
      const std::string made_up =
          core::url::resolve(sm, "/vekra-no-such-sitemap-" + vekra_bodies::sha1_hex(sm).substr(0, 10) + ".xml").value_or("");
      if (!polite(p_.site_clock, o_.rps, o_.sleep, o_.stop)) return false;
      core::http::Request r = request(made_up, client_alpn_);
      // Only the first 400 bytes are judged, so a short, truncated body is enough.
      r.max_body = 4096;
      r.truncate = true;
      const core::http::Response resp = core::http::request(r);
      answer = resp.status == 200 &&
               html_answer(media_type(resp.headers.get("content-type").value_or(""), false),
                           std::string_view(resp.body).substr(0, 400));
    } catch (const std::exception&) {
      answer = false;
    }
    every_ = answer;
    return answer;
  }

  // Gets one sitemap's bytes, with retries. It throws Halted on a stop, OutOfTime when the budget
  // is spent and WaitAsked when the site wants a long pause; any other failure comes back as an
  // Answer without a body.
  Answer ask(const std::string& sm) {
    const int tries = o_.tries;
    // An answer handed on as it came that turned out to be in doubt (its
    // connection out of step) fails the request: it is asked again at once
    // on a new connection with its body taken whole, which the client then
    // hands on only once it stands (asking again on its own until one
    // does). That ask is not one of the tries.
    bool whole = false;
    for (int i = 0; i < tries; ++i) {
      // The last wait serves all further tries: with waits of 5 and 15 and three tries, the bases
      // are 5, 15 and 15. No waits means 0.
      const double base = o_.waits.empty() ? 0 : o_.waits[std::min<std::size_t>(i, o_.waits.size() - 1)];
      if (stopped()) throw Halted("the sitemap reading was stopped");
      if (out_of_time()) throw OutOfTime{};
      if (!polite(p_.site_clock, o_.rps, o_.sleep, o_.stop)) throw Halted("the sitemap reading was stopped");
      // Fresh for each try, so pieces of a broken download never mix with the next one.
      std::string body;
      bool halted = false;
      bool slow = false;
      LowSpeed speed(o_.idle);
      core::http::Response resp;
      try {
        core::http::Request r = request(sm, client_alpn_);
        r.max_body = static_cast<std::size_t>(MAX_SITEMAP);
        r.truncate = true;
        // Replaces the cancel test set by request. Slowness is remembered in a flag because a
        // cancelled request only surfaces as an error, and the handler below must tell a slow
        // server from a stop or a spent budget.
        r.cancel = [&] {
          slow = slow || speed.too_slow();
          return slow || stopped() || out_of_time();
        };
        r.fresh_connect = whole;
        // A head that trickles in is as slow as a body that does: both are
        // judged as one, the silence between them left out. The body read
        // whole is not judged: it is asked for after a first read went
        // wrong, and its bytes are not counted.
        if (!whole) {
          r.on_head_bytes = [&](std::size_t n) { speed.got(n); };
          r.on_head = [&](int, const core::http::Headers&) { speed.body_begins(); };
          r.on_data = [&](std::string_view piece) {
            if (stopped()) {
              halted = true;
              return false;
            }
            speed.got(piece.size());
            if (speed.too_slow()) {
              slow = true;
              return false;
            }
            body.append(piece);
            return true;
          };
        }
        resp = core::http::request(r);
        if (whole) body = std::move(resp.body);
      } catch (const core::Error& e) {
        // The order of these tests matters: a stop made here also looks like a request error, so
        // it is ruled out before anything is retried or reported.
        if (halted || stopped()) throw Halted("the sitemap reading was stopped");
        if (!whole && e.kind() == core::http::kind::kProtocolError) {
          whole = true;
          // Cancels out the loop's increment, so the extra ask uses up no try. The flag stays set
          // for the rest of this call, which limits this to one.
          --i;
          continue;
        }
        if (slow)
          return {0, "", std::nullopt,
                  "too slow: " + core::text::group_thousands(static_cast<int64_t>(speed.total())) +
                      " bytes in all, less than " + core::text::group_thousands(static_cast<int64_t>(LOW_SPEED)) +
                      " bytes a second; given up, not asked again",
                  true};
        if (end_.out_of_time) throw OutOfTime{};
        // A sitemap that stalled once its connection was made is given up
        // at once: asking again only waits as long again.
        if (e.kind() == core::http::kind::kReadTimeout)
          return {0, "", std::nullopt, e.kind() + ": " + core::text::cut(e.what(), 120) + "; not asked again", true};
        std::string msg = e.what();
        // Gives certificate errors one common prefix, so that the test below recognizes them all
        // and gives up without another try.
        if (e.kind() == core::http::kind::kCertificateError && msg.find("CERTIFICATE_VERIFY_FAILED") == std::string::npos)
          msg = "CERTIFICATE_VERIFY_FAILED: " + msg;
        if (i == tries - 1 || msg.find("CERTIFICATE_VERIFY_FAILED") != std::string::npos) {
          std::string f = e.kind() + ": " + core::text::cut(msg, 120);
          if (i > 0) f += " (" + std::to_string(i + 1) + " tries)";
          // A connection timeout is retried like other errors, but if it is what ends the tries it
          // counts as a stall for the caller's count in a row.
          return {0, "", std::nullopt, f, e.kind() == core::http::kind::kConnectTimeout};
        }
        core::out::info("XML Sitemap " + sm + ": no answer (" + e.kind() + "), asked again in " + wait_text(base) + " s");
        sleep(base);
        continue;
      }
      const int status = resp.status;
      const std::string ctype = media_type(resp.headers.get("content-type").value_or(""), false);
      // Only the crawled site itself can end the walk this way; with a host set, a sitemap on
      // another site goes on to the ordinary retries.
      if ((busy(status) || refusal(status)) && (p_.req.host.empty() || same_site(sm, p_.req.host)))
        if (const auto later = asked_wait(resp.headers, core::time::now()); later && *later > RETRY_AFTER_WAIT_MAX) {
          const std::string host = p_.req.host.empty() ? core::url::hostname(sm) : p_.req.host;
          core::Json d = vekra_access::diagnose(status, {}, "", p_.req.name).value_or(core::Json::object());
          throw WaitAsked{come_back_later(std::move(d), host, status, *later, core::time::now())};
        }
      // Tried once per process, since the tried flag is never cleared here. The setting belongs to
      // the process, so a switch also holds for the crawl that follows; if the trial is refused or
      // fails, ALPN is put back on.
      if (refusal(status) && p_.tls.alpn && !p_.tls.tried && !p_.req.host.empty() && same_site(sm, p_.req.host)) {
        p_.tls.alpn = false;
        p_.tls.tried = true;
        bool switched = false;
        try {
          core::http::Request r = request(sm, false);
          r.max_body = 4096;
          r.truncate = true;
          switched = !refusal(core::http::request(r).status);
        } catch (const std::exception&) {
          switched = false;
        }
        if (switched) {
          client_alpn_ = false;
          if (p_.tls.on_switch)
            p_.tls.on_switch("the XML Sitemap " + sm + " was refused (" + std::to_string(status) +
                             ") on Vekra's usual connection (TLS ALPN http/1.1) and answered on one with no "
                             "ALPN: the crawl goes on that way");
          // The trial kept at most 4096 bytes, so the sitemap is asked for again in full over the
          // connection that worked.
          continue;
        }
        p_.tls.alpn = true;
      }
      if (busy(status) && i < tries - 1) {
        double w = base;
        // A numeric Retry-After can lengthen the wait but not shorten it, and is capped: with a
        // base of 5, a header of 2 still waits 5 seconds. Any other form leaves the base.
        if (auto ra = resp.headers.get("retry-after"))
          if (auto r = core::text::parse_number(*ra)) w = std::max(w, std::min(RETRY_AFTER_WAIT_MAX, *r));
        core::out::info("XML Sitemap " + sm + ": the server answered " + std::to_string(status) + ", asked again in " +
                        wait_text(w) + " s");
        sleep(w);
        continue;
      }
      const bool page = status == 200 && html_answer(ctype, std::string_view(body).substr(0, 400));
      // The probe is sent only while tries remain. If any address gets a page, asking again is
      // pointless, so the page is returned at once and get words the error.
      if (page && i < tries - 1 && answers_anything(sm)) {
        core::out::info("XML Sitemap " + sm +
                        ": a web page, as for any address of this site (a made-up one too): no sitemap there");
        return {status, ctype, std::move(body), ""};
      }
      if (page && i < tries - 1) {
        // Grows with each try, 10 seconds and then 20, unless the configured wait is longer.
        const double w = std::max(base, 10.0 * (i + 1));
        core::out::info("XML Sitemap " + sm + ": the server sent a web page, not a sitemap; asked again in " +
                        wait_text(w) + " s, as a busy server sometimes does");
        sleep(w);
        continue;
      }
      return {status, ctype, std::move(body), resp.truncated ? "cut" : ""};
    }
    return {0, "", std::nullopt, "no answer"};
  }

  // Words the error for an HTML page sent in place of a sitemap, with its title if one is found.
  std::string page_text(const std::string& ctype, const std::string& body) const {
    static const core::regex::Regex title_rx(R"(<title[^>]*>(.*?)</title>)",
                                             core::regex::IGNORECASE | core::regex::DOTALL);
    static const core::regex::Regex blanks(R"(\s+)");
    // Cutting at a byte count can split a multi-byte character, so the window is made valid UTF-8
    // before the search.
    const std::string window = core::text::valid_utf8(std::string_view(body).substr(0, TITLE_WINDOW));
    std::string title;
    if (auto m = title_rx.search(window)) title = core::text::cut(core::text::strip(blanks.sub(m->view(1), " ")), 80);
    std::string err = "an HTML page";
    if (!title.empty()) err += " titled \xE2\x80\x9C" + title + "\xE2\x80\x9D";
    err += " (" + (ctype.empty() ? std::string("no content type") : ctype) + ", " +
           core::text::group_thousands(static_cast<int64_t>(body.size())) + " bytes) instead of a sitemap, " +
           std::to_string(o_.tries) + " tries";
    return err;
  }

  void record(SitemapRecord r) const {
    if (o_.record) o_.record(r);
  }

  // `stalled`, when given, tells whether the sitemap stalled.
  std::optional<Got> get(const std::string& sm, const std::string& source, bool* stalled = nullptr) {
    // Sitemaps that were declared, added or listed count as unread; a guess does not, as nothing
    // said it exists.
    if (end_.out_of_time) {
      if (source != "guessed") ++end_.unread;
      return std::nullopt;
    }
    if (!rob_.allowed(sm, p_.req.token)) {
      // When robots.txt disallows everything, no record is made for each sitemap; otherwise the
      // refusal is filed so that the gap can be explained.
      if (source != "guessed" && !rob_.disallow_all) {
        SitemapRecord r;
        r.sm = sm;
        r.error = "disallowed by robots.txt for " + p_.req.name + ", not fetched";
        r.source = source;
        record(std::move(r));
      }
      return std::nullopt;
    }
    Answer a;
    try {
      a = ask(sm);
    } catch (const OutOfTime&) {
      // Cut by the walk's budget: not read, and nothing is filed for it.
      if (source != "guessed") ++end_.unread;
      return std::nullopt;
    }
    // The earlier returns leave the caller's flag as it was, so a disallowed or unread sitemap
    // does not count as a stall.
    if (stalled) *stalled = a.stalled;
    if (!a.body) {
      if (source != "guessed") {
        SitemapRecord r;
        r.sm = sm;
        r.error = a.err0;
        r.source = source;
        record(std::move(r));
      }
      return std::nullopt;
    }
    const std::string& body = *a.body;
    ParsedSitemap parsed;
    if (a.status == 200) {
      parsed = parse_sitemap(body, sm);
    } else {
      // The body of any other status is measured but not parsed, so its kind and locs stay empty.
      parsed.bytes = unpacked_size(body);
    }
    std::string err = parsed.err;
    // For a page, naming what came instead tells more than the parser's complaint, so it replaces
    // it.
    if (a.status == 200 && parsed.locs.empty() && html_answer(a.ctype, body)) err = page_text(a.ctype, body);
    // A guess that is not a real sitemap leaves no record, so it never shows up as a failure.
    if (source == "guessed" && !(a.status == 200 && (parsed.kind == "urlset" || parsed.kind == "index")))
      return std::nullopt;
    if (a.status != 200) err = "status " + std::to_string(a.status) + (busy(a.status) ? " after 3 tries" : "");
    // A download, or a gzip file's unpacked form, cut at the size limit is
    // said to be too large, never malformed (the cut broke its XML) and
    // never silently: only what came before the cut was read.
    const bool too_large =
        a.err0 == "cut" || (a.status == 200 && parsed.bytes >= static_cast<std::size_t>(MAX_SITEMAP));
    // Replaces only an empty error or one the cut may have caused; a status error or an HTML page
    // keeps its own wording.
    if (too_large && (err.empty() || err.starts_with("not well-formed")))
      err = "larger than the 50 MB a sitemap may have: only the part before the limit was read";
    SitemapRecord r;
    r.sm = sm;
    r.status = a.status;
    r.ctype = a.ctype;
    // The unpacked size; a body that does not unpack counts its own bytes.
    r.size = static_cast<long long>(parsed.bytes);
    r.kind = parsed.kind.empty() ? "unknown" : parsed.kind;
    // An index's locs are sitemaps, not pages, so they are kept out of the entries; their number
    // is still recorded in n below.
    if (parsed.kind != "index") {
      r.locs.reserve(parsed.locs.size());
      for (const std::string& u : parsed.locs) r.locs.push_back(normalize(u).value_or(u));
    }
    r.error = err;
    r.source = source;
    r.n = static_cast<long long>(parsed.locs.size());
    r.lastmods = std::move(parsed.mods);
    if (parsed.declares_entities) r.entity_locs = std::move(parsed.entity_locs);
    record(std::move(r));
    a.body.reset();
    // The kind and locs are moved out last, because the record above still needed them.
    return Got{std::move(parsed.kind), std::move(parsed.locs)};
  }

  Process& p_;
  std::string start_;
  const WalkOptions& o_;
  const UrlSetFn& consumer_;
  vekra_robots::Robots rob_;
  // Shared by declared, added, child and guessed sitemaps, so no address is read twice in one
  // walk.
  std::unordered_set<std::string> seen_;
  // Empty until answers_anything has reached a verdict.
  std::optional<bool> every_;
  bool client_alpn_ = true;
  double t0_;
  WalkEnd end_;
};

}  // namespace

// Runs one walk and returns how it ended. A refusing consumer and a long wait asked by the site
// are normal ends; Halted and other errors pass through to the caller.
WalkEnd sitemap_urls(Process& p, const std::string& start, const WalkOptions& options, const UrlSetFn& consumer) {
  Walk w(p, start, options, consumer);
  WalkEnd end;
  try {
    w.run();
    end = w.end();
  } catch (const Abandoned&) {
    // The consumer asked for no more: the walk ends here.
    end = w.end();
  } catch (const WaitAsked& e) {
    end = w.end();
    end.wait_asked = e.diagnosis;
  }
  return end;
}

// Files one record in three tables: a row for the sitemap, one for each listed URL and one for
// each lastmod. Entity locs are stored as JSON, or as null when the record has none.
void record_sitemap(Store& st, const SitemapRecord& r) {
  std::optional<std::string> entity_locs;
  if (r.entity_locs) entity_locs = core::json::dumps_compact(core::Json(*r.entity_locs));
  st.write("INSERT OR REPLACE INTO sitemaps(url, status, content_type, size, kind, n_urls, error, source, entity_locs) "
           "VALUES(?,?,?,?,?,?,?,?,?)",
           r.sm, r.status, r.ctype, r.size, r.kind, r.n ? *r.n : static_cast<long long>(r.locs.size()), r.error,
           r.source, entity_locs);
  {
    auto s = st.db.prepare_cached("INSERT INTO sitemap_entries VALUES(?,?)");
    for (const std::string& u : r.locs) {
      s->bind_all(r.sm, u);
      s->run();
      // Makes the same prepared statement ready for the next row's values.
      s->reset();
    }
  }
  auto s = st.db.prepare_cached("INSERT INTO sitemap_lastmod VALUES(?,?,?)");
  for (const auto& [u, m] : r.lastmods) {
    s->bind_all(r.sm, u, m);
    s->run();
    s->reset();
  }
}

// Clears the previous reading, walks the sitemaps and files everything. Stops and errors do not
// escape the walk but end up in the settings; only a long wait asked by the site is returned, for
// the caller to act on.
std::optional<core::Json> read_sitemaps(Store& st, Process& p, const std::string& start, const SitemapStep& step) {
  st.write("DELETE FROM sitemaps");
  st.write("DELETE FROM sitemap_entries");
  st.write("DELETE FROM sitemap_lastmod");
  st.write("DELETE FROM settings WHERE key IN ('sitemaps_not_read', 'sitemap_error')");
  std::optional<core::Json> wait_asked;
  try {
    WalkOptions o;
    o.record = [&st](const SitemapRecord& r) { record_sitemap(st, r); };
    // A missing setting becomes an empty text, so a walk started here does not fetch robots.txt.
    o.robots_txt = st.setting("robots_txt").value_or("");
    o.rps = step.rps;
    o.stop = step.stop;
    o.added = p.opts.sitemaps;
    o.fallbacks = p.opts.sitemap_fallbacks;
    o.prepare = step.prepare;
    o.sleep = step.sleep;
    o.idle = step.idle;
    o.deadline = step.deadline;
    o.budget = step.budget;
    o.wait_scale = step.wait_scale;
    // No consumer is given: the URLs reach the store through the record hook alone, and
    // sitemap_listed can read them from there.
    const WalkEnd end = sitemap_urls(p, start, o);
    if (end.wait_asked) {
      wait_asked = end.wait_asked;
      const core::Json& ev = (*wait_asked)["evidence"];
      st.setting("sitemaps_not_read", "the crawl was stopped by the site while its sitemaps were read: " +
                                          (ev.is_string() ? ev.get<std::string>() : std::string()));
    } else if (end.out_of_time || !end.left.empty()) {
      auto sitemaps = [](long n) { return std::to_string(n) + " sitemap" + (n == 1 ? "" : "s"); };
      std::vector<std::string> parts;
      if (end.out_of_time)
        parts.push_back("the sitemap reading stopped at its limit of " + span_text(step.budget) + ": " +
                        sitemaps(end.unread) + " found were not read");
      for (const auto& cut : end.left)
        parts.push_back(cut.index.empty()
                            ? "the sitemap reading left the sitemaps robots.txt declares after " +
                                  sitemaps(cut.stalled) + " of them in a row stalled: " + sitemaps(cut.left) +
                                  " more were not read"
                            : "the sitemap reading left the index " + cut.index + " after " + sitemaps(cut.stalled) +
                                  " of it in a row stalled: " + sitemaps(cut.left) + " it lists were not read");
      const std::string text = core::text::join(parts, "; ") + ", and the crawl goes on with the URLs of those read";
      st.setting("sitemaps_not_read", text);
      // Both kinds of part begin with "the", so replacing the first letter with a capital turns
      // the stored text into a sentence.
      core::out::tag("NOTE", {"sitemap", "T" + text.substr(1) + "."});
    }
  } catch (const Halted&) {
    st.setting("sitemaps_not_read", "the crawl was stopped by the user while its sitemaps were read");
  } catch (const std::exception& e) {
    st.setting("sitemap_error", e.what());
  }
  // Placed after the handlers, so what was read before a stop or an error is kept as well.
  st.commit();
  std::set<std::string> own;
  // Without a set from the caller, a local one is used, and repeats are suppressed within this
  // call only.
  sitemap_notice(st, step.said ? *step.said : own);
  return wait_asked;
}

// Announces each sitemap that failed and gave no URLs, once per address: said is both read and
// extended, so a later call with the same set stays silent about it. Guesses and indexes are left
// out.
void sitemap_notice(Store& st, std::set<std::string>& said) {
  const auto rows = st.db.query(
      "SELECT url, error FROM sitemaps WHERE source<>'guessed' AND error<>'' AND kind<>'index' AND "
      "(n_urls IS NULL OR n_urls=0)");
  for (const auto& row : rows) {
    const auto* url = std::get_if<std::string>(&row[0]);
    const auto* err = std::get_if<std::string>(&row[1]);
    if (!url || !err || !said.insert(*url).second) continue;
    core::out::tag("NOTE", {"sitemap", "The XML Sitemap " + *url + " could not be read: " + *err +
                                           ". Its URLs were not added; this crawl has only the pages that links reach."});
  }
}

// Passes the stored page URLs to fn, sorted as stored. DISTINCT compares the stored text, so two
// spellings that normalize alike reach fn twice. The query is still open while fn runs, so fn
// should not change the entries table.
void sitemap_listed(Store& st, const std::function<void(const std::string&)>& fn) {
  auto s = st.db.prepare("SELECT DISTINCT url FROM sitemap_entries ORDER BY url");
  const Pattern& rx = patterns().resource_ext;
  while (s.step()) {
    const std::string x = s.text(0);
    if (!x.starts_with("http://") && !x.starts_with("https://")) continue;
    const auto u = normalize(x);
    if (u && !u->empty() && !rx.search(*u)) fn(*u);
  }
}

// Takes the first http or https address of each line, in file order and without repeats; lines
// with none are passed over. Addresses are returned as written, not normalized.
std::vector<std::string> list_urls(const std::string& path, bool skip_first) {
  // Stopping at commas, semicolons, quotes and angle brackets lets this pick an address out of a
  // CSV row or markup, but an address that contains one of them is cut there.
  static const core::regex::Regex address(R"(https?://[^\s,;\t"'<>]+)");
  std::string text = core::fs::read_file(path);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  text = core::text::valid_utf8(text);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  std::size_t at = 0;
  // The index counts physical lines, blank ones included, so skip_first drops the file's first
  // line whatever it holds. Equality in the bound admits an empty last line, where the search
  // finds no line end and the loop breaks.
  for (long n = 0; at <= text.size(); ++n) {
    std::size_t end = text.find_first_of("\r\n", at);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    const std::string_view line = std::string_view(text).substr(at, stop - at);
    if (!(skip_first && n == 0))
      if (auto m = address.search(line))
        if (seen.insert(m->group()).second) out.push_back(m->group());
    if (end == std::string::npos) break;
    at = end + 1;
    // Treats CR LF as one line end: in "a\r\nb" the CR is at 1 and the next line starts at 3. A
    // lone CR or LF ends a line too.
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return out;
}

}  // namespace vekra_crawl
