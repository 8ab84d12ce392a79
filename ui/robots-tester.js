'use strict';
// The robots.txt Tester: the site's robots.txt explained line by line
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
  // Everything, the Test a URL fields included, starts over when another crawl opens.
  var S = fresh('');
  function fresh(run) {
    return { run: run, res: null, text: null, busy: false, saving: false, err: '', tab: 'analysis', pick: null, cpick: null, ex: null, exOf: '', exBusy: false,
      url: '', ua: 'Googlebot', custom: '' };
  }
  function liveText() { var l = S.res && S.res.live; return l && !/^unavailable/i.test(String(l)) ? String(l) : ''; }
  function hasLive() { return !!liveText(); }
  function dirty() { return S.res && S.res.saved ? S.text !== (S.res.draft || '') : S.text !== liveText(); }
  function siteHost() { var m = crawlMeta(); return m && m.host ? String(m.host) : ''; }
  function host() { return siteHost().replace(/^www\./, ''); }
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
      }, function (err) { if (S.run !== run) return; S.busy = false; S.err = K.lastLine(err); redraw(); });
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
        cols: [{ k: 'url', l: 'URL', h: function (r) { return K.urlCell(r.url); } }, { k: 'status', l: 'Status Code', h: function (r) { return K.code(r.status); } }, { k: 'line', l: 'Line That Blocks It', info: 'trRule' }] });
    }
    var cs = (ex.crawlers || []).slice().sort(function (a, b) { return (Number(b.blocked) || 0) - (Number(a.blocked) || 0) || (a.home === b.home ? 0 : a.home ? 1 : -1); });
    var first = cs.filter(function (c) { return Number(c.blocked) > 0 || !c.home; });
    var rest = cs.filter(function (c) { return first.indexOf(c) < 0; });
    while (first.length < 3 && rest.length) first.push(rest.shift());
    var all = K.lsJSON('vekra-rb-crawlers-all', false) === true;
    var shown = all ? first.concat(rest) : first;
    h += '<h3 class="rbh">What Each Crawler May Fetch</h3><table class="ktbl rbcrawl"><thead><tr><th>Crawler' + K.info('trCrawler', true) + '</th><th>For' + K.info('trFor', true) + '</th><th>Own Group' + K.info('trOwnGroup', true) + '</th><th>Home Page' + K.info('trHome', true) + '</th><th class="num">Found URLs Blocked' + K.info('trFoundBlocked', true) + '</th></tr></thead><tbody>' +
      shown.map(function (c) {
        var go = Number(c.blocked) > 0;
        return '<tr' + (go ? ' class="rbgo" data-rbcrawler="' + E(c.crawler) + '" title="' + E('List the fetched URLs ' + c.crawler + ' may not request') + '"' : '') + '><td>' + E(c.crawler) + '</td><td>' + E(c.what || '') + '</td><td>' +
          E(c.own_group ? 'Yes' : 'No: uses the * group') + '</td><td>' + K.tag(c.home ? 'Allowed' : 'Blocked', c.home ? 'ok' : 'bad') + '</td><td class="num">' + E(n(c.blocked) + ' / ' + n(c.of)) + '</td></tr>';
      }).join('') + '</tbody></table>' +
      (rest.length ? '<button type="button" class="btn klink" data-rb="allc">' + E(all ? 'Show Fewer' : rest.length + ' more allowed everywhere') + '</button>' : '');
    h += '<h3 class="rbh">Line by Line' + K.info('trLineUrls', true) + '</h3><div class="rblines">' + (ex.lines || []).map(function (l) {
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
        cols: [{ k: 'url', l: 'URL', h: function (r) { return K.urlCell(r.url); } }, { k: 'chg', l: 'Change', info: 'trChange', v: function (r) { return r.o; }, csv: function (r) { return r.chg; }, h: function (r) { return K.tag(r.chg, r.o ? 'warn' : 'bad'); } }] });
    }
    var any = ag.some(function (x) { return Number(x.blocked) || Number(x.allowed); });
    return K.table({ id: 'rb-res', rows: ag, file: 'robots-test', count: ['crawler', 'crawlers'], sort: { k: 'blocked', dir: -1 }, attrs: function (r) { return { 'data-rbagent': r.agent, class: 'rbgo' }; },
      bar: '<span>' + E(any ? 'Draft against ' + n(urls) + ' URLs, compared with the live file. Select a crawler to list its URLs.' : 'No change: the draft blocks and allows the same ' + n(urls) + ' URLs as the live file, for every crawler.') + '</span>',
      cols: [{ k: 'agent', l: 'Crawler', info: 'trCrawler' }, { k: 'blocked', l: 'Newly Blocked', info: 'trNewBlocked', n: true, h: function (r) { return X() ? X().countCell(r.blocked, 'bad') : E(n(r.blocked)); } },
        { k: 'allowed', l: 'Newly Allowed', info: 'trNewAllowed', n: true, h: function (r) { return X() ? X().countCell(r.allowed, 'warn') : E(n(r.allowed)); } }, { k: 'draft_blocks', l: 'Blocked in Total', info: 'trBlockedTotal', n: true }] });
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
      if (t.hasAttribute('data-rbtab')) { S.tab = t.getAttribute('data-rbtab'); S.cpick = null; }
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
          var name = 'robots-draft-' + siteHost() + '.txt';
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
