'use strict';
// VekraResize: pane sizes set by hand. Each resizable pane gets a grip
// (.rsz) that drags one CSS variable of the root within its limits; the size
// is kept in vekra-size-<variable> and applied at start; a double-click on a
// grip goes back to the default. Grips are added again whenever the page
// draws a new pane.

var VekraResize = K.provide('VekraResize', (function () {
  // variable, min, max, default (null: the style decides), what it sizes, axis, reversed (dragging left or up grows it)
  var TABLE = [
    ['--side-w', 200, 440, 264, 'aside.side', 'x', false],
    ['--tlist-w', 220, 640, 300, '.catwrap > .rail', 'x', false],
    ['--crawls-h', 70, 900, null, '#crawls', 'y', true],
    ['--detail-w', 280, 900, 460, '#detail', 'x', true],
    ['--detail-h', 160, 800, 340, '#detail', 'y', true],
    ['--kpane-w', 240, 560, 300, '.kpane', 'x', false],
    ['--snav-w', 150, 320, 210, '.snav', 'x', false],
  ];
  var TIP = 'Drag to resize, double-click to reset';
  function rowOf(v) { return TABLE.filter(function (r) { return r[0] === v; })[0] || null; }
  function key(v) { return 'vekra-size-' + v; }
  function root() { return typeof document !== 'undefined' && document.documentElement ? document.documentElement : null; }
  function clamp(v, px) { var r = rowOf(v); return r ? Math.round(Math.min(r[2], Math.max(r[1], Number(px)))) : Math.round(Number(px)); }
  function apply(v, px) { var el = root(); if (el && el.style) el.style.setProperty(v, px + 'px'); }
  function set(v, px) {
    if (!rowOf(v) || !isFinite(Number(px))) return null;
    var n = clamp(v, px);
    apply(v, n);
    K.lsSet(key(v), String(n));
    return n;
  }
  function reset(v) {
    var r = rowOf(v), el = root();
    if (!r) return null;
    K.lsDel(key(v));
    if (r[3] === null) { if (el && el.style) el.style.removeProperty(v); return null; }
    apply(v, r[3]);
    return r[3];
  }
  function stored(v) { var s = K.ls(key(v), null); var n = s === null || s === '' ? NaN : Number(s); return isFinite(n) ? clamp(v, n) : null; }
  function applyStored() { TABLE.forEach(function (r) { var n = stored(r[0]); if (n !== null) apply(r[0], n); }); }
  function docked() { var el = root(); return !!(el && el.getAttribute && el.getAttribute('data-dock') === 'bottom'); }
  function zoom() { try { return parseFloat(getComputedStyle(root()).zoom) || 1; } catch (e) { return 1; } }

  function drag(grip, r, ev) {
    if (ev.button !== 0) return;
    ev.preventDefault();
    var host = grip.parentNode, box = host.getBoundingClientRect();
    var start = r[5] === 'x' ? box.width : box.height, from = r[5] === 'x' ? ev.clientX : ev.clientY;
    var el = root(), z = zoom();
    el.classList.add('resizing', r[5] === 'x' ? 'resizing-x' : 'resizing-y');
    grip.classList.add('on');
    var move = function (e) {
      var d = ((r[5] === 'x' ? e.clientX : e.clientY) - from) * (r[6] ? -1 : 1) / z;
      set(r[0], start + d);
    };
    var up = function () {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
      el.classList.remove('resizing', 'resizing-x', 'resizing-y');
      grip.classList.remove('on');
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  }
  // A grip on every resizable element that has none yet; the detail pane's follows where it is docked.
  function grips() {
    if (typeof document === 'undefined' || !document.querySelectorAll) return;
    TABLE.forEach(function (r) {
      if (r[4] === '#detail' && (r[5] === 'y') !== docked()) return;
      var els = document.querySelectorAll(r[4]);
      for (var i = 0; i < els.length; i++) {
        var el = els[i];
        var mine = el.querySelector(':scope > .rsz[data-rsz="' + r[0] + '"]');
        if (mine) continue;
        var old = el.querySelector(':scope > .rsz');
        if (old) old.remove();
        var g = document.createElement('div');
        g.className = 'rsz rsz-' + r[5] + (r[6] ? ' rsz-rev' : '');
        g.setAttribute('data-rsz', r[0]);
        g.setAttribute('aria-hidden', 'true');
        g.title = TIP;
        el.appendChild(g);
      }
    });
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    applyStored();
    document.addEventListener('pointerdown', function (ev) {
      var g = ev.target.closest && ev.target.closest('.rsz[data-rsz]');
      if (g) drag(g, rowOf(g.getAttribute('data-rsz')), ev);
    });
    document.addEventListener('dblclick', function (ev) {
      var g = ev.target.closest && ev.target.closest('.rsz[data-rsz]');
      if (g) { ev.preventDefault(); reset(g.getAttribute('data-rsz')); }
    });
    var soon = null;
    var start = function () {
      grips();
      if (typeof MutationObserver === 'undefined') return;
      new MutationObserver(function () { if (soon) return; soon = setTimeout(function () { soon = null; grips(); }, 50); })
        .observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-dock'] });
      new MutationObserver(function () { grips(); }).observe(document.documentElement, { attributes: true, attributeFilter: ['data-dock'] });
    };
    if (document.body) start(); else document.addEventListener('DOMContentLoaded', start);
  }
  return { TABLE: TABLE, clamp: clamp, set: set, reset: reset, stored: stored, grips: grips };
})());
