'use strict';
// VekraSearch: Custom Search & Extraction, a text, regex or selector search
// over the crawl's HTML pages, and the extractions saved as columns of All
// URLs (run again at the end of every crawl of the property).
var VekraSearch = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  function lsJ(key, def) { return K.lsJSON(key, def); }
  var X = K.mod('VekraExtras');
  var pages = X.pages, ok200 = X.ok200, segN = X.segN, runBtn = X.runBtn, fieldInfo = X.fieldInfo, storeWhole = X.storeWhole;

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
      K.mod('VekraExtract').set(a);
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
        } else if (t.hasAttribute('data-ssshow')) { App.urlset = 'extract'; App.tab = 'extract'; if (K.mod('VekraShell')) VekraShell.go('urls'); App.tab = 'extract'; drawAll(); return; }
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

  function draw() {
    var g = document.getElementById('grid');
    if (g && App.data) drawSearch(g);
  }
  return { draw: draw, _ss: function () { return SS; } };
})();
K.provide('VekraSearch', VekraSearch);
