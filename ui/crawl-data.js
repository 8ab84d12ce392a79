'use strict';
// Crawl data, the first of the core's scripts after app.js: the catalogue and
// one crawl's data, their indexes, the grid and the Flags view. drawAll,
// drawGrid and loadCrawl here are the core's own forms (see app.js for which
// later script replaces which).
// The catalogue (`sites`) and the open crawl's document (`crawl_data`) are read
// here; every screen reads the fields and indexes derived on load. The grid
// draws one page of rows at a time; App.shown keeps the rows as drawn so a
// click resolves by index without searching.

function isHTML(row) { return String((row && row.content_type) || '').toLowerCase().indexOf('text/html') === 0; }
function html200(data) { return ((data && data.pages) || []).filter(function (p) { return Number(p.status) === 200 && isHTML(p); }); }
function shortTitle(text) { return String(text === null || text === undefined ? '' : text).replace(/\s*\([^()]*\)\s*$/, ''); }
function checkOf(id) {
  var d = App.data;
  if (!d) return null;
  if (!d._checkIdx) { d._checkIdx = {}; (d.checks || []).forEach(function (c) { if (c && c.check_id) d._checkIdx[c.check_id] = c; }); }
  return d._checkIdx[id] || null;
}
function libraryTitle(id) {
  var lib = typeof VEKRA_LIBRARY !== 'undefined' && VEKRA_LIBRARY ? VEKRA_LIBRARY : {};
  var e = lib[id];
  return e && e[0] ? e[0] : String(id);
}
function checkTitle(id) { var c = checkOf(id); return c && c.title ? c.title : libraryTitle(id); }
function statusGroup(row) {
  var s = Number(row && row.status);
  return row && row.status !== null && row.status !== undefined && row.status !== '' && s >= 100 && s < 600 ? String(Math.floor(s / 100)) : '';
}
// The content kind of a row: HTML, Images, CSS, JavaScript, PDF, Other, or No response.
function ctKind(row) {
  var t = String((row && row.content_type) || '').split(';')[0].trim().toLowerCase();
  if (!t) return 'No response';
  if (t === 'text/html') return 'HTML';
  if (t.indexOf('image/') === 0) return 'Images';
  if (t.indexOf('css') >= 0) return 'CSS';
  if (t.indexOf('javascript') >= 0) return 'JavaScript';
  if (t.indexOf('pdf') >= 0) return 'PDF';
  return 'Other';
}
var STATUS_GROUPS = [['2', 'Success (2xx)'], ['3', 'Redirection (3xx)'], ['4', 'Client Error (4xx)'], ['5', 'Server Error (5xx)']];
var URLF = [['html200', 'HTML Pages (Status Code 200)'], ['t:HTML', 'HTML (Any Status Code)'], ['t:Images', 'Images'], ['t:JavaScript', 'JavaScript'],
  ['t:CSS', 'CSS'], ['t:PDF', 'PDF'], ['t:Other', 'Other'], ['t:No response', 'No response'], ['idx', 'Indexable'], ['nidx', 'Non-Indexable']]
  .concat(STATUS_GROUPS).concat([['err', '4xx and 5xx']]);
// The rule of one URL filter (also the page-group, change and directive filters).
function urlFilterTest(key) {
  if (key === 'html200') return function (p) { return Number(p.status) === 200 && isHTML(p); };
  if (key.indexOf('t:') === 0) { var kind = key.slice(2); return function (p) { return ctKind(p) === kind; }; }
  if (key === 'idx') return function (p) { return p.indexability === 'Indexable'; };
  if (key === 'nidx') return function (p) { return p.indexability === 'Non-Indexable'; };
  if (/^[2-5]$/.test(key)) return function (p) { return statusGroup(p) === key; };
  if (key === 'err') return function (p) { var g = statusGroup(p); return g === '4' || g === '5'; };
  if (key === 'html') return isHTML;
  if (key === 'other') return function (p) { return !isHTML(p); };
  if (key.indexOf('g:') === 0) { var grp = key.slice(2); return function (p) { return famOfUrlSafe(p) === grp; }; }
  if (key === 'chg') return function (p) { return !!p.chg && p.chg !== 'new'; };
  if (key === 'new') return function (p) { return p.chg === 'new'; };
  if (key.indexOf('chg:') === 0) { var ck = key.slice(4); return function (p) { return !!p.chg && p.chg !== 'new' && p.chg.split(';').indexOf(ck) >= 0; }; }
  if (key === 'noindex' || key === 'nofollow') return function (p) { return String(p.robots || '').toLowerCase().indexOf(key) >= 0; };
  if (key.indexOf('rn:') === 0) { var rn = key.slice(3); return function (p) { return p.render_need === rn; }; }
  return null;
}
function famOfUrlSafe(p) { return typeof famOfUrl === 'function' ? famOfUrl(p) : String(p.group || ''); }
// The URL filters a set of pages offers: content kinds only when some page has that kind.
function urlFilters(pages) {
  var walk = function () { var k = {}; (pages || []).forEach(function (p) { k[ctKind(p)] = 1; }); return k; };
  var kinds = App.data && pages === App.data.pages ? crawlFact('kinds', walk) : walk();
  return URLF.filter(function (f) { return f[0].indexOf('t:') !== 0 || kinds[f[0].slice(2)]; });
}
var CHG = { status: 'status', redirect_target: 'redirect target', title: 'title', canonical: 'canonical', canonical_away: 'canonical points away',
  noindex_gained: 'became noindex', noindex_lost: 'no longer noindex', h1: 'H1', size: 'size' };
function sizeOf(bytes) {
  if (bytes === null || bytes === undefined || bytes === '') return '';
  var b = Number(bytes);
  if (!isFinite(b)) return '';
  if (b < 1024) return b + ' B';
  return (b < 10240 ? (b / 1024).toFixed(1) : Math.round(b / 1024).toLocaleString('en-US')) + ' KB';
}
function sevTag(v) {
  var fix = v === 'Fix' || v === 'fail';
  return K.tag(fix ? 'Must Fix' : 'Review', fix ? 'bad' : 'warn');
}
function sevWord(v) { return v === 'Fix' || v === 'fail' ? 'Must Fix' : 'Review'; }
function shortUrlCell(v, row) {
  if (!v) return '';
  if (row && v === row.url) return 'self';
  return '<span title="' + E(v) + '">' + E(K.short(v)) + '</span>';
}
function codesFmt(name) {
  return function (row, v) {
    if (K.mod('VekraCodes') && VekraCodes[name]) return VekraCodes[name](v, row);
    return n(v);
  };
}

