// The http variant, site file and Accept-Language probes.
#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_set>

#include "core/errors.h"
#include "core/html.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/probes.h"
#include "vekra_crawl/request.h"
#include "vekra_crawl/site.h"
#include "vekra_crawl/urls.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_crawl {
namespace {

using core::sqlite::BlobRef;

constexpr const char* HTTP_PURPOSE = "http variant of the start URL";
constexpr std::size_t LANG_TEXT_MAX = 262'144;

Headers with(const std::string& name, const std::string& value) {
  Headers h;
  if (!name.empty()) h.set(name, value);
  return h;
}

// Standard reference resolution; the reference itself when either does not
// split.
std::string resolved(const std::string& base, const std::string& ref) {
  return core::url::resolve(base, ref).value_or(ref);
}

// Every download of a probe stops at its cap (decoded bytes); a cut body
// is no failure.
SiteGetOptions capped(std::size_t cap, const ProbeContext& cx) {
  SiteGetOptions o;
  o.max_body = cap;
  o.truncate = true;
  o.prepare = cx.prepare;
  return o;
}

struct LangAnswer {
  int status = 0;
  std::string location;
  std::string ctype;
  std::string body;
};

}  // namespace

void probe_http(Store& st, const std::string& start, ProbeContext& cx) {
  if (!start.starts_with("https://")) return;
  const std::string url = "http://" + start.substr(8);
  if (!polite(cx.p.site_clock, cx.rps, cx.sleep, cx.stop)) return;
  try {
    // The body is not kept: reading stops early.
    const Resp a = site_get(cx.p, url, hdrs(cx.p.req, url, with("Accept", std::string(ACCEPT_HTML))),
                            SITE_GET_TIMEOUT, false, capped(PROBE_BODY_MAX, cx));
    std::optional<std::string> to;
    if (a.is_redirect) to = normalize(a.headers.get("location").value_or(""), url);
    st.write("INSERT INTO probes(url, status, redirect_to, purpose) VALUES(?,?,?,?)", url, a.status_code, to,
             HTTP_PURPOSE);
  } catch (const std::exception& e) {
    st.write("INSERT INTO probes(url, status, redirect_to, purpose) VALUES(?,?,?,?)", url, 0, "",
             std::string(HTTP_PURPOSE) + ", failed: " + core::kind_of(e));
  }
}

namespace {

// The address of a site file of PROBES.
std::string probe_url(const std::string& start, const Probe& probe) {
  return probe.path.empty() ? start : resolved(start, std::string(probe.path));
}

// What one site file's request gave: its answer, or the kind of its failure;
// nothing when it was not asked (robots.txt disallows it, or the crawl
// stopped while it waited for its turn).
struct ProbeGot {
  bool disallowed = false;
  std::optional<Resp> answer;
  std::string failed;
};

ProbeGot ask_probe(const std::string& start, const Probe& probe, const vekra_robots::Robots& rp, ProbeContext& cx,
                   bool settle_later, bool own_connection) {
  ProbeGot got;
  const std::string url = probe_url(start, probe);
  if (!rp.allowed(url, cx.p.req.token)) {
    got.disallowed = true;
    return got;
  }
  if (!polite(cx.p.site_clock, cx.rps, cx.sleep, cx.stop)) return got;
  try {
    SiteGetOptions options = capped(PROBE_BODY_MAX, cx);
    options.settle_later = settle_later;
    options.own_connection = own_connection;
    got.answer = site_get(
        cx.p, url, hdrs(cx.p.req, url, probe.accept.empty() ? Headers{} : with("Accept", std::string(probe.accept))),
        SITE_GET_TIMEOUT, true, options);
  } catch (const std::exception& e) {
    got.failed = core::kind_of(e);
  }
  return got;
}

// The row of one site file; the number of its answer when it came on a
// kept connection and is settled later (0: none).
long write_probe(Store& st, const std::string& start, const Probe& probe, const ProbeGot& got) {
  const std::string purpose(probe.purpose);
  const std::string url = probe_url(start, probe);
  if (got.disallowed) {
    st.write("INSERT INTO probes(url, status, purpose) VALUES(?,?,?)", url, -1, purpose + ", disallowed by robots.txt");
    return 0;
  }
  if (!got.failed.empty()) {
    st.write("INSERT INTO probes(url, status, purpose) VALUES(?,?,?)", url, 0, purpose + ", failed: " + got.failed);
    return 0;
  }
  if (!got.answer) return 0;
  const Resp& a = *got.answer;
  const std::string final_url = a.url.empty() ? url : a.url;
  st.write("INSERT INTO probes VALUES(?,?,?,?,?,?)", url, a.status_code, final_url != url ? final_url : std::string(),
           purpose, media_type(a.headers.get("content-type").value_or("")),
           BlobRef{std::string_view(a.content).substr(0, PROBE_BODY_MAX)});
  return a.answer;
}

long probe_file(Store& st, const std::string& start, const Probe& probe, const vekra_robots::Robots& rp,
                ProbeContext& cx, bool settle_later) {
  return write_probe(st, start, probe, ask_probe(start, probe, rp, cx, settle_later, false));
}

}  // namespace

