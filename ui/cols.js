'use strict';
// VekraGrid: the control layer of every crawl-data grid: which columns a grid
// shows, the bar above it (view, Filter, search, URL form, Columns, count,
// Export CSV), the filter pop-up with presets, conditions and saved views,
// the column chooser, sorting by header, the pager, marking several rows, the
// row menu, arrow keys, copying, and the CSV export of every filtered row.

var VekraGrid = (function () {
  var KEY = 'vekra-grid', VIEWS = 'vekra-views';
  var specs = {}, offers = {};
  var NUM_OPS = ['=', '≠', '>', '≥', '<', '≤', 'is empty', 'is not empty'];
  var TEXT_OPS = ['contains', 'does not contain', 'equals', 'does not equal', 'starts with', 'ends with', 'matches regex', 'is empty', 'is not empty'];
  var EXTRA_URL = ['url', 'status', 'indexability', 'indexability_status', 'chg', 'title', 'title_len', 'description', 'description_len', 'h1', 'h1_len', 'content_type',
    'size', 'ms', 'depth', 'inlinks', 'unique_inlinks', 'inlinks_body', 'inlinks_nav', 'outlinks', 'external_outlinks', 'canonical', 'robots', 'redirect_to', 'sec_headers',
    'flags', 'fixes', 'clicks', 'impressions', 'ctr', 'link_score', 'segment', 'render_need', 'bl_rating', 'bl_refdomains', 'bl_backlinks', 'cl_sessions', 'cl_engage',
    'cl_scroll', 'cl_friction', 'cl_cited', 'cl_aibot', 'g_pos', 'g_query', 'g_queries', 'g_verdict', 'g_canonical', 'g_lastcrawl', 'ga_sessions', 'ga_engrate', 'ga_keyev',
    'ga_ai', 'ga_views'];

  function col(k) { return COL ? COL[k] : null; }
  function readAll() {
    try { var v = JSON.parse(window.localStorage.getItem(KEY) || '{}'); return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; } catch (e) { return {}; }
  }
  function writeAll(all) { try { window.localStorage.setItem(KEY, JSON.stringify(all)); } catch (e) { /* this page only */ } }
  function state(id) {
    var all = readAll(), s = all[id];
    return s && typeof s === 'object' ? s : {};
  }
  function save(id, s) { var all = readAll(); all[id] = s; writeAll(all); }
  function empty(v) { return v === null || v === undefined || v === ''; }
  function pages() { return App && App.data && App.data.pages ? App.data.pages : []; }
  function isUrlGrid(id, kind) { return kind === 'url' || /:url$/.test(String(id)); }

  // ---- columns
  function keys(id, defaults, rows, kind) {
    var s = state(id);
    var url = isUrlGrid(id, kind);
    var all = url ? pages() : rows || [];
    var val = function (k, r) { var c = col(k); return c && c.sv ? c.sv(r) : r[k]; };
    // Answers about the crawl's pages are kept for the loaded crawl: they are asked on every draw.
    var fact = function (name, make) { return url ? crawlFact(name, make) : make(); };
    var inPages = function (k) { return fact('has:' + k, function () { return all.some(function (r) { return !empty(val(k, r)); }); }); };
    var rawInPages = function (k) { return fact('raw:' + k, function () { return all.some(function (r) { return !empty(r[k]); }); }); };
    var hasValue = function (k) { return (url && inPages(k)) || (rows || []).some(function (r) { return !empty(val(k, r)); }); };
    var flat = function (k) { return url ? fact('flat:' + k, function () { return flatIn(k, all); }) : flatIn(k, rows || []); };
    var flatIn = function (k, cmp) {
      var seen = null, many = false;
      if (cmp.length < 2) return false;
      for (var i = 0; i < cmp.length; i++) {
        var v = cmp[i][k];
        if (empty(v)) continue;
        if (seen === null) seen = String(v); else if (String(v) !== seen) { many = true; break; }
      }
      return !many && seen !== null;
    };
    var out;
    if (Array.isArray(s.cols) && s.cols.length) out = s.cols.filter(function (k) { return !!col(k); });
    else {
      out = (defaults || []).filter(function (k) {
        var c = col(k) || {};
        if (k === 'url') return true;
        if (c.off) return false;
        if ((c.flat || k === 'link_score') && flat(k)) return false;
        return c.keep || hasValue(k);
      });
      if (out.indexOf('url') > 0) { out.splice(out.indexOf('url'), 1); out.unshift('url'); }
    }
    var offer = (defaults || []).slice();
    if (url) EXTRA_URL.concat(Object.keys(COL || {}).filter(function (k) { return k.indexOf('x:') === 0; })).forEach(function (k) {
      if (col(k) && offer.indexOf(k) < 0 && rawInPages(k)) offer.push(k);
    });
    if (url) offer = offer.filter(function (k) { return k === 'url' || out.indexOf(k) >= 0 || rawInPages(k); });
    offers[id] = { defaults: defaults || [], kind: kind, offer: offer, shown: out };
    return out;
  }

  // ---- conditions
  function derived(row, k) {
    var u = String(row.url || '');
    if (k === 'path') { var p = u.replace(/^[a-z][a-z0-9+.-]*:\/\/[^/?#]*/i, ''); return p || '/'; }
    if (k === 'folder') { var path = derived(row, 'path'); var m = /^\/[^/?#]*/.exec(path); return m ? m[0] : '/'; }
    return row[k];
  }
  function numeric(k) { var c = col(k); return !!(c && c.n); }
  function counted(c) { return !!(c && c.k && (c.op === 'is empty' || c.op === 'is not empty' || !empty(c.v))); }
  function test(c, row) {
    var v = derived(row, c.k);
    if (c.op === 'is empty') return empty(v);
    if (c.op === 'is not empty') return !empty(v);
    if (numeric(c.k)) {
      if (empty(v)) return false;
      var a = Number(v), b = Number(c.v);
      if (!isFinite(a) || !isFinite(b)) return false;
      switch (c.op) {
        case '=': return a === b; case '≠': return a !== b; case '>': return a > b; case '≥': case '>=': return a >= b;
        case '<': return a < b; case '≤': return a <= b; default: return false;
      }
    }
    if (c.op === 'matches regex') {
      try { return new RegExp(String(c.v), 'i').test(empty(v) ? '' : String(v)); } catch (e) { return false; }
    }
    var s = empty(v) ? '' : String(v).toLowerCase(), w = String(c.v).toLowerCase();
    switch (c.op) {
      case 'contains': return s.indexOf(w) >= 0; case 'does not contain': return s.indexOf(w) < 0;
      case 'equals': return s === w; case 'does not equal': return s !== w;
      case 'starts with': return s.indexOf(w) === 0; case 'ends with': return w.length <= s.length && s.slice(s.length - w.length) === w;
      default: return false;
    }
  }
  function conds(id) { var s = state(id); return (Array.isArray(s.list) ? s.list : []).filter(counted); }
  function apply(id, rows) {
    var list = conds(id);
    if (!list.length) return rows;
    var any = !!state(id).any;
    return rows.filter(function (r) { return any ? list.some(function (c) { return test(c, r); }) : list.every(function (c) { return test(c, r); }); });
  }
  function hasConds(id) { return conds(id).length > 0; }
  // Another screen opening a grid on its own conditions (match all, or any).
  function setConds(id, list, any) { var s = state(id); s.list = (list || []).slice(); s.any = !!any; save(id, s); }
  function filterCount(id) { var sp = specs[id]; return (sp && sp.preset && sp.preset !== 'all' ? 1 : 0) + conds(id).length; }

  // ---- CSV
  function sectionLabel() {
    var sec = App ? App.section : '';
    try { if (K.mod('VekraShell') && VekraShell.LABEL && sec) return VekraShell.LABEL(sec); } catch (e) { /* fall through */ }
    return '';
  }
  function slug(s) { return String(s || '').toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, ''); }
  function today() { var d = new Date(); var p = function (x) { return (x < 10 ? '0' : '') + x; }; return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()); }
  function csvName(host, base) { return [slug(host).replace(/^-|-$/g, ''), slug(base), today()].filter(Boolean).join('-') + '.csv'; }
  function csvValue(k, row) {
    var c = col(k) || {};
    var v = row[k];
    // An empty cell the screen names ("Token Only", "Not Set") is named so in the file too.
    if (empty(v) && c.s && !c.sv) return c.s;
    if (c.csv) { var x = c.csv(row, v); return empty(x) ? '' : x; }
    if (empty(v)) return '';
    return typeof v === 'object' ? JSON.stringify(v) : v;
  }
  function csv(kind) {
    var info = App && App.gridInfo ? App.gridInfo[kind] : null;
    if (!info) return Promise.resolve(null);
    // An empty table writes no file of a header alone.
    if (!info.rows.length) { K.toast('Nothing to export: this table has no rows.'); return Promise.resolve(null); }
    var sp = specs[info.id] || {};
    var meta = crawlMeta();
    var host = (meta && meta.host) || (App.data && App.data.site ? String(App.data.site).replace(/^[a-z]+:\/\//i, '').replace(/[/:].*$/, '') : '');
    var base = sp.file || (App.dgrid && /^insp:/.test(info.id) && App.dgrid.file) || sectionLabel() || info.id;
    var heads = info.keys.map(function (k) { return (info.labels && info.labels[k]) || (col(k) || {}).l || k; });
    var rows = info.rows.map(function (r) { return info.keys.map(function (k) { return csvValue(k, r); }); });
    return K.saveCsv(csvName(host, base), heads, rows);
  }

  // ---- the bar
  function esc(v) { return K.esc(v); }
  function bar(spec) {
    specs[spec.id] = spec;
    var count = filterCount(spec.id);
    var h = '<div class="gbar' + (spec.compact ? ' compact' : '') + '" data-gid="' + esc(spec.id) + '">';
    if (spec.views && spec.views.length > 1) {
      // A view may name a heading (its third item): views of one heading follow it as a group.
      var opt = function (v) { return '<option value="' + esc(v[0]) + '"' + (v[0] === spec.view ? ' selected' : '') + '>' + esc(v[1]) + '</option>'; };
      var sel = '', group = null;
      spec.views.forEach(function (v) {
        var g = v[2] || null;
        if (g !== group) { if (group) sel += '</optgroup>'; if (g) sel += '<optgroup label="' + esc(g) + '">'; group = g; }
        sel += opt(v);
      });
      if (group) sel += '</optgroup>';
      h += '<label class="gview">View <select data-gview>' + sel + '</select></label>';
    }
    h += '<button type="button" class="btn gfilter' + (count ? ' on' : '') + '" data-gfilter aria-haspopup="dialog">Filter' + (count ? ' <b>' + count + '</b>' : '') + '</button>';
    h += '<input type="search" data-gq value="' + esc(spec.q || '') + '" placeholder="Search" spellcheck="false">';
    if (spec.urls || spec.kind === 'url') h += (K.urlSeg ? K.urlSeg() : '');
    h += '<button type="button" class="btn" data-gcols aria-haspopup="dialog">Columns</button>';
    // countHtml: markup the caller built (a status tag after the count).
    h += '<span class="gcount">' + esc(spec.count || '') + (spec.countHtml || '') + '</span>';
    if (!spec.noexport) h += '<button type="button" class="btn" data-gexport>Export CSV</button>';
    return h + '</div>';
  }
  // The bar of All URLs for one of its views (a tab record): the view's filters as presets, the
  // View menu with the views that have columns and then the saved views, the page's search box
  // kept in step with the bar's search.
  var SPECIAL_VIEWS = { extract: 1, backlinks: 1, prompts: 1 };
  function urlsBar(view, count) {
    view = view || tab();
    var views = TABS.filter(function (t) { return t.cols && t.cols.length && (!SPECIAL_VIEWS[t.k] || t.k === view.k); }).map(function (t) { return [t.k, t.l]; });
    savedViews().forEach(function (v, i) { views.push(['saved:' + i, String(v.name || ''), 'Saved Views']); });
    return bar({ id: 'urls:' + view.k + ':url', kind: 'url', presets: filtersOf(view), preset: App.filter, q: App.q, views: views, view: view.k,
      count: count, file: view.k === 'internal' ? 'all-urls' : view.l, urls: true,
      setView: function (v) {
        if (/^saved:/.test(v)) { openView(savedViews()[Number(v.slice(6))]); return true; }
        App.urlset = v; App.tab = v; App.filter = 'all'; App.sel = null; App.limit = 1000;
        K.lsSet('vekra-urlset', v);
        drawAll();
        return true;
      },
      setPreset: function (v) { App.filter = v; App.sel = null; App.limit = 1000; },
      setQ: function (v) { App.q = v; var q = document.getElementById('q'); if (q) q.value = v; },
      redraw: function () { drawGrid(); drawDetail(); } });
  }
  function clear(id) {
    var s = state(id); s.list = []; s.any = false; save(id, s);
    var sp = specs[id];
    if (sp) { if (sp.setPreset) sp.setPreset('all'); if (sp.setQ) sp.setQ(''); sp.preset = 'all'; sp.q = ''; }
    redraw(id);
  }
  function redraw(id) {
    var sp = specs[id];
    keepScroll(function () { if (sp && sp.redraw) sp.redraw(); else drawAll(); });
  }
  // A redraw puts back where the grid area, the detail pane and the boxes inside them (the
  // category screen's check list and tables, the pane's tables) were scrolled. A box inside is
  // known again by its area, its class names and its place among boxes of the same classes.
  var SCROLL_AREAS = ['grid', 'dview', 'detail'];
  var PASSING = { 'kcut-r': 1, gfix: 1, sel: 1, msel: 1, on: 1 };
  function boxKey(el) {
    if (el.closest('table')) return '';
    var cls = Array.prototype.filter.call(el.classList || [], function (c) { return !PASSING[c]; }).join(' ');
    return cls ? el.tagName + '.' + cls : '';
  }
  function scrollMarks() {
    var out = [];
    SCROLL_AREAS.forEach(function (id) {
      var area = document.getElementById(id);
      if (!area) return;
      out.push({ id: id, top: area.scrollTop, left: area.scrollLeft });
      var seen = {};
      var all = area.getElementsByTagName('*');
      for (var i = 0; i < all.length; i++) {
        var el = all[i], k = boxKey(el);
        if (!k) continue;
        var n = seen[k] = (seen[k] || 0) + 1;
        if (el.scrollTop || el.scrollLeft) out.push({ id: id, k: k, n: n, top: el.scrollTop, left: el.scrollLeft });
      }
    });
    return out;
  }
  function boxOf(m) {
    var area = document.getElementById(m.id);
    if (!area || !m.k) return area;
    var all = area.getElementsByTagName('*'), n = 0;
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      if (boxKey(el) === m.k && ++n === m.n) return el;
    }
    return null;
  }
  function keepScroll(fn) {
    var marks = scrollMarks();
    fn();
    marks.forEach(function (m) { var el = boxOf(m); if (el) { el.scrollTop = m.top; el.scrollLeft = m.left; } });
  }

  // ---- the pop-up (filter and columns)
  var pop = null, popFor = null, popKind = null;
  function popEl() {
    if (pop) return pop;
    pop = document.createElement('div');
    pop.id = 'gpop'; pop.setAttribute('role', 'dialog'); pop.hidden = true;
    document.body.appendChild(pop);
    pop.addEventListener('click', popClick);
    pop.addEventListener('change', popChange);
    pop.addEventListener('input', popInput);
    pop.addEventListener('keydown', function (ev) { if (ev.key === 'Enter' && ev.target.closest('[data-cv]')) { storeValue(ev.target); closePop(); redraw(popFor); } });
    return pop;
  }
  function closePop() { if (pop) pop.hidden = true; popFor = null; popKind = null; }
  function placePop(btn) {
    var r = btn.getBoundingClientRect(), z = parseFloat(document.body.style.zoom || '1') || 1;
    var left = r.left / z, top = r.bottom / z + 6;
    var W = window.innerWidth / z, H = window.innerHeight / z;
    pop.style.left = '0px'; pop.style.top = '0px';
    var w = pop.offsetWidth, h = pop.offsetHeight;
    if (top + h > H - 8) top = Math.max(8, H - 8 - h);
    if (left + w > W - 8) left = W - 8 - w;
    pop.style.left = Math.max(8, left) + 'px'; pop.style.top = Math.max(8, top) + 'px';
  }
  function fieldsOf(id) {
    var o = offers[id] || {};
    var list = (o.offer || o.shown || []).map(function (k) { return [k, (col(k) || {}).l || k]; });
    if (isUrlGrid(id, o.kind)) list = list.concat([['path', 'Path'], ['folder', 'First Folder']]);
    return list;
  }
  var GROUPS = [['Status Codes', /^([2-5]|err)$/], ['Content Types', /^(html|other|html200|t:.*)$/], ['Indexability', /^(idx|nidx)$/], ['Rendering', /^rn:/],
    ['Page Groups', /^g:/], ['Vs. previous crawl', /^(chg|new|resolved|chg:.*)$/], ['Checks', /^c:/], ['Directives', /^(noindex|nofollow)$/]];
  function filterHtml(id) {
    var sp = specs[id] || {}, s = state(id), list = Array.isArray(s.list) ? s.list : [];
    var h = '<h3>Filter</h3>';
    var presets = sp.presets || [];
    if (presets.length > 1) {
      var byGroup = {}, loose = [];
      presets.forEach(function (p) {
        var g = GROUPS.filter(function (x) { return x[1].test(p[0]); })[0];
        if (g) (byGroup[g[0]] = byGroup[g[0]] || []).push(p); else loose.push(p);
      });
      var radio = function (p) { return '<label class="gp"><input type="radio" name="gpre" data-gpre="' + esc(p[0]) + '"' + (p[0] === (sp.preset || 'all') ? ' checked' : '') + '> ' + esc(p[1]) + '</label>'; };
      h += loose.filter(function (p) { return p[0] === 'all'; }).map(radio).join('');
      GROUPS.forEach(function (g) { if (byGroup[g[0]]) h += '<h4>' + esc(g[0]) + '</h4>' + byGroup[g[0]].map(radio).join(''); });
      var rest = loose.filter(function (p) { return p[0] !== 'all'; });
      if (rest.length) h += (Object.keys(byGroup).length ? '<hr>' : '') + rest.map(radio).join('');
    }
    h += '<h3>Conditions</h3>';
    if (list.length > 1) h += '<div class="gany"><label><input type="radio" name="gany" data-gany="0"' + (!s.any ? ' checked' : '') + '> Match All</label> <label><input type="radio" name="gany" data-gany="1"' + (s.any ? ' checked' : '') + '> Match Any</label></div>';
    var fields = fieldsOf(id);
    list.forEach(function (c, i) {
      var ops = numeric(c.k) ? NUM_OPS : TEXT_OPS;
      h += '<div class="gcond" data-ci="' + i + '"><select data-ck aria-label="Field">' + fields.map(function (f) { return '<option value="' + esc(f[0]) + '"' + (f[0] === c.k ? ' selected' : '') + '>' + esc(f[1]) + '</option>'; }).join('') +
        '</select><select data-cop aria-label="Operator">' + ops.map(function (o) { return '<option' + (o === c.op || (o === '≥' && c.op === '>=') ? ' selected' : '') + '>' + esc(o) + '</option>'; }).join('') + '</select>' +
        (c.op === 'is empty' || c.op === 'is not empty' ? '' : '<input type="text" data-cv value="' + esc(c.v || '') + '" placeholder="' + (numeric(c.k) ? 'Number' : c.op === 'matches regex' ? 'Regex' : 'Text') + '">') +
        '<button type="button" class="btn" data-crm aria-label="Remove condition">×</button></div>';
    });
    h += '<div class="gfoot"><button type="button" class="btn" data-cadd>Add Condition</button><button type="button" class="btn" data-cclear>Clear Filter</button><button type="button" class="btn" data-pclose>Close</button></div>';
    if (/^urls:/.test(id)) {
      h += '<h3>Saved Views</h3><div class="gsave"><input type="text" data-vname placeholder="View name"><button type="button" class="btn" data-vsave>Save View</button></div>' +
        savedViews().map(function (v, i) { return '<div class="gsv"><button type="button" class="btn klink" data-vopen="' + i + '">' + esc(v.name) + '</button><button type="button" class="btn" data-vdel="' + i + '" aria-label="Delete">×</button></div>'; }).join('') +
        '<p class="sshelp">A view keeps the View menu, this filter, the search and the sort, for every property on this computer.</p>';
    }
    return h;
  }
  function colsHtml(id, q) {
    var o = offers[id] || { shown: [], offer: [] };
    var shown = (state(id).cols && state(id).cols.length ? state(id).cols : o.shown).slice();
    var others = (o.offer || []).filter(function (k) { return shown.indexOf(k) < 0; });
    var ql = String(q || '').toLowerCase();
    var row = function (k, on, i) {
      var label = (col(k) || {}).l || k;
      if (ql && label.toLowerCase().indexOf(ql) < 0) return '';
      var frozen = k === 'url';
      return '<div class="gcol"><label><input type="checkbox" data-gcol="' + esc(k) + '"' + (on ? ' checked' : '') + (frozen ? ' disabled' : '') + '> ' + esc(label) + (frozen ? ' <span class="kmuted">Frozen</span>' : '') + '</label>' +
        (on && !frozen ? '<button type="button" class="btn" data-gmove="' + esc(k) + '|-1" aria-label="Move ' + esc(label) + ' left"' + (i <= (shown[0] === 'url' ? 1 : 0) ? ' disabled' : '') + '>‹</button>' +
          '<button type="button" class="btn" data-gmove="' + esc(k) + '|1" aria-label="Move ' + esc(label) + ' right"' + (i >= shown.length - 1 ? ' disabled' : '') + '>›</button>' : '') + '</div>';
    };
    return '<h3>Columns</h3><input type="search" data-gcolq value="' + esc(q || '') + '" placeholder="Search columns">' +
      shown.map(function (k, i) { return row(k, true, i); }).join('') + others.map(function (k) { return row(k, false, -1); }).join('') +
      '<div class="gfoot"><button type="button" class="btn" data-gfit>Fit Columns</button><button type="button" class="btn" data-greset>Reset to Defaults</button><button type="button" class="btn" data-pclose>Close</button></div>';
  }
  function openPop(kind, id, btn) {
    popEl();
    if (!pop.hidden && popFor === id && popKind === kind) { closePop(); return; }
    popFor = id; popKind = kind;
    drawPop();
    pop.hidden = false;
    placePop(btn);
    // Open, it holds the keyboard: Tab goes round inside it and Escape gives the focus back to its
    // button, found again when the grid was drawn anew meanwhile.
    var which = kind === 'cols' ? '[data-gcols]' : '[data-gfilter]';
    if (K.modal) K.modal.open(pop, { close: closePop, light: true, back: function () {
      return [].filter.call(document.querySelectorAll(which), function (b) { return gidOf(b) === id; })[0] || null;
    } });
  }
  function drawPop(q) {
    if (!pop || !popFor) return;
    var keepQ = q !== undefined ? q : (pop.querySelector('[data-gcolq]') || {}).value || '';
    pop.innerHTML = popKind === 'cols' ? colsHtml(popFor, keepQ) : filterHtml(popFor);
  }
  function condList(id) { var s = state(id); s.list = Array.isArray(s.list) ? s.list : []; return s; }
  function storeValue(input) {
    var i = Number(input.closest('[data-ci]').getAttribute('data-ci'));
    var s = condList(popFor);
    if (s.list[i]) { s.list[i].v = input.value; save(popFor, s); }
  }
  var valueTimer = null;
  function popInput(ev) {
    var cv = ev.target.closest('[data-cv]');
    if (cv) {
      storeValue(cv);
      clearTimeout(valueTimer);
      var id = popFor;
      valueTimer = setTimeout(function () { redraw(id); }, 200);
      return;
    }
    var cq = ev.target.closest('[data-gcolq]');
    if (cq) { var v = cq.value, pos = cq.selectionStart; drawPop(v); var a = pop.querySelector('[data-gcolq]'); if (a) { a.focus(); try { a.setSelectionRange(pos, pos); } catch (e) { /* none */ } } }
  }
  function popChange(ev) {
    var t = ev.target, id = popFor, s;
    if (t.hasAttribute('data-gpre')) {
      var sp = specs[id];
      if (sp && sp.setPreset) sp.setPreset(t.getAttribute('data-gpre'));
      if (sp) sp.preset = t.getAttribute('data-gpre');
      App.limit = 1000;
      redraw(id); drawPop(); return;
    }
    if (t.hasAttribute('data-gany')) { s = condList(id); s.any = t.getAttribute('data-gany') === '1'; save(id, s); redraw(id); drawPop(); return; }
    var ci = t.closest('[data-ci]');
    if (ci) {
      s = condList(id);
      var c = s.list[Number(ci.getAttribute('data-ci'))];
      if (!c) return;
      if (t.hasAttribute('data-ck')) { c.k = t.value; c.op = numeric(c.k) ? '≥' : 'contains'; c.v = ''; save(id, s); drawPop(); return; }
      if (t.hasAttribute('data-cop')) { c.op = t.value; save(id, s); redraw(id); drawPop(); return; }
    }
    if (t.hasAttribute('data-gcol')) {
      s = state(id);
      var o = offers[id] || {};
      var cols = (s.cols && s.cols.length ? s.cols : o.shown || []).slice();
      var k = t.getAttribute('data-gcol');
      if (t.checked && cols.indexOf(k) < 0) cols.push(k);
      if (!t.checked) cols = cols.filter(function (x) { return x !== k; });
      s.cols = cols; save(id, s); redraw(id); drawPop();
    }
  }
  function popClick(ev) {
    var t = ev.target, id = popFor, s;
    if (t.closest('[data-pclose]')) { closePop(); return; }
    if (t.closest('[data-cadd]')) {
      s = condList(id);
      var f = fieldsOf(id);
      var k = f.some(function (x) { return x[0] === 'title'; }) ? 'title' : f[0] ? f[0][0] : 'url';
      s.list.push({ k: k, op: numeric(k) ? '≥' : 'contains', v: '' }); save(id, s); drawPop(); return;
    }
    var rm = t.closest('[data-crm]');
    if (rm) { s = condList(id); s.list.splice(Number(rm.closest('[data-ci]').getAttribute('data-ci')), 1); save(id, s); redraw(id); drawPop(); return; }
    if (t.closest('[data-cclear]')) { clear(id); drawPop(); return; }
    if (t.closest('[data-vsave]')) {
      var name = pop.querySelector('[data-vname]');
      if (!name || !name.value.trim()) { if (name) name.focus(); return; }
      saveView(name.value.trim(), id); K.toast('View saved: ' + name.value.trim()); drawPop(); return;
    }
    var vo = t.closest('[data-vopen]');
    if (vo) { openView(savedViews()[Number(vo.getAttribute('data-vopen'))]); closePop(); return; }
    var vd = t.closest('[data-vdel]');
    if (vd) { var list = savedViews(); list.splice(Number(vd.getAttribute('data-vdel')), 1); writeViews(list); drawPop(); return; }
    var mv = t.closest('[data-gmove]');
    if (mv) {
      var parts = mv.getAttribute('data-gmove').split('|'), o = offers[id] || {};
      s = state(id);
      var cols = (s.cols && s.cols.length ? s.cols : o.shown || []).slice();
      var i = cols.indexOf(parts[0]), j = i + Number(parts[1]);
      if (i < 0 || j < 0 || j >= cols.length || cols[j] === 'url') return;
      cols.splice(i, 1); cols.splice(j, 0, parts[0]); s.cols = cols; save(id, s); redraw(id); drawPop(); return;
    }
    if (t.closest('[data-gfit]')) { s = state(id); delete s.w; save(id, s); redraw(id); drawPop(); return; }
    if (t.closest('[data-greset]')) { s = state(id); delete s.w; delete s.cols; save(id, s); redraw(id); drawPop(); }
  }

  // ---- saved views
  function savedViews() { try { var v = JSON.parse(window.localStorage.getItem(VIEWS) || '[]'); return Array.isArray(v) ? v : []; } catch (e) { return []; } }
  function writeViews(list) { try { window.localStorage.setItem(VIEWS, JSON.stringify(list)); } catch (e) { /* this page only */ } }
  function saveView(name, id) {
    var s = state(id), sp = specs[id] || {};
    var v = { name: name, urlset: (App && App.urlset) || (/^urls:([^:]+)/.exec(id) || [])[1] || 'internal', filter: sp.preset || 'all', q: sp.q || '',
      conds: { any: !!s.any, list: Array.isArray(s.list) ? s.list : [] }, sort: (App.sort && App.sort[id]) || s.sort || null };
    var list = savedViews().filter(function (x) { return String(x.name).toLowerCase() !== name.toLowerCase(); });
    list.push(v);
    writeViews(list);
  }
  function openView(v) {
    if (!v) return;
    var id = 'urls:' + v.urlset + ':url';
    var s = state(id);
    s.list = (v.conds && v.conds.list) || []; s.any = !!(v.conds && v.conds.any); s.sort = v.sort || undefined;
    save(id, s);
    App.sort = App.sort || {};
    if (v.sort) App.sort[id] = v.sort; else delete App.sort[id];
    try { window.localStorage.setItem('vekra-urlset', v.urlset); } catch (e) { /* this page only */ }
    if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('urls', { urlset: v.urlset, filter: v.filter || 'all', q: v.q || '' });
    else { App.tab = v.urlset; App.filter = v.filter || 'all'; App.q = v.q || ''; drawAll(); }
    K.toast('View: ' + v.name);
  }

  // ---- page-wide wiring: bar, header sort, pager, rows, keys
  function gidOf(el) { var b = el.closest('[data-gid]'); if (b) return b.getAttribute('data-gid'); var t = el.closest('table[data-grid]'); return t ? t.getAttribute('data-grid') : null; }
  function kindOfGid(id) { var info = (App && App.gridInfo) || {}; for (var k in info) if (info[k].id === id) return k; return null; }
  var qTimer = null;
  function wire() {
    document.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t || !t.closest) return;
      var fb = t.closest('[data-gfilter]');
      if (fb) { openPop('filter', gidOf(fb), fb); return; }
      var cb = t.closest('[data-gcols]');
      if (cb) { openPop('cols', gidOf(cb), cb); return; }
      var ex = t.closest('[data-gexport]');
      if (ex) { var k = kindOfGid(gidOf(ex)); if (k) csv(k); return; }
      var gc = t.closest('[data-gcsv]');
      if (gc) { csv(gc.getAttribute('data-gcsv')); return; }
      var cl = t.closest('[data-gclear]');
      if (cl) { clear(cl.getAttribute('data-gclear')); return; }
      var th = t.closest('table[data-grid] thead th[data-k]');
      if (th && !t.closest('.kgrip, .kinfo')) { sortBy(th.closest('table').getAttribute('data-grid'), th.getAttribute('data-k')); return; }
      var pb = t.closest('[data-gpager] button');
      if (pb) { ev.stopPropagation(); pageMove(pb); return; }
      var tr = t.closest('#grid table[data-grid] tr.r');
      if (tr) mark(tr, ev);
    }, true);
    document.addEventListener('input', function (ev) {
      var q = ev.target.closest && ev.target.closest('[data-gq]');
      if (!q) return;
      var id = gidOf(q);
      clearTimeout(qTimer);
      qTimer = setTimeout(function () {
        var sp = specs[id];
        if (sp && sp.setQ) sp.setQ(q.value);
        if (sp) sp.q = q.value;
        App.limit = 1000;
        var pos = q.selectionStart;
        redraw(id);
        var again = document.querySelector('[data-gid="' + (window.CSS && CSS.escape ? CSS.escape(id) : id) + '"] [data-gq]');
        if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* none */ } }
      }, 120);
    });
    document.addEventListener('change', function (ev) {
      var v = ev.target.closest && ev.target.closest('[data-gview]');
      if (!v) return;
      var sp = specs[gidOf(v)];
      // A view change that draws the screen itself answers true.
      if (sp && sp.setView && sp.setView(v.value) !== true) redraw(sp.id);
    });
    document.addEventListener('pointerdown', function (ev) {
      if (pop && !pop.hidden && !pop.contains(ev.target) && !(ev.target.closest && ev.target.closest('[data-gfilter],[data-gcols]'))) closePop();
      if (menu && !menu.hidden && !menu.contains(ev.target)) menu.hidden = true;
    });
    document.addEventListener('contextmenu', function (ev) {
      var tr = ev.target.closest && ev.target.closest('#grid table[data-grid] tr.r');
      if (!tr) return;
      var kind = tr.closest('table').getAttribute('data-kind');
      var row = ((App.shown || {})[kind] || [])[Number(tr.getAttribute('data-i'))];
      if (!row || !/^https?:\/\//i.test(String(row.url || ''))) return;
      ev.preventDefault();
      rowMenu(ev, row, tr);
    });
    document.addEventListener('keydown', keys_);
  }
  function sortBy(id, k) {
    App.sort = App.sort || {};
    var cur = App.sort[id] || state(id).sort;
    var c = col(k) || {};
    var d = cur && cur.k === k ? (cur.d === 'asc' ? 'desc' : 'asc') : c.n ? 'desc' : 'asc';
    App.sort[id] = { k: k, d: d };
    var s = state(id); s.sort = App.sort[id]; save(id, s);
    redraw(id);
  }
  function pageMove(btn) {
    var id = btn.closest('[data-gpager]').getAttribute('data-gpager');
    if (btn.hasAttribute('data-kper')) { K.lsSet('vekra-kper:' + id, btn.getAttribute('data-kper')); K.PG[id] = 0; }
    else if (btn.hasAttribute('data-kpg')) K.PG[id] = Math.max(0, (K.PG[id] || 0) + Number(btn.getAttribute('data-kpg')));
    redraw(id);
    var tb = document.querySelector('table[data-grid="' + (window.CSS && CSS.escape ? CSS.escape(id) : id) + '"]');
    if (tb && btn.hasAttribute('data-kpg')) { var sc = document.getElementById('grid'); if (sc && tb.getBoundingClientRect().top < sc.getBoundingClientRect().top) tb.scrollIntoView({ block: 'start' }); }
  }
  function mark(tr, ev) {
    var table = tr.closest('table');
    var cmd = ev.metaKey || ev.ctrlKey;
    if (ev.shiftKey) {
      var rows = Array.prototype.slice.call(table.querySelectorAll('tr.r'));
      var from = rows.indexOf(table.querySelector('tr.r.sel')), to = rows.indexOf(tr);
      if (from < 0) from = to;
      rows.forEach(function (r, i) { r.classList.toggle('msel', i >= Math.min(from, to) && i <= Math.max(from, to)); });
      ev.stopPropagation();
      return;
    }
    if (cmd) { tr.classList.toggle('msel'); ev.stopPropagation(); return; }
    var on = document.querySelectorAll('#grid tr.msel');
    for (var i = 0; i < on.length; i++) on[i].classList.remove('msel');
  }
  function markedUrls() {
    var out = [];
    var trs = document.querySelectorAll('#grid table[data-grid] tr.msel, #grid table[data-grid] tr.sel');
    for (var i = 0; i < trs.length; i++) {
      var kind = trs[i].closest('table').getAttribute('data-kind');
      var row = ((App.shown || {})[kind] || [])[Number(trs[i].getAttribute('data-i'))];
      if (row && row.url && out.indexOf(row.url) < 0) out.push(row.url);
    }
    return out;
  }
  var menu = null;
  function rowMenu(ev, row, tr) {
    if (!menu) { menu = document.createElement('div'); menu.id = 'gmenu'; menu.setAttribute('role', 'menu'); document.body.appendChild(menu); }
    var marked = tr.classList.contains('msel') ? markedUrls() : [];
    var inCrawl = !!App.byUrl[row.url];
    menu.innerHTML = '<button type="button" role="menuitem" data-m="copy">Copy URL</button>' + (marked.length > 1 ? '<button type="button" role="menuitem" data-m="copyn">Copy ' + marked.length + ' URLs</button>' : '') +
      '<button type="button" role="menuitem" data-m="open">Open in Browser</button><button type="button" role="menuitem" data-m="inl"' + (inCrawl ? '' : ' disabled') + '>View Inlinks</button>' +
      '<button type="button" role="menuitem" data-m="outl"' + (inCrawl ? '' : ' disabled') + '>View Outlinks</button><button type="button" role="menuitem" data-m="row">Copy Row</button>';
    menu.hidden = false;
    menu.style.left = Math.max(8, Math.min(ev.clientX, window.innerWidth - menu.offsetWidth - 8)) + 'px';
    menu.style.top = Math.max(8, Math.min(ev.clientY, window.innerHeight - menu.offsetHeight - 8)) + 'px';
    menu.onclick = function (e) {
      var b = e.target.closest('[data-m]');
      if (!b) return;
      var m = b.getAttribute('data-m');
      menu.hidden = true;
      if (m === 'copy') { K.copy(row.url); K.toast('Copied: ' + row.url); }
      else if (m === 'copyn') { K.copy(marked.join('\n')); K.toast('Copied ' + K.count(marked.length, 'URL')); }
      else if (m === 'open') { engine.openUrl(row.url).catch(function () { /* ignored */ }); }
      else if (m === 'inl' || m === 'outl') { App.dtab = m === 'inl' ? 'inlinks' : 'outlinks'; inspectUrl(row.url, false); }
      else if (m === 'row') {
        var info = App.gridInfo[tr.closest('table').getAttribute('data-kind')] || { keys: [] };
        K.copy(info.keys.map(function (k) { var v = row[k]; return v === null || v === undefined || typeof v === 'object' ? '' : String(v); }).join('\t'));
        K.toast('Copied the row');
      }
    };
  }
  function blocked(ev) {
    var a = document.activeElement;
    if (a && (/^(INPUT|TEXTAREA|SELECT)$/.test(a.tagName) || a.isContentEditable)) return true;
    if (document.querySelector('.modal.on, #wz:not([hidden]), .kdlg, #swpop:not([hidden])')) return true;
    var g = document.getElementById('grid');
    return !g || g.hidden || g.offsetParent === null;
  }
  function keys_(ev) {
    // Escape closes the grid pop-up first of all, also from inside its own fields.
    if (ev.key === 'Escape' && pop && !pop.hidden && (pop.contains(document.activeElement) || !blocked(ev))) { closePop(); ev.preventDefault(); return; }
    if (blocked(ev)) return;
    if (ev.key === 'Escape') {
      if (pop && !pop.hidden) { closePop(); ev.preventDefault(); return; }
      if (menu && !menu.hidden) { menu.hidden = true; ev.preventDefault(); return; }
      if (App.sel) { closeDetail(); ev.preventDefault(); }
      return;
    }
    if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      var sel = document.querySelector('#grid table[data-grid] tr.r.sel');
      var table = sel ? sel.closest('table') : document.querySelector('#grid table[data-kind="url"]') || document.querySelector('#grid table[data-grid]');
      if (!table) return;
      var rows = Array.prototype.slice.call(table.querySelectorAll('tr.r'));
      if (!rows.length) return;
      var i = rows.indexOf(sel);
      var next = i < 0 ? rows[0] : rows[Math.max(0, Math.min(rows.length - 1, i + (ev.key === 'ArrowDown' ? 1 : -1)))];
      ev.preventDefault();
      if (ev.shiftKey && sel) { sel.classList.add('msel'); next.classList.add('msel'); }
      else { var on = document.querySelectorAll('#grid tr.msel'); for (var j = 0; j < on.length; j++) on[j].classList.remove('msel'); }
      var tab = App.dtab;
      var kind = table.getAttribute('data-kind');
      var row = ((App.shown || {})[kind] || [])[Number(next.getAttribute('data-i'))];
      if (row) { selectRow(kind, row, next, ev); App.dtab = tab; }
      if (next.scrollIntoView) next.scrollIntoView({ block: 'nearest' });
      return;
    }
    if ((ev.metaKey || ev.ctrlKey) && String(ev.key).toLowerCase() === 'c') {
      var s = window.getSelection && String(window.getSelection());
      if (s) return;
      var urls = markedUrls();
      if (!urls.length) return;
      ev.preventDefault();
      K.copy(urls.join('\n'));
      K.toast(urls.length > 1 ? 'Copied ' + K.count(urls.length, 'URL') : 'Copied: ' + urls[0]);
    }
  }
  // ---- column widths: fitted to the content of the first rows, the user's widths kept per grid
  var WCAP = { url: 560, title: 340, description: 420, h1: 300, evidence: 420, canonical: 300, redirect_to: 300, robots: 200, content_type: 150, lk_anchor: 260,
    fl_check: 300, im_alt: 260, ck_title: 460, sec_headers: 420 };
  var WCAP_PANE = { url: 170, lk_anchor: 130, fl_check: 190, evidence: 240, im_alt: 170 };
  var LONG = { title: 1, ck_title: 1, fl_check: 1, evidence: 1, description: 1, h1: 1, h2: 1, canonical: 1, redirect_to: 1, lk_anchor: 1, im_alt: 1, sec_headers: 1,
    robots: 1, meta_robots: 1, og_title: 1, og_description: 1 };
  var FIT_ROWS = 80;
  // A column's width from what its content and its header need (px). The header may wrap to its
  // longest word when the content is narrower than the header's one line; fitting on double-click
  // gives the header its whole line.
  function fitted(o) {
    var c = o.full ? o.content : Math.min(o.content, o.cap || 280);
    var h = o.header;
    if (!o.full && o.word && o.word < h && c < h) h = Math.max(o.word, c);
    return Math.max(56, Math.round(Math.max(h, c)));
  }
  // Widths of a grid's columns against the width of its container: spare room goes first to
  // columns that need more for their whole content (URL first), then to all the columns without a
  // chosen width in proportion; too little room is taken from the long-text columns without a
  // chosen width, down to their floor. Columns: {k, w, stored, need, long, floor}.
  function spread(cols, avail) {
    var w = cols.map(function (c) { return c.w; });
    var total = w.reduce(function (a, b) { return a + b; }, 0);
    var free = [];
    cols.forEach(function (c, i) { if (!c.stored) free.push(i); });
    if (total < avail) {
      var spare = avail - total;
      var wanting = free.filter(function (i) { return (cols[i].need || 0) > w[i]; });
      wanting.sort(function (a, b) { return (cols[b].k === 'url') - (cols[a].k === 'url') || a - b; });
      wanting.forEach(function (i) { var add = Math.min(spare, cols[i].need - w[i]); w[i] += add; spare -= add; });
      var base = free.reduce(function (a, i) { return a + w[i]; }, 0);
      if (spare > 0 && base > 0) free.forEach(function (i) { w[i] += spare * w[i] / base; });
    } else if (total > avail) {
      var giving = free.filter(function (i) { return cols[i].long && cols[i].k !== 'url' && w[i] > cols[i].floor; });
      var room = giving.reduce(function (a, i) { return a + w[i] - cols[i].floor; }, 0);
      var take = Math.min(total - avail, room);
      if (room > 0) giving.forEach(function (i) { w[i] -= take * (w[i] - cols[i].floor) / room; });
    }
    return w.map(function (x) { return Math.floor(x); });
  }
  var meter = null, meterFont = '';
  function measure(text, font) {
    if (!meter) { var cv = document.createElement('canvas'); meter = cv.getContext && cv.getContext('2d'); }
    if (!meter) return String(text).length * 7;
    if (font !== meterFont) { meter.font = font; meterFont = font; }
    return meter.measureText(String(text)).width;
  }
  function fontOf(el) { var cs = getComputedStyle(el); return cs.font || (cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily); }
  function labelOf(th) {
    var t = '';
    for (var n = th.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 3) t += n.nodeValue;
      else if (n.nodeType === 1 && !(n.matches && n.matches('.kinfo, .kgrip, svg, .kchev'))) t += n.textContent;
    }
    return t.trim();
  }
  function colKeyOf(th) { return th.getAttribute('data-k') || labelOf(th).slice(0, 40); }
  function tableIdOf(tb) {
    var g = tb.getAttribute('data-grid');
    if (g) return g;
    var cls = Array.prototype.filter.call(tb.classList, function (c) { return c !== 'gfix'; }).join(' ');
    return 'x:' + ((App && (App.section || App.tab)) || '') + ':' + cls;
  }
  function headerNeed(th) {
    var font = fontOf(th), label = labelOf(th);
    var extra = 34 + (th.hasAttribute('aria-sort') ? 14 : 0) + (th.querySelector('.kinfo') ? 24 : 0);
    var words = label.split(/\s+/).filter(Boolean);
    var word = words.length > 1 ? Math.max.apply(null, words.map(function (x) { return measure(x, font); })) + extra : 0;
    var text = measure(label, font);
    return { text: text, line: text + extra, word: word };
  }
  // What a column's cells need: the cell text in the cell's font, more for tags and code chips,
  // and for short columns the drawn width of the cell's content.
  function contentNeed(rows, i, k) {
    var font = null, best = 0, drawnToo = k !== 'url' && !LONG[k];
    for (var r = 0; r < rows.length; r++) {
      var cell = rows[r].cells[i];
      if (!cell) continue;
      if (!font) font = fontOf(cell);
      var w = measure(cell.textContent, font) + 26 + (cell.querySelector('.ktag, .kcode') ? 18 : 0);
      if (drawnToo) {
        var d = 0;
        for (var n = cell.firstChild; n; n = n.nextSibling) d += n.nodeType === 1 ? n.offsetWidth : n.nodeType === 3 ? measure(n.nodeValue, font) : 0;
        w = Math.max(w, d + 26);
      }
      if (w > best) best = w;
    }
    return best;
  }
  function headCells(tb) { var h = tb.tHead && tb.tHead.rows[0]; return h ? Array.prototype.slice.call(h.cells) : []; }
  function bodyRows(tb, data, ncol) {
    var out = [];
    for (var b = 0; b < tb.tBodies.length; b++) {
      var rs = tb.tBodies[b].rows;
      for (var r = 0; r < rs.length; r++) if (data ? rs[r].classList.contains('r') : rs[r].cells.length === ncol) out.push(rs[r]);
    }
    return out;
  }
  // The width a table may take in its box: the box's content width, without its padding (a table
  // as wide as the padded box ends past its right edge by the padding).
  function innerWidthOf(box) {
    if (!box) return 0;
    var c = getComputedStyle(box);
    return Math.max(0, box.clientWidth - (parseFloat(c.paddingLeft) || 0) - (parseFloat(c.paddingRight) || 0));
  }
  function skipTable(tb) { var c = tb.classList; return c.contains('ftable') || c.contains('kv') || c.contains('ktbl') || !!tb.closest('.ktbl, [data-ktbl]'); }
  function capOf(k, pane) { return (pane && WCAP_PANE[k]) || WCAP[k] || 280; }
  function sizeTable(tb) {
    if (tb._gw || skipTable(tb)) return;
    var ths = headCells(tb);
    if (!ths.length || tb.offsetParent === null) return;
    tb._gw = 1;
    var id = tableIdOf(tb), chosen = state(id).w || {};
    var data = tb.hasAttribute('data-grid'), pane = !!tb.closest('#detail');
    ths.forEach(function (th) { if (!th.querySelector('.kgrip')) th.insertAdjacentHTML('beforeend', '<span class="kgrip" title="Drag to resize, double-click to fit"></span>'); });
    var keys = ths.map(colKeyOf);
    if (!data && !keys.some(function (k) { return chosen[k] > 0; })) return;
    var rows = data ? bodyRows(tb, true, ths.length).slice(0, FIT_ROWS) : [];
    var avail = innerWidthOf(tb.parentElement);
    var cols = ths.map(function (th, i) {
      var k = keys[i], hd = headerNeed(th);
      var c = { k: k, stored: chosen[k] > 0 ? Math.max(48, Number(chosen[k])) : 0, long: !!LONG[k], floor: Math.max(200, hd.text + 34), need: 0 };
      if (c.stored) c.w = c.stored;
      else if (data && rows.length) {
        c.content = contentNeed(rows, i, k);
        c.w = fitted({ content: c.content, header: hd.line, word: hd.word, cap: capOf(k, pane) });
        c.need = Math.max(c.content, hd.line);
      } else if (data) c.w = Math.max(90, Math.round(hd.text + 34));
      else c.w = th.offsetWidth;
      return c;
    });
    var ws = data && avail > 0 ? spread(cols, avail) : cols.map(function (c) { return c.w; });
    var sum = 0;
    ths.forEach(function (th, i) { th.style.width = ws[i] + 'px'; sum += ws[i]; });
    tb.classList.add('gfix');
    tb.style.tableLayout = 'fixed';
    tb.style.width = Math.max(avail, sum) + 'px';
    cols.forEach(function (c, i) {
      if ((c.k !== 'ck_title' && c.k !== 'fl_check') || !(c.content > ws[i])) return;
      bodyRows(tb, data, ths.length).forEach(function (tr) { if (tr.cells[i]) tr.cells[i].classList.add('gwrap'); });
    });
  }
  function sizeAll() {
    var list = document.querySelectorAll('#grid table, #detail table');
    for (var i = 0; i < list.length; i++) sizeTable(list[i]);
  }
  var sizing = false;
  function queueSizing() {
    if (sizing) return;
    sizing = true;
    (window.requestAnimationFrame || setTimeout)(function () { sizing = false; sizeAll(); });
  }
  function zoomOf() { return parseFloat(document.body.style.zoom || '1') || 1; }
  function gripDown(ev) {
    var g = ev.target.closest && ev.target.closest('table .kgrip');
    if (!g) return;
    var tb = g.closest('table');
    if (skipTable(tb)) return;
    ev.preventDefault(); ev.stopPropagation();
    var ths = headCells(tb), th = g.closest('th');
    ths.forEach(function (x) { x.style.width = x.offsetWidth + 'px'; });
    tb.classList.add('gfix');
    tb.style.tableLayout = 'fixed';
    var total = function () { tb.style.width = ths.reduce(function (a, x) { return a + (parseFloat(x.style.width) || 0); }, 0) + 'px'; };
    total();
    var start = th.offsetWidth, sx = ev.clientX, z = zoomOf();
    function mv(e) { th.style.width = Math.max(48, Math.round(start + (e.clientX - sx) / z)) + 'px'; total(); }
    function up() {
      document.removeEventListener('pointermove', mv); document.removeEventListener('pointerup', up);
      var id = tableIdOf(tb), s = state(id);
      s.w = s.w && typeof s.w === 'object' ? s.w : {};
      s.w[colKeyOf(th)] = Math.round(parseFloat(th.style.width) || th.offsetWidth);
      save(id, s);
    }
    document.addEventListener('pointermove', mv); document.addEventListener('pointerup', up);
  }
  function gripFit(ev) {
    var g = ev.target.closest && ev.target.closest('table .kgrip');
    if (!g) return;
    var tb = g.closest('table');
    if (skipTable(tb)) return;
    ev.preventDefault();
    var ths = headCells(tb), th = g.closest('th'), i = ths.indexOf(th), k = colKeyOf(th);
    var hd = headerNeed(th), rows = bodyRows(tb, tb.hasAttribute('data-grid'), ths.length);
    var w = fitted({ content: contentNeed(rows, i, k), header: hd.line, word: hd.word, full: true });
    var id = tableIdOf(tb), s = state(id);
    s.w = s.w && typeof s.w === 'object' ? s.w : {};
    s.w[k] = w;
    save(id, s);
    tb._gw = 0;
    sizeTable(tb);
  }
  function wireWidths() {
    document.addEventListener('pointerdown', gripDown, true);
    document.addEventListener('dblclick', gripFit, true);
    var watch = function () {
      if (typeof MutationObserver === 'undefined') return;
      var obs = new MutationObserver(queueSizing);
      ['grid', 'detail'].forEach(function (id) { var el = document.getElementById(id); if (el) obs.observe(el, { childList: true, subtree: true }); });
      queueSizing();
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
  }

  if (typeof document !== 'undefined' && document.addEventListener) { wire(); wireWidths(); }

  // The Rendering column: how each page carries its content, read from the response; All URLs
  // offers it in Columns and filters its three values.
  var RENDER = [['server', 'Server-Rendered', 'ok'], ['javascript', 'Needs JavaScript', 'warn'], ['partial', 'Hydrated', 'ok']];
  if (!COL.render_need) {
    COL.render_need = { l: 'Rendering', e: 'Not read from this response', notip: true, f: function (r, v) {
      var x = RENDER.filter(function (y) { return y[0] === v; })[0];
      return '<span' + (r.render_why ? ' title="' + K.esc(r.render_why) + '"' : '') + '>' + (x ? K.tag(x[1], x[2]) : K.esc(v)) + '</span>';
    }, csv: function (r, v) { var x = RENDER.filter(function (y) { return y[0] === v; })[0]; return x ? x[1] : v; } };
  }
  TABS.filter(function (t) { return t.k === 'internal'; }).forEach(function (t) {
    var have = (t.filters || []).map(function (f) { return f[0]; });
    t.filters = (t.filters || []).concat(RENDER.filter(function (y) { return have.indexOf('rn:' + y[0]) < 0; }).map(function (y) { return ['rn:' + y[0], y[1]]; }));
  });

  return { keys: keys, bar: bar, urlsBar: urlsBar, apply: apply, hasConds: hasConds, setConds: setConds, clear: clear, csv: csv, csvName: csvName, keepScroll: keepScroll,
    state: state, test: test, derived: derived, savedViews: savedViews, saveView: saveView, fitted: fitted, spread: spread, sizeAll: sizeAll };
})();
K.provide('VekraGrid', VekraGrid);
