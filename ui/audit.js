'use strict';
// VekraAudit: the Full Audit of one property, run step by step in the
// interface while the rest stays usable: the crawl with every check on (or a
// recent crawl reused), the connected sources, Core Web Vitals, competitors
// (found by DataForSEO and reviewed by the user), competitor crawls through
// the sizing and the queue, search data under a spending cap, the Action
// Plan, a draft analysis and the branded PDF. The lighter Site Audit runs the
// crawl, sources, Core Web Vitals and plan steps. The state is kept per
// property in vekra-audit:<host>, so a reload shows it and Resume goes on.
// Every DataForSEO charge the audit causes (its crawl's share, discovery, the
// search data) counts in `spent`, and no call is sent more than the cap minus
// what was spent.

var VekraAudit = K.provide('VekraAudit', (function () {
  var STEPS = [['crawl', 'Crawl With Every Check On'], ['sources', 'Google Search Console, Analytics and Bing'], ['cwv', 'Core Web Vitals'], ['competitors', 'Competitors'],
    ['compcrawl', 'Competitor Crawls'], ['market', 'Search Data From DataForSEO'], ['plan', 'Action Plan'], ['analysis', 'Analysis'], ['report', 'PDF Report']];
  var SITE_STEPS = ['crawl', 'sources', 'cwv', 'plan'];
  var SAYS = { crawl: 'JavaScript rendering of every HTML page, Lighthouse, accessibility and external links.', sources: 'Google Search Console, Analytics and Bing, when they are connected.',
    cwv: 'Field data from the Chrome UX Report: phone, 28 days.', competitors: 'The ones listed, and the ones DataForSEO finds: up to 5 primary and 7 secondary.',
    compcrawl: 'A sample of each primary competitor, 5 URLs per page group.', market: 'Rankings with AI Overviews, searches ranked, keyword gaps and backlinks, within your cap.',
    plan: 'Drafted from the flags, Must Fix first.', analysis: 'The numbers filled in, the assessment left to write.', report: 'The branded PDF of the crawl.' };
  var MAX_PRIMARY = 5, MAX_SECONDARY = 7, MIN_CALL = 0.5, DAY = 86400;
  var cur = null, snap = null, here = false;

  // A property as the list of properties names it: its host with its port, if any, without www.
  function bare(h) { return String(h || '').toLowerCase().replace(/^[a-z]+:\/\//, '').replace(/[/?#].*$/, '').replace(/^www\./, ''); }
  function nowS() { return Date.now() / 1000; }
  function money(v) { return (Math.round((Number(v) || 0) * 100) / 100).toFixed(2); }
  function store(cmd, action, arg, input) {
    if (!engine || !engine.store) return Promise.reject('the desktop program is not available');
    return Promise.resolve(engine.store(cmd, action, arg, input));
  }
  function lsJSON(k, d) { return K.lsJSON(k, d); }
  function key(h) { return 'vekra-audit:' + bare(h); }
  function save(s) { if (!s) return; var o = {}; for (var k in s) if (k !== 'snap') o[k] = s[k]; K.lsSet(key(s.host), JSON.stringify(o)); }
  function stored(h) { var s = lsJSON(key(h), null); return s && s.host && Array.isArray(s.steps) ? s : null; }
  function stepOf(s, k) { return (s.steps || []).filter(function (x) { return x.k === k; })[0] || null; }
  function label(k) { return (STEPS.filter(function (x) { return x[0] === k; })[0] || [k, k])[1]; }
  function set(s, k, state, said) {
    var st = stepOf(s, k);
    if (!st) return;
    st.state = state;
    if (said !== undefined) st.said = said;
    if (state !== 'wait') st.at = nowS();
    save(s);
    if (App.section === 'audit') draw();
    if (K.mod('VekraProgress') && VekraProgress.draw && App.section === 'progress') VekraProgress.draw();
  }
  function capOf() { var c = Number(lsJSON('vekra-audit-cap', 3)); return isFinite(c) && c > 0 ? Math.min(50, Math.max(0.5, c)) : 3; }
  function compUrlsOf() {
    if (K.ls('vekra-compurls-750') === null) {
      if (Number(lsJSON('vekra-audit-compurls', 750)) === 500) K.lsSet('vekra-audit-compurls', '750');
      K.lsSet('vekra-compurls-750', '1');
    }
    var u = Number(lsJSON('vekra-audit-compurls', 750));
    return [500, 750, 1000, 2500, 5000].indexOf(u) >= 0 ? u : 750;
  }

  // ---- choices
  function checksOn(c) { return !K.notRun(c); }
  function usableCrawls(h) {
    var site = (App.sites || []).filter(function (x) { return bare(x.host) === bare(h); })[0];
    var crawls = ((site && site.crawls) || []).filter(function (c) { return c && (!c.kind || c.kind === 'crawl'); });
    var largest = crawls.reduce(function (m, c) { return Math.max(m, Number(c.urls) || 0); }, 0);
    return crawls.filter(function (c) {
      if (['running', 'interrupted', 'blocked', 'empty'].indexOf(c.state) >= 0 || !checksOn(c)) return false;
      if ((c.state === 'stopped' || c.state === 'limit') && (Number(c.urls) || 0) < Math.max(50, largest / 2)) return false;
      return true;
    }).sort(function (a, b) { return (Number(b.started_at) || 0) - (Number(a.started_at) || 0); });
  }
  // The crawl the audit reads: the newest usable one when no crawl runs, crawling again was not asked, and it is under a day old or its use was chosen.
  function chooseCrawl(usable, o, busy, at) {
    var c = usable[0];
    if (!c || busy || o.recrawl) return null;
    return o.use || (at - Number(c.started_at)) < DAY ? c : null;
  }
  // Primary over 5 moves to the front of secondary; secondary over 7 is dropped.
  function limits(primary, secondary) {
    var p = primary.slice(0, MAX_PRIMARY), over = primary.slice(MAX_PRIMARY);
    var s = over.concat(secondary.filter(function (d) { return p.indexOf(d) < 0 && over.indexOf(d) < 0; }));
    return { primary: p, secondary: s.slice(0, MAX_SECONDARY), dropped: s.slice(MAX_SECONDARY) };
  }
  function left(s) { return Math.max(0, Math.round(((Number(s.cap) || 0) - (Number(s.spent) || 0)) * 100) / 100); }
  // The cap a DataForSEO call of the audit may spend: what is left of the cap, or null when less than the smallest call is left.
  function callCap(s) { var l = left(s); return l >= MIN_CALL ? l : null; }
  function crawlShare(s) { return s.market ? Math.min(1, (Number(s.cap) || 0) / 3) : 0; }

  // ---- the state
  function make(h, level, o) {
    o = o || {};
    var keys = level === 'audit' ? SITE_STEPS : STEPS.map(function (x) { return x[0]; });
    return { id: Date.now().toString(36), host: bare(h), level: level === 'audit' ? 'audit' : 'full', started: nowS(), finished: 0, run: '',
      steps: keys.map(function (k) { return { k: k, state: 'wait', said: '', at: 0 }; }),
      comps: o.comps || null, secondary: o.secondary || null, discover: o.discover === undefined ? 15 : Number(o.discover) || 0, market: o.market === undefined ? true : !!o.market,
      cap: o.cap !== undefined ? Math.min(50, Math.max(0.5, Number(o.cap) || 3)) : capOf(), compUrls: o.compUrls || compUrlsOf(), spent: 0 };
  }
  function running() { return !!(cur && !cur.finished); }
  // The sidebar's Full Audit row spins while an audit runs: it is drawn again when one begins or ends.
  function navAgain() { if (K.mod('VekraShell') && VekraShell.nav) VekraShell.nav(); }
  function busy() { return !!(App.busy || anyCrawl()); }
  function start(h, level, o) {
    if (level && typeof level === 'object') { o = level; level = o.level; }
    o = o || {};
    h = bare(h);
    if (running() && cur.host !== h) { K.toast('An audit of ' + cur.host + ' is running. This one can start when it ends.', 8000); return null; }
    var s = make(h, level || 'full', o);
    cur = s; here = true; save(s); navAgain();
    if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('audit');
    var use = chooseCrawl(usableCrawls(h), o, busy(), nowS());
    if (use) {
      s.run = use.run;
      set(s, 'crawl', 'done', 'Uses the crawl of ' + K.crawlDate(use) + ' · ' + K.count(use.urls || 0, 'URL'));
      return loadRun(use.run).then(function () { return run(h); });
    }
    App.audit = { host: h, level: s.level, id: s.id };
    if (s.market) s.spent = Math.round((s.spent + crawlShare(s)) * 100) / 100;
    var site = (App.sites || []).filter(function (x) { return bare(x.host) === h; })[0];
    if (!site) {
      set(s, 'crawl', 'wait', 'New crawl opens: review it, then Start.');
      if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: h, level: s.level });
      return Promise.resolve(s);
    }
    var base = usableCrawls(h)[0] || ((site.crawls || []).slice().sort(function (a, b) { return b.started_at - a.started_at; })[0]);
    var url = (base && base.start) || 'https://' + h + '/';
    var Q = K.mod('VekraQueue');
    var req = auditOpts(h, url);
    req.dataforseo = s.market ? Math.min(1, s.cap / 3) : 0;
    req.audit = s.id;
    if (Q && Q.add) {
      // The entry names the audit's site and speed itself: the start row may hold another site.
      var form = { scheme: 'https://', sub: '', subname: '', name: url.replace(/^[a-z]+:\/\//i, ''), rps: String(req.rps || 3), max: req.max ? String(req.max) : '', kind: 'all', sections: '', scope: '5' };
      Q.add(Q.fromForm ? Q.fromForm(req, form) || req : req);
      if (App.busy || (anyCrawl() && !(Q.canStart && Q.canStart(h)))) set(s, 'crawl', 'wait', 'Queued: it starts when the running crawl ends.');
      else { set(s, 'crawl', 'run', 'Crawling ' + h); if (Q.fill) Q.fill(true); }
    } else set(s, 'crawl', 'fail', 'The crawl queue is not in this build.');
    return Promise.resolve(s);
  }
  // The options of the audit's crawl: the host's remembered crawl options for the whole site, with every HTML page rendered, Lighthouse and external links.
  function auditOpts(h, url) {
    var mem = lsJSON('vekra-crawlopts:' + h, null) || {};
    var X = K.mod('VekraSchedule');
    var o = X && X.scheduleOpts ? X.scheduleOpts(h, mem) : JSON.parse(JSON.stringify(mem));
    delete o.at; delete o.sample; delete o.sections; delete o.onlyList; delete o.listTitle; delete o.seeds; delete o.seedsTitle;
    o.url = url; o.host = h; o.render = 'all'; o.lighthouse = true; o.external = true;
    return o;
  }
  function loadRun(run) {
    if (App.run === run && App.data) return Promise.resolve(App.data);
    return Promise.resolve(loadCrawl(run));
  }
  function snapshot() {
    var meta = crawlMeta();
    snap = { run: App.run, data: App.data, issues: (App.issues || []).slice(), meta: meta, diff: App.diff,
      clicks: ((App.data && App.data.pages) || []).some(function (p) { return p.clicks !== undefined && p.clicks !== null; }) };
    return snap;
  }
  function unusable(meta, d) {
    if (!meta) return '';
    if (meta.state === 'blocked') return 'the crawl was blocked' + (meta.blocked_status ? ' (status code ' + meta.blocked_status + ')' : '');
    if (meta.state === 'empty' || !(Number(meta.urls) || (d.pages || []).length)) return 'the crawl fetched no URLs';
    if (meta.state === 'interrupted') return 'the crawl was interrupted. Resume it first';
    if (meta.state === 'running') return 'the crawl is still running';
    if (!html200(d).length) return 'the crawl has no HTML pages with status 200';
    if (!(d.checks || []).length) return 'checks Not run on this crawl';
    return '';
  }
  // After the audit's crawl ended: the audit that waits for it, or, for a crawl
  // the New Crawl wizard started at an audit level, a new audit of that level.
  function run(h, level, o) {
    h = bare(h);
    var s = cur && cur.host === h && !cur.finished ? cur : null;
    if (!s && level) {
      if (running()) { K.toast('An audit of ' + cur.host + ' is running. This one can start when it ends.', 8000); return Promise.resolve(null); }
      s = make(h, level, o || {});
      cur = s; here = true; save(s); navAgain();
    }
    if (!s) return Promise.resolve(null);
    if (!App.data) { set(s, 'crawl', 'fail', 'The crawl did not load.'); return finish(s); }
    snapshot();
    s.run = App.run;
    var why = unusable(snap.meta, App.data);
    if (why) { set(s, 'crawl', 'fail', 'Stopped: ' + why + '.'); return finish(s); }
    var fix = snap.issues.filter(function (i) { return !i.guess && i.count > 0 && i.type === 'Fix'; }).length;
    if (stepOf(s, 'crawl').state !== 'done' || !stepOf(s, 'crawl').said) set(s, 'crawl', 'done', K.crawlName(snap.meta || {}) + ' · ' + K.count((snap.meta || {}).urls || 0, 'URL') + ' · ' + fix + ' checks with Must Fix flags');
    else save(s);
    return goOn(s, 'sources');
  }
  var RUNNERS = {};
  function order(s) { return s.steps.map(function (x) { return x.k; }); }
  // Runs the steps from k in order, stopping at a hold or at queued competitor crawls.
  function goOn(s, k) {
    var keys = order(s), at = keys.indexOf(k);
    if (at < 0) return finish(s);
    var step = function (i) {
      if (cur !== s || s.finished) return Promise.resolve(s);
      if (i >= keys.length) return finish(s);
      var st = stepOf(s, keys[i]);
      if (st.state === 'done' || st.state === 'skip') return step(i + 1);
      return Promise.resolve(RUNNERS[keys[i]](s)).then(function (stop) {
        if (stop === 'hold' || stop === 'wait') return s;
        return step(i + 1);
      }, function (err) { set(s, keys[i], 'fail', lastLine(err)); return step(i + 1); });
    };
    return step(at);
  }
  RUNNERS.crawl = function () { return null; };
  RUNNERS.sources = function (s) {
    set(s, 'sources', 'run', 'Reading what the crawl brought from your accounts');
    var d = snap && snap.data || {};
    return Promise.resolve(engine.connections ? engine.connections('status', '', s.host) : {}).then(null, function () { return {}; }).then(function (c) {
      var site = (c && c.sites && (c.sites[s.host] || c.sites['www.' + s.host])) || c || {};
      var got = [];
      var gsc = !!site.gsc || !!d.gsc, ga = !!site.ga4 || !!d.ga4;
      if (gsc) got.push('Google Search Console');
      if (ga) got.push('Google Analytics');
      if (d.bing) got.push('Bing');
      var pull = site.gsc ? store('gscarchive', 'pull', s.host).then(function (a) { if (a && a.months) got.push(a.months + ' months of Google Search Console kept'); }, function () { /* the archive waits */ }) : Promise.resolve();
      return pull.then(function () {
        if (got.length) set(s, 'sources', 'done', got.join(' · '));
        else set(s, 'sources', 'skip', 'Not connected: Settings › Connections. The checks that need them say so.');
      });
    });
  };
  function cwvSay(snapAns) {
    var snaps = (snapAns && snapAns.snapshots) || [];
    var last = snaps[snaps.length - 1];
    var row = last && (last.rows || []).filter(function (r) { return r.kind === 'origin' && r.form === 'PHONE'; })[0];
    var m = (row && row.metrics) || {};
    var f = function (v, fn) { return v === null || v === undefined ? 'no data' : fn(Number(v)); };
    return { lcp: f(m.largest_contentful_paint, function (v) { return (v / 1000).toFixed(1) + ' s'; }), inp: f(m.interaction_to_next_paint, function (v) { return Math.round(v) + ' ms'; }),
      cls: f(m.cumulative_layout_shift, function (v) { return v.toFixed(2); }) };
  }
  RUNNERS.cwv = function (s) {
    set(s, 'cwv', 'run', 'Reading Core Web Vitals from the Chrome UX Report');
    return store('cwv', 'get', s.host).then(function (g) {
      if (!g || !g.key) { set(s, 'cwv', 'skip', 'No Chrome UX Report key: Settings › Connections.'); return; }
      return store('cwv', 'check', s.host).then(function (a) {
        var v = cwvSay(a);
        s.cwv = v;
        set(s, 'cwv', 'done', 'LCP ' + v.lcp + ' · INP ' + v.inp + ' · CLS ' + v.cls + ' (phone, 28 days)');
      });
    }).then(function () { if (s.level === 'audit') return; }, function (err) { set(s, 'cwv', 'fail', lastLine(err)); });
  };
  function rolesOf(h) {
    var S = K.mod('VekraSites');
    return { primary: S ? S.competitorsOf(h) : [], secondary: S && S.secondaryOf ? S.secondaryOf(h) : [], off: S && S.setAsideOf ? S.setAsideOf(h) : [] };
  }
  RUNNERS.competitors = function (s) {
    set(s, 'competitors', 'run', 'Finding the sites that rank for the same searches');
    var r = rolesOf(s.host);
    var primary = (s.comps || r.primary).map(bare);
    var secondary = (s.secondary || r.secondary).map(bare).filter(function (d) { return primary.indexOf(d) < 0; });
    var off = r.off.map(bare);
    var ask = s.discover && s.market && (primary.length < MAX_PRIMARY || secondary.length < MAX_SECONDARY);
    var discover = !ask ? Promise.resolve(null) : store('dataforseo', 'get', s.host).then(function (a) {
      s.dfs = !!(a && a.connected);
      var cap = callCap(s);
      if (!s.dfs || cap === null) return null;
      return store('market', 'discover', s.host, { comps: [], discover: 15, cap: cap, seeds: primary.concat(secondary), off: off }).then(function (f) {
        s.spent = Math.round((s.spent + (Number(f && f.spent) || 0)) * 100) / 100;
        return f;
      }, function (err) { s.compErr = lastLine(err); return null; });
    }, function () { return null; });
    return discover.then(function (f) {
      var listed = primary.concat(secondary, off);
      var fresh = ((f && f.found) || []).filter(function (x) { return listed.indexOf(bare(x.domain)) < 0; });
      if (fresh.length) {
        s.held = 'competitors'; s.found = f.found; s.foundAt = f.at || nowS(); s.foundFrom = f;
        s.comps = primary; s.secondary = secondary;
        set(s, 'competitors', 'ask', 'Found by DataForSEO: the audit waits for you to review them. None is crawled or searched until you choose. · ' + K.count(fresh.length, 'competitor'));
        K.toast('Full audit of ' + s.host + ': ' + K.count(fresh.length, 'competitor') + ' found. Review them to go on.', 12000, { label: 'Review Competitors…', fn: function () { review(s); } });
        return 'hold';
      }
      return settle(s, primary, secondary, off);
    });
  };
  function settle(s, primary, secondary, off) {
    var lim = limits(primary, secondary);
    s.dropped = lim.dropped;
    var all = lim.primary.concat(lim.secondary);
    var moved = all.length ? store('market', 'moved', s.host, { hosts: all }).then(function (a) { return (a && a.moved) || {}; }, function () { return {}; }) : Promise.resolve({});
    return moved.then(function (mv) {
      s.moved = mv;
      var swap = function (list) {
        var out = [];
        list.forEach(function (d) { var to = bare(mv[d] || d); if (to && to !== s.host && out.indexOf(to) < 0) out.push(to); });
        return out;
      };
      var p = swap(lim.primary), sec = swap(lim.secondary).filter(function (d) { return p.indexOf(d) < 0; });
      s.comps = p; s.secondary = sec;
      var S = K.mod('VekraSites');
      if (S && S.setCompetitors) S.setCompetitors(s.host, p, sec, off);
      if (!p.length && !sec.length) {
        set(s, 'competitors', 'skip', s.compErr ? 'DataForSEO could not be asked: ' + s.compErr : s.dfs ? 'DataForSEO found none. List them on the Competitors screen.' : 'None listed. Connect DataForSEO to find them, or list them on the Competitors screen.');
        return;
      }
      var said = 'Primary: ' + (p.join(', ') || 'none') + ' · Secondary: ' + (sec.join(', ') || 'none') + (lim.dropped.length ? ' · over the limits, left out: ' + lim.dropped.join(', ') : '') +
        Object.keys(mv).filter(function (k) { return mv[k] && bare(mv[k]) !== k; }).map(function (k) { return ' · ' + k + ' moved to ' + bare(mv[k]); }).join('');
      set(s, 'competitors', 'done', said);
    });
  }
  function recent(d, days) {
    var C = K.mod('VekraCompetitors');
    var c = C ? C.lastRun(d) : null;
    return !!(c && !C.cutShort(c) && checksOn(c) && nowS() - Number(c.started_at) < days * DAY);
  }
  RUNNERS.compcrawl = function (s) {
    var comps = s.comps || [];
    if (!comps.length) { set(s, 'compcrawl', 'skip', 'No competitor to crawl.'); return; }
    var todo = comps.filter(function (d) { return !recent(d, 30); });
    if (!todo.length) { set(s, 'compcrawl', 'done', 'Each competitor has a crawl from the last 30 days.'); return; }
    set(s, 'compcrawl', 'run', 'Reading the XML Sitemaps of the competitors to size their crawls: ' + todo.join(', '));
    var Z = K.mod('VekraSizing'), Q = K.mod('VekraQueue');
    if (!Z || !Z.read || !Q) { set(s, 'compcrawl', 'fail', 'The crawl queue is not in this build.'); return; }
    return new Promise(function (resolve) {
      var got = {}, n = 0;
      Z.read(todo, function (d, a) {
        got[d] = a || {};
        if (++n < todo.length) return;
        var parts = [];
        s.waiting = [];
        todo.forEach(function (d2) {
          var plan = Z.planWithin(got[d2], s.compUrls);
          if (!queued(d2)) Q.add(Z.form(d2, plan));
          s.waiting.push(d2);
          parts.push(d2 + ' (' + K.n(Z.count(got[d2])) + ' URLs in its XML Sitemaps, ' + (plan.kind === 'all' ? 'Full Site Crawl' : 'Sample Crawl') + ')');
        });
        set(s, 'compcrawl', 'run', 'Competitor crawls, at most ' + K.n(s.compUrls) + ' URLs each: ' + parts.join(' · '));
        if (Q.fill) Q.fill(true);
        resolve('wait');
      });
    });
  };
  function queued(d) { return (App.queue || []).some(function (e) { return bare((e && (e.host || (e.req && e.req.host) || e.url)) || '') === d; }); }
  RUNNERS.market = function (s) {
    if (!s.market) { set(s, 'market', 'skip', 'Not asked for this audit.'); return; }
    return store('dataforseo', 'get', s.host).then(function (a) {
      if (!(a && a.connected)) { set(s, 'market', 'skip', 'DataForSEO is not connected: Settings › Connections › More connections.'); return; }
      var cap = callCap(s);
      if (cap === null) { set(s, 'market', 'skip', 'The cap of $' + money(s.cap) + ' is spent.'); return; }
      var comps = (s.comps || []).concat(s.secondary || []);
      set(s, 'market', 'run', 'Rankings with AI Overviews, keywords, gaps and backlinks of ' + (comps.length + 1) + ' domains');
      return store('market', 'run', s.host, { comps: comps, discover: 0, cap: cap }).then(function (m) {
        m = m || {};
        s.spent = Math.round((s.spent + (Number(m.spent) || 0)) * 100) / 100;
        var me = m.me || {};
        var errs = (m.errors || []).length;
        set(s, 'market', 'done', K.n(me.keywords || 0) + ' searches ranked, ' + K.n(me.top10 || 0) + ' in the top 10 · ' + (m.aio || 0) + ' / ' + (m.searches || 0) + ' tracked searches with an AI Overview · ' +
          K.n(Array.isArray(m.gaps) ? m.gaps.length : m.gaps || 0) + ' keyword gaps · $' + money(m.spent) + (errs ? ' · ' + errs + ' calls failed' : ''));
      });
    });
  };
  RUNNERS.plan = function (s) {
    set(s, 'plan', 'run', 'Drafting the Action plan');
    var L = K.mod('VekraPlan');
    if (!L) { set(s, 'plan', 'fail', 'The Action Plan is not in this build.'); return; }
    return L.planFor(s.host, true).then(function (p) {
      if (p.items.length) { s.plan = p.items.length; set(s, 'plan', 'done', 'Kept: ' + K.count(p.items.length, 'item')); return; }
      var items = L.draftItems([], (snap && snap.issues) || App.issues, 12);
      return L.addItems(s.host, items).then(function (p2) { s.plan = (p2 && p2.items || items).length; set(s, 'plan', 'done', items.length + ' items drafted from the crawl'); });
    });
  };
  function today() { return new Date().toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' }); }
  RUNNERS.analysis = function (s) {
    set(s, 'analysis', 'run', 'Writing the analysis draft');
    var title = 'Draft Analysis of ' + s.host + ' (' + today() + ')';
    return store('market', 'get', s.host).then(null, function () { return null; }).then(function (mk) {
      return store('analysis', 'get', s.host).then(function (a) {
        var startOfDay = new Date(); startOfDay.setHours(0, 0, 0, 0);
        var old = ((a && a.analyses) || []).filter(function (r) {
          return r.by === 'Draft (no analyst review)' && String(r.title || '').replace(/\s*\([^()]*\)$/, '') === 'Draft Analysis of ' + s.host && Number(r.added) >= startOfDay.getTime() / 1000;
        });
        return old.reduce(function (p, r) { return p.then(function () { return store('analysis', 'delete', s.host, r.id); }); }, Promise.resolve());
      }).then(function () {
        var P = K.mod('VekraPlan');
        var plan = P ? (P._plans()[s.host] || {}).items : null;
        return store('analysis', 'add', s.host, { text: draft(s, mk, plan), title: title, run: s.run, by: 'Draft (no analyst review)' });
      }).then(function () {
        if (K.mod('VekraLabs') && VekraLabs.forget) VekraLabs.forget();
        set(s, 'analysis', 'done', title);
      });
    });
  };
  RUNNERS.report = function (s) {
    set(s, 'report', 'run', 'Making the branded PDF');
    // The brand settings of the Branded Report, the host's own over the shared ones.
    var X = K.mod('VekraExport');
    var brand = X && X.brandOf ? X.brandOf(s.host) : {};
    var input = {};
    for (var k in brand) input[k] = brand[k];
    input.client = s.host; input.notes = '';
    return store('report', 'make', s.run, input).then(function (a) {
      s.pdf = a && a.path;
      set(s, 'report', 'done', (a && (a.name || a.path)) || 'PDF made');
    });
  };

  // ---- the draft analysis
  // One tracked search of the brief: the site's position, the best competitor
  // and what the AI Overview cites, when Google showed one.
  function trackedLine(q, host) {
    var pos = (q && q.positions) || {}, mine = null, best = null;
    Object.keys(pos).forEach(function (dom) {
      var p = pos[dom] && pos[dom].position;
      if (typeof p !== 'number' || !isFinite(p)) return;
      if (bare(dom) === host) mine = mine === null ? p : Math.min(mine, p);
      else if (!best || p < best.p) best = { dom: bare(dom), p: p };
    });
    var line = '- "' + String(q.keyword || '') + '": ' + (mine === null ? 'not in the top 20' : 'position ' + mine);
    if (best) line += '; best competitor ' + best.dom + ' at ' + best.p;
    if (q.aio) {
      var cites = Array.isArray(q.aio_cites) ? q.aio_cites.map(bare) : [];
      var others = cites.filter(function (c, i) { return c !== host && cites.indexOf(c) === i; });
      line += '; AI Overview ' + (cites.indexOf(host) >= 0 || q.aio_cites === true ? 'cites ' : 'does not cite ') + host + (others.length ? ', cites ' + others.join(', ') : '');
    }
    return line + '.';
  }
  function draft(s, mk, planItems) {
    var d = (snap && snap.data) || App.data || {};
    var meta = (snap && snap.meta) || {};
    var issues = ((snap && snap.issues) || App.issues || []).filter(function (i) { return !i.guess && i.count > 0; });
    var L = [];
    var when = meta.started_at ? K.toDate(meta.started_at) : null;
    var whenSay = when ? when.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' }) + ' at ' + when.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' })
      : String(K.crawlName(meta) || 'this crawl').replace(/^./, function (c) { return c.toLowerCase(); });
    L.push('# Draft Analysis of ' + s.host + ' (' + today() + ')', '');
    L.push('_Drafted by Vekra from the numbers of the crawl of ' + whenSay + ' and the data connected to it. Sections marked "to Write" are for the analyst\'s assessment; nothing in them is generated. Edit this document and keep it: it stays with the property._', '');
    if (meta.state === 'stopped' || meta.state === 'limit' || meta.kind === 'sections') {
      L.push('> **Partial crawl:** this is a ' + K.crawlType(meta) + ' (' + K.crawlState(meta) + ' at ' + K.n(meta.urls || 0) + ' URLs). Its numbers cover the URLs it fetched, not the full site: re-crawl the full site to rely on them.', '');
    }
    L.push('## Business Context (to Write)', '', 'What changed for the company, the market and the site, and the context for the numbers below.', '');
    var h200 = html200(d), fails = {};
    (d.findings || []).forEach(function (f) { if (f.severity === 'fail') fails[f.url] = 1; });
    var clean = h200.filter(function (p) { return !fails[p.url]; }).length;
    var fix = issues.filter(function (i) { return i.type === 'Fix'; }).length, rev = issues.length - fix;
    L.push('## Current State', '', '- ' + K.n(h200.length) + ' HTML pages, ' + K.n((d.pages || []).length) + ' URLs in all.',
      '- ' + fix + ' checks with Must Fix flags and ' + rev + ' checks with Review flags; **' + K.n(clean) + ' / ' + K.n(h200.length) + ' HTML pages** ' + (clean === 1 ? 'has' : 'have') + ' no Must Fix flags.');
    var diff = snap && snap.diff;
    if (diff && diff.known) L.push('- Vs. previous crawl: ' + Object.keys(diff.newSet || {}).length + ' new checks with flags, ' + (diff.resolved || 0) + ' resolved checks.');
    if (s.cwv) L.push('- Core Web Vitals, mobile, 28 days of Chrome users: LCP ' + s.cwv.lcp + ', INP ' + s.cwv.inp + ', CLS ' + s.cwv.cls + '.');
    var latest = mk && mk.latest, mine = latest && latest.domains && (latest.domains[s.host] || latest.domains['www.' + s.host]);
    var nd = function (v) { return v === null || v === undefined ? 'no data' : K.n(v); };
    if (mine) L.push('- Google, ' + ((latest.market || {}).name || 'the market') + ': ' + nd(mine.keywords) + ' searches ranked, ' + nd(mine.top10) + ' in the top 10, about ' + nd(mine.etv) + ' visits a month from them (DataForSEO estimate), ' + nd(mine.referring_domains) + ' referring domains.');
    L.push('');
    var clicks = snap ? snap.clicks : false, days = d.gsc && d.gsc.days;
    L.push('## Prioritized Flags', '', clicks ? 'Must Fix first, then clicks on flagged URLs (Google Search Console, last ' + (days || 90) + ' days), then by number of flagged URLs.'
      : 'Must Fix first, then by number of flagged URLs. Connect Google Search Console to rank by clicks on flagged URLs.', '');
    var P = K.mod('VekraPlan');
    var drafted = P ? P.draftItems([], issues, 10) : [];
    drafted.forEach(function (it) {
      var t = it.title.replace(/^Resolve: /, '');
      var topic = K.mod('VekraShell') && VekraShell.topicOf ? VekraShell.LABEL(VekraShell.topicOf({ check_id: it.check })) : '';
      L.push('- **' + t + '**: ' + it.why.replace(/ \(Google Search Console[^)]*\)/, '') + (topic ? ' (' + topic + ')' : ''));
    });
    L.push('', '## False Positives (to Verify)', '', 'Flags to confirm before action, widest reach first:', '');
    issues.filter(function (i) { return i.type !== 'Fix'; }).sort(function (a, b) { return b.count - a.count; }).slice(0, 6).forEach(function (i) {
      L.push('- ' + shortTitle(i.title) + ': ' + K.count(i.count, 'URL') + '. Confirmed / not applicable here because …');
    });
    if (latest && latest.domains) {
      L.push('', '## Search Visibility Against Competitors', '', 'Google, ' + ((latest.market || {}).name || '') + ', from DataForSEO on ' + K.day(latest.at) + '. Estimated visits are DataForSEO\'s estimate from positions and search volumes, not measured traffic.', '',
        '| Domain | Searches Ranked | Top 10 | Estimated Visits a Month | Referring Domains | Cited in AI Overviews |', '|---|---|---|---|---|---|');
      var tracked = (latest.serp || []).length;
      Object.keys(latest.domains).forEach(function (dom) {
        var x = latest.domains[dom];
        L.push('| ' + dom + (bare(dom) === s.host ? ' (this site)' : '') + ' | ' + nd(x.keywords) + ' | ' + nd(x.top10) + ' | ' + nd(x.etv) + ' | ' + nd(x.referring_domains) + ' | ' + nd(x.aio_cited) + ' / ' + tracked + ' |');
      });
      if (tracked) {
        L.push('', '## Tracked Searches on Google', '', 'Mobile results, top 20, with the AI Overview when Google showed one.', '');
        latest.serp.forEach(function (q) { L.push(trackedLine(q, s.host)); });
      }
      if ((latest.gaps || []).length) {
        L.push('', '## Keyword Gaps', '', 'Searches a competitor ranks for in the top 20 and ' + s.host + ' does not rank for at all, biggest monthly volume first:', '');
        latest.gaps.slice().sort(function (a, b) { return (b.volume || 0) - (a.volume || 0); }).slice(0, 15).forEach(function (g) {
          L.push('- "' + g.keyword + '": ' + K.n(g.volume || 0) + ' searches a month, difficulty ' + nd(g.kd) + '; ' + Object.keys(g.competitors || {}).map(function (c) { return c + ' at ' + g.competitors[c]; }).join(', '));
        });
        L.push('', 'Which of these fit the offer and deserve a page (to write).');
      }
    }
    L.push('', '## Beyond Automated Checks (to Write)', '', 'What an analyst sees that no check can: positioning, offers, intent, trust, what the HTML pages promise and whether they deliver.', '');
    L.push('## Prioritized Actions', '');
    if (planItems && planItems.length) planItems.forEach(function (it, i) { L.push((i + 1) + '. ' + it.title + (it.why ? ': ' + it.why : '')); });
    else L.push('_No Action Plan yet: draft it from the crawl on the Action Plan screen._');
    L.push('', '## Competitors', '');
    var comps = s.comps || [];
    if (comps.length) comps.forEach(function (c) { L.push('- ' + c + ': ' + (recent(c, 3650) ? 'crawled; see the Competitors screen for the numbers side by side' : 'not crawled')); });
    else L.push('No competitor listed yet. Add the sites ' + s.host + ' competes with on the Competitors screen; each is crawled once and compared.');
    var checks = (d.checks || []).length, notRun = (d.checks || []).filter(function (c) { return c.state === 'cant'; }).length;
    L.push('', '## Methodology and Limitations', '', '- Crawl: ' + K.crawlName(meta) + ' (' + K.crawlType(meta) + ', ' + K.crawlState(meta) + '); ' + (d.rendering ? 'rendered in Chrome' : 'no JavaScript rendering') + '; ' + checks + ' checks, ' + notRun + ' Not Run.',
      '- Sources: ' + (d.gsc ? 'Google Search Console connected (clicks on flagged URLs are its clicks on the URLs each check flags, last ' + (days || 90) + ' days)' : 'no Google Search Console data') + '; ' + (d.logs ? 'a server log was read' : 'no server log') + '.');
    if (latest) L.push('- Search data: DataForSEO (Labs, SERP and Backlinks APIs), Google ' + ((latest.market || {}).name || '') + ', $' + money(s.spent) + ' charged to your DataForSEO account.');
    L.push('- No AI-generated text: every number comes from the crawl or the sources above. The assessment is the analyst\'s.', '');
    return L.join('\n');
  }

  function finish(s) {
    s.finished = nowS();
    s.held = null; s.waiting = null;
    save(s);
    if (App.audit && App.audit.host === s.host) App.audit = null;
    // What the audit wrote shows fresh on the Labs, Property and Dashboard screens.
    if (K.mod('VekraLabs') && VekraLabs.forget) VekraLabs.forget();
    if (K.mod('VekraProperty') && VekraProperty.forget) VekraProperty.forget();
    if (K.mod('SIP') && SIP.forget) SIP.forget(s.host);
    store('market', 'pending', s.host, { done: 1 }).catch(function () { /* nothing pending */ });
    var failed = s.steps.filter(function (x) { return x.state === 'fail'; }).length;
    var site = s.level === 'audit', open = { label: 'Full Audit', fn: function () { VekraShell.go('audit'); } };
    // A crawl stopped before its end makes an audit of what it fetched, not a finished one.
    var cut = !failed && snap && snap.meta && snap.meta.state === 'stopped';
    // Each ending is a whole sentence of its own, so that every language words it.
    if (failed) K.toast(site ? 'Site Audit of ' + s.host + ' ended with ' + failed + ' failed.' : 'Full Audit of ' + s.host + ' ended with ' + failed + ' failed.', 15000, open);
    else if (cut) K.toast(site ? 'Site Audit of ' + s.host + ' ended on a crawl that was stopped before its end.' : 'Full Audit of ' + s.host + ' ended on a crawl that was stopped before its end.', 15000, open);
    else K.toast(site ? 'Site Audit of ' + s.host + ' done.' : 'Full Audit of ' + s.host + ' done.', 15000, open);
    if (App.section === 'audit') draw();
    navAgain();
    return Promise.resolve(s);
  }
  function stop(s) {
    s = s || cur;
    if (!s) return Promise.resolve(null);
    return engine.confirm('Stop the audit of ' + s.host + '? What it made so far stays; crawls that run go on.', 'Stop the Audit').then(function (ok) {
      if (!ok) return null;
      s.steps.forEach(function (x) { if (x.state === 'run') { x.state = 'fail'; x.said = 'Stopped by you.'; } else if (x.state === 'wait' || x.state === 'ask') x.state = 'skip'; });
      App.audit = null;
      return finish(s);
    });
  }
  function resume(s) {
    s = s || stored(host());
    if (!s) return Promise.resolve(null);
    if (running() && cur.host !== s.host) { K.toast('An audit of ' + cur.host + ' is running.', 6000); return Promise.resolve(null); }
    var first = s.steps.filter(function (x) { return x.state !== 'done' && x.state !== 'skip'; })[0];
    if (!first || first.k === 'crawl') return Promise.resolve(start(s.host, s.level, { comps: s.comps, secondary: s.secondary, discover: s.discover, market: s.market, cap: s.cap, compUrls: s.compUrls, recrawl: true }));
    cur = s; here = true; s.finished = 0; save(s); navAgain();
    return loadRun(s.run).then(function () { snapshot(); return goOn(s, first.k); });
  }
  // A crawl that ended well: the job succeeded and the crawl list holds it neither blocked nor empty.
  function endedWell(end, runName) {
    if (!end || !end.ok) return false;
    var c = null;
    (App.sites || []).forEach(function (x) { (x.crawls || []).forEach(function (y) { if (y && y.run === runName) c = y; }); });
    return !!c && ['blocked', 'empty', 'interrupted'].indexOf(c.state) < 0;
  }
  // The crawl-end notice: the audit's own crawl, or one of the competitor crawls it waits for.
  function crawlEnded(rec, end, runName) {
    var s = cur;
    var h = bare((rec && rec.host) || '');
    var noPort = function (x) { return bare(x).replace(/:\d+$/, ''); };
    var waits = !!(App.audit && (bare(App.audit.host) === h || bare(App.audit.host) === noPort(h)));
    // A crawl the New Crawl wizard started at the Site Audit or Full Audit level: its audit begins now.
    if (waits && !App.audit.id && !(s && !s.finished && s.host === bare(App.audit.host))) {
      var wanted = App.audit;
      App.audit = null;
      if (!end || !end.ok) return;
      Promise.resolve(loadRun(runName)).then(function () { run(bare(wanted.host), wanted.level === 'audit' ? 'audit' : 'full', wanted.o || {}); });
      return;
    }
    var mine = !!(s && !s.finished && waits && stepOf(s, 'crawl').state !== 'done');
    if (!mine && endedWell(end, runName)) prefetch(h).catch(function () { /* a suggestion can wait for the next crawl */ });
    if (!s || s.finished) return;
    if (mine) {
      App.audit = null;
      if (!end || !end.ok) { set(s, 'crawl', 'fail', 'Stopped: ' + lastLine((end && end.error) || 'the crawl failed') + '.'); finish(s); return; }
      Promise.resolve(loadRun(runName)).then(function () { run(s.host); });
      return;
    }
    if (s.waiting && s.waiting.indexOf(h) >= 0) {
      var still = s.waiting.filter(function (d) { return queued(d) || (App.lives || []).some(function (l) { return bare(l.host) === d && !l.ended; }); });
      if (still.length) { set(s, 'compcrawl', 'run', (s.waiting.length - still.length) + ' / ' + s.waiting.length + ' done; next: ' + still[0]); return; }
      var crawled = s.waiting.filter(function (d) { return recent(d, 1); }).length;
      set(s, 'compcrawl', 'done', K.count(crawled, 'competitor') + ' crawled' + (crawled < s.waiting.length ? '; the others kept their earlier crawl or could not be crawled' : ''));
      s.waiting = null;
      goOn(s, 'market');
    }
  }
  // The found competitors in the picker, as a suggestion already paid for: the user sets
  // their roles, and the audit goes on with them.
  function review(s) {
    s = s || cur;
    if (!s || s.held !== 'competitors') return;
    var p = picker(s.host, true, { review: true });
    var off = rolesOf(s.host).off.map(bare);
    p.rows = [];
    var add = function (d, role, found) { d = bare(d); if (d && !p.rows.some(function (r) { return r.d === d; })) p.rows.push({ d: d, role: role, aside: role === 'off', found: !!found }); };
    (s.comps || []).forEach(function (d) { add(d, 'primary'); });
    (s.secondary || []).forEach(function (d) { add(d, 'secondary'); });
    off.forEach(function (d) { add(d, 'off'); });
    var C = K.mod('VekraCompetitors');
    var have = { primary: (s.comps || []).slice(), secondary: (s.secondary || []).slice(), off: off };
    var placed = C && C.placeFound ? C.placeFound(s.found || [], have) : { primary: have.primary, secondary: have.secondary, off: have.off };
    ['primary', 'secondary', 'off'].forEach(function (role) { (placed[role] || []).forEach(function (d) { add(d, role, true); }); });
    (s.found || []).forEach(function (f) { if (f && f.domain) p.info[bare(f.domain)] = f; });
    var from = s.foundFrom || {};
    p.sug = { found: s.found || [], cached: true, at: s.foundAt || from.at, spent: 0, errors: from.errors || [], sources: from.sources || {} };
    p.seeded = seedsOf(p);
    var d = K.dialog({ title: 'Competitors of ' + s.host, wide: true,
      body: '<p>' + E('DataForSEO found these while the audit ran. Choose the ones to keep: primary ones are crawled, secondary ones get search data only. Nothing is crawled or bought until you go on.') + '</p><div class="aupick"></div>',
      actions: '<button type="button" class="btn" data-kclose>Not Now</button><button type="button" class="btn go" data-augo>Go On With These</button>' });
    mount(d.el.querySelector('.aupick'), p);
    d.el.querySelector('[data-augo]').addEventListener('click', function () {
      if (cur !== s || s.held !== 'competitors') { d.close(); return; }
      d.close();
      var k = keepPick(p);
      s.comps = k.primary; s.secondary = k.secondary; s.discover = 0; s.held = null;
      stepOf(s, 'competitors').state = 'wait';
      save(s);
      goOn(s, 'competitors');
    });
    return d;
  }

  // ---- the competitor picker: roles set by hand or suggested by DataForSEO
  function picker(h, connected, o) {
    o = o || {};
    h = bare(h);
    var r = rolesOf(h);
    var rows = [];
    r.primary.forEach(function (d) { rows.push({ d: bare(d), role: 'primary', aside: false, found: false }); });
    r.secondary.forEach(function (d) { if (!rows.some(function (x) { return x.d === bare(d); })) rows.push({ d: bare(d), role: 'secondary', aside: false, found: false }); });
    r.off.forEach(function (d) { if (!rows.some(function (x) { return x.d === bare(d); })) rows.push({ d: bare(d), role: 'off', aside: true, found: false }); });
    var auto = lsJSON('vekra-comp-auto', true) !== false;
    return { host: h, on: connected === undefined ? null : !!connected, auto: auto, rows: rows, info: {}, sug: null, loading: false, err: '', note: '', none: '', seeded: [], quiet: !!o.quiet, review: !!o.review };
  }
  // The crawl a primary competitor keeps: its usable crawl from the last 30 days, complete and checked.
  function keptCrawl(d) {
    var C = K.mod('VekraCompetitors');
    var c = C ? C.lastRun(d) : null;
    return c && !C.cutShort(c) && checksOn(c) && nowS() - Number(c.started_at) < 30 * DAY ? c : null;
  }
  // Why DataForSEO suggested a site: the searches it shares with the property, the seeds it also
  // competes with, and the searches whose top 10 holds it (the searches as the tooltip).
  function whyHtml(inf, p) {
    var why = inf.why || {};
    var out = [];
    if (Number(why.own)) out.push(E('Shares ' + K.n(why.own) + (Number(why.own) === 1 ? ' search' : ' searches') + ' with ' + p.host));
    var seeds = Object.keys(why.seeds || {});
    if (seeds.length) out.push(E('Also competes with ' + seeds.join(', ')));
    var qs = Array.isArray(why.searches) ? why.searches : [];
    var src = p.sug && p.sug.sources ? p.sug.sources.searches : null;
    var asked = (Array.isArray(src) ? src.length : Number(src)) || qs.length;
    if (qs.length) out.push('<span title="' + E(qs.join(', ')) + '">' + E('In Google’s top 10 for ' + qs.length + ' / ' + asked + ' searches') + '</span>');
    return out.length ? '<small class="auwhy">' + out.join(' · ') + '</small>' : '';
  }
  function count(p, role) { return p.rows.filter(function (x) { return x.role === role; }).length; }
  function pickOf(p) {
    var of = function (role) { return p.rows.filter(function (x) { return x.role === role; }).map(function (x) { return x.d; }); };
    return { primary: of('primary'), secondary: of('secondary'), off: of('off'), auto: p.auto, discover: p.auto && p.on && !p.sug ? 15 : 0 };
  }
  function keepPick(p) {
    var k = pickOf(p);
    var S = K.mod('VekraSites');
    if (S && S.setCompetitors) S.setCompetitors(p.host, k.primary, k.secondary, k.off);
    return k;
  }
  function seedsOf(p) {
    return p.rows.filter(function (x) { return !x.found && x.role !== 'off'; }).sort(function (a, b) { return (a.role === 'primary' ? 0 : 1) - (b.role === 'primary' ? 0 : 1); }).slice(0, 5).map(function (x) { return x.d; });
  }
  function suggest(p, fresh, redraw) {
    var seeds = seedsOf(p);
    p.loading = true; p.err = ''; p.none = ''; p.seeded = seeds;
    redraw();
    return store('market', 'discover', p.host, { comps: [], discover: 15, cap: 1, fresh: !!fresh, seeds: seeds, off: p.rows.filter(function (x) { return x.role === 'off'; }).map(function (x) { return x.d; }) }).then(function (a) {
      a = a || {};
      p.loading = false; p.sug = a;
      var cur = pickOf(p);
      var C = K.mod('VekraCompetitors');
      var placed = C ? C.placeFound(a.found || [], cur) : cur;
      var added = 0;
      (a.found || []).forEach(function (f) { p.info[bare(f.domain)] = f; });
      ['primary', 'secondary', 'off'].forEach(function (role) {
        placed[role].forEach(function (d) { if (!p.rows.some(function (x) { return x.d === d; })) { p.rows.push({ d: d, role: role, aside: role === 'off', found: true }); added++; } });
      });
      if (!added) p.none = (a.errors || [])[0] || (seeds.length ? 'DataForSEO found no other site like these.' : 'DataForSEO found no site that shares searches with ' + p.host + '. Add the competitors you know: Vekra finds more like them.');
      redraw();
    }, function (err) { p.loading = false; p.err = lastLine(err); redraw(); });
  }
  function mount(el, p, onChange) {
    var changed = function () { paint(); if (onChange) { try { onChange(pickOf(p)); } catch (e) { /* the caller's own fault */ } } };
    function paint() {
      var h = '';
      if (p.on && !p.review) h += '<label><input type="checkbox" data-pkauto' + (p.auto ? ' checked' : '') + '> Find competitors automatically with DataForSEO</label>';
      if (p.on === false && !p.quiet) h += '<p class="knote">Connect DataForSEO (Settings › Connections › More connections) to have them found automatically.</p>';
      if (p.loading) h += '<p class="knote">Asking DataForSEO which sites rank for the same searches…</p>';
      if (p.err) h += '<p class="kerr">' + E('DataForSEO could not be asked: ' + p.err) + '</p>';
      if (p.none) h += '<p class="knote">' + E(p.none) + '</p>';
      [['primary', 'Primary', MAX_PRIMARY, 'Crawled (a sample of each page group) and compared in full. 3 to 5 recommended.'], ['secondary', 'Secondary', MAX_SECONDARY, 'Search data only: rankings, keyword gaps, backlinks. Not crawled. 5 to 7 recommended.'],
        ['off', 'Not Used', 0, 'Left out. The ones you switch off are not suggested again.']].forEach(function (sec) {
        var list = p.rows.filter(function (x) { return x.role === sec[0]; });
        if (sec[0] === 'off' && !list.length) return;
        var shared = sec[0] === 'primary' && list.some(function (x) { return Number((p.info[x.d] || {}).shared); });
        h += '<h4>' + E(sec[1]) + (sec[2] ? ' ' + list.length + ' / ' + sec[2] : ' ' + list.length) + '</h4><p class="sshelp">' + E(sec[3]) + '</p>' +
          (shared ? '<div class="aurow auhead"><span class="aushared">Shared Searches</span></div>' : '');
        h += list.length ? list.map(function (x) {
          var inf = p.info[x.d];
          var kept = x.role === 'primary' ? keptCrawl(x.d) : null;
          var state = x.role === 'secondary' ? 'Search data only, not crawled' : x.role === 'primary' ? (kept ? 'Kept: ' + K.crawlName(kept) + ' · ' + K.count(kept.urls || 0, 'URL') : 'To crawl: a sample, 5 URLs per page group') : '';
          var tone = x.role === 'primary' ? (kept ? 'kt-ok' : 'kt-warn') : '';
          return '<div class="aurow"><b>' + E(x.d) + '</b><small' + (tone ? ' class="' + tone + '"' : '') + '>' + E(state) + '</small>' + (x.found && inf ? whyHtml(inf, p) : '') +
            (shared ? '<span class="aushared">' + (Number(inf && inf.shared) ? E(K.n(inf.shared) + (Number(inf.shared) === 1 ? ' shared search' : ' shared searches')) : '') + '</span>' : '') +
            ['primary', 'secondary', 'off'].map(function (to) { return '<button type="button" class="btn' + (x.role === to ? ' on' : '') + '" data-pkrole="' + E(x.d) + '|' + to + '">' + { primary: 'Primary', secondary: 'Secondary', off: 'Off' }[to] + '</button>'; }).join('') + '</div>';
        }).join('') : '<p class="kmuted">None yet.</p>';
      });
      // In the review of an audit's finds nothing is bought: the dialog promises it, so it offers no new request.
      if (p.sug) h += '<p class="knote">' + E(p.sug.cached ? 'Suggested by DataForSEO on ' + K.day(p.sug.at) + ', no new charge.' : 'Suggested by DataForSEO just now: $' + money(p.sug.spent) + '.') + (p.review ? '' : ' <button type="button" class="btn" data-pkagain>Suggest Again (About $0.02)</button>') + '</p>';
      var more = !p.review && p.auto && p.on && JSON.stringify(seedsOf(p)) !== JSON.stringify(p.seeded);
      if (p.auto && p.on) h += '<p class="knote">Add the competitors you know: Vekra finds more like them.</p>';
      h += '<div class="aurow"><input type="text" data-pkadd placeholder="rival.example"><button type="button" class="btn" data-pkaddbtn>Add</button>' +
        (more ? '<span class="aumore"><button type="button" class="btn" data-pkmore>Find More Like These</button><small class="knote">About $0.02 for each site added, then kept 30 days.</small></span>' : '') + '</div>';
      if (p.note) h += '<p class="kt-warn">' + E(p.note) + '</p>';
      el.innerHTML = h;
    }
    function addTyped() {
      var inp = el.querySelector('[data-pkadd]');
      var d = bare(String(inp.value || '').trim()).replace(/\/.*$/, '');
      if (!/^[a-z0-9-]+(\.[a-z0-9-]+)*\.[a-z]{2,}$/.test(d)) { p.note = 'Type the competitor’s site, for example rival.example.'; paint(); return; }
      if (d === p.host) { p.note = 'This is the property itself.'; paint(); return; }
      var had = p.rows.filter(function (x) { return x.d === d; })[0];
      if (had && had.role !== 'off') { p.note = d + ' is already listed.'; paint(); return; }
      var role = count(p, 'primary') < MAX_PRIMARY ? 'primary' : count(p, 'secondary') < MAX_SECONDARY ? 'secondary' : 'off';
      p.note = role === 'off' ? 'Primary and secondary are full: it is listed under Not Used.' : '';
      if (had) had.role = role; else p.rows.push({ d: d, role: role, aside: role === 'off', found: false });
      changed();
    }
    el.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t.closest) return;
      var b = t.closest('[data-pkrole]');
      if (b) {
        var parts = b.getAttribute('data-pkrole').split('|');
        var row = p.rows.filter(function (x) { return x.d === parts[0]; })[0];
        if (!row || row.role === parts[1]) return;
        if (parts[1] === 'primary' && count(p, 'primary') >= MAX_PRIMARY) { p.note = '5 primary at most: make one secondary or switch one off first.'; paint(); return; }
        if (parts[1] === 'secondary' && count(p, 'secondary') >= MAX_SECONDARY) { p.note = '7 secondary at most: switch one off first.'; paint(); return; }
        p.note = ''; row.role = parts[1]; row.aside = parts[1] === 'off';
        changed();
        return;
      }
      if (t.closest('[data-pkaddbtn]')) { addTyped(); return; }
      if (t.closest('[data-pkagain]')) { suggest(p, true, changed); return; }
      if (t.closest('[data-pkmore]')) suggest(p, false, changed);
    });
    el.addEventListener('keydown', function (ev) { if (ev.key === 'Enter' && ev.target.closest && ev.target.closest('[data-pkadd]')) { ev.preventDefault(); addTyped(); } });
    el.addEventListener('change', function (ev) {
      var a = ev.target.closest && ev.target.closest('[data-pkauto]');
      if (!a) return;
      p.auto = a.checked; K.lsSet('vekra-comp-auto', JSON.stringify(p.auto));
      if (p.auto && !p.sug) suggest(p, false, changed); else changed();
    });
    paint();
    if (p.on === null) {
      store('dataforseo', 'get', p.host).then(function (a) { p.on = !!(a && a.connected); }, function () { p.on = false; }).then(function () {
        if (p.on && p.auto && !p.sug && !p.review) suggest(p, false, changed); else paint();
      });
    }
    return { paint: paint };
  }
  function findDialog(h, after) {
    h = bare(h);
    var p = picker(h, undefined, {});
    var before = rolesOf(h).primary;
    var d = K.dialog({ title: 'Competitors of ' + h, wide: true,
      body: '<p>' + E('Primary ones are crawled (a sample of each page group) and compared; secondary ones get search data only. Nothing is crawled until you choose.') + '</p><div class="aupick"></div>' +
        '<label><input type="checkbox" data-pknow> Crawl the new primary ones now</label>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-pksave>Save</button>' });
    mount(d.el.querySelector('.aupick'), p);
    d.el.querySelector('[data-pksave]').addEventListener('click', function () {
      var now = d.el.querySelector('[data-pknow]').checked;
      var k = keepPick(p);
      d.close();
      if (typeof after === 'function') after(); else if (K.mod('VekraCompetitors')) VekraCompetitors.draw();
      var fresh = now ? k.primary.filter(function (x) { return before.indexOf(x) < 0 && !recent(x, 30) && !queued(x); }) : [];
      if (fresh.length && K.mod('VekraSizing')) VekraSizing.ask(fresh, {}).then(function (n) {
        if (n) K.toast(n + ' competitor crawl' + (n === 1 ? '' : 's') + ' queued: In Progress shows them.', 8000);
      });
    });
    return d;
  }
  // After a crawl of a property ends well: ask DataForSEO once a month for competitors like the ones listed.
  function prefetch(h) {
    h = bare(h);
    if (!h || lsJSON('vekra-comp-auto', true) === false || (cur && !cur.finished && cur.host === h)) return Promise.resolve(0);
    var S = K.mod('VekraSites');
    if (S && S.ownerOf && S.ownerOf(h)) return Promise.resolve(0);
    var last = Number(lsJSON('vekra-comp-pre:' + h, 0)) || 0;
    if (nowS() - last < 30 * DAY) return Promise.resolve(0);
    return store('dataforseo', 'get', h).then(function (a) {
      if (!(a && a.connected)) return 0;
      var r = rolesOf(h);
      K.lsSet('vekra-comp-pre:' + h, JSON.stringify(nowS()));
      return store('market', 'discover', h, { comps: [], discover: 15, cap: 1, seeds: r.primary.concat(r.secondary).slice(0, 5), off: r.off }).then(function (f) {
        var listed = r.primary.concat(r.secondary, r.off);
        var n = ((f && f.found) || []).filter(function (x) { return listed.indexOf(bare(x.domain)) < 0; }).length;
        if (n) K.toast(n + ' competitor' + (n === 1 ? '' : 's') + ' suggested for ' + h + ' by DataForSEO. Nothing is crawled until you choose.', 12000, { label: 'Review Competitors…', fn: function () { findDialog(h); } });
        return n;
      });
    }, function () { return 0; });
  }

  // ---- the start dialog and the monthly repeat
  function ask(h) {
    h = bare(h || host());
    var usable = usableCrawls(h)[0];
    var r = rolesOf(h);
    var body = '<div data-auwarn></div><ol class="austeps"><li>' + E(usable ? 'Reads the crawl chosen below, or crawls the site again with every check on: JavaScript rendering of every HTML page, Lighthouse, accessibility, external links.'
      : 'Crawls ' + h + ' with every check on: JavaScript rendering of every HTML page, Lighthouse, accessibility, external links.') + '</li><li>Reads Google Search Console, Analytics and Bing when they are connected, and Core Web Vitals.</li>' +
      '<li>Takes the competitors below: crawls a sample of each primary one (5 URLs per page group); the secondary ones get the search data only.</li><li>Reads the search data: rankings with AI Overviews, the searches each site ranks for, keyword gaps, backlinks.</li>' +
      '<li>Drafts the Action Plan and the analysis, and makes the branded PDF.</li></ol>';
    if (usable) {
      var fresh = nowS() - Number(usable.started_at) < 30 * DAY;
      body += K.field('Crawl', '<label><input type="radio" name="au-crawl" value="use"' + (fresh ? ' checked' : '') + '> ' + E('Use the crawl of ' + K.crawlDate(usable) + ' · ' + K.count(usable.urls || 0, 'URL') + ' · its checks and tickets') + '</label>' +
        '<label><input type="radio" name="au-crawl" value="again"' + (fresh ? '' : ' checked') + '> ' + E(againLine(h)) + '</label>');
    }
    body += '<div class="kf"><label>Competitors ' + K.info('cpPick', true) + '</label><div class="aupick" data-aupicker></div></div>';
    body += '<div data-aumkt><label><input type="checkbox" data-aumarket checked> Search data from DataForSEO</label><div data-aumarkets></div>' +
      K.field('Cap (US Dollars)', '<input type="number" data-aucap min="0.5" max="50" step="0.5" value="' + capOf() + '">', 'Charged by DataForSEO to your account, at its prices. Vekra stops at the cap.') + '</div>' +
      '<p class="knote" data-aunomkt hidden>Connect DataForSEO (Settings › Connections › More connections) for competitors found automatically, rankings with AI Overviews, keyword gaps and backlinks. Without it, the audit does everything else.</p>';
    body += K.field('URLs per Competitor Crawl', '<select data-auurls>' + [500, 750, 1000, 2500, 5000].map(function (u) { return '<option value="' + u + '"' + (u === compUrlsOf() ? ' selected' : '') + '>' + K.n(u) + ' URLs</option>'; }).join('') + '</select>');
    body += '<p class="knote" data-austatus></p>';
    var d = K.dialog({ title: 'Run a Full Audit of ' + h + '?', wide: true, body: body, actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-aurun>Run Full Audit</button>' });
    var el = d.el, t = null;
    var pk = picker(h, undefined, { quiet: true });
    var soonRef = function () { if (typeof soon === 'function') soon(); };
    mount(el.querySelector('[data-aupicker]'), pk, soonRef);
    googleWarning(h, el.querySelector('[data-auwarn]'));
    marketChoice(h, el);
    // The status lines: each a text and its tone (warn, bad or none).
    var paintStatus = function (lines) {
      el.querySelector('[data-austatus]').innerHTML = lines.map(function (x) { return '<span' + (x[1] ? ' class="kt-' + x[1] + '"' : '') + '>' + E(x[0]) + '</span>'; }).join(' ');
    };
    var asked = 0;
    var status = function () {
      var mine = ++asked;
      r = pickOf(pk);
      var cap = Math.min(50, Math.max(0.5, Number(el.querySelector('[data-aucap]').value) || 3)), urls = Number(el.querySelector('[data-auurls]').value) || 750;
      var market = marketOn(el), finding = !!(r.discover && market);
      var todo = r.primary.filter(function (x) { return !recent(x, 30); });
      var k = todo.length || (finding && !r.primary.length ? MAX_PRIMARY : 0);
      var say = [];
      if (finding) say.push(['The competitors are found when the audit runs, and it waits for you to review them before any is crawled: up to 5 primary and 7 secondary.']);
      if (r.primary.length - todo.length) say.push([K.count(r.primary.length - todo.length, 'primary competitor', 'primary competitors') + ' with a crawl from the last 30 days: kept, not crawled again.']);
      if (k) {
        say.push(['Competitor crawls: ' + k + ' sites, at most ' + K.n(urls) + ' URLs each, so up to ' + K.n(k * urls) + ' URLs to fetch besides ' + h + '.']);
        if (k * urls >= 5000) say.push(['That is a lot of crawling: lower the URLs per competitor, or list fewer competitors.', 'warn']);
      }
      paintStatus(say);
      if (!market) return;
      var listed = r.primary.length + r.secondary.length;
      store('market', 'estimate', h, { comps: r.primary.concat(r.secondary), discover: finding ? Math.max(0, 12 - listed) : 0, cap: cap }).then(function (a) {
        if (!a || mine !== asked || !document.body.contains(el)) return;
        var unit = ((a.rows || []).filter(function (x) { return x && (x.kind === 'ranked' || x.kind === 'backlinks'); })).reduce(function (m, x) { return m + (Number(x.unit) || 0); }, 0);
        var more = [['DataForSEO: up to about $' + a.rounded + ', rounded up to be safe; never more than your cap of $' + money(cap) + '. About $' + money(unit) + ' per competitor; 500 searches read per site, the biggest ones, whatever its size.']];
        if (Number(a.rounded) > cap) more.push(['The estimate is over your cap: Vekra stops at $' + money(cap) + ', so the search data of the last sites may be missing. Raise the cap or list fewer competitors.', 'bad']);
        else if (Number(a.rounded) >= 5) more.push(['A large audit: about $' + a.rounded + ' at DataForSEO.', 'warn']);
        paintStatus(say.concat(more));
      }, function () { /* no estimate */ });
    };
    var soon = function () { clearTimeout(t); t = setTimeout(status, 250); };
    el.addEventListener('input', soon);
    el.addEventListener('change', soon);
    status();
    el.querySelector('[data-aurun]').addEventListener('click', function () {
      var cap = Math.min(50, Math.max(0.5, Number(el.querySelector('[data-aucap]').value) || 3)), urls = Number(el.querySelector('[data-auurls]').value) || 750;
      K.lsSet('vekra-audit-cap', JSON.stringify(cap));
      K.lsSet('vekra-audit-compurls', JSON.stringify(urls));
      var choice = el.querySelector('input[name="au-crawl"]:checked');
      r = keepPick(pk);
      var o = { comps: r.primary, secondary: r.secondary, discover: r.discover, market: marketOn(el), cap: cap, compUrls: urls,
        use: !!(choice && choice.value === 'use'), recrawl: !!(choice && choice.value === 'again') };
      var mk = el.querySelector('[data-aumarketsel]');
      var opt = mk && mk.options[mk.selectedIndex];
      if (opt) store('market', 'settings', h, { location_code: Number(opt.value), language_code: opt.getAttribute('data-lang') || '' }).catch(function () { /* the market stays as it was */ });
      d.close();
      gateFor(h).then(function (go) { if (go) start(h, 'full', o); });
    });
    return d;
  }
  // How long a crawl took, as the start dialog says it.
  function duration(sec) {
    var m = Math.round(Math.max(0, Number(sec) || 0) / 60);
    if (m >= 24 * 60) return Math.floor(m / 1440) + ' d ' + Math.floor((m % 1440) / 60) + ' h';
    if (m >= 60) return Math.floor(m / 60) + ' h ' + (m % 60) + ' min';
    return m + ' min';
  }
  // The crawl-again choice, from the property's largest full crawl; its time only when the crawl list knows when it finished.
  function againLine(h) {
    var site = (App.sites || []).filter(function (x) { return bare(x.host) === bare(h); })[0];
    var big = ((site && site.crawls) || []).filter(function (c) { return c && (!c.kind || c.kind === 'crawl'); })
      .sort(function (a, b) { return (Number(b.urls) || 0) - (Number(a.urls) || 0); })[0] || {};
    var took = Number(big.finished_at) > Number(big.started_at) ? ', it took ' + duration(big.finished_at - big.started_at) : '';
    return 'Crawl ' + h + ' again first: ' + K.n(big.urls || 0) + ' URLs last time' + took + '. Other crawls wait until it ends.';
  }
  // Google connected but its sign-in ended for the account this site reads.
  function googleWarning(h, el) {
    if (!el || !engine.connections) return;
    engine.connections('status', '', h).then(function (c) {
      var g = (c && c.google) || {};
      var account = (((c && c.sites) || {})[h] || {}).account || g.email || '';
      var revoked = g.revoked || [];
      if (!g.connected || !(g.expired || (account && revoked.indexOf(account) >= 0))) return;
      el.innerHTML = K.banner({ tone: 'warn', title: 'Google Search Console and Google Analytics 4', text: 'Google revoked the sign-in of ' + (account || 'your Google account') +
        '. Sign in again in Settings, Connections, or the audit reads no Google Search Console or Analytics data.' });
    }, function () { /* no warning without a status */ });
  }
  function marketOn(el) { var b = el.querySelector('[data-aumarket]'); return !!(b && b.checked && !el.querySelector('[data-aumkt]').hidden); }
  // The search-data block: the markets the engine offers when DataForSEO is connected, else the line that says how to connect it.
  function marketChoice(h, el) {
    store('market', 'get', h).then(null, function () { return null; }).then(function (m) {
      var known = m && typeof m.connected === 'boolean' ? Promise.resolve(m.connected) : store('dataforseo', 'get', h).then(function (a) { return !!(a && a.connected); }, function () { return false; });
      return known.then(function (on) {
        if (!document.body.contains(el)) return;
        el.querySelector('[data-aumkt]').hidden = !on;
        el.querySelector('[data-aunomkt]').hidden = on;
        var list = (m && m.markets) || [];
        if (!on || !list.length) return;
        var at = Number((m.market && m.market.location_code) || 2840);
        el.querySelector('[data-aumarkets]').innerHTML = K.field('Market', '<select data-aumarketsel>' + list.map(function (x) {
          return '<option value="' + E(x.location_code) + '" data-lang="' + E(x.language_code || '') + '"' + (Number(x.location_code) === at ? ' selected' : '') + '>' + E(x.name || x.location_code) + '</option>';
        }).join('') + '</select>');
      });
    });
  }
  // The connections check before a Full Audit: it may hold the start.
  function gateFor(h) {
    var C = K.mod('VekraConnections');
    if (!C || typeof C.gate !== 'function') return Promise.resolve(true);
    return Promise.resolve(C.gate(h, 'audit', function () { /* Connections opens; the audit starts again from its dialog */ })).then(function (ok) { return ok !== false; }, function () { return true; });
  }
  function repeatMonthly(s) {
    var usable = usableCrawls(s.host)[0];
    var day = new Date().getDate();
    var url = (usable && usable.start) || 'https://' + s.host + '/';
    var X = K.mod('VekraSchedule'), o = auditOpts(s.host, url);
    delete o.host; o.dataforseo = 0;
    var input = { url: url, every: 'monthly', day: day, time: '06:00', args: X && X.crawlArgs ? X.crawlArgs(o) : [url, '--render', 'all', '--external', '--lighthouse'], label: 'Full Audit', notify: true,
      audit: { comps: s.comps || [], secondary: s.secondary || [], cap: s.cap, market: s.market, compUrls: s.compUrls || 750 } };
    return store('schedule', 'put', '', input).then(function () {
      K.toast('Full audit of ' + s.host + ' scheduled every month, on day ' + day + ', 06:00. Vekra finishes the analysis and the PDF when it opens.', 10000);
    }, function (err) { K.toast(lastLine(err), 8000); });
  }
  // A scheduled audit whose crawl and market steps the scheduler finished: the interface does the rest.
  function pending() {
    if (running() || busy()) return Promise.resolve(null);
    return store('market', 'pending', '').then(function (a) {
      var p = (a && a.pending) || {};
      var h = Object.keys(p)[0];
      if (!h || running() || busy()) return null;
      var s = make(h, 'full', {});
      var r = rolesOf(h);
      s.comps = r.primary; s.secondary = r.secondary; s.run = p[h].run;
      s.steps.forEach(function (x) {
        if (['crawl', 'sources', 'cwv', 'competitors', 'compcrawl', 'market'].indexOf(x.k) < 0) return;
        x.state = 'done'; x.at = nowS(); x.said = x.k === 'crawl' ? 'Scheduled crawl of ' + K.dt(p[h].at) : 'Done by the scheduler';
      });
      cur = s; here = true; save(s); navAgain();
      K.toast('Monthly audit of ' + h + ': finishing the Action plan, the analysis and the PDF.', 8000, { label: 'Full Audit', fn: function () { VekraShell.go('audit'); } });
      var before = App.run;
      return loadRun(s.run).then(function () { snapshot(); return goOn(s, 'plan'); }).then(function () {
        if (before && before !== App.run && !App.live) loadCrawl(before);
        return s;
      });
    }, function () { return null; });
  }

  // ---- the screen
  function host() {
    var meta = crawlMeta();
    return bare((meta && meta.host) || (App.live && App.live.host) || (cur && cur.host) || '');
  }
  function shown() { var h = host(); return cur && cur.host === h ? cur : stored(h); }
  function now() {
    var s = cur;
    if (!s || s.finished) return null;
    var st = s.steps.filter(function (x) { return x.state === 'run' || x.state === 'ask'; })[0] || s.steps.filter(function (x) { return x.state === 'wait'; })[0] || {};
    return { host: s.host, level: s.level, step: st.k, said: st.said || label(st.k), n: s.steps.indexOf(st) + 1, of: s.steps.length, waiting: (s.waiting || []).slice(), held: s.held || '', state: st.state };
  }
  var MARK = { wait: null, run: '<span class="kspin"></span>', done: '✓', skip: '–', fail: '!', ask: '?' };
  function bolden(text) {
    return E(text).replace(/(\$\d[\d,]*(?:\.\d+)?|\b\d[\d,]*(?:\.\d+)?(?: \/ \d[\d,]*(?:\.\d+)?)?\b)/g, function (m, x, at, all) {
      var before = all.slice(Math.max(0, at - 12), at), after = all.slice(at + m.length, at + m.length + 4);
      if (/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* $/.test(before) || /: ?$/.test(before) || /^:\d| ?[AP]M/.test(after) || /^:/.test(after)) return m;
      return '<b>' + m + '</b>';
    });
  }
  // The crawl step's words while the audit's crawl runs.
  function crawlSaid(r) { return K.n(Number(r.fetched) || 0) + ' URLs fetched · ' + (typeof livePhaseWord === 'function' ? livePhaseWord(r) : 'Crawling'); }
  // Every second while crawls run: the crawl step on screen follows its crawl.
  function tick() {
    var el = App.section === 'audit' ? document.querySelector('#studio [data-aulive]') : null, s = el ? shown() : null;
    var r = s ? liveOf(s.host) : null;
    if (el && r) el.innerHTML = crawlSaid(r).split(' · ').map(bolden).join('<br>');
  }
  // The services an audit reads, connected or not, read once a minute at most for the screen.
  var conns = {};
  function connBlock(h) {
    var c = conns[h];
    if (!c || (c.at && Date.now() - c.at > 60000)) {
      conns[h] = { busy: true, at: 0 };
      Promise.resolve(engine.connections ? engine.connections('status', '', '', '') : {}).then(function (a) { return a || {}; }, function () { return {}; }).then(function (a) {
        conns[h] = { at: Date.now(), st: a };
        if (App.section === 'audit' && !shown()) draw();
      });
      c = conns[h];
    }
    if (c.busy) return '<p class="kbusy">' + E('Reading the connections of ' + h + '…') + '</p>';
    var a = c.st || {}, site = (a.sites && (a.sites[h] || a.sites['www.' + h])) || {}, keys = a.keys || {};
    return '<ul class="auconns">' + [['Google Search Console', !!site.gsc], ['Google Analytics', !!site.ga4], ['DataForSEO', !!keys.dataforseo], ['Chrome UX Report', !!keys.crux]].map(function (x) {
      return '<li>' + E(x[0]) + ' ' + K.tag(x[1] ? 'Connected' : 'Not Connected', x[1] ? 'good' : '') + '</li>';
    }).join('') + '</ul>';
  }
  // A section the audit links to: its crawl is loaded first when another crawl is open and none is on screen.
  function navTo(section) {
    var s = shown();
    var go = function () { if (K.mod('VekraShell') && VekraShell.go) VekraShell.go(section); };
    if (s && s.run && App.run && App.run !== s.run && !App.live) return Promise.resolve(loadCrawl(s.run)).then(go, go);
    go();
    return Promise.resolve();
  }
  function draw() {
    var st = document.getElementById('studio');
    if (!st) return;
    var w = document.querySelector('.work'); if (w) w.hidden = true;
    var tb = document.getElementById('tabs'); if (tb) tb.hidden = true;
    st.hidden = false; st.className = 'one labs';
    var h = host(), s = shown();
    var name = (s && s.level === 'audit' ? 'Site Audit' : 'Full Audit') + (h ? ' · ' + h : '');
    var html;
    if (!s) {
      var uc = usableCrawls(h)[0], r = rolesOf(h);
      html = K.head({ title: name, icon: 'audit', purpose: 'Every step of an SEO audit in one run, in order. The rest of Vekra stays usable while it runs.', after: K.info('fullaudit'),
        actions: '<button type="button" class="btn go" data-auask>Run a Full Audit…</button>' }) +
        '<div class="aucards">' + K.card({ title: 'What a Full Audit Does', body: '<ol class="austeps">' + STEPS.map(function (x) { return '<li><b>' + E(x[1]) + '</b> ' + E(SAYS[x[0]]) + '</li>'; }).join('') + '</ol>' }) +
        K.card({ title: 'What It Starts From', body: '<h4>Crawl</h4><p>' + E(uc ? K.crawlName(uc) + ' · ' + K.count(uc.urls || 0, 'URL') + '. Before it starts, you choose to read it or to crawl again.' : 'No crawl with checks yet: the audit crawls ' + h + ' first.') + '</p>' +
          (uc ? '<button type="button" class="btn" data-aunav="overview">Overview</button>' : '') +
          '<h4>Competitors</h4><p>' + E(r.primary.length || r.secondary.length ? K.count(r.primary.length, 'primary competitor', 'primary competitors') + ' · ' + K.count(r.secondary.length, 'secondary competitor', 'secondary competitors') : 'None listed: list them before it starts, or let DataForSEO find them.') + '</p>' +
          '<button type="button" class="btn" data-aunav="competitors">Competitors</button>' +
          '<h4>Connections</h4>' + connBlock(h) + '<button type="button" class="btn" data-auconn>Connections…</button>' +
          '<p class="knote">' + E('No audit of ' + h + ' yet. Every step shows here while it runs, with what it found and what it cost.') + '</p>' }) + '</div>';
    } else {
      var live = s === cur && !s.finished;
      var purpose = 'Started ' + K.dt(s.started) + (s.finished ? ' · ended ' + K.dt(s.finished) : live ? ' · You can use the rest of Vekra meanwhile.' : '');
      var act = s.finished ? '<button type="button" class="btn" data-auask>Run Again…</button>' : live ? '<button type="button" class="btn" data-austop>Stop the Audit</button>' : '<button type="button" class="btn go" data-auresume>Resume</button>';
      var done = s.steps.filter(function (x) { return x.state === 'done' || x.state === 'skip'; }).length, failed = s.steps.filter(function (x) { return x.state === 'fail'; }).length;
      var figs = [{ l: 'Steps Done', v: done + ' / ' + s.steps.length, tone: s.finished && !failed ? 'ok' : '', info: 'auSteps' }, { l: failed === 1 ? 'Step Failed' : 'Steps Failed', v: failed, tone: failed ? 'bad' : '', info: 'auFailed' }];
      if (s.level === 'full') figs.push({ l: 'Primary Competitors', v: (s.comps || []).length, sub: K.count((s.secondary || []).length, 'secondary competitor', 'secondary competitors'), go: 'competitors', info: 'auComps' });
      if (s.plan) figs.push({ l: 'Action Plan Items', v: s.plan, go: 'plan', info: 'auPlan' });
      if (s.market && s.level === 'full') figs.push({ l: 'DataForSEO Spent', v: '$' + money(s.spent) + ' / $' + money(s.cap), info: 'auSpent' });
      var banners = (s.held === 'competitors' ? K.banner({ tone: 'warn', title: 'The audit waits for you', text: 'DataForSEO found competitors of ' + s.host + '. Review them: none is crawled and no search data is bought for them until you choose.', actions: '<button type="button" class="btn go" data-aureview>Review Competitors…</button>' }) : '') +
        (!s.finished && !live ? K.banner({ tone: 'warn', title: 'This audit stopped when Vekra closed', text: 'Resume goes on from the first step that did not end.' }) : '');
      // While the host's crawl runs, the crawl step that has not ended follows it.
      var crawling = liveOf(s.host);
      var steps = '<ol class="aulist">' + s.steps.map(function (x, i) {
        if (x.k === 'crawl' && crawling && x.state !== 'done' && x.state !== 'fail') x = { k: x.k, state: 'run', at: x.at, said: crawlSaid(crawling), live: true };
        var mark = MARK[x.state] === null ? String(i + 1) : MARK[x.state];
        return '<li class="au-' + x.state + '"><span class="aumark">' + mark + '</span><div><b>' + E(label(x.k)) + '</b>' + (x.said ? '<p' + (x.live ? ' data-aulive' : '') + '>' + x.said.split(' · ').map(bolden).join('<br>') + '</p>' : '') +
          (x.state === 'ask' ? '<button type="button" class="btn go" data-aureview>Review Competitors…</button>' : '') + '</div>' + (x.at && x.state !== 'wait' ? '<small>' + E(K.time(x.at)) + '</small>' : '') + '</li>';
      }).join('') + '</ol>';
      var madeOf = function (k) { var x = stepOf(s, k); return x ? x : { state: 'wait' }; };
      var made = '<h4>Analysis</h4><p>' + E(madeOf('analysis').state === 'done' ? madeOf('analysis').said : 'When the audit gets there') + '</p><button type="button" class="btn' + (s.finished ? ' go' : '') + '" data-aunav="analysis"' + (madeOf('analysis').state === 'done' || s.level === 'audit' ? '' : ' disabled title="When the audit gets there"') + '>Open Analysis</button>' +
        '<h4>Action Plan</h4><button type="button" class="btn" data-aunav="plan">Open Action Plan</button>' +
        (s.level === 'full' ? '<h4>PDF Report</h4><button type="button" class="btn" data-aupdf' + (s.pdf ? '' : ' disabled title="' + (madeOf('report').state === 'fail' ? 'The PDF failed: Run Again makes it' : 'When the audit gets there') + '"') + '>Open the PDF</button>' +
          '<h4>Competitors</h4><button type="button" class="btn" data-aunav="competitors">Competitors</button><h4>Search Data</h4><button type="button" class="btn" data-aunav="dashboard">Dashboard</button>' +
          (s.finished ? '<p><button type="button" class="btn" data-aurepeat>Repeat Every Month…</button></p>' : '') : '<h4>Google Search Console, Analytics and Bing</h4><button type="button" class="btn" data-aunav="dashboard">Dashboard</button>');
      html = K.head({ title: name, icon: 'audit', purpose: purpose, actions: act, after: K.info('fullaudit') }) + K.strip(figs) + banners +
        '<div class="aucards">' + K.card({ title: 'Steps', body: steps }) + K.card({ title: 'What the Audit Made', body: made }) + '</div>';
    }
    st.innerHTML = '<div class="ktool">' + html + '</div>';
    K.wire(st);
    if (!st._au) {
      st._au = true;
      st.addEventListener('click', function (ev) {
        if (App.section !== 'audit') return;
        var t = ev.target;
        if (!t.closest) return;
        var nav = t.closest('[data-aunav]');
        if (nav && !nav.disabled) navTo(nav.getAttribute('data-aunav'));
        else if (t.closest('[data-auask]')) ask(host());
        else if (t.closest('[data-austop]')) stop();
        else if (t.closest('[data-auresume]')) resume(shown());
        else if (t.closest('[data-aureview]')) review(cur);
        else if (t.closest('[data-aurepeat]')) repeatMonthly(shown());
        else if (t.closest('[data-auconn]')) { if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Full Audit', host: host(), done: function () { conns = {}; if (K.mod('VekraShell')) VekraShell.go('audit'); } }); }
        else if (t.closest('[data-aupdf]')) { var s2 = shown(); if (s2 && s2.pdf) engine.openPath(s2.pdf).catch(function () { engine.reveal(s2.pdf); }); }
      });
    }
    drawStatus();
    setButtons();
  }
  if (typeof document !== 'undefined' && document.addEventListener && typeof setTimeout === 'function') {
    setTimeout(function () { pending(); }, 15000);
  }
  return {
    start: start, run: run, tick: tick, draft: draft, ask: ask, open: function (o) { return ask((o && o.host) || host()); }, draw: draw, crawlEnded: crawlEnded, running: running, pending: pending, host: function () { return cur ? cur.host : ''; }, now: now,
    review: review, resume: resume, stop: stop, repeatMonthly: repeatMonthly, unusable: unusable,
    picker: picker, mount: mount, pickOf: pickOf, keepPick: keepPick, findDialog: findDialog, prefetch: prefetch,
    usableCrawls: usableCrawls, chooseCrawl: chooseCrawl, duration: duration, againLine: againLine, limits: limits, callCap: callCap, crawlShare: crawlShare, make: make, state: function () { return cur; },
  };
})());
