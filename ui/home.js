'use strict';
// Home and the crawl queue. The queue (VekraQueue) lines up crawls that cannot
// or should not start yet and starts them as crawl slots, memory and the
// one-crawl-per-site rule allow; it lives in App.queue and in local storage, so
// it survives a restart. Home (VekraHome) shows what crawls now, what the
// schedules are about to do, the queue, and every property.

var VekraQueue = (function () {
  var KEY = 'vekra-queue';
  var SLOTS_WAIT_MS = 15000;
  var FILL_EVERY = 10000, MEMORY_EVERY = 15000, FILL_STALE = 90000, ROUNDS = 12;
  var filling = null;
  var memToasted = {};
  var wasLow = false;

  function esc(v) { return K.esc(v); }
  function nf(v) { return Math.round(Number(v || 0)).toLocaleString('en-US'); }
  function online() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  function site(h) {
    return siteKey(h);
  }
  function last(err) { return lastLine(err); }
  function go(sec) { if (K.mod('VekraShell') && VekraShell.go) VekraShell.go(sec); }
  var IN_PROGRESS = { label: 'In Progress', fn: function () { go('progress'); } };

  function load() {
    var v = K.lsJSON(KEY, []);
    if (!Array.isArray(v)) return [];
    return v.filter(function (e) { return e && typeof e === 'object' && e.host && (e.form || e.resume); });
  }
  // Every change is kept at once, and the sidebar's list follows it.
  function save() {
    K.lsSet(KEY, JSON.stringify(App.queue));
    if (typeof document !== 'undefined' && document && K.mod('VekraShell') && VekraShell.nav) VekraShell.nav();
  }
  function atOnce() {
    if (online()) return 1;
    var n = parseInt(K.ls('vekra-crawls-at-once', '2'), 10);
    return n >= 1 && n <= 4 ? n : 2;
  }
  function defaultSlots() { return { at_once: atOnce(), running: [], free_mb: null }; }
  function lives() { return (App.lives || []).filter(function (r) { return !r.ended; }); }
  function liveRuns() { return lives().map(function (r) { return r.run; }).filter(Boolean); }
  // When this window saw the job of each run end (run -> ms). The slots answer that was read while the
  // job ran still names it; the job's end is the later word.
  var endedAt = {};
  function ended(rec) {
    if (!rec || !rec.run) return;
    endedAt[rec.run] = rec.endAt || Date.now();
    if (!online()) refreshSlots();
  }
  // Whether a slot describes a job that has ended here: one that started before that end (or, without a
  // start time, a slot read before it). A later job of the same run (a resume elsewhere) still runs.
  function endedHere(x) {
    var at = x && x.run ? endedAt[x.run] : 0;
    if (!at) return false;
    var started = Number(x.started) * 1000;
    return started > 0 ? started <= at : (App.slotsAt || 0) <= at;
  }
  // The crawls the slots answer lists as running, less those whose job this window saw end.
  function slotRuns() { return ((App.slots && App.slots.running) || []).filter(function (x) { return !!x && !endedHere(x); }); }
  function others() {
    var runs = liveRuns();
    var hosts = lives().map(function (r) { return liveName(r); });
    return slotRuns().filter(function (x) {
      if (x.run && runs.indexOf(x.run) >= 0) return false;
      // A crawl of this window not yet named by its run is the same site.
      if (!x.run && hosts.indexOf(site(x.host)) >= 0) return false;
      return true;
    });
  }
  function running() { return lives().length + others().length; }
  function slotFree() { return running() < atOnce(); }
  function freeSlots() { return atOnce() - running(); }
  function siteBusy(host) {
    var k = site(host);
    if (lives().some(function (r) { return liveName(r) === k; })) return true;
    return others().some(function (x) { return site(x.host) === k; });
  }
  function busy() { return busyBlocks(); }
  function idle() { return !lives().length && !busy(); }
  function canStart(host) { return !busy() && slotFree() && !siteBusy(host); }
  function renderSetting() {
    if (K.mod('VekraRendering') && VekraRendering.current) return VekraRendering.current();
    return K.ls('vekra-render', 'g5') || 'g5';
  }
  function needsRender(e) {
    if (e.resume) return false;
    if (!e.opts) return renderSetting() !== 'off';
    return (!!e.opts.render && e.opts.render !== 'off') || !!e.opts.chrome;
  }
  function needOf(e) { var n = (App.slots && App.slots.need) || {}; return Number(needsRender(e) ? n.on : n.off) || 0; }
  function memFits(e) {
    var s = App.slots;
    if (!s || s.free_mb === null || s.free_mb === undefined) return true;
    if (s.critical) return false;
    return Number(s.free_mb) - needOf(e) >= (Number(s.reserve_mb) || 0);
  }
  function memoryWait(e) {
    var s = App.slots || {};
    return { why: 'memory', free: Number(s.free_mb) || 0, need: needOf(e), reserve: Number(s.reserve_mb) || 0, critical: !!s.critical, id: e.id };
  }
  function refreshSlots() {
    if (online()) { if (!App.slots) App.slots = defaultSlots(); return Promise.resolve(App.slots); }
    var timer;
    var limit = new Promise(function (resolve, reject) { timer = setTimeout(function () { reject('slots: no answer'); }, SLOTS_WAIT_MS); });
    return Promise.race([engine.store('slots', 'get', String(atOnce()), ''), limit]).then(function (a) {
      clearTimeout(timer);
      if (a && typeof a === 'object') { App.slots = a; App.slotsAt = Date.now(); }
      if (a && typeof a === 'object') followOwnCrawls(a);
      if (K.mod('VekraProgress') && VekraProgress.follow) VekraProgress.follow();
      return App.slots;
    }, function () {
      clearTimeout(timer);
      if (!App.slots) App.slots = defaultSlots();
      return App.slots;
    });
  }

  // ---- entries
  function newId() { return newQueueId(); }
  function rowForm() {
    function v(id) { var el = document.getElementById(id); return el ? String(el.value) : ''; }
    absorbAddress();
    return { scheme: v('u-scheme') || 'https://', sub: v('u-sub'), subname: v('u-subname'), name: v('url').trim(), rps: v('rps') || '3', max: v('max'),
      kind: App.scopeKind || 'all', sections: v('sections'), scope: v('scope') || '5' };
  }
  function hostOfForm(f) {
    var pre = f.sub === 'other' ? String(f.subname || '').trim().replace(/\.+$/, '') + '.' : f.sub || '';
    if (pre === '.') pre = '';
    return pre + String(f.name || '').split('/')[0];
  }
  function fromForm(opts, overrides) {
    var f = typeof document !== 'undefined' && document.getElementById('url') ? rowForm()
      : { scheme: 'https://', sub: '', subname: '', name: '', rps: '3', max: '', kind: 'all', sections: '', scope: '5' };
    if (opts && Number(opts.rps) > 0) f.rps = String(opts.rps);
    if (opts && Number(opts.max) > 0) f.max = String(opts.max);
    for (var k in overrides || {}) if (Object.prototype.hasOwnProperty.call(overrides, k)) f[k] = overrides[k];
    return { id: newId(), host: hostOfForm(f), at: Date.now(), form: f, opts: opts || null };
  }
  function position(host) {
    var k = site(host);
    for (var i = 0; i < App.queue.length; i++) if (site(App.queue[i].host) === k) return i + 1;
    return 0;
  }
  function suffix(n) { return n === 1 ? 'st' : n === 2 ? 'nd' : n === 3 ? 'rd' : 'th'; }
  function said(e) {
    var started = lives().length > 0 || App.queueStarted;
    if (canStart(e.host) && started) return 'Starting beside the crawl running now: ' + site(e.host) + '.';
    var n = App.queue.length;
    return 'Added to the queue (' + n + suffix(n) + '): ' + e.host + (lives().length ? '. It starts when the crawl running now ends.' : '. Start the queue when you are ready.');
  }
  function addRaw(e) {
    var pos = position(e.host);
    if (pos) { K.toast(site(e.host) + ' is already in the queue, number ' + pos + '. In Progress shows the queue.', 7000, IN_PROGRESS); return false; }
    if (!e.resume && siteBusy(e.host)) { K.toast(site(e.host) + ' is crawling now.', 7000, IN_PROGRESS); return false; }
    App.queue.push(e);
    save();
    if (lives().length || App.queueStarted) setTimeout(function () { fill(false); }, 50);
    redrawScreens();
    return true;
  }
  // add(entry) lines a crawl up. A caller that hands a focus choice (a resume
  // asked from a crawl's menu) wants it begun: it starts now when it can.
  function add(e, o) {
    // It answers the live record, or true once the entry waits in the queue.
    if (o && typeof o === 'object') return begin(e, o).then(function (rec) { return rec || position(e.host) > 0; });
    return addRaw(e);
  }
  function addForm() {
    var url = startUrl();
    if (!startUrlOk(url)) { fieldMessage('url', 'Type the site\'s name, for example example.com'); return false; }
    var e = fromForm(null, {});
    if (!addRaw(e)) return false;
    newCrawl(false);
    K.toast(said(e), 6000);
    return true;
  }
  function addResume(run, host) {
    var e = { id: newId(), host: String(host || '').replace(/^www\./, ''), at: Date.now(), resume: run };
    if (!addRaw(e)) return false;
    K.toast(said(e), 6000);
    return true;
  }
  function putRow(f) {
    drawStartRow();
    function set(id, v) { var el = document.getElementById(id); if (el) el.value = v === undefined || v === null ? '' : v; }
    set('u-scheme', f.scheme || 'https://'); set('u-sub', f.sub || ''); set('u-subname', f.subname || ''); set('url', f.name || ''); set('max', f.max || '');
    set('sections', f.sections || '');
    var rps = document.getElementById('rps'); if (rps) { rps.value = f.rps || '3'; if (!rps.value) rps.value = '3'; }
    var sc = document.getElementById('scope'); if (sc) { sc.value = f.scope || '5'; if (!sc.value) sc.value = '5'; }
    setScope(f.kind || 'all');
  }
  // Starts one entry now: a resume, or a new crawl from its start fields and options.
  function startEntry(e, focus) {
    if (e.resume) {
      var r = e.ropts || {};
      return Promise.resolve(resumeCrawl(e.resume, { queued: true, focus: focus, rps: r.rps, agent: r.agent, changes: r.changes }));
    }
    putRow(e.form || {});
    if (K.mod('VekraWizard')) VekraWizard.opts = e.opts || null;
    var f = e.form || {};
    var sample = f.kind === 'sample' ? Number(f.scope) || 5 : undefined;
    App.gateHeld = false;
    return Promise.resolve(launchCrawl(sample !== undefined && !e.opts ? { focus: focus, sample: sample } : { focus: focus }));
  }
  function begin(e, o) {
    o = o || {};
    var focus = o.focus !== false;
    if (busy() || siteBusy(e.host)) { if (addRaw(e)) K.toast(said(e), 6000); return Promise.resolve(null); }
    return refreshSlots().then(function () {
      if (!slotFree()) { if (addRaw(e)) K.toast(said(e), 6000); return null; }
      if (!memFits(e)) {
        var k = site(e.host);
        App.queue = App.queue.filter(function (x) { return site(x.host) !== k; });
        App.queue.unshift(e);
        save();
        App.queueStarted = true;
        App.queueWait = memoryWait(e);
        memToasted[e.id] = true;
        K.toast(site(e.host) + ': ' + waitSay(App.queueWait, e), 9000, IN_PROGRESS);
        redrawScreens();
        return null;
      }
      return startEntry(e, focus).then(function (rec) {
        if (!rec && App.gateHeld) App.gateHeld = false;
        // A crawl the user starts now is shown: the screens that list crawls give way to its Overview.
        if (rec && focus && ['home', 'org', 'calendar'].indexOf(App.section) >= 0) go('overview');
        redrawScreens();
        return rec || null;
      });
    });
  }
  function startForm() {
    var url = startUrl();
    if (!startUrlOk(url)) { fieldMessage('url', 'Type the site\'s name, for example example.com'); return Promise.resolve(null); }
    var pending = K.mod('VekraWizard') ? VekraWizard.opts : null;
    var e = fromForm(pending, {});
    if (K.mod('VekraWizard')) VekraWizard.opts = null;
    if (lives().length) newCrawl(false);
    return begin(e, { focus: true });
  }

  // ---- the fill loop
  function fill(force) {
    if (force) App.queueStarted = true;
    if (filling && Date.now() - filling.at < FILL_STALE) { filling.again = true; return filling.p; }
    var me = { at: Date.now(), again: false };
    filling = me;
    var rounds = 0;
    function done() {
      if (filling === me) filling = null;
      redrawScreens();
      if (me.again) setTimeout(function () { fill(false); }, 0);
      return null;
    }
    function round(forced) {
      if (rounds++ >= ROUNDS) return done();
      if (!App.queue.length) { App.queueWait = null; App.queueStarted = false; return done(); }
      if (!lives().length && !App.queueStarted) { App.queueWait = busy() ? { why: 'busy' } : null; return done(); }
      if (App.queueWait && App.queueWait.why === 'gate' && !forced) return done();
      if (busy()) { App.queueWait = { why: 'busy' }; return done(); }
      return refreshSlots().then(function () {
        var n = running();
        if (n >= atOnce()) { App.queueWait = { why: 'slots', running: n, at: atOnce() }; return done(); }
        var e = null;
        for (var i = 0; i < App.queue.length; i++) if (!siteBusy(App.queue[i].host)) { e = App.queue[i]; break; }
        if (!e) { App.queueWait = { why: 'site', host: App.queue[0].host }; return done(); }
        if (!memFits(e)) {
          App.queueWait = memoryWait(e);
          if (!memToasted[e.id]) { memToasted[e.id] = true; K.toast(site(e.host) + ': ' + waitSay(App.queueWait, e), 9000, IN_PROGRESS); }
          return done();
        }
        App.queueWait = null;
        var at = App.queue.indexOf(e);
        App.queue.splice(at, 1);
        save();
        var focus = !App.live && !App.browse;
        if (!e.resume) App.gateHeld = false;
        return startEntry(e, focus).then(function (rec) {
          if (!rec && App.gateHeld) {
            App.queue.splice(Math.min(at, App.queue.length), 0, e);
            save();
            App.queueWait = { why: 'gate', host: e.host };
            return done();
          }
          return round(false);
        }, function () { return round(false); });
      });
    }
    me.p = Promise.resolve().then(function () { return round(!!force); });
    return me.p;
  }
  function next() { return fill(true); }
  function checksRunning() { return !!App.busy && App.busyKind === 'recheck'; }
  function checksHost() { return App.busyRun ? runHost(App.busyRun).replace(/^www\./, '') || 'this crawl' : 'this crawl'; }
  function startQueue() {
    if (!checksRunning()) return fill(true);
    var h = checksHost();
    if (App.queueAfterChecks) { K.toast('The queue starts on its own when the checks of ' + h + ' end.', 5000); return Promise.resolve(null); }
    var first = App.queue[0];
    var d = K.dialog({ title: 'Start the Queue Now?', body: '<p>' + esc('The checks of ' + h + ' are running. ' + (first ? first.host + ' is first in the queue: ' + kindOf(first) + '.' : '')) + '</p>' +
      '<p>Started now, it crawls beside the checks and both go slower. Or the queue starts on its own when the checks end, then one crawl after the other.</p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn" data-qnow>Start Now</button><button type="button" class="btn go" data-qafter>When the Checks End</button>' });
    d.el.querySelector('[data-qnow]').addEventListener('click', function () { d.close(); fill(true); });
    d.el.querySelector('[data-qafter]').addEventListener('click', function () {
      d.close();
      App.queueAfterChecks = true;
      if (K.mod('VekraShell') && VekraShell.nav) VekraShell.nav();
      K.toast('The queue starts on its own when the checks of ' + h + ' end.', 6000);
    });
    return Promise.resolve(null);
  }
  // The runner's end of a checks job: a queue waiting on it starts 1.5 s later.
  function checksEnded() {
    if (!App.queueAfterChecks) return;
    App.queueAfterChecks = false;
    if (K.mod('VekraShell') && VekraShell.nav) VekraShell.nav();
    if (App.queue.length) setTimeout(function () { fill(true); }, 1500);
  }

  // ---- words
  function crawlOfRun(run) {
    var out = null;
    (App.sites || []).forEach(function (s) { ((s && s.crawls) || []).forEach(function (c) { if (c && c.run === run) out = c; }); });
    return out;
  }
  function kindOf(e) {
    if (e.resume) { var c = crawlOfRun(e.resume); return 'Resume: Crawl of ' + (c ? K.crawlDate(c) : e.resume); }
    if (e.opts && e.opts.onlyList) return 'URL List';
    var f = e.form || {};
    if (f.kind === 'sample') return 'Sample Crawl: ' + ((e.opts && Number(e.opts.sample)) || parseInt(f.scope, 10) || 1) + ' URLs per page group';
    if (f.kind === 'sections') return 'Specific Folders Crawl: ' + startFolders(f.sections).join(', ');
    return 'Full Site Crawl';
  }
  function waitSay(w, e) {
    if (!w) return '';
    if (w.why === 'memory') return 'Waiting for memory: ' + nf(w.free) + ' MB free, this crawl needs about ' + nf(w.need) + ' MB. Vekra keeps ' + nf(w.reserve) + ' MB free for this computer and the crawls running now. It starts when there is enough.';
    if (w.why === 'slots') return 'Waiting for a free slot: ' + w.running + ' crawls running, Crawls at Once is ' + w.at + '. It starts when one ends.';
    if (w.why === 'site') return 'Waiting for the crawl of ' + site(w.host || (e && e.host)) + ' running now: never two crawls of one site at once. It starts when that one ends.';
    if (w.why === 'gate') return 'Waiting for you: the connections of ' + site(w.host) + ' need a look. Start Now tries again.';
    if (w.why === 'busy') return 'Waiting for the current job to end. It starts then.';
    return '';
  }
  // The wait an entry shows, or null.
  function waitOf(e) {
    if (siteBusy(e.host)) return { why: 'site', host: e.host };
    var w = App.queueWait;
    if (!w) return null;
    if (w.why === 'memory') return w.id === e.id ? w : null;
    if (w.why === 'gate') return site(w.host) === site(e.host) ? w : null;
    var first = App.queue.filter(function (x) { return !siteBusy(x.host); })[0];
    return first && first.id === e.id ? w : null;
  }
  function why() {
    var n = atOnce();
    var still = idle() && !App.queueStarted;
    if (n === 1) return still ? 'Queued crawls start one after the other, each when the one before ends. Nothing is running now, so the queue waits for you.'
      : 'The first one starts when the crawl running now ends, then the others one after the other.';
    return still ? 'Up to ' + n + ' crawls run at once (Crawls at Once, Settings › Crawl), never two of one site. Nothing is running now, so the queue waits for you.'
      : 'Up to ' + n + ' crawls run at once (Crawls at Once, Settings › Crawl): the next one starts as soon as a slot is free, never two of one site.';
  }
  function memLowSay(s) { return 'Memory is low: ' + nf(s && s.free_mb) + ' MB free. The crawls keep running; no other crawl starts until memory frees up. Pausing a crawl or closing other apps frees some.'; }

  // ---- rows and actions
  function newestOf(host) {
    var k = site(host), out = null;
    (App.sites || []).forEach(function (s) {
      if (site(s.host) !== k) return;
      ((s && s.crawls) || []).forEach(function (c) { if (c && (!out || (c.started_at || 0) > (out.started_at || 0))) out = c; });
    });
    return out;
  }
  function resumableOf(host) {
    var c = newestOf(host);
    return c && K.resumable(c) && c.state !== 'done' && c.state !== 'limit' ? c : null;
  }
  function byId(id) { for (var i = 0; i < App.queue.length; i++) if (App.queue[i].id === id) return i; return -1; }
  function startNowOffered(e) { return canStart(e.host) || (busy() && slotFree() && !siteBusy(e.host)); }
  function menuItems(id) {
    var i = byId(id);
    if (i < 0) return [];
    var e = App.queue[i];
    var items = [];
    if (startNowOffered(e)) items.push({ l: 'Start Now', fn: function () { startNow(id); } });
    if (!e.resume && resumableOf(e.host)) items.push({ l: 'Resume Instead', fn: function () { resumeInstead(id); } });
    if (i >= 2) items.push({ l: 'Move to Top', fn: function () { move(id, -i); } });
    if (i >= 1) items.push({ l: 'Move Up', fn: function () { move(id, -1); } });
    if (i < App.queue.length - 1) items.push({ l: 'Move Down', fn: function () { move(id, 1); } });
    var prop = (App.sites || []).some(function (s) { return site(s.host) === site(e.host); });
    if (prop) items.push({ l: 'Open Property', fn: function () { if (K.mod('VekraTree') && VekraTree.openProperty) VekraTree.openProperty(site(e.host)); } });
    items.push({ l: 'Remove From the Queue', danger: true, fn: function () { remove(id); } });
    return items;
  }
  function menu(id, anchor) { var i = byId(id); if (i < 0) return null; return K.menu(anchor || null, App.queue[i].host, menuItems(id)); }
  function move(id, by) {
    var i = byId(id);
    if (i < 0) return;
    var e = App.queue.splice(i, 1)[0];
    App.queue.splice(Math.max(0, Math.min(App.queue.length, i + by)), 0, e);
    save(); redrawScreens();
  }
  function remove(id) {
    var i = byId(id);
    if (i < 0) return;
    var e = App.queue.splice(i, 1)[0];
    save(); redrawScreens();
    K.toast(site(e.host) + ' is out of the queue. Nothing crawled is deleted.', 7000, { label: 'Undo', fn: function () {
      if (byId(e.id) >= 0) return;
      App.queue.splice(Math.min(i, App.queue.length), 0, e);
      save(); redrawScreens();
    } });
  }
  function clear() { App.queue = []; App.queueWait = null; save(); redrawScreens(); }
  function resumeInstead(id) {
    var i = byId(id);
    if (i < 0) return;
    var e = App.queue[i];
    var c = resumableOf(e.host);
    if (!c) return;
    App.queue[i] = { id: e.id, host: site(e.host), at: e.at, resume: c.run };
    save();
    K.toast('The queue resumes the crawl of ' + K.crawlDate(c) + ' instead.', 5000);
    redrawScreens();
  }
  function startNow(id) {
    var i = byId(id);
    if (i < 0) return;
    var e = App.queue[i];
    if (busy()) {
      var title = App.busyTitle || App.busyKind || 'a job';
      var text = App.busyAt ? 'Vekra still counts a job as running: ' + title + ', started at ' + K.time(App.busyAt / 1000) + '.' : 'Vekra still counts a job as running (' + title + ').';
      var d = K.dialog({ title: 'A Job Is Still Counted as Running', body: '<p>' + esc(text) + '</p><p>' + esc('If In Progress shows nothing running, that job ended without Vekra hearing it. Let it go and start ' + site(e.host) + ' now; a job that really runs keeps going.') + '</p>',
        actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-qlet>Let It Go and Start</button>' });
      d.el.querySelector('[data-qlet]').addEventListener('click', function () { d.close(); releaseBusy(); startNow(id); });
      return;
    }
    if (!slotFree()) { K.toast(site(e.host) + ': All ' + atOnce() + ' crawl slots are in use (Crawls at Once, Settings › Crawl). It starts when one ends.', 7000); return; }
    if (siteBusy(e.host)) { K.toast(site(e.host) + ': A crawl of ' + site(e.host) + ' is running now: never two crawls of one site at once. It starts when that one ends.', 7000); return; }
    App.queue.splice(i, 1);
    App.queue.unshift(e);
    save();
    if (App.queueWait && App.queueWait.why === 'gate') App.queueWait = null;
    fill(true);
  }
  function rows() {
    return App.queue.map(function (e, i) {
      var w = waitOf(e);
      var c = !e.resume ? resumableOf(e.host) : null;
      var btn = c ? ['resume', 'Resume Instead'] : startNowOffered(e) && !(w && w.why === 'memory') ? ['start', 'Start Now'] : ['remove', 'Remove'];
      return '<div class="qrow" data-qid="' + esc(e.id) + '"><span class="q-pos" title="Number ' + (i + 1) + ' in the queue">' + (i + 1) + '</span> <b class="q-host">' + esc(e.host) + '</b>' +
        '<div class="q-what">' + esc(kindOf(e) + ' · added ' + K.dt(e.at / 1000)) + '</div>' +
        (c ? '<div class="q-warn">' + esc(site(e.host) + ' has a crawl not finished (' + nf(c.left) + ' URLs left). This one would crawl the site again from zero.') + '</div>' : '') +
        (w ? '<div class="q-wait">' + esc(waitSay(w, e)) + '</div>' : '') +
        '<div class="q-a"><button type="button" class="btn" data-qact="' + btn[0] + '">' + esc(btn[1]) + '</button><button type="button" class="btn kmore" data-qmenu aria-label="More">⋯</button></div></div>';
    }).join('');
  }
  function wireRows(el) {
    if (!el || el.__qwired) return;
    el.__qwired = true;
    el.addEventListener('click', function (ev) {
      var r = ev.target.closest && ev.target.closest('.qrow');
      if (!r) return;
      var id = r.getAttribute('data-qid');
      var b = ev.target.closest('[data-qact], [data-qmenu]');
      if (!b) return;
      ev.stopPropagation();
      if (b.hasAttribute('data-qmenu')) { menu(id, b); return; }
      var a = b.getAttribute('data-qact');
      if (a === 'start') startNow(id); else if (a === 'resume') resumeInstead(id); else remove(id);
    });
    el.addEventListener('contextmenu', function (ev) {
      var r = ev.target.closest && ev.target.closest('.qrow');
      if (!r) return;
      ev.preventDefault();
      menu(r.getAttribute('data-qid'), ev);
    });
  }
  // The queue card of Home and In Progress.
  function card() {
    var n = App.queue.length;
    if (!n) return '';
    return '<section class="kcard qcard" id="qcard"><h3>Queue: ' + n + (n === 1 ? ' Crawl Waiting' : ' Crawls Waiting') + K.info('hmQueue') + '</h3><p class="q-why">' + esc(why()) + '</p>' +
      '<div class="qrows">' + rows() + '</div><div class="q-foot">' + (idle() && !App.queueStarted ? '<button type="button" class="btn go" data-qstart>Start the Queue</button>' : '') +
      '<button type="button" class="btn" data-qclear>Clear Queue…</button></div></section>';
  }
  function wireCard(root) {
    if (!root) return;
    var c = root.querySelector('#qcard');
    if (!c) return;
    wireRows(c);
    var s = c.querySelector('[data-qstart]');
    if (s) s.addEventListener('click', function () { startQueue(); });
    var x = c.querySelector('[data-qclear]');
    if (x) x.addEventListener('click', function () {
      var n = App.queue.length;
      engine.confirm('Remove the ' + n + ' crawls waiting in the queue? Nothing that was crawled is deleted.', 'Clear Queue').then(function (yes) { if (yes) clear(); });
    });
  }
  function sidebar(el) {
    if (!el) return;
    var n = App.queue.length;
    if (!n) { el.innerHTML = ''; return; }
    el.innerHTML = '<h4>Queue <b>' + n + '</b></h4>' + App.queue.map(function (e, i) {
      return '<div class="qside" data-qid="' + esc(e.id) + '" title="' + esc((i + 1) + '. ' + e.host + ': ' + kindOf(e) + ', added ' + K.day(e.at / 1000)) + '"><span>' + (i + 1) + '.</span> ' + esc(e.host) +
        ' <button type="button" class="btn kmore" data-qmenu aria-label="More">⋯</button></div>';
    }).join('') + (idle() && !App.queueStarted ? (App.queueAfterChecks ? '<p>Starts when the checks end</p>' : '<a href="#" data-qstart>Start the Queue</a>') : '');
    var s = el.querySelector('[data-qstart]');
    if (s) s.addEventListener('click', function (ev) { ev.preventDefault(); startQueue(); });
    el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-qmenu]');
      if (b) menu(b.closest('[data-qid]').getAttribute('data-qid'), b);
    });
  }

  // ---- memory
  function memoryBanner() {
    var mode = document.getElementById('st-mode');
    if (!mode) return;
    var b = document.getElementById('st-mem');
    if (!b && !App.memLow) return;
    if (!b) {
      b = document.createElement('button');
      b.type = 'button'; b.id = 'st-mem'; b.className = 'st-mem'; b.textContent = 'Memory Low'; b.title = 'Memory Low'; b.hidden = true;
      b.addEventListener('click', function () { go('progress'); });
      mode.parentNode.insertBefore(b, mode);
    }
    b.hidden = !App.memLow;
  }
  function anythingRuns() {
    if (lives().length || others().length) return true;
    return (App.sites || []).some(function (s) { return ((s && s.crawls) || []).some(function (c) { return c && (c.state === 'running' || c.state === 'saving') && !K.liveCrawl(c); }); });
  }
  function watchMemory() {
    if (!anythingRuns()) { if (App.memLow) { App.memLow = null; wasLow = false; memoryBanner(); } return Promise.resolve(null); }
    return refreshSlots().then(function (s) {
      if (K.mod('VekraProgress') && VekraProgress.resync) VekraProgress.resync();
      App.memLow = s && s.critical ? s : null;
      if (App.memLow && !wasLow) K.toast(memLowSay(s), 12000, IN_PROGRESS, 'bad');
      wasLow = !!App.memLow;
      memoryBanner();
      return s;
    });
  }
  function redrawScreens() {
    if (typeof document === 'undefined' || !document) return;
    var sec = App.section;
    if (sec === 'home' && K.mod('VekraHome')) VekraHome.draw();
    else if (sec === 'progress' && K.mod('VekraProgress') && VekraProgress.resync) VekraProgress.resync();
    setButtons();
  }

  if (App) {
    App.queue = load();
    App.queueStarted = false; App.queueWait = null; App.queueAfterChecks = false; App.gateHeld = false;
    App.slots = App.slots || null; App.slotsAt = 0; App.memLow = null;
  }
  if (typeof document !== 'undefined' && document.addEventListener && typeof setInterval === 'function') {
    setInterval(function () {
      if (App.queue.length && App.queueWait && (lives().length || App.queueStarted)) fill(false);
    }, FILL_EVERY);
    setInterval(watchMemory, MEMORY_EVERY);
  }

  return {
    fromForm: fromForm, add: add, said: said, addForm: addForm, addResume: addResume, begin: begin, startForm: startForm, fill: fill, next: next,
    startQueue: startQueue, checksEnded: checksEnded, remove: remove, clear: clear, rows: rows, wireRows: wireRows, card: card, wireCard: wireCard, menu: menu, menuItems: menuItems,
    sidebar: sidebar, kindOf: kindOf, idle: idle, atOnce: atOnce, slotFree: slotFree, freeSlots: freeSlots, canStart: canStart, siteBusy: siteBusy,
    refreshSlots: refreshSlots, waitSay: waitSay, waitOf: waitOf, why: why, memoryBanner: memoryBanner, memLowSay: memLowSay, others: others, slotRuns: slotRuns, ended: ended, memFits: memFits,
    count: function () { return (App.queue || []).length; }, startNow: startNow, watchMemory: watchMemory, running: running,
  };
})();
K.provide('VekraQueue', VekraQueue);

