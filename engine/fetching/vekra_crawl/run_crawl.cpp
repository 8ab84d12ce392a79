// The crawl coroutine: the set-up, the seeds, the link, sitemap and
// resource passes, the stop note and the places of the after-steps, in the
// fixed order of a crawl.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_access/vekra_access.h"
#include "vekra_crawl/chrome_fetch.h"
#include "vekra_crawl/access_report.h"
#include "vekra_crawl/external.h"
#include "vekra_crawl/finish.h"
#include "vekra_crawl/probes.h"
#include "vekra_crawl/request.h"
#include "vekra_crawl/run.h"
#include "vekra_crawl/schema.h"
#include "vekra_crawl/sitemaps.h"
#include "vekra_crawl/urls.h"
#include "vekra_render/vekra_render.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_crawl {
namespace {

std::string real_text(double v) { return core::json::float_repr(v); }

}  // namespace

Crawl::Crawl(Process& proc, RunSettings r, core::Loop& l)
    : p(proc),
      run(std::move(r)),
      loop(l),
      disk_(std::make_shared<Gate>(l)),
      wake_(std::make_shared<Gate>(l)) {}

Crawl::~Crawl() {
  finished_ = true;
  if (watch_thread_.joinable()) watch_thread_.join();
}

void Crawl::open_store() {
  core::fs::ensure_dir(out);
  st = std::make_unique<Store>((std::filesystem::path(out) / "crawl.sqlite").string());
  st->begin();
  // The renderer's table, made before any worker runs so that pages
  // fetched through Chrome can be stored rendered.
  vekra_render::ensure_table(st->db);
  st->db.exec(std::string(VIA_SCHEMA));
  st->commit();
}

void Crawl::read_robots() {
  const std::string robots_url = core::url::join([&] {
    core::url::Parts parts = *core::url::split(start);
    parts.path = "/robots.txt";
    parts.query.reset();
    parts.fragment.reset();
    return parts;
  }());
  vekra_robots::HttpClient client(run.limit(SITE_GET_TIMEOUT), prepare_request);
  client.pool = &p.pool;
  client.total = run.limit(ROBOTS_DEADLINE);
  client.stop = [this] { return halted(); };
  for (const auto& [k, v] : p.req.secret.fields) client.secret_headers.push_back(k);
  vekra_robots::FetchOptions fo;
  fo.client = &client;
  fo.stop = [this] { return halted(); };
  if (run.time_scale != 1.0) fo.sleep = [scale = run.time_scale](double s) { sleep_seconds(s * scale); };
  for (const auto& [k, v] : hdrs(p.req, robots_url).fields) fo.headers.emplace_back(k, v);
  vekra_robots::FetchResult fr = vekra_robots::fetch(robots_url, p.req.ua, fo);
  if (halted() && fr.status.rfind("failed: ", 0) == 0) {
    // The user stopped the crawl while robots.txt was being read: that is no
    // answer of the site, so nothing is stored (a resume reads it again) and
    // no URL is fetched in this run anyway.
    rp = vekra_robots::Robots("");
    return;
  }
  st->setting("robots_txt", fr.setting);
  st->setting("robots_status", fr.status);
  st->setting("robots_url", fr.robots.final_url.empty() ? robots_url : fr.robots.final_url);
  p.site_clock.last = loop.now();
  rp = fr.robots;
  if (!run.robots_draft.empty()) {
    if (auto draft = core::fs::try_read(run.robots_draft)) {
      rp = vekra_robots::Robots(*draft);
      core::out::info("robots.txt: the crawl obeys the draft given in New crawl, not the live file");
    } else {
      core::out::info("robots.txt: the draft could not be read, the crawl obeys the live file");
    }
  } else if (run.robots_ignore) {
    rp = vekra_robots::Robots("");
    core::out::info("robots.txt: ignored for this crawl, as chosen in New crawl");
  }
  // robots.txt did not come because the site's secure connection failed:
  // every page would fail the same way, so the crawl stops here and says
  // which failure it was, rather than call the pages blocked by robots.txt.
  if (rp.disallow_all)
    if (const auto tls = robots_tls_failure(fr.setting)) stopped_by(*tls);
  st->commit();
}


