'use strict';
// The tools of a finished crawl. First the hooks into the crawl data screens:
// columns and tabs of All URLs, per-check totals of search and visitor data,
// URL segments, Verify Fix and the columns of saved extractions; the small
// markup helpers every tool screen shares; then Site Structure, Custom Search
// & Extraction and the robots.txt Tester.

var VekraExtras = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  function lsJ(key, def) { return K.lsJSON(key, def); }
  function lsPut(key, v) { K.lsSet(key, JSON.stringify(v)); }
  function bareHost() { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
  function pages() { return (App.data && App.data.pages) || []; }
  function isHtml(p) { return /^text\/html/i.test(String((p && p.content_type) || '')); }
  function ok200(p) { return Number(p.status) === 200 && isHtml(p); }
  function empty(v) { return v === null || v === undefined || v === ''; }

  // ---- shared markup helpers
  function segN(items, cur, attr) {
    return '<div class="seg ssmode" role="group">' + (items || []).map(function (it) {
      var on = String(it[0]) === String(cur), c = it[2];
      return '<button type="button" data-' + E(attr) + '="' + E(it[0]) + '" class="' + (on ? 'on' : '') + (c === 0 ? ' kzero' : '') + '" aria-pressed="' + on + '">' + E(it[1]) +
        (c !== null && c !== undefined ? ' <small>' + E(Number(c).toLocaleString('en-US')) + '</small>' : '') + '</button>';
    }).join('') + '</div>';
  }
  function waitSteps(text, steps) {
    var list = '<ol class="kwsteps">' + (steps || []).map(function (s, i) {
      return '<li class="' + E(s[1] || '') + '"><span class="kws-n">' + (s[1] === 'done' ? '✓' : String(i + 1)) + '</span><span>' + E(s[0]) + '</span>' +
        (s[2] ? ' <small>' + E(s[2]) + '</small>' : '') + '</li>';
    }).join('') + '</ol>';
    var b = K.busy(text);
    return b.slice(0, b.length - '</div>'.length) + list + '</div>';
  }
  function runBtn(label, o) {
    o = o || {};
    return K.run(label, o) + (o.disabled && o.why ? '<small class="kwhy">' + E(o.why) + '</small>' : '');
  }
  function countCell(v, tone) { return Number(v) > 0 ? '<b class="kv ' + E(tone || '') + '">' + E(n(v)) + '</b>' : '<span class="kv0">0</span>'; }
  function countBtn(v, tone, at, title) {
    if (!(Number(v) > 0)) return countCell(0);
    return '<button type="button" class="kcellgo kvgo ' + E(tone || '') + '"' + K.attrs(at) + (title ? ' title="' + E(title) + '"' : '') + '>' + E(n(v)) + '</button>';
  }
  function fieldInfo(label, info, control, help) {
    return '<div class="kf"><label>' + E(label) + (info ? K.info(info, true) : '') + '</label>' + (control || '') + (help ? '<p class="sshelp">' + E(help) + '</p>' : '') + '</div>';
  }
  function kpis(cards, attr) {
    return '<div class="kstrip kfstrip">' + (cards || []).filter(Boolean).slice(0, 6).map(function (c) {
      var inner = '<span class="ks-v">' + (c.html !== undefined ? c.html : '<b>' + E(typeof c.v === 'number' ? n(c.v) : c.v) + '</b>') + '</span><span class="ks-l">' + E(c.l) +
        (c.info ? K.info(c.info, true) : '') + '</span>' + (c.sub ? '<span class="ks-s">' + E(c.sub) + '</span>' : '');
      var cls = 'ks' + (c.tone ? ' ' + E(c.tone) : '');
      return c.target !== undefined ? '<button type="button" class="' + cls + '" data-' + E(attr) + '="' + E(c.target) + '" aria-pressed="' + !!c.on + '">' + inner + '</button>'
        : '<div class="' + cls + '">' + inner + '</div>';
    }).join('') + '</div>';
  }
  function jumpUrls(conds) {
    App.condsBy = App.condsBy || {};
    App.condsBy.internal = { any: false, list: conds };
    lsPut('vekra-conds', App.condsBy);
    App.urlset = 'internal';
    if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('urls');
  }
  // A value kept in local storage only whole: a list in it is shortened until
  // the text fits, and the record says how many items it dropped.
  var STORE_MAX = 2000000;
  function storeWhole(key, obj, listKey, max) {
    max = max || STORE_MAX;
    var list = (obj && obj[listKey]) || [];
    var text = JSON.stringify(obj);
    if (text.length > max) {
      var lo = 0, hi = list.length;
      var at = function (k) { var o = Object.assign({}, obj); o[listKey] = list.slice(0, k); o.shortened = { kept: k, of: list.length }; return JSON.stringify(o); };
      while (lo < hi) { var mid = Math.ceil((lo + hi) / 2); if (at(mid).length <= max) lo = mid; else hi = mid - 1; }
      text = at(lo);
      if (text.length > max) { K.lsDel(key); return false; }
    }
    if (!K.lsSet(key, text)) { K.lsDel(key); return false; }
    return true;
  }

  // ---- columns and tabs of All URLs
  var none = function (text) { return text; };
  var ADD_COLS = {
    link_score: { l: 'Link Score', n: true },
    segment: { l: 'Segment' },
    clicks: { l: 'Clicks', n: true }, impressions: { l: 'Impressions', n: true },
    cl_sessions: { l: 'Visits (Clarity)', n: true, e: none('No visits in Microsoft Clarity') },
    cl_engage: { l: 'Engagement Time', n: true, e: 'No visits in Microsoft Clarity', f: function (r, v) { return E(Math.round(v) + ' s'); } },
    cl_scroll: { l: 'Scroll Depth', n: true, e: 'No visits in Microsoft Clarity', f: function (r, v) { return E(Math.round(v) + '%'); } },
    cl_friction: { l: 'Friction', n: true, e: 'No visits in Microsoft Clarity', f: function (r, v) {
      var min = (App.data && App.data.clarity && Number(App.data.clarity.min)) || 30;
      var t = (Math.round(Number(v) * 10) / 10).toFixed(1);
      var tip = 'Dead clicks, rage clicks and quick backs per 100 sessions (Microsoft Clarity)';
      return Number(r.cl_sessions) >= min && Number(v) >= 10 ? '<span title="' + E(tip) + '">' + K.tag(t, 'warn') + '</span>' : '<span title="' + E(tip) + '">' + E(t) + '</span>';
    } },
    cl_cited: { l: 'AI Citations', n: true, e: 'Not cited in AI answers (Microsoft Clarity)' },
    cl_aibot: { l: 'AI Bot Requests', n: true, e: 'No AI bot request (Microsoft Clarity)' },
    g_pos: { l: 'Position', n: true, e: 'No impressions in Google Search Console', f: function (r, v) { return '<span title="Average position in Google Search (Google Search Console)">' + E(Number(v).toFixed(1)) + '</span>'; } },
    g_query: { l: 'Top Query', wide: true, e: 'No search with clicks or impressions for this URL in Google Search Console', f: function (r, v) { return '<span title="' + E(v) + '">' + E(v) + '</span>'; } },
    g_queries: { l: 'Queries', n: true, e: 'No impressions in Google Search Console' },
    g_verdict: { l: 'Google Index Status', e: "Not among the URLs Google's URL Inspection was asked about in this crawl",
      f: function (r, v) { return K.tag(v, r.g_pass === 'PASS' ? 'ok' : r.g_pass === 'FAIL' ? 'bad' : 'warn'); } },
    g_canonical: { l: 'Google Canonical', wide: true, e: "Not among the URLs Google's URL Inspection was asked about in this crawl", f: function (r, v) { return v === r.url ? 'Same as URL' : E(v); } },
    g_lastcrawl: { l: 'Last Googlebot Crawl', e: "Not among the URLs Google's URL Inspection was asked about in this crawl" },
    ga_sessions: { l: 'Organic Sessions', n: true, e: 'No organic sessions in Google Analytics' },
    ga_engrate: { l: 'Engagement Rate', n: true, e: 'No organic sessions in Google Analytics', f: function (r, v) { return E(Math.round(Number(v) * (Number(v) <= 1 ? 100 : 1)) + '%'); } },
    ga_keyev: { l: 'Key Events', n: true, e: 'No organic sessions in Google Analytics' },
    ga_ai: { l: 'AI-Referred Sessions', n: true, e: 'No session referred by an AI assistant in Google Analytics' },
    ga_views: { l: 'Views (GA4)', n: true, e: 'No views in Google Analytics' },
    bl_rating: { l: 'Link Rating', n: true }, bl_refdomains: { l: 'Referring Domains', n: true }, bl_backlinks: { l: 'Backlinks', n: true },
  };
  function installCols() {
    if (typeof COL === 'undefined' || typeof TABS === 'undefined') return;
    for (var k in ADD_COLS) if (!COL[k]) COL[k] = ADD_COLS[k];
    var have = function (key) { return TABS.some(function (t) { return t.k === key; }); };
    var xcols = function (prefix) { return ['url', 'status'].concat(Object.keys(COL).filter(function (k) { return k.indexOf(prefix) === 0; })); };
    if (!have('extract')) {
      var ex = { k: 'extract', l: 'Custom Extraction', rows: 'html200', unit: 'html' };
      Object.defineProperty(ex, 'cols', { get: function () { return xcols('x:'); }, enumerable: true });
      TABS.push(ex);
    }
    if (!have('backlinks')) TABS.push({ k: 'backlinks', l: 'Backlinks', cols: ['url', 'status', 'bl_rating', 'bl_refdomains', 'bl_backlinks', 'link_score', 'inlinks'], rows: 'all', unit: 'url' });
    if (!have('prompts')) {
      var pr = { k: 'prompts', l: 'AI Prompts', rows: 'html200', unit: 'html' };
      Object.defineProperty(pr, 'cols', { get: function () { return xcols('p:'); }, enumerable: true });
      TABS.push(pr);
    }
    var internal = TABS.filter(function (t) { return t.k === 'internal'; })[0];
    if (internal && internal.cols && internal.cols.indexOf('segment') < 0) {
      var c = internal.cols.filter(function (k) { return k !== 'link_score' && k !== 'clicks'; });
      c.push('link_score', 'segment');
      c.splice(c.length - 2, 0, 'clicks');
      c.push('cl_sessions', 'cl_friction', 'g_pos', 'ga_sessions');
      internal.cols = c;
    }
    if (K.mod('VekraInfo') && VekraInfo.get && !VekraInfo.get('linkscore')) {
      VekraInfo.set('linkscore', 'Link Score', 'How much internal link weight a URL receives, from 0 to 100: an internal PageRank over the followed internal links of this crawl, on a log scale. URLs that redirect or return an error pass nothing on.');
    }
  }

  // ---- extraction columns
  function numberish(v) { return typeof v === 'string' && /^\d+(\.\d+)?$/.test(v) ? Number(v) : v; }
  function applyExtractions() {
    if (typeof COL === 'undefined' || !App.data) return;
    Object.keys(COL).forEach(function (k) { if (k.indexOf('x:') === 0) delete COL[k]; });
    var ex = App.data.extractions || {};
    var values = ex.values || {};
    (ex.names || []).forEach(function (name) {
      var key = 'x:' + name, of = values[name] || {};
      COL[key] = { l: name, wide: true };
      pages().forEach(function (p) { p[key] = Object.prototype.hasOwnProperty.call(of, p.url) && of[p.url] !== null ? numberish(String(of[p.url])) : null; });
    });
  }
  var VekraExtract = {
    set: function (ex) {
      if (!App.data) return;
      App.data.extractions = ex && ex.names && ex.names.length ? { names: ex.names, values: ex.values || {} } : null;
      applyExtractions();
    },
  };

  // ---- segments
  function segKey() { return 'vekra-segments:' + bareHost(); }
  function segments() { var v = lsJ(segKey(), []); return Array.isArray(v) ? v.filter(function (s) { return s && s.name; }) : []; }
  function applySegments(list) {
    var rx = (list || segments()).map(function (s) { try { return { name: s.name, re: new RegExp(s.rx, 'i') }; } catch (e) { return null; } }).filter(Boolean);
    pages().forEach(function (p) {
      var hit = null;
      for (var i = 0; i < rx.length; i++) if (rx[i].re.test(String(p.url))) { hit = rx[i].name; break; }
      p.segment = hit;
    });
  }
  var segAdding = false;
  function segBox() {
    var list = segments();
    var h = '<div class="kf stsegs" id="st-segbox"><label>Segments</label><p class="sshelp">Your own groups of URLs, by regex. The first match wins. Available as a column and a filter in All URLs.</p>';
    if (list.length) {
      var ps = pages();
      h += '<table class="ktbl stsegt"><thead><tr><th>Segment</th><th class="num">HTML Pages</th><th class="num">4xx, 5xx, No Response</th><th class="num">Flagged URLs</th></tr></thead><tbody>';
      list.forEach(function (s) {
        var mine = ps.filter(function (p) { return p.segment === s.name; });
        var html = mine.filter(isHtml);
        var c4 = mine.filter(function (p) { return Number(p.status) >= 400 && Number(p.status) < 500; }).length;
        var c5 = mine.filter(function (p) { return Number(p.status) >= 500; }).length;
        var cn = mine.filter(function (p) { return empty(p.status) || !Number(p.status); }).length;
        var fl = html.filter(function (p) { return (App.findingsByUrl[p.url] || []).length; }).length;
        h += '<tr><td><button type="button" class="btn klink" data-segrow="' + E(s.name) + '">' + E(s.name) + '</button> <code>' + E(s.rx) + '</code> ' +
          '<button type="button" class="btn klink" data-segdel="' + E(s.name) + '">Remove</button></td><td class="num">' + E(n(html.length)) + '</td><td class="num">' +
          countBtn(c4, 'bad', { 'data-segq': '4|' + s.name }) + ' ' + countBtn(c5, 'bad', { 'data-segq': '5|' + s.name }) + ' ' + countBtn(cn, 'bad', { 'data-segq': 'n|' + s.name }) +
          '</td><td class="num">' + countBtn(fl, 'warn', { 'data-segq': 'f|' + s.name }) + '</td></tr>';
      });
      var outside = ps.filter(function (p) { return isHtml(p) && !p.segment; }).length;
      h += '<tr><td class="kmuted">No segment</td><td class="num">' + E(n(outside)) + '</td><td></td><td></td></tr></tbody></table>';
    }
    h += segAdding ? '<div class="stsegadd"><input id="st-segname" type="text" placeholder="Segment name" spellcheck="false"><input id="st-segrx" type="text" placeholder="Regex matched against the URL" spellcheck="false">' +
      '<button type="button" class="btn" data-segcancel>Cancel</button><button type="button" class="btn go" data-segadd>Add</button><span class="kerr" id="st-segerr"></span></div>'
      : '<button type="button" class="btn" data-segopen>Add Segment…</button>';
    return h + '</div>';
  }
  function segDraw() {
    var at = document.getElementById('st-seg');
    if (!at) return;
    at.innerHTML = segBox();
  }
  function segSave(list) { lsPut(segKey(), list); applySegments(list); segDraw(); }
  function segClick(ev) {
    var t = ev.target.closest && ev.target.closest('[data-segopen],[data-segcancel],[data-segadd],[data-segdel],[data-segrow],[data-segq]');
    if (!t) return;
    ev.preventDefault();
    if (t.hasAttribute('data-segopen')) { segAdding = true; segDraw(); var f = document.getElementById('st-segname'); if (f) f.focus(); return; }
    if (t.hasAttribute('data-segcancel')) { segAdding = false; segDraw(); return; }
    if (t.hasAttribute('data-segadd')) {
      var name = String((document.getElementById('st-segname') || {}).value || '').trim(), rx = String((document.getElementById('st-segrx') || {}).value || '').trim();
      if (!name || !rx) return;
      try { new RegExp(rx, 'i'); } catch (e) { var er = document.getElementById('st-segerr'); if (er) er.textContent = 'Not a valid regex'; return; }
      var list = segments().filter(function (s) { return s.name !== name; });
      list.push({ name: name, rx: rx });
      segAdding = false;
      segSave(list);
      return;
    }
    if (t.hasAttribute('data-segdel')) { var nm = t.getAttribute('data-segdel'); segSave(segments().filter(function (s) { return s.name !== nm; })); return; }
    if (t.hasAttribute('data-segrow')) { jumpUrls([{ k: 'segment', op: 'eq', v: t.getAttribute('data-segrow') }]); return; }
    var q = t.getAttribute('data-segq'), kind = q.slice(0, 1), seg = q.slice(2);
    var base = [{ k: 'segment', op: 'eq', v: seg }];
    var more = { 4: [{ k: 'status', op: '>=', v: 400 }, { k: 'status', op: '<', v: 500 }], 5: [{ k: 'status', op: '>=', v: 500 }], n: [{ k: 'status', op: 'empty', v: '' }], f: [{ k: 'flags', op: '>', v: 0 }] }[kind];
    jumpUrls(base.concat(more || []));
  }

  // ---- per-check totals
  function totals() {
    var d = App.data || {};
    App.hasClicks = !!(d.gsc && Number(d.gsc.matched) > 0);
    App.hasVisits = !!(d.clarity && Number(d.clarity.pages) > 0);
    App.hasSessions = !!(d.ga4 && Number(d.ga4.pages) > 0);
    App.hasKeyEv = App.hasSessions && pages().some(function (p) { return Number(p.ga_keyev) > 0; });
    (App.issues || []).forEach(function (i) {
      var seen = {}, s = { clicks: 0, visits: 0, sessions: 0, keyev: 0 };
      (App.byCheck[i.check_id] || []).forEach(function (f) {
        if (seen[f.url]) return;
        seen[f.url] = 1;
        var p = App.byUrl[f.url] || {};
        s.clicks += Number(p.clicks) || 0; s.visits += Number(p.cl_sessions) || 0; s.sessions += Number(p.ga_sessions) || 0; s.keyev += Number(p.ga_keyev) || 0;
      });
      i.clicks = App.hasClicks ? s.clicks : null;
      i.visits = App.hasVisits ? s.visits : null;
      i.sessions = App.hasSessions ? s.sessions : null;
      i.keyev = App.hasKeyEv ? s.keyev : null;
    });
    if (!App.issueSort) App.issueSort = K.ls('vekra-issue-sort') || 'clicks';
  }

  // ---- Verify Fix
  var pending = null;
  App.verifyRes = App.verifyRes || {};
  var VERIFY_ARGS_MAX = 150;
  function flaggedUrls(id) {
    var seen = {}, out = [];
    (App.byCheck[id] || []).forEach(function (f) { if (!seen[f.url]) { seen[f.url] = 1; out.push(f.url); } });
    return out;
  }
  function jobBusy() { return !!App.busy; }
  function isImport() { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return !!m && m.kind === 'import'; }
  var VekraVerify = {
    button: function (issue) {
      if (!issue) return '';
      var id = issue.check_id, r = App.verifyRes[id], h = '';
      if (r) {
        var tip = 'Checked ' + K.dt(r.at / 1000);
        h += r.still ? '<span class="ktag warn" title="' + E(tip) + '">' + E('Fixed on ' + n(r.fixed) + ' / ' + n(r.checked) + ' URLs; ' + n(r.still) + ' still flagged') + '</span>'
          : '<span class="ktag ok" title="' + E(tip) + '">' + E('Fixed on all ' + n(r.checked) + ' URLs') + '</span>';
      }
      var running = typeof anyCrawl === 'function' && anyCrawl();
      if (flaggedUrls(id).length && !running && !isImport()) {
        h += ' <button type="button" class="btn" id="t-verify" data-id="' + E(id) + '" title="Re-fetch the URLs this check flags, then run every check again">Verify Fix</button>';
      }
      return h;
    },
  };
  // The job runner of the core starts the refetch; its end reloads the crawl.
  function startRefetch(path, name) {
    var p = pending;
    if (typeof window.run !== 'function') return null;
    return window.run('refetch', 'Verifying the fix of ' + shortTitle(name) + ' on ' + K.count(p.urls.length, 'URL'), function (onLine) {
      return engine.refetch(p.run, 'list', path ? [] : p.urls, onLine, path || '');
    });
  }
  function shortTitle(t) { return typeof window.shortTitle === 'function' ? window.shortTitle(t) : String(t || ''); }
  VekraVerify.start = function (id) {
      var urls = flaggedUrls(id);
      if (!urls.length || jobBusy()) return Promise.resolve(null);
      var runName = App.run;
      var ask = 'Re-fetch the ' + n(urls.length) + ' ' + (urls.length === 1 ? 'URL' : 'URLs') + ' this check flags, then run every check again on this crawl?';
      return engine.confirm(ask, 'Verify Fix').then(function (yes) {
        if (!yes) return null;
        var file = urls.length > VERIFY_ARGS_MAX ? engine.store('urllist', 'put', runName, urls.join('\n') + '\n').then(function (r) { return { path: (r && r.path) || '' }; }) : Promise.resolve({ path: '' });
        return file.then(function (f) {
          var issue = App.issues.filter(function (i) { return i.check_id === id; })[0] || {};
          pending = { id: id, urls: urls, run: runName };
          return startRefetch(f.path, issue.title || id);
        }, function (err) { K.toast(K.lastLine(err), 3600); return null; });
      });
  };
  function settleVerify(run) {
    var p = pending;
    pending = null;
    if (!p || p.run !== run) return;
    var now = {};
    flaggedUrls(p.id).forEach(function (u) { now[u] = 1; });
    var still = p.urls.filter(function (u) { return now[u]; }).length;
    var checked = p.urls.length, fixed = checked - still;
    App.verifyRes[p.id] = { checked: checked, fixed: fixed, still: still, at: Date.now() };
    var title = shortTitle((App.issues.filter(function (i) { return i.check_id === p.id; })[0] || {}).title || p.id);
    K.toast(still ? title + ': fixed on ' + n(fixed) + ' / ' + n(checked) + ' URLs, ' + n(still) + ' still flagged' : title + ': fixed on every URL it flagged', 6000);
  }

  // ---- the wrappers of the core's crawl load and grid
  var hooked = false;
  function install() {
    if (hooked || typeof loadCrawl !== 'function' || typeof drawGrid !== 'function') return;
    hooked = true;
    installCols();
    var baseLoad = loadCrawl;
    window.loadCrawl = loadCrawl = function (run) {
      var p = baseLoad.apply(this, arguments);
      return Promise.resolve(p).then(function (data) {
        if (App.run === run && App.data) {
          applyExtractions(); applySegments(); totals(); settleVerify(run);
          if (typeof drawAll === 'function') drawAll();
        } else if (pending) pending = null;
        return data;
      });
    };
    var baseGrid = drawGrid;
    window.drawGrid = drawGrid = function () {
      var r = baseGrid.apply(this, arguments);
      var g = document.getElementById('grid');
      if (g && App.section === 'urls' && App.tab === 'extract' && App.data && !(App.data.extractions && (App.data.extractions.names || []).length)) {
        g.innerHTML = K.empty({ title: 'No Saved Extractions Yet', text: 'In Custom Search & Extraction, choose Extract, test an XPath, CSS selector or regex, then Save as Column. Saved extractions run again at the end of every crawl of this property.',
          action: '<button type="button" class="btn go" data-go="search">Open Custom Search & Extraction</button>' });
        K.wire(g);
      }
      return r;
    };
    var grid = document.getElementById('grid');
    if (grid && typeof MutationObserver !== 'undefined') {
      new MutationObserver(function () {
        if (App.section === 'structure' && App.data && document.getElementById('st-seg') && !document.getElementById('st-segbox')) segDraw();
      }).observe(grid, { childList: true });
      grid.addEventListener('click', function (ev) {
        if (App.section === 'structure' && ev.target.closest && ev.target.closest('#st-seg')) segClick(ev);
        var v = ev.target.closest && ev.target.closest('#t-verify');
        if (v) { ev.preventDefault(); VekraVerify.start(v.getAttribute('data-id')); }
      });
    }
  }
  if (typeof document !== 'undefined' && document && document.getElementById) install();

  // ---- Site Structure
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

  // ---- Custom Search & Extraction
  var TYPES = [['contains', 'Contains'], ['absent', 'Does Not Contain'], ['extract', 'Extract']];
  var KINDS = [['xpath', 'XPath'], ['css', 'CSS selector'], ['regex', 'Regex']];
  var OUTS = { dom: [['text', 'Text'], ['inner', 'Inner HTML'], ['html', 'HTML element'], ['attr', 'Attribute'], ['count', 'Count']], regex: [['text', 'Match (or its first group)'], ['count', 'Count']] };
  var EXAMPLES = { contains: ['gtag(', 'noindex', 'lorem ipsum'], absent: ['application/ld+json', 'rel="canonical"', 'og:image'], xpath: ['//h2', "//meta[@name='author']/@content", "//script[@type='application/ld+json']"],
    css: ['h2', '.price', 'meta[property="og:image"]'], regex: ['"@type":\\s*"([^"]+)"', 'UA-\\d+-\\d+|G-[A-Z0-9]{6,}', '"sku":\\s*"([^"]+)"'] };
  var SS = { mode: 'contains', q: '', regex: false, matchCase: false, t: '', res: null, busy: false, err: '', run: '', kind: 'xpath', out: 'text', attr: '', name: '', saved: null, savedRun: '', xbusy: false, xerr: '' };
  function label(list, k) { return (list.filter(function (x) { return x[0] === k; })[0] || [k, k])[1]; }
  function outsOf(kind) { return kind === 'regex' ? OUTS.regex : OUTS.dom; }
  function lastKey(run) { return 'vekra-search-last:' + run; }
  function restore() {
    if (SS.res && SS.run !== App.run) { SS.res = null; SS.err = ''; }
    if (SS.res || !App.run) return;
    var v = lsJ(lastKey(App.run), null);
    if (v && typeof v === 'object' && Array.isArray(v.hits) && v.hits.length) {
      SS.res = v; SS.run = App.run; SS.mode = v.mode || SS.mode; SS.q = v.q || SS.q;
      if (v.ft) { SS.kind = v.ft.kind || SS.kind; SS.out = v.ft.out || SS.out; SS.attr = v.ft.attr || ''; }
    }
  }
  function html200n() { return pages().filter(ok200).length; }
  function runSearch() {
    if (SS.busy) return;
    if (!String(SS.q).trim()) { var f = document.getElementById('ss-q'); if (f) f.focus(); return; }
    if (!outsOf(SS.kind).some(function (o) { return o[0] === SS.out; })) SS.out = 'text';
    var run = App.run, req = { mode: SS.mode, q: SS.q, regex: SS.regex, 'case': SS.matchCase };
    var ft = null;
    if (SS.mode === 'extract') { ft = { kind: SS.kind, expr: SS.q, out: SS.out, attr: SS.out === 'attr' ? SS.attr : '' }; req.kind = ft.kind; req.expr = ft.expr; req.out = ft.out; req.attr = ft.attr; }
    SS.busy = true; SS.err = '';
    redrawSearch();
    engine.sourceSearch(run, req).then(function (res) {
      SS.busy = false;
      if (App.run !== run) return;
      res = res && typeof res === 'object' ? res : {};
      res.ft = ft; res.q = SS.q; res.mode = res.mode || SS.mode;
      SS.res = res; SS.run = run; SS.t = '';
      storeWhole(lastKey(run), res, 'hits');
      redrawSearch();
    }, function (err) { SS.busy = false; SS.err = K.lastLine(err); SS.res = null; redrawSearch(); });
  }
  function readSaved() {
    if (SS.savedRun === App.run || !App.run) return;
    SS.savedRun = App.run; SS.saved = null; SS.xerr = '';
    var run = App.run;
    engine.store('extract', 'get', run).then(function (a) {
      if (App.run !== run) return;
      SS.saved = (a && a.extractors) || [];
      redrawSearch();
    }, function (err) { if (App.run !== run) return; SS.saved = []; SS.xerr = K.lastLine(err); redrawSearch(); });
  }
  function writeSaved(list, done) {
    var run = App.run;
    SS.xbusy = true; SS.xerr = '';
    redrawSearch();
    return engine.store('extract', 'put', run, list).then(function (a) {
      SS.xbusy = false;
      if (App.run !== run) return;
      SS.saved = (a && a.extractors) || list;
      VekraExtract.set(a);
      if (done) done();
      redrawSearch();
    }, function (err) { SS.xbusy = false; SS.xerr = K.lastLine(err); redrawSearch(); });
  }
  function redrawSearch() { if (App.section === 'search') { var g = document.getElementById('grid'); if (g) drawSearch(g); } }
  function drawSearch(g) {
    restore();
    var ex = SS.mode === 'extract';
    if (ex) readSaved();
    var kindLabel = label(KINDS, SS.kind);
    var same = SS.res && SS.res.mode === SS.mode && SS.res.q === SS.q;
    var blank = !String(SS.q).trim();
    var btn = runBtn(ex ? 'Run Extraction' : 'Run Search', { busy: SS.busy, again: same, disabled: blank, why: blank ? (ex ? 'Type the expression to extract first' : 'Type the text to find first') : '' });
    var pane = fieldInfo('Search Type', '', segN(TYPES.map(function (x) { return [x[0], x[1], null]; }), SS.mode, 'ssmode'));
    if (ex) pane += fieldInfo('Extract with', '', segN(KINDS.map(function (x) { return [x[0], x[1], null]; }), SS.kind, 'sskind'));
    pane += fieldInfo(ex ? kindLabel : SS.regex ? 'Regex' : 'Text', '', '<textarea id="ss-q" rows="3" spellcheck="false" placeholder="' + (ex ? 'Expression to extract' : 'Text to find') + '">' + E(SS.q) + '</textarea>');
    if (!ex) pane += '<label class="kcheckrow"><input type="checkbox" id="ss-rx"' + (SS.regex ? ' checked' : '') + '> Regular Expression</label><label class="kcheckrow"><input type="checkbox" id="ss-case"' + (SS.matchCase ? ' checked' : '') + '> Match Case</label>';
    else {
      var outs = outsOf(SS.kind);
      if (!outs.some(function (o) { return o[0] === SS.out; })) SS.out = 'text';
      pane += fieldInfo('Value to keep', '', '<select id="ss-out">' + outs.map(function (o) { return '<option value="' + o[0] + '"' + (o[0] === SS.out ? ' selected' : '') + '>' + E(o[1]) + '</option>'; }).join('') + '</select>' +
        (SS.out === 'attr' ? '<input id="ss-attr" type="text" placeholder="href" value="' + E(SS.attr) + '" spellcheck="false">' : ''));
    }
    pane += fieldInfo('Examples', '', '<div class="ssex">' + (EXAMPLES[ex ? SS.kind : SS.mode] || []).map(function (x) { return '<button type="button" class="btn klink" data-ssex="' + E(x) + '"><code>' + E(x) + '</code></button>'; }).join('') + '</div>', 'Select one to try it.');
    pane += '<div class="ssrun">' + btn + '</div>';
    if (ex) pane += savedBox();
    var res;
    var typeLabel = label(TYPES, SS.mode);
    if (SS.busy) res = K.busy('Reading ' + K.count(html200n(), 'HTML page', 'HTML pages') + ' stored in this crawl. No request is sent to the site.');
    else if (SS.err) res = K.error({ title: ex ? 'Extraction Failed' : 'Search Failed', text: SS.err.replace(/\.$/, '') + '. Check the expression, then run it again.', action: btn });
    else if (!SS.res) res = ex ? K.empty({ title: 'No Extraction Yet', text: 'Type the ' + kindLabel + ' at the left. Results list the values found on each HTML page.', action: btn })
      : K.empty({ title: 'No Search Yet', text: SS.mode === 'absent' ? 'Type the text or regex at the left. Results list each HTML page that does not contain it.' : 'Type the text or regex at the left. Results list each HTML page that contains it.', action: btn });
    else res = results(SS.res);
    g.innerHTML = K.tool({ title: 'Custom Search & Extraction', purpose: 'Search or extract from the raw HTML stored in this crawl. No request is sent to the site.', pane: pane, res: res, cls: 'ss',
      actions: SS.res && !SS.busy ? btn : '' });
    wireSearch(g);
  }
  function results(r) {
    var hits = r.hits || [];
    if (!hits.length) {
      return r.mode === 'absent' ? K.empty({ title: 'Every HTML Page Contains This', text: 'All ' + K.count(r.scanned || 0, 'HTML page', 'HTML pages') + ' with status code 200 in this crawl contain it.' })
        : K.empty({ title: 'No Matches', text: 'No HTML page with status code 200 in this crawl matches.' });
    }
    var ex = r.mode === 'extract';
    var rows = hits.map(function (h) { var p = App.byUrl[h.url] || {}; return { url: h.url, status: p.status, title: p.title || '', count: Number(h.count) || 0, values: h.values || [] }; });
    var q = SS.t.toLowerCase();
    if (q) rows = rows.filter(function (x) { return [x.url, x.title].concat(x.values).some(function (s) { return String(s).toLowerCase().indexOf(q) >= 0; }); });
    var vals = function (x) { return x.values.join(' · ') + (x.count > 5 ? ' (+' + (x.count - 5) + ')' : ''); };
    var cols = [{ k: 'url', l: 'URL', info: 'tUrl', h: function (x) { return K.urlCell(x.url); } }, { k: 'status', l: 'Status Code', info: 'tStatus', h: function (x) { return K.code(x.status); } },
      { k: 'title', l: 'Title', info: 'tTitle', h: function (x) { return '<span class="sswrap">' + E(x.title) + '</span>'; } }];
    if (r.mode !== 'absent') cols.push(ex ? { k: 'values', l: 'Extracted Values', info: 'ssValues', v: vals, h: function (x) { return '<span class="sswrap">' + E(vals(x)) + '</span>'; } }
      : { k: 'count', l: 'Occurrences', n: true, info: 'ssHits' });
    var cut = r.shortened ? '<span class="kwarn">' + E('Showing the first ' + n(r.shortened.kept) + ' of ' + n(r.shortened.of) + ' pages found: the stored result was shortened to fit. Run Again lists them all.') + '</span>' : '';
    return K.table({ id: 'ss-res', rows: rows, cols: cols, file: ex ? 'custom-extraction' : 'custom-search', count: ['URL', 'URLs'], sort: { k: 'url', dir: 1 },
      bar: '<span>' + E(n(r.found !== undefined ? r.found : hits.length) + ' / ' + K.count(r.scanned || 0, 'HTML page', 'HTML pages')) + '</span> <span class="kmuted">' +
        E(label(TYPES, r.mode) + ' · ' + (r.seconds !== undefined ? r.seconds : 0) + ' s') + '</span>' + cut + K.grow() + K.filter('ss-t', SS.t, 'Filter') });
  }
  function savedBox() {
    var list = SS.saved || [];
    var canSave = SS.res && SS.res.mode === 'extract' && SS.res.ft && (SS.res.hits || []).length && SS.run === App.run;
    var h = '<div class="kf sssaved"><label>Saved as Columns</label>';
    list.forEach(function (s) {
      var kl = label(KINDS, s.kind), extra = s.out === 'attr' ? ' @' + (s.attr || '') : s.out && s.out !== 'text' ? ' · ' + label(outsOf(s.kind), s.out) : '';
      h += '<div class="sssave"><b>' + E(s.name) + '</b> <span class="kmuted"><code>' + E(kl + ' · ' + s.expr) + '</code>' + E(extra) + '</span> <button type="button" class="btn klink" data-ssdel="' + E(s.name) + '" aria-label="' + E('Remove ' + s.name) + '"' + (SS.xbusy ? ' disabled' : '') + '>Remove</button></div>';
    });
    if (canSave) h += '<div class="ssname"><input id="ss-name" type="text" placeholder="Column name" value="' + E(SS.name) + '" spellcheck="false"><button type="button" class="btn go" data-sssave' + (SS.xbusy ? ' disabled' : '') + '>Save as Column</button></div>';
    if (list.length) h += '<div class="ssacts"><button type="button" class="btn" data-ssshow>Show in All URLs</button><button type="button" class="btn" data-ssrerun' + (SS.xbusy ? ' disabled' : '') + '>' + (SS.xbusy ? 'Running…' : 'Run on This Crawl') + '</button></div>';
    h += '<p class="sshelp">' + E(list.length ? 'Saved extractions run again at the end of every crawl of this property.' : canSave ? 'Name the column and save it. It runs again at the end of every crawl of this property.' : 'Run an extraction, then save it as a column of All URLs.') + '</p>';
    if (SS.xerr) h += '<p class="kerr">' + E(SS.xerr) + '</p>';
    return h + '</div>';
  }
  function saveColumn() {
    var name = String(SS.name || '').trim();
    if (!name) { var f = document.getElementById('ss-name'); if (f) f.focus(); return; }
    var ft = SS.res.ft;
    var list = (SS.saved || []).filter(function (s) { return String(s.name).toLowerCase() !== name.toLowerCase(); });
    list.push({ name: name, kind: ft.kind, expr: ft.expr, out: ft.out, attr: ft.attr || '' });
    writeSaved(list, function () { SS.name = ''; K.toast('Saved as a column: ' + name); });
  }
  function wireSearch(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    if (!g._xssw) {
      K.wireUrls(g, function (u) { return App.byUrl[u]; });
      g._xssw = 1;
      g.addEventListener('click', function (ev) {
        if (App.section !== 'search') return;
        var t = ev.target.closest && ev.target.closest('[data-ssmode],[data-sskind],[data-ssex],[data-krun],[data-sssave],[data-ssdel],[data-ssshow],[data-ssrerun]');
        if (!t || !g.contains(t)) return;
        if (t.hasAttribute('data-ssmode')) SS.mode = t.getAttribute('data-ssmode');
        else if (t.hasAttribute('data-sskind')) SS.kind = t.getAttribute('data-sskind');
        else if (t.hasAttribute('data-ssex')) SS.q = t.getAttribute('data-ssex');
        else if (t.hasAttribute('data-krun')) { runSearch(); return; }
        else if (t.hasAttribute('data-sssave')) { saveColumn(); return; }
        else if (t.hasAttribute('data-ssdel')) {
          var nm = t.getAttribute('data-ssdel');
          writeSaved((SS.saved || []).filter(function (s) { return s.name !== nm; }), function () { K.toast('Column removed: ' + nm); });
          return;
        } else if (t.hasAttribute('data-ssshow')) { App.urlset = 'extract'; App.tab = 'extract'; if (K.mod('VekraShell')) VekraShell.go('urls'); App.tab = 'extract'; if (typeof drawAll === 'function') drawAll(); return; }
        else if (t.hasAttribute('data-ssrerun')) { writeSaved(SS.saved || [], function () { K.toast('Extractions run again on this crawl'); }); return; }
        redrawSearch();
      });
      g.addEventListener('input', function (ev) {
        if (App.section !== 'search') return;
        var id = ev.target.id;
        if (id === 'ss-q') {
          SS.q = ev.target.value;
          var b = g.querySelectorAll('[data-krun]'), blank = !String(SS.q).trim();
          for (var i = 0; i < b.length; i++) b[i].disabled = blank || SS.busy;
        } else if (id === 'ss-attr') SS.attr = ev.target.value;
        else if (id === 'ss-name') SS.name = ev.target.value;
      });
      g.addEventListener('change', function (ev) {
        if (App.section !== 'search') return;
        var id = ev.target.id;
        if (id === 'ss-rx') SS.regex = ev.target.checked;
        else if (id === 'ss-case') SS.matchCase = ev.target.checked;
        else if (id === 'ss-out') { SS.out = ev.target.value; redrawSearch(); }
      });
      g.addEventListener('keydown', function (ev) {
        if (App.section !== 'search') return;
        if (ev.target.id === 'ss-q' && ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) { ev.preventDefault(); runSearch(); }
        if (ev.target.id === 'ss-name' && ev.key === 'Enter') { ev.preventDefault(); saveColumn(); }
      });
    }
    K.wireFilter('ss-t', function (v) { SS.t = v; }, redrawSearch);
  }

  function draw(sec) {
    var g = document.getElementById('grid');
    if (!g || !App.data) return;
    if (sec === 'structure') drawStructure(g);
    else if (sec === 'search') drawSearch(g);
  }

  K.provide('VekraVerify', VekraVerify);
  K.provide('VekraExtract', VekraExtract);
  window.VekraVerify = VekraVerify;
  window.VekraExtract = VekraExtract;
  return { draw: draw, segN: segN, waitSteps: waitSteps, runBtn: runBtn, countCell: countCell, countBtn: countBtn, fieldInfo: fieldInfo, kpis: kpis, jumpUrls: jumpUrls,
    storeWhole: storeWhole, folderOf: folderOf, applySegments: applySegments, numberish: numberish, install: install, _ss: function () { return SS; } };
})();
K.provide('VekraExtras', VekraExtras);

