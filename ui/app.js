'use strict';
// The core of the page: the one state object App, the small helpers every
// later script uses by name, the page-wide handlers no screen owns, and the
// boot task that reads the crawl catalogue and draws the first screen. Later
// scripts replace drawAll, drawGrid, drawRecrawl and loadCrawl with wrappers;
// every call here goes through the global binding so it reaches the newest.

var App = (function () {
  var dock = 'right';
  try { dock = window.localStorage.getItem('vekra-inspector-dock') === 'bottom' ? 'bottom' : 'right'; } catch (e) { dock = 'right'; }
  var a = {
    sites: [], run: null, data: null, tab: 'hints', filter: 'all', q: '', sort: {}, sel: null, dtab: 'details',
    busy: false, lastJob: null, log: [], pageCache: {}, lives: [], browse: false, dock: dock, dstack: [],
    dgrid: { preset: 'all', q: '', src: 'raw' }, saveTo: '', scopeKind: 'all',
  };
  var liveRec = null;
  // While the user browses stored crawls the running crawl is not "on screen",
  // but the stored record stays for the status bar and the quit flow.
  Object.defineProperty(a, 'live', {
    enumerable: true, configurable: true,
    get: function () { return a.browse ? null : liveRec; },
    set: function (v) { liveRec = v || null; },
  });
  a._liveStored = function () { return liveRec; };
  return a;
})();

function anyCrawl() { return App.lives.length > 0 || !!App._liveStored(); }

