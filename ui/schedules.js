'use strict';
// Schedules: the dialog that adds and edits the schedules of a property,
// the crawl options a schedule runs with, the memory of each property's last
// crawl options, the crawl-end notice and the menu-bar status.
var VekraSchedule = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var X = function () { return K.mod('VekraExtras'); };
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function lines(v) { return String(v || '').split(/\r?\n/).map(function (s) { return s.trim(); }).filter(Boolean); }
  function isProperty(host) {
    var k = bare(host);
    return ((App && App.sites) || []).some(function (x) { return x && bare(x.host) === k && (x.crawls || []).length > 0; });
  }
  // The options a property's crawls start with: the base, overlaid with the property's New Crawl setup.
  function optsOf(host, base) {
    var o = JSON.parse(JSON.stringify(base || {}));
    var w = K.mod('VekraWizard') && VekraWizard.setupOf ? VekraWizard.setupOf(host) || {} : null;
    if (!w) return o;
    var c = w.c || {};
    if (w.speed !== undefined) o.rps = w.speed;
    if (w.max !== undefined) o.max = w.max;
    // The level decides as in New Crawl: Crawl Only renders nothing (unless Chrome fetches the pages) and
    // runs no Lighthouse and no external link check, whatever the switches say; Full Audit runs all three.
    // A property's setup kept without a level is Crawl Only there too.
    var level = w.level || (isProperty(host) ? 'crawl' : 'audit');
    o.render = w.chrome || level === 'full' ? 'all' : level === 'crawl' ? 'off' : w.reader === 'render' ? (String(w.renderHow) === '100' ? 'g5' : w.renderHow || 'all') : 'off';
    ['external', 'lighthouse', 'chrome', 'agent'].forEach(function (k) { if (w[k] !== undefined) o[k] = w[k]; });
    if (level === 'full' || level === 'crawl') { o.external = level === 'full'; o.lighthouse = level === 'full'; }
    o.aiReview = !!w.aiReview;
    o.fromSitemaps = w.sitemaps !== false;
    o.skipGroups = Array.isArray(w.off) ? w.off.slice() : [];
    o.ua = w.agent === 'custom' ? String(w.ua || '') : '';
    o.scope = {
      include: lines(c.include), exclude: lines(c.exclude), maxDepth: c.depth, skip: c.skip || [], order: c.order === 'depth' ? 'depth' : 'pages',
      dropParams: c.params === 'drop', followNofollow: !!c.nofollow, rewrite: lines(c.rewrite).filter(function (l) { return l.indexOf('=>') >= 0; }), lower: !!c.lower,
      maxUrlLength: c.maxLen || 0, maxQuery: c.maxQuery || 0, maxPerFolder: c.maxFolder || 0, robotsDraft: c.robots === 'draft', ignoreRobots: c.robots === 'ignore',
      ownSite: Number(w.speed) > 3 && !!w.ownSite,
    };
    return o;
  }
  function scheduleOpts(host, base) {
    var o = optsOf(host, base);
    ['sample', 'sections', 'seeds', 'seedsTitle', 'onlyList', 'listTitle', 'dataforseo'].forEach(function (k) { delete o[k]; });
    return o;
  }
  function crawlArgs(o) {
    o = o || {};
    var a = [String(o.url || ''), '--rps', String(o.rps === undefined || o.rps === null || o.rps === '' ? 2 : o.rps), '--max', String(o.max || 0)];
    var list = function (v) { return Array.isArray(v) ? v : v ? [v] : []; };
    var flag = function (c, name) { if (c) a.push(name); };
    var pair = function (c, name, v) { if (c) a.push(name, String(v)); };
    var num = function (v) { return v !== undefined && v !== null && v !== '' && Number(v) !== 0; };
    pair(Number(o.sample) > 0, '--sample', o.sample);
    pair(list(o.sections).length, '--sections', list(o.sections).join(','));
    pair(o.render && o.render !== 'off', '--render', o.render);
    flag(o.external, '--external'); flag(o.lighthouse, '--lighthouse'); flag(o.aiReview, '--ai-review');
    pair(Number(o.dataforseo) > 0, '--dataforseo', o.dataforseo);
    pair(o.agent && o.agent !== 'vekrabot', '--agent', o.agent);
    pair(o.ua, '--ua', o.ua);
    flag(o.chrome, '--chrome'); flag(o.fromSitemaps, '--from-sitemaps');
    pair(o.seeds, '--seeds', o.seeds); flag(o.seeds && o.seedsTitle, '--seeds-title');
    pair(o.onlyList, '--only-list', o.onlyList); flag(o.onlyList && o.listTitle, '--list-title');
    var s = o.scope || {};
    list(s.include).forEach(function (p) { a.push('--include', String(p)); });
    list(s.exclude).forEach(function (p) { a.push('--exclude', String(p)); });
    pair(num(s.maxDepth), '--max-depth', s.maxDepth);
    pair(list(s.skip).length, '--skip', list(s.skip).join(','));
    if (s.order === 'depth') a.push('--order', 'depth');
    flag(s.dropParams, '--drop-params'); flag(s.followNofollow, '--follow-nofollow');
    list(s.rewrite).forEach(function (p) { a.push('--rewrite', String(p)); });
    flag(s.lower, '--lowercase');
    pair(num(s.maxUrlLength), '--max-url-length', s.maxUrlLength); pair(num(s.maxQuery), '--max-query', s.maxQuery); pair(num(s.maxPerFolder), '--max-per-folder', s.maxPerFolder);
    flag(s.robotsDraft, '--robots-draft'); flag(s.ignoreRobots, '--ignore-robots'); flag(s.ownSite, '--own-site');
    pair(list(o.skipGroups).length, '--skip-groups', list(o.skipGroups).join(','));
    return a;
  }

  // ---- times
  function hm(t) { var m = /^(\d{1,2}):(\d{2})$/.exec(String(t || '')); return m ? [Number(m[1]), Number(m[2])] : [6, 0]; }
  // The next run in local time after now: daily today or tomorrow; monthly this month or next; weekly the next chosen weekday.
  function firstRun(rec, now) {
    now = now === undefined ? Date.now() : now;
    var t = hm(rec.time), d = new Date(now);
    var at = function (y, m, day) { return new Date(y, m, day, t[0], t[1], 0, 0); };
    if (rec.every === 'daily') { var x = at(d.getFullYear(), d.getMonth(), d.getDate()); if (x.getTime() <= now) x = at(d.getFullYear(), d.getMonth(), d.getDate() + 1); return x; }
    if (rec.every === 'monthly') { var dm = Number(rec.day) || 1, y = at(d.getFullYear(), d.getMonth(), dm); if (y.getTime() <= now) y = at(d.getFullYear(), d.getMonth() + 1, dm); return y; }
    var want = Number(rec.day) || 0, today = (d.getDay() + 6) % 7;
    var ahead = (want - today + 7) % 7;
    var z = at(d.getFullYear(), d.getMonth(), d.getDate() + ahead);
    if (z.getTime() <= now) z = at(d.getFullYear(), d.getMonth(), d.getDate() + ahead + 7);
    return z;
  }
  function runsAMonth(rec) { return rec.every === 'daily' ? 30 : rec.every === 'weekly' ? 4 : rec.every === 'weeks' ? Math.max(1, Math.round(4 / (Number(rec.n) || 2))) : 1; }
  function same(a, b) {
    return (a.kind || 'crawl') === (b.kind || 'crawl') && a.every === b.every && Number(a.day || 0) === Number(b.day || 0) && String(a.time) === String(b.time) &&
      (a.every !== 'weeks' || Number(a.n || 2) === Number(b.n || 2));
  }
  function duplicateOf(rec, list) {
    return (list || []).filter(function (s) { return s && s.id !== rec.id && bare(s.host) === bare(rec.host) && same(s, rec); })[0] || null;
  }

  // ---- the dialog
  var KIND_TITLE = { crawl: 'Schedule Crawl of ', cwv: 'Schedule Core Web Vitals Snapshot of ', gsc: 'Schedule Google Search Console Archive of ', ga4: 'Schedule Google Analytics Archive of ' };
  var KIND_INTRO = { crawl: 'Vekra crawls the site at the chosen time, compares it with the previous crawl and notifies you of new and resolved flags.',
    cwv: 'Reads field Core Web Vitals (Chrome UX Report) for this property and keeps one snapshot per run. No crawl.', gsc: "Saves each month's Google Search Console data on this computer. No crawl.",
    ga4: "Saves each month's Google Analytics data on this computer: days, organic landing pages, channels, sources and countries. No crawl." };
  var KIND_WORDS = { cwv: 'Core Web Vitals Snapshot', gsc: 'Google Search Console Archive', ga4: 'Google Analytics Archive' };
  var D = { host: '', ret: null, list: [], ans: null, err: '', conn: null, view: 'list', rec: null, saving: false, formErr: '' };
  function kindOf(r) { return (r && r.kind) || 'crawl'; }
  function kindLabel(r) { return K.scheduleKind ? K.scheduleKind(r) : kindOf(r); }
  function phrase(r) { return K.every ? K.every(r) : r.every; }
  function box() { return document.getElementById('sheet'); }
  function show(html) {
    var dm = document.getElementById('dm'), b = box();
    if (!dm || !b) return;
    dm.setAttribute('data-sheet', 'schedule');
    dm.classList.add('on');
    b.innerHTML = html;
    wire();
    K.modal.open(dm, { close: close });
  }
  function close() { var dm = document.getElementById('dm'); if (dm && dm.getAttribute('data-sheet') === 'schedule') { dm.classList.remove('on'); dm.removeAttribute('data-sheet'); } }
  function head(title) { return K.sheetHead({ title: title, back: D.ret ? D.ret.label : '', closeId: 'sch-x' }); }
  function mine() { return (D.list || []).filter(function (s) { return bare(s.host) === D.host; }); }
  // Whether the system scheduler that runs the schedules failed to start, by an answer of `store schedule`:
  // its installer said why, or it is not installed while a schedule is on.
  function notStarted(ans) {
    var ag = ans && ans.agent;
    if (!ag || ag.skipped) return false;
    if (ag.error) return true;
    return ag.installed === false && ((ans.schedules || []).some(function (s) { return s && s.on !== false; }));
  }
  // The one sentence that says so: what failed and what to do.
  function trouble(ans) {
    if (!notStarted(ans)) return '';
    var e = String(ans.agent.error || '').trim().replace(/[.\s]+$/, '');
    return e ? 'The system did not start the scheduler: ' + e + '.' : 'The system scheduler is not running on this computer: schedules run while Vekra is open, and a run missed while it was closed runs when it opens.';
  }
  // When a schedule runs, as this computer's system scheduler stands: without it (refused, not
  // installed, or none on this computer) a schedule runs only while Vekra is open.
  function whenRuns(ans) {
    var ag = ans && ans.agent;
    if (ag && !ag.skipped && (ag.error || ag.installed === false)) return 'Runs while Vekra is open: the system scheduler is not running on this computer.';
    return 'Runs even when Vekra is closed. If this computer is asleep, it runs on wake.';
  }
  function stateTag(s, ans) {
    if (s.on === false) return K.tag('Disabled', 'off');
    return notStarted(ans) ? K.tag('Not Started', 'bad') : K.tag('Enabled', 'ok');
  }
  function read() {
    return engine.store('schedule', 'get', '').then(function (a) { D.ans = a || {}; D.list = (a && a.schedules) || []; D.err = (a && a.error) || ''; },
      function (err) { D.ans = {}; D.list = []; D.err = K.lastLine(err); });
  }
  function readConn() { return engine.connections('status', '', '', '').then(function (c) { D.conn = c || null; }, function () { D.conn = null; }); }
  function open(a, b, c) {
    // open(record-or-host, host-or-return, return) and open({host, ...record})
    var rec = null, host = '', ret = null;
    if (typeof a === 'string') { host = a; rec = b && typeof b === 'object' && !b.go ? b : null; ret = c || (b && b.go ? b : null); }
    else if (a && typeof a === 'object') { rec = a; host = typeof b === 'string' ? b : a.host || ''; ret = c || (b && typeof b === 'object' ? b : null); }
    var meta = crawlMeta();
    D.host = bare(host || (meta && meta.host) || '');
    D.ret = ret; D.formErr = ''; D.saving = false;
    show(head('Schedule Crawl of ' + D.host) + K.busy('Reading the schedules of ' + D.host + '…'));
    return Promise.all([read(), readConn()]).then(function () {
      var passed = rec && Object.keys(rec).some(function (k) { return k !== 'host'; });
      if (passed || !mine().length) form(passed ? rec : null); else list();
    });
  }
  function lastText(s) {
    var l = s.last;
    if (!l) return 'No runs yet';
    var when = K.dt(l.at);
    if (!l.ok) return 'Failed ' + when + ': ' + (l.error || 'no reason given');
    var k = kindOf(s);
    if (k === 'gsc' || k === 'ga4') return 'Ran ' + when + ': ' + K.count(l.months || 0, 'month') + ' kept';
    if (k === 'cwv') return 'Ran ' + when;
    return 'Ran ' + when + ': ' + K.count(l.urls || 0, 'URL') + (l.compared_with ? ', ' + K.count((l.new_issues || []).length, 'check') + ' with new flags, ' + n((l.fixed_issues || []).length) + ' resolved' : '');
  }
  function nextText(s) {
    if (s.on === false || !s.next) return '';
    return Number(s.next) * 1000 <= Date.now() ? 'Due now' : 'Next: ' + K.dt(s.next);
  }
  function rowHtml(s, i) {
    var on = s.on !== false;
    return '<div class="schrow" data-schi="' + i + '"><div class="sch-t"><b>' + E(kindLabel(s) + ' · ' + phrase(s)) + '</b> ' + stateTag(s, D.ans) + ' ' +
      K.tag(!s.last ? 'No Runs Yet' : s.last.ok ? 'Last Run OK' : 'Last Run Failed', !s.last ? 'off' : s.last.ok ? 'ok' : 'bad') + '</div>' +
      '<div class="sch-s kmuted">' + E([on ? nextText(s) : '', lastText(s)].filter(Boolean).join(' · ')) + '</div>' +
      '<div class="sch-a">' + K.btn('Edit…', { 'data-schedit': i }) + K.moreBtn('sch-' + i, kindLabel(s)) + '</div></div>';
  }
  function list() {
    D.view = 'list';
    var rows = mine();
    var why = trouble(D.ans);
    show(head('Scheduled Crawls of ' + D.host) + '<div class="schlist">' + rows.map(rowHtml).join('') + '</div>' +
      (D.err ? '<p class="kerr">' + E(D.err) + '</p>' : '') + (why ? '<p class="kerr" id="sch-agent">' + E(why) + '</p>' : '') +
      '<div class="sch-foot">' + K.btn('New Schedule…', { 'data-schnew': '1' }, true) + '</div>');
  }
  function startUrl(rec) {
    if (rec && rec.url) return rec.url;
    var mem = K.lsJSON('vekra-crawlopts:' + D.host, null);
    if (mem && mem.url) return mem.url;
    var meta = crawlMeta();
    if (meta && bare(meta.host) === D.host && meta.start) return meta.start;
    return 'https://' + D.host + '/';
  }
  function latestCrawl() {
    var out = null;
    (App.sites || []).forEach(function (s) { ((s && s.crawls) || []).forEach(function (c) {
      if (c && bare(c.host || s.host) === D.host && c.kind !== 'import' && c.state !== 'running' && (!out || (Number(c.started_at) || 0) > (Number(out.started_at) || 0))) out = c;
    }); });
    return out;
  }
  function eachRun(rec) {
    var mem = K.lsJSON('vekra-crawlopts:' + D.host, null) || {};
    var limit = Number(optsOf(D.host, mem).max) || 0;
    var c = latestCrawl();
    var found = c ? (Number(c.urls) || 0) + (Number(c.left) || 0) : 0;
    var k = runsAMonth(rec), exp = limit && found ? Math.min(limit, found) : limit || found;
    var s;
    // "Up to" only under a URL limit: without one the latest crawl's size is an estimate, not a cap.
    var cap = limit && limit <= found;
    if (c && found) s = (cap ? 'Up to ' : 'About ') + n(exp) + ' URLs a run (latest crawl: ' + (Number(c.left) ? n(c.urls || 0) + ' / ' + n(found) + ' URLs found' : n(found) + ' URLs') + (limit ? '; URL limit ' + n(limit) : '; no URL limit') + ')';
    else if (limit) s = 'Up to ' + n(limit) + ' URLs a run (the URL limit)';
    else s = 'No crawl of this property yet: the first run finds how many URLs it has';
    return s + '. ' + (k === 1 ? '1 run a month' : 'About ' + k + ' runs a month') + (exp && k > 1 ? (cap || (limit && !found) ? ', up to ' : ', about ') + n(exp * k) + ' URLs a month' : '') + '.';
  }
  function missingConn(kind) {
    var c = D.conn;
    if (!c) return '';
    var site = (c.sites || {})[D.host] || (c.sites || {})['www.' + D.host] || {};
    if (kind === 'gsc' && !(c.google && c.google.connected && site.gsc)) return 'Google Search Console is not connected for this property.';
    if (kind === 'ga4' && !(c.google && c.google.connected && site.ga4)) return 'Google Analytics is not connected for this property.';
    if (kind === 'cwv' && !((c.keys && c.keys.crux) || (c.builtin || []).indexOf('crux') >= 0)) return 'Chrome UX Report is not connected.';
    return '';
  }
  function times(own) {
    var out = [];
    for (var h = 0; h < 24; h++) for (var m = 0; m < 60; m += 30) out.push((h < 10 ? '0' : '') + h + ':' + (m ? '30' : '00'));
    if (own && out.indexOf(own) < 0 && /^\d{2}:\d{2}$/.test(own)) { out.push(own); out.sort(); }
    return out;
  }
  function opt(v, label, cur) { return '<option value="' + E(v) + '"' + (String(v) === String(cur) ? ' selected' : '') + '>' + E(label) + '</option>'; }
  function fieldRow(label, control, help, info) { return '<div class="schf"><label>' + E(label) + (info ? K.info(info, true) : '') + '</label><div>' + control + (help ? '<p class="sshelp">' + E(help) + '</p>' : '') + '</div></div>'; }
  // The agent as Settings › Crawl names it ("Googlebot Smartphone"), not its key.
  function agentLabel(key) { return K.mod('VekraAccess') && VekraAccess.agentName ? VekraAccess.agentName(key) : String(key); }
  function config() {
    var o = optsOf(D.host, K.lsJSON('vekra-crawlopts:' + D.host, null) || {});
    var parts = ['Full Site'];
    if (Number(o.max)) parts.push('URL limit ' + n(o.max));
    parts.push(n(o.rps || 2) + ' URL/s');
    parts.push(o.agent === 'custom' ? 'Custom User Agent' : o.agent && o.agent !== 'vekrabot' ? agentLabel(o.agent) : 'VekraBot');
    if (o.render && o.render !== 'off') parts.push('JavaScript Rendering');
    if (o.scope && (o.scope.include || []).length) parts.push('Include rules');
    if (o.scope && (o.scope.exclude || []).length) parts.push('Exclude rules');
    return parts.join(' · ');
  }
  function form(rec) {
    D.view = 'form';
    var r = Object.assign({ every: 'weekly', day: 0, time: '06:00', notify: true }, rec || {});
    var kind = kindOf(r);
    if ((kind === 'gsc' || kind === 'ga4') && r.every !== 'monthly') { r.every = 'monthly'; r.day = 3; }
    if (r.every === 'weeks' && !r.n) r.n = 2;
    r.url = startUrl(r);
    D.rec = r;
    var stored = !!r.id;
    var miss = missingConn(kind);
    var archive = kind === 'gsc' || kind === 'ga4';
    var freq = archive ? '<b>Monthly</b>' : '<select id="sch-every">' + opt('daily', 'Daily', r.every) + opt('weekly', kind === 'cwv' ? 'Weekly (Recommended)' : 'Weekly', r.every) +
      opt('weeks', 'Every N Weeks', r.every) + opt('monthly', 'Monthly', r.every) + '</select>';
    var h = head(stored ? 'Edit Schedule of ' + D.host : KIND_TITLE[kind] + D.host) + '<div class="schform">' +
      '<p class="sshelp">' + E(KIND_INTRO[kind] + ' ' + whenRuns(D.ans)) + '</p>' +
      (miss ? '<p class="kwarn">' + E(miss) + ' ' + K.btn('Connect…', { 'data-schconn': kind }) + '</p>' : '') +
      fieldRow('Schedule Type', '<select id="sch-kind">' + opt('crawl', 'Full Site Crawl', kind) + opt('cwv', 'Core Web Vitals Snapshot', kind) + opt('gsc', 'Google Search Console Archive', kind) + opt('ga4', 'Google Analytics Archive', kind) + '</select>', '', 'scType') +
      fieldRow('Frequency', freq, kind === 'cwv' ? 'The Chrome UX Report is a 28-day rolling average, so Weekly is recommended.' : '');
    if (r.every === 'weeks') h += fieldRow('Every', '<select id="sch-n">' + [2, 3, 4, 5, 6, 8, 12].map(function (x) { return opt(x, x + ' weeks', r.n); }).join('') + '</select>');
    if (r.every === 'monthly') {
      var dd = []; for (var i = 1; i <= 28; i++) dd.push(opt(i, String(i), r.day));
      h += fieldRow('Day of the Month', '<select id="sch-day">' + dd.join('') + '</select>', kind === 'gsc' ? 'Google Search Console data lags 2 to 3 days, so the 3rd keeps all of the previous month.'
        : kind === 'ga4' ? 'Google Analytics data settles in 2 to 3 days, so the 3rd keeps all of the previous month.' : '');
    } else if (r.every !== 'daily') h += fieldRow('Day', '<select id="sch-day">' + K.DAYS.map(function (d, i) { return opt(i, d, r.day); }).join('') + '</select>');
    h += fieldRow('Time', '<select id="sch-time">' + times(r.time).map(function (t) { return opt(t, K.clock ? K.clock(t) : t, r.time); }).join('') + '</select>');
    h += fieldRow('Notify Me', '<label class="kcheckrow"><input type="checkbox" id="sch-notify"' + (r.notify !== false ? ' checked' : '') + '> A system notification when it ends.</label>');
    if (kind === 'crawl') {
      h += fieldRow('Start URL', '<input type="url" id="sch-url" value="' + E(r.url) + '" spellcheck="false">');
      h += fieldRow('Configuration', '<span>' + E(config()) + '</span> ' + K.btn('Edit', { 'data-schcfg': '1' }), '', 'scConfig');
      h += fieldRow('Each Run', '<span id="sch-each">' + E(eachRun(r)) + '</span>', '', 'scCost');
    }
    h += '<p class="schfirst" id="sch-first">' + E(firstLine(r)) + '</p><div class="sch-foot">' + (mine().length ? K.btn('Cancel', { 'data-schcancel': '1' }) : '') +
      K.btn(stored ? 'Save' : 'Add Schedule', { 'data-schsave': '1', disabled: !!miss || D.saving }, true) + '<span class="kerr" id="sch-err">' + E(D.formErr) + '</span></div></div>';
    show(h);
  }
  function firstLine(r) {
    var d = firstRun(r);
    var thisYear = d.getFullYear() === new Date().getFullYear();
    return (r.id ? 'Next run: ' : 'First run: ') + K.fmtDate(d, { weekday: true, year: !thisYear, time: true });
  }
  function formValues() {
    var r = Object.assign({}, D.rec);
    var v = function (id) { var el = document.getElementById(id); return el ? el.value : null; };
    if (v('sch-kind') !== null) r.kind = v('sch-kind');
    if (v('sch-every') !== null) r.every = v('sch-every');
    if (v('sch-n') !== null) r.n = Number(v('sch-n'));
    if (v('sch-day') !== null) r.day = Number(v('sch-day'));
    if (v('sch-time') !== null) r.time = v('sch-time');
    var nt = document.getElementById('sch-notify'); if (nt) r.notify = nt.checked;
    if (v('sch-url') !== null) r.url = v('sch-url').trim();
    return r;
  }
  function save() {
    var r = formValues();
    r.host = D.host;
    var dup = duplicateOf(r, D.list);
    if (dup) { D.formErr = 'This schedule already exists: ' + phrase(dup) + '.'; var e = document.getElementById('sch-err'); if (e) e.textContent = D.formErr; return; }
    var kind = kindOf(r);
    var rec = { id: r.id || '', every: r.every, kind: kind, day: r.every === 'daily' ? 0 : Number(r.day) || 0, n: r.every === 'weeks' ? Number(r.n) || 2 : undefined, time: r.time, notify: r.notify !== false,
      on: r.on === false ? false : true, url: r.url || startUrl(r) };
    if (rec.n === undefined) delete rec.n;
    if (kind === 'crawl') rec.args = crawlArgs(Object.assign(scheduleOpts(D.host, K.lsJSON('vekra-crawlopts:' + D.host, null) || {}), { url: rec.url }));
    D.saving = true; D.formErr = '';
    var btn = document.querySelector('[data-schsave]'); if (btn) btn.disabled = true;
    return engine.store('schedule', 'put', '', rec).then(function (a) {
      D.saving = false; D.ans = a || {}; D.list = (a && a.schedules) || D.list;
      var saved = D.list.filter(function (s) { return bare(s.host) === D.host && same(s, rec); })[0] || rec;
      // Saved but not started: the list below says why, no toast says it is scheduled.
      var what = phrase(saved), when = saved.next ? K.dt(saved.next) : '';
      if (!notStarted(D.ans)) K.toast(r.id ? (when ? 'Schedule saved: ' + what + '. Next: ' + when : 'Schedule saved: ' + what) : when ? 'Scheduled: ' + what + '. Next: ' + when : 'Scheduled: ' + what, 6000);
      paneList = null;
      changed(D.ans);
      list();
    }, function (err) {
      D.saving = false; D.formErr = K.lastLine(err);
      var e = document.getElementById('sch-err'); if (e) e.textContent = D.formErr;
      var b2 = document.querySelector('[data-schsave]'); if (b2) b2.disabled = false;
    });
  }
  // Every screen that lists schedules takes the answer of a change at once.
  function changed(ans) {
    try { window.dispatchEvent(new CustomEvent('vekra-schedules', { detail: ans && ans.schedules ? ans : null })); } catch (e) { /* no event */ }
  }
  function act(s, what) {
    if (what === 'toggle') return engine.store('schedule', 'put', '', Object.assign({}, s, { on: s.on === false })).then(function (a) { D.ans = a || D.ans; D.list = (a && a.schedules) || D.list; changed(a); list(); }, function (err) { K.toast(K.lastLine(err), 6000); });
    if (what === 'delete') return engine.confirm('Delete this schedule? Crawls it made stay.', 'Delete').then(function (yes) {
      if (!yes) return null;
      return engine.store('schedule', 'delete', s.id).then(function (a) { D.ans = a || D.ans; D.list = (a && a.schedules) || []; changed(a); if (mine().length) list(); else form(null); }, function (err) { K.toast(K.lastLine(err), 6000); });
    });
    if (what === 'run') {
      var k = kindOf(s);
      var ask = k === 'crawl' ? 'Start a full crawl of ' + D.host + ' now, in the background, with this schedule\'s configuration?' : 'Run the ' + KIND_WORDS[k] + ' of ' + D.host + ' now?';
      return engine.confirm(ask, 'Run Now').then(function (yes) {
        if (!yes) return null;
        return engine.store('schedule', 'run', s.id).then(function () { close(); if (K.mod('VekraSettings') && VekraSettings.close) VekraSettings.close(); watch(s); }, function (err) { K.toast(K.lastLine(err), 6000); });
      });
    }
    return null;
  }
  function wire() {
    var b = box();
    if (!b || b._xsch) return;
    b._xsch = 1;
    b.addEventListener('click', function (ev) {
      var dm = document.getElementById('dm');
      if (!dm || dm.getAttribute('data-sheet') !== 'schedule') return;
      var t = ev.target.closest && ev.target.closest('button');
      if (!t) return;
      var rows = mine();
      if (t.id === 'sch-x') close();
      else if (t.hasAttribute('data-back')) { close(); if (D.ret && D.ret.go) D.ret.go(); }
      else if (t.hasAttribute('data-schnew')) { D.formErr = ''; form(null); }
      else if (t.hasAttribute('data-schedit')) { D.formErr = ''; form(rows[Number(t.getAttribute('data-schedit'))]); }
      else if (t.hasAttribute('data-schcancel')) list();
      else if (t.hasAttribute('data-schsave')) save();
      else if (t.hasAttribute('data-schcfg')) { close(); if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Crawl', D.host); }
      else if (t.hasAttribute('data-schconn')) {
        var keep = formValues();
        if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Schedule', focus: t.getAttribute('data-schconn') === 'cwv' ? 'crux' : 'google', host: D.host,
          done: function () { readConn().then(function () { form(keep); }); } });
      } else if (t.hasAttribute('data-kmenu')) {
        var i = Number(String(t.getAttribute('data-kmenu')).replace('sch-', '')), s = rows[i];
        if (!s) return;
        K.menu(t, '', [{ l: 'Run Now…', fn: function () { act(s, 'run'); } }, { l: 'Edit…', fn: function () { form(s); } },
          { l: s.on === false ? 'Enable' : 'Disable', fn: function () { act(s, 'toggle'); } }, { l: 'Delete…', danger: true, fn: function () { act(s, 'delete'); } }]);
      }
    });
    b.addEventListener('change', function (ev) {
      var dm = document.getElementById('dm');
      if (!dm || dm.getAttribute('data-sheet') !== 'schedule' || D.view !== 'form') return;
      var id = ev.target.id;
      var r = formValues();
      if (id === 'sch-every') { r.day = r.every === 'monthly' ? 1 : 0; form(r); }
      else if (id === 'sch-kind') form(r);
      else { D.rec = r; var f = document.getElementById('sch-first'); if (f) f.textContent = firstLine(r); var ea = document.getElementById('sch-each'); if (ea) ea.textContent = eachRun(r); }
    });
  }

  // ---- watching a run started now
  var watchT = null;
  function watch(s) {
    if (watchT) { clearInterval(watchT); watchT = null; }
    var old = document.getElementById('sch-run'); if (old) old.remove();
    var k = kindOf(s), host = bare(s.host || D.host);
    var label = k === 'crawl' ? 'Scheduled crawl of ' + host : KIND_WORDS[k] + ' of ' + host;
    var t0 = Date.now(), ticks = 0;
    var bar = document.querySelector('footer.status'), size = bar && bar.querySelector('.tsize');
    var el = document.createElement('span');
    el.id = 'sch-run';
    if (bar) bar.insertBefore(el, size || null);
    var text = function () { el.innerHTML = '<span class="kspin" aria-hidden="true"></span> ' + E(label + ' running. ' + (k === 'crawl' ? 'It appears in the sidebar when it finishes.' : 'The result is saved when it ends.') + ' ' + runTime(Date.now() - t0)); };
    text();
    watchT = setInterval(function () {
      ticks++;
      if (ticks > 2160) { clearInterval(watchT); watchT = null; el.remove(); return; }
      text();
      engine.store('schedule', 'get', '').then(function (a) {
        var cur = ((a && a.schedules) || []).filter(function (x) { return x.id === s.id; })[0];
        if (!cur || !cur.last || !cur.next || Number(cur.last.at) * 1000 < t0 - 5000) return;
        clearInterval(watchT); watchT = null;
        if (cur.last.ok) { el.remove(); K.toast(label + ' finished'); }
        else {
          el.innerHTML = E(label + ' failed: ' + (cur.last.error || 'no reason given')) + ' <button type="button" class="btn">Close</button>';
          el.querySelector('button').addEventListener('click', function () { el.remove(); });
        }
        if (!App.busy && !anyCrawl()) loadSites().then(function () { drawAll(); });
      }, function () { /* the next tick reads again */ });
    }, 10000);
  }
  function runTime(ms) { var s = Math.floor(ms / 1000); return s >= 60 ? Math.floor(s / 60) + ' min ' + (s % 60) + ' s' : s + ' s'; }

  // ---- the Scheduled Crawls pane of Settings
  var paneList = null;
  function schedulePane(api) {
    var hosts = (App.sites || []).map(function (s) { return bare(s.host); }).filter(Boolean).sort();
    var meta = crawlMeta();
    var cur = meta ? bare(meta.host) : hosts[0];
    var h = (api && api.row ? api.row('New Schedule', 'Daily, weekly or monthly. Each crawl is compared with the previous crawl and reports new and resolved flags.',
      '<select id="schp-host">' + hosts.map(function (x) { return opt(x, x, cur); }).join('') + '</select> ' + K.btn('New Schedule…', { 'data-schpnew': '1', disabled: !hosts.length })) : '');
    if (paneList === null) {
      paneList = 'reading';
      engine.store('schedule', 'get', '').then(function (a) { paneList = a || {}; if (api && api.redraw) api.redraw(); }, function (err) { paneList = { failed: K.lastLine(err) }; if (api && api.redraw) api.redraw(); });
    }
    if (paneList === 'reading') h += '<p class="sshelp">Reading your schedules…</p>';
    else if (paneList.failed) h += K.error({ title: 'Reading Your Schedules Failed', text: paneList.failed });
    else {
      var all = paneList.schedules || [];
      if (!all.length) h += K.empty({ title: 'No Scheduled Crawls Yet', text: 'Choose a property above, then New Schedule…' });
      all.forEach(function (s, i) {
        h += '<div class="schrow" data-schprow="' + i + '"><div class="sch-t"><b>' + E(bare(s.host)) + '</b> ' + E(kindLabel(s) + ' · ' + phrase(s)) + '</div><div class="sch-s kmuted">' + E([nextText(s), lastText(s)].filter(Boolean).join(' · ')) +
          '</div><div class="sch-a">' + K.btn('Edit…', { 'data-schpedit': i }) + ' <button type="button" class="btn kmore" data-schpmenu="' + i + '" aria-label="More">⋯</button></div></div>';
      });
      if (notStarted(paneList)) h += '<p class="kwarn">' + E(trouble(paneList)) + '</p>';
    }
    setTimeout(function () {
      var p = document.getElementById('s-panes');
      if (!p || p._xschp) return;
      p._xschp = 1;
      var back = { label: 'Settings', go: function () { if (K.mod('VekraSettings')) VekraSettings.open('Scheduled Crawls'); } };
      var rowOf = function (i) { return ((paneList && paneList.schedules) || [])[Number(i)]; };
      var edit = function (s) { if (K.mod('VekraSettings') && VekraSettings.close) VekraSettings.close(); open(s, bare(s.host), back); };
      var menu = function (anchor, s) {
        K.menu(anchor, '', [{ l: 'Run Now…', fn: function () { paneAct(s, 'run', api); } }, { l: 'Edit…', fn: function () { edit(s); } },
          { l: s.on === false ? 'Enable' : 'Disable', fn: function () { paneAct(s, 'toggle', api); } }, { l: 'Delete…', danger: true, fn: function () { paneAct(s, 'delete', api); } }]);
      };
      p.addEventListener('click', function (ev) {
        var b = ev.target.closest && ev.target.closest('[data-schpnew],[data-schpedit],[data-schpmenu]');
        if (!b) return;
        if (b.hasAttribute('data-schpmenu')) { var m = rowOf(b.getAttribute('data-schpmenu')); if (m) menu(b, m); return; }
        if (b.hasAttribute('data-schpnew')) {
          if (K.mod('VekraSettings') && VekraSettings.close) VekraSettings.close();
          // The form for that property, even when it has schedules already.
          var hs = document.getElementById('schp-host');
          open(hs ? hs.value : '', null, back).then(function () { if (D.view !== 'form') form(null); });
        } else { var s = rowOf(b.getAttribute('data-schpedit')); if (s) edit(s); }
      });
      p.addEventListener('contextmenu', function (ev) {
        var r = ev.target.closest && ev.target.closest('[data-schprow]');
        if (!r) return;
        var s = rowOf(r.getAttribute('data-schprow'));
        if (!s) return;
        ev.preventDefault();
        menu({ clientX: ev.clientX, clientY: ev.clientY }, s);
      });
    }, 0);
    return h;
  }
  // The row menu of the pane: as in the dialog, then the pane reads its list again.
  function paneAct(s, what, api) {
    var again = function (a) { if (a && a.schedules) changed(a); paneList = null; if (api && api.redraw) api.redraw(); };
    var h = bare(s.host), k = kindOf(s);
    if (what === 'toggle') return engine.store('schedule', 'put', '', Object.assign({}, s, { on: s.on === false })).then(again, function (err) { K.toast(K.lastLine(err), 6000); });
    if (what === 'delete') return engine.confirm('Delete this schedule? Crawls it made stay.', 'Delete').then(function (yes) {
      if (yes) return engine.store('schedule', 'delete', s.id).then(again, function (err) { K.toast(K.lastLine(err), 6000); });
    });
    var ask = k === 'crawl' ? 'Start a full crawl of ' + h + ' now, in the background, with this schedule\'s configuration?' : 'Run the ' + KIND_WORDS[k] + ' of ' + h + ' now?';
    return engine.confirm(ask, 'Run Now').then(function (yes) {
      if (!yes) return null;
      return engine.store('schedule', 'run', s.id).then(function () { if (K.mod('VekraSettings') && VekraSettings.close) VekraSettings.close(); watch(s); }, function (err) { K.toast(K.lastLine(err), 6000); });
    });
  }
  function refresh() { paneList = null; }
  // A property's crawl settings changed: its crawl schedules run with the new arguments.
  function crawlChanged(host) {
    host = bare(host);
    var mem = K.lsJSON('vekra-crawlopts:' + host, null);
    if (mem) { var o = optsOf(host, mem); o.at = mem.at; K.lsSet('vekra-crawlopts:' + host, JSON.stringify(o)); mem = o; }
    return engine.store('schedule', 'get', '').then(function (a) {
      var mine2 = ((a && a.schedules) || []).filter(function (s) { return bare(s.host) === host && kindOf(s) === 'crawl'; });
      return mine2.reduce(function (p, s) {
        return p.then(function () { return engine.store('schedule', 'put', '', Object.assign({}, s, { args: crawlArgs(Object.assign(scheduleOpts(host, mem || {}), { url: s.url })) })); });
      }, Promise.resolve()).then(function () { if (mine2.length) paneList = null; return mine2.length; });
    }, function () { return 0; });
  }

  // ---- remembered options and the crawl-end notice
  function notice(host, end) {
    var want = K.ls('vekra-notify') !== 'off' && !(typeof document !== 'undefined' && document.hasFocus && document.hasFocus());
    var sound = K.ls('vekra-sound') || '';
    if (!want && !sound) return;
    var tr = function (s) { try { return K.mod('VekraLang') && VekraLang.tr ? VekraLang.tr(s) || s : s; } catch (e) { return s; } };
    var input = { sound: sound };
    if (want) {
      input.title = host + ': ' + tr(end && end.ok ? 'crawl finished' : 'crawl stopped');
      input.text = end && end.ok ? K.count((end.result && end.result.urls) || 0, 'URL') : K.lastLine((end && end.error) || '');
    }
    VekraNotify.send(input);
  }
  var VekraNotify = { send: function (input) { try { return engine.store('notify', 'send', '', input).catch(function () { /* ignored */ }); } catch (e) { return Promise.resolve(null); } } };
  if (engine && engine.crawl && !engine._xcrawl) {
    var baseCrawl = engine.crawl;
    try {
      engine.crawl = function (o, onLine, onId) {
        var host = '';
        try { host = bare(new URL(String((o && o.url) || '')).hostname); } catch (e) { host = ''; }
        // Kept under the site key, which keeps a port other than 80 or 443: two servers on one host are two sites.
        var key = siteKey((o && o.url) || '');
        if (key) K.lsSet('vekra-crawlopts:' + key, JSON.stringify(Object.assign({}, o, { at: Date.now() })));
        return baseCrawl.apply(engine, arguments).then(function (end) { if (host) notice(host, end); return end; });
      };
      engine._xcrawl = true;
    } catch (e) { /* a frozen bridge keeps its own crawl */ }
  }

  // ---- the menu-bar status
  var lastSent = '', wasLive = false, doneTitle = '';
  function liveName(l) { return String(l.url || l.host || '').replace(/^[a-z]+:\/\//i, '').replace(/\/$/, ''); }
  function menubarTexts() {
    var lives = ((App && App.lives) || []).filter(function (l) { return l && !l.ended; });
    if (lives.length >= 2) return { title: lives.length + ' Crawls', line1: lives.length + ' Crawls Running: ' + lives.map(liveName).join(', '),
      line2: lives.map(function (l) { return liveName(l) + ' ' + n(l.fetched || 0) + ' / ' + n(l.found || 0); }).join(' · ') };
    if (lives.length === 1) {
      var l = lives[0];
      var st = l.stopping && (!l.phase || l.phase === 'Crawling') ? 'Stopping' : l.paused ? 'Paused' : l.phase || 'Crawling';
      return { title: n(l.fetched || 0) + ' URLs', line1: st + ': ' + liveName(l), line2: n(l.fetched || 0) + ' / ' + n(l.found || 0) + ' URLs · ' + runTime(Date.now() - (l.t0 || Date.now())) };
    }
    var meta = crawlMeta();
    var flags = (App.issues || []).reduce(function (t, i) { return t + (Number(i.flags) || 0); }, 0);
    if (meta && App.data) return { title: doneTitle, line1: String(meta.host || ''), line2: K.count(meta.urls || (App.data.pages || []).length, 'URL') + ' · ' + K.count(flags, 'flag') };
    return { title: doneTitle, line1: 'Vekra SEO Platform', line2: 'No Crawl Open' };
  }
  function menubarTick() {
    if (!App || typeof window === 'undefined' || !window.__VEKRA__) return;
    var live = ((App.lives || []).filter(function (l) { return l && !l.ended; })).length > 0;
    if (wasLive && !live) doneTitle = document.hasFocus && document.hasFocus() ? '' : App.lastJob && App.lastJob.ok === false ? 'Stopped' : 'Done';
    wasLive = live;
    var m = menubarTexts(), key = JSON.stringify(m);
    if (key === lastSent) return;
    lastSent = key;
    try { window.__VEKRA__.invoke('menubar', m).catch(function () { /* ignored */ }); } catch (e) { /* ignored */ }
  }
  if (typeof window !== 'undefined' && window.addEventListener && typeof document !== 'undefined' && document) {
    window.addEventListener('focus', function () { doneTitle = ''; });
    setInterval(menubarTick, 1000);
  }

  // ---- runs whose time passed while no system scheduler ran them
  // Where the system scheduler does not run (refused, not installed, none on this computer) the window
  // stands in for it: when it opens and every 10 minutes while it is open, the engine starts the scheduled
  // run for the schedules whose time has passed, as the system job would have, so a run missed while the
  // window was closed runs now instead of being dropped.
  var DUE_EVERY = 600000;
  function runDue() {
    return engine.store('schedule', 'due', '', '').then(function (a) {
      if (!a || !(a.started || []).length) return a;
      K.toast('The system scheduler is not running, so Vekra started the scheduled runs whose time passed while it was closed.', 12000,
        { label: 'Schedule', fn: function () { if (K.mod('VekraShell')) VekraShell.go('calendar'); } });
      changed(a);
      return a;
    }, function () { return null; /* an older engine: the schedules wait for the system job */ });
  }
  if (typeof window !== 'undefined' && window.__VEKRA__ && K.afterFirstPicture) {
    K.afterFirstPicture(function () { runDue(); setInterval(runDue, DUE_EVERY); });
  }

  // ---- the crawl menu gains the schedule and the property's crawl settings
  var baseRecrawl = drawRecrawl;
  window.drawRecrawl = drawRecrawl = function () {
    var r = baseRecrawl.apply(this, arguments);
    // The menu the Crawl button opens is the kit's menu.
    var menu = document.getElementById('kmenu'), meta = crawlMeta();
    if (!menu || !meta || !meta.host || meta.kind === 'import' || menu.querySelector('[data-rcsched]')) return r;
    var h = bare(meta.host);
    var sep = document.createElement('div'); sep.className = 'km-sep'; sep.setAttribute('role', 'separator');
    var item = function (label, small, fn, attr) {
      var b = document.createElement('button'); b.type = 'button'; b.className = 'km-i'; b.setAttribute('role', 'menuitem'); b.setAttribute(attr, '1');
      var l = document.createElement('span'); l.textContent = label; b.appendChild(l);
      var s = document.createElement('small'); s.textContent = small; b.appendChild(s);
      b.addEventListener('click', function () { K.closeMenu(); fn(); });
      return b;
    };
    var danger = menu.querySelector('.km-i.danger');
    var at = danger ? (danger.previousElementSibling && danger.previousElementSibling.classList.contains('km-sep') ? danger.previousElementSibling : danger) : null;
    [sep, item('New Schedule…', 'Daily, weekly or monthly, compared with the previous crawl', function () { open(h); }, 'data-rcsched'),
      item('Crawl Settings of This Property…', 'Speed, limits, Include and Exclude, rendering, user agent', function () { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Crawl', h); }, 'data-rccfg')]
      .forEach(function (el) { menu.insertBefore(el, at); });
    return r;
  };

  K.provide('VekraNotify', VekraNotify);
  window.VekraNotify = VekraNotify;
  return { open: open, watch: watch, notStarted: notStarted, trouble: trouble, runDue: runDue, optsOf: optsOf, crawlArgs: crawlArgs, scheduleOpts: scheduleOpts, firstRun: firstRun, runsAMonth: runsAMonth, duplicateOf: duplicateOf,
    schedulePane: schedulePane, refresh: refresh, crawlChanged: crawlChanged, menubarTexts: menubarTexts, _d: function () { return D; } };
})();
K.provide('VekraSchedule', VekraSchedule);