// ---- the robots.txt Tester: the site's robots.txt explained line by line
// against the crawl's URLs, a draft tested in the page against one URL and one
// user agent, and by the engine against every URL for a set of crawlers.
var VekraRobots = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var X = function () { return K.mod('VekraExtras'); };
  var AGENTS = ['Googlebot', 'Bingbot', 'GPTBot', 'OAI-SearchBot', 'ClaudeBot', 'PerplexityBot', 'Google-Extended'];

  // ---- the matcher
  function groups(text) {
    var out = [], cur = null, inAgents = false;
    String(text || '').split(/\r\n|\r|\n/).forEach(function (raw, i) {
      var line = raw.replace(/#.*$/, '').trim();
      var m = /^([A-Za-z-]+)\s*:\s*(.*)$/.exec(line);
      if (!m) return;
      var name = m[1].toLowerCase(), value = m[2].trim();
      if (name === 'user-agent') {
        if (!inAgents || !cur) { cur = { agents: [], rules: [] }; out.push(cur); }
        cur.agents.push(value.toLowerCase());
        inAgents = true;
        return;
      }
      inAgents = false;
      if ((name === 'allow' || name === 'disallow') && value && cur) cur.rules.push({ allow: name === 'allow', path: value, line: i + 1, text: raw.trim() });
    });
    return out;
  }
  function scoreOf(token, agent) {
    if (token === '*') return 0;
    if (token && (token === agent || agent.indexOf(token) === 0)) return token.length;
    return -1;
  }
  function rulesFor(gs, agent) {
    agent = String(agent || '').toLowerCase();
    var best = -1, chosen = [];
    gs.forEach(function (g) {
      var s = Math.max.apply(null, g.agents.map(function (t) { return scoreOf(t, agent); }));
      if (s > best) { best = s; chosen = [g]; } else if (s === best && s >= 0) chosen.push(g);
    });
    return best < 0 ? [] : [].concat.apply([], chosen.map(function (g) { return g.rules; }));
  }
  function patternOf(path) {
    var end = /\$$/.test(path);
    var body = end ? path.slice(0, -1) : path;
    return new RegExp('^' + body.split('*').map(function (s) { return s.replace(/[.*+?^${}()|[\]\\\/]/g, '\\$&'); }).join('.*') + (end ? '$' : ''));
  }
  function test(text, agent, path) {
    var win = null;
    rulesFor(groups(text), agent).forEach(function (r) {
      if (!patternOf(r.path).test(path)) return;
      if (!win || r.path.length > win.path.length || (r.path.length === win.path.length && r.allow && !win.allow)) win = r;
    });
    return { allowed: !win || win.allow, rule: win };
  }
  function pathOf(input) {
    var s = String(input || '').trim();
    if (!s) return '';
    if (s.charAt(0) === '/') return s;
    try { var u = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(s) ? s : 'https://' + s); return u.pathname + u.search; } catch (e) { return '/' + s; }
  }

  // ---- screen state
  var S = fresh('');
  function fresh(run) {
    return { run: run, res: null, text: null, busy: false, saving: false, err: '', tab: 'analysis', pick: null, cpick: null, ex: null, exOf: '', exBusy: false,
      url: S ? S.url : '', ua: S ? S.ua : 'Googlebot', custom: S ? S.custom : '' };
  }
  function liveText() { var l = S.res && S.res.live; return l && !/^unavailable/i.test(String(l)) ? String(l) : ''; }
  function hasLive() { return !!liveText(); }
  function dirty() { return S.res && S.res.saved ? S.text !== (S.res.draft || '') : S.text !== liveText(); }
  function host() { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
  function urlCount() { return ((App.data && App.data.pages) || []).length; }
  function root() { return document.getElementById('grid'); }
  function onScreen() { return App.section === 'robots'; }
  function redraw() { if (onScreen()) draw(); }
  function load(run) {
    S = fresh(run);
    engine.store('robots', 'get', run).then(function (r) {
      if (S.run !== run) return;
      S.res = r && typeof r === 'object' ? r : {};
      S.text = S.res.saved ? String(S.res.draft || '') : liveText();
      if ((S.res.agents || []).length) S.tab = 'res';
      redraw();
    }, function (err) { if (S.run !== run) return; S.err = K.lastLine(err); S.res = {}; S.text = ''; redraw(); });
  }
  function put(saving) {
    if (S.busy) return;
    var run = S.run;
    S.busy = true; S.saving = !!saving; S.err = '';
    redraw();
    engine.store('robots', 'put', run, S.text || '').then(function (r) {
      if (S.run !== run) return;
      S.busy = false; S.res = r || {}; S.ex = null; S.exOf = '';
      if (saving) K.toast('Draft saved'); else { S.tab = 'res'; S.pick = null; }
      redraw();
    }, function (err) { if (S.run !== run) return; S.busy = false; S.err = K.lastLine(err); redraw(); });
  }
  function discard() {
    engine.confirm('Discard this draft? The box goes back to a copy of the live file.', 'Discard').then(function (yes) {
      if (!yes) return;
      var run = S.run;
      S.busy = true; redraw();
      engine.store('robots', 'delete', run).then(function (r) {
        if (S.run !== run) return;
        S.busy = false; S.res = r || {}; S.text = liveText(); S.tab = 'draft'; S.ex = null; S.exOf = '';
        redraw();
      }, function (err) { S.busy = false; S.err = K.lastLine(err); redraw(); });
    });
  }
  function explainKey() { return dirty() || (S.res && S.res.saved) ? 'draft\n' + S.text : 'live'; }
  function explain() {
    var key = explainKey();
    if (S.exOf === key || S.exBusy) return;
    var run = S.run;
    S.exBusy = true;
    engine.store('robots', 'explain', run, key === 'live' ? '' : S.text).then(function (r) {
      S.exBusy = false;
      if (S.run !== run) return;
      S.ex = r || {}; S.exOf = key;
      redraw();
    }, function (err) { S.exBusy = false; if (S.run !== run) return; S.err = K.lastLine(err); redraw(); });
  }

  // ---- drawing
  function draw() {
    var g = root();
    if (!g || !App.run) return;
    g.hidden = false;
    if (S.run !== App.run) load(App.run);
    var loading = S.text === null && !S.err;
    var runBtn = K.run('Run Test', { again: !!(S.res && (S.res.agents || []).length), disabled: loading || S.busy });
    var res;
    if (S.err) res = K.error({ title: 'robots.txt Test Failed', text: S.err.replace(/\.$/, '') + '. Check the draft, then run the test again.', action: runBtn });
    else if (loading) res = K.busy('Reading robots.txt and the URLs stored in this crawl. No request is sent to the site.');
    else if (S.busy) res = K.busy(S.saving ? 'Saving the draft on this computer. No request is sent to the site.'
      : 'Testing the draft against ' + K.count(urlCount(), 'URL') + ' stored in this crawl for ' + AGENTS.length + ' crawlers. No request is sent to the site.');
    else res = tabs() + (S.tab === 'draft' ? draftTab() : S.tab === 'res' ? resultsTab(runBtn) : analysisTab());
    var emptyRes = S.tab === 'res' && !(S.res && (S.res.agents || []).length);
    g.innerHTML = K.tool({ title: 'robots.txt Tester', cls: 'fill rb',
      purpose: 'What your robots.txt allows, line by line; then a draft tested against every URL of this crawl, or one URL against one user agent.',
      actions: S.err || emptyRes ? '' : runBtn, pane: loading ? '' : pane(), res: res });
    wire(g);
    if (!loading && !S.err && !S.busy && S.tab === 'analysis') explain();
  }
  function tabs() {
    var seg = X() ? X().segN([['analysis', 'Analysis', null], ['draft', 'Draft', null], ['res', 'Results', (S.res && S.res.agents || []).length]], S.tab, 'rbtab') : '';
    return '<div class="rbtabs">' + seg + '</div>';
  }
  function verdicts() {
    var agent = S.ua === 'custom' ? S.custom : S.ua;
    var path = pathOf(S.url);
    if (!path || !String(agent || '').trim()) return '';
    var one = function (label, text, none) {
      if (none) return '<div class="rbv"><b>' + E(label) + '</b> ' + K.tag('Not Read', 'off') + '</div>';
      var r = test(text, agent, path);
      return '<div class="rbv"><b>' + E(label) + '</b> ' + K.tag(r.allowed ? 'Allowed' : 'Blocked', r.allowed ? 'ok' : 'bad') + ' <span class="kmuted">' +
        E(r.rule ? 'Line ' + r.rule.line + ': ' + r.rule.text : 'No rule matches') + '</span></div>';
    };
    return one('Draft', S.text || '') + one('Live File', liveText(), !hasLive());
  }
  function tag() {
    if (dirty()) return K.tag('Unsaved Changes', 'warn');
    if (S.res && S.res.saved) return K.tag('Saved', 'ok');
    if (!hasLive()) return K.tag('Empty', 'off');
    return K.tag('Copy of Live File', 'off');
  }
  function pane() {
    var canSave = dirty() || (!(S.res && S.res.saved) && String(S.text || '').trim());
    var opts = AGENTS.map(function (a) { return [a, a]; }).concat([['custom', 'Custom User Agent…']]);
    return '<div class="kf"><label for="rb-url">Test a URL</label><input id="rb-url" type="text" placeholder="URL or /path" value="' + E(S.url) + '" spellcheck="false">' +
      '<select id="rb-ua" aria-label="User agent">' + opts.map(function (o) { return '<option value="' + E(o[0]) + '"' + (o[0] === S.ua ? ' selected' : '') + '>' + E(o[1]) + '</option>'; }).join('') + '</select>' +
      (S.ua === 'custom' ? '<input id="rb-token" type="text" placeholder="User agent token" value="' + E(S.custom) + '" spellcheck="false">' : '') +
      '<div id="rb-verdicts">' + verdicts() + '</div></div>' +
      '<div class="kf"><label>Draft <span id="rb-tag">' + tag() + '</span></label><div class="rbacts">' +
      '<button type="button" class="btn go" data-rb="save"' + (canSave && !S.busy ? '' : ' disabled') + '>Save Draft</button>' +
      '<button type="button" class="btn" data-rb="copy">Copy</button><button type="button" class="btn" data-rb="txt">Export .txt</button>' +
      (S.res && S.res.saved ? '<button type="button" class="btn" data-rb="discard">Discard Draft</button>' : '') + '</div>' +
      '<p class="sshelp">' + E(hasLive() ? 'Save Draft keeps it for a crawl. Run Test also saves it and compares it with the live file. Nothing is sent to the site.'
        : 'No robots.txt was read in this crawl, so the draft starts empty.') + '</p></div>' +
      '<div class="kf"><label>Crawl With the Draft</label><button type="button" class="btn" data-rb="recrawl">Re-Crawl…</button>' +
      '<p class="sshelp">In Re-Crawl, set robots.txt to Use Draft to crawl as if the saved draft were live.</p></div>';
  }
  function gutter(text) {
    var lines = String(text || '').split('\n').length || 1;
    var agent = S.ua === 'custom' ? S.custom : S.ua, path = pathOf(S.url);
    var lit = path && agent ? (test(text, agent, path).rule || {}).line : 0;
    var h = '';
    for (var i = 1; i <= Math.max(1, lines); i++) h += '<span' + (i === lit ? ' class="on"' : '') + '>' + i + '</span>';
    return h;
  }
  function draftTab() {
    var lines = String(S.text || '').split('\n').length;
    return K.bar({ count: K.count(lines, 'line') }) + '<div class="rbed"><div class="rbgut" id="rb-gut" aria-hidden="true">' + gutter(S.text) + '</div>' +
      '<textarea id="rb-text" wrap="off" spellcheck="false" aria-label="Draft robots.txt">' + E(S.text || '') + '</textarea></div>';
  }
  function dot(tone) { return tone && tone !== 'none' && tone !== 'info' ? '<i class="ndot ' + E(tone === 'bad' ? 'bad' : tone === 'warn' ? 'warn' : 'ok') + '"></i>' : ''; }
  function blockedList(crawler, text) {
    var origin = String((App.data && App.data.site) || '').replace(/^(https?:\/\/[^/]+).*$/, '$1');
    var rows = [];
    ((App.data && App.data.pages) || []).forEach(function (p) {
      var u = String(p.url || '');
      if (origin && u.indexOf(origin) !== 0) return;
      var path; try { var x = new URL(u); path = x.pathname + x.search; } catch (e) { return; }
      var r = test(text, crawler, path);
      if (!r.allowed) rows.push({ url: u, status: p.status, line: r.rule ? 'Line ' + r.rule.line + ': ' + r.rule.text : '' });
    });
    return rows;
  }
  function analysisTab() {
    var ex = S.ex;
    if (!ex || S.exOf !== explainKey()) return K.busy('Reading robots.txt line by line against every URL this crawl found. No request is sent to the site.');
    var isDraft = ex.of === 'draft';
    var h = K.bar({ html: '<span>' + E(isDraft ? 'The draft' : 'The live file ' + (ex.robots_url || '')) + ', against the URLs of this crawl.</span>' + K.grow() +
      (ex.source ? '<a href="#" data-ourl="' + E(ex.source) + '">How Google Reads robots.txt</a>' : '') });
    h += (ex.file || []).map(function (f) { return '<p class="rbnote">' + dot(f.tone || 'info') + E(f.say) + '</p>'; }).join('');
    var text = isDraft ? S.text : liveText();
    if (S.cpick) {
      var c = (ex.crawlers || []).filter(function (x) { return x.crawler === S.cpick; })[0] || { crawler: S.cpick, blocked: 0, of: 0 };
      return h + K.table({ id: 'rb-cblk', rows: blockedList(c.crawler, text), file: 'robots-blocked-' + c.crawler, count: ['URL', 'URLs'], sort: { k: 'url', dir: 1 },
        bar: K.back('All Crawlers', 'rb-cback') + '<b>' + E(c.crawler) + '</b><span class="kmuted">' + E(n(c.blocked) + ' / ' + n(c.of) + ' found URLs blocked; the ones fetched are listed.') + '</span>',
        cols: [{ k: 'url', l: 'URL', h: function (r) { return K.urlCell(r.url); } }, { k: 'status', l: 'Status Code', h: function (r) { return K.code(r.status); } }, { k: 'line', l: 'Line That Blocks It' }] });
    }
    var cs = (ex.crawlers || []).slice().sort(function (a, b) { return (Number(b.blocked) || 0) - (Number(a.blocked) || 0) || (a.home === b.home ? 0 : a.home ? 1 : -1); });
    var first = cs.filter(function (c) { return Number(c.blocked) > 0 || !c.home; });
    var rest = cs.filter(function (c) { return first.indexOf(c) < 0; });
    while (first.length < 3 && rest.length) first.push(rest.shift());
    var all = K.lsJSON('vekra-rb-crawlers-all', false) === true;
    var shown = all ? first.concat(rest) : first;
    h += '<h3 class="rbh">What Each Crawler May Fetch</h3><table class="ktbl rbcrawl"><thead><tr><th>Crawler</th><th>For</th><th>Own Group</th><th>Home Page</th><th class="num">Found URLs Blocked</th></tr></thead><tbody>' +
      shown.map(function (c) {
        var go = Number(c.blocked) > 0;
        return '<tr' + (go ? ' class="rbgo" data-rbcrawler="' + E(c.crawler) + '" title="' + E('List the fetched URLs ' + c.crawler + ' may not request') + '"' : '') + '><td>' + E(c.crawler) + '</td><td>' + E(c.what || '') + '</td><td>' +
          E(c.own_group ? 'Yes' : 'No: uses the * group') + '</td><td>' + K.tag(c.home ? 'Allowed' : 'Blocked', c.home ? 'ok' : 'bad') + '</td><td class="num">' + E(n(c.blocked) + ' / ' + n(c.of)) + '</td></tr>';
      }).join('') + '</tbody></table>' +
      (rest.length ? '<button type="button" class="btn klink" data-rb="allc">' + E(all ? 'Show Fewer' : rest.length + ' more allowed everywhere') + '</button>' : '');
    h += '<h3 class="rbh">Line by Line</h3><div class="rblines">' + (ex.lines || []).map(function (l) {
      var m = /^\s*(allow|disallow)\s*:\s*([^#\s]+)/i.exec(String(l.text || ''));
      return '<div class="rbline"><span class="rbn">' + E(l.n) + '</span><code class="rbt">' + E(l.text) + '</code><span class="rbsay">' + dot(l.tone) + E(l.say || '') +
        (Number(l.urls) > 0 && m ? ' <button type="button" class="btn klink" data-rbjump="' + E(m[2]) + '">' + E(n(l.urls) + (Number(l.urls) === 1 ? ' found URL' : ' found URLs')) + '</button>' : '') +
        (l.fix ? ' <button type="button" class="btn klink" data-rbfix="' + E(l.fix) + '">Copy the Fix</button>' : '') + '</span></div>';
    }).join('') + '</div>';
    return h;
  }
  function resultsTab(runBtn) {
    var ag = (S.res && S.res.agents) || [];
    if (!ag.length) return K.empty({ title: 'No Test Yet', text: 'Edit the draft, then run the test against every URL this crawl found.', action: runBtn });
    var urls = S.res.urls || 0;
    if (S.pick) {
      var a = ag.filter(function (x) { return x.agent === S.pick; })[0] || { agent: S.pick };
      var rows = (a.blocked_examples || []).map(function (u) { return { url: u, chg: 'Newly Blocked', o: 0 }; }).concat((a.allowed_examples || []).map(function (u) { return { url: u, chg: 'Newly Allowed', o: 1 }; }));
      return K.table({ id: 'rb-urls', rows: rows, file: 'robots-test-' + a.agent, count: ['URL', 'URLs'], sort: { k: 'chg', dir: 1 },
        bar: K.back('All Crawlers', 'rb-back') + '<b>' + E(a.agent) + '</b><span class="kmuted">' + E(n(a.blocked || 0) + ' URLs newly blocked, ' + n(a.allowed || 0) + ' URLs newly allowed') + '</span>',
        cols: [{ k: 'url', l: 'URL', h: function (r) { return K.urlCell(r.url); } }, { k: 'chg', l: 'Change', v: function (r) { return r.o; }, csv: function (r) { return r.chg; }, h: function (r) { return K.tag(r.chg, r.o ? 'warn' : 'bad'); } }] });
    }
    var any = ag.some(function (x) { return Number(x.blocked) || Number(x.allowed); });
    return K.table({ id: 'rb-res', rows: ag, file: 'robots-test', count: ['crawler', 'crawlers'], sort: { k: 'blocked', dir: -1 }, attrs: function (r) { return { 'data-rbagent': r.agent, class: 'rbgo' }; },
      bar: '<span>' + E(any ? 'Draft against ' + n(urls) + ' URLs, compared with the live file. Select a crawler to list its URLs.' : 'No change: the draft blocks and allows the same ' + n(urls) + ' URLs as the live file, for every crawler.') + '</span>',
      cols: [{ k: 'agent', l: 'Crawler' }, { k: 'blocked', l: 'Newly Blocked', n: true, h: function (r) { return X() ? X().countCell(r.blocked, 'bad') : E(n(r.blocked)); } },
        { k: 'allowed', l: 'Newly Allowed', n: true, h: function (r) { return X() ? X().countCell(r.allowed, 'warn') : E(n(r.allowed)); } }, { k: 'draft_blocks', l: 'Blocked in Total', n: true }] });
  }
  function ruleRx(path) {
    var end = /\$$/.test(path), body = end ? path.slice(0, -1) : path;
    return '^https?://[^/]+' + body.split('*').map(function (s) { return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }).join('.*') + (end ? '$' : '');
  }
  function updateLive(g) {
    var v = g.querySelector('#rb-verdicts'); if (v) v.innerHTML = verdicts();
    var tg = g.querySelector('#rb-tag'); if (tg) tg.innerHTML = tag();
    var gut = g.querySelector('#rb-gut'); if (gut) gut.innerHTML = gutter(S.text);
    var sv = g.querySelector('[data-rb="save"]'); if (sv) sv.disabled = S.busy || !(dirty() || (!(S.res && S.res.saved) && String(S.text || '').trim()));
  }
  function wire(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    if (g._xrbw) return;
    g._xrbw = 1;
    g.addEventListener('click', function (ev) {
      if (!onScreen()) return;
      var t = ev.target.closest && ev.target.closest('[data-rbtab],[data-rb],[data-krun],[data-rbagent],[data-rbcrawler],#rb-back,#rb-cback,[data-rbjump],[data-rbfix],[data-ourl]');
      if (!t || !g.contains(t)) return;
      if (t.hasAttribute('data-ourl')) { ev.preventDefault(); engine.openUrl(t.getAttribute('data-ourl')).catch(function () { /* ignored */ }); return; }
      if (t.hasAttribute('data-rbtab')) { S.tab = t.getAttribute('data-rbtab'); S.cpick = null; S.pick = null; }
      else if (t.hasAttribute('data-krun')) { put(false); return; }
      else if (t.hasAttribute('data-rbagent')) S.pick = t.getAttribute('data-rbagent');
      else if (t.hasAttribute('data-rbcrawler')) S.cpick = t.getAttribute('data-rbcrawler');
      else if (t.id === 'rb-back') S.pick = null;
      else if (t.id === 'rb-cback') S.cpick = null;
      else if (t.hasAttribute('data-rbjump')) { if (X()) X().jumpUrls([{ k: 'url', op: 'rx', v: ruleRx(t.getAttribute('data-rbjump')) }]); return; }
      else if (t.hasAttribute('data-rbfix')) { var fx = t.getAttribute('data-rbfix'); K.copy(fx); K.toast('Copied: ' + fx); return; }
      else {
        var a = t.getAttribute('data-rb');
        if (a === 'save') { put(true); return; }
        if (a === 'discard') { discard(); return; }
        if (a === 'copy') { K.copy(S.text || '').then(function () { K.toast('Draft copied'); }, function (e) { K.toast('Copy failed: ' + K.lastLine(e)); }); return; }
        if (a === 'txt') {
          var name = 'robots-draft-' + host() + '.txt';
          engine.store('csvfile', 'put', name, S.text || '').then(function (r) { K.toast('Saved to Downloads: ' + ((r && r.name) || name), 6000); },
            function (e) { K.toast('Download failed: ' + K.lastLine(e), 6000); });
          return;
        }
        if (a === 'recrawl') { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host() }); return; }
        if (a === 'allc') K.lsSet('vekra-rb-crawlers-all', JSON.stringify(!(K.lsJSON('vekra-rb-crawlers-all', false) === true)));
      }
      redraw();
    });
    g.addEventListener('input', function (ev) {
      if (!onScreen()) return;
      var id = ev.target.id;
      if (id === 'rb-text') { S.text = ev.target.value; updateLive(g); var c = g.querySelector('.rb .ktbar .kt-c'); if (c) c.textContent = K.count(String(S.text).split('\n').length, 'line'); }
      else if (id === 'rb-url') { S.url = ev.target.value; updateLive(g); }
      else if (id === 'rb-token') { S.custom = ev.target.value; updateLive(g); }
    });
    g.addEventListener('change', function (ev) {
      if (!onScreen() || ev.target.id !== 'rb-ua') return;
      S.ua = ev.target.value;
      redraw();
      var tk = document.getElementById('rb-token'); if (tk) tk.focus();
    });
    g.addEventListener('scroll', function (ev) {
      if (ev.target.id !== 'rb-text') return;
      var gut = document.getElementById('rb-gut'); if (gut) gut.scrollTop = ev.target.scrollTop;
    }, true);
  }

  return { draw: draw, groups: groups, test: test, pathOf: pathOf, patternOf: patternOf, _state: function () { return S; } };
})();
K.provide('VekraRobots', VekraRobots);

