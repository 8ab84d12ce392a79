'use strict';
// VekraSites: every site as a property. A property is all the crawls of one
// bare host (no "www.", lower case) plus what the user attached to it: a
// colour and a code (in the crawl settings), a portfolio, competitors, a pin
// and a place in the user's order (in the projects record). This module holds
// the projects record and its saving, the colours, codes and icons, opening a
// property, deleting properties, and the portfolio and competitor operations.

var VekraSites = K.provide('VekraSites', (function () {
  var COLORS = ['#9C90FF', '#2BB5B5', '#4C8DFF', '#C38BF0', '#A4A4AE', '#E08AD0'];
  var rec = { folders: [], recent: [] };
  // Saves of the record run one after another; each sends the record as it is
  // when its turn comes, and its answer replaces memory only when no newer
  // change waits behind it, so a late answer never wipes a newer change.
  var saveChain = Promise.resolve();
  var saveGen = 0;
  var setChain = Promise.resolve();
  var colors = null, codes = null, settingsBusy = null, unread = false, again = false;
  var icons = {};
  var remembered = { rec: null, at: 0 };

  function E(v) { return K.esc(v); }
  function last(err) { return lastLine(err); }
  function bare(host) { return String(host || '').trim().toLowerCase().replace(/^[a-z]+:\/\//, '').split(/[\/?#]/)[0].replace(/^www\./, ''); }
  function uniq(list) { var seen = {}; return (list || []).filter(function (x) { if (!x || seen[x]) return false; seen[x] = true; return true; }); }
  function hasEngine() { return engine && engine.projects; }
  function redrawTree() { if (K.mod('VekraTree') && VekraTree.draw) { var pop = document.getElementById('swpop'); if (pop && !pop.hidden) VekraTree.draw(); } }
  function tellSync() { if (K.mod('VekraOnlineSync') && VekraOnlineSync.soon) VekraOnlineSync.soon(); }

  // ---- the projects record
  function normal(r) {
    r = r && typeof r === 'object' && !Array.isArray(r) ? r : {};
    if (!Array.isArray(r.folders)) r.folders = [];
    if (!Array.isArray(r.recent)) r.recent = [];
    return r;
  }
  function projects() { return rec; }
  // The names the user gave in the record (portfolios and whatever else it names) are kept as they are in every
  // language, even one that reads the same as a text of the interface.
  function keepNames() {
    if (!K.mod('VekraLang') || !VekraLang.keep) return;
    var out = [];
    (function walk(v, key) {
      if (typeof v === 'string') { if (key === 'name' || key === 'label' || key === 'title') out.push(v); return; }
      if (v && typeof v === 'object') Object.keys(v).forEach(function (k) { walk(v[k], Array.isArray(v) ? key : k); });
    })(rec, '');
    VekraLang.keep(out);
  }
  function read() {
    if (!hasEngine()) return Promise.resolve(rec);
    return engine.projects('get', '').then(function (a) { return a && typeof a === 'object' ? normal(a) : null; }, function () { return null; });
  }
  function reload() {
    return read().then(function (a) {
      if (!a || JSON.stringify(a) === JSON.stringify(rec)) return rec;
      rec = a;
      keepNames();
      redrawTree();
      if (App.loaded) drawAll();
      return rec;
    });
  }
  // Saves the whole record; the promise answers true when it was stored.
  function save() {
    keepNames();
    var gen = ++saveGen;
    var p = saveChain.then(function () {
      if (!hasEngine()) return true;
      return engine.projects('put', rec).then(function (a) {
        if (gen === saveGen && a && typeof a === 'object') { rec = normal(a); keepNames(); }
        tellSync();
        redrawTree();
        return true;
      }, function (err) {
        K.toast(last(err), 6000, null, 'bad');
        redrawTree();
        return false;
      });
    });
    saveChain = p.then(function () {}, function () {});
    return p;
  }
  function setOrder(hosts) { rec.order = uniq((hosts || []).map(bare)); return save(); }
  function order() { return Array.isArray(rec.order) ? rec.order.slice() : []; }

  // ---- per-property settings (colour, code)
  function settings() {
    if (settingsBusy) return settingsBusy;
    // A read that fails leaves the fallback colours and assigns none: the
    // stored colours are unknown then, and a new one would overwrite them.
    // The wizard holds the page's one read of the crawl settings; without it, read them here.
    var W = K.mod('VekraWizard');
    var read = W && W.primeProps && W.propsRead ? (again ? W.primeProps() : W.cachedProps()).then(function (doc) {
      if (!W.propsRead()) throw new Error('the crawl settings were not read');
      return doc;
    }) : engine.store('crawlsettings', 'get', '', '');
    again = false;
    settingsBusy = read.then(function (doc) { unread = false; fromDoc(doc); return doc; },
      function () { unread = true; colors = colors || {}; codes = codes || {}; return null; });
    return settingsBusy;
  }
  function fromDoc(doc) {
    var props = (doc && doc.properties) || {};
    colors = {}; codes = {};
    Object.keys(props).forEach(function (h) {
      var p = props[h] || {};
      if (typeof p.color === 'string' && p.color) colors[bare(h)] = p.color;
      if (typeof p.code === 'string' && p.code) codes[bare(h)] = p.code;
    });
  }
  function putSetting(host, key, value) {
    var set = {}; set[key] = value;
    var p = setChain.then(function () {
      return engine.store('crawlsettings', 'put', '', { property: bare(host), set: set }).then(function (doc) {
        if (doc && doc.properties) fromDoc(doc);
        var W = K.mod('VekraWizard');
        if (doc && doc.properties && W && W.props) W.props(doc);
        tellSync();
        return doc;
      });
    });
    setChain = p.then(function () {}, function () {});
    return p;
  }
  function reloadSettings() { colors = null; codes = null; settingsBusy = null; unread = false; again = true; redrawTree(); }
  function hash(host) {
    var h = 2166136261;
    var s = bare(host);
    for (var i = 0; i < s.length; i++) { h ^= s.charCodeAt(i); h = Math.imul(h, 16777619) >>> 0; }
    return h >>> 0;
  }
  function hsl(colour) {
    var m = /^#?([0-9a-f]{6})$/i.exec(String(colour || '').trim());
    if (!m) return null;
    var n = parseInt(m[1], 16);
    var r = (n >> 16 & 255) / 255, g = (n >> 8 & 255) / 255, b = (n & 255) / 255;
    var mx = Math.max(r, g, b), mn = Math.min(r, g, b), l = (mx + mn) / 2, d = mx - mn;
    var s = d === 0 ? 0 : d / (1 - Math.abs(2 * l - 1));
    var hue = 0;
    if (d) hue = mx === r ? 60 * (((g - b) / d) % 6) : mx === g ? 60 * ((b - r) / d + 2) : 60 * ((r - g) / d + 4);
    if (hue < 0) hue += 360;
    return { h: hue, s: s, l: l };
  }
  // Reds, oranges, yellows and greens mark states (Must Fix, Review, Done):
  // never a property's or a portfolio's colour.
  function stateLike(colour) {
    var c = hsl(colour);
    if (!c) return false;
    if (!(c.s > 0.3 && c.l > 0.15 && c.l < 0.9)) return false;
    return c.h < 70 || c.h >= 340 || (c.h >= 75 && c.h < 165);
  }
  function fallback(host) { return COLORS[hash(host) % 6]; }
  // The palette colour used least by the colours in the map, walking from the host's hash.
  function leastUsed(host, map) {
    var used = COLORS.map(function () { return 0; });
    Object.keys(map).forEach(function (h) { var i = COLORS.indexOf(String(map[h]).toUpperCase()); if (i >= 0) used[i]++; });
    var start = hash(host) % 6, best = start;
    for (var k = 0; k < 6; k++) { var i = (start + k) % 6; if (used[i] < used[best]) best = i; }
    return COLORS[best];
  }
  function propColor(host) {
    var k = bare(host);
    if (!k) return COLORS[0];
    if (!colors) { settings().then(redrawTree); return fallback(k); }
    if (!colors[k]) {
      if (unread) return fallback(k);
      colors[k] = leastUsed(k, colors);
      putSetting(k, 'color', colors[k]).catch(function () { /* assigned again next session */ });
    }
    return stateLike(colors[k]) ? fallback(k) : colors[k];
  }
  function setPropColor(host, colour) {
    return putSetting(host, 'color', colour || null).then(function (doc) { redrawTree(); return doc; });
  }
  function propCode(host) {
    if (!codes) { settings().then(function () { if (codes && Object.keys(codes).length) redrawTree(); }); return ''; }
    return codes[bare(host)] || '';
  }
  function suggestCode(host) {
    var labels = bare(host).split('.').filter(Boolean);
    var label = labels.length > 1 ? labels[labels.length - 2] : labels[0] || '';
    var parts = label.split(/[-_]/).filter(Boolean);
    if (parts.length > 1) return parts.map(function (p) { return p.charAt(0).toUpperCase(); }).join('').replace(/[^A-Z0-9]/g, '').slice(0, 6);
    var up = label.toUpperCase().replace(/[^A-Z0-9]/g, '');
    var rest = up.slice(1).replace(/[AEIOUY0-9]/g, '').slice(0, 2);
    return (up.charAt(0) || 'P') + (rest || up.slice(1, 3));
  }

  // ---- icons
  function favicon(host) {
    var k = bare(host);
    if (!k) return '';
    var got = icons[k];
    if (typeof got === 'string' && got) return '<img class="fav" alt="" src="' + E(got) + '">';
    if (got === undefined && engine.icon) {
      icons[k] = null;
      engine.icon(k).then(function (a) {
        var url = typeof a === 'string' ? a : a && (a.data || a.icon || a.url) || '';
        icons[k] = /^data:image\//.test(url) ? url : '';
        if (!icons[k]) return;
        Array.prototype.forEach.call(document.querySelectorAll('.fav.none[data-fh]'), function (el) {
          if (el.getAttribute('data-fh') === k) el.outerHTML = '<img class="fav" alt="" src="' + E(icons[k]) + '">';
        });
        redrawTree();
      }, function () { icons[k] = ''; });
    }
    return '<span class="fav none" data-fh="' + E(k) + '">' + E(k.charAt(0).toUpperCase()) + '</span>';
  }

  // ---- catalogue look-ups
  function sites() { return (App.sites || []).filter(function (s) { return s && s.host; }); }
  function siteOf(host) { var k = bare(host); return sites().filter(function (s) { return bare(s.host) === k; })[0] || null; }
  function newest(s) { return ((s && s.crawls) || []).slice().sort(function (a, b) { return (b.started_at || 0) - (a.started_at || 0); }); }
  function liveHosts() { return (App.lives || []).filter(function (r) { return !r.ended; }).map(function (r) { return bare(liveName(r)); }); }
  function isLive(host) { return liveHosts().indexOf(bare(host)) >= 0; }
  function notFinished(s) {
    var c = newest(s)[0];
    return !!c && ['blocked', 'interrupted', 'empty', 'stopped'].indexOf(c.state) >= 0 && !isLive(s.host);
  }
  // The strip figure of the properties whose newest crawl did not finish; null when none.
  function notFinishedCell(list) {
    var nf = (list || []).filter(notFinished);
    if (!nf.length) return null;
    var lines = nf.slice(0, 8).map(function (s) { return bare(s.host) + ': ' + newest(s)[0].state; });
    if (nf.length > 8) lines.push('and ' + (nf.length - 8) + ' more');
    return { l: nf.length === 1 ? 'Crawl Not Finished' : 'Crawls Not Finished', v: nf.length, tone: 'warn', title: lines.join('\n'), go: 'notfinished', info: 'stNotFinished' };
  }

  // ---- opening
  function openCrawl(run, section) {
    section = section || 'overview';
    if (App.live) browseAway();
    var go = K.mod('VekraShell') ? VekraShell.go : null;
    if (run === App.run && App.data) { if (go) go(section); return; }
    App.run = run; App.data = null;
    if (go) go(section);
    loadCrawl(run);
  }
  function openProperty(host) {
    var s = siteOf(host);
    var cs = newest(s);
    if (!cs.length) return;
    var open = cs.filter(function (c) { return c.run === App.run; })[0] || cs.filter(function (c) { return c.state !== 'running'; })[0] || cs[0];
    var k = bare(host);
    rec.recent = [k].concat((rec.recent || []).filter(function (h) { return bare(h) !== k; })).slice(0, 10);
    // The property screen where it is built, else the crawl's Overview.
    openCrawl(open.run, K.mod('VekraProperty') ? 'property' : 'overview');
  }
  function resume(run) {
    if (busyBlocks() || App.busy) {
      var c = null;
      sites().forEach(function (s) { (s.crawls || []).forEach(function (x) { if (x.run === run) c = s; }); });
      if (K.mod('VekraQueue')) VekraQueue.addResume(run, c ? c.host : '');
      else K.toast('A crawl is running: resume this one when it ends', 5000);
      return;
    }
    resumeCrawl(run);
  }

  // ---- pins
  function isPinned(host) { return (rec.pinned || []).map(bare).indexOf(bare(host)) >= 0; }
  function pinMark(host) { return isPinned(host) ? '<span class="kpinned" aria-label="Pinned" title="Pinned">★</span>' : ''; }
  function setPinned(host, on) {
    var k = bare(host);
    var list = (rec.pinned || []).filter(function (h) { return bare(h) !== k; });
    rec.pinned = on ? [k].concat(list) : list;
    return save();
  }

  // ---- schedules
  function crawlKind(s) { return !s.kind || s.kind === 'crawl'; }
  function scheduleOf(record, host) {
    var k = bare(host);
    return (((record && record.schedules) || []).filter(function (s) { return s && bare(s.host) === k && crawlKind(s); })
      .sort(function (a, b) { return (Number(a.next) || 0) - (Number(b.next) || 0); }))[0] || null;
  }
  function nextCrawl(s, record) {
    if (!s) return { text: '', why: 'No scheduled crawl', at: 0 };
    if (s.on === false) return { text: 'Disabled', why: K.every(s), at: 0 };
    if (Number(s.next) > Date.now() / 1000) return { text: K.dt(s.next), why: K.every(s), at: Number(s.next) };
    // Past its time with no system scheduler running: nothing will start it.
    var S = K.mod('VekraSchedule');
    if (record && S && S.notStarted && S.notStarted(record)) return { text: 'Overdue', why: K.every(s), at: 1 };
    return { text: 'Due now', why: K.every(s), at: 1 };
  }
  function setSchedules(record) {
    if (record && Array.isArray(record.running)) remembered = { rec: record, at: Date.now() };
    return remembered.rec && Date.now() - remembered.at < 60000 ? remembered.rec : null;
  }
  function runningOf(record, host) {
    var k = bare(host);
    var r = ((record && record.running) || []).filter(function (x) { return bare(x.host) === k; })[0];
    return r ? { run: r.run, sch: scheduleOf(record, k) } : null;
  }

  // ---- the property table (Home, Portfolios, the Schedule screen)
  function none(text, tip) { return '<span class="kmuted"' + (tip ? ' title="' + E(tip) + '"' : '') + '>' + E(text) + '</span>'; }
  function numGo(run, section, html, tip) {
    return '<button type="button" class="btn klink" data-pgo="' + E(run + '|' + section) + '"' + (tip ? ' title="' + E(tip) + '"' : '') + '>' + html + '</button>';
  }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function plural(n, one, many) { return n === 1 ? one : many; }
  // The most recent earlier crawl to compare with: not an import, not running,
  // blocked or empty, and within a factor of two in HTML pages.
  function comparable(s) {
    var cs = newest(s), c = cs[0];
    if (!c) return null;
    var e = cs.slice(1).filter(function (x) { return Number(x.started_at) < Number(c.started_at) && x.kind !== 'import' && ['running', 'blocked', 'empty'].indexOf(x.state) < 0; })[0];
    if (!e || !Number(c.html200) || !Number(e.html200)) return null;
    var a = Number(c.html200), b = Number(e.html200);
    return a <= 2 * b && b <= 2 * a ? e : null;
  }
  function changeMark(s) {
    var c = newest(s)[0], e = comparable(s);
    if (!c || !e || K.notRun(c) || K.notRun(e) || c.flagged === undefined || c.flagged === null || e.flagged === undefined || e.flagged === null) return '';
    var d = Number(c.flagged) - Number(e.flagged);
    var tip = nf(e.flagged) + plural(Number(e.flagged), ' check', ' checks') + ' with flags in the crawl of ' + K.crawlDate(e);
    return d > 0 ? '<span class="chg worse" title="' + E(tip) + '">▲ ' + nf(d) + '</span> ' : d < 0 ? '<span class="chg better" title="' + E(tip) + '">▼ ' + nf(-d) + '</span> ' : '<span class="chg same" title="' + E(tip) + '">Same</span> ';
  }
  // A crawl's URLs as K.crawlUrls counts them: a crawl running in this window shows its live count, marked
  // so that the screen's tick draws it again.
  function urlsHtml(c) {
    var live = !!K.liveCrawl(c);
    var got = Number(K.crawlUrls(c)) || 0, left = live ? 0 : Number(c.left) || 0;
    var cut = ['stopped', 'interrupted', 'limit'].indexOf(c.state) >= 0 && left > 0;
    var html = '<b' + K.liveUrlsMark(c) + '>' + nf(got) + '</b>' + (cut ? ' / ' + nf(got + left) : '');
    var tip = cut ? nf(got) + ' fetched / ' + nf(got + left) + ' found: ' + nf(left) + plural(left, ' URL', ' URLs') + ' left to fetch. Opens All URLs of this crawl.' : 'Open All URLs of the crawl of ' + K.crawlDate(c);
    return got > 0 && c.state !== 'running' && !live ? numGo(c.run, 'urls', html, tip) : '<span title="' + E(tip) + '">' + html + '</span>';
  }
  function flagsCell(c) {
    if (!c) return none('No Crawl Yet');
    var nr = K.flagsNotRun(c);
    if (nr) return none(nr.text, nr.tip);
    return nf(c.findings);
  }
  function flagsHtml(site) {
    var c = newest(site)[0];
    if (!c || K.flagsNotRun(c)) return flagsCell(c);
    var known = c.flagged !== undefined && c.flagged !== null;
    var fig = known ? Number(c.flagged) : Number(c.findings) || 0;
    var tip = known ? nf(c.flagged) + plural(Number(c.flagged), ' check', ' checks') + ' with flags, ' + nf(c.findings) + plural(Number(c.findings), ' flag', ' flags') + ' (one per URL and check). Opens All Flags of the crawl of ' + K.crawlDate(c)
      : 'Open All Flags of the crawl of ' + K.crawlDate(c);
    var html = '<b>' + nf(fig) + '</b>' + (known ? '<small>' + E(plural(fig, 'check', 'checks') + ' · ' + nf(c.findings) + plural(Number(c.findings), ' flag', ' flags')) + '</small>' : '');
    return changeMark(site) + (fig > 0 ? numGo(c.run, 'issues', html, tip) : '<span title="' + E(tip) + '">' + html + '</span>');
  }
  function crawlsHtml(site) {
    var cs = newest(site), open = cs.filter(function (c) { return c.state !== 'running'; })[0] || cs[0];
    if (!cs.length) return none('No Crawl Yet');
    return numGo(open.run, 'history', nf(cs.length), 'Open Historical Data of ' + bare(site.host) + ': ' + cs.length + plural(cs.length, ' crawl', ' crawls'));
  }
  function nextHtml(sc, record) {
    var n = nextCrawl(sc, record);
    if (!sc) return none('Not Scheduled', 'No scheduled crawl');
    if (n.text === 'Disabled') return none('Disabled', 'The schedule is disabled: ' + n.why);
    return '<span title="' + E(n.why) + '">' + E(n.text) + '</span>';
  }
  function statusHtml(site, rec2) {
    if (runningOf(setSchedules(rec2), site.host)) return K.tag('In Progress (Scheduled)', 'live');
    var c = newest(site)[0];
    return c ? K.crawlTag(c) : none('No Crawl Yet');
  }
  function actions(site, rec2) {
    var k = bare(site.host), c = newest(site)[0];
    if (isLive(k)) return '<button type="button" class="btn" data-plive="' + E(k) + '">Open the Crawl</button>';
    if (runningOf(setSchedules(rec2), k)) return '<button type="button" class="btn" data-popen="' + E(k) + '" title="' + E('The scheduled crawl of ' + k + ' runs in the background: Stop is in ⋯') + '">Open</button>';
    if (c && K.resumable && K.resumable(c) && !c.saving) return '<button type="button" class="btn" data-resume="' + E(c.run) + '">' + E(K.resumeLabel(c)) + '</button>';
    return '<button type="button" class="btn" data-recrawl="' + E(k) + '">Re-Crawl…</button>';
  }
  function more(kind, id, name) { return '<button type="button" class="btn kmore" data-pmore="' + E(kind) + '" data-id="' + E(id) + '" aria-label="' + E('More for ' + name) + '">⋯</button>'; }
  function propertyTable(o) {
    o = o || {};
    var rec2 = o.schedules;
    var bg = function (s) { return runningOf(setSchedules(rec2), s.host); };
    var under = o.under || function () { return ''; };
    var kids = {};
    (o.rows || []).forEach(function (s) { var u = under(s); if (u) kids[u] = true; });
    var cols = [
      { k: 'name', l: 'Property', info: 'colProperty', v: function (s) { return bare(s.host); }, h: function (s) {
        var k = bare(s.host), u = under(s);
        var fold = kids[k] ? '<button type="button" class="btn kx" data-pfold="' + E(k) + '" aria-label="' + ((o.folded || {})[k] ? 'Expand' : 'Collapse') + '">' + K.chevron((o.folded || {})[k] ? 'right' : 'down') + '</button>' : '';
        return fold + (u ? '<span class="psub" title="' + E(k + ': a competitor of ' + u) + '">↳</span> ' : '') + favicon(k) + ' <b>' + E(k) + '</b>' + (u ? '' : pinMark(k));
      } },
    ];
    if (o.org) cols.push({ k: 'org', l: 'Portfolio', info: 'colPortfolio', v: function (s) { return orgPath(orgOf(s.host)) || 'No Portfolio'; }, h: function (s) {
      var f = orgOf(s.host);
      return f ? orgCell(f) : '<button type="button" class="btn klink kmuted" data-assign="' + E(bare(s.host)) + '">No Portfolio</button>';
    } });
    cols.push(
      { k: 'recent', l: 'Latest Crawl', info: 'colLatest', v: function (s) { var c = newest(s)[0]; return c ? Number(c.started_at) : null; }, h: function (s) {
        var c = newest(s)[0];
        return bg(s) ? 'Now' : c ? E(K.crawlDate(c)) : none('No Crawl Yet');
      } },
      { k: 'status', l: 'Status', info: 'colStatus', v: function (s) { var c = newest(s)[0]; return bg(s) ? 'In Progress (Scheduled)' : c ? c.state : ''; }, h: function (s) { return statusHtml(s, rec2); } },
      { k: 'type', l: 'Type', info: 'colType', nosort: true, h: function (s) { var b = bg(s); var c = newest(s)[0]; return E(b ? (b.sch ? K.scheduleKind(b.sch) : 'Full Site Crawl') : c ? K.crawlType(c) : ''); } },
      { k: 'urls', l: 'URLs', n: true, info: 'colUrls', v: function (s) { var c = newest(s)[0], u = c ? K.crawlUrls(c) : null; return u !== undefined && u !== null ? Number(u) : null; }, h: function (s) {
        var c = newest(s)[0], u = c ? K.crawlUrls(c) : null;
        if (bg(s)) return none('When It Ends', 'The crawl runs in the background: its URLs show here when it ends');
        return !c ? none('No Crawl Yet') : u === undefined || u === null ? none('Not Known') : urlsHtml(c);
      } },
      { k: 'flags', l: 'Flags', n: true, info: 'colFlags', v: function (s) { var c = newest(s)[0]; return !c || K.flagsNotRun(c) || bg(s) ? null : c.flagged !== undefined && c.flagged !== null ? Number(c.flagged) : Number(c.findings); },
        csv: function (s) { var c = newest(s)[0]; return c && !K.flagsNotRun(c) ? nf(c.flagged) + ' checks / ' + nf(c.findings) + ' flags' : ''; },
        h: function (s) { return bg(s) ? none('After the Crawl Ends', 'The checks run when the crawl ends') : flagsHtml(s); } },
      { k: 'crawls', l: 'Crawls', n: true, info: 'colCrawls', v: function (s) { return (s.crawls || []).length; }, h: crawlsHtml },
      { k: 'next', l: 'Next Crawl', info: 'colNext', v: function (s) { return rec2 ? nextCrawl(scheduleOf(rec2, s.host), rec2).at : null; }, h: function (s) {
        return rec2 ? nextHtml(scheduleOf(rec2, s.host), rec2) : none('Reading Schedules', 'Reading the schedules on this computer');
      } },
      { k: 'act', l: '', nosort: true, w: o.extra ? 220 : 150, h: function (s) { return actions(s, rec2) + (o.extra ? o.extra(s) : '') + more('prop', bare(s.host), bare(s.host)); } });
    if (o.only) cols = cols.filter(function (c) { return o.only.indexOf(c.k) >= 0; });
    return K.table({ id: o.id, rows: o.rows || [], cols: cols, count: o.count || ['property', 'properties'], file: o.file, bar: o.bar, group: o.group, sort: o.sort || { k: 'recent', dir: -1 },
      key: function (s) { return bare(s.host); }, under: o.under ? function (s) { return under(s) || ''; } : null,
      top: function (s) { return !under(s) && isPinned(s.host); },
      hide: function (s) { var u = under(s); return !!u && !!(o.folded || {})[u]; },
      attrs: function (s) {
        var b = bg(s);
        var a = { class: 'krowlink' + (under(s) ? ' ksubrow' : ''), role: 'button', tabindex: '0', 'data-prop': bare(s.host) };
        if (b && b.sch) a['data-bgsch'] = b.sch.id;
        return a;
      } });
  }
  // Clicks in a property table; a button in a row never also opens the row.
  function wireProperties(root, redraw) {
    if (!root || root.__pwired) return;
    root.__pwired = true;
    if (K.wireTable) K.wireTable(root, redraw);
    root.addEventListener('click', function (ev) {
      var t = ev.target;
      var b = t.closest && t.closest('[data-recrawl], [data-resume], [data-resumeopts], [data-popen], [data-plive], [data-pgo], [data-org], [data-openorg], [data-assign]');
      if (b) {
        ev.stopPropagation();
        if (b.hasAttribute('data-openorg')) { ev.preventDefault(); openOrg(b.getAttribute('data-openorg')); }
        else if (b.hasAttribute('data-recrawl')) { if (K.mod('VekraWizard')) VekraWizard.open({ host: b.getAttribute('data-recrawl') }); }
        else if (b.hasAttribute('data-resume')) resume(b.getAttribute('data-resume'));
        else if (b.hasAttribute('data-resumeopts')) { if (K.mod('VekraResumeOpts') && VekraResumeOpts.open) VekraResumeOpts.open(b.getAttribute('data-resumeopts')); }
        else if (b.hasAttribute('data-popen')) openProperty(b.getAttribute('data-popen'));
        else if (b.hasAttribute('data-plive')) {
          var k = b.getAttribute('data-plive');
          var r = (App.lives || []).filter(function (x) { return !x.ended && bare(liveName(x)) === k; })[0];
          if (r) focusLive(r, true); else openProperty(k);
        } else if (b.hasAttribute('data-pgo')) { var p = b.getAttribute('data-pgo').split('|'); openCrawl(p[0], p[1]); }
        else if (b.hasAttribute('data-org')) { if (K.mod('VekraShell')) VekraShell.go('org', { org: b.getAttribute('data-org') }); }
        else if (b.hasAttribute('data-assign')) assignDialog(b.getAttribute('data-assign'), redraw);
        return;
      }
      var row = t.closest && t.closest('tr[data-prop]');
      if (row && !t.closest('button, a, input, select')) openProperty(row.getAttribute('data-prop'));
    });
    root.addEventListener('keydown', function (ev) {
      var row = ev.target.closest && ev.target.closest('tr[data-prop]');
      if (!row || ev.target !== row || (ev.key !== 'Enter' && ev.key !== ' ')) return;
      ev.preventDefault();
      openProperty(row.getAttribute('data-prop'));
    });
  }

  // ---- portfolios
  function folders() { return rec.folders || []; }
  function orgById(id) { return folders().filter(function (f) { return f && f.id === id; })[0] || null; }
  function orgOf(host) { var k = bare(host); return folders().filter(function (f) { return f && (f.sites || []).map(bare).indexOf(k) >= 0; })[0] || null; }
  function parentOrg(f) {
    if (!f || !f.parent) return null;
    var p = orgById(f.parent);
    return p && p !== f && !orgById(p.parent) ? p : null;
  }
  function kidsOf(id) { return folders().filter(function (f) { return f && f.parent === id && parentOrg(f); }); }
  function orgPath(f) { if (!f) return ''; var p = parentOrg(f); return p ? p.name + ' › ' + f.name : String(f.name || ''); }
  function orgList() {
    var out = [];
    folders().forEach(function (f) { if (f && !parentOrg(f)) { out.push(f); kidsOf(f.id).forEach(function (k) { out.push(k); }); } });
    return out;
  }
  function inOrg(host, f) { var o = orgOf(host); return !!o && !!f && (o === f || parentOrg(o) === f); }
  function orgColor(f) {
    if (!f) return '#6E6F78';
    if (f.color && /^#[0-9a-f]{6}$/i.test(f.color) && !stateLike(f.color)) return f.color;
    return COLORS[Math.max(0, folders().indexOf(f)) % 6];
  }
  function orgMark(f) { return f && f.logo ? '<img class="olog" alt="" src="' + E(f.logo) + '">' : '<i class="cd" style="background:' + E(orgColor(f)) + '"></i>'; }
  function portfolioPath(host) { return orgPath(orgOf(host)); }
  function newOrgId() { return 'f' + Date.now().toString(36); }
  function createOrg(name, parent) {
    var taken = folders().map(function (f) { return String(f.color || '').toUpperCase(); });
    var color = COLORS.filter(function (c) { return taken.indexOf(c) < 0; })[0] || COLORS[0];
    var id = newOrgId();
    while (orgById(id)) id += Math.floor(Math.random() * 36).toString(36);
    var f = { id: id, name: String(name || '').trim().slice(0, 80), color: color, sites: [] };
    if (parent && orgById(parent)) f.parent = parent;
    rec.folders = folders().concat([f]);
    save();
    return id;
  }
  function renameOrg(id, name) {
    var f = orgById(id), n = String(name || '').trim().slice(0, 80);
    if (!f || !n) return Promise.resolve(false);
    f.name = n;
    return save();
  }
  function deleteOrg(id) {
    rec.folders = folders().filter(function (f) { return f.id !== id; });
    rec.folders.forEach(function (f) { if (f.parent === id) delete f.parent; });
    return save();
  }
  function assign(host, id) {
    var k = bare(host);
    folders().forEach(function (f) { f.sites = (f.sites || []).filter(function (h) { return bare(h) !== k; }); });
    var f = id ? orgById(id) : null;
    if (f) f.sites.push(k);
    return save();
  }

  // The portfolio of a property: an existing one, none, or a new one named here.
  function assignDialog(host, then, o) {
    o = o || {};
    var k = bare(host);
    var cur = orgOf(k);
    var opts = '<option value="">No Portfolio</option>' + orgList().map(function (f) {
      return '<option value="' + E(f.id) + '"' + (f === cur && !o.fresh ? ' selected' : '') + '>' + E(orgPath(f)) + '</option>';
    }).join('') + '<option value="+"' + (o.fresh ? ' selected' : '') + '>New Portfolio…</option>';
    var d = K.dialog({ title: 'Portfolio of ' + k,
      body: '<label class="kfield">Portfolio <select id="pa-org">' + opts + '</select></label>' +
        '<label class="kfield" id="pa-newrow"' + (o.fresh ? '' : ' hidden') + '>Portfolio name <input id="pa-name" maxlength="80"></label><p class="kerr" id="pa-err"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-pasave>Save</button>' });
    d.el.id = 'padlg';
    var sel = d.el.querySelector('#pa-org'), row = d.el.querySelector('#pa-newrow'), name = d.el.querySelector('#pa-name');
    sel.addEventListener('change', function () { row.hidden = sel.value !== '+'; if (!row.hidden) name.focus(); });
    if (o.fresh) setTimeout(function () { name.focus(); }, 30);
    function go() {
      var id = sel.value;
      if (id === '+') {
        var n = name.value.trim();
        if (!n) { d.el.querySelector('#pa-err').textContent = 'Name the new portfolio'; name.focus(); return; }
        id = createOrg(n);
      }
      assign(k, id);
      d.close();
      if (then) then(); else drawAll();
    }
    d.el.querySelector('[data-pasave]').addEventListener('click', go);
    name.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); go(); } });
  }

  // Replaces the given fields of a portfolio: an empty name is ignored, a logo of "" removes it.
  function setOrg(id, o) {
    var f = orgById(id);
    if (!f) return Promise.resolve(false);
    o = o || {};
    var n = o.name === undefined ? '' : String(o.name).trim().slice(0, 80);
    if (n) f.name = n;
    if (o.color) f.color = o.color;
    if (o.logo !== undefined) { if (o.logo) f.logo = o.logo; else delete f.logo; }
    return save();
  }
  // The Portfolio cell of the property table.
  function orgCell(f) {
    if (!f) return '';
    var p = parentOrg(f), kids = p ? [] : kidsOf(f.id);
    var link = function (x, muted) { return '<a href="#" class="' + (muted ? 'kmuted' : '') + '" data-openorg="' + E(x.id) + '">' + (muted ? '' : orgMark(x) + ' ') + E(x.name) + '</a>'; };
    return '<span title="' + E(orgPath(f)) + '">' + (p ? link(p, true) + ' › ' : '') + link(f) +
      (kids.length ? ' <small title="' + E(kids.map(function (x) { return x.name; }).join(', ')) + '">+' + kids.length + '</small>' : '') + '</span>';
  }
  function openOrg(id) { if (K.mod('VekraShell')) VekraShell.go('org', { org: id }); }
  function redrawAfter(then) { if (then) then(); else drawAll(); }

  // A portfolio inside a top-level one, for example its competitors.
  function subOrgDialog(f, then) {
    if (!f || parentOrg(f)) return;
    var d = K.dialog({ title: 'New Sub-Portfolio in ' + f.name,
      body: '<p>' + E('A portfolio inside ' + f.name + ', for example its competitors. Its properties count in ' + f.name + ' too.') + '</p>' +
        '<label class="kfield">Name <input id="so-name" maxlength="80" placeholder="Competitors"></label><p class="kerr" id="so-err"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-socreate>Create</button>' });
    d.el.id = 'sodlg';
    var name = d.el.querySelector('#so-name');
    name.focus();
    function go() {
      var n = name.value.trim();
      if (!n) { d.el.querySelector('#so-err').textContent = 'Name the sub-portfolio'; name.focus(); return; }
      createOrg(n, f.id);
      d.close();
      K.toast(f.name + ' › ' + n.slice(0, 80) + ' created.', 4000);
      redrawAfter(then);
    }
    d.el.querySelector('[data-socreate]').addEventListener('click', go);
    name.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); go(); } });
  }

  // Logos are kept at 128 px on their longer side (128 assumed for an unknown size).
  var LOGO_MAX = 128, LOGO_BYTES = 5000000;
  function logoSize(w, h) {
    w = Number(w) || LOGO_MAX; h = Number(h) || LOGO_MAX;
    var k = Math.min(1, LOGO_MAX / Math.max(w, h));
    return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
  }
  // An image address drawn at logo size: a PNG data URL, or an error the dialog shows.
  function logoFrom(src) {
    return new Promise(function (ok, fail) {
      var img = new Image();
      img.onload = function () {
        try {
          var z = logoSize(img.naturalWidth, img.naturalHeight);
          var c = document.createElement('canvas');
          c.width = z.w; c.height = z.h;
          c.getContext('2d').drawImage(img, 0, 0, z.w, z.h);
          ok(c.toDataURL('image/png'));
        } catch (e) { fail(new Error('This file is not an image Vekra can read')); }
      };
      img.onerror = function () { fail(new Error('This file is not an image Vekra can read')); };
      img.src = src;
    });
  }
  function logoFile(file) {
    if (!file) return Promise.reject(new Error('This file is not an image Vekra can read'));
    if (file.size > LOGO_BYTES) return Promise.reject(new Error('This image is over 5 MB: choose a smaller one'));
    var url = URL.createObjectURL(file);
    return logoFrom(url).then(function (d) { URL.revokeObjectURL(url); return d; }, function (e) { URL.revokeObjectURL(url); throw e; });
  }
  // Name, colour and logo of a portfolio.
  function editOrg(f, then) {
    if (!f) return;
    var state = { color: orgColor(f).toUpperCase(), logo: f.logo || '' };
    var own = (f.sites || []).map(bare);
    var d = K.dialog({ title: 'Edit ' + f.name, wide: true,
      body: '<label class="kfield">Name <input id="eo-name" maxlength="80" value="' + E(f.name) + '"></label>' +
        '<div class="kfield"><span>Color</span><div class="pc-sw" role="radiogroup" aria-label="Color">' + COLORS.map(function (c) {
          return '<button type="button" role="radio" class="pc-c" data-eoc="' + c + '" style="background:' + c + '" aria-label="' + c + '"></button>';
        }).join('') + '<label class="btn" title="Any color">Other… <input type="color" id="eo-other" value="' + E(state.color.toLowerCase()) + '" hidden></label></div><p class="kerr" id="eo-cerr"></p></div>' +
        '<div class="kfield"><span>Logo</span><div class="eo-logo"><span id="eo-prev"></span> <label class="btn">Upload an Image… <input type="file" id="eo-file" accept="image/png,image/jpeg,image/webp,image/svg+xml,image/gif,image/x-icon,image/vnd.microsoft.icon,.ico,.svg" hidden></label>' +
        (own.length ? ' <select id="eo-fav" aria-label="Use a Favicon…"><option value="">Use a Favicon…</option>' + own.map(function (h) { return '<option value="' + E(h) + '">' + E(h) + '</option>'; }).join('') + '</select>' : '') +
        ' <button type="button" class="btn" id="eo-nologo">No Logo</button></div><p class="sshelp">PNG, JPEG, WebP, SVG or ICO. Kept on this computer at 128 pixels. Without a logo, the color marks the portfolio.</p>' +
        '<p class="kerr" id="eo-lerr"></p></div>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-eosave>Save</button>' });
    d.el.id = 'eodlg';
    var q = function (sel) { return d.el.querySelector(sel); };
    function paint() {
      q('#eo-prev').innerHTML = state.logo ? '<img class="olog" alt="" src="' + E(state.logo) + '">' : '<i class="cd" style="background:' + E(state.color) + '"></i>';
      q('#eo-nologo').disabled = !state.logo;
      var sw = d.el.querySelectorAll('[data-eoc]');
      for (var i = 0; i < sw.length; i++) { var on = sw[i].getAttribute('data-eoc') === state.color; sw[i].classList.toggle('on', on); sw[i].setAttribute('aria-checked', String(on)); }
    }
    function lerr(t) { q('#eo-lerr').textContent = t || ''; }
    paint();
    var name = q('#eo-name');
    name.focus(); name.select();
    d.el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-eoc]');
      if (b) { state.color = b.getAttribute('data-eoc'); q('#eo-cerr').textContent = ''; paint(); }
    });
    q('#eo-other').addEventListener('input', function (ev) {
      var c = String(ev.target.value || '').toUpperCase();
      if (stateLike(c)) { q('#eo-cerr').textContent = 'Red, orange and green mark states in Vekra (Must Fix, Review, Done): choose another color.'; return; }
      q('#eo-cerr').textContent = ''; state.color = c; paint();
    });
    q('#eo-file').addEventListener('change', function (ev) {
      var file = ev.target.files && ev.target.files[0];
      ev.target.value = '';
      lerr('');
      logoFile(file).then(function (url) { state.logo = url; paint(); }, function (e) { lerr(e.message); });
    });
    var fav = q('#eo-fav');
    if (fav) fav.addEventListener('change', function () {
      var h = fav.value;
      fav.value = '';
      if (!h) return;
      lerr('Reading the favicon of ' + h + '…');
      var tries = 0;
      (function wait() {
        var got = icons[h];
        if (typeof got === 'string' && got) { logoFrom(got).then(function (url) { lerr(''); state.logo = url; paint(); }, function () { lerr(h + ' has no favicon Vekra could read. Upload an image instead.'); }); return; }
        if (got === undefined) favicon(h);
        if (++tries > 40 || (got === '' && tries > 1)) { lerr(h + ' has no favicon Vekra could read. Upload an image instead.'); return; }
        setTimeout(wait, 150);
      })();
    });
    q('#eo-nologo').addEventListener('click', function () { state.logo = ''; paint(); });
    function go() {
      if (!name.value.trim()) { K.toast('Type a name', 4000); name.focus(); return; }
      setOrg(f.id, { name: name.value, color: state.color, logo: state.logo });
      d.close();
      redrawAfter(then);
    }
    q('[data-eosave]').addEventListener('click', go);
    name.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); go(); } });
  }
  function deleteOrgAsk(f, then) {
    if (!f) return;
    var n = (f.sites || []).length, kids = parentOrg(f) ? [] : kidsOf(f.id);
    var body = '<p>' + E(n === 1 ? 'Its property and its crawls stay on this computer, under No portfolio.' : n ? 'Its ' + n + ' properties and their crawls stay on this computer, under No portfolio.' : 'It holds no property.') + '</p>' +
      (kids.length ? '<p>' + E(kids.length === 1 ? kids[0].name + ' stays, as a portfolio of its own.' : kids.length + ' sub-portfolios stay, each as a portfolio of its own.') + '</p>' : '');
    var d = K.dialog({ title: 'Delete ' + orgPath(f) + '?', body: body,
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn danger" data-dodel>Delete Portfolio</button>' });
    d.el.id = 'dodlg';
    d.el.querySelector('[data-dodel]').addEventListener('click', function () {
      deleteOrg(f.id);
      d.close();
      K.toast(n > 1 ? 'The portfolio ' + f.name + ' is deleted. Its properties are under No portfolio.' : n === 1 ? 'The portfolio ' + f.name + ' is deleted. Its property is under No portfolio.'
        : 'The portfolio ' + f.name + ' is deleted.', 5000);
      if (then) then();
      else if (App.section === 'org') { if (K.mod('VekraShell')) VekraShell.go('org', { org: '*' }); }
      else drawAll();
    });
  }
  // The row menu of a portfolio.
  function orgMenu(anchor, f, then) {
    if (!f) return null;
    var top = !parentOrg(f);
    var el = K.menu(anchor, orgPath(f), [
      { l: 'Open Portfolio', fn: function () { openOrg(f.id); } },
      { l: 'Edit…', fn: function () { editOrg(f, then); } },
      { l: 'Share a Link…', d: 'Its properties, read-only, for your people', fn: function () { if (K.mod('VekraShare') && VekraShare.link) VekraShare.link({ kind: 'portfolio', id: f.id }); } },
      { l: 'Share as a Vekra File…', d: 'Its properties and their crawls, in one file', fn: function () { if (K.mod('VekraShare') && VekraShare.portfolio) VekraShare.portfolio(f.id); } },
      top ? { l: 'New Sub-Portfolio…', fn: function () { subOrgDialog(f, then); } } : null,
      'sep',
      isDemo(f) ? { l: 'Remove the Demo…', danger: true, fn: function () { removeDemo(then); } } : null,
      { l: 'Delete Portfolio…', danger: true, fn: function () { deleteOrgAsk(f); } },
    ]);
    if (el) el.id = 'omenu';
    return el;
  }

  // ---- dialogs of a property
  function colorDialog(host, then) {
    var k = bare(host);
    var cur = propColor(k).toUpperCase();
    var d = K.dialog({ title: 'Color of ' + k,
      body: '<p>Shown beside the property in the list, across the top of its dashboard and in its charts, so properties that share a dashboard layout are told apart.</p>' +
        '<div class="pc-sw" role="radiogroup" aria-label="Color">' + COLORS.map(function (c) {
          return '<button type="button" role="radio" class="pc-c' + (c === cur ? ' on' : '') + '" aria-checked="' + (c === cur) + '" data-pc="' + c + '" style="background:' + c + '" aria-label="' + c + '"></button>';
        }).join('') + '</div>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button>' });
    d.el.id = 'pcdlg';
    d.el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-pc]');
      if (!b) return;
      setPropColor(k, b.getAttribute('data-pc')).then(function () { d.close(); if (then) then(); }, function (err) { K.toast(last(err), 6000, null, 'bad'); });
    });
  }
  function codeOwner(code, host) {
    var k = bare(host);
    return Object.keys(codes || {}).filter(function (h) { return h !== k && codes[h] === code; })[0] || '';
  }
  function codeDialog(host, then) {
    var k = bare(host);
    var had = propCode(k);
    var start = had || suggestCode(k);
    var d = K.dialog({ title: 'Property Code of ' + k,
      body: '<p>' + E('A short code for this property, 2 to 6 capital letters or digits. Its tickets start with it, like [' + start + '] [IN-001], its Jira and Linear exports carry it as a label, and the property list shows it.') + '</p>' +
        '<label class="kfield">Code <input id="pc-code" maxlength="6" value="' + E(start) + '" style="text-transform:uppercase" spellcheck="false" autocomplete="off"></label><p class="kmuted" id="pc-say"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button>' + (had ? '<button type="button" class="btn" data-pcrm>Remove the Code</button>' : '') +
        '<button type="button" class="btn go" data-pcsave>Save</button>' });
    d.el.id = 'pcodedlg';
    var f = d.el.querySelector('#pc-code'), say = d.el.querySelector('#pc-say');
    function why() {
      var v = f.value;
      if (v.length < 2) return '2 to 6 capital letters or digits.';
      var o = codeOwner(v, k);
      return o ? v + ' is already the code of ' + o + '.' : '';
    }
    function tidy() { var v = f.value.toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, 6); if (v !== f.value) f.value = v; say.textContent = why(); }
    f.addEventListener('input', tidy);
    tidy();
    setTimeout(function () { f.focus(); f.select(); }, 30);
    function put(v, toast) {
      return putSetting(k, 'code', v).then(function () {
        d.close();
        K.toast(toast, 5000);
        redrawTree();
        if (then) then();
      }, function (err) { K.toast(last(err), 6000, null, 'bad'); });
    }
    function saveIt() {
      var w = why();
      if (w) { K.toast(w, 5000); return; }
      put(f.value, 'Code ' + f.value + ' saved: the next tickets of ' + k + ' start with [' + f.value + '].');
    }
    d.el.querySelector('[data-pcsave]').addEventListener('click', saveIt);
    f.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); saveIt(); } });
    var rm = d.el.querySelector('[data-pcrm]');
    if (rm) rm.addEventListener('click', function () { put(null, 'Code removed.'); });
  }
  function redrawScreen() {
    if (App.section === 'home' && K.mod('VekraHome')) VekraHome.draw();
    else drawAll();
  }
  // The schedule a row names as running in the background: its data-bgsch, or the id on a stop button inside it.
  function rowSchedule(anchor) {
    var el = anchor && anchor.getBoundingClientRect ? anchor : anchor && anchor.target;
    var row = el && el.closest ? el.closest('[data-prop], [data-hmfam]') : null;
    if (!row) return '';
    if (row.getAttribute('data-bgsch')) return row.getAttribute('data-bgsch');
    var stop = row.querySelector('[data-sstop], [data-hmstop]');
    return stop ? stop.getAttribute('data-sstop') || stop.getAttribute('data-hmstop') || '' : '';
  }
  // The ⋯ button whose menu is open: a second click on it closes the menu.
  var menuFrom = null;
  function secondClick(anchor, id) {
    var btn = anchor && anchor.getBoundingClientRect ? anchor : null;
    if (btn && menuFrom === btn && document.getElementById(id)) { K.closeMenu(); menuFrom = null; return true; }
    menuFrom = btn;
    return false;
  }
  // The row menu of a property: one floating menu for the page.
  function rowMenu(anchor, host, scheduleId) {
    if (secondClick(anchor, 'pmenu')) return null;
    var k = bare(host);
    var s = siteOf(k);
    var c = newest(s)[0];
    var rec2 = remembered.rec && Date.now() - remembered.at < 60000 ? remembered.rec : null;
    var bg = runningOf(rec2, k);
    var sid = scheduleId || rowSchedule(anchor) || (bg && bg.sch ? bg.sch.id : '');
    var items = [{ l: 'Open Property', fn: function () { openProperty(k); } }];
    if (sid) items.push({ l: 'Stop the Scheduled Crawl…', fn: function () { stopScheduled(sid); } });
    if (!sid && c && K.resumable && K.resumable(c) && !c.saving) items.push({ l: K.resumeLabel(c), fn: function () { resume(c.run); } });
    var lv = (App.lives || []).filter(function (r) { return !r.ended && bare(liveName(r)) === k; })[0];
    if (lv && lv.run && K.mod('VekraFollow')) items.push({ l: 'Share Progress…', fn: function () { VekraFollow.open(lv.run); } });
    if (!sid) items.push({ l: 'Re-Crawl…', fn: function () { if (K.mod('VekraWizard')) VekraWizard.open({ host: k }); } });
    items.push({ l: 'Portfolio…', fn: function () { assignDialog(k, redrawScreen); } });
    items.push({ l: 'Share a Link…', d: 'Read-only, for your people', fn: function () { if (K.mod('VekraShare') && VekraShare.link) VekraShare.link(k); } },
      { l: 'Share as a Vekra File…', d: 'Its crawls, settings and data, in one file', fn: function () { if (K.mod('VekraShare') && VekraShare.property) VekraShare.property(k); } });
    var o = orgOf(k);
    if (o) items.push({ l: 'Remove From Portfolio', d: orgPath(o), fn: function () { assign(k, ''); K.toast(bare(k) + ' is out of ' + orgPath(o) + '. Its crawls stay.', 5000); redrawScreen(); } });
    items.push({ l: 'Color…', fn: function () { colorDialog(k, redrawScreen); } }, { l: 'Property Code…', fn: function () { codeDialog(k, redrawScreen); } },
      { l: isPinned(k) ? 'Unpin' : 'Pin', fn: function () { setPinned(k, !isPinned(k)); redrawScreen(); } }, 'sep',
      { l: 'Delete Property…', danger: true, off: isLive(k) ? 'A crawl of ' + k + ' is running: stop it first' : '', fn: function () { deleteProperty(k); } });
    var el = K.menu(anchor, k, items);
    if (el) { el.id = 'pmenu'; el.className += ' rcmenu gmenu pmenu'; }
    return el;
  }
  function redrawOrgs() { if (App.section === 'org' && K.mod('VekraOrg')) VekraOrg.draw(); else redrawScreen(); }
  // The row menu of a portfolio from its ⋯ button or a right click on its row.
  function orgRowMenu(anchor, f) {
    if (!f || secondClick(anchor, 'omenu')) return null;
    return orgMenu(anchor, f, redrawOrgs);
  }
  function stopScheduled(id) {
    engine.confirm('Stop the scheduled crawl now? It stops safely and keeps what it fetched. Resume continues it; the schedule runs again at its next time.', 'Stop').then(function (yes) {
      if (!yes) return null;
      return engine.store('schedule', 'stop', '', { id: id }).then(function (a) {
        setSchedules(a);
        K.toast('The scheduled crawl stops safely.', 5000);
      }, function (err) { K.toast(last(err), 6000, null, 'bad'); }).then(function () {
        if (K.mod('VekraHome')) VekraHome.forget();
        if (K.mod('VekraOrg') && VekraOrg.forget) VekraOrg.forget();
        redrawScreen();
      });
    });
  }

  // ---- competitors
  function compFolder(f) { return !!f && (!!f.rivals || /\|\s*competitors\s*$/i.test(String(f.name || ''))); }
  function competitorsOf(host) { return ((rec.competitors || {})[bare(host)] || []).slice(); }
  function secondaryOf(host) { return (((rec.competitors2 || {})[bare(host)] || {}).secondary || []).slice(); }
  function setAsideOf(host) { return (((rec.competitors2 || {})[bare(host)] || {}).off || []).slice(); }
  function rivalOf(host) {
    var k = bare(host), c = rec.competitors || {}, c2 = rec.competitors2 || {};
    var owners = Object.keys(c).filter(function (o) { return (c[o] || []).map(bare).indexOf(k) >= 0; });
    if (!owners.length) owners = Object.keys(c2).filter(function (o) { return ((c2[o] || {}).secondary || []).map(bare).indexOf(k) >= 0; });
    return owners[0] || '';
  }
  // The property a competitor belongs to in the end, following owners until
  // none is left or one repeats.
  function ownerOf(host, present) {
    function step(h) {
      var f = orgOf(h), to = '';
      if (f && !compFolder(f)) return '';
      if (f && f.rivals) to = bare(f.rivals); else to = rivalOf(h);
      if (!to || to === h) return '';
      if (present && !(present.has ? present.has(to) : present[to])) return '';
      return to;
    }
    var at = bare(host), seen = {};
    seen[at] = true;
    var owner = '';
    for (;;) {
      var to = step(at);
      if (!to || seen[to]) break;
      owner = to; seen[to] = true; at = to;
    }
    return owner;
  }
  function clean(list, owner) { return uniq((list || []).map(bare)).filter(function (h) { return h && h !== owner; }); }
  function setCompetitors(host, primary, secondary, off) {
    var k = bare(host);
    var p = clean(primary, k);
    rec.competitors = rec.competitors || {};
    rec.competitors2 = rec.competitors2 || {};
    if (p.length) rec.competitors[k] = p; else delete rec.competitors[k];
    if (secondary !== undefined || off !== undefined) {
      var s = clean(secondary, k).filter(function (h) { return p.indexOf(h) < 0; });
      var o = clean(off, k).filter(function (h) { return p.indexOf(h) < 0 && s.indexOf(h) < 0; });
      if (s.length || o.length) rec.competitors2[k] = { secondary: s, off: o }; else delete rec.competitors2[k];
    } else if (rec.competitors2[k]) {
      var e = rec.competitors2[k];
      e.secondary = (e.secondary || []).filter(function (h) { return p.indexOf(bare(h)) < 0; });
      e.off = (e.off || []).filter(function (h) { return p.indexOf(bare(h)) < 0; });
    }
    save();
    group([k]);
    return p.slice();
  }

  // ---- grouping competitors: those in no portfolio join their owner's rival portfolio, or one is proposed
  var DECLINED = 'vekra-rivals-declined', dismissed = {}, proposing = false;
  function declined() { var v = K.lsJSON(DECLINED, []); return Array.isArray(v) ? v.map(bare) : []; }
  function unplaced(owner) { return uniq(competitorsOf(owner).map(bare)).filter(function (h) { return h && !orgOf(h); }); }
  // The rival portfolio of an owner: the one whose rivals is the owner, else an unclaimed "| Competitors" one holding a competitor.
  function rivalFolder(owner, claim) {
    var f = folders().filter(function (x) { return x && bare(x.rivals) === owner; })[0];
    if (f) return f;
    var mine = competitorsOf(owner).map(bare);
    f = folders().filter(function (x) { return x && !x.rivals && /\|\s*competitors\s*$/i.test(String(x.name || '')) && (x.sites || []).some(function (h) { return mine.indexOf(bare(h)) >= 0; }); })[0] || null;
    if (f && claim) f.rivals = owner;
    return f;
  }
  function proposable(owner) { return unplaced(owner).length > 0 && !rivalFolder(owner) && declined().indexOf(owner) < 0 && !dismissed[owner]; }
  function group(owners) {
    var notes = [], propose = [];
    (owners || Object.keys(rec.competitors || {})).map(bare).forEach(function (o) {
      var u = unplaced(o);
      if (!u.length) return;
      var f = rivalFolder(o, true);
      if (f) { f.sites = uniq((f.sites || []).concat(u)); notes.push(u.join(', ') + ' added to ' + orgPath(f)); }
      else if (proposable(o)) propose.push(o);
    });
    if (notes.length) {
      save();
      K.toast(notes.join('. ') + '.', 6000);
      if (App.loaded) drawAll();
    }
    if (propose.length) proposeLater(propose);
    return { notes: notes, propose: propose };
  }
  function dialogOpen() { return typeof document !== 'undefined' && !!document.querySelector('.kdlg'); }
  function proposeLater(owners) {
    if (typeof setTimeout !== 'function') return;
    var tries = 0;
    function go() {
      if (dialogOpen() && tries++ < 240) { setTimeout(go, 500); return; }
      if (dialogOpen() || document.getElementById('rvdlg')) return;
      var now = uniq(owners).filter(proposable);
      if (now.length) proposal(now);
    }
    setTimeout(go, 1200);
  }
  function freeColor() {
    var taken = folders().map(function (f) { return String(f.color || '').toUpperCase(); });
    return COLORS.filter(function (c) { return taken.indexOf(c) < 0; })[0] || COLORS[0];
  }
  function proposal(owners) {
    if (typeof document === 'undefined' || document.getElementById('rvdlg')) return null;
    var one = owners.length === 1;
    var topOf = function (o) { var f = orgOf(o); return f ? parentOrg(f) || f : null; };
    var rows = owners.map(function (o) {
      var u = unplaced(o), top = topOf(o);
      return '<div class="rvrow" data-rvrow="' + E(o) + '"><label><input type="checkbox" data-rv="' + E(o) + '" checked> <b>' + E(o) + '</b> ' +
        E(u.length + (u.length === 1 ? ' competitor' : ' competitors') + ' in no portfolio') + '</label>' +
        '<p class="sshelp">' + (top ? orgMark(top) + ' ' + E('Sub-portfolio of ' + top.name) : E('Portfolio of its own (' + o + ' is in no portfolio)')) + '</p>' +
        '<input type="text" maxlength="80" data-rvname="' + E(o) + '" value="' + E(o + ' | Competitors') + '" aria-label="' + E('Portfolio name for ' + o) + '">' +
        '<p class="rvhosts">' + E(u.join(', ')) + '</p></div>';
    }).join('');
    var label = !one ? 'Create' : topOf(owners[0]) ? 'Create the Sub-Portfolio' : 'Create the Portfolio';
    var d = K.dialog({ title: one ? 'Group the Competitors of ' + owners[0] + '?' : 'Group the Competitors in Portfolios?', wide: true,
      body: '<p>' + E((one ? 'Its competitors are' : 'These competitors are') + ' in no portfolio, so Home lists them apart. Vekra can put them together under the property\'s portfolio; competitors added later join them. A competitor already in a portfolio stays where it is.') + '</p>' +
        rows + '<p class="sshelp">Not Now asks again the next time Vekra opens. A property left unticked is not proposed again; New Sub-Portfolio, in a portfolio\'s menu, does it by hand.</p><p class="kerr" id="rv-err"></p>',
      actions: '<button type="button" class="btn" data-kclose>Not Now</button><button type="button" class="btn go" data-rvgo>' + E(label) + '</button>',
      onclose: function () { owners.forEach(function (o) { dismissed[o] = true; }); } });
    d.el.id = 'rvdlg';
    d.el.addEventListener('change', function (ev) {
      var c = ev.target.closest && ev.target.closest('[data-rv]');
      if (!c) return;
      var row = c.closest('.rvrow');
      row.classList.toggle('off', !c.checked);
      row.querySelector('[data-rvname]').disabled = !c.checked;
    });
    d.el.querySelector('[data-rvgo]').addEventListener('click', function () {
      var ticked = [], unticked = [];
      owners.forEach(function (o) { (d.el.querySelector('[data-rv="' + o + '"]').checked ? ticked : unticked).push(o); });
      for (var i = 0; i < ticked.length; i++) {
        var field = d.el.querySelector('[data-rvname="' + ticked[i] + '"]');
        if (!String(field.value || '').trim()) { d.el.querySelector('#rv-err').textContent = 'Name the portfolio of ' + ticked[i]; field.focus(); return; }
      }
      var made = [];
      ticked.forEach(function (o) {
        var u = unplaced(o);
        if (!u.length) return;
        var id = newOrgId();
        while (orgById(id)) id += Math.floor(Math.random() * 36).toString(36);
        for (var r = 0; r < 3; r++) id += Math.floor(Math.random() * 36).toString(36);
        var top = topOf(o), f = { id: id, name: String(d.el.querySelector('[data-rvname="' + o + '"]').value).trim().slice(0, 80), color: freeColor(), sites: u, rivals: o };
        if (top) f.parent = top.id;
        rec.folders = folders().concat([f]);
        made.push(orgPath(f) + ' (' + u.length + (u.length === 1 ? ' competitor' : ' competitors') + ')');
      });
      if (unticked.length) K.lsSet(DECLINED, JSON.stringify(uniq(declined().concat(unticked))));
      save();
      d.close();
      if (made.length) K.toast('Created: ' + made.join(', ') + '.', 6000);
      if (App.loaded) drawAll();
    });
    return d;
  }

  // ---- the demo: its portfolios (the one with id "demo" and those under it) and the properties only they hold
  function isDemo(f) { return !!f && (f.id === 'demo' || f.parent === 'demo'); }
  function demoHosts() {
    var demo = folders().filter(isDemo), own = folders().filter(function (f) { return !isDemo(f); });
    var mine = {};
    own.forEach(function (f) { (f.sites || []).forEach(function (h) { mine[bare(h)] = 1; }); });
    return uniq([].concat.apply([], demo.map(function (f) { return (f.sites || []).map(bare); }))).filter(function (h) { return !mine[h]; });
  }
  function removeDemo(then) {
    var hosts = demoHosts();
    if (liveRefusal(hosts)) return null;
    var d = K.dialog({ title: 'Remove the Demo?', body: '<p>Its portfolios, its properties and their crawls go. Your own portfolios and crawls stay.</p><p class="kerr" id="pd-err"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn danger" data-demodel>Remove the Demo</button>' });
    d.el.id = 'demodlg';
    var b = d.el.querySelector('[data-demodel]');
    b.addEventListener('click', function () {
      b.disabled = true; b.textContent = 'Deleting…';
      var i = 0;
      function nextOne() {
        if (i >= hosts.length) return Promise.resolve();
        var h = hosts[i++];
        return siteOf(h) ? deleteOne(h).then(nextOne) : nextOne();
      }
      nextOne().then(function () {
        rec.folders = folders().filter(function (f) { return !isDemo(f); });
        hosts.forEach(function (h) { forgetHost(h); });
        rec.order = order().filter(function (h) { return hosts.indexOf(bare(h)) < 0; });
        save();
        d.close();
        return loadSites().then(function () { return forgetDemoData(hosts); }).then(function () {
          K.toast('The Demo is removed.', 5000);
          var openHost = crawlMeta() ? bare(crawlMeta().host) : '';
          if (then) then();
          else if (App.section === 'org' || App.section === 'property' || (openHost && hosts.indexOf(openHost) >= 0)) {
            App.run = null; App.data = null;
            if (K.mod('VekraShell')) VekraShell.go('home');
          } else drawAll();
        });
      }, function (err) {
        d.el.querySelector('#pd-err').textContent = last(err && err.message ? err.message : err);
        b.disabled = false; b.textContent = 'Remove the Demo';
        save();
      });
    });
    return d;
  }
  // The demo's own crawl settings and action plans go too; a failure here changes nothing else.
  function forgetDemoData(hosts) {
    var soft = function (p) { return Promise.resolve().then(p).catch(function () { return null; }); };
    return soft(function () { return engine.store('crawlsettings', 'get', '', ''); }).then(function (doc) {
      var props = (doc && doc.properties) || {};
      var puts = [];
      Object.keys(props).forEach(function (h) {
        if (hosts.indexOf(bare(h)) < 0) return;
        Object.keys(props[h] || {}).forEach(function (key) { puts.push(soft(function () { return putSetting(bare(h), key, null); })); });
      });
      return Promise.all(puts);
    }).then(function () {
      return Promise.all(hosts.map(function (h) {
        return soft(function () { return engine.store('plan', 'get', h, ''); }).then(function (plan) {
          if (plan && Array.isArray(plan.items) && plan.items.length) return soft(function () { return engine.store('plan', 'put', h, { items: [], cleared: true }); });
          return null;
        });
      }));
    });
  }

  // ---- deleting
  function forgetHost(k) {
    folders().forEach(function (f) { f.sites = (f.sites || []).filter(function (h) { return bare(h) !== k; }); });
    rec.recent = (rec.recent || []).filter(function (h) { return bare(h) !== k; });
    if (rec.pinned) rec.pinned = rec.pinned.filter(function (h) { return bare(h) !== k; });
    if (rec.competitors) delete rec.competitors[k];
    if (rec.competitors2) delete rec.competitors2[k];
  }
  function deleteOne(k) {
    return engine.store('crawldelete', 'property', k, '').then(function (ans) {
      if (!ans || !ans.ok) throw new Error((ans && ans.error) || 'the property was not deleted');
      forgetHost(k);
      return true;
    });
  }
  function ownsOpen(hosts) {
    var meta = crawlMeta();
    var openHost = meta ? bare(meta.host) : '';
    return (openHost && hosts.indexOf(openHost) >= 0) || App.section === 'property';
  }
  function after(hosts, then) {
    var home = ownsOpen(hosts);
    return loadSites().then(function () {
      if (then) { then(); return; }
      if (home) {
        App.run = null; App.data = null;
        if (K.mod('VekraShell')) VekraShell.go('home'); else drawAll();
      } else drawAll();
    });
  }
  function crawlCount(hosts) { return hosts.reduce(function (n, h) { var s = siteOf(h); return n + ((s && s.crawls) || []).length; }, 0); }
  function liveRefusal(hosts) {
    var live = hosts.filter(isLive)[0];
    if (!live) return false;
    K.toast('A crawl of ' + live + ' is running: stop it first', 6000, null, 'bad');
    return true;
  }
  function deleteProperty(host, then) {
    var k = bare(host);
    if (liveRefusal([k])) return;
    var n = crawlCount([k]), f = orgOf(k);
    var d = K.dialog({ title: 'Delete ' + k + '?',
      body: '<p>' + E(n === 1 ? 'Its crawl goes to the Trash, where Put Back restores it.' : 'Its ' + n + ' crawls go to the Trash, where Put Back restores each one.') + '</p><p>' +
        E(f ? 'Its schedules are removed, and it leaves ' + orgPath(f) + '.' : 'Its schedules are removed.') + '</p><p class="kerr" id="pd-err"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn danger" data-pdel>Delete Property</button>' });
    var b = d.el.querySelector('[data-pdel]');
    b.addEventListener('click', function () {
      b.disabled = true; b.textContent = 'Deleting…';
      deleteOne(k).then(function () {
        save();
        d.close();
        K.toast(bare(host) + ' is deleted. Its crawls are in the Trash.', 5000);
        return after([k], then);
      }, function (err) {
        d.el.querySelector('#pd-err').textContent = last(err && err.message ? err.message : err);
        b.disabled = false; b.textContent = 'Delete Property';
      });
    });
  }
  function deleteProperties(hosts, o, then) {
    o = o || {};
    var list = uniq((hosts || []).map(bare)).filter(function (h) { return !!siteOf(h); });
    if (!list.length) return;
    if (list.length === 1) { deleteProperty(list[0], then); return; }
    if (liveRefusal(list)) return;
    var n = list.length, crawls = crawlCount(list);
    var d = K.dialog({ title: o.of ? 'Delete ' + n + ' competitors of ' + bare(o.of) + '?' : 'Delete ' + n + ' properties?',
      body: '<ul class="pd-list">' + list.map(function (h) { return '<li>' + favicon(h) + ' ' + E(h) + '</li>'; }).join('') + '</ul><p>' +
        E(crawls === 1 ? 'Their crawl goes to the Trash, where Put Back restores it.' : 'Their ' + crawls + ' crawls go to the Trash, where Put Back restores each one.') +
        '</p><p>Their schedules are removed, and they leave their portfolios.</p><p class="kerr" id="pd-err"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn danger" data-pdel>' + E(o.of ? 'Delete ' + n + ' Competitors' : 'Delete ' + n + ' Properties') + '</button>' });
    var b = d.el.querySelector('[data-pdel]');
    b.addEventListener('click', function () {
      b.disabled = true;
      var done = 0, i = 0;
      function nextOne() {
        if (i >= list.length) return Promise.resolve();
        var h = list[i++];
        b.textContent = 'Deleting ' + i + ' of ' + n + '…';
        if (!siteOf(h)) return nextOne();
        return deleteOne(h).then(function () { done++; return nextOne(); });
      }
      nextOne().then(function () {
        save();
        d.close();
        K.toast(o.of ? n + ' competitors are deleted. Their crawls are in the Trash.' : n + ' properties are deleted. Their crawls are in the Trash.', 5000);
        return after(list, then);
      }, function (err) {
        var e = d.el.querySelector('#pd-err');
        e.textContent = (done ? 'Deleted ' + done + ' of ' + n + '. ' : '') + last(err && err.message ? err.message : err);
        b.disabled = false; b.textContent = o.of ? 'Delete ' + n + ' Competitors' : 'Delete ' + n + ' Properties';
        if (done) { save(); loadSites().then(function () { if (App.section === 'home' && K.mod('VekraHome')) VekraHome.draw(); }); }
      });
    });
  }

  // Page-wide ways to the row menus: any ⋯ button of a property or portfolio row (before other
  // handlers), a right click on such a row, and Command+Backspace in a row to delete what it shows.
  function rowOf(el) { return el && el.closest ? el.closest('tr[data-prop], [data-hmfam]') : null; }
  function orgRowOf(el) {
    if (!el || !el.closest) return null;
    var r = el.closest('tr[data-ogrow]') || (el.closest('.hm-orgh') ? el.closest('[data-hmorg]') : null);
    return r ? orgById(r.getAttribute('data-ogrow') || r.getAttribute('data-hmorg')) : null;
  }
  function wirePage() {
    document.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-pmore]');
      if (!b) return;
      ev.preventDefault(); ev.stopPropagation();
      if (b.getAttribute('data-pmore') === 'org') orgRowMenu(b, orgById(b.getAttribute('data-id')));
      else rowMenu(b, b.getAttribute('data-id'));
    }, true);
    document.addEventListener('contextmenu', function (ev) {
      var t = ev.target;
      if (ev.defaultPrevented || !t.closest || t.closest('#swpop, input, textarea')) return;
      var row = rowOf(t), f = row ? null : orgRowOf(t);
      if (!row && !f) return;
      ev.preventDefault();
      if (window.getSelection) window.getSelection().removeAllRanges();
      menuFrom = null;
      if (row) rowMenu(ev, row.getAttribute('data-prop') || row.getAttribute('data-hmfam'));
      else orgRowMenu(ev, f);
    });
    document.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Backspace' || !ev.metaKey || ev.altKey || ev.shiftKey || dialogOpen()) return;
      var a = document.activeElement;
      if (!a || !a.closest || a.closest('input, textarea, select, [contenteditable="true"]')) return;
      var row = rowOf(a), f = row ? null : orgRowOf(a);
      if (!row && !f) return;
      ev.preventDefault();
      if (row) deleteProperty(row.getAttribute('data-prop') || row.getAttribute('data-hmfam'));
      else deleteOrgAsk(f);
    });
  }

  if (typeof document !== 'undefined' && document.addEventListener) {
    wirePage();
    var boot = function () {
      read().then(function (a) {
        // The screens drew the empty record already: only a record with something in it draws them again.
        var changed = a && JSON.stringify(a) !== JSON.stringify(rec);
        if (a) { rec = a; keepNames(); }
        if (App.loaded && changed) drawAll();
        if (a) group();
      });
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot); else boot();
  }

  return {
    COLORS: COLORS, bare: bare, stateLike: stateLike, hash: hash, projects: projects, reload: reload, reloadSettings: reloadSettings, save: save,
    setOrder: setOrder, order: order, propColor: propColor, setPropColor: setPropColor, propCode: propCode, suggestCode: suggestCode, favicon: favicon,
    openCrawl: openCrawl, openProperty: openProperty, resume: resume, isPinned: isPinned, pinMark: pinMark, setPinned: setPinned,
    scheduleOf: scheduleOf, nextCrawl: nextCrawl, setSchedules: setSchedules, runningOf: runningOf, notFinished: notFinished, notFinishedCell: notFinishedCell, more: more,
    orgOf: orgOf, orgById: orgById, parentOrg: parentOrg, kidsOf: kidsOf, orgPath: orgPath, orgList: orgList, inOrg: inOrg, orgColor: orgColor, orgMark: orgMark,
    portfolioPath: portfolioPath, assignDialog: assignDialog, createOrg: createOrg, renameOrg: renameOrg, deleteOrg: deleteOrg, assign: assign,
    setOrg: setOrg, orgCell: orgCell, openOrg: openOrg, subOrgDialog: subOrgDialog, editOrg: editOrg, deleteOrgAsk: deleteOrgAsk, orgMenu: orgMenu, logoSize: logoSize, logoFile: logoFile,
    compFolder: compFolder, competitorsOf: competitorsOf, secondaryOf: secondaryOf, setAsideOf: setAsideOf, rivalOf: rivalOf, ownerOf: ownerOf, setCompetitors: setCompetitors,
    deleteProperty: deleteProperty, deleteProperties: deleteProperties, leastUsed: leastUsed, colorDialog: colorDialog, codeDialog: codeDialog, rowMenu: rowMenu,
    stopScheduled: stopScheduled, propertyTable: propertyTable, wireProperties: wireProperties, comparable: comparable, flagsHtml: flagsHtml, urlsHtml: urlsHtml,
    crawlsHtml: crawlsHtml, nextHtml: nextHtml, statusHtml: statusHtml, flagsCell: flagsCell,
    group: group, proposal: proposal, isDemo: isDemo, demoHosts: demoHosts, removeDemo: removeDemo,
  };
})());
