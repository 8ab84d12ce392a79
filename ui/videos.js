'use strict';
// VekraVideos: the short videos. The list comes from the engine (store
// videos get) once per page; every screen heading's Watch placeholder
// (.kwatch with the screen's name) becomes a link to the video that explains
// that screen, and the Videos dialog plays them. Titles and lines from the
// list are text; a video or poster address is used only when it is https: or
// http:.

var VekraVideos = K.provide('VekraVideos', (function () {
  // The screens a video explains when it lists none, by the end of its slug.
  var SCREENS = {
    'in-two-minutes': ['Home'], 'your-first-crawl': ['In Progress'], 'read-the-results': ['Overview', 'All Flags', 'All URLs', 'Compare Crawls'],
    'fix-it-or-hand-it-off': ['Action Plan'], 'share-it-with-a-client': ['For the Client'], 'schedule-and-monitoring': ['Schedule', 'Historical Data'],
    'go-further': ['Dashboard', 'Competitors', 'Full Audit', 'Analysis'],
  };
  var LINKS = 'vekra-video-links';
  var list = null, loading = null, watchT = null;
  function E(v) { return K.esc(v); }
  function web(u) { return /^https?:\/\//i.test(String(u || '')) ? String(u) : ''; }
  function length(sec) { var s = Math.max(0, Math.round(Number(sec) || 0)); return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0'); }
  function linksOn() { return K.ls(LINKS, '1') !== '0'; }
  function screensOf(v) {
    if (Array.isArray(v.screens) && v.screens.length) return v.screens;
    var slug = String(v.slug || '');
    for (var k in SCREENS) if (slug === k || slug.slice(-k.length - 1) === '-' + k) return SCREENS[k];
    return [];
  }
  function forScreen(name) { return ((list && list.videos) || []).filter(function (v) { return screensOf(v).indexOf(name) >= 0; })[0] || null; }
  function load(force) {
    if (loading && !force) return loading;
    var ask = engine.store ? engine.store('videos', 'get', '') : Promise.reject('the desktop program is not available');
    loading = Promise.resolve(ask).then(function (a) {
      if (typeof a === 'string') a = JSON.parse(a);
      a = a && typeof a === 'object' ? a : {};
      list = { videos: Array.isArray(a.videos) ? a.videos : [], coming: Array.isArray(a.coming) ? a.coming : [], error: a.error || '' };
    }, function (err) {
      list = { videos: [], coming: [], error: lastLine(err) };
    }).then(function () { fill(document.body); return list; });
    return loading;
  }
  function watchTitle(v) {
    var fr = K.mod('VekraLang') && VekraLang.get && VekraLang.get() === 'fr';
    return 'Watch the video' + (fr ? '\u00a0:' : ':') + ' ' + v.title;
  }
  function fill(root) {
    if (!root || !root.querySelectorAll) return;
    var els = root.querySelectorAll('.kwatch');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      var v = list && linksOn() ? forScreen(el.getAttribute('data-watch-for')) : null;
      if (!v) { el.hidden = true; el.innerHTML = ''; el.removeAttribute('data-video'); continue; }
      if (el.getAttribute('data-video') === String(v.n)) continue;
      el.hidden = false;
      el.setAttribute('data-video', String(v.n));
      el.innerHTML = '<button type="button" class="btn klink kwbtn" title="' + E(watchTitle(v)) + '"><span aria-hidden="true">▶</span> ' + E(v.title) + ' <small>' + E(length(v.seconds)) + '</small></button>';
    }
  }
  function open(n) {
    var d = K.dialog({ title: 'Videos', wide: true, body: '<div data-vdbody><p>Loading the videos…</p></div>',
      actions: '<label><input type="checkbox" data-vdlinks' + (linksOn() ? ' checked' : '') + '> Show a Watch link on the screens a video explains</label>' +
        '<button type="button" class="btn" data-vdweb>Open in Browser</button><button type="button" class="btn go" data-kclose>Close</button>' });
    var el = d.el, cur = null;
    var play = function (v) {
      cur = v;
      var src = web(v.src), poster = web(v.poster);
      var pl = el.querySelector('[data-vdplayer]');
      pl.innerHTML = (src ? '<video controls autoplay playsinline preload="metadata"' + (poster ? ' poster="' + E(poster) + '"' : '') + '><source src="' + E(src) + '" type="video/mp4"></video>' : '') +
        '<p><b>' + E(v.title) + '</b> <small>' + E(length(v.seconds)) + '</small></p><p class="kmuted">' + E(v.what || '') + '</p>';
      var vid = pl.querySelector('video');
      var failed = function () { if (!pl.querySelector('[data-vdfail]')) pl.insertAdjacentHTML('beforeend', '<p class="kerr" data-vdfail>This video cannot play here. Open it in your browser.</p>'); };
      if (vid) { vid.addEventListener('error', failed, true); var s = vid.querySelector('source'); if (s) s.addEventListener('error', failed); } else failed();
      var bs = el.querySelectorAll('[data-vdn]');
      for (var i = 0; i < bs.length; i++) bs[i].classList.toggle('on', bs[i].getAttribute('data-vdn') === String(v.n));
    };
    load().then(function (l) {
      if (!document.body.contains(el)) return;
      var body = el.querySelector('[data-vdbody]');
      if (!l.videos.length) { body.innerHTML = '<p>The videos could not be loaded. Check the connection, or open them in your browser.</p>'; return; }
      body.innerHTML = '<div class="vdwrap"><div data-vdplayer class="vdplayer"></div><div class="vdlist">' + l.videos.map(function (v) {
        var poster = web(v.poster);
        return '<button type="button" class="vditem" data-vdn="' + E(v.n) + '">' + (poster ? '<img alt="" src="' + E(poster) + '">' : '<span class="vdblank"></span>') +
          '<span>' + E(v.n + ' ' + v.title) + '</span><small>' + E(length(v.seconds)) + '</small></button>';
      }).join('') + l.coming.map(function (c) { return '<button type="button" class="vditem" disabled><span>' + E(c.n + ' ' + c.title) + '</span><small>Coming Soon</small></button>'; }).join('') + '</div></div>';
      play(l.videos.filter(function (v) { return String(v.n) === String(n); })[0] || l.videos[0]);
    });
    el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-vdn]');
      if (b) { var v = ((list && list.videos) || []).filter(function (x) { return String(x.n) === b.getAttribute('data-vdn'); })[0]; if (v) play(v); return; }
      if (ev.target.closest && ev.target.closest('[data-vdweb]') && engine.openUrl) {
        engine.openUrl(String(K.SITE || '').replace(/\/+$/, '') + '/videos' + (cur ? '#v' + cur.n : '')).catch(function () { /* the browser stays closed */ });
      }
    });
    el.addEventListener('change', function (ev) {
      if (!ev.target.closest || !ev.target.closest('[data-vdlinks]')) return;
      K.lsSet(LINKS, ev.target.checked ? '1' : '0');
      fill(document.body);
    });
    return d;
  }
  if (typeof document !== 'undefined' && document.addEventListener && typeof setTimeout === 'function') {
    document.addEventListener('click', function (ev) {
      var w = ev.target.closest && ev.target.closest('.kwatch[data-video] button');
      if (w) open(w.parentNode.getAttribute('data-video'));
    });
    var start = function () {
      setTimeout(function () { load(); }, 1500);
      if (typeof MutationObserver === 'undefined') return;
      new MutationObserver(function () {
        clearTimeout(watchT);
        watchT = setTimeout(function () {
          var empty = document.querySelectorAll('.kwatch:not([data-video])');
          var pending = false;
          for (var i = 0; i < empty.length; i++) if (empty[i].offsetParent !== null || !empty[i].hidden) pending = true;
          if (!pending) return;
          if (list) fill(document.body); else load();
        }, 60);
      }).observe(document.body, { childList: true, subtree: true });
    };
    if (document.body) start(); else document.addEventListener('DOMContentLoaded', start);
  }
  return { load: function () { return load(true); }, open: open, fill: fill, SCREENS: SCREENS, screensOf: screensOf, length: length };
})());
