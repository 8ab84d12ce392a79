'use strict';
// AI Prompts: the user's prompts, run by the engine's prompts job on the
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
  function host() { var m = crawlMeta(); return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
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
    if (!App.data) return;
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
  var base = loadCrawl;
  window.loadCrawl = loadCrawl = function (run) {
    return Promise.resolve(base.apply(this, arguments)).then(function (d) { if (App.run === run && App.data) { applyColumns(); drawAll(); } return d; });
  };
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
        cols: [{ k: 'url', l: 'URL', info: 'tpUrl', h: function (p) { return K.urlCell(p.url); } }].concat(names.map(function (nm) {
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