function $(id) { return document.getElementById(id); }
function E(v) { return typeof K !== 'undefined' ? K.esc(v) : String(v === null || v === undefined ? '' : v).replace(/[&<>"']/g, function (c) { return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]; }); }
function n(v) {
  if (v === null || v === undefined || v === '') return '';
  return typeof v === 'number' ? v.toLocaleString('en-US') : E(v);
}
function pct(part, whole) {
  var w = Number(whole);
  if (!w) return '';
  var share = Number(part) / w * 100;
  if (share > 0 && share < 1) return '<1%';
  return Math.round(share) + '%';
}
function estate(title, text, extra) {
  if (typeof K !== 'undefined') return K.empty({ title: title, text: text, action: extra });
  return '<div class="kstate"><h3>' + E(title) + '</h3><p>' + E(text) + '</p>' + (extra || '') + '</div>';
}
function info(text, title) {
  if (typeof VekraInfo === 'undefined' || !VekraInfo || !VekraInfo.add || typeof K === 'undefined') return '';
  var key = VekraInfo.add(text, title);
  return key ? K.info(key) : '';
}
function lastLine(err) {
  if (typeof K !== 'undefined' && K.lastLine) return K.lastLine(err);
  var s = String(err && err.message !== undefined ? err.message : err).replace(/\s+$/, '');
  return s.slice(s.lastIndexOf('\n') + 1);
}
function crawlMeta() {
  if (!App.run) return null;
  for (var i = 0; i < App.sites.length; i++) {
    var cs = (App.sites[i] && App.sites[i].crawls) || [];
    for (var j = 0; j < cs.length; j++) if (cs[j] && cs[j].run === App.run) return cs[j];
  }
  return null;
}

// ---- drawing: the core's own forms, replaced and wrapped by the screens' scripts
// ==== crawl data: the catalogue and one crawl's data, their indexes, the grid and the Flags view ====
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
  return typeof K !== 'undefined' ? K.tag(fix ? 'Must Fix' : 'Review', fix ? 'bad' : 'warn') : E(fix ? 'Must Fix' : 'Review');
}
function sevWord(v) { return v === 'Fix' || v === 'fail' ? 'Must Fix' : 'Review'; }
function shortUrlCell(v, row) {
  if (!v) return '';
  if (row && v === row.url) return 'self';
  return '<span title="' + E(v) + '">' + E(typeof K !== 'undefined' ? K.short(v) : v) + '</span>';
}
function toneSpan(text, tone, tip) {
  return '<span class="' + (tone ? 'kt-' + E(tone) : '') + '"' + (tip ? ' title="' + E(tip) + '"' : '') + '>' + E(text) + '</span>';
}
function codesFmt(name) {
  return function (row, v) {
    if (typeof VekraCodes !== 'undefined' && VekraCodes && VekraCodes[name]) return VekraCodes[name](v, row);
    return n(v);
  };
}

// Column table: key -> {l label, n numeric, e empty text, s short empty label, f(row, v) cell markup,
// csv(row, v), sv(row) sort value, off (hidden until chosen), flat (hidden when all share one value), keep, wide}.
var COL = {
  // Only web addresses become links; anything else crawled text names stays text.
  url: { l: 'URL', f: function (r, v) { return typeof K !== 'undefined' && webHref(v) ? K.urlCell(v) + K.outLink(v) : E(v); }, notip: true },
  status: { l: 'Status Code', e: 'No response', f: function (r, v) { return typeof K !== 'undefined' ? K.code(v) : E(v); } },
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
  indexability: { l: 'Indexability', f: function (r, v) { return typeof K !== 'undefined' ? K.tag(v, v === 'Indexable' ? 'good' : 'warn') : E(v); } },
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
  g_last: { l: 'Googlebot Latest Request', f: function (r, v) { return E(typeof K !== 'undefined' ? K.dt(v) : v); } },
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
  tk_title: { l: 'Check', wide: true, f: function (r, v) { return E(v) + (typeof K !== 'undefined' ? K.checkLink(r.check_id, { inline: true }) : ''); } },
  template: { l: 'Page Group', f: function (r, v) { return E(typeof fam === 'function' ? fam(v, 0) : v); } },
  urls: { l: 'URLs', n: true, sv: function (r) { return Array.isArray(r.urls) ? r.urls.length : r.urls; },
    f: function (r) { return n(Array.isArray(r.urls) ? r.urls.length : r.urls); }, csv: function (r) { return Array.isArray(r.urls) ? r.urls.length : r.urls; } },
  summary: { l: 'Summary', wide: true }, rule: { l: 'Rule' }, before: { l: 'Before', wide: true }, after: { l: 'After', wide: true },
};
function lenCell(field, v) {
  if (typeof VekraCodes !== 'undefined' && VekraCodes && VekraCodes.len) return VekraCodes.len(field, v);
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
  if (typeof engine === 'undefined' || !engine || !engine.sites) {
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
    try { if (typeof VekraShell !== 'undefined' && VekraShell && VekraShell.nav) VekraShell.nav(); } catch (e) { /* the lists refresh on the next redraw */ }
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
    if (ai && !h) return;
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
function loadCrawl(run) {
  App.run = run;
  var sel = $('crawl');
  if (sel) sel.value = run;
  App.data = null; App.famCache = null; App.sel = null; App.issue = null; App.dstack = []; App.gridPreset = {}; App.flagShow = null; App.loadError = null;
  App.byUrl = {}; App.byCheck = {}; App.findingsByUrl = {}; App.issues = []; App.diff = null; App.prevRun = null; App.idxCache = {};
  var at = hostOfRun(run);
  var busy = at ? 'Reading ' + at.host + ', ' + (typeof K !== 'undefined' ? K.crawlName(at.crawl) : run) + ' from this computer' : 'Reading the crawl from this computer';
  var g = $('grid');
  if (g) g.innerHTML = typeof K !== 'undefined' ? K.busy(busy) : E(busy);
  App.loading = run;
  drawAll();
  if (typeof engine === 'undefined' || !engine || !engine.crawlData) return Promise.resolve(null);
  return engine.crawlData(run).then(function (data) {
    if (App.run !== run) return null;
    App.loading = null;
    data = data && typeof data === 'object' ? data : {};
    var meta = crawlMeta();
    var ix = deriveCrawl(data, meta);
    App.byUrl = ix.byUrl; App.byCheck = ix.byCheck; App.findingsByUrl = ix.findingsByUrl; App.issues = ix.issues; App.idxCache = ix.indexable;
    App.data = data;
    var start = $('start') || document.querySelector('#startrow input[type="url"], #startrow input[type="text"]');
    if (start && !start.value && data.site) start.value = data.site;
    var prev = prevCrawlOf(run);
    App.prevRun = prev ? prev.run : null;
    if (prev && engine.store) {
      engine.store('issuediff', 'get', run + '\t' + prev.run).then(function (d) {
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
  return c && typeof K !== 'undefined' ? ' (previous crawl: ' + K.crawlDate(c) + ')' : '';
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
  var word = function (v) { return typeof K !== 'undefined' ? K.count(v, 'flag') : v + ' flags'; };
  return countPill(c.now, c.before, false, word(c.before) + ' in the previous crawl, ' + Number(c.now).toLocaleString('en-US') + ' now');
}
function prevSev(issues) {
  var d = App.diff;
  if (!d || !d.comparable || !d.before) return null;
  var out = { fix: 0, rev: 0 };
  (issues || App.issues).forEach(function (i) {
    if (i.guess || !(Number(d.before[i.check_id]) > 0)) return;
    var c = checkOf(i.check_id);
    var fail = (c && c.severity === 'fail') || i.type === 'Fix';
    if (fail) out.fix++; else out.rev++;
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
  var grid = typeof VekraGrid !== 'undefined' && VekraGrid && VekraGrid.state ? VekraGrid : null;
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
    var tip = typeof VekraInfo !== 'undefined' && VekraInfo && VekraInfo.get && VekraInfo.get(ik) ? K.info(ik) : '';
    var on = sort && sort.k === k;
    h += '<th data-k="' + E(k) + '"' + (c.n ? ' class="num"' : '') + (tip ? '' : ' title="' + E(label) + '"') +
      (on ? ' aria-sort="' + (sort.d === 'asc' || sort.d === 1 ? 'ascending' : 'descending') + '"' : '') + '>' + E(label) +
      (on && typeof K !== 'undefined' ? K.chevron(sort.d === 'asc' || sort.d === 1 ? 'up' : 'down') : '') + tip + '</th>';
  });
  h += '</tr></thead><tbody>';
  var per = typeof K !== 'undefined' ? K.perOf(gid) : 25;
  var paged = typeof K !== 'undefined' && list.length > K.PER[0];
  App.pgSig = App.pgSig || {};
  var sig = list.length + '|' + (sort ? sort.k + sort.d : '');
  if (App.pgSig[gid] !== sig) { App.pgSig[gid] = sig; if (typeof K !== 'undefined') K.PG[gid] = 0; }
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
  var conds = typeof VekraGrid !== 'undefined' && VekraGrid && VekraGrid.hasConds && VekraGrid.hasConds(gridIdOf('url'));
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
    if (typeof VekraCompare !== 'undefined' && VekraCompare && VekraCompare.draw) VekraCompare.draw();
    return;
  }
  g.hidden = false; if (d) d.hidden = false;
  var home = $('nc-home'), row = $('startrow');
  if (home && row && row.parentNode !== home) home.insertBefore(row, home.firstChild);
  // With the grid controls the URL tabs carry their own bar in the grid; the fixed bar stays for the core alone.
  var ownBar = typeof VekraGrid !== 'undefined' && VekraGrid && VekraGrid.bar;
  setFilterBar(!ownBar && ['hints', 'bots', 'logs', 'issues', 'tickets', 'alerts'].indexOf(t.k) < 0);
  var cnt = $('count');
  if (App.live && t.k === 'internal' && typeof drawLiveTable === 'function') { drawLiveTable(); return; }
  if (typeof K === 'undefined') return;
  if (!App.data) {
    if (cnt) cnt.textContent = '';
    if (App.loadError && App.loadError.run && App.loadError.run === App.run) return drawLoadError(g);
    if (App.loadError && !App.loadError.run) { g.innerHTML = '<p class="kerr" role="alert">' + E(App.loadError.why) + '</p>'; return; }
    if (App.loading) return;
    if (!App.loaded) { g.innerHTML = K.busy('Reading the crawls on this computer'); return; }
    if (App.sites.length) g.innerHTML = estate('No Crawl Open', 'Choose a property in the sidebar to open its latest crawl.');
    else {
      g.innerHTML = typeof firstRun === 'function' ? firstRun() : estate('No crawls yet', 'Start a New Crawl to audit a site.');
      if (d) d.hidden = true;
    }
    return;
  }
  if (t.k === 'hints') { g.innerHTML = flagsView(); K.wire(g); return; }
  if (t.k === 'bots') { g.innerHTML = typeof botsView === 'function' ? botsView() : ''; K.wire(g); return; }
  if (t.k === 'logs') { g.innerHTML = typeof logsView === 'function' ? logsView() : ''; K.wire(g); return; }
  if (t.k === 'issues') {
    if (App.issue) {
      var is = App.issues.filter(function (i) { return i.check_id === App.issue; })[0];
      var rows = (App.byCheck[App.issue] || []).map(withEvidence);
      g.innerHTML = '<div class="gcheck"><button type="button" class="btn" data-allflags>All Flags</button> <b>' + E(shortTitle(checkTitle(App.issue))) + '</b>: ' +
        E(n(rows.length) + ' of ' + K.count(is ? is.judged : 0, 'URL') + ' checked') + '</div>' + table(['url', 'evidence', 'status'], rows, 'url');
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
  var grid = typeof VekraGrid !== 'undefined' && VekraGrid && VekraGrid.apply ? VekraGrid : null;
  if (grid) list = grid.apply(gid, list);
  var cols = (t.cols || []).slice();
  if (t.k === 'internal' && App.data.logs) cols.push('g_last', 'bot_visits', 'log_refused');
  if (String(App.filter).indexOf('c:') === 0 && cols.indexOf('evidence') < 0) cols.splice(1, 0, 'evidence');
  var conds = grid && grid.hasConds && grid.hasConds(gid);
  var filtered = (App.filter && App.filter !== 'all') || !!App.q || !!conds;
  var all = tabRows(t);
  var text = countText(t, list.length, filtered);
  if (cnt) cnt.textContent = text;
  var bar = grid && grid.bar ? grid.bar({ id: gid, kind: 'url', count: text, file: t.k === 'internal' ? 'all-urls' : t.l, presets: filtersOf(t), preset: App.filter, q: App.q,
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
  var w = document.querySelector('.work');
  if (w) w.classList.remove('nosel');
  drawDetail();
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
  var band = typeof VekraViews !== 'undefined' && VekraViews && VekraViews.band ? VekraViews.band([
    { l: 'Status 200', v: grp('2'), sub: 'of ' + n(pages.length) + ' URLs' },
    { l: 'Redirects', v: grp('3'), sub: '3xx' },
    { l: 'Client Error (4xx)', v: grp('4'), sub: 'of ' + n(pages.length) + ' URLs', tone: grp('4') ? 'bad' : '' },
    { l: 'Server Error (5xx)', v: grp('5'), sub: 'of ' + n(pages.length) + ' URLs', tone: grp('5') ? 'bad' : '' },
    { l: 'No Response', v: pages.filter(function (p) { return !statusGroup(p); }).length, sub: 'Timeouts, DNS, connection' },
    { l: 'Must Fix', v: (by.fix || []).length, sub: (by.fix || []).length === 1 ? 'check' : 'checks', tone: 'bad', go: true, attrs: ' data-hband="fix"' },
    { l: 'Review', v: (by.rev || []).length, sub: (by.rev || []).length === 1 ? 'check' : 'checks', tone: 'warn', go: true, attrs: ' data-hband="rev"' },
  ]) : '';
  var fams = {};
  list.forEach(function (i) { if (i.count > 0) fams[familyOf(i.check_id)] = (fams[familyOf(i.check_id)] || 0) + 1; });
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
  else if (group === 'cant' && typeof VekraNeeds !== 'undefined' && VekraNeeds.of(why).family === 'connect') h += '<button type="button" class="btn" data-need="connect">Connect…</button> <span>This check runs on the next crawl.</span>';
  var rows = (App.byCheck[i.check_id] || []).map(withEvidence);
  if (rows.length) h += table(['url', 'evidence', 'status'], rows, 'url', { id: 'hints:' + i.check_id + ':url' });
  else if (group === 'none') h += '<p class="knone">No flags on this crawl.</p>';
  return h + '</div>';
}
function drawAll() {
  var views = typeof drawViews === 'function' ? drawViews() : true;
  if (views) { drawTabs(); drawGrid(); drawDetail(); }
  if (typeof drawStatus === 'function') drawStatus();
  if (typeof setButtons === 'function') setButtons();
}
// ==== end of the crawl data block ====

// ==== the URL inspector: the detail pane, evidence links, AI Bots and the Server Log ====
// The pane shows the selected row: a URL with the tabs of what the crawl
// knows and stored about it, or a check, ticket, alert, bot, orphan URL or
// user agent as a key-value sheet. Stored pages are parsed into an inert
// document (DOMParser), never into this page, so nothing in them runs or loads.

var DTABS = [['details', 'Details'], ['search', 'Search and Visits'], ['inlinks', 'Inlinks'], ['outlinks', 'Outlinks'], ['findings', 'Flags'],
  ['headers', 'HTTP Headers'], ['source', 'Source'], ['images', 'Images'], ['schema', 'Structured Data'], ['serp', 'SERP Snippet']];
(function addInspectorColumns() {
  var add = {
    lk_scope: { l: 'Type' }, lk_kind: { l: 'Element', e: 'Not read from the stored HTML' }, lk_follow: { l: 'Follow' },
    lk_anchor: { l: 'Anchor or Alt', wide: true, e: 'No anchor text and no alt text' }, lk_pos: { l: 'Link Position', e: 'Not read from the stored HTML' },
    lk_path: { l: 'Link Path', wide: true, off: true, e: 'Not read from the stored HTML' },
    im_file: { l: 'Image', f: function (r, v) { return '<span title="' + E(r.url) + '">' + E(v) + '</span>'; }, csv: function (r) { return r.url; } },
    fl_sev: { l: 'Severity', f: function (r, v) { return r.ai ? K.tag('AI Review', 'muted') : sevTag(v); }, csv: function (r, v) { return r.ai ? 'AI Review' : sevWord(v); } },
    fl_check: { l: 'Check', wide: true, f: function (r, v) { return '<span class="clamp2">' + E(v) + '</span>' + K.checkLink(r.check_id, { inline: true }); } },
    im_size: { l: 'Width × Height', e: 'Not set in the HTML', s: 'Not Set' }, im_load: { l: 'Loading', e: 'Not set in the HTML', s: 'Not Set' },
    ck_id: { l: 'ID' },
    im_alt: { l: 'Alt Text', wide: true, sv: function (r) { return r.im_alt || (r.alt_state === 'missing' ? '' : r.alt_state === 'empty' ? ' ' : ''); },
      f: function (r, v) {
        if (r.alt_state === 'missing') return '<span class="ktag bad" title="No alt attribute on this image">Missing</span>';
        if (r.alt_state === 'empty') return '<span class="ktag" title="alt=&quot;&quot; marks the image as decorative: screen readers skip it">Empty (Decorative)</span>';
        return E(v);
      } },
    name: { l: 'User Agent' }, assistant: { l: 'Assistant', e: 'Not tied to one assistant: several products use it', s: 'Several' }, role: { l: 'What It Does', wide: true },
    gets: { l: 'Full Page Served', e: 'Not a fetcher: a robots.txt token only', s: 'Token Only', f: function (r, v) { return fraction(v); } },
    robots_ok: { l: 'Allowed by robots.txt', f: function (r, v) { return Array.isArray(v) ? fraction(v) : E(v); } },
    other: { l: 'Other Responses', e: 'None' }, visitor: { l: 'Word Count (Browser)', n: true },
    o_kind: { l: 'Type' }, o_visits: { l: 'Verified Bot Requests', n: true }, o_bots: { l: 'Bots' },
    o_status: { l: 'Latest Status Code', f: function (r, v) { return K.code(v); } }, o_last: { l: 'Latest Request', f: function (r, v) { return E(K.dt(v)); } },
    // The server log's bots table: counts sort by their number and show their share.
    lb_who: { l: 'Purpose', wide: true },
    lb_blocked: { l: 'Blocked (429 or 403)', n: true, f: function (r, v) { return '<span' + (Number(v) > 0 ? ' class="kt-bad"' : '') + '>' + E(logShare(v, r.o_visits)) + '</span>'; },
      csv: function (r, v) { return logShare(v, r.o_visits); } },
    lb_html: { l: 'HTML Pages Requested', n: true, f: function (r, v) { return E(logShare(v, r._of)); }, csv: function (r, v) { return logShare(v, r._of); } },
    lb_last: { l: 'Latest Verified Request', e: 'No verified request in the log', s: 'None Verified' },
    lb_unver: { l: 'Unverified', n: true },
  };
  for (var k in add) COL[k] = add[k];
})();
// "<n> / <of> (<share>)" of the server log's tables.
function logShare(x, of) { return n(Number(x) || 0) + ' / ' + n(Number(of) || 0) + ' (' + (pct(Number(x) || 0, of) || '0%') + ')'; }
function fraction(v) {
  if (!Array.isArray(v)) return E(v);
  var full = Number(v[0]) === Number(v[1]) && Number(v[1]) > 0;
  return '<b class="' + (full ? 'kt-good' : '') + '">' + n(v[0]) + ' / ' + n(v[1]) + '</b>';
}

// Evidence without the parts that only repeat how it was read.
function evClean(text) {
  var s = String(text === null || text === undefined ? '' : text);
  s = s.replace(/^\s*the local model \S+(?: on this \S+)? proposes:\s*/i, '');
  s = s.replace(/\s*[("']?STRUCTURED DATA DATES:[\s\S]*$/, '');
  s = s.replace(/\.?\s*\bread \d[\d,]* pages? \([\s\S]*$/i, '');
  s = s.replace(/\s*A person decides[\s\S]*$/, '');
  return s.trim();
}
var MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
// An English date and time inside a text, shown in the kit's date format.
function stamp(text) {
  var s = String(text === null || text === undefined ? '' : text);
  var re = /\b(January|February|March|April|May|June|July|August|September|October|November|December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)\.? (\d{1,2}), (\d{4}),? (\d{1,2}):(\d{2})(?::\d{2})? ?([AP]M)\b/i;
  var m = re.exec(s);
  if (!m || typeof K === 'undefined') return s;
  var mi = -1;
  for (var i = 0; i < 12; i++) if (MONTHS[i].toLowerCase().indexOf(m[1].toLowerCase().slice(0, 3)) === 0) mi = i;
  var h = Number(m[4]) % 12 + (/pm/i.test(m[6]) ? 12 : 0);
  if (mi < 0 || Number(m[4]) > 12 || Number(m[5]) > 59) return s;
  var d = new Date(Number(m[3]), mi, Number(m[2]), h, Number(m[5]));
  if (isNaN(d.getTime()) || d.getDate() !== Number(m[2])) return s;
  return s.slice(0, m.index) + K.fmtDate(d, { year: true, time: true }) + s.slice(m.index + m[0].length);
}
// An address from crawled text as a link target: only http and https, in its parsed form.
function webHref(url) {
  try {
    var u = new URL(String(url));
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : '';
  } catch (e) { return ''; }
}
function hostNoWww(url) { try { return new URL(url).hostname.replace(/^www\./i, '').toLowerCase(); } catch (e) { return ''; } }
var CUT_LENGTHS = { 60: 1, 80: 1, 90: 1, 100: 1, 120: 1 };
var JUMPS = [
  ['inlinks', /\b\d[\d,]* (?:internal |followed |nofollow internal |body )?inlinks?\b[^;.<]*|\blinked from \d[\d,]*(?: of \d[\d,]*)? (?:HTML )?pages?\b[^;.<]*|\b\d[\d,]* internal links point to\b[^;.<]*|\bevery internal link to it\b[^;.<]*|\b(?:body|menu|footer|filter) inlinks from \d[\d,]* pages?\b[^;.<]*|\ball \d[\d,]* internal inlinks\b[^;.<]*/gi],
  ['outlinks', /\b\d[\d,]* (?:(?:internal |followed |external |affiliate )?outlinks?|links? with rel=nofollow|links to|links, first|(?:followed )?internal outlinks)\b[^;.<]*/gi],
  ['images', /\b\d[\d,]* images? (?:without|with no|missing)\b[^;.<]*/gi],
  ['source', /\b\d[\d,]* hreflang (?:targets?|URLs) do not link back\b[^;.<]*/gi, 'hreflang'],
  ['source', /\b\d[\d,]* #fragment links\b[^;.<]*|#fragment\b[^;.<]*/gi, '#'],
  ['source', /\b\d[\d,]* (?:version-pinned )?(?:scripts?|style sheets?|JavaScript and CSS files|http:\/\/ subresources)\b[^;.<]*/gi, 'src='],
];
// Evidence as markup: the text escaped; its web addresses made links (this
// crawl's URLs open in the inspector, others in the browser) and phrases that
// point at a tab of the inspector made buttons.
function evidenceHtml(text, row) {
  var s = evClean(text);
  if (!s) return '';
  var out = '', last = 0, re = /https?:\/\/[^\s<>"'`…]+/gi, m;
  var own = row && row.url ? hostNoWww(row.url) : '';
  var quoted = /["“]([^":“”]{1,80})["”]/.exec(s);
  var jq = quoted ? quoted[1] : '';
  while ((m = re.exec(s))) {
    var raw = m[0].replace(/[.,;:!?)\]}]+$/, '');
    var after = s.slice(m.index + raw.length, m.index + raw.length + 3);
    var cut = /^(…|\.\.\.)/.test(after);
    out += jumpify(E(s.slice(last, m.index)), row, jq);
    var href = webHref(raw);
    var inCrawl = !!App.byUrl[raw];
    var other = own ? hostNoWww(raw) !== own : true;
    if (href && inCrawl) out += '<a href="#" class="evl" data-kurl="' + E(raw) + '">' + E(K.short(raw)) + '</a>';
    else if (href && other && !cut && !CUT_LENGTHS[raw.length]) out += '<a class="evl" href="' + E(href) + '" data-ourl="' + E(href) + '" title="Open in Browser">' + E(raw) + '</a>';
    else out += E(raw);
    last = m.index + raw.length;
    re.lastIndex = last;
  }
  out += jumpify(E(s.slice(last)), row, jq);
  return out;
}
var SHARES = [/\b(titles?|H1s?|meta descriptions?|descriptions?) shared by \d[\d,]* HTML pages\b/gi,
  /\b(title|H1|meta description) shared with \d[\d,]* other indexable pages?\b/gi];
function jumpify(html, row, jq) {
  if (!row || !row.url || !html) return html;
  SHARES.forEach(function (re) {
    html = html.replace(re, function (phrase, field) {
      var f = /^h1/i.test(field) ? 'h1' : /^title/i.test(field) ? 'title' : 'description';
      return '<button type="button" class="evj" data-share="' + f + '" data-jurl="' + E(row.url) + '" title="Show these pages">' + phrase + ' ›</button>';
    });
  });
  if (/class="evj"/.test(html)) return html;
  JUMPS.forEach(function (j) {
    html = html.replace(j[1], function (phrase) {
      var q = j[2] ? ' data-jfind="' + E(j[2]) + '"' : jq && (j[0] === 'inlinks' || j[0] === 'outlinks') ? ' data-jq="' + E(jq) + '"' : '';
      return '<button type="button" class="evj" data-jump="' + j[0] + '" data-jurl="' + E(row.url) + '"' + q + ' title="Show them">' + phrase + ' ›</button>';
    });
  });
  return html;
}

// ---- the pane
function closeDetail() {
  App.sel = null; App.dstack = [];
  var on = document.querySelectorAll('tr.sel');
  for (var i = 0; i < on.length; i++) on[i].classList.remove('sel');
  var w = document.querySelector('.work');
  if (w) w.classList.add('nosel');
  drawDetail();
}
function inspectUrl(url, push) {
  if (push !== false && App.sel) App.dstack.push({ sel: App.sel, tab: App.dtab });
  App.sel = { kind: 'url', key: url, row: App.byUrl[url] || { url: url } };
  App.dgrid.preset = 'all'; App.dgrid.q = '';
  var rows = document.querySelectorAll('#grid table[data-kind="url"] tr.r');
  for (var i = 0; i < rows.length; i++) {
    var r = ((App.shown || {}).url || [])[Number(rows[i].getAttribute('data-i'))];
    rows[i].classList.toggle('sel', !!r && r.url === url);
    if (r && r.url === url && rows[i].scrollIntoView) rows[i].scrollIntoView({ block: 'nearest' });
  }
  var w = document.querySelector('.work');
  if (w) w.classList.remove('nosel');
  drawDetail();
}
function paneHead(d) {
  var h = d.querySelector('#ihead');
  if (!h) { h = document.createElement('div'); h.id = 'ihead'; d.insertBefore(h, d.firstChild); }
  return h;
}
function urlHeadText(url) {
  try {
    var u = new URL(url);
    var host = u.hostname.replace(/^www\./i, '');
    var path = u.pathname + u.search;
    var own = App.data && App.data.site ? hostNoWww(App.data.site) : '';
    if (host === own && K.urlForm() !== 'full' && path !== '/') return path;
    return host + path;
  } catch (e) { return String(url); }
}
function hiddenTabs(row, inCrawl) {
  var d = App.data || {};
  var hide = {};
  if (!inCrawl) ['outlinks', 'findings', 'headers', 'source', 'images', 'schema', 'serp'].forEach(function (k) { hide[k] = 1; });
  else if (row.content_type && !isHTML(row)) ['outlinks', 'source', 'images', 'schema', 'serp'].forEach(function (k) { hide[k] = 1; });
  var hasSearch = d.gsc || d.ga4 || (d.clarity && (d.clarity.pages || d.clarity.cited || d.clarity.bots));
  if (!inCrawl || !hasSearch) hide.search = 1;
  return hide;
}
function kv(rows) {
  return '<table class="kv">' + rows.filter(function (r) { return r && r[1] !== '' && r[1] !== null && r[1] !== undefined; }).map(function (r) {
    return '<tr><th>' + E(r[0]) + (r[2] && typeof VekraInfo !== 'undefined' && VekraInfo.get && VekraInfo.get(r[2]) ? K.info(r[2]) : '') + '</th><td>' + r[1] + '</td></tr>';
  }).join('') + '</table>';
}
function muted(t) { return '<span class="kmuted">' + E(t) + '</span>'; }
function urlLink(url) {
  if (!url) return '';
  if (App.byUrl[url]) return '<a href="#" data-kurl="' + E(url) + '">' + E(url) + '</a>';
  var href = webHref(url);
  return href ? '<a href="' + E(href) + '" data-ourl="' + E(href) + '" title="Open in Browser">' + E(url) + '</a>' : E(url);
}
function drawDetail() {
  var d = $('detail'), tabs = $('dtabs'), v = $('dview');
  if (!d || !v) return;
  wireDetail(d);
  var head = paneHead(d);
  var sel = App.sel;
  if (!sel) { if (tabs) { tabs.hidden = true; tabs.innerHTML = ''; } head.innerHTML = ''; v.innerHTML = ''; return; }
  var back = App.dstack.length ? '<button type="button" class="btn ib" data-dback title="Back to the previous URL" aria-label="Back to the previous URL">' + K.chevron('left') + '</button>' : '';
  var tail = '<button type="button" class="btn" data-ddock title="Dock at the ' + (App.dock === 'bottom' ? 'right' : 'bottom') + '">' + (App.dock === 'bottom' ? 'Right' : 'Bottom') + '</button>' +
    '<button type="button" class="btn" data-dclose title="Close (Esc)" aria-label="Close the inspector">×</button>';
  var row = sel.row || {};
  var isUrl = sel.kind === 'url' || (['check', 'ticket', 'alert', 'logbot', 'agent'].indexOf(sel.kind) < 0 && /^https?:\/\//i.test(String(row.url || sel.key || '')));
  if (!isUrl) {
    if (tabs) { tabs.hidden = true; tabs.innerHTML = ''; }
    head.innerHTML = back + '<b class="ih-t">' + E(sheetName(sel)) + '</b>' + tail;
    v.innerHTML = sheetHtml(sel);
    K.wire(v);
    return;
  }
  var url = row.url || sel.key;
  var page = App.byUrl[url];
  var inCrawl = !!page;
  var rec = page || row;
  var hide = hiddenTabs(rec, inCrawl);
  if (!DTABS.some(function (t) { return t[0] === App.dtab; }) || hide[App.dtab]) App.dtab = 'details';
  var fl = (App.findingsByUrl[url] || []).length;
  if (tabs) {
    tabs.hidden = false;
    tabs.innerHTML = DTABS.filter(function (t) { return !hide[t[0]]; }).map(function (t) {
      var c = t[0] === 'inlinks' && inCrawl ? ' ' + n(rec.inlinks || 0) : t[0] === 'outlinks' && inCrawl ? ' ' + n(rec.outlinks || 0) : t[0] === 'findings' && fl ? ' ' + n(fl) : '';
      return '<button type="button" role="tab" data-dtab="' + t[0] + '" aria-selected="' + (t[0] === App.dtab) + '"' + (t[0] === App.dtab ? ' class="on"' : '') + '>' + E(t[1]) + (c ? '<span class="tn">' + E(c) + '</span>' : '') + '</button>';
    }).join('');
  }
  head.innerHTML = back + '<span class="ih-u" title="' + E(url) + '">' + E(urlHeadText(url)) + '</span>' +
    (inCrawl ? '<span title="Status code ' + E(rec.status) + '">' + K.code(rec.status) + '</span>' : '') +
    '<button type="button" class="btn" data-dcopy>Copy URL</button>' + (webHref(url) ? '<button type="button" class="btn" data-dopen>Open in Browser</button>' : '') + tail;
  v.innerHTML = tabHtml(App.dtab, url, rec, inCrawl);
  // The find text stays while the user moves between URLs, so the source view marks it again.
  if (App.dtab === 'source' && App.dgrid.find && v.querySelector('[data-dsrcview]')) findRun(d);
  K.wire(v);
}
function sheetName(sel) {
  var r = sel.row || {};
  if (sel.kind === 'ticket') return 'Ticket';
  if (sel.kind === 'alert') return 'Alert';
  if (sel.kind === 'check') return shortTitle(checkTitle(r.check_id || sel.key));
  if (sel.kind === 'logbot' || sel.kind === 'agent') return r.name || 'Selection';
  return r.url || 'Selection';
}
function sheetHtml(sel) {
  var r = sel.row || {};
  if (sel.kind === 'ticket') {
    var link = K.checkLink(r.check_id, { text: true });
    return (link ? '<p class="knote">' + E(r.check_id) + ' · ' + link + '</p>' : '') + '<pre class="ktext">' + E(r.description || r.summary || '') + '</pre>';
  }
  if (sel.kind === 'alert') {
    return kv([['Rule', E(r.rule)], ['Severity', E(r.severity)], ['URL', urlLink(r.url)], ['Before', E(r.before)], ['After', E(r.after)],
      ['Evidence', evidenceHtml(r.evidence, r)], ['Date', r.ts ? E(K.dt(r.ts)) : '']]);
  }
  if (sel.kind === 'check') {
    var id = r.check_id || sel.key, c = checkOf(id) || {}, is = App.issues.filter(function (i) { return i.check_id === id; })[0] || r;
    var lib = K.checkUrl(id);
    var g = hgroup(is);
    return kv([['ID', E(id)], ['Check', E(checkTitle(id)) + K.checkLink(id, { inline: true })], ['Flagged When', E(c.rule || c.acceptance || '')],
      ['What This Usually Means', E(c.means || '')], ['What You Could Do', c.fix ? E(c.fix) + K.reviewLine() : ''],
      ['Source', c.source && webHref(c.source) ? '<a href="' + E(webHref(c.source)) + '" data-ourl="' + E(webHref(c.source)) + '">' + E(c.source) + '</a>' : muted('None Recorded')],
      ['Check Library', lib ? '<a href="' + E(lib) + '" data-ourl="' + E(lib) + '">' + E(lib) + '</a>' : muted('No Page in the Library')],
      ['URLs', g === 'cant' || g === 'render' ? 'Not Run' : g === 'na' ? 'Not Applicable' : '<b>' + n(is.count || 0) + ' / ' + n(is.judged || 0) + '</b> URLs flagged'],
      ['Read From', E(whyOf(is))]]);
  }
  if (sel.kind === 'agent') {
    return kv([['User Agent', E(r.name)], ['Assistant', r.assistant ? E(r.assistant) : '<span class="kmuted" title="Not tied to one assistant: several products use it">Several</span>'],
      ['What It Does', E(r.role)], ['Full Page Served', r.gets ? fraction(r.gets) : muted('Token Only')], ['Allowed by robots.txt', Array.isArray(r.robots_ok) ? fraction(r.robots_ok) : E(r.robots_ok)],
      ['User agent sent', E(r.user_agent || 'robots.txt token only')]]);
  }
  if (sel.kind === 'logbot') {
    var b = r._b || {}, ver = Number(b.verified) || 0;
    var of = function (x) { return n(x || 0) + ' / ' + n(ver) + ' (' + (pct(x || 0, ver) || '0%') + ')'; };
    var answers = b.answers && Object.keys(b.answers).length ? Object.keys(b.answers).sort().map(function (s) { return K.code(s) + ' ' + n(b.answers[s]); }).join('\u2003') : muted('None');
    return kv([['Bot', E(b.name)], ['For', E(b.who)], ['Verified Requests', n(ver)], ['Blocked With 429', of(b.refused_429)], ['Blocked With 403', of(b.refused_403)],
      ['Status Codes', answers], ['First Verified Visit', b.first_visit ? E(stamp(b.first_visit)) : muted('None')], ['Last Verified Visit', b.last_visit ? E(stamp(b.last_visit)) : muted('None')],
      ['Last Blocked Request', b.last_refused ? E(stamp(b.last_refused)) : muted('None')], ['URLs of This Crawl Visited', n(b.crawl_urls_visited)],
      ['HTML Pages Visited', n(b.html200_visited || 0) + ' / ' + n(b.html200_of || 0) + ' (' + (pct(b.html200_visited || 0, b.html200_of) || '0%') + ')'],
      ['Name Used From Other Networks (Not Counted)', n(b.not_verified)]]);
  }
  if (sel.kind === 'orphan') {
    return kv([['URL', urlLink(r.url)], ['In This Crawl', 'No'], ['Kind', E(r.o_kind)], ['Verified Bot Visits', n(r.o_visits)], ['Bots', E(r.o_bots)],
      ['Latest Status Code', K.code(r.o_status)], ['Latest Visit', E(K.dt(r.o_last))]]);
  }
  return '';
}
function lenNote(field, len, url) {
  var ids = { title: ['ON-037', 'ON-038'], description: ['ON-019', 'ON-020'], h1: ['ON-001', 'ON-002'] }[field];
  var hit = (App.findingsByUrl[url] || []).filter(function (f) { return ids.indexOf(f.check_id) >= 0; });
  var text = K.count(len, 'character');
  if (!hit.length) return ' <small>' + E(text) + '</small>';
  var fail = hit.some(function (f) { return f.severity === 'fail'; });
  return ' <small class="' + (fail ? 'kt-bad' : 'kt-warn') + '" title="' + E('Flagged: ' + hit.map(function (f) { return checkTitle(f.check_id); }).join(', ')) + '">' + E(text) + '</small>';
}
function logLine(url) {
  var d = App.data, lg = d && d.logs;
  if (!lg) return '';
  var rec = (lg.per_url || {})[url];
  if (!rec || !Object.keys(rec).length) {
    var w = lg.window || {};
    return E('No verified bot visit from ' + (w.first || '') + ' to ' + (w.last || ''));
  }
  return Object.keys(rec).map(function (bot) {
    var r = rec[bot] || [];
    return E(bot + ': ' + K.count(r[0] || 0, 'request') + (Number(r[1]) > 0 ? ', ' + n(r[1]) + ' blocked' : '') + (r[2] ? ', last ' + K.dt(r[2]) : ''));
  }).join('; ');
}
function tabHtml(t, url, p, inCrawl) {
  var d = App.data || {};
  if (t === 'details') {
    if (!inCrawl) return K.empty({ title: 'Not in This Crawl', text: 'This crawl did not fetch this URL.', action: webHref(url) ? '<button type="button" class="btn" data-dopen>Open in Browser</button>' : '' });
    var days = d.gsc && d.gsc.days ? ', Last ' + d.gsc.days + ' Days' : '';
    var fl = (App.findingsByUrl[url] || []).length;
    var jump = function (v, tabKey) { return Number(v) > 0 ? '<a href="#" data-dtab="' + tabKey + '">' + n(v) + '</a>' : n(v); };
    return kv([['URL', urlLink(url), 'col_url'], ['Status Code', p.status === null || p.status === undefined || p.status === '' ? muted('No Response') : K.code(p.status), 'col_status'],
      ['Indexability', K.tag(p.indexability, p.indexability === 'Indexable' ? 'good' : 'warn') + (p.indexability_status ? ' ' + E(p.indexability_status) : ''), 'col_indexability'],
      ['Content Type', E(p.content_type || ''), 'col_content_type'], ['Size', E(sizeOf(p.size)), 'col_size'], ['Response Time', p.ms !== null && p.ms !== undefined ? E(n(p.ms) + ' ms') : '', 'col_ms'],
      ['Crawl Depth', p.depth !== null && p.depth !== undefined ? E(K.count(p.depth, 'click')) : '', 'col_depth'], ['Redirects To', urlLink(p.redirect_to), 'col_redirect_to'],
      ['Title', p.title ? E(p.title) + lenNote('title', String(p.title).length, url) : '', 'col_title'],
      ['Meta Description', p.description ? E(p.description) + lenNote('description', String(p.description).length, url) : '', 'col_description'],
      ['H1', p.h1 ? E(p.h1) + lenNote('h1', String(p.h1).length, url) : '', 'col_h1'],
      ['Canonical', p.canonical ? (p.canonical === url ? 'Self' : urlLink(p.canonical)) : '', 'col_canonical'], ['Meta Robots', E(p.robots || ''), 'col_robots'],
      ['Internal Inlinks', jump(p.inlinks, 'inlinks'), 'col_inlinks'], ['Outlinks', isHTML(p) ? jump(p.outlinks, 'outlinks') : '', 'col_outlinks'], ['Flags', fl ? jump(fl, 'findings') : '', 'col_flags'],
      ['Clicks (Google Search Console' + days + ')', d.gsc ? n(p.clicks) : '', 'col_clicks'], ['Impressions (Google Search Console' + days + ')', d.gsc ? n(p.impressions) : '', 'col_impressions'],
      ['Link Score', n(p.link_score), 'col_link_score'], ['Visits (Clarity)', n(p.cl_sessions), 'col_cl_sessions'],
      ['Friction', p.cl_friction !== null && p.cl_friction !== undefined && p.cl_friction !== '' ? E(Number(p.cl_friction).toFixed(1)) : '', 'col_cl_friction'],
      ['Scroll Depth', p.cl_scroll !== null && p.cl_scroll !== undefined && p.cl_scroll !== '' ? E(p.cl_scroll + '%') : ''], ['Engagement Time', p.cl_engage ? E(p.cl_engage + ' s') : ''],
      ['AI Citations', n(p.cl_cited)], ['AI Bot Requests', n(p.cl_aibot)], ['Server Log', logLine(url)]]);
  }
  if (t === 'search') return searchTab(url, p);
  if (t === 'findings') return flagsTab(url);
  if (t === 'serp') {
    var tl = p.title ? String(p.title).length : 0, dl = p.description ? String(p.description).length : 0;
    return '<div class="serp"><div class="su">' + E(url) + '</div><div class="st">' + E(p.title || 'No title') + '</div><div class="sd">' + E(p.description || 'No meta description') + '</div>' +
      K.tag('Title: ' + K.count(tl, 'character'), tl < 30 || tl > 60 ? 'warn' : 'good') + ' ' + K.tag('Description: ' + K.count(dl, 'character'), dl < 70 || dl > 155 ? 'warn' : 'good') + '</div>';
  }
  return storedTab(t, url, p);
}
function searchTab(url, p) {
  var d = App.data || {}, h = '';
  var days = d.gsc && d.gsc.days ? ', Last ' + d.gsc.days + ' Days' : '';
  if (d.gsc) {
    h += '<h3>Google Search</h3><p class="knote">' + E('Google Search Console' + days) + '</p>';
    h += p.impressions ? kv([['Clicks', n(p.clicks || 0)], ['Impressions', n(p.impressions)], ['CTR', E((p.ctr * 100).toFixed(1) + '%')],
      ['Position', p.g_pos !== null && p.g_pos !== undefined ? E(Number(p.g_pos).toFixed(1)) : ''], ['Queries', p.g_queries ? n(p.g_queries) : 'None Listed']])
      : kv([['Impressions', 'No impressions for this URL in the period']]);
    var q = p.g_q || [];
    if (q.length) {
      h += '<table class="kv qtab"><tr><th>Query</th><th>Clicks</th><th>Impressions</th><th>Position</th></tr>' + q.map(function (r) {
        return '<tr><td>' + E(r[0]) + '</td><td class="num">' + n(r[1]) + '</td><td class="num">' + n(r[2]) + '</td><td class="num">' + E(Number(r[3]).toFixed(1)) + '</td></tr>';
      }).join('') + '</table>';
      if (p.g_queries > q.length) h += '<p class="knote">' + E('The ' + q.length + ' searches with the most clicks, of ' + K.count(p.g_queries, 'search', 'searches') + '.') + '</p>';
    }
  }
  if (d.gsc_inspected) {
    h += '<h3>Google Index</h3><p class="knote">URL Inspection</p>';
    h += p.g_verdict ? kv([['Status', E(p.g_verdict)], ['Google Canonical', p.g_canonical ? (p.g_canonical === url ? 'Same as URL' : urlLink(p.g_canonical)) : ''],
      ['Declared Canonical', p.canonical ? (p.canonical === url ? 'Self' : urlLink(p.canonical)) : 'None'], ['Last Googlebot Crawl', E(p.g_lastcrawl ? K.dt(p.g_lastcrawl) : '')]])
      : kv([['Status', E('Not among the ' + K.count(d.gsc_inspected, 'URL') + ' inspected in this crawl')]]);
  }
  if (d.ga4) {
    h += '<h3>Google Analytics</h3><p class="knote">Google Analytics 4, the crawl\'s period</p>';
    h += p.ga_sessions || p.ga_views ? kv([['Organic Sessions', n(p.ga_sessions || 0)], ['Engagement Rate', p.ga_engrate !== undefined && p.ga_engrate !== null ? E(p.ga_engrate + '%') : 'None'],
      ['Key Events', n(p.ga_keyev || 0)], ['AI-Referred Sessions', n(p.ga_ai || 0)], ['Views (GA4)', p.ga_views ? n(p.ga_views) : 'None']])
      : kv([['Organic Sessions', 'No session or view for this URL']]);
  }
  if (d.clarity && (d.clarity.pages || d.clarity.cited || d.clarity.bots)) {
    h += '<h3>Visitors</h3><p class="knote">Microsoft Clarity, Last 28 Days</p>';
    h += p.cl_sessions ? kv([['Visits', n(p.cl_sessions)], ['Friction', E(p.cl_friction)], ['Scroll Depth', p.cl_scroll ? E(p.cl_scroll + '%') : ''], ['Engagement Time', p.cl_engage ? E(p.cl_engage + ' s') : ''],
      ['AI Citations', n(p.cl_cited)], ['AI Bot Requests', n(p.cl_aibot)]]) : kv([['Visits', 'No visit for this URL']]);
  }
  h += '<h3>This Crawl</h3><p class="knote">' + E(d.fetched_on ? (K.dt(d.fetched_on) || String(d.fetched_on)) : '') + '</p>' + kv([['Status Code', K.code(p.status)], ['Indexability', E(p.indexability)],
    ['Title', E(p.title || 'No Title')], ['Internal Inlinks', n(p.inlinks)], ['Flags', '<a href="#" data-dtab="findings">' + n((App.findingsByUrl[url] || []).length) + '</a>']]);
  return h;
}
// A pane table with its presets, search and note.
function paneTable(kind, keys, rows, o) {
  var presets = o.presets || [['all', 'All']];
  var pre = presets.filter(function (p) { return p[0] === App.dgrid.preset; })[0] ? App.dgrid.preset : 'all';
  var test = o.test && pre !== 'all' ? function (r) { return o.test(pre, r); } : null;
  var list = test ? rows.filter(test) : rows;
  var q = String(App.dgrid.q || '').toLowerCase();
  if (q) list = list.filter(function (r) { return keys.some(function (k) { var v = r[k]; return v !== null && v !== undefined && String(v).toLowerCase().indexOf(q) >= 0; }); });
  var gid = 'insp:' + kind;
  if (typeof VekraGrid !== 'undefined' && VekraGrid && VekraGrid.apply) list = VekraGrid.apply(gid, list);
  var note = list.length === rows.length ? (o.note || K.count(rows.length, o.unit[0], o.unit[1])) : n(list.length) + ' / ' + K.count(rows.length, o.unit[0], o.unit[1]);
  var bar = '<div class="dbar"><select data-dpreset aria-label="Filter">' + presets.map(function (p) { return '<option value="' + E(p[0]) + '"' + (p[0] === pre ? ' selected' : '') + '>' + E(p[1]) + '</option>'; }).join('') +
    '</select><input type="search" data-dq value="' + E(App.dgrid.q || '') + '" placeholder="Search" spellcheck="false"><span class="dnote">' + E(note) + '</span>' +
    (rows.length ? '<button type="button" class="btn" data-gcsv="' + E(kind) + '">Export CSV</button>' : '') + '</div>';
  App.dgrid.file = o.unit[1] + '-' + urlSlug(App.sel && App.sel.key);
  return bar + table(keys, list.map(function (r, i) { r._i = i; return r; }), kind, { id: gid, none: o.none, labels: o.labels });
}
function urlSlug(url) {
  var s = String(url || '').replace(/^[a-z]+:\/\//i, '').replace(/[^A-Za-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 60).replace(/-+$/, '');
  return s || 'home';
}
function flagsTab(url) {
  var rows = (App.findingsByUrl[url] || []).map(function (f) {
    var is = App.issues.filter(function (i) { return i.check_id === f.check_id; })[0];
    var ai = !!(is && is.guess);
    return { fl_sev: f.severity, ai: ai, fl_check: shortTitle(checkTitle(f.check_id)), evidence: f.evidence, ck_id: f.check_id, check_id: f.check_id, url: url };
  });
  rows.sort(function (a, b) { return (a.ai ? 1 : 0) - (b.ai ? 1 : 0) || (a.fl_sev === 'fail' ? 0 : 1) - (b.fl_sev === 'fail' ? 0 : 1); });
  return paneTable('iflag', ['fl_sev', 'fl_check', 'evidence', 'ck_id'], rows, {
    presets: [['all', 'All'], ['fix', 'Must Fix'], ['rev', 'Review']], unit: ['flag', 'flags'], none: 'No flags on this URL',
    test: function (p, r) { return p === 'fix' ? r.fl_sev === 'fail' && !r.ai : !r.ai && r.fl_sev !== 'fail'; },
  });
}
function pageOf(url) {
  var key = App.run + ' ' + url;
  if (!App.pageCache[key]) {
    App.pageCache[key] = { pending: true };
    var p = typeof engine !== 'undefined' && engine && engine.page ? engine.page(App.run, url) : Promise.reject('the desktop program is not available');
    Promise.resolve(p).then(function (ans) {
      App.pageCache[key] = ans && typeof ans === 'object' ? ans : { error: 'no stored page' };
    }, function (err) {
      App.pageCache[key] = { error: lastLine(err) };
    }).then(function () {
      if (App.sel && App.sel.key === url && App.sel.kind === 'url') drawDetail();
    });
  }
  return App.pageCache[key];
}
var BUSY = { inlinks: 'inlinks', outlinks: 'outlinks', headers: 'Reading the HTTP headers stored for this URL…', source: 'Reading the HTML stored for this URL…',
  images: 'Reading the stored HTML for the images of this URL…', schema: 'Reading the stored HTML for the structured data of this URL…' };
function storedTab(t, url, p) {
  var st = pageOf(url);
  if (st.pending) {
    var text = BUSY[t];
    if (t === 'inlinks' || t === 'outlinks') {
      var c = Number(p[t]);
      text = c ? 'Reading ' + K.count(c, t.slice(0, -1)) + ' stored for this URL…' : 'Reading the ' + t + ' stored for this URL…';
    }
    return K.busy(text);
  }
  if (st.error) return K.error({ title: 'Reading This URL Failed', text: lastLine(st.error) });
  if (t === 'inlinks' || t === 'outlinks') return linksTab(t, url, st);
  if (t === 'headers') return headersTab(st);
  if (t === 'source') return sourceTab(url, st);
  if (t === 'images') return imagesTab(url, st);
  if (t === 'schema') return schemaTab(url, st);
  return '';
}
function fetchedWhen(st) {
  var date = (st.headers || []).filter(function (h) { return String(h[0]).toLowerCase() === 'date'; })[0];
  if (date && !isNaN(Date.parse(date[1]))) return K.dt(new Date(date[1]));
  var meta = crawlMeta();
  return meta && meta.started_at ? 'in the crawl of ' + K.dt(meta.started_at) : 'in this crawl';
}
function linksTab(t, url, st) {
  var inl = t === 'inlinks';
  var own = hostNoWww(url);
  var list = (st[t] || []).map(function (l) {
    return { url: l.url, status: l.status, lk_scope: hostNoWww(l.url) === own ? 'Internal' : 'External', lk_kind: l.el, lk_pos: l.pos, lk_path: l.path,
      lk_follow: /nofollow/i.test(String(l.rel || '')) ? 'Nofollow' : 'Follow', lk_anchor: l.anchor || l.alt || '' };
  });
  var total = Number(st[t + '_total']) || list.length;
  var distinct = {};
  list.forEach(function (r) { distinct[r.url] = 1; });
  var ni = list.filter(function (r) { return r.lk_scope === 'Internal'; }).length;
  var note = inl ? K.count(total, 'inlink') + ' from ' + K.count(Object.keys(distinct).length, 'URL')
    : K.count(total, 'outlink') + ' to ' + K.count(Object.keys(distinct).length, 'URL') + ' (' + ni + ' internal, ' + (list.length - ni) + ' external)';
  if (list.length < total) note += '. Showing the first ' + n(list.length) + '.';
  return paneTable(inl ? 'inl' : 'outl', ['url', 'lk_anchor', 'lk_pos', 'lk_kind', 'lk_scope', 'lk_follow', 'status', 'lk_path'], list, {
    presets: [['all', 'All'], ['Internal', 'Internal'], ['External', 'External'], ['Follow', 'Follow'], ['Nofollow', 'Nofollow']],
    test: function (p, r) { return r.lk_scope === p || r.lk_follow === p; }, unit: inl ? ['inlink', 'inlinks'] : ['outlink', 'outlinks'], note: note,
    none: inl ? 'No inlinks to this URL' : 'No outlinks on this URL', labels: { url: inl ? 'From' : 'To' },
  });
}
function headersTab(st) {
  var hs = st.headers || [];
  if (!hs.length) return K.empty({ title: 'No HTTP Headers Stored', text: 'An import or an older crawl keeps none for this URL.' });
  return '<div class="dbar"><span class="dnote">' + E(K.count(hs.length, 'response header') + ' as the server sent them, fetched ' + fetchedWhen(st)) + '</span>' +
    '<button type="button" class="btn" data-dcopyheaders>Copy</button></div><table class="kv">' +
    hs.map(function (h) { return '<tr><th>' + E(h[0]) + '</th><td>' + E(h[1]) + '</td></tr>'; }).join('') + '</table>';
}
var SOURCE_MAX = 400000, FIND_MAX = 2000;
function sourceTab(url, st) {
  var raw = st.source || '', ren = st.rendered || '';
  if (!raw && !ren) return K.empty({ title: 'No Source Stored', text: 'An import keeps no HTML, and only HTML responses are stored.' });
  var src = App.dgrid.src === 'rendered' && ren ? 'rendered' : raw ? 'raw' : 'rendered';
  var text = src === 'rendered' ? ren : raw;
  var d = App.data || {};
  var failed = (App.findingsByUrl[url] || []).some(function (f) { return f.check_id === 'PE-083'; });
  var note = (raw ? 'Raw HTML as fetched ' + fetchedWhen(st) : 'Raw HTML: not stored') + ' · ' +
    (ren ? 'Rendered HTML: stored' : d.rendering && d.rendering.on ? 'Rendered HTML: not stored' + (failed ? ', rendering failed' : '') : 'Rendered HTML: rendering off for this crawl');
  var shown = text.slice(0, SOURCE_MAX);
  var sw = raw && ren ? '<span class="kseg"><button type="button" data-dsrc="raw"' + (src === 'raw' ? ' class="on"' : '') + '>Raw HTML</button><button type="button" data-dsrc="rendered"' +
    (src === 'rendered' ? ' class="on"' : '') + '>Rendered HTML</button></span>' : '<span>' + (src === 'raw' ? 'Raw HTML' : 'Rendered HTML') + '</span>';
  // The source stays text: it is escaped and never parsed into this page.
  return '<p class="knote">' + E(note) + '</p><div class="dbar">' + sw + '<input type="search" data-dfind value="' + E(App.dgrid.find || '') + '" placeholder="Find in source" spellcheck="false">' +
    '<span class="dcount" data-dcount></span><button type="button" class="btn" data-dfprev aria-label="Previous">‹</button><button type="button" class="btn" data-dfnext aria-label="Next">›</button>' +
    '<span class="dnote">' + E(K.count(text.length, 'character')) + '</span><button type="button" class="btn" data-dcopysrc>Copy</button></div>' +
    (text.length > SOURCE_MAX ? '<p class="knote">' + E('Showing the first ' + n(SOURCE_MAX) + ' characters. Copy takes them all.') + '</p>' : '') +
    '<pre class="dsrc" data-dsrcview>' + E(shown) + '</pre>';
}
// Matches of a find in the shown source: start offsets, at most FIND_MAX.
function findAll(text, q) {
  var out = [];
  if (!q) return out;
  var hay = String(text).slice(0, SOURCE_MAX).toLowerCase(), needle = String(q).toLowerCase();
  for (var at = hay.indexOf(needle); at >= 0 && out.length < FIND_MAX; at = hay.indexOf(needle, at + needle.length)) out.push(at);
  return out;
}
// The stored page as an inert document: scripts do not run and nothing loads.
// Handler attributes are renamed first, so the parser never even compiles one
// (the page's own policy would report each as a violation).
function inertDoc(html) {
  if (!html || typeof DOMParser === 'undefined') return null;
  var quiet = String(html).replace(/<[a-zA-Z][^>]*>/g, function (tag) { return tag.replace(/(\s)on([a-z]+\s*=)/gi, '$1data-inert-on$2'); });
  try { return new DOMParser().parseFromString(quiet, 'text/html'); } catch (e) { return null; }
}
function imagesTab(url, st) {
  var doc = inertDoc(st.rendered || st.source);
  if (!doc) return K.empty({ title: 'No HTML Stored', text: 'This view reads the HTML the crawl stored for this URL.' });
  var rows = Array.prototype.map.call(doc.querySelectorAll('img'), function (img) {
    var src = img.getAttribute('src') || '';
    var abs = src;
    try { abs = new URL(src, url).href; } catch (e) { abs = src; }
    var file = abs;
    try { var parts = new URL(abs).pathname.replace(/\/+$/, '').split('/'); var last = parts[parts.length - 1]; if (last) file = decodeURIComponent(last); } catch (e) { file = abs; }
    var alt = img.getAttribute('alt');
    var row = App.byUrl[abs] || {};
    var w = img.getAttribute('width'), h = img.getAttribute('height');
    return { url: abs, im_file: file, status: row.status, size: row.size, im_alt: alt && alt.trim() ? alt : '', alt_state: alt === null ? 'missing' : !alt.trim() ? 'empty' : 'text',
      im_size: w && h ? w + ' × ' + h : '', im_load: img.getAttribute('loading') || '' };
  });
  return paneTable('iimg', ['im_file', 'status', 'size', 'im_alt', 'im_size', 'im_load'], rows, {
    presets: [['all', 'All'], ['missing', 'Missing Alt Text'], ['empty', 'Empty Alt Text (Decorative)']], test: function (p, r) { return r.alt_state === p; },
    unit: ['image', 'images'], none: 'No images on this URL',
  });
}
function typeName(t) { var s = String(t); var m = /[^/#:]+$/.exec(s); return m ? m[0] : s; }
function ldTypes(v, out) {
  if (Array.isArray(v)) { v.forEach(function (x) { ldTypes(x, out); }); return; }
  if (!v || typeof v !== 'object') return;
  var t = v['@type'];
  (Array.isArray(t) ? t : [t]).forEach(function (x) { if (typeof x === 'string' && out.indexOf(typeName(x)) < 0) out.push(typeName(x)); });
  if (v['@graph']) ldTypes(v['@graph'], out);
}
function schemaTab(url, st) {
  var doc = inertDoc(st.rendered || st.source);
  if (!doc) return K.empty({ title: 'No HTML Stored', text: 'This view reads the HTML the crawl stored for this URL.' });
  var types = {}, order = [];
  var addType = function (name, fmt) { if (!types[name]) { types[name] = { formats: [], errors: [], warnings: [] }; order.push(name); } if (types[name].formats.indexOf(fmt) < 0) types[name].formats.push(fmt); };
  var blocks = Array.prototype.map.call(doc.querySelectorAll('script[type="application/ld+json"]'), function (s) {
    var text = String(s.textContent || '').trim().replace(/^<!--/, '').replace(/-->$/, '').trim();
    var b = { text: text, types: [], ok: false };
    try { var v = JSON.parse(text); b.ok = true; b.value = v; ldTypes(v, b.types); } catch (e) { b.ok = false; }
    b.types.forEach(function (t) { addType(t, 'JSON-LD'); });
    return b;
  });
  Array.prototype.forEach.call(doc.querySelectorAll('[itemscope][itemtype]:not([itemprop])'), function (el) {
    String(el.getAttribute('itemtype')).split(/\s+/).filter(Boolean).forEach(function (t) { addType(typeName(t), 'Microdata'); });
  });
  Array.prototype.forEach.call(doc.querySelectorAll('[typeof]'), function (el) {
    if (el.parentElement && el.parentElement.closest('[typeof]')) return;
    String(el.getAttribute('typeof')).split(/\s+/).filter(Boolean).forEach(function (t) { addType(typeName(t), 'RDFa'); });
  });
  if (!order.length && !blocks.length) return K.empty({ title: 'No Structured Data on This URL', text: 'No JSON-LD, microdata or RDFa in the HTML this crawl stored.' });
  var sd = App.issues.filter(function (i) {
    if (i.guess) return false;
    var topic = typeof VekraShell !== 'undefined' && VekraShell && VekraShell.topicOf ? VekraShell.topicOf(checkOf(i.check_id) || i) : null;
    return topic ? topic === 'structured' : /^RI-/.test(i.check_id);
  });
  var ids = {};
  sd.forEach(function (i) { ids[i.check_id] = 1; });
  var ran = sd.some(function (i) { return ['found', 'clean', 'partial'].indexOf(i.state) >= 0; });
  (App.findingsByUrl[url] || []).filter(function (f) { return ids[f.check_id]; }).forEach(function (f) {
    String(evClean(f.evidence)).split('; ').forEach(function (part) {
      var target = null;
      order.forEach(function (t) { if (!target && new RegExp('^(?:(?:the|a|an) )?' + t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '\\b', 'i').test(part)) target = t; });
      if (!target) {
        var m = /^([A-Z][A-Za-z]+) (?:lacks|could add|name)\b/.exec(part);
        if (m) { target = m[1]; addType(target, 'Nested'); }
      }
      if (!target) { target = 'Whole Page'; addType(target, 'Flags That Name No @type'); }
      types[target][f.severity === 'fail' ? 'errors' : 'warnings'].push({ part: part, id: f.check_id });
    });
  });
  var rows = order.map(function (t) {
    var x = types[t];
    var verdict = x.errors.length || x.warnings.length ? (x.errors.length ? K.tag(K.count(x.errors.length, 'Error'), 'bad') + ' ' : '') + (x.warnings.length ? K.tag(K.count(x.warnings.length, 'Warning'), 'warn') : '')
      : ran ? K.tag('Valid', 'good') : '<span class="ktag" title="The Structured Data checks did not run on this crawl">Not Checked</span>';
    var items = x.errors.concat(x.warnings).map(function (it) {
      return '<li>' + E(it.part) + ' · <button type="button" class="btn klink" data-dopencheck="' + E(it.id) + '">' + E(shortTitle(checkTitle(it.id))) + ' ›</button>' + K.checkLink(it.id, { inline: true }) + '</li>';
    }).join('');
    return '<div class="sdrow"><b>' + E(t) + '</b> <span class="kmuted">' + E(x.formats.join(', ')) + '</span> ' + verdict + (items ? '<ul>' + items + '</ul>' : '') + '</div>';
  }).join('');
  var named = order.filter(function (t) { return t !== 'Whole Page'; }).length;
  var note = K.count(named, 'type') + ' · ' + K.count(blocks.length, 'JSON-LD block') + (ran ? '. Verdicts from the Structured Data flags of this crawl.' : '. The Structured Data checks did not run on this crawl.');
  var raw = blocks.length ? '<div class="kfoldbox folded"><button type="button" data-kfold="insp-sdraw" aria-expanded="false">Raw JSON-LD <span>' + E(K.count(blocks.length, 'block')) + '</span></button><div class="kfoldbody">' +
    blocks.map(function (b) {
      return '<p>' + E(b.ok ? b.types.join(', ') : 'Not Valid JSON') + '</p><pre class="dsrc">' + E(b.ok ? JSON.stringify(b.value, null, 2) : b.text) + '</pre>';
    }).join('') + '<button type="button" class="btn" data-dcopyld>Copy</button></div></div>' : '';
  return '<p class="knote">' + E(note) + '</p>' + (blocks.length && !named ? '<p class="knote">No @type in the JSON-LD: see the raw JSON-LD.</p>' : '') + rows + raw;
}
// The pages whose field is the same as this URL's, among the indexable HTML pages.
function sharingDialog(field, url) {
  var me = App.byUrl[url] || { url: url };
  var value = String(me[field] || '').trim().toLowerCase();
  var rows = ((App.data && App.data.pages) || []).filter(function (p) {
    return p.url === url || (p.indexability === 'Indexable' && isHTML(p) && value && String(p[field] || '').trim().toLowerCase() === value);
  });
  var lang = function (p) {
    if (p.html_lang) return p.html_lang;
    if (p.lang) return p.lang;
    var m = /^https?:\/\/[^/]+\/([a-z]{2}(?:-[a-z]{2})?)\//i.exec(p.url || '');
    return m ? m[1] : '';
  };
  var name = { title: 'Title', h1: 'H1', description: 'Meta Description' }[field];
  var others = rows.filter(function (p) { return p.url !== url; }).length + 1;
  var box = K.dialog({ title: 'Pages Sharing This ' + name, wide: true,
    body: '<p>' + E((me[field] || '') + ' on ' + K.count(others, 'indexable page') + '. Each needs its own; on language versions, the translated one.') + '</p><table class="ktbl"><thead><tr><th>URL</th><th>Language</th><th>Title</th><th>H1</th></tr></thead><tbody>' +
      rows.map(function (p) {
        return '<tr><td><a href="#" data-share-url="' + E(p.url) + '">' + E(K.short(p.url)) + '</a>' + (p.url === url ? ' ' + K.tag('This Page') : '') + '</td><td>' + E(lang(p)) + '</td><td>' + E(p.title || '') + '</td><td>' + E(p.h1 || '') + '</td></tr>';
      }).join('') + '</tbody></table>',
    actions: '<button type="button" class="btn" data-kclose>Close</button>' });
  box.el.addEventListener('click', function (ev) {
    var a = ev.target.closest('[data-share-url]');
    if (!a) return;
    ev.preventDefault();
    box.close();
    inspectUrl(a.getAttribute('data-share-url'), true);
  });
  return box;
}
function copyText(text, toast) { K.copy(text); K.toast(toast); }
function wireDetail(d) {
  if (d._dw) return;
  d._dw = true;
  var findTimer = null;
  d.addEventListener('click', function (ev) {
    var t = ev.target;
    var tb = t.closest('[data-dtab]');
    if (tb) { ev.preventDefault(); App.dtab = tb.getAttribute('data-dtab'); App.dgrid.preset = 'all'; App.dgrid.q = ''; drawDetail(); return; }
    if (t.closest('[data-dback]')) { var e = App.dstack.pop(); if (e) { App.sel = e.sel; App.dtab = e.tab; } drawDetail(); return; }
    if (t.closest('[data-dclose]')) { closeDetail(); return; }
    if (t.closest('[data-ddock]')) {
      App.dock = App.dock === 'bottom' ? 'right' : 'bottom';
      document.documentElement.setAttribute('data-dock', App.dock);
      try { window.localStorage.setItem('vekra-inspector-dock', App.dock); } catch (err) { /* this page only */ }
      drawDetail(); return;
    }
    var url = App.sel && App.sel.key;
    if (t.closest('[data-dcopy]')) { copyText(url, 'Copied: ' + url); return; }
    if (t.closest('[data-dopen]')) { var h = webHref(url); if (h && typeof engine !== 'undefined') engine.openUrl(h).catch(function () { /* ignored */ }); return; }
    var st = App.sel ? App.pageCache[App.run + ' ' + url] || {} : {};
    if (t.closest('[data-dcopyheaders]')) { copyText((st.headers || []).map(function (x) { return x[0] + ': ' + x[1]; }).join('\n'), 'Copied ' + K.count((st.headers || []).length, 'HTTP header')); return; }
    if (t.closest('[data-dcopysrc]')) { var s = App.dgrid.src === 'rendered' && st.rendered ? st.rendered : st.source || st.rendered || ''; copyText(s, 'Copied ' + K.count(s.length, 'character')); return; }
    var srcb = t.closest('[data-dsrc]');
    if (srcb) { App.dgrid.src = srcb.getAttribute('data-dsrc'); drawDetail(); return; }
    if (t.closest('[data-dfnext]')) { findMove(d, 1); return; }
    if (t.closest('[data-dfprev]')) { findMove(d, -1); return; }
    var oc = t.closest('[data-dopencheck]');
    if (oc) { openCheck(oc.getAttribute('data-dopencheck')); return; }
    var jump = t.closest('[data-jump]');
    if (jump) { inspectUrl(jump.getAttribute('data-jurl'), true); App.dtab = jump.getAttribute('data-jump'); if (jump.hasAttribute('data-jq')) App.dgrid.q = jump.getAttribute('data-jq'); if (jump.hasAttribute('data-jfind')) App.dgrid.find = jump.getAttribute('data-jfind'); drawDetail(); return; }
    var share = t.closest('[data-share]');
    if (share) { sharingDialog(share.getAttribute('data-share'), share.getAttribute('data-jurl')); return; }
    var ku = t.closest('[data-kurl]');
    if (ku) { ev.preventDefault(); ev.stopPropagation(); inspectUrl(ku.getAttribute('data-kurl'), true); return; }
    if (t.closest('a, button, select, input, .kinfo')) return;
    var tr = t.closest('tr.r');
    var table = tr && tr.closest('table[data-kind]');
    if (!table) return;
    var kind = table.getAttribute('data-kind');
    var row = ((App.shown || {})[kind] || [])[Number(tr.getAttribute('data-i'))];
    if (!row) return;
    if (kind === 'iflag') openCheck(row.check_id);
    else if (row.url && webHref(row.url)) inspectUrl(row.url, true);
  }, true);
  d.addEventListener('change', function (ev) {
    var p = ev.target.closest('[data-dpreset]');
    if (p) { App.dgrid.preset = p.value; drawDetail(); }
  });
  d.addEventListener('input', function (ev) {
    var q = ev.target.closest('[data-dq]');
    if (q) {
      App.dgrid.q = q.value;
      var pos = q.selectionStart;
      drawDetail();
      var again = d.querySelector('[data-dq]');
      if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } }
      return;
    }
    var f = ev.target.closest('[data-dfind]');
    if (f) {
      App.dgrid.find = f.value;
      clearTimeout(findTimer);
      findTimer = setTimeout(function () { findRun(d); }, 150);
    }
  });
  d.addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter' && ev.target.closest('[data-dfind]')) { ev.preventDefault(); findMove(d, ev.shiftKey ? -1 : 1); }
  });
}
// Find in the source view: marks up to FIND_MAX matches in the shown text.
function findRun(d) {
  var pre = d.querySelector('[data-dsrcview]'), cnt = d.querySelector('[data-dcount]');
  if (!pre) return;
  var url = App.sel && App.sel.key, st = App.pageCache[App.run + ' ' + url] || {};
  var text = (App.dgrid.src === 'rendered' && st.rendered ? st.rendered : st.source || st.rendered || '').slice(0, SOURCE_MAX);
  var q = App.dgrid.find || '';
  var hits = findAll(text, q);
  d._find = { hits: hits, at: 0 };
  if (!q) { pre.textContent = text; if (cnt) cnt.textContent = ''; return; }
  var h = '', last = 0;
  hits.forEach(function (at, i) { h += E(text.slice(last, at)) + '<mark data-m="' + i + '">' + E(text.slice(at, at + q.length)) + '</mark>'; last = at + q.length; });
  pre.innerHTML = h + E(text.slice(last));
  if (cnt) cnt.textContent = hits.length ? '1 / ' + hits.length + (hits.length >= FIND_MAX ? '+' : '') : 'No Matches';
  findShow(d);
}
function findMove(d, step) {
  var f = d._find;
  if (!f || !f.hits.length) return;
  f.at = (f.at + step + f.hits.length) % f.hits.length;
  var cnt = d.querySelector('[data-dcount]');
  if (cnt) cnt.textContent = (f.at + 1) + ' / ' + f.hits.length + (f.hits.length >= FIND_MAX ? '+' : '');
  findShow(d);
}
function findShow(d) {
  var marks = d.querySelectorAll('mark[data-m]');
  for (var i = 0; i < marks.length; i++) marks[i].classList.toggle('on', i === d._find.at);
  if (marks[d._find.at] && marks[d._find.at].scrollIntoView) marks[d._find.at].scrollIntoView({ block: 'center' });
}
function openCheck(id) {
  if (typeof VekraShell !== 'undefined' && VekraShell && VekraShell.open) VekraShell.open(id);
  else { App.tab = 'issues'; App.issue = id; drawAll(); }
}

// ---- AI Bots and Server Log tabs
var SIM_TEXT = 'Simulation: 20 URLs requested from this computer as a standard browser and with the user agents of 8 AI bots, at 3 URL/s. Each request carries the X-Vekra-Simulation header, so server logs identify Vekra. The real bots crawl from their own networks; log file analysis shows what they actually received.';
function busyNow() { return !!(App.busy || anyCrawl()); }
function runBotView() {
  var meta = crawlMeta() || {};
  if (typeof run === 'function' && typeof engine !== 'undefined') {
    run('botview', 'Checking AI agent access for ' + (meta.host || ''), function (lines) { return engine.botView(App.run, 20, lines); });
  } else if (typeof engine !== 'undefined' && engine.botView) engine.botView(App.run, 20).then(function () { loadCrawl(App.run); }, function (err) { K.toast(lastLine(err), 6000); });
}
function botsView() {
  var bv = App.data && App.data.bot_view;
  var btn = '<button type="button" class="btn go" data-botrun' + (busyNow() ? ' disabled' : '') + '>' + (bv ? 'Run Again' : 'Run AI Bot Test') + '</button>';
  if (!bv) return K.empty({ title: 'No AI Bot Test Yet', text: 'What ChatGPT, Claude, Perplexity and Meta receive from this site.', action: btn + info(SIM_TEXT, 'AI Bot Test') });
  var agents = (bv.agents || []).map(function (a) {
    var other = Object.keys(a.labels || {}).filter(function (l) { return l !== 'Full page'; }).map(function (l) {
      return (l === 'Refused' ? 'Blocked' : l === 'Stopped at a bot check' ? 'Bot check' : l) + ': ' + a.labels[l];
    }).join(', ');
    return { name: a.name, user_agent: a.user_agent, assistant: a.assistant, role: a.role, gets: [a.gets_page, a.sampled],
      robots_ok: a.robots_allowed === undefined || a.robots_allowed === null ? 'robots.txt not readable' : [a.robots_allowed, a.robots_of], other: other };
  }).concat((bv.robots_only || []).map(function (r) {
    return { name: r.name, role: r.what, robots_ok: r.robots_allowed === undefined || r.robots_allowed === null ? 'robots.txt not readable' : [r.robots_allowed, r.robots_of] };
  }));
  var head = '<div class="gcheck">' + E('Simulated ' + K.dt(bv.checked_on) + ' on ' + K.count((bv.pages || []).length, 'URL')) + info(SIM_TEXT + ' ' + (bv.how || ''), 'AI Bot Test') + ' ' + btn + '</div>';
  var names = (bv.agents || []).map(function (a) { return a.name; });
  names.forEach(function (nm) {
    var k = 'a:' + nm;
    if (COL[k]) return;
    COL[k] = { l: nm, sv: function (r) { var c = (r._cells || {})[nm]; return c ? Number(c.words) || 0 : null; },
      f: function (r) {
        var c = (r._cells || {})[nm];
        if (!c) return '';
        var bad = ['Different page', 'Refused', 'Stopped at a bot check', 'No response', 'Error page'].indexOf(c.label) >= 0;
        var cls = bad ? 'kc4' : c.label === 'Redirected' ? 'kc3' : '';
        return '<span title="' + E((c.label || '') + ', status code ' + c.status + ', ' + (c.agree || 0) + ' requests') + '">' + K.code(c.status) + ' <span class="' + cls + '">' + E(K.count(c.words || 0, 'word')) + '</span></span>';
      },
      csv: function (r) { var c = (r._cells || {})[nm]; return c ? c.status + ' · ' + (c.words || 0) + ' words' : ''; } };
  });
  var resp = (bv.pages || []).map(function (p) { return { url: p.url, visitor: p.visitor ? p.visitor.words : null, _cells: p.cells || {} }; });
  return head + '<h3>User Agents</h3>' + table(['name', 'assistant', 'gets', 'robots_ok', 'other'], agents, 'agent', { id: 'ai:agents:agent' }) +
    '<h3>Response by User Agent <span class="kmuted">' + E(K.count(resp.length, 'URL')) + '</span></h3>' +
    table(['url', 'visitor'].concat(names.map(function (nm) { return 'a:' + nm; })), resp, 'url', { id: 'ai:resp:url' });
}
function logsView() {
  var lg = App.data && App.data.logs;
  var meta = crawlMeta() || {};
  if (!App.listsAsked) {
    App.listsAsked = true;
    if (typeof engine !== 'undefined' && engine.ranges) engine.ranges('status').then(function (a) { App.lists = (a && a.lists) || []; if (App.tab === 'logs' || App.section === 'log') drawGrid(); }, function () { App.lists = []; });
  }
  var host = String(meta.host || '').replace(/^www\./i, '').replace(/:\d+$/, '');
  App.cfLogs = App.cfLogs || {};
  if (host && App.cfLogs[host] === undefined && typeof engine !== 'undefined' && engine.store) {
    App.cfLogs[host] = null;
    engine.store('cloudflare', 'status', host).then(function (a) { App.cfLogs[host] = a || {}; }, function () { App.cfLogs[host] = {}; });
  }
  var newest = (App.lists || []).map(function (l) { return l.iso; }).sort().pop();
  var listLabel = newest ? 'Bot IP lists from ' + K.day(newest) : 'Bot IP lists';
  var pane = '<div class="logpane"><h3>Server Log</h3><input type="text" data-logpath value="' + E(App.logFile || '') + '" placeholder="Path to the log file" spellcheck="false">' +
    '<button type="button" class="btn' + (App.logFile ? '' : ' go') + '" data-logchoose>' + (App.logFile ? 'Change…' : 'Choose Log File…') + '</button>' +
    '<p class="sshelp">Apache, Nginx, IIS, CloudFront, load balancer, Cloudflare or other JSON and CSV logs; plain, .gz or a .zip of several.</p>' +
    (App.logFile || lg ? '<p>' + E(listLabel) + '</p>' : '') +
    (App.logFile ? '<button type="button" class="btn go" data-logrun' + (busyNow() ? ' disabled' : '') + '>Run Log Analysis</button>' : '') + '</div>';
  var head = K.head({ title: 'Server Log', purpose: 'What verified bots requested, from your access log. The file stays on this computer.' });
  if (!lg) {
    return head + pane + K.empty({ title: 'No Server Log Yet', text: 'A crawl shows what search engines could find; the access log shows what Googlebot, Bingbot and AI crawlers really requested. Vekra checks each request against the IP lists the bots publish, then shows which HTML pages they request, how often, and which they never request.',
      action: App.cfLogs[host] && App.cfLogs[host].set ? '<button type="button" class="btn" data-logcf>Read from Cloudflare</button>' : '' });
  }
  var w = lg.window || {};
  var oth = lg.others || {}, ob = oth.other_bots || {}, br = oth.browsers || {};
  var share = function (x, of) { return n(x || 0) + ' / ' + n(of || 0) + ' (' + (pct(x || 0, of) || '0%') + ')'; };
  var verify = '<div class="logpane"><h3>Verification</h3><label><input type="checkbox" data-logrdns' + (App.rdns ? ' checked' : '') +
    ' title="IP addresses not on a list are sent to the DNS resolver of this computer"> Also verify by reverse DNS</label> <span>' + E(listLabel) + '</span>' +
    ' <button type="button" class="btn" data-logupdate title="Downloaded from the list each provider publishes. No log data is sent."' + (busyNow() || App.listsBusy ? ' disabled' : '') + '>' +
    (App.listsBusy ? 'Updating…' : 'Update') + '</button><h3>Other Requests</h3><p>' +
    E('Other bots: ' + share(ob.refused_429, ob.requests) + ' requests blocked with 429, ' + n(ob.refused_403 || 0) + ' with 403. Browsers and others: ' +
      share(br.refused_429, br.requests) + ' blocked with 429, ' + n(br.refused_403 || 0) + ' with 403.') + '</p><h3>How Bots Are Verified</h3><p>' + E(lg.how || '') + '</p></div>';
  var strip = K.strip([{ l: 'Requests in the Log', v: lg.requests || 0, title: (lg.file || '') + ', read ' + (lg.read_on || ''), info: 'lgRequests' }, { l: 'Verified Bot Requests', v: lg.verified || 0, info: 'lgVerified' },
    { l: 'Verified Bot Requests on Crawled URLs', v: lg.matched || 0, info: 'lgMatched' }, { l: 'Log Period', v: w.first ? w.first + ' to ' + w.last : 'No Dated Request', info: 'lgPeriod' }]);
  var nv = lg.never_visited || {}, orph = lg.orphans || {};
  var tab = App.logTab || 'bots';
  var seg = '<div class="seg">' + [['bots', 'Bots · ' + (lg.bots || []).length], ['never', 'Never Requested by ' + (nv.bot || 'Googlebot') + ' · ' + n(nv.count || 0)],
    ['orphans', 'Orphan URLs in Log · ' + n(orph.count || 0)]].map(function (x) {
    return '<button type="button" data-logtab="' + x[0] + '"' + (x[0] === tab ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + E(x[1]) + '</button>';
  }).join('') + '</div>';
  var q = String(App.logQ || '').toLowerCase();
  var body;
  if (tab === 'never') {
    var nrows = (nv.urls || []).slice(0, 2000).map(function (u, i) { return { url: u[0], inlinks: u[1], _i: i }; }).filter(function (r) { return !q || r.url.toLowerCase().indexOf(q) >= 0; });
    body = table(['url', 'inlinks'], nrows.sort(function (a, b) { return (b.inlinks || 0) - (a.inlinks || 0); }), 'lgnever', { id: 'lg-never', none: 'No URLs match' });
  } else if (tab === 'orphans') {
    var orows = (orph.urls || []).slice(0, 2000).map(function (u, i) { return { url: u[0], o_kind: u[1], o_visits: u[2], o_bots: u[3], o_status: u[4], o_last: u[5], _i: i }; })
      .filter(function (r) { return !q || r.url.toLowerCase().indexOf(q) >= 0 || String(r.o_bots || '').toLowerCase().indexOf(q) >= 0; });
    body = '<p class="knote">' + n(orph.served || 0) + ' answered ' + K.code(200) + (orph.listed < orph.count ? E('. The ' + n(orph.listed) + ' most requested are listed.') : '') + '</p>' +
      table(['url', 'o_kind', 'o_visits', 'o_bots', 'o_status', 'o_last'], orows.sort(function (a, b) { return (b.o_visits || 0) - (a.o_visits || 0); }), 'orphan', { id: 'lg-orphans', none: 'No URLs match' });
  } else {
    var bots = (lg.bots || []).map(function (b) {
      // The latest verified request: its time stamp, else the log's own text without a trailing time zone.
      var last = Number(b.last_ts) ? K.dt(b.last_ts) : String(b.last_visit || '').replace(/\s+(?:UTC|GMT|[A-Z]{2,5}|[+-]\d{2}:?\d{2})$/, '');
      return { name: b.name, _b: b, o_visits: b.verified, lb_who: b.who || '', lb_blocked: Number(b.refused) || 0, lb_html: Number(b.html200_visited) || 0,
        _of: nv.of !== undefined ? nv.of : b.html200_of, lb_last: last, lb_unver: Number(b.not_verified) || 0 };
    }).filter(function (r) { return !q || r.name.toLowerCase().indexOf(q) >= 0 || String(r._b.who || '').toLowerCase().indexOf(q) >= 0; });
    body = table(['name', 'lb_who', 'o_visits', 'lb_blocked', 'lb_html', 'lb_last', 'lb_unver'], bots.sort(function (a, b) { return (b.o_visits || 0) - (a.o_visits || 0); }), 'logbot',
      { id: 'lg-bots', labels: { name: 'Bot', o_visits: 'Verified Requests' }, none: 'No bots match' });
  }
  return head + pane + verify + strip + seg + '<input type="search" data-logq value="' + E(App.logQ || '') + '" placeholder="Search" spellcheck="false">' + body;
}
function updateLists() {
  if (typeof engine === 'undefined' || !engine.ranges) return;
  App.listsBusy = true; drawGrid();
  engine.ranges('update').then(null, function (err) { return { lists: App.lists || [], failed: { all: lastLine(err) } }; }).then(function (a) {
    App.listsBusy = false;
    var lists = (a && a.lists) || App.lists || [], failed = Object.keys((a && a.failed) || {}).length;
    App.lists = lists;
    K.toast(failed ? failed + ' of ' + K.count(lists.length || failed, 'list') + ' failed to update. The others are current.' : K.count(lists.length, 'list') + ' updated from each provider.');
    drawGrid();
  });
}
function logHost() { return String((crawlMeta() || {}).host || '').replace(/^www\./i, '').replace(/:\d+$/, ''); }
function chooseLog() {
  if (typeof engine === 'undefined' || !engine.pickFile) return Promise.resolve(null);
  return engine.pickFile('Access log of ' + logHost(), ['gz', 'log', 'txt', 'zip', 'json', 'ndjson', 'jsonl', 'csv', 'tsv']).then(function (p) {
    if (p) { App.logFile = String(p); drawGrid(); }
    return p;
  }, function (err) { K.toast('Choosing the file failed: ' + lastLine(err), 6000); return null; });
}
function runLogs() {
  if (!App.logFile) { chooseLog(); return; }
  var file = App.logFile, runName = App.run;
  if (typeof run === 'function') run('logs', 'Reading the server log of ' + logHost(), function (lines) { return engine.logs(runName, file, !!App.rdns, lines); });
}
function readCloudflare() {
  var host = logHost(), runName = App.run;
  if (typeof run !== 'function') return;
  run('logs', 'Reading the crawler requests Cloudflare logged for ' + host, function (lines) {
    return engine.store('cloudflare', 'pull', host).then(null, function (err) { return { ok: false, error: lastLine(err) }; }).then(function (a) {
      a = a || {};
      if (a.ok === false || a.error) return { ok: false, error: a.error || 'Cloudflare did not answer' };
      if (!a.requests) return { ok: false, error: 'Cloudflare has logged no crawler request of ' + host + ' yet. Exports arrive every few minutes after Turn on.' };
      lines('  Cloudflare: ' + K.count(a.new_files || 0, 'new file') + ', ' + n(a.requests) + ' crawler requests in the last ' + (a.days || 0) + ' days');
      App.logFile = a.log;
      return engine.logs(runName, a.log, !!App.rdns, lines);
    });
  });
}
(function wireToolTabs() {
  if (typeof document === 'undefined' || !document.addEventListener) return;
  document.addEventListener('click', function (ev) {
    var t = ev.target;
    if (!t || !t.closest || !t.closest('#grid')) return;
    if (t.closest('[data-botrun]')) runBotView();
    else if (t.closest('[data-logchoose]')) chooseLog();
    else if (t.closest('[data-logrun]')) runLogs();
    else if (t.closest('[data-logcf]')) readCloudflare();
    else if (t.closest('[data-logupdate]')) updateLists();
    else if (t.closest('[data-logtab]')) { App.logTab = t.closest('[data-logtab]').getAttribute('data-logtab'); App.logQ = ''; drawGrid(); }
  });
  document.addEventListener('change', function (ev) {
    var r = ev.target && ev.target.closest && ev.target.closest('#grid [data-logrdns]');
    if (r) App.rdns = r.checked;
  });
  document.addEventListener('input', function (ev) {
    var lq = ev.target && ev.target.closest && ev.target.closest('#grid [data-logq]');
    if (lq) {
      App.logQ = lq.value;
      var at = lq.selectionStart;
      drawGrid();
      var back = document.querySelector('#grid [data-logq]');
      if (back) { back.focus(); try { back.setSelectionRange(at, at); } catch (e) { /* not a text field */ } }
      return;
    }
    var p = ev.target && ev.target.closest && ev.target.closest('#grid [data-logpath]');
    if (!p) return;
    var had = !!App.logFile;
    App.logFile = p.value.trim();
    if (had !== !!App.logFile) {
      var pos = p.selectionStart;
      drawGrid();
      var again = document.querySelector('#grid [data-logpath]');
      if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } }
    }
  });
})();
// ==== end of the inspector block ====

// ---- the check-lookup notice (opt-in) and the installation id
var VEKRA_VERSION = '';
function installId() {
  try {
    var id = window.localStorage.getItem('vekra-id');
    if (id) return id;
    var run = function () { var s = ''; while (s.length < 8) s += Math.random().toString(36).slice(2); return s.slice(0, 8); };
    id = run() + run();
    window.localStorage.setItem('vekra-id', id);
    return id;
  } catch (e) { return 'unknown'; }
}
function glossaryOpened(checkId) {
  var on = false;
  try { on = window.localStorage.getItem('vekra-glossary-optin') === 'on'; } catch (e) { on = false; }
  if (!on || typeof fetch !== 'function') return;
  var lang = 'en';
  try { if (typeof VekraLang !== 'undefined' && VekraLang.get) lang = VekraLang.get() || 'en'; } catch (e) { lang = 'en'; }
  var site = typeof K !== 'undefined' ? K.SITE : 'https://vekra.app';
  var body = { install: installId(), check: String(checkId), lang: lang, v: VEKRA_VERSION || '0.1.0', at: new Date().toISOString() };
  try {
    fetch(String(site).replace(/\/+$/, '') + '/api/glossary-opened', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), keepalive: true,
    }).catch(function () { /* never read, never retried */ });
  } catch (e) { /* ignored */ }
}

// ---- the companion ping
var companionAt = 0;
function companionPing() {
  companionAt = Date.now();
  if (typeof engine !== 'undefined' && engine && engine.store) engine.store('companion', 'send').catch(function () { /* ignored */ });
}
function companionDue() {
  if (!companionAt) return false;
  var running = App.lives.some(function (l) { return l && !l.ended && !l.paused; });
  return Date.now() - companionAt >= (running ? 2 : 15) * 60000;
}

// ---- fold boxes: data-kfold="<id>" inside a .kfoldbox, stored under vekra-fold-<id>
function foldApply(box) {
  var btn = box.querySelector('[data-kfold]');
  if (!btn) return;
  var id = btn.getAttribute('data-kfold');
  var v = null;
  try { v = window.localStorage.getItem('vekra-fold-' + id); } catch (e) { v = null; }
  var folded = v === '0' ? true : v === '1' ? false : box.classList.contains('folded');
  box.classList.toggle('folded', folded);
  btn.setAttribute('aria-expanded', String(!folded));
}
function foldScan(root) {
  if (!root || root.nodeType !== 1) return;
  if (root.classList.contains('kfoldbox')) foldApply(root);
  var boxes = root.querySelectorAll('.kfoldbox');
  for (var i = 0; i < boxes.length; i++) foldApply(boxes[i]);
}

(function wirePage() {
  if (typeof document === 'undefined') return;
  var root = document.documentElement;
  root.setAttribute('data-dock', App.dock);

  document.addEventListener('click', function (ev) {
    var t = ev.target;
    if (!t || !t.closest) return;
    var fb = t.closest('[data-kfold]');
    if (fb) {
      var box = fb.closest('.kfoldbox');
      if (box) {
        var folded = box.classList.toggle('folded');
        fb.setAttribute('aria-expanded', String(!folded));
        try { window.localStorage.setItem('vekra-fold-' + fb.getAttribute('data-kfold'), folded ? '0' : '1'); } catch (e) { /* this page only */ }
      }
      return;
    }
    if (ev.defaultPrevented) return;
    var doc = t.closest('a[data-doc]');
    if (doc) {
      ev.preventDefault();
      if (doc.hasAttribute('data-check')) glossaryOpened(doc.getAttribute('data-check'));
      if (typeof engine !== 'undefined') engine.openUrl(doc.getAttribute('data-doc')).catch(function () { /* ignored */ });
      return;
    }
    var web = t.closest('#dview a[href]');
    if (web && /^https?:\/\//i.test(web.getAttribute('href'))) {
      ev.preventDefault();
      if (typeof engine !== 'undefined') engine.openUrl(web.getAttribute('href')).catch(function () { /* ignored */ });
      return;
    }
    if (t.closest('[data-retry]')) {
      var again = App.loadError && App.loadError.run;
      if (again && typeof loadCrawl === 'function') loadCrawl(again);
      else loadSites().then(function () { drawAll(); });
    }
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    var p = $('panel');
    if (p && !p.hidden) { p.hidden = true; return; }
    var nm = $('nm');
    if (nm && nm.classList.contains('on')) nm.classList.remove('on');
  });
  if (typeof MutationObserver !== 'undefined') {
    var startFold = function () {
      foldScan(document.body);
      new MutationObserver(function (list) {
        list.forEach(function (m) { for (var i = 0; i < m.addedNodes.length; i++) foldScan(m.addedNodes[i]); });
      }).observe(document.body, { childList: true, subtree: true });
    };
    if (document.body) startFold(); else document.addEventListener('DOMContentLoaded', startFold);
  }

  // The status bar's running-crawls button before the mode, and the Crawler Log after the text.
  var mode = $('st-mode');
  if (mode && !$('st-many')) {
    var many = document.createElement('button');
    many.type = 'button'; many.id = 'st-many'; many.hidden = true;
    mode.parentNode.insertBefore(many, mode);
  }
  var text = $('st-text');
  if (text && !$('st-log')) {
    var log = document.createElement('button');
    log.type = 'button'; log.id = 'st-log'; log.textContent = 'Crawler Log';
    text.parentNode.insertBefore(log, text.nextSibling);
  }

  // Toolbar, side bar and New Crawl controls that need no screen of their own.
  function on(id, fn) { var el = $(id); if (el) el.addEventListener('click', fn); }
  function newCrawlSheet() { if (typeof newCrawl === 'function') newCrawl(); else { var nm = $('nm'); if (nm) nm.classList.add('on'); } }
  on('nc-x', function () { var nm = $('nm'); if (nm) nm.classList.remove('on'); });
  document.addEventListener('click', function (ev) {
    var f = ev.target.closest && ev.target.closest('[data-first]');
    if (!f) return;
    if (f.getAttribute('data-first') === 'new') newCrawlSheet();
    else importPanel();
  });
  on('sw-new', newCrawlSheet);
  on('b-new', newCrawlSheet);
  on('b-settings', function () {
    if (typeof VekraSettings !== 'undefined' && VekraSettings && VekraSettings.open) VekraSettings.open();
    else if (typeof VekraDesign !== 'undefined' && VekraDesign) VekraDesign.open();
  });
  on('brand', function () {
    if (typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('home');
    else { App.section = 'home'; drawAll(); }
  });
  document.addEventListener('keydown', function (ev) {
    if (!ev.metaKey || ev.altKey) return;
    var k = String(ev.key).toLowerCase();
    if (k === ',') { ev.preventDefault(); var b = $('b-settings'); if (b) b.click(); }
    else if (k === 'n' && !ev.shiftKey) { ev.preventDefault(); newCrawlSheet(); }
  });

  var shell = window.__VEKRA__;
  if (shell && shell.app && shell.app.getVersion) {
    Promise.resolve().then(function () { return shell.app.getVersion(); }).then(function (v) { VEKRA_VERSION = v ? String(v) : ''; }, function () { /* unknown */ });
  }
})();

// ==== crawl flow: the live crawl record and the reading of its lines ====
// One record per crawl or resume job running in this window. readLine is pure
// apart from the record it is given: it changes the record and answers what
// the line asks for (redraws, a toast, the start wait); onLine carries that out.
var LIVE_SAVE_WORDS = {
  html: 'Writing the HTML of the pages', check: 'Checking that every page reads back', ledger: 'Writing the crawl summary',
  compact: 'Giving back the disk space the HTML used', done: 'Saved',
};
var LIVE_TICKS_MAX = 600;
var LIVE_TICKS_KEEP = 300;

function newLive(o) {
  o = o || {};
  var now = o.now !== undefined ? o.now : Date.now();
  var rec = {
    url: o.url || '', host: String(o.url || '').replace(/^[a-z]+:\/\//i, '').split(/[\/?#]/)[0], kind: o.kind || 'crawl', run: o.run || '', rows: [], log: [],
    fetched: 0, queued: 1, found: 1, t0: now, paused: false, pausedMs: 0, pauseStart: 0, phase: 'Crawling',
    max: Number(o.max) || 0, sample: Number(o.sample) || 0, sections: o.sections || [], asked: o.asked === undefined ? 3 : Number(o.asked),
    list: !!o.list, render: !!o.render, agent: o.agent || 'VekraBot', stopping: false, stops: 0, later: false, ended: false,
  };
  if (o.kind === 'resume') {
    rec.resumed = o.run || '';
    var stored = Number(o.urls);
    if (stored > 0) { rec.fetched = stored; rec.found = stored; }
  }
  return rec;
}

function lineNum(v) { return v === undefined ? NaN : Number(v); }
function lineNum0(v) { var x = Number(v); return isFinite(x) ? x : 0; }
function lineJSON(text) { try { var v = JSON.parse(text); return v && typeof v === 'object' ? v : null; } catch (e) { return null; } }
function lineCount(v) { return Number(v).toLocaleString('en-US'); }
function liveSite(rec) { return siteKey(rec && rec.url) || 'this site'; }

// The tag of a line: "@NAME" up to the first TAB or space, "STEP" for step lines, else ''.
function lineTag(line) {
  if (line.indexOf('STEP ') === 0) return 'STEP';
  if (line.charAt(0) !== '@') return '';
  var m = /^@[^\t ]*/.exec(line);
  return m ? m[0] : '';
}
function lineFieldsOf(line, tag) {
  if (line.length <= tag.length) return [];
  return line.slice(tag.length + 1).split('\t');
}

function urlRow(f, rec) {
  var st = f[0] === undefined ? '' : f[0];
  var opt = function (v) { return v === undefined || v === '' ? '' : Number(v); };
  var depth = opt(f[4]);
  var sm = !!(rec.stages && rec.stages.sitemaps && rec.stages.sitemaps.state === 'run') && depth === 1;
  return {
    url: f[5] === undefined ? '' : f[5], status: /^\d+$/.test(st) ? Number(st) : st, content_type: f[1] === undefined ? '' : f[1],
    ms: opt(f[2]), size: opt(f[3]), depth: depth, title: f[6] === undefined ? '' : f[6], chg: f[7] || '', render_need: f[8] || '', sm: sm,
  };
}

// Reads one line into the record. ctx: {now, current (the record is on screen)}.
// Answers {status, buttons, live ('now' or true), toast, started, share, row, audit, save, grow, acct}.
function readLine(rec, line, ctx) {
  ctx = ctx || {};
  var now = ctx.now !== undefined ? ctx.now : Date.now();
  var fx = {};
  line = String(line === undefined || line === null ? '' : line);
  rec.lineAt = now;
  var tag = lineTag(line);
  if (!tag && line.trim()) rec.lastSaid = line.trim().slice(0, 160);
  if (!tag) return fx;
  if (tag === '@HUMAN' && !ctx.current) {
    fx.toast = { text: liveSite(rec) + ' shows a human verification. Solve it in the Chrome window, then the crawl continues.', ms: 15000, tone: 'bad', open: true };
  }
  var f = tag === 'STEP' ? [] : lineFieldsOf(line, tag);
  switch (tag) {
    case '@RUN':
      if (line.length > 4 && (line.charAt(4) === ' ' || line.charAt(4) === '\t')) {
        rec.run = line.slice(5).trim();
        fx.started = true;
        if (ctx.current) fx.share = true;
      }
      return fx;
    case '@URL': {
      var row = urlRow(f, rec);
      rec.rows.push(row);
      rec.ticks = rec.ticks || [];
      rec.ticks.push(now);
      if (rec.ticks.length > LIVE_TICKS_MAX) rec.ticks.splice(0, LIVE_TICKS_KEEP);
      if (/^text\/html/.test(row.content_type) && typeof row.depth === 'number' && !(row.depth <= (rec.maxDepth || 0))) rec.maxDepth = row.depth;
      rec.urlAt = now;
      fx.row = row;
      return fx;
    }
    case '@Q':
      rec.fetched = lineNum(f[0]); rec.queued = lineNum(f[1]); rec.found = lineNum(f[2]);
      if (f[6] !== undefined) {
        rec.kq = { pd: lineNum(f[3]), pq: lineNum(f[4]), rd: lineNum(f[5]), rq: lineNum(f[6]) };
        if (f[7] !== undefined) { rec.kq.sd = lineNum(f[7]); rec.kq.sq = lineNum(f[8]); }
      }
      fx.status = true; fx.live = true;
      return fx;
    case '@EXT':
      rec.ext = { done: lineNum(f[0]), total: lineNum(f[1]) };
      fx.status = true;
      return fx;
    case '@STOPPED':
      rec.stopping = true;
      rec.stoppedAt = f[0] || '';
      fx.buttons = true; fx.status = true;
      return fx;
    case '@SKIPPED':
      rec.lastSaid = 'Skipped: ' + (f[0] || '');
      fx.status = true;
      return fx;
    case '@STALL':
      rec.stall = { step: f[0] || '', m: lineNum(f[1]), last: f[2] || '' };
      fx.status = true; fx.live = 'now';
      fx.toast = { text: 'Vekra ended a stuck step on ' + liveSite(rec) + '. Nothing moved for ' + rec.stall.m + ' minutes; what it did is kept and the crawl goes on.', ms: 15000, tone: 'bad' };
      return fx;
    case '@FILES':
      rec.files = lineNum(f[0]);
      rec.lastSaid = 'Every page found is fetched. Now the ' + lineCount(lineNum0(f[0])) + ' resources they use (images, CSS, JavaScript, PDFs). Stop can skip them.';
      fx.buttons = true; fx.status = true;
      return fx;
    case '@ACCT':
      fx.acct = true;
      return fx;
    case '@STAGE': case '@GROW': case '@CTL': case '@DISK': case '@OPTS':
      fx.grow = true;
      return fx;
    case '@CHK': {
      var chk = lineJSON(line.slice(5));
      if (!chk || Array.isArray(chk)) return fx;
      rec.chk = rec.chk || {};
      for (var k in chk) if (Object.prototype.hasOwnProperty.call(chk, k)) rec.chk[k] = chk[k];
      fx.status = true; fx.audit = true;
      return fx;
    }
    case '@SAVE':
      rec.save = { step: f[0] || '', done: lineNum0(f[1]), of: lineNum0(f[2]) };
      rec.lastSaid = Object.prototype.hasOwnProperty.call(LIVE_SAVE_WORDS, rec.save.step) ? LIVE_SAVE_WORDS[rec.save.step] : '';
      fx.status = true; fx.save = true;
      return fx;
    case '@KEPT':
      rec.kept = lineNum(f[0]);
      if (rec.kept > rec.fetched || !isFinite(rec.fetched)) rec.fetched = rec.kept;
      fx.status = true; fx.live = true;
      return fx;
    case '@PHASE':
      if (f[0] === 'Sitemaps') {
        rec.lastSaid = f[1] || '';
        fx.status = true;
        return fx;
      }
      rec.phase = f[0] || '';
      rec.phaseAt = now;
      if (f[1]) rec.lastSaid = f[1];
      fx.buttons = true; fx.status = true; fx.live = 'now';
      return fx;
    case '@CMP':
      if (line.charAt(4) === ' ') { rec.cmp = line.slice(5).trim(); rec.nocmp = ''; }
      return fx;
    case '@NOCMP':
      rec.cmp = '';
      rec.nocmp = f[0] || 'other';
      return fx;
    case '@DIFF':
      (rec.diffs = rec.diffs || []).push({ url: f[0] || '', rule: f[1] || '', before: f[2] === undefined ? '' : f[2], after: f[3] === undefined ? '' : f[3], at: now });
      return fx;
    case '@CHG':
      rec.changed = lineNum(f[0]); rec.added = lineNum(f[1]);
      return fx;
    case '@RATE':
      rec.rps = lineNum(f[0]);
      rec.rateWhy = f[1] || '';
      (rec.rates = rec.rates || []).push({ rps: rec.rps, why: rec.rateWhy, at: now });
      fx.status = true;
      return fx;
    case '@NOTE': {
      var text = f[1] || '';
      rec.notes = rec.notes || [];
      if (rec.notes.some(function (x) { return x.text === text; })) return fx;
      rec.notes.push({ kind: f[0] || '', text: text });
      fx.status = true; fx.live = 'now';
      return fx;
    }
    case '@OFFLINE': {
      var secs = lineNum(f[0]);
      rec.offline = secs >= 0 ? { since: now - secs * 1000 } : null;
      fx.status = true;
      return fx;
    }
    case '@WAIT': {
      var s = f[1] === undefined || f[1] === '' ? '' : Math.min(lineNum(f[1]), 120);
      rec.wait = { status: lineNum0(f[0]), secs: s, n: lineNum(f[2]), of: lineNum(f[3]), at: now };
      fx.status = true;
      return fx;
    }
    case 'STEP': {
      var m = /^STEP (\d+)\/(\d+)(?: |$)/.exec(line);
      if (!m) return fx;
      var i = Number(m[1]), n = Number(m[2]);
      rec.steps = n;
      rec.step = i;
      if (i !== 1) {
        rec.phase = i === n ? 'Tickets' : n === 4 && i === 2 ? 'Rendering' : 'Checks';
        rec.phaseAt = now;
        rec.lastSaid = '';
        fx.buttons = true; fx.status = true; fx.live = 'now';
      }
      return fx;
    }
    default:
      return fx;
  }
}

// ==== crawl flow: running crawls, the job runner, the log and the quit flow ====
var LOG_MAX = 3000;
var LOG_DROP = 1000;
var START_WAIT_MS = 20000;
var RUN_WORDS = { resume: 'Resuming', aireview: 'AI Review', recheck: 'Running checks', backlinks: 'Reading backlinks', prompts: 'Running AI prompts',
  import: 'Importing', publish: 'Publishing', botview: 'Checking AI bots', logs: 'Reading logs' };
var RUN_DONE = { recheck: 'Checks Run Again on ', refetch: 'URLs Re-Fetched on ', aireview: 'AI Review Done on ', botview: 'AI Agent Access Checked on ',
  logs: 'Server Log Read for ', backlinks: 'Backlink Data Read for ', prompts: 'AI Prompts Run on ', publish: 'Shared Copy Published for ' };

function siteKey(text) {
  var s = String(text === undefined || text === null ? '' : text).trim().toLowerCase();
  s = s.replace(/^https?:\/\//, '').replace(/^www\./, '');
  var cut = s.search(/[\/?#]/);
  if (cut >= 0) s = s.slice(0, cut);
  return s.replace(/:(80|443)$/, '');
}
function liveName(rec) { return siteKey(rec && rec.url); }
function liveOf(site) {
  var key = siteKey(site);
  for (var i = 0; i < App.lives.length; i++) if (App.lives[i] && !App.lives[i].ended && liveName(App.lives[i]) === key) return App.lives[i];
  return null;
}
function quietMin(rec, now) {
  if (!rec || rec.ended || rec.paused || rec.stopping || !rec.lineAt) return 0;
  var m = Math.floor(((now === undefined ? Date.now() : now) - rec.lineAt) / 60000);
  return m >= 3 ? m : 0;
}
function logPush(list, line) {
  list.push(line);
  if (list.length > LOG_MAX) list.splice(0, LOG_DROP);
  return list;
}
function busyBlocks() { return !!App.busy && App.busyKind !== 'recheck'; }
function releaseBusy() {
  App.busy = false; App.busyKind = ''; App.busyAt = 0;
  setButtons(); drawStatus();
}
function liveFx(name) { return typeof window !== 'undefined' && typeof window[name] === 'function' ? window[name] : null; }
function redrawLive(now) { var f = liveFx('drawLive'); if (f) f(!!now); }
function redrawSections() {
  var sec = App.section;
  if (sec === 'progress' && typeof VekraProgress !== 'undefined' && VekraProgress) VekraProgress.draw();
  else if (sec === 'home' && typeof VekraHome !== 'undefined' && VekraHome && VekraHome.draw) VekraHome.draw();
}
function toastOf(t) { if (t && typeof K !== 'undefined') K.toast(t.text, t.ms, t.action, t.tone); }
function followTick() { if (typeof VekraFollow !== 'undefined' && VekraFollow && VekraFollow.tick) VekraFollow.tick(); }
function followButton() { if (typeof VekraFollow !== 'undefined' && VekraFollow && VekraFollow.button) VekraFollow.button(); }

// ---- the log view
function logAdd(line) {
  var box = $('logrows');
  if (!box) return;
  box.insertAdjacentHTML('beforeend', logRow(line));
  while (box.childElementCount > 1000) box.removeChild(box.firstChild);
  box.scrollTop = box.scrollHeight;
  var c = $('logcount');
  if (c) c.textContent = (App.log.length).toLocaleString('en-US') + ' lines';
}
var LOG_BAD = /\b(error|failed|fail|traceback|exception|refused|timed out|not sent)\b/i;
var LOG_WARN = /\b(warning|skipped|slowed|retry|blocked)\b/i;
function logRow(line) {
  line = String(line);
  if (line.indexOf('@URL\t') === 0) {
    var f = line.split('\t');
    var code = typeof K !== 'undefined' ? K.code(f[1]) : E(f[1]);
    return '<div class="lrow url">' + code + ' <span class="lurl">' + E(f[6] || '') + '</span>' + (f[3] ? ' <span class="lms">' + E(f[3]) + ' ms</span>' : '') + '</div>';
  }
  if (line.charAt(0) === '@' || !line.trim()) return '';
  var cls = line.indexOf('STEP ') === 0 ? ' step' : LOG_BAD.test(line) ? ' bad' : LOG_WARN.test(line) ? ' warn' : '';
  return '<div class="lrow' + cls + '">' + E(line) + '</div>';
}
function showLog(lines) {
  var list = lines || App.log || [];
  var rows = list.slice(-1000).map(logRow).join('');
  panel('<div class="khead"><h2>Crawler Log</h2><span id="logcount">' + E(list.length.toLocaleString('en-US') + ' lines') + '</span></div>' +
    (list.length ? '<div id="logrows" class="logrows">' + rows + '</div>' : '<p class="knone">No log yet: the crawler writes here during a crawl, an import or a re-fetch.</p>') +
    '<div class="kdlg-a"><button type="button" class="btn" id="log-copy"' + (list.length ? '' : ' disabled') + '>Copy Log</button><button type="button" class="btn go" id="p-cancel">Close</button></div>');
  if (!lines) App.logOpen = true;
  var box = $('logrows');
  if (box) box.scrollTop = box.scrollHeight;
  var copy = $('log-copy');
  if (copy) copy.addEventListener('click', function () {
    var done = function () { if (typeof K !== 'undefined') K.toast('Copied: ' + list.length.toLocaleString('en-US') + ' log lines'); };
    if (typeof K !== 'undefined') K.copy(list.join('\n')).then(done, done);
  });
}
function panel(html) {
  var p = $('panel');
  if (!p) return;
  App.logOpen = false;
  p.onchange = null; p.onclick = null;
  if (!html) { p.hidden = true; p.innerHTML = ''; importState = null; return; }
  p.innerHTML = html;
  p.hidden = false;
  var c = $('p-cancel');
  if (c) c.addEventListener('click', function () { panel(null); });
}

// ---- the end banner
function showEnd(b) {
  var box = $('crawlend');
  if (!box) {
    var main = document.querySelector('main.content');
    if (!main) return;
    box = document.createElement('div');
    box.id = 'crawlend';
    box.setAttribute('role', 'status');
    main.insertBefore(box, main.firstChild);
  }
  if (!b) { box.hidden = true; box.innerHTML = ''; return; }
  box.hidden = false;
  box.className = 'crawlend ' + (b.tone || '');
  box.innerHTML = '<div class="ce-t"><b>' + E(b.title) + '</b><span>' + E(b.text || '') + '</span></div>' +
    (b.action ? '<button type="button" class="btn go" data-ce="act">' + E(b.action.label) + '</button>' : '') +
    (b.nolog ? '' : '<button type="button" class="btn" data-ce="log">Log</button>') +
    (b.problem && typeof VekraProblem !== 'undefined' && VekraProblem ? '<button type="button" class="btn" data-ce="problem">Report a Problem…</button>' : '') +
    '<button type="button" class="btn kx" data-ce="x" aria-label="Close">×</button>';
  box.onclick = function (ev) {
    var t = ev.target.closest && ev.target.closest('[data-ce]');
    if (!t) return;
    var what = t.getAttribute('data-ce');
    if (what === 'log') { showLog(b.lines || []); return; }
    if (what === 'problem') { VekraProblem.open(b.problem); return; }
    showEnd(null);
    if (what === 'act' && b.action.fn) b.action.fn();
  };
}

// ---- the raw line entry
function onLine(line, rec) {
  var r = rec || App.live;
  var log = r ? r.log : App.log;
  logPush(log, line);
  var onScreen = !!r && r === App.live;
  if (!r || onScreen) { if (App.logOpen) logAdd(line); }
  if (!r) return;
  var fx = readLine(r, line, { current: onScreen });
  if (fx.toast) {
    var t = fx.toast;
    if (t.open) t.action = { label: 'Open the Crawl', fn: function () { focusLive(r, true); } };
    toastOf(t);
  }
  if (fx.started && r.ready) r.ready();
  if (fx.grow && typeof VekraGrow !== 'undefined' && VekraGrow && VekraGrow.line) VekraGrow.line(r, line);
  if (fx.acct && typeof VekraAcct !== 'undefined' && VekraAcct && VekraAcct.line) VekraAcct.line(r, line);
  if (fx.save && App.quitting) drawQuitting();
  if (!onScreen) return;
  if (fx.share) followButton();
  if (fx.row) { var add = liveFx('liveTableAdd'); if (add) add(fx.row); }
  if (fx.audit && typeof VekraGrow !== 'undefined' && VekraGrow && VekraGrow.audit) VekraGrow.audit(r);
  if (fx.buttons) setButtons();
  if (fx.status) drawStatus();
  if (fx.live) redrawLive(fx.live === 'now');
}

// ---- the job runner
function runTime(ms) {
  var s = Math.floor(ms / 1000);
  return s >= 60 ? Math.floor(s / 60) + ' min ' + (s % 60) + ' s' : s + ' s';
}
function runHost(run) { var at = hostOfRun(run); return at ? String(at.host || '') : ''; }
function run(kind, title, work) {
  panel(null);
  App.busy = true; App.busyKind = kind; App.busyRun = App.run; App.busyAt = Date.now(); App.busyTitle = title; App.jobL = null;
  App.log = [];
  setButtons();
  var host = kind === 'recheck' ? runHost(App.busyRun).replace(/^www\./, '') : kind === 'import' ? '' : String((crawlMeta() || {}).host || '').replace(/^www\./, '');
  if (kind === 'recheck') title = host ? 'Running the checks on ' + host : title;
  App.busyTitle = RUN_WORDS[kind] || '';
  var job = $('job');
  if (job) {
    job.hidden = false;
    job.innerHTML = '<h3 class="j-h">' + E(title) + '</h3>' +
      (kind === 'recheck' && host ? '<button type="button" class="btn" data-j="open">Open ' + E(host) + '</button>' : '') +
      '<div id="j-step" class="j-step">Starting: waiting for the first step…</div><div class="j-row"><span id="j-time"></span><span id="j-last"></span></div>' +
      (kind === 'recheck' ? '<div id="j-chk" hidden></div>' : '');
  }
  var stepAt = App.busyAt;
  var last = '';
  function tick() {
    var el = $('j-time');
    var now = Date.now();
    if (!el) return;
    var t = now - App.busyAt;
    if (t < 3000) { el.textContent = ''; return; }
    var s = 'Elapsed ' + runTime(t);
    if (now - stepAt >= 20000 && stepAt - App.busyAt >= 1000) s += ', ' + runTime(now - stepAt) + ' in this step';
    el.textContent = s + (last ? ' · ' : '');
  }
  var clock = setInterval(tick, 1000);
  drawStatus();
  function lines(line) {
    line = String(line);
    if (kind === 'recheck') { logPush(App.log, line); if (App.logOpen) logAdd(line); }
    else onLine(line, null);
    var m = /^STEP (\d+)\/(\d+) ?(.*)$/.exec(line);
    var st = $('j-step');
    if (line.indexOf('@CHK\t') === 0 && (kind === 'recheck' || !App.live)) {
      var chk = lineJSON(line.slice(5));
      if (chk) {
        App.jobL = App.jobL || { chk: {}, partAt: Date.now() };
        var was = (App.jobL.chk.prep || [])[0];
        for (var k in chk) App.jobL.chk[k] = chk[k];
        if ((App.jobL.chk.prep || [])[0] !== was) App.jobL.partAt = Date.now();
        drawJobChecks();
      }
    } else if (m) {
      if (st) st.textContent = 'Step ' + m[1] + ' of ' + m[2] + ': ' + m[3];
      stepAt = Date.now(); last = '';
      var jl = $('j-last'); if (jl) jl.textContent = '';
    } else if (line.indexOf('@BOT\t') === 0) {
      var b = line.split('\t');
      if (st) st.textContent = 'Request ' + b[1] + ' of ' + b[2] + ': ' + b[4] + ' got ' + b[6] + ' (' + b[5] + ') for ' + b[3];
    } else if (line.charAt(0) !== '@' && line.trim()) {
      last = line.trim().slice(0, 160);
      var l2 = $('j-last'); if (l2) l2.textContent = last;
    }
  }
  return Promise.resolve().then(function () { return work(lines); }).then(function (end) { return end || { ok: false, error: 'the job gave no end' }; },
    function (err) { return { ok: false, error: err && err.message ? err.message : String(err) }; }).then(function (end) {
    clearInterval(clock);
    var secs = Math.round((Date.now() - App.busyAt) / 1000);
    ['j-time', 'j-last'].forEach(function (id) { var el = $(id); if (el) el.textContent = ''; });
    var h = job && job.querySelector('.j-h');
    if (h) h.textContent = end.ok ? (kind === 'import' ? 'Import Done' : RUN_DONE[kind] && host ? RUN_DONE[kind] + host : title) : host ? 'Stopped on ' + host : 'Stopped';
    App.busy = false; App.busyKind = '';
    setButtons(); drawStatus(); redrawSections();
    App.lastJob = { kind: kind, ok: !!end.ok, result: end.result, error: end.error, seconds: secs, lines: App.log.slice() };
    var st = $('j-step');
    var close = ' <button type="button" class="btn" data-j="close">Close</button>';
    if (!end.ok) {
      if (st) { st.className = 'j-step kerr'; st.innerHTML = E('Stopped after ' + secs + ' seconds: ' + (end.error ? lastLine(end.error) : 'the Log in the status bar says why')) + close; }
      return end;
    }
    var r = end.result || {};
    var say = kind === 'recheck' ? 'Checks run again in ' + secs + ' seconds.'
      : kind === 'aireview' ? 'AI review done in ' + secs + ' seconds. Its flags are under All flags, AI review, and stay out of the counts.'
      : kind === 'refetch' ? 'Re-fetched ' + n(r.refetched || 0) + ' URLs in ' + secs + ' seconds; checks and tickets updated.'
      : 'Done in ' + secs + ' seconds: ' + [r.label, n(r.html200 || 0) + ' HTML pages of ' + n(r.urls || 0) + ' URLs', n(r.findings || 0) + ' flags from ' + n(r.checks || 0) + ' checks', n(r.open || 0) + ' open tickets of ' + n(r.tickets || 0)].filter(Boolean).join(', ');
    if (st) st.innerHTML = E(say) + close;
    if (kind === 'refetch') App.pageCache = {};
    var open = kind === 'recheck' || kind === 'aireview' || kind === 'refetch' ? App.busyRun : r.run;
    return loadSites().then(function () {
      if (open && typeof loadCrawl === 'function' && (kind !== 'recheck' || App.run === App.busyRun)) loadCrawl(open);
      else drawAll();
      return end;
    });
  });
}
// The check progress block of a runner job, from its @CHK lines.
function jobChecks(chk) {
  chk = chk || {};
  if (chk.st === 'prep' && Array.isArray(chk.prep)) return { figure: '', words: 'Preparing the checks', small: n(chk.prep[0]) + ' / ' + n(chk.prep[1]) + ' parts ready', bar: chk.prep[1] ? chk.prep[0] / chk.prep[1] : 0 };
  var p = Array.isArray(chk.p) ? chk.p : [0, 0];
  var left = Math.max(0, (Number(p[1]) || 0) - (Number(p[0]) || 0));
  var site = chk.st === 'site', done = chk.st === 'done';
  return { figure: site || done ? '' : n(left), words: site ? 'Every URL read: now the site-wide checks' : done ? 'Writing the flags' : left === 1 ? 'URL left to check' : 'URLs left to check',
    small: Number(p[1]) ? n(p[0]) + ' / ' + n(p[1]) + ' URLs checked · ' + Math.floor(p[0] / p[1] * 100) + '%' : '', bar: Number(p[1]) ? p[0] / p[1] : 0 };
}
function drawJobChecks() {
  var box = $('j-chk');
  if (!box || !App.jobL) return;
  var f = jobChecks(App.jobL.chk);
  box.hidden = false;
  box.innerHTML = '<p>' + (f.figure ? '<b>' + E(f.figure) + '</b> ' : '') + E(f.words) + '</p>' + (f.small ? '<p class="knote">' + E(f.small) + '</p>' : '') +
    '<div class="kbar"><i style="width:' + Math.round(f.bar * 100) + '%"></i></div>' +
    (App.jobL.chk.tree && typeof VekraGrow !== 'undefined' && VekraGrow ? VekraGrow.auditHtml({ chk: App.jobL.chk, auditOpen: App.jobL.open || {} }) : '');
}
(function wireJob() {
  if (typeof document === 'undefined') return;
  document.addEventListener('click', function (ev) {
    var t = ev.target.closest && ev.target.closest('[data-j]');
    if (!t) return;
    if (t.getAttribute('data-j') === 'close') { var j = $('job'); if (j) j.hidden = true; }
    else if (t.getAttribute('data-j') === 'open' && App.busyRun && typeof loadCrawl === 'function') loadCrawl(App.busyRun);
  });
})();

// ---- running crawls
var liveTick = null;
var liveQuiet = 0;
function resetFeed() { App.feed = { type: 'all', q: '', pg: 0, anchor: 0 }; }
function crawlOptionLive(rec, on) {
  var sel = $('crawl');
  if (!sel || rec.kind === 'resume') return;
  var o = document.createElement('option');
  o.value = '';
  o.textContent = 'Crawling now: ' + liveName(rec);
  sel.insertBefore(o, sel.firstChild);
  if (on) o.selected = true;
}
function putOnScreen(rec) {
  App.browse = false;
  showEnd(null);
  newCrawl(false);
  App.live = rec;
  App.log = rec.log;
  resetFeed();
  App.tab = 'internal'; App.filter = 'all'; App.sel = null;
  panel(null);
}
function startLive(rec, options, start) {
  options = options || {};
  var show = !!options.focus || (!App.live && !App.browse);
  App.lives.push(rec);
  var wait = new Promise(function (resolve) {
    var done = false;
    rec.ready = function () { if (!done) { done = true; resolve(rec); } };
    setTimeout(rec.ready, START_WAIT_MS);
  });
  if (show) putOnScreen(rec);
  crawlOptionLive(rec, show);
  setButtons(); drawAll();
  if (!liveTick) liveTick = setInterval(tickLive, 1000);
  redrawSections();
  var begun;
  try { begun = Promise.resolve(start(function (line) { onLine(line, rec); }, function (id) { rec.job = id; })); }
  catch (e) { begun = Promise.reject(e); }
  rec.done = begun.then(function (end) { return end; }, function (err) { return { ok: false, error: err && err.message ? err.message : String(err) }; })
    .then(function (end) { return crawlEnd(rec, end); });
  return Promise.race([wait, rec.done.then(function () { return rec; })]);
}
function activeMs(rec, now) {
  now = now === undefined ? Date.now() : now;
  return Math.max(0, (rec.paused ? rec.pauseStart : now) - rec.t0 - (rec.pausedMs || 0));
}
function hms(ms) {
  var s = Math.max(0, Math.floor(ms / 1000));
  var p = function (x) { return (x < 10 ? '0' : '') + x; };
  return p(Math.floor(s / 3600)) + ':' + p(Math.floor(s / 60) % 60) + ':' + p(s % 60);
}
function entryOf(run) {
  for (var i = 0; i < App.sites.length; i++) {
    var cs = (App.sites[i] && App.sites[i].crawls) || [];
    for (var j = 0; j < cs.length; j++) if (cs[j] && cs[j].run === run) return cs[j];
  }
  return null;
}
// The words of the end toast for a finished crawl; entry is its catalogue entry or none.
function endToast(rec, entry, others) {
  var got = entry && entry.urls !== undefined && entry.urls !== null ? Number(entry.urls) : Number(rec.fetched) || 0;
  var c = got.toLocaleString('en-US') + (got === 1 ? ' URL' : ' URLs');
  var t = hms(activeMs(rec, rec.endAt));
  var s;
  var st = entry ? entry.state : '';
  if (!entry) s = got > 0 ? 'Crawl finished: ' + c + ' in ' + t + '.' : 'Crawl stopped: no URLs fetched.';
  else if (st === 'stopped') s = 'Crawl stopped at ' + c + ' after ' + t + '.';
  else if (st === 'limit') s = 'URL limit reached at ' + c + ', after ' + t + '.';
  else if (st === 'blocked') s = (entry.host || liveName(rec)) + ' blocked the crawl.';
  else if (st === 'empty') s = 'Crawl stopped: no URLs fetched.';
  else s = 'Crawl finished: ' + c + ' in ' + t + '.';
  var tr = typeof VekraLang !== 'undefined' && VekraLang && VekraLang.tr ? VekraLang.tr(s) || s : s;
  return others ? liveName(rec) + ': ' + tr : tr;
}
function crawlFailed(rec, end) {
  setButtons(); drawAll();
  var site = liveName(rec);
  var why = end && end.error ? lastLine(end.error) : '';
  if (typeof VekraPets !== 'undefined' && VekraPets && VekraPets.event) VekraPets.event({ kind: 'failed', host: site, run: rec.run, reason: why, lines: rec.log.slice(-50) });
  if (!App.live) { var m = $('st-mode'); if (m) m.textContent = 'Stopped'; var t = $('st-text'); if (t) t.textContent = ''; }
  showEnd({ tone: 'bad', title: 'The crawl of ' + (site || 'this site') + ' stopped', text: why || 'The Log says what the crawler wrote last.',
    action: site ? { label: 'Re-Crawl ' + site + '…', fn: function () { if (typeof VekraWizard !== 'undefined' && VekraWizard && VekraWizard.open) VekraWizard.open({ host: site }); else newCrawl(true); } } : null,
    lines: rec.log.slice(), problem: rec.run || null });
}
function crawlEnd(rec, end) {
  if (!rec) return Promise.resolve(null);
  end = end || { ok: false, error: 'the crawl ended without a word' };
  rec.ended = true;
  rec.endAt = Date.now();
  if (rec.ready) rec.ready();
  var wasOn = App._liveStored() === rec;
  App.lives = App.lives.filter(function (x) { return x !== rec; });
  if (wasOn) {
    var next = App.lives[0] || null;
    App.live = next;
    if (next) App.log = next.log;
    resetFeed();
    redrawLive(true);
  }
  followTick();
  var runName = rec.run || (end.result && end.result.run) || '';
  var site = liveName(rec);
  rec.lastJob = App.lastJob = { kind: rec.kind || 'crawl', ok: !!end.ok, result: end.result, error: end.error, seconds: Math.round((rec.endAt - rec.t0) / 1000),
    lines: rec.log.slice(), live_rows: rec.rows.length, run: runName, host: site };
  if (!App.lives.length && liveTick) { clearInterval(liveTick); liveTick = null; }
  var after = function () {
    if (wasOn && ((App.live && App.section === 'overview') || (!App.live && typeof loadCrawl !== 'function'))) drawAll();
    setButtons(); drawStatus(); redrawSections();
    if (typeof engine !== 'undefined' && engine && engine.store) engine.store('companion', 'send').catch(function () { /* ignored */ });
    if (typeof VekraQueue !== 'undefined' && VekraQueue && VekraQueue.next) VekraQueue.next();
    return rec;
  };
  if (!end.ok) { crawlFailed(rec, end); return Promise.resolve(after()); }
  var openRun = App.run;
  return loadSites().then(function () {
    var entry = entryOf(runName);
    var browsing = App.browse;
    if (entry && entry.state === 'blocked' && openRun && openRun !== runName) {
      if (!App.live && !App.browse && typeof loadCrawl === 'function') loadCrawl(openRun);
      var host = entry.host || site;
      if (typeof VekraPets !== 'undefined' && VekraPets && VekraPets.event) VekraPets.event({ kind: 'blocked', host: host, run: runName, status: entry.blocked_status });
      showEnd({ tone: 'bad', title: host + ' blocked the crawl' + (entry.blocked_status ? ' (status code ' + entry.blocked_status + ')' : ''),
        text: 'It stays in the crawls of this property, tagged Blocked. Its Overview says what to try next.',
        action: { label: 'Open that crawl', fn: function () {
          if (App.live) K.toast('A crawl is running: open another when it ends');
          else if (typeof loadCrawl === 'function') loadCrawl(runName);
        } }, lines: rec.log.slice() });
    } else if (rec.later && entry) {
      if (typeof VekraSaved !== 'undefined' && VekraSaved && VekraSaved.keep) VekraSaved.keep(runName);
      if (!browsing && typeof loadCrawl === 'function') loadCrawl(runName);
      var got = entry.urls !== undefined && entry.urls !== null ? entry.urls : rec.fetched;
      showEnd({ tone: 'calm', title: site + ' is paused', nolog: true,
        text: 'Everything fetched is saved: ' + Number(got).toLocaleString('en-US') + (Number(got) === 1 ? ' URL' : ' URLs') + '. You can quit Vekra or install an update. Resume continues where it stopped, then runs the checks.',
        action: { label: 'Resume', fn: function () { resumeCrawl(runName, { focus: true }); } } });
    } else {
      var action = browsing ? { label: 'Open', fn: function () { if (typeof loadCrawl === 'function') loadCrawl(runName); } } : null;
      if (typeof K !== 'undefined') K.toast(endToast(rec, entry, App.lives.length > 0), 8000, action);
      var ix = end.result && end.result.indexnow;
      if (ix && (ix.state === 'sent' || ix.state === 'failed') && typeof K !== 'undefined') {
        setTimeout(function () {
          if (ix.state === 'sent') K.toast('IndexNow: ' + Number(ix.sent || 0).toLocaleString('en-US') + ' changed or new HTML pages sent.', 8000, null, 'good');
          else if (ix.status) K.toast('IndexNow refused the changed pages: status code ' + ix.status + '.', 8000, null, 'bad');
          else K.toast('IndexNow could not be reached: the changed pages were not sent.', 8000, null, 'bad');
        }, 8200);
      }
      if (!browsing && runName && !App.live) {
        if (typeof loadCrawl === 'function') loadCrawl(runName);
        else App.run = runName;
      }
      if (typeof VekraPets !== 'undefined' && VekraPets && VekraPets.event) VekraPets.event({ kind: entry && entry.state === 'stopped' ? 'stopped' : 'done', host: site, run: runName, urls: entry ? entry.urls : rec.fetched });
    }
    return after();
  });
}
function focusLive(rec, navigate) {
  if (!rec || rec.ended) return;
  var was = App._liveStored() === rec && !App.browse;
  App.browse = false;
  if (!was) {
    App.live = rec; App.log = rec.log;
    resetFeed();
    App.tab = 'internal'; App.sel = null;
    redrawLive(true);
    if (App.logOpen) showLog();
  }
  followButton(); setButtons();
  if (navigate && App.section !== 'overview' && typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('overview');
  else drawAll();
}
function browseAway() {
  if (!App._liveStored() || App.browse) return false;
  App.browse = true;
  resetFeed();
  App.sel = null;
  setButtons(); drawStatus(); followButton();
  return true;
}
function tickLive() {
  if (!App.lives.length) { clearInterval(liveTick); liveTick = null; return; }
  drawStatus();
  var q = quietMin(App.live);
  if (q !== liveQuiet) { liveQuiet = q; redrawLive(true); }
}

// ---- status bar and buttons
function drawStatus() {
  var mode = $('st-mode');
  if (!mode) return;
  var many = $('st-many');
  var count = App.lives.length;
  if (many) {
    many.hidden = !(count >= 2 || (count === 1 && App.browse));
    many.textContent = count >= 2 ? count + ' Crawls Running' : '1 Crawl Running';
    many.title = count >= 2 ? 'In Progress: each crawl with its progress, Pause, Stop and Open' : 'Open the running crawl';
  }
  if (typeof VekraQueue !== 'undefined' && VekraQueue && VekraQueue.memoryBanner) VekraQueue.memoryBanner();
  var fig = liveFx('liveFigures');
  var nums = document.querySelectorAll('[data-livenum]');
  for (var i = 0; i < nums.length; i++) {
    var r = App.lives[Number(nums[i].getAttribute('data-livenum'))];
    if (r && fig) { var g = fig(r); nums[i].textContent = Number(r.fetched || 0).toLocaleString('en-US') + ' / ' + g.total.toLocaleString('en-US'); }
  }
  var bar = $('st-bar'), text = $('st-text');
  var rec = App.live;
  if (!rec) {
    mode.textContent = App.busy ? App.busyTitle || '' : anyCrawl() ? '' : 'Idle';
    if (bar) { bar.hidden = true; bar.style.width = '0'; }
    if (text && !App.busy) { text.textContent = ''; text.title = ''; }
    return;
  }
  var status = liveFx('liveStatus');
  var s = status ? status(rec) : { word: typeof K !== 'undefined' ? K.liveState(rec) : 'In Progress', width: 0, text: '', tip: '' };
  mode.textContent = s.word;
  if (bar) { bar.hidden = false; bar.style.width = Math.round(s.width) + 'px'; bar.style.setProperty('--w', s.width + '%'); }
  if (text && text.textContent !== s.text) { text.textContent = s.text; text.title = s.tip || s.text; }
  var box = liveFx('liveFiguresDraw');
  if (box) box(rec);
}
function setButtons() {
  var rec = App.live;
  var start = $('b-start');
  if (start) {
    start.disabled = busyBlocks();
    var queue = App.lives.length > 0 && typeof VekraQueue !== 'undefined' && VekraQueue && VekraQueue.freeSlots && VekraQueue.freeSlots() <= 0;
    start.textContent = queue ? ' Add to queue' : ' Start crawl';
    start.title = queue ? 'Add to the queue: it starts when the running crawl ends' : 'Start Crawl';
  }
  var pause = $('b-pause'), stop = $('b-stop'), ctl = $('runctl');
  if (ctl) ctl.hidden = !rec;
  if (pause) {
    var canPause = !!rec && rec.phase === 'Crawling' && !rec.stopping && pauseTaken();
    pause.hidden = !rec || !pauseTaken();
    pause.disabled = !canPause;
    pause.textContent = rec && rec.paused ? 'Resume' : 'Pause';
    pause.title = !rec ? 'Pause' : rec.phase !== 'Crawling' || rec.stopping ? (rec.stopping ? 'Stopping: finishing open requests' : rec.phase + ': Pause is available while URLs are fetched')
      : rec.paused ? 'Resume: requests start again where they paused'
      : 'Pause: no more requests until Resume, nothing is lost. Quitting the app stops the crawl; Resume continues it then too';
  }
  if (stop) {
    stop.hidden = !rec;
    stop.disabled = !rec;
    stop.title = !rec ? 'Stop' : rec.stopping ? 'Stop again: skip the checks and keep what was fetched'
      : 'Stop: choose what happens next (move on to the XML Sitemaps, run the checks, or delete the crawl)';
  }
  function gate(id, live, busy, none) {
    var b = $(id);
    if (!b) return;
    var why = live && rec ? 'Available when the crawl ends' : busy && App.busy ? 'Available when the current job ends' : none ? 'Open a crawl first' : '';
    b.disabled = !!why;
    if (why) b.title = why; else b.removeAttribute('title');
  }
  gate('b-import', true, true, false);
  var pub = $('b-publish');
  if (pub) pub.disabled = !App.sites.length;
  gate('b-export', true, true, !App.run);
  var said = $('u-said');
  if (said && rec) { said.textContent = ''; said.hidden = true; }
  var rc = $('b-recrawl');
  if (rc) rc.disabled = busyBlocks() && !rec;
  followButton();
}
// Whether the shell takes pause and resume for jobs: the injected object lists
// the signal actions it carries out; an older shell that lists none takes them
// except on Windows.
function shellPlatform() {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (shell && typeof shell.platform === 'string') return shell.platform;
  return typeof VekraOS !== 'undefined' ? VekraOS : 'mac';
}
function signalTaken(action) {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (shell && Array.isArray(shell.signals)) return shell.signals.indexOf(action) >= 0;
  return shellPlatform() !== 'windows' || action === 'stop' || action === 'later';
}
function pauseTaken() { return signalTaken('pause') && signalTaken('resume'); }

// ---- the quit flow
function quitSites() { return App.lives.map(liveName).filter(Boolean); }
function andList(list) { return list.length <= 1 ? list.join('') : list.slice(0, -1).join(', ') + ' and ' + list[list.length - 1]; }
// The texts and buttons of the quit question for the shell's payload.
function quitAsk(p) {
  p = p || {};
  var sites = quitSites();
  var paras = [];
  if (p.jobs) {
    if (sites.length > 1) paras.push('The crawls of ' + andList(sites) + ' are running. Vekra saves them before it quits: each ends the URLs it is fetching and writes everything it fetched. Resume continues them.');
    else if (sites.length === 1) paras.push('The crawl of ' + sites[0] + ' is running. Vekra saves it before it quits: it ends the URLs it is fetching and writes everything it fetched. Resume continues it.');
    else paras.push('Vekra is working. It finishes safely before it quits.');
  }
  var bg = Array.isArray(p.background) ? p.background : [];
  bg.forEach(function (j) {
    var host = String(j.host || '').replace(/^www\./, '');
    var tail = ' It goes on after Vekra quits, unless you stop it here. Stop it before you install an update: the update replaces the files it runs on.';
    if (j.scheduled) paras.push('A scheduled crawl of ' + host + ' is running in the background.' + tail);
    else if (j.kind === 'recheck') paras.push('The checks of ' + host + ' are running again in the background, started outside this window (by an AI assistant or from the command line). They go on after Vekra quits, unless you stop them here. Stop them before you install an update: the update replaces the files they run on.');
    else if (j.kind === 'crawl' || j.kind === 'resume') paras.push('A crawl of ' + host + ', started outside this window (by an AI assistant or from the command line), is running in the background.' + tail);
    else paras.push('Vekra is working on ' + host + ' in the background, started outside this window (by an AI assistant or from the command line).' + tail);
  });
  var keep = bg.length ? (bg.length === 1 ? 'Quit, keep it running' : 'Quit, keep them running') : '';
  var main = !bg.length ? 'Save and quit' : bg.length === 1 && !p.jobs ? 'Stop it and quit' : 'Stop all and quit';
  return { title: 'Quit Vekra?', paras: paras, keep: keep, main: main };
}
function quitDialog(p) {
  if (typeof K === 'undefined' || typeof engine === 'undefined') return;
  var q = quitAsk(p);
  var answered = false;
  var dlg = K.dialog({
    title: q.title,
    body: q.paras.map(function (t) { return '<p>' + E(t) + '</p>'; }).join(''),
    actions: '<button type="button" class="btn" data-q="cancel">Cancel</button>' + (q.keep ? '<button type="button" class="btn" data-q="keep">' + E(q.keep) + '</button>' : '') +
      '<button type="button" class="btn go" data-q="all">' + E(q.main) + '</button>',
    onclose: function () { if (!answered) engine.quitCancel().catch(function () { /* ignored */ }); },
  });
  dlg.el.addEventListener('click', function (ev) {
    var b = ev.target.closest && ev.target.closest('[data-q]');
    if (!b) return;
    var what = b.getAttribute('data-q');
    if (what !== 'cancel') { answered = true; engine.quitNow(what === 'all').catch(function () { /* ignored */ }); }
    dlg.close();
  });
}
function drawQuitting() {
  var q = App.quitting;
  if (!q || typeof K === 'undefined') return;
  var sites = quitSites();
  var text = sites.length > 1 ? 'The crawls of ' + andList(sites) + ' end the URLs they are fetching now and write everything they fetched. Vekra quits by itself when they are saved. Resume continues them next time.'
    : sites.length === 1 ? 'The crawl of ' + sites[0] + ' ends the URLs it is fetching now and writes everything it fetched. Vekra quits by itself when it is saved. Resume continues the crawl next time.'
    : 'Vekra finishes what it is doing, then quits by itself.';
  var rec = App.lives.filter(function (r) { return !r.save || r.save.step !== 'done'; })[0] || App.live;
  var sv = (rec && rec.save) || null;
  var steps = ['html', 'check', 'ledger', 'compact'];
  var at = sv ? steps.indexOf(sv.step) : -1;
  var done = sv && sv.step === 'done';
  var list = steps.map(function (s, i) {
    var mark = done || (at >= 0 && i < at) ? '✓' : i === at ? '…' : String(i + 1);
    return '<li class="' + (done || (at >= 0 && i < at) ? 'done' : i === at ? 'run' : '') + '"><b>' + mark + '</b> ' + E(LIVE_SAVE_WORDS[s]) + '</li>';
  }).join('');
  var bar = sv && sv.of ? '<div class="kbar"><i style="width:' + (done ? 100 : Math.round(sv.done / sv.of * 100)) + '%"></i></div>' : '<div class="kbar busy"><i></i></div>';
  var body = '<p>' + E(text) + '</p><ol class="savesteps">' + list + '</ol>' +
    (sv ? '<p>' + E(LIVE_SAVE_WORDS[sv.step] || '') + (sv.of ? ' ' + E(sv.done + ' / ' + sv.of) : '') + '</p>' : '') + bar +
    '<p class="kbusy">Saving… <span>' + E(hms(q.secs * 1000)) + '</span></p>' +
    (q.secs >= 15 ? '<p>Close Now quits Vekra at once: the crawl finishes saving on its own, and shows as Saving until it is done.</p>' : '');
  var actions = q.secs >= 15 ? '<button type="button" class="btn" data-q="now">Close Now</button>' : '';
  if (!q.dlg) {
    q.dlg = K.dialog({ title: 'Saving Before Vekra Quits', body: '', actions: '' });
    q.dlg.el.id = 'quitting';
    q.dlg.el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-q="now"]');
      if (!b) return;
      b.disabled = true; q.closing = true;
      engine.quitCloseNow().catch(function () { /* ignored */ });
    });
  }
  q.dlg.el.querySelector('.kdlg-b').innerHTML = body;
  var a = q.dlg.el.querySelector('.kdlg-a');
  if (!q.closing) a.innerHTML = actions;
}
function quitting(secs) {
  if (!App.quitting) {
    App.quitting = { secs: 0 };
    App.lives.forEach(function (r) { if (r.run && typeof VekraSaved !== 'undefined' && VekraSaved && VekraSaved.keep) VekraSaved.keep(r.run); });
  }
  App.quitting.secs = Number(secs) || 0;
  drawQuitting();
}
(function listenQuit() {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (!shell || !shell.listen) return;
  shell.listen('vekra-quit-ask', function (ev) { quitDialog(ev && ev.payload); });
  shell.listen('vekra-quitting', function (ev) { quitting(ev && ev.payload); });
})();

// ---- the start row
var START_SPEEDS = [0.5, 1, 1.5, 2, 2.5, 3];
var START_SAMPLES = [1, 2, 3, 5, 10, 15, 20, 25, 50, 100];
function startRowHtml() {
  return '<div class="srow">' +
    '<select id="u-scheme" aria-label="Scheme"><option value="https://">https://</option><option value="http://">http://</option></select>' +
    '<select id="u-sub" aria-label="Subdomain"><option value="www.">www.</option><option value="">no www</option><option value="other">subdomain</option></select>' +
    '<input id="u-subname" type="text" placeholder="blog" hidden spellcheck="false" aria-label="Subdomain">' +
    '<input id="url" type="text" placeholder="example.com" spellcheck="false" autocomplete="off" aria-label="Site">' +
    '<span id="u-said" class="u-said"></span>' +
    '<button type="button" class="btn go" id="b-start" title="Start Crawl"> Start crawl</button></div>' +
    '<div class="srow">' +
    '<span class="kseg" role="group" aria-label="Scope">' + [['all', 'Whole website'], ['sections', 'Sections'], ['sample', 'Sample']].map(function (k) {
      return '<button type="button" data-scope="' + k[0] + '"' + (App.scopeKind === k[0] ? ' class="on"' : '') + '>' + E(k[1]) + '</button>';
    }).join('') + '</span>' +
    '<input id="sections" type="text" placeholder="/blog/, /products/"' + (App.scopeKind === 'sections' ? '' : ' hidden') + ' aria-label="Folders">' +
    '<select id="scope" aria-label="Sample size"' + (App.scopeKind === 'sample' ? '' : ' hidden') + '>' + START_SAMPLES.map(function (v) {
      return '<option value="' + v + '"' + (v === 5 ? ' selected' : '') + '>' + v + ' of each page group</option>';
    }).join('') + '</select>' +
    '<label for="rps">Speed</label><select id="rps" title="URL/s, 3 maximum">' + START_SPEEDS.map(function (v) {
      return '<option value="' + v + '"' + (v === 3 ? ' selected' : '') + '>' + v + '</option>';
    }).join('') + '</select><span>a second</span>' +
    '<input id="max" type="number" hidden aria-label="URL limit"></div>';
}
function val(id) { var el = $(id); return el ? String(el.value) : ''; }
// Takes scheme and www out of the typed address into their own choices.
function absorbAddress() {
  var u = $('url'), sch = $('u-scheme'), sub = $('u-sub');
  if (!u) return;
  var t = u.value.trim();
  var m = /^(https?:\/\/)/i.exec(t);
  if (m) {
    if (sch) sch.value = m[1].toLowerCase();
    t = t.slice(m[1].length);
    if (!/^www\./i.test(t) && sub && sub.value !== 'other') sub.value = '';
  }
  if (/^www\./i.test(t)) { if (sub) sub.value = 'www.'; t = t.slice(4); }
  if (/^[^\/?#]+\/$/.test(t)) t = t.slice(0, -1);
  if (t !== u.value) u.value = t;
  var sn = $('u-subname');
  if (sn && sub) sn.hidden = sub.value !== 'other';
}
function startHost() {
  var sub = val('u-sub');
  var field = val('url').trim();
  var host = field.split('/')[0];
  var pre = sub === 'other' ? val('u-subname').trim().replace(/\.+$/, '') + '.' : sub;
  if (sub === 'other' && pre === '.') pre = '';
  return pre + host;
}
function startPath() { var f = val('url').trim(); var i = f.indexOf('/'); return i >= 0 ? f.slice(i) : '/'; }
function startUrl() { absorbAddress(); return (val('u-scheme') || 'https://') + startHost() + startPath(); }
// Folders from the folders field: split at spaces and commas, each with a leading and, unless a file, a trailing slash.
function startFolders(text) {
  return String(text || '').split(/[\s,]+/).filter(Boolean).map(function (f) {
    if (f.charAt(0) !== '/') f = '/' + f;
    if (!/\.[A-Za-z0-9]{2,5}$/.test(f) && f.slice(-1) !== '/') f += '/';
    return f;
  });
}
function startSpeed(v, own) {
  var x = Number(v);
  if (v === '' || v === null || v === undefined || !isFinite(x) || x === 0) x = 3;
  return Math.min(Math.max(x, 0.1), own ? 50 : 3);
}
var START_URL_RE = /^https?:\/\/(localhost|\[[0-9a-fA-F:.]+\]|\d{1,3}(?:\.\d{1,3}){3}|(?:[A-Za-z0-9_-]+\.)+[A-Za-z0-9-]*[A-Za-z0-9]{2,})(:\d+)?\//;
function startUrlOk(u) {
  var m = START_URL_RE.exec(String(u));
  if (!m) return false;
  if (/^(localhost|\[|\d)/.test(m[1])) return true;
  return /[A-Za-z0-9]{2,}$/.test(m[1].split('.').pop());
}
function fieldMessage(id, text) {
  var el = $(id);
  if (!el) return;
  if (el.setCustomValidity) { el.setCustomValidity(text); if (el.reportValidity) el.reportValidity(); }
  el.focus();
}
var probeAt = null, probeHost = '';
function probeSoon() { clearTimeout(probeAt); probeAt = setTimeout(probe, 700); }
function probe() {
  absorbAddress();
  var sub = val('u-sub');
  var host = (sub === 'other' ? val('u-subname').trim().replace(/\.+$/, '') + '.' : '') + val('url').trim().split('/')[0];
  host = host.toLowerCase().replace(/^www\./, '');
  if (!/^(?:[a-z0-9_-]+\.)+[a-z]{2,}$/.test(host) || host === probeHost || typeof engine === 'undefined') { drawSaid(); return; }
  probeHost = host;
  var said = $('u-said');
  if (said) { said.textContent = 'asking…'; said.className = 'u-said'; }
  engine.variants(host).then(function (ans) {
    if (host !== probeHost) return;
    App.variants = ans;
    if (ans && ans.pick && val('u-sub') !== 'other') {
      var pu = String(ans.pick.url || ans.pick);
      var pm = /^(https?:\/\/)(www\.)?/.exec(pu);
      if (pm) { $('u-scheme').value = pm[1]; $('u-sub').value = pm[2] ? 'www.' : ''; }
    }
    drawSaid();
  }, function () {
    if (host !== probeHost) return;
    App.variants = null;
    if (said) { said.textContent = 'no answer'; said.className = 'u-said bad'; }
  });
}
function drawSaid() {
  var said = $('u-said');
  if (!said) return;
  said.hidden = !!App.live;
  var vs = (App.variants && App.variants.variants) || [];
  var want = (val('u-scheme') || 'https://') + startHost() + '/';
  var v = null;
  for (var i = 0; i < vs.length; i++) if (vs[i] && vs[i].url === want) v = vs[i];
  if (!v) { said.textContent = ''; said.title = ''; return; }
  var st = Number(v.status);
  var text = !v.status ? 'no answer' : st === 200 ? '200' : v.location ? st + ' to ' + sayTarget(v.location, vs) : String(st);
  said.textContent = text;
  said.className = 'u-said ' + (!v.status ? 'bad' : st === 200 ? 'good' : st < 400 ? 'redir' : 'bad');
  said.title = (v.error || (v.location ? 'redirects to ' + v.location : 'answers ' + v.status)) + (v.ms !== undefined ? ', ' + v.ms + ' ms' : '');
}
function sayTarget(loc, vs) {
  for (var i = 0; i < vs.length; i++) if (vs[i] && vs[i].url === loc) { var m = /^(https?:\/\/(?:www\.)?)/.exec(loc); return m ? m[1] : loc; }
  return String(loc).replace(/\/$/, '');
}
function setScope(kind) {
  App.scopeKind = kind;
  var row = $('startrow');
  if (!row) return;
  var bs = row.querySelectorAll('[data-scope]');
  for (var i = 0; i < bs.length; i++) bs[i].classList.toggle('on', bs[i].getAttribute('data-scope') === kind);
  var sec = $('sections'), sc = $('scope');
  if (sec) sec.hidden = kind !== 'sections';
  if (sc) sc.hidden = kind !== 'sample';
  if (kind === 'sections' && sec && !sec.value.trim()) { var p = startPath(); if (p !== '/') sec.value = p; }
}
function drawStartRow() {
  var row = $('startrow');
  if (!row || $('url')) return;
  row.innerHTML = startRowHtml();
  var u = $('url');
  u.addEventListener('input', function () { if (u.setCustomValidity) u.setCustomValidity(''); probeSoon(); });
  u.addEventListener('change', probe);
  u.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { var b = $('b-start'); if (b && !b.disabled) b.click(); } });
  $('u-subname').addEventListener('change', probe);
  $('u-sub').addEventListener('change', function () { probeHost = ''; absorbAddress(); if (val('u-sub') === 'other') $('u-subname').focus(); probe(); });
  $('u-scheme').addEventListener('change', drawSaid);
  $('sections').addEventListener('input', function () { this.setCustomValidity && this.setCustomValidity(''); });
  row.addEventListener('click', function (ev) {
    var s = ev.target.closest && ev.target.closest('[data-scope]');
    if (s) setScope(s.getAttribute('data-scope'));
  });
  $('b-start').addEventListener('click', function () {
    if (typeof VekraQueue !== 'undefined' && VekraQueue && VekraQueue.startForm) VekraQueue.startForm();
    else startCrawl();
  });
  if (typeof VekraAccess !== 'undefined' && VekraAccess && VekraAccess.startRow) VekraAccess.startRow();
  setButtons();
}
function newCrawl(open) {
  var nm = $('nm');
  if (!nm) return;
  if (open === false) { nm.classList.remove('on'); return; }
  drawStartRow();
  nm.classList.add('on');
  var u = $('url');
  if (u) { u.value = ''; var s = $('u-said'); if (s) s.textContent = ''; u.focus(); }
}

// The first-run state: no site in the catalogue yet.
function firstRun() {
  return estate('No Crawls Yet', 'Crawl a site, or import a crawl from Screaming Frog, Sitebulb or SiteOne. The crawl and everything in it stay on this computer.',
    '<button type="button" class="btn go" data-first="new">New Crawl…</button>' +
    ' <button type="button" class="btn" data-first="import">Import a Crawl…</button>');
}

// ---- starting, resuming and re-checking crawls
function startCrawl(options) {
  if (busyBlocks()) return Promise.resolve(null);
  var o = { focus: true };
  for (var k in options || {}) o[k] = options[k];
  return launchCrawl(o);
}
function settingOf(name, def) {
  if (typeof VekraSettings !== 'undefined' && VekraSettings && VekraSettings.crawlDefault) {
    var v = VekraSettings.crawlDefault(name);
    if (v !== undefined && v !== null) return v;
  }
  return def;
}
function agentName(key) {
  if (typeof VekraAccess !== 'undefined' && VekraAccess && VekraAccess.agentName) return VekraAccess.agentName(key);
  return 'VekraBot';
}
function connectionsHeld(host) {
  if (typeof VekraConnections === 'undefined' || !VekraConnections || !VekraConnections.gate) return false;
  return !VekraConnections.gate(host);
}
// The crawl options of a start, from the wizard's pending choices or the start row.
function launchOptions(options) {
  options = options || {};
  var wz = typeof VekraWizard !== 'undefined' && VekraWizard && VekraWizard.opts ? VekraWizard.opts : null;
  if (wz && typeof VekraWizard !== 'undefined') VekraWizard.opts = null;
  var scope = (wz && wz.scope) || {};
  var url = (wz && wz.url) || startUrl();
  var kind = App.scopeKind || 'all';
  var o = {
    url: url,
    rps: startSpeed(wz && wz.rps !== undefined ? wz.rps : val('rps'), !!scope.ownSite),
    max: Math.max(0, Math.floor(Number(wz && wz.max !== undefined ? wz.max : val('max')) || 0)),
    sample: options.sample !== undefined ? Number(options.sample) : wz && wz.sample !== undefined ? Number(wz.sample) : kind === 'sample' ? Number(val('scope')) || 5 : 0,
    sections: wz && wz.sections ? wz.sections : kind === 'sections' ? startFolders(val('sections')) : [],
    folders: kind === 'sections' && !wz,
  };
  o.render = wz && wz.render !== undefined ? wz.render : settingOf('render', 'off');
  o.lighthouse = wz && wz.lighthouse !== undefined ? !!wz.lighthouse : !!settingOf('lighthouse', true);
  o.external = wz && wz.external !== undefined ? !!wz.external : !!settingOf('external', false);
  if (wz) {
    ['agent', 'ua', 'chrome', 'fromSitemaps', 'seeds', 'seedsTitle', 'onlyList', 'listTitle', 'log', 'skipGroups', 'aiReview'].forEach(function (k) { o[k] = wz[k]; });
    o.ua = wz.ua || '';
    o.dataforseo = Number(wz.dataforseo) || 0;
    o.scope = scope;
  } else {
    var acc = typeof VekraAccess !== 'undefined' && VekraAccess && VekraAccess.crawlArgs ? VekraAccess.crawlArgs() : { agent: 'vekrabot', ua: '', chrome: false };
    o.agent = acc.agent; o.ua = acc.ua || ''; o.chrome = !!acc.chrome;
    o.dataforseo = 0;
  }
  o.syncJira = typeof VekraSettings !== 'undefined' && VekraSettings && VekraSettings.jiraAuto ? !!VekraSettings.jiraAuto() : false;
  return o;
}
function launchCrawl(options) {
  options = options || {};
  var o = launchOptions(options);
  if (!startUrlOk(o.url)) { fieldMessage('url', 'Type the site\'s name, for example example.com'); return Promise.resolve(null); }
  if (o.folders && !o.sections.length) { fieldMessage('sections', 'Type one folder at least, for example /blog/'); return Promise.resolve(null); }
  var site = siteKey(o.url);
  if (liveOf(site)) {
    if (typeof K !== 'undefined') K.toast(site + ' is crawling now: Vekra never crawls one site twice at once.', 7000, { label: 'In Progress', fn: function () { if (typeof VekraShell !== 'undefined' && VekraShell) VekraShell.go('progress'); } });
    return Promise.resolve(null);
  }
  if (connectionsHeld(site)) {
    App.gateHeld = true;
    if (App.audit && App.audit.host === site) App.audit = null;
    return Promise.resolve(null);
  }
  var rec = newLive({ url: o.url, kind: 'crawl', max: o.max, sample: o.sample, sections: o.sections, asked: o.rps, list: !!o.onlyList,
    render: !!o.render && o.render !== 'off', agent: agentName(o.agent) });
  return startLive(rec, options, function (lines, onId) { return engine.crawl(o, lines, onId); });
}
function newQueueId() { return Date.now().toString(36) + Math.random().toString(36).slice(2, 6).padEnd(4, '0'); }
function resumeCrawl(runName, options) {
  options = options || {};
  if (busyBlocks()) return Promise.resolve(false);
  if (typeof VekraSaved !== 'undefined' && VekraSaved && VekraSaved.drop) VekraSaved.drop(runName);
  var entry = entryOf(runName) || {};
  var host = entry.host || runHost(runName);
  var url = entry.start || 'https://' + host + '/';
  for (var i = 0; i < App.lives.length; i++) {
    if (App.lives[i].run === runName && !App.lives[i].ended) { focusLive(App.lives[i], true); return Promise.resolve(true); }
  }
  var changes = options.changes || null;
  if (typeof K !== 'undefined' && K.pastLimit && K.pastLimit(entry) && !(changes && changes.max !== undefined)) {
    if (typeof VekraResumeOpts !== 'undefined' && VekraResumeOpts) VekraResumeOpts.open(runName, { limit: true });
    return Promise.resolve(false);
  }
  if (!options.queued && typeof VekraQueue !== 'undefined' && VekraQueue && VekraQueue.add) {
    var q = { id: newQueueId(), host: String(host || '').replace(/^www\./, ''), at: Date.now(), resume: runName };
    if (options.rps !== undefined || options.agent || changes) q.ropts = { rps: options.rps, agent: options.agent, changes: changes };
    return Promise.resolve(VekraQueue.add(q, { focus: options.focus !== false }));
  }
  if (connectionsHeld(siteKey(host))) { App.gateHeld = true; return Promise.resolve(false); }
  var mem = (typeof K !== 'undefined' && K.lsJSON ? K.lsJSON('vekra-crawlopts:' + String(host || '').replace(/^www\./, ''), null) : null) || {};
  var asked = Number(mem.rps) || 3;
  var rec = newLive({ url: url, kind: 'resume', run: runName, urls: entry.urls, max: mem.max, sample: mem.sample, sections: mem.sections, asked: asked,
    agent: agentName(options.agent || entry.agent) });
  var extra = [];
  if (options.rps !== undefined && options.rps !== null && options.rps !== '') extra.push('--rps', String(options.rps));
  if (options.agent) extra.push('--agent', String(options.agent));
  if (changes && Object.keys(changes).length) extra.push('--changes', JSON.stringify(changes));
  var show = options.focus === true || (!App.live && !App.browse);
  if (show) App.run = runName;
  setTimeout(followTick, 8000);
  startLive(rec, { focus: show }, function (lines, onId) { return engine.resumeCrawl(runName, lines, onId, extra); });
  if (show && typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('overview');
  return Promise.resolve(true);
}
function recheckCrawl(runName) {
  if (App.busy) { if (typeof K !== 'undefined') K.toast('Available when the current job ends'); return Promise.resolve(null); }
  var entry = entryOf(runName) || {};
  if (entry.state === 'running' || liveOf(entry.host || runHost(runName))) { if (typeof K !== 'undefined') K.toast('The crawl is running: stop it first'); return Promise.resolve(null); }
  if (App.run !== runName || !App.data) { browseAway(); if (typeof loadCrawl === 'function') loadCrawl(runName); }
  if (typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('overview');
  return run('recheck', 'Running the checks on this crawl', function (lines) { return engine.recheck(runName, lines); });
}

// ---- Import a Crawl and Publish
var IMPORT_TOOLS = [
  ['screamingfrog', 'Screaming Frog', 'The Internal tab with the All filter, exported as CSV (internal_all.csv).', ['csv', 'xlsx']],
  ['sitebulb', 'Sitebulb', 'URL export, CSV (urlresource.csv).', ['csv']],
  ['siteone', 'SiteOne Crawler', 'JSON results.', ['json']],
  ['ahrefs', 'Ahrefs Site Audit', 'Site Audit, Page explorer, exported as CSV.'], ['beamusup', 'Beam Us Up', 'Filter All, then copy the table and save it as a .txt file.'],
  ['botify', 'Botify', 'SiteCrawler, URL Explorer, Export to CSV.'], ['contentking', 'Conductor Website Monitoring', 'Website, Pages, Export to CSV or Excel.'],
  ['greenflare', 'Greenflare', 'View, All Crawl Data, then File, Export View.'], ['jetoctopus', 'JetOctopus', 'Data Tables, Pages, exported as CSV or Excel.'],
  ['lumar', 'Lumar', 'The All Pages report, downloaded as CSV.'], ['moz', 'Moz Pro Site Crawl', 'Site Crawl, All Crawled Pages, Export CSV.'],
  ['netpeak', 'Netpeak Spider', 'All results, Export, as XLSX or CSV.'], ['oncrawl', 'Oncrawl', 'Data Explorer, Pages, Export data as CSV.'],
  ['seranking', 'SE Ranking Website Audit', 'Website Audit, Crawled pages, exported as CSV.'], ['semrush', 'Semrush Site Audit', 'Site Audit, Export, Crawled Pages, as CSV or XLSX.'],
  ['macroscope', 'SEO Macroscope', 'Reports, Overview Report, CSV Report.'], ['visualseo', 'Visual SEO Studio', 'Tabular View, Export to CSV or Excel.'],
  ['websiteauditor', 'WebSite Auditor', 'Site Structure, Pages, Quick CSV Export.'], ['xenu', 'Xenu\'s Link Sleuth', 'File, Export to TAB separated file.'],
  ['csv', 'Any Other Tool', 'CSV, TSV or Excel with a URL column and a status code column.'],
];
var IMPORT_FIELDS = [['url', 'URL'], ['status', 'Status Code'], ['ctype', 'Content Type'], ['title', 'Title'], ['description', 'Meta Description'], ['h1', 'H1'],
  ['canonical', 'Canonical'], ['robots', 'Meta Robots'], ['indexability', 'Indexability'], ['inlinks', 'Inlinks'], ['depth', 'Crawl Depth'], ['size', 'Size'], ['redirect_to', 'Redirect Target']];
function importTool(key) { for (var i = 0; i < IMPORT_TOOLS.length; i++) if (IMPORT_TOOLS[i][0] === key) return IMPORT_TOOLS[i]; return IMPORT_TOOLS[0]; }
function importMapped(key) { return !importTool(key)[3]; }
function importExts(key) { return importTool(key)[3] || ['csv', 'tsv', 'txt', 'xlsx']; }
// What blocks an import, or '' when it can start.
function importBlock(st) {
  if (!st.file) return 'Choose the export file.';
  if (!importMapped(st.tool)) return '';
  var p = st.preview || {};
  if (p.error) return 'Choose a file Vekra can read';
  if (st.tool === 'csv' && (p.header === null || p.header === undefined)) return 'Say whether the first row contains headers first';
  var map = importMap(st);
  if (!Number(p.urls)) return 'Choose the column that holds the URLs';
  if (!map.status) return 'Choose the column with the status codes: without them every URL would read as failed';
  return '';
}
function importMap(st) {
  var p = st.preview || {};
  var m = {};
  // The user's column choices once made (an answer to the header question alone chooses none), else the preview's match.
  var chosen = st.map && IMPORT_FIELDS.some(function (f) { return Object.prototype.hasOwnProperty.call(st.map, f[0]); });
  var src = (chosen ? st.map : p.match) || {};
  IMPORT_FIELDS.forEach(function (f) { m[f[0]] = src[f[0]] || ''; });
  m._header = p.header !== false;
  if (st.tool !== 'csv') m._preset = st.tool;
  return m;
}
var importState = null;
function importPanel() {
  if (typeof K === 'undefined') return;
  var back = App.importBack || null;
  App.importBack = null;
  importState = importState && importState.open ? importState : { tool: 'screamingfrog', file: '', inlinks: '', date: '', grade: true, map: null, preview: null, name: '' };
  importState.open = true;
  importState.back = back;
  drawImport();
}
function drawImport() {
  var st = importState;
  var t = importTool(st.tool);
  var mapped = importMapped(st.tool);
  var block = importBlock(st);
  var p = st.preview || {};
  var mapHtml = '';
  if (mapped && st.file && st.preview) {
    var csv = st.tool === 'csv';
    var unsure = p.header === null || p.header === undefined;
    if (p.error) mapHtml = '<p class="kerr">' + E(p.error) + '</p>';
    else if (csv && unsure) mapHtml = importHeaderQuestion(st, p);
    else {
      mapHtml = (csv ? importHeaderQuestion(st, p) : '') + (p.tool ? '<p>Export recognized: <b>' + E(p.tool) + '</b></p>' : '') +
        (p.note ? '<p class="kerr">' + E(p.note) + '</p>' : '') + '<p>' + E(Number(p.urls) ? n(p.urls) + (Number(p.urls) === 1 ? ' URL of ' : ' URLs of ') + (p.site || 'one site') + ' in ' + n(p.rows) + (Number(p.rows) === 1 ? ' row' : ' rows') : 'No URL found: choose the column that holds them') + '</p>' +
        IMPORT_FIELDS.map(function (f) {
          var cur = importMap(st)[f[0]];
          return '<label class="imf">' + E(f[1]) + ' <select data-imf="' + f[0] + '"><option value="">None</option>' + (p.headers || []).map(function (hd) { return '<option' + (hd === cur ? ' selected' : '') + '>' + E(hd) + '</option>'; }).join('') + '</select></label>';
        }).join('') +
        (csv ? '<p><label for="im-name">Source Tool Name</label> <input id="im-name" type="text" placeholder="Ahrefs, Semrush, Lumar…" value="' + E(importToolName(st)) + '"> <span class="knote">Shown with the crawl.</span></p>' : '');
    }
  }
  panel('<div class="khead">' + (st.back ? '<button type="button" class="btn kback" data-im="back">' + E(st.back.label) + '</button>' : '') + '<h2>Import a Crawl</h2></div>' +
    '<p>A crawl made by another tool, read from its own export. Stored without HTML. <a href="' + E((K.SITE || '') + '/help/import#' + (st.tool === 'csv' ? 'other' : st.tool)) + '" data-doc="' + E((K.SITE || '') + '/help/import#' + (st.tool === 'csv' ? 'other' : st.tool)) + '">How to Export From Your Crawler</a></p>' +
    '<p><label for="im-tool">Source Tool</label> <select id="im-tool">' + IMPORT_TOOLS.map(function (x) { return '<option value="' + x[0] + '"' + (x[0] === st.tool ? ' selected' : '') + '>' + E(x[1]) + '</option>'; }).join('') + '</select> <span class="knote">' + E(t[2]) + '</span></p>' +
    '<p><label for="im-file">Export File</label> <input id="im-file" type="text" value="' + E(st.file) + '"> <button type="button" class="btn" data-im="pick">' + (st.file ? 'Change…' : 'Choose…') + '</button></p>' +
    '<div id="im-map">' + mapHtml + '</div>' +
    (st.tool === 'screamingfrog' ? '<p><label for="im-inl">All Inlinks CSV</label> <input id="im-inl" type="text" value="' + E(st.inlinks) + '"> <button type="button" class="btn" data-im="inl">Choose…</button> <span class="knote">Optional. Without it, the link checks are not run.</span></p>' : '') +
    '<p><label for="im-date">Export Date</label> <input id="im-date" type="date" value="' + E(st.date) + '"> <span class="knote">' + E(st.date ? 'Chosen: ' + st.date : 'No date chosen: the export\'s own date is used') + '</span></p>' +
    '<p><label><input id="im-grade" type="checkbox"' + (st.grade ? ' checked' : '') + '> Verify Against the Live Site</label> <span class="knote">Re-fetches a sample of 50 URLs at 2 URL/s.</span></p>' +
    '<p class="kerr" id="im-err" role="alert"></p><div class="kdlg-a"><button type="button" class="btn" id="p-cancel">Cancel</button><button type="button" class="btn go" data-im="go"' +
    (block && block !== 'Choose the export file.' ? ' disabled title="' + E(block) + '"' : '') + '>Import</button></div>');
  var pn = $('panel');
  pn.onchange = function (ev) {
    var el = ev.target;
    if (el.id === 'im-tool') { st.tool = el.value; st.map = null; st.preview = null; importPreview(); }
    else if (el.id === 'im-file') { st.file = el.value.trim(); st.map = null; st.preview = null; importPreview(); }
    else if (el.id === 'im-inl') st.inlinks = el.value.trim();
    else if (el.id === 'im-date') { st.date = el.value; drawImport(); }
    else if (el.id === 'im-grade') st.grade = el.checked;
    else if (el.id === 'im-name') st.name = el.value;
    else if (el.hasAttribute('data-imf')) {
      var m = {};
      pn.querySelectorAll('[data-imf]').forEach(function (s) { m[s.getAttribute('data-imf')] = s.value; });
      m._header = (st.preview || {}).header !== false;
      var nm = $('im-name');
      if (nm) st.name = nm.value;
      st.map = m; importPreview();
    }
  };
  pn.onclick = function (ev) {
    var b = ev.target.closest && ev.target.closest('[data-im]');
    if (!b) return;
    var what = b.getAttribute('data-im');
    if (what === 'back') { var bk = st.back; st.open = false; panel(null); if (bk && bk.go) bk.go(); }
    else if (what === 'pick' || what === 'inl') {
      var title = what === 'pick' ? 'The ' + t[1] + ' export' : 'The All Inlinks CSV';
      engine.pickFile(title, what === 'pick' ? importExts(st.tool) : ['csv']).then(function (path) {
        if (!path) return;
        if (what === 'pick') { st.file = path; st.map = null; st.preview = null; importPreview(); } else { st.inlinks = path; drawImport(); }
      }, function () { /* no dialog */ });
    } else if (what === 'go') importGo();
    else if (what === 'hdr1' || what === 'hdr0') {
      var keep = $('im-name');
      if (keep) st.name = keep.value;
      st.map = Object.assign({}, st.map || {}, { _header: what === 'hdr1' });
      importPreview();
    }
  };
}
// Any Other Tool: whether the first row holds the column names, with the row's first cells.
function importHeaderQuestion(st, p) {
  var cells = (Array.isArray(p.first) ? p.first : []).filter(function (c) { return c !== null && c !== undefined && String(c).trim() !== ''; })
    .slice(0, 6).map(function (c) { return String(c).slice(0, 40); }).join(' · ');
  var said = st.map && st.map._header !== undefined ? st.map._header : null;
  return '<div class="imq"><p>Does the first row contain headers?</p><p class="knote">First row: ' + E(cells || 'empty') + '</p>' +
    '<button type="button" class="btn' + (said === true ? ' on' : '') + '" data-im="hdr1" aria-pressed="' + (said === true) + '">Yes, Header Row</button> ' +
    '<button type="button" class="btn' + (said === false ? ' on' : '') + '" data-im="hdr0" aria-pressed="' + (said === false) + '">No, Data Row</button></div>';
}
// The tool name typed for Any Other Tool, else the tool its preview recognised.
function importToolName(st) { return st.name || ((st.preview || {}).tool ? String(st.preview.tool) : ''); }
function importPreview() {
  var st = importState;
  if (!importMapped(st.tool) || !st.file) { drawImport(); return; }
  var mapping = st.tool === 'csv' ? st.map : Object.assign({ _header: true }, st.map || {}, { _preset: st.tool });
  var file = st.file, tool = st.tool;
  engine.importPreview(file, mapping).then(function (p) { return p || {}; }, function (err) { return { error: lastLine(err) }; }).then(function (p) {
    if (!importState || importState.file !== file || importState.tool !== tool) return;
    st.preview = p;
    if (tool === 'csv' && (p.reader || p.preset)) { st.tool = p.reader || p.preset; st.preview = null; importPreview(); return; }
    drawImport();
  });
  drawImport();
}
function importGo() {
  var st = importState;
  var err = $('im-err');
  var block = importBlock(st);
  if (block) { if (err) err.textContent = block; if (!st.file) { var f = $('im-file'); if (f) f.focus(); } return; }
  var t = importTool(st.tool);
  var o = { tool: st.tool, file: st.file, exportDate: st.date, grade: st.grade, syncJira: typeof VekraSettings !== 'undefined' && VekraSettings && VekraSettings.jiraAuto ? !!VekraSettings.jiraAuto() : false };
  if (st.tool === 'screamingfrog' && st.inlinks) o.inlinks = st.inlinks;
  if (importMapped(st.tool)) o.map = importMap(st);
  if (st.tool === 'csv' && importToolName(st).trim()) o.toolName = importToolName(st).trim();
  st.open = false;
  importState = null;
  run('import', 'Importing the ' + (o.toolName || t[1]) + ' export', function (lines) { return engine.importCrawl(o, lines); });
}
function publishPanel() {
  var c = crawlMeta() || {};
  var host = String(c.host || (App.sites[0] && App.sites[0].host) || '').replace(/^www\./, '');
  if (typeof VekraShare !== 'undefined' && VekraShare && VekraShare.links) { var sw = $('swpop'); if (sw) sw.hidden = true; VekraShare.links(host); return; }
  var site = null;
  App.sites.forEach(function (s) { if (String(s.host || '').replace(/^www\./, '') === host) site = s; });
  var count = site ? (site.crawls || []).length : 0;
  panel('<h2>' + E('Publish ' + host) + '</h2><p class="knote">Packed without page bodies and encrypted on this computer. The key lives only in the link, so the server holds a copy it cannot read. Publishing again replaces the copy and the previous link stops opening.</p>' +
    '<p>' + E(count === 1 ? '1 crawl, encrypted. Replaces any earlier link.' : count + ' crawls, encrypted. Replaces any earlier link.') + '</p>' +
    '<div class="kdlg-a"><button type="button" class="btn" id="p-cancel">Cancel</button><button type="button" class="btn go" id="pub-go">Publish</button></div>');
  $('pub-go').addEventListener('click', function () {
    var gate = typeof VekraShareGate !== 'undefined' && VekraShareGate && VekraShareGate.ask ? Promise.resolve(VekraShareGate.ask('Publish')) : Promise.resolve(true);
    gate.then(function (ok) { if (ok) run('publish', 'Publishing ' + host + ' to the mirror', function (lines) { return engine.publish(host, lines); }); });
  });
}

// ---- the Crawl menu
function crawlMenuItems() {
  var c = crawlMeta() || {};
  var live = App.lives.length > 0;
  var full = live && typeof VekraQueue !== 'undefined' && VekraQueue && VekraQueue.freeSlots && VekraQueue.freeSlots() <= 0;
  var after = 'Available when the crawl running now ends';
  var items = [];
  function item(l, d, fn, o) {
    o = o || {};
    var it = { l: l, d: d, fn: fn, danger: o.danger };
    if (o.off) it.off = o.off;
    else if (live && !o.always) it.off = o.keepLive ? null : after;
    if (live && !o.always && o.keepLive) it.d = after;
    items.push(it);
  }
  item(full ? 'New Crawl (Added to the Queue)…' : 'New Crawl…', 'Full site, sample, folders or URL list', function () { if (typeof VekraWizard !== 'undefined' && VekraWizard && VekraWizard.open) VekraWizard.open(); else newCrawl(true); }, { always: true });
  item('Import a Crawl…', 'From Screaming Frog, Sitebulb, Ahrefs, Semrush, Lumar and other crawlers, or any CSV', importPanel);
  if (!c.run) return items;
  var share = function () { if (typeof VekraShare !== 'undefined' && VekraShare && VekraShare.file) VekraShare.file(c.run); };
  if (!c.host || c.kind === 'import') {
    items.push('sep');
    item('Share as a Vekra File…', 'One file another computer with Vekra installs', share, { keepLive: true });
    if (c.kind === 'import') items.push({ l: 'An imported crawl cannot be re-crawled. Use New Crawl.', off: ' ' });
    return items;
  }
  items.push('sep');
  if (typeof K !== 'undefined' && K.resumable(c)) {
    var left = Number(c.left) || 0;
    var sub = left > 0 || (!K.afterStage(c) && !K.stuckStep(c)) ? K.count(left, 'URL') + ' left in its queue, then the checks run again'
      : (function (s) { s = s.replace(/^Resume /, ''); return s.charAt(0).toUpperCase() + s.slice(1); })(K.resumeSay(c));
    item(K.pastLimit(c) ? 'Continue Past the Limit…' : 'Resume This Crawl', sub, function () { resumeCrawl(c.run, { focus: true }); });
  }
  if (typeof K !== 'undefined' && K.sampleRest(c)) item('Crawl the Rest', K.count(c.left, 'URL') + ' this sample left out, then the checks run again', function () { resumeCrawl(c.run, { focus: true }); });
  var host = String(c.host).replace(/^www\./, '');
  item('Re-Crawl ' + host + '…', full ? 'Added to the queue: it starts when the crawl running now ends' : 'A new crawl from the start, with the property\'s crawl settings',
    function () { if (typeof VekraWizard !== 'undefined' && VekraWizard && VekraWizard.open) VekraWizard.open({ host: host }); else newCrawl(true); }, { always: true });
  var checksOff = App.busy || !!liveOf(host) ? (live ? null : 'Available when the current job ends') : null;
  item('Run the Checks Again', 'On the URLs this crawl fetched: nothing is fetched again', function () { recheckCrawl(c.run); }, { keepLive: true, off: App.busy || liveOf(host) ? after : checksOff });
  item('Share as a Vekra File…', 'One file another computer with Vekra installs', share, { keepLive: true });
  items.push('sep');
  item('Delete This Crawl…', 'To the Trash, where Put Back restores it', function () { deleteCrawl(c); }, { danger: true });
  return items;
}
function deleteCrawl(c) {
  var date = typeof K !== 'undefined' ? K.crawlDate(c) : c.run;
  engine.confirm('Move the crawl of ' + date + ' to the Trash? Put Back in the Trash restores it.', 'Delete').then(function (yes) {
    if (!yes) return null;
    return engine.store('crawldelete', 'delete', c.run, '').then(function (ans) {
      if (ans && ans.ok === false) K.toast(ans.error || 'The crawl could not be deleted.', 6000);
      else K.toast('The crawl is in the Trash.', 5000);
    }, function (err) { K.toast(lastLine(err), 6000); }).then(function () {
      return loadSites().then(function () {
        if (typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('property'); else drawAll();
      });
    });
  });
}
function drawRecrawl() {
  var b = $('b-recrawl');
  if (!b || typeof K === 'undefined') return;
  K.menu(b, '', crawlMenuItems());
}
(function wireCrawlFlow() {
  if (typeof document === 'undefined') return;
  var rc = $('b-recrawl');
  if (rc) rc.addEventListener('click', function () { if ($('kmenu')) K.closeMenu(); else drawRecrawl(); });
  var many = function (ev) {
    var t = ev.target;
    if (!t || !t.closest) return;
    if (t.closest('#st-many')) {
      if (App.lives.length === 1 && App.browse) focusLive(App.lives[0], true);
      else if (typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('progress');
    } else if (t.closest('#st-log')) showLog();
  };
  document.addEventListener('click', many);
  var log = $('st-log');
  if (log) log.title = 'What the crawler wrote';
  var imp = $('b-import');
  if (imp) imp.addEventListener('click', function () { if (!imp.disabled) importPanel(); });
  var pub = $('b-publish');
  if (pub) pub.addEventListener('click', function () { if (!pub.disabled) publishPanel(); });
  drawStartRow();
})();
// ==== end of the crawl flow ====

// ---- the boot task
(function boot() {
  if (typeof document === 'undefined') return;
  drawAll();
  var first = true;
  loadSites().then(function () {
    App.section = 'home';
    try { window.localStorage.setItem('vekra-section', 'home'); } catch (e) { /* this page only */ }
    drawAll();
    if (typeof VekraHome !== 'undefined' && VekraHome && VekraHome.draw) VekraHome.draw();
    if (first) {
      first = false;
      setTimeout(function () {
        if (typeof VekraSaved !== 'undefined' && VekraSaved && VekraSaved.offer) VekraSaved.offer();
      }, 1500);
    }
  });
  setTimeout(companionPing, 60000);
  setInterval(function () { if (companionDue()) companionPing(); }, 30000);
})();
