'use strict';
// VekraMobile: narrow windows (1,024 px wide or less). A menu button first
// in the toolbar slides the sidebar in over the content, with a dimming layer
// behind it; the layer, Escape, widening the window or choosing a place in
// the sidebar closes it. The layout itself is in mobile.css.

var VekraMobile = K.provide('VekraMobile', (function () {
  var NARROW = 1024, CLOSE_MS = 60;
  function root() { return document.documentElement; }
  function narrow() { return typeof window !== 'undefined' && window.innerWidth <= NARROW; }
  function isOpen() { return root().classList.contains('side-open'); }
  function show(on) {
    root().classList.toggle('side-open', !!on);
    var b = document.getElementById('m-menu');
    if (b) b.setAttribute('aria-expanded', String(!!on));
  }
  // A place chosen in the sidebar: a section, a crawl, a property or a running crawl of the switcher.
  var TARGETS = '#nav [data-sec], #crawls .crow, #tree [data-thost], #tree [data-tlive]';
  var KEEP = '[data-ttwist], [data-tmenu], #b-help, #helpmenu';
  if (typeof document !== 'undefined' && document.getElementById) {
    var bar = document.getElementById('toolbar');
    if (bar && !document.getElementById('m-menu')) {
      var b = document.createElement('button');
      // A sidebar glyph, unlike the three lines a section heading such as All URLs shows.
      b.type = 'button'; b.id = 'm-menu';
      b.innerHTML = '<svg viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><rect x="1.5" y="2.5" width="13" height="11" rx="2"/><path d="M6 2.5v11"/></svg>';
      b.setAttribute('aria-label', 'Menu'); b.title = 'Menu'; b.setAttribute('aria-expanded', 'false');
      bar.insertBefore(b, bar.firstChild);
      b.addEventListener('click', function () { show(!isOpen()); });
      var scrim = document.createElement('div');
      scrim.id = 'm-scrim';
      scrim.addEventListener('click', function () { show(false); });
      document.body.appendChild(scrim);
    }
    document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape' && isOpen()) show(false); });
    window.addEventListener('resize', function () { if (!narrow() && isOpen()) show(false); });
    // Seen before the sidebar's own handlers, which may draw the row pressed anew.
    document.addEventListener('click', function (ev) {
      if (!isOpen() || !narrow() || !ev.target.closest) return;
      var side = ev.target.closest('aside.side, #swpop');
      if (!side || ev.target.closest(KEEP) || !ev.target.closest(TARGETS)) return;
      setTimeout(function () { show(false); }, CLOSE_MS);
    }, true);
  }
  return { show: show, open: isOpen, narrow: narrow };
})());