namespace {

// Reads the site's sitemaps and, when `queue`, stores the listed pages that
// no link reached, as the crawl's URL rules keep them.
long sitemap_step(Crawl& c, double rps, std::set<std::string>& said, bool queue) {
  SitemapStep step;
  step.rps = rps;
  step.stop = [&c] { return c.halted(); };
  step.said = &said;
  step.prepare = c.prepare_request;
  step.idle = c.run.limit(SITEMAP_TIMEOUT);
  step.deadline = c.run.limit(SITEMAP_DEADLINE);
  step.budget = c.run.limit(SITEMAP_BUDGET);
  step.wait_scale = c.run.time_scale;
  if (const auto wait_asked = read_sitemaps(*c.st, c.p, c.start, step)) {
    // The site asked to be left alone for longer than the crawl waits:
    // nothing more is asked, the crawl stops as the site ended it.
    c.stopped_by(*wait_asked);
    c.st->commit();
    return 0;
  }
  if (!queue) return 0;
  std::vector<std::string> listed;
  sitemap_listed(*c.st, [&](const std::string& u) { listed.push_back(u); });
  long n = 0;
  for (const std::string& raw : listed) {
    if (!same_site(raw, c.root_host, c.p.req.port) || !c.inside(raw)) continue;
    const auto u = wanted(c.p.opts, raw, "html", 1);
    if (!u) continue;
    if (c.st->add_url(*u, "html", 1, "sitemap")) {
      c.A->add(*u, "html", 1, "sitemap");
      ++n;
    }
  }
  return n;
}

}  // namespace

void Crawl::write_stop_note() {
  const std::string n = std::to_string(done);
  std::string note;
  if (!stopped.empty()) {
    const std::string code = stopped.value("code", core::Json()).is_string() ? stopped["code"].get<std::string>() : "";
    const core::Json ev = stopped.value("evidence", core::Json(""));
    note = std::string("by ") + (site_ended(code) ? "the site" : "a challenge") + " after " + n +
           " fetched: " + (ev.is_string() ? ev.get<std::string>() : core::json::dumps(ev));
  } else if (!write_failed.empty()) {
    note = "by the disk after " + n + " fetched: the crawl database could not be written (" + write_failed +
           "); Resume continues it once the disk is mended";
  } else if (diskstop) {
    note = "by the disk after " + n + " fetched: it had less than " +
           std::to_string(static_cast<long long>(static_cast<double>(p.disk_stop) / 1e9 + 0.5)) +
           " GB free; Resume continues it once space is freed";
  } else if (halted() && !stopped_after_fetch_) {
    note = "by the user after " + n + " fetched";
    if (orphan) note += ": the app quit while it ran (an update or a restart), Resume continues it";
    else if (updated) note += ": Vekra was updated while it ran, Resume continues it";
    else core::out::info("stopped by the user after " + n + " fetched: everything fetched is kept, Resume continues it");
  } else if (moved_on_) {
    note = "by the user after " + n + " fetched: moved on to the XML sitemaps";
  }
  if (!note.empty()) st->setting("stopped", note);
}

void Crawl::ask_languages() {
  // The site did not end the crawl: the stop diagnosis is empty (a stop note
  // left by an earlier run of a resumed crawl does not count).
  if (languages_asked_ || watch || halted() || !stopped.empty() || sampler || !run.accept_language) return;
  languages_asked_ = true;
  try {
    ProbeContext cx{p, f->rps(), prepare_request, {}, [this] { return halted(); }};
    probe_languages(*st, start, rp, cx);
  } catch (const std::exception& e) {
    st->setting("accept_language", "not tested: " + core::kind_of(e));
  }
}

