'use strict';
// In Progress: every crawl of this window, the job running here and the crawls
// running elsewhere; how a running crawl is paused, stopped, moved on or saved
// for later (the Stop dialog and VekraSaved). Every signal goes through the
// shell's signal_job; Pause, Resume and the Stop dialog's move-on choices show
// only where the shell takes those signals.

var VekraProgress = (function () {
  var SCHEDULE_EVERY = 30000;
  var sched = { at: 0, ans: null, busy: false, error: '' };
  var timer = null, sig = '', slotsAsked = false, ticks = 0;

  function esc(v) { return K.esc(v); }
  function nf(x) { return Number(x || 0).toLocaleString('en-US'); }
  function toast(text, ms, action) { K.toast(text, ms, action); }
  function taken(action) { return signalTaken(action); }
  function shellOs() { return shellPlatform(); }
  function host(r) { return liveName(r); }
  function crawling(r) { return !r.phase || r.phase === 'Crawling'; }
  function redraw() {
    setButtons();
    drawStatus();
    if (typeof window.drawLive === 'function') window.drawLive(true);
    if (shown()) draw();
  }
  function shown() { return App.section === 'progress'; }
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
  // Whether the crawl has XML Sitemaps still to read: not when the site has
  // none, when this crawl does not read them, or when they were read with the
  // start URL and their pages are crawled with the links.
  function sitemapsAhead(r) {
    var sm = (r.stages || {}).sitemaps || {};
    if (r.listed === 0 || sm.state === 'skip' || sm.how === 'early') return false;
    return true;
  }
  function choices(r) {
    var out = [];
    var inCrawl = crawling(r);
    var pw = phaseWord(r);
    var next = taken('next');
    if (inCrawl && next && !r.files && !r.sample && !(r.sections && r.sections.length) && !r.list && !r.movedOn && sitemapsAhead(r)) {
      out.push({ key: 'moveon', label: 'Move on to the XML Sitemaps', text: 'Stop following links. The XML Sitemaps are read and the URLs they list that no link reached are fetched, then the other steps and the checks run. The URLs left in the queue stay for Resume.' });
    }
    // While the links to other sites are checked every URL is fetched: the skip ends that check too.
    var linkCheck = !!(r.ext && r.ext.done < r.ext.total);
    if (inCrawl && next && ((r.files && !r.resSkipped) || linkCheck)) {
      out.push({ key: 'skipres', label: 'Skip the remaining resources', text: 'Every page is fetched. The images, CSS, JavaScript and PDFs still queued are not fetched; the other steps and the checks run as planned.' });
    }
    if (r.phase === 'Rendering' && next) out.push({ key: 'skipstep', label: 'Skip ' + pw, text: 'This step ends now; the next steps and the checks run as planned.' });
    if (taken('later') && shellOs() !== 'windows' && VekraSaved.pausable(r)) {
      out.push({ key: 'later', label: 'Pause and resume later', text: 'No more requests and no checks now. Everything fetched is saved, so you can quit Vekra or install an update; Resume continues where it stopped, then runs the checks.' });
    }
    // Once every URL is fetched (the link check runs) there is nothing left for a Resume to fetch.
    var stopText = 'No more requests. The checks run on the ' + nf(r.fetched) + ' URLs fetched; the steps after the crawl are left out. Resume can fetch the rest later.';
    if (linkCheck) stopText = 'No more requests. The checks run on the ' + nf(r.fetched) + ' URLs fetched; the steps after the crawl are left out.';
    out.push(inCrawl ? { key: 'stop', label: 'Stop and run the checks', text: stopText, count: nf(r.fetched) }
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
      // The count of URLs fetched follows the crawl while the dialog is open.
      var text = c.count ? esc(c.text).replace(esc(c.count), '<span data-stopn>' + esc(c.count) + '</span>') : esc(c.text);
      return '<button type="button" class="btn stopc' + (c.bad ? ' danger' : '') + '" data-stop="' + c.key + '"><b>' + esc(c.label) + '</b><span>' + text + '</span></button>';
    }).join('') + '</div>';
    var follow = null, watch = null;
    var dlg = K.dialog({ title: title, body: body, wide: true, onclose: function () { clearInterval(follow); if (watch) watch.disconnect(); },
      actions: '<button type="button" class="btn go" data-kclose>' + (crawling(r) ? 'Keep crawling' : 'Keep going') + '</button>' });
    dlg.el.id = 'stopdlg';
    // Whether the site lists XML Sitemaps at all, asked once per crawl: a site
    // without any is not offered the move on to them.
    if (r.listed === undefined && !r.listedAsked && engine.siteinfo) {
      r.listedAsked = true;
      engine.siteinfo(r.url).then(function (a) {
        r.listed = Number(a && a.sitemap_urls) || 0; r.listedCapped = !!(a && a.sitemap_capped);
        r.listedFiles = a && Array.isArray(a.sitemaps) ? a.sitemaps.length : Number(a && a.sitemaps) || 0;
      }, function () { r.listed = -1; }).then(function () {
        var b = sitemapsAhead(r) ? null : dlg.el.querySelector('[data-stop="moveon"]');
        if (b) b.remove();
      });
    }
    var count = function () {
      var n = r.ended ? null : dlg.el.querySelector('[data-stopn]');
      if (n && n.textContent !== nf(r.fetched)) n.textContent = nf(r.fetched);
    };
    // With the status bar: each time it is rewritten, and every half second
    // for a crawl it does not show.
    follow = setInterval(count, 500);
    var stText = document.getElementById('st-text');
    if (stText) {
      watch = new MutationObserver(count);
      watch.observe(stText, { childList: true, characterData: true, subtree: true });
    }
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
      if (isProperty(host(r))) menu.push({ label: 'Open Property', action: 'prop:' + host(r) });
      if (r.run) menu.push({ label: 'Share Progress…', action: 'share:' + i });
      rows.push({ kind: r.kind === 'resume' ? 'Resumed Crawl' : r.sample ? 'Sample Crawl' : 'Crawl', tag: tag.text, tone: tag.tone, host: host(r), live: r, index: i,
        what: human ? host(r) + ' shows a human verification. Solve it in the Chrome window, then the crawl continues.' : r.stopping ? 'Stopping and saving what it fetched'
          : r.paused ? 'Paused: Resume goes on' : r.phase || 'Crawling',
        act: 'live:' + i, label: 'Open the Crawl', primary: !onScreen, note: onScreen ? 'On screen now' : '', menu: menu });
    });
    var au = K.mod('VekraAudit') && VekraAudit.now ? VekraAudit.now() : null;
    if (au) {
      var wait = au.waiting && au.waiting.length;
      var stepName = { crawl: 'Crawl With Every Check On', sources: 'Google Search Console, Analytics and Bing', cwv: 'Core Web Vitals', competitors: 'Competitors', compcrawl: 'Competitor Crawls',
        market: 'Search Data From DataForSEO', plan: 'Action Plan', analysis: 'Analysis', report: 'PDF Report' }[au.step] || au.step;
      var heldNow = au.held || wait || au.state === 'ask' || au.state === 'wait';
      rows.push({ kind: au.level === 'audit' ? 'Site Audit' : 'Full Audit', tag: heldNow ? 'Waiting' : 'In Progress', tone: heldNow ? 'warn' : 'live', host: au.host,
        what: 'Step ' + au.n + ' of ' + au.of + ': ' + stepName, more: wait ? 'Waiting for the crawls of ' + au.waiting.join(', ') : au.said, bar: au.of ? (au.n - 1) / au.of : 0,
        act: 'audit', label: 'Open the Audit', primary: !App.live, menu: [{ label: 'Open the Audit', action: 'audit' }, { label: 'Open Property', action: 'prop:' + au.host }] });
    }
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
        if (seen['h:' + h] || !runsElsewhere(c.run, h, 'list')) return;
        seen[c.run] = 1; seen['h:' + h] = 1;
        rows.push(elsewhere(c.run, h, c.state === 'saving', K.crawlName(c), bySomeone(c.run, h)));
      });
    });
    var sa = sched.ans && fresh() ? sched.ans : null;
    ((sa && sa.running) || []).forEach(function (r) {
      var h = String(r.host || '').replace(/^www\./, '');
      if (!h || seen['h:' + h] || (r.run && seen[r.run]) || !runsElsewhere(r.run, h, 'schedule')) return;
      seen['h:' + h] = 1; if (r.run) seen[r.run] = 1;
      var sc = crawlSchedule(h);
      rows.push(elsewhere(r.run || '', h, false, sc ? K.every(sc) : '', false));
    });
    (Q() ? Q().others() : []).forEach(function (r) {
      var h = String(r.host || '').replace(/^www\./, '');
      if (!h || seen['h:' + h] || (r.run && seen[r.run])) return;
      seen['h:' + h] = 1; if (r.run) seen[r.run] = 1;
      var sc = crawlSchedule(h);
      rows.push(elsewhere(r.run || '', h, false, sc ? K.every(sc) : '', bySomeone(r.run, h)));
    });
    var now = Date.now() / 1000;
    ((sa && sa.schedules) || []).forEach(function (s) {
      var h = String(s.host || '').replace(/^www\./, '');
      if (!s || s.on === false || (s.kind && s.kind !== 'crawl') || !s.waiting || Number(s.next) > now || now - (Number(s.waiting.at) || 0) > 180 || seen['h:' + h]) return;
      seen['h:' + h] = 1;
      rows.push({ kind: 'Scheduled Crawl', tag: 'Waiting', tone: 'warn', host: h, what: waitWords(s), more: K.every(s), waiting: true, act: 'calendar', label: 'Schedule', primary: false,
        menu: [{ label: 'Postpone…', action: 'postpone:' + s.id }, { label: 'Skip This Run', action: 'skip:' + s.id }, { label: 'Open Property', action: 'prop:' + h }] });
    });
    return rows;
  }
  function Q() { return K.mod('VekraQueue'); }
  // Whether a host is one of the properties of the crawl list.
  function isProperty(h) { return !!h && (App.sites || []).some(function (s) { return s && siteKey(s.host) === h; }); }
  // A crawl the list of crawls (or the schedules' answer) says runs in another process counts (here, in
  // the sidebar's count and the status bar) only once slots read after that list name it: a record whose
  // process ended without saying so must not show as a running task while nothing runs. Until then the
  // slots are asked once per list; when they cannot be read, the list's word stands. The online edition
  // has no slots: the list decides.
  var slotsFor = {}, slotsFailed = {};
  function runsElsewhere(run, h, from) {
    if (typeof VEKRA_ONLINE !== 'undefined' && VEKRA_ONLINE) return true;
    var at = (from === 'schedule' ? sched.at : App.sitesAt) || 0, q = Q();
    if (slotsKnown() && at <= (App.slotsAt || 0)) return slotRun(run, h);
    if (!q || slotsFailed[from] === at) return true;
    if (slotsFor[from] !== at && !slotsAsked) {
      slotsFor[from] = at; slotsAsked = true;
      q.refreshSlots().then(function () {
        slotsAsked = false;
        if (!(App.slotsAt && App.slotsAt >= at)) slotsFailed[from] = at;
        drawAll();
      });
    }
    return false;
  }
  function slotsKnown() { return !!(App.slots && App.slotsAt) && !(typeof VEKRA_ONLINE !== 'undefined' && VEKRA_ONLINE); }
  function slotList() { var q = Q(); return q && q.slotRuns ? q.slotRuns() : ((App.slots && App.slots.running) || []); }
  function slotRun(run, h) { return slotList().some(function (r) { return r && (r.run === run || String(r.host || '').replace(/^www\./, '') === h); }); }
  // Who started a crawl running elsewhere: 'here' for one this window started before it was closed,
  // true for someone other than the scheduler, false for the scheduler.
  function bySomeone(run, h) {
    var r = slotList().filter(function (x) { return x && (x.run === run || String(x.host || '').replace(/^www\./, '') === h); })[0];
    if (!(r && r.by && r.by !== 'scheduler')) return false;
    return r.by === 'window' && ownRun(r.run || run) ? 'here' : true;
  }
  function crawlSchedule(h) {
    return (((sched.ans || {}).schedules) || []).filter(function (s) { return s && String(s.host || '').replace(/^www\./, '') === h && (!s.kind || s.kind === 'crawl'); })[0] || null;
  }
  function elsewhere(run, h, saving, more, someone) {
    var sc = crawlSchedule(h);
    var menu = [{ label: 'Open the Crawl', action: 'run:' + run }];
    if (sc && !saving) menu.push({ label: 'Stop the Scheduled Crawl…', action: 'sstop:' + sc.id });
    menu.push({ label: 'Open Property', action: 'prop:' + h });
    return { kind: saving ? 'Saving' : someone ? 'Background Crawl' : 'Scheduled Crawl', tag: saving ? 'Saving' : 'In Progress', tone: saving ? 'warn' : 'live', host: h,
      what: saving ? 'Writing what it fetched; it shows as Saving until it is done' : someone === 'here' ? 'Started in this window before it closed; it runs on with the window closed'
        : someone ? 'Started outside this window (by an AI assistant or from the command line); it runs on with the window closed'
        : 'Runs in the background, also with the window closed',
      more: more, act: 'run:' + run, label: 'Open the Crawl', primary: false, menu: menu };
  }
  function waitWords(s) {
    var w = s.waiting || {};
    var q = Q();
    if (!q) return 'Waiting for its turn';
    if (w.why === 'memory') return q.waitSay({ why: 'memory', free: w.free_mb, need: w.need_mb, reserve: w.reserve_mb });
    if (w.why === 'slots') return q.waitSay({ why: 'slots', running: w.running, at: w.at_once });
    return q.waitSay({ why: w.why || 'site', host: s.host }) || 'Waiting for its turn';
  }
  function fresh() { return Date.now() - sched.at <= 60000; }
  // The number of tasks running now: the rows that are not waiting. The sidebar's count and spinner, the
  // strip's "Tasks Running Now" and the status bar's Idle all read this one figure.
  function count() { return items().filter(function (x) { return !x.waiting; }).length; }
  // Each time what the rows are made of may have changed (a slots or schedule answer, a drawing): when the
  // figure differs from the one last shown, the sidebar, the status bar and this screen show the new one.
  var drawn = { side: null, status: null, strip: null };
  // The figure for one of those places, kept as what that place shows now.
  function tasks(where) { var n = count(); drawn[where] = n; return n; }
  function follow() {
    var n = count();
    if (drawn.side !== n && K.mod('VekraShell') && VekraShell.nav) VekraShell.nav();
    if (drawn.status !== n) drawStatus();
    if (shown() && drawn.strip !== n) draw();
    return n;
  }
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
      (fig ? '<div class="pg-fig" data-pgfig="' + x.index + '"><span class="pg-big">' + esc(big) + '</span>' + esc(rest) + '</div><div class="kbar" data-pgbar="' + x.index + '"><i style="width:' + Math.round(fig.width) + '%"></i></div>' : '') +
      (!fig && x.bar !== undefined ? '<div class="kbar"><i style="width:' + Math.round(x.bar * 100) + '%"></i></div>' : '') +
      (x.live ? '<div class="pg-wait" data-pgwait="' + x.index + '"' + (wait ? '' : ' hidden') + '>' + esc(wait ? wait.text : '') + '</div>' : '') +
      '<div class="pg-a"><button type="button" class="btn' + (x.primary ? ' go' : '') + '" data-pg="' + esc(x.act) + '">' + esc(x.label) + '</button>' + btns +
      (x.menu && x.menu.length ? '<button type="button" class="btn kmore" data-pgmenu="' + esc(x.act) + '" aria-label="More">⋯</button>' : '') + '</div></div>';
  }
  function signature(rows) {
    return JSON.stringify(rows.map(function (x) { return [x.kind, x.tag, x.host, x.what, x.more, x.live ? [x.live.paused, x.live.stopping, x.live.phase] : 0]; })) +
      '|' + (App.lives || []).length + '|' + (App.live ? (App.lives || []).indexOf(App.live) : -1) + '|' + (sched.ans ? 1 : 0) + sched.error +
      '|' + JSON.stringify((App.queue || []).map(function (e) { return [e.id, !!e.resume]; })) + '|' + JSON.stringify(App.queueWait || null) + '|' + (App.memLow ? 1 : 0) +
      '|' + (Q() && Q().idle() ? 1 : 0) + '|' + JSON.stringify(nextRuns().slice(0, 6).map(function (x) { return [x.s.id, x.at]; })) +
      '|' + (App.slots ? [Math.floor((Number(App.slots.free_mb) || 0) / 50), (Q() ? Q().running() : 0), JSON.stringify(App.slots.need || null)].join(',') : '');
  }
  function readSchedules() {
    if (sched.busy || Date.now() - sched.at < SCHEDULE_EVERY) return;
    sched.busy = true;
    engine.store('schedule', 'get', '', '').then(function (ans) { sched.ans = ans || {}; sched.error = ''; }, function (err) { sched.error = lastLine(err); })
      .then(function () { sched.busy = false; sched.at = Date.now(); if (shown()) draw(); else follow(); });
  }
  // The next enabled scheduled runs, soonest first.
  function nextRuns() {
    var now = Date.now() / 1000;
    return (((sched.ans || {}).schedules) || []).filter(function (x) { return x && x.on !== false && Number(x.next) > now; })
      .map(function (x) { return { s: x, at: Number(x.next) }; }).sort(function (a, b) { return a.at - b.at; });
  }
  function comingUp() {
    if (!sched.ans) return sched.error ? '<p class="knone">The schedules cannot be read now: ' + esc(sched.error) + '</p>' : '<p class="kbusy">Reading the schedules on this computer</p>';
    var all = nextRuns();
    if (!all.length) return '<p class="knone">No schedule is enabled. A schedule crawls a property on its own, at the time you set.</p><button type="button" class="btn" data-pg="calendar">Schedule</button>';
    var list = all.slice(0, 6);
    return '<ul class="pg-next">' + list.map(function (x) {
      var s = x.s, l = s.last || {};
      var lastSay = l.at ? (l.ok === false ? 'Latest run failed, ' + K.day(l.at) : 'Latest run ' + K.day(l.at)) : '';
      return '<li class="pg-up" data-pgup="' + esc(s.id) + '">' + K.tag(K.dt(s.next), '') + ' ' + K.kindMark(s) + ' <b>' + esc(String(s.host || '').replace(/^www\./, '')) + '</b> <span>' + esc(K.every(s)) + '</span>' +
        (lastSay ? ' <small' + (l.ok === false && l.error ? ' title="' + esc(l.error) + '"' : '') + '>' + esc(lastSay) + '</small>' : '') +
        ' <button type="button" class="btn" data-pg="postpone:' + esc(s.id) + '">Postpone…</button><button type="button" class="btn kmore" data-pgup-menu="' + esc(s.id) + '" aria-label="More">⋯</button></li>';
    }).join('') + '</ul>' + (all.length > 6 ? '<a href="#" data-pg="calendar">' + (all.length - 6) + ' more scheduled runs in Schedule</a>' : '');
  }
  function upMenu(id, anchor) {
    var s = (((sched.ans || {}).schedules) || []).filter(function (x) { return x.id === id; })[0];
    if (!s) return;
    var h = String(s.host || '').replace(/^www\./, '');
    var H = K.mod('VekraHome');
    K.menu(anchor, h, [
      { l: 'Start Now', fn: function () { if (H) H.act('run', s.id, 'Starting the scheduled run now.'); } },
      { l: 'Postpone…', fn: function () { act('postpone:' + s.id); } },
      { l: 'Skip This Run', fn: function () { act('skip:' + s.id); } },
      { l: 'Edit Schedule…', fn: function () { if (K.mod('VekraSchedule') && VekraSchedule.open) VekraSchedule.open(s.host, s); } },
      { l: 'Open Property', fn: function () { act('prop:' + h); } },
    ]);
  }
  function stripHtml(rows) {
    var q = Q();
    var working = rows.filter(function (x) { return !x.waiting; }).length;
    drawn.strip = working;
    var cells = ['<div class="' + (working ? 'good' : '') + '"><b>' + working + '</b> ' + (working === 1 ? 'Task Running Now' : 'Tasks Running Now') + '</div>'];
    if (q) {
      var at = q.atOnce(), run = q.running();
      cells.push('<div class="' + (run >= at ? 'warn' : '') + '"><b>' + run + ' / ' + at + '</b> Crawl Slots in Use<small>Crawls at Once: ' + at + '</small></div>');
      var sl = App.slots;
      if (sl && sl.free_mb !== null && sl.free_mb !== undefined) {
        var need = sl.need || {};
        cells.push('<div class="' + (sl.critical ? 'bad' : '') + '"><b>' + nf(sl.free_mb) + ' MB</b> Free Memory<small>A crawl takes about ' + nf(need.off) + ' MB, ' + nf(need.on) + ' MB with rendering</small></div>');
      }
      var n = (App.queue || []).length;
      cells.push('<div><b>' + n + '</b> ' + (n === 1 ? 'Crawl in the Queue' : 'Crawls in the Queue') + '</div>');
    }
    var nx = nextRuns()[0];
    cells.push(nx ? '<div data-pg="calendar"><b>' + esc(K.dt(nx.at)) + '</b> Next Scheduled Run<small>' + esc(String(nx.s.host || '').replace(/^www\./, '') + ' · ' + K.scheduleKind(nx.s)) + '</small></div>'
      : '<div><b>None Scheduled</b> Next Scheduled Run</div>');
    return '<div class="kstrip pg-strip">' + cells.join('') + '</div>';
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
    var strip = stripHtml(rows);
    var q = Q();
    var low = App.memLow && q ? '<div class="kbanner bad" id="pg-memlow"><b>Memory Low</b> ' + esc(q.memLowSay(App.memLow)) + '</div>' : '';
    var card = rows.length ? rows.map(rowHtml).join('') : '<div class="kstate"><h3>Nothing Running Now</h3><p>A crawl, an audit, the checks or a scheduled crawl shows here while it runs, with its progress and the button that opens it.</p><button type="button" class="btn" data-pg="new">New Crawl…</button></div>';
    g.innerHTML = '<div class="progress">' + head + low + strip + '<section class="kcard"><h3>Running Now</h3>' + card + '</section><div class="pg-two">' + (q ? q.card() : '') +
      '<section class="kcard" id="pg-coming"><h3>Coming Up</h3>' + comingUp() + '</section></div></div>';
    if (q) q.wireCard(g);
    if (q && Date.now() - (App.slotsAt || 0) > 4000 && !slotsAsked) {
      slotsAsked = true;
      q.refreshSlots().then(function () { slotsAsked = false; if (shown() && signature(items()) !== sig) draw(); });
    }
    if (!timer) timer = setInterval(everySecond, 1000);
    follow();
  }
  function everySecond() {
    if (!shown()) { clearInterval(timer); timer = null; return; }
    (App.lives || []).forEach(function (r, i) {
      var f = document.querySelector('[data-pgfig="' + i + '"]');
      if (f && typeof liveFigures === 'function') {
        var fig = liveFigures(r), line = fig.line, m = /^([\d,]+ \/ [\d,]+)(.*)$/.exec(line);
        f.innerHTML = m ? '<span class="pg-big">' + esc(m[1]) + '</span>' + esc(m[2]) : esc(line);
        var bar = document.querySelector('[data-pgbar="' + i + '"] i');
        if (bar) bar.style.width = Math.round(fig.width) + '%';
      }
      var w = document.querySelector('[data-pgwait="' + i + '"]');
      if (w && typeof liveWait === 'function') { var x = liveWait(r); w.hidden = !x; w.textContent = x ? x.text : ''; }
    });
    readSchedules();
    ticks++;
    var q = Q();
    if (q && ticks % 5 === 0 && !slotsAsked) { slotsAsked = true; q.refreshSlots().then(function () { slotsAsked = false; resync(); }); }
    if (Date.now() % 2000 < 1000 && signature(items()) !== sig) draw();
    else follow();
  }
  // Crawls the list says run but the slots do not (or the other way round) make the list reload, once per
  // run for each slots answer: a crawl whose process ended while its end was still being written reads as
  // running in the first reload and as ended in one after the next answer. A run reloads the list
  // RELOADS_PER_RUN times at most, so a list that never agrees costs no more.
  var reloaded = {}, RELOADS_PER_RUN = 12;
  function reloadDue(run) { var r = reloaded[run]; return !r || (r.at !== App.slotsAt && r.n < RELOADS_PER_RUN); }
  function resync() {
    if (slotsKnown() && App.sitesAt && App.sitesAt < App.slotsAt) {
      var stale = [];
      (App.sites || []).forEach(function (s) { ((s && s.crawls) || []).forEach(function (c) {
        if (c && (c.state === 'running' || c.state === 'saving') && !K.liveCrawl(c) && !slotRun(c.run, String(c.host || s.host || '').replace(/^www\./, '')) && reloadDue(c.run)) stale.push(c.run);
      }); });
      (Q() ? Q().others() : []).forEach(function (r) { if (r.run && reloadDue(r.run) && !(App.sites || []).some(function (s) { return (s.crawls || []).some(function (c) { return c.run === r.run; }); })) stale.push(r.run); });
      if (stale.length) { stale.forEach(function (r) { reloaded[r] = { at: App.slotsAt, n: ((reloaded[r] || {}).n || 0) + 1 }; }); loadSites().then(redrawScreen); }
    }
    redrawScreen();
  }
  function redrawScreen() {
    if (shown()) draw();
    else if (App.section === 'home' && K.mod('VekraHome')) VekraHome.draw();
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
      case 'new': if (K.mod('VekraWizard')) VekraWizard.open({}); else newCrawl(true); break;
      case 'qstart': if (Q()) Q().startQueue(); break;
      case 'postpone': if (K.mod('VekraHome')) VekraHome.postpone(p.slice(1).join(':'), ((sched.ans || {}).schedules) || []); break;
      case 'skip':
        engine.store('schedule', 'skip', '', { id: p.slice(1).join(':') }).then(function (a) { sched.ans = a || sched.ans; sched.at = Date.now(); toast('This run is skipped. The next one is on schedule.', 5000); },
          function (err) { toast(lastLine(err), 6000); }).then(function () { if (K.mod('VekraHome')) VekraHome.forget(); if (shown()) draw(); });
        break;
      case 'sstop':
        engine.confirm('Stop the scheduled crawl now? It stops safely and keeps what it fetched. Resume continues it; the schedule runs again at its next time.', 'Stop').then(function (yes) {
          if (yes && K.mod('VekraHome')) VekraHome.act('stop', { id: p.slice(1).join(':') }, 'The scheduled crawl stops safely.');
        });
        break;
      case 'prop': if (K.mod('VekraTree') && VekraTree.openProperty) VekraTree.openProperty(p.slice(1).join(':')); break;
      case 'calendar': case 'home': case 'audit': if (K.mod('VekraShell')) VekraShell.go(p[0]); break;
      case 'run': case 'busy':
        browseAway();
        if (p.slice(1).join(':') && App.run !== p.slice(1).join(':')) loadCrawl(p.slice(1).join(':'));
        if (K.mod('VekraShell')) VekraShell.go('overview');
        break;
      default: break;
    }
    return ev;
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var um = ev.target.closest && ev.target.closest('[data-pgup-menu]');
      if (um && um.closest('#studio, #grid')) { upMenu(um.getAttribute('data-pgup-menu'), um); return; }
      var t = ev.target.closest && ev.target.closest('[data-pg], [data-pgmenu]');
      if (!t || !t.closest('#studio, #grid')) return;
      if (t.tagName === 'A') ev.preventDefault();
      if (t.hasAttribute('data-pgmenu')) {
        var row = items().filter(function (x) { return x.act === t.getAttribute('data-pgmenu'); })[0];
        if (row) K.menu(t, row.host, row.menu.map(function (m) { return { l: m.label, fn: function () { act(m.action); } }; }));
        return;
      }
      act(t.getAttribute('data-pg'), ev);
    });
    // A right-click on a row opens the menu its "⋯" button opens.
    document.addEventListener('contextmenu', function (ev) {
      var t = ev.target.closest && ev.target.closest('.pgrow[data-row], .pg-up[data-pgup]');
      if (!t || !t.closest('#studio, #grid')) return;
      var at = { clientX: ev.clientX, clientY: ev.clientY };
      if (t.hasAttribute('data-pgup')) { ev.preventDefault(); upMenu(t.getAttribute('data-pgup'), at); return; }
      var row = items().filter(function (x) { return x.act === t.getAttribute('data-row'); })[0];
      if (!row || !row.menu || !row.menu.length) return;
      ev.preventDefault();
      K.menu(at, row.host, row.menu.map(function (m) { return { l: m.label, fn: function () { act(m.action); } }; }));
    });
    document.addEventListener('click', function (ev) {
      var t = ev.target.closest && ev.target.closest('#b-pause, #b-stop');
      if (!t || !App.live) return;
      if (t.id === 'b-pause') pause(App.live); else ask(App.live);
    });
  }
  return { draw: draw, items: items, count: count, tasks: tasks, follow: follow, resync: resync, forget: function () { sched.at = 0; sched.ans = null; },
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
      setButtons();
      drawStatus();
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
    showEnd(null);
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
    if (!list.length || App.live) return;
    var hosts = list.map(function (c) { return String(c.host || '').replace(/^www\./, ''); }).filter(function (h, i, a) { return h && a.indexOf(h) === i; });
    showEnd({ tone: 'calm', nolog: true, title: list.length + (list.length === 1 ? ' crawl saved for later' : ' crawls saved for later'),
      text: 'Paused for later or saved when Vekra quit: ' + hosts.join(', ') + '. Resume continues each where it stopped, then runs its checks.',
      action: { label: 'Resume Saved Crawls', fn: resumeAll } });
  }
  return { runs: runs, keep: keep, drop: drop, crawls: crawls, pauseForLater: pauseForLater, saveAll: saveAll, resumeAll: resumeAll, offer: offer, pausable: pausable, prune: prune };
})();
K.provide('VekraSaved', VekraSaved);
