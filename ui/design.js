'use strict';
// The user's look: the chosen look, mode and accent turned into design tokens
// on the root element, the Appearance sheet, density, text size and the
// version in the status bar.

var VekraDesign = (function () {
  var TH = K.mod('VekraThemes') || null;
  if (!TH) return undefined;
  var ZOOMS = [0.8, 0.9, 1, 1.1, 1.2, 1.35, 1.5];
  var state = TH.load();
  var kept = null; // the saved state when the sheet opened, for Undo

  function mix(color, pct, other) { return 'color-mix(in srgb, ' + color + ' ' + pct + '%, ' + other + ')'; }
  function tokens(s, dark) {
    s = TH.clean(s);
    if (dark === undefined) dark = s.mode === 'dark' ? true : s.mode === 'light' ? false : TH.isDark(s);
    var r = TH.resolve(s, dark), f = r.values.frame, c = r.values.content;
    var look = TH.T[r.look] || TH.T.vekra;
    var st = dark ? TH.STATE.dark : TH.STATE.light;
    var sq = !!look.square;
    return {
      '--frame': f.frame, '--frame2': f.frame2 || f.frame, '--wall': f.wall || f.frame,
      '--frame-fg': f.fg, '--frame-muted': f.muted, '--frame-line': f.line,
      '--mint': f.go, '--mint-fg': f.gofg,
      '--navsel': mix(f.go, 24, 'transparent'),
      '--url': f.url, '--urlfg': f.urlfg || f.fg, '--urlline': f.urlline,
      '--bg': c.bg, '--panel': c.panel, '--solid': c.solid || c.panel, '--raised': c.panel2,
      '--fg': c.fg, '--muted': c.muted, '--line': c.line, '--line-soft': c['line-soft'], '--track': c.track, '--hover': c.hover,
      '--sel': mix(f.go, 18, c.panel),
      '--accent': c.chart, '--accent2': c.chart,
      '--qty': mix(c.fg, dark ? 55 : 42, 'transparent'),
      '--accent-fg': dark ? '#0B0B12' : '#FFFFFF',
      '--link': f.go,
      '--bad': st.fail, '--fixbg': st.failbg, '--fixfg': st.failfg,
      '--warn': st.review, '--revbg': st.reviewbg, '--revfg': st.reviewfg,
      '--ok': st.ok, '--okbg': st.okbg, '--okfg': st.okfg,
      '--font': look.font, '--font-head': look.font, '--font-num': look.font,
      '--radius': sq ? '0px' : (look.radius + 6) + 'px',
      '--radius-small': sq ? '0px' : Math.max(4, look.radius - 4) + 'px',
      '--shadow': sq ? 'none' : dark ? '0 1px 0 rgba(255,255,255,.03) inset,0 8px 24px rgba(0,0,0,.35)' : '0 1px 2px rgba(28,22,69,.04),0 2px 8px rgba(28,22,69,.05)',
    };
  }
  function density() { try { return window.localStorage.getItem('vekra-density') === 'compact' ? 'compact' : 'comfortable'; } catch (e) { return 'comfortable'; } }
  function apply() {
    if (typeof document === 'undefined') return;
    var root = document.documentElement;
    var dark = TH.isDark(state);
    var map = tokens(state, dark);
    for (var k in map) if (Object.prototype.hasOwnProperty.call(map, k)) root.style.setProperty(k, map[k]);
    root.setAttribute('data-theme', dark ? 'dark' : 'light');
    root.setAttribute('data-look', state.theme);
    if (TH.T[state.theme] && TH.T[state.theme].glass) root.setAttribute('data-glass', '1'); else root.removeAttribute('data-glass');
    root.setAttribute('data-density', density());
    root.style.colorScheme = dark ? 'dark' : 'light';
    postViewer(map, dark);
  }
  function postViewer(map, dark) {
    var v = document.getElementById('viewer');
    if (v && v.contentWindow) { try { v.contentWindow.postMessage({ vekraSkin: 'standard', vekraTokens: map, dark: dark }, '*'); } catch (e) { /* frame gone */ } }
  }
  function set(fields) {
    fields = fields || {};
    if (Object.prototype.hasOwnProperty.call(fields, 'density')) {
      try { window.localStorage.setItem('vekra-density', fields.density === 'compact' ? 'compact' : 'comfortable'); } catch (e) { /* this page only */ }
    }
    var next = { theme: state.theme, mode: state.mode, accent: state.accent };
    ['theme', 'mode', 'accent'].forEach(function (k) { if (fields[k] !== undefined) next[k] = fields[k]; });
    state = TH.clean(next);
    TH.save(state);
    apply();
    if (sheetOpen()) draw();
  }
  function accents() {
    var r = TH.resolve({ theme: state.theme, mode: state.mode, accent: 'theme' });
    var own = r.values.frame.go;
    var out = [['theme', own]];
    Object.keys(TH.ACCENTS).forEach(function (k) {
      var col = TH.ACCENTS[k][r.dark ? 1 : 0];
      if (col.toLowerCase() !== String(own).toLowerCase()) out.push([k, col]);
    });
    return out;
  }
  function looks() {
    var mine = TH.thisComputer();
    return TH.ORDER.map(function (k) { return [k, TH.T[k].name + (k === mine ? ' (this Mac)' : '')]; });
  }

  // ---- the Appearance sheet
  function esc(s) { return K.esc(s); }
  function sheetOpen() { if (typeof document === 'undefined') return false; var dm = document.getElementById('dm'); return !!(dm && dm.classList.contains('on') && dm.getAttribute('data-sheet') === 'appearance'); }
  function same(a, b) { return a && b && a.theme === b.theme && a.mode === b.mode && a.accent === b.accent; }
  function preview(key, dark) {
    var r = TH.resolve({ theme: key, mode: dark ? 'dark' : 'light', accent: 'theme' }, dark);
    var f = r.values.frame, c = r.values.content;
    var fail = dark ? '#E8506E' : '#B4233F', rev = dark ? '#FFD27A' : '#E9A93B';
    return '<svg class="dz-prev" viewBox="0 0 120 72" aria-hidden="true"><rect width="120" height="72" fill="' + esc(c.bg) + '"/>' +
      '<rect width="120" height="12" fill="' + esc(f.frame) + '"/><rect x="6" y="4" width="20" height="4" rx="2" fill="' + esc(f.fg) + '"/><rect x="100" y="3" width="14" height="6" rx="3" fill="' + esc(f.go) + '"/>' +
      '<rect x="6" y="18" width="52" height="46" rx="4" fill="' + esc(c.panel) + '" stroke="' + esc(c.line) + '"/><rect x="62" y="18" width="52" height="46" rx="4" fill="' + esc(c.panel) + '" stroke="' + esc(c.line) + '"/>' +
      '<rect x="12" y="26" width="30" height="5" rx="2" fill="' + fail + '"/><rect x="12" y="36" width="40" height="4" rx="2" fill="' + esc(c.line) + '"/><rect x="12" y="44" width="34" height="4" rx="2" fill="' + esc(c.line) + '"/>' +
      '<rect x="68" y="26" width="24" height="5" rx="2" fill="' + rev + '"/><rect x="68" y="36" width="40" height="4" rx="2" fill="' + esc(c.line) + '"/><rect x="68" y="50" width="22" height="8" rx="3" fill="' + esc(f.go) + '"/></svg>';
  }
  function draw() {
    var box = document.getElementById('sheet');
    if (!box) return;
    var dark = TH.isDark(state), mine = TH.thisComputer();
    var modes = [['light', 'Light'], ['dark', 'Dark'], ['system', 'System']];
    var h = '<div class="ksheethead"><div class="ksh-t"><h2>Appearance</h2></div>' +
      (kept && !same(kept, state) ? '<button type="button" class="btn" data-dz-undo>Undo</button>' : '') +
      '<button type="button" class="btn" data-dz-close>Close</button></div>';
    h += '<h3>Light or Dark</h3><div class="seg ssmode" role="group">' + modes.map(function (m) {
      return '<button type="button" data-dz-mode="' + m[0] + '"' + (state.mode === m[0] ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + m[1] + '</button>';
    }).join('') + '</div>';
    h += '<h3>Accent Color</h3><div class="dz-accents">' + accents().map(function (a) {
      return '<button type="button" class="dz-sw' + (state.accent === a[0] ? ' on' : '') + '" data-dz-accent="' + esc(a[0]) + '" title="' + esc(a[0] === 'theme' ? "The look's own color" : a[0]) + '" style="background:' + esc(a[1]) + '"></button>';
    }).join('') + '</div>';
    h += '<h3>Look</h3><div class="dz-looks">' + TH.ORDER.map(function (k) {
      return '<button type="button" class="dz-look' + (state.theme === k ? ' on' : '') + '" data-dz-look="' + k + '">' + preview(k, dark) +
        '<span class="dz-name">' + esc(TH.T[k].name) + '</span>' + (k === mine ? '<span class="ktag">This Mac</span>' : '') + '</button>';
    }).join('') + '</div>';
    box.innerHTML = h;
  }
  function close() {
    var dm = document.getElementById('dm');
    if (!dm) return;
    dm.classList.remove('on');
    dm.removeAttribute('data-sheet');
  }
  function open() {
    var dm = document.getElementById('dm');
    if (!dm) return;
    kept = TH.load();
    dm.setAttribute('data-sheet', 'appearance');
    dm.classList.add('on');
    draw();
    K.modal.open(dm, { close: close });
  }
  function wireSheet() {
    var dm = document.getElementById('dm');
    if (!dm || dm._dz) return;
    dm._dz = 1;
    dm.addEventListener('click', function (ev) {
      if (dm.getAttribute('data-sheet') !== 'appearance') return;
      var b = ev.target.closest('button');
      if (!b) return;
      if (b.hasAttribute('data-dz-close')) close();
      else if (b.hasAttribute('data-dz-undo')) { var k = kept; set({ theme: k.theme, mode: k.mode, accent: k.accent }); }
      else if (b.hasAttribute('data-dz-mode')) set({ mode: b.getAttribute('data-dz-mode') });
      else if (b.hasAttribute('data-dz-accent')) set({ accent: b.getAttribute('data-dz-accent') });
      else if (b.hasAttribute('data-dz-look')) set({ theme: b.getAttribute('data-dz-look') });
    });
    if (K.backdropClose) K.backdropClose(dm, function () { if (dm.getAttribute('data-sheet') === 'appearance') close(); });
  }

  // ---- text size
  function zoom() {
    var z = 1;
    try { z = Number(window.localStorage.getItem('vekra-zoom')); } catch (e) { z = 1; }
    return ZOOMS.indexOf(z) >= 0 ? z : 1;
  }
  function setZoom(z) {
    if (ZOOMS.indexOf(z) < 0) z = 1;
    try { window.localStorage.setItem('vekra-zoom', String(z)); } catch (e) { /* this page only */ }
    applyZoom();
  }
  function stepZoom(d) {
    var i = ZOOMS.indexOf(zoom()) + d;
    if (i >= 0 && i < ZOOMS.length) setZoom(ZOOMS[i]);
  }
  function applyZoom() {
    var z = zoom();
    document.documentElement.style.zoom = String(z);
    var v = document.getElementById('ts-val');
    if (v) v.textContent = 'Text ' + Math.round(z * 100) + '%';
    var minus = document.getElementById('ts-minus'), plus = document.getElementById('ts-plus');
    if (minus) minus.disabled = z === ZOOMS[0];
    if (plus) plus.disabled = z === ZOOMS[ZOOMS.length - 1];
  }

  function start() {
    apply();
    applyZoom();
    wireSheet();
    var minus = document.getElementById('ts-minus'), plus = document.getElementById('ts-plus');
    if (minus) minus.addEventListener('click', function () { stepZoom(-1); });
    if (plus) plus.addEventListener('click', function () { stepZoom(1); });
    document.addEventListener('keydown', function (ev) {
      if (!ev.metaKey || ev.altKey) return;
      if (ev.key === '=' || ev.key === '+') { ev.preventDefault(); stepZoom(1); }
      else if (ev.key === '-' || ev.key === '_') { ev.preventDefault(); stepZoom(-1); }
      else if (ev.key === '0') { ev.preventDefault(); setZoom(1); }
    });
    try {
      var mq = window.matchMedia('(prefers-color-scheme: dark)');
      var onChange = function () { if (state.mode === 'system') apply(); if (sheetOpen()) draw(); };
      if (mq.addEventListener) mq.addEventListener('change', onChange); else if (mq.addListener) mq.addListener(onChange);
    } catch (e) { /* no media queries */ }
    var viewer = document.getElementById('viewer');
    if (viewer) viewer.addEventListener('load', apply);
    var shell = window.__VEKRA__;
    var ver = document.getElementById('st-ver');
    if (ver && shell && shell.app && shell.app.getVersion) {
      Promise.resolve().then(function () { return shell.app.getVersion(); }).then(function (v) { if (v) ver.textContent = 'v' + v; }, function () { /* no version */ });
    }
    setInterval(function () {
      var w = document.querySelector('.work');
      if (w) w.classList.toggle('nosel', !(App && App.sel));
    }, 300);
  }
  // The tokens go on before the first paint; the controls are wired once the page is parsed.
  if (typeof document !== 'undefined' && document.documentElement) {
    apply();
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
  }

  return {
    apply: apply, open: open, close: close, tokens: tokens, get: function () { return { theme: state.theme, mode: state.mode, accent: state.accent }; },
    set: set, density: density, accents: accents, looks: looks, zoom: zoom, setZoom: setZoom, ZOOMS: ZOOMS,
  };
})();
K.provide('VekraDesign', VekraDesign);
