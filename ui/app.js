'use strict';
// The core of the page: the one state object App, the small helpers every
// later script uses by name, the page-wide handlers no screen owns, and the
// boot task that reads the crawl catalogue and draws the first screen.
// The rest of the core follows in these scripts, in this order: crawl-data.js
// (the catalogue, one crawl's data, the grid and the Flags view), inspector.js
// (the detail pane, AI Bots and the Server Log), job-runner.js (live crawls,
// the job runner, starting and resuming crawls), status-bar.js, quit-flow.js
// and boot.js (the start row, importing crawls, the Crawl menu); boot.js runs
// boot() once all of them are in.
// The Ask box is at the end of this script.
// Replaceable operations: shell.js replaces drawAll with its section
// dispatcher. drawGrid, drawRecrawl and loadCrawl are globals a later script
// may wrap the same way; none does today. Every call in the core goes through
// the global binding, so it reaches the newest form.

var App = (function () {
  var dock = 'right';
  try { dock = window.localStorage.getItem('vekra-inspector-dock') === 'bottom' ? 'bottom' : 'right'; } catch (e) { dock = 'right'; }
  var a = {
    sites: [], run: null, data: null, tab: 'hints', filter: 'all', q: '', sort: {}, sel: null, dtab: 'details',
    busy: false, lastJob: null, log: [], pageCache: {}, lives: [], browse: false, dock: dock, dstack: [], endWord: '',
    dgrid: { preset: 'all', q: '', src: 'raw' }, saveTo: '', scopeKind: 'all',
  };
  var liveRec = null;
  // While the user browses stored crawls the running crawl is not "on screen",
  // but the stored record stays for the status bar and the quit flow.
  Object.defineProperty(a, 'live', {
    enumerable: true, configurable: true,
    get: function () { return a.browse ? null : liveRec; },
    set: function (v) { liveRec = v || null; },
  });
  a._liveStored = function () { return liveRec; };
  return a;
})();

function anyCrawl() { return App.lives.length > 0 || !!App._liveStored(); }

function $(id) { return document.getElementById(id); }
function E(v) { return K.esc(v); }
function n(v) {
  if (v === null || v === undefined || v === '') return '';
  return typeof v === 'number' ? v.toLocaleString('en-US') : E(v);
}
function pct(part, whole) {
  var w = Number(whole);
  if (!w) return '';
  var share = Number(part) / w * 100;
  if (share > 0 && share < 1) return '<1%';
  return Math.round(share) + '%';
}
function estate(title, text, extra) {
  return K.empty({ title: title, text: text, action: extra });
}
function info(text, title) {
  if (!K.mod('VekraInfo') || !VekraInfo.add) return '';
  var key = VekraInfo.add(text, title);
  return key ? K.info(key) : '';
}
function lastLine(err) {
  if (K.lastLine) return K.lastLine(err);
  var s = String(err && err.message !== undefined ? err.message : err).replace(/\s+$/, '');
  return s.slice(s.lastIndexOf('\n') + 1);
}
function crawlMeta() {
  if (!App.run) return null;
  for (var i = 0; i < App.sites.length; i++) {
    var cs = (App.sites[i] && App.sites[i].crawls) || [];
    for (var j = 0; j < cs.length; j++) if (cs[j] && cs[j].run === App.run) return cs[j];
  }
  return null;
}


// ---- the check-lookup notice (opt-in) and the installation id
var VEKRA_VERSION = '';
function installId() {
  try {
    var id = window.localStorage.getItem('vekra-id');
    if (id) return id;
    var run = function () { var s = ''; while (s.length < 8) s += Math.random().toString(36).slice(2); return s.slice(0, 8); };
    id = run() + run();
    window.localStorage.setItem('vekra-id', id);
    return id;
  } catch (e) { return 'unknown'; }
}
function glossaryOpened(checkId) {
  var on = false;
  try { on = window.localStorage.getItem('vekra-glossary-optin') === 'on'; } catch (e) { on = false; }
  if (!on || typeof fetch !== 'function') return;
  var lang = 'en';
  try { if (K.mod('VekraLang') && VekraLang.get) lang = VekraLang.get() || 'en'; } catch (e) { lang = 'en'; }
  var site = K.SITE;
  var body = { install: installId(), check: String(checkId), lang: lang, v: VEKRA_VERSION || '0.1.0', at: new Date().toISOString() };
  try {
    fetch(String(site).replace(/\/+$/, '') + '/api/glossary-opened', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), keepalive: true,
    }).catch(function () { /* never read, never retried */ });
  } catch (e) { /* ignored */ }
}

// ---- the companion ping
var companionAt = 0;
function companionPing() {
  companionAt = Date.now();
  if (engine && engine.store) engine.store('companion', 'send').catch(function () { /* ignored */ });
}
function companionDue() {
  if (!companionAt) return false;
  var running = App.lives.some(function (l) { return l && !l.ended && !l.paused; });
  return Date.now() - companionAt >= (running ? 2 : 15) * 60000;
}

