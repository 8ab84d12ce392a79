'use strict';
// VekraTree: the property switcher's tree, drawn from the crawl catalogue
// (App.sites, read at boot and after every crawl): the running crawl on top,
// then every property with the day of its latest crawl, newest first, and a
// search field. Opening a property opens its newest crawl that is not running.

var VekraTree = K.provide('VekraTree', (function () {
  var q = '';
  var drawnSig = '';
  function $(id) { return document.getElementById(id); }
  function bare(h) { return String(h || '').replace(/^[a-z]+:\/\//i, '').replace(/^www\./i, '').split('/')[0].toLowerCase(); }
  function newestFirst(crawls) { return (crawls || []).filter(Boolean).slice().sort(function (a, b) { return Number(b.started_at) - Number(a.started_at); }); }
  // The crawl a property opens on: its newest one that is not running, else its newest.
  function openingCrawl(site) {
    var cs = newestFirst(site && site.crawls);
    return cs.filter(function (c) { return c.state !== 'running'; })[0] || cs[0] || null;
  }
  function properties() {
    return (App.sites || []).filter(function (s) { return s && (s.crawls || []).length; }).map(function (s) {
      return { host: bare(s.host), site: s, newest: newestFirst(s.crawls)[0] };
    }).sort(function (a, b) { return Number(b.newest.started_at) - Number(a.newest.started_at) || (a.host < b.host ? -1 : 1); });
  }
  function currentHost() {
    var live = App.live;
    if (live) return bare(live.host || live.url);
    var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
    return meta ? bare(meta.host) : '';
  }
  function siteOf(host) { return (App.sites || []).filter(function (s) { return s && bare(s.host) === host; })[0] || null; }
  function close() {
    var pop = $('swpop'), sw = $('sw');
    if (pop) pop.hidden = true;
    if (sw) sw.setAttribute('aria-expanded', 'false');
  }
  // Opens a stored crawl. From Home and the other screens of no property the
  // crawl opens on its Overview; otherwise the screen shown stays.
  function openRun(run) {
    close();
    if (!run) return;
    var global = !App.data || ['home', 'calendar', 'org', 'progress'].indexOf(App.section) >= 0;
    if (App.live && typeof browseAway === 'function') browseAway();
    App.sel = null;
    if (run !== App.run || !App.data) loadCrawl(run);
    if (global && K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
    else drawAll();
  }
  function openProperty(host) {
    var cur = typeof crawlMeta === 'function' ? crawlMeta() : null;
    if (cur && App.data && bare(cur.host) === host && ['home', 'calendar', 'org', 'progress'].indexOf(App.section) < 0) { close(); return; }
    var c = openingCrawl(siteOf(host));
    if (c) openRun(c.run);
  }
  function sig() {
    var live = App._liveStored ? App._liveStored() : null;
    return [App.run, (App.sites || []).length, (App.sites || []).map(function (s) { return (s.crawls || []).length; }).join(','),
      live ? live.url + ' ' + live.fetched : ''].join('|');
  }
  function rowsHtml() {
    var E = K.esc;
    var h = '';
    var live = App._liveStored ? App._liveStored() : null;
    if (live && !q) {
      var got = Number(live.fetched) || 0, all = got + (Number(live.queued) || 0);
      h += '<div class="tgroup">' + E(K.liveState ? K.liveState(live) : 'Crawling') + '</div>' +
        '<button type="button" class="trow live" data-tlive title="' + E('Open the crawl of ' + bare(live.url) + ' that runs now') + '">' +
        '<span class="th">' + E(bare(live.url)) + '</span><span class="td">' + E(got.toLocaleString('en-US') + ' / ' + all.toLocaleString('en-US')) + '</span></button>';
    }
    var all = properties();
    if (!all.length) return h + '<p class="tnone">No crawls yet.</p>';
    var shown = all.filter(function (p) { return !q || p.host.indexOf(q) >= 0; });
    var cur = currentHost();
    h += '<div class="tgroup"><span class="tdot"></span>No Portfolio <span class="kmuted">' + shown.length + '</span></div>';
    shown.forEach(function (p) {
      h += '<button type="button" class="trow' + (p.host === cur ? ' on' : '') + '" data-thost="' + E(p.host) + '" title="' + E('Open ' + p.host) + '">' +
        '<span class="th">' + E(p.host) + '</span><span class="td">' + E(K.day(p.newest.started_at)) + '</span></button>';
    });
    if (!shown.length) h += '<p class="tnone">No property matches.</p>';
    return h;
  }
  function draw() {
    var tree = $('tree');
    if (!tree || typeof K === 'undefined') return;
    drawnSig = sig();
    var field = $('tree-q');
    if (!field) {
      tree.innerHTML = '<input id="tree-q" type="search" placeholder="Search properties" aria-label="Search properties" spellcheck="false" autocomplete="off"><div id="tree-rows"></div>';
      field = $('tree-q');
      field.value = q;
      field.addEventListener('input', function () { q = field.value.trim().toLowerCase(); var r = $('tree-rows'); if (r) r.innerHTML = rowsHtml(); });
      field.addEventListener('keydown', function (ev) {
        if (ev.key !== 'Enter') return;
        var first = tree.querySelector('[data-thost], [data-tlive]');
        if (first) { ev.preventDefault(); first.click(); }
      });
      tree.addEventListener('click', function (ev) {
        var t = ev.target.closest && ev.target.closest('[data-thost], [data-tlive]');
        if (!t) return;
        if (t.hasAttribute('data-tlive')) {
          close();
          var live = App._liveStored ? App._liveStored() : null;
          if (live && typeof focusLive === 'function') focusLive(live, true);
          return;
        }
        openProperty(t.getAttribute('data-thost'));
      });
    }
    var rows = $('tree-rows');
    if (rows) rows.innerHTML = rowsHtml();
  }
  function shown() { var pop = $('swpop'); return !!pop && !pop.hidden; }
  function opened() {
    var sw = $('sw');
    if (sw) sw.setAttribute('aria-expanded', String(shown()));
    if (!shown()) return;
    draw();
    var f = $('tree-q');
    if (f) f.focus();
  }
  if (typeof document !== 'undefined' && document.getElementById) {
    var pop = $('swpop');
    // The shell script shows and hides the pop-up; every showing draws the tree afresh.
    if (pop && typeof MutationObserver !== 'undefined') new MutationObserver(opened).observe(pop, { attributes: true, attributeFilter: ['hidden'] });
    setInterval(function () {
      if (!shown() || sig() === drawnSig || document.activeElement === $('tree-q')) return;
      draw();
    }, 400);
  }
  return { draw: draw, openRun: openRun, openProperty: openProperty, openingCrawl: openingCrawl };
})());
