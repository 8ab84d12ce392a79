'use strict';
// Migration and Staging: a redirect map from an old site's crawl to a new
// one's, or a staging crawl against production, paired by path.
var VekraMigrate = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var X = function () { return K.mod('VekraExtras'); };
  var S = { mode: 'redirects', a: '', other: '', verify: '', res: null, busy: false, err: '', filter: 'all', t: '', for: '' };
  var MODES = { redirects: { l: 'Redirect Map', s1: 'Old Site Crawl', s2: 'New Site Crawl', run: 'Run Redirect Map', h1: 'The site before the move.', h2: 'The site after the move, on the same domain or another one.',
    p1: 'Old URLs it did not fetch are not in the map.', p2: 'An old URL can find no match only because this crawl did not fetch it.', empty: 'No Redirect Map Yet', fail: 'Redirect Map Failed',
    help: 'Matches each HTML page of the old site to its best HTML page on the new site: the same path, else the closest URL words, title and H1.', pair: 'the old site crawl and the new site crawl' },
  diff: { l: 'Staging vs. Production', s1: 'Staging Crawl', s2: 'Production Crawl', run: 'Run Comparison', h1: 'The site under test.', h2: 'The live site.',
    p1: 'Paths it did not fetch read as Only in Production.', p2: 'Paths it did not fetch read as Only in Staging.', empty: 'No Comparison Yet', fail: 'Comparison Failed',
    help: 'Pairs the URLs of two crawls by path and lists each difference: status code, noindex, canonical, title, meta description, H1, and URLs only one crawl has.', pair: 'the staging crawl and the production crawl' } };
  var PARTIAL = function (c) { return ['stopped', 'limit', 'interrupted', 'blocked', 'empty'].indexOf(c.state) >= 0 || ['sample', 'sections', 'list'].indexOf(c.kind) >= 0; };
  function bare(h) { return String(h || '').replace(/^www\./, ''); }
  function crawls() {
    var out = [];
    (App.sites || []).forEach(function (s) { ((s && s.crawls) || []).forEach(function (c) { if (c && c.run && c.state !== 'running') out.push(Object.assign({ _host: bare(c.host || s.host) }, c)); }); });
    return out.sort(function (x, y) { return x._host < y._host ? -1 : x._host > y._host ? 1 : (Number(y.started_at) || 0) - (Number(x.started_at) || 0); });
  }
  function rec(run) { return crawls().filter(function (c) { return c.run === run; })[0] || null; }
  function select(id, cur, skip, noImports, noneLabel) {
    var by = {};
    crawls().forEach(function (c) { if (c.run === skip || (noImports && c.kind === 'import')) return; (by[c._host] = by[c._host] || []).push(c); });
    return '<select id="' + id + '"><option value="">' + E(noneLabel || 'Choose…') + '</option>' + Object.keys(by).sort().map(function (h) {
      return '<optgroup label="' + E(h) + '">' + by[h].map(function (c) { return '<option value="' + E(c.run) + '"' + (c.run === cur ? ' selected' : '') + '>' + E(K.crawlOption(c)) + '</option>'; }).join('') + '</optgroup>';
    }).join('') + '</select>';
  }
  function stepHelp(run, first) {
    var M = MODES[S.mode], c = rec(run);
    if (!c) return first ? M.h1 : M.h2;
    var st = c.state && c.state !== 'done' ? K.crawlState(c) : 'Complete: ' + K.count(c.urls || 0, 'URL') + '.';
    return c._host + ' · ' + st + (PARTIAL(c) ? ' ' + (first ? M.p1 : M.p2) : '');
  }
  function clearRes() { S.res = null; S.err = ''; S.filter = 'all'; S.t = ''; }
  function pane() {
    var M = MODES[S.mode];
    var both = S.a && S.other;
    var why = !S.a ? 'Choose the ' + M.s1.toLowerCase() + ' first (step 1).' : !S.other ? 'Choose the ' + M.s2.toLowerCase() + ' (step 2).' : '';
    var same = S.res && S.res.mode === S.mode && S.res.ran && S.res.ran[0] === S.a && S.res.ran[1] === S.other;
    var step = function (i, label, done, cur, body) { return '<li class="mgstep' + (done ? ' done' : '') + (cur ? ' cur' : '') + '"><span class="mgn">' + (done ? '✓' : i) + '</span><div><b>' + E(label) + '</b>' + body + '</div></li>'; };
    return '<div class="kf"><label>Mode</label>' + (X() ? X().segN([['redirects', MODES.redirects.l, null], ['diff', MODES.diff.l, null]], S.mode, 'mgmode') : '') + '<p class="sshelp">' + E(M.help) + '</p></div>' +
      '<ol class="mgsteps">' + step(1, M.s1, !!S.a, !S.a, select('mg-a', S.a, S.other) + '<p class="sshelp">' + E(stepHelp(S.a, true)) + '</p>') +
      step(2, M.s2, !!S.other, !!S.a && !S.other, select('mg-b', S.other, S.a) + '<p class="sshelp">' + E(stepHelp(S.other, false)) + '</p>' + (both ? K.btn('Swap Crawls', { 'data-mgswap': '1' }) : '')) +
      step(3, 'Run', !!same, !!both, (S.mode === 'redirects' ? '<label class="mglive">Live Redirect Check (Optional)' + select('mg-v', S.verify, '', true, 'None') + '</label><p class="sshelp">' +
        E('After launch: choose a URL-list crawl of the old URLs, and each live redirect is checked against the map.' + (S.res && S.res.mode === 'redirects' ? ' The Old URL column of this map\'s Export CSV is that list.' : '')) + '</p>' : '') +
        (X() ? X().runBtn(M.run, { busy: S.busy, again: !!same, disabled: !both, why: why }) : K.run(M.run, { busy: S.busy, again: !!same, disabled: !both, why: why }))) + '</ol>';
  }
  function run() {
    if (!S.a || !S.other || S.busy) return;
    var a = S.a, b = S.other, mode = S.mode;
    S.busy = true; S.err = '';
    draw();
    engine.store('compare2', mode, a, { other: b, verify: mode === 'redirects' ? S.verify || '' : '' }).then(function (r) {
      S.busy = false; S.res = Object.assign({}, r || {}, { ran: [a, b] }); S.res.mode = S.res.mode || mode; S.filter = 'all'; S.t = '';
      if (App.section === 'migrate') draw();
    }, function (err) { S.busy = false; S.err = K.lastLine(err); if (App.section === 'migrate') draw(); });
  }
  function noScheme(u) { return String(u || '').replace(/^https?:\/\//i, ''); }
  var CONF = { high: ['High', 'ok', 0], medium: ['Medium', 'warn', 1], low: ['Low', 'warn', 2], none: ['No Match', 'bad', 3] };
  function mapView() {
    var r = S.res, rows = r.rows || [], c = r.counts || {};
    var bad = function (x) { return !/^ok/i.test(String(x.live || '')); };
    var cards = [{ l: 'Old URLs', info: 'tgOld', v: rows.length, target: 'all', on: S.filter === 'all' }, { l: 'High Confidence', info: 'tgHigh', v: c.high || 0, tone: c.high ? 'ok' : '', target: 'high', on: S.filter === 'high' },
      { l: 'Medium Confidence', info: 'tgMedium', v: c.medium || 0, tone: 'warn', target: 'medium', on: S.filter === 'medium' }, { l: 'Low Confidence', info: 'tgLow', v: c.low || 0, tone: 'warn', target: 'low', on: S.filter === 'low' },
      { l: 'No Match', info: 'tgNone', v: c.none || 0, tone: c.none ? 'bad' : 'ok', target: 'none', on: S.filter === 'none' }];
    if (r.verified) { var nb = rows.filter(bad).length; cards.push({ l: 'Live Redirect Wrong or Missing', info: 'tgLive', v: nb, tone: nb ? 'bad' : 'ok', target: 'bad', on: S.filter === 'bad' }); }
    var q = S.t.toLowerCase();
    var kept = rows.filter(function (x) {
      if (S.filter === 'bad' ? !bad(x) : S.filter !== 'all' && x.confidence !== S.filter) return false;
      return !q || (x.old + ' ' + (x.new || '')).toLowerCase().indexOf(q) >= 0;
    });
    var cross = r.old && r.new && r.old !== r.new;
    var cols = [{ k: 'old', l: 'Old URL', info: 'tgOld', cls: 'kurlc', h: function (x) { return K.urlCell(x.old); } },
      { k: 'new', l: 'New URL', info: 'tgNew', cls: 'kurlc', h: function (x) { return x.new ? K.urlCell(x.new, cross ? noScheme(x.new) : x.new) : K.none('No Match'); } },
      { k: 'how', l: 'Match', info: 'tgMatch', v: function (x) { var s = String(x.how || ''); return s.charAt(0).toUpperCase() + s.slice(1); } },
      { k: 'score', l: 'Confidence', info: 'tgConf', v: function (x) { return Number(x.score) || 0; }, csv: function (x) { return (CONF[x.confidence] || CONF.none)[0]; }, h: function (x) { var k = CONF[x.confidence] || CONF.none; return K.tag(k[0], k[1]); } }];
    if (r.verified) cols.push({ k: 'live', l: 'Live Redirect', info: 'tgLive', v: function (x) { return x.live || 'Not in the URL-List Crawl'; }, h: function (x) { return x.live ? K.tag(x.live, bad(x) ? 'bad' : 'ok') : K.none('Not in the URL-List Crawl'); } });
    var chip = S.filter !== 'all' ? '<button type="button" class="mgc on" data-mgf="all" title="Show every old URL">' + E((cards.filter(function (x) { return x.target === S.filter; })[0] || {}).l + ' ×') + '</button>' : '';
    return (X() ? X().kpis(cards, 'mgf') : '') + K.table({ id: 'mg-map', rows: kept, file: 'redirect-map', count: ['old URL', 'old URLs'], sort: { k: 'score', dir: 1 }, cols: cols, cls: 'kt3',
      attrs: function (x) { return App.sel && App.sel.key === x.old ? { class: 'sel' } : null; }, bar: chip + K.grow() + K.filter('mg-t', S.t, 'Filter') });
  }
  var WHAT = { status: ['Status Code', 'bad'], noindex: ['Noindex', 'bad'], canonical: ['Canonical', 'bad'], title: ['Title', 'warn'], 'meta description': ['Meta Description', 'warn'], H1: ['H1', 'warn'],
    'only in A': ['Only in Staging', 'warn'], 'only in B': ['Only in Production', 'warn'] };
  function diffView() {
    var r = S.res, rows = r.rows || [], c = r.counts || {};
    var num = function (k) { return Number(c[k]) || 0; };
    var content = num('title') + num('meta description') + num('H1'), only = num('only in A') + num('only in B');
    var card = function (l, v, target, tone, info) { return { l: l, v: v, target: target, on: S.filter === target, tone: v ? tone : 'ok', info: info }; };
    var cards = [card('Differences', r.total || rows.length, 'all', ''), card('Status Code', num('status'), 'status', 'bad', 'tgDStatus'), card('Noindex', num('noindex'), 'noindex', 'bad', 'tgDNoindex'),
      card('Canonical', num('canonical'), 'canonical', 'bad', 'tgDCanonical'), card('Title, Meta Description, H1', content, 'content', 'warn', 'tgDContent'), card('Only in One Crawl', only, 'only', 'warn', 'tgDOnly')];
    var q = S.t.toLowerCase();
    var kept = rows.filter(function (x) {
      var f = S.filter;
      if (f === 'only' ? !/^only/.test(x.what) : f === 'content' ? ['title', 'meta description', 'H1'].indexOf(x.what) < 0 : f !== 'all' && x.what !== f) return false;
      return !q || (x.path + ' ' + (x.a || '') + ' ' + (x.b || '')).toLowerCase().indexOf(q) >= 0;
    });
    var c1 = rec(S.res.ran[0]) || {};
    var origin = String(c1.start || '').replace(/^(https?:\/\/[^/]+).*$/, '$1');
    var val = function (x, side, none) {
      var v = x[side];
      if (v === null || v === undefined || v === '') return K.none(none);
      if (x.what === 'status' || /^\d{3}$/.test(String(v))) return K.code(v);
      return '<span class="mgcut" title="' + E(v) + '">' + E(v) + '</span>';
    };
    var chip = S.filter !== 'all' ? '<button type="button" class="mgc on" data-mgf="all" title="Show every difference">' + E((cards.filter(function (x) { return x.target === S.filter; })[0] || {}).l + ' ×') + '</button>' : '';
    return (X() ? X().kpis(cards, 'mgf') : '') + K.table({ id: 'mg-diff', rows: kept, file: 'staging-vs-production', count: ['difference', 'differences'], sort: { k: 'what', dir: 1 },
      bar: chip + '<span class="kmuted">' + E(n(r.paired || 0) + ' paths in both crawls') + '</span>' + K.grow() + K.filter('mg-t', S.t, 'Filter'),
      cols: [{ k: 'path', l: 'URL', info: 'tgPath', cls: 'kurlc', v: function (x) { return origin + x.path; }, h: function (x) { return K.urlCell(origin + x.path, x.path); } },
        { k: 'what', l: 'Difference', info: 'tgDiff', v: function (x) { var i = Object.keys(WHAT).indexOf(x.what); return i < 0 ? 99 : i; }, csv: function (x) { return (WHAT[x.what] || [x.what])[0]; }, h: function (x) { var w = WHAT[x.what] || [x.what, 'warn']; return K.tag(w[0], w[1]); } },
        { k: 'a', l: 'Staging', info: 'tgStaging', h: function (x) { return val(x, 'a', 'Not in Staging'); } }, { k: 'b', l: 'Production', info: 'tgProd', h: function (x) { return val(x, 'b', 'Not in Production'); } }] });
  }
  function result() {
    var M = MODES[S.mode];
    if (S.busy) {
      var d = function (run, word) { var c = rec(run); return c ? K.crawlDate(c) : word; };
      return K.busy('Reading ' + d(S.a, 'the first crawl') + ' and ' + d(S.other, 'the second crawl') + ' stored on this computer. No request is sent to the site.');
    }
    if (S.err) return K.error({ title: M.fail, text: S.err.replace(/\.$/, '') + '. Check both crawls, then run again (step 3).' });
    if (!S.res || S.res.mode !== S.mode) {
      var few = crawls().length < 2;
      return K.empty({ title: M.empty, text: few ? 'This needs two crawls: ' + (S.mode === 'redirects' ? 'the old site and the new one' : 'staging and production') + '. For staging, set Authentication and headers in New Crawl.'
        : 'Choose ' + M.pair + ' at the left (steps 1 and 2), then run (step 3).', action: few ? K.btn('New Crawl…', { 'data-mgnew': '1' }, true) : '' });
    }
    return S.mode === 'redirects' ? mapView() : diffView();
  }
  function draw() {
    var g = document.getElementById('grid');
    if (!g) return;
    g.hidden = false;
    if (S.for !== App.run) { S.for = App.run; S.a = App.run || ''; S.other = ''; S.verify = ''; clearRes(); }
    g.innerHTML = K.tool({ title: 'Migration and Staging', purpose: 'Compare two crawls: a redirect map for a migration, or staging against production.', pane: pane(), res: result(), cls: 'mg wpane' });
    wire(g);
  }
  function wire(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    K.wireFilter('mg-t', function (v) { S.t = v; }, draw);
    if (g._xmgw) return;
    g._xmgw = 1;
    g.addEventListener('click', function (ev) {
      if (App.section !== 'migrate') return;
      var t = ev.target.closest && ev.target.closest('[data-mgmode],[data-mgswap],[data-krun],[data-mgf],[data-mgnew]');
      if (!t || !g.contains(t)) return;
      if (t.hasAttribute('data-mgmode')) { S.mode = t.getAttribute('data-mgmode'); S.filter = 'all'; S.t = ''; }
      else if (t.hasAttribute('data-mgswap')) { var x = S.a; S.a = S.other; S.other = x; clearRes(); }
      else if (t.hasAttribute('data-krun')) { run(); return; }
      else if (t.hasAttribute('data-mgf')) S.filter = t.getAttribute('data-mgf');
      else if (t.hasAttribute('data-mgnew')) { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({}); return; }
      draw();
    });
    g.addEventListener('change', function (ev) {
      if (App.section !== 'migrate') return;
      var id = ev.target.id;
      if (id !== 'mg-a' && id !== 'mg-b' && id !== 'mg-v') return;
      if (id === 'mg-a') S.a = ev.target.value; else if (id === 'mg-b') S.other = ev.target.value; else S.verify = ev.target.value;
      clearRes();
      draw();
    });
  }
  return { draw: draw, _state: function () { return S; } };
})();
K.provide('VekraMigrate', VekraMigrate);
