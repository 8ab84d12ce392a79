'use strict';
// Crawl flow, the last of the core's scripts: the live crawl record and the
// reading of its lines, running crawls, the job runner, the log, the quit flow,
// the status bar, starting, resuming, importing and re-checking crawls and
// the Crawl menu. It ends by running the boot task of app.js.
// One record per crawl or resume job running in this window. readLine is pure
// apart from the record it is given: it changes the record and answers what
// the line asks for (redraws, a toast, the start wait); onLine carries that out.
var LIVE_SAVE_WORDS = {
  html: 'Writing the HTML of the pages', check: 'Checking that every page reads back', ledger: 'Writing the crawl summary',
  compact: 'Giving back the disk space the HTML used', done: 'Saved',
};
var LIVE_TICKS_MAX = 600;
var LIVE_TICKS_KEEP = 300;

function newLive(o) {
  o = o || {};
  var now = o.now !== undefined ? o.now : Date.now();
  var rec = {
    url: o.url || '', host: String(o.url || '').replace(/^[a-z]+:\/\//i, '').split(/[\/?#]/)[0], kind: o.kind || 'crawl', run: o.run || '', rows: [], log: [],
    fetched: 0, queued: 1, found: 1, t0: now, paused: false, pausedMs: 0, pauseStart: 0, phase: 'Crawling',
    max: Number(o.max) || 0, sample: Number(o.sample) || 0, sections: o.sections || [], asked: o.asked === undefined ? 3 : Number(o.asked),
    list: !!o.list, render: !!o.render, agent: o.agent || 'VekraBot', stopping: false, stops: 0, later: false, ended: false,
  };
  if (o.kind === 'resume') {
    rec.resumed = o.run || '';
    var stored = Number(o.urls);
    if (stored > 0) { rec.fetched = stored; rec.found = stored; }
  }
  return rec;
}

function lineNum(v) { return v === undefined ? NaN : Number(v); }
function lineNum0(v) { var x = Number(v); return isFinite(x) ? x : 0; }
function lineJSON(text) { try { var v = JSON.parse(text); return v && typeof v === 'object' ? v : null; } catch (e) { return null; } }
function lineCount(v) { return Number(v).toLocaleString('en-US'); }
function liveSite(rec) { return siteKey(rec && rec.url) || 'this site'; }

// The tag of a line: "@NAME" up to the first TAB or space, "STEP" for step lines, else ''.
function lineTag(line) {
  if (line.indexOf('STEP ') === 0) return 'STEP';
  if (line.charAt(0) !== '@') return '';
  var m = /^@[^\t ]*/.exec(line);
  return m ? m[0] : '';
}
function lineFieldsOf(line, tag) {
  if (line.length <= tag.length) return [];
  return line.slice(tag.length + 1).split('\t');
}

function urlRow(f, rec) {
  var st = f[0] === undefined ? '' : f[0];
  var opt = function (v) { return v === undefined || v === '' ? '' : Number(v); };
  var depth = opt(f[4]);
  var sm = !!(rec.stages && rec.stages.sitemaps && rec.stages.sitemaps.state === 'run') && depth === 1;
  return {
    url: f[5] === undefined ? '' : f[5], status: /^\d+$/.test(st) ? Number(st) : st, content_type: f[1] === undefined ? '' : f[1],
    ms: opt(f[2]), size: opt(f[3]), depth: depth, title: f[6] === undefined ? '' : f[6], chg: f[7] || '', render_need: f[8] || '', sm: sm,
  };
}

// The stages after the crawl print no step line of their own; the lines their
// programs print say which one runs and how far it is.
function afterCrawlPhase(rec, phase, now, fx) {
  rec.phase = phase;
  rec.phaseAt = now;
  fx.buttons = true; fx.status = true; fx.live = 'now';
}
function afterCrawlLine(rec, line, now, fx) {
  var m;
  if (rec.phase === 'Rendering') {
    if ((m = /^\s+rendered (\d+) of (\d+) HTML pages$/.exec(line))) { rec.lastSaid = lineCount(m[1]) + ' of ' + lineCount(m[2]) + ' HTML pages rendered'; fx.status = true; }
    else if (/^\s+\{'rendered'/.test(line)) { rec.lastSaid = ''; afterCrawlPhase(rec, 'Extra Requests', now, fx); }
    return;
  }
  if ((m = /^\s+Lighthouse on (\d+) pages?$/.exec(line))) {
    rec.lh = { done: 0, of: Number(m[1]) };
    afterCrawlPhase(rec, 'Lighthouse', now, fx);
  } else if (rec.phase === 'Lighthouse' && rec.lh && /^ {4}https?:\/\/\S+ .+: .+ in \d+ ms$/.test(line)) {
    rec.lh.done = Math.min(rec.lh.done + 1, rec.lh.of);
    fx.status = true; fx.live = true;
  } else if (rec.phase === 'Extra Requests' && /^\s+\{"/.test(line)) {
    rec.lastSaid = 'Extra requests made';
    fx.status = true;
    return;
  } else return;
  rec.lastSaid = lineCount(rec.lh.done) + ' of ' + lineCount(rec.lh.of) + ' HTML pages measured';
}

// Reads one line into the record. ctx: {now, current (the record is on screen)}.
// Answers {status, buttons, live ('now' or true), toast, started, share, row, audit, save, grow, acct}.
function readLine(rec, line, ctx) {
  ctx = ctx || {};
  var now = ctx.now !== undefined ? ctx.now : Date.now();
  var fx = {};
  line = String(line === undefined || line === null ? '' : line);
  rec.lineAt = now;
  var tag = lineTag(line);
  if (!tag && line.trim()) rec.lastSaid = line.trim().slice(0, 160);
  if (!tag) { afterCrawlLine(rec, line, now, fx); return fx; }
  if (tag === '@HUMAN' && !ctx.current) {
    fx.toast = { text: liveSite(rec) + ' shows a human verification. Solve it in the Chrome window, then the crawl continues.', ms: 15000, tone: 'bad', open: true };
  }
  var f = tag === 'STEP' ? [] : lineFieldsOf(line, tag);
  switch (tag) {
    case '@RUN':
      if (line.length > 4 && (line.charAt(4) === ' ' || line.charAt(4) === '\t')) {
        rec.run = line.slice(5).trim();
        fx.started = true;
        if (ctx.current) fx.share = true;
      }
      return fx;
    case '@URL': {
      var row = urlRow(f, rec);
      rec.rows.push(row);
      rec.ticks = rec.ticks || [];
      rec.ticks.push(now);
      if (rec.ticks.length > LIVE_TICKS_MAX) rec.ticks.splice(0, LIVE_TICKS_KEEP);
      if (/^text\/html/.test(row.content_type) && typeof row.depth === 'number' && !(row.depth <= (rec.maxDepth || 0))) rec.maxDepth = row.depth;
      rec.urlAt = now;
      fx.row = row;
      return fx;
    }
    case '@Q':
      rec.fetched = lineNum(f[0]); rec.queued = lineNum(f[1]); rec.found = lineNum(f[2]);
      if (f[6] !== undefined) {
        rec.kq = { pd: lineNum(f[3]), pq: lineNum(f[4]), rd: lineNum(f[5]), rq: lineNum(f[6]) };
        if (f[7] !== undefined) { rec.kq.sd = lineNum(f[7]); rec.kq.sq = lineNum(f[8]); }
      }
      fx.status = true; fx.live = true;
      return fx;
    case '@EXT':
      rec.ext = { done: lineNum(f[0]), total: lineNum(f[1]) };
      fx.status = true;
      return fx;
    case '@STOPPED':
      rec.stopping = true;
      rec.stoppedAt = f[0] || '';
      fx.buttons = true; fx.status = true;
      return fx;
    case '@SKIPPED':
      rec.lastSaid = 'Skipped: ' + (f[0] || '');
      fx.status = true;
      return fx;
    case '@STALL':
      rec.stall = { step: f[0] || '', m: lineNum(f[1]), last: f[2] || '' };
      fx.status = true; fx.live = 'now';
      fx.toast = { text: 'Vekra ended a stuck step on ' + liveSite(rec) + '. Nothing moved for ' + rec.stall.m + ' minutes; what it did is kept and the crawl goes on.', ms: 15000, tone: 'bad' };
      return fx;
    case '@FILES':
      rec.files = lineNum(f[0]);
      rec.lastSaid = 'Every page found is fetched. Now the ' + lineCount(lineNum0(f[0])) + ' resources they use (images, CSS, JavaScript, PDFs). Stop can skip them.';
      fx.buttons = true; fx.status = true;
      return fx;
    case '@ACCT':
      fx.acct = true;
      return fx;
    case '@STAGE': case '@GROW': case '@CTL': case '@DISK': case '@OPTS':
      fx.grow = true;
      return fx;
    case '@CHK': {
      var chk = lineJSON(line.slice(5));
      if (!chk || Array.isArray(chk)) return fx;
      rec.chk = rec.chk || {};
      for (var k in chk) if (Object.prototype.hasOwnProperty.call(chk, k)) rec.chk[k] = chk[k];
      fx.status = true; fx.audit = true;
      return fx;
    }
    case '@SAVE':
      rec.save = { step: f[0] || '', done: lineNum0(f[1]), of: lineNum0(f[2]) };
      rec.lastSaid = Object.prototype.hasOwnProperty.call(LIVE_SAVE_WORDS, rec.save.step) ? LIVE_SAVE_WORDS[rec.save.step] : '';
      fx.status = true; fx.save = true;
      // The crawler has saved its pages: unless a rendering step comes, the extra requests run now.
      if (rec.save.step === 'done' && !rec.stopping && (!rec.phase || rec.phase === 'Crawling' || rec.phase === 'Sitemaps') && rec.steps !== 4) afterCrawlPhase(rec, 'Extra Requests', now, fx);
      return fx;
    case '@LIGHTHOUSE':
      rec.lastSaid = 'Lighthouse ' + line.slice(tag.length + 1).trim();
      fx.status = true;
      return fx;
    case '@KEPT':
      rec.kept = lineNum(f[0]);
      if (rec.kept > rec.fetched || !isFinite(rec.fetched)) rec.fetched = rec.kept;
      fx.status = true; fx.live = true;
      return fx;
    case '@PHASE':
      if (f[0] === 'Sitemaps') {
        rec.lastSaid = f[1] || '';
        fx.status = true;
        return fx;
      }
      rec.phase = f[0] || '';
      rec.phaseAt = now;
      if (f[1]) rec.lastSaid = f[1];
      fx.buttons = true; fx.status = true; fx.live = 'now';
      return fx;
    case '@CMP':
      if (line.charAt(4) === ' ') { rec.cmp = line.slice(5).trim(); rec.nocmp = ''; }
      return fx;
    case '@NOCMP':
      rec.cmp = '';
      rec.nocmp = f[0] || 'other';
      return fx;
    case '@DIFF':
      (rec.diffs = rec.diffs || []).push({ url: f[0] || '', rule: f[1] || '', before: f[2] === undefined ? '' : f[2], after: f[3] === undefined ? '' : f[3], at: now });
      return fx;
    case '@CHG':
      rec.changed = lineNum(f[0]); rec.added = lineNum(f[1]);
      return fx;
    case '@RATE':
      rec.rps = lineNum(f[0]);
      rec.rateWhy = f[1] || '';
      (rec.rates = rec.rates || []).push({ rps: rec.rps, why: rec.rateWhy, at: now });
      fx.status = true;
      return fx;
    case '@NOTE': {
      var text = f[1] || '';
      rec.notes = rec.notes || [];
      if (rec.notes.some(function (x) { return x.text === text; })) return fx;
      rec.notes.push({ kind: f[0] || '', text: text });
      fx.status = true; fx.live = 'now';
      return fx;
    }
    case '@OFFLINE': {
      var secs = lineNum(f[0]);
      rec.offline = secs >= 0 ? { since: now - secs * 1000 } : null;
      fx.status = true;
      return fx;
    }
    case '@WAIT': {
      var s = f[1] === undefined || f[1] === '' ? '' : Math.min(lineNum(f[1]), 120);
      rec.wait = { status: lineNum0(f[0]), secs: s, n: lineNum(f[2]), of: lineNum(f[3]), at: now };
      fx.status = true;
      return fx;
    }
    case 'STEP': {
      var m = /^STEP (\d+)\/(\d+)(?: |$)/.exec(line);
      if (!m) return fx;
      var i = Number(m[1]), n = Number(m[2]);
      rec.steps = n;
      rec.step = i;
      if (i !== 1) {
        rec.phase = i === n ? 'Tickets' : n === 4 && i === 2 ? (/already rendered/.test(line) ? 'Extra Requests' : 'Rendering') : 'Checks';
        rec.phaseAt = now;
        rec.lastSaid = '';
        fx.buttons = true; fx.status = true; fx.live = 'now';
      }
      return fx;
    }
    default:
      return fx;
  }
}

// ==== crawl flow: running crawls, the job runner, the log and the quit flow ====
var LOG_MAX = 3000;
var LOG_DROP = 1000;
var START_WAIT_MS = 20000;
var RUN_WORDS = { resume: 'Resuming', aireview: 'AI Review', recheck: 'Running checks', backlinks: 'Reading backlinks', prompts: 'Running AI prompts',
  import: 'Importing', publish: 'Publishing', botview: 'Checking AI bots', logs: 'Reading logs' };
var RUN_DONE = { recheck: 'Checks Run Again on ', refetch: 'URLs Re-Fetched on ', aireview: 'AI Review Done on ', botview: 'AI Agent Access Checked on ',
  logs: 'Server Log Read for ', backlinks: 'Backlink Data Read for ', prompts: 'AI Prompts Run on ', publish: 'Shared Copy Published for ' };

function siteKey(text) {
  var s = String(text === undefined || text === null ? '' : text).trim().toLowerCase();
  s = s.replace(/^https?:\/\//, '').replace(/^www\./, '');
  var cut = s.search(/[\/?#]/);
  if (cut >= 0) s = s.slice(0, cut);
  return s.replace(/:(80|443)$/, '');
}
function liveName(rec) { return siteKey(rec && rec.url); }
function liveOf(site) {
  var key = siteKey(site);
  for (var i = 0; i < App.lives.length; i++) if (App.lives[i] && !App.lives[i].ended && liveName(App.lives[i]) === key) return App.lives[i];
  return null;
}
function quietMin(rec, now) {
  if (!rec || rec.ended || rec.paused || rec.stopping || !rec.lineAt) return 0;
  var m = Math.floor(((now === undefined ? Date.now() : now) - rec.lineAt) / 60000);
  return m >= 3 ? m : 0;
}
function logPush(list, line) {
  list.push(line);
  if (list.length > LOG_MAX) list.splice(0, LOG_DROP);
  return list;
}
function busyBlocks() { return !!App.busy && App.busyKind !== 'recheck'; }
function liveFx(name) { return typeof window !== 'undefined' && typeof window[name] === 'function' ? window[name] : null; }
function redrawLive(now) { var f = liveFx('drawLive'); if (f) f(!!now); }
function redrawSections() {
  var sec = App.section;
  if (sec === 'progress' && K.mod('VekraProgress')) VekraProgress.draw();
  else if (sec === 'home' && K.mod('VekraHome') && VekraHome.draw) VekraHome.draw();
}
function toastOf(t) { if (t) K.toast(t.text, t.ms, t.action, t.tone); }
function followTick() { if (K.mod('VekraFollow') && VekraFollow.tick) VekraFollow.tick(); }
function followButton() { if (K.mod('VekraFollow') && VekraFollow.button) VekraFollow.button(); }

// ---- the log view
function logAdd(line) {
  var box = $('logrows');
  if (!box) return;
  box.insertAdjacentHTML('beforeend', logRow(line));
  while (box.childElementCount > 1000) box.removeChild(box.firstChild);
  box.scrollTop = box.scrollHeight;
  var c = $('logcount');
  if (c) c.textContent = (App.log.length).toLocaleString('en-US') + ' lines';
}
var LOG_BAD = /\b(error|failed|fail|traceback|exception|refused|timed out|not sent)\b/i;
var LOG_WARN = /\b(warning|skipped|slowed|retry|blocked)\b/i;
function logRow(line) {
  line = String(line);
  if (line.indexOf('@URL\t') === 0) {
    var f = line.split('\t');
    var code = K.code(f[1]);
    return '<div class="lrow url">' + code + ' <span class="lurl">' + E(f[6] || '') + '</span>' + (f[3] ? ' <span class="lms">' + E(f[3]) + ' ms</span>' : '') + '</div>';
  }
  if (line.charAt(0) === '@' || !line.trim()) return '';
  var cls = line.indexOf('STEP ') === 0 ? ' step' : LOG_BAD.test(line) ? ' bad' : LOG_WARN.test(line) ? ' warn' : '';
  return '<div class="lrow' + cls + '">' + E(line) + '</div>';
}
function showLog(lines) {
  var list = lines || App.log || [];
  var rows = list.slice(-1000).map(logRow).join('');
  panel('<div class="khead"><h2>Crawler Log</h2><span id="logcount">' + E(list.length.toLocaleString('en-US') + ' lines') + '</span></div>' +
    (list.length ? '<div id="logrows" class="logrows">' + rows + '</div>' : '<p class="knone">No log yet: the crawler writes here during a crawl, an import or a re-fetch.</p>') +
    '<div class="kdlg-a"><button type="button" class="btn" id="log-copy"' + (list.length ? '' : ' disabled') + '>Copy Log</button><button type="button" class="btn go" id="p-cancel">Close</button></div>');
  if (!lines) App.logOpen = true;
  var box = $('logrows');
  if (box) box.scrollTop = box.scrollHeight;
  var copy = $('log-copy');
  if (copy) copy.addEventListener('click', function () {
    var done = function () { K.toast('Copied: ' + list.length.toLocaleString('en-US') + ' log lines'); };
    K.copy(list.join('\n')).then(done, done);
  });
}
function panel(html) {
  var p = $('panel');
  if (!p) return;
  App.logOpen = false;
  p.onchange = null; p.onclick = null;
  if (!html) { p.hidden = true; p.innerHTML = ''; importState = null; return; }
  p.innerHTML = html;
  p.hidden = false;
  var c = $('p-cancel');
  if (c) c.addEventListener('click', function () { panel(null); });
}

// ---- the end banner
function showEnd(b) {
  var box = $('crawlend');
  if (!box) {
    var main = document.querySelector('main.content');
    if (!main) return;
    box = document.createElement('div');
    box.id = 'crawlend';
    box.setAttribute('role', 'status');
    main.insertBefore(box, main.firstChild);
  }
  if (!b) { box.hidden = true; box.innerHTML = ''; return; }
  box.hidden = false;
  box.className = 'crawlend ' + (b.tone || '');
  box.innerHTML = '<div class="ce-t"><b>' + E(b.title) + '</b><span>' + E(b.text || '') + '</span></div>' +
    (b.action ? '<button type="button" class="btn go" data-ce="act">' + E(b.action.label) + '</button>' : '') +
    (b.nolog ? '' : '<button type="button" class="btn" data-ce="log">Log</button>') +
    (b.problem && K.mod('VekraProblem') ? '<button type="button" class="btn" data-ce="problem">Report a Problem…</button>' : '') +
    '<button type="button" class="btn kx" data-ce="x" aria-label="Close">×</button>';
  box.onclick = function (ev) {
    var t = ev.target.closest && ev.target.closest('[data-ce]');
    if (!t) return;
    var what = t.getAttribute('data-ce');
    if (what === 'log') { showLog(b.lines || []); return; }
    if (what === 'problem') { VekraProblem.open(b.problem); return; }
    showEnd(null);
    if (what === 'act' && b.action.fn) b.action.fn();
  };
}

// ---- the raw line entry
function onLine(line, rec) {
  var r = rec || App.live;
  var log = r ? r.log : App.log;
  logPush(log, line);
  var onScreen = !!r && r === App.live;
  if (!r || onScreen) { if (App.logOpen) logAdd(line); }
  if (!r) return;
  var fx = readLine(r, line, { current: onScreen });
  if (fx.toast) {
    var t = fx.toast;
    if (t.open) t.action = { label: 'Open the Crawl', fn: function () { focusLive(r, true); } };
    toastOf(t);
  }
  if (fx.started && r.ready) r.ready();
  if (fx.grow && K.mod('VekraGrow') && VekraGrow.line) VekraGrow.line(r, line);
  if (fx.acct && K.mod('VekraAcct') && VekraAcct.line) VekraAcct.line(r, line);
  if (fx.save && App.quitting) drawQuitting();
  if (!onScreen) return;
  if (fx.share) followButton();
  if (fx.row) { var add = liveFx('liveTableAdd'); if (add) add(fx.row); }
  if (fx.audit && K.mod('VekraGrow') && VekraGrow.audit) VekraGrow.audit(r);
  if (fx.buttons) setButtons();
  if (fx.status) drawStatus();
  if (fx.live) redrawLive(fx.live === 'now');
}

// ---- the job runner
function runTime(ms) {
  var s = Math.floor(ms / 1000);
  return s >= 60 ? Math.floor(s / 60) + ' min ' + (s % 60) + ' s' : s + ' s';
}
function runHost(run) { var at = hostOfRun(run); return at ? String(at.host || '') : ''; }
function run(kind, title, work) {
  panel(null);
  App.busy = true; App.busyKind = kind; App.busyRun = App.run; App.busyAt = Date.now(); App.busyTitle = title; App.jobL = null;
  App.log = [];
  setButtons();
  var host = kind === 'recheck' ? runHost(App.busyRun).replace(/^www\./, '') : kind === 'import' ? '' : String((crawlMeta() || {}).host || '').replace(/^www\./, '');
  if (kind === 'recheck') title = host ? 'Running the checks on ' + host : title;
  App.busyTitle = RUN_WORDS[kind] || '';
  var job = $('job');
  if (job) {
    job.hidden = false;
    job.innerHTML = '<h3 class="j-h">' + E(title) + '</h3>' +
      (kind === 'recheck' && host ? '<button type="button" class="btn" data-j="open">Open ' + E(host) + '</button>' : '') +
      '<div id="j-step" class="j-step">Starting: waiting for the first step…</div><div class="j-row"><span id="j-time"></span><span id="j-last"></span></div>' +
      (kind === 'recheck' ? '<div id="j-chk" hidden></div>' : '');
  }
  var stepAt = App.busyAt;
  var last = '';
  function tick() {
    var el = $('j-time');
    var now = Date.now();
    if (!el) return;
    var t = now - App.busyAt;
    if (t < 3000) { el.textContent = ''; return; }
    var s = 'Elapsed ' + runTime(t);
    if (now - stepAt >= 20000 && stepAt - App.busyAt >= 1000) s += ', ' + runTime(now - stepAt) + ' in this step';
    el.textContent = s + (last ? ' · ' : '');
  }
  var clock = setInterval(tick, 1000);
  drawStatus();
  function lines(line) {
    line = String(line);
    if (kind === 'recheck') { logPush(App.log, line); if (App.logOpen) logAdd(line); }
    else onLine(line, null);
    var m = /^STEP (\d+)\/(\d+) ?(.*)$/.exec(line);
    var st = $('j-step');
    if (line.indexOf('@CHK\t') === 0 && (kind === 'recheck' || !App.live)) {
      var chk = lineJSON(line.slice(5));
      if (chk) {
        App.jobL = App.jobL || { chk: {}, partAt: Date.now() };
        var was = (App.jobL.chk.prep || [])[0];
        for (var k in chk) App.jobL.chk[k] = chk[k];
        if ((App.jobL.chk.prep || [])[0] !== was) App.jobL.partAt = Date.now();
        drawJobChecks();
      }
    } else if (m) {
      if (st) st.textContent = 'Step ' + m[1] + ' of ' + m[2] + ': ' + m[3];
      stepAt = Date.now(); last = '';
      var jl = $('j-last'); if (jl) jl.textContent = '';
    } else if (line.indexOf('@BOT\t') === 0) {
      var b = line.split('\t');
      if (st) st.textContent = 'Request ' + b[1] + ' of ' + b[2] + ': ' + b[4] + ' got ' + b[6] + ' (' + b[5] + ') for ' + b[3];
    } else if (line.charAt(0) !== '@' && line.trim()) {
      last = line.trim().slice(0, 160);
      var l2 = $('j-last'); if (l2) l2.textContent = last;
    }
  }
  return Promise.resolve().then(function () { return work(lines); }).then(function (end) { return end || { ok: false, error: 'the job gave no end' }; },
    function (err) { return { ok: false, error: err && err.message ? err.message : String(err) }; }).then(function (end) {
    clearInterval(clock);
    var secs = Math.round((Date.now() - App.busyAt) / 1000);
    ['j-time', 'j-last'].forEach(function (id) { var el = $(id); if (el) el.textContent = ''; });
    var h = job && job.querySelector('.j-h');
    if (h) h.textContent = end.ok ? (kind === 'import' ? 'Import Done' : RUN_DONE[kind] && host ? RUN_DONE[kind] + host : title) : host ? 'Stopped on ' + host : 'Stopped';
    App.busy = false; App.busyKind = '';
    // A queue told to wait for these checks goes on now.
    if (kind === 'recheck' && K.mod('VekraQueue')) VekraQueue.checksEnded();
    setButtons(); drawStatus(); redrawSections();
    App.lastJob = { kind: kind, ok: !!end.ok, result: end.result, error: end.error, seconds: secs, lines: App.log.slice() };
    var st = $('j-step');
    var close = ' <button type="button" class="btn" data-j="close">Close</button>';
    if (!end.ok) {
      if (st) { st.className = 'j-step kerr'; st.innerHTML = E('Stopped after ' + secs + ' seconds: ' + (end.error ? lastLine(end.error) : 'the Log in the status bar says why')) + close; }
      return end;
    }
    var r = end.result || {};
    var say = kind === 'recheck' ? 'Checks run again in ' + secs + ' seconds.'
      : kind === 'aireview' ? 'AI review done in ' + secs + ' seconds. Its flags are under All flags, AI review, and stay out of the counts.'
      : kind === 'refetch' ? 'Re-fetched ' + n(r.refetched || 0) + ' URLs in ' + secs + ' seconds; checks and tickets updated.'
      : 'Done in ' + secs + ' seconds: ' + [r.label, n(r.html200 || 0) + ' HTML pages of ' + n(r.urls || 0) + ' URLs', n(r.findings || 0) + ' flags from ' + n(r.checks || 0) + ' checks', n(r.open || 0) + ' open tickets of ' + n(r.tickets || 0)].filter(Boolean).join(', ');
    if (st) st.innerHTML = E(say) + close;
    if (kind === 'refetch') App.pageCache = {};
    var open = kind === 'recheck' || kind === 'aireview' || kind === 'refetch' ? App.busyRun : r.run;
    return loadSites().then(function () {
      if (open && typeof loadCrawl === 'function' && (kind !== 'recheck' || App.run === App.busyRun)) loadCrawl(open);
      else drawAll();
      return end;
    });
  });
}
// The check progress block of a runner job, from its @CHK lines.
function jobChecks(chk) {
  chk = chk || {};
  if (chk.st === 'prep' && Array.isArray(chk.prep)) return { figure: '', words: 'Preparing the checks', small: n(chk.prep[0]) + ' / ' + n(chk.prep[1]) + ' parts ready', bar: chk.prep[1] ? chk.prep[0] / chk.prep[1] : 0 };
  var p = Array.isArray(chk.p) ? chk.p : [0, 0];
  var left = Math.max(0, (Number(p[1]) || 0) - (Number(p[0]) || 0));
  var site = chk.st === 'site', done = chk.st === 'done';
  return { figure: site || done ? '' : n(left), words: site ? 'Every URL read: now the site-wide checks' : done ? 'Writing the flags' : left === 1 ? 'URL left to check' : 'URLs left to check',
    small: Number(p[1]) ? n(p[0]) + ' / ' + n(p[1]) + ' URLs checked · ' + Math.floor(p[0] / p[1] * 100) + '%' : '', bar: Number(p[1]) ? p[0] / p[1] : 0 };
}
function drawJobChecks() {
  var box = $('j-chk');
  if (!box || !App.jobL) return;
  var f = jobChecks(App.jobL.chk);
  box.hidden = false;
  box.innerHTML = '<p>' + (f.figure ? '<b>' + E(f.figure) + '</b> ' : '') + E(f.words) + '</p>' + (f.small ? '<p class="knote">' + E(f.small) + '</p>' : '') +
    '<div class="kbar"><i style="width:' + Math.round(f.bar * 100) + '%"></i></div>' +
    (App.jobL.chk.tree && K.mod('VekraGrow') ? VekraGrow.auditHtml({ chk: App.jobL.chk, auditOpen: App.jobL.open || {} }) : '');
}
(function wireJob() {
  if (typeof document === 'undefined') return;
  document.addEventListener('click', function (ev) {
    var t = ev.target.closest && ev.target.closest('[data-j]');
    if (!t) return;
    if (t.getAttribute('data-j') === 'close') { var j = $('job'); if (j) j.hidden = true; }
    else if (t.getAttribute('data-j') === 'open' && App.busyRun && typeof loadCrawl === 'function') loadCrawl(App.busyRun);
  });
})();

// ---- running crawls
var liveTick = null;
var liveQuiet = 0;
function resetFeed() { App.feed = { type: 'all', q: '', pg: 0, anchor: 0 }; }
function crawlOptionLive(rec, on) {
  var sel = $('crawl');
  if (!sel || rec.kind === 'resume') return;
  var o = document.createElement('option');
  o.value = '';
  o.textContent = 'Crawling now: ' + liveName(rec);
  sel.insertBefore(o, sel.firstChild);
  if (on) o.selected = true;
}
function putOnScreen(rec) {
  App.browse = false;
  showEnd(null);
  newCrawl(false);
  App.live = rec;
  App.log = rec.log;
  resetFeed();
  App.tab = 'internal'; App.filter = 'all'; App.sel = null;
  panel(null);
}
function startLive(rec, options, start) {
  options = options || {};
  var show = !!options.focus || (!App.live && !App.browse);
  App.lives.push(rec);
  var wait = new Promise(function (resolve) {
    var done = false;
    rec.ready = function () { if (!done) { done = true; resolve(rec); } };
    setTimeout(rec.ready, START_WAIT_MS);
  });
  if (show) putOnScreen(rec);
  crawlOptionLive(rec, show);
  setButtons(); drawAll();
  if (!liveTick) liveTick = setInterval(tickLive, 1000);
  redrawSections();
  var begun;
  try { begun = Promise.resolve(start(function (line) { onLine(line, rec); }, function (id) { rec.job = id; })); }
  catch (e) { begun = Promise.reject(e); }
  rec.done = begun.then(function (end) { return end; }, function (err) { return { ok: false, error: err && err.message ? err.message : String(err) }; })
    .then(function (end) { return crawlEnd(rec, end); });
  return Promise.race([wait, rec.done.then(function () { return rec; })]);
}
function activeMs(rec, now) {
  now = now === undefined ? Date.now() : now;
  return Math.max(0, (rec.paused ? rec.pauseStart : now) - rec.t0 - (rec.pausedMs || 0));
}
function hms(ms) {
  var s = Math.max(0, Math.floor(ms / 1000));
  var p = function (x) { return (x < 10 ? '0' : '') + x; };
  return p(Math.floor(s / 3600)) + ':' + p(Math.floor(s / 60) % 60) + ':' + p(s % 60);
}
function entryOf(run) {
  for (var i = 0; i < App.sites.length; i++) {
    var cs = (App.sites[i] && App.sites[i].crawls) || [];
    for (var j = 0; j < cs.length; j++) if (cs[j] && cs[j].run === run) return cs[j];
  }
  return null;
}
// The words of the end toast for a finished crawl; entry is its catalogue entry or none.
function endToast(rec, entry, others) {
  var got = entry && entry.urls !== undefined && entry.urls !== null ? Number(entry.urls) : Number(rec.fetched) || 0;
  var c = got.toLocaleString('en-US') + (got === 1 ? ' URL' : ' URLs');
  var t = hms(activeMs(rec, rec.endAt));
  var s;
  var st = entry ? entry.state : '';
  if (!entry) s = got > 0 ? 'Crawl finished: ' + c + ' in ' + t + '.' : 'Crawl stopped: no URLs fetched.';
  else if (st === 'stopped') s = 'Crawl stopped at ' + c + ' after ' + t + '.';
  else if (st === 'limit') s = 'URL limit reached at ' + c + ', after ' + t + '.';
  else if (st === 'blocked') s = (entry.host || liveName(rec)) + ' blocked the crawl.';
  else if (st === 'empty') s = 'Crawl stopped: no URLs fetched.';
  else s = 'Crawl finished: ' + c + ' in ' + t + '.';
  var tr = K.mod('VekraLang') && VekraLang.tr ? VekraLang.tr(s) || s : s;
  return others ? liveName(rec) + ': ' + tr : tr;
}
function crawlFailed(rec, end) {
  setButtons(); drawAll();
  var site = liveName(rec);
  var why = end && end.error ? lastLine(end.error) : '';
  if (K.mod('VekraPets') && VekraPets.event) VekraPets.event({ kind: 'failed', host: site, run: rec.run, reason: why, lines: rec.log.slice(-50) });
  if (!App.live) { var m = $('st-mode'); if (m) m.textContent = 'Stopped'; var t = $('st-text'); if (t) t.textContent = ''; }
  showEnd({ tone: 'bad', title: 'The crawl of ' + (site || 'this site') + ' stopped', text: why || 'The Log says what the crawler wrote last.',
    action: site ? { label: 'Re-Crawl ' + site + '…', fn: function () { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: site }); else newCrawl(true); } } : null,
    lines: rec.log.slice(), problem: rec.run || null });
}
function crawlEnd(rec, end) {
  if (!rec) return Promise.resolve(null);
  end = end || { ok: false, error: 'the crawl ended without a word' };
  rec.ended = true;
  rec.endAt = Date.now();
  if (rec.ready) rec.ready();
  var wasOn = App._liveStored() === rec;
  App.lives = App.lives.filter(function (x) { return x !== rec; });
  if (wasOn) {
    var next = App.lives[0] || null;
    App.live = next;
    if (next) App.log = next.log;
    resetFeed();
    redrawLive(true);
  }
  followTick();
  var runName = rec.run || (end.result && end.result.run) || '';
  var site = liveName(rec);
  rec.lastJob = App.lastJob = { kind: rec.kind || 'crawl', ok: !!end.ok, result: end.result, error: end.error, seconds: Math.round((rec.endAt - rec.t0) / 1000),
    lines: rec.log.slice(), live_rows: rec.rows.length, run: runName, host: site };
  if (!App.lives.length && liveTick) { clearInterval(liveTick); liveTick = null; }
  var after = function () {
    if (wasOn && ((App.live && App.section === 'overview') || (!App.live && typeof loadCrawl !== 'function'))) drawAll();
    setButtons(); drawStatus(); redrawSections();
    if (typeof engine !== 'undefined' && engine && engine.store) engine.store('companion', 'send').catch(function () { /* ignored */ });
    if (K.mod('VekraQueue') && VekraQueue.next) VekraQueue.next();
    // A Full Audit waiting for this crawl goes on once the crawl list is read again.
    if (K.mod('VekraAudit') && VekraAudit.crawlEnded) { try { VekraAudit.crawlEnded(rec, end, runName); } catch (e) { K.toast(lastLine(e), 8000); } }
    return rec;
  };
  if (!end.ok) { crawlFailed(rec, end); return Promise.resolve(after()); }
  var openRun = App.run;
  return loadSites().then(function () {
    var entry = entryOf(runName);
    var browsing = App.browse;
    if (entry && entry.state === 'blocked' && openRun && openRun !== runName) {
      if (!App.live && !App.browse && typeof loadCrawl === 'function') loadCrawl(openRun);
      var host = entry.host || site;
      if (K.mod('VekraPets') && VekraPets.event) VekraPets.event({ kind: 'blocked', host: host, run: runName, status: entry.blocked_status });
      showEnd({ tone: 'bad', title: host + ' blocked the crawl' + (entry.blocked_status ? ' (status code ' + entry.blocked_status + ')' : ''),
        text: 'It stays in the crawls of this property, tagged Blocked. Its Overview says what to try next.',
        action: { label: 'Open that crawl', fn: function () {
          if (App.live) K.toast('A crawl is running: open another when it ends');
          else if (typeof loadCrawl === 'function') loadCrawl(runName);
        } }, lines: rec.log.slice() });
    } else if (rec.later && entry) {
      if (K.mod('VekraSaved') && VekraSaved.keep) VekraSaved.keep(runName);
      if (!browsing && typeof loadCrawl === 'function') loadCrawl(runName);
      var got = entry.urls !== undefined && entry.urls !== null ? entry.urls : rec.fetched;
      showEnd({ tone: 'calm', title: site + ' is paused', nolog: true,
        text: 'Everything fetched is saved: ' + Number(got).toLocaleString('en-US') + (Number(got) === 1 ? ' URL' : ' URLs') + '. You can quit Vekra or install an update. Resume continues where it stopped, then runs the checks.',
        action: { label: 'Resume', fn: function () { resumeCrawl(runName, { focus: true }); } } });
    } else {
      var action = browsing ? { label: 'Open', fn: function () { if (typeof loadCrawl === 'function') loadCrawl(runName); } } : null;
      K.toast(endToast(rec, entry, App.lives.length > 0), 8000, action);
      var ix = end.result && end.result.indexnow;
      if (ix && (ix.state === 'sent' || ix.state === 'failed')) {
        setTimeout(function () {
          if (ix.state === 'sent') K.toast('IndexNow: ' + Number(ix.sent || 0).toLocaleString('en-US') + ' changed or new HTML pages sent.', 8000, null, 'good');
          else if (ix.status) K.toast('IndexNow refused the changed pages: status code ' + ix.status + '.', 8000, null, 'bad');
          else K.toast('IndexNow could not be reached: the changed pages were not sent.', 8000, null, 'bad');
        }, 8200);
      }
      var loaded = null;
      if (!browsing && runName && !App.live) {
        if (typeof loadCrawl === 'function') loaded = loadCrawl(runName);
        else App.run = runName;
        // The crawl the user watched opens on its Overview, whichever screen it ran on.
        if (wasOn && App.section !== 'overview' && K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
      }
      // The pet says the Must Fix count once the crawl it opened is read.
      if (K.mod('VekraPets') && VekraPets.event) Promise.resolve(loaded).then(function () {
        var fix = App.run === runName && App.data ? (App.issues || []).filter(function (i) { return !i.guess && i.count > 0 && i.type === 'Fix'; }).length : undefined;
        VekraPets.event({ kind: entry && entry.state === 'stopped' ? 'stopped' : 'done', host: site, run: runName, urls: entry ? entry.urls : rec.fetched, fix: fix });
      });
    }
    return after();
  });
}
function focusLive(rec, navigate) {
  if (!rec || rec.ended) return;
  var was = App._liveStored() === rec && !App.browse;
  App.browse = false;
  if (!was) {
    App.live = rec; App.log = rec.log;
    resetFeed();
    App.tab = 'internal'; App.sel = null;
    redrawLive(true);
    if (App.logOpen) showLog();
  }
  followButton(); setButtons();
  if (navigate && App.section !== 'overview' && K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
  else drawAll();
}
function browseAway() {
  if (!App._liveStored() || App.browse) return false;
  App.browse = true;
  resetFeed();
  App.sel = null;
  setButtons(); drawStatus(); followButton();
  return true;
}
function tickLive() {
  if (!App.lives.length) { clearInterval(liveTick); liveTick = null; return; }
  drawStatus();
  var q = quietMin(App.live);
  if (q !== liveQuiet) { liveQuiet = q; redrawLive(true); }
}

// ---- status bar and buttons
function drawStatus() {
  var mode = $('st-mode');
  if (!mode) return;
  var many = $('st-many');
  var count = App.lives.length;
  if (many) {
    many.hidden = !(count >= 2 || (count === 1 && App.browse));
    many.textContent = count >= 2 ? count + ' Crawls Running' : '1 Crawl Running';
    many.title = count >= 2 ? 'In Progress: each crawl with its progress, Pause, Stop and Open' : 'Open the running crawl';
  }
  if (K.mod('VekraQueue') && VekraQueue.memoryBanner) VekraQueue.memoryBanner();
  var fig = liveFx('liveFigures');
  var nums = document.querySelectorAll('[data-livenum]');
  for (var i = 0; i < nums.length; i++) {
    var r = App.lives[Number(nums[i].getAttribute('data-livenum'))];
    if (r && fig) { var g = fig(r); nums[i].textContent = Number(r.fetched || 0).toLocaleString('en-US') + ' / ' + g.total.toLocaleString('en-US'); }
  }
  var bar = $('st-bar'), text = $('st-text');
  var rec = App.live;
  if (!rec) {
    mode.textContent = App.busy ? App.busyTitle || '' : anyCrawl() ? '' : 'Idle';
    if (bar) { bar.hidden = true; bar.style.width = '0'; }
    if (text && !App.busy) { text.textContent = ''; text.title = ''; }
    return;
  }
  var status = liveFx('liveStatus');
  var s = status ? status(rec) : { word: K.liveState(rec), width: 0, text: '', tip: '' };
  mode.textContent = s.word;
  if (bar) { bar.hidden = false; bar.style.width = Math.round(s.width) + 'px'; bar.style.setProperty('--w', s.width + '%'); }
  if (text && text.textContent !== s.text) { text.textContent = s.text; text.title = s.tip || s.text; }
  var box = liveFx('liveFiguresDraw');
  if (box) box(rec);
}
function setButtons() {
  var rec = App.live;
  var start = $('b-start');
  if (start) {
    start.disabled = busyBlocks();
    var queue = App.lives.length > 0 && K.mod('VekraQueue') && VekraQueue.freeSlots && VekraQueue.freeSlots() <= 0;
    start.textContent = queue ? ' Add to queue' : ' Start crawl';
    start.title = queue ? 'Add to the queue: it starts when the running crawl ends' : 'Start Crawl';
  }
  var pause = $('b-pause'), stop = $('b-stop'), ctl = $('runctl');
  if (ctl) ctl.hidden = !rec;
  if (pause) {
    var canPause = !!rec && rec.phase === 'Crawling' && !rec.stopping && pauseTaken();
    pause.hidden = !rec || !pauseTaken();
    pause.disabled = !canPause;
    pause.textContent = rec && rec.paused ? 'Resume' : 'Pause';
    pause.title = !rec ? 'Pause' : rec.phase !== 'Crawling' || rec.stopping ? (rec.stopping ? 'Stopping: finishing open requests' : rec.phase + ': Pause is available while URLs are fetched')
      : rec.paused ? 'Resume: requests start again where they paused'
      : 'Pause: no more requests until Resume, nothing is lost. Quitting the app stops the crawl; Resume continues it then too';
  }
  if (stop) {
    stop.hidden = !rec;
    stop.disabled = !rec;
    stop.title = !rec ? 'Stop' : rec.stopping ? 'Stop again: skip the checks and keep what was fetched'
      : 'Stop: choose what happens next (move on to the XML Sitemaps, run the checks, or delete the crawl)';
  }
  function gate(id, live, busy, none) {
    var b = $(id);
    if (!b) return;
    var why = live && rec ? 'Available when the crawl ends' : busy && App.busy ? 'Available when the current job ends' : none ? 'Open a crawl first' : '';
    b.disabled = !!why;
    if (why) b.title = why; else b.removeAttribute('title');
  }
  gate('b-import', true, true, false);
  var pub = $('b-publish');
  if (pub) pub.disabled = !App.sites.length;
  gate('b-export', true, true, !App.run);
  var said = $('u-said');
  if (said && rec) { said.textContent = ''; said.hidden = true; }
  var rc = $('b-recrawl');
  if (rc) rc.disabled = busyBlocks() && !rec;
  followButton();
}
// Whether the shell takes pause and resume for jobs: the injected object lists
// the signal actions it carries out; an older shell that lists none takes them
// except on Windows.
function shellPlatform() {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (shell && typeof shell.platform === 'string') return shell.platform;
  return K.mod('VekraOS') || 'mac';
}
function signalTaken(action) {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (shell && Array.isArray(shell.signals)) return shell.signals.indexOf(action) >= 0;
  return shellPlatform() !== 'windows' || action === 'stop' || action === 'later';
}
function pauseTaken() { return signalTaken('pause') && signalTaken('resume'); }

// ---- the quit flow
function quitSites() { return App.lives.map(liveName).filter(Boolean); }
function andList(list) { return list.length <= 1 ? list.join('') : list.slice(0, -1).join(', ') + ' and ' + list[list.length - 1]; }
// The texts and buttons of the quit question for the shell's payload.
function quitAsk(p) {
  p = p || {};
  var sites = quitSites();
  var paras = [];
  if (p.jobs) {
    if (sites.length > 1) paras.push('The crawls of ' + andList(sites) + ' are running. Vekra saves them before it quits: each ends the URLs it is fetching and writes everything it fetched. Resume continues them.');
    else if (sites.length === 1) paras.push('The crawl of ' + sites[0] + ' is running. Vekra saves it before it quits: it ends the URLs it is fetching and writes everything it fetched. Resume continues it.');
    else paras.push('Vekra is working. It finishes safely before it quits.');
  }
  var bg = Array.isArray(p.background) ? p.background : [];
  bg.forEach(function (j) {
    var host = String(j.host || '').replace(/^www\./, '');
    var tail = ' It goes on after Vekra quits, unless you stop it here. Stop it before you install an update: the update replaces the files it runs on.';
    if (j.scheduled) paras.push('A scheduled crawl of ' + host + ' is running in the background.' + tail);
    else if (j.kind === 'recheck') paras.push('The checks of ' + host + ' are running again in the background, started outside this window (by an AI assistant or from the command line). They go on after Vekra quits, unless you stop them here. Stop them before you install an update: the update replaces the files they run on.');
    else if (j.kind === 'crawl' || j.kind === 'resume') paras.push('A crawl of ' + host + ', started outside this window (by an AI assistant or from the command line), is running in the background.' + tail);
    else paras.push('Vekra is working on ' + host + ' in the background, started outside this window (by an AI assistant or from the command line).' + tail);
  });
  var keep = bg.length ? (bg.length === 1 ? 'Quit, keep it running' : 'Quit, keep them running') : '';
  var main = !bg.length ? 'Save and quit' : bg.length === 1 && !p.jobs ? 'Stop it and quit' : 'Stop all and quit';
  return { title: 'Quit Vekra?', paras: paras, keep: keep, main: main };
}
function quitDialog(p) {
  if (typeof engine === 'undefined') return;
  var q = quitAsk(p);
  var answered = false;
  var dlg = K.dialog({
    title: q.title,
    body: q.paras.map(function (t) { return '<p>' + E(t) + '</p>'; }).join(''),
    actions: '<button type="button" class="btn" data-q="cancel">Cancel</button>' + (q.keep ? '<button type="button" class="btn" data-q="keep">' + E(q.keep) + '</button>' : '') +
      '<button type="button" class="btn go" data-q="all">' + E(q.main) + '</button>',
    onclose: function () { if (!answered) engine.quitCancel().catch(function () { /* ignored */ }); },
  });
  dlg.el.addEventListener('click', function (ev) {
    var b = ev.target.closest && ev.target.closest('[data-q]');
    if (!b) return;
    var what = b.getAttribute('data-q');
    if (what !== 'cancel') { answered = true; engine.quitNow(what === 'all').catch(function () { /* ignored */ }); }
    dlg.close();
  });
}
function drawQuitting() {
  var q = App.quitting;
  if (!q) return;
  var sites = quitSites();
  var text = sites.length > 1 ? 'The crawls of ' + andList(sites) + ' end the URLs they are fetching now and write everything they fetched. Vekra quits by itself when they are saved. Resume continues them next time.'
    : sites.length === 1 ? 'The crawl of ' + sites[0] + ' ends the URLs it is fetching now and writes everything it fetched. Vekra quits by itself when it is saved. Resume continues the crawl next time.'
    : 'Vekra finishes what it is doing, then quits by itself.';
  var rec = App.lives.filter(function (r) { return !r.save || r.save.step !== 'done'; })[0] || App.live;
  var sv = (rec && rec.save) || null;
  var steps = ['html', 'check', 'ledger', 'compact'];
  var at = sv ? steps.indexOf(sv.step) : -1;
  var done = sv && sv.step === 'done';
  var list = steps.map(function (s, i) {
    var mark = done || (at >= 0 && i < at) ? '✓' : i === at ? '…' : String(i + 1);
    return '<li class="' + (done || (at >= 0 && i < at) ? 'done' : i === at ? 'run' : '') + '"><b>' + mark + '</b> ' + E(LIVE_SAVE_WORDS[s]) + '</li>';
  }).join('');
  var bar = sv && sv.of ? '<div class="kbar"><i style="width:' + (done ? 100 : Math.round(sv.done / sv.of * 100)) + '%"></i></div>' : '<div class="kbar busy"><i></i></div>';
  var body = '<p>' + E(text) + '</p><ol class="savesteps">' + list + '</ol>' +
    (sv ? '<p>' + E(LIVE_SAVE_WORDS[sv.step] || '') + (sv.of ? ' ' + E(sv.done + ' / ' + sv.of) : '') + '</p>' : '') + bar +
    '<p class="kbusy">Saving… <span>' + E(hms(q.secs * 1000)) + '</span></p>' +
    (q.secs >= 15 ? '<p>Close Now quits Vekra at once: the crawl finishes saving on its own, and shows as Saving until it is done.</p>' : '');
  var actions = q.secs >= 15 ? '<button type="button" class="btn" data-q="now">Close Now</button>' : '';
  if (!q.dlg) {
    q.dlg = K.dialog({ title: 'Saving Before Vekra Quits', body: '', actions: '' });
    q.dlg.el.id = 'quitting';
    q.dlg.el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-q="now"]');
      if (!b) return;
      b.disabled = true; q.closing = true;
      engine.quitCloseNow().catch(function () { /* ignored */ });
    });
  }
  q.dlg.el.querySelector('.kdlg-b').innerHTML = body;
  var a = q.dlg.el.querySelector('.kdlg-a');
  if (!q.closing) a.innerHTML = actions;
}
function quitting(secs) {
  if (!App.quitting) {
    App.quitting = { secs: 0 };
    App.lives.forEach(function (r) { if (r.run && K.mod('VekraSaved') && VekraSaved.keep) VekraSaved.keep(r.run); });
  }
  App.quitting.secs = Number(secs) || 0;
  drawQuitting();
}
(function listenQuit() {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (!shell || !shell.listen) return;
  shell.listen('vekra-quit-ask', function (ev) { quitDialog(ev && ev.payload); });
  shell.listen('vekra-quitting', function (ev) { quitting(ev && ev.payload); });
})();

// ---- the start row
var START_SPEEDS = [0.5, 1, 1.5, 2, 2.5, 3];
var START_SAMPLES = [1, 2, 3, 5, 10, 15, 20, 25, 50, 100];
function startRowHtml() {
  return '<div class="srow">' +
    '<select id="u-scheme" aria-label="Scheme"><option value="https://">https://</option><option value="http://">http://</option></select>' +
    '<select id="u-sub" aria-label="Subdomain"><option value="www.">www.</option><option value="">no www</option><option value="other">subdomain</option></select>' +
    '<input id="u-subname" type="text" placeholder="blog" hidden spellcheck="false" aria-label="Subdomain">' +
    '<input id="url" type="text" placeholder="example.com" spellcheck="false" autocomplete="off" aria-label="Site">' +
    '<span id="u-said" class="u-said"></span>' +
    '<button type="button" class="btn go" id="b-start" title="Start Crawl"> Start crawl</button></div>' +
    '<div class="srow">' +
    '<span class="kseg" role="group" aria-label="Scope">' + [['all', 'Whole website'], ['sections', 'Sections'], ['sample', 'Sample']].map(function (k) {
      return '<button type="button" data-scope="' + k[0] + '"' + (App.scopeKind === k[0] ? ' class="on"' : '') + '>' + E(k[1]) + '</button>';
    }).join('') + '</span>' +
    '<input id="sections" type="text" placeholder="/blog/, /products/"' + (App.scopeKind === 'sections' ? '' : ' hidden') + ' aria-label="Folders">' +
    '<select id="scope" aria-label="Sample size"' + (App.scopeKind === 'sample' ? '' : ' hidden') + '>' + START_SAMPLES.map(function (v) {
      return '<option value="' + v + '"' + (v === 5 ? ' selected' : '') + '>' + v + ' of each page group</option>';
    }).join('') + '</select>' +
    '<label for="rps">Speed</label><select id="rps" title="URL/s, 3 maximum">' + START_SPEEDS.map(function (v) {
      return '<option value="' + v + '"' + (v === 3 ? ' selected' : '') + '>' + v + '</option>';
    }).join('') + '</select><span>a second</span>' +
    '<input id="max" type="number" hidden aria-label="URL limit"></div>';
}
function val(id) { var el = $(id); return el ? String(el.value) : ''; }
// Takes scheme and www out of the typed address into their own choices.
function absorbAddress() {
  var u = $('url'), sch = $('u-scheme'), sub = $('u-sub');
  if (!u) return;
  var t = u.value.trim();
  var m = /^(https?:\/\/)/i.exec(t);
  if (m) {
    if (sch) sch.value = m[1].toLowerCase();
    t = t.slice(m[1].length);
    if (!/^www\./i.test(t) && sub && sub.value !== 'other') sub.value = '';
  }
  if (/^www\./i.test(t)) { if (sub) sub.value = 'www.'; t = t.slice(4); }
  if (/^[^\/?#]+\/$/.test(t)) t = t.slice(0, -1);
  if (t !== u.value) u.value = t;
  var sn = $('u-subname');
  if (sn && sub) sn.hidden = sub.value !== 'other';
}
function startHost() {
  var sub = val('u-sub');
  var field = val('url').trim();
  var host = field.split('/')[0];
  var pre = sub === 'other' ? val('u-subname').trim().replace(/\.+$/, '') + '.' : sub;
  if (sub === 'other' && pre === '.') pre = '';
  return pre + host;
}
function startPath() { var f = val('url').trim(); var i = f.indexOf('/'); return i >= 0 ? f.slice(i) : '/'; }
function startUrl() { absorbAddress(); return (val('u-scheme') || 'https://') + startHost() + startPath(); }
// Folders from the folders field: split at spaces and commas, each with a leading and, unless a file, a trailing slash.
function startFolders(text) {
  return String(text || '').split(/[\s,]+/).filter(Boolean).map(function (f) {
    if (f.charAt(0) !== '/') f = '/' + f;
    if (!/\.[A-Za-z0-9]{2,5}$/.test(f) && f.slice(-1) !== '/') f += '/';
    return f;
  });
}
function startSpeed(v, own) {
  var x = Number(v);
  if (v === '' || v === null || v === undefined || !isFinite(x) || x === 0) x = 3;
  return Math.min(Math.max(x, 0.1), own ? 50 : 3);
}
var START_URL_RE = /^https?:\/\/(localhost|\[[0-9a-fA-F:.]+\]|\d{1,3}(?:\.\d{1,3}){3}|(?:[A-Za-z0-9_-]+\.)+[A-Za-z0-9-]*[A-Za-z0-9]{2,})(:\d+)?\//;
function startUrlOk(u) {
  var m = START_URL_RE.exec(String(u));
  if (!m) return false;
  if (/^(localhost|\[|\d)/.test(m[1])) return true;
  return /[A-Za-z0-9]{2,}$/.test(m[1].split('.').pop());
}
function fieldMessage(id, text) {
  var el = $(id);
  if (!el) return;
  if (el.setCustomValidity) { el.setCustomValidity(text); if (el.reportValidity) el.reportValidity(); }
  el.focus();
}
var probeAt = null, probeHost = '';
function probeSoon() { clearTimeout(probeAt); probeAt = setTimeout(probe, 700); }
function probe() {
  absorbAddress();
  var sub = val('u-sub');
  var host = (sub === 'other' ? val('u-subname').trim().replace(/\.+$/, '') + '.' : '') + val('url').trim().split('/')[0];
  host = host.toLowerCase().replace(/^www\./, '');
  if (!/^(?:[a-z0-9_-]+\.)+[a-z]{2,}$/.test(host) || host === probeHost || typeof engine === 'undefined') { drawSaid(); return; }
  probeHost = host;
  var said = $('u-said');
  if (said) { said.textContent = 'asking…'; said.className = 'u-said'; }
  engine.variants(host).then(function (ans) {
    if (host !== probeHost) return;
    App.variants = ans;
    if (ans && ans.pick && val('u-sub') !== 'other') {
      var pu = String(ans.pick.url || ans.pick);
      var pm = /^(https?:\/\/)(www\.)?/.exec(pu);
      if (pm) { $('u-scheme').value = pm[1]; $('u-sub').value = pm[2] ? 'www.' : ''; }
    }
    drawSaid();
  }, function () {
    if (host !== probeHost) return;
    App.variants = null;
    if (said) { said.textContent = 'no answer'; said.className = 'u-said bad'; }
  });
}
function drawSaid() {
  var said = $('u-said');
  if (!said) return;
  said.hidden = !!App.live;
  var vs = (App.variants && App.variants.variants) || [];
  var want = (val('u-scheme') || 'https://') + startHost() + '/';
  var v = null;
  for (var i = 0; i < vs.length; i++) if (vs[i] && vs[i].url === want) v = vs[i];
  if (!v) { said.textContent = ''; said.title = ''; return; }
  var st = Number(v.status);
  var text = !v.status ? 'no answer' : st === 200 ? '200' : v.location ? st + ' to ' + sayTarget(v.location, vs) : String(st);
  said.textContent = text;
  said.className = 'u-said ' + (!v.status ? 'bad' : st === 200 ? 'good' : st < 400 ? 'redir' : 'bad');
  said.title = (v.error || (v.location ? 'redirects to ' + v.location : 'answers ' + v.status)) + (v.ms !== undefined ? ', ' + v.ms + ' ms' : '');
}
function sayTarget(loc, vs) {
  for (var i = 0; i < vs.length; i++) if (vs[i] && vs[i].url === loc) { var m = /^(https?:\/\/(?:www\.)?)/.exec(loc); return m ? m[1] : loc; }
  return String(loc).replace(/\/$/, '');
}
function setScope(kind) {
  App.scopeKind = kind;
  var row = $('startrow');
  if (!row) return;
  var bs = row.querySelectorAll('[data-scope]');
  for (var i = 0; i < bs.length; i++) bs[i].classList.toggle('on', bs[i].getAttribute('data-scope') === kind);
  var sec = $('sections'), sc = $('scope');
  if (sec) sec.hidden = kind !== 'sections';
  if (sc) sc.hidden = kind !== 'sample';
  if (kind === 'sections' && sec && !sec.value.trim()) { var p = startPath(); if (p !== '/') sec.value = p; }
}
function drawStartRow() {
  var row = $('startrow');
  if (!row || $('url')) return;
  row.innerHTML = startRowHtml();
  var u = $('url');
  u.addEventListener('input', function () { if (u.setCustomValidity) u.setCustomValidity(''); probeSoon(); });
  u.addEventListener('change', probe);
  u.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { var b = $('b-start'); if (b && !b.disabled) b.click(); } });
  $('u-subname').addEventListener('change', probe);
  $('u-sub').addEventListener('change', function () { probeHost = ''; absorbAddress(); if (val('u-sub') === 'other') $('u-subname').focus(); probe(); });
  $('u-scheme').addEventListener('change', drawSaid);
  $('sections').addEventListener('input', function () { this.setCustomValidity && this.setCustomValidity(''); });
  row.addEventListener('click', function (ev) {
    var s = ev.target.closest && ev.target.closest('[data-scope]');
    if (s) setScope(s.getAttribute('data-scope'));
  });
  $('b-start').addEventListener('click', function () {
    if (K.mod('VekraQueue') && VekraQueue.startForm) VekraQueue.startForm();
    else startCrawl();
  });
  if (K.mod('VekraAccess') && VekraAccess.startRow) VekraAccess.startRow();
  if (K.mod('VekraRendering') && VekraRendering.startRow) VekraRendering.startRow();
  setButtons();
}
function newCrawl(open) {
  var nm = $('nm');
  if (!nm) return;
  if (open === false) { nm.classList.remove('on'); return; }
  drawStartRow();
  nm.classList.add('on');
  var u = $('url');
  if (u) { u.value = ''; var s = $('u-said'); if (s) s.textContent = ''; u.focus(); }
}

// The first-run state: no site in the catalogue yet.
function firstRun() {
  return estate('No Crawls Yet', 'Crawl a site, or import a crawl from Screaming Frog, Sitebulb or SiteOne. The crawl and everything in it stay on this computer.',
    '<button type="button" class="btn go" data-first="new">New Crawl…</button>' +
    ' <button type="button" class="btn" data-first="import">Import a Crawl…</button>');
}

// ---- starting, resuming and re-checking crawls
function startCrawl(options) {
  if (busyBlocks()) return Promise.resolve(null);
  var o = { focus: true };
  for (var k in options || {}) o[k] = options[k];
  return launchCrawl(o);
}
function settingOf(name, def) {
  if (K.mod('VekraSettings') && VekraSettings.crawlDefault) {
    var v = VekraSettings.crawlDefault(name);
    if (v !== undefined && v !== null) return v;
  }
  return def;
}
function agentName(key) {
  if (K.mod('VekraAccess') && VekraAccess.agentName) return VekraAccess.agentName(key);
  return 'VekraBot';
}
// Whether the property's connections hold the start: the connections script asks the user and,
// when the user goes on without them, starts again through again().
function connectionsHeld(host, again) {
  var C = K.mod('VekraConnections');
  if (!C || !C.held) return false;
  return !!C.held(host, 'crawl', again);
}
// The crawl options of a start, from the wizard's pending choices or the start row.
function launchOptions(options) {
  options = options || {};
  var wz = K.mod('VekraWizard') && VekraWizard.opts ? VekraWizard.opts : null;
  if (wz && K.mod('VekraWizard')) VekraWizard.opts = null;
  var scope = (wz && wz.scope) || {};
  var url = (wz && wz.url) || startUrl();
  var kind = App.scopeKind || 'all';
  var o = {
    url: url,
    rps: startSpeed(wz && wz.rps !== undefined ? wz.rps : val('rps'), !!scope.ownSite),
    max: Math.max(0, Math.floor(Number(wz && wz.max !== undefined ? wz.max : val('max')) || 0)),
    sample: options.sample !== undefined ? Number(options.sample) : wz && wz.sample !== undefined ? Number(wz.sample) : kind === 'sample' ? Number(val('scope')) || 5 : 0,
    sections: wz && wz.sections ? wz.sections : kind === 'sections' ? startFolders(val('sections')) : [],
    folders: kind === 'sections' && !wz,
  };
  o.render = wz && wz.render !== undefined ? wz.render : settingOf('render', 'off');
  o.lighthouse = wz && wz.lighthouse !== undefined ? !!wz.lighthouse : !!settingOf('lighthouse', true);
  o.external = wz && wz.external !== undefined ? !!wz.external : !!settingOf('external', false);
  if (wz) {
    ['agent', 'ua', 'chrome', 'fromSitemaps', 'seeds', 'seedsTitle', 'onlyList', 'listTitle', 'log', 'skipGroups', 'aiReview'].forEach(function (k) { o[k] = wz[k]; });
    o.ua = wz.ua || '';
    o.dataforseo = Number(wz.dataforseo) || 0;
    o.scope = scope;
  } else {
    var acc = K.mod('VekraAccess') && VekraAccess.crawlArgs ? VekraAccess.crawlArgs() : { agent: 'vekrabot', ua: '', chrome: false };
    o.agent = acc.agent; o.ua = acc.ua || ''; o.chrome = !!acc.chrome;
    o.dataforseo = 0;
  }
  o.syncJira = K.mod('VekraSettings') && VekraSettings.jiraAuto ? !!VekraSettings.jiraAuto() : false;
  return o;
}
function launchCrawl(options) {
  options = options || {};
  var o = launchOptions(options);
  if (!startUrlOk(o.url)) { fieldMessage('url', 'Type the site\'s name, for example example.com'); return Promise.resolve(null); }
  if (o.folders && !o.sections.length) { fieldMessage('sections', 'Type one folder at least, for example /blog/'); return Promise.resolve(null); }
  var site = siteKey(o.url);
  if (liveOf(site)) {
    K.toast(site + ' is crawling now: Vekra never crawls one site twice at once.', 7000, { label: 'In Progress', fn: function () { if (K.mod('VekraShell')) VekraShell.go('progress'); } });
    return Promise.resolve(null);
  }
  if (connectionsHeld(site, function () { launchCrawl(options); })) {
    App.gateHeld = true;
    if (App.audit && App.audit.host === site) App.audit = null;
    return Promise.resolve(null);
  }
  var rec = newLive({ url: o.url, kind: 'crawl', max: o.max, sample: o.sample, sections: o.sections, asked: o.rps, list: !!o.onlyList,
    render: !!o.render && o.render !== 'off', agent: agentName(o.agent) });
  return startLive(rec, options, function (lines, onId) { return engine.crawl(o, lines, onId); });
}
function newQueueId() { return Date.now().toString(36) + Math.random().toString(36).slice(2, 6).padEnd(4, '0'); }
function resumeCrawl(runName, options) {
  options = options || {};
  if (busyBlocks()) return Promise.resolve(false);
  if (K.mod('VekraSaved') && VekraSaved.drop) VekraSaved.drop(runName);
  var entry = entryOf(runName) || {};
  var host = entry.host || runHost(runName);
  var url = entry.start || 'https://' + host + '/';
  for (var i = 0; i < App.lives.length; i++) {
    if (App.lives[i].run === runName && !App.lives[i].ended) { focusLive(App.lives[i], true); return Promise.resolve(true); }
  }
  var changes = options.changes || null;
  if (K.pastLimit && K.pastLimit(entry) && !(changes && changes.max !== undefined)) {
    if (K.mod('VekraResumeOpts')) VekraResumeOpts.open(runName, { limit: true });
    return Promise.resolve(false);
  }
  if (!options.queued && K.mod('VekraQueue') && VekraQueue.add) {
    var q = { id: newQueueId(), host: String(host || '').replace(/^www\./, ''), at: Date.now(), resume: runName };
    if (options.rps !== undefined || options.agent || changes) q.ropts = { rps: options.rps, agent: options.agent, changes: changes };
    return Promise.resolve(VekraQueue.add(q, { focus: options.focus !== false }));
  }
  if (connectionsHeld(siteKey(host), function () { resumeCrawl(runName, options); })) { App.gateHeld = true; return Promise.resolve(false); }
  var mem = (K.lsJSON ? K.lsJSON('vekra-crawlopts:' + String(host || '').replace(/^www\./, ''), null) : null) || {};
  var asked = Number(mem.rps) || 3;
  var rec = newLive({ url: url, kind: 'resume', run: runName, urls: entry.urls, max: mem.max, sample: mem.sample, sections: mem.sections, asked: asked,
    agent: agentName(options.agent || entry.agent) });
  var extra = [];
  if (options.rps !== undefined && options.rps !== null && options.rps !== '') extra.push('--rps', String(options.rps));
  if (options.agent) extra.push('--agent', String(options.agent));
  if (changes && Object.keys(changes).length) extra.push('--changes', JSON.stringify(changes));
  var show = options.focus === true || (!App.live && !App.browse);
  if (show) App.run = runName;
  setTimeout(followTick, 8000);
  startLive(rec, { focus: show }, function (lines, onId) { return engine.resumeCrawl(runName, lines, onId, extra); });
  if (show && K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
  return Promise.resolve(true);
}
function recheckCrawl(runName) {
  if (App.busy) { K.toast('Available when the current job ends'); return Promise.resolve(null); }
  var entry = entryOf(runName) || {};
  if (entry.state === 'running' || liveOf(entry.host || runHost(runName))) { K.toast('The crawl is running: stop it first'); return Promise.resolve(null); }
  if (App.run !== runName || !App.data) { browseAway(); if (typeof loadCrawl === 'function') loadCrawl(runName); }
  if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
  return run('recheck', 'Running the checks on this crawl', function (lines) { return engine.recheck(runName, lines); });
}

// ---- Import a Crawl and Publish
var IMPORT_TOOLS = [
  ['screamingfrog', 'Screaming Frog', 'The Internal tab with the All filter, exported as CSV (internal_all.csv).', ['csv', 'xlsx']],
  ['sitebulb', 'Sitebulb', 'URL export, CSV (urlresource.csv).', ['csv']],
  ['siteone', 'SiteOne Crawler', 'JSON results.', ['json']],
  ['ahrefs', 'Ahrefs Site Audit', 'Site Audit, Page explorer, exported as CSV.'], ['beamusup', 'Beam Us Up', 'Filter All, then copy the table and save it as a .txt file.'],
  ['botify', 'Botify', 'SiteCrawler, URL Explorer, Export to CSV.'], ['contentking', 'Conductor Website Monitoring', 'Website, Pages, Export to CSV or Excel.'],
  ['greenflare', 'Greenflare', 'View, All Crawl Data, then File, Export View.'], ['jetoctopus', 'JetOctopus', 'Data Tables, Pages, exported as CSV or Excel.'],
  ['lumar', 'Lumar', 'The All Pages report, downloaded as CSV.'], ['moz', 'Moz Pro Site Crawl', 'Site Crawl, All Crawled Pages, Export CSV.'],
  ['netpeak', 'Netpeak Spider', 'All results, Export, as XLSX or CSV.'], ['oncrawl', 'Oncrawl', 'Data Explorer, Pages, Export data as CSV.'],
  ['seranking', 'SE Ranking Website Audit', 'Website Audit, Crawled pages, exported as CSV.'], ['semrush', 'Semrush Site Audit', 'Site Audit, Export, Crawled Pages, as CSV or XLSX.'],
  ['macroscope', 'SEO Macroscope', 'Reports, Overview Report, CSV Report.'], ['visualseo', 'Visual SEO Studio', 'Tabular View, Export to CSV or Excel.'],
  ['websiteauditor', 'WebSite Auditor', 'Site Structure, Pages, Quick CSV Export.'], ['xenu', 'Xenu\'s Link Sleuth', 'File, Export to TAB separated file.'],
  ['csv', 'Any Other Tool', 'CSV, TSV or Excel with a URL column and a status code column.'],
];
var IMPORT_FIELDS = [['url', 'URL'], ['status', 'Status Code'], ['ctype', 'Content Type'], ['title', 'Title'], ['description', 'Meta Description'], ['h1', 'H1'],
  ['canonical', 'Canonical'], ['robots', 'Meta Robots'], ['indexability', 'Indexability'], ['inlinks', 'Inlinks'], ['depth', 'Crawl Depth'], ['size', 'Size'], ['redirect_to', 'Redirect Target']];
function importTool(key) { for (var i = 0; i < IMPORT_TOOLS.length; i++) if (IMPORT_TOOLS[i][0] === key) return IMPORT_TOOLS[i]; return IMPORT_TOOLS[0]; }
function importMapped(key) { return !importTool(key)[3]; }
function importExts(key) { return importTool(key)[3] || ['csv', 'tsv', 'txt', 'xlsx']; }
// What blocks an import, or '' when it can start.
function importBlock(st) {
  if (!st.file) return 'Choose the export file.';
  if (!importMapped(st.tool)) return '';
  var p = st.preview || {};
  if (p.error) return 'Choose a file Vekra can read';
  if (st.tool === 'csv' && (p.header === null || p.header === undefined)) return 'Say whether the first row contains headers first';
  var map = importMap(st);
  if (!Number(p.urls)) return 'Choose the column that holds the URLs';
  if (!map.status) return 'Choose the column with the status codes: without them every URL would read as failed';
  return '';
}
function importMap(st) {
  var p = st.preview || {};
  var m = {};
  // The user's column choices once made (an answer to the header question alone chooses none), else the preview's match.
  var chosen = st.map && IMPORT_FIELDS.some(function (f) { return Object.prototype.hasOwnProperty.call(st.map, f[0]); });
  var src = (chosen ? st.map : p.match) || {};
  IMPORT_FIELDS.forEach(function (f) { m[f[0]] = src[f[0]] || ''; });
  m._header = p.header !== false;
  if (st.tool !== 'csv') m._preset = st.tool;
  return m;
}
var importState = null;
function importPanel() {
  var back = App.importBack || null;
  App.importBack = null;
  importState = importState && importState.open ? importState : { tool: 'screamingfrog', file: '', inlinks: '', date: '', grade: true, map: null, preview: null, name: '' };
  importState.open = true;
  importState.back = back;
  drawImport();
}
function drawImport() {
  var st = importState;
  var t = importTool(st.tool);
  var mapped = importMapped(st.tool);
  var block = importBlock(st);
  var p = st.preview || {};
  var mapHtml = '';
  if (mapped && st.file && st.preview) {
    var csv = st.tool === 'csv';
    var unsure = p.header === null || p.header === undefined;
    if (p.error) mapHtml = '<p class="kerr">' + E(p.error) + '</p>';
    else if (csv && unsure) mapHtml = importHeaderQuestion(st, p);
    else {
      mapHtml = (csv ? importHeaderQuestion(st, p) : '') + (p.tool ? '<p>Export recognized: <b>' + E(p.tool) + '</b></p>' : '') +
        (p.note ? '<p class="kerr">' + E(p.note) + '</p>' : '') + '<p>' + E(Number(p.urls) ? n(p.urls) + (Number(p.urls) === 1 ? ' URL of ' : ' URLs of ') + (p.site || 'one site') + ' in ' + n(p.rows) + (Number(p.rows) === 1 ? ' row' : ' rows') : 'No URL found: choose the column that holds them') + '</p>' +
        IMPORT_FIELDS.map(function (f) {
          var cur = importMap(st)[f[0]];
          return '<label class="imf">' + E(f[1]) + ' <select data-imf="' + f[0] + '"><option value="">None</option>' + (p.headers || []).map(function (hd) { return '<option' + (hd === cur ? ' selected' : '') + '>' + E(hd) + '</option>'; }).join('') + '</select></label>';
        }).join('') +
        (csv ? '<p><label for="im-name">Source Tool Name</label> <input id="im-name" type="text" placeholder="Ahrefs, Semrush, Lumar…" value="' + E(importToolName(st)) + '"> <span class="knote">Shown with the crawl.</span></p>' : '');
    }
  }
  panel('<div class="khead">' + (st.back ? '<button type="button" class="btn kback" data-im="back">' + E(st.back.label) + '</button>' : '') + '<h2>Import a Crawl</h2></div>' +
    '<p>A crawl made by another tool, read from its own export. Stored without HTML. <a href="' + E((K.SITE || '') + '/help/import#' + (st.tool === 'csv' ? 'other' : st.tool)) + '" data-doc="' + E((K.SITE || '') + '/help/import#' + (st.tool === 'csv' ? 'other' : st.tool)) + '">How to Export From Your Crawler</a></p>' +
    (K.mod('VekraShare') && VekraShare.install ? '<p>A Vekra file from another computer? <button type="button" class="btn" data-im="install">Install a Vekra File…</button></p>' : '') +
    '<p><label for="im-tool">Source Tool</label> <select id="im-tool">' + IMPORT_TOOLS.map(function (x) { return '<option value="' + x[0] + '"' + (x[0] === st.tool ? ' selected' : '') + '>' + E(x[1]) + '</option>'; }).join('') + '</select> <span class="knote">' + E(t[2]) + '</span></p>' +
    '<p><label for="im-file">Export File</label> <input id="im-file" type="text" value="' + E(st.file) + '"> <button type="button" class="btn" data-im="pick">' + (st.file ? 'Change…' : 'Choose…') + '</button></p>' +
    '<div id="im-map">' + mapHtml + '</div>' +
    (st.tool === 'screamingfrog' ? '<p><label for="im-inl">All Inlinks CSV</label> <input id="im-inl" type="text" value="' + E(st.inlinks) + '"> <button type="button" class="btn" data-im="inl">Choose…</button> <span class="knote">Optional. Without it, the link checks are not run.</span></p>' : '') +
    '<p><label for="im-date">Export Date</label> <input id="im-date" type="date" value="' + E(st.date) + '"> <span class="knote">' + E(st.date ? 'Chosen: ' + st.date : 'No date chosen: the export\'s own date is used') + '</span></p>' +
    '<p><label><input id="im-grade" type="checkbox"' + (st.grade ? ' checked' : '') + '> Verify Against the Live Site</label> <span class="knote">Re-fetches a sample of 50 URLs at 2 URL/s.</span></p>' +
    '<p class="kerr" id="im-err" role="alert"></p><div class="kdlg-a"><button type="button" class="btn" id="p-cancel">Cancel</button><button type="button" class="btn go" data-im="go"' +
    (block && block !== 'Choose the export file.' ? ' disabled title="' + E(block) + '"' : '') + '>Import</button></div>');
  var pn = $('panel');
  pn.onchange = function (ev) {
    var el = ev.target;
    if (el.id === 'im-tool') { st.tool = el.value; st.map = null; st.preview = null; importPreview(); }
    else if (el.id === 'im-file') { st.file = el.value.trim(); st.map = null; st.preview = null; importPreview(); }
    else if (el.id === 'im-inl') st.inlinks = el.value.trim();
    else if (el.id === 'im-date') { st.date = el.value; drawImport(); }
    else if (el.id === 'im-grade') st.grade = el.checked;
    else if (el.id === 'im-name') st.name = el.value;
    else if (el.hasAttribute('data-imf')) {
      var m = {};
      pn.querySelectorAll('[data-imf]').forEach(function (s) { m[s.getAttribute('data-imf')] = s.value; });
      m._header = (st.preview || {}).header !== false;
      var nm = $('im-name');
      if (nm) st.name = nm.value;
      st.map = m; importPreview();
    }
  };
  pn.onclick = function (ev) {
    var b = ev.target.closest && ev.target.closest('[data-im]');
    if (!b) return;
    var what = b.getAttribute('data-im');
    if (what === 'back') { var bk = st.back; st.open = false; panel(null); if (bk && bk.go) bk.go(); }
    else if (what === 'install') { st.open = false; panel(null); VekraShare.install(); }
    else if (what === 'pick' || what === 'inl') {
      var title = what === 'pick' ? 'The ' + t[1] + ' export' : 'The All Inlinks CSV';
      engine.pickFile(title, what === 'pick' ? importExts(st.tool) : ['csv']).then(function (path) {
        if (!path) return;
        if (what === 'pick') { st.file = path; st.map = null; st.preview = null; importPreview(); } else { st.inlinks = path; drawImport(); }
      }, function () { /* no dialog */ });
    } else if (what === 'go') importGo();
    else if (what === 'hdr1' || what === 'hdr0') {
      var keep = $('im-name');
      if (keep) st.name = keep.value;
      st.map = Object.assign({}, st.map || {}, { _header: what === 'hdr1' });
      importPreview();
    }
  };
}
// Any Other Tool: whether the first row holds the column names, with the row's first cells.
function importHeaderQuestion(st, p) {
  var cells = (Array.isArray(p.first) ? p.first : []).filter(function (c) { return c !== null && c !== undefined && String(c).trim() !== ''; })
    .slice(0, 6).map(function (c) { return String(c).slice(0, 40); }).join(' · ');
  var said = st.map && st.map._header !== undefined ? st.map._header : null;
  return '<div class="imq"><p>Does the first row contain headers?</p><p class="knote">First row: ' + E(cells || 'empty') + '</p>' +
    '<button type="button" class="btn' + (said === true ? ' on' : '') + '" data-im="hdr1" aria-pressed="' + (said === true) + '">Yes, Header Row</button> ' +
    '<button type="button" class="btn' + (said === false ? ' on' : '') + '" data-im="hdr0" aria-pressed="' + (said === false) + '">No, Data Row</button></div>';
}
// The tool name typed for Any Other Tool, else the tool its preview recognised.
function importToolName(st) { return st.name || ((st.preview || {}).tool ? String(st.preview.tool) : ''); }
function importPreview() {
  var st = importState;
  if (!importMapped(st.tool) || !st.file) { drawImport(); return; }
  var mapping = st.tool === 'csv' ? st.map : Object.assign({ _header: true }, st.map || {}, { _preset: st.tool });
  var file = st.file, tool = st.tool;
  engine.importPreview(file, mapping).then(function (p) { return p || {}; }, function (err) { return { error: lastLine(err) }; }).then(function (p) {
    if (!importState || importState.file !== file || importState.tool !== tool) return;
    st.preview = p;
    if (tool === 'csv' && (p.reader || p.preset)) { st.tool = p.reader || p.preset; st.preview = null; importPreview(); return; }
    drawImport();
  });
  drawImport();
}
function importGo() {
  var st = importState;
  var err = $('im-err');
  var block = importBlock(st);
  if (block) { if (err) err.textContent = block; if (!st.file) { var f = $('im-file'); if (f) f.focus(); } return; }
  var t = importTool(st.tool);
  var o = { tool: st.tool, file: st.file, exportDate: st.date, grade: st.grade, syncJira: K.mod('VekraSettings') && VekraSettings.jiraAuto ? !!VekraSettings.jiraAuto() : false };
  if (st.tool === 'screamingfrog' && st.inlinks) o.inlinks = st.inlinks;
  if (importMapped(st.tool)) o.map = importMap(st);
  if (st.tool === 'csv' && importToolName(st).trim()) o.toolName = importToolName(st).trim();
  st.open = false;
  importState = null;
  run('import', 'Importing the ' + (o.toolName || t[1]) + ' export', function (lines) { return engine.importCrawl(o, lines); });
}
function publishPanel() {
  var c = crawlMeta() || {};
  var host = String(c.host || (App.sites[0] && App.sites[0].host) || '').replace(/^www\./, '');
  if (K.mod('VekraShare') && VekraShare.links) { var sw = $('swpop'); if (sw) sw.hidden = true; VekraShare.links(host); return; }
  var site = null;
  App.sites.forEach(function (s) { if (String(s.host || '').replace(/^www\./, '') === host) site = s; });
  var count = site ? (site.crawls || []).length : 0;
  panel('<h2>' + E('Publish ' + host) + '</h2><p class="knote">Packed without page bodies and encrypted on this computer. The key lives only in the link, so the server holds a copy it cannot read. Publishing again replaces the copy and the previous link stops opening.</p>' +
    '<p>' + E(count === 1 ? '1 crawl, encrypted. Replaces any earlier link.' : count + ' crawls, encrypted. Replaces any earlier link.') + '</p>' +
    '<div class="kdlg-a"><button type="button" class="btn" id="p-cancel">Cancel</button><button type="button" class="btn go" id="pub-go">Publish</button></div>');
  $('pub-go').addEventListener('click', function () {
    var gate = K.mod('VekraShareGate') && VekraShareGate.ask ? Promise.resolve(VekraShareGate.ask('Publish')) : Promise.resolve(true);
    gate.then(function (ok) { if (ok) run('publish', 'Publishing ' + host + ' to the mirror', function (lines) { return engine.publish(host, lines); }); });
  });
}

// ---- the Crawl menu
function crawlMenuItems() {
  var c = crawlMeta() || {};
  var live = App.lives.length > 0;
  var full = live && K.mod('VekraQueue') && VekraQueue.freeSlots && VekraQueue.freeSlots() <= 0;
  var after = 'Available when the crawl running now ends';
  var items = [];
  function item(l, d, fn, o) {
    o = o || {};
    var it = { l: l, d: d, fn: fn, danger: o.danger };
    if (o.off) it.off = o.off;
    else if (live && !o.always) it.off = o.keepLive ? null : after;
    if (live && !o.always && o.keepLive) it.d = after;
    items.push(it);
  }
  item(full ? 'New Crawl (Added to the Queue)…' : 'New Crawl…', 'Full site, sample, folders or URL list', function () { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open(); else newCrawl(true); }, { always: true });
  item('Import a Crawl…', 'From Screaming Frog, Sitebulb, Ahrefs, Semrush, Lumar and other crawlers, or any CSV', importPanel);
  if (!c.run) {
    // No crawl open: the newest crawls of this computer, one per property.
    var tree = K.mod('VekraTree');
    var past = tree ? App.sites.map(tree.openingCrawl).filter(Boolean).sort(function (a, b) { return Number(b.started_at) - Number(a.started_at); }).slice(0, 5) : [];
    if (past.length) items.push('sep');
    past.forEach(function (p) {
      var host = String(p.host || '').replace(/^www\./i, '');
      items.push({ l: 'Open ' + host + ', ' + K.crawlName(p), d: K.crawlState(p) + ' · ' + K.count(p.urls || 0, 'URL'), fn: function () { tree.openRun(p.run); } });
    });
    return items;
  }
  var share = function () { if (K.mod('VekraShare') && VekraShare.file) VekraShare.file(c.run); };
  if (!c.host || c.kind === 'import') {
    items.push('sep');
    item('Share as a Vekra File…', 'One file another computer with Vekra installs', share, { keepLive: true });
    if (c.kind === 'import') items.push({ l: 'An imported crawl cannot be re-crawled. Use New Crawl.', off: ' ' });
    return items;
  }
  items.push('sep');
  if (K.resumable(c)) {
    var left = Number(c.left) || 0;
    var sub = left > 0 || (!K.afterStage(c) && !K.stuckStep(c)) ? K.count(left, 'URL') + ' left in its queue, then the checks run again'
      : (function (s) { s = s.replace(/^Resume /, ''); return s.charAt(0).toUpperCase() + s.slice(1); })(K.resumeSay(c));
    item(K.pastLimit(c) ? 'Continue Past the Limit…' : 'Resume This Crawl', sub, function () { resumeCrawl(c.run, { focus: true }); });
  }
  if (K.sampleRest(c)) item('Crawl the Rest', K.count(c.left, 'URL') + ' this sample left out, then the checks run again', function () { resumeCrawl(c.run, { focus: true }); });
  var host = String(c.host).replace(/^www\./, '');
  item('Re-Crawl ' + host + '…', full ? 'Added to the queue: it starts when the crawl running now ends' : 'A new crawl from the start, with the property\'s crawl settings',
    function () { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host }); else newCrawl(true); }, { always: true });
  var checksOff = App.busy || !!liveOf(host) ? (live ? null : 'Available when the current job ends') : null;
  item('Run the Checks Again', 'On the URLs this crawl fetched: nothing is fetched again', function () { recheckCrawl(c.run); }, { keepLive: true, off: App.busy || liveOf(host) ? after : checksOff });
  item('Share as a Vekra File…', 'One file another computer with Vekra installs', share, { keepLive: true });
  items.push('sep');
  item('Delete This Crawl…', 'To the Trash, where Put Back restores it', function () { deleteCrawl(c); }, { danger: true });
  return items;
}
function deleteCrawl(c) {
  var date = K.crawlDate(c);
  engine.confirm('Move the crawl of ' + date + ' to the Trash? Put Back in the Trash restores it.', 'Delete').then(function (yes) {
    if (!yes) return null;
    return engine.store('crawldelete', 'delete', c.run, '').then(function (ans) {
      if (ans && ans.ok === false) K.toast(ans.error || 'The crawl could not be deleted.', 6000);
      else K.toast('The crawl is in the Trash.', 5000);
    }, function (err) { K.toast(lastLine(err), 6000); }).then(function () {
      return loadSites().then(function () {
        if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('property'); else drawAll();
      });
    });
  });
}
function drawRecrawl() {
  var b = $('b-recrawl');
  if (!b) return;
  K.menu(b, '', crawlMenuItems());
}
(function wireCrawlFlow() {
  if (typeof document === 'undefined') return;
  var rc = $('b-recrawl');
  if (rc) rc.addEventListener('click', function () { if ($('kmenu')) K.closeMenu(); else drawRecrawl(); });
  var many = function (ev) {
    var t = ev.target;
    if (!t || !t.closest) return;
    if (t.closest('#st-many')) {
      if (App.lives.length === 1 && App.browse) focusLive(App.lives[0], true);
      else if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('progress');
    } else if (t.closest('#st-log')) showLog();
  };
  document.addEventListener('click', many);
  var log = $('st-log');
  if (log) log.title = 'What the crawler wrote';
  var imp = $('b-import');
  if (imp) imp.addEventListener('click', function () { if (!imp.disabled) importPanel(); });
  var pub = $('b-publish');
  if (pub) pub.addEventListener('click', function () { if (!pub.disabled) publishPanel(); });
  drawStartRow();
})();

// Every script of the core is in: run the boot task (app.js).
boot();