// Column table: key -> {l label, n numeric, e empty text, s short empty label, f(row, v) cell markup,
// csv(row, v), sv(row) sort value, off (hidden until chosen), flat (hidden when all share one value), keep, wide}.
var COL = {
  // Only web addresses become links; anything else crawled text names stays text.
  url: { l: 'URL', f: function (r, v) { return webHref(v) ? K.urlCell(v) + K.outLink(v) : E(v); }, notip: true },
  status: { l: 'Status Code', e: 'No response', f: function (r, v) { return K.code(v); } },
  content_type: { l: 'Content Type' },
  size: { l: 'Size', n: true, e: 'No body in the response', f: function (r, v) { return '<span title="' + E(n(v) + ' bytes') + '">' + E(sizeOf(v)) + '</span>'; } },
  ms: { l: 'Response Time', n: true, e: 'Not recorded for this URL', f: codesFmt('ms') },
  depth: { l: 'Crawl Depth', n: true, e: 'Not reached by following links', f: codesFmt('depth') },
  inlinks: { l: 'Internal Inlinks', n: true, f: codesFmt('inlinks') },
  unique_inlinks: { l: 'Unique Inlinks', n: true },
  inlinks_body: { l: 'Body Inlinks', n: true, e: 'Link positions are recorded from November 3, 2026: crawl again' },
  inlinks_nav: { l: 'Menu and Footer Inlinks', n: true, e: 'Link positions are recorded from November 3, 2026: crawl again' },
  outlinks: { l: 'Outlinks', n: true, e: 'Not an HTML page, or no links stored' },
  external_outlinks: { l: 'External Outlinks', n: true },
  title: { l: 'Title', wide: true, e: 'No title on this URL' },
  title_len: { l: 'Title Length', n: true, e: 'No title on this URL', f: function (r, v) { return lenCell('title', v); } },
  description: { l: 'Meta Description', wide: true, e: 'No meta description on this URL' },
  description_len: { l: 'Description Length', n: true, e: 'No meta description on this URL', f: function (r, v) { return lenCell('description', v); } },
  h1: { l: 'H1', wide: true, e: 'No H1 on this URL' },
  h1_len: { l: 'H1 Length', n: true, e: 'No H1 on this URL', f: function (r, v) { return lenCell('h1', v); } },
  canonical: { l: 'Canonical', e: 'No canonical on this URL', f: function (r, v) { return shortUrlCell(v, r); } },
  robots: { l: 'Meta Robots', e: 'No meta robots on this URL' },
  redirect_to: { l: 'Redirects To', f: function (r, v) { return shortUrlCell(v, null); } },
  evidence: { l: 'Evidence', wide: true, f: function (r, v) { return evidenceHtml(v, r); }, csv: function (r, v) { return evClean(v); } },
  indexability: { l: 'Indexability', f: function (r, v) { return K.tag(v, v === 'Indexable' ? 'ok' : 'warn'); } },
  indexability_status: { l: 'Indexability Status', e: 'Indexable' },
  sec_headers: { l: 'Security Headers', wide: true, e: 'No security header in the response' },
  flags: { l: 'Flags', n: true, f: function (r, v) { return countCell(v, 'warn'); } },
  fixes: { l: 'Must Fix Flags', n: true, f: function (r, v) { return countCell(v, 'bad'); } },
  cat_flags: { l: 'Flags', n: true, f: function (r, v) { return countCell(v, 'warn'); } },
  clicks: { l: 'Clicks', n: true }, impressions: { l: 'Impressions', n: true },
  ctr: { l: 'CTR', n: true, e: 'No impressions in Google Search Console', f: function (r, v) { return E((v * 100).toFixed(1) + '%'); },
    csv: function (r, v) { return v === null || v === undefined || v === '' ? '' : (v * 100).toFixed(2) + '%'; } },
  chg: { l: 'Changed', e: 'Not changed vs. previous crawl', f: function (r, v) {
    if (v === 'new') return 'New URL';
    return String(v).split(';').map(function (k) { return '<b>' + E(CHG[k] || k) + '</b>'; }).join(', ');
  } },
  g_last: { l: 'Googlebot Latest Request', f: function (r, v) { return E(K.dt(v)); } },
  bot_visits: { l: 'Bot Requests', n: true },
  log_refused: { l: 'Blocked Bot Requests', n: true, f: function (r, v) { return Number(v) > 0 ? '<span class="kc4">' + n(v) + '</span>' : n(v); } },
  link_score: { l: 'Link Score', n: true, flat: true },
  // checks, tickets, alerts
  check_id: { l: 'ID' },
  type: { l: 'Severity', f: function (r, v) { return sevTag(v); }, csv: function (r, v) { return sevWord(v); } },
  count: { l: 'URLs', n: true }, judged: { l: 'URLs Checked', n: true }, share: { l: '% of URLs', sv: function (r) { return r.judged ? r.count / r.judged : null; } },
  not_checkable: { l: 'Not Run On', n: true },
  state: { l: 'State' },
  severity: { l: 'Severity', f: function (r, v) { return sevTag(v); }, csv: function (r, v) { return sevWord(v); } },
  tk_title: { l: 'Check', wide: true, f: function (r, v) { return E(v) + K.checkLink(r.check_id, { inline: true }); } },
  template: { l: 'Page Group', f: function (r, v) { return E(typeof fam === 'function' ? fam(v, 0) : v); } },
  urls: { l: 'URLs', n: true, sv: function (r) { return Array.isArray(r.urls) ? r.urls.length : r.urls; },
    f: function (r) { return n(Array.isArray(r.urls) ? r.urls.length : r.urls); }, csv: function (r) { return Array.isArray(r.urls) ? r.urls.length : r.urls; } },
  summary: { l: 'Summary', wide: true }, rule: { l: 'Rule' }, before: { l: 'Before', wide: true }, after: { l: 'After', wide: true },
};
function lenCell(field, v) {
  if (K.mod('VekraCodes') && VekraCodes.len) return VekraCodes.len(field, v);
  return n(v);
}
function countCell(v, tone) { return Number(v) > 0 ? '<span class="kt-' + tone + '">' + n(v) + '</span>' : n(v); }

var TABS = [
  { k: 'hints', l: 'Flags' },
  { k: 'internal', l: 'All URLs', cols: ['url', 'status', 'chg', 'indexability', 'title', 'content_type', 'size', 'ms', 'depth', 'inlinks'], rows: 'all', unit: 'url', urlf: true },
  { k: 'codes', l: 'Status Codes', cols: ['url', 'status', 'redirect_to', 'content_type', 'inlinks'], rows: 'all', unit: 'url',
    filters: STATUS_GROUPS.concat([['err', '4xx and 5xx']]) },
  { k: 'titles', l: 'Page Titles', cols: ['url', 'title', 'title_len', 'status'], rows: 'html200', unit: 'html', checks: ['ON-036', 'ON-027', 'DU-006', 'ON-037', 'ON-038', 'ON-029'] },
  { k: 'desc', l: 'Meta Description', cols: ['url', 'description', 'description_len'], rows: 'html200', unit: 'html', checks: ['ON-018', 'ON-017', 'ON-025', 'ON-019', 'ON-020', 'ON-021'] },
  { k: 'h1', l: 'H1', cols: ['url', 'h1', 'h1_len'], rows: 'html200', unit: 'html', checks: ['ON-004', 'ON-003', 'ON-024', 'ON-001', 'ON-002', 'ON-010'] },
  { k: 'canon', l: 'Canonicals', cols: ['url', 'canonical', 'status'], rows: 'html200', unit: 'html', checks: ['IN-009', 'IN-010', 'IN-016', 'IN-019', 'IN-021', 'IN-018', 'IN-012'] },
  { k: 'dir', l: 'Directives', cols: ['url', 'robots', 'status'], rows: 'html200', unit: 'html', filters: [['noindex', 'Noindex'], ['nofollow', 'Nofollow']] },
  { k: 'bots', l: 'AI Bots' },
  { k: 'logs', l: 'Logs' },
  { k: 'issues', l: 'Checks' },
  { k: 'tickets', l: 'Tickets' },
  { k: 'alerts', l: 'Alerts' },
  { k: 'compare', l: 'Compare Crawls' },
];
function tab() {
  for (var i = 0; i < TABS.length; i++) if (TABS[i].k === App.tab) return TABS[i];
  return TABS[0];
}
function tabOf(key) { for (var i = 0; i < TABS.length; i++) if (TABS[i].k === key) return TABS[i]; return null; }

function keyOf(kind, row) {
  if (!row) return null;
  if (kind === 'url') return row.url;
  if (kind === 'check') return row.check_id;
  if (kind === 'ticket') return row.key;
  if (kind === 'agent' || kind === 'logbot') return row.name;
  if (kind === 'inl' || kind === 'outl' || kind === 'iflag' || row._i !== undefined) return row._i;
  return row.url;
}

