'use strict';
// The full-width area `studio`: the Overview of a finished crawl, the crawl
// status banner every crawl-data screen shows, the screen of a blocked crawl,
// the page-group functions other screens reuse, and the live screen of a
// running crawl. The view model (VIEWLIST, App.view) switches between this
// area and the grid.

// ==== views and the full-width area ========================================
var VIEWLIST = [['overview', 'Overview'], ['technical', 'Technical'], ['dashboard', 'Dashboard']];
(function () {
  var v = null;
  try { v = window.localStorage.getItem('vekra-view'); } catch (e) { v = null; }
  App.view = VIEWLIST.some(function (x) { return x[0] === v; }) ? v : 'overview';
})();

function setView(view) {
  App.view = view;
  try { window.localStorage.setItem('vekra-view', view); } catch (e) { /* this page only */ }
  if (view === 'overview' && typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('overview');
  else drawAll();
}
// Opens the section that shows an old grid tab.
function toTechnical(tabKey, o) {
  o = o || {};
  var go = function (sec, opts) { if (typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go(sec, opts); };
  var pass = {};
  if (o.issue !== undefined) pass.issue = o.issue;
  if (o.filter !== undefined) pass.filter = o.filter;
  if (tabKey === 'logs') return go('log', pass);
  if (tabKey === 'bots') return go('ai', pass);
  if (tabKey === 'compare') return go('compare', pass);
  var t = typeof tabOf === 'function' ? tabOf(tabKey) : null;
  if (t && t.cols) { pass.urlset = tabKey; return go('urls', pass); }
  return go('issues', pass);
}

// Whether the grid view is current; shows the tab bar and work area for it,
// else hides them and draws the full-width area.
function drawViews() {
  var tech = App.view === 'technical';
  var studio = $('studio'), work = document.querySelector('.work'), tabs = $('tabs');
  if (studio) studio.hidden = tech;
  if (work) work.hidden = !tech;
  if (tabs) tabs.hidden = !tech;
  if (!tech) drawStudio();
  return tech;
}

function drawStudio() {
  var s = $('studio');
  if (!s || typeof K === 'undefined') return;
  s.className = '';
  if (App.live && typeof drawLive === 'function') { drawLive(s); return; }
  if (App.loaded && !App.sites.length) {
    s.className = 'one';
    s.innerHTML = typeof firstRun === 'function' ? firstRun() : estate('No crawls yet', 'Start a New Crawl to audit a site.');
    return;
  }
  if (App.loadError && App.loadError.run && App.loadError.run === App.run) {
    s.className = 'one';
    s.innerHTML = K.head({ title: 'Overview' }) + '<div id="ov-err"></div>';
    if (typeof drawLoadError === 'function') drawLoadError($('ov-err'));
    return;
  }
  var meta = crawlMeta();
  if (App.data && meta && meta.state === 'blocked') { s.className = 'one'; s.innerHTML = blockedScreen(App.data, meta); wireStudio(s); return; }
  if (App.view === 'dashboard' && typeof VekraDash !== 'undefined' && VekraDash && VekraDash.draw) { VekraDash.draw(s); return; }
  if (App.data) { s.className = 'one'; s.innerHTML = overviewHtml(App.data, meta || {}); wireStudio(s); return; }
  var online = typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE;
  s.innerHTML = App.run ? K.busy(online ? 'Reading the crawl from Vekra Online' : 'Reading the crawl from this computer')
    : App.loaded && App.sites.length ? estate('No Crawl Open', 'Choose a property in the sidebar to open its latest crawl.')
      : K.busy(online ? 'Reading your crawls on Vekra Online' : 'Reading the crawls on this computer');
}
function wireStudio(s) {
  K.wire(s);
  wireCrawlActions(s);
  if (s._vw) return;
  s._vw = true;
  s.addEventListener('click', function (ev) {
    var t = ev.target;
    var u = t.closest('[data-ovurls]');
    if (u) { goUrls(u.getAttribute('data-ovurls')); return; }
    var f = t.closest('[data-ovflags]');
    if (f) { if (typeof VekraShell !== 'undefined') VekraShell.go('issues', { flagShow: f.getAttribute('data-ovflags') }); return; }
    var c = t.closest('[data-ovcheck]');
    if (c && !t.closest('[data-kcheck]')) { if (typeof VekraShell !== 'undefined') VekraShell.open(c.getAttribute('data-ovcheck')); return; }
    var a = t.closest('[data-famall]');
    if (a) { App.famAll = !App.famAll; drawStudio(); return; }
    var ng = t.closest('[data-needgo]');
    if (ng && typeof VekraShell !== 'undefined') { VekraShell.needGo(ng.getAttribute('data-needgo')); return; }
    var sch = t.closest('[data-ovschedule]');
    if (sch && typeof VekraSchedule !== 'undefined' && VekraSchedule && VekraSchedule.open) { VekraSchedule.open((crawlMeta() || {}).host); return; }
    var rend = t.closest('[data-ovrender]');
    if (rend && typeof VekraShell !== 'undefined') { VekraShell.needGo('render'); return; }
    var rest = t.closest('[data-ovrest]');
    if (rest && typeof VekraSites !== 'undefined' && VekraSites && VekraSites.resume) { VekraSites.resume(App.run); return; }
    var step = t.closest('[data-step]');
    if (step) { blockedStep(step.getAttribute('data-step')); return; }
  });
}
function goUrls(filter) {
  if (typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('urls', { urlset: /^[2-5]$|^err$/.test(filter) ? 'codes' : 'internal', filter: filter });
}

// ==== crawl status banner and its actions ==================================
function checksRan(data) {
  if (!data || !(data.pages || []).length) return false;
  return (data.checks || []).some(function (c) { return c.state !== 'cant' && c.state !== 'na'; });
}
function stillToFetch(c) {
  var pages = (Number(c.pql) || 0) + (Number(c.pqs) || 0), res = Number(c.rq) || 0;
  if ((c.pql !== undefined || c.pqs !== undefined || c.rq !== undefined) && (pages > 0 || res > 0)) {
    var parts = [];
    if (pages > 0) parts.push(K.count(pages, 'page'));
    if (res > 0) parts.push(K.count(res, 'resource'));
    return parts.join(' and ') + ' still to fetch. ';
  }
  if (Number(c.left) > 0) return K.count(c.left, 'URL') + ' still to fetch. ';
  return '';
}
function rechecking(c) { return !!(App.lastJob && App.lastJob.kind === 'recheck' && App.lastJob.run === c.run && !App.lastJob.ended); }
function crawlStatus(data, c) {
  c = c || {};
  if (c.state === 'running') return null;
  var fetched = (data && data.pages || []).length || Number(c.urls) || 0;
  var S = K.crawlSay(c, fetched);
  var C = checksRan(data);
  var host = c.host || '';
  var R = host ? ['recrawl', 'Re-Crawl ' + host + '…', !K.resumable(c)] : null;
  var L = stillToFetch(c);
  var PROB = ['problem', 'Report a Problem…'];
  var acts = function (list) { return list.filter(Boolean); };
  var urls = K.count(fetched, 'URL');
  if (rechecking(c)) {
    return { code: 'checking', tone: '', title: 'Running the checks now.', text: 'The checks are reading the ' + urls + ' fetched; nothing is fetched again. The box above counts the URLs left to check. You can leave this screen: the checks go on.',
      line: 'Running the checks now: the box above counts the URLs left.', none: 'The checks are running: their flags appear here when they end.', acts: [] };
  }
  if (c.state === 'blocked') return { code: 'blocked', tone: 'bad', title: S, text: '', line: 'Checks not run.', none: 'A blocked crawl has no flags: the site did not serve its URLs to the crawler.', acts: [['overview', 'What to try']] };
  if (c.state === 'interrupted') {
    return { code: 'interrupted', tone: 'warn', title: S, text: 'This crawl did not reach its end: the app quit while it ran or was paused. ' + L + 'Nothing fetched is lost. ' +
      (C ? 'Results cover only the URLs fetched.' : 'The checks run at the end: Resume fetches the rest, then runs them.'),
      line: L + 'Resume continues it' + (C ? '.' : ', then runs the checks.'), none: 'The checks run when the crawl ends. Resume fetches the rest, then runs them.',
      acts: [['resume', 'Resume', true], PROB] };
  }
  if (c.state === 'empty') return { code: 'empty', tone: 'bad', title: S, text: 'This crawl ended before its first response, so there is nothing to show.', line: 'Checks not run.',
    none: 'This crawl ended before its first response.', acts: acts([R, PROB]) };
  var resumeSay = K.resumeSay(c);
  if (c.state === 'stopped' && K.afterStage(c)) {
    var P = c.stopped_stage === 'rendering' && K.renderLeft(c) > 0;
    var r = (c.steps && c.steps.render) || c.render || {};
    var text = P && C ? 'Every URL was fetched and the checks ran on all of them; the checks that read the rendered page cover the ' + K.count(r.done || 0, 'page') + ' rendered. The checks that need a complete crawl run when it ends. ' + resumeSay
      : P ? 'Every URL was fetched; ' + n(r.done || 0) + ' of ' + K.count(r.of || 0, 'page') + ' were rendered. ' + resumeSay + ' Run the Checks runs the checks now on what is stored.'
        : C ? 'Every URL was fetched and the checks ran on all of them. The checks that need a complete crawl run when it ends. ' + resumeSay
          : 'Every URL was fetched. ' + resumeSay + ' Run the Checks runs the checks now on what is stored.';
    return { code: 'stopped', tone: 'warn', title: S, text: text, line: resumeSay, none: C ? '' : 'The checks did not run on this crawl yet. ' + resumeSay,
      acts: acts([['resume', 'Resume', true], C ? null : ['recheck', 'Run the Checks'], R, PROB]) };
  }
  if (!C && (data && (data.pages || []).length)) {
    var X = K.resumable(c);
    return { code: 'norun', tone: 'warn', title: 'Not run: the checks did not run on this crawl.',
      text: X ? L + 'Resume fetches them, then runs the checks. Run the Checks runs them now on the ' + urls + ' fetched.' : 'Run the Checks runs them on the ' + urls + ' fetched. Nothing is fetched again.',
      line: X ? L + 'Resume continues it, then runs the checks.' : 'Run the Checks runs them on what was fetched.',
      none: 'The URLs were fetched, but the checks did not run on them. ' + (X ? 'Resume fetches the rest, then runs them.' : 'Run the Checks runs them on what was fetched.'),
      acts: acts([X ? ['resume', 'Resume', true] : null, ['recheck', 'Run the Checks', !X]]) };
  }
  if (c.state === 'stopped') {
    var res = K.resumable(c);
    return { code: 'stopped', tone: 'warn', title: S, text: 'Checks ran on the URLs fetched: results cover part of the site. Not run: checks that require a complete crawl.' +
      (res ? ' Resume fetches the ' + K.count(c.left || 0, 'URL') + ' left in its queue, then runs the checks again.' : ''),
      line: 'Checks ran on the URLs fetched.' + (res ? ' ' + K.count(c.left || 0, 'URL') + ' left: Resume continues it; Re-Crawl starts a new crawl and this one stays in Historical Data.' : ''),
      none: '', acts: acts([res ? ['resume', 'Resume', true] : null, R, PROB]) };
  }
  if (c.state === 'limit') {
    var past = K.pastLimit(c);
    return { code: 'limit', tone: 'warn', title: S, text: 'Checks ran on the URLs fetched: results cover part of the site.' +
      (past ? ' Continue Past the Limit raises the limit and fetches the ' + K.count(c.left || 0, 'URL') + ' left, without starting over.' : ''),
      line: 'Checks ran on the URLs fetched.', none: '', acts: acts([past ? ['resume', 'Continue Past the Limit…', true] : null, R]) };
  }
  var stuck = K.stuckStep(c);
  if (stuck && K.resumable(c)) {
    var M = Number(stuck.minutes) || 15;
    var title = stuck.step === 'rendering' ? 'Rendering in Chrome was stuck: Vekra ended it after ' + M + ' minutes without progress.'
      : stuck.step === 'Lighthouse' ? 'Lighthouse was stuck: Vekra ended it after ' + M + ' minutes without progress.'
        : 'The extra requests were stuck: Vekra ended them after ' + M + ' minutes without progress.';
    var rr = (c.steps && c.steps.render) || c.render || {};
    return { code: 'stalled', tone: 'warn', title: title,
      text: (stuck.step === 'rendering' && rr.of ? 'The crawl went on and the checks ran; ' + n(rr.done || 0) + ' of ' + K.count(rr.of, 'page') + ' were rendered. ' : 'The crawl went on and the checks ran. ') + resumeSay,
      line: resumeSay, none: '', acts: acts([['resume', 'Resume', true], R, PROB]) };
  }
  if (c.access) return { code: 'access', tone: 'warn', title: accessHead(c.access), text: '', line: 'Overview says what to try.', none: '', acts: [] };
  return null;
}
function accessHead(a) {
  if (!a) return '';
  if (a.head) return a.head;
  return blockReason(a, {});
}
function crawlActions(st, withOverview) {
  if (!st) return '';
  var h = (st.acts || []).map(function (a) { return '<button type="button" class="btn' + (a[2] ? ' go' : '') + '" data-st="' + E(a[0]) + '">' + E(a[1]) + '</button>'; }).join('');
  if (withOverview && st.code !== 'blocked') h += '<button type="button" class="btn" data-st="overview">Overview</button>';
  return h;
}
function wireCrawlActions(root) {
  if (!root || root._stw) return;
  root._stw = true;
  root.addEventListener('click', function (ev) {
    var b = ev.target.closest && ev.target.closest('[data-st]');
    if (!b || !root.contains(b)) return;
    var k = b.getAttribute('data-st'), meta = crawlMeta() || {};
    if (k === 'resume') { if (typeof resumeCrawl === 'function') resumeCrawl(App.run); }
    else if (k === 'recheck') { if (typeof recheckCrawl === 'function') recheckCrawl(App.run); }
    else if (k === 'recrawl') { if (typeof VekraWizard !== 'undefined' && VekraWizard && VekraWizard.open) VekraWizard.open({ host: meta.host }); else if (typeof newCrawl === 'function') newCrawl(); }
    else if (k === 'problem') { if (typeof VekraProblem !== 'undefined' && VekraProblem && VekraProblem.open) VekraProblem.open(App.run); }
    else if (k === 'overview') { if (typeof VekraShell !== 'undefined') VekraShell.go('overview'); }
  });
}
// The status banner as one line, for the screens other than the Overview.
function statusLine(c) {
  var st = crawlStatus(App.data, c);
  if (!st) return '';
  return K.banner({ tone: st.tone, title: st.title, text: st.line, line: true, actions: crawlActions(st, true) });
}

// ==== blocked crawl screen =================================================
function blockReason(a, c) {
  var v = a.vendor;
  switch (a.code) {
    case 'interactive': return (v || 'The site') + ' shows a CAPTCHA';
    case 'challenge': return (v || 'The site') + ' asks for a browser check';
    case 'blocked': return 'Blocked by ' + (v ? v + ' ' : '') + 'bot protection';
    case 'robots': return 'robots.txt disallows ' + (a.agent || 'this user agent');
    case 'rate_limited': return 'The site limits request rate';
    case 'geo': return 'Blocked in this country or region';
    default: return 'The site blocked the crawl';
  }
}
function blockedScreen(data, c) {
  var a = c.access || data.access || {};
  var R = blockReason(a, c);
  var code = a.status || c.blocked_status;
  var S = K.crawlSay(c, (data.pages || []).length);
  var text = (a.text || R + (code ? ' (status code ' + code + ')' : '') + '.') + ' Checks not run. No tickets created.' +
    (['interactive', 'blocked', 'challenge'].indexOf(a.code) >= 0 ? ' Changing the user agent will not help: this protection fingerprints the browser, not its user-agent string.' : '');
  var opt = function (tag, head, body, btn, best) {
    return '<div class="bopt' + (best ? ' best' : '') + '"><span class="ktag">' + E(tag) + '</span><h4>' + E(head) + '</h4><p>' + E(body) + '</p>' + (btn || '') + '</div>';
  };
  var importOpt = opt('From Another Crawler', 'Import That Crawl', 'A Screaming Frog, Sitebulb or SiteOne export works too: Vekra runs its checks on what it holds.',
    '<button type="button" class="btn" data-step="import">Import a Crawl…</button>');
  var platform = a.platform_text ? opt('Platform', a.platform || '', a.platform_text, '') : '';
  var steps = a.steps || [];
  var opts = '';
  if (steps.length && !steps.some(function (s) { return s.key === 'chrome'; })) {
    steps.forEach(function (s, i) {
      opts += opt(i === 0 ? 'Next Step' : 'What to Try', s.key === 'retry' ? 'Re-Crawl' : 'What to Try', s.text,
        s.button ? '<button type="button" class="btn' + (i === 0 ? ' go' : '') + '" id="b-step-' + E(s.key) + '" data-step="' + E(s.key) + '">' + E(s.button) + '…</button>' : '', i === 0);
    });
    opts += platform + importOpt;
  } else {
    opts += opt('Try Next', 'Fetch With Chrome', 'Each URL is requested through Chrome on this computer at 1 URL/s. If a CAPTCHA appears, a Chrome window opens for you to solve it; the crawl then resumes.',
      '<button type="button" class="btn go" data-step="chrome-wizard">Re-Crawl With Chrome…</button>', true) + platform +
      opt('If You Own the Site', 'Allow Vekra', 'Ask the site\'s team to allow Vekra SEO Platform: a secret header kept in your keychain, with copy-paste rules for DataDome, Cloudflare, Akamai and others.',
        '<button type="button" class="btn" data-step="allowlist">Open the Allowlist Kit…</button>') + importOpt;
  }
  var host = c.host || '';
  var site = App.sites.filter(function (s) { return s.host === host; })[0] || { crawls: [] };
  var blocked = (site.crawls || []).filter(function (x) { return x.state === 'blocked'; });
  var codes = blocked.map(function (x) { return x.blocked_status || ''; });
  var sameAll = blocked.length >= 2 && codes.every(function (x) { return x && x === codes[0]; });
  var what = K.card({ title: 'What Happened', body: kvRows([
    ['Requested', E(c.start || '') + ' as ' + E(c.agent || 'VekraBot')],
    ['Response', code ? E('Status code ' + code + (a.code === 'interactive' ? ', a CAPTCHA page' : '')) : 'No response'],
    ['Blocked by', a.vendor ? E(a.vendor) : ''], ['Seen in the response', a.evidence ? E(a.evidence) : ''], ['URLs requested', n(a.pages !== undefined ? a.pages : c.urls || 0)]]) });
  var hist = K.card({ title: 'Blocked Crawls of ' + host, body: blocked.map(function (x) { return '<p>' + E(K.crawlDate(x)) + ' · ' + E(x.blocked_status ? 'Status code ' + x.blocked_status : 'Blocked') + '</p>'; }).join('') +
    (sameAll ? '<p class="knote">' + E(blocked.length === 2 ? 'The same response on both crawls.' : 'The same response on all ' + blocked.length + ' crawls.') + '</p>' : '') });
  return K.head({ title: 'Overview', purpose: K.crawlName(c) + ' · ' + K.count(c.urls || (data.pages || []).length, 'URL') + ' requested' }) +
    K.banner({ tone: 'bad', title: S, text: text }) + '<div class="bopts">' + opts + '</div><div class="cols2">' + what + hist + '</div>';
}
function kvRows(rows) {
  return '<table class="kv">' + rows.filter(function (r) { return r[1]; }).map(function (r) { return '<tr><th>' + E(r[0]) + '</th><td>' + r[1] + '</td></tr>'; }).join('') + '</table>';
}
function blockedStep(key) {
  var meta = crawlMeta() || {};
  var wiz = function (o) { if (typeof VekraWizard !== 'undefined' && VekraWizard && VekraWizard.open) VekraWizard.open(o); else if (typeof newCrawl === 'function') newCrawl(); };
  if (key === 'chrome-wizard') wiz({ host: meta.host, chrome: true, rps: 1 });
  else if (key === 'chrome') { if (K.resumable(meta) && typeof VekraResumeOpts !== 'undefined' && VekraResumeOpts && VekraResumeOpts.open) VekraResumeOpts.open(App.run, { chrome: true }); else wiz({ host: meta.host, chrome: true, rps: 1 }); }
  else if (key === 'allowlist') { if (typeof VekraAccess !== 'undefined' && VekraAccess && VekraAccess.allowlist) VekraAccess.allowlist(meta.host); }
  else if (key === 'retry') wiz({ host: meta.host });
  else if (key === 'import') { var b = $('b-import'); if (b) b.click(); }
}

// ==== Overview =============================================================
function renderFact(data) {
  var r = data.rendering || {};
  var h = html200(data).length;
  return r.on ? 'Rendered in Chrome: ' + n(r.pages || 0) + ' / ' + K.count(h, 'HTML page') : 'JavaScript rendering off';
}
function importBar(c, data) {
  if (c.kind !== 'import') return '';
  var imp = data.import || c.import || {};
  var date = String(imp.export_date || c.export_date || '').replace(/\s*\(.*\)\s*$/, '');
  var grade = data.grade || c.grade || [];
  var fid = grade.length === 1 && /complete and fresh/.test(grade[0]) ? 'Matches the live site: ' + grade[0]
    : grade.length ? 'Checked against the live site: ' + grade.join('; ') : 'Not checked against the live site: its numbers are the other tool\'s, as exported.';
  var rows = '';
  if (imp.rows) {
    rows = n(imp.kept || 0) + ' / ' + K.count(imp.rows, 'row') + ' kept';
    var left = [];
    if (imp.duplicates) left.push(K.count(imp.duplicates, 'duplicate row'));
    if (imp.offsite) left.push(K.count(imp.offsite, 'URL') + ' of other sites (' + (imp.offsite_hosts || []).join(', ') + ')');
    if (left.length) rows += '; left out: ' + left.join(', ');
    if (imp.no_status) rows += '; ' + n(imp.no_status) + ' without a status code, kept as not fetched';
    rows += '.';
  }
  var missing = (imp.missing || []).length ? 'Not in the file, so unknown: ' + imp.missing.join(', ') + '. Checks that depend on them are marked Not run.' : '';
  return '<div class="impbar"><b>' + E('Imported from ' + (c.source || data.source || 'another tool')) + '</b>' + (date ? ' · ' + E(date) : '') + '<p>' + E(fid) + '</p>' +
    (rows ? '<p>' + E(rows) + '</p>' : '') + (missing ? '<p>' + E(missing) + '</p>' : '') + '</div>';
}
function band(items) {
  return '<div class="band">' + (items || []).filter(Boolean).map(function (it) {
    var v = it.v;
    var shown = v === null || v === undefined || v === '' ? '–' : typeof v === 'number' ? n(v) : E(v);
    var toneOn = it.tone && shown !== '–' && !/^0 of/.test(String(v));
    var inner = '<span class="bt-l">' + E(it.l) + (it.info ? K.info(it.info, !!it.go) : '') + '</span><span class="bt-v">' + (it.html || shown) + '</span>' +
      (it.sub ? '<span class="bt-s">' + E(it.sub) + '</span>' : '') + (it.side || '');
    var cls = 'bt' + (toneOn ? ' ' + E(it.tone) : '');
    var attrs = it.attrs || '';
    return it.go ? '<button type="button" class="' + cls + '"' + attrs + (it.title ? ' title="' + E(it.title) + '"' : '') + '>' + inner + '</button>'
      : '<div class="' + cls + '"' + (it.title ? ' title="' + E(it.title) + '"' : '') + '>' + inner + '</div>';
  }).join('') + '</div>';
}
function prevCrawlMeta() {
  if (!App.prevRun) return null;
  var c = null;
  App.sites.forEach(function (s) { ((s && s.crawls) || []).forEach(function (x) { if (x && x.run === App.prevRun) c = x; }); });
  return c;
}
function titleCaseNeed(s) {
  var small = { a: 1, an: 1, and: 1, of: 1, the: 1, 'in': 1, on: 1, to: 1, 'for': 1, or: 1, your: 1, by: 1 };
  var words = String(s).split(/\s+/).filter(Boolean);
  if (words.length && /^(your|a|an)$/i.test(words[0])) words.shift();
  return words.map(function (w, i) { return i > 0 && small[w.toLowerCase()] ? w.toLowerCase() : w.charAt(0).toUpperCase() + w.slice(1); }).join(' ');
}
function nextActions() {
  var S = typeof VekraShell !== 'undefined' ? VekraShell : null, N = typeof VekraNeeds !== 'undefined' ? VekraNeeds : null;
  if (!S || !N) return [];
  var groups = {};
  App.issues.forEach(function (i) {
    var g = hgroup(i);
    if (g !== 'cant' && g !== 'render') return;
    var need = S.needOf(i) || { kind: 'other' };
    var key = S.actKey(need);
    var act = S.ACT[key] || S.ACT.other;
    if (!act[0]) return;
    var gr = groups[key] || (groups[key] = { key: key, label: act[0], reasons: {}, n: 0 });
    gr.n++;
    gr.reasons[N.reason(need.kind)] = 1;
  });
  return Object.keys(groups).map(function (k) { return groups[k]; }).sort(function (a, b) { return b.n - a.n; }).slice(0, 4).map(function (g) {
    var reasons = Object.keys(g.reasons);
    var req = reasons.filter(function (r) { return /^Not run: requires /.test(r); }).map(function (r) { return r.replace(/^Not run: requires /, ''); });
    var other = reasons.filter(function (r) { return !/^Not run: requires /.test(r); }).map(function (r) { return r.replace(/^Not run: /, ''); });
    var label = g.label;
    if ((label === 'Configure…' || label === 'Connect…') && reasons.length === 1 && req.length === 1 && req[0].indexOf(',') < 0) {
      label = label.replace('…', '') + ' ' + titleCaseNeed(req[0]) + '…';
    }
    var why = (req.length ? 'Not run: requires ' + req.join(', ') : '') + (other.length ? (req.length ? '; ' : 'Not run: ') + other.join('; ') : '');
    return { key: g.key, label: label, why: why, n: g.n };
  });
}
function dot(tone) { return '<i class="ndot ' + tone + '"></i>'; }
function overviewHtml(data, c) {
  var pages = data.pages || [];
  var h200 = html200(data);
  var C = checksRan(data);
  var head = K.head({ title: 'Overview', purpose: [c.started_at ? 'Started ' + K.dtz(c.started_at) : '', K.count(pages.length, 'URL'), renderFact(data)].filter(Boolean).join(' · ') });
  var h = head + importBar(c, data);
  var a = c.access || data.access;
  var banners = '';
  if (a && c.state !== 'blocked') {
    var bits = [a.text || '', a.pages_failed !== undefined && a.pages ? n(a.pages_failed) + ' / ' + K.count(a.pages, 'URL') + ' failed.' : '',
      a.evidence ? 'Seen in the response: ' + String(a.evidence).replace(/answered/g, 'responded') + '.' : '', a.steps && a.steps[0] ? a.steps[0].text : ''].filter(Boolean);
    banners += K.banner({ tone: 'warn', title: accessHead(a).replace(/\.?$/, '.'), text: bits.join(' '),
      actions: (a.steps || []).filter(function (s) { return s.button; }).map(function (s) {
        return '<button type="button" class="btn" data-step="' + E(s.key) + '">' + E((s.key === 'chrome' && K.resumable(c) ? 'Resume With Chrome' : s.button) + '…') + '</button>';
      }).join('') });
  }
  var st = crawlStatus(data, c);
  if (st && st.code !== 'access') banners += K.banner({ tone: st.tone, title: st.title, text: st.text, actions: crawlActions(st, false) });
  if (data.rendering && data.rendering.on) {
    var rf = App.issues.filter(function (i) { return i.check_id === 'PE-083' || /rendering failed/i.test(i.title || ''); })[0];
    if (rf && rf.count > h200.length / 2) {
      banners += K.banner({ tone: 'warn', title: 'Rendering Failed on ' + n(rf.count) + ' / ' + n(h200.length) + ' ' + (h200.length === 1 ? 'HTML Page' : 'HTML Pages'),
        text: 'Checks that use rendered HTML have incomplete results.', actions: '<button type="button" class="btn" data-ovrender>Re-Crawl With JavaScript Rendering…</button>' });
    }
  }
  var steps = typeof VekraGrow !== 'undefined' && VekraGrow && VekraGrow.endedHtml && c.steps ? VekraGrow.endedHtml(c) : '';
  if (steps) banners = '<div class="ovtop"><div>' + banners + '</div>' + K.card({ id: 'ov-steps', title: 'Crawl Steps', info: 'ovSteps', body: steps }) + '</div>';
  h += banners;
  if (!pages.length) return h;
  var err = pages.filter(function (p) { var g = statusGroup(p); return g === '4' || g === '5'; }).length;
  var fix = App.issues.filter(function (i) { return hgroup(i) === 'fix'; }).length, rev = App.issues.filter(function (i) { return hgroup(i) === 'rev'; }).length;
  var prev = prevCrawlMeta(), ps = prevSev(App.issues);
  var diff = App.diff && App.diff.known ? App.diff : null;
  var items;
  if (C) {
    var prevHtml = prev && prev.html200 !== undefined ? Number(prev.html200) : null;
    items = [
      { l: h200.length === 1 ? 'HTML Page' : 'HTML Pages', v: h200.length, info: 'ovHtml', go: h200.length > 0, attrs: ' data-ovurls="html200"', side: prevHtml !== null ? countPill(h200.length, prevHtml, true) : '',
        sub: prevHtml !== null && prevHtml !== h200.length ? 'vs. Previous Crawl' : '' },
      { l: fix === 1 ? 'Must Fix Check' : 'Must Fix Checks', v: fix, tone: fix ? 'bad' : '', info: 'ovMustFix', go: fix > 0, attrs: ' data-ovflags="fix"', side: ps ? countPill(fix, ps.fix) : '' },
      { l: rev === 1 ? 'Review Check' : 'Review Checks', v: rev, tone: rev ? 'warn' : '', info: 'ovReview', go: rev > 0, attrs: ' data-ovflags="rev"', side: ps ? countPill(rev, ps.rev) : '' },
      { l: err === 1 ? 'URL With 4xx or 5xx' : 'URLs With 4xx or 5xx', v: err, tone: err ? 'bad' : 'good', info: 'ovErrors', go: err > 0, attrs: ' data-ovurls="err"' },
    ];
    if (diff) {
      var nw = (diff.new || []).length, fx = (diff.fixed || []).length;
      items.push({ l: nw === 1 ? 'New Check' : 'New Checks', v: nw, tone: nw ? 'bad' : '', info: 'ovNew', go: nw > 0, attrs: ' data-ovflags="new"' },
        { l: fx === 1 ? 'Resolved Check' : 'Resolved Checks', v: fx, tone: fx ? 'good' : '', info: 'ovResolved', go: fx > 0, attrs: ' data-ovflags="resolved"' });
    } else {
      var flags = data.summary && typeof data.summary.flags === 'number' ? data.summary.flags : (data.findings || []).length;
      items.push({ l: flags === 1 ? 'Flag' : 'Flags', v: flags, info: 'ovFlags', go: flags > 0, attrs: ' data-ovflags="all"' });
      var open = openTickets(data).length;
      if ((data.tickets || []).length) items.push({ l: open === 1 ? 'Open Ticket' : 'Open Tickets', v: open, info: 'ovTickets' });
    }
  } else {
    items = [
      { l: pages.length === 1 ? 'URL' : 'URLs', v: pages.length, info: 'colUrls', go: true, attrs: ' data-ovurls="all"' },
      { l: h200.length === 1 ? 'HTML Page' : 'HTML Pages', v: h200.length, info: 'ovHtml', go: h200.length > 0, attrs: ' data-ovurls="html200"' },
      { l: err === 1 ? 'URL With 4xx or 5xx' : 'URLs With 4xx or 5xx', v: err, tone: err ? 'bad' : 'good', info: 'ovErrors', go: err > 0, attrs: ' data-ovurls="err"' },
      { l: 'Checks', v: c.state === 'interrupted' || K.resumable(c) ? 'Not Run Yet' : 'Not Run', title: K.notRun(c), info: 'ovChecksNotRun' },
    ];
  }
  h += band(items);
  h += renderNote(data, h200);
  var left, right;
  if (C) {
    left = topChecks(h200) + byCategory();
    right = changesCard(prev) + groupsCard(data, c) + summaryCard(data, c, true) + nextCard(c);
  } else {
    left = summaryCard(data, c, false) + (groupFlags(data).length ? groupsCard(data, c) : '');
    right = statusCodesCard(pages);
  }
  return h + '<div class="cols2 ovcols"><div>' + left + '</div><div>' + right + '</div></div>';
}
function renderNote(data, h200) {
  var classed = h200.filter(function (p) { return p.render_need; });
  if (!classed.length) return '';
  var js = classed.filter(function (p) { return p.render_need === 'javascript'; }).length;
  var server = classed.filter(function (p) { return p.render_need === 'server'; }).length, part = classed.filter(function (p) { return p.render_need === 'partial'; }).length;
  var share = function (x) { return Math.round(x / h200.length * 100); };
  if (js * 2 >= h200.length) {
    return '<div class="rnote"><button type="button" class="btn klink" data-ovurls="rn:javascript">' + E('Needs JavaScript: ' + share(js) + '% of HTML pages have their content rendered by the browser.') + '</button>' +
      (!(data.rendering && data.rendering.on) ? '<button type="button" class="btn" data-ovrender>Re-Crawl With JavaScript Rendering…</button>' : '') + '</div>';
  }
  var big = server >= part ? 'server' : 'partial';
  return '<div class="rnote"><button type="button" class="btn klink" data-ovurls="rn:' + big + '">' + E('Server-rendered site: ' + share(server + part) + '% of HTML pages carry their content in the HTML.') + '</button>' +
    (js ? ' <span>' + E(K.count(js, 'HTML page') + ' need JavaScript.') + '</span>' : '') + '</div>';
}
function topChecks(h200) {
  var list = App.issues.filter(function (i) { return i.count > 0 && !i.guess; }).sort(function (a, b) { return (a.type === 'Fix' ? 0 : 1) - (b.type === 'Fix' ? 0 : 1) || b.count - a.count; }).slice(0, 8);
  var S = typeof VekraShell !== 'undefined' ? VekraShell : null;
  var body = list.length ? list.map(function (i) {
    var isNew = App.diff && App.diff.newSet && App.diff.newSet[i.check_id];
    var judged = i.judged || h200.length, idx = indexableOf(i.check_id);
    var t = S ? S.TOPICS.filter(function (x) { return x.id === S.topicOf(i); })[0] : null;
    return '<div class="ovrow" data-ovcheck="' + E(i.check_id) + '" role="button" tabindex="0" title="' + E(n(i.count) + ' / ' + n(judged) + ' URLs checked are flagged. ' + n(idx) + ' / ' + n(i.count) + ' indexable: status 2xx, no noindex, canonical to itself or none.') + '">' +
      dot(i.type === 'Fix' ? 'bad' : 'warn') + '<span class="ot">' + E(shortTitle(i.title)) + '</span>' + K.checkLink(i.check_id, { inline: true }) + (isNew ? ' ' + K.tag('New', 'warn') : '') +
      '<span class="oc">' + E(t ? t.label : 'Other') + '</span><span class="on">' + E(n(i.count) + ' / ' + n(judged) + ' URLs') + '</span><span class="oi">' + E(n(idx) + ' indexable') + (isNew ? '' : ' ' + changePill(i)) + '</span></div>';
  }).join('') : '<p class="knone">No flags on this crawl.</p>';
  return K.card({ id: 'ov-top', title: 'Top Checks', info: 'ovTop', body: body, link: list.length ? { go: 'issues', label: 'All Flags' } : null });
}
function byCategory() {
  var S = typeof VekraShell !== 'undefined' ? VekraShell : null;
  if (!S) return '';
  var stats = S.topicStats();
  var rows = S.TOPICS.concat(stats.other && stats.other.all ? [{ id: 'other', label: 'Other' }] : []).map(function (t) {
    var s = stats[t.id] || { all: 0 };
    var mine = App.issues.filter(function (i) { return !i.guess && S.topicOf(i) === t.id; });
    var top = mine.filter(function (i) { return i.count > 0; }).sort(function (a, b) { return (a.type === 'Fix' ? 0 : 1) - (b.type === 'Fix' ? 0 : 1) || b.count - a.count; })[0];
    var ranNone = s.ran === 0 && s.cant > 0;
    var topCell = top ? E(shortTitle(top.title)) : ranNone ? '<span class="kdash" title="No check in this category ran">–</span>' : s.ran ? 'No Flags' : s.all && s.na === s.all ? 'Not Applicable' : 'No checks';
    var nr = '<span class="kdash" title="Not Run">–</span>';
    return '<tr class="r" data-go="' + t.id + '"><td>' + E(t.label) + '</td><td>' + topCell + '</td><td class="num">' + (ranNone ? nr : s.fix ? '<span class="kt-bad">' + s.fix + '</span>' : '0') + '</td>' +
      '<td class="num">' + (ranNone ? nr : s.rev ? '<span class="kt-warn">' + s.rev + '</span>' : '0') + '</td><td class="num">' + (s.ran + s.cant ? '<span title="' + E(s.ran + ' of ' + K.count(s.all, 'check') + ' run on this crawl; ' + s.na + ' not applicable') + '">' + s.ran + ' / ' + (s.ran + s.cant) + '</span>' : 'Not Run') + '</td></tr>';
  }).join('');
  return K.card({ id: 'ov-cats', title: 'By Category', info: 'ovCats', body: '<table class="ktbl ovcat"><thead><tr><th></th><th>Top Check' + K.info('ovCatTop') + '</th><th>Must Fix' + K.info('ovCatFix') + '</th><th>Review' + K.info('ovCatRev') +
    '</th><th>Checks Run' + K.info('ovCatRun') + '</th></tr></thead><tbody>' + rows + '</tbody></table>' });
}
function changesCard(prev) {
  var d = App.diff && App.diff.known ? App.diff : null;
  var ch = App.data.changes;
  var body = '';
  if (!d && !ch) body = '<p class="knone">The first crawl of this property: the next one shows what changed.</p>';
  if (d) {
    var nw = d.new || [], fx = d.fixed || [];
    nw.slice(0, 5).forEach(function (e) {
      var id = Array.isArray(e) ? e[0] : e.check_id, is = App.issues.filter(function (i) { return i.check_id === id; })[0] || {};
      body += '<div class="ovrow" data-ovcheck="' + E(id) + '">' + dot(is.type === 'Fix' ? 'bad' : 'warn') + '<span class="ot">' + E(shortTitle(checkTitle(id))) + '</span> ' + K.tag('New', 'warn') + '<span class="on">' + E(K.count(is.count || 0, 'URL')) + '</span></div>';
    });
    if (nw.length > 5) body += '<button type="button" class="btn klink" data-ovflags="new">' + E('All ' + nw.length + ' newly flagged checks ›') + '</button>';
    fx.slice(0, 5).forEach(function (e) {
      var id = Array.isArray(e) ? e[0] : e.check_id;
      body += '<div class="ovrow">' + dot('good') + '<span class="ot">' + E(shortTitle(Array.isArray(e) && e[1] ? e[1] : checkTitle(id))) + '</span> ' + K.tag('Resolved', 'good') + '</div>';
    });
    if (fx.length > 5) body += '<button type="button" class="btn klink" data-ovflags="resolved">' + E('All ' + fx.length + ' checks resolved ›') + '</button>';
    if (!nw.length && !fx.length) {
      var was = d.was_flags, now = d.flags;
      body += '<p>' + E('The same checks have flags as in the previous crawl' + (was !== undefined && now !== undefined && was !== now ? ', on ' + K.count(now, 'URL') + ' now against ' + n(was) : '') + '.') + '</p>';
    }
  }
  if (ch) {
    var changed = Object.keys(Array.isArray(ch.changed) ? {} : ch.changed || {}).length, fresh = (Array.isArray(ch.new) ? ch.new : Object.keys(ch.new || {})).length;
    body += '<div class="ovchg"><button type="button" class="btn" data-ovurls="chg"' + (changed ? '' : ' disabled') + '>Changed URLs <b>' + n(changed) + '</b></button>' +
      '<button type="button" class="btn" data-ovurls="new"' + (fresh ? '' : ' disabled') + '>New URLs <b>' + n(fresh) + '</b></button></div>';
  }
  var sub = prev ? '<p class="knote">Previous crawl: ' + E(K.crawlDate(prev)) + '</p>' : '';
  return K.card({ id: 'ov-chg', title: 'Changes vs. Previous Crawl', info: 'ovChanges', body: sub + body });
}
function groupsCard(data, c) {
  var groups = groupFlags(data);
  var hasGroups = (data.pages || []).some(function (p) { return p.group; });
  var shown = App.famAll ? groups : groups.slice(0, 10);
  var body = groups.length ? '<table class="ktbl ovgrp"><thead><tr><th></th><th class="num">HTML Pages' + K.info('ovGrpPages') + '</th><th class="num">Must Fix Checks' + K.info('ovGrpFix') +
    '</th><th class="num">Review Checks' + K.info('ovGrpRev') + '</th></tr></thead><tbody>' + shown.map(function (g) {
      var top = g.top && checkOf(g.top.check_id) ? '<small>' + E(shortTitle(checkTitle(g.top.check_id))) + '</small>' : '';
      return '<tr class="r"' + (hasGroups && g.key ? ' data-ovurls="g:' + E(g.key) + '"' : '') + '><td>' + E(g.label) + ' ' + top + '</td><td class="num">' + n(g.pages) + '</td><td class="num">' + n(g.fix.length) +
        '</td><td class="num">' + n(g.rev.length) + '</td></tr>';
    }).join('') + '</tbody></table>' + (groups.length > 10 ? '<button type="button" class="btn klink" data-famall>' + E(App.famAll ? 'Top 10 page groups ›' : 'All ' + groups.length + ' page groups ›') + '</button>' : '')
    : '<p class="knone">' + E(c.kind === 'import' ? 'No page groups on this crawl: an import carries no HTML to read them from.' : 'No page groups: no HTML pages fetched.') + '</p>';
  return K.card({ id: 'ov-groups', title: 'Page Groups', info: 'ovGroups', body: body });
}
function summaryCard(data, c, C) {
  var facts = [['Crawl Type', E(K.crawlType(c)), 'colType'], ['Status', K.crawlTag(c), 'colStatus'], ['Rendering', E(renderFact(data)), 'render']];
  var cover = data.ledger && data.ledger.sitemap_cover;
  if (cover && cover.listed !== undefined) facts.push(['XML Sitemap URLs Fetched', E(n(cover.fetched || 0) + ' / ' + n(cover.listed)), 'ovSmCover']);
  if (C && typeof VekraNeeds !== 'undefined') {
    var o = VekraNeeds.ofCrawl(data);
    var na = App.issues.filter(function (i) { return i.state === 'na'; }).length;
    var cant = App.issues.filter(function (i) { var g = hgroup(i); return g === 'cant' || g === 'render'; }).length;
    facts.push(['Checks Run', E(n(Math.max(0, o.ran - na)) + ' / ' + n(o.total)) + (cant ? ' <button type="button" class="btn klink" data-ovflags="cant">' + E(n(cant) + ' Not run') + '</button>' : ''), 'ovChecksRun']);
    if (na) facts.push(['Not Applicable', '<button type="button" class="btn klink" data-ovflags="na">' + n(na) + '</button>', 'ovNa']);
  } else if (!C) facts.push(['Checks Run', 'Not Run', 'ovChecksRun']);
  var kinds = {};
  (data.pages || []).forEach(function (p) { kinds[ctKind(p)] = (kinds[ctKind(p)] || 0) + 1; });
  var kk = Object.keys(kinds);
  if (kk.length === 1) facts.push(['Content Types', E(kk[0] + ' ' + n(kinds[kk[0]])), 'ovTypes']);
  var ai = App.issues.filter(function (i) { return i.guess && i.aiCount; }).length;
  if (ai) facts.push(['AI Review, Unverified', '<button type="button" class="btn klink" data-ovflags="ai">' + n(ai) + '</button>', 'aireview']);
  var sm = data.ledger && data.ledger.sample;
  if (sm && sm.per_group) facts.push(['Sample', E(K.count(sm.per_group, 'URL') + ' per page group, ' + K.count(sm.left_for_sample || 0, 'URL') + ' left out') +
    (K.sampleRest(c) ? ' <button type="button" class="btn" data-ovrest title="' + E(K.sampleRestSay(c)) + '">Crawl the Rest</button>' : ''), 'ovSample']);
  var body = '<table class="kv">' + facts.map(function (f) { return '<tr><th>' + E(f[0]) + (typeof VekraInfo !== 'undefined' && VekraInfo.get(f[2]) ? K.info(f[2]) : '') + '</th><td>' + f[1] + '</td></tr>'; }).join('') + '</table>';
  if (C) body += statusCodesBody(data.pages || []);
  return K.card({ id: 'ov-sum', title: 'Crawl Summary', info: 'ovSummary', body: body });
}
function statusCodesBody(pages) {
  var all = pages.length || 1;
  var rows = [['2', '2xx Success', 'good'], ['3', '3xx Redirection', 'warn'], ['4', '4xx Client Error', 'bad'], ['5', '5xx Server Error', 'bad']].map(function (r) {
    var cnt = pages.filter(function (p) { return statusGroup(p) === r[0]; }).length;
    var w = cnt ? Math.max(1.5, cnt / all * 100) : 0;
    return '<button type="button" class="screw" data-ovurls="' + r[0] + '"' + (cnt ? '' : ' disabled') + '>' + K.code(r[0] + 'xx') + '<span>' + E(r[1].slice(4)) + '</span><span class="sbar"><i class="' + r[2] + '" style="width:' + w.toFixed(1) + '%"></i></span><b>' + n(cnt) + '</b></button>';
  }).join('');
  var none = pages.filter(function (p) { return !statusGroup(p); }).length;
  if (none) rows += '<div class="screw"><span>No Response</span><span>Timed out or failed</span><b>' + n(none) + '</b></div>';
  var kinds = {};
  pages.forEach(function (p) { kinds[ctKind(p)] = (kinds[ctKind(p)] || 0) + 1; });
  var kk = Object.keys(kinds).sort(function (a, b) { return kinds[b] - kinds[a]; });
  var types = kk.length > 1 ? '<h4>Content Types' + K.info('ovTypes') + '</h4>' + kk.map(function (k) { return '<button type="button" class="screw" data-ovurls="t:' + E(k) + '"><span>' + E(k) + '</span><b>' + n(kinds[k]) + '</b></button>'; }).join('') : '';
  return '<h4>Status Codes' + K.info('col_status') + '</h4>' + rows + types;
}
function statusCodesCard(pages) { return K.card({ id: 'ov-codes', title: 'Status Codes', body: statusCodesBody(pages) }); }
function nextCard(c) {
  var rows = nextActions().map(function (a) {
    return '<div class="nxrow"><button type="button" class="btn" data-needgo="' + E(a.key) + '">' + E(a.label) + '</button><span>' + E(a.why) + '</span><span class="kmuted">' + E(K.count(a.n, 'check')) + '</span></div>';
  }).join('');
  if (c.kind !== 'import') rows += '<div class="nxrow"><button type="button" class="btn" data-ovschedule>Schedule Crawl…</button><span>Daily, weekly or monthly, compared with the previous crawl.</span></div>';
  return rows ? K.card({ id: 'ov-next', title: 'Next Actions', info: 'ovNext', body: rows }) : '';
}

// ==== page groups and the figure band ======================================
var FAMS = {
  'single-post': ['Blog Posts', 'blog posts', 'blog post'], post: ['Blog Posts', 'blog posts', 'blog post'], page: ['Static Pages', 'static pages', 'static page'],
  home: ['Home Page', 'home pages', 'home page'], category: ['Category Pages', 'category pages', 'category page'],
  'category-paged': ['Category pages, page 2 on', 'category pages', 'category page'], tag: ['Tag pages', 'tag pages', 'tag page'], 'tag-paged': ['Tag pages, page 2 on', 'tag pages', 'tag page'],
  author: ['Author pages', 'author pages', 'author page'], 'author-paged': ['Author pages, page 2 on', 'author pages', 'author page'], archive: ['Archives', 'archive pages', 'archive page'],
  search: ['Search pages', 'search pages', 'search page'], 'not-fetched': ['Sitemap URLs not crawled', 'sitemap URLs', 'sitemap URL'],
};
var SAY = {
  'DU-006': '{n} {f} share their title with another page', 'ON-014': '{n} {f} have images with no alt text', 'ON-025': '{n} {f} carry more than one meta description',
  'ON-027': '{n} {f} carry more than one title tag', 'XM-007': '{n} {f} are never linked from the site', 'ON-019': '{n} {f} have meta descriptions over 155 characters, so results may cut them',
  'ON-037': '{n} {f} have titles over 60 characters, so results may cut them', 'ON-001': '{n} {f} have an H1 over 70 characters or 10 words', 'ON-002': '{n} {f} have an H1 of under 3 words',
  'ON-038': '{n} {f} have a title under 30 characters', 'ON-020': '{n} {f} have a meta description under 70 characters', 'IN-016': '{n} {f} point their canonical at another page',
  'ON-024': '{n} {f} have a first H1 that is not the page title', 'ON-036': '{n} {f} have no title', 'ON-018': '{n} {f} have no meta description', 'ON-004': '{n} {f} have no H1',
  'IN-001B': '{n} {f} link to broken pages', 'LI-020': '{n} {f} are paginated pages with no internal inlinks', 'IN-021': '{n} {f} point their canonical at a missing page',
  'IN-019': '{n} {f} point their canonical at a redirect',
};
function templateOf(name) {
  var t = ((App.data && App.data.templates) || []).filter(function (x) { return x.name === name; })[0];
  return t || null;
}
function fam(name, form) {
  form = form || 0;
  if (FAMS[name]) return FAMS[name][form];
  var t = templateOf(name), ex = t && t.example;
  try {
    var u = new URL(ex);
    if (u.search.length > 1) return (u.pathname || '/') + '?' + u.search.slice(1).split('&')[0].split('=')[0] + '…';
    var segs = u.pathname.split('/').filter(Boolean);
    if (segs.length > 1) return '/' + segs.slice(0, -1).join('/') + '/…';
    if (segs.length === 1) return '/' + segs[0];
    return '/';
  } catch (e) {
    return 'Page group ' + String(name || '').slice(0, 8);
  }
}
function famOfUrl(page) {
  if (!page || !page.group) return '';
  var d = App.data;
  if (!App.famCache || App.famCache.data !== d) App.famCache = { data: d, map: {} };
  var m = App.famCache.map;
  if (m[page.group] === undefined) m[page.group] = fam(page.group, 0);
  return m[page.group];
}
function tplPages(data) {
  var out = {};
  ((data && data.templates) || []).forEach(function (t) { out[t.name] = Number(t.pages) || 0; });
  return out;
}
function openTickets(data) {
  return ((data && data.tickets) || []).filter(function (t) { return t.state === 'open'; }).sort(function (a, b) {
    return (a.severity === 'fail' ? 0 : 1) - (b.severity === 'fail' ? 0 : 1) || ((b.urls || []).length - (a.urls || []).length);
  });
}
function groupFlags(data) {
  var by = {};
  var pages = tplPages(data);
  ((data && data.templates) || []).forEach(function (t) {
    var label = fam(t.name, 0);
    var g = by[label] || (by[label] = { label: label, key: label, names: [], pages: 0, fix: [], rev: [], top: null });
    g.names.push(t.name);
    g.pages += pages[t.name] || 0;
  });
  openTickets(data).forEach(function (tk) {
    var g = by[fam(tk.template, 0)];
    if (!g) return;
    var list = tk.severity === 'fail' ? g.fix : g.rev;
    if (list.indexOf(tk.check_id) < 0) list.push(tk.check_id);
    var better = !g.top || (tk.severity === 'fail' && g.top.severity !== 'fail') || ((tk.severity === 'fail') === (g.top.severity === 'fail') && (tk.urls || []).length > (g.top.urls || []).length);
    if (better) g.top = tk;
  });
  return Object.keys(by).map(function (k) { return by[k]; }).sort(function (a, b) { return b.pages - a.pages; });
}
function sentence(ticket) {
  var count = Array.isArray(ticket.urls) ? ticket.urls.length : Number(ticket.urls) || 0;
  var one = count === 1;
  var phrase = SAY[ticket.check_id] || shortTitle(checkOf(ticket.check_id) ? checkTitle(ticket.check_id) : libraryTitle(ticket.check_id)) + ' on {n} {f}';
  var s = phrase.replace('{n}', count.toLocaleString('en-US')).replace('{f}', fam(ticket.template, one ? 2 : 1));
  if (one) s = s.replace(' have ', ' has ').replace(' carry ', ' carries ').replace(' share ', ' shares ').replace(' point ', ' points ').replace(' link ', ' links ').replace(' are ', ' is ');
  return s;
}
var VekraViews = { statusLine: statusLine, wireStatus: wireCrawlActions, band: band, crawlStatus: crawlStatus, fam: fam, sentence: sentence, groupFlags: groupFlags };

// ==== live crawl screen ====================================================
// The screen of a crawl running in this window is drawn in this block.