core::Task<void> Crawl::fetch_pass(bool pages_only, bool end_wait) {
  std::exception_ptr failed;
  try {
    core::Task<void> pass = drain(pages_only, end_wait);
    co_await pass;
  } catch (...) {
    failed = std::current_exception();
  }
  if (!failed) co_return;
  // A pass can fail while the workers of its other batch are still at work
  // (a batch commit that failed): they are spawned on the loop and use this
  // crawl's store, permits and fetcher, so they are stopped and waited for
  // here. Otherwise they would outlive the crawl and be destroyed with the
  // loop after it, writing into freed memory on the way out.
  halt = true;
  core::Task<void> ended = workers_ended();
  co_await ended;
  std::rethrow_exception(failed);
}

core::Task<int> Crawl::main() {
  namespace fs = std::filesystem;
  // --- set-up ---
  start = *normalize(run.start);
  out = run.out;
  root_host = core::text::lower(core::url::hostname(start));
  p.req.host = root_host;
  if (auto o = core::url::origin(start)) {
    p.req.port = o->port;
    p.req.origins = {core::url::origin_key(*o)};
  }
  const vekra_access::Agent ag = vekra_access::agent(
      run.agent, run.custom_ua ? std::optional<std::string_view>(*run.custom_ua) : std::nullopt);
  p.req.key = ag.key;
  p.req.name = ag.name;
  p.req.ua = ag.ua;
  p.req.token = ag.token;
  watch = run.watch();
  live = run.live;

  open_store();
  if (run.resume) {
    // A crawl killed mid-batch (SIGKILL, a crash, a full disk) left its
    // batch marked as being fetched: those URLs go back into the queue.
    st->write("UPDATE urls SET state='queued' WHERE state='fetching'");
    // Pages taken back that a stop kept from being fetched again: their
    // answers were in doubt, and they are fetched anew.
    st->drop_queued_answers();
    st->commit();
    // The stored pace and page limit hold unless new ones are given.
    if (!run.rps_given)
      if (auto r = core::text::parse_number(st->setting("rps").value_or("")); r && std::isfinite(*r) && *r > 0) run.rps = *r;
    if (!run.max_given)
      if (auto m = core::text::parse_int(st->setting("max_pages").value_or("")); m && *m >= 0) run.max_pages = static_cast<long>(*m);
    if (auto o = st->setting("crawl_options"); o && !o->empty()) {
      const bool no_discover = p.opts.no_discover;
      restore_opts(p.opts, core::json::try_parse(*o));
      p.opts.no_discover = no_discover;
    }
    if (run.sections.empty())
      if (auto s = st->setting("sections"); s && !s->empty()) run.sections = core::text::split(*s, ",");
    if (!run.external) run.external = st->setting("external").value_or("") == "yes";
    if (live) {
      core::Json skip = core::Json::array();
      for (const auto& k : p.opts.skip) skip.push_back(k);
      core::out::tag("OPTS", {core::json::dumps(core::Json{
                                 {"sample_images", p.opts.sample_images ? core::Json(p.opts.sample_images) : core::Json("")},
                                 {"skip", skip}})});
    }
  }
  if (run.resume) {
    // The origins the start URL's redirects reached in the earlier run.
    for (std::size_t known = 0; known != p.req.origins.size();) {
      known = p.req.origins.size();
      auto s = st->db.prepare(
          "SELECT r.url, r.redirect_to FROM responses r JOIN urls u ON u.url=r.url "
          "WHERE u.depth=0 AND r.redirect_to<>''");
      while (s.step()) follow_origin(p.req, s.text(0), s.text(1));
    }
    replay_chains();
  }
  const core::Json site_headers = site_headers_of(run.site_access);
  add_secrets(p.req, site_headers, run.allow_secret);
  st->setting("site_access", site_access_names(site_headers));
  install_guards();

  if (!st->setting("started_at")) st->setting("started_at", real_text(now()));
  if (!st->setting("mode")) {
    const bool sampled = run.sample && !watch;
    st->setting("mode", watch ? (run.list_kind ? "list" : "watch")
                        : sampled ? "sample"
                        : !run.sections.empty() ? "sections"
                                                : "full");
  }
  st->setting("start", start);
  st->setting("agent", p.req.key);
  st->setting("user_agent", run.chrome ? "Chrome's own (Fetch with Chrome)" : p.req.ua);
  st->setting("fetch", run.chrome ? "chrome" : "http");
  st->setting("rps", real_text(run.rps));
  st->setting("max_pages", std::to_string(run.max_pages));
  if (!run.sections.empty()) {
    std::string joined;
    for (const auto& s : run.sections) joined += (joined.empty() ? "" : ",") + s;
    st->setting("sections", joined);
  }
  if (run.from_sitemaps) st->setting("from_sitemaps", "1");
  if (run.sample) st->setting("sample", std::to_string(*run.sample));

  std::optional<std::string> alpn;
  if (run.resume) alpn = st->setting("tls_alpn");
  if (!alpn && !run.compare.empty()) {
    try {
      auto db = core::sqlite::open_ro((fs::path(run.compare) / "crawl.sqlite").string());
      alpn = db.scalar<std::string>("SELECT value FROM settings WHERE key='tls_alpn'");
    } catch (const std::exception&) {
      alpn.reset();
    }
  }
  p.tls.alpn = alpn.value_or("") != "none";
  p.tls.on_switch = [this](const std::string& s) { tls_switched(s); };
  p.platform.on_found = [this](const core::Json& fresh) { platform_found(fresh); };

  sitemap_seeded = !st->setting("from_sitemaps").value_or("").empty() || !st->setting("sample").value_or("").empty();
  quiet_stages = watch || (run.sample && !watch);
  pf = p.opts.order == "pages" && !run.sample && !watch;

  if (!run.compare.empty()) prev = EarlierCrawl::open(run.compare);

  if (run.resume && !p.opts.no_discover)
    done = static_cast<long>(
        st->db.scalar<int64_t>("SELECT count(*) FROM urls WHERE state IN ('fetched', 'failed')").value_or(0));
  A = std::make_unique<vekra_acct::Acct>([](const std::string& s) { return address_group(s); });
  if (run.resume) A->rebuild(st->db);
  disk.every = run.disk_every;
  disk.at = now() - std::max(0.0, disk.every - 5);
  G.at = now() - 40;
  G.every = run.grow_secs;
  ctl_file = (fs::path(out) / "control.jsonl").string();
  {
    std::error_code ec;
    const auto size = fs::file_size(ctl_file, ec);
    ctl_pos = ec ? 0 : static_cast<long long>(size);
  }
  sem = std::make_unique<Semaphore>(loop, run.chrome ? WORKERS_CHROME : WORKERS);

  if (run.chrome && !make_fetcher) {
    try {
      f = std::make_unique<ChromePageFetcher>(
          std::make_unique<ChromeFetcher>(p, run.rps, [this] { return halted(); }));
    } catch (const core::Error& e) {
      if (e.kind() != "BrowserStartError") throw;
      record_no_chrome(*st, e.what());
      st->setting("finished_at", real_text(now()));
      st->commit();
      finish_noting_disk(*st, done, [&] { finish(*st, p, out, start); });
      co_return 0;
    }
  }
  if (f) {
    // the browser fetcher, made above
  } else if (make_fetcher) {
    f = make_fetcher(*this);
  } else {
    auto fetcher = std::make_unique<Fetcher>(
        loop, p, run.rps, run.limit(PAGE_TIMEOUT), [this](double r, const std::string& why) { speed(r, why); },
        [this] { return halted(); });
    fetcher->start_url = start;
    fetcher->prepare = prepare_request;
    fetcher->time_scale = run.time_scale;
    fetcher->deadline = run.limit(PAGE_DEADLINE);
    f = std::make_unique<SiteFetcher>(std::move(fetcher));
  }

  read_robots();
  install_counters();

  // --- early probes ---
  // Over HTTP/2 the site's files go on the connection robots.txt came on,
  // one after the other, each handed on at once: their answers are settled
  // as the pages' are, so no wait after each leaves that connection idle
  // past what a relay on the way or the server keeps. Over HTTP/1.x the ones
  // after the first are asked side by side, each on a connection of its
  // own (probe_files).
  const bool probing = !watch && !run.resume;
  ProbeAnswers probe_answers;
  if (probing) {
    ProbeContext cx{p, run.rps, prepare_request, {}, [this] { return halted(); }};
    probe_http(*st, start, cx);
    probe_answers = probe_files(*st, start, rp, cx);
    probe_tls(*st, start);
  }
  std::set<std::string> sitemap_said;  // the sitemaps announced in this process
  bool sitemaps_read = false;

  // --- the sampler, the seeds and the controls ---
  if (run.sample && !watch) sampler = std::make_unique<Sampler>(*run.sample);
  if (watch) {
    for (const auto& raw : list_urls(run.list, run.list_title)) {
      const auto u = normalize(raw);
      if (!u || !same_site(*u, root_host, p.req.port)) continue;
      const std::string kind = names_file(*u) ? "resource" : "html";
      if (st->add_url(*u, kind, 0, "watch")) A->add(*u, kind, 0, "watch");
    }
  } else {
    for (const auto& prefix : run.sections)
      if (auto u = normalize(prefix, start)) add(*u, "html", 0, "section");
    add(start, "html", 0, "");
    if (!run.seeds.empty())
      for (const auto& raw : list_urls(run.seeds, run.seeds_title))
        if (auto u = normalize(raw); u && same_site(*u, root_host, p.req.port)) add(*u, "html", 1, "list");
    if (run.from_sitemaps || run.sample) {
      sitemap_step(*this, run.rps, sitemap_said, false);
      sitemaps_read = true;
      std::vector<std::string> listed;
      sitemap_listed(*st, [&](const std::string& u) { listed.push_back(u); });
      for (const std::string& u : listed) add(u, "html", 1, "sitemap");
    }
  }
  st->setting("crawl_options", opts_json(p.opts));
  sample_init(p, *st);
  st->commit();

  // --- the link pass ---
  const bool links_finished = run.resume && st->setting("links_done").value_or("") == "1";
  if (links_finished) stage("sitemaps", "running");
  else stage("links", "running", p.opts.order == "depth" ? "depth" : "");
  st->drop_link_index();
  {
    // The sitemap pass always follows, and its end wait covers this pass's
    // connections too.
    core::Task<void> pass = fetch_pass(pf, false);
    co_await pass;
  }
  std::string links_state = halted() ? "stopped" : moving_on() ? "held" : "done";
  stage("links", links_state);
  if (links_state == "done") st->setting("links_done", "1");
  if (links_state == "held") {
    const int held = st->write("UPDATE urls SET state='held' WHERE state='queued'");
    p.opts.no_discover = true;
    move_on = false;
    moved_on_ = true;
    core::out::tag("PHASE", {"Sitemaps", "Links no longer followed: " + std::to_string(held) +
                                             " URLs held for Resume; reading the XML Sitemaps"});
  }
  st->commit();

  // --- the sitemap pass ---
  if (!halted() && !sitemaps_read) {
    const long n = sitemap_step(*this, f->rps(), sitemap_said, true);
    sitemaps_read = true;
    if (n > 0) core::out::info("sitemap: " + std::to_string(n) + " listed URLs no link reached, fetched now");
    st->commit();
  }
  stage("sitemaps", "running");
  // The home page's languages are asked while the fetching's end wait runs,
  // not after it.
  beside_end_wait_ = [this] { ask_languages(); };
  {
    core::Task<void> pass = fetch_pass();
    co_await pass;
  }
  beside_end_wait_ = {};
  if (!halted() && !moving_on() && !(run.max_pages > 0 && done >= run.max_pages)) {
    core::Task<void> pass = fetch_pass();
    co_await pass;
  }
  // The sitemaps' pages are fetched: said here when no resource stage
  // followed them to say it.
  if (!halted() && !res_said) stage("sitemaps", "done");

  // --- after the last batch loop ---
  f->close_idle();
  say_taken_back();
  if (probing) {
    ProbeContext cx{p, f->rps(), prepare_request, {}, [this] { return halted(); }};
    std::vector<std::size_t> again;
    for (const auto& [answer, probe] : probe_answers)
      if (f->answer_taken_back(answer)) again.push_back(probe);
    if (!again.empty()) {
      probe_files_again(*st, start, rp, cx, again);
      st->commit();
    }
  }
  // The speed rows of the ledger hold it as it was said; the end says it
  // once more when the answers held the pace back to the last.
  if (const std::string note = f->short_of_pace(); !note.empty()) core::out::info("pace: " + note);
  // (The links' target index comes back at the end of the finish.)
  if (pf && res_said && moving_on() && !halted()) {
    const int n = st->write("UPDATE urls SET state='skipped', reason='resources' WHERE state='queued' AND kind='resource'");
    st->write("INSERT INTO ledger_events VALUES(?,?,?,?)", now(), "", "skipped",
              "resources while crawling: " + std::to_string(n) + " queued resources not fetched");
    st->setting("resources_skipped", std::to_string(n));
    core::out::info("resources skipped: " + std::to_string(n) + " not fetched; the pages are complete");
    stage("resources", "skipped", std::to_string(n));
  } else if (halted()) {
    stage("resources", "stopped");
  } else {
    stage("resources", "done");
  }
  if (run.max_pages > 0 && done >= run.max_pages && !halted() && counts().queued > 0) {
    st->setting("capped", "stopped at the page limit of " + std::to_string(run.max_pages));
    st->write("UPDATE urls SET state='held' WHERE state='queued'");
  }
  if (sampler && !halted()) {
    st->write("UPDATE urls SET state='skipped', reason='sample' WHERE state='queued'");
    st->setting("sample_result", core::json::dumps(sampler->result()));
  }
  grow_report();
  st->commit();

  // --- the after-steps ---
  if (run.external && !watch && !halted()) {
    ExternalOptions eo;
    eo.stop = [this] { return halted(); };
    // A skip asked for before (the resources') is spent: only one asked
    // during the check ends it.
    move_on = false;
    eo.skip = [this] { return moving_on(); };
    eo.prepare = prepare_request;
    eo.look_up = !run.proxied;
    core::Task<bool> check = check_external(loop, *st, p, root_host, std::move(eo));
    // Every URL is fetched: a stop here leaves only the links for Resume,
    // and the crawl is listed at that stage, not as a part of the site.
    const bool links_left = co_await check;
    if (links_left) st->setting("stopped_stage", LINKS_STAGE);
    stopped_after_fetch_ = halted();
  }
  st->setting("external", run.external && !watch ? "yes" : "no");
  write_stop_note();
  st->commit();
  access_report(*st, p, start, rp, stopped);
  if (prev) {
    core::Json doc = {{"compared_with", fs::path(run.compare).filename().string()},
                      {"changed", changes["changed"]}, {"new", changes["new"]}, {"diff", changes["diff"]}};
    core::fs::write_atomic(fs::path(out) / "changes.json", core::json::dumps(doc));
  }
  if (!sitemaps_read) {
    if (halted()) {
      st->setting("sitemaps_not_read", std::string("the crawl was stopped ") +
                                           (!stopped.empty() ? "by the site" : "by the user") +
                                           " before its sitemaps were read");
    } else {
      sitemap_step(*this, f->rps(), sitemap_said, false);
    }
  }
  ask_languages();
  st->setting("finished_at", real_text(now()));
  st->commit();
  p.pool.close_idle();
  finish_noting_disk(*st, done, [&] { finish(*st, p, out, start); });
  finished_ = true;
  co_return 0;
}

}  // namespace vekra_crawl
