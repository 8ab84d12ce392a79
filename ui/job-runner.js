'use strict';
// The job runner, first of the core's crawl scripts: the live crawl record and
// the reading of its lines, running crawls and the other engine jobs, the log,
// the end banner, and starting, resuming and re-checking crawls.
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

// A crawl taken in from its run log (a crawl this window started before it was closed) has the lines
// the log keeps: each fetched URL as "URL 200 12 ms https://…" and the counts every 50 URLs as
// "    fetched 250, queued 126", where the window's own job has its @URL and @Q lines.
function followedLine(rec, line, now, fx) {
  var m = /^URL (\S+) (?:(\d+) ms )?(\S+)$/.exec(line);
  if (m) {
    var row = { url: m[3], status: /^\d+$/.test(m[1]) ? Number(m[1]) : m[1], content_type: '', ms: m[2] === undefined ? '' : Number(m[2]), size: '', depth: '', title: '', chg: '', render_need: '', sm: false };
    rec.rows.push(row);
    rec.fetched = (Number(rec.fetched) || 0) + 1;
    if (!(rec.found >= rec.fetched)) rec.found = rec.fetched;
    rec.queued = Math.max(0, rec.found - rec.fetched);
    rec.kq = { pd: rec.fetched, pq: rec.queued, rd: 0, rq: 0 };
    // The log as it stood comes at once when the crawl is taken in: those lines tell no pace.
    if (!rec.followFrom) rec.followFrom = now;
    if (now - rec.followFrom > 1000) {
      rec.ticks = rec.ticks || [];
      rec.ticks.push(now);
      if (rec.ticks.length > LIVE_TICKS_MAX) rec.ticks.splice(0, LIVE_TICKS_KEEP);
    }
    rec.urlAt = now;
    fx.row = row; fx.status = true; fx.live = true;
    return true;
  }
  if ((m = /^\s+fetched ([\d,]+), queued ([\d,]+)$/.exec(line))) {
    rec.fetched = Number(m[1].replace(/,/g, '')); rec.queued = Number(m[2].replace(/,/g, '')); rec.found = rec.fetched + rec.queued;
    rec.kq = { pd: rec.fetched, pq: rec.queued, rd: 0, rq: 0 };
    fx.status = true; fx.live = true;
    return true;
  }
  return false;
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
  if (!tag && rec.followed && followedLine(rec, line, now, fx)) return fx;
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
      rec.stall = { step: f[0] || '', minutes: lineNum(f[1]), last: f[2] || '' };
      fx.status = true; fx.live = 'now';
      fx.toast = { text: 'Vekra ended a stuck step on ' + liveSite(rec) + '. Nothing moved for ' + rec.stall.minutes + ' minutes; what it did is kept and the crawl goes on.', ms: 15000, tone: 'bad' };
      return fx;
    case '@FILES':
      rec.files = lineNum(f[0]);
      rec.lastSaid = 'Every page found is fetched. Now the ' + lineCount(lineNum0(f[0])) + (lineNum0(f[0]) === 1 ? ' resource they use' : ' resources they use') +
        ' (images, CSS, JavaScript, PDFs). Stop can skip them.';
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

// ---- the job runner: running crawls and jobs, the log and the end banner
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
// Clears the busy state of the runner (also when a job ended without its end being heard).
function releaseBusy() {
  App.busy = false; App.busyKind = ''; App.busyAt = 0;
  setButtons(); drawStatus();
}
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
  // The log opened while it was empty: drawn again with its first line (and Copy Log on).
  if (!box) { var p = $('panel'); if (App.logOpen && p && !p.hidden && $('log-copy')) showLog(); return; }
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
    // The response time as the URL grids show it: "<n> ms" in its tone.
    var ms = f[3] ? (K.mod('VekraCodes') && VekraCodes.ms ? VekraCodes.ms(f[3]) : E(f[3] + ' ms')) : '';
    return '<div class="lrow url">' + code + ' <span class="lurl">' + E(f[6] || '') + '</span>' + (ms ? ' <span class="lms">' + ms + '</span>' : '') + '</div>';
  }
  // A note of the crawl (an unread sitemap, an origin asked one connection a request) reads as its sentence.
  if (line.indexOf('@NOTE\t') === 0) {
    var note = line.split('\t')[2] || '';
    return note ? '<div class="lrow warn">' + E(note) + '</div>' : '';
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
  // The panel closes on Escape as its Close button closes it: hidden and emptied (an open log stops following).
  K.modal.open(p, { close: function () { panel(null); } });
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
  App.endBanner = b || null;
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
  if (fx.started) keepOwnRun(r.run);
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
// The closing line of a runner job by kind, from its result.
var JOB_SAID = {
  backlinks: function (r, secs) { return 'Backlink data for ' + n(r.found || 0) + ' of ' + n(r.urls || 0) + ' URLs from ' + (r.name || r.provider || 'the provider') + ' in ' + secs + ' seconds.'; },
  prompts: function (r, secs) {
    return n(r.answers || 0) + ' answers on ' + n(r.pages || 0) + ' pages' + (Number(r.errors) ? ', ' + n(r.errors) + ' failed: ' + (r.first_error || '') : '') + ' in ' + secs + ' seconds.';
  },
  botview: function (r, secs) {
    var agents = r.agents || {};
    return 'Checked in ' + secs + ' seconds, ' + n(r.requests || 0) + ' requests: ' + Object.keys(agents).map(function (a) {
      var x = agents[a] || [];
      return a + ' full page served on ' + n(x[0] || 0) + ' of ' + n(x[1] || 0);
    }).join(', ');
  },
  logs: function (r, secs) {
    var w = (r.window || []).map(function (x) { var t = centralTime(x); return t ? K.day(t) : x || ''; }), bots = r.bots || {}, names = Object.keys(bots);
    var blocked = names.filter(function (b) { return Number((bots[b] || [])[0]) > 0; });
    var none = names.filter(function (b) { return !Number((bots[b] || [])[0]) && Number((bots[b] || [])[1]) > 0; });
    var say = 'Read in ' + secs + ' seconds: ' + n(r.requests || 0) + ' requests from ' + (w[0] || '') + ' to ' + (w[1] || '') + '. ';
    say += blocked.length ? blocked.map(function (b) { var x = bots[b]; return b + ' blocked on ' + n(x[0]) + ' / ' + n(x[1]) + ' (' + pct(x[0], x[1]) + ')'; }).join(', ')
      : 'No verified bot was blocked';
    if (none.length && !blocked.length) say += '; blocked on 0 for ' + none.map(function (b) { return b + ' (' + n(bots[b][1]) + ' requests)'; }).join(', ');
    return say + '.';
  },
};
// The crawls this window started, kept across a restart of the program, so a crawl that ran on while
// the window was closed or killed is still known as this window's own: [{run, at}], newest last.
var OWN_RUNS = 'vekra-own-runs', OWN_RUNS_KEEP = 20, OWN_RUNS_DAYS = 14;
function ownRuns() {
  var v = K.lsJSON(OWN_RUNS, []);
  var since = Date.now() - OWN_RUNS_DAYS * 86400000;
  return Array.isArray(v) ? v.filter(function (x) { return x && typeof x.run === 'string' && Number(x.at) > since; }) : [];
}
function keepOwnRun(run) {
  if (!run) return;
  K.lsSet(OWN_RUNS, JSON.stringify(ownRuns().filter(function (x) { return x.run !== run; }).concat([{ run: String(run), at: Date.now() }]).slice(-OWN_RUNS_KEEP)));
}
function ownRun(run) { return !!run && ownRuns().some(function (x) { return x.run === run; }); }
// The time of a date the log analysis writes in US Central time ("Wednesday, December 23, 2026, 6:38 PM CT"),
// in seconds, so the window writes it in its own clock and form as the Log Period does; 0 for another text.
function centralTime(text) {
  var m = /(\w+) (\d{1,2}), (\d{4}), (\d{1,2}):(\d{2}) (AM|PM) CT$/.exec(String(text || ''));
  var mo = m ? MONTHS.indexOf(m[1]) : -1;
  if (mo < 0) return 0;
  var h = Number(m[4]) % 12 + (m[6] === 'PM' ? 12 : 0);
  var wall = Date.UTC(Number(m[3]), mo, Number(m[2]), h, Number(m[5]));
  // US Central is 5 or 6 hours behind UTC: take the offset that gives back the same wall clock there.
  for (var off = 5; off <= 6; off++) {
    var t = wall + off * 3600000;
    try {
      var p = {};
      new Intl.DateTimeFormat('en-US', { timeZone: 'America/Chicago', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', hourCycle: 'h23' })
        .formatToParts(new Date(t)).forEach(function (x) { p[x.type] = Number(x.value); });
      if (Date.UTC(p.year, p.month - 1, p.day, p.hour % 24, p.minute) === wall) return t / 1000;
    } catch (e) { return (wall + 6 * 3600000) / 1000; }
  }
  return (wall + 6 * 3600000) / 1000;
}
function run(kind, title, work) {
  panel(null);
  App.busy = true; App.busyKind = kind; App.busyRun = App.run; App.busyAt = Date.now(); App.busyTitle = title; App.jobL = null; App.endWord = '';
  App.log = [];
  setButtons();
  var host = kind === 'recheck' ? runHost(App.busyRun).replace(/^www\./, '') : kind === 'import' ? '' : String((crawlMeta() || {}).host || '').replace(/^www\./, '');
  if (kind === 'recheck') title = host ? 'Running the checks on ' + host : title;
  App.busyTitle = title;
  var job = $('job');
  if (job) {
    job.hidden = false;
    job.innerHTML = '<h3 class="j-h">' + E(title) + '</h3>' +
      (kind === 'recheck' && host ? '<button type="button" class="btn" data-j="open">Open ' + E(host) + '</button>' +
        (K.mod('VekraFollow') && VekraFollow.open ? '<button type="button" class="btn" data-j="share">Share Progress…</button>' : '') : '') +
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
    if (App.jobL && App.jobL.chk && App.jobL.chk.st === 'prep') drawJobChecks();
  }
  var clock = setInterval(tick, 1000);
  drawStatus();
  // The open crawl's screens say at once that its checks run again (its tag, its steps).
  if (kind === 'recheck' && App.run) drawAll();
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
    // What moves while the job runs stops with it: Share Progress, the part now prepared, the busy bar.
    if (job) ['[data-j="share"]', '#j-now'].forEach(function (sel) { var el = job.querySelector(sel); if (el) el.remove(); });
    var bar = job && job.querySelector('#j-chk .kbar.busy');
    if (bar) bar.classList.remove('busy');
    var h = job && job.querySelector('.j-h');
    if (h) h.textContent = end.ok ? (kind === 'import' ? 'Import Done' : RUN_DONE[kind] && host ? RUN_DONE[kind] + host : title) : host ? 'Stopped on ' + host : 'Stopped';
    releaseBusy();
    // A re-fetch holds a crawl slot of its run: the slots read while it ran no longer count it.
    if (kind === 'refetch' && App.busyRun && K.mod('VekraQueue') && VekraQueue.ended) { VekraQueue.ended({ run: App.busyRun }); drawStatus(); }
    // A queue told to wait for these checks goes on now.
    if (kind === 'recheck' && K.mod('VekraQueue')) { VekraQueue.checksEnded(); setButtons(); drawStatus(); }
    redrawSections();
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
      : JOB_SAID[kind] ? JOB_SAID[kind](r, secs)
      : doneSaid(r, secs, null);
    if (st) st.innerHTML = kind === 'publish' ? publishSaid(r, secs, close) : E(say) + close;
    var plain = !(kind === 'recheck' || kind === 'aireview' || kind === 'refetch' || JOB_SAID[kind] || kind === 'publish');
    if (kind === 'refetch') App.pageCache = {};
    // A re-run reloads the crawl it checked, and only while it is open; the other jobs of the open
    // crawl reload the crawl open now, so a crawl chosen meanwhile stays on screen.
    var open = kind === 'recheck' ? App.busyRun : kind === 'aireview' || kind === 'refetch' || kind === 'backlinks' || kind === 'prompts' ? App.run || App.busyRun : r.run || App.busyRun;
    return loadSites().then(function () {
      if (open && (kind !== 'recheck' || App.run === App.busyRun)) {
        var loaded = loadCrawl(open);
        // The engine's result counts every check of the crawl; once the crawl is read the line says the checks run,
        // counted as every other screen counts them.
        if (plain && st && K.mod('VekraNeeds')) Promise.resolve(loaded).then(function () {
          if (App.run !== open || !st.isConnected || !App.data) return;
          var F = VekraNeeds.figures(App.issues);
          st.innerHTML = E(doneSaid(r, secs, F)) + close;
          st.title = VekraNeeds.figuresSay(F);
        });
        // The bot test's tables are AI Search's User Agents view, the server log its own screen:
        // each opens once the crawl is read again. All URLs stays on its URL table.
        var tab = kind === 'botview' ? ['ai'] : kind === 'logs' ? ['log'] : null;
        if (tab && K.mod('VekraShell')) Promise.resolve(loaded).then(function () { if (kind === 'botview') App.aiView = 'agents'; VekraShell.go(tab[0], tab[1]); });
      } else drawAll();
      return end;
    });
  });
}
// The closing line of a crawl or an import; F: the checks' figures of the crawl once it is read.
function doneSaid(r, secs, F) {
  return 'Done in ' + secs + ' seconds: ' + [r.label, n(r.html200 || 0) + ' HTML pages of ' + n(r.urls || 0) + ' URLs', n(r.findings || 0) + ' flags from ' + n(F ? F.ran : r.checks || 0) + ' checks',
    n(r.open || 0) + ' open tickets of ' + n(r.tickets || 0)].filter(Boolean).join(', ');
}
// A published copy: its figures, the link shown up to its key, and the button that copies all of it.
function publishSaid(r, secs, close) {
  var link = String(r.link || r.url || '');
  var hash = link.indexOf('#');
  var shown = hash >= 0 ? link.slice(0, hash) + '#…' : link;
  var mb = (Number(r.blob_bytes) || 0) / 1e6;
  return E('Published in ' + secs + ' seconds: ' + n(r.crawls || 0) + ' crawls, ' + n(r.pages || 0) + ' URLs, ' + n(r.findings || 0) + ' flags, ' + n(r.tickets || 0) + ' tickets, a locked copy of ' +
    mb.toFixed(1) + ' MB uploaded in ' + n(r.upload_seconds || 0) + ' seconds.') + '<br>' +
    (link ? 'Share link: <a href="' + E(link) + '" data-doc="' + E(link) + '">' + E(shown) + '</a> <button type="button" class="btn" data-j="copylink" data-link="' + E(link) + '">Copy the link</button>' : '') + close +
    '<p class="knote">the part after the # is the key; anyone with the whole link can read this copy</p>';
}
// The part of the checks being prepared, how many checks it holds and how long it has taken.
function jobNow(chk, partAt, now) {
  if (!chk || chk.st !== 'prep' || !Array.isArray(chk.prep)) return '';
  var order = Array.isArray(chk.order) && chk.order.length ? chk.order : K.mod('VekraGrow') ? Object.keys(VekraGrow.GROUP_NAME) : [];
  var part = order[Number(chk.prep[0]) || 0];
  if (!part) return '';
  var name = (K.mod('VekraGrow') && VekraGrow.GROUP_NAME[part]) || part;
  var count = 0;
  Object.keys(chk.tree || {}).forEach(function (cat) { count += Number((chk.tree[cat] || {})[part]) || 0; });
  var t = Math.max(0, Math.floor((now - partAt) / 1000));
  var took = t >= 3600 ? Math.floor(t / 3600) + ' h ' + Math.floor(t % 3600 / 60) + ' min' : t >= 60 ? Math.floor(t / 60) + ' min ' + t % 60 + ' s' : t + ' s';
  return 'Now: ' + name + (count ? ' (' + n(count) + ' checks)' : '') + ', ' + took;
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
  var now = jobNow(App.jobL.chk, App.jobL.partAt, Date.now());
  var slow = now && Date.now() - App.jobL.partAt >= 5000;
  box.innerHTML = '<p>' + (f.figure ? '<b>' + E(f.figure) + '</b> ' : '') + E(f.words) + ' ' + K.info('jobLeft', true) + '</p>' + (f.small ? '<p class="knote">' + E(f.small) + '</p>' : '') +
    '<div class="kbar' + (slow ? ' busy' : '') + '"><i style="width:' + Math.round(f.bar * 100) + '%"></i></div>' + (now ? '<p class="knote" id="j-now">' + E(now) + '</p>' : '') +
    (App.jobL.chk.tree && K.mod('VekraGrow') ? VekraGrow.auditHtml({ chk: App.jobL.chk, auditOpen: App.jobL.open || {} }) : '');
  // The Crawl Steps list of the crawl being checked, when it is on screen, counts along.
  var line = jobChecksLine();
  var step = line && document.querySelector('.crawlsteps li.vs.run[data-vs="checks"] .vs-l');
  if (step) step.textContent = line;
}
// The checks step of a re-run in the Crawl Steps list: the parts prepared, else the URLs checked.
function jobChecksLine() {
  var chk = App.busy && App.busyKind === 'recheck' && App.jobL ? App.jobL.chk : null;
  if (!chk) return '';
  if (chk.st === 'prep' && Array.isArray(chk.prep)) return 'Preparing the checks: ' + n(chk.prep[0]) + ' of ' + n(chk.prep[1]) + ' parts ready';
  if (Array.isArray(chk.p) && Number(chk.p[1])) return n(chk.p[0]) + ' of ' + n(chk.p[1]) + ' URLs checked';
  return '';
}
(function wireJob() {
  if (typeof document === 'undefined') return;
  document.addEventListener('click', function (ev) {
    var t = ev.target.closest && ev.target.closest('[data-j]');
    if (!t) return;
    if (t.getAttribute('data-j') === 'close') { var j = $('job'); if (j) j.hidden = true; }
    else if (t.getAttribute('data-j') === 'open' && App.busyRun) loadCrawl(App.busyRun);
    else if (t.getAttribute('data-j') === 'share' && App.busyRun && K.mod('VekraFollow')) VekraFollow.open(App.busyRun);
    else if (t.getAttribute('data-j') === 'copylink') K.copy(t.getAttribute('data-link')).then(function () { t.textContent = 'Copied'; }, function () { /* the clipboard refused */ });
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
  App.endWord = '';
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
// entry: the crawl's catalogue entry as read after the end, or none. What it
// stored decides the way on: the step that stopped and Run the Checks for a
// crawl killed during its checks or tickets, Resume for one that can go on,
// Re-Crawl otherwise. A crawl refused before it began (no folder, nothing
// stored) did not start: its refusal names the way out, and Move It Aside
// brings back the dialog of a crawl-settings file that cannot be read.
function crawlFailed(rec, end, entry) {
  setButtons(); drawAll();
  var site = liveName(rec);
  var run = (entry && entry.run) || rec.run || null;
  var why = end && end.error ? lastLine(end.error) : '';
  if (K.mod('VekraPets') && VekraPets.event) VekraPets.event({ kind: 'failed', host: site, run: rec.run, reason: why, lines: rec.log.slice(-50) });
  // With no crawl on screen the status bar says the crawl stopped until something else runs.
  var began = !!run || !!entry || (rec.log || []).some(function (l) { return /^(STEP \d|@URL\t)/.test(String(l)); });
  var word = began ? 'Stopped' : 'Not Started';
  if (!App.live) { App.endWord = word; App.endWordRun = run || ''; var m = $('st-mode'); if (m) m.textContent = word; var t = $('st-text'); if (t) t.textContent = ''; }
  var recrawl = site ? { label: 'Re-Crawl ' + site + '…', fn: function () { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: site }); else newCrawl(true); } } : null;
  var b = { tone: 'bad', title: 'The crawl of ' + (site || 'this site') + ' stopped', text: why || 'The Log says what the crawler wrote last.',
    action: recrawl, lines: rec.log.slice(), problem: run, run: run };
  if (!began) {
    b.title = 'The crawl of ' + (site || 'this site') + ' did not start';
    b.text = why || 'It was refused before it began: the Log says why.';
    if (why.indexOf('crawl-settings.json cannot be read') >= 0 && K.mod('VekraWizard') && VekraWizard.settingsDamaged) b.action = { label: 'Move It Aside…', fn: function () { VekraWizard.settingsDamaged(why); } };
    else if (site) b.action = { label: 'Start It Again…', fn: recrawl.fn };
  } else if (entry && entry.state === 'failed' && run) {
    b.title = (entry.failed_step === 'tickets' ? 'The tickets step of ' : 'The checks of ') + (site || entry.host) + ' stopped';
    b.text = 'All ' + K.count(entry.urls, 'URL') + ' fetched' + (Number(entry.checks) > 0 ? ', ' + K.count(entry.checks, 'check') + ' run' : '') + '. ' + (why || K.failedSay(entry));
    b.action = { label: 'Run the Checks', fn: function () { recheckCrawl(run); } };
  } else if (entry && run && K.resumable(entry)) {
    // Without the engine's own words (its job was ended from outside), the figures stored say where it stands.
    if (!why) b.text = 'Its job ended before the crawl did (it was ended from outside, or the computer ran out of memory). ' + K.crawlSay(entry) + ' Resume continues it: everything fetched is kept.';
    b.action = { label: 'Resume', fn: function () { resumeCrawl(run, { focus: true }); } };
  }
  showEnd(b);
}
// The end banner of a crawl goes once what it reports is mended: the crawl ran to its end
// (Resume, Run the Checks, from any screen or window), or it is gone.
// The status bar's word of that end (Stopped) goes with it, also when the banner was closed.
function endBannerMended() {
  var b = App.endBanner;
  var run = b && b.run ? b.run : App.endWord && App.endWordRun ? App.endWordRun : '';
  if (!run) return;
  var e = entryOf(run);
  if (e && e.state !== 'done' && e.state !== 'limit') return;
  if (e && (K.resumable(e) || K.stuckStep(e))) return;
  if (b && b.run === run) showEnd(null);
  if (App.endWord && App.endWordRun === run) { App.endWord = ''; App.endWordRun = ''; drawStatus(); }
}
// The catalogue entry of a crawl whose job just died, once its processes are gone: while what
// is left of the job still runs (its crawler winds down) the list calls it running, with the
// figures of that moment; the list is read again until it settles, for at most 15 s.
function settledEntry(runName, tries) {
  return loadSites().then(function () {
    var e = runName ? entryOf(runName) : null;
    tries = tries || 0;
    if (!e || e.state !== 'running' || tries >= 15) return e;
    return new Promise(function (r) { setTimeout(r, 1000); }).then(function () { return settledEntry(runName, tries + 1); });
  });
}
// The crawls this window started that run on in a job of no window (the window was closed or
// killed while they ran): each is taken in as a job of this window once the crawl slots name it, so
// it is followed live and Stop reaches it. A crawl the shell would not take in is not asked again.
var followAsked = {};
function followOwnCrawls(slots) {
  ((slots && slots.running) || []).forEach(function (x) {
    if (!x || !x.run || x.by !== 'window' || !ownRun(x.run) || followAsked[x.run]) return;
    if (x.kind && x.kind !== 'crawl' && x.kind !== 'resume' && x.kind !== 'refetch') return;
    if ((App.lives || []).some(function (r) { return r.run === x.run; })) return;
    followAsked[x.run] = true;
    var entry = entryOf(x.run) || {};
    var host = String(x.host || entry.host || '');
    var rec = newLive({ url: entry.start || 'https://' + host + '/', kind: x.kind === 'resume' ? 'resume' : 'crawl', run: x.run });
    rec.followed = true;
    if (Number(x.started) > 0) rec.t0 = Number(x.started) * 1000;
    startLive(rec, { focus: false }, function (lines, onId) { return engine.followCrawl(x.run, lines, onId); });
  });
}
function crawlEnd(rec, end) {
  if (!rec) return Promise.resolve(null);
  // A crawl the shell did not take in (it ended meanwhile, or it is not this window's) was never
  // followed: it goes without a word, and the crawl list says how it stands.
  if (rec.followed && (rec.job === undefined || rec.job === null)) {
    rec.ended = true;
    if (rec.ready) rec.ready();
    if (App._liveStored() === rec) { App.live = null; resetFeed(); }
    App.lives = App.lives.filter(function (x) { return x !== rec; });
    setButtons(); drawStatus(); drawAll();
    return Promise.resolve(rec);
  }
  end = end || { ok: false, error: 'the crawl ended without a word' };
  rec.ended = true;
  rec.endAt = Date.now();
  App.endWord = '';
  if (rec.ready) rec.ready();
  var wasOn = App._liveStored() === rec;
  App.lives = App.lives.filter(function (x) { return x !== rec; });
  // The crawl slots read while it ran still name it: from now on they do not count it.
  if (K.mod('VekraQueue') && VekraQueue.ended) VekraQueue.ended(rec);
  if (!App.live) drawStatus();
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
    if (wasOn && App.live && App.section === 'overview') drawAll();
    setButtons(); drawStatus(); redrawSections();
    if (engine && engine.store) engine.store('companion', 'send').catch(function () { /* ignored */ });
    // A Full Audit waiting for this crawl goes on once the crawl list is read again; then the queue starts what it can.
    if (K.mod('VekraAudit') && VekraAudit.crawlEnded) { try { VekraAudit.crawlEnded(rec, end, runName); } catch (e) { K.toast(lastLine(e), 8000); } }
    if (K.mod('VekraQueue') && VekraQueue.next) VekraQueue.next();
    return rec;
  };
  if (!end.ok) {
    // A job that died (killed, out of memory, a full disk) leaves what it stored: the crawl
    // list is read again, so the crawl is listed at once and opened, and its end says what
    // can be done with it.
    return settledEntry(runName).then(function (entry) {
      if (entry && !App.live && !App.browse && Number(entry.urls) > 0) loadCrawl(runName);
      crawlFailed(rec, end, entry);
      return after();
    });
  }
  var openRun = App.run;
  return loadSites().then(function () {
    var entry = entryOf(runName);
    var browsing = App.browse;
    if (entry && entry.state === 'blocked' && openRun && openRun !== runName) {
      if (!App.live && !App.browse) loadCrawl(openRun);
      var host = entry.host || site;
      if (K.mod('VekraPets') && VekraPets.event) VekraPets.event({ kind: 'blocked', host: host, run: runName, status: entry.blocked_status });
      showEnd({ tone: 'bad', title: host + ' blocked the crawl' + (entry.blocked_status ? ' (status code ' + entry.blocked_status + ')' : ''),
        text: 'It stays in the crawls of this property, tagged Blocked. Its Overview says what to try next.',
        action: { label: 'Open that crawl', fn: function () {
          if (App.live) K.toast('A crawl is running: open another when it ends');
          else loadCrawl(runName);
        } }, lines: rec.log.slice() });
    } else if (rec.later && entry) {
      if (K.mod('VekraSaved') && VekraSaved.keep) VekraSaved.keep(runName);
      if (!browsing) loadCrawl(runName);
      var got = entry.urls !== undefined && entry.urls !== null ? entry.urls : rec.fetched;
      showEnd({ tone: 'calm', title: site + ' is paused', nolog: true,
        text: 'Everything fetched is saved: ' + Number(got).toLocaleString('en-US') + (Number(got) === 1 ? ' URL' : ' URLs') + '. You can quit Vekra or install an update. Resume continues where it stopped, then runs the checks.',
        action: { label: 'Resume', fn: function () { resumeCrawl(runName, { focus: true }); } } });
    } else {
      var action = browsing ? { label: 'Open', fn: function () { loadCrawl(runName); } } : null;
      K.toast(endToast(rec, entry, App.lives.length > 0), 8000, action);
      var ix = end.result && end.result.indexnow;
      if (ix && (ix.state === 'sent' || ix.state === 'failed')) {
        setTimeout(function () {
          if (ix.state === 'sent') K.toast('IndexNow: ' + Number(ix.sent || 0).toLocaleString('en-US') + ' changed or new HTML pages sent.', 8000, null, 'ok');
          else if (ix.status) K.toast('IndexNow refused the changed pages: status code ' + ix.status + '.', 8000, null, 'bad');
          else K.toast('IndexNow could not be reached: the changed pages were not sent.', 8000, null, 'bad');
        }, 8200);
      }
      var loaded = null;
      if (!browsing && runName && !App.live) {
        loaded = loadCrawl(runName);
        // The crawl the user watched opens on its Overview, whichever screen it ran on.
        if (wasOn && App.section !== 'overview' && K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
      }
      // The pet says the Must Fix count once the crawl it opened is read, and the count of the crawl
      // before once the comparison is read, counted as the Overview counts them; a blocked crawl says so.
      if (K.mod('VekraPets') && VekraPets.event) {
        if (entry && entry.state === 'blocked') VekraPets.event({ kind: 'blocked', host: entry.host || site, run: runName, status: entry.blocked_status });
        else Promise.resolve(loaded).then(function () { return App.run === runName ? App.diffRead : null; }).then(function () {
          var open = App.run === runName && App.data;
          var fix = open ? (App.issues || []).filter(function (i) { return hgroup(i) === 'fix'; }).length : undefined;
          var before = open ? prevSev(App.issues) : null;
          VekraPets.event({ kind: entry && entry.state === 'stopped' ? 'stopped' : 'done', host: site, run: runName, urls: entry ? entry.urls : rec.fetched, fix: fix, prevFix: before ? before.fix : undefined });
        });
      }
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
  if (K.mod('VekraAudit') && VekraAudit.tick) VekraAudit.tick();
  if (K.mod('VekraCalendar') && VekraCalendar.tick) VekraCalendar.tick();
  if (K.mod('VekraOrg') && VekraOrg.tick) VekraOrg.tick();
  if (K.mod('VekraHistory') && VekraHistory.tick) VekraHistory.tick();
  var q = quietMin(App.live);
  if (q !== liveQuiet) { liveQuiet = q; redrawLive(true); }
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
// The resumes asked from this window that are on their way to the queue or to
// a crawl slot: a second click on Resume meanwhile starts nothing more.
var resumesAsked = {};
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
  var site = String(host || '').replace(/^www\./, '');
  if (!options.queued && resumesAsked[runName]) { K.toast('Resuming ' + site + ': it starts as soon as a crawl slot is free.', 5000); return Promise.resolve(true); }
  var changes = options.changes || null;
  if (K.pastLimit && K.pastLimit(entry) && !(changes && changes.max !== undefined)) {
    // Asked from the queue, the question would come unasked: the crawl menu keeps it.
    if (options.queued) K.toast(site + ' reached its URL limit: Continue Past the Limit in its Crawl menu raises it.', 7000);
    else if (K.mod('VekraResumeOpts')) VekraResumeOpts.open(runName, { limit: true });
    return Promise.resolve(false);
  }
  if (!options.queued && K.mod('VekraQueue') && VekraQueue.add) {
    var q = { id: newQueueId(), host: site, at: Date.now(), resume: runName };
    if (options.rps !== undefined || options.agent || changes) q.ropts = { rps: options.rps, agent: options.agent, changes: changes };
    resumesAsked[runName] = true;
    K.toast('Resuming ' + site + '…', 4000);
    var clear = function () { delete resumesAsked[runName]; };
    return Promise.resolve(VekraQueue.add(q, { focus: options.focus !== false })).then(function (v) { clear(); return v; }, function (e) { clear(); throw e; });
  }
  if (connectionsHeld(siteKey(host), function () { resumeCrawl(runName, options); })) { App.gateHeld = true; return Promise.resolve(false); }
  // The crawl's options as they were started, kept per site (a port other than 80 or 443 included).
  var mem = K.lsJSON('vekra-crawlopts:' + siteKey(url), null) || K.lsJSON('vekra-crawlopts:' + site, null) || {};
  var rate = Number(options.rps) || Number(mem.rps) || 3;
  var rec = newLive({ url: url, kind: 'resume', run: runName, urls: entry.urls, max: mem.max, sample: mem.sample, sections: mem.sections, asked: rate,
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
// `title` names the job where the panel has no host to name (the check
// switch's "Recheck this crawl" says "again").
function recheckCrawl(runName, title) {
  if (App.busy) { K.toast('Available when the current job ends'); return Promise.resolve(null); }
  var entry = entryOf(runName) || {};
  if (entry.state === 'running' || liveOf(entry.host || runHost(runName))) { K.toast('The crawl is running: stop it first'); return Promise.resolve(null); }
  if (entry.damaged) { K.toast(K.damagedOff, 8000); return Promise.resolve(null); }
  if (App.run !== runName || !App.data) { browseAway(); loadCrawl(runName); }
  if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
  return run('recheck', title || 'Running the checks on this crawl', function (lines) { return engine.recheck(runName, lines); });
}