// ---- fold boxes: data-kfold="<id>" inside a .kfoldbox, stored under vekra-fold-<id>
function foldApply(box) {
  var btn = box.querySelector('[data-kfold]');
  if (!btn) return;
  var id = btn.getAttribute('data-kfold');
  var v = null;
  try { v = window.localStorage.getItem('vekra-fold-' + id); } catch (e) { v = null; }
  var folded = v === '0' ? true : v === '1' ? false : box.classList.contains('folded');
  box.classList.toggle('folded', folded);
  foldMark(btn, folded);
}
// The button's state: aria-expanded, and its chevron (when it has one) right while folded, down while open.
function foldMark(btn, folded) {
  btn.setAttribute('aria-expanded', String(!folded));
  var chev = btn.querySelector('.kchev');
  if (chev) chev.outerHTML = K.chevron(folded ? 'right' : 'down');
}
function foldScan(root) {
  if (!root || root.nodeType !== 1) return;
  if (root.classList.contains('kfoldbox')) foldApply(root);
  var boxes = root.querySelectorAll('.kfoldbox');
  for (var i = 0; i < boxes.length; i++) foldApply(boxes[i]);
}

(function wirePage() {
  if (typeof document === 'undefined') return;
  var root = document.documentElement;
  root.setAttribute('data-dock', App.dock);

  document.addEventListener('click', function (ev) {
    var t = ev.target;
    if (!t || !t.closest) return;
    var fb = t.closest('[data-kfold]');
    if (fb) {
      var box = fb.closest('.kfoldbox');
      if (box) {
        var folded = box.classList.toggle('folded');
        foldMark(fb, folded);
        try { window.localStorage.setItem('vekra-fold-' + fb.getAttribute('data-kfold'), folded ? '0' : '1'); } catch (e) { /* this page only */ }
      }
      return;
    }
    if (ev.defaultPrevented) return;
    var doc = t.closest('a[data-doc]');
    if (doc) {
      ev.preventDefault();
      if (doc.hasAttribute('data-check')) glossaryOpened(doc.getAttribute('data-check'));
      engine.openUrl(doc.getAttribute('data-doc')).catch(function () { /* ignored */ });
      return;
    }
    var web = t.closest('#dview a[href]');
    if (web && /^https?:\/\//i.test(web.getAttribute('href'))) {
      ev.preventDefault();
      engine.openUrl(web.getAttribute('href')).catch(function () { /* ignored */ });
      return;
    }
    if (t.closest('[data-retry]')) {
      var again = App.loadError && App.loadError.run;
      if (again) loadCrawl(again);
      else loadSites().then(function () { drawAll(); });
    }
  });
  if (typeof MutationObserver !== 'undefined') {
    var startFold = function () {
      foldScan(document.body);
      new MutationObserver(function (list) {
        list.forEach(function (m) { for (var i = 0; i < m.addedNodes.length; i++) foldScan(m.addedNodes[i]); });
      }).observe(document.body, { childList: true, subtree: true });
    };
    if (document.body) startFold(); else document.addEventListener('DOMContentLoaded', startFold);
  }

  // The status bar's running-crawls button before the mode, and the Crawler Log after the text.
  var mode = $('st-mode');
  if (mode && !$('st-many')) {
    var many = document.createElement('button');
    many.type = 'button'; many.id = 'st-many'; many.hidden = true;
    mode.parentNode.insertBefore(many, mode);
  }
  var text = $('st-text');
  if (text && !$('st-log')) {
    var log = document.createElement('button');
    log.type = 'button'; log.id = 'st-log'; log.textContent = 'Crawler Log';
    text.parentNode.insertBefore(log, text.nextSibling);
  }

  // Toolbar, side bar and New Crawl controls that need no screen of their own.
  function on(id, fn) { var el = $(id); if (el) el.addEventListener('click', fn); }
  function newCrawlSheet() { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({}); else newCrawl(); }
  on('nc-x', function () { newCrawl(false); });
  // A click on the veil around the New Crawl sheet closes it, as Close does.
  var veil = $('nm');
  if (veil) veil.addEventListener('click', function (ev) { if (ev.target === veil) newCrawl(false); });
  document.addEventListener('click', function (ev) {
    var f = ev.target.closest && ev.target.closest('[data-first]');
    if (!f) return;
    // The first-run screen's New Crawl… opens the wizard, as the toolbar's does (the start row's sheet without it).
    if (f.getAttribute('data-first') === 'new') newCrawlSheet();
    else if (f.getAttribute('data-first') === 'connections') { if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Home' }); }
    else importPanel();
  });
  // Skip to the Screen: past the sidebar to the screen's toolbar, from which Tab goes on into the screen.
  var skip = $('skip');
  if (skip) skip.addEventListener('click', function (ev) { ev.preventDefault(); var bar = $('toolbar'); if (bar) bar.focus(); });
  on('sw-new', newCrawlSheet);
  on('b-new', newCrawlSheet);
  on('b-settings', function () {
    if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open();
    else if (K.mod('VekraDesign')) VekraDesign.open();
  });
  on('brand', function () {
    if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('home');
    else { App.section = 'home'; drawAll(); }
  });
  document.addEventListener('keydown', function (ev) {
    if (!ev.metaKey || ev.altKey) return;
    var k = String(ev.key).toLowerCase();
    if (k === ',') { ev.preventDefault(); var b = $('b-settings'); if (b) b.click(); }
    else if (k === 'n' && !ev.shiftKey) { ev.preventDefault(); if (!busyBlocks()) newCrawlSheet(); }
  });

  var shell = window.__VEKRA__;
  if (shell && shell.app && shell.app.getVersion) {
    Promise.resolve().then(function () { return shell.app.getVersion(); }).then(function (v) { VEKRA_VERSION = v ? String(v) : ''; }, function () { /* unknown */ });
  }
})();

// A second window on a data folder another window holds is told so once, at start: both would
// read and write the same crawls and settings, each over what the other saved.
function sharedFolderSaid() {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  var folder = shell && shell.sharedDataFolder;
  if (!folder || typeof K.dialog !== 'function') return false;
  K.dialog({ title: 'Another Vekra window uses this data folder', wide: true,
    body: '<p>' + K.esc('Another Vekra window was already open on this data folder:') + '</p><p><code class="shared-folder">' + K.esc(String(folder)) + '</code></p>' +
      '<p>' + K.esc('Both windows read and write the same crawls, settings and schedules: what one window saves can replace what the other saved, and a site being crawled in one cannot be crawled in the other until that crawl ends.') + '</p>' +
      '<p>' + K.esc('Close this window to keep working in the other one, or close the other one and go on here.') + '</p>',
    actions: '<button type="button" class="btn go" data-kclose>Got It</button>' });
  return true;
}

// A crawl of the data folder started or ended outside this window's own jobs (another window, a
// schedule, `vekra crawl` in a terminal): the crawl list, the running slots and the schedules are read
// again and every screen is drawn from them. One reading at a time; a word that comes while one runs
// reads once more after it.
var crawlsReading = false, crawlsAgain = false;
function crawlsChanged() {
  if (crawlsReading) { crawlsAgain = true; return; }
  crawlsReading = true;
  var q = K.mod('VekraQueue'), home = K.mod('VekraHome'), prog = K.mod('VekraProgress');
  var reads = [loadSites(), q && q.refreshSlots ? q.refreshSlots() : null, home && home.readSchedules ? home.readSchedules(true) : null];
  Promise.all(reads.map(function (p) { return Promise.resolve(p).catch(function () { return null; }); })).then(function () {
    // The crawl on screen, written to by that job, is read again as it now stands.
    if (!reloadChangedCrawl()) drawAll();
    if (!K.mod('VekraShell') && home && home.draw && App.section === 'home') home.draw();
    if (prog && prog.resync) prog.resync();
  }).catch(function () { /* the next word reads again */ }).then(function () {
    crawlsReading = false;
    if (crawlsAgain) { crawlsAgain = false; crawlsChanged(); }
  });
}

// ---- the boot task, run by boot.js once the core's scripts are in
function boot() {
  if (typeof document === 'undefined') return;
  drawAll();
  sharedFolderSaid();
  if (engine && engine.onCrawlsChanged) engine.onCrawlsChanged(crawlsChanged);
  var first = true;
  loadSites().then(function () {
    App.section = 'home';
    try { window.localStorage.setItem('vekra-section', 'home'); } catch (e) { /* this page only */ }
    drawAll();
    // The shell's drawAll draws Home itself; only the core's alone needs it drawn here.
    if (!K.mod('VekraShell') && K.mod('VekraHome') && VekraHome.draw) VekraHome.draw();
    if (first) {
      first = false;
      setTimeout(function () {
        if (K.mod('VekraSaved') && VekraSaved.offer) VekraSaved.offer();
      }, 1500);
    }
  });
  setTimeout(companionPing, 60000);
  setInterval(function () { if (companionDue()) companionPing(); }, 30000);
}

// ---- the Ask box
// A question in plain words about the open crawl goes to the engine's `ask`
// word with a menu of every view this crawl can show (URL tabs with their
// filters, sorted lists, the AI bots and server-log views, each check and
// three gaps). The model picks one item; the box opens that view, narrows it
// to a folder the question names when it can, and says in one sentence what
// it shows. The box only finds views: it answers nothing from the data itself
// and changes nothing. VekraAsk(question, echo) asks as if typed; the pet
// uses it with an echo.
var ASK_BUDGET = 16000;
var ASK_LATE = 60;
var ASK_GIVEUP = 150;
var ASK_SURE = 0.5;
var ASK_SKIP = ['the', 'and', 'for', 'are', 'with', 'what', 'which', 'that', 'this', 'have', 'has', 'not', 'any', 'all', 'how', 'many', 'pages', 'page',
  'urls', 'url', 'show', 'list', 'site', 'our', 'their', 'there', 'from', 'into', 'does', 'too', 'who', 'where', 'when', 'why', 'can', 'get', 'see'];
var ASK_PART_SKIP = ['the', 'a', 'an', 'of', 'on', 'in', 'my', 'our', 'all', 'only', 'section', 'sections', 'folder', 'part', 'area', 'page', 'pages',
  'post', 'posts', 'url', 'urls', 'site', 'website'];
var ASK_ACTION = /(?:^|[^A-Za-z0-9])(re-?write|write|edit|generate|create|delete|remove|send|submit|improve|optimi[sz]e)(?=$|[^A-Za-z0-9])/i;
var ASK_UNITS = { inlinks: 'inlinks', size: 'bytes', bot_visits: 'verified bot visits', log_refused: 'blocked bot requests' };
var ASK_HINTS = { 'codes:3': 'redirects, 301, 302', 'codes:4': 'broken pages, not found, 404, 410', 'codes:5': 'server errors, 500, 503',
  'dir:noindex': 'pages kept out of search results' };
var ASK_CODES = {
  'no-ollama': ['Ollama is not running on this computer.', 'Start it, or give your own AI key, then ask again.'],
  'no-model': ['Ollama is running, but has none of the models Vekra uses.', 'In Terminal: ollama pull llama3.1:8b, then ask again.'],
  timeout: ['The AI model on this computer gave no answer in time: it may still be loading, or busy.', 'Ask again in a moment.'],
  stopped: ['Ollama stopped answering on this computer.', 'Start it again, then ask again.'],
  online: ['The Ask box needs the AI model of the desktop app: Vekra Online has none yet.', 'Find a check, a page or a view with the same box: type its name.'],
  key: ['Your own AI key did not work.', 'Check it, then ask again.'],
};

// ---- the words of a question
function askStem(w) {
  if (w.length <= 4) return w;
  var ends = ['ings', 'ing', 'ies', 'es', 'ed', 's'];
  for (var i = 0; i < ends.length; i++) if (w.length > ends[i].length && w.slice(-ends[i].length) === ends[i]) return w.slice(0, -ends[i].length);
  return w;
}
function askWords(text) {
  return (String(text || '').toLowerCase().match(/[\p{L}\p{N}]+/gu) || []).filter(function (w) {
    return (w.length > 2 || /\d/.test(w)) && ASK_SKIP.indexOf(w) < 0;
  }).map(askStem);
}
function askAction(question) {
  var m = ASK_ACTION.exec(String(question || ''));
  return m ? m[1].toLowerCase() : '';
}
// A whole-word test for a name, where any character other than a letter or
// digit in the name also matches one character or nothing.
function askNames(question, name) {
  var parts = String(name || '').split(/[^\p{L}\p{N}]/u);
  if (!parts.join('')) return false;
  var pat = parts.map(function (p) { return p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }).join('.?');
  return new RegExp('(^|[^\\p{L}\\p{N}])' + pat + '($|[^\\p{L}\\p{N}])', 'iu').test(String(question || ''));
}

// ---- the menu
function askTabWhat(t) { return t.unit === 'html' ? 'HTML pages' : 'URLs'; }
function askChangeFilter(key) { return key === 'chg' || key === 'new' || String(key).indexOf('chg:') === 0; }
function askEarlierLabel() {
  var ch = App.data && App.data.changes;
  var run = ch && ch.compared_with;
  var at = run ? hostOfRun(run) : null;
  return at && at.crawl ? crawlLabel(at.crawl) : 'the newest earlier crawl';
}
function askMenu() {
  var d = App.data;
  if (!d) return [];
  var items = [];
  var filterChecks = {};
  TABS.forEach(function (t) {
    if (!t.rows) return;
    filtersOf(t).forEach(function (f) {
      var key = f[0];
      if (t.k === 'internal' && /^[2-5]$/.test(key)) return;
      if (t.k === 'codes' && key === 'all') return;
      if (key.indexOf('c:') === 0) filterChecks[key.slice(2)] = 1;
      var id = t.k + ':' + key;
      var text = t.l + ' tab: ' + (key === 'all' ? 'all ' + askTabWhat(t) : f[1]);
      if (askChangeFilter(key)) text += ' (compared with the earlier crawl, ' + askEarlierLabel() + ')';
      if (ASK_HINTS[id]) text += ' (' + ASK_HINTS[id] + ')';
      items.push({ id: id, text: text, go: { tab: t.k, filter: key } });
    });
  });
  items.push({ id: 'internal:all:most-linked', text: 'Internal tab: all URLs, the most linked first (sorted by inlinks)', go: { tab: 'internal', filter: 'all', sort: 'inlinks' } });
  items.push({ id: 'internal:html:largest', text: 'Internal tab: HTML pages, the largest first (sorted by size in bytes)', go: { tab: 'internal', filter: 'html', sort: 'size' } });
  var lg = d.logs, bv = d.bot_view;
  if (lg) {
    items.push({ id: 'internal:all:most-visited', text: 'Internal tab: all URLs, the most visited by verified bots first, from the server log', go: { tab: 'internal', filter: 'all', sort: 'bot_visits' } });
    items.push({ id: 'internal:all:most-refused', text: 'All URLs: the most blocked bot requests first, from the server log', go: { tab: 'internal', filter: 'all', sort: 'log_refused' } });
  }
  if (bv) {
    items.push({ id: 'bots', text: 'AI bots tab: what the AI assistants\' crawlers (ChatGPT, Claude, Perplexity, Meta AI) may take under robots.txt and what the server hands them', go: { tab: 'bots' } });
    var fams = [], byFam = {};
    (bv.agents || []).forEach(function (a) {
      var fam = String(a.assistant || a.name || '').split(/\s+/)[0];
      if (!fam) return;
      if (!byFam[fam]) { byFam[fam] = []; fams.push(fam); }
      byFam[fam].push(a.name);
    });
    fams.forEach(function (fam) {
      items.push({ id: 'bots:' + fam, text: 'AI bots tab, ' + fam + '\'s crawlers selected (' + byFam[fam].join(', ') + '): what they may take and what they get',
        go: { tab: 'bots', fam: fam, agents: byFam[fam] } });
    });
  } else {
    items.push({ id: 'bots', text: 'AI bots tab: not checked yet on this crawl; it has the button that checks what ChatGPT, Claude, Perplexity and Meta AI get', go: { tab: 'bots' } });
  }
  if (lg) {
    items.push({ id: 'logs', text: 'Logs tab: what the verified bots really got, from the server access log: requests and refusals (429 or 403) per bot, pages Googlebot never visited, orphan URLs the bots asked for that the crawl does not have', go: { tab: 'logs' } });
    (lg.bots || []).forEach(function (b) {
      if (!b || !b.name) return;
      items.push({ id: 'logs:' + b.name, text: 'Logs tab, ' + b.name + ' selected (' + (b.who || b.purpose || 'a verified bot') + '): its verified visits, refusals and last visit' +
        (b.name === 'Googlebot' ? ', and the pages it never visited' : ''), go: { tab: 'logs', bot: b.name } });
    });
  } else {
    items.push({ id: 'logs', text: 'Logs tab: no server access log read on this crawl yet; a log file can be read there', go: { tab: 'logs' } });
  }
  items.push({ id: 'issues', text: 'All flags: every check with its count of URLs, Must fix first', go: { tab: 'issues' } });
  (App.issues || []).forEach(function (i) {
    if (!i || !i.check_id || filterChecks[i.check_id]) return;
    items.push({ id: 'issues:' + i.check_id, text: 'All flags, check ' + i.check_id + ': ' + shortTitle(i.title || checkTitle(i.check_id)), go: { tab: 'issues', issue: i.check_id } });
  });
  items.push({ id: 'tickets', text: 'Tickets tab: the work list, one ticket per check and page template, open or closed', go: { tab: 'tickets' } });
  items.push({ id: 'alerts', text: 'Alerts tab: alert events from comparing a watch crawl with the previous crawl', go: { tab: 'alerts' } });
  items.push({ id: 'compare', text: 'Compare crawlers tab: every crawl of this site side by side, with the Screaming Frog and Sitebulb imports', go: { tab: 'compare' } });
  if (!d.changes) {
    items.push({ id: 'gap:changes', text: 'Changes since an earlier crawl or since last week (lost, gained or changed titles, canonicals, H1, status, new pages): not on this crawl, it was not compared with an earlier crawl',
      go: { gap: 'this crawl was not compared with an earlier crawl, so it cannot say what changed since then; a new crawl of this site is compared with it as it runs' } });
  }
  items.push({ id: 'gap:traffic', text: 'Traffic, clicks, impressions, rankings, keywords or visitors: not in a crawl', go: { gap: 'a crawl holds what the site serves, not its traffic, rankings or visitors' } });
  items.push({ id: 'gap:write', text: 'Writing or rewriting titles, descriptions or content, or fixing pages: the box finds pages, it does not write',
    go: { gap: 'the box finds pages in the crawl, it does not write or change them; the Tickets tab holds the fixes as a work list' } });
  return items;
}

// The menu as sent: every item that is not a check, then the checks the
// question scores, highest first, while the whole stays within the budget.
function askFit(menu, question) {
  var words = askWords(question);
  var have = {};
  words.forEach(function (w) { have[w] = 1; });
  var size = function (it) { return String(it.id).length + String(it.text).length + 24; };
  var kept = [], checks = [], total = 0;
  (menu || []).forEach(function (it, i) {
    if (String(it.id).indexOf('issues:') !== 0) { kept.push(it); total += size(it); return; }
    var id = String(it.id).slice(7);
    var score = new RegExp('(^|[^A-Za-z0-9])' + id.replace(/[^A-Za-z0-9]/g, '\\$&') + '($|[^A-Za-z0-9])', 'i').test(String(question || '')) ? 100 : 0;
    var lead = 'All flags, check ' + id + ': ';
    var text = String(it.text).indexOf(lead) === 0 ? String(it.text).slice(lead.length) : String(it.text);
    (String(text).toLowerCase().match(/[\p{L}\p{N}]+/gu) || []).forEach(function (w) { if (have[askStem(w)]) score++; });
    if (score > 0) checks.push({ it: it, score: score, i: i });
  });
  checks.sort(function (a, b) { return b.score - a.score || a.i - b.i; });
  for (var c = 0; c < checks.length; c++) {
    var s = size(checks[c].it);
    if (total + s > ASK_BUDGET) break;
    total += s;
    kept.push(checks[c].it);
  }
  return kept.map(function (it) { return { id: it.id, text: it.text }; });
}

// ---- narrowing to a folder
function askSegments() {
  var d = App.data;
  if (!d) return {};
  if (d._askSegs) return d._askSegs;
  var segs = {};
  (d.pages || []).forEach(function (p) {
    var path;
    try { path = new URL(p.url).pathname; } catch (e) { path = ''; }
    path.split('/').forEach(function (s) {
      if (!s) return;
      var v = s;
      try { v = decodeURIComponent(s); } catch (e) { v = s; }
      segs[v.toLowerCase()] = 1;
    });
  });
  d._askSegs = segs;
  return segs;
}
// {search} with the folder found, {missing} with the part when none is, or {} when nothing is to narrow.
function askNarrow(part, item, urlTab) {
  if (!part) return {};
  var words = String(part).toLowerCase().split(/[^\p{L}\p{N}-]+/u).filter(function (w) { return w && ASK_PART_SKIP.indexOf(w) < 0; });
  if (!words.length) return {};
  var text = String((item && item.text) || '').toLowerCase();
  if (words.every(function (w) { return text.indexOf(w.slice(0, 4)) >= 0; })) return {};
  var cands = [words.join('-')].concat(words.slice().sort(function (a, b) { return b.length - a.length; }));
  var segs = askSegments();
  for (var i = 0; i < cands.length; i++) {
    if (cands[i].length > 2 && segs[cands[i]]) return urlTab ? { search: '/' + cands[i] + '/' } : { missing: String(part) };
  }
  return { missing: String(part) };
}

// ---- saying
function askSay(parts, style) {
  var el = $('ask-said');
  var list = (parts || []).filter(function (p) { return p !== '' && p !== null && p !== undefined; });
  if (el) {
    el.className = 'knote' + (style ? ' ask-' + style : '');
    el.innerHTML = list.map(function (p) { return '<span>' + E(p) + '</span>'; }).join(' ');
    el.title = list.join(' ');
  }
  var echo = App.askEcho;
  if (echo) {
    if (style !== 'waiting') App.askEcho = null;
    try { echo(list.slice(), style || ''); } catch (e) { /* the listener's own fault */ }
  }
}
function askWaitStop() {
  if (App.askT) clearInterval(App.askT);
  App.askT = null;
  var b = $('b-ask');
  if (b) b.disabled = false;
}

// ---- the view sentences
function askUrlSentence(item, o) {
  var t = tabOf(item.go.tab) || tab();
  var f = filtersOf(t).filter(function (x) { return x[0] === (item.go.filter || 'all'); })[0];
  var s = t.l + ', ' + (!f || f[0] === 'all' ? 'all' : f[1]);
  if (App.q) s += ', search "' + App.q + '"';
  var unit = item.go.sort ? ASK_UNITS[item.go.sort] || item.go.sort : '';
  if (unit) s += ', ' + unit + ' highest first';
  var rows = rowsOf(t);
  var filtered = (App.filter && App.filter !== 'all') || !!App.q;
  s += ': ' + countText(t, rows.length, filtered);
  if (item.go.sort && rows.length) {
    var first = sortRowsNow(rows, { k: item.go.sort, d: 'desc' })[0];
    var v = first ? first[item.go.sort] : null;
    if (first && v !== null && v !== undefined && v !== '') s += ', first ' + first.url + ' with ' + (typeof v === 'number' ? v.toLocaleString('en-US') : v) + ' ' + unit;
  }
  return s;
}
function askBotsSentence(item) {
  var bv = App.data && App.data.bot_view;
  if (!bv) return 'AI bots: not checked yet on this crawl, the button there checks it in about a minute';
  var all = bv.agents || [];
  var agents = item.go.agents ? all.filter(function (a) { return item.go.agents.indexOf(a.name) >= 0; }) : all;
  var s = 'AI Bots' + (item.go.fam ? ', ' + item.go.fam + '\'s crawlers' : '') + ', checked ' + (bv.checked_on || '') + ': ';
  var sampled = agents.length ? Number(agents[0].sampled) || 0 : 0;
  var full = agents.length > 1 && agents.every(function (a) { return Number(a.sampled) === sampled && Number(a.gets_page) === sampled; });
  if (full) s += (item.go.fam ? agents.map(function (a) { return a.name; }).join(', ') + ' each get' : 'all ' + agents.length + ' agents get') + ' the page on ' + sampled + ' of ' + sampled + ' sampled pages';
  else s += agents.map(function (a) { return a.name + ' full page served on ' + (Number(a.gets_page) || 0) + ' of ' + (Number(a.sampled) || 0) + ' sampled pages'; }).join(', ');
  var known = agents.filter(function (a) { return a.robots_allowed !== undefined && a.robots_allowed !== null; });
  if (agents.length && known.length === agents.length && known.every(function (a) { return a.robots_allowed === known[0].robots_allowed && a.robots_of === known[0].robots_of; })) {
    s += ', and robots.txt allows ' + (agents.length > 1 ? 'each of them' : 'it') + ' on ' + known[0].robots_allowed + ' of ' + known[0].robots_of + ' HTML pages';
  }
  return s;
}
function askLogsSentence(item) {
  var lg = App.data && App.data.logs;
  if (!lg) return 'Logs: no server log read on this crawl yet, a log file can be read there';
  var bots = lg.bots || [];
  var share = function (x, of) { return (Number(x) || 0) + ' / ' + (Number(of) || 0) + ' (' + (pct(x || 0, of) || '0%') + ')'; };
  if (item.go.bot) {
    var b = bots.filter(function (x) { return x.name === item.go.bot; })[0] || { name: item.go.bot };
    var last = Number(b.last_ts) ? K.dt(b.last_ts) : b.last_visit || 'none';
    var s = 'Logs, ' + b.name + ': ' + (Number(b.verified) || 0) + ' verified requests, blocked on ' + share(b.refused, b.verified) + ', last visit ' + last;
    var nv = lg.never_visited || {};
    if (b.name === 'Googlebot') s += '; it never visited ' + share(nv.count, nv.of) + ' HTML pages with status 200 in the log window';
    return s;
  }
  var w = lg.window || {};
  var blocked = bots.filter(function (x) { return Number(x.refused) > 0; });
  return 'Logs, ' + (Number(w.first_ts) ? K.day(w.first_ts) : w.first || '') + ' to ' + (Number(w.last_ts) ? K.day(w.last_ts) : w.last || '') + ': ' + (blocked.length ? blocked.map(function (x) { return x.name + ' blocked on ' + share(x.refused, x.verified) + ' verified requests'; }).join(', ') +
    (blocked.length < bots.length ? ', every other bot on 0' : '') : 'no verified bot was blocked');
}
function askViewSentence(item) {
  var g = item.go || {};
  if (g.tab === 'issues' && g.issue) {
    var is = (App.issues || []).filter(function (i) { return i.check_id === g.issue; })[0] || {};
    return 'All flags, ' + shortTitle(is.title || checkTitle(g.issue)) + ': ' + (Number(is.count) || 0) + ' of ' + K.count(is.judged || 0, 'URL') + ' checked';
  }
  if (g.tab === 'issues') {
    var list = (App.issues || []).filter(function (i) { return !i.guess; });
    var flagged = list.filter(function (i) { return i.count > 0; }).length;
    return 'All flags: ' + flagged + ' of ' + K.count(list.length, 'check') + ' with flags, Must fix first';
  }
  if (g.tab === 'bots') return askBotsSentence(item);
  if (g.tab === 'logs') return askLogsSentence(item);
  if (g.tab === 'tickets') {
    var tk = (App.data && App.data.tickets) || [];
    return 'Tickets: ' + openTickets(App.data).length + ' open of ' + tk.length;
  }
  if (g.tab === 'alerts') {
    var al = (App.data && App.data.alerts) || [];
    return al.length ? 'Alerts: ' + al.length + ' alert events on this crawl' : 'Alerts: no alert events on this crawl, they come from comparing a watch crawl with the previous crawl';
  }
  if (g.tab === 'compare') {
    var at = hostOfRun(App.run);
    var site = at ? App.sites.filter(function (s) { return s.host === at.host; })[0] : null;
    return 'Compare crawlers: the ' + ((site && site.crawls) || []).length + ' crawls of this site side by side';
  }
  return askUrlSentence(item);
}

// ---- applying a picked item
function askApply(item, answer) {
  var out = { missing: '' };
  if (App.view && App.view !== 'technical') {
    App.view = 'technical';
    try { window.localStorage.setItem('vekra-view', 'technical'); } catch (e) { /* this page only */ }
  }
  if (!item || item.go.gap) return out;
  var g = item.go;
  var urlTab = !!(tabOf(g.tab) && tabOf(g.tab).rows);
  App.tab = g.tab;
  App.filter = g.filter || 'all';
  App.issue = g.issue || null;
  App.sel = null;
  var nar = askNarrow(answer && answer.part, item, urlTab);
  if (nar.missing) out.missing = nar.missing;
  App.q = nar.search || '';
  var q = $('q');
  if (q) q.value = App.q;
  if (urlTab && g.sort) {
    App.sort = App.sort || {};
    App.sort['urls:' + g.tab + ':url'] = { k: g.sort, d: 'desc' };
  }
  if (typeof toTechnical === 'function') toTechnical(g.tab, { issue: g.issue, filter: App.filter, q: App.q });
  else drawAll();
  var d = App.data || {};
  if (g.agents && g.agents.length) {
    var a = ((d.bot_view || {}).agents || []).filter(function (x) { return x.name === g.agents[0]; })[0];
    if (a) App.sel = { kind: 'agent', key: a.name, row: a };
  } else if (g.bot) {
    var b = ((d.logs || {}).bots || []).filter(function (x) { return x.name === g.bot; })[0];
    if (b) App.sel = { kind: 'logbot', key: b.name, row: b };
  }
  if (App.sel) { try { drawDetail(); } catch (e) { /* the pane redraws with the next screen */ } }
  return out;
}
function askSentence(question, item, answer, applied) {
  if (!item) return 'I could not answer "' + question + '": nothing in the tabs and filters of this crawl shows it.';
  if (item.go.gap) return 'I could not do that: ' + item.go.gap + '.';
  var s = askViewSentence(item);
  if (applied.missing) {
    var urlTab = !!(tabOf(item.go.tab) && tabOf(item.go.tab).rows);
    s += '; I could not narrow it to "' + applied.missing + '", ' + (urlTab ? 'no folder of this crawl has that name and the window has no filter for a kind of page' : 'this tab cannot be narrowed');
  }
  var act = askAction(question);
  if (act) s += '; I could not ' + act + ' anything: the box finds URLs in the crawl, it does not change them';
  if (typeof answer.sure === 'number' && answer.sure < ASK_SURE) s = 'I could not be sure what you meant, so this is my best guess: ' + s;
  return s + '.';
}
// A one-bot or one-family pick for a question that names none of them becomes the tab's general item.
function askWiden(item, question, menu) {
  if (!item || !item.go) return item;
  var names = [];
  if (item.go.bot) names = [item.go.bot].concat(String(item.go.bot).split('-'));
  else if (item.go.fam) names = [item.go.fam].concat(item.go.agents || []);
  else return item;
  if (names.some(function (nm) { return nm && askNames(question, nm); })) return item;
  var general = item.go.bot ? 'logs' : 'bots';
  return menu.filter(function (x) { return x.id === general; })[0] || item;
}
function askParse(text) {
  var a;
  try { a = typeof text === 'string' ? JSON.parse(text) : text; } catch (e) { return { error: lastLine(text), code: '' }; }
  return a && typeof a === 'object' ? a : { error: 'the AI model gave no answer', code: '' };
}
function askFailure(err) {
  var line = lastLine(err);
  return { error: line, code: /not available in vekra online|only in the desktop app|not_online/i.test(line) ? 'online' : '' };
}

// ---- asking
function askNow(given) {
  var box = $('ask');
  var question = String(given !== undefined && given !== null ? given : box ? box.value : '').trim();
  if (!question) return Promise.resolve(null);
  // The palette's list would cover what the box says.
  var pal = $('palette');
  if (pal) { pal.hidden = true; pal.innerHTML = ''; }
  if (box) box.setAttribute('aria-expanded', 'false');
  if (App.live) { askSay(['Ask when the crawl has ended: the answers come from a stored crawl.'], ''); return Promise.resolve(null); }
  if (!App.data) { askSay(['Choose a crawl first.'], ''); return Promise.resolve(null); }
  var menu = askMenu();
  var run = App.run;
  var seq = App.askSeq = (App.askSeq || 0) + 1;
  var began = Date.now();
  var btn = $('b-ask');
  if (btn) btn.disabled = true;
  if (App.askT) clearInterval(App.askT);
  var tick = function () {
    var s = Math.round((Date.now() - began) / 1000);
    if (s >= ASK_GIVEUP) {
      askWaitStop();
      askSay(['No answer from the AI model after ' + s + ' s.', 'Check that Ollama is running, or your own AI key, then ask again.'], 'failure');
      return;
    }
    if (s >= ASK_LATE) askSay(['Still waiting for the AI model (' + s + ' s).', 'It may be loading or busy: the answer, or the reason, comes here.'], 'waiting');
    else askSay(['Asking the AI model (' + s + ' s).', 'The first question loads it, which can take a minute.'], 'waiting');
  };
  tick();
  App.askT = setInterval(tick, 1000);
  var fitted = askFit(menu, question);
  var asked = engine && engine.ask ? engine.ask(question, fitted) : Promise.reject('the desktop program is not available');
  return Promise.resolve(asked).then(askParse, askFailure).then(function (answer) {
    if (seq !== App.askSeq) return null;
    askWaitStop();
    if (App.run !== run) { askSay([], ''); return null; }
    var ms = Date.now() - began;
    if (answer.error) {
      var said = ASK_CODES[answer.code] ? ['I could not ask:', ASK_CODES[answer.code][0], ASK_CODES[answer.code][1]]
        : ['I could not ask: ' + String(answer.error).replace(/\.\s*$/, '') + '.'];
      askSay(said, 'failure');
      App.lastAsk = { question: question, answer: answer, sentence: said.join(' '), item: null, ms: ms, menu: fitted.length };
      return answer;
    }
    var item = answer.pick && answer.pick !== 'none' ? menu.filter(function (x) { return x.id === answer.pick; })[0] || null : null;
    var wide = askWiden(item, question, menu);
    if (wide !== item) { answer = Object.assign({}, answer); delete answer.sure; item = wide; }
    var applied = askApply(item, answer);
    var sentence = askSentence(question, item, answer, applied);
    askSay([sentence], '');
    App.lastAsk = { question: question, answer: answer, sentence: sentence, item: item ? item.id : 'none', ms: ms, tab: App.tab, filter: App.filter, search: App.q,
      sort: item && item.go.sort ? item.go.sort : '', check: App.issue || '', selected: App.sel ? App.sel.key : '', menu: fitted.length };
    return answer;
  });
}
function askWarmUp() {
  if (!App.data || !App.run || App.live) return;
  App.warm = App.warm || {};
  if (App.warm[App.run]) return;
  App.warm[App.run] = true;
  if (!engine || !engine.askWarm) return;
  var began = Date.now();
  App.warming = App.run;
  Promise.resolve(engine.askWarm(askFit(askMenu(), ''))).then(function (text) {
    App.warmed = { run: App.warming, answer: askParse(text), ms: Date.now() - began };
  }, function (err) {
    App.warmed = { run: App.warming, error: lastLine(err), ms: Date.now() - began };
  });
}
function VekraAsk(question, echo) {
  App.askEcho = typeof echo === 'function' ? echo : null;
  return askNow(question);
}
K.provide('VekraAsk', VekraAsk);

(function wireAsk() {
  if (typeof document === 'undefined' || !document.getElementById) return;
  var box = $('ask'), btn = $('b-ask');
  if (btn) {
    btn.hidden = false;
    btn.addEventListener('click', function () { App.askEcho = null; askNow(); });
  }
  if (box) {
    box.addEventListener('focus', askWarmUp);
    // The palette (a later script) lists its finds and takes Enter on the box
    // itself; the box asks when Enter bubbles up untaken.
    document.addEventListener('keydown', function (ev) {
      if (ev.target !== box || ev.key !== 'Enter' || ev.defaultPrevented || ev.isComposing) return;
      ev.preventDefault();
      App.askEcho = null;
      askNow();
    });
  }
})();