ProbeAnswers probe_files(Store& st, const std::string& start, const vekra_robots::Robots& rp, ProbeContext& cx) {
  ProbeAnswers given;
  // The first rides robots.txt's connection, and its answer tells the
  // protocol. Over HTTP/2 the rest follow it there, where they multiplex;
  // each answer is handed on at once and settled as the pages' are.
  std::size_t next = 0;
  bool multiplexed = true;
  while (next < PROBES.size() && !(cx.stop && cx.stop())) {
    const ProbeGot got = ask_probe(start, PROBES[next], rp, cx, true, false);
    if (const long answer = write_probe(st, start, PROBES[next], got)) given.emplace_back(answer, next);
    ++next;
    if (got.answer) {
      multiplexed = got.answer->http_version == "2";
      break;
    }
  }
  if (multiplexed) {
    for (; next < PROBES.size() && !(cx.stop && cx.stop()); ++next)
      if (const long answer = probe_file(st, start, PROBES[next], rp, cx, true)) given.emplace_back(answer, next);
    return given;
  }
  // Over HTTP/1.x one kept connection carries one request at a time, so a
  // server slow to answer would hold the pages back by all of them in a
  // row: the rest are asked side by side, each in its turn of the pace on a
  // connection of its own (its answer its connection's first, so it
  // stands), as connections opened at once would ask them. The rows are
  // written in their order once all have come.
  std::vector<ProbeGot> got(PROBES.size());
  {
    std::vector<std::thread> asking;
    for (std::size_t i = next; i < PROBES.size(); ++i)
      asking.emplace_back([&, i] {
        if (!(cx.stop && cx.stop())) got[i] = ask_probe(start, PROBES[i], rp, cx, false, true);
      });
    for (std::thread& t : asking) t.join();
  }
  for (std::size_t i = next; i < PROBES.size(); ++i) write_probe(st, start, PROBES[i], got[i]);
  return given;
}

void probe_files_again(Store& st, const std::string& start, const vekra_robots::Robots& rp, ProbeContext& cx,
                       const std::vector<std::size_t>& which) {
  for (const std::size_t i : which) {
    const Probe& probe = PROBES.at(i);
    const std::string purpose(probe.purpose);
    const std::string url = probe_url(start, probe);
    st.write("DELETE FROM probes WHERE url=? AND (purpose=? OR purpose LIKE ?)", url, purpose, purpose + ", %");
    probe_file(st, start, probe, rp, cx, false);
  }
}

