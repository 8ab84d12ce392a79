'use strict';
// The bridge to the desktop shell: every engine answer, every job and its
// signals, the dialogs and the opener, as plain promises. Job output comes as
// the shell events job-line and job-end, routed by job identifier; events that
// arrive before run_job has answered are held and replayed in order.

var engine = (function () {
  var shell = typeof window !== 'undefined' && window.__VEKRA__ ? window.__VEKRA__ : null;
  var TITLE = 'Vekra SEO Platform';
  var BACKGROUND = { sync: 1, share: 1, link: 1, install: 1 };
  // Events of an identifier that never gets a handler (a job of another window,
  // or one started before a reload) are dropped once their list is this old.
  var EARLY_MAX_MS = 60000;

  var handlers = {};   // id -> {line, end}
  var early = {};      // id -> {at, events: [[kind, payload]]}
  var listening = null;
  var current = null;
  var reading = {};      // key -> the engine run answering an identical read, while it runs

  function missing() { return Promise.reject('the desktop program is not available'); }
  function call(cmd, args) {
    if (!shell) return missing();
    try { return Promise.resolve(shell.invoke(cmd, args || {})); } catch (e) { return Promise.reject(e && e.message ? e.message : String(e)); }
  }
  function json(p) {
    return p.then(function (text) {
      if (typeof text !== 'string') return text;
      return JSON.parse(text);
    });
  }
  // Screens ask for the same things at once (whether Chrome is installed) and, while the first
  // screen is drawn, for the same records (the sidebar's and Home's schedules): one engine run
  // answers every identical read asked while it runs, each caller parsing its own copy; a later
  // read asks again. Records are joined only until the first picture, when nothing else changes
  // them yet, and a change of the same record drops the read under way.
  var joinRecords = true;
  if (typeof K !== 'undefined' && K.afterFirstPicture) K.afterFirstPicture(function () { joinRecords = false; }, 0);
  function sharedRead(key, start) {
    if (reading[key]) return reading[key];
    var asked = start();
    var done = function () { if (reading[key] === asked) delete reading[key]; };
    asked.then(done, done);
    reading[key] = asked;
    return asked;
  }
  function store(cmd, action, arg, input) {
    var args = { cmd: t(cmd), action: t(action), arg: t(arg), input: inputText(input) };
    var record = 'store ' + JSON.stringify(args.cmd) + ' ';
    if (args.action === 'get' && joinRecords) return json(sharedRead(record + JSON.stringify([args.arg, args.input]), function () { return call('store', args); }));
    Object.keys(reading).forEach(function (k) { if (k.indexOf(record) === 0) delete reading[k]; });
    return json(call('store', args));
  }
  function jtext(v) { return v === undefined || v === null || v === '' ? '' : JSON.stringify(v); }
  function inputText(v) { return v === undefined || v === null ? '' : typeof v === 'string' ? v : JSON.stringify(v); }
  function t(v) { return v === undefined || v === null ? '' : String(v); }

  function pruneEarly(now) {
    for (var id in early) if (Object.prototype.hasOwnProperty.call(early, id) && now - early[id].at >= EARLY_MAX_MS) delete early[id];
  }
  function route(kind, payload) {
    if (!payload) return;
    var id = payload.id;
    var h = handlers[id];
    if (!h) {
      var now = Date.now();
      pruneEarly(now);
      (early[id] = early[id] || { at: now, events: [] }).events.push([kind, payload]);
      return;
    }
    if (kind === 'line') { try { h.line(payload.line); } catch (e) { if (typeof console !== 'undefined') console.error(e); } }
    else { delete handlers[id]; h.end(payload); }
  }
  function listen() {
    if (listening) return listening;
    if (!shell) return (listening = missing());
    listening = Promise.all([
      shell.listen('job-line', function (ev) { route('line', ev && ev.payload); }),
      shell.listen('job-end', function (ev) { route('end', ev && ev.payload); }),
    ]);
    return listening;
  }
  function job(kind, args, onLine, background, onId) {
    return jobOf(function () { return call('run_job', { kind: kind, args: (args || []).map(String) }); }, onLine, background, onId);
  }
  // A job started (run_job) or taken in (follow_job): its lines and its end, by the identifier the shell gives.
  function jobOf(start, onLine, background, onId) {
    return listen().then(start).then(function (id) {
      if (!background) current = id;
      if (onId) { try { onId(id); } catch (e) { /* ignored */ } }
      return new Promise(function (resolve) {
        handlers[id] = {
          line: onLine || function () { /* nothing to show */ },
          end: function (p) { if (current === id) current = null; resolve(p); },
        };
        var held = early[id];
        delete early[id];
        if (held) held.events.forEach(function (ev) { route(ev[0], ev[1]); });
      });
    });
  }
  function fg(kind, args, onLine, onId) { return job(kind, args, onLine, !!BACKGROUND[kind], onId); }

  function crawlArgs(o) {
    o = o || {};
    var a = [t(o.url), '--rps', t(o.rps), '--max', t(o.max || 0)];
    function flag(cond, name) { if (cond) a.push(name); }
    function pair(cond, name, v) { if (cond) a.push(name, t(v)); }
    function list(v) { return Array.isArray(v) ? v : v ? [v] : []; }
    function numOk(v) { return v !== undefined && v !== null && v !== '' && Number(v) !== 0; }
    flag(o.aiReview, '--ai-review');
    pair(Number(o.dataforseo) > 0, '--dataforseo', o.dataforseo);
    pair(o.sample, '--sample', o.sample);
    pair(list(o.sections).length, '--sections', list(o.sections).join(','));
    pair(o.render && o.render !== 'off', '--render', o.render);
    flag(o.syncJira, '--sync-jira');
    flag(o.external, '--external');
    flag(o.lighthouse, '--lighthouse');
    pair(o.agent && o.agent !== 'vekrabot', '--agent', o.agent);
    pair(o.agent === 'custom' && o.ua, '--ua', o.ua);
    flag(o.chrome, '--chrome');
    flag(o.fromSitemaps, '--from-sitemaps');
    pair(o.seeds, '--seeds', o.seeds);
    flag(o.seeds && o.seedsTitle, '--seeds-title');
    pair(o.onlyList, '--only-list', o.onlyList);
    flag(o.onlyList && o.listTitle, '--list-title');
    var s = o.scope || {};
    list(s.include).forEach(function (p) { a.push('--include', t(p)); });
    list(s.exclude).forEach(function (p) { a.push('--exclude', t(p)); });
    pair(numOk(s.maxDepth), '--max-depth', s.maxDepth);
    pair(list(s.skip).length, '--skip', list(s.skip).join(','));
    if (s.order === 'depth') a.push('--order', 'depth');
    pair(list(s.nopos).length, '--skip-link-positions', list(s.nopos).join(','));
    list(s.sitemaps).forEach(function (p) { a.push('--sitemap', t(p)); });
    flag(s.dropParams, '--drop-params');
    flag(s.followNofollow, '--follow-nofollow');
    list(s.rewrite).forEach(function (p) { a.push('--rewrite', t(p)); });
    flag(s.lower, '--lowercase');
    pair(numOk(s.maxUrlLength), '--max-url-length', s.maxUrlLength);
    pair(numOk(s.maxQuery), '--max-query', s.maxQuery);
    pair(numOk(s.maxPerFolder), '--max-per-folder', s.maxPerFolder);
    flag(s.robotsDraft, '--robots-draft');
    flag(s.ignoreRobots, '--ignore-robots');
    flag(s.ownSite, '--own-site');
    pair(o.log, '--log', o.log);
    pair(list(o.skipGroups).length, '--skip-groups', list(o.skipGroups).join(','));
    return a;
  }

  function signal(action) {
    return function (id) {
      var target = id === undefined || id === null ? current : id;
      if (target === null || target === undefined) return Promise.reject('this job is not running');
      return call('signal_job', { id: Number(target), action: action });
    };
  }
  function tr(text) {
    try { if (K.mod('VekraLang') && VekraLang.tr) return VekraLang.tr(text) || text; } catch (e) { /* untranslated */ }
    return text;
  }
  function dialogs() { return shell && shell.dialog ? shell.dialog : null; }
  function opener() { return shell && shell.opener ? shell.opener : null; }
  function viaOpener(name, value) {
    var o = opener();
    if (!o || typeof o[name] !== 'function') return missing();
    try { return Promise.resolve(o[name](value)); } catch (e) { return Promise.reject(String(e)); }
  }
  function one(v) { return Array.isArray(v) ? (v[0] || null) : v || null; }

  return {
    crawlArgs: crawlArgs,
    current: function () { return current; },
    // The shell's word that a crawl of the data folder started or ended, whoever ran it.
    onCrawlsChanged: function (fn) {
      if (!shell || !shell.listen) return Promise.resolve(null);
      return Promise.resolve(shell.listen('crawls-changed', function (ev) { fn(ev && ev.payload); })).catch(function () { return null; });
    },
    // jobs
    crawl: function (o, onLine, onId) { return fg('crawl', crawlArgs(o), onLine, onId); },
    importCrawl: function (o, onLine) {
      o = o || {};
      var a = [t(o.tool), t(o.file)];
      if (o.map) a.push('--map', JSON.stringify(o.map));
      if (o.toolName) a.push('--tool-name', t(o.toolName));
      if (o.inlinks) a.push('--inlinks', t(o.inlinks));
      if (o.exportDate) a.push('--export-date', t(o.exportDate));
      if (o.grade === false) a.push('--no-grade');
      if (o.syncJira) a.push('--sync-jira');
      return fg('import', a, onLine);
    },
    aiReview: function (run, onLine) { return fg('aireview', [t(run)], onLine); },
    recheck: function (run, onLine, extra) { return fg('recheck', [t(run)].concat((extra || []).map(t)), onLine); },
    // A crawl of the data folder that a window of this program started and that ran on after that
    // window closed: the shell takes it in as a job of this window (its run log as lines, Stop reaching it).
    followCrawl: function (run, onLine, onId) { return jobOf(function () { return call('follow_job', { run: t(run) }); }, onLine, true, onId); },
    resumeCrawl: function (run, onLine, onId, extra) { return fg('resume', [t(run)].concat((extra || []).map(t)), onLine, onId); },
    refetch: function (run, which, urls, onLine, urlsFile) {
      var a = [t(run), '--which', t(which)];
      if (urlsFile) a.push('--urls', t(urlsFile));
      else (urls || []).forEach(function (u) { a.push('--url', t(u)); });
      return fg('refetch', a, onLine);
    },
    backlinks: function (run, provider, limit, onLine) { return fg('backlinks', [t(run), '--provider', t(provider), '--limit', t(limit)], onLine); },
    prompts: function (run, names, limit, only, onLine) {
      return fg('prompts', [t(run), '--names', (names || []).join(','), '--limit', t(limit), '--only', t(only)], onLine);
    },
    publish: function (host, onLine) { return fg('publish', [t(host)], onLine); },
    botView: function (run, sample, onLine) { return fg('botview', [t(run), '--sample', t(sample || 20)], onLine); },
    logs: function (run, file, rdns, onLine) { var a = [t(run), t(file)]; if (rdns) a.push('--rdns'); return fg('logs', a, onLine); },
    send: function (tracker, run, keys, onLine) { return fg('send', [t(tracker), t(run), '--keys', (keys || []).join(',')], onLine); },
    syncPreview: function (tracker, run, onLine) { return fg('send', [t(tracker), t(run), '--preview'], onLine); },
    sfCrawl: function (o, onLine) {
      o = o || {};
      var a = [t(o.url)];
      if (o.config) a.push('--config', t(o.config));
      if (o.syncJira) a.push('--sync-jira');
      return fg('sfcrawl', a, onLine);
    },
    syncCrawl: function (direction, run, onLine) { return fg('sync', [t(direction), t(run)], onLine); },
    shareMake: function (args, onLine) { return fg('share', (args || []).map(t), onLine); },
    linkMake: function (spec, onLine) { return fg('link', [JSON.stringify(spec)], onLine); },
    shareInstall: function (file, onLine) { return fg('install', [t(file)], onLine); },
    // signals
    stop: signal('stop'), stopLater: signal('later'), pause: signal('pause'), resume: signal('resume'), next: signal('next'),
    // answers
    sites: function () { return json(call('sites', {})); },
    site: function (host) { return json(call('site_data', { host: t(host) })); },
    crawlData: function (run) { return json(call('crawl_data', { run: t(run) })); },
    page: function (run, url) { return json(call('page_data', { run: t(run), url: t(url) })); },
    tools: function (action) { return json(call('tools', { action: t(action) })); },
    importPreview: function (file, mapping) { return json(call('import_preview', { file: t(file), mapping: jtext(mapping) })); },
    store: store,
    sourceSearch: function (run, spec) { return json(call('source_search', { run: t(run), spec: JSON.stringify(spec) })); },
    ranges: function (action) { return json(call('ranges', { action: t(action) })); },
    exportList: function () { return json(call('export_crawl', { run: '', dest: '' })); },
    exportCrawl: function (run, dest, to) { return json(call('export_crawl', { run: t(run), dest: t(dest), to: t(to) })); },
    connections: function (action, arg, host, input) { return json(call('connections', { action: t(action), arg: t(arg), host: t(host), input: inputText(input) })); },
    projects: function (action, input) { return json(call('projects', { action: t(action), input: jtext(input) })); },
    dashboards: function (action, input) { return json(call('dashboards', { action: t(action), input: jtext(input) })); },
    server: function (action, input) { return json(call('tracker', { action: t(action), name: 'server', input: JSON.stringify(input || {}) })); },
    tracker: function (action, name, input) { return call('tracker', { action: t(action), name: t(name), input: JSON.stringify(input === undefined || input === null ? {} : input) }); },
    chrome: function () { return json(sharedRead('chrome', function () { return call('chrome', {}); })); },
    icon: function (host) { return json(call('icon', { host: t(host) })); },
    siteinfo: function (target) { return json(call('siteinfo', { target: t(target) })); },
    subdomains: function (host) { return json(call('subdomains', { host: t(host) })); },
    updateCheck: function () { return json(call('update_check', {})); },
    variants: function (target) { return json(call('variants', { target: t(target) })); },
    ask: function (question, menu) { return call('ask', { question: t(question), menu: JSON.stringify(menu === undefined ? null : menu), warm: false }); },
    askWarm: function (menu) { return call('ask', { question: '', menu: JSON.stringify(menu === undefined ? null : menu), warm: true }); },
    // dialogs and the desktop
    confirm: function (message, okLabel) {
      var ok = tr(okLabel || 'OK'), cancel = tr('Cancel'), msg = tr(message);
      var d = dialogs();
      var p = d && d.message ? Promise.resolve().then(function () { return d.message({ message: msg, title: TITLE, kind: 'info', buttons: [ok, cancel] }); })
        : Promise.reject('no dialog service');
      return p.then(function (answer) { return answer === ok || answer === 'Ok' || answer === 'Yes'; }, function (err) {
        if (typeof console !== 'undefined') console.log('confirm:', err);
        try { return typeof window.confirm === 'function' ? Promise.resolve(window.confirm(msg)).then(Boolean) : false; } catch (e) { return false; }
      });
    },
    saveFile: function (title, defaultPath) {
      var d = dialogs();
      if (!d || !d.save) return missing();
      return Promise.resolve(d.save({ title: title, defaultPath: defaultPath, filters: [{ name: 'Vekra File', extensions: ['vekra'] }] })).then(one);
    },
    pickFolder: function (title) {
      var d = dialogs();
      if (!d || !d.open) return missing();
      return Promise.resolve(d.open({ title: title, multiple: false, directory: true })).then(one);
    },
    pickFile: function (title, extensions) {
      var d = dialogs();
      if (!d || !d.open) return missing();
      var o = { title: title, multiple: false, directory: false };
      if (extensions && extensions.length) o.filters = [{ name: 'Export', extensions: extensions }];
      return Promise.resolve(d.open(o)).then(one);
    },
    reveal: function (path) { return viaOpener('revealItemInDir', path); },
    openPath: function (path) { return viaOpener('openPath', path); },
    openUrl: function (url) { return viaOpener('openUrl', url); },
    // the quit flow
    quitNow: function (background) { return call('quit_now', { background: !!background }); },
    quitCancel: function () { return call('quit_cancel', {}); },
    quitCloseNow: function () { return call('quit_close_now', {}); },
    // the shell's self-test mode
    selftestMode: function () { return call('selftest_mode', {}); },
    selftestNote: function (note) { return call('selftest_note', { note: t(note) }); },
    selftestSleep: function (ms) { return call('selftest_sleep', { ms: Number(ms) || 0 }); },
    selftestSnapshot: function (name, html) { return call('selftest_snapshot', { name: t(name), html: t(html) }); },
    selftestReport: function (report) { return call('selftest_report', { report: typeof report === 'string' ? report : JSON.stringify(report) }); },
    _early: function () { return early; },
  };
})();