// ---- Migration and Staging: a redirect map from an old site's crawl to a new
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
    var cards = [{ l: 'Old URLs', v: rows.length, target: 'all', on: S.filter === 'all' }, { l: 'High Confidence', v: c.high || 0, tone: c.high ? 'ok' : '', target: 'high', on: S.filter === 'high' },
      { l: 'Medium Confidence', v: c.medium || 0, tone: 'warn', target: 'medium', on: S.filter === 'medium' }, { l: 'Low Confidence', v: c.low || 0, tone: 'warn', target: 'low', on: S.filter === 'low' },
      { l: 'No Match', v: c.none || 0, tone: c.none ? 'bad' : 'ok', target: 'none', on: S.filter === 'none' }];
    if (r.verified) { var nb = rows.filter(bad).length; cards.push({ l: 'Live Redirect Wrong or Missing', v: nb, tone: nb ? 'bad' : 'ok', target: 'bad', on: S.filter === 'bad' }); }
    var q = S.t.toLowerCase();
    var kept = rows.filter(function (x) {
      if (S.filter === 'bad' ? !bad(x) : S.filter !== 'all' && x.confidence !== S.filter) return false;
      return !q || (x.old + ' ' + (x.new || '')).toLowerCase().indexOf(q) >= 0;
    });
    var cross = r.old && r.new && r.old !== r.new;
    var cols = [{ k: 'old', l: 'Old URL', cls: 'kurlc', h: function (x) { return K.urlCell(x.old); } },
      { k: 'new', l: 'New URL', cls: 'kurlc', h: function (x) { return x.new ? K.urlCell(x.new, cross ? noScheme(x.new) : x.new) : K.none('No Match'); } },
      { k: 'how', l: 'Match', v: function (x) { var s = String(x.how || ''); return s.charAt(0).toUpperCase() + s.slice(1); } },
      { k: 'score', l: 'Confidence', v: function (x) { return Number(x.score) || 0; }, csv: function (x) { return (CONF[x.confidence] || CONF.none)[0]; }, h: function (x) { var k = CONF[x.confidence] || CONF.none; return K.tag(k[0], k[1]); } }];
    if (r.verified) cols.push({ k: 'live', l: 'Live Redirect', v: function (x) { return x.live || 'Not in the URL-List Crawl'; }, h: function (x) { return x.live ? K.tag(x.live, bad(x) ? 'bad' : 'ok') : K.none('Not in the URL-List Crawl'); } });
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
    var card = function (l, v, target, tone) { return { l: l, v: v, target: target, on: S.filter === target, tone: v ? tone : 'ok' }; };
    var cards = [card('Differences', r.total || rows.length, 'all', ''), card('Status Code', num('status'), 'status', 'bad'), card('Noindex', num('noindex'), 'noindex', 'bad'),
      card('Canonical', num('canonical'), 'canonical', 'bad'), card('Title, Meta Description, H1', content, 'content', 'warn'), card('Only in One Crawl', only, 'only', 'warn')];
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
      cols: [{ k: 'path', l: 'URL', cls: 'kurlc', v: function (x) { return origin + x.path; }, h: function (x) { return K.urlCell(origin + x.path, x.path); } },
        { k: 'what', l: 'Difference', v: function (x) { var i = Object.keys(WHAT).indexOf(x.what); return i < 0 ? 99 : i; }, csv: function (x) { return (WHAT[x.what] || [x.what])[0]; }, h: function (x) { var w = WHAT[x.what] || [x.what, 'warn']; return K.tag(w[0], w[1]); } },
        { k: 'a', l: 'Staging', h: function (x) { return val(x, 'a', 'Not in Staging'); } }, { k: 'b', l: 'Production', h: function (x) { return val(x, 'b', 'Not in Production'); } }] });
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

