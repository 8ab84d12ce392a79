'use strict';
// The core of the page: the one state object App, the small helpers every
// later script uses by name, the page-wide handlers no screen owns, and the
// boot task that reads the crawl catalogue and draws the first screen.
// The rest of the core follows in three scripts, in this order: crawl-data.js
// (the catalogue, one crawl's data, the grid and the Flags view), inspector.js
// (the detail pane, AI Bots and the Server Log) and crawl-flow.js (live
// crawls, the job runner, the status bar, starting and importing crawls, the
// Crawl menu); crawl-flow.js runs boot() once all three are in.
// Replaceable operations: shell.js replaces drawAll with its section
// dispatcher. drawGrid, drawRecrawl and loadCrawl are globals a later script
// may wrap the same way; none does today. Every call in the core goes through
// the global binding, so it reaches the newest form.

var App = (function () {
  var dock = 'right';
  try { dock = window.localStorage.getItem('vekra-inspector-dock') === 'bottom' ? 'bottom' : 'right'; } catch (e) { dock = 'right'; }
  var a = {
    sites: [], run: null, data: null, tab: 'hints', filter: 'all', q: '', sort: {}, sel: null, dtab: 'details',
    busy: false, lastJob: null, log: [], pageCache: {}, lives: [], browse: false, dock: dock, dstack: [],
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
  if (typeof engine !== 'undefined' && engine && engine.store) engine.store('companion', 'send').catch(function () { /* ignored */ });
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
  btn.setAttribute('aria-expanded', String(!folded));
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
        fb.setAttribute('aria-expanded', String(!folded));
        try { window.localStorage.setItem('vekra-fold-' + fb.getAttribute('data-kfold'), folded ? '0' : '1'); } catch (e) { /* this page only */ }
      }
      return;
    }
    if (ev.defaultPrevented) return;
    var doc = t.closest('a[data-doc]');
    if (doc) {
      ev.preventDefault();
      if (doc.hasAttribute('data-check')) glossaryOpened(doc.getAttribute('data-check'));
      if (typeof engine !== 'undefined') engine.openUrl(doc.getAttribute('data-doc')).catch(function () { /* ignored */ });
      return;
    }
    var web = t.closest('#dview a[href]');
    if (web && /^https?:\/\//i.test(web.getAttribute('href'))) {
      ev.preventDefault();
      if (typeof engine !== 'undefined') engine.openUrl(web.getAttribute('href')).catch(function () { /* ignored */ });
      return;
    }
    if (t.closest('[data-retry]')) {
      var again = App.loadError && App.loadError.run;
      if (again && typeof loadCrawl === 'function') loadCrawl(again);
      else loadSites().then(function () { drawAll(); });
    }
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    var p = $('panel');
    if (p && !p.hidden) { p.hidden = true; return; }
    var nm = $('nm');
    if (nm && nm.classList.contains('on')) nm.classList.remove('on');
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
  function newCrawlSheet() { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({}); else if (typeof newCrawl === 'function') newCrawl(); else { var nm = $('nm'); if (nm) nm.classList.add('on'); } }
  on('nc-x', function () { var nm = $('nm'); if (nm) nm.classList.remove('on'); });
  document.addEventListener('click', function (ev) {
    var f = ev.target.closest && ev.target.closest('[data-first]');
    if (!f) return;
    // The first-run screen's New Crawl… opens the wizard, as the toolbar's does (the start row's sheet without it).
    if (f.getAttribute('data-first') === 'new') newCrawlSheet();
    else importPanel();
  });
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
    else if (k === 'n' && !ev.shiftKey) { ev.preventDefault(); newCrawlSheet(); }
  });

  var shell = window.__VEKRA__;
  if (shell && shell.app && shell.app.getVersion) {
    Promise.resolve().then(function () { return shell.app.getVersion(); }).then(function (v) { VEKRA_VERSION = v ? String(v) : ''; }, function () { /* unknown */ });
  }
})();

// ---- the boot task, run by crawl-flow.js once the core's scripts are in
function boot() {
  if (typeof document === 'undefined') return;
  drawAll();
  var first = true;
  loadSites().then(function () {
    App.section = 'home';
    try { window.localStorage.setItem('vekra-section', 'home'); } catch (e) { /* this page only */ }
    drawAll();
    if (K.mod('VekraHome') && VekraHome.draw) VekraHome.draw();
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
