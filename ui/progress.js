'use strict';
// In Progress: every crawl of this window, the job running here and the crawls
// running elsewhere; how a running crawl is paused, stopped, moved on or saved
// for later (the Stop dialog and VekraSaved). Every signal goes through the
// shell's signal_job; Pause, Resume and the Stop dialog's move-on choices show
// only where the shell takes those signals.

var VekraProgress = (function () {
  var SCHEDULE_EVERY = 30000;
  var sched = { at: 0, ans: null, busy: false, error: '' };
  var timer = null, sig = '';

  function esc(v) { return K.esc(v); }
  function nf(x) { return Number(x || 0).toLocaleString('en-US'); }
  function toast(text, ms, action) { K.toast(text, ms, action); }
  function taken(action) { return typeof signalTaken === 'function' ? signalTaken(action) : action === 'stop' || action === 'later'; }
  function shellOs() { return typeof shellPlatform === 'function' ? shellPlatform() : 'mac'; }
  function host(r) { return typeof liveName === 'function' ? liveName(r) : ''; }
  function crawling(r) { return !r.phase || r.phase === 'Crawling'; }
  function redraw() {
    if (typeof setButtons === 'function') setButtons();
    if (typeof drawStatus === 'function') drawStatus();
    if (typeof window.drawLive === 'function') window.drawLive(true);
    if (shown()) draw();
  }
  function shown() { return typeof App !== 'undefined' && App.section === 'progress'; }
  function unpause(r) {
    if (!r.paused) return;
    r.pausedMs = (r.pausedMs || 0) + (Date.now() - r.pauseStart);
    r.paused = false;
    r.lineAt = Date.now();
  }

  // ---- pause, resume and stop
  function pause(r) {
    if (!r || r.ended || !crawling(r) || r.stopping) return Promise.resolve(false);
    var resuming = !!r.paused;
    return engine[resuming ? 'resume' : 'pause'](r.job).then(function () {
      if (resuming) unpause(r);
      else { r.paused = true; r.pauseStart = Date.now(); }
      redraw();
      return true;
    }, function (err) { toast(lastLine(err), 6000); return false; });
  }
  function stopNow(r) {
    if (!r || r.ended) return Promise.resolve(false);
    unpause(r);
    r.stopping = true;
    r.stops = (r.stops || 0) + 1;
    redraw();
    return engine.stop(r.job).then(function () { return true; }, function (err) { toast(lastLine(err), 6000); return false; });
  }
  function phaseWord(r) { return typeof livePhaseWord === 'function' ? livePhaseWord(r) : r.phase || 'Crawling'; }
  // The choices of the Stop dialog for a record on this platform.
  function choices(r) {
    var out = [];
    var inCrawl = crawling(r);
    var pw = phaseWord(r);
    var next = taken('next');
    if (inCrawl && next && !r.files && !r.sample && !(r.sections && r.sections.length) && !r.list && !r.movedOn) {
      out.push({ key: 'moveon', label: 'Move on to the XML Sitemaps', text: 'Stop following links. The XML Sitemaps are read and the URLs they list that no link reached are fetched, then the other steps and the checks run. The URLs left in the queue stay for Resume.' });
    }
    if (inCrawl && next && r.files && !r.resSkipped) {
      out.push({ key: 'skipres', label: 'Skip the remaining resources', text: 'Every page is fetched. The images, CSS, JavaScript and PDFs still queued are not fetched; the other steps and the checks run as planned.' });
    }
    if (r.phase === 'Rendering' && next) out.push({ key: 'skipstep', label: 'Skip ' + pw, text: 'This step ends now; the next steps and the checks run as planned.' });
    if (taken('later') && shellOs() !== 'windows' && VekraSaved.pausable(r)) {
      out.push({ key: 'later', label: 'Pause and resume later', text: 'No more requests and no checks now. Everything fetched is saved, so you can quit Vekra or install an update; Resume continues where it stopped, then runs the checks.' });
    }
    out.push(inCrawl ? { key: 'stop', label: 'Stop and run the checks', text: 'No more requests. The checks run on the ' + nf(r.fetched) + ' URLs fetched; the steps after the crawl are left out. Resume can fetch the rest later.' }
      : { key: 'stop', label: 'Stop and keep what was done', text: 'This step ends and the steps left are not run; the checks run on what is stored.' });
    out.push({ key: 'delete', label: 'Stop and delete this crawl', text: 'Everything ends and the crawl goes to the Trash, where Put Back restores it.', bad: true });
    return out;
  }
  function sendNext(r, toastText, ms, mark) {
    if (mark) r[mark] = true;
    unpause(r);
    engine.next(r.job).then(function () { toast(toastText, ms); redraw(); }, function (err) { if (mark) r[mark] = false; toast(lastLine(err), 6000); });
  }
  function stopAndDelete(r) {
    engine.confirm('Stop this crawl and move it to the Trash? Put Back in the Trash restores it.', 'Stop and delete').then(function (yes) {
      if (!yes || r.ended && !r.run) return;
      if (!r.run) { toast('This crawl has not started writing yet: Stop it, then delete it from its row.', 7000); return; }
      stopNow(r).then(function () { return engine.stop(r.job).catch(function () { /* it may be ending */ }); });
      var wait = setInterval(function () {
        if (!r.ended) return;
        clearInterval(wait);
        engine.store('crawldelete', 'delete', r.run, '').then(function (ans) {
          if (!ans || !ans.ok) toast((ans && ans.error) || 'The crawl could not be deleted.', 6000);
          else toast('The crawl is in the Trash.', 5000);
        }, function (err) { toast(lastLine(err), 6000); }).then(function () {
          return loadSites().then(function () {
            if (!App.live && K.mod('VekraShell') && VekraShell.go) VekraShell.go('home'); else drawAll();
          });
        });
      }, 500);
    });
  }
  function ask(r) {
    if (!r || r.ended) return;
    if (r.stopping) { stopNow(r); return; }
    var h = host(r);
    var title = crawling(r) ? 'Stop crawling ' + h + '?' : 'Stop ' + phaseWord(r).toLowerCase() + '?';
    var list = choices(r);
    var body = '<div class="stopchoices">' + list.map(function (c) {
      return '<button type="button" class="btn stopc' + (c.bad ? ' danger' : '') + '" data-stop="' + c.key + '"><b>' + esc(c.label) + '</b><span>' + esc(c.text) + '</span></button>';
    }).join('') + '</div>';
    var dlg = K.dialog({ title: title, body: body, wide: true,
      actions: '<button type="button" class="btn go" data-kclose>' + (crawling(r) ? 'Keep crawling' : 'Keep going') + '</button>' });
    dlg.el.id = 'stopdlg';
    dlg.el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-stop]');
      if (!b) return;
      dlg.close();
      if (r.ended) return;
      var k = b.getAttribute('data-stop');
      if (k === 'moveon') sendNext(r, 'Moving on: links are no longer followed. Reading the XML Sitemaps next.', 6000, 'movedOn');
      else if (k === 'skipres') sendNext(r, 'Skipping the remaining resources. The next steps start now.', 6000, 'resSkipped');
      else if (k === 'skipstep') sendNext(r, 'Skipping ' + phaseWord(r) + '. The next step starts now.', 5000, null);
      else if (k === 'later') VekraSaved.pauseForLater(r).then(function (ok) { if (ok) toast('Pausing: Vekra saves what was fetched. Resume continues it, then runs the checks.', 7000); });
      else if (k === 'stop') stopNow(r);
      else if (k === 'delete') stopAndDelete(r);
    });
  }

  // ---- the rows
  function humanOpen(r) { return K.mod('VekraAccess') && VekraAccess.humanOf ? !!VekraAccess.humanOf((r.log || []).slice(-400)) : false; }
  function items() {
    var rows = [];
    var lives = App.lives || [];
    lives.forEach(function (r, i) {
      var tag = typeof liveTag === 'function' ? liveTag(r) : { text: 'In Progress', tone: 'live' };
      var human = humanOpen(r);
      if (human) tag = { text: 'Waiting', tone: 'warn' };
      var onScreen = r === App.live && lives.length > 1;
      var menu = [{ label: 'Open the Crawl', action: 'live:' + i }];
      if (crawling(r) && !r.stopping) {
        if (taken('pause') && taken('resume')) menu.push({ label: r.paused ? 'Resume' : 'Pause', action: 'pause:' + i });
        if (r.run) menu.push({ label: 'Resume With Changes…', action: 'ropts:' + i });
      }
      menu.push({ label: 'Stop…', action: 'stop:' + i });
      if (r.run) menu.push({ label: 'Share Progress…', action: 'share:' + i });
      rows.push({ kind: r.kind === 'resume' ? 'Resumed Crawl' : r.sample ? 'Sample Crawl' : 'Crawl', tag: tag.text, tone: tag.tone, host: host(r), live: r, index: i,
        what: human ? host(r) + ' shows a human verification. Solve it in the Chrome window, then the crawl continues.' : r.stopping ? 'Stopping and saving what it fetched'
          : r.paused ? 'Paused: Resume goes on' : r.phase || 'Crawling',
        act: 'live:' + i, label: 'Open the Crawl', primary: !onScreen, note: onScreen ? 'On screen now' : '', menu: menu });
    });
    if (App.busy && App.busyKind) {
      rows.push({ kind: App.busyKind === 'recheck' ? 'Run the Checks' : 'Working', tag: 'In Progress', tone: 'live', host: runHost(App.busyRun).replace(/^www\./, ''),
        what: App.busyKind === 'recheck' ? 'The checks of this crawl' : 'Vekra is working on this crawl', act: 'run:' + (App.busyRun || ''), label: 'Open the Crawl', primary: !App.live, menu: [] });
    }
    var seen = {};
    rows.forEach(function (x) { if (x.live && x.live.run) seen[x.live.run] = 1; if (x.host) seen['h:' + x.host] = 1; });
    (App.sites || []).forEach(function (s) {
      ((s && s.crawls) || []).forEach(function (c) {
        if (!c || (c.state !== 'running' && c.state !== 'saving') || seen[c.run] || c.run === App.busyRun) return;
        var h = String(c.host || s.host || '').replace(/^www\./, '');
        if (seen['h:' + h]) return;
        seen[c.run] = 1; seen['h:' + h] = 1;
        var saving = c.state === 'saving';
        rows.push({ kind: saving ? 'Saving' : 'Background Crawl', tag: saving ? 'Saving' : 'In Progress', tone: saving ? 'warn' : 'live', host: h,
          what: saving ? 'Writing what it fetched; it shows as Saving until it is done' : 'Started outside this window (by an AI assistant or from the command line); it runs on with the window closed',
          more: K.crawlName(c), act: 'run:' + c.run, label: 'Open the Crawl', primary: false, menu: [{ label: 'Open the Crawl', action: 'run:' + c.run }] });
      });
    });
    return rows;
  }
  function count() { return items().length; }
  function rowHtml(x) {
    var fig = x.live && typeof liveFigures === 'function' ? liveFigures(x.live) : null;
    var line = fig ? fig.line : '';
    var big = '', rest = line;
    var m = /^([\d,]+ \/ [\d,]+)(.*)$/.exec(line);
    if (m) { big = m[1]; rest = m[2]; }
    var wait = x.live && typeof liveWait === 'function' ? liveWait(x.live) : null;
    var btns = '';
    if (x.live && crawling(x.live) && !x.live.stopping && taken('pause') && taken('resume')) btns += '<button type="button" class="btn" data-pg="pause:' + x.index + '">' + (x.live.paused ? 'Resume' : 'Pause') + '</button>';
    if (x.live) btns += '<button type="button" class="btn" data-pg="stop:' + x.index + '">Stop…</button>';
    return '<div class="pgrow" data-row="' + esc(x.act) + '"><div class="pg-h"><span class="pg-kind">' + esc(x.kind) + '</span> <b>' + esc(x.host) + '</b> ' +
      K.tag(x.tag, x.tone) + (x.note ? ' <span class="pg-note">' + esc(x.note) + '</span>' : '') + '</div>' +
      '<div class="pg-what">' + esc(x.what) + (x.more ? ' · ' + esc(x.more) : '') + '</div>' +
      (fig ? '<div class="pg-fig" data-pgfig="' + x.index + '"><span class="pg-big">' + esc(big) + '</span>' + esc(rest) + '</div><div class="kbar"><i style="width:' + Math.round(fig.width) + '%"></i></div>' : '') +
      (x.live ? '<div class="pg-wait" data-pgwait="' + x.index + '"' + (wait ? '' : ' hidden') + '>' + esc(wait ? wait.text : '') + '</div>' : '') +
      '<div class="pg-a"><button type="button" class="btn' + (x.primary ? ' go' : '') + '" data-pg="' + esc(x.act) + '">' + esc(x.label) + '</button>' + btns +
      (x.menu && x.menu.length ? '<button type="button" class="btn kmore" data-pgmenu="' + esc(x.act) + '" aria-label="More">⋯</button>' : '') + '</div></div>';
  }
  function signature(rows) {
    return JSON.stringify(rows.map(function (x) { return [x.kind, x.tag, x.host, x.what, x.more, x.live ? [x.live.paused, x.live.stopping, x.live.phase] : 0]; })) +
      '|' + (App.lives || []).length + '|' + (App.live ? (App.lives || []).indexOf(App.live) : -1) + '|' + (sched.ans ? 1 : 0) + sched.error;
  }
  function readSchedules() {
    if (sched.busy || Date.now() - sched.at < SCHEDULE_EVERY || typeof engine === 'undefined') return;
    sched.busy = true;
    engine.store('schedule', 'get', '', '').then(function (ans) { sched.ans = ans || {}; sched.error = ''; }, function (err) { sched.error = lastLine(err); })
      .then(function () { sched.busy = false; sched.at = Date.now(); if (shown()) draw(); });
  }
  function comingUp() {
    if (sched.error) return '<p class="knone">The schedules cannot be read now: ' + esc(sched.error) + '</p>';
    if (!sched.ans) return '<p class="kbusy">Reading the schedules on this computer</p>';
    var list = ((sched.ans.schedules || []).filter(function (s) { return s && s.enabled !== false && s.next; })).slice(0, 6);
    if (!list.length) return '<p class="knone">No schedule is enabled. A schedule crawls a property on its own, at the time you set.</p><button type="button" class="btn" data-pg="calendar">Schedule</button>';
    return '<ul class="pg-next">' + list.map(function (s) { return '<li>' + esc(K.dt(s.next)) + ' · <b>' + esc(s.host || '') + '</b></li>'; }).join('') + '</ul>';
  }
  function draw() {
    var g = document.getElementById('studio') || document.getElementById('grid');
    if (!g) return;
    readSchedules();
    var rows = items();
    sig = signature(rows);
    var working = rows.length;
    var canSave = (App.lives || []).some(VekraSaved.pausable) && taken('later');
    var saved = VekraSaved.crawls().filter(function (c) { return !K.liveCrawl(c); }).length;
    var head = '<div class="khead"><h2>In Progress</h2><p>What Vekra is doing now, what waits its turn and what is scheduled next.</p><div class="kh-a">' +
      (canSave ? '<button type="button" class="btn" data-pg="saveall" title="Saves what each crawl fetched and leaves its checks for later. You can then quit Vekra or install an update.">Pause and Save All</button>' : '') +
      (saved ? '<button type="button" class="btn go" data-pg="resumesaved">Resume Saved Crawls</button>' : '') + '</div></div>';
    var strip = '<div class="kstrip"><div><b>' + working + '</b> ' + (working === 1 ? 'Task Running Now' : 'Tasks Running Now') + '</div></div>';
    var card = rows.length ? rows.map(rowHtml).join('') : '<div class="kstate"><h3>Nothing Running Now</h3><p>A crawl, an audit, the checks or a scheduled crawl shows here while it runs, with its progress and the button that opens it.</p><button type="button" class="btn" data-pg="new">New Crawl…</button></div>';
    g.innerHTML = '<div class="progress">' + head + strip + '<section class="kcard"><h3>Running Now</h3>' + card + '</section><section class="kcard"><h3>Coming Up</h3>' + comingUp() + '</section></div>';
    if (!timer) timer = setInterval(everySecond, 1000);
  }
  function everySecond() {
    if (!shown()) { clearInterval(timer); timer = null; return; }
    (App.lives || []).forEach(function (r, i) {
      var f = document.querySelector('[data-pgfig="' + i + '"]');
      if (f && typeof liveFigures === 'function') {
        var line = liveFigures(r).line, m = /^([\d,]+ \/ [\d,]+)(.*)$/.exec(line);
        f.innerHTML = m ? '<span class="pg-big">' + esc(m[1]) + '</span>' + esc(m[2]) : esc(line);
      }
      var w = document.querySelector('[data-pgwait="' + i + '"]');
      if (w && typeof liveWait === 'function') { var x = liveWait(r); w.hidden = !x; w.textContent = x ? x.text : ''; }
    });
    readSchedules();
    if (new Date().getSeconds() % 2 === 0 && signature(items()) !== sig) draw();
  }
  function act(a, ev) {
    var p = String(a).split(':');
    var r = (App.lives || [])[Number(p[1])];
    switch (p[0]) {
      case 'saveall': VekraSaved.saveAll(); break;
      case 'resumesaved': VekraSaved.resumeAll(); break;
      case 'live': if (r) focusLive(r, true); else draw(); break;
      case 'pause': if (r) pause(r); else draw(); break;
      case 'stop': if (r) ask(r); else draw(); break;
      case 'ropts': if (r && K.mod('VekraResumeOpts')) VekraResumeOpts.open(r.run, {}); break;
      case 'share': if (r && K.mod('VekraFollow')) VekraFollow.open(r.run); break;
      case 'new': newCrawl(true); break;
      case 'calendar': case 'home': case 'audit': if (K.mod('VekraShell')) VekraShell.go(p[0]); break;
      case 'run': case 'busy':
        browseAway();
        if (p.slice(1).join(':') && App.run !== p.slice(1).join(':') && typeof loadCrawl === 'function') loadCrawl(p.slice(1).join(':'));
        if (K.mod('VekraShell')) VekraShell.go('overview');
        break;
      default: break;
    }
    return ev;
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var t = ev.target.closest && ev.target.closest('[data-pg], [data-pgmenu]');
      if (!t || !t.closest('#studio, #grid')) return;
      if (t.hasAttribute('data-pgmenu')) {
        var row = items().filter(function (x) { return x.act === t.getAttribute('data-pgmenu'); })[0];
        if (row) K.menu(t, row.host, row.menu.map(function (m) { return { l: m.label, fn: function () { act(m.action); } }; }));
        return;
      }
      act(t.getAttribute('data-pg'), ev);
    });
    document.addEventListener('click', function (ev) {
      var t = ev.target.closest && ev.target.closest('#b-pause, #b-stop');
      if (!t || !App.live) return;
      if (t.id === 'b-pause') pause(App.live); else ask(App.live);
    });
  }
  return { draw: draw, items: items, count: count, resync: function () { if (shown()) draw(); }, forget: function () { sched.at = 0; sched.ans = null; },
    pause: pause, stopNow: stopNow, ask: ask, choices: choices };
})();
K.provide('VekraProgress', VekraProgress);