// ---- External Links: the URLs on other sites the crawl's HTML pages link
// to, with the result of checking them when the crawl did.
var VekraExternalLinks = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var X = function () { return K.mod('VekraExtras'); };
  var RESULTS = [['not_found', 'Not Found', 'bad'], ['error', 'Error', 'bad'], ['timeout', 'Timeout', 'bad'], ['refused', 'Blocked', 'warn'], ['redirect', 'Redirect', 'warn'], ['success', 'Success', 'ok'], ['unchecked', 'Not Checked', '']];
  var TYPES = [['html', 'HTML'], ['download', 'Download'], ['image', 'Image'], ['other', 'Other'], ['unknown', 'Unknown']];
  var BROKEN = ['not_found', 'error', 'timeout'];
  var S = { run: '', res: null, busy: false, err: '', tab: 'summary', kind: '', type: '', t: '', depth: null, sub: false };
  function res(k) { return RESULTS.filter(function (r) { return r[0] === k; })[0] || [k, k, '']; }
  function typeLabel(k) { if (k === 'unknown' && S.res && !S.res.checked) return 'Not Checked'; return (TYPES.filter(function (t) { return t[0] === k; })[0] || [k, k])[1]; }
  function host() { return String((S.res && S.res.host) || '').replace(/^www\./, ''); }
  function hostOf(u) { try { return new URL(String(u)).hostname.replace(/^www\./, '').toLowerCase(); } catch (e) { return ''; } }
  // A URL on a subdomain of the crawl's host: its host, without www., differs and ends with "." and the crawl's host.
  function onSub(u, h) { var x = hostOf(u); h = String(h || '').replace(/^www\./, '').toLowerCase(); return !!h && x !== h && x.slice(-(h.length + 1)) === '.' + h; }
  function load(run) {
    S.run = run; S.busy = true; S.err = ''; S.res = null; S.kind = ''; S.type = ''; S.t = ''; S.depth = null; S.sub = false;
    engine.store('external', 'get', run, {}).then(function (r) { if (S.run !== run) return; S.busy = false; S.res = r || {}; redraw(); },
      function (err) { if (S.run !== run) return; S.busy = false; S.err = K.lastLine(err); redraw(); });
  }
  function redraw() { if (App.section === 'external') draw(); }
  function kindOk(k) { return !S.kind || (S.kind === 'broken' ? BROKEN.indexOf(k) >= 0 : k === S.kind); }
  function urlRows() {
    var q = S.t.toLowerCase(), h = host();
    return (S.res.urls || []).filter(function (u) {
      return kindOk(u.kind) && (!S.type || u.type === S.type) && (S.depth === null || Number(u.depth) === S.depth) && (!S.sub || onSub(u.url, h)) &&
        (!q || [u.url, u.final_url, u.anchor].some(function (s) { return String(s || '').toLowerCase().indexOf(q) >= 0; }));
    });
  }
  function pane() {
    var r = S.res, kinds = r.kinds || {}, types = r.types || {};
    var h = '';
    if (r.checked) {
      var broken = BROKEN.reduce(function (a, k) { return a + (Number(kinds[k]) || 0); }, 0);
      h += '<div class="kf"><label>Result</label><div class="mgchips">' + K.chip('All', r.total || 0, !S.kind, { 'data-exkind': '' }) + (broken ? K.chip('Broken', broken, S.kind === 'broken', { 'data-exkind': 'broken' }, 'bad') : '') +
        RESULTS.filter(function (x) { return kinds[x[0]]; }).map(function (x) { return K.chip(x[1], kinds[x[0]], S.kind === x[0], { 'data-exkind': x[0] }, x[2]); }).join('') + '</div>' +
        (kinds.refused ? '<p class="sshelp">Blocked: the site returned 401, 403, 429 or 999 to an automated request. These URLs usually open in a browser, so they are kept apart from broken ones.</p>' : '') + '</div>';
    } else h += '<div class="kf"><label>Result</label>' + K.tag('Not Checked', 'off') + '<p class="sshelp">External URLs were not requested in this crawl, so there is no result to filter by.</p></div>';
    h += '<div class="kf"><label>Type</label><div class="mgchips">' + K.chip('All', null, !S.type, { 'data-extype': '' }) +
      TYPES.filter(function (x) { return types[x[0]] && (x[0] !== 'unknown' || r.checked); }).map(function (x) { return K.chip(typeLabel(x[0]), types[x[0]], S.type === x[0], { 'data-extype': x[0] }); }).join('') + '</div></div>';
    if (r.insecure) h += '<div class="kf"><label>Insecure Links</label><p class="sshelp">' + E(K.count(r.insecure, 'link') + (Number(r.insecure) === 1 ? ' uses' : ' use') + ' http:// for a site that redirects to https://. Link to the https:// URL.') + '</p></div>';
    return h;
  }
  function summary() {
    var r = S.res, kinds = r.kinds || {}, types = r.types || {}, ck = !!r.checked;
    var broken = BROKEN.reduce(function (a, k) { return a + (Number(kinds[k]) || 0); }, 0);
    var subs = Number(r.subdomains) || 0;
    var card = function (l, v, target, tone, title) { return { l: l, v: v, target: target, tone: tone, sub: title || '' }; };
    var cards = [ck ? card('Broken URLs', broken, broken ? 'broken' : undefined, broken ? 'bad' : 'ok') : card('Broken URLs', 'Not Checked'),
      card('External URLs', r.total || 0, 'urls', '', n(r.link_total || 0) + ' links from ' + n(r.pages_linking || 0) + ' HTML pages'), card('External Domains', (r.domains || []).length, 'domains'),
      card('URLs on Subdomains', subs, subs ? 'sub' : undefined, '', 'URLs on subdomains of ' + host()),
      ck ? card('External HTML Pages', types.html || 0, types.html ? 'html' : undefined) : card('External HTML Pages', 'Not Checked'),
      ck ? card('Download URLs', types.download || 0, types.download ? 'download' : undefined, '', 'PDF, archives, media') : card('Download URLs', 'Not Checked')];
    var present = RESULTS.filter(function (x) { return Object.keys(r.depth || {}).some(function (d) { return (r.depth[d] || {})[x[0]]; }); });
    var depths = Object.keys(r.depth || {}).map(Number).sort(function (a, b) { return a - b; });
    var drows = depths.map(function (d) { var o = { d: d, all: 0 }; present.forEach(function (x) { o[x[0]] = Number((r.depth[d] || {})[x[0]]) || 0; o.all += o[x[0]]; }); return o; });
    var cb = X() ? X().countBtn : function (v) { return E(n(v)); };
    var dt = K.table({ id: 'ex-depth', rows: drows, file: 'external-by-crawl-depth-' + host(), count: ['crawl depth', 'crawl depths'], sort: { k: 'd', dir: 1 },
      cols: [{ k: 'd', l: 'Crawl Depth', n: true }].concat(present.map(function (x) {
        return { k: x[0], l: x[1], n: true, h: function (o) { return cb(o[x[0]], x[2], { 'data-exdepth': o.d + '|' + (x[0] === 'unchecked' ? '' : x[0]) }); } };
      })).concat([{ k: 'all', l: 'External URLs', n: true }]) });
    var top = (r.urls || []).filter(function (u) { return BROKEN.indexOf(u.kind) >= 0; }).sort(function (a, b) { return (b.pages || 0) - (a.pages || 0); }).slice(0, 10);
    var bt = top.length ? '<h3 class="rbh">Broken URLs on the Most HTML Pages</h3>' + K.table({ id: 'ex-top', rows: top, count: ['URL', 'URLs'], sort: { k: 'pages', dir: -1 },
      cols: [{ k: 'url', l: 'External URL', h: function (u) { return E(String(u.url).replace(/^https?:\/\//, '')); } }, { k: 'kind', l: 'Result', h: function (u) { return K.tag(res(u.kind)[1], 'bad') + (u.final_status ? ' ' + K.code(u.final_status) : ''); } },
        { k: 'pages', l: 'Linking HTML Pages', n: true, h: function (u) { return cb(u.pages, 'bad', { 'data-exlinks': u.url }); } }] }) : '';
    return (X() ? X().kpis(cards, 'excard') : '') + '<h3 class="rbh">Result by Crawl Depth of Linking HTML Page</h3>' + dt + bt;
  }
  function chips() {
    return (S.depth !== null ? '<button type="button" class="mgc on" data-exclear="depth" title="Every crawl depth">' + E('Crawl Depth ' + S.depth + ' ×') + '</button>' : '') +
      (S.sub ? '<button type="button" class="mgc on" data-exclear="sub" title="Every external URL">' + E('On Subdomains of ' + host() + ' ×') + '</button>' : '');
  }
  function rel(u) { return ['nofollow', 'sponsored', 'ugc'].filter(function (k) { return Number(u[k]) > 0; }).join(', '); }
  function urlsTab() {
    var ck = !!S.res.checked;
    var cols = [{ k: 'url', l: 'External URL', cls: 'kexc', h: function (u) { return '<a class="kurl" href="#" data-exurl="' + E(u.url) + '" title="' + E(u.url) + '">' + E(String(u.url).replace(/^https?:\/\//, '')) + '</a>'; } }];
    if (ck) cols.push({ k: 'kind', l: 'Result', v: function (u) { return res(u.kind)[1]; }, h: function (u) { var x = res(u.kind); return '<span title="' + E(u.error || '') + '">' + K.tag(x[1], x[2]) + '</span>'; } },
      { k: 'status', l: 'Status Code', v: function (u) { return u.status && u.final_status && u.status !== u.final_status ? u.status + ' → ' + u.final_status : u.status || ''; },
        h: function (u) { if (!u.status) return K.none('Not Checked'); return K.code(u.status) + (u.final_status && u.final_status !== u.status ? ' → ' + K.code(u.final_status) : '') + (u.final_url && u.final_url !== u.url ? '<br><small class="kfinal">' + E(u.final_url) + '</small>' : ''); } },
      { k: 'final_url', l: 'Final URL', cls: 'kxcsv' }, { k: 'type', l: 'Type', v: function (u) { return typeLabel(u.type); } });
    cols.push({ k: 'pages', l: 'Linking HTML Pages', n: true, h: function (u) { return X() ? X().countBtn(u.pages, BROKEN.indexOf(u.kind) >= 0 ? 'bad' : '', { 'data-exlinks': u.url }) : E(n(u.pages)); } },
      { k: 'links', l: 'Links', n: true }, { k: 'rel', l: 'rel', v: rel }, { k: 'depth', l: 'Crawl Depth of Linking HTML Page', n: true });
    return K.table({ id: 'ex-urls', rows: urlRows(), cols: cols, file: 'external-urls-' + host(), count: ['external URL', 'external URLs'], sort: { k: 'pages', dir: -1 }, cls: 'kt3',
      bar: chips() + K.grow() + K.filter('ex-t', S.t, 'Filter') });
  }
  function domainsTab() {
    var q = S.t.toLowerCase();
    var rows = (S.res.domains || []).filter(function (d) { return !q || String(d.domain).toLowerCase().indexOf(q) >= 0; });
    var c = function (k, tone) { return { k: k, l: k === 'broken' ? 'Broken' : k === 'refused' ? 'Blocked' : k === 'redirect' ? 'Redirect' : k, n: true, h: function (d) { return X() ? X().countCell(d[k], tone) : E(n(d[k])); } }; };
    return K.table({ id: 'ex-domains', rows: rows, file: 'external-domains-' + host(), count: ['domain', 'domains'], sort: { k: 'links', dir: -1 }, attrs: function (d) { return { 'data-exdomain': d.domain, class: 'rbgo' }; },
      bar: K.grow() + K.filter('ex-t', S.t, 'Filter'),
      cols: [{ k: 'domain', l: 'Domain' }, { k: 'urls', l: 'External URLs', n: true }, { k: 'links', l: 'Links', n: true }, { k: 'pages', l: 'Linking HTML Pages', n: true }, c('broken', 'bad'), c('refused', 'warn'), c('redirect', 'warn'),
        { k: 'nofollow', l: 'nofollow', n: true }, { k: 'sponsored', l: 'sponsored', n: true }, { k: 'ugc', l: 'ugc', n: true }] });
  }
  function linksTab() {
    var q = S.t.toLowerCase(), types = {};
    (S.res.urls || []).forEach(function (u) { types[u.url] = u.type; });
    var rows = (S.res.links || []).filter(function (l) {
      return kindOk(l.kind) && (!S.type || types[l.dst] === S.type) && (!q || [l.dst, l.src, l.anchor].some(function (s) { return String(s || '').toLowerCase().indexOf(q) >= 0; }));
    });
    return K.table({ id: 'ex-links', rows: rows, count: ['link', 'links'], sort: { k: 'dst', dir: 1 }, cls: 'kt3',
      bar: K.grow() + K.filter('ex-t', S.t, 'Filter') + '<button type="button" class="btn" data-excsv>Export CSV</button>',
      cols: [{ k: 'dst', l: 'External URL', h: function (l) { return '<span class="kexc" title="' + E(l.dst) + '">' + E(String(l.dst).replace(/^https?:\/\//, '')) + '</span>'; } },
        { k: 'anchor', l: 'Anchor Text', h: function (l) { return l.anchor ? E(l.anchor) : K.none('No anchor text'); } }, { k: 'rel', l: 'rel' },
        { k: 'kind', l: 'Result', v: function (l) { return res(l.kind)[1]; }, h: function (l) { var x = res(l.kind); return K.tag(x[1], x[2]); } },
        { k: 'src', l: 'Linking HTML Page', h: function (l) { return K.urlCell(l.src); } }] });
  }
  function body() {
    var r = S.res;
    var tabs = (X() ? X().segN([['summary', 'Summary', null], ['urls', 'URLs', r.total || 0], ['domains', 'Top Domains', (r.domains || []).length], ['links', 'External Outlinks', (r.links || []).length]], S.tab, 'extab') : '');
    return '<div class="rbtabs">' + tabs + '</div>' + (S.tab === 'urls' ? urlsTab() : S.tab === 'domains' ? domainsTab() : S.tab === 'links' ? linksTab() : summary());
  }
  function draw() {
    var g = document.getElementById('grid');
    if (!g || !App.run) return;
    g.hidden = false;
    if (S.run !== App.run && !S.busy) load(App.run);
    var top = '<p class="exnote">The checks of every link, internal and external, are in the Internal &amp; External Links category. ' + K.btn('Internal & External Links Checks ›', { 'data-go': 'links' }) + '</p>';
    var r = S.res, out, pane = '';
    if (S.busy || (!r && !S.err)) out = K.busy('Reading the links to other sites stored in this crawl. No request is sent.');
    else if (S.err) out = K.error({ title: 'External Links Failed', text: S.err.replace(/\.$/, '') + '. Try again; if it fails again, re-crawl this property.', action: K.btn('Run Again', { 'data-exagain': '1' }, true) });
    else if (!Number(r.total)) out = K.empty({ title: 'No External Links', text: 'The HTML pages of this crawl do not link to any other site.' });
    else { pane = pane0(); out = body(); }
    if (r && !r.checked && !S.err) top += K.banner({ tone: 'warn', title: 'External URLs not checked in this crawl.', text: 'Turn on Check External Links in Settings › Crawl, then re-crawl.',
      actions: K.btn('Crawl Settings…', { 'data-exsettings': '1' }) + K.btn('Re-Crawl ' + host() + '…', { 'data-exrecrawl': '1' }) });
    g.innerHTML = K.tool({ title: 'External Links', purpose: 'URLs on other sites linked from the HTML pages of this crawl.', top: top, pane: pane, res: out, cls: 'ex' });
    wire(g);
  }
  function pane0() { return pane(); }
  function inspectExt(url) {
    var u = (S.res.urls || []).filter(function (x) { return x.url === url; })[0] || { url: url };
    K.inspect(url, { url: url, status: u.final_status || u.status, content_type: typeLabel(u.type), redirect_to: u.final_url && u.final_url !== url ? u.final_url : '' });
  }
  function wire(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    K.wireFilter('ex-t', function (v) { S.t = v; }, draw);
    if (g._xexw) return;
    g._xexw = 1;
    g.addEventListener('click', function (ev) {
      if (App.section !== 'external') return;
      var t = ev.target.closest && ev.target.closest('[data-extab],[data-exkind],[data-extype],[data-excard],[data-exdepth],[data-exlinks],[data-exdomain],[data-exclear],[data-excsv],[data-exagain],[data-exsettings],[data-exrecrawl],[data-exurl]');
      if (!t || !g.contains(t)) return;
      ev.preventDefault();
      if (t.hasAttribute('data-extab')) { S.tab = t.getAttribute('data-extab'); S.t = ''; if (S.tab === 'summary') { S.depth = null; S.sub = false; } }
      else if (t.hasAttribute('data-exkind')) { S.kind = t.getAttribute('data-exkind'); if (S.tab === 'summary' || S.tab === 'domains') S.tab = 'urls'; }
      else if (t.hasAttribute('data-extype')) { S.type = t.getAttribute('data-extype'); if (S.tab === 'summary' || S.tab === 'domains') S.tab = 'urls'; }
      else if (t.hasAttribute('data-excard')) {
        var c = t.getAttribute('data-excard');
        S.kind = ''; S.type = ''; S.t = ''; S.depth = null; S.sub = false;
        if (c === 'domains') S.tab = 'domains';
        else { S.tab = 'urls'; if (c === 'broken') S.kind = 'broken'; else if (c === 'sub') S.sub = true; else if (c === 'html' || c === 'download') S.type = c; }
      } else if (t.hasAttribute('data-exdepth')) { var p = t.getAttribute('data-exdepth').split('|'); S.tab = 'urls'; S.depth = Number(p[0]); S.kind = p[1] || ''; S.type = ''; S.t = ''; }
      else if (t.hasAttribute('data-exlinks')) { S.tab = 'links'; S.t = t.getAttribute('data-exlinks'); }
      else if (t.hasAttribute('data-exdomain')) { S.tab = 'urls'; S.t = t.getAttribute('data-exdomain'); }
      else if (t.hasAttribute('data-exclear')) { if (t.getAttribute('data-exclear') === 'depth') S.depth = null; else S.sub = false; }
      else if (t.hasAttribute('data-exurl')) { inspectExt(t.getAttribute('data-exurl')); return; }
      else if (t.hasAttribute('data-excsv')) {
        engine.store('external', 'get', S.run, { csv: 1 }).then(function (a) {
          var file = String((a && a.file) || '');
          K.toast('Saved to Downloads: ' + file.split(/[\\/]/).pop(), 8000, { label: 'Show in Finder', fn: function () { engine.reveal(file).catch(function () { /* ignored */ }); } });
        }, function (err) { K.toast('Export failed: ' + K.lastLine(err), 6000); });
        return;
      } else if (t.hasAttribute('data-exagain')) { S.run = ''; }
      else if (t.hasAttribute('data-exsettings')) { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('crawl'); return; }
      else if (t.hasAttribute('data-exrecrawl')) { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host() }); return; }
      draw();
    });
  }
  return { draw: draw, onSub: onSub, _state: function () { return S; } };
})();
K.provide('VekraExternalLinks', VekraExternalLinks);

// ---- Link Opportunities: HTML pages whose main text mentions another page's
// topic without linking to it; chosen rows go to the property's Action Plan.
var VekraLinkOps = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var X = function () { return K.mod('VekraExtras'); };
  var S = { run: '', res: null, busy: false, err: '', t: '', pick: {} };
  function key(run) { return 'vekra-linkops-last:' + run; }
  function host() { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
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
    }, function (err) { S.busy = false; S.err = K.lastLine(err); if (App.section === 'linkops') draw(); });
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
    return (X() ? X().kpis([{ l: 'Links to Add', v: rows.length }, { l: 'Target URLs', v: uniq('target') }, { l: 'Source URLs', v: uniq('source') }, { l: 'Topics Looked For', v: Number(r.phrases) || 0 }]) : '') + cut +
      K.table({ id: 'lo-res', rows: kept, file: 'link-opportunities', count: ['link to add', 'links to add'], cls: 'kt3', sort: { k: '_i', dir: 1 },
        bar: (picked ? K.btn('Add ' + picked + ' to Action Plan', { 'data-loadd': '1' }, true) : '<span class="kmuted">Select rows to add them to the Action Plan</span>') + K.grow() + K.filter('lo-t', S.t, 'Filter'),
        cols: [{ k: 'pick', l: '', nosort: true, nocsv: true, h: function (x) { return '<input type="checkbox" data-lopick="' + E(rowKey(x)) + '"' + (S.pick[rowKey(x)] ? ' checked' : '') + ' aria-label="Select">'; } },
          { k: '_i', l: 'Target URL', v: function (x) { return rows.indexOf(x); }, csv: function (x) { return x.target; }, h: function (x) { return K.urlCell(x.target); } },
          { k: 'phrase', l: 'Anchor Text', h: function (x) { return '<b>' + E(x.phrase) + '</b>'; } }, { k: 'source', l: 'Source URL', h: function (x) { return K.urlCell(x.source); } },
          { k: 'context', l: 'Context', h: function (x) { return '<span class="sswrap">' + E(x.context || '') + '</span>'; } },
          { k: 'target_inlinks', l: 'Internal Inlinks', n: true, h: function (x) { return Number(x.target_inlinks) <= 1 ? '<span class="kv warn">' + E(n(x.target_inlinks || 0)) + '</span>' : E(n(x.target_inlinks)); } }] });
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

// ---- Schedules: the dialog that adds and edits the schedules of a property,
// the crawl options a schedule runs with, the memory of each property's last
// crawl options, the crawl-end notice and the menu-bar status.
var VekraSchedule = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var X = function () { return K.mod('VekraExtras'); };
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function lines(v) { return String(v || '').split(/\r?\n/).map(function (s) { return s.trim(); }).filter(Boolean); }
  // The options a property's crawls start with: the base, overlaid with the property's New Crawl setup.
  function optsOf(host, base) {
    var o = JSON.parse(JSON.stringify(base || {}));
    var w = K.mod('VekraWizard') && VekraWizard.setupOf ? VekraWizard.setupOf(host) || {} : null;
    if (!w) return o;
    var c = w.c || {};
    if (w.speed !== undefined) o.rps = w.speed;
    if (w.max !== undefined) o.max = w.max;
    o.render = w.reader === 'render' ? (String(w.renderHow) === '100' ? 'g5' : w.renderHow || 'all') : 'off';
    ['external', 'lighthouse', 'chrome', 'agent'].forEach(function (k) { if (w[k] !== undefined) o[k] = w[k]; });
    o.aiReview = !!w.aiReview;
    o.fromSitemaps = w.sitemaps !== false;
    o.skipGroups = Array.isArray(w.off) ? w.off.slice() : [];
    o.ua = w.agent === 'custom' ? String(w.ua || '') : '';
    o.scope = {
      include: lines(c.include), exclude: lines(c.exclude), maxDepth: c.depth, skip: c.skip || [], order: c.order === 'depth' ? 'depth' : 'pages',
      dropParams: c.params === 'drop', followNofollow: !!c.nofollow, rewrite: lines(c.rewrite).filter(function (l) { return l.indexOf('=>') >= 0; }), lower: !!c.lower,
      maxUrlLength: c.maxLen || 0, maxQuery: c.maxQuery || 0, maxPerFolder: c.maxFolder || 0, robotsDraft: c.robots === 'draft', ignoreRobots: c.robots === 'ignore',
      ownSite: Number(w.speed) > 3 && !!w.ownSite,
    };
    return o;
  }
  function scheduleOpts(host, base) {
    var o = optsOf(host, base);
    ['sample', 'sections', 'seeds', 'seedsTitle', 'onlyList', 'listTitle', 'dataforseo'].forEach(function (k) { delete o[k]; });
    return o;
  }
  function crawlArgs(o) {
    o = o || {};
    var a = [String(o.url || ''), '--rps', String(o.rps === undefined || o.rps === null || o.rps === '' ? 2 : o.rps), '--max', String(o.max || 0)];
    var list = function (v) { return Array.isArray(v) ? v : v ? [v] : []; };
    var flag = function (c, name) { if (c) a.push(name); };
    var pair = function (c, name, v) { if (c) a.push(name, String(v)); };
    var num = function (v) { return v !== undefined && v !== null && v !== '' && Number(v) !== 0; };
    pair(Number(o.sample) > 0, '--sample', o.sample);
    pair(list(o.sections).length, '--sections', list(o.sections).join(','));
    pair(o.render && o.render !== 'off', '--render', o.render);
    flag(o.external, '--external'); flag(o.lighthouse, '--lighthouse'); flag(o.aiReview, '--ai-review');
    pair(Number(o.dataforseo) > 0, '--dataforseo', o.dataforseo);
    pair(o.agent && o.agent !== 'vekrabot', '--agent', o.agent);
    pair(o.ua, '--ua', o.ua);
    flag(o.chrome, '--chrome'); flag(o.fromSitemaps, '--from-sitemaps');
    pair(o.seeds, '--seeds', o.seeds); flag(o.seeds && o.seedsTitle, '--seeds-title');
    pair(o.onlyList, '--only-list', o.onlyList); flag(o.onlyList && o.listTitle, '--list-title');
    var s = o.scope || {};
    list(s.include).forEach(function (p) { a.push('--include', String(p)); });
    list(s.exclude).forEach(function (p) { a.push('--exclude', String(p)); });
    pair(num(s.maxDepth), '--max-depth', s.maxDepth);
    pair(list(s.skip).length, '--skip', list(s.skip).join(','));
    if (s.order === 'depth') a.push('--order', 'depth');
    flag(s.dropParams, '--drop-params'); flag(s.followNofollow, '--follow-nofollow');
    list(s.rewrite).forEach(function (p) { a.push('--rewrite', String(p)); });
    flag(s.lower, '--lowercase');
    pair(num(s.maxUrlLength), '--max-url-length', s.maxUrlLength); pair(num(s.maxQuery), '--max-query', s.maxQuery); pair(num(s.maxPerFolder), '--max-per-folder', s.maxPerFolder);
    flag(s.robotsDraft, '--robots-draft'); flag(s.ignoreRobots, '--ignore-robots'); flag(s.ownSite, '--own-site');
    pair(list(o.skipGroups).length, '--skip-groups', list(o.skipGroups).join(','));
    return a;
  }

  // ---- times
  function hm(t) { var m = /^(\d{1,2}):(\d{2})$/.exec(String(t || '')); return m ? [Number(m[1]), Number(m[2])] : [6, 0]; }
  // The next run in local time after now: daily today or tomorrow; monthly this month or next; weekly the next chosen weekday.
  function firstRun(rec, now) {
    now = now === undefined ? Date.now() : now;
    var t = hm(rec.time), d = new Date(now);
    var at = function (y, m, day) { return new Date(y, m, day, t[0], t[1], 0, 0); };
    if (rec.every === 'daily') { var x = at(d.getFullYear(), d.getMonth(), d.getDate()); if (x.getTime() <= now) x = at(d.getFullYear(), d.getMonth(), d.getDate() + 1); return x; }
    if (rec.every === 'monthly') { var dm = Number(rec.day) || 1, y = at(d.getFullYear(), d.getMonth(), dm); if (y.getTime() <= now) y = at(d.getFullYear(), d.getMonth() + 1, dm); return y; }
    var want = Number(rec.day) || 0, today = (d.getDay() + 6) % 7;
    var ahead = (want - today + 7) % 7;
    var z = at(d.getFullYear(), d.getMonth(), d.getDate() + ahead);
    if (z.getTime() <= now) z = at(d.getFullYear(), d.getMonth(), d.getDate() + ahead + 7);
    return z;
  }
  function runsAMonth(rec) { return rec.every === 'daily' ? 30 : rec.every === 'weekly' ? 4 : rec.every === 'weeks' ? Math.max(1, Math.round(4 / (Number(rec.n) || 2))) : 1; }
  function same(a, b) {
    return (a.kind || 'crawl') === (b.kind || 'crawl') && a.every === b.every && Number(a.day || 0) === Number(b.day || 0) && String(a.time) === String(b.time) &&
      (a.every !== 'weeks' || Number(a.n || 2) === Number(b.n || 2));
  }
  function duplicateOf(rec, list) {
    return (list || []).filter(function (s) { return s && s.id !== rec.id && bare(s.host) === bare(rec.host) && same(s, rec); })[0] || null;
  }

  // ---- the dialog
  var KIND_TITLE = { crawl: 'Schedule Crawl of ', cwv: 'Schedule Core Web Vitals Snapshot of ', gsc: 'Schedule Google Search Console Archive of ', ga4: 'Schedule Google Analytics Archive of ' };
  var KIND_INTRO = { crawl: 'Vekra crawls the site at the chosen time, compares it with the previous crawl and notifies you of new and resolved flags.',
    cwv: 'Reads field Core Web Vitals (Chrome UX Report) for this property and keeps one snapshot per run. No crawl.', gsc: "Saves each month's Google Search Console data on this computer. No crawl.",
    ga4: "Saves each month's Google Analytics data on this computer: days, organic landing pages, channels, sources and countries. No crawl." };
  var KIND_WORDS = { cwv: 'Core Web Vitals Snapshot', gsc: 'Google Search Console Archive', ga4: 'Google Analytics Archive' };
  var D = { host: '', ret: null, list: [], ans: null, err: '', conn: null, view: 'list', rec: null, saving: false, formErr: '' };
  function kindOf(r) { return (r && r.kind) || 'crawl'; }
  function kindLabel(r) { return K.scheduleKind ? K.scheduleKind(r) : kindOf(r); }
  function phrase(r) { return K.every ? K.every(r) : r.every; }
  function box() { return document.getElementById('sheet'); }
  function show(html) {
    var dm = document.getElementById('dm'), b = box();
    if (!dm || !b) return;
    dm.setAttribute('data-sheet', 'schedule');
    dm.classList.add('on');
    b.innerHTML = html;
    wire();
  }
  function close() { var dm = document.getElementById('dm'); if (dm && dm.getAttribute('data-sheet') === 'schedule') { dm.classList.remove('on'); dm.removeAttribute('data-sheet'); } }
  function head(title) { return K.sheetHead({ title: title, back: D.ret ? D.ret.label : '', closeId: 'sch-x' }); }
  function mine() { return (D.list || []).filter(function (s) { return bare(s.host) === D.host; }); }
  function read() {
    return engine.store('schedule', 'get', '').then(function (a) { D.ans = a || {}; D.list = (a && a.schedules) || []; D.err = (a && a.error) || ''; },
      function (err) { D.ans = {}; D.list = []; D.err = K.lastLine(err); });
  }
  function readConn() { return engine.connections('status', '', '', '').then(function (c) { D.conn = c || null; }, function () { D.conn = null; }); }
  function open(a, b, c) {
    // open(record-or-host, host-or-return, return) and open({host, ...record})
    var rec = null, host = '', ret = null;
    if (typeof a === 'string') { host = a; rec = b && typeof b === 'object' && !b.go ? b : null; ret = c || (b && b.go ? b : null); }
    else if (a && typeof a === 'object') { rec = a; host = typeof b === 'string' ? b : a.host || ''; ret = c || (b && typeof b === 'object' ? b : null); }
    var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
    D.host = bare(host || (meta && meta.host) || '');
    D.ret = ret; D.formErr = ''; D.saving = false;
    show(head('Schedule Crawl of ' + D.host) + K.busy('Reading the schedules of ' + D.host + '…'));
    return Promise.all([read(), readConn()]).then(function () {
      var passed = rec && Object.keys(rec).some(function (k) { return k !== 'host'; });
      if (passed || !mine().length) form(passed ? rec : null); else list();
    });
  }
  function lastText(s) {
    var l = s.last;
    if (!l) return 'No runs yet';
    var when = K.dt(l.at);
    if (!l.ok) return 'Failed ' + when + ': ' + (l.error || 'no reason given');
    var k = kindOf(s);
    if (k === 'gsc' || k === 'ga4') return 'Ran ' + when + ': ' + K.count(l.months || 0, 'month') + ' kept';
    if (k === 'cwv') return 'Ran ' + when;
    return 'Ran ' + when + ': ' + K.count(l.urls || 0, 'URL') + (l.compared_with ? ', ' + K.count((l.new_issues || []).length, 'check') + ' with new flags, ' + n((l.fixed_issues || []).length) + ' resolved' : '');
  }
  function nextText(s) {
    if (s.on === false || !s.next) return '';
    return Number(s.next) * 1000 <= Date.now() ? 'Due now' : 'Next: ' + K.dt(s.next);
  }
  function rowHtml(s, i) {
    var on = s.on !== false;
    return '<div class="schrow" data-schi="' + i + '"><div class="sch-t"><b>' + E(kindLabel(s) + ' · ' + phrase(s)) + '</b> ' + K.tag(on ? 'Enabled' : 'Disabled', on ? 'ok' : 'off') + ' ' +
      K.tag(!s.last ? 'No Runs Yet' : s.last.ok ? 'Last Run OK' : 'Last Run Failed', !s.last ? 'off' : s.last.ok ? 'ok' : 'bad') + '</div>' +
      '<div class="sch-s kmuted">' + E([on ? nextText(s) : '', lastText(s)].filter(Boolean).join(' · ')) + '</div>' +
      '<div class="sch-a">' + K.btn('Edit…', { 'data-schedit': i }) + K.moreBtn('sch-' + i, kindLabel(s)) + '</div></div>';
  }
  function list() {
    D.view = 'list';
    var rows = mine();
    var agent = D.ans && D.ans.agent;
    show(head('Scheduled Crawls of ' + D.host) + '<div class="schlist">' + rows.map(rowHtml).join('') + '</div>' +
      (D.err ? '<p class="kerr">' + E(D.err) + '</p>' : '') + (agent && agent.error ? '<p class="kerr">' + E('The system did not start the scheduler: ' + agent.error) + '</p>' : '') +
      '<div class="sch-foot">' + K.btn('New Schedule…', { 'data-schnew': '1' }, true) + '</div>');
  }
  function startUrl(rec) {
    if (rec && rec.url) return rec.url;
    var mem = K.lsJSON('vekra-crawlopts:' + D.host, null);
    if (mem && mem.url) return mem.url;
    var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
    if (meta && bare(meta.host) === D.host && meta.start) return meta.start;
    return 'https://' + D.host + '/';
  }
  function latestCrawl() {
    var out = null;
    (App.sites || []).forEach(function (s) { ((s && s.crawls) || []).forEach(function (c) {
      if (c && bare(c.host || s.host) === D.host && c.kind !== 'import' && c.state !== 'running' && (!out || (Number(c.started_at) || 0) > (Number(out.started_at) || 0))) out = c;
    }); });
    return out;
  }
  function eachRun(rec) {
    var mem = K.lsJSON('vekra-crawlopts:' + D.host, null) || {};
    var limit = Number(optsOf(D.host, mem).max) || 0;
    var c = latestCrawl();
    var found = c ? (Number(c.urls) || 0) + (Number(c.left) || 0) : 0;
    var k = runsAMonth(rec), exp = limit && found ? Math.min(limit, found) : limit || found;
    var s;
    if (c && found) s = 'Up to ' + n(exp) + ' URLs a run (latest crawl: ' + (Number(c.left) ? n(c.urls || 0) + ' / ' + n(found) + ' URLs found' : n(found) + ' URLs') + (limit ? '; URL limit ' + n(limit) : '; no URL limit') + ')';
    else if (limit) s = 'Up to ' + n(limit) + ' URLs a run (the URL limit)';
    else s = 'No crawl of this property yet: the first run finds how many URLs it has';
    return s + '. ' + (k === 1 ? '1 run a month' : 'About ' + k + ' runs a month') + (exp && k > 1 ? ', up to ' + n(exp * k) + ' URLs a month' : '') + '.';
  }
  function missingConn(kind) {
    var c = D.conn;
    if (!c) return '';
    var site = (c.sites || {})[D.host] || (c.sites || {})['www.' + D.host] || {};
    if (kind === 'gsc' && !(c.google && c.google.connected && site.gsc)) return 'Google Search Console is not connected for this property.';
    if (kind === 'ga4' && !(c.google && c.google.connected && site.ga4)) return 'Google Analytics is not connected for this property.';
    if (kind === 'cwv' && !((c.keys && c.keys.crux) || (c.builtin || []).indexOf('crux') >= 0)) return 'Chrome UX Report is not connected.';
    return '';
  }
  function times(own) {
    var out = [];
    for (var h = 0; h < 24; h++) for (var m = 0; m < 60; m += 30) out.push((h < 10 ? '0' : '') + h + ':' + (m ? '30' : '00'));
    if (own && out.indexOf(own) < 0 && /^\d{2}:\d{2}$/.test(own)) { out.push(own); out.sort(); }
    return out;
  }
  function opt(v, label, cur) { return '<option value="' + E(v) + '"' + (String(v) === String(cur) ? ' selected' : '') + '>' + E(label) + '</option>'; }
  function fieldRow(label, control, help) { return '<div class="schf"><label>' + E(label) + '</label><div>' + control + (help ? '<p class="sshelp">' + E(help) + '</p>' : '') + '</div></div>'; }
  function config() {
    var o = optsOf(D.host, K.lsJSON('vekra-crawlopts:' + D.host, null) || {});
    var parts = ['Full Site'];
    if (Number(o.max)) parts.push('URL limit ' + n(o.max));
    parts.push(n(o.rps || 2) + ' URL/s');
    parts.push(o.agent === 'custom' ? 'Custom User Agent' : o.agent && o.agent !== 'vekrabot' ? String(o.agent) : 'VekraBot');
    if (o.render && o.render !== 'off') parts.push('JavaScript Rendering');
    if (o.scope && (o.scope.include || []).length) parts.push('Include rules');
    if (o.scope && (o.scope.exclude || []).length) parts.push('Exclude rules');
    return parts.join(' · ');
  }
  function form(rec) {
    D.view = 'form';
    var r = Object.assign({ every: 'weekly', day: 0, time: '06:00', notify: true }, rec || {});
    var kind = kindOf(r);
    if ((kind === 'gsc' || kind === 'ga4') && r.every !== 'monthly') { r.every = 'monthly'; r.day = 3; }
    if (r.every === 'weeks' && !r.n) r.n = 2;
    r.url = startUrl(r);
    D.rec = r;
    var stored = !!r.id;
    var miss = missingConn(kind);
    var archive = kind === 'gsc' || kind === 'ga4';
    var freq = archive ? '<b>Monthly</b>' : '<select id="sch-every">' + opt('daily', 'Daily', r.every) + opt('weekly', kind === 'cwv' ? 'Weekly (Recommended)' : 'Weekly', r.every) +
      opt('weeks', 'Every N Weeks', r.every) + opt('monthly', 'Monthly', r.every) + '</select>';
    var h = head(stored ? 'Edit Schedule of ' + D.host : KIND_TITLE[kind] + D.host) + '<div class="schform">' +
      '<p class="sshelp">' + E(KIND_INTRO[kind] + ' Runs even when Vekra is closed. If this computer is asleep, it runs on wake.') + '</p>' +
      (miss ? '<p class="kwarn">' + E(miss) + ' ' + K.btn('Connect…', { 'data-schconn': kind }) + '</p>' : '') +
      fieldRow('Schedule Type', '<select id="sch-kind">' + opt('crawl', 'Full Site Crawl', kind) + opt('cwv', 'Core Web Vitals Snapshot', kind) + opt('gsc', 'Google Search Console Archive', kind) + opt('ga4', 'Google Analytics Archive', kind) + '</select>') +
      fieldRow('Frequency', freq, kind === 'cwv' ? 'The Chrome UX Report is a 28-day rolling average, so Weekly is recommended.' : '');
    if (r.every === 'weeks') h += fieldRow('Every', '<select id="sch-n">' + [2, 3, 4, 5, 6, 8, 12].map(function (x) { return opt(x, x + ' weeks', r.n); }).join('') + '</select>');
    if (r.every === 'monthly') {
      var dd = []; for (var i = 1; i <= 28; i++) dd.push(opt(i, String(i), r.day));
      h += fieldRow('Day of the Month', '<select id="sch-day">' + dd.join('') + '</select>', kind === 'gsc' ? 'Google Search Console data lags 2 to 3 days, so the 3rd keeps all of the previous month.'
        : kind === 'ga4' ? 'Google Analytics data settles in 2 to 3 days, so the 3rd keeps all of the previous month.' : '');
    } else if (r.every !== 'daily') h += fieldRow('Day', '<select id="sch-day">' + K.DAYS.map(function (d, i) { return opt(i, d, r.day); }).join('') + '</select>');
    h += fieldRow('Time', '<select id="sch-time">' + times(r.time).map(function (t) { return opt(t, K.clock ? K.clock(t) : t, r.time); }).join('') + '</select>');
    h += fieldRow('Notify Me', '<label class="kcheckrow"><input type="checkbox" id="sch-notify"' + (r.notify !== false ? ' checked' : '') + '> A system notification when it ends.</label>');
    if (kind === 'crawl') {
      h += fieldRow('Start URL', '<input type="url" id="sch-url" value="' + E(r.url) + '" spellcheck="false">');
      h += fieldRow('Configuration', '<span>' + E(config()) + '</span> ' + K.btn('Edit', { 'data-schcfg': '1' }));
      h += fieldRow('Each Run', '<span id="sch-each">' + E(eachRun(r)) + '</span>');
    }
    h += '<p class="schfirst" id="sch-first">' + E(firstLine(r)) + '</p><div class="sch-foot">' + (mine().length ? K.btn('Cancel', { 'data-schcancel': '1' }) : '') +
      K.btn(stored ? 'Save' : 'Add Schedule', { 'data-schsave': '1', disabled: !!miss || D.saving }, true) + '<span class="kerr" id="sch-err">' + E(D.formErr) + '</span></div></div>';
    show(h);
  }
  function firstLine(r) {
    var d = firstRun(r);
    var thisYear = d.getFullYear() === new Date().getFullYear();
    return (r.id ? 'Next run: ' : 'First run: ') + K.fmtDate(d, { weekday: true, year: !thisYear, time: true });
  }
  function formValues() {
    var r = Object.assign({}, D.rec);
    var v = function (id) { var el = document.getElementById(id); return el ? el.value : null; };
    if (v('sch-kind') !== null) r.kind = v('sch-kind');
    if (v('sch-every') !== null) r.every = v('sch-every');
    if (v('sch-n') !== null) r.n = Number(v('sch-n'));
    if (v('sch-day') !== null) r.day = Number(v('sch-day'));
    if (v('sch-time') !== null) r.time = v('sch-time');
    var nt = document.getElementById('sch-notify'); if (nt) r.notify = nt.checked;
    if (v('sch-url') !== null) r.url = v('sch-url').trim();
    return r;
  }
  function save() {
    var r = formValues();
    r.host = D.host;
    var dup = duplicateOf(r, D.list);
    if (dup) { D.formErr = 'This schedule already exists: ' + phrase(dup) + '.'; var e = document.getElementById('sch-err'); if (e) e.textContent = D.formErr; return; }
    var kind = kindOf(r);
    var rec = { id: r.id || '', every: r.every, kind: kind, day: r.every === 'daily' ? 0 : Number(r.day) || 0, n: r.every === 'weeks' ? Number(r.n) || 2 : undefined, time: r.time, notify: r.notify !== false,
      on: r.on === false ? false : true, url: r.url || startUrl(r) };
    if (rec.n === undefined) delete rec.n;
    if (kind === 'crawl') rec.args = crawlArgs(Object.assign(scheduleOpts(D.host, K.lsJSON('vekra-crawlopts:' + D.host, null) || {}), { url: rec.url }));
    D.saving = true; D.formErr = '';
    var btn = document.querySelector('[data-schsave]'); if (btn) btn.disabled = true;
    return engine.store('schedule', 'put', '', rec).then(function (a) {
      D.saving = false; D.ans = a || {}; D.list = (a && a.schedules) || D.list;
      var saved = D.list.filter(function (s) { return bare(s.host) === D.host && same(s, rec); })[0] || rec;
      K.toast((r.id ? 'Schedule saved: ' : 'Scheduled: ') + phrase(saved) + (saved.next ? '. Next: ' + K.dt(saved.next) : ''), 6000);
      paneList = null;
      try { window.dispatchEvent(new CustomEvent('vekra-schedules')); } catch (e2) { /* no event */ }
      list();
    }, function (err) {
      D.saving = false; D.formErr = K.lastLine(err);
      var e = document.getElementById('sch-err'); if (e) e.textContent = D.formErr;
      var b2 = document.querySelector('[data-schsave]'); if (b2) b2.disabled = false;
    });
  }
  function act(s, what) {
    if (what === 'toggle') return engine.store('schedule', 'put', '', Object.assign({}, s, { on: s.on === false })).then(function (a) { D.list = (a && a.schedules) || D.list; list(); }, function (err) { K.toast(K.lastLine(err), 6000); });
    if (what === 'delete') return engine.confirm('Delete this schedule? Crawls it made stay.', 'Delete').then(function (yes) {
      if (!yes) return null;
      return engine.store('schedule', 'delete', s.id).then(function (a) { D.list = (a && a.schedules) || []; if (mine().length) list(); else form(null); }, function (err) { K.toast(K.lastLine(err), 6000); });
    });
    if (what === 'run') {
      var k = kindOf(s);
      var ask = k === 'crawl' ? 'Start a full crawl of ' + D.host + ' now, in the background, with this schedule\'s configuration?' : 'Run the ' + KIND_WORDS[k] + ' of ' + D.host + ' now?';
      return engine.confirm(ask, 'Run Now').then(function (yes) {
        if (!yes) return null;
        return engine.store('schedule', 'run', s.id).then(function () { close(); if (K.mod('VekraSettings') && VekraSettings.close) VekraSettings.close(); watch(s); }, function (err) { K.toast(K.lastLine(err), 6000); });
      });
    }
    return null;
  }
  function wire() {
    var b = box();
    if (!b || b._xsch) return;
    b._xsch = 1;
    b.addEventListener('click', function (ev) {
      var dm = document.getElementById('dm');
      if (!dm || dm.getAttribute('data-sheet') !== 'schedule') return;
      var t = ev.target.closest && ev.target.closest('button');
      if (!t) return;
      var rows = mine();
      if (t.id === 'sch-x') close();
      else if (t.hasAttribute('data-back')) { close(); if (D.ret && D.ret.go) D.ret.go(); }
      else if (t.hasAttribute('data-schnew')) { D.formErr = ''; form(null); }
      else if (t.hasAttribute('data-schedit')) { D.formErr = ''; form(rows[Number(t.getAttribute('data-schedit'))]); }
      else if (t.hasAttribute('data-schcancel')) list();
      else if (t.hasAttribute('data-schsave')) save();
      else if (t.hasAttribute('data-schcfg')) { close(); if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Crawl', D.host); }
      else if (t.hasAttribute('data-schconn')) {
        var keep = formValues();
        if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Schedule', focus: t.getAttribute('data-schconn') === 'cwv' ? 'crux' : 'google', host: D.host,
          done: function () { readConn().then(function () { form(keep); }); } });
      } else if (t.hasAttribute('data-kmenu')) {
        var i = Number(String(t.getAttribute('data-kmenu')).replace('sch-', '')), s = rows[i];
        if (!s) return;
        K.menu(t, '', [{ l: 'Run Now…', fn: function () { act(s, 'run'); } }, { l: 'Edit…', fn: function () { form(s); } },
          { l: s.on === false ? 'Enable' : 'Disable', fn: function () { act(s, 'toggle'); } }, { l: 'Delete…', danger: true, fn: function () { act(s, 'delete'); } }]);
      }
    });
    b.addEventListener('change', function (ev) {
      var dm = document.getElementById('dm');
      if (!dm || dm.getAttribute('data-sheet') !== 'schedule' || D.view !== 'form') return;
      var id = ev.target.id;
      var r = formValues();
      if (id === 'sch-every') { r.day = r.every === 'monthly' ? 1 : 0; form(r); }
      else if (id === 'sch-kind') form(r);
      else { D.rec = r; var f = document.getElementById('sch-first'); if (f) f.textContent = firstLine(r); var ea = document.getElementById('sch-each'); if (ea) ea.textContent = eachRun(r); }
    });
  }

  // ---- watching a run started now
  var watchT = null;
  function watch(s) {
    if (watchT) { clearInterval(watchT); watchT = null; }
    var old = document.getElementById('sch-run'); if (old) old.remove();
    var k = kindOf(s), host = bare(s.host || D.host);
    var label = k === 'crawl' ? 'Scheduled crawl of ' + host : KIND_WORDS[k] + ' of ' + host;
    var t0 = Date.now(), ticks = 0;
    var bar = document.querySelector('footer.status'), size = bar && bar.querySelector('.tsize');
    var el = document.createElement('span');
    el.id = 'sch-run';
    if (bar) bar.insertBefore(el, size || null);
    var text = function () { el.innerHTML = '<span class="kspin" aria-hidden="true"></span> ' + E(label + ' running. ' + (k === 'crawl' ? 'It appears in the sidebar when it finishes.' : 'The result is saved when it ends.') + ' ' + runTime(Date.now() - t0)); };
    text();
    watchT = setInterval(function () {
      ticks++;
      if (ticks > 2160) { clearInterval(watchT); watchT = null; el.remove(); return; }
      text();
      engine.store('schedule', 'get', '').then(function (a) {
        var cur = ((a && a.schedules) || []).filter(function (x) { return x.id === s.id; })[0];
        if (!cur || !cur.last || !cur.next || Number(cur.last.at) * 1000 < t0 - 5000) return;
        clearInterval(watchT); watchT = null;
        if (cur.last.ok) { el.remove(); K.toast(label + ' finished'); }
        else {
          el.innerHTML = E(label + ' failed: ' + (cur.last.error || 'no reason given')) + ' <button type="button" class="btn">Close</button>';
          el.querySelector('button').addEventListener('click', function () { el.remove(); });
        }
        if (!App.busy && !(typeof anyCrawl === 'function' && anyCrawl()) && typeof loadSites === 'function') loadSites().then(function () { if (typeof drawAll === 'function') drawAll(); });
      }, function () { /* the next tick reads again */ });
    }, 10000);
  }
  function runTime(ms) { var s = Math.floor(ms / 1000); return s >= 60 ? Math.floor(s / 60) + ' min ' + (s % 60) + ' s' : s + ' s'; }

  // ---- the Scheduled Crawls pane of Settings
  var paneList = null;
  function schedulePane(api) {
    var hosts = (App.sites || []).map(function (s) { return bare(s.host); }).filter(Boolean).sort();
    var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
    var cur = meta ? bare(meta.host) : hosts[0];
    var h = (api && api.row ? api.row('New Schedule', 'Daily, weekly or monthly. Each crawl is compared with the previous crawl and reports new and resolved flags.',
      '<select id="schp-host">' + hosts.map(function (x) { return opt(x, x, cur); }).join('') + '</select> ' + K.btn('New Schedule…', { 'data-schpnew': '1', disabled: !hosts.length })) : '');
    if (paneList === null) {
      paneList = 'reading';
      engine.store('schedule', 'get', '').then(function (a) { paneList = a || {}; if (api && api.redraw) api.redraw(); }, function (err) { paneList = { failed: K.lastLine(err) }; if (api && api.redraw) api.redraw(); });
    }
    if (paneList === 'reading') h += '<p class="sshelp">Reading your schedules…</p>';
    else if (paneList.failed) h += K.error({ title: 'Reading Your Schedules Failed', text: paneList.failed });
    else {
      var all = paneList.schedules || [];
      if (!all.length) h += K.empty({ title: 'No Scheduled Crawls Yet', text: 'Choose a property above, then New Schedule…' });
      all.forEach(function (s, i) {
        h += '<div class="schrow" data-schprow="' + i + '"><div class="sch-t"><b>' + E(bare(s.host)) + '</b> ' + E(kindLabel(s) + ' · ' + phrase(s)) + '</div><div class="sch-s kmuted">' + E([nextText(s), lastText(s)].filter(Boolean).join(' · ')) +
          '</div><div class="sch-a">' + K.btn('Edit…', { 'data-schpedit': i }) + ' <button type="button" class="btn kmore" data-schpmenu="' + i + '" aria-label="More">⋯</button></div></div>';
      });
      if (paneList.agent && paneList.agent.installed === false && !paneList.agent.skipped) h += '<p class="kwarn">The system scheduler is not running. Save a schedule again to restart it.</p>';
    }
    setTimeout(function () {
      var p = document.getElementById('s-panes');
      if (!p || p._xschp) return;
      p._xschp = 1;
      var back = { label: 'Settings', go: function () { if (K.mod('VekraSettings')) VekraSettings.open('Scheduled Crawls'); } };
      var rowOf = function (i) { return ((paneList && paneList.schedules) || [])[Number(i)]; };
      var edit = function (s) { if (K.mod('VekraSettings') && VekraSettings.close) VekraSettings.close(); open(s, bare(s.host), back); };
      var menu = function (anchor, s) {
        K.menu(anchor, '', [{ l: 'Run Now…', fn: function () { paneAct(s, 'run', api); } }, { l: 'Edit…', fn: function () { edit(s); } },
          { l: s.on === false ? 'Enable' : 'Disable', fn: function () { paneAct(s, 'toggle', api); } }, { l: 'Delete…', danger: true, fn: function () { paneAct(s, 'delete', api); } }]);
      };
      p.addEventListener('click', function (ev) {
        var b = ev.target.closest && ev.target.closest('[data-schpnew],[data-schpedit],[data-schpmenu]');
        if (!b) return;
        if (b.hasAttribute('data-schpmenu')) { var m = rowOf(b.getAttribute('data-schpmenu')); if (m) menu(b, m); return; }
        if (b.hasAttribute('data-schpnew')) {
          if (K.mod('VekraSettings') && VekraSettings.close) VekraSettings.close();
          // The form for that property, even when it has schedules already.
          var hs = document.getElementById('schp-host');
          open(hs ? hs.value : '', null, back).then(function () { if (D.view !== 'form') form(null); });
        } else { var s = rowOf(b.getAttribute('data-schpedit')); if (s) edit(s); }
      });
      p.addEventListener('contextmenu', function (ev) {
        var r = ev.target.closest && ev.target.closest('[data-schprow]');
        if (!r) return;
        var s = rowOf(r.getAttribute('data-schprow'));
        if (!s) return;
        ev.preventDefault();
        menu({ clientX: ev.clientX, clientY: ev.clientY }, s);
      });
    }, 0);
    return h;
  }
  // The row menu of the pane: as in the dialog, then the pane reads its list again.
  function paneAct(s, what, api) {
    var again = function () { paneList = null; if (api && api.redraw) api.redraw(); };
    var h = bare(s.host), k = kindOf(s);
    if (what === 'toggle') return engine.store('schedule', 'put', '', Object.assign({}, s, { on: s.on === false })).then(again, function (err) { K.toast(K.lastLine(err), 6000); });
    if (what === 'delete') return engine.confirm('Delete this schedule? Crawls it made stay.', 'Delete').then(function (yes) {
      if (yes) return engine.store('schedule', 'delete', s.id).then(again, function (err) { K.toast(K.lastLine(err), 6000); });
    });
    var ask = k === 'crawl' ? 'Start a full crawl of ' + h + ' now, in the background, with this schedule\'s configuration?' : 'Run the ' + KIND_WORDS[k] + ' of ' + h + ' now?';
    return engine.confirm(ask, 'Run Now').then(function (yes) {
      if (!yes) return null;
      return engine.store('schedule', 'run', s.id).then(function () { if (K.mod('VekraSettings') && VekraSettings.close) VekraSettings.close(); watch(s); }, function (err) { K.toast(K.lastLine(err), 6000); });
    });
  }
  function refresh() { paneList = null; }
  // A property's crawl settings changed: its crawl schedules run with the new arguments.
  function crawlChanged(host) {
    host = bare(host);
    var mem = K.lsJSON('vekra-crawlopts:' + host, null);
    if (mem) { var o = optsOf(host, mem); o.at = mem.at; K.lsSet('vekra-crawlopts:' + host, JSON.stringify(o)); mem = o; }
    return engine.store('schedule', 'get', '').then(function (a) {
      var mine2 = ((a && a.schedules) || []).filter(function (s) { return bare(s.host) === host && kindOf(s) === 'crawl'; });
      return mine2.reduce(function (p, s) {
        return p.then(function () { return engine.store('schedule', 'put', '', Object.assign({}, s, { args: crawlArgs(Object.assign(scheduleOpts(host, mem || {}), { url: s.url })) })); });
      }, Promise.resolve()).then(function () { if (mine2.length) paneList = null; return mine2.length; });
    }, function () { return 0; });
  }

  // ---- remembered options and the crawl-end notice
  function notice(host, end) {
    var want = K.ls('vekra-notify') !== 'off' && !(typeof document !== 'undefined' && document.hasFocus && document.hasFocus());
    var sound = K.ls('vekra-sound') || '';
    if (!want && !sound) return;
    var tr = function (s) { try { return K.mod('VekraLang') && VekraLang.tr ? VekraLang.tr(s) || s : s; } catch (e) { return s; } };
    var input = { sound: sound };
    if (want) {
      input.title = host + ': ' + tr(end && end.ok ? 'crawl finished' : 'crawl stopped');
      input.text = end && end.ok ? K.count((end.result && end.result.urls) || 0, 'URL') : K.lastLine((end && end.error) || '');
    }
    VekraNotify.send(input);
  }
  var VekraNotify = { send: function (input) { try { return engine.store('notify', 'send', '', input).catch(function () { /* ignored */ }); } catch (e) { return Promise.resolve(null); } } };
  if (typeof engine !== 'undefined' && engine && engine.crawl && !engine._xcrawl) {
    var baseCrawl = engine.crawl;
    try {
      engine.crawl = function (o, onLine, onId) {
        var host = '';
        try { host = bare(new URL(String((o && o.url) || '')).hostname); } catch (e) { host = ''; }
        if (host) K.lsSet('vekra-crawlopts:' + host, JSON.stringify(Object.assign({}, o, { at: Date.now() })));
        return baseCrawl.apply(engine, arguments).then(function (end) { if (host) notice(host, end); return end; });
      };
      engine._xcrawl = true;
    } catch (e) { /* a frozen bridge keeps its own crawl */ }
  }

  // ---- the menu-bar status
  var lastSent = '', wasLive = false, doneTitle = '';
  function liveName(l) { return String(l.url || l.host || '').replace(/^[a-z]+:\/\//i, '').replace(/\/$/, ''); }
  function menubarTexts() {
    var lives = ((App && App.lives) || []).filter(function (l) { return l && !l.ended; });
    if (lives.length >= 2) return { title: lives.length + ' Crawls', line1: lives.length + ' Crawls Running: ' + lives.map(liveName).join(', '),
      line2: lives.map(function (l) { return liveName(l) + ' ' + n(l.fetched || 0) + ' / ' + n(l.found || 0); }).join(' · ') };
    if (lives.length === 1) {
      var l = lives[0];
      var st = l.stopping && (!l.phase || l.phase === 'Crawling') ? 'Stopping' : l.paused ? 'Paused' : l.phase || 'Crawling';
      return { title: n(l.fetched || 0) + ' URLs', line1: st + ': ' + liveName(l), line2: n(l.fetched || 0) + ' / ' + n(l.found || 0) + ' URLs · ' + runTime(Date.now() - (l.t0 || Date.now())) };
    }
    var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
    var flags = (App.issues || []).reduce(function (t, i) { return t + (Number(i.flags) || 0); }, 0);
    if (meta && App.data) return { title: doneTitle, line1: String(meta.host || ''), line2: K.count(meta.urls || (App.data.pages || []).length, 'URL') + ' · ' + K.count(flags, 'flag') };
    return { title: doneTitle, line1: 'Vekra SEO Platform', line2: 'No Crawl Open' };
  }
  function menubarTick() {
    if (typeof App === 'undefined' || !App || typeof window === 'undefined' || !window.__VEKRA__) return;
    var live = ((App.lives || []).filter(function (l) { return l && !l.ended; })).length > 0;
    if (wasLive && !live) doneTitle = document.hasFocus && document.hasFocus() ? '' : App.lastJob && App.lastJob.ok === false ? 'Stopped' : 'Done';
    wasLive = live;
    var m = menubarTexts(), key = JSON.stringify(m);
    if (key === lastSent) return;
    lastSent = key;
    try { window.__VEKRA__.invoke('menubar', m).catch(function () { /* ignored */ }); } catch (e) { /* ignored */ }
  }
  if (typeof window !== 'undefined' && window.addEventListener && typeof document !== 'undefined' && document) {
    window.addEventListener('focus', function () { doneTitle = ''; });
    setInterval(menubarTick, 1000);
  }

  // ---- the crawl menu gains the schedule and the property's crawl settings
  if (typeof drawRecrawl === 'function') {
    var baseRecrawl = drawRecrawl;
    window.drawRecrawl = drawRecrawl = function () {
      var r = baseRecrawl.apply(this, arguments);
      var menu = document.getElementById('rcmenu'), meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
      if (!menu || !meta || !meta.host || meta.kind === 'import' || menu.querySelector('[data-rcsched]')) return r;
      var h = bare(meta.host);
      var sep = document.createElement('div'); sep.className = 'km-sep'; sep.setAttribute('role', 'separator');
      var item = function (label, small, fn, attr) {
        var b = document.createElement('button'); b.type = 'button'; b.className = 'km-i'; b.setAttribute('role', 'menuitem'); b.setAttribute(attr, '1');
        var l = document.createElement('span'); l.textContent = label; b.appendChild(l);
        var s = document.createElement('small'); s.textContent = small; b.appendChild(s);
        b.addEventListener('click', function () { menu.hidden = true; fn(); });
        return b;
      };
      var danger = menu.querySelector('.km-i.danger');
      var at = danger ? (danger.previousElementSibling && danger.previousElementSibling.classList.contains('km-sep') ? danger.previousElementSibling : danger) : null;
      [sep, item('New Schedule…', 'Daily, weekly or monthly, compared with the previous crawl', function () { open(h); }, 'data-rcsched'),
        item('Crawl Settings of This Property…', 'Speed, limits, Include and Exclude, rendering, user agent', function () { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Crawl', h); }, 'data-rccfg')]
        .forEach(function (el) { menu.insertBefore(el, at); });
      return r;
    };
  }

  K.provide('VekraNotify', VekraNotify);
  window.VekraNotify = VekraNotify;
  return { open: open, watch: watch, optsOf: optsOf, crawlArgs: crawlArgs, scheduleOpts: scheduleOpts, firstRun: firstRun, runsAMonth: runsAMonth, duplicateOf: duplicateOf,
    schedulePane: schedulePane, refresh: refresh, crawlChanged: crawlChanged, menubarTexts: menubarTexts, _d: function () { return D; } };
})();
K.provide('VekraSchedule', VekraSchedule);
['optsOf', 'crawlArgs', 'schedulePane', 'crawlChanged'].forEach(function (k) { VekraExtras[k] = VekraSchedule[k]; });
VekraExtras.refresh = function () { VekraSchedule.refresh(); if (VekraExtras.brandRefresh) VekraExtras.brandRefresh(); };

// ---- The export panel: everything taken out of the open crawl, sent to one
// chosen destination; and the Branded Report pane of Settings.
var exportPanel = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var DEFAULTS = { agency: '', by: '', logo: '', color: '#2F6FEB', paper: 'Letter', top: 15, examples: 3 };
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function obj(key) { var v = K.lsJSON(key, null); return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
  function brandOf(host) { return Object.assign({}, DEFAULTS, obj('vekra-report'), obj('vekra-report:' + bare(host))); }
  function fileName(p) { return String(p || '').split(/[\\/]/).pop(); }
  var P = { ret: null, list: null, google: null, route: '', fmt: 'standard', depth: 0, lastmod: false };
  function sheet() { return document.getElementById('sheet'); }
  function isOpen() { var dm = document.getElementById('dm'); return !!(dm && dm.classList.contains('on') && dm.getAttribute('data-sheet') === 'export'); }
  function close() { var dm = document.getElementById('dm'); if (dm && dm.getAttribute('data-sheet') === 'export') { dm.classList.remove('on'); dm.removeAttribute('data-sheet'); } }
  function meta() { return typeof crawlMeta === 'function' ? crawlMeta() : null; }
  function host() { var m = meta(); return bare(m && m.host); }
  function title() { var m = meta(); return 'Export ' + host() + ' · ' + (m ? K.crawlDate(m) : ''); }
  function show(body) {
    var dm = document.getElementById('dm'), b = sheet();
    if (!dm || !b) return;
    dm.setAttribute('data-sheet', 'export');
    dm.classList.add('on');
    b.innerHTML = K.sheetHead({ title: title(), back: P.ret ? P.ret.label : '', closeId: 'xp-x' }) + '<div class="xp">' + body + '</div>';
    wire(b);
  }
  function open(ret) {
    if (!App.run || !App.data) return Promise.resolve(null);
    P.ret = ret || null; App.exports = {};
    show(K.busy('Reading export destinations…'));
    var run = App.run, h = host();
    return engine.exportList().then(function (list) {
      if (!list || !(list.places || []).length) { show(K.error({ title: 'Reading Export Destinations Failed', text: 'The engine returned no response. Close this sheet and try again.' })); return; }
      P.list = list; App.exportPlaces = list.places; App.exportServer = list.server || {};
      return Promise.all([
        engine.connections('status', '', '', '').then(function (c) { P.google = (c && c.google) || null; }, function () { P.google = null; }),
        engine.store('exportroute', 'get', h).then(function (r) { P.route = (r && r.path) || ''; }, function () { P.route = ''; }),
      ]).then(function () { if (App.run === run) draw(); });
    }, function (err) { show(K.error({ title: 'Reading Export Destinations Failed', text: K.lastLine(err) })); });
  }
  function places() { return (P.list && P.list.places) || []; }
  function server() { return (P.list && P.list.server) || {}; }
  function dest() {
    var want = App.saveTo !== undefined && App.saveTo !== null && App.saveTo !== '' ? App.saveTo : P.route || '';
    if (want === 'server') return server().connected ? 'server' : '';
    return want;
  }
  function toOf() { var d = dest(); var first = places()[0]; return first && d === first.path ? '' : d; }
  function tilde(p) { return String(p).replace(/^\/(home|Users)\/[^/]+/, '~').replace(/^[A-Z]:\\Users\\[^\\]+/i, '~'); }
  function saveToSelect() {
    var d = dest(), s = server(), opts = [];
    places().forEach(function (p, i) { opts.push([i === 0 ? '' : p.path, p.name || p.path]); });
    if (d && d !== 'server' && !places().some(function (p, i) { return i && p.path === d; })) opts.push([d, tilde(d)]);
    opts.push(['__folder', 'Another Folder…']);
    if (s.connected) opts.push(['server', 'Server: ' + s.protocol + '://' + s.host + '/' + String(s.folder || '').replace(/^\//, '')]);
    opts.push(['__server', s.connected ? 'Change the Server…' : 'A Server (SFTP, FTPS, FTP)…']);
    var cur = opts.some(function (o) { return o[0] === d; }) ? d : '';
    return '<select id="xp-to">' + opts.map(function (o) { return '<option value="' + E(o[0]) + '"' + (o[0] === cur ? ' selected' : '') + '>' + E(o[1]) + '</option>'; }).join('') + '</select>';
  }
  function destNote() {
    var d = dest(), s = server();
    if (d === 'server') return (s.plain ? 'FTP is unencrypted: the files and the password cross the network as they are. ' : '') + 'Every export goes to the server\'s "Vekra exports" folder.';
    var p = places().filter(function (x) { return x.path === d; })[0];
    if (!p || p === places()[0] || !d) return '';
    if (p.api) return 'Every export is uploaded to the folder "Vekra exports" in the Google Drive of ' + String(p.path).replace(/^gdrive:/, '') + '.';
    return 'Every export goes to its folder "Vekra exports"; the ' + String(p.name || '').replace(/\s*\(.*$/, '') + ' app on this computer uploads it.';
  }
  function counts() {
    var is = App.issues || [];
    var flagged = is.filter(function (i) { return Number(i.count) > 0; });
    var flags = flagged.reduce(function (t, i) { return t + (Number(i.flags) || Number(i.count) || 0); }, 0);
    var urls = Object.keys(App.findingsByUrl || {}).filter(function (u) { return (App.findingsByUrl[u] || []).length; }).length;
    return { checks: flagged.length, fix: flagged.filter(function (i) { return i.type === 'Fix'; }).length, flags: flags, urls: urls };
  }
  function sitemapCount() {
    return ((App.data && App.data.pages) || []).filter(function (p) {
      if (!(Number(p.status) === 200 && /^text\/html/i.test(String(p.content_type || '')))) return false;
      if (/noindex/i.test(String(p.robots || ''))) return false;
      if (p.canonical && p.canonical !== p.url) return false;
      if (P.depth) return p.depth !== null && p.depth !== undefined && p.depth !== '' && Number(p.depth) <= P.depth;
      return true;
    }).length;
  }
  var FMT = { standard: ['Standard', 'Every table of the crawl: URLs with every column, flags, tickets, Inlinks, redirects, resources and XML Sitemaps, one file each.', 'sheets'],
    excel: ['Excel (UTF-8 With BOM)', 'URLs, flags and tickets, one file each.', 'excel'], looker: ['Looker Studio', 'URLs, flags and tickets as data sources, one file each, with no line breaks inside cells.', 'looker'] };
  function docOf(id) { return ((P.list && P.list.dests) || []).filter(function (d) { return d.id === id; })[0] || {}; }
  function row(id, name, desc, fig, buttons, options) {
    return '<section class="xprow" data-xprow="' + id + '"><div class="xp-h"><h3>' + E(name) + '</h3><p>' + E(desc) + '</p>' + (fig ? '<p class="kmuted">' + E(fig) + '</p>' : '') + '</div>' +
      (options || '') + '<div class="xp-a">' + buttons + '</div><p class="xpres" id="xpres-' + id + '" aria-live="polite"></p></section>';
  }
  function draw() {
    var m = meta() || {}, c = counts(), h = host(), b = brandOf(h);
    var html200 = ((App.data && App.data.pages) || []).filter(function (p) { return Number(p.status) === 200 && /^text\/html/i.test(String(p.content_type || '')); }).length;
    var body = '<div class="kf"><label for="xp-to">Save To</label>' + saveToSelect() + '<p class="sshelp" id="xp-note">' + E(destNote()) + '</p><div id="xp-server"></div></div>';
    if (['stopped', 'interrupted', 'limit'].indexOf(m.state) >= 0) body += K.banner({ tone: 'warn', title: K.crawlSay ? K.crawlSay(m) : K.crawlState(m), text: 'Every report and file below covers part of the site: the URLs fetched.' });
    body += '<h3 class="xpsec">Reports and Files</h3>';
    var tix = (App.data && App.data.tickets) || [];
    if (tix.length && K.mod('VekraPack') && VekraPack.open) body += row('pack', 'Client Pack (ZIP)', 'Choose what goes in one ZIP file: the PDF, the workbook (detailed or brief), the tickets with all their URLs, the Jira and Linear files, every flagged URL.',
      K.count(tix.length, 'ticket') + ' · ' + K.count(c.urls, 'flagged URL'), K.btn('Choose…', { 'data-xp': 'pack' }));
    body += row('pdf', 'Branded Report (PDF)', 'Summary, flags by category, the top checks with example URLs, changes vs. previous crawl, and the crawl configuration.',
      K.count(c.checks, 'check') + ' with flags (' + n(c.fix) + ' Must Fix) · ' + K.count(c.flags, 'flag') + ' · ' + K.count(((App.data && App.data.pages) || []).length, 'URL'),
      K.btn('Export PDF', { 'data-xp': 'pdf' }, true),
      '<div class="xpopts"><label>Prepared For <input id="xp-client" type="text" value="' + E(K.lsJSON('vekra-report-client:' + h, h) || h) + '"></label>' +
      '<label>Prepared By <input id="xp-by" type="text" placeholder="A name, or empty" value="' + E(b.by || '') + '"></label>' +
      '<label>Notes (Optional) <textarea id="xp-notes" rows="2" placeholder="Priorities, context, next steps"></textarea></label>' +
      '<p class="sshelp">' + E(b.agency ? 'Branded as ' + b.agency + '.' : 'No branding yet.') + ' <a href="#" data-xp="brand">Settings › Branded Report</a></p></div>');
    var g = P.google && P.google.connected;
    var acct = (function () { var d = dest(); if (/^gdrive:/.test(d)) return d.replace(/^gdrive:/, ''); return (P.google && P.google.email) || 'your Google account'; })();
    body += row('xlsx', 'All Flags Workbook (Excel)', 'One Summary sheet of every flag, linked to a sheet of URLs per flag. Opens in Excel, Numbers and Google Sheets.',
      K.count(c.checks, 'sheet') + ' of flagged URLs · ' + K.count(c.flags, 'flag'),
      (g ? '<button type="button" class="btn" data-xp="drive" title="' + E('Converts the workbook to Google Sheets in ' + acct) + '">Export to Google Drive</button>' : '') + K.btn('Export Workbook', { 'data-xp': 'xlsx' }, true),
      g ? '' : '<p class="sshelp">Export to Google Drive requires a Google account. <a href="#" data-xp="connect">Connect…</a></p>');
    var f = FMT[P.fmt] || FMT.standard, doc = docOf(f[2]).doc;
    body += row('tables', 'Crawl Tables (CSV)', f[1], K.count(((App.data && App.data.pages) || []).length, 'URL') + ' · ' + K.count(c.flags, 'flag') + ' · ' + K.count(tix.length, 'ticket'),
      K.btn('Export CSV', { 'data-xp': 'tables' }, true),
      '<div class="xpopts"><label>Format <select id="xp-fmt">' + Object.keys(FMT).map(function (k) { return '<option value="' + k + '"' + (k === P.fmt ? ' selected' : '') + '>' + E(FMT[k][0]) + '</option>'; }).join('') + '</select></label>' +
      (doc ? ' <a href="#" data-xpdoc="' + E(doc) + '">How to Import</a>' : '') + '</div>');
    body += row('md', 'HTML Pages (Markdown)', 'Every HTML page as a Markdown file: headings, text, lists, tables, links and images, without menus, footers and filters. One file per page, with an index. Read from the HTML this crawl stored.',
      n(html200) + ' HTML pages, one Markdown file each', K.btn('Export Markdown', { 'data-xp': 'md' }, true));
    body += row('sitemap', 'XML Sitemap', 'The indexable HTML pages of this crawl: status code 200, no noindex, self-canonical. 50,000 URLs per file, with a sitemap index above that.',
      n(sitemapCount()) + ' URLs in the sitemap, of ' + n(html200) + ' HTML pages with status code 200', K.btn('Export Sitemap', { 'data-xp': 'sitemap' }, true),
      '<div class="xpopts"><label>Crawl Depth <select id="xp-depth">' + [[0, 'Any Depth'], [3, 'Up to Depth 3'], [5, 'Up to Depth 5']].map(function (o) { return '<option value="' + o[0] + '"' + (o[0] === P.depth ? ' selected' : '') + '>' + o[1] + '</option>'; }).join('') +
      '</select></label><label class="kcheckrow"><input type="checkbox" id="xp-lastmod"' + (P.lastmod ? ' checked' : '') + '> Add lastmod (from the Last-Modified response header, where the server sends one)</label></div>');
    var trackers = ((P.list && P.list.dests) || []).filter(function (d) { return d.group === 'tasks' && d.csv; });
    var openT = K.lsJSON('vekra-x-tasks-open', false) === true;
    var openTix = tix.filter(function (t) { return !t.closed && t.state !== 'closed' && t.status !== 'done'; }).length;
    body += '<details class="xptasks" id="xp-tasks"' + (openT ? ' open' : '') + '><summary>Task Trackers <span class="kmuted">' + E(K.count(trackers.length, 'tracker') + ' · ' + n(openTix) + ' open tickets') + '</span></summary>' +
      '<input type="search" id="xp-tq" placeholder="Filter" spellcheck="false">' + trackers.map(function (d) {
        return '<div class="xptracker" data-xpname="' + E(String(d.name).toLowerCase()) + '"><b>' + E(d.name) + '</b> <span class="kmuted">' + E(d.what || '') + '</span> ' + K.btn('Export CSV', { 'data-xptrk': d.id }) +
          (d.doc ? ' <a href="#" data-xpdoc="' + E(d.doc) + '">How to Import</a>' : '') + '<p class="xpres" id="xpres-t-' + E(d.id) + '"></p></div>';
      }).join('') + '</details>';
    show(body);
  }
  function spin(text) { return '<span class="kspin" aria-hidden="true"></span> ' + E(text); }
  function reveal(path) { return '<a href="#" data-xprev="' + E(path) + '">Show in Finder</a>'; }
  function fileLink(path, name) { return '<a href="#" data-xpopen="' + E(path) + '">' + E(name || fileName(path)) + '</a>'; }
  function remoteLine(a) {
    if (a && a.to === 'gdrive') return 'In Google Drive (' + E(a.account || '') + '), folder Vekra exports: ' + (a.drive || []).map(function (d) { return '<a href="#" data-xpurl="' + E(d.url) + '">' + E(d.name) + '</a>'; }).join(', ');
    if (a && a.to === 'server') return 'Sent: ' + E((a.sent || []).join(', '));
    return null;
  }
  function doIt(btn, id, say, call, done) {
    var res = document.getElementById('xpres-' + id);
    btn.disabled = true;
    if (res) { res.className = 'xpres'; res.innerHTML = spin(say); }
    return Promise.resolve().then(call).then(function (a) {
      btn.disabled = false;
      if (!res) return;
      var r = remoteLine(a);
      res.innerHTML = r !== null ? r : done(a || {});
    }, function (err) {
      btn.disabled = false;
      if (res) { res.className = 'xpres kerr'; res.textContent = K.lastLine(err); }
    });
  }
  function trackerLine(a) {
    var files = a.files || [];
    return 'Saved: ' + files.map(function (f) { return '<a href="#" data-xprev="' + E(f.path) + '">' + E(f.name) + '</a> (' + E(K.count(f.rows || 0, 'row')) + ')'; }).join(', ') + (a.note ? '. ' + E(a.note) : '');
  }
  function act(btn) {
    var what = btn.getAttribute('data-xp'), run = App.run, h = host(), to = toOf(), server = to === 'server';
    if (what === 'pdf') {
      var client = String((document.getElementById('xp-client') || {}).value || '').trim(), by = String((document.getElementById('xp-by') || {}).value || '').trim();
      var notes = String((document.getElementById('xp-notes') || {}).value || '').trim();
      K.lsSet('vekra-report-client:' + h, JSON.stringify(client || h));
      var own = obj('vekra-report:' + h);
      if (by) own.by = by; else delete own.by;
      K.lsSet('vekra-report:' + h, JSON.stringify(own));
      var input = Object.assign({}, brandOf(h), { by: by || brandOf(h).by, client: client || h, notes: notes, to: to });
      return doIt(btn, 'pdf', 'Generating the PDF in Chrome…', function () { return engine.store('report', 'make', run, input); },
        function (a) { return 'Saved: ' + fileLink(a.path, a.name) + ' (' + E(K.count(a.pages || 0, 'PDF page')) + '). ' + reveal(a.path); });
    }
    if (what === 'xlsx') return doIt(btn, 'xlsx', 'Writing the workbook…', function () { return engine.store('xlsx', 'make', run, { to: to }); }, function (a) {
      if (!a.flags) return 'No flags to export on this crawl.';
      return E(K.count(a.sheets || a.checks || counts().checks, 'check') + ' with flags, ' + K.count(a.flags, 'flag') + (a.compared_with ? ', compared with the previous crawl' : '') + '. ' + fileName(a.file) + '.') + ' ' + reveal(a.file);
    });
    if (what === 'drive') {
      var place = /^gdrive:/.test(to) ? to : '';
      return doIt(btn, 'xlsx', 'Writing the workbook and sending it to Google Drive…', function () { return engine.store('xlsx', 'drive', run, { to: place }); }, function (a) {
        return 'In Google Drive (' + E(a.account || '') + '), folder Vekra exports: <a href="#" data-xpurl="' + E(a.url) + '">' + E(a.name) + '</a> (' + E(K.count(counts().checks, 'check') + ' with flags, ' + K.count(a.flags || 0, 'flag')) + ')' +
          (a.links_fixed === false ? '. Links between sheets are not available in Google Sheets. Use the sheet tabs.' : '');
      }).then(function () {
        var res = document.getElementById('xpres-xlsx');
        if (res && /kerr/.test(res.className) && /connect/i.test(res.textContent)) res.innerHTML += ' <a href="#" data-xp="connect">Connect…</a>';
      });
    }
    if (what === 'tables') {
      if (P.fmt === 'standard') return doIt(btn, 'tables', server ? 'Sending to the server…' : 'Writing the tables…', function () { return engine.store('exportall', 'make', run, { to: to }); }, function (a) {
        var rows = (a.files || []).reduce(function (t, f) { return t + (Number(f.rows) || 0); }, 0);
        return E(K.count((a.files || []).length, 'file') + ', ' + K.count(rows, 'row') + '.') + ' ' + reveal(a.folder);
      });
      return doIt(btn, 'tables', server ? 'Sending to the server…' : 'Writing the tables…', function () { return engine.exportCrawl(run, P.fmt, to); }, trackerLine);
    }
    if (what === 'md') return doIt(btn, 'md', server ? 'Sending to the server…' : 'Writing a Markdown file per HTML page…', function () { return engine.store('exportall', 'make', run, { to: to, format: 'markdown' }); }, function (a) {
      return E(K.count(a.pages || 0, 'HTML page') + ' as Markdown' + (Number(a.skipped) ? ', ' + K.count(a.skipped, 'HTML page') + ' with no stored HTML left out' : '') + '.') + ' ' + reveal(a.folder);
    });
    if (what === 'sitemap') return doIt(btn, 'sitemap', 'Writing the sitemap…', function () { return engine.store('sitemap', 'make', run, { max_depth: P.depth, lastmod: P.lastmod, to: to }); }, function (a) {
      var left = a.left_out || {}, keys = Object.keys(left);
      return E(K.count(a.urls || 0, 'URL') + (keys.length ? ' (left out: ' + keys.map(function (k) { return n(left[k]) + ' ' + k; }).join(', ') + ')' : '') + ': ') +
        (a.files || []).map(function (f) { return '<a href="#" data-xprev="' + E(f.path) + '">' + E(f.name) + '</a>'; }).join(', ');
    });
    if (what === 'pack') { close(); if (K.mod('VekraPack')) VekraPack.open(h, run); return null; }
    if (what === 'brand') { close(); if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Branded Report', h); return null; }
    if (what === 'connect') { close(); if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Export', focus: 'google', done: function () { open(P.ret); } }); return null; }
    return null;
  }
  function wire(b) {
    if (b._xxp) return;
    b._xxp = 1;
    b.addEventListener('click', function (ev) {
      if (!isOpen()) return;
      var t = ev.target.closest && ev.target.closest('#xp-x,[data-back],[data-xp],[data-xptrk],[data-xprev],[data-xpopen],[data-xpurl],[data-xpdoc]');
      if (!t) return;
      ev.preventDefault();
      if (t.id === 'xp-x') close();
      else if (t.hasAttribute('data-back')) { close(); if (P.ret && P.ret.go) P.ret.go(); }
      else if (t.hasAttribute('data-xp')) act(t);
      else if (t.hasAttribute('data-xptrk')) {
        var id = t.getAttribute('data-xptrk'), run = App.run;
        doIt(t, 't-' + id, toOf() === 'server' ? 'Sending to the server…' : 'Writing the file…', function () { return engine.exportCrawl(run, id, toOf()); }, function (a) { App.exports[id] = a; return trackerLine(a); });
      } else if (t.hasAttribute('data-xprev')) engine.reveal(t.getAttribute('data-xprev')).catch(function () { /* ignored */ });
      else if (t.hasAttribute('data-xpopen')) { var p = t.getAttribute('data-xpopen'); engine.openPath(p).catch(function () { return engine.reveal(p); }).catch(function () { /* ignored */ }); }
      else if (t.hasAttribute('data-xpurl')) engine.openUrl(t.getAttribute('data-xpurl')).catch(function () { /* ignored */ });
      else if (t.hasAttribute('data-xpdoc')) engine.openUrl(t.getAttribute('data-xpdoc')).catch(function () { /* ignored */ });
    });
    b.addEventListener('change', function (ev) {
      if (!isOpen()) return;
      var id = ev.target.id;
      if (id === 'xp-to') {
        var v = ev.target.value;
        if (v === '__folder') {
          engine.pickFolder('Save the exports in').then(function (p) { if (p) App.saveTo = p; draw(); }, function () { draw(); });
        } else if (v === '__server') {
          var slot = document.getElementById('xp-server');
          if (K.mod('VekraConnections') && VekraConnections.serverForm && slot) VekraConnections.serverForm(slot, { heading: 'Export Server', done: function (okTest) { App.saveTo = okTest || App.lastServer ? 'server' : ''; draw(); } });
          ev.target.value = dest();
        } else { App.saveTo = v; var note = document.getElementById('xp-note'); if (note) note.textContent = destNote(); }
      } else if (id === 'xp-fmt') { P.fmt = ev.target.value; draw(); }
      else if (id === 'xp-depth') { P.depth = Number(ev.target.value) || 0; draw(); }
      else if (id === 'xp-lastmod') P.lastmod = ev.target.checked;
    });
    b.addEventListener('toggle', function (ev) { if (ev.target.id === 'xp-tasks') K.lsSet('vekra-x-tasks-open', JSON.stringify(ev.target.open)); }, true);
    b.addEventListener('input', function (ev) {
      if (ev.target.id !== 'xp-tq') return;
      var q = ev.target.value.toLowerCase(), rows = b.querySelectorAll('.xptracker');
      for (var i = 0; i < rows.length; i++) rows[i].hidden = q && rows[i].getAttribute('data-xpname').indexOf(q) < 0;
    });
  }

  // ---- the Branded Report pane of Settings
  var B = { scope: null, preview: '' };
  function brandPane(api) {
    var hosts = (App.sites || []).map(function (s) { return bare(s.host); }).filter(Boolean).sort();
    if (B.scope === null) B.scope = host() || '*';
    if (B.scope !== '*' && hosts.indexOf(B.scope) < 0) B.scope = '*';
    var all = B.scope === '*', def = Object.assign({}, DEFAULTS, obj('vekra-report')), own = all ? def : obj('vekra-report:' + B.scope);
    var val = function (k) { return own[k] !== undefined ? own[k] : all ? def[k] : ''; };
    var shown = all ? def : Object.assign({}, def, own);
    var row = api && api.row ? api.row : function (l, d, c) { return '<div class="s-row"><b>' + E(l) + '</b><p>' + E(d) + '</p>' + c + '</div>'; };
    var h = row('Applies To', all ? 'Used by every property without its own settings.' : 'Settings for this property only. Empty fields use the defaults.',
      '<select id="br-scope">' + [['*', 'All Properties (Defaults)']].concat(hosts.map(function (x) { return [x, x]; })).map(function (o) { return '<option value="' + E(o[0]) + '"' + (o[0] === B.scope ? ' selected' : '') + '>' + E(o[1]) + '</option>'; }).join('') +
      '</select>' + (!all && Object.keys(own).length ? ' ' + K.btn('Reset to Defaults', { 'data-br': 'reset' }) : '')) +
      '<p class="shint">The branded report takes the name, the logo and the color set here. Choose a property to brand its reports differently.</p>';
    h += row('Agency or Company Name', 'On the cover and the footer of every page.', '<input id="br-agency" type="text" value="' + E(val('agency')) + '" placeholder="' + E(all ? '' : def.agency || 'Your agency') + '">');
    h += row('Prepared By', 'Your name on the cover.', '<input id="br-by" type="text" value="' + E(val('by')) + '" placeholder="' + E(all ? '' : def.by || 'Your name') + '">');
    h += row('Logo', 'PNG, JPG, SVG or WebP, on the cover. A copy is kept with Vekra\'s data.', shown.logo ? E(shown.logoName || fileName(shown.logo)) + (!all && own.logo === undefined ? ' ' + K.tag('Default', 'off') : '') + ' ' +
      K.btn('Change…', { 'data-br': 'logo' }) + ' ' + K.btn('Remove', { 'data-br': 'nologo' }) : K.btn('Choose…', { 'data-br': 'logo' })) + '<p class="shint">Scaled to fit; a wide logo looks best. Up to 3 MB.</p>';
    h += row('Brand Color', 'Headings, bars and the cover accent.', '<input type="color" id="br-colorpick" value="' + E(shown.color) + '"> <input id="br-color" type="text" maxlength="7" value="' + E(shown.color) + '"><span class="kerr" id="br-colorerr"></span>');
    h += row('Paper Size', '', '<select id="br-paper">' + ['Letter', 'A4'].map(function (p) { return '<option' + (p === shown.paper ? ' selected' : '') + '>' + p + '</option>'; }).join('') + '</select>');
    h += row('Checks in Detail', 'The checks with the most flags, each with example URLs.', '<select id="br-top">' + [10, 15, 25, 50].map(function (p) { return '<option value="' + p + '"' + (Number(shown.top) === p ? ' selected' : '') + '>' + p + ' checks</option>'; }).join('') + '</select>');
    h += row('Preview', App.run && App.data ? 'A PDF of the crawl open now, with these settings. Saved to Downloads.' : 'Open a crawl to preview the report.',
      K.btn('Preview PDF', { 'data-br': 'preview', disabled: !(App.run && App.data) }) + '<span id="br-preview">' + E(B.preview) + '</span>');
    setTimeout(wirePane, 0);
    return h;
  }
  function putScope(key, value) {
    var all = B.scope === '*', k = all ? 'vekra-report' : 'vekra-report:' + B.scope, o = obj(k);
    if (!all && (value === '' || value === null)) delete o[key]; else o[key] = value;
    K.lsSet(k, JSON.stringify(o));
    K.toast(all ? 'Saved' : 'Saved for ' + B.scope);
  }
  function redrawPane() { if (K.mod('VekraSettings') && VekraSettings.redraw) VekraSettings.redraw(); }
  function wirePane() {
    var p = document.getElementById('s-panes');
    if (!p || p._xbr) return;
    p._xbr = 1;
    p.addEventListener('change', function (ev) {
      var id = ev.target.id;
      if (id === 'br-scope') { B.scope = ev.target.value; redrawPane(); }
      else if (id === 'br-agency') putScope('agency', ev.target.value.trim());
      else if (id === 'br-by') putScope('by', ev.target.value.trim());
      else if (id === 'br-paper') putScope('paper', ev.target.value);
      else if (id === 'br-top') putScope('top', Number(ev.target.value));
      else if (id === 'br-colorpick') { var f = document.getElementById('br-color'); if (f) f.value = ev.target.value; putScope('color', ev.target.value.toLowerCase()); }
      else if (id === 'br-color') {
        var v = ev.target.value.trim(), err = document.getElementById('br-colorerr');
        if (!/^#[0-9a-f]{6}$/i.test(v)) { ev.target.classList.add('bad'); if (err) err.textContent = 'A brand color is a hex value, for example #2F6FEB'; return; }
        ev.target.classList.remove('bad'); if (err) err.textContent = '';
        var pk = document.getElementById('br-colorpick'); if (pk) pk.value = v.toLowerCase();
        putScope('color', v.toLowerCase());
      }
    });
    p.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-br]');
      if (!b) return;
      var a = b.getAttribute('data-br');
      if (a === 'reset') { K.lsDel('vekra-report:' + B.scope); redrawPane(); }
      else if (a === 'nologo') { putScope('logo', B.scope === '*' ? '' : ''); var k = B.scope === '*' ? 'vekra-report' : 'vekra-report:' + B.scope, o = obj(k); o.logo = ''; o.logoName = ''; K.lsSet(k, JSON.stringify(o)); redrawPane(); }
      else if (a === 'logo') {
        engine.pickFile('Your logo', ['png', 'jpg', 'jpeg', 'svg', 'webp']).then(function (file) {
          if (!file) return null;
          return engine.store('report', 'get', file).then(function (r) {
            var k2 = B.scope === '*' ? 'vekra-report' : 'vekra-report:' + B.scope, o2 = obj(k2);
            o2.logo = r.path; o2.logoName = r.name; K.lsSet(k2, JSON.stringify(o2)); redrawPane();
          });
        }).catch(function (err) { K.toast(K.lastLine(err), 6000); });
      } else if (a === 'preview') {
        var scopeHost = B.scope === '*' ? host() : B.scope, line = document.getElementById('br-preview');
        engine.store('report', 'make', App.run, Object.assign({}, brandOf(scopeHost), { client: scopeHost, notes: '', to: '' })).then(function (r) {
          B.preview = 'Saved: ' + (r.name || fileName(r.path)); if (line) line.textContent = B.preview;
          engine.openPath(r.path).catch(function () { return engine.reveal(r.path); }).catch(function () { /* ignored */ });
        }, function (err) { B.preview = K.lastLine(err); if (line) line.textContent = B.preview; });
      }
    });
  }
  VekraExtras.brandOf = brandOf;
  VekraExtras.brandPane = brandPane;
  VekraExtras.brandRefresh = function () { B.scope = null; B.preview = ''; };
  VekraExtras.wire = function (root) { K.wire(root); };
  VekraExtras.exportPanel = open;
  return open;
})();

// ---- The Crawl Map: every URL of the crawl as a dot, linked to the page on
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
  function host() { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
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
      default: return nd.orph ? 'orph' : 'd' + Math.min(9, g.level[i] || 0);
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
    if (S.only.indexOf('lv:') === 0) return !nd.orph && !nd.hub && String(g.level[i]) === S.only.slice(3);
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
    return [shortLabel(nd.url), nd.status ? String(nd.status) : 'No response', nd.orph ? HUBS[nd.orph][0] : 'Depth ' + g.level[i], n(nd.inlinks) + ' internal inlinks',
      cl !== null ? n(cl) + ' Search clicks' : '', fl ? K.count(fl, 'flag') : ''].filter(Boolean).join(' · ') + (p.title ? '' : '');
  }
  function counts() {
    var g = S.g, by = {}, lv = {}, no = 0;
    for (var i = 0; i < g.nodes.length; i++) {
      if (g.nodes[i].hub) continue;
      var c = classOf(i); by[c] = (by[c] || 0) + 1;
      if (g.nodes[i].orph) no++; else lv[g.level[i]] = (lv[g.level[i]] || 0) + 1;
    }
    return { by: by, lv: lv, no: no };
  }
  function pane() {
    var g = S.g, cn = counts(), X = K.mod('VekraExtras');
    var seg = function (items, cur, attr) { return X ? X.segN(items.map(function (x) { return [x[0], x[1], null]; }), cur, attr) : ''; };
    var h = '<div class="kf"><label>Layout</label>' + seg([['organic', 'Organic'], ['rings', 'Depth Rings']], S.shape, 'mpshape') + '</div>';
    h += '<div class="kf"><label for="mp-color">Color By</label><select id="mp-color">' + COLORINGS.map(function (c) {
      return '<option value="' + c[0] + '"' + (c[0] === S.color ? ' selected' : '') + (c[0] === 'clicks' && !g.clicks ? ' disabled' : '') + '>' + E(c[1]) + '</option>';
    }).join('') + '</select><div class="mpkey">' + keyRows().filter(function (r) { return S.color === 'status' || cn.by[r[0]]; }).map(function (r) {
      return '<button type="button" class="mpk' + (S.only === r[0] ? ' on' : '') + '" data-mponly="' + E(r[0]) + '"' + (cn.by[r[0]] ? '' : ' disabled') + '><i style="background:' + E(r[1]) + '"' + (r[0] === 'ring' ? ' class="ring"' : '') + '></i>' + E(r[2]) + ' <small>' + E(n(cn.by[r[0]] || 0)) + '</small></button>';
    }).join('') + '</div><p class="sshelp">Select a line of the key to light only those dots.</p></div>';
    if (g.clicks) h += '<div class="kf"><label>Dot Size</label>' + seg([['inlinks', 'Internal Inlinks'], ['clicks', 'Search Clicks']], S.size, 'mpsize') + '</div>';
    var hubs = Object.keys(g.hub);
    if (hubs.length) h += '<div class="kf"><label>Pages No Link Reaches</label>' + hubs.map(function (k) {
      return '<button type="button" class="mphub' + (S.only === 'hub:' + k ? ' on' : '') + '" data-mponly="hub:' + k + '"><i></i><span><b>' + E(HUBS[k][0]) + '</b><small>' + E(HUBS[k][1]) + '</small></span><b>' + E(n(g.nodes[g.hub[k]].kids.length)) + '</b></button>';
    }).join('') + '</div>';
    var levels = Object.keys(cn.lv).map(Number).sort(function (a, b) { return a - b; }), top = Math.max.apply(null, levels.map(function (l) { return cn.lv[l]; }).concat([cn.no, 1]));
    var bar = function (key, label, cnt) { return '<button type="button" class="mpbar' + (S.only === key ? ' on' : '') + '" data-mponly="' + key + '"><span>' + E(label) + '</span><span class="mpb-t"><i style="width:' + Math.max(2, Math.round(cnt * 100 / top)) + '%"></i></span><span>' + E(n(cnt)) + '</span></button>'; };
    h += '<div class="kf"><label>Pages by Crawl Depth</label>' + levels.map(function (l) { return bar('lv:' + l, l === 0 ? 'Start URL' : 'Depth ' + l, cn.lv[l]); }).join('') + (cn.no ? bar('orph', 'No Link', cn.no) : '') + '</div>';
    var resN = Number((S.data && S.data.resources) || 0);
    h += '<div class="kf"><label class="kcheckrow"><input type="checkbox" id="mp-res"' + (S.res ? ' checked' : '') + '> Images, CSS and JavaScript' + (resN ? ' <small>' + E(K.count(resN, 'file')) + '</small>' : '') + '</label></div>';
    var total = Number((S.data && S.data.total) || 0);
    if (LIMITS.some(function (l) { return l < total; })) {
      h += '<div class="kf"><label for="mp-limit">URLs on the Map</label><select id="mp-limit">' + LIMITS.map(function (l) { return '<option value="' + l + '"' + (l === S.limit ? ' selected' : '') + '>Nearest ' + n(l) + ' to the Start URL</option>'; }).join('') +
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
      kv('Crawl Depth', nd.orph ? HUBS[nd.orph][0] : String(g.level[i])) + kv('Internal Inlinks', n(nd.inlinks)) + kv('Indexability', p.indexability || '') + kv('Page Group', g.group[i] || '') +
      kv('Search Clicks', cl === null ? '' : n(cl)) + kv('Flags', fl ? n(fl) : '') +
      '<div class="mppath"><span>Path From the Start URL <small>' + E(K.count(path.length - 1, 'click')) + '</small></span>' + path.map(function (s) {
        return '<button type="button" class="btn klink" data-mpsel="' + s + '">' + E(g.nodes[s].hub ? g.nodes[s].label : shortLabel(g.nodes[s].url)) + '</button>';
      }).join('') + '</div>' + (nd.kids.length ? K.btn(S.focus === i ? 'Show the Whole Map' : 'Focus This Branch', { 'data-mpfocus': i }) : '') + ' ' + K.btn('Open in All URLs', { 'data-mpopen': i }) + '</div>';
  }
  function barHtml() {
    var d = S.data || {}, shown = S.g.urls, total = Number(d.total) || shown;
    var word = d.with_resources ? 'URLs' : 'pages';
    var left = (function () { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return m && Number(m.left) > 0 ? Number(m.left) : 0; })();
    var matches = 0;
    if (S.q) for (var i = 0; i < S.g.nodes.length; i++) if (!S.g.nodes[i].hub && String(S.g.nodes[i].url).toLowerCase().indexOf(S.q.toLowerCase()) >= 0) matches++;
    var label = S.only ? (keyRows().filter(function (r) { return r[0] === S.only; })[0] || [0, 0, S.only.indexOf('hub:') === 0 ? HUBS[S.only.slice(4)][0] : S.only.indexOf('lv:') === 0 ? 'Depth ' + S.only.slice(3) : 'No Link'])[2] : '';
    return '<div class="ktbar mpbarline"><span class="kt-c">' + E(shown < total ? n(shown) + ' / ' + n(total) + ' ' + word : n(shown) + ' ' + word) + '</span>' +
      (left ? '<span class="kmuted">' + E(n(left) + ' found but not fetched are not shown') + '</span>' : '') + (S.q ? '<span>' + E(K.count(matches, 'match', 'matches')) + '</span>' : '') +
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
    if (S.busy) { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; g0.innerHTML = frameOf('', K.busy('Reading ' + K.count((m && m.urls) || 0, 'URL') + ' stored in this crawl and laying out the map. No request is sent to the site.')); return; }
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
    g0.addEventListener('input', function (ev) { if (App.section === 'map' && ev.target.id === 'mp-q') { S.q = ev.target.value; queue(); } });
  }
  // One frame painted now, in milliseconds (for the benchmark).
  function paintOnce() { var cv = document.getElementById('map-cv'); if (!cv || !S.g || !S.L) return null; var t = performance.now(); paint(cv); return performance.now() - t; }
  return { draw: draw, state: function () { return S; }, build: build, organic: organic, relax: relax, rings: rings, radius: radius, shortLabel: shortLabel, paintOnce: paintOnce };
})();
K.provide('VekraMap', VekraMap);

// ---- Backlinks: referring domains and backlinks per URL from the user's own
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
    if (typeof COL !== 'undefined' && COL.bl_rating) COL.bl_rating.l = s && s.rating ? s.rating + ' (' + s.name + ')' : 'Link Rating';
  }
  function run() {
    if (App.busy) return;
    var p = prov(S.provider), count = S.limit || pages().length;
    engine.confirm('Request ' + n(count) + ' URLs from ' + p[1] + '? ' + p[3], 'Run').then(function (yes) {
      if (!yes || typeof window.run !== 'function') return;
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
    var strip = X ? X.kpis([{ l: 'URLs With Backlinks', v: withRd, sub: (s.name || '') + ': ' + n(s.found || withRd) + ' / ' + n(lk.length) + ' URLs returned', target: 'top' },
      { l: 'Referring Domains', v: sum('bl_refdomains'), sub: 'Summed over the URLs' }, { l: 'Backlinks', v: sum('bl_backlinks'), sub: 'Summed over the URLs' },
      { l: 'To Reclaim', v: reclaim.length, tone: reclaim.length ? 'bad' : 'ok', sub: 'Redirect or error, with backlinks', target: 'reclaim' }], 'bltab') : '';
    var q = S.t.toLowerCase(), rows = (S.tab === 'reclaim' ? reclaim : top).filter(function (x) { return !q || String(x.url).toLowerCase().indexOf(q) >= 0; });
    var nr = function (k) { return function (x) { return x[k] === null || x[k] === undefined ? K.none('Not Returned') : E(n(x[k])); }; };
    var why = (App.data.link_score && App.data.link_score.why) || 'Link Score is not computed for this crawl';
    var cols = S.tab === 'reclaim' ? [{ k: 'url', l: 'URL', h: function (x) { return K.urlCell(x.url); } }, { k: 'status', l: 'Status Code', h: function (x) { return x.status ? K.code(x.status) : K.none('No Response'); } },
      { k: 'redirect_to', l: 'Redirects To' }, { k: 'bl_refdomains', l: 'Referring Domains', n: true, h: function (x) { return '<b class="kv bad">' + E(n(x.bl_refdomains)) + '</b>'; } }, { k: 'bl_backlinks', l: 'Backlinks', n: true, h: nr('bl_backlinks') }]
      : [{ k: 'url', l: 'URL', h: function (x) { return K.urlCell(x.url); } }, { k: 'bl_rating', l: (COL && COL.bl_rating && COL.bl_rating.l) || 'Link Rating', n: true, h: nr('bl_rating') },
        { k: 'bl_refdomains', l: 'Referring Domains', n: true, h: nr('bl_refdomains') }, { k: 'bl_backlinks', l: 'Backlinks', n: true, h: nr('bl_backlinks') },
        { k: 'link_score', l: 'Link Score', n: true, h: function (x) { return x.link_score === null || x.link_score === undefined ? K.dash(why) : E(n(x.link_score)); } }, { k: 'inlinks', l: 'Inlinks', n: true }];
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

// ---- AI Prompts: the user's prompts, run by the engine's prompts job on the
// crawl's HTML pages; their answers become columns of All URLs.
var VekraPrompts = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var PROV = [['ollama', 'Ollama on this computer'], ['anthropic', 'Anthropic'], ['openai', 'OpenAI'], ['gemini', 'Google Gemini']];
  var INPUTS = [['text', 'Main text (no navigation, header, footer)'], ['html', 'HTML'], ['meta', 'Title, meta description and H1 only']];
  var EXAMPLES = [['Search Intent', 'Classify the main search intent of this page: informational, navigational, commercial or transactional. Answer with the one word, then a reason under 15 words.'],
    ['Meta Description Draft', 'Write a meta description for this page under 155 characters, in the language of the page.'],
    ['Main Entities', 'List the 5 main entities (people, organizations, products, places, concepts) this page is about, comma separated.'],
    ['Answers the Title?', 'Does the main text deliver what the title promises? Answer Yes or No, then the gap in under 20 words.'],
    ['FAQ Ideas', 'Write 3 questions a searcher would ask that this page does not answer yet.']];
  var CHECK_MS = 30000;
  var S = { run: '', data: null, models: null, edit: null, limit: 100, only: '', err: '', t: '', loading: false, failed: '', step: 'prompts', slow: false };
  function label(list, k) { return (list.filter(function (x) { return x[0] === k; })[0] || [k, k])[1]; }
  function host() { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
  // An answer as shown: trimmed, its wrapping quotes removed, line breaks joined.
  function clean(text) {
    var s = String(text === null || text === undefined ? '' : text).trim();
    s = s.replace(/^["'\u201C\u201D\u2018\u2019]+|["'\u201C\u201D\u2018\u2019]+$/g, '').trim();
    return s.replace(/([^\s.,;:!?…])[ \t]*\r?\n\s*/g, '$1. ').replace(/\s*\r?\n\s*/g, ' ');
  }
  function prompts() { return (S.data && S.data.prompts) || []; }
  function available() { return PROV.filter(function (p) { var m = S.models && S.models[p[0]]; return m && m.ok && (m.models || []).length; }).map(function (p) { return p[0]; }); }
  function hiddenKey() { return 'vekra-prompts-hidden:' + host(); }
  function hidden() { var v = K.lsJSON(hiddenKey(), []); return Array.isArray(v) ? v : []; }
  function crawlPrompts() { return (App.data && App.data.prompts) || { names: [], values: {}, meta: {} }; }
  function shownNames() { var cp = crawlPrompts(), hd = hidden(); return (cp.names || []).filter(function (nm) { return cp.values && cp.values[nm] && Object.keys(cp.values[nm]).length && hd.indexOf(nm) < 0; }); }
  function applyColumns() {
    if (typeof COL === 'undefined' || !App.data) return;
    Object.keys(COL).forEach(function (k) { if (k.indexOf('p:') === 0) delete COL[k]; });
    var cp = crawlPrompts();
    shownNames().forEach(function (nm) {
      var key = 'p:' + nm, vals = cp.values[nm] || {};
      COL[key] = { l: nm, wide: true, f: function (r, v) { return E(clean(v)); } };
      (App.data.pages || []).forEach(function (p) { p[key] = Object.prototype.hasOwnProperty.call(vals, p.url) ? vals[p.url] : null; });
      var saved = prompts().filter(function (x) { return x.name === nm; })[0], meta = saved || (cp.meta || {})[nm] || {};
      var from = meta.input === 'html' ? 'from the HTML' : meta.input === 'meta' ? 'from the title, meta description and H1' : 'from the main text';
      if (K.mod('VekraInfo') && VekraInfo.set) VekraInfo.set('tp:' + nm, nm, (saved ? 'The prompt: "' + saved.prompt + '". ' : 'Its prompt was deleted; the answers stay in this crawl. ') +
        (meta.provider ? 'Answered by ' + label(PROV, meta.provider) + ', ' + (meta.model || '') + ', ' : 'Answered ') + from + ' of each HTML page. AI-generated: read it before you act on it.');
    });
  }
  if (typeof loadCrawl === 'function') {
    var base = loadCrawl;
    window.loadCrawl = loadCrawl = function (run) {
      return Promise.resolve(base.apply(this, arguments)).then(function (d) { if (App.run === run && App.data) { applyColumns(); if (typeof drawAll === 'function') drawAll(); } return d; });
    };
  }
  function load() {
    if (S.loading) return;
    var run = App.run;
    S.run = run; S.loading = true; S.failed = ''; S.step = 'prompts'; S.slow = false;
    engine.store('aiprompts', 'get', run).then(function (a) {
      if (S.run !== run) return null;
      S.data = a || {}; S.step = 'models';
      redraw();
      var timer;
      var late = new Promise(function (resolve) { timer = setTimeout(function () { resolve(null); }, CHECK_MS); });
      return Promise.race([engine.store('aiprompts', 'models', run), late]).then(function (m) {
        clearTimeout(timer);
        if (S.run !== run) return;
        if (m) { S.data = m; S.models = m.models || {}; } else { S.models = {}; S.slow = true; }
        S.loading = false; redraw();
      });
    }).catch(function (err) { S.loading = false; S.failed = K.lastLine(err) || 'the prompts could not be read'; redraw(); });
  }
  function redraw() { if (App.section === 'prompts') draw(); }
  function html200() { return ((App.data && App.data.pages) || []).filter(function (p) { return Number(p.status) === 200 && /^text\/html/i.test(String(p.content_type || '')); }); }
  function limits() { var tot = html200().length, out = [10, 100, 500, 2000].filter(function (x) { return x < tot; }).map(function (x) { return [x, 'First ' + n(x) + ' HTML pages']; }); out.push([0, 'All ' + n(tot) + ' HTML pages']); return out; }
  function put(list, done) {
    return engine.store('aiprompts', 'put', S.run, list).then(function (a) { S.data = Object.assign({}, S.data || {}, { prompts: (a && a.prompts) || list }); S.err = ''; if (done) done(); applyColumns(); redraw(); },
      function (err) { S.err = K.lastLine(err); redraw(); });
  }
  function runAll() {
    if (App.busy) return;
    var list = prompts();
    if (S.only) { try { new RegExp(S.only); } catch (e) { S.err = 'Not a valid regex'; redraw(); return; } }
    var paid = [];
    list.forEach(function (p) { if (p.provider && p.provider !== 'ollama' && paid.indexOf(label(PROV, p.provider)) < 0) paid.push(label(PROV, p.provider)); });
    var go = function () {
      if (typeof window.run !== 'function') return;
      var r = App.run;
      window.run('prompts', 'Running AI prompts on ' + host(), function (onLine) { return engine.prompts(r, list.map(function (p) { return p.name; }), S.limit, S.only, onLine); });
    };
    if (!paid.length) { go(); return; }
    engine.confirm('Send the text of up to ' + (S.limit ? n(S.limit) : 'all') + ' HTML pages to ' + paid.join(' and ') + ', billed to your key?', 'Run').then(function (yes) { if (yes) go(); });
  }
  function editor() {
    var e = S.edit, av = available(), provider = e.provider && av.indexOf(e.provider) >= 0 ? e.provider : av[0] || '';
    var models = provider && S.models[provider] ? S.models[provider].models || [] : [];
    var h = '<div class="kf apedit"><label>' + (e.i !== undefined ? 'Edit Prompt' : 'New Prompt') + '</label>' +
      '<label>Column Name <input id="ap-name" type="text" value="' + E(e.name || '') + '"></label>' +
      '<label>Prompt <textarea id="ap-prompt" rows="4" placeholder="What the model does with each HTML page">' + E(e.prompt || '') + '</textarea></label>' +
      '<div class="apex">' + EXAMPLES.map(function (x, i) { return '<button type="button" class="btn klink" data-apex="' + i + '">' + E(x[0]) + '</button>'; }).join('') + '<p class="sshelp">Select one to try it.</p></div>';
    if (av.length) {
      h += '<label>Model <select id="ap-prov">' + av.map(function (k) { return '<option value="' + k + '"' + (k === provider ? ' selected' : '') + '>' + E(label(PROV, k)) + '</option>'; }).join('') + '</select>' +
        '<select id="ap-model">' + models.map(function (m) { return '<option' + (m === e.model ? ' selected' : '') + '>' + E(m) + '</option>'; }).join('') + '</select></label>' +
        (provider === 'ollama' ? '<p class="sshelp">Runs on this computer. Nothing is sent out.</p>' : '<p class="kwarn">' + E('The text of each HTML page is sent to ' + label(PROV, provider) + ' and billed to your key.') + '</p>');
    } else h += S.slow ? '<p class="kwarn">The model check did not answer in 30 s: Ollama may still be starting, or a provider is slow. ' + K.btn('Check Again', { 'data-apagain': '1' }) + '</p>'
      : '<p class="kwarn">No model available: start Ollama on this computer, or add an Anthropic, OpenAI or Gemini key. ' + K.btn('Connect…', { 'data-apconn': '1' }) + '</p>';
    h += '<label>The Model Reads <select id="ap-input">' + INPUTS.map(function (x) { return '<option value="' + x[0] + '"' + (x[0] === (e.input || 'text') ? ' selected' : '') + '>' + E(x[1]) + '</option>'; }).join('') + '</select></label>' +
      '<div class="apacts">' + K.btn('Cancel', { 'data-apcancel': '1' }) + '<button type="button" class="btn go" data-apsave' + (av.length ? '' : ' disabled title="No model available"') + '>Save Prompt</button></div>' +
      (S.err ? '<p class="kerr">' + E(S.err) + '</p>' : '') + '</div>';
    return h;
  }
  function pane() {
    var list = prompts(), h = '<div class="kf"><label>Prompts</label>' + list.map(function (p, i) {
      return '<div class="aprow"><b>' + E(p.name) + '</b> <span class="kmuted">' + E(p.model ? label(PROV, p.provider) + ' · ' + p.model : 'No model') + '</span> ' + K.btn('Edit', { 'data-apedit': i }) + K.btn('Delete', { 'data-apdel': i }) + '</div>';
    }).join('') + (S.edit ? '' : K.btn('Add Prompt…', { 'data-apadd': '1' })) + '</div>';
    if (S.edit) return h + editor();
    if (list.length) {
      var ls = limits();
      if (!ls.some(function (x) { return x[0] === S.limit; })) S.limit = ls[0][0];
      h += '<div class="kf"><label for="ap-limit">HTML Pages</label><select id="ap-limit">' + ls.map(function (x) { return '<option value="' + x[0] + '"' + (x[0] === S.limit ? ' selected' : '') + '>' + E(x[1]) + '</option>'; }).join('') + '</select>' +
        '<input id="ap-only" type="text" placeholder="Only URLs matching this regex" value="' + E(S.only) + '" spellcheck="false"></div>';
    }
    var cp = crawlPrompts(), names = (cp.names || []).filter(function (nm) { return cp.values && cp.values[nm] && Object.keys(cp.values[nm]).length; }), hd = hidden();
    if (names.length) h += '<div class="kf"><label>Answers in This Crawl</label>' + names.map(function (nm) {
      var saved = list.filter(function (p) { return p.name === nm; })[0], m = (cp.meta || {})[nm] || {};
      return '<div class="aprow"><b>' + E(nm) + '</b> <span class="kmuted">' + E(saved ? label(PROV, saved.provider) + ' · ' + (saved.model || '') : 'Prompt deleted: its answers stay in this crawl') + '</span>' +
        (saved ? '' : K.btn('Restore Prompt…', { 'data-aprestore': nm })) + K.btn(hd.indexOf(nm) >= 0 ? 'Show' : 'Hide', { 'data-aphide': nm }) + '</div>';
      void m;
    }).join('') + '</div>';
    if (S.err) h += '<p class="kerr">' + E(S.err) + '</p>';
    if (S.slow) h += '<p class="kwarn">The model check did not answer in 30 s. ' + K.btn('Check Again', { 'data-apagain': '1' }) + '</p>';
    return h;
  }
  function results(runB) {
    var names = shownNames(), cp = crawlPrompts();
    if (names.length) {
      var q = S.t.toLowerCase();
      var rows = html200().filter(function (p) { return names.some(function (nm) { return cp.values[nm][p.url] !== undefined && cp.values[nm][p.url] !== null; }); })
        .filter(function (p) { return !q || [p.url].concat(names.map(function (nm) { return clean(cp.values[nm][p.url]); })).some(function (s) { return String(s).toLowerCase().indexOf(q) >= 0; }); });
      return K.table({ id: 'ap-res', rows: rows, file: 'ai-prompts', count: ['HTML page', 'HTML pages'], sort: { k: 'url', dir: 1 },
        bar: K.tag('AI-Generated', 'warn') + K.grow() + K.filter('ap-t', S.t, 'Filter') + K.btn('Show in All URLs', { 'data-apshow': '1' }),
        cols: [{ k: 'url', l: 'URL', h: function (p) { return K.urlCell(p.url); } }].concat(names.map(function (nm) {
          return { k: 'p:' + nm, l: nm, info: 'tp:' + nm, v: function (p) { return clean(cp.values[nm][p.url]); }, h: function (p) { var v = cp.values[nm][p.url]; return v === undefined || v === null ? '' : '<span class="sswrap">' + E(clean(v)) + '</span>'; } };
        })) });
    }
    var all = (cp.names || []).filter(function (nm) { return cp.values && cp.values[nm] && Object.keys(cp.values[nm]).length; });
    if (all.length) return K.empty({ title: 'All Answers Hidden', text: 'This crawl keeps the answers of ' + n(all.length) + ' prompts. Show them at the left, or all at once.', action: K.btn('Show All', { 'data-apshowall': '1' }, true) });
    if (prompts().length) return K.empty({ title: 'No Answers Yet', text: 'Run the prompts on a few HTML pages first to check the answers, then on all of them.', action: runB });
    if (available().length) return K.empty({ title: 'No Answers Yet', text: 'Add a prompt: what the model does with each HTML page.', action: K.btn('Add Prompt…', { 'data-apadd': '1' }, true) });
    return K.empty({ title: 'No Answers Yet', text: 'Add an AI key in Connections, or start Ollama on this computer, then add a prompt.', action: K.btn('Connect…', { 'data-apconn': '1' }, true) });
  }
  function draw() {
    var g = document.getElementById('grid');
    if (!g || !App.data) return;
    g.hidden = false;
    if ((S.run !== App.run || S.models === null) && !S.loading && !(S.failed && S.run === App.run)) { if (S.run !== App.run) { S.edit = null; S.err = ''; } load(); }
    var frame = function (pane2, res, actions) { return K.tool({ title: 'AI Prompts', purpose: 'Your prompts, run on each HTML page from what this crawl stored. Answers become columns of All URLs.', pane: pane2, res: res, actions: actions || '', cls: 'ap' }); };
    var X = K.mod('VekraExtras');
    if (S.failed) { g.innerHTML = frame('', K.error({ title: 'AI Prompts Failed', text: S.failed.replace(/\.$/, '') + '. Try again; if it fails again, check the AI keys in Connections.', action: K.btn('Run Again', { 'data-apagain': '1' }, true) })); wire(g); return; }
    if (S.loading || S.models === null) {
      var say = 'Reading your prompts and which models are available on this computer and in Connections.';
      var read = S.step === 'models';
      g.innerHTML = frame('', X ? X.waitSteps(say, [['Your Prompts', read ? 'done' : 'on', read ? K.count(prompts().length, 'prompt') : ''], ['Local Models (Ollama)', read ? 'on' : '', ''], ['AI Keys in Connections', read ? 'on' : '', '']]) : K.busy(say));
      return;
    }
    var list = prompts(), runB = K.run(list.length > 1 ? 'Run All Prompts' : 'Run Prompt', { busy: !!App.busy });
    g.innerHTML = frame(pane(), results(runB), list.length && !S.edit && shownNames().length ? runB : '');
    wire(g);
  }
  function wire(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    K.wireFilter('ap-t', function (v) { S.t = v; }, draw);
    if (g._xapw) return;
    g._xapw = 1;
    g.addEventListener('click', function (ev) {
      if (App.section !== 'prompts') return;
      var t = ev.target.closest && ev.target.closest('[data-apadd],[data-apedit],[data-apdel],[data-apex],[data-apcancel],[data-apsave],[data-apagain],[data-apconn],[data-aprestore],[data-aphide],[data-apshowall],[data-apshow],[data-krun]');
      if (!t || !g.contains(t)) return;
      var list = prompts().slice();
      if (t.hasAttribute('data-apadd')) { S.edit = { provider: available()[0] || '', input: 'text' }; S.err = ''; }
      else if (t.hasAttribute('data-apedit')) { var i = Number(t.getAttribute('data-apedit')); S.edit = Object.assign({ i: i }, list[i]); S.err = ''; }
      else if (t.hasAttribute('data-apdel')) {
        var d = Number(t.getAttribute('data-apdel'));
        engine.confirm('Delete this prompt? Its answers in the crawls already run stay.', 'Delete').then(function (yes) { if (yes) put(list.filter(function (_, k) { return k !== d; })); });
        return;
      } else if (t.hasAttribute('data-apex')) {
        var ex = EXAMPLES[Number(t.getAttribute('data-apex'))], nm = document.getElementById('ap-name');
        S.edit = Object.assign({}, S.edit, editValues(), { name: nm && nm.value.trim() ? nm.value : ex[0], prompt: ex[1] });
      } else if (t.hasAttribute('data-apcancel')) { S.edit = null; S.err = ''; }
      else if (t.hasAttribute('data-apsave')) {
        var v = Object.assign({}, S.edit, editValues());
        var name = String(v.name || '').trim(), text = String(v.prompt || '').trim();
        if (!name || !text) { S.err = 'Name the prompt and write it'; S.edit = v; draw(); return; }
        var rec = { name: name, prompt: text, provider: v.provider || available()[0] || '', model: v.model || '', input: v.input || 'text' };
        if (v.i !== undefined) list[v.i] = rec; else list.push(rec);
        S.edit = v;
        put(list, function () { S.edit = null; });
        return;
      } else if (t.hasAttribute('data-apagain')) { S.models = null; S.failed = ''; S.run = ''; }
      else if (t.hasAttribute('data-apconn')) { if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'AI Prompts', done: function () { S.models = null; if (K.mod('VekraShell')) VekraShell.go('prompts'); } }); return; }
      else if (t.hasAttribute('data-aprestore')) {
        var rn = t.getAttribute('data-aprestore'), m = (crawlPrompts().meta || {})[rn] || {}, av = available();
        S.edit = { name: rn, prompt: m.prompt || '', provider: av.indexOf(m.provider) >= 0 ? m.provider : av[0] || '', model: av.indexOf(m.provider) >= 0 ? m.model : '', input: m.input || 'text' };
      } else if (t.hasAttribute('data-aphide')) {
        var hn = t.getAttribute('data-aphide'), hd = hidden();
        K.lsSet(hiddenKey(), JSON.stringify(hd.indexOf(hn) >= 0 ? hd.filter(function (x) { return x !== hn; }) : hd.concat([hn])));
        applyColumns();
      } else if (t.hasAttribute('data-apshowall')) { K.lsSet(hiddenKey(), '[]'); applyColumns(); }
      else if (t.hasAttribute('data-apshow')) { App.urlset = 'prompts'; if (K.mod('VekraShell')) VekraShell.go('urls'); return; }
      else if (t.hasAttribute('data-krun')) { runAll(); return; }
      draw();
    });
    g.addEventListener('change', function (ev) {
      if (App.section !== 'prompts') return;
      var id = ev.target.id;
      if (id === 'ap-prov') { S.edit = Object.assign({}, S.edit, editValues(), { provider: ev.target.value, model: '' }); draw(); }
      else if (id === 'ap-limit') S.limit = Number(ev.target.value);
      else if (id === 'ap-only') S.only = ev.target.value.trim();
    });
  }
  function editValues() {
    var v = function (id) { var el = document.getElementById(id); return el ? el.value : undefined; };
    var o = {};
    [['name', 'ap-name'], ['prompt', 'ap-prompt'], ['provider', 'ap-prov'], ['model', 'ap-model'], ['input', 'ap-input']].forEach(function (p) { var x = v(p[1]); if (x !== undefined) o[p[0]] = x; });
    return o;
  }
  return { draw: draw, clean: clean, applyColumns: applyColumns, _state: function () { return S; } };
})();
K.provide('VekraPrompts', VekraPrompts);
