'use strict';
// VekraStructure: Site Structure, the crawl's HTML pages by folder and by
// crawl depth, with the URL segments of the property and the URLs of the
// folder or depth chosen.
var VekraStructure = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  function lsJ(key, def) { return K.lsJSON(key, def); }
  function empty(v) { return v === null || v === undefined || v === ''; }
  var X = K.mod('VekraExtras');
  var pages = X.pages, isHtml = X.isHtml, countCell = X.countCell, fieldInfo = X.fieldInfo, segDraw = X.segDraw;

  var BUCKETS = [['0', 0, 0], ['1', 1, 1], ['2', 2, 2], ['3', 3, 3], ['4', 4, 4], ['5', 5, 5], ['6–10', 6, 10], ['11–20', 11, 20], ['21–50', 21, 50], ['51+', 51, Infinity]];
  function bucketOf(d) { for (var i = 0; i < BUCKETS.length; i++) if (d >= BUCKETS[i][1] && d <= BUCKETS[i][2]) return BUCKETS[i]; return null; }
  function toneOf(b) { return b[1] > 10 ? 'bad' : b[1] > 3 ? 'warn' : 'ok'; }
  function folderOf(url, level) {
    var path;
    try { path = new URL(String(url)).pathname; } catch (e) { return '/'; }
    var segs = path.split('/');
    var dir = /\/$/.test(path);
    segs = segs.filter(function (s) { return s !== ''; });
    if (!dir) segs.pop();
    segs = segs.slice(0, level);
    return segs.length ? '/' + segs.join('/') + '/' : '/';
  }
  var ST = { run: '', pick: null, open: {}, q: '', q2: '' };
  function nodeOf(f, ps, level) {
    var st = function (p) { return Number(p.status) || 0; };
    var fix = 0, rev = 0, depths = [];
    ps.forEach(function (p) {
      (App.findingsByUrl[p.url] || []).forEach(function (x) { if (x.severity === 'fail') fix++; else rev++; });
      if (!empty(p.depth)) depths.push(Number(p.depth));
    });
    return { f: f, ps: ps, level: level, n: ps.filter(function (p) { return st(p) === 200; }).length, e4: ps.filter(function (p) { return st(p) >= 400 && st(p) < 500; }).length,
      e5: ps.filter(function (p) { return st(p) >= 500; }).length, nr: ps.filter(function (p) { return !st(p); }).length, fix: fix, rev: rev,
      avg: depths.length ? depths.reduce(function (a, b) { return a + b; }, 0) / depths.length : null, max: depths.length ? Math.max.apply(null, depths) : null };
  }
  function group(ps, level, skip) {
    var order = [], by = {};
    ps.forEach(function (p) { var f = folderOf(p.url, level); if (f === skip) return; if (!by[f]) { by[f] = []; order.push(f); } by[f].push(p); });
    return order.map(function (f) { return nodeOf(f, by[f], level); });
  }
  function childrenOf(node) { return group(node.ps, node.level + 1, node.f); }
  var TREE_COLS = [['f', 'Folder', 'tsFolder'], ['ps', 'HTML Pages', 'tsHtml'], ['e4', 'Client Error (4xx)', 'tsE4'], ['e5', 'Server Error (5xx)', 'tsE5'], ['nr', 'No Response', 'tsNr'],
    ['fix', 'Must Fix Flags', 'tsFix'], ['rev', 'Review Flags', 'tsRev'], ['avg', 'Avg. Depth', 'tsAvg'], ['max', 'Max Depth', 'tsMax']];
  function sortVal(node, k) { return k === 'f' ? node.f : k === 'ps' ? node.ps.length : node[k]; }
  function sortNodes(list) {
    var s = lsJ('vekra-sort:st-tree', null) || { k: 'ps', dir: -1 };
    var k = TREE_COLS.some(function (c) { return c[0] === s.k; }) ? s.k : 'ps', dir = s.dir === 1 ? 1 : -1;
    return list.slice().sort(function (a, b) {
      var x = sortVal(a, k), y = sortVal(b, k);
      if (typeof x === 'string' || typeof y === 'string') return String(x).localeCompare(String(y)) * dir;
      x = x === null || x === undefined ? -Infinity : x; y = y === null || y === undefined ? -Infinity : y;
      return (x === y ? 0 : x < y ? -1 : 1) * dir;
    });
  }
  function keeps(node, q) {
    if (node.f.toLowerCase().indexOf(q) >= 0) return true;
    return childrenOf(node).some(function (c) { return keeps(c, q); });
  }
  function flatTree(roots, q, all) {
    var out = [];
    var walk = function (list) {
      sortNodes(list).forEach(function (node) {
        if (q && !keeps(node, q)) return;
        var kids = childrenOf(node);
        node.sub = kids.length > 0;
        node.op = all || !!q || !!ST.open[node.f];
        node.ord = out.length;
        out.push(node);
        if (node.sub && node.op) walk(kids);
      });
    };
    walk(roots);
    return out;
  }
  function htmlPages() { return pages().filter(isHtml); }
  function drawStructure(g) {
    if (ST.run !== App.run) ST = { run: App.run, pick: null, open: {}, q: '', q2: '' };
    var hp = htmlPages();
    var frame = function (pane, res) { return K.tool({ title: 'Site Structure', purpose: 'HTML pages by folder and by crawl depth.', pane: pane, res: res, cls: 'st' }); };
    if (!hp.length) {
      g.innerHTML = frame('', K.empty({ title: 'No HTML Pages in This Crawl', text: 'Site structure needs HTML pages. This crawl fetched none.', action: K.btn('Open Overview', { 'data-go': 'overview' }, true) }));
      K.wire(g);
      return;
    }
    var recorded = hp.some(function (p) { return Number(p.depth) > 0; });
    var pane = '';
    if (recorded) {
      var cnt = BUCKETS.map(function (b) { return hp.filter(function (p) { return Number(p.status) === 200 && !empty(p.depth) && bucketOf(Number(p.depth)) === b; }).length; });
      var top = Math.max(1, Math.max.apply(null, cnt));
      var deep = hp.filter(function (p) { return Number(p.depth) > 3; }).length;
      var max = Math.max.apply(null, hp.map(function (p) { return Number(p.depth) || 0; }));
      pane += '<div class="stbars">' + BUCKETS.map(function (b, i) {
        if (i > 3 && !cnt[i]) return '';
        var on = ST.pick && ST.pick.kind === 'depth' && ST.pick.key === b[0];
        return '<button type="button" class="stbar ' + toneOf(b) + (on ? ' on' : '') + '" data-stdepth="' + E(b[0]) + '"' + (cnt[i] ? '' : ' disabled') + '><span class="stb-l">' + E(b[0]) +
          '</span><span class="stb-t"><i style="width:' + Math.round(cnt[i] * 100 / top) + '%"></i></span><span class="stb-n">' + E(n(cnt[i])) + '</span></button>';
      }).join('') + '</div><p class="sshelp">Depth 0 to 3: Easy to Reach · Depth 4 to 10: Deep · Depth 11 and More: Hard to Reach</p>' +
        '<p class="sshelp">' + E(deep ? K.count(deep, 'HTML page', 'HTML pages') + (deep > 1 ? ' are' : ' is') + ' deeper than crawl depth 3. Max crawl depth: ' + max + '.' : 'Max crawl depth: ' + max + '.') + '</p>';
    } else pane += '<p class="sshelp">Crawl depth is recorded by full crawls; this crawl did not follow links from a start URL.</p>';
    pane = fieldInfo('Crawl Depth', 'tsDepth', pane) + '<div id="st-seg"></div>';
    g.innerHTML = frame(pane, ST.pick ? urlList(hp) : treeTable(hp));
    wireStructure(g);
    segDraw();
  }
  function treeTable(hp) {
    var roots = group(hp, 1, null);
    var q = ST.q.toLowerCase();
    var rows = flatTree(roots, q, false);
    var dash = function (v, d) { return v === null || v === undefined ? K.none('Not Recorded') : E(d ? v.toFixed(1) : n(v)); };
    var s = lsJ('vekra-sort:st-tree', null) || { k: 'ps', dir: -1 };
    var cols = TREE_COLS.map(function (c) {
      var col = { k: c[0], l: c[1], info: c[2], v: function (r) { return r.ord; }, n: c[0] !== 'f' };
      if (c[0] === 'f') col.h = function (r) {
        return '<span class="stind" style="padding-left:' + (16 * (r.level - 1)) + 'px">' + (r.sub ? '<button type="button" class="sttwist" data-sttwist="' + E(r.f) + '" aria-label="' + E((r.op ? 'Collapse ' : 'Expand ') + r.f) + '">' +
          K.chevron(r.op ? 'down' : 'right') + '</button>' : '<span class="sttwist"></span>') + '<code>' + E(r.f) + '</code></span>';
      };
      else if (c[0] === 'ps') col.h = function (r) { return countCell(r.ps.length, ''); };
      else if (c[0] === 'avg') col.h = function (r) { return dash(r.avg, true); };
      else if (c[0] === 'max') col.h = function (r) { return dash(r.max); };
      else col.h = function (r) { return countCell(r[c[0]], c[0] === 'rev' ? 'warn' : 'bad'); };
      if (c[0] === 'e4') col.tip = 'Client errors: 404, 410 and other 4xx status codes';
      if (c[0] === 'e5') col.tip = 'Server errors: 500, 503 and other 5xx status codes';
      if (c[0] === 'nr') col.tip = 'No status code: a timeout, a DNS or a connection error';
      return col;
    });

    return K.table({ id: 'st-tree', rows: rows, cols: cols, count: ['folder', 'folders'], sort: { k: s.k || 'ps', dir: s.dir === 1 ? 1 : -1 }, attrs: function (r) { return { 'data-stfolder': r.f, 'data-stlevel': r.level, class: 'strow' }; },
      bar: '<span class="kmuted">Select a folder or a crawl depth to list its URLs</span>' + K.grow() + K.filter('st-q', ST.q, 'Filter Folders') +
        '<button type="button" class="btn" data-stcsv>Export CSV</button>' });
  }
  function treeCsv(hp) {
    var rows = flatTree(group(hp, 1, null), '', true);
    var v = function (x, d) { return x === null || x === undefined ? '' : d ? x.toFixed(1) : x; };
    return K.saveCsv('site-structure', TREE_COLS.map(function (c) { return c[1]; }), rows.map(function (r) {
      return [r.f, r.ps.length, r.e4, r.e5, r.nr, r.fix, r.rev, v(r.avg, true), v(r.max)];
    }));
  }
  function urlList(hp) {
    var pk = ST.pick, list;
    if (pk.kind === 'depth') {
      var b = BUCKETS.filter(function (x) { return x[0] === pk.key; })[0];
      list = hp.filter(function (p) { return Number(p.status) === 200 && !empty(p.depth) && bucketOf(Number(p.depth)) === b; });
    } else list = hp.filter(function (p) { return folderOf(p.url, pk.level) === pk.key; });
    var q = ST.q2.toLowerCase();
    if (q) list = list.filter(function (p) { return String(p.url).toLowerCase().indexOf(q) >= 0 || String(p.title || '').toLowerCase().indexOf(q) >= 0; });
    var sel = App.sel && App.sel.key;
    return K.table({ id: 'st-urls', rows: list, file: 'site-structure-urls', count: ['URL', 'URLs'], sort: { k: 'inlinks', dir: -1 },
      attrs: function (r) { return r.url === sel ? { class: 'sel' } : null; },
      bar: K.back('All Folders', 'st-back') + '<b class="stlabel">' + E(pk.label) + '</b>' + K.grow() + K.filter('st-q2', ST.q2, 'Filter URLs'),
      cols: [{ k: 'url', l: 'URL', info: 'tUrl', h: function (r) { return K.urlCell(r.url); } }, { k: 'status', l: 'Status Code', info: 'tStatus', h: function (r) { return K.code(r.status); } },
        { k: 'depth', l: 'Crawl Depth', n: true, info: 'col_depth' }, { k: 'inlinks', l: 'Inlinks', n: true, info: 'tbInlinks' }, { k: 'title', l: 'Title', info: 'tTitle' }] });
  }
  function wireStructure(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    if (!g._xstw) {
      K.wireUrls(g, function (u) { return App.byUrl[u]; });
      g._xstw = 1;
      g.addEventListener('click', function (ev) {
        if (App.section !== 'structure') return;
        var t = ev.target.closest && ev.target.closest('[data-stdepth],[data-sttwist],#st-back,[data-stcsv],[data-ksort],tr[data-stfolder]');
        if (!t || !g.contains(t)) return;
        if (t.hasAttribute('data-ksort')) { if (/^st-tree\|/.test(t.getAttribute('data-ksort'))) setTimeout(function () { drawStructure(g); }, 0); return; }
        if (t.hasAttribute('data-stdepth')) ST.pick = { kind: 'depth', key: t.getAttribute('data-stdepth'), level: 0, label: 'Crawl Depth ' + t.getAttribute('data-stdepth') };
        else if (t.hasAttribute('data-sttwist')) { ev.stopPropagation(); var f = t.getAttribute('data-sttwist'); ST.open[f] = !ST.open[f]; }
        else if (t.id === 'st-back') ST.pick = null;
        else if (t.hasAttribute('data-stcsv')) { treeCsv(htmlPages()); return; }
        else ST.pick = { kind: 'folder', key: t.getAttribute('data-stfolder'), level: Number(t.getAttribute('data-stlevel')), label: t.getAttribute('data-stfolder') };
        ST.q2 = '';
        drawStructure(g);
      });
    }
    K.wireFilter('st-q', function (v) { ST.q = v; }, function () { drawStructure(g); });
    K.wireFilter('st-q2', function (v) { ST.q2 = v; }, function () { drawStructure(g); });
  }

  function draw() {
    var g = document.getElementById('grid');
    if (g && App.data) drawStructure(g);
  }
  return { draw: draw, folderOf: folderOf };
})();
K.provide('VekraStructure', VekraStructure);
