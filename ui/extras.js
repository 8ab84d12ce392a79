'use strict';
// VekraExtras: what the tool screens of a finished crawl share, and their
// hooks into the crawl data screens: columns and tabs of All URLs, per-check
// totals of search and visitor data, URL segments, Verify Fix and the columns
// of saved extractions; the small markup helpers every tool screen uses. The
// tool screens are one script each, after this one.

var VekraExtras = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  function lsJ(key, def) { return K.lsJSON(key, def); }
  function lsPut(key, v) { K.lsSet(key, JSON.stringify(v)); }
  function bareHost() { var m = crawlMeta(); return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
  function pages() { return (App.data && App.data.pages) || []; }
  function isHtml(p) { return /^text\/html/i.test(String((p && p.content_type) || '')); }
  function ok200(p) { return Number(p.status) === 200 && isHtml(p); }
  function empty(v) { return v === null || v === undefined || v === ''; }

  // ---- shared markup helpers
  // A segmented choice: items are [value, label, count, explanation key]; a
  // null count draws none, a 0 is dimmed.
  function segN(items, cur, attr) {
    return '<div class="seg ssmode" role="group">' + (items || []).map(function (it) {
      var on = String(it[0]) === String(cur), c = it[2];
      return '<button type="button" data-' + E(attr) + '="' + E(it[0]) + '" class="' + (on ? 'on' : '') + (c === 0 ? ' kzero' : '') + '" aria-pressed="' + on + '">' + E(it[1]) +
        (c !== null && c !== undefined ? ' <small>' + E(Number(c).toLocaleString('en-US')) + '</small>' : '') + (it[3] ? K.info(it[3], true) : '') + '</button>';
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
  // A number with what it counts as its tooltip.
  var tipped = function (tip) { return function (r, v) { return '<span title="' + E(tip) + '">' + K.n(v) + '</span>'; }; };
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
    g_queries: { l: 'Queries', n: true, e: 'No impressions in Google Search Console', f: tipped('Searches this URL appeared for (Google Search Console, its anonymized searches left out)') },
    g_verdict: { l: 'Google Index Status', e: "Not among the URLs Google's URL Inspection was asked about in this crawl",
      f: function (r, v) { return K.tag(v, r.g_pass === 'PASS' ? 'ok' : r.g_pass === 'FAIL' ? 'bad' : 'warn'); } },
    g_canonical: { l: 'Google Canonical', wide: true, e: "Not among the URLs Google's URL Inspection was asked about in this crawl", f: function (r, v) { return v === r.url ? 'Same as URL' : E(v); } },
    g_lastcrawl: { l: 'Last Googlebot Crawl', e: "Not among the URLs Google's URL Inspection was asked about in this crawl" },
    ga_sessions: { l: 'Organic Sessions', n: true, e: 'No organic sessions in Google Analytics', f: tipped('Sessions from Organic Search landing on this URL (Google Analytics 4)') },
    ga_engrate: { l: 'Engagement Rate', n: true, e: 'No organic sessions in Google Analytics', f: function (r, v) {
      return '<span title="Engaged organic sessions / organic sessions (Google Analytics 4)">' + E(Math.round(Number(v) * (Number(v) <= 1 ? 100 : 1)) + '%') + '</span>';
    } },
    ga_keyev: { l: 'Key Events', n: true, e: 'No organic sessions in Google Analytics', f: tipped('Key events in organic sessions landing on this URL (Google Analytics 4)') },
    ga_ai: { l: 'AI-Referred Sessions', n: true, e: 'No session referred by an AI assistant in Google Analytics',
      f: tipped('Sessions referred by an AI assistant: ChatGPT, Perplexity, Copilot, Gemini, Claude… (Google Analytics 4)') },
    ga_views: { l: 'Views (GA4)', n: true, e: 'No views in Google Analytics', f: tipped('Page views of this URL from every channel (Google Analytics 4)') },
    bl_rating: { l: 'Link Rating', n: true }, bl_refdomains: { l: 'Referring Domains', n: true }, bl_backlinks: { l: 'Backlinks', n: true },
  };
  function installCols() {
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
    if (!App.data) return;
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
      h += '<table class="ktbl stsegt"><thead><tr><th>Segment' + K.info('tsSegment', true) + '</th><th class="num">HTML Pages' + K.info('tsSegHtml', true) + '</th><th class="num">4xx, 5xx, No Response' + K.info('tsSegCodes', true) + '</th><th class="num">Flagged URLs' + K.info('tsSegFlagged', true) + '</th></tr></thead><tbody>';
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
  function isImport() { var m = crawlMeta(); return !!m && m.kind === 'import'; }
  var VekraVerify = {
    button: function (issue) {
      if (!issue) return '';
      var id = issue.check_id, r = App.verifyRes[id], h = '';
      if (r) {
        var tip = 'Checked ' + K.dt(r.at / 1000);
        h += r.still ? '<span class="ktag warn" title="' + E(tip) + '">' + E('Fixed on ' + n(r.fixed) + ' / ' + n(r.checked) + ' URLs; ' + n(r.still) + ' still flagged') + '</span>'
          : '<span class="ktag ok" title="' + E(tip) + '">' + E('Fixed on all ' + n(r.checked) + ' URLs') + '</span>';
      }
      var running = anyCrawl();
      if (flaggedUrls(id).length && !running && !isImport()) {
        h += ' <button type="button" class="btn" id="t-verify" data-id="' + E(id) + '" title="Re-fetch the URLs this check flags, then run every check again">Verify Fix</button>';
      }
      return h;
    },
  };
  // The job runner of the core starts the refetch; its end reloads the crawl.
  function startRefetch(path, name) {
    var p = pending;
    return window.run('refetch', 'Verifying the fix of ' + shortTitle(name) + ' on ' + K.count(p.urls.length, 'URL'), function (onLine) {
      return engine.refetch(p.run, 'list', path ? [] : p.urls, onLine, path || '');
    });
  }
  function shortTitle(t) { return window.shortTitle(t); }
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
    if (hooked) return;
    hooked = true;
    installCols();
    var baseLoad = loadCrawl;
    window.loadCrawl = loadCrawl = function (run) {
      var p = baseLoad.apply(this, arguments);
      return Promise.resolve(p).then(function (data) {
        if (App.run === run && App.data) {
          applyExtractions(); applySegments(); totals(); settleVerify(run);
          drawAll();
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

  K.provide('VekraVerify', VekraVerify);
  K.provide('VekraExtract', VekraExtract);
  window.VekraVerify = VekraVerify;
  window.VekraExtract = VekraExtract;
  return { segN: segN, waitSteps: waitSteps, runBtn: runBtn, countCell: countCell, countBtn: countBtn, fieldInfo: fieldInfo, kpis: kpis, jumpUrls: jumpUrls,
    storeWhole: storeWhole, applySegments: applySegments, segDraw: segDraw, numberish: numberish, install: install, pages: pages, isHtml: isHtml, ok200: ok200 };
})();
K.provide('VekraExtras', VekraExtras);
