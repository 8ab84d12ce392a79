'use strict';
// The Schedule screen: month by month, the crawls that were made and the runs
// the schedules will make, for the open property or for all, with a day pane,
// lists, menus and a CSV of the month. Schedules are read and changed only
// through `store schedule`; their answer is cached for 30 s.

var VekraCalendar = (function () {
  var CACHE_MS = 30000, NEAR = 90, DAY = 86400000;
  var cache = { at: 0, ans: null, busy: false, error: '' };
  var view = { month: '', day: '', scope: '', pick: '' };

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function last(err) { return lastLine(err); }
  function pad(x) { return (x < 10 ? '0' : '') + x; }
  function dayKey(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }
  function monthKey(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1); }
  function fromDayKey(k) { var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(k); return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null; }
  function midnight(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()); }
  function addDays(d, n) { return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n); }
  function mondayIndex(d) { return (d.getDay() + 6) % 7; }
  function daysBetween(a, b) { return Math.round((midnight(b) - midnight(a)) / DAY); }
  function timeOf(s) { var m = /^(\d{1,2}):(\d{2})$/.exec(String(s.time || '')); return m ? [Number(m[1]), Number(m[2])] : [0, 0]; }
  function moment(s, d) { var t = timeOf(s); return new Date(d.getFullYear(), d.getMonth(), d.getDate(), t[0], t[1]).getTime() / 1000; }

  // Whether a schedule runs on a day (Monday = 0 for the weekday).
  function plannedOn(s, d) {
    var every = s.every;
    if (every === 'daily') return true;
    var wd = Number(s.day) || 0;
    if (every === 'weekly') return mondayIndex(d) === wd;
    if (every === 'weeks') {
      if (mondayIndex(d) !== wd) return false;
      if (s.anchor === undefined || s.anchor === null || s.anchor === '') return true;
      var n = Number(s.n) || 2;
      var diff = daysBetween(new Date(Number(s.anchor) * 1000), d);
      return diff >= 0 && diff % (7 * n) === 0;
    }
    if (every === 'monthly') return d.getDate() === (Number(s.day) || 1);
    return false;
  }
  // The planned days of a schedule between two days, both included.
  function plannedDays(s, from, to) {
    var out = [];
    for (var d = midnight(from); d <= to; d = addDays(d, 1)) if (plannedOn(s, d)) out.push(d);
    return out;
  }
  // The first day of the week of the browser's language (0 = Sunday), else Sunday.
  function firstDay(lang) {
    try {
      var l = new Intl.Locale(lang || (typeof navigator !== 'undefined' && navigator.language) || 'en-US');
      var w = typeof l.getWeekInfo === 'function' ? l.getWeekInfo() : l.weekInfo;
      if (w && w.firstDay) return Number(w.firstDay) % 7;
    } catch (e) { /* no week information */ }
    return 0;
  }

  // ---- data
  function read(force) {
    // A failed read waits its 30 s too, so a screen drawn after the answer does not ask again at once.
    if (cache.busy || (!force && cache.at && Date.now() - cache.at < CACHE_MS)) return Promise.resolve(cache.ans);
    cache.busy = true;
    return engine.store('schedule', 'get', '', '').then(function (a) { cache.ans = a || {}; cache.error = ''; },
      function (err) { cache.error = last(err); if (!cache.ans) cache.ans = { schedules: [], running: [] }; })
      .then(function () { cache.busy = false; cache.at = Date.now(); if (shown()) draw(); return cache.ans; });
  }
  function refresh() { cache.at = 0; }
  // A schedule changed elsewhere (the dialog, Settings, Home): its answer replaces the cache at once, or
  // the schedules are read again; the screen shows the change without waiting for its 30 s.
  function changed(ans) {
    if (ans && ans.schedules) { cache.ans = ans; cache.at = Date.now(); cache.error = ''; }
    else cache.at = 0;
    if (shown()) draw();
  }
  if (typeof window !== 'undefined' && window.addEventListener) window.addEventListener('vekra-schedules', function (ev) { changed(ev && ev.detail); });
  function sched() { return K.mod('VekraSchedule') ? VekraSchedule : null; }
  function notStarted() { var m = sched(); return !!(m && m.notStarted && m.notStarted(cache.ans)); }
  function count() { if (!cache.ans) read(); return ((cache.ans && cache.ans.schedules) || []).length; }
  function shown() { return App.section === 'calendar'; }
  function openHost() { var m = crawlMeta(); return m && m.host ? bare(m.host) : ''; }
  function scope() {
    var h = openHost();
    if (!view.scope) view.scope = h ? 'this' : 'all';
    if (view.scope === 'this' && !h) view.scope = 'all';
    return view.scope;
  }
  function inScope(host) { return scope() === 'all' || bare(host) === openHost(); }
  function schedules() { return ((cache.ans && cache.ans.schedules) || []).filter(function (s) { return s && inScope(s.host); }); }
  function crawls() {
    var out = [];
    (App.sites || []).forEach(function (s) {
      if (!inScope(s.host)) return;
      ((s && s.crawls) || []).forEach(function (c) { if (c && c.started_at) out.push(c); });
    });
    return out;
  }

  // Everything the month grid shows, day by day: {dayKey: [item]}.
  function build(monthK, nowS) {
    nowS = nowS === undefined ? Date.now() / 1000 : nowS;
    var m = /^(\d{4})-(\d{2})$/.exec(monthK);
    var first = new Date(Number(m[1]), Number(m[2]) - 1, 1);
    var lastDay = new Date(Number(m[1]), Number(m[2]), 0);
    var fd = firstDay();
    var gridFrom = addDays(first, -((first.getDay() - fd + 7) % 7));
    var gridTo = addDays(lastDay, (fd + 6 - lastDay.getDay() + 7) % 7);
    var days = {};
    function put(d, it) { var k = dayKey(d); (days[k] = days[k] || []).push(it); }
    crawls().forEach(function (c) { var d = new Date(c.started_at * 1000); if (d >= gridFrom && d < addDays(gridTo, 1)) put(d, { kind: 'crawl', c: c, at: c.started_at }); });
    var today = midnight(new Date(nowS * 1000));
    schedules().forEach(function (s) {
      var from = gridFrom > today ? gridFrom : today;
      var mv = s.moved && Number(s.moved.to) > nowS ? s.moved : null;
      plannedDays(s, from, gridTo).forEach(function (d) {
        var at = moment(s, d);
        if (at <= nowS) return;
        if (mv && Math.abs(Number(mv.from) - at) <= NEAR) return;
        var skipped = (s.skipped || []).some(function (x) { return Math.abs(Number(x) - at) <= NEAR; });
        put(d, { kind: skipped ? 'skipped' : 'plan', s: s, at: at });
      });
      if (mv) { var md = new Date(Number(mv.to) * 1000); if (md >= gridFrom && md < addDays(gridTo, 1)) put(md, { kind: 'plan', s: s, at: Number(mv.to), from: Number(mv.from) }); }
      var l = s.last;
      if (l && l.at && (l.ok === false || s.kind === 'cwv' || s.kind === 'gsc' || s.kind === 'ga4')) {
        var ld = new Date(Number(l.at) * 1000);
        if (ld >= gridFrom && ld < addDays(gridTo, 1)) put(ld, { kind: 'ran', s: s, at: Number(l.at) });
      }
    });
    for (var k in days) days[k].sort(function (a, b) { return a.at - b.at; });
    return { month: monthK, from: gridFrom, to: gridTo, first: first, last: lastDay, days: days };
  }
  function nextRun(nowS) {
    nowS = nowS === undefined ? Date.now() / 1000 : nowS;
    var best = null;
    schedules().forEach(function (s) {
      if (s.on === false) return;
      var at = Number(s.next) > nowS ? Number(s.next) : 0;
      if (!at) {
        var list = plannedDays(s, new Date(nowS * 1000), new Date((nowS + 400 * 86400) * 1000));
        for (var i = 0; i < list.length; i++) { var m = moment(s, list[i]); if (m > nowS) { at = m; break; } }
      }
      if (at && (!best || at < best.at)) best = { at: at, s: s };
    });
    return best;
  }

  // ---- words
  function ranSay(s) {
    var l = s.last || {};
    if (l.ok === false) return 'Failed: ' + (l.error || 'no reason given');
    if ((s.kind === 'gsc' || s.kind === 'ga4') && l.months) return l.months + ' months kept';
    return 'Ran';
  }
  function summary(list) {
    var c = 0, r = 0, p = 0;
    (list || []).forEach(function (it) { if (it.kind === 'crawl') c++; else if (it.kind === 'ran') r++; else if (it.kind === 'plan') p++; });
    var parts = [];
    if (c) parts.push(c + ' crawls'); if (r) parts.push(r + ' scheduled runs with no crawl'); if (p) parts.push(p + ' scheduled runs');
    return parts.join(', ') || 'Nothing';
  }
  function chip(it, one) {
    var site = it.c ? bare(it.c.host) : bare(it.s.host);
    var text = one ? K.time(it.at) : site;
    if (it.kind === 'crawl') {
      var tone = K.liveCrawl(it.c) ? 'running' : chipTone(it.c);
      return '<button type="button" class="cal-chip crawl ' + esc(tone) + '" data-calrun="' + esc(it.c.run) + '" title="' + esc(site + ': ' + K.crawlType(it.c) + ', ' + K.crawlState(it.c) + ', ' + K.time(it.at)) + '">' + esc(text) + '</button>';
    }
    if (it.kind === 'ran') return '<span class="cal-chip ran' + (it.s.last && it.s.last.ok === false ? ' bad' : '') + '" title="' + esc(site + ': ' + K.scheduleKind(it.s) + ', ' + ranSay(it.s) + ', ' + K.time(it.at)) + '">' + esc(text) + '</span>';
    if (it.kind === 'skipped') return '<span class="cal-chip skipped" title="' + esc(site + ': Skipped') + '">' + esc(one ? 'Skipped' : text) + '</span>';
    var off = it.s.on === false;
    var title = it.from ? site + ': Postponed from ' + K.dt(it.from) : site + ': ' + K.scheduleKind(it.s) + ', ' + K.every(it.s) + (off ? ' (disabled)' : '');
    return '<span class="cal-chip plan' + (off ? ' off' : '') + (it.from ? ' moved' : '') + '" title="' + esc(title) + '">' + esc(text) + '</span>';
  }
  // The chip's tone: bad for no URL fetched or a bad crawl, warning, else ok.
  function chipTone(c) {
    var t = c.state === 'empty' ? 'bad' : K.crawlTone(c);
    return t === 'bad' ? 'bad' : t === 'warn' || t === 'part' ? 'warn' : 'ok';
  }
  function monthName(k) { var d = fromDayKey(k + '-01'); try { return d.toLocaleDateString('en-US', { month: 'long' }); } catch (e) { return k; } }

  // ---- drawing
  function ensureView() {
    var t = new Date();
    if (!view.month) view.month = monthKey(t);
    if (!view.day) view.day = dayKey(t);
  }
  function draw() {
    var st = document.getElementById('studio');
    if (!st) return;
    st.className = 'one';
    st.hidden = false;
    ensureView();
    read();
    var sc = scope(), one = sc === 'this';
    var b = build(view.month);
    var mName = monthName(view.month);
    var fd = firstDay();
    var list = schedules();
    var disabled = list.filter(function (s) { return s.on === false; }).length;
    var monthCrawls = [], monthPlans = [];
    for (var k in b.days) {
      if (k.slice(0, 7) !== view.month) continue;
      b.days[k].forEach(function (it) { if (it.kind === 'crawl') monthCrawls.push(it); if (it.kind === 'plan' && it.s.on !== false) monthPlans.push(it); });
    }
    var reading = !cache.ans;
    var nx = nextRun();
    var strip = '<div class="kstrip cal-strip">' +
      (reading ? '<div title="Reading the schedules on this computer"><b>Reading</b> Schedules</div>' : '<div data-callist="schedules"><b>' + list.length + '</b> ' + (list.length === 1 ? 'Schedule' : 'Schedules') + (one ? ' of This Property' : '') + K.info('calSchedules', true) +
        '<small>' + esc((one ? openHost() : 'All Properties') + (disabled ? ' · ' + disabled + ' disabled' : '')) + '</small></div>') +
      '<div data-callist="crawls"><b>' + monthCrawls.length + '</b> ' + (monthCrawls.length === 1 ? 'Crawl' : 'Crawls') + ' in ' + esc(mName) + K.info('calCrawls', true) + '</div>' +
      (reading ? '<div title="Reading the schedules on this computer"><b>Reading</b> Scheduled Runs Left in ' + esc(mName) + '</div><div title="Reading the schedules on this computer"><b>Reading</b> Next Run</div>'
        : '<div data-callist="runs"><b>' + monthPlans.length + '</b> Scheduled Runs Left in ' + esc(mName) + K.info('calRunsLeft', true) + '</div>' +
          (nx ? '<div><b>' + esc(K.dt(nx.at)) + '</b> Next Run' + K.info('calNext', true) + '<small>' + esc(bare(nx.s.host) + ' · ' + K.scheduleKind(nx.s)) + '</small></div>' : '<div title="No schedule is enabled"><b>None Enabled</b> Next Run' + K.info('calNext', true) + '</div>')) + '</div>';
    var names = [];
    for (var i = 0; i < 7; i++) { var dn = new Date(2024, 0, 7 + ((fd + i) % 7)); names.push(dn.toLocaleDateString('en-US', { weekday: 'short' })); }
    var today = dayKey(new Date());
    var grid = '<div class="cal-grid" role="grid"><div class="cal-names">' + names.map(function (n) { return '<span>' + esc(n) + '</span>'; }).join('') + '</div><div class="cal-days">';
    for (var d = b.from; d <= b.to; d = addDays(d, 1)) {
      var key = dayKey(d), items = b.days[key] || [];
      var order = ['crawl', 'ran', 'plan', 'skipped'];
      var sorted = items.slice().sort(function (x, y) { return order.indexOf(x.kind) - order.indexOf(y.kind) || x.at - y.at; });
      var sum = summary(items);
      var shownChips = sorted.length > 3 ? sorted.slice(0, 2) : sorted;
      grid += '<div class="cal-day' + (key.slice(0, 7) !== view.month ? ' out' : '') + (key === today ? ' today' : '') + (key === view.day ? ' sel' : '') + '" role="button" tabindex="0" data-calday="' + key + '" aria-label="' +
        esc(K.longDay(d.getTime() / 1000) + ': ' + sum) + '"><span class="cal-n">' + d.getDate() + '</span>' + shownChips.map(function (it) { return chip(it, one); }).join('') +
        (sorted.length > 3 ? '<span class="cal-more" title="' + esc(sum) + '">' + (sorted.length - 2) + ' more</span>' : '') + '</div>';
    }
    grid += '</div></div>';
    var props = (App.sites || []).map(function (s) { return bare(s.host); }).filter(function (h, i, a) { return h && a.indexOf(h) === i; }).sort();
    var head = K.tool ? '' : '';
    var h = '<div class="calendar"><div class="khead"><h2>Schedule' + K.info('schedules', true) + '</h2><p>Crawls and scheduled runs, by day.</p><div class="kh-a"><button type="button" class="btn go" data-cal="new"' +
      (props.length ? '' : ' disabled title="Crawl a property first"') + '>New Schedule…</button></div></div>' + strip +
      (cache.error ? '<p class="kerr">Scheduled crawls were not read: ' + esc(cache.error) + '</p>' : '') +
      (notStarted() ? '<p class="kerr" id="cal-agent">' + esc(sched().trouble(cache.ans)) + '</p>' : '') +
      '<div class="cal-body"><aside class="cal-pane">' + (openHost() ? '<div class="cal-show">Show ' + K.seg([['this', 'This Property'], ['all', 'All Properties']], sc, 'calscope') + '<small>' + esc(openHost()) + '</small></div>' : '') +
      dayPane(b, one, props) + legend() + '</aside><section class="cal-main"><div class="cal-nav"><button type="button" class="btn" data-cal="prev">Previous Month</button><button type="button" class="btn" data-cal="today">Today</button>' +
      '<button type="button" class="btn" data-cal="next">Next Month</button><h3>' + esc(K.monthTitle(fromDayKey(view.month + '-01').getTime() / 1000)) + '</h3>' +
      (csvRows(b).length ? '<button type="button" class="btn" data-cal="csv">Export CSV</button>' : '') + '</div>' + grid + '</section></div></div>';
    st.innerHTML = head + h;
    wire(st, b);
    drawStatus();
  }
  // Each entry with a swatch drawn by the same classes as the chips it explains.
  function legend() {
    return '<ul class="cal-legend">' + [['Complete', 'crawl ok'], ['In Progress', 'crawl running'], ['Stopped or Interrupted', 'crawl warn'], ['Blocked or Failed', 'crawl bad'],
      ['Scheduled', 'plan'], ['Postponed', 'plan moved'], ['Skipped', 'skipped'], ['Disabled', 'plan off']].map(function (l) {
      return '<li><span class="cal-chip cal-sw ' + l[1] + '" aria-hidden="true"></span>' + esc(l[0]) + '</li>';
    }).join('') + '</ul>';
  }
  // A crawl's line in the day pane: its type, its URLs as K.crawlUrls counts them and its flags where the
  // checks ran, else what K.flagsNotRun says.
  function crawlLine(c) {
    var nr = K.flagsNotRun(c);
    return K.crawlType(c) + ' · ' + nf(K.crawlUrls(c)) + ' URLs · ' + (nr ? nr.text : nf(c.findings) + ' flags');
  }
  function dayPane(b, one, props) {
    var d = fromDayKey(view.day);
    var items = b.days[view.day] || [];
    var cr = items.filter(function (x) { return x.kind === 'crawl'; }).sort(function (x, y) { return y.at - x.at; });
    var ran = items.filter(function (x) { return x.kind === 'ran'; });
    var plans = items.filter(function (x) { return x.kind === 'plan' || x.kind === 'skipped'; });
    var h = '<div class="cal-dpane" id="cal-dpane"><h3>' + esc(K.longDay(d.getTime() / 1000)) + '</h3>';
    if (!items.length) h += '<p>No crawls or scheduled runs on this day.</p>';
    if (cr.length) h += '<h4>Crawls</h4>' + cr.map(function (x) {
      var c = x.c;
      return '<div class="cal-row" data-calcrawl="' + esc(c.run) + '"><b>' + esc(K.time(x.at)) + '</b> ' + esc(one ? K.crawlType(c) : bare(c.host)) + ' <small>' + esc(crawlLine(c)) + '</small>' +
        (c.state && c.state !== 'done' ? ' ' + K.crawlTag(c) : '') + ' <button type="button" class="btn" data-calrun="' + esc(c.run) + '">Open</button>' +
        '<button type="button" class="btn kmore" data-calcmenu="' + esc(c.run) + '" aria-label="More">⋯</button></div>';
    }).join('');
    if (ran.length) h += '<h4>Scheduled Runs With No Crawl</h4>' + ran.map(function (x) {
      return '<div class="cal-row" data-calsched="' + esc(x.s.id) + '"><b>' + esc(K.time(x.at)) + '</b> ' + esc(one ? K.scheduleKind(x.s) : bare(x.s.host)) + ' <small>' + esc(K.scheduleKind(x.s) + ' · ' + ranSay(x.s)) + '</small>' +
        (x.s.last && x.s.last.ok === false ? ' ' + K.tag('Failed', 'bad') : '') + ' <button type="button" class="btn" data-caledit="' + esc(x.s.id) + '">Edit…</button>' +
        '<button type="button" class="btn kmore" data-calmenu="' + esc(x.s.id) + '" aria-label="More">⋯</button></div>';
    }).join('');
    if (plans.length) h += '<h4>Scheduled</h4>' + plans.map(function (x) {
      if (x.kind === 'skipped') return '<div class="cal-row"><b>' + esc(K.time(x.at)) + '</b> ' + esc(one ? K.scheduleKind(x.s) : bare(x.s.host)) + ' <small>Skipped: the schedule runs again at its next time</small> ' + K.tag('Skipped', '') + '</div>';
      var l = x.s.last && x.s.last.at ? ' · Latest run ' + K.day(x.s.last.at) : '';
      return '<div class="cal-row" data-calplan="' + esc(x.s.id) + '" data-calat="' + x.at + '"' + (x.from ? ' data-calmoved="1"' : '') + '><b>' + esc(K.time(x.at)) + '</b> ' + esc(one ? K.scheduleKind(x.s) : bare(x.s.host)) + ' <small>' +
        esc(x.from ? 'Postponed from ' + K.dt(x.from) : K.scheduleKind(x.s) + ' · ' + K.every(x.s) + l) + '</small>' + (x.from ? ' ' + K.tag('Postponed', 'warn') : '') + (x.s.on === false ? ' ' + K.tag('Disabled', '') : '') +
        ' <button type="button" class="btn" data-caledit="' + esc(x.s.id) + '">Edit…</button><button type="button" class="btn kmore" data-calmenu="' + esc(x.s.id) + '" aria-label="More">⋯</button></div>';
    }).join('');
    if (scope() === 'all' && props.length) {
      var pick = view.pick || openHost() || props[0];
      h += '<label>Property to Schedule <select id="cal-pick">' + props.map(function (p) { return '<option' + (p === pick ? ' selected' : '') + '>' + esc(p) + '</option>'; }).join('') + '</select></label>' +
        '<small>The property New Schedule… sets up. The calendar still shows every property.</small>';
    }
    return h + '</div>';
  }
  function csvRows(b) {
    var out = [];
    Object.keys(b.days).sort().forEach(function (k) {
      if (k.slice(0, 7) !== b.month) return;
      b.days[k].forEach(function (it) {
        var site = it.c ? bare(it.c.host) : bare(it.s.host);
        var state = it.kind === 'crawl' ? K.crawlState(it.c) : it.kind === 'ran' ? ranSay(it.s) : it.kind === 'skipped' ? 'Skipped' : it.s.on === false ? 'Disabled' : it.from ? 'Postponed' : 'Scheduled';
        out.push([k, K.time(it.at), site, it.c ? K.crawlType(it.c) : K.scheduleKind(it.s), state]);
      });
    });
    return out;
  }
  function byId(id) { return ((cache.ans && cache.ans.schedules) || []).filter(function (s) { return s.id === id; })[0] || null; }
  function edit(s) { if (K.mod('VekraSchedule') && VekraSchedule.open) VekraSchedule.open(s.host, s); }
  // The reason a plan row may not be postponed or skipped, or ''.
  function onlyNext(s, at, moved) {
    if (s.on === false) return 'The schedule is disabled';
    if (moved || Math.abs(Number(s.next) - at) <= NEAR) return '';
    return 'Only the next run of the schedule';
  }
  function menu(anchor, s, at, moved) {
    var why = at ? onlyNext(s, at, moved) : '';
    var prop = (App.sites || []).some(function (x) { return bare(x.host) === bare(s.host); });
    K.menu(anchor, bare(s.host), [
      { l: 'Edit Schedule…', fn: function () { edit(s); } },
      { l: 'Start Now…', fn: function () { startNow(s); } },
      at ? { l: 'Postpone…', off: why, fn: function () { if (K.mod('VekraHome')) VekraHome.postpone(s.id, (cache.ans && cache.ans.schedules) || []); } } : null,
      at ? { l: 'Skip This Run', off: why, fn: function () { change('skip', '', { id: s.id }, 'This run is skipped. The next one is on schedule.'); } } : null,
      prop ? { l: 'Open Property', fn: function () { if (K.mod('VekraTree') && VekraTree.openProperty) VekraTree.openProperty(bare(s.host)); } } : null,
      { l: 'Delete Schedule…', danger: true, fn: function () {
        engine.confirm('Delete this schedule? Crawls it made stay.', 'Delete').then(function (yes) {
          if (yes) change('delete', s.id, '', 'The schedule is deleted.', true);
        });
      } },
    ]);
  }
  function crawlOf(run) {
    var c = null;
    (App.sites || []).forEach(function (x) { ((x && x.crawls) || []).forEach(function (y) { if (y && y.run === run) c = y; }); });
    return c;
  }
  function crawlMenu(anchor, run) {
    var c = crawlOf(run);
    if (!c) return;
    var prop = (App.sites || []).some(function (x) { return bare(x.host) === bare(c.host); });
    K.menu(anchor, bare(c.host), [
      { l: 'Open', fn: function () { openRun(run); } },
      prop ? { l: 'Open Property', fn: function () { if (K.mod('VekraTree') && VekraTree.openProperty) VekraTree.openProperty(bare(c.host)); } } : null,
    ]);
  }
  function change(action, arg, input, toast, event) {
    return engine.store('schedule', action, arg, input).then(function (a) {
      cache.ans = a || cache.ans; cache.at = Date.now();
      if (K.mod('VekraHome')) VekraHome.forget();
      K.toast(toast, 5000);
      if (event && typeof window !== 'undefined' && window.dispatchEvent) window.dispatchEvent(new Event('vekra-schedules'));
    }, function (err) { K.toast(last(err), 6000, null, 'bad'); }).then(function () { if (shown()) draw(); });
  }
  function startNow(s) {
    var kind = K.scheduleKind(s);
    engine.confirm('Start the ' + kind + ' of ' + bare(s.host) + ' now?', 'Start Now').then(function (yes) {
      if (!yes) return;
      engine.store('schedule', 'run', String(s.id), '').then(function (a) {
        cache.ans = a || cache.ans; cache.at = Date.now();
        K.toast(kind + ' of ' + bare(s.host) + ' started in the background', 6000);
        if (K.mod('VekraSchedule') && VekraSchedule.watch) VekraSchedule.watch(s);
      }, function (err) { K.toast(kind + ' failed: ' + last(err), 8000, null, 'bad'); }).then(function () { if (shown()) draw(); });
    });
  }
  function openList(which, b) {
    var mName = monthName(view.month);
    var rows = [], cols = [], title = '', file = '', act = null;
    if (which === 'schedules') {
      var list = schedules().slice().sort(function (a, c) { return (Number(a.next) || Infinity) - (Number(c.next) || Infinity); });
      title = (list.length === 1 ? 'Schedule' : 'Schedules') + ' of ' + (scope() === 'this' ? openHost() : 'All Properties');
      file = 'vekra-schedules';
      cols = ['Property', ['Type', 'calColType'], ['Runs', 'calColRuns'], ['Next Run', 'calNext'], ['Latest Run', 'calColLast'], ['State', 'calColState'], ''];
      rows = list.map(function (s) {
        var l = s.last || {};
        return { id: s.id, cells: [bare(s.host), { t: K.scheduleKind(s), h: K.kindMark(s, true) }, K.every(s), s.on === false ? 'Disabled' : s.next ? K.dt(s.next) : 'Not Known',
          { t: l.at ? (l.ok === false ? 'Failed ' : 'Ran ') + K.dt(l.at) : 'Not Run Yet', title: l.ok === false ? l.error || '' : '' }, s.on === false ? 'Disabled' : notStarted() ? 'Not Started' : 'Enabled', 'Edit…'] };
      });
      act = function (r) { var s = byId(r.id); if (s) edit(s); };
    } else if (which === 'crawls') {
      var cr = [];
      for (var k in b.days) if (k.slice(0, 7) === view.month) b.days[k].forEach(function (it) { if (it.kind === 'crawl') cr.push(it.c); });
      cr.sort(function (a, c) { return c.started_at - a.started_at; });
      title = (cr.length === 1 ? 'Crawl' : 'Crawls') + ' in ' + mName;
      file = 'vekra-crawls-' + view.month;
      cols = [['Started', 'calColStarted'], 'Property', ['Type', 'calColType'], ['Status', 'calColStatus'], ['URLs', 'calColUrls'], ['Flags', 'calColFlags'], ''];
      rows = cr.map(function (c) {
        var u = K.crawlUrls(c), nr = K.flagsNotRun(c);
        return { run: c.run, cells: [K.dt(c.started_at), bare(c.host), K.crawlType(c), K.crawlState(c), u === undefined || u === null ? 'Not Known' : { t: nf(u), h: '<span' + K.liveUrlsMark(c) + '>' + esc(nf(u)) + '</span>' },
          nr ? { t: nr.text, title: nr.tip } : nf(c.findings), 'Open'] };
      });
      act = function (r) { openRun(r.run); };
    } else {
      var pl = [];
      for (var k2 in b.days) if (k2.slice(0, 7) === view.month) b.days[k2].forEach(function (it) { if (it.kind === 'plan') pl.push(it); });
      pl.sort(function (a, c) { return a.at - c.at; });
      title = 'Scheduled ' + (pl.length === 1 ? 'Run' : 'Runs') + ' Left in ' + mName;
      file = 'vekra-scheduled-runs-' + view.month;
      cols = [['Runs At', 'calColAt'], 'Property', ['Type', 'calColType'], ['Runs', 'calColRuns'], ['State', 'calColRunState'], ''];
      rows = pl.map(function (it) { return { id: it.s.id, cells: [K.dt(it.at), bare(it.s.host), K.scheduleKind(it.s), K.every(it.s), it.from ? 'Postponed' : it.s.on === false ? 'Disabled' : 'Scheduled', 'Edit…'] }; });
      act = function (r) { var s = byId(r.id); if (s) edit(s); };
    }
    var body = rows.length ? '<table class="ktable cal-list"><thead><tr>' + cols.map(function (c) { return Array.isArray(c) ? '<th>' + esc(c[0]) + K.info(c[1], true) + '</th>' : '<th>' + esc(c) + '</th>'; }).join('') + '</tr></thead><tbody>' +
      rows.map(function (r, i) { return '<tr tabindex="0" data-calrow="' + i + '">' + r.cells.map(cellHtml).join('') + '</tr>'; }).join('') + '</tbody></table>'
      : which === 'schedules' ? '<div class="kstate"><h3>No Schedules Yet</h3><p>New Schedule… sets one up.</p></div>' : '<div class="kstate"><h3>None in ' + esc(mName) + '</h3><p>Nothing to list for this month.</p></div>';
    var d = K.dialog({ title: title, body: body, wide: true, actions: (rows.length ? '<button type="button" class="btn" data-calcsv>Export CSV</button>' : '') + '<button type="button" class="btn go" data-kclose>Close</button>' });
    d.el.id = 'callist';
    function pick(tr) { var r = rows[Number(tr.getAttribute('data-calrow'))]; d.close(); if (r) act(r); }
    d.el.addEventListener('click', function (ev) {
      var tr = ev.target.closest && ev.target.closest('[data-calrow]');
      if (tr) { pick(tr); return; }
      if (ev.target.closest && ev.target.closest('[data-calcsv]')) saveCsv(file, cols.slice(0, -1).map(function (c) { return Array.isArray(c) ? c[0] : c; }), rows.map(function (r) { return r.cells.slice(0, -1).map(cellText); }));
    });
    d.el.addEventListener('keydown', function (ev) { var tr = ev.target.closest && ev.target.closest('[data-calrow]'); if (tr && ev.key === 'Enter') pick(tr); });
  }
  // A list cell is its text, or {t: text, h: its markup, title}.
  function cellText(c) { return c && typeof c === 'object' ? c.t : c; }
  function cellHtml(c) {
    if (!c || typeof c !== 'object') return '<td>' + esc(c) + '</td>';
    return '<td' + (c.title ? ' title="' + esc(c.title) + '"' : '') + '>' + (c.h || esc(c.t)) + '</td>';
  }
  function saveCsv(name, head, rows) {
    return K.saveCsv(name, head, rows);
  }
  function openRun(run) {
    if (App.live) browseAway();
    loadCrawl(run);
    if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
  }
  function move(by) {
    var m = fromDayKey(view.month + '-01');
    var n = new Date(m.getFullYear(), m.getMonth() + by, 1);
    view.month = monthKey(n);
    if (view.day.slice(0, 7) !== view.month) { var t = dayKey(new Date()); view.day = t.slice(0, 7) === view.month ? t : view.month + '-01'; }
    draw();
  }
  function newSchedule() {
    var host = scope() === 'this' ? openHost() : view.pick || openHost() || ((App.sites || [])[0] ? bare(App.sites.map(function (s) { return s.host; }).sort()[0]) : '');
    var d = fromDayKey(view.day);
    var preset = d >= midnight(new Date()) ? { every: 'weekly', day: mondayIndex(d), time: '06:00', notify: true } : null;
    if (K.mod('VekraSchedule') && VekraSchedule.open) VekraSchedule.open(host, preset);
  }
  function wire(st, b) {
    st.onclick = function (ev) {
      var t = ev.target;
      var el = t.closest && t.closest('[data-cal], [data-calrun], [data-caledit], [data-calmenu], [data-calcmenu], [data-callist], [data-calscope], [data-calday]');
      if (!el) return;
      if (el.hasAttribute('data-calcmenu')) { crawlMenu(el, el.getAttribute('data-calcmenu')); return; }
      if (el.hasAttribute('data-calrun')) { openRun(el.getAttribute('data-calrun')); return; }
      if (el.hasAttribute('data-caledit')) { var s = byId(el.getAttribute('data-caledit')); if (s) edit(s); return; }
      if (el.hasAttribute('data-calmenu')) {
        var row = el.closest('[data-calplan]');
        var s2 = byId(el.getAttribute('data-calmenu'));
        if (s2) menu(el, s2, row ? Number(row.getAttribute('data-calat')) : 0, row && row.hasAttribute('data-calmoved'));
        return;
      }
      if (el.hasAttribute('data-callist')) { openList(el.getAttribute('data-callist'), b); return; }
      if (el.hasAttribute('data-calscope')) { view.scope = el.getAttribute('data-calscope'); draw(); return; }
      if (el.hasAttribute('data-calday')) { selectDay(el.getAttribute('data-calday')); return; }
      var a = el.getAttribute('data-cal');
      if (a === 'prev') move(-1); else if (a === 'next') move(1);
      else if (a === 'today') { var tdy = new Date(); view.month = monthKey(tdy); view.day = dayKey(tdy); draw(); }
      else if (a === 'new') newSchedule();
      else if (a === 'csv') saveCsv('calendar-' + view.month, ['Date', 'Time', 'Property', 'Type', 'State'], csvRows(b));
    };
    st.oncontextmenu = function (ev) {
      var cr = ev.target.closest && ev.target.closest('[data-calcrawl]');
      if (cr) { ev.preventDefault(); crawlMenu(ev, cr.getAttribute('data-calcrawl')); return; }
      var ran = ev.target.closest && ev.target.closest('[data-calsched]');
      if (ran) { ev.preventDefault(); var rs = byId(ran.getAttribute('data-calsched')); if (rs) menu(ev, rs, 0, false); return; }
      var row = ev.target.closest && ev.target.closest('[data-calplan]');
      if (!row) return;
      ev.preventDefault();
      var s = byId(row.getAttribute('data-calplan'));
      if (s) menu(ev, s, Number(row.getAttribute('data-calat')), row.hasAttribute('data-calmoved'));
    };
    st.onkeydown = function (ev) {
      var el = ev.target.closest && ev.target.closest('[data-calday]');
      if (el && (ev.key === 'Enter' || ev.key === ' ')) { ev.preventDefault(); selectDay(el.getAttribute('data-calday')); }
    };
    var p = st.querySelector('#cal-pick');
    if (p) p.addEventListener('change', function () { view.pick = p.value; });
  }
  // Each second while a crawl runs in this window (the live tick calls it): the live counts of the Crawls
  // list follow their records, and so does the day pane's line of each crawl running here.
  function tick() {
    var d = document.getElementById('callist');
    if (d) K.followUrls(d);
    if (!shown()) return;
    var rows = document.querySelectorAll('#cal-dpane [data-calcrawl]');
    for (var i = 0; i < rows.length; i++) {
      var c = crawlOf(rows[i].getAttribute('data-calcrawl')), sm = rows[i].querySelector('small');
      if (!c || !sm || !K.liveCrawl(c)) continue;
      var line = crawlLine(c);
      if (sm.textContent !== line) sm.textContent = line;
    }
  }
  function selectDay(k) {
    view.day = k;
    if (k.slice(0, 7) !== view.month) view.month = k.slice(0, 7);
    draw();
  }
  return { draw: draw, tick: tick, refresh: refresh, count: count, plannedOn: plannedOn, plannedDays: plannedDays, firstDay: firstDay, build: build, nextRun: nextRun, csvRows: csvRows,
    _view: view, _cache: cache };
})();
K.provide('VekraCalendar', VekraCalendar);