// ---- loading
function normaliseSites(ans) {
  if (Array.isArray(ans)) return ans;
  if (ans && Array.isArray(ans.sites)) return ans.sites;
  if (ans && typeof ans === 'object') return Object.keys(ans).map(function (host) { var v = ans[host]; return Array.isArray(v) ? { host: host, crawls: v } : v; });
  return [];
}
function crawlLabel(c) {
  var label = String((c && c.label) || (c && c.run) || '');
  var m = /^Vekra\s+(\S+)/.exec(label);
  return m ? m[1].charAt(0).toUpperCase() + m[1].slice(1) : label;
}
function fillCrawlSelect() {
  var sel = $('crawl');
  if (!sel) return;
  sel.innerHTML = App.sites.map(function (s) {
    return '<optgroup label="' + E(s.host) + '">' + ((s && s.crawls) || []).map(function (c) {
      return '<option value="' + E(c.run) + '" title="' + E(c.label || '') + '"' + (c.run === App.run ? ' selected' : '') + '>' + E(crawlLabel(c)) + '</option>';
    }).join('') + '</optgroup>';
  }).join('');
  if (!sel._wired) {
    sel._wired = true;
    sel.addEventListener('change', function () { if (sel.value) loadCrawl(sel.value); });
  }
}
function loadSites() {
  if (!engine || !engine.sites) {
    App.loaded = true;
    App.loadError = { run: null, why: 'The crawls cannot be read here: the desktop program is not available.' };
    return Promise.resolve(App.sites);
  }
  var began = Date.now();
  return engine.sites().then(function (ans) {
    App.sites = normaliseSites(ans);
    App.loaded = true;
    App.sitesAt = began;
    if (App.loadError && !App.loadError.run) App.loadError = null;
    fillCrawlSelect();
    try { if (K.mod('VekraShell') && VekraShell.nav) VekraShell.nav(); } catch (e) { /* the lists refresh on the next redraw */ }
    endBannerMended();
    return App.sites;
  }, function (err) {
    App.loaded = true;
    App.loadError = { run: null, why: lastLine(err) };
    return App.sites;
  });
}
// The newest earlier crawl of the same site that ran to an end.
function prevCrawlOf(run) {
  for (var i = 0; i < App.sites.length; i++) {
    var cs = (App.sites[i] && App.sites[i].crawls) || [];
    var at = -1;
    for (var j = 0; j < cs.length; j++) if (cs[j] && cs[j].run === run) at = j;
    if (at < 0) continue;
    var me = cs[at];
    var best = null;
    cs.forEach(function (c) {
      if (!c || c.run === run || (c.kind && c.kind !== 'crawl')) return;
      if (c.state === 'running' || c.state === 'interrupted' || c.state === 'blocked') return;
      if (!(Number(c.started_at) < Number(me.started_at))) return;
      if (!best || Number(c.started_at) > Number(best.started_at)) best = c;
    });
    return best;
  }
  return null;
}
var AI_NEEDS = /the AI reader|local model|^embeddings of/i;
// Fields, indexes and check summaries every screen reads, derived once per load.
function deriveCrawl(data, meta) {
  data.pages = data.pages || [];
  data.findings = data.findings || [];
  data.checks = data.checks || [];
  if (meta && meta.state === 'blocked') {
    data.findings = [];
    data.tickets = [];
    data.checks = data.checks.map(function (c) {
      var o = {};
      for (var k in c) o[k] = c[k];
      o.state = 'cant'; o.why = 'blocked'; o.needs = 'the site blocked the crawl';
      return o;
    });
  }
  var guess = {};
  data.checks.forEach(function (c) { if (c && (c.guess || AI_NEEDS.test(String(c.needs || '')))) guess[c.check_id] = true; });
  // Look-ups while deriving go through Maps: an object keyed by 100,000 freshly
  // parsed URL strings costs several times more per look-up. The objects the
  // screens read are keyed with each page's own URL string, made once.
  var byUrl = {}, byCheck = {}, findingsByUrl = {}, pageAt = new Map();
  var changes = data.changes || null, newSet = {}, changed = {};
  if (changes) {
    (Array.isArray(changes.new) ? changes.new : Object.keys(changes.new || {})).forEach(function (u) { newSet[u] = 1; });
    changed = changes.changed && !Array.isArray(changes.changed) ? changes.changed : {};
  }
  var perUrl = data.logs && data.logs.per_url ? data.logs.per_url : null;
  var pages = data.pages, np = pages.length;
  for (var pi = 0; pi < np; pi++) {
    var p = pages[pi];
    byUrl[p.url] = p;
    pageAt.set(p.url, pi);
    p.title_len = p.title ? String(p.title).length : null;
    p.description_len = p.description ? String(p.description).length : null;
    p.h1_len = p.h1 ? String(p.h1).length : null;
    p.ctr = p.impressions ? (Number(p.clicks) || 0) / Number(p.impressions) : null;
    var s = Number(p.status), why = '';
    if (p.status === null || p.status === undefined || p.status === '') why = 'No response';
    else if (s >= 500) why = 'Server error';
    else if (s >= 400) why = 'Client error';
    else if (s >= 300) why = 'Redirected';
    else if (p.robots && /noindex/i.test(String(p.robots))) why = 'Noindex';
    else if (p.canonical && p.canonical !== p.url) why = 'Canonicalized';
    p.indexability_status = why;
    p.indexability = why ? 'Non-Indexable' : 'Indexable';
    if (changes) p.chg = newSet[p.url] ? 'new' : (changed[p.url] || []).join(';');
    if (perUrl) {
      var rec = perUrl[p.url] || {}, last = '', visits = 0, refused = 0;
      Object.keys(rec).forEach(function (bot) {
        var r = rec[bot] || [];
        visits += Number(r[0]) || 0; refused += Number(r[1]) || 0;
        if (bot === 'Googlebot' && r[2]) last = r[2];
      });
      p.g_last = last; p.bot_visits = visits; p.log_refused = refused;
    }
    p.flags = 0; p.fixes = 0;
  }
  // One record per check id met: its findings, distinct URLs flagged and whether any must be fixed.
  // Distinct URLs are counted with a Set of page numbers per check; URLs that are no page of the
  // crawl (rare) with a Set of texts.
  var recs = new Map();
  var perPage = new Array(np), loose = null;
  var fl = data.findings;
  for (var fi = 0; fi < fl.length; fi++) {
    var f = fl[fi];
    var cr = recs.get(f.check_id);
    if (!cr) { cr = { list: [], h: 0, idx: 0, fail: false, guess: !!guess[f.check_id], pages: new Set(), strays: null }; recs.set(f.check_id, cr); }
    cr.list.push(f);
    if (f.severity === 'fail') cr.fail = true;
    var at = pageAt.get(f.url);
    if (at === undefined) {
      loose = loose || new Map();
      var lu = loose.get(f.url);
      if (lu) lu.push(f); else loose.set(f.url, [f]);
      cr.strays = cr.strays || new Set();
      if (!cr.strays.has(f.url)) { cr.strays.add(f.url); cr.h++; }
      continue;
    }
    var pl = perPage[at];
    if (pl) pl.push(f); else perPage[at] = [f];
    if (!cr.pages.has(at)) { cr.pages.add(at); cr.h++; if (pages[at].indexability === 'Indexable') cr.idx++; }
    if (cr.guess) continue;
    var fp = pages[at];
    fp.flags++;
    if (f.severity === 'fail') fp.fixes++;
  }
  for (var qi = 0; qi < np; qi++) if (perPage[qi]) findingsByUrl[pages[qi].url] = perPage[qi];
  if (loose) loose.forEach(function (list, u) { findingsByUrl[u] = list; });
  // Distinct indexable URLs each check flagged (the screens' indexableOf), counted on the way.
  var indexable = {};
  recs.forEach(function (r, id) { byCheck[id] = r.list; indexable[id] = r.idx; });
  var issues = [];
  data.checks.forEach(function (c) {
    var r = recs.get(c.check_id);
    var fs = r ? r.list : [], fail = r ? r.fail : false;
    var h = r ? r.h : 0, ai = !!guess[c.check_id];
    // An AI check without a reading is left out, unless the crawl marks it as unable to run: then it is
    // listed and counted with the checks that did not run, as the crawl database holds it.
    if (ai && !h && c.state !== 'cant') return;
    issues.push({
      check_id: c.check_id, title: c.title || libraryTitle(c.check_id), acceptance: c.acceptance, source: c.source,
      type: fail ? 'Fix' : 'Review',
      count: ai ? 0 : h, aiCount: ai ? h : 0, flags: ai ? 0 : fs.length, judged: c.pages_judged,
      share: pct(ai ? 0 : h, c.pages_judged), not_checkable: c.not_checkable, needs: c.needs || '', state: c.state, why: c.why || '', guess: ai,
    });
  });
  issues.sort(function (a, b) { return (a.type === 'Fix' ? 0 : 1) - (b.type === 'Fix' ? 0 : 1) || b.count - a.count; });
  return { byUrl: byUrl, byCheck: byCheck, findingsByUrl: findingsByUrl, issues: issues, indexable: indexable };
}
function hostOfRun(run) {
  for (var i = 0; i < App.sites.length; i++) {
    var cs = (App.sites[i] && App.sites[i].crawls) || [];
    for (var j = 0; j < cs.length; j++) if (cs[j] && cs[j].run === run) return { host: App.sites[i].host || cs[j].host, crawl: cs[j] };
  }
  return null;
}
// What the crawl list says of a crawl that its stored data follows: a crawl on screen whose entry says
// otherwise at a later reading was written to since (Run the Checks or Resume in a terminal, another
// window, a schedule) and is read again.
function crawlStamp(c) {
  return c ? [c.state, c.finished_at, c.urls, c.findings, c.checks, c.tickets, c.failed_step].join('|') : '';
}
function reloadChangedCrawl() {
  if (!App.run || !App.data || App.loading || App.live || App.busy) return false;
  var meta = crawlMeta();
  if (!meta || meta.state === 'running' || meta.state === 'saving' || crawlStamp(meta) === App.dataStamp) return false;
  loadCrawl(App.run);
  return true;
}
function loadCrawl(run) {
  App.run = run;
  var sel = $('crawl');
  if (sel) sel.value = run;
  App.data = null; App.famCache = null; App.sel = null; App.issue = null; App.dstack = []; App.gridPreset = {}; App.flagShow = null; App.loadError = null;
  App.byUrl = {}; App.byCheck = {}; App.findingsByUrl = {}; App.issues = []; App.diff = null; App.diffRead = null; App.prevRun = null; App.idxCache = {};
  var at = hostOfRun(run);
  var busy = at ? 'Reading ' + at.host + ', ' + K.crawlName(at.crawl) + ' from this computer' : 'Reading the crawl from this computer';
  var g = $('grid');
  if (g) g.innerHTML = K.busy(busy);
  App.loading = run;
  drawAll();
  if (!engine || !engine.crawlData) return Promise.resolve(null);
  return engine.crawlData(run).then(function (data) {
    if (App.run !== run) return null;
    App.loading = null;
    data = data && typeof data === 'object' ? data : {};
    var meta = crawlMeta();
    App.dataStamp = crawlStamp(meta);
    var ix = deriveCrawl(data, meta);
    App.byUrl = ix.byUrl; App.byCheck = ix.byCheck; App.findingsByUrl = ix.findingsByUrl; App.issues = ix.issues; App.idxCache = ix.indexable;
    App.data = data;
    var start = $('start') || document.querySelector('#startrow input[type="url"], #startrow input[type="text"]');
    if (start && !start.value && data.site) start.value = data.site;
    var prev = prevCrawlOf(run);
    App.prevRun = prev ? prev.run : null;
    if (prev && engine.store) {
      // Kept so that what waits for the comparison (the pet's Must Fix count before) can wait for it.
      App.diffRead = engine.store('issuediff', 'get', run + '\t' + prev.run).then(function (d) {
        if (App.run !== run || !d || !d.known) return;
        var newSet = {};
        (d.new || []).forEach(function (e) { if (Array.isArray(e)) newSet[e[0]] = 1; else if (e && e.check_id) newSet[e.check_id] = 1; });
        var mine = html200(App.data).length, theirs = Number(prev.html200) || 0;
        d.newSet = newSet;
        d.comparable = mine > 0 && theirs > 0 && mine <= theirs * 2 && theirs <= mine * 2;
        App.diff = d;
        drawAll();
      }, function () { /* no diff: no pills */ });
    }
    drawAll();
    return data;
  }, function (err) {
    if (App.run !== run) return null;
    App.loading = null;
    var lines = String(err && err.message !== undefined ? err.message : err).split('\n').filter(function (l) { return l.trim(); });
    App.loadError = { run: run, why: lines.length ? lines[lines.length - 1].trim() : '' };
    drawAll();
    return null;
  });
}

