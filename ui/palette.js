'use strict';
// VekraFind: the Ask box finding properties and their crawls by host and day,
// listed under the box; the arrows move, Enter or a click opens the property
// (its newest crawl that is not running) or the crawl.

var VekraFind = K.provide('VekraFind', (function () {
  var hits = [], at = -1;
  function $(id) { return document.getElementById(id); }
  function bare(h) { return String(h || '').replace(/^[a-z]+:\/\//i, '').replace(/^www\./i, '').split('/')[0].toLowerCase(); }
  // Properties whose host holds the words, then crawls whose host and day hold them, at most 8.
  function find(text) {
    var words = String(text || '').toLowerCase().split(/\s+/).filter(Boolean);
    if (!words.length) return [];
    var props = [], crawls = [];
    (App.sites || []).forEach(function (s) {
      if (!s || !(s.crawls || []).length) return;
      var host = bare(s.host);
      if (words.every(function (w) { return host.indexOf(w) >= 0; })) props.push({ kind: 'property', host: host, text: host, sub: K.count(s.crawls.length, 'crawl') });
      s.crawls.forEach(function (c) {
        if (!c || !c.run) return;
        var said = (host + ' ' + K.crawlDate(c) + ' ' + K.day(c.started_at)).toLowerCase();
        if (words.every(function (w) { return said.indexOf(w) >= 0; })) crawls.push({ kind: 'crawl', run: c.run, at: Number(c.started_at) || 0, text: host + ' · ' + K.crawlName(c), sub: K.crawlState(c) });
      });
    });
    crawls.sort(function (a, b) { return b.at - a.at; });
    return props.concat(crawls).slice(0, 8);
  }
  function shut() {
    var p = $('palette'), a = $('ask');
    if (p) { p.hidden = true; p.innerHTML = ''; }
    if (a) { a.setAttribute('aria-expanded', 'false'); a.removeAttribute('aria-activedescendant'); }
    hits = []; at = -1;
  }
  function paint() {
    var p = $('palette'), a = $('ask');
    if (!p || !a) return;
    if (!hits.length) {
      p.innerHTML = a.value.trim() ? '<div class="pnone">No property or crawl matches.</div>' : '';
      p.hidden = !a.value.trim();
      a.setAttribute('aria-expanded', String(!p.hidden));
      return;
    }
    p.innerHTML = hits.map(function (x, i) {
      return '<div role="option" id="pal-' + i + '" class="popt' + (i === at ? ' on' : '') + '" aria-selected="' + (i === at) + '" data-pi="' + i + '">' +
        '<span>' + K.esc(x.text) + '</span> <small class="kmuted">' + K.esc(x.sub) + '</small></div>';
    }).join('');
    p.hidden = false;
    a.setAttribute('aria-expanded', 'true');
    if (at >= 0) a.setAttribute('aria-activedescendant', 'pal-' + at); else a.removeAttribute('aria-activedescendant');
  }
  function choose(i) {
    var x = hits[i];
    var a = $('ask');
    shut();
    if (!x) return;
    if (a) { a.value = ''; a.blur(); }
    if (x.kind === 'property') VekraTree.openProperty(x.host);
    else VekraTree.openRun(x.run);
  }
  if (typeof document !== 'undefined' && document.getElementById) {
    var a = $('ask'), p = $('palette');
    if (a && p) {
      a.addEventListener('input', function () { hits = find(a.value); at = hits.length ? 0 : -1; paint(); });
      a.addEventListener('keydown', function (ev) {
        if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
          if (!hits.length) return;
          ev.preventDefault();
          at = (at + (ev.key === 'ArrowDown' ? 1 : hits.length - 1)) % hits.length;
          paint();
        } else if (ev.key === 'Enter') {
          if (at >= 0) { ev.preventDefault(); choose(at); }
        } else if (ev.key === 'Escape') { shut(); }
      });
      a.addEventListener('blur', function () { setTimeout(function () { if (document.activeElement !== a) shut(); }, 150); });
      // mousedown: choosing happens before the field's blur closes the list.
      p.addEventListener('mousedown', function (ev) {
        var o = ev.target.closest && ev.target.closest('[data-pi]');
        if (!o) return;
        ev.preventDefault();
        choose(Number(o.getAttribute('data-pi')));
      });
    }
  }
  return { find: find };
})());
