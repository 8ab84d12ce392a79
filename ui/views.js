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
  if (view === 'overview' && K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
  else drawAll();
}

// Opens the section that shows a grid tab: the Server Log, the AI Search
// category, Compare Crawls, All URLs on a URL view (and on the tickets and
// alerts tables, which are drawn there), else All Flags, or the check when an
// issue is given.
function toTechnical(tab, o) {
  o = o || {};
  var S = K.mod('VekraShell') && VekraShell.go ? VekraShell : null;
  if (!S) { App.tab = tab; drawAll(); return; }
  var t = tabOf(tab);
  if (tab === 'logs') S.go('log');
  else if (tab === 'bots') S.go('ai');
  else if (tab === 'compare') S.go('compare');
  else if ((t && t.rows) || tab === 'tickets' || tab === 'alerts') S.go('urls', { urlset: tab, filter: o.filter || 'all', q: o.q || '' });
  else if (o.issue && S.open) S.open(o.issue);
  else S.go('issues', { filter: o.filter || 'all' });
  App.tab = tab;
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
  if (!s) return;
  s.className = '';
  // The start row may sit in this screen's first-run slot: it leaves before the redraw.
  var row = $('startrow'), home = $('nc-home');
  if (row && home && s.contains(row)) home.insertBefore(row, home.firstChild);
  if (App.live && typeof drawLive === 'function') { drawLive(true); return; }
  if (App.loaded && !App.sites.length) {
    s.className = 'one';
    s.innerHTML = firstRun();
    homeStart();
    return;
  }
  if (App.loadError && App.loadError.run && App.loadError.run === App.run) {
    s.className = 'one';
    s.innerHTML = K.head({ title: 'Overview' }) + '<div id="ov-err"></div>';
    drawLoadError($('ov-err'));
    return;
  }
  var meta = crawlMeta();
  if (App.data && meta && meta.state === 'blocked') { s.className = 'one'; s.innerHTML = blockedScreen(App.data, meta); wireStudio(s); return; }
  if (App.view === 'dashboard' && K.mod('SIP')) { drawDash(s); return; }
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
    if (f) { if (K.mod('VekraShell')) VekraShell.go('issues', { flagShow: f.getAttribute('data-ovflags') }); return; }
    var c = t.closest('[data-ovcheck]');
    if (c && !t.closest('[data-kcheck]')) { if (K.mod('VekraShell')) VekraShell.open(c.getAttribute('data-ovcheck')); return; }
    var a = t.closest('[data-famall]');
    if (a) { App.famAll = !App.famAll; drawStudio(); return; }
    var ng = t.closest('[data-needgo]');
    if (ng && K.mod('VekraShell')) { VekraShell.needGo(ng.getAttribute('data-needgo')); return; }
    var sch = t.closest('[data-ovschedule]');
    if (sch && K.mod('VekraSchedule') && VekraSchedule.open) { VekraSchedule.open((crawlMeta() || {}).host); return; }
    var rend = t.closest('[data-ovrender]');
    if (rend && K.mod('VekraShell')) { VekraShell.needGo('render'); return; }
    var rest = t.closest('[data-ovrest]');
    if (rest && K.mod('VekraSites') && VekraSites.resume) { VekraSites.resume(App.run); return; }
    var step = t.closest('[data-step]');
    if (step) { blockedStep(step.getAttribute('data-step')); return; }
  });
}
function goUrls(filter) {
  if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('urls', { urlset: /^[2-5]$|^err$/.test(filter) ? 'codes' : 'internal', filter: filter });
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
function rechecking(c) { return !!(App.busy && App.busyKind === 'recheck' && App.busyRun === c.run); }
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
  if (c.damaged) {
    return { code: 'damaged', tone: 'bad', title: S, text: String(c.damaged), line: 'Checks not run.', none: 'A damaged crawl has no flags to show: its database cannot be read.',
      acts: acts([host ? ['recrawl', 'Re-Crawl ' + host + '…', true] : null, PROB]) };
  }
  if (c.state === 'blocked') return { code: 'blocked', tone: 'bad', title: S, text: '', line: 'Checks not run.', none: 'A blocked crawl has no flags: the site did not serve its URLs to the crawler.', acts: [['overview', 'What to try']] };
  if (c.state === 'interrupted') {
    return { code: 'interrupted', tone: 'warn', title: S, text: 'This crawl did not reach its end: its job ended before the crawl did (the app quit, the crawler was ended from outside, or the disk filled). ' + L + 'Nothing fetched is lost. ' +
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
    if (k === 'resume') { resumeCrawl(App.run); }
    else if (k === 'recheck') { recheckCrawl(App.run); }
    else if (k === 'recrawl') { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: meta.host }); else newCrawl(); }
    else if (k === 'problem') { if (K.mod('VekraProblem') && VekraProblem.open) VekraProblem.open(App.run); }
    else if (k === 'overview') { if (K.mod('VekraShell')) VekraShell.go('overview'); }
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
  var wiz = function (o) { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open(o); else newCrawl(); };
  if (key === 'chrome-wizard') wiz({ host: meta.host, chrome: true, rps: 1 });
  else if (key === 'chrome') { if (K.resumable(meta) && K.mod('VekraResumeOpts') && VekraResumeOpts.open) VekraResumeOpts.open(App.run, { chrome: true }); else wiz({ host: meta.host, chrome: true, rps: 1 }); }
  else if (key === 'allowlist') { if (K.mod('VekraAccess') && VekraAccess.allowlist) VekraAccess.allowlist(meta.host); }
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
    // The label, then the figure with what goes under it: the band lines the figures up however many
    // lines a label takes.
    var inner = '<span class="bt-l">' + E(it.l) + (it.info ? K.info(it.info, !!it.go) : '') + '</span><span class="bt-f"><span class="bt-v">' + (it.html || shown) + '</span>' +
      (it.sub ? '<span class="bt-s">' + E(it.sub) + '</span>' : '') + (it.side || '') + '</span>';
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
  var S = K.mod('VekraShell') || null, N = K.mod('VekraNeeds') || null;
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
  var head = K.head({ title: 'Overview', purpose: [c.started_at ? 'Started ' + K.dt(c.started_at) : '', K.count(pages.length, 'URL'), renderFact(data)].filter(Boolean).join(' · ') });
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
  var steps = K.mod('VekraGrow') && VekraGrow.endedHtml && c.steps ? VekraGrow.endedHtml(c) : '';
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
  // The Rendering screen's share: a page that carries only part of its content in the HTML is not counted as
  // carrying it, and a share short of all never reads 100%.
  var R = K.mod('VekraRenderView');
  var share = function (x) { return R && R.share ? R.share(x, h200.length) : Math.round(x / h200.length * 100) + '%'; };
  if (js * 2 >= h200.length) {
    return '<div class="rnote"><button type="button" class="btn klink" data-ovurls="rn:javascript">' + E('Needs JavaScript: ' + share(js) + ' of HTML pages have their content rendered by the browser.') + '</button>' +
      (!(data.rendering && data.rendering.on) ? '<button type="button" class="btn" data-ovrender>Re-Crawl With JavaScript Rendering…</button>' : '') + '</div>';
  }
  var big = server >= part ? 'server' : 'partial';
  return '<div class="rnote"><button type="button" class="btn klink" data-ovurls="rn:' + big + '">' + E('Server-rendered site: ' + share(server) + ' of HTML pages carry their content in the HTML.') + '</button>' +
    (js ? ' <span>' + E(K.count(js, 'HTML page') + ' need JavaScript.') + '</span>' : '') + '</div>';
}
function topChecks(h200) {
  var list = App.issues.filter(function (i) { return i.count > 0 && !i.guess; }).sort(function (a, b) { return (a.type === 'Fix' ? 0 : 1) - (b.type === 'Fix' ? 0 : 1) || b.count - a.count; }).slice(0, 8);
  var S = K.mod('VekraShell') || null;
  var body = list.length ? list.map(function (i) {
    var isNew = App.diff && App.diff.newSet && App.diff.newSet[i.check_id];
    var judged = i.judged || h200.length, idx = indexableOf(i.check_id);
    var t = S ? S.TOPICS.filter(function (x) { return x.id === S.topicOf(i); })[0] : null;
    return '<div class="ovrow" data-ovcheck="' + E(i.check_id) + '" role="button" tabindex="0" title="' + E(n(i.count) + ' / ' + n(judged) + ' URLs checked are flagged. ' + n(idx) + ' / ' + n(i.count) + ' indexable: status 2xx, no noindex, canonical to itself or none.') + '">' +
      dot(i.type === 'Fix' ? 'bad' : 'warn') + '<span class="oh"><span class="ot">' + E(shortTitle(i.title)) + '</span>' + K.checkLink(i.check_id, { inline: true }) + (isNew ? K.tag('New', 'warn') : '') + '</span>' +
      '<span class="oc">' + E(t ? t.label : 'Other') + '</span><span class="on">' + E(n(i.count) + ' / ' + n(judged) + ' URLs') + '</span><span class="oi">' + E(n(idx) + ' indexable') + (isNew ? '' : ' ' + changePill(i)) + '</span></div>';
  }).join('') : '<p class="knone">No flags on this crawl.</p>';
  return K.card({ id: 'ov-top', title: 'Top Checks', info: 'ovTop', body: body, link: list.length ? { go: 'issues', label: 'All Flags' } : null });
}
function byCategory() {
  var S = K.mod('VekraShell') || null;
  if (!S) return '';
  var stats = S.topicStats();
  var rows = S.TOPICS.concat(stats.other && stats.other.all ? [{ id: 'other', label: 'Other' }] : []).map(function (t) {
    var s = stats[t.id] || { all: 0 };
    var mine = App.issues.filter(function (i) { return !i.guess && S.topicOf(i) === t.id; });
    var top = mine.filter(function (i) { return i.count > 0; }).sort(function (a, b) { return (a.type === 'Fix' ? 0 : 1) - (b.type === 'Fix' ? 0 : 1) || b.count - a.count; })[0];
    var ranNone = s.ran === 0 && s.cant > 0;
    var topCell = top ? E(shortTitle(top.title)) : ranNone ? '<span class="kdash" title="No check in this category ran">–</span>' : s.ran ? 'No Flags' : s.all && s.na === s.all ? 'Not Applicable' : 'No checks';
    // No check of the category ran (none could, or none applied): its counts are not zeros but unknown.
    var nr = '<span class="kdash" title="Not Run">–</span>', none = !s.ran;
    return '<tr class="r" data-go="' + t.id + '"><td>' + E(t.label) + '</td><td>' + topCell + '</td><td class="num">' + (none ? nr : s.fix ? '<span class="kt-bad">' + s.fix + '</span>' : '0') + '</td>' +
      '<td class="num">' + (none ? nr : s.rev ? '<span class="kt-warn">' + s.rev + '</span>' : '0') + '</td><td class="num">' + (s.ran + s.cant ? '<span title="' + E(K.count(s.ran, 'check') + ' run of the ' + (s.ran + s.cant) + ' that apply to this crawl (' + s.cant + ' not checkable, ' + s.na + ' not applicable)') + '">' + s.ran + ' / ' + (s.ran + s.cant) + '</span>' : 'Not Run') + '</td></tr>';
  }).join('');
  return K.card({ id: 'ov-cats', title: 'By Category', info: 'ovCats', body: '<table class="ktbl ovcat"><thead><tr><th></th><th>Top Check' + K.info('ovCatTop') + '</th><th>Must Fix' + K.info('ovCatFix') + '</th><th>Review' + K.info('ovCatRev') +
    '</th><th>Checks Run' + K.info('ovCatRun') + '</th></tr></thead><tbody>' + rows + '</tbody></table>' });
}
var CHANGED_SAYS = 'URLs whose status, redirect target, title, canonical, noindex, H1 or HTML size changed (the crawl\'s change rules). Compare Crawls counts a change of any field it compares.';
function changesCard(prev) {
  var d = App.diff && App.diff.known ? App.diff : null;
  var ch = App.data.changes;
  var body = '';
  if (!d && !ch) body = '<p class="knone">The first crawl of this property: the next one shows what changed.</p>';
  if (d) {
    var nw = d.new || [], fx = d.fixed || [];
    nw.slice(0, 5).forEach(function (e) {
      var id = Array.isArray(e) ? e[0] : e.check_id, is = App.issues.filter(function (i) { return i.check_id === id; })[0] || {};
      body += '<div class="ovrow" data-ovcheck="' + E(id) + '">' + dot(is.type === 'Fix' ? 'bad' : 'warn') + '<span class="oh"><span class="ot">' + E(shortTitle(checkTitle(id))) + '</span>' + K.tag('New', 'warn') + '</span><span class="on">' + E(K.count(is.count || 0, 'URL')) + '</span></div>';
    });
    if (nw.length > 5) body += '<button type="button" class="btn klink" data-ovflags="new">' + E('All ' + nw.length + ' newly flagged checks ›') + '</button>';
    fx.slice(0, 5).forEach(function (e) {
      var id = Array.isArray(e) ? e[0] : e.check_id;
      body += '<div class="ovrow">' + dot('good') + '<span class="oh"><span class="ot">' + E(shortTitle(Array.isArray(e) && e[1] ? e[1] : checkTitle(id))) + '</span>' + K.tag('Resolved', 'good') + '</span></div>';
    });
    if (fx.length > 5) body += '<button type="button" class="btn klink" data-ovflags="resolved">' + E('All ' + fx.length + ' checks resolved ›') + '</button>';
    if (!nw.length && !fx.length) {
      // The totals are flags (a check on a URL), not URLs.
      var was = d.was_flags, now = d.flags;
      body += '<p>' + E('The same checks have flags as in the previous crawl' + (was !== undefined && now !== undefined && was !== now ? ', with ' + K.count(now, 'flag') + ' now against ' + n(was) : '') + '.') + '</p>';
    }
  }
  if (ch) {
    var changed = Object.keys(Array.isArray(ch.changed) ? {} : ch.changed || {}).length, fresh = (Array.isArray(ch.new) ? ch.new : Object.keys(ch.new || {})).length;
    // The crawl's change rules compare fewer fields than Compare Crawls does: the button says which.
    body += '<div class="ovchg"><button type="button" class="btn" data-ovurls="chg"' + (changed ? '' : ' disabled') + ' title="' + E(CHANGED_SAYS) + '">Changed URLs <b>' + n(changed) + '</b></button>' +
      '<button type="button" class="btn" data-ovurls="new"' + (fresh ? '' : ' disabled') + '>New URLs <b>' + n(fresh) + '</b></button></div>' +
      (changed ? '<p class="knote" data-ovchgsays>' + E(CHANGED_SAYS) + '</p>' : '');
  }
  var sub = prev ? '<p class="knote">Previous crawl: ' + E(K.crawlDate(prev)) + '</p>' : '';
  return K.card({ id: 'ov-chg', title: 'Changes vs. Previous Crawl', info: 'ovChanges', body: sub + body });
}
function htmlFetched(data) { return html200(data).length > 0; }
function groupsCard(data, c) {
  var groups = groupFlags(data);
  var hasGroups = (data.pages || []).some(function (p) { return p.group; });
  var shown = App.famAll ? groups : groups.slice(0, 10);
  var body = groups.length ? '<table class="ktbl ovgrp"><thead><tr><th></th><th class="num">HTML Pages' + K.info('ovGrpPages') + '</th><th class="num">Must Fix Checks' + K.info('ovGrpFix') +
    '</th><th class="num">Review Checks' + K.info('ovGrpRev') + '</th></tr></thead><tbody>' + shown.map(function (g) {
      var topIssue = g.top ? App.issues.filter(function (i) { return i.check_id === g.top.check_id; })[0] : null;
      var top = topIssue && topIssue.count > 0 ? '<small class="ogtop" title="Its top check">' + E(shortTitle(checkTitle(g.top.check_id))) + '</small>' : '';
      return '<tr class="r"' + (hasGroups && g.key ? ' data-ovurls="g:' + E(g.key) + '"' : '') + '><td><span class="oglabel">' + E(g.label) + '</span>' + top + '</td><td class="num">' + n(g.pages) + '</td><td class="num">' + n(g.fix.length) +
        '</td><td class="num">' + n(g.rev.length) + '</td></tr>';
    }).join('') + '</tbody></table>' + (groups.length > 10 ? '<button type="button" class="btn klink" data-famall>' + E(App.famAll ? 'Top 10 page groups ›' : 'All ' + groups.length + ' page groups ›') + '</button>' : '')
    : '<p class="knone">' + E(c.kind === 'import' ? 'No page groups on this crawl: an import carries no HTML to read them from.'
      // Page groups are read after the checks: a crawl whose checks have not run to their end has HTML pages and no groups yet.
      : htmlFetched(data) ? 'No page groups yet: they are read once the checks have run to their end on this crawl.' : 'No page groups: no HTML pages fetched.') + '</p>';
  return K.card({ id: 'ov-groups', title: 'Page Groups', info: 'ovGroups', body: body });
}
function summaryCard(data, c, C) {
  var facts = [['Crawl Type', E(K.crawlType(c)), 'colType'], ['Status', K.crawlTag(c), 'colStatus'], ['Rendering', E(renderFact(data)), 'render']];
  var cover = data.ledger && data.ledger.sitemap_cover;
  if (cover && cover.listed !== undefined) facts.push(['XML Sitemap URLs Fetched', E(n(cover.fetched || 0) + ' / ' + n(cover.listed)), 'ovSmCover']);
  if (C && K.mod('VekraNeeds')) {
    // Checks run against the checks that apply to this crawl, as the By Category table and the rails count them.
    var F = VekraNeeds.figures(App.issues);
    facts.push(['Checks Run', '<span data-ovfig="ran" title="' + E(VekraNeeds.figuresSay(F)) + '">' + E(n(F.ran) + ' / ' + n(F.applies)) + '</span>' +
      (F.cant ? ' <button type="button" class="btn klink" data-ovflags="cant" title="' + E(K.count(F.cant, 'check') + ' not checkable on this crawl') + '">' + E(n(F.cant) + ' Not run') + '</button>' : ''), 'ovChecksRun']);
    if (F.na) facts.push(['Not Applicable', '<button type="button" class="btn klink" data-ovflags="na" title="' + E(K.count(F.na, 'check') + ' not applicable to this crawl') + '">' + n(F.na) + '</button>', 'ovNa']);
    // Checks that wait for what only the user can give: none of the run, not checkable or not applicable.
    if (F.wait) facts.push(['Awaiting Your Input', '<span data-ovfig="wait" title="' + E(VekraNeeds.figuresSay(F)) + '">' + n(F.wait) + '</span>', 'ovWait']);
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
  var body = '<table class="kv">' + facts.map(function (f) { return '<tr><th>' + E(f[0]) + (K.mod('VekraInfo') && VekraInfo.get(f[2]) ? K.info(f[2]) : '') + '</th><td>' + f[1] + '</td></tr>'; }).join('') + '</table>';
  if (C) body += statusCodesBody(data.pages || []);
  return K.card({ id: 'ov-sum', title: 'Crawl Summary', info: 'ovSummary', body: body });
}
function statusCodesBody(pages, own) {
  var all = pages.length || 1;
  var rows = [['2', '2xx Success', 'good'], ['3', '3xx Redirection', 'warn'], ['4', '4xx Client Error', 'bad'], ['5', '5xx Server Error', 'bad']].map(function (r) {
    var cnt = pages.filter(function (p) { return statusGroup(p) === r[0]; }).length;
    var w = cnt ? Math.max(1.5, cnt / all * 100) : 0;
    return '<button type="button" class="screw" data-ovurls="' + r[0] + '"' + (cnt ? '' : ' disabled') + '>' + K.code(r[0] + 'xx') + '<span>' + E(r[1].slice(4)) + '</span><span class="sbar"><i class="' + r[2] + '" style="width:' + w.toFixed(1) + '%"></i></span><b>' + n(cnt) + '</b></button>';
  }).join('');
  var none = pages.filter(function (p) { return !statusGroup(p); }).length;
  if (none) rows += '<div class="screw">' + K.code('') + '<span>No Response</span><span class="kmuted">Timed out or failed</span><b>' + n(none) + '</b></div>';
  var kinds = {};
  pages.forEach(function (p) { kinds[ctKind(p)] = (kinds[ctKind(p)] || 0) + 1; });
  var kk = Object.keys(kinds).sort(function (a, b) { return kinds[b] - kinds[a]; });
  var types = kk.length > 1 ? '<h4>Content Types' + K.info('ovTypes') + '</h4>' + kk.map(function (k) { return '<button type="button" class="screw ct" data-ovurls="t:' + E(k) + '"><span>' + E(k) + '</span><b>' + n(kinds[k]) + '</b></button>'; }).join('') : '';
  return (own ? '' : '<h4>Status Codes' + K.info('col_status') + '</h4>') + rows + types;
}
// On its own card the title carries the explanation; inside the Crawl Summary a heading does.
function statusCodesCard(pages) { return K.card({ id: 'ov-codes', title: 'Status Codes', info: 'col_status', body: statusCodesBody(pages, true) }); }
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
// The address pattern of a URL: with a query string the path, "?", the first key and "…"; with more than
// one path segment the folders and "/…"; with one segment that segment; else "/". Null when unreadable.
// The engine names page groups by the same rule.
function urlPattern(url) {
  try {
    var u = new URL(url);
    if (u.search.length > 1) return (u.pathname || '/') + '?' + u.search.slice(1).split('&')[0].split('=')[0] + '…';
    var segs = u.pathname.split('/').filter(Boolean);
    if (segs.length > 1) return '/' + segs.slice(0, -1).join('/') + '/…';
    if (segs.length === 1) return '/' + segs[0];
    return '/';
  } catch (e) {
    return null;
  }
}
// A page group's name: a known template's own words, else the name the engine gave the group (its
// `label`: the address most of its pages share, the same name the report and the workbooks print), else,
// for a crawl read before the engine named its groups, the pattern of the example it chose.
function fam(name, form) {
  form = form || 0;
  if (FAMS[name]) return FAMS[name][form];
  var t = templateOf(name);
  if (t && t.label) return String(t.label);
  var pat = urlPattern(t && t.example);
  return pat !== null ? pat : 'Page group ' + String(name || '').slice(0, 8);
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
// A ticket's share of its page group, as the workbooks give it: of the group's pages, those its check
// flagged, each page once. A flagged URL that is no page of the group (a style sheet, a script, an image)
// counts in neither, so the share never passes the whole. { flagged, pages }, or null when the group has
// no pages.
function groupShare(data, ticket) {
  var pages = tplPages(data)[ticket.template];
  if (!pages) return null;
  if (!App.shareCache || App.shareCache.data !== data) {
    var group = {}, seen = {}, count = {};
    ((data && data.pages) || []).forEach(function (p) { if (p.group) group[p.url] = p.group; });
    ((data && data.findings) || []).forEach(function (f) {
      var g = group[f.url];
      if (!g) return;
      var k = f.check_id + '\n' + g, u = k + '\n' + f.url;
      if (seen[u]) return;
      seen[u] = 1;
      count[k] = (count[k] || 0) + 1;
    });
    App.shareCache = { data: data, count: count };
  }
  return { flagged: App.shareCache.count[ticket.check_id + '\n' + ticket.template] || 0, pages: pages };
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
  var path = fam(ticket.template, one ? 2 : 1), name = shortTitle(checkOf(ticket.check_id) ? checkTitle(ticket.check_id) : libraryTitle(ticket.check_id));
  // A check without a sentence of its own reads as one text: its name, the count and the page group ("Missing Canonical on 30 /*").
  var s = SAY[ticket.check_id] ? SAY[ticket.check_id].replace('{n}', count.toLocaleString('en-US')).replace('{f}', path) : name + ' on ' + count.toLocaleString('en-US') + ' ' + path;
  if (one) s = s.replace(' have ', ' has ').replace(' carry ', ' carries ').replace(' share ', ' shares ').replace(' point ', ' points ').replace(' link ', ' links ').replace(' are ', ' is ');
  return s;
}
var VekraViews = { statusLine: statusLine, wireStatus: wireCrawlActions, band: band, crawlStatus: crawlStatus, crawlActions: crawlActions, checksRan: checksRan, fam: fam, sentence: sentence, groupFlags: groupFlags, groupShare: groupShare };
K.provide('VekraViews', VekraViews);

// ==== live crawl screen ====================================================
// The screen of a crawl running in this window is drawn in this block.
// ==== the live crawl screen: progress figures, wait notices and the live boxes ====
var LIVE_PHASE = { Crawling: 'Crawling', Sitemaps: 'Reading the XML Sitemaps', Rendering: 'Rendering in Chrome', 'Extra Requests': 'Extra requests', Lighthouse: 'Lighthouse',
  'Data Sources': 'Reading the connected services',
  Checks: 'Running checks', 'AI Review': 'AI Review', Tickets: 'Creating tickets' };
function liveNow(now) { return now === undefined ? Date.now() : now; }
function liveCrawling(r) { return !r.phase || r.phase === 'Crawling'; }
function liveHms(ms) {
  var s = Math.max(0, Math.floor(ms / 1000));
  var p = function (x) { return (x < 10 ? '0' : '') + x; };
  return p(Math.floor(s / 3600)) + ':' + p(Math.floor(s / 60) % 60) + ':' + p(s % 60);
}
function liveShare(part, whole) {
  if (!whole) return '0%';
  var x = part / whole * 100;
  return x > 0 && x < 1 ? '<1%' : Math.round(x) + '%';
}
function liveDec(x) { return (Math.round(x * 10) / 10).toLocaleString('en-US', { maximumFractionDigits: 1 }); }
function liveN(x) { return Number(x || 0).toLocaleString('en-US'); }
function livePhaseWord(r) { return Object.prototype.hasOwnProperty.call(LIVE_PHASE, r.phase) ? LIVE_PHASE[r.phase] : r.phase || 'Crawling'; }
// URLs a second from the arrival times of the latest URLs; null when there is none.
function liveRateNow(r, now) {
  now = liveNow(now);
  var t = r.ticks || [];
  if (r.paused || t.length < 2) return null;
  var from = t.length - 2;
  while (from > 0 && now - t[from - 1] <= 10000) from--;
  var win = t.slice(from);
  var gap = Math.max(1, (win[win.length - 1] - win[0]) / (win.length - 1));
  if (now - win[win.length - 1] > Math.max(3000, 3 * gap)) return null;
  return 1000 / gap;
}
function liveRateWords(r, now) {
  if (r.paused) return 'Paused';
  var x = liveRateNow(r, now);
  return x === null ? 'Waiting for the next URL' : liveDec(x) + ' URL/s now';
}
function liveSlowed(r) { return typeof r.rps === 'number' && isFinite(r.rps) && r.asked && r.rps < r.asked; }
function liveSpeedWords(r, now) {
  if (liveSlowed(r)) {
    var why = r.rateWhy || '';
    var m = /(returned|answered)\D*(\d{3})/.exec(why);
    return 'Slowed to ' + liveDec(r.rps) + ' URL/s (limit ' + liveDec(r.asked) + ' URL/s)' + (m ? ': status code ' + m[2] : why ? ': ' + why : '');
  }
  return liveRateWords(r, now) + ' · Limit ' + liveDec(r.asked || r.rps || 0) + ' URL/s';
}
// Progress figures of a record: active time, total, count, left figure, bar width and line.
function liveFigures(r, now) {
  now = liveNow(now);
  var active = Math.max(0, (r.paused ? r.pauseStart : now) - r.t0 - (r.pausedMs || 0));
  var fetched = Number(r.fetched) || 0;
  var total = fetched + (Number(r.queued) || 0);
  if (r.max > 0) total = Math.min(total, r.max);
  var f = { active: active, total: total, count: '', unit: '', frac: 0, left: null, leftWords: '', width: 50, line: '' };
  var chk = r.chk || {};
  var checkCount = false;
  if (r.phase === 'Checks') {
    if (chk.st === 'prep' && Array.isArray(chk.prep) && Number(chk.prep[1])) {
      f.count = 'Preparing the checks: ' + liveN(chk.prep[0]) + ' of ' + liveN(chk.prep[1]); f.unit = ' parts ready';
      f.frac = Math.min(0.15, 0.15 * chk.prep[0] / chk.prep[1]);
    } else if (Array.isArray(chk.p) && Number(chk.p[1])) {
      var d = Math.min(Number(chk.p[0]) || 0, Number(chk.p[1]));
      f.count = liveN(d) + ' of ' + liveN(chk.p[1]); f.unit = ' URLs checked';
      f.frac = 0.15 + 0.85 * d / chk.p[1];
      checkCount = true;
      if (d < chk.p[1]) { f.left = chk.p[1] - d; f.leftWords = f.left === 1 ? 'URL left to check' : 'URLs left to check'; }
    }
  } else if (!liveCrawling(r)) {
    var m = /(\d[\d,]*) of (\d[\d,]*)( HTML pages)?/.exec(r.lastSaid || '');
    if (m) {
      var a = Number(m[1].replace(/,/g, '')), b = Number(m[2].replace(/,/g, ''));
      f.count = m[1] + ' of ' + m[2]; f.unit = m[3] ? ' HTML pages' : ' URLs';
      f.frac = b ? a / b : 0;
    }
  }
  if (liveCrawling(r)) {
    f.left = Math.max(0, total - fetched);
    f.leftWords = f.left === 1 ? 'URL left to fetch' : 'URLs left to fetch';
    f.width = total ? Math.min(100, fetched / total * 100) : 0;
    f.line = [liveN(fetched) + ' / ' + liveN(total) + ' URLs (' + liveShare(fetched, total) + ')', liveRateWords(r, now)]
      .concat(r.asked ? ['Limit ' + liveDec(r.asked) + ' URL/s'] : []).concat(['Elapsed ' + liveHms(active)]).join(' · ');
  } else {
    if (r.step && r.steps) f.width = ((r.step - 1) + f.frac) / r.steps * 100;
    f.line = [f.count ? f.count + f.unit : liveN(fetched) + ' URLs fetched'].concat(r.step && r.steps ? ['step ' + r.step + ' of ' + r.steps] : [])
      .concat([liveHms(active)]).join(' · ');
  }
  if (!checkCount && !liveCrawling(r)) { f.left = null; f.leftWords = ''; }
  return f;
}
function liveStatusWord(r) {
  if (r.stopping && liveCrawling(r)) return 'Stopping';
  if (r.paused) return 'Paused';
  if (liveCrawling(r) && liveSlowed(r)) return 'Crawling, slowed';
  return livePhaseWord(r);
}
function liveTag(r, now) {
  now = liveNow(now);
  if (r.paused) return { text: 'Paused', tone: 'warn' };
  if (r.stopping) return { text: 'Stopping', tone: 'warn' };
  if (r.offline) return { text: 'Offline', tone: 'warn' };
  var extRunning = r.ext && r.ext.done < r.ext.total;
  if (liveCrawling(r) && !extRunning && now - (r.urlAt || r.t0) > 120000) return { text: 'Waiting for the Site', tone: 'warn' };
  if (r.phase === 'Rendering') return { text: 'Rendering', tone: 'live' };
  if (r.phase === 'Checks' || r.phase === 'AI Review' || r.phase === 'Tickets') return { text: 'Running the Checks', tone: 'live' };
  return { text: 'In Progress', tone: 'live' };
}
function liveHost(r) { return String(r.url || '').replace(/^[a-z]+:\/\//i, '').replace(/^www\./i, '').split('/')[0]; }
function liveAgo(ms) {
  var s = Math.floor(ms / 1000);
  if (s < 120) return s + ' s';
  var m = Math.floor(s / 60);
  if (m < 120) return m + ' min';
  return Math.floor(m / 60) + ' h ' + (m % 60) + ' min';
}
// The wait notice of a record: {kind: 'wait'|'slow', text}, or null.
function liveWait(r, now) {
  now = liveNow(now);
  var host = liveHost(r), agent = r.agent || 'VekraBot';
  var fetched = Number(r.fetched) || 0;
  if (!liveCrawling(r)) {
    if (now - (r.phaseAt || r.t0) < 20000) return null;
    return { kind: 'slow', text: (fetched ? 'Fetching ended with ' + liveN(fetched) + ' URLs · ' : '') + livePhaseWord(r) + ' · ' + liveHms(now - (r.phaseAt || r.t0)) + ' elapsed' + (r.lastSaid ? ' · ' + r.lastSaid : '') };
  }
  // Offline is judged by the crawled site: it took connections earlier in this crawl and takes none now.
  if (r.offline) return { kind: 'wait', text: (host || 'The site') + ' stopped answering: the crawl waits for it and goes on by itself.' };
  if (r.stopping && r.later) return { kind: 'slow', text: 'Pausing: saving the ' + liveN(fetched) + ' URLs fetched for Resume. The checks run then.' };
  if (r.stopping) {
    var t = !fetched ? 'Stopping: no URLs fetched, no checks to run.' : r.stoppedAt === 'checks' ? 'Stopping: the checks end now.'
      : r.stops > 1 ? 'Stopping: skipping the checks. The crawl keeps ' + liveN(fetched) + ' URLs.'
      : r.stoppedAt ? 'Stopped ' + r.stoppedAt + ': running the checks on what is stored. Stop again to skip them.'
      : 'Stopping: finishing open requests, then running the checks on ' + liveN(fetched) + ' URLs. Stop again to skip them.';
    return { kind: 'slow', text: t };
  }
  var w = r.wait;
  if (w && !(r.urlAt > w.at)) {
    var left = w.secs === '' ? 0 : Math.ceil(w.secs - (now - w.at) / 1000);
    if (w.status) {
      // Whole sentences, each a text of the language tables, joined.
      var max = w.of, count = w.n, said = count > 1 ? host + ' blocked ' + agent + ' (status code ' + w.status + '), ' + count + ' times in a row.' : host + ' blocked ' + agent + ' (status code ' + w.status + ').';
      return { kind: 'wait', text: said + ' ' + (left > 0 ? 'Next request in ' + left + ' s.' : 'Trying again.') + (max ? ' The crawl stops after ' + max + ' blocked requests in a row and says why.' : '') };
    }
    var most = w.of, count = w.n;
    return { kind: 'wait', text: (count > 1 ? 'No response from ' + host + ' (timeout or network error), ' + count + ' requests in a row.' : 'No response from ' + host + ' (timeout or network error).') +
      (most ? ' The crawl stops after ' + Number(most) + ' in a row and says why.' : '') };
  }
  if (liveSlowed(r)) {
    var m = /wait (\d+) second/.exec(r.rateWhy || '');
    var last = (r.rates || [])[(r.rates || []).length - 1];
    if (m && last) {
      var secs = Math.ceil(Math.min(Number(m[1]), 120) - (now - last.at) / 1000);
      if (secs > 0 && !(r.urlAt > last.at)) {
        var code = /(returned|answered)\D*(\d{3})/.exec(r.rateWhy), status = code && code[2];
        return { kind: 'wait', text: code ? 'Waiting: ' + host + ' returned status code ' + status + '; next request in ' + secs + ' s' : 'Waiting: ' + host + ' limits request rate; next request in ' + secs + ' s' };
      }
    }
    if (r.urlAt && now - r.urlAt < 20000) return { kind: 'slow', text: liveSpeedWords(r, now) };
  }
  if (r.ext && r.ext.done < r.ext.total) return { kind: 'slow', text: 'Checking the links to other sites: ' + liveN(r.ext.done) + ' of ' + liveN(r.ext.total) + (r.ext.total === 1 ? ' address' : ' addresses') };
  var since = now - (r.urlAt || r.t0);
  if (since >= 20000) {
    var why;
    if (r.lineAt && now - r.lineAt < 15000) why = r.lastSaid ? 'the crawler says "' + r.lastSaid + '"' : host + ' is slow to respond to ' + agent + ' (each request waits up to 30 s), or every response is a retry';
    else why = 'nothing from the crawler for ' + Math.floor((now - (r.lineAt || r.t0)) / 1000) + ' s' + (r.lastSaid ? ' (last: "' + r.lastSaid + '")' : '') + '. If this continues, stop the crawl and start it again.';
    return { kind: 'wait', text: 'No URL fetched for ' + liveAgo(since) + ': ' + why };
  }
  return null;
}
function liveTr(text) { return K.mod('VekraLang') && VekraLang.tr ? VekraLang.tr(text) || text : text; }
// The status bar's word, width and text for the record on screen.
function liveStatus(r, now) {
  now = liveNow(now);
  var f = liveFigures(r, now);
  var parts = [];
  if (App.lives && App.lives.length > 1) parts.push(liveHost(r));
  if (liveCrawling(r)) {
    parts.push(liveN(r.fetched) + ' / ' + liveN(f.total) + ' URLs fetched (' + liveShare(Number(r.fetched) || 0, f.total) + ')', liveRateWords(r, now));
    if (r.asked) parts.push('Limit ' + liveDec(r.asked) + ' URL/s');
    parts.push('Elapsed ' + liveHms(f.active));
    if (r.max) parts.push('URL limit ' + liveN(r.max));
    if (r.sample) parts.push('Sample: ' + r.sample + ' URLs per page group');
    if (r.sections && r.sections.length) parts.push('Specific folders: ' + r.sections.join(', '));
  } else parts = parts.concat(f.line.split(' · '));
  if ((r.notes || []).some(function (x) { return x.kind === 'sitemap'; })) parts.push('XML Sitemap not read');
  var w = liveWait(r, now);
  if (w) parts.push(liveTr(w.text));
  var text = parts.join(' · ');
  var tip = (r.cmp ? liveN(r.changed) + ' changed and ' + liveN(r.added) + ' new vs. previous crawl · ' : '') + text;
  return { word: liveStatusWord(r), width: f.width, text: text, tip: tip };
}

// The live screen itself: drawn into the grid while a crawl is on screen,
// rebuilt at most every 700 ms, the feed one page at a time.
var LIVE_GROUPS = [['c2', '2xx'], ['c3', '3xx'], ['c4', '4xx'], ['c5', '5xx'], ['cx', 'No Response']];
var LIVE_RULES = { status: 'Status', redirect_target: 'Redirect target', title: 'Title', canonical: 'Canonical', canonical_away: 'Canonical points away',
  noindex_gained: 'Became noindex', noindex_lost: 'No longer noindex', h1: 'H1', size: 'Size' };
var LIVE_RULE_ORDER = ['status', 'noindex_gained', 'canonical_away', 'redirect_target', 'noindex_lost', 'title', 'h1', 'canonical', 'size'];
var liveDrawnAt = 0, liveLater = null, liveHold = false, liveHoldTimer = null;
function liveEsc(v) { return K.esc(v); }
function liveGroupOf(row) { var s = row.status; return typeof s === 'number' && s >= 200 && s <= 599 ? 'c' + String(s).charAt(0) : 'cx'; }
function liveFeedRows(r, feed) {
  feed = feed || {};
  var q = String(feed.q || '').toLowerCase();
  var rows = feed.pg > 0 && feed.anchor ? r.rows.slice(0, feed.anchor) : r.rows;
  return rows.filter(function (x) {
    if (feed.type === 'html' && !/^text\/html/.test(x.content_type)) return false;
    if (feed.type === 'other' && /^text\/html/.test(x.content_type)) return false;
    if (feed.type && /^c[2-5x]$/.test(feed.type) && liveGroupOf(x) !== feed.type) return false;
    if (q && String(x.url).toLowerCase().indexOf(q) < 0 && String(x.title).toLowerCase().indexOf(q) < 0) return false;
    return true;
  }).reverse();
}
function liveFeedPer() { var v = Number(K.ls('vekra-feed-per', '25')); return [10, 25, 50, 100].indexOf(v) >= 0 ? v : 25; }
function liveChgWords(chg) {
  if (!chg) return '';
  if (chg === 'new') return 'New';
  return chg.split(';').map(function (k) { return LIVE_RULES[k] || k; }).join(', ') + ' changed';
}
function liveFeedHtml(r) {
  var feed = App.feed || { type: 'all', q: '', pg: 0 };
  var per = liveFeedPer();
  var unfiltered = (!feed.type || feed.type === 'all') && !feed.q;
  // Without a filter only the page shown is read: long crawls keep every row.
  var count = unfiltered ? (feed.pg > 0 && feed.anchor ? Math.min(feed.anchor, r.rows.length) : r.rows.length) : 0;
  var all = unfiltered ? null : liveFeedRows(r, feed);
  var total = all ? all.length : count;
  var pages = Math.max(1, Math.ceil(total / per));
  var pg = Math.min(feed.pg || 0, pages - 1);
  var shown = all ? all.slice(pg * per, pg * per + per) : r.rows.slice(Math.max(0, count - pg * per - per), count - pg * per).reverse();
  var more = (Number(r.fetched) || 0) > r.rows.length;
  var full = K.urlForm() === 'full';
  var filtered = feed.type !== 'all' || feed.q;
  var rows = shown.map(function (x) {
    var text = full ? x.url : String(x.url).replace(/^[a-z]+:\/\/[^\/]+/i, '') || '/';
    return '<li>' + K.code(x.status) + ' <span class="lf-u">' + liveEsc(text) + '</span>' +
      K.outLink(x.url) + (x.chg ? ' ' + K.tag(liveChgWords(x.chg), x.chg === 'new' ? 'good' : 'warn') : '') +
      (x.render_need === 'javascript' ? ' ' + K.tag('Needs JavaScript', 'warn') : x.render_need === 'partial' ? ' ' + K.tag('Hydrated', '') : '') +
      (x.ms !== '' ? ' <span class="lf-ms">' + liveEsc(liveN(x.ms) + ' ms') + '</span>' : '') + '</li>';
  }).join('');
  var host = liveHost(r);
  var empty = filtered ? 'No URLs match' : more ? liveN(r.fetched) + ' URLs fetched before this window opened. The new ones appear here as they come.'
    : r.paused ? 'Paused: no URLs fetched yet. Resume to continue.' : r.stopping ? 'Stopping: no URLs fetched, no checks to run.' : '';
  var types = [['all', 'All URLs'], ['html', 'HTML'], ['other', 'Other Content Types'], ['c2', 'Status 2xx'], ['c3', 'Status 3xx'], ['c4', 'Status 4xx'], ['c5', 'Status 5xx'], ['cx', 'No Response']];
  var pager = total > 10 ? '<div class="lf-pg">Show <select id="lf-per">' + [10, 25, 50, 100].map(function (v) { return '<option' + (v === per ? ' selected' : '') + '>' + v + '</option>'; }).join('') + '</select>' +
    '<button type="button" class="btn" data-lf="newer"' + (pg ? '' : ' disabled') + '>Newer</button><button type="button" class="btn" data-lf="older"' + (pg < pages - 1 ? '' : ' disabled') + '>Older</button> ' +
    liveEsc((pg * per + 1) + '-' + Math.min(total, pg * per + per) + ' / ' + liveN(total) + ' · Page ' + (pg + 1) + ' / ' + pages) + '</div>' : '';
  return '<div class="vl-h"><b>Crawled URLs</b> <span>' + liveEsc('Newest first · ' + liveN(r.rows.length) + ' URLs' + (more ? ' since this window opened' : '')) + '</span></div>' +
    '<div class="lf-bar">' + K.urlSeg() + '<select id="lf-type" aria-label="Type">' + types.map(function (t) { return '<option value="' + t[0] + '"' + (feed.type === t[0] ? ' selected' : '') + '>' + t[1] + '</option>'; }).join('') + '</select>' +
    '<input id="lf-q" type="search" placeholder="Search" value="' + liveEsc(feed.q || '') + '"> <span class="lf-n">' + liveEsc(filtered ? liveN(total) + ' / ' + liveN(r.rows.length) + ' URLs' : liveN(r.rows.length) + ' URLs') + '</span></div>' +
    (rows ? '<ul class="lf-rows">' + rows + '</ul>' : empty ? '<p class="knone">' + liveEsc(empty) + '</p>' : '<p class="kbusy">' + liveEsc('Waiting for the first response from ' + host + ': robots.txt and XML Sitemaps are read first') + '</p>') + pager;
}
function liveTone(d) {
  if (d.rule === 'status') {
    var a = Number(d.after), b = Number(d.before);
    if (!d.after || !a || a >= 400) return 'bad';
    return b >= 400 ? 'good' : 'warn';
  }
  if (d.rule === 'noindex_gained' || d.rule === 'canonical_away') return 'bad';
  return d.rule === 'size' ? '' : 'warn';
}
function liveChangesHtml(r, now) {
  var diffs = r.diffs || [];
  if (!diffs.length) return '';
  var urls = {};
  diffs.forEach(function (d) { urls[d.url] = 1; });
  var changed = isFinite(r.changed) && r.changed ? r.changed : Object.keys(urls).length;
  var counts = {};
  diffs.forEach(function (d) { counts[d.rule] = (counts[d.rule] || 0) + 1; });
  var rules = LIVE_RULE_ORDER.filter(function (k) { return counts[k]; }).concat(Object.keys(counts).filter(function (k) { return LIVE_RULE_ORDER.indexOf(k) < 0; }));
  var pick = r.chgK || '';
  var list = diffs.map(function (d, i) { return { d: d, i: i, t: liveTone(d) }; }).filter(function (x) { return !pick || x.d.rule === pick; });
  var rank = { bad: 0, warn: 1, good: 2, '': 3 };
  list.sort(function (a, b) { return rank[a.t] - rank[b.t] || b.i - a.i; });
  var chips = rules.map(function (k) {
    var tone = k === 'size' ? '' : k === 'noindex_gained' || k === 'canonical_away' ? 'bad' : k === 'status' && diffs.some(function (d) { return d.rule === 'status' && liveTone(d) === 'bad'; }) ? 'bad' : 'warn';
    return '<button type="button" class="kchip ' + tone + (pick === k ? ' on' : '') + '" data-chg="' + liveEsc(k) + '">' + liveEsc(LIVE_RULES[k] || k) + ' <b>' + liveN(counts[k]) + '</b></button>';
  }).join('') + (pick ? '<button type="button" class="kchip" data-chg="">Show All</button>' : '');
  var val = function (d, v) {
    if (v === '' || v === undefined || v === null) return 'None';
    if (d.rule === 'status') return null;
    return String(v);
  };
  var rows = list.slice(0, 6).map(function (x) {
    var d = x.d;
    var b = val(d, d.before), a = val(d, d.after);
    var show = function (v, raw) { return v === null ? K.code(raw) : liveEsc(v); };
    return '<li class="' + (now - d.at < 10000 ? 'fresh ' : '') + x.t + '"><i class="dot"></i><span class="lc-u">' + liveEsc(String(d.url).replace(/^[a-z]+:\/\/[^\/]+/i, '')).replace(/\//g, '/<wbr>') + '</span> ' +
      liveEsc(LIVE_RULES[d.rule] || d.rule) + ' <s>' + show(b, d.before) + '</s> → ' + show(a, d.after) + '</li>';
  }).join('');
  var rest = list.length - 6;
  return '<div id="vl-chg" class="vl-box"><div class="vl-h"><b>Changes Since the Last Crawl</b> <span>' + liveEsc(liveN(changed) + ' URLs changed' + (r.added ? ' · ' + liveN(r.added) + ' new URLs' : '')) + '</span></div>' +
    '<div class="lc-chips">' + chips + '</div><ul class="lc-rows">' + rows + '</ul>' + (rest > 0 ? '<p class="knote">' + liveEsc('+' + rest + ' more: Compare Crawls lists them all when the crawl ends.') + '</p>' : '') + '</div>';
}
// A fixed place for each URL on the map: djb2 then the 32-bit mixing of MurmurHash3.
function liveHash(url) {
  var h = 5381;
  for (var i = 0; i < url.length; i++) h = (Math.imul(h, 33) + url.charCodeAt(i)) >>> 0;
  h ^= h >>> 16; h = Math.imul(h, 0x85ebca6b) >>> 0; h ^= h >>> 13; h = Math.imul(h, 0xc2b2ae35) >>> 0; h ^= h >>> 16;
  return h >>> 0;
}
function liveMapSpot(row) {
  var m = liveHash(String(row.url));
  var ang = (m % 3600) / 10;
  var s = m >>> 12;
  var ring = row.depth >= 3 ? 136 : row.depth === 2 ? 100 : 58;
  var rad = row.sm ? 160 + (s % 9) - 4 : ring + (s % 25) - 12;
  return { ang: ang, rad: rad };
}
function liveMapHtml(r) {
  var rows = r.rows.slice(-300);
  if (!rows.length) return '<div class="vl-box" id="vl-map"><div class="vl-h"><b>Live Crawl Map</b></div><p class="knone">Available after the first response.</p></div>';
  var sm = rows.some(function (x) { return x.sm; });
  var R = sm ? 172 : 150;
  var color = { c2: 'var(--good, #2a8)', c3: 'var(--warn, #c80)', c4: 'var(--bad, #c33)', c5: 'var(--bad, #c33)', cx: 'var(--muted, #888)' };
  var dots = rows.map(function (x, i) { return { x: x, i: i, g: liveGroupOf(x) }; }).filter(function (d) { return Number(d.x.depth) > 0; });
  dots.sort(function (a, b) { var ba = a.g === 'c4' || a.g === 'c5', bb = b.g === 'c4' || b.g === 'c5'; return ba === bb ? a.i - b.i : ba ? 1 : -1; });
  var svg = [-1, 58, 100, 136].concat(sm ? [160] : []).filter(function (x) { return x > 0; }).map(function (rr) { return '<circle cx="0" cy="0" r="' + rr + '" class="ring"' + (rr === 160 ? '' : ' stroke-dasharray="3 4"') + '/>'; }).join('') +
    '<circle cx="0" cy="0" r="5" class="centre"/>' + dots.map(function (d) {
      var p = liveMapSpot(d.x), a = p.ang * Math.PI / 180;
      var bad = d.g === 'c4' || d.g === 'c5', newest = d.i >= rows.length - 6;
      return (d.x.chg ? '<circle cx="' + (Math.cos(a) * p.rad).toFixed(1) + '" cy="' + (Math.sin(a) * p.rad).toFixed(1) + '" r="7" class="glow"/>' : '') +
        '<circle cx="' + (Math.cos(a) * p.rad).toFixed(1) + '" cy="' + (Math.sin(a) * p.rad).toFixed(1) + '" r="' + (newest ? 4.2 : bad ? 3.6 : 2.6) + '" fill="' + color[d.g] + '" opacity="' + (bad || newest ? 1 : 0.75) + '"' + (newest ? ' class="new"' : '') + '/>';
    }).join('');
  var counts = {};
  rows.forEach(function (x) { var g = liveGroupOf(x); counts[g] = (counts[g] || 0) + 1; });
  var legend = LIVE_GROUPS.filter(function (g) { return g[0] === 'c2' || g[0] === 'c3' || counts[g[0]]; }).map(function (g) {
    return '<button type="button" class="kchip" data-lmap="' + g[0] + '">' + g[1] + ' <b>' + liveN(counts[g[0]] || 0) + '</b></button>';
  }).join('') + (r.cmp ? '<span class="kchip">Changed ' + liveN(r.rows.filter(function (x) { return x.chg; }).length) + '</span>' : '');
  var notes = (counts.c4 ? ['4xx: the server says the URL is missing or refused (404, 410, 403)'] : []).concat(counts.c5 ? ['5xx: the server failed to answer (500, 503)'] : [])
    .concat(counts.cx ? ['No Response: the request timed out or the connection failed'] : []);
  return '<div class="vl-box" id="vl-map"><div class="vl-h"><b>Live Crawl Map</b> <span>' + liveEsc('Latest ' + rows.length + ' URLs' + (r.rows.length <= 300 ? ' since this window opened' : '')) + '</span></div>' +
    '<svg class="lmap" viewBox="' + (-R) + ' ' + (-R) + ' ' + (2 * R) + ' ' + (2 * R) + '" role="img" aria-label="Live Crawl Map">' + svg + '</svg>' +
    '<p class="lmap-k"><span>1 click</span> <span>2 clicks</span> <span>3+ clicks</span>' + (sm ? ' <span>XML Sitemap only</span>' : '') + ' <span>Start URL</span></p>' +
    '<div class="lmap-l">' + legend + '</div><p class="knote">' + liveEsc(notes.concat(['Select a code to list its URLs.']).join('. ').replace('.. ', '. ')) + '</p></div>';
}
function liveMedian(list) { var s = list.slice().sort(function (a, b) { return a - b; }); return s[Math.floor(s.length / 2)]; }
function liveSpeedHtml(r) {
  var times = r.rows.slice(-60).map(function (x) { return Number(x.ms); }).filter(function (x) { return isFinite(x) && x >= 0; });
  var head = '<div class="vl-h"><b>Response Time</b> <span>Latest 60 URLs</span></div>';
  if (!r.rows.length) return '<div class="vl-box" id="vl-speed">' + head + '<p class="knone">' + (r.paused ? 'Paused' : r.stopping ? 'Stopping' : 'Available after the first response') + '</p></div>';
  var med = times.length ? liveMedian(times) : 0;
  var max = Math.max.apply(null, times.concat([1]));
  var w = 300, hgt = 90;
  var pts = times.map(function (t, i) { return (times.length > 1 ? i / (times.length - 1) * w : 0).toFixed(1) + ',' + (hgt - t / max * hgt).toFixed(1); });
  var line = times.length >= 2 ? '<svg class="lspeed" viewBox="0 0 ' + w + ' ' + hgt + '" preserveAspectRatio="none"><polygon points="0,' + hgt + ' ' + pts.join(' ') + ' ' + w + ',' + hgt + '" class="fill"/><polyline points="' + pts.join(' ') + '" class="line"/>' +
    [800, 1800].filter(function (m) { return m < max; }).map(function (m) { return '<line x1="0" x2="' + w + '" y1="' + (hgt - m / max * hgt).toFixed(1) + '" y2="' + (hgt - m / max * hgt).toFixed(1) + '" class="' + (m === 800 ? 'warn' : 'bad') + '" stroke-dasharray="4 3"/>'; }).join('') + '</svg>' : '';
  var bands = [times.filter(function (t) { return t <= 800; }).length, times.filter(function (t) { return t > 800 && t <= 1800; }).length, times.filter(function (t) { return t > 1800; }).length];
  return '<div class="vl-box" id="vl-speed">' + head + '<p>Median <b class="' + (med > 1800 ? 'bad' : med > 800 ? 'warn' : 'good') + '">' + liveEsc(liveN(med) + ' ms') + '</b> <span class="knote">' + liveEsc(liveN(max) + ' ms at the top') + '</span></p>' + line +
    '<p class="knote">' + liveEsc('800 ms or less ' + bands[0] + ' · Over 800 ms ' + bands[1] + ' · Over 1,800 ms ' + bands[2]) + '</p><p>' + liveEsc(liveSpeedWords(r)) + '</p></div>';
}
var LIVE_LINKS = {
  status: 'https://status.search.google.com/', faceted: 'https://developers.google.com/search/docs/crawling-indexing/crawling-managing-faceted-navigation',
  budget: 'https://developers.google.com/search/docs/crawling-indexing/large-site-managing-crawl-budget', sitemap: 'https://developers.google.com/search/docs/crawling-indexing/sitemaps/build-sitemap',
  js: 'https://developers.google.com/search/docs/crawling-indexing/javascript/javascript-seo-basics',
  ranking: 'https://status.search.google.com/summary', docs: 'https://developers.google.com/search/updates', blog: 'https://developers.google.com/search/blog',
};
function liveWaitHtml(r) {
  var site = K.SITE;
  var acct = (r.acct && r.acct.rows) || [];
  var odd = acct.some(function (x) { return ['params', 'trap', 'broken'].indexOf(x.b) >= 0 && x.n > 0; });
  var items = [[LIVE_LINKS.status, 'Google Search Status Dashboard', 'Ranking updates and incidents, from Google'], [site + '/articles/algorithm-updates', 'Algorithm Updates, Explained', 'SEO Tarnwick articles']];
  if ((r.maxDepth || 0) >= 10 || !odd) items.push([site + '/case-studies/architecture', 'Website Architecture Case Studies', 'Click depth and internal links, on real sites']);
  if (odd) items.push([site + '/case-studies/crawling', 'Crawling and Indexing Case Studies', 'Parameters, traps and what Google crawls']);
  return '<div class="vl-box" id="vl-wait"><div class="vl-h"><b>While You Wait</b></div><p>The crawl runs on its own. Some reading, if you want it:</p><ul>' +
    items.map(function (x) { return '<li><a href="' + liveEsc(x[0]) + '" data-doc="' + liveEsc(x[0]) + '">' + liveEsc(x[1]) + '</a> <span class="knote">' + liveEsc(x[2]) + '</span></li>'; }).join('') + '</ul></div>';
}
var liveNews = { at: 0, ans: null, busy: false };
function liveNewsRead() {
  if (liveNews.busy || Date.now() - liveNews.at < 30 * 60000) return;
  liveNews.busy = true;
  liveNews.at = Date.now();
  engine.store('news', 'get', '', '').then(function (ans) { liveNews.ans = ans || {}; }, function (err) { if (!liveNews.ans) liveNews.ans = { error: lastLine(err) }; })
    .then(function () { liveNews.busy = false; var box = document.getElementById('vl-news'); if (box && App.live) box.outerHTML = liveFold('vekra-news-open', liveNewsHtml(App.live)); });
}
function liveNoon(d) { var m = /^(\d{4})-(\d\d)-(\d\d)/.exec(String(d || '')); return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12) : null; }
function liveNewsHtml(r) {
  liveNewsRead();
  var fits = [];
  var groups = (r.grow && r.grow.groups) || [];
  if (groups.some(function (g) { return (g.flags || []).some(function (f) { return ['calendar', 'repeating', 'parameters', 'session'].indexOf(f) >= 0; }); })) fits.push([LIVE_LINKS.faceted, 'Managing crawling of faceted navigation URLs']);
  var kq = r.kq || {};
  if ((Number(kq.pd) || 0) + (Number(kq.pq) || 0) > 10000) fits.push([LIVE_LINKS.budget, 'Crawl budget management for large sites']);
  var sm = (r.stages || {}).sitemaps;
  if (sm && (sm.state === 'wait' || sm.state === 'run')) fits.push([LIVE_LINKS.sitemap, 'Build and submit a sitemap']);
  if (r.steps === 4) fits.push([LIVE_LINKS.js, 'Understand JavaScript SEO basics']);
  var a = liveNews.ans;
  var body;
  if (!a) body = '<p class="kbusy">Reading Google Search news</p>';
  else {
    var now = Date.now();
    var items = (a.updates || []).map(function (u) { return { t: u.title, url: u.url, d: liveNoon(u.begin), end: liveNoon(u.end), src: 'Ranking update', live: !u.end }; })
      .concat((a.blog || []).map(function (u) { return { t: u.title, url: u.url, d: liveNoon(u.date), src: 'Search Central blog' }; }))
      .concat((a.docs || []).map(function (u) { return { t: u.title, url: u.url, d: liveNoon(u.date), src: 'Documentation update' }; }))
      .filter(function (x) { return x.live || (x.d && now - x.d < 45 * 86400000); })
      .sort(function (x, y) { return (y.live ? 1 : 0) - (x.live ? 1 : 0) || (y.d || 0) - (x.d || 0); }).slice(0, 6);
    if (a.error && !(a.updates || []).length) body = '<p class="knone">Google Search news could not be read. Vekra tries again later.</p>';
    else body = items.length ? '<ul>' + items.map(function (x) {
      return '<li><a href="' + liveEsc(x.url) + '" data-doc="' + liveEsc(x.url) + '">' + liveEsc(x.t) + '</a> <span class="knote">' + liveEsc((x.live ? 'Rolling out since ' : '') + (x.d ? K.day(x.d) : '') + ' · ' + x.src) + '</span>' + (x.live ? ' ' + K.tag('Now', 'live') : '') + '</li>';
    }).join('') + '</ul>' : '<p class="knone">Nothing new from Google in the last 45 days.</p>';
    var ups = (a.updates || []).map(function (u) { return { live: !u.end, end: liveNoon(u.end) }; });
    var lastEnd = ups.reduce(function (m, u) { return u.end && (!m || u.end > m) ? u.end : m; }, null);
    if (!ups.some(function (u) { return u.live; }) && lastEnd && now - lastEnd > 14 * 86400000) body += '<p class="knote">' + liveEsc('No Google ranking update since ' + K.day(lastEnd)) + '</p>';
  }
  body += '<p class="knote">' + [[LIVE_LINKS.ranking, 'All ranking updates'], [LIVE_LINKS.docs, 'All documentation updates'], [LIVE_LINKS.blog, 'Search Central blog']].map(function (x) {
    return '<a href="' + liveEsc(x[0]) + '" data-doc="' + liveEsc(x[0]) + '">' + liveEsc(x[1]) + '</a>';
  }).join(' · ') + '</p>';
  return '<div class="vl-box" id="vl-news"><div class="vl-h"><b>Links &amp; News</b></div>' +
    (fits.length ? '<h4>For This Crawl</h4><ul>' + fits.map(function (x) { return '<li><a href="' + liveEsc(x[0]) + '" data-doc="' + liveEsc(x[0]) + '">' + liveEsc(x[1]) + '</a></li>'; }).join('') + '</ul>' : '') +
    '<h4>Google Search News</h4>' + body + '</div>';
}
function liveRightHtml(r) { return liveFold('map', liveMapHtml(r)) + liveFold('speed', liveSpeedHtml(r)) + liveFold('wait', liveWaitHtml(r)) + liveFold('vekra-news-open', liveNewsHtml(r)); }
// The live feed drawn again at once (the URL form changed): a press inside the feed holds its redraws.
function drawFeedRows() {
  var fb = document.getElementById('vl-feed');
  if (fb && App.live) fb.innerHTML = liveFold('feed', liveFeedHtml(App.live));
}
var LIVE_BOX_INFO = { map: 'lvMap', speed: 'lvSpeed', feed: 'lvFeed', chg: 'lvChg' };
// A box of the live screen with its head as the fold button; folded, only the head is left.
function liveFold(box, html) {
  var i = html.indexOf('<div class="vl-h"><b>');
  if (i < 0) return html;
  var j = html.indexOf('</b>', i);
  var title = html.slice(i + 21, j).replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');
  var out = html.slice(0, i) + '<div class="vl-h">' + K.boxHead(box, title, LIVE_BOX_INFO[box]) + html.slice(j + 4);
  if (K.boxOpen(box)) return out;
  var end = out.indexOf('</div>', i) + 6;
  var wrapped = i > 0;
  return (wrapped ? out.slice(0, i).replace('class="vl-box"', 'class="vl-box folded"') : '') + out.slice(i, end) + (wrapped ? '</div>' : '');
}
function liveSubtitle(r) {
  if (r.cmp) return liveN(r.changed) + ' changed and ' + liveN(r.added) + ' new vs. previous crawl';
  if (r.kind === 'resume') return 'Resumed: ' + liveN(isFinite(r.kept) && r.kept !== undefined ? r.kept : r.fetched) + ' URLs kept from before';
  if (r.nocmp) return 'Not compared with the earlier crawls of this property as it runs: Compare Crawls compares any two when it ends';
  return 'No previous crawl to compare with';
}
function liveProgHtml(r) {
  var f = liveFigures(r);
  var phase = liveCrawling(r) && r.paused ? 'Paused' : liveCrawling(r) && r.stopping ? 'Stopping' : livePhaseWord(r);
  return '<div id="vl-prog" class="vl-prog' + (r.paused ? ' paused' : '') + '"><span class="pulse"></span><b id="vl-phase">' + liveEsc(phase) + '</b>' +
    '<div class="vl-line">' + f.line.split(' · ').map(function (p) { return '<span>' + liveEsc(p) + '</span>'; }).join('') + '</div>' +
    '<div class="kbar vl-bar"><i style="width:' + Math.round(f.width) + '%"></i>' + liveSpider(f.width) + '</div>' +
    (f.left !== null ? '<p class="vl-left"><b>' + liveN(f.left) + '</b> ' + liveEsc(f.leftWords) + '</p>' : '') + '</div>';
}
// The site icon of a running crawl, as the property list shows it.
function liveIcon(r) { return K.mod('VekraSites') && VekraSites.favicon ? VekraSites.favicon(liveName(r)) : ''; }
// The small spider that rides at the end of the live progress bar.
function liveSpider(width) {
  var legs = [[-1, -1], [-1, 0], [-1, 1], [-1, 2]].map(function (l) {
    var y = 8 + l[1] * 2.2;
    return '<path d="M6.5 ' + y + ' L2.5 ' + (y - 1.5 + l[1]) + ' L0.8 ' + (y + 1 + l[1]) + '"/><path d="M9.5 ' + y + ' L13.5 ' + (y - 1.5 + l[1]) + ' L15.2 ' + (y + 1 + l[1]) + '"/>';
  }).join('');
  return '<span class="vl-spider" aria-hidden="true" style="left:' + Math.max(0, Math.min(100, Math.round(width))) + '%"><svg viewBox="0 0 16 16" width="16" height="16">' +
    '<g fill="none" stroke="currentColor" stroke-width="1.1" stroke-linecap="round">' + legs + '</g><circle cx="8" cy="6.2" r="2" fill="currentColor"/><ellipse cx="8" cy="10" rx="2.6" ry="3" fill="currentColor"/></svg></span>';
}
function liveSwitchHtml() {
  if (App.lives.length < 2) return '';
  return '<div class="vl-switch" role="tablist">' + App.lives.map(function (r, i) {
    var t = liveTag(r);
    return '<button type="button" role="tab" data-lsw="' + i + '" aria-selected="' + (r === App.live) + '">' + liveIcon(r) + liveEsc(liveHost(r)) + ' <span data-livenum="' + i + '">' + liveN(r.fetched) + ' / ' + liveN(liveFigures(r).total) + '</span> ' + K.tag(t.text, t.tone) + '</button>';
  }).join('') + '<button type="button" class="btn" data-lsw="progress">In Progress</button></div>';
}
// The view a section shows while its crawl runs: the Content and AI Search categories and the
// Dashboard each have a summary of what was fetched so far; every other section the Overview.
var LIVE_VIEWS = { content: 'content', ai: 'ai', dashboard: 'dashboard' };
function liveViewOf(sec) { return LIVE_VIEWS[sec] || 'overview'; }
function liveSummaryHtml(r, view) {
  var body = '';
  if (view === 'content') {
    var pages = html200({ pages: r.rows });
    var seen = {};
    pages.forEach(function (x) { var k = String(x.title || '').trim(); if (k) seen[k] = (seen[k] || 0) + 1; });
    var untitled = pages.filter(function (x) { return !String(x.title || '').trim(); }).length;
    var shared = pages.filter(function (x) { var k = String(x.title || '').trim(); return k && seen[k] > 1; }).length;
    body = K.strip([{ l: pages.length === 1 ? 'HTML Page' : 'HTML Pages', v: pages.length }, { l: 'Without a Title', v: untitled }, { l: 'Sharing Their Title', v: shared }]) +
      '<p>Titles (newest first). The checks run when the crawl ends.</p><ol class="vl-titles">' + pages.slice(-60).reverse().map(function (x) {
        var k = String(x.title || '').trim();
        return '<li' + (k && seen[k] > 1 ? ' class="dup"' : '') + '>' + (k ? liveEsc(k) : '<span class="kmuted">No title</span>') + '</li>';
      }).join('') + '</ol>';
  } else if (view === 'ai') {
    // The HTML pages so far: those that answered 200, redirected or failed.
    var ok = html200({ pages: r.rows }).length, moved = 0, failed = 0;
    r.rows.forEach(function (x) {
      var st = Number(x.status);
      if (st >= 300 && st < 400) moved++;
      else if (!(st >= 200 && st < 300)) failed++;
    });
    var all = ok + moved + failed;
    var of = function (n) { return liveN(n) + ' / ' + liveN(all); };
    body = '<p>Shown when the crawl ends. So far:</p>' + K.strip([{ l: 'Status 200', v: of(ok) }, { l: 'Redirects', v: of(moved) }, { l: 'Failed', v: of(failed) }]);
  } else body = '<p>Shown when the crawl ends.</p>';
  return '<div id="vl-sum" class="vl-box vl-sum" data-lview="' + view + '">' + body + '</div>';
}
function liveScreenHtml(r) {
  var t = liveTag(r);
  var w = liveWait(r);
  var sec = App.section;
  var view = liveViewOf(sec);
  if (view !== 'overview') {
    return '<div class="vlive" data-lsec="' + liveEsc(sec || '') + '"><div class="vl-c">' + liveSwitchHtml() + liveProgHtml(r) + liveSummaryHtml(r, view) + '</div><aside class="vl-r" id="vl-right">' + liveRightHtml(r) + '</aside></div>';
  }
  var other = sec && sec !== 'overview' && sec !== 'home' && sec !== 'progress';
  var flags = sec === 'issues' || (K.mod('VekraShell') && VekraShell.TOPICS.some(function (x) { return x.id === sec; }));
  var name = K.mod('VekraShell') ? VekraShell.LABEL(sec) : sec;
  var center = liveSwitchHtml() + '<div class="vl-head"><h2>' + liveIcon(r) + liveEsc(liveHost(r)) + '</h2> <span id="vl-tag">' + K.tag(t.text, t.tone) + '</span><p id="vl-sub">' + liveEsc(liveSubtitle(r)) + '</p></div>' +
    (other ? '<p class="kbanner">' + liveEsc(flags ? 'Flags are available when the crawl ends.' : name + ' opens when the crawl ends.') + ' Live URLs below.</p>' : '') +
    liveProgHtml(r) + '<div id="vl-waitbox" class="vl-wait ' + (w ? w.kind : '') + '"' + (w ? '' : ' hidden') + ' role="status">' + liveEsc(w ? liveTr(w.text) : '') + '</div>' +
    '<div id="vl-notes">' + (r.notes || []).map(function (x) { return '<p class="kwarn">' + liveEsc(x.text) + '</p>'; }).join('') + '</div>' +
    (K.mod('VekraGrow') ? VekraGrow.stagesHtml(r) + (VekraGrow.imgDecide ? VekraGrow.imgDecide(r) : '') + VekraGrow.auditHtml(r) : '') +
    liveFold('chg', liveChangesHtml(r, Date.now())) + (K.mod('VekraAcct') ? VekraAcct.html(r) : '') + (K.mod('VekraGrow') ? VekraGrow.growHtml(r) : '') +
    '<div id="vl-feed" class="vl-box">' + liveFold('feed', liveFeedHtml(r)) + '</div>';
  return '<div class="vlive" data-lsec="' + liveEsc(sec || '') + '"><div class="vl-c">' + center + '</div><aside class="vl-r" id="vl-right">' + liveRightHtml(r) + '</aside></div>';
}
function liveTechnical() { return App.view === 'technical'; }
// The screens that draw themselves while a crawl runs (Home shows its live rows, In Progress its
// rows, the Full Audit its steps): the live screen leaves them alone.
var LIVE_ELSEWHERE = { home: 1, progress: 1, calendar: 1, org: 1, audit: 1 };
function liveOnScreen() { return !LIVE_ELSEWHERE[App.section]; }
// The live table: the record's rows under the URL grid's labels and cell formats (the column table).
var LIVE_COLS = ['url', 'status', 'chg', 'content_type', 'size', 'ms', 'depth', 'title'];
function liveTableHtml(r) {
  var rows = r.rows.slice(-1000).map(liveTableRow).join('');
  var head = LIVE_COLS.map(function (k) { return '<th>' + liveEsc(COL[k].l) + '</th>'; }).join('');
  return '<table class="ktable vl-table"><thead><tr>' + head + '</tr></thead><tbody id="vl-tbody">' + rows + '</tbody></table>';
}
function liveTableRow(x) {
  return '<tr' + (x.chg ? ' class="chg"' : '') + '>' + LIVE_COLS.map(function (k) {
    return '<td>' + cellHtml(k, x) + '</td>';
  }).join('') + '</tr>';
}
function liveTableAdd(row) {
  var body = document.getElementById('vl-tbody');
  if (!body || !liveTechnical()) return;
  var box = document.getElementById('grid');
  var atEnd = box && box.scrollHeight - box.scrollTop - box.clientHeight <= 40;
  body.insertAdjacentHTML('beforeend', liveTableRow(row));
  while (body.rows.length > 1000) body.deleteRow(0);
  if (atEnd && box) box.scrollTop = box.scrollHeight;
}
function liveFiguresDraw(r) {
  var f = liveFigures(r);
  var prog = document.getElementById('vl-prog');
  if (prog) prog.outerHTML = liveProgHtml(r);
  var wb = document.getElementById('vl-waitbox');
  if (wb) { var w = liveWait(r); wb.hidden = !w; wb.className = 'vl-wait ' + (w ? w.kind : ''); wb.textContent = w ? liveTr(w.text) : ''; }
  return f;
}
// The live screen goes to the full-width area when the page has one (the grid otherwise);
// the technical view shows the live table in the grid (drawLiveTable).
function drawLiveScreen() {
  var r = App.live;
  var to = document.getElementById('studio') || document.getElementById('grid');
  if (!to || !r || !liveOnScreen()) return;
  if (liveTechnical()) { drawLiveTable(); return; }
  to.innerHTML = liveScreenHtml(r);
}
function drawLiveTable() {
  var g = document.getElementById('grid');
  if (!g || !App.live) return;
  g.innerHTML = liveTableHtml(App.live);
  g.scrollTop = g.scrollHeight;
}
// The throttled refresh: at most every 700 ms; a forced one resets the timer.
function drawLive(force) {
  if (typeof document === 'undefined' || !App.live) return;
  var now = Date.now();
  if (!force && now - liveDrawnAt < 700) {
    if (!liveLater) liveLater = setTimeout(function () { liveLater = null; drawLive(false); }, 700 - (now - liveDrawnAt));
    return;
  }
  clearTimeout(liveLater); liveLater = null;
  liveDrawnAt = now;
  var r = App.live;
  if (liveTechnical() || !liveOnScreen()) return;
  // A screen drawn for another section, or a summary view, is drawn whole.
  var shown = document.querySelector('.vlive');
  if (!document.getElementById('vl-feed') || !shown || shown.getAttribute('data-lsec') !== String(App.section || '')) { drawLiveScreen(); return; }
  if (!liveHold) document.getElementById('vl-feed').innerHTML = liveFold('feed', liveFeedHtml(r));
  var nb = document.getElementById('vl-notes');
  if (nb) nb.innerHTML = (r.notes || []).map(function (x) { return '<p class="kwarn">' + liveEsc(x.text) + '</p>'; }).join('');
  var chg = liveChangesHtml(r, now), cb = document.getElementById('vl-chg');
  if (chg) chg = liveFold('chg', chg);
  if (cb && cb.outerHTML !== chg) cb.outerHTML = chg || '<span id="vl-chg"></span>';
  else if (!cb && chg) { var fd = document.getElementById('vl-acct') || document.getElementById('vl-feed'); if (fd) fd.insertAdjacentHTML('beforebegin', chg); }
  var right = document.getElementById('vl-right');
  if (right) right.innerHTML = liveRightHtml(r);
  if (K.mod('VekraGrow')) VekraGrow.refresh(r, false);
  var ph = document.getElementById('vl-phase');
  if (ph) ph.textContent = liveCrawling(r) && r.paused ? 'Paused' : liveCrawling(r) && r.stopping ? 'Stopping' : livePhaseWord(r);
  var tg = document.getElementById('vl-tag');
  if (tg) { var t = liveTag(r); tg.innerHTML = K.tag(t.text, t.tone); }
  var sb = document.getElementById('vl-sub');
  if (sb) sb.textContent = liveSubtitle(r);
  var pr = document.getElementById('vl-prog');
  if (pr) pr.classList.toggle('paused', !!r.paused);
}
(function wireLive() {
  if (typeof document === 'undefined' || typeof window === 'undefined') return;
  function feedSet(k, v) { App.feed = App.feed || { type: 'all', q: '', pg: 0, anchor: 0 }; App.feed[k] = v; }
  document.addEventListener('pointerdown', function (ev) { if (ev.target.closest && ev.target.closest('#vl-feed')) { liveHold = true; clearTimeout(liveHoldTimer); } });
  document.addEventListener('pointerup', function () { if (liveHold) { clearTimeout(liveHoldTimer); liveHoldTimer = setTimeout(function () { liveHold = false; }, 250); } });
  document.addEventListener('change', function (ev) {
    var t = ev.target;
    if (!App.live || !t) return;
    if (t.id === 'lf-type') { feedSet('type', t.value); feedSet('pg', 0); drawLive(true); }
    else if (t.id === 'lf-per') { try { localStorage.setItem('vekra-feed-per', t.value); } catch (e) { /* this page only */ } feedSet('pg', 0); drawLive(true); }
  });
  document.addEventListener('input', function (ev) { if (App.live && ev.target && ev.target.id === 'lf-q') { feedSet('q', ev.target.value); feedSet('pg', 0); var box = document.getElementById('vl-feed'); if (box) { box.innerHTML = liveFeedHtml(App.live); var q = document.getElementById('lf-q'); if (q) { q.focus(); q.setSelectionRange(q.value.length, q.value.length); } } } });
  document.addEventListener('click', function (ev) {
    // The heads of the feed, the changes and the right column's boxes fold them (Discovery and the Breakdown fold themselves).
    var fb = ev.target.closest && ev.target.closest('[data-rbox]');
    if (fb && App.live && !fb.closest('#vl-grow, #vl-acct')) {
      var bx = fb.getAttribute('data-rbox');
      K.lsSet(K.boxKey(bx), K.boxOpen(bx) ? '0' : '1');
      if (bx === 'feed') document.getElementById('vl-feed').innerHTML = liveFold('feed', liveFeedHtml(App.live));
      else drawLive(true);
      return;
    }
    var t = ev.target.closest && ev.target.closest('[data-lf], [data-chg], [data-lmap], [data-lsw]');
    if (!t || !App.live) return;
    var r = App.live;
    if (t.hasAttribute('data-lf')) {
      var f = App.feed || {};
      if (t.getAttribute('data-lf') === 'older') { if (!f.pg) feedSet('anchor', r.rows.length); feedSet('pg', (f.pg || 0) + 1); }
      else { feedSet('pg', Math.max(0, (f.pg || 0) - 1)); if (!App.feed.pg) feedSet('anchor', 0); }
      document.getElementById('vl-feed').innerHTML = liveFeedHtml(r);
    } else if (t.hasAttribute('data-chg')) { var k = t.getAttribute('data-chg'); r.chgK = r.chgK === k ? '' : k; drawLive(true); }
    else if (t.hasAttribute('data-lmap')) { feedSet('type', t.getAttribute('data-lmap')); feedSet('pg', 0); drawLive(true); var fb = document.getElementById('vl-feed'); if (fb && fb.scrollIntoView) fb.scrollIntoView({ block: 'nearest' }); }
    else if (t.hasAttribute('data-lsw')) {
      var w = t.getAttribute('data-lsw');
      if (w === 'progress') { if (K.mod('VekraShell')) VekraShell.go('progress'); }
      else if (App.lives[Number(w)]) { focusLive(App.lives[Number(w)], false); drawLiveScreen(); }
    }
  });
})();
// ==== end of the live crawl screen ====