// ---- check helpers shared by the screens
function hgroup(issue) {
  if (!issue) return 'none';
  if (issue.guess && issue.aiCount) return 'ai';
  if (issue.count > 0) return issue.type === 'Fix' ? 'fix' : 'rev';
  if (issue.state === 'cant') return issue.why === 'render' ? 'render' : 'cant';
  if (issue.state === 'na') return 'na';
  return 'none';
}
function whyOf(issue) {
  if (!issue) return '';
  if (issue.why === 'render') return 'requires JavaScript rendering (off for this crawl)';
  if (issue.needs) return issue.needs;
  if (issue.state === 'na') return 'no URLs in this crawl match this check';
  return '';
}
function indexableOf(id) {
  App.idxCache = App.idxCache || {};
  if (App.idxCache[id] !== undefined) return App.idxCache[id];
  var seen = {}, count = 0;
  (App.byCheck[id] || []).forEach(function (f) {
    if (seen[f.url]) return;
    seen[f.url] = 1;
    var p = App.byUrl[f.url];
    if (p && p.indexability === 'Indexable') count++;
  });
  App.idxCache[id] = count;
  return count;
}
function prevNote() {
  var d = App.diff;
  if (!d || !d.compared_with) return '';
  var c = null;
  App.sites.forEach(function (s) { ((s && s.crawls) || []).forEach(function (x) { if (x && x.run === d.compared_with) c = x; }); });
  return c ? ' (previous crawl: ' + K.crawlDate(c) + ')' : '';
}
function countPill(now, before, neutral, tip) {
  if (now === null || now === undefined || before === null || before === undefined) return '';
  var d = Number(now) - Number(before);
  var text = d === 0 ? 'Same' : (d > 0 ? '+' : '\u2212') + Math.abs(d).toLocaleString('en-US');
  var cls = 'kpill' + (neutral || d === 0 ? '' : d > 0 ? ' up' : ' down');
  return '<span class="' + cls + '" title="' + E((tip || Number(before).toLocaleString('en-US') + ' in the previous crawl') + prevNote()) + '">' + E(text) + '</span>';
}
function flagChange(issue) {
  var d = App.diff;
  if (!d || !d.comparable || !d.before || !issue || !issue.count) return null;
  if (!Object.prototype.hasOwnProperty.call(d.before, issue.check_id)) return null;
  return { before: Number(d.before[issue.check_id]) || 0, now: issue.flags };
}
function changePill(issue) {
  var c = flagChange(issue);
  if (!c) return '';
  var word = function (v) { return K.count(v, 'flag'); };
  return countPill(c.now, c.before, false, word(c.before) + ' in the previous crawl, ' + Number(c.now).toLocaleString('en-US') + ' now');
}
// The previous crawl's Must Fix and Review checks among the given ones, by that crawl's own findings (the
// comparison lists its checks with a finding of severity "fail"), as this crawl's are counted: a check
// that was Must Fix and has no flags now was Must Fix then, whatever it is now. Without that list, none.
function prevSev(issues) {
  var d = App.diff;
  if (!d || !d.comparable || !d.before || !Array.isArray(d.was_fix)) return null;
  var failed = {};
  d.was_fix.forEach(function (id) { failed[id] = 1; });
  var out = { fix: 0, rev: 0 };
  (issues || App.issues).forEach(function (i) {
    if (i.guess || !(Number(d.before[i.check_id]) > 0)) return;
    if (failed[i.check_id]) out.fix++; else out.rev++;
  });
  return out;
}