void probe_languages(Store& st, const std::string& start, const vekra_robots::Robots& rp, ProbeContext& cx) {
  Process& p = cx.p;
  auto get = [&](const std::string& u, const std::string& lang) {
    polite(p.site_clock, cx.rps, cx.sleep);
    LangAnswer out;
    try {
      Resp a = site_get(p, u, hdrs(p.req, u, lang.empty() ? Headers{} : with("Accept-Language", lang)),
                        SITE_GET_TIMEOUT, false, capped(LANG_BODY_MAX, cx));
      out.status = a.status_code;
      out.location = a.headers.get("location").value_or("");
      out.ctype = media_type(a.headers.get("content-type").value_or(""));
      out.body = a.content.substr(0, LANG_BODY_MAX);
    } catch (const std::exception& e) {
      out = LangAnswer{0, "", "failed: " + core::kind_of(e), ""};
    }
    return out;
  };

  const std::string home = normalize(start).value_or(start);
  if (!rp.allowed(home, p.req.token)) {
    st.setting("accept_language", "not tested: robots.txt disallows the home page");
    return;
  }
  const LangAnswer first = get(home, "");
  std::string text;
  if (first.status == 200) {
    text = first.body;
  } else if (!first.location.empty()) {
    const auto target = core::url::resolve(home, first.location);
    if (target && rp.allowed(*target, p.req.token)) {
      polite(p.site_clock, cx.rps, cx.sleep);
      try {
        text = site_get(p, *target, hdrs(p.req, *target), SITE_GET_TIMEOUT, true, capped(LANG_TEXT_MAX, cx))
                   .content.substr(0, LANG_TEXT_MAX);
      } catch (const std::exception&) {
        text.clear();
      }
    }
  }
  text = core::text::valid_utf8(text);

  // The alternates from the parsed page's own attributes: text inside an
  // attribute's value (an hreflang that reads ' href="..."') is no link.
  std::vector<std::pair<std::string, std::string>> alternates;
  std::optional<core::html::Document> doc;
  try {
    if (!text.empty()) doc.emplace(core::html::Document::html(text));
  } catch (const core::Error&) {
    doc.reset();
  }
  if (doc)
    for (const core::html::Node& link : doc->xpath("//link[@hreflang and @href]")) {
      // An alternate by its rel, or by the word in any of its values, as
      // pages that misspell rel still mean.
      bool alternate = false;
      for (const auto& [name, value] : link.attributes())
        alternate = alternate || core::text::lower(value).find("alternate") != std::string::npos;
      const std::vector<std::string> words = core::text::split(link.get("hreflang").value_or(""));
      const std::string lang = words.empty() ? "" : words[0];
      const std::string raw = core::text::strip(link.get("href").value_or(""));
      if (!alternate || lang.empty() || raw.empty()) continue;
      alternates.emplace_back(lang, normalize(raw, home).value_or(raw));
    }

  std::vector<std::string> langs;
  for (const auto& [lang, target] : alternates) {
    if (core::text::lower(lang) == "x-default") continue;
    std::string l = lang;
    std::replace(l.begin(), l.end(), '_', '-');
    if (std::find(langs.begin(), langs.end(), l) == langs.end()) langs.push_back(l);
    if (langs.size() == static_cast<std::size_t>(LANG_MAX)) break;
  }
  if (langs.empty()) {
    st.setting("accept_language", "not tested: the home page carries no hreflang");
    return;
  }
  std::vector<std::string> pages{home};
  for (const auto& [lang, target] : alternates) {
    if (pages.size() == static_cast<std::size_t>(LANG_PAGES)) break;
    if (target.empty() || !same_site(target, p.req.host)) continue;
    if (std::find(pages.begin(), pages.end(), target) == pages.end()) pages.push_back(target);
  }

  st.write(std::string(vekra_crawldb::PROBES));
  st.write("DELETE FROM probes WHERE purpose LIKE 'accept-language%'");
  long rows = 0;
  for (const std::string& page : pages) {
    if (!rp.allowed(page, p.req.token)) continue;
    std::vector<std::string> asks{""};
    asks.insert(asks.end(), langs.begin(), langs.end());
    for (const std::string& lang : asks) {
      const LangAnswer a = page == home && lang.empty() ? first : get(page, lang);
      st.write("INSERT INTO probes VALUES(?,?,?,?,?,?)", page, a.status,
               a.location.empty() ? std::string() : resolved(page, a.location),
               "accept-language " + (lang.empty() ? std::string("none") : lang), a.ctype, BlobRef{a.body});
      ++rows;
    }
  }
  st.setting("accept_language", std::to_string(pages.size()) + " pages in " + std::to_string(langs.size()) +
                                    " languages and with none: " + std::to_string(rows) + " requests");
  st.commit();
  core::out::info("Accept-Language: " + std::to_string(pages.size()) + " pages asked in " +
                  std::to_string(langs.size()) + " languages and with none");
}

}  // namespace vekra_crawl
