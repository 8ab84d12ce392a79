// The per-URL worker: the robots test, the fetch and its outcome with the
// retry budget, and the storing of a fetched page.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/errors.h"
#include "core/html_memory.h"
#include "core/http.h"
#include "core/json.h"
#include "core/out.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/charset.h"
#include "vekra_crawl/extract.h"
#include "vekra_crawl/html.h"
#include "vekra_crawl/compare.h"
#include "vekra_crawl/run.h"
#include "vekra_crawl/urls.h"
#include "vekra_crawl/request.h"
#include "vekra_platforms/vekra_platforms.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_crawl {
namespace {

std::string sha1_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string error_name(const std::exception& e) {
  if (auto* ce = dynamic_cast<const core::Error*>(&e)) return ce->kind();
  return core::kind_of(e);
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Pages at least this large are parsed off the loop's thread, so that the
// pace's timers and the other transfers do not wait for the parse.
constexpr std::size_t PARSE_ASIDE_BYTES = std::size_t{256} << 10;
// The memory of the pages parsed aside at once, as parse_cost counts it.
// Each worker may bring a large page: past this, a page waits until the
// earlier ones are parsed, and a page costing more is parsed alone.
constexpr std::size_t PARSE_ASIDE_BUDGET = std::size_t{256} << 20;

// What the parse of a page holds while it runs: the body's copy and its
// tree, some 128 bytes a tag (an element node, with a text node beside most
// of them), at most the bound of one tree's memory (core/html_memory.h).
// A page of small elements takes dozens of times its bytes, one of long
// texts little more than them: the tags tell them apart, the bytes do not.
std::size_t parse_cost(std::string_view body) {
  std::size_t tags = 0;
  for (const char *p = body.data(), *end = body.data() + body.size();
       (p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
    ++tags;
  return body.size() + std::min(tags * 128, core::html::tree_memory_bound());
}

bool is_html_type(std::string_view ctype) {
  for (auto t : HTML_TYPES)
    if (starts(ctype, t)) return true;
  return false;
}

bool stores_body(std::string_view ctype) {
  for (std::string_view t : {"text/", "application/xhtml", "application/xml", "application/json",
                             "application/javascript", "application/ld+json"})
    if (starts(ctype, t)) return true;
  return false;
}

std::string netloc(const std::string& u) {
  auto parts = core::url::split(u);
  if (!parts) return "";
  std::string n = parts->has_userinfo ? parts->userinfo + "@" : "";
  n += parts->host;
  if (parts->has_port) n += ":" + parts->port;
  return n;
}

// The host and port of a URL as it names them ("127.0.0.1:8080").
std::string host_port(const std::string& u) {
  auto parts = core::url::split(u);
  if (!parts) return u;
  return parts->has_port ? parts->host + ":" + parts->port : parts->host;
}

// A @DIFF field: white-space runs as one space, trimmed, 200 characters;
// null, "" and 0 give the empty field.
std::string diff_field(const core::Json& v) {
  if (v.is_null()) return "";
  if (v.is_number_integer() && v.get<long long>() == 0) return "";
  if (v.is_number() && v.get<double>() == 0) return "";
  const std::string s = v.is_string() ? v.get<std::string>() : core::json::dumps(v);
  return title_field(s);
}

}  // namespace

void Crawl::stopped_by(const core::Json& d) {
  if (stopped.empty()) {
    const std::string code = d.contains("code") && d["code"].is_string() ? d["code"].get<std::string>() : "";
    std::string evidence = d.contains("evidence") ? (d["evidence"].is_string() ? d["evidence"].get<std::string>()
                                                                               : core::json::dumps(d["evidence"]))
                                                  : "";
    std::string line = "stopped: " + evidence + ".";
    if (code.empty() || !site_ended(code)) line += " Vekra does not solve challenges.";
    core::out::info(line);
  }
  if (d.is_object())
    for (const auto& [k, v] : d.items()) stopped[k] = v;
  if (stopped.empty()) stopped["code"] = nullptr;  // a stop without a diagnosis still stops
  halt = true;
}

bool Crawl::take_back(bool idle) {
  std::vector<std::string> urls = f->taken_back();
  urls.insert(urls.end(), taken_back_waiting_.begin(), taken_back_waiting_.end());
  taken_back_waiting_.clear();
  if (urls.empty()) return false;
  std::vector<std::string> now_again;
  std::unordered_set<std::string> seen;
  for (const std::string& u : urls) {
    if (!seen.insert(u).second) continue;
    const std::string state = st->db.scalar<std::string>("SELECT state FROM urls WHERE url=?", u).value_or("");
    // A worker still at work on it stores its answer first; a URL queued
    // again (a retry) or given up is fetched again or stays as it is.
    if (state == "fetching" && !idle) {
      taken_back_waiting_.push_back(u);
      continue;
    }
    if (state != "fetched" && state != "fetching") continue;
    // Taken back already and not fetched again yet: it is in the queue.
    if (kept_.contains(u)) continue;
    // Fetched again already, and that answer taken back too: it is not
    // asked a third time, its answer stays, named in doubt.
    if (refetched_.contains(u) && state == "fetched") {
      doubt(u, true);
      continue;
    }
    now_again.push_back(u);
    again_.insert(u);
  }
  for (auto& [u, rows] : st->take_back(now_again)) kept_[u] = std::move(rows);
  again_queue_.insert(again_queue_.end(), now_again.begin(), now_again.end());
  return !now_again.empty();
}

void Crawl::retry(const std::string& url, bool again, const std::string& why) {
  // A page fetched again keeps its stored answer while it waits for its
  // next try, which the next batch takes first.
  st->write(again ? "UPDATE urls SET state='fetched', tries=tries+1 WHERE url=?"
                  : "UPDATE urls SET state='queued', tries=tries+1 WHERE url=?",
            url);
  st->write("INSERT INTO ledger_events VALUES(?,?,?,?)", now(), url, "retry", why);
  if (again) again_queue_.push_back(url);
  else if (sampler) sampler->retry(url);
}

void Crawl::count_sent(const std::string& url) {
  if (const long n = f->sent(url); n > 1) resent_[url] += n - 1;
}

void Crawl::store_resent(const std::string& url) {
  const auto it = resent_.find(url);
  if (it == resent_.end()) return;
  st->write("UPDATE urls SET tries=tries+? WHERE url=?", static_cast<int64_t>(it->second), url);
  resent_stored_[url] += it->second;
  resent_.erase(it);
}

void Crawl::leave_taken_back() {
  // Queued with their answers kept: a resume drops those and fetches them.
  for (const std::string& u : again_queue_) st->write("UPDATE urls SET state='queued' WHERE url=?", u);
  again_queue_.clear();
}

void Crawl::fetched_again(const std::string& url) {
  refetched_.insert(url);
  if (const auto it = kept_.find(url); it != kept_.end()) {
    st->replace(it->second);
    kept_.erase(it);
  }
  count_again(url);
}

void Crawl::doubt(const std::string& url, bool in_doubt) {
  const auto o = core::url::origin(url);
  const std::string key = o ? core::url::origin_key(*o) : url;
  if (!in_doubt) {
    if (const auto it = in_doubt_by_origin_.find(key); it != in_doubt_by_origin_.end()) it->second.second.erase(url);
    return;
  }
  auto& [shown, urls] = in_doubt_by_origin_[key];
  shown = host_port(url);
  urls.insert(url);
}

void Crawl::count_again(const std::string& url) {
  const auto o = core::url::origin(url);
  auto& [shown, n] = taken_back_by_origin_[o ? core::url::origin_key(*o) : url];
  shown = host_port(url);
  ++n;
}

// The switch of an origin to one connection a request is a note of the
// line protocol: the run log keeps it, and the tool's screen and the
// desktop's live crawl show it where they show the crawl's other notes.
namespace {
void say_connections(const std::string& sentence) { core::out::tag("NOTE", {"connections", sentence}); }
}  // namespace

void Crawl::say_taken_back() {
  for (const auto& [origin, again] : taken_back_by_origin_) {
    const auto& [shown, n] = again;
    say_connections(shown + " sent answers nobody asked for on a kept connection: its " + std::to_string(n) +
                    (n == 1 ? " page was" : " pages were") + " fetched again, one connection a request.");
    said_single_.insert(origin);
  }
  taken_back_by_origin_.clear();
  // The pages whose answers could not be settled, named (the first ten),
  // in a note and in the crawl's settings, for its result.
  std::string doubts;
  for (auto& [origin, doubted] : in_doubt_by_origin_) {
    auto& [shown, urls] = doubted;
    if (urls.empty()) continue;
    std::string named;
    int i = 0;
    for (const std::string& u : urls) {
      if (i++ == 10) {
        named += ", …";
        break;
      }
      named += (named.empty() ? "" : ", ") + u;
    }
    const std::size_t n = urls.size();
    const std::string sentence = shown + " gave answers on connections that went out of step, and again when asked "
                                         "once more: " + std::to_string(n) + (n == 1 ? " page in doubt" : " pages in doubt") +
                                 ", stored as answered but not to be trusted: " + named + ".";
    say_connections(sentence);
    doubts += (doubts.empty() ? "" : " ") + sentence;
    said_single_.insert(origin);
    urls.clear();
  }
  if (!doubts.empty()) st->setting("pages_in_doubt", doubts);
  // An origin that went one connection a request with no page to fetch
  // again (the slip came on robots.txt or a probe) is said too, once.
  for (const std::string& origin : f->one_a_connection()) {
    auto parts = core::url::split(origin);
    // A connection that never carried a request of an origin (a TLS
    // handshake refused before any answer) names no server: nothing to say.
    if (!parts || parts->host.empty()) continue;
    if (!said_single_.insert(origin).second) continue;
    const std::string shown = parts ? parts->host + ":" + parts->port : origin;
    say_connections(shown +
                    " sent answers nobody asked for on a kept connection: no page's answer was in doubt; "
                    "it is asked one connection a request.");
  }
}

core::Task<void> Crawl::one(std::string url) {
  // The connection may be lent to a commit on the store's thread: every
  // stretch of this worker that uses the database first waits for it. The
  // row is read before the permit is taken, so a worker that holds a
  // permit goes to the network without waiting for the disk.
  {
    core::Task<void> free = disk_free();
    co_await free;
  }
  // Read outside a transaction when none is open: the worker holds no lock
  // on the database while it waits for the network.
  auto rows = st->db.query("SELECT kind, depth, tries FROM urls WHERE url=?", url);
  if (rows.empty()) co_return;
  auto text_of = [](const core::sqlite::Value& v) {
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
  };
  auto int_of = [](const core::sqlite::Value& v) {
    return std::holds_alternative<int64_t>(v) ? static_cast<long>(std::get<int64_t>(v)) : 0L;
  };
  const std::string kind = text_of(rows[0][0]);
  const long depth = int_of(rows[0][1]);
  // The tries the budget counts: the stored ones less the requests sent
  // again within a try.
  const auto resent = resent_stored_.find(url);
  const long tries = int_of(rows[0][2]) - (resent == resent_stored_.end() ? 0 : resent->second);

  auto permit_wait = sem->acquire();
  co_await permit_wait;
  std::optional<Permit> permit(std::in_place, *sem);
  const bool blocked = !rp.allowed(url, p.req.token);
  if (blocked || !stopped.empty()) {
    permit.reset();
    core::Task<void> free = disk_free();
    co_await free;
    if (!blocked) {
      st->write("UPDATE urls SET state='queued' WHERE url=?", url);
      co_return;
    }
    // A page taken back that the rules disallow now keeps no answer.
    if (const auto it = kept_.find(url); it != kept_.end()) {
      st->drop(url, it->second);
      kept_.erase(it);
      again_.erase(url);
    }
    st->set_state(url, "skipped", "robots");
    store_resent(url);
    said(url, Said{.status = "blocked by robots.txt", .depth = std::to_string(depth)});
    if (sampler) sampler->seen(url);
    co_return;
  }

  Fetched fetched;
  bool ok = false;
  std::exception_ptr failure;
  try {
    core::Task<Fetched> got = f->get(url, kind);
    fetched = co_await got;
    ok = true;
  } catch (...) {
    failure = std::current_exception();
  }
  count_sent(url);
  // The permit bounds the requests at work: a worker whose answer waits for
  // the disk lets the next request go.
  permit.reset();
  {
    core::Task<void> free = disk_free();
    co_await free;
  }
  // An answer taken back is fetched again: the new one replaces it and
  // counts no page more.
  const bool again = again_.contains(url);
  if (failure) try {
    std::rethrow_exception(failure);
  } catch (const UserStop&) {
    st->write("UPDATE urls SET state='queued' WHERE url=?", url);
  } catch (const ChallengeStop& c) {
    stopped_by(c.diagnosis);
    st->write("UPDATE urls SET state='queued' WHERE url=?", url);
  } catch (const std::exception& e) {
    const std::string name = error_name(e);
    // A body refused as too large stays too large, and one that came too
    // slowly comes as slowly: asking again only downloads it again.
    if (tries < 2 && name != core::http::kind::kTooLarge && name != TooSlow::KIND) {
      retry(url, again, name);
    } else {
      // A page fetched again whose new answer failed keeps none: its old
      // one was another request's.
      if (const auto it = kept_.find(url); it != kept_.end()) {
        st->drop(url, it->second);
        kept_.erase(it);
        count_again(url);
      }
      // The reason whole, as the fetcher said it: a cut would end it
      // inside a word and lose what it says last (given up, not asked
      // again).
      st->set_state(url, "failed", name + ": " + e.what());
      store_resent(url);
      said(url, Said{.status = "failed: " + name, .depth = std::to_string(depth)});
      if (!again) A->fetched(url, kind, depth, std::nullopt, "");
      if (sampler && !again) sampler->seen(url);
      again_.erase(url);
    }
  }
  if (!ok) co_return;

  doubt(url, fetched.resp.in_doubt);
  const int status = fetched.resp.status_code;
  if (((status == 429 || status == 503) && tries < 2) || (status >= 500 && status < 600 && tries == 0)) {
    retry(url, again, "answered " + std::to_string(status));
    co_return;
  }
  std::optional<PageFacts> parsed;
  const std::string raw_ctype = fetched.resp.headers.get("content-type").value_or("");
  const std::string ctype = core::http::media_type(raw_ctype);
  if (is_html_type(ctype) && fetched.resp.content.size() >= PARSE_ASIDE_BYTES) {
    const std::size_t bytes = parse_cost(fetched.resp.content);
    core::Task<void> room = room_to_parse(bytes);
    co_await room;
    {
      // The page's share goes back however the parse ends, also when this
      // task is destroyed while it waits.
      struct Share {
        Crawl* c;
        std::size_t bytes;
        ~Share() { c->parsed_aside(bytes); }
      } share{this, bytes};
      core::Task<PageFacts> aside = extract_aside(url, fetched.resp.content, ctype, raw_ctype, status);
      parsed = co_await aside;
    }
    core::Task<void> free = disk_free();
    co_await free;
  }
  store_page(url, kind, depth, fetched.resp, fetched.ms, fetched.rendered, std::move(parsed));
}

core::Task<void> Crawl::room_to_parse(std::size_t bytes) {
  while (aside_bytes > 0 && aside_bytes + bytes > PARSE_ASIDE_BUDGET) {
    aside_room.shut();
    auto w = aside_room.wait();
    co_await w;
  }
  aside_bytes += bytes;
}

void Crawl::parsed_aside(std::size_t bytes) {
  aside_bytes -= std::min(aside_bytes, bytes);
  aside_room.open();
}

core::Task<PageFacts> Crawl::extract_aside(std::string url, std::string body, std::string ctype,
                                           std::string raw_ctype, int status) {
  // The parse runs on a thread of its own; the thread only reads its own
  // copies and writes its own result, and is joined before the result is
  // read (also when this task is destroyed first).
  struct Aside {
    std::optional<PageFacts> facts;
    std::exception_ptr error;
    std::thread thread;
    ~Aside() {
      if (thread.joinable()) thread.join();
    }
  };
  auto a = std::make_shared<Aside>();
  auto done = std::make_shared<Gate>(loop);
  done->shut();
  const auto keep = loop.at(loop.now() + 86400, [] {});  // the loop waits for the post, not for nothing
  a->thread = std::thread([a = a.get(), done, l = &loop, url = std::move(url), body = std::move(body),
                           ctype = std::move(ctype), raw_ctype = std::move(raw_ctype), status] {
    try {
      a->facts = extract(url, body, ctype, raw_ctype, status);
    } catch (...) {
      a->error = std::current_exception();
    }
    l->post([done] { done->open(); });
  });
  while (!done->is_open()) {
    auto w = done->wait();
    co_await w;
  }
  loop.cancel(keep);
  a->thread.join();
  if (a->error) std::rethrow_exception(a->error);
  co_return std::move(*a->facts);
}

void Crawl::store_page(const std::string& url, const std::string& kind, long depth_read, const Resp& resp, long ms,
                       const std::optional<std::string>& rendered, std::optional<PageFacts> parsed) {
  // A shorter path to the URL may have been found while it was fetched.
  // The read opens the transaction the page's rows go into (they follow at
  // once): a read outside one locks the file, looks for a journal and reads
  // the file's header anew, and unlocks it again.
  st->begin();
  // A page fetched again: its new answer's rows replace those of the old.
  if (again_.contains(url)) fetched_again(url);
  long depth = depth_read;
  for (const auto& r : st->db.query("SELECT depth FROM urls WHERE url=?", url))
    if (std::holds_alternative<int64_t>(r[0])) depth = std::min(depth, static_cast<long>(std::get<int64_t>(r[0])));
  const int status = resp.status_code;
  const std::string raw_ctype = resp.headers.get("content-type").value_or("");
  const std::string ctype = core::http::media_type(raw_ctype);
  const std::string& content = resp.content;
  const std::string_view body = is_html_type(ctype) ? std::string_view(content) : std::string_view();
  // A body the fetcher did not keep (not text-like) still has its size and
  // hash; a kept one is hashed here when the fetcher gave none (the browser).
  const std::optional<std::string> h = !content.empty()    ? std::optional(resp.sha1.empty() ? sha1_hex(content) : resp.sha1)
                                       : !resp.sha1.empty() ? std::optional(resp.sha1)
                                                            : std::nullopt;
  const std::size_t size = content.empty() ? resp.size : content.size();

  if (!content.empty() && stores_body(ctype))
    st->write("INSERT OR IGNORE INTO bodies_raw VALUES(?,?)", *h, core::sqlite::BlobRef{content});

  std::optional<std::string> redirect_to;
  bool bad_location = false;
  if (resp.is_redirect) {
    // A Location with a control character in it (a CR or LF that would
    // split a header, a NUL, a tab) names no address: it is not followed.
    const std::string location = resp.headers.get("location").value_or("");
    bad_location = std::any_of(location.begin(), location.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (!bad_location) redirect_to = normalize(location, url);
  }

  st->write("INSERT OR REPLACE INTO headers VALUES(?,?)", url, fields_json(resp.headers));

  PageFacts ex = parsed ? std::move(*parsed) : extract(url, body, ctype, raw_ctype, status);
  if (ctype == "text/css" && status == 200 && !content.empty())
    for (auto& r : css_refs(url, content)) ex.resources.push_back(std::move(r));

  st->write(
      "INSERT OR REPLACE INTO responses(url,status,content_type,size,ms,redirect_to,body_hash,title,description,"
      "canonical,robots,h1,fetched_at,render_need,render_why) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      url, status, ctype, static_cast<int64_t>(size), static_cast<int64_t>(ms), redirect_to.value_or(""), h,
      ex.title, ex.description, ex.canonical, ex.robots, ex.h1, now(), ex.render_need, ex.render_why);

  if (redirect_to) {
    redirect_to = moved(p.opts, *redirect_to, "html", root_host);
    // The start URL's own redirects (their targets keep its depth 0) lead
    // the site's secrets to where the site lives.
    if (depth == 0) follow_origin(p.req, url, *redirect_to);
    if (same_site(*redirect_to, root_host, p.req.port) && !watch) follow_redirect(url, *redirect_to, depth);
  }
  if (bad_location) {
    const std::string why = "bad: the Location of " + url + " holds a control character; it is not followed";
    st->write("INSERT INTO ledger_events VALUES(?,?,?,?)", now(), url, "redirect", why);
    core::out::info("redirect " + why);
  }

  const Patterns& pat = patterns();
  // The links' rows first, in page order and together; then their targets
  // join the queue.
  std::vector<std::string> dsts;
  std::vector<char> file_ext;  // whether the link's own address names a file
  dsts.reserve(ex.links.size());
  file_ext.reserve(ex.links.size());
  for (const auto& link : ex.links) {
    file_ext.push_back(names_file(link.url));
    dsts.push_back(moved(p.opts, link.url, file_ext.back() ? "resource" : "html", root_host));
  }
  {
    std::vector<Store::LinkRow> rows;
    rows.reserve(dsts.size());
    for (std::size_t i = 0; i < dsts.size(); ++i)
      rows.push_back({dsts[i], ex.links[i].anchor, ex.links[i].rel, ex.links[i].pos});
    st->add_links(url, rows);
  }
  for (std::size_t i = 0; i < dsts.size(); ++i) {
    const std::string& u = dsts[i];
    if (follows(u, ex.links[i].rel, ex.links[i].pos)) {
      const bool file = u == ex.links[i].url ? file_ext[i] != 0 : names_file(u);
      add(u, file ? "resource" : "html", depth + 1, url);
    }
  }

  for (const auto& a : ex.alternates) {
    const std::string u = moved(p.opts, a, "html", root_host);
    if (same_site(u, root_host, p.req.port) && !watch) add(u, "html", depth + 1, url);
  }

  const bool img_ok = ctype == "text/css" || sample_keeps(p, url, status);
  for (const auto& u : ex.resources) {
    st->write("INSERT INTO resources VALUES(?,?)", url, u);
    if (same_site(u, root_host, p.req.port)) {
      if (!watch) add_resource(u, depth + 1, url, img_ok);
      continue;
    }
    const std::string* off_kind = nullptr;
    for (const auto& [name, rx] : pat.off_kind)
      if (rx.search(u)) {
        off_kind = &name;
        break;
      }
    if (!off_kind) continue;
    if (p.offsite.urls.size() > OFFSITE_MAX - 1 || p.offsite.urls.count(u)) continue;
    p.offsite.urls.insert(u);
    if (*off_kind == "files") ++p.offsite.files;
    else ++p.offsite.images;
    const std::string host = netloc(u);
    p.offsite.hosts[host] = p.offsite.hosts.value(host, 0L) + 1;
  }

  // The site's platforms, read from the start URL's answer and the first 20
  // pages answered 200.
  if (url == start || (status == 200 && !body.empty() && platform_pages_ < 20)) {
    if (url != start) ++platform_pages_;
    vekra_platforms::Headers hs;
    for (const auto& hd : resp.headers) hs.emplace_back(hd.name, hd.value);
    core::Json records = core::Json::array();
    for (const auto& fnd : vekra_platforms::detect(hs, body, "", url)) records.push_back(fnd.to_json());
    platform_seen(p.platform, records);
  }

  st->set_state(url, "fetched", std::to_string(status));
  store_resent(url);
  // A page fetched again after its first answer was taken back was counted
  // then.
  const bool again = again_.erase(url) > 0;
  if (!again) {
    G.got.add(grow_key(url, kind));
    A->fetched(url, kind, depth, status, ctype);
  }

  if (run.chrome) {
    st->write("INSERT OR REPLACE INTO via VALUES(?,?)", url, "chrome");
    if (rendered && !rendered->empty()) {
      const std::string utf8 = core::text::valid_utf8(*rendered);
      st->write(
          "INSERT OR REPLACE INTO rendered(url, state, wait_mode, ms, console_errors, same_host_requests, "
          "third_party_requests, blocked_requests, body_hash, body, rendered_at, final_url) "
          "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
          url, "rendered", "fetched with Chrome (load, then up to 5 s for the network to settle)",
          static_cast<int64_t>(ms), nullptr, nullptr, nullptr, nullptr, sha1_hex(utf8),
          core::sqlite::Blob{vekra_bodies::pack_frame(utf8, 10)}, now(), url);
    }
  }

  if (sampler && !again) {
    if (redirect_to) {
      sampler->moved(url);
    } else {
      std::optional<std::string> family;
      if (!body.empty() && status == 200) {
        try {
          const core::html::Document doc = parse_html(body, html_encoding(body, raw_ctype));
          family = vekra_templates::sample_family_of_doc(url, &doc);
        } catch (const std::exception&) {
          family = "unparsed";
        }
      }
      sampler->seen(url, family);
    }
  }

  if (!again) ++done;

  std::string chg;
  // What a first answer taken back changed is judged again from the new one.
  if (again && prev) {
    changes["changed"].erase(url);
    changes["diff"].erase(url);
  }
  if (prev) {
    const std::optional<core::Json> earlier = prev->facts(url);
    if (!earlier) {
      chg = "new";
      if (!again) changes["new"].push_back(url);
    } else if (const auto& rules = page_changes()) {
      const core::Json now_facts = {{"status", status},       {"redirect_to", redirect_to.value_or("")},
                                    {"ctype", ctype},         {"title", ex.title},
                                    {"canonical", ex.canonical}, {"robots", ex.robots},
                                    {"h1", ex.h1},            {"size", static_cast<int64_t>(size)}};
      const core::Json pc = rules(url, *earlier, now_facts);
      if (!pc.empty()) {
        core::Json fired = core::Json::array(), diff = core::Json::array();
        for (const auto& f : pc) {
          fired.push_back(f[0]);
          diff.push_back(core::Json::array({f[0], f[1], f[2]}));
          chg += (chg.empty() ? "" : ";") + f[0].get<std::string>();
        }
        changes["changed"][url] = fired;
        changes["diff"][url] = diff;
        if (live)
          for (const auto& f : pc)
            core::out::tag("DIFF", {diff_field(url), diff_field(f[0]), diff_field(f[1]), diff_field(f[2])});
      }
    }
  }

  said(url, Said{std::to_string(status), ctype, std::to_string(ms), std::to_string(size),
                 std::to_string(depth), ex.title, chg, ex.render_need});
  if (!again && done % 50 == 0) {
    core::out::info("fetched " + std::to_string(done) + ", queued " + std::to_string(counts().queued));
  }
}

}  // namespace vekra_crawl
