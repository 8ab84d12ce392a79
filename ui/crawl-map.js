'use strict';
// The Crawl Map: every URL of the crawl as a dot, linked to the page on
// which the crawl first found it; URLs no shown link reaches hang from hubs.
var VekraMap = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var HUBS = { sitemap: ['Only in XML Sitemaps', 'No link on the crawled pages reaches them'], limit: ['Linked From Beyond the Map', 'Their linking page is past the URLs shown'],
    other: ['Found Without a Link', 'Found through a redirect, a canonical or the start'] };
  var DEPTH = ['#2F6FEB', '#3C8DF0', '#3FA7D6', '#3BBFAE', '#4CC38A', '#8BC34A', '#C9B800', '#E0A100', '#E5794D', '#E5484D'];
  var GROUPS = ['#5B8DEF', '#E5794D', '#3BBFAE', '#C77DDB', '#E0A100', '#4CC38A', '#E5484D', '#8E7CF0', '#3FA7D6', '#B8A04A', '#D45D9A'];
  var CLICKS = ['#9AA3B5', '#7FB0F5', '#3F7DF0', '#1F3FB8'];
  var BASE = { grey: '#8A8E9A', ok: '#22A35A', warn: '#F97316', bad: '#E5484D', accent: '#5B4BDB' };
  var COLORINGS = [['depth', 'Crawl Depth'], ['status', 'Status Code'], ['group', 'Page Group'], ['index', 'Indexability'], ['flags', 'Flags'], ['clicks', 'Search Clicks']];
  var LIMITS = [500, 1000, 2500, 5000];

  // ---- the tree, from the graph answer
  function build(ans, ctx) {
    ctx = ctx || {};
    var rows = (ans && ans.nodes) || [];
    var nodes = rows.map(function (r) { return { url: r[0], depth: r[1], status: Number(r[2]) || 0, kind: r[3] || 'other', inlinks: Number(r[4]) || 0, parent: r[5], via: r[6], kids: [] }; });
    var count = nodes.length;
    if (!count) return { nodes: [], root: -1, order: [], level: [], hub: {}, urls: 0, groups: [], group: [], clicks: false };
    var root = 0;
    for (var i = 0; i < count; i++) if (Number(nodes[i].depth) === 0) { root = i; break; }
    var hub = {};
    var hubOf = function (kind) {
      if (hub[kind] === undefined) { hub[kind] = nodes.length; nodes.push({ url: '', hub: kind, label: HUBS[kind][0], depth: 1, status: 0, kind: 'hub', inlinks: 0, parent: root, kids: [] }); }
      return hub[kind];
    };
    for (var j = 0; j < count; j++) {
      if (j === root) { nodes[j].parent = null; continue; }
      var p = nodes[j].parent;
      if (typeof p !== 'number' || p < 0 || p >= count || p === j) {
        var via = String(nodes[j].via || '');
        nodes[j].parent = hubOf(via === 'sitemap' ? 'sitemap' : /^https?:\/\//i.test(via) ? 'limit' : 'other');
      }
    }
    var link = function (k) { var q = nodes[k].parent; if (q !== null && q !== undefined) { nodes[q].kids.push(k); if (nodes[q].hub) nodes[k].orph = nodes[q].hub; } };
    for (var a = 0; a < nodes.length; a++) if (a !== root) link(a);
    var level = new Array(nodes.length), order = [root], seen = {};
    level[root] = 0; seen[root] = 1;
    for (var b = 0; b < order.length; b++) nodes[order[b]].kids.forEach(function (k) { if (!seen[k]) { seen[k] = 1; level[k] = level[order[b]] + 1; order.push(k); } });
    // URLs whose parents form a loop are not reached from the start: they hang from "Found Without a Link".
    for (var c = 0; c < count; c++) {
      if (seen[c]) continue;
      var old = nodes[c].parent;
      if (old !== null && old !== undefined) nodes[old].kids = nodes[old].kids.filter(function (k) { return k !== c; });
      var hadHub = hub.other !== undefined, hi = hubOf('other');
      if (!hadHub) { nodes[root].kids.push(hi); level[hi] = 1; seen[hi] = 1; order.push(hi); level.length = nodes.length; }
      nodes[c].parent = hi; nodes[c].orph = 'other'; nodes[hi].kids.push(c);
      level[c] = 2; seen[c] = 1; order.push(c);
    }
    var gcount = {}, group = nodes.map(function (nd) { var g = nd.url && ctx.groupOf ? ctx.groupOf(nd.url) : ''; if (nd.kind === 'html' && g) gcount[g] = (gcount[g] || 0) + 1; return g; });
    var groups = Object.keys(gcount).sort(function (x, y) { return gcount[y] - gcount[x]; }).slice(0, 11);
    var clicks = nodes.some(function (nd) { return nd.url && ctx.clicksOf && ctx.clicksOf(nd.url) !== null && ctx.clicksOf(nd.url) !== undefined; });
    return { nodes: nodes, root: root, order: order, level: level, hub: hub, urls: count, groups: groups, group: group, clicks: clicks };
  }

  // ---- layouts
  function radius(g, i, size, clicksOf) {
    var nd = g.nodes[i];
    if (nd.hub || i === g.root) return 8;
    var v = size === 'clicks' ? Number((clicksOf && clicksOf(nd.url)) || 0) : nd.inlinks;
    return Math.max(2.4, Math.min(15, 2.2 + Math.sqrt(Math.max(0, v)) * (size === 'clicks' ? 0.85 : 0.5)));
  }
  function organic(g) {
    var N = g.nodes.length, R = new Float64Array(N), ring = new Float64Array(N), pos = new Float64Array(N * 2), rest = new Float64Array(N);
    var leafR = function (i) { return g.nodes[i].hub ? 11 : 7; };
    for (var o = g.order.length - 1; o >= 0; o--) {
      var i = g.order[o], kids = g.nodes[i].kids;
      var leaves = 0, C = 0, S = 0, sum = 0;
      kids.forEach(function (k) { if (!g.nodes[k].kids.length) leaves++; else { C = Math.max(C, R[k]); S++; sum += 2 * R[k] + 10; } });
      var disc = leaves ? leafR(i) * Math.sqrt(leaves) + 7 : 0;
      if (!S) R[i] = Math.max(7, disc);
      else { ring[i] = Math.max(disc + C + 10, sum / (2 * Math.PI)); R[i] = ring[i] + C; }
    }
    var GOLD = Math.PI * (3 - Math.sqrt(5));
    var place = function (i, x, y, start) {
      pos[2 * i] = x; pos[2 * i + 1] = y;
      var kids = g.nodes[i].kids, li = 0, total = 0;
      kids.forEach(function (k) { if (g.nodes[k].kids.length) total += 2 * R[k] + 10; });
      var at = start;
      kids.forEach(function (k) {
        if (!g.nodes[k].kids.length) {
          var d = leafR(i) * Math.sqrt(li + 1), an = start + li * GOLD;
          pos[2 * k] = x + d * Math.cos(an); pos[2 * k + 1] = y + d * Math.sin(an); li++;
        } else {
          var share = (2 * R[k] + 10) / total * 2 * Math.PI, mid = at + share / 2;
          place(k, x + ring[i] * Math.cos(mid), y + ring[i] * Math.sin(mid), mid + Math.PI);
          at += share;
        }
      });
    };
    if (g.root >= 0) place(g.root, 0, 0, -Math.PI / 2);
    for (var j = 0; j < N; j++) { var p = g.nodes[j].parent; if (p !== null && p !== undefined) rest[j] = Math.hypot(pos[2 * j] - pos[2 * p], pos[2 * j + 1] - pos[2 * p + 1]); }
    return { pos: pos, vel: new Float64Array(N * 2), rest: rest, heat: g.urls > 1 ? 1 : 0 };
  }
  // One relaxation step: repulsion between neighbours in 26-unit cells, springs to parents.
  function relax(g, L, rad) {
    var N = g.nodes.length, pos = L.pos, vel = L.vel, heat = L.heat, cell = 26, grid = new Map();
    for (var i = 0; i < N; i++) {
      var key = Math.floor(pos[2 * i] / cell) + ',' + Math.floor(pos[2 * i + 1] / cell);
      var b = grid.get(key); if (b) b.push(i); else grid.set(key, [i]);
    }
    grid.forEach(function (list, key) {
      var c = key.split(','), cx = Number(c[0]), cy = Number(c[1]);
      for (var dx = -1; dx <= 1; dx++) for (var dy = -1; dy <= 1; dy++) {
        var other = grid.get((cx + dx) + ',' + (cy + dy));
        if (!other) continue;
        for (var a = 0; a < list.length; a++) for (var bb = 0; bb < other.length; bb++) {
          var p = list[a], q = other[bb];
          if (q <= p) continue;
          var m = rad[p] + rad[q] + 4, ddx = pos[2 * q] - pos[2 * p], ddy = pos[2 * q + 1] - pos[2 * p + 1], d2 = ddx * ddx + ddy * ddy;
          if (d2 >= 2.2 * m * m) continue;
          if (d2 < 1e-6) { ddx = 0.01 * ((p % 7) - 3 + 0.5); ddy = 0.01 * ((q % 5) - 2 + 0.5); d2 = ddx * ddx + ddy * ddy; }
          var d = Math.sqrt(d2), f = (1.48 * m - d) / d * 0.22 * heat;
          vel[2 * p] -= ddx * f / 2; vel[2 * p + 1] -= ddy * f / 2; vel[2 * q] += ddx * f / 2; vel[2 * q + 1] += ddy * f / 2;
        }
      }
    });
    for (var j = 0; j < N; j++) {
      var par = g.nodes[j].parent;
      if (j === g.root || par === null || par === undefined) continue;
      var ex = pos[2 * j] - pos[2 * par], ey = pos[2 * j + 1] - pos[2 * par + 1], dd = Math.sqrt(ex * ex + ey * ey) || 0.01;
      var restLen = Math.max(10 + rad[j] + rad[par], L.rest[j] * (g.nodes[j].kids.length ? 0.8 : 0.92));
      var k = (dd - restLen) / dd * 0.08 * heat;
      vel[2 * j] -= ex * k; vel[2 * j + 1] -= ey * k;
      vel[2 * par] += ex * k * 0.35; vel[2 * par + 1] += ey * k * 0.35;
    }
    for (var v = 0; v < N; v++) {
      if (v === g.root) { vel[2 * v] = vel[2 * v + 1] = 0; continue; }
      vel[2 * v] *= 0.62; vel[2 * v + 1] *= 0.62;
      pos[2 * v] += Math.max(-30, Math.min(30, vel[2 * v])); pos[2 * v + 1] += Math.max(-30, Math.min(30, vel[2 * v + 1]));
    }
    L.heat = heat * 0.975;
  }
  function rings(g) {
    var N = g.nodes.length, pos = new Float64Array(N * 2), detached = new Uint8Array(N), w = new Float64Array(N);
    var mark = function (i) { detached[i] = 1; g.nodes[i].kids.forEach(mark); };
    Object.keys(g.hub).forEach(function (k) { mark(g.hub[k]); });
    var deepest = 1;
    for (var o = g.order.length - 1; o >= 0; o--) {
      var i = g.order[o];
      if (detached[i]) continue;
      if (g.level[i] > deepest) deepest = g.level[i];
      var s = 0; g.nodes[i].kids.forEach(function (k) { if (!detached[k]) s += w[k]; }); w[i] = s || 1;
    }
    var orphans = 0; Object.keys(g.hub).forEach(function (k) { orphans += g.nodes[g.hub[k]].kids.length; });
    var step = Math.max(90, w[g.root] * 11 / (2 * Math.PI * Math.min(2, deepest)), orphans * 12 / (2 * Math.PI * (deepest + 1.4)));
    var sector = function (i, a0, a1) {
      var r = g.level[i] * step, mid = (a0 + a1) / 2 - Math.PI / 2;
      pos[2 * i] = r * Math.cos(mid); pos[2 * i + 1] = r * Math.sin(mid);
      var kids = g.nodes[i].kids.filter(function (k) { return !detached[k]; }), tot = 0;
      kids.forEach(function (k) { tot += w[k]; });
      var at = a0;
      kids.forEach(function (k) { var span = (a1 - a0) * w[k] / tot; sector(k, at, at + span); at += span; });
    };
    if (g.root >= 0) sector(g.root, 0, 2 * Math.PI);
    var band = (deepest + 1.4) * step, at = -Math.PI / 2;
    Object.keys(g.hub).sort(function (x, y) { return g.hub[x] - g.hub[y]; }).forEach(function (k) {
      var h = g.hub[k], kids = g.nodes[h].kids, arc = orphans ? 2 * Math.PI * kids.length / orphans : 0;
      var per = Math.max(1, Math.floor(arc * band / 12));
      kids.forEach(function (c, idx) {
        var row = Math.floor(idx / per), inRow = Math.min(per, kids.length - row * per), pos2 = idx % per;
        var an = at + arc * (pos2 + 0.5) / inRow, r = band + 12 * row;
        pos[2 * c] = r * Math.cos(an); pos[2 * c + 1] = r * Math.sin(an);
      });
      var hm = at + arc / 2; pos[2 * h] = (band - 0.45 * step) * Math.cos(hm); pos[2 * h + 1] = (band - 0.45 * step) * Math.sin(hm);
      at += arc;
    });
    g.order.forEach(function (i) {
      if (!detached[i] || g.nodes[i].hub || g.nodes[g.nodes[i].parent] && g.nodes[g.nodes[i].parent].hub) return;
      var p = g.nodes[i].parent, px = pos[2 * p], py = pos[2 * p + 1], pr = Math.hypot(px, py) || 1, pa = Math.atan2(py, px);
      var sib = g.nodes[p].kids, ix = sib.indexOf(i), spread = 9 / pr;
      var an = pa + (ix - (sib.length - 1) / 2) * spread;
      pos[2 * i] = (pr + 22) * Math.cos(an); pos[2 * i + 1] = (pr + 22) * Math.sin(an);
    });
    return { pos: pos, vel: new Float64Array(N * 2), rest: new Float64Array(N), heat: 0, step: step, deepest: deepest, band: band };
  }
  function shortLabel(url) {
    var s = String(url || '').replace(/^https?:\/\/[^/]+/i, '') || '/';
    return s.length > 40 ? '…' + s.slice(-39) : s;
  }

  // ---- the screen
  var S = { run: '', data: null, g: null, L: null, busy: false, err: '', color: 'depth', size: 'inlinks', shape: 'organic', res: 0, limit: 2500,
    view: { k: 1, x: 0, y: 0, auto: true, W: 0, H: 0 }, hover: -1, sel: -1, focus: -1, only: '', q: '', raf: 0 };
  function prefs() {
    S.color = K.lsJSON('vekra-map-color', 'depth') || 'depth'; S.size = K.lsJSON('vekra-map-size', 'inlinks') || 'inlinks';
    S.shape = K.lsJSON('vekra-map-shape', 'organic') || 'organic'; S.res = Number(K.lsJSON('vekra-map-res', 0)) ? 1 : 0; S.limit = Number(K.lsJSON('vekra-map-limit', 2500)) || 2500;
  }
  function host() { var m = crawlMeta(); return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
  function ctxOf() {
    return { groupOf: function (u) { var p = App.byUrl && App.byUrl[u]; return p ? (typeof fam === 'function' && p.group ? fam(p.group, 0) || p.group : p.group || '') : ''; },
      clicksOf: function (u) { var p = App.byUrl && App.byUrl[u]; return p && p.clicks !== undefined && p.clicks !== null && p.clicks !== '' ? Number(p.clicks) : null; } };
  }
  function load() {
    var run = App.run;
    S.run = run; S.data = null; S.g = null; S.L = null; S.only = ''; S.sel = -1; S.focus = -1; S.err = ''; S.busy = true;
    prefs();
    redraw();
    engine.store('graph', 'get', run, { limit: S.limit, resources: !!S.res }).then(function (a) {
      if (S.run !== run) return;
      S.busy = false; S.data = a || {}; S.g = build(S.data, ctxOf());
      if (!S.g.clicks) { if (S.size === 'clicks') S.size = 'inlinks'; if (S.color === 'clicks') S.color = 'depth'; }
      layout();
      redraw();
    }, function (err) { if (S.run !== run) return; S.busy = false; S.err = K.lastLine(err); redraw(); });
  }
  var RAD = null;
  function radii() { var g = S.g, r = new Float64Array(g.nodes.length), c = ctxOf().clicksOf; for (var i = 0; i < g.nodes.length; i++) r[i] = radius(g, i, S.size, c); RAD = r; S.byR = null; return r; }
  function layout() { if (!S.g || !S.g.nodes.length) return; radii(); S.L = S.shape === 'rings' ? rings(S.g) : organic(S.g); S.view.auto = true; }
  function redraw() { if (App.section === 'map') draw(); }
  function classOf(i) {
    var g = S.g, nd = g.nodes[i];
    if (nd.hub) return 'hub';
    var html = nd.kind === 'html';
    switch (S.color) {
      case 'status':
        if (!html && nd.status >= 200 && nd.status < 300) return 'ring';
        return !nd.status ? 'none' : nd.status < 300 ? '2xx' : nd.status < 400 ? '3xx' : nd.status < 500 ? '4xx' : '5xx';
      case 'group': if (!html) return 'nothtml'; var gi = g.groups.indexOf(g.group[i]); return !g.group[i] ? 'gnone' : gi >= 0 ? 'g' + gi : 'gother';
      case 'index': if (!html) return 'nothtml'; return ((App.byUrl || {})[nd.url] || {}).indexability === 'Indexable' ? 'idx' : 'nonidx';
      case 'flags': if (!html) return 'nothtml'; var fs = (App.findingsByUrl || {})[nd.url] || []; return fs.some(function (f) { return f.severity === 'fail'; }) ? 'fail' : fs.length ? 'warn' : 'ok';
      case 'clicks': if (!html) return 'nothtml'; var c = ctxOf().clicksOf(nd.url); return c === null ? 'cna' : c === 0 ? 'c0' : c < 10 ? 'c1' : c < 100 ? 'c10' : 'c100';
      default: return nd.orph ? 'orph' : 'd' + Math.min(9, depthOf(g, i) || 0);
    }
  }
  function colors() {
    var grid = document.getElementById('grid'), cs = grid && window.getComputedStyle ? getComputedStyle(grid) : null, o = {};
    Object.keys(BASE).forEach(function (k) { var v = cs ? cs.getPropertyValue('--' + k).trim() : ''; o[k] = k !== 'grey' && v ? v : BASE[k]; });
    return o;
  }
  function keyRows() {
    var c = colors();
    switch (S.color) {
      case 'status': return [['2xx', c.ok, '2xx'], ['3xx', c.warn, '3xx'], ['4xx', c.bad, '4xx'], ['5xx', c.bad, '5xx'], ['none', c.grey, 'No Response'], ['ring', c.grey, 'Not HTML']];
      case 'group': return S.g.groups.map(function (gname, i) { return ['g' + i, GROUPS[i], String(gname).replace(/^Page group /i, '')]; }).concat([['gother', c.grey, 'Other Page Groups'], ['gnone', c.grey, 'No Page Group'], ['nothtml', c.grey, 'Not HTML']]);
      case 'index': return [['idx', c.ok, 'Indexable'], ['nonidx', c.warn, 'Non-Indexable'], ['nothtml', c.grey, 'Not HTML']];
      case 'flags': return [['fail', c.bad, 'Must Fix'], ['warn', c.warn, 'Review'], ['ok', c.ok, 'No Flags'], ['nothtml', c.grey, 'Not HTML']];
      case 'clicks': return [['c100', CLICKS[3], '100+ Clicks'], ['c10', CLICKS[2], '10 to 99 Clicks'], ['c1', CLICKS[1], '1 to 9 Clicks'], ['c0', CLICKS[0], 'No Clicks'], ['cna', c.grey, 'Not in Search Console'], ['nothtml', c.grey, 'Not HTML']];
      default: return DEPTH.map(function (col, i) { return ['d' + i, col, i === 0 ? 'Start URL' : i === 9 ? 'Depth 9+' : 'Depth ' + i]; }).concat([['orph', '#A78BFA', 'No Link to Them']]);
    }
  }
  function inFocus() {
    if (S.focus < 0) return null;
    var g = S.g, keep = new Uint8Array(g.nodes.length);
    var down = function (i) { keep[i] = 1; g.nodes[i].kids.forEach(down); };
    down(S.focus);
    for (var p = g.nodes[S.focus].parent; p !== null && p !== undefined; p = g.nodes[p].parent) keep[p] = 1;
    keep[g.root] = 1;
    return keep;
  }
  function passes(i, cls) {
    var g = S.g, nd = g.nodes[i];
    if (S.q && (nd.hub || String(nd.url).toLowerCase().indexOf(S.q.toLowerCase()) < 0)) return false;
    if (!S.only) return true;
    if (S.only.indexOf('hub:') === 0) { var k = S.only.slice(4); return nd.hub === k || nd.orph === k; }
    if (S.only.indexOf('lv:') === 0) return !nd.orph && !nd.hub && String(depthOf(g, i)) === S.only.slice(3);
    if (S.only === 'orph') return !!(nd.hub || nd.orph);
    return cls === S.only;
  }
  function fit() {
    var g = S.g, L = S.L, keep = inFocus(), xs = [], ys = [];
    for (var i = 0; i < g.nodes.length; i++) if (!keep || keep[i]) { xs.push(L.pos[2 * i]); ys.push(L.pos[2 * i + 1]); }
    if (!xs.length) return;
    xs.sort(function (a, b) { return a - b; }); ys.sort(function (a, b) { return a - b; });
    var q = function (a, f) { return a[Math.min(a.length - 1, Math.max(0, Math.floor(f * (a.length - 1))))]; };
    var x0 = q(xs, 0.005), x1 = q(xs, 0.995), y0 = q(ys, 0.005), y1 = q(ys, 0.995);
    var v = S.view;
    v.k = Math.min(v.W / (x1 - x0 + 80), v.H / (y1 - y0 + 80), 6);
    v.x = v.W / 2 - (x0 + x1) / 2 * v.k; v.y = v.H / 2 - (y0 + y1) / 2 * v.k;
  }
  function frame() {
    S.raf = 0;
    var cv = document.getElementById('map-cv');
    if (!cv || !S.g || !S.L) return;
    var t0 = performance.now();
    if (S.L.heat > 0.03) { while (performance.now() - t0 < 10 && S.L.heat > 0.03) relax(S.g, S.L, RAD); }
    paint(cv);
    if (S.L.heat > 0.03) queue();
  }
  function queue() { if (!S.raf) S.raf = requestAnimationFrame(frame); }
  function rgbOf(css) { var m = /rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(css || ''); return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [255, 255, 255]; }
  function bgOf(cv) { var el = cv.parentNode; while (el && el !== document.body) { var c = getComputedStyle(el).backgroundColor; if (c && !/rgba\(0, 0, 0, 0\)|transparent/.test(c)) return c; el = el.parentNode; } return getComputedStyle(document.body).backgroundColor || 'rgb(255,255,255)'; }
  function paint(cv) {
    var box = cv.parentNode, dpr = window.devicePixelRatio || 1, W = box.clientWidth, H = Math.max(300, box.clientHeight);
    if (cv.width !== Math.round(W * dpr) || cv.height !== Math.round(H * dpr)) { cv.width = Math.round(W * dpr); cv.height = Math.round(H * dpr); cv.style.width = W + 'px'; cv.style.height = H + 'px'; }
    var v = S.view;
    if (v.W !== W || v.H !== H) { v.W = W; v.H = H; if (v.auto) fit(); }
    else if (v.auto && S.L.heat > 0.03) fit();
    var cx = cv.getContext('2d');
    cx.setTransform(dpr, 0, 0, dpr, 0, 0);
    cx.clearRect(0, 0, W, H);
    var bg = rgbOf(bgOf(cv)), dark = 0.3 * bg[0] + 0.59 * bg[1] + 0.11 * bg[2] < 128, tint = dark ? '255,255,255' : '20,24,40';
    var g = S.g, L = S.L, pos = L.pos, keep = inFocus(), c = colors(), rows = keyRows(), colorOf = {};
    rows.forEach(function (r) { colorOf[r[0]] = r[1]; });
    var X = function (i) { return pos[2 * i] * v.k + v.x; }, Y = function (i) { return pos[2 * i + 1] * v.k + v.y; };
    var filtering = !!(S.only || S.q);
    cx.lineWidth = Math.max(0.5, Math.min(1.2, Math.sqrt(v.k) * 0.5));
    cx.strokeStyle = 'rgba(' + tint + ',' + (filtering ? 0.07 : 0.16) + ')';
    cx.beginPath();
    for (var i = 0; i < g.nodes.length; i++) {
      var p = g.nodes[i].parent;
      if (p === null || p === undefined || g.nodes[i].hub || g.nodes[p].hub || (keep && !keep[i])) continue;
      cx.moveTo(X(p), Y(p)); cx.lineTo(X(i), Y(i));
    }
    cx.stroke();
    cx.save(); cx.setLineDash([5, 5]); cx.lineWidth = 1.4; cx.strokeStyle = c.accent; cx.globalAlpha = 0.7;
    Object.keys(g.hub).forEach(function (k) {
      var h = g.hub[k];
      if (keep && !keep[h]) return;
      cx.beginPath(); cx.moveTo(X(g.root), Y(g.root)); cx.lineTo(X(h), Y(h)); cx.stroke();
      if (S.shape !== 'rings') {
        var far = 0; g.nodes[h].kids.forEach(function (kk) { far = Math.max(far, Math.hypot(pos[2 * kk] - pos[2 * h], pos[2 * kk + 1] - pos[2 * h + 1])); });
        cx.beginPath(); cx.arc(X(h), Y(h), (far + 10) * v.k, 0, 2 * Math.PI); cx.stroke();
      }
    });
    if (S.shape === 'rings' && L.band) { cx.beginPath(); cx.arc(X(g.root), Y(g.root), L.band * v.k, 0, 2 * Math.PI); cx.stroke(); }
    cx.restore();
    if (S.shape === 'rings' && L.step) {
      cx.strokeStyle = 'rgba(' + tint + ',0.12)'; cx.fillStyle = 'rgba(' + tint + ',0.5)'; cx.font = '11px sans-serif';
      for (var lv = 1; lv <= L.deepest; lv++) { cx.beginPath(); cx.arc(X(g.root), Y(g.root), lv * L.step * v.k, 0, 2 * Math.PI); cx.stroke(); cx.fillText('Depth ' + lv, X(g.root) + 4, Y(g.root) - lv * L.step * v.k - 3); }
    }
    var hl = S.hover >= 0 ? S.hover : S.sel;
    if (hl >= 0) {
      cx.save(); cx.strokeStyle = c.accent; cx.lineWidth = 3; cx.beginPath(); cx.moveTo(X(hl), Y(hl));
      for (var q2 = g.nodes[hl].parent; q2 !== null && q2 !== undefined; q2 = g.nodes[q2].parent) cx.lineTo(X(q2), Y(q2));
      cx.stroke(); cx.restore();
    }
    if (!S.byR) S.byR = Array.from({ length: g.nodes.length }, function (_, k) { return k; }).sort(function (a, b) { return RAD[a] - RAD[b]; });
    var sc = Math.max(0.6, Math.min(2.4, Math.sqrt(v.k))), visible = [];
    S.byR.forEach(function (i2) {
      if (keep && !keep[i2]) return;
      var x = X(i2), y = Y(i2), r = RAD[i2] * sc;
      if (x < -r || y < -r || x > W + r || y > H + r) return;
      var cls = classOf(i2), ok = passes(i2, cls);
      cx.globalAlpha = ok ? 1 : 0.1;
      if (g.nodes[i2].hub) { cx.fillStyle = c.accent; cx.beginPath(); cx.moveTo(x, y - r); cx.lineTo(x + r, y); cx.lineTo(x, y + r); cx.lineTo(x - r, y); cx.closePath(); cx.fill(); }
      else if (cls === 'ring') { cx.strokeStyle = c.grey; cx.lineWidth = 1.6; cx.beginPath(); cx.arc(x, y, r, 0, 2 * Math.PI); cx.stroke(); }
      else { cx.fillStyle = colorOf[cls] || c.grey; cx.beginPath(); cx.arc(x, y, r, 0, 2 * Math.PI); cx.fill(); }
      var ringed = i2 === g.root || i2 === S.sel || i2 === S.hover || (S.q && ok);
      if (ringed) { cx.strokeStyle = i2 === g.root ? (dark ? '#fff' : '#111') : c.accent; cx.lineWidth = 2.5; cx.beginPath(); cx.arc(x, y, r + 3.5, 0, 2 * Math.PI); cx.stroke(); }
      cx.globalAlpha = 1;
      visible.push([i2, x, y, r, ok]);
    });
    labels(cx, visible, W, H, tint, dark);
  }
  function labels(cx, visible, W, H, tint, dark) {
    var g = S.g, v = S.view, boxes = [], cap = visible.length <= 70 ? Infinity : Math.round(10 + 8 * v.k), used = 0;
    cx.font = '12px sans-serif';
    var put = function (e, text, bold) {
      cx.font = (bold ? 'bold ' : '') + '12px sans-serif';
      var w = cx.measureText(text).width + 8, x = e[1] + e[3] + 4, y = e[2] - 8;
      if (x + w > W || y < 0 || y + 16 > H) return false;
      if (boxes.some(function (b) { return x < b[0] + b[2] && x + w > b[0] && y < b[1] + 16 && y + 16 > b[1]; })) return false;
      boxes.push([x, y, w]);
      cx.fillStyle = dark ? 'rgba(0,0,0,0.55)' : 'rgba(255,255,255,0.8)'; cx.fillRect(x, y, w, 16);
      cx.fillStyle = 'rgba(' + tint + ',0.9)'; cx.fillText(text, x + 4, y + 12);
      return true;
    };
    var byIdx = {}; visible.forEach(function (e) { byIdx[e[0]] = e; });
    if (byIdx[g.root]) put(byIdx[g.root], shortLabel(g.nodes[g.root].url), true);
    Object.keys(g.hub).forEach(function (k) { var e = byIdx[g.hub[k]]; if (e) put(e, g.nodes[g.hub[k]].label + ' · ' + g.nodes[g.hub[k]].kids.length, true); });
    visible.slice().reverse().forEach(function (e) {
      var i = e[0], nd = g.nodes[i];
      if (used >= cap || nd.hub || i === g.root || !e[4] || (nd.orph && v.k < 2.2 && !S.q)) return;
      if (put(e, shortLabel(nd.url))) used++;
    });
  }
  function nearest(mx, my) {
    var g = S.g, L = S.L, v = S.view, keep = inFocus(), best = -1, bd = 14 * 14;
    for (var i = 0; i < g.nodes.length; i++) {
      if (keep && !keep[i]) continue;
      var dx = L.pos[2 * i] * v.k + v.x - mx, dy = L.pos[2 * i + 1] * v.k + v.y - my, d = dx * dx + dy * dy;
      if (d < bd) { bd = d; best = i; }
    }
    return best;
  }
  function tipOf(i) {
    var g = S.g, nd = g.nodes[i];
    if (nd.hub) return nd.label + ' · ' + K.count(nd.kids.length, 'page');
    var p = (App.byUrl || {})[nd.url] || {}, fl = ((App.findingsByUrl || {})[nd.url] || []).length, cl = ctxOf().clicksOf(nd.url);
    return [shortLabel(nd.url), nd.status ? String(nd.status) : 'No response', nd.orph ? HUBS[nd.orph][0] : 'Depth ' + depthOf(g, i), n(nd.inlinks) + ' internal inlinks',
      cl !== null ? n(cl) + ' Search clicks' : '', fl ? K.count(fl, 'flag') : ''].filter(Boolean).join(' · ') + (p.title ? '' : '');
  }
  // A page's crawl depth as the crawl recorded it (its shortest click path, as Site Structure counts it); the
  // tree's level only for a page without one. A resumed crawl may have found a page first on a longer path.
  function depthOf(g, i) {
    var d = g.nodes[i].depth;
    return d === null || d === undefined || d === '' || !isFinite(Number(d)) ? g.level[i] : Number(d);
  }
  function counts() {
    var g = S.g, by = {}, lv = {}, no = 0;
    for (var i = 0; i < g.nodes.length; i++) {
      if (g.nodes[i].hub) continue;
      var c = classOf(i); by[c] = (by[c] || 0) + 1;
      if (g.nodes[i].orph) no++; else lv[depthOf(g, i)] = (lv[depthOf(g, i)] || 0) + 1;
    }
    return { by: by, lv: lv, no: no };
  }
  function pane() {
    var g = S.g, cn = counts(), X = K.mod('VekraExtras');
    var seg = function (items, cur, attr) { return X ? X.segN(items.map(function (x) { return [x[0], x[1], null]; }), cur, attr) : ''; };
    var h = '<div class="kf" data-i18n="maplayout"><label>Layout' + K.info('tmLayout', true) + '</label>' + seg([['organic', 'Organic'], ['rings', 'Depth Rings']], S.shape, 'mpshape') + '</div>';
    h += '<div class="kf"><label for="mp-color">Color By' + K.info('tmColor', true) + '</label><select id="mp-color">' + COLORINGS.map(function (c) {
      return '<option value="' + c[0] + '"' + (c[0] === S.color ? ' selected' : '') + (c[0] === 'clicks' && !g.clicks ? ' disabled' : '') + '>' + E(c[1]) + '</option>';
    }).join('') + '</select><div class="mpkey">' + keyRows().filter(function (r) { return S.color === 'status' || cn.by[r[0]]; }).map(function (r) {
      return '<button type="button" class="mpk' + (S.only === r[0] ? ' on' : '') + '" data-mponly="' + E(r[0]) + '"' + (cn.by[r[0]] ? '' : ' disabled') + '><i style="background:' + E(r[1]) + '"' + (r[0] === 'ring' ? ' class="ring"' : '') + '></i>' + E(r[2]) + ' <small>' + E(n(cn.by[r[0]] || 0)) + '</small></button>';
    }).join('') + '</div><p class="sshelp">Select a line of the key to light only those dots.' + K.info('tmKey', true) + '</p></div>';
    if (g.clicks) h += '<div class="kf"><label>Dot Size' + K.info('tmSize', true) + '</label>' + seg([['inlinks', 'Internal Inlinks'], ['clicks', 'Search Clicks']], S.size, 'mpsize') + '</div>';
    var hubs = Object.keys(g.hub);
    if (hubs.length) h += '<div class="kf"><label>Pages No Link Reaches' + K.info('tmOrphans', true) + '</label>' + hubs.map(function (k) {
      return '<button type="button" class="mphub' + (S.only === 'hub:' + k ? ' on' : '') + '" data-mponly="hub:' + k + '"><i></i><span><b>' + E(HUBS[k][0]) + '</b><small>' + E(HUBS[k][1]) + '</small></span><b>' + E(n(g.nodes[g.hub[k]].kids.length)) + '</b></button>';
    }).join('') + '</div>';
    var levels = Object.keys(cn.lv).map(Number).sort(function (a, b) { return a - b; }), top = Math.max.apply(null, levels.map(function (l) { return cn.lv[l]; }).concat([cn.no, 1]));
    var bar = function (key, label, cnt) { return '<button type="button" class="mpbar' + (S.only === key ? ' on' : '') + '" data-mponly="' + key + '"><span>' + E(label) + '</span><span class="mpb-t"><i style="width:' + Math.max(2, Math.round(cnt * 100 / top)) + '%"></i></span><span>' + E(n(cnt)) + '</span></button>'; };
    h += '<div class="kf"><label>Pages by Crawl Depth' + K.info('tmDepths', true) + '</label>' + levels.map(function (l) { return bar('lv:' + l, l === 0 ? 'Start URL' : 'Depth ' + l, cn.lv[l]); }).join('') + (cn.no ? bar('orph', 'No Link', cn.no) : '') + '</div>';
    var resN = Number((S.data && S.data.resources) || 0);
    h += '<div class="kf"><label class="kcheckrow"><input type="checkbox" id="mp-res"' + (S.res ? ' checked' : '') + '> Images, CSS and JavaScript' + (resN ? ' <small>' + E(K.count(resN, 'file')) + '</small>' : '') + '</label></div>';
    var total = Number((S.data && S.data.total) || 0);
    if (LIMITS.some(function (l) { return l < total; })) {
      h += '<div class="kf"><label for="mp-limit">URLs on the Map' + K.info('tmShown', true) + '</label><select id="mp-limit">' + LIMITS.map(function (l) { return '<option value="' + l + '"' + (l === S.limit ? ' selected' : '') + '>Nearest ' + n(l) + ' to the Start URL</option>'; }).join('') +
        (total <= 6000 ? '<option value="6000"' + (S.limit === 6000 ? ' selected' : '') + '>All ' + n(total) + '</option>' : '') + '</select></div>';
    }
    h += selection();
    return h + '<p class="sshelp">Scroll to zoom, drag to move. Hover a dot for its path from the start URL; select it to keep it.</p>';
  }
  function selection() {
    var g = S.g, i = S.sel;
    if (i < 0 || !g.nodes[i]) return '';
    var nd = g.nodes[i];
    if (nd.hub) return '<div class="kf mpsel"><label>' + E(nd.label) + '</label><p>' + E(K.count(nd.kids.length, 'page')) + '</p>' + (nd.kids.length ? K.btn(S.focus === i ? 'Show the Whole Map' : 'Focus This Branch', { 'data-mpfocus': i }) : '') + '</div>';
    var p = (App.byUrl || {})[nd.url] || {}, cl = ctxOf().clicksOf(nd.url), fl = ((App.findingsByUrl || {})[nd.url] || []).length;
    var path = [];
    for (var q = i; q !== null && q !== undefined; q = g.nodes[q].parent) path.unshift(q);
    var kv = function (k, val) { return val === '' || val === null || val === undefined ? '' : '<div class="mpkv"><span>' + E(k) + '</span><b>' + E(val) + '</b></div>'; };
    return '<div class="kf mpsel"><label>Selected</label><p class="mpurl">' + E(nd.url) + '</p>' + kv('Status Code', nd.status ? String(nd.status) : 'No Response') +
      kv('Crawl Depth', nd.orph ? HUBS[nd.orph][0] : String(depthOf(g, i))) + kv('Internal Inlinks', n(nd.inlinks)) + kv('Indexability', p.indexability || '') + kv('Page Group', g.group[i] || '') +
      kv('Search Clicks', cl === null ? '' : n(cl)) + kv('Flags', fl ? n(fl) : '') +
      '<div class="mppath"><span>Path From the Start URL <small>' + E(K.count(path.length - 1, 'click')) + '</small></span>' + path.map(function (s) {
        return '<button type="button" class="btn klink" data-mpsel="' + s + '">' + E(g.nodes[s].hub ? g.nodes[s].label : shortLabel(g.nodes[s].url)) + '</button>';
      }).join('') + '</div>' + (nd.kids.length ? K.btn(S.focus === i ? 'Show the Whole Map' : 'Focus This Branch', { 'data-mpfocus': i }) : '') + ' ' + K.btn('Open in All URLs', { 'data-mpopen': i }) + '</div>';
  }
  // "<n> matches" while a search runs; kept in step at each keystroke without redrawing the bar.
  function matchSay() {
    if (!S.q || !S.g) return '';
    var q = S.q.toLowerCase(), m = 0;
    for (var i = 0; i < S.g.nodes.length; i++) if (!S.g.nodes[i].hub && String(S.g.nodes[i].url).toLowerCase().indexOf(q) >= 0) m++;
    return K.count(m, 'match', 'matches');
  }
  function barHtml() {
    var d = S.data || {}, shown = S.g.urls, total = Number(d.total) || shown;
    var word = d.with_resources ? 'URLs' : 'pages';
    var left = (function () { var m = crawlMeta(); return m && Number(m.left) > 0 ? Number(m.left) : 0; })();
    var label = S.only ? (keyRows().filter(function (r) { return r[0] === S.only; })[0] || [0, 0, S.only.indexOf('hub:') === 0 ? HUBS[S.only.slice(4)][0] : S.only.indexOf('lv:') === 0 ? 'Depth ' + S.only.slice(3) : 'No Link'])[2] : '';
    return '<div class="ktbar mpbarline"><span class="kt-c">' + E(shown < total ? n(shown) + ' / ' + n(total) + ' ' + word : n(shown) + ' ' + word) + '</span>' +
      (left ? '<span class="kmuted">' + E(n(left) + ' found but not fetched are not shown') + '</span>' : '') + '<span id="mp-n">' + E(matchSay()) + '</span>' +
      (S.only ? '<button type="button" class="mgc on" data-mponly="">' + E('Only ' + label + ' ×') + '</button>' : '') + (S.focus >= 0 ? '<button type="button" class="mgc on" data-mpfocus="-1">One Branch ×</button>' : '') +
      K.grow() + '<input type="search" id="mp-q" class="ktq" placeholder="Find URL" value="' + E(S.q) + '" spellcheck="false">' +
      '<button type="button" class="btn" data-mpzoom="1.4" aria-label="Zoom In">+</button><button type="button" class="btn" data-mpzoom="0.714" aria-label="Zoom Out">−</button>' +
      '<button type="button" class="btn" data-mpfit>Fit</button><button type="button" class="btn" data-mppng>Export PNG</button><button type="button" class="btn" data-mpcsv>Export CSV</button></div>';
  }
  function draw() {
    var g0 = document.getElementById('grid');
    if (!g0 || !App.run) return;
    g0.hidden = false;
    if (S.run !== App.run) load();
    var frameOf = function (pane2, res) { return K.tool({ title: 'Crawl Map', cls: 'fill mp', pane: pane2, res: res,
      purpose: 'Every page from the start URL, linked to the page where the crawl first found it: the shortest click path. Pages no link reaches hang from the hub that says how they were found.' }); };
    if (S.busy) { var m = crawlMeta(); g0.innerHTML = frameOf('', K.busy('Reading ' + K.count((m && m.urls) || 0, 'URL') + ' stored in this crawl and laying out the map. No request is sent to the site.')); return; }
    if (S.err) { g0.innerHTML = frameOf('', K.error({ title: 'Crawl Map Failed', text: S.err.replace(/\.$/, '') + '. Try again; if it fails again, re-crawl this property.', action: K.btn('Run Again', { 'data-mpagain': '1' }, true) })); wire(g0); return; }
    if (!S.g || !S.g.nodes.length) { g0.innerHTML = frameOf('', K.empty({ title: 'No URLs on the Map', text: 'This crawl has no URLs linked from its start URL.', action: K.btn('Open Overview', { 'data-go': 'overview' }, true) })); K.wire(g0); return; }
    g0.innerHTML = frameOf(pane(), barHtml() + '<div class="mpbox"><canvas id="map-cv" aria-label="Crawl Map"></canvas><div class="mptip" id="mp-tip" hidden></div></div>');
    wire(g0);
    queue();
  }
  function zoomAt(f, mx, my) { var v = S.view, k = Math.max(0.03, Math.min(40, v.k * f)); v.x = mx - (mx - v.x) * k / v.k; v.y = my - (my - v.y) * k / v.k; v.k = k; v.auto = false; queue(); }
  function savePng() {
    var cv = document.getElementById('map-cv');
    if (!cv) return;
    var keepView = Object.assign({}, S.view);
    S.view.auto = true; fit(); paint(cv);
    var out = document.createElement('canvas'); out.width = cv.width; out.height = cv.height;
    var ox = out.getContext('2d'); ox.fillStyle = bgOf(cv); ox.fillRect(0, 0, out.width, out.height); ox.drawImage(cv, 0, 0);
    Object.assign(S.view, keepView); paint(cv);
    var name = 'crawl-map-' + host();
    engine.store('csvfile', 'put', name, out.toDataURL('image/png')).then(function (r) { K.toast('Saved to Downloads: ' + ((r && r.name) || name), 6000); }, function (err) { K.toast('Export failed: ' + K.lastLine(err), 6000); });
  }
  function saveCsv() {
    var g = S.g, rows = [];
    for (var i = 0; i < g.nodes.length; i++) {
      var nd = g.nodes[i]; if (nd.hub) continue;
      var p = nd.parent, pn = p !== null && p !== undefined ? g.nodes[p] : null;
      rows.push([nd.url, nd.status || '', nd.depth === null || nd.depth === undefined ? '' : nd.depth, nd.inlinks, pn && !pn.hub ? pn.url : '', pn && pn.hub ? pn.label : '']);
    }
    return K.saveCsv('crawl-map-' + host(), ['URL', 'Status Code', 'Crawl Depth', 'Internal Inlinks', 'First Found On', 'Found Without a Link'], rows);
  }
  function wire(g0) {
    K.wire(g0);
    var cv = document.getElementById('map-cv');
    if (cv && !cv._xmp) {
      cv._xmp = 1;
      var drag = null, tip = document.getElementById('mp-tip');
      cv.addEventListener('wheel', function (ev) { ev.preventDefault(); var r = cv.getBoundingClientRect(); zoomAt(Math.exp(-0.0015 * ev.deltaY), ev.clientX - r.left, ev.clientY - r.top); }, { passive: false });
      cv.addEventListener('mousedown', function (ev) { drag = { x: ev.clientX, y: ev.clientY, vx: S.view.x, vy: S.view.y, moved: false }; });
      window.addEventListener('mouseup', function () { setTimeout(function () { drag = null; }, 0); });
      cv.addEventListener('mousemove', function (ev) {
        var r = cv.getBoundingClientRect(), mx = ev.clientX - r.left, my = ev.clientY - r.top;
        if (drag && (drag.moved || Math.abs(ev.clientX - drag.x) + Math.abs(ev.clientY - drag.y) > 3)) {
          drag.moved = true; S.view.x = drag.vx + ev.clientX - drag.x; S.view.y = drag.vy + ev.clientY - drag.y; S.view.auto = false; queue(); return;
        }
        var i = nearest(mx, my);
        if (i !== S.hover) { S.hover = i; queue(); }
        if (tip) {
          if (i < 0) tip.hidden = true;
          else { tip.hidden = false; tip.textContent = tipOf(i); tip.style.left = Math.min(mx + 14, r.width - 280) + 'px'; tip.style.top = Math.min(my + 14, r.height - 70) + 'px'; }
        }
      });
      cv.addEventListener('mouseleave', function () { S.hover = -1; if (tip) tip.hidden = true; queue(); });
      cv.addEventListener('click', function (ev) {
        if (drag && drag.moved) return;
        var r = cv.getBoundingClientRect(), i = nearest(ev.clientX - r.left, ev.clientY - r.top);
        S.sel = i; redraw();
      });
      cv.addEventListener('dblclick', function () { S.view.auto = true; fit(); queue(); });
    }
    if (g0._xmpw) return;
    g0._xmpw = 1;
    g0.addEventListener('click', function (ev) {
      if (App.section !== 'map') return;
      var t = ev.target.closest && ev.target.closest('[data-mpshape],[data-mpsize],[data-mponly],[data-mpfocus],[data-mpsel],[data-mpopen],[data-mpzoom],[data-mpfit],[data-mppng],[data-mpcsv],[data-mpagain]');
      if (!t || !g0.contains(t)) return;
      if (t.hasAttribute('data-mpshape')) { S.shape = t.getAttribute('data-mpshape'); K.lsSet('vekra-map-shape', JSON.stringify(S.shape)); layout(); }
      else if (t.hasAttribute('data-mpsize')) { S.size = t.getAttribute('data-mpsize'); K.lsSet('vekra-map-size', JSON.stringify(S.size)); radii(); if (S.shape === 'organic') S.L.heat = Math.max(S.L.heat, 0.35); }
      else if (t.hasAttribute('data-mponly')) { var o = t.getAttribute('data-mponly'); S.only = S.only === o ? '' : o; }
      else if (t.hasAttribute('data-mpfocus')) { var f = Number(t.getAttribute('data-mpfocus')); S.focus = f < 0 || S.focus === f ? -1 : f; S.view.auto = true; }
      else if (t.hasAttribute('data-mpsel')) S.sel = Number(t.getAttribute('data-mpsel'));
      else if (t.hasAttribute('data-mpopen')) { var nd = S.g.nodes[Number(t.getAttribute('data-mpopen'))]; if (nd) K.inspect(nd.url, (App.byUrl || {})[nd.url]); return; }
      else if (t.hasAttribute('data-mpzoom')) { zoomAt(Number(t.getAttribute('data-mpzoom')), S.view.W / 2, S.view.H / 2); return; }
      else if (t.hasAttribute('data-mpfit')) { S.view.auto = true; fit(); queue(); return; }
      else if (t.hasAttribute('data-mppng')) { savePng(); return; }
      else if (t.hasAttribute('data-mpcsv')) { saveCsv(); return; }
      else if (t.hasAttribute('data-mpagain')) S.run = '';
      redraw();
    });
    g0.addEventListener('change', function (ev) {
      if (App.section !== 'map') return;
      var id = ev.target.id;
      if (id === 'mp-color') { S.color = ev.target.value; K.lsSet('vekra-map-color', JSON.stringify(S.color)); if (S.only && !keyRows().some(function (r) { return r[0] === S.only; }) && !/^(hub:|lv:|orph$)/.test(S.only)) S.only = ''; redraw(); }
      else if (id === 'mp-res') { K.lsSet('vekra-map-res', JSON.stringify(ev.target.checked ? 1 : 0)); S.run = ''; redraw(); }
      else if (id === 'mp-limit') { K.lsSet('vekra-map-limit', JSON.stringify(Number(ev.target.value))); S.run = ''; redraw(); }
    });
    g0.addEventListener('keydown', function (ev) {
      if (App.section !== 'map' || ev.target.id !== 'mp-q' || ev.key !== 'Enter') return;
      var q = ev.target.value.toLowerCase(), g = S.g;
      for (var i = 0; i < g.nodes.length; i++) if (!g.nodes[i].hub && String(g.nodes[i].url).toLowerCase().indexOf(q) >= 0) {
        var v = S.view; v.k = Math.max(2.5, v.k); v.x = v.W / 2 - S.L.pos[2 * i] * v.k; v.y = v.H / 2 - S.L.pos[2 * i + 1] * v.k; v.auto = false; S.sel = i; redraw(); return;
      }
    });
    g0.addEventListener('input', function (ev) { if (App.section === 'map' && ev.target.id === 'mp-q') { S.q = ev.target.value; var c = document.getElementById('mp-n'); if (c) c.textContent = matchSay(); queue(); } });
  }
  // One frame painted now, in milliseconds (for the benchmark).
  function paintOnce() { var cv = document.getElementById('map-cv'); if (!cv || !S.g || !S.L) return null; var t = performance.now(); paint(cv); return performance.now() - t; }
  return { draw: draw, state: function () { return S; }, build: build, organic: organic, relax: relax, rings: rings, radius: radius, shortLabel: shortLabel, paintOnce: paintOnce };
})();
K.provide('VekraMap', VekraMap);
