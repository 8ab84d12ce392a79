'use strict';
// The toolbar's Export button, the sidebar's Help menu (VekraHelp: its keys,
// also sent by the shell's menu, the shortcuts and the bug mail) and its
// Vekra Go button. An export whose engine word is not in this build yet is
// shown disabled with that reason.
(function () {
  if (typeof document === 'undefined' || !document.getElementById) return;
  function $(id) { return document.getElementById(id); }
  var LATER = 'Not in this build yet';
  function has(name, fn) { var o = K.mod(name); return !!o && typeof o[fn || 'open'] === 'function'; }

  // ---- Export: the all-flags workbook of the open crawl
  function baseOf(file) { var s = String(file || ''); return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1); }
  function workbook() {
    var run = App.run;
    if (!run || !engine.store) return;
    K.toast('Writing the All Flags workbook…', 60000);
    engine.store('xlsx', 'make', run, '').then(function (ans) {
      var file = ans && ans.file;
      if (!file) { K.toast('The workbook was not written: the engine gave no file.', 8000, null, 'bad'); return; }
      K.toast('Saved "' + baseOf(file) + '".', 9000, engine.reveal ? { label: 'Show in Folder', fn: function () { engine.reveal(file).catch(function () { /* the folder stays closed */ }); } } : null);
    }, function (err) { K.toast('The workbook was not written: ' + lastLine(err), 9000, null, 'bad'); });
  }
  function exportItems() {
    var items = [{ l: 'All Flags Workbook', d: 'Excel: every flag of this crawl, in the Downloads folder', fn: workbook }];
    // The export panel holds the branded report with every other export of the crawl.
    var X = K.mod('VekraExport');
    if (X) items.push({ l: 'Audit Report (PDF)', d: 'The branded report and every other export of this crawl', fn: function () { X.open(); } });
    else items.push({ l: 'Audit Report (PDF)', off: LATER });
    return items;
  }
  var ex = $('b-export');
  if (ex) ex.addEventListener('click', function () {
    if (ex.disabled) return;
    if ($('kmenu')) { K.closeMenu(); return; }
    K.menu(ex, '', exportItems());
  });

  // ---- Vekra Go opens its section of the Settings sheet
  var go = $('b-companion');
  function goReady() {
    if (!go) return;
    var ok = has('VekraSettings');
    go.disabled = !ok;
    go.title = ok ? 'The spider in the Mac\'s menu bar: alerts, Check now, your phone' : 'Vekra Go: ' + LATER.toLowerCase();
  }
  if (go) {
    go.addEventListener('click', function () { if (has('VekraSettings')) VekraSettings.open('companion'); });
    // The Settings sheet's script comes after this one.
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', goReady); else goReady();
  }
})();

