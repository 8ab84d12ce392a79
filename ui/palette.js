'use strict';
// VekraPalette: the toolbar's question box as a finder. Typing lists the
// screens of the sidebar, technical views, settings to open, properties and their crawls, the open
// crawl's checks and, from 3 characters, its pages; arrows move, Enter or a
// click runs the active item. Enter on a longer question, or with nothing
// picked, goes on to the Ask box (app), which takes the key the palette
// leaves. Ctrl+/ (⌘/ on a Mac) opens it from anywhere.

var VekraPalette = K.provide('VekraPalette', (function () {
  var RECENT = 'vekra-palette-recent', KEEP = 8, RECENTS = 6, PAGES = 3;
  var hits = [], at = -1, closeT = null;
  function $(id) { return document.getElementById(id); }
  function bare(h) { return String(h || '').replace(/^[a-z]+:\/\//i, '').replace(/^www\./i, '').split('/')[0].toLowerCase(); }
  function shell() { return K.mod('VekraShell') && VekraShell.go ? VekraShell : null; }
  function click(id) { var b = $(id); if (b && !b.disabled) b.click(); }
  function newest(s) { return (s.crawls || []).slice().sort(function (a, b) { return (Number(b.started_at) || 0) - (Number(a.started_at) || 0); }); }
  function openRun(run) { if (K.mod('VekraTree') && VekraTree.openRun) VekraTree.openRun(run); else if (K.mod('VekraSites') && VekraSites.openCrawl) VekraSites.openCrawl(run, 'overview'); }
  // A grid view of the crawl, on the screen that shows it.
  function openTab(key) { askApply({ go: { tab: key } }, null); }
  function pathOf(url) {
    var s = String(url || '').replace(/^[a-z]+:\/\/[^/]*/i, '');
    return s || '/';
  }

  // Every item but the pages, in building order.
  function build() {
    var out = [];
    var add = function (id, kind, text, sub, fn) { out.push({ id: id, kind: kind, text: String(text || ''), sub: String(sub || ''), fn: fn }); };
    add('view:overview', 'View', 'Overview', '', function () { var s = shell(); if (s) s.go('overview'); });
    // Every other screen of the sidebar, under its group's name.
    var sh = shell();
    if (sh && sh.SECTIONS) {
      var groupName = { top: '', property: 'This Property', categories: 'Categories', tools: 'Tools', labs: 'Vekra Labs' };
      sh.SECTIONS.forEach(function (x) {
        if (x[0] === 'overview') return;
        add('view:' + x[0], 'View', x[1], groupName[x[2]] || '', function () { var s2 = shell(); if (s2) s2.go(x[0]); });
      });
    }
    TABS.forEach(function (t) {
      if (t.k === 'hints') return;
      add('tab:' + t.k, 'Technical', t.l, '', function () { openTab(t.k); });
    });
    add('open:settings', 'Open', 'Settings', '', function () { click('b-settings'); });
    add('open:connections', 'Open', 'Connections', '', function () {
      if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({});
      else if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('connections');
    });
    add('open:design', 'Open', 'Design and colors', '', function () { if (K.mod('VekraDesign') && VekraDesign.open) VekraDesign.open(); });
    add('open:export', 'Open', 'Export', '', function () { click('b-export'); });
    var crawls = [];
    (App.sites || []).forEach(function (s) {
      var list = newest(s);
      if (!s || !list.length) return;
      var host = bare(s.host);
      add('site:' + host, 'Site', host, K.crawlName(list[0]), function () { openRun(list[0].run); });
      list.forEach(function (c) {
        if (!c || !c.run) return;
        crawls.push({ id: 'crawl:' + c.run, kind: 'Crawl', text: host + ' · ' + K.crawlName(c), sub: K.crawlState(c), find: K.crawlDate(c) + ' ' + K.day(c.started_at), at: Number(c.started_at) || 0,
          fn: function () { openRun(c.run); } });
      });
    });
    crawls.sort(function (a, b) { return b.at - a.at; });
    out = out.concat(crawls);
    ((App.data && App.data.checks) || []).forEach(function (c) {
      if (!c || !c.check_id) return;
      add('check:' + c.check_id, 'Check', c.title || c.check_id, c.check_id, function () { var s = shell(); if (s) s.go('issues', { issue: c.check_id }); });
    });
    return out;
  }
  function pages(q) {
    var out = [];
    var list = (App.data && App.data.pages) || [];
    for (var i = 0; i < list.length && out.length < PAGES; i++) {
      var p = list[i];
      if (!p || String(p.url || '').toLowerCase().indexOf(q) < 0) continue;
      out.push({ id: 'page:' + p.url, kind: 'Page', text: pathOf(p.url), sub: p.status === null || p.status === undefined ? '' : String(p.status), fn: openPage(p.url) });
    }
    return out;
  }
  function openPage(url) {
    return function () {
      var s = shell();
      if (!s) return;
      s.go('urls', { urlset: 'internal', filter: 'all', q: url });
      var q = $('q');
      if (q) q.value = url;
    };
  }
  function recents() { var v = K.lsJSON(RECENT, []); return Array.isArray(v) ? v.filter(function (x) { return typeof x === 'string'; }) : []; }
  function remember(id) { K.lsSet(RECENT, JSON.stringify([id].concat(recents().filter(function (x) { return x !== id; })).slice(0, RECENTS))); }
  // What the list shows for a text: {head, list, last}.
  function search(text) {
    var q = String(text || '').trim().toLowerCase();
    var all = build();
    if (!q) {
      var byId = {};
      all.forEach(function (x) { byId[x.id] = x; });
      var rec = recents().map(function (id) { return byId[id]; }).filter(Boolean).slice(0, RECENTS);
      return { head: rec.length ? 'Recent' : 'Type a check, a page, a view or a site, or ask the crawl in plain words', list: rec, last: '' };
    }
    var words = q.split(/\s+/).filter(Boolean);
    var found = all.filter(function (x) {
      var hay = (x.text + ' ' + x.sub + ' ' + x.kind + (x.find ? ' ' + x.find : '')).toLowerCase();
      return words.every(function (w) { return hay.indexOf(w) >= 0; });
    });
    var rank = function (x) { return (x.text.toLowerCase().indexOf(q) === 0 ? 0 : 2) + (x.kind === 'Check' ? 1 : 0); };
    found = found.map(function (x, i) { return [x, i]; }).sort(function (a, b) { return rank(a[0]) - rank(b[0]) || a[1] - b[1]; }).map(function (x) { return x[0]; });
    var list = found.slice(0, KEEP);
    if (q.length >= 3 && App.data) list = list.concat(pages(q));
    return { head: '', list: list, last: App.data ? 'Enter with nothing picked asks the crawl: "' + text.trim() + '"' : '' };
  }

  var before = null;
  function close() {
    var p = $('palette'), a = $('ask');
    clearTimeout(closeT);
    if (p) { p.hidden = true; p.innerHTML = ''; }
    if (a) { a.setAttribute('aria-expanded', 'false'); a.removeAttribute('aria-activedescendant'); }
    hits = []; at = -1;
  }
  function paint(found) {
    var p = $('palette'), a = $('ask');
    if (!p || !a) return;
    hits = found.list;
    if (at >= hits.length) at = hits.length - 1;
    var h = found.head ? '<div class="phead">' + K.esc(found.head) + '</div>' : '';
    if (!hits.length && !found.head) h += '<div class="pnone">No view, site, check or page matches.</div>';
    h += hits.map(function (x, i) {
      return '<div role="option" id="pal-' + i + '" class="popt' + (i === at ? ' on' : '') + '" aria-selected="' + (i === at) + '" data-pi="' + i + '">' +
        '<em class="pkind">' + K.esc(x.kind) + '</em><span>' + K.esc(x.text) + '</span> <small class="kmuted">' + K.esc(x.sub) + '</small></div>';
    }).join('');
    if (found.last) h += '<div class="plast kmuted">' + K.esc(found.last) + '</div>';
    p.innerHTML = h;
    p.hidden = false;
    // The list hangs from the box's left edge; one wider than the room to the window's right edge
    // moves left by what it lacks, so it never widens the page.
    p.style.left = '';
    var zoom = parseFloat(document.documentElement.style.zoom || document.body.style.zoom) || 1;
    var over = p.getBoundingClientRect().right - (window.innerWidth / zoom - 8);
    if (over > 0) p.style.left = -Math.ceil(over) + 'px';
    a.setAttribute('aria-expanded', 'true');
    if (at >= 0) {
      a.setAttribute('aria-activedescendant', 'pal-' + at);
      // Only the list scrolls to its active item: scrolling it into view would scroll the page too.
      var on = $('pal-' + at);
      if (on) {
        var pr = p.getBoundingClientRect(), or = on.getBoundingClientRect();
        if (or.top < pr.top) p.scrollTop -= pr.top - or.top;
        else if (or.bottom > pr.bottom) p.scrollTop += or.bottom - pr.bottom;
      }
    } else a.removeAttribute('aria-activedescendant');
  }
  function refresh() {
    var a = $('ask');
    if (!a) return;
    var found = search(a.value);
    at = found.list.length ? 0 : -1;
    paint(found);
  }
  function choose(i) {
    var x = hits[i];
    var a = $('ask');
    close();
    if (!x) return;
    remember(x.id);
    var back = before;
    before = null;
    if (a) a.value = '';
    // An item run from the box: a sheet or dialog it opens takes the box as its opener and gives the
    // focus back to it on Escape; after a screen the focus goes back to what had it before the box.
    var top = K.modal ? K.modal.top() : null;
    try { x.fn(); } catch (e) { /* its screen is not in this build */ }
    if (!a || (K.modal && K.modal.top() !== top) || document.activeElement !== a) return;
    if (back && back.isConnected && back !== a && back.focus) back.focus(); else a.blur();
  }
  function open() {
    var a = $('ask');
    if (!a) return;
    a.focus();
    if (a.select) a.select();
    refresh();
  }
  function words(text) { return String(text || '').trim().split(/\s+/).filter(Boolean).length; }
  function isOpen() { var p = $('palette'); return !!(p && !p.hidden); }

  if (typeof document !== 'undefined' && document.getElementById) {
    var a = $('ask'), p = $('palette'), kbd = $('ask-kbd');
    if (kbd) kbd.textContent = K.mod('VekraOS') === 'mac' ? '⌘/' : 'Ctrl /';
    if (a && p) {
      a.addEventListener('input', refresh);
      // A window brought to the front again (from another window, a native dialog or the
      // minimised state) gives the box back the focus it kept, with new focus events: no new visit
      // to the box, so they open no list. A key, a press or leaving the box inside the window ends that.
      var away = false;
      window.addEventListener('blur', function (ev) { if (ev.target === window && document.activeElement === a) away = true; });
      ['pointerdown', 'keydown'].forEach(function (type) { document.addEventListener(type, function () { away = false; }, true); });
      a.addEventListener('focus', function (ev) {
        clearTimeout(closeT);
        if (away) return;
        var from = ev.relatedTarget;
        // A focus a closed dialog gives back opens no list, and Escape then leaves the box.
        if (K.modal && K.modal.givingBack) { before = null; return; }
        before = from && from !== document.body && from !== a && !p.contains(from) ? from : null;
        if (!a.value.trim()) refresh();
      });
      a.addEventListener('keydown', function (ev) {
        if (ev.isComposing) return;
        if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
          ev.preventDefault();
          if (!isOpen()) { refresh(); return; }
          if (!hits.length) return;
          at = (at + (ev.key === 'ArrowDown' ? 1 : hits.length - 1)) % hits.length;
          paint(search(a.value));
        } else if (ev.key === 'Enter') {
          // A question of five words or more goes to the Ask box even with an item active.
          if (isOpen() && at >= 0 && words(a.value) <= 4) { ev.preventDefault(); choose(at); } else close();
        } else if (ev.key === 'Escape') {
          // Escape shuts the list; with the list shut it leaves the box, for what had the focus
          // before it when that is still there.
          if (isOpen()) close();
          else if (before && before.isConnected && before.focus) { var back = before; before = null; back.focus(); }
          else a.blur();
        }
      });
      a.addEventListener('blur', function () { if (document.hasFocus()) away = false; clearTimeout(closeT); closeT = setTimeout(function () { if (document.activeElement !== a) close(); }, 120); });
      // mousedown: choosing happens before the field's blur closes the list.
      p.addEventListener('mousedown', function (ev) {
        var o = ev.target.closest && ev.target.closest('[data-pi]');
        ev.preventDefault();
        if (o) choose(Number(o.getAttribute('data-pi')));
      });
      // A dialog, sheet or the property switcher in front shuts the list.
      document.addEventListener('kmodal', function (ev) { if (ev.detail && ev.detail.top) close(); });
      document.addEventListener('keydown', function (ev) {
        if (ev.key !== '/' || !ev.metaKey || ev.shiftKey || ev.altKey) return;
        ev.preventDefault();
        open();
      });
    }
  }
  return { open: open, close: close, search: search, words: words };
})());