// The crawls saved for later: kept in local storage until they are resumed.
var VekraSaved = (function () {
  var KEY = 'vekra-saved-later';
  var offered = false;
  function runs() {
    try { var v = JSON.parse(window.localStorage.getItem(KEY) || '[]'); return Array.isArray(v) ? v.filter(function (x) { return typeof x === 'string'; }) : []; } catch (e) { return []; }
  }
  function put(list) { try { window.localStorage.setItem(KEY, JSON.stringify(list)); } catch (e) { /* this page only */ } }
  function keep(run) { if (!run) return; var l = runs(); if (l.indexOf(run) < 0) { l.push(run); put(l); } }
  function drop(run) { var l = runs(); var i = l.indexOf(run); if (i >= 0) { l.splice(i, 1); put(l); } }
  function crawls() {
    var l = runs(), out = [];
    (App.sites || []).forEach(function (s) { ((s && s.crawls) || []).forEach(function (c) { if (c && l.indexOf(c.run) >= 0 && K.resumable(c)) out.push(c); }); });
    return out;
  }
  function prune() {
    var keepRuns = crawls().map(function (c) { return c.run; }).concat((App.lives || []).map(function (r) { return r.run; }));
    put(runs().filter(function (r) { return keepRuns.indexOf(r) >= 0; }));
  }
  function pausable(r) { return !!r && !r.ended && !r.later && r.kind !== 'import' && r.kind !== 'publish'; }
  function pauseForLater(r) {
    if (!pausable(r)) return Promise.resolve(false);
    if (r.paused) { r.pausedMs = (r.pausedMs || 0) + (Date.now() - r.pauseStart); r.paused = false; }
    r.later = true; r.stopping = true; r.stops = (r.stops || 0) + 1;
    keep(r.run);
    var after = function (ok) {
      if (typeof setButtons === 'function') setButtons();
      if (typeof drawStatus === 'function') drawStatus();
      VekraProgress.resync();
      return ok;
    };
    return engine.stopLater(r.job).then(function () { return after(true); }, function (err) { r.later = false; K.toast(lastLine(err), 6000); return after(false); });
  }
  function saveAll() {
    var list = (App.lives || []).filter(pausable);
    if (!list.length) { K.toast('No crawl is running in this window.', 5000); return Promise.resolve(0); }
    return Promise.all(list.map(pauseForLater)).then(function (oks) {
      var n = oks.filter(Boolean).length;
      K.toast(n + (n === 1 ? ' crawl pausing' : ' crawls pausing') + ': Vekra saves what each fetched. Resume Saved Crawls continues them.', 8000);
      return n;
    });
  }
  function resumeAll() {
    if (typeof showEnd === 'function') showEnd(null);
    var list = crawls().filter(function (c) { return !K.liveCrawl(c); });
    if (!list.length) { K.toast('No crawl is saved for later.', 5000); return Promise.resolve(0); }
    return Promise.all(list.map(function (c) { return resumeCrawl(c.run, { focus: false }); })).then(function () {
      K.toast(list.length + (list.length === 1 ? ' saved crawl' : ' saved crawls') + ' resumed or queued: In Progress shows them.', 8000,
        { label: 'In Progress', fn: function () { if (K.mod('VekraShell')) VekraShell.go('progress'); } });
      return list.length;
    });
  }
  function offer() {
    if (offered) return;
    offered = true;
    prune();
    var list = crawls();
    if (!list.length || App.live || typeof showEnd !== 'function') return;
    var hosts = list.map(function (c) { return String(c.host || '').replace(/^www\./, ''); }).filter(function (h, i, a) { return h && a.indexOf(h) === i; });
    showEnd({ tone: 'calm', nolog: true, title: list.length + (list.length === 1 ? ' crawl saved for later' : ' crawls saved for later'),
      text: 'Paused for later or saved when Vekra quit: ' + hosts.join(', ') + '. Resume continues each where it stopped, then runs its checks.',
      action: { label: 'Resume Saved Crawls', fn: resumeAll } });
  }
  return { runs: runs, keep: keep, drop: drop, crawls: crawls, pauseForLater: pauseForLater, saveAll: saveAll, resumeAll: resumeAll, offer: offer, pausable: pausable, prune: prune };
})();
K.provide('VekraSaved', VekraSaved);
