'use strict';
// The toolbar's Export button, the sidebar's Help menu and its Vekra Go
// button. Each does what this build can do, and an item whose screen or
// engine word is not in this build yet is shown disabled with that reason.
(function () {
  if (typeof document === 'undefined' || !document.getElementById) return;
  function $(id) { return document.getElementById(id); }
  var LATER = 'Not in this build yet';
  function has(name, fn) { var o = K.mod(name); return !!o && typeof o[fn || 'open'] === 'function'; }

  // ---- Export: the all-flags workbook of the open crawl
  function baseOf(file) { var s = String(file || ''); return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1); }
  function workbook() {
    var run = App.run;
    if (!run || typeof engine === 'undefined' || !engine.store) return;
    K.toast('Writing the All Flags workbook…', 60000);
    engine.store('xlsx', 'make', run, '').then(function (ans) {
      var file = ans && ans.file;
      if (!file) { K.toast('The workbook was not written: the engine gave no file.', 8000, null, 'bad'); return; }
      K.toast('Saved "' + baseOf(file) + '".', 9000, engine.reveal ? { label: 'Show in Folder', fn: function () { engine.reveal(file).catch(function () { /* the folder stays closed */ }); } } : null);
    }, function (err) { K.toast('The workbook was not written: ' + lastLine(err), 9000, null, 'bad'); });
  }
  function exportItems() {
    var items = [{ l: 'All Flags Workbook', d: 'Excel: every flag of this crawl, in the Downloads folder', fn: workbook }];
    items.push({ l: 'Audit Report (PDF)', off: LATER });
    items.push({ l: 'Exports of Every Crawl', off: LATER });
    return items;
  }
  var ex = $('b-export');
  if (ex) ex.addEventListener('click', function () {
    if (ex.disabled || typeof K === 'undefined') return;
    if ($('kmenu')) { K.closeMenu(); return; }
    K.menu(ex, '', exportItems());
  });

  // ---- Help
  var help = $('b-help'), menu = $('helpmenu');
  // What each item opens when its script is in the page.
  var HELP = {
    checks: function () { return K.SITE ? K.SITE + '/checks' : ''; },
    help: function () { return K.SITE ? K.SITE + '/help' : ''; },
  };
  function helpReady() {
    if (!menu) return;
    var bs = menu.querySelectorAll('[data-help]');
    for (var i = 0; i < bs.length; i++) {
      var key = bs[i].getAttribute('data-help');
      var ok = !!HELP[key] && typeof engine !== 'undefined' && !!engine.openUrl;
      bs[i].disabled = !ok;
      if (ok) bs[i].removeAttribute('title'); else bs[i].title = LATER;
    }
    var ver = $('help-ver');
    if (ver) ver.textContent = typeof VEKRA_VERSION !== 'undefined' && VEKRA_VERSION ? 'Vekra ' + VEKRA_VERSION : '';
  }
  function helpShow(on) {
    if (!menu || !help) return;
    if (on) helpReady();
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
      var url = HELP[b.getAttribute('data-help')]();
      helpShow(false);
      if (url) engine.openUrl(url).catch(function (err) { K.toast(lastLine(err), 6000); });
    });
    document.addEventListener('click', function (ev) { if (!menu.hidden && !menu.contains(ev.target) && !help.contains(ev.target)) helpShow(false); });
    document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape' && !menu.hidden) { helpShow(false); help.focus(); } });
  }

  // ---- Vekra Go opens its section of the Settings sheet
  var go = $('b-companion');
  function goReady() {
    if (!go) return;
    var ok = has('VekraSettings');
    go.disabled = !ok;
    go.title = ok ? 'Your crawls on your phone' : 'Vekra Go: ' + LATER.toLowerCase();
  }
  if (go) {
    go.addEventListener('click', function () { if (has('VekraSettings')) VekraSettings.open('companion'); });
    // The Settings sheet's script comes after this one.
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', goReady); else goReady();
  }
})();
