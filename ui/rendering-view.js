'use strict';
// The Rendering tool of a finished crawl: how each HTML page shows its content
// (in the HTML the server sends, partly, or only once JavaScript runs), what
// only JavaScript shows, how AI crawlers are served, by page group and page by
// page; and a short summary for the Dashboard.

var VekraRenderView = (function () {
  var ONLY_JS = [
    ['PE-008', 'Main Text', 'Most of the main text appears only once JavaScript runs.'], ['PE-009', 'Internal Links', 'Internal links that are only in the rendered page.'],
    ['ON-029', 'Title', 'The title appears only once JavaScript runs.'], ['ON-021', 'Meta Description', 'The meta description appears only once JavaScript runs.'],
    ['ON-010', 'H1', 'The H1 appears only once JavaScript runs.'], ['IN-013', 'Canonical', 'The canonical appears only once JavaScript runs.'],
    ['ON-030', 'Title Changed', 'JavaScript replaces the title of the HTML.'], ['ON-022', 'Meta Description Changed', 'JavaScript replaces the meta description of the HTML.'],
    ['ON-011', 'H1 Changed', 'JavaScript replaces the H1 of the HTML.'], ['IN-012', 'Canonical Changed', 'The rendered canonical differs from the canonical of the HTML.'],
    ['IN-068', 'Noindex Removed', 'noindex in the HTML, gone once JavaScript runs.'], ['IN-066', 'Nofollow Removed', 'nofollow in the HTML, gone once JavaScript runs.'],
    ['RE-024', 'JavaScript Redirect', 'JavaScript sends the page to another URL.'], ['PE-083', 'Rendering Failed', 'The page could not be rendered.'],
    ['PE-079', 'Slow Rendering', 'Over 4 seconds to load and stop changing.'],
  ];
  var BAD = ['IN-068', 'IN-066', 'RE-024', 'PE-008', 'PE-009'];
  var MISSING = ['PE-008', 'PE-009', 'ON-029', 'ON-021', 'ON-010', 'IN-013'];
  var ROWS_MAX = 2000;

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function html(p) { return Number(p.status) === 200 && /text\/html/i.test(String(p.content_type || '')); }
  function share(n, of) {
    if (!of) return '0%';
    var x = n * 100 / of, r = Math.round(x);
    if (r === 100 && n < of) return '>99%';
    if (n > 0 && x < 1) return '<1%';
    return r + '%';
  }
  function summary(data) {
    data = data || {};
    var pages = (data.pages || []).filter(html);
    var judged = pages.filter(function (p) { return p.render_need; });
    var count = function (need) { return judged.filter(function (p) { return p.render_need === need; }).length; };
    var groups = {};
    judged.forEach(function (p) {
      var g = p.group || p.template || '';
      var x = groups[g] = groups[g] || { name: g, all: 0, server: 0, partial: 0, 'javascript': 0 };
      x.all++;
      if (x[p.render_need] !== undefined) x[p.render_need]++;
    });
    var rendering = data.rendering || { on: false, pages: 0 };
    var checks = {};
    (data.checks || []).forEach(function (c) { if (c && c.check_id) checks[c.check_id] = c; });
    var flagged = {};
    (data.findings || []).forEach(function (f) { if (f && f.check_id) (flagged[f.check_id] = flagged[f.check_id] || {})[f.url] = 1; });
    var ran = {};
    ONLY_JS.forEach(function (c) {
      var ck = checks[c[0]];
      ran[c[0]] = !!ck && ck.state !== 'cant' && ck.state !== 'na' && !!rendering.on ? Object.keys(flagged[c[0]] || {}).length : null;
    });
    return { html: pages.length, judged: judged.length, server: count('server'), partial: count('partial'), 'javascript': count('javascript'),
      groups: Object.keys(groups).map(function (k) { return groups[k]; }).sort(function (a, b) { return b.all - a.all; }), rendering: rendering,
      bot: data.bot_view || null, ran: ran, flagged: flagged, pagesNot: judged.filter(function (p) { return p.render_need !== 'server'; }) };
  }
  function block(data) {
    var s = summary(data);
    if (!s.judged) return null;
    var urls = {};
    MISSING.forEach(function (id) { if (s.ran[id] !== null) for (var u in s.flagged[id] || {}) urls[u] = 1; });
    var agents = (s.bot && s.bot.agents) || [];
    var full = agents.filter(function (a) { return a.sampled && a.gets_page === a.sampled; }).length;
    return { s: s, missing: Object.keys(urls).length, full: full, of: agents.length };
  }
  function host() { var m = crawlMeta(); return m && m.host ? String(m.host).replace(/^www\./, '') : ''; }
  // A page group by its family name, as the Overview writes it.
  function pageGroupName(g) { if (!g) return 'Other Pages'; return typeof fam === 'function' ? fam(g, 0) || g : g; }
  function draw() {
    var g = document.getElementById('grid');
    if (!g) return;
    var s = summary(App.data);
    if (!s.html) { g.innerHTML = K.empty({ title: 'No HTML Pages in This Crawl', text: 'Rendering is judged on HTML pages. This crawl fetched none.' }); return; }
    if (!s.judged) {
      g.innerHTML = K.empty({ title: 'Not Judged on This Crawl', text: 'This crawl was made before Vekra judged how pages are rendered: a new crawl says it.',
        action: '<button type="button" class="btn go" data-rv="recrawl">Re-Crawl…</button>' });
      wire(g);
      return;
    }
    var tile = function (need, label, tone) {
      var n = s[need];
      return '<button type="button" class="ktile ' + tone + '"' + (n ? ' data-rv="need:' + need + '"' : ' disabled') + '><b>' + nf(n) + '</b><span>' + esc(label) + '</span><small>' + share(n, s.judged) + '</small></button>';
    };
    var lead = s.javascript ? nf(s.javascript) + ' of ' + nf(s.html) + (s.html === 1 ? ' HTML page needs' : ' HTML pages need') + ' JavaScript to show their content: a crawler that does not run JavaScript reads them without it.'
      // With partial pages "every page" would not hold: the whole ones are counted beside them.
      : s.partial ? nf(s.server) + ' of ' + nf(s.judged) + (s.server === 1 ? ' HTML page carries its' : ' HTML pages carry their') +
        ' content in the HTML the server sends, ' + nf(s.partial) + ' only part of it.'
      : 'Every HTML page carries its content in the HTML the server sends.';
    var only;
    if (s.rendering.on) {
      only = '<p>Compared on the ' + nf(s.rendering.pages) + ' HTML pages rendered in Chrome: the HTML the server sent against the page once JavaScript ran.</p><table class="ktable rv-only"><thead><tr><th>Rendering Check' + K.info('rnWhat') + '</th><th>HTML Pages' + K.info('rnPages') + '</th><th>Check' + K.info('rnCheck') + '</th></tr></thead><tbody>' +
        ONLY_JS.map(function (c) {
          var n = s.ran[c[0]];
          var cell = n === null ? 'Not Checked' : n > 0 ? '<span class="' + (BAD.indexOf(c[0]) >= 0 ? 'bad' : 'warn') + '">' + nf(n) + '</span>' : '0';
          return '<tr data-rv="check:' + c[0] + '"><td><b>' + esc(c[1]) + '</b><small>' + esc(c[2]) + '</small></td><td>' + (n === null ? esc(cell) : cell) + '</td><td><code>' + c[0] + '</code></td></tr>';
        }).join('') + '</tbody></table>';
    } else {
      only = '<p>JavaScript rendering was off for this crawl, so nothing was compared. A crawl with it renders the pages in Chrome and compares them with the HTML the server sent:</p><div class="rv-chips">' +
        ONLY_JS.map(function (c) { return '<button type="button" class="mgc" data-rv="check:' + c[0] + '">' + esc(c[1]) + '</button>'; }).join('') + '</div>' +
        '<button type="button" class="btn go" data-rv="rerender">Re-Crawl With JavaScript Rendering…</button>';
    }
    var bot = s.bot;
    var ai = bot ? '<p>' + esc('Simulated ' + K.dt(bot.checked_on) + ' from this computer with each crawler\'s published user agent: a host may treat the real crawlers differently; only its server logs settle that.' +
      (s.javascript ? ' ' + nf(s.javascript) + (s.javascript === 1 ? ' HTML page needs' : ' HTML pages need') + ' JavaScript: a crawler that does not run it reads them without their content.' : '')) + '</p>' +
      '<table class="ktable"><thead><tr><th>Crawler' + K.info('rnBot') + '</th><th>robots.txt' + K.info('rnRobots') + '</th><th>Served' + K.info('rnServed') + '</th></tr></thead><tbody>' +
      (bot.agents || []).map(function (a) {
        var rb = !a.robots_of ? 'No HTML Page' : a.robots_allowed === a.robots_of ? 'Allowed' : a.robots_allowed ? 'Partly Blocked' : 'Blocked';
        var sv = !a.sampled ? 'Not Checked' : a.gets_page === a.sampled ? 'Full Page' : a.gets_page ? 'Not Always' : 'Never the Page';
        return '<tr><td><b>' + esc(a.name) + '</b> <small>' + esc(a.assistant || a.what || '') + '</small></td><td>' + esc(rb) + (a.robots_of ? ' <small>' + nf(a.robots_allowed) + ' / ' + nf(a.robots_of) + '</small>' : '') + '</td><td>' +
          esc(sv) + (a.sampled ? ' <small>' + nf(a.gets_page) + ' / ' + nf(a.sampled) + '</small>' : '') + '</td></tr>';
      }).join('') + (bot.robots_only || []).map(function (a) { return '<tr><td><b>' + esc(a.name || a) + '</b></td><td></td><td>robots.txt Only</td></tr>'; }).join('') + '</tbody></table>'
      : '<p>What ChatGPT, Claude, Perplexity and Meta may take and are served has not been checked for this crawl.</p><button type="button" class="btn" data-rv="botview">Run AI Bot Test</button>';
    var groups = s.groups.length > 1 ? K.card({ title: 'By Page Group', info: 'rnGroups', body: '<table class="ktable rv-groups"><thead><tr><th>Page Group' + K.info('rnGroup') + '</th><th>HTML Pages' + K.info('rnGAll') + '</th><th>In the HTML' + K.info('rnGServer') +
      '</th><th>Partly' + K.info('rnGPartial') + '</th><th>Needs JavaScript' + K.info('rnGJs') + '</th><th>Share in the HTML' + K.info('rnGShare') + '</th></tr></thead><tbody>' +
      s.groups.map(function (x) {
        var sh = x.all ? x.server * 100 / x.all : 0;
        return '<tr><td>' + esc(pageGroupName(x.name)) + '</td><td>' + nf(x.all) + '</td><td>' + nf(x.server) + '</td><td class="warn">' + nf(x.partial) + '</td><td class="bad">' + nf(x.javascript) + '</td><td class="' +
          (sh < 50 ? 'bad' : sh < 90 ? 'warn' : 'ok') + '">' + share(x.server, x.all) + '</td></tr>';
      }).join('') + '</tbody></table>' }) : '';
    var list = s.pagesNot.slice().sort(function (a, b) { return (a.render_need === 'javascript' ? 0 : 1) - (b.render_need === 'javascript' ? 0 : 1); });
    var pagesCard = list.length ? K.card({ title: 'Pages Not All in the HTML', info: 'rnPagesCard', body: '<table class="ktable rv-pages"><thead><tr><th>URL</th><th>Page Group' + K.info('rnGroup') + '</th><th>Rendering' + K.info('rnNeed') +
      '</th><th>Why' + K.info('rnWhy') + '</th></tr></thead><tbody>' +
      list.slice(0, ROWS_MAX).map(function (p) {
        var js = p.render_need === 'javascript';
        return '<tr' + (App.sel === p.url ? ' class="sel"' : '') + ' data-url="' + esc(p.url) + '"><td>' + esc(p.url) + '</td><td>' + esc(pageGroupName(p.group || p.template || '')) + '</td><td>' + K.tag(js ? 'Needs JavaScript' : 'Partly in the HTML', js ? 'bad' : 'warn') +
          '</td><td>' + esc(p.render_why || '') + '</td></tr>';
      }).join('') + '</tbody></table>', actions: '<button type="button" class="btn" data-rv="csv">Export CSV</button>' }) : '';
    g.innerHTML = K.tool({ title: 'Rendering', purpose: 'How each HTML page shows its content: in the HTML the server sends, or only once JavaScript runs, and what a crawler that does not run JavaScript misses.',
      res: '<div class="rv-tiles">' + tile('server', 'In the HTML', 'ok') + tile('partial', 'Partly in the HTML', 'warn') + tile('javascript', 'Needs JavaScript', 'bad') + '</div><p class="rv-lead">' + esc(lead) + '</p>' +
        K.card({ title: 'What Only JavaScript Shows', info: 'rnOnly', body: only }) + K.card({ title: 'AI Crawlers', info: 'rnAi', body: ai }) + groups + pagesCard });
    wire(g, list);
  }
  function wire(g, list) {
    g.onclick = function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-rv]');
      if (!b) return;
      var a = b.getAttribute('data-rv').split(':');
      if (a[0] === 'need' && K.mod('VekraShell')) VekraShell.go('urls', { urlset: 'internal', filter: 'rn:' + a[1] });
      else if (a[0] === 'check' && K.mod('VekraShell') && VekraShell.open) VekraShell.open(a[1]);
      else if (a[0] === 'recrawl' || a[0] === 'rerender') {
        var W = K.mod('VekraWizard');
        if (W) W.open(a[0] === 'rerender' ? { host: host(), render: 'all' } : { host: host() });
      } else if (a[0] === 'botview' && App.run) run('botview', 'Checking AI agent access for ' + host(), function (lines) { return engine.botView(App.run, 20, lines); });
      else if (a[0] === 'csv') K.saveCsv('rendering-' + (host() || 'pages'), ['URL', 'Page Group', 'Rendering', 'Why'], (list || []).map(function (p) {
        return [p.url, pageGroupName(p.group || p.template || ''), p.render_need === 'javascript' ? 'Needs JavaScript' : 'Partly in the HTML', p.render_why || ''];
      }));
    };
  }
  return { draw: draw, summary: summary, block: block, ONLY_JS: ONLY_JS, share: share };
})();
K.provide('VekraRenderView', VekraRenderView);
