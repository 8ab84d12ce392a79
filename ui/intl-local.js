'use strict';
// VekraIntl: the further views of the International and Local SEO category
// screens, chosen in the grid bar and kept in vekra-view-<section>.
// International: the Hreflang Matrix (the crawl's pages grouped into hreflang
// sets, each language code's URL judged) and Markets (each hreflang version
// against the countries of its clicks and sessions, asked of the engine once
// per crawl). Local SEO: Locations (location pages and their markup), the
// Local Rank Grid (maps ranks from the points of a square around a location)
// and the Listings Check (each location's business profile against its page).
// The rank grid and the listings are paid look-ups through the user's own
// DataForSEO account; the engine keeps their results per site, read by host.

var VekraIntl = K.provide('VekraIntl', (function () {
  var VIEWS = {
    hreflang: [['pages', 'HTML Pages'], ['matrix', 'Hreflang Matrix'], ['markets', 'Markets']],
    local: [['locations', 'Locations'], ['grid', 'Local Rank Grid'], ['listings', 'Listings Check'], ['pages', 'HTML Pages']],
  };
  var MAX_CODES = 30;
  var STATES = [['ok', 'Linked Both Ways', 'ok'], ['noreturn', 'No Return Link', 'bad'], ['noindex', 'Noindex', 'bad'], ['canon', 'Canonicalized', 'bad'],
    ['blocked', 'Blocked', 'bad'], ['notcrawled', 'Not Crawled', '']];
  var MILES = ['us', 'usa', 'united states', 'gb', 'uk', 'united kingdom', 'lr', 'mm'];
  var QUEUES = [['standard', 'Standard (cheapest, answers come back later)'], ['priority', 'Priority (twice the price, sooner)'], ['live', 'Live (answers at once)']];
  var FORM = { size: 7, spacing: 1, queue: 'standard', cap: 2, page: '', searches: '' };
  var markets = {}, local = {}, running = { grid: 0, listings: 0, collect: false };

  function has(section) { return !!VIEWS[section]; }
  function views(section) { return (VIEWS[section] || []).slice(); }
  function view(section) {
    var list = VIEWS[section] || [];
    var v = null;
    try { v = window.localStorage.getItem('vekra-view-' + section); } catch (e) { v = null; }
    return list.some(function (x) { return x[0] === v; }) ? v : list.length ? list[0][0] : 'pages';
  }
  function setView(section, v) {
    if (!(VIEWS[section] || []).some(function (x) { return x[0] === v; })) return;
    try { window.localStorage.setItem('vekra-view-' + section, v); } catch (e) { /* this page only */ }
  }
  function crawled(u) { return !!(App.byUrl && App.byUrl[u]); }
  function bareHost() {
    var meta = crawlMeta();
    var h = (meta && meta.host) || (App.data && App.data.site) || '';
    return String(h).replace(/^[a-z]+:\/\//i, '').replace(/[/:].*$/, '').replace(/^www\./i, '').toLowerCase();
  }

  // ---- hreflang sets: union-find over the pages with annotations and their targets
  function sets(facts) {
    var hl = (facts && facts.hreflang) || {};
    var parent = new Map(), order = [];
    function add(u) { if (!parent.has(u)) { parent.set(u, u); order.push(u); } }
    function find(u) {
      while (parent.get(u) !== u) { var up = parent.get(parent.get(u)); parent.set(u, up); u = up; }
      return u;
    }
    Object.keys(hl).forEach(function (page) {
      add(page);
      (hl[page] || []).forEach(function (a) {
        var t = a && a[1];
        if (!t || !(crawled(t) || hl[t])) return;
        add(t);
        var rp = find(page), rt = find(t);
        if (rp !== rt) parent.set(rt, rp);
      });
    });
    var groups = new Map();
    order.forEach(function (u) { var r = find(u); if (!groups.has(r)) groups.set(r, []); groups.get(r).push(u); });
    var out = [];
    groups.forEach(function (members) { if (members.some(function (m) { return hl[m]; })) out.push(members); });
    return out;
  }
  function judge(u, setUrls, hl) {
    var p = App.byUrl && App.byUrl[u];
    if (!p) return { url: u, state: 'notcrawled' };
    if (Number(p.status) !== 200) return { url: u, state: 'status', status: p.status };
    var idx = String(p.indexability_status || p.indexability || 'Indexable');
    if (/noindex/i.test(idx)) return { url: u, state: 'noindex' };
    if (/canonical/i.test(idx)) return { url: u, state: 'canon' };
    var own = hl[u] || [];
    var inSet = {};
    setUrls.forEach(function (x) { inSet[x] = 1; });
    var failing = [];
    own.forEach(function (a) {
      var t = a && a[1];
      if (!t || t === u || !inSet[t] || failing.indexOf(t) >= 0) return;
      var tp = App.byUrl[t];
      if (!tp || Number(tp.status) !== 200) return;
      var back = (hl[t] || []).some(function (b) { return b && b[1] === u; });
      if (!back) failing.push(t);
    });
    if (!own.length && setUrls.length > 1) return { url: u, state: 'noreturn', why: 'carries no hreflang of its own' };
    if (failing.length) return { url: u, state: 'noreturn', why: 'not listed back by ' + failing.slice(0, 2).join(', ') };
    return { url: u, state: 'ok' };
  }
  function matrix(facts) {
    var hl = (facts && facts.hreflang) || {};
    var used = {};
    var rows = sets(facts).map(function (members) {
      var codes = {}, codeOrder = [];
      members.forEach(function (m) {
        (hl[m] || []).forEach(function (a) {
          if (!a || !a[1]) return;
          var c = String(a[0] || '').toLowerCase();
          if (!c || codes[c]) return;
          codes[c] = a[1];
          codeOrder.push(c);
        });
      });
      var urls = [];
      codeOrder.forEach(function (c) { if (urls.indexOf(codes[c]) < 0) urls.push(codes[c]); });
      members.forEach(function (m) { if (urls.indexOf(m) < 0) urls.push(m); });
      var name = codes['x-default'] || members.slice().sort()[0];
      var cells = {}, issues = 0;
      codeOrder.forEach(function (c) {
        cells[c] = judge(codes[c], urls, hl);
        if (cells[c].state !== 'ok') issues++;
        used[c] = (used[c] || 0) + 1;
      });
      return { url: name, hm_set: name, cells: cells, hm_langs: codeOrder.filter(function (c) { return c !== 'x-default'; }).length, hm_issues: issues };
    });
    var cols = Object.keys(used).sort(function (a, b) {
      return (a === 'x-default') - (b === 'x-default') || used[b] - used[a] || (a < b ? -1 : a > b ? 1 : 0);
    }).slice(0, MAX_CODES);
    return { rows: rows, cols: cols };
  }
  function stateOf(s) { return STATES.filter(function (x) { return x[0] === s; })[0] || null; }
  function cellTag(cell) {
    if (cell.state === 'status') return K.code(cell.status);
    var st = stateOf(cell.state) || ['', cell.state, ''];
    return K.tag(st[1], st[2] === 'ok' ? 'good' : st[2]);
  }
  function cellTip(cell) {
    var st = stateOf(cell.state);
    return cell.url + ': ' + (cell.state === 'status' ? String(cell.status) : st ? st[1] : cell.state) + (cell.why ? ' (' + cell.why + ')' : '');
  }
  function defineCodeCols(cols) {
    Object.keys(COL).forEach(function (k) { if (/^hm_c_\d+$/.test(k)) delete COL[k]; });
    cols.forEach(function (code, i) {
      COL['hm_c_' + i] = {
        l: code, notip: true, e: 'No URL for ' + code + ' in this set',
        sv: function (r) { var c = r.cells[code]; return !c ? 2 : c.state === 'ok' ? 1 : 0; },
        f: function (r) {
          var c = r.cells[code];
          if (!c) return '<span class="kdash" title="' + E('No URL for ' + code + ' in this set') + '">–</span>';
          return '<span class="hmcell" data-hmurl="' + E(c.url) + '" title="' + E(cellTip(c)) + '">' + cellTag(c) + '</span>';
        },
        csv: function (r) { var c = r.cells[code]; return c ? c.url + ' (' + (c.state === 'status' ? c.status : (stateOf(c.state) || [0, c.state])[1]) + ')' : ''; },
      };
    });
  }
  function bar(section, id, kind, o) {
    App.gridPreset = App.gridPreset || {};
    if (!K.mod('VekraGrid') || !VekraGrid.bar) return '';
    return VekraGrid.bar({ id: id, kind: kind, presets: o.presets || [['all', 'All']], preset: App.gridPreset[id] || 'all', q: App.q, count: o.count, file: o.file || id.replace(':', '-'),
      views: views(section), view: view(section), setView: function (v) { setView(section, v); App.limit = 1000; },
      setPreset: function (v) { App.gridPreset[id] = v; App.limit = 1000; }, setQ: function (v) { App.q = v; }, redraw: function () { drawAll(); }, noexport: o.noexport });
  }
  function applyGrid(id, rows) { return K.mod('VekraGrid') && VekraGrid.apply ? VekraGrid.apply(id, rows) : rows; }
  function preset(id) { return (App.gridPreset || {})[id] || 'all'; }
  function q() { return String(App.q || '').toLowerCase(); }

  function drawMatrix(facts) {
    var id = 'hreflang:matrix';
    var m = matrix(facts);
    defineCodeCols(m.cols);
    var presets = [['all', 'All'], ['bad', 'With Problems'], ['ok', 'Complete Sets']];
    if (!m.rows.length) {
      return bar('hreflang', id, 'hmatrix', { presets: presets, count: K.count(0, 'set') }) +
        K.empty({ title: 'No Hreflang in This Crawl', text: 'No HTML page of this crawl carries hreflang annotations, in the HTML or the HTTP Link header.' });
    }
    var pre = preset(id), s = q();
    var rows = m.rows.filter(function (r) { return pre === 'bad' ? r.hm_issues > 0 : pre === 'ok' ? r.hm_issues === 0 : true; });
    if (s) rows = rows.filter(function (r) { return r.url.toLowerCase().indexOf(s) >= 0 || Object.keys(r.cells).some(function (c) { return String(r.cells[c].url).toLowerCase().indexOf(s) >= 0; }); });
    rows.sort(function (a, b) { return b.hm_issues - a.hm_issues || (a.url < b.url ? -1 : a.url > b.url ? 1 : 0); });
    rows = applyGrid(id, rows);
    var bad = m.rows.filter(function (r) { return r.hm_issues > 0; }).length, ok = m.rows.length - bad;
    var strip = K.strip([{ l: m.rows.length === 1 ? 'Hreflang Set' : 'Hreflang Sets', v: m.rows.length, info: 'hmSets' },
      { l: 'Languages and Regions', v: m.cols.filter(function (c) { return c !== 'x-default'; }).length, info: 'hmCodes' },
      { l: bad === 1 ? 'Set With Problems' : 'Sets With Problems', v: bad, tone: bad ? 'bad' : '', info: 'hmBad' },
      { l: 'Complete Sets', v: ok, tone: ok ? 'ok' : '', info: 'hmOk' }]);
    var keys = ['hm_set', 'hm_langs', 'hm_issues'].concat(m.cols.map(function (c, i) { return 'hm_c_' + i; }));
    var legend = '<p class="hmlegend">' + STATES.map(function (x) { return K.tag(x[1], x[2] === 'ok' ? 'good' : x[2]); }).join(' ') + ' ' + K.code(404) + ' ' +
      E('Each cell is the URL the set gives for that code. Click a cell to open the URL.') + '</p>';
    var filtered = pre !== 'all' || !!s;
    return strip + bar('hreflang', id, 'hmatrix', { presets: presets, count: filtered ? n(rows.length) + ' / ' + K.count(m.rows.length, 'set') : K.count(m.rows.length, 'set') }) +
      '<div class="hmatrix">' + table(keys, rows, 'hmatrix', { id: id, none: 'No sets match', filtered: filtered }) + '</div>' + legend;
  }

  // ---- Markets
  function regionName(code) {
    var c = String(code || '').toUpperCase();
    try {
      var lang = (document.documentElement && document.documentElement.lang) || 'en';
      var dn = typeof Intl !== 'undefined' && Intl.DisplayNames ? new Intl.DisplayNames([lang], { type: 'region' }) : null;
      var name = dn ? dn.of(c) : '';
      return name && name !== c ? name : c;
    } catch (e) { return c; }
  }
  function topText(list, k, named) {
    return (list || []).slice(0, k).map(function (x) { return (named ? regionName(x[0]) : String(x[0]).toUpperCase()) + ' ' + K.n(x[1]); }).join(', ');
  }
  function flaggedBy(check) {
    var out = {};
    ((App.byCheck && App.byCheck[check]) || []).forEach(function (f) { out[f.url] = 1; });
    return out;
  }
  // Sessions count only when the crawl read Analytics data (noGa4 false).
  function mkFlag(v, offUrls, noGa4) {
    if ((v.pages_all || v.urls || []).some(function (u) { return offUrls[u]; })) return 'Another Version\'s Market';
    var sess = noGa4 ? 0 : Number(v.sessions) || 0, clicks = Number(v.clicks) || 0;
    if (sess ? sess >= 20 : clicks >= 20) return 'Own Market';
    return '';
  }
  function marketRows(a) {
    var off = flaggedBy('HR-900');
    return ((a && a.versions) || []).map(function (v) {
      var r = { mk_code: v.code, mk_pages: v.pages, mk_idx: v.indexable, url: (v.urls || [])[0] || '' };
      if (a.gsc) {
        r.mk_clicks = v.clicks;
        if (Number(v.clicks) > 0) {
          r.mk_top = topText(v.clicks_by, 3); r.mk_top_names = topText(v.clicks_by, 5, true);
          if (v.region) r.mk_own = Math.round((Number(v.own_clicks) || 0) / Number(v.clicks) * 100) + '% (' + String(v.region).toUpperCase() + ')';
        }
      }
      if (a.ga4) {
        r.mk_sess = v.sessions;
        if (Number(v.sessions) > 0) { r.mk_stop = topText(v.sessions_by, 3); r.mk_stop_names = topText(v.sessions_by, 5, true); }
      }
      r.mk_flag = mkFlag(v, off, !a.ga4) || null;
      return r;
    });
  }
  function drawMarkets() {
    var id = 'hreflang:markets', run = App.run;
    var got = markets[run];
    if (got === undefined) {
      markets[run] = null;
      var done = function (v) { markets[run] = v; if (App.run === run && App.section === 'hreflang') drawAll(); };
      if (engine && engine.store) engine.store('international', 'get', run).then(function (a) { done({ answer: a || {} }); }, function (err) { done({ error: lastLine(err) }); });
      else done({ error: 'the desktop program is not available' });
      got = markets[run];
    }
    if (!got) return bar('hreflang', id, 'market', { count: '' }) + K.busy('Reading the hreflang versions and the countries of their clicks');
    if (got.error !== undefined) return bar('hreflang', id, 'market', { count: '' }) + K.empty({ title: 'Markets Could Not Be Read', text: got.error });
    var a = got.answer;
    var all = marketRows(a);
    if (!all.length) return bar('hreflang', id, 'market', { count: K.count(0, 'version') }) + K.empty({ title: 'No Hreflang Versions', text: 'No HTML page of this crawl names itself in its hreflang annotations, so no version can be told apart.' });
    var s = q();
    var rows = s ? all.filter(function (r) { return String(r.mk_code).toLowerCase().indexOf(s) >= 0 || String(r.mk_top || '').toLowerCase().indexOf(s) >= 0; }) : all;
    rows = applyGrid(id, rows);
    var regions = {};
    (a.versions || []).forEach(function (v) { if (v.region) regions[String(v.region).toLowerCase()] = 1; });
    var offN = all.filter(function (r) { return r.mk_flag === 'Another Version\'s Market'; }).length;
    var items = [{ l: all.length === 1 ? 'Hreflang Version' : 'Hreflang Versions', v: all.length, info: 'mkVersions' }, { l: 'Regions Targeted', v: Object.keys(regions).length, info: 'mkRegions' }];
    if (a.gsc) {
      items.push({ l: 'Search Console Clicks', v: (a.versions || []).reduce(function (t, v) { return t + (Number(v.clicks) || 0); }, 0), sub: 'last ' + (a.days || 90) + ' days', info: 'mkClicks' });
      items.push({ l: offN === 1 ? 'Version Served in Another Version\'s Market' : 'Versions Served in Another Version\'s Market', v: offN, tone: offN ? 'warn' : '', info: 'mkOff' });
    }
    var banners = (a.gsc ? '' : K.banner({ tone: 'warn', title: 'No Search Console Clicks by Country', text: 'Connect Google in Settings › Connections and choose the site\'s Search Console property. The clicks by country are read with the next crawl.' })) +
      (a.ga4 ? '' : K.banner({ title: 'No GA4 Sessions by Country', text: 'Connect Google in Settings › Connections and choose the site\'s GA4 property. The sessions by country are read with the next crawl.' }));
    var al = String(a.accept_language || '');
    return K.strip(items) + banners + bar('hreflang', id, 'market', { count: rows.length === all.length ? K.count(all.length, 'version') : n(rows.length) + ' / ' + K.count(all.length, 'version') }) +
      table(['mk_code', 'mk_pages', 'mk_idx', 'mk_clicks', 'mk_top', 'mk_own', 'mk_flag', 'mk_sess', 'mk_stop'], rows, 'market', { id: id, none: 'No versions match', filtered: !!s }) +
      (/^\d/.test(al) ? '<p class="knote">' + E('Accept-Language test (TE-020): ' + al + '.') + '</p>' : '');
  }

  // ---- Local SEO
  function unitOf(country) { return MILES.indexOf(String(country || '').trim().toLowerCase()) >= 0 ? 'mi' : 'km'; }
  function form() {
    var f = {};
    for (var k in FORM) f[k] = FORM[k];
    var saved = null;
    try { saved = JSON.parse(window.localStorage.getItem('vekra-grid-form') || 'null'); } catch (e) { saved = null; }
    if (saved && typeof saved === 'object' && !Array.isArray(saved)) for (var s in saved) if (Object.prototype.hasOwnProperty.call(FORM, s)) f[s] = saved[s];
    return f;
  }
  function saveForm(f) { try { window.localStorage.setItem('vekra-grid-form', JSON.stringify(f)); } catch (e) { /* this page only */ } }
  function searchesOf(text) { return String(text || '').split('\n').map(function (s) { return s.trim(); }).filter(Boolean).slice(0, 5); }
  function gridEstimate(f, prices) {
    var size = Number(f.size) || 7, searches = searchesOf(f.searches);
    var points = size * size, calls = points * Math.max(1, searches.length);
    var price = Number((((prices || {}).maps) || {})[f.queue]) || 0;
    return { points: points, searches: searches, calls: calls, price: price, cost: calls * price };
  }
  function centre(size) { var c = Math.floor(Number(size) / 2); return { row: c, col: c }; }
  function entries(facts) {
    var loc = (facts && facts.local) || {};
    return Object.keys(loc).map(function (page) { var e = (loc[page] || [])[0]; if (!e) return null; var o = { page: page }; for (var k in e) o[k] = e[k]; return o; }).filter(Boolean);
  }
  function geo(v) { return v !== null && v !== undefined && v !== ''; }
  function candidates(facts) { return entries(facts).filter(function (e) { return geo(e.lat) && geo(e.lng); }); }
  function chosen(facts, f) {
    var c = candidates(facts);
    return c.filter(function (e) { return e.page === f.page; })[0] || c[0] || null;
  }
  function markupText(e) {
    if (!e) return 'None';
    if ((e.req || []).length) return 'Lacks ' + e.req.join(' and ');
    if ((e.rec || []).length) return 'Could Add ' + e.rec.length;
    return 'Complete Markup';
  }
  function localData(host) {
    var got = local[host];
    if (got === undefined) {
      local[host] = null;
      readLocal(host);
      got = null;
    }
    return got;
  }
  function readLocal(host) {
    var run = App.run;
    var done = function (v) { local[host] = v; if (App.section === 'local' && bareHost() === host) drawAll(); };
    if (!engine || !engine.store) { done({ error: 'the desktop program is not available' }); return; }
    engine.store('localseo', 'get', host, { run: run }).then(function (a) { done({ answer: a || {} }); }, function (err) { done({ error: lastLine(err) }); });
  }
  function locationRows(facts, data) {
    var loc = (facts && facts.local) || {};
    var cmp = (data && data.answer && data.answer.compare) || {};
    var rows = [], seen = {};
    Object.keys(loc).forEach(function (page) {
      var e = (loc[page] || [])[0];
      var p = (App.byUrl && App.byUrl[page]) || { url: page };
      var r = {};
      for (var k in p) r[k] = p[k];
      r.url = page;
      if (e) { r.lb_type = e.type; r.lb_name = e.name; r.lb_phone = e.phone; r.lb_address = e.address; r.lb_hours = e.has_hours ? 'Given' : 'Missing'; r.lb_geo = geo(e.lat) ? 'Given' : 'Missing'; }
      r.lb_markup = markupText(e);
      r.lb_gbp = cmp[page] || 'Not Checked';
      rows.push(r); seen[page] = 1;
    });
    ((App.byCheck && App.byCheck['LO-900']) || []).forEach(function (f) {
      if (seen[f.url]) return;
      seen[f.url] = 1;
      var p = (App.byUrl && App.byUrl[f.url]) || { url: f.url };
      var r = {};
      for (var k in p) r[k] = p[k];
      r.lb_markup = 'None'; r.lb_gbp = 'Not Checked';
      rows.push(r);
    });
    return rows;
  }
  function drawLocations(facts) {
    var id = 'local:locations', host = bareHost();
    var data = localData(host);
    var all = locationRows(facts, data);
    var presets = [['all', 'All'], ['none', 'Without Markup'], ['lacks', 'Markup Lacks Properties'], ['ok', 'Complete Markup']];
    var pre = preset(id), s = q();
    var rows = all.filter(function (r) {
      if (pre === 'none') return r.lb_markup === 'None';
      if (pre === 'lacks') return /^(Lacks|Could)/.test(r.lb_markup);
      if (pre === 'ok') return r.lb_markup === 'Complete Markup';
      return true;
    });
    if (s) rows = rows.filter(function (r) { return ['url', 'lb_name', 'lb_address', 'lb_phone'].some(function (k) { return r[k] && String(r[k]).toLowerCase().indexOf(s) >= 0; }); });
    rows = applyGrid(id, rows);
    var count = rows.length === all.length ? K.count(all.length, 'location page') : n(rows.length) + ' / ' + K.count(all.length, 'location page');
    var b = bar('local', id, 'url', { presets: presets, count: count, file: 'locations' });
    if (!all.length) {
      return b + K.empty({ title: 'No Location Pages Found', text: 'No page carries LocalBusiness markup, and no page shows a phone link with a map other than the site\'s footer. To name the folders that hold location pages, write location_pages in decisions.json beside the crawl.' }) + gbpNote();
    }
    var marked = all.filter(function (r) { return r.lb_markup !== 'None'; }).length, unmarked = all.length - marked;
    var indexable = all.filter(function (r) { return !r.indexability || r.indexability === 'Indexable'; }).length;
    var strip = K.strip([{ l: all.length === 1 ? 'Location Page' : 'Location Pages', v: all.length, info: 'loPages' },
      { l: 'With LocalBusiness Markup', v: marked, tone: marked < all.length ? 'warn' : 'ok', info: 'loMarked' },
      { l: 'Without Markup', v: unmarked, tone: unmarked ? 'bad' : '', go: unmarked ? 'p:none' : '', info: 'loUnmarked' },
      { l: 'Indexable', v: indexable, tone: indexable < all.length ? 'warn' : '', info: 'loIndexable' }]);
    return strip + b + table(['url', 'lb_name', 'lb_address', 'lb_markup', 'lb_gbp', 'lb_type', 'lb_phone', 'lb_hours', 'lb_geo'], rows, 'url',
      { id: id, none: 'No location pages match', filtered: pre !== 'all' || !!s }) + gbpNote();
  }
  function gbpNote() { return '<p class="knote">' + E('Your own profiles\' calls, direction requests and reviews need the Google Business Profile connection, which waits for Google\'s approval of API access.') + '</p>'; }
  function needsLogin(what) {
    return K.empty({ title: 'Needs DataForSEO', text: what + ' Add your DataForSEO login in Settings › Connections › More connections.',
      action: '<button type="button" class="btn go" data-lsneed="dataforseo">Connect DataForSEO</button>' });
  }
  function money(v) { return (Number(v) || 0).toFixed(2); }
  function drawGridView(facts) {
    var id = 'local:grid', host = bareHost();
    var b = bar('local', id, 'url', { noexport: true, count: '' });
    var data = localData(host);
    if (!data) return b + K.busy('Reading the last Local Rank Grid');
    if (data.error !== undefined) return b + K.empty({ title: 'The Local Rank Grid Could Not Be Read', text: data.error });
    var a = data.answer;
    if (!a.connected) return b + needsLogin('The Local Rank Grid asks Google Maps through your own DataForSEO account, one call per point and search, with a cost cap.') + gbpNote();
    var f = form(), cands = candidates(facts), loc = chosen(facts, f);
    var est = gridEstimate(f, a.prices);
    var unit = unitOf(loc && loc.country);
    var h = '<div class="lsform">';
    h += K.field('Location', cands.length ? '<select data-gf="page">' + cands.map(function (e) {
      return '<option value="' + E(e.page) + '"' + (loc && e.page === loc.page ? ' selected' : '') + '>' + E((e.name || e.page) + (e.locality ? ', ' + e.locality : '')) + '</option>';
    }).join('') + '</select>' : '<p class="knote">' + E('No location page gives geo coordinates in its LocalBusiness markup: the grid needs the address\'s latitude and longitude.') + '</p>');
    h += K.field('Searches', '<textarea data-gf="searches" rows="3" placeholder="One search per line, up to 5 (plumber, emergency plumber)">' + E(f.searches) + '</textarea>');
    h += K.field('Grid Size', '<div class="seg">' + [5, 7, 9].map(function (s) { return '<button type="button" data-gsize="' + s + '"' + (Number(f.size) === s ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + s + ' × ' + s + '</button>'; }).join('') + '</div>');
    h += K.field('Spacing', '<select data-gf="spacing">' + [0.5, 1, 2, 5].map(function (s) { return '<option value="' + s + '"' + (Number(f.spacing) === s ? ' selected' : '') + '>' + s + ' ' + unit + '</option>'; }).join('') + '</select>');
    h += K.field('Queue', '<select data-gf="queue">' + QUEUES.map(function (x) { return '<option value="' + x[0] + '"' + (f.queue === x[0] ? ' selected' : '') + '>' + E(x[1]) + '</option>'; }).join('') + '</select>');
    h += K.field('Cost Cap (USD)', '<input type="number" data-gf="cap" min="0.5" max="50" step="0.5" value="' + E(f.cap) + '">');
    var nS = Math.max(1, est.searches.length);
    h += '<p class="lsest"><b>' + E(K.n(est.calls) + ' calls') + '</b> ' + E(est.points + ' points × ' + nS + (nS > 1 ? ' searches' : ' search') + ' at $' + est.price + ': about $' + money(est.cost) +
      ', never more than your cap of $' + money(f.cap) + '.') + (a.read ? ' ' + E('Prices read ' + a.read) : '') + ' ' + K.info('lgCost') + '</p>';
    var busy = running.grid > 0;
    h += '<button type="button" class="btn go" data-lsrun="grid"' + (!loc || !est.searches.length || busy ? ' disabled' : '') + '>' + (busy ? 'Asking Google Maps…' : 'Run Local Rank Grid') + '</button></div>';
    if (busy) h += K.banner({ title: 'Asking Google Maps through DataForSEO', text: 'Answers are kept as they arrive. What DataForSEO has not finished stays queued, and Check Again fetches it at no cost.' });
    var queued = (((a.pending || {}).grid) || []).reduce(function (t, bt) { return t + ((bt && bt.tasks) || []).length; }, 0);
    if (queued) h += K.banner({ tone: 'warn', title: queued === 1 ? '1 point still in DataForSEO\'s queue' : queued + ' points still in DataForSEO\'s queue', text: 'Fetching them costs nothing.',
      actions: '<button type="button" class="btn" data-lsrun="collect"' + (running.collect ? ' disabled' : '') + '>Check Again</button>' });
    var grids = ((a.grid || {}).grids) || [];
    var shown = null;
    for (var i = grids.length - 1; i >= 0; i--) { if (!loc || (grids[i].location || {}).page === loc.page) { shown = grids[i]; break; } }
    h += shown ? gridRun(shown) : K.empty({ title: 'No Grid Yet for This Location', text: 'Choose up to 5 searches and run the grid: Vekra asks Google Maps from each point of the grid and shows where the business ranks.' });
    return b + h + gbpNote();
  }
  function gridRun(g) {
    var size = Number(g.size) || 7, mid = centre(size);
    var h = '<div class="lglegend">' + E('Grid of ' + size + ' × ' + size + ' points, ' + g.spacing + ' ' + (g.unit || 'km') + ' apart') + ' · ' + E(K.dt(g.at)) + ' · ' + E('Cost: $' + money(g.spent)) + ' ' +
      [['g3', 'Positions 1 to 3'], ['g10', '4 to 10'], ['g20', '11 to 20'], ['gnone', 'Not in the First 20']].map(function (x) { return '<span class="lgsw ' + x[0] + '"></span>' + E(x[1]); }).join(' ') + '</div>';
    (g.runs || []).forEach(function (r) {
      var top3 = r.top3 === null || r.top3 === undefined ? null : Number(r.top3);
      h += '<h3>' + E(r.search) + '</h3>' + K.strip([{ l: 'Average Position', v: r.avg === null || r.avg === undefined ? '–' : r.avg, info: 'lgAvg' },
        { l: 'Points in the Top 3', v: top3 === null ? '–' : Math.round(top3 * 100) + '%', tone: top3 === null ? '' : top3 >= 0.5 ? 'ok' : top3 > 0 ? 'warn' : 'bad', info: 'lgTop3' },
        { l: 'Points Where It Ranks', v: (r.found || 0) + ' / ' + (r.asked || 0), info: 'lgFound' }]);
      var at = {};
      (r.cells || []).forEach(function (c) { at[c.row + ':' + c.col] = c; });
      h += '<div class="lgrid" style="grid-template-columns:repeat(' + size + ',1fr)">';
      for (var row = 0; row < size; row++) {
        for (var col = 0; col < size; col++) {
          var c = at[row + ':' + col] || { row: row, col: col, asked: false };
          var answered = c.asked !== false && c.asked !== undefined;
          var cls = !answered ? 'gwait' : c.rank ? (Number(c.rank) <= 3 ? 'g3' : Number(c.rank) <= 10 ? 'g10' : 'g20') : 'gnone';
          if (row === mid.row && col === mid.col) cls += ' lgmid';
          var tip = (!answered ? 'Still in DataForSEO\'s queue' : c.rank ? 'Position ' + c.rank : 'Not in the first 20') + (c.first ? '. First: ' + c.first : '') +
            (geo(c.lat) ? ' (' + c.lat + ', ' + c.lng + ')' : '');
          h += '<span class="lgc ' + cls + '" title="' + E(tip) + '">' + E(!answered ? '…' : c.rank ? String(c.rank) : '20+') + '</span>';
        }
      }
      h += '</div>';
    });
    if ((g.errors || []).length) h += K.banner({ tone: 'warn', title: 'DataForSEO did not answer every call', text: g.errors.slice(0, 3).join('; ') });
    return h;
  }
  function listingQueue(qv) { return qv === 'live' ? 'priority' : qv; }
  function listingRows(a) {
    var cmp = a.compare || {};
    return (((a.listings || {}).locations) || []).map(function (l) {
      var p = l.profile || null;
      var r = { url: l.page, ls_page: l.page, ls_asked: l.asked };
      if (p) { r.ls_title = p.title; r.ls_addr = p.address; r.ls_phone = p.phone; r.ls_cat = p.category; r.ls_rating = p.rating; r.ls_claimed = p.claimed === true ? 'Claimed' : p.claimed === false ? 'Not Claimed' : null; }
      r.ls_match = !l.answered ? 'Still Queued' : !p ? 'Not Found' : cmp[l.page] || 'Matches';
      return r;
    });
  }
  function drawListings(facts) {
    var id = 'local:listings', host = bareHost();
    var b = bar('local', id, 'listing', { count: '', file: 'listings' });
    var data = localData(host);
    if (!data) return b + K.busy('Reading the last Listings Check');
    if (data.error !== undefined) return b + K.empty({ title: 'The Listings Check Could Not Be Read', text: data.error });
    var a = data.answer;
    if (!a.connected) return b + needsLogin('The Listings Check reads each location\'s Google Business Profile through your own DataForSEO account, one call per location, with a cost cap.') + gbpNote();
    var f = form();
    var locs = entries(facts).filter(function (e) { return e.name; });
    var price = Number((((a.prices || {}).business) || {})[listingQueue(f.queue)]) || 0;
    var busy = running.listings > 0;
    var h = '<p class="lsest"><b>' + E(K.count(locs.length, 'location')) + '</b> ' + E('One call each at $' + price + ': about $' + money(locs.length * price) + ', never more than your cap of $' + money(f.cap) + '.') + ' ' +
      K.info('lsCost') + ' <button type="button" class="btn go" data-lsrun="listings"' + (!locs.length || busy ? ' disabled' : '') + '>' + (busy ? 'Reading the Profiles…' : 'Run Listings Check') + '</button></p>';
    if (busy) h += K.banner({ title: 'Reading Google Business Profiles through DataForSEO', text: 'Answers are kept as they arrive. What DataForSEO has not finished stays queued, and Check Again fetches it at no cost.' });
    if (!a.listings || !(a.listings.locations || []).length) {
      return b + h + K.empty({ title: 'No Listings Check Yet', text: 'Run it to compare each location page and its markup with the location\'s Google Business Profile: name, address, phone, website, category and claimed state.' }) + gbpNote();
    }
    var all = listingRows(a), s = q();
    var rows = s ? all.filter(function (r) { return ['ls_page', 'ls_title', 'ls_addr'].some(function (k) { return r[k] && String(r[k]).toLowerCase().indexOf(s) >= 0; }); }) : all;
    rows = applyGrid(id, rows);
    var found = all.filter(function (r) { return r.ls_title; }).length, diff = all.filter(function (r) { return /^Differs/.test(r.ls_match); }).length;
    h += K.strip([{ l: 'Locations Looked Up', v: all.length, info: 'lsAsked' }, { l: 'Profiles Found', v: found, tone: found < all.length ? 'warn' : 'ok', info: 'lsFound' },
      { l: diff === 1 ? 'Profile That Differs' : 'Profiles That Differ', v: diff, tone: diff ? 'warn' : '', info: 'lsDiff' }]);
    h += '<p class="knote">' + E(K.dt(a.listings.at) + ' · Cost: $' + money(a.listings.spent) + ' · LO-913 flags the differences with the next checks.') + '</p>';
    h += table(['ls_page', 'ls_asked', 'ls_title', 'ls_addr', 'ls_phone', 'ls_cat', 'ls_claimed', 'ls_rating', 'ls_match'], rows, 'listing', { id: id, none: 'No locations match', filtered: !!s });
    return bar('local', id, 'listing', { file: 'listings', count: rows.length === all.length ? K.count(all.length, 'location') : n(rows.length) + ' / ' + K.count(all.length, 'location') }) + h + gbpNote();
  }

  function draw(section, facts) {
    var v = view(section);
    if (section === 'hreflang') return v === 'matrix' ? drawMatrix(facts) : drawMarkets();
    if (v === 'grid') return drawGridView(facts);
    if (v === 'listings') return drawListings(facts);
    return drawLocations(facts);
  }
  function runAction(what, facts) {
    var host = bareHost();
    var f = form();
    var call;
    if (what === 'collect') { running.collect = true; call = ['collect', {}]; }
    else if (what === 'grid') {
      var loc = chosen(facts, f), searches = searchesOf(f.searches);
      if (!loc || !searches.length) return;
      running.grid = Number(f.size) * Number(f.size) * searches.length;
      call = ['grid', { location: loc, searches: searches, size: Number(f.size), spacing: Number(f.spacing), unit: unitOf(loc.country), queue: f.queue, cap: Number(f.cap) }];
    } else if (what === 'listings') {
      var locs = entries(facts).filter(function (e) { return e.name; }).map(function (e) { return { page: e.page, name: e.name, street: e.street, locality: e.locality, lat: e.lat, lng: e.lng }; });
      if (!locs.length) return;
      running.listings = locs.length;
      call = ['listings', { locations: locs, queue: listingQueue(f.queue), cap: Number(f.cap) }];
    } else return;
    drawAll();
    var after = function () { running.grid = 0; running.listings = 0; running.collect = false; readLocal(host); };
    if (!engine || !engine.store) { after(); return; }
    engine.store('localseo', call[0], host, call[1]).then(after, function (err) { K.toast(lastLine(err), 8000); after(); });
  }
  function wire(root, section, facts) {
    if (!root || section !== 'local' && section !== 'hreflang') return;
    if (!root._intl) {
      root._intl = true;
      root.addEventListener('click', function (ev) {
        var t = ev.target;
        if (!t || !t.closest) return;
        var cell = t.closest('[data-hmurl]');
        if (cell) { ev.stopPropagation(); ev.preventDefault(); K.inspect(cell.getAttribute('data-hmurl')); return; }
        var sz = t.closest('[data-gsize]');
        if (sz) { var f = form(); f.size = Number(sz.getAttribute('data-gsize')); saveForm(f); drawAll(); return; }
        var run = t.closest('[data-lsrun]');
        if (run) { runAction(run.getAttribute('data-lsrun'), root._facts); return; }
        var need = t.closest('[data-lsneed]');
        if (need) { if (K.mod('VekraShell') && VekraShell.needGo) VekraShell.needGo(VekraShell.actKey(need.getAttribute('data-lsneed'))); return; }
        var p = t.closest('[data-go="p:none"]');
        if (p) { ev.stopPropagation(); App.gridPreset = App.gridPreset || {}; App.gridPreset['local:locations'] = 'none'; drawAll(); }
      }, true);
      root.addEventListener('change', function (ev) {
        var el = ev.target && ev.target.closest && ev.target.closest('[data-gf]');
        if (!el) return;
        var f = form(), k = el.getAttribute('data-gf');
        f[k] = ['size', 'spacing', 'cap'].indexOf(k) >= 0 ? Number(el.value) : el.value;
        saveForm(f);
        drawAll();
      });
    }
    root._facts = facts;
  }
  // Column definitions of the views (the code columns come with each matrix).
  function tagCol(l, good, o) {
    var c = { l: l, f: function (r, v) { return K.tag(v, v === good ? 'good' : (o && o.plain && o.plain.indexOf(v) >= 0) ? '' : (o && o.bad === v) ? 'bad' : 'warn'); } };
    if (o) for (var k in o) if (k !== 'plain' && k !== 'bad') c[k] = o[k];
    return c;
  }
  COL.hm_set = { l: 'Hreflang Set', wide: true };
  COL.hm_langs = { l: 'Versions', n: true };
  COL.hm_issues = { l: 'Problems', n: true, f: function (r, v) { return countCell(v, 'bad'); } };
  COL.mk_code = { l: 'Version', f: function (r, v) { return '<b>' + E(v) + '</b>'; } };
  COL.mk_pages = { l: 'URLs', n: true, off: true };
  COL.mk_idx = { l: 'Indexable', n: true, off: true };
  COL.mk_clicks = { l: 'Clicks', n: true, e: 'No Search Console clicks for these URLs' };
  COL.mk_top = { l: 'Top Countries by Clicks', e: 'No Search Console clicks for these URLs', f: function (r, v) { return '<span title="' + E(r.mk_top_names || '') + '">' + E(v) + '</span>'; } };
  COL.mk_own = { l: 'Own Market Share', off: true, e: 'Not applicable: the code names no region' };
  COL.mk_sess = { l: 'Organic Sessions', n: true, e: 'No GA4 organic sessions for these URLs' };
  COL.mk_stop = { l: 'Top Countries by Sessions', off: true, e: 'No GA4 organic sessions for these URLs', f: function (r, v) { return '<span title="' + E(r.mk_stop_names || '') + '">' + E(v) + '</span>'; } };
  COL.mk_flag = tagCol('Served Where', 'Own Market', { e: 'Not enough clicks to judge' });
  COL.lb_address = { l: 'Address', wide: true, off: true, e: 'No address in the markup' };
  COL.lb_hours = tagCol('Opening Hours', 'Given', { off: true });
  COL.lb_geo = tagCol('Coordinates', 'Given', { off: true });
  COL.lb_markup = tagCol('Markup', 'Complete Markup', { bad: 'None' });
  COL.lb_gbp = tagCol('Google Business Profile', 'Matches', { plain: ['Not Checked', 'Not Found'], e: 'Not checked yet: run the Listings Check' });
  COL.ls_page = { l: 'Location Page', wide: true, f: function (r, v) { return K.urlCell(v); } };
  COL.ls_asked = { l: 'Looked Up As', wide: true, off: true };
  COL.ls_title = { l: 'Profile Name', wide: true, e: 'No profile found' };
  COL.ls_addr = { l: 'Profile Address', wide: true, off: true, e: 'No profile found' };
  COL.ls_phone = { l: 'Profile Phone', e: 'No phone on the profile' };
  COL.ls_cat = { l: 'Category', off: true, e: 'No category on the profile' };
  COL.ls_claimed = tagCol('Claimed', 'Claimed', { off: true });
  COL.ls_rating = { l: 'Rating', n: true, off: true, f: function (r, v) { return E(Number(v).toFixed(1)); } };
  COL.ls_match = tagCol('Matches the Page', 'Matches');
  ['lb_type', 'lb_name', 'lb_phone'].forEach(function (k) {
    var base = { lb_type: { l: 'Business Type', off: true, e: 'No LocalBusiness markup on this URL' }, lb_name: { l: 'Business Name', wide: true, e: 'No name in the markup' },
      lb_phone: { l: 'Phone', off: true, e: 'No telephone in the markup' } }[k];
    COL[k] = Object.assign({}, COL[k] || {}, base);
  });
  return {
    has: has, view: view, views: views, setView: setView, draw: draw, wire: wire, sets: sets, matrix: matrix,
    judge: judge, mkFlag: mkFlag, marketRows: marketRows, unitOf: unitOf, gridEstimate: gridEstimate, centre: centre, listingRows: listingRows,
    locationRows: locationRows, searchesOf: searchesOf, listingQueue: listingQueue, form: form,
    _reset: function () { markets = {}; local = {}; running = { grid: 0, listings: 0, collect: false }; },
  };
})());