var VekraHome = (function () {
  var SCHEDULE_EVERY = 30000, SLOTS_TICKS = 4;
  var sched = { at: 0, ans: null, busy: false, error: '' };
  var timer = null, ticks = 0, slotsAsked = false;
  var searchTimer = null;
  var SORTS = [['mine', 'My Order'], ['recent', 'Latest Crawl'], ['name', 'Property'], ['flags', 'Flags'], ['urls', 'URLs'], ['org', 'Portfolio']];

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function site(h) { return String(h || '').trim().toLowerCase().replace(/^https?:\/\//, '').replace(/^www\./, '').split(/[\/?#]/)[0]; }
  function last(err) { return lastLine(err); }
  function now() { return Date.now() / 1000; }
  function shown() { return App.section === 'home'; }
  function view() { var v = K.ls('vekra-home-view', 'cards'); return v === 'list' || v === 'compact' ? 'list' : 'cards'; }
  function filt() {
    var f = K.lsJSON('vekra-home-filter', null);
    f = f && typeof f === 'object' ? f : {};
    return { q: String(f.q || ''), folder: String(f.folder || ''), sort: SORTS.some(function (s) { return s[0] === f.sort; }) ? f.sort : 'recent' };
  }
  function setFilt(f) { K.lsSet('vekra-home-filter', JSON.stringify(f)); }
  function folded() { var v = K.lsJSON('vekra-home-folded', []); return Array.isArray(v) ? v : []; }

  // ---- schedules
  function readSchedules(force) {
    if (sched.busy || (!force && sched.at && Date.now() - sched.at < SCHEDULE_EVERY)) return Promise.resolve(sched.ans);
    sched.busy = true;
    return engine.store('schedule', 'get', '', '').then(function (a) { sched.ans = a || {}; sched.error = ''; }, function (err) { sched.error = last(err); if (!sched.ans) sched.ans = { schedules: [], running: [] }; })
      .then(function () { sched.busy = false; sched.at = Date.now(); if (shown()) draw(); return sched.ans; });
  }
  // Without a system scheduler running (no user session of the system's service manager, a portable
  // copy) a schedule whose time has passed is overdue, not due at its old time, until the window starts
  // its run (VekraSchedule.runDue, when the window opens and while it is open).
  function overdue(s, t) {
    var S = K.mod('VekraSchedule');
    if (!s || s.on === false || !(Number(s.next) > 0) || Number(s.next) > (t === undefined ? now() : t)) return false;
    return !!(S && S.notStarted && S.notStarted(sched.ans));
  }
  function noScheduler() { var S = K.mod('VekraSchedule'); return !!(sched.ans && S && S.notStarted && S.notStarted(sched.ans)); }
  function nextSay(sc) { return overdue(sc) ? 'Overdue' : K.dt(sc.next); }
  function forget() { sched.at = 0; }
  function schedules() { return (sched.ans && sched.ans.schedules) || []; }
  function crawlKind(s) { return !s.kind || s.kind === 'crawl'; }
  function runningHosts() { return ((sched.ans && sched.ans.running) || []).map(function (r) { return site(r.host); }); }
  function scheduleOf(host) { var k = site(host); return schedules().filter(function (s) { return site(s.host) === k && crawlKind(s); })[0] || null; }
  // The scheduled rows of Home: background crawls, runs due within the hour, runs waiting for a slot.
  var SCHED_INFO = { running: 'hmSchRun', soon: 'hmSchSoon' };
  function scheduledRows(t) {
    t = t === undefined ? now() : t;
    var out = [];
    var run = runningHosts();
    ((sched.ans && sched.ans.running) || []).forEach(function (r) {
      var s = scheduleOf(r.host);
      out.push({ kind: 'running', host: site(r.host), s: s, tag: 'In Progress (Scheduled)', line: 'Runs in the background, also with the window closed.' + (s ? ' ' + K.every(s) + '.' : '') });
    });
    schedules().forEach(function (s) {
      if (s.on === false || !crawlKind(s) || run.indexOf(site(s.host)) >= 0) return;
      var next = Number(s.next) || 0;
      if (next > t && next - t <= 3600) out.push({ kind: 'soon', host: site(s.host), s: s, tag: 'Starts at ' + K.time(next), line: K.scheduleKind(s) + ' · ' + K.every(s) });
      else if (s.waiting && next <= t && t - (Number(s.waiting.at) || 0) <= 180) out.push({ kind: 'waiting', host: site(s.host), s: s, tag: 'Waiting', line: waitingSay(s) });
    });
    return out;
  }
  function waitingSay(s) {
    var w = s.waiting || {};
    var Q = K.mod('VekraQueue');
    if (!Q) return '';
    if (w.why === 'memory') return Q.waitSay({ why: 'memory', free: w.free_mb, need: w.need_mb, reserve: w.reserve_mb });
    if (w.why === 'slots') return Q.waitSay({ why: 'slots', running: w.running, at: w.at_once });
    return Q.waitSay({ why: w.why || 'site', host: s.host }) || String(w.why || '');
  }
  function act(action, arg, toast) {
    var input = action === 'run' ? '' : arg;
    var a = action === 'run' ? String(arg) : '';
    return engine.store('schedule', action, a, input).then(function (ans) {
      sched.ans = ans || sched.ans; sched.at = Date.now();
      if (toast) K.toast(toast, 5000);
      return ans;
    }, function (err) { K.toast(last(err), 6000, null, 'bad'); return null; }).then(function (ans) {
      if (App.section === 'home') draw();
      else if (App.section === 'progress' && K.mod('VekraProgress')) { VekraProgress.forget(); VekraProgress.draw(); }
      else if (App.section === 'calendar' && K.mod('VekraCalendar')) { VekraCalendar.refresh(); VekraCalendar.draw(); }
      return ans;
    });
  }
  // The four postpone choices from a base time (seconds).
  function postponeChoices(base, t) {
    t = t === undefined ? now() : t;
    var future = base > t;
    return [1, 3, 6, 9].map(function (hrs) {
      var label = future ? (hrs === 1 ? '1 Hour Later' : hrs + ' Hours Later') : (hrs === 1 ? 'In 1 Hour' : 'In ' + hrs + ' Hours');
      return { hours: hrs, label: label, until: Math.floor(base) + hrs * 3600 };
    });
  }
  function localInput(secs) {
    var d = new Date(secs * 1000);
    function p(x) { return (x < 10 ? '0' : '') + x; }
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + 'T' + p(d.getHours()) + ':' + p(d.getMinutes());
  }
  function postpone(id, list) {
    var all = list || schedules();
    var s = all.filter(function (x) { return x.id === id; })[0];
    if (!s) return;
    var t = now();
    var runs = runningHosts().indexOf(site(s.host)) >= 0;
    var base = !runs && Number(s.next) > t ? Number(s.next) : t;
    var future = base > t;
    var choices = postponeChoices(base, t);
    var body = '<p>' + esc((runs ? 'Running now. It stops safely, keeps what it fetched, and starts again at the time you choose.' : 'Scheduled for ' + K.dt(base) + ' (' + K.every(s) + '). This run moves to the time you choose.') +
      ' The schedule keeps its rhythm after that run.') + '</p><p><b>' + esc(future ? 'From the Scheduled Time, ' + K.time(base) : 'From Now') + '</b></p><div class="pp-choices">' +
      choices.map(function (c) { return '<button type="button" class="btn" data-pp="' + c.until + '"><b>' + esc(c.label) + '</b> <span>' + esc(K.dt(c.until)) + '</span></button>'; }).join('') + '</div>' +
      '<p><b>Or Pick a Date and Time</b></p><input type="datetime-local" id="pp-at" value="' + localInput(base + 86400) + '" min="' + localInput(t + 120) + '"> <span id="pp-say"></span>';
    var d = K.dialog({ title: (runs ? 'Stop and Postpone: ' : 'Postpone: ') + site(s.host), body: body, wide: true,
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-pppick>Postpone</button>' });
    d.el.id = 'ppdlg';
    function picked() { var v = d.el.querySelector('#pp-at').value; var ms = new Date(v).getTime(); return isFinite(ms) ? Math.floor(ms / 1000) : 0; }
    function say() { var u = picked(); var el = d.el.querySelector('#pp-say'); el.textContent = u - now() > 60 ? 'Starts ' + K.dt(u) : 'Choose a time later than now.'; }
    d.el.querySelector('#pp-at').addEventListener('input', say);
    say();
    function send(until) {
      d.close();
      act('postpone', { id: s.id, until: until }, 'The crawl of ' + site(s.host) + ' is postponed to ' + K.dt(until) + '.');
    }
    d.el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-pp]');
      if (b) send(Number(b.getAttribute('data-pp')));
    });
    d.el.querySelector('[data-pppick]').addEventListener('click', function () {
      var u = picked();
      if (!(u - now() > 60)) { K.toast('Choose a time later than now.', 4000); return; }
      send(u);
    });
  }
  function editSchedule(s) { if (K.mod('VekraSchedule') && VekraSchedule.open) VekraSchedule.open(s.host, s); }
  function openProperty(h) {
    if (K.mod('VekraSites')) VekraSites.openProperty(h);
    else if (K.mod('VekraTree') && VekraTree.openProperty) VekraTree.openProperty(h);
  }
  function schedMenu(r, anchor) {
    var s = r.s;
    var items = [];
    if (r.kind === 'running') {
      if (s) items.push({ l: 'Stop', fn: function () { stopSched(s); } }, { l: 'Stop and Postpone…', fn: function () { postpone(s.id); } }, { l: 'Edit Schedule…', fn: function () { editSchedule(s); } });
    } else {
      if (r.kind === 'soon') items.push({ l: 'Start Now', fn: function () { act('run', s.id, 'Starting the scheduled crawl now.'); } });
      items.push({ l: 'Postpone…', fn: function () { postpone(s.id); } }, { l: 'Skip This Run', fn: function () { act('skip', { id: s.id }, 'This run is skipped. The next one is on schedule.'); } },
        { l: 'Edit Schedule…', fn: function () { editSchedule(s); } });
    }
    items.push({ l: 'Open Property', fn: function () { openProperty(r.host); } });
    K.menu(anchor, r.host, items);
  }
  function stopSched(s) {
    engine.confirm('Stop the scheduled crawl now? It stops safely and keeps what it fetched. Resume continues it; the schedule runs again at its next time.', 'Stop').then(function (yes) {
      if (yes) act('stop', { id: s.id }, 'The scheduled crawl stops safely.');
    });
  }

  // ---- properties
  // A family is a property with its competitors: a site whose owner is
  // another listed property shows inside that property's card.
  var sel = { kind: '', of: '', hosts: [] };
  var notFin = false;
  function SI() { return K.mod('VekraSites'); }
  function allSites() { return (App.sites || []).filter(function (s) { return s && s.host; }); }
  function families() {
    var all = allSites();
    var present = new Set(all.map(function (s) { return site(s.host); }));
    var owner = {};
    if (SI()) all.forEach(function (s) { var o = VekraSites.ownerOf(site(s.host), present); if (o) owner[site(s.host)] = o; });
    return all.filter(function (s) { return !owner[site(s.host)]; }).map(function (m) {
      var k = site(m.host);
      var comps = all.filter(function (s) { return owner[site(s.host)] === k; });
      var listed = SI() ? VekraSites.competitorsOf(k).filter(function (h) { return !present.has(h); }) : [];
      return { site: m, host: k, comps: comps, listed: listed };
    });
  }
  function properties() { return families().map(function (f) { return f.site; }); }
  function latest(s) { return ((s.crawls || []).slice().sort(function (a, b) { return (b.started_at || 0) - (a.started_at || 0); }))[0] || null; }
  function rate(c) { return c && Number(c.urls) && !K.flagsNotRun(c) ? Number(c.findings || 0) / Number(c.urls) : null; }
  function pinned(k) { return SI() ? VekraSites.isPinned(k) : false; }
  function orgPathOf(k) { return SI() ? VekraSites.portfolioPath(k) : ''; }
  function sortFams(list, sort) {
    var order = SI() ? VekraSites.order() : [];
    function flags(s) { var c = latest(s); return c && !K.flagsNotRun(c) ? Number(c.findings || 0) : -1; }
    function urls(s) { var c = latest(s), u = c ? K.crawlUrls(c) : null; return u !== undefined && u !== null ? Number(u) : -1; }
    function start(s) { var c = latest(s); return c ? c.started_at || 0 : 0; }
    function byName(a, b) { return a.host < b.host ? -1 : a.host > b.host ? 1 : 0; }
    return list.slice().sort(function (a, b) {
      var pa = pinned(a.host), pb = pinned(b.host);
      if (pa !== pb) return pa ? -1 : 1;
      if (sort === 'name') return byName(a, b);
      if (sort === 'flags') return flags(b.site) - flags(a.site) || byName(a, b);
      if (sort === 'urls') return urls(b.site) - urls(a.site) || byName(a, b);
      if (sort === 'org') {
        var oa = orgPathOf(a.host), ob = orgPathOf(b.host);
        if (!oa !== !ob) return oa ? -1 : 1;
        return (oa.toLowerCase() < ob.toLowerCase() ? -1 : oa.toLowerCase() > ob.toLowerCase() ? 1 : 0) || byName(a, b);
      }
      if (sort === 'mine') {
        var ia = order.indexOf(a.host), ib = order.indexOf(b.host);
        if (ia < 0) ia = 1e9;
        if (ib < 0) ib = 1e9;
        return ia - ib || start(b.site) - start(a.site);
      }
      return start(b.site) - start(a.site) || byName(a, b);
    });
  }
  function filterFams(list, f) {
    var q = f.q.trim().toLowerCase();
    var org = f.folder && f.folder !== '-' && SI() ? VekraSites.orgById(f.folder) : null;
    return list.filter(function (fam) {
      if (q && fam.host.indexOf(q) < 0 && orgPathOf(fam.host).toLowerCase().indexOf(q) < 0) return false;
      if (f.folder === '-' && SI() && VekraSites.orgOf(fam.host)) return false;
      if (org && !VekraSites.inOrg(fam.host, org)) return false;
      if (notFin && !(SI() && VekraSites.notFinished(fam.site))) return false;
      return true;
    });
  }
  function icon(k) { return SI() ? VekraSites.favicon(k) : ''; }
  function checked(k, of) { return sel.hosts.indexOf(k) >= 0 && sel.kind === (of ? 'comps' : 'props') && (!of || sel.of === of); }
  function selBox(k, of, label) {
    return '<input type="checkbox" class="hm-sel" data-hmsel="' + esc(k) + '"' + (of ? ' data-hmof="' + esc(of) + '"' : '') + (checked(k, of) ? ' checked' : '') + ' aria-label="' + esc(label) + '">';
  }
  function orgCell(k) {
    var S = SI();
    var o = S ? VekraSites.orgOf(k) : null;
    if (o) return '<button type="button" class="btn klink hm-org" data-org="' + esc(o.id) + '">' + VekraSites.orgMark(o) + ' ' + esc(VekraSites.orgPath(o)) + '</button>';
    return '<button type="button" class="btn klink hm-org none" data-assign="' + esc(k) + '">No Portfolio</button>';
  }
  function judge(r, own) {
    if (r === null || own === null) return { word: 'Not Known', cls: '', tip: '' };
    if (r > own * 1.1) return { word: 'better', cls: 'better', tip: 'More than yours: your property does better.' };
    if (r < own / 1.1) return { word: 'worse', cls: 'worse', tip: 'Fewer than yours: this competitor does better.' };
    return { word: 'same', cls: 'same', tip: 'About the same as yours.' };
  }
  function compsHtml(fam, searching) {
    if (!fam.comps.length && !(fam.listed.length && !searching)) return '';
    var own = rate(latest(fam.site));
    var c0 = latest(fam.site);
    var maxU = 0, maxF = 0;
    [fam.site].concat(fam.comps).forEach(function (s) { var c = latest(s); if (c) { maxU = Math.max(maxU, Number(K.crawlUrls(c)) || 0); if (!K.flagsNotRun(c)) maxF = Math.max(maxF, Number(c.findings) || 0); } });
    function bar(v, max, colour) { return v === null ? '' : '<i class="hm-vbar" style="width:' + Math.max(2, max ? Math.round(v / max * 100) : 0) + '%;background:' + esc(colour) + '"></i>'; }
    var n = fam.comps.length + fam.listed.length;
    var h = '<div class="hm-comps"><div class="hm-ch"><b>Competitors</b> <span class="kmuted">' + n + '</span>' + K.info('hmComps') +
      (own !== null && fam.comps.length ? ' <span class="hm-own">' + esc(fam.host + ': ' + own.toFixed(1) + ' flags per URL') + '</span>' : '') + '</div>';
    if (fam.comps.length) {
      h += '<table class="ktbl hm-ctbl"><thead><tr><th></th><th>Competitor</th><th>Status</th><th class="num">URLs</th><th class="num">Flags</th><th class="num">Flags / URL' + K.info('colFlagsPerUrl') + '</th></tr></thead><tbody>' +
        fam.comps.map(function (s) {
          var k = site(s.host), c = latest(s), r = rate(c), j = judge(r, own);
          var colour = SI() ? VekraSites.propColor(k) : 'var(--accent)';
          var u = c ? K.crawlUrls(c) : null, urls = u !== undefined && u !== null ? Number(u) : null;
          var nr = c ? K.flagsNotRun(c) : null, fl = c && !nr ? Number(c.findings || 0) : null;
          return '<tr data-hmhost="' + esc(k) + '"><td>' + selBox(k, fam.host, 'Select ' + k) + '</td><td>' + icon(k) + ' <b>' + esc(k) + '</b><div class="kmuted">' +
            esc(c ? K.crawlDate(c) + ' · ' + K.crawlType(c) : 'No Crawl Yet') + '</div></td><td>' + esc(c ? K.crawlState(c) : 'No Crawl Yet') + '</td>' +
            '<td class="num">' + (urls === null ? esc('Not Known') : '<span' + K.liveUrlsMark(c) + '>' + esc(nf(urls)) + '</span>') + bar(urls, maxU, colour) + '</td>' +
            '<td class="num"' + (nr ? ' title="' + esc(nr.tip) + '"' : '') + '>' + esc(fl === null ? (nr ? nr.text : 'No Crawl Yet') : nf(fl)) + bar(fl, maxF, colour) + '</td>' +
            '<td class="num ' + j.cls + '"' + (j.tip ? ' title="' + esc(j.tip) + '"' : '') + '>' + esc(r === null ? 'Not Known' : r.toFixed(1)) + '</td></tr>';
        }).join('') + '</tbody></table>';
    }
    if (fam.listed.length && !searching && !notFin) {
      h += '<div class="hm-notyet"><small>Not Crawled Yet</small>' + fam.listed.map(function (k) {
        return '<span class="hm-nc">' + esc(k) + ' <button type="button" class="btn" data-hmcrawl="' + esc(k) + '">Crawl…</button></span>';
      }).join('') + '</div>';
    }
    void c0;
    return h + '</div>';
  }
  // A card's summary line: its URLs as K.crawlUrls counts them, the flags where the checks ran, the competitors.
  function cardSum(fam) {
    var c = latest(fam.site);
    var n = fam.comps.length + fam.listed.length;
    var sum = [c ? nf(K.crawlUrls(c)) + ' URLs' : 'No Crawl Yet'];
    if (c && !K.flagsNotRun(c)) sum.push(c.flagged !== undefined && c.flagged !== null ? nf(c.flagged) + ' checks with flags' : nf(c.findings) + ' flags');
    if (n) sum.push(n + (n === 1 ? ' competitor' : ' competitors'));
    return sum.join(' · ');
  }
  // The cards drawn last whose crawl runs in this window (host -> family): tick draws their summary again.
  var liveCards = {};
  // Every live count drawn (the cards' URLs, their competitors' and the list's) follows its live record,
  // and so does the summary of each card whose crawl runs, drawn in place while it runs; its end draws
  // Home again from the list read after it.
  function tickCards() {
    K.followUrls(document.getElementById('studio'));
    var els = document.querySelectorAll('.hm-card[data-hmlive]');
    for (var i = 0; i < els.length; i++) {
      var fam = liveCards[els[i].getAttribute('data-hmfam')];
      var c = fam ? latest(fam.site) : null;
      if (!c || !K.liveCrawl(c)) continue;
      var sm = els[i].querySelector('.hm-sum'), line = cardSum(fam);
      if (sm && sm.textContent !== line) sm.textContent = line;
    }
  }
  function cardHtml(fam, searching) {
    var s = fam.site, k = fam.host;
    var c = latest(s);
    var lv = c ? K.liveCrawl(c) : null;
    if (lv) liveCards[k] = fam;
    var nr = c ? K.flagsNotRun(c) : null;
    var sc = scheduleOf(k);
    var bg = runningHosts().indexOf(k) >= 0;
    var fold = folded().indexOf(k) >= 0;
    var nextCell = !sched.ans ? 'Reading Schedules' : sc && sc.on !== false && sc.next ? nextSay(sc) : 'Not Scheduled';
    function field(label, value, title) { return '<div class="hm-f"><small>' + esc(label) + '</small><b' + (title ? ' title="' + esc(title) + '"' : '') + '>' + esc(value) + '</b></div>'; }
    var fields = bg ? field('Latest Crawl', 'Now') + field('Status', 'In Progress (Scheduled)') + field('Type', sc ? K.scheduleKind(sc) : 'Full Site Crawl') +
        field('Next Crawl', nextCell) + field('URLs', 'When It Ends', 'The crawl runs in the background: its URLs show here when it ends') + field('Flags', 'After the Crawl Ends', 'The checks run when the crawl ends') + field('Crawls', nf((s.crawls || []).length))
      : field('Latest Crawl', c ? K.crawlDate(c) : 'No Crawl Yet') + field('Status', c ? K.crawlState(c) : 'No Crawl Yet') + field('Type', c ? K.crawlType(c) : 'No Crawl Yet') +
        field('Next Crawl', nextCell, !sc ? 'No scheduled crawl for ' + k : '') + (c ? '<div class="hm-f"><small>' + esc('URLs') + '</small><b' + K.liveUrlsMark(c) + '>' + esc(nf(K.crawlUrls(c))) + '</b></div>' : field('URLs', 'No Crawl Yet')) +
        field('Flags', !c ? 'No Crawl Yet' : nr ? nr.text : nf(c.findings), nr ? nr.tip : '') +
        field('Crawls', (s.crawls || []).length ? nf((s.crawls || []).length) : 'No Crawl Yet');
    var colour = SI() ? VekraSites.propColor(k) : '';
    var code = SI() ? VekraSites.propCode(k) : '';
    return '<article class="hm-card' + (fold ? ' folded' : '') + '" data-hmhost="' + esc(k) + '" data-hmfam="' + esc(k) + '"' + (lv ? ' data-hmlive' : '') + (colour ? ' style="border-top-color:' + esc(colour) + '"' : '') + '>' +
      '<div class="hm-ch"><span class="hm-grip" data-hmgrip="' + esc(k) + '" title="Drag to change the order" aria-hidden="true">⋮⋮</span>' +
      '<button type="button" class="btn kx hm-fold" data-hmfold="' + esc(k) + '" aria-label="' + (fold ? 'Expand' : 'Collapse') + '">' + K.chevron(fold ? 'right' : 'down') + '</button>' +
      selBox(k, '', 'Select ' + k) + ' ' + icon(k) + ' <b class="hm-site">' + esc(k) + '</b>' + (code ? ' <span class="hm-code">' + esc(code) + '</span>' : '') + (SI() ? VekraSites.pinMark(k) : '') +
      ' ' + orgCell(k) + ' <span class="hm-sum">' + esc(cardSum(fam)) + '</span>' +
      '<span class="kgrow"></span>' + (bg && sc ? '<button type="button" class="btn" data-hmstop="' + esc(sc.id) + '">Stop</button>' : '<button type="button" class="btn" data-hmcrawl="' + esc(k) + '">Re-Crawl…</button>') +
      (SI() ? '<button type="button" class="btn kmore" data-pmore="prop" data-id="' + esc(k) + '" aria-label="' + esc('More for ' + k) + '">⋯</button>' : '') + '</div>' +
      (fold ? '' : '<div class="hm-fields">' + fields + '</div>' + compsHtml(fam, searching)) + '</article>';
  }
  function foldedOrgs() { var v = K.lsJSON('vekra-home-folded-orgs', []); return Array.isArray(v) ? v : []; }
  // Cards by portfolio: one section per top-level portfolio, No Portfolio last.
  function groupedCards(list, searching) {
    var groups = [], byId = {};
    list.forEach(function (fam) {
      var o = VekraSites.orgOf(fam.host);
      var top = o ? VekraSites.parentOrg(o) || o : null;
      var id = top ? top.id : '-';
      if (!byId[id]) { byId[id] = { id: id, org: top, fams: [] }; groups.push(byId[id]); }
      byId[id].fams.push(fam);
    });
    groups.sort(function (a, b) { return (a.id === '-') - (b.id === '-'); });
    var fo = foldedOrgs();
    return groups.map(function (g) {
      var f = fo.indexOf(g.id) >= 0;
      var all = g.fams.every(function (fam) { return checked(fam.host, ''); });
      return '<section class="hm-orggrp" data-hmorg="' + esc(g.id) + '"><div class="hm-orgh"><input type="checkbox" data-hmselorg="' + esc(g.id) + '"' + (all ? ' checked' : '') +
        ' aria-label="' + esc(g.org ? 'Select the properties of ' + g.org.name : 'Select the properties with no portfolio') + '">' +
        '<button type="button" class="btn kx" data-hmfoldorg="' + esc(g.id) + '" aria-label="' + (f ? 'Expand' : 'Collapse') + '">' + K.chevron(f ? 'right' : 'down') + '</button> ' +
        (g.org ? VekraSites.orgMark(g.org) + ' <button type="button" class="btn klink" data-org="' + esc(g.org.id) + '">' + esc(g.org.name) + '</button>' : '<b>No Portfolio</b>') +
        ' <span class="kmuted">' + g.fams.length + (g.fams.length === 1 ? ' property' : ' properties') + '</span></div>' +
        (f ? '' : '<div class="hm-grid">' + g.fams.map(function (fam) { return cardHtml(fam, searching); }).join('') + '</div>') + '</section>';
    }).join('');
  }
  // The list: the property table, competitors under their owner, folding as the cards do.
  function listHtml(list) {
    if (SI()) {
      var rows2 = [], owner = {}, fo2 = {};
      folded().forEach(function (k) { fo2[k] = true; });
      list.forEach(function (fam) { rows2.push(fam.site); fam.comps.forEach(function (c) { rows2.push(c); owner[site(c.host)] = fam.host; }); });
      return '<div id="hm-table">' + VekraSites.propertyTable({ id: 'home', rows: rows2, schedules: sched.ans || undefined, org: VekraSites.orgList().length > 0,
        under: function (x) { return owner[site(x.host)] || ''; }, folded: fo2, file: 'vekra-properties' }) + '</div>';
    }
    return listPlain(list);
  }
  function listPlain(list) {
    var rows = [];
    var fo = folded();
    list.forEach(function (fam) {
      rows.push({ fam: fam, s: fam.site, sub: false });
      if (fo.indexOf(fam.host) < 0) fam.comps.forEach(function (c) { rows.push({ fam: fam, s: c, sub: true }); });
    });
    var withOrg = SI() && VekraSites.orgList().length;
    return '<table class="ktable hm-list" id="home"><thead><tr><th>Property</th>' + (withOrg ? '<th>Portfolio</th>' : '') + '<th>Latest Crawl</th><th>Status</th><th>Next Crawl</th><th>URLs</th><th>Flags</th></tr></thead><tbody>' +
      rows.map(function (r) {
        var k = site(r.s.host), c = latest(r.s), sc = scheduleOf(k);
        var fold = !r.sub && r.fam.comps.length ? '<button type="button" class="btn kx" data-hmfold="' + esc(k) + '" aria-label="' + (fo.indexOf(k) >= 0 ? 'Expand' : 'Collapse') + '">' + K.chevron(fo.indexOf(k) >= 0 ? 'right' : 'down') + '</button>' : '';
        return '<tr class="krowlink' + (r.sub ? ' ksubrow' : '') + '" data-hmhost="' + esc(k) + '"' + (r.sub ? ' title="' + esc(k + ': a competitor of ' + r.fam.host) + '"' : '') + '><td>' + fold + (r.sub ? '↳ ' : '') + icon(k) + ' <b>' + esc(k) + '</b>' +
          (!r.sub && SI() ? VekraSites.pinMark(k) : '') + '</td>' + (withOrg ? '<td>' + esc(orgPathOf(k) || 'No Portfolio') + '</td>' : '') + '<td>' + esc(c ? K.crawlDate(c) : 'No Crawl Yet') + '</td><td>' + esc(c ? K.crawlState(c) : '') + '</td><td>' +
          esc(!sched.ans ? 'Reading Schedules' : sc && sc.next ? nextSay(sc) : 'Not Scheduled') + '</td><td' + (c ? K.liveUrlsMark(c) : '') + '>' + esc(c ? nf(K.crawlUrls(c)) : '') + '</td><td>' + esc(c ? (K.flagsNotRun(c) ? K.flagsNotRun(c).text : nf(c.findings)) : '') + '</td></tr>';
      }).join('') + '</tbody></table>';
  }
  function selectionBar() {
    if (!sel.hosts.length) return '';
    var n = sel.hosts.length;
    var say = sel.kind === 'comps' ? n + (n === 1 ? ' competitor of ' : ' competitors of ') + sel.of + ' selected' : n + (n === 1 ? ' property selected' : ' properties selected');
    return '<div class="hm-selbar" id="hm-selbar"><b>' + esc(say) + '</b> <button type="button" class="btn" data-hm="selclear">Clear Selection</button>' +
      '<button type="button" class="btn danger" data-hm="seldelete">Delete Selected (' + n + ')…</button></div>';
  }
  function toggleSel(k, of, on) {
    var kind = of ? 'comps' : 'props';
    if (sel.hosts.length && (sel.kind !== kind || (kind === 'comps' && sel.of !== of))) {
      sel = { kind: kind, of: of || '', hosts: [] };
      K.toast('A selection holds properties, or the competitors of one property: the earlier one is cleared.', 4000);
    }
    sel.kind = kind; sel.of = of || '';
    sel.hosts = sel.hosts.filter(function (h) { return h !== k; });
    if (on) sel.hosts.push(k);
  }
  function keepSelection() {
    var present = allSites().map(function (s) { return site(s.host); });
    sel.hosts = sel.hosts.filter(function (h) { return present.indexOf(h) >= 0; });
  }
  function firstRun() {
    var h = '<div class="kstate hm-first"><h3>No Crawls Yet</h3><p>Crawl a site from this computer, or import a crawl you already have from Screaming Frog, Sitebulb or SiteOne. The crawls stay on this computer.</p>' +
      '<button type="button" class="btn go" data-hm="new">New Crawl…</button> <button type="button" class="btn" data-first="import">Import a Crawl…</button>';
    return h + needBoxes() + '</div>';
  }
  // The first run's three boxes: the checks counted by what they need, when the check-needs table is there.
  // The core's first-run screen shows them too.
  function needBoxes() {
    var N = K.mod('VekraNeeds') && VekraNeeds.total() ? VekraNeeds.outOfBox() : null;
    if (!N) return '';
    var lib = VekraNeeds.figures().library;
    var box = function (n, label, text, more, info) { return '<div class="hm-need"><b title="' + esc(nf(n) + ' of the ' + nf(lib) + ' checks in the library') + '">' + nf(n) + '</b> ' + esc(label) + (info ? K.info(info) : '') + '<p>' + esc(text) + '</p>' + (more || '') + '</div>'; };
    return '<div class="hm-needs">' + box(N.crawl, 'checks work without an account', 'No sign-up, no key: indexability, redirects, links, content, images, security and structured data, from the crawl alone.') +
      box(N.setting, 'more with a setting', 'JavaScript rendering, Lighthouse and external links: choose them when you start a crawl.', '', 'hmChkSetting') +
      box(N.connect, 'more with a connection', 'Google Search Console, Google Analytics 4, Bing Webmaster Tools and others, each optional.',
        '<button type="button" class="btn" data-first="connections">Connections…</button>', 'hmChkConn') + '</div>';
  }
  function liveRows() {
    return (App.lives || []).map(function (r, i) {
      var fig = typeof liveFigures === 'function' ? liveFigures(r) : { line: '', width: 0 };
      var m = /^([\d,]+ \/ [\d,]+)(.*)$/.exec(fig.line || '');
      var sfx = i ? '-' + i : '';
      var tag = typeof liveTag === 'function' ? liveTag(r) : { text: K.liveState(r), tone: 'live' };
      var w = typeof liveWait === 'function' ? liveWait(r) : null;
      return '<div class="hm-live"><i class="hm-pulse"></i> <b>' + esc(liveName(r)) + '</b> <span id="hm-phase' + sfx + '">' + K.tag(tag.text, tag.tone) + '</span>' + K.info('hmLive') +
        '<div id="hm-num' + sfx + '">' + (m ? '<b>' + esc(m[1]) + '</b>' + esc(m[2]) : esc(fig.line || '')) + '</div><div class="kbar"><i id="hm-bar' + sfx + '" style="width:' + Math.round(fig.width || 0) + '%"></i></div>' +
        '<div id="hm-wait' + sfx + '"' + (w ? '' : ' hidden') + '>' + esc(w ? w.text : '') + '</div><button type="button" class="btn" data-hmlive="' + i + '">Open</button></div>';
    }).join('');
  }
  function tick() {
    if (!shown()) { clearInterval(timer); timer = null; return; }
    (App.lives || []).forEach(function (r, i) {
      var sfx = i ? '-' + i : '';
      var fig = typeof liveFigures === 'function' ? liveFigures(r) : null;
      var n = document.getElementById('hm-num' + sfx), b = document.getElementById('hm-bar' + sfx), w = document.getElementById('hm-wait' + sfx), ph = document.getElementById('hm-phase' + sfx);
      if (fig && n) { var m = /^([\d,]+ \/ [\d,]+)(.*)$/.exec(fig.line || ''); n.innerHTML = m ? '<b>' + esc(m[1]) + '</b>' + esc(m[2]) : esc(fig.line || ''); }
      if (fig && b) b.style.width = Math.round(fig.width || 0) + '%';
      if (w && typeof liveWait === 'function') { var x = liveWait(r); w.hidden = !x; w.textContent = x ? x.text : ''; }
      if (ph && typeof liveTag === 'function') { var t = liveTag(r); ph.innerHTML = K.tag(t.text, t.tone); }
    });
    tickCards();
    readSchedules();
    // A crawl the list says runs outside this window: the slots are read every few seconds, so its end
    // there (another window, a schedule, the command line) shows here within that time.
    ticks++;
    var Q = K.mod('VekraQueue');
    if (Q && ticks % SLOTS_TICKS === 0 && !slotsAsked && runsElsewhere()) {
      slotsAsked = true;
      Promise.resolve(Q.refreshSlots()).then(function () {
        slotsAsked = false;
        if (K.mod('VekraProgress') && VekraProgress.resync) VekraProgress.resync();
      }, function () { slotsAsked = false; });
    }
  }
  function runsElsewhere() {
    return (App.sites || []).some(function (s) { return ((s && s.crawls) || []).some(function (c) { return c && (c.state === 'running' || c.state === 'saving') && !K.liveCrawl(c); }); });
  }
  function draw() {
    var st = document.getElementById('studio');
    if (!st) return;
    // Before the first crawl the core draws its first-run screen.
    if (App.loaded && !properties().length && !(App.lives || []).length) { drawAll(); return; }
    st.className = 'one';
    st.hidden = false;
    readSchedules();
    var props = properties();
    var f = filt();
    var v = view();
    var h = '<div class="home"><div class="khead"><h2>Home</h2>' + (props.length ? '<div class="kh-a">' + K.seg([['cards', 'Cards'], ['list', 'List']], v, 'hmview') + '</div>' : '') + '</div>';
    if (K.ls('vekra-info-seen') !== '1') {
      h += '<div class="kbanner hm-info" id="hm-info"><b>Vekra\'s results are automated analysis, for information.</b> You decide what to change on your sites: review each suggestion with what you know of the business behind them. <button type="button" class="btn" data-hm="infoseen">Got It</button></div>';
    }
    h += liveRows();
    var sr = scheduledRows();
    h += sr.map(function (r, i) {
      return '<div class="hm-sched" data-hmsched="' + i + '">' + K.tag(r.tag, r.kind === 'waiting' ? 'warn' : r.kind === 'running' ? 'live' : '') + ' <b>' + esc(r.host) + '</b>' + (SCHED_INFO[r.kind] ? K.info(SCHED_INFO[r.kind]) : '') + ' <span>' + esc(r.line) + '</span>' +
        (r.kind === 'running' ? (r.s ? '<button type="button" class="btn" data-hmsact="stop:' + i + '">Stop</button>' : '') : '<button type="button" class="btn" data-hmsact="postpone:' + i + '">Postpone…</button>') +
        '<button type="button" class="btn kmore" data-hmsact="menu:' + i + '" aria-label="More">⋯</button></div>';
    }).join('');
    var Q = K.mod('VekraQueue');
    if (Q) h += Q.card();
    if (props.length) {
      keepSelection();
      liveCards = {};
      var fams = families();
      var comps = fams.reduce(function (n, fam) { return n + fam.comps.length; }, 0);
      var sc = schedules();
      var active = sc.filter(function (s) { return s.on !== false; }).length;
      var nextOne = sc.filter(function (s) { return s.on !== false && crawlKind(s) && Number(s.next) > now(); }).sort(function (a, b) { return a.next - b.next; })[0];
      var crawls = allSites().reduce(function (n, s) { return n + (s.crawls || []).length; }, 0);
      var orgs = SI() ? VekraSites.orgList() : [];
      var nf0 = SI() ? fams.filter(function (fam) { return VekraSites.notFinished(fam.site); }) : [];
      h += '<div class="kstrip hm-strip"><div><b>' + props.length + '</b> ' + (props.length === 1 ? 'Property' : 'Properties') + K.info('stProperties') + '</div>' +
        (comps ? '<div><b>' + comps + '</b> ' + (comps === 1 ? 'Competitor' : 'Competitors') + K.info('stCompetitors') + '</div>' : '') +
        (orgs.length ? '<div data-hm="org"><b>' + orgs.length + '</b> ' + (orgs.length === 1 ? 'Portfolio' : 'Portfolios') + K.info('stPortfolios') + '</div>' : '') +
        '<div><b>' + nf(crawls) + '</b> ' + (crawls === 1 ? 'Crawl' : 'Crawls') + K.info('stCrawls') + '</div>' +
        '<div data-hm="calendar">' + (sched.ans ? '<b>' + active + '</b> Active Schedules' : '<b title="Reading the schedules on this computer">Reading</b> Active Schedules') + K.info('stSchedules') + '</div>' +
        (nextOne ? '<div data-hm="calendar" title="' + esc(site(nextOne.host) + ': ' + K.every(nextOne)) + '"><b>' + esc(K.dt(nextOne.next)) + '</b> Next Crawl · ' + esc(site(nextOne.host)) + K.info('stNext') + '</div>' : '') +
        // No system scheduler: the schedules run only while this window is open, and the strip says so.
        (active && noScheduler() ? '<div class="warn" data-hm="calendar" id="hm-nosched" title="' + esc(VekraSchedule.trouble(sched.ans)) + '">' + esc('Schedules Run Only While Vekra Is Open') + '</div>' : '') +
        (nf0.length ? '<div class="warn" data-hm="notfinished" title="' + esc(nf0.slice(0, 8).map(function (fam) { return fam.host + ': ' + latest(fam.site).state; }).join('\n') + (nf0.length > 8 ? '\nand ' + (nf0.length - 8) + ' more' : '')) + '"><b>' +
          nf0.length + '</b> ' + (nf0.length === 1 ? 'Crawl Not Finished' : 'Crawls Not Finished') + K.info('stNotFinished') + '</div>' : '') + '</div>';
      var list = sortFams(filterFams(fams, f), f.sort);
      var searching = !!f.q.trim();
      if (props.length > 1) {
        var allFolded = list.length && list.every(function (fam) { return folded().indexOf(fam.host) >= 0; });
        var allSel = list.length && list.every(function (fam) { return checked(fam.host, ''); });
        h += '<div class="hm-bar">' + (v === 'cards' ? '<input type="checkbox" id="hm-selall"' + (allSel ? ' checked' : '') + ' aria-label="Select every property shown"> ' : '') +
          '<input type="search" id="hm-q" placeholder="Search properties and portfolios" value="' + esc(f.q) + '"> <kbd>/</kbd>' +
          ' <button type="button" class="btn" data-hm="foldall">' + (allFolded ? 'Expand All' : 'Collapse All') + '</button>' +
          (list.length < fams.length ? ' <span class="hm-count">' + list.length + ' / ' + fams.length + ' properties</span>' : '') +
          (notFin ? ' ' + K.tag('Crawls Not Finished', 'warn') + ' <button type="button" class="btn" data-hm="showall">Show All</button>' : '') +
          (orgs.length ? ' <label>Portfolio <select id="hm-folder"><option value="">All</option>' + orgs.map(function (o) {
            return '<option value="' + esc(o.id) + '"' + (f.folder === o.id ? ' selected' : '') + '>' + esc(VekraSites.orgPath(o)) + '</option>';
          }).join('') + '<option value="-"' + (f.folder === '-' ? ' selected' : '') + '>No Portfolio</option></select></label>' : '') +
          (v === 'cards' ? ' <label>Sort By <select id="hm-sort">' + SORTS.map(function (s) { return '<option value="' + s[0] + '"' + (s[0] === f.sort ? ' selected' : '') + '>' + esc(s[1]) + '</option>'; }).join('') + '</select></label>' : '') + '</div>';
      }
      h += selectionBar();
      if (!list.length) h += '<div class="kstate"><h3>No Property Matches</h3><p>No property has that name or portfolio.</p><button type="button" class="btn" data-hm="showall">Show All</button></div>';
      else if (v === 'list') h += listHtml(list);
      else if (f.sort === 'org' && orgs.length) h += groupedCards(list, searching);
      else h += '<div class="hm-grid" id="hm-grid">' + list.map(function (fam) { return cardHtml(fam, searching); }).join('') + '</div>';
    } else if (App.loaded) h += firstRun();
    else h += '<p class="kbusy">Reading the crawls on this computer</p>';
    st.innerHTML = h + '</div>';
    if (Q) Q.wireCard(st);
    wire(st, sr);
    if (!timer) timer = setInterval(tick, 1000);
    drawStatus();
    setButtons();
  }
  function wire(st, sr) {
    st.onclick = function (ev) {
      var t = ev.target;
      if (t.closest && t.closest('input[type="checkbox"]')) return;
      var b = t.closest && t.closest('[data-hm], [data-hmview], [data-hmfold], [data-hmfoldorg], [data-org], [data-assign], [data-pmore], [data-hmcrawl], [data-hmlive], [data-hmsact], [data-hmstop], [data-hmhost]');
      if (!b) return;
      if (b.hasAttribute('data-pmore')) { if (SI()) VekraSites.rowMenu(b, b.getAttribute('data-id')); return; }
      if (b.hasAttribute('data-hmfoldorg')) {
        var g = b.getAttribute('data-hmfoldorg'), fo = foldedOrgs();
        fo = fo.indexOf(g) >= 0 ? fo.filter(function (x) { return x !== g; }) : fo.concat([g]);
        K.lsSet('vekra-home-folded-orgs', JSON.stringify(fo)); draw(); return;
      }
      if (b.hasAttribute('data-org')) { if (K.mod('VekraShell')) VekraShell.go('org', { org: b.getAttribute('data-org') }); return; }
      if (b.hasAttribute('data-assign')) { if (SI() && VekraSites.assignDialog) VekraSites.assignDialog(b.getAttribute('data-assign'), draw); return; }
      if (b.hasAttribute('data-hmview')) { K.lsSet('vekra-home-view', b.getAttribute('data-hmview')); draw(); return; }
      if (b.hasAttribute('data-hmfold')) {
        var k = b.getAttribute('data-hmfold'), fl = folded();
        fl = fl.indexOf(k) >= 0 ? fl.filter(function (x) { return x !== k; }) : fl.concat([k]);
        K.lsSet('vekra-home-folded', JSON.stringify(fl)); draw(); return;
      }
      if (b.hasAttribute('data-hmcrawl')) { if (K.mod('VekraWizard')) VekraWizard.open({ host: b.getAttribute('data-hmcrawl') }); return; }
      if (b.hasAttribute('data-hmlive')) { var r = (App.lives || [])[Number(b.getAttribute('data-hmlive'))]; if (r) focusLive(r, true); else if (K.mod('VekraShell')) VekraShell.go('overview'); return; }
      if (b.hasAttribute('data-hmstop')) { var s0 = schedules().filter(function (x) { return x.id === b.getAttribute('data-hmstop'); })[0]; if (s0) stopSched(s0); return; }
      if (b.hasAttribute('data-hmsact')) {
        var p = b.getAttribute('data-hmsact').split(':'), row = sr[Number(p[1])];
        if (!row) return;
        if (p[0] === 'stop' && row.s) stopSched(row.s); else if (p[0] === 'postpone') postpone(row.s.id); else schedMenu(row, b);
        return;
      }
      var a = b.getAttribute('data-hm');
      if (a === 'infoseen') { K.lsSet('vekra-info-seen', '1'); var i = document.getElementById('hm-info'); if (i) i.remove(); return; }
      if (a === 'new') { if (K.mod('VekraWizard')) VekraWizard.open({}); else newCrawl(true); return; }
      if (a === 'calendar' && K.mod('VekraShell')) { VekraShell.go('calendar'); return; }
      if (a === 'org' && K.mod('VekraShell')) { VekraShell.go('org', { org: '*' }); return; }
      if (a === 'notfinished') { notFin = true; draw(); return; }
      if (a === 'selclear') { sel = { kind: '', of: '', hosts: [] }; draw(); return; }
      if (a === 'seldelete') {
        if (SI()) VekraSites.deleteProperties(sel.hosts.slice(), sel.kind === 'comps' ? { of: sel.of } : {}, function () { sel = { kind: '', of: '', hosts: [] }; if (shown()) draw(); });
        return;
      }
      if (a === 'showall') { var f = filt(); f.q = ''; f.folder = ''; setFilt(f); notFin = false; draw(); return; }
      if (a === 'foldall') {
        var all = Array.prototype.map.call(st.querySelectorAll('[data-hmfam]'), function (x) { return x.getAttribute('data-hmfam'); });
        if (!all.length) all = properties().map(function (x) { return site(x.host); });
        var allFolded = all.every(function (x) { return folded().indexOf(x) >= 0; });
        K.lsSet('vekra-home-folded', JSON.stringify(allFolded ? [] : all)); draw(); return;
      }
      if (b.hasAttribute('data-hmhost') && !t.closest('button, a, input, select, [data-hmgrip]')) openProperty(b.getAttribute('data-hmhost'));
    };
    var q = st.querySelector('#hm-q');
    if (q) q.addEventListener('input', function () {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(function () {
        var f = filt(); f.q = q.value; setFilt(f); draw();
        var n = document.getElementById('hm-q'); if (n) { n.focus(); n.setSelectionRange(n.value.length, n.value.length); }
      }, 150);
    });
    var so = st.querySelector('#hm-sort');
    if (so) so.addEventListener('change', function () { var f = filt(); f.sort = so.value; setFilt(f); draw(); });
    var fo = st.querySelector('#hm-folder');
    if (fo) fo.addEventListener('change', function () { var f = filt(); f.folder = fo.value; setFilt(f); draw(); });
    st.oncontextmenu = function (ev) {
      var card = ev.target.closest && ev.target.closest('[data-hmfam]');
      if (!card || !SI() || (ev.target.closest && ev.target.closest('input, textarea'))) return;
      ev.preventDefault();
      if (window.getSelection) window.getSelection().removeAllRanges();
      VekraSites.rowMenu(ev, card.getAttribute('data-hmfam'));
    };
    st.onchange = function (ev) {
      var t = ev.target;
      if (t.hasAttribute('data-hmsel')) { toggleSel(t.getAttribute('data-hmsel'), t.getAttribute('data-hmof') || '', t.checked); draw(); return; }
      var many = t.id === 'hm-selall' ? st.querySelectorAll('[data-hmfam]') : t.hasAttribute('data-hmselorg') ? st.querySelectorAll('[data-hmorg="' + t.getAttribute('data-hmselorg') + '"] [data-hmfam]') : null;
      if (!many) return;
      Array.prototype.forEach.call(many, function (c) { toggleSel(c.getAttribute('data-hmfam'), '', t.checked); });
      draw();
    };
    wireDrag(st);
    var tb = st.querySelector('#hm-table');
    if (tb && SI()) {
      VekraSites.wireProperties(tb, draw);
      tb.addEventListener('click', function (ev) {
        var f = ev.target.closest && ev.target.closest('[data-pfold]');
        if (!f) return;
        ev.stopPropagation();
        var k = f.getAttribute('data-pfold'), fl = folded();
        fl = fl.indexOf(k) >= 0 ? fl.filter(function (x) { return x !== k; }) : fl.concat([k]);
        K.lsSet('vekra-home-folded', JSON.stringify(fl)); draw();
      }, true);
    }
  }
  // Reordering by drag: the grip captures the pointer; the family moves before
  // or after the one under it; on release the new order is kept as the user's.
  function wireDrag(st) {
    st.onpointerdown = function (ev) {
      var grip = ev.target.closest && ev.target.closest('[data-hmgrip]');
      if (!grip || ev.button !== 0) return;
      var card = grip.closest('[data-hmfam]');
      var grid = card && card.parentNode;
      if (!card || !grid) return;
      ev.preventDefault();
      card.classList.add('dragging');
      var before = Array.prototype.map.call(grid.children, function (c) { return c.getAttribute('data-hmfam'); }).join(' ');
      var scroller = st;
      function columns() { var cs = getComputedStyle(grid).gridTemplateColumns; return cs ? cs.split(' ').filter(Boolean).length : 1; }
      function move(e) {
        var r = scroller.getBoundingClientRect();
        if (e.clientY - r.top < 60) scroller.scrollTop -= 18; else if (r.bottom - e.clientY < 60) scroller.scrollTop += 18;
        var at = document.elementFromPoint(e.clientX, e.clientY);
        var over = at && at.closest && at.closest('[data-hmfam]');
        if (!over || over === card || over.parentNode !== grid) return;
        var b = over.getBoundingClientRect();
        var after = columns() > 1 ? e.clientX > b.left + b.width / 2 : e.clientY > b.top + b.height / 2;
        grid.insertBefore(card, after ? over.nextSibling : over);
      }
      function up() {
        document.removeEventListener('pointermove', move, true);
        document.removeEventListener('pointerup', up, true);
        document.removeEventListener('pointercancel', up, true);
        card.classList.remove('dragging');
        var hosts = Array.prototype.map.call(st.querySelectorAll('[data-hmfam]'), function (c) { return c.getAttribute('data-hmfam'); });
        if (Array.prototype.map.call(grid.children, function (c) { return c.getAttribute('data-hmfam'); }).join(' ') === before) return;
        var old = SI() ? VekraSites.order() : [];
        var order = hosts.concat(old.filter(function (h) { return hosts.indexOf(h) < 0; }));
        if (SI()) VekraSites.setOrder(order);
        var f = filt(); f.sort = 'mine'; setFilt(f);
        K.toast('Your order is kept. Sort By, My Order shows it.', 4000);
        draw();
      }
      // Moving the card in the page ends a pointer capture, so the page listens.
      document.addEventListener('pointermove', move, true);
      document.addEventListener('pointerup', up, true);
      document.addEventListener('pointercancel', up, true);
    };
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('keydown', function (ev) {
      if (!shown()) return;
      var t = ev.target;
      if (ev.key === '/' && !ev.metaKey && !ev.ctrlKey && !ev.altKey && !(t && /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) {
        var q = document.getElementById('hm-q'); if (q) { ev.preventDefault(); q.focus(); q.select(); }
      } else if (ev.key === 'Escape' && t && t.id === 'hm-q' && t.value) { t.value = ''; var f = filt(); f.q = ''; setFilt(f); draw(); }
    });
    // A schedule changed elsewhere: the answer it carries is the list, so it replaces the cache without a
    // second read; an announcement without one makes the next drawing read the list.
    if (typeof window !== 'undefined' && window.addEventListener) window.addEventListener('vekra-schedules', function (ev) {
      var ans = ev && ev.detail;
      if (ans && ans.schedules && !sched.busy) { sched.ans = ans; sched.at = Date.now(); sched.error = ''; } else forget();
      if (shown()) draw();
    });
  }
  return { draw: draw, needBoxes: needBoxes, postpone: postpone, act: act, forget: forget, scheduledRows: scheduledRows, postponeChoices: postponeChoices, schedules: function () { return sched.ans; },
    readSchedules: readSchedules };
})();
K.provide('VekraHome', VekraHome);
