'use strict';
// Backlinks: referring domains and backlinks per URL from the user's own
// provider account, looked up by the engine's backlinks job.
var VekraBacklinks = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var PROVIDERS = [['ahrefs', 'Ahrefs', 'URL Rating', 'Charged in your Ahrefs API units (refdomains costs 5 units a row).'], ['majestic', 'Majestic', 'Trust Flow', 'Uses your Majestic index item units.'],
    ['moz', 'Moz', 'Page Authority', 'One Moz row per URL.'], ['semrush', 'Semrush', 'Authority Score', '40 Semrush API units per URL.']];
  var S = { provider: '', limit: null, keys: null, at: 0, tab: 'top', t: '', reading: false };
  function prov(k) { return PROVIDERS.filter(function (p) { return p[0] === k; })[0] || PROVIDERS[0]; }
  function pages() { return (App.data && App.data.pages) || []; }
  function looked() { return pages().filter(function (p) { return p.bl_refdomains !== null && p.bl_refdomains !== undefined; }); }
  function readKeys() {
    if (S.reading) return;
    S.reading = true;
    engine.connections('status', '', '', '').then(function (c) {
      var keys = PROVIDERS.filter(function (p) { return c && c.keys && c.keys[p[0]]; }).map(function (p) { return p[0]; });
      var changed = JSON.stringify(keys) !== JSON.stringify(S.keys);
      S.keys = keys; S.at = Date.now(); S.reading = false;
      if (changed && App.section === 'backlinks') draw();
    }, function () { var was = S.keys; S.keys = []; S.at = Date.now(); S.reading = false; if (was === null && App.section === 'backlinks') draw(); });
  }
  function choices() {
    var total = pages().length, out = [100, 500, 1000, 5000].filter(function (x) { return x < total; }).map(function (x) { return [x, n(x) + ' URLs']; });
    out.push([0, 'All ' + n(total) + ' URLs']);
    return out;
  }
  function relabel() {
    var s = App.data && App.data.backlinks;
    if (COL.bl_rating) COL.bl_rating.l = s && s.rating ? s.rating + ' (' + s.name + ')' : 'Link Rating';
  }
  function run() {
    if (App.busy) return;
    var p = prov(S.provider), count = S.limit || pages().length;
    var provider = p[1], ask = 'Request ' + n(count) + ' URLs from ' + provider + '?';
    engine.confirm(ask + ' ' + p[3], 'Run').then(function (yes) {
      if (!yes) return;
      var r = App.run;
      window.run('backlinks', 'Reading backlink data from ' + p[1], function (onLine) { return engine.backlinks(r, p[0], S.limit || 0, onLine); });
    });
  }
  function connect(focus) {
    if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Backlinks', focus: focus || '', done: function () { S.keys = null; if (K.mod('VekraShell')) VekraShell.go('backlinks'); } });
  }
  function draw() {
    var g = document.getElementById('grid');
    if (!g || !App.data) return;
    g.hidden = false;
    relabel();
    var frame = function (pane, res, actions) { return K.tool({ title: 'Backlinks', purpose: 'Referring domains and backlinks per URL, from your own provider account.', pane: pane, res: res, actions: actions || '', cls: 'bl' }); };
    if (S.keys === null) { readKeys(); g.innerHTML = frame('', K.busy('Reading your connections: which backlink providers have an API key.')); return; }
    if (Date.now() - S.at > 2000) readKeys();
    if (S.keys.length && S.keys.indexOf(S.provider) < 0) S.provider = S.keys[0];
    var total = pages().length, ch = choices();
    if (S.limit === null || !ch.some(function (c) { return c[0] === S.limit; }) || (S.limit && S.limit >= total)) S.limit = ch.some(function (c) { return c[0] === 500; }) ? 500 : 0;
    var lk = looked(), busy = !!App.busy;
    var runB = K.run('Run Lookup', { busy: busy, again: lk.length > 0 });
    var pane = '';
    if (S.keys.length) {
      var p = prov(S.provider), cnt = S.limit || total;
      pane = '<div class="kf"><label>Provider</label>' + (K.mod('VekraExtras') ? VekraExtras.segN(S.keys.map(function (k) { return [k, prov(k)[1], null]; }), S.provider, 'blprov') : '') + '</div>' +
        '<div class="kf"><label for="bl-limit">URLs</label><select id="bl-limit">' + ch.map(function (c) { return '<option value="' + c[0] + '"' + (c[0] === S.limit ? ' selected' : '') + '>' + E(c[1]) + '</option>'; }).join('') + '</select>' +
        '<p class="sshelp">' + E(n(cnt) + ' URLs, highest Link Score first. ' + p[3] + (p[0] === 'semrush' ? ' About ' + n(cnt * 40) + ' units.' : '')) + '</p></div>' +
        '<div class="kf"><label>Included</label><p class="sshelp">URLs that redirect or return an error are included: backlinks to them are the ones to reclaim.</p></div>';
    } else if (lk.length) pane = '<div class="kf"><label>Provider</label>' + K.btn('Connect…', { 'data-blconn': '' }) + '<p class="sshelp">No backlink provider is connected now. The data below stays with this crawl.</p></div>';
    var res;
    if (!lk.length) {
      if (S.keys.length) res = K.empty({ title: 'No Backlink Data Yet', text: 'Choose a provider and how many URLs at the left, then run the lookup.', action: runB });
      else res = '<div class="blintro"><p class="blsay">Vekra does not crawl the web for links: it reads them from your own account at one of these providers, with your API key. Connect one, then look up the URLs of this crawl.</p><div class="blprov">' +
        PROVIDERS.map(function (x) { return '<div class="blrow"><b>' + E(x[1]) + '</b><p>' + E(x[2] + ', referring domains and backlinks per URL. ' + x[3]) + '</p>' + K.btn('Connect…', { 'data-blconn': x[0] }) + '</div>'; }).join('') +
        '</div><div class="bladds"><h3>What the Lookup Adds</h3><p><b>Most Linked</b> Each HTML page with its rating, referring domains and backlinks, beside its Link Score and internal inlinks.</p>' +
        '<p><b>To Reclaim</b> URLs that redirect or return an error but still have backlinks: the links to win back.</p><p><b>All URLs</b> The same numbers as columns of All URLs, tab Backlinks.</p></div></div>';
      g.innerHTML = frame(pane, res);
      wire(g);
      return;
    }
    var reclaim = lk.filter(function (x) { return (!x.status || Number(x.status) >= 300) && Number(x.bl_refdomains) > 0; });
    var top = lk.filter(function (x) { return Number(x.status) === 200 && /^text\/html/i.test(String(x.content_type || '')); });
    var s = App.data.backlinks || {}, withRd = lk.filter(function (x) { return Number(x.bl_refdomains) > 0; }).length;
    var sum = function (k) { return lk.reduce(function (t, x) { return t + (Number(x[k]) || 0); }, 0); };
    var X = K.mod('VekraExtras');
    var strip = X ? X.kpis([{ l: 'URLs With Backlinks', info: 'tbLooked', v: withRd, sub: (s.name || '') + ': ' + n(s.found || withRd) + ' / ' + n(lk.length) + ' URLs returned', target: 'top' },
      { l: 'Referring Domains', info: 'tbRefdom', v: sum('bl_refdomains'), sub: 'Summed over the URLs' }, { l: 'Backlinks', info: 'tbBacklinks', v: sum('bl_backlinks'), sub: 'Summed over the URLs' },
      { l: 'To Reclaim', info: 'tbReclaim', v: reclaim.length, tone: reclaim.length ? 'bad' : 'ok', sub: 'Redirect or error, with backlinks', target: 'reclaim' }], 'bltab') : '';
    var q = S.t.toLowerCase(), rows = (S.tab === 'reclaim' ? reclaim : top).filter(function (x) { return !q || String(x.url).toLowerCase().indexOf(q) >= 0; });
    var nr = function (k) { return function (x) { return x[k] === null || x[k] === undefined ? K.none('Not Returned') : E(n(x[k])); }; };
    var why = (App.data.link_score && App.data.link_score.why) || 'Link Score is not computed for this crawl';
    var cols = S.tab === 'reclaim' ? [{ k: 'url', l: 'URL', info: 'tUrl', h: function (x) { return K.urlCell(x.url); } }, { k: 'status', l: 'Status Code', h: function (x) { return x.status ? K.code(x.status) : K.none('No Response'); } },
      { k: 'redirect_to', l: 'Redirects To', info: 'tbRedirectTo' }, { k: 'bl_refdomains', l: 'Referring Domains', info: 'tbRefdom', n: true, h: function (x) { return '<b class="kv bad">' + E(n(x.bl_refdomains)) + '</b>'; } }, { k: 'bl_backlinks', l: 'Backlinks', info: 'tbBacklinks', n: true, h: nr('bl_backlinks') }]
      : [{ k: 'url', l: 'URL', info: 'tUrl', h: function (x) { return K.urlCell(x.url); } }, { k: 'bl_rating', l: (COL && COL.bl_rating && COL.bl_rating.l) || 'Link Rating', info: 'tbRating', n: true, h: nr('bl_rating') },
        { k: 'bl_refdomains', l: 'Referring Domains', info: 'tbRefdom', n: true, h: nr('bl_refdomains') }, { k: 'bl_backlinks', l: 'Backlinks', info: 'tbBacklinks', n: true, h: nr('bl_backlinks') },
        { k: 'link_score', l: 'Link Score', info: 'linkscore', n: true, h: function (x) { return x.link_score === null || x.link_score === undefined ? K.dash(why) : E(n(x.link_score)); } }, { k: 'inlinks', l: 'Inlinks', info: 'tbInlinks', n: true }];
    res = strip + K.table({ id: S.tab === 'reclaim' ? 'bl-reclaim' : 'bl-top', rows: rows, cols: cols, file: S.tab === 'reclaim' ? 'backlinks-to-reclaim' : 'backlinks-most-linked', count: ['URL', 'URLs'], sort: { k: 'bl_refdomains', dir: -1 },
      bar: (X ? X.segN([['top', 'Most Linked', top.length], ['reclaim', 'To Reclaim', reclaim.length]], S.tab, 'bltab') : '') + K.grow() + K.filter('bl-t', S.t, 'Filter') + K.btn('Show in All URLs', { 'data-blshow': '1' }) });
    g.innerHTML = frame(pane, res, S.keys.length ? runB : '');
    wire(g);
  }
  function wire(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    K.wireFilter('bl-t', function (v) { S.t = v; }, draw);
    if (g._xblw) return;
    g._xblw = 1;
    g.addEventListener('click', function (ev) {
      if (App.section !== 'backlinks') return;
      var t = ev.target.closest && ev.target.closest('[data-blprov],[data-bltab],[data-krun],[data-blconn],[data-blshow]');
      if (!t || !g.contains(t)) return;
      if (t.hasAttribute('data-blprov')) S.provider = t.getAttribute('data-blprov');
      else if (t.hasAttribute('data-bltab')) { S.tab = t.getAttribute('data-bltab'); S.t = ''; }
      else if (t.hasAttribute('data-krun')) { run(); return; }
      else if (t.hasAttribute('data-blconn')) { connect(t.getAttribute('data-blconn')); return; }
      else if (t.hasAttribute('data-blshow')) { App.urlset = 'backlinks'; if (K.mod('VekraShell')) VekraShell.go('urls'); return; }
      draw();
    });
    g.addEventListener('change', function (ev) { if (App.section === 'backlinks' && ev.target.id === 'bl-limit') { S.limit = Number(ev.target.value); draw(); } });
  }
  return { draw: draw, choices: choices, _state: function () { return S; } };
})();
K.provide('VekraBacklinks', VekraBacklinks);