// ---- tabs, filters and rows
function filtersOf(t) {
  t = t || tab();
  var out = [['all', 'All']];
  var pages = (App.data && App.data.pages) || [];
  if (t.urlf) out = out.concat(urlFilters(pages));
  if (t.filters) out = out.concat(t.filters);
  if (String(App.filter).indexOf('g:') === 0) out.push([App.filter, 'Page group ' + App.filter.slice(2)]);
  if (t.k === 'internal' && App.data && App.data.changes) {
    out.push(['chg', 'Changed vs. Previous Crawl'], ['new', 'New vs. Previous Crawl']);
    var kinds = crawlFact('chg', function () {
      var k = {};
      pages.forEach(function (p) { if (p.chg && p.chg !== 'new') p.chg.split(';').forEach(function (x) { if (x) k[x] = 1; }); });
      return k;
    });
    Object.keys(CHG).forEach(function (k) { if (kinds[k]) out.push(['chg:' + k, 'Changed vs. previous crawl: ' + CHG[k]]); });
  }
  (t.checks || []).forEach(function (id) {
    if (checkOf(id)) out.push(['c:' + id, checkTitle(id).replace(/\s*\([^()]*\)/g, '')]);
  });
  return out;
}
function tabRows(t) {
  var pages = (App.data && App.data.pages) || [];
  if (t.rows !== 'html200') return pages;
  return crawlFact('html200', function () { return pages.filter(function (p) { return Number(p.status) === 200 && isHTML(p); }); }).slice();
}
function searchTest(q) {
  q = String(q || '').toLowerCase();
  if (!q) return null;
  return function (r) {
    return ['url', 'title', 'description', 'h1', 'evidence'].some(function (k) { return r[k] && String(r[k]).toLowerCase().indexOf(q) >= 0; });
  };
}
function withEvidence(f) {
  var p = App.byUrl[f.url];
  var o = {};
  if (p) for (var k in p) o[k] = p[k];
  else o.url = f.url;
  o.evidence = f.evidence;
  return o;
}
function rowsOf(t) {
  t = t || tab();
  var rows;
  if (String(App.filter).indexOf('c:') === 0) rows = (App.byCheck[App.filter.slice(2)] || []).map(withEvidence);
  else {
    rows = tabRows(t);
    var test = App.filter && App.filter !== 'all' ? urlFilterTest(App.filter) : null;
    if (test) rows = rows.filter(test);
  }
  var s = searchTest(App.q);
  return s ? rows.filter(s) : rows;
}

// ---- the table
function gridIdOf(kind, o) {
  if (o && o.id) return o.id;
  var sec = App.section || App.tab;
  var base = sec === 'urls' ? 'urls:' + App.tab : sec === 'log' ? 'log' : sec;
  return base + ':' + kind;
}
function cellValue(k, row) {
  var c = COL[k] || {};
  return c.sv ? c.sv(row) : row[k];
}
function emptyValue(v) { return v === null || v === undefined || v === ''; }
var tableCollator = typeof Intl !== 'undefined' ? new Intl.Collator('en', { numeric: true, sensitivity: 'base' }) : null;
// Rows in the order of one column: empty values last in both directions.
// Facts about the open crawl's pages that grids ask for on every draw (content kinds, the HTML 200
// rows, which columns have values), worked out once per loaded crawl.
function crawlFact(name, make) {
  var d = App.data;
  if (!d) return make();
  if (!App.facts || App.facts.data !== d) App.facts = { data: d, v: {} };
  var v = App.facts.v;
  if (!Object.prototype.hasOwnProperty.call(v, name)) v[name] = make();
  return v[name];
}
// The flag figures of the loaded crawl, by one rule for every screen and file that shows them: the
// findings of checks that are not an AI reader's guess, and the distinct URLs they name (a link or
// canonical target the crawl never fetched counts too; `fetched` counts those the crawl fetched), with
// the Search Console clicks summed over those URLs. Walks every finding once per loaded crawl.
function flagFigures() {
  return crawlFact('allFlags', function () {
    var d = App.data || {};
    var guess = {};
    (App.issues || []).forEach(function (x) { if (x.guess) guess[x.check_id] = 1; });
    var byUrl = App.byUrl || {}, seen = new Set(), count = 0, clicks = 0, fetched = 0;
    (d.findings || []).forEach(function (f) {
      if (guess[f.check_id]) return;
      count++;
      if (seen.has(f.url)) return;
      seen.add(f.url);
      if (byUrl[f.url]) fetched++;
      clicks += Number((byUrl[f.url] || {}).clicks) || 0;
    });
    return { flags: count, urls: seen.size, fetched: fetched, clicks: clicks, hasClicks: (d.pages || []).some(function (p) { return p.clicks; }) };
  });
}
// The last few sorts, so that a page change or a redraw of the same rows does not sort
// 100,000 rows again. A hit needs the same crawl, key, direction and the same row objects
// in the same order (rows of a loaded crawl do not change).
var sortMemo = [];
function sortGridRows(rows, sort) {
  if (!sort || !sort.k) return rows;
  for (var mi = 0; mi < sortMemo.length; mi++) {
    var m = sortMemo[mi];
    if (m.data !== App.data || m.k !== sort.k || m.d !== sort.d || m.rows.length !== rows.length) continue;
    var same = true;
    for (var ri = 0; ri < rows.length && same; ri++) same = m.rows[ri] === rows[ri];
    if (same) return m.out.slice();
  }
  var out = sortRowsNow(rows, sort);
  sortMemo.unshift({ data: App.data, k: sort.k, d: sort.d, rows: rows.slice(), out: out.slice() });
  if (sortMemo.length > 4) sortMemo.length = 4;
  return out;
}
function sortRowsNow(rows, sort) {
  var dir = sort.d === 'asc' || sort.d === 1 ? 1 : -1;
  var list = rows.map(function (r, i) { return { r: r, i: i, v: cellValue(sort.k, r) }; });
  list.sort(function (a, b) {
    var ea = emptyValue(a.v), eb = emptyValue(b.v);
    if (ea || eb) return ea && eb ? a.i - b.i : ea ? 1 : -1;
    var c;
    if (typeof a.v === 'number' && typeof b.v === 'number') c = a.v - b.v;
    else c = tableCollator ? tableCollator.compare(String(a.v), String(b.v)) : String(a.v) < String(b.v) ? -1 : String(a.v) > String(b.v) ? 1 : 0;
    return c * dir || a.i - b.i;
  });
  return list.map(function (x) { return x.r; });
}
function cellHtml(k, row, labels) {
  var c = COL[k] || {};
  var v = row[k];
  if (emptyValue(v) && !c.sv) {
    var tip = c.e || 'No value for this row';
    return c.s ? '<span class="kmuted ktag" title="' + E(tip) + '">' + E(c.s) + '</span>' : '<span class="kdash" title="' + E(tip) + '">–</span>';
  }
  if (c.f) return c.f(row, v);
  if (c.n) return n(v);
  return E(v);
}
function table(keys, rows, kind, o) {
  o = o || {};
  var gid = gridIdOf(kind, o);
  App.sort = App.sort || {};
  var grid = K.mod('VekraGrid') && VekraGrid.state ? VekraGrid : null;
  var sort = App.sort[gid] || (grid && grid.state(gid).sort) || null;
  if (grid && grid.keys) keys = grid.keys(gid, keys, rows, kind);
  var hide = o.hide || [];
  keys = keys.filter(function (k) { return hide.indexOf(k) < 0; });
  var list = sortGridRows(rows, sort);
  if (o.group) {
    var order = [], by = {};
    list.forEach(function (r) { var g = o.group(r); if (!by[g]) { by[g] = []; order.push(g); } by[g].push(r); });
    list = [].concat.apply([], order.map(function (g) { return by[g]; }));
  }
  App.shown = App.shown || {}; App.gridInfo = App.gridInfo || {};
  App.shown[kind] = list;
  App.gridInfo[kind] = { id: gid, kind: kind, keys: keys, rows: list, labels: o.labels || {} };
  var selKey = App.sel && App.sel.kind === kind ? App.sel.key : undefined;
  var h = '<table class="grid" data-grid="' + E(gid) + '" data-kind="' + E(kind) + '"><thead><tr>';
  keys.forEach(function (k) {
    var c = COL[k] || {};
    var label = (o.labels && o.labels[k]) || c.l || k;
    var ik = /^a:/.test(k) ? 'col_agent' : /^hm_c_/.test(k) ? 'col_hm_code' : 'col_' + k.replace(/[^A-Za-z0-9_]/g, '_');
    var tip = K.mod('VekraInfo') && VekraInfo.get && VekraInfo.get(ik) ? K.info(ik) : '';
    var on = sort && sort.k === k;
    h += '<th data-k="' + E(k) + '"' + (c.n ? ' class="num"' : '') + (tip ? '' : ' title="' + E(label) + '"') +
      (on ? ' aria-sort="' + (sort.d === 'asc' || sort.d === 1 ? 'ascending' : 'descending') + '"' : '') + '>' + E(label) +
      (on ? K.chevron(sort.d === 'asc' || sort.d === 1 ? 'up' : 'down') : '') + tip + '</th>';
  });
  h += '</tr></thead><tbody>';
  var per = K.perOf(gid);
  var paged = list.length > K.PER[0];
  App.pgSig = App.pgSig || {};
  var sig = list.length + '|' + (sort ? sort.k + sort.d : '');
  if (App.pgSig[gid] !== sig) { App.pgSig[gid] = sig; K.PG[gid] = 0; }
  var pages = Math.max(1, Math.ceil(list.length / per));
  var page = paged ? Math.min(K.PG[gid] || 0, pages - 1) : 0;
  if (paged) K.PG[gid] = page;
  var from = paged ? page * per : 0, to = paged ? Math.min(list.length, from + per) : list.length;
  if (!list.length) {
    h += '<tr class="none"><td colspan="' + Math.max(1, keys.length) + '">' + estate(o.none || 'No URLs match', '',
      o.filtered ? '<button type="button" class="btn" data-gclear="' + E(gid) + '">Clear Filter</button>' : '') + '</td></tr>';
  }
  var lastGroup;
  for (var i = from; i < to; i++) {
    var r = list[i];
    if (o.group) {
      var gname = o.group(r);
      if (i === from || gname !== lastGroup) { lastGroup = gname; h += '<tr class="ghead"><td colspan="' + keys.length + '">' + E(gname) + '</td></tr>'; }
    }
    var key = keyOf(kind, r);
    h += '<tr class="r' + (selKey !== undefined && key === selKey ? ' sel' : '') + '" data-i="' + i + '">';
    for (var j = 0; j < keys.length; j++) {
      var c = COL[keys[j]] || {};
      h += '<td' + (c.n ? ' class="num"' : c.wide ? ' class="wide"' : '') + '>' + cellHtml(keys[j], r, o.labels) + '</td>';
    }
    h += '</tr>';
  }
  h += '</tbody></table>';
  if (paged) h += '<div class="gpager" data-gpager="' + E(gid) + '">' + K.pager(gid, list.length) + '</div>';
  return h;
}

