'use strict';
// The widget kit K: formatters of numbers, dates and crawl states, markup
// builders, and the behaviours every screen shares (dialog, menu, toast, the
// small table, CSV export). Builders return HTML text in which every site or
// user text has passed through K.esc.

var __vekraUsedBefore = (function () {
  try {
    var s = window.localStorage;
    for (var i = 0; i < s.length; i++) if (String(s.key(i)).indexOf('vekra-') === 0) return true;
  } catch (e) { /* unreadable storage counts as a first start */ }
  return false;
})();

var K = (function () {
  var K = {};

  // ---- the registry of the page's scripts. A script that publishes an object
  // registers it under its global's name (K.provide); a caller asks for it by
  // that name (K.mod) and gets it, or null while its script is not loaded.
  // Screens register the same way and the navigation asks the registry for the
  // screen of a section. The unit tests hold every name asked for to one that a
  // script registers or to their list of screens still to be built, so a
  // misspelt name fails a test instead of skipping its feature in silence.
  // A script that publishes nothing in this setting (the platform words on the
  // Mac, the preferences mirror outside the shell) registers nothing.
  var mods = Object.create(null);
  K.provide = function (name, obj) {
    if (obj === undefined || obj === null) return obj;
    if (mods[name] !== undefined && mods[name] !== obj) throw new Error('K.provide: ' + name + ' is registered twice');
    mods[name] = obj;
    return obj;
  };
  K.mod = function (name) { return mods[name] === undefined ? null : mods[name]; };
  K.mods = function () { return Object.keys(mods); };

  // ---- storage, guarded: an unusable storage reads as the default and drops writes
  K.ls = function (key, def) {
    try { var v = window.localStorage.getItem(key); return v === null ? (def === undefined ? null : def) : v; }
    catch (e) { return def === undefined ? null : def; }
  };
  K.lsSet = function (key, value) {
    try { window.localStorage.setItem(key, String(value)); return true; } catch (e) { return false; }
  };
  K.lsDel = function (key) {
    try { window.localStorage.removeItem(key); } catch (e) { /* ignored */ }
  };
  K.lsJSON = function (key, def) {
    var v = K.ls(key);
    if (v === null) return def;
    try { return JSON.parse(v); } catch (e) { return def; }
  };

  function lang() {
    try { if (K.mod('VekraLang') && VekraLang.get) return VekraLang.get() || 'en'; }
    catch (e) { /* no translation object */ }
    return 'en';
  }
  K.locale = function () {
    var c = lang();
    return c === 'en' ? 'en-US' : c === 'pt' ? 'pt-BR' : c === 'zh' ? 'zh-CN' : c;
  };
  function app() { return typeof App !== 'undefined' && App ? App : null; }

  // ---- numbers and text
  var ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  K.esc = function (v) {
    if (v === null || v === undefined) return '';
    return String(v).replace(/[&<>"']/g, function (c) { return ESC[c]; });
  };
  K.n = function (v) {
    var x = Number(v === null || v === undefined || v === '' ? 0 : v);
    if (!isFinite(x)) x = 0;
    return x.toLocaleString('en-US');
  };
  K.count = function (v, one, many) {
    return K.n(v) + ' ' + (Number(v) === 1 ? one : (many || one + 's'));
  };

  // ---- dates and times
  K.DATEFMTS = [['auto', 'Automatic, as the Language Writes Dates'], ['dmy', 'Day First: 27/10/2026'],
    ['mdy', 'Month First: 10/27/2026'], ['iso', 'ISO 8601: 2026-10-27']];
  K.CLOCKS = [['auto', 'Automatic'], ['24', '24-hour: 13:33'], ['12', '12-hour: 1:33 PM']];
  K.DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];

  function datefmt() { var v = K.ls('vekra-datefmt', 'auto'); return v || 'auto'; }
  function clockPref() { var v = K.ls('vekra-clock', 'auto'); return v || 'auto'; }
  // true: 12-hour, false: 24-hour, null: the locale decides
  function twelve() {
    var c = clockPref();
    if (c === '12') return true;
    if (c === '24') return false;
    var f = datefmt();
    if (f === 'mdy') return true;
    if (f === 'auto') return null;
    return false;
  }
  K.toDate = function (t) {
    if (t === null || t === undefined || t === '') return null;
    var d;
    if (t instanceof Date) d = t;
    else if (typeof t === 'number') d = new Date(t < 100000000000 ? t * 1000 : t);
    else if (typeof t === 'string' && /^\d+(\.\d+)?$/.test(t.trim())) { var x = Number(t); d = new Date(x < 100000000000 ? x * 1000 : x); }
    else d = new Date(t);
    return isNaN(d.getTime()) ? null : d;
  };
  function pad(x) { return (x < 10 ? '0' : '') + x; }
  function hourOpts(o, tw) {
    o.minute = '2-digit';
    if (tw === true) { o.hour = 'numeric'; o.hour12 = true; }
    else if (tw === false) { o.hour = '2-digit'; o.hourCycle = 'h23'; }
    else o.hour = 'numeric';
    return o;
  }
  // Every date and time the kit writes, by the text it wrote: a text drawn before the language or
  // the date format changed is written again from its value, never parsed back from its words.
  // Two generations of a bounded size, so that a long session keeps the recent ones.
  var DATES_MAX = 20000, datesNow = new Map(), datesBefore = new Map();
  function wrote(s, d, how) {
    if (!s) return s;
    var key = String(s).replace(/\s+/g, ' ').trim();
    if (datesNow.size >= DATES_MAX) { datesBefore = datesNow; datesNow = new Map(); }
    datesNow.set(key, [d.getTime(), how]);
    return s;
  }
  // The text a date the kit wrote reads as now, or null for a text the kit did not write.
  K.dateAgain = function (text) {
    var key = String(text).replace(/\s+/g, ' ').trim();
    var e = datesNow.get(key) || datesBefore.get(key);
    if (!e) return null;
    var d = new Date(e[0]), how = e[1];
    return how === 'time' ? timeOf(d) : how === 'zone' ? K.dtz(d) : how === 'month' ? K.monthTitle(d) : K.fmtDate(d, how);
  };
  function timeOf(d) {
    var f = datefmt();
    var loc = f === 'mdy' ? 'en-US' : (f === 'dmy' || f === 'iso') ? 'en-GB' : K.locale();
    var s;
    try { s = d.toLocaleTimeString(loc, hourOpts({}, twelve())); }
    catch (e) { s = pad(d.getHours()) + ':' + pad(d.getMinutes()); }
    return wrote(s, d, 'time');
  }
  K.fmtDate = function (date, o) {
    var d = K.toDate(date);
    if (!d) return '';
    o = o || {};
    return wrote(fmtDate(d, o), d, { long: !!o.long, year: !!o.year, weekday: !!o.weekday, time: !!o.time });
  };
  function fmtDate(d, o) {
    var f = datefmt();
    if (f === 'auto') {
      var opts = { month: o.long ? 'long' : 'short', day: 'numeric' };
      if (o.year) opts.year = 'numeric';
      if (o.weekday) opts.weekday = 'long';
      if (o.time) hourOpts(opts, twelve());
      try { return d.toLocaleString(K.locale(), opts); } catch (e) { return d.toDateString(); }
    }
    var y = d.getFullYear(), m = pad(d.getMonth() + 1), dd = pad(d.getDate());
    var s = f === 'iso' ? y + '-' + m + '-' + dd : f === 'mdy' ? m + '/' + dd + '/' + y : dd + '/' + m + '/' + y;
    if (o.weekday) {
      try { s = d.toLocaleDateString(K.locale(), { weekday: 'long' }) + ' ' + s; } catch (e) { /* no weekday */ }
    }
    if (o.time) s += ' ' + timeOf(d);
    return s;
  }
  function otherYear(d) { return d.getFullYear() !== new Date().getFullYear(); }
  K.dt = function (t) { var d = K.toDate(t); return d ? K.fmtDate(d, { year: otherYear(d), time: true }) : ''; };
  K.tz = function (t) {
    var d = K.toDate(t) || new Date();
    try {
      var parts = new Intl.DateTimeFormat('en-US', { timeZoneName: 'short' }).formatToParts(d);
      for (var i = 0; i < parts.length; i++) if (parts[i].type === 'timeZoneName') return parts[i].value;
    } catch (e) { /* no zone name */ }
    return '';
  };
  // The zone of the day a saved file's name carries, said only where the window's clock is not US
  // Central time: the PDF is dated by US Central time, as its cover is; the workbook by this
  // computer's clock. In another zone the two may carry different days.
  K.fileDateNote = function (kind, t) {
    var d = K.toDate(t) || new Date();
    try {
      var o = { year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', hourCycle: 'h23' };
      if (new Intl.DateTimeFormat('en-US', Object.assign({ timeZone: 'America/Chicago' }, o)).format(d) === new Intl.DateTimeFormat('en-US', o).format(d)) return '';
    } catch (e) { return ''; }
    return kind === 'pdf' ? 'The date in its name is the day in US Central time (CT), as on the report\'s cover.' : 'The date in its name is the day on this computer\'s clock.';
  };
  K.dtz = function (t) { var s = K.dt(t); if (!s) return ''; var z = K.tz(t); return z ? wrote(s + ' ' + z, K.toDate(t), 'zone') : s; };
  K.day = function (t) { var d = K.toDate(t); return d ? K.fmtDate(d, { year: otherYear(d) }) : ''; };
  K.dayY = function (t) { return K.fmtDate(t, { year: true }); };
  K.time = function (t) { var d = K.toDate(t); return d ? timeOf(d) : ''; };
  K.longDay = function (t) { var d = K.toDate(t); return d ? K.fmtDate(d, { weekday: true, long: true, year: otherYear(d) }) : ''; };
  K.monthTitle = function (t) {
    var d = K.toDate(t);
    if (!d) return '';
    try { return wrote(d.toLocaleDateString(K.locale(), { month: 'long', year: 'numeric' }), d, 'month'); } catch (e) { return ''; }
  };
  K.clock = function (text) {
    var m = /^(\d{1,2}):(\d{2})$/.exec(String(text === undefined || text === null ? '' : text).trim());
    if (!m) return text;
    var d = new Date(2000, 0, 3, Number(m[1]), Number(m[2]));
    return timeOf(d);
  };
  K.every = function (s) {
    s = s || {};
    var at = K.clock(s.time || '');
    var dayName = K.DAYS[Number(s.day) || 0] || K.DAYS[0];
    if (s.every === 'daily') return 'Every day at ' + at;
    if (s.every === 'weekly') return 'Every ' + dayName + ' at ' + at;
    if (s.every === 'weeks') return 'Every ' + (s.n || 2) + ' weeks on ' + dayName + ' at ' + at;
    return 'Monthly on day ' + Number(s.day || 1) + ' at ' + at;
  };
  K.ago = function (seconds) {
    var d = K.toDate(seconds);
    if (!d) return '';
    var mins = Math.floor((Date.now() - d.getTime()) / 60000);
    if (mins < 1) return 'just now';
    if (mins < 60) return mins + ' min ago';
    if (mins < 2880) return Math.floor(mins / 60) + ' h ' + pad(mins % 60) + ' min ago';
    return Math.floor(mins / 1440) + ' days ago';
  };

  // ---- kinds of crawls and schedules
  K.scheduleKind = function (s) {
    var k = s && s.kind;
    return k === 'cwv' ? 'Core Web Vitals Snapshot' : k === 'gsc' ? 'Google Search Console Archive'
      : k === 'ga4' ? 'Google Analytics Archive' : 'Full Site Crawl';
  };
  var KIND_KEYS = ['cwv', 'gsc', 'ga4', 'sample', 'sections', 'list', 'watch', 'import', 'recheck'];
  K.kindKey = function (r) { var k = (r && r.kind) || 'crawl'; return KIND_KEYS.indexOf(k) >= 0 ? k : 'full'; };
  function svg(body) { return '<svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + body + '</svg>'; }
  K.KIND_SVG = {
    full: svg('<circle cx="8" cy="8" r="6"/><path d="M2 8h12M8 2c2 2 2 10 0 12M8 2c-2 2-2 10 0 12"/>'),
    sample: svg('<circle cx="4" cy="4" r=".8"/><circle cx="8" cy="4" r=".8"/><circle cx="12" cy="4" r=".8"/><circle cx="4" cy="8" r=".8"/><circle cx="8" cy="8" r=".8"/><circle cx="12" cy="8" r=".8"/><circle cx="4" cy="12" r=".8"/><circle cx="8" cy="12" r=".8"/><circle cx="12" cy="12" r=".8"/>'),
    sections: svg('<path d="M2 4h4l1.5 1.5H14V13H2z"/>'),
    list: svg('<circle cx="3" cy="4" r=".6"/><circle cx="3" cy="8" r=".6"/><circle cx="3" cy="12" r=".6"/><path d="M6 4h8M6 8h8M6 12h8"/>'),
    watch: svg('<path d="M1 8h3l2-5 3 10 2-5h4"/>'),
    import: svg('<path d="M8 2v7M5 6l3 3 3-3M2 10v4h12v-4"/>'),
    recheck: svg('<path d="M13 8a5 5 0 1 1-1.5-3.5M13 2v3h-3"/><path d="M6 8l1.5 1.5L10.5 6.5"/>'),
    cwv: '<svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke-width="2" aria-hidden="true"><path d="M2.5 11a5.5 5.5 0 0 1 2-4.3" stroke="#E8506E"/><path d="M5.5 6a5.5 5.5 0 0 1 5 0" stroke="#FB923C"/><path d="M11.5 6.7A5.5 5.5 0 0 1 13.5 11" stroke="#4ADE80"/></svg>',
    gsc: svg('<circle cx="7" cy="7" r="4.5"/><path d="M10.5 10.5L14 14M5 8.5v-1M7 8.5V5.5M9 8.5v-2"/>'),
    ga4: svg('<path d="M3 13V10M8 13V7M13 13V3"/>'),
  };
  K.crawlType = function (c) {
    c = c || {};
    var k = c.kind;
    if (k === 'import') {
      var m = /^(Screaming Frog|Sitebulb|SiteOne)/.exec(c.label || '');
      return (m ? m[1] : 'Import') + ' Import';
    }
    return k === 'watch' ? 'Monitoring' : k === 'sample' ? 'Sample Crawl' : k === 'sections' ? 'Specific Folders Crawl'
      : k === 'list' ? 'URL List' : 'Full Site Crawl';
  };
  K.kindMark = function (r, withLabel) {
    var key = K.kindKey(r);
    var text = r && Object.prototype.hasOwnProperty.call(r, 'started_at') ? K.crawlType(r) : K.scheduleKind(r);
    return '<span class="kkind kk-' + key + '"' + (withLabel ? '' : ' title="' + K.esc(text) + '"') + '>' + K.KIND_SVG[key] +
      (withLabel ? '<span>' + K.esc(text) + '</span>' : '') + '</span>';
  };

  // ---- state of a crawl
  K.STAGE_NAME = { 'links to other sites': 'Links to Other Sites', rendering: 'Rendering', 'extra requests': 'Extra Requests', Lighthouse: 'Lighthouse', 'data sources': 'Data Sources', 'log file': 'Server Log' };
  var STAGE_SAY = { 'links to other sites': 'the check of the links to other sites', rendering: 'Rendering in Chrome', 'extra requests': 'Extra Requests', Lighthouse: 'Lighthouse', 'data sources': 'Data Sources', 'log file': 'the Server Log' };
  K.liveCrawl = function (c) {
    var a = app();
    if (!c || !a || !a.lives) return null;
    for (var i = 0; i < a.lives.length; i++) if (a.lives[i] && a.lives[i].run === c.run && !a.lives[i].ended) return a.lives[i];
    return null;
  };
  K.liveState = function (r) {
    if (arguments.length === 0) { var a = app(); r = a ? a.live : null; }
    r = r || {};
    return r.paused ? 'Paused' : r.stopping ? 'Stopping' : 'In Progress';
  };
  function num(v) { var x = Number(v); return isFinite(x) ? x : 0; }
  K.stuckStep = function (c) {
    var s = (c && c.stalled) || [];
    for (var i = 0; i < s.length; i++) if (s[i] && ['rendering', 'extra requests', 'Lighthouse'].indexOf(s[i].step) >= 0) return s[i];
    return null;
  };
  K.afterStage = function (c) {
    c = c || {};
    if (num(c.left) > 0) return null;
    return Object.prototype.hasOwnProperty.call(K.STAGE_NAME, c.stopped_stage) ? c.stopped_stage : null;
  };
  K.renderLeft = function (c) {
    c = c || {};
    var r = (c.steps && c.steps.render) || c.render;
    if (!r || r.of === undefined || r.of === null) return 0;
    return Math.max(0, num(r.of) - num(r.done));
  };
  K.crawlState = function (c) {
    c = c || {};
    var lv = K.liveCrawl(c);
    if (lv) return K.liveState(lv);
    if (c.state === 'empty') return 'No URLs fetched';
    if (c.saving === true) return 'Saving';
    return stateWord(c);
  };
  function stateWord(c) {
    if (c.damaged) return 'Damaged';
    switch (c.state) {
      case 'running': return K.liveState();
      case 'interrupted': return 'Interrupted';
      case 'blocked': return 'Blocked';
      case 'stopped': var st = K.afterStage(c); return st ? 'Crawled, ' + K.STAGE_NAME[st] + ' Stopped' : 'Stopped';
      case 'limit': return 'URL limit reached';
      case 'failed': return c.failed_step === 'tickets' ? 'Tickets Not Made' : 'Checks Not Finished';
      default: return 'Complete';
    }
  }
  K.crawlTone = function (c) {
    c = c || {};
    var lv = K.liveCrawl(c);
    if (lv) return K.liveState(lv) === 'In Progress' ? 'live' : 'warn';
    if (c.state === 'empty' || c.damaged) return 'bad';
    switch (c.state) {
      case 'running': return K.liveState() === 'In Progress' ? 'live' : 'warn';
      case 'interrupted': return 'warn';
      case 'blocked': return 'bad';
      case 'stopped': return K.afterStage(c) ? 'part' : 'warn';
      case 'limit': return 'warn';
      case 'failed': return 'bad';
      default: return 'live';
    }
  };
  K.crawlSay = function (c, fetched) {
    c = c || {};
    var got = fetched !== undefined && fetched !== null ? num(fetched) : num(c.urls);
    var F = K.count(got, 'URL');
    var left = num(c.left);
    var S = left > 0 ? K.n(got) + ' / ' + K.count(got + left, 'URL') + ' fetched' : F + ' fetched';
    if (c.saving) return 'Saving what it fetched: Resume once it is saved.';
    // The catalogue's sentence names the damaged file; Resume would write over what is left of it.
    if (c.damaged) return 'Damaged: its crawl database cannot be read, so it cannot be resumed.';
    if (c.state === 'blocked') return 'Blocked' + (c.blocked_status ? ': status code ' + c.blocked_status : '') + '.';
    if (c.state === 'interrupted') return 'Interrupted: ' + S + '.';
    if (c.state === 'empty') return 'No URLs fetched.';
    if (c.state === 'stopped') {
      var st = K.afterStage(c);
      if (st) {
        var extra = '';
        var r = (c.steps && c.steps.render) || c.render;
        if (st === 'rendering' && r && r.of !== undefined && r.of !== null) extra = ', ' + K.n(r.done) + ' of ' + K.count(r.of, 'page') + ' rendered';
        return 'Stopped during ' + STAGE_SAY[st] + ': all ' + F + ' fetched' + extra + '.';
      }
      return 'Stopped: ' + S + '.';
    }
    if (c.state === 'limit') return 'URL limit reached at ' + F + '.';
    if (c.state === 'failed') return K.failedSay(c);
    return '';
  };
  // A crawl whose checks or tickets step did not finish (it failed, or its job
  // was ended on the way): what it lacks and the way out.
  K.failedSay = function (c) {
    return (c || {}).failed_step === 'tickets'
      ? 'The tickets step did not finish, so this crawl has no tickets: Run the Checks again.'
      : 'The checks did not finish, so this crawl\'s flags and tickets are not all there: Run the Checks again.';
  };
  var LABEL_TOOL = /^(Vekra |Screaming Frog |Sitebulb |SiteOne )/;
  var LABEL_WORD = /^(watch crawl|section crawl|crawl|sample|export|audit) ?(of )?/i;
  K.crawlDate = function (c) {
    c = c || {};
    if (c.started_at) return K.dt(c.started_at);
    return String(c.label || '').replace(LABEL_TOOL, '').replace(LABEL_WORD, '');
  };
  K.crawlName = function (c) { return 'Crawl of ' + K.crawlDate(c); };
  K.crawlOption = function (c, withHost) {
    c = c || {};
    var parts = [];
    if (withHost && c.host) parts.push(c.host);
    parts.push(K.crawlDate(c), K.crawlType(c));
    if (c.urls !== undefined && c.urls !== null) parts.push(K.count(c.urls, 'URL'));
    if (c.state && c.state !== 'done') parts.push(K.crawlState(c));
    return parts.filter(function (p) { return p; }).join(' · ');
  };
  K.notRun = function (c) {
    c = c || {};
    if (c.state === 'running') return K.liveState() + ': the checks run when the crawl ends';
    if (c.damaged) return 'Not run: the crawl database is damaged';
    if (c.state === 'interrupted') return 'Not run: the crawl was interrupted';
    if (c.state === 'blocked') return 'Not run: the crawl was blocked' + (c.blocked_status ? ' (' + c.blocked_status + ')' : '');
    if (c.state === 'empty') return 'Not run: no URLs fetched';
    if (c.findings === undefined || c.findings === null || !c.checks) return 'Not run: no checks in this crawl';
    return '';
  };
  K.flags = function (c) { var why = K.notRun(c); return why ? K.dash(why) : K.n(c.findings); };
  // The URLs of a crawl, counted alike by every screen that shows the crawl list: while the crawl runs in
  // this window, those its live record has fetched (the count its live screens show); else the list's
  // figure, which for a running crawl was read when it began (undefined or null where the list has none).
  K.crawlUrls = function (c) {
    var lv = K.liveCrawl(c);
    return lv ? num(lv.fetched) : (c || {}).urls;
  };
  // The attribute that marks where a crawl's K.crawlUrls is drawn while it runs in this window, so that
  // K.followUrls draws it again as the crawl moves ('' for any other crawl).
  K.liveUrlsMark = function (c) { return K.liveCrawl(c) ? ' data-liveurls="' + K.esc(c.run) + '"' : ''; };
  // Each marked count under root drawn again from its live record; a screen that shows them calls it on its
  // tick. A count whose crawl has ended keeps its last figure until the screen is drawn from the list again.
  K.followUrls = function (root) {
    var els = (root || document).querySelectorAll('[data-liveurls]');
    for (var i = 0; i < els.length; i++) {
      var c = { run: els[i].getAttribute('data-liveurls') };
      if (!K.liveCrawl(c)) continue;
      var t = K.n(K.crawlUrls(c));
      if (els[i].textContent !== t) els[i].textContent = t;
    }
  };
  // What a Flags figure of the crawl list shows where the checks have not run, with the reason for its
  // tooltip; null where they ran. A crawl still running (in this window, or elsewhere as the list says)
  // has its checks after it ends.
  K.flagsNotRun = function (c) {
    if (!c) return null;
    if (c.state === 'running') return { text: 'After the Crawl Ends', tip: K.notRun(c) };
    if (K.liveCrawl(c)) return { text: 'After the Crawl Ends', tip: 'The checks run when the crawl ends' };
    var why = K.notRun(c);
    return why ? { text: 'Not Run', tip: why } : null;
  };

  // ---- resuming
  // Why a step that writes into a crawl is not offered for a damaged one.
  K.damagedOff = 'Its crawl database is damaged: nothing is written to it. Re-Crawl the site, or put back a copy of its crawl folder.';
  function noResume(c) { return !c || !!c.damaged || c.kind === 'import' || c.state === 'running' || !!K.liveCrawl(c); }
  K.pastLimit = function (c) { return !noResume(c) && c.state === 'limit' && num(c.left) > 0; };
  K.resumable = function (c) {
    if (noResume(c)) return false;
    if (K.pastLimit(c) || c.state === 'interrupted') return true;
    if (c.state === 'stopped' && (num(c.left) > 0 || K.afterStage(c))) return true;
    return (c.state === 'done' || c.state === 'limit') && !!K.stuckStep(c);
  };
  K.resumeLabel = function (c) { return K.pastLimit(c) ? 'Continue Past the Limit…' : 'Resume'; };
  K.sampleRest = function (c) {
    return !noResume(c) && c.kind === 'sample' && (c.state === 'done' || c.state === 'limit') && num(c.left) > 0 && !K.resumable(c);
  };
  K.sampleRestSay = function (c) {
    return 'Fetches the ' + K.count((c || {}).left, 'URL') + ' this sample left out, then runs the checks again: the crawl becomes a full crawl.';
  };
  K.resumeSay = function (c) {
    c = c || {};
    var P = K.count(K.renderLeft(c), 'page');
    var stuck = K.stuckStep(c);
    if (c.state !== 'stopped' && c.state !== 'interrupted' && stuck) {
      return stuck.step === 'rendering' && K.renderLeft(c) > 0 ? 'Resume renders the other ' + P + ' in Chrome, then runs the checks again.'
        : 'Resume runs the stuck step again, then the checks.';
    }
    if (num(c.left) > 0) return 'Resume fetches the ' + K.count(c.left, 'URL') + ' left in its queue, then runs the steps after the crawl and the checks.';
    if (c.stopped_stage === 'rendering' && K.renderLeft(c) > 0) return 'Resume renders the other ' + P + ' in Chrome, then runs the steps left and the checks.';
    if (c.stopped_stage === 'links to other sites') return 'Resume checks the links to other sites that were not checked, then runs the steps after the crawl and the checks.';
    return 'Resume runs the steps the crawl did not finish, then the checks.';
  };

  // ---- URLs and codes
  K.urlForm = function () { return K.ls('vekra-urlform') === 'full' ? 'full' : 'path'; };
  function originOf(u) {
    var m = /^(https?:\/\/)([^/?#]*)/i.exec(String(u || ''));
    return m ? (m[1] + m[2]).toLowerCase() : '';
  }
  var originMemo = { data: null, value: '' };
  K.origin = function () {
    var a = app();
    var data = a && a.data;
    if (data && originMemo.data === data) return originMemo.value;
    var best = '', counts = {}, top = 0;
    var pages = (data && data.pages) || [];
    for (var i = 0; i < pages.length; i++) {
      var p = pages[i];
      if (!p || Number(p.status) !== 200 || String(p.content_type || '').indexOf('text/html') !== 0) continue;
      var o = originOf(p.url);
      if (!o) continue;
      counts[o] = (counts[o] || 0) + 1;
      if (counts[o] > top) { top = counts[o]; best = o; }
    }
    if (!best && a && a.run && a.loaded) {
      var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
      best = originOf(meta && meta.start);
    }
    if (data) { originMemo.data = data; originMemo.value = best; }
    return best;
  };
  K.short = function (url) {
    if (url === null || url === undefined || url === '') return '/';
    url = String(url);
    var o = K.origin();
    if (K.urlForm() === 'full' || !o || url.toLowerCase().indexOf(o) !== 0) return url;
    var rest = url.slice(o.length);
    if (!rest) return '/';
    return /^[/?#]/.test(rest) ? rest : url;
  };
  K.codeClass = function (code) {
    var s = String(code === null || code === undefined ? '' : code).trim();
    if (!/^[1-5](\d\d|xx)$/i.test(s)) return 'kcx';
    return s === '429' ? 'kc429' : 'kc' + s[0];
  };
  K.checkUrl = function (id) {
    id = String(id === null || id === undefined ? '' : id).trim();
    if (!id) return '';
    var lib = typeof VEKRA_LIBRARY !== 'undefined' ? VEKRA_LIBRARY : null;
    if (lib) {
      var aliases = typeof VEKRA_LIBRARY_ALIASES !== 'undefined' ? VEKRA_LIBRARY_ALIASES : {};
      if (!Object.prototype.hasOwnProperty.call(lib, id) && !Object.prototype.hasOwnProperty.call(aliases || {}, id)) return '';
    } else if (!/^([A-Z]{2}|[A-Z]\d)-\d{3}$/.test(id)) return '';
    var site = typeof VEKRA_LIBRARY_SITE !== 'undefined' && VEKRA_LIBRARY_SITE ? VEKRA_LIBRARY_SITE : K.SITE;
    return String(site).replace(/\/+$/, '') + '/checks/id/' + encodeURIComponent(id);
  };
  // The maker's web site: the check library's default address and the glossary
  // notice's destination. A page may set VEKRA_SITE before the scripts run.
  K.SITE = typeof VEKRA_SITE !== 'undefined' && VEKRA_SITE ? String(VEKRA_SITE) : 'https://vekra.app';
  // Where Ask an Analyst writes to; a page may set VEKRA_LABS_MAIL before the scripts run.
  K.LABS_MAIL = typeof VEKRA_LABS_MAIL !== 'undefined' && VEKRA_LABS_MAIL ? String(VEKRA_LABS_MAIL) : 'labs@vekra.app';
  // Where bug reports and problem reports go; likewise VEKRA_SUPPORT_EMAIL.
  K.SUPPORT_MAIL = typeof VEKRA_SUPPORT_EMAIL !== 'undefined' && VEKRA_SUPPORT_EMAIL ? String(VEKRA_SUPPORT_EMAIL) : 'support@vekra.app';
  K.REVIEW = 'Suggestions to review before applying: Vekra sees the pages, not the business behind them.';

  // ---- marks and buttons
  function attrs(o) {
    if (!o) return '';
    if (typeof o === 'string') return ' ' + o;
    var s = '';
    for (var k in o) if (Object.prototype.hasOwnProperty.call(o, k) && o[k] !== undefined && o[k] !== null && o[k] !== false) {
      s += ' ' + k + (o[k] === true ? '' : '="' + K.esc(o[k]) + '"');
    }
    return s;
  }
  K.attrs = attrs;
  var CHEV = { right: 'M6 3l5 5-5 5', left: 'M10 3L5 8l5 5', down: 'M3 6l5 5 5-5', up: 'M3 10l5-5 5 5' };
  K.chevron = function (dir) {
    return '<svg class="kchev" viewBox="0 0 16 16" width="12" height="12" fill="none" stroke="currentColor" stroke-width="1.8" aria-hidden="true"><path d="' + (CHEV[dir] || CHEV.right) + '"/></svg>';
  };
  // The live crawl screen's boxes fold to their head: vekra-rbox-<box> is '0' while folded.
  K.boxKey = function (box) { return box.indexOf('vekra-') === 0 ? box : 'vekra-rbox-' + box; };
  K.boxOpen = function (box) { return K.ls(K.boxKey(box)) !== '0'; };
  K.boxHead = function (box, title, info) {
    var open = K.boxOpen(box);
    return '<button type="button" class="vl-hb" data-rbox="' + K.esc(box) + '" aria-expanded="' + open + '">' + K.chevron(open ? 'down' : 'right') + '<b>' + K.esc(title) + '</b></button>' + (info ? K.info(info) : '');
  };
  K.code = function (code) {
    var s = code === null || code === undefined ? '' : String(code);
    return '<span class="kcode ' + K.codeClass(s) + '">' + (s.trim() ? K.esc(s) : '–') + '</span>';
  };
  K.tag = function (text, tone) { return '<span class="ktag' + (tone ? ' ' + K.esc(tone) : '') + '">' + K.esc(text) + '</span>'; };
  K.crawlTag = function (c) {
    c = c || {};
    var tip = K.crawlType(c);
    if (c.state === 'blocked' && c.blocked_status) tip += ' · status code ' + c.blocked_status;
    var say = K.crawlSay(c);
    if (say) tip += ' · ' + say;
    // The tag of a crawl running now carries its run: the run buttons keep its state word in step.
    var live = K.liveCrawl(c);
    return '<span class="ktag ' + K.crawlTone(c) + '"' + (live ? ' data-liverun="' + K.esc(c.run) + '"' : '') + ' title="' + K.esc(tip) + '">' + K.esc(K.crawlState(c)) + '</span>';
  };
  K.svcTag = function (state) {
    var tone = state === 'Connected' ? 'live' : ['Partial', 'Choose an Account', 'Not verified'].indexOf(state) >= 0 ? 'warn'
      : ['Error', 'Not Connected'].indexOf(state) >= 0 ? 'bad' : 'off';
    return K.tag(state, tone);
  };
  K.connStamp = function (service, state, verifiedAt) {
    var key = 'vekra-conn-ok:' + service;
    var stored = Number(K.ls(key)) || 0;
    if (state === 'Connected') {
      if (verifiedAt) {
        var d = K.toDate(verifiedAt);
        if (d) K.lsSet(key, d.getTime());
        return '<div class="kstamp">Verified ' + K.esc(K.dt(verifiedAt)) + '</div>';
      }
      return stored ? '<div class="kstamp">Last verified ' + K.esc(K.dt(stored)) + '</div>' : '';
    }
    if (['Partial', 'Error', 'Not verified'].indexOf(state) >= 0) {
      return stored ? '<div class="kstamp">Last worked ' + K.esc(K.dt(stored)) + '</div>'
        : '<div class="kstamp kwarn">Not seen working on this computer yet</div>';
    }
    return '';
  };
  K.btn = function (label, at, primary) { return '<button type="button" class="btn' + (primary ? ' go' : '') + '"' + attrs(at) + '>' + K.esc(label) + '</button>'; };
  K.back = function (label, id) { return '<button type="button" class="btn kback"' + (id ? ' id="' + K.esc(id) + '"' : '') + '>' + K.chevron('left') + K.esc(label) + '</button>'; };
  K.run = function (label, o) {
    o = o || {};
    var text = o.busy ? 'Running…' : o.again ? 'Run Again' : label;
    return '<button type="button" class="btn go" data-krun' + (o.busy || o.disabled ? ' disabled' : '') + (o.why ? ' title="' + K.esc(o.why) + '"' : '') + '>' + K.esc(text) + '</button>';
  };
  K.moreBtn = function (menuId, name) {
    return '<button type="button" class="btn kmore" data-kmenu="' + K.esc(menuId) + '" aria-label="' + K.esc('More for ' + name) + '">⋯</button>';
  };
  K.seg = function (items, current, name) {
    return '<div class="seg ssmode" role="group">' + (items || []).map(function (it) {
      return '<button type="button" data-' + K.esc(name) + '="' + K.esc(it[0]) + '"' + (String(it[0]) === String(current) ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + K.esc(it[1]) + '</button>';
    }).join('') + '</div>';
  };
  K.chip = function (label, count, on, at, cls) {
    return '<button type="button" class="mgc' + (on ? ' on' : '') + (cls ? ' ' + K.esc(cls) : '') + '"' + attrs(at) + '>' + K.esc(label) +
      (count !== undefined && count !== null ? ' <b>' + K.n(count) + '</b>' : '') + '</button>';
  };
  K.urlSeg = function () {
    var f = K.urlForm();
    return '<div class="seg kurlseg" role="group"><button type="button" data-urlform="path" aria-pressed="' + (f === 'path') + '"' + (f === 'path' ? ' class="on"' : '') + '>Path</button>' +
      '<button type="button" data-urlform="full" aria-pressed="' + (f === 'full') + '"' + (f === 'full' ? ' class="on"' : '') + '>Full URL</button></div>';
  };
  K.outLink = function (url) {
    if (!/^https?:\/\//i.test(String(url || ''))) return '';
    return '<a class="kout" href="#" data-ourl="' + K.esc(url) + '" title="Open in Browser">↗</a>';
  };
  K.info = function (key, inline) {
    var t = K.mod('VekraInfo') && VekraInfo.get ? VekraInfo.get(key) : null;
    if (!t) return '';
    var label = 'About ' + (t.title || key);
    // Closed until the tooltip shows for it (the tooltip sets aria-expanded as it opens and closes).
    var common = ' data-info="' + K.esc(key) + '" aria-expanded="false" aria-label="' + K.esc(label) + '"';
    return inline ? '<span class="kinfo" role="button" tabindex="0"' + common + '>i</span>' : '<button type="button" class="kinfo"' + common + '>i</button>';
  };
  K.dash = function (reason) { return '<span class="kdash" title="' + K.esc(reason || 'Not known') + '">–</span>'; };
  K.none = function (text) { return '<span class="knone">' + K.esc(text) + '</span>'; };
  K.path = function () {
    var steps = Array.prototype.slice.call(arguments);
    return '<a class="kpath" href="#" data-path="' + K.esc(steps.join('|')) + '">' + K.esc(steps.join(' › ')) + '</a>';
  };

  // ---- layout builders
  function sectionIcon(title) {
    try { if (K.mod('VekraIcons') && VekraIcons.of) return VekraIcons.of(title) || ''; } catch (e) { /* none */ }
    return '';
  }
  K.head = function (o) {
    o = o || {};
    var icon = o.before !== undefined ? o.before : o.icon === false ? '' : sectionIcon(o.icon || o.title);
    return '<div class="khead"><h2>' + (icon ? '<span class="kh-i">' + icon + '</span>' : '') + '<span class="kh-t">' + K.esc(o.title) + '</span>' +
      (o.after || '') + '<span class="kwatch" data-watch-for="' + K.esc(o.title) + '"></span></h2>' +
      (o.purpose ? '<p class="kh-p">' + K.esc(o.purpose) + '</p>' : '') +
      (o.actions ? '<div class="khead-a">' + o.actions + '</div>' : '') + '</div>';
  };
  K.sheetHead = function (o) {
    o = o || {};
    return '<div class="ksheethead">' + (o.back ? '<button type="button" class="btn kback" data-back>' + K.chevron('left') + K.esc(o.back) + '</button>' : '') +
      '<div class="ksh-t"><h2>' + K.esc(o.title) + '</h2>' + (o.purpose ? '<p>' + K.esc(o.purpose) + '</p>' : '') + '</div>' +
      '<button type="button" class="btn"' + (o.closeId ? ' id="' + K.esc(o.closeId) + '"' : ' data-x') + '>Close</button></div>';
  };
  K.cardFolded = function (id) { return !!id && K.ls('vekra-card-' + id) === '0'; };
  K.card = function (o) {
    o = o || {};
    var folded = K.cardFolded(o.id);
    var icon = o.logo ? '<img class="klogo" alt="" src="' + K.esc(o.logo) + '">' : sectionIcon(o.icon || o.title);
    return '<section class="cbox pcard' + (folded ? ' folded' : '') + '"' + (o.id ? ' data-card="' + K.esc(o.id) + '"' : '') + '>' +
      '<div class="pc-h">' + (icon ? '<span class="pc-i">' + icon + '</span>' : '') + '<h3>' + K.esc(o.title) + '</h3>' + (o.info ? K.info(o.info) : '') +
      '<span class="kwatch" data-watch-for="' + K.esc(o.title) + '"></span>' +
      (o.link ? '<button type="button" class="btn klink" data-go="' + K.esc(o.link.go) + '">' + K.esc(o.link.label) + ' ›</button>' : '') +
      (o.id ? '<button type="button" class="kfoldbtn" data-kcard="' + K.esc(o.id) + '" aria-expanded="' + !folded + '" aria-label="Fold">' + K.chevron(folded ? 'right' : 'down') + '</button>' : '') +
      '</div><div class="pc-b">' + (o.why ? '<p class="pc-why">' + K.esc(o.why) + '</p>' : '') + (o.body || '') +
      (o.actions ? '<div class="pc-a">' + o.actions + '</div>' : '') + '</div></section>';
  };
  K.strip = function (items) {
    return '<div class="kstrip">' + (items || []).filter(function (it) { return it; }).map(function (it) {
      var val = it.html !== undefined ? it.html : '<b>' + K.esc(typeof it.v === 'number' ? K.n(it.v) : it.v) + '</b>';
      var inner = '<span class="ks-v">' + val + '</span><span class="ks-l">' + K.esc(it.l) + (it.info ? K.info(it.info, !!it.go) : '') + '</span>' +
        (it.sub ? '<span class="ks-s">' + K.esc(it.sub) + '</span>' : '');
      var cls = 'ks' + (it.tone ? ' ' + K.esc(it.tone) : '');
      var tip = it.title ? ' title="' + K.esc(it.title) + '"' : '';
      return it.go ? '<button type="button" class="' + cls + '" data-go="' + K.esc(it.go) + '"' + tip + '>' + inner + '</button>'
        : '<div class="' + cls + '"' + tip + '>' + inner + '</div>';
    }).join('') + '</div>';
  };
  K.banner = function (o) {
    o = o || {};
    return '<div class="kbanner' + (o.tone ? ' ' + K.esc(o.tone) : '') + (o.line ? ' kbline' : '') + '"><b>' + K.esc(o.title) + '</b>' +
      (o.text ? (o.line ? ' <span>' : '<p>') + K.esc(o.text) + (o.line ? '</span>' : '</p>') : '') +
      (o.actions ? '<div class="kb-a">' + o.actions + '</div>' : '') + '</div>';
  };
  function stateBox(cls, o, role) {
    o = o || {};
    return '<div class="kstate' + cls + '"' + (role ? ' role="' + role + '"' : '') + '>' + (o.title ? '<h3>' + K.esc(o.title) + '</h3>' : '') +
      (o.text ? '<p>' + K.esc(o.text) + '</p>' : '') + (o.action || '') + '</div>';
  }
  K.empty = function (o) { return stateBox('', o); };
  K.error = function (o) { return stateBox(' kerr', o, 'alert'); };
  // When each loading text shown now was first shown; a text no longer on the page starts again at its next showing.
  K._busy = {};
  function busyShown() {
    var on = {};
    if (typeof document === 'undefined' || !document.querySelectorAll) return on;
    var els = document.querySelectorAll('[data-kbusy]');
    for (var i = 0; i < els.length; i++) on[els[i].getAttribute('data-kbusy')] = true;
    return on;
  }
  K.busy = function (text) {
    text = text || '';
    if (!K._busy[text] || !busyShown()[text]) K._busy[text] = Date.now();
    return '<div class="kstate kbusy" data-kbusy="' + K.esc(text) + '"><span class="kspin" aria-hidden="true"></span><p>' + K.esc(text) + '</p><p class="kelapsed">' + busyLine(text) + '</p></div>';
  };
  function busyLine(text) {
    var s = Math.floor((Date.now() - (K._busy[text] || Date.now())) / 1000);
    if (s < 3) return '';
    if (s < 60) return 'Elapsed ' + s + ' s';
    return 'Elapsed ' + Math.floor(s / 60) + ' min ' + (s % 60) + ' s';
  }
  K.busyLine = busyLine;
  K.CRAWL_TOOLS = ['structure', 'rendering', 'map', 'search', 'robots', 'external', 'linkops', 'backlinks', 'prompts', 'log'];
  // The crawl status banner a tool screen shows as its crawl line, or '' when there is none.
  K.crawlBanner = function () {
    var a = app();
    if (!a || !a.run || a.live || K.CRAWL_TOOLS.indexOf(a.section) < 0) return '';
    var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
    if (!meta || meta.state === 'running') return '';
    return K.mod('VekraViews') && VekraViews.statusLine ? VekraViews.statusLine(meta) || '' : '';
  };
  // more: a sentence a tool adds to the crawl status banner when there is one.
  K.crawlLine = function (more) {
    var a = app();
    if (!a || !a.run || a.live) return '';
    var sec = a.section;
    if (K.CRAWL_TOOLS.indexOf(sec) < 0) return '';
    var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
    if (!meta || meta.state === 'running') return '';
    var banner = K.crawlBanner();
    if (banner && more) {
      var at = banner.indexOf('<div class="kb-a">');
      if (at < 0) at = banner.lastIndexOf('</div>');
      banner = banner.slice(0, at) + '<span class="kcl-more">' + K.esc(more) + '</span>' + banner.slice(at);
    }
    return '<div class="kcrawlline">' + (banner || K.crawlTag(meta) + ' ' + K.esc(K.crawlOption(meta))) +
      K.btn('Overview', { 'data-go': 'overview' }) + '</div>';
  };
  K.tool = function (o) {
    o = o || {};
    return '<div class="ktool' + (o.cls ? ' ' + K.esc(o.cls) : '') + '">' + K.head({ title: o.title, purpose: o.purpose, actions: o.actions }) + K.crawlLine(o.lineMore) + (o.top || '') +
      '<div class="ktool-b">' + (o.pane ? '<aside class="kpane">' + o.pane + '</aside>' : '') + '<section class="kres">' + (o.res || '') + '</section></div></div>';
  };
  K.field = function (label, html, help, forId) {
    return '<div class="kf"><label' + (forId ? ' for="' + K.esc(forId) + '"' : '') + '>' + K.esc(label) + '</label>' + (html || '') +
      (help ? '<p class="sshelp">' + K.esc(help) + '</p>' : '') + '</div>';
  };
  K.bar = function (o) { o = o || {}; return '<div class="ktbar">' + (o.count ? '<span class="kt-c">' + K.esc(o.count) + '</span>' : '') + (o.html || '') + '</div>'; };
  K.grow = function () { return '<span class="kgrow"></span>'; };
  K.filter = function (id, value, placeholder) {
    return '<input type="search" class="ktq" id="' + K.esc(id) + '" value="' + K.esc(value || '') + '" placeholder="' + K.esc(placeholder || 'Filter') + '" spellcheck="false">';
  };
  K.reviewLine = function () { return '<p class="kreview">' + K.esc(K.REVIEW) + '</p>'; };
  // A host written as an IP address (192.0.2.7, [2001:db8::1]), with or without its port: it has no
  // subdomains to look up.
  K.ipHost = function (host) { return /^(\d{1,3}(\.\d{1,3}){3}|\[[0-9a-f:.]+\])(:\d+)?$/i.test(String(host || '').trim()); };
  K.urlCell = function (url, text) {
    return '<a class="kurl" href="#" data-kurl="' + K.esc(url) + '" title="' + K.esc(url) + '">' + K.esc(text !== undefined && text !== null ? text : K.short(url)) + '</a>';
  };
  K.qr = function (text, label) {
    if (typeof qrcode !== 'function') return '';
    try {
      if (qrcode.stringToBytesFuncs && qrcode.stringToBytesFuncs['UTF-8']) qrcode.stringToBytes = qrcode.stringToBytesFuncs['UTF-8'];
      var q = qrcode(0, 'M');
      q.addData(String(text));
      q.make();
      var count = q.getModuleCount(), quiet = 4, size = count + quiet * 2, d = '';
      for (var r = 0; r < count; r++) for (var c = 0; c < count; c++) if (q.isDark(r, c)) d += 'M' + (c + quiet) + ' ' + (r + quiet) + 'h1v1h-1z';
      return '<svg class="kqr" role="img" aria-label="' + K.esc(label || 'QR code') + '" viewBox="0 0 ' + size + ' ' + size + '" shape-rendering="crispEdges">' +
        '<rect width="' + size + '" height="' + size + '" fill="#FFFFFF"/><path d="' + d + '" fill="#000000"/></svg>';
    } catch (e) { return ''; }
  };

  // ---- behaviours
  function goSection(id) { if (K.mod('VekraShell') && VekraShell.go) VekraShell.go(id); }
  K.wire = function (root) {
    root = root || document;
    var gos = root.querySelectorAll('[data-go]');
    for (var i = 0; i < gos.length; i++) (function (el) {
      if (el._kw) return; el._kw = 1;
      el.addEventListener('click', function (ev) { ev.preventDefault(); goSection(el.getAttribute('data-go')); });
    })(gos[i]);
    var paths = root.querySelectorAll('[data-path]');
    for (var j = 0; j < paths.length; j++) (function (el) {
      if (el._kw) return; el._kw = 1;
      el.addEventListener('click', function (ev) {
        ev.preventDefault();
        var steps = el.getAttribute('data-path').split('|');
        if (steps[0] === 'Settings') { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open(steps[1]); }
        else goSection(String(steps[0]).toLowerCase());
      });
    })(paths[j]);
    if (K.mod('VekraViews') && VekraViews.wireStatus) { try { VekraViews.wireStatus(root); } catch (e) { /* optional */ } }
  };
  K.wireFilter = function (id, set, redraw) {
    var el = document.getElementById(id);
    if (!el) return;
    el.addEventListener('input', function () {
      var pos = el.selectionStart, v = el.value;
      set(v); redraw();
      var again = document.getElementById(id);
      if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } }
    });
  };
  K.inspect = function (url, row) {
    var a = app();
    if (!a) return;
    var rec = a.byUrl && a.byUrl[url];
    a.sel = { kind: 'url', key: url, row: rec || row || { url: url } };
    if (a.dtab === 'log') a.dtab = 'details';
    if (K.mod('VekraShell') && VekraShell.place) VekraShell.place();
    var marked = document.querySelectorAll('.ktbl tr.sel');
    for (var i = 0; i < marked.length; i++) marked[i].classList.remove('sel');
    if (typeof drawDetail === 'function') drawDetail();
  };
  K.wireUrls = function (root, rowOf) {
    root = root || document;
    root.addEventListener('click', function (ev) {
      var a = ev.target.closest && ev.target.closest('[data-kurl]');
      if (!a || !root.contains(a)) return;
      ev.preventDefault();
      var url = a.getAttribute('data-kurl');
      K.inspect(url, rowOf ? rowOf(url) : undefined);
      var tr = a.closest('tr');
      if (tr) tr.classList.add('sel');
    });
  };
  K.copy = function (text) {
    function fallback() {
      var ta = document.createElement('textarea');
      ta.value = text; ta.setAttribute('readonly', ''); ta.style.position = 'fixed'; ta.style.opacity = '0';
      document.body.appendChild(ta); ta.select();
      try { document.execCommand('copy'); } catch (e) { /* nothing more to try */ }
      ta.remove();
    }
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) return navigator.clipboard.writeText(String(text)).catch(fallback);
    } catch (e) { /* fall back */ }
    fallback();
    return Promise.resolve();
  };
  var FAILS = /fail|could not|couldn't|error|not saved|refused/i;
  var toastTimer = null;
  K.toast = function (text, ms, action, tone) {
    var el = document.getElementById('toast');
    if (!el) return;
    var t = tone || (FAILS.test(String(text)) ? 'bad' : '');
    el.className = 'ktoast on' + (t ? ' ' + t : '');
    el.textContent = '';
    var span = document.createElement('span');
    span.textContent = String(text);
    el.appendChild(span);
    if (action && action.label) {
      var b = document.createElement('button');
      b.type = 'button'; b.className = 'ktoast-a'; b.textContent = action.label;
      b.addEventListener('click', function () { hideToast(); if (action.fn) action.fn(); });
      el.appendChild(b);
    }
    clearTimeout(toastTimer);
    toastTimer = setTimeout(hideToast, ms || (action ? 12000 : 4000));
  };
  function hideToast() { var el = document.getElementById('toast'); if (el) el.className = 'ktoast'; clearTimeout(toastTimer); }
  K.hideToast = hideToast;
  // ---- modal layers: every modal dialog and sheet of the window while it is open. The one
  // in front has the keyboard: it takes the focus when it opens, Tab and Shift+Tab go round
  // inside it, Escape runs its own close; everything else of the page is inert under it and
  // lies below it. However it closes (its Close button, Escape, a redraw that hides it), the
  // focus goes back to what had it when the layer opened.
  var layers = [];
  var TABBABLE = 'a[href], area[href], button, input:not([type="hidden"]), select, textarea, summary, iframe, [tabindex], [contenteditable=""], [contenteditable="true"]';
  // Page parts that stay out of the inert cover: the status toast and the floating tooltip and
  // menu, which belong to whatever is in front.
  var OVER = { SCRIPT: 1, STYLE: 1, LINK: 1, TEMPLATE: 1 };
  var OVER_IDS = { toast: 1, kinfo: 1, kmenu: 1 };
  function layerShown(el) {
    if (!el || !el.isConnected || el.hidden) return false;
    if (el.classList.contains('modal') && !el.classList.contains('on')) return false;
    var c = getComputedStyle(el);
    return c.display !== 'none' && c.visibility !== 'hidden';
  }
  function seen(e) {
    if (e.disabled || e.closest('[hidden], [inert]')) return false;
    if (!e.getClientRects().length) return false;
    // The content of a closed <details> is laid out but not shown; its summary is.
    var shut = e.closest('details:not([open])');
    if (shut && !(e.tagName === 'SUMMARY' && e.parentElement === shut)) return false;
    var c = getComputedStyle(e);
    return c.visibility !== 'hidden' && c.display !== 'none';
  }
  // The Tab stops inside an element, in order: of a radio group only its checked button (or its first).
  K.tabStops = function (root) {
    var all = Array.prototype.slice.call(root.querySelectorAll(TABBABLE)).filter(function (e) {
      if (e.tabIndex < 0 || !seen(e)) return false;
      if (e.tagName === 'SUMMARY' && e.parentElement && e.parentElement.tagName !== 'DETAILS') return false;
      return true;
    });
    var radios = {};
    return all.filter(function (e) {
      if (e.type !== 'radio' || !e.name) return true;
      var group = all.filter(function (r) { return r.type === 'radio' && r.name === e.name; });
      var pick = group.filter(function (r) { return r.checked; })[0] || group[0];
      if (radios[e.name]) return false;
      if (e !== pick) return false;
      radios[e.name] = true;
      return true;
    });
  };
  function topLayer() { return layers.length ? layers[layers.length - 1] : null; }
  // The Tab key, with or without Shift: WebKitGTK names Shift+Tab "Unidentified" (the toolkit's
  // ISO_Left_Tab), so the key's place and code tell it too.
  K.isTab = function (ev) { return !!ev && (ev.key === 'Tab' || ev.code === 'Tab' || ev.keyCode === 9); };
  var madeInert = [];
  function cover() {
    var want = [];
    // A light layer (a pop-up that a click outside closes) holds the keyboard but leaves the page
    // behind it live for the pointer.
    var top = null;
    layers.forEach(function (l) { if (!l.light) top = l; });
    if (top) {
      for (var a = top.el; a && a.parentElement && a !== document.body; a = a.parentElement) {
        var sibs = a.parentElement.children;
        for (var i = 0; i < sibs.length; i++) {
          var s = sibs[i];
          if (s === a || OVER[s.tagName] || OVER_IDS[s.id]) continue;
          want.push(s);
        }
      }
    }
    madeInert = madeInert.filter(function (e) {
      if (want.indexOf(e) >= 0) return true;
      e.inert = false;
      return false;
    });
    want.forEach(function (e) { if (!e.inert) { e.inert = true; madeInert.push(e); } });
  }
  function zOf(el) { var z = parseInt(getComputedStyle(el).zIndex, 10); return isFinite(z) ? z : 0; }
  // An element that can take the focus back: the one that had it, or, when a redraw replaced it,
  // the element of the same id.
  function usable(e) { return !!(e && e.isConnected && e !== document.body && seen(e) && e.focus); }
  function giveBack(l) {
    var to = l.opener;
    if (!usable(to) && l.back) to = l.back();
    if (!usable(to) && l.openerId) to = document.getElementById(l.openerId);
    // Opened from inside a layer that has closed since (the wizard opened by Ctrl+N over Settings):
    // that layer's own opener.
    for (var via = l.via; !usable(to) && via; via = via.via) {
      to = via.opener;
      if (!usable(to) && via.openerId) to = document.getElementById(via.openerId);
    }
    if (to && usable(to)) {
      // A field that opens a list of its own when focused (the Ask box) keeps it shut for a focus
      // given back.
      // It was in view when the layer opened: giving it the focus back scrolls nothing (a category
      // screen would be left scrolled with its sticky header over the first row).
      K.modal.givingBack = true;
      try { to.focus({ preventScroll: true }); } finally { K.modal.givingBack = false; }
      return;
    }
    var next = topLayer();
    if (next) K.modal.focusIn(next.el);
  }
  function lost(el) {
    var a = document.activeElement;
    return !a || a === document.body || el.contains(a) || !seen(a);
  }
  // Layers whose element has gone or is hidden leave the stack; the focus goes back when the one in
  // front closed and the focus was in it (or nowhere).
  function sync() {
    if (!layers.length) return;
    var gone = [];
    layers = layers.filter(function (l) { if (layerShown(l.el)) return true; gone.push(l); return false; });
    if (!gone.length) return;
    gone.forEach(function (l) { if (l.z) l.el.style.zIndex = ''; });
    cover();
    var front = gone[gone.length - 1];
    if (lost(front.el)) giveBack(front);
    K.modal.changed();
  }
  var watching = false;
  function watch() {
    if (watching || typeof MutationObserver === 'undefined' || !document.body) return;
    watching = true;
    new MutationObserver(function () {
      if (!layers.length) return;
      sync();
      if (layers.length) cover();
    }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'hidden', 'style'] });
  }
  K.modal = {
    // Open a layer: el is the element that covers the window (the veil or the dialog itself);
    // o.close is what Escape does (the dialog's own close, which may ask first); o.focus an
    // element or selector to focus instead of the first field or the primary button; o.light
    // leaves the page behind live for the pointer (a pop-up that a click outside closes); o.back
    // finds the opener again when a redraw replaced it.
    open: function (el, o) {
      if (!el) return null;
      o = o || {};
      watch();
      var had = null;
      layers.forEach(function (l) { if (l.el === el) had = l; });
      if (had) {
        if (o.close) had.close = o.close;
        // Opened anew by another of its buttons: the focus goes back to that one.
        if (o.back) { had.back = o.back; had.opener = null; had.openerId = ''; }
        // Brought to the front again (a sheet opened anew over what was opened from it).
        if (had !== topLayer()) { layers.splice(layers.indexOf(had), 1); layers.push(had); cover(); }
        if (!el.contains(document.activeElement)) K.modal.focusIn(el, o.focus);
        return had;
      }
      // What opened it: the focused element, or, when the dialog drew itself and took the focus
      // already, the one that had the focus before.
      var a = document.activeElement;
      if (a && el.contains(a)) a = recent.filter(function (e) { return e.isConnected && !el.contains(e); }).pop() || null;
      var l = { el: el, close: o.close || function () { el.hidden = true; }, opener: a && a !== document.body ? a : null, openerId: a && a.id ? a.id : '', z: false, light: !!o.light, back: o.back || null };
      layers.forEach(function (x) { if (a && x.el.contains(a)) l.via = x; });
      var below = 0;
      layers.forEach(function (x) { below = Math.max(below, zOf(x.el)); });
      if (layers.length && zOf(el) <= below) { el.style.zIndex = String(below + 1); l.z = true; }
      layers.push(l);
      K.closeMenu();
      cover();
      if (!el.contains(document.activeElement)) K.modal.focusIn(el, o.focus);
      K.modal.changed();
      return l;
    },
    // Close the layer of el by its own close (as Escape does).
    close: function (el) {
      var l = null;
      layers.forEach(function (x) { if (x.el === el) l = x; });
      if (l) l.close();
      sync();
    },
    top: function () { var l = topLayer(); return l ? l.el : null; },
    isOpen: function (el) { return layers.some(function (l) { return l.el === el; }); },
    // The first field, else the primary button, else the first Tab stop, else the box itself.
    focusIn: function (el, want) {
      var to = typeof want === 'string' ? el.querySelector(want) : want;
      if (!to || !seen(to)) {
        var stops = K.tabStops(el);
        to = stops.filter(function (e) { return /^(INPUT|TEXTAREA|SELECT)$/.test(e.tagName) && e.type !== 'checkbox' && e.type !== 'radio'; })[0] ||
          stops.filter(function (e) { return e.matches('.btn.go, .primary, [data-primary]'); })[0] || stops[0] || null;
      }
      if (!to) {
        to = el.querySelector('[role="dialog"]') || el;
        if (!to.hasAttribute('tabindex')) to.setAttribute('tabindex', '-1');
      }
      if (to.focus) to.focus();
    },
    // Tells the page's floating parts (the explanation tooltip) that the layer in front changed.
    changed: function () {
      try { document.dispatchEvent(new CustomEvent('kmodal', { detail: { top: K.modal.top() } })); } catch (e) { /* no events here */ }
    },
  };
  // ---- a text cut with an ellipsis shows whole in its tooltip: set when the pointer reaches it
  // while it is cut (after a title of its own, when it has one that does not say it), taken back
  // when it is whole again.
  // A text cut with an ellipsis, by a fraction of a pixel too (the scroll width is rounded, the words'
  // own width is not), or cut by the edge of a box around it while its own box is as wide as its words.
  function cutText(e) {
    if (!e || e.nodeType !== 1 || !e.textContent.trim()) return false;
    var c = getComputedStyle(e);
    if (c.textOverflow === 'ellipsis' && c.overflowX !== 'visible') {
      if (e.scrollWidth > e.clientWidth + 1) return true;
      if (document.createRange) {
        var rg = document.createRange();
        rg.selectNodeContents(e);
        if (rg.getBoundingClientRect().width > e.clientWidth - parseFloat(c.paddingLeft) - parseFloat(c.paddingRight) + 0.5) return true;
      }
    }
    // Only a box that holds words of its own: a whole card under a page's edge is no text to name.
    if (![].some.call(e.childNodes, function (n) { return n.nodeType === 3 && n.textContent.trim(); })) return false;
    var right = e.getBoundingClientRect().right;
    for (var p = e.parentElement; p && p !== document.body; p = p.parentElement) {
      var pc = getComputedStyle(p);
      if (pc.overflowX === 'auto' || pc.overflowX === 'scroll' || pc.position === 'fixed') break;
      if ((pc.overflowX === 'hidden' || pc.overflowX === 'clip') && right > p.getBoundingClientRect().left + p.clientLeft + p.clientWidth + 1) return true;
    }
    return false;
  }
  K.wholeTitle = function (from) {
    for (var e = from, i = 0; e && e.nodeType === 1 && i < 4; e = e.parentElement, i++) {
      var own = e.hasAttribute('data-kcut') ? e.getAttribute('data-kcut') : e.getAttribute('title');
      if (cutText(e)) {
        var text = e.textContent.replace(/\s+/g, ' ').trim();
        // Marks before the words (an arrow, a bullet) need not be in the title; letters of any script must.
        if (own && own.toLocaleLowerCase().indexOf(text.replace(/^[^\p{L}\p{N}]+/u, '').toLocaleLowerCase()) >= 0) return e;
        if (!e.hasAttribute('data-kcut')) e.setAttribute('data-kcut', own || '');
        e.setAttribute('title', own ? text + '\n' + own : text);
        return e;
      }
      if (e.hasAttribute('data-kcut')) {
        if (own) e.setAttribute('title', own); else e.removeAttribute('title');
        e.removeAttribute('data-kcut');
      }
    }
    return null;
  };
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('pointerover', function (ev) { K.wholeTitle(ev.target); }, true);
  }
  var recent = [];
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('focusin', function (ev) {
      recent = recent.filter(function (e) { return e !== ev.target; }).slice(-4);
      recent.push(ev.target);
    }, true);
  }
  if (typeof window !== 'undefined' && window.addEventListener) {
    window.addEventListener('keydown', function (ev) {
      if (!layers.length || ev.defaultPrevented) return;
      sync();
      var l = topLayer();
      if (!l) return;
      // An open menu or tooltip takes its keys first.
      if (document.getElementById('kmenu')) return;
      if (ev.key === 'Escape') {
        var tip = document.getElementById('kinfo');
        if (tip && !tip.hidden) return;
        ev.preventDefault(); ev.stopImmediatePropagation();
        l.close();
        sync();
        // Closed by the keyboard: the focus goes back to the opener even from where it had strayed.
        if (layers.indexOf(l) < 0 && !(topLayer() && topLayer().el.contains(document.activeElement))) giveBack(l);
        return;
      }
      if (!K.isTab(ev) || ev.altKey || ev.ctrlKey || ev.metaKey) return;
      // Every Tab in the layer is moved here, never left to the browser: from a focused part that is
      // no Tab stop (a scrolled box, the sheet itself, a row focused by the arrows) the browser would
      // step out of the layer onto the inert page, and the focus would rest on nothing for one press.
      ev.preventDefault();
      var stops = K.tabStops(l.el), a = document.activeElement;
      if (!stops.length) { K.modal.focusIn(l.el); return; }
      var n = stops.length, i = stops.indexOf(a), to;
      if (i >= 0) to = ev.shiftKey ? (i + n - 1) % n : (i + 1) % n;
      else if (a && a !== l.el && l.el.contains(a)) {
        var after = stops.filter(function (s) { return !!(a.compareDocumentPosition(s) & 4); });
        to = ev.shiftKey ? (n - after.length + n - 1) % n : (after.length ? n - after.length : 0);
      } else to = ev.shiftKey ? n - 1 : 0;
      K.keyFocus(stops[to]);
    }, true);
  }
  // Focus moved by the keyboard through script (the layers' Tab, the menus' arrows) draws its ring
  // whatever the window went through: a browser that judges a scripted focus by the pointer's last
  // use would draw none after a while of mouse work. The class stands until the pointer is used.
  K.keyFocus = function (el) {
    if (!el) return;
    document.documentElement.classList.add('kfocus');
    try { el.focus({ focusVisible: true }); } catch (e) { el.focus(); }
  };
  if (typeof document !== 'undefined' && document.addEventListener)
    document.addEventListener('pointerdown', function () { document.documentElement.classList.remove('kfocus'); }, true);
  K.dialog = function (o) {
    o = o || {};
    var wrap = document.createElement('div');
    wrap.className = 'kdlg';
    wrap.innerHTML = '<div class="kdlg-box' + (o.wide ? ' wide' : '') + '" role="dialog" aria-modal="true"><h2 class="kdlg-t"></h2><div class="kdlg-b">' +
      (o.body || '') + '</div><div class="kdlg-a">' + (o.actions || '') + '</div></div>';
    wrap.querySelector('.kdlg-t').textContent = o.title || '';
    var title = wrap.querySelector('.kdlg-t'), box = wrap.querySelector('.kdlg-box');
    title.id = 'kdlg-t-' + (++dialogs);
    box.setAttribute('aria-labelledby', title.id);
    document.body.appendChild(wrap);
    var closed = false;
    function close() {
      if (closed) return; closed = true;
      wrap.remove();
      if (o.onclose) o.onclose();
    }
    wrap.addEventListener('mousedown', function (ev) { if (ev.target === wrap) close(); });
    wrap.addEventListener('click', function (ev) { if (ev.target.closest && ev.target.closest('[data-kclose]')) close(); });
    var first = wrap.querySelector('input, textarea, select') || wrap.querySelector('.btn.go');
    K.modal.open(wrap, { close: close, focus: first });
    return { el: wrap, close: close };
  };
  var dialogs = 0;
  var menuState = null;
  K.menuItems = function (items) {
    var list = (items || []).filter(function (it) { return it; });
    var plain = list.filter(function (it) { return it === 'sep' || !it.danger; });
    var danger = list.filter(function (it) { return it !== 'sep' && it.danger; });
    if (danger.length) plain = plain.concat(['sep'], danger);
    var out = [];
    plain.forEach(function (it) {
      if (it === 'sep' && (!out.length || out[out.length - 1] === 'sep')) return;
      out.push(it);
    });
    while (out.length && out[out.length - 1] === 'sep') out.pop();
    return out;
  };
  K.closeMenu = function () {
    if (!menuState) return;
    var s = menuState; menuState = null;
    document.removeEventListener('mousedown', s.down, true);
    document.removeEventListener('keydown', s.key, true);
    s.el.remove();
  };
  K.menu = function (anchor, heading, items) {
    K.closeMenu();
    var el = document.createElement('div');
    el.className = 'kmenu'; el.id = 'kmenu'; el.setAttribute('role', 'menu');
    if (heading) { var h = document.createElement('div'); h.className = 'km-h'; h.textContent = heading; el.appendChild(h); }
    K.menuItems(items).forEach(function (it) {
      if (it === 'sep') { var s = document.createElement('div'); s.className = 'km-sep'; s.setAttribute('role', 'separator'); el.appendChild(s); return; }
      var b = document.createElement('button');
      b.type = 'button'; b.setAttribute('role', 'menuitem'); b.className = 'km-i' + (it.danger ? ' danger' : '');
      var l = document.createElement('span'); l.textContent = it.l; b.appendChild(l);
      var small = it.off || it.d;
      if (small) { var d = document.createElement('small'); d.textContent = small; b.appendChild(d); }
      if (it.off) b.disabled = true;
      // The focus goes back to the menu's button before the item runs, so a dialog the item opens
      // gives it back there when it closes.
      b.addEventListener('click', function () {
        var back = anchorEl && el.contains(document.activeElement) && anchorEl.isConnected && anchorEl.focus ? anchorEl : null;
        K.closeMenu();
        if (back) back.focus();
        if (it.fn) it.fn();
      });
      el.appendChild(b);
    });
    document.body.appendChild(el);
    var zoom = parseFloat(document.documentElement.style.zoom || document.body.style.zoom) || 1;
    var w = el.offsetWidth, hgt = el.offsetHeight, x, y;
    if (anchor && anchor.clientX !== undefined && !anchor.getBoundingClientRect) { x = anchor.clientX / zoom; y = anchor.clientY / zoom; }
    else if (anchor && anchor.getBoundingClientRect) { var r = anchor.getBoundingClientRect(); x = r.right - w; y = r.bottom + 4; }
    else { x = 8; y = 8; }
    var vw = window.innerWidth / zoom, vh = window.innerHeight / zoom;
    x = Math.max(8, Math.min(x, vw - w - 8)); y = Math.max(8, Math.min(y, vh - hgt - 8));
    el.style.left = x + 'px'; el.style.top = y + 'px';
    var anchorEl = anchor && anchor.getBoundingClientRect ? anchor : null;
    var usable = function () { return Array.prototype.slice.call(el.querySelectorAll('.km-i')).filter(function (b) { return !b.disabled; }); };
    // The open menu has the keyboard: the arrows, Home and End move among its items and reach nothing
    // behind it; Escape closes it and Tab closes it and goes on from the button that opened it.
    var s = {
      el: el,
      down: function (ev) { if (!el.contains(ev.target) && !(anchorEl && anchorEl.contains(ev.target))) K.closeMenu(); },
      key: function (ev) {
        var k = ev.key;
        if (k === 'Escape') {
          ev.preventDefault(); ev.stopPropagation(); K.closeMenu();
          if (anchorEl && anchorEl.isConnected && anchorEl.focus) anchorEl.focus();
          return;
        }
        if (K.isTab(ev)) {
          var inside = el.contains(document.activeElement);
          K.closeMenu();
          if (inside && anchorEl && anchorEl.isConnected && anchorEl.focus) anchorEl.focus();
          return;
        }
        if (k === 'ArrowDown' || k === 'ArrowUp' || k === 'Home' || k === 'End') {
          ev.preventDefault(); ev.stopPropagation();
          var list = usable();
          if (!list.length) return;
          var i = list.indexOf(document.activeElement);
          var to = k === 'Home' ? 0 : k === 'End' ? list.length - 1 : i < 0 ? (k === 'ArrowDown' ? 0 : list.length - 1)
            : (i + (k === 'ArrowDown' ? 1 : list.length - 1)) % list.length;
          K.keyFocus(list[to]);
          return;
        }
        // Return and Space choose the focused item; other keys of the menu reach nothing behind it.
        if (el.contains(document.activeElement)) ev.stopPropagation();
      },
    };
    menuState = s;
    document.addEventListener('mousedown', s.down, true);
    document.addEventListener('keydown', s.key, true);
    // Opened from a button (by a click, Return or Space), the first usable item takes the focus.
    if (anchorEl) { var first = usable()[0]; if (first) first.focus(); }
    return el;
  };
  K.backdropClose = function (el, close) {
    var downOnBack = false;
    el.addEventListener('mousedown', function (ev) { downOnBack = ev.target === el; });
    el.addEventListener('click', function (ev) { if (downOnBack && ev.target === el) close(); downOnBack = false; });
  };
  K.sheetGrip = function (el, key) {
    if (!el || el._kgrip) return;
    el._kgrip = 1;
    var saved = K.lsJSON(key, null);
    if (saved && saved.w && saved.h) { el.style.boxSizing = 'border-box'; el.style.width = saved.w + 'px'; el.style.height = saved.h + 'px'; }
    var g = document.createElement('div');
    g.className = 'ksgrip'; g.setAttribute('role', 'separator'); g.title = 'Drag to Resize';
    el.appendChild(g);
    g.addEventListener('pointerdown', function (ev) {
      ev.preventDefault();
      el.style.boxSizing = 'border-box'; // the limits are the sheet's visible size
      var r = el.getBoundingClientRect(), sx = ev.clientX, sy = ev.clientY;
      function mv(e) {
        var w = Math.max(520, Math.min(window.innerWidth * 0.96, r.width + e.clientX - sx));
        var h = Math.max(360, Math.min(window.innerHeight * 0.92, r.height + e.clientY - sy));
        el.style.width = w + 'px'; el.style.height = h + 'px';
      }
      function up() {
        document.removeEventListener('pointermove', mv); document.removeEventListener('pointerup', up);
        K.lsSet(key, JSON.stringify({ w: Math.round(parseFloat(el.style.width)), h: Math.round(parseFloat(el.style.height)) }));
      }
      document.addEventListener('pointermove', mv); document.addEventListener('pointerup', up);
    });
    g.addEventListener('dblclick', function () { el.style.width = ''; el.style.height = ''; K.lsDel(key); });
  };
  var BOOK = '<svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><path d="M2 3h4a2 2 0 0 1 2 2v9a2 2 0 0 0-2-2H2zM14 3h-4a2 2 0 0 0-2 2v9a2 2 0 0 1 2-2h4z"/></svg>';
  function online() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  K.checkLink = function (id, o) {
    o = o || {};
    var url = K.checkUrl(id);
    if (!url) return '';
    var tip = online() ? 'Its page in the check library opens in a new tab' : 'Its page in the check library opens in your browser';
    var common = ' data-kcheck="' + K.esc(String(id).trim()) + '" data-kcurl="' + K.esc(url) + '" title="' + K.esc(tip) + '"';
    if (o.inline) return '<span class="kcheck" role="link" tabindex="0"' + common + '>' + BOOK + '</span>';
    if (o.text) return '<a class="kcheck ktext" href="' + K.esc(url) + '" target="_blank" rel="noopener"' + common + '>About This Check →</a>';
    return '<a class="kcheck" href="' + K.esc(url) + '" target="_blank" rel="noopener"' + common + ' aria-label="About This Check">' + BOOK + '</a>';
  };
  function openCheck(el, newTab) {
    var id = el.getAttribute('data-kcheck'), url = el.getAttribute('data-kcurl');
    if (typeof glossaryOpened === 'function') { try { glossaryOpened(id); } catch (e) { /* the notice never blocks */ } }
    if (online()) { if (newTab) window.open(url, '_blank', 'noopener'); return; }
    if (typeof engine !== 'undefined' && engine && engine.openUrl) engine.openUrl(url).catch(function () { /* ignored */ });
  }
  K.askLog = function (site, cdn) {
    var s = site || 'the site';
    var names = ['Googlebot', 'bingbot', 'GPTBot', 'OAI-SearchBot', 'ChatGPT-User', 'ClaudeBot', 'PerplexityBot', 'Applebot'];
    var letter = ['Hello,', '', 'Could you send me the web server access logs of ' + s + ' for the last 30 days?', '',
      '- Format: the log as the server or CDN writes it (Apache or Nginx combined, IIS, a load balancer\'s or the CDN\'s JSON), plain text, .gz or .zip.',
      '- Only the requests of search engine and AI crawlers are needed, so no visitor data: the lines whose user agent contains Googlebot, bingbot, GPTBot, OAI-SearchBot, ChatGPT-User, ClaudeBot, PerplexityBot or Applebot. For example:',
      '', '    grep -iE "' + names.map(function (x) { return x.toLowerCase(); }).join('|') + '" access.log > crawlers.log', '',
      cdn ? '- The site is behind ' + cdn + ': its request logs are better than the server\'s, since pages served from the cache never reach the server.'
        : '- If the site is behind a CDN (Cloudflare, Fastly, Akamai), its request logs are better, since pages served from the cache never reach the server.',
      '', 'For IT and security:', '- Nothing is installed and no access to the server is needed: you export a file.',
      '- Only crawler lines, so no visitor IP addresses or other personal data.',
      '- The file stays on my computer. Vekra SEO Platform reads it there and does not upload it anywhere: no cloud, no third party.',
      '- It is used to see which URLs search engines and AI crawlers request, how often, and with which status codes.', '', 'Thank you!'].join('\n');
    var d = K.dialog({
      title: 'Ask for the Server Log', wide: true,
      body: '<p>' + K.esc('Send this to whoever runs the server, the hosting or the CDN of ' + s + '. Nothing is installed: they export a file, you choose it in Vekra.') +
        '</p><textarea class="k-logask" readonly rows="16"></textarea>',
      actions: '<button type="button" class="btn" data-kclose>Close</button><button type="button" class="btn go" data-kcopy>Copy</button>',
    });
    d.el.querySelector('.k-logask').value = letter;
    d.el.querySelector('[data-kcopy]').addEventListener('click', function () { K.copy(letter); K.toast('Copied. Paste it in an email or a ticket.'); });
    return d;
  };
  K.cfSteps = function () {
    return '<ol class="kcfsteps"><li>Create a custom token in Cloudflare.</li><li>' + K.esc('Give it the permissions "Account · Workers R2 Storage · Edit; Zone · Logs · Edit; Zone · Zone · Read."') +
      '</li><li>Choose the zone of the site and the account as its resources.</li><li>Create the token, copy it, paste it here. Vekra keeps it in the system keychain.</li>' +
      '<li>Turn it on per site: Vekra makes a bucket named "vekra-crawler-logs" and a log export of crawler requests only. Logging starts then: there is no log of the time before.</li></ol>' +
      '<p class="sshelp">Cost in Cloudflare: log exports include 25 GB a month and R2 storage includes 10 GB; crawler requests alone stay far below on most sites.</p>';
  };
  // ---- work the first screen does not show waits until the screen is drawn:
  // K.afterFirstPicture(fn, ms) runs fn ms (default 800) after the page has
  // loaded and drawn two frames; a window started hidden draws no frame, so
  // the wait for the frames ends 3 s after the load at the latest.
  var PICTURE_SETTLE_MS = 800, PICTURE_LATEST_MS = 3000;
  var pictured = false, afterPicture = [];
  K.afterFirstPicture = function (fn, ms) {
    var later = function () { setTimeout(fn, ms === undefined ? PICTURE_SETTLE_MS : ms); };
    if (pictured) later();
    else afterPicture.push(later);
  };
  function firstPictureDrawn() {
    if (pictured) return;
    pictured = true;
    var list = afterPicture;
    afterPicture = [];
    list.forEach(function (later) { later(); });
  }
  if (typeof window !== 'undefined' && typeof document !== 'undefined' && window.addEventListener) {
    var loaded = function () {
      setTimeout(firstPictureDrawn, PICTURE_LATEST_MS);
      if (typeof requestAnimationFrame === 'function') requestAnimationFrame(function () { requestAnimationFrame(firstPictureDrawn); });
    };
    if (document.readyState === 'complete') loaded(); else window.addEventListener('load', loaded, { once: true });
  }

  var cutQueued = false;
  K.cutEdges = function () {
    var boxes = document.querySelectorAll('.dtable, .ttable, .ktscroll, #grid');
    for (var i = 0; i < boxes.length; i++) {
      var b = boxes[i];
      b.classList.toggle('kcut-r', b.scrollWidth - b.clientWidth - b.scrollLeft > 4);
      var pg = b.querySelector(':scope > .gpager');
      b.style.setProperty('--cutb', (pg ? pg.offsetHeight : 0) + 'px');
      if (!b._kcut) {
        b._kcut = 1;
        b.addEventListener('scroll', K.cutEdges, { passive: true });
        // A container that changes size (a pane dragged, the detail pane opened) shows more or less of its table.
        if (cutSizes) cutSizes.observe(b);
      }
    }
  };
  function queueCut() { if (cutQueued) return; cutQueued = true; requestAnimationFrame(function () { cutQueued = false; K.cutEdges(); }); }
  var cutSizes = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(queueCut) : null;

  // ---- the small table
  K.TABLES = {};
  K.PG = {};
  K.PER = [10, 25, 50, 100];
  K.perOf = function (id) { var v = Number(K.ls('vekra-kper:' + id)); return K.PER.indexOf(v) >= 0 ? v : 25; };
  function isEmpty(v) { return v === null || v === undefined || v === ''; }
  var collator = typeof Intl !== 'undefined' ? new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }) : null;
  function cmp(a, b) {
    if (typeof a === 'number' && typeof b === 'number') return a - b;
    return collator ? collator.compare(String(a), String(b)) : String(a) < String(b) ? -1 : String(a) > String(b) ? 1 : 0;
  }
  function colVal(col, row) { return col.v ? col.v(row) : row[col.k]; }
  K.sortOf = function (o) {
    var stored = K.lsJSON('vekra-sort:' + o.id, null);
    if (stored && stored.k) {
      var c = (o.cols || []).filter(function (x) { return x.k === stored.k; })[0];
      if (c && !c.nosort) return { k: stored.k, dir: stored.dir === -1 ? -1 : 1 };
    }
    if (o.sort) return { k: o.sort.k, dir: o.sort.dir === -1 ? -1 : 1 };
    return { k: o.cols && o.cols[0] ? o.cols[0].k : '', dir: 1 };
  };
  K.sortRows = function (o) {
    var s = K.sortOf(o);
    var col = (o.cols || []).filter(function (c) { return c.k === s.k; })[0] || { k: s.k };
    var rows = (o.rows || []).map(function (r, i) { return { r: r, i: i, v: colVal(col, r) }; });
    rows.sort(function (a, b) {
      var ea = isEmpty(a.v), eb = isEmpty(b.v);
      if (ea || eb) return ea && eb ? a.i - b.i : ea ? 1 : -1;
      return (cmp(a.v, b.v) * s.dir) || (a.i - b.i);
    });
    var list = rows.map(function (x) { return x.r; });
    if (o.top) list = list.filter(o.top).concat(list.filter(function (r) { return !o.top(r); }));
    var g = o.group;
    if (g && (!g.on || g.on === s.k)) {
      var order = [], by = {};
      list.forEach(function (r) { var gid = (g.of(r) || {}).id; if (!by[gid]) { by[gid] = []; order.push(gid); } by[gid].push(r); });
      if (g.last !== undefined && order.indexOf(g.last) >= 0) { order.splice(order.indexOf(g.last), 1); order.push(g.last); }
      list = [].concat.apply([], order.map(function (id) { return by[id]; }));
    }
    if (o.under && o.key) {
      var keys = {};
      list.forEach(function (r) { keys[o.key(r)] = 1; });
      var isChild = function (r) { var p = o.under(r); return !isEmpty(p) && p !== o.key(r) && keys[p]; };
      var kids = {};
      list.forEach(function (r) { if (isChild(r)) (kids[o.under(r)] = kids[o.under(r)] || []).push(r); });
      var out = [];
      list.forEach(function (r) { if (isChild(r)) return; out.push(r); (kids[o.key(r)] || []).forEach(function (c) { c.__kchild = 1; out.push(c); }); });
      list = out;
    }
    if (o.pin) list = list.filter(function (r) { return !o.pin(r); }).concat(list.filter(o.pin));
    return { sort: s, rows: list };
  };
  function widthsOf(id) { return K.lsJSON('vekra-kcol:' + id, null); }
  // A fixed table is as wide as its columns, so each column keeps the width it was given.
  function sumWidths(cols, widths) {
    return cols.reduce(function (t, c) { return t + (Number(widths[c.k] || c.w) || 120); }, 0);
  }
  K.table = function (o) {
    var sorted = K.sortRows(o);
    var rows = sorted.rows, s = sorted.sort;
    K.TABLES[o.id] = { o: o, rows: rows, val: colVal };
    var pinned = o.pin ? rows.filter(o.pin) : [];
    var counted = rows.length - pinned.length;
    var g = o.group && (!o.group.on || o.group.on === s.k) ? o.group : null;
    var display = [], lastG, groupCount = {};
    if (g) rows.forEach(function (r) { if (!r.__kchild && !(o.pin && o.pin(r))) { var id = (g.of(r) || {}).id; groupCount[id] = (groupCount[id] || 0) + 1; } });
    rows.forEach(function (r, idx) {
      var child = o.under && r.__kchild;
      if (g && !child && !(o.pin && o.pin(r))) {
        var gr = g.of(r) || {};
        if (idx === 0 || gr.id !== lastG) {
          lastG = gr.id;
          display.push({ head: gr, count: groupCount[gr.id] || 0 });
        }
        if (g.folded && g.folded[gr.id]) return;
      } else if (g && child && g.folded && g.folded[(g.of(r) || {}).id]) return;
      if (o.hide && o.hide(r)) return;
      display.push({ row: r });
    });
    var per = K.perOf(o.id), total = display.length, paged = total > 10;
    var pages = Math.max(1, Math.ceil(total / per));
    var page = Math.min(K.PG[o.id] || 0, pages - 1);
    K.PG[o.id] = page;
    var shown = paged ? display.slice(page * per, page * per + per) : display;
    var widths = widthsOf(o.id);
    var cnt = o.count || ['row', 'rows'];
    var cols = o.cols || [];
    var h = '<div class="ktblwrap" data-ktbl="' + K.esc(o.id) + '"><div class="ktbar"><span class="kt-c">' + K.esc(K.count(counted, cnt[0], cnt[1])) + '</span>' + (o.bar || '') +
      (o.file && counted ? '<button type="button" class="btn kcsv" data-kcsv="' + K.esc(o.id) + '">Export CSV</button>' : '') + '</div>' +
      '<div class="ktscroll"><table class="ktbl' + (widths ? ' fixed' : '') + '"' + (widths ? ' style="width:' + sumWidths(cols, widths) + 'px"' : '') + '><thead><tr>';
    cols.forEach(function (c) {
      var on = s.k === c.k;
      var w = widths && widths[c.k] ? widths[c.k] : c.w;
      h += '<th data-k="' + K.esc(c.k) + '"' + (c.n ? ' class="num"' : '') + (on ? ' aria-sort="' + (s.dir === 1 ? 'ascending' : 'descending') + '"' : '') +
        (w ? ' style="width:' + Number(w) + 'px"' : '') + (c.tip ? ' title="' + K.esc(c.tip) + '"' : '') + '>' +
        (c.nosort ? '<span>' + K.esc(c.l) + '</span>' : '<button type="button" class="kth" data-ksort="' + K.esc(o.id + '|' + c.k) + '">' + K.esc(c.l) + (on ? K.chevron(s.dir === 1 ? 'up' : 'down') : '') + '</button>') +
        (c.info ? K.info(c.info) : '') + '<span class="kgrip" title="Drag to resize, double-click to fit"></span></th>';
    });
    h += '</tr></thead><tbody>';
    if (!counted && !pinned.length) h += '<tr class="kt-none"><td colspan="' + cols.length + '">' + K.esc(o.count ? 'No ' + cnt[1] + ' match' : 'No rows match') + '</td></tr>';
    shown.forEach(function (d) {
      if (d.head) { h += '<tr class="ktgroup"><td colspan="' + cols.length + '">' + (g.head ? g.head(d.head, d.count) : K.esc(d.head.id)) + '</td></tr>'; return; }
      var r = d.row;
      // A child row's class joins the row's own classes.
      var ra = o.attrs ? o.attrs(r) : null;
      if (r.__kchild && ra && typeof ra === 'object' && ra.class) { ra = Object.assign({}, ra, { class: 'kchild ' + ra.class }); h += '<tr' + attrs(ra) + '>'; }
      else h += '<tr' + (r.__kchild ? ' class="kchild"' : '') + (ra ? attrs(ra) : '') + '>';
      cols.forEach(function (c) {
        var v = colVal(c, r);
        var cell = c.h ? c.h(r) : c.n ? (isEmpty(v) ? '' : K.n(v)) : K.esc(v);
        h += '<td' + (c.n || c.cls ? ' class="' + (c.n ? 'num' : '') + (c.cls ? ' ' + K.esc(c.cls) : '') + '"' : '') + (c.title ? ' title="' + K.esc(c.title(r)) + '"' : '') + '>' + cell + '</td>';
      });
      h += '</tr>';
    });
    h += '</tbody></table></div>';
    if (paged) h += K.pager(o.id, total);
    return h + '</div>';
  };
  K.pager = function (id, total) {
    var per = K.perOf(id), pages = Math.max(1, Math.ceil(total / per));
    var p = Math.min(K.PG[id] || 0, pages - 1);
    var first = total ? p * per + 1 : 0, last = Math.min(total, (p + 1) * per);
    return '<div class="kpager" data-kpager="' + K.esc(id) + '"><span>Show</span>' + K.PER.map(function (x) {
      return '<button type="button" data-kper="' + x + '"' + (x === per ? ' class="on" aria-pressed="true"' : '') + '>' + x + '</button>';
    }).join('') + '<button type="button" data-kpg="-1" aria-label="Previous Page"' + (p <= 0 ? ' disabled' : '') + '>' + K.chevron('left') + '</button>' +
      '<span class="kp-t">' + first + '-' + last + ' / ' + K.n(total) + ' · Page ' + (p + 1) + ' / ' + pages + '</span>' +
      '<button type="button" data-kpg="1" aria-label="Next Page"' + (p >= pages - 1 ? ' disabled' : '') + '>' + K.chevron('right') + '</button></div>';
  };
  function redrawInPlace(id) {
    var t = K.TABLES[id];
    var wrap = document.querySelector('[data-ktbl="' + (window.CSS && CSS.escape ? CSS.escape(id) : id) + '"]');
    if (!t || !wrap) return null;
    var tmp = document.createElement('div');
    tmp.innerHTML = K.table(t.o);
    var fresh = tmp.firstChild;
    wrap.replaceWith(fresh);
    return fresh;
  }
  function pagerClick(btn, redraw) {
    var pg = btn.closest('[data-kpager]');
    var id = pg.getAttribute('data-kpager');
    if (btn.hasAttribute('data-kper')) { K.lsSet('vekra-kper:' + id, btn.getAttribute('data-kper')); K.PG[id] = 0; }
    else K.PG[id] = Math.max(0, (K.PG[id] || 0) + Number(btn.getAttribute('data-kpg')));
    var fresh = redraw ? (redraw(), document.querySelector('[data-ktbl="' + id + '"]')) : redrawInPlace(id);
    if (btn.hasAttribute('data-kpg') && fresh && fresh.scrollIntoView) fresh.scrollIntoView({ block: 'nearest' });
  }
  K.wireTable = function (root, redraw) {
    root = root || document;
    if (root._kwt) return; root._kwt = 1;
    redraw = redraw || function () { /* redrawn in place below */ };
    root.addEventListener('click', function (ev) {
      var t = ev.target;
      if (t.closest('.kgrip')) { ev.preventDefault(); return; }
      var sb = t.closest('[data-ksort]');
      if (sb && root.contains(sb)) {
        var parts = sb.getAttribute('data-ksort').split('|'), id = parts[0], key = parts.slice(1).join('|');
        var tb = K.TABLES[id];
        if (!tb) return;
        var col = tb.o.cols.filter(function (c) { return c.k === key; })[0] || {};
        var firstDir = col.n ? -1 : 1;
        var cur = K.sortOf(tb.o);
        var stored = K.lsJSON('vekra-sort:' + id, null);
        var hidden = tb.o.sort && !tb.o.cols.some(function (c) { return c.k === tb.o.sort.k; });
        if (hidden && stored && stored.k === key && stored.dir === -firstDir) K.lsDel('vekra-sort:' + id);
        else K.lsSet('vekra-sort:' + id, JSON.stringify({ k: key, dir: cur.k === key ? -cur.dir : firstDir }));
        redraw(); redrawInPlace(id);
        return;
      }
      var pb = t.closest('[data-kpager] button');
      if (pb && root.contains(pb)) { pb._kdone = true; pagerClick(pb, null); return; }
      var cb = t.closest('[data-kcsv]');
      if (cb && root.contains(cb)) {
        var tt = K.TABLES[cb.getAttribute('data-kcsv')];
        if (!tt) return;
        var cols = tt.o.cols.filter(function (c) { return c.l && !c.nocsv; });
        K.saveCsv(tt.o.file, cols.map(function (c) { return c.l; }), tt.rows.map(function (r) {
          return cols.map(function (c) { return c.csv ? c.csv(r) : colVal(c, r); });
        }));
      }
    });
    root.addEventListener('dblclick', function (ev) {
      var g = ev.target.closest('.kgrip');
      if (!g) return;
      var w = g.closest('[data-ktbl]');
      K.lsDel('vekra-kcol:' + w.getAttribute('data-ktbl'));
      redraw(); redrawInPlace(w.getAttribute('data-ktbl'));
    });
    root.addEventListener('pointerdown', function (ev) {
      var g = ev.target.closest('.kgrip');
      if (!g || !root.contains(g)) return;
      ev.preventDefault(); ev.stopPropagation();
      var wrap = g.closest('[data-ktbl]'), id = wrap.getAttribute('data-ktbl');
      var table = wrap.querySelector('table'), ths = table.querySelectorAll('thead th');
      for (var i = 0; i < ths.length; i++) ths[i].style.width = ths[i].getBoundingClientRect().width + 'px';
      table.classList.add('fixed');
      var th = g.closest('th'), start = th.getBoundingClientRect().width, sx = ev.clientX;
      function fit() { var w = 0; for (var k = 0; k < ths.length; k++) w += parseFloat(ths[k].style.width) || 0; table.style.width = w + 'px'; }
      fit();
      function mv(e) { th.style.width = Math.max(48, start + e.clientX - sx) + 'px'; fit(); }
      function up() {
        document.removeEventListener('pointermove', mv); document.removeEventListener('pointerup', up);
        var ws = {};
        for (var j = 0; j < ths.length; j++) ws[ths[j].getAttribute('data-k')] = Math.round(parseFloat(ths[j].style.width) || ths[j].getBoundingClientRect().width);
        K.lsSet('vekra-kcol:' + id, JSON.stringify(ws));
      }
      document.addEventListener('pointermove', mv); document.addEventListener('pointerup', up);
    });
  };
  // A spreadsheet runs a cell that starts with =, +, -, @, a TAB or a CR as a
  // formula; such cells get a leading apostrophe unless they are plain numbers.
  K.csvCell = function (v) {
    if (v === null || v === undefined) return '';
    var s = String(v);
    if (/^[=+\-@\t\r]/.test(s) && !/^-?\d/.test(s)) s = "'" + s;
    if (/[",\r\n]/.test(s)) s = '"' + s.replace(/"/g, '""') + '"';
    return s;
  };
  K.csvText = function (headers, rows) {
    return [headers].concat(rows || []).map(function (r) { return r.map(K.csvCell).join(',') + '\n'; }).join('');
  };
  K.saveCsv = function (name, headers, rows) {
    var text = K.csvText(headers, rows);
    if (typeof engine === 'undefined' || !engine || !engine.store) { K.toast('Export failed: the desktop program is not available', 6000); return Promise.resolve(null); }
    return engine.store('csvfile', 'put', name, text).then(function (res) {
      var fin = res && typeof res === 'object' ? (res.name || res.file || res.path || name) : (res || name);
      K.toast('Saved to Downloads: ' + String(fin).split(/[\\/]/).pop(), 6000);
      return fin;
    }, function (err) {
      K.toast('Export failed: ' + lastLine(err), 6000);
      return null;
    });
  };
  function lastLine(err) {
    var s = String(err && err.message !== undefined ? err.message : err).replace(/\s+$/, '');
    var i = s.lastIndexOf('\n');
    return i >= 0 ? s.slice(i + 1) : s;
  }
  K.lastLine = lastLine;

  // ---- page-wide handlers: card folding, unwired pagers, check links, busy timer, table edges
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t || !t.closest) return;
      var fb = t.closest('[data-kcard]');
      if (fb) {
        var card = fb.closest('.pcard');
        var id = fb.getAttribute('data-kcard');
        var folded = card.classList.toggle('folded');
        K.lsSet('vekra-card-' + id, folded ? '0' : '1');
        fb.setAttribute('aria-expanded', String(!folded));
        fb.innerHTML = K.chevron(folded ? 'right' : 'down');
        ev.stopPropagation();
        return;
      }
      var ck = t.closest('[data-kcheck]');
      if (ck) {
        ev.stopPropagation();
        if (online() && ck.tagName === 'A') { openCheck(ck, false); return; }
        ev.preventDefault();
        openCheck(ck, true);
        return;
      }
    }, true);
    document.addEventListener('auxclick', function (ev) {
      var ck = ev.target.closest && ev.target.closest('[data-kcheck]');
      if (ck && ev.button === 1) { ev.preventDefault(); ev.stopPropagation(); openCheck(ck, true); }
    }, true);
    document.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Enter' && ev.key !== ' ') return;
      var ck = ev.target.closest && ev.target.closest('[data-kcheck]');
      if (ck) { ev.preventDefault(); ev.stopPropagation(); openCheck(ck, true); }
    }, true);
    document.addEventListener('mousedown', function (ev) {
      if (ev.target.closest && ev.target.closest('[data-kcheck]')) ev.stopPropagation();
    }, true);
    document.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-kpager] button');
      if (!b || b._kdone) { if (b) b._kdone = false; return; }
      pagerClick(b, null);
    });
    setInterval(function () {
      var on = busyShown();
      for (var k in K._busy) if (!on[k]) delete K._busy[k];
      for (var t in on) if (!K._busy[t]) K._busy[t] = Date.now();
      var els = document.querySelectorAll('[data-kbusy]');
      for (var i = 0; i < els.length; i++) {
        var line = els[i].querySelector('.kelapsed');
        if (line) line.textContent = busyLine(els[i].getAttribute('data-kbusy'));
      }
    }, 1000);
    if (typeof window !== 'undefined' && window.addEventListener) window.addEventListener('resize', queueCut);
    if (typeof MutationObserver !== 'undefined') {
      var startCut = function () { new MutationObserver(queueCut).observe(document.body, { childList: true, subtree: true }); queueCut(); };
      if (document.body) startCut(); else document.addEventListener('DOMContentLoaded', startCut);
    }
  }

  return K;
})();