var VekraHelp = K.provide('VekraHelp', (function () {
  // The Help menu, its keys (also sent by the shell's menu as vekra-menu), the shortcuts and the bug mail.
  var page = typeof document !== 'undefined' && !!document.getElementById;
  function $(id) { return page ? document.getElementById(id) : null; }
  var help = $('b-help'), menu = $('helpmenu');
  function version() {
    var v = $('st-ver');
    var t = v && v.textContent ? v.textContent.trim().replace(/^v/, '') : '';
    return t || (VEKRA_VERSION ? String(VEKRA_VERSION) : '');
  }
  function openWeb(path) {
    if (!engine.openUrl) return;
    engine.openUrl(String(K.SITE || '').replace(/\/+$/, '') + path).catch(function (err) { K.toast(lastLine(err), 6000); });
  }
  function systemName() { var os = K.mod('VekraOS'); return os === 'windows' ? 'Windows' : os === 'linux' ? 'Linux' : 'macOS'; }
  function bug() {
    var v = version(), name = 'Vekra SEO Platform' + (v ? ' ' + v : '');
    var job = App && App.lastJob;
    var body = ['What happened:', '', '', 'What I expected:', '', '', '---', name + ', ' + systemName()];
    if (job && job.ok === false && job.error) body.push('Last error: ' + lastLine(job.error));
    var url = 'mailto:' + K.SUPPORT_MAIL + '?subject=' + encodeURIComponent(name + ': bug report') + '&body=' + encodeURIComponent(body.join('\n'));
    if (engine.openUrl) engine.openUrl(url).catch(function () { K.toast('No mail app opened. Write to ' + K.SUPPORT_MAIL + '.', 8000); });
  }
  var SHORTCUTS = [['⌘N', 'New Crawl'], ['⌘K', 'Search Properties'], ['⌘,', 'Settings'], ['⌘[', 'Back'], ['⇧⌘P', 'Presentation Mode'], ['⌘+ / ⌘−', 'Larger or Smaller Text'],
    ['Esc', 'Close the Sheet or Menu in Front']];
  function shortcuts() {
    K.dialog({ title: 'Keyboard Shortcuts', body: '<table class="kshort">' + SHORTCUTS.map(function (x) { return '<tr><td><kbd>' + K.esc(x[0]) + '</kbd></td><td>' + K.esc(x[1]) + '</td></tr>'; }).join('') + '</table>',
      actions: '<button type="button" class="btn go" data-kclose>Close</button>' });
  }
  function call(name, fn, arg) { var o = K.mod(name); if (o && typeof o[fn] === 'function') { o[fn](arg); return true; } return false; }
  function settings(section) { if (!call('VekraSettings', 'open', section) && !section && K.mod('VekraDesign')) VekraDesign.open(); }
  var ACTS = {
    videos: function () { call('VekraVideos', 'open'); },
    'crawl-saveall': function () { call('VekraSaved', 'saveAll'); },
    'crawl-resumesaved': function () { call('VekraSaved', 'resumeAll'); },
    settings: function () { settings(); },
    companion: function () { settings('companion'); },
    bug: bug,
    problem: function () { call('VekraProblem', 'open', App && App.run); },
    shortcuts: shortcuts,
    updates: function () { call('VekraUpdate', 'check'); },
    download: function () { call('VekraUpdate', 'download'); },
    whatsnew: function () { call('VekraUpdate', 'whatsNew'); },
    checks: function () { openWeb('/checks'); },
    help: function () { openWeb('/help'); },
  };
  ACTS.glossary = ACTS.faq = ACTS.help;
  function act(key) {
    var k = String(key || '').replace(/^vekra-/, '').replace(/^help-/, '');
    if (k === 'updates2') k = 'updates';
    // An item chosen in the menu: the focus goes to the Help button first, so a dialog the item
    // opens gives it back there.
    var inMenu = menu && !menu.hidden && menu.contains(document.activeElement);
    helpShow(false);
    if (inMenu && help) help.focus();
    if (ACTS[k]) ACTS[k]();
  }
  function helpShow(on) {
    if (!menu || !help) return;
    if (on) {
      var ver = $('help-ver'), v = version();
      if (ver) ver.textContent = 'Vekra SEO Platform' + (v ? ', version ' + v : '');
    }
    menu.hidden = !on;
    help.setAttribute('aria-expanded', String(!!on));
    if (on) { var first = menu.querySelector('[data-help]:not(:disabled)'); if (first) first.focus(); }
  }
  if (help && menu) {
    help.setAttribute('aria-expanded', 'false');
    help.addEventListener('click', function () { helpShow(menu.hidden); });
    menu.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-help]');
      if (!b || b.disabled) return;
      act(b.getAttribute('data-help'));
    });
    document.addEventListener('click', function (ev) { if (!menu.hidden && !menu.contains(ev.target) && !help.contains(ev.target)) helpShow(false); });
    document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape' && !menu.hidden) { helpShow(false); help.focus(); } });
    // Tab or Shift+Tab out of the menu and its button closes it: it never stays open over the part
    // the focus went to (by way of the button too). Asked once the focus has moved, so a focus
    // event without the element it goes to counts as well.
    var left = function () {
      setTimeout(function () {
        var a = document.activeElement;
        if (!menu.hidden && a && a !== document.body && !menu.contains(a) && a !== help) helpShow(false);
      }, 0);
    };
    menu.addEventListener('focusout', left);
    help.addEventListener('focusout', left);
  }
  var shell = page && typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (shell && shell.listen) {
    try { Promise.resolve(shell.listen('vekra-menu', function (ev) { act(ev && ev.payload); })).catch(function () { /* no menu events */ }); } catch (e) { /* no menu events */ }
  }
  return { act: act, bug: bug, shortcuts: shortcuts, close: function () { helpShow(false); } };

})());