// ---- the tab bar and the grid
function drawTabs() {
  var el = $('tabs');
  if (!el) return;
  var list = TABS.filter(function (t) { return t.k !== 'issues'; });
  var cur = App.tab === 'issues' ? 'hints' : App.tab;
  var first = list.slice(0, 8), more = list.slice(8);
  var inMore = more.filter(function (t) { return t.k === cur; })[0];
  var caption = inMore ? inMore.l : 'More';
  el.innerHTML = first.map(function (t) {
    return '<button type="button" role="tab" data-tab="' + t.k + '" aria-selected="' + (t.k === cur) + '"' + (t.k === cur ? ' class="on"' : '') + '>' + E(t.l) + '</button>';
  }).join('') + '<select data-tabmore aria-label="More" style="width:' + Math.round(caption.length * 8.5 + 44) + 'px"><option value="">' + E(caption) + '</option>' +
    more.map(function (t) { return '<option value="' + t.k + '">' + E(t.l) + '</option>'; }).join('') + '</select>';
  if (!el._wired) {
    el._wired = true;
    var choose = function (k) { App.tab = k; App.filter = 'all'; App.issue = null; App.sel = null; drawAll(); };
    el.addEventListener('click', function (ev) { var b = ev.target.closest('[data-tab]'); if (b) choose(b.getAttribute('data-tab')); });
    el.addEventListener('change', function (ev) { var s = ev.target.closest('[data-tabmore]'); if (s && s.value) choose(s.value); });
  }
}
function setFilterBar(show) {
  var fb = $('filterbar');
  if (fb) fb.hidden = !show;
}
function countText(t, shown, filtered) {
  var checkF = String(App.filter).indexOf('c:') === 0;
  var unitHtml = t.unit === 'html' && !checkF;
  var total = checkF ? Number((checkOf(App.filter.slice(2)) || {}).pages_judged) || 0 : tabRows(t).length;
  var word = function (v) { return unitHtml ? K.count(v, 'HTML page', 'HTML Pages') : K.count(v, 'URL'); };
  var conds = K.mod('VekraGrid') && VekraGrid.hasConds && VekraGrid.hasConds(gridIdOf('url'));
  if (App.filter === 'html200' && !App.q && !conds) return K.count(shown, 'HTML page', 'HTML pages');
  if (!filtered) return word(total);
  return n(shown) + ' / ' + word(total);
}
function drawLoadError(g) {
  var at = hostOfRun(App.loadError.run);
  var why = String(App.loadError.why || '').replace(/^[A-Za-z]*Error:\s*/, '').replace(/\.$/, '');
  var text = (at ? 'The crawl of ' + at.host + ' from ' + K.crawlDate(at.crawl) : 'This crawl') + ' could not be read from this computer' + (why ? ': ' + why : '') +
    '. Try Again reads it once more; if it still fails, open another crawl in the sidebar.';
  g.innerHTML = K.error({ title: 'This Crawl Could Not Be Read', text: text, action: '<button type="button" class="btn" data-retry>Try Again</button>' });
}
function drawGrid() {
  var g = $('grid');
  if (!g) return;
  wireGrid(g);
  var t = tab();
  var d = $('detail');
  if (t.k === 'compare') {
    g.hidden = true; if (d) d.hidden = true; setFilterBar(false);
    if (K.mod('VekraCompare') && VekraCompare.draw) VekraCompare.draw();
    return;
  }
  g.hidden = false; if (d) d.hidden = false;
  var home = $('nc-home'), row = $('startrow');
  if (home && row && row.parentNode !== home) home.insertBefore(row, home.firstChild);
  // With the grid controls the URL tabs carry their own bar in the grid; the fixed bar stays for the core alone.
  var ownBar = K.mod('VekraGrid') && VekraGrid.bar;
  setFilterBar(!ownBar && ['hints', 'bots', 'logs', 'issues', 'tickets', 'alerts'].indexOf(t.k) < 0);
  var cnt = $('count');
  if (App.live && t.k === 'internal' && typeof drawLiveTable === 'function') { setFilterBar(false); drawLiveTable(); return; }
  if (!App.data) {
    if (cnt) cnt.textContent = '';
    if (App.loadError && App.loadError.run && App.loadError.run === App.run) return drawLoadError(g);
    if (App.loadError && !App.loadError.run) { g.innerHTML = '<p class="kerr" role="alert">' + E(App.loadError.why) + '</p>'; return; }
    if (App.loading) return;
    if (!App.loaded) { g.innerHTML = K.busy('Reading the crawls on this computer'); return; }
    if (App.sites.length) g.innerHTML = estate('No Crawl Open', 'Choose a property in the sidebar to open its latest crawl.');
    else {
      g.innerHTML = firstRun();
      if (d) d.hidden = true;
      homeStart();
    }
    return;
  }
  if (t.k === 'hints') { g.innerHTML = flagsView(); K.wire(g); return; }
  if (t.k === 'bots') { g.innerHTML = botsView(); K.wire(g); return; }
  if (t.k === 'logs') { g.innerHTML = logsView(); K.wire(g); return; }
  if (t.k === 'issues') {
    if (App.issue) {
      var is = App.issues.filter(function (i) { return i.check_id === App.issue; })[0];
      var rows = (App.byCheck[App.issue] || []).map(withEvidence);
      g.innerHTML = '<div class="gcheck"><button type="button" class="btn" data-allflags>All Flags</button> <b>' + E(shortTitle(checkTitle(App.issue))) + '</b>: ' +
        E(n(is ? is.count : rows.length) + ' of ' + K.count(is ? is.judged : 0, 'URL') + ' checked') + '</div>' + table(['url', 'evidence', 'status'], rows, 'url');
    } else g.innerHTML = table(['check_id', 'title', 'type', 'count', 'judged', 'share', 'not_checkable'], App.issues, 'check');
    return;
  }
  if (t.k === 'tickets') {
    var tks = (App.data.tickets || []).map(function (tk, i) {
      var o = {}; for (var k in tk) o[k] = tk[k];
      o.tk_title = shortTitle(checkOf(tk.check_id) ? checkTitle(tk.check_id) : tk.summary || tk.check_id); o._i = i;
      return o;
    });
    g.innerHTML = tks.length ? table(['state', 'severity', 'check_id', 'tk_title', 'template', 'urls'], tks, 'ticket')
      : estate('No Tickets Yet', 'Tickets are made from the flags after the checks run.');
    return;
  }
  if (t.k === 'alerts') {
    var al = (App.data.alerts || []).map(function (a, i) { var o = {}; for (var k in a) o[k] = a[k]; o._i = i; return o; });
    g.innerHTML = al.length ? table(['severity', 'rule', 'url', 'before', 'after', 'evidence'], al, 'alert')
      : estate('No Alerts Yet', 'Alerts appear when a Monitoring crawl differs from the previous crawl.');
    return;
  }
  // URL tabs
  var fsel = $('filter');
  if (fsel) {
    fsel.innerHTML = filtersOf(t).map(function (f) { return '<option value="' + E(f[0]) + '"' + (f[0] === App.filter ? ' selected' : '') + '>' + E(f[1]) + '</option>'; }).join('');
    fsel.value = App.filter;
  }
  var list = rowsOf(t);
  var gid = gridIdOf('url');
  var grid = K.mod('VekraGrid') && VekraGrid.apply ? VekraGrid : null;
  if (grid) list = grid.apply(gid, list);
  var cols = (t.cols || []).slice();
  if (t.k === 'internal' && App.data.logs) cols.push('g_last', 'bot_visits', 'log_refused');
  if (String(App.filter).indexOf('c:') === 0 && cols.indexOf('evidence') < 0) cols.splice(1, 0, 'evidence');
  var conds = grid && grid.hasConds && grid.hasConds(gid);
  var filtered = (App.filter && App.filter !== 'all') || !!App.q || !!conds;
  var all = tabRows(t);
  var text = countText(t, list.length, filtered);
  if (cnt) cnt.textContent = text;
  var bar = grid && grid.urlsBar && App.section === 'urls' ? grid.urlsBar(t, text) : grid && grid.bar ? grid.bar({ id: gid, kind: 'url', count: text, file: t.k === 'internal' ? 'all-urls' : t.l, presets: filtersOf(t), preset: App.filter, q: App.q,
    setPreset: function (v) { App.filter = v; App.sel = null; App.limit = 1000; }, setQ: function (v) { App.q = v; var q = $('q'); if (q) q.value = v; },
    redraw: function () { drawGrid(); drawDetail(); }, urls: true }) : '';
  g.innerHTML = bar + table(cols, list, 'url', { filtered: filtered, none: all.length ? 'No URLs match' : 'No URLs in this view' });
}
// Row clicks, pager and sort on the grid area, wired once.
function wireGrid(g) {
  if (g._gw) return;
  g._gw = true;
  g.addEventListener('click', function (ev) {
    var t = ev.target;
    if (t.closest('[data-allflags]')) { App.issue = null; App.sel = null; drawGrid(); drawDetail(); return; }
    var jump = t.closest('[data-jump]');
    if (jump) { App.dtab = jump.getAttribute('data-jump'); inspectUrl(jump.getAttribute('data-jurl'), false); if (jump.hasAttribute('data-jq')) App.dgrid.q = jump.getAttribute('data-jq'); if (jump.hasAttribute('data-jfind')) App.dgrid.find = jump.getAttribute('data-jfind'); drawDetail(); return; }
    var share = t.closest('[data-share]');
    if (share) { sharingDialog(share.getAttribute('data-share'), share.getAttribute('data-jurl')); return; }
    var hb = t.closest('[data-hband]');
    if (hb) { var v = hb.getAttribute('data-hband'); App.hintShow = App.hintShow === v ? 'all' : v; drawGrid(); return; }
    var need = t.closest('[data-need]');
    if (need) { needRemedy(need.getAttribute('data-need')); return; }
    var hint = t.closest('[data-hint]');
    if (hint) {
      var id = hint.getAttribute('data-hint');
      App.issue = App.issue === id ? null : id;
      App.sel = App.issue ? { kind: 'check', key: id, row: App.issues.filter(function (i) { return i.check_id === id; })[0] || { check_id: id } } : null;
      drawGrid(); drawDetail();
      return;
    }
    if (t.closest('a, button, select, input, .kinfo, [data-kcheck]') && !t.closest('[data-kurl]')) return;
    var tr = t.closest('tr.r');
    var tb = tr && tr.closest('table[data-kind]');
    if (!tb || !g.contains(tb)) return;
    var kind = tb.getAttribute('data-kind');
    var row = ((App.shown || {})[kind] || [])[Number(tr.getAttribute('data-i'))];
    if (!row) return;
    if (t.closest('[data-kurl]')) ev.preventDefault();
    selectRow(kind, row, tr, ev);
  });
  g.addEventListener('change', function (ev) {
    var s = ev.target.closest('[data-hshow]'), f = ev.target.closest('[data-hfam]');
    if (s) { App.hintShow = s.value; drawGrid(); }
    if (f) { App.hintFam = f.value; drawGrid(); }
  });
  // The fixed filter bar of the URL tabs (shown when the grid controls do not draw their own).
  var fsel = $('filter'), q = $('q');
  if (fsel) fsel.addEventListener('change', function () { App.filter = fsel.value || 'all'; App.sel = null; drawGrid(); drawDetail(); });
  if (q) q.addEventListener('input', function () { App.q = q.value; drawGrid(); });
}
// The remedy of a check that did not run, from its open row in the Flags view:
// a crawl with rendering, or the Connections sheet.
function needRemedy(kind) {
  if (K.mod('VekraShell') && VekraShell.needGo) { VekraShell.needGo(kind); return; }
  if (kind === 'connect') { if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open(); return; }
  var meta = crawlMeta() || {};
  if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: meta.host, render: 'all' });
  else newCrawl();
}
function selectRow(kind, row, tr, ev) {
  if (kind === 'check' && App.tab === 'issues' && !App.issue) {
    App.issue = row.check_id;
    App.sel = { kind: 'check', key: row.check_id, row: row };
    drawGrid(); drawDetail();
    return;
  }
  App.sel = { kind: kind, key: keyOf(kind, row), row: kind === 'url' && App.byUrl[row.url] ? rowWith(App.byUrl[row.url], row) : row };
  App.dstack = [];
  var table = tr && tr.closest('table');
  if (table) {
    var on = table.querySelectorAll('tr.sel');
    for (var i = 0; i < on.length; i++) on[i].classList.remove('sel');
    tr.classList.add('sel');
  }
  var top = tr && tr.getBoundingClientRect ? tr.getBoundingClientRect().top : null;
  var w = document.querySelector('.work');
  if (w) w.classList.remove('nosel');
  drawDetail();
  // A row chosen by the keys has no pointer on it to stay under.
  if (!(ev && /^key/.test(ev.type))) keepInPlace(tr, top);
}
// The inspector opening beside a table narrows it, and the controls above its rows may take more lines:
// the row chosen stays where it was, under the pointer, so a double-click's second click meets it again.
// The grid's own bar of controls stays in view all the same: the box scrolls no further than its top.
function keepInPlace(tr, top) {
  if (top === null || !tr || !tr.isConnected) return;
  var shift = tr.getBoundingClientRect().top - top;
  for (var el = tr.parentElement; shift && el && el !== document.body; el = el.parentElement) {
    var oy = getComputedStyle(el).overflowY;
    if ((oy !== 'auto' && oy !== 'scroll') || el.scrollHeight <= el.clientHeight) continue;
    var was = el.scrollTop, to = was + shift;
    var bar = el.querySelector(':scope > .gbar');
    if (bar && shift > 0) {
      var barTop = bar.getBoundingClientRect().top - el.getBoundingClientRect().top - el.clientTop + was;
      if (barTop >= was) to = Math.min(to, barTop);
    }
    el.scrollTop = to;
    shift -= el.scrollTop - was;
    if (bar) break;
  }
}
function rowWith(page, row) {
  if (!row || row.evidence === undefined) return page;
  var o = {};
  for (var k in page) o[k] = page[k];
  o.evidence = row.evidence;
  return o;
}

