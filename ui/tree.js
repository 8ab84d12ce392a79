'use strict';
// VekraTree: the property switcher's tree, drawn from the crawl catalogue
// (App.sites) and the projects record (VekraSites): pinned properties and the
// running crawl on top, then every portfolio with its properties and
// sub-portfolios, then the properties in no portfolio, with a search field,
// row menus that pin, move and delete, and a presentation mode that blurs
// every property but the one shown. Changes are saved through VekraSites,
// which says when a save fails.

var VekraTree = K.provide('VekraTree', (function () {
  var q = '';
  var drawnSig = '';
  var menuOf = null; // { kind: 'site' | 'org' | 'color', id, top }
  var formOpen = false;
  var CLOSED = 'vekra-tree-closed';
  function $(id) { return document.getElementById(id); }
  function E(v) { return K.esc(v); }
  function S() { return K.mod('VekraSites'); }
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
    var meta = crawlMeta();
    return meta ? bare(meta.host) : '';
  }
  function siteOf(host) { return (App.sites || []).filter(function (s) { return s && bare(s.host) === host; })[0] || null; }
  function closed() { var v = K.lsJSON(CLOSED, []); return Array.isArray(v) ? v : []; }
  function close() {
    var pop = $('swpop'), sw = $('sw');
    if (pop) pop.hidden = true;
    if (sw) sw.setAttribute('aria-expanded', 'false');
    menuOf = null;
  }
  // Opens a stored crawl. From Home and the other screens of no property the
  // crawl opens on its Overview; otherwise the screen shown stays.
  function openRun(run) {
    close();
    if (!run) return;
    var global = !App.data || ['home', 'calendar', 'org', 'progress'].indexOf(App.section) >= 0;
    if (App.live) browseAway();
    App.sel = null;
    if (run !== App.run || !App.data) loadCrawl(run);
    if (global && K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
    else drawAll();
  }
  function openProperty(host) {
    var cur = crawlMeta();
    if (cur && App.data && bare(cur.host) === host && ['home', 'calendar', 'org', 'progress'].indexOf(App.section) < 0) { close(); return; }
    var global = !App.data || ['home', 'calendar', 'org'].indexOf(App.section) >= 0;
    if (global && S() && K.mod('VekraProperty')) { close(); VekraSites.openProperty(host); return; }
    var c = openingCrawl(siteOf(host));
    if (c) openRun(c.run);
  }
  function sig() {
    var live = App._liveStored ? App._liveStored() : null;
    var rec = S() ? VekraSites.projects() : {};
    return [App.run, (App.sites || []).length, (App.sites || []).map(function (s) { return (s.crawls || []).length; }).join(','),
      live ? live.url + ' ' + live.fetched : '', JSON.stringify(rec.folders || []), JSON.stringify(rec.pinned || []), presenting()].join('|');
  }

  // ---- rows
  function propRow(p, o) {
    o = o || {};
    var cur = currentHost();
    var owner = o.owner || '';
    var colour = S() ? VekraSites.propColor(p.host) : '';
    var code = o.code && S() ? VekraSites.propCode(p.host) : '';
    return '<div class="tline' + (p.host === cur ? ' cur' : ' other') + (owner ? ' tcomp' : '') + '" data-tline="' + E(p.host) + '">' +
      (colour ? '<i class="tmark" style="background:' + E(colour) + '" title="' + E('Color of ' + p.host + ': Color… on its Property screen') + '"></i>' : '') +
      '<button type="button" class="trow' + (p.host === cur ? ' on' : '') + '" data-thost="' + E(p.host) + '" title="' + E(owner ? 'Open ' + p.host + ', a competitor of ' + owner : 'Open ' + p.host) + '">' +
      (S() ? VekraSites.favicon(p.host) : '') + '<span class="th">' + E(p.host) + '</span>' + (code ? '<span class="tcode">' + E(code) + '</span>' : '') +
      '<span class="td">' + E(K.day(p.newest.started_at)) + '</span></button>' +
      (o.menu === false ? '' : '<button type="button" class="btn kmore tmore" data-tmenu="site" data-tid="' + E(p.host) + '" aria-label="' + E('More for ' + p.host) + '">⋯</button>') + '</div>';
  }
  function groupRow(id, f, n, sub) {
    var shut = closed().indexOf(id) >= 0 && !q;
    var name = f ? f.name : 'No Portfolio';
    var curOrg = S() ? VekraSites.orgOf(currentHost()) : null;
    var isCur = f ? curOrg === f || (curOrg && VekraSites.parentOrg(curOrg) === f) : !curOrg && !!currentHost();
    return '<div class="tgroup' + (sub ? ' tsub' : '') + (isCur ? ' cur' : ' other') + '" data-tgroup="' + E(id) + '">' +
      '<button type="button" class="btn kx ttwist" data-ttwist="' + E(id) + '" aria-label="' + E((shut ? 'Expand ' : 'Collapse ') + name) + '">' + K.chevron(shut ? 'right' : 'down') + '</button>' +
      (f ? '<button type="button" class="tdot tcol" data-tmenu="color" data-tid="' + E(f.id) + '" style="background:' + E(VekraSites.orgColor(f)) + '" aria-label="' + E('Color of ' + name) + '"></button>' : '<span class="tdot"></span>') +
      '<button type="button" class="btn klink tname" data-torg="' + E(f ? f.id : '-') + '" title="' + E(f ? 'Open the portfolio ' + VekraSites.orgPath(f) : 'Open the properties with no portfolio') + '">' + E(name) + '</button>' +
      '<span class="kmuted tcount">' + n + '</span>' +
      (f ? '<button type="button" class="btn kmore tmore" data-tmenu="org" data-tid="' + E(f.id) + '" aria-label="' + E('More for ' + name) + '">⋯</button>' : '') + '</div>';
  }
  function rowsHtml() {
    var h = '';
    var live = App._liveStored ? App._liveStored() : null;
    var all = properties();
    var byHost = {};
    all.forEach(function (p) { byHost[p.host] = p; });
    var sites = S();
    var rec = sites ? VekraSites.projects() : {};
    if (!q && sites) {
      var pins = (rec.pinned || []).map(bare).filter(function (k) { return byHost[k]; });
      if (pins.length) h += '<div class="tgroup thead"><span class="tstar" aria-hidden="true">★</span>Pinned</div>' + pins.map(function (k) { return propRow(byHost[k], { code: true }); }).join('');
    }
    if (live && !q) {
      var got = Number(live.fetched) || 0, of = got + (Number(live.queued) || 0);
      h += '<div class="tgroup thead"><span class="tclock" aria-hidden="true">◷</span>' + E(K.liveState ? K.liveState(live) : 'Crawling') + '</div>' +
        '<button type="button" class="trow live" data-tlive title="' + E('Open the crawl of ' + bare(live.url) + ' that runs now') + '">' +
        '<span class="th">' + E(bare(live.url)) + '</span><span class="td">' + E(got.toLocaleString('en-US') + ' / ' + of.toLocaleString('en-US')) + '</span></button>';
    }
    if (!all.length) return h + '<p class="tnone">No crawls yet.</p>';
    var present = new Set(all.map(function (p) { return p.host; }));
    var owner = {};
    if (sites) all.forEach(function (p) { var o = VekraSites.ownerOf(p.host, present); if (o) owner[p.host] = o; });
    function matches(p) { return !q || p.host.indexOf(q) >= 0; }
    function compsOf(k) { return all.filter(function (p) { return owner[p.host] === k; }); }
    function keep(p, orgName) {
      if (!q) return true;
      if (matches(p) || String(orgName || '').toLowerCase().indexOf(q) >= 0) return true;
      return compsOf(p.host).some(matches);
    }
    function withComps(list) { return list.map(function (p) { return propRow(p) + compsOf(p.host).map(function (c) { return propRow(c, { owner: p.host }); }).join(''); }).join(''); }
    // Properties of a portfolio's own list; competitors show under their owner.
    function own(f) { return all.filter(function (p) { return !owner[p.host] && VekraSites.orgOf(p.host) === f; }); }
    if (sites) {
      h += '<div class="tgroup thead">Portfolios <button type="button" class="btn klink" data-tnew>New Portfolio…</button></div>';
      if (formOpen) h += '<div class="tform"><input id="tree-org" maxlength="80" placeholder="Portfolio name" aria-label="Portfolio name"><button type="button" class="btn" data-tcreate>Create</button></div>';
      VekraSites.orgList().filter(function (f) { return !VekraSites.parentOrg(f); }).forEach(function (f) {
        var mine = own(f).filter(function (p) { return keep(p, f.name); });
        var kids = VekraSites.kidsOf(f.id).map(function (k) {
          var named = q && String(k.name).toLowerCase().indexOf(q) >= 0;
          return { f: k, list: own(k).filter(function (p) { return named || keep(p, f.name); }), named: named };
        }).filter(function (k) { return (!q || k.list.length || k.named) && !(VekraSites.compFolder(k.f) && !k.list.length); });
        var n = mine.length + kids.reduce(function (x, k) { return x + k.list.length; }, 0);
        if (q && !n && String(f.name).toLowerCase().indexOf(q) < 0 && !kids.length) return;
        var id = 'c:' + f.id;
        h += groupRow(id, f, n, false);
        if (closed().indexOf(id) >= 0 && !q) return;
        if (!mine.length && !kids.length) h += '<p class="tnone">No property yet. Choose this portfolio in New Crawl.</p>';
        h += withComps(mine);
        kids.forEach(function (k) {
          h += groupRow('c:' + k.f.id, k.f, k.list.length, true);
          if (closed().indexOf('c:' + k.f.id) >= 0 && !q) return;
          h += k.list.length ? withComps(k.list) : '<p class="tnone">No property yet.</p>';
        });
      });
    }
    var none = all.filter(function (p) { return !owner[p.host] && !(sites && VekraSites.orgOf(p.host)); }).filter(function (p) { return keep(p, ''); });
    var shut = closed().indexOf('c:') >= 0 && !q;
    if (none.length || !q) {
      h += groupRow('c:', null, none.length, false);
      if (!shut) h += withComps(none);
    }
    if (q && !h.match(/data-thost/)) h += '<p class="tnone">No property matches.</p>';
    return h;
  }

  // ---- row menus, drawn inside the pop-up
  function menuHtml() {
    if (!menuOf || !S()) return '';
    var items = [];
    var head = '';
    if (menuOf.kind === 'site') {
      var k = menuOf.id;
      head = k;
      var o = VekraSites.orgOf(k);
      items.push('<button type="button" data-tact="open">Open Property</button>', '<button type="button" data-tact="recrawl">' + E('Re-Crawl ' + k + '…') + '</button>',
        '<button type="button" data-tact="pin">' + (VekraSites.isPinned(k) ? 'Unpin' : 'Pin') + '</button>', '<div class="tm-h">Portfolio</div>',
        '<button type="button" data-tmove=""' + (!o ? ' class="on" aria-current="true"' : '') + '>No Portfolio</button>');
      VekraSites.orgList().forEach(function (f) {
        items.push('<button type="button" data-tmove="' + E(f.id) + '"' + (o === f ? ' class="on" aria-current="true"' : '') + '>' + E((VekraSites.parentOrg(f) ? '↳ ' : '') + f.name) + '</button>');
      });
      items.push('<button type="button" data-tact="neworg">New Portfolio…</button>', '<hr>', '<button type="button" class="danger" data-tact="delete">Delete Property…</button>');
    } else if (menuOf.kind === 'org') {
      var f = VekraSites.orgById(menuOf.id);
      if (!f) return '';
      head = VekraSites.orgPath(f);
      items.push('<button type="button" data-tact="openorg">Open Portfolio</button>', '<button type="button" data-tact="editorg">Edit…</button>');
      if (!VekraSites.parentOrg(f)) items.push('<button type="button" data-tact="suborg">New Sub-Portfolio…</button>');
      items.push('<hr>', '<button type="button" class="danger" data-tact="deleteorg">Delete Portfolio…</button>');
    } else if (menuOf.kind === 'color') {
      var fc = VekraSites.orgById(menuOf.id);
      if (!fc) return '';
      head = 'Color of ' + fc.name;
      items.push('<div class="tswatches">' + VekraSites.COLORS.map(function (c) {
        var on = VekraSites.orgColor(fc).toUpperCase() === c;
        return '<button type="button" class="tsw' + (on ? ' on' : '') + '" data-tcolor="' + c + '" style="background:' + c + '" aria-label="' + c + '"' + (on ? ' aria-current="true"' : '') + '></button>';
      }).join('') + '</div>', '<p class="tm-note">No red, orange or green: they mark states (Must Fix, Review, Done).</p>');
    }
    return '<div class="tmenu" role="menu" id="tmenu" style="top:' + Math.round(menuOf.top || 0) + 'px"><div class="tm-h">' + E(head) + '</div>' + items.join('') + '</div>';
  }
  function placeMenu() {
    var m = $('tmenu'), pop = $('swpop');
    if (!m || !pop) return;
    var maxH = window.innerHeight - 40;
    m.style.maxHeight = maxH + 'px';
    var r = m.getBoundingClientRect();
    var top = menuOf.top;
    if (r.bottom > window.innerHeight - 12) top -= r.bottom - (window.innerHeight - 12);
    var pr = pop.getBoundingClientRect();
    if (pr.top + top < 8) top = 8 - pr.top;
    m.style.top = Math.round(top) + 'px';
  }
  function openMenu(kind, id, anchor) {
    if (menuOf && menuOf.kind === kind && menuOf.id === id) { menuOf = null; draw(); return; }
    var pop = $('swpop');
    var top = anchor && pop ? anchor.getBoundingClientRect().top - pop.getBoundingClientRect().top + pop.scrollTop : 0;
    menuOf = { kind: kind, id: id, top: top };
    draw();
  }
  function changed() { draw(); if (App.loaded) drawAll(); }
  function act(a, b) {
    var m = menuOf;
    menuOf = null;
    if (!m) return;
    var k = m.id;
    if (a === 'open') { openProperty(k); return; }
    if (a === 'recrawl') { close(); if (K.mod('VekraWizard')) VekraWizard.open({ host: k }); return; }
    if (a === 'pin') { VekraSites.setPinned(k, !VekraSites.isPinned(k)); changed(); return; }
    if (a === 'move') { VekraSites.assign(k, b.getAttribute('data-tmove')); changed(); return; }
    if (a === 'neworg') { draw(); VekraSites.assignDialog(k, changed, { fresh: true }); return; }
    if (a === 'delete') { draw(); VekraSites.deleteProperty(k); return; }
    if (a === 'openorg') { close(); if (K.mod('VekraShell')) VekraShell.go('org', { org: k }); return; }
    if (a === 'editorg') { draw(); if (VekraSites.editOrg) VekraSites.editOrg(VekraSites.orgById(k), changed); return; }
    if (a === 'suborg') { draw(); if (VekraSites.subOrgDialog) VekraSites.subOrgDialog(VekraSites.orgById(k), changed); return; }
    if (a === 'deleteorg') {
      draw();
      if (VekraSites.deleteOrgAsk) VekraSites.deleteOrgAsk(VekraSites.orgById(k), function () { if (App.section === 'org') { VekraShell.go('org', { org: '*' }); } else changed(); });
      return;
    }
    if (a === 'color') {
      var f = VekraSites.orgById(k);
      if (f) { f.color = b.getAttribute('data-tcolor'); VekraSites.save(); changed(); }
    }
  }

  // ---- presentation mode
  function presenting() { return K.lsJSON('vekra-presenting', false) === true; }
  function showPresenting() {
    var on = presenting();
    document.documentElement.classList.toggle('is-presenting', on);
    var t = $('t-present');
    if (t) t.checked = on;
    var pill = $('presenting');
    if (!pill) return;
    pill.hidden = !on;
    if (!on) { pill.textContent = ''; return; }
    var host = currentHost();
    var f = S() && host ? VekraSites.orgOf(host) : null;
    pill.textContent = 'Presenting: only ' + (f ? f.name : host || 'this property') + ' is shown · ⇧⌘P to stop';
  }
  function present(on) {
    var v = on === undefined ? !presenting() : !!on;
    K.lsSet('vekra-presenting', JSON.stringify(v));
    showPresenting();
    if (shown()) draw();
    return v;
  }

  function draw() {
    var tree = $('tree');
    if (!tree) return;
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
      tree.addEventListener('click', onClick);
      tree.addEventListener('contextmenu', function (ev) {
        var line = ev.target.closest && ev.target.closest('[data-tline], .tgroup[data-tgroup]');
        if (!line) return;
        var id = line.getAttribute('data-tline');
        var g = line.getAttribute('data-tgroup');
        if (!id && (!g || g === 'c:')) return;
        ev.preventDefault();
        if (window.getSelection) window.getSelection().removeAllRanges();
        if (id) openMenu('site', id, line); else openMenu('org', g.slice(2), line);
      });
      tree.addEventListener('keydown', function (ev) {
        if (ev.target && ev.target.id === 'tree-org') {
          if (ev.key === 'Enter') { ev.preventDefault(); create(); }
          else if (ev.key === 'Escape') { ev.preventDefault(); ev.stopPropagation(); formOpen = false; draw(); }
        }
      });
    }
    var rows = $('tree-rows');
    if (rows) rows.innerHTML = rowsHtml() + menuHtml();
    if (menuOf) placeMenu();
    if (formOpen) { var f = $('tree-org'); if (f && document.activeElement !== f) f.focus(); }
  }
  function create() {
    var f = $('tree-org');
    var name = f ? f.value.trim() : '';
    if (!name) { if (f) f.focus(); return; }
    VekraSites.createOrg(name);
    formOpen = false;
    changed();
  }
  function onClick(ev) {
    var t = ev.target.closest && ev.target.closest('[data-thost], [data-tlive], [data-tmenu], [data-ttwist], [data-torg], [data-tnew], [data-tcreate], [data-tact], [data-tmove], [data-tcolor]');
    if (!t) { if (menuOf && !(ev.target.closest && ev.target.closest('#tmenu'))) { menuOf = null; draw(); } return; }
    if (t.hasAttribute('data-tmenu')) { if (presenting() && t.closest('.other')) return; openMenu(t.getAttribute('data-tmenu'), t.getAttribute('data-tid'), t.closest('[data-tline], .tgroup') || t); return; }
    if (t.hasAttribute('data-tact')) { act(t.getAttribute('data-tact'), t); return; }
    if (t.hasAttribute('data-tmove')) { act('move', t); return; }
    if (t.hasAttribute('data-tcolor')) { act('color', t); return; }
    if (t.hasAttribute('data-ttwist')) {
      var id = t.getAttribute('data-ttwist'), c = closed();
      c = c.indexOf(id) >= 0 ? c.filter(function (x) { return x !== id; }) : c.concat([id]);
      K.lsSet(CLOSED, JSON.stringify(c));
      draw();
      return;
    }
    if (t.hasAttribute('data-torg')) { close(); if (K.mod('VekraShell')) VekraShell.go('org', { org: t.getAttribute('data-torg') }); return; }
    if (t.hasAttribute('data-tnew')) { formOpen = !formOpen; draw(); return; }
    if (t.hasAttribute('data-tcreate')) { create(); return; }
    if (t.hasAttribute('data-tlive')) {
      close();
      var live = App._liveStored ? App._liveStored() : null;
      if (live) focusLive(live, true);
      return;
    }
    openProperty(t.getAttribute('data-thost'));
  }
  function shown() { var pop = $('swpop'); return !!pop && !pop.hidden; }
  function opened() {
    var sw = $('sw');
    if (sw) sw.setAttribute('aria-expanded', String(shown()));
    if (!shown()) { menuOf = null; formOpen = false; return; }
    draw();
    // Open, the switcher holds the keyboard as a dialog does: Tab goes round inside it, and Escape
    // (after a row menu or the new-portfolio field) closes it and gives the focus back to what had
    // it. A click outside closes it, so the page behind stays live for the pointer.
    if (K.modal) K.modal.open($('swpop'), { close: escape, focus: '#tree-q', light: true });
    var f = $('tree-q');
    if (f && !formOpen) f.focus();
  }
  function escape() {
    if (menuOf) { menuOf = null; draw(); return; }
    if (formOpen) { formOpen = false; draw(); return; }
    close();
  }
  if (typeof document !== 'undefined' && document.getElementById) {
    var pop = $('swpop');
    // The pop-up stands over the page: inside the sidebar, whose glass looks
    // blur what is behind it, it would be clipped to the sidebar's width.
    if (pop && pop.parentNode !== document.body && document.body) document.body.appendChild(pop);
    // The shell script shows and hides the pop-up; every showing draws the tree afresh.
    if (pop && typeof MutationObserver !== 'undefined') new MutationObserver(opened).observe(pop, { attributes: true, attributeFilter: ['hidden'] });
    var tp = $('t-present');
    if (tp) tp.addEventListener('change', function () { present(tp.checked); });
    document.addEventListener('keydown', function (ev) {
      var cmd = ev.ctrlKey || ev.metaKey;
      if (cmd && ev.shiftKey && (ev.key === 'P' || ev.key === 'p')) { ev.preventDefault(); present(); return; }
      if (ev.key === 'Escape' && menuOf && shown()) { ev.preventDefault(); ev.stopPropagation(); menuOf = null; draw(); }
    }, true);
    setInterval(function () {
      if (!shown() || sig() === drawnSig || document.activeElement === $('tree-q') || document.activeElement === $('tree-org')) return;
      draw();
    }, 400);
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', showPresenting); else showPresenting();
  }
  return { draw: draw, openRun: openRun, openProperty: openProperty, openingCrawl: openingCrawl, present: present, presenting: presenting };
})());
