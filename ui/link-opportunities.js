'use strict';
// Link Opportunities: HTML pages whose main text mentions another page's
// topic without linking to it; chosen rows go to the property's Action Plan.
var VekraLinkOps = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var X = function () { return K.mod('VekraExtras'); };
  var S = { run: '', res: null, busy: false, err: '', t: '', pick: {} };
  function key(run) { return 'vekra-linkops-last:' + run; }
  function host() { var m = crawlMeta(); return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
  function byGsc(r) { return /search console|gsc|google/i.test(String((r && r.by) || '')); }
  function rowKey(r) { return r.source + '|' + r.target + '|' + r.phrase; }
  function short(u) { return K.short ? K.short(u) : u; }
  function find() {
    if (S.busy) return;
    var run = App.run;
    S.busy = true; S.err = ''; S.pick = {};
    draw();
    engine.store('linkops', 'get', run, {}).then(function (r) {
      r = r || {};
      if (X()) X().storeWhole(key(run), r, 'rows');
      S.busy = false;
      if (App.run !== run) return;
      S.res = r;
      if (App.section === 'linkops') draw();
    }, function (err) {
      S.busy = false;
      // A failure of another crawl's search is not this crawl's: it shows nothing here.
      if (App.run === run) S.err = K.lastLine(err);
      if (App.section === 'linkops') draw();
    });
  }
  function addToPlan() {
    var rows = ((S.res && S.res.rows) || []).filter(function (r) { return S.pick[rowKey(r)]; });
    var P = K.mod('VekraPlan');
    if (!rows.length || !P) return;
    var items = rows.map(function (r) { return { title: 'Add internal link to ' + short(r.target), why: 'From ' + short(r.source) + ', anchor text "' + r.phrase + '"' }; });
    P.addItems(host(), items).then(function () {
      S.pick = {};
      K.toast(K.count(items.length, 'item') + ' added to the Action Plan', 8000, { label: 'Open Action Plan', fn: function () { if (K.mod('VekraShell')) VekraShell.go('plan'); } });
      if (App.section === 'linkops') draw();
    }, function (err) { K.toast('Adding to the Action Plan failed: ' + K.lastLine(err), 6000); });
  }
  function pane() {
    var r = S.res;
    var h = '<div class="kf"><label>How It Works</label><p class="sshelp">HTML pages whose main text mentions another HTML page\'s topic without linking to it. Navigation, header, footer and existing links are left out.</p></div>';
    h += '<div class="kf"><label>Topics</label>' + (r ? '<p class="sshelp">Source: ' + E(byGsc(r) ? 'Google Search Console queries' : 'H1 of each HTML page') + '<br>Topics: ' + E(n(r.phrases || 0)) +
      '<br>Target URLs: ' + E(n(r.targets || 0)) + '</p>' : '<p class="sshelp">From the queries each URL gets clicks for in Google Search Console, or its H1 when Google Search Console is not connected.</p>') + '</div>';
    return h + '<div class="kf"><label>Order' + K.info('linkscore', true) + '</label><p class="sshelp">Target URLs by Google Search Console clicks, then fewest internal inlinks; under each, source URLs by Link Score</p></div>';
  }
  function html200n() { return ((App.data && App.data.pages) || []).filter(function (p) { return Number(p.status) === 200 && /^text\/html/i.test(String(p.content_type || '')); }).length; }
  function result(btn) {
    if (S.busy) return K.busy('Reading ' + K.count(html200n(), 'HTML page', 'HTML pages') + ' stored in this crawl. No request is sent to the site.');
    if (S.err) return K.error({ title: 'Link Opportunities Failed', text: S.err.replace(/\.$/, '') + '. Try again; if it fails again, re-crawl this property.', action: btn });
    var r = S.res;
    if (!r) return K.empty({ title: 'No Link Opportunities Yet', text: 'Find Link Opportunities reads the HTML stored in this crawl. No request is sent to the site.', action: btn });
    var rows = r.rows || [];
    if (!rows.length) {
      var g = byGsc(r);
      return K.empty({ title: 'No Link Opportunities', text: 'Vekra looked for ' + n(r.phrases || 0) + ' topics (Google Search Console queries or the H1 of each HTML page) in the main text of ' + n(html200n()) +
        ' HTML pages: each one is already linked where it appears, or appears on no other page. ' + (g ? 'Run again after the next crawl.' : 'Google Search Console queries give more topics than H1s: connect it, then run again.'),
        action: g ? '' : K.btn('Connect Google Search Console…', { 'data-loconnect': '1' }, true) });
    }
    var q = S.t.toLowerCase();
    var kept = rows.filter(function (x) { return !q || [x.target, x.source, x.phrase].some(function (s) { return String(s || '').toLowerCase().indexOf(q) >= 0; }); });
    var picked = rows.filter(function (x) { return S.pick[rowKey(x)]; }).length;
    var uniq = function (k) { var o = {}; rows.forEach(function (x) { o[x[k]] = 1; }); return Object.keys(o).length; };
    var cut = r.shortened ? '<p class="kwarn">' + E('Showing the first ' + n(r.shortened.kept) + ' of ' + n(r.shortened.of) + ' suggestions: the stored answer was shortened to fit. Find Link Opportunities lists them all.') + '</p>' : '';
    return (X() ? X().kpis([{ l: 'Links to Add', info: 'tlLinks', v: rows.length }, { l: 'Target URLs', info: 'tlTargets', v: uniq('target') }, { l: 'Source URLs', v: uniq('source') }, { l: 'Topics Looked For', info: 'tlTopics', v: Number(r.phrases) || 0 }]) : '') + cut +
      K.table({ id: 'lo-res', rows: kept, file: 'link-opportunities', count: ['link to add', 'links to add'], cls: 'kt3', sort: { k: '_i', dir: 1 },
        bar: (picked ? K.btn('Add ' + picked + ' to Action Plan', { 'data-loadd': '1' }, true) : '<span class="kmuted">Select rows to add them to the Action Plan</span>') + K.grow() + K.filter('lo-t', S.t, 'Filter'),
        cols: [{ k: 'pick', l: '', nosort: true, nocsv: true, h: function (x) { return '<input type="checkbox" data-lopick="' + E(rowKey(x)) + '"' + (S.pick[rowKey(x)] ? ' checked' : '') + ' aria-label="Select">'; } },
          { k: '_i', l: 'Target URL', info: 'tlTarget', v: function (x) { return rows.indexOf(x); }, csv: function (x) { return x.target; }, h: function (x) { return K.urlCell(x.target); } },
          { k: 'phrase', l: 'Anchor Text', info: 'tlAnchor', h: function (x) { return '<b>' + E(x.phrase) + '</b>'; } }, { k: 'source', l: 'Source URL', info: 'tlSource', h: function (x) { return K.urlCell(x.source); } },
          { k: 'context', l: 'Context', info: 'tlContext', h: function (x) { return '<span class="sswrap">' + E(x.context || '') + '</span>'; } },
          { k: 'target_inlinks', l: 'Internal Inlinks', info: 'tlInlinks', n: true, h: function (x) { return Number(x.target_inlinks) <= 1 ? '<span class="kv warn">' + E(n(x.target_inlinks || 0)) + '</span>' : E(n(x.target_inlinks)); } }] });
  }
  function draw() {
    var g = document.getElementById('grid');
    if (!g || !App.run) return;
    g.hidden = false;
    if (S.run !== App.run) {
      S.run = App.run; S.res = null; S.pick = {}; S.err = ''; S.t = '';
      var v = K.lsJSON(key(App.run), null);
      if (v && typeof v === 'object' && Array.isArray(v.rows) && v.rows.length) S.res = v;
    }
    var btn = K.run('Find Link Opportunities', { busy: S.busy, again: !!S.res });
    g.innerHTML = K.tool({ title: 'Link Opportunities', purpose: 'Suggested internal links, from the text of the HTML pages in this crawl.', pane: pane(), res: result(btn), actions: S.res && !S.busy ? btn : '', cls: 'lo' });
    wire(g);
  }
  function wire(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    K.wireFilter('lo-t', function (v) { S.t = v; }, draw);
    if (g._xlow) return;
    g._xlow = 1;
    g.addEventListener('click', function (ev) {
      if (App.section !== 'linkops') return;
      var t = ev.target.closest && ev.target.closest('[data-krun],[data-loadd],[data-loconnect]');
      if (!t || !g.contains(t)) return;
      if (t.hasAttribute('data-krun')) find();
      else if (t.hasAttribute('data-loadd')) addToPlan();
      else if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Link Opportunities', focus: 'google', done: function () { if (K.mod('VekraShell')) VekraShell.go('linkops'); } });
    });
    g.addEventListener('change', function (ev) {
      if (App.section !== 'linkops' || !ev.target.hasAttribute('data-lopick')) return;
      var k = ev.target.getAttribute('data-lopick');
      if (ev.target.checked) S.pick[k] = 1; else delete S.pick[k];
      draw();
    });
  }
  return { draw: draw, _state: function () { return S; } };
})();
K.provide('VekraLinkOps', VekraLinkOps);