// ---- the Flags view (tab `hints`)
var HGROUPS = [['fix', 'Must Fix'], ['rev', 'Review'], ['none', 'Passed'], ['na', 'Not Applicable'], ['cant', 'Not Run'], ['render', 'Not run: requires JavaScript rendering']];
var FAMILIES = { ON: 'On Page', DU: 'Duplicates', IN: 'Indexability', XM: 'XML Sitemaps', LI: 'Links', IM: 'Images', PG: 'Pagination', D1: 'Pagination', MO: 'Mobile',
  CA: 'Canonicals', RO: 'Robots', AC: 'Accessibility', AM: 'AMP', ME: 'AMP', CO: 'Content', HR: 'Hreflang', HT: 'Head and Robots', OR: 'Search Performance',
  PE: 'Performance', RE: 'Redirects', RI: 'Structured Data', SE: 'Security', TE: 'Technical', UR: 'URLs' };
function familyOf(id) { return FAMILIES[String(id).slice(0, 2)] || 'Other'; }
function flagsView() {
  var d = App.data, pages = d.pages || [];
  App.hintShow = App.hintShow || 'all'; App.hintFam = App.hintFam || 'all';
  var list = App.issues.filter(function (i) { return hgroup(i) !== 'ai'; });
  var by = {};
  list.forEach(function (i) { var g = hgroup(i); (by[g] = by[g] || []).push(i); });
  var grp = function (k) { return pages.filter(function (p) { return statusGroup(p) === k; }).length; };
  var band = K.mod('VekraViews') && VekraViews.band ? VekraViews.band([
    { l: 'Status 200', v: grp('2'), sub: 'of ' + n(pages.length) + ' URLs' },
    { l: 'Redirects', v: grp('3'), sub: '3xx' },
    { l: 'Client Error (4xx)', v: grp('4'), sub: 'of ' + n(pages.length) + ' URLs', tone: grp('4') ? 'bad' : '' },
    { l: 'Server Error (5xx)', v: grp('5'), sub: 'of ' + n(pages.length) + ' URLs', tone: grp('5') ? 'bad' : '' },
    { l: 'No Response', v: pages.filter(function (p) { return !statusGroup(p); }).length, sub: 'Timeouts, DNS, connection' },
    { l: 'Must Fix', v: (by.fix || []).length, sub: (by.fix || []).length === 1 ? 'check' : 'checks', tone: 'bad', go: true, attrs: ' data-hband="fix"' },
    { l: 'Review', v: (by.rev || []).length, sub: (by.rev || []).length === 1 ? 'check' : 'checks', tone: 'warn', go: true, attrs: ' data-hband="rev"' },
  ]) : '';
  var fams = {};
  // Every family of the listed checks, with its number of flagged checks (0 for a family that only passed or did not run).
  list.forEach(function (i) { var f = familyOf(i.check_id); fams[f] = (fams[f] || 0) + (i.count > 0 ? 1 : 0); });
  var show = '<label>Show <select data-hshow>' + '<option value="all">All</option>' + HGROUPS.filter(function (g) { return (by[g[0]] || []).length || App.hintShow === g[0]; })
    .map(function (g) { return '<option value="' + g[0] + '"' + (App.hintShow === g[0] ? ' selected' : '') + '>' + E(g[1] + ' (' + (by[g[0]] || []).length + ')') + '</option>'; }).join('') + '</select></label>';
  var famSel = '<label>Group <select data-hfam><option value="all">All groups</option>' + Object.keys(fams).sort().map(function (f) {
    return '<option value="' + E(f) + '"' + (App.hintFam === f ? ' selected' : '') + '>' + E(f + ' (' + fams[f] + ')') + '</option>';
  }).join('') + '</select></label>';
  var body = '';
  HGROUPS.forEach(function (g) {
    if (App.hintShow !== 'all' && App.hintShow !== g[0]) return;
    var items = (by[g[0]] || []).filter(function (i) { return App.hintFam === 'all' || familyOf(i.check_id) === App.hintFam; });
    if (!items.length) return;
    var notRun = g[0] === 'cant' || g[0] === 'render' || g[0] === 'na';
    var flags = items.reduce(function (s, i) { return s + (i.flags || 0); }, 0);
    body += '<div class="hgroup ' + g[0] + '"><h3>' + E(g[1] + ', ' + (notRun || g[0] === 'none' ? K.count(items.length, 'check') : K.count(flags, 'flag'))) + '</h3>';
    items.forEach(function (i) {
      var open = App.issue === i.check_id;
      var why = whyOf(i);
      body += '<div class="hrow' + (open ? ' open' : '') + '" data-hint="' + E(i.check_id) + '" title="' + E(why) + '" role="button" tabindex="0"><span class="hpm">' + (open ? '×' : '+') + '</span>' +
        '<span class="ht">' + E(shortTitle(i.title)) + '</span>' + K.checkLink(i.check_id, { inline: true }) +
        (notRun ? '<span class="hwhy">' + E(why || 'Not Run') + '</span>'
          : '<span class="hbar"><i style="width:' + (i.judged ? Math.max(i.count ? 1.5 : 0, Math.min(100, i.count / i.judged * 100)) : 0) + '%"></i></span><span class="hn">' +
            E(n(i.count) + ' of ' + n(i.judged) + (familyOf(i.check_id) !== 'Other' ? ' · ' + familyOf(i.check_id) : '')) + '</span>') + '</div>';
      if (open) body += openCheckHtml(i, g[0]);
    });
    body += '</div>';
  });
  return '<div class="flagsview">' + band + '<div class="hmenus">' + show + famSel + '</div>' + (body || '<p class="knone">No flags match.</p>') + '</div>';
}
function openCheckHtml(i, group) {
  var c = checkOf(i.check_id) || {};
  var h = '<div class="hopen">';
  if (shortTitle(i.title) !== i.title) h += '<p><b>' + E(i.title) + '</b></p>';
  if (i.acceptance || c.acceptance) h += '<p>' + E(i.acceptance || c.acceptance) + (c.source ? ' <a href="#" data-ourl="' + E(c.source) + '">Source</a>' : '') + ' ' + K.checkLink(i.check_id, { text: true }) + '</p>';
  var why = whyOf(i);
  if (group === 'cant' || group === 'render') h += '<p class="hreason">Not Run: ' + E(why) + '</p>';
  else if (group === 'na') h += '<p class="hreason">Not Applicable: ' + E(why) + '</p>';
  else if (i.not_checkable) h += '<p class="hreason">' + E('Not run on ' + K.count(i.not_checkable, 'URL') + (why ? ': ' + why : '')) + '</p>';
  else if (why) h += '<p class="hreason">Read from ' + E(why) + '</p>';
  if (group === 'render') h += '<button type="button" class="btn" data-need="render">Re-Crawl With JavaScript Rendering…</button>';
  else if (group === 'cant' && K.mod('VekraNeeds') && VekraNeeds.of(why).family === 'connect') h += '<button type="button" class="btn" data-need="connect">Connect…</button> <span>This check runs on the next crawl.</span>';
  var rows = (App.byCheck[i.check_id] || []).map(withEvidence);
  if (rows.length) h += table(['url', 'evidence', 'status'], rows, 'url', { id: 'hints:' + i.check_id + ':url' });
  else if (group === 'none') h += '<p class="knone">No flags on this crawl.</p>';
  return h + '</div>';
}
function drawAll() {
  var views = typeof drawViews === 'function' ? drawViews() : true;
  if (views) { drawTabs(); drawGrid(); drawDetail(); }
  drawStatus();
  setButtons();
}
